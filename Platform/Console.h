// The console: the process's output code page and the one writer through which
// everything reaches standard output and standard error. Texts inside the
// programs are code-page bytes; the writer converts them to UTF-8 so a Linux
// terminal shows them. Line breaks pass through unchanged.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// The console output code page, initially 1250.
uint32_t GetConsoleOutputCP();
// False for a code page the converter does not know (the page is unchanged).
bool SetConsoleOutputCP(uint32_t codePage);

// Writes code-page bytes to a stream (stdout or stderr) as UTF-8. Never fails:
// bytes without a character become U+FFFD. A terminal gets every text at
// once; elsewhere a text holding a line feed is flushed, while lines that a
// carriage return ends may wait in the stream's buffer. Standard output is
// flushed before anything goes to standard error.
void ConsoleWrite(FILE* stream, std::string_view text);
// ConsoleWrite to standard output.
inline void ConsolePrint(std::string_view text) {
    ConsoleWrite(stdout, text);
}
// printf-style formatting of code-page bytes, then ConsoleWrite.
void ConsolePrintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ConsoleVPrintf(FILE* stream, const char* format, va_list args);

// One diagnostic line on standard error (a line end is added): what the
// console holds for standard output is flushed first, so the line stands
// after the output it follows. The bytes are written as they are (file names
// are bytes of the file system, not of the code page), control bytes as \xHH.
void ErrorLine(std::string_view line);

// Terminal text (UTF-8) to the ANSI code page, as command-line arguments and
// console input arrive.
std::string FromTerminal(std::string_view utf8);
// The same when every character of the text has a place in the ANSI code
// page; otherwise false, the bytes of each malformed sequence and of each
// character the page lacks then shown in `out` as \xHH.
bool FromTerminalExact(std::string_view utf8, std::string& out);

// Reads one line from standard input (without its line end) and keeps at most
// maxLength bytes of it; the rest of the line is discarded. False at end of
// input with nothing read.
bool ReadConsoleLine(std::string& out, size_t maxLength);
// Reads a password key by key without echo when standard input is a terminal
// (a signal that ends or stops the process meanwhile leaves the terminal as it
// was; a stopped process reads on without echo when it goes on);
// ends at CR, LF (a CR LF pair read from a pipe or file is one line end) or end
// of input; keeps at most maxLength bytes. False at end of input with nothing
// read.
bool ReadConsolePassword(std::string& out, size_t maxLength);

}  // namespace platform
