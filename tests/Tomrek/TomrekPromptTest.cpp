// Tomrek asks for its password on a terminal with echo off: a signal that
// ends or stops it meanwhile leaves the terminal as it was, and a stopped run
// that goes on reads without echo again. Through pipes each prompt shows
// before Tomrek waits for its answer, and no argument of the run is left in
// its command line meanwhile.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "TomrekService.h"

namespace qortest {
namespace {

// Tomrek started on a terminal of its own, or with its input and output on
// two pipes.
class PromptedTomrek {
  public:
    enum Ends { kTerminal, kPipes };
    explicit PromptedTomrek(Ends ends = kTerminal, const std::vector<std::string>& args = {}) {
        if (ends == kTerminal) {
            EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
            pid_ = StartProgramOn(slave_, BuildProgram("Tomrek"), args);
            return;
        }
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid_ = StartProgramOn(in[0], out[1], BuildProgram("Tomrek"), args);
        close(in[0]);
        close(out[1]);
        typed_ = in[1];
        master_ = out[0];
    }
    ~PromptedTomrek() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        if (slave_ >= 0)
            close(slave_);
        if (typed_ >= 0)
            close(typed_);
    }
    PromptedTomrek(const PromptedTomrek&) = delete;
    PromptedTomrek& operator=(const PromptedTomrek&) = delete;

    // Reads what Tomrek writes until `text` has come.
    bool Await(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (written_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[256];
                ssize_t n = read(master_, buf, sizeof buf);
                if (n <= 0)
                    return false;
                written_.append(buf, static_cast<size_t>(n));
            }
        }
        written_.erase(0, written_.find(text) + text.size());
        return true;
    }
    void Type(const std::string& text) {
        const int fd = typed_ >= 0 ? typed_ : master_;
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the run's command line reads now.
    std::string CommandLine() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Echoes() const {
        termios t{};
        tcgetattr(slave_, &t);
        return (t.c_lflag & ECHO) != 0;
    }
    // Waits until the terminal echoes, or does not.
    bool AwaitEcho(bool on) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Echoes() != on)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }
    // The status of the next change of state (WUNTRACED: a stop too); 0 when
    // none comes within a minute, so a signal that went astray fails the test
    // instead of hanging it.
    int Wait(int options = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        pid_t got = 0;
        while ((got = waitpid(pid_, &status, options | WNOHANG)) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no change of state within a minute";
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(got, pid_);
        if (!WIFSTOPPED(status))
            pid_ = -1;
        return status;
    }
    // Only to the run while it is there (never kill(-1, ...)).
    void Signal(int signal) const {
        if (pid_ > 0)
            kill(pid_, signal);
    }

  private:
    int master_ = -1;  // what Tomrek writes comes from here
    int slave_ = -1;
    int typed_ = -1;  // through pipes: what it reads goes here
    pid_t pid_ = -1;
    std::string written_;
};

// Tomrek at its password prompt, echo off.
void ToThePasswordPrompt(PromptedTomrek& tomrek) {
    ASSERT_TRUE(tomrek.Await("User: "));
    tomrek.Type("ADMIN\n");
    ASSERT_TRUE(tomrek.Await("Password: "));
    ASSERT_TRUE(tomrek.AwaitEcho(false));
}

TEST(TomrekPromptTest, ASignalThatEndsTheRunRestoresTheTerminal) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        PromptedTomrek tomrek;
        ToThePasswordPrompt(tomrek);
        tomrek.Signal(signal);
        const int status = tomrek.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
        EXPECT_TRUE(tomrek.Echoes()) << strsignal(signal);
    }
}

TEST(TomrekPromptTest, AStoppedRunShowsTheTerminalAsItWasAndReadsOnWithoutEcho) {
    PromptedTomrek tomrek;
    ToThePasswordPrompt(tomrek);
    tomrek.Signal(SIGTSTP);
    EXPECT_TRUE(WIFSTOPPED(tomrek.Wait(WUNTRACED)));
    EXPECT_TRUE(tomrek.Echoes());
    tomrek.Signal(SIGCONT);
    EXPECT_TRUE(tomrek.AwaitEcho(false));
    // The password is read on; the next prompt echoes again.
    tomrek.Type("TITOK\n");
    EXPECT_TRUE(tomrek.Await("Database: "));
    EXPECT_TRUE(tomrek.Echoes());
}

// Standard output a pipe, as for `Tomrek | tee log`: each prompt is there
// before Tomrek waits, and arguments it does not take as its connect string
// are blanked in its command line while it asks.
TEST(TomrekPromptTest, ThroughPipesEachPromptShowsBeforeTomrekWaits) {
    TomrekService service;
    const std::vector<std::string> args = {"KEZELO/JELSZO@TOMREK", "-pswTITOK"};
    PromptedTomrek tomrek(PromptedTomrek::kPipes, args);
    ASSERT_TRUE(tomrek.Await("User: "));
    std::string blanked = BuildProgram("Tomrek") + '\0';
    for (const std::string& arg : args)
        blanked += std::string(arg.size(), '\0') + '\0';
    EXPECT_EQ(tomrek.CommandLine(), blanked);
    tomrek.Type("kezelo\n");
    ASSERT_TRUE(tomrek.Await("Password: "));
    tomrek.Type("jelszo\n");
    ASSERT_TRUE(tomrek.Await("\nDatabase: "));
    tomrek.Type("tomrek\n");
    EXPECT_TRUE(tomrek.Await("1 reservation created."));
    const int status = tomrek.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace qortest
