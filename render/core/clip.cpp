// Clip objects as printer state: the whole printable area, one clip-area rectangle, a clip
// path drawn with the printer's path commands, or the clip rectangles one at a time.
#include "render/core/cmdtemplates.h"
#include "render/core/path.h"

void QVEndClipPath(PDEV* pdev) {
  if (!pdev) return;
  pdev->page.ulClipPathId = 0;
  pdev->page.ulClipPathSame = 0;
  QVWriteStrChnl(&pdev->chnl, GS_C_1cmE);
}

void QVEndHeldClipPath(PDEV* pdev) {
  if (pdev && pdev->page.ulClipPathId) QVEndClipPath(pdev);
}

// The path's bounds in dots, right and bottom one beyond.
static void _PathBounds(PATHOBJ* ppo, RECTL* out) {
  RECTFX b = {0, 0, 0, 0};
  PATHOBJ_vGetBounds(ppo, &b);
  out->left = b.xLeft >> 4;
  out->top = b.yTop >> 4;
  out->right = (b.xRight >> 4) + 1;
  out->bottom = (b.yBottom >> 4) + 1;
}

// Whether the printer's clip is this clip object's path still: nothing is sent then. The
// bounds go to out as when the path was written; FALSE when they cannot be had.
static BOOL _HeldClipPath(PDEV* pdev, CLIPOBJ* pco, RECTL* out) {
  const PageSettings& ps = pdev->page;
  if (ps.ulClipPathId == 0 || pco->iUniq == 0 || ps.ulClipPathId != pco->iUniq) return FALSE;
  if (out) {
    PATHOBJ* ppo = CLIPOBJ_ppoGetPath(pco);
    if (!ppo) return FALSE;
    _PathBounds(ppo, out);
    EngDeletePath(ppo);
  }
  return TRUE;
}

// The clip object's path written as the printer's clip path; FALSE when it cannot be had or
// written (nothing is then set).
static BOOL _ClipPath(PDEV* pdev, CLIPOBJ* pco, RECTL* out) {
  PageSettings& ps = pdev->page;
  PATHOBJ* ppo = CLIPOBJ_ppoGetPath(pco);
  // The clip path lies inside the page's clip area, never inside an earlier clip rectangle.
  if (ppo && QVCheckPath(ppo)) QVDoClipRect(&ps, &pdev->state, &pdev->chnl, nullptr);
  if (!ppo) return FALSE;
  BOOL ok = QVCommonPath(pdev, ppo, QV_PATH_CLIP, 0);
  if (!ok || pdev->chnl.lState == QV_CHNL_CLOSED) {
    EngDeletePath(ppo);
    ps.ulClipPathId = 0;
    return FALSE;
  }
  if (out) _PathBounds(ppo, out);
  EngDeletePath(ppo);
  ps.ulClipPathId = pco->iUniq;
  return TRUE;
}

LONG QVbDoClipObj(PDEV* pdev, CLIPOBJ* pco, RECTL* out) {
  if (!pdev) return QV_CLIP_ENUM;
  const BYTE complexity = pco ? pco->iDComplexity : (BYTE)DC_TRIVIAL;
  pdev->page.ulClipPathSame = 0;
  const BOOL pathCmd = (pdev->ulDevFlags & QV_DEV_PATHCMD) != 0;
  // The printer keeps a clip path across calls until a call needs another clip.
  if (complexity == DC_COMPLEX && pathCmd && _HeldClipPath(pdev, pco, out)) return QV_CLIP_PATH;
  QVEndHeldClipPath(pdev);
  switch (complexity) {
    case DC_RECT: {
      if (out) *out = pco->rclBounds;
      // The clip area takes the last dot inside; a rectangle off the page draws nothing: the
      // rectangle loop skips it.
      const RECTL& b = pco->rclBounds;
      const RECTL inclusive = {b.left, b.top, b.right - 1, b.bottom - 1};
      if (b.left >= b.right || b.top >= b.bottom || !QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, &inclusive))
        return QV_CLIP_ENUM;
      return QV_CLIP_RECT;
    }
    case DC_COMPLEX:
      if (pathCmd && _ClipPath(pdev, pco, out)) return QV_CLIP_PATH;
      if (out) *out = pco->rclBounds;
      return QV_CLIP_ENUM;
    default:
      QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, nullptr);
      if (out && pco) *out = pco->rclBounds;
      return QV_CLIP_WHOLE;
  }
}

BOOL QVEnumClipRects(PDEV* pdev, CLIPOBJ* pco, PFN_QVCLIPDRAW draw, PVOID context) {
  if (!pdev || !draw) return FALSE;
  if (!pco) {
    QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, nullptr);
    return draw(pdev, nullptr, context);
  }
  struct {
    ULONG c;
    RECTL arcl[1];
  } batch;
  static_assert(sizeof batch == sizeof(ENUMRECTS));
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL more = TRUE;
  while (more && pdev->chnl.lState != QV_CHNL_CLOSED) {
    batch.c = 0;
    more = CLIPOBJ_bEnum(pco, sizeof batch, (ULONG*)&batch);
    if (batch.c == 0) break;
    const RECTL& r = batch.arcl[0];
    if (r.left >= r.right || r.top >= r.bottom) continue;
    const RECTL inclusive = {r.left, r.top, r.right - 1, r.bottom - 1};
    if (!QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, &inclusive)) continue;
    if (!draw(pdev, &r, context)) return FALSE;
  }
  return TRUE;
}
