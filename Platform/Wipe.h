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

}  // namespace platform
