// The exception of the database client classes: failures of connections,
// database descriptions, records, tables and fields, and every non-zero
// result of a client-library call. Its text is looked up by code range:
//   code < -20000        a socket error, number -code - 10000, system text
//   2000..2045           the client classes' own errors, string 20000 + code
//   10000..10073         the client library's errors, string 13000 + code
//   anything else        "unknown error code", string 23044
#pragma once

#include <string>

#include "GenModules/QorUtils/QorExcept.h"

class DbDescError : public QorExceptBaseArg {
  public:
    // The code of a client-library call that is not available (a missing export).
    static constexpr int32_t kNotAvailable = 10038;

    DbDescError(int32_t code, const ExceptLocation& location, const StrVector& args,
                const char* addInfo)
        : QorExceptBaseArg(code, location, args, addInfo) {}

    // Looked up again at every call. A socket error's text is kept apart from
    // the stored message, which it leaves unchanged.
    const std::string& GetText() const override;
    // False for 0 and for the library's ordinary outcomes (not found, already
    // open, not available, ...); true for every other code.
    bool IsError() const override;

  private:
    mutable std::string socketText_;
};
