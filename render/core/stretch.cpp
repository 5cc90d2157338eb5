// DrvStretchBlt: scaled copies, halftoned by the engine, or sent as gray images whose data
// resolution and coding follow the scale.
#include <algorithm>

#include "render/core/bitblt.h"
#include "render/core/copygray.h"

// One axis of a gray stretch: the data resolution, the image size and the coding level (0 coding 10
// scale 1, 1 coding 11 scale 1, 2 coding 11 scale 2).
struct _GRAYAXIS {
  LONG lRes;
  LONG lSize;
  LONG lLevel;
};

// ratio = 10 x target size / source size; d the target size, source the source size.
static _GRAYAXIS _Axis(BOOL newGen, LONG pageRes, BOOL vertical, ULONG ratio, LONG d, LONG source) {
  if (newGen) {
    if (pageRes == 600) return ratio <= 10 ? _GRAYAXIS{600, d, 0} : _GRAYAXIS{600, source, 1};
    if (ratio < 10) return {300, d, 0};
    if (ratio <= 20) return {300, source, 0};
    return {300, source, 1};
  }
  if (pageRes == 600) {
    if (ratio < 20) return {300, (d + 1) / 2, 2};
    if (ratio < 40) return {300, (d + 1) / 2, 1};
    if (ratio < 60) return {150, (d + 3) / 4, 1};
    if (ratio < 80) return {100, (d + 5) / 6, 1};
    if (ratio < 100) return {75, (d + 7) / 8, 0};
    return {60, (d + 9) / 10, 0};
  }
  if (vertical ? ratio <= 10 : ratio < 10) return {150, (d + 1) / 2, 2};
  if (ratio < 30) return {150, (d + 1) / 2, 1};
  if (ratio < 40) return {100, (d + 2) / 3, 1};
  if (ratio < 50) return {75, (d + 3) / 4, 0};
  return {60, (d + 4) / 5, 0};
}

// 10 x d / source as a 16-bit value; a ratio past 16 bits stays at the largest one.
static ULONG _Ratio(LONG d, LONG source) {
  const ULONGLONG r = 10ull * (ULONGLONG)d / (ULONGLONG)source;
  return (ULONG)std::min<ULONGLONG>(r, 0xFFFF);
}

// The pixels of one axis of a gray image of a.lSize pixels over the target from t0 that cover the
// visible dots [v0, v1): *first and *count, and *k the dots a pixel takes. A pixel that is not a
// whole number of dots leaves the axis whole (*k 0).
static void _CutAxis(BOOL newGen, LONG pageRes, const _GRAYAXIS& a, LONG t0, LONG d, LONG v0, LONG v1, LONG* first,
                     LONG* count, LONG* k) {
  *k = newGen ? (d % a.lSize ? 0 : d / a.lSize) : pageRes / a.lRes;
  *first = 0;
  *count = a.lSize;
  if (!*k) return;
  *first = (v0 - t0) / *k;
  *count = std::min<LONG>(a.lSize, (v1 - t0 + *k - 1) / *k) - *first;
}

// The gray stretch proper; the mask pass (if any) has run. Only the pixels that cover the
// visible part are made and sent; a black-and-white result goes through the bit-image road.
static BOOL _GrayStretch(PDEV* pdev, SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                         COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask) {
  RECTL t = *prclDest;
  const BOOL mirrorX = t.right < t.left, mirrorY = t.bottom < t.top;
  QVOrderXcg(&t.left, &t.right);
  QVOrderXcg(&t.top, &t.bottom);
  const LONG W = t.right - t.left, H = t.bottom - t.top;
  const LONG sw = std::abs(prclSrc->right - prclSrc->left), sh = std::abs(prclSrc->bottom - prclSrc->top);
  // Nothing to draw.
  if (W <= 0 || H <= 0 || sw <= 0 || sh <= 0) return TRUE;
  RECTL v;
  if (!QVVisiblePart(pdev, psoDest, pco, &t, &v)) return TRUE;
  const BOOL newGen = (pdev->ulDevFlags & QV_DEV_NEWGEN) != 0;
  const LONG res = pdev->page.lResX;
  const _GRAYAXIS ax = _Axis(newGen, res, FALSE, _Ratio(W, sw), W, sw);
  const _GRAYAXIS ay = _Axis(newGen, res, TRUE, _Ratio(H, sh), H, sh);
  const LONG level = std::min(ax.lLevel, ay.lLevel);
  LONG gx, gy, cx, cy, kx, ky;
  _CutAxis(newGen, res, ax, t.left, W, v.left, v.right, &gx, &cx, &kx);
  _CutAxis(newGen, res, ay, t.top, H, v.top, v.bottom, &gy, &cy, &ky);
  const RECTL whole = {-gx, -gy, ax.lSize - gx, ay.lSize - gy};
  HSURF h;
  SURFOBJ* gray;
  if (!QVGrayImage(psoSrc, psoMask, pxlo, pca ? pca : &pdev->ca, pptlHTOrg, prclSrc, pptlMask, cx, cy, mirrorX, mirrorY,
                   COLORONCOLOR, &h, &gray, &whole))
    return FALSE;
  const LONG x = t.left + gx * kx, y = t.top + gy * ky;
  BOOL ok;
  if (kx && ky && QVTwoLevel(gray)) {
    ok = QVSendTwoLevel(pdev, gray, pco, x, y, kx, ky, &v, FALSE);
  } else {
    const LONG coding = level == 0 ? QV_GRAY_CODING_ROWS : QV_GRAY_CODING_BLOCKS;
    const LONG scale = level == 2 ? 2 : 1;
    ok = QVOutputGrayscaleBits(pdev, gray, pco, x, y, kx ? cx * kx : W, ky ? cy * ky : H, FALSE, ax.lRes, ay.lRes,
                               coding, scale);
  }
  QVFreeGrayImage(h, gray);
  return ok;
}

extern "C" BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                              POINTL* pptlMask, ULONG) {
  PDEV* pdev = QVCheckSurfacePDEV(psoDest);
  if (!pdev) return FALSE;
  if (!psoSrc || !prclDest || !prclSrc) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pdev->ulDevFlags & QV_DEV_RASTER)
    return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca ? pca : &pdev->ca, pptlHTOrg, prclDest, prclSrc,
                         pptlMask, HALFTONE);
  if (pdev->chnl.lState == QV_CHNL_CLOSED) return TRUE;
  pdev->psoCurrent = psoDest;
  pdev->rop.ulRop4 = 0xCCCC;
  if (psoMask && !QVPreMask(psoDest, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, pptlMask, TRUE)) {
    pdev->rop.ulRop4 = 0;
    return FALSE;
  }
  const BOOL colour = (pxlo && !(pxlo->flXlate & XO_TRIVIAL)) || psoSrc->iBitmapFormat == BMF_24BPP;
  const BOOL gray = (pdev->ulDevFlags & QV_DEV_GRAYIMAGE) || pdev->ulPrinterHalftone;
  BOOL ok;
  if (!(colour && gray))
    ok = QVHalftoneBlt(pdev, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, FALSE);
  else
    ok = _GrayStretch(pdev, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask);
  QVPostMask(psoDest);
  // A failed stretch leaves no raster operation behind for later calls.
  if (!ok) pdev->rop.ulRop4 = 0;
  return ok;
}
