#include "qordbcli/engine/Buffers.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "qordbcli/engine/Codes.h"

namespace qordb {
namespace {

struct Registry {
    std::mutex lock;
    std::unordered_set<void*> live;
};

Registry& Buffers() {
    static Registry* registry = new Registry;  // outlives every static destructor
    return *registry;
}

}  // namespace

void* NewBuffer(size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) {
        throw std::bad_alloc();
    }
    return AdoptBuffer(block);
}

void* AdoptBuffer(void* block) {
    Registry& r = Buffers();
    std::lock_guard<std::mutex> guard(r.lock);
    try {
        r.live.insert(block);
    } catch (...) {
        std::free(block);
        throw;
    }
    return block;
}

void* CopyToBuffer(const void* data, size_t size) {
    void* block = NewBuffer(size);
    if (size) {
        std::memcpy(block, data, size);
    }
    return block;
}

int32_t ReleaseBuffer(void* block) {
    if (!block) {
        return kOk;
    }
    Registry& r = Buffers();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.live.erase(block) == 0) {
        return kBadPointer;
    }
    std::free(block);
    return kOk;
}

int32_t OutstandingBuffers() {
    Registry& r = Buffers();
    std::lock_guard<std::mutex> guard(r.lock);
    return static_cast<int32_t>(r.live.size());
}

}  // namespace qordb
