#include "Platform/Console.h"

#include <termios.h>
#include <unistd.h>

#include "Platform/CodePage.h"

namespace platform {

namespace {
uint32_t g_outputCodePage = kAnsiCodePage;

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return "";
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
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

void ConsoleWrite(FILE* stream, std::string_view text) {
    std::string utf8;
    if (!ConvertText(text, g_outputCodePage, kUtf8CodePage, utf8))
        utf8.assign(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

void ConsoleVPrintf(FILE* stream, const char* format, va_list args) {
    ConsoleWrite(stream, FormatV(format, args));
}

void ConsolePrintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(stream, format, args);
    va_end(args);
}

std::string FromTerminal(std::string_view utf8) {
    std::string out;
    if (!ConvertText(utf8, kUtf8CodePage, kAnsiCodePage, out))
        out.assign(utf8);
    return out;
}

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(FromTerminal(argv[i] ? argv[i] : ""));
    return args;
}

bool ReadConsoleLine(std::string& out, size_t maxLength) {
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

bool ReadConsolePassword(std::string& out, size_t maxLength) {
    bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    } else {
        tty = false;
    }
    std::string raw;
    bool any = false;
    int c;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (c == '\r') {
            // The LF of a CR LF line end belongs to this line, as in ReadConsoleLine; a
            // terminal is not waited on for it.
            if (!tty && (c = std::fgetc(stdin)) != '\n' && c != EOF)
                std::ungetc(c, stdin);
            break;
        }
        raw.push_back(static_cast<char>(c));
    }
    if (tty)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    out = FromTerminal(raw);
    std::fill(raw.begin(), raw.end(), '\0');
    if (out.size() > maxLength)
        out.resize(maxLength);
    return any;
}

}  // namespace platform
