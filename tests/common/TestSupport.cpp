/*
 * Test helpers: UTF-8 and code-page conversions through platform::ConvertText, checks of the code
 * and arguments a thrown QorExceptBase carries, a lookup of the source line its location names,
 * and the generated Hungarian locale.
 */
#include "TestSupport.h"

#include <filesystem>
#include <fstream>

#include "GenModules/QorUtils/QorExcept.h"
#include "Platform/CodePage.h"
#include "Platform/Locales.h"

namespace qortest {

std::string Cp1250(const std::string& utf8) {
    std::string out;
    platform::ConvertText(utf8, platform::kUtf8CodePage, platform::kAnsiCodePage, out);
    return out;
}

std::string Utf8(const std::string& cp1250) {
    std::string out;
    platform::ConvertText(cp1250, platform::kAnsiCodePage, platform::kUtf8CodePage, out);
    return out;
}

testing::AssertionResult ThrowsCode(const std::function<void()>& f, int32_t code,
                                    const std::optional<StrVector>& args) {
    try {
        f();
    } catch (const QorExceptBase& e) {
        // Only QorExceptBase is caught, so any other exception leaves f and this check alike; the
        // code is compared before any argument.
        if (e.GetErrCode() != code)
            return testing::AssertionFailure()
                   << "code " << e.GetErrCode() << ", expected " << code;
        if (!args)
            return testing::AssertionSuccess();
        const auto* withArgs = dynamic_cast<const QorExceptBaseArg*>(&e);
        if (!withArgs)
            return testing::AssertionFailure() << "no argument list";
        if (withArgs->GetArgs() == *args)
            return testing::AssertionSuccess();
        // On a mismatch the actual arguments are listed, each converted to UTF-8 and bracketed, so
        // the failure stays readable.
        auto failure = testing::AssertionFailure() << "arguments:";
        for (const std::string& a : withArgs->GetArgs())
            failure << " [" << Utf8(a) << "]";
        return failure;
    }
    return testing::AssertionFailure() << "nothing thrown, expected code " << code;
}

int32_t ThrownCode(const std::function<void()>& f, StrVector* args, ExceptLocation* where) {
    try {
        f();
    } catch (const QorExceptBase& e) {
        // args is filled only for a QorExceptBaseArg; otherwise it keeps what it held.
        if (const auto* withArgs = dynamic_cast<const QorExceptBaseArg*>(&e); withArgs && args)
            *args = withArgs->GetArgs();
        if (where)
            *where = e.GetLocation();
        return e.GetErrCode();
    }
    return 0;
}

std::string ThrowSiteLine(const ExceptLocation& where) {
    namespace fs = std::filesystem;
    // Only file names are compared, folder by folder in this order, so the first file of that name
    // ends the search, even when its line is out of range.
    for (const char* folder : {"GenModules", "Platform", "Utils"}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(fs::path(QOR_SOURCE_DIR) / folder, ec), end;
             it != end; it.increment(ec)) {
            if (it->path().filename() != where.File())
                continue;
            std::ifstream in(it->path());
            std::string line;
            for (int32_t n = 1; std::getline(in, line); ++n) {
                if (n == where.Line())
                    return line;
            }
            return "";
        }
    }
    return "";
}

std::locale HungarianLocale() {
    std::locale loc = platform::MakeLocale("hu_HU.CP1250");
    // EXPECT rather than ASSERT: the test goes on with whatever locale MakeLocale returned.
    EXPECT_EQ(loc.name(), "hu_HU.CP1250") << "the build generates this locale into LOCPATH";
    return loc;
}

}  // namespace qortest
