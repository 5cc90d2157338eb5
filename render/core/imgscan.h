// The scans of the image coders' hot loops: how far a stretch of uniform bytes goes. Each has
// a plain byte loop and a fast form that compares a word (8 bytes) at a time and, past the
// first 16 bytes of a stretch, 16 bytes at a time (SSE2; the last 16 bytes overlap the ones
// before); the coders take
// the plain ones while QVPlainCoders() is set. Both forms read only p[0] to p[n - 1] (and q
// alike), except where a scan says otherwise.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/kernel/types.h"

#if defined(__SSE2__)
// The fast forms take the first 16 bytes of a stretch a word at a time (short stretches are
// common, and a word's test decides sooner), then 16 bytes at a time.
constexpr DWORD _QV_WORD_HEAD = 48;
inline __m128i _QVLoad128(const BYTE* p) { return _mm_loadu_si128((const __m128i*)p); }
// One bit per byte of the 16: set where x and y hold the same byte.
inline unsigned _QVSame16(__m128i x, __m128i y) { return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)); }
// The 16-byte steps of a scan over [from, n) (n - from at least 16): stop(i) gives the stop
// bits of the 16 positions from i; the first one set ends the scan.
template <class Stop>
inline DWORD _QVScan16(DWORD from, DWORD n, Stop stop) {
  DWORD i = from;
  for (; i + 16 <= n; i += 16)
    if (const unsigned m = stop(i)) return i + (DWORD)std::countr_zero(m);
  if (i == n) return n;
  const unsigned m = stop(n - 16);  // the positions before i are known not to stop
  return m ? n - 16 + (DWORD)std::countr_zero(m) : n;
}
#endif

inline uint64_t _QVLoad64(const BYTE* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Index of the first nonzero byte (in memory order) of a nonzero word.
inline DWORD _QVFirstNonzeroByte(uint64_t x) {
  if constexpr (std::endian::native == std::endian::little)
    return (DWORD)std::countr_zero(x) >> 3;
  else
    return (DWORD)std::countl_zero(x) >> 3;
}

// Leading bytes with p[i] == q[i].
inline DWORD QVScanSamePlain(const BYTE* p, const BYTE* q, DWORD n) {
  DWORD i = 0;
  while (i < n && p[i] == q[i]) i++;
  return i;
}

inline DWORD QVScanSameFast(const BYTE* p, const BYTE* q, DWORD n) {
  DWORD i = 0;
  for (; i + 8 <= n; i += 8) {
#if defined(__SSE2__)
    if (i == _QV_WORD_HEAD && n - i >= 16)
      return _QVScan16(i, n, [&](DWORD j) { return _QVSame16(_QVLoad128(p + j), _QVLoad128(q + j)) ^ 0xFFFFu; });
#endif
    uint64_t x = _QVLoad64(p + i) ^ _QVLoad64(q + i);
    if (x) return i + _QVFirstNonzeroByte(x);
  }
  while (i < n && p[i] == q[i]) i++;
  return i;
}

// Leading bytes equal to b.
inline DWORD QVScanBytePlain(const BYTE* p, DWORD n, BYTE b) {
  DWORD i = 0;
  while (i < n && p[i] == b) i++;
  return i;
}

inline DWORD QVScanByteFast(const BYTE* p, DWORD n, BYTE b) {
  if (n == 0 || p[0] != b) return 0;
  if (n == 1 || p[1] != b) return 1;
  const uint64_t bb = 0x0101010101010101ull * b;
  DWORD i = 2;
  for (; i + 8 <= n; i += 8) {
#if defined(__SSE2__)
    if (i == 2 + _QV_WORD_HEAD && n - i >= 16) {
      const __m128i b16 = _mm_set1_epi8((char)b);
      return _QVScan16(i, n, [&](DWORD j) { return _QVSame16(_QVLoad128(p + j), b16) ^ 0xFFFFu; });
    }
#endif
    uint64_t x = _QVLoad64(p + i) ^ bb;
    if (x) return i + _QVFirstNonzeroByte(x);
  }
  while (i < n && p[i] == b) i++;
  return i;
}

// Leading bytes that differ from the byte before them (the byte before p[0] is prev).
inline DWORD QVScanPairsPlain(const BYTE* p, DWORD n, BYTE prev) {
  DWORD i = 0;
  while (i < n && p[i] != prev) prev = p[i++];
  return i;
}

inline DWORD QVScanPairsFast(const BYTE* p, DWORD n, BYTE prev) {
  // Short stretches are common: the first bytes one by one.
  if (n == 0 || p[0] == prev) return 0;
  if (n == 1 || p[1] == p[0]) return 1;
  if (n == 2 || p[2] == p[1]) return 2;
  // p[i] against p[i - 1] from i = 3: the first zero byte of the difference ends the stretch.
  // The zero-byte marks are exact up to the first true zero byte, which is all that is used.
  DWORD i = 3;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
#if defined(__SSE2__)
      if (i == 3 + _QV_WORD_HEAD && n - i >= 16)
        return _QVScan16(i, n, [&](DWORD j) { return _QVSame16(_QVLoad128(p + j), _QVLoad128(p + j - 1)); });
#endif
      uint64_t d = _QVLoad64(p + i) ^ _QVLoad64(p + i - 1);
      uint64_t z = (d - 0x0101010101010101ull) & ~d & 0x8080808080808080ull;
      if (z) return i + ((DWORD)std::countr_zero(z) >> 3);
    }
  }
  while (i < n && p[i] != p[i - 1]) i++;
  return i;
}

// Leading bytes with p[i] == q[i] and p[i] == p[i + 1]; reads p[0] to p[n].
inline DWORD QVScanSameRunPlain(const BYTE* p, const BYTE* q, DWORD n) {
  DWORD i = 0;
  while (i < n && p[i] == q[i] && p[i] == p[i + 1]) i++;
  return i;
}

inline DWORD QVScanSameRunFast(const BYTE* p, const BYTE* q, DWORD n) {
  DWORD i = 0;
  for (; i + 8 <= n; i += 8) {
#if defined(__SSE2__)
    if (i == _QV_WORD_HEAD && n - i >= 16)
      return _QVScan16(i, n, [&](DWORD j) {
        const __m128i x = _QVLoad128(p + j);
        return (_QVSame16(x, _QVLoad128(q + j)) & _QVSame16(x, _QVLoad128(p + j + 1))) ^ 0xFFFFu;
      });
#endif
    uint64_t x = _QVLoad64(p + i);
    uint64_t d = (x ^ _QVLoad64(q + i)) | (x ^ _QVLoad64(p + i + 1));
    if (d) return i + _QVFirstNonzeroByte(d);
  }
  while (i < n && p[i] == q[i] && p[i] == p[i + 1]) i++;
  return i;
}

// Whether any of the 8 bytes from p equals the byte at the same place from q.
inline bool QVHasEqualByte(const BYTE* p, const BYTE* q) {
  const uint64_t d = _QVLoad64(p) ^ _QVLoad64(q);
  return ((d - 0x0101010101010101ull) & ~d & 0x8080808080808080ull) != 0;
}

// 0x80 in each byte of x that is zero, exactly (no borrow between bytes).
inline uint64_t _QVZeroBytesExact(uint64_t x) {
  const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & low7) + low7) | x | low7);
}

// Leading bytes equal to b that differ from q[i].
inline DWORD QVScanByteNotSamePlain(const BYTE* p, const BYTE* q, DWORD n, BYTE b) {
  DWORD i = 0;
  while (i < n && p[i] == b && p[i] != q[i]) i++;
  return i;
}
