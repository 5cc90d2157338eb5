// Copies onto the device surface: the engine's read-back of the page, brush patterns made the
// printer's user pattern, black-and-white sources sent as bit images, and everything else
// handed to the engine's halftoning, whose 1-bit result comes back here.
#include "render/core/bitblt.h"
#include "render/core/bitbltclip.h"
#include "render/core/cmdtemplates.h"
#include "render/core/imagecode.h"
#include "render/core/pageimage.h"
#include "settings/helpers.h"
#include "settings/sysdep.h"

static constexpr BYTE _BLACK[3] = {0, 0, 0};
static constexpr BYTE _WHITE[3] = {255, 255, 255};
static constexpr ULONG _RGB_WHITE = 0xFFFFFF;

// Bytes of one image piece: bands of at most 64 KB of rows, in multiples of 4 rows.
static constexpr DWORD _BAND_BYTES = 65536;

static DWORD _BandRows(DWORD rowBytes) {
  DWORD n = rowBytes ? _BAND_BYTES / rowBytes : 1;
  if (n >= 4) n &= ~3u;
  return n ? n : 1;
}

// The colour index of white (or black) in a bitmap format.
static ULONG _EraseColor(ULONG format, BOOL black) {
  if (black) return 0;
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 15;
    case BMF_8BPP: return 255;
    case BMF_16BPP: return 0x7FFF;
    default: return 0xFFFFFF;
  }
}

// ---- Palette and polarity

BOOL QVIsHTCompatibleSurfObj(PDEV* pdev, SURFOBJ* pso, XLATEOBJ* pxlo) {
  if (!pdev || !pso || pso->iType != STYPE_BITMAP || !pso->pvScan0) return FALSE;
  const RasterXferState& x = pdev->xfer;
  if (pso->iBitmapFormat != x.ab[1] && pso->iBitmapFormat != x.ab[2]) return FALSE;
  if (!pxlo || !(pxlo->flXlate & XO_TABLE) || !pxlo->pulXlate || pxlo->cEntries > x.ab[0]) return FALSE;
  ULONG copy[2] = {pdev->xfer.ulBlack, pdev->xfer.ulWhite};
  for (ULONG i = 0; i < pxlo->cEntries && i < 2; ++i) {
    const ULONG e = pxlo->pulXlate[i];
    const ULONG swapped = (e & 0xFF00FF00u) | ((e & 0xFF) << 16) | ((e >> 16) & 0xFF);
    copy[i] = swapped ^ pdev->xfer.ulPalXor;
  }
  pdev->xfer.ulBlack = copy[0];
  pdev->xfer.ulWhite = copy[1];
  pdev->xfer.ulPalXor = 0;
  auto bw = [](ULONG c) { return c == 0 || c == _RGB_WHITE; };
  return pso->iBitmapFormat == BMF_1BPP && pxlo->cEntries >= 2 && bw(copy[0]) && bw(copy[1]);
}

// ---- Bit images

// Pen colour and background mode of an old-generation bit image by the ROP4.
static void _OldImageState(PDEV* pdev) {
  const ULONG rop = pdev->rop.ulRop4;
  const BOOL maskPass = (pdev->xfer.bFlag & QV_HT_MASKPASS) != 0;
  BOOL white = maskPass;
  LONG bk = 2;
  switch (rop) {
    case 0x3333: case 0xC0C0: case 0xCCCC: case 0xFBFB: white = FALSE; bk = 2; break;
    case 0x33AA: case 0x8888: case 0x88AA: case 0xC0AA: case 0xCCAA: case 0xFBAA: white = FALSE; bk = 1; break;
    case 0xBBBB: case 0xBBAA: case 0xEEEE: case 0xEEAA: white = TRUE; bk = 100; break;
    default: break;
  }
  if (rop == 0x33AA || rop == 0xEEAA) QVSetZeroSurf(pdev, FALSE);
  if (maskPass) bk = 100;
  else if (pdev->xfer.bFlag & QV_HT_AFTERMASK) bk = 1;
  QVSelectPenOrBrush(&pdev->page, &pdev->state, &pdev->chnl, &pdev->overlay, FALSE, QV_SPACE_NORMAL, QV_SEL_PEN,
                     FALSE, white ? _WHITE : _BLACK, 0);
  QVOutputTMXAdjust(pdev);
  QVSetBkMode(&pdev->state, &pdev->chnl, bk);
}

// Rows of the source part (sx, sy)-(sx + w, sy + n) in printer polarity, packed into out: a
// source bit b becomes ink[b]. The part may start at any bit.
static void _CopyRows(const SURFOBJ* pso, LONG sx, LONG sy, DWORD w, DWORD n, const BOOL ink[2], PBYTE out) {
  const DWORD r = (w + 7) / 8;
  const BYTE* scan0 = (const BYTE*)pso->pvScan0;
  const DWORD shift = (DWORD)sx & 7;
  const BYTE tail = (w & 7) ? (BYTE)(0xFF << (8 - (w & 7))) : 0xFF;
  // Bytes of a source row from sx on: the bits past the width are never read from past the row.
  const SIZE_T rowBytes = ((SIZE_T)pso->sizlBitmap.cx + 7) / 8;
  for (DWORD y = 0; y < n; ++y) {
    const BYTE* row = scan0 + (LONG_PTR)(sy + (LONG)y) * pso->lDelta;
    const SIZE_T first = (SIZE_T)sx / 8;
    PBYTE o = out + (SIZE_T)y * r;
    if (shift == 0) {
      QVMemcpy(o, row + first, r);
    } else {
      for (DWORD k = 0; k < r; ++k) {
        const SIZE_T a = first + k;
        const BYTE hi = row[a];
        const BYTE lo = a + 1 < rowBytes ? row[a + 1] : 0;
        o[k] = (BYTE)((hi << shift) | (lo >> (8 - shift)));
      }
    }
    if (ink[0] && ink[1]) {
      QVMemset(o, 0xFF, r);
    } else if (!ink[0] && !ink[1]) {
      QVMemset(o, 0, r);
    } else if (ink[0]) {
      _MyLineImageInvert(o, r);
    }
    o[r - 1] &= tail;
  }
}

// Sends the source part (sx, sy, w, h) at (x, y) in bands.
static BOOL _SendPart(PDEV* pdev, const SURFOBJ* pso, LONG sx, LONG sy, DWORD w, DWORD h, LONG x, LONG y,
                      const BOOL ink[2]) {
  const BOOL compress = (pdev->ulDevFlags & QV_DEV_COMPRESS) != 0;
  // Pieces of at most 65528 dots across: widths are 16-bit.
  for (DWORD cx = 0; cx < w; cx += 65528) {
    const DWORD pw = w - cx < 65528 ? w - cx : 65528;
    const DWORD r = (pw + 7) / 8;
    const DWORD band = _BandRows(r);
    const DWORD rowsMax = band < h ? band : h;
    PBYTE buf = (PBYTE)QvSysAlloc((SIZE_T)r * rowsMax);
    if (!buf) return FALSE;
    for (DWORD done = 0; done < h && pdev->chnl.lState != QV_CHNL_CLOSED; done += rowsMax) {
      const DWORD n = h - done < rowsMax ? h - done : rowsMax;
      _CopyRows(pso, sx + (LONG)cx, sy + (LONG)done, pw, n, ink, buf);
      QVSetCP(&pdev->state, &pdev->chnl, x + (LONG)cx, y + (LONG)done);
      QVOutputImage(&pdev->page, &pdev->chnl, buf, 0, r, (WORD)pw, (WORD)n, compress, TRUE);
      QVFlushChnl(&pdev->chnl);
    }
    QvSysFree(buf);
  }
  return TRUE;
}


BOOL QVSendBitsClipped(PDEV* pdev, SURFOBJ* pso, const RECTL* area, CLIPOBJ* pco, LONG x, LONG y,
                       const BOOL ink[2], BOOL imageState) {
  if (!pdev || !pso || !area || !ink) return FALSE;
  BOOL ok = TRUE;
  if (pso->iBitmapFormat != BMF_1BPP || !pso->pvScan0) {
    // Nothing to send: only the clip is set.
    QVbDoClipObj(pdev, pco, nullptr);
    return TRUE;
  }
  // The part inside the source; the target point moves with a cut top or left.
  LONG l = area->left, t = area->top, rr = area->right, b = area->bottom;
  if (l < 0) { x -= l; l = 0; }
  if (t < 0) { y -= t; t = 0; }
  if (rr > pso->sizlBitmap.cx) rr = pso->sizlBitmap.cx;
  if (b > pso->sizlBitmap.cy) b = pso->sizlBitmap.cy;
  if (l >= rr || t >= b) return TRUE;
  const DWORD w = (DWORD)(rr - l), h = (DWORD)(b - t);
  RECTL bounds = {};
  const int c = QVbDoClipObj(pdev, pco, &bounds);
  if (imageState) {
    if (pdev->ulDevFlags & QV_DEV_NEWGEN)
      QVNewSelectRop3(&pdev->rop, &pdev->state, &pdev->chnl);
    else
      _OldImageState(pdev);
  }
  if (c == 3) {
    ok = QVEachClipRect(pco, [&](const RECTL& cr) {
      if (pdev->chnl.lState == QV_CHNL_CLOSED) return FALSE;
      // The clip rectangle cut to the image before any row is read.
      const LONG il = cr.left > x ? cr.left : x, it = cr.top > y ? cr.top : y;
      const LONG ir = cr.right < x + (LONG)w ? cr.right : x + (LONG)w;
      const LONG ib = cr.bottom < y + (LONG)h ? cr.bottom : y + (LONG)h;
      if (il >= ir || it >= ib) return TRUE;
      // The image is cut to the rectangle already: the clip area only needs to hold it.
      const RECTL inclusive = {cr.left, cr.top, cr.right - 1, cr.bottom - 1};
      QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, &inclusive);
      return _SendPart(pdev, pso, l + (il - x), t + (it - y), (DWORD)(ir - il), (DWORD)(ib - it), il, it, ink);
    });
    if (pdev->chnl.lState == QV_CHNL_CLOSED) ok = TRUE;
  } else {
    ok = _SendPart(pdev, pso, l, t, w, h, x, y, ink);
  }
  return ok;
}

BOOL QVOutputHTCompatibleArea(PDEV* pdev, SURFOBJ* pso, const RECTL* area, CLIPOBJ* pco, LONG x, LONG y,
                              BOOL invert) {
  if (!pdev) return FALSE;
  // Source bit b prints as ink[b]: from the palette copy (black is ink), then the invert flag.
  BOOL ink[2] = {pdev->xfer.ulBlack == 0, pdev->xfer.ulWhite == 0};
  if (invert) {
    ink[0] = !ink[0];
    ink[1] = !ink[1];
  }
  const BOOL ok = QVSendBitsClipped(pdev, pso, area, pco, x, y, ink, TRUE);
  QVSetZeroSurf(pdev, FALSE);
  return ok;
}

BOOL QVOutputHTCompatibleBits(PDEV* pdev, SURFOBJ* pso, CLIPOBJ* pco, LONG x, LONG y, BOOL invert) {
  if (!pso) return FALSE;
  const RECTL all = {0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  return QVOutputHTCompatibleArea(pdev, pso, &all, pco, x, y, invert);
}

// ---- The user pattern of a brush being realised

static BOOL _DefinePattern(PDEV* pdev, SURFOBJ* psoSrc) {
  RopState& rop = pdev->rop;
  const LONG s = pdev->page.lResX == 300 ? 16 : 32;
  BOOL ok = psoSrc && psoSrc->iBitmapFormat == BMF_1BPP && psoSrc->pvScan0 && psoSrc->sizlBitmap.cx >= s &&
            psoSrc->sizlBitmap.cy >= s;
  if (ok) {
    const LONG number = QVOvlIsCreate(&pdev->overlay, QV_OVL_ANY) ? 160 + 16 : 160;
    QVPrintChnl(&pdev->chnl, GS_V_spbE, s / 8 * s, number, s, s);
    const BOOL invert = !(rop.ulFlags & QV_ROPF_POLARITY);
    for (LONG yy = 0; yy < s; ++yy) {
      BYTE row[4];
      const BYTE* src = (const BYTE*)psoSrc->pvScan0 + (LONG_PTR)yy * psoSrc->lDelta;
      for (LONG k = 0; k < s / 8; ++k) row[k] = invert ? (BYTE)~src[k] : src[k];
      QVWriteBYTEChnl(&pdev->chnl, row, (DWORD)(s / 8));
    }
    pdev->state.lPatternId = -1;
    if (!(pdev->ulDevFlags & QV_DEV_NEWGEN)) QVSetBkMode(&pdev->state, &pdev->chnl, 2);
    QVSelectPenOrBrush(&pdev->page, &pdev->state, &pdev->chnl, &pdev->overlay, FALSE, pdev->state.lColorSpace,
                       (rop.ulFlags & QV_ROPF_PEN) ? QV_SEL_PEN : QV_SEL_BRUSH, TRUE, nullptr, 160);
    QVOutputTMXAdjust(pdev);
  }
  rop.ulFlags &= ~(QV_ROPF_PATTERN | QV_ROPF_POLARITY | QV_ROPF_PEN);
  return ok;
}

// ---- The entry

extern "C" BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                            POINTL* pptlSrc) {
  if (!psoDest || !prclDest) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The engine reads the device surface back: white, or black while the device asks so.
  if (psoSrc && psoSrc->iType == STYPE_DEVICE) {
    PDEV* owner = QVCheckSurfacePDEV(psoSrc);
    const BOOL black = owner && owner->xfer.ulZeroSurf;
    return EngEraseSurface(psoDest, prclDest, _EraseColor(psoDest->iBitmapFormat, black));
  }
  if (psoDest->iType != STYPE_DEVICE) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PDEV* pdev = GetOurPDEV(psoDest);
  if (!pdev) return FALSE;
  if (pdev->chnl.lState == QV_CHNL_CLOSED) return TRUE;
  if (!psoSrc) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pdev->psoCurrent = psoDest;
  RopState& rop = pdev->rop;
  if (rop.ulFlags & QV_ROPF_PATTERN) return _DefinePattern(pdev, psoSrc);
  BYTE& ht = pdev->xfer.bFlag;
  if (!(ht & (QV_HT_STRETCH | QV_HT_ENGCALL))) rop.ulRop4 = 0xCCCC;

  const POINTL src = pptlSrc ? *pptlSrc : POINTL{0, 0};
  RECTL trg = *prclDest;
  const LONG tw = trg.right - trg.left, th = trg.bottom - trg.top;
  if (tw <= 0 || th <= 0) return TRUE;
  const BOOL inside = trg.left >= 0 && trg.top >= 0 && trg.right <= psoDest->sizlBitmap.cx &&
                      trg.bottom <= psoDest->sizlBitmap.cy;
  const BOOL compatible = QVIsHTCompatibleSurfObj(pdev, psoSrc, pxlo);
  if (compatible && src.x == 0 && src.y == 0 && inside && tw == psoSrc->sizlBitmap.cx &&
      th == psoSrc->sizlBitmap.cy)
    return QVOutputHTCompatibleBits(pdev, psoSrc, pco, trg.left, trg.top, FALSE);

  // The source rectangle cut to the source, the target shortened alike.
  RECTL s = {src.x, src.y, src.x + tw, src.y + th};
  if (s.left < 0) { trg.left -= s.left; s.left = 0; }
  if (s.top < 0) { trg.top -= s.top; s.top = 0; }
  if (s.right > psoSrc->sizlBitmap.cx) { trg.right -= s.right - psoSrc->sizlBitmap.cx; s.right = psoSrc->sizlBitmap.cx; }
  if (s.bottom > psoSrc->sizlBitmap.cy) {
    trg.bottom -= s.bottom - psoSrc->sizlBitmap.cy;
    s.bottom = psoSrc->sizlBitmap.cy;
  }
  if (s.left >= s.right || s.top >= s.bottom) return TRUE;

  // A halftone result that does not fit the direct road: sent clipped, never halftoned again.
  if (ht & QV_HT_STRETCH) {
    if (!compatible) {
      QVSetZeroSurf(pdev, FALSE);
      QVSetError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return QVOutputHTCompatibleArea(pdev, psoSrc, &s, pco, trg.left, trg.top, FALSE);
  }

  const BOOL colour = (pxlo && !(pxlo->flXlate & XO_TRIVIAL)) || psoSrc->iBitmapFormat == BMF_24BPP;
  const BOOL grayMode = (pdev->ulDevFlags & QV_DEV_GRAYIMAGE) || pdev->ulPrinterHalftone;
  const ULONG r4 = rop.ulRop4;
  if (colour && grayMode &&
      ((pdev->ulDevFlags & QV_DEV_NEWGEN) || r4 == 0xCCCC || r4 == 0xC0C0 || r4 == 0x3333 || r4 == 0xFBFB ||
       r4 == 0)) {
    POINTL at = {s.left, s.top};
    const LONG g = QVCopyGrayImage(pdev, psoDest, psoSrc, nullptr, pco, pxlo, &trg, &at, FALSE);
    if (g >= 0) return g ? TRUE : FALSE;
  }
  return QVHalftoneBlt(pdev, psoDest, psoSrc, nullptr, pco, pxlo, nullptr, nullptr, &trg, &s, nullptr, FALSE);
}
