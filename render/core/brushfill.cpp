// The pattern branches of QVPatFill: hatch brushes as the printer's hatch patterns, 8x8
// black-and-white brushes as the user pattern, other patterns halftoned by the engine, in the new
// and the old command generation.
#include <cstring>

#include "render/core/brush.h"
#include "render/core/cmdtemplates.h"
#include "settings/sysdep.h"

static constexpr ULONG _BLACK = 0x000000;
static constexpr ULONG _WHITE = 0xFFFFFF;

static BOOL _IsBW(ULONG c) { return (c & 0xFFFFFF) == _BLACK || (c & 0xFFFFFF) == _WHITE; }

// A 0x00BBGGRR colour as the red, green and blue bytes the selection takes.
static void _Rgb(ULONG c, BYTE rgb[3]) {
  rgb[0] = (BYTE)c;
  rgb[1] = (BYTE)(c >> 8);
  rgb[2] = (BYTE)(c >> 16);
}

static void _SelectGray(PDEV* pdev, LONG space, LONG object, ULONG color) {
  BYTE rgb[3];
  _Rgb(color, rgb);
  QVSelectPenOrBrush(&pdev->page, &pdev->state, &pdev->chnl, &pdev->overlay, TRUE, space, object, FALSE, rgb, 0);
  QVSelectTMXAdjust(pdev);
}

static void _SelectPattern(PDEV* pdev, LONG space, LONG object, ULONG color, LONG number) {
  BYTE rgb[3];
  _Rgb(color, rgb);
  QVSelectPenOrBrush(&pdev->page, &pdev->state, &pdev->chnl, &pdev->overlay, TRUE, space, object, TRUE, rgb, number);
  QVSelectTMXAdjust(pdev);
}

// Downloads hatch h unless this variant of it is already in the printer.
static void _LoadHatch(PDEV* pdev, ULONG h, BOOL inverted) {
  if (QVHatchLoaded(pdev, h, inverted)) return;
  const BOOL big = pdev->page.lResX >= 600;
  BYTE bytes[128];
  const LONG side = big ? 32 : 16;
  const size_t n = big ? sizeof HatchPattern32[h] : sizeof HatchPattern[h];
  std::memcpy(bytes, big ? HatchPattern32[h] : HatchPattern[h], n);
  if (inverted)
    for (size_t i = 0; i < n; i++) bytes[i] = (BYTE)~bytes[i];
  QVDownloadPattern(pdev, (LONG)h, side, bytes);
  QVHatchSetLoaded(pdev, h, inverted);
  // A pattern number whose content changed is selected again.
  pdev->state.lPatternId = -1;
}

// An 8x8 1-bpp brush whose two colours are black or white.
static BOOL _IsUserPattern(const QVBRUSHCOLORS& bc) {
  const RealizedBrush* rb = bc.prb;
  return rb->cx == 8 && rb->cy == 8 && rb->iFormat == BMF_1BPP && rb->cColors >= 2 && _IsBW(bc.ulColorA) &&
         _IsBW(bc.ulColorB);
}

// The brush expanded to 16x16 and downloaded as the user pattern. Pixels of colour index 0 take
// colour A, of index 1 colour B; the black ones are ink.
static BOOL _LoadUserPattern(PDEV* pdev, const QVBRUSHCOLORS& bc) {
  const RealizedBrush* rb = bc.prb;
  PBYTE block = PatternFill(rb->abBits, !(rb->fjBitmap & BMF_TOPDOWN), 8, 8, 16, 16);
  if (!block) return FALSE;
  const BOOL inkA = (bc.ulColorA & 0xFFFFFF) == _BLACK, inkB = (bc.ulColorB & 0xFFFFFF) == _BLACK;
  if (!inkA || inkB)
    for (int i = 0; i < 32; i++) {
      // block has 1 where the index is 0.
      const BYTE zero = block[i];
      block[i] = (BYTE)((inkA ? zero : 0) | (inkB ? (BYTE)~zero : 0));
    }
  QVDownloadPattern(pdev, QV_USER_PATTERN, 16, block);
  QvSysFree(block);
  pdev->state.lPatternId = -1;
  return TRUE;
}

// A temporary 24-bpp engine bitmap of cx x cy filled with the brush (inverted with invert), the
// pattern aligned to the page through the brush origin given in the bitmap's terms.
static SURFOBJ* _BrushBitmap(BRUSHOBJ* pbo, POINTL* org, LONG cx, LONG cy, ULONG flags, BOOL invert, HSURF* out) {
  *out = nullptr;
  HSURF h = (HSURF)EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_24BPP, flags & BMF_TOPDOWN, nullptr);
  if (!h) return nullptr;
  SURFOBJ* pso = EngLockSurface(h);
  if (!pso) {
    EngDeleteSurface(h);
    return nullptr;
  }
  RECTL all = {0, 0, cx, cy};
  POINTL origin = org ? *org : POINTL{0, 0};
  if (!EngBitBlt(pso, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, pbo, &origin,
                 invert ? 0x5A5A : 0xF0F0)) {
    EngUnlockSurface(pso);
    EngDeleteSurface(h);
    return nullptr;
  }
  *out = h;
  return pso;
}

static void _FreeBitmap(SURFOBJ* pso, HSURF h) {
  if (pso) EngUnlockSurface(pso);
  if (h) EngDeleteSurface(h);
}

// New generation, any pattern but the user pattern: the engine halftones an s x s tile of the brush
// onto the device surface, and DrvCopyBits defines the result as the user pattern.
static LONG _HalftonePattern(PDEV* pdev, BRUSHOBJ* pbo, POINTL* org, const QVBRUSHCOLORS& bc, BOOL invert,
                             LONG s, LONG object) {
  HSURF h;
  SURFOBJ* tile = _BrushBitmap(pbo, org, s, s, bc.prb->fjBitmap, invert, &h);
  if (!tile) return 0;
  RECTL dst = {0, 0, s, s}, src = {0, 0, s, s};
  POINTL zero = {0, 0};
  pdev->rop.ulFlags |= QV_ROPF_PATTERN | (object == QV_SEL_PEN ? (ULONG)QV_ROPF_PEN : 0);
  BOOL ok = pdev->psoCurrent && EngStretchBlt(pdev->psoCurrent, tile, nullptr, nullptr, nullptr, &pdev->ca, &zero, &dst,
                                              &src, nullptr, HALFTONE);
  // The definition lasts for this stretch only, whether or not it came back.
  pdev->rop.ulFlags &= ~(ULONG)(QV_ROPF_PATTERN | QV_ROPF_POLARITY | QV_ROPF_PEN);
  _FreeBitmap(tile, h);
  return ok ? 1 : 0;
}

static LONG _NewGeneration(PDEV* pdev, BRUSHOBJ* pbo, POINTL* org, BOOL invert, BOOL pathCall, LONG object,
                           LONG space, const QVBRUSHCOLORS& bc) {
  if (bc.iIndex == QV_BRUSH_INDEX_SOLID) {
    _SelectGray(pdev, space, object, bc.ulColorB);
    return 1;
  }
  if (bc.iIndex < QV_BRUSH_INDEX_SOLID) {
    // White lines are the engine's, which draws them as the page's own rendering does. Lines of
    // any other colour print black on what the mix leaves behind; the area is never painted in
    // the line colour.
    const ULONG lines = invert ? bc.ulColorB : bc.ulColorA;
    if ((lines & 0xFFFFFF) == _WHITE) return QV_PATFILL_ENGINE;
    _LoadHatch(pdev, bc.iIndex, invert);
    _SelectPattern(pdev, space, object, _BLACK, (LONG)bc.iIndex);
    return 1;
  }
  if (pathCall) return QV_PATFILL_ENGINE;
  if (_IsUserPattern(bc)) {
    if (!_LoadUserPattern(pdev, bc)) return 0;
    // The object asked for: an image's raster operation takes the pen as its pattern.
    _SelectPattern(pdev, space, object, bc.ulColorB, QV_USER_PATTERN);
    return 1;
  }
  // The printer repeats the tile: a brush whose sides do not divide it is the engine's.
  const LONG s = pdev->page.lResX == 300 ? 16 : 32;
  if (!bc.prb->cx || !bc.prb->cy || (ULONG)s % bc.prb->cx || (ULONG)s % bc.prb->cy) return QV_PATFILL_ENGINE;
  return _HalftonePattern(pdev, pbo, org, bc, invert, s, object);
}

static LONG _OldGeneration(PDEV* pdev, BRUSHOBJ* pbo, POINTL* org, ULONG mix, const RECTL* prcl, BOOL invert,
                           BOOL pathCall, CLIPOBJ* pco, LONG object, SURFOBJ* psoMask, POINTL* pptlMask, LONG space,
                           const QVBRUSHCOLORS& bc) {
  // The mix has set the background mode (QVPatFill).
  PrinterStateCache* cache = &pdev->state;
  OutputChannel* ch = &pdev->chnl;
  const ULONG bk = (mix >> 8) & 0xFF;
  const BOOL grayMode = (pdev->ulDevFlags & QV_DEV_GRAYIMAGE) || pdev->ulPrinterHalftone;

  if (bc.iIndex < QV_BRUSH_INDEX_SOLID) {
    // The hatch lines' own colour; the old generation never inverts the hatch. As in the new
    // generation, white lines are the engine's and lines of any other colour print black.
    const ULONG color = invert ? bc.ulColorB : bc.ulColorA;
    if ((color & 0xFFFFFF) == _WHITE) return QV_PATFILL_ENGINE;
    // The gaps between the lines take the background unless it is transparent.
    QVSetBkMode(cache, ch, bk == 11 ? 1 : 2);
    _LoadHatch(pdev, bc.iIndex, FALSE);
    _SelectPattern(pdev, space, object, _BLACK, (LONG)bc.iIndex);
    return 1;
  }
  if (bc.iIndex == QV_BRUSH_INDEX_SOLID) {
    _SelectGray(pdev, space, object, bc.ulColorB);
    return 1;
  }
  if (pathCall) return QV_PATFILL_ENGINE;
  if (!grayMode && !psoMask && _IsUserPattern(bc)) {
    if (!_LoadUserPattern(pdev, bc)) return 0;
    QVSetBkMode(cache, ch, 2);
    _SelectPattern(pdev, QV_SPACE_NORMAL, QV_SEL_BRUSH, bc.ulColorB, QV_USER_PATTERN);
    return 1;
  }
  // The area painted as an image of the brush.
  if (!prcl || !pdev->psoCurrent) return 0;
  RECTL area = *prcl;
  QVOrderXcg(&area.left, &area.right);
  QVOrderXcg(&area.top, &area.bottom);
  const LONG cx = area.right - area.left, cy = area.bottom - area.top;
  if (cx <= 0 || cy <= 0) return QV_PATFILL_ENGINE;
  POINTL origin = org ? *org : POINTL{0, 0};
  origin.x -= area.left;
  origin.y -= area.top;
  HSURF h;
  SURFOBJ* image = _BrushBitmap(pbo, &origin, cx, cy, bc.prb->fjBitmap, invert, &h);
  if (!image) return 0;
  POINTL zero = {0, 0};
  BOOL ok = DrvBitBlt(pdev->psoCurrent, image, psoMask, pco, nullptr, &area, &zero, psoMask ? pptlMask : nullptr,
                      nullptr, nullptr, psoMask ? 0xCCAA : 0xCCCC);
  _FreeBitmap(image, h);
  return ok ? QV_PATFILL_ENGINE : 0;
}

LONG QVPatFillNonSolid(PDEV* pdev, const QVPatFillCall* call) {
  if (!pdev || !call || !call->pbo) return QV_PATFILL_FAIL;
  QVBRUSHCOLORS bc;
  // A brush the driver could not realise is left to the engine where it draws the figure.
  if (!QVGetBrushColors(call->pbo, call->fInvert, &bc)) return call->fPathCall ? QV_PATFILL_ENGINE : QV_PATFILL_FAIL;
  if (pdev->ulDevFlags & QV_DEV_NEWGEN)
    return _NewGeneration(pdev, call->pbo, call->pptlBrushOrg, call->fInvert, call->fPathCall, call->lObject,
                          call->lGraySpace, bc);
  return _OldGeneration(pdev, call->pbo, call->pptlBrushOrg, call->mix, call->prcl, call->fInvert, call->fPathCall,
                        call->pco, call->lObject, call->psoMask, call->pptlMask, call->lGraySpace, bc);
}

LONG QVBltPatFill(PDEV* pdev, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4, RECTL* prclTrg, BOOL invert, CLIPOBJ* pco,
                  BOOL pen, SURFOBJ* psoMask, POINTL* pptlMask) {
  if (!pbo) return -1;
  // A brush the driver could not realise: the engine draws the operation.
  if (pbo->iSolidColor == QV_BRUSH_NOT_SOLID && !pbo->pvRbrush && !BRUSHOBJ_pvGetRbrush(pbo)) return -1;
  const LONG r = QVPatFill(pdev, 0, pbo, pptlBrush, rop4, prclTrg, invert, FALSE, pco, pen ? QV_OBJ_PEN : QV_OBJ_BRUSH,
                           psoMask, pptlMask);
  // The new generation leaves what it cannot take to the engine; so does the old one with a
  // hatch, while an old-generation pattern has been painted as an image.
  if (r != QV_PATFILL_ENGINE) return r;
  if (pdev->ulDevFlags & QV_DEV_NEWGEN) return -1;
  QVBRUSHCOLORS bc;
  return QVGetBrushColors(pbo, invert, &bc) && bc.iIndex < QV_BRUSH_INDEX_SOLID ? -1 : QV_PATFILL_ENGINE;
}
