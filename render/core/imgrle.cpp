// Run-length code (compression 3): bytes as they are; after two equal bytes a count byte says
// how many more copies (0 to 255) were left out. The rows form one byte sequence.
#include <algorithm>
#include <cstring>

#include "render/core/imagecode.h"
#include "render/core/imgscan.h"

enum : BYTE {
  _RLE_START = 0,   // no byte yet
  _RLE_SINGLE = 1,  // the last byte written may begin a pair
  _RLE_COUNT = 2,   // a pair was written; further copies are counted
};

// Puts cb bytes into the stage, handing it on whenever it fills.
static inline void _PutBytes(QVCODEOUT* out, const BYTE* pb, DWORD cb) {
  while (cb) {
    DWORD room = (DWORD)(out->abStage + QV_CODEOUT_STAGE - out->pbNext);
    if (room == 0) {
      QVFlushCodeOut(out);
      continue;
    }
    DWORD n = std::min(room, cb);
    if (n < 16) {
      for (DWORD i = 0; i < n; i++) out->pbNext[i] = pb[i];
    } else {
      std::memcpy(out->pbNext, pb, n);
    }
    out->pbNext += n;
    pb += n;
    cb -= n;
  }
}

DWORD QVCompImageWorst(WORD width, WORD rows) {
  DWORD n = (DWORD)((width + 7) / 8) * rows;
  return n + n / 2;  // a count byte needs two bytes of input before it
}

// The plain form.
static void _CompRows(QVCODEOUT* out, const BYTE* row, DWORD stride, DWORD r, DWORD rows) {
  BYTE state = _RLE_START;
  BYTE prev = 0;     // the last byte taken
  DWORD count = 0;   // copies counted after the pair
  for (DWORD y = 0; y < rows; y++, row += stride) {
    if (QVCodeOutOverLimit(out)) return;
    const BYTE* p = row;
    DWORD left = r;
    while (left) {
      switch (state) {
        case _RLE_START:
          QVReserveCodeOut(out, 1);
          prev = *p++;
          left--;
          *out->pbNext++ = prev;
          state = _RLE_SINGLE;
          break;
        case _RLE_SINGLE: {
          // Bytes that differ from the byte before them go as they are.
          DWORD n = QVScanPairsPlain(p, left, prev);
          if (n) {
            _PutBytes(out, p, n);
            prev = p[n - 1];
            p += n;
            left -= n;
            if (!left) break;
          }
          // p[0] equals the byte before it: the second byte of a pair.
          QVReserveCodeOut(out, 1);
          *out->pbNext++ = *p++;
          left--;
          count = 0;
          state = _RLE_COUNT;
          break;
        }
        case _RLE_COUNT: {
          DWORD n = std::min(left, 255 - count);
          n = QVScanBytePlain(p, n, prev);
          count += n;
          p += n;
          left -= n;
          if (!left) break;
          // p[0] ends the run (it differs, or the run is full at 257): the count, then p[0]
          // starts afresh.
          QVReserveCodeOut(out, 2);
          *out->pbNext++ = (BYTE)count;
          *out->pbNext++ = prev = *p++;
          left--;
          state = _RLE_SINGLE;
          break;
        }
      }
    }
  }
  if (state == _RLE_COUNT) {
    QVReserveCodeOut(out, 1);
    *out->pbNext++ = (BYTE)count;
  }
}

// The fast form: the stage pointer and the state stay in registers (the pointer goes back to
// the stage around a flush); long literal stretches go to the sink straight from the image.
constexpr DWORD _RLE_DIRECT = 256;  // literal stretches of this many bytes bypass the stage

static PBYTE _Flush(QVCODEOUT* out, PBYTE next) {
  out->pbNext = next;
  QVFlushCodeOut(out);
  return out->pbNext;
}

// n bytes from p as they are; the row ends at e.
static inline PBYTE _PutLiteral(QVCODEOUT* out, PBYTE o, const BYTE* p, DWORD n, const BYTE* e) {
  PBYTE const end = out->abStage + QV_CODEOUT_STAGE;
  if (n <= 32 && end - o >= 32 && e - p >= 32) {  // one copy of 32 bytes; those past n are left
    std::memcpy(o, p, 32);
    return o + n;
  }
  if (n >= _RLE_DIRECT) {
    o = _Flush(out, o);
    if (out->pSink) QVSinkWrite(out->pSink, p, n);
    out->cbPassed += n;
    return o;
  }
  out->pbNext = o;
  _PutBytes(out, p, n);
  return out->pbNext;
}

static void _CompRowsFast(QVCODEOUT* out, const BYTE* row, DWORD stride, DWORD r, DWORD rows) {
  PBYTE o = out->pbNext;
  PBYTE const end = out->abStage + QV_CODEOUT_STAGE;
  BYTE state = _RLE_START;
  BYTE prev = 0;    // the last byte taken
  DWORD count = 0;  // copies counted after the pair
  for (DWORD y = 0; y < rows; y++, row += stride) {
    if (out->cbLimit && out->cbPassed + (DWORD)(o - out->abStage) >= out->cbLimit) {
      out->pbNext = o;
      return;
    }
    const BYTE* p = row;
    const BYTE* const e = row + r;
    if (state == _RLE_START) {
      if (o == end) o = _Flush(out, o);
      *o++ = prev = *p++;
      state = _RLE_SINGLE;
    }
    while (p != e) {
      if (state == _RLE_COUNT) {
        const DWORD n = QVScanByteFast(p, std::min((DWORD)(e - p), 255 - count), prev);
        count += n;
        p += n;
        if (p == e) break;
        // p[0] ends the run (it differs, or the run is full at 257): the count, then p[0]
        // starts afresh.
        if (end - o < 2) o = _Flush(out, o);
        *o++ = (BYTE)count;
        *o++ = prev = *p++;
        state = _RLE_SINGLE;
        continue;
      }
      // Bytes that differ from the byte before them go as they are.
      const DWORD n = QVScanPairsFast(p, (DWORD)(e - p), prev);
      if (n) {
        o = _PutLiteral(out, o, p, n, e);
        prev = p[n - 1];
        p += n;
        if (p == e) break;
      }
      // p[0] equals the byte before it: the second byte of a pair.
      if (o == end) o = _Flush(out, o);
      *o++ = *p++;
      count = 0;
      state = _RLE_COUNT;
    }
  }
  if (state == _RLE_COUNT) {
    if (o == end) o = _Flush(out, o);
    *o++ = (BYTE)count;
  }
  out->pbNext = o;
}

static DWORD _CompImage(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width, WORD rows,
                        DWORD limit) {
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  QVCODEOUT out;
  QVInitCodeOut(&out, sink);
  if (!sink) out.cbLimit = limit;
  if (bits && r) {
    if (QVPlainCoders())
      _CompRows(&out, bits + byteOffset, stride, r, rows);
    else
      _CompRowsFast(&out, bits + byteOffset, stride, r, rows);
  }
  QVFlushCodeOut(&out);
  return out.cbPassed;
}

DWORD QVCompImage(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width, WORD rows,
                  BOOL write, PDWORD outKind) {
  if (outKind) *outKind = 3;
  return _CompImage(write ? sink : nullptr, bits, byteOffset, stride, width, rows, 0);
}

DWORD QVCompImageSize(const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width, WORD rows, DWORD limit) {
  return _CompImage(nullptr, bits, byteOffset, stride, width, rows, limit);
}
