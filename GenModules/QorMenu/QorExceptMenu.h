// The exception of the application registry: codes 900-999, texts at
// 20900 + (code - 900) in the library's string table.
#pragma once

#include <cstdint>

#include "GenModules/QorUtils/QorExcept.h"

// Adds the menu range to the base exception that carries arguments. Code 913, for example, takes
// its text from entry 20913.
class QorExceptMenu : public QorExceptBaseArg {
  public:
    static constexpr int32_t kAppNotFound = 910;
    static constexpr int32_t kAppExists = 911;
    static constexpr int32_t kPluginNotFound = 913;
    static constexpr int32_t kPluginExists = 914;

    // The first constructor records where the error was raised; the second leaves out the
    // location.
    QorExceptMenu(int32_t code, const ExceptLocation& location, const StrVector& args,
                  const char* addInfo)
        : QorExceptBaseArg(code, location, args, addInfo) {}
    QorExceptMenu(int32_t code, const StrVector& args, const char* addInfo)
        : QorExceptBaseArg(code, args, addInfo) {}

    CodeRange GetLocalRange() const override { return {900, 999}; }
    int32_t GetLocalBase() const override { return 20900; }
};
