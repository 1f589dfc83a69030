// The checksum in the last kPageReserve bytes of every page of a service
// file (PageVfs.h).
#include <cstdint>

#include "qordbcli/engine/PageVfs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qordb {
namespace {

constexpr uint64_t kSeedA = 0x716f7264622d7061, kSeedB = 0x6765732d73756d73;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Two running sums over the page's 32-bit words, in four lanes that run
// side by side: the first sum of a lane sees every bit of its words, the
// second also each word's place; the lanes are weighed apart. Where the
// processor has them, the lanes run in two vector registers of two each.
uint64_t Checksum(const uint8_t* page, size_t size) {
    uint64_t a[4] = {kSeedA, kSeedA, kSeedA, kSeedA}, b[4] = {kSeedB, kSeedB, kSeedB, kSeedB};
    const size_t n = size - kPageReserve;  // a multiple of 8
    size_t i = 0;
#if defined(__SSE2__)
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i a01 = _mm_set1_epi64x(static_cast<long long>(kSeedA)), a23 = a01;
        __m128i b01 = _mm_set1_epi64x(static_cast<long long>(kSeedB)), b23 = b01;
        for (; i + 16 <= n; i += 16) {
            // Four little-endian words, widened to two lanes each side.
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page + i));
            a01 = _mm_add_epi64(a01, _mm_unpacklo_epi32(words, zero));
            a23 = _mm_add_epi64(a23, _mm_unpackhi_epi32(words, zero));
            b01 = _mm_add_epi64(b01, a01);
            b23 = _mm_add_epi64(b23, a23);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), a01);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 2), a23);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), b01);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 2), b23);
    }
#endif
    for (; i + 16 <= n; i += 16) {
        for (int lane = 0; lane < 4; ++lane) {
            a[lane] += Le32(page + i + 4 * lane);
            b[lane] += a[lane];
        }
    }
    for (int lane = 0; i < n; i += 4, ++lane) {
        a[lane] += Le32(page + i);
        b[lane] += a[lane];
    }
    const uint64_t sums = a[0] + 3 * a[1] + 5 * a[2] + 7 * a[3];
    const uint64_t places = b[0] + 11 * b[1] + 13 * b[2] + 17 * b[3];
    return sums ^ (places << 32 | places >> 32);
}

void PutChecksum(uint8_t* page, size_t size, uint64_t sum) {
    uint8_t* stored = page + size - kPageReserve;
    for (int i = 0; i < kPageReserve; ++i) {
        stored[i] = static_cast<uint8_t>(sum >> (8 * i));
    }
}

}  // namespace

bool PageIntact(const uint8_t* page, size_t size) {
    const uint64_t sum = Checksum(page, size);
    const uint8_t* stored = page + size - kPageReserve;
    return Le32(stored) == static_cast<uint32_t>(sum) && Le32(stored + 4) == (sum >> 32);
}

void SealPage(uint8_t* page, size_t size) {
    PutChecksum(page, size, Checksum(page, size));
}

}  // namespace qordb
