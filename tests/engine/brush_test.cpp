// Brushes: the pattern surfaces a driver's DrvRealizeBrush receives, and the engine's own
// drawing with hatch, pattern and solid brushes.
#include "platform/engine/dcdraw.h"
#include "tests/engine/raster_util.h"

namespace {

using rt::Bmp;
using rt::Px;

// Ink of the 8x8 hatches: row 3, column 0, and the two diagonals through (0,4) and (0,3).
bool HatchInk(ULONG hatch, LONG x, LONG y) {
  // Each flag tests one stroke. The +8 and the second % 8 keep b's column in 0..7 once 3 - y goes
  // negative: y = 5 gives (-2 + 8) % 8 = 6, so b is inked at (6,5).
  bool h = y == 3, v = x == 0, f = x == (y + 4) % 8, b = x == ((3 - y) % 8 + 8) % 8;
  switch (hatch) {
    case HS_HORIZONTAL: return h;
    case HS_VERTICAL: return v;
    case HS_FDIAGONAL: return f;
    case HS_BDIAGONAL: return b;
    case HS_CROSS: return h || v;
    case HS_DIAGCROSS: return f || b;
  }
  // A hatch value outside the six styles has no ink at all.
  return false;
}

// A 24-bit target in red-green-blue colours, as a printer's device palette gives them.
Bmp RgbTarget(LONG cx, LONG cy) {
  Bmp t(cx, cy, BMF_24BPP);
  // A PAL_RGB palette without entries makes the target's colours plain red-green-blue values, so
  // brush colours reach the translation table below unchanged.
  HPALETTE h = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  EXPECT_TRUE(QvEngSetBitmapPalette(t.h, h));
  EngDeletePalette(h);
  return t;
}

TEST(BrushSurfaces, HatchesComeAsEightByEightOneBitPatterns) {
  Bmp target = RgbTarget(4, 4);
  // Relies on the six hatch styles being consecutive values from HS_HORIZONTAL to HS_DIAGCROSS.
  for (ULONG hatch = HS_HORIZONTAL; hatch <= HS_DIAGCROSS; ++hatch) {
    QvEngBrush b = {QV_BRUSH_HATCH, 0x0000FF, hatch, 0xFFFFFF, nullptr};
    QvEngBrushSurfaces s;
    ASSERT_TRUE(QvEngGetBrushSurfaces(&b, target.so, &s));
    ASSERT_NE(s.psoPattern, nullptr);
    EXPECT_EQ(s.psoMask, nullptr);
    EXPECT_EQ(s.iHatch, hatch);
    EXPECT_EQ(s.psoPattern->iBitmapFormat, (ULONG)BMF_1BPP);
    EXPECT_EQ(s.psoPattern->sizlBitmap.cx, 8);
    EXPECT_EQ(s.psoPattern->sizlBitmap.cy, 8);
    EXPECT_TRUE(s.psoPattern->fjBitmap & BMF_TOPDOWN);
    // Eight 1-bit pixels fill one byte, which padding to 32 bits raises to 4.
    EXPECT_EQ(s.psoPattern->lDelta, 4) << "rows padded to 32 bits, as the driver copies them";
    for (LONG y = 0; y < 8; ++y)
      for (LONG x = 0; x < 8; ++x)
        ASSERT_EQ(Px(s.psoPattern, x, y), HatchInk(hatch, x, y) ? 0u : 1u) << hatch << " " << x << "," << y;
    // Index 0 is the hatch colour, 1 the background, in the target's colours.
    ASSERT_NE(s.pxlo, nullptr);
    // Ink pixels read index 0 and the rest read index 1, so this two-entry table alone decides
    // their colours on the target.
    ASSERT_TRUE(s.pxlo->flXlate & XO_TABLE);
    ASSERT_EQ(s.pxlo->cEntries, 2u);
    EXPECT_EQ(s.pxlo->pulXlate[0], 0x0000FFu);
    EXPECT_EQ(s.pxlo->pulXlate[1], 0xFFFFFFu);
    QvEngFreeBrushSurfaces(&s);
  }
}

TEST(BrushSurfaces, PatternBrushesHandOverTheirBitmap) {
  Bmp target = RgbTarget(4, 4);
  // A 12 by 5 8-bit image in which every pixel is index 200, with a 12-byte stride.
  std::vector<BYTE> px(12 * 5, 200);
  Bmp pattern(QvEngCreateImage(12, 5, 8, px.data(), 12));
  QvEngBrush b = {QV_BRUSH_PATTERN, 0, 0, 0, pattern.h};
  QvEngBrushSurfaces s;
  ASSERT_TRUE(QvEngGetBrushSurfaces(&b, target.so, &s));
  EXPECT_EQ(s.psoPattern, pattern.so);
  EXPECT_GT(s.iHatch, (ULONG)HS_DDI_MAX) << "a pattern brush is not a hatch nor the solid-colour index";
  ASSERT_NE(s.pxlo, nullptr);
  ASSERT_EQ(s.pxlo->cEntries, 256u);
  // Entry 200 of the 256-entry table is the grey 0xC8C8C8, not the raw index 200.
  EXPECT_EQ(s.pxlo->pulXlate[200], 200u * 0x010101u);
  QvEngFreeBrushSurfaces(&s);
  // Solid and null brushes have no pattern surface, so the call fails for both.
  QvEngBrush solid = {QV_BRUSH_SOLID, 0x123456, 0, 0, nullptr}, none = {QV_BRUSH_NULL, 0, 0, 0, nullptr};
  EXPECT_FALSE(QvEngGetBrushSurfaces(&solid, target.so, &s));
  EXPECT_FALSE(QvEngGetBrushSurfaces(&none, target.so, &s));
}

class BrushDrawing : public ::testing::TestWithParam<bool> {
 protected:
  // The switch is built from the test parameter before each test and released after it, so every
  // drawing test runs once with true and once with false.
  void SetUp() override { sw_ = std::make_unique<rt::PlainSwitch>(GetParam()); }
  void TearDown() override { sw_.reset(); }
  std::unique_ptr<rt::PlainSwitch> sw_;
};

// Fills all of dst through EngBitBlt with no source, mask, clip or colour translation. The default
// rop4 0xF0F0 is PATCOPY in both halves. The brush is made and deleted on each call. If
// QvEngCreateBrush gives null, that null is still passed on, and the null-brush test expects the
// blit to fail.
BOOL Fill(SURFOBJ* dst, const QvEngBrush& b, POINTL org, ROP4 rop4 = 0xF0F0) {
  BRUSHOBJ* pbo = QvEngCreateBrush(&b, dst);
  RECTL r = {0, 0, dst->sizlBitmap.cx, dst->sizlBitmap.cy};
  BOOL ok = EngBitBlt(dst, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, pbo, &org, rop4);
  QvEngDeleteBrush(pbo);
  return ok;
}

TEST_P(BrushDrawing, HatchesTileFromTheBrushOrigin) {
  Bmp target = RgbTarget(21, 19);
  // With origin (5,-3), target column 5 maps to hatch column 0 and target row 0 maps to hatch row
  // 3, so HS_HORIZONTAL inks the first row.
  POINTL org = {5, -3};
  for (ULONG hatch = HS_HORIZONTAL; hatch <= HS_DIAGCROSS; ++hatch) {
    QvEngBrush b = {QV_BRUSH_HATCH, 0x00FF00, hatch, 0x808080, nullptr};
    ASSERT_TRUE(Fill(target.so, b, org));
    for (LONG y = 0; y < 19; ++y)
      for (LONG x = 0; x < 21; ++x) {
        // The double modulo wraps negative offsets: x = 2 gives (2 - 5) % 8 = -3, then 5.
        bool ink = HatchInk(hatch, ((x - org.x) % 8 + 8) % 8, ((y - org.y) % 8 + 8) % 8);
        ASSERT_EQ(Px(target.so, x, y), ink ? 0x00FF00u : 0x808080u) << hatch << " " << x << "," << y;
      }
  }
}

TEST_P(BrushDrawing, PatternBrushesTakeTheirOwnColours) {
  // A PBM pattern (set bits black) on a black-and-white page: set bits become 0.
  BYTE bits[3] = {0xA0, 0x40, 0xE0};
  Bmp pattern(QvEngCreateImage(3, 3, 1, bits, 1));
  Bmp page(10, 7, BMF_1BPP);
  QvEngBrush b = {QV_BRUSH_PATTERN, 0, 0, 0, pattern.h};
  ASSERT_TRUE(Fill(page.so, b, POINTL{1, 1}));
  for (LONG y = 0; y < 7; ++y)
    for (LONG x = 0; x < 10; ++x) {
      // With origin (1,1), page pixel (1,1) takes pattern pixel (0,0). Page pixel (0,0) takes
      // pattern pixel (2,2), since ((0 - 1) % 3 + 3) % 3 = 2.
      LONG px = ((x - 1) % 3 + 3) % 3, py = ((y - 1) % 3 + 3) % 3;
      // Pixel px is bit 7 - px of row byte py, so the leftmost pixel is each byte's top bit and
      // only the top three bits of each 1-byte row are used.
      ASSERT_EQ(Px(page.so, x, y), ((bits[py] >> (7 - px)) & 1) ? 0u : 1u) << x << "," << y;
    }
}

TEST_P(BrushDrawing, PatternsOfEveryFormatTakeTheirFormatsColours) {
  // One pixel of a known colour in a pattern of each format (the formats' default colours),
  // tiled over a 24-bit target.
  struct Case {
    ULONG format;
    ULONG pixel;
    ULONG want;  // blue-green-red bytes
  } cases[] = {
      {BMF_1BPP, 1, 0xFFFFFF},       {BMF_4BPP, 9, 0xFF0000},       {BMF_4BPP, 12, 0x0000FF},
      {BMF_8BPP, 0x40, 0x404040},    {BMF_16BPP, 0x7C00, 0xFF0000}, {BMF_16BPP, 0x001F, 0x0000FF},
      {BMF_24BPP, 0x123456, 0x123456}, {BMF_32BPP, 0xFF123456, 0x123456},
  };
  for (const Case& c : cases) {
    // Each case gets fresh surfaces, so no colour from an earlier format remains on the target.
    Bmp pattern(3, 2, c.format), target(7, 5, BMF_24BPP);
    rt::SetPx(pattern.so, 2, 1, c.pixel);
    ASSERT_TRUE(Fill(target.so, QvEngBrush{QV_BRUSH_PATTERN, 0, 0, 0, pattern.h}, POINTL{0, 0}));
    // Pattern pixel (2,1), tiled from (0,0) over a 3 by 2 pattern, lands at (2,1) and again at
    // (5,3), since 5 % 3 = 2 and 3 % 2 = 1. Only those pixels are checked, so the pattern's other
    // pixels do not matter.
    EXPECT_EQ(Px(target.so, 5, 3), c.want) << c.format;
    EXPECT_EQ(Px(target.so, 2, 1), c.want) << c.format;
  }
}

TEST_P(BrushDrawing, SolidColoursAreExactOrDitheredOnOneBit) {
  Bmp rgb(9, 3, BMF_24BPP);
  ASSERT_TRUE(Fill(rgb.so, QvEngBrush{QV_BRUSH_SOLID, 0x336699, 0, 0, nullptr}, POINTL{0, 0}));
  EXPECT_EQ(Px(rgb.so, 4, 1), 0x996633u) << "the entry 0x336699 as blue-green-red bytes of a default bitmap";
  Bmp page(64, 64, BMF_1BPP);
  ASSERT_TRUE(Fill(page.so, QvEngBrush{QV_BRUSH_SOLID, 0x000000, 0, 0, nullptr}, POINTL{0, 0}));
  ULONG white = 0;
  // Pixels read 0 or 1 here, so the sum counts white pixels out of 64 × 64 = 4096.
  for (LONG y = 0; y < 64; ++y)
    for (LONG x = 0; x < 64; ++x) white += Px(page.so, x, y);
  EXPECT_EQ(white, 0u);
  for (ULONG gray : {0x40u, 0x80u, 0xC0u}) {
    ASSERT_TRUE(Fill(page.so, QvEngBrush{QV_BRUSH_SOLID, gray * 0x010101, 0, 0, nullptr}, POINTL{0, 0}));
    white = 0;
    for (LONG y = 0; y < 64; ++y)
      for (LONG x = 0; x < 64; ++x) white += Px(page.so, x, y);
    // The tolerance of 1/64 allows 64 of the 4096 pixels. Gray 0x80 expects about 128/255 × 4096 ≈
    // 2056 white pixels.
    EXPECT_NEAR(white / 4096.0, gray / 255.0, 1.0 / 64 + 1e-9) << gray;
  }
}

TEST_P(BrushDrawing, PathsAndLinesDitherSolidGraysAsBlitsDo) {
  for (ULONG gray : {0x40u, 0x80u, 0xC0u}) {
    SCOPED_TRACE(gray);
    QvEngBrush b = {QV_BRUSH_SOLID, gray * 0x010101, 0, 0, nullptr};
    Bmp blt(32, 16, BMF_1BPP), fill(32, 16, BMF_1BPP), line(32, 16, BMF_1BPP);
    ASSERT_TRUE(Fill(blt.so, b, POINTL{0, 0}));
    BRUSHOBJ* pbo = QvEngCreateBrush(&b, fill.so);
    PATHOBJ* ppo = EngCreatePath();
    RECTL r = {0, 0, 32, 16};
    ASSERT_TRUE(QvEngPathAddRect(ppo, &r));
    POINTL org = {0, 0};
    // Mix 0x0D0D is R2_COPYPEN for both foreground and background, so the path fill copies the
    // brush as the blit's PATCOPY does.
    ASSERT_TRUE(EngFillPath(fill.so, ppo, nullptr, pbo, &org, 0x0D0D, FP_ALTERNATEMODE));
    EngDeletePath(ppo);
    QvEngDeleteBrush(pbo);
    pbo = QvEngCreateBrush(&b, line.so);
    // One horizontal line per row, drawn with the same brush and mix. The per-pixel comparison
    // below requires the dithered gray to fall at the same positions as in the blit.
    for (LONG y = 0; y < 16; ++y) ASSERT_TRUE(EngLineTo(line.so, nullptr, pbo, 0, y, 32, y, nullptr, 0x0D0D));
    QvEngDeleteBrush(pbo);
    for (LONG y = 0; y < 16; ++y)
      for (LONG x = 0; x < 32; ++x) {
        ASSERT_EQ(Px(fill.so, x, y), Px(blt.so, x, y)) << "fill " << x << "," << y;
        ASSERT_EQ(Px(line.so, x, y), Px(blt.so, x, y)) << "line " << x << "," << y;
      }
  }
}

TEST_P(BrushDrawing, ANullBrushCannotBeRealised) {
  Bmp page(8, 8, BMF_1BPP);
  EXPECT_FALSE(Fill(page.so, QvEngBrush{QV_BRUSH_NULL, 0, 0, 0, nullptr}, POINTL{0, 0}));
  QvEngBrush bad = {QV_BRUSH_HATCH, 0, 9, 0, nullptr};
  // Hatch style 9 is outside the six styles, so no brush object is made. Fill then hands EngBitBlt
  // a null brush, which must fail.
  EXPECT_EQ(QvEngCreateBrush(&bad, page.so), nullptr) << "no hatch style 9";
  EXPECT_FALSE(Fill(page.so, bad, POINTL{0, 0}));
}

// A true parameter runs as Plain and false as Fast, which gives the two instantiations distinct
// test names.
INSTANTIATE_TEST_SUITE_P(PlainAndFast, BrushDrawing, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Plain" : "Fast"; });

}  // namespace
