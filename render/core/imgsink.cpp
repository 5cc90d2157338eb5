// Sinks and the staging area of the image coders, and the scans of their hot loops.
#include <atomic>
#include <bit>
#include <cstring>

#include "render/core/imagecode.h"

// ---- Sinks

void QVInitAreaSink(QVIMAGESINK* sink, PBYTE area, DWORD cbArea) {
  std::memset(sink, 0, sizeof *sink);
  sink->pbArea = area;
  sink->cbArea = area ? cbArea : 0;
}

void QVInitFuncSink(QVIMAGESINK* sink, PFN_QVSINKWRITE pfnWrite, PVOID context) {
  std::memset(sink, 0, sizeof *sink);
  sink->pfnWrite = pfnWrite;
  sink->pvContext = context;
}

BOOL QVSinkWrite(QVIMAGESINK* sink, const BYTE* bytes, DWORD count) {
  if (sink->fFailed) return 0;
  if (count == 0) return 1;
  if (sink->pbArea) {
    if (count > sink->cbArea - sink->cbTaken) {
      sink->fFailed = 1;
      return 0;
    }
    std::memcpy(sink->pbArea + sink->cbTaken, bytes, count);
  } else if (!sink->pfnWrite || !sink->pfnWrite(sink->pvContext, bytes, count)) {
    sink->fFailed = 1;
    return 0;
  }
  sink->cbTaken += count;
  return 1;
}

// ---- Staging area

void QVInitCodeOut(QVCODEOUT* out, QVIMAGESINK* sink) {
  out->pSink = sink;
  out->pbNext = out->abStage;
  out->cbPassed = 0;
}

void QVFlushCodeOut(QVCODEOUT* out) {
  DWORD cb = (DWORD)(out->pbNext - out->abStage);
  if (out->pSink) QVSinkWrite(out->pSink, out->abStage, cb);
  out->cbPassed += cb;
  out->pbNext = out->abStage;
}

// ---- The switch between the plain and the fast loops

static std::atomic<BOOL> _fPlainCoders{0};

void QVSetPlainCoders(BOOL plain) { _fPlainCoders.store(plain ? 1 : 0, std::memory_order_relaxed); }
BOOL QVPlainCoders(void) { return _fPlainCoders.load(std::memory_order_relaxed); }

// ---- Scans

static inline uint64_t _Load64(const BYTE* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Index of the first nonzero byte of a nonzero word in memory order.
static inline DWORD _FirstNonzeroByte(uint64_t x) {
  if constexpr (std::endian::native == std::endian::little)
    return (DWORD)std::countr_zero(x) >> 3;
  else
    return (DWORD)std::countl_zero(x) >> 3;
}

// Marks the zero bytes of x; the lowest marked byte in memory order is the first zero byte
// (marks above it may be spurious).
static inline uint64_t _ZeroBytes(uint64_t x) {
  return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

DWORD QVScanSamePlain(const BYTE* p, const BYTE* q, DWORD n) {
  DWORD i = 0;
  while (i < n && p[i] == q[i]) i++;
  return i;
}

DWORD QVScanSameFast(const BYTE* p, const BYTE* q, DWORD n) {
  DWORD i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = _Load64(p + i) ^ _Load64(q + i);
    if (x) return i + _FirstNonzeroByte(x);
  }
  while (i < n && p[i] == q[i]) i++;
  return i;
}

DWORD QVScanBytePlain(const BYTE* p, DWORD n, BYTE b) {
  DWORD i = 0;
  while (i < n && p[i] == b) i++;
  return i;
}

DWORD QVScanByteFast(const BYTE* p, DWORD n, BYTE b) {
  const uint64_t bb = 0x0101010101010101ull * b;
  DWORD i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = _Load64(p + i) ^ bb;
    if (x) return i + _FirstNonzeroByte(x);
  }
  while (i < n && p[i] == b) i++;
  return i;
}

DWORD QVScanPairsPlain(const BYTE* p, DWORD n, BYTE prev) {
  DWORD i = 0;
  while (i < n && p[i] != prev) prev = p[i++];
  return i;
}

DWORD QVScanPairsFast(const BYTE* p, DWORD n, BYTE prev) {
  if (n == 0 || p[0] == prev) return 0;
  // p[i] against p[i - 1] for i from 1: a zero byte of the difference ends the span.
  DWORD i = 1;
  for (; i + 8 <= n; i += 8) {
    uint64_t z = _ZeroBytes(_Load64(p + i) ^ _Load64(p + i - 1));
    if (z) {
      if constexpr (std::endian::native == std::endian::little)
        return i + ((DWORD)std::countr_zero(z) >> 3);
      else
        break;  // the lowest mark in memory order is not the top one here: finish byte by byte
    }
  }
  while (i < n && p[i] != p[i - 1]) i++;
  return i;
}

DWORD QVScanSameRunPlain(const BYTE* p, const BYTE* q, DWORD n) {
  DWORD i = 0;
  while (i < n && p[i] == q[i] && p[i] == p[i + 1]) i++;
  return i;
}

DWORD QVScanSameRunFast(const BYTE* p, const BYTE* q, DWORD n) {
  DWORD i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = _Load64(p + i);
    uint64_t d = (x ^ _Load64(q + i)) | (x ^ _Load64(p + i + 1));
    if (d) return i + _FirstNonzeroByte(d);
  }
  while (i < n && p[i] == q[i] && p[i] == p[i + 1]) i++;
  return i;
}
