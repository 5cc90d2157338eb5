// Strings of glyphs as a graphics DLL sees them: the string object with its glyph positions and
// batches, glyph images of TrueType fonts, and the engine's own text drawing.
#pragma once
#include "platform/engine/ddi.h"

// ---- Glyph positions: a glyph handle, its image (TrueType fonts, the small images the string
// holds, up to 16 MB; NULL for device fonts and the other glyphs, whose images FONTOBJ_cGetGlyphs
// gives) and its character origin on the baseline in device pixels.
typedef struct _GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;
} GLYPHPOS, *PGLYPHPOS;
static_assert(offsetof(GLYPHPOS, pgdf) == sizeof(void*) && offsetof(GLYPHPOS, ptl) == 2 * sizeof(void*));

// ---- String objects
enum : FLONG {
  SO_FLAG_DEFAULT_PLACEMENT = 0x00000001,  // glyphs placed by the font's advances
  SO_HORIZONTAL = 0x00000002,              // the baseline runs along the x axis
  SO_VERTICAL = 0x00000004,                // the baseline runs along the y axis
  SO_REVERSED = 0x00000008,                // right to left, or bottom to top
  SO_ZERO_BEARINGS = 0x00000010,
  SO_CHAR_INC_EQUAL_BM_BASE = 0x00000020,
  SO_MAXEXT_EQUAL_BM_SIDE = 0x00000040,
};

// A string: cGlyphs glyphs; ulCharInc the fixed advance (pixels) between glyph origins of a
// horizontal or vertical string whose advances are all equal, else 0; rclBkGround the box the
// string's cells cover (exclusive right and bottom). pgp holds all positions when the string
// fits one batch, else it is NULL and STROBJ_bEnum gives them batch by batch. pwszOrg is the
// string's Unicode text, one character per glyph.
struct _STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;    // SO_*
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
};
static_assert(offsetof(STROBJ, rclBkGround) == 12 && offsetof(STROBJ, pgp) == 32);

// Modes of FONTOBJ_cGetGlyphs.
enum : ULONG { FO_GLYPHBITS_MODE = 1 };

// ---- Driver entry of text output (registered as INDEX_DrvTextOut)
typedef BOOL (*PFN_DrvTextOut)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                               RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

extern "C" {

// Restarts the batches of a string.
QV_API void STROBJ_vEnumStart(STROBJ* pstro);
// The next batch: its count and positions (made for the call, kept until the next one); TRUE
// while more batches follow it. A string whose pgp is set is one batch.
QV_API BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);
// The images of glyphs of a TrueType font object (iMode FO_GLYPHBITS_MODE): *ppvGlyph points
// to the GLYPHDATA of the first handle, whose gdf.pgb is its GLYPHBITS; the number given (1),
// or 0 for a device font, an unknown object or a handle the face does not have. The latest image
// stays until the next call; the earlier ones of a text call too while they fit 16 MB.
QV_API ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph);

// The engine draws a TrueType string itself: the opaque rectangle with pboOpaque, the glyphs
// and then the extra rectangles (a list ending with an all-zero rectangle; underline and
// strike-out bars) with pboFore under the foreground mix (low byte of mix). Into a bitmap, or,
// for a device surface, into a bitmap of the text's bounds that goes to the driver's DrvBitBlt
// (with a mask of the pixels drawn) or DrvCopyBits. FALSE (ERROR_NOT_SUPPORTED) for a device
// font, whose glyphs only the printer has.
QV_API BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                       BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

}  // extern "C"
