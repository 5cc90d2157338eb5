// The path entries: the printer strokes, fills or does both, or the engine draws the call.
#include "render/core/cmdtemplates.h"
#include "render/core/compact.h"
#include "render/core/lineattr.h"
#include "render/core/patfill.h"
#include "render/core/path.h"

static constexpr MIX _MIX_NOP = 0x0B0B;

// The common opening: 1 with *pdev set when the call goes on; otherwise the call's result in
// *result (TRUE for a no-operation mix or a closed channel, FALSE for a wrong device).
static BOOL _Opening(SURFOBJ* pso, MIX mix, PDEV** out, BOOL* result) {
  *out = nullptr;
  if (mix == _MIX_NOP) {
    *result = TRUE;
    return FALSE;
  }
  PDEV* pdev = QVCheckSurfacePDEV(pso);
  if (!pdev) {
    *result = FALSE;
    return FALSE;
  }
  pdev->psoCurrent = pso;
  if (pdev->chnl.lState == QV_CHNL_CLOSED) {
    *result = TRUE;
    return FALSE;
  }
  pdev->line.ulMix = mix;
  *out = pdev;
  return TRUE;
}

// A clip the older commands draw under: a clip rectangle or a region of rectangles.
static BOOL _RectClip(const CLIPOBJ* pco) {
  return pco && (pco->iDComplexity == DC_RECT || (pco->iDComplexity == DC_COMPLEX && pco->iMode == TC_RECTANGLES));
}

// A clip region that the printer would take as a clip path of more than the size measure it
// takes for a path (a winding clip comes as one rectangle per run of each row): the engine
// draws under it, and the printer gets the image.
static BOOL _ClipForEngine(const PDEV* pdev, CLIPOBJ* pco) {
  if (!pco || pco->iDComplexity != DC_COMPLEX || !(pdev->ulDevFlags & QV_DEV_PATHCMD)) return FALSE;
  PATHOBJ* ppo = CLIPOBJ_ppoGetPath(pco);
  if (!ppo) return FALSE;
  const ULONG size = QVGetPathInfo(ppo);
  EngDeletePath(ppo);
  return size > QV_PATH_SIZE_MAX;
}

static BOOL _PrinterFills(const PDEV* pdev, const CLIPOBJ* pco, FLONG fl) {
  if (pdev->ulDevFlags & QV_DEV_NEWGEN) return TRUE;
  return fl != FP_WINDINGMODE && (pdev->ulDevFlags & QV_DEV_PATHCMD) && !_RectClip(pco);
}

// Whether the size test applies; its answer: 0 malformed, 1 the printer may draw, 2 too large.
static int _SizeTest(const PDEV* pdev, PATHOBJ* ppo, const CLIPOBJ* pco) {
  if ((pdev->ulDevFlags & QV_DEV_PATHCMD) && !_RectClip(pco)) return 1;
  ULONG size = QVGetPathInfo(ppo);
  if (size == 0) return 0;
  return size > QV_PATH_SIZE_MAX ? 2 : 1;
}

static void _Bounds(PATHOBJ* ppo, RECTL* r) {
  RECTFX b = {0, 0, 0, 0};
  PATHOBJ_vGetBounds(ppo, &b);
  r->left = b.xLeft >> 4;
  r->top = b.yTop >> 4;
  r->right = b.xRight >> 4;
  r->bottom = b.yBottom >> 4;
}

// Whether every figure of the path lies on one line (or one point): a fill of it covers nothing.
static BOOL _NoArea(PATHOBJ* ppo) {
  PATHDATA pd;
  POINTFIX p0 = {0, 0}, p1 = {0, 0};
  BOOL haveP1 = FALSE;
  PATHOBJ_vEnumStart(ppo);
  BOOL more;
  do {
    pd.count = 0;
    more = PATHOBJ_bEnum(ppo, &pd);
    for (ULONG i = 0; i < pd.count; ++i) {
      const POINTFIX q = pd.pptfx[i];
      if (i == 0 && (pd.flags & PD_BEGINSUBPATH)) {
        p0 = q;
        haveP1 = FALSE;
        continue;
      }
      if (!haveP1) {
        if (q.x != p0.x || q.y != p0.y) {
          p1 = q;
          haveP1 = TRUE;
        }
        continue;
      }
      const long long cross = (long long)(p1.x - p0.x) * (q.y - p0.y) - (long long)(p1.y - p0.y) * (q.x - p0.x);
      if (cross != 0) return FALSE;
    }
  } while (more);
  return TRUE;
}

struct _DrawArgs {
  PATHOBJ* ppo;
  LONG type;
  FLONG fl;
};

static BOOL _DrawInRect(PDEV* pdev, const RECTL*, PVOID context) {
  const _DrawArgs* a = (const _DrawArgs*)context;
  if (!QVCommonPath(pdev, a->ppo, a->type, a->fl)) return FALSE;
  pdev->page.ulClipPathId = 0;
  return TRUE;
}

// Clip and draw: under the clip set by QVbDoClipObj, or once per clip rectangle.
static BOOL _ClipAndDraw(PDEV* pdev, CLIPOBJ* pco, PATHOBJ* ppo, LONG type, FLONG fl) {
  _DrawArgs args = {ppo, type, fl};
  const LONG r = QVbDoClipObj(pdev, pco, nullptr);
  if (r == QV_CLIP_ENUM) return QVEnumClipRects(pdev, pco, _DrawInRect, &args);
  BOOL ok;
  if (_RectClip(pco)) {
    const ULONG flags = pdev->ulDevFlags;
    pdev->ulDevFlags &= ~(ULONG)QV_DEV_PATHCMD;
    ok = QVCommonPath(pdev, ppo, type, fl);
    pdev->ulDevFlags = flags;
  } else {
    ok = QVCommonPath(pdev, ppo, type, fl);
  }
  return ok;
}

static void _NewGenerationRop(PDEV* pdev) {
  if (pdev->ulDevFlags & QV_DEV_NEWGEN) QVNewSelectRop2(&pdev->line, &pdev->state, &pdev->chnl);
}

extern "C" {

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  PDEV* pdev;
  BOOL result;
  if (!_Opening(pso, mix, &pdev, &result)) return result;
  if (!plineattrs || !QVCheckPath(ppo)) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (_ClipForEngine(pdev, pco)) return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  pdev->line.ulKind = QV_LINE_STROKE;
  if (!QVSetLineAttrs(&pdev->state, &pdev->line, &pdev->chnl, &pdev->overlay, plineattrs, pxo, pdev->page.lResX))
    return FALSE;
  LONG brush = QVPatFill(pdev, 1, pbo, pptlBrushOrg, mix, nullptr, FALSE, TRUE, pco, QV_OBJ_PEN, nullptr, nullptr);
  if (brush == QV_PATFILL_FAIL) return FALSE;
  if (brush == QV_PATFILL_ENGINE) return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  _NewGenerationRop(pdev);
  QVPrintChnl(&pdev->chnl, GS_V_dmG, 0);
  return _ClipAndDraw(pdev, pco, ppo, QV_PATH_STROKE, 0);
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  PDEV* pdev;
  BOOL result;
  if (!_Opening(pso, mix, &pdev, &result)) return result;
  if (!QVCheckPath(ppo)) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pdev->line.ulKind = QV_LINE_FILL;
  const int size = _SizeTest(pdev, ppo, pco);
  if (size == 0) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (_NoArea(ppo)) return TRUE;
  if (size == 2 || !_PrinterFills(pdev, pco, flOptions) || _ClipForEngine(pdev, pco))
    return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
  RECTL bounds;
  _Bounds(ppo, &bounds);
  LONG brush = QVPatFill(pdev, flOptions, pbo, pptlBrushOrg, mix, &bounds, FALSE, TRUE, pco, QV_OBJ_BRUSH, nullptr,
                         nullptr);
  if (brush == QV_PATFILL_FAIL) return FALSE;
  if (brush == QV_PATFILL_ENGINE) return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
  _NewGenerationRop(pdev);
  QVPrintChnl(&pdev->chnl, GS_V_dmG, 1);
  return _ClipAndDraw(pdev, pco, ppo, QV_PATH_FILL, flOptions);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  PDEV* pdev;
  BOOL result;
  if (!_Opening(pso, mixFill, &pdev, &result)) return result;
  if (!plineattrs || !QVCheckPath(ppo)) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int size = _SizeTest(pdev, ppo, pco);
  if (size == 0) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A fill of no area draws nothing: only the outline is left.
  if (_NoArea(ppo)) return DrvStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
  // Too large for the printer, or under a clip too large: the engine fills and strokes,
  // whatever the pen.
  if (size == 2 || _ClipForEngine(pdev, pco))
    return EngStrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill,
                                flOptions);
  RECTL bounds;
  _Bounds(ppo, &bounds);
  LONG mode = QV_PATH_STROKEFILL;
  // Fill part.
  if (_PrinterFills(pdev, pco, flOptions)) {
    pdev->line.ulKind = QV_LINE_FILL;
    LONG brush = QVPatFill(pdev, flOptions, pboFill, pptlBrushOrg, mixFill, &bounds, FALSE, TRUE, pco, QV_OBJ_BRUSH,
                           nullptr, nullptr);
    if (brush == QV_PATFILL_FAIL) return FALSE;
    if (brush == QV_PATFILL_ENGINE) {
      if (!EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
      mode = QV_PATH_STROKE;
    } else {
      _NewGenerationRop(pdev);
    }
  } else {
    if (!EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
    mode = QV_PATH_STROKE;
  }
  // Stroke part. When the engine strokes, the printer's fill goes first so that the outline
  // lies over it.
  pdev->line.ulKind = QV_LINE_STROKE;
  LONG pen = QVPatFill(pdev, flOptions, pboStroke, pptlBrushOrg, mixFill, &bounds, FALSE, TRUE, pco, QV_OBJ_PEN,
                       nullptr, nullptr);
  if (pen == QV_PATFILL_FAIL) return FALSE;
  BOOL engineStrokes = FALSE;
  if (pen == QV_PATFILL_ENGINE) {
    if (mode == QV_PATH_STROKE) return EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
    engineStrokes = TRUE;
    mode = QV_PATH_FILL;
    // The fill brush is the printer's again.
    pdev->line.ulKind = QV_LINE_FILL;
    if (QVPatFill(pdev, flOptions, pboFill, pptlBrushOrg, mixFill, &bounds, FALSE, TRUE, pco, QV_OBJ_BRUSH, nullptr,
                  nullptr) != QV_PATFILL_READY)
      return FALSE;
  }
  _NewGenerationRop(pdev);
  // Draw mode: 0 stroke only, 1 fill only, 2 both.
  const LONG drawMode = mode == QV_PATH_STROKE ? 0 : mode == QV_PATH_FILL ? 1 : 2;
  QVPrintChnl(&pdev->chnl, GS_V_dmG, drawMode);
  if (!QVSetLineAttrs(&pdev->state, &pdev->line, &pdev->chnl, &pdev->overlay, plineattrs, pxo, pdev->page.lResX))
    return FALSE;
  if (!_ClipAndDraw(pdev, pco, ppo, mode, flOptions)) return FALSE;
  if (engineStrokes) return EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
  return TRUE;
}

#if defined(QV_NT40)
struct _LineArgs {
  LONG x1, y1, x2, y2;
};

static BOOL _OutLine(PDEV* pdev, const RECTL*, PVOID context) {
  const _LineArgs* a = (const _LineArgs*)context;
  OutputChannel* ch = &pdev->chnl;
  const LONG m = QV_COMPACT_COORD_MAX;
  const BOOL fits = a->x1 <= m && a->x1 >= -m && a->y1 <= m && a->y1 >= -m && a->x2 <= m && a->x2 >= -m &&
                    a->y2 <= m && a->y2 >= -m;
  if ((pdev->ulDevFlags & QV_DEV_COMPACT) && fits) {
    EncoderState es = {};
    QVEncode(ch, &es, 4, a->x1, a->y1, a->x2, a->y2);
    QVEncodeCommand(ch, &es, QV_CV_lG);
  } else {
    QVPrintChnl(ch, GS_HEADER, a->x1);
    QVPrintChnl(ch, GS_PARAM, a->y1);
    QVPrintChnl(ch, GS_PARAM, a->x2);
    QVPrintChnl(ch, GS_PARAM, a->y2);
    QVWriteStrChnl(ch, GS_C_lG);
  }
  return TRUE;
}

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix) {
  PDEV* pdev;
  BOOL result;
  if (!_Opening(pso, mix, &pdev, &result)) return result;
  if (_ClipForEngine(pdev, pco)) return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
  pdev->line.ulKind = QV_LINE_STROKE;
  LONG brush = QVPatFill(pdev, 1, pbo, nullptr, mix, nullptr, FALSE, TRUE, pco, QV_OBJ_PEN, nullptr, nullptr);
  if (brush == QV_PATFILL_FAIL) return FALSE;
  if (brush == QV_PATFILL_ENGINE) return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
  _NewGenerationRop(pdev);
  OutputChannel* ch = &pdev->chnl;
  QVPrintChnl(ch, GS_V_dmG, 0);
  // A one-dot solid line with butt ends and miter joins.
  PrinterStateCache& c = pdev->state;
  if (c.lLineWidth != 1 || c.lLineCap != QV_CAP_BUTT || c.lLineJoin != QV_JOIN_MITER) {
    c.lLineWidth = 1;
    c.lLineCap = QV_CAP_BUTT;
    c.lLineJoin = QV_JOIN_MITER;
    QVPrintChnl(ch, GS_V_lwG, 1, QV_CAP_BUTT, QV_JOIN_MITER);
  }
  const ULONG solid = pdev->line.ulSolidSent;
  QVFreeDashArray(&pdev->line);
  pdev->line.ulSolidSent = solid;
  QVSetSolidLine(&pdev->line, ch);
  _LineArgs args = {x1, y1, x2, y2};
  const LONG r = QVbDoClipObj(pdev, pco, nullptr);
  if (r == QV_CLIP_ENUM) {
    if (!QVEnumClipRects(pdev, pco, _OutLine, &args)) return FALSE;
  } else {
    _OutLine(pdev, nullptr, &args);
  }
  return TRUE;
}
#endif

}  // extern "C"
