// Routines of the clipping, raster-operation and transfer code that the brush and gray-image code
// calls. Their own files define them; the definitions in brushseam.cpp are weak and stand in only
// where those files are not linked.
#pragma once
#include "render/core/pdev.h"

// Clip object into printer state: 0 whole area, 1 one rectangle, -1 a printer clip path, 3 the
// caller enumerates the rectangles. out (when given) receives the bounds of what was set.
int QVbDoClipObj(PDEV* pdev, CLIPOBJ* pco, RECTL* out);
// The current ROP4 as printer raster op and draw-object kind.
BOOL QVNewSelectRop3(RopState* rop, PrinterStateCache* cache, OutputChannel* channel);
// The engine's EngStretchBlt in HALFTONE mode onto the device surface; its result.
BOOL QVHalftoneBlt(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclTrg, RECTL* prclSrc, POINTL* pptlMask,
                   BOOL invert);
// The mask pass of old-generation masked blits and of masked stretches.
BOOL QVPreMask(SURFOBJ* psoTrg, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
               RECTL* prclTrg, POINTL* pptlMask, BOOL stretch);
void QVPostMask(SURFOBJ* psoTrg);
