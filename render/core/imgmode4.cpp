// Raster mode 4: each row coded against the row above it in groups of same-as-above bytes,
// runs and literal groups, ended by 0x80.
#include <bit>

#include "render/core/imagecode.h"

enum : BYTE {
  _M4_NONE = 0,       // no group open
  _M4_UNDECIDED = 1,  // bytes equal to both the byte above and the next byte, not yet given a kind
  _M4_SAME = 2,       // a same-as-above group is open
  _M4_RUN = 3,        // a run is open (its bytes so far equal their successors)
  _M4_LITERAL = 4,    // a literal group of up to 8 positions is open
};

constexpr BYTE _M4_CTL_SAME = 0x80;
constexpr BYTE _M4_CTL_RUN = 0xC0;

DWORD QVOutRasterData(QVCODEOUT* out, BYTE runByte, BYTE control, DWORD count, const BYTE* literals) {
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

DWORD QVRasterCompImageWorst(WORD width, WORD rows) {
  // Per row: every group costs at most a byte a position, a literal group one byte more, and
  // a row has at most (r + 7) / 8 literal groups; then the terminator.
  DWORD r = (width + 7u) / 8u;
  return (r + (r + 7) / 8 + 1) * rows;
}

// Codes one row; above is NULL for the first row.
static void _CodeRow4(QVCODEOUT* out, const BYTE* cur, const BYTE* above, DWORD r, BOOL fast) {
  BYTE state = _M4_NONE;
  DWORD n = 0;          // bytes in the open same-as-above group, run or undecided stretch
  BYTE control = 0;     // literal group: its control byte,
  DWORD positions = 0;  // the positions it holds,
  DWORD nLiterals = 0;  // and its literal bytes
  BYTE literals[8];

  for (DWORD k = 0; k < r; k++) {
    const BYTE b = cur[k];
    const bool eqA = above && b == above[k];
    const bool eqN = k + 1 < r && b == cur[k + 1];
    switch (state) {
      case _M4_LITERAL:
        if (!eqA) {
          control |= (BYTE)(1u << (positions - 1));
          literals[nLiterals++] = b;
        }
        if (++positions == 8) {
          QVOutRasterData(out, 0, control, 0, literals);
          state = _M4_NONE;
        }
        continue;
      case _M4_SAME:
        if (eqA) {
          n++;
          if (fast) {
            DWORD s = QVScanSameFast(cur + k + 1, above + k + 1, r - k - 1);
            n += s;
            k += s;
          }
          continue;
        }
        QVOutRasterData(out, 0, _M4_CTL_SAME, n, nullptr);
        if (eqN) {
          state = _M4_RUN;
          n = 1;
          continue;
        }
        break;  // a literal group opens below
      case _M4_RUN:
        n++;
        if (eqN) {
          if (fast) {
            // The run's bytes up to the last equal one continue it; that one ends it.
            DWORD t = QVScanByteFast(cur + k + 1, r - k - 1, b);
            n += t - 1;
            k += t - 1;
          }
          continue;
        }
        QVOutRasterData(out, b, _M4_CTL_RUN, n, nullptr);
        state = _M4_NONE;
        continue;
      case _M4_UNDECIDED:
        if (eqA && eqN) {
          n++;
          if (fast && k + 2 <= r) {
            DWORD s = QVScanSameRunFast(cur + k + 1, above + k + 1, r - k - 2);
            n += s;
            k += s;
          }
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
        QVOutRasterData(out, 0, _M4_CTL_SAME, n, nullptr);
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
    // b is neither same-as-above nor a run byte: it opens a literal group.
    state = _M4_LITERAL;
    control = 0;
    positions = 1;
    nLiterals = 1;
    literals[0] = b;
  }
  // Undecided bytes and an open same-as-above group are covered by the terminator.
  if (state == _M4_LITERAL) QVOutRasterData(out, 0, control, 0, literals);
  QVOutRasterData(out, 0, _M4_CTL_SAME, 0, nullptr);
}

DWORD QVRasterCompImage(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                        WORD rows, BOOL write) {
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  QVCODEOUT out;
  QVInitCodeOut(&out, write ? sink : nullptr);
  if (!bits) rows = 0;
  const BOOL fast = !QVPlainCoders();
  const BYTE* above = nullptr;
  const BYTE* row = bits ? bits + byteOffset : nullptr;
  for (DWORD y = 0; y < rows; y++, above = row, row += stride) {
    if (fast && above && QVScanSameFast(row, above, r) == r) {
      QVOutRasterData(&out, 0, _M4_CTL_SAME, 0, nullptr);  // the row above again
      continue;
    }
    _CodeRow4(&out, row, above, r, fast);
  }
  QVFlushCodeOut(&out);
  return out.cbPassed;
}
