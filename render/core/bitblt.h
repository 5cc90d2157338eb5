// Bit-block transfers and copies onto the device surface: what the printer draws itself
// (rectangles, black-and-white bit images, mask images) and what goes back to the engine, whose
// results return through DrvCopyBits as bit images.
#pragma once
#include "render/core/path.h"
#include "render/core/pdev.h"
#include "render/core/statecache.h"

// Bits of the halftone byte (PDEV::xfer.bFlag).
enum : BYTE {
  QV_HT_STRETCH = 0x01,    // a halftone stretch of the engine is running
  QV_HT_MASKPASS = 0x10,   // the mask pass of an old-generation masked transfer
  QV_HT_AFTERMASK = 0x20,  // after that mask pass
  QV_HT_ENGCALL = 0x40,    // an engine call made by the driver is running: its write-back keeps the ROP4
};

// RopState flags of the copies.
enum : ULONG {
  QV_ROPF_PATTERN = 0x1,   // a brush pattern is being defined
  QV_ROPF_POLARITY = 0x2,  // the pattern bits already have the printer's polarity
  QV_ROPF_PEN = 0x8,       // the pattern being defined is the pen's (an image's raster operation)
};

// The PDEV of a surface, or NULL with ERROR_INVALID_PARAMETER when its signature is wrong.
PDEV* GetOurPDEV(SURFOBJ* pso);


BOOL QVNewBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                 POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL QVBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
              POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);

// EngStretchBlt in HALFTONE mode onto the device surface; the engine's 1-bit result comes back
// through DrvCopyBits, inverted when invert is set.
BOOL QVHalftoneBlt(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclTrg, RECTL* prclSrc, POINTL* pptlMask,
                   BOOL invert);
// A locked 1-bit top-down bitmap of the target's size with the mask stretched onto it
// (BLACKONWHITE, or HALFTONE with halftone set); *phsurf receives its handle. NULL on failure.
SURFOBJ* StretchMask(PDEV* pdev, SURFOBJ* psoMask, POINTL* pptlMask, HSURF* phsurf, const RECTL* prclTrg,
                     BOOL halftone);
void FreeStretchedMask(SURFOBJ* pso, HSURF hsurf);
// Sends a mask of the target's size as 1-bit images at (x, y), inverted when invert is set.
BOOL DownLoadMask(PDEV* pdev, SURFOBJ* psoMask, CLIPOBJ* pco, LONG x, LONG y, BOOL invert);
BOOL QVPreMask(SURFOBJ* psoTrg, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
               POINTL* pptlHTOrg, RECTL* prclTrg, POINTL* pptlMask, BOOL stretch);
void QVPostMask(SURFOBJ* psoTrg);

// TRUE when the source can go out as a black-and-white bit image; fills the palette copy.
BOOL QVIsHTCompatibleSurfObj(PDEV* pdev, SURFOBJ* pso, XLATEOBJ* pxlo);
// Sends a 1-bit source as bit images with its top-left at (x, y). FALSE without memory.
BOOL QVOutputHTCompatibleBits(PDEV* pdev, SURFOBJ* pso, CLIPOBJ* pco, LONG x, LONG y, BOOL invert);
// The same for the part area of the source (cut to the source), its top-left at (x, y).
BOOL QVOutputHTCompatibleArea(PDEV* pdev, SURFOBJ* pso, const RECTL* area, CLIPOBJ* pco, LONG x, LONG y,
                              BOOL invert);

// Sends the part area of a 1-bit source at (x, y) under the clip, in bands of at most 64 KB;
// a source bit b prints as ink when ink[b] is set. With imageState the raster operation (new
// generation) or pen and background mode (old generation) of the ROP4 are selected first.
BOOL QVSendBitsClipped(PDEV* pdev, SURFOBJ* pso, const RECTL* area, CLIPOBJ* pco, LONG x, LONG y,
                       const BOOL ink[2], BOOL imageState);

// The gray-image road of the copies: 1 sent, 0 failed, -1 not taken (the caller goes on).
LONG QVCopyGrayImage(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                     RECTL* prclTrg, POINTL* pptlSrc, BOOL invert);
// The brush of a pattern operation made the printer's: 1 done, 0 failed, -1 not taken (the
// engine draws the operation).
LONG QVBltPatFill(PDEV* pdev, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4, RECTL* prclTrg, BOOL invert, CLIPOBJ* pco,
                  BOOL pen, SURFOBJ* psoMask, POINTL* pptlMask);

// The read-back colour of the device surface is black while set (state of the device).
inline void QVSetZeroSurf(PDEV* pdev, BOOL on) { pdev->xfer.ulZeroSurf = on ? 1 : 0; }
