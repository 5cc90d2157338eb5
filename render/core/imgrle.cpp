// Run-length code (compression 3): bytes as they are; after two equal bytes a count byte says
// how many more copies (0 to 255) were left out. The rows form one byte sequence.
#include <algorithm>
#include <cstring>

#include "render/core/imagecode.h"

enum : BYTE {
  _RLE_START = 0,   // no byte yet
  _RLE_SINGLE = 1,  // the last byte written may begin a pair
  _RLE_COUNT = 2,   // a pair was written; further copies are counted
};

// Puts cb bytes into the stage, handing it on whenever it fills.
static void _PutBytes(QVCODEOUT* out, const BYTE* pb, DWORD cb) {
  while (cb) {
    DWORD room = (DWORD)(out->abStage + QV_CODEOUT_STAGE - out->pbNext);
    if (room == 0) {
      QVFlushCodeOut(out);
      continue;
    }
    DWORD n = std::min(room, cb);
    std::memcpy(out->pbNext, pb, n);
    out->pbNext += n;
    pb += n;
    cb -= n;
  }
}

DWORD QVCompImageWorst(WORD width, WORD rows) {
  DWORD n = (DWORD)((width + 7) / 8) * rows;
  return n + n / 2;  // a count byte needs two bytes of input before it
}

DWORD QVCompImage(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width, WORD rows,
                  BOOL write, PDWORD outKind) {
  if (outKind) *outKind = 3;
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  QVCODEOUT out;
  QVInitCodeOut(&out, write ? sink : nullptr);
  if (!bits || r == 0) rows = 0;
  const BOOL fast = !QVPlainCoders();

  BYTE state = _RLE_START;
  BYTE prev = 0;
  DWORD count = 0;
  const BYTE* row = bits ? bits + byteOffset : nullptr;
  for (DWORD y = 0; y < rows; y++, row += stride) {
    const BYTE* p = row;
    DWORD left = r;
    while (left) {
      QVReserveCodeOut(&out, 2);
      switch (state) {
        case _RLE_START:
          prev = *p++;
          left--;
          *out.pbNext++ = prev;
          state = _RLE_SINGLE;
          break;
        case _RLE_SINGLE: {
          if (fast) {
            DWORD n = QVScanPairsFast(p, left, prev);
            if (n) {
              _PutBytes(&out, p, n);
              prev = p[n - 1];
              p += n;
              left -= n;
              break;
            }
          }
          BYTE b = *p++;
          left--;
          *out.pbNext++ = b;
          if (b == prev) {
            count = 0;
            state = _RLE_COUNT;
          } else {
            prev = b;
          }
          break;
        }
        case _RLE_COUNT: {
          if (fast) {
            DWORD n = QVScanByteFast(p, std::min(left, 255 - count), prev);
            count += n;
            p += n;
            left -= n;
            if (!left) break;
          }
          BYTE b = *p++;
          left--;
          if (b == prev && count < 255) {
            count++;
          } else {
            // The run is over (or full at 257 bytes): its count, then b starts afresh.
            *out.pbNext++ = (BYTE)count;
            *out.pbNext++ = b;
            prev = b;
            state = _RLE_SINGLE;
          }
          break;
        }
      }
    }
  }
  if (state == _RLE_COUNT) {
    QVReserveCodeOut(&out, 1);
    *out.pbNext++ = (BYTE)count;
  }
  QVFlushCodeOut(&out);
  return out.cbPassed;
}
