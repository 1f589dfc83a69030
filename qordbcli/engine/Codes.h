// Result codes of the library's exports.
#pragma once

#include <cstdint>

namespace qordb {

// 0 is the only success. RunExport clears the buffer outputs on any other code.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNotFound = 10002;
inline constexpr int32_t kBadDbName = 10003;
inline constexpr int32_t kDbClosed = 10004;
inline constexpr int32_t kDuplicate = 10005;
inline constexpr int32_t kReadError = 10011;
inline constexpr int32_t kBadTable = 10012;
inline constexpr int32_t kBadKey = 10013;
inline constexpr int32_t kNoUser = 10014;
inline constexpr int32_t kBadConnection = 10015;
inline constexpr int32_t kNoMemory = 10016;
inline constexpr int32_t kBadDbId = 10017;
inline constexpr int32_t kAlreadyOpen = 10020;
inline constexpr int32_t kTransactionActive = 10023;
inline constexpr int32_t kLockActive = 10024;
inline constexpr int32_t kAmbiguousKey = 10028;
inline constexpr int32_t kBadDirection = 10029;
inline constexpr int32_t kBadRecordSize = 10036;
inline constexpr int32_t kUnavailable = 10038;
inline constexpr int32_t kNoService = 10039;
inline constexpr int32_t kTableLocked = 10041;
inline constexpr int32_t kBadVersion = 10043;
inline constexpr int32_t kNameTooLong = 10049;
// ReleaseBuffer answers this for a block that was never handed out or was already released. The
// exports answer it for null arguments.
inline constexpr int32_t kBadPointer = 10050;
inline constexpr int32_t kTimeout = 10054;
inline constexpr int32_t kServerError = 10057;
inline constexpr int32_t kNoParam = 10059;
inline constexpr int32_t kNotInitialised = 10060;
inline constexpr int32_t kSequenceExhausted = 10061;
inline constexpr int32_t kRecordChanged = 10063;
inline constexpr int32_t kNoRight = 10066;
inline constexpr int32_t kUserDisabled = 10067;
inline constexpr int32_t kBadPassword = 10068;
inline constexpr int32_t kParamReadOnly = 10069;
// A body that answers this makes RunExport call AbortOnDamage, which rolls back the noted
// connection's named transaction. Every later reading call then answers this code too.
inline constexpr int32_t kDamaged = 10070;
// The only negative code.
inline constexpr int32_t kNoServer = -20061;

}  // namespace qordb
