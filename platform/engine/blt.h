// Bit-block transfers, stretching and colour translation as a graphics DLL sees them: the
// colour translation record, the stretch modes, the hatch styles, the engine's drawing
// services for bitmaps and the driver entries they hand results back through.
#pragma once
#include "platform/engine/ddi.h"

// ---- Colour translation
enum : FLONG { XO_TRIVIAL = 0x00000001, XO_TABLE = 0x00000002, XO_TO_MONO = 0x00000004 };
enum : ULONG { XO_SRCPALETTE = 1, XO_DESTPALETTE = 2, XO_DESTDCPALETTE = 3 };

// How source colours become target colours. With XO_TABLE, pulXlate holds cEntries target
// values indexed by the source's colour index; the engine reads the table through this
// record at every call, so a driver may point it at a converted copy of its own.
typedef struct _XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;  // PAL_* of the source palette
  USHORT iDstType;  // PAL_* of the target palette
  ULONG cEntries;
  ULONG* pulXlate;
} XLATEOBJ;
static_assert(offsetof(XLATEOBJ, flXlate) == 4);
static_assert(offsetof(XLATEOBJ, iSrcType) == 8 && offsetof(XLATEOBJ, iDstType) == 10);
static_assert(offsetof(XLATEOBJ, cEntries) == 12);
static_assert(offsetof(XLATEOBJ, pulXlate) == 16 && sizeof(XLATEOBJ) == 16 + sizeof(void*));

// ---- Stretch modes

// ---- Hatch styles of brushes; brushes at HS_API_MAX and above are pattern brushes.
enum : ULONG {
  HS_HORIZONTAL = 0,
  HS_VERTICAL = 1,
  HS_FDIAGONAL = 2,
  HS_BDIAGONAL = 3,
  HS_CROSS = 4,
  HS_DIAGCROSS = 5,
  HS_SOLIDCLR = 6,
  HS_DITHEREDCLR = 7,
  HS_API_MAX = 12,
};

// ---- Driver entries of the transfers (registered as INDEX_DrvBitBlt and so on)
typedef BOOL (*PFN_DrvBitBlt)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                              ROP4 rop4);
typedef BOOL (*PFN_DrvCopyBits)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                                POINTL* pptlSrc);
typedef BOOL (*PFN_DrvStretchBlt)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                  COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                  POINTL* pptlMask, ULONG iMode);
typedef BOOL (*PFN_DrvRealizeBrush)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                    XLATEOBJ* pxlo, ULONG iHatch);

extern "C" {

// A raster operation over the target rectangle. ROP4: the high byte is the ternary raster
// operation where the mask bit is 0, the low byte where it is 1 (bit index of a ternary
// code = pattern * 4 + source * 2 + target). The source, mask and brush are read only when
// the operation uses them; a ROP4 whose two bytes differ needs a 1-bit mask. The rectangle
// is cut to the target, the source and the mask surfaces. A device surface is drawn through
// the driver's DrvCopyBits: the engine reads the area back, draws it and hands it back.
QV_API BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                      ROP4 rop4);
// A copy between two engine bitmaps through the colour translation.
QV_API BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                        POINTL* pptlSrc);
// A scaled copy of the source rectangle onto the target rectangle (right < left or bottom <
// top mirrors). With a mask (at the source's scale, its origin at pptlMask) the source goes
// where the mask bit is 1. HALFTONE dithers onto 1-bit targets (on a device surface the
// 1-bit result comes back through DrvCopyBits); BLACKONWHITE and WHITEONBLACK keep black or
// white pixels when shrinking (AND or OR of the translated values); COLORONCOLOR samples.
QV_API BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                          POINTL* pptlMask, ULONG iMode);

// The target value of a source colour index.
QV_API ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
// Entries of the source or target palette (XO_SRCPALETTE, XO_DESTPALETTE): indexed palettes
// give their colours, bit-field palettes their three masks, RGB palettes nothing. With pPal
// NULL the count that would be copied; else the count copied (at most cPal).
QV_API ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);

}  // extern "C"
