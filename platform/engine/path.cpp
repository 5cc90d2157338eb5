// Paths of the graphics engine: building figures of lines and beziers in 28.4 fixed point,
// their batches as the driver enumerates them, bounds, and the page-script shapes.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/engine/drawint.h"

namespace qve {

namespace {

constexpr uint32_t kPathMagic = 0x48544150;  // "PATH"
ULONG g_batchLimit = 4096;

// Paths handed out as PATHOBJ pointers, alive until EngDeletePath.
std::unordered_map<const PATHOBJ*, std::shared_ptr<Path>>& Paths() {
  static std::unordered_map<const PATHOBJ*, std::shared_ptr<Path>> m;
  return m;
}

// A new figure whose first point (the pending move point) is the path's point `at`.
void _OpenFigure(Path& p, FLONG kind, size_t at) {
  Path::Batch b{(ULONG)at, 1, PD_BEGINSUBPATH | kind};
  p.points[at] = p.current;
  if (p.pendingReset) b.flags |= PD_RESETSTYLE;
  p.batches.push_back(b);
  p.figureBatch = (ULONG)p.batches.size() - 1;
  p.figureStart = p.current;
  p.figureOpen = true;
  ++p.figures;
  p.po.fl &= ~(FLONG)PO_ELLIPSE;
  p.pendingReset = false;
}

// The first point of a new figure, added.
bool _BeginFigure(Path& p, FLONG kind) {
  p.points.push_back(p.current);
  _OpenFigure(p, kind, p.points.size() - 1);
  return true;
}

// The batch the next points of a kind go into, with room for n more points; a new one begins
// at point `first`.
Path::Batch& _BatchFor(Path& p, FLONG kind, ULONG n, size_t first) {
  Path::Batch& last = p.batches.back();
  bool sameKind = (last.flags & PD_BEZIERS) == kind;
  bool closed = (last.flags & PD_CLOSEFIGURE) != 0;
  if (sameKind && !closed && last.count + n <= p.batchLimit) return last;
  // Only a figure's first batch holds just its start point: extend it rather than leave it alone.
  if (sameKind && !closed && last.count == 1 && (last.flags & PD_BEGINSUBPATH)) return last;
  p.batches.push_back(Path::Batch{(ULONG)first, 0, kind});
  return p.batches.back();
}

bool _FitsFix(LONG v) { return v > -(1 << 27) && v < (1 << 27); }

// A path call's failure with its cause.
PATHOBJ* _NoPath(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

std::shared_ptr<Path> NewPath() {
  auto p = New<Path>();
  if (!p) return nullptr;
  p->magic = kPathMagic;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  p->batchLimit = g_batchLimit;
  return p;
}

PATHOBJ* AdoptPath(std::shared_ptr<Path> p) {
  if (!p) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  PATHOBJ* po = &p->po;
  Paths()[po] = std::move(p);
  return po;
}

Path* PathOf(PATHOBJ* ppo) {
  if (!ppo) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Paths().find(ppo);
  return it == Paths().end() ? nullptr : it->second.get();
}

std::shared_ptr<Path> CopyPath(const Path& src) {
  auto p = NewPath();
  if (!p) return nullptr;
  p->po = src.po;
  p->points = src.points;
  p->batches = src.batches;
  p->figures = src.figures;
  p->ellipses = src.ellipses;
  p->batchLimit = src.batchLimit;
  return p;
}

// A move ends any open figure without closing it; the new figure begins only with the next line or
// bezier, so moves in a row add no points and leave no empty figures.
static bool _MoveTo(Path& p, POINTFIX pt) {
  p.figureOpen = false;
  p.current = pt;
  p.figureStart = pt;
  p.haveCurrent = true;
  return true;
}

static bool _LineTo(Path& p, const POINTFIX* pts, ULONG n) {
  // Fails without a current point, or when points are counted but none are given; zero points
  // succeed without opening a figure.
  if (!p.haveCurrent || (n && !pts)) return false;
  if (n == 0) return true;
  if (!p.figureOpen) _BeginFigure(p, 0);
  for (ULONG i = 0; i < n; ++i) {
    // Each point asks its batch for room for one more. With the limit at 4 and no open figure, six
    // lines make batches of 4 points (the start and three lines) and 3 points.
    Path::Batch& b = _BatchFor(p, 0, 1, p.points.size());
    p.points.push_back(pts[i]);
    ++b.count;
  }
  p.current = pts[n - 1];
  // cCurves counts one per line point here and one per three bezier points below.
  p.po.cCurves += n;
  return true;
}

static bool _BezierTo(Path& p, const POINTFIX* pts, ULONG n) {
  // Each curve takes two control points and an end point, so n must be a multiple of 3.
  if (!p.haveCurrent || n % 3 != 0 || (n && !pts)) return false;
  if (n == 0) return true;
  if (!p.figureOpen) _BeginFigure(p, PD_BEZIERS);
  for (ULONG i = 0; i < n; i += 3) {
    Path::Batch& b = _BatchFor(p, PD_BEZIERS, 3, p.points.size());
    p.points.insert(p.points.end(), pts + i, pts + i + 3);
    b.count += 3;
  }
  p.current = pts[n - 1];
  p.po.cCurves += n / 3;
  p.po.fl |= PO_BEZIERS;
  return true;
}

// Points from `from` on of the path's storage, already in 28.4, added as _LineTo or _BezierTo
// adds them one by one; a figure not yet open begins at the point before them.
static void _AddStored(Path& p, size_t from, FLONG kind) {
  const ULONG step = kind ? 3 : 1;
  const size_t n = p.points.size();
  // The slot at from - 1 is the figure's start point, reserved by the caller; _OpenFigure fills it
  // with the current point.
  if (!p.figureOpen) _OpenFigure(p, kind, from - 1);
  // Batches are split exactly as the one-by-one calls would split them. Example with the limit at
  // 4 and seven stored lines: the first batch takes the start point and three lines, and the
  // second takes the other four.
  for (size_t i = from; i < n; i += step) _BatchFor(p, kind, step, i).count += step;
  p.current = p.points[n - 1];
  p.po.cCurves += (ULONG)((n - from) / step);
  if (kind) p.po.fl |= PO_BEZIERS;
}

// Closing with no open figure succeeds and changes nothing. PD_CLOSEFIGURE on the last batch makes
// _BatchFor begin a new batch for any later points, and the next line then opens a new figure from
// the start point.
static bool _Close(Path& p) {
  if (!p.figureOpen) return true;
  p.batches.back().flags |= PD_CLOSEFIGURE;
  p.figureOpen = false;
  p.current = p.figureStart;
  return true;
}

// Moves to the top-left corner, then runs through the corners back to the top-left, and closes. A
// coordinate outside the 28.4 range is refused before the current point moves.
bool AddRectFigure(Path& p, const RECTL& r) {
  auto fx = [](LONG v) { return (FIX)(v * 16); };
  if (!_FitsFix(r.left) || !_FitsFix(r.top) || !_FitsFix(r.right) || !_FitsFix(r.bottom)) return false;
  POINTFIX corners[4] = {{fx(r.right), fx(r.top)}, {fx(r.right), fx(r.bottom)}, {fx(r.left), fx(r.bottom)},
                         {fx(r.left), fx(r.top)}};
  _MoveTo(p, POINTFIX{fx(r.left), fx(r.top)});
  // The five points stay in one batch, as a rectangle is handed over.
  if (p.batchLimit < 5) {
    ULONG keep = p.batchLimit;
    p.batchLimit = 5;
    bool ok = _LineTo(p, corners, 4);
    p.batchLimit = keep;
    return ok && _Close(p);
  }
  return _LineTo(p, corners, 4) && _Close(p);
}

}  // namespace qve

using namespace qve;

extern "C" {

PATHOBJ* EngCreatePath(void) {
  return qve::Shield([&]() -> PATHOBJ* {
    auto p = NewPath();
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // From here the handle stays valid until EngDeletePath.
    return AdoptPath(std::move(p));
  }, (PATHOBJ*)nullptr);
}

void EngDeletePath(PATHOBJ* ppo) {
  std::shared_ptr<Path> dead;  // released after the lock
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Paths().find(ppo);
  // An unknown or already deleted handle is ignored.
  if (it == Paths().end()) return;
  dead = std::move(it->second);
  Paths().erase(it);
}

BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx) {
  Path* p = PathOf(ppo);
  return p && _MoveTo(*p, ptfx) ? TRUE : FALSE;
}

BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  Path* p = PathOf(ppo);
  return p && _LineTo(*p, pptfx, cptfx) ? TRUE : FALSE;
}

BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  Path* p = PathOf(ppo);
  return p && _BezierTo(*p, pptfx, cptfx) ? TRUE : FALSE;
}

BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo) {
  Path* p = PathOf(ppo);
  return p && _Close(*p) ? TRUE : FALSE;
}

// Restarts PATHOBJ_bEnum at the first batch.
void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (Path* p = PathOf(ppo)) p->next = 0;
}

// Returns TRUE while batches remain after the one handed out, so the last batch comes with FALSE.
// An empty path yields count 0 and FALSE. pptfx points into the path's own storage.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  Path* p = PathOf(ppo);
  if (!ppd) return FALSE;
  *ppd = PATHDATA{0, 0, nullptr};
  if (!p || p->next >= p->batches.size()) return FALSE;
  size_t i = p->next++;
  const Path::Batch& b = p->batches[i];
  FLONG flags = b.flags;
  // A batch ends its figure when it is the last one or the next begins a figure.
  if (i + 1 == p->batches.size() || (p->batches[i + 1].flags & PD_BEGINSUBPATH)) flags |= PD_ENDSUBPATH;
  ppd->flags = flags;
  ppd->count = b.count;
  ppd->pptfx = p->points.data() + b.first;
  return p->next < p->batches.size() ? TRUE : FALSE;
}

// Bounds of every stored point, bezier control points included, so a curve's box can exceed the
// curve. An empty or unknown path gives all zeros.
void PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
  if (!prectfx) return;
  *prectfx = RECTFX{0, 0, 0, 0};
  Path* p = PathOf(ppo);
  if (!p || p->points.empty()) return;
  RECTFX r = {p->points[0].x, p->points[0].y, p->points[0].x, p->points[0].y};
  for (const POINTFIX& pt : p->points) {
    r.xLeft = std::min(r.xLeft, pt.x);
    r.yTop = std::min(r.yTop, pt.y);
    r.xRight = std::max(r.xRight, pt.x);
    r.yBottom = std::max(r.yBottom, pt.y);
  }
  *prectfx = r;
}

// ---- Page-script shapes

void QvEngSetPathBatchLimit(ULONG points) {
  // Only paths made afterwards take the new limit, because NewPath copies it.
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // A batch holds at least a start point and one bezier.
  g_batchLimit = points == 0 ? 4096 : std::max<ULONG>(points, 4);
}

// No range check here; callers keep coordinates inside _FitsFix's range.
POINTFIX QvEngPointToFix(POINTL pt) { return POINTFIX{pt.x * 16, pt.y * 16}; }
// A shift keeps the integer part, e.g. 40 (2.5 pixels) gives 2.
LONG QvEngFixToPixel(FIX v) { return v >> 4; }

// Every point is range-checked before the path is allocated. A move may not carry the close flag.
// A bezier needs three bezier entries, and only the third may carry the close flag. The close flag
// closes the figure after its segment. Any failure frees the whole path.
PATHOBJ* QvEngCreatePathFromPoints(const POINTL* points, const BYTE* types, ULONG count) {
  return qve::Shield([&]() -> PATHOBJ* {
    if ((count && (!points || !types))) return _NoPath(ERROR_INVALID_PARAMETER);
    for (ULONG i = 0; i < count; ++i)
      if (!_FitsFix(points[i].x) || !_FitsFix(points[i].y)) return _NoPath(ERROR_INVALID_PARAMETER);
    auto p = NewPath();
    if (!p) return _NoPath(ERROR_NOT_ENOUGH_MEMORY);
    auto fix = [&](ULONG i) { return POINTFIX{points[i].x * 16, points[i].y * 16}; };
    bool ok = true;
    for (ULONG i = 0; i < count && ok;) {
      BYTE t = (BYTE)(types[i] & ~QV_PT_CLOSEFIGURE);
      ULONG last = i;
      if (t == QV_PT_MOVETO) {
        ok = !(types[i] & QV_PT_CLOSEFIGURE) && _MoveTo(*p, fix(i));
        ++i;
      } else if (t == QV_PT_LINETO) {
        POINTFIX pt = fix(i);
        ok = _LineTo(*p, &pt, 1);
        ++i;
      } else if (t == QV_PT_BEZIERTO) {
        // Example: with count 5, a bezier starting at entry 3 needs entries 3 to 5, so it fails.
        ok = i + 3 <= count;
        for (ULONG k = 1; ok && k < 3; ++k)
          ok = (types[i + k] & ~QV_PT_CLOSEFIGURE) == QV_PT_BEZIERTO && !(types[i + k - 1] & QV_PT_CLOSEFIGURE);
        if (ok) {
          POINTFIX pts[3] = {fix(i), fix(i + 1), fix(i + 2)};
          ok = _BezierTo(*p, pts, 3);
        }
        // The third point's close flag is the one checked below.
        last = i + 2;
        i += 3;
      } else {
        ok = false;
      }
      if (ok && (types[last] & QV_PT_CLOSEFIGURE)) ok = _Close(*p);
    }
    if (!ok) return _NoPath(ERROR_INVALID_PARAMETER);
    return AdoptPath(std::move(p));
  }, (PATHOBJ*)nullptr);
}

// Hands the caller count value-initialised points as x, y pairs to fill in pixel units. The path
// has no batches and no current point, which is what QvEngEndFigure requires.
PATHOBJ* QvEngCreateFigure(ULONG count, LONG** points) {
  return qve::Shield([&]() -> PATHOBJ* {
    if (points) *points = nullptr;
    if (!points) return _NoPath(ERROR_INVALID_PARAMETER);
    auto p = NewPath();
    if (!p) return _NoPath(ERROR_NOT_ENOUGH_MEMORY);
    try {
      p->points.resize(count);
    } catch (const std::bad_alloc&) {
      return _NoPath(ERROR_NOT_ENOUGH_MEMORY);
    }
    PATHOBJ* po = AdoptPath(std::move(p));
    // p was moved into the table, so the storage is found again through the handle.
    if (po) *points = count ? &PathOf(po)->points[0].x : nullptr;
    return po;
  }, (PATHOBJ*)nullptr);
}

BOOL QvEngEndFigure(PATHOBJ* ppo, BOOL beziers, BOOL close) {
  return qve::Shield([&]() -> BOOL {
    Path* pp = PathOf(ppo);
    // Only a path whose points came from QvEngCreateFigure is accepted: no batches yet and no move
    // made.
    if (!pp || !pp->batches.empty() || pp->haveCurrent) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Path& p = *pp;
    const size_t n = p.points.size();
    const ULONG step = beziers ? 3 : 1;
    // The points after the first must form whole segments. Example: 7 points as beziers leave 6,
    // which makes two curves. Validation happens before scaling, so a refused path keeps its pixel
    // values.
    bool ok = n < 2 || (n - 1) % step == 0;
    for (size_t i = 0; ok && i < n; ++i) ok = _FitsFix(p.points[i].x) && _FitsFix(p.points[i].y);
    if (!ok) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    for (POINTFIX& pt : p.points) pt = POINTFIX{pt.x * 16, pt.y * 16};
    if (n == 0) return TRUE;
    // A move alone makes no figure.
    const POINTFIX first = p.points[0];
    if (n == 1) {
      p.points.clear();
      return _MoveTo(p, first) ? TRUE : FALSE;
    }
    // Index 0 is the move point and also the slot _AddStored fills as the figure's start.
    _MoveTo(p, first);
    _AddStored(p, 1, beziers ? (FLONG)PD_BEZIERS : 0);
    if (close) _Close(p);
    return TRUE;
  }, (BOOL)FALSE);
}

BOOL QvEngPathReserve(PATHOBJ* ppo, size_t count) {
  return qve::Shield([&]() -> BOOL {
    Path* p = PathOf(ppo);
    if (!p) return FALSE;
    // Refuses a count that would overflow the vector's size instead of letting reserve throw.
    if (count > p->points.max_size() - p->points.size()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    try {
      p->points.reserve(p->points.size() + count);
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    return TRUE;
  }, (BOOL)FALSE);
}

// Gives room for count points as x, y pairs in pixel units. Only one room can be pending at a
// time, and QvEngPathAddRoom must follow before another.
LONG* QvEngPathRoom(PATHOBJ* ppo, ULONG count) {
  return qve::Shield([&]() -> LONG* {
    Path* p = PathOf(ppo);
    if (!p || !p->haveCurrent || p->roomPending || count == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // A figure not yet open takes its first point before the room.
    const size_t at = p->points.size() + (p->figureOpen ? 0 : 1);
    try {
      p->points.resize(at + count);
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    p->roomPending = true;
    // roomFrom marks where the caller's points begin, after any reserved start slot.
    p->roomFrom = at;
    return &p->points[at].x;
  }, (LONG*)nullptr);
}

BOOL QvEngPathAddRoom(PATHOBJ* ppo, BOOL beziers) {
  return qve::Shield([&]() -> BOOL {
    Path* p = PathOf(ppo);
    if (!p || !p->roomPending) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    p->roomPending = false;
    const size_t from = p->roomFrom, n = p->points.size();
    // Lines need no count check; beziers need whole curves.
    bool ok = !beziers || (n - from) % 3 == 0;
    for (size_t i = from; ok && i < n; ++i) ok = _FitsFix(p->points[i].x) && _FitsFix(p->points[i].y);
    if (!ok) {
      // Drops the caller's points and, when no figure was open, the start slot QvEngPathRoom
      // reserved before them.
      p->points.resize(from - (p->figureOpen ? 0 : 1));
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    for (size_t i = from; i < n; ++i) p->points[i] = POINTFIX{p->points[i].x * 16, p->points[i].y * 16};
    _AddStored(*p, from, beziers ? (FLONG)PD_BEZIERS : 0);
    return TRUE;
  }, (BOOL)FALSE);
}

BOOL QvEngPathAddRect(PATHOBJ* ppo, const RECTL* rect) {
  return qve::Shield([&]() -> BOOL {
    Path* p = PathOf(ppo);
    if (!p || !rect) return FALSE;
    return AddRectFigure(*p, *rect) ? TRUE : FALSE;
  }, (BOOL)FALSE);
}

BOOL QvEngPathAddEllipse(PATHOBJ* ppo, const RECTL* rect) {
  return qve::Shield([&]() -> BOOL {
    Path* p = PathOf(ppo);
    if (!p || !rect) return FALSE;
    const RECTL& r = *rect;
    if (!_FitsFix(r.left) || !_FitsFix(r.top) || !_FitsFix(r.right) || !_FitsFix(r.bottom)) return FALSE;
    // Centre and radii in 28.4; k = 4 (sqrt 2 - 1) / 3 of each radius.
    const double k = 0.5522847498307936;
    // The centre is the mean of the sides in 28.4, so (left + right) * 16 / 2 is (left + right) *
    // 8, and the sum is taken in 64 bits. Example: left 0, right 10 gives 80, which is 5 pixels.
    FIX cx = (FIX)((int64_t)(r.left + r.right) * 8), cy = (FIX)((int64_t)(r.top + r.bottom) * 8);
    FIX L = r.left * 16, T = r.top * 16, R = r.right * 16, B = r.bottom * 16;
    // Example: a width of 160 (10 pixels) gives a radius of 80 and kx = round(0.5523 * 80) = 44.
    FIX kx = (FIX)std::llround(k * ((double)R - L) / 2.0);
    FIX ky = (FIX)std::llround(k * ((double)B - T) / 2.0);
    POINTFIX arcs[12] = {
        {R, cy - ky}, {cx + kx, T}, {cx, T},   // right to top
        {cx - kx, T}, {L, cy - ky}, {L, cy},   // top to left
        {L, cy + ky}, {cx - kx, B}, {cx, B},   // left to bottom
        {cx + kx, B}, {R, cy + ky}, {R, cy},   // bottom to right
    };
    // PO_ELLIPSE is kept only when the ellipse is the path's first and only shape; any later
    // figure clears it in _OpenFigure.
    bool first = p->points.empty() && !p->haveCurrent;
    _MoveTo(*p, POINTFIX{R, cy});
    if (!_BezierTo(*p, arcs, 12) || !_Close(*p)) return FALSE;
    ++p->ellipses;
    if (first) p->po.fl |= PO_ELLIPSE;
    else p->po.fl &= ~(FLONG)PO_ELLIPSE;
    return TRUE;
  }, (BOOL)FALSE);
}

BOOL QvEngPathResetStyle(PATHOBJ* ppo) {
  Path* p = PathOf(ppo);
  if (!p) return FALSE;
  // figureBatch is the batch that opened the current figure, so the flag lands on the figure's
  // first batch.
  if (p->figureOpen) p->batches[p->figureBatch].flags |= PD_RESETSTYLE;
  else p->pendingReset = true;  // the figure begins with its next line or bezier
  return TRUE;
}

}  // extern "C"
