// Finds the first of up to four stop bytes in a block, sixteen bytes at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quillon {

struct TStopBytes {
    std::array<std::uint8_t, 4> Bytes{};
    int Count = 0;
    std::array<bool, 256> Table{};

    void Add(std::uint8_t b) {
        if (Table[b]) return;
        Table[b] = true;
        Bytes[static_cast<std::size_t>(Count++)] = b;
        for (int i = Count; i < 4; ++i) Bytes[static_cast<std::size_t>(i)] = Bytes[0];
    }
};

// Offset of the first stop byte in [p, p + n), or n when there is none.
inline std::size_t FindStopByte(const std::uint8_t* p, std::size_t n, const TStopBytes& stops) {
    if (stops.Count == 0) return n;
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i s0 = _mm_set1_epi8(static_cast<char>(stops.Bytes[0]));
    const __m128i s1 = _mm_set1_epi8(static_cast<char>(stops.Bytes[1]));
    const __m128i s2 = _mm_set1_epi8(static_cast<char>(stops.Bytes[2]));
    const __m128i s3 = _mm_set1_epi8(static_cast<char>(stops.Bytes[3]));
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, s0), _mm_cmpeq_epi8(x, s1)),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, s2), _mm_cmpeq_epi8(x, s3)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i)
        if (stops.Table[p[i]]) return i;
    return n;
}

}  // namespace quillon
