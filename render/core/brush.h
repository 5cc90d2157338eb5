// Brushes: the realised brush record, the printer's hatch patterns, the 8x8 pattern expander and
// the pattern branches of QVPatFill (hatch, user pattern and halftoned pattern brushes).
#pragma once
#include <cstddef>

#include "render/core/bitblt.h"
#include "render/core/patfill.h"
#include "render/core/pdev.h"

// Pattern numbers in the printer; 16 is added while an overlay is being recorded.
constexpr LONG QV_USER_PATTERN = 160;
constexpr LONG QV_OVERLAY_PATTERN_SHIFT = 16;

// Brush indices of a realised brush: 0 to 5 hatches, 6 solid, above 6 a pattern.
constexpr ULONG QV_BRUSH_INDEX_SOLID = 6;

// The realisation DrvRealizeBrush builds through BRUSHOBJ_pvAllocRbrush: the header, then the
// pattern bits (rows padded to 32 bits, in the pattern surface's storage order), then at offColors
// the colour table of cColors entries. The block is cbBits + 4 x cColors + 32 bytes.
struct RealizedBrush {
  ULONG cx;         // pattern width in pixels
  ULONG cy;         // pattern height
  ULONG iFormat;    // BMF_ code of the pattern
  ULONG fjBitmap;   // the pattern surface's flags (BMF_TOPDOWN)
  ULONG cColors;    // colour table entries
  ULONG offColors;  // byte offset of the colour table from the record's start
  ULONG iHatch;     // 0-5 hatch style, 6 and above a pattern brush
  BYTE abBits[1];   // the pattern bits
};
static_assert(offsetof(RealizedBrush, cx) == 0 && offsetof(RealizedBrush, iFormat) == 8);
static_assert(offsetof(RealizedBrush, cColors) == 16 && offsetof(RealizedBrush, offColors) == 20);
static_assert(offsetof(RealizedBrush, iHatch) == 24 && offsetof(RealizedBrush, abBits) == 28);
constexpr ULONG QV_RBRUSH_HEADER = 28;

// Bytes of the pattern bits of a realisation: 0 for hatches, rows padded to 32 bits otherwise (0 as
// well for a format without a pixel size).
ULONG QVBrushBitsSize(ULONG iHatch, ULONG cx, ULONG cy, ULONG iFormat);

// The six hatch styles as 1-bpp squares (1 = ink, rows top first): side 16 below 600 dpi, 32 at 600
// dpi and above. Entries 6 and 7 are never sent.
extern const BYTE (&HatchPattern)[8][32];
extern const BYTE (&HatchPattern32)[8][128];

// The 1-bpp expansion of an 8x8 pattern (first byte of each of 8 rows 4 bytes apart, inverted, rows
// reversed with flip) to the target size; a zero-filled block the caller frees with QvSysFree, or
// NULL.
PBYTE PatternFill(const BYTE* bits, BOOL flip, ULONG width, ULONG height, ULONG targetWidth, ULONG targetHeight);

// The brush's colours as QVPatFill reads them: the index, colour A (entry 0) and colour B (entry 1)
// exchanged with invert; a table shorter than two entries reads black for a missing entry 0 and
// white for a missing entry 1. FALSE: no realisation.
struct QVBRUSHCOLORS {
  ULONG iIndex;
  ULONG ulColorA;  // 0x00BBGGRR
  ULONG ulColorB;
  const RealizedBrush* prb;
};
BOOL QVGetBrushColors(BRUSHOBJ* pbo, BOOL invert, QVBRUSHCOLORS* out);

// Whether hatch h, downloaded plain (inverted 0) or inverted (1), is in the printer; and the record
// of a download. The cache's hatch mask holds the plain downloads; inverted ones are kept beside
// it, so each variant is downloaded once and a use of the other variant sends its own bytes.
BOOL QVHatchLoaded(const PDEV* pdev, ULONG hatch, BOOL inverted);
void QVHatchSetLoaded(PDEV* pdev, ULONG hatch, BOOL inverted);

// Sends "%d;%d;%d;%dsp{E" for a pattern of side x side dots under the pattern number (16 more while
// an overlay is being recorded) with the bytes given.
void QVDownloadPattern(PDEV* pdev, LONG number, LONG side, const BYTE* bytes);
