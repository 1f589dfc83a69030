// Wiping secrets (clear passwords) from memory once they are no longer needed,
// so they do not linger in freed or reused buffers.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Overwrites `size` bytes with zeros in a way the compiler does not drop.
void WipeBytes(void* data, size_t size);
// Overwrites the text's bytes with zeros, then empties it.
void WipeText(std::string& text);
// Marks the process as not dumpable for the rest of its run: no core file
// and no other process of the user reading its memory. A program calls it
// before it holds a clear password.
void KeepFromCoreDumps();

}  // namespace platform
