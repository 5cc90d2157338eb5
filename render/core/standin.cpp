// Drawing entries until their work is built. While a device's output channel is closed, as
// for any closed channel, drawing calls succeed at once without output; inside a document they
// fail as not implemented; the calls of a device that is not this driver's fail.
#include "render/core/bitblt.h"
#include "render/core/pdev.h"

// 1 when the call may end at once: the PDEV is this driver's and its channel is closed.
static BOOL _Closed(const SURFOBJ* pso) {
  PDEV* pdev = QVCheckSurfacePDEV(pso);
  if (!pdev) return FALSE;
  if (pdev->chnl.lState != QV_CHNL_CLOSED) {
    QVSetError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  return TRUE;
}

extern "C" {

BOOL DrvRealizeBrush(BRUSHOBJ*, SURFOBJ* psoTarget, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) {
  if (QVCheckSurfacePDEV(psoTarget)) QVSetError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

ULONG DrvDitherColor(DHPDEV dhpdev, ULONG, ULONG, ULONG*) {
  // The engine halftones the colour itself.
  return QVCheckPDEV(dhpdev) ? DCR_HALFTONE : DCR_SOLID;
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX) {
  return _Closed(pso);
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) { return _Closed(pso); }

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*,
                          MIX, FLONG) {
  return _Closed(pso);
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                   RECTL*, POINTL*, ULONG) {
  return _Closed(psoDest);
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  return _Closed(pso);
}

#if defined(QV_NT40)
BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX) { return _Closed(pso); }
#endif

}  // extern "C"

// The clip as printer state: the whole area, or one rectangle (sent with inclusive right and
// bottom); a complex clip, and a rectangle too thin for the clip-area command, are left to the
// caller's rectangles.
int QVbDoClipObj(PDEV* pdev, CLIPOBJ* pco, RECTL* out) {
  if (!pdev) return 0;
  pdev->page.ulClipPathSame = 0;
  if (pco && pco->iDComplexity == DC_RECT &&
      (pco->rclBounds.right - pco->rclBounds.left < 2 || pco->rclBounds.bottom - pco->rclBounds.top < 2)) {
    if (out) *out = pco->rclBounds;
    return 3;
  }
  if (pco && pco->iDComplexity == DC_RECT) {
    const RECTL& b = pco->rclBounds;
    const RECTL inclusive = {b.left, b.top, b.right - 1, b.bottom - 1};
    QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, &inclusive);
    if (out) *out = b;
    return 1;
  }
  if (pco && pco->iDComplexity == DC_COMPLEX) {
    if (out) *out = pco->rclBounds;
    return 3;
  }
  if (pco && out) *out = pco->rclBounds;
  QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, nullptr);
  return 0;
}

// Gray images are not sent: the copies take the halftone road.
LONG QVCopyGrayImage(PDEV*, SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, BOOL) { return -1; }

// Brush patterns are not made the printer's: the engine draws the pattern operations.
LONG QVBltPatFill(PDEV*, BRUSHOBJ*, POINTL*, ROP4, RECTL*, BOOL, CLIPOBJ*, BOOL, SURFOBJ*, POINTL*) { return -1; }
