// Brush realisation, the printer's hatch tables, the 8x8 pattern expander and the colour dithering
// answer.
#include "render/core/brush.h"

#include <array>
#include <cstring>

#include "render/core/cmdtemplates.h"
#include "settings/sysdep.h"

// ---- Hatch tables

// Whether hatch h inks row r, column c of a square of side n.
static constexpr bool _HatchInk(ULONG h, LONG n, LONG r, LONG c) {
  // With half = n/2, style 0 inks row half-1 and style 1 inks column 0. Style 2 inks c = (r+half)
  // mod n; style 3 inks c = (half-1-r) mod n, kept non-negative by adding n. Styles 4 and 5 join 0
  // with 1 and 2 with 3. For example, at n=16 row 0, style 2 inks column 8 and style 3 column 7.
  // Any other style inks nothing.
  const LONG half = n / 2;
  switch (h) {
    case 0: return r == half - 1;
    case 1: return c == 0;
    case 2: return c == (r + half) % n;
    case 3: return c == ((half - 1 - r) % n + n) % n;
    case 4: return _HatchInk(0, n, r, c) || _HatchInk(1, n, r, c);
    case 5: return _HatchInk(2, n, r, c) || _HatchInk(3, n, r, c);
    default: return false;
  }
}

// Rows are side/8 bytes: 2 per row for side 16 (32 bytes), 4 for side 32 (128 bytes). Entries 6
// and 7 stay zero.
struct _HATCHTABLES {
  BYTE t16[8][32];
  BYTE t32[8][128];
};

template <LONG kSide>
static constexpr void _FillHatch(BYTE (&t)[8][kSide * kSide / 8]) {
  // Pixel c is bit 0x80>>(c%8) of byte r*(side/8)+c/8, leftmost pixel in the high bit; side 16,
  // row 0, column 8 is byte 1, mask 0x80. It only ORs bits, so it needs the zeroed table from
  // _BuildHatches.
  for (ULONG h = 0; h < 6; h++)
    for (LONG r = 0; r < kSide; r++)
      for (LONG c = 0; c < kSide; c++)
        if (_HatchInk(h, kSide, r, c)) t[h][r * (kSide / 8) + c / 8] |= (BYTE)(0x80 >> (c % 8));
}

static constexpr _HATCHTABLES _BuildHatches() {
  _HATCHTABLES t{};
  _FillHatch<16>(t.t16);
  _FillHatch<32>(t.t32);
  return t;
}

// Built by the compiler; constant process-wide data.
static constexpr _HATCHTABLES _hatches = _BuildHatches();
// These checks fail the build if _HatchInk or the bit order moves these bytes; row 7 of side 16 is
// bytes 14 and 15.
static_assert(_hatches.t16[0][14] == 0xFF && _hatches.t16[0][15] == 0xFF && _hatches.t16[0][0] == 0);
static_assert(_hatches.t16[1][0] == 0x80 && _hatches.t16[1][1] == 0x00);
static_assert(_hatches.t16[2][0] == 0x00 && _hatches.t16[2][1] == 0x80);  // row 0, column 8
static_assert(_hatches.t16[3][0] == 0x01 && _hatches.t16[3][1] == 0x00);  // row 0, column 7
static_assert(_hatches.t32[0][15 * 4] == 0xFF && _hatches.t32[2][2] == 0x80);

const BYTE (&HatchPattern)[8][32] = _hatches.t16;
const BYTE (&HatchPattern32)[8][128] = _hatches.t32;

// ---- Realised brushes

static ULONG _FormatBits(ULONG iFormat) {
  // A format not listed gives 0 bits, which makes QVBrushBitsSize return 0.
  switch (iFormat) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

ULONG QVBrushBitsSize(ULONG iHatch, ULONG cx, ULONG cy, ULONG iFormat) {
  if (iHatch < QV_BRUSH_INDEX_SOLID) return 0;
  // Each row is rounded up to 32 bits. For example, 8x8 at 1 bpp is 4 bytes a row, 32 in all; at
  // 24 bpp, (192+31)/32 = 6 words, 24 bytes a row, 192 in all. It is computed in 64 bits so large
  // sides cannot wrap before the limit test.
  const ULONGLONG size = (ULONGLONG)cy * (((ULONGLONG)cx * _FormatBits(iFormat) + 31) / 32) * 4;
  // A realisation of more than 16 MB is no brush a printer pattern or image could use.
  return size > 0x1000000 ? 0xFFFFFFFF : (ULONG)size;
}

extern "C" BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo,
                                ULONG iHatch) {
  PDEV* pdev = QVCheckSurfacePDEV(psoTarget);
  if (!pdev || !pbo) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // This is set before validation, so it changes even when the call fails.
  pdev->psoCurrent = psoTarget;
  const BOOL pattern = iHatch >= QV_BRUSH_INDEX_SOLID;
  if (pattern && (!psoPattern || !psoPattern->pvBits)) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ULONG cx = pattern ? (ULONG)psoPattern->sizlBitmap.cx : 0;
  const ULONG cy = pattern ? (ULONG)psoPattern->sizlBitmap.cy : 0;
  const ULONG bits = pattern ? QVBrushBitsSize(iHatch, cx, cy, psoPattern->iBitmapFormat) : 0;
  // The copy never reads past the pattern surface's own bits.
  if (bits == 0xFFFFFFFF || (pattern && (psoPattern->sizlBitmap.cx <= 0 || psoPattern->sizlBitmap.cy <= 0 ||
                                         bits == 0 || bits > psoPattern->cjBits))) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BOOL table = pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate;
  const ULONG colors = table ? pxlo->cEntries : 0;
  // Capping entries at 0x10000 keeps 4*colors at 256 KB; with bits at most 16 MB, the allocation
  // size fits a ULONG.
  if (colors > 0x10000) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RealizedBrush* rb = (RealizedBrush*)BRUSHOBJ_pvAllocRbrush(pbo, bits + 4 * colors + 32);
  if (!rb) return FALSE;
  rb->iHatch = iHatch;
  rb->cColors = colors;
  // abBits starts at byte 28, so the table sits 4 bytes past the bits' end and ends exactly at the
  // allocation's end.
  rb->offColors = bits + 32;
  if (colors) std::memcpy((PBYTE)rb + rb->offColors, pxlo->pulXlate, 4 * (SIZE_T)colors);
  if (pattern) {
    rb->cx = cx;
    rb->cy = cy;
    rb->iFormat = psoPattern->iBitmapFormat;
    rb->fjBitmap = psoPattern->fjBitmap;
    std::memcpy(rb->abBits, psoPattern->pvBits, bits);
  }
  pbo->pvRbrush = rb;
  return TRUE;
}

extern "C" ULONG DrvDitherColor(DHPDEV dhpdev, ULONG, ULONG, ULONG*) {
  // The engine halftones the colour itself.
  return QVCheckPDEV(dhpdev) ? DCR_HALFTONE : DCR_SOLID;
}

BOOL QVGetBrushColors(BRUSHOBJ* pbo, BOOL invert, QVBRUSHCOLORS* out) {
  if (!pbo || !out) return FALSE;
  const RealizedBrush* rb = (const RealizedBrush*)pbo->pvRbrush;
  // The realisation stored by DrvRealizeBrush is used first; only without it is the engine asked.
  if (!rb) rb = (const RealizedBrush*)BRUSHOBJ_pvGetRbrush(pbo);
  if (!rb) return FALSE;
  const ULONG* table = (const ULONG*)((const BYTE*)rb + rb->offColors);
  // Without a colour table (cColors 0), colour A reads black and B white.
  ULONG a = rb->cColors > 0 ? table[0] : 0x000000;
  ULONG b = rb->cColors > 1 ? table[1] : 0xFFFFFF;
  if (invert) std::swap(a, b);
  out->iIndex = rb->iHatch;
  out->ulColorA = a;
  out->ulColorB = b;
  out->prb = rb;
  return TRUE;
}

// ---- Pattern expansion and download

PBYTE PatternFill(const BYTE* bits, BOOL flip, ULONG width, ULONG height, ULONG targetWidth, ULONG targetHeight) {
  // Only an 8x8 source is accepted, and target sides from 1 to 0x10000.
  if (!bits || width != 8 || height != 8 || targetWidth == 0 || targetHeight == 0 || targetWidth > 0x10000 ||
      targetHeight > 0x10000)
    return nullptr;
  const ULONG rowBytes = (targetWidth + 7) / 8;
  PBYTE out = (PBYTE)QvSysAlloc((SIZE_T)rowBytes * targetHeight);
  if (!out) return nullptr;
  BYTE rows[8];
  // Each source row's first byte is read, 4 bytes apart, inverted, and bottom-up with flip. memset
  // repeats it across the whole output row, and row y takes source row y%8.
  for (ULONG r = 0; r < 8; r++) rows[r] = (BYTE)~bits[4 * (flip ? 7 - r : r)];
  for (ULONG y = 0; y < targetHeight; y++) std::memset(out + (SIZE_T)y * rowBytes, rows[y % 8], rowBytes);
  return out;
}

BOOL QVHatchLoaded(const PDEV* pdev, ULONG hatch, BOOL inverted) {
  if (hatch >= QV_BRUSH_INDEX_SOLID) return FALSE;
  // Bit h of wHatchMask marks the plain download of hatch h, bit h+8 the inverted one.
  return (pdev->state.wHatchMask >> (hatch + (inverted ? 8 : 0))) & 1;
}

void QVHatchSetLoaded(PDEV* pdev, ULONG hatch, BOOL inverted) {
  if (hatch >= QV_BRUSH_INDEX_SOLID) return;
  // The printer's pattern h now holds this variant only.
  pdev->state.wHatchMask &= (WORD) ~((1u << hatch) | (1u << (hatch + 8)));
  pdev->state.wHatchMask |= (WORD)(1u << (hatch + (inverted ? 8 : 0)));
}

void QVDownloadPattern(PDEV* pdev, LONG number, LONG side, const BYTE* bytes) {
  if (QVOvlIsCreate(&pdev->overlay, QV_OVL_ANY)) number += QV_OVERLAY_PATTERN_SHIFT;
  // Side 16 gives 32 bytes and side 32 gives 128, the sizes of a hatch table entry.
  const LONG size = side / 8 * side;
  QVPrintChnl(&pdev->chnl, GS_V_spbE, size, number, side, side);
  QVWriteBYTEChnl(&pdev->chnl, bytes, (DWORD)size);
}
