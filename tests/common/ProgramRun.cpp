#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Platform/FileSys.h"
#include "Platform/Process.h"
#include "SanitizerOptions.h"
#include "TempDir.h"

extern char** environ;

namespace qortest {

namespace {

class Pipe {
  public:
    Pipe() {
        if (pipe2(fd_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        Close(0);
        Close(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int operator[](int end) const { return fd_[end]; }
    // The end's descriptor, now the caller's to close.
    int Release(int end) {
        const int fd = fd_[end];
        fd_[end] = -1;
        return fd;
    }
    void Close(int end) {
        if (fd_[end] >= 0)
            close(fd_[end]);
        fd_[end] = -1;
    }

  private:
    int fd_[2];
};

bool Names(const std::string& entry, const std::string& name) {
    return entry.compare(0, name.size() + 1, name + "=") == 0;
}

// The test's environment with the extra entries in place of its own of the
// same names. The sanitizers' settings are the tests' (SanitizerOptions.h),
// then the test's environment's and the extra entries' own, which so win.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    std::vector<std::string> sanitizers = {"ASAN_OPTIONS=" QOR_TEST_ASAN_OPTIONS,
                                           "LSAN_OPTIONS=" QOR_TEST_LSAN_OPTIONS,
                                           "UBSAN_OPTIONS=" QOR_TEST_UBSAN_OPTIONS};
    auto add = [&](const std::string& entry) {
        for (std::string& s : sanitizers)
            if (Names(entry, s.substr(0, s.find('=')))) {
                s += ":" + entry.substr(entry.find('=') + 1);
                return true;
            }
        return false;
    };
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || Names(x, name);
        if (!add(entry) && !replaced)
            env.push_back(entry);
    }
    for (const std::string& x : extra)
        if (!add(x))
            env.push_back(x);
    env.insert(env.end(), sanitizers.begin(), sanitizers.end());
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts)
        p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// Spawn attributes that start a program with SIGPIPE at its default action,
// as a shell starts it, whatever the test (which ignores it) has.
class DefaultSigpipe {
  public:
    explicit DefaultSigpipe(short flags = 0) {
        posix_spawnattr_init(&attributes_);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes_, &set);
        posix_spawnattr_setflags(&attributes_, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF));
    }
    ~DefaultSigpipe() { posix_spawnattr_destroy(&attributes_); }
    DefaultSigpipe(const DefaultSigpipe&) = delete;
    DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;
    posix_spawnattr_t* Get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

}  // namespace

std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& env) {
    return Environment(env);
}

pid_t StartProgramOn(int in, int out, const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = Environment(env);
    std::vector<char*> argp = Pointers(argv), envpp = Pointers(envp);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    for (int target : {1, 2})
        posix_spawn_file_actions_adddup2(&actions, out, target);
    // A process group of its own, as a shell gives a job: its parent stays in
    // the session, so the group is never orphaned and a stop signal stops it
    // however the test itself was started.
    DefaultSigpipe attributes(POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(attributes.Get(), 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, attributes.Get(), argp.data(), envpp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
    return pid;
}

namespace {

// Where a program's standard output goes instead of the pipe Run reads: a
// descriptor, and a pipe's reading end that Run closes once the pipe holds
// `full` bytes; or the standard descriptor the program starts without.
struct OutputTarget {
    int fd = -1;  // -1: the pipe Run reads
    int closeWhenFull = -1;
    size_t full = 0;
    int closed = -1;  // 1 or 2: that descriptor closed in the program
};

// Runs a program to its end: `input` on its standard input, its standard
// error collected, its standard output collected too unless `target` names
// where it goes instead.
ProgramResult Run(const std::string& path, const std::vector<std::string>& args,
                  const std::string& input, const std::vector<std::string>& env,
                  OutputTarget target) {
    const int outFd = target.fd;
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = Environment(env);
    std::vector<char*> argp = Pointers(argv), envpp = Pointers(envp);

    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outFd >= 0 ? outFd : out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (target.closed >= 0)
        posix_spawn_file_actions_addclose(&actions, target.closed);
    // The test's own writes to a pipe the program closed fail instead of
    // ending the test; the program starts with SIGPIPE at its default, as
    // from a shell.
    signal(SIGPIPE, SIG_IGN);
    DefaultSigpipe attributes;
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, attributes.Get(), argp.data(), envpp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
    in.Close(0);
    out.Close(1);
    err.Close(1);
    if (outFd >= 0)
        out.Close(0);

    // Feed the input and collect both outputs at once, so that no pipe fills up.
    ProgramResult result;
    size_t written = 0;
    if (input.empty())
        in.Close(1);
    for (;;) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (fds[0].fd < 0 && fds[1].fd < 0)
            break;
        if (target.closeWhenFull >= 0) {
            int held = 0;
            if (ioctl(target.closeWhenFull, FIONREAD, &held) == 0 &&
                static_cast<size_t>(held) >= target.full) {
                close(target.closeWhenFull);
                target.closeWhenFull = -1;
            }
        }
        if (poll(fds, 3, target.closeWhenFull >= 0 ? 2 : -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[2].fd >= 0 && fds[2].revents) {
            ssize_t n = write(in[1], input.data() + written, input.size() - written);
            written += n > 0 ? static_cast<size_t>(n) : input.size();
            if (written >= input.size())
                in.Close(1);
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !fds[k].revents)
                continue;
            char buf[4096];
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0)
                (k == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            else
                (k == 0 ? out : err).Close(0);
        }
    }
    in.Close(1);
    if (target.closeWhenFull >= 0)
        close(target.closeWhenFull);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::string& input, const std::vector<std::string>& env) {
    return Run(path, args, input, env, {});
}

ProgramResult RunProgramWithoutStandardError(const std::string& path,
                                             const std::vector<std::string>& args,
                                             const std::vector<std::string>& env) {
    OutputTarget target;
    target.closed = 2;
    return Run(path, args, "", env, target);
}

ProgramResult RunProgramInto(const OutputSink& sink, const std::string& path,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& env) {
    if (sink.closed) {
        OutputTarget target;
        target.closed = 1;
        return Run(path, args, "", env, target);
    }
    if (!sink.file.empty()) {
        const int fd = open(sink.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot open " + sink.file + ": " + std::strerror(errno));
        ProgramResult result = Run(path, args, "", env, {fd, -1});
        close(fd);
        return result;
    }
    // The pipe holds all but what it takes already: full once the program
    // has written that much, it is closed then (Run closes its reading end).
    Pipe out;
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    const int capacity = fcntl(out[1], F_GETPIPE_SZ);
    if (sink.pipeTakes == 0 || capacity < 0 || sink.pipeTakes > static_cast<size_t>(capacity)) {
        out.Close(0);
        return Run(path, args, "", env, {out[1], -1});
    }
    const std::string fill(static_cast<size_t>(capacity) - sink.pipeTakes, '.');
    if (write(out[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size()))
        throw std::runtime_error("cannot fill a pipe");
    return Run(path, args, "", env, {out[1], out.Release(0), static_cast<size_t>(capacity)});
}

std::vector<BrokenOutput> BrokenOutputs(size_t takes) {
    const std::string line = "standard output cannot be written: ";
    std::vector<BrokenOutput> ways(4);
    ways[0].err = line + "Broken pipe\n";
    ways[1].sink.file = "/dev/full";
    ways[1].err = line + "No space left on device\n";
    ways[2].sink.closed = true;
    ways[2].err = line + "Bad file descriptor\n";
    ways[3].sink.pipeTakes = takes;
    ways[3].err = line + "Broken pipe\n";
    return ways;
}

std::string BuildProgram(const std::string& name) {
    return platform::ExecutableDir() + "/" + name;
}

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kSetpriv = "/usr/bin/setpriv";

void Own(const std::vector<std::string>& dirs, uid_t user) {
    for (const std::string& dir : dirs) {
        if (lchown(dir.c_str(), user, user) != 0)
            throw std::runtime_error("cannot give " + dir + " away: " + std::strerror(errno));
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (lchown(e.path().c_str(), user, user) != 0)
                throw std::runtime_error("cannot give " + e.path().string() + " away");
    }
}

// The first folder from `dir` up to the root that others may not pass
// through; "" when they may pass through all.
std::string ClosedToOthers(const std::filesystem::path& dir) {
    for (std::filesystem::path at = std::filesystem::absolute(dir).lexically_normal();;
         at = at.parent_path()) {
        struct stat st;
        if (stat(at.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return at.string();
        if (at == at.root_path())
            return "";
    }
}

// `from` at `to`, readable by others (and run by them where its owner may
// run it): a second name of the file where it is so already and both lie on
// one file system, else a copy made so; a folder with all it holds.
void Place(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    using fs::perms;
    if (fs::is_directory(from)) {
        fs::create_directory(to);
        fs::permissions(to, perms::owner_all | perms::others_read | perms::others_exec);
        for (const fs::directory_entry& e : fs::directory_iterator(from))
            Place(e.path(), to / e.path().filename());
        return;
    }
    const perms mode = fs::status(from).permissions();
    const perms others =
        perms::others_read |
        ((mode & perms::owner_exec) != perms::none ? perms::others_exec : perms::none);
    if ((mode & others) == others) {
        std::error_code ec;
        fs::create_hard_link(from, to, ec);
        if (!ec)
            return;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, others, fs::perm_options::add);
}

// The program's copies for nobody in a folder of their own: bin/<program>,
// the lib/ and locale/ folders beside its bin/, the leak check's
// suppressions; with the environment entries that point the program there.
class RunCopies {
  public:
    explicit RunCopies(const std::string& program) {
        namespace fs = std::filesystem;
        fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::others_exec);
        const fs::path from = fs::path(program).parent_path().parent_path();
        fs::create_directory(dir_ / "bin");
        fs::permissions(dir_ / "bin", fs::perms::owner_all | fs::perms::others_exec);
        Place(program, Program(program));
        for (const char* folder : {"lib", "locale"})
            if (fs::is_directory(from / folder))
                Place(from / folder, dir_ / folder);
        Place(QOR_SOURCE_DIR "/tools/lsan.supp", dir_ / "lsan.supp");
    }
    std::string Program(const std::string& program) const {
        return dir_ / ("bin/" + std::filesystem::path(program).filename().string());
    }
    // After the test's own entries, so these win.
    std::vector<std::string> Env(std::vector<std::string> env) const {
        env.push_back("LOCPATH=" + (dir_ / "locale"));
        env.push_back("LSAN_OPTIONS=suppressions=" + (dir_ / "lsan.supp"));
        return env;
    }

  private:
    TempDir dir_;
};

}  // namespace

std::string HeldBackUnavailable() {
    if (geteuid() != 0)
        return "";
    if (access(kSetpriv, X_OK) != 0)
        return "root without setpriv: file modes do not hold root back";
    if (std::string closed = ClosedToOthers(platform::TempDir()); !closed.empty())
        return "the user nobody cannot reach the temporary folder " + platform::TempDir() + " (" +
               closed + " is closed to others): set TMPDIR to a folder others may enter";
    return "";
}

ProgramResult RunHeldBack(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& owned,
                          const std::vector<std::string>& env) {
    if (geteuid() != 0)
        return RunProgram(path, args, "", env);
    const RunCopies copies(path);
    std::vector<std::string> line = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     copies.Program(path)};
    line.insert(line.end(), args.begin(), args.end());
    Own(owned, kNobody);
    ProgramResult r = RunProgram(kSetpriv, line, "", copies.Env(env));
    Own(owned, 0);
    return r;
}

std::vector<std::string> StartProbeEnv(const std::string& file) {
    // The sanitizers' runtime need not come first among the libraries then.
    return {"LD_PRELOAD=" + platform::ExecutableDir() + "/../lib/libqorstartprobe.so",
            "QOR_START_PROBE=" + file, "ASAN_OPTIONS=verify_asan_link_order=0"};
}

StartProbe ReadStartProbe(const std::string& file) {
    StartProbe probe;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string dumpable = "dumpable ", cmdline = "\ncmdline ";
    if (text.compare(0, dumpable.size(), dumpable) == 0 && text.size() > dumpable.size())
        probe.dumpable = text[dumpable.size()] - '0';
    if (size_t at = text.find(cmdline); at != std::string::npos)
        probe.cmdline = text.substr(at + cmdline.size());
    return probe;
}

}  // namespace qortest
