// Tomrek's client classes without a user interface: no dialog is shown, why
// a login was refused is one line on standard error, a database error met
// while opening is written as Tomrek's error report.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "GenModules/QorCliStl/ClientUi.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "TestSupport.h"

namespace {

std::string Captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(TomrekClientUiTest, DescriptionErrorIsTheErrorReportOnStandardOutput) {
    const std::string hyphens = "\n-------------------------------------------------\n\n";
    struct Case {
        bool libraryTexts;
        bool located;
        std::string labels;    // UTF-8
        std::string location;  // UTF-8
    } cases[] = {
        {true, true, "Kiegészítő információk:\nHibakód:\t10012\n",
         "Modul:\tDbDescMap.cpp\nEljárás:\tNULL\nSor:\t131"},
        {false, true, "Additional datas:\nErrCode:\t10012\n",
         "file\tDbDescMap.cpp\nfunction\tNULL\nline\t131"},
        {true, false, "Kiegészítő információk:\nHibakód:\t10012\n", ""},
    };
    for (const Case& c : cases) {
        std::optional<qortest::LibraryTexts> texts;
        if (c.libraryTexts)
            texts.emplace();
        ExceptLocation where =
            c.located ? ExceptLocation("DbDescMap.cpp", "NULL", 131) : ExceptLocation();
        // A text with a percent sign is written as it stands.
        DbDescError error(10012, where, StrVector("TABLESPACE %s"), nullptr);
        std::string expected = qortest::Utf8(error.what()) + hyphens + c.labels + c.location;
        EXPECT_EQ(Captured([&] { clientui::ReportDescriptionError(error); }), expected);
    }
}

// Why a login was refused is one line on standard error, nothing on
// standard output, which Tomrek's own report holds.
TEST(TomrekClientUiTest, ShowsARefusalOnStandardErrorAloneAndAttemptsAnInteractiveLoginOnce) {
    std::string user = "U", password = "P", service = "S";
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        Captured([&] { clientui::ShowLoginMessage(qortest::Cp1250("Nem megfelelő jelszó!")); }),
        "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Nem megfelelő jelszó!\n");
    EXPECT_FALSE(clientui::RunLoginDialog(user, password, service));
    clientui::LoginDialogSetup setup;
    clientui::PrepareLoginDialog(setup);
    EXPECT_TRUE(clientui::RunLoginDialog(user, password, service));
    EXPECT_EQ(user + password + service, "UPS");
    // A refused attempt is not repeated with the same data.
    EXPECT_FALSE(clientui::RunLoginDialog(user, password, service));
    clientui::PrepareLoginDialog(setup);
    clientui::DropLoginDialog();
    EXPECT_FALSE(clientui::RunLoginDialog(user, password, service));
}

}  // namespace
