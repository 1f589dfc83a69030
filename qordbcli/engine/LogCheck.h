// The page layer's look at a write-ahead log as SQLite recovers it.
//
// Recovery reads the log frame by frame and stops at the first frame that is
// not valid (not of this log's salts, no page number, or its chain checksum
// failing), keeping the transactions committed before it. A frame damaged
// before the log's last commit would so drop every later commit without a
// word. The look goes past that frame: a later commit frame carrying the
// log's salts and a page whose own checksum holds is committed work that
// recovery would drop, and the log is then refused.
//
// A crash leaves a torn last frame, or frames of a transaction that never
// committed: no commit frame follows the stop, and those recover as before.
// A crash while SQLite rewrites the chain values of the transaction it is
// committing (after writing its frames) leaves one commit frame past a stop
// at one of that transaction's other frames, with every frame up to it
// intact; the same picture comes from a chain value or page number damaged
// in the last transaction, which so cannot be told from it and is recovered
// as SQLite does. A stop at a frame that itself ends a transaction, with a
// commit after it, is no such picture and is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qordb {

// The log's layout: its header, then frames of a header and a page each.
inline constexpr int kLogHeader = 32;
inline constexpr int kFrameHeader = 24;

// A big-endian 32-bit word, as the log's headers hold their numbers.
inline uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// Whether a size is one SQLite gives pages: a power of two from 512 to 65536.
constexpr bool IsPageSize(int64_t size) {
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// Reads `n` bytes of the log at `offset` into `into`; false when it cannot.
using LogReader = std::function<bool(uint8_t* into, size_t n, int64_t offset)>;

// What recovery of a log of `size` bytes would drop that was committed, as a
// text naming the frames ("frame 7 fails its checksum, and committed work
// follows it (to frame 19), ..."), or "" when it keeps every commit; nothing
// when a read fails. `dbPageSize` is the page size of the database, by which
// the frames are read when the log's header is damaged.
std::optional<std::string> LostCommits(int64_t size, uint32_t dbPageSize, const LogReader& read);

// The write-ahead log's chain checksum over 8 bytes, its two words read in
// the byte order the log's header names; over `n` bytes (whole 8-byte units).
// Inline: ChainSum carries it over every page the page layer writes to the
// log.
inline void Chain8(bool bigEndian, const uint8_t* data, uint32_t& s1, uint32_t& s2) {
    const auto word = [bigEndian](const uint8_t* p) {
        return bigEndian ? Be32(p)
                         : static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                               static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[0]);
    };
    s1 += word(data) + s2;
    s2 += word(data + 4) + s1;
}
void ChainSum(bool bigEndian, const uint8_t* data, size_t n, uint32_t& s1, uint32_t& s2);

}  // namespace qordb
