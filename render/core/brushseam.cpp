// Plain forms of the clipping, raster-operation and transfer routines the brush and gray-image code
// calls. They are weak: the clipping and transfer files, where linked, define them in full.
#include "render/core/brushseam.h"

#define QV_WEAK __attribute__((weak))

// The clip object's bounds as the clip area, or the caller enumerates a complex region.
QV_WEAK int QVbDoClipObj(PDEV* pdev, CLIPOBJ* pco, RECTL* out) {
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, nullptr);
    if (pco && out) *out = pco->rclBounds;
    return 0;
  }
  if (out) *out = pco->rclBounds;
  if (pco->iDComplexity == DC_RECT) {
    QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, &pco->rclBounds);
    return 1;
  }
  return 3;
}

// The ROP4's raster operation (the byte where the mask is 0), kind 3 when it reads a source.
QV_WEAK BOOL QVNewSelectRop3(RopState* rop, PrinterStateCache* cache, OutputChannel* channel) {
  const ULONG op = (rop->ulRop4 >> 8) & 0xFF;
  const BOOL source = ((op >> 2) & 0x33) != (op & 0x33);
  return QVSetDrawObjectAndROP(cache, channel, (LONG)op, source ? 3 : 1);
}

QV_WEAK BOOL QVHalftoneBlt(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                           COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclTrg, RECTL* prclSrc, POINTL* pptlMask,
                           BOOL) {
  POINTL zero = {0, 0};
  return EngStretchBlt(psoTrg, psoSrc, psoMask, pco, pxlo, pca ? pca : &pdev->ca, pptlHTOrg ? pptlHTOrg : &zero,
                       prclTrg, prclSrc, pptlMask, HALFTONE);
}

QV_WEAK BOOL QVPreMask(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, POINTL*, BOOL) {
  return TRUE;
}

QV_WEAK void QVPostMask(SURFOBJ*) {}
