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


BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                   RECTL*, POINTL*, ULONG) {
  return _Closed(psoDest);
}


}  // extern "C"

// Gray images are not sent: the copies take the halftone road.
LONG QVCopyGrayImage(PDEV*, SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, BOOL) { return -1; }

// Brush patterns are not made the printer's: the engine draws the pattern operations.
LONG QVBltPatFill(PDEV*, BRUSHOBJ*, POINTL*, ROP4, RECTL*, BOOL, CLIPOBJ*, BOOL, SURFOBJ*, POINTL*) { return -1; }
