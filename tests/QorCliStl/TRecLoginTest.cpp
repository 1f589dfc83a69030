/*
 * Tests the login dialog model TRecLogin: default captions, upper-casing and sorting of the
 * service list, the selected entry, length limits on typed text and when OK is enabled, then modal
 * runs through a scripted prompter and through the console prompter. StdinFrom points file
 * descriptor 0 at a pipe or /dev/null so that the console prompter reads prepared input. The last
 * test uses a pseudo-terminal and a typist thread to check that echo is switched off while the
 * password is read. Every test that runs a console prompter calls OnInitDialog on the dialog
 * first.
 */
#include "GenModules/QorCliStl/TRecLogin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "ScriptedLoginPrompter.h"
#include "TestSupport.h"

namespace {

using qortest::Cp1250;
using qortest::Utf8;

// Standard input reads the given text (or /dev/null) for the object's life.
class StdinFrom {
  public:
    // saved_ holds a duplicate of the real descriptor 0 so the destructor can put it back. The
    // whole text is written into the pipe before anything reads it, so it must fit in the pipe's
    // buffer.
    explicit StdinFrom(const std::string* text) : saved_(dup(STDIN_FILENO)) {
        int fd;
        if (text) {
            int p[2];
            EXPECT_EQ(pipe(p), 0);
            EXPECT_EQ(write(p[1], text->data(), text->size()), static_cast<ssize_t>(text->size()));
            // Closing the write end now is what lets the reader reach end of file right after the
            // text.
            close(p[1]);
            fd = p[0];
        } else {
            fd = open("/dev/null", O_RDONLY);
        }
        // After dup2, descriptor 0 holds its own reference to the new source, so the extra
        // descriptor can be closed.
        dup2(fd, STDIN_FILENO);
        close(fd);
        // __fpurge drops whatever stdin had buffered from the previous source and clearerr resets
        // its end-of-file flag, so the next read comes from the new descriptor.
        __fpurge(stdin);
        clearerr(stdin);
    }
    // Restores the saved descriptor and resets stdin's buffer and flags again, so later tests read
    // the real input and not leftovers or a stale end of file.
    ~StdinFrom() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        __fpurge(stdin);
        clearerr(stdin);
    }

  private:
    int saved_;
};

// Null and empty captions keep the defaults and non-empty ones replace them. The expected array
// follows the order of the Caption values from 0 to kCaptionCount-1. The final true argument is
// read back through IsChoiceEnabled.
TEST(TRecLoginTest, CaptionsKeepTheirDefaultsForEmptyTexts) {
    TRecLogin d;
    d.SetCaptions(nullptr, "", "DB:", nullptr, "", "Login", true);
    const char* expected[] = {"Felhasználó:", "Jelszó:", "DB:", "Rendben", "Mégse", "Login"};
    for (int i = 0; i < TRecLogin::kCaptionCount; ++i)
        EXPECT_EQ(Utf8(d.GetCaption(static_cast<TRecLogin::Caption>(i))), expected[i]) << i;
    EXPECT_TRUE(d.IsChoiceEnabled());
}

// The list is given in mixed case and unsorted. GetDatabaseList keeps it upper-cased in the given
// order, while GetItems is the upper-cased list sorted. The selection is the index of the
// upper-cased database name in the sorted list, or -1: "shop" becomes SHOP, which is index 1 of
// ALPHA, SHOP, SHOP2. The password is always set, so OK follows the database and user texts,
// whether or not the name is listed.
TEST(TRecLoginTest, InitialisationSelectsTheListedServiceAndEnablesOk) {
    struct Case {
        const char* database;
        const char* user;
        int selection;  // in the sorted list ALPHA, SHOP, SHOP2
        bool ok;
    };
    const Case cases[] = {
        {"shop", "U", 1, true},      // upper-cased, found: exactly that entry
        {"shop2", "U", 2, true},     //
        {"MISSING", "U", -1, true},  // not listed: nothing shown, OK still enabled
        {"SHOP", "", 1, false},      // a text missing: OK disabled
        {"", "U", -1, false},
    };
    for (const auto& c : cases) {
        TRecLogin d;
        d.SetDatabaseList(StrVector() << "shop2"
                                      << "Shop"
                                      << "alpha");
        d.SetDatabase(c.database);
        d.SetUser(c.user);
        d.SetPassword("P");
        d.OnInitDialog();
        EXPECT_EQ(d.GetItems(), (StrVector() << "ALPHA"
                                             << "SHOP"
                                             << "SHOP2"));
        EXPECT_EQ(d.GetDatabaseList(), (StrVector() << "SHOP2"
                                                    << "SHOP"
                                                    << "ALPHA"));
        EXPECT_EQ(d.GetSelection(), c.selection) << c.database;
        EXPECT_EQ(d.IsOkEnabled(), c.ok) << c.database << "/" << c.user;
    }
}

// No list is set here. A typed user is upper-cased and cut to 15 characters, so
// "operator-with-long-name" keeps "OPERATOR-WITH-L". OK needs both the user and the password to be
// non-empty.
TEST(TRecLoginTest, TypingUpperCasesLimitsAndFollowsOk) {
    TRecLogin d;
    d.SetDatabase("SHOP");
    d.OnInitDialog();
    d.OnUserChanged("operator-with-long-name");
    EXPECT_EQ(d.GetUser(), "OPERATOR-WITH-L");
    EXPECT_FALSE(d.IsOkEnabled());
    d.OnPasswordChanged("secret");
    EXPECT_EQ(d.GetPassword(), "SECRET");
    EXPECT_TRUE(d.IsOkEnabled());
    d.OnUserChanged("");
    EXPECT_FALSE(d.IsOkEnabled());
}

// The prompter answers DoModal without being passed to it. Each pushed answer serves one run (OK
// or cancel, user, password, chosen database), and seen records what each run was shown. The
// chosen database replaces the one that was set. The second run shows the user kept from the first
// run and selection 0, because OTHER sorts before SHOP.
TEST(TRecLoginTest, RunsKeepTheEnteredTextsAndCancelEndsWithFalse) {
    ScriptedLoginPrompter prompter;
    TRecLogin d;
    d.SetDatabaseList(StrVector() << "SHOP"
                                  << "OTHER");
    d.SetDatabase("SHOP");
    prompter.Push({true, "admin", "pw", "OTHER"});
    EXPECT_TRUE(d.DoModal());
    EXPECT_EQ(d.GetUser(), "ADMIN");
    EXPECT_EQ(d.GetDatabase(), "OTHER");
    prompter.Push({false, {}, {}, {}});
    EXPECT_FALSE(d.DoModal());
    ASSERT_EQ(prompter.seen.size(), 2u);
    EXPECT_EQ(prompter.seen[1].user, "ADMIN");  // shown again in the next run
    EXPECT_EQ(prompter.seen[1].selection, 0);   // OTHER sorts first
    EXPECT_FALSE(d.DoModal());                  // nothing scripted: cancel
}

// With standard input at /dev/null, the default prompter cancels even though the user, the
// password and the database are all set.
TEST(TRecLoginTest, WithoutATerminalTheDefaultPrompterCancels) {
    StdinFrom devNull(nullptr);
    TRecLogin d;
    d.SetUser("U");
    d.SetPassword("P");
    d.SetDatabase("S");
    EXPECT_FALSE(d.DoModal());
}

// The input answers four prompts. The choice 9 lies outside the two-entry list and is asked again,
// and then a name is typed instead of a number. Output goes to a temporary file that is read back
// to check the title, the prompts, the numbered sorted list and the default shown in brackets.
TEST(TRecLoginTest, TheConsolePrompterAsksForEachText) {
    // User typed, password read, a wrong choice asked again, then a name.
    const std::string input = "admin\nsecret\n9\nother\n";
    StdinFrom in(&input);
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    TRecLogin d;
    d.SetDatabaseList(StrVector() << "SHOP"
                                  << "OTHER");
    d.SetDatabase("SHOP");
    d.SetCaptions(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true);
    d.OnInitDialog();
    ConsoleLoginPrompter console(out);
    // Run returns 1 when the dialog ends with OK. In the next test it returns 0 when input ends
    // first.
    EXPECT_EQ(console.Run(d), 1);
    EXPECT_EQ(d.GetUser(), "ADMIN");
    EXPECT_EQ(d.GetPassword(), "SECRET");
    EXPECT_EQ(d.GetDatabase(), "OTHER");

    // The prompter leaves the file position at the end, so rewind is needed before reading. The
    // buffer is then shrunk to the size fread returned, so find searches only what was written.
    std::string shown(4096, '\0');
    rewind(out);
    shown.resize(fread(shown.data(), 1, shown.size(), out));
    fclose(out);
    for (const char* part : {"Bejelentkezés\n", "Felhasználó: ", "Jelszó: ", "  1. OTHER\n",
                             "  2. SHOP\n", "Adatbázis: [SHOP] "})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in:\n" << shown;
    EXPECT_EQ(shown.find("ecret"), std::string::npos) << "the password is never shown";
}

// The input ends after an empty password line, so OK never becomes enabled. Run keeps asking until
// input runs out and then returns 0.
TEST(TRecLoginTest, TheConsolePrompterAsksAgainUntilOkOrEndOfInput) {
    const std::string input = "admin\n\n";  // no password: OK cannot be pressed
    StdinFrom in(&input);
    FILE* out = tmpfile();
    TRecLogin d;
    d.SetDatabase("SHOP");
    d.OnInitDialog();
    ConsoleLoginPrompter console(out);
    EXPECT_EQ(console.Run(d), 0);
    fclose(out);
}

// Waits until the terminal's echo is switched as wanted (by the reader).
bool WaitForEcho(int terminal, bool on) {
    for (int i = 0; i < 20000; ++i) {
        termios t{};
        if (tcgetattr(terminal, &t) == 0 && ((t.c_lflag & ECHO) != 0) == on)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The slave side of a pseudo-terminal becomes standard input, so the prompter sees a real
// terminal. The typist thread writes each answer to the master side.
TEST(TRecLoginTest, OnATerminalThePasswordIsNotEchoed) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int saved = dup(STDIN_FILENO);
    dup2(slave, STDIN_FILENO);
    __fpurge(stdin);
    // The typist answers each prompt once the reader is ready for it.
    std::thread typist([&] {
        EXPECT_EQ(write(master, "admin\n", 6), 6);
        // The password is written only after echo is off. Written earlier, the terminal would echo
        // it, and the final check would fail because of timing, not because of the prompter.
        EXPECT_TRUE(WaitForEcho(slave, false));
        EXPECT_EQ(write(master, "secret\n", 7), 7);
        EXPECT_TRUE(WaitForEcho(slave, true));
    });
    TRecLogin d;
    d.SetDatabase("SHOP");
    d.OnInitDialog();
    FILE* out = tmpfile();
    int result = ConsoleLoginPrompter(out).Run(d);
    // The typist still polls slave and writes master, so it is joined before the descriptors are
    // restored and closed.
    typist.join();
    fclose(out);
    dup2(saved, STDIN_FILENO);
    close(saved);
    __fpurge(stdin);
    clearerr(stdin);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(d.GetUser(), "ADMIN");
    EXPECT_EQ(d.GetPassword(), "SECRET");
    std::string echoed(256, '\0');
    // Whatever the terminal echoed waits on the master side. The non-blocking read takes what is
    // there without hanging when nothing was echoed, and a failed read leaves an empty string.
    fcntl(master, F_SETFL, O_NONBLOCK);
    ssize_t n = read(master, echoed.data(), echoed.size());
    echoed.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_NE(echoed.find("admin"), std::string::npos) << echoed;
    EXPECT_EQ(echoed.find("secret"), std::string::npos) << echoed;
    close(slave);
    close(master);
}

}  // namespace
