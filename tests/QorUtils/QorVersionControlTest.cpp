/*
 * Checks version-number parsing and comparison, and the reading of version data from the running
 * test program and from files that have none. VerNumber turns text into four parts and compares
 * them part by part. QorVersionControl reads the fixed fields, the language tables with their code
 * pages and the string values of each language. The reader picks its current language when it is
 * built, so every test that depends on the language sets LC_ALL through ScopedLcAll before
 * constructing one. The old value comes back when the scope ends.
 */
#include "GenModules/QorUtils/QorVersionControl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "Platform/Process.h"
#include "TempDir.h"
#include "TestSupport.h"

namespace {

using qortest::Cp1250;

// Sets LC_ALL for a scope (the system language the reader takes at construction).
class ScopedLcAll {
  public:
    explicit ScopedLcAll(const char* value) {
        const char* old = std::getenv("LC_ALL");
        if (old)
            old_ = old;
        // had_ tells an unset variable from one set to an empty text, so the destructor can unset
        // it again instead of leaving it set to "".
        had_ = old != nullptr;
        setenv("LC_ALL", value, 1);
    }
    ~ScopedLcAll() {
        if (had_)
            setenv("LC_ALL", old_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

  private:
    std::string old_;
    bool had_ = false;
};

// Parsing never fails. A part keeps its leading digits ("12abc" gives 12), and a part with none
// reads 0 ("x" gives 0). Empty parts between dots are skipped and a fifth part is dropped. Each
// part keeps its low 16 bits, so 65536 becomes 0 and 65537 becomes 1.
TEST(VerNumberTest, ParseCases) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"7.1", "7.1.0.0"},
        {"1..2", "1.2.0.0"},
        {"1.2.3.4.5", "1.2.3.4"},
        {"", "0.0.0.0"},
        {"x.2", "0.2.0.0"},
        {"12abc.3", "12.3.0.0"},
        {"65536.65537", "0.1.0.0"},
        {"99999999999999999999999.1", "65535.1.0.0"},  // low 16 bits, no overflow
        {"-1", "65535.0.0.0"},
        {" 5. 6", "5.6.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerNumber(c.text).ToString(), c.expected) << c.text;
    // The cast selects the const char* constructor; a null text reads like the empty one.
    EXPECT_EQ(VerNumber(static_cast<const char*>(nullptr)).ToString(), "0.0.0.0");
}

TEST(VerNumberTest, ComparisonsAndParts) {
    VerNumber v("1.2.3.4");
    // ToStringParts keeps the first n parts, clamped so that 0 still prints one part and 9 prints
    // all four.
    EXPECT_EQ(v.ToStringParts(2), "1.2");
    EXPECT_EQ(v.ToStringParts(9), "1.2.3.4");
    EXPECT_EQ(v.ToStringParts(0), "1");
    // Parts compare as numbers, not as text: 10 in the second part beats 9.
    EXPECT_GT(VerNumber("1.10.0.0"), VerNumber("1.9.9.9"));
    EXPECT_LT(VerNumber("1.9.9.9"), VerNumber("1.10.0.0"));
    VerNumber two("2.0.0.0");
    EXPECT_FALSE(two < VerNumber("2.0.0.0"));
    EXPECT_FALSE(two > VerNumber("2.0.0.0"));
    EXPECT_TRUE(two >= VerNumber("2.0.0.0"));
    EXPECT_TRUE(VerNumber("3.0.0.0").IsZeroFrom(1));
    EXPECT_FALSE(VerNumber("3.0.0.1").IsZeroFrom(1));
    EXPECT_FALSE(VerNumber("3.0.0.0").IsZeroFrom(7));  // above 4 counts as 0
    EXPECT_TRUE(VerNumber("1.2.9.9").EqualParts(VerNumber("1.2.0.0"), 2));
    EXPECT_FALSE(EqualParts(VerNumber("1.2.9.9"), VerNumber("1.2.0.0"), 3));
    // The test expects every compared part to differ in the same direction. Over two parts, 1.5 is
    // not less than 2.3 although 1 < 2, while 1.5 is less than 2.6.
    EXPECT_FALSE(LessParts(VerNumber("1.5"), VerNumber("2.3"), 2));
    EXPECT_TRUE(LessParts(VerNumber("1.5"), VerNumber("2.6"), 2));
    EXPECT_TRUE(GreaterParts(VerNumber("3.5.1"), VerNumber("2.4.9"), 2));
}

// n is the number of parts required. Fewer or more parts, a letter or an empty text fail, while an
// empty middle part and a trailing dot pass.
TEST(VerNumberTest, IsValidText) {
    struct Case {
        const char* text;
        unsigned n;
        bool valid;
    } cases[] = {
        {"1.2.3", 3, true}, {"1.2.3.", 3, true}, {"1..3", 3, true},     {"1.2", 3, false},
        {"", 3, false},     {"1.a.3", 3, false}, {"1.2.3.4", 3, false}, {"7", 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerNumber::IsValidText(c.text, c.n), c.valid) << c.text << " " << c.n;
}

TEST(QorVersionControlTest, ReadsTheTestProgramsOwnVersionData) {
    ScopedLcAll english("en_US.UTF-8");
    QorVersionControl v;
    EXPECT_EQ(v.GetFileName(), platform::ExecutablePath());
    // Flags 9 hold the debug bit 1 and the private-build bit 8, as the Windows fixed file info
    // defines them.
    EXPECT_EQ(v.GetFileVersionText(), "2.10.300.4000");
    EXPECT_EQ(v.GetProductVersionNumber(), VerNumber("2.10"));
    EXPECT_EQ(v.GetFileFlags(), 9u);
    EXPECT_TRUE(v.IsDebug());
    EXPECT_TRUE(v.IsPrivateBuild());
    EXPECT_FALSE(v.IsSpecialBuild());
    EXPECT_EQ(v.GetFlagsText(), "debug info, private build");
    EXPECT_EQ(v.GetOsText(), "Win32, NT");
    EXPECT_EQ(v.GetTypeText(), "application");

    // The system language (1033) is current although Hungarian comes first.
    EXPECT_EQ(v.GetLanguage(), 1033u);
    // Without an argument the code page of the current language is returned; a language with no
    // table gives 0.
    EXPECT_EQ(v.GetCodePage(), 1252u);
    EXPECT_EQ(v.GetCodePage(1038), 1250u);
    EXPECT_EQ(v.GetCodePage(1031), 0u);
    EXPECT_EQ(v.GetLanguageCount(), 2u);
    EXPECT_EQ(v.GetLanguageAt(0), 1033u);
    EXPECT_EQ(v.GetLanguageAt(1), 1038u);
    // An index past the last table answers 0 rather than failing.
    EXPECT_EQ(v.GetLanguageAt(2), 0u);
    EXPECT_EQ(v.GetLanguageName(), "English (United States)");
    EXPECT_EQ(v.GetProductName(), "Qor tests");
    // The Hungarian table reports code page 1250, so its texts are compared as bytes of that code
    // page.
    EXPECT_EQ(v.GetFileDescription(1038), Cp1250("Segédprogram teszt"));
    EXPECT_EQ(v.GetCompanyName(1031), "");

    // Only flagged build keys are read; keys the table lacks answer "".
    EXPECT_EQ(v.GetPrivateBuild(), "internal");
    EXPECT_EQ(v.GetPrivateBuild(1038), Cp1250("belső"));
    EXPECT_EQ(v.GetSpecialBuild(), "");
    EXPECT_EQ(v.GetLegalCopyright(), "");
    EXPECT_EQ(v.GetString("NoSuchKey"), "");
}

TEST(QorVersionControlTest, HungarianSystemMakesHungarianCurrent) {
    ScopedLcAll hungarian("hu_HU.CP1250");
    QorVersionControl v;
    EXPECT_EQ(v.GetLanguage(), 1038u);
    EXPECT_EQ(v.GetProductName(), "Qor tesztek");
    // An empty name means the running program, both at construction and in LoadFile, so this
    // reader equals the default one built under the same language.
    QorVersionControl fromEmptyName("");
    fromEmptyName.LoadFile("");
    EXPECT_TRUE(fromEmptyName == v);
}

TEST(QorVersionControlTest, CopyKeepsCodePagesAndItsOwnCurrentTable) {
    auto original = std::make_unique<QorVersionControl>();
    QorVersionControl copy(*original);
    EXPECT_TRUE(copy == *original);
    EXPECT_TRUE(copy.IsSameProgram(*original));
    uint32_t language = original->GetLanguage();
    // The original is destroyed before the copy is read, so the lookups below depend only on state
    // the copy holds. The language is taken beforehand for the same reason.
    original.reset();
    EXPECT_EQ(copy.GetCodePage(1038), 1250u);
    EXPECT_EQ(copy.GetInternalName(), "test_QorUtils");
    EXPECT_EQ(copy.GetLanguage(), language);
}

TEST(QorVersionControlTest, FilesWithoutVersionDataGiveAnEmptyReader) {
    qortest::TempDir dir;
    std::string text = dir / "qorver_plain.txt";
    std::ofstream(text) << "not a program\n";
    // A plain text file, a missing path and a directory all give a reader with no tables that
    // still keeps the name it was given.
    for (const std::string& name : {text, std::string("/nonexistent/qor"), std::string("/")}) {
        QorVersionControl v(name);
        EXPECT_EQ(v.GetFileName(), name);
        EXPECT_EQ(v.GetLanguageCount(), 0u);
        EXPECT_EQ(v.GetFileVersion(), "");
        EXPECT_EQ(v.GetFileVersionText(), "0.0.0.0");
        EXPECT_EQ(v.GetTypeText(), "unknown");
    }
    std::remove(text.c_str());
}

}  // namespace
