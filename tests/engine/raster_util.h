// Helpers of the raster tests: engine bitmaps held for a test, pixels read and written by
// the test's own code, and the reference raster operation computed bit by bit.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/engine/image.h"
#include "platform/platform.h"

namespace rt {

inline ULONG Bpp(ULONG format) {
  static const ULONG bpp[] = {0, 1, 4, 8, 16, 24, 32};
  return format <= BMF_32BPP ? bpp[format] : 0;
}

// An engine bitmap, locked while the holder lives.
struct Bmp {
  HBITMAP h = nullptr;
  SURFOBJ* so = nullptr;
  Bmp() = default;
  Bmp(LONG cx, LONG cy, ULONG format, FLONG fl = BMF_TOPDOWN) {
    h = EngCreateBitmap(SIZEL{cx, cy}, 0, format, fl, nullptr);
    if (h) so = EngLockSurface((HSURF)h);
  }
  Bmp(HBITMAP adopt) : h(adopt) {
    if (h) so = EngLockSurface((HSURF)h);
  }
  Bmp(Bmp&& o) noexcept : h(o.h), so(o.so) { o.h = nullptr, o.so = nullptr; }
  Bmp& operator=(Bmp&& o) noexcept {
    std::swap(h, o.h);
    std::swap(so, o.so);
    return *this;
  }
  ~Bmp() {
    if (so) EngUnlockSurface(so);
    if (h) EngDeleteSurface((HSURF)h);
  }
  LONG cx() const { return so->sizlBitmap.cx; }
  LONG cy() const { return so->sizlBitmap.cy; }
};

inline BYTE* RowOf(const SURFOBJ* so, LONG y) { return (BYTE*)so->pvScan0 + (ptrdiff_t)y * so->lDelta; }

inline ULONG Px(const SURFOBJ* so, LONG x, LONG y) {
  const BYTE* r = RowOf(so, y);
  switch (Bpp(so->iBitmapFormat)) {
    case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
    case 4: return x % 2 ? r[x / 2] & 15 : r[x / 2] >> 4;
    case 8: return r[x];
    case 16: return r[2 * x] | r[2 * x + 1] << 8;
    case 24: return r[3 * x] | r[3 * x + 1] << 8 | r[3 * x + 2] << 16;
    case 32: return (ULONG)r[4 * x] | r[4 * x + 1] << 8 | r[4 * x + 2] << 16 | (ULONG)r[4 * x + 3] << 24;
  }
  return 0;
}

inline void SetPx(SURFOBJ* so, LONG x, LONG y, ULONG v) {
  BYTE* r = RowOf(so, y);
  switch (Bpp(so->iBitmapFormat)) {
    case 1:
      if (v & 1)
        r[x / 8] |= (BYTE)(0x80 >> (x % 8));
      else
        r[x / 8] &= (BYTE)~(0x80 >> (x % 8));
      break;
    case 4: r[x / 2] = x % 2 ? (BYTE)((r[x / 2] & 0xF0) | (v & 15)) : (BYTE)((r[x / 2] & 15) | (v & 15) << 4); break;
    case 8: r[x] = (BYTE)v; break;
    case 16: r[2 * x] = (BYTE)v, r[2 * x + 1] = (BYTE)(v >> 8); break;
    case 24: r[3 * x] = (BYTE)v, r[3 * x + 1] = (BYTE)(v >> 8), r[3 * x + 2] = (BYTE)(v >> 16); break;
    case 32:
      for (int i = 0; i < 4; ++i) r[4 * x + i] = (BYTE)(v >> (8 * i));
      break;
  }
}

inline ULONG Mask(ULONG bpp) { return bpp >= 32 ? 0xFFFFFFFFu : (1u << bpp) - 1; }

// Every byte of the bitmap's bits random (the pad bytes too).
inline void Randomize(SURFOBJ* so, std::mt19937& rng) {
  for (ULONG i = 0; i < so->cjBits; ++i) ((BYTE*)so->pvBits)[i] = (BYTE)rng();
}

// Pixels of a and b equal (pads aside).
inline bool SamePixels(const SURFOBJ* a, const SURFOBJ* b, std::string* where = nullptr) {
  if (a->sizlBitmap.cx != b->sizlBitmap.cx || a->sizlBitmap.cy != b->sizlBitmap.cy) return false;
  for (LONG y = 0; y < a->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < a->sizlBitmap.cx; ++x)
      if (Px(a, x, y) != Px(b, x, y)) {
        if (where) *where = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        return false;
      }
  return true;
}

// A checksum of the pixel values.
inline uint64_t Checksum(const SURFOBJ* so) {
  uint64_t h = 1469598103934665603ull;
  for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < so->sizlBitmap.cx; ++x) h = (h ^ Px(so, x, y)) * 1099511628211ull;
  return h;
}

// A bitmap with the same pixels.
inline Bmp Copy(const SURFOBJ* so) {
  Bmp c(so->sizlBitmap.cx, so->sizlBitmap.cy, so->iBitmapFormat);
  for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < so->sizlBitmap.cx; ++x) SetPx(c.so, x, y, Px(so, x, y));
  return c;
}

// The ternary raster operation, one bit at a time: bit (p * 4 + s * 2 + d) of the code.
inline ULONG RefRop(BYTE rop, ULONG p, ULONG s, ULONG d, ULONG bpp) {
  ULONG r = 0;
  for (ULONG k = 0; k < bpp; ++k) {
    ULONG pb = (p >> k) & 1, sb = (s >> k) & 1, db = (d >> k) & 1;
    r |= (ULONG)((rop >> (pb * 4 + sb * 2 + db)) & 1) << k;
  }
  return r;
}

// Runs the rest of a test with the plain or the fast raster code, and restores the switch.
struct PlainSwitch {
  BOOL saved;
  explicit PlainSwitch(bool plain) : saved(QvEngRasterPlain()) { QvEngSetRasterPlain(plain ? TRUE : FALSE); }
  ~PlainSwitch() { QvEngSetRasterPlain(saved); }
};

}  // namespace rt
