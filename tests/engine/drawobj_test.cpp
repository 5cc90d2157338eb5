// The engine's drawing objects: paths and their batches (restartable enumeration, 28.4
// points, bounds, the shapes of rectangles and ellipses), clip regions and their rectangle
// enumeration in batches and directions, and clip paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/dcdraw.h"

namespace {

struct Batch {
  FLONG flags;
  std::vector<POINTFIX> points;
  bool operator==(const Batch& o) const {
    if (flags != o.flags || points.size() != o.points.size()) return false;
    for (size_t i = 0; i < points.size(); ++i)
      if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
    return true;
  }
};

// Every batch of a path, from a fresh start of the enumeration.
std::vector<Batch> Enumerate(PATHOBJ* ppo) {
  std::vector<Batch> out;
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  BOOL more;
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    if (pd.count) out.push_back(Batch{pd.flags, std::vector<POINTFIX>(pd.pptfx, pd.pptfx + pd.count)});
  } while (more);
  return out;
}

POINTFIX Fx(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

TEST(EnginePath, FiguresBecomeBatchesWithBeginEndCloseAndBezierFlags) {
  // A closed triangle of lines, then an open figure of a bezier followed by a line.
  POINTL pts[] = {{0, 0}, {10, 0}, {10, 10}, {20, 20}, {21, 20}, {22, 21}, {23, 23}, {30, 23}};
  BYTE types[] = {QV_PT_MOVETO, QV_PT_LINETO, QV_PT_LINETO | QV_PT_CLOSEFIGURE, QV_PT_MOVETO,
                  QV_PT_BEZIERTO, QV_PT_BEZIERTO, QV_PT_BEZIERTO, QV_PT_LINETO};
  PATHOBJ* ppo = QvEngCreatePathFromPoints(pts, types, 8);
  ASSERT_NE(ppo, nullptr);
  EXPECT_EQ(ppo->fl, (FLONG)PO_BEZIERS);
  EXPECT_EQ(ppo->cCurves, 4u);  // two lines, one bezier, one line
  std::vector<Batch> want = {
      {PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {Fx(0, 0), Fx(10, 0), Fx(10, 10)}},
      {PD_BEGINSUBPATH | PD_BEZIERS, {Fx(20, 20), Fx(21, 20), Fx(22, 21), Fx(23, 23)}},
      {PD_ENDSUBPATH, {Fx(30, 23)}},
  };
  EXPECT_EQ(Enumerate(ppo), want);
  // The enumeration restarts any number of times and gives the same batches.
  EXPECT_EQ(Enumerate(ppo), want);
  EXPECT_EQ(Enumerate(ppo), want);
  // Past the end: no batch.
  PATHDATA pd;
  EXPECT_FALSE(PATHOBJ_bEnum(ppo, &pd));
  EXPECT_EQ(pd.count, 0u);
  EngDeletePath(ppo);
}

TEST(EnginePath, LongFiguresSpanBatchesOfTheLimit) {
  QvEngSetPathBatchLimit(4);
  std::vector<POINTL> pts;
  std::vector<BYTE> types;
  for (LONG i = 0; i < 10; ++i) {
    pts.push_back(POINTL{i, 2 * i});
    types.push_back(i ? QV_PT_LINETO : QV_PT_MOVETO);
  }
  // Then nine bezier points: batches of three points each.
  for (LONG i = 0; i < 9; ++i) {
    pts.push_back(POINTL{100 + i, 0});
    types.push_back(QV_PT_BEZIERTO);
  }
  PATHOBJ* ppo = QvEngCreatePathFromPoints(pts.data(), types.data(), (ULONG)pts.size());
  QvEngSetPathBatchLimit(0);
  ASSERT_NE(ppo, nullptr);
  std::vector<Batch> got = Enumerate(ppo);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].flags, (FLONG)PD_BEGINSUBPATH);
  EXPECT_EQ(got[0].points.size(), 4u);
  EXPECT_EQ(got[1].flags, 0u);
  EXPECT_EQ(got[1].points.size(), 4u);
  EXPECT_EQ(got[2].points.size(), 2u);
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(got[i].flags, (FLONG)PD_BEZIERS | (i == 5 ? (FLONG)PD_ENDSUBPATH : 0u)) << i;
    EXPECT_EQ(got[i].points.size(), 3u);
  }
  // No point is lost or repeated between batches.
  std::vector<POINTFIX> all;
  for (const Batch& b : got) all.insert(all.end(), b.points.begin(), b.points.end());
  ASSERT_EQ(all.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(all[i].x, pts[i].x * 16);
  EngDeletePath(ppo);
}

// A figure made in place (its points written into the path) has the batches, flags, counts
// and bounds of the same points handed over with their types, at every batch limit.
TEST(EnginePath, FiguresMadeInPlaceEqualFiguresFromPointsAndTypes) {
  struct Case {
    ULONG points;
    bool beziers, close;
  };
  const Case cases[] = {{0, false, false}, {1, false, false}, {2, false, false}, {2, false, true},  {9, false, false},
                        {10, false, true}, {4, true, false}, {4, true, true},   {13, true, false}, {31, true, true}};
  for (ULONG limit : {4u, 5u, 7u, 0u}) {
    for (const Case& c : cases) {
      std::vector<POINTL> pts;
      std::vector<BYTE> types;
      for (ULONG i = 0; i < c.points; ++i) {
        pts.push_back(POINTL{(LONG)(i * 7 % 23), (LONG)(i * i % 31) - 5});
        types.push_back(i == 0 ? QV_PT_MOVETO : c.beziers ? QV_PT_BEZIERTO : QV_PT_LINETO);
      }
      if (c.close && !types.empty()) types.back() |= QV_PT_CLOSEFIGURE;
      QvEngSetPathBatchLimit(limit);
      PATHOBJ* want = QvEngCreatePathFromPoints(pts.data(), types.data(), c.points);
      LONG* at = nullptr;
      PATHOBJ* got = QvEngCreateFigure(c.points, &at);
      QvEngSetPathBatchLimit(0);
      const std::string what = std::to_string(c.points) + (c.beziers ? " beziers" : " lines") +
                               (c.close ? " closed" : "") + ", limit " + std::to_string(limit);
      ASSERT_NE(want, nullptr) << what;
      ASSERT_NE(got, nullptr) << what;
      ASSERT_EQ(at == nullptr, c.points == 0) << what;
      for (ULONG i = 0; i < c.points; ++i) at[2 * i] = pts[i].x, at[2 * i + 1] = pts[i].y;
      ASSERT_TRUE(QvEngEndFigure(got, c.beziers, c.close)) << what;
      EXPECT_EQ(got->cCurves, want->cCurves) << what;
      EXPECT_EQ(got->fl, want->fl) << what;
      RECTFX a, b;
      PATHOBJ_vGetBounds(got, &a);
      PATHOBJ_vGetBounds(want, &b);
      EXPECT_TRUE(a.xLeft == b.xLeft && a.yTop == b.yTop && a.xRight == b.xRight && a.yBottom == b.yBottom) << what;
      const std::vector<Batch> g = Enumerate(got), w = Enumerate(want);
      ASSERT_EQ(g.size(), w.size()) << what;
      for (size_t k = 0; k < g.size(); ++k) {
        EXPECT_EQ(g[k].flags, w[k].flags) << what << " batch " << k;
        ASSERT_EQ(g[k].points.size(), w[k].points.size()) << what << " batch " << k;
        for (size_t i = 0; i < g[k].points.size(); ++i)
          EXPECT_TRUE(g[k].points[i].x == w[k].points[i].x && g[k].points[i].y == w[k].points[i].y) << what;
      }
      EngDeletePath(got);
      EngDeletePath(want);
    }
  }
  // Coordinates the engine cannot take, and beziers not of three points, are refused.
  LONG* at = nullptr;
  PATHOBJ* far = QvEngCreateFigure(2, &at);
  ASSERT_NE(far, nullptr);
  at[0] = at[1] = at[3] = 0;
  at[2] = 1 << 27;
  EXPECT_FALSE(QvEngEndFigure(far, FALSE, FALSE));
  EngDeletePath(far);
  PATHOBJ* odd = QvEngCreateFigure(3, &at);
  ASSERT_NE(odd, nullptr);
  for (int i = 0; i < 6; ++i) at[i] = i;
  EXPECT_FALSE(QvEngEndFigure(odd, TRUE, FALSE));
  EngDeletePath(odd);
}

TEST(EnginePath, MalformedFigureListsAreRefused) {
  POINTL pts[4] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  struct Case {
    const char* what;
    std::vector<BYTE> types;
  } cases[] = {
      {"line before any move", {QV_PT_LINETO, QV_PT_LINETO}},
      {"bezier run of two points", {QV_PT_MOVETO, QV_PT_BEZIERTO, QV_PT_BEZIERTO}},
      {"closed inside a bezier", {QV_PT_MOVETO, QV_PT_BEZIERTO | QV_PT_CLOSEFIGURE, QV_PT_BEZIERTO, QV_PT_BEZIERTO}},
      {"unknown type", {QV_PT_MOVETO, 0x08}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QvEngCreatePathFromPoints(pts, c.types.data(), (ULONG)c.types.size()), nullptr) << c.what;
  // Coordinates that do not fit 28.4.
  POINTL far[2] = {{0, 0}, {1 << 27, 0}};
  BYTE two[2] = {QV_PT_MOVETO, QV_PT_LINETO};
  EXPECT_EQ(QvEngCreatePathFromPoints(far, two, 2), nullptr);
  far[1].x = (1 << 27) - 1;
  PATHOBJ* ok = QvEngCreatePathFromPoints(far, two, 2);
  EXPECT_NE(ok, nullptr);
  EngDeletePath(ok);
}

TEST(EnginePath, FixedPointConversionRoundsTowardMinusInfinity) {
  POINTFIX f = QvEngPointToFix(POINTL{-3, 5});
  EXPECT_EQ(f.x, -48);
  EXPECT_EQ(f.y, 80);
  EXPECT_EQ(QvEngFixToPixel(31), 1);
  EXPECT_EQ(QvEngFixToPixel(-1), -1);
  EXPECT_EQ(QvEngFixToPixel(-16), -1);
  EXPECT_EQ(QvEngFixToPixel(-17), -2);
}

TEST(EnginePath, BuildersContinueAfterACloseAndBoundsTakeControlPoints) {
  PATHOBJ* ppo = EngCreatePath();
  ASSERT_NE(ppo, nullptr);
  // No current point yet.
  POINTFIX p1 = {16, 16};
  EXPECT_FALSE(PATHOBJ_bPolyLineTo(ppo, &p1, 1));
  EXPECT_TRUE(PATHOBJ_bMoveTo(ppo, POINTFIX{0, 0}));
  POINTFIX bez[3] = {{-40, 80}, {200, -30}, {160, 0}};
  EXPECT_FALSE(PATHOBJ_bPolyBezierTo(ppo, bez, 2));
  EXPECT_TRUE(PATHOBJ_bPolyBezierTo(ppo, bez, 3));
  EXPECT_TRUE(PATHOBJ_bCloseFigure(ppo));
  // A line after the close begins a new figure at the closed figure's start.
  POINTFIX p2 = {32, 48};
  EXPECT_TRUE(PATHOBJ_bPolyLineTo(ppo, &p2, 1));
  std::vector<Batch> got = Enumerate(ppo);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].flags, (FLONG)(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS));
  EXPECT_EQ(got[1], (Batch{PD_BEGINSUBPATH | PD_ENDSUBPATH, {POINTFIX{0, 0}, p2}}));
  RECTFX b;
  PATHOBJ_vGetBounds(ppo, &b);
  EXPECT_EQ(b.xLeft, -40);
  EXPECT_EQ(b.yTop, -30);
  EXPECT_EQ(b.xRight, 200);
  EXPECT_EQ(b.yBottom, 80);
  EngDeletePath(ppo);
  // A path the engine does not know: no batch, empty bounds, no crash.
  PATHOBJ stranger = {0, 0};
  PATHDATA pd;
  PATHOBJ_vEnumStart(&stranger);
  EXPECT_FALSE(PATHOBJ_bEnum(&stranger, &pd));
  PATHOBJ_vGetBounds(&stranger, &b);
  EXPECT_EQ(b.xRight, 0);
}

TEST(EnginePath, RectanglesAndEllipsesAreMadeAsGdiMakesThem) {
  PATHOBJ* ppo = EngCreatePath();
  RECTL r = {10, 10, 20, 30};
  ASSERT_TRUE(QvEngPathAddRect(ppo, &r));
  std::vector<Batch> got = Enumerate(ppo);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Batch{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE,
                           {Fx(10, 10), Fx(20, 10), Fx(20, 30), Fx(10, 30), Fx(10, 10)}}));
  EXPECT_EQ(ppo->cCurves, 4u);
  EngDeletePath(ppo);

  ppo = EngCreatePath();
  RECTL e = {0, 0, 100, 60};
  ASSERT_TRUE(QvEngPathAddEllipse(ppo, &e));
  EXPECT_EQ(ppo->fl, (FLONG)(PO_BEZIERS | PO_ELLIPSE));
  EXPECT_EQ(ppo->cCurves, 4u);
  got = Enumerate(ppo);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].flags, (FLONG)(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS));
  ASSERT_EQ(got[0].points.size(), 13u);
  const std::vector<POINTFIX>& p = got[0].points;
  // From the rightmost point up to the top, the left, the bottom and back.
  EXPECT_EQ(p[0].x, 1600);
  EXPECT_EQ(p[0].y, 480);
  EXPECT_EQ(p[3].x, 800);
  EXPECT_EQ(p[3].y, 0);
  EXPECT_EQ(p[6].x, 0);
  EXPECT_EQ(p[9].y, 960);
  EXPECT_EQ(p[12].x, p[0].x);
  EXPECT_EQ(p[12].y, p[0].y);
  // Control points 0.5523 of the radius away from the ends (radii 50 and 30 pixels).
  EXPECT_NEAR(480 - p[1].y, 0.5523 * 30 * 16, 1.0);
  EXPECT_NEAR(p[2].x - 800, 0.5523 * 50 * 16, 1.0);
  // A second figure makes it no longer an ellipse.
  ASSERT_TRUE(QvEngPathAddRect(ppo, &r));
  EXPECT_EQ(ppo->fl, (FLONG)PO_BEZIERS);
  EngDeletePath(ppo);
}

TEST(EnginePath, ResetStyleMarksTheFigureThatFollows) {
  PATHOBJ* ppo = EngCreatePath();
  PATHOBJ_bMoveTo(ppo, Fx(0, 0));
  POINTFIX a = Fx(5, 0);
  PATHOBJ_bPolyLineTo(ppo, &a, 1);
  PATHOBJ_bMoveTo(ppo, Fx(0, 5));
  EXPECT_TRUE(QvEngPathResetStyle(ppo));
  POINTFIX b = Fx(5, 5);
  PATHOBJ_bPolyLineTo(ppo, &b, 1);
  std::vector<Batch> got = Enumerate(ppo);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].flags & PD_RESETSTYLE);
  EXPECT_TRUE(got[1].flags & PD_RESETSTYLE);
  EngDeletePath(ppo);
}

// ---- Clip regions

struct Enum {
  std::vector<std::vector<RECTL>> batches;
  std::vector<BOOL> more;
};

Enum EnumClip(CLIPOBJ* pco, ULONG room, ULONG dir = CD_ANY) {
  Enum e;
  CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, dir, 0);
  std::vector<BYTE> buf(sizeof(ULONG) + room * sizeof(RECTL));
  for (int guard = 0; guard < 100; ++guard) {
    BOOL more = CLIPOBJ_bEnum(pco, (ULONG)buf.size(), (ULONG*)buf.data());
    auto* er = (ENUMRECTS*)buf.data();
    e.batches.emplace_back(er->arcl, er->arcl + er->c);
    e.more.push_back(more);
    if (!more) break;
  }
  return e;
}

std::string Str(const std::vector<RECTL>& rs) {
  std::string s;
  for (const RECTL& r : rs)
    s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
  return s;
}

TEST(EngineClip, OverlappingRectanglesBecomeBandsOfDisjointRectangles) {
  RECTL in[] = {{0, 0, 10, 10}, {5, 5, 15, 15}, {20, 0, 30, 10}, {3, 3, 3, 50}};  // the last is empty
  CLIPOBJ* pco = QvEngCreateClipRects(in, 4);
  ASSERT_NE(pco, nullptr);
  EXPECT_EQ(pco->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(pco->iMode, TC_RECTANGLES);
  EXPECT_NE(pco->iUniq, 0u);
  EXPECT_EQ(Str({pco->rclBounds}), "(0,0,30,15)");
  Enum e = EnumClip(pco, 16);
  ASSERT_EQ(e.batches.size(), 1u);
  EXPECT_EQ(Str(e.batches[0]), "(0,0,10,5)(20,0,30,5)(0,5,15,10)(20,5,30,10)(5,10,15,15)");
  CLIPOBJ* other = QvEngCreateClipRects(in, 1);
  EXPECT_EQ(other->iDComplexity, DC_RECT);
  EXPECT_NE(other->iUniq, pco->iUniq);
  QvEngDeleteClip(other);
  QvEngDeleteClip(pco);

  // Touching rectangles of the same rows merge into one.
  RECTL touch[] = {{0, 0, 5, 5}, {5, 0, 9, 5}, {0, 5, 9, 8}};
  pco = QvEngCreateClipRects(touch, 3);
  EXPECT_EQ(pco->iDComplexity, DC_RECT);
  EXPECT_EQ(Str({pco->rclBounds}), "(0,0,9,8)");
  QvEngDeleteClip(pco);

  pco = QvEngCreateClipRects(nullptr, 0);
  EXPECT_EQ(pco->iDComplexity, DC_RECT);
  EXPECT_EQ(pco->rclBounds.right, pco->rclBounds.left);
  EXPECT_EQ(EnumClip(pco, 4).batches[0].size(), 0u);
  QvEngDeleteClip(pco);
}

TEST(EngineClip, EnumerationComesInBatchesOfTheCallersSizeTheLastWithFalse) {
  // Five rectangles, each in its own band.
  std::vector<RECTL> in;
  for (LONG i = 0; i < 5; ++i) in.push_back(RECTL{i, 10 * i, i + 5, 10 * i + 5});
  CLIPOBJ* pco = QvEngCreateClipRects(in.data(), 5);
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0), 5u);
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 5), 5u);
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 4), 0xFFFFFFFFu);
  struct Case {
    ULONG room;
    std::vector<size_t> sizes;
  } cases[] = {{1, {1, 1, 1, 1, 1}}, {2, {2, 2, 1}}, {4, {4, 1}}, {5, {5}}, {9, {5}}};
  for (const Case& c : cases) {
    // Twice: a restarted enumeration gives the same batches.
    for (int round = 0; round < 2; ++round) {
      Enum e = EnumClip(pco, c.room);
      ASSERT_EQ(e.batches.size(), c.sizes.size()) << c.room;
      std::vector<RECTL> all;
      for (size_t i = 0; i < e.batches.size(); ++i) {
        EXPECT_EQ(e.batches[i].size(), c.sizes[i]) << c.room;
        EXPECT_EQ(e.more[i], i + 1 < e.batches.size() ? TRUE : FALSE) << c.room;
        all.insert(all.end(), e.batches[i].begin(), e.batches[i].end());
      }
      EXPECT_EQ(Str(all), Str(in));
    }
  }
  // A buffer without room for a count, and a type that is not rectangles.
  ULONG small = 0;
  EXPECT_FALSE(CLIPOBJ_bEnum(pco, 2, &small));
  EXPECT_EQ(CLIPOBJ_cEnumStart(pco, TRUE, 7, CD_ANY, 0), 0u);
  Enum none;
  std::vector<BYTE> buf(4 + 16);
  EXPECT_FALSE(CLIPOBJ_bEnum(pco, (ULONG)buf.size(), (ULONG*)buf.data()));
  EXPECT_EQ(((ENUMRECTS*)buf.data())->c, 0u);
  QvEngDeleteClip(pco);
}

TEST(EngineClip, DirectionsOrderBandsAndRectanglesWithinThem) {
  // Two bands of two rectangles: A B over C D.
  RECTL in[] = {{0, 0, 2, 2}, {4, 0, 6, 2}, {0, 4, 2, 6}, {4, 4, 6, 6}};
  CLIPOBJ* pco = QvEngCreateClipRects(in, 4);
  const std::string A = "(0,0,2,2)", B = "(4,0,6,2)", C = "(0,4,2,6)", D = "(4,4,6,6)";
  EXPECT_EQ(Str(EnumClip(pco, 8, CD_RIGHTDOWN).batches[0]), A + B + C + D);
  EXPECT_EQ(Str(EnumClip(pco, 8, CD_LEFTDOWN).batches[0]), B + A + D + C);
  EXPECT_EQ(Str(EnumClip(pco, 8, CD_RIGHTUP).batches[0]), C + D + A + B);
  EXPECT_EQ(Str(EnumClip(pco, 8, CD_LEFTUP).batches[0]), D + C + B + A);
  EXPECT_EQ(Str(EnumClip(pco, 8, CD_ANY).batches[0]), A + B + C + D);
  QvEngDeleteClip(pco);
}

TEST(EngineClip, ClipPathsKeepTheirPathAndRectangleClipsGiveRectangleFigures) {
  // A right triangle whose slanted edge passes between pixel centres: its inside is a band per row.
  PATHOBJ* ppo = EngCreatePath();
  POINTFIX tri[] = {{328, 0}, {0, 328}};
  PATHOBJ_bMoveTo(ppo, POINTFIX{0, 0});
  PATHOBJ_bPolyLineTo(ppo, tri, 2);
  PATHOBJ_bCloseFigure(ppo);
  CLIPOBJ* pco = QvEngCreateClipPath(ppo, FP_ALTERNATEMODE);
  ASSERT_NE(pco, nullptr);
  EXPECT_EQ(pco->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(pco->iMode, TC_PATHOBJ);
  EXPECT_EQ(Str({pco->rclBounds}), "(0,0,21,21)");
  // Row y holds the pixels x with x + y < 20.5.
  Enum e = EnumClip(pco, 64);
  ASSERT_EQ(e.batches[0].size(), 21u);
  for (LONG y = 0; y <= 20; ++y) EXPECT_EQ(Str({e.batches[0][y]}), Str({RECTL{0, y, 21 - y, y + 1}}));
  PATHOBJ* back = CLIPOBJ_ppoGetPath(pco);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back, ppo);
  EXPECT_EQ(Enumerate(back), Enumerate(ppo));
  EngDeletePath(back);
  QvEngDeleteClip(pco);
  // A winding clip comes back as its region's rectangles, which the driver fills alike under
  // either mode; the clip keeps its own copy, so the path can go first.
  pco = QvEngCreateClipPath(ppo, FP_WINDINGMODE);
  EngDeletePath(ppo);
  back = CLIPOBJ_ppoGetPath(pco);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Enumerate(back).size(), 21u);
  EngDeletePath(back);
  QvEngDeleteClip(pco);

  // A rectangle path is a rectangle clip.
  ppo = EngCreatePath();
  RECTL r = {3, 4, 9, 7};
  QvEngPathAddRect(ppo, &r);
  pco = QvEngCreateClipPath(ppo, FP_ALTERNATEMODE);
  EXPECT_EQ(pco->iDComplexity, DC_RECT);
  EXPECT_EQ(Str({pco->rclBounds}), "(3,4,9,7)");
  QvEngDeleteClip(pco);
  EngDeletePath(ppo);

  // A rectangle region as a path: one closed figure per rectangle.
  RECTL two[] = {{0, 0, 2, 2}, {4, 0, 6, 2}};
  pco = QvEngCreateClipRects(two, 2);
  back = CLIPOBJ_ppoGetPath(pco);
  std::vector<Batch> got = Enumerate(back);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], (Batch{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE,
                           {Fx(4, 0), Fx(6, 0), Fx(6, 2), Fx(4, 2), Fx(4, 0)}}));
  EngDeletePath(back);
  QvEngDeleteClip(pco);
  EXPECT_EQ(CLIPOBJ_ppoGetPath(nullptr), nullptr);
}

}  // namespace
