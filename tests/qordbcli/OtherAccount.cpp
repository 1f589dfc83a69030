#include "OtherAccount.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace qordbtest {

bool OtherAccount::Possible() {
    return geteuid() == 0;
}

OtherAccount::OtherAccount(const std::function<void(OtherAccount&)>& body,
                           const AccountIds& account) {
    // Standard error goes to a file, not a pipe: a child that writes much
    // before the test joins it never waits for the test to read.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, talk_) != 0 ||
        (err_ = memfd_create("child-stderr", MFD_CLOEXEC)) < 0) {
        throw std::runtime_error("cannot make the child's channels");
    }
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("cannot start a child");
    }
    if (pid_ == 0) {
        // Only its channels stay open: no lock of the test's descriptors
        // lives on in the child.
        dup2(err_, STDERR_FILENO);
        if (talk_[1] != 3) {
            dup2(talk_[1], 3);
            talk_[1] = 3;
        }
        close_range(4, ~0U, 0);
        if (setgroups(account.groups.size(), account.groups.data()) != 0 ||
            setgid(account.gid) != 0 || setuid(account.uid) != 0) {
            _exit(125);
        }
        if (account.umask != AccountIds::kKeepUmask) {
            umask(account.umask);
        }
        body(*this);
        _exit(0);  // neither the test's nor the sanitizers' ends run here
    }
    close(talk_[1]);
    talk_[1] = -1;
}

OtherAccount::~OtherAccount() {
    if (pid_ > 0) {
        Join();
    }
    for (int fd : {talk_[0], err_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void OtherAccount::Tell(const std::string& line) {
    const std::string text = line + "\n";
    if (write(talk_[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        _exit(124);
    }
}

void OtherAccount::Await() {
    char word = 0;
    if (read(talk_[1], &word, 1) != 1) {
        _exit(123);  // the test has gone
    }
}

std::string OtherAccount::Hear() {
    std::string line;
    char c = 0;
    while (read(talk_[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

bool OtherAccount::Said() const {
    pollfd p{talk_[0], POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void OtherAccount::Go() {
    const char word = 'g';
    if (write(talk_[0], &word, 1) != 1) {
        throw std::runtime_error("the child has gone");
    }
}

std::string OtherAccount::Join() {
    if (pid_ <= 0) {
        return {};
    }
    shutdown(talk_[0], SHUT_WR);  // a child still waiting for the word ends
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = pread(err_, buffer, sizeof buffer, static_cast<off_t>(err.size()))) > 0;) {
        err.append(buffer, static_cast<size_t>(n));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        err += "\n(the child ended with status " + std::to_string(status) + ")";
    }
    return err;
}

}  // namespace qordbtest
