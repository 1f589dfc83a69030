// The language-aware text lookup that Pelvar links in place of the library's:
// the in-memory table by language, exceptions read in a language, the
// fallback texts of system and socket errors, and the message box's captions.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/QorUtils/QorMsgBox.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "GenModules/QorUtils/QorWinUtils.h"
#include "Platform/SysError.h"
#include "TestSupport.h"

namespace qortest {
namespace {

// The library's texts and an empty in-memory table under the language "HUN"
// for each test; the table is emptied again afterwards.
class TextsByLanguageTest : public testing::Test {
  protected:
    void SetUp() override { SetLanguageTexts("HUN", {}); }
    void TearDown() override { SetLanguageTexts("HUN", {}); }

    LibraryTexts texts_;
};

// Makes the system's text lookup fail: code -> the last error it leaves.
platform::ScopedSysTextFailure FailLookups(std::map<int32_t, int32_t> failures) {
    return platform::ScopedSysTextFailure([failures](int32_t code) {
        auto it = failures.find(code);
        return it == failures.end() ? 0 : it->second;
    });
}

TEST_F(TextsByLanguageTest, TheTableIsAskedByLanguageBeforeTheStringTable) {
    // 24051 is "Hibakód:" and 24050 "Kiegészítő információk:" in the string table.
    SetLanguageTexts("HUN",
                     {{24051, {{"HUN", Cp1250("&Kód:")}, {"ENU", "Code:"}, {"deu", "Kode:"}}}});
    struct Case {
        uint32_t id;
        const char* language;
        std::string text;  // UTF-8
    } cases[] = {
        {24051, "", "&Kód:"},  // the current language; '&' markers stay
        {24051, "ENU", "Code:"},
        {24051, "enu", "Code:"},  // asked for upper-cased
        {24051, "DEU", "&Kód:"},  // stored lower-case: never found when asked for
        {24051, "XYZ", "&Kód:"},  // not there: the current language
        {24050, "ENU", "Kiegészítő információk:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(LoadResString(c.id, nullptr, false, true, c.language)), c.text)
            << c.id << " " << c.language;

    // Neither the language asked for nor the current one: the string table.
    SetLanguageTexts("ENG", {{24051, {{"HUN", "Code:"}}}});
    EXPECT_EQ(Utf8(LoadResString(24051, nullptr, false, true, "")), "Hibakód:");
    // An empty table: the language plays no part.
    SetLanguageTexts("ENU", {});
    EXPECT_EQ(Utf8(LoadResString(24051, nullptr, false, true, "ENU")), "Hibakód:");
    EXPECT_EQ(LoadResStringDef(12, "fallback", nullptr, false, true, "ENU"), "fallback");
}

TEST_F(TextsByLanguageTest, AnExceptionReadInTwoLanguages) {
    SetLanguageTexts(
        "HUN", {{23002, {{"ENU", "Search failed!"}}}, {20013, {{"ENU", "Invalid parameter!"}}}});
    // The client's errors are looked up at every request, in the language asked for.
    DbDescError notFound(10002, QOR_HERE, StrVector(), nullptr);
    for (int round = 0; round < 2; ++round) {
        EXPECT_STREQ(notFound.WhatIn("enu"), "Search failed!");
        EXPECT_EQ(Utf8(notFound.what()), "Sikertelen keresés!");
    }
    // The other classes keep the text first worked out.
    QorExceptBaseArg invalid(13, QOR_HERE, StrVector("x"), nullptr);
    EXPECT_EQ(std::string(invalid.WhatIn("ENU")), "Invalid parameter!\r\n (x)");
    EXPECT_EQ(std::string(invalid.what()), "Invalid parameter!\r\n (x)");
    QorExceptBase base(13, QOR_HERE, nullptr);
    EXPECT_EQ(Utf8(base.what()), "Érvénytelen paraméter!");
    EXPECT_STREQ(base.WhatIn("ENU"), base.what());
}

TEST_F(TextsByLanguageTest, SystemErrorTextsWithoutASystemText) {
    struct Case {
        std::map<int32_t, int32_t> failures;
        std::string text;
    } cases[] = {
        {{}, "No such file or directory\r\n"},
        // The lookup fails with the code itself.
        {{{ENOENT, ENOENT}}, "System-error. Last ErrCode: 2"},
        // It fails with another code, whose text names the failure.
        {{{ENOENT, EIO}}, "Input/output error\r\n (2)"},
        {{{ENOENT, 4343}, {4343, 4343}}, "System-error. Last ErrCode: 4343 (2)"},
        {{{ENOENT, 4343}, {4343, 4444}},
         "System-error. Last error code: 4343, original error code: 2"},
    };
    for (const Case& c : cases) {
        auto failing = FailLookups(c.failures);
        EXPECT_EQ(GetSystemErrorText(ENOENT), c.text);
    }
}

TEST_F(TextsByLanguageTest, TheSystemExceptionWorksItsTextOutAtEveryRequest) {
    struct Case {
        std::map<int32_t, int32_t> failures;
        std::string text;
    } cases[] = {
        {{}, "No such file or directory\r\n\r\n (a.txt)"},
        {{{ENOENT, ENOENT}}, "System-error. Last ErrCode: 2\r\n (a.txt)"},
        {{{ENOENT, EIO}}, "Input/output error\r\n\r\n (a.txt, Original error code: 2)"},
        {{{ENOENT, 4343}, {4343, 4444}},
         "System-error. Last error code: 4444, original error code: 2"},
    };
    for (const Case& c : cases) {
        QorExceptSys e(ENOENT, QOR_HERE, StrVector("a.txt"), nullptr);
        auto failing = FailLookups(c.failures);
        // Asked again and again, the original code is named once.
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(std::string(e.what()), c.text);
    }
    // Worked out when asked, not when made.
    QorExceptSys e(ENOENT, QOR_HERE, StrVector(), nullptr);
    {
        auto failing = FailLookups({{ENOENT, ENOENT}});
        EXPECT_EQ(std::string(e.what()), "System-error. Last ErrCode: 2");
    }
    EXPECT_EQ(std::string(e.what()), "No such file or directory\r\n");
}

TEST_F(TextsByLanguageTest, SocketErrorsOwnTheirText) {
    DbDescError refused(-20061, QOR_HERE, StrVector(), nullptr);
    DbDescError reset(-20054, QOR_HERE, StrVector(), nullptr);
    const std::string refusedText = refused.what();
    EXPECT_EQ(Utf8(refusedText), "Connection refused\r\nHibakód: WSA-10061.");
    EXPECT_EQ(Utf8(reset.what()), "Connection reset by peer\r\nHibakód: WSA-10054.");
    EXPECT_EQ(refused.what(), refusedText);
    {
        auto failing = FailLookups({{10061, EINVAL}});
        EXPECT_EQ(Utf8(refused.what()), "Unknown WSA error! Hibakód: WSA-10061.");
    }
    SetLanguageTexts("HUN", {{24051, {{"ENU", "Error code:"}}}});
    EXPECT_EQ(std::string(refused.WhatIn("ENU")), "Connection refused\r\nError code: WSA-10061.");
}

// Records the captions of the buttons of every box and answers with its
// default button.
class CaptionRecorder : public qorutils::MsgBoxPresenter {
  public:
    CaptionRecorder() : previous_(qorutils::QorMsgBox::SetPresenter(this)) {}
    ~CaptionRecorder() override { qorutils::QorMsgBox::SetPresenter(previous_); }
    int Present(qorutils::QorMsgBox& box) override {
        captions.clear();
        for (const qorutils::MsgBoxButton& b : box.Buttons())
            captions.push_back(Utf8(b.caption));
        return box.DefaultButton();
    }
    std::vector<std::string> captions;

  private:
    qorutils::MsgBoxPresenter* previous_;
};

TEST_F(TextsByLanguageTest, TheMessageBoxTakesItsCaptionsByLanguage) {
    CaptionRecorder recorder;
    ShowMessageBox(nullptr, "", "", "", qorutils::MB_YESNO);
    EXPECT_EQ(recorder.captions, (std::vector<std::string>{"&Igen", "&Nem"}));
    SetLanguageTexts("ENU", {{24033, {{"ENU", "&Yes"}}}, {24028, {{"HUN", "&Nem!"}}}});
    ShowMessageBox(nullptr, "", "", "", qorutils::MB_YESNO);
    EXPECT_EQ(recorder.captions, (std::vector<std::string>{"&Yes", "&Nem"}));
}

// The current language comes from the locale variables at its first use, in
// a process of its own; the default locale's name asked with the second flag
// is its ISO 639 language name.
TEST(CurrentLanguageTest, ComesFromTheLocaleVariables) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* lang;
        const char* language;
        const char* iso639;
    } cases[] = {
        {"hu_HU.UTF-8", "HUN", "hu"}, {"en_US.UTF-8", "ENU", "en"}, {"de_DE", "DEU", "de"}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                unsetenv("LC_ALL");
                unsetenv("LC_CTYPE");
                setenv("LANG", c.lang, 1);
                std::exit(GetCurrentLanguage() == c.language &&
                                  qorutils::GetDefaultLocaleName(true, true, false) == c.iso639 &&
                                  qorutils::GetDefaultLocaleName(true, false, false) == c.language
                              ? 0
                              : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.lang;
    }
}

}  // namespace
}  // namespace qortest
