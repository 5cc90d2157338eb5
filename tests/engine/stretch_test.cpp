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

// The fast road makes each target row once per source row and sets each run of pixels that
// samples one source pixel at once; a halftone of a deep source keeps the grays of its last two
// colours. Seeded random stretches (every source and target format,
// every mode, enlarged and shrunk, mirrored, masked, clipped, the source rectangle beyond its
// bitmap, the target beyond its surface, wide 1-bit rows enlarged by any factor) must give the
// plain road's pixels.
TEST(StretchRoads, FastRunsAndRowsGiveThePlainRoadsPixels) {
#ifdef QV_SANITIZED
  const int rounds = 40;
#else
  const int rounds = 400;
#endif
  std::mt19937 rng(20261217);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  const ULONG dstFormats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_24BPP, BMF_32BPP};
  const ULONG modes[] = {COLORONCOLOR, BLACKONWHITE, WHITEONBLACK, HALFTONE};
  for (int round = 0; round < rounds; ++round) {
    // Sources: a PBM's bits, a PGM's grays (all levels or only black and white), and engine
    // bitmaps of the default palettes.
    // Kind 9: a scan's bits, wide and few rows, enlarged by any factor onto 1 bit.
    const int kind = num(0, 9);
    const LONG sw = kind == 9 ? num(8, 200) : num(1, 60), sh = kind == 9 ? num(1, 12) : num(1, 60);
    Bmp src;
    if (kind <= 2 || kind == 9) {
      const ULONG bpp = kind == 0 || kind == 9 ? 1 : 8;
      const LONG stride = bpp == 1 ? (sw + 7) / 8 : sw;
      std::vector<BYTE> px((size_t)stride * (size_t)sh);
      for (BYTE& b : px) b = kind == 2 ? (rng() & 1 ? 255 : 0) : (BYTE)rng();
      src = Bmp(QvEngCreateImage(sw, sh, bpp, px.data(), stride));
    } else {
      const ULONG formats[] = {BMF_1BPP, BMF_4BPP, BMF_24BPP, BMF_24BPP, BMF_16BPP, BMF_32BPP};
      src = Bmp(sw, sh, formats[kind - 3]);
      rt::Randomize(src.so, rng);
      if (kind == 6 || kind == 8) {
        // Runs of a few colours, as a drawing has them: black, white and two grays.
        const ULONG few[] = {0, 0xFFFFFF, 0x808080, 0x404040};
        ULONG v = 0;
        for (LONG y = 0; y < sh; ++y)
          for (LONG x = 0; x < sw; ++x) {
            if (num(0, 3) == 0) v = few[num(0, 3)];
            rt::SetPx(src.so, x, y, v);
          }
      }
      // Some repeat their rows, as a pattern's tile does, from a period of 1 to 9 rows on.
      if (num(0, 2) == 0)
        for (LONG p = num(1, 9), y = p; y < sh; ++y)
          for (LONG x = 0; x < sw; ++x) rt::SetPx(src.so, x, y, rt::Px(src.so, x, y - p));
    }
    // Half of them halftone or sample onto 1 bit, as the driver's surfaces take them.
    const ULONG format = num(0, 1) || kind == 9 ? BMF_1BPP : dstFormats[num(0, 4)],
                mode = modes[num(0, 1) ? 3 : kind == 9 ? 0 : num(0, 3)];
    const LONG dw = kind == 9 ? num(64, 700) : num(1, 120), dh = kind == 9 ? num(1, 30) : num(1, 120);
    // The target rectangle: enlarged or shrunk, maybe reversed, maybe beyond the surface.
    LONG tw = num(0, 3) ? num(1, 4 * sw) : num(1, 150), th = num(0, 3) ? num(1, 4 * sh) : num(1, 150);
    if (kind == 9) tw = num(sw, sw * num(1, 20)), th = num(sh, 3 * sh);
    // Half of those at a whole factor, from a pixel of the source at the surface's edge.
    const bool whole = kind == 9 && num(0, 1);
    const LONG factors[] = {1, 2, 4, 8, 3};
    if (whole) tw = sw * factors[num(0, 4)];
    // A fifth at the source's own size, as the engine's own bands come back to it.
    if (num(0, 4) == 0) tw = sw, th = sh;
    RECTL d = {whole ? -(tw / sw) * num(0, 20) : num(-20, kind == 9 ? 20 : dw - 1), num(-20, dh - 1), 0, 0};
    d.right = d.left + tw, d.bottom = d.top + th;
    if (num(0, 3) == 0) std::swap(d.left, d.right);
    if (num(0, 3) == 0) std::swap(d.top, d.bottom);
    RECTL s = {0, 0, sw, sh};
    if (!whole && num(0, 2) == 0) s = RECTL{num(-5, sw - 1), num(-5, sh - 1), num(1, sw + 5), num(1, sh + 5)};
    if (s.left >= s.right) std::swap(s.left, s.right), ++s.right;
    if (s.top >= s.bottom) std::swap(s.top, s.bottom), ++s.bottom;
    Bmp mask;
    POINTL mp = {0, 0}, ht = {num(-9, 9), num(-9, 9)};
    if (!whole && num(0, 2) == 0) {
      mask = Bmp(num(1, sw + 8), num(1, sh + 8), BMF_1BPP);
      rt::Randomize(mask.so, rng);
      mp = POINTL{num(-4, 6), num(-4, 6)};
    }
    std::vector<RECTL> rects;
    for (int n = whole ? 0 : num(0, 2), i = 0; i < n; ++i) {
      const LONG l = num(-5, dw), t = num(-5, dh) / (i + 1);
      rects.push_back(RECTL{l, t, l + num(1, dw), t + num(1, dh)});
    }
    CLIPOBJ* clip = rects.empty() ? nullptr : QvEngCreateClip(rects.data(), (ULONG)rects.size());
    Bmp out[2] = {Bmp(dw, dh, format), Bmp(dw, dh, format)};
    rt::Randomize(out[0].so, rng);
    std::memcpy(out[1].so->pvBits, out[0].so->pvBits, out[0].so->cjBits);
    XLATEOBJ* x = QvEngCreateSurfaceXlate(src.so, out[0].so);
    BOOL ok[2];
    for (int road = 0; road < 2; ++road) {
      rt::PlainSwitch sw(road == 0);
      POINTL mpt = mp, hto = ht;
      RECTL dd = d, ss = s;
      ok[road] = EngStretchBlt(out[road].so, src.so, mask.so, clip, x, nullptr, &hto, &dd, &ss, &mpt, mode);
    }
    QvEngDeleteXlate(x);
    if (clip) QvEngDeleteClip(clip);
    std::string where;
    const std::string what = "round " + std::to_string(round) + ": source kind " + std::to_string(kind) + " " +
                             std::to_string(sw) + "x" + std::to_string(sh) + " onto format " + std::to_string(format) +
                             " mode " + std::to_string(mode) + " rect " + std::to_string(d.left) + "," +
                             std::to_string(d.top) + "," + std::to_string(d.right) + "," + std::to_string(d.bottom) +
                             (mask.so ? " masked" : "") + " clips " + std::to_string(rects.size());
    ASSERT_EQ(ok[1], ok[0]) << what;
    ASSERT_TRUE(rt::SamePixels(out[1].so, out[0].so, &where)) << what << " first difference at " << where;
  }
}

double _ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// A 1-bit picture stretched four times onto a 600 dpi page, as an application prints a scan:
// the fast road costs a fraction of the plain one's pixel-by-pixel sampling (most of the
// page's time before), and sets the same pixels.
TEST(StretchRoads, AFullPageStretchCostsAFractionOfThePlainRoad) {
  std::mt19937 rng(3);
  std::vector<BYTE> bits(148 * 1694);
  for (BYTE& b : bits) b = (BYTE)(rng() & rng());
  Bmp src(QvEngCreateImage(1180, 1694, 1, bits.data(), 148));
  Bmp page[2] = {Bmp(4720, 6776, BMF_1BPP), Bmp(4720, 6776, BMF_1BPP)};
  [[maybe_unused]] double seconds[2];
  for (int road = 0; road < 2; ++road) {
    rt::PlainSwitch sw(road == 0);
    const double t0 = _ThreadSeconds();
    ASSERT_TRUE(Stretch(page[road].so, src.so, {4720, 0, 0, 6776}, {0, 0, 1180, 1694}, COLORONCOLOR));
    seconds[road] = _ThreadSeconds() - t0;
  }
  EXPECT_EQ(std::memcmp(page[0].so->pvBits, page[1].so->pvBits, page[0].so->cjBits), 0);
#ifndef QV_SANITIZED
  EXPECT_LT(seconds[1], seconds[0] / 4) << "fast " << seconds[1] << " s, plain " << seconds[0] << " s";
#endif
}

INSTANTIATE_TEST_SUITE_P(PlainAndFast, Stretching, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Plain" : "Fast"; });

}  // namespace
