/*
 * Exercises the Windows-style helpers over the platform layer: texts loaded by id from a module's
 * string table, system error texts, code-page conversion, locale lookup and settings, module
 * handles and names, and in-place upper-casing. String loading can keep or remove the menu '&'
 * markers, and falls back to a default or an exception when an id is missing. Converted text lands
 * in buffers the caller frees with std::free. TestTexts installs a five-entry table into a
 * registered module for the life of one test, so its ids are found only while it exists. Most
 * helpers take a flag that chooses between an empty or zero answer and a thrown QorExceptSys.
 */
#include "GenModules/QorUtils/QorWinUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "GenModules/QorUtils/QorExcept.h"
#include "Platform/SysError.h"
#include "TestSupport.h"

namespace {

// A table installed into a module of the test's own for one test.
class TestTexts {
  public:
    // install_ is declared after table_ and must stay so: members are built in declaration order,
    // and the installer is handed the table.
    explicit TestTexts(HMODULE module) : install_(module, table_) {}

    static std::string Long(size_t n) { return std::string(n, 'x'); }

  private:
    // entries_ keeps pointers into these strings, so they are defined before it and live as long
    // as the program.
    inline static const std::string s255 = Long(255);
    inline static const std::string s1000 = Long(1000);
    // The third field is the text's length in bytes, counted with the markers: "Save &As" is 8 and
    // "A && B" is 6.
    inline static const platform::StringEntry entries_[] = {
        {1, "Save &As", 8},     {2, "A && B", 6},         {3, "End&", 4},
        {4, s255.c_str(), 255}, {5, s1000.c_str(), 1000},
    };
    platform::StringTable table_{"test", entries_, 5};
    platform::StringTableInstaller install_;
};

TEST(LoadResStringTest, MenuMarkersAndLongTexts) {
    HMODULE module = platform::RegisterModule("unit-test-module");
    TestTexts texts(module);
    struct Case {
        uint32_t id;
        bool remove;
        std::string expected;
    } cases[] = {
        {1, true, "Save As"}, {1, false, "Save &As"},          {2, true, "A & B"},
        {3, true, "End"},     {4, true, TestTexts::Long(255)}, {5, false, TestTexts::Long(1000)},
    };
    // Throwing is off and removal is chosen per case; the 255- and 1000-character entries must
    // come back whole.
    for (const Case& c : cases)
        EXPECT_EQ(LoadResString(c.id, module, false, c.remove), c.expected) << c.id;
    EXPECT_EQ(LoadResStringByModule(1, "unit-test-module", false, true), "Save As");
    // A single '&' is dropped, while "&&" becomes one '&' that is not read again as a marker:
    // "&&&x" gives "&x" and "x&&" gives "x&". Bytes above 0x7F pass through, so only the '&'
    // between them goes.
    for (const auto& [text, removed] : {std::pair{"", ""},
                                        {"&", ""},
                                        {"&&&x", "&x"},
                                        {"a&b&c", "abc"},
                                        {"x&&", "x&"},
                                        {"\xE1&\xE9", "\xE1\xE9"}})
        EXPECT_EQ(RemoveMenuMarkers(text), removed) << text;
    // An unknown module name falls back to the program's own module.
    EXPECT_EQ(ModuleHandle("no-such-module", false), nullptr);
    // The null handle stands for the program's own module, which lacks entry 1, so the text is
    // empty.
    EXPECT_EQ(LoadResStringByModule(1, "no-such-module", false, true), "");
}

TEST(LoadResStringTest, MissingTextsAndDefaults) {
    // Id 9999 is in no table. With throwing off the answer is "", and with it on a QorExceptSys
    // carries kErrStringNotFound.
    EXPECT_EQ(LoadResString(9999, nullptr, false, true), "");
    try {
        LoadResString(9999, nullptr, true, true);
        FAIL();
    } catch (const QorExceptSys& e) {
        EXPECT_EQ(e.GetErrCode(), platform::kErrStringNotFound);
        // The recorded location must lead to a source line that uses QOR_HERE.
        EXPECT_NE(qortest::ThrowSiteLine(e.GetLocation()).find("QOR_HERE"), std::string::npos)
            << e.GetLocation().File() << ":" << e.GetLocation().Line();
    }
    EXPECT_EQ(LoadResStringDef(9999, "file", nullptr, false, true), "file");
    // An empty default is replaced by the system text of kErrStringNotFound followed by its number
    // in parentheses.
    EXPECT_EQ(LoadResStringDef(9999, "", nullptr, false, true),
              GetSystemErrorText(platform::kErrStringNotFound) + " (" +
                  std::to_string(platform::kErrStringNotFound) + ")");
    try {
        LoadResStringDef(9999, "file", nullptr, true, true);
        FAIL();
    } catch (const QorExceptSys& e) {
        EXPECT_EQ(e.GetErrCode(), platform::kErrStringNotFound);
        EXPECT_NE(qortest::ThrowSiteLine(e.GetLocation()).find("QOR_HERE"), std::string::npos)
            << e.GetLocation().File() << ":" << e.GetLocation().Line();
    }
    // While the library's own texts are installed, a found id wins over the default.
    qortest::LibraryTexts texts;
    EXPECT_EQ(LoadResStringDef(24049, "line", nullptr, false, true), "Sor:");
}

TEST(SystemErrorTextTest, KnownUnknownAndSocketCodes) {
    // System texts keep the trailing "\r\n". An unknown code gets the "Invalid argument" text with
    // the code appended, and the Winsock code 10061 maps to the text of a refused connection.
    EXPECT_EQ(GetSystemErrorText(ENOENT), "No such file or directory\r\n");
    EXPECT_EQ(GetSystemErrorText(123456), "Invalid argument\r\n (123456)");
    EXPECT_EQ(GetSystemErrorText(10061), "Connection refused\r\n");
}

TEST(ConvertCodePageTest, Cp1250LettersToUtf8AndBack) {
    char* out = nullptr;
    // "ő" is 0xF5 in code page 1250 and C5 91 in UTF-8.
    EXPECT_EQ(ConvertCodePage("\xF5", 1250, &out, 65001, false), 3);
    EXPECT_STREQ(out, "\xC5\x91");
    std::free(out);
    const std::string letters = qortest::Cp1250("árvíztűrő tükörfúrógép ÁRVÍZTŰRŐ");
    // Source code page 0 converts these bytes the same way 1250 does here.
    EXPECT_EQ(ConvertCodePage(letters.c_str(), 0, &out, 65001, false),
              static_cast<int32_t>(std::string("árvíztűrő tükörfúrógép ÁRVÍZTŰRŐ").size() + 1));
    EXPECT_STREQ(out, "árvíztűrő tükörfúrógép ÁRVÍZTŰRŐ");
    char* back = nullptr;
    ConvertCodePage(out, 65001, &back, 1250, true);
    EXPECT_EQ(std::string(back), letters);
    std::free(out);
    std::free(back);
    // A null output pointer yields 0 without throwing, even when throwing is on.
    EXPECT_EQ(ConvertCodePage("x", 1250, nullptr, 65001, true), 0);
}

TEST(ConvertCodePageTest, UnmappableAndUnknownCodePages) {
    char* out = nullptr;
    // 0x81 has no character in code page 1250: substituted, not a failure.
    EXPECT_EQ(ConvertCodePage("a\x81", 1250, &out, 65001, true), 5);
    EXPECT_STREQ(out, "a\xEF\xBF\xBD");
    std::free(out);
    // "ő" has no byte in code page 1252.
    ConvertCodePage("\xC5\x91", 65001, &out, 1252, true);
    EXPECT_STREQ(out, "?");
    std::free(out);
    // With throwing off, an unknown code page on either side yields a byte copy of the input. Only
    // the count differs: 4 for an unknown source and 0 for an unknown target.
    EXPECT_EQ(ConvertCodePage("abc", 4711, &out, 65001, false), 4);  // a copy
    EXPECT_STREQ(out, "abc");
    std::free(out);
    EXPECT_EQ(ConvertCodePage("abc", 1250, &out, 4711, false), 0);  // a copy, count 0
    EXPECT_STREQ(out, "abc");
    std::free(out);
    // With throwing on, an unknown code page on either side raises QorExceptSys.
    EXPECT_THROW(ConvertCodePage("abc", 4711, &out, 65001, true), QorExceptSys);
    EXPECT_THROW(ConvertCodePage("abc", 1250, &out, 4711, true), QorExceptSys);
}

// Accepted forms are the full "Language_Country.codepage" name, the language name, the
// three-letter abbreviation, the two-letter ISO name and the "ll_CC" form with or without a code
// page. An ambiguous, one-letter, unknown, "C" or null name gives 0.
TEST(LocaleLookupTest, NameForms) {
    struct Case {
        const char* name;
        LCID id;
    } cases[] = {
        {"Hungarian_Hungary.1250", platform::kLcidHungarian},
        {"hungarian", platform::kLcidHungarian},
        {"HUN", platform::kLcidHungarian},
        {"hu", platform::kLcidHungarian},
        {"hu_HU.CP1250", platform::kLcidHungarian},
        {"hu_HU", platform::kLcidHungarian},
        {"English_United Kingdom.1252", platform::kLcidEnglishUK},
        {"en_US.CP1252", platform::kLcidEnglishUS},
        {"ENU", platform::kLcidEnglishUS},
        {"German", platform::kLcidGerman},
        {"English", 0},  // ambiguous
        {"", 0},
        {"h", 0},
        {"Klingon", 0},
        {"C", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LcidFromLocaleName(c.name), c.id) << (c.name ? c.name : "(null)");
    // Both English locales share the ISO name; the last installed wins.
    EXPECT_EQ(LcidFromLocaleName("en"), platform::kLcidEnglishUK);
}

TEST(LocaleLookupTest, SettingsReaders) {
    char c = 0;
    // The return is 0 on success, and the Hungarian decimal separator is a comma.
    EXPECT_EQ(GetLocaleChar(platform::kLcidHungarian, platform::LOCALE_SDECIMAL, &c, false), 0);
    EXPECT_EQ(c, ',');
    std::string text;
    EXPECT_EQ(GetLocaleText(platform::kLcidEnglishUS, platform::LOCALE_SABBREVLANGNAME, text, true),
              0);
    EXPECT_EQ(text, "ENU");
    // An unknown LCID gives a nonzero return when throwing is off and QorExceptSys when it is on.
    EXPECT_NE(GetLocaleText(0x7777, platform::LOCALE_SDECIMAL, text, false), 0);
    EXPECT_THROW(GetLocaleChar(0x7777, platform::LOCALE_SDECIMAL, &c, true), QorExceptSys);
}

TEST(ModuleTest, ProgramModuleAndNames) {
    // An empty name means the program's module, and so does a null object address.
    EXPECT_EQ(ModuleHandle("", true), platform::ProgramModule());
    EXPECT_THROW(ModuleHandle("no-such-module", true), QorExceptSys);
    EXPECT_EQ(ModuleHandleByObject(nullptr, false), platform::ProgramModule());
    std::string name = ModuleName(platform::ProgramModule(), true);
    EXPECT_NE(name.find("test_QorUtils"), std::string::npos);
    // By an address inside the module, and a null address for the library's own module.
    EXPECT_EQ(ModuleName(reinterpret_cast<const void*>(&ModuleHandleByObject), false), name);
    const void* none = nullptr;
    EXPECT_EQ(ModuleName(none, true), name);
}

TEST(StrUprTest, UpperCasesInPlace) {
    char text[] = "abc1";
    EXPECT_STREQ(StrUpr(text), "ABC1");
    // StrUpr returns its argument, so a null text comes back null.
    EXPECT_EQ(StrUpr(nullptr), nullptr);
}

}  // namespace
