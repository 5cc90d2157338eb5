// The image call of a device context with the fake graphics DLL: which driver entries the
// engine calls for which image, the engine's halftone handed back through the hooked
// DrvCopyBits, transfers onto the device read back and handed back, the engine drawing
// into a raster page, and a driver that keeps handing results back being stopped.
#include <string>
#include <vector>

#include "platform/engine/dc.h"
#include "tests/engine/fakedrv.h"
#include "tests/engine/raster_util.h"

namespace {

using rt::Bmp;
using rt::Px;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
const std::u16string kFakePath = Wide(std::string(QV_BIN_DIR) + "/FAKEDRV.DLL");

QvEngCounts Counts() {
  QvEngCounts c{};
  QvEngGetCounts(&c);
  return c;
}

class ImageRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = Counts();
    module_ = QvPlatformLoadHostLibrary(std::string(kFakePath.begin(), kFakePath.end()).c_str());
    ASSERT_NE(module_, nullptr) << QvPlatformLastMessage();
    setup_ = (PFN_FakeSetup)(PFN)GetProcAddress(module_, "FakeSetup");
    log_ = (PFN_FakeLog)(PFN)GetProcAddress(module_, "FakeLog");
    live_ = (PFN_FakeLive)(PFN)GetProcAddress(module_, "FakeLive");
    canvas_ = (PFN_FakeCanvas)(PFN)GetProcAddress(module_, "FakeCanvas");
    ASSERT_TRUE(setup_ && log_ && live_ && canvas_);
    cfg_ = FakeDefaults();
    cfg_.width = 200;
    cfg_.height = 150;
  }
  void TearDown() override {
    if (dc_) QvEngDeleteDC(dc_);
    dc_ = nullptr;
    QvEngCounts c = Counts();
    EXPECT_EQ(c.surfaces, before_.surfaces);
    EXPECT_EQ(c.lockedSurfaces, before_.lockedSurfaces);
    EXPECT_EQ(c.palettes, before_.palettes);
    EXPECT_EQ(live_(), 0);
    setup_(nullptr);
    FreeLibrary(module_);
  }
  // A device context with a page started; the log from there on.
  void Open(FakeSurfaceKind kind) {
    cfg_.surface = kind;
    setup_(&cfg_);
    dc_ = QvEngCreateDCForDriver(kFakePath.c_str(), u"VRL", nullptr, QV_ENGINE_NT40, nullptr);
    ASSERT_NE(dc_, nullptr) << QvEngLastFailure();
    ASSERT_TRUE(QvEngStartDoc(dc_, u"doc", nullptr));
    ASSERT_TRUE(QvEngStartPage(dc_));
    FakeConfig again = cfg_;
    setup_(&again);  // clears the log
  }
  std::string Log() const { return log_(); }
  SURFOBJ* Canvas() {
    HSURF h = canvas_();
    if (!h) return nullptr;
    SURFOBJ* so = EngLockSurface(h);
    EngUnlockSurface(so);  // the fake keeps it alive
    return so;
  }
  QvEngCounts before_{};
  HMODULE module_ = nullptr;
  PFN_FakeSetup setup_ = nullptr;
  PFN_FakeLog log_ = nullptr;
  PFN_FakeLive live_ = nullptr;
  PFN_FakeCanvas canvas_ = nullptr;
  FakeConfig cfg_{};
  QvDC* dc_ = nullptr;
};

// A gray ramp of w x h.
Bmp Gradient(LONG w, LONG h) {
  std::vector<BYTE> px((size_t)w * h);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) px[(size_t)y * w + x] = (BYTE)((x * 255) / (w - 1) ^ (y * 3));
  return Bmp(QvEngCreateImage(w, h, 8, px.data(), w));
}

// Random PBM-like bits (set bits black).
Bmp Bits(LONG w, LONG h, uint32_t seed) {
  std::mt19937 rng(seed);
  LONG stride = (w + 7) / 8;
  std::vector<BYTE> px((size_t)stride * h);
  for (BYTE& b : px) b = (BYTE)rng();
  return Bmp(QvEngCreateImage(w, h, 1, px.data(), stride));
}

// The engine's own halftone of an image into a white 1-bit page of the canvas's size.
Bmp OwnHalftone(const Bmp& img, RECTL dest, LONG cx, LONG cy) {
  Bmp page(cx, cy, BMF_1BPP);
  EngEraseSurface(page.so, nullptr, 1);
  XLATEOBJ* x = QvEngCreateSurfaceXlate(img.so, page.so);
  RECTL s = {0, 0, img.cx(), img.cy()};
  POINTL zero = {0, 0};
  EXPECT_TRUE(EngStretchBlt(page.so, img.so, nullptr, nullptr, x, nullptr, &zero, &dest, &s, nullptr, HALFTONE));
  QvEngDeleteXlate(x);
  return page;
}

TEST_F(ImageRoad, HalftoneOfAStretchedImageComesBackThroughCopyBits) {
  Open(FAKE_DEVICE);
  Bmp img = Gradient(40, 30);
  RECTL dest = {10, 20, 130, 110};
  ASSERT_TRUE(QvEngDrawImage(dc_, img.h, &dest, 0xCCCC, nullptr, nullptr, nullptr));
  EXPECT_EQ(Log(), "StretchBlt(4,8bpp,10,20,130,110) CopyBits(1bpp,10,20,130,110,01)");
  Bmp want = OwnHalftone(img, dest, 200, 150);
  std::string where;
  EXPECT_TRUE(rt::SamePixels(Canvas(), want.so, &where)) << where;
}

TEST_F(ImageRoad, AnImageWhoseClipLeavesNothingOfItReachesNoDriverEntry) {
  Open(FAKE_DEVICE);
  Bmp img = Gradient(40, 30);
  const RECTL dest = {10, 20, 130, 110};
  const RECTL clips[] = {{50, 50, 50, 90}, {150, 20, 190, 60}, {300, 300, 400, 400}};
  for (const RECTL& clip : clips) {
    for (const RECTL& d : {dest, RECTL{10, 20, 50, 50}}) {
      ASSERT_TRUE(QvEngDrawImage(dc_, img.h, &d, 0xCCCC, nullptr, &clip, nullptr));
      EXPECT_EQ(Log(), "") << clip.left << "," << clip.top;
    }
  }
}

TEST_F(ImageRoad, ABlackAndWhiteImageAtItsSizeGoesStraightToCopyBits) {
  Open(FAKE_DEVICE);
  Bmp img = Bits(37, 11, 3);
  RECTL dest = {50, 60, 87, 71};
  ASSERT_TRUE(QvEngDrawImage(dc_, img.h, &dest, 0xCCCC, nullptr, nullptr, nullptr));
  // The image's white and black as device colours: the driver's table is 1, 0.
  EXPECT_EQ(Log(), "CopyBits(1bpp,50,60,87,71,10)");
  SURFOBJ* c = Canvas();
  for (LONG y = 0; y < 150; ++y)
    for (LONG x = 0; x < 200; ++x) {
      bool in = x >= 50 && x < 87 && y >= 60 && y < 71;
      ASSERT_EQ(Px(c, x, y), in ? 1 - Px(img.so, x - 50, y - 60) : 1u) << x << "," << y;
    }
}

// A masked copy onto the device: read back (white, or black with zeroSurf), drawn by the
// engine, handed back as 24 bits, halftoned by the engine and sent as 1 bit.
void MaskedCopy(SURFOBJ* canvas, bool zero, const Bmp& img, const Bmp& mask) {
  for (LONG y = 0; y < 150; ++y)
    for (LONG x = 0; x < 200; ++x) {
      bool in = x >= 20 && x < 20 + img.cx() && y >= 30 && y < 30 + img.cy();
      ULONG want = 1;
      if (in) {
        bool keep = Px(mask.so, x - 20, y - 30);  // the low byte 0xAA where the mask is set
        want = keep ? (zero ? 0u : 1u) : 1 - Px(img.so, x - 20, y - 30);
      }
      ASSERT_EQ(Px(canvas, x, y), want) << x << "," << y;
    }
}

TEST_F(ImageRoad, MaskedTransfersOnTheDeviceAreReadBackAndHandedBack) {
  for (bool zero : {false, true}) {
    cfg_.zeroSurf = zero;
    Open(FAKE_DEVICE);
    Bmp img = Bits(45, 17, 4), mask = Bits(45, 17, 5);
    RECTL dest = {20, 30, 65, 47};
    ASSERT_TRUE(QvEngDrawImage(dc_, img.h, &dest, 0xCCAA, mask.h, nullptr, nullptr));
    EXPECT_EQ(Log(),
              "BitBlt(CCAA,20,30,65,47) CopyBits(readback,24bpp,0,0,45,17) CopyBits(24bpp,halftone) "
              "CopyBits(1bpp,20,30,65,47,01)");
    MaskedCopy(Canvas(), zero, img, mask);
    QvEngDeleteDC(dc_);
    dc_ = nullptr;
  }
}

// A copy of a whole bitmap of the device's format goes back as it is when its mask takes the
// source everywhere (no read back) and the bitmap reads in the device's palette; a single mask
// bit that keeps the page, at either end of a row or inside, under masks at offsets inside their
// bytes, reads back and keeps that dot; a bitmap of another palette (the same values read as
// other colours) reads back too. Either way the page is the plain road's.
TEST_F(ImageRoad, AMaskThatTakesTheWholeSourceHandsItBackUnread) {
  struct Case {
    LONG mx, my, w, h, keepX, keepY;  // keepX < 0: no mask bit kept
    bool ownPalette;                  // the bitmap has the device's palette
  } cases[] = {{3, 1, 21, 5, -1, 0, true}, {0, 0, 16, 3, -1, 0, true}, {5, 0, 2, 2, -1, 0, true},
               {3, 1, 21, 5, 0, 2, true},  {3, 1, 21, 5, 20, 4, true}, {3, 1, 21, 5, 9, 0, true},
               {0, 0, 16, 3, 15, 1, true}, {5, 0, 2, 2, 1, 1, true},   {0, 0, 24, 8, -1, 0, false}};
  for (const Case& c : cases) {
    const std::string what = "mask at " + std::to_string(c.mx) + "," + std::to_string(c.my) + " keeping " +
                             std::to_string(c.keepX) + "," + std::to_string(c.keepY) +
                             (c.ownPalette ? "" : ", another palette");
    std::vector<ULONG> page[2];
    for (int road = 0; road < 2; ++road) {
      rt::PlainSwitch plain(road == 0);
      cfg_.zeroSurf = true;  // the read back is black
      Open(FAKE_DEVICE);
      SURFOBJ* pso = QvEngSurface(dc_);
      ASSERT_NE(pso, nullptr);
      // The fake device's palette: red in the low byte.
      HPALETTE hpal = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
      Bmp src(c.w, c.h, pso->iBitmapFormat), mask(c.mx + c.w + 9, c.my + c.h + 2, BMF_1BPP);
      ASSERT_TRUE(hpal && (!c.ownPalette || QvEngSetBitmapPalette(src.h, hpal)));
      // A colour whose gray depends on which channel is red, and a white column.
      for (LONG y = 0; y < c.h; ++y)
        for (LONG x = 0; x < c.w; ++x) rt::SetPx(src.so, x, y, x == 0 ? 0xFFFFFF : 0x2060E0);
      EngEraseSurface(mask.so, nullptr, 1);
      for (LONG y = 0; y < c.h; ++y)
        for (LONG x = 0; x < c.w; ++x) rt::SetPx(mask.so, c.mx + x, c.my + y, x == c.keepX && y == c.keepY);
      RECTL dest = {20, 30, 20 + c.w, 30 + c.h};
      POINTL zero = {0, 0}, mp = {c.mx, c.my};
      ASSERT_TRUE(EngBitBlt(pso, src.so, mask.so, nullptr, nullptr, &dest, &zero, &mp, nullptr, nullptr, 0xCCAA));
      const bool unread = road == 1 && c.keepX < 0 && c.ownPalette;
      EXPECT_EQ(Log().find("readback") == std::string::npos, unread) << what << ": " << Log();
      SURFOBJ* canvas = Canvas();
      for (LONG y = 0; y < c.h; ++y)
        for (LONG x = 0; x < c.w; ++x) {
          page[road].push_back(Px(canvas, 20 + x, 30 + y));
          const bool kept = x == c.keepX && y == c.keepY;
          if (kept || x == 0) {
            EXPECT_EQ(page[road].back(), kept ? 0u : 1u) << what << (kept ? ": the kept dot" : ": white");
          }
        }
      QvEngDeleteDC(dc_);
      dc_ = nullptr;
      src = Bmp();
      EngDeletePalette(hpal);
    }
    EXPECT_EQ(page[1], page[0]) << what;
  }
}

TEST_F(ImageRoad, AnImageFarOffThePageIsScaledOnlyWhereItShows) {
  Open(FAKE_RASTER);
  // Scaled whole, the image and its mask would need terabytes; what shows is a page corner.
  QvEngSetBitmapLimit(1u << 20);
  Bmp img = Bits(7, 2, 8), mask = Bits(7, 2, 9);
  RECTL dest = {-700000, -200000, 70, 20};
  ASSERT_TRUE(QvEngDrawImage(dc_, img.h, &dest, 0xCCAA, mask.h, nullptr, nullptr)) << QvPlatformLastMessage();
  EXPECT_EQ(Log(), "BitBlt(CCAA,0,0,70,20)");
  // The corner is the image's last column and row at ten times their size, under the mask.
  SURFOBJ* page = QvEngSurface(dc_);
  for (LONG y = 0; y < 30; ++y)
    for (LONG x = 0; x < 80; ++x) {
      ULONG want = 1;
      if (x < 70 && y < 20) {
        LONG sx = 6, sy = 1;
        want = Px(mask.so, sx, sy) ? 1u : 1 - Px(img.so, sx, sy);
      }
      ASSERT_EQ(Px(page, x, y), want) << x << "," << y;
    }
  QvEngSetBitmapLimit(0);
}

TEST_F(ImageRoad, AClipLimitsWhatTheDriverIsHandedAndPaints) {
  Open(FAKE_DEVICE);
  Bmp img = Bits(60, 40, 6);
  RECTL dest = {0, 0, 60, 40}, clip = {10, 5, 30, 25};
  QvEngBrush hatch = {QV_BRUSH_HATCH, 0x000000, HS_CROSS, 0xFFFFFF, nullptr};
  QvEngDrawOptions opt = {0, &hatch, {0, 0}, {0, 0}};
  // SRCAND with a pattern: the source and a hatch both ink.
  ASSERT_TRUE(QvEngDrawImage(dc_, img.h, &dest, 0xC0C0, nullptr, &clip, &opt));
  EXPECT_EQ(Log(), "BitBlt(C0C0,0,0,60,40) CopyBits(24bpp,halftone) CopyBits(1bpp,10,5,30,25,01)");
  SURFOBJ* c = Canvas();
  for (LONG y = 0; y < 50; ++y)
    for (LONG x = 0; x < 70; ++x) {
      bool in = x >= 10 && x < 30 && y >= 5 && y < 25;
      // MERGECOPY: source AND pattern; black (0) where either inks.
      ULONG want = in ? ((1 - Px(img.so, x, y)) & ((x & 7) == 0 || (y & 7) == 3 ? 0u : 1u)) : 1u;
      ASSERT_EQ(Px(c, x, y), want) << x << "," << y;
    }
}

TEST_F(ImageRoad, TheEngineDrawsIntoARasterPage) {
  Open(FAKE_RASTER);
  Bmp img = Bits(33, 9, 7);
  RECTL dest = {3, 4, 36, 13};
  ASSERT_TRUE(QvEngDrawImage(dc_, img.h, &dest, 0xCCCC, nullptr, nullptr, nullptr));
  EXPECT_EQ(Log(), "BitBlt(CCCC,3,4,36,13)") << "the raster page does not hook DrvCopyBits";
  SURFOBJ* page = QvEngSurface(dc_);
  for (LONG y = 0; y < 20; ++y)
    for (LONG x = 0; x < 50; ++x) {
      bool in = x >= 3 && x < 36 && y >= 4 && y < 13;
      ASSERT_EQ(Px(page, x, y), in ? 1 - Px(img.so, x - 3, y - 4) : 1u) << x << "," << y;
    }
  // A stretched gray image: the driver's DrvStretchBlt hands it to the engine's halftone.
  Bmp gray = Gradient(30, 20);
  RECTL big = {40, 30, 190, 130};
  ASSERT_TRUE(QvEngDrawImage(dc_, gray.h, &big, 0xCCCC, nullptr, nullptr, nullptr));
  Bmp want = OwnHalftone(gray, big, 200, 150);
  for (LONG y = 30; y < 130; ++y)
    for (LONG x = 40; x < 190; ++x) ASSERT_EQ(Px(page, x, y), Px(want.so, x, y)) << x << "," << y;
}

TEST_F(ImageRoad, ADriverThatKeepsHandingBackIsStopped) {
  cfg_.halftoneLoop = TRUE;
  Open(FAKE_DEVICE);
  Bmp img = Bits(16, 16, 8);
  RECTL dest = {0, 0, 32, 32};
  EXPECT_FALSE(QvEngDrawImage(dc_, img.h, &dest, 0xCCCC, nullptr, nullptr, nullptr));
  // Each hand-back went one level deeper until the engine refused.
  std::string log = Log();
  size_t n = 0;
  for (size_t at = 0; (at = log.find("CopyBits(1bpp,halftone)", at)) != std::string::npos; ++at) ++n;
  EXPECT_GE(n, 3u);
  EXPECT_LE(n, 10u);
}

TEST_F(ImageRoad, RefusedImageCalls) {
  Open(FAKE_DEVICE);
  Bmp img = Bits(8, 8, 9);
  RECTL dest = {0, 0, 8, 8};
  EXPECT_FALSE(QvEngDrawImage(dc_, img.h, &dest, 0xCCAA, nullptr, nullptr, nullptr)) << "two codes, no mask";
  EXPECT_FALSE(QvEngDrawImage(dc_, nullptr, &dest, 0xCCCC, nullptr, nullptr, nullptr));
  EXPECT_FALSE(QvEngDrawImage(dc_, img.h, nullptr, 0xCCCC, nullptr, nullptr, nullptr));
  EXPECT_FALSE(QvEngDrawImage(nullptr, img.h, &dest, 0xCCCC, nullptr, nullptr, nullptr));
  EXPECT_TRUE(QvEngDrawImage(dc_, img.h, &dest, 0xAAAA, nullptr, nullptr, nullptr));
  EXPECT_TRUE(QvEngDrawImage(dc_, img.h, &dest, 0xF0F0, nullptr, nullptr, nullptr)) << "no brush: nothing drawn";
  EXPECT_EQ(Log(), "");
}

}  // namespace
