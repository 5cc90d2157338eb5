// Transfers and path drawings onto a journal: recorded, then played band by band, they give the
// page that the same calls draw directly.
#include "tests/engine/raster_util.h"

namespace {

using rt::Bmp;
using rt::Px;

// Each test runs twice, with the switch object built from true and then from false; the
// instantiation at the end names the two runs Plain and Fast.
class JournalTransfers : public ::testing::TestWithParam<bool> {
 protected:
  // The switch is made in SetUp and destroyed in TearDown, so it lives exactly as long as one test
  // body.
  void SetUp() override { sw_ = std::make_unique<rt::PlainSwitch>(GetParam()); }
  void TearDown() override { sw_.reset(); }
  std::unique_ptr<rt::PlainSwitch> sw_;
};

// 97 is also the tallest band height below, so that band plays the whole page in one call.
constexpr LONG kW = 123, kH = 97;

// A page of transfers of every kind onto a 1-bit surface (a bitmap or a journal).
// The journal played in bands of several heights (each band filled with noise first) and
// stitched together gives the page.
void ExpectBandsEqualThePage(SURFOBJ* journal, const Bmp& page, std::mt19937& rng) {
  // 97 rows do not divide evenly by 7 or 32; with 32 the bands start at 0, 32, 64 and 96, and the
  // last covers only row 96 because r.bottom is min(128, 97) = 97.
  for (LONG bandHeight : {1, 7, 32, 97}) {
    Bmp stitched(kW, kH, BMF_1BPP), band(kW, bandHeight, BMF_1BPP);
    for (LONG top = 0; top < kH; top += bandHeight) {
      // Noise goes in before every play, so any band pixel that playback does not write shows up
      // as a difference from the page.
      rt::Randomize(band.so, rng);
      RECTL r = {0, top, kW, std::min(top + bandHeight, kH)};
      ASSERT_TRUE(EngPlayJournal(band.so, journal, &r));
      // Band row y - top is page row y.
      for (LONG y = top; y < r.bottom; ++y)
        for (LONG x = 0; x < kW; ++x) rt::SetPx(stitched.so, x, y, Px(band.so, x, y - top));
    }
    std::string where;
    EXPECT_TRUE(rt::SamePixels(stitched.so, page.so, &where)) << "bands of " << bandHeight << " differ at " << where;
  }
}

// Both surfaces get this same sequence, starting from white (1); the clip made below is shared by
// the pattern transfer and the halftone stretch.
void Draw(SURFOBJ* so, const Bmp& bits, const Bmp& gray, const Bmp& mask) {
  EXPECT_TRUE(EngEraseSurface(so, nullptr, 1));
  QvEngBrush hatch = {QV_BRUSH_HATCH, 0x000000, HS_DIAGCROSS, 0xFFFFFF, nullptr};
  BRUSHOBJ* pbo = QvEngCreateBrush(&hatch, so);
  XLATEOBJ* xb = QvEngCreateSurfaceXlate(bits.so, so);
  XLATEOBJ* xg = QvEngCreateSurfaceXlate(gray.so, so);
  RECTL r1 = {5, 3, 70, 40};
  POINTL sp = {3, 1}, mp = {2, 2}, org = {1, 6};
  EXPECT_TRUE(EngBitBlt(so, bits.so, nullptr, nullptr, xb, &r1, &sp, nullptr, pbo, &org, 0xB8B8));
  RECTL r2 = {40, 30, 110, 80};
  EXPECT_TRUE(EngBitBlt(so, bits.so, mask.so, nullptr, xb, &r2, &sp, &mp, nullptr, nullptr, 0xCCAA));
  RECTL clips[] = {{0, 0, 30, 97}, {20, 50, 123, 60}, {90, 10, 100, 97}};
  CLIPOBJ* clip = QvEngCreateClip(clips, 3);
  RECTL all = {0, 0, kW, kH};
  // No source: 0x5A is pattern XOR destination over the whole page, limited by the three clip
  // rectangles.
  EXPECT_TRUE(EngBitBlt(so, nullptr, nullptr, clip, nullptr, &all, nullptr, nullptr, pbo, &org, 0x5A5A));
  RECTL d1 = {-10, 45, 80, 96}, s1 = {0, 0, 30, 20};
  POINTL ht = {0, 0};
  EXPECT_TRUE(EngStretchBlt(so, gray.so, nullptr, clip, xg, nullptr, &ht, &d1, &s1, nullptr, HALFTONE));
  // d2 runs from right to left and from bottom to top, so it is inverted in both axes; d1 starts
  // ten pixels left of the page.
  RECTL d2 = {100, 90, 60, 20}, s2 = {0, 0, 40, 30};
  EXPECT_TRUE(EngStretchBlt(so, bits.so, mask.so, nullptr, xb, nullptr, &ht, &d2, &s2, &mp, COLORONCOLOR));
  RECTL d3 = {0, 0, 20, 15}, s3 = {0, 0, 40, 30};
  EXPECT_TRUE(EngStretchBlt(so, bits.so, nullptr, nullptr, xb, nullptr, &ht, &d3, &s3, nullptr, BLACKONWHITE));
  RECTL r3 = {60, 0, 123, 25};
  EXPECT_TRUE(EngBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r3, nullptr, nullptr, nullptr, nullptr, 0x5555));
  QvEngDeleteClip(clip);
  QvEngDeleteXlate(xb);
  QvEngDeleteXlate(xg);
  QvEngDeleteBrush(pbo);
}

// bits is 40x30 at 1 bit with 5 bytes per row; gray is 30x20 at 8 bits, filled with i * 13
// wrapping at 256.
TEST_P(JournalTransfers, BandsOfARecordedPageEqualThePageDrawnDirectly) {
  std::mt19937 rng(17);
  std::vector<BYTE> b(5 * 30), g(30 * 20);
  for (BYTE& v : b) v = (BYTE)rng();
  for (size_t i = 0; i < g.size(); ++i) g[i] = (BYTE)(i * 13);
  Bmp bits(QvEngCreateImage(40, 30, 1, b.data(), 5)), gray(QvEngCreateImage(30, 20, 8, g.data(), 30));
  Bmp mask(50, 40, BMF_1BPP);
  rt::Randomize(mask.so, rng);
  Bmp page(kW, kH, BMF_1BPP);
  Draw(page.so, bits, gray, mask);

  HSURF hj = EngCreateJournal(SIZEL{kW, kH}, BMF_1BPP);
  ASSERT_NE(hj, nullptr);
  SURFOBJ* journal = EngLockSurface(hj);
  // The journal is started as a band page before anything is drawn into it.
  ASSERT_TRUE(EngStartBandPage(journal));
  Draw(journal, bits, gray, mask);
  ExpectBandsEqualThePage(journal, page, rng);
  EngUnlockSurface(journal);
  EngDeleteSurface(hj);
}

// Seeded random strokes and fills (lone segments, polylines, curves; set, cleared or inverted;
// no clip, one rectangle or two), recorded and played band by band, give the page that the same
// drawings make directly.
TEST_P(JournalTransfers, PathsPlayedInBandsEqualThePageDrawnDirectly) {
  std::mt19937 rng(23);
  // Inclusive range: num(0, 2) yields 0, 1 or 2.
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  struct Drawing {
    PATHOBJ* path;
    bool fill;
    LINEATTRS la;
    ULONG rgb;
    MIX mix;
    std::vector<RECTL> clip;
  };
  std::vector<Drawing> drawings;
  for (int i = 0; i < 60; ++i) {
    // A quarter of the drawings fill. The colour is black or white, and two thirds use mix 0x0D0D
    // (copy) while the rest use 0x0606 (invert).
    Drawing d{EngCreatePath(), num(0, 3) == 0, LINEATTRS{}, num(0, 1) ? 0x000000u : 0xFFFFFFu,
              num(0, 2) ? (MIX)0x0D0D : (MIX)0x0606, {}};
    // Points are in 28.4 fixed point, 16 per pixel, and reach up to ten pixels beyond every edge.
    auto pt = [&] { return POINTFIX{(FIX)num(-16 * 10, 16 * (kW + 10)), (FIX)num(-16 * 10, 16 * (kH + 10))}; };
    PATHOBJ_bMoveTo(d.path, pt());
    // Two thirds of the paths get one step; the rest get 2 to 5.
    for (int k = num(0, 2) ? 1 : num(2, 5); k > 0; --k) {
      POINTFIX c[3] = {pt(), pt(), pt()};
      // A fifth of the steps are a three-point Bézier; the others are a line to c[0] alone.
      if (num(0, 4) == 0) PATHOBJ_bPolyBezierTo(d.path, c, 3);
      else PATHOBJ_bPolyLineTo(d.path, c, 1);
    }
    d.la.fl = LA_GEOMETRIC;
    d.la.elWidth.e = (float)num(10, 80) / 10.0f;
    d.la.iEndCap = (ULONG)num(0, 2);
    d.la.iJoin = (ULONG)num(0, 2);
    d.la.eMiterLimit = 10.0f;
    // Zero to two rectangles; the second starts kH / 2 = 48 rows lower.
    for (int n = num(0, 2), k = 0; k < n; ++k) {
      const LONG l = num(-5, kW / 2), t = num(-5, kH / 2) + k * kH / 2;
      d.clip.push_back(RECTL{l, t, l + num(1, kW), t + num(1, kH / 2)});
    }
    drawings.push_back(d);
  }
  auto draw = [&](SURFOBJ* so) {
    for (Drawing& d : drawings) {
      QvEngBrush solid = {QV_BRUSH_SOLID, d.rgb, 0, 0, nullptr};
      BRUSHOBJ* pbo = QvEngCreateBrush(&solid, so);
      CLIPOBJ* clip = d.clip.empty() ? nullptr : QvEngCreateClip(d.clip.data(), (ULONG)d.clip.size());
      POINTL org = {0, 0};
      // A local copy is made because EngStrokePath takes a non-const LINEATTRS pointer.
      LINEATTRS la = d.la;
      if (d.fill) EXPECT_TRUE(EngFillPath(so, d.path, clip, pbo, &org, d.mix, FP_ALTERNATEMODE));
      else EXPECT_TRUE(EngStrokePath(so, d.path, clip, nullptr, pbo, &org, &la, d.mix));
      if (clip) QvEngDeleteClip(clip);
      QvEngDeleteBrush(pbo);
    }
  };
  Bmp page(kW, kH, BMF_1BPP);
  EXPECT_TRUE(EngEraseSurface(page.so, nullptr, 1));
  draw(page.so);
  HSURF hj = EngCreateJournal(SIZEL{kW, kH}, BMF_1BPP);
  ASSERT_NE(hj, nullptr);
  SURFOBJ* journal = EngLockSurface(hj);
  ASSERT_TRUE(EngStartBandPage(journal));
  // The page was erased at the same point, so both surfaces start white.
  EXPECT_TRUE(EngEraseSurface(journal, nullptr, 1));
  draw(journal);
  ExpectBandsEqualThePage(journal, page, rng);
  EngUnlockSurface(journal);
  EngDeleteSurface(hj);
  // Each path is freed only here, because both passes draw with the same paths.
  for (Drawing& d : drawings) EngDeletePath(d.path);
}

INSTANTIATE_TEST_SUITE_P(PlainAndFast, JournalTransfers, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Plain" : "Fast"; });

}  // namespace
