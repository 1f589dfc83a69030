// Allocation failure on demand, for the unit tests of this program: its
// operator new (replaced in FailingAllocation.cpp, for this test program only)
// throws std::bad_alloc once, at the allocation a FailingAllocation names,
// and otherwise allocates as usual.
#pragma once

#include <cstdint>

namespace qortest {

class FailingAllocation {
  public:
    // The allocation after `succeeding` more (on this thread) fails.
    explicit FailingAllocation(int64_t succeeding);
    // Disarms it when it has not failed yet.
    ~FailingAllocation();
    // Whether the failing allocation came.
    bool Met() const;
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace qortest
