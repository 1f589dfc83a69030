#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {
// Allocations left before the failing one; -1 when none is to fail.
thread_local int64_t allocationsLeft = -1;
}  // namespace

namespace qortest {

FailingAllocation::FailingAllocation(int64_t succeeding) {
    allocationsLeft = succeeding;
}

FailingAllocation::~FailingAllocation() {
    allocationsLeft = -1;
}

bool FailingAllocation::Met() const {
    return allocationsLeft < 0;
}

}  // namespace qortest

// The scalar forms only: the array forms stay the runtime's own pair.
void* operator new(std::size_t size) {
    if (allocationsLeft >= 0 && allocationsLeft-- == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
