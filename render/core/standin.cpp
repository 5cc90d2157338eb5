// Drawing entries until their work is built. While a device's output channel is closed, as
// for any closed channel, drawing calls succeed at once without output; inside a document they
// fail as not implemented; the calls of a device that is not this driver's fail.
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

BOOL DrvTextOut(SURFOBJ* pso, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  return _Closed(pso);
}

#if defined(QV_NT40)
BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX) { return _Closed(pso); }
#endif

}  // extern "C"
