// The engine's own path drawing into bitmaps, pixel for pixel (no anti-aliasing): fills in
// both fill modes, wide lines with each cap and join, dashes, cosmetic lines and their styles,
// the sixteen mixes on 1-bit and 24-bit bitmaps, brush patterns and clipping.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/dcdraw.h"
#include "platform/engine/image.h"
#include "tests/engine/raster_util.h"

namespace {

// A small top-down bitmap, erased to a colour index.
struct Bitmap {
  HSURF h = nullptr;
  SURFOBJ* so = nullptr;
  Bitmap(LONG cx, LONG cy, ULONG format, ULONG erase) {
    h = (HSURF)EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr);
    so = EngLockSurface(h);
    EngEraseSurface(so, nullptr, erase);
  }
  ~Bitmap() {
    EngUnlockSurface(so);
    EngDeleteSurface(h);
  }
  ULONG Px(LONG x, LONG y) const {
    const BYTE* row = (const BYTE*)so->pvScan0 + (ptrdiff_t)y * so->lDelta;
    if (so->iBitmapFormat == BMF_1BPP) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    return (ULONG)row[3 * x] | ((ULONG)row[3 * x + 1] << 8) | ((ULONG)row[3 * x + 2] << 16);
  }
  // A 1-bit bitmap as rows of '#' (0, black) and '.' (1, white).
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y) {
      std::string r;
      for (LONG x = 0; x < so->sizlBitmap.cx; ++x) r += Px(x, y) ? '.' : '#';
      out.push_back(r);
    }
    return out;
  }
  std::string Row(LONG y) const { return Rows()[(size_t)y]; }
  size_t Black() const {
    size_t n = 0;
    for (const std::string& r : Rows()) n += (size_t)std::count(r.begin(), r.end(), '#');
    return n;
  }
};

constexpr ULONG kBlack = 0x000000, kWhite = 0xFFFFFF;
constexpr MIX kCopy = 0x0D0D;

PATHOBJ* Poly(std::vector<POINTL> pts, bool closed) {
  std::vector<BYTE> types(pts.size(), QV_PT_LINETO);
  types[0] = QV_PT_MOVETO;
  if (closed) types.back() |= QV_PT_CLOSEFIGURE;
  return QvEngCreatePathFromPoints(pts.data(), types.data(), (ULONG)pts.size());
}

PATHOBJ* RectPath(LONG l, LONG t, LONG r, LONG b) {
  PATHOBJ* ppo = EngCreatePath();
  RECTL rc = {l, t, r, b};
  QvEngPathAddRect(ppo, &rc);
  return ppo;
}

struct Brush {
  BRUSHOBJ* bo;
  Brush(ULONG rgb, SURFOBJ* so) {
    QvEngBrush d = {QV_BRUSH_SOLID, ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF), 0, 0, nullptr};
    bo = QvEngCreateBrush(&d, so);
  }
  explicit Brush(const QvEngBrush& d, SURFOBJ* so) { bo = QvEngCreateBrush(&d, so); }
  ~Brush() { QvEngDeleteBrush(bo); }
};

BOOL Fill(Bitmap& bm, PATHOBJ* ppo, ULONG rgb, FLONG mode = FP_ALTERNATEMODE, CLIPOBJ* clip = nullptr,
          MIX mix = kCopy) {
  Brush b(rgb, bm.so);
  POINTL org = {0, 0};
  return EngFillPath(bm.so, ppo, clip, b.bo, &org, mix, mode);
}

BOOL Stroke(Bitmap& bm, PATHOBJ* ppo, LINEATTRS& la, ULONG rgb, CLIPOBJ* clip = nullptr, MIX mix = kCopy) {
  Brush b(rgb, bm.so);
  POINTL org = {0, 0};
  return EngStrokePath(bm.so, ppo, clip, nullptr, b.bo, &org, &la, mix);
}

LINEATTRS Geometric(float width, ULONG cap, ULONG join, float miter = 10.0f) {
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.elWidth.e = width;
  la.iEndCap = cap;
  la.iJoin = join;
  la.eMiterLimit = miter;
  return la;
}

TEST(EngineRender, FillsCoverTopAndLeftEdgesButNotRightAndBottom) {
  Bitmap bm(10, 7, BMF_1BPP, 1);
  PATHOBJ* ppo = RectPath(2, 2, 6, 5);
  ASSERT_TRUE(Fill(bm, ppo, kBlack));
  std::vector<std::string> want = {
      "..........", "..........", "..####....", "..####....", "..####....", "..........", "..........",
  };
  EXPECT_EQ(bm.Rows(), want);
  // A figure left open is closed for the fill.
  Bitmap open(10, 7, BMF_1BPP, 1);
  PATHOBJ* tri = Poly({{2, 2}, {6, 2}, {6, 5}, {2, 5}}, false);
  ASSERT_TRUE(Fill(open, tri, kBlack));
  EXPECT_EQ(open.Rows(), want);
  EngDeletePath(tri);
  EngDeletePath(ppo);
}

// A five-pointed star drawn in one stroke: its middle is crossed twice.
PATHOBJ* Star(double cx, double cy, double r) {
  PATHOBJ* ppo = EngCreatePath();
  for (int i = 0; i < 5; ++i) {
    double a = -M_PI / 2 + i * 4 * M_PI / 5;
    POINTFIX p = {(FIX)std::lround((cx + r * std::cos(a)) * 16), (FIX)std::lround((cy + r * std::sin(a)) * 16)};
    if (i == 0) PATHOBJ_bMoveTo(ppo, p);
    else PATHOBJ_bPolyLineTo(ppo, &p, 1);
  }
  PATHOBJ_bCloseFigure(ppo);
  return ppo;
}

TEST(EngineRender, WindingFillsTheCrossedMiddleOfAStarAndAlternateDoesNot) {
  PATHOBJ* star = Star(20.3, 20.7, 18);
  Bitmap alt(41, 41, BMF_1BPP, 1), wind(41, 41, BMF_1BPP, 1);
  ASSERT_TRUE(Fill(alt, star, kBlack, FP_ALTERNATEMODE));
  ASSERT_TRUE(Fill(wind, star, kBlack, FP_WINDINGMODE));
  // The middle.
  EXPECT_EQ(alt.Px(20, 21), 1u);
  EXPECT_EQ(wind.Px(20, 21), 0u);
  // A tip (inside once) in both, a corner of the box in neither.
  EXPECT_EQ(alt.Px(20, 6), 0u);
  EXPECT_EQ(wind.Px(20, 6), 0u);
  EXPECT_EQ(alt.Px(1, 1), 1u);
  EXPECT_EQ(wind.Px(1, 1), 1u);
  // Winding covers exactly the alternate pixels plus the middle.
  for (LONG y = 0; y < 41; ++y)
    for (LONG x = 0; x < 41; ++x) {
      if (alt.Px(x, y) == 0) {
        ASSERT_EQ(wind.Px(x, y), 0u) << x << "," << y;
      }
    }
  EXPECT_GT(wind.Black(), alt.Black() + 50);
  EngDeletePath(star);
}

TEST(EngineRender, WideLinesEndInTheirCaps) {
  // A line from (5,10) to (15,10), 5 pixels wide: rows 8 to 12.
  struct Probe {
    LONG x, y;
    int butt, square, round;
  } probes[] = {
      {5, 10, 1, 1, 1},  {14, 12, 1, 1, 1}, {5, 7, 0, 0, 0},   {5, 13, 0, 0, 0},  {4, 10, 0, 1, 1},
      {15, 10, 0, 1, 1}, {3, 10, 0, 1, 1},  {17, 10, 0, 1, 1}, {18, 10, 0, 0, 0}, {3, 8, 0, 1, 0},
      {4, 8, 0, 1, 1},   {17, 12, 0, 1, 0}, {2, 10, 0, 0, 0},
  };
  PATHOBJ* line = Poly({{5, 10}, {15, 10}}, false);
  for (ULONG cap : {ENDCAP_BUTT, ENDCAP_SQUARE, ENDCAP_ROUND}) {
    Bitmap bm(24, 20, BMF_1BPP, 1);
    LINEATTRS la = Geometric(5, cap, JOIN_MITER);
    ASSERT_TRUE(Stroke(bm, line, la, kBlack));
    for (const Probe& p : probes) {
      int want = cap == ENDCAP_BUTT ? p.butt : cap == ENDCAP_SQUARE ? p.square : p.round;
      EXPECT_EQ(bm.Px(p.x, p.y), want ? 0u : 1u) << "cap " << cap << " at " << p.x << "," << p.y;
    }
  }
  EngDeletePath(line);
}

TEST(EngineRender, WideLinesMeetInTheirJoinsAndTheMiterLimitBevelsSharpCorners) {
  // Right along y = 20, then up along x = 20: the outer corner is below right of (20, 20).
  struct Probe {
    LONG x, y;
    int miter, bevel, round, limited;
  } probes[] = {
      {22, 22, 1, 0, 0, 0}, {21, 21, 1, 1, 1, 1}, {22, 21, 1, 0, 1, 0}, {10, 20, 1, 1, 1, 1},
      {20, 10, 1, 1, 1, 1}, {23, 20, 0, 0, 0, 0},
  };
  PATHOBJ* corner = Poly({{5, 20}, {20, 20}, {20, 5}}, false);
  struct Join {
    ULONG join;
    float miter;
    int Probe::*field;
  } joins[] = {{JOIN_MITER, 10, &Probe::miter},
               {JOIN_BEVEL, 10, &Probe::bevel},
               {JOIN_ROUND, 10, &Probe::round},
               {JOIN_MITER, 1.0f, &Probe::limited}};
  for (const Join& j : joins) {
    Bitmap bm(30, 30, BMF_1BPP, 1);
    LINEATTRS la = Geometric(5, ENDCAP_BUTT, j.join, j.miter);
    ASSERT_TRUE(Stroke(bm, corner, la, kBlack));
    for (const Probe& p : probes)
      EXPECT_EQ(bm.Px(p.x, p.y), p.*j.field ? 0u : 1u)
          << "join " << j.join << " limit " << j.miter << " at " << p.x << "," << p.y;
  }
  EngDeletePath(corner);
}

// A pen wider than a curve is round covers every pixel within half its width of the curve and
// none further (Cairo's stroke of a curve folds its inner side over itself there: an ellipse
// under a pen four times its size came out blank). Closed figures of curves and an open one
// with round caps, under each join and pen widths from a tenth of their size to a hundred
// times it, on both roads; a pixel within a pixel of the edge may go either way.
TEST(EngineRender, WidePensOnCurvesCoverWhatLiesWithinHalfTheirWidth) {
  struct Bez {
    double x0, y0, x1, y1, x2, y2, x3, y3;
  };
  auto ellipse = [](double l, double t, double r, double b) {
    const double k = 0.5522847498307936, cx = (l + r) / 2, cy = (t + b) / 2, kx = k * (r - l) / 2, ky = k * (b - t) / 2;
    return std::vector<Bez>{{r, cy, r, cy - ky, cx + kx, t, cx, t},
                            {cx, t, cx - kx, t, l, cy - ky, l, cy},
                            {l, cy, l, cy + ky, cx - kx, b, cx, b},
                            {cx, b, cx + kx, b, r, cy + ky, r, cy}};
  };
  struct Shape {
    const char* name;
    std::vector<Bez> curves;
    bool closed;
  } shapes[] = {
      {"ellipse", ellipse(40, 30, 80, 90), true},
      {"circle", ellipse(90.5, 100.25, 110.5, 120.25), true},
      {"thin ellipse", ellipse(70, 20, 74, 180), true},
      {"open s-curve", {{30, 150, 160, 60, -20, 60, 110, 170.5}}, false},
  };
  const LONG cx = 160, cy = 200;
  const BOOL saved = QvEngRasterPlain();
  for (const Shape& s : shapes) {
    // The curve as fine chords, and each pixel centre's distance from them.
    std::vector<std::pair<double, double>> pts;
    for (const Bez& c : s.curves)
      for (int i = pts.empty() ? 0 : 1; i <= 120; ++i) {
        const double t = i / 120.0, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
        pts.push_back({a * c.x0 + b * c.x1 + d * c.x2 + e * c.x3, a * c.y0 + b * c.y1 + d * c.y2 + e * c.y3});
      }
    std::vector<double> dist((size_t)cx * cy, 1e18);
    for (LONG y = 0; y < cy; ++y)
      for (LONG x = 0; x < cx; ++x)
        for (size_t i = 1; i < pts.size(); ++i) {
          const double ax = pts[i - 1].first, ay = pts[i - 1].second, dx = pts[i].first - ax, dy = pts[i].second - ay;
          const double len2 = dx * dx + dy * dy;
          const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0;
          double& m = dist[(size_t)y * cx + x];
          const double ex = x - ax - t * dx, ey = y - ay - t * dy;
          m = std::min(m, ex * ex + ey * ey);
        }
    for (double& d : dist) d = std::sqrt(d);
    PATHOBJ* ppo = EngCreatePath();
    auto fix = [](double v) { return (FIX)std::lround(v * 16); };
    PATHOBJ_bMoveTo(ppo, POINTFIX{fix(s.curves[0].x0), fix(s.curves[0].y0)});
    for (const Bez& c : s.curves) {
      POINTFIX q[3] = {{fix(c.x1), fix(c.y1)}, {fix(c.x2), fix(c.y2)}, {fix(c.x3), fix(c.y3)}};
      PATHOBJ_bPolyBezierTo(ppo, q, 3);
    }
    if (s.closed) PATHOBJ_bCloseFigure(ppo);
    for (float width : {4.0f, 12.0f, 25.0f, 41.0f, 60.0f, 90.0f, 130.0f, 250.0f, 700.0f, 4000.0f})
      for (ULONG join : {JOIN_ROUND, JOIN_BEVEL, JOIN_MITER})
        for (BOOL plainRoad : {TRUE, FALSE}) {
          QvEngSetRasterPlain(plainRoad);
          Bitmap bm(cx, cy, BMF_1BPP, 1);
          LINEATTRS la = Geometric(width, ENDCAP_ROUND, join);
          ASSERT_TRUE(Stroke(bm, ppo, la, kBlack));
          size_t wrong = 0;
          std::string first;
          for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx; ++x) {
              const double d = dist[(size_t)y * cx + x], h = width / 2;
              const bool black = bm.Px(x, y) == 0;
              if ((d < h - 1 && !black) || (d > h + 1 && black)) {
                if (!wrong++) first = std::to_string(x) + "," + std::to_string(y) + (black ? " black" : " white");
              }
            }
          EXPECT_EQ(wrong, 0u) << s.name << " width " << width << " join " << join << (plainRoad ? " plain" : " fast")
                               << ": the first at " << first;
        }
    EngDeletePath(ppo);
  }
  QvEngSetRasterPlain(saved);
}

TEST(EngineRender, GeometricDashesFollowTheStyleArrayStateAndStartGap) {
  struct Case {
    std::vector<float> style;
    float state;
    FLONG flags;
    const char* row;
  } cases[] = {
      {{4, 2}, 0, 0, "####..####..####..####..####...."},
      {{4, 2}, 3, 0, "#..####..####..####..####..###.."},
      {{4, 2}, 15, 0, "#..####..####..####..####..###.."},  // the state wraps at the cycle
      {{3}, 0, 0, "###...###...###...###...###....."},    // an odd array alternates its roles
      {{4, 2}, 0, LA_STARTGAP, "....##....##....##....##....##.."},
      {{}, 0, 0, "##############################.."},
  };
  PATHOBJ* line = Poly({{0, 2}, {30, 2}}, false);
  for (const Case& c : cases) {
    Bitmap bm(32, 5, BMF_1BPP, 1);
    LINEATTRS la = Geometric(1, ENDCAP_BUTT, JOIN_MITER);
    std::vector<FLOAT_LONG> style;
    for (float e : c.style) style.push_back(FLOAT_LONG{e});
    la.fl |= c.flags | (style.empty() ? 0u : (FLONG)LA_STYLED);
    la.cstyle = (ULONG)style.size();
    la.pstyle = style.empty() ? nullptr : style.data();
    la.elStyleState.e = c.state;
    ASSERT_TRUE(Stroke(bm, line, la, kBlack));
    EXPECT_EQ(bm.Row(2), c.row) << "state " << c.state;
    EXPECT_EQ(bm.Row(1), std::string(32, '.'));
    EXPECT_EQ(bm.Row(3), std::string(32, '.'));
  }
  EngDeletePath(line);
}

TEST(EngineRender, CosmeticLinesLeaveOutTheirLastPixelAndDrawEachPixelOnce) {
  Bitmap bm(8, 8, BMF_1BPP, 1);
  LINEATTRS la{};
  PATHOBJ* h = Poly({{1, 1}, {6, 1}}, false);
  PATHOBJ* d = Poly({{0, 3}, {4, 7}}, false);
  ASSERT_TRUE(Stroke(bm, h, la, kBlack));
  ASSERT_TRUE(Stroke(bm, d, la, kBlack));
  std::vector<std::string> want = {
      "........", ".#####..", "........", "#.......", ".#......", "..#.....", "...#....", "........",
  };
  EXPECT_EQ(bm.Rows(), want);
  EngDeletePath(h);
  EngDeletePath(d);

  // A closed outline under XOR: a corner drawn twice would come back white.
  Bitmap x(7, 6, BMF_1BPP, 1);
  PATHOBJ* box = Poly({{1, 1}, {5, 1}, {5, 4}, {1, 4}}, true);
  ASSERT_TRUE(Stroke(x, box, la, kWhite, nullptr, 0x0707));
  std::vector<std::string> outline = {".......", ".#####.", ".#...#.", ".#...#.", ".#####.", "......."};
  EXPECT_EQ(x.Rows(), outline);
  EngDeletePath(box);

  // EngLineTo draws the same kind of line.
  Bitmap l(8, 2, BMF_1BPP, 1);
  Brush b(kBlack, l.so);
  EXPECT_TRUE(EngLineTo(l.so, nullptr, b.bo, 6, 0, 1, 0, nullptr, kCopy));
  EXPECT_EQ(l.Row(0), "..#####.");
}

TEST(EngineRender, ACosmeticRectangleOutlineLeavesOutItsRightAndBottomEdges) {
  // As a fill of the same rectangle covers it, and as the printer draws it.
  Bitmap bm(8, 7, BMF_1BPP, 1);
  LINEATTRS la{};
  PATHOBJ* ppo = RectPath(1, 1, 6, 5);
  ASSERT_TRUE(Stroke(bm, ppo, la, kBlack));
  std::vector<std::string> want = {"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........", "........"};
  EXPECT_EQ(bm.Rows(), want);
  EngDeletePath(ppo);
}

TEST(EngineRender, CosmeticStylesWalkPixelByPixelAndKeepTheirState) {
  Bitmap bm(12, 4, BMF_1BPP, 1);
  FLOAT_LONG style[2];
  style[0].l = 2;
  style[1].l = 1;
  LINEATTRS la{};
  la.fl = LA_STYLED;
  la.cstyle = 2;
  la.pstyle = style;
  PATHOBJ* a = Poly({{0, 0}, {12, 0}}, false);
  ASSERT_TRUE(Stroke(bm, a, la, kBlack));
  EXPECT_EQ(bm.Row(0), "##.##.##.##.");
  EXPECT_EQ(la.elStyleState.l, 0);
  la.elStyleState.l = 1;
  PATHOBJ* b = Poly({{0, 1}, {4, 1}}, false);
  ASSERT_TRUE(Stroke(bm, b, la, kBlack));
  EXPECT_EQ(bm.Row(1), "#.##........");
  EXPECT_EQ(la.elStyleState.l, 2);  // where the line stopped: the next line goes on from there
  // Every other pixel.
  LINEATTRS alt{};
  alt.fl = LA_ALTERNATE;
  PATHOBJ* c = Poly({{0, 2}, {7, 2}}, false);
  ASSERT_TRUE(Stroke(bm, c, alt, kBlack));
  EXPECT_EQ(bm.Row(2), "#.#.#.#.....");
  // A figure that resets the style starts the pattern again.
  PATHOBJ* d = EngCreatePath();
  // Without the reset the second figure would begin in a gap.
  POINTFIX p1 = {2 * 16, 3 * 16}, p2 = {7 * 16, 3 * 16};
  PATHOBJ_bMoveTo(d, POINTFIX{0, 48});
  PATHOBJ_bPolyLineTo(d, &p1, 1);
  PATHOBJ_bMoveTo(d, POINTFIX{3 * 16, 3 * 16});
  QvEngPathResetStyle(d);
  PATHOBJ_bPolyLineTo(d, &p2, 1);
  la.elStyleState.l = 0;
  ASSERT_TRUE(Stroke(bm, d, la, kBlack));
  EXPECT_EQ(bm.Row(3), "##.##.#.....");
  for (PATHOBJ* p : {a, b, c, d}) EngDeletePath(p);
}

// The sixteen mixes by their definitions (P the pen, D the destination).
struct Rop2 {
  ULONG code;
  std::function<ULONG(ULONG, ULONG)> f;
};
const std::vector<Rop2>& Rop2s() {
  static const std::vector<Rop2> t = {
      {R2_BLACK, [](ULONG, ULONG) { return 0u; }},
      {R2_NOTMERGEPEN, [](ULONG p, ULONG d) { return ~(p | d); }},
      {R2_MASKNOTPEN, [](ULONG p, ULONG d) { return ~p & d; }},
      {R2_NOTCOPYPEN, [](ULONG p, ULONG) { return ~p; }},
      {R2_MASKPENNOT, [](ULONG p, ULONG d) { return p & ~d; }},
      {R2_NOT, [](ULONG, ULONG d) { return ~d; }},
      {R2_XORPEN, [](ULONG p, ULONG d) { return p ^ d; }},
      {R2_NOTMASKPEN, [](ULONG p, ULONG d) { return ~(p & d); }},
      {R2_MASKPEN, [](ULONG p, ULONG d) { return p & d; }},
      {R2_NOTXORPEN, [](ULONG p, ULONG d) { return ~(p ^ d); }},
      {R2_NOP, [](ULONG, ULONG d) { return d; }},
      {R2_MERGENOTPEN, [](ULONG p, ULONG d) { return ~p | d; }},
      {R2_COPYPEN, [](ULONG p, ULONG) { return p; }},
      {R2_MERGEPENNOT, [](ULONG p, ULONG d) { return p | ~d; }},
      {R2_MERGEPEN, [](ULONG p, ULONG d) { return p | d; }},
      {R2_WHITE, [](ULONG, ULONG) { return 0xFFFFFFFFu; }},
  };
  return t;
}

TEST(EngineRender, TheSixteenMixesOnAOneBitBitmap) {
  for (const Rop2& r : Rop2s()) {
    // Columns 0-7 black, 8-15 white; the fill covers columns 2-13 across the byte boundary.
    Bitmap bm(16, 2, BMF_1BPP, 1);
    RECTL left = {0, 0, 8, 2};
    EngEraseSurface(bm.so, &left, 0);
    PATHOBJ* row0 = RectPath(2, 0, 14, 1);
    PATHOBJ* row1 = RectPath(2, 1, 14, 2);
    MIX mix = r.code | (r.code << 8);
    ASSERT_TRUE(Fill(bm, row0, kBlack, FP_ALTERNATEMODE, nullptr, mix));
    ASSERT_TRUE(Fill(bm, row1, kWhite, FP_ALTERNATEMODE, nullptr, mix));
    for (LONG y = 0; y < 2; ++y)
      for (LONG x = 0; x < 16; ++x) {
        ULONG d = x < 8 ? 0 : 1;
        ULONG want = (x >= 2 && x < 14) ? r.f(y, d) & 1 : d;
        EXPECT_EQ(bm.Px(x, y), want) << "mix " << r.code << " at " << x << "," << y;
      }
    EngDeletePath(row0);
    EngDeletePath(row1);
  }
}

TEST(EngineRender, TheSixteenMixesOnATwentyFourBitBitmap) {
  const ULONG pen = 0x3C5A96, dest = 0xF0A50F;
  for (const Rop2& r : Rop2s()) {
    Bitmap bm(4, 1, BMF_24BPP, dest);
    PATHOBJ* ppo = RectPath(1, 0, 3, 1);
    ASSERT_TRUE(Fill(bm, ppo, pen, FP_ALTERNATEMODE, nullptr, r.code | (r.code << 8)));
    EXPECT_EQ(bm.Px(0, 0), dest) << r.code;
    EXPECT_EQ(bm.Px(1, 0), r.f(pen, dest) & 0xFFFFFF) << r.code;
    EXPECT_EQ(bm.Px(2, 0), r.f(pen, dest) & 0xFFFFFF) << r.code;
    EXPECT_EQ(bm.Px(3, 0), dest) << r.code;
    EngDeletePath(ppo);
  }
  // A bitmap without palette keeps colours as blue, green, red bytes.
  Bitmap bm(1, 1, BMF_24BPP, 0);
  EXPECT_EQ(QvEngColorIndex(bm.so, 0x123456), 0x123456u);
  PATHOBJ* ppo = RectPath(0, 0, 1, 1);
  ASSERT_TRUE(Fill(bm, ppo, 0x123456));
  const BYTE* px = (const BYTE*)bm.so->pvScan0;
  EXPECT_EQ(px[0], 0x56);
  EXPECT_EQ(px[2], 0x12);
  EngDeletePath(ppo);
}

TEST(EngineRender, HatchBrushesTakeTheBackgroundMixAndTheBrushOrigin) {
  QvEngBrush hatch = {QV_BRUSH_HATCH, kBlack, HS_HORIZONTAL, kWhite, nullptr};
  PATHOBJ* all = RectPath(0, 0, 8, 8);
  struct Case {
    MIX mix;
    POINTL org;
    ULONG dest;
    std::vector<std::string> rows;
  } cases[] = {
      // Lines black, background left alone on white.
      {0x0B0D, {0, 0}, 1, {"........", "........", "........", "########", "........", "........", "........", "........"}},
      // Background inverted on black: all white but the line.
      {0x060D, {0, 0}, 0, {"........", "........", "........", "########", "........", "........", "........", "........"}},
      // The origin moves the pattern.
      {0x0B0D, {3, 2}, 1, {"........", "........", "........", "........", "........", "########", "........", "........"}},
  };
  for (const Case& c : cases) {
    Bitmap bm(8, 8, BMF_1BPP, c.dest);
    Brush b(hatch, bm.so);
    ASSERT_NE(b.bo, nullptr);
    EXPECT_EQ(b.bo->iSolidColor, QV_BRUSH_NOT_SOLID);
    POINTL org = c.org;
    ASSERT_TRUE(EngFillPath(bm.so, all, nullptr, b.bo, &org, c.mix, FP_ALTERNATEMODE));
    EXPECT_EQ(bm.Rows(), c.rows) << std::hex << c.mix;
  }
  EngDeletePath(all);
  // A driver's own brush record: its solid colour index is used as it is; a pattern brush the
  // engine does not know cannot be drawn.
  Bitmap bm(4, 1, BMF_1BPP, 1);
  BRUSHOBJ mine = {0, nullptr, 0};
  PATHOBJ* ppo = RectPath(1, 0, 3, 1);
  EXPECT_TRUE(EngFillPath(bm.so, ppo, nullptr, &mine, nullptr, kCopy, FP_ALTERNATEMODE));
  EXPECT_EQ(bm.Row(0), ".##.");
  mine.iSolidColor = QV_BRUSH_NOT_SOLID;
  EXPECT_FALSE(EngFillPath(bm.so, ppo, nullptr, &mine, nullptr, kCopy, FP_ALTERNATEMODE));
  EngDeletePath(ppo);
}

TEST(EngineRender, DrawingStaysInsideTheClip) {
  PATHOBJ* all = RectPath(-5, -5, 30, 30);  // beyond the bitmap on every side
  // Two rectangles.
  RECTL two[] = {{2, 2, 5, 4}, {8, 5, 12, 6}};
  CLIPOBJ* complex = QvEngCreateClipRects(two, 2);
  Bitmap a(14, 8, BMF_1BPP, 1);
  ASSERT_TRUE(Fill(a, all, kBlack, FP_ALTERNATEMODE, complex));
  std::vector<std::string> want = {
      "..............", "..............", "..###.........", "..###.........",
      "..............", "........####..", "..............", "..............",
  };
  EXPECT_EQ(a.Rows(), want);
  // One rectangle; and a stroke is clipped as a fill is.
  CLIPOBJ* one = QvEngCreateClipRects(two + 1, 1);
  Bitmap b(14, 8, BMF_1BPP, 1);
  PATHOBJ* line = Poly({{0, 5}, {14, 5}}, false);
  LINEATTRS la = Geometric(3, ENDCAP_BUTT, JOIN_MITER);
  ASSERT_TRUE(Stroke(b, line, la, kBlack, one));
  EXPECT_EQ(b.Row(5), "........####..");
  EXPECT_EQ(b.Black(), 4u);
  // An empty clip draws nothing.
  CLIPOBJ* none = QvEngCreateClipRects(nullptr, 0);
  Bitmap c(14, 8, BMF_1BPP, 1);
  EXPECT_TRUE(Fill(c, all, kBlack, FP_ALTERNATEMODE, none));
  EXPECT_EQ(c.Black(), 0u);
  // A clip path: the triangle of pixels with x + y < 20.5.
  PATHOBJ* tri = EngCreatePath();
  POINTFIX corners[] = {{328, 0}, {0, 328}};
  PATHOBJ_bMoveTo(tri, POINTFIX{0, 0});
  PATHOBJ_bPolyLineTo(tri, corners, 2);
  PATHOBJ_bCloseFigure(tri);
  CLIPOBJ* path = QvEngCreateClipPath(tri, FP_ALTERNATEMODE);
  Bitmap d(24, 24, BMF_1BPP, 1);
  ASSERT_TRUE(Fill(d, all, kBlack, FP_ALTERNATEMODE, path));
  EXPECT_EQ(d.Black(), 231u);  // 21 + 20 + ... + 1
  for (LONG y = 0; y < 24; ++y)
    for (LONG x = 0; x < 24; ++x) ASSERT_EQ(d.Px(x, y), x + y <= 20 ? 0u : 1u) << x << "," << y;
  for (CLIPOBJ* co : {complex, one, none, path}) QvEngDeleteClip(co);
  for (PATHOBJ* p : {all, line, tri}) EngDeletePath(p);
}

// How a random case paints a 1-bit bitmap: what it is erased to, the colour and mix, and a
// clip of none, one rectangle (both go straight into the bitmap) or two (through a mask).
struct Painting {
  ULONG erase = 1, rgb = kBlack;
  MIX mix = kCopy;
  std::vector<RECTL> clip;
  Painting(std::mt19937& rng, LONG cx, LONG cy) {
    auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
    const int how = num(0, 2);
    if (how == 1) erase = 0, rgb = kWhite;  // sets pixels
    if (how == 2) mix = 0x0606;             // inverts them
    for (int n = num(0, 2), i = 0; i < n; ++i) {
      const LONG l = num(-10, (int)cx / 2), t = num(-10, (int)cy / 2) + (LONG)i * cy / 2;
      clip.push_back(RECTL{l, t, l + num(1, (int)cx), t + num(1, (int)cy / 2)});
    }
  }
};

// The fast road draws fills and wide lines in strips of 8-bit coverage, sets a rectangle's
// fill without drawing and fills it first when a stroke follows; the plain road draws each
// whole into a 1-bit surface. Seeded random paths (long thin strokes across tall bitmaps,
// curves, dashes, figures beyond the edges, pens far wider than the bitmap, rectangles of four
// or five corners on and between pixels, filled, stroked or both; small fills and strokes drawn
// again in place and moved by whole pixels, as the fast road gives a kept mask again) must set
// the same pixels on both.
TEST(EngineRender, FastFillsAndWideLinesSetThePlainRoadsPixels) {
  std::mt19937 rng(20261216), pick(7), boxes(49);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  const BOOL saved = QvEngRasterPlain();
  for (int round = 0; round < 450; ++round) {
    const LONG cx = num(40, 420), cy = num(40, 900);
    // One to three figures of lines and curves, in 1/16 pixels, some points beyond the bitmap;
    // a third of the rounds after the first 300 a rectangle; every fourth round small.
    const bool box = round >= 300 && boxes() % 3 != 0, small = round % 4 == 3;
    const LONG span = small ? 40 : std::max(cx, cy);
    // The path's moves (0), lines (1), curves (2) and closings (3), made again moved.
    std::vector<std::pair<int, std::vector<POINTFIX>>> ops;
    for (int f = box ? 0 : num(1, 3); f > 0; --f) {
      auto pt = [&] {
        return POINTFIX{(FIX)num(-40 * 16, (std::min(cx, span) + 40) * 16), (FIX)num(-40 * 16, (std::min(cy, span) + 40) * 16)};
      };
      ops.push_back({0, {pt()}});
      for (int k = num(1, 8); k > 0; --k) {
        std::vector<POINTFIX> c = {pt(), pt(), pt()};
        if (num(0, 4) == 0) ops.push_back({2, c});
        else ops.push_back({1, {c[0]}});
      }
      if (num(0, 2) == 0) ops.push_back({3, {}});
    }
    auto made = [&](LONG dx, LONG dy) {
      PATHOBJ* ppo = EngCreatePath();
      for (auto [op, pts] : ops) {
        for (POINTFIX& q : pts) q.x += dx * 16, q.y += dy * 16;
        if (op == 0) PATHOBJ_bMoveTo(ppo, pts[0]);
        else if (op == 3) PATHOBJ_bCloseFigure(ppo);
        else if (op == 2) PATHOBJ_bPolyBezierTo(ppo, pts.data(), 3);
        else PATHOBJ_bPolyLineTo(ppo, pts.data(), 1);
      }
      return ppo;
    };
    PATHOBJ* ppo = made(0, 0);
    if (box) {
      // Corners on whole pixels or not, either way round, some of no width or height.
      auto at = [&](LONG most) { return (FIX)(num(0, 3) ? num(-20, (int)most + 20) * 16 : num(-20 * 16, ((int)most + 20) * 16)); };
      const FIX l = at(cx), t = at(cy), r = num(0, 9) ? at(cx) : l, b = num(0, 9) ? at(cy) : t;
      std::vector<POINTFIX> c = {{r, t}, {r, b}, {l, b}};
      if (num(0, 1)) c = {{l, b}, {r, b}, {r, t}};
      if (num(0, 1)) c.push_back(POINTFIX{l, t});
      PATHOBJ_bMoveTo(ppo, POINTFIX{l, t});
      PATHOBJ_bPolyLineTo(ppo, c.data(), (ULONG)c.size());
      if (num(0, 1)) PATHOBJ_bCloseFigure(ppo);
    }
    // Some pens far wider than the bitmap and its curves.
    const float width = num(0, 7) ? (float)num(10, 400) / 10.0f : (float)num(40, 3000);
    LINEATTRS la = Geometric(width, (ULONG)num(0, 2), (ULONG)num(0, 2), (float)num(10, 100) / 10.0f);
    std::vector<FLOAT_LONG> style;
    if (num(0, 3) == 0) {
      for (int k = num(1, 4); k > 0; --k) style.push_back(FLOAT_LONG{(float)num(1, 300) / 10.0f});
      la.fl |= LA_STYLED;
      la.cstyle = (ULONG)style.size();
      la.pstyle = style.data();
      la.elStyleState.e = (float)num(0, 50);
    }
    const int how = box ? num(0, 2) : num(0, 2) == 0 ? 0 : 1;  // fill, stroke, or both
    const bool fill = how == 0;
    const FLONG mode = num(0, 1) ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    const Painting paint(pick, cx, cy);
    CLIPOBJ* clip = paint.clip.empty() ? nullptr : QvEngCreateClipRects(paint.clip.data(), (ULONG)paint.clip.size());
    Bitmap plain(cx, cy, BMF_1BPP, paint.erase), fast(cx, cy, BMF_1BPP, paint.erase);
    const LONG dx = num(0, (int)cx - 40), dy = num(0, (int)cy - 40);
    for (Bitmap* bm : {&plain, &fast}) {
      QvEngSetRasterPlain(bm == &plain);
      LINEATTRS use = la;
      BOOL ok;
      if (how == 2) {
        // The fill in the other colour, the stroke over it.
        Brush pen(paint.rgb, bm->so), inside(paint.rgb == kBlack ? kWhite : kBlack, bm->so);
        POINTL org = {0, 0};
        ok = EngStrokeAndFillPath(bm->so, ppo, clip, nullptr, pen.bo, &use, inside.bo, &org, paint.mix, mode);
      } else {
        ok = fill ? Fill(*bm, ppo, paint.rgb, mode, clip, paint.mix) : Stroke(*bm, ppo, use, paint.rgb, clip, paint.mix);
      }
      ASSERT_TRUE(ok) << "round " << round;
      // A small fill or stroke again in place and moved within the bitmap.
      const bool again = small && how < 2;
      for (PATHOBJ* copy : {again ? made(0, 0) : nullptr, again ? made(dx, dy) : nullptr}) {
        if (!copy) continue;
        use = la;
        ASSERT_TRUE(fill ? Fill(*bm, copy, paint.rgb, mode, clip, paint.mix) : Stroke(*bm, copy, use, paint.rgb, clip, paint.mix))
            << "round " << round;
        EngDeletePath(copy);
      }
    }
    const std::vector<std::string> want = plain.Rows(), got = fast.Rows();
    static const char* const kHow[] = {" fill", " stroke", " stroke and fill"};
    for (LONG y = 0; y < cy; ++y)
      ASSERT_EQ(got[(size_t)y], want[(size_t)y]) << "round " << round << " row " << y << kHow[how];
    if (clip) QvEngDeleteClip(clip);
    EngDeletePath(ppo);
  }
  QvEngSetRasterPlain(saved);
}

// Paths of very many edges are filled by the engine's own scanline road, band by band, as the
// drawing library fills them. Seeded random paths (self-crossing figures of lines and curves,
// rectilinear figures on whole and half pixels, tiny figures, points beyond the bitmap, both
// fill modes, clips and mixes) taken by it, in bands of a few rows or one, set the plain
// road's pixels.
TEST(EngineRender, TheScanlineFillSetsThePlainRoadsPixels) {
  std::mt19937 rng(20261217), pick(11);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  const BOOL saved = QvEngRasterPlain();
#ifdef QV_SANITIZED
  const int rounds = 40;
#else
  const int rounds = 400;
#endif
  for (int round = 0; round < rounds; ++round) {
    const LONG cx = num(8, 300), cy = num(8, 400);
    PATHOBJ* ppo = EngCreatePath();
    const int reach = num(0, 2) ? 40 : 4;  // far beyond the bitmap or just beside it
    for (int f = num(1, 4); f > 0; --f) {
      const int kind = num(0, 3);
      auto coord = [&](LONG size) {
        // Whole or half pixels for rectilinear figures, else any 1/16.
        if (kind == 0) return (FIX)(num(-reach, (int)size + reach) * 16 + (num(0, 1) ? 8 : 0));
        return (FIX)num(-reach * 16, ((int)size + reach) * 16);
      };
      auto pt = [&] { return POINTFIX{coord(cx), coord(cy)}; };
      POINTFIX at = pt();
      PATHOBJ_bMoveTo(ppo, at);
      for (int k = num(1, kind == 3 ? 3 : 12); k > 0; --k) {
        if (kind == 0) {
          // Rectilinear: across, then down.
          POINTFIX a = {coord(cx), at.y}, b = {a.x, coord(cy)};
          PATHOBJ_bPolyLineTo(ppo, &a, 1);
          PATHOBJ_bPolyLineTo(ppo, &b, 1);
          at = b;
        } else if (kind == 1 && num(0, 2) == 0) {
          POINTFIX c[3] = {pt(), pt(), pt()};
          PATHOBJ_bPolyBezierTo(ppo, c, 3);
        } else if (kind == 3) {
          // A figure of a pixel or two.
          POINTFIX c = {at.x + num(-24, 24), at.y + num(-24, 24)};
          PATHOBJ_bPolyLineTo(ppo, &c, 1);
        } else {
          POINTFIX c = pt();
          PATHOBJ_bPolyLineTo(ppo, &c, 1);
        }
      }
      if (num(0, 1)) PATHOBJ_bCloseFigure(ppo);
    }
    const FLONG mode = num(0, 1) ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    const Painting paint(pick, cx, cy);
    CLIPOBJ* clip = paint.clip.empty() ? nullptr : QvEngCreateClipRects(paint.clip.data(), (ULONG)paint.clip.size());
    Bitmap plain(cx, cy, BMF_1BPP, paint.erase), scan(cx, cy, BMF_1BPP, paint.erase);
    QvEngSetRasterPlain(TRUE);
    ASSERT_TRUE(Fill(plain, ppo, paint.rgb, mode, clip, paint.mix)) << "round " << round;
    QvEngSetRasterPlain(FALSE);
    const ULONG rows = num(0, 2) ? (ULONG)num(1, 40) : 0;  // bands of a few rows, or one
    QvEngSetScanFill(1, rows, 0);
    ASSERT_TRUE(Fill(scan, ppo, paint.rgb, mode, clip, paint.mix)) << "round " << round;
    QvEngSetScanFill(0, 0, 0);
    const std::vector<std::string> want = plain.Rows(), got = scan.Rows();
    for (LONG y = 0; y < cy; ++y) {
      std::string path;
      if (got[(size_t)y] != want[(size_t)y]) {
        PATHDATA pd;
        PATHOBJ_vEnumStart(ppo);
        for (BOOL more = TRUE; more;) {
          more = PATHOBJ_bEnum(ppo, &pd);
          path += pd.flags & PD_BEZIERS ? " B" : " L";
          for (ULONG i = 0; i < pd.count; ++i) path += " " + std::to_string(pd.pptfx[i].x) + "," + std::to_string(pd.pptfx[i].y);
          if (pd.flags & PD_CLOSEFIGURE) path += " Z";
        }
      }
      ASSERT_EQ(got[(size_t)y], want[(size_t)y])
          << "round " << round << " row " << y << " of " << cx << "x" << cy << ", bands of " << rows << " rows"
          << (mode == FP_WINDINGMODE ? " winding" : " alternate") << ", path (1/16):" << path;
    }
    if (clip) QvEngDeleteClip(clip);
    EngDeletePath(ppo);
  }
  QvEngSetRasterPlain(saved);
}

// Solid wide lines of paths of very many edges are stroked in runs of segments, each run with
// the last segment of the one before. Seeded random paths of lines and curves, open and closed,
// with every cap and join, in runs of a few segments, set the plain road's pixels but near the
// ends of a run's first segment (a cap where the whole has a join), where the whole closes a gap
// of one pixel between two runs' spans in a row, and at a few pixels of the outline (at most one
// in a hundred, and two).
TEST(EngineRender, WideLinesInRunsSetThePlainRoadsPixelsButNearTheirCuts) {
  std::mt19937 rng(20261218);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  const BOOL saved = QvEngRasterPlain();
#ifdef QV_SANITIZED
  const int rounds = 20;
#else
  const int rounds = 200;
#endif
  for (int round = 0; round < rounds; ++round) {
    const LONG cx = num(20, 300), cy = num(20, 300);
    const ULONG run = (ULONG)num(2, 9);
    LINEATTRS la = Geometric((float)num(10, 200) / 10.0f, (ULONG)num(0, 2), (ULONG)num(0, 2), (float)num(10, 60) / 10.0f);
    const double reach = la.elWidth.e / 2 * std::max(la.iJoin == JOIN_MITER ? la.eMiterLimit : 1.0f, 1.5f) + 2;
    std::vector<std::pair<double, double>> cuts;  // where a run's cap may stand in for a join
    PATHOBJ* ppo = EngCreatePath();
    for (int f = num(1, 2); f > 0; --f) {
      auto pt = [&] { return POINTFIX{(FIX)num(-20 * 16, (cx + 20) * 16), (FIX)num(-20 * 16, (cy + 20) * 16)}; };
      std::vector<POINTFIX> ends;  // each segment's end, after the start
      std::vector<ULONG> weight;   // a curve weighs as four lines in a run
      ends.push_back(pt());
      PATHOBJ_bMoveTo(ppo, ends[0]);
      const int segments = num(1, 30);
      for (int k = 0; k < segments; ++k) {
        POINTFIX c[3] = {pt(), pt(), pt()};
        const bool curve = num(0, 3) == 0;
        if (curve) PATHOBJ_bPolyBezierTo(ppo, c, 3);
        else PATHOBJ_bPolyLineTo(ppo, c, 1);
        ends.push_back(curve ? c[2] : c[0]);
        weight.push_back(curve ? 4 : 1);
      }
      const bool closed = num(0, 1) != 0;
      if (closed) PATHOBJ_bCloseFigure(ppo), ends.push_back(ends[0]), weight.push_back(1);
      // A run ends once it weighs `run`; the next begins with its last segment, whose ends are cuts.
      auto cut = [&](size_t i) { cuts.push_back({ends[i].x / 16.0, ends[i].y / 16.0}); };
      ULONG held = 0;
      bool split = false;
      for (size_t k = 0; k < weight.size(); ++k) {
        if (held >= run) cut(k - 1), cut(k), held = weight[k - 1], split = true;
        held += weight[k];
      }
      if (split) cut(0), cut(1);
    }
    Bitmap plain(cx, cy, BMF_1BPP, 1), runs(cx, cy, BMF_1BPP, 1);
    QvEngSetRasterPlain(TRUE);
    LINEATTRS use = la;
    ASSERT_TRUE(Stroke(plain, ppo, use, kBlack)) << "round " << round;
    QvEngSetRasterPlain(FALSE);
    QvEngSetScanFill(1, 0, run);
    use = la;
    ASSERT_TRUE(Stroke(runs, ppo, use, kBlack)) << "round " << round;
    QvEngSetScanFill(0, 0, 0);
    const std::vector<std::string> want = plain.Rows(), got = runs.Rows();
    auto at = [&](const std::vector<std::string>& b, LONG x, LONG y) {
      return x < 0 || y < 0 || x >= cx || y >= cy ? '?' : b[(size_t)y][(size_t)x];
    };
    size_t outline = 0, moved = 0;  // the whole's outline pixels, and those that differ away from cuts
    for (LONG y = 0; y < cy; ++y)
      for (LONG x = 0; x < cx; ++x) {
        const char w = at(want, x, y);
        const bool edge = at(want, x - 1, y) != w || at(want, x + 1, y) != w || at(want, x, y - 1) != w || at(want, x, y + 1) != w;
        outline += edge && w == '#';
        if (at(got, x, y) == w) continue;
        bool near = false;
        for (const auto& c : cuts) near = near || std::hypot(x - c.first, y - c.second) <= reach;
        // (beyond a side the row goes on unseen)
        const bool gap = w == '#' && at(got, x - 1, y) != '.' && at(got, x + 1, y) != '.';
        if (near || gap) continue;
        ++moved;
        ASSERT_TRUE(edge) << "round " << round << ": pixel " << x << "," << y << " of " << cx << "x" << cy << " is "
                          << at(got, x, y) << " in runs of " << run << " and " << w << " whole, inside the stroke";
      }
    EXPECT_LE(moved, 2 + outline / 100) << "round " << round << ": " << moved << " pixels of the outline of " << outline;
    EngDeletePath(ppo);
  }
  QvEngSetRasterPlain(saved);
}

// The fast road fills a 1-bit bitmap with a paint that repeats every 8 pixels (a hatch, a
// pattern brush 1, 2, 4 or 8 pixels wide) a byte at a time, and a deeper one with a pattern
// brush mixed byte by byte. Seeded random figures filled with hatches and pattern brushes of
// every width up to 12, under every mix in front and behind, from random brush origins, clipped
// or not, on 1-bit and 24-bit bitmaps, must set the plain road's pixels.
TEST(EngineRender, RepeatingPaintsSetThePlainRoadsPixelsByteByByte) {
#ifdef QV_SANITIZED
  const int rounds = 40;
#else
  const int rounds = 300;
#endif
  std::mt19937 rng(20261219);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  const MIX mixes[] = {0x0D0D, 0x0B0D, 0x0D0B, 0x0707, 0x0B0B, 0x060D, 0x0101};
  for (int round = 0; round < rounds; ++round) {
    // A 24-bit bitmap now and then, whose pattern brushes mix a byte at a time.
    const ULONG format = num(0, 3) ? BMF_1BPP : BMF_24BPP;
    const LONG cx = num(24, 200), cy = num(24, 120);
    std::vector<POINTL> pts;
    for (int k = num(3, 7); k > 0; --k) pts.push_back(POINTL{num(-20, (int)cx + 20), num(-20, (int)cy + 20)});
    PATHOBJ* ppo = num(0, 2) ? Poly(pts, true)
                             : RectPath(num(-5, 20), num(-5, 20), num(20, (int)cx + 5), num(20, (int)cy + 5));
    QvEngBrush d{};
    rt::Bmp pattern;
    if (num(0, 1)) {
      d = QvEngBrush{QV_BRUSH_HATCH, num(0, 1) ? 0u : 0xFFFFFFu, (ULONG)num(0, 5), num(0, 1) ? 0xFFFFFFu : 0u, nullptr};
    } else {
      const LONG w = num(0, 2) ? 1 << num(0, 3) : num(1, 12), h = num(1, 9);
      std::vector<BYTE> bits((size_t)h * 2);
      for (BYTE& b : bits) b = (BYTE)rng();
      pattern = rt::Bmp(QvEngCreateImage(w, h, 1, bits.data(), 2));
      d = QvEngBrush{QV_BRUSH_PATTERN, 0, 0, 0, pattern.h};
    }
    // Every mix in front and behind.
    const MIX mix = num(0, 2) ? mixes[num(0, 6)] : (MIX)(num(1, 16) << 8 | num(1, 16));
    POINTL org = {num(-20, 20), num(-20, 20)};
    std::vector<RECTL> rects;
    for (int n = num(0, 2), i = 0; i < n; ++i) {
      const LONG l = num(-10, (int)cx), t = num(-10, (int)cy);
      rects.push_back(RECTL{l, t, l + num(1, (int)cx), t + num(1, (int)cy)});
    }
    CLIPOBJ* clip = rects.empty() ? nullptr : QvEngCreateClipRects(rects.data(), (ULONG)rects.size());
    const ULONG erase = format == BMF_1BPP ? (ULONG)num(0, 1) : (ULONG)rng() & 0xFFFFFF;
    Bitmap plain(cx, cy, format, erase), fast(cx, cy, format, erase);
    for (Bitmap* bm : {&plain, &fast}) {
      rt::PlainSwitch road(bm == &plain);
      Brush b(d, bm->so);
      POINTL o = org;
      ASSERT_TRUE(EngFillPath(bm->so, ppo, clip, b.bo, &o, mix, FP_ALTERNATEMODE)) << "round " << round;
    }
    const size_t rowBytes = format == BMF_1BPP ? ((size_t)cx + 7) / 8 : 3 * (size_t)cx;
    for (LONG y = 0; y < cy; ++y)
      ASSERT_EQ(0, std::memcmp(rt::RowOf(fast.so, y), rt::RowOf(plain.so, y), rowBytes))
          << "round " << round << " row " << y << " format " << format << " style " << d.style << " mix " << mix
          << " origin " << org.x << "," << org.y;
    if (clip) QvEngDeleteClip(clip);
    EngDeletePath(ppo);
  }
}

// The fast road draws the middle rows of a lone straight segment from its two long edges
// itself. Seeded random segments (near-horizontal, near-vertical, diagonal, on whole pixels
// and between them, reaching beyond the bitmap or far past it, every cap, widths 1 to 60) must
// set the plain road's pixels.
TEST(EngineRender, LoneSegmentsSetThePlainRoadsPixels) {
  std::mt19937 rng(20261217);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  const BOOL saved = QvEngRasterPlain();
  for (int round = 0; round < 3000; ++round) {
    const LONG cx = num(8, 300), cy = num(8, 300);
    auto at = [&](LONG n) { return (FIX)num(-16 * 20, 16 * (n + 20)); };
    POINTFIX a = {at(cx), at(cy)}, b = {at(cx), at(cy)};
    switch (num(0, 5)) {
      case 0: b.x = a.x + num(-3, 3); break;    // near vertical
      case 1: b.y = a.y + num(-40, 40); break;  // near horizontal
      case 2: {                                 // diagonal
        const FIX d = num(-16 * (int)cy, 16 * (int)cy);
        b = POINTFIX{a.x + (num(0, 1) ? d : -d) + num(-2, 2), a.y + d};
        break;
      }
      case 3: a.x &= ~15, a.y &= ~15, b.x &= ~15, b.y &= ~15; break;  // whole pixels
      case 4:  // one end far beyond the bitmap
        if (num(0, 3) == 0) b = POINTFIX{(FIX)num(-16 * 200000, 16 * 200000), (FIX)num(-16 * 200000, 16 * 200000)};
        break;
      default: break;
    }
    PATHOBJ* ppo = EngCreatePath();
    PATHOBJ_bMoveTo(ppo, a);
    PATHOBJ_bPolyLineTo(ppo, &b, 1);
    const int kind = num(0, 9);
    const float width = kind == 0 ? (float)num(11, 60) : kind < 4 ? (float)num(10, 100) / 10.0f : (float)num(1, 10);
    const LINEATTRS la = Geometric(width, (ULONG)num(0, 2), (ULONG)num(0, 2));
    const Painting paint(rng, cx, cy);
    CLIPOBJ* clip = paint.clip.empty() ? nullptr : QvEngCreateClipRects(paint.clip.data(), (ULONG)paint.clip.size());
    Bitmap plain(cx, cy, BMF_1BPP, paint.erase), fast(cx, cy, BMF_1BPP, paint.erase);
    for (Bitmap* bm : {&plain, &fast}) {
      QvEngSetRasterPlain(bm == &plain);
      LINEATTRS use = la;
      ASSERT_TRUE(Stroke(*bm, ppo, use, paint.rgb, clip, paint.mix)) << "round " << round;
    }
    const std::vector<std::string> want = plain.Rows(), got = fast.Rows();
    for (LONG y = 0; y < cy; ++y) ASSERT_EQ(got[(size_t)y], want[(size_t)y]) << "round " << round << " row " << y;
    if (clip) QvEngDeleteClip(clip);
    EngDeletePath(ppo);
  }
  QvEngSetRasterPlain(saved);
}

// The fast road makes only the dashes and dots that reach the bitmap and moves the pattern
// across the rest by arithmetic. Seeded random polylines and curves reaching far beyond the
// bitmap (up to 30,000 pixels), with geometric dashes of whole and fractional lengths and
// cosmetic styles, must set the plain road's pixels and leave the same style state.
TEST(EngineRender, DashesAndDotsFarBeyondTheBitmapSetThePlainRoadsPixels) {
  std::mt19937 rng(20261218);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  const BOOL saved = QvEngRasterPlain();
  for (int round = 0; round < 400; ++round) {
    const LONG cx = num(20, 300), cy = num(20, 300);
    const int far = num(0, 7) == 0 ? 30000 : 3000;
    PATHOBJ* ppo = EngCreatePath();
    for (int f = num(1, 2); f > 0; --f) {
      auto pt = [&] {
        // Most points far off, some on the bitmap, so that segments cross it.
        if (num(0, 2) == 0) return POINTFIX{(FIX)num(0, 16 * (int)cx), (FIX)num(0, 16 * (int)cy)};
        return POINTFIX{(FIX)num(-16 * far, 16 * far), (FIX)num(-16 * far, 16 * far)};
      };
      PATHOBJ_bMoveTo(ppo, pt());
      for (int k = num(1, 6); k > 0; --k) {
        POINTFIX c[3] = {pt(), pt(), pt()};
        if (num(0, 5) == 0) PATHOBJ_bPolyBezierTo(ppo, c, 3);
        else PATHOBJ_bPolyLineTo(ppo, c, 1);
      }
      if (num(0, 3) == 0) PATHOBJ_bCloseFigure(ppo);
    }
    const bool cosmetic = num(0, 2) == 0;
    LINEATTRS la = cosmetic ? LINEATTRS{} : Geometric((float)num(1, 9), (ULONG)num(0, 2), (ULONG)num(0, 2));
    std::vector<FLOAT_LONG> style;
    for (int k = num(1, 6); k > 0; --k) {
      FLOAT_LONG e{};
      if (cosmetic) e.l = num(1, 5);
      else e.e = num(0, 1) ? (float)num(1, 6) : (float)num(5, 60) / 10.0f;
      style.push_back(e);
    }
    if (cosmetic && num(0, 4) == 0) {
      la.fl = LA_ALTERNATE;
    } else {
      la.fl |= LA_STYLED | (num(0, 3) == 0 ? (FLONG)LA_STARTGAP : 0u);
      la.cstyle = (ULONG)style.size();
      la.pstyle = style.data();
      if (cosmetic) la.elStyleState.l = num(0, 20);
      else la.elStyleState.e = (float)num(0, 30);
    }
    const Painting paint(rng, cx, cy);
    CLIPOBJ* clip = paint.clip.empty() ? nullptr : QvEngCreateClipRects(paint.clip.data(), (ULONG)paint.clip.size());
    Bitmap plain(cx, cy, BMF_1BPP, paint.erase), fast(cx, cy, BMF_1BPP, paint.erase);
    LINEATTRS used[2] = {la, la};
    for (int road = 0; road < 2; ++road) {
      QvEngSetRasterPlain(road == 0);
      ASSERT_TRUE(Stroke(road == 0 ? plain : fast, ppo, used[road], paint.rgb, clip, paint.mix)) << "round " << round;
    }
    const std::vector<std::string> want = plain.Rows(), got = fast.Rows();
    for (LONG y = 0; y < cy; ++y)
      ASSERT_EQ(got[(size_t)y], want[(size_t)y]) << "round " << round << " row " << y << (cosmetic ? " cosmetic" : "");
    EXPECT_EQ(used[1].elStyleState.l, used[0].elStyleState.l) << "round " << round;
    if (clip) QvEngDeleteClip(clip);
    EngDeletePath(ppo);
  }
  QvEngSetRasterPlain(saved);
}

// A dashed or dotted zig-zag of 63 segments a million pixels long, crossing a 600 dpi page
// once: the page's cost, not the path's (a whole dash list of it took seconds and gigabytes).
TEST(EngineRender, DashesAndDotsOfAPathFarBeyondThePageCostOnlyThePage) {
  PATHOBJ* zig = EngCreatePath();
  const LONG far = 1000000;
  const POINTL corner[4] = {{0, 0}, {far, far}, {far, 0}, {0, far}};
  PATHOBJ_bMoveTo(zig, POINTFIX{0, 0});
  for (int i = 1; i < 64; ++i) {
    POINTFIX p = {corner[i % 4].x * 16, corner[i % 4].y * 16};
    PATHOBJ_bPolyLineTo(zig, &p, 1);
  }
  FLOAT_LONG dashdotdot[6], dots[2];
  for (int i = 0; i < 6; ++i) dashdotdot[i].e = i ? 5.0f : 15.0f;
  for (FLOAT_LONG& d : dots) d.l = 1;
  LINEATTRS wide = Geometric(5, ENDCAP_ROUND, JOIN_ROUND), thin{};
  wide.fl |= LA_STYLED, wide.cstyle = 6, wide.pstyle = dashdotdot;
  thin.fl = LA_STYLED, thin.cstyle = 2, thin.pstyle = dots;
  Bitmap page[2] = {{4960, 7016, BMF_1BPP, 1}, {4960, 7016, BMF_1BPP, 1}};
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  ASSERT_TRUE(Stroke(page[0], zig, wide, kBlack));
  ASSERT_TRUE(Stroke(page[1], zig, thin, kBlack));
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "KB more at the peak";
  // The page shows the diagonal from its corner and the line down its left side, dashed.
  for (const Bitmap& bm : page) {
    EXPECT_EQ(bm.Px(0, 0), 0u);
    EXPECT_EQ(bm.Px(4000, 4000) & bm.Px(4001, 4001) & bm.Px(4002, 4002) & bm.Px(4003, 4003), 0u);
    EXPECT_EQ(bm.Px(0, 6000) & bm.Px(0, 6001) & bm.Px(0, 6002) & bm.Px(0, 6003), 0u);
    EXPECT_EQ(bm.Px(4000, 100), 1u);
  }
  EngDeletePath(zig);
}

// A dashed line within the page's rows that runs a million pixels beyond its sides either
// way: the page's cost (every dash of it took seconds and gigabytes).
TEST(EngineRender, DashesBesideThePageWithinItsRowsCostOnlyThePage) {
  std::vector<POINTL> run;
  for (int i = 0; i < 9; ++i) run.push_back(POINTL{i % 2 ? 1000000 : -1000000, 100 + 50 * i});
  PATHOBJ* far = Poly(run, false);
  FLOAT_LONG dash[2] = {{1.0f}, {1.0f}};
  LINEATTRS la = Geometric(2, ENDCAP_ROUND, JOIN_ROUND);
  la.fl |= LA_STYLED, la.cstyle = 2, la.pstyle = dash;
  Bitmap page(4960, 700, BMF_1BPP, 1);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  ASSERT_TRUE(Stroke(page, far, la, kBlack));
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "KB more at the peak";
  // Each run crosses the page once, dashed: half of a row's pixels near each crossing.
  size_t black = page.Black();
  EXPECT_GT(black, 8u * 4960u / 2u);
  EXPECT_LT(black, 8u * 4960u * 3u);
  EngDeletePath(far);
}

// A canvas reaches beyond the mask's sides: what lies beyond a side sets no pixel of the
// mask. A shape beyond the left side and one that begins a pixel inside it leave the first
// column clear (Cairo closed the gap between the two when it clipped the first to the side),
// on both roads, at the bitmap's side and at a clip rectangle's.
TEST(EngineRender, ShapesBeyondTheSidesSetNoPixelBesideThem) {
  for (bool plain : {true, false}) {
    rt::PlainSwitch road(plain);
    for (LONG left : {0, 4}) {
      Bitmap bm(24, 6, BMF_1BPP, 1);
      const RECTL inside = {left, 0, 24, 6};
      CLIPOBJ* clip = left ? QvEngCreateClipRects(&inside, 1) : nullptr;
      // A slanted sliver beyond the side, a slanted shape from a pixel inside it.
      PATHOBJ* ppo = Poly({{left - 30, 0}, {left - 3, 0}, {left - 2, 6}, {left - 31, 6}}, true);
      POINTFIX pts[4] = {{(left + 1) * 16, 0}, {(left + 9) * 16, 0}, {(left + 10) * 16, 6 * 16}, {(left + 1) * 16, 6 * 16}};
      PATHOBJ_bMoveTo(ppo, pts[0]);
      PATHOBJ_bPolyLineTo(ppo, pts + 1, 3);
      PATHOBJ_bCloseFigure(ppo);
      ASSERT_TRUE(Fill(bm, ppo, kBlack, FP_WINDINGMODE, clip));
      for (LONG y = 0; y < 6; ++y) {
        EXPECT_EQ(bm.Px(left, y), 1u) << (plain ? "plain" : "fast") << " left " << left << " row " << y;
        EXPECT_EQ(bm.Px(left + 1, y), 0u) << (plain ? "plain" : "fast") << " left " << left << " row " << y;
      }
      if (clip) QvEngDeleteClip(clip);
      EngDeletePath(ppo);
    }
  }
}

// Strokes a path on a 1-bit bitmap on the plain road and on the fast one; their rows must agree.
void StrokeOnBothRoads(PATHOBJ* ppo, const LINEATTRS& la, const Painting& paint, LONG cx, LONG cy, int round) {
  CLIPOBJ* clip = paint.clip.empty() ? nullptr : QvEngCreateClipRects(paint.clip.data(), (ULONG)paint.clip.size());
  Bitmap plain(cx, cy, BMF_1BPP, paint.erase), fast(cx, cy, BMF_1BPP, paint.erase);
  bool drawn = true;
  for (int road = 0; road < 2; ++road) {
    rt::PlainSwitch use(road == 0);
    LINEATTRS l = la;
    drawn = drawn && Stroke(road == 0 ? plain : fast, ppo, l, paint.rgb, clip, paint.mix);
  }
  if (clip) QvEngDeleteClip(clip);
  ASSERT_TRUE(drawn) << "round " << round;
  const std::vector<std::string> want = plain.Rows(), got = fast.Rows();
  for (LONG y = 0; y < cy; ++y) ASSERT_EQ(got[(size_t)y], want[(size_t)y]) << "round " << round << " row " << y;
}

// The fast road makes only the dashes whose stroke reaches the mask, and sets a strip that one
// dash covers whole without drawing it. Seeded random polylines within the bitmap's rows that
// reach far beyond its sides, some with widths far above the bitmap's size, every cap and
// join, must set the plain road's pixels.
TEST(EngineRender, DashesBesideTheBitmapAndWideDashesSetThePlainRoadsPixels) {
  std::mt19937 rng(20261219);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  for (int round = 0; round < 1500; ++round) {
    const LONG cx = num(20, 300), cy = num(20, 200);
    const bool wide = num(0, 4) == 0;
    const int far = wide ? 300 : num(0, 7) == 0 ? 20000 : 2000;
    PATHOBJ* ppo = EngCreatePath();
    for (int f = num(1, 2); f > 0; --f) {
      auto pt = [&] {
        const int side = num(0, 2);
        const FIX x = side == 0 ? (FIX)num(-16 * far, 0) : side == 1 ? (FIX)num(16 * (int)cx, 16 * ((int)cx + far)) : (FIX)num(0, 16 * (int)cx);
        return POINTFIX{x, (FIX)num(-16 * 20, 16 * ((int)cy + 20))};
      };
      PATHOBJ_bMoveTo(ppo, pt());
      for (int k = num(1, 5); k > 0; --k) {
        POINTFIX c = pt();
        PATHOBJ_bPolyLineTo(ppo, &c, 1);
      }
      if (num(0, 3) == 0) PATHOBJ_bCloseFigure(ppo);
    }
    const float width = wide ? (float)num(50, 2000) : (float)num(1, 12);
    LINEATTRS la = Geometric(width, (ULONG)num(0, 2), (ULONG)num(0, 2), (float)num(10, 100) / 10.0f);
    std::vector<FLOAT_LONG> style;
    for (int k = num(1, 4) * 2; k > 0; --k) style.push_back(FLOAT_LONG{wide ? (float)num(5, 200) : (float)num(1, 6)});
    la.fl |= LA_STYLED;
    la.cstyle = (ULONG)style.size();
    la.pstyle = style.data();
    la.elStyleState.e = (float)num(0, 30);
    const Painting paint(rng, cx, cy);
    ASSERT_NO_FATAL_FAILURE(StrokeOnBothRoads(ppo, la, paint, cx, cy, round));
    EngDeletePath(ppo);
  }
}

// A round-capped pen draws over a gap of its dashes that its caps close to within 1/64 pixel,
// and goes round a corner that the gap turns only where the corner's notch stays as shallow.
// Seeded random polylines and curves crossing the bitmap and reaching beyond it, under round
// caps 50 to 2000 pixels wide and every join, with elements of half a pixel to ten (gaps that
// merge and gaps that do not), must set the plain road's pixels.
TEST(EngineRender, ShortGapsOfWideRoundDashesSetThePlainRoadsPixels) {
#ifdef QV_SANITIZED
  const int rounds = 40;
#else
  const int rounds = 300;
#endif
  std::mt19937 rng(20261220);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  for (int round = 0; round < rounds; ++round) {
    const LONG cx = num(20, 300), cy = num(20, 200);
    PATHOBJ* ppo = EngCreatePath();
    for (int f = num(1, 2); f > 0; --f) {
      auto pt = [&] { return POINTFIX{(FIX)num(-16 * 300, 16 * ((int)cx + 300)), (FIX)num(-16 * 300, 16 * ((int)cy + 300))}; };
      PATHOBJ_bMoveTo(ppo, pt());
      for (int k = num(1, 5); k > 0; --k) {
        POINTFIX c[3] = {pt(), pt(), pt()};
        if (num(0, 2) == 0) PATHOBJ_bPolyBezierTo(ppo, c, 3);
        else PATHOBJ_bPolyLineTo(ppo, c, 1);
      }
      if (num(0, 3) == 0) PATHOBJ_bCloseFigure(ppo);
    }
    LINEATTRS la = Geometric((float)num(50, 2000), ENDCAP_ROUND, (ULONG)num(0, 2));
    std::vector<FLOAT_LONG> style;
    for (int k = num(1, 3) * 2; k > 0; --k) style.push_back(FLOAT_LONG{(float)num(2, 40) / 4.0f});
    la.fl |= LA_STYLED | (num(0, 3) == 0 ? (FLONG)LA_STARTGAP : 0u);
    la.cstyle = (ULONG)style.size();
    la.pstyle = style.data();
    la.elStyleState.e = (float)num(0, 30);
    const Painting paint(rng, cx, cy);
    ASSERT_NO_FATAL_FAILURE(StrokeOnBothRoads(ppo, la, paint, cx, cy, round));
    EngDeletePath(ppo);
  }
}

// The fast road fills a figure that repeats an earlier one only as often as it changes the
// fill. Seeded random paths of one to three figures repeated up to 40 times, some copies reversed or moved
// by a sixteenth of a pixel (those stay), in both fill modes, must set the plain road's pixels;
// as fills and as clip paths.
TEST(EngineRender, RepeatedFiguresSetThePlainRoadsPixels) {
  std::mt19937 rng(20261220);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  for (int round = 0; round < 1200; ++round) {
    const LONG cx = num(10, 120), cy = num(10, 120);
    std::vector<std::vector<POINTFIX>> kinds(num(1, 3));
    for (std::vector<POINTFIX>& k : kinds)
      for (int n = num(3, 6); n > 0; --n) k.push_back(POINTFIX{(FIX)num(-16 * 10, 16 * ((int)cx + 10)), (FIX)num(-16 * 10, 16 * ((int)cy + 10))});
    PATHOBJ* ppo = EngCreatePath();
    for (int f = num(1, num(0, 3) ? 12 : 40); f > 0; --f) {
      std::vector<POINTFIX> pts = kinds[(size_t)num(0, (int)kinds.size() - 1)];
      const int how = num(0, 9);
      if (how == 0) std::reverse(pts.begin(), pts.end());
      if (how == 1) pts[0].x += 1;
      const bool curve = pts.size() == 4 && num(0, 3) == 0;
      PATHOBJ_bMoveTo(ppo, pts[0]);
      if (curve) PATHOBJ_bPolyBezierTo(ppo, pts.data() + 1, 3);
      else PATHOBJ_bPolyLineTo(ppo, pts.data() + 1, (ULONG)pts.size() - 1);
      if (num(0, 1)) PATHOBJ_bCloseFigure(ppo);
    }
    const FLONG mode = num(0, 1) ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    Bitmap plain(cx, cy, BMF_1BPP, 1), fast(cx, cy, BMF_1BPP, 1), plainClip(cx, cy, BMF_1BPP, 1), fastClip(cx, cy, BMF_1BPP, 1);
    PATHOBJ* all = RectPath(0, 0, cx, cy);
    for (int road = 0; road < 2; ++road) {
      rt::PlainSwitch use(road == 0);
      ASSERT_TRUE(Fill(road == 0 ? plain : fast, ppo, kBlack, mode)) << "round " << round;
      CLIPOBJ* clip = QvEngCreateClipPath(ppo, mode);
      ASSERT_NE(clip, nullptr) << "round " << round;
      ASSERT_TRUE(Fill(road == 0 ? plainClip : fastClip, all, kBlack, FP_ALTERNATEMODE, clip)) << "round " << round;
      QvEngDeleteClip(clip);
    }
    EXPECT_EQ(fast.Rows(), plain.Rows()) << "round " << round << " mode " << mode;
    EXPECT_EQ(fastClip.Rows(), plainClip.Rows()) << "round " << round;
    EngDeletePath(all);
    EngDeletePath(ppo);
  }
}

// 20,001 copies of one self-crossing figure fill as the figure alone does, and as a clip path
// clip as it does (their crossings made the fill's cost grow with the square of their number).
TEST(EngineRender, ManyCopiesOfAFigureFillAsTheFigure) {
  auto path = [](int copies) {
    PATHOBJ* ppo = EngCreatePath();
    POINTFIX pts[3] = {{5 * 16, 5 * 16}, {9 * 16, 0}, {100 * 16, 100 * 16}};
    for (int i = 0; i < copies; ++i) {
      PATHOBJ_bMoveTo(ppo, POINTFIX{-3 * 16, -9 * 16});
      PATHOBJ_bPolyLineTo(ppo, pts, 3);
    }
    return ppo;
  };
  PATHOBJ *one = path(1), *many = path(20001), *all = RectPath(0, 0, 120, 120);
  for (FLONG mode : {FP_WINDINGMODE, FP_ALTERNATEMODE}) {
    Bitmap a(120, 120, BMF_1BPP, 1), b(120, 120, BMF_1BPP, 1), c(120, 120, BMF_1BPP, 1);
    ASSERT_TRUE(Fill(a, one, kBlack, mode));
    ASSERT_TRUE(Fill(b, many, kBlack, mode));
    CLIPOBJ* clip = QvEngCreateClipPath(many, mode);
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(Fill(c, all, kBlack, FP_ALTERNATEMODE, clip));
    QvEngDeleteClip(clip);
    EXPECT_GT(a.Black(), 100u);
    EXPECT_EQ(b.Rows(), a.Rows()) << "mode " << mode;
    EXPECT_EQ(c.Rows(), a.Rows()) << "mode " << mode;
  }
  EngDeletePath(all);
  EngDeletePath(many);
  EngDeletePath(one);
}

TEST(EngineRender, BadArgumentsFailWithoutDrawing) {
  Bitmap bm(4, 4, BMF_1BPP, 1);
  Brush b(kBlack, bm.so);
  PATHOBJ* ppo = RectPath(0, 0, 4, 4);
  PATHOBJ stranger = {0, 0};
  SURFOBJ none{};
  EXPECT_FALSE(EngFillPath(bm.so, &stranger, nullptr, b.bo, nullptr, kCopy, FP_ALTERNATEMODE));
  EXPECT_FALSE(EngFillPath(&none, ppo, nullptr, b.bo, nullptr, kCopy, FP_ALTERNATEMODE));
  LINEATTRS la{};
  EXPECT_FALSE(EngStrokePath(bm.so, nullptr, nullptr, nullptr, b.bo, nullptr, &la, kCopy));
  // No brush is needed by the mixes that take no colour.
  EXPECT_TRUE(EngFillPath(bm.so, ppo, nullptr, nullptr, nullptr, R2_BLACK | (R2_BLACK << 8), FP_ALTERNATEMODE));
  EXPECT_FALSE(EngFillPath(bm.so, ppo, nullptr, nullptr, nullptr, kCopy, FP_ALTERNATEMODE));
  EXPECT_EQ(bm.Black(), 16u);
  // A path that reaches too far for the rasteriser fails.
  PATHOBJ* far = Poly({{0, 0}, {100000000, 1}, {0, 2}}, true);
  EXPECT_FALSE(Fill(bm, far, kWhite));
  EXPECT_EQ(bm.Black(), 16u);
  EngDeletePath(far);
  EngDeletePath(ppo);
}

}  // namespace
