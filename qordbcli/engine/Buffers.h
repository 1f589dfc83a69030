// Library-owned buffers: every block handed out through an out-pointer comes
// from NewBuffer and goes back through ReleaseBuffer (_FreePtr@4), so that
// foreign or double releases are refused and leaks can be counted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qordb {

// A malloc'd block of at least one byte, recorded as outstanding. Throws
// std::bad_alloc when memory runs out.
void* NewBuffer(size_t size);
// Records a block the caller allocated with malloc (at least one byte) as
// handed out; on failure the block is freed and std::bad_alloc thrown.
void* AdoptBuffer(void* block);
// A recorded copy of size bytes.
void* CopyToBuffer(const void* data, size_t size);
// 0 on success (null included); 10050 for a block not handed out or already released.
int32_t ReleaseBuffer(void* block);
int32_t OutstandingBuffers();

}  // namespace qordb
