// The scripted path and clip services and the recording engine entries.
#include "tests/render/vector/scripted.h"

namespace qvvec {

// One recorder shared by every engine entry below; tests reset it by assigning a fresh HandBack.
HandBack& Engine() {
  static HandBack h;
  return h;
}

// The objects the driver receives are the first members of the scripted ones, as the static_assert
// checks, so the cast recovers the script.
static ScriptPath* _Path(PATHOBJ* ppo) { return reinterpret_cast<ScriptPath*>(ppo); }
static ScriptClip* _Clip(CLIPOBJ* pco) { return reinterpret_cast<ScriptClip*>(pco); }
static_assert(offsetof(ScriptPath, po) == 0 && offsetof(ScriptClip, co) == 0);

}  // namespace qvvec

using namespace qvvec;

extern "C" {

void PATHOBJ_vEnumStart(PATHOBJ* ppo) { _Path(ppo)->next = 0; }

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  ScriptPath* p = _Path(ppo);
  // Past the last batch: an empty answer and FALSE.
  if (p->next >= p->batches.size()) {
    ppd->count = 0;
    ppd->flags = 0;
    ppd->pptfx = nullptr;
    return FALSE;
  }
  ScriptBatch& b = p->batches[p->next++];
  ppd->flags = b.flags;
  // 0xFFFFFFFF means report the true point count; any other value is reported as is. nullPoints
  // hands out no point array.
  ppd->count = b.count != 0xFFFFFFFF ? b.count : (ULONG)b.pts.size();
  ppd->pptfx = b.nullPoints ? nullptr : b.pts.data();
  // FALSE comes with the last batch itself, so the caller must still use the data returned by that
  // call.
  return p->next < p->batches.size();
}

void PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX r) {
  ScriptPath* p = _Path(ppo);
  bool first = true;
  for (const ScriptBatch& b : p->batches)
    for (const POINTFIX& q : b.pts) {
      // The first point sets all four edges; with no points the rectangle is left as it was.
      if (first || q.x < r->xLeft) r->xLeft = q.x;
      if (first || q.y < r->yTop) r->yTop = q.y;
      if (first || q.x > r->xRight) r->xRight = q.x;
      if (first || q.y > r->yBottom) r->yBottom = q.y;
      first = false;
    }
}

void EngDeletePath(PATHOBJ* ppo) {
  // Counts deletes instead of freeing, so tests can check how many times the driver deleted a
  // path.
  if (ppo) ++_Path(ppo)->deletes;
}

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL, ULONG, ULONG, ULONG) {
  ScriptClip* c = _Clip(pco);
  c->next = 0;
  ++c->enumStarts;
  // The enumeration options are ignored; rectangles come back in script order.
  return (ULONG)c->rects.size();
}

// One rectangle a call; the last one comes with FALSE.
BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  ScriptClip* c = _Clip(pco);
  ENUMRECTS* e = (ENUMRECTS*)pul;
  // A buffer too small for one ENUMRECTS, or no rectangles left, yields none and FALSE.
  if (cj < sizeof(ENUMRECTS) || c->next >= c->rects.size()) {
    e->c = 0;
    return FALSE;
  }
  e->c = 1;
  e->arcl[0] = c->rects[c->next++];
  return c->next < c->rects.size();
}

PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
  ScriptClip* c = _Clip(pco);
  return c->path ? &c->path->po : nullptr;
}

// Each engine entry records its name and returns the scripted result; EngFillPath also records the
// fill flags, e.g. "EngFillPath 2" for a winding fill.
BOOL EngStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX) {
  Engine().calls.push_back("EngStrokePath");
  return Engine().result;
}

BOOL EngFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG fl) {
  Engine().calls.push_back("EngFillPath " + std::to_string(fl));
  return Engine().result;
}

BOOL EngStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                          FLONG) {
  Engine().calls.push_back("EngStrokeAndFillPath");
  return Engine().result;
}

BOOL EngLineTo(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX) {
  Engine().calls.push_back("EngLineTo");
  return Engine().result;
}

}  // extern "C"
