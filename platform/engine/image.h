// Images, brushes, clips and colour translations for the host and the tests (not part of
// what the driver sees): source bitmaps from PBM and PGM files, the image call of a device
// context that goes through the driver's transfer entries when its surface hooks them, and
// the switch between the plain and the fast raster code.
#pragma once
#include "platform/engine/dc.h"

// Colours here are palette entries: red in the low byte, then green, then blue (0x00BBGGRR).
enum QvEngBrushStyle : ULONG {
  QV_BRUSH_SOLID = 0,
  QV_BRUSH_NULL = 1,
  QV_BRUSH_HATCH = 2,    // hatch lines in color on bkColor
  QV_BRUSH_PATTERN = 3,  // the pattern bitmap tiled from the brush origin, through its palette
};

struct QvEngBrush {
  ULONG style;
  ULONG color;
  ULONG hatch;      // HS_HORIZONTAL .. HS_DIAGCROSS
  ULONG bkColor;
  HBITMAP pattern;  // kept by the caller while the brush is in use
};

// What a driver's DrvRealizeBrush receives for a brush: the pattern surface (an 8x8 1-bit
// hatch whose 0 bits are the lines, or the pattern bitmap itself), the mask surface (NULL:
// the brush is opaque), the translation of the pattern's colours to the target's, and the
// hatch index (HS_API_MAX for a pattern brush).
struct QvEngBrushSurfaces {
  SURFOBJ* psoPattern;
  SURFOBJ* psoMask;
  XLATEOBJ* pxlo;
  ULONG iHatch;
  HSURF hsurfPattern;  // the engine's, when it made the pattern surface
};

// Options of an image call; NULL takes the defaults (HALFTONE, no brush, origins 0,0).
struct QvEngDrawOptions {
  ULONG stretchMode;       // 0: HALFTONE
  const QvEngBrush* brush; // the brush of ROP4s that use a pattern
  POINTL brushOrigin;
  POINTL halftoneOrigin;
};

extern "C" {

// ---- Source bitmaps
// A top-down bitmap of a PBM's (bitsPerPixel 1: set bits are black) or a PGM's (8: 0 is
// black, 255 white) pixels, rows stride bytes apart, with a palette that says so: white and
// black for 1 bit, a gray ramp for 8 bits. NULL on bad arguments or without memory.
QV_API HBITMAP QvEngCreateImage(LONG width, LONG height, ULONG bitsPerPixel, const BYTE* pixels, LONG stride);
// The same from the bytes of a PBM (P1, P4) or PGM (P2, P5; maximum values up to 65535 are
// scaled to 255) file. A damaged, truncated or oversized file is refused: NULL with
// ERROR_INVALID_DATA and a message (QvPlatformLastMessage).
QV_API HBITMAP QvEngReadPnm(const BYTE* data, SIZE_T size);
QV_API HBITMAP QvEngLoadPnm(const char* path);
// Gives a bitmap the colours of a palette (a copy of it; the handle may be deleted after).
QV_API BOOL QvEngSetBitmapPalette(HBITMAP hbm, HPALETTE hpal);

// ---- Colour translation between two palettes (NULL: the default palette of the format:
// black and white, the 16 standard colours, a gray ramp, 5-5-5 bit fields, blue-green-red).
QV_API XLATEOBJ* QvEngCreateXlate(HPALETTE hpalSrc, ULONG iSrcFormat, HPALETTE hpalDst, ULONG iDstFormat);
// The translation from a surface's colours to another's (their own palettes, their devices'
// or the defaults).
QV_API XLATEOBJ* QvEngCreateSurfaceXlate(SURFOBJ* psoSrc, SURFOBJ* psoDst);
QV_API void QvEngDeleteXlate(XLATEOBJ* pxlo);

// ---- Clip and brush objects for engine and driver calls
// A clip of count rectangles (count 0: nothing is drawn; rects NULL: no clipping); the same
// object as QvEngCreateClipRects (dcdraw.h) makes.
QV_API CLIPOBJ* QvEngCreateClip(const RECTL* rects, ULONG count);
QV_API void QvEngDeleteClip(CLIPOBJ* pco);
// A brush realised for a target surface's colours (solid colours carry their target value).
QV_API BRUSHOBJ* QvEngCreateBrush(const QvEngBrush* brush, SURFOBJ* psoTarget);
QV_API void QvEngDeleteBrush(BRUSHOBJ* pbo);
// The surfaces a driver's DrvRealizeBrush gets for a hatch or pattern brush and a target;
// FALSE for solid and null brushes. Freed with QvEngFreeBrushSurfaces.
QV_API BOOL QvEngGetBrushSurfaces(const QvEngBrush* brush, SURFOBJ* psoTarget, QvEngBrushSurfaces* out);
QV_API void QvEngFreeBrushSurfaces(QvEngBrushSurfaces* s);

// ---- The image call of a device context
// Draws a bitmap onto the page at dest (right and bottom exclusive; a rectangle of another
// size stretches, reversed sides mirror) with a ROP4 and, for ROP4s whose bytes differ, a
// 1-bit mask of the bitmap's size (set bits take the low byte). clip NULL: none. The call
// goes to the driver's DrvCopyBits, DrvBitBlt or DrvStretchBlt when the surface hooks them,
// else to the engine. A stretch with another ROP4 or a mask stretches the bitmap and the
// mask first (COLORONCOLOR) and transfers them unscaled.
QV_API BOOL QvEngDrawImage(QvDC* dc, HBITMAP bitmap, const RECTL* dest, ROP4 rop4, HBITMAP mask, const RECTL* clip,
                           const QvEngDrawOptions* options);

// ---- Raster code
// TRUE: every transfer runs the plain pixel-by-pixel code instead of the fast row code (also
// set by the environment variable QV_RASTER_PLAIN=1 at start).
QV_API void QvEngSetRasterPlain(BOOL plain);
QV_API BOOL QvEngRasterPlain(void);
// Fills of paths of at least `edges` points and curves take the engine's own scanline road
// instead of the drawing library's (off the plain road; 0: the default, 65536), in bands of
// `bandRows` rows (0: as many as 16 MiB of cells hold); their solid wide lines are stroked in
// runs of `strokeRun` segments (0: 4096).
QV_API void QvEngSetScanFill(size_t edges, ULONG bandRows, ULONG strokeRun);
// Where the calling thread is with respect to the engine's drawing libraries (Cairo, and
// FreeType's allocations), told to a program so that it can tell the library's allocations from
// its own: outside, inside, or inside a call whose memory the engine has made sure of first (see
// raster.cpp).
enum : ULONG { QV_DRAWING_OUTSIDE = 0, QV_DRAWING_INSIDE = 1, QV_DRAWING_RESERVED = 2 };
// The engine calls scope with each change; NULL for none.
QV_API void QvEngSetDrawingLibraryScope(void (*scope)(ULONG state));

}  // extern "C"
