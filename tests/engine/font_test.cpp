// The engine's font objects and transforms: sizing a face from a logical font, the matrix and
// its kind, the four transform modes with their rounding, and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/engine/dc.h"
#include "platform/platform.h"

namespace {

// A face of 2048 design units per em, ascender 1901 and descender 483, average width 1000.
IFIMETRICS Face(WORD weight = 400, USHORT selection = 0) {
  IFIMETRICS ifi{};
  ifi.cjThis = sizeof ifi;
  ifi.fwdUnitsPerEm = 2048;
  ifi.fwdWinAscender = 1901;
  ifi.fwdWinDescender = 483;
  ifi.fwdAveCharWidth = 1000;
  ifi.usWinWeight = weight;
  ifi.fsSelection = selection;
  return ifi;
}

LOGFONTW Logical(LONG height, LONG width = 0, LONG escapement = 0) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfWeight = FW_NORMAL;
  return lf;
}

class EngineFonts : public ::testing::Test {
 protected:
  void TearDown() override {
    for (FONTOBJ* f : made_) QvEngDeleteFont(f);
    QvPlatformFailAllocAfter(-1);
    QvEngCounts c{};
    QvEngGetCounts(&c);
    EXPECT_EQ(c.fonts, 0u);
  }
  FONTOBJ* Make(const LOGFONTW& lf, LONG ppiX = 600, LONG ppiY = 600) {
    FONTOBJ* f = QvEngCreateFontObj(3, &ifi_, &lf, ppiX, ppiY);
    if (f) made_.push_back(f);
    return f;
  }
  POINTL Apply(FONTOBJ* f, ULONG mode, LONG x, LONG y) {
    POINTL p = {x, y};
    EXPECT_TRUE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(f), mode, 1, &p, &p)) << mode;
    return p;
  }
  IFIMETRICS ifi_ = Face();
  std::vector<FONTOBJ*> made_;
};

TEST_F(EngineFonts, HeightsSizeTheEmOrTheCell) {
  // An em of 2048 dots maps design units one to one; a cell of 2384 dots is the same size.
  for (LONG height : {-2048, 1901 + 483}) {
    FONTOBJ* f = Make(Logical(height));
    ASSERT_NE(f, nullptr);
    XFORML m{};
    EXPECT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(f), &m), (ULONG)GX_IDENTITY) << height;
    EXPECT_FLOAT_EQ(m.eM11, 1);
    EXPECT_FLOAT_EQ(m.eM22, 1);
    EXPECT_EQ(Apply(f, XF_LTOL, 1000, 483).x, 1000);
    EXPECT_EQ(Apply(f, XF_LTOL, 1000, 483).y, 483);
  }
  // Twelve points at 600 dpi; the style size is in points.
  FONTOBJ* f = Make(Logical(0));
  EXPECT_EQ(Apply(f, XF_LTOL, 0, 2048).y, 100);
  EXPECT_EQ(f->ulStyleSize, 12u);
  // A width scales x alone: an average character of 1000 units becomes 25 dots.
  FONTOBJ* w = Make(Logical(-100, 25));
  XFORML m{};
  EXPECT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(w), &m), (ULONG)GX_SCALE);
  EXPECT_EQ(Apply(w, XF_LTOL, 1000, 0).x, 25);
  EXPECT_EQ(Apply(w, XF_LTOL, 0, 2048).y, 100);
  // Without a width the resolutions keep the face's proportions: 300 x 600 dpi halves x.
  FONTOBJ* a = Make(Logical(-2048), 300, 600);
  EXPECT_EQ(Apply(a, XF_LTOL, 1000, 0).x, 500);
  EXPECT_EQ(a->sizLogResPpi.cx, 300);
  EXPECT_EQ(a->sizLogResPpi.cy, 600);
}

TEST_F(EngineFonts, EscapementTurnsTheBaselineCounterClockwise) {
  struct {
    LONG escapement;
    POINTL baseline;  // where (1000, 0) goes, y down the page
    POINTL down;      // where (0, 1000) goes
  } cases[] = {
      {0, {1000, 0}, {0, 1000}},      {900, {0, -1000}, {1000, 0}},  {1800, {-1000, 0}, {0, -1000}},
      {2700, {0, 1000}, {-1000, 0}},  {-900, {0, 1000}, {-1000, 0}}, {3600, {1000, 0}, {0, 1000}},
      {450, {707, -707}, {707, 707}},
  };
  for (const auto& c : cases) {
    FONTOBJ* f = Make(Logical(-2048, 0, c.escapement));
    POINTL b = Apply(f, XF_LTOL, 1000, 0), d = Apply(f, XF_LTOL, 0, 1000);
    EXPECT_EQ(b.x, c.baseline.x) << c.escapement;
    EXPECT_EQ(b.y, c.baseline.y) << c.escapement;
    EXPECT_EQ(d.x, c.down.x) << c.escapement;
    EXPECT_EQ(d.y, c.down.y) << c.escapement;
    ULONG kind = c.escapement % 3600 == 0 ? GX_IDENTITY : c.escapement % 1800 == 0 ? GX_SCALE : GX_GENERAL;
    EXPECT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(f), nullptr), kind) << c.escapement;
  }
}

TEST_F(EngineFonts, ModesRoundToPixelsOrSixteenthsAndInvert) {
  FONTOBJ* f = Make(Logical(-1024));        // half a design unit per dot
  EXPECT_EQ(Apply(f, XF_LTOL, 3, 0).x, 2);  // 1.5 rounds away from zero
  EXPECT_EQ(Apply(f, XF_LTOL, -3, 0).x, -2);
  EXPECT_EQ(Apply(f, XF_LTOL, 1, 0).x, 1);
  EXPECT_EQ(Apply(f, XF_LTOFX, 3, 0).x, 24);  // 1.5 dots in 28.4
  EXPECT_EQ(Apply(f, XF_LTOFX, 1, -1).y, -8);
  EXPECT_EQ(Apply(f, XF_INV_LTOL, 5, 0).x, 10);
  EXPECT_EQ(Apply(f, XF_INV_FXTOL, 24, 0).x, 3);
  // Several points at once, in place.
  POINTL pts[3] = {{2, 4}, {-2, -4}, {0, 0}};
  ASSERT_TRUE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(f), XF_LTOL, 3, pts, pts));
  EXPECT_EQ(pts[0].y, 2);
  EXPECT_EQ(pts[1].x, -1);
  EXPECT_EQ(pts[2].x, 0);
}

TEST_F(EngineFonts, RefusalsLeaveTheOutputAlone) {
  FONTOBJ* f = Make(Logical(-2048));
  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(f);
  POINTL p = {1, 1}, out = {7, 7};
  EXPECT_FALSE(XFORMOBJ_bApplyXform(pxo, 4, 1, &p, &out));
  EXPECT_FALSE(XFORMOBJ_bApplyXform(pxo, XF_LTOL, 1, nullptr, &out));
  // A result past 32 bits writes nothing.
  FONTOBJ* big = Make(Logical(-2048 * 4096));
  POINTL far[2] = {{1, 0}, {0x7FFFFFF, 0}};
  EXPECT_FALSE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(big), XF_LTOFX, 2, far, far));
  EXPECT_EQ(far[0].x, 1);
  EXPECT_EQ(out.x, 7);
  // Objects the engine does not know.
  FONTOBJ stranger{};
  XFORMOBJ loose{};
  EXPECT_EQ(FONTOBJ_pifi(&stranger), nullptr);
  EXPECT_EQ(FONTOBJ_pxoGetXform(&stranger), nullptr);
  EXPECT_EQ(FONTOBJ_pifi(nullptr), nullptr);
  EXPECT_EQ(XFORMOBJ_iGetXform(&loose, nullptr), DDI_ERROR);
  EXPECT_FALSE(XFORMOBJ_bApplyXform(&loose, XF_LTOL, 1, &p, &out));
  // A deleted font is forgotten.
  QvEngDeleteFont(f);
  made_.erase(made_.begin());
  EXPECT_EQ(FONTOBJ_pifi(f), nullptr);
  QvEngDeleteFont(f);
  // Bad sizes and no memory make no object.
  LOGFONTW lf = Logical(-100);
  EXPECT_EQ(QvEngCreateFontObj(1, nullptr, &lf, 600, 600), nullptr);
  EXPECT_EQ(QvEngCreateFontObj(1, &ifi_, &lf, 0, 600), nullptr);
  IFIMETRICS empty{};
  EXPECT_EQ(QvEngCreateFontObj(1, &empty, &lf, 600, 600), nullptr);
  QvPlatformFailAllocAfter(0);
  EXPECT_EQ(QvEngCreateFontObj(1, &ifi_, &lf, 600, 600), nullptr);
  QvPlatformFailAllocAfter(-1);
}

TEST_F(EngineFonts, TheObjectNamesItsFaceSizeAndSimulations) {
  ifi_ = Face(400, 0);
  LOGFONTW lf = Logical(-100);
  lf.lfWeight = FW_BOLD;
  lf.lfItalic = 1;
  FONTOBJ* f = Make(lf);
  EXPECT_EQ(f->iFace, 3u);
  EXPECT_NE(f->iUniq, 0u);
  EXPECT_EQ(f->flFontType, (FLONG)(FO_TYPE_DEVICE | FO_SIM_BOLD | FO_SIM_ITALIC));
  EXPECT_EQ(FONTOBJ_pifi(f), &ifi_);
  // A face that is bold and italic already needs no simulation.
  ifi_ = Face(700, FM_SEL_ITALIC | FM_SEL_BOLD);
  FONTOBJ* g = Make(lf);
  EXPECT_EQ(g->flFontType, (FLONG)FO_TYPE_DEVICE);
  EXPECT_NE(g->iUniq, f->iUniq);
}

}  // namespace
