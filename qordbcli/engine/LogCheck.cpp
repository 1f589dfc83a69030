#include "qordbcli/engine/LogCheck.h"

#include <cstring>
#include <vector>

#include "qordbcli/engine/PageVfs.h"

namespace qordb {
namespace {

constexpr uint32_t kMagic = 0x377f0682;  // the low bit: big-endian checksums
constexpr uint32_t kLogVersion = 3007000;

// ChainSum with the byte order fixed, the sums in locals, which the bytes
// cannot alias.
template <bool kBigEndian>
void ChainSumAs(const uint8_t* data, size_t n, uint32_t& s1, uint32_t& s2) {
    uint32_t a = s1, b = s2;
#pragma GCC unroll 8
    for (size_t i = 0; i < n; i += 8) {
        Chain8(kBigEndian, data + i, a, b);
    }
    s1 = a;
    s2 = b;
}

std::string Frame(int64_t n) {
    return "frame " + std::to_string(n);
}

}  // namespace

void ChainSum(bool bigEndian, const uint8_t* data, size_t n, uint32_t& s1, uint32_t& s2) {
    if (bigEndian) {
        ChainSumAs<true>(data, n, s1, s2);
    } else {
        ChainSumAs<false>(data, n, s1, s2);
    }
}

std::optional<std::string> LostCommits(int64_t size, uint32_t dbPageSize, const LogReader& read) {
    uint8_t header[kLogHeader];
    if (size < kLogHeader) {
        return "";
    }
    if (!read(header, sizeof header, 0)) {
        return std::nullopt;
    }
    const bool bigEndian = (Be32(header) & 1) != 0;
    uint32_t s1 = 0, s2 = 0;
    ChainSum(bigEndian, header, kLogHeader - 8, s1, s2);
    const bool headerIntact = (Be32(header) & ~1u) == kMagic && Be32(header + 4) == kLogVersion &&
                              IsPageSize(Be32(header + 8)) && s1 == Be32(header + 24) &&
                              s2 == Be32(header + 28);
    // Nothing of a damaged header is trusted, its page size included.
    const uint32_t pageSize = headerIntact ? Be32(header + 8) : dbPageSize;
    if (!IsPageSize(pageSize)) {
        return "";
    }
    const int64_t frameSize = pageSize + kFrameHeader;
    const int64_t frames = (size - kLogHeader) / frameSize;
    std::vector<uint8_t> frame(static_cast<size_t>(frameSize));
    const uint8_t* page = frame.data() + kFrameHeader;
    auto readFrame = [&](int64_t n) {
        return read(frame.data(), frame.size(), kLogHeader + (n - 1) * frameSize);
    };
    uint8_t salts[8];
    std::memcpy(salts, header + 16, sizeof salts);
    auto ofThisLog = [&] { return std::memcmp(frame.data() + 8, salts, sizeof salts) == 0; };

    // Where recovery stops, and why, as it reads the log.
    int64_t stop = 0;
    std::string why;
    if (!headerIntact) {
        stop = 1;
        why = "its header fails its checksum";
        // The log's salts are then those of its first frame, when that frame
        // follows on the header's own chain value.
        s1 = Be32(header + 24);
        s2 = Be32(header + 28);
        if (frames > 0) {
            if (!readFrame(1)) {
                return std::nullopt;
            }
            ChainSum(bigEndian, frame.data(), 8, s1, s2);
            ChainSum(bigEndian, page, pageSize, s1, s2);
            if (PageIntact(page, pageSize) && s1 == Be32(frame.data() + 16) &&
                s2 == Be32(frame.data() + 20)) {
                std::memcpy(salts, frame.data() + 8, sizeof salts);
            }
        }
    }
    for (int64_t n = 1; !stop && n <= frames; ++n) {
        if (!readFrame(n)) {
            return std::nullopt;
        }
        ChainSum(bigEndian, frame.data(), 8, s1, s2);
        ChainSum(bigEndian, page, pageSize, s1, s2);
        if (!ofThisLog()) {
            why = Frame(n) + " is not of this log";
        } else if (Be32(frame.data()) == 0) {
            why = Frame(n) + " names no page";
        } else if (s1 != Be32(frame.data() + 16) || s2 != Be32(frame.data() + 20)) {
            why = Frame(n) + (PageIntact(page, pageSize) ? " fails the log's checksum"
                                                         : " fails its checksum");
        } else {
            continue;
        }
        stop = n;
    }
    if (!stop) {
        return "";
    }

    // Past it: the commit frames of this log whose pages hold, whether every
    // frame from the stop to the first of them is of this log and intact, and
    // whether the stop itself ends a transaction.
    const int64_t firstDropped = headerIntact ? stop + 1 : 1;
    int64_t commits = 0, firstCommit = 0, lastCommit = 0;
    bool intactToFirst = true, stopEnds = false;
    for (int64_t n = stop; n <= frames; ++n) {
        if (!readFrame(n)) {
            return std::nullopt;
        }
        const bool ends = Be32(frame.data() + 4) != 0;
        const bool intact = ofThisLog() && Be32(frame.data()) != 0 && PageIntact(page, pageSize);
        if (intact && n >= firstDropped && ends) {
            ++commits;
            firstCommit = firstCommit ? firstCommit : n;
            lastCommit = n;
        }
        stopEnds = stopEnds || (n == stop && ends);
        intactToFirst = intactToFirst && (firstCommit || intact);
    }
    if (commits == 0 || (headerIntact && commits == 1 && intactToFirst && !stopEnds)) {
        return "";
    }
    return why + ", and committed work follows it (to " + Frame(lastCommit) +
           "), which recovery would drop";
}

}  // namespace qordb
