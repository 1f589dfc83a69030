// Wiping secrets (clear passwords) from memory once they are no longer needed,
// so they do not linger in freed or reused buffers.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Overwrites `size` bytes with zeros in a way the compiler does not drop.
void WipeBytes(void* data, size_t size);
// Overwrites the text's bytes with zeros, then empties it.
void WipeText(std::string& text);
// Marks the process as not dumpable for the rest of its run: no core file
// and no other process of the user reading its memory. A program calls it
// before it holds a clear password (a program from its first instant:
// QOR_PROGRAM_START, Process.h).
void KeepFromCoreDumps();

// Wipes what it was given when it leaves its scope, however it leaves: texts
// (WipeText) or one fixed field (WipeBytes), such as a password field of a
// record.
class WipeOnExit {
  public:
    explicit WipeOnExit(std::string& text) : texts_{&text} {}
    WipeOnExit(std::initializer_list<std::string*> texts) : texts_(texts) {}
    explicit WipeOnExit(std::vector<std::string*> texts) : texts_(std::move(texts)) {}
    template <size_t N>
    explicit WipeOnExit(char (&field)[N]) : field_(field), fieldSize_(N) {}
    ~WipeOnExit() {
        for (std::string* text : texts_)
            WipeText(*text);
        WipeBytes(field_, fieldSize_);
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    std::vector<std::string*> texts_;
    char* field_ = nullptr;
    size_t fieldSize_ = 0;
};

}  // namespace platform
