#include "Platform/Wipe.h"

#include <string.h>
#include <sys/prctl.h>

namespace platform {

void WipeBytes(void* data, size_t size) {
    if (data && size)
        explicit_bzero(data, size);
}

void WipeText(std::string& text) {
    text.resize(text.capacity());  // never reallocates: the whole buffer is wiped
    WipeBytes(text.data(), text.size());
    text.clear();
}

void KeepFromCoreDumps() {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace platform
