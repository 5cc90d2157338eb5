// DrvBitBlt: which raster operations the printer draws (rectangles, black-and-white bit images,
// mask images), which are split into mask images and engine work, and which go back to the
// engine, for both command generations. In raster mode the engine draws everything.
#include "render/core/bitblt.h"

#include <algorithm>
#include <cstring>

#include "render/core/bitbltclip.h"
#include "render/core/cmdtemplates.h"
#include "render/core/imagecode.h"
#include "render/core/compact.h"
#include "settings/helpers.h"
#include "settings/sysdep.h"

static constexpr BYTE _BLACK[3] = {0, 0, 0};
static constexpr BYTE _WHITE[3] = {255, 255, 255};

PDEV* GetOurPDEV(SURFOBJ* pso) { return QVCheckSurfacePDEV(pso); }

// ---- Helpers

static BOOL _In(ULONG v, std::initializer_list<ULONG> set) {
  for (ULONG x : set)
    if (x == v) return TRUE;
  return FALSE;
}

// An engine call of the driver: its write-back through DrvCopyBits keeps the ROP4 given here,
// and the read-back is black when zero is set.
static BOOL _EngineCall(PDEV* pdev, ULONG ropState, BOOL zero, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                        CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                        BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  const BYTE saved = pdev->xfer.bFlag;
  pdev->rop.ulRop4 = ropState;
  pdev->xfer.bFlag |= QV_HT_ENGCALL;
  if (zero) QVSetZeroSurf(pdev, TRUE);
  BOOL ok = EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  QVSetZeroSurf(pdev, FALSE);
  pdev->xfer.bFlag = (BYTE)((pdev->xfer.bFlag & ~QV_HT_ENGCALL) | (saved & QV_HT_ENGCALL));
  return ok;
}

// One rectangle as the printer draws it: right and bottom inclusive, a single dot as given.
static void _Rect(PDEV* pdev, const RECTL& given, BOOL oneDotAsGiven) {
  // Only the part on the page is sent: its numbers always fit the compact form.
  RECTL r = given;
  if (!QVCutToPage(&pdev->page, &r)) return;
  const BOOL whole = r.left == given.left && r.top == given.top && r.right == given.right && r.bottom == given.bottom;
  LONG right = r.right - 1, bottom = r.bottom - 1;
  if (oneDotAsGiven && whole && r.right - r.left == 1 && r.bottom - r.top == 1) {
    right = r.right;
    bottom = r.bottom;
  }
  if (pdev->ulDevFlags & QV_DEV_COMPACT) {
    EncoderState es = {};
    QVEncode(&pdev->chnl, &es, 5, r.left, r.top, right, bottom, 0L);
    QVEncodeCommand(&pdev->chnl, &es, QV_CV_rG);
  } else {
    QVPrintChnl(&pdev->chnl, GS_V_rG, r.left, r.top, right, bottom, 0);
  }
}


// The rectangles of a transfer under its clip.
static BOOL _RectOutput(PDEV* pdev, CLIPOBJ* pco, const RECTL* prclTrg, BOOL oneDotAsGiven) {
  const int r = QVbDoClipObj(pdev, pco, nullptr);
  if (r == 3) {
    QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, nullptr);
    QVEachClipRect(pco, [&](const RECTL& c) {
      // Each clip rectangle cut to the target.
      RECTL x = {c.left > prclTrg->left ? c.left : prclTrg->left, c.top > prclTrg->top ? c.top : prclTrg->top,
                 c.right < prclTrg->right ? c.right : prclTrg->right,
                 c.bottom < prclTrg->bottom ? c.bottom : prclTrg->bottom};
      if (x.left < x.right && x.top < x.bottom) _Rect(pdev, x, FALSE);
      return pdev->chnl.lState != QV_CHNL_CLOSED;
    });
  } else {
    // Under a clip rectangle only the part inside it.
    RECTL x = *prclTrg;
    if (r == 1 && pco) x = RECTL{std::max(x.left, pco->rclBounds.left), std::max(x.top, pco->rclBounds.top),
                                 std::min(x.right, pco->rclBounds.right), std::min(x.bottom, pco->rclBounds.bottom)};
    const BOOL whole = x.left == prclTrg->left && x.top == prclTrg->top && x.right == prclTrg->right &&
                       x.bottom == prclTrg->bottom;
    if (x.left < x.right && x.top < x.bottom) _Rect(pdev, x, oneDotAsGiven && whole);
  }
  return TRUE;
}

// The part of the mask under the target, (0, 0) at the target's top-left.
static RECTL _MaskArea(SURFOBJ*, POINTL* pptlMask, const RECTL* prclTrg) {
  const POINTL m = pptlMask ? *pptlMask : POINTL{0, 0};
  return RECTL{m.x, m.y, m.x + (prclTrg->right - prclTrg->left), m.y + (prclTrg->bottom - prclTrg->top)};
}

// Sends the caller's mask through the bit-image road with a palette hint (0: its 0 bits are
// ink) and RopState's ROP4 for the call; the hint and ROP4 are put back.
static BOOL _SendMaskAsBits(PDEV* pdev, SURFOBJ* psoMask, POINTL* pptlMask, CLIPOBJ* pco, const RECTL* prclTrg,
                            ULONG ropState, ULONG hint) {
  const ULONG savedRop = pdev->rop.ulRop4, b = pdev->xfer.ulBlack, w = pdev->xfer.ulWhite;
  pdev->rop.ulRop4 = ropState;
  pdev->xfer.ulBlack = hint;
  pdev->xfer.ulWhite = hint == 0 ? 0xFFFFFF : 0;
  const RECTL area = _MaskArea(psoMask, pptlMask, prclTrg);
  BOOL ok = QVOutputHTCompatibleArea(pdev, psoMask, &area, pco, prclTrg->left, prclTrg->top, FALSE);
  pdev->rop.ulRop4 = savedRop;
  pdev->xfer.ulBlack = b;
  pdev->xfer.ulWhite = w;
  return ok;
}

static void _InvertBits(SURFOBJ* pso) {
  if (pso && pso->pvBits) _MyLineImageInvert((PBYTE)pso->pvBits, pso->cjBits);
}

// ---- New command generation

struct _MaskRecipe {
  WORD rop4;
  BYTE image1, invert1;  // first mask image: printer raster op (0 none), inverted
  BYTE image2;           // second mask image (not inverted)
  BYTE engineMask;       // 0 no engine call, 1 the stretched mask, 2 the caller's
  WORD engineRop4;
  WORD ropState;
  BYTE zero;
};
static constexpr _MaskRecipe _recipes[] = {
    {0x00AA, 0x88, 1, 0, 0, 0, 0, 0},
    {0xFFAA, 0x88, 1, 0xEE, 0, 0, 0, 0},
    {0x0AAA, 0, 0, 0, 1, 0x0FAA, 0x8888, 0},
    {0x0FAA, 0x88, 1, 0, 1, 0x0FAA, 0xEEEE, 1},
    {0x11AA, 0x66, 0, 0, 2, 0x33AA, 0x8888, 0},
    {0x33AA, 0x88, 1, 0, 2, 0x33AA, 0xEEEE, 1},
    {0x44AA, 0x66, 0, 0, 2, 0xCCAA, 0x8888, 0},
    {0x55AA, 0x66, 0, 0, 0, 0, 0, 0},
    {0x5AAA, 0, 0, 0, 1, 0xF0AA, 0x6666, 1},
    {0x66AA, 0, 0, 0, 2, 0x66AA, 0x6666, 1},
    {0x88AA, 0, 0, 0, 2, 0x88AA, 0x8888, 0},
    {0xBBAA, 0, 0, 0, 2, 0x33AA, 0xEEEE, 1},
    {0xC0AA, 0xEE, 0, 0, 1, 0xC0AA, 0x8888, 0},
    {0xCCAA, 0x88, 1, 0, 2, 0xCCAA, 0xEEEE, 1},
    {0xEEAA, 0, 0, 0, 2, 0xCCAA, 0xEEEE, 1},
    {0xF0AA, 0xEE, 0, 0, 1, 0xF0AA, 0x8888, 0},
    {0xFBAA, 0, 0, 0, 1, 0xF3AA, 0xEEEE, 1},
};

static BOOL _NewMasked(PDEV* pdev, const _MaskRecipe& m, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                       CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                       POINTL* pptlBrush) {
  HSURF hs = nullptr;
  SURFOBJ* stretched = nullptr;
  if (m.image1 || m.engineMask == 1) {
    stretched = StretchMask(pdev, psoMask, pptlMask, &hs, prclTrg, FALSE);
    if (!stretched) return FALSE;
  }
  BOOL ok = TRUE;
  if (m.image1) {
    QVSetDrawObjectAndROP(&pdev->state, &pdev->chnl, m.image1, 3);
    ok = DownLoadMask(pdev, stretched, pco, prclTrg->left, prclTrg->top, m.invert1);
  }
  if (ok && m.image2) {
    QVSetDrawObjectAndROP(&pdev->state, &pdev->chnl, m.image2, 3);
    ok = DownLoadMask(pdev, stretched, pco, prclTrg->left, prclTrg->top, FALSE);
  }
  if (ok && m.engineMask) {
    POINTL zero = {0, 0};
    SURFOBJ* mask = m.engineMask == 1 ? stretched : psoMask;
    POINTL* at = m.engineMask == 1 ? &zero : pptlMask;
    ok = _EngineCall(pdev, m.ropState, m.zero, psoTrg, psoSrc, mask, pco, pxlo, prclTrg, pptlSrc, at, pbo, pptlBrush,
                     m.engineRop4);
  }
  FreeStretchedMask(stretched, hs);
  return ok;
}

// The image road of both generations: a black-and-white source of the target's size goes out
// as bit images, a colour source in gray-image mode as a gray image, anything else through the
// engine's halftoning.
static BOOL _ImagePath(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, POINTL* pptlHTOrg, BOOL invert,
                       BOOL direct) {
  if (!psoSrc) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const POINTL src = pptlSrc ? *pptlSrc : POINTL{0, 0};
  const LONG w = prclTrg->right - prclTrg->left, h = prclTrg->bottom - prclTrg->top;
  const BOOL inside = prclTrg->left >= 0 && prclTrg->top >= 0 && prclTrg->right <= psoTrg->sizlBitmap.cx &&
                      prclTrg->bottom <= psoTrg->sizlBitmap.cy;
  if (direct && psoSrc->iType == STYPE_BITMAP && src.x == 0 && src.y == 0 && w == psoSrc->sizlBitmap.cx &&
      h == psoSrc->sizlBitmap.cy && inside && QVIsHTCompatibleSurfObj(pdev, psoSrc, pxlo))
    return QVOutputHTCompatibleBits(pdev, psoSrc, pco, prclTrg->left, prclTrg->top, invert);
  const ULONG r4 = pdev->rop.ulRop4;
  const BOOL colour = (pxlo && !(pxlo->flXlate & XO_TRIVIAL)) || psoSrc->iBitmapFormat == BMF_24BPP;
  const BOOL grayMode = (pdev->ulDevFlags & QV_DEV_GRAYIMAGE) || pdev->ulPrinterHalftone;
  if (colour && grayMode && _In(r4, {0xCCCC, 0xC0C0, 0x3333, 0xFBFB})) {
    const LONG g = QVCopyGrayImage(pdev, psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, invert);
    if (g >= 0) return g ? TRUE : FALSE;
  }
  RECTL s = {src.x, src.y, src.x + w, src.y + h};
  return QVHalftoneBlt(pdev, psoTrg, psoSrc, psoMask, pco, pxlo, &pdev->ca, pptlHTOrg, prclTrg, &s, pptlMask, invert);
}

// A raster operation the printer lacks, worked against what the page holds. The engine works
// it out twice, over black and over white: where both results agree the dot takes that
// colour, where they differ it keeps or inverts what is under it. Three bit images with
// operations the printer has then do the same on the page: an and for the black dots, an or
// for the white ones and an exclusive-or for the inverted ones; band by band, so that a
// large target needs little memory. Without the exclusive-or (the old generation) an
// operation that can invert is not taken: -1. Else 1, or 0 on failure.
static LONG _ByThePage(PDEV* pdev, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                       POINTL* pptlSrc, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  const ULONG rop3 = rop4 & 0xFF;
  BOOL inverts = FALSE;
  for (int ps = 0; ps < 4; ps++) inverts |= ((rop3 >> (2 * ps)) & 3) == 1;  // 1 over black, 0 over white
  if (inverts && !(pdev->ulDevFlags & QV_DEV_NEWGEN)) return -1;
  RECTL t = *prclTrg;
  if (!QVCutToPage(&pdev->page, &t)) return 1;
  const LONG w = t.right - t.left, h = t.bottom - t.top;
  const LONG band = std::max<LONG>(1, std::min<LONG>(h, (1 << 22) / (3 * w + 3)));
  HSURF hs[5] = {};
  SURFOBJ* so[5] = {};
  BOOL ok = TRUE;
  // 0 over black, 1 over white (the device's format); 2 to 4 the three passes' bits.
  for (int i = 0; i < 5 && ok; i++) {
    hs[i] = (HSURF)EngCreateBitmap(SIZEL{w, band}, 0, i < 2 ? BMF_24BPP : BMF_1BPP, BMF_TOPDOWN, nullptr);
    so[i] = hs[i] ? EngLockSurface(hs[i]) : nullptr;
    ok = so[i] != nullptr;
  }
  static constexpr ROP4 kPass[3] = {0x8888, 0xEEEE, 0x6666};
  // A 0 bit prints as ink.
  static constexpr BOOL kInk[2] = {TRUE, FALSE};
  const ULONG saved = pdev->rop.ulRop4;
  for (LONG top = 0; ok && top < h && pdev->chnl.lState != QV_CHNL_CLOSED; top += band) {
    const LONG n = std::min(band, h - top);
    RECTL part = {0, 0, w, n};
    const LONG dx = t.left - prclTrg->left, dy = t.top + top - prclTrg->top;
    POINTL src = pptlSrc ? POINTL{pptlSrc->x + dx, pptlSrc->y + dy} : POINTL{0, 0};
    POINTL brush = pptlBrush ? POINTL{pptlBrush->x - t.left, pptlBrush->y - t.top - top}
                             : POINTL{-t.left, -t.top - top};
    for (int i = 0; i < 2 && ok; i++)
      ok = EngEraseSurface(so[i], &part, i == 0 ? 0 : 0xFFFFFF) &&
           EngBitBlt(so[i], psoSrc, nullptr, nullptr, pxlo, &part, psoSrc ? &src : nullptr, nullptr, pbo, &brush,
                     rop4);
    if (!ok) break;
    BOOL used[3] = {};
    for (LONG y = 0; y < n; y++) {
      const BYTE* a = (const BYTE*)so[0]->pvScan0 + (LONGLONG)y * so[0]->lDelta;
      const BYTE* b = (const BYTE*)so[1]->pvScan0 + (LONGLONG)y * so[1]->lDelta;
      PBYTE row[3];
      for (int k = 0; k < 3; k++) {
        row[k] = (PBYTE)so[2 + k]->pvScan0 + (LONGLONG)y * so[2 + k]->lDelta;
        std::memset(row[k], 0, (size_t)(w + 7) / 8);
      }
      for (LONG x = 0; x < w; x++) {
        // White where the gray of the result is light.
        const BOOL wa = 30 * a[3 * x + 2] + 59 * a[3 * x + 1] + 11 * a[3 * x] >= 12800;
        const BOOL wb = 30 * b[3 * x + 2] + 59 * b[3 * x + 1] + 11 * b[3 * x] >= 12800;
        // The source bit of each pass is 1 where the dot changes: white under the or and the
        // exclusive-or, black (0) under the and.
        const BOOL bit[3] = {wa || wb, wa && wb, wa && !wb};
        const BOOL change[3] = {!bit[0], bit[1], bit[2]};
        for (int k = 0; k < 3; k++) {
          if (bit[k]) row[k][x / 8] |= (BYTE)(0x80 >> (x % 8));
          used[k] |= change[k];
        }
      }
    }
    for (int k = 0; k < 3 && ok; k++) {
      if (!used[k]) continue;
      pdev->rop.ulRop4 = kPass[k];
      ok = QVSendBitsClipped(pdev, so[2 + k], &part, pco, t.left, t.top + top, kInk, TRUE);
    }
  }
  pdev->rop.ulRop4 = saved;
  for (int i = 0; i < 5; i++) {
    if (so[i]) EngUnlockSurface(so[i]);
    if (hs[i]) EngDeleteSurface(hs[i]);
  }
  return ok ? 1 : 0;
}

BOOL QVNewBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                 POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  PDEV* pdev = GetOurPDEV(psoTrg);
  if (!pdev) return FALSE;
  pdev->rop.ulRop4 = rop4;
  if ((rop4 & 0xFF) == 0xAA && psoMask) {
    for (const _MaskRecipe& m : _recipes)
      if (m.rop4 == rop4) return _NewMasked(pdev, m, psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask,
                                            pbo, pptlBrush);
  }
  pdev->psoCurrent = psoTrg;
  const BOOL invert = _In(rop4, {0x0A0A, 0x0F0F, 0xAFAF, 0xEFEF});
  if (_In(rop4, {0x1111, 0x2222, 0x3333, 0x4444, 0x6666, 0x8888, 0xBBBB, 0xCCCC, 0xEEEE}))
    return _ImagePath(pdev, psoTrg, psoSrc, nullptr, pco, pxlo, prclTrg, pptlSrc, nullptr, nullptr, FALSE, TRUE);
  if (_In(rop4, {0xA8A8, 0xABAB, 0xB8B8, 0xC0C0, 0xE2E2, 0xECEC, 0xEFEF, 0xFBFB, 0xFCFC})) {
    const LONG p = QVBltPatFill(pdev, pbo, pptlBrush, rop4, prclTrg, invert, pco, TRUE, nullptr, nullptr);
    if (p == 0) return FALSE;
    if (p > 0)
      return _ImagePath(pdev, psoTrg, psoSrc, nullptr, pco, pxlo, prclTrg, pptlSrc, nullptr, nullptr, FALSE, TRUE);
    return _ByThePage(pdev, psoSrc, pco, pxlo, prclTrg, pptlSrc, pbo, pptlBrush, rop4) == 1;
  }
  BOOL rect = _In(rop4, {0x0000, 0x5555, 0xFFFF});
  if (_In(rop4, {0x0505, 0x0A0A, 0x0F0F, 0x5050, 0x5A5A, 0x5F5F, 0xA0A0, 0xA5A5, 0xAAF0, 0xAFAF, 0xF0F0, 0xF5F5,
                 0xFAFA})) {
    const LONG p = QVBltPatFill(pdev, pbo, pptlBrush, rop4, prclTrg, invert, pco, FALSE, nullptr, nullptr);
    if (p == 0) return FALSE;
    if (p < 0) {
      if ((rop4 >> 8) == (rop4 & 0xFF))
        return _ByThePage(pdev, psoSrc, pco, pxlo, prclTrg, pptlSrc, pbo, pptlBrush, rop4) == 1;
      return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    }
    rect = TRUE;
  }
  if (!rect) {
    if ((rop4 >> 8) == (rop4 & 0xFF))
      return _ByThePage(pdev, psoSrc, pco, pxlo, prclTrg, pptlSrc, pbo, pptlBrush, rop4) == 1;
    return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  }
  QVPrintChnl(&pdev->chnl, GS_V_dmG, 1);
  QVNewSelectRop3(&pdev->rop, &pdev->state, &pdev->chnl);
  return _RectOutput(pdev, pco, prclTrg, TRUE);
}

// ---- Old command generation

// A black or white fill of the target; masked (the colour only where the mask bit is 0) when a
// mask of a masked form is given.
static BOOL _OldFill(PDEV* pdev, CLIPOBJ* pco, RECTL* prclTrg, BOOL white, SURFOBJ* psoMask, POINTL* pptlMask) {
  if (psoMask) {
    HSURF hs = nullptr;
    SURFOBJ* m = StretchMask(pdev, psoMask, pptlMask, &hs, prclTrg, FALSE);
    if (!m) return FALSE;
    QVSelectPenOrBrush(&pdev->page, &pdev->state, &pdev->chnl, &pdev->overlay, FALSE, QV_SPACE_NORMAL, QV_SEL_PEN,
                       FALSE, white ? _WHITE : _BLACK, 0);
    QVOutputTMXAdjust(pdev);
    QVSetBkMode(&pdev->state, &pdev->chnl, 1);
    BOOL ok = DownLoadMask(pdev, m, pco, prclTrg->left, prclTrg->top, TRUE);
    FreeStretchedMask(m, hs);
    return ok;
  }
  QVSetBkMode(&pdev->state, &pdev->chnl, 100);
  QVSelectPenOrBrush(&pdev->page, &pdev->state, &pdev->chnl, &pdev->overlay, FALSE, QV_SPACE_NORMAL, QV_SEL_BRUSH,
                     FALSE, white ? _WHITE : _BLACK, 0);
  QVOutputTMXAdjust(pdev);
  QVPrintChnl(&pdev->chnl, GS_V_dmG, 1);
  QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, nullptr);
  return _RectOutput(pdev, pco, prclTrg, TRUE);
}

BOOL QVBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
              POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  PDEV* pdev = GetOurPDEV(psoTrg);
  if (!pdev) return FALSE;
  pdev->rop.ulRop4 = rop4;
  QVSetScreenMode(&pdev->state, &pdev->chnl, 1);
  const BOOL masked = (rop4 & 0xFF) == 0xAA && psoMask;
  const BYTE high = (BYTE)(rop4 >> 8);
  BOOL invert = FALSE;
  if (_In(rop4, {0x1111, 0x11AA, 0x3333, 0x33AA, 0x7777, 0x77AA, 0x9999, 0x99AA, 0xEEEE, 0xEEAA})) {
    invert = TRUE;
  } else if (!_In(rop4, {0x4444, 0x44AA, 0x6666, 0x66AA, 0x8888, 0x88AA, 0xBBBB, 0xBBAA, 0xCCCC, 0xCCAA, 0xDDDD,
                         0xDDAA})) {
    pdev->psoCurrent = psoTrg;
    if (_In(rop4, {0x0000, 0x00AA, 0xFFFF, 0xFFAA}))
      return _OldFill(pdev, pco, prclTrg, high == 0xFF, masked ? psoMask : nullptr, pptlMask);
    if (rop4 == 0x5A5A || rop4 == 0x5AAA) return TRUE;
    if (_In(rop4, {0xAAF0, 0xF0AA, 0xF0F0, 0xFAFA})) {
      LONG p;
      if (psoMask && rop4 != 0xF0F0 && rop4 != 0xFAFA) {
        HSURF hs = nullptr;
        SURFOBJ* m = StretchMask(pdev, psoMask, pptlMask, &hs, prclTrg, TRUE);
        if (!m) return FALSE;
        POINTL zero = {0, 0};
        p = QVBltPatFill(pdev, pbo, pptlBrush, rop4, prclTrg, FALSE, pco, FALSE, m, &zero);
        FreeStretchedMask(m, hs);
      } else {
        p = QVBltPatFill(pdev, pbo, pptlBrush, rop4, prclTrg, FALSE, pco, FALSE, nullptr, nullptr);
      }
      if (p == 0) return FALSE;
      if (p < 0) return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
      if (p == 0x1000) return TRUE;
      QVPrintChnl(&pdev->chnl, GS_V_dmG, 1);
      QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, nullptr);
      return _RectOutput(pdev, pco, prclTrg, TRUE);
    }
    if (_In(rop4, {0xC0AA, 0xC0C0, 0xFBAA, 0xFBFB})) {
      if (masked && !_SendMaskAsBits(pdev, psoMask, pptlMask, pco, prclTrg, 0xBBBB, 0)) return FALSE;
      const ROP4 r = rop4 == 0xFBAA ? 0xF3AA : rop4 == 0xFBFB ? 0xF3F3 : rop4;
      return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, r);
    }
    // An operation of the source, the pattern and the page that needs no exclusive-or.
    if (high == (BYTE)rop4) {
      const LONG r = _ByThePage(pdev, psoSrc, pco, pxlo, prclTrg, pptlSrc, pbo, pptlBrush, rop4);
      if (r >= 0) return r == 1;
    }
    if (psoMask && QVPreMask(psoTrg, psoMask, pco, pxlo, &pdev->ca, nullptr, prclTrg, pptlMask, FALSE)) {
      BOOL ok = EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
      QVPostMask(psoTrg);
      return ok;
    }
    return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  }

  // The image road.
  if (!masked)
    return _ImagePath(pdev, psoTrg, psoSrc, nullptr, pco, pxlo, prclTrg, pptlSrc, nullptr, nullptr, invert, TRUE);
  if ((high == 0x33 || high == 0xCC) && !_SendMaskAsBits(pdev, psoMask, pptlMask, pco, prclTrg, 0xBBBB, 0))
    return FALSE;
  const BOOL zero = high == 0x33 || high == 0xEE;
  const BOOL flip = _In(high, {0x33, 0x88, 0xBB, 0xCC, 0xEE});
  if (zero) QVSetZeroSurf(pdev, TRUE);
  if (flip) _InvertBits(psoMask);
  POINTL origin = {prclTrg->left, prclTrg->top};
  const BYTE saved = pdev->xfer.bFlag;
  pdev->xfer.bFlag |= QV_HT_ENGCALL;
  BOOL ok = _ImagePath(pdev, psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, &origin, invert, FALSE);
  pdev->xfer.bFlag = (BYTE)((pdev->xfer.bFlag & ~QV_HT_ENGCALL) | (saved & QV_HT_ENGCALL));
  if (flip) _InvertBits(psoMask);
  QVSetZeroSurf(pdev, FALSE);
  return ok;
}

// ---- The entry

static BOOL _DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                       ROP4 rop4) {
  rop4 &= 0xFFFF;
  if (rop4 == 0xAAAA) return TRUE;
  PDEV* pdev = GetOurPDEV(psoTrg);
  if (!pdev) return FALSE;
  if (pdev->chnl.lState == QV_CHNL_CLOSED) return TRUE;
  if (!prclTrg) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE high = (BYTE)(rop4 >> 8), low = (BYTE)rop4;
  if (pdev->ulDevFlags & QV_DEV_RASTER) {
    if ((rop4 == 0xCCAA || rop4 == 0xCCCC) && psoSrc) {
      const POINTL src = pptlSrc ? *pptlSrc : POINTL{0, 0};
      RECTL s = {src.x, src.y, src.x + (prclTrg->right - prclTrg->left), src.y + (prclTrg->bottom - prclTrg->top)};
      POINTL origin = {0, 0};
      // The stretch takes the source where the mask bit is 1, SRCCOPY under 0xCCAA where it is 0.
      SURFOBJ* mask = rop4 == 0xCCAA ? psoMask : nullptr;
      if (mask) _InvertBits(mask);
      BOOL ok = EngStretchBlt(psoTrg, psoSrc, mask, pco, pxlo, &pdev->ca, &origin, prclTrg, &s, pptlMask, HALFTONE);
      if (mask) _InvertBits(mask);
      return ok;
    }
    return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  }
  pdev->rop.ulRop4 = 0;
  const BOOL newGen = (pdev->ulDevFlags & QV_DEV_NEWGEN) != 0;
  auto one = [&](ROP4 r) {
    return newGen ? QVNewBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, r)
                  : QVBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, r);
  };
  auto splitOld = [](BYTE b) { return _In(b, {0x88, 0xBB, 0xCC, 0xC0, 0xEE, 0xF0, 0xFB, 0xFF, 0x33}); };
  const BOOL split = psoMask && high != low &&
                     (newGen || (splitOld(high) && (splitOld(low) || low == 0)));
  if (!split) return one(rop4);
  // Two passes, each with one active raster operation: the mask as given, then inverted. The
  // caller's mask is given back as it came after each pass.
  if (!psoMask->pvBits || !psoMask->cjBits) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PBYTE saved = (PBYTE)QvSysAlloc(psoMask->cjBits);
  if (!saved) {
    QVSetError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  QVMemcpy(saved, psoMask->pvBits, psoMask->cjBits);
  BOOL ok = TRUE;
  if (high != 0xAA) ok = one((ROP4)(high << 8 | 0xAA));
  QVMemcpy(psoMask->pvBits, saved, psoMask->cjBits);
  if (ok && low != 0xAA) {
    _InvertBits(psoMask);
    ok = one((ROP4)(low << 8 | 0xAA));
    QVMemcpy(psoMask->pvBits, saved, psoMask->cjBits);
  }
  QvSysFree(saved);
  return ok;
}

extern "C" BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                          ROP4 rop4) {
  return _DrvBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}
