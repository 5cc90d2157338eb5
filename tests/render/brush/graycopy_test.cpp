// Copies and stretches of colour and gray sources as gray images: the data resolution, size and
// coding the scale chooses, the decoded image against the engine's own rendering of the same
// source, the conversion of every source format to gray, the bands, and the failures.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/engine/blt.h"
#include "platform/engine/image.h"
#include "render/core/brush.h"
#include "render/core/copygray.h"
#include "tests/render/brush/brush_support.h"
#include "tests/support/imagedecode.h"
#include "tests/support/imagegen.h"
#include "tests/support/rasterpage.h"

namespace qvtest {
namespace {

// An engine bitmap and its locked surface, freed with the test.
struct Bitmap {
  // The engine surface handle this wrapper owns; the destructor deletes it only after the surface
  // has been unlocked.
  HSURF h = nullptr;
  SURFOBJ* so = nullptr;
  Bitmap() = default;
  // Copying is deleted so that only one Bitmap holds a given handle and lock; a copy would unlock
  // and delete the same surface twice.
  Bitmap(const Bitmap&) = delete;
  // Frees in the reverse order of Lock: unlock first, then delete. Either pointer may still be
  // null when creation or locking failed, and that step is then skipped.
  ~Bitmap() {
    if (so) EngUnlockSurface(so);
    if (h) EngDeleteSurface(h);
  }
  // Takes the handle and locks it. A null handle leaves so null, which is why every caller checks
  // so rather than h.
  void Lock(HSURF handle) {
    h = handle;
    so = h ? EngLockSurface(h) : nullptr;
  }
};

// A photo-like 8-bit gray source.
void PhotoSource(Bitmap* b, LONG cx, LONG cy, uint32_t seed) {
  // The seed picks the generated picture, so callers that pass different seeds get different
  // sources of the same size.
  GrayImage g = MakeGrayImage(Gray::Photo, (size_t)cx, (size_t)cy, seed);
  // The generated image's stride is passed as the row step, so rows padded beyond cx are read
  // correctly.
  b->Lock((HSURF)QvEngCreateImage(cx, cy, 8, g.mem.data(), (LONG)g.stride));
}

// The engine's own gray rendering of a source rectangle into an image of cx x cy.
std::vector<uint8_t> EngineGray(SURFOBJ* src, XLATEOBJ* pxlo, RECTL srcRect, LONG cx, LONG cy, bool mirrorX,
                                bool mirrorY, ULONG mode) {
  // The reference target is an 8-bit top-down bitmap of exactly the image size, so its rows run in
  // the same order as the decoded picture's.
  Bitmap ref;
  ref.Lock((HSURF)EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr));
  EXPECT_NE(ref.so, nullptr);
  // Swapped sides ask EngStretchBlt for a mirror. For example, with mirrorX and cx 40 the
  // rectangle runs from 40 to 0 across.
  RECTL dst = {mirrorX ? cx : 0, mirrorY ? cy : 0, mirrorX ? 0 : cx, mirrorY ? 0 : cy};
  EXPECT_TRUE(EngStretchBlt(ref.so, src, nullptr, nullptr, pxlo, nullptr, nullptr, &dst, &srcRect, nullptr, mode));
  // Rows are packed into cx bytes each, dropping any padding in lDelta, so the result lines up
  // pixel for pixel with GrayPicture::pixels.
  std::vector<uint8_t> px((size_t)cx * cy);
  for (LONG y = 0; y < cy; y++)
    std::memcpy(px.data() + (size_t)y * cx, (BYTE*)ref.so->pvScan0 + (ptrdiff_t)y * ref.so->lDelta, (size_t)cx);
  return px;
}

// The largest error a pixel can take from the quantisation of the transform modes: half a step at
// every scan position, spread over the 16 pixels, and the rounding.
int QuantisationBound(int coding, int scale) {
  // The bound is 0 for coding 10, so the checks below then demand an exact match.
  if (coding == 10) return 0;
  // Step shifts for the 16 scan positions: shift16 is used at scale 2 and shift0 otherwise.
  static const int shift0[16] = {4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7};
  static const int shift16[16] = {4, 5, 5, 6, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8};
  int sum = 0;
  // Each position adds half its step, 1 << (shift - 1). At scale 1 the sum is 3*8 + 5*16 + 4*32 +
  // 4*64 = 488, and 488/16 + 2 gives 32. At scale 2 the sum is 968, giving 62.
  for (int k = 0; k < 16; k++) sum += 1 << ((scale == 2 ? shift16 : shift0)[k] - 1);
  return sum / 16 + 2;
}

// Requires equal sizes and every pixel within bound, and the ASSERT stops at the first pixel over
// it. The mean must also stay under a third of the bound; with bound 32 the mean must be below
// about 10.7.
void ExpectNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int bound, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  long total = 0;
  for (size_t i = 0; i < got.size(); i++) {
    const int d = std::abs((int)got[i] - (int)want[i]);
    ASSERT_LE(d, bound) << what << " at pixel " << i;
    total += d;
  }
  // Far below the bound on average: the coefficients are mostly exact.
  if (bound) {
    EXPECT_LT((double)total / (double)got.size(), bound / 3.0) << what;
  }
}

// Fixture over the driver device test: each test builds the device with Make and reads the
// driver's output through Out.
class GrayCopy : public DriverPdevTest {
 protected:
  // The one gray image of what the driver sent.
  GrayPicture Picture() {
    // The whole output is parsed and one gray image is decoded from the first item. If decoding
    // fails, the failure message shows the first 2000 characters of the stream dump, and p is
    // still returned so the field checks report too.
    std::string out = Out();
    auto items = qvstream::Parse(out);
    GrayPicture p;
    size_t i = 0;
    std::string e = DecodeGrayImage(items, &i, &p);
    EXPECT_EQ(e, "") << qvstream::Dump(out).substr(0, 2000);
    return p;
  }
};

// ---- Stretches: data resolution, size and coding by scale and generation

TEST_F(GrayCopy, StretchedImagesTakeTheResolutionSizeAndCodingOfTheirScale) {
  // Per-case expectations. In the new generation the image keeps the source size when it is
  // enlarged (40x30 for a 120x90 target) and takes the target size when it is shrunk (30x20 for a
  // 60x40 target). The old generation sends fewer pixels at lower data resolutions, for example
  // 30x15 at 150 dpi for a 60x30 target at 300 dpi.
  struct Case {
    bool newGen;
    LONG res;
    LONG sw, sh;      // source size
    RECTL dest;       // target (reversed sides mirror)
    long xRes, yRes;  // data resolutions sent
    size_t iw, ih;    // image size sent
    int coding, scale;
    const char* what;
  } cases[] = {
      {true, 600, 40, 30, {100, 50, 220, 140}, 600, 600, 40, 30, 11, 1, "new 600 dpi, enlarged 3 times"},
      {true, 600, 60, 40, {0, 0, 30, 20}, 600, 600, 30, 20, 10, 1, "new 600 dpi, shrunk to half"},
      {true, 300, 40, 30, {0, 0, 40, 30}, 300, 300, 40, 30, 10, 1, "new 300 dpi, 1:1"},
      {true, 300, 40, 30, {0, 0, 100, 60}, 300, 300, 40, 30, 10, 1, "new 300 dpi, x2.5 and x2"},
      {false, 600, 80, 60, {10, 10, 50, 40}, 300, 300, 20, 15, 11, 2, "old 600 dpi, shrunk to half"},
      {false, 600, 20, 20, {0, 0, 90, 50}, 150, 300, 23, 25, 11, 1, "old 600 dpi, x4.5 and x2.5"},
      {false, 300, 40, 30, {0, 0, 60, 30}, 150, 150, 30, 15, 11, 1, "old 300 dpi, ratios 15 and 10"},
      {false, 300, 10, 10, {0, 0, 60, 31}, 60, 100, 12, 11, 10, 1, "old 300 dpi, ratios 60 and 31"},
      {true, 600, 40, 30, {220, 140, 100, 50}, 600, 600, 40, 30, 11, 1, "new 600 dpi, mirrored both ways"},
      {false, 300, 40, 30, {60, 0, 0, 30}, 150, 150, 30, 15, 11, 1, "old 300 dpi, mirrored"},
  };
  // The seed grows per case, so every case draws a different photo.
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the device for this case's generation and resolution.
    Make(c.newGen, true, c.res);
    {
      // The source lives in an inner scope so that it is unlocked and deleted before TearDown
      // takes down the device.
      Bitmap src;
      PhotoSource(&src, c.sw, c.sh, seed++);
      ASSERT_NE(src.so, nullptr);
      // The same translation object feeds both the driver call and the reference rendering, so
      // both see identical colours.
      XLATEOBJ* x = QvEngCreateSurfaceXlate(src.so, &surface_);
      ASSERT_NE(x, nullptr);
      RECTL dest = c.dest, srcRect = {0, 0, c.sw, c.sh};
      ASSERT_TRUE(DrvStretchBlt(&surface_, src.so, nullptr, nullptr, x, nullptr, nullptr, &dest, &srcRect, nullptr,
                                COLORONCOLOR));
      GrayPicture p = Picture();
      EXPECT_EQ(p.xRes, c.xRes);
      EXPECT_EQ(p.yRes, c.yRes);
      EXPECT_EQ(p.width, c.iw);
      EXPECT_EQ(p.rows, c.ih);
      EXPECT_EQ(p.coding, c.coding);
      EXPECT_EQ(p.scale, c.scale);
      EXPECT_EQ(p.newGeneration, c.newGen);
      // Only the new generation's picture is checked for target width and height. std::abs is
      // needed because reversed sides make right minus left negative, for example 100 - 220.
      if (c.newGen) {
        EXPECT_EQ(p.targetWidth, std::abs(c.dest.right - c.dest.left));
        EXPECT_EQ(p.targetHeight, std::abs(c.dest.bottom - c.dest.top));
      }
      // The mirror flags come from the reversed sides and are handed to EngineGray, so the
      // reference is mirrored exactly as the driver's image should be.
      const bool mx = c.dest.right < c.dest.left, my = c.dest.bottom < c.dest.top;
      // The reference is rendered at the sent image size iw x ih, not at the target size, because
      // the decoded picture holds the data pixels.
      std::vector<uint8_t> want = EngineGray(src.so, x, srcRect, (LONG)c.iw, (LONG)c.ih, mx, my, COLORONCOLOR);
      ExpectNear(p.pixels, want, QuantisationBound(c.coding, c.scale), c.what);
      // The read-back flag must also be zero after a successful stretch, not only after the
      // failure tested further down.
      EXPECT_EQ(pdev_->xfer.ulZeroSurf, 0u);
      QvEngDeleteXlate(x);
    }
    TearDown();
    SetUp();
  }
}

// Degenerate stretches: one with nothing to draw, and one whose ratio is too large to express.
TEST_F(GrayCopy, StretchesThatCannotBeScaledDrawNothingOrStayInRange) {
  Make(true, true, 600);
  Bitmap src;
  PhotoSource(&src, 2, 2, 3);
  XLATEOBJ* x = QvEngCreateSurfaceXlate(src.so, &surface_);
  // An empty source rectangle: nothing to draw, nothing sent.
  RECTL dest = {0, 0, 100, 100}, empty = {1, 1, 1, 2};
  // {1, 1, 1, 2} has zero width. The call still returns TRUE, but the stream must stay empty.
  EXPECT_TRUE(DrvStretchBlt(&surface_, src.so, nullptr, nullptr, x, nullptr, nullptr, &dest, &empty, nullptr, 0));
  EXPECT_EQ(Out(), "");
  // A ratio past 16 bits (one pixel over 7000 dots) is taken as the largest.
  RECTL wide = {0, 0, 7000, 1}, one = {0, 0, 1, 1};
  ASSERT_TRUE(DrvStretchBlt(&surface_, src.so, nullptr, nullptr, x, nullptr, nullptr, &wide, &one, nullptr, 0));
  GrayPicture p = Picture();
  // The single source pixel is sent as a one-pixel image, while the target width still records all
  // 7000 dots.
  EXPECT_EQ(p.width, 1u);
  EXPECT_EQ(p.targetWidth, 7000);
  EXPECT_EQ(p.coding, 10);  // vertically 1:1, so the lower level is 0
  QvEngDeleteXlate(x);
}

// A stretch whose first allocation fails must report failure without leaving partial state behind.
TEST_F(GrayCopy, AFailedStretchLeavesNoRasterOperationAndSendsNothing) {
  Make(false, true, 300);
  Bitmap src;
  PhotoSource(&src, 40, 30, 5);
  XLATEOBJ* x = QvEngCreateSurfaceXlate(src.so, &surface_);
  RECTL dest = {0, 0, 80, 60}, srcRect = {0, 0, 40, 30};
  // The allocation failure is armed only around the driver call and disarmed with -1 right after,
  // so the checks and cleanup below allocate normally.
  QvPlatformFailAllocAfter(0);
  BOOL ok = DrvStretchBlt(&surface_, src.so, nullptr, nullptr, x, nullptr, nullptr, &dest, &srcRect, nullptr, 0);
  QvPlatformFailAllocAfter(-1);
  EXPECT_FALSE(ok);
  // The device's raster operation must be back to zero after the failure.
  EXPECT_EQ(pdev_->rop.ulRop4, 0u);
  EXPECT_EQ(Out(), "");
  QvEngDeleteXlate(x);
}

// ---- Copies: the gray road of DrvCopyBits

// A 24-bit bitmap of photo-like colours, stored top-down or bottom-up, and its gray.
void ColourSource(Bitmap* b, LONG cx, LONG cy, bool topDown, std::vector<uint8_t>* gray) {
  // For a bottom-up bitmap lDelta is negative, so the indexing through pvScan0 + y * lDelta below
  // addresses row y in either orientation.
  b->Lock((HSURF)EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_24BPP, topDown ? (FLONG)BMF_TOPDOWN : 0, nullptr));
  ASSERT_NE(b->so, nullptr);
  // Red comes from a photo, green from a gradient and blue from the coordinates, so the channels
  // differ and any swapped channel order would change the gray.
  GrayImage r = MakeGrayImage(Gray::Photo, (size_t)cx, (size_t)cy, 11),
            g = MakeGrayImage(Gray::Gradient, (size_t)cx, (size_t)cy, 12);
  gray->assign((size_t)cx * cy, 0);
  for (LONG y = 0; y < cy; y++) {
    BYTE* row = (BYTE*)b->so->pvScan0 + (ptrdiff_t)y * b->so->lDelta;
    for (LONG xx = 0; xx < cx; xx++) {
      // The expected gray weighs red, green and blue by 30, 59 and 11 hundredths, truncated. For
      // example, red 200, green 100 and blue 50 give 12450 / 100 = 124. Memory order is blue,
      // green, red.
      const BYTE red = r.At((size_t)xx, (size_t)y), green = g.At((size_t)xx, (size_t)y), blue = (BYTE)(xx * 7 + y);
      row[3 * xx] = blue;
      row[3 * xx + 1] = green;
      row[3 * xx + 2] = red;
      (*gray)[(size_t)y * cx + xx] = (BYTE)((30 * red + 59 * green + 11 * blue) / 100);
    }
  }
}

TEST_F(GrayCopy, ColourCopiesGoOutAsTheirGrayInBothGenerations) {
  // All four combinations of generation and row order are run, each on a fresh device.
  for (bool newGen : {true, false})
    for (bool topDown : {true, false}) {
      SCOPED_TRACE(std::string(newGen ? "new" : "old") + (topDown ? " top-down" : " bottom-up"));
      Make(newGen, true, 600);
      {
        Bitmap src;
        std::vector<uint8_t> gray;
        ColourSource(&src, 70, 45, topDown, &gray);
        // The bits pointer and a byte copy of the buffer are kept to prove afterwards that the
        // conversion gave the caller's surface back unchanged.
        const void* bits = src.so->pvBits;
        std::vector<BYTE> before((BYTE*)bits, (BYTE*)bits + src.so->cjBits);
        // QVCopyGrayImage is called directly, so the device's raster operation is set here first.
        pdev_->rop.ulRop4 = 0xCCCC;
        RECTL dest = {300, 200, 370, 245};
        POINTL at = {0, 0};
        // The copy starts at source origin (0, 0) and returns 1 on success.
        ASSERT_EQ(QVCopyGrayImage(pdev_, &surface_, src.so, nullptr, nullptr, nullptr, &dest, &at, FALSE), 1);
        GrayPicture p = Picture();
        EXPECT_EQ(p.xRes, 600);
        // An unscaled copy is sent with coding 10 by the new generation and 11 by the old, always
        // at scale 1.
        EXPECT_EQ(p.coding, newGen ? 10 : 11);
        EXPECT_EQ(p.scale, 1);
        ASSERT_EQ(p.width, 70u);
        ASSERT_EQ(p.rows, 45u);
        // The bound follows the decoded coding: it is 0 for the new generation, which must match
        // exactly, and 32 for the old.
        ExpectNear(p.pixels, gray, QuantisationBound(p.coding, p.scale), "copy");
        // The caller's bits are back as they were.
        EXPECT_EQ(src.so->pvBits, bits);
        EXPECT_EQ(std::memcmp(before.data(), bits, before.size()), 0);
      }
      TearDown();
      SetUp();
    }
}

TEST_F(GrayCopy, CopiesAreCutToWhatShowsAndBlackAndWhiteOnesGoOutAsBitImages) {
  Make(true, true, 600);
  // The page's printable size, used to place targets near or beyond its edges.
  const LONG pw = pdev_->page.lPrintWidth, ph = pdev_->page.lPrintHeight;
  struct Case {
    const char* name;
    LONG srcW, srcH;
    RECTL dest;
    RECTL clip;  // none when empty
    bool twoLevel;
    RECTL shown;  // the part sent, empty for nothing
  };
  // Cases: a target that runs past the right edge shows only its last 100 columns before pw; a
  // source 70000 wide starting at -1000 shows from 0 to pw; a clip shows just the clip; a target
  // off the page shows nothing; and a two-level source goes out as a bit image.
  const Case cases[] = {
      {"far beyond the right edge", 16000, 40, {pw - 100, 50, pw - 100 + 16000, 90}, {}, false,
       {pw - 100, 50, pw, 90}},
      {"wider than a gray image", 70000, 6, {-1000, 300, 69000, 306}, {}, false, {0, 300, pw, 306}},
      {"under a clip", 60, 40, {100, 100, 160, 140}, {110, 105, 130, 120}, false, {110, 105, 130, 120}},
      {"off the page", 60, 40, {-200, ph + 5, -140, ph + 45}, {}, false, {}},
      {"black and white", 60, 40, {100, 100, 160, 140}, {}, true, {100, 100, 160, 140}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap src;
    std::vector<uint8_t> gray;
    ColourSource(&src, c.srcW, c.srcH, true, &gray);
    // A two-level source is overwritten with 3x2 blocks of black or white chosen by the parity of
    // x/3 + y/2, and the expected gray gets the same values.
    if (c.twoLevel)
      for (LONG y = 0; y < c.srcH; y++)
        for (LONG x = 0; x < c.srcW; x++) {
          BYTE* p = (BYTE*)src.so->pvScan0 + (ptrdiff_t)y * src.so->lDelta + 3 * x;
          const BYTE v = (x / 3 + y / 2) % 2 ? 0xFF : 0;
          p[0] = p[1] = p[2] = v;
          gray[(size_t)y * c.srcW + x] = v;
        }
    // A clip object is made only for a case with a clip of positive width.
    CLIPOBJ* pco = c.clip.right > c.clip.left ? QvEngCreateClip(&c.clip, 1) : nullptr;
    pdev_->rop.ulRop4 = 0xCCCC;
    RECTL dest = c.dest;
    POINTL at = {0, 0};
    // Output already sent is read and dropped here, so the Out after the call holds only this
    // copy's stream.
    Out();
    ASSERT_EQ(QVCopyGrayImage(pdev_, &surface_, src.so, nullptr, pco, nullptr, &dest, &at, FALSE), 1);
    if (pco) QvEngDeleteClip(pco);
    const std::string out = Out();
    const LONG w = c.shown.right - c.shown.left, h = c.shown.bottom - c.shown.top;
    // When nothing is shown, the stream may not contain an "I" anywhere.
    if (w <= 0) {
      EXPECT_EQ(out.find("I"), std::string::npos) << qvstream::Dump(out);
      continue;
    }
    // The part shown, as printed: the source's gray from the cut's offset, black and white.
    PrintedPage page = PaintStream(out, pw, ph);
    EXPECT_TRUE(page.problems.empty()) << page.problems[0];
    // A gray copy prints as one gray image, while a two-level copy prints as one bit image and no
    // gray one.
    EXPECT_EQ(page.grays, c.twoLevel ? 0 : 1);
    EXPECT_EQ(page.images, c.twoLevel ? 1 : 0);
    if (!c.twoLevel) {
      auto items = qvstream::Parse(out);
      GrayPicture p;
      size_t i = 0;
      ASSERT_EQ(DecodeGrayImage(items, &i, &p), "");
      // The sent image has exactly the shown size, so the cut happens before sending rather than
      // at printing.
      EXPECT_EQ(p.width, (size_t)w);
      EXPECT_EQ(p.rows, (size_t)h);
    }
    // Each printed dot is checked against its source gray thresholded at 128, offset from the
    // target's origin. In the wide case, dot x = 0 reads source column 1000.
    size_t wrong = 0;
    for (LONG y = c.shown.top; y < c.shown.bottom; y++)
      for (LONG x = c.shown.left; x < c.shown.right; x++)
        wrong += page.White(x, y) != (gray[(size_t)(y - c.dest.top) * c.srcW + (x - c.dest.left)] >= 128);
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(GrayCopy, StretchesAreCutToWhatShowsAndBlackAndWhiteOnesGoOutAsBitImages) {
  // Stretch cases, each given with the part of the whole gray image expected on the page. For
  // example, a 40x30 source enlarged onto 120x90 dots gives a whole image of 40x30 at 3 dots a
  // pixel; clip x 130..170 takes columns 10 through 23, so gx is 10 and cx is 14.
  struct Case {
    const char* name;
    bool newGen;
    LONG res;
    LONG sw, sh;
    RECTL dest;      // reversed sides mirror
    bool fromRight;  // dest's x from the page's right edge
    RECTL clip;      // none when empty
    bool twoLevel;
    LONG gx, gy, cx, cy;  // the pixels of the whole gray image that are sent, cx 0 for nothing
    int coding, scale;
  };
  const Case cases[] = {
      {"shrunk, far beyond the right edge",
       true,
       600,
       32000,
       40,
       {-100, 50, 15900, 90},
       true,
       {},
       false,
       0,
       0,
       100,
       40,
       10,
       1},
      {"enlarged 3 times under a clip",
       true,
       600,
       40,
       30,
       {100, 100, 220, 190},
       false,
       {130, 110, 170, 150},
       false,
       10,
       3,
       14,
       14,
       11,
       1},
      {"old generation, mirrored, off the left edge",
       false,
       300,
       40,
       30,
       {60, 0, -40, 30},
       false,
       {},
       false,
       20,
       0,
       30,
       15,
       11,
       1},
      {"off the page", true, 600, 40, 30, {-200, -100, -80, -10}, false, {}, false, 0, 0, 0, 0, 0, 0},
      {"black and white, enlarged twice",
       true,
       600,
       30,
       20,
       {100, 100, 160, 140},
       false,
       {110, 0, 150, 130},
       true,
       5,
       0,
       20,
       15,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.newGen, true, c.res);
    {
      const LONG pw = pdev_->page.lPrintWidth, ph = pdev_->page.lPrintHeight;
      RECTL dest = c.dest;
      // fromRight cases give x relative to the page's right edge, so -100..15900 becomes pw - 100
      // .. pw + 15900 once pw is known.
      if (c.fromRight) dest = RECTL{pw + c.dest.left, c.dest.top, pw + c.dest.right, c.dest.bottom};
      Bitmap src;
      std::vector<uint8_t> gray;
      ColourSource(&src, c.sw, c.sh, true, &gray);
      if (c.twoLevel)
        for (LONG y = 0; y < c.sh; y++)
          for (LONG x = 0; x < c.sw; x++) {
            BYTE* p = (BYTE*)src.so->pvScan0 + (ptrdiff_t)y * src.so->lDelta + 3 * x;
            // The same 3x2 black and white blocks as in the copy test, written into all three
            // channels and into the expected gray.
            p[0] = p[1] = p[2] = gray[(size_t)y * c.sw + x] = (x / 3 + y / 2) % 2 ? 0xFF : 0;
          }
      // The source's gray as an 8-bit source: the engine's stretch of it is the reference.
      Bitmap graySrc;
      // The gray vector is packed, so its stride is just sw.
      graySrc.Lock((HSURF)QvEngCreateImage(c.sw, c.sh, 8, gray.data(), c.sw));
      ASSERT_NE(graySrc.so, nullptr);
      CLIPOBJ* pco = c.clip.right > c.clip.left ? QvEngCreateClip(&c.clip, 1) : nullptr;
      RECTL srcRect = {0, 0, c.sw, c.sh};
      Out();
      // No translation object is passed here, unlike the first stretch test.
      ASSERT_TRUE(DrvStretchBlt(&surface_, src.so, nullptr, pco, nullptr, nullptr, nullptr, &dest, &srcRect, nullptr,
                                COLORONCOLOR));
      if (pco) QvEngDeleteClip(pco);
      const std::string out = Out();
      if (!c.cx) {
        EXPECT_EQ(out.find("I"), std::string::npos) << qvstream::Dump(out);
      } else {
        // The whole gray image the stretch makes, and the dots its pixels take.
        const bool mx = dest.right < dest.left, my = dest.bottom < dest.top;
        RECTL t = dest;
        // t is the target with its sides ordered; the mirror flags were taken from dest before
        // ordering.
        QVOrderXcg(&t.left, &t.right);
        QVOrderXcg(&t.top, &t.bottom);
        const LONG W = t.right - t.left, H = t.bottom - t.top;
        LONG wholeW = c.sw, wholeH = c.sh;
        if (!c.twoLevel) {
          // The old generation halves both axes here, the new one keeps the source or the target.
          wholeW = c.newGen ? (W < c.sw ? W : c.sw) : (W + 1) / 2;
          wholeH = c.newGen ? (H < c.sh ? H : c.sh) : (H + 1) / 2;
        }
        // Dots per whole pixel, by integer division: 120 / 40 gives 3 in the enlarged case, and
        // 100 / 50 gives 2 in the mirrored old one.
        const LONG kx = W / wholeW, ky = H / wholeH;
        std::vector<uint8_t> whole = EngineGray(graySrc.so, nullptr, srcRect, wholeW, wholeH, mx, my, COLORONCOLOR);
        PrintedPage page = PaintStream(out, pw, ph);
        EXPECT_TRUE(page.problems.empty()) << page.problems[0];
        EXPECT_EQ(page.grays, c.twoLevel ? 0 : 1);
        EXPECT_EQ(page.images, c.twoLevel ? 1 : 0);
        if (!c.twoLevel) {
          GrayPicture p;
          auto items = qvstream::Parse(out);
          size_t i = 0;
          ASSERT_EQ(DecodeGrayImage(items, &i, &p), "");
          EXPECT_EQ(p.coding, c.coding);
          EXPECT_EQ(p.scale, c.scale);
          ASSERT_EQ(p.width, (size_t)c.cx);
          ASSERT_EQ(p.rows, (size_t)c.cy);
          if (c.newGen) {
            // The target size covers only the sent pixels, for example 14 * 3 = 42 dots wide.
            EXPECT_EQ(p.targetWidth, c.cx * kx);
            EXPECT_EQ(p.targetHeight, c.cy * ky);
          }
          std::vector<uint8_t> want;
          // The expected pixels are cut from the whole reference image at gx, gy. In the mirrored
          // case the visible dots 0..60 of t = -40..60 start at whole column 40 / 2 = 20.
          for (LONG y = c.gy; y < c.gy + c.cy; y++)
            for (LONG x = c.gx; x < c.gx + c.cx; x++) want.push_back(whole[(size_t)y * wholeW + x]);
          ExpectNear(p.pixels, want, QuantisationBound(c.coding, c.scale), c.name);
        }
        // Where the coding is exact, every dot that shows is the whole image's.
        if (c.twoLevel || c.coding == 10) {
          // The visible area is the ordered target clamped to the page and then to any clip.
          RECTL v = {std::max<LONG>(t.left, 0), std::max<LONG>(t.top, 0), std::min(t.right, pw),
                     std::min(t.bottom, ph)};
          if (c.clip.right > c.clip.left)
            v = RECTL{std::max(v.left, c.clip.left), std::max(v.top, c.clip.top), std::min(v.right, c.clip.right),
                      std::min(v.bottom, c.clip.bottom)};
          size_t wrong = 0, outside = 0;
          for (LONG y = v.top; y < v.bottom; y++)
            for (LONG x = v.left; x < v.right; x++)
              wrong += page.White(x, y) != (whole[(size_t)((y - t.top) / ky) * wholeW + (x - t.left) / kx] >= 128);
          // Every seventh dot of the page is sampled, and any dark dot outside the visible area is
          // counted as drawn where nothing should show.
          for (LONG y = 0; y < ph; y += 7)
            for (LONG x = 0; x < pw; x += 7)
              outside += !page.White(x, y) && (x < v.left || x >= v.right || y < v.top || y >= v.bottom);
          EXPECT_EQ(wrong, 0u);
          EXPECT_EQ(outside, 0u);
        }
      }
    }
    TearDown();
    SetUp();
  }
}

// ---- The image writer: bands, buffer, state

TEST_F(GrayCopy, BandsOfWideAndTallImagesWithAShortLastBand) {
  // Each size is sent with both codings, and the number of bands read back must match the case.
  struct Case {
    LONG cx, cy;
    size_t bands;
  } cases[] = {
      {20000, 9, 3},  // 64 KB holds three rows: bands of 4 rows (4, 4, 1)
      {70000 / 2, 5, 2},
      {64, 2500, 3},  // 1024 rows a band: 1024, 1024, 452
      {1, 7, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cx) + "x" + std::to_string(c.cy));
    for (LONG coding : {10, 11}) {
      Make(true, true, 600);
      {
        Bitmap img;
        GrayImage g = MakeGrayImage(Gray::Photo, (size_t)c.cx, (size_t)c.cy, 9);
        img.Lock((HSURF)QvEngCreateImage(c.cx, c.cy, 8, g.mem.data(), (LONG)g.stride));
        ASSERT_NE(img.so, nullptr);
        // The image is placed at (5, 6) at 600 dpi, with no inversion, scale 1, and no clip.
        ASSERT_TRUE(QVOutputGrayscaleBits(pdev_, img.so, nullptr, 5, 6, c.cx, c.cy, FALSE, 600, 600, coding, 1));
        GrayPicture p = Picture();
        EXPECT_EQ(p.bands, c.bands);
        std::vector<uint8_t> want((size_t)c.cx * c.cy);
        // The expected pixels come row by row through Row, dropping the generated image's stride.
        for (LONG y = 0; y < c.cy; y++) std::memcpy(want.data() + (size_t)y * c.cx, g.Row((size_t)y), (size_t)c.cx);
        ExpectNear(p.pixels, want, QuantisationBound(coding, 1), "bands");
      }
      TearDown();
      SetUp();
    }
  }
}

// Random pixels give no band worth coding, so codedBands is 0. TRUE inverts, and every pixel must
// then be exactly 255 minus its source.
TEST_F(GrayCopy, NoiseGoesUncodedAndInvertComplementsIt) {
  Make(true, true, 300);
  Bitmap img;
  GrayImage g = MakeGrayImage(Gray::Random, 50, 20, 4);
  img.Lock((HSURF)QvEngCreateImage(50, 20, 8, g.mem.data(), (LONG)g.stride));
  ASSERT_TRUE(QVOutputGrayscaleBits(pdev_, img.so, nullptr, 0, 0, 50, 20, TRUE, 300, 300, 10, 1));
  GrayPicture p = Picture();
  EXPECT_EQ(p.bands, 1u);
  EXPECT_EQ(p.codedBands, 0u);
  for (size_t y = 0; y < 20; y++)
    for (size_t x = 0; x < 50; x++) ASSERT_EQ(p.pixels[y * 50 + x], 255 - g.At(x, y));
}

TEST_F(GrayCopy, TheBandBufferExistsBeforeAnyCommandIsSent) {
  Make(true, true, 600);
  Bitmap img;
  GrayImage g = MakeGrayImage(Gray::Photo, 30, 30, 4);
  img.Lock((HSURF)QvEngCreateImage(30, 30, 8, g.mem.data(), (LONG)g.stride));
  // The read-back flag is set before the call so that the final check proves the failing path
  // clears it.
  QVSetZeroSurf(pdev_, TRUE);
  QvPlatformFailAllocAfter(0);
  BOOL ok = QVOutputGrayscaleBits(pdev_, img.so, nullptr, 0, 0, 30, 30, FALSE, 600, 600, 11, 2);
  QvPlatformFailAllocAfter(-1);
  EXPECT_FALSE(ok);
  // The allocation fails before any command is written, so the stream stays empty.
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(pdev_->xfer.ulZeroSurf, 0u) << "the read-back flag is cleared on every exit";
}

TEST_F(GrayCopy, TheImageCommandsOfBothGenerations) {
  for (bool newGen : {true, false}) {
    Make(newGen, true, 600);
    {
      Bitmap img;
      GrayImage g = MakeGrayImage(Gray::Flat, 8, 4, 100);
      img.Lock((HSURF)QvEngCreateImage(8, 4, 8, g.mem.data(), (LONG)g.stride));
      pdev_->rop.ulRop4 = 0xCCCC;
      ASSERT_TRUE(QVOutputGrayscaleBits(pdev_, img.so, nullptr, 7, 9, 16, 8, FALSE, 300, 300, 11, 2));
      std::vector<std::string> cmds = Commands();
      // Exact command strings are looked for anywhere in the command list, in any order.
      auto has = [&](const std::string& c) { return std::find(cmds.begin(), cmds.end(), c) != cmds.end(); };
      EXPECT_TRUE(has("drE 9;300;300")) << ::testing::PrintToString(cmds);
      EXPECT_TRUE(has("bct{I 3;11"));
      // The position (7, 9) passed to the call must appear as the X and Y commands.
      EXPECT_TRUE(has("X 7") && has("Y 9"));
      if (newGen)
        EXPECT_TRUE(has("scrI 1;1;1;0;11;8;4;16;8;0"));
      else
        EXPECT_TRUE(has("bcrI 1;8;1;11;8;4;0"));
      EXPECT_TRUE(has("ecrI"));
      // The old generation goes back to the normal colour space.
      EXPECT_EQ(has("csE 0"), !newGen);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(GrayCopy, AClipOfNoAreaOrOffThePageSendsNoImage) {
  Make(true, true, 600);
  Bitmap img;
  GrayImage g = MakeGrayImage(Gray::Flat, 8, 4, 100);
  img.Lock((HSURF)QvEngCreateImage(8, 4, 8, g.mem.data(), (LONG)g.stride));
  pdev_->rop.ulRop4 = 0xCCCC;
  // Counts commands that begin with "scrI" (rfind at 0 is a prefix test); earlier output is
  // drained first.
  auto images = [&](CLIPOBJ* pco) {
    Out();
    EXPECT_TRUE(QVOutputGrayscaleBits(pdev_, img.so, pco, 10, 10, 8, 4, FALSE, 600, 600, 10, 1));
    size_t n = 0;
    for (const std::string& c : Commands()) n += c.rfind("scrI", 0) == 0;
    return n;
  };
  // A hand-built rectangular clip whose bounds run from 20 to 20 across, so it has no area.
  CLIPOBJ none{};
  none.iDComplexity = DC_RECT;
  none.rclBounds = RECTL{20, 20, 20, 40};
  EXPECT_EQ(images(&none), 0u) << "a clip rectangle of no area";
  const RECTL off = {pdev_->page.lPrintWidth + 10, 0, pdev_->page.lPrintWidth + 50, 40};
  CLIPOBJ* beside = QvEngCreateClip(&off, 1);
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(images(beside), 0u) << "a clip rectangle off the page";
  QvEngDeleteClip(beside);
  const RECTL on = {0, 0, 12, 12};
  CLIPOBJ* part = QvEngCreateClip(&on, 1);
  // The clip 0..12 overlaps the image at 10..18 by 10..14 in part, and exactly one image must be
  // sent.
  EXPECT_EQ(images(part), 1u) << "a clip rectangle over a part of the image";
  QvEngDeleteClip(part);
}

// ---- Conversion of every source format to gray

struct FakeSource {
  // Owns the pixels and builds the SURFOBJ by hand, so the conversion is tested without an engine
  // surface.
  std::vector<BYTE> bits;
  SURFOBJ so{};
  FakeSource(ULONG format, LONG cx, LONG cy, LONG stride, bool topDown) {
    bits.assign((size_t)(stride * cy), 0);
    so.sizlBitmap = SIZEL{cx, cy};
    so.cjBits = (ULONG)bits.size();
    so.pvBits = bits.data();
    // A bottom-up surface starts at its last row and steps back by the stride, as engine bitmaps
    // do.
    so.pvScan0 = topDown ? bits.data() : bits.data() + (size_t)stride * (cy - 1);
    so.lDelta = topDown ? stride : -stride;
    so.iBitmapFormat = format;
    so.fjBitmap = topDown ? (USHORT)BMF_TOPDOWN : 0;
  }
  // Gives row y in either orientation through pvScan0 and lDelta.
  BYTE* Row(LONG y) const { return (BYTE*)so.pvScan0 + (ptrdiff_t)y * so.lDelta; }
};

TEST(GrayConversion, EachFormatsChannelsBecomeTheirGray) {
  // The expected gray is (30*200 + 59*100 + 11*50) / 100 = 124.
  const BYTE r = 200, g = 100, b = 50;
  const BYTE gray = (BYTE)((30 * r + 59 * g + 11 * b) / 100);
  // Three translations that differ only in the source palette type.
  XLATEOBJ bgr{}, rgb{}, bitfields{};
  bgr.iSrcType = PAL_BGR;
  rgb.iSrcType = PAL_RGB;
  bitfields.iSrcType = PAL_BITFIELDS;
  // 16 bits without bit fields: 5-5-5, red in bits 10-14.
  {
    FakeSource s(BMF_16BPP, 3, 2, 8, false);
    // A 5-5-5 pixel with red 25, green 12 and blue 6, written as pixel 1 (byte offset 2) of both
    // rows.
    const WORD h = (WORD)((25u << 10) | (12u << 5) | 6u);
    for (LONG y = 0; y < 2; y++) std::memcpy(s.Row(y) + 2, &h, 2);
    BYTE* own = s.bits.data();
    QVSRCSAVE save;
    ASSERT_TRUE(QVTransColor(&save, &s.so, &bgr));
    // The conversion works on a buffer of its own and points the surface at it.
    EXPECT_NE(s.so.pvBits, (PVOID)own);
    EXPECT_EQ((BYTE*)s.so.pvScan0 - (BYTE*)s.so.pvBits, (ptrdiff_t)8) << "bottom-up: the same offset";
    WORD got;
    std::memcpy(&got, s.Row(1) + 2, 2);
    // The gray of the 5-bit channels is 1524 / 100 = 15.
    const WORD g5 = (WORD)((30 * 25 + 59 * 12 + 11 * 6) / 100);
    // 0x421 is 1 + (1 << 5) + (1 << 10), so the product repeats the 5-bit gray in all three
    // fields.
    EXPECT_EQ(got, g5 * 0x421);
    // RestoreSrc puts back the caller's pvBits and pvScan0, and the caller's pixel must still be
    // the original colour.
    RestoreSrc(&save);
    EXPECT_EQ(s.so.pvBits, (PVOID)own);
    EXPECT_EQ(s.so.pvScan0, (PVOID)(own + 8));
    std::memcpy(&got, s.Row(1) + 2, 2);
    EXPECT_EQ(got, h) << "the caller's bits are untouched";
  }
  // 16 and 32 bits with bit fields: the engine converts them through the masks.
  for (ULONG f : {(ULONG)BMF_16BPP, (ULONG)BMF_32BPP}) {
    FakeSource s(f, 2, 1, 8, true);
    QVSRCSAVE save;
    ASSERT_TRUE(QVTransColor(&save, &s.so, &bitfields));
    // With bit fields, no copy is made and the surface keeps its own bits.
    EXPECT_EQ(s.so.pvBits, (PVOID)s.bits.data());
    RestoreSrc(&save);
  }
  // 24 and 32 bits: blue first in memory, red first with an RGB palette.
  for (ULONG f : {(ULONG)BMF_24BPP, (ULONG)BMF_32BPP})
    for (XLATEOBJ* x : {&bgr, &rgb, (XLATEOBJ*)nullptr}) {
      const size_t step = f == BMF_24BPP ? 3 : 4;
      FakeSource s(f, 2, 1, 8, true);
      const bool redFirst = x == &rgb;
      BYTE* p = s.Row(0) + step;
      p[0] = redFirst ? r : b;
      p[1] = g;
      p[2] = redFirst ? b : r;
      if (step == 4) p[3] = 0x77;
      QVSRCSAVE save;
      ASSERT_TRUE(QVTransColor(&save, &s.so, x));
      const BYTE* q = s.Row(0) + step;
      EXPECT_EQ(q[0], gray);
      EXPECT_EQ(q[1], gray);
      EXPECT_EQ(q[2], gray);
      if (step == 4) {
        EXPECT_EQ(q[3], 0x77);
      }
      RestoreSrc(&save);
      EXPECT_EQ(s.Row(0)[step], redFirst ? r : b);
    }
  // Tables: the entries are target colours, in the target palette's order.
  for (USHORT dst : {(USHORT)PAL_RGB, (USHORT)PAL_BGR}) {
    // Entry 0 holds the colour packed in the target palette's order, and entry 1 is white.
    ULONG table[2] = {dst == PAL_RGB ? (ULONG)(r | g << 8 | b << 16) : (ULONG)(b | g << 8 | r << 16), 0xFFFFFF};
    XLATEOBJ x{};
    x.flXlate = XO_TABLE;
    x.iSrcType = PAL_INDEXED;
    x.iDstType = dst;
    x.cEntries = 2;
    x.pulXlate = table;
    FakeSource s(BMF_8BPP, 4, 1, 4, true);
    QVSRCSAVE save;
    ASSERT_TRUE(QVTransColor(&save, &s.so, &x));
    // The table is replaced by a converted copy: entry 0 becomes gray 124 repeated in three bytes,
    // white stays white, and RestoreSrc returns the caller's table.
    ASSERT_NE(x.pulXlate, table);
    EXPECT_EQ(x.pulXlate[0], gray * 0x010101u);
    EXPECT_EQ(x.pulXlate[1], 0xFFFFFFu);
    RestoreSrc(&save);
    EXPECT_EQ(x.pulXlate, table);
  }
}

TEST(GrayConversion, NoMemoryOrBitsOutsideTheBufferLeaveTheSourceAlone) {
  FakeSource s(BMF_24BPP, 4, 4, 12, true);
  QVSRCSAVE save;
  QvPlatformFailAllocAfter(0);
  // A failing allocation makes the conversion fail and leaves the surface pointing at its own
  // bits.
  EXPECT_FALSE(QVTransColor(&save, &s.so, nullptr));
  QvPlatformFailAllocAfter(-1);
  EXPECT_EQ(s.so.pvBits, (PVOID)s.bits.data());
  RestoreSrc(&save);  // nothing to put back
  EXPECT_EQ(s.so.pvBits, (PVOID)s.bits.data());
  // Scan lines that claim more than the buffer holds are refused.
  s.so.cjBits = 40;
  EXPECT_FALSE(QVTransColor(&save, &s.so, nullptr));
  EXPECT_EQ(s.so.pvBits, (PVOID)s.bits.data());
}

}  // namespace
}  // namespace qvtest
