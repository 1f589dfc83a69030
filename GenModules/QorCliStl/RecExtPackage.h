// One server extension package opened on a connection: functions that run on
// the server and exchange byte buffers with the client. The package is open
// from construction to destruction; each call replaces the result it keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RecExtPackage {
  public:
    // Opens the package; a non-zero answer raises DbDescError with it.
    RecExtPackage(int32_t conn, const std::string& package);
    // Closes the package; never throws (without the close export it stays open).
    ~RecExtPackage();
    RecExtPackage(const RecExtPackage&) = delete;
    RecExtPackage& operator=(const RecExtPackage&) = delete;

    // Calls a function of the package with `length` bytes of `input` (none:
    // null and 0) and returns the library's answer (0 success). With `raise`
    // a failure is thrown: the library's own codes as DbDescError, other codes
    // as QorExceptTrans with the server's message and detail, or as
    // QorExceptBaseArg when the server sent none. Without it a failure keeps
    // the server's message bytes as the result.
    int32_t CallExtFnc(const std::string& function, const void* input, int32_t length, bool raise);
    // Drops the result and makes room for n zero bytes (DbDescError 10016
    // when memory cannot be had).
    void SetResultSize(int32_t n);

    // The result of the last call.
    const char* GetResult() const { return result_.empty() ? nullptr : result_.data(); }
    int32_t GetResultLength() const { return static_cast<int32_t>(result_.size()); }

  private:
    int32_t conn_;
    std::string package_;
    std::vector<char> result_;
};
