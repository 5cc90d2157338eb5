// Raster operations of EngBitBlt: every ternary code on 1-bit and 24-bit bitmaps against a
// bit-by-bit reference, ROP4 masks, cutting to the surfaces and the clip, overlapping
// copies, and the fast row code against the plain pixel code over seeded random transfers
// (patterns larger than the target among them; QV_RASTER_SEED=N replays one case,
// QV_RASTER_CASES=N sets how many run).
#include <cstdlib>

#include "tests/engine/raster_util.h"

namespace {

using rt::Bmp;
using rt::Px;

// Holds everything one transfer needs: the target, the source, the pattern and the mask, plus the
// rectangle and the points into each. It owns the brush, which stays null until MakeScene creates
// it and is deleted when the scene goes.
struct Scene {
  Bmp dst, src, pattern, mask;
  BRUSHOBJ* brush = nullptr;
  RECTL rect{};
  POINTL srcPt{}, maskPt{}, org{};
  ~Scene() {
    if (brush) QvEngDeleteBrush(brush);
  }
};

// A target, a source, an 8x8 pattern brush and a mask of one format, filled at random.
void MakeScene(Scene& sc, ULONG format, LONG cx, LONG cy, uint32_t seed) {
  // The scene depends only on the seed, so a failing format and size always rebuild the same
  // pixels.
  std::mt19937 rng(seed);
  sc.dst = Bmp(cx, cy, format);
  // The sizes make every read fall inside its surface, so nothing is cut. For cx=45 the rectangle
  // spans x 3..42, which reads source columns 6..45 of 52 and mask columns 9..48 of 56.
  sc.src = Bmp(cx + 7, cy + 3, format);
  sc.pattern = Bmp(8, 8, format);
  sc.mask = Bmp(cx + 11, cy + 4, BMF_1BPP);
  ASSERT_TRUE(sc.dst.so && sc.src.so && sc.pattern.so && sc.mask.so);
  rt::Randomize(sc.dst.so, rng);
  rt::Randomize(sc.src.so, rng);
  rt::Randomize(sc.pattern.so, rng);
  rt::Randomize(sc.mask.so, rng);
  QvEngBrush b = {QV_BRUSH_PATTERN, 0, 0, 0, sc.pattern.h};
  sc.brush = QvEngCreateBrush(&b, sc.dst.so);
  ASSERT_NE(sc.brush, nullptr);
  sc.rect = RECTL{3, 1, cx - 2, cy - 1};
  sc.srcPt = POINTL{6, 2};
  sc.maskPt = POINTL{9, 3};
  sc.org = POINTL{2, 5};
}

// What the transfer must leave: the reference operation inside the rectangle.
Bmp Expected(const Scene& sc, const SURFOBJ* before, ROP4 rop4, bool masked) {
  // The reference starts as a copy of the untouched target, so pixels outside the rectangle must
  // come out unchanged.
  Bmp e = rt::Copy(before);
  ULONG bpp = rt::Bpp(before->iBitmapFormat);
  for (LONG y = sc.rect.top; y < sc.rect.bottom; ++y)
    for (LONG x = sc.rect.left; x < sc.rect.right; ++x) {
      // The double modulo keeps the pattern index in 0..7 when x is left of the origin. With x=0
      // and org.x=2, -2 % 8 is -2, plus 8 is 6, and 6 % 8 is 6.
      ULONG p = Px(sc.pattern.so, ((x - sc.org.x) % 8 + 8) % 8, ((y - sc.org.y) % 8 + 8) % 8);
      ULONG s = Px(sc.src.so, x - sc.rect.left + sc.srcPt.x, y - sc.rect.top + sc.srcPt.y);
      // Unmasked transfers take the bit as 1, so the low byte of the code always applies.
      ULONG m = masked ? Px(sc.mask.so, x - sc.rect.left + sc.maskPt.x, y - sc.rect.top + sc.maskPt.y) : 1;
      // A mask bit of 1 selects the low byte of the ROP4 and a bit of 0 selects the high byte.
      BYTE rop = m ? (BYTE)rop4 : (BYTE)(rop4 >> 8);
      rt::SetPx(e.so, x, y, rt::RefRop(rop, p, s, Px(before, x, y), bpp));
    }
  return e;
}

// Each test runs twice, with the bool handed to PlainSwitch for the whole test. The instantiation
// below names true "Plain" and false "Fast".
class RasterOps : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { sw_ = std::make_unique<rt::PlainSwitch>(GetParam()); }
  void TearDown() override { sw_.reset(); }
  std::unique_ptr<rt::PlainSwitch> sw_;
};

// Multiplying by 0x101 puts the same ternary code in both bytes, so no mask is needed; for example
// 0x66 becomes 0x6666.
void EveryTernaryCode(ULONG format, LONG cx, LONG cy) {
  Scene sc;
  // Adding the format to the seed gives each format its own pixels.
  MakeScene(sc, format, cx, cy, 7 + format);
  for (unsigned rop = 0; rop < 256; ++rop) {
    // Each code draws on a fresh copy, while the reference is built from the scene's untouched
    // target, so codes never see each other's results.
    Bmp d = rt::Copy(sc.dst.so);
    ASSERT_TRUE(EngBitBlt(d.so, sc.src.so, nullptr, nullptr, nullptr, &sc.rect, &sc.srcPt, nullptr, sc.brush, &sc.org,
                          rop * 0x101));
    Bmp e = Expected(sc, sc.dst.so, rop * 0x101, false);
    std::string where;
    ASSERT_TRUE(rt::SamePixels(d.so, e.so, &where)) << "ROP3 0x" << std::hex << rop << " at " << where;
  }
}

// A 45-pixel 1-bit row spans several bytes, and the rectangle from 3 to 43 starts and ends inside
// a byte.
TEST_P(RasterOps, EveryTernaryCodeOnOneBitBitmaps) { EveryTernaryCode(BMF_1BPP, 45, 6); }
TEST_P(RasterOps, EveryTernaryCodeOnTwentyFourBitBitmaps) { EveryTernaryCode(BMF_24BPP, 13, 5); }

TEST_P(RasterOps, MaskChoosesTheLowByteWhereItsBitIsOne) {
  std::mt19937 rng(99);
  // These hand-picked codes are followed by 30 random ones from a fixed seed.
  std::vector<ROP4> rops = {0xCCAA, 0xAACC, 0x00FF, 0xFF00, 0x5A0F, 0x33CC, 0xF0AA, 0xAAF0, 0x6688, 0xB8E2};
  for (int i = 0; i < 30; ++i) rops.push_back(rng() & 0xFFFF);
  for (ULONG format : {BMF_1BPP, BMF_24BPP}) {
    Scene sc;
    MakeScene(sc, format, format == BMF_1BPP ? 71 : 19, 7, 3);
    for (ROP4 rop4 : rops) {
      Bmp d = rt::Copy(sc.dst.so);
      ASSERT_TRUE(EngBitBlt(d.so, sc.src.so, sc.mask.so, nullptr, nullptr, &sc.rect, &sc.srcPt, &sc.maskPt, sc.brush,
                            &sc.org, rop4));
      // The reference reads the mask only when the two bytes differ. When they are equal, either
      // bit picks the same code.
      Bmp e = Expected(sc, sc.dst.so, rop4, (rop4 & 0xFF) != (rop4 >> 8));
      std::string where;
      EXPECT_TRUE(rt::SamePixels(d.so, e.so, &where))
          << "format " << format << " ROP4 0x" << std::hex << rop4 << " at " << where;
    }
  }
}

TEST_P(RasterOps, RefusedCallsLeaveTheTargetAlone) {
  Scene sc;
  MakeScene(sc, BMF_1BPP, 40, 6, 5);
  // The checksum is taken once, so every refused call below must leave the target exactly as it
  // was.
  uint64_t before = rt::Checksum(sc.dst.so);
  struct Case {
    const char* what;
    SURFOBJ* src;
    SURFOBJ* mask;
    BRUSHOBJ* brush;
    ROP4 rop4;
  } cases[] = {
      {"two codes and no mask", sc.src.so, nullptr, sc.brush, 0xCCAA},
      {"a mask that is not 1 bit", sc.src.so, nullptr, sc.brush, 0xCCAA},
      {"a source operation without a source", nullptr, nullptr, sc.brush, 0xCCCC},
      {"a pattern operation without a brush", sc.src.so, nullptr, nullptr, 0xF0F0},
  };
  // The second case gets an 8-bit bitmap as its mask here, after its aggregate entry was written
  // with null.
  Bmp wide(40, 6, BMF_8BPP);
  cases[1].mask = wide.so;
  for (const Case& c : cases) {
    EXPECT_FALSE(EngBitBlt(sc.dst.so, c.src, c.mask, nullptr, nullptr, &sc.rect, &sc.srcPt, &sc.maskPt, c.brush,
                           &sc.org, c.rop4))
        << c.what;
    EXPECT_EQ(rt::Checksum(sc.dst.so), before) << c.what;
  }
  // Positions far outside any page are refused rather than overflowing.
  RECTL far = {-0x7FFFFFF0, 0, 0x7FFFFFF0, 4};
  // A source point near the top of LONG, plus the rectangle's offset, runs past the range a LONG
  // can hold.
  POINTL farPt = {0x7FFFFFF0, 0};
  EXPECT_FALSE(EngBitBlt(sc.dst.so, sc.src.so, nullptr, nullptr, nullptr, &far, &sc.srcPt, nullptr, nullptr, nullptr,
                         0xCCCC));
  EXPECT_FALSE(EngBitBlt(sc.dst.so, sc.src.so, nullptr, nullptr, nullptr, &sc.rect, &farPt, nullptr, nullptr, nullptr,
                         0xCCCC));
  EXPECT_EQ(rt::Checksum(sc.dst.so), before);
  // Destination unchanged needs nothing at all.
  EXPECT_TRUE(EngBitBlt(sc.dst.so, nullptr, nullptr, nullptr, nullptr, &sc.rect, nullptr, nullptr, nullptr, nullptr,
                        0xAAAA));
  EXPECT_EQ(rt::Checksum(sc.dst.so), before);
}

TEST_P(RasterOps, RectangleIsCutToTargetSourceAndMask) {
  Bmp dst(30, 20, BMF_1BPP), src(12, 9, BMF_1BPP), mask(14, 30, BMF_1BPP);
  std::mt19937 rng(11);
  rt::Randomize(src.so, rng);
  rt::Randomize(mask.so, rng);
  // Clearing the target to 0 makes every pixel the transfer must not touch read as 0.
  EngEraseSurface(dst.so, nullptr, 0);
  // The rectangle runs past the target's right edge; the source starts left of its own
  // surface and ends below it; the mask ends left of the target's edge.
  RECTL r = {20, -3, 40, 15};
  POINTL sp = {-4, 0}, mp = {0, 0};
  // Under 0xAACC, a mask bit of 1 copies the source (0xCC) and a bit of 0 keeps the target (0xAA).
  ASSERT_TRUE(EngBitBlt(dst.so, src.so, mask.so, nullptr, nullptr, &r, &sp, &mp, nullptr, nullptr, 0xAACC));
  for (LONG y = 0; y < 20; ++y)
    for (LONG x = 0; x < 30; ++x) {
      LONG sx = x - r.left + sp.x, sy = y - r.top + sp.y, mx = x - r.left, my = y - r.top;
      // Here sx = x-24 and sy = y+3, so only x 24..29 and y 0..5 survive the cuts. At (25,5) the
      // source pixel is (1,8), the last row of the source, and the mask pixel is (5,8).
      bool inside = x >= r.left && y >= r.top && y < r.bottom && sx >= 0 && sx < 12 && sy >= 0 && sy < 9 &&
                    mx < 14 && my >= 0 && my < 30;
      // Where the mask bit is 0, the target keeps its erased 0.
      ULONG want = inside && Px(mask.so, mx, my) ? Px(src.so, sx, sy) : 0;
      ASSERT_EQ(Px(dst.so, x, y), want) << x << "," << y;
    }
}

// The code 0x5555 inverts the target, and a second inversion would restore it. So each pixel in
// the union must be inverted once, even though the fourth rectangle repeats the first.
TEST_P(RasterOps, OverlappingClipRectanglesDrawEachPixelOnce) {
  Bmp dst(50, 30, BMF_24BPP);
  EngEraseSurface(dst.so, nullptr, 0x123456);
  RECTL rects[] = {{5, 5, 30, 20}, {10, 2, 40, 12}, {20, 15, 45, 28}, {5, 5, 30, 20}};
  CLIPOBJ* clip = QvEngCreateClip(rects, 4);
  ASSERT_NE(clip, nullptr);
  RECTL all = {0, 0, 50, 30};
  ASSERT_TRUE(EngBitBlt(dst.so, nullptr, nullptr, clip, nullptr, &all, nullptr, nullptr, nullptr, nullptr, 0x5555));
  QvEngDeleteClip(clip);
  for (LONG y = 0; y < 30; ++y)
    for (LONG x = 0; x < 50; ++x) {
      bool in = false;
      for (const RECTL& r : rects) in = in || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      // Inverting 0x123456 in 24 bits gives 0xEDCBA9.
      ASSERT_EQ(Px(dst.so, x, y), in ? (~0x123456u & 0xFFFFFF) : 0x123456u) << x << "," << y;
    }
}

// A clip with no rectangles must still report success and must not touch a single pixel.
TEST_P(RasterOps, EmptyClipDrawsNothing) {
  Bmp dst(20, 10, BMF_1BPP);
  EngEraseSurface(dst.so, nullptr, 1);
  RECTL none = {0, 0, 0, 0};
  CLIPOBJ* clip = QvEngCreateClip(&none, 0);
  ASSERT_NE(clip, nullptr);
  RECTL all = {0, 0, 20, 10};
  // 0x0000 would clear every pixel it reached, so any pixel still at 1 proves nothing was drawn.
  EXPECT_TRUE(EngBitBlt(dst.so, nullptr, nullptr, clip, nullptr, &all, nullptr, nullptr, nullptr, nullptr, 0x0000));
  QvEngDeleteClip(clip);
  for (LONG y = 0; y < 10; ++y)
    for (LONG x = 0; x < 20; ++x) ASSERT_EQ(Px(dst.so, x, y), 1u);
}

// 0x6666 XORs the source into the target. Because source and target are the same bitmap, the
// engine must read each source pixel before any write lands on it. With shift {3,2}, pixel (13,7)
// must equal old(13,7) ^ old(10,5).
TEST_P(RasterOps, OverlappingCopiesWithinOneBitmapReadTheOldPixels) {
  for (ULONG format : {BMF_1BPP, BMF_24BPP}) {
    for (POINTL shift : {POINTL{3, 2}, POINTL{-5, -1}, POINTL{0, 4}, POINTL{-9, 0}}) {
      Bmp b(40, 20, format);
      // The generator is reseeded for each case, so every shift starts from the same pixels.
      std::mt19937 rng(21);
      rt::Randomize(b.so, rng);
      Bmp before = rt::Copy(b.so);
      RECTL r = {10 + shift.x, 5 + shift.y, 30 + shift.x, 15 + shift.y};
      POINTL sp = {10, 5};
      ASSERT_TRUE(EngBitBlt(b.so, b.so, nullptr, nullptr, nullptr, &r, &sp, nullptr, nullptr, nullptr, 0x6666));
      for (LONG y = 0; y < 20; ++y)
        for (LONG x = 0; x < 40; ++x) {
          bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
          // The expected value is read from the snapshot taken before the call, never from the
          // bitmap being written.
          ULONG want = in ? Px(before.so, x, y) ^ Px(before.so, x - r.left + sp.x, y - r.top + sp.y) : Px(before.so, x, y);
          ASSERT_EQ(Px(b.so, x, y), want) << format << " shift " << shift.x << "," << shift.y << " at " << x << "," << y;
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndFast, RasterOps, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Plain" : "Fast"; });

// ---- The fast row code against the plain pixel code over random transfers

const ULONG kFormats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP};

// Records one random case: a description to print, the checksums of both roads' results and
// whether each road accepted the call.
struct RandomCase {
  std::string text;
  uint64_t plain = 0, fast = 0;
  bool okPlain = false, okFast = false;
};

// The bounds are inclusive: the left edge ranges over -5..cx, the top over -3..cy, the width over
// 1..cx+6 and the height over 1..cy+4. A rectangle is therefore never empty, but it can start
// before the target or run past either edge.
RECTL _RandomRect(std::mt19937& rng, LONG cx, LONG cy) {
  auto pick = [&](LONG lo, LONG hi) { return lo + (LONG)(rng() % (uint32_t)(hi - lo + 1)); };
  LONG l = pick(-5, cx), t = pick(-3, cy);
  return RECTL{l, t, l + pick(1, cx + 6), t + pick(1, cy + 4)};
}

// All values come from one generator in a fixed order, so a seed always replays the same case.
// Inserting or reordering a draw changes what every seed produces.
RandomCase RunRandom(uint32_t seed) {
  std::mt19937 rng(seed);
  RandomCase rc;
  auto pick = [&](LONG lo, LONG hi) { return lo + (LONG)(rng() % (uint32_t)(hi - lo + 1)); };
  ULONG df = kFormats[rng() % 6], sf = kFormats[rng() % 6];
  LONG cx = pick(1, 90), cy = pick(1, 9);
  // Bitmaps stored top first or bottom first.
  auto order = [&] { return rng() % 2 ? (FLONG)BMF_TOPDOWN : (FLONG)0; };
  Bmp dst(cx, cy, df, order()), src(pick(1, 90), pick(1, 9), sf, order()), mask(pick(1, 90), pick(1, 9), BMF_1BPP, order());
  rt::Randomize(dst.so, rng);
  rt::Randomize(src.so, rng);
  rt::Randomize(mask.so, rng);
  // Some masks take whole rows or none of them, as the reach of a drawing handed back does.
  if (rng() % 2)
    for (LONG y = 0; y < mask.so->sizlBitmap.cy; ++y)
      if (rng() % 3) {
        // One value per row makes the whole row uniform, and rows the inner draw skips keep their
        // random bits.
        const ULONG v = rng() % 2;
        for (LONG x = 0; x < mask.so->sizlBitmap.cx; ++x) rt::SetPx(mask.so, x, y, v);
      }
  // Indexed sources get a random palette of a random length.
  HPALETTE pal = nullptr;
  // Only sources of 8 bits or fewer get a palette, half the time, with 1 to 2^bpp entries; a 4-bit
  // source gets 1..16.
  if (rt::Bpp(sf) <= 8 && rng() % 2) {
    std::vector<ULONG> colors((size_t)pick(1, 1 << rt::Bpp(sf)));
    for (ULONG& c : colors) c = rng() & 0xFFFFFF;
    pal = EngCreatePalette(PAL_INDEXED, (ULONG)colors.size(), colors.data(), 0, 0, 0);
    QvEngSetBitmapPalette(src.h, pal);
    EngDeletePalette(pal);
  }
  ULONG xk = rng() % 3;  // none, the surfaces' translation, a table the test makes
  XLATEOBJ* xlo = xk == 1 ? QvEngCreateSurfaceXlate(src.so, dst.so) : nullptr;
  // The table is drawn whatever xk is, so later draws do not shift with the kind of translation.
  // Its 0..300 entries can be fewer than the source's indices, or none at all.
  std::vector<ULONG> table((size_t)pick(0, 300));
  for (ULONG& t : table) t = rng();
  XLATEOBJ own = {0, XO_TABLE, PAL_INDEXED, PAL_INDEXED, (ULONG)table.size(), table.data()};
  if (xk == 2) xlo = &own;
  // A brush of a random kind.
  QvEngBrush brush{};
  ULONG bk = rng() % 3;
  // Some patterns larger than the target, whose part the rectangle reads is realised alone.
  const LONG most = rng() % 4 ? 12 : 120;
  Bmp pattern(pick(1, most), pick(1, most), kFormats[rng() % 6]);
  rt::Randomize(pattern.so, rng);
  // Colours, hatch and pattern are filled for every kind, and the style chooses which of them the
  // brush uses.
  brush.style = bk == 0 ? QV_BRUSH_SOLID : bk == 1 ? QV_BRUSH_HATCH : QV_BRUSH_PATTERN;
  brush.color = rng() & 0xFFFFFF;
  brush.bkColor = rng() & 0xFFFFFF;
  brush.hatch = rng() % 6;
  brush.pattern = pattern.h;
  BRUSHOBJ* pbo = QvEngCreateBrush(&brush, dst.so);
  // A clip of none, one or several rectangles.
  std::vector<RECTL> rects((size_t)pick(0, 4));
  for (RECTL& r : rects) r = _RandomRect(rng, cx, cy);
  // The clip is null one time in three. Otherwise it holds the drawn rectangles, which may be
  // none.
  CLIPOBJ* clip = rng() % 3 ? QvEngCreateClip(rects.data(), (ULONG)rects.size()) : nullptr;
  RECTL r = _RandomRect(rng, cx, cy);
  POINTL sp = {pick(-4, 40), pick(-2, 6)}, mp = {pick(-4, 40), pick(-2, 6)}, org = {pick(-20, 20), pick(-20, 20)};
  // Three cases in four use one ternary code in both bytes; otherwise any 16 bits, whose bytes may
  // differ.
  ROP4 rop4 = rng() % 4 ? (rng() & 0xFF) * 0x101 : rng() & 0xFFFF;
  char text[200];
  std::snprintf(text, sizeof text, "seed %u: dst %lu %dx%d src %lu brush %lu xlate %lu clip %zu rop4 %04X", seed,
                (unsigned long)df, (int)cx, (int)cy, (unsigned long)sf, (unsigned long)bk, (unsigned long)xk,
                clip ? rects.size() : (size_t)-1, (unsigned)rop4);
  rc.text = text;
  // Both roads draw on identical copies of the target, so their checksums can be compared
  // directly.
  Bmp a = rt::Copy(dst.so), b = rt::Copy(dst.so);
  {
    rt::PlainSwitch on(true);
    rc.okPlain = EngBitBlt(a.so, src.so, mask.so, clip, xlo, &r, &sp, &mp, pbo, &org, rop4) != FALSE;
  }
  {
    rt::PlainSwitch off(false);
    rc.okFast = EngBitBlt(b.so, src.so, mask.so, clip, xlo, &r, &sp, &mp, pbo, &org, rop4) != FALSE;
  }
  rc.plain = rt::Checksum(a.so);
  rc.fast = rt::Checksum(b.so);
  if (clip) QvEngDeleteClip(clip);
  if (pbo) QvEngDeleteBrush(pbo);
  // Only a translation from QvEngCreateSurfaceXlate is deleted; the table-based one lives on the
  // stack.
  if (xk == 1) QvEngDeleteXlate(xlo);
  return rc;
}

// The fast road realises only the part of a pattern brush that a transfer reads. Seeded random
// 1-bit and 24-bit patterns up to 300 pixels a side (1-bit ones in black and white or in two
// colours) under the pattern's codes on 1-bit and 24-bit targets smaller and larger than them,
// from random origins, clipped or not, must set the plain road's pixels.
TEST(RasterCode, PartsOfLargePatternsAgreeWithPlainPixels) {
  // A fixed seed makes all 300 rounds repeat from run to run.
  std::mt19937 rng(20261217);
  auto pick = [&](LONG lo, LONG hi) { return lo + (LONG)(rng() % (uint32_t)(hi - lo + 1)); };
  // 0xCAF0 applies 0xF0 where the mask bit is 1 and 0xCA where it is 0. The other codes use one
  // code in both bytes.
  const ROP4 rops[] = {0xF0F0, 0xE2E2, 0x5A5A, 0xB8B8, 0xCAF0};
  for (int round = 0; round < 300; ++round) {
    const ULONG df = rng() % 2 ? BMF_1BPP : BMF_24BPP, pf = rng() % 3 ? BMF_1BPP : BMF_24BPP;
    Bmp dst(pick(1, 200), pick(1, 60), df), pattern(pick(1, 300), pick(1, 80), pf), mask(220, 70, BMF_1BPP);
    Bmp src(220, 70, df);
    rt::Randomize(src.so, rng);
    rt::Randomize(dst.so, rng);
    rt::Randomize(pattern.so, rng);
    rt::Randomize(mask.so, rng);
    if (pf == BMF_1BPP && rng() % 2) {
      ULONG two[2] = {(ULONG)rng() & 0xFFFFFF, (ULONG)rng() & 0xFFFFFF};
      HPALETTE pal = EngCreatePalette(PAL_INDEXED, 2, two, 0, 0, 0);
      QvEngSetBitmapPalette(pattern.h, pal);
      EngDeletePalette(pal);
    }
    QvEngBrush brush{QV_BRUSH_PATTERN, 0, 0, 0, pattern.h};
    BRUSHOBJ* pbo = QvEngCreateBrush(&brush, dst.so);
    std::vector<RECTL> rects((size_t)pick(0, 3));
    for (RECTL& r : rects) r = _RandomRect(rng, dst.cx(), dst.cy());
    CLIPOBJ* clip = rng() % 2 ? QvEngCreateClip(rects.data(), (ULONG)rects.size()) : nullptr;
    RECTL r = _RandomRect(rng, dst.cx(), dst.cy());
    // Origins can lie hundreds of pixels away on either side, so the part of the pattern that is
    // read starts anywhere within it. mp serves as both the source point and the mask point.
    POINTL org = {pick(-400, 400), pick(-100, 100)}, mp = {pick(0, 10), pick(0, 5)};  // source and mask
    const ROP4 rop4 = rops[rng() % 5];
    Bmp a = rt::Copy(dst.so), b = rt::Copy(dst.so);
    for (int road = 0; road < 2; ++road) {
      rt::PlainSwitch use(road == 0);
      // Road 0 draws into a with PlainSwitch true, and road 1 draws into b with it false.
      ASSERT_TRUE(EngBitBlt((road ? b : a).so, src.so, mask.so, clip, nullptr, &r, &mp, &mp, pbo, &org, rop4));
    }
    std::string where;
    // SamePixels reports the first pixel where the fast road differs from the plain one.
    EXPECT_TRUE(rt::SamePixels(b.so, a.so, &where))
        << "round " << round << ": target " << df << " " << dst.cx() << "x" << dst.cy() << ", pattern " << pf << " "
        << pattern.cx() << "x" << pattern.cy() << ", origin " << org.x << "," << org.y << ", rop4 " << std::hex << rop4
        << ", first at " << where;
    if (clip) QvEngDeleteClip(clip);
    QvEngDeleteBrush(pbo);
  }
}

TEST(RasterCode, FastRowsAgreeWithPlainPixels) {
  const char* one = std::getenv("QV_RASTER_SEED");
  const char* many = std::getenv("QV_RASTER_CASES");
  // If QV_RASTER_SEED is set, only that seed runs. Otherwise QV_RASTER_CASES seeds run from 1, or
  // 1500 by default. strtoul reads a value with no leading digits as 0.
  uint32_t first = one ? (uint32_t)std::strtoul(one, nullptr, 10) : 1;
  uint32_t count = one ? 1 : many ? (uint32_t)std::strtoul(many, nullptr, 10) : 1500;
  for (uint32_t seed = first; seed < first + count; ++seed) {
    RandomCase rc = RunRandom(seed);
    // Both roads must accept or refuse the call alike before their pixels are compared.
    ASSERT_EQ(rc.okPlain, rc.okFast) << rc.text;
    ASSERT_EQ(rc.plain, rc.fast) << rc.text << " (replay with QV_RASTER_SEED=" << seed << ")";
  }
}

}  // namespace
