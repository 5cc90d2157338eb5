// Raster mode 4: each row coded against the row above it in groups of same-as-above bytes,
// runs and literal groups, ended by 0x80.
#include <bit>
#include <cstring>

#include "render/core/imagecode.h"
#include "render/core/imgscan.h"

enum : BYTE {
  _M4_NONE = 0,       // no group open
  _M4_UNDECIDED = 1,  // bytes equal to both the byte above and the next byte, not yet given a kind
  _M4_SAME = 2,       // a same-as-above group is open
  _M4_RUN = 3,        // a run is open (its bytes so far equal their successors)
};
// A literal group takes the next 8 positions whatever they are, so it is coded in one step
// (_LiteralGroup4) and needs no state of its own.

constexpr BYTE _M4_CTL_SAME = 0x80;
constexpr BYTE _M4_CTL_RUN = 0xC0;

static inline DWORD _OutRasterData(QVCODEOUT* out, BYTE runByte, BYTE control, DWORD count, const BYTE* literals) {
  QVReserveCodeOut(out, 9);
  if (!(control & 0x80)) {
    DWORD n = 1 + (DWORD)std::popcount((unsigned)(control & 0x7F));
    *out->pbNext++ = control;
    for (DWORD i = 0; i < n; i++) *out->pbNext++ = literals[i];
    return 1 + n;
  }
  const BYTE kind = control & 0xC0;
  DWORD size = 1;
  if (count < 63) {
    *out->pbNext++ = (BYTE)(kind | count);
  } else {
    *out->pbNext++ = (BYTE)(kind | 63);
    DWORD rest = count - 63;
    for (; rest >= 255; rest -= 255, size++) {
      QVReserveCodeOut(out, 2);
      *out->pbNext++ = 0xFF;
    }
    QVReserveCodeOut(out, 2);
    *out->pbNext++ = (BYTE)rest;
    size++;
  }
  if (kind == _M4_CTL_RUN) {
    *out->pbNext++ = runByte;
    size++;
  }
  return size;
}

DWORD QVOutRasterData(QVCODEOUT* out, BYTE runByte, BYTE control, DWORD count, const BYTE* literals) {
  return _OutRasterData(out, runByte, control, count, literals);
}

DWORD QVRasterCompImageWorst(WORD width, WORD rows) {
  // Per row: every group costs at most a byte a position, a literal group one byte more, and
  // a row has at most (r + 7) / 8 literal groups; then the terminator.
  DWORD r = (width + 7u) / 8u;
  return (r + (r + 7) / 8 + 1) * rows;
}

// The literal group that position k opens: k and the next seven positions as far as the row
// goes, each a literal unless it equals the byte above. Returns the group's last position.
static inline DWORD _LiteralGroup4(QVCODEOUT* out, const BYTE* cur, const BYTE* above, DWORD r, DWORD k) {
  const DWORD end = k + 8 < r ? k + 8 : r;
  QVReserveCodeOut(out, 9);
  PBYTE control = out->pbNext;  // filled in when the group is known
  PBYTE literal = control + 1;
  *literal++ = cur[k];
  BYTE bits = 0;
  for (DWORD i = k + 1; i < end; i++) {
    if (!above || cur[i] != above[i]) {
      bits |= (BYTE)(1u << (i - k - 1));
      *literal++ = cur[i];
    }
  }
  *control = bits;
  out->pbNext = literal;
  return end - 1;
}

// Codes one row; above is NULL for the first row. The plain form.
static void _CodeRow4(QVCODEOUT* out, const BYTE* cur, const BYTE* above, DWORD r) {
  BYTE state = _M4_NONE;
  DWORD n = 0;  // bytes in the open same-as-above group, run or undecided stretch
  for (DWORD k = 0; k < r; k++) {
    const BYTE b = cur[k];
    const bool eqA = above && b == above[k];
    const bool eqN = k + 1 < r && b == cur[k + 1];
    switch (state) {
      case _M4_SAME:
        if (eqA) {
          n++;
          DWORD s = QVScanSamePlain(cur + k + 1, above + k + 1, r - k - 1);
          n += s;
          k += s;
          continue;
        }
        _OutRasterData(out, 0, _M4_CTL_SAME, n, nullptr);
        if (eqN) {
          state = _M4_RUN;
          n = 1;
          continue;
        }
        break;  // a literal group opens below
      case _M4_RUN:
        n++;
        if (eqN) {
          // The run's bytes up to the last equal one continue it; that one ends it.
          DWORD t = QVScanBytePlain(cur + k + 1, r - k - 1, b);
          n += t - 1;
          k += t - 1;
          continue;
        }
        _OutRasterData(out, b, _M4_CTL_RUN, n, nullptr);
        state = _M4_NONE;
        continue;
      case _M4_UNDECIDED:
        if (eqA && eqN) {
          n++;
          DWORD s = QVScanSameRunPlain(cur + k + 1, above + k + 1, r - k - 2);
          n += s;
          k += s;
          continue;
        }
        if (eqA) {  // joins a same-as-above group
          state = _M4_SAME;
          n++;
          continue;
        }
        if (eqN) {  // joins a run
          state = _M4_RUN;
          n++;
          continue;
        }
        _OutRasterData(out, 0, _M4_CTL_SAME, n, nullptr);
        break;  // a literal group opens below
      case _M4_NONE:
        if (eqA && eqN) {
          state = _M4_UNDECIDED;
          n = 1;
          continue;
        }
        if (eqA) {
          state = _M4_SAME;
          n = 1;
          continue;
        }
        if (eqN) {
          state = _M4_RUN;
          n = 1;
          continue;
        }
        break;
    }
    // b is neither same-as-above nor a run byte: the literal group it opens takes the next
    // positions whatever they are, and is written when full or at the row's end.
    k = _LiteralGroup4(out, cur, above, r, k);
    state = _M4_NONE;
  }
  // Undecided bytes and an open same-as-above group are covered by the terminator.
  _OutRasterData(out, 0, _M4_CTL_SAME, 0, nullptr);
}

// The plain form.
static void _CodeRows4(QVCODEOUT* out, const BYTE* row, DWORD stride, DWORD r, DWORD rows) {
  const BYTE* above = nullptr;
  for (DWORD y = 0; y < rows; y++, above = row, row += stride) {
    if (QVCodeOutOverLimit(out)) return;
    _CodeRow4(out, row, above, r);
  }
}

// ---- The fast form: the stage pointer stays in a register (it goes back to the stage around a
// flush), each group makes room once, and a literal group is built without a branch a byte.

static PBYTE _Flush4(QVCODEOUT* out, PBYTE o) {
  out->pbNext = o;
  QVFlushCodeOut(out);
  return out->pbNext;
}

// Room for a group (a same-as-above group or a run of a row of up to 8192 bytes takes at
// most 35 bytes).
[[gnu::always_inline]] static inline PBYTE _Room4(QVCODEOUT* out, PBYTE o) {
  return (DWORD)(out->abStage + QV_CODEOUT_STAGE - o) < QV_CODEOUT_GROUP ? _Flush4(out, o) : o;
}

// A same-as-above group (kind 0x80) or a run of runByte (0xC0) of count bytes.
[[gnu::always_inline]] static inline PBYTE _Counted4(QVCODEOUT* out, PBYTE o, BYTE kind, DWORD count,
                                                     BYTE runByte) {
  o = _Room4(out, o);
  if (count < 63) {
    *o++ = (BYTE)(kind | count);
  } else {
    *o++ = (BYTE)(kind | 63);
    DWORD rest = count - 63;
    for (; rest >= 255; rest -= 255) *o++ = 0xFF;
    *o++ = (BYTE)rest;
  }
  if (kind == _M4_CTL_RUN) *o++ = runByte;
  return o;
}

// A literal group of the eight positions from k, none as above: 0x7F and the eight bytes.
[[gnu::always_inline]] static inline PBYTE _WholeLiteral4(PBYTE o, const BYTE* cur, DWORD k) {
  *o = 0x7F;
  std::memcpy(o + 1, cur + k, 8);
  return o + 9;
}

// From k on, as long as each next position opens a literal group (it is neither as above nor
// as the byte after it) and none of the group's eight is as above, those groups at once.
// Returns the position after them (k when there is none).
static inline DWORD _WholeLiterals4(QVCODEOUT* out, PBYTE* po, const BYTE* cur, const BYTE* above, DWORD r,
                                    DWORD k) {
  PBYTE o = *po;
#if defined(__SSE2__)
  // Two groups a step: bit i of sameAbove and sameNext for position k + i.
  for (; k + 17 <= r; k += 16) {
    const __m128i c = _QVLoad128(cur + k);
    const unsigned sameAbove = above ? _QVSame16(c, _QVLoad128(above + k)) : 0;
    const unsigned sameNext = _QVSame16(c, _QVLoad128(cur + k + 1));
    if ((sameAbove & 0xFF) | (sameNext & 1)) break;
    o = _Room4(out, o);
    o = _WholeLiteral4(o, cur, k);
    if ((sameAbove >> 8) | (sameNext & 0x100)) {
      k += 8;
      break;
    }
    o = _WholeLiteral4(o, cur, k + 8);
  }
#else
  for (; k + 9 <= r; k += 8) {
    if (cur[k] == cur[k + 1] || (above && QVHasEqualByte(cur + k, above + k))) break;
    o = _Room4(out, o);
    o = _WholeLiteral4(o, cur, k);
  }
#endif
  *po = o;
  return k;
}

// The literal group that position k opens (as _LiteralGroup4) when it is not a whole one;
// *last receives its last position.
[[gnu::always_inline]] static inline PBYTE _Literal4(QVCODEOUT* out, PBYTE o, const BYTE* cur, const BYTE* above,
                                                     DWORD r, DWORD k, DWORD* last) {
  o = _Room4(out, o);
  const DWORD end = k + 8 < r ? k + 8 : r;
  *last = end - 1;
  if (end == k + 8 && above) {
    // Each byte is stored; only a literal moves the end on.
    BYTE bits = 0;
    DWORD n = 2;
    o[1] = cur[k];
    for (DWORD i = 1; i < 8; i++) {
      const DWORD lit = cur[k + i] != above[k + i];
      o[n] = cur[k + i];
      bits |= (BYTE)(lit << (i - 1));
      n += lit;
    }
    o[0] = bits;
    return o + n;
  }
  PBYTE literal = o + 1;
  *literal++ = cur[k];
  BYTE bits = 0;
  for (DWORD i = k + 1; i < end; i++) {
    if (!above || cur[i] != above[i]) {
      bits |= (BYTE)(1u << (i - k - 1));
      *literal++ = cur[i];
    }
  }
  *o = bits;
  return literal;
}

// Codes one row as _CodeRow4 does.
static PBYTE _CodeRow4Fast(QVCODEOUT* out, PBYTE o, const BYTE* cur, const BYTE* above, DWORD r) {
  BYTE state = _M4_NONE;
  DWORD n = 0;
  for (DWORD k = 0; k < r; k++) {
    const BYTE b = cur[k];
    const bool eqA = above && b == above[k];
    const bool eqN = k + 1 < r && b == cur[k + 1];
    switch (state) {
      case _M4_SAME:
        if (eqA) {
          const DWORD s = QVScanSameFast(cur + k + 1, above + k + 1, r - k - 1);
          n += 1 + s;
          k += s;
          continue;
        }
        o = _Counted4(out, o, _M4_CTL_SAME, n, 0);
        if (eqN) {
          state = _M4_RUN;
          n = 1;
          continue;
        }
        break;
      case _M4_RUN:
        n++;
        if (eqN) {
          const DWORD t = QVScanByteFast(cur + k + 1, r - k - 1, b);
          n += t - 1;
          k += t - 1;
          continue;
        }
        o = _Counted4(out, o, _M4_CTL_RUN, n, b);
        state = _M4_NONE;
        continue;
      case _M4_UNDECIDED:
        if (eqA && eqN) {
          const DWORD s = QVScanSameRunFast(cur + k + 1, above + k + 1, r - k - 2);
          n += 1 + s;
          k += s;
          continue;
        }
        if (eqA) {  // joins a same-as-above group
          state = _M4_SAME;
          n++;
          continue;
        }
        if (eqN) {  // joins a run
          state = _M4_RUN;
          n++;
          continue;
        }
        o = _Counted4(out, o, _M4_CTL_SAME, n, 0);
        break;
      case _M4_NONE:
        if (eqA && eqN) {
          state = _M4_UNDECIDED;
          n = 1;
          continue;
        }
        if (eqA) {
          state = _M4_SAME;
          n = 1;
          continue;
        }
        if (eqN) {
          state = _M4_RUN;
          n = 1;
          continue;
        }
        break;
    }
    state = _M4_NONE;
    if (k + 8 <= r && (!above || !QVHasEqualByte(cur + k, above + k))) {
      // A whole literal group; more may follow it.
      o = _WholeLiteral4(_Room4(out, o), cur, k);
      k = _WholeLiterals4(out, &o, cur, above, r, k + 8) - 1;
      continue;
    }
    o = _Literal4(out, o, cur, above, r, k, &k);
  }
  return _Counted4(out, o, _M4_CTL_SAME, 0, 0);
}

#if defined(__SSE2__)
// ---- The row coder on bit masks: bit k of the row's masks says whether position k is as
// above and as the next byte; a group's length is one scan for the first clear bit.

// Words of a row's masks: one bit a position of a row of up to 8192 bytes, and two words
// more, so that every scan meets a clear bit and a 64-bit window may start at any position.
constexpr DWORD _M4_MASK_WORDS = 8192 / 64 + 2;

// The bits of the 64 positions from p: set where p[i] == q[i].
[[gnu::always_inline]] static inline uint64_t _Same64(const BYTE* p, const BYTE* q) {
  return (uint64_t)_QVSame16(_QVLoad128(p), _QVLoad128(q)) |
         (uint64_t)_QVSame16(_QVLoad128(p + 16), _QVLoad128(q + 16)) << 16 |
         (uint64_t)_QVSame16(_QVLoad128(p + 32), _QVLoad128(q + 32)) << 32 |
         (uint64_t)_QVSame16(_QVLoad128(p + 48), _QVLoad128(q + 48)) << 48;
}

// Words 0 to n / 64 of m: bit i set where p[i] == q[i], for i below n; the rest clear. The
// 64 bytes before p + n (and q + n) must be readable.
static void _Fill4(uint64_t* m, const BYTE* p, const BYTE* q, DWORD n) {
  DWORD w = 0;
  for (; w * 64 + 64 <= n; w++) m[w] = _Same64(p + w * 64, q + w * 64);
  const DWORD t = n - w * 64;
  m[w] = t ? _Same64(p + n - 64, q + n - 64) >> (64 - t) : 0;
}

// Builds the row's masks (every bit from r on clear).
static void _Masks4(const BYTE* cur, const BYTE* above, DWORD r, uint64_t* mA, uint64_t* mN) {
  const DWORD words = r / 64 + 2;
  if (r < 65) {
    mA[0] = mA[1] = mA[2] = mN[0] = mN[1] = mN[2] = 0;
    for (DWORD k = 0; k < r; k++) {
      if (above && cur[k] == above[k]) mA[k >> 6] |= 1ull << (k & 63);
      if (k + 1 < r && cur[k] == cur[k + 1]) mN[k >> 6] |= 1ull << (k & 63);
    }
    return;
  }
  DWORD w = 0;
  if (above) {
    for (; w * 64 + 65 <= r; w++) {
      const uint64_t same = _Same64(cur + w * 64, above + w * 64), next = _Same64(cur + w * 64, cur + w * 64 + 1);
      mA[w] = same;
      mN[w] = next;
    }
    _Fill4(mA + w, cur + w * 64, above + w * 64, r - w * 64);
  } else {
    std::memset(mA, 0, words * 8);
  }
  mA[words - 1] = 0;
  mN[words - 2] = mN[words - 1] = 0;
  _Fill4(mN + w, cur + w * 64, cur + w * 64 + 1, r - 1 - w * 64);
}

// The 64 bits of m from position k.
[[gnu::always_inline]] static inline uint64_t _Window4(const uint64_t* m, DWORD k) {
  const DWORD w = k >> 6, s = k & 63;
  return s ? (m[w] >> s) | (m[w + 1] << (64 - s)) : m[w];
}

// The first position from k whose bit in m (or, when m2 is given, in m and m2) is clear.
[[gnu::always_inline]] static inline DWORD _Clear4(const uint64_t* m, const uint64_t* m2, DWORD k) {
  DWORD w = k >> 6;
  uint64_t x = ~(m2 ? m[w] & m2[w] : m[w]) >> (k & 63);
  if (x) return k + (DWORD)std::countr_zero(x);
  for (;;) {
    w++;
    x = ~(m2 ? m[w] & m2[w] : m[w]);
    if (x) return w * 64 + (DWORD)std::countr_zero(x);
  }
}

[[gnu::always_inline]] static inline uint64_t _Bit4(const uint64_t* m, DWORD k) { return (m[k >> 6] >> (k & 63)) & 1; }

// Codes one row as _CodeRow4 does, from its masks.
static PBYTE _CodeRow4Masks(QVCODEOUT* out, PBYTE o, const BYTE* cur, const BYTE* above, DWORD r,
                            const uint64_t* mA, const uint64_t* mN) {
  DWORD k = 0;
  while (k < r) {
    if (_Bit4(mA, k)) {
      // Bytes as above and as the next stay undecided until one is only one of the two: if it
      // is only as the next, all of them are a run, otherwise a same-as-above group.
      const DWORD j = _Clear4(mA, mN, k);
      if (_Bit4(mA, j) || !_Bit4(mN, j)) {
        const DWORD e = _Clear4(mA, nullptr, j);
        if (e >= r) break;  // covered by the terminator
        o = _Counted4(out, o, _M4_CTL_SAME, e - k, 0);
        k = e;
      }  // otherwise k opens the run below
    }
    if (_Bit4(mN, k)) {
      const DWORD m = _Clear4(mN, nullptr, k);
      o = _Counted4(out, o, _M4_CTL_RUN, m - k + 1, cur[m]);
      k = m + 1;
      continue;
    }
    // A literal group: k and the next seven positions as far as the row goes; each of the
    // seven is a literal unless it is as above.
    if (k + 8 <= r) {
      // Whole groups (none of the eight as above) follow one another as long as each next
      // position is neither as above nor as the byte after it: up to eight at once.
      const uint64_t a = _Window4(mA, k);
      const uint64_t stop = a | (_Window4(mN, k) & 0x0101010101010100ull);
      DWORD g = stop ? (DWORD)std::countr_zero(stop) >> 3 : 8;
      if ((r - k) >> 3 < g) g = (r - k) >> 3;
      if (g) {
        if ((DWORD)(out->abStage + QV_CODEOUT_STAGE - o) < 8 * 9) o = _Flush4(out, o);
        for (DWORD i = 0; i < g; i++, k += 8) o = _WholeLiteral4(o, cur, k);
        continue;
      }
      o = _Room4(out, o);
      const BYTE bits = (BYTE)(~a >> 1 & 0x7F);
      o[1] = cur[k];
      DWORD n = 2;
      for (DWORD i = 1; i < 8; i++) {
        o[n] = cur[k + i];
        n += (bits >> (i - 1)) & 1;
      }
      o[0] = bits;
      o += n;
      k += 8;
      continue;
    }
    DWORD last;
    o = _Literal4(out, o, cur, above, r, k, &last);
    k = last + 1;
  }
  return _Counted4(out, o, _M4_CTL_SAME, 0, 0);
}
#endif

static void _CodeRows4Fast(QVCODEOUT* out, const BYTE* row, DWORD stride, DWORD r, DWORD rows) {
  PBYTE o = out->pbNext;
  const BYTE* above = nullptr;
#if defined(__SSE2__)
  uint64_t mA[_M4_MASK_WORDS], mN[_M4_MASK_WORDS];
  bool dense = false;
#endif
  for (DWORD y = 0; y < rows; y++, above = row, row += stride) {
    if (out->cbLimit && out->cbPassed + (DWORD)(o - out->abStage) >= out->cbLimit) break;
#if defined(__SSE2__)
    // A row whose code came to nearly its size is mostly whole literal groups, which the
    // byte coder takes without the masks: the next row goes that way.
    const PBYTE start = o;
    const DWORD passed = out->cbPassed;
    if (above && QVScanSameFast(row, above, r) == r)
      o = _Counted4(out, o, _M4_CTL_SAME, 0, 0);  // the row above again
    else if (dense)
      o = _CodeRow4Fast(out, o, row, above, r);
    else {
      _Masks4(row, above, r, mA, mN);
      o = _CodeRow4Masks(out, o, row, above, r, mA, mN);
    }
    dense = out->cbPassed - passed + (DWORD)(o - start) > r - r / 8;
#else
    if (above && QVScanSameFast(row, above, r) == r)
      o = _Counted4(out, o, _M4_CTL_SAME, 0, 0);  // the row above again
    else
      o = _CodeRow4Fast(out, o, row, above, r);
#endif
  }
  out->pbNext = o;
}

static DWORD _RasterCompImage(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                              WORD rows, DWORD limit) {
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  QVCODEOUT out;
  QVInitCodeOut(&out, sink);
  out.cbLimit = limit;
  if (bits) {
    if (QVPlainCoders())
      _CodeRows4(&out, bits + byteOffset, stride, r, rows);
    else
      _CodeRows4Fast(&out, bits + byteOffset, stride, r, rows);
  }
  QVFlushCodeOut(&out);
  return out.cbPassed;
}

DWORD QVRasterCompImage(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                        WORD rows, BOOL write) {
  return _RasterCompImage(write ? sink : nullptr, bits, byteOffset, stride, width, rows, 0);
}

DWORD QVRasterCompImageSize(const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width, WORD rows, DWORD limit) {
  return _RasterCompImage(nullptr, bits, byteOffset, stride, width, rows, limit);
}

DWORD QVRasterCompImageUpTo(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                            WORD rows, DWORD limit) {
  return _RasterCompImage(sink, bits, byteOffset, stride, width, rows, limit);
}
