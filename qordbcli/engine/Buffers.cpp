#include "qordbcli/engine/Buffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "qordbcli/engine/Codes.h"

namespace qordb {
namespace {

// The blocks handed out and not yet released. A caller mostly holds a few
// and releases each soon: those are kept in a short list, which records a
// block without an allocation of its own; beyond it, in a set.
struct Registry {
    static constexpr size_t kFew = 16;
    std::mutex lock;
    std::vector<void*> few;
    std::unordered_set<void*> more;

    void Add(void* block) {
        if (few.size() < kFew) {
            few.push_back(block);
        } else {
            more.insert(block);
        }
    }
    // Whether the block was recorded (its record then goes).
    bool Remove(void* block) {
        // The latest first: a block is mostly released soon after it is handed out.
        const auto it = std::find(few.rbegin(), few.rend(), block);
        if (it != few.rend()) {
            *it = few.back();
            few.pop_back();
            return true;
        }
        return more.erase(block) != 0;
    }
    size_t Count() const { return few.size() + more.size(); }
};

Registry& Buffers() {
    static Registry* registry = [] {
        auto* r = new Registry;  // outlives every static destructor
        r->few.reserve(Registry::kFew);
        return r;
    }();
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
        r.Add(block);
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
    if (!r.Remove(block)) {
        return kBadPointer;
    }
    std::free(block);
    return kOk;
}

int32_t OutstandingBuffers() {
    Registry& r = Buffers();
    std::lock_guard<std::mutex> guard(r.lock);
    return static_cast<int32_t>(r.Count());
}

}  // namespace qordb
