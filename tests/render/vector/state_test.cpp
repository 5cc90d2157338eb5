// The printer state of the vector calls: raster operations, line attributes and dash patterns,
// the skip rules over a page of many objects, the solid brush, clipping with the engine's clip
// objects, and a path the engine draws into a bitmap.
#include <cstring>

#include "platform/engine/dcdraw.h"
#include "render/core/job.h"
#include "tests/render/vector/vector_support.h"

namespace qvvec {
namespace {

FLOATL Fl(float f) { return f; }

LINEATTRS Cosmetic(LONG width = 1) {
  LINEATTRS la{};
  la.elWidth.l = width;
  return la;
}

TEST(RasterOps, Rop4AndMixTables) {
  RopState rop{};
  struct R {
    ULONG rop4;
    LONG op, kind;
  } rops[] = {{0x0000, 0, 1},   {0x5A5A, 90, 1},  {0x6666, 102, 3}, {0xAAF0, 160, 1}, {0xA0A0, 160, 1},
              {0xB8B8, 184, 3}, {0xF0F0, 240, 1}, {0xFFFF, 255, 1}, {0xCCCC, 204, 3}, {0x1234, 204, 3},
              {0xFCFC, 252, 3}, {0x0F0F, 15, 1}};
  for (const R& r : rops) {
    LONG kind = 0;
    EXPECT_EQ(QVRop4ToPrinter(&rop, r.rop4, &kind), r.op) << std::hex << r.rop4;
    EXPECT_EQ(kind, r.kind) << std::hex << r.rop4;
  }
  // The pattern code's flag turns one PATCOPY into 160, then it is 240 again.
  rop.ulFlags = QV_ROPF_PATAND;
  EXPECT_EQ(QVRop4ToPrinter(&rop, 0xF0F0, nullptr), 160);
  EXPECT_EQ(QVRop4ToPrinter(&rop, 0xF0F0, nullptr), 240);
  struct M {
    ULONG mix;
    LONG op;
  } mixes[] = {{0x0101, 0},   {0x0D0D, 240}, {0x0B0D, 160}, {0x0D0B, 240}, {0x0B0B, 160}, {0x0A0A, 165},
               {0x0909, 160}, {0x1010, 255}, {0x0C0C, 175}, {0x0000, 240}, {0x0011, 240}, {0x0B11, 160}};
  for (const M& m : mixes) EXPECT_EQ(QVMixToPrinter(m.mix), m.op) << std::hex << m.mix;
}

class LineAttrs : public VectorTest {
 protected:
  std::string Set(const LINEATTRS& la, XFORMOBJ* xo = nullptr, BOOL* ok = nullptr) {
    BOOL r = QVSetLineAttrs(&pdev_->state, &pdev_->line, &pdev_->chnl, &pdev_->overlay, &la, xo, pdev_->page.lResX);
    if (ok) *ok = r;
    EXPECT_TRUE(r);
    return Out();
  }
};

TEST_F(LineAttrs, WidthCapJoinAndTheSolidLineAreSentOnce) {
  LINEATTRS geo{};
  geo.fl = LA_GEOMETRIC;
  geo.elWidth.e = Fl(0.2f);
  geo.iEndCap = ENDCAP_SQUARE;
  geo.iJoin = JOIN_BEVEL;
  EXPECT_EQ(Set(geo), "\x1D" "1;2;2lwG\x1D" "0;0lpG");
  EXPECT_EQ(Set(geo), "");
  geo.iJoin = JOIN_MITER;
  geo.eMiterLimit = Fl(4.75f);
  pdev_->state.lMiterLimit = 1;
  EXPECT_EQ(Set(geo), "\x1D" "1;2;3lwG\x1D" "1;4mlG");
  geo.eMiterLimit = Fl(9.0f);
  EXPECT_EQ(Set(geo), "");  // the miter limit alone sends nothing
  EXPECT_EQ(Set(Cosmetic(1)), "\x1D" "1;1;1lwG");
  EXPECT_EQ(Set(Cosmetic(1)), "");
  EXPECT_EQ(Set(Cosmetic(3)), "\x1D" "3;1;1lwG");
  // A new page forgets the line.
  QVResetPrinterState(pdev_, FALSE, QV_RESTART_LINE);
  EXPECT_EQ(Set(Cosmetic(3)), "\x1D" "3;1;1lwG\x1D" "0;0lpG");
}

TEST_F(LineAttrs, DashPatternsRotatedToTheStyleState) {
  struct Case {
    FLONG fl;
    std::vector<float> elements;
    float state;
    const char* want;  // the lengths of the pattern command
  } cases[] = {
      // Geometric, identity transform: rotated to 12 units; one element skipped, so a zero dash first.
      {LA_GEOMETRIC, {10, 5}, 12, "0;0;3;10;2"},
      {LA_GEOMETRIC, {10, 5}, 0, "0;10;5"},
      // The state is taken modulo the cycle.
      {LA_GEOMETRIC, {10, 5}, 27, "0;0;3;10;2"},
      // Inside the first dash: rest of the dash, gap, consumed part, and a zero gap to stay even.
      {LA_GEOMETRIC, {10, 5}, 3, "0;7;5;3;0"},
      // An odd count is a cycle of twice its elements: position 30 is in the second copy's 5 (a dash).
      {LA_GEOMETRIC, {10, 5, 3}, 30, "0;3;3;10;5;3;10;2;0"},
      {LA_GEOMETRIC, {10, 5, 3}, 0, "0;10;5;3"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.want);
    std::vector<FLOAT_LONG> style(k.elements.size());
    for (size_t i = 0; i < style.size(); ++i) style[i].e = k.elements[i];
    LINEATTRS la{};
    la.fl = k.fl;
    la.elWidth.e = Fl(1.0f);
    la.iJoin = JOIN_ROUND;
    la.cstyle = (ULONG)style.size();
    la.pstyle = style.data();
    la.elStyleState.e = k.state;
    std::string s = Set(la);
    std::vector<std::string> l = Listing(s);
    std::string pattern;
    for (const std::string& c : l)
      if (c.rfind("dlG", 0) == 0) pattern = c.substr(4);
    EXPECT_EQ(pattern, k.want) << s;
    EXPECT_EQ(Count(l, "lpG"), 1);
    // The same pen again: nothing.
    EXPECT_EQ(Set(la), "");
    QVFreeDashArray(&pdev_->line);
  }
}

TEST_F(LineAttrs, CosmeticDashesInTheDevicesStyleSteps) {
  FLOAT_LONG style[2];
  style[0].l = 3;
  style[1].l = 1;
  LINEATTRS la = Cosmetic();
  la.cstyle = 2;
  la.pstyle = style;
  std::string s = Set(la);
  EXPECT_NE(s.find("\x1D" "0;36;12dlG\x1D" "1;0lpG"), std::string::npos) << s;
  EXPECT_EQ(Set(la), "");
  // Gap first.
  la.fl = LA_STARTGAP;
  s = Set(la);
  EXPECT_NE(s.find("\x1D" "0;0;36;12;0dlG"), std::string::npos) << s;
  // Alternate pens go every time.
  la.fl = LA_ALTERNATE;
  EXPECT_EQ(Set(la), "\x1D" "0;1;1dlG\x1D" "1;0lpG");
  EXPECT_EQ(Set(la), "\x1D" "0;1;1dlG\x1D" "1;0lpG");
  // While an overlay is recorded the pattern is number 16.
  la.fl = 0;
  pdev_->overlay.dwInUse = 1;
  pdev_->overlay.wMode = QV_OVL_CREATE;
  s = Set(la);
  if (QVOvlIsCreate(&pdev_->overlay, QV_OVL_ANY)) {
    EXPECT_NE(s.find("\x1D" "16;36;12dlG"), std::string::npos) << s;
  }
}

TEST_F(LineAttrs, TheTransformIsPartOfThePen) {
  // Geometric dashes: the same world lengths under another scale are other dots.
  FLOAT_LONG style[2];
  style[0].e = 10;
  style[1].e = 5;
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.elWidth.e = Fl(2.0f);
  la.cstyle = 2;
  la.pstyle = style;
  XFORML m{};
  EXPECT_EQ(QVTransLength(nullptr, &style[0].e), 10);
  m.eM11 = 3.0f;
  m.eM12 = 4.0f;
  EXPECT_EQ(QVTransLength(&m, &style[0].e), 50);
  const FLOATL tiny = 0.01f;
  EXPECT_EQ(QVTransLength(&m, &tiny), 1);
  const FLOATL huge = 1e30f;
  EXPECT_GT(QVTransLength(&m, &huge), 0);
  EXPECT_TRUE(QVSetLineStyle(&pdev_->line, &pdev_->chnl, &pdev_->overlay, &la, nullptr, 600));
  EXPECT_NE(Out().find("0;10;5dlG"), std::string::npos);
  EXPECT_TRUE(QVSetLineStyle(&pdev_->line, &pdev_->chnl, &pdev_->overlay, &la, nullptr, 600));
  EXPECT_EQ(Out(), "");
  EXPECT_TRUE(QVSetLineStyle(&pdev_->line, &pdev_->chnl, &pdev_->overlay, &la, &m, 600));
  EXPECT_NE(Out().find("0;50;25dlG"), std::string::npos);
}

// ---- The skip rules over a page

class Page : public VectorTest {};

TEST_F(Page, ManyObjectsInFewPensAndBrushesSendOnlyTheChanges) {
  // Two pens and two brushes; a fixed pseudo-random order of 60 calls.
  FLOAT_LONG dashes[2];
  dashes[0].e = 12;
  dashes[1].e = 6;
  LINEATTRS penA = Cosmetic(1);
  LINEATTRS penB{};
  penB.fl = LA_GEOMETRIC;
  penB.elWidth.e = Fl(5.0f);
  penB.iEndCap = ENDCAP_BUTT;
  penB.iJoin = JOIN_ROUND;
  penB.cstyle = 2;
  penB.pstyle = dashes;
  BRUSHOBJ black{}, gray{}, grayPen{};
  black.iSolidColor = 0x000000;
  gray.iSolidColor = 0x808080;
  grayPen.iSolidColor = 0x404040;
  POINTFIX pts[3] = {{160, 160}, {3200, 160}, {1600, 1600}};
  // The model of what the rules send.
  struct Model {
    std::string line = "", dash = "", select = "", rop = "";
    int lwG = 0, dlG = 0, solid = 0, spE = 0, wfE = 0;
  } model;
  unsigned seed = 12345;
  for (int i = 0; i < 60; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int what = (seed >> 16) % 4;
    PATHOBJ* ppo = EngCreatePath();
    ASSERT_TRUE(PATHOBJ_bMoveTo(ppo, pts[0]));
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(ppo, pts + 1, 2));
    ASSERT_TRUE(PATHOBJ_bCloseFigure(ppo));
    std::string line, dash, select, rop;
    switch (what) {
      case 0:
        ASSERT_TRUE(DrvStrokePath(&so_, ppo, nullptr, nullptr, &black, nullptr, &penA, 0x0D0D));
        line = "1;1;1", dash = "solid", select = "1;100", rop = "2";
        break;
      case 1:
        ASSERT_TRUE(DrvStrokePath(&so_, ppo, nullptr, nullptr, &grayPen, nullptr, &penB, 0x0D0D));
        line = "5;0;1", dash = "12;6", select = "1;gray", rop = "2";
        break;
      case 2:
        ASSERT_TRUE(DrvFillPath(&so_, ppo, nullptr, &black, nullptr, 0x0D0D, FP_ALTERNATEMODE));
        select = "0;100", rop = "1";
        break;
      default:
        ASSERT_TRUE(DrvFillPath(&so_, ppo, nullptr, &gray, nullptr, 0x0D0D, FP_WINDINGMODE));
        select = "0;gray", rop = "1";
        break;
    }
    EngDeletePath(ppo);
    if (!line.empty() && line != model.line) ++model.lwG, model.line = line;
    if (!dash.empty() && dash != model.dash) {
      (dash == "solid" ? model.solid : model.dlG)++;
      model.dash = dash;
    }
    if (select != model.select) ++model.spE, model.select = select;
    if (rop != model.rop) ++model.wfE, model.rop = rop;
  }
  std::vector<std::string> l = Listing(Out());
  EXPECT_EQ(Count(l, "lwG"), model.lwG);
  EXPECT_EQ(Count(l, "dlG"), model.dlG);
  EXPECT_EQ(Count(l, "lpG"), model.dlG + model.solid);
  EXPECT_EQ(Count(l, "spE"), model.spE);
  EXPECT_EQ(Count(l, "wfE"), model.wfE);
  EXPECT_EQ(Count(l, "caE"), 1);   // the whole page, once
  EXPECT_EQ(Count(l, "htmE"), 1);  // the halftone screen, once
  EXPECT_EQ(Count(l, "irG"), 0);   // printer path commands carry the fill mode in drpG
  EXPECT_EQ(Count(l, "drpG"), 60);
  EXPECT_EQ(Count(l, "dmG"), 60);
}

TEST_F(Page, SolidBrushesSelectGrayLevelsAndNoHalftoneMakesThemBlack) {
  BRUSHOBJ red{};
  red.iSolidColor = 0x0000FF;  // red in the low byte
  RECTL r = {0, 0, 10, 10};
  EXPECT_EQ(QVPatFill(pdev_, 0, &red, nullptr, 0x0D0D, &r, FALSE, TRUE, nullptr, QV_OBJ_BRUSH, nullptr, nullptr),
            QV_PATFILL_READY);
  std::vector<std::string> l = Listing(Out());
  ASSERT_EQ(Count(l, "spE"), 1);
  EXPECT_EQ(Count(l, "sp{E"), 0);
  BYTE rgb[3] = {255, 0, 0};
  LONG v = 0;
  const LONG p = QVGetGrayScale(rgb, 101, &v);
  for (const std::string& s : l)
    if (s.rfind("spE", 0) == 0) {
      EXPECT_EQ(s, "spE 0;0;" + std::to_string(p));
    }
  pdev_->page.ulNoHalftone = 1;
  pdev_->state.lGrayPercent = -1;
  QVPatFill(pdev_, 0, &red, nullptr, 0x0D0D, &r, FALSE, TRUE, nullptr, QV_OBJ_PEN, nullptr, nullptr);
  EXPECT_EQ(Listing(Out()), std::vector<std::string>{"spE 1;0;100"});
  // A brush that is not solid is not this branch's: the engine draws it.
  BRUSHOBJ hatch{};
  hatch.iSolidColor = QV_BRUSH_NOT_SOLID;
  EXPECT_EQ(QVPatFill(pdev_, 0, &hatch, nullptr, 0x0D0D, &r, FALSE, TRUE, nullptr, QV_OBJ_BRUSH, nullptr, nullptr),
            QV_PATFILL_ENGINE);
  EXPECT_EQ(Out(), "");
  // Gray levels of 0 or 1 divide nothing by zero.
  EXPECT_EQ(QVGetGrayScale(rgb, 0, &v), QVGetGrayScale(rgb, 1, &v));
}

TEST_F(Page, OldGenerationMixesSetTheBackgroundMode) {
  Flags(0, QV_DEV_NEWGEN);
  BRUSHOBJ gray{};
  gray.iSolidColor = 0x808080;
  struct Case {
    ULONG mix;
    const char* want;
  } cases[] = {
      {0x0101, "spE 0;0;100|owE 1"},  // black: the colour is the mix's
      {0x1010, "spE 0;0;0|owE 1"},     // white
      {0x0D0D, "owE 1|spE 0;0;50"},    // copy pen: the brush's gray
      {0x0B0D, "owE 0|spE 0;0;50"},    // copy pen over a transparent background
      {0x0606, "owE 0|spE 0;0;50"},    // any other mix
  };
  for (const Case& k : cases) {
    pdev_->state.lBkMode = -1;
    pdev_->state.lSelectTarget = -1;
    QVPatFill(pdev_, 0, &gray, nullptr, k.mix, nullptr, FALSE, TRUE, nullptr, QV_OBJ_BRUSH, nullptr, nullptr);
    std::string got;
    for (const std::string& s : Listing(Out()))
      if (s.rfind("spE", 0) == 0 || s.rfind("owE", 0) == 0) got += (got.empty() ? "" : "|") + s;
    EXPECT_EQ(got, k.want) << std::hex << k.mix;
  }
}

// ---- Clipping with the engine's clip objects

class Clipping : public VectorTest {
 protected:
  PATHOBJ* Triangle() {
    PATHOBJ* ppo = EngCreatePath();
    POINTFIX pts[3] = {{1600, 1600}, {16000, 1600}, {8000, 8000}};
    PATHOBJ_bMoveTo(ppo, pts[0]);
    PATHOBJ_bPolyLineTo(ppo, pts + 1, 2);
    PATHOBJ_bCloseFigure(ppo);
    return ppo;
  }
  std::vector<std::string> Fill(CLIPOBJ* pco) {
    PATHOBJ* ppo = Triangle();
    BRUSHOBJ black{};
    EXPECT_TRUE(DrvFillPath(&so_, ppo, pco, &black, nullptr, 0x0D0D, FP_ALTERNATEMODE));
    EngDeletePath(ppo);
    return Listing(Out());
  }
};

TEST_F(Clipping, TheKindsOfClip) {
  RECTL out = {1, 2, 3, 4};
  // None: the whole printable area; the out rectangle is left alone.
  EXPECT_EQ(QVbDoClipObj(pdev_, nullptr, &out), QV_CLIP_WHOLE);
  EXPECT_EQ(out.left, 1);
  EXPECT_EQ(Listing(Out()), std::vector<std::string>{"caE 0;0;4760;6816"});
  // One rectangle.
  RECTL one = {100, 200, 300, 400};
  CLIPOBJ* rect = QvEngCreateClipRects(&one, 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(QVbDoClipObj(pdev_, rect, &out), QV_CLIP_RECT);
  EXPECT_EQ(out.right, 300);
  EXPECT_EQ(Listing(Out()), std::vector<std::string>{"caE 100;200;300;400"});
  // A clip path with printer path commands: the path becomes the clip, out one dot beyond.
  PATHOBJ* tri = Triangle();
  CLIPOBJ* path = QvEngCreateClipPath(tri, FP_ALTERNATEMODE);
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(QVbDoClipObj(pdev_, path, &out), QV_CLIP_PATH);
  EXPECT_EQ(out.left, 100);
  EXPECT_EQ(out.right, 1001);
  EXPECT_EQ(out.bottom, 501);
  std::vector<std::string> l = Listing(Out());
  // The clip rectangle before gives way to the page's clip area, in which the path clips.
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[0], "caE 0;0;4760;6816");
  EXPECT_EQ(l[1], "cmE 2");
  EXPECT_EQ(Count(l, "bgpG"), 1);
  EXPECT_EQ(l.back(), "capG 0;2");
  EXPECT_EQ(Count(l, "caE"), 1);
  // The same clip again: it is the printer's clip still, and nothing is sent.
  out = {};
  EXPECT_EQ(QVbDoClipObj(pdev_, path, &out), QV_CLIP_PATH);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(out.left, 100);
  EXPECT_EQ(out.right, 1001);
  EXPECT_EQ(out.bottom, 501);
  QVEndClipPath(pdev_);
  EXPECT_EQ(Listing(Out()), std::vector<std::string>{"cmE 1"});
  // Without printer path commands a complex clip is left to the caller's rectangle loop.
  Flags(0, QV_DEV_PATHCMD);
  EXPECT_EQ(QVbDoClipObj(pdev_, path, &out), QV_CLIP_ENUM);
  EXPECT_EQ(Out(), "");
  QvEngDeleteClip(path);
  QvEngDeleteClip(rect);
  EngDeletePath(tri);
}

TEST_F(Clipping, EveryRectangleOfAComplexRegionIsDrawnOnce) {
  Flags(0, QV_DEV_PATHCMD);
  RECTL rects[] = {{0, 0, 50, 50}, {100, 0, 150, 50}, {0, 100, 40, 130}, {300, 300, 310, 310}, {60, 200, 90, 220}};
  CLIPOBJ* region = QvEngCreateClipRects(rects, 5);
  ASSERT_NE(region, nullptr);
  ASSERT_EQ(region->iDComplexity, DC_COMPLEX);
  std::vector<std::string> l = Fill(region);
  EXPECT_EQ(Count(l, "caE"), 5);
  EXPECT_EQ(Count(l, "pG"), 5);
  for (const RECTL& r : rects) {
    std::string want = "caE " + std::to_string(r.left) + ";" + std::to_string(r.top) + ";" +
                       std::to_string(r.right) + ";" + std::to_string(r.bottom);
    EXPECT_EQ(std::count(l.begin(), l.end(), want), 1) << want;
  }
  QvEngDeleteClip(region);
}

TEST_F(Clipping, AClipRectangleOffThePageDrawsNothing) {
  RECTL off = {-500, -500, -10, -10};
  CLIPOBJ* pco = QvEngCreateClipRects(&off, 1);
  ASSERT_NE(pco, nullptr);
  std::vector<std::string> l = Fill(pco);
  EXPECT_EQ(Count(l, "caE"), 0);
  EXPECT_EQ(Count(l, "bgpG") + Count(l, "pG"), 0);
  QvEngDeleteClip(pco);
}

TEST_F(Clipping, ThePagesClipAreaIsOneStateWhateverItCameFrom) {
  const LONG w = pdev_->page.lPrintWidth, h = pdev_->page.lPrintHeight;
  QVDoClipRect(&pdev_->page, &pdev_->state, &pdev_->chnl, nullptr);
  Out();
  // A clip rectangle over the whole page, and one beyond it, are the page's area: nothing new.
  const RECTL page = {0, 0, w - 1, h - 1}, beyond = {-5, -5, w + 100, h + 100};
  EXPECT_TRUE(QVDoClipRect(&pdev_->page, &pdev_->state, &pdev_->chnl, &page));
  EXPECT_TRUE(QVDoClipRect(&pdev_->page, &pdev_->state, &pdev_->chnl, &beyond));
  EXPECT_EQ(Out(), "");
  const RECTL part = {0, 0, w - 2, h - 1};
  EXPECT_TRUE(QVDoClipRect(&pdev_->page, &pdev_->state, &pdev_->chnl, &part));
  EXPECT_EQ(Listing(Out()), std::vector<std::string>{"caE 0;0;" + std::to_string(w - 1) + ";" + std::to_string(h)});
  QVDoClipRect(&pdev_->page, &pdev_->state, &pdev_->chnl, nullptr);
  EXPECT_EQ(Listing(Out()), std::vector<std::string>{"caE 0;0;" + std::to_string(w) + ";" + std::to_string(h)});
  EXPECT_TRUE(QVDoClipRect(&pdev_->page, &pdev_->state, &pdev_->chnl, &page));
  EXPECT_EQ(Out(), "");
}

TEST_F(Clipping, ARectangleClipDrawsWithTheOlderCommandsAndKeepsTheFlag) {
  RECTL one = {100, 100, 900, 900};
  CLIPOBJ* pco = QvEngCreateClipRects(&one, 1);
  std::vector<std::string> l = Fill(pco);
  EXPECT_EQ(Count(l, "caE"), 1);
  EXPECT_EQ(Count(l, "pG"), 1);
  EXPECT_EQ(Count(l, "bgpG"), 0);
  EXPECT_TRUE(pdev_->ulDevFlags & QV_DEV_PATHCMD);
  QvEngDeleteClip(pco);
}

TEST_F(Clipping, UnderAClipPathThePathIsDrawnAndTheClipKept) {
  PATHOBJ* tri = Triangle();
  CLIPOBJ* pco = QvEngCreateClipPath(tri, FP_WINDINGMODE);
  std::vector<std::string> l = Fill(pco);
  ASSERT_EQ(Count(l, "capG"), 1);
  ASSERT_EQ(Count(l, "drpG"), 1);
  // The clip path, then the drawn path; the clip stays the printer's.
  auto at = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) - l.begin(); };
  EXPECT_LT(at("capG 0;2"), at("drpG 1;2"));
  EXPECT_EQ(Count(l, "cmE"), 2) << "2cmE before each path, no 1cmE";
  EXPECT_EQ(pdev_->page.ulClipPathId, pco->iUniq);
  // The next call under it draws its path alone.
  l = Fill(pco);
  EXPECT_EQ(Count(l, "capG"), 0);
  EXPECT_EQ(Count(l, "drpG"), 1);
  QvEngDeleteClip(pco);
  EngDeletePath(tri);
}

// What ends the printer's clip path before it is used again: each case is followed by a fill
// under the same clip object, which must send its path again.
TEST_F(Clipping, TheClipPathEndsBeforeOutputThatItMustNotClip) {
  PATHOBJ* tri = Triangle();
  RECTL box = {100, 100, 900, 900};
  const struct {
    const char* name;
    int kind;
  } cases[] = {{"another clip path of the same region", 0}, {"a clip rectangle", 1}, {"no clip", 2},
               {"raw bytes", 3}, {"a new page", 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    CLIPOBJ* pco = QvEngCreateClipPath(tri, FP_ALTERNATEMODE);
    ASSERT_NE(pco, nullptr);
    Fill(pco);
    ASSERT_EQ(pdev_->page.ulClipPathId, pco->iUniq);
    CLIPOBJ* other = k.kind == 0   ? QvEngCreateClipPath(tri, FP_ALTERNATEMODE)
                     : k.kind == 1 ? QvEngCreateClipRects(&box, 1)
                                   : nullptr;
    std::vector<std::string> l;
    if (k.kind <= 2) {
      l = Fill(other);
    } else if (k.kind == 3) {
      const BYTE raw[] = {2, 0, 'O', 'K'};
      EXPECT_EQ(DrvEscape(&so_, PASSTHROUGH, sizeof raw, (PVOID)raw, 0, nullptr), 2u);
      const std::string o = Out();
      EXPECT_EQ(o.substr(o.size() - 2), "OK");
      l = Listing(o.substr(0, o.size() - 2));
    } else {
      ASSERT_TRUE(QVPageSetUp(pdev_, FALSE));
      l = Listing(Out());
    }
    // The clip path ends before anything is drawn or clipped anew.
    const auto end = std::find(l.begin(), l.end(), "cmE 1");
    ASSERT_NE(end, l.end());
    for (auto i = l.begin(); i != end; ++i) EXPECT_TRUE(*i == "dmG 1" || i->rfind("spE", 0) == 0) << *i;
    if (k.kind == 3) {
      EXPECT_EQ(end + 1, l.end());
    }
    l = Fill(pco);
    EXPECT_EQ(Count(l, "capG"), 1);
    QvEngDeleteClip(other);
    QvEngDeleteClip(pco);
  }
  EngDeletePath(tri);
}


// ---- The engine draws what the printer cannot

class HandBackBitmap : public VectorTest {
 protected:
  void SetUp() override {
    VectorTest::SetUp();
    hbm_ = EngCreateBitmap(SIZEL{64, 64}, 8, BMF_1BPP, BMF_TOPDOWN, nullptr);
    ASSERT_NE(hbm_, nullptr);
    pso_ = EngLockSurface((HSURF)hbm_);
    ASSERT_NE(pso_, nullptr);
    std::memset(pso_->pvScan0, 0xFF, 8 * 64);  // white
    pso_->dhpdev = (DHPDEV)pdev_;
    QvEngBrush black = {QV_BRUSH_SOLID, 0x000000, 0, 0, nullptr};
    brush_ = QvEngCreateBrush(&black, pso_);
    ASSERT_NE(brush_, nullptr);
  }
  void TearDown() override {
    if (brush_) QvEngDeleteBrush(brush_);
    if (pso_) EngUnlockSurface(pso_);
    if (hbm_) EngDeleteSurface((HSURF)hbm_);
    VectorTest::TearDown();
  }
  bool Ink(int x, int y) const {
    const BYTE* row = (const BYTE*)pso_->pvScan0 + (LONG)y * pso_->lDelta;
    return !(row[x / 8] & (0x80 >> (x % 8)));
  }
  PATHOBJ* Square() {
    RECTL r = {16, 16, 48, 48};
    PATHOBJ* ppo = EngCreatePath();
    QvEngPathAddRect(ppo, &r);
    return ppo;
  }
  HBITMAP hbm_ = nullptr;
  SURFOBJ* pso_ = nullptr;
  BRUSHOBJ* brush_ = nullptr;
};

TEST_F(HandBackBitmap, AWindingFillOfAnOldGenerationPrinterIsDrawnByTheEngine) {
  Flags(0, QV_DEV_NEWGEN);
  PATHOBJ* ppo = Square();
  ASSERT_TRUE(DrvFillPath(pso_, ppo, nullptr, brush_, nullptr, 0x0D0D, FP_WINDINGMODE));
  EngDeletePath(ppo);
  std::vector<std::string> l = Listing(Out());
  EXPECT_EQ(Count(l, "bgpG") + Count(l, "pG") + Count(l, "bG"), 0);
  EXPECT_TRUE(Ink(32, 32));
  EXPECT_TRUE(Ink(17, 17));
  EXPECT_FALSE(Ink(8, 8));
  EXPECT_FALSE(Ink(56, 32));
}

TEST_F(HandBackBitmap, AFillTooLargeForTheOlderCommandsIsDrawnByTheEngine) {
  Flags(0, QV_DEV_PATHCMD);
  // A figure of 20,000 points along the square's outline.
  PATHOBJ* ppo = EngCreatePath();
  PATHOBJ_bMoveTo(ppo, POINTFIX{16 * 16, 16 * 16});
  std::vector<POINTFIX> pts;
  for (int i = 0; i < 5000; ++i) pts.push_back(POINTFIX{(16 + 32 * i / 5000) * 16 + 8, 16 * 16});
  for (int i = 0; i < 5000; ++i) pts.push_back(POINTFIX{48 * 16, (16 + 32 * i / 5000) * 16});
  for (int i = 0; i < 5000; ++i) pts.push_back(POINTFIX{(48 - 32 * i / 5000) * 16, 48 * 16});
  for (int i = 0; i < 4999; ++i) pts.push_back(POINTFIX{16 * 16, (48 - 32 * i / 5000) * 16});
  ASSERT_TRUE(PATHOBJ_bPolyLineTo(ppo, pts.data(), (ULONG)pts.size()));
  ASSERT_TRUE(PATHOBJ_bCloseFigure(ppo));
  ASSERT_GT(QVGetPathInfo(ppo), QV_PATH_SIZE_MAX);
  ASSERT_TRUE(DrvFillPath(pso_, ppo, nullptr, brush_, nullptr, 0x0D0D, FP_ALTERNATEMODE));
  EngDeletePath(ppo);
  EXPECT_EQ(Count(Listing(Out()), "pG"), 0);
  EXPECT_TRUE(Ink(32, 32));
  EXPECT_FALSE(Ink(60, 60));
}

}  // namespace
}  // namespace qvvec
