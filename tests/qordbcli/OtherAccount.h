// Engine calls made by another OS account: a child process of the test that
// runs as the user nobody, or an account given by its ids (the test must be
// root), and tells its results to the test over a socket, waiting for the
// test's word where it is asked to.
// It runs the engine the test has loaded, so nothing needs to be placed
// where that account can reach it but the service's files. A connection may
// not be carried across the fork (SQLite's rule): it is started while the
// test has no service open, and waits for the word before it opens one.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qordbtest {

// An account by its numeric ids (no entry in /etc/passwd is needed): its
// user, its own group, the further groups it belongs to, and the umask its
// programs run with (kKeepUmask: the test's). By default the user nobody.
struct AccountIds {
    static constexpr mode_t kKeepUmask = 07777;
    uid_t uid = 65534;
    gid_t gid = 65534;
    std::vector<gid_t> groups;
    mode_t umask = kKeepUmask;
};

class OtherAccount {
  public:
    static constexpr uid_t kUid = 65534;

    // Whether the test may run code as another account (it runs as root).
    static bool Possible();

    // Starts `body` in the child, as the user nobody or as `account`; its
    // standard error is kept for Join in a file in memory, which takes all
    // the child writes however long it runs before Join.
    explicit OtherAccount(const std::function<void(OtherAccount&)>& body)
        : OtherAccount(body, AccountIds()) {}
    OtherAccount(const std::function<void(OtherAccount&)>& body, const AccountIds& account);
    ~OtherAccount();
    OtherAccount(const OtherAccount&) = delete;
    OtherAccount& operator=(const OtherAccount&) = delete;

    // In the child: says a line to the test; waits for the test's word.
    void Tell(const std::string& line);
    void Tell(int32_t code) { Tell(std::to_string(code)); }
    void Await();
    // In the test: the child's next line ("" once it has ended); the word.
    std::string Hear();
    bool Said() const;  // whether a line is there to hear already
    void Go();
    // In the test: waits for the child's end; what it wrote on standard error.
    std::string Join();

  private:
    int talk_[2] = {-1, -1};  // [0] the test's end, [1] the child's
    int err_ = -1;            // the child's standard error
    pid_t pid_ = -1;
};

}  // namespace qordbtest
