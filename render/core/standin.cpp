// Drawing, document and banding entries until their work is built. A device's output
// channel stays closed, so, as for any closed channel, drawing calls succeed at once without
// output; the calls of a device that is not this driver's fail.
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

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
               POINTL*, ROP4) {
  return _Closed(psoTrg);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) { return _Closed(psoDest); }

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                   RECTL*, POINTL*, ULONG) {
  return _Closed(psoDest);
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  return _Closed(pso);
}

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR, DWORD) { return QVCheckSurfacePDEV(pso) != nullptr; }
BOOL DrvEndDoc(SURFOBJ* pso, FLONG) { return QVCheckSurfacePDEV(pso) != nullptr; }
BOOL DrvStartPage(SURFOBJ* pso) { return QVCheckSurfacePDEV(pso) != nullptr; }
BOOL DrvSendPage(SURFOBJ* pso) { return QVCheckSurfacePDEV(pso) != nullptr; }

#if defined(QV_NT40)
BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX) { return _Closed(pso); }

// The PDEV of a banding surface.
static PDEV* _BandingPdev(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = QVCheckSurfacePDEV(pso);
  if (!pdev) return nullptr;
  if (!pdev->band.ulBanding || !pptl) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return pdev;
}

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = _BandingPdev(pso, pptl);
  if (!pdev) return FALSE;
  pdev->band.rclBand = RECTL{0, 0, pdev->band.lBandWidth, pdev->band.lBandHeight};
  *pptl = POINTL{0, 0};
  return TRUE;
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = _BandingPdev(pso, pptl);
  if (!pdev) return FALSE;
  RECTL& r = pdev->band.rclBand;
  r.top += pdev->band.lBandHeight;
  r.bottom = r.top + pdev->band.lBandHeight;
  if (r.bottom > pdev->page.lPrintHeight) r.bottom = pdev->page.lPrintHeight;
  if (r.top >= pdev->page.lPrintHeight) {
    *pptl = POINTL{-1, -1};
    return TRUE;
  }
  *pptl = POINTL{0, r.top};
  return TRUE;
}
#endif

}  // extern "C"
