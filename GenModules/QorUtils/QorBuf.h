// QorBuf: an owned block of bytes with a cursor bounded by its size. It carries
// binary data between the text utilities, the record and blob operations of
// the database layer and the application registry.
//
// Blocks are allocated with malloc and released with free, so a block can be
// handed over with Detach/Attach to code that uses the same allocator. Every
// operation that replaces the block builds the new one first, so a failed
// allocation (std::bad_alloc) leaves the old block in place, and bytes taken
// from the buffer's own block are safe to assign or append.
#pragma once

#include <cstdint>

class QorBuf {
  public:
    QorBuf() = default;
    // A copy of the bytes; a null pointer or a length of 0 gives an empty buffer.
    QorBuf(const void* bytes, uint32_t length);
    // A block of `length` bytes of `fill`; a length of 0 gives an empty buffer.
    QorBuf(char fill, uint32_t length);
    // A copy of the other's bytes with the cursor at the same position.
    QorBuf(const QorBuf& other);
    QorBuf(QorBuf&& other) noexcept;
    // Assign of the other's bytes, then SetPos to its position; safe for itself.
    QorBuf& operator=(const QorBuf& other);
    QorBuf& operator=(QorBuf&& other) noexcept;
    virtual ~QorBuf();

    bool IsEmpty() const { return size_ == 0; }
    char* GetData() { return data_; }
    const char* GetData() const { return data_; }
    int32_t GetSize() const { return size_; }
    uint32_t GetPos() const { return pos_; }

    // Frees the block: empty, cursor 0.
    void Free();
    // Appends a copy of the bytes (nothing for a null pointer or length 0). When
    // the buffer held data before, the cursor moves to 0. A size beyond the
    // 32-bit signed range throws code 12 with [size, length].
    void Append(const void* bytes, uint32_t length);
    // Replaces the content by a copy of the bytes; cursor 0.
    void Assign(const void* bytes, uint32_t length);
    // Replaces the content by `length` bytes of `fill`; cursor 0.
    void Fill(char fill, uint32_t length);
    // Copies the bytes to `offset` when they fit inside the block; otherwise
    // throws code 12 with [size, offset] or returns false. The cursor stays.
    bool WriteAt(uint32_t offset, const void* bytes, uint32_t length, bool throwFlag);

    // Hands the block (malloc'd) and its size to the caller; the buffer becomes empty.
    void Detach(char*& data, int32_t& size);
    char* Detach(int32_t& size);
    // Forgets the block without freeing it (its ownership already passed elsewhere).
    void ResetData();
    // Frees the current block and owns the given malloc'd block; cursor 0.
    void Attach(char* data, int32_t size);

    // Moves the cursor by a signed offset. Before the start: code 11 [offset]
    // or position 0; past the end: code 10 [offset] or position = size.
    uint32_t Seek(int32_t offset, bool throwFlag);
    // A position beyond the size throws code 10 [position]; the size itself is allowed.
    void SetPos(uint32_t position);

  private:
    // Replaces the block by a new one; the old one is freed after the swap.
    void Take(char* data, int32_t size);

    char* data_ = nullptr;
    int32_t size_ = 0;
    uint32_t pos_ = 0;
};

bool operator==(const QorBuf& a, const QorBuf& b);
// A null pointer equals exactly the empty buffer; otherwise a's bytes are compared with p.
bool operator==(const QorBuf& a, const void* p);
