// Transfers onto a journal: recorded, then played band by band, they give the page that the
// same transfers draw directly.
#include "tests/engine/raster_util.h"

namespace {

using rt::Bmp;
using rt::Px;

class JournalTransfers : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { sw_ = std::make_unique<rt::PlainSwitch>(GetParam()); }
  void TearDown() override { sw_.reset(); }
  std::unique_ptr<rt::PlainSwitch> sw_;
};

constexpr LONG kW = 123, kH = 97;

// A page of transfers of every kind onto a 1-bit surface (a bitmap or a journal).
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
  EXPECT_TRUE(EngBitBlt(so, nullptr, nullptr, clip, nullptr, &all, nullptr, nullptr, pbo, &org, 0x5A5A));
  RECTL d1 = {-10, 45, 80, 96}, s1 = {0, 0, 30, 20};
  POINTL ht = {0, 0};
  EXPECT_TRUE(EngStretchBlt(so, gray.so, nullptr, clip, xg, nullptr, &ht, &d1, &s1, nullptr, HALFTONE));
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
  ASSERT_TRUE(EngStartBandPage(journal));
  Draw(journal, bits, gray, mask);
  for (LONG bandHeight : {1, 7, 32, 97}) {
    Bmp stitched(kW, kH, BMF_1BPP), band(kW, bandHeight, BMF_1BPP);
    for (LONG top = 0; top < kH; top += bandHeight) {
      rt::Randomize(band.so, rng);
      RECTL r = {0, top, kW, std::min(top + bandHeight, kH)};
      ASSERT_TRUE(EngPlayJournal(band.so, journal, &r));
      for (LONG y = top; y < r.bottom; ++y)
        for (LONG x = 0; x < kW; ++x) rt::SetPx(stitched.so, x, y, Px(band.so, x, y - top));
    }
    std::string where;
    EXPECT_TRUE(rt::SamePixels(stitched.so, page.so, &where)) << "bands of " << bandHeight << " differ at " << where;
  }
  EngUnlockSurface(journal);
  EngDeleteSurface(hj);
}

INSTANTIATE_TEST_SUITE_P(PlainAndFast, JournalTransfers, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Plain" : "Fast"; });

}  // namespace
