// Colour sources as coded 8-bit gray images: the conversion of a source's colours to gray on
// private copies, the gray image writer and the gray road of the copies.
#pragma once
#include "render/core/bitblt.h"
#include "render/core/pdev.h"

// Gray coding choices of the image writer.
enum : LONG { QV_GRAY_CODING_ROWS = 10, QV_GRAY_CODING_BLOCKS = 11 };

// What QVTransColor replaced in the source and its translation, to be put back by RestoreSrc.
struct QVSRCSAVE {
  SURFOBJ* pso;     // the source whose bits were replaced, or NULL
  PVOID pvBits;     // its own bit buffer
  PVOID pvScan0;    // its own first scan line
  PVOID pvCopy;     // the converted copy of the bits
  XLATEOBJ* pxlo;   // the translation whose table was replaced, or NULL
  ULONG* pulXlate;  // its own table
  ULONG* pulCopy;   // the converted table
};

// Converts the source's colours to gray, (30 red + 59 green + 11 blue) / 100, on copies: the bits
// of 16 (without bit fields), 24 and 32-bit sources, the table of the others. FALSE without memory
// for a copy (the source is then untouched and save holds nothing).
BOOL QVTransColor(QVSRCSAVE* save, SURFOBJ* pso, XLATEOBJ* pxlo);
// Frees the copies and puts the source's own bits and table back. Safe on an empty save.
void RestoreSrc(QVSRCSAVE* save);

// A source rectangle drawn into a new 8-bit top-down gray bitmap of cx x cy through the gray
// conversion: EngStretchBlt in the given mode, the target rectangle prclWhole (NULL: 0,0 to
// cx,cy; a larger one makes the bitmap the part of it that falls on 0,0 to cx,cy) with the sides
// exchanged where mirrored. The bitmap comes back locked in *ppso (its handle in *phsurf) for
// QVFreeGrayImage; FALSE on failure, with nothing left to free.
BOOL QVGrayImage(SURFOBJ* psoSrc, SURFOBJ* psoMask, XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                 RECTL* prclSrc, POINTL* pptlMask, LONG cx, LONG cy, BOOL mirrorX, BOOL mirrorY, ULONG mode,
                 HSURF* phsurf, SURFOBJ** ppso, const RECTL* prclWhole);
void QVFreeGrayImage(HSURF hsurf, SURFOBJ* pso);

// Sends an 8-bit top-down gray source as one gray image at (x, y) covering targetWidth x
// targetHeight dots, its data at the two resolutions, coded band by band (coding 10 with scale 1,
// or coding 11 with scale 1 or 2). TRUE, or FALSE without memory (nothing is sent then).
BOOL QVOutputGrayscaleBits(PDEV* pdev, SURFOBJ* pso, CLIPOBJ* pco, LONG x, LONG y, LONG targetWidth, LONG targetHeight,
                           BOOL invert, LONG xRes, LONG yRes, LONG coding, LONG scale);

// The gray road of the copies (QVCopyGrayImage, bitblt.h): the source rectangle at the target's
// size as one gray image, coding 10 in the new generation and 11 in the old, with invert.

// The part of a target rectangle that can show: cut to the surface (the page without one) and to
// the clip's bounds. FALSE when nothing shows.
BOOL QVVisiblePart(PDEV* pdev, SURFOBJ* psoTrg, CLIPOBJ* pco, const RECTL* prcl, RECTL* prclShow);
// Whether every pixel of an 8-bit gray bitmap is black or white.
BOOL QVTwoLevel(const SURFOBJ* pso);
// A black-and-white gray bitmap whose pixels are kx x ky dots from (x, y), sent through the
// bit-image road over the dots of prclDots: its white pixels become the 1 bits of a 1-bit copy,
// its black ones print.
BOOL QVSendTwoLevel(PDEV* pdev, SURFOBJ* gray, CLIPOBJ* pco, LONG x, LONG y, LONG kx, LONG ky, const RECTL* prclDots,
                    BOOL invert);
