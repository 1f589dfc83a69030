// The console: the process's output code page and the one writer through which
// everything reaches standard output and standard error. Texts inside the
// programs are code-page bytes; the writer converts them to UTF-8 so a Linux
// terminal shows them. Line breaks pass through unchanged.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The console output code page, initially 1250.
uint32_t GetConsoleOutputCP();
// False for a code page the converter does not know (the page is unchanged).
bool SetConsoleOutputCP(uint32_t codePage);

// Standard output could not be written (a closed pipe, a full disk): a run
// that cannot say what it does stops as for a library failure. Thrown once,
// by the write that met the failure (or by the next write to standard output
// after a flush for standard error met it); later writes to standard output
// are dropped, so reports written while the failure travels do not throw.
class StandardOutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writes code-page bytes to a stream (stdout or stderr) as UTF-8: bytes
// without a character become U+FFFD. A terminal gets every text at once;
// elsewhere a text holding a line feed is flushed, while lines that a
// carriage return ends may wait in the stream's buffer. Standard output is
// flushed before anything goes to standard error. Every write and flush of
// standard output is checked (StandardOutputError); other streams never fail.
void ConsoleWrite(FILE* stream, std::string_view text);
// ConsoleWrite to standard output.
inline void ConsolePrint(std::string_view text) {
    ConsoleWrite(stdout, text);
}
// printf-style formatting of code-page bytes, then ConsoleWrite.
void ConsolePrintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ConsoleVPrintf(FILE* stream, const char* format, va_list args);

// A printf format of numbers written many times (progress lines). A format
// whose conversions are all "%d" (besides "%%") is split once into its
// literal runs, each converted for the console once, and a write puts the
// numbers between them as printf writes them: no printf pass and no
// conversion per line. Any other format, or a write of another count of
// numbers, goes through ConsolePrintf. A change of the console code page
// converts the runs anew at the next write.
class ConsoleNumberFormat {
  public:
    explicit ConsoleNumberFormat(std::string format);
    const std::string& Format() const { return format_; }
    // As ConsolePrintf(stream, Format(), numbers...) writes.
    template <typename... Numbers>
    void Write(FILE* stream, Numbers... numbers) {
        const int values[] = {0, static_cast<int>(numbers)...};
        if (!WriteRuns(stream, values + 1, sizeof...(Numbers)))
            ConsolePrintf(stream, format_.c_str(), static_cast<int>(numbers)...);
    }

  private:
    // False when the runs do not hold `count` numbers, or the line would be
    // too long for them.
    bool WriteRuns(FILE* stream, const int* numbers, size_t count);
    void Split();

    std::string format_;
    // The literal runs as the console writes them, one more than the
    // numbers; empty when the format has a conversion other than "%d".
    std::vector<std::string> runs_;
    size_t runBytes_ = 0;    // the runs' bytes together
    uint32_t codePage_ = 0;  // the console code page the runs were converted for
};

// One diagnostic line on standard error (a line end is added): what the
// console holds for standard output is flushed first, so the line stands
// after the output it follows. The bytes are written as they are (file names
// are bytes of the file system, not of the code page), control bytes as \xHH.
void ErrorLine(std::string_view line);
// A program's last word, for when nothing more can be trusted (memory ran
// out while a failure was reported): `line`, then `detail` when given, and a
// line end on standard error, standard output flushed first as ErrorLine
// does. Written with write(2) alone: no allocation, no conversion (the bytes
// go as they are), no exception.
void LastWord(const char* line, const char* detail = nullptr) noexcept;

// Flushes standard output; StandardOutputError when it fails, or failed at
// any earlier write (a failure that a caller dropped is raised again here).
void FlushStandardOutput();
// The end of a run's output: flushes standard output and tells whether every
// write of it succeeded; when not, says so in one line on standard error
// (through LastWord: it needs no memory and never throws).
bool EndStandardOutput() noexcept;

// Terminal text (UTF-8) to the ANSI code page, as command-line arguments and
// console input arrive.
std::string FromTerminal(std::string_view utf8);
// The same when every character of the text has a place in the ANSI code
// page; otherwise false, the bytes of each malformed sequence and of each
// character the page lacks then shown in `out` as \xHH. A converter that
// cannot be opened is no fault of the text: std::bad_alloc when memory ran
// out, otherwise std::system_error naming the converter and the cause.
bool FromTerminalExact(std::string_view utf8, std::string& out);

// The console's reads first flush standard output (FlushStandardOutput), so a
// prompt shows before the program waits, whatever standard output is.
//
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
