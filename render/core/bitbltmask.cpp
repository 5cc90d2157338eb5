// The mask side of the transfers: masks stretched to the target, sent as mask images, the mask
// pass of old-generation masked transfers, and the engine's halftoning onto the device surface.
#include "render/core/bitblt.h"
#include "render/core/cmdtemplates.h"
#include "settings/sysdep.h"

BOOL QVHalftoneBlt(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclTrg, RECTL* prclSrc, POINTL* pptlMask,
                   BOOL invert) {
  if (!pdev) return FALSE;
  const BYTE saved = pdev->xfer.bFlag & QV_HT_STRETCH;
  pdev->xfer.bFlag |= QV_HT_STRETCH;
  // While the stretch runs, ulPalXor is 0x00FFFFFF with invert and 0 without; afterwards it is set
  // to 0, not to its earlier value.
  pdev->xfer.ulPalXor = invert ? 0x00FFFFFF : 0;
  POINTL origin = {0, 0};
  // A missing colour adjustment falls back to the PDEV's own, and a missing halftone origin to
  // (0,0).
  BOOL ok = EngStretchBlt(psoTrg, psoSrc, psoMask, pco, pxlo, pca ? pca : &pdev->ca, pptlHTOrg ? pptlHTOrg : &origin,
                          prclTrg, prclSrc, pptlMask, HALFTONE);
  pdev->xfer.ulPalXor = 0;
  pdev->xfer.bFlag = (BYTE)((pdev->xfer.bFlag & ~QV_HT_STRETCH) | saved);
  return ok;
}

// The source window has the target's size, read from pptlMask. For example, a 100x50 target with
// mask point (10,20) reads (10,20)-(110,70) into a 100x50 top-down 1-bpp bitmap. On success,
// release the locked surface and *phsurf through FreeStretchedMask.
SURFOBJ* StretchMask(PDEV* pdev, SURFOBJ* psoMask, POINTL* pptlMask, HSURF* phsurf, const RECTL* prclTrg,
                     BOOL halftone) {
  // *phsurf is cleared first, so every failing return leaves it null, and any bitmap made so far
  // is deleted before returning.
  if (phsurf) *phsurf = nullptr;
  if (!pdev || !psoMask || !phsurf || !prclTrg) return nullptr;
  const LONG w = prclTrg->right - prclTrg->left, h = prclTrg->bottom - prclTrg->top;
  if (w <= 0 || h <= 0) return nullptr;
  HBITMAP hbm = EngCreateBitmap(SIZEL{w, h}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  if (!hbm) return nullptr;
  SURFOBJ* so = EngLockSurface((HSURF)hbm);
  if (!so) {
    EngDeleteSurface((HSURF)hbm);
    return nullptr;
  }
  const POINTL m = pptlMask ? *pptlMask : POINTL{0, 0};
  RECTL dst = {0, 0, w, h}, src = {m.x, m.y, m.x + w, m.y + h};
  POINTL origin = {0, 0};
  if (!EngStretchBlt(so, psoMask, nullptr, nullptr, nullptr, &pdev->ca, &origin, &dst, &src, nullptr,
                     halftone ? HALFTONE : BLACKONWHITE)) {
    EngUnlockSurface(so);
    EngDeleteSurface((HSURF)hbm);
    return nullptr;
  }
  *phsurf = (HSURF)hbm;
  return so;
}

void FreeStretchedMask(SURFOBJ* pso, HSURF hsurf) {
  if (pso) EngUnlockSurface(pso);
  if (hsurf) EngDeleteSurface(hsurf);
}

BOOL DownLoadMask(PDEV* pdev, SURFOBJ* psoMask, CLIPOBJ* pco, LONG x, LONG y, BOOL invert) {
  if (!pdev || !psoMask) return FALSE;
  // The pair {invert, !invert} goes to QVSendBitsClipped as the ink table, so invert swaps its two
  // entries.
  const BOOL ink[2] = {invert, !invert};
  const RECTL all = {0, 0, psoMask->sizlBitmap.cx, psoMask->sizlBitmap.cy};
  return QVSendBitsClipped(pdev, psoMask, &all, pco, x, y, ink, FALSE);
}

BOOL QVPreMask(SURFOBJ* psoTrg, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
               RECTL* prclTrg, POINTL* pptlMask, BOOL stretch) {
  PDEV* pdev = GetOurPDEV(psoTrg);
  if (!pdev || !psoMask || !prclTrg) return FALSE;
  RasterXferState& x = pdev->xfer;
  const ULONG savedBlack = x.ulBlack, savedWhite = x.ulWhite;
  // The hint says which mask bits are ink: 0 its 0 bits, 1 its 1 bits.
  ULONG hint;
  HSURF hs = nullptr;
  SURFOBJ* mask = psoMask;
  RECTL area = {0, 0, 0, 0};
  if (stretch) {
    mask = StretchMask(pdev, psoMask, pptlMask, &hs, prclTrg, TRUE);
    if (!mask) return FALSE;
    area = RECTL{0, 0, mask->sizlBitmap.cx, mask->sizlBitmap.cy};
    hint = 1;
  } else {
    // The ROP4's low byte is the foreground operation and the next byte the background. When both
    // are among plain's four codes, no mask pass is sent and the flags stay untouched.
    const BYTE fg = (BYTE)pdev->rop.ulRop4, bg = (BYTE)(pdev->rop.ulRop4 >> 8);
    auto plain = [](BYTE r) { return r == 0x00 || r == 0xCC || r == 0xF0 || r == 0xFF; };
    if (plain(fg) && plain(bg)) return TRUE;
    // Foreground plain gives hint 1, else background plain gives 0, else 1. For example, fg 0xCC
    // and bg 0x66 give hint 1.
    hint = plain(fg) ? 1 : plain(bg) ? 0 : 1;
    const POINTL m = pptlMask ? *pptlMask : POINTL{0, 0};
    area = RECTL{m.x, m.y, m.x + (prclTrg->right - prclTrg->left), m.y + (prclTrg->bottom - prclTrg->top)};
  }
  x.ulBlack = hint;
  // Hint 1 sets black 1 and white 0; hint 0 sets black 0 and white 0xFFFFFF.
  x.ulWhite = hint ? 0 : 0xFFFFFF;
  x.bFlag |= QV_HT_MASKPASS;
  BOOL ok = QVOutputHTCompatibleArea(pdev, mask, &area, pco, prclTrg->left, prclTrg->top, FALSE);
  x.ulBlack = savedBlack;
  x.ulWhite = savedWhite;
  // QV_HT_AFTERMASK is set only when the pass succeeded; QVPostMask clears it later.
  x.bFlag = (BYTE)((x.bFlag & ~(QV_HT_MASKPASS | QV_HT_AFTERMASK)) | (ok ? QV_HT_AFTERMASK : 0));
  // Only a stretched mask belongs to this function. Otherwise null is passed and hs is still null,
  // so the caller's mask stays locked.
  FreeStretchedMask(stretch ? mask : nullptr, hs);
  return ok;
}

void QVPostMask(SURFOBJ* psoTrg) {
  PDEV* pdev = QVCheckSurfacePDEV(psoTrg);
  if (pdev) pdev->xfer.bFlag &= (BYTE)~QV_HT_AFTERMASK;
}
