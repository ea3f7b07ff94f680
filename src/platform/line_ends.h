// Where the lines of a text end: every CR, and every LF but the one of a
// CR LF. 16 or 32 bytes at a time, as the processor allows.
#pragma once

#include <cstddef>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace platform {

namespace line_ends {

// The line ends of a block from its LF and CR bit masks: every CR, and every
// LF but one just after a CR (`after_cr`: the block starts after a CR). Each
// goes to `line_end` with its offset; false once `line_end` says false.
template <class LineEnd>
bool HandLineEnds(std::size_t at, unsigned lfs, unsigned crs, unsigned after_cr,
                  LineEnd& line_end) {
  for (unsigned ends = crs | (lfs & ~((crs << 1) | after_cr)); ends; ends &= ends - 1)
    if (!line_end(at + static_cast<std::size_t>(__builtin_ctz(ends)))) return false;
  return true;
}

// Calls `line_end` with the offset of every line end in [i, to), in order:
// every CR, and every LF but the one of a CR LF. False once `line_end`
// says false.
template <class LineEnd>
bool ScanSse2(const char* begin, std::size_t i, std::size_t to, LineEnd& line_end) {
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  unsigned after_cr = i > 0 && begin[i - 1] == '\r';
  for (; i + 16 <= to; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
    const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
    if (!HandLineEnds(i, lfs, crs, after_cr, line_end)) return false;
    after_cr = crs >> 15;
  }
#endif
  for (; i < to; ++i)
    if ((begin[i] == '\r' || (begin[i] == '\n' && !(i > 0 && begin[i - 1] == '\r'))) &&
        !line_end(i))
      return false;
  return true;
}

#if defined(__SSE2__) && defined(__GNUC__)
// The same, 32 bytes at a time, on processors that have AVX2.
template <class LineEnd>
__attribute__((target("avx2"))) bool ScanAvx2(const char* begin, std::size_t i, std::size_t to,
                                              LineEnd& line_end) {
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  unsigned after_cr = i > 0 && begin[i - 1] == '\r';
  for (; i + 32 <= to; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + i));
    const auto lfs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)));
    const auto crs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, cr)));
    if (!HandLineEnds(i, lfs, crs, after_cr, line_end)) return false;
    after_cr = crs >> 31;
  }
  return ScanSse2(begin, i, to, line_end);
}
#endif

} // namespace line_ends

// Hands `line_end` the offset of every line's end in [from, to) of the text
// at `begin`, in order; a CR just before `from` makes an LF at `from` the end
// of its CR LF. With `last`, the text ends at `to`, and a last line needs no
// line end. False once `line_end` says false.
template <class LineEnd>
bool ForEachLineEnd(const char* begin, std::size_t from, std::size_t to, bool last,
                    LineEnd line_end) {
#if defined(__SSE2__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (!(avx2 ? line_ends::ScanAvx2(begin, from, to, line_end)
             : line_ends::ScanSse2(begin, from, to, line_end)))
    return false;
#else
  if (!line_ends::ScanSse2(begin, from, to, line_end)) return false;
#endif
  // Text after the last CR or LF is a line of its own.
  return !last || to == 0 || begin[to - 1] == '\n' || begin[to - 1] == '\r' || line_end(to);
}

} // namespace platform
