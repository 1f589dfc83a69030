// The exception of the database client classes: failures of connections,
// database descriptions, records, tables and fields, and every non-zero
// result of a client-library call. Its text is looked up by code range:
//   code < -20000        a socket error, number -code - 10000, system text
//                        (GetSocketErrorText)
//   2000..2045           the client classes' own errors, string 20000 + code
//   10000..10073         the client library's errors, string 13000 + code
//   anything else        "unknown error code", string 23044
#pragma once

#include <string>

#include "GenModules/QorUtils/QorExcept.h"

// The codes of DbDescError by name: the client classes' own errors (2000-2045)
// and the client library's results that the client classes test or raise.
namespace dberr {
enum Code : int32_t {
    kNoTablespace = 2000,
    kNoDataFile = 2001,
    kNoTable = 2002,
    kNoField = 2003,
    kBadFieldValue = 2004,
    kBadDirection = 2005,
    kBadFieldOperation = 2006,
    kNoSummableField = 2007,
    kMissingItem = 2008,
    kNotAKey = 2009,
    kNotStorable = 2010,
    kNotInitialized = 2011,
    kNotAllowedHere = 2012,
    kNoMasterTable = 2013,
    kWriteCacheNotEmpty = 2014,
    kBadAlias = 2015,
    kBadView = 2016,
    kDuplicateField = 2017,
    kBadKeyword = 2018,
    kBadObjectName = 2019,
    kBadStatementEnd = 2020,
    kBadCondition = 2021,
    kBadConditionValue = 2022,
    kMissingCondition = 2023,
    kUnknownOperator = 2024,
    kNoMainTable = 2025,
    kNoFrom = 2026,
    kUnknownToken = 2027,
    kValueCountMismatch = 2028,
    kNoInsertValues = 2029,
    kNoSet = 2030,
    kValueNotSettable = 2031,
    kNoIdentifiedBy = 2032,
    kBadSql = 2033,
    kNoBookmark = 2034,
    kBadBookmarkOperation = 2035,
    kBookmarkExists = 2036,
    kNoCursor = 2037,
    kCursorExists = 2038,
    kMissingFieldValue = 2039,
    kBadFieldSize = 2040,
    kBadConnectParameters = 2041,
    kAmbiguousTable = 2042,
    kAmbiguousField = 2043,
    kBadCompressMode = 2044,
    kEmptyFrom = 2045,

    // The client library's results.
    kLockFailed = 10000,
    kNotFound = 10002,
    kNoDatabase = 10003,
    kDatabaseClosed = 10004,
    kDuplicateKey = 10005,
    kWriteError = 10006,
    kReadError = 10011,
    kNoConnection = 10014,  // also the library's answer for an unknown user
    kNoMemory = 10016,
    kAlreadyOpen = 10020,
    kNoKeyGiven = 10021,
    kTransactionActive = 10023,
    kRecordLocked = 10024,  // a write to a record another connection has locked
    kNoUniqueKey = 10028,
    kNotAvailable = 10038,  // a call the library does not export
    kNoService = 10039,
    kNameTooLong = 10049,
    kBadPointer = 10050,
    kServerFailure = 10057,  // the service failed: a read of its file, for one
    kUserDisabled = 10067,
    kWrongPassword = 10068,
    kBadImage = 10070,
    kNoMoreData = 10073,
};
}  // namespace dberr

// A raise site as the file name and line it stands at, for the paths every
// record call takes: the ExceptLocation (two strings) is made only when
// something is raised there, with what QOR_HERE gives at the same place.
struct CallSite {
    const char* file;
    int32_t line;
    ExceptLocation Location() const { return ExceptLocation(file, "NULL", line); }
};
#define QOR_SITE (CallSite{__FILE_NAME__, __LINE__})

class DbDescError : public QorExceptBaseArg {
  public:
    // The code of a client-library call that is not available (a missing export).
    static constexpr int32_t kNotAvailable = dberr::kNotAvailable;

    DbDescError(int32_t code, const ExceptLocation& location, const StrVector& args,
                const char* addInfo)
        : QorExceptBaseArg(code, location, args, addInfo) {}

    // Looked up again at every call, in the language asked for. A socket
    // error's text is kept apart from the stored message, which it leaves
    // unchanged.
    const std::string& GetText(const std::string& language = "") const override;
    // False for 0 and for the library's ordinary outcomes (not found, already
    // open, not available, ...); true for every other code.
    bool IsError() const override;

  private:
    mutable std::string socketText_;
};

namespace dberr {
// Raises DbDescError `code` at `where` with `args`: the one way the client
// classes raise their errors.
[[noreturn]] inline void Raise(int32_t code, const ExceptLocation& where,
                               const StrVector& args = StrVector()) {
    throw DbDescError(code, where, args, nullptr);
}
}  // namespace dberr
