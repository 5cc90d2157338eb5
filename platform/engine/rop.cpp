// The raster-operation kernel: a ternary raster operation (and a pair of them under a mask)
// over a row of bytes, in a plain bit-by-bit form and a fast word-at-a-time form with one
// specialised loop per operation.
#include <array>
#include <atomic>
#include <cstdlib>

#include "platform/engine/raster.h"

namespace qve {

namespace {

std::atomic<bool>& _Plain() {
  static std::atomic<bool> plain{[] {
    const char* e = std::getenv("QV_RASTER_PLAIN");
    return e && e[0] == '1';
  }()};
  return plain;
}

// One bit of a ternary code: bit index pattern * 4 + source * 2 + target.
inline unsigned _RopBit(BYTE rop, unsigned p, unsigned s, unsigned d) { return (rop >> (p << 2 | s << 1 | d)) & 1; }

// A ternary code over whole words: the code's eight minterms chosen by target, then source,
// then pattern; with the code a constant the choices fold to a few logic operations.
template <unsigned R, class T>
inline T _Eval(T p, T s, T d) {
  constexpr T c0 = (R & 0x01) ? ~T(0) : T(0), c1 = (R & 0x02) ? ~T(0) : T(0);
  constexpr T c2 = (R & 0x04) ? ~T(0) : T(0), c3 = (R & 0x08) ? ~T(0) : T(0);
  constexpr T c4 = (R & 0x10) ? ~T(0) : T(0), c5 = (R & 0x20) ? ~T(0) : T(0);
  constexpr T c6 = (R & 0x40) ? ~T(0) : T(0), c7 = (R & 0x80) ? ~T(0) : T(0);
  T t0 = (c0 & ~d) | (c1 & d);  // pattern 0, source 0
  T t1 = (c2 & ~d) | (c3 & d);  // pattern 0, source 1
  T t2 = (c4 & ~d) | (c5 & d);  // pattern 1, source 0
  T t3 = (c6 & ~d) | (c7 & d);  // pattern 1, source 1
  T u0 = (t0 & ~s) | (t1 & s);
  T u1 = (t2 & ~s) | (t3 & s);
  return (u0 & ~p) | (u1 & p);
}

typedef void (*RowFn)(BYTE* d, const BYTE* s, const BYTE* p, size_t n);

template <unsigned R>
void _RopRow(BYTE* d, const BYTE* s, const BYTE* p, size_t n) {
  constexpr bool kS = ((R >> 2) & 0x33) != (R & 0x33);
  constexpr bool kP = ((R >> 4) & 0x0F) != (R & 0x0F);
  constexpr bool kD = ((R >> 1) & 0x55) != (R & 0x55);
  if constexpr (R == 0xAA) {
    return;
  } else if constexpr (R == 0xCC) {
    std::memmove(d, s, n);
  } else if constexpr (R == 0xF0) {
    std::memmove(d, p, n);
  } else if constexpr (R == 0x00 || R == 0xFF) {
    std::memset(d, R, n);
  } else {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t dw = 0, sw = 0, pw = 0;
      if constexpr (kD) std::memcpy(&dw, d + i, 8);
      if constexpr (kS) std::memcpy(&sw, s + i, 8);
      if constexpr (kP) std::memcpy(&pw, p + i, 8);
      dw = _Eval<R, uint64_t>(pw, sw, dw);
      std::memcpy(d + i, &dw, 8);
    }
    for (; i < n; ++i) d[i] = _Eval<R, BYTE>(kP ? p[i] : 0, kS ? s[i] : 0, d[i]);
  }
}

template <size_t... I>
constexpr std::array<RowFn, sizeof...(I)> _Table(std::index_sequence<I...>) {
  return {&_RopRow<(unsigned)I>...};
}
constexpr std::array<RowFn, 256> kRows = _Table(std::make_index_sequence<256>());

}  // namespace

bool RasterPlain() { return _Plain().load(std::memory_order_relaxed); }

ULONG RopPixel(BYTE rop, ULONG p, ULONG s, ULONG d, ULONG bpp) {
  ULONG r = 0;
  for (ULONG k = 0; k < bpp; ++k) r |= (ULONG)_RopBit(rop, (p >> k) & 1, (s >> k) & 1, (d >> k) & 1) << k;
  return r;
}

void RopRowPlain(BYTE* d, const BYTE* s, const BYTE* p, const BYTE* m, size_t n, BYTE fg, BYTE bg) {
  for (size_t i = 0; i < n; ++i) {
    unsigned sv = s ? s[i] : 0, pv = p ? p[i] : 0, mv = m ? m[i] : 0xFF, out = 0;
    for (unsigned k = 0; k < 8; ++k) {
      BYTE rop = ((mv >> k) & 1) ? fg : bg;
      out |= _RopBit(rop, (pv >> k) & 1, (sv >> k) & 1, (d[i] >> k) & 1) << k;
    }
    d[i] = (BYTE)out;
  }
}

void RopRowFast(BYTE* d, const BYTE* s, const BYTE* p, const BYTE* m, size_t n, BYTE fg, BYTE bg) {
  if (!m || fg == bg) {
    kRows[fg](d, s, p, n);
    return;
  }
  // Both codes over the row, then the mask chooses between them; chunks keep the copy small.
  BYTE tmp[512];
  for (size_t at = 0; at < n; at += sizeof tmp) {
    size_t c = n - at < sizeof tmp ? n - at : sizeof tmp;
    std::memcpy(tmp, d + at, c);
    kRows[fg](tmp, s ? s + at : nullptr, p ? p + at : nullptr, c);
    kRows[bg](d + at, s ? s + at : nullptr, p ? p + at : nullptr, c);
    const BYTE* mm = m + at;
    BYTE* dd = d + at;
    size_t i = 0;
    for (; i + 8 <= c; i += 8) {
      uint64_t a, b, k;
      std::memcpy(&a, tmp + i, 8);
      std::memcpy(&b, dd + i, 8);
      std::memcpy(&k, mm + i, 8);
      b = (a & k) | (b & ~k);
      std::memcpy(dd + i, &b, 8);
    }
    for (; i < c; ++i) dd[i] = (BYTE)((tmp[i] & mm[i]) | (dd[i] & ~mm[i]));
  }
}

}  // namespace qve

extern "C" {
void QvEngSetRasterPlain(BOOL plain) { qve::_Plain().store(plain != FALSE); }
BOOL QvEngRasterPlain(void) { return qve::RasterPlain() ? TRUE : FALSE; }
}
