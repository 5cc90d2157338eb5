// EngStretchBlt: sampling, mirroring, the modes that keep black or white lines when
// shrinking, halftoning onto 1-bit bitmaps, the mask at the source's scale, and the edges.
#include "tests/engine/raster_util.h"

namespace {

using rt::Bmp;
using rt::Px;

class Stretching : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { sw_ = std::make_unique<rt::PlainSwitch>(GetParam()); }
  void TearDown() override { sw_.reset(); }
  std::unique_ptr<rt::PlainSwitch> sw_;
};

BOOL Stretch(SURFOBJ* dst, SURFOBJ* src, RECTL d, RECTL s, ULONG mode, SURFOBJ* mask = nullptr, POINTL mp = {0, 0},
         POINTL ht = {0, 0}, CLIPOBJ* clip = nullptr) {
  return EngStretchBlt(dst, src, mask, clip, nullptr, nullptr, &ht, &d, &s, &mp, mode);
}

TEST_P(Stretching, WholeFactorsRepeatAndDropPixelsExactly) {
  for (ULONG format : {BMF_1BPP, BMF_24BPP}) {
    Bmp src(7, 5, format);
    std::mt19937 rng(4);
    rt::Randomize(src.so, rng);
    Bmp big(21, 15, format);
    ASSERT_TRUE(Stretch(big.so, src.so, {0, 0, 21, 15}, {0, 0, 7, 5}, COLORONCOLOR));
    for (LONG y = 0; y < 15; ++y)
      for (LONG x = 0; x < 21; ++x) ASSERT_EQ(Px(big.so, x, y), Px(src.so, x / 3, y / 3)) << x << "," << y;
    // Back down by three: one pixel of each block.
    Bmp small(7, 5, format);
    ASSERT_TRUE(Stretch(small.so, big.so, {0, 0, 7, 5}, {0, 0, 21, 15}, COLORONCOLOR));
    std::string where;
    EXPECT_TRUE(rt::SamePixels(small.so, src.so, &where)) << where;
  }
}

TEST_P(Stretching, ReversedSidesMirror) {
  Bmp src(9, 4, BMF_24BPP), flat(9, 4, BMF_24BPP), mirrored(9, 4, BMF_24BPP), both(9, 4, BMF_24BPP);
  std::mt19937 rng(5);
  rt::Randomize(src.so, rng);
  ASSERT_TRUE(Stretch(mirrored.so, src.so, {9, 4, 0, 0}, {0, 0, 9, 4}, COLORONCOLOR));
  ASSERT_TRUE(Stretch(both.so, src.so, {9, 4, 0, 0}, {9, 4, 0, 0}, COLORONCOLOR));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 9; ++x) {
      ASSERT_EQ(Px(mirrored.so, x, y), Px(src.so, 8 - x, 3 - y));
      ASSERT_EQ(Px(both.so, x, y), Px(src.so, x, y)) << "a reversed source undoes a reversed target";
    }
}

// A white 1-bit page with black lines one dot wide on every fourth row.
Bmp Lines(LONG cx, LONG cy, bool blackLines) {
  Bmp b(cx, cy, BMF_1BPP);
  EngEraseSurface(b.so, nullptr, blackLines ? 1 : 0);
  for (LONG y = 1; y < cy; y += 4)
    for (LONG x = 0; x < cx; ++x) rt::SetPx(b.so, x, y, blackLines ? 0 : 1);
  return b;
}

TEST_P(Stretching, BlackOnWhiteKeepsBlackLinesWhiteOnBlackKeepsWhite) {
  Bmp black = Lines(16, 64, true), white = Lines(16, 64, false);
  Bmp a(16, 16, BMF_1BPP), b(16, 16, BMF_1BPP), c(16, 16, BMF_1BPP);
  ASSERT_TRUE(Stretch(a.so, black.so, {0, 0, 16, 16}, {0, 0, 16, 64}, BLACKONWHITE));
  ASSERT_TRUE(Stretch(b.so, white.so, {0, 0, 16, 16}, {0, 0, 16, 64}, WHITEONBLACK));
  ASSERT_TRUE(Stretch(c.so, black.so, {0, 0, 16, 16}, {0, 0, 16, 64}, COLORONCOLOR));
  ULONG sampledBlack = 0;
  for (LONG y = 0; y < 16; ++y)
    for (LONG x = 0; x < 16; ++x) {
      ASSERT_EQ(Px(a.so, x, y), 0u) << "every row of four holds a black line";
      ASSERT_EQ(Px(b.so, x, y), 1u);
      sampledBlack += Px(c.so, x, y) == 0;
    }
  EXPECT_EQ(sampledBlack, 0u) << "sampling misses lines one dot wide";
  // The pixels are combined as values: AND and OR of what they translate to.
  Bmp g(2, 1, BMF_8BPP), one(1, 1, BMF_8BPP);
  rt::SetPx(g.so, 0, 0, 0xF0);
  rt::SetPx(g.so, 1, 0, 0x3C);
  ASSERT_TRUE(Stretch(one.so, g.so, {0, 0, 1, 1}, {0, 0, 2, 1}, BLACKONWHITE));
  EXPECT_EQ(Px(one.so, 0, 0), 0x30u);
  ASSERT_TRUE(Stretch(one.so, g.so, {0, 0, 1, 1}, {0, 0, 2, 1}, WHITEONBLACK));
  EXPECT_EQ(Px(one.so, 0, 0), 0xFCu);
}

// A uniform gray image halftoned onto a 1-bit bitmap: the share of white dots.
double WhiteShare(ULONG gray, LONG side, POINTL ht = {0, 0}, Bmp* out = nullptr) {
  std::vector<BYTE> px((size_t)side * side, (BYTE)gray);
  HBITMAP h = QvEngCreateImage(side, side, 8, px.data(), side);
  Bmp src(h), dst(side, side, BMF_1BPP);
  EXPECT_TRUE(Stretch(dst.so, src.so, {0, 0, side, side}, {0, 0, side, side}, HALFTONE, nullptr, {0, 0}, ht));
  ULONG white = 0;
  for (LONG y = 0; y < side; ++y)
    for (LONG x = 0; x < side; ++x) white += Px(dst.so, x, y);
  if (out) *out = std::move(dst);
  return (double)white / (side * side);
}

TEST_P(Stretching, HalftoneDensityFollowsTheGrayLevel) {
  EXPECT_EQ(WhiteShare(0, 16), 0.0);
  EXPECT_EQ(WhiteShare(255, 16), 1.0);
  double last = 0;
  for (ULONG g = 0; g <= 255; g += 5) {
    double share = WhiteShare(g, 16);
    EXPECT_NEAR(share, g / 255.0, 1.0 / 64 + 1e-9) << g;
    EXPECT_GE(share, last) << g;
    last = share;
  }
}

TEST_P(Stretching, HalftoneOriginShiftsTheScreen) {
  Bmp a, b;
  WhiteShare(100, 24, {0, 0}, &a);
  WhiteShare(100, 24, {3, 5}, &b);
  for (LONG y = 0; y < 16; ++y)
    for (LONG x = 0; x < 16; ++x) ASSERT_EQ(Px(b.so, x + 3, y + 5), Px(a.so, x, y));
}

TEST_P(Stretching, HalftoneIsTheSameWithAMaskThatTakesEverything) {
  // The sampled halftone has a road of its own without a mask; a mask of all ones takes the
  // general road and must give the same dots.
  std::vector<BYTE> px(23 * 17);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (BYTE)(i * 37);
  Bmp src(QvEngCreateImage(23, 17, 8, px.data(), 23)), mask(23, 17, BMF_1BPP);
  EngEraseSurface(mask.so, nullptr, 1);
  Bmp a(51, 40, BMF_1BPP), b(51, 40, BMF_1BPP);
  ASSERT_TRUE(Stretch(a.so, src.so, {2, 1, 50, 39}, {0, 0, 23, 17}, HALFTONE, nullptr, {0, 0}, {1, 2}));
  ASSERT_TRUE(Stretch(b.so, src.so, {2, 1, 50, 39}, {0, 0, 23, 17}, HALFTONE, mask.so, {0, 0}, {1, 2}));
  std::string where;
  EXPECT_TRUE(rt::SamePixels(a.so, b.so, &where)) << where;
}

TEST_P(Stretching, UnscaledHalftoneOfBlackAndWhiteIsACopy) {
  // Set bits black (a PBM's sense): the target's bits are their inverse.
  std::mt19937 rng(8);
  std::vector<BYTE> bits(8 * 20);
  for (BYTE& b : bits) b = (BYTE)rng();
  Bmp src(QvEngCreateImage(61, 20, 1, bits.data(), 8)), dst(61, 20, BMF_1BPP);
  XLATEOBJ* x = QvEngCreateSurfaceXlate(src.so, dst.so);
  RECTL d = {0, 0, 61, 20}, s = d;
  POINTL zero = {0, 0};
  ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, x, nullptr, &zero, &d, &s, nullptr, HALFTONE));
  QvEngDeleteXlate(x);
  for (LONG y = 0; y < 20; ++y)
    for (LONG xx = 0; xx < 61; ++xx) ASSERT_EQ(Px(dst.so, xx, y), 1 - Px(src.so, xx, y));
}

TEST_P(Stretching, ShrinkingHalftoneAveragesTheArea) {
  // A checkerboard of single dots is a 50% gray once shrunk by four.
  Bmp src(64, 64, BMF_1BPP), dst(16, 16, BMF_1BPP);
  for (LONG y = 0; y < 64; ++y)
    for (LONG x = 0; x < 64; ++x) rt::SetPx(src.so, x, y, (x + y) & 1);
  ASSERT_TRUE(Stretch(dst.so, src.so, {0, 0, 16, 16}, {0, 0, 64, 64}, HALFTONE));
  ULONG white = 0;
  for (LONG y = 0; y < 16; ++y)
    for (LONG x = 0; x < 16; ++x) white += Px(dst.so, x, y);
  EXPECT_NEAR(white, 128.0, 8.0);
}

TEST_P(Stretching, MaskAtTheSourcesScaleChoosesWhereTheSourceGoes) {
  Bmp src(6, 4, BMF_24BPP), mask(10, 10, BMF_1BPP), dst(12, 8, BMF_24BPP);
  std::mt19937 rng(9);
  rt::Randomize(src.so, rng);
  rt::Randomize(mask.so, rng);
  EngEraseSurface(dst.so, nullptr, 0x777777);
  ASSERT_TRUE(Stretch(dst.so, src.so, {0, 0, 12, 8}, {0, 0, 6, 4}, COLORONCOLOR, mask.so, {2, 3}));
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 12; ++x) {
      ULONG want = Px(mask.so, 2 + x / 2, 3 + y / 2) ? Px(src.so, x / 2, y / 2) : 0x777777u;
      ASSERT_EQ(Px(dst.so, x, y), want) << x << "," << y;
    }
}

TEST_P(Stretching, EdgesAndBadArguments) {
  Bmp src(4, 4, BMF_8BPP), dst(10, 10, BMF_8BPP);
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 4; ++x) rt::SetPx(src.so, x, y, 9);
  EngEraseSurface(dst.so, nullptr, 1);
  EXPECT_FALSE(Stretch(dst.so, src.so, {0, 0, 8, 8}, {2, 2, 2, 4}, COLORONCOLOR)) << "an empty source";
  EXPECT_TRUE(Stretch(dst.so, src.so, {3, 3, 3, 9}, {0, 0, 4, 4}, COLORONCOLOR)) << "an empty target";
  EXPECT_FALSE(Stretch(dst.so, src.so, {0, 0, 8, 8}, {0, 0, 4, 4}, 0));
  EXPECT_FALSE(Stretch(dst.so, src.so, {0, 0, 8, 8}, {0, 0, 4, 4}, 5));
  // A source rectangle half outside its bitmap: only what has a source pixel is drawn.
  ASSERT_TRUE(Stretch(dst.so, src.so, {0, 0, 8, 8}, {2, 0, 6, 4}, COLORONCOLOR));
  for (LONG y = 0; y < 10; ++y)
    for (LONG x = 0; x < 10; ++x) ASSERT_EQ(Px(dst.so, x, y), x < 4 && y < 8 ? 9u : 1u) << x << "," << y;
  // A clip limits the stretch.
  EngEraseSurface(dst.so, nullptr, 1);
  RECTL cr = {2, 2, 5, 6};
  CLIPOBJ* clip = QvEngCreateClip(&cr, 1);
  ASSERT_TRUE(Stretch(dst.so, src.so, {0, 0, 10, 10}, {0, 0, 4, 4}, COLORONCOLOR, nullptr, {0, 0}, {0, 0}, clip));
  QvEngDeleteClip(clip);
  for (LONG y = 0; y < 10; ++y)
    for (LONG x = 0; x < 10; ++x) ASSERT_EQ(Px(dst.so, x, y), x >= 2 && x < 5 && y >= 2 && y < 6 ? 9u : 1u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndFast, Stretching, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Plain" : "Fast"; });

}  // namespace
