// The gray band coder: 8-bit bands coded either as 4x4 Walsh-Hadamard blocks with quantised
// coefficients, or losslessly as row differences; both with one canonical variable-length
// code of the byte values, packed from the least significant bit of each byte.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "render/core/imagecode.h"
#include "render/core/imgscan.h"
#include "settings/sysdep.h"

// ---- The variable-length code

struct _DSTCODE {
  WORD wBits;  // the code, bit-reversed so that it can be ORed into an LSB-first buffer
  BYTE bLen;   // its length in bits
};

// The byte value at position n of the code order 0, +1, -1, +2, -2, ..., +127, -127, -128.
static constexpr BYTE _DstSymbol(DWORD n) {
  if (n == 0) return 0;
  return (BYTE)((n & 1) ? (n + 1) / 2 : 256 - n / 2);
}

static constexpr std::array<_DSTCODE, 256> _DstBuildCodes() {
  constexpr BYTE perLength[13] = {0, 0, 2, 1, 1, 3, 4, 5, 6, 12, 14, 24, 184};
  std::array<_DSTCODE, 256> codes{};
  DWORD counter = 0, n = 0;
  for (DWORD len = 1; len <= 12; len++) {
    counter <<= 1;
    for (DWORD i = 0; i < perLength[len]; i++, n++, counter++) {
      DWORD reversed = 0;
      for (DWORD b = 0; b < len; b++)
        if (counter & (1u << (len - 1 - b))) reversed |= 1u << b;
      codes[_DstSymbol(n)] = {(WORD)reversed, (BYTE)len};
    }
  }
  return codes;
}

// The code never changes, so it is built once, by the compiler.
static constexpr std::array<_DSTCODE, 256> _dstCodes = _DstBuildCodes();
static_assert(_dstCodes[0x00].bLen == 2 && _dstCodes[0x00].wBits == 0b00);
static_assert(_dstCodes[0x01].bLen == 2 && _dstCodes[0x01].wBits == 0b10);
static_assert(_dstCodes[0xFF].bLen == 3 && _dstCodes[0xFF].wBits == 0b001);
static_assert(_dstCodes[0x80].bLen == 12 && _dstCodes[0x80].wBits == 0xFFF);

// ---- Bit writer

struct _DSTBITS {
  DWORD dwBuffer;  // pending bits, the oldest lowest
  DWORD nBits;     // their number
  PBYTE pbOut;     // next output byte
  PBYTE pbLimit;   // no byte is stored here or past it
  BOOL fFull;      // a byte found no room
};

static inline void _DstPut(_DSTBITS* w, BYTE value) {
  const _DSTCODE c = _dstCodes[value];
  w->dwBuffer |= (DWORD)c.wBits << w->nBits;
  w->nBits += c.bLen;
  while (w->nBits >= 8) {
    if (w->pbOut < w->pbLimit)
      *w->pbOut++ = (BYTE)w->dwBuffer;
    else
      w->fFull = 1;
    w->dwBuffer >>= 8;
    w->nBits -= 8;
  }
}

static inline void _DstFlush(_DSTBITS* w) {
  if (w->nBits == 0) return;
  if (w->pbOut < w->pbLimit)
    *w->pbOut++ = (BYTE)w->dwBuffer;
  else
    w->fFull = 1;
  w->dwBuffer = 0;
  w->nBits = 0;
}

// n codes of the value 0 ("00" each): only zero bits, so whole bytes of them are set at once.
static inline void _DstPutZeros(_DSTBITS* w, DWORD n) {
  static_assert(_dstCodes[0].wBits == 0 && _dstCodes[0].bLen == 2);
  w->nBits += 2 * n;
  if (w->nBits < 8) return;
  // The pending bits complete one byte; every byte after it is zero.
  if (w->pbOut < w->pbLimit)
    *w->pbOut++ = (BYTE)w->dwBuffer;
  else
    w->fFull = 1;
  w->dwBuffer = 0;
  w->nBits -= 8;
  DWORD zeros = w->nBits / 8, room = (DWORD)(w->pbLimit - w->pbOut);
  if (zeros > room) {
    zeros = room;
    w->fFull = 1;
  }
  std::memset(w->pbOut, 0, zeros);
  w->pbOut += zeros;
  w->nBits %= 8;
}

// ---- Block transform

// Scan order: position k holds the coefficient of horizontal sequency h, vertical v.
static constexpr BYTE _dstScanH[16] = {0, 0, 1, 0, 2, 1, 0, 3, 2, 1, 1, 3, 2, 2, 3, 3};
static constexpr BYTE _dstScanV[16] = {0, 1, 0, 2, 0, 1, 3, 0, 1, 2, 3, 1, 2, 3, 2, 3};
static constexpr BYTE _dstShiftBase[16] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};

// Whether the 4x4 block is one value: then its transform is that value times 16 at (0, 0) and
// 0 elsewhere, which quantises to the value alone (all shifts are at least 4).
static inline bool _DstFlat(const BYTE* p0, const BYTE* p1, const BYTE* p2, const BYTE* p3) {
  uint32_t a, b, c, d;
  std::memcpy(&a, p0, 4);
  std::memcpy(&b, p1, 4);
  std::memcpy(&c, p2, 4);
  std::memcpy(&d, p3, 4);
  return a == b && a == c && a == d && a == 0x01010101u * p0[0];
}

// Codes one 4x4 block whose rows start at p0 to p3; updates the two predictors.
template <bool kFast>
static inline void _DstBlock(_DSTBITS* w, const BYTE* p0, const BYTE* p1, const BYTE* p2, const BYTE* p3,
                             const int* sft0, const int* sft1, int* dcPred, int* countPred) {
  if (kFast && _DstFlat(p0, p1, p2, p3)) {
    const int dc = p0[0];
    _DstPut(w, (BYTE)(1 - *countPred));
    _DstPut(w, (BYTE)(dc - *dcPred));
    *dcPred = dc;
    *countPred = 1;
    return;
  }
  const BYTE* rows[4] = {p0, p1, p2, p3};
  int hr[4][4];  // hr[row][h]
  for (int y = 0; y < 4; y++) {
    const int a0 = rows[y][0], a1 = rows[y][1], a2 = rows[y][2], a3 = rows[y][3];
    hr[y][0] = a0 + a1 + a2 + a3;
    hr[y][1] = a0 + a1 - a2 - a3;
    hr[y][2] = a0 - a1 - a2 + a3;
    hr[y][3] = a0 - a1 + a2 - a3;
  }
  int hv[4][4];  // hv[h][v]
  for (int h = 0; h < 4; h++) {
    const int r0 = hr[0][h], r1 = hr[1][h], r2 = hr[2][h], r3 = hr[3][h];
    hv[h][0] = r0 + r1 + r2 + r3;
    hv[h][1] = r0 + r1 - r2 - r3;
    hv[h][2] = r0 - r1 - r2 + r3;
    hv[h][3] = r0 - r1 + r2 - r3;
  }
  int ds[16];
  int count = 1;
  for (int k = 0; k < 16; k++) {
    ds[k] = (hv[_dstScanH[k]][_dstScanV[k]] + sft1[k]) >> sft0[k];
    if (ds[k] != 0) count = k + 1;
  }
  const int dc = ds[0];
  ds[0] = (int)(signed char)(BYTE)(dc - *dcPred);
  *dcPred = dc;
  _DstPut(w, (BYTE)(count - *countPred));
  for (int k = 0; k < count; k++) _DstPut(w, (BYTE)std::clamp(ds[k], -128, 127));
  *countPred = count;
}

// ---- Work area (per call)

// The work area comes through the settings seam: the engine's memory in the kernel-mode DLL.
static PBYTE _DstAlloc(SIZE_T bytes) { return (PBYTE)QvSysAlloc(bytes); }
static void _DstFree(PBYTE block) {
  if (block) QvSysFree(block);
}

template <bool kFast>
static void _DstBlocks(const BYTE* source, _DSTBITS* w, PBYTE work, DWORD width, DWORD rows, DWORD stride,
                        DWORD mode, BOOL invert) {
  int sft0[16], sft1[16];
  for (int k = 0; k < 16; k++) {
    sft0[k] = _dstShiftBase[k] + ((mode == DST_MODE_COARSE && k > 0) ? 1 : 0) + 4;
    sft1[k] = 1 << (sft0[k] - 1);
  }
  const DWORD padded = (width + 3) & ~3u;
  for (DWORD top = 0; top < rows; top += 4) {
    for (DWORD j = 0; j < 4; j++) {
      const BYTE* src = source + (SIZE_T)std::min(top + j, rows - 1) * stride;
      PBYTE dst = work + (SIZE_T)j * padded;
      std::memcpy(dst, src, width);
      std::memset(dst + width, src[width - 1], padded - width);
      if (invert) _MyLineImageInvert(dst, padded);
    }
    int dcPred = 0, countPred = 0;
    const BYTE* r0 = work;
    const BYTE *r1 = r0 + padded, *r2 = r1 + padded, *r3 = r2 + padded;
    for (DWORD x = 0; x < padded; x += 4)
      _DstBlock<kFast>(w, r0 + x, r1 + x, r2 + x, r3 + x, sft0, sft1, &dcPred, &countPred);
  }
  _DstFlush(w);
}

// Row differences; stops as soon as the code has reached the band's size.
template <bool kFast>
static void _DstRows(const BYTE* source, _DSTBITS* w, PBYTE work, DWORD width, DWORD rows, DWORD stride,
                     BOOL invert) {
  for (DWORD y = 0; y < rows && !w->fFull && w->pbOut < w->pbLimit; y++) {
    std::memcpy(work, source + (SIZE_T)y * stride, width);
    if (invert) _MyLineImageInvert(work, width);
    BYTE prev = 0;
    for (DWORD x = 0; x < width; x++) {
      if (kFast && work[x] == prev) {
        // A stretch of equal pixels: differences of 0.
        DWORD n = QVScanByteFast(work + x, width - x, prev);
        _DstPutZeros(w, n);
        x += n - 1;
        continue;
      }
      _DstPut(w, (BYTE)(work[x] - prev));
      prev = work[x];
    }
  }
  _DstFlush(w);
}

ULONGLONG DSTBandWorst(WORD width, WORD rows, DWORD stride, DWORD mode) {
  if (width == 0 || rows == 0) return 0;
  if (mode == DST_MODE_BLOCK || mode == DST_MODE_COARSE) {
    // 17 codes of at most 12 bits a block, and the last partial byte.
    ULONGLONG blocks = (ULONGLONG)((width + 3u) / 4u) * ((rows + 3u) / 4u);
    return (blocks * 204 + 7) / 8 + 1;
  }
  if (mode == DST_MODE_LOSSLESS) {
    // The code stops at the band's size; the uncoded copy reaches the last row's width.
    ULONGLONG coded = (ULONGLONG)width * rows;
    ULONGLONG copy = (ULONGLONG)(rows - 1) * std::max<DWORD>(stride, width) + width;
    return std::max(coded, copy);
  }
  return 0;
}

DWORD DSTBand(const BYTE* source, PBYTE output, DWORD cbOutput, WORD width, WORD rows, DWORD stride, DWORD mode,
              BOOL invert) {
  if (mode != DST_MODE_BLOCK && mode != DST_MODE_LOSSLESS && mode != DST_MODE_COARSE) return 0;
  if (!source || !output || width == 0 || rows == 0) return 0;
  if (rows > 1 && stride < width) return 0;
  if (DSTBandWorst(width, rows, stride, mode) > cbOutput) return 0;

  const DWORD padded = (width + 3u) & ~3u;
  const bool lossless = mode == DST_MODE_LOSSLESS;
  PBYTE work = _DstAlloc(lossless ? padded : 5 * (SIZE_T)padded);
  if (!work) return 0;

  _DSTBITS w = {0, 0, output, output + cbOutput, 0};
  DWORD result;
  if (!lossless) {
    if (QVPlainCoders())
      _DstBlocks<false>(source, &w, work, width, rows, stride, mode, invert);
    else
      _DstBlocks<true>(source, &w, work, width, rows, stride, mode, invert);
    result = w.fFull ? 0 : (DWORD)(w.pbOut - output);
  } else {
    const DWORD band = (DWORD)width * rows;
    w.pbLimit = output + band;
    if (QVPlainCoders())
      _DstRows<false>(source, &w, work, width, rows, stride, invert);
    else
      _DstRows<true>(source, &w, work, width, rows, stride, invert);
    result = (DWORD)(w.pbOut - output);
    if (w.fFull || result >= band) {
      // Coding does not pay: the band as it stands, up to the last row's width.
      std::memcpy(output, source, (SIZE_T)(rows - 1) * stride + width);
      if (invert)
        for (DWORD y = 0; y < rows; y++) _MyLineImageInvert(output + (SIZE_T)y * stride, width);
      result = 0;
    }
  }
  _DstFree(work);
  return result;
}
