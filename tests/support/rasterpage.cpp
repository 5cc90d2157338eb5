// The raster interpreter: image and rectangle commands of a printer stream painted onto a page.
#include "tests/support/rasterpage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "tests/support/bytestream.h"
#include "tests/support/imagedecode.h"

namespace qvtest {
namespace {

long Num(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

struct Painter {
  PrintedPage& page;
  long cx = 0, cy = 0;
  long clipL = 0, clipT = 0, clipR = 0, clipB = 0;  // right and bottom exclusive
  int rop = -1;           // raster operation of wfE, -1 before any
  int bk = 0;             // owE value
  int pen = 0, brush = 0; // 1 white, 0 black
  long brushPattern = -1; // the brush's pattern number (spE 0;1;n), -1 a solid brush
  long penPattern = -1;   // the pen's (spE 1;1;n): the pattern of an image's raster operation
  // Patterns the printer holds (sp{E), by number: side, rows of ink bits.
  struct Pattern {
    long w = 0, h = 0;
    std::string bits;
  };
  std::map<long, Pattern> patterns;
  // The clip path (capG) until 1cmE: one flag a dot, empty none.
  std::vector<uint8_t> clipPath;
  int compression = 0;    // bcI
  long markX = 0, markY = 0;  // 1mP
  // Glyphs the printer holds, by download number: width, height and ink rows.
  struct Held {
    long w = 0, h = 0;
    std::vector<uint8_t> bits;
  };
  std::map<long, Held> held;
  // A raster image begun by brI or srI, waiting for its data.
  int rasterMode = 0;
  long rasterW = 0, rasterH = 0;

  explicit Painter(PrintedPage& p) : page(p) {
    clipR = p.width;
    clipB = p.height;
  }

  bool InClip(long x, long y) const {
    return x >= clipL && x < clipR && y >= clipT && y < clipB && x >= 0 && y >= 0 && x < page.width &&
           y < page.height && (clipPath.empty() || clipPath[(size_t)y * page.width + x]);
  }
  // The brush or the pen at a dot: a pattern repeats from the page's origin, its ink black.
  int Brush(long x, long y) const { return Paint(brushPattern, brush, x, y); }
  int Pen(long x, long y) const { return Paint(penPattern, pen, x, y); }
  int Paint(long pattern, int solid, long x, long y) const {
    if (pattern < 0) return solid;
    auto p = patterns.find(pattern);
    if (p == patterns.end() || p->second.w <= 0 || p->second.h <= 0) return solid;
    const long px = x % p->second.w, py = y % p->second.h;
    const size_t at = (size_t)py * (size_t)((p->second.w + 7) / 8) + (size_t)px / 8;
    if (at >= p->second.bits.size()) return 1;
    return ((uint8_t)p->second.bits[at] >> (7 - px % 8)) & 1 ? 0 : 1;
  }
  // A dot of the brush's area: through the raster operation, or the brush itself, a pattern's
  // other dots kept under the transparent background mode.
  void Fill(long x, long y) {
    if (!InClip(x, y)) return;
    const int b = Brush(x, y);
    if (rop >= 0) Set(x, y, Rop3(b, 0, Get(x, y)));
    else if (b == 0 || brushPattern < 0 || bk == 2) Set(x, y, b);
  }
  int Get(long x, long y) const { return page.White((int)x, (int)y) ? 1 : 0; }
  void Set(long x, long y, int white) {
    uint8_t& b = page.bits[(size_t)y * page.stride + x / 8];
    const uint8_t bit = (uint8_t)(0x80 >> (x % 8));
    b = white ? (uint8_t)(b | bit) : (uint8_t)(b & ~bit);
  }
  int Rop3(int p, int s, int d) const { return (rop >> (p * 4 + s * 2 + d)) & 1; }

  // Rows of ink bits (1 ink), rowBytes a row, at the current point.
  void Image(const std::vector<uint8_t>& raw, long w, long h) {
    const size_t rowBytes = (size_t)(w + 7) / 8;
    for (long y = 0; y < h; ++y) {
      for (long x = 0; x < w; ++x) {
        const long px = cx + x, py = cy + y;
        if (!InClip(px, py)) continue;
        const int ink = (raw[(size_t)y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        if (rop >= 0) {
          Set(px, py, Rop3(Pen(px, py), ink ? 0 : 1, Get(px, py)));
        } else if (ink) {
          Set(px, py, pen);
        } else if (bk == 2) {
          Set(px, py, 1);
        }
      }
    }
    ++page.images;
  }

  void Rect(long l, long t, long r, long b) {
    for (long y = std::max(t, 0L); y <= b && y < page.height; ++y)
      for (long x = std::max(l, 0L); x <= r && x < page.width; ++x) Fill(x, y);
    ++page.rects;
  }

  // A figure's points with each curve followed as lines of two dots or less (32 at least);
  // inCurve, when given, marks the points inside a curve.
  static std::vector<std::pair<double, double>> Flatten(const qvstream::Figure& f,
                                                        std::vector<bool>* inCurve = nullptr) {
    std::vector<std::pair<double, double>> pts;
    if (f.points.empty()) return pts;
    pts.push_back({(double)f.points[0].x, (double)f.points[0].y});
    if (inCurve) inCurve->assign(1, false);
    for (size_t i = 1; i < f.points.size();) {
      if (i - 1 < f.types.size() && f.types[i - 1] == 'B' && i + 2 < f.points.size()) {
        const double x0 = pts.back().first, y0 = pts.back().second;
        const double x1 = f.points[i].x, y1 = f.points[i].y, x2 = f.points[i + 1].x, y2 = f.points[i + 1].y;
        const double x3 = f.points[i + 2].x, y3 = f.points[i + 2].y;
        const double reach =
            std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1) + std::hypot(x3 - x2, y3 - y2);
        const int steps = (int)std::clamp(reach / 2, 32.0, 8192.0);
        auto at = [&](double t) {
          const double u = 1 - t;
          pts.push_back({u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
                         u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3});
        };
        // A short first and last line: a join at either end takes the curve's own tangent.
        const double edge = 0.25 / steps;
        at(edge);
        for (int k = 1; k < steps; ++k) at((double)k / steps);
        at(1 - edge);
        if (inCurve) inCurve->resize(pts.size(), true);
        at(1);
        i += 3;
      } else {
        pts.push_back({(double)f.points[i].x, (double)f.points[i].y});
        ++i;
      }
      if (inCurve) inCurve->resize(pts.size(), false);
    }
    return pts;
  }

  // ---- Strokes: the pen's shape as convex polygons and discs, each covering the dots inside
  // it and on its edge, painted once however often they overlap.
  double lineWidth = 1;        // lwG
  int lineCap = 1;             // 0 flat, 1 round, 2 square
  int lineJoin = 1;            // 1 round, 2 bevel, 3 miter
  double miterLimit = 10;      // mlG; the printer's own until one is sent
  std::vector<double> dashes;  // dlG, dots
  bool dashed = false;         // lpG 1
  struct P2 {
    double x, y;
    bool inCurve = false;  // a point inside a curve: joined round, whatever the pen's join
  };
  struct Shapes {
    std::vector<std::vector<P2>> polygons;
    std::vector<std::pair<P2, double>> discs;
  };
  static P2 Add(P2 a, P2 b, double k) { return P2{a.x + b.x * k, a.y + b.y * k}; }

  // One open or closed run of points stroked with the pen: segments, joins at the inner
  // vertices (every vertex of a closed run) and caps at the ends of an open one.
  void StrokeRun(std::vector<P2> pts, bool closed, Shapes& out) const {
    const double h = std::max(lineWidth, 1.0) / 2;
    std::vector<P2> q;
    for (const P2& p : pts)
      if (q.empty() || std::hypot(p.x - q.back().x, p.y - q.back().y) > 1e-9) q.push_back(p);
    if (closed && q.size() > 1 && std::hypot(q[0].x - q.back().x, q[0].y - q.back().y) <= 1e-9) q.pop_back();
    // A figure (or a dash) of one point is a dot under round caps, nothing under others.
    if (q.empty()) return;
    if (q.size() == 1) {
      if (lineCap == 1) out.discs.push_back({q[0], h});
      return;
    }
    const size_t n = q.size(), segs = closed ? n : n - 1;
    std::vector<P2> u(segs), nr(segs);
    for (size_t i = 0; i < segs; ++i) {
      const P2 a = q[i], b = q[(i + 1) % n];
      const double l = std::hypot(b.x - a.x, b.y - a.y);
      u[i] = P2{(b.x - a.x) / l, (b.y - a.y) / l};
      nr[i] = P2{-u[i].y, u[i].x};
      const bool square = !closed && lineCap == 2;
      const double e0 = square && i == 0 ? h : 0, e1 = square && i + 1 == segs ? h : 0;
      const P2 s = Add(a, u[i], -e0), e = Add(b, u[i], e1);
      out.polygons.push_back({Add(s, nr[i], h), Add(e, nr[i], h), Add(e, nr[i], -h), Add(s, nr[i], -h)});
    }
    for (size_t v = closed ? 0 : 1; v < (closed ? n : n - 1); ++v) {
      const size_t a = (v + segs - 1) % segs, b = v % segs;
      const P2 p = q[v];
      const double cosTurn = u[a].x * u[b].x + u[a].y * u[b].y;
      const double side = u[a].x * u[b].y - u[a].y * u[b].x > 0 ? -1 : 1;
      // The inner side: the triangle to the vertex; the outer: a bevel, a miter or an arc.
      out.polygons.push_back({p, Add(p, nr[a], -side * h), Add(p, nr[b], -side * h)});
      if (lineJoin == 1 || p.inCurve) {
        // In two halves about the outer bisector (a turn back: the way the line came).
        const P2 na = {nr[a].x * side, nr[a].y * side}, nb = {nr[b].x * side, nr[b].y * side};
        P2 mid = {na.x + nb.x, na.y + nb.y};
        const double ml = std::hypot(mid.x, mid.y);
        mid = ml > 1e-9 ? P2{mid.x / ml, mid.y / ml} : u[a];
        Pie(p, na, mid, h, out);
        Pie(p, mid, nb, h, out);
        continue;
      }
      out.polygons.push_back({p, Add(p, nr[a], side * h), Add(p, nr[b], side * h)});
      if (lineJoin != 3 || cosTurn <= -1 + 1e-12 || std::sqrt(2 / (1 + cosTurn)) > miterLimit) continue;
      const P2 tip = Add(p, P2{nr[a].x + nr[b].x, nr[a].y + nr[b].y}, side * h / (1 + cosTurn));
      out.polygons.push_back({p, Add(p, nr[a], side * h), tip, Add(p, nr[b], side * h)});
    }
    if (!closed && lineCap == 1) {
      // Half discs beyond the ends.
      const P2 u0 = u[0], n0 = nr[0], u1 = u[segs - 1], n1 = nr[segs - 1];
      Pie(q.front(), n0, P2{-u0.x, -u0.y}, h, out);
      Pie(q.front(), P2{-u0.x, -u0.y}, P2{-n0.x, -n0.y}, h, out);
      Pie(q.back(), n1, u1, h, out);
      Pie(q.back(), u1, P2{-n1.x, -n1.y}, h, out);
    }
  }

  // The sector of radius h about p from direction a to direction b (unit vectors), the short
  // way round.
  static void Pie(P2 p, P2 a, P2 b, double h, Shapes& out) {
    const double from = std::atan2(a.y, a.x);
    double sweep = std::atan2(b.y, b.x) - from;
    while (sweep > M_PI) sweep -= 2 * M_PI;
    while (sweep < -M_PI) sweep += 2 * M_PI;
    const int steps = (int)std::clamp(std::fabs(sweep) * h / 2, 2.0, 64.0);
    std::vector<P2> poly = {p};
    for (int k = 0; k <= steps; ++k) {
      const double t = from + sweep * k / steps;
      poly.push_back(P2{p.x + h * std::cos(t), p.y + h * std::sin(t)});
    }
    out.polygons.push_back(std::move(poly));
  }

  // A figure stroked: whole, or cut into the dashes of the pattern from its start (each dash an
  // open run with caps; the last dash of a closed figure is not joined to its first).
  void StrokeFigure(const qvstream::Figure& f, Shapes& out) const {
    std::vector<bool> inCurve;
    const std::vector<std::pair<double, double>> flat = Flatten(f, &inCurve);
    std::vector<P2> pts;
    for (size_t i = 0; i < flat.size(); ++i) pts.push_back(P2{flat[i].first, flat[i].second, inCurve[i]});
    double sum = 0;
    for (double e : dashes) sum += e;
    if (!dashed || dashes.empty() || sum <= 0) return StrokeRun(pts, f.closed, out);
    if (f.closed && !pts.empty()) pts.push_back(pts.front());
    size_t k = 0;
    double left = dashes[0];
    bool on = true;
    std::vector<P2> run;
    P2 dir = {1, 0};
    auto endOn = [&]() {
      if (!run.empty()) StrokeRun(run, false, out);
      run.clear();
    };
    auto step = [&](P2 at) {
      // Elements used up at this point: a dash ends, a gap ends, zero lengths pass at once.
      for (int guard = 0; left <= 1e-9 && guard < 4 * (int)dashes.size() + 4; ++guard) {
        if (on) {
          run.push_back(at);
          endOn();
        }
        on = !on;
        k = (k + 1) % dashes.size();
        left = dashes[k];
        if (on) run.push_back(at);
      }
    };
    if (on && !pts.empty()) run.push_back(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) {
      const P2 a = pts[i - 1], b = pts[i];
      const double l = std::hypot(b.x - a.x, b.y - a.y);
      if (l <= 1e-9) continue;
      dir = P2{b.x - a.x, b.y - a.y};
      double t = 0;
      step(a);
      while (l - t > 1e-9) {
        const double d = std::min(left, l - t);
        t += d;
        left -= d;
        if (left <= 1e-9) step(Add(a, dir, t / l));
      }
      if (on) run.push_back(b);
    }
    if (on) endOn();
  }

  // The dots the shapes cover, in their bounds on the page; false when none.
  struct Band {
    long x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    std::vector<uint8_t> on;
    void Mark(long y, double from, double to) {
      if (y < y0 || y > y1) return;
      const long a = std::max(x0, (long)std::ceil(from - 1e-5)), b = std::min(x1, (long)std::floor(to + 1e-5));
      for (long x = a; x <= b; ++x) on[(size_t)(y - y0) * (size_t)(x1 - x0 + 1) + (size_t)(x - x0)] = 1;
    }
  };
  bool Rasterise(const Shapes& s, Band& band) const {
    double l = 1e18, t = 1e18, r = -1e18, b = -1e18;
    for (const auto& poly : s.polygons)
      for (const P2& p : poly) l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
    for (const auto& d : s.discs)
      l = std::min(l, d.first.x - d.second), t = std::min(t, d.first.y - d.second),
      r = std::max(r, d.first.x + d.second), b = std::max(b, d.first.y + d.second);
    band.x0 = std::max(0L, (long)std::floor(l));
    band.y0 = std::max(0L, (long)std::floor(t));
    band.x1 = std::min((long)page.width - 1, (long)std::ceil(r));
    band.y1 = std::min((long)page.height - 1, (long)std::ceil(b));
    if (band.x1 < band.x0 || band.y1 < band.y0) return false;
    band.on.assign((size_t)(band.x1 - band.x0 + 1) * (size_t)(band.y1 - band.y0 + 1), 0);
    for (const auto& poly : s.polygons) {
      double top = 1e18, bottom = -1e18;
      for (const P2& p : poly) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
      const long y0 = std::max(band.y0, (long)std::ceil(top - 1e-5));
      const long y1 = std::min(band.y1, (long)std::floor(bottom + 1e-5));
      for (long y = y0; y <= y1; ++y) {
        double lo = 1e18, hi = -1e18;
        for (size_t i = 0; i < poly.size(); ++i) {
          const P2 a = poly[i], c = poly[(i + 1) % poly.size()];
          if (std::fabs(a.y - c.y) < 1e-9) {
            if (std::fabs(a.y - y) < 1e-5) lo = std::min({lo, a.x, c.x}), hi = std::max({hi, a.x, c.x});
            continue;
          }
          const double ty = std::clamp((double)y, std::min(a.y, c.y), std::max(a.y, c.y));
          if (std::fabs(ty - y) > 1e-5) continue;
          const double x = a.x + (ty - a.y) * (c.x - a.x) / (c.y - a.y);
          lo = std::min(lo, x), hi = std::max(hi, x);
        }
        if (lo <= hi) band.Mark(y, lo, hi);
      }
    }
    for (const auto& d : s.discs) {
      const double cx = d.first.x, cy = d.first.y, h = d.second;
      const long y0 = std::max(band.y0, (long)std::ceil(cy - h - 1e-5));
      const long y1 = std::min(band.y1, (long)std::floor(cy + h + 1e-5));
      for (long y = y0; y <= y1; ++y) {
        const double dy = y - cy, dx = std::sqrt(std::max(0.0, h * h - dy * dy));
        band.Mark(y, cx - dx, cx + dx);
      }
    }
    return true;
  }

  // The stroke of a drawing's figures in the pen's colour (through the raster operation).
  void Stroke(const std::vector<qvstream::Figure>& figures) {
    Shapes shapes;
    for (const qvstream::Figure& f : figures) StrokeFigure(f, shapes);
    Band band;
    if (!Rasterise(shapes, band)) return;
    const size_t w = (size_t)(band.x1 - band.x0 + 1);
    for (long y = band.y0; y <= band.y1; ++y)
      for (long x = band.x0; x <= band.x1; ++x) {
        if (!band.on[(size_t)(y - band.y0) * w + (size_t)(x - band.x0)] || !InClip(x, y)) continue;
        Set(x, y, rop >= 0 ? Rop3(pen, 0, Get(x, y)) : pen);
      }
  }

  // The dots a set of figures covers, vertices on dot centres: those inside under the fill
  // rule (winding or alternate) and those on an edge.
  long coverTop = 0, coverBottom = -1;  // rows of the last cover
  std::vector<uint8_t> Cover(const std::vector<qvstream::Figure>& figures, bool winding) {
    struct Edge {
      double x0, y0, x1, y1;
    };
    std::vector<Edge> edges;
    for (const qvstream::Figure& f : figures) {
      if (f.points.empty()) continue;
      const std::vector<std::pair<double, double>> pts = Flatten(f);
      for (size_t i = 0; i < pts.size(); ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        edges.push_back(Edge{a.first, a.second, b.first, b.second});
      }
    }
    double top = 1e18, bottom = -1e18;
    for (const Edge& e : edges) top = std::min({top, e.y0, e.y1}), bottom = std::max({bottom, e.y0, e.y1});
    coverTop = std::max(0L, (long)std::ceil(top));
    coverBottom = std::min((long)page.height - 1, (long)std::floor(bottom));
    // Rows coverTop to coverBottom only.
    std::vector<uint8_t> on(coverBottom >= coverTop ? (size_t)page.width * (size_t)(coverBottom - coverTop + 1) : 0, 0);
    auto mark = [&](long x, long y) {
      if (x >= 0 && x < page.width) on[(size_t)(y - coverTop) * page.width + x] = 1;
    };
    for (long y = coverTop; y <= coverBottom; ++y) {
      const double cy = (double)y;
      std::vector<std::pair<double, int>> cross;
      for (const Edge& e : edges) {
        if (e.y0 == e.y1) {
          if (e.y0 == cy)
            for (long x = (long)std::ceil(std::min(e.x0, e.x1)); x <= (long)std::floor(std::max(e.x0, e.x1)); ++x)
              mark(x, y);
          continue;
        }
        const double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
        if (cy < lo || cy > hi) continue;
        const double x = e.x0 + (cy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
        if (std::floor(x) == x) mark((long)x, y);
        if (cy < hi) cross.push_back({x, e.y1 > e.y0 ? 1 : -1});  // each edge counts once, bottom open
      }
      std::sort(cross.begin(), cross.end());
      int count = 0;
      for (size_t k = 0; k + 1 < cross.size(); ++k) {
        count += cross[k].second;
        const bool inside = winding ? count != 0 : (k % 2) == 0;
        if (!inside) continue;
        for (long x = (long)std::ceil(cross[k].first); x <= (long)std::floor(cross[k + 1].first); ++x) mark(x, y);
      }
    }
    return on;
  }

  // A gray image at the current point, opaque: levels of 128 and above white. The target is
  // the image command's size, or the image's own when it gives none.
  void Gray(const GrayPicture& g) {
    const long tw = g.targetWidth > 0 ? g.targetWidth : (long)g.width;
    const long th = g.targetHeight > 0 ? g.targetHeight : (long)g.rows;
    if (!g.width || !g.rows || g.pixels.size() < g.width * g.rows) return;
    for (long y = 0; y < th; ++y)
      for (long x = 0; x < tw; ++x) {
        const long px = cx + x, py = cy + y;
        if (!InClip(px, py)) continue;
        const size_t sx = (size_t)x * g.width / (size_t)tw, sy = (size_t)y * g.rows / (size_t)th;
        Set(px, py, g.pixels[sy * g.width + sx] >= 128 ? 1 : 0);
      }
    ++page.grays;
  }

  // A drawing of the vector commands: the fill painted with the brush, then the stroke with the
  // pen; a clip path taken.
  void Drawing(const qvstream::Drawing& d) {
    using qvstream::FigureForm;
    if (d.form == FigureForm::Rectangle) return;  // painted as rG
    if (d.clip) {
      const std::vector<uint8_t> on = Cover(d.figures, false);
      clipPath.assign((size_t)page.width * page.height, 0);
      if (!on.empty()) std::copy(on.begin(), on.end(), clipPath.begin() + (ptrdiff_t)coverTop * page.width);
      return;
    }
    const bool path = d.form == FigureForm::PrinterPath;
    const bool fill = path ? d.drawMode >= 1 : d.drawMode >= 1 && d.form != FigureForm::Polyline;
    const bool stroke = path ? d.drawMode == 0 || d.drawMode >= 3 : d.drawMode != 1;
    if (fill) {
      const bool winding = path ? d.drawMode == 1 || d.drawMode == 3 : d.fillMode == 1;
      const std::vector<uint8_t> on = Cover(d.figures, winding);
      for (long y = coverTop; y <= coverBottom; ++y)
        for (long x = 0; x < page.width; ++x)
          if (on[(size_t)(y - coverTop) * page.width + x]) Fill(x, y);
      ++page.fills;
    }
    if (stroke) {
      Stroke(d.figures);
      ++page.strokes;
    }
  }

  void Problem(const qvstream::Item& it, const std::string& why) {
    page.problems.push_back(it.name + " at " + std::to_string(it.offset) + ": " + why);
  }

  // Decodes the data of a bit image or a download of w x h dots under the compression.
  bool Bits(const qvstream::Item& it, long w, long h, std::vector<uint8_t>* bits) {
    const uint8_t* data = (const uint8_t*)it.data.data();
    const size_t raw = (size_t)(w + 7) / 8 * (size_t)h;
    if (compression == 3) {
      std::string e = DecodeRunLength(data, it.data.size(), raw, bits);
      if (!e.empty()) {
        Problem(it, e);
        return false;
      }
      return true;
    }
    if (it.data.size() != raw) {
      Problem(it, "size " + std::to_string(it.data.size()));
      return false;
    }
    bits->assign(data, data + raw);
    return true;
  }

  // The glyph commands, which act on every page; true when the item was one.
  bool Glyph(const qvstream::Item& it, bool paint) {
    const auto& p = it.params;
    auto n = [&](size_t i) { return i < p.size() ? Num(p[i]) : 0; };
    const std::string& name = it.name;
    if (name == "ibI") {
      page.numbers = n(0);
    } else if (name == "bcI") {
      compression = (int)n(0);
    } else if (name == "db{I") {
      const long number = n(1), w = n(2), h = n(3);
      if (number < 1 || (page.numbers >= 0 && number > page.numbers) || number == 1010 || number == 1020)
        Problem(it, "number " + std::to_string(number) + " outside the printer's numbers");
      if (n(0) == 0 && w == 0 && h == 0) {
        if (!held.erase(number)) Problem(it, "drop of number " + std::to_string(number) + " not held");
        if (paint) ++page.drops;
        return true;
      }
      if (held.count(number)) Problem(it, "download over held number " + std::to_string(number));
      Held g;
      g.w = w;
      g.h = h;
      if (!Bits(it, w, h, &g.bits)) return true;
      held[number] = std::move(g);
      if (paint) {
        ++page.downloads;
        page.downloadNumbers.push_back(number);
      }
    } else if (name == "dbI") {
      if (!paint) return true;
      auto g = held.find(n(0));
      if (g == held.end()) {
        Problem(it, "print of number " + p[0] + " not held");
        return true;
      }
      Image(g->second.bits, g->second.w, g->second.h);
      ++page.printed;
    } else {
      return false;
    }
    return true;
  }

  void Command(const qvstream::Item& it) {
    const auto& p = it.params;
    auto n = [&](size_t i) { return i < p.size() ? Num(p[i]) : 0; };
    const std::string& name = it.name;
    const uint8_t* data = (const uint8_t*)it.data.data();
    if (name == "X") {
      cx = n(0);
    } else if (name == "Y") {
      cy = n(0);
    } else if (name == "H") {
      cx += n(0);
    } else if (name == "V") {
      cy += n(0);
    } else if (name == "mP" && n(0) == 1) {
      markX = cx, markY = cy;
    } else if (name == "cP" && n(0) == 1 && n(1) == 0) {
      cx = markX, cy = markY;
    } else if (name == "caE") {
      clipL = n(0), clipT = n(1), clipR = n(2), clipB = n(3);
    } else if (name == "wfE") {
      rop = (int)n(1) & 0xFF;
    } else if (name == "owE") {
      bk = (int)n(0);
    } else if (name == "spE") {
      // Target (0 brush, 1 pen), kind 0 and the gray percent, or kind 1 and a pattern number.
      if (n(1) == 0) (n(0) == 1 ? pen : brush) = n(2) == 0 ? 1 : 0;
      (n(0) == 1 ? penPattern : brushPattern) = n(1) == 1 ? n(2) : -1;
    } else if (name == "ccE") {
      // 1; target; gray level, 255 white.
      if (n(1) == 1) pen = n(2) == 255 ? 1 : 0;
      else brush = n(2) == 255 ? 1 : 0;
    } else if (name == "sp{E") {
      // bytes; number; width; height: rows of ink bits.
      Pattern pat;
      pat.w = n(2);
      pat.h = n(3);
      pat.bits = it.data;
      if ((size_t)((pat.w + 7) / 8 * pat.h) != it.data.size()) return Problem(it, "pattern size " + p[0]);
      patterns[n(1)] = pat;
    } else if (name == "cmE" && n(0) == 1) {
      clipPath.clear();
    } else if (name == "bi{I") {
      const long w = n(1), h = n(2);
      std::vector<uint8_t> bits;
      if (Bits(it, w, h, &bits)) Image(bits, w, h);
    } else if (name == "brI" || name == "srI") {
      rasterMode = (int)n(0);
      rasterW = n(1);
      rasterH = n(2);
    } else if (name == "r{I") {
      if (!rasterMode) return Problem(it, "raster data without a raster image");
      std::vector<uint8_t> bits;
      const size_t rowBytes = (size_t)(rasterW + 7) / 8;
      std::string e = rasterMode == 4 ? DecodeMode4(data, it.data.size(), rowBytes, (size_t)rasterH, &bits)
                                      : DecodeMode5(data, it.data.size(), rowBytes, (size_t)rasterH, &bits);
      if (!e.empty()) return Problem(it, e);
      if (rasterMode == 5 && n(1) != rasterH) return Problem(it, "rows " + p[1]);
      Image(bits, rasterW, rasterH);
    } else if (name == "erI") {
      rasterMode = 0;
    } else if (name == "rG") {
      Rect(n(0), n(1), n(2), n(3));
    } else if (name == "lwG") {
      lineWidth = (double)n(0);
      lineCap = (int)n(1);
      lineJoin = (int)n(2);
    } else if (name == "mlG" && n(0) == 1) {
      miterLimit = (double)n(1);
    } else if (name == "dlG") {
      dashes.clear();
      for (size_t i = 1; i < p.size(); ++i) dashes.push_back((double)std::max(0L, n(i)));
    } else if (name == "lpG") {
      dashed = n(0) == 1;
    }
  }
};

}  // namespace

PrintedPage PaintStream(const std::string& stream, int width, int height, int pageIndex) {
  PrintedPage page;
  page.width = width;
  page.height = height;
  page.stride = (width + 7) / 8;
  page.bits.assign((size_t)page.stride * height, 0xFF);
  Painter painter(page);
  int current = 0;
  const std::vector<qvstream::Item> items = qvstream::Parse(stream);
  const qvstream::Geometry geometry = qvstream::DecodeGeometry(items);
  for (const std::string& e : geometry.errors) page.problems.push_back(e);
  size_t next = 0;  // the next drawing
  GrayPicture gray;  // the gray image begun, painted at its end
  bool grayPending = false;
  for (size_t index = 0; index < items.size(); ++index) {
    const qvstream::Item& it = items[index];
    while (next < geometry.drawings.size() && geometry.drawings[next].item < index) ++next;
    for (; next < geometry.drawings.size() && geometry.drawings[next].item == index; ++next)
      painter.Drawing(geometry.drawings[next]);
    if (it.kind == qvstream::ItemKind::Raw && it.data.find('\x0C') != std::string::npos) {
      if (++current > pageIndex) break;
      // The state of an earlier page stays in the printer; its paint goes with its sheet.
      page.bits.assign(page.bits.size(), 0xFF);
      page.images = page.rects = page.fills = page.strokes = page.grays = 0;
      continue;
    }
    if (it.kind == qvstream::ItemKind::Command && !it.truncated && painter.Glyph(it, current == pageIndex)) continue;
    if (it.kind == qvstream::ItemKind::Command) {
      if (it.truncated) {
        painter.Problem(it, "truncated");
        continue;
      }
      if (it.name == "bct{I") {
        size_t at = index;
        gray = GrayPicture{};
        const std::string e = DecodeGrayImage(items, &at, &gray);
        grayPending = e.empty();
        if (!grayPending) painter.Problem(it, e);
      } else if (it.name == "ecrI" && grayPending) {
        painter.Gray(gray);
        grayPending = false;
      }
      painter.Command(it);
    } else if (it.kind == qvstream::ItemKind::Compact && (it.name == "rG" || it.command == 5) &&
               it.values.size() >= 4) {
      painter.Rect(it.values[0], it.values[1], it.values[2], it.values[3]);
    }
  }
  return page;
}

size_t CountDifferencesBeyondEdges(const PrintedPage& a, const PrintedPage& b, std::string* first) {
  auto white = [](const PrintedPage& p, long x, long y) {
    return (p.bits[(size_t)y * p.stride + x / 8] >> (7 - x % 8)) & 1;
  };
  // Whether page p has a dot of colour c within one dot of (x, y).
  auto near = [&](const PrintedPage& p, long x, long y, int c) {
    for (long dy = -1; dy <= 1; ++dy)
      for (long dx = -1; dx <= 1; ++dx) {
        const long u = x + dx, v = y + dy;
        if (u >= 0 && v >= 0 && u < p.width && v < p.height && (int)white(p, u, v) == c) return true;
      }
    return false;
  };
  // The differing dots that are no edge moved by a dot.
  std::set<std::pair<long, long>> left;
  for (long y = 0; y < a.height; ++y) {
    const uint8_t* pa = a.bits.data() + (size_t)y * a.stride;
    const uint8_t* pb = b.bits.data() + (size_t)y * b.stride;
    for (long k = 0; k < a.stride; ++k) {
      if (pa[k] == pb[k]) continue;
      for (int bit = 0; bit < 8; ++bit) {
        const long x = k * 8 + bit;
        if (x >= a.width || ((pa[k] ^ pb[k]) >> (7 - bit) & 1) == 0) continue;
        if (!near(b, x, y, (int)white(a, x, y)) || !near(a, x, y, (int)white(b, x, y))) left.insert({y, x});
      }
    }
  }
  // Of those, thin groups are the tips of sharp wedges, where a fraction of a dot across moves
  // the tip along, and the hairlines of spikes thinner than a dot: groups of up to 64 dots that
  // hold no 2 x 2 square.
  size_t n = 0;
  std::set<std::pair<long, long>> seen;
  for (const auto& start : left) {
    if (seen.count(start)) continue;
    std::vector<std::pair<long, long>> group = {start}, todo = {start};
    seen.insert(start);
    while (!todo.empty()) {
      const auto at = todo.back();
      todo.pop_back();
      for (long dy = -1; dy <= 1; ++dy)
        for (long dx = -1; dx <= 1; ++dx) {
          const std::pair<long, long> q = {at.first + dy, at.second + dx};
          if (left.count(q) && seen.insert(q).second) {
            group.push_back(q);
            todo.push_back(q);
          }
        }
    }
    bool square = false;
    for (const auto& q : group)
      square = square || (left.count({q.first, q.second + 1}) && left.count({q.first + 1, q.second}) &&
                          left.count({q.first + 1, q.second + 1}));
    if (group.size() <= 64 && !square) continue;
    const auto top = *std::min_element(group.begin(), group.end());
    if (n == 0 && first) *first = std::to_string(top.second) + "," + std::to_string(top.first);
    n += group.size();
  }
  return n;
}

size_t CountDifferences(const PrintedPage& a, const uint8_t* bits, int stride, std::string* first) {
  size_t n = 0;
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* pa = a.bits.data() + (size_t)y * a.stride;
    const uint8_t* pb = bits + (size_t)y * stride;
    for (int k = 0; k < a.stride; ++k) {
      uint8_t d = (uint8_t)(pa[k] ^ pb[k]);
      if (k == a.stride - 1 && (a.width & 7)) d &= (uint8_t)(0xFF << (8 - (a.width & 7)));
      if (!d) continue;
      for (int b = 0; b < 8; ++b) {
        if (!((d >> (7 - b)) & 1)) continue;
        if (n == 0 && first) *first = std::to_string(k * 8 + b) + "," + std::to_string(y);
        ++n;
      }
    }
  }
  return n;
}

}  // namespace qvtest
