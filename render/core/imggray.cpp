// The gray band coder: 8-bit bands coded either as 4x4 Walsh-Hadamard blocks with quantised
// coefficients, or losslessly as row differences; both with one canonical variable-length
// code of the byte values, packed from the least significant bit of each byte.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

static void _DstShifts(DWORD mode, int* sft0, int* sft1) {
  for (int k = 0; k < 16; k++) {
    sft0[k] = _dstShiftBase[k] + ((mode == DST_MODE_COARSE && k > 0) ? 1 : 0) + 4;
    sft1[k] = 1 << (sft0[k] - 1);
  }
}

// Codes one 4x4 block whose rows start at p0 to p3; updates the two predictors.
static void _DstBlock(_DSTBITS* w, const BYTE* p0, const BYTE* p1, const BYTE* p2, const BYTE* p3, const int* sft0,
                      const int* sft1, int* dcPred, int* countPred) {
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

// Bytes of the work area: five rows of the padded width for the block modes (the fast loops
// read up to 12 bytes past the fourth row), one row for the row differences.
static SIZE_T _DstWorkSize(DWORD padded, bool lossless) { return lossless ? padded : 5 * (SIZE_T)padded + 16; }

// The four rows of the block row from top into work, padded, complemented with invert.
static void _DstBlockRows(const BYTE* source, PBYTE work, DWORD width, DWORD rows, DWORD stride, DWORD padded,
                          DWORD top, BOOL invert) {
  for (DWORD j = 0; j < 4; j++) {
    const BYTE* src = source + (SIZE_T)std::min(top + j, rows - 1) * stride;
    PBYTE dst = work + (SIZE_T)j * padded;
    std::memcpy(dst, src, width);
    std::memset(dst + width, src[width - 1], padded - width);
    if (invert) _MyLineImageInvert(dst, padded);
  }
}

static void _DstBlocks(const BYTE* source, _DSTBITS* w, PBYTE work, DWORD width, DWORD rows, DWORD stride,
                       DWORD mode, BOOL invert) {
  int sft0[16], sft1[16];
  _DstShifts(mode, sft0, sft1);
  const DWORD padded = (width + 3) & ~3u;
  for (DWORD top = 0; top < rows; top += 4) {
    _DstBlockRows(source, work, width, rows, stride, padded, top, invert);
    int dcPred = 0, countPred = 0;
    const BYTE* r0 = work;
    const BYTE *r1 = r0 + padded, *r2 = r1 + padded, *r3 = r2 + padded;
    for (DWORD x = 0; x < padded; x += 4)
      _DstBlock(w, r0 + x, r1 + x, r2 + x, r3 + x, sft0, sft1, &dcPred, &countPred);
  }
  _DstFlush(w);
}

// Row differences; stops as soon as the code has reached the band's size.
static void _DstRows(const BYTE* source, _DSTBITS* w, PBYTE work, DWORD width, DWORD rows, DWORD stride,
                     BOOL invert) {
  for (DWORD y = 0; y < rows && !w->fFull && w->pbOut < w->pbLimit; y++) {
    std::memcpy(work, source + (SIZE_T)y * stride, width);
    if (invert) _MyLineImageInvert(work, width);
    BYTE prev = 0;
    for (DWORD x = 0; x < width; x++) {
      _DstPut(w, (BYTE)(work[x] - prev));
      prev = work[x];
    }
  }
  _DstFlush(w);
}

// ---- Fast forms: the same code, a word of bits and several pixels at a time

// Each code as one word: the bit-reversed code in the low 16 bits, its length above them.
static constexpr std::array<uint32_t, 256> _DstBuildFastCodes() {
  std::array<uint32_t, 256> fast{};
  for (DWORD i = 0; i < 256; i++) fast[i] = _dstCodes[i].wBits | (uint32_t)_dstCodes[i].bLen << 16;
  return fast;
}
static constexpr std::array<uint32_t, 256> _dstFastCodes = _DstBuildFastCodes();

// The codes of two values a (first) and b as one word, for the index a | b << 8: the joined
// bits in the low 24 bits, their length above them.
static constexpr std::array<uint32_t, 65536> _DstBuildPairCodes() {
  std::array<uint32_t, 65536> pairs{};
  for (DWORD i = 0; i < 65536; i++) {
    const _DSTCODE a = _dstCodes[i & 0xFF], b = _dstCodes[i >> 8];
    pairs[i] = ((uint32_t)a.wBits | (uint32_t)b.wBits << a.bLen) | (uint32_t)(a.bLen + b.bLen) << 24;
  }
  return pairs;
}
static constexpr std::array<uint32_t, 65536> _dstPairCodes = _DstBuildPairCodes();
static_assert(_dstPairCodes[0x0000] == 4u << 24 && _dstPairCodes[0x0100] == (0b1000u | 4u << 24));

// The bit writer of the fast forms: 64 pending bits, stored 8 bytes at a time. The bytes of a
// store past the complete ones are the pending bits and zeros, so up to 7 bytes after the
// code may be set to 0; nothing is stored at pbLimit or past it.
struct _DSTFAST {
  uint64_t qwBuffer;  // pending bits, the oldest lowest
  DWORD nBits;        // their number: at most 7 after a flush, so 4 codes fit before the next
  PBYTE pbOut;        // next output byte
  PBYTE pbLimit;      // no byte is stored here or past it
  BOOL fFull;         // a byte found no room
};

static inline void _DstFastPut(_DSTFAST* w, uint32_t code) {
  w->qwBuffer |= (uint64_t)(code & 0xFFFF) << w->nBits;
  w->nBits += code >> 16;
}

// Two codes joined first, so that the writer's state waits on one addition for both.
static inline void _DstFastPut2(_DSTFAST* w, uint32_t first, uint32_t second) {
  const uint64_t bits = (uint64_t)(first & 0xFFFF) | (uint64_t)(second & 0xFFFF) << (first >> 16);
  w->qwBuffer |= bits << w->nBits;
  w->nBits += (first >> 16) + (second >> 16);
}

// Two pair codes joined first (at most 48 bits).
static inline void _DstFastPairs(_DSTFAST* w, uint32_t p0, uint32_t p1) {
  const uint64_t bits = (uint64_t)(p0 & 0xFFFFFF) | (uint64_t)(p1 & 0xFFFFFF) << (p0 >> 24);
  w->qwBuffer |= bits << w->nBits;
  w->nBits += (p0 >> 24) + (p1 >> 24);
}

// kRoom: the caller has made sure of 8 bytes of room.
template <bool kRoom = false>
static inline void _DstFastFlush(_DSTFAST* w) {
  if (kRoom || w->pbLimit - w->pbOut >= 8) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(w->pbOut, &w->qwBuffer, 8);
    } else {
      for (int i = 0; i < 8; i++) w->pbOut[i] = (BYTE)(w->qwBuffer >> (8 * i));
    }
    w->pbOut += w->nBits >> 3;
    w->qwBuffer >>= w->nBits & 56;
    w->nBits &= 7;
    return;
  }
  for (; w->nBits >= 8; w->nBits -= 8, w->qwBuffer >>= 8) {
    if (w->pbOut < w->pbLimit)
      *w->pbOut++ = (BYTE)w->qwBuffer;
    else
      w->fFull = 1;
  }
}

// n codes of the value 0 ("00" each), as _DstPutZeros: past the pending byte only zero bytes.
static inline void _DstFastZeros(_DSTFAST* w, DWORD n) {
  const ULONGLONG total = w->nBits + 2ull * n;
  if (total < 64) {
    w->nBits = (DWORD)total;
    _DstFastFlush(w);
    return;
  }
  // At most 7 bits were pending: they complete one byte, and every byte after it is zero.
  if (w->pbOut < w->pbLimit)
    *w->pbOut++ = (BYTE)w->qwBuffer;
  else
    w->fFull = 1;
  w->qwBuffer = 0;
  ULONGLONG zeros = (total - 8) / 8;
  const SIZE_T room = (SIZE_T)(w->pbLimit - w->pbOut);
  if (zeros > room) {
    zeros = room;
    w->fFull = 1;
  }
  std::memset(w->pbOut, 0, (SIZE_T)zeros);
  w->pbOut += zeros;
  w->nBits = (DWORD)(total % 8);
}

// The last partial byte, as _DstFlush.
static inline void _DstFastEnd(_DSTFAST* w) {
  _DstFastFlush(w);
  if (w->nBits == 0) return;
  if (w->pbOut < w->pbLimit)
    *w->pbOut++ = (BYTE)w->qwBuffer;
  else
    w->fFull = 1;
  w->qwBuffer = 0;
  w->nBits = 0;
}

// Position in the block's coefficient bytes (h * 4 + v) of scan position k.
static constexpr std::array<BYTE, 16> _DstBuildScanHV() {
  std::array<BYTE, 16> hv{};
  for (DWORD k = 0; k < 16; k++) hv[k] = (BYTE)(_dstScanH[k] * 4 + _dstScanV[k]);
  return hv;
}
static constexpr std::array<BYTE, 16> _dstScanHV = _DstBuildScanHV();
static constexpr std::array<BYTE, 16> _DstBuildScanK() {
  std::array<BYTE, 16> k{};
  for (DWORD i = 0; i < 16; i++) k[_dstScanHV[i]] = (BYTE)i;
  return k;
}
static constexpr std::array<BYTE, 16> _dstScanK = _DstBuildScanK();  // the inverse

// For 8 bits marking nonzero coefficients at h * 4 + v = base + bit: one more than the highest
// scan position among them (0 for none).
static constexpr std::array<BYTE, 256> _DstBuildLast(DWORD base) {
  std::array<BYTE, 256> last{};
  for (DWORD m = 0; m < 256; m++)
    for (DWORD k = 0; k < 16; k++) {
      const DWORD bit = _dstScanHV[k];
      if (bit >= base && bit < base + 8 && (m >> (bit - base)) & 1) last[m] = std::max<BYTE>(last[m], (BYTE)(k + 1));
    }
  return last;
}
static constexpr std::array<BYTE, 256> _dstLastLow = _DstBuildLast(0);
static constexpr std::array<BYTE, 256> _dstLastHigh = _DstBuildLast(8);

// The quantised coefficients of one block: at h * 4 + v, clamped to a signed byte; the DC
// value unclamped; a bit for each nonzero coefficient.
struct _DSTQBLOCK {
  BYTE abCoef[16];
  int dc;
  DWORD mask;
};

// The quantisation as the vector loops take it: for each h the rounding addends and the
// multipliers 2^(16 - shift) of the 8 lanes (v of two blocks), since (x * 2^(16 - s)) >> 16
// is x >> s for the transform's values.
struct _DSTQUANT {
  int16_t round[4][8];
  int16_t mult[4][8];
  int sft0[16], sft1[16];
};

static void _DstInitQuant(_DSTQUANT* q, DWORD mode) {
  _DstShifts(mode, q->sft0, q->sft1);
  for (DWORD k = 0; k < 16; k++)
    for (DWORD b = 0; b < 2; b++) {
      q->round[_dstScanH[k]][b * 4 + _dstScanV[k]] = (int16_t)q->sft1[k];
      q->mult[_dstScanH[k]][b * 4 + _dstScanV[k]] = (int16_t)(1 << (16 - q->sft0[k]));
    }
}

static inline void _DstQuantScalar(const BYTE* p0, const BYTE* p1, const BYTE* p2, const BYTE* p3,
                                   const _DSTQUANT* q, _DSTQBLOCK* out) {
  const BYTE* rows[4] = {p0, p1, p2, p3};
  int hr[4][4];
  for (int y = 0; y < 4; y++) {
    const int a0 = rows[y][0], a1 = rows[y][1], a2 = rows[y][2], a3 = rows[y][3];
    hr[y][0] = a0 + a1 + a2 + a3;
    hr[y][1] = a0 + a1 - a2 - a3;
    hr[y][2] = a0 - a1 - a2 + a3;
    hr[y][3] = a0 - a1 + a2 - a3;
  }
  out->mask = 0;
  for (int h = 0; h < 4; h++) {
    const int r0 = hr[0][h], r1 = hr[1][h], r2 = hr[2][h], r3 = hr[3][h];
    const int v[4] = {r0 + r1 + r2 + r3, r0 + r1 - r2 - r3, r0 - r1 - r2 + r3, r0 - r1 + r2 - r3};
    for (int j = 0; j < 4; j++) {
      const int i = h * 4 + j, k = _dstScanK[i];
      const int value = (v[j] + q->sft1[k]) >> q->sft0[k];
      if (i == 0) out->dc = value;
      out->abCoef[i] = (BYTE)std::clamp(value, -128, 127);
      if (value) out->mask |= 1u << i;
    }
  }
}

#if defined(__SSE2__)
// The quantisation tables in registers.
struct _DSTVQUANT {
  __m128i round0, round1, round2, round3, mult0, mult1, mult2, mult3;
};

static inline _DSTVQUANT _DstLoadQuant(const _DSTQUANT* q) {
  auto v = [](const int16_t* lanes) { return _mm_loadu_si128((const __m128i*)lanes); };
  return {v(q->round[0]), v(q->round[1]), v(q->round[2]), v(q->round[3]),
          v(q->mult[0]),  v(q->mult[1]),  v(q->mult[2]),  v(q->mult[3])};
}

// Quantises two blocks whose four rows of 4 columns are in the 16-bit lanes of x0 to x3.
static inline void _DstQuant2(__m128i x0, __m128i x1, __m128i x2, __m128i x3, const _DSTVQUANT& q,
                              _DSTQBLOCK* b0, _DSTQBLOCK* b1) {
  // The vertical transform, lane = column.
  const __m128i s01 = _mm_add_epi16(x0, x1), d01 = _mm_sub_epi16(x0, x1);
  const __m128i s23 = _mm_add_epi16(x2, x3), d23 = _mm_sub_epi16(x2, x3);
  const __m128i v0 = _mm_add_epi16(s01, s23), v1 = _mm_sub_epi16(s01, s23);
  const __m128i v2 = _mm_sub_epi16(d01, d23), v3 = _mm_add_epi16(d01, d23);
  // Transposed in each block: register c holds column c, lane = v.
  const __m128i t0 = _mm_unpacklo_epi16(v0, v1), t1 = _mm_unpackhi_epi16(v0, v1);
  const __m128i t2 = _mm_unpacklo_epi16(v2, v3), t3 = _mm_unpackhi_epi16(v2, v3);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  const __m128i c0 = _mm_unpacklo_epi64(u0, u2), c1 = _mm_unpackhi_epi64(u0, u2);
  const __m128i c2 = _mm_unpacklo_epi64(u1, u3), c3 = _mm_unpackhi_epi64(u1, u3);
  // The horizontal transform, register h, lane = v; then quantised.
  const __m128i e01 = _mm_add_epi16(c0, c1), f01 = _mm_sub_epi16(c0, c1);
  const __m128i e23 = _mm_add_epi16(c2, c3), f23 = _mm_sub_epi16(c2, c3);
  const __m128i q0 = _mm_mulhi_epi16(_mm_add_epi16(_mm_add_epi16(e01, e23), q.round0), q.mult0);
  const __m128i q1 = _mm_mulhi_epi16(_mm_add_epi16(_mm_sub_epi16(e01, e23), q.round1), q.mult1);
  const __m128i q2 = _mm_mulhi_epi16(_mm_add_epi16(_mm_sub_epi16(f01, f23), q.round2), q.mult2);
  const __m128i q3 = _mm_mulhi_epi16(_mm_add_epi16(_mm_add_epi16(f01, f23), q.round3), q.mult3);
  b0->dc = _mm_extract_epi16(q0, 0);
  b1->dc = _mm_extract_epi16(q0, 4);
  const __m128i z = _mm_setzero_si128();
  const __m128i k0 = _mm_packs_epi16(_mm_unpacklo_epi64(q0, q1), _mm_unpacklo_epi64(q2, q3));
  const __m128i k1 = _mm_packs_epi16(_mm_unpackhi_epi64(q0, q1), _mm_unpackhi_epi64(q2, q3));
  _mm_storeu_si128((__m128i*)b0->abCoef, k0);
  _mm_storeu_si128((__m128i*)b1->abCoef, k1);
  b0->mask = ~(DWORD)_mm_movemask_epi8(_mm_cmpeq_epi8(k0, z)) & 0xFFFF;
  b1->mask = ~(DWORD)_mm_movemask_epi8(_mm_cmpeq_epi8(k1, z)) & 0xFFFF;
}

// Quantises the four blocks from column x of the block row.
static inline void _DstQuant4(const BYTE* r0, const BYTE* r1, const BYTE* r2, const BYTE* r3, const _DSTVQUANT& q,
                              _DSTQBLOCK* out) {
  const __m128i z = _mm_setzero_si128();
  const __m128i a0 = _mm_loadu_si128((const __m128i*)r0), a1 = _mm_loadu_si128((const __m128i*)r1);
  const __m128i a2 = _mm_loadu_si128((const __m128i*)r2), a3 = _mm_loadu_si128((const __m128i*)r3);
  _DstQuant2(_mm_unpacklo_epi8(a0, z), _mm_unpacklo_epi8(a1, z), _mm_unpacklo_epi8(a2, z), _mm_unpacklo_epi8(a3, z),
             q, out, out + 1);
  _DstQuant2(_mm_unpackhi_epi8(a0, z), _mm_unpackhi_epi8(a1, z), _mm_unpackhi_epi8(a2, z), _mm_unpackhi_epi8(a3, z),
             q, out + 2, out + 3);
}
#else
static inline void _DstQuant4(const BYTE* r0, const BYTE* r1, const BYTE* r2, const BYTE* r3, const _DSTQUANT& q,
                              _DSTQBLOCK* out) {
  for (int b = 0; b < 4; b++) _DstQuantScalar(r0 + 4 * b, r1 + 4 * b, r2 + 4 * b, r3 + 4 * b, &q, out + b);
}
#endif

// Whether the 16 bytes from each of the four rows are one value: then each of those blocks
// transforms to that value times 16 at (0, 0) and 0 elsewhere, which quantises to the value
// alone (every shift is at least 4).
static inline bool _DstFlat16(const BYTE* r0, const BYTE* r1, const BYTE* r2, const BYTE* r3) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8((char)r0[0]);
  const __m128i a = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)r0), v),
                                  _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)r1), v));
  const __m128i b = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)r2), v),
                                  _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)r3), v));
  return _mm_movemask_epi8(_mm_and_si128(a, b)) == 0xFFFF;
#else
  const uint64_t v = 0x0101010101010101ull * r0[0];
  const BYTE* rows[4] = {r0, r1, r2, r3};
  for (const BYTE* r : rows)
    if (_QVLoad64(r) != v || _QVLoad64(r + 8) != v) return false;
  return true;
#endif
}

// The most bytes one block's code completes: 17 codes of at most 12 bits and 7 pending bits.
constexpr DWORD _dstBlockMost = (17 * 12 + 7) / 8;

// Codes one quantised block as _DstBlock does.
template <bool kRoom>
static inline void _DstFastBlock(_DSTFAST* w, const _DSTQBLOCK* b, int* dcPred, DWORD* countPred) {
  const DWORD count = std::max<DWORD>({1, _dstLastLow[b->mask & 0xFF], _dstLastHigh[b->mask >> 8]});
  const auto& p = _dstPairCodes;
  // The DC differences spread over the pair table: they take the small one.
  _DstFastPut2(w, _dstFastCodes[(BYTE)(count - *countPred)], _dstFastCodes[(BYTE)(b->dc - *dcPred)]);
  _DstFastFlush<kRoom>(w);
  // The coefficients from position 1 in groups of four; the last group takes position 15 and
  // a 0. Those from count on are 0, whose code is two zero bits: a group joins all its codes
  // and then drops 2 bits for each of those.
  const BYTE* coef = b->abCoef;
  auto group = [&](DWORD k) {
    const DWORD i0 = coef[_dstScanHV[k]] | (DWORD)coef[_dstScanHV[k + 1]] << 8;
    const DWORD i1 = coef[_dstScanHV[k + 2]] | (k + 3 < 16 ? (DWORD)coef[_dstScanHV[(k + 3) & 15]] << 8 : 0);
    _DstFastPairs(w, p[i0], p[i1]);
    w->nBits -= k + 4 > count ? 2 * (k + 4 - count) : 0;
    _DstFastFlush<kRoom>(w);
  };
  if (count > 1) group(1);
  if (count > 5) group(5);
  if (count > 9) group(9);
  if (count > 13) group(13);
  *dcPred = b->dc;
  *countPred = count;
}

static void _DstBlocksFast(const BYTE* source, _DSTFAST* writer, PBYTE work, DWORD width, DWORD rows, DWORD stride,
                           DWORD mode, BOOL invert) {
  _DSTQUANT tables;
  _DstInitQuant(&tables, mode);
#if defined(__SSE2__)
  const _DSTVQUANT q = _DstLoadQuant(&tables);
#else
  const _DSTQUANT& q = tables;
#endif
  const DWORD padded = (width + 3) & ~3u;
  for (DWORD top = 0; top < rows; top += 4) {
    _DstBlockRows(source, work, width, rows, stride, padded, top, invert);
    int dcPred = 0;
    DWORD countPred = 0;
    const BYTE* r0 = work;
    const BYTE *r1 = r0 + padded, *r2 = r1 + padded, *r3 = r2 + padded;
    // The writer in a local, which the stores to the output cannot change: it stays in registers.
    _DSTFAST w = *writer;
    for (DWORD x = 0; x < padded; x += 16) {
      const DWORD n = std::min<DWORD>(4, (padded - x) / 4);
      if (_DstFlat16(r0 + x, r1 + x, r2 + x, r3 + x)) {
        // n blocks of one value: the first codes count 1 and its DC, the others two zeros.
        const int dc = r0[x];
        _DstFastPut2(&w, _dstFastCodes[(BYTE)(1 - countPred)], _dstFastCodes[(BYTE)(dc - dcPred)]);
        w.nBits += 4 * (n - 1);
        _DstFastFlush(&w);
        dcPred = dc;
        countPred = 1;
        continue;
      }
      _DSTQBLOCK blocks[4];
      _DstQuant4(r0 + x, r1 + x, r2 + x, r3 + x, q, blocks);
      if (w.pbLimit - w.pbOut >= (ptrdiff_t)(4 * _dstBlockMost + 8))
        for (DWORD i = 0; i < n; i++) _DstFastBlock<true>(&w, &blocks[i], &dcPred, &countPred);
      else
        for (DWORD i = 0; i < n; i++) _DstFastBlock<false>(&w, &blocks[i], &dcPred, &countPred);
    }
    *writer = w;
  }
  _DstFastEnd(writer);
}

// ---- Fast row differences

// The difference of pixel x of a row from the one before it, as the work row of _DstRows
// gives it: with invert both are complemented, so the difference changes sign and the pixel
// before the first counts as 255.
static inline BYTE _DstDiff1(const BYTE* row, DWORD x, BOOL invert) {
  const BYTE prev = x ? row[x - 1] : (BYTE)(invert ? 0xFF : 0);
  return invert ? (BYTE)(prev - row[x]) : (BYTE)(row[x] - prev);
}

#if defined(__SSE2__)
// The differences of the 16 pixels from x.
static inline __m128i _DstDiff16(const BYTE* row, DWORD x, BOOL invert) {
  const __m128i v = _mm_loadu_si128((const __m128i*)(row + x));
  const __m128i prev = x ? _mm_loadu_si128((const __m128i*)(row + x - 1))
                         : _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(invert ? 0xFF : 0));
  return invert ? _mm_sub_epi8(prev, v) : _mm_sub_epi8(v, prev);
}
#endif

// The code lengths grow by one at these positions of the code order.
static constexpr BYTE _dstLengthSteps[10] = {2, 3, 4, 7, 11, 16, 22, 34, 48, 72};
static_assert(_dstCodes[0x01].bLen == 2 && _dstCodes[0xFF].bLen == 3 && _dstCodes[0x02].bLen == 4);
static_assert(_dstCodes[0xFE].bLen == 5 && _dstCodes[0xFD].bLen == 5 && _dstCodes[0x04].bLen == 6);
static_assert(_dstCodes[0xC8].bLen == 12 && _dstCodes[0x24].bLen == 11 && _dstCodes[0xDC].bLen == 12);

// The bits of a row's code.
static ULONGLONG _DstRowBits(const BYTE* row, DWORD width, BOOL invert) {
  ULONGLONG bits = 0;
  DWORD x = 0;
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
  __m128i sums = z;
  for (; x + 16 <= width; x += 16) {
    const __m128i d = _DstDiff16(row, x, invert);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(d, z)) == 0xFFFF) {
      bits += 32;  // 16 codes "00"
      continue;
    }
    // The position in the code order: 2|d| - 1 for d > 0, 2|d| otherwise (255 for -128).
    const __m128i sign = _mm_cmplt_epi8(d, z);
    const __m128i mag = _mm_sub_epi8(_mm_xor_si128(d, sign), sign);
    const __m128i pos = _mm_subs_epu8(_mm_adds_epu8(mag, mag), _mm_and_si128(_mm_cmpgt_epi8(d, z), one));
    __m128i len = two;
    for (BYTE step : _dstLengthSteps) {
      const __m128i t = _mm_set1_epi8((char)step);
      len = _mm_sub_epi8(len, _mm_cmpeq_epi8(_mm_max_epu8(pos, t), pos));
    }
    sums = _mm_add_epi64(sums, _mm_sad_epu8(len, z));
  }
  bits += (ULONGLONG)_mm_cvtsi128_si32(sums) + (ULONGLONG)_mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
#endif
  for (; x < width; x++) bits += _dstCodes[_DstDiff1(row, x, invert)].bLen;
  return bits;
}

// Codes a row as _DstRows does; diffs takes its differences (width bytes).
static void _DstRowFast(_DSTFAST* writer, const BYTE* row, PBYTE diffs, DWORD width, BOOL invert) {
  DWORD x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= width; x += 16) _mm_storeu_si128((__m128i*)(diffs + x), _DstDiff16(row, x, invert));
#endif
  for (; x < width; x++) diffs[x] = _DstDiff1(row, x, invert);
  const auto& c = _dstFastCodes;
  const auto& p = _dstPairCodes;
  _DSTFAST w = *writer;  // in registers, as in _DstBlocksFast
  for (x = 0; x + 16 <= width; x += 16) {
    const PBYTE d = diffs + x;
    if ((_QVLoad64(d) | _QVLoad64(d + 8)) == 0) {
      // A stretch of equal pixels: differences of 0.
      const DWORD n = QVScanByteFast(d, width - x, 0);
      _DstFastZeros(&w, n);
      x += n - 16;
      continue;
    }
    // 16 codes of at most 12 bits complete at most 24 bytes.
    if (w.pbLimit - w.pbOut >= 32) {
      for (DWORD i = 0; i < 16; i += 4) {
        _DstFastPairs(&w, p[d[i] | (DWORD)d[i + 1] << 8], p[d[i + 2] | (DWORD)d[i + 3] << 8]);
        _DstFastFlush<true>(&w);
      }
    } else {
      for (DWORD i = 0; i < 16; i += 4) {
        _DstFastPairs(&w, p[d[i] | (DWORD)d[i + 1] << 8], p[d[i + 2] | (DWORD)d[i + 3] << 8]);
        _DstFastFlush(&w);
      }
    }
  }
  for (; x < width; x++) {
    _DstFastPut(&w, c[diffs[x]]);
    _DstFastFlush(&w);
  }
  *writer = w;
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
  PBYTE work = _DstAlloc(_DstWorkSize(padded, lossless));
  if (!work) return 0;

  const bool plain = QVPlainCoders();
  DWORD result;
  if (!lossless) {
    if (plain) {
      _DSTBITS w = {0, 0, output, output + cbOutput, 0};
      _DstBlocks(source, &w, work, width, rows, stride, mode, invert);
      result = w.fFull ? 0 : (DWORD)(w.pbOut - output);
    } else {
      _DSTFAST w = {0, 0, output, output + cbOutput, 0};
      _DstBlocksFast(source, &w, work, width, rows, stride, mode, invert);
      result = w.fFull ? 0 : (DWORD)(w.pbOut - output);
    }
  } else {
    const DWORD band = (DWORD)width * rows;
    bool pays;
    if (plain) {
      _DSTBITS w = {0, 0, output, output + band, 0};
      _DstRows(source, &w, work, width, rows, stride, invert);
      result = (DWORD)(w.pbOut - output);
      pays = !w.fFull && result < band;
    } else {
      // A band whose first row does not pay is measured first, from the code lengths alone,
      // so that a band that does not pay costs no coding; others are coded as they come and
      // stop at the band's size. More bits than 8 * (band - 1) make band bytes or more.
      const ULONGLONG most = 8ull * (band - 1);
      ULONGLONG bits = _DstRowBits(source, width, invert);
      pays = true;
      if (bits >= 8ull * width) {
        for (DWORD y = 1; y < rows && bits <= most; y++) bits += _DstRowBits(source + (SIZE_T)y * stride, width, invert);
        pays = bits <= most;
      }
      result = 0;
      if (pays) {
        _DSTFAST w = {0, 0, output, output + band, 0};
        for (DWORD y = 0; y < rows && !w.fFull && w.pbOut < w.pbLimit; y++)
          _DstRowFast(&w, source + (SIZE_T)y * stride, work, width, invert);
        _DstFastEnd(&w);
        result = (DWORD)(w.pbOut - output);
        pays = !w.fFull && result < band;
      }
    }
    if (!pays) {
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
