// Allocation failure on demand, for the unit tests of this program: its
// operator new (replaced in FailingAllocation.cpp, for this test program only)
// throws std::bad_alloc once, at the allocation a FailingAllocation names,
// and otherwise allocates as usual.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qortest {

class FailingAllocation {
  public:
    // The allocation after `succeeding` more (on this thread) fails; with
    // `atLeast`, only allocations of at least that many bytes are counted.
    explicit FailingAllocation(int64_t succeeding, size_t atLeast = 0);
    // Disarms it when it has not failed yet.
    ~FailingAllocation();
    // Whether its allocation was reached (and failed).
    bool Failed() const;
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace qortest
