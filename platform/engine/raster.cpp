// The engine's renderer: paths rasterised by Cairo into coverage masks without anti-aliasing
// (fills, wide lines with caps, joins and dashes), cosmetic one-pixel lines of its own, and
// the combination of a brush with a bitmap through the foreground and background mixes.
#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <atomic>
#include <functional>
#include <numeric>
#include <unordered_map>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/engine/drawint.h"
#include "platform/platform.h"

static_assert(std::endian::native == std::endian::little, "masks share Cairo's A1 bit order");

namespace qve {

namespace {

// Cairo's fixed point carries about 2^23 pixels; paths reaching further from the mask fail.
constexpr double kFarthest = 4194304.0;

// A point of a figure in pixels.
struct Pt {
  double x, y;
};
Pt _Px(POINTFIX p) { return Pt{p.x / 16.0, p.y / 16.0}; }

// Walks the figures of a path: move, lines, beziers and the end of each figure.
template <class Move, class Line, class Bezier, class End>
bool _Walk(const Path& p, Move move, Line line, Bezier bezier, End end) {
  bool open = false;
  for (size_t i = 0; i < p.batches.size(); ++i) {
    const Path::Batch& b = p.batches[i];
    const POINTFIX* pts = p.points.data() + b.first;
    ULONG n = b.count;
    if (b.flags & PD_BEGINSUBPATH) {
      if (n == 0) return false;
      move(pts[0], b.flags);
      open = true;
      ++pts;
      --n;
    } else if (!open) {
      return false;
    }
    if (b.flags & PD_BEZIERS) {
      if (n % 3) return false;
      for (ULONG k = 0; k < n; k += 3) bezier(pts[k], pts[k + 1], pts[k + 2]);
    } else {
      for (ULONG k = 0; k < n; ++k) line(pts[k]);
    }
    bool last = i + 1 == p.batches.size() || (p.batches[i + 1].flags & PD_BEGINSUBPATH);
    if (last) {
      end((b.flags & PD_CLOSEFIGURE) != 0);
      open = false;
    }
  }
  return true;
}

// A path as polylines in pixels (beziers flattened to a quarter pixel).
struct Figure {
  std::vector<Pt> pts;
  bool closed = false;
  bool resetStyle = false;
};

// Halves a curve until each part lies within a quarter pixel of its chord, or 16 times:
// leaf(a, b, c, d, flat) takes the parts in order.
template <class Leaf>
void _Split(Pt a, Pt b, Pt c, Pt d, int depth, Leaf& leaf) {
  double ux = 3 * b.x - 2 * a.x - d.x, uy = 3 * b.y - 2 * a.y - d.y;
  double vx = 3 * c.x - 2 * d.x - a.x, vy = 3 * c.y - 2 * d.y - a.y;
  double flat = std::max(ux * ux, vx * vx) + std::max(uy * uy, vy * vy);
  if (depth >= 16 || flat <= 16 * 0.0625) {  // deviation at most a quarter pixel
    leaf(a, b, c, d, flat <= 16 * 0.0625);
    return;
  }
  Pt ab{(a.x + b.x) / 2, (a.y + b.y) / 2}, bc{(b.x + c.x) / 2, (b.y + c.y) / 2}, cd{(c.x + d.x) / 2, (c.y + d.y) / 2};
  Pt abc{(ab.x + bc.x) / 2, (ab.y + bc.y) / 2}, bcd{(bc.x + cd.x) / 2, (bc.y + cd.y) / 2};
  Pt m{(abc.x + bcd.x) / 2, (abc.y + bcd.y) / 2};
  _Split(a, ab, abc, m, depth + 1, leaf);
  _Split(m, bcd, cd, d, depth + 1, leaf);
}

void _Flatten(std::vector<Pt>& out, Pt a, Pt b, Pt c, Pt d) {
  auto leaf = [&](Pt, Pt, Pt, Pt q, bool) { out.push_back(q); };
  _Split(a, b, c, d, 0, leaf);
}

bool _Figures(const Path& p, std::vector<Figure>& out) {
  return _Walk(
      p,
      [&](POINTFIX pt, FLONG flags) {
        out.emplace_back();
        out.back().pts.push_back(_Px(pt));
        out.back().resetStyle = (flags & PD_RESETSTYLE) != 0;
      },
      [&](POINTFIX pt) { out.back().pts.push_back(_Px(pt)); },
      [&](POINTFIX b, POINTFIX c, POINTFIX d) {
        Pt a = out.back().pts.back();
        _Flatten(out.back().pts, a, _Px(b), _Px(c), _Px(d));
      },
      [&](bool closed) { out.back().closed = closed; });
}

// The program's watch over the drawing library's allocations, and whether the last mask of
// the thread failed for want of memory.
std::atomic<void (*)(ULONG)> g_scope{nullptr};
thread_local bool t_noMemory = false;

// A mask drawing that found no memory: the process has run out.
bool _NoMemory() {
  t_noMemory = true;
  QvPlatformNoteMemoryRanOut();
  return false;
}

void _Tell(ULONG state) {
  if (auto f = g_scope.load(std::memory_order_relaxed)) f(state);
}

// The calls into the drawing library between its construction and its end.
struct LibraryScope {
  LibraryScope() { _Tell(QV_DRAWING_INSIDE); }
  ~LibraryScope() { _Tell(QV_DRAWING_OUTSIDE); }
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;
};

// Cairo drawing into coverage (8-bit, or 1-bit on the plain road), w x h pixels at `stride`
// bytes a row, whose first pixel is the device pixel (x0, y0); pixel centres of device space
// sit at integer coordinates.
struct Canvas {
  LibraryScope scope;  // first made, last ended
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  LONG rows = 0;
  Canvas(BYTE* bytes, LONG w, LONG h, LONG stride, LONG x0, LONG y0, cairo_format_t format = CAIRO_FORMAT_A8) : rows(h) {
    surface = cairo_image_surface_create_for_data(bytes, format, w, h, stride);
    Begin(x0, y0);
  }
  void Begin(LONG x0, LONG y0) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
    cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_tolerance(cr, 0.05);
    cairo_translate(cr, 0.5 - x0, 0.5 - y0);
  }
  ~Canvas() {
    if (cr) cairo_destroy(cr);
    if (surface) {
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
    }
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  // False once the surface or the context is in error; one without memory notes it.
  bool Ok() const {
    cairo_status_t st = surface ? cairo_surface_status(surface) : CAIRO_STATUS_NO_MEMORY;
    if (st == CAIRO_STATUS_SUCCESS) st = cr ? cairo_status(cr) : CAIRO_STATUS_NO_MEMORY;
    if (st == CAIRO_STATUS_NO_MEMORY) _NoMemory();
    return st == CAIRO_STATUS_SUCCESS;
  }
};

// Cairo 1.16 does not survive every failed allocation of cairo_fill and cairo_stroke: a
// failed growth of the stroker's polygon is ignored (a stroke that lacks edges, reported as
// drawn), and a failed allocation of the scan converter's edges, or of what the first stroke
// of a process makes once, frees pointers it never set. The memory those calls take (their
// polygon, grown by doubling, and the converter's copy of its edges) is taken once and given
// back first, so that they find it; none fails the call for want of memory before Cairo runs.
constexpr size_t kEdgeBytes = 160;    // an edge in the polygon (twice while it grows) and the converter
constexpr size_t kCurveEdges = 64;    // the lines of a flattened curve, at most

// Room of the heap that stays free between calls: pieces below the allocator's mapping size,
// freed together below the last one, which is kept (never touched), so that the heap is not
// trimmed back under them. A small call's room is then taken and given back without the heap
// growing and shrinking again, and without fresh pages for Cairo each time. Only the cost
// depends on it: the room is still taken before each call.
void _KeepRoom() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  constexpr size_t kPiece = 96 << 10, kPieces = 12;
  void* piece[kPieces] = {};
  for (void*& p : piece) p = std::malloc(kPiece);
  static void* const last = std::malloc(kPiece);
  (void)last;
  for (void* p : piece) std::free(p);
}

bool _Reserved(Canvas& c, size_t edges, void (*call)(cairo_t*)) {
  const size_t most = (SIZE_MAX - 65536) / kEdgeBytes / 2;
  if (edges > most || (size_t)c.rows > most) return _NoMemory();
  _KeepRoom();
  void* r = std::malloc(edges * kEdgeBytes + (size_t)c.rows * kEdgeBytes + 65536);
  if (!r) return _NoMemory();
  std::free(r);
  _Tell(QV_DRAWING_RESERVED);
  call(c.cr);
  _Tell(QV_DRAWING_INSIDE);
  return c.Ok();
}

// The edges a stroke makes of each point of its path: the sides of a segment and a join or a
// cap, as a polygon of the pen's circle for round ones at the canvas's tolerance.
size_t _StrokeEdges(double width) {
  const double r = std::max(width / 2, 0.5), tol = 0.05;
  const double arc = tol < r ? std::ceil(3.14159265358979 / std::acos(1 - tol / r)) : 4;
  return 4 + (size_t)std::min(arc, 1e5);
}

bool _Near(const Mask& m, double x, double y) {
  return std::fabs(x - m.area.left) < kFarthest && std::fabs(y - m.area.top) < kFarthest;
}

// The path as Cairo's current path (with `only`, just the figures it marks; with `loops`, not
// those it marks); false for a malformed path or one reaching too far.
bool _Trace(cairo_t* cr, const Path& p, const Mask& m, size_t& edges, const std::vector<char>* only = nullptr,
            const std::vector<char>* loops = nullptr) {
  bool near = true, take = true;
  size_t figure = 0;
  bool ok = _Walk(
      p,
      [&](POINTFIX pt, FLONG) {
        take = (!only || (*only)[figure]) && (!loops || !(*loops)[figure]);
        ++figure;
        if (!take) return;
        Pt a = _Px(pt);
        near = near && _Near(m, a.x, a.y);
        ++edges;
        cairo_move_to(cr, a.x, a.y);
      },
      [&](POINTFIX pt) {
        if (!take) return;
        Pt a = _Px(pt);
        near = near && _Near(m, a.x, a.y);
        ++edges;
        cairo_line_to(cr, a.x, a.y);
      },
      [&](POINTFIX b, POINTFIX c, POINTFIX d) {
        if (!take) return;
        Pt pb = _Px(b), pc = _Px(c), pd = _Px(d);
        near = near && _Near(m, pb.x, pb.y) && _Near(m, pc.x, pc.y) && _Near(m, pd.x, pd.y);
        edges += kCurveEdges;
        cairo_curve_to(cr, pb.x, pb.y, pc.x, pc.y, pd.x, pd.y);
      },
      [&](bool closed) {
        if (closed && take) cairo_close_path(cr);
      });
  return ok && near;
}

// Whether a pen of half width `half` may fold the inner side of a curve over itself by more
// than a pixel: where the curve's radius of curvature is less than the half width, Cairo's
// outlines of a closed figure's stroke wind the wrong way round and leave a hole, or nothing at
// all. The radius over a part of the curve is at least the least speed cubed over the largest
// cross product of the first and second derivatives (their Bernstein coefficients bound both);
// a part whose bound does not settle it is looked at in its middle and then in halves.
// `budget` bounds the parts looked at: spent, the curve may fold.
bool _MayFold(Pt a, Pt b, Pt c, Pt d, double half, int depth, long& budget) {
  auto cross = [](Pt u, Pt v) { return u.x * v.y - u.y * v.x; };
  const Pt d0{3 * (b.x - a.x), 3 * (b.y - a.y)}, d1{3 * (c.x - b.x), 3 * (c.y - b.y)}, d2{3 * (d.x - c.x), 3 * (d.y - c.y)};
  // B'(t) = P + Q t + R t^2; B' x B'' = P x Q + 2 (P x R) t + (Q x R) t^2.
  const Pt q{2 * (d1.x - d0.x), 2 * (d1.y - d0.y)}, r{d0.x - 2 * d1.x + d2.x, d0.y - 2 * d1.y + d2.y};
  const double pq = cross(d0, q), pr = cross(d0, r), qr = cross(q, r);
  const double most = std::max({std::fabs(pq), std::fabs(pq + pr), std::fabs(pq + 2 * pr + qr)});
  if (most == 0) return false;  // a straight part
  // The least speed: the distance from the origin to the triangle of the first derivative's
  // coefficients (none when it holds the origin).
  const double s0 = cross(d0, d1), s1 = cross(d1, d2), s2 = cross(d2, d0);
  double least = 0;
  if (!((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))) {
    least = INFINITY;
    for (const auto& [u, v] : {std::pair{d0, d1}, std::pair{d1, d2}, std::pair{d2, d0}}) {
      const double ex = v.x - u.x, ey = v.y - u.y, len2 = ex * ex + ey * ey;
      const double t = len2 > 0 ? std::clamp(-(u.x * ex + u.y * ey) / len2, 0.0, 1.0) : 0;
      least = std::min(least, std::hypot(u.x + t * ex, u.y + t * ey));
    }
  }
  const double limit = half - 1;
  if (limit <= 0 || least * least * least >= limit * most) return false;
  // The middle: B'(1/2) and B''(1/2) = Q + R.
  const Pt v{(d0.x + 2 * d1.x + d2.x) / 4, (d0.y + 2 * d1.y + d2.y) / 4}, w{q.x + r.x, q.y + r.y};
  const double speed = std::hypot(v.x, v.y), turn = std::fabs(cross(v, w));
  if (speed * speed * speed < limit * turn || (speed == 0 && turn == 0)) return true;
  if (depth >= 40 || --budget < 0) return true;
  const Pt ab{(a.x + b.x) / 2, (a.y + b.y) / 2}, bc{(b.x + c.x) / 2, (b.y + c.y) / 2}, cd{(c.x + d.x) / 2, (c.y + d.y) / 2};
  const Pt abc{(ab.x + bc.x) / 2, (ab.y + bc.y) / 2}, bcd{(bc.x + cd.x) / 2, (bc.y + cd.y) / 2};
  const Pt mid{(abc.x + bcd.x) / 2, (abc.y + bcd.y) / 2};
  return _MayFold(a, ab, abc, mid, half, depth + 1, budget) || _MayFold(mid, bcd, cd, d, half, depth + 1, budget);
}

// The most curves of a path whose folded figures are filled as the pen's pieces.
constexpr ULONG kMostFoldCurves = 64;

// The closed figures of a path that have a curve a pen of half width `half` may fold, by
// figure; false when there are none.
bool _FoldedFigures(const Path& p, double half, std::vector<char>& out) {
  long budget = 1 << 20;
  bool any = false, fold = false;
  Pt cur{};
  _Walk(
      p,
      [&](POINTFIX pt, FLONG) {
        cur = _Px(pt);
        fold = false;
      },
      [&](POINTFIX pt) { cur = _Px(pt); },
      [&](POINTFIX b, POINTFIX c, POINTFIX d) {
        const Pt e = _Px(d);
        fold = fold || _MayFold(cur, _Px(b), _Px(c), e, half, 0, budget);
        cur = e;
      },
      [&](bool closed) {
        out.push_back(closed && fold);
        any = any || (closed && fold);
      });
  return any;
}

// Strokes the figures `loops` marks (of those `only` marks) as one fill of pieces that all turn
// the same way, so that the winding rule covers their union: each line's band (a curve's
// lines at a quarter pixel), on the outer side of each corner inside a curve the pen's sector
// between the normals, and at each corner between elements the pen's join (round, bevel, or a
// miter within the limit) with the triangle on its inner side. A curve's ends turn from its
// lines to the directions of its first and last control points, as Cairo joins a curve.
bool _FillLoops(Canvas& c, const Path& p, const std::vector<char>& loops, const std::vector<char>* only, double half,
                ULONG join, double miterLimit) {
  constexpr double kPi = 3.14159265358979;
  cairo_new_path(c.cr);
  cairo_set_fill_rule(c.cr, CAIRO_FILL_RULE_WINDING);
  // The pen's circle as Cairo's tolerance makes it: the angle one of its sides spans.
  const double side = half > 0.05 ? 2 * std::acos(1 - 0.05 / half) : kPi / 2;
  size_t edges = 0;
  // What the canvas can show: a piece wholly outside it is left out.
  double x0, y0, x1, y1;
  cairo_clip_extents(c.cr, &x0, &y0, &x1, &y1);
  // A piece counterclockwise.
  std::vector<Pt> piece;
  auto emit = [&] {
    double lx = piece[0].x, hx = lx, ly = piece[0].y, hy = ly;
    for (const Pt& q : piece) lx = std::min(lx, q.x), hx = std::max(hx, q.x), ly = std::min(ly, q.y), hy = std::max(hy, q.y);
    if (hx < x0 - 1 || lx > x1 + 1 || hy < y0 - 1 || ly > y1 + 1) return;
    double area = 0;
    for (size_t i = 0; i < piece.size(); ++i) {
      const Pt a = piece[i], b = piece[(i + 1) % piece.size()];
      area += a.x * b.y - b.x * a.y;
    }
    if (area == 0) return;
    if (area < 0) std::reverse(piece.begin(), piece.end());
    cairo_move_to(c.cr, piece[0].x, piece[0].y);
    for (size_t i = 1; i < piece.size(); ++i) cairo_line_to(c.cr, piece[i].x, piece[i].y);
    cairo_close_path(c.cr);
    edges += piece.size();
  };
  // The left normal of a direction, as long as the half width; false for no direction.
  auto normal = [&](Pt from, Pt to, Pt& n) {
    const double len = std::hypot(to.x - from.x, to.y - from.y);
    if (!(len > 0)) return false;
    n = Pt{-(to.y - from.y) / len * half, (to.x - from.x) / len * half};
    return true;
  };
  // The pen's sector at v between two normals on the outer side of the turn, the short way.
  auto sector = [&](Pt v, Pt n0, Pt n1) {
    if (n0.x * n1.y - n0.y * n1.x > 0) n0 = Pt{-n0.x, -n0.y}, n1 = Pt{-n1.x, -n1.y};
    const double from = std::atan2(n0.y, n0.x), sweep = std::remainder(std::atan2(n1.y, n1.x) - from, 2 * kPi);
    const int steps = (int)std::min(std::ceil(std::fabs(sweep) / side), 1e5);
    if (steps <= 0) return;
    piece.assign(1, v);
    for (int k = 0; k <= steps; ++k) {
      const double t = from + sweep * k / steps;
      piece.push_back(Pt{v.x + half * std::cos(t), v.y + half * std::sin(t)});
    }
    emit();
  };
  // The join at v from the normal n0 of the way in to n1 of the way out.
  auto corner = [&](Pt v, Pt n0, Pt n1) {
    const double turn = n0.x * n1.y - n0.y * n1.x, cosTurn = (n0.x * n1.x + n0.y * n1.y) / (half * half);
    if (turn == 0 && cosTurn > 0) return;
    if (turn == 0) {
      // A turn back: round, the half of the pen ahead; nothing of the others.
      const Pt ahead{n0.y, -n0.x};
      if (join == JOIN_ROUND) sector(v, n0, ahead), sector(v, ahead, n1);
      return;
    }
    // Outer normals: away from the way the line turns.
    const Pt o0 = turn > 0 ? Pt{-n0.x, -n0.y} : n0, o1 = turn > 0 ? Pt{-n1.x, -n1.y} : n1;
    piece = {v, Pt{v.x - o0.x, v.y - o0.y}, Pt{v.x - o1.x, v.y - o1.y}};
    emit();
    if (join == JOIN_ROUND) return sector(v, n0, n1);
    piece = {v, Pt{v.x + o0.x, v.y + o0.y}, Pt{v.x + o1.x, v.y + o1.y}};
    emit();
    if (join != JOIN_MITER || cosTurn <= -1 + 1e-12 || std::sqrt(2 / (1 + cosTurn)) > miterLimit) return;
    const Pt tip{v.x + (o0.x + o1.x) / (1 + cosTurn), v.y + (o0.y + o1.y) / (1 + cosTurn)};
    piece = {v, Pt{v.x + o0.x, v.y + o0.y}, tip, Pt{v.x + o1.x, v.y + o1.y}};
    emit();
  };
  // The elements of the figure: the normals of their ends, and each one's lines.
  struct Element {
    Pt n0, n1;
  };
  std::vector<Element> elements;
  std::vector<Pt> pts;
  Pt start{}, cur{};
  auto element = [&](Pt a, Pt b, Pt cc, Pt d, bool curve) {
    Element e;
    if (!curve) {
      if (!normal(a, d, e.n0)) return;
      e.n1 = e.n0;
      pts = {a, d};
    } else {
      // The directions of the ends, along the first and last control points that differ.
      const Pt from = b.x != a.x || b.y != a.y ? b : cc.x != a.x || cc.y != a.y ? cc : d;
      const Pt to = d.x != cc.x || d.y != cc.y ? cc : d.x != b.x || d.y != b.y ? b : a;
      if (!normal(a, from, e.n0) || !normal(to, d, e.n1)) return;
      pts.assign(1, a);
      _Flatten(pts, a, b, cc, d);
    }
    Pt prev = e.n0;
    for (size_t i = 1; i < pts.size(); ++i) {
      Pt n;
      if (!normal(pts[i - 1], pts[i], n)) continue;
      piece = {Pt{pts[i - 1].x + n.x, pts[i - 1].y + n.y}, Pt{pts[i - 1].x - n.x, pts[i - 1].y - n.y},
               Pt{pts[i].x - n.x, pts[i].y - n.y}, Pt{pts[i].x + n.x, pts[i].y + n.y}};
      emit();
      if (curve) sector(pts[i - 1], prev, n);
      prev = n;
    }
    if (curve) sector(d, prev, e.n1);
    if (!elements.empty()) corner(a, elements.back().n1, e.n0);
    elements.push_back(e);
  };
  size_t figure = 0;
  bool take = false;
  _Walk(
      p,
      [&](POINTFIX pt, FLONG) {
        take = loops[figure] && (!only || (*only)[figure]);
        ++figure;
        start = cur = _Px(pt);
        elements.clear();
      },
      [&](POINTFIX pt) {
        const Pt d = _Px(pt);
        if (take) element(cur, cur, d, d, false);
        cur = d;
      },
      [&](POINTFIX b, POINTFIX cc, POINTFIX d) {
        const Pt e = _Px(d);
        if (take) element(cur, _Px(b), _Px(cc), e, true);
        cur = e;
      },
      [&](bool) {
        if (!take) return;
        element(cur, cur, start, start, false);
        if (!elements.empty()) corner(start, elements.back().n1, elements.front().n0);
      });
  return edges == 0 || _Reserved(c, edges, cairo_fill);
}

double _GeometricWidth(const LINEATTRS* la, double scale) {
  double w = la->elWidth.e * scale;
  return std::isfinite(w) && w >= 1.0 ? std::min(w, 1e6) : 1.0;
}

double _MiterLimit(const LINEATTRS* la) {
  double m = la->eMiterLimit;
  return std::isfinite(m) && m >= 1.0 ? std::min(m, 1e4) : (std::isfinite(m) ? 1.0 : 10.0);
}

// The dash pattern as an even number of lengths (an odd pattern repeats with dash and gap
// exchanged); empty for a solid line.
std::vector<double> _Pattern(const LINEATTRS* la, bool geometric, double unit) {
  std::vector<double> v;
  if (!la->pstyle || la->cstyle == 0 || la->cstyle > 1024) return v;
  double sum = 0;
  for (ULONG i = 0; i < la->cstyle; ++i) {
    double e = geometric ? (double)la->pstyle[i].e : (double)la->pstyle[i].l;
    if (!std::isfinite(e) || e < 0) e = 0;
    e = std::min(e, 1e6) * unit;
    v.push_back(e);
    sum += e;
  }
  if (sum <= 0) return {};
  if (v.size() % 2) v.insert(v.end(), v.begin(), v.end());
  return v;
}

// Where in a pattern a style position falls: the element and what is left of it.
struct DashState {
  const std::vector<double>* pat = nullptr;
  double cycle = 0;
  size_t index = 0;
  double left = 0;
  bool startGap = false;
  void Seek(double pos) {
    index = 0;
    pos = cycle > 0 ? std::fmod(pos, cycle) : 0;
    if (!std::isfinite(pos) || pos < 0) pos = 0;
    while (pos >= (*pat)[index] && index + 1 < pat->size()) {
      pos -= (*pat)[index];
      ++index;
    }
    left = (*pat)[index] - pos;
  }
  bool On() const { return ((index % 2) == 0) != startGap; }
  void Next() {
    index = (index + 1) % pat->size();
    left = (*pat)[index];
  }
  // Moves on by d as steps of a cosmetic line do: an element used up exactly gives way to the
  // next one; whole cycles by arithmetic.
  void Walk(double d) {
    if (d < left) {
      left -= d;
      return;
    }
    d -= left;
    Next();
    d = std::fmod(d, cycle);
    while (d >= left) {
      d -= left;
      Next();
    }
    left -= d;
  }
};

// A rectangle of device space in pixels.
struct Box {
  double l, t, r, b;
};

bool _Meets(const Box& a, const Box& b) { return a.l <= b.r && b.l <= a.r && a.t <= b.b && b.t <= a.b; }

// The part of the segment a to b (of length len) inside the box, as distances from a; false
// for none.
bool _Within(Pt a, Pt b, double len, const Box& box, double& u0, double& u1) {
  double t0 = 0, t1 = 1;
  const double from[2] = {a.x, a.y}, d[2] = {b.x - a.x, b.y - a.y}, lo[2] = {box.l, box.t}, hi[2] = {box.r, box.b};
  for (int i = 0; i < 2; ++i) {
    if (d[i] == 0) {
      if (from[i] < lo[i] || from[i] > hi[i]) return false;
      continue;
    }
    double ta = (lo[i] - from[i]) / d[i], tb = (hi[i] - from[i]) / d[i];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta), t1 = std::min(t1, tb);
  }
  if (!(t0 <= t1)) return false;
  u0 = t0 * len, u1 = t1 * len;
  return true;
}

// How far a straight dash a to b of half width `half` reaches with its caps: the box of the
// segment widened by the half width across it and by the cap along it, and by two pixels.
Box _StrokedBox(Pt a, Pt b, double half, ULONG cap) {
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  double gx = half + 2, gy = half + 2;
  if (cap != ENDCAP_ROUND && len > 0) {
    const double ux = std::fabs(b.x - a.x) / len, uy = std::fabs(b.y - a.y) / len;
    const double along = cap == ENDCAP_SQUARE ? half : 0;
    gx = half * uy + along * ux + 2, gy = half * ux + along * uy + 2;
  } else if (cap == ENDCAP_SQUARE) {
    gx = gy = half * 1.5 + 2;
  }
  return Box{std::min(a.x, b.x) - gx, std::min(a.y, b.y) - gy, std::max(a.x, b.x) + gx, std::max(a.y, b.y) + gy};
}

// Dashes of the figures as open polylines (a dash may turn corners); with `near`, only those
// reaching into it: a dash that turns a corner by its points, a straight one by its stroked
// box (of half width `half` and cap `cap`) reaching into `mask`. Along a segment the element
// boundaries lie at what is left of the current element plus the lengths of the elements after
// it (whole cycles by multiplication), so a dash lies where it lies whatever was left out before
// it; outside `near` the phase moves on by whole cycles.
// A gap of `merge` or less between two dashes is drawn as dash, and with `corners` also where it
// turns a corner that its half times the sine of half the turn is at most 1/64 pixel; else the
// dash ends where the gap begins. (A round-capped pen of half width `half` leaves of such a gap
// a notch in its sides at most 1/64 pixel deep; a merge of 0 merges none.) Where every gap is
// that short, a dash moves on by whole cycles.
std::vector<Figure> _Dash(const std::vector<Figure>& figs, const std::vector<double>& pat, double start,
                          bool startGap, const Box* near, const Box& mask, double half, ULONG cap, double merge = 0,
                          bool corners = false) {
  std::vector<Figure> out;
  DashState st;
  st.pat = &pat;
  for (double e : pat) st.cycle += e;
  st.startGap = startGap;
  st.Seek(start);
  const size_t n = pat.size();
  bool allShort = merge > 0;
  for (size_t k = startGap ? 0 : 1; k < n; k += 2) allShort = allShort && pat[k] <= merge;
  // pre[k]: the sum of the first k elements of the pattern taken twice.
  std::vector<double> pre(2 * n + 1, 0.0);
  for (size_t k = 0; k < 2 * n; ++k) pre[k + 1] = pre[k] + pat[k % n];
  for (const Figure& f : figs) {
    if (f.resetStyle) st.Seek(0);
    std::vector<Pt> pts = f.pts;
    if (f.closed && !pts.empty()) pts.push_back(pts.front());
    bool drawing = false;
    // Drawing over a short gap: the dash's points before it and where it began.
    bool gap = false;
    size_t gapAt = 0;
    Pt gapPt{};
    double gapLen = 0;
    Box box{};
    auto begin = [&](Pt p) {
      out.emplace_back();
      out.back().pts.push_back(p);
      box = Box{p.x, p.y, p.x, p.y};
      drawing = true;
    };
    auto to = [&](Pt p) {
      out.back().pts.push_back(p);
      box = Box{std::min(box.l, p.x), std::min(box.t, p.y), std::max(box.r, p.x), std::max(box.b, p.y)};
    };
    auto end = [&] {
      drawing = false;
      if (!near) return;
      const std::vector<Pt>& d = out.back().pts;
      if (d.size() <= 2 ? !_Meets(_StrokedBox(d.front(), d.back(), half, cap), mask) : !_Meets(box, *near)) out.pop_back();
    };
    // Ends the dash, where a gap it was drawn over began.
    auto finish = [&] {
      if (gap) {
        out.back().pts.resize(gapAt);
        out.back().pts.push_back(gapPt);
        gap = false;
      }
      end();
    };
    if (st.On() && !pts.empty()) begin(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) {
      Pt a = pts[i - 1], b = pts[i];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      // The part of the segment that may show: u0 .. u1 (none: u1 < 0).
      double u0 = 0, u1 = len;
      if (near && !_Within(a, b, len, *near, u0, u1)) u0 = len, u1 = -1;
      // Boundary k ends element i0 + k.
      const size_t i0 = st.index;
      const double first = st.left;
      auto at = [&](uint64_t k) { return first + (double)(k / n) * st.cycle + (pre[i0 + 1 + k % n] - pre[i0 + 1]); };
      uint64_t k = 0;
      for (double pos = first; pos < len; pos = at(k)) {
        if (near && !drawing) {
          // In a gap: whole cycles up to the part that shows, or after it to the segment's end,
          // keeping a cycle short of either.
          const double from = k ? at(k - 1) : 0, target = from > u1 ? len : u0;
          const double whole = std::floor((target - pos) / st.cycle) - 1;
          if (whole >= 1) {
            k += (uint64_t)std::min(whole, 4503599627370496.0 / (double)n) * n;
            continue;
          }
        }
        if (allShort && drawing && !gap) {
          // A dash that no gap ends: whole cycles up to the segment's end, a cycle short of it.
          const double whole = std::floor((len - pos) / st.cycle) - 1;
          if (whole >= 1) {
            k += (uint64_t)std::min(whole, 4503599627370496.0 / (double)n) * n;
            continue;
          }
        }
        Pt c{a.x + (b.x - a.x) * pos / len, a.y + (b.y - a.y) * pos / len};
        st.index = (i0 + k + 1) % n;
        if (gap) {
          gap = false;  // the dash goes on after the short gap
        } else if (drawing && merge > 0 && pat[st.index] <= merge) {
          gap = true, gapAt = out.back().pts.size(), gapPt = c, gapLen = pat[st.index];
        } else if (drawing) {
          to(c);
          end();
        } else if (st.On()) {
          begin(c);
        }
        ++k;
      }
      st.index = (i0 + k) % n;
      st.left = at(k) - len;
      if (gap && i + 1 < pts.size()) {
        // A short gap turns the corner only where its notch stays as shallow.
        const Pt e = pts[i + 1];
        const double l2 = std::hypot(e.x - b.x, e.y - b.y);
        const double turn = len > 0 && l2 > 0 ? ((b.x - a.x) * (e.x - b.x) + (b.y - a.y) * (e.y - b.y)) / (len * l2) : -1;
        if (!corners || gapLen / 2 * std::sqrt(std::max(0.0, (1 - turn) / 2)) > 1.0 / 64) finish();
      }
      if (drawing) to(b);
    }
    if (drawing) finish();
  }
  return out;
}

// The style position of a cosmetic line walks per pixel: x or y steps of 1/den style unit.
struct CosmeticStyle {
  std::vector<double> pat;  // in 1/den units
  DashState st;
  bool alternate = false;
  bool styled = false;
  bool altOn = true;
  // The style moves on by `steps` pixels of `adv` each.
  void Skip(int64_t steps, double adv) {
    if (steps <= 0) return;
    if (alternate) altOn = altOn != ((steps & 1) != 0);
    else if (styled) st.Walk((double)steps * adv);
  }
};

// Steps i0 .. i1 - 1 of the n steps of a line from (x0, y0) by (dx, dy) are those that may land
// inside the area.
void _StepsInside(const RECTL& area, LONG x0, LONG y0, int64_t dx, int64_t dy, int64_t n, int64_t& i0, int64_t& i1) {
  double lo = 0, hi = (double)n;
  const double from[2] = {(double)x0, (double)y0}, d[2] = {(double)dx, (double)dy};
  const double first[2] = {(double)area.left, (double)area.top}, last[2] = {(double)area.right - 1, (double)area.bottom - 1};
  for (int a = 0; a < 2; ++a) {
    if (d[a] == 0) {
      if (from[a] < first[a] || from[a] > last[a]) hi = -1;
      continue;
    }
    // A step lands within a pixel of the line.
    double ta = (first[a] - 1 - from[a]) * (double)n / d[a], tb = (last[a] + 1 - from[a]) * (double)n / d[a];
    if (ta > tb) std::swap(ta, tb);
    lo = std::max(lo, std::floor(ta) - 1), hi = std::min(hi, std::ceil(tb) + 2);
  }
  i0 = (int64_t)std::clamp(lo, 0.0, (double)n);
  i1 = std::max(i0, (int64_t)std::clamp(hi, 0.0, (double)n));
}

// A cosmetic line without its last pixel; on the fast road only its steps inside the mask,
// the style moved across the others by arithmetic.
void _Bresenham(Mask& m, LONG x0, LONG y0, LONG x1, LONG y1, CosmeticStyle* style, const StyleStep* step) {
  int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
  int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
  bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  auto div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  const double adv = step ? (xMajor ? step->x : step->y) : 0;
  int64_t i0 = 0, i1 = n;
  if (!RasterPlain()) _StepsInside(m.area, x0, y0, dx, dy, n, i0, i1);
  if (style) style->Skip(i0, adv);
  for (int64_t i = i0; i < i1; ++i) {
    LONG x = (LONG)(x0 + div(2 * i * dx + n, 2 * n));
    LONG y = (LONG)(y0 + div(2 * i * dy + n, 2 * n));
    bool on = true;
    if (style && style->alternate) {
      on = style->altOn;
      style->altOn = !style->altOn;
    } else if (style && style->styled) {
      on = style->st.On();
      style->st.left -= adv;
      while (style->st.left <= 0) {
        double over = -style->st.left;
        style->st.Next();
        style->st.left -= over;
      }
    }
    if (on) m.Set(x, y);
  }
  if (style) style->Skip(n - i1, adv);
}

// ---- Drawing in strips. Without anti-aliasing Cairo's coverage is 0 or 255, the same
// pixels it sets in a 1-bit surface, and a pixel's coverage does not depend on where the
// surface begins; but it draws into a 1-bit surface one span at a time through a general
// compositor. So the fast road draws into 8-bit strips of rows, each only as wide as the
// path reaches in its rows and with only the figures that reach them, and packs them into
// the mask.

// Cairo flattens a curve finer than the pieces: each piece of one weighs as four in the
// strips' cost.
constexpr size_t kCurveWeight = 4;
// A piece of a path: a segment in pixels (a curve by the box of its control points) and its
// figure.
struct Piece {
  double x0, y0, x1, y1;
  size_t figure;
  bool box;
  double pad = 0;  // how far the drawn curve may stray from the piece besides the reach
};

// The pieces of a path (with `closeAll` every figure closed, as a fill closes it); false for
// a malformed path or one reaching too far. sizes: how much tracing each figure costs
// (in pieces; a curve's weigh more).
bool _PathPieces(const Path& p, const Mask& m, bool closeAll, std::vector<Piece>& out, std::vector<size_t>& sizes) {
  bool near = true;
  Pt cur{}, start{};
  auto add = [&](Pt a, Pt b, bool box) {
    out.push_back(Piece{a.x, a.y, b.x, b.y, sizes.size() - 1, box});
    ++sizes.back();
  };
  bool ok = _Walk(
      p,
      [&](POINTFIX pt, FLONG) {
        cur = start = _Px(pt);
        near = near && _Near(m, cur.x, cur.y);
        sizes.push_back(0);
        add(cur, cur, false);
      },
      [&](POINTFIX pt) {
        Pt a = _Px(pt);
        near = near && _Near(m, a.x, a.y);
        add(cur, a, false);
        cur = a;
      },
      [&](POINTFIX b, POINTFIX c, POINTFIX d) {
        Pt pb = _Px(b), pc = _Px(c), pd = _Px(d);
        near = near && _Near(m, pb.x, pb.y) && _Near(m, pc.x, pc.y) && _Near(m, pd.x, pd.y);
        // A part within a quarter pixel of its chord is that chord, another the box of its
        // control points (the curve stays inside them); Cairo's flattening strays less than
        // the pad from the curve.
        const size_t first = out.size();
        auto leaf = [&](Pt a, Pt q, Pt r, Pt e, bool flat) {
          if (flat) out.push_back(Piece{a.x, a.y, e.x, e.y, sizes.size() - 1, false, 1.0});
          else
            out.push_back(Piece{std::min({a.x, q.x, r.x, e.x}), std::min({a.y, q.y, r.y, e.y}), std::max({a.x, q.x, r.x, e.x}),
                                std::max({a.y, q.y, r.y, e.y}), sizes.size() - 1, true, 1.0});
        };
        _Split(cur, pb, pc, pd, 0, leaf);
        sizes.back() += kCurveWeight * (out.size() - first);
        cur = pd;
      },
      [&](bool closed) {
        if (closed || closeAll) add(cur, start, false);
      });
  return ok && near;
}

// The pieces of dashes, drawn with `reach` as a whole and of half width `half` and cap `cap`:
// a straight dash is the stroked box, that reaches no further, the segments of another reach as
// far as `reach`; false for one reaching too far.
bool _DashPieces(const std::vector<Figure>& dashes, const Mask& m, double reach, double half, ULONG cap,
                 std::vector<Piece>& out, std::vector<size_t>& sizes) {
  for (const Figure& f : dashes) {
    sizes.push_back(f.pts.size());
    for (const Pt& q : f.pts)
      if (!_Near(m, q.x, q.y)) return false;
    if (f.pts.size() <= 2) {
      const Box b = _StrokedBox(f.pts.front(), f.pts.back(), half, cap);
      out.push_back(Piece{b.l, b.t, b.r, b.b, sizes.size() - 1, true});
      continue;
    }
    for (size_t i = 0; i < f.pts.size(); ++i) {
      const Pt a = f.pts[i ? i - 1 : 0], b = f.pts[i];
      out.push_back(Piece{a.x, a.y, b.x, b.y, sizes.size() - 1, false, reach});
    }
  }
  return true;
}

// A strip of rows of the mask: how far its pieces reach across, the words that makes (first >
// last: none) and the figures that reach it.
struct Strip {
  double left = INFINITY, right = -INFINITY;  // in device pixels
  LONG first = 0, last = -1;
  std::vector<size_t> figures;  // kept only when asked for
  size_t lastFigure = SIZE_MAX;
  size_t points = 0;
};

// Cairo clips the edges of a path to the sides of its surface, and an edge clipped to a side
// may set the pixel beside it (it closes a gap of one pixel between two spans of a row). A
// canvas therefore reaches a word beyond either side of its mask, so that nothing beyond the
// mask's sides sets its pixels.
constexpr LONG kSideWords = 1;

// Estimated cost of drawing, in instructions: a strip's set-up, a traced piece, a pixel of a
// strip packed.
constexpr double kStripCost = 7000, kPieceCost = 200, kPixelCost = 0.3;
// Bytes of 8-bit coverage a strip may take.
constexpr double kStripBytes = 1 << 20;

// The strips of `rows` rows each of the frame (the mask's rows, its words from frame.left on)
// that the pieces reach within `reach` pixels; returns their estimated cost, or a negative value
// when a strip would take too much memory. With `figures`, each strip lists its figures.
double _Strips(const RECTL& frame, const std::vector<Piece>& pieces, const std::vector<size_t>& sizes, double reach,
               LONG rows, bool figures, std::vector<Strip>& out) {
  const LONG height = frame.bottom - frame.top, width = frame.right - frame.left;
  const LONG n = (height + rows - 1) / rows;
  out.assign((size_t)n, Strip{});
  const double common = reach;
  for (const Piece& p : pieces) {
    const double reach = common + p.pad;
    const double lo = std::min(p.y0, p.y1), hi = std::max(p.y0, p.y1);
    const LONG s0 = (LONG)std::clamp<double>(std::floor((lo - reach - frame.top) / rows), 0, n - 1);
    const LONG s1 = (LONG)std::clamp<double>(std::floor((hi + reach - frame.top) / rows), 0, n - 1);
    const double xlo = std::min(p.x0, p.x1), xhi = std::max(p.x0, p.x1);
    const bool slanted = !p.box && hi > lo;
    const double dxdy = slanted ? (p.x1 - p.x0) / (p.y1 - p.y0) : 0;
    for (LONG s = s0; s <= s1; ++s) {
      // The rows of the strip, widened by the reach.
      const double top = frame.top + (double)s * rows - reach;
      const double bottom = frame.top + std::min<double>((double)(s + 1) * rows, height) - 1 + reach;
      if (hi < top || lo > bottom) continue;
      double xa = xlo, xb = xhi;
      if (slanted) {
        const double a = p.x0 + dxdy * (std::clamp(top, lo, hi) - p.y0), b = p.x0 + dxdy * (std::clamp(bottom, lo, hi) - p.y0);
        xa = std::max(xa, std::min(a, b));
        xb = std::min(xb, std::max(a, b));
      }
      Strip& st = out[(size_t)s];
      st.left = std::min(st.left, xa - reach);
      st.right = std::max(st.right, xb + reach);
      if (st.lastFigure != p.figure) {
        st.lastFigure = p.figure;
        st.points += sizes[p.figure];
        if (figures) st.figures.push_back(p.figure);
      }
    }
  }
  double cost = 0;
  for (LONG s = 0; s < n; ++s) {
    Strip& st = out[(size_t)s];
    // The pixels between the leftmost and the rightmost reach, inside the frame.
    const double l = std::floor(st.left) - frame.left, r = std::ceil(st.right) - frame.left;
    if (st.lastFigure == SIZE_MAX || r < 0 || l >= width) continue;
    st.first = (LONG)std::max<double>(l, 0) >> 5;
    st.last = (LONG)std::min<double>(r, width - 1) >> 5;
    const double px = 32.0 * (st.last - st.first + 1 + 2 * kSideWords) * std::min<LONG>(rows, height - s * rows);
    if (px > kStripBytes) return -1;
    cost += kStripCost + kPieceCost * (double)st.points + kPixelCost * px;
  }
  return cost;
}

// The high bits of 32 coverage bytes: bit i for byte i.
inline uint32_t _HighBits(const BYTE* in) {
#ifdef __SSE2__
  const __m128i lo = _mm_loadu_si128((const __m128i*)in), hi = _mm_loadu_si128((const __m128i*)(in + 16));
  return (uint32_t)_mm_movemask_epi8(lo) | (uint32_t)_mm_movemask_epi8(hi) << 16;
#else
  uint64_t v[4];
  std::memcpy(v, in, 32);
  uint32_t w = 0;
  // The high bit of byte i lands in bit 56 + i.
  for (int b = 0; b < 4; ++b) w |= (uint32_t)(((v[b] & 0x8080808080808080ull) * 0x0002040810204081ull) >> 56) << (8 * b);
  return w;
#endif
}

// Sets the bits of `rows` rows of `nwords` words at out (rows `stride` words apart) where the
// coverage bytes (`from` bytes apart a row) have their high bit set, up to pixel `width` of a
// row, and clears the bytes again. span[y]: the first and last of the words that got bits,
// counted from word0 (first > last: none).
void _Pack(uint32_t* out, size_t stride, BYTE* cov, size_t from, LONG rows, LONG nwords, LONG width, LONG word0,
           std::pair<LONG, LONG>* span) {
  const LONG end = (width - 1) >> 5;
  const uint32_t last = (width & 31) ? ~0u >> (32 - (width & 31)) : ~0u;
  for (LONG y = 0; y < rows; ++y, out += stride) {
    BYTE* in = cov + (size_t)y * from;
    LONG got0 = 1, got1 = 0;
    for (LONG k = 0; k < nwords; ++k, in += 32) {
      uint32_t w = _HighBits(in);
      if (!w) continue;
      std::memset(in, 0, 32);
      if (k >= end) w &= k == end ? last : 0;
      if (!w) continue;
      out[k] |= w;
      if (got0 > got1) got0 = k;
      got1 = k;
    }
    span[y] = std::make_pair(word0 + got0, word0 + got1);
  }
}

// Words of 32 pixels of a row put straight into the bitmap of d: the clip's pixels of a row
// whose first pixel is x0 are words k0 .. k1 (the first and last in part), and word k lands on
// the row's bitmap words base + k and base + k + 1, `shift` pixels on.
struct DirectRow {
  const Direct& d;
  LONG k0, k1, base, shift;
  uint32_t m0, m1;
  DirectRow(const Direct& dd, LONG x0, LONG nwords, LONG width) : d(dd) {
    const LONG l = std::max<LONG>(d.clip.left - x0, 0), r = std::min<LONG>({d.clip.right - x0, 32 * nwords, width});
    k0 = l >> 5, k1 = l < r ? (r - 1) >> 5 : -1;
    m0 = ~0u << (l & 31), m1 = ~0u >> (31 - ((r - 1) & 31));
    base = (x0 - d.at.x) >> 5, shift = (x0 - d.at.x) & 31;
  }
  // Row y's first bitmap byte that word 0 lands on.
  BYTE* Out(LONG y) const { return (BYTE*)d.so->pvScan0 + (ptrdiff_t)(y - d.at.y) * d.so->lDelta + 4 * (ptrdiff_t)base; }
  bool Inside(LONG y) const { return y >= d.clip.top && y < d.clip.bottom; }
  void Put(BYTE* out, LONG k, uint32_t w) const {
    if (k < k0 || k > k1) return;
    if (k == k0) w &= m0;
    if (k == k1) w &= m1;
    auto put = [&](BYTE* at, uint32_t bits) {
      uint32_t v;
      std::memcpy(&v, at, 4);
      v = d.invert ? v ^ bits : d.set ? v | bits : v & ~bits;
      std::memcpy(at, &v, 4);
    };
    // Pixel i of the word becomes bit 7 - (i & 7) of byte i / 8.
    w = ((w >> 1) & 0x55555555u) | ((w & 0x55555555u) << 1);
    w = ((w >> 2) & 0x33333333u) | ((w & 0x33333333u) << 2);
    w = ((w >> 4) & 0x0F0F0F0Fu) | ((w & 0x0F0F0F0Fu) << 4);
    if (!shift) {
      put(out + 4 * k, w);
      return;
    }
    // In the bitmap's byte order, moved on by the shift.
    const uint64_t v = ((uint64_t)__builtin_bswap32(w) << 32) >> shift;
    const uint32_t first = __builtin_bswap32((uint32_t)(v >> 32)), second = __builtin_bswap32((uint32_t)v);
    if (first) put(out + 4 * k, first);
    if (second) put(out + 4 * (k + 1), second);
  }
};

// Puts `rows` rows of `nwords` 32-pixel words of coverage (`from` bytes apart a row), up to
// pixel `width` of a row, straight into the bitmap of d, and clears the bytes again; the
// strip's first pixel is (x0, y0).
void _PackDirect(const Direct& d, BYTE* cov, size_t from, LONG rows, LONG nwords, LONG width, LONG x0, LONG y0) {
  const DirectRow row(d, x0, nwords, width);
  BYTE* out = row.Out(y0);
  for (LONG y = 0; y < rows; ++y, out += d.so->lDelta) {
    BYTE* in = cov + (size_t)y * from;
    const bool inside = row.Inside(y0 + y);
    for (LONG k = 0; k < nwords; ++k, in += 32) {
      uint32_t w = _HighBits(in);
      if (!w) continue;
      std::memset(in, 0, 32);
      if (inside) row.Put(out, k, w);
    }
  }
}

// Puts a mask's words straight into the bitmap of d, a word at a time.
void _CombineDirect(const Direct& d, const Mask& m) {
  const LONG width = m.area.right - m.area.left;
  const DirectRow row(d, m.area.left, m.words, width);
  const LONG top = std::max(m.area.top, d.clip.top), bottom = std::min(m.area.bottom, d.clip.bottom);
  for (LONG y = top; y < bottom; ++y) {
    const LONG i = y - m.area.top;
    const uint32_t* mrow = m.bits.data() + (size_t)i * (size_t)m.words;
    LONG first = 0, last = m.words - 1, base = 0;
    if (m.bandRows > 0) {
      first = std::max(first, m.rowWords[(size_t)i].first), last = std::min(last, m.rowWords[(size_t)i].second);
      if (first > last) continue;
      if (m.sparse) {
        const LONG band = i / m.bandRows;
        const Mask::Band& b = m.bands[(size_t)band];
        mrow = m.bits.data() + b.at + (size_t)(i - band * m.bandRows) * (size_t)(b.last - b.first + 1);
        base = b.first;
      }
    }
    BYTE* out = row.Out(y);
    for (LONG k = first; k <= last; ++k)
      if (const uint32_t w = mrow[k - base]) row.Put(out, k, w);
  }
}


// Two parallel edges stepped a row at a time: x (24.8, floored) and the remainder of each.
struct Edges {
  int64_t x[2], rem[2];
  int64_t step, stepRem, dy;
};

// Pixels x0 .. x1 - 1 of a 1-bit row cleared (Op 0), set (1) or inverted (2).
template <int Op>
inline void _Span1(BYTE* row, LONG x0, LONG x1) {
  auto apply = [](BYTE& b, BYTE m) { b = Op == 2 ? (BYTE)(b ^ m) : Op == 1 ? (BYTE)(b | m) : (BYTE)(b & ~m); };
  const LONG b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
  const BYTE m0 = (BYTE)(0xFF >> (x0 & 7)), m1 = (BYTE)(0xFF << (7 - ((x1 - 1) & 7)));
  if (b0 == b1) {
    apply(row[b0], (BYTE)(m0 & m1));
    return;
  }
  apply(row[b0], m0);
  for (LONG b = b0 + 1; b < b1; ++b) apply(row[b], 0xFF);
  apply(row[b1], m1);
}

// The rows of a body: pixels from the left edge (0) up to before the right one (1), as Cairo
// rounds them (centres from x on), `shift` pixels on, inside left .. right - 1 when Clip.
template <int Op, bool Clip>
void _BodyRows(Edges e, BYTE* row, LONG delta, LONG rows, LONG shift, LONG left, LONG right) {
  constexpr LONG kAhead = 12;  // rows: the bitmap's bytes are fetched before they are needed
  const int64_t ahead = kAhead * e.step;
  for (LONG y = 0; y < rows; ++y, row += delta) {
    LONG l = (LONG)((e.x[0] + 127) >> 8) + shift, r = (LONG)((e.x[1] + 127) >> 8) + shift;
    if (y + kAhead < rows) __builtin_prefetch(row + kAhead * delta + (((e.x[0] + ahead) >> 11) + (shift >> 3)), 1);
    if (Clip) l = std::max(l, left), r = std::min(r, right);
    if (l < r) _Span1<Op>(row, l, r);
    for (int i = 0; i < 2; ++i) {
      e.x[i] += e.step;
      e.rem[i] += e.stepRem;
      const bool carry = e.rem[i] >= e.dy;
      e.x[i] += carry;
      e.rem[i] -= carry ? e.dy : 0;
    }
  }
}

template <int Op>
void _BodyRows(const Edges& e, BYTE* row, LONG delta, LONG rows, LONG shift, LONG left, LONG right, bool clip) {
  if (clip) _BodyRows<Op, true>(e, row, delta, rows, shift, left, right);
  else _BodyRows<Op, false>(e, row, delta, rows, shift, left, right);
}

// Cairo's conversion of a double to its 24.8 fixed point: to the nearest, ties to even.
int32_t _Fixed(double d) {
  const double magic = (double)(1LL << 44) * 1.5;
  const double v = d + magic;
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return (int32_t)(uint32_t)bits;
}

// A solid wide line of one straight segment, as Cairo strokes it without anti-aliasing: a
// polygon whose two long edges are the segment moved by half the width either way (the offset
// rounded to 1/256 pixel), its caps and nothing else near the ends. In a row whose sample point
// (1/256 pixel above the centre) lies further from both ends than a cap reaches, only the long
// edges cross: a pixel is set there when its centre lies from the left edge's x, floored to
// 1/256 pixel, up to before the right one's. Draws those rows of the segment a to b straight
// into the bitmap and gives them as top .. bottom (none: false).
bool _SegmentBody(const Piece& seg, double width, bool square, const RECTL& area, const Direct& d, LONG& top,
                  LONG& bottom) {
  // 24.8 fixed point of the surface whose first pixel is the area's.
  auto fix = [](double v, LONG origin) { return (int64_t)std::llround((v - origin) * 256.0) + 128; };
  const int64_t x1 = fix(seg.x0, area.left), y1 = fix(seg.y0, area.top), x2 = fix(seg.x1, area.left),
                y2 = fix(seg.y1, area.top);
  if (y1 == y2) return false;
  double sx = (double)(x2 - x1) / 256.0, sy = (double)(y2 - y1) / 256.0;
  if (sx == 0) sy = sy > 0 ? 1.0 : -1.0;
  else {
    const double mag = std::hypot(sx, sy);
    sx /= mag, sy /= mag;
  }
  const double half = width / 2;
  const int64_t ox = _Fixed(-sy * half), oy = _Fixed(sx * half);
  // Edges that cross a side of the surface are clipped by Cairo: not these.
  const int64_t right = (int64_t)(area.right - area.left) * 256;
  for (int64_t x : {x1 + ox, x1 - ox, x2 + ox, x2 - ox})
    if (x < 0 || x > right) return false;
  // Rows whose samples lie between the ends' reach.
  const int64_t ty = std::min(y1, y2), by = std::max(y1, y2);
  const int64_t reach = (int64_t)std::ceil(half * 256.0 * (square ? 1.4143 : 1.0)) + 512;
  auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  top = (LONG)std::clamp<int64_t>(area.top + floorDiv(ty + reach - 127, 256) + 1, d.clip.top, d.clip.bottom);
  bottom = (LONG)std::clamp<int64_t>(area.top - floorDiv(-(by - reach - 127), 256), d.clip.top, d.clip.bottom);
  top = std::max(top, area.top), bottom = std::min(bottom, area.bottom);
  if (top >= bottom) return false;
  // Each long edge from its upper end: x at the first row's sample, stepped a row at a time
  // (the edges are parallel: one step for both).
  const int64_t dx = x2 - x1, dy = y2 - y1 < 0 ? y1 - y2 : y2 - y1, sdx = y2 > y1 ? dx : -dx;
  Edges e;
  e.step = floorDiv(256 * sdx, dy);
  e.stepRem = 256 * sdx - e.step * dy;
  e.dy = dy;
  for (int i = 0; i < 2; ++i) {
    const int64_t s = i ? 1 : -1;
    const int64_t ax = (y1 < y2 ? x1 : x2) + s * ox, ay = (y1 < y2 ? y1 : y2) + s * oy;
    const int64_t n = ((int64_t)(top - area.top) * 256 + 127 - ay) * sdx;
    e.x[i] = ax + floorDiv(n, dy);
    e.rem[i] = n - floorDiv(n, dy) * dy;
  }
  // The edges never cross: the one left in the first row stays left.
  if (e.x[0] > e.x[1]) std::swap(e.x[0], e.x[1]), std::swap(e.rem[0], e.rem[1]);
  BYTE* row = (BYTE*)d.so->pvScan0 + (ptrdiff_t)(top - d.at.y) * d.so->lDelta;
  const LONG left = std::max(d.clip.left, area.left) - d.at.x, rightmost = d.clip.right - d.at.x;
  const LONG shift = area.left - d.at.x;
  // The clip matters when the edges' ends come near its sides.
  const bool clip = std::min({x1, x2}) - std::abs(ox) - 512 < (int64_t)(left - shift) * 256 ||
                    std::max({x1, x2}) + std::abs(ox) + 512 > (int64_t)(rightmost - shift) * 256;
  const LONG rows = bottom - top;
  if (d.invert) _BodyRows<2>(e, row, d.so->lDelta, rows, shift, left, rightmost, clip);
  else if (d.set) _BodyRows<1>(e, row, d.so->lDelta, rows, shift, left, rightmost, clip);
  else _BodyRows<0>(e, row, d.so->lDelta, rows, shift, left, rightmost, clip);
  return true;
}

// The plain road: the whole path in one 1-bit canvas over the dense mask and beside it.
template <class Draw>
bool _PaintPlain(Mask& m, Draw draw) {
  if (!m.Dense()) return false;
  const LONG h = m.area.bottom - m.area.top, words = m.words + 2 * kSideWords;
  std::vector<uint32_t> bits;
  try {
    bits.assign((size_t)words * (size_t)h, 0);
  } catch (const std::bad_alloc&) {
    return _NoMemory();
  }
  bool ok;
  {
    Canvas c((BYTE*)bits.data(), 32 * words, h, 4 * words, m.area.left - 32 * kSideWords, m.area.top, CAIRO_FORMAT_A1);
    ok = draw(c, nullptr);
  }
  if (!ok) return false;
  // The mask's pixels, none past its right side.
  const LONG width = m.area.right - m.area.left;
  const uint32_t last = (width & 31) ? ~0u >> (32 - (width & 31)) : ~0u;
  for (LONG y = 0; y < h; ++y) {
    uint32_t* row = m.bits.data() + (size_t)y * (size_t)m.words;
    const uint32_t* from = bits.data() + (size_t)y * (size_t)words + kSideWords;
    for (LONG k = 0; k < m.words; ++k) row[k] |= k + 1 == m.words ? from[k] & last : from[k];
  }
  return true;
}

// Draws a path into the mask, or with direct straight into a bitmap: draw(canvas, only) makes
// the path (only: NULL, or the figures to take) and fills or strokes it. pieces and sizes
// describe the path, reach is how far the drawing can stray from its pieces.
// With `covers`, a strip's canvas that one of its figures covers whole is set without drawing:
// covers(figure, box) tells that the figure covers the pixel centres of the box.
template <class Draw>
bool _Paint(Mask& m, const Direct* direct, const std::vector<Piece>& pieces, const std::vector<size_t>& sizes,
            double reach, Draw draw, LONG top = 0, LONG bottom = 0,
            const std::function<bool(size_t, const Box&)>* covers = nullptr) {
  if (direct && !m.sparse) direct = nullptr;
  // The strips' rows: the mask's, or with direct top .. bottom where given. A strip's canvas
  // reaches a word beyond its words of the mask either way, as the plain road's does.
  RECTL frame = m.area;
  if (direct && top < bottom) frame.top = top, frame.bottom = bottom;
  const LONG height = frame.bottom - frame.top, width = frame.right - frame.left;
  std::vector<Strip> strips;
  double best = -1;
  LONG rows = 0;
  for (LONG h = 16;; h *= 2) {
    const double cost = _Strips(frame, pieces, sizes, reach, std::min(h, height), false, strips);
    if (cost >= 0 && (best < 0 || cost < best)) best = cost, rows = std::min(h, height);
    if (h >= height) break;
  }
  if (best < 0) return false;
  _Strips(frame, pieces, sizes, reach, rows, true, strips);
  // A sparse mask takes the bands' words, a dense one has them in its rows.
  std::vector<Mask::Band> bands;
  size_t most = 0, total = 0;
  for (const Strip& st : strips) {
    const size_t n = st.first <= st.last ? (size_t)(st.last - st.first + 1) : 0;
    bands.push_back(Mask::Band{st.first, st.last, total});
    total += n * (size_t)rows;
    if (n) most = std::max(most, (size_t)rows * 32 * (n + 2 * kSideWords));
  }
  // The coverage of a strip, kept all 0 between strips and between calls.
  thread_local std::vector<BYTE> cov;
  std::vector<std::pair<LONG, LONG>> rowWords;
  try {
    if (!direct) rowWords.assign((size_t)height, std::make_pair(1, 0));
    if (cov.size() < most) cov.assign(most, 0);
    if (m.sparse && !direct) m.bits.assign(total, 0);
  } catch (const std::bad_alloc&) {
    return _NoMemory();
  }
  std::vector<char> only(sizes.size(), 0);
  for (size_t s = 0; s < strips.size(); ++s) {
    const Strip& st = strips[s];
    if (st.first > st.last) continue;
    const LONG row0 = (LONG)s * rows, h = std::min(rows, height - row0), nwords = st.last - st.first + 1;
    // The strip's words of the mask and a word beside them either way; w pixels of the mask.
    const LONG w = std::min<LONG>(32 * nwords, width - 32 * st.first);
    const size_t stride = 32 * (size_t)(nwords + 2 * kSideWords);
    BYTE* const inner = cov.data() + 32 * kSideWords;
    const LONG x0 = frame.left + 32 * (st.first - kSideWords);
    const Box canvas{(double)x0, (double)(frame.top + row0), (double)(x0 + (LONG)stride - 1), (double)(frame.top + row0 + h - 1)};
    bool whole = false;
    for (size_t k = 0; covers && !whole && k < st.figures.size(); ++k) whole = (*covers)(st.figures[k], canvas);
    for (size_t f : st.figures) only[f] = 1;
    bool ok = true;
    if (whole) {
      std::memset(cov.data(), 0xFF, stride * (size_t)h);
    } else {
      Canvas c(cov.data(), (LONG)stride, h, (LONG)stride, x0, frame.top + row0);
      ok = draw(c, &only);
    }
    if (!ok) {
      std::memset(cov.data(), 0, cov.size());
      return false;
    }
    for (size_t f : st.figures) only[f] = 0;
    if (direct) {
      _PackDirect(*direct, inner, stride, h, nwords, w, frame.left + 32 * st.first, frame.top + row0);
    } else {
      std::pair<LONG, LONG>* span = rowWords.data() + row0;
      if (m.sparse) _Pack(m.bits.data() + bands[s].at, (size_t)nwords, inner, stride, h, nwords, w, st.first, span);
      else
        _Pack(m.bits.data() + (size_t)row0 * (size_t)m.words + (size_t)st.first, (size_t)m.words, inner, stride, h,
              nwords, w, st.first, span);
    }
    // The words beside the mask's are cleared too.
    for (LONG y = 0; y < h; ++y) {
      BYTE* row = cov.data() + (size_t)y * stride;
      std::memset(row, 0, 32 * kSideWords);
      std::memset(row + stride - 32 * kSideWords, 0, 32 * kSideWords);
    }
  }
  // A mask drawn straight into the bitmap stays clear.
  if (direct) return true;
  m.bands.swap(bands);
  m.rowWords.swap(rowWords);
  m.bandRows = rows;
  return true;
}

LONG _Round(double v) { return (LONG)std::floor(v + 0.5); }

// Marks the figures of a fill that change nothing. Copies of a figure (the same points in the
// same order, of the same kinds) have their edges on the same spans, so that only the sum of
// their windings tells inside from outside: in alternate fills one copy stands for an odd
// number of them and two for an even number (they close the same gaps of a pixel as any
// even number); in winding fills every count may be divided by a common factor, and a figure
// whose copies outnumber what all other figures can wind needs no more than one copy more.
// False when there are none.
bool _Repeats(const Path& p, bool winding, size_t figures, std::vector<char>& repeat) {
  // Each figure as kinds and points: a move, a line's end or a curve's three points.
  struct Token {
    FIX x, y;
    int kind;
    bool operator==(const Token& o) const { return x == o.x && y == o.y && kind == o.kind; }
  };
  std::vector<Token> tokens;
  std::vector<size_t> start;
  _Walk(
      p,
      [&](POINTFIX pt, FLONG) {
        start.push_back(tokens.size());
        tokens.push_back(Token{pt.x, pt.y, 0});
      },
      [&](POINTFIX pt) { tokens.push_back(Token{pt.x, pt.y, 1}); },
      [&](POINTFIX b, POINTFIX c, POINTFIX d) {
        for (POINTFIX q : {b, c, d}) tokens.push_back(Token{q.x, q.y, 2});
      },
      [](bool) {});
  if (start.size() != figures || figures < 2) return false;
  start.push_back(tokens.size());
  auto same = [&](size_t a, size_t b) {
    return start[a + 1] - start[a] == start[b + 1] - start[b] &&
           std::equal(tokens.begin() + (ptrdiff_t)start[a], tokens.begin() + (ptrdiff_t)start[a + 1], tokens.begin() + (ptrdiff_t)start[b]);
  };
  // The kinds of figure: their copies in order, and how far one copy can wind (an edge crosses
  // a row once; a flattened curve is given many).
  struct Kind {
    std::vector<size_t> copies;
    double wind = 0;
    size_t keep = 0;
  };
  std::vector<Kind> kinds;
  std::unordered_map<uint64_t, std::vector<size_t>> byHash;
  for (size_t f = 0; f < figures; ++f) {
    uint64_t h = 1469598103934665603ull;
    for (size_t k = start[f]; k < start[f + 1]; ++k)
      for (uint64_t v : {(uint64_t)(uint32_t)tokens[k].x, (uint64_t)(uint32_t)tokens[k].y, (uint64_t)tokens[k].kind})
        h = (h ^ v) * 1099511628211ull;
    std::vector<size_t>& list = byHash[h];
    auto it = std::find_if(list.begin(), list.end(), [&](size_t k) { return same(kinds[k].copies[0], f); });
    if (it != list.end()) {
      kinds[*it].copies.push_back(f);
      continue;
    }
    list.push_back(kinds.size());
    kinds.emplace_back();
    kinds.back().copies.push_back(f);
    for (size_t k = start[f]; k < start[f + 1]; ++k) kinds.back().wind += tokens[k].kind == 2 ? 100.0 / 3 : 1.0;
  }
  if (kinds.size() == figures) return false;
  if (!winding) {
    for (Kind& k : kinds) k.keep = k.copies.size() % 2 ? 1 : 2;
  } else {
    size_t g = 0;
    for (const Kind& k : kinds) g = std::gcd(g, k.copies.size());
    double all = 0;
    size_t most = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
      kinds[i].keep = kinds[i].copies.size() / g;
      all += (double)kinds[i].keep * kinds[i].wind;
      if (kinds[i].keep > kinds[most].keep) most = i;
    }
    const double others = all - (double)kinds[most].keep * kinds[most].wind;
    if ((double)kinds[most].keep > others + 1) kinds[most].keep = (size_t)others + 1;
  }
  repeat.assign(figures, 0);
  bool any = false;
  for (const Kind& k : kinds)
    for (size_t i = k.keep; i < k.copies.size(); ++i) repeat[k.copies[i]] = 1, any = true;
  return any;
}

}  // namespace

bool Mask::Init(const RECTL& r, bool sparseInit) {
  t_noMemory = false;
  area = r;
  words = 0;
  bits.clear();
  sparse = false;
  bandRows = 0;
  bands.clear();
  rowWords.clear();
  if (Empty(r)) {
    area = RECTL{0, 0, 0, 0};
    return true;
  }
  int64_t w = (int64_t)r.right - r.left, h = (int64_t)r.bottom - r.top;
  if (w > 32767 || h > 32767) return false;
  words = (LONG)((w + 31) / 32);
  if (sparseInit) {
    sparse = true;
    return true;
  }
  try {
    bits.assign((size_t)words * (size_t)h, 0);
  } catch (const std::bad_alloc&) {
    return _NoMemory();
  }
  return true;
}

bool Mask::Dense() {
  if (!sparse) return true;
  std::vector<uint32_t> rows;
  try {
    rows.assign((size_t)words * (size_t)(area.bottom - area.top), 0);
  } catch (const std::bad_alloc&) {
    return _NoMemory();
  }
  for (size_t b = 0; b < bands.size() && bandRows > 0; ++b) {
    const Band& band = bands[b];
    if (band.first > band.last) continue;
    const LONG n = band.last - band.first + 1, row0 = (LONG)b * bandRows;
    const LONG h = std::min<LONG>(bandRows, area.bottom - area.top - row0);
    for (LONG y = 0; y < h; ++y)
      std::memcpy(rows.data() + (size_t)(row0 + y) * (size_t)words + (size_t)band.first,
                  bits.data() + band.at + (size_t)y * (size_t)n, (size_t)n * 4);
  }
  bits.swap(rows);
  sparse = false;
  return true;
}

void Mask::SetRect(const RECTL& r) {
  bandRows = 0;
  bands.clear();
  const RECTL c = IntersectOrZero(r, area);
  if (Empty(c)) return;
  const LONG i0 = c.left - area.left, i1 = c.right - area.left;  // bits i0 .. i1 - 1 of each row
  const LONG w0 = i0 >> 5, w1 = (i1 - 1) >> 5;
  const uint32_t first = ~0u << (i0 & 31), last = ~0u >> (31 - ((i1 - 1) & 31));
  for (LONG y = c.top; y < c.bottom; ++y) {
    uint32_t* row = Row(y);
    if (w0 == w1) {
      row[w0] |= first & last;
      continue;
    }
    row[w0] |= first;
    for (LONG k = w0 + 1; k < w1; ++k) row[k] = ~0u;
    row[w1] |= last;
  }
}

// The extreme points of a path that has points, in 1/16 pixels.
static void _PointBounds(const Path& p, FIX& l, FIX& t, FIX& r, FIX& b) {
  l = r = p.points[0].x;
  t = b = p.points[0].y;
  for (const POINTFIX& pt : p.points) {
    l = std::min(l, pt.x);
    t = std::min(t, pt.y);
    r = std::max(r, pt.x);
    b = std::max(b, pt.y);
  }
}

RECTL FillBounds(Path& p) {
  if (p.points.empty()) return RECTL{0, 0, 0, 0};
  FIX l, t, r, b;
  _PointBounds(p, l, t, r, b);
  // Pixel centres inside lie between the extreme points.
  return RECTL{l >> 4, t >> 4, (r >> 4) + 1, (b >> 4) + 1};
}

RECTL StrokeBounds(Path& p, const LINEATTRS* la, double scale) {
  RECTL r = FillBounds(p);
  if (Empty(r)) return r;
  if (!la || !(la->fl & LA_GEOMETRIC)) {
    // Cosmetic lines round their points to the nearest pixel.
    FIX l, t, rr, b;
    _PointBounds(p, l, t, rr, b);
    auto px = [](FIX v) { return (LONG)(((int64_t)v + 8) >> 4); };
    return RECTL{px(l), px(t), px(rr) + 1, px(b) + 1};
  }
  double half = _GeometricWidth(la, scale) / 2;
  double reach = half * std::max(la->iJoin == JOIN_MITER ? _MiterLimit(la) : 1.0, 1.5);
  LONG grow = (LONG)std::ceil(reach) + 1;
  auto add = [](LONG v, LONG d) { return (LONG)std::clamp<int64_t>((int64_t)v + d, INT32_MIN / 2, INT32_MAX / 2); };
  return RECTL{add(r.left, -grow), add(r.top, -grow), add(r.right, grow), add(r.bottom, grow)};
}

// An axis-aligned rectangle of four corners (a fifth on the first), as Cairo fills it without
// anti-aliasing: the pixels whose centres lie from its left and top edges on up to before its
// right and bottom ones. False for any other path, or one reaching too far.
static bool _AxisBox(const Path& p, const Mask& m, RECTL& px) {
  if (p.batches.empty() || !(p.batches[0].flags & PD_BEGINSUBPATH)) return false;
  for (size_t i = 0; i < p.batches.size(); ++i)
    if ((p.batches[i].flags & PD_BEZIERS) || (i > 0 && (p.batches[i].flags & PD_BEGINSUBPATH))) return false;
  const size_t n = p.points.size();
  if (n != 4 && n != 5) return false;
  const POINTFIX* q = p.points.data();
  if (n == 5 && (q[4].x != q[0].x || q[4].y != q[0].y)) return false;
  const bool across = q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[0].x;
  const bool down = q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x && q[3].y == q[0].y;
  if (!across && !down) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!_Near(m, q[i].x / 16.0, q[i].y / 16.0)) return false;
  auto up = [](FIX v) { return (LONG)(((int64_t)v + 15) >> 4); };  // the first centre at or after v
  px = RECTL{up(std::min(q[0].x, q[2].x)), up(std::min(q[0].y, q[2].y)), up(std::max(q[0].x, q[2].x)),
             up(std::max(q[0].y, q[2].y))};
  return true;
}

// Fills and solid wide lines drawn lately, for the same figure again: Cairo sets the same pixels
// of a path moved by whole pixels (as the strips take for granted), so a small mask is kept with
// its path and pen or fill mode, all from the pixel its first point lies in, and given again to
// the same path moved.
namespace {
struct Drawn {
  ULONG kind = 0;  // 0: a stroke; a fill's mode + 1
  double width = 0, miter = 0;
  ULONG cap = 0, join = 0;
  std::vector<POINTFIX> points;  // from the origin pixel's corner
  std::vector<Path::Batch> batches;
  RECTL area{};  // from the origin pixel
  Mask mask;
};
constexpr size_t kDrawnKept = 32, kDrawnPoints = 64, kDrawnWords = 8192;

// The entry for a path and pen (empty points: none yet) and whether it holds the mask.
struct DrawnKey {
  Drawn want;
  LONG ox = 0, oy = 0;  // the origin pixel
  // A stroke's key (la given) or a fill's.
  bool Make(const Path& p, const LINEATTRS* la, double width, FLONG fillMode, const Mask& m) {
    if (p.points.empty() || p.points.size() > kDrawnPoints || (int64_t)m.words * (m.area.bottom - m.area.top) > (int64_t)kDrawnWords)
      return false;
    ox = p.points[0].x >> 4, oy = p.points[0].y >> 4;
    want.kind = la ? 0 : (fillMode == FP_WINDINGMODE ? 2 : 1);
    want.width = width, want.miter = la && la->iJoin == JOIN_MITER ? _MiterLimit(la) : 0;
    want.cap = la ? la->iEndCap : 0, want.join = la ? la->iJoin : 0;
    want.points.resize(p.points.size());
    for (size_t i = 0; i < p.points.size(); ++i)
      want.points[i] = POINTFIX{(FIX)(p.points[i].x - ox * 16), (FIX)(p.points[i].y - oy * 16)};
    want.batches = p.batches;
    want.area = RECTL{m.area.left - ox, m.area.top - oy, m.area.right - ox, m.area.bottom - oy};
    return true;
  }
  bool Same(const Drawn& d) const {
    auto batch = [](const Path::Batch& a, const Path::Batch& b) { return a.first == b.first && a.count == b.count && a.flags == b.flags; };
    auto point = [](const POINTFIX& a, const POINTFIX& b) { return a.x == b.x && a.y == b.y; };
    return d.kind == want.kind && d.width == want.width && d.miter == want.miter && d.cap == want.cap && d.join == want.join &&
           d.area.left == want.area.left && d.area.top == want.area.top && d.area.right == want.area.right &&
           d.area.bottom == want.area.bottom && d.points.size() == want.points.size() &&
           std::equal(d.points.begin(), d.points.end(), want.points.begin(), point) && d.batches.size() == want.batches.size() &&
           std::equal(d.batches.begin(), d.batches.end(), want.batches.begin(), batch);
  }
};

struct DrawnList {
  Drawn kept[kDrawnKept];
  size_t next = 0;
};
thread_local DrawnList t_drawn;

// The mask of a kept drawing into m (its area already the one asked for).
bool _Again(const DrawnKey& key, Mask& m) {
  for (const Drawn& d : t_drawn.kept) {
    if (d.points.empty() || !key.Same(d)) continue;
    try {
      m.bits = d.mask.bits;
      m.bands = d.mask.bands;
      m.rowWords = d.mask.rowWords;
    } catch (const std::bad_alloc&) {
      return _NoMemory();
    }
    m.words = d.mask.words;
    m.sparse = d.mask.sparse;
    m.bandRows = d.mask.bandRows;
    return true;
  }
  return false;
}

// Keeps a mask just made (false without memory).
bool _Keep(DrawnKey& key, const Mask& m) {
  Drawn& d = t_drawn.kept[t_drawn.next];
  t_drawn.next = (t_drawn.next + 1) % kDrawnKept;
  d.points.clear();
  try {
    d.mask.bits = m.bits;
    d.mask.bands = m.bands;
    d.mask.rowWords = m.rowWords;
  } catch (const std::bad_alloc&) {
    return _NoMemory();
  }
  d.mask.words = m.words;
  d.mask.sparse = m.sparse;
  d.mask.bandRows = m.bandRows;
  d.kind = key.want.kind, d.width = key.want.width, d.miter = key.want.miter, d.cap = key.want.cap, d.join = key.want.join;
  d.area = key.want.area;
  d.batches.swap(key.want.batches);
  d.points.swap(key.want.points);
  return true;
}
}  // namespace

DWORD MaskFailure() { return t_noMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER; }

// ---- The engine's own fill of a path of very many edges. Cairo keeps tens of bytes an edge
// for the whole path, and the strips trace a figure whole in each strip it reaches; this fill
// keeps a band of cells and walks the stored path once a band, as Cairo fills without
// anti-aliasing: points in 24.8 fixed point half a pixel on (pixel centres at .5), curves
// halved as Cairo halves them at the canvas's tolerance, every figure closed. An edge crosses
// the rows whose centre lies from its top (inclusive) to its bottom, at x evaluated 1/256
// pixel above the centre and floored; it changes the winding from pixel I(x) on, I(v) being
// (v + 127) >> 8. A pixel is set where the winding after the crossings of its pixel and those
// before is inside, and where it is outside after crossings of its own pixel but the next
// pixel has crossings (Cairo does not end a span one pixel before the next begins).

namespace {

// Paths of at least this many points and curves take this fill (0: the default), in bands of
// so many rows (0: as many as kScanBandBytes hold).
std::atomic<size_t> g_scanEdges{0};
std::atomic<ULONG> g_scanRows{0};
std::atomic<ULONG> g_strokeRun{0};
constexpr size_t kScanEdges = 1 << 16;
constexpr size_t kScanBandBytes = 16 << 20;  // the cells of a band
constexpr double kTolerance = 0.05;         // the canvas's

struct ScanBand {
  LONG top = 0, rows = 0;   // mask rows of the band
  LONG cells = 0;           // a row: the mask's pixels, one before, its right side and beyond
  std::vector<int32_t> delta;
  std::vector<uint8_t> crossed;

  // An edge from a to b in fixed point relative to the mask's first pixel.
  void Edge(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    int dir = 1;
    if (ay > by) std::swap(ax, bx), std::swap(ay, by), dir = -1;
    const int64_t r0 = std::max<int64_t>((ay + 127) >> 8, top), r1 = std::min<int64_t>((by + 127) >> 8, top + rows);
    if (r0 >= r1) return;
    const int64_t dx = bx - ax, dy = by - ay;
    // x at the first row's sample, then a row at a time: quotient and remainder of 256 dx / dy.
    const int64_t n = (r0 * 256 + 127 - ay) * dx;
    int64_t x = ax + (n >= 0 ? n / dy : -((-n + dy - 1) / dy)), rem = n - (x - ax) * dy;
    const int64_t step = (256 * dx >= 0 ? 256 * dx / dy : -((-256 * dx + dy - 1) / dy)), stepRem = 256 * dx - step * dy;
    for (int64_t r = r0; r < r1; ++r) {
      const int64_t px = (x + 127) >> 8;
      const size_t at = (size_t)(r - top) * (size_t)cells + (size_t)std::clamp<int64_t>(px + 1, 0, cells - 1);
      delta[at] += dir;
      crossed[at] = 1;
      x += step;
      rem += stepRem;
      if (rem >= dy) ++x, rem -= dy;
    }
  }
};

// Cairo's halving of a curve in fixed point: the start of each part within the tolerance of
// its chord (a point once), then the end.
struct FixPt {
  int64_t x, y;
};
double _SplineError(const FixPt k[4]) {
  // The larger distance of the two control points from the chord (from its ends beyond them).
  const double dx = (k[3].x - k[0].x) / 256.0, dy = (k[3].y - k[0].y) / 256.0, v = dx * dx + dy * dy;
  const bool chord = k[0].x != k[3].x || k[0].y != k[3].y;
  auto err = [&](const FixPt& c) {
    double ex = (c.x - k[0].x) / 256.0, ey = (c.y - k[0].y) / 256.0;
    const double u = ex * dx + ey * dy;
    if (chord && u > 0) {
      if (u >= v) ex -= dx, ey -= dy;
      else ex -= u / v * dx, ey -= u / v * dy;
    }
    return ex * ex + ey * ey;
  };
  return std::max(err(k[1]), err(k[2]));
}
template <class Line>
void _SplineInto(FixPt k[4], Line& line) {
  if (_SplineError(k) < kTolerance * kTolerance) {
    line(k[0]);
    return;
  }
  auto half = [](FixPt a, FixPt b) { return FixPt{a.x + ((b.x - a.x) >> 1), a.y + ((b.y - a.y) >> 1)}; };
  const FixPt ab = half(k[0], k[1]), bc = half(k[1], k[2]), cd = half(k[2], k[3]);
  const FixPt abbc = half(ab, bc), bccd = half(bc, cd), mid = half(abbc, bccd);
  FixPt second[4] = {mid, bccd, cd, k[3]};
  k[1] = ab, k[2] = abbc, k[3] = mid;
  _SplineInto(k, line);
  _SplineInto(second, line);
}

bool _ScanFill(const Path& p, bool winding, Mask& m) {
  // Every point within Cairo's reach of the mask, as on the other roads; the rows reached.
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  const int64_t ox = (int64_t)m.area.left * 256 - 128, oy = (int64_t)m.area.top * 256 - 128;
  for (const POINTFIX& q : p.points) {
    const Pt a = _Px(q);
    if (!_Near(m, a.x, a.y)) return false;
    lo = std::min<int64_t>(lo, (int64_t)q.y * 16 - oy), hi = std::max<int64_t>(hi, (int64_t)q.y * 16 - oy);
  }
  if (!m.Dense()) return false;
  if (p.points.empty()) return true;
  const LONG height = m.area.bottom - m.area.top, width = m.area.right - m.area.left;
  const LONG first = (LONG)std::clamp<int64_t>((lo + 127) >> 8, 0, height), last = (LONG)std::clamp<int64_t>((hi + 127) >> 8, 0, height);
  ScanBand band;
  band.cells = width + 3;
  const ULONG rows = g_scanRows.load(std::memory_order_relaxed);
  band.rows = (LONG)std::clamp<size_t>(rows ? rows : kScanBandBytes / (5 * (size_t)band.cells), 1,
                                       (size_t)std::max<LONG>(last - first, 1));
  try {
    band.delta.assign((size_t)band.rows * (size_t)band.cells, 0);
    band.crossed.assign(band.delta.size(), 0);
  } catch (const std::bad_alloc&) {
    return _NoMemory();
  }
  auto fix = [&](POINTFIX q) { return FixPt{(int64_t)q.x * 16 - ox, (int64_t)q.y * 16 - oy}; };
  for (band.top = first; band.top < last; band.top += band.rows) {
    const int64_t top = band.top, bottom = std::min<int64_t>(band.top + band.rows, last);
    FixPt cur{}, start{};
    auto line = [&](FixPt b) {
      if (b.x != cur.x || b.y != cur.y) band.Edge(cur.x, cur.y, b.x, b.y);
      cur = b;
    };
    const bool walked = _Walk(
        p,
        [&](POINTFIX q, FLONG) { cur = start = fix(q); },
        [&](POINTFIX q) { line(fix(q)); },
        [&](POINTFIX b, POINTFIX c, POINTFIX d) {
          FixPt k[4] = {cur, fix(b), fix(c), fix(d)};
          const int64_t y0 = std::min({k[0].y, k[1].y, k[2].y, k[3].y}), y1 = std::max({k[0].y, k[1].y, k[2].y, k[3].y});
          // A curve that reaches no row of the band is its parts' edges, that cross none.
          if (((y1 + 127) >> 8) <= top || ((y0 + 127) >> 8) >= bottom) {
            cur = k[3];
            return;
          }
          const FixPt end = k[3];
          auto part = [&](FixPt a) { line(a); };
          _SplineInto(k, part);
          line(end);
        },
        [&](bool) { line(start); });
    if (!walked) return false;
    const bool evenOdd = !winding;
    for (LONG y = band.top; y < bottom; ++y) {
      int32_t* d = band.delta.data() + (size_t)(y - band.top) * (size_t)band.cells;
      uint8_t* c = band.crossed.data() + (size_t)(y - band.top) * (size_t)band.cells;
      uint32_t* row = m.Row(m.area.top + y);
      int64_t w = d[0];
      for (LONG i = 1; i <= width; ++i) {
        w += d[i];
        const bool inside = evenOdd ? (w & 1) != 0 : w != 0;
        if (inside || (c[i] && c[i + 1])) row[(i - 1) >> 5] |= 1u << ((i - 1) & 31);
      }
      std::memset(d, 0, sizeof(int32_t) * (size_t)band.cells);
      std::memset(c, 0, (size_t)band.cells);
    }
  }
  return true;
}

}  // namespace

bool FillMask(Path& p, FLONG fillMode, Mask& m, const Direct* direct) {
  t_noMemory = false;
  if (Empty(m.area)) return true;
  auto draw = [&](Canvas& c, const std::vector<char>* only) {
    if (!c.Ok()) return false;
    cairo_set_fill_rule(c.cr, fillMode == FP_WINDINGMODE ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    size_t edges = 0;
    if (!_Trace(c.cr, p, m, edges, only)) return false;
    // Every figure of a fill is closed.
    return _Reserved(c, edges, cairo_fill);
  };
  if (RasterPlain()) return _PaintPlain(m, draw);
  const size_t scan = g_scanEdges.load(std::memory_order_relaxed);
  if (p.points.size() + p.po.cCurves >= (scan ? scan : kScanEdges)) return _ScanFill(p, fillMode == FP_WINDINGMODE, m);
  // A rectangle is set without drawing.
  RECTL box;
  if (_AxisBox(p, m, box)) {
    if (!direct || !m.sparse) {
      if (!m.Dense()) return false;
      m.SetRect(box);
      return true;
    }
    const RECTL c = Intersect(Intersect(box, m.area), direct->clip);
    if (Empty(c)) return true;
    const SURFOBJ& so = *direct->so;
    BYTE* row = (BYTE*)so.pvScan0 + (ptrdiff_t)(c.top - direct->at.y) * so.lDelta;
    const LONG l = c.left - direct->at.x, r = c.right - direct->at.x;
    for (LONG y = c.top; y < c.bottom; ++y, row += so.lDelta) {
      if (direct->invert) _Span1<2>(row, l, r);
      else if (direct->set) _Span1<1>(row, l, r);
      else _Span1<0>(row, l, r);
    }
    return true;
  }
  std::vector<Piece> pieces;
  std::vector<size_t> sizes;
  if (!_PathPieces(p, m, true, pieces, sizes)) return false;
  // A small fill made before, moved by whole pixels, is its mask again.
  DrawnKey key;
  const bool kept = key.Make(p, nullptr, 0, fillMode, m);
  if (kept && _Again(key, m)) return true;
  if (t_noMemory) return false;
  if (kept) direct = nullptr;
  // Figures that repeat another draw nothing of their own; their crossings cost the square of
  // their number.
  std::vector<char> repeat;
  if (_Repeats(p, fillMode == FP_WINDINGMODE, sizes.size(), repeat))
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [&](const Piece& q) { return repeat[q.figure] != 0; }),
                 pieces.end());
  return _Paint(m, direct, pieces, sizes, 2.0, draw) && (!kept || _Keep(key, m));
}

void CosmeticLine(Mask& m, LONG x0, LONG y0, LONG x1, LONG y1) { _Bresenham(m, x0, y0, x1, y1, nullptr, nullptr); }

// A cosmetic outline of an axis-aligned rectangle of five points keeps its right and bottom
// edges outside, one dot in, as the printer draws it.
static void _RectInward(std::vector<POINTL>& px) {
  if (px.size() != 5 || px[4].x != px[0].x || px[4].y != px[0].y) return;
  LONG r = px[0].x, b = px[0].y;
  for (size_t i = 0; i < 4; ++i) {
    const POINTL &a = px[i], &c = px[i + 1];
    const bool across = a.y == c.y && a.x != c.x, down = a.x == c.x && a.y != c.y;
    if (!across && !down) return;
    if (i > 0 && across == (px[i - 1].y == a.y)) return;  // edges alternate
    r = std::max(r, c.x), b = std::max(b, c.y);
  }
  for (POINTL& q : px) {
    if (q.x == r) --q.x;
    if (q.y == b) --q.y;
  }
}

// ---- A solid wide line of a path of very many edges is stroked in runs of segments, each
// with the segment before it (so that each join is drawn as in the whole), into masks of
// their own that are or-ed into the mask: the drawing library holds one run's edges at a
// time. It differs from the whole near a run's ends (within the stroke's reach of them: a cap
// where the whole has a join), at a gap of one pixel in a row between the spans of two runs
// (Cairo closes it in a whole), and at rare pixels of the outline.
constexpr ULONG kStrokeRun = 4096;  // segments, a curve weighing as kCurveWeight lines
thread_local bool t_inRun = false;

bool _StrokeRuns(const Path& p, LINEATTRS* la, const StyleStep& step, double scale, Mask& m) {
  if (!m.Dense()) return false;
  const ULONG given = g_strokeRun.load(std::memory_order_relaxed), most = given ? given : kStrokeRun;
  Path run;
  run.batchLimit = ~0u;
  // The run's segments: lines of one point, beziers of three; the last one begins the next run.
  POINTFIX from{}, last[3]{}, lastFrom{}, first[3]{};
  FLONG lastKind = 0, firstKind = 0;
  ULONG segments = 0;
  bool ok = true, split = false, haveFirst = false;
  auto begin = [&](POINTFIX at) {
    run.points.assign(1, at);
    run.batches.assign(1, Path::Batch{0, 1, PD_BEGINSUBPATH});
    segments = 0;
  };
  auto add = [&](FLONG kind, const POINTFIX* pts, ULONG n) {
    Path::Batch& b = run.batches.back();
    if (b.count == 1 && (b.flags & PD_BEGINSUBPATH)) b.flags = PD_BEGINSUBPATH | kind;
    else if ((b.flags & PD_BEZIERS) != kind) run.batches.push_back(Path::Batch{(ULONG)run.points.size(), 0, kind});
    run.points.insert(run.points.end(), pts, pts + n);
    run.batches.back().count += n;
    segments += kind ? kCurveWeight : 1;  // a curve's flattened lines weigh more
  };
  auto draw = [&] {
    if (!ok || segments == 0) return;
    const RECTL sb = StrokeBounds(run, la, scale);
    const RECTL area{m.area.left, std::max(m.area.top, sb.top), m.area.right, std::min(m.area.bottom, sb.bottom)};
    if (area.top >= area.bottom) return;
    Mask sm;
    t_inRun = true;
    ok = sm.Init(area, true) && StrokeMask(run, la, step, scale, sm, nullptr);
    t_inRun = false;
    if (!ok) return;
    const LONG rows = area.bottom - area.top;
    for (size_t b = 0; sm.sparse && sm.bandRows > 0 && b < sm.bands.size(); ++b) {
      const Mask::Band& band = sm.bands[b];
      if (band.first > band.last) continue;
      const LONG n = band.last - band.first + 1, row0 = (LONG)b * sm.bandRows, h = std::min<LONG>(sm.bandRows, rows - row0);
      for (LONG y = 0; y < h; ++y) {
        const uint32_t* in = sm.bits.data() + band.at + (size_t)y * (size_t)n;
        uint32_t* out = m.Row(area.top + row0 + y) + band.first;
        for (LONG k = 0; k < n; ++k) out[k] |= in[k];
      }
    }
    for (LONG y = 0; !sm.sparse && y < rows; ++y) {
      const uint32_t* in = sm.bits.data() + (size_t)y * (size_t)sm.words;
      uint32_t* out = m.Row(area.top + y);
      for (LONG k = 0; k < m.words; ++k) out[k] |= in[k];
    }
  };
  // Each run ends at `most` segments; the next begins with its last segment.
  auto segment = [&](FLONG kind, const POINTFIX* pts, ULONG n) {
    if (segments >= most) {
      draw();
      begin(lastFrom);
      add(lastKind, last, lastKind ? 3 : 1);
      split = true;
    }
    if (!haveFirst) std::copy(pts, pts + n, first), firstKind = kind, haveFirst = true;
    lastFrom = run.points.back();
    lastKind = kind;
    std::copy(pts, pts + n, last);
    add(kind, pts, n);
  };
  try {
    const bool walked = _Walk(
        p,
        [&](POINTFIX pt, FLONG) {
          draw();
          begin(pt);
          from = pt;
          split = haveFirst = false;
        },
        [&](POINTFIX pt) { segment(0, &pt, 1); },
        [&](POINTFIX b, POINTFIX c, POINTFIX d) {
          const POINTFIX pts[3] = {b, c, d};
          segment(PD_BEZIERS, pts, 3);
        },
        [&](bool closed) {
          if (!closed) return;
          // A figure in one run closes as in the whole; else its last run takes the closing
          // line and the figure's first segment, for the join at its start.
          if (!split) {
            run.batches.back().flags |= PD_CLOSEFIGURE;
            return;
          }
          segment(0, &from, 1);
          add(firstKind, first, firstKind ? 3 : 1);
        });
    draw();
    if (!walked) return false;
  } catch (const std::bad_alloc&) {
    return _NoMemory();
  }
  return ok;
}

// The rows a lone segment spans at least for its middle rows to be drawn from its edges.
constexpr double kBodyRows = 96;

bool StrokeMask(Path& p, LINEATTRS* la, const StyleStep& step, double scale, Mask& m, const Direct* direct) {
  t_noMemory = false;
  if (Empty(m.area)) return true;
  LINEATTRS solid{};
  if (!la) la = &solid;
  bool geometric = (la->fl & LA_GEOMETRIC) != 0;
  if (!geometric) {
    if (!m.Dense()) return false;
    CosmeticStyle style;
    LONG den = step.den > 0 ? step.den : 1;
    style.alternate = (la->fl & LA_ALTERNATE) != 0;
    style.pat = _Pattern(la, false, (double)den);
    style.styled = !style.alternate && !style.pat.empty();
    StyleStep st = step;
    if (st.x <= 0) st.x = 1;
    if (st.y <= 0) st.y = 1;
    if (style.styled) {
      style.st.pat = &style.pat;
      for (double e : style.pat) style.st.cycle += e;
      style.st.startGap = (la->fl & LA_STARTGAP) != 0;
      style.st.Seek((double)la->elStyleState.l * den);
    }
    if (style.alternate) style.altOn = ((la->elStyleState.l & 1) == 0) != ((la->fl & LA_STARTGAP) != 0);
    // Each figure's points in whole pixels, a point once where it repeats, drawn as they come:
    // the first five wait, as a rectangle of five moves its right and bottom edges in.
    CosmeticStyle* styled = style.styled || style.alternate ? &style : nullptr;
    std::vector<POINTL> px;
    std::vector<Pt> curve;
    Pt last{};
    bool far = false, waiting = true;
    auto segment = [&](POINTL a, POINTL b) { _Bresenham(m, a.x, a.y, b.x, b.y, styled, &st); };
    auto add = [&](Pt q) {
      last = q;
      if (far) return;
      if (!_Near(m, q.x, q.y)) {
        far = true;
        return;
      }
      const POINTL v{_Round(q.x), _Round(q.y)};
      if (!px.empty() && px.back().x == v.x && px.back().y == v.y) return;
      if (waiting && px.size() == 5) {
        for (size_t i = 1; i < px.size(); ++i) segment(px[i - 1], px[i]);
        // The first point stays for the closing line, the last for the next line.
        px = {px.front(), px.back()};
        waiting = false;
      }
      if (waiting) {
        px.push_back(v);
      } else {
        segment(px.back(), v);
        px.back() = v;
      }
    };
    const bool walked = _Walk(
        p,
        [&](POINTFIX pt, FLONG flags) {
          px.clear();
          waiting = true;
          if (flags & PD_RESETSTYLE) {
            if (style.styled) style.st.Seek(0);
            if (style.alternate) style.altOn = (la->fl & LA_STARTGAP) == 0;
          }
          add(_Px(pt));
        },
        [&](POINTFIX pt) { add(_Px(pt)); },
        [&](POINTFIX b, POINTFIX c, POINTFIX d) {
          curve.clear();
          _Flatten(curve, last, _Px(b), _Px(c), _Px(d));
          for (const Pt& q : curve) add(q);
        },
        [&](bool closed) {
          if (far) return;
          if (waiting) {
            _RectInward(px);
            for (size_t i = 1; i < px.size(); ++i) segment(px[i - 1], px[i]);
          }
          if (closed && px.size() > 1) segment(px.back(), px.front());
        });
    if (!walked || far) return false;
    // The style state goes on where the line stopped.
    if (style.styled) {
      double pos = 0;
      for (size_t i = 0; i < style.st.index; ++i) pos += style.pat[i];
      pos += style.pat[style.st.index] - style.st.left;
      la->elStyleState.l = (LONG)(pos / den);
    }
    return true;
  }
  std::vector<double> pat = _Pattern(la, true, scale);
  const size_t scan = g_scanEdges.load(std::memory_order_relaxed);
  const double half = _GeometricWidth(la, scale) / 2;
  // Closed figures of a solid stroke with curves that the pen is wider than: filled as pieces
  // (whole: a run of them is an open figure, and Cairo would fold it). The pieces of a path of
  // many curves cost far more than its stroke, which then stays Cairo's.
  std::vector<char> loops;
  const bool folds = pat.empty() && p.po.cCurves <= kMostFoldCurves && _FoldedFigures(p, half, loops);
  if (pat.empty() && !folds && !RasterPlain() && !t_inRun && p.points.size() + p.po.cCurves >= (scan ? scan : kScanEdges))
    return _StrokeRuns(p, la, step, scale, m);
  // How far the stroke can reach from its path.
  const double reach = half * std::max(la->iJoin == JOIN_MITER ? _MiterLimit(la) : 1.0, 1.5) + 2;
  std::vector<Figure> dashes;
  if (!pat.empty()) {
    std::vector<Figure> figs;
    if (!_Figures(p, figs)) return false;
    double start = std::isfinite(la->elStyleState.e) ? la->elStyleState.e * scale : 0.0;
    // The fast road makes only the dashes that reach the mask (a canvas reaches beyond its
    // sides, so those beside it set none of its pixels).
    auto around = [&](double by) {
      return Box{m.area.left - by - 1, m.area.top - by - 1, m.area.right + by + 1, m.area.bottom + by + 1};
    };
    const Box near = around(reach), mask = around(0);
    // Gaps a round cap closes to 1/64 pixel: h - sqrt(h^2 - g^2 / 4) <= g^2 / 8h <= 1/64.
    const double merge = la->iEndCap == ENDCAP_ROUND ? std::sqrt(half / 8) : 0;
    dashes = _Dash(figs, pat, start, (la->fl & LA_STARTGAP) != 0, RasterPlain() ? nullptr : &near, mask, half,
                   la->iEndCap, merge, la->iJoin == JOIN_ROUND);
  }
  // Strokes the path, or the figures `only` marks, into a canvas.
  auto draw = [&](Canvas& c, const std::vector<char>* only) {
    if (!c.Ok()) return false;
    cairo_set_line_width(c.cr, _GeometricWidth(la, scale));
    cairo_set_line_cap(c.cr, la->iEndCap == ENDCAP_ROUND    ? CAIRO_LINE_CAP_ROUND
                             : la->iEndCap == ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(c.cr, la->iJoin == JOIN_ROUND   ? CAIRO_LINE_JOIN_ROUND
                              : la->iJoin == JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(c.cr, _MiterLimit(la));
    size_t points = 0;
    if (pat.empty()) {
      if (!_Trace(c.cr, p, m, points, only, folds ? &loops : nullptr)) return false;
    } else {
      for (size_t k = 0; k < dashes.size(); ++k) {
        const Figure& f = dashes[k];
        if (only && !(*only)[k]) continue;
        points += f.pts.size() + 1;
        for (size_t i = 0; i < f.pts.size(); ++i) {
          if (!_Near(m, f.pts[i].x, f.pts[i].y)) return false;
          if (i == 0) cairo_move_to(c.cr, f.pts[i].x, f.pts[i].y);
          else cairo_line_to(c.cr, f.pts[i].x, f.pts[i].y);
        }
        // A dash of no length still shows its caps.
        if (f.pts.size() == 1) cairo_line_to(c.cr, f.pts[0].x, f.pts[0].y);
      }
    }
    const size_t per = _StrokeEdges(_GeometricWidth(la, scale));
    if (!_Reserved(c, points > SIZE_MAX / per ? SIZE_MAX : points * per, cairo_stroke)) return false;
    return !folds || _FillLoops(c, p, loops, only, half, la->iJoin, _MiterLimit(la));
  };
  if (RasterPlain()) return _PaintPlain(m, draw);
  std::vector<Piece> pieces;
  std::vector<size_t> sizes;
  if (!(pat.empty() ? _PathPieces(p, m, false, pieces, sizes) : _DashPieces(dashes, m, reach, half, la->iEndCap, pieces, sizes)))
    return false;
  // A small solid line drawn before, moved by whole pixels, is its mask again.
  DrawnKey key;
  const bool body = direct && m.sparse && sizes.size() == 1 && pieces.size() == 2 && !pieces[1].box &&
                    std::fabs(pieces[1].y1 - pieces[1].y0) >= kBodyRows;
  if (pat.empty() && !body && key.Make(p, la, 2 * half, 0, m)) {
    if (_Again(key, m)) return true;
    if (t_noMemory) return false;
    return _Paint(m, nullptr, pieces, sizes, reach, draw) && _Keep(key, m);
  }
  // A lone segment drawn straight: its middle rows by its edges, the rest by Cairo (a short
  // one costs less in one drawing than in two).
  LONG top, bottom;
  if (direct && m.sparse && pat.empty() && sizes.size() == 1 && pieces.size() == 2 && !pieces[1].box && pieces[1].pad == 0 &&
      std::fabs(pieces[1].y1 - pieces[1].y0) >= kBodyRows &&
      _SegmentBody(pieces[1], 2 * half, la->iEndCap == ENDCAP_SQUARE, m.area, *direct, top, bottom))
    return (top == m.area.top || _Paint(m, direct, pieces, sizes, reach, draw, m.area.top, top)) &&
           (bottom == m.area.bottom || _Paint(m, direct, pieces, sizes, reach, draw, bottom, m.area.bottom));
  if (!pat.empty()) {
    // A straight dash covers a box when the box's corners lie inside its shape (a pixel within
    // it, for Cairo's rounding and its polygon of a round cap).
    const double h = half - 1;
    const ULONG cap = la->iEndCap;
    const std::function<bool(size_t, const Box&)> covers = [&](size_t f, const Box& b) {
      const std::vector<Pt>& d = dashes[f].pts;
      if (d.size() > 2 || h <= 0) return false;
      const Pt a = d.front(), e = d.back();
      const double len = std::hypot(e.x - a.x, e.y - a.y);
      if (cap != ENDCAP_ROUND && len <= 0) return false;
      const double ux = len > 0 ? (e.x - a.x) / len : 1, uy = len > 0 ? (e.y - a.y) / len : 0;
      const double from = cap == ENDCAP_SQUARE ? 1 - h : 1, to = cap == ENDCAP_SQUARE ? len + h - 1 : len - 1;
      for (const Pt q : {Pt{b.l, b.t}, Pt{b.r, b.t}, Pt{b.l, b.b}, Pt{b.r, b.b}}) {
        const double along = (q.x - a.x) * ux + (q.y - a.y) * uy, across = std::fabs((q.y - a.y) * ux - (q.x - a.x) * uy);
        if (cap == ENDCAP_ROUND) {
          const double t = std::clamp(along, 0.0, len);
          if (std::hypot(q.x - a.x - t * ux, q.y - a.y - t * uy) > h) return false;
        } else if (along < from || along > to || across > h) {
          return false;
        }
      }
      return true;
    };
    return _Paint(m, direct, pieces, sizes, 0.0, draw, 0, 0, &covers);
  }
  return _Paint(m, direct, pieces, sizes, reach, draw);
}

// ---- Combining paint with a bitmap

namespace {

inline ULONG _Rop(ULONG rop2, ULONG p, ULONG d) {
  ULONG t = (rop2 - 1) & 15, r = 0;
  if (t & 8) r |= p & d;
  if (t & 4) r |= p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 1) r |= ~p & ~d;
  return r;
}

// Pixel access of the formats the renderer writes.
ULONG _Get(const BYTE* row, ULONG format, LONG x) {
  switch (format) {
    case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case BMF_4BPP: return (x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4;
    case BMF_8BPP: return row[x];
    case BMF_16BPP: return (ULONG)row[2 * x] | ((ULONG)row[2 * x + 1] << 8);
    case BMF_24BPP: return (ULONG)row[3 * x] | ((ULONG)row[3 * x + 1] << 8) | ((ULONG)row[3 * x + 2] << 16);
    default: {
      ULONG v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

void _Put(BYTE* row, ULONG format, LONG x, ULONG v) {
  switch (format) {
    case BMF_1BPP: {
      BYTE bit = (BYTE)(0x80 >> (x & 7));
      row[x >> 3] = (BYTE)((v & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case BMF_4BPP:
      row[x >> 1] = (x & 1) ? (BYTE)((row[x >> 1] & 0xF0) | (v & 0xF)) : (BYTE)((row[x >> 1] & 0x0F) | ((v & 0xF) << 4));
      break;
    case BMF_8BPP: row[x] = (BYTE)v; break;
    case BMF_16BPP:
      row[2 * x] = (BYTE)v;
      row[2 * x + 1] = (BYTE)(v >> 8);
      break;
    case BMF_24BPP:
      row[3 * x] = (BYTE)v;
      row[3 * x + 1] = (BYTE)(v >> 8);
      row[3 * x + 2] = (BYTE)(v >> 16);
      break;
    default: std::memcpy(row + 4 * x, &v, 4); break;
  }
}

ULONG _Bits(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 0x1;
    case BMF_4BPP: return 0xF;
    case BMF_8BPP: return 0xFF;
    case BMF_16BPP: return 0xFFFF;
    case BMF_24BPP: return 0xFFFFFF;
    default: return 0xFFFFFFFF;
  }
}

// A run of pixels x0..x1 of one row of a 1-bit bitmap with a solid paint: each pixel becomes
// r0 where it was 0 and r1 where it was 1. The plain road goes a byte at a time; the fast one
// sets, clears or inverts the whole bytes between the run's ends at once.
void _Run1(BYTE* row, LONG x0, LONG x1, ULONG r0, ULONG r1, bool plain) {
  if (r0 == 0 && r1 == 1) return;  // unchanged
  auto put = [&](LONG byte, BYTE m) {
    BYTE& b = row[byte];
    if (r0 == r1) b = r0 ? (BYTE)(b | m) : (BYTE)(b & ~m);
    else b = (BYTE)(b ^ m);  // r0 = 1, r1 = 0: inverted
  };
  if (plain) {
    for (LONG x = x0; x < x1;) {
      LONG first = x & 7;
      LONG last = std::min<LONG>(8, first + (x1 - x));
      put(x >> 3, (BYTE)((0xFF >> first) & (BYTE)(0xFF << (8 - last))));
      x += last - first;
    }
    return;
  }
  if (x0 >= x1) return;
  const LONG b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
  const BYTE head = (BYTE)(0xFF >> (x0 & 7)), tail = (BYTE)(0xFF << (7 - ((x1 - 1) & 7)));
  if (b0 == b1) return put(b0, (BYTE)(head & tail));
  put(b0, head);
  if (r0 == r1) {
    std::memset(row + b0 + 1, r0 ? 0xFF : 0, (size_t)(b1 - b0 - 1));
  } else {
    for (LONG b = b0 + 1; b < b1; ++b) row[b] = (BYTE)~row[b];
  }
  put(b1, tail);
}

// What a solid paint makes of a pixel of a 1-bit bitmap that was 0 (r0) and 1 (r1).
void _Solid1(const Paint& paint, ULONG& r0, ULONG& r1) {
  const ULONG p = paint.fore & 1;
  r0 = _Rop(paint.rop2Fore, p ? ~0u : 0u, 0u) & 1;
  r1 = _Rop(paint.rop2Fore, p ? ~0u : 0u, ~0u) & 1;
}

// d[i] := rop2(p[i], d[i]) bit by bit over n bytes.
void _RopBytes(BYTE* d, const BYTE* p, size_t n, ULONG rop2) {
  const ULONG t = (rop2 - 1) & 15;
  const uint64_t pd = t & 8 ? ~0ull : 0, pn = t & 4 ? ~0ull : 0, nd = t & 2 ? ~0ull : 0, nn = t & 1 ? ~0ull : 0;
  auto mix = [&](uint64_t pv, uint64_t dv) { return (pd & pv & dv) | (pn & pv & ~dv) | (nd & ~pv & dv) | (nn & ~pv & ~dv); };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t pv, dv;
    std::memcpy(&pv, p + i, 8);
    std::memcpy(&dv, d + i, 8);
    dv = mix(pv, dv);
    std::memcpy(d + i, &dv, 8);
  }
  for (; i < n; ++i) d[i] = (BYTE)mix(p[i], d[i]);
}

// What a paint that repeats every 8 pixels (a hatch, or a pattern brush 1, 2, 4 or 8 pixels
// wide) makes of every byte of row y of a 1-bit bitmap whose first pixel is at.x, under any
// mixes: a mix makes of a pixel d one of 0, 1, d and not d, that is (d and keep) xor flip. False
// for any other paint.
bool _Bytes8(const Paint& paint, LONG y, LONG atX, BYTE& keep, BYTE& flip) {
  keep = flip = 0;
  const BltBrush* t = paint.tile.get();
  if (t ? t->bpp != 1 || t->w <= 0 || t->h <= 0 || 8 % t->w != 0 : !paint.patterned) return false;
  LONG py = (LONG)(((int64_t)y - paint.origin.y) % (t ? t->h : 8));
  if (py < 0) py += t ? t->h : 8;
  for (LONG j = 0; j < 8; ++j) {
    const LONG px = (LONG)((((int64_t)j + atX - paint.origin.x) % 8 + 8) % 8);
    ULONG pen = paint.fore, rop = paint.rop2Fore;
    if (t) {
      pen = GetRowPixel(t->bits.data() + (size_t)py * t->stride, px % t->w, 1);
    } else if ((paint.pattern[py] >> (7 - px)) & 1) {
      pen = paint.back;
      rop = paint.rop2Back;
    }
    const ULONG r0 = _Rop(rop, pen & 1 ? ~0u : 0u, 0u) & 1, r1 = _Rop(rop, pen & 1 ? ~0u : 0u, ~0u) & 1;
    if (r0 != r1) keep |= (BYTE)(0x80 >> j);
    if (r0) flip |= (BYTE)(0x80 >> j);
  }
  return true;
}

// Pixels x0 .. x1 - 1 of a 1-bit row become (d and keep) xor flip.
void _Masked1(BYTE* row, LONG x0, LONG x1, BYTE keep, BYTE flip) {
  const LONG b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
  const BYTE head = (BYTE)(0xFF >> (x0 & 7)), tail = (BYTE)(0xFF << (7 - ((x1 - 1) & 7)));
  auto put = [&](LONG b, BYTE range) { row[b] = (BYTE)((row[b] & (keep | ~range)) ^ (flip & range)); };
  if (b0 == b1) return put(b0, (BYTE)(head & tail));
  put(b0, head);
  if (keep == 0 && b1 > b0 + 1) std::memset(row + b0 + 1, flip, (size_t)(b1 - b0 - 1));
  else
    for (LONG b = b0 + 1; b < b1; ++b) row[b] = (BYTE)((row[b] & keep) ^ flip);
  put(b1, tail);
}

}  // namespace

bool DirectOf(SURFOBJ& so, const Region& clip, const Paint& paint, POINTL at, Direct& out) {
  if (!so.pvScan0 || so.iBitmapFormat != BMF_1BPP || paint.patterned || paint.tile || clip.size() != 1) return false;
  // Whole 32-bit words of every row lie inside the bitmap.
  const int64_t delta = so.lDelta < 0 ? -(int64_t)so.lDelta : so.lDelta;
  if (so.sizlBitmap.cx <= 0 || delta < 4 * (((int64_t)so.sizlBitmap.cx + 31) / 32)) return false;
  ULONG r0, r1;
  _Solid1(paint, r0, r1);
  if (r0 == 0 && r1 == 1) return false;
  const RECTL surf = {at.x, at.y, at.x + so.sizlBitmap.cx, at.y + so.sizlBitmap.cy};
  out.clip = IntersectOrZero(clip[0], surf);
  if (Empty(out.clip)) return false;
  out.so = &so;
  out.at = at;
  out.invert = r0 != r1;
  out.set = r0 == 1;
  return true;
}

void Combine(SURFOBJ& so, const Mask& m, const Region& clip, const Paint& paint, POINTL at) {
  if (!so.pvScan0 || Empty(m.area) || (m.sparse && m.bandRows == 0)) return;
  // A solid paint of a 1-bit bitmap inside one rectangle: a word of the mask at a time.
  Direct direct;
  const bool plain = RasterPlain();
  if (!plain && DirectOf(so, clip, paint, at, direct)) return _CombineDirect(direct, m);
  ULONG format = so.iBitmapFormat;
  ULONG bits = _Bits(format);
  RECTL surf = {at.x, at.y, at.x + so.sizlBitmap.cx, at.y + so.sizlBitmap.cy};
  bool solid1 = format == BMF_1BPP && !paint.patterned && !paint.tile;
  ULONG p = paint.fore & bits, r0 = 0, r1 = 1;
  if (solid1) _Solid1(paint, r0, r1);
  const ULONG back = paint.back & bits;
  const bool copy24 = format == BMF_24BPP && paint.rop2Fore == R2_COPYPEN &&
                      (!paint.patterned || paint.rop2Back == R2_COPYPEN);
  // The fast road of a 1-bit bitmap: a paint repeating every 8 pixels writes whole bytes.
  const bool bytes8 = format == BMF_1BPP && (paint.patterned || paint.tile) && !plain;
  // And of a deeper one: a brush of whole bytes a pixel mixes byte by byte.
  const bool whole = !plain && paint.tile && paint.tile->bpp % 8 == 0 && paint.tile->bpp == BitsPerPixel(format);
  LONG bytesRow = 0;
  bool bytesOk = false;
  BYTE byteKeep = 0, byteFlip = 0;
  for (const RECTL& c : clip) {
    RECTL r = {std::max({c.left, m.area.left, surf.left}), std::max({c.top, m.area.top, surf.top}),
               std::min({c.right, m.area.right, surf.right}), std::min({c.bottom, m.area.bottom, surf.bottom})};
    if (Empty(r)) continue;
    for (LONG y = r.top; y < r.bottom; ++y) {
      // Word k of the row is mrow[k - base].
      const uint32_t* mrow = m.bits.data() + (size_t)(y - m.area.top) * (size_t)m.words;
      LONG base = 0;
      BYTE* row = (BYTE*)so.pvScan0 + (ptrdiff_t)(y - at.y) * so.lDelta;
      LONG x = r.left, right = r.right;
      if (m.bandRows > 0) {
        const std::pair<LONG, LONG>& words = m.rowWords[(size_t)(y - m.area.top)];
        x = std::max(x, m.area.left + 32 * words.first);
        right = std::min(right, m.area.left + 32 * (words.second + 1));
        if (x >= right) continue;
        const LONG band = (y - m.area.top) / m.bandRows;
        const Mask::Band& b = m.bands[(size_t)band];
        if (m.sparse) {
          mrow = m.bits.data() + b.at + (size_t)(y - m.area.top - band * m.bandRows) * (size_t)(b.last - b.first + 1);
          base = b.first;
        }
      }
      const LONG lastWord = (right - 1 - m.area.left) >> 5;
      while (x < right) {
        LONG i = x - m.area.left;
        uint32_t w = mrow[(i >> 5) - base] >> (i & 31);
        if (!w) {
          // The next word with a bit set, if any before the run's end.
          LONG k = (i >> 5) + 1;
          while (k + 3 <= lastWord && !(mrow[k - base] | mrow[k + 1 - base] | mrow[k + 2 - base] | mrow[k + 3 - base])) k += 4;
          while (k <= lastWord && !mrow[k - base]) ++k;
          if (k > lastWord) break;
          x = m.area.left + 32 * k;
          continue;
        }
        x += __builtin_ctz(w);
        if (x >= right) break;
        LONG start = x;
        // The run goes on to the first clear bit: a word at a time.
        for (;;) {
          const LONG k = x - m.area.left;
          const uint32_t clear = ~(mrow[(k >> 5) - base] >> (k & 31));
          const LONG n = clear ? __builtin_ctz(clear) : 32;
          x += n;
          if (n < 32 - (k & 31) || x >= right) break;
        }
        x = std::min(x, right);
        if (solid1) {
          _Run1(row, start - at.x, x - at.x, r0, r1, plain);
          continue;
        }
        if (bytes8) {
          if (!bytesOk || bytesRow != y) {
            bytesRow = y;
            bytesOk = _Bytes8(paint, y, at.x, byteKeep, byteFlip);
          }
          if (bytesOk) {
            if (byteKeep != 0xFF || byteFlip) _Masked1(row, start - at.x, x - at.x, byteKeep, byteFlip);
            continue;
          }
        }
        const BYTE patRow = paint.patterned ? paint.pattern[((y - paint.origin.y) % 8 + 8) % 8] : 0;
        if (paint.tile) {
          // The brush's row for y, its pixels from the run's first one on, wrapping at its width.
          const BltBrush& t = *paint.tile;
          const ULONG rop = paint.rop2Fore;
          if (rop == R2_NOP || t.w <= 0 || t.h <= 0) continue;
          LONG px = (LONG)(((int64_t)start - paint.origin.x) % t.w), py = (LONG)(((int64_t)y - paint.origin.y) % t.h);
          if (px < 0) px += t.w;
          if (py < 0) py += t.h;
          const BYTE* trow = t.bits.data() + (size_t)py * t.stride;
          if (rop == R2_COPYPEN && format == BMF_24BPP && t.bpp == 24) {
            // The brush row's bytes copied, wrapping at its width.
            BYTE* d = row + 3 * (ptrdiff_t)(start - at.x);
            for (LONG k = start; k < x; px = 0) {
              const LONG c = std::min<LONG>(x - k, t.w - px);
              std::memcpy(d, trow + 3 * (size_t)px, 3 * (size_t)c);
              d += 3 * (size_t)c;
              k += c;
            }
            continue;
          }
          if (whole) {
            // Pixels of whole bytes: the mix bit by bit over the brush row's bytes, wrapping.
            const size_t bytes = t.bpp / 8;
            BYTE* d = row + bytes * (size_t)(start - at.x);
            for (LONG k = start; k < x; px = 0) {
              const LONG c = std::min<LONG>(x - k, t.w - px);
              _RopBytes(d, trow + bytes * (size_t)px, bytes * (size_t)c, rop);
              d += bytes * (size_t)c;
              k += c;
            }
            continue;
          }
          for (LONG k = start; k < x; ++k) {
            const ULONG pen = GetRowPixel(trow, px, t.bpp) & bits;
            const ULONG v = rop == R2_COPYPEN ? pen : _Rop(rop, pen, _Get(row, format, k - at.x)) & bits;
            _Put(row, format, k - at.x, v);
            if (++px == t.w) px = 0;
          }
          continue;
        }
        if (copy24) {
          // Each pixel takes its pen: the background one where the pattern is set.
          BYTE* d = row + 3 * (ptrdiff_t)(start - at.x);
          for (LONG k = start; k < x; ++k, d += 3) {
            const ULONG pen = paint.patterned && ((patRow >> (7 - ((k - paint.origin.x) % 8 + 8) % 8)) & 1) ? back : p;
            d[0] = (BYTE)pen;
            d[1] = (BYTE)(pen >> 8);
            d[2] = (BYTE)(pen >> 16);
          }
          continue;
        }
        for (LONG k = start; k < x; ++k) {
          ULONG pen = p, rop = paint.rop2Fore;
          if (paint.patterned) {
            LONG px = ((k - paint.origin.x) % 8 + 8) % 8;
            if ((patRow >> (7 - px)) & 1) {
              pen = paint.back & bits;
              rop = paint.rop2Back;
            }
          }
          if (rop == R2_NOP) continue;
          const ULONG v = rop == R2_COPYPEN ? pen : _Rop(rop, pen, _Get(row, format, k - at.x)) & bits;
          _Put(row, format, k - at.x, v);
        }
      }
    }
  }
}

void TellDrawingLibrary(ULONG state) { _Tell(state); }

}  // namespace qve

void QvEngSetDrawingLibraryScope(void (*scope)(ULONG state)) { qve::g_scope.store(scope); }

void QvEngSetScanFill(size_t edges, ULONG bandRows, ULONG strokeRun) {
  qve::g_scanEdges.store(edges, std::memory_order_relaxed);
  qve::g_scanRows.store(bandRows, std::memory_order_relaxed);
  qve::g_strokeRun.store(strokeRun, std::memory_order_relaxed);
}
