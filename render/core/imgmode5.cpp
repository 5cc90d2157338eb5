// Raster mode 5: each byte predicted from the byte above it, the three bytes before it and a
// cache of 16 recent literal bytes; repeats are written as runs with a short length code. A
// bit stream filled from the least significant bit of each byte.
#include <bit>
#include <cstdint>
#include <cstring>

#include "render/core/imagecode.h"
#include "render/core/imgscan.h"

const DWORD LCodeCMP5[8] = {0, 0, 1, 3, 11, 15, 31, 63};
const WORD LCodeLenCMP5[8] = {0, 1, 2, 4, 4, 5, 6, 6};

enum : BYTE {
  _C5_NONE = 0,   // no run
  _C5_ABOVE = 1,  // same as the byte above (first row: a zero byte)
  _C5_PREV = 2,   // same as the previous byte
  _C5_BACK2 = 3,  // same as the byte two back
  _C5_BACK3 = 4,  // same as the byte three back
};

// Operation codes by run kind: value and bit count.
static constexpr BYTE _c5OpValue[5] = {0, 1, 3, 7, 15};
static constexpr BYTE _c5OpBits[5] = {0, 2, 3, 4, 4};
constexpr DWORD _C5_CACHE_HIT = 0;  // 2 bits, then the position in 4
constexpr DWORD _C5_LITERAL = 2;    // 2 bits, then the byte in 8
constexpr DWORD _C5_ESCAPE = 7;     // 4 bits, then 7-bit groups
constexpr WORD _C5_GROUP_FULL = 127;

// The row above the first row: test a of the first row asks for a zero byte.
constexpr DWORD _C5_MAX_ROW = 8192;  // (65535 + 7) / 8
static const BYTE _abZeroRow[_C5_MAX_ROW] = {};

// The writer's working part, held in registers while an image is coded.
struct _C5BITS {
  DWORD buffer;  // bits not yet stored, the oldest lowest
  int bits;      // their number (below 8 between codes)
  PBYTE out;     // next byte of the area
  PBYTE end;     // end of the area
  DWORD count;   // bytes counted (counting pass)
  DWORD limit;   // counting pass: a row end at this count or more stops it (0: none)
};

static inline _C5BITS _Load5(const COMP5WRITER* w, DWORD limit = 0) {
  return {w->dwBuffer, w->sBits, w->pbOut, w->pbEnd, 0, limit};
}
static inline void _Save5(COMP5WRITER* w, const _C5BITS& s) {
  w->dwBuffer = s.buffer;
  w->sBits = (SHORT)s.bits;
  w->pbOut = s.out;
  w->cbCount += s.count;
}

// The area is full at out: handed to the sink and begun again (the new next byte), or, with no
// sink, the overflow (NULL: the byte is dropped).
static PBYTE _Full5(COMP5WRITER* w, PBYTE out) {
  if (!w->pSink || !w->pbArea) {
    w->fOverflow = 1;
    return nullptr;
  }
  w->cbCount += (DWORD)(out - w->pbArea);
  QVSinkWrite(w->pSink, w->pbArea, (DWORD)(out - w->pbArea));
  return w->pbArea;
}

// Appends the n low bits of value (nothing above them is set), for one pass.
template <bool kWrite>
[[gnu::always_inline]] static inline void _Put5(_C5BITS& s, COMP5WRITER* w, DWORD value, int n) {
  if constexpr (kWrite) {
    s.buffer |= value << s.bits;
    s.bits += n;
    if (n <= 10 && s.end - s.out >= 2) {
      // At most 17 bits: both low bytes are stored at once; the whole ones are kept (a
      // partial one is stored again when it is complete).
      s.out[0] = (BYTE)s.buffer;
      s.out[1] = (BYTE)(s.buffer >> 8);
      const int whole = s.bits >> 3;
      s.out += whole;
      s.buffer >>= 8 * whole;
      s.bits &= 7;
      return;
    }
    while (s.bits >= 8) {
      if (s.out != s.end) {
        *s.out++ = (BYTE)s.buffer;
      } else if (PBYTE next = _Full5(w, s.out)) {
        s.out = next;
        *s.out++ = (BYTE)s.buffer;
      }
      s.buffer >>= 8;
      s.bits -= 8;
    }
  } else {
    (void)w;
    s.bits += n;
    s.count += (DWORD)(s.bits >> 3);
    s.bits &= 7;
  }
}

template <bool kWrite>
[[gnu::always_inline]] static inline void _Length5(_C5BITS& s, COMP5WRITER* w, DWORD length) {
  if (length < 8) {
    _Put5<kWrite>(s, w, LCodeCMP5[length], LCodeLenCMP5[length]);
    return;
  }
  _Put5<kWrite>(s, w, _C5_ESCAPE, 4);
  DWORD rest = length;
  for (; rest >= _C5_GROUP_FULL; rest -= _C5_GROUP_FULL) _Put5<kWrite>(s, w, _C5_GROUP_FULL, 7);
  _Put5<kWrite>(s, w, rest, 7);
}

void EncodeCompress5(COMP5WRITER* w, DWORD value, SHORT bits) {
  if (bits <= 0) return;
  if (bits > 24) bits = 24;
  value &= (1u << bits) - 1;
  _C5BITS s = _Load5(w);
  if (w->dwPass == 1)
    _Put5<true>(s, w, value, bits);
  else
    _Put5<false>(s, w, value, bits);
  _Save5(w, s);
}

void SendLengthCompress5(COMP5WRITER* w, WORD length) {
  _C5BITS s = _Load5(w);
  if (w->dwPass == 1)
    _Length5<true>(s, w, length);
  else
    _Length5<false>(s, w, length);
  _Save5(w, s);
}

DWORD QVRasterComp5ImageWorst(WORD width, WORD rows) {
  // A literal, 10 bits, is the dearest a byte can be; then the final byte.
  ULONGLONG n = (ULONGLONG)((width + 7u) / 8u) * rows;
  return (DWORD)((n * 10 + 7) / 8 + 1);
}

// The three bytes before a row's first bytes: a value that none of the first three equals.
static inline BYTE _Guard5(const BYTE* cur, DWORD r) {
  if (r > 2) return (BYTE)((~cur[0] & 1) | (~cur[1] & 2) | (~cur[2] & 4));
  if (r == 2) return (BYTE)((~cur[0] & 1) | (~cur[1] & 2));
  return r == 1 ? (BYTE)~cur[0] : 0;
}

// Position of b in the fast cache, 16 when absent. The cache never holds a value twice.
static inline DWORD _CacheFind5(uint64_t low, uint64_t high, BYTE b) {
  const uint64_t bb = 0x0101010101010101ull * b;
  const uint64_t dl = low ^ bb, dh = high ^ bb;
  const uint64_t zl = (dl - 0x0101010101010101ull) & ~dl & 0x8080808080808080ull;
  const uint64_t zh = (dh - 0x0101010101010101ull) & ~dh & 0x8080808080808080ull;
  if (zl) return (DWORD)std::countr_zero(zl) >> 3;
  if (zh) return 8 + ((DWORD)std::countr_zero(zh) >> 3);
  return 16;
}

// Codes the image through the writer (either pass); the final byte is left to the caller.
template <bool kWrite, bool kFast>
static void _Code5(COMP5WRITER* w, const BYTE* row, DWORD stride, DWORD r, DWORD rows, DWORD limit) {
  _C5BITS s = _Load5(w, limit);
  // The cache: plain form an array, fast form two words (position i in byte i % 8 of word i / 8,
  // counted from the low end), searched a word at a time.
  BYTE cache[16];
  for (int i = 0; i < 16; i++) cache[i] = (BYTE)i;
  uint64_t cacheLow = 0x0706050403020100ull, cacheHigh = 0x0F0E0D0C0B0A0908ull;
  DWORD replace = 0;

  const BYTE* above = _abZeroRow;
  for (DWORD y = 0; y < rows; y++, above = row, row += stride) {
    if constexpr (!kWrite)
      if (s.limit && w->cbCount + s.count >= s.limit) break;
    const BYTE* cur = row;
    BYTE kind = _C5_NONE;
    DWORD length = 0;
    const BYTE guard = _Guard5(cur, r);  // stands for the bytes before the row
    for (DWORD k = 0; k < r; k++) {
      const BYTE b = cur[k];
      BYTE p1, p2, p3;  // the bytes one, two and three back
      if (k >= 3) {
        p1 = cur[k - 1];
        p2 = cur[k - 2];
        p3 = cur[k - 3];
      } else {
        p1 = k >= 1 ? cur[k - 1] : guard;
        p2 = k >= 2 ? cur[k - 2] : guard;
        p3 = guard;
      }
      BYTE t;
      if (b == above[k])
        t = _C5_ABOVE;
      else if (b == p1)
        t = _C5_PREV;
      else if (b == p2)
        t = _C5_BACK2;
      else if (b == p3)
        t = _C5_BACK3;
      else
        t = _C5_NONE;
      if (t != _C5_NONE) {
        if (t == kind) {
          length++;
        } else {
          if (length) _Length5<kWrite>(s, w, length);
          _Put5<kWrite>(s, w, _c5OpValue[t], _c5OpBits[t]);
          kind = t;
          length = 1;
        }
        if (t == _C5_ABOVE) {
          // The bytes after b that equal the bytes above them continue the run.
          DWORD n = kFast ? QVScanSameFast(cur + k + 1, above + k + 1, r - k - 1)
                          : QVScanSamePlain(cur + k + 1, above + k + 1, r - k - 1);
          length += n;
          k += n;
        } else if (t == _C5_PREV) {
          // So do the bytes after b that equal b but not the bytes above them.
          DWORD n = kFast ? QVScanByteNotSameFast(cur + k + 1, above + k + 1, r - k - 1, b)
                          : QVScanByteNotSamePlain(cur + k + 1, above + k + 1, r - k - 1, b);
          length += n;
          k += n;
        }
      } else {
        if (length) _Length5<kWrite>(s, w, length);
        kind = _C5_NONE;
        length = 0;
        DWORD pos;
        if (kFast) {
          pos = _CacheFind5(cacheLow, cacheHigh, b);
        } else {
          for (pos = 0; pos < 16 && cache[pos] != b; pos++) {
          }
        }
        if (pos < 16) {
          _Put5<kWrite>(s, w, _C5_CACHE_HIT | (pos << 2), 6);
        } else {
          _Put5<kWrite>(s, w, _C5_LITERAL | ((DWORD)b << 2), 10);
          if (kFast) {
            const int shift = 8 * (int)(replace & 7);
            const uint64_t mask = ~(0xFFull << shift), value = (uint64_t)b << shift;
            if (replace < 8)
              cacheLow = (cacheLow & mask) | value;
            else
              cacheHigh = (cacheHigh & mask) | value;
          } else {
            cache[replace] = b;
          }
          replace = (replace + 1) & 15;
        }
      }
    }
    if (length >= _C5_GROUP_FULL) {
      _Put5<kWrite>(s, w, _C5_ESCAPE, 4);  // then group 0: to the end of the row
      _Put5<kWrite>(s, w, 0, 7);
    } else if (length) {
      _Length5<kWrite>(s, w, length);
    }
  }
  _Save5(w, s);
}

static void _Code5Pass(COMP5WRITER* w, const BYTE* row, DWORD stride, DWORD r, DWORD rows, DWORD limit = 0) {
  const bool fast = !QVPlainCoders();
  if (w->dwPass == 1)
    fast ? _Code5<true, true>(w, row, stride, r, rows, 0) : _Code5<true, false>(w, row, stride, r, rows, 0);
  else
    fast ? _Code5<false, true>(w, row, stride, r, rows, limit) : _Code5<false, false>(w, row, stride, r, rows, limit);
}

// The partial last byte, also when empty.
static void _Finish5(COMP5WRITER* w) {
  _C5BITS s = _Load5(w);
  // Whatever the bit count, 8 more bits put the partial byte out (its unused bits are 0);
  // stored alone, so that nothing past it is touched.
  if (w->dwPass == 1) {
    s.bits = 8;
    while (s.bits >= 8) {
      if (s.out != s.end) {
        *s.out++ = (BYTE)s.buffer;
      } else if (PBYTE next = _Full5(w, s.out)) {
        s.out = next;
        *s.out++ = (BYTE)s.buffer;
      }
      s.bits -= 8;
    }
  } else {
    s.count++;
  }
  s.buffer = 0;
  s.bits = 0;
  _Save5(w, s);
}

DWORD QVRasterCompImage5Size(const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width, WORD rows, DWORD limit) {
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  COMP5WRITER w;
  std::memset(&w, 0, sizeof w);
  if (bits) _Code5Pass(&w, bits + byteOffset, stride, r, rows, limit);
  _Finish5(&w);
  return w.cbCount;
}

DWORD QVRasterComp5Image(const BYTE* source, DWORD byteOffset, DWORD stride, WORD width, WORD rows, DWORD pass,
                         PBYTE output, DWORD cbOutput) {
  if (pass != 1) return QVRasterCompImage5Size(source, byteOffset, stride, width, rows, 0);
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  COMP5WRITER w;
  std::memset(&w, 0, sizeof w);
  w.dwPass = 1;
  w.pbOut = w.pbArea = output;
  w.pbEnd = output ? output + cbOutput : output;
  if (source) _Code5Pass(&w, source + byteOffset, stride, r, rows);
  _Finish5(&w);
  return w.fOverflow ? 0 : (DWORD)(w.pbOut - output);
}

DWORD QVRasterCompImage5(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                         WORD rows, BOOL write) {
  if (!write || !sink) return QVRasterComp5Image(bits, byteOffset, stride, width, rows, 0, nullptr, 0);
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  BYTE stage[QV_CODEOUT_STAGE];
  COMP5WRITER w;
  std::memset(&w, 0, sizeof w);
  w.dwPass = 1;
  w.pbOut = w.pbArea = stage;
  w.pbEnd = stage + sizeof stage;
  w.pSink = sink;
  if (bits) _Code5Pass(&w, bits + byteOffset, stride, r, rows);
  _Finish5(&w);
  DWORD rest = (DWORD)(w.pbOut - stage);
  QVSinkWrite(sink, stage, rest);
  return w.cbCount + rest;
}
