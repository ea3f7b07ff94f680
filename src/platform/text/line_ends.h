// Where the lines of a text end, or how many end: every CR, and every LF
// but the one of a CR LF. 16 or 32 bytes at a time, as the processor allows.
#pragma once

#include <algorithm>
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

// Line ends in [i, to), a byte at a time.
inline std::size_t CountBytewise(const char* begin, std::size_t i, std::size_t to) {
  std::size_t count = 0;
  for (; i < to; ++i)
    count += begin[i] == '\r' || (begin[i] == '\n' && !(i > 0 && begin[i - 1] == '\r'));
  return count;
}

// Counting needs no bit masks: each byte lane adds one for a CR, or for an
// LF whose byte before is no CR, so the count costs a few vector steps
// whatever the lines' lengths. The lanes' sums are taken before a lane can
// overflow; the first byte of the text, which has no byte before it, is
// counted on its own.
#ifdef __SSE2__
inline std::size_t CountSse2(const char* begin, std::size_t i, std::size_t to) {
  std::size_t count = 0;
  if (i == 0 && to > 0) {
    count = CountBytewise(begin, 0, 1);
    i = 1;
  }
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
  while (i + 16 <= to) {
    __m128i lanes = zero;
    for (std::size_t steps = std::min<std::size_t>((to - i) / 16, 255); steps; --steps, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i - 1));
      const __m128i ends =
          _mm_or_si128(_mm_cmpeq_epi8(bytes, cr),
                       _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(bytes, lf)));
      lanes = _mm_sub_epi8(lanes, ends);
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) +
                                      _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
  return count + CountBytewise(begin, i, to);
}
#endif

#if defined(__SSE2__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline std::size_t CountAvx2(const char* begin, std::size_t i,
                                                             std::size_t to) {
  std::size_t count = 0;
  if (i == 0 && to > 0) {
    count = CountBytewise(begin, 0, 1);
    i = 1;
  }
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  const __m256i zero = _mm256_setzero_si256();
  while (i + 32 <= to) {
    __m256i lanes = zero;
    for (std::size_t steps = std::min<std::size_t>((to - i) / 32, 255); steps; --steps, i += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + i));
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + i - 1));
      const __m256i ends = _mm256_or_si256(
          _mm256_cmpeq_epi8(bytes, cr),
          _mm256_andnot_si256(_mm256_cmpeq_epi8(before, cr), _mm256_cmpeq_epi8(bytes, lf)));
      lanes = _mm256_sub_epi8(lanes, ends);
    }
    const __m256i sums = _mm256_sad_epu8(lanes, zero);
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(half) +
                                      _mm_cvtsi128_si32(_mm_unpackhi_epi64(half, half)));
  }
  return count + CountSse2(begin, i, to);
}

// The chunks' counts, with the counting inlined.
template <class OnChunk>
__attribute__((target("avx2"))) void ChunksAvx2(const char* begin, std::size_t from, std::size_t to,
                                                std::size_t chunk, OnChunk& on_chunk) {
  for (std::size_t end; from < to; from = end) {
    end = to - from > chunk ? from + chunk : to;
    on_chunk(CountAvx2(begin, from, end));
  }
}
#endif

template <class OnChunk>
void ChunksSse2(const char* begin, std::size_t from, std::size_t to, std::size_t chunk,
                OnChunk& on_chunk) {
  for (std::size_t end; from < to; from = end) {
    end = to - from > chunk ? from + chunk : to;
#ifdef __SSE2__
    on_chunk(CountSse2(begin, from, end));
#else
    on_chunk(CountBytewise(begin, from, end));
#endif
  }
}

} // namespace line_ends

// Counts the line ends of [from, to) of the text at `begin` in chunks of
// `chunk` bytes from `from` on (the last may be shorter), and hands
// `on_chunk` the count of each, in order; a CR just before a chunk makes an
// LF at its start the end of its CR LF.
template <class OnChunk>
void CountLineEnds(const char* begin, std::size_t from, std::size_t to, std::size_t chunk,
                   OnChunk on_chunk) {
#if defined(__SSE2__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return line_ends::ChunksAvx2(begin, from, to, chunk, on_chunk);
#endif
  line_ends::ChunksSse2(begin, from, to, chunk, on_chunk);
}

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
