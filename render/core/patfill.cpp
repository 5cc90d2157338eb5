// QVPatFill: the printer's pen or brush for solid colours; hatches and patterns go to their
// own branch (QVPatFillNonSolid).
#include "render/core/patfill.h"

static constexpr BYTE _BLACK[3] = {0, 0, 0};
static constexpr BYTE _WHITE[3] = {255, 255, 255};

void QVColorIndexToRGB(const PDEV* pdev, ULONG index, BYTE rgb[3]) {
  if (pdev && (pdev->ulDevFlags & QV_DEV_RASTER)) {
    const BYTE v = index ? 255 : 0;
    rgb[0] = rgb[1] = rgb[2] = v;
    return;
  }
  rgb[0] = (BYTE)(index & 0xFF);
  rgb[1] = (BYTE)((index >> 8) & 0xFF);
  rgb[2] = (BYTE)((index >> 16) & 0xFF);
}

static void _Select(PDEV* pdev, LONG space, LONG object, const BYTE* rgb) {
  QVSelectPenOrBrush(&pdev->page, &pdev->state, &pdev->chnl, &pdev->overlay, TRUE, space, object, FALSE, rgb, 0);
  QVSelectTMXAdjust(pdev);
}

// Old command generation: the background mode of the mix; 1 when the mix alone decides the
// colour (black or white), which is then selected.
static BOOL _OldGenerationMix(PDEV* pdev, const QVPatFillCall* c) {
  ULONG code = c->mix & 0xFF;
  const ULONG bk = (c->mix >> 8) & 0xFF;
  // A ROP4 carries its raster operation in the second byte; mixes are 1 (black) to 16 (white).
  if (code > 16) code = bk;
  PrinterStateCache* cache = &pdev->state;
  OutputChannel* ch = &pdev->chnl;
  if (code == 1 || code == 16) {
    _Select(pdev, QV_SPACE_NORMAL, c->lObject, code == 1 ? _BLACK : _WHITE);
    QVSetBkMode(cache, ch, 100);
    return TRUE;
  }
  if (code == 13) QVSetBkMode(cache, ch, bk == 11 ? 1 : 100);
  else if (code == 0xF0) QVSetBkMode(cache, ch, 2);
  else QVSetBkMode(cache, ch, 1);
  return FALSE;
}

LONG QVPatFill(PDEV* pdev, FLONG, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, ULONG mix, const RECTL* prcl, BOOL invert,
               BOOL pathCall, CLIPOBJ* pco, LONG object, SURFOBJ* psoMask, POINTL* pptlMask) {
  if (!pdev || !pbo) return QV_PATFILL_FAIL;
  const BOOL grayMode = (pdev->ulDevFlags & QV_DEV_GRAYIMAGE) || pdev->ulPrinterHalftone;
  QVPatFillCall call = {pbo, pptlBrushOrg, mix, prcl, invert, pathCall, pco, object, psoMask, pptlMask,
                        grayMode ? QV_SPACE_GRAY : QV_SPACE_NORMAL};
  const BOOL solid = pbo->iSolidColor != QV_BRUSH_NOT_SOLID;
  if (pdev->ulDevFlags & QV_DEV_NEWGEN) {
    if (!solid) return QVPatFillNonSolid(pdev, &call);
    BYTE rgb[3];
    QVColorIndexToRGB(pdev, pbo->iSolidColor, rgb);
    _Select(pdev, call.lGraySpace, object, rgb);
    return QV_PATFILL_READY;
  }
  // Old command generation: the mix sets the background mode first.
  if (_OldGenerationMix(pdev, &call)) return QV_PATFILL_READY;
  call.lGraySpace = pdev->state.lBkMode == 2 && grayMode ? QV_SPACE_GRAY : QV_SPACE_NORMAL;
  if (!solid) return QVPatFillNonSolid(pdev, &call);
  BYTE rgb[3];
  QVColorIndexToRGB(pdev, pbo->iSolidColor, rgb);
  _Select(pdev, call.lGraySpace, object, rgb);
  return QV_PATFILL_READY;
}
