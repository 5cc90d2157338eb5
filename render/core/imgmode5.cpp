// Raster mode 5: each byte predicted from the byte above it, the three bytes before it and a
// cache of 16 recent literal bytes; repeats are written as runs with a short length code. A
// bit stream filled from the least significant bit of each byte.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The plain form: codes the image through the writer (either pass); the final byte is left to
// the caller.
template <bool kWrite>
static void _Code5(COMP5WRITER* w, const BYTE* row, DWORD stride, DWORD r, DWORD rows, DWORD limit) {
  _C5BITS s = _Load5(w, limit);
  BYTE cache[16];
  for (int i = 0; i < 16; i++) cache[i] = (BYTE)i;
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
          DWORD n = QVScanSamePlain(cur + k + 1, above + k + 1, r - k - 1);
          length += n;
          k += n;
        } else if (t == _C5_PREV) {
          // So do the bytes after b that equal b but not the bytes above them.
          DWORD n = QVScanByteNotSamePlain(cur + k + 1, above + k + 1, r - k - 1, b);
          length += n;
          k += n;
        }
      } else {
        if (length) _Length5<kWrite>(s, w, length);
        kind = _C5_NONE;
        length = 0;
        DWORD pos;
        for (pos = 0; pos < 16 && cache[pos] != b; pos++) {
        }
        if (pos < 16) {
          _Put5<kWrite>(s, w, _C5_CACHE_HIT | (pos << 2), 6);
        } else {
          _Put5<kWrite>(s, w, _C5_LITERAL | ((DWORD)b << 2), 10);
          cache[replace] = b;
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

// ---- The fast form: the kinds of a row's bytes are found 16 at a time, runs are measured over
// them, and the bits go out 32 at a time.

// The fast form's writer. Writing, whole bytes are stored four at a time once 32 bits are
// held; counting, only the bits are added up.
struct _C5FAST {
  uint64_t buffer;  // bits not yet stored, the oldest lowest
  int bits;         // their number (below 32 between codes)
  PBYTE out, end;
  uint64_t total;   // counting: bits so far
};

// One byte into the area, handing it on (or dropping the byte) when it is full.
static inline void _Store5(COMP5WRITER* w, _C5FAST& f, BYTE b) {
  if (f.out != f.end) {
    *f.out++ = b;
  } else if (PBYTE next = _Full5(w, f.out)) {
    f.out = next;
    *f.out++ = b;
  }
}

// Appends the n low bits of value (n at most 24, nothing above them set).
template <bool kWrite>
[[gnu::always_inline]] static inline void _PutFast5(_C5FAST& f, COMP5WRITER* w, DWORD value, int n) {
  if constexpr (kWrite) {
    f.buffer |= (uint64_t)value << f.bits;
    f.bits += n;
    if (f.bits < 32) return;
    if (f.end - f.out >= 4) {
      f.out[0] = (BYTE)f.buffer;
      f.out[1] = (BYTE)(f.buffer >> 8);
      f.out[2] = (BYTE)(f.buffer >> 16);
      f.out[3] = (BYTE)(f.buffer >> 24);
      f.out += 4;
    } else {
      for (int i = 0; i < 32; i += 8) _Store5(w, f, (BYTE)(f.buffer >> i));
    }
    f.buffer >>= 32;
    f.bits -= 32;
  } else {
    (void)w;
    f.total += (uint64_t)n;
  }
}

template <bool kWrite>
[[gnu::always_inline]] static inline void _LengthFast5(_C5FAST& f, COMP5WRITER* w, DWORD length) {
  if (length < 8) {
    _PutFast5<kWrite>(f, w, LCodeCMP5[length], LCodeLenCMP5[length]);
    return;
  }
  _PutFast5<kWrite>(f, w, _C5_ESCAPE, 4);
  DWORD rest = length;
  for (; rest >= _C5_GROUP_FULL; rest -= _C5_GROUP_FULL) _PutFast5<kWrite>(f, w, _C5_GROUP_FULL, 7);
  _PutFast5<kWrite>(f, w, rest, 7);
}

// The code of a run's kind followed by the code of a length below 8, by kind and length.
struct _C5RUNCODE {
  WORD value;
  BYTE bits;
};
static constexpr auto _c5ShortRuns = [] {
  std::array<std::array<_C5RUNCODE, 8>, 5> table{};
  for (int t = 1; t < 5; t++)
    for (int n = 1; n < 8; n++)
      table[t][n] = {(WORD)(_c5OpValue[t] | (LCodeCMP5[n] << _c5OpBits[t])), (BYTE)(_c5OpBits[t] + LCodeLenCMP5[n])};
  return table;
}();

// A run of kind t and n bytes; atEnd: it reaches the end of the row. A run below 127 bytes is
// one code: the kind and the length (short, or the escape and one group).
template <bool kWrite>
[[gnu::always_inline]] static inline void _RunFast5(_C5FAST& f, COMP5WRITER* w, BYTE t, DWORD n, bool atEnd) {
  if (n >= _C5_GROUP_FULL && !atEnd) {
    _PutFast5<kWrite>(f, w, _c5OpValue[t], _c5OpBits[t]);
    _LengthFast5<kWrite>(f, w, n);
    return;
  }
  // At the row's end a run of 127 or more is the escape and group 0. The choice between the
  // short and the long code is made with masks: run lengths follow no pattern a branch could learn.
  const DWORD group = n & (0u - (DWORD)(n < _C5_GROUP_FULL));
  const DWORD longValue = _c5OpValue[t] | (_C5_ESCAPE << _c5OpBits[t]) | (group << (_c5OpBits[t] + 4));
  const DWORD longBits = _c5OpBits[t] + 11u;
  const DWORD isShort = 0u - (DWORD)(n < 8);
  const _C5RUNCODE& code = _c5ShortRuns[t][n & isShort & 7];
  _PutFast5<kWrite>(f, w, (code.value & isShort) | (longValue & ~isShort),
                    (int)((code.bits & isShort) | (longBits & ~isShort)));
}

static inline BYTE _Kind5(BYTE b, BYTE a, BYTE p1, BYTE p2, BYTE p3) {
  return b == a ? _C5_ABOVE : b == p1 ? _C5_PREV : b == p2 ? _C5_BACK2 : b == p3 ? _C5_BACK3 : _C5_NONE;
}

// The kind of each byte of a row into kinds[0] to kinds[r - 1], and an end mark (no kind) in
// kinds[r].
static void _Kinds5(const BYTE* cur, const BYTE* above, DWORD r, BYTE guard, PBYTE kinds) {
  DWORD k = 0;
  for (; k < r && k < 3; k++)
    kinds[k] = _Kind5(cur[k], above[k], k >= 1 ? cur[k - 1] : guard, k >= 2 ? cur[k - 2] : guard, guard);
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi8(_C5_ABOVE), two = _mm_set1_epi8(_C5_PREV);
  const __m128i three = _mm_set1_epi8(_C5_BACK2), four = _mm_set1_epi8(_C5_BACK3);
  for (; k + 16 <= r; k += 16) {
    const __m128i c = _mm_loadu_si128((const __m128i*)(cur + k));
    const __m128i a = _mm_cmpeq_epi8(c, _mm_loadu_si128((const __m128i*)(above + k)));
    const __m128i e1 = _mm_cmpeq_epi8(c, _mm_loadu_si128((const __m128i*)(cur + k - 1)));
    const __m128i e2 = _mm_cmpeq_epi8(c, _mm_loadu_si128((const __m128i*)(cur + k - 2)));
    const __m128i e3 = _mm_cmpeq_epi8(c, _mm_loadu_si128((const __m128i*)(cur + k - 3)));
    __m128i t = _mm_and_si128(e3, four);
    t = _mm_or_si128(_mm_and_si128(e2, three), _mm_andnot_si128(e2, t));
    t = _mm_or_si128(_mm_and_si128(e1, two), _mm_andnot_si128(e1, t));
    t = _mm_or_si128(_mm_and_si128(a, one), _mm_andnot_si128(a, t));
    _mm_storeu_si128((__m128i*)(kinds + k), t);
  }
#endif
  for (; k < r; k++) kinds[k] = _Kind5(cur[k], above[k], cur[k - 1], cur[k - 2], cur[k - 3]);
  kinds[r] = 0xFF;
}

// Leading kinds equal to t (t is a kind, so the end mark stops the count).
static inline DWORD _SameKinds5(const BYTE* kinds, BYTE t) {
#if defined(__SSE2__)
  const __m128i t16 = _mm_set1_epi8((char)t);
  for (DWORD i = 0;; i += 16)
    if (const unsigned m = _QVSame16(_QVLoad128(kinds + i), t16) ^ 0xFFFFu) return i + (DWORD)std::countr_zero(m);
#else
  DWORD i = 0;
  while (kinds[i] == t) i++;
  return i;
#endif
}

// The cache of 16 literal bytes, searched at once; it never holds a value twice.
struct _C5CACHE {
#if defined(__SSE2__)
  __m128i v;
  void Init() { v = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
  // Position of b, 16 when absent.
  DWORD Find(BYTE b) const {
    const unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8((char)b)));
    return m ? (DWORD)std::countr_zero(m) : 16;
  }
  void Set(DWORD pos, BYTE b) {
    // Sixteen bytes from window + 15 - pos: 0xFF at pos alone.
    static constexpr BYTE window[31] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    const __m128i m = _mm_loadu_si128((const __m128i*)(window + 15 - pos));
    v = _mm_or_si128(_mm_andnot_si128(m, v), _mm_and_si128(m, _mm_set1_epi8((char)b)));
  }
#else
  // Position i in byte i % 8 of word i / 8, counted from the low end.
  uint64_t low, high;
  void Init() {
    low = 0x0706050403020100ull;
    high = 0x0F0E0D0C0B0A0908ull;
  }
  DWORD Find(BYTE b) const {
    const uint64_t bb = 0x0101010101010101ull * b;
    const uint64_t zl = _QVZeroBytesExact(low ^ bb), zh = _QVZeroBytesExact(high ^ bb);
    if (zl) return (DWORD)std::countr_zero(zl) >> 3;
    if (zh) return 8 + ((DWORD)std::countr_zero(zh) >> 3);
    return 16;
  }
  void Set(DWORD pos, BYTE b) {
    const int shift = 8 * (int)(pos & 7);
    const uint64_t mask = ~(0xFFull << shift), value = (uint64_t)b << shift;
    if (pos < 8)
      low = (low & mask) | value;
    else
      high = (high & mask) | value;
  }
#endif
};

template <bool kWrite>
static void _Code5Fast(COMP5WRITER* w, const BYTE* row, DWORD stride, DWORD r, DWORD rows, DWORD limit) {
  if (r == 0) return;
  _C5FAST f = {w->dwBuffer, w->sBits, w->pbOut, w->pbEnd, (uint64_t)w->sBits};
  _C5CACHE cache;
  cache.Init();
  DWORD replace = 0;
  // The kinds, the end mark and 16 bytes that a scan may read past it (never a kind's value).
  alignas(16) BYTE kinds[_C5_MAX_ROW + 17];
  std::memset(kinds + r, 0xFF, 17);

  const BYTE* above = _abZeroRow;
  for (DWORD y = 0; y < rows; y++, above = row, row += stride) {
    if constexpr (!kWrite)
      if (limit && w->cbCount + (f.total >> 3) >= limit) break;
    if (QVScanSameFast(row, above, r) == r) {  // the row above again: one run
      _RunFast5<kWrite>(f, w, _C5_ABOVE, r, true);
      continue;
    }
    _Kinds5(row, above, r, _Guard5(row, r), kinds);
    DWORD k = 0;
    while (k < r) {
      const BYTE t = kinds[k];
      if (t != _C5_NONE) {
        // The bytes of one kind form a run (the end mark stops the scan).
        const DWORD n = 1 + _SameKinds5(kinds + k + 1, t);
        k += n;
        _RunFast5<kWrite>(f, w, t, n, k == r);
        continue;
      }
      do {
        const BYTE b = row[k];
        const DWORD pos = cache.Find(b);
        if (pos < 16) {
          _PutFast5<kWrite>(f, w, _C5_CACHE_HIT | (pos << 2), 6);
        } else {
          _PutFast5<kWrite>(f, w, _C5_LITERAL | ((DWORD)b << 2), 10);
          cache.Set(replace, b);
          replace = (replace + 1) & 15;
        }
      } while (kinds[++k] == _C5_NONE);
    }
  }
  if constexpr (kWrite) {
    for (; f.bits >= 8; f.bits -= 8, f.buffer >>= 8) _Store5(w, f, (BYTE)f.buffer);
    w->dwBuffer = (DWORD)f.buffer;
    w->sBits = (SHORT)f.bits;
    w->pbOut = f.out;
  } else {
    w->cbCount += (DWORD)(f.total >> 3);
    w->dwBuffer = 0;
    w->sBits = (SHORT)(f.total & 7);
  }
}

static void _Code5Pass(COMP5WRITER* w, const BYTE* row, DWORD stride, DWORD r, DWORD rows, DWORD limit = 0) {
  const bool fast = !QVPlainCoders();
  if (w->dwPass == 1)
    fast ? _Code5Fast<true>(w, row, stride, r, rows, 0) : _Code5<true>(w, row, stride, r, rows, 0);
  else
    fast ? _Code5Fast<false>(w, row, stride, r, rows, limit) : _Code5<false>(w, row, stride, r, rows, limit);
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
