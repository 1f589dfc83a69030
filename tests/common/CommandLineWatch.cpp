/*
 * Starts a program under ptrace with its standard output and error captured in memory files. It
 * records the program's /proc cmdline at the exec stop, and again at every system-call stop from
 * the program's request to become non-dumpable onwards. The child asks to be traced before execve,
 * so the parent's first wait sees the exec's SIGTRAP. The parent then steps from system call to
 * system call with PTRACE_SYSCALL, passing the program's own signals on, until the program exits
 * or dies. CommandLineOf builds the bytes these readings are compared with.
 */
#include "CommandLineWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace qortest {

namespace {

// The file is read whole in binary, with its NUL separators. A process that is gone gives an empty
// string, because the stream fails to open.
std::string ReadCommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// pread from offset 0 makes the descriptor's own offset irrelevant; the child's writes left that
// offset at the end. Reading stops at end of file or on an error.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Whether a stop at a system call's entry is the program's making itself
// non-dumpable.
bool MakesItselfNonDumpable(pid_t pid) {
    // Zero-initialised, so that fields the kernel leaves unfilled compare as zero.
    __ptrace_syscall_info info{};
    // The call returns how many bytes of info the kernel holds, so 0 or -1 means no data. Only
    // entry stops carry nr and args, so exit stops are rejected here.
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY)
        return false;
    return info.entry.nr == SYS_prctl && info.entry.args[0] == PR_SET_DUMPABLE &&
           info.entry.args[1] == 0;
}

}  // namespace

WatchedRun RunWatched(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
    // argv[0] is the path itself, followed by the caller's arguments.
    std::vector<std::string> argv{path}, extra = env;
    argv.insert(argv.end(), args.begin(), args.end());
    extra.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<std::string> envp = ProgramEnvironment(extra);
    // The char* arrays point into argv and envp, which live until the function returns. They are
    // built before fork, so the child only dup2s, ptraces and execs.
    std::vector<char*> argp, envpp;
    for (std::string& a : argv)
        argp.push_back(a.data());
    for (std::string& e : envp)
        envpp.push_back(e.data());
    argp.push_back(nullptr);
    envpp.push_back(nullptr);
    // dup2 does not copy FD_CLOEXEC, so only descriptors 0, 1 and 2 survive into the program.
    const int out = memfd_create("out", MFD_CLOEXEC), err = memfd_create("err", MFD_CLOEXEC);
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);

    WatchedRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        signal(SIGPIPE, SIG_DFL);  // as a shell starts a program
        // Where the system refuses the trace the program runs untraced.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(path.c_str(), argp.data(), envpp.data());
        // 127 is the status a shell gives when the exec fails. _exit keeps the child from running
        // the parent's exit handlers.
        _exit(127);
    }
    int status = 0;
    // Retried on EINTR, so a signal to the test cannot cut the wait short.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After PTRACE_TRACEME, a successful execve stops the child with SIGTRAP before its first
    // instruction. If the trace was refused, this first status is already the program's end, and
    // traced stays false.
    run.traced = WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP;
    if (run.traced) {
        run.atExec = ReadCommandLine(pid);
        // TRACESYSGOOD sets bit 0x80 in the stop signal of system-call stops, which tells them
        // apart from a real SIGTRAP. EXITKILL kills the program if the tracer goes away.
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        bool started = false;
        int deliver = 0;
        for (;;) {
            // deliver is 0 unless the previous stop was one of the program's own signals.
            ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
            deliver = 0;
            // The loop ends on exit or death, and status is left holding the final wait status
            // that is decoded below.
            if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
                break;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                deliver = WSTOPSIG(status);  // a signal of its own goes on to it
                continue;
            }
            // Once the prctl entry is seen, started stays true. That stop's reading is the first
            // in fromStart, and every later entry and exit stop is read.
            started = started || MakesItselfNonDumpable(pid);
            if (!started)
                continue;
            std::string line = ReadCommandLine(pid);
            // Equal readings in a row are kept once: three stops that read the same bytes give a
            // single entry.
            if (run.fromStart.empty() || run.fromStart.back() != line)
                run.fromStart.push_back(std::move(line));
        }
    }
    // A death by signal maps as a shell does it, so SIGKILL (9) gives 137. Any other final status
    // gives -1.
    run.result.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                              : -1;
    run.result.out = ReadAll(out);
    run.result.err = ReadAll(err);
    for (int fd : {out, err, none})
        close(fd);
    return run;
}

std::string CommandLineOf(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<bool>& blanked) {
    // Each element ends in a NUL, as in cmdline. For path "/p", args {"ab","c"} and blanked
    // {true}, the result is "/p\0\0\0\0c\0". Arguments past the end of blanked stay as they are.
    std::string line = path + '\0';
    for (size_t i = 0; i < args.size(); ++i)
        line +=
            (i < blanked.size() && blanked[i] ? std::string(args[i].size(), '\0') : args[i]) + '\0';
    return line;
}

}  // namespace qortest
