// Raster mode 5: each byte predicted from the byte above it, the three bytes before it and a
// cache of 16 recent literal bytes; repeats are written as runs with a short length code. A
// bit stream filled from the least significant bit of each byte.
#include <cstring>

#include "render/core/imagecode.h"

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

static inline void _Store5(COMP5WRITER* w, BYTE b) {
  if (w->pbOut == w->pbEnd) {
    if (w->pSink) {
      w->cbCount += (DWORD)(w->pbOut - w->pbArea);
      QVSinkWrite(w->pSink, w->pbArea, (DWORD)(w->pbOut - w->pbArea));
      w->pbOut = w->pbArea;
    } else {
      w->fOverflow = 1;
      return;
    }
  }
  *w->pbOut++ = b;
}

void EncodeCompress5(COMP5WRITER* w, DWORD value, SHORT bits) {
  if (w->dwPass == 1) {
    w->dwBuffer |= (value & ((1u << bits) - 1)) << w->sBits;
    w->sBits = (SHORT)(w->sBits + bits);
    while (w->sBits >= 8) {
      _Store5(w, (BYTE)w->dwBuffer);
      w->dwBuffer >>= 8;
      w->sBits = (SHORT)(w->sBits - 8);
    }
  } else {
    w->sBits = (SHORT)(w->sBits + bits);
    w->cbCount += (DWORD)(w->sBits / 8);
    w->sBits = (SHORT)(w->sBits % 8);
  }
}

void SendLengthCompress5(COMP5WRITER* w, WORD length) {
  if (length < 8) {
    EncodeCompress5(w, LCodeCMP5[length], (SHORT)LCodeLenCMP5[length]);
    return;
  }
  EncodeCompress5(w, _C5_ESCAPE, 4);
  DWORD rest = length;
  for (; rest >= _C5_GROUP_FULL; rest -= _C5_GROUP_FULL) EncodeCompress5(w, _C5_GROUP_FULL, 7);
  EncodeCompress5(w, rest, 7);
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

// Codes the image through w (either pass); the final byte is left to the caller.
static void _Code5(COMP5WRITER* w, const BYTE* row, DWORD stride, DWORD r, DWORD rows, BOOL fast) {
  BYTE cache[16];
  BYTE where[256];  // fast form: the cache position of each byte value, 0xFF when absent
  for (int i = 0; i < 16; i++) cache[i] = (BYTE)i;
  std::memset(where, 0xFF, sizeof where);
  for (int i = 0; i < 16; i++) where[i] = (BYTE)i;
  DWORD replace = 0;

  const BYTE* above = _abZeroRow;
  for (DWORD y = 0; y < rows; y++, above = row, row += stride) {
    const BYTE* cur = row;
    BYTE kind = _C5_NONE;
    DWORD length = 0;
    BYTE p1, p2, p3;  // the bytes one, two and three back
    p1 = p2 = p3 = _Guard5(cur, r);
    for (DWORD k = 0; k < r; k++) {
      const BYTE b = cur[k];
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
          if (length) SendLengthCompress5(w, (WORD)length);
          EncodeCompress5(w, _c5OpValue[t], _c5OpBits[t]);
          kind = t;
          length = 1;
        }
        if (fast && t == _C5_ABOVE) {
          DWORD s = QVScanSameFast(cur + k + 1, above + k + 1, r - k - 1);
          if (s) {
            length += s;
            k += s;
            p3 = s >= 2 ? cur[k - 2] : p1;
            p2 = cur[k - 1];
            p1 = cur[k];
            continue;
          }
        }
      } else {
        if (length) SendLengthCompress5(w, (WORD)length);
        kind = _C5_NONE;
        length = 0;
        DWORD pos;
        if (fast) {
          pos = where[b];
        } else {
          for (pos = 0; pos < 16 && cache[pos] != b; pos++) {
          }
        }
        if (pos < 16) {
          EncodeCompress5(w, _C5_CACHE_HIT | (pos << 2), 6);
        } else {
          EncodeCompress5(w, _C5_LITERAL | ((DWORD)b << 2), 10);
          where[cache[replace]] = 0xFF;
          where[b] = (BYTE)replace;
          cache[replace] = b;
          replace = (replace + 1) & 15;
        }
      }
      p3 = p2;
      p2 = p1;
      p1 = b;
    }
    if (length >= _C5_GROUP_FULL) {
      EncodeCompress5(w, _C5_ESCAPE, 4);  // then group 0: to the end of the row
      EncodeCompress5(w, 0, 7);
    } else if (length) {
      SendLengthCompress5(w, (WORD)length);
    }
  }
}

// The partial last byte, also when empty.
static void _Finish5(COMP5WRITER* w) {
  if (w->dwPass == 1)
    _Store5(w, (BYTE)w->dwBuffer);
  else
    w->cbCount++;
  w->dwBuffer = 0;
  w->sBits = 0;
}

DWORD QVRasterComp5Image(const BYTE* source, DWORD byteOffset, DWORD stride, WORD width, WORD rows, DWORD pass,
                         PBYTE output, DWORD cbOutput) {
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  COMP5WRITER w;
  std::memset(&w, 0, sizeof w);
  w.dwPass = pass;
  if (pass == 1) {
    w.pbOut = w.pbArea = output;
    w.pbEnd = output ? output + cbOutput : output;
  }
  if (source) _Code5(&w, source + byteOffset, stride, r, rows, !QVPlainCoders());
  _Finish5(&w);
  if (pass != 1) return w.cbCount;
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
  if (bits) _Code5(&w, bits + byteOffset, stride, r, rows, !QVPlainCoders());
  _Finish5(&w);
  DWORD rest = (DWORD)(w.pbOut - stage);
  QVSinkWrite(sink, stage, rest);
  return w.cbCount + rest;
}
