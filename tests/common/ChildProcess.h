// A child process of the test running engine calls of its own. A SQLite
// connection may not be carried across the fork: it is started while the
// test has no service open, and opens its own once told.
#pragma once

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace qordbtest {

// A process of its own running `body`; it and the test talk in lines.
class Process {
  public:
    explicit Process(const std::function<void(Process&)>& body) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) != 0) {
            throw std::runtime_error("no socket pair");
        }
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Only its own end: it hears the test's end close, however the
            // test ends.
            close(ends_[0]);
            mine_ = ends_[1];
            try {
                body(*this);
            } catch (...) {
                _exit(2);  // never on into the test's own run
            }
            _exit(0);  // no session closed, nothing of the test's run
        }
        mine_ = ends_[0];
        close(ends_[1]);
    }
    ~Process() {
        shutdown(mine_, SHUT_RDWR);  // a child still listening ends
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
        close(mine_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void Say(const std::string& line) {
        const std::string text = line + "\n";
        if (write(mine_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) &&
            pid_ == 0) {
            _exit(1);
        }
    }
    void Say(int32_t code) { Say(std::to_string(code)); }
    pid_t Pid() const { return pid_; }  // in the test: the child's
    // The next line of the other side ("" once it is gone).
    std::string Listen() {
        std::string line;
        for (char c = 0; read(mine_, &c, 1) == 1 && c != '\n';) {
            line += c;
        }
        return line;
    }

  private:
    int ends_[2] = {-1, -1};
    int mine_ = -1;
    pid_t pid_ = -1;
};

}  // namespace qordbtest
