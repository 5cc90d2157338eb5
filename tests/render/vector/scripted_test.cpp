// Paths and clips the engine never makes: malformed batches fail with nothing written; clip
// rectangles enumerated to the last one; a clip path that cannot be had falls back to the
// rectangles; the calls the printer cannot draw go to the engine's entries.
#include "tests/render/vector/scripted.h"
#include "tests/render/vector/vector_support.h"

namespace qvvec {
namespace {

POINTFIX P(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

ScriptBatch B(FLONG flags, std::vector<POINTFIX> pts) { return ScriptBatch{flags, std::move(pts)}; }

ScriptPath Triangle() {
  ScriptPath p;
  p.batches = {B(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {P(10, 10), P(200, 10), P(100, 150)})};
  p.po.cCurves = 3;
  return p;
}

class Scripted : public VectorTest {
 protected:
  void SetUp() override {
    VectorTest::SetUp();
    Engine() = HandBack{};
  }
  BOOL Stroke(ScriptPath& p, CLIPOBJ* pco = nullptr, ULONG color = 0) {
    BRUSHOBJ pen{};
    pen.iSolidColor = color;
    LINEATTRS la{};
    la.elWidth.l = 1;
    return DrvStrokePath(&so_, &p.po, pco, nullptr, &pen, nullptr, &la, 0x0D0D);
  }
  BOOL Fill(ScriptPath& p, CLIPOBJ* pco = nullptr, FLONG fl = FP_ALTERNATEMODE, ULONG color = 0) {
    BRUSHOBJ brush{};
    brush.iSolidColor = color;
    return DrvFillPath(&so_, &p.po, pco, &brush, nullptr, 0x0D0D, fl);
  }
  BOOL StrokeFill(ScriptPath& p, ULONG penColor, ULONG fillColor, FLONG fl = FP_ALTERNATEMODE) {
    BRUSHOBJ pen{}, brush{};
    pen.iSolidColor = penColor;
    brush.iSolidColor = fillColor;
    LINEATTRS la{};
    la.elWidth.l = 1;
    return DrvStrokeAndFillPath(&so_, &p.po, nullptr, nullptr, &pen, &la, &brush, nullptr, 0x0D0D, fl);
  }
};

TEST_F(Scripted, MalformedPathsWriteNothingAndFail) {
  struct Case {
    const char* name;
    std::vector<ScriptBatch> batches;
  } cases[] = {
      {"no batch", {}},
      {"empty batch", {B(PD_BEGINSUBPATH, {P(1, 1), P(2, 2)}), B(PD_ENDSUBPATH, {})}},
      {"segments before any figure", {B(0, {P(1, 1), P(2, 2)})}},
      {"bezier batch of four points", {B(PD_BEGINSUBPATH | PD_BEZIERS | PD_ENDSUBPATH, {P(1, 1), P(2, 2), P(3, 3), P(4, 4), P(5, 5)})}},
      {"bezier batch after a figure",
       {B(PD_BEGINSUBPATH, {P(1, 1), P(2, 2)}), B(PD_BEZIERS | PD_ENDSUBPATH, {P(3, 3), P(4, 4)})}},
      {"figure closed, then segments", {B(PD_BEGINSUBPATH | PD_ENDSUBPATH, {P(1, 1), P(2, 2)}), B(0, {P(5, 5)})}},
      {"points missing", {ScriptBatch{PD_BEGINSUBPATH | PD_ENDSUBPATH, {P(1, 1), P(2, 2)}, 2, true}}},
      {"count beyond the points", {ScriptBatch{PD_BEGINSUBPATH | PD_ENDSUBPATH, {}, 0, false}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (ULONG flags : {QV_DEV_NEWGEN | QV_DEV_PATHCMD, (ULONG)QV_DEV_NEWGEN, QV_DEV_NEWGEN | QV_DEV_COMPACT}) {
      pdev_->ulDevFlags = flags;
      ScriptPath p;
      p.batches = k.batches;
      p.po.cCurves = 1;
      Out();
      SetLastError(0);
      EXPECT_FALSE(Stroke(p));
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
      EXPECT_FALSE(Fill(p));
      EXPECT_FALSE(StrokeFill(p, 0, 0));
      EXPECT_EQ(Out(), "");
      // The writers alone: nothing written either.
      for (WORD method : {0, 1, 2}) {
        pdev_->page.wPathMethod = method;
        for (LONG type : {QV_PATH_STROKE, QV_PATH_FILL, QV_PATH_STROKEFILL, QV_PATH_CLIP})
          EXPECT_FALSE(QVCommonPath(pdev_, &p.po, type, FP_ALTERNATEMODE));
      }
      pdev_->page.wPathMethod = 0;
      EXPECT_EQ(Out(), "");
      EXPECT_TRUE(Engine().calls.empty());
    }
  }
  EXPECT_EQ(QVGetPathInfo(nullptr), 0u);
  EXPECT_FALSE(QVCheckPath(nullptr));
}

TEST_F(Scripted, MoreFiguresThanTheCountOfCurvesSays) {
  // The figure table is sized by the figures read, not by the path's count of curves.
  Flags(0, QV_DEV_PATHCMD);
  ScriptPath p;
  for (int i = 0; i < 300; ++i)
    p.batches.push_back(B(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {P(i, 0), P(i + 5, 0), P(i, 5)}));
  p.po.cCurves = 2;
  ASSERT_TRUE(Fill(p));
  Decoded d = Decode(Out(), false);
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(d.figures.size(), 300u);
}

TEST_F(Scripted, FiguresSpanningBatchesKeepTheirCounts) {
  Flags(0, QV_DEV_PATHCMD);
  ScriptPath p;
  p.batches = {B(PD_BEGINSUBPATH, {P(0, 0), P(10, 0)}), B(PD_BEZIERS, {P(20, 5), P(20, 15), P(10, 20)}),
               B(PD_ENDSUBPATH | PD_CLOSEFIGURE, {P(0, 20)}), B(PD_BEGINSUBPATH, {P(100, 100)}),
               B(PD_ENDSUBPATH, {P(150, 100), P(150, 150)})};
  p.po.fl = PO_BEZIERS;
  for (bool fill : {false, true}) {
    for (WORD method : {0, 1, 2}) {
      pdev_->page.wPathMethod = method;
      ASSERT_TRUE(fill ? Fill(p) : Stroke(p));
      Decoded d = Decode(Out(), !fill);
      ASSERT_EQ(d.error, "");
      ASSERT_EQ(d.figures.size(), 2u);
      EXPECT_EQ(d.figures[0].points.size(), 6u);
      EXPECT_EQ(d.figures[0].points[4], (Pt{10, 20}));
      EXPECT_EQ(d.figures[1].points.back(), (Pt{150, 150}));
      if (!fill) {
        EXPECT_TRUE(d.figures[0].closed);
        EXPECT_FALSE(d.figures[1].closed);
      }
    }
  }
}

TEST_F(Scripted, FillsOfNoAreaSendNothingAndFillAndStrokeOnlyStrokes) {
  struct Case {
    const char* name;
    std::vector<ScriptBatch> batches;
    bool area;
  } cases[] = {
      {"rectangle of no width", {B(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {P(10, 10), P(10, 10), P(10, 50), P(10, 50)})}, false},
      {"collinear polygon", {B(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {P(0, 0), P(10, 10), P(30, 30), P(5, 5)})}, false},
      {"one point", {B(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {P(7, 7)})}, false},
      {"two figures of no area", {B(PD_BEGINSUBPATH | PD_ENDSUBPATH, {P(0, 0), P(9, 0)}), B(PD_BEGINSUBPATH | PD_ENDSUBPATH, {P(0, 5), P(0, 9)})}, false},
      {"a line and a triangle", {B(PD_BEGINSUBPATH | PD_ENDSUBPATH, {P(0, 0), P(9, 0)}), B(PD_BEGINSUBPATH | PD_ENDSUBPATH, {P(0, 5), P(9, 5), P(0, 9)})}, true},
      {"a flat curve", {B(PD_BEGINSUBPATH, {P(0, 0)}), B(PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE, {P(2, 2), P(4, 4), P(8, 8)})}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (ULONG flags : {QV_DEV_NEWGEN | QV_DEV_PATHCMD, (ULONG)QV_DEV_NEWGEN, QV_DEV_NEWGEN | QV_DEV_COMPACT}) {
      pdev_->ulDevFlags = flags;
      ScriptPath p;
      p.batches = k.batches;
      p.po.cCurves = 4;
      for (const ScriptBatch& b : p.batches)
        if (b.flags & PD_BEZIERS) p.po.fl = PO_BEZIERS;
      Out();
      ASSERT_TRUE(Fill(p));
      const std::string fill = Out();
      EXPECT_EQ(fill.empty(), !k.area);
      ASSERT_TRUE(StrokeFill(p, 0, 0));
      const std::string both = Out();
      // Stroke and fill of no area draws as a stroke: draw mode 0 only.
      bool strokeOnly = true;
      for (const Cmd& c : Commands(both))
        if (c.name == "dmG" && (c.nums.empty() || c.nums[0] != 0)) strokeOnly = false;
      EXPECT_EQ(strokeOnly, !k.area) << both;
    }
  }
}

TEST_F(Scripted, CountsBeyondTheCompactFormGoOutAsText) {
  // One batch of 69,001 points: its count, and the figure's, do not fit the compact form.
  ScriptPath p;
  std::vector<POINTFIX> pts;
  for (LONG i = 0; i < 69001; ++i) pts.push_back(P(i % 1000, i / 1000));
  p.batches = {B(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, pts)};
  p.po.cCurves = 1;
  struct Case {
    ULONG flags;
    LONG type;
  } cases[] = {{QV_DEV_NEWGEN | QV_DEV_COMPACT | QV_DEV_PATHCMD, QV_PATH_FILL},
               {QV_DEV_NEWGEN | QV_DEV_COMPACT, QV_PATH_FILL},
               {QV_DEV_NEWGEN | QV_DEV_COMPACT | QV_DEV_PATHCMD, QV_PATH_STROKE}};
  for (const Case& k : cases) {
    pdev_->ulDevFlags = k.flags;
    Out();
    ASSERT_TRUE(QVCommonPath(pdev_, &p.po, k.type, FP_ALTERNATEMODE));
    Decoded d = Decode(Out(), k.type == QV_PATH_STROKE);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.compactItems, 0) << k.flags;
    ASSERT_EQ(d.figures.size(), 1u);
    EXPECT_GE(d.figures[0].points.size(), 69001u);
  }
  // A closed figure's stroke carries its count as one figure: text. Open, it is a polyline,
  // cut below the limit, and stays compact.
  pdev_->ulDevFlags = QV_DEV_NEWGEN | QV_DEV_COMPACT;
  Out();
  ASSERT_TRUE(QVCommonPath(pdev_, &p.po, QV_PATH_STROKE, 0));
  EXPECT_EQ(Decode(Out(), true).compactItems, 0);
  p.batches[0].flags = PD_BEGINSUBPATH | PD_ENDSUBPATH;
  ASSERT_TRUE(QVCommonPath(pdev_, &p.po, QV_PATH_STROKE, 0));
  EXPECT_GT(Decode(Out(), true).compactItems, 0);
}

TEST_F(Scripted, ClipRectanglesAreEnumeratedToTheLastOne) {
  Flags(0, QV_DEV_PATHCMD);
  ScriptClip clip;
  clip.co.iDComplexity = DC_COMPLEX;
  clip.co.iMode = TC_RECTANGLES;
  clip.co.rclBounds = {0, 0, 500, 500};
  clip.rects = {{0, 0, 10, 10}, {20, 0, 30, 10}, {-50, -50, -5, -5}, {40, 40, 50, 50}};
  ScriptPath p = Triangle();
  ASSERT_TRUE(Fill(p, &clip.co));
  std::vector<std::string> l = Listing(Out());
  // The rectangle off the page is skipped; the last one, which came with FALSE, is drawn.
  EXPECT_EQ(Count(l, "caE"), 3);
  EXPECT_EQ(Count(l, "pG"), 3);
  EXPECT_EQ(l[l.size() - 2], "caE 40;40;50;50");
  // The line entry the same way (NT 4.0 build).
#if defined(QV_NT40)
  BRUSHOBJ pen{};
  ASSERT_TRUE(DrvLineTo(&so_, &clip.co, &pen, 1, 2, 300, 400, nullptr, 0x0D0D));
  l = Listing(Out());
  EXPECT_EQ(Count(l, "lG"), 3);
  EXPECT_EQ(Count(l, "caE"), 3);
#endif
}

TEST_F(Scripted, AClipPathThatCannotBeHadFallsBackToTheRectangles) {
  ScriptClip clip;
  clip.co.iDComplexity = DC_COMPLEX;
  clip.co.iMode = TC_PATHOBJ;
  clip.co.iUniq = 7;
  clip.rects = {{0, 0, 10, 10}, {20, 0, 30, 10}};
  // No path at all.
  RECTL out{};
  EXPECT_EQ(QVbDoClipObj(pdev_, &clip.co, &out), QV_CLIP_ENUM);
  EXPECT_EQ(Out(), "");
  // A malformed path: nothing written, the path deleted, the id not remembered.
  ScriptPath bad;
  bad.batches = {B(0, {P(1, 1)})};
  clip.path = &bad;
  EXPECT_EQ(QVbDoClipObj(pdev_, &clip.co, &out), QV_CLIP_ENUM);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(bad.deletes, 1);
  EXPECT_EQ(pdev_->page.ulClipPathId, 0u);
  // The fill then draws once per rectangle under clip areas.
  ScriptPath p = Triangle();
  ASSERT_TRUE(Fill(p, &clip.co));
  std::vector<std::string> l = Listing(Out());
  EXPECT_EQ(Count(l, "caE"), 2);
  EXPECT_EQ(Count(l, "capG"), 0);
  EXPECT_EQ(Count(l, "drpG"), 2);
  // A good path is the printer's clip, and is deleted.
  ScriptPath good = Triangle();
  clip.path = &good;
  EXPECT_EQ(QVbDoClipObj(pdev_, &clip.co, &out), QV_CLIP_PATH);
  EXPECT_EQ(good.deletes, 1);
  EXPECT_EQ(pdev_->page.ulClipPathId, 7u);
  EXPECT_EQ(out.right, 201);
}

TEST_F(Scripted, AWriteThatFailsIsNoClipSet) {
  FailingSink sink;
  sink.left = 0;
  QVSetChnlSink(&pdev_->chnl, FailingWrite, &sink);
  ScriptClip clip;
  clip.co.iDComplexity = DC_COMPLEX;
  clip.co.iMode = TC_PATHOBJ;
  clip.co.iUniq = 9;
  ScriptPath big;
  std::vector<POINTFIX> pts;
  for (int i = 0; i < 3000; ++i) pts.push_back(P(i, i % 7));
  big.batches = {B(PD_BEGINSUBPATH | PD_ENDSUBPATH, pts)};
  clip.path = &big;
  RECTL out{};
  EXPECT_EQ(QVbDoClipObj(pdev_, &clip.co, &out), QV_CLIP_ENUM);
  EXPECT_EQ(pdev_->chnl.lState, QV_CHNL_CLOSED);
  EXPECT_EQ(pdev_->page.ulClipPathId, 0u);
  // Calls on a closed channel succeed at once.
  ScriptPath p = Triangle();
  EXPECT_TRUE(Fill(p));
  EXPECT_TRUE(Engine().calls.empty());
}

TEST_F(Scripted, WhatThePrinterCannotDrawGoesToTheEngine) {
  ScriptPath p = Triangle();
  BRUSHOBJ hatch{};
  hatch.iSolidColor = QV_BRUSH_NOT_SOLID;
  LINEATTRS la{};
  la.elWidth.l = 1;
  // A brush that is not solid (its branch answers that the engine draws).
  EXPECT_TRUE(DrvStrokePath(&so_, &p.po, nullptr, nullptr, &hatch, nullptr, &la, 0x0D0D));
  EXPECT_TRUE(DrvFillPath(&so_, &p.po, nullptr, &hatch, nullptr, 0x0D0D, FP_WINDINGMODE));
  EXPECT_EQ(Engine().calls, (std::vector<std::string>{"EngStrokePath", "EngFillPath 2"}));
  std::vector<std::string> l = Listing(Out());
  EXPECT_EQ(Count(l, "bgpG") + Count(l, "drpG"), 0);
  // An old-generation printer with a winding fill: the engine fills; with an alternate fill the
  // printer does.
  Engine() = HandBack{};
  Flags(0, QV_DEV_NEWGEN);
  EXPECT_TRUE(Fill(p, nullptr, FP_WINDINGMODE));
  EXPECT_TRUE(Fill(p, nullptr, FP_ALTERNATEMODE));
  EXPECT_EQ(Engine().calls, std::vector<std::string>{"EngFillPath 2"});
  EXPECT_EQ(Count(Listing(Out()), "drpG"), 1);
  // Above the size limit (without printer path commands) the engine draws fills.
  Engine() = HandBack{};
  Flags(QV_DEV_NEWGEN, QV_DEV_PATHCMD);
  ScriptPath big;
  for (int b = 0; b < 6; ++b) {
    std::vector<POINTFIX> pts;
    for (int i = 0; i < 3000; ++i) pts.push_back(P(i, b * 10 + i % 5));
    big.batches.push_back(B(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, pts));
  }
  EXPECT_GT(QVGetPathInfo(&big.po), QV_PATH_SIZE_MAX);
  EXPECT_TRUE(Fill(big));
  EXPECT_TRUE(StrokeFill(big, 0, 0));
  EXPECT_TRUE(Stroke(big));  // strokes have no size limit
  EXPECT_EQ(Engine().calls, (std::vector<std::string>{"EngFillPath 1", "EngStrokeAndFillPath"}));
  // The engine's failure is the call's.
  Engine() = HandBack{};
  Engine().result = FALSE;
  EXPECT_FALSE(Fill(big));
}

TEST_F(Scripted, AnEngineStrokeLiesOverThePrintersFill) {
  ScriptPath p = Triangle();
  // The fill is the printer's, the stroke's brush is not: the fill is drawn first.
  BRUSHOBJ hatch{}, brush{};
  hatch.iSolidColor = QV_BRUSH_NOT_SOLID;
  brush.iSolidColor = 0x808080;
  LINEATTRS la{};
  la.elWidth.l = 1;
  Out();
  ASSERT_TRUE(DrvStrokeAndFillPath(&so_, &p.po, nullptr, nullptr, &hatch, &la, &brush, nullptr, 0x0D0D,
                                   FP_ALTERNATEMODE));
  EXPECT_EQ(Engine().calls, std::vector<std::string>{"EngStrokePath"});
  std::vector<std::string> l = Listing(Out());
  EXPECT_EQ(Count(l, "drpG"), 1);
  EXPECT_NE(std::find(l.begin(), l.end(), "dmG 1"), l.end());
  EXPECT_NE(std::find(l.begin(), l.end(), "drpG 1;2"), l.end());
  // Both the printer's: one path filled and stroked.
  Engine() = HandBack{};
  ASSERT_TRUE(StrokeFill(p, 0, 0x808080, FP_WINDINGMODE));
  l = Listing(Out());
  EXPECT_TRUE(Engine().calls.empty());
  EXPECT_NE(std::find(l.begin(), l.end(), "drpG 1;3"), l.end());
  EXPECT_NE(std::find(l.begin(), l.end(), "dmG 2"), l.end());
}

TEST_F(Scripted, TheOpeningOfEveryEntry) {
  ScriptPath p = Triangle();
  BRUSHOBJ brush{};
  LINEATTRS la{};
  // A no-operation mix draws nothing and succeeds.
  EXPECT_TRUE(DrvStrokePath(&so_, &p.po, nullptr, nullptr, &brush, nullptr, &la, 0x0B0B));
  EXPECT_TRUE(DrvFillPath(&so_, &p.po, nullptr, &brush, nullptr, 0x0B0B, FP_ALTERNATEMODE));
  EXPECT_EQ(Out(), "");
  // Not this driver's device.
  SURFOBJ other{};
  alignas(16) ULONG wrong = 0x1234;  // read as a device's first word
  other.dhpdev = (DHPDEV)&wrong;
  SetLastError(0);
  EXPECT_FALSE(DrvFillPath(&other, &p.po, nullptr, &brush, nullptr, 0x0D0D, FP_ALTERNATEMODE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // A closed channel: success without output.
  pdev_->chnl.lState = QV_CHNL_CLOSED;
  EXPECT_TRUE(DrvStrokePath(&so_, &p.po, nullptr, nullptr, &brush, nullptr, &la, 0x0D0D));
  EXPECT_EQ(pdev_->psoCurrent, &so_);
  EXPECT_EQ(Out(), "");
}

TEST_F(Scripted, AWindingFillInFigureCommandsCarriesItsFillMode) {
  Flags(0, QV_DEV_PATHCMD);
  ScriptPath p = Triangle();
  ASSERT_TRUE(Fill(p, nullptr, FP_WINDINGMODE));
  ASSERT_TRUE(Fill(p, nullptr, FP_WINDINGMODE));
  ASSERT_TRUE(Fill(p, nullptr, FP_ALTERNATEMODE));
  std::vector<std::string> l = Listing(Out());
  EXPECT_EQ(Count(l, "irG"), 2);
  EXPECT_NE(std::find(l.begin(), l.end(), "irG 1"), l.end());
  EXPECT_NE(std::find(l.begin(), l.end(), "irG 0"), l.end());
}


#if defined(QV_NT40)
TEST_F(Scripted, LinesOfTheLineEntry) {
  BRUSHOBJ pen{};
  ASSERT_TRUE(DrvLineTo(&so_, nullptr, &pen, 1, 2, 300, -400, nullptr, 0x0D0D));
  ASSERT_TRUE(DrvLineTo(&so_, nullptr, &pen, 5, 6, 7, 8, nullptr, 0x0D0D));
  std::string s = Out();
  // One-dot solid line once; each line as its four numbers.
  EXPECT_NE(s.find("\x1D" "1;0;3lwG\x1D" "0;0lpG"), std::string::npos);
  EXPECT_NE(s.find("\x1D" "1;2;300;-400lG"), std::string::npos);
  EXPECT_NE(s.find("\x1D" "5;6;7;8lG"), std::string::npos);
  std::vector<std::string> l = Listing(s);
  EXPECT_EQ(Count(l, "lwG"), 1);
  EXPECT_EQ(Count(l, "lpG"), 1);
  // Compact: numbers and command 2.
  Flags(QV_DEV_COMPACT);
  ASSERT_TRUE(DrvLineTo(&so_, nullptr, &pen, 1, 2, 3, 4, nullptr, 0x0D0D));
  EXPECT_NE(Out().find("\x01\x02\x03\x04\xF2"), std::string::npos);
  // Beyond the compact range: text.
  ASSERT_TRUE(DrvLineTo(&so_, nullptr, &pen, 1, 2, 70000, 4, nullptr, 0x0D0D));
  EXPECT_NE(Out().find("\x1D" "1;2;70000;4lG"), std::string::npos);
  // A brush the printer cannot take goes to the engine.
  BRUSHOBJ hatch{};
  hatch.iSolidColor = QV_BRUSH_NOT_SOLID;
  ASSERT_TRUE(DrvLineTo(&so_, nullptr, &hatch, 1, 2, 3, 4, nullptr, 0x0D0D));
  EXPECT_EQ(Engine().calls, std::vector<std::string>{"EngLineTo"});
}
#endif

}  // namespace
}  // namespace qvvec
