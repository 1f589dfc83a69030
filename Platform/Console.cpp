#include "Platform/Console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <system_error>
#include <utility>

#include "Platform/AsciiText.h"
#include "Platform/CodePage.h"
#include "Platform/Wipe.h"

namespace platform {

namespace {
uint32_t g_outputCodePage = kAnsiCodePage;

// Standard output's health: the first failure's error number, and whether it
// was raised already.
int g_outputError = 0;
bool g_outputErrorRaised = false;

constexpr const char* kOutputErrorLine = "standard output cannot be written: ";

std::string OutputErrorText() {
    char buffer[256];
    return kOutputErrorLine + std::string(strerror_r(g_outputError, buffer, sizeof buffer));
}

// Writes all of the bytes to a descriptor, as far as it takes them.
void WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// Records the first failure of standard output, if it failed now.
void NoteOutputFailure(bool failed) {
    if (failed && g_outputError == 0)
        g_outputError = errno != 0 ? errno : EIO;
}

// Flushes standard output: a failure is recorded, not raised.
void FlushRecorded() {
    errno = 0;
    NoteOutputFailure(std::fflush(stdout) != 0);
}

// A failure of standard output not raised yet is raised now.
void RaiseOutputFailure() {
    if (g_outputError == 0 || g_outputErrorRaised)
        return;
    g_outputErrorRaised = true;
    throw StandardOutputError(OutputErrorText());
}

// Whether a stream writes to a terminal; asked once for the standard streams.
bool IsTerminal(FILE* stream) {
    static int out = -1, err = -1;
    int* known = stream == stdout ? &out : stream == stderr ? &err : nullptr;
    if (known && *known >= 0)
        return *known != 0;
    const bool terminal = isatty(fileno(stream)) == 1;
    if (known)
        *known = terminal ? 1 : 0;
    return terminal;
}

// Whether a page's table gives every ASCII byte as itself.
bool KeepsAscii(const ByteUtf8Table& table) {
    for (size_t byte = 0; byte < 0x80; ++byte) {
        if (table[byte].length != 1 || static_cast<size_t>(table[byte].bytes[0]) != byte)
            return false;
    }
    return true;
}

// The text in UTF-8: byte by byte through the page's table where the page has
// one, else through the converter. Where the page keeps ASCII as it is, eight
// bytes without a high bit are copied at once.
void ToUtf8(std::string_view text, std::string& utf8) {
    static uint32_t tablePage = 0;
    static const ByteUtf8Table* table = nullptr;
    static bool keepsAscii = false;
    if (!table || tablePage != g_outputCodePage) {
        table = Utf8OfBytes(g_outputCodePage);
        tablePage = g_outputCodePage;
        keepsAscii = table && KeepsAscii(*table);
    }
    if (!table) {
        if (!ConvertText(text, g_outputCodePage, kUtf8CodePage, utf8))
            utf8.assign(text);
        return;
    }
    // Each byte's four bytes are copied whole and the end moves on by its length.
    utf8.resize(text.size() * sizeof(ByteUtf8::bytes));
    char* out = utf8.data();
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    for (size_t at = 0; at < text.size();) {
        uint64_t word = 0;
        if (keepsAscii && text.size() - at >= sizeof word) {
            std::memcpy(&word, text.data() + at, sizeof word);
            if ((word & kHighBits) == 0) {
                std::memcpy(out, &word, sizeof word);
                out += sizeof word;
                at += sizeof word;
                continue;
            }
            if constexpr (std::endian::native == std::endian::little) {
                // The ASCII bytes before the first high one go as they are
                // (the eight are copied; the end moves on past those).
                const auto ascii = static_cast<size_t>(std::countr_zero(word & kHighBits) / 8);
                std::memcpy(out, &word, sizeof word);
                out += ascii;
                at += ascii;
            }
        }
        const ByteUtf8& entry = (*table)[static_cast<unsigned char>(text[at++])];
        std::memcpy(out, entry.bytes, sizeof entry.bytes);
        out += entry.length;
    }
    utf8.resize(static_cast<size_t>(out - utf8.data()));
}
}  // namespace

uint32_t GetConsoleOutputCP() {
    return g_outputCodePage;
}

bool SetConsoleOutputCP(uint32_t codePage) {
    if (!CodePageName(codePage))
        return false;
    g_outputCodePage = codePage;
    return true;
}

namespace {

// Writes bytes converted for the console already, as ConsoleWrite writes.
void WriteConverted(FILE* stream, std::string_view bytes) {
    const bool output = stream == stdout;
    if (output) {
        RaiseOutputFailure();
        if (g_outputError != 0)
            return;
    } else if (stream == stderr) {
        // What went to standard output shows before what follows on standard
        // error; a failure is raised by standard output's next write.
        FlushRecorded();
    }
    errno = 0;
    bool failed = std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size();
    // A terminal shows every line at once; elsewhere a line ended by a line
    // feed is passed on, while lines that a carriage return ends (progress
    // that the next line overwrites) may wait in the buffer.
    if (!failed && (IsTerminal(stream) || bytes.find('\n') != std::string_view::npos))
        failed = std::fflush(stream) != 0;
    if (output) {
        NoteOutputFailure(failed);
        RaiseOutputFailure();
    }
}

}  // namespace

void ConsoleWrite(FILE* stream, std::string_view text) {
    static thread_local std::string utf8;
    ToUtf8(text, utf8);
    WriteConverted(stream, utf8);
}

void FlushStandardOutput() {
    FlushRecorded();
    if (g_outputError != 0) {
        g_outputErrorRaised = true;
        throw StandardOutputError(OutputErrorText());
    }
}

bool EndStandardOutput() noexcept {
    FlushRecorded();
    if (g_outputError == 0)
        return true;
    char reason[256];
    LastWord(kOutputErrorLine, strerror_r(g_outputError, reason, sizeof reason));
    return false;
}

void ConsoleVPrintf(FILE* stream, const char* format, va_list args) {
    // One pass into a buffer on the stack; a longer text is formatted again
    // into one of its size.
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n <= 0)
        return;
    if (static_cast<size_t>(n) < sizeof buffer) {
        ConsoleWrite(stream, std::string_view(buffer, static_cast<size_t>(n)));
        return;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    ConsoleWrite(stream, text);
}

void ConsolePrintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(stream, format, args);
    va_end(args);
}

ConsoleNumberFormat::ConsoleNumberFormat(std::string format) : format_(std::move(format)) {
    Split();
}

void ConsoleNumberFormat::Split() {
    codePage_ = g_outputCodePage;
    runs_.assign(1, "");
    runBytes_ = 0;
    for (size_t at = 0; at < format_.size(); ++at) {
        const char c = format_[at];
        const char next = at + 1 < format_.size() ? format_[at + 1] : '\0';
        if (c != '%') {
            runs_.back() += c;
        } else if (next == '%' || next == 'd') {
            if (next == '%')
                runs_.back() += '%';
            else
                runs_.emplace_back();
            ++at;
        } else {
            runs_.clear();  // a conversion of another kind: printf formats it
            return;
        }
    }
    for (std::string& run : runs_) {
        std::string utf8;
        ToUtf8(run, utf8);
        run = std::move(utf8);
        runBytes_ += run.size();
    }
}

bool ConsoleNumberFormat::WriteRuns(FILE* stream, const int* numbers, size_t count) {
    if (codePage_ != g_outputCodePage)
        Split();
    constexpr size_t kNumberBytes = 11;  // "-2147483648"
    char line[1024];
    if (runs_.size() != count + 1 || runBytes_ + kNumberBytes * count > sizeof line)
        return false;
    char* end = line;
    for (size_t i = 0;; ++i) {
        std::memcpy(end, runs_[i].data(), runs_[i].size());
        end += runs_[i].size();
        if (i == count)
            break;
        end = std::to_chars(end, line + sizeof line, numbers[i]).ptr;
    }
    WriteConverted(stream, std::string_view(line, static_cast<size_t>(end - line)));
    return true;
}

void ErrorLine(std::string_view line) {
    FlushRecorded();
    std::string text = ShowControls(line, false);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void LastWord(const char* line, const char* detail) noexcept {
    FlushRecorded();
    WriteAll(STDERR_FILENO, line, std::strlen(line));
    if (detail)
        WriteAll(STDERR_FILENO, detail, std::strlen(detail));
    WriteAll(STDERR_FILENO, "\n", 1);
}

std::string FromTerminal(std::string_view utf8) {
    std::string out;
    if (!ConvertText(utf8, kUtf8CodePage, kAnsiCodePage, out))
        out.assign(utf8);
    return out;
}

namespace {

// The length of the UTF-8 sequence at `at` and its code point; 0 when the
// bytes there are no well-formed sequence (overlong forms and surrogates
// included).
size_t Utf8Sequence(std::string_view text, size_t at, char32_t& code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

bool FromTerminalExact(std::string_view utf8, std::string& out) {
    out.clear();
    bool exact = true;
    for (size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        size_t length = Utf8Sequence(utf8, at, code);
        std::string converted;
        errno = 0;
        if (length != 0 && !EncodeText(std::u32string_view(&code, 1), kAnsiCodePage, converted)) {
            // The converter did not open: no fault of the text. Memory that
            // ran out says so; any other cause names the converter.
            const int error = errno != 0 ? errno : EINVAL;
            if (error == ENOMEM)
                throw std::bad_alloc();
            throw std::system_error(error, std::generic_category(),
                                    std::string("the code-page converter to ") +
                                        CodePageName(kAnsiCodePage) + " cannot be opened");
        }
        // A character the code page lacks comes back as '?'.
        if (length != 0 && converted == "?" && code != U'?')
            converted.clear();
        if (length == 0 || converted.empty()) {
            exact = false;
            for (size_t i = 0; i < (length ? length : 1); ++i) {
                const auto b = static_cast<unsigned char>(utf8[at + i]);
                out += "\\x";
                AppendHexByte(out, b);
            }
            at += length ? length : 1;
            continue;
        }
        out += converted;
        at += length;
    }
    return exact;
}

bool ReadConsoleLine(std::string& out, size_t maxLength) {
    FlushStandardOutput();
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!any)
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    out = FromTerminal(line);
    if (out.size() > maxLength)
        out.resize(maxLength);
    return true;
}

namespace {

// The terminal's settings while a password is read without echo, and how a
// signal meanwhile leaves it: as it was before the prompt (the process ending
// or stopping), without echo again when a stopped process goes on.
termios g_saved;
termios g_noEcho;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[std::size(kEndSignals) + 1];  // the ends', then SIGTSTP's

// A signal the process ignores stays ignored.
void SetHandler(int signal, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    if (previous)
        *previous = action;
    if (action.sa_handler == SIG_IGN)
        return;
    action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Async-signal-safe: the terminal restored, then the signal's own action.
void OnEndSignal(int signal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    SetHandler(signal, SIG_DFL, nullptr);
    raise(signal);  // delivered once this handler returns
}

void OnStopSignal(int) {
    const int error = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    SetHandler(SIGTSTP, SIG_DFL, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);  // stopped here until continued
    SetHandler(SIGTSTP, OnStopSignal, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_noEcho);
    errno = error;
}

// Echo and line editing off for the life of the object, on a terminal.
class NoEcho {
  public:
    NoEcho() {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0)
            return;
        g_noEcho = g_saved;
        g_noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        g_noEcho.c_cc[VMIN] = 1;
        g_noEcho.c_cc[VTIME] = 0;
        for (size_t i = 0; i < std::size(kEndSignals); ++i)
            SetHandler(kEndSignals[i], OnEndSignal, &g_previous[i]);
        SetHandler(SIGTSTP, OnStopSignal, &g_previous[std::size(kEndSignals)]);
        active_ = true;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_noEcho);
    }
    ~NoEcho() {
        if (!active_)
            return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        for (size_t i = 0; i < std::size(kEndSignals); ++i)
            sigaction(kEndSignals[i], &g_previous[i], nullptr);
        sigaction(SIGTSTP, &g_previous[std::size(kEndSignals)], nullptr);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;
    bool Active() const { return active_; }

  private:
    bool active_ = false;
};

}  // namespace

bool ReadConsolePassword(std::string& out, size_t maxLength) {
    FlushStandardOutput();
    std::string raw;
    bool any = false;
    {
        NoEcho noEcho;
        const bool tty = noEcho.Active();
        int c;
        while ((c = std::fgetc(stdin)) != EOF) {
            any = true;
            if (c == '\n')
                break;
            if (c == '\r') {
                // The LF of a CR LF line end belongs to this line, as in ReadConsoleLine;
                // a terminal is not waited on for it.
                if (!tty && (c = std::fgetc(stdin)) != '\n' && c != EOF)
                    std::ungetc(c, stdin);
                break;
            }
            raw.push_back(static_cast<char>(c));
        }
    }
    out = FromTerminal(raw);
    WipeText(raw);
    if (out.size() > maxLength)
        out.resize(maxLength);
    return any;
}

}  // namespace platform
