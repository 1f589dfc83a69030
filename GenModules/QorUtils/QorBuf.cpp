/*
 * Implements QorBuf's byte block over calloc and free. Append, Assign and Fill build a new
 * zero-filled block through NewBlock and copy into it, then hand it to Take. Take swaps the
 * pointer in, resets the cursor and frees the old block last, so bytes that point into the buffer
 * itself are still readable while they are copied. Detach, Attach and ResetData move ownership of
 * a malloc'd block in or out. Seek, SetPos and WriteAt check offsets against the size before they
 * change the cursor or the bytes.
 */
#include "GenModules/QorUtils/QorBuf.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "GenModules/QorUtils/QorExcept.h"

namespace {

// A zero-filled block for `length` bytes after `size` bytes; a size beyond the
// signed 32-bit range throws code 12 with [size, length], an allocation
// failure std::bad_alloc.
char* NewBlock(uint32_t size, uint32_t length) {
    // The check subtracts from INT32_MAX instead of adding, so it cannot wrap for the sizes passed
    // here (0 or the current size). Example: size 2147483000 leaves room for 647 bytes, so a
    // length of 1000 throws code 12.
    if (length > static_cast<uint32_t>(INT32_MAX) - size)
        throw QorExceptBaseArg(12, QOR_HERE, StrVector() << size << length, nullptr);
    void* p = std::calloc(size + length, 1);
    if (!p)
        throw std::bad_alloc();
    return static_cast<char*>(p);
}

}  // namespace

QorBuf::QorBuf(const void* bytes, uint32_t length) {
    Append(bytes, length);
}

QorBuf::QorBuf(char fill, uint32_t length) {
    Fill(fill, length);
}

// Append on the fresh, empty object copies nothing for an empty source. The cursor is copied
// directly afterwards; it is in range because both sizes are now equal.
QorBuf::QorBuf(const QorBuf& other) {
    Append(other.data_, static_cast<uint32_t>(other.size_));
    pos_ = other.pos_;
}

QorBuf::QorBuf(QorBuf&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      pos_(std::exchange(other.pos_, 0)) {}

QorBuf& QorBuf::operator=(const QorBuf& other) {
    // The position is read before Assign because, on self-assignment, other is *this and Take
    // resets its pos_ to 0. Assign copies from other.data_ before the old block is freed.
    uint32_t pos = other.pos_;
    Assign(other.data_, static_cast<uint32_t>(other.size_));
    SetPos(pos);
    return *this;
}

QorBuf& QorBuf::operator=(QorBuf&& other) noexcept {
    if (this != &other) {
        // The current block is released before the other's block and state are taken over; the
        // other is left empty with cursor 0.
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        pos_ = std::exchange(other.pos_, 0);
    }
    return *this;
}

QorBuf::~QorBuf() {
    std::free(data_);
}

void QorBuf::Take(char* data, int32_t size) {
    // The exchange comes before the free, so a caller may have built the new block from the old
    // bytes.
    char* old = std::exchange(data_, data);
    size_ = size;
    pos_ = 0;
    std::free(old);
}

void QorBuf::Free() {
    Take(nullptr, 0);
}

void QorBuf::Append(const void* bytes, uint32_t length) {
    // Nothing is appended here and the cursor keeps its place.
    if (!bytes || length == 0)
        return;
    uint32_t size = static_cast<uint32_t>(size_);
    char* block = NewBlock(size, length);
    if (size)
        std::memcpy(block, data_, size);
    std::memcpy(block + size, bytes, length);
    Take(block, static_cast<int32_t>(size + length));  // an empty buffer's cursor was 0 already
}

void QorBuf::Assign(const void* bytes, uint32_t length) {
    // A null source counts as length 0, so Assign(nullptr, n) empties the buffer and reads
    // nothing.
    if (!bytes)
        length = 0;
    char* block = length ? NewBlock(0, length) : nullptr;
    if (block)
        std::memcpy(block, bytes, length);
    Take(block, static_cast<int32_t>(length));
}

void QorBuf::Fill(char fill, uint32_t length) {
    char* block = length ? NewBlock(0, length) : nullptr;
    if (block)
        std::memset(block, fill, length);
    Take(block, static_cast<int32_t>(length));
}

bool QorBuf::WriteAt(uint32_t offset, const void* bytes, uint32_t length, bool throwFlag) {
    uint32_t size = static_cast<uint32_t>(size_);
    // offset is checked first so that size - offset cannot wrap. Example: size 10, offset 8,
    // length 3 fails because 3 > 2.
    if (offset > size || length > size - offset) {
        if (throwFlag)
            throw QorExceptBaseArg(12, QOR_HERE, StrVector() << size << offset, nullptr);
        return false;
    }
    // memmove tolerates a source that overlaps the block itself.
    if (length && bytes)
        std::memmove(data_ + offset, bytes, length);
    return true;
}

void QorBuf::Detach(char*& data, int32_t& size) {
    data = std::exchange(data_, nullptr);
    size = std::exchange(size_, 0);
    pos_ = 0;
}

char* QorBuf::Detach(int32_t& size) {
    char* data;
    Detach(data, size);
    return data;
}

void QorBuf::ResetData() {
    // No free here: the pointer is dropped on the assumption that its owner is now elsewhere.
    data_ = nullptr;
    size_ = 0;
    pos_ = 0;
}

void QorBuf::Attach(char* data, int32_t size) {
    // A null block or a non-positive size is not adopted. The given block is freed (free of null
    // does nothing) and the buffer is emptied.
    if (!data || size <= 0) {
        std::free(data);
        Free();
        return;
    }
    Take(data, size);
}

uint32_t QorBuf::Seek(int32_t offset, bool throwFlag) {
    // The sum is computed in 64 bits, so a negative offset can go below zero without wrapping.
    // Example: pos 5 and offset -8 give -3, which throws code 11 or sets position 0.
    int64_t target = static_cast<int64_t>(pos_) + offset;
    if (target < 0) {
        if (throwFlag)
            throw QorExceptBaseArg(11, QOR_HERE, StrVector() << offset, nullptr);
        pos_ = 0;
    } else if (target > size_) {
        if (throwFlag)
            throw QorExceptBaseArg(10, QOR_HERE, StrVector() << offset, nullptr);
        pos_ = static_cast<uint32_t>(size_);
    } else {
        pos_ = static_cast<uint32_t>(target);
    }
    return pos_;
}

void QorBuf::SetPos(uint32_t position) {
    if (position > static_cast<uint32_t>(size_))
        throw QorExceptBaseArg(10, QOR_HERE, StrVector() << position, nullptr);
    pos_ = position;
}

bool operator==(const QorBuf& a, const QorBuf& b) {
    // Two empty buffers are equal whatever their data pointers hold.
    if (a.IsEmpty())
        return b.IsEmpty();
    return a.GetSize() == b.GetSize() &&
           std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetSize())) == 0;
}

bool operator==(const QorBuf& a, const void* p) {
    if (!p)
        return a.IsEmpty();
    if (a.IsEmpty())
        return false;
    // memcmp reads GetSize() bytes from p, so p must provide at least that many.
    return std::memcmp(a.GetData(), p, static_cast<size_t>(a.GetSize())) == 0;
}
