// Drawing on the engine's road with the fake graphics DLL: hooked path and line entries reach
// the driver, which hands them back to the engine; on a device surface the engine's bitmap of
// the drawing comes back through the driver's DrvBitBlt (or DrvCopyBits) onto the page, and
// on a page bitmap the engine draws in place. Clips are cut to the surface, brushes are
// realised by the driver once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/engine/dcdraw.h"
#include "platform/platform.h"
#include "tests/engine/fakedrv.h"
#include "tests/engine/raster_util.h"

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
const std::u16string kFakePath = Wide(std::string(QV_BIN_DIR) + "/FAKEDRV.DLL");

constexpr MIX kCopy = 0x0D0D;

class EngineDrawRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    QvEngGetCounts(&before_);
    module_ = QvPlatformLoadHostLibrary(std::string(kFakePath.begin(), kFakePath.end()).c_str());
    ASSERT_NE(module_, nullptr) << QvPlatformLastMessage();
    setup_ = (PFN_FakeSetup)(PFN)GetProcAddress(module_, "FakeSetup");
    log_ = (PFN_FakeLog)(PFN)GetProcAddress(module_, "FakeLog");
    pixel_ = (PFN_FakePagePixel)(PFN)GetProcAddress(module_, "FakePagePixel");
    ASSERT_TRUE(setup_ && log_ && pixel_);
    cfg_ = FakeDefaults();
    cfg_.landPage = TRUE;
    cfg_.width = 64;
    cfg_.height = 48;
  }
  void TearDown() override {
    if (dc_) QvEngDeleteDC(dc_);
    QvEngCounts after{};
    QvEngGetCounts(&after);
    EXPECT_EQ(after.surfaces, before_.surfaces);
    EXPECT_EQ(after.memBlocks, before_.memBlocks);
    setup_(nullptr);
    FreeLibrary(module_);
  }
  // A device context on a page: the log then starts with the drawing.
  void Open() {
    setup_(&cfg_);
    dc_ = QvEngCreateDCForDriver(kFakePath.c_str(), u"VRL", nullptr, QV_ENGINE_NT40, nullptr);
    ASSERT_NE(dc_, nullptr) << QvEngLastFailure();
    ASSERT_TRUE(QvEngStartDoc(dc_, u"doc", nullptr));
    ASSERT_TRUE(QvEngStartPage(dc_));
    setup_(&cfg_);
  }
  std::string Log() const { return log_(); }
  ULONG Index(ULONG rgb) { return QvEngColorIndex(QvEngSurface(dc_), rgb); }
  // The device page in a window, '#' for the colour, '.' for white, '?' for anything else.
  std::string Page(LONG l, LONG t, LONG r, LONG b, ULONG rgb) {
    std::string s;
    for (LONG y = t; y < b; ++y) {
      for (LONG x = l; x < r; ++x) {
        ULONG v = pixel_(x, y);
        s += v == Index(rgb) ? '#' : v == 0xFFFFFF ? '.' : '?';
      }
      s += '\n';
    }
    return s;
  }
  BOOL FillRect(LONG l, LONG t, LONG r, LONG b, ULONG rgb, CLIPOBJ* clip = nullptr) {
    POINTL pts[] = {{l, t}, {r, t}, {r, b}, {l, b}};
    BYTE types[] = {QV_PT_MOVETO, QV_PT_LINETO, QV_PT_LINETO, QV_PT_LINETO | QV_PT_CLOSEFIGURE};
    return QvEngDrawPath(dc_, pts, types, 4, clip, 0, nullptr, rgb, kCopy, FP_ALTERNATEMODE, QV_DRAW_FILL, nullptr);
  }

  QvEngCounts before_{};
  HMODULE module_ = nullptr;
  PFN_FakeSetup setup_ = nullptr;
  PFN_FakeLog log_ = nullptr;
  PFN_FakePagePixel pixel_ = nullptr;
  FakeConfig cfg_{};
  QvDC* dc_ = nullptr;
};

TEST_F(EngineDrawRoad, AHandedBackFillReachesThePageThroughMaskedBitBlt) {
  Open();
  ASSERT_TRUE(FillRect(2, 2, 10, 6, 0x000000));
  EXPECT_EQ(Log(), "FillPath(clip=0,mode=1) BitBlt(2,2,10,6,rop=CCAA,clip=0,mask)");
  EXPECT_EQ(Page(0, 0, 12, 8, 0x000000),
            "............\n"
            "............\n"
            "..########..\n"
            "..########..\n"
            "..########..\n"
            "..########..\n"
            "............\n"
            "............\n");
  // A red triangle over the black: the pixels of its box that it does not cover stay black.
  setup_(&cfg_);
  POINTL tri[] = {{4, 0}, {12, 0}, {4, 8}};
  BYTE types[] = {QV_PT_MOVETO, QV_PT_LINETO, QV_PT_LINETO | QV_PT_CLOSEFIGURE};
  ASSERT_TRUE(QvEngDrawPath(dc_, tri, types, 3, nullptr, 0, nullptr, 0xFF0000, kCopy, FP_ALTERNATEMODE,
                            QV_DRAW_FILL, nullptr));
  EXPECT_EQ(pixel_(4, 0), Index(0xFF0000));
  EXPECT_EQ(pixel_(5, 3), Index(0xFF0000));   // red over black
  EXPECT_EQ(pixel_(9, 4), Index(0x000000));   // beyond the slanted edge, in the triangle's box: still black
  EXPECT_EQ(pixel_(3, 3), Index(0x000000));   // left of the triangle
  EXPECT_EQ(pixel_(11, 5), 0xFFFFFFu);        // in the box, never drawn: still white
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 12; ++x) {
      ULONG v = pixel_(x, y);
      EXPECT_TRUE(v == Index(0xFF0000) || v == Index(0) || v == 0xFFFFFF) << x << "," << y;
    }
}

TEST_F(EngineDrawRoad, WithoutBitBltTheHandBackGoesThroughCopyBitsClippedToThePixelsDrawn) {
  cfg_.deviceHooks = HOOK_COPYBITS | HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH;
  Open();
  ASSERT_TRUE(FillRect(0, 0, 8, 8, 0x000000));
  setup_(&cfg_);
  // A cosmetic diagonal: the page keeps its black around the line's pixels.
  POINTL line[] = {{0, 0}, {6, 6}};
  BYTE types[] = {QV_PT_MOVETO, QV_PT_LINETO};
  ASSERT_TRUE(QvEngDrawPath(dc_, line, types, 2, nullptr, 0xFFFFFF, nullptr, 0, kCopy, FP_ALTERNATEMODE,
                            QV_DRAW_STROKE, nullptr));
  EXPECT_EQ(Log(), "StrokePath(clip=0) CopyBits(0,0,6,6,clip=3)");
  EXPECT_EQ(Page(0, 0, 8, 8, 0x000000),
            ".#######\n"
            "#.######\n"
            "##.#####\n"
            "###.####\n"
            "####.###\n"
            "#####.##\n"
            "########\n"
            "########\n");
}

TEST_F(EngineDrawRoad, UnhookedCallsAreDrawnByTheEngineAndADeviceWithoutBlitsFails) {
  cfg_.deviceHooks = HOOK_BITBLT;
  Open();
  ASSERT_TRUE(FillRect(1, 1, 3, 3, 0x000000));
  EXPECT_EQ(Log(), "BitBlt(1,1,3,3,rop=CCAA,clip=0,mask)");
  QvEngDeleteDC(dc_);
  dc_ = nullptr;
  cfg_.deviceHooks = HOOK_FILLPATH;
  Open();
  EXPECT_FALSE(FillRect(1, 1, 3, 3, 0x000000));
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_DRIVER_FAILED);
  EXPECT_EQ(Log(), "FillPath(clip=0,mode=1)");
}

TEST_F(EngineDrawRoad, ADriverThatDrawsItselfGetsTheCallAndTheEngineDrawsNothing) {
  cfg_.drawPaths = TRUE;
  cfg_.deviceHooks = 0x4EB | HOOK_LINETO;
  Open();
  ASSERT_TRUE(FillRect(1, 1, 3, 3, 0x000000));
  BRUSHOBJ* pen = nullptr;
  QvEngBrush solid = {QV_BRUSH_SOLID, 0, 0, 0, nullptr};
  pen = QvEngCreateBrush(&solid, nullptr);
  ASSERT_TRUE(QvEngLineTo(dc_, nullptr, pen, 5, 5, 9, 7, kCopy));
  EXPECT_EQ(Log(), "FillPath(clip=0,mode=1) LineTo(5,5,10,8)");
  // The brush was bound to the device surface: its index is the device's for black.
  EXPECT_EQ(pen->iSolidColor, Index(0x000000));
  EXPECT_EQ(Page(0, 0, 12, 10, 0).find('#'), std::string::npos);
  QvEngDeleteBrush(pen);
}

TEST_F(EngineDrawRoad, TheClipIsCutToTheSurfaceAndAnEmptyDrawingReachesNoDriver) {
  Open();
  // Partly outside the page: the driver gets the page as a rectangle clip.
  ASSERT_TRUE(FillRect(60, 40, 70, 50, 0x000000));
  EXPECT_EQ(Log(), "FillPath(clip=1,mode=1) BitBlt(60,40,64,48,rop=CCAA,clip=1,mask)");
  EXPECT_EQ(Page(59, 39, 64, 48, 0), ".....\n.####\n.####\n.####\n.####\n.####\n.####\n.####\n.####\n");
  // Wholly outside, or outside the clip: nothing is called.
  setup_(&cfg_);
  EXPECT_TRUE(FillRect(100, 100, 110, 110, 0x000000));
  RECTL away = {30, 30, 40, 40};
  CLIPOBJ* clip = QvEngCreateClipRects(&away, 1);
  EXPECT_TRUE(FillRect(0, 0, 10, 10, 0x000000, clip));
  EXPECT_EQ(Log(), "");
  // A complex clip partly off the page is handed cut to the page, the same object each time;
  // the drawing handed back under it has it in its mask, and the box of the mask as its clip.
  RECTL parts[] = {{0, 0, 4, 4}, {10, 10, 14, 14}, {60, 44, 80, 60}};
  CLIPOBJ* complex = QvEngCreateClipRects(parts, 3);
  ASSERT_TRUE(FillRect(0, 0, 64, 48, 0x000000, complex));
  EXPECT_EQ(Log(), "FillPath(clip=3,mode=1) BitBlt(0,0,64,48,rop=CCAA,clip=1,mask)");
  EXPECT_EQ(Page(0, 0, 6, 6, 0), "####..\n####..\n####..\n####..\n......\n......\n");
  EXPECT_EQ(pixel_(11, 11), Index(0));
  EXPECT_EQ(pixel_(63, 47), Index(0));
  EXPECT_EQ(pixel_(5, 11), 0xFFFFFFu);
  QvEngDeleteClip(complex);
  QvEngDeleteClip(clip);
}

TEST_F(EngineDrawRoad, APatternBrushIsRealisedByTheDriverOnceAndDrawnByTheEngine) {
  Open();
  QvEngBrush hatch = {QV_BRUSH_HATCH, 0x000000, HS_CROSS, 0xFFFFFF, nullptr};
  BRUSHOBJ* pbo = QvEngCreateBrush(&hatch, nullptr);
  ASSERT_NE(pbo, nullptr);
  PATHOBJ* ppo = EngCreatePath();
  RECTL r = {0, 0, 8, 8};
  QvEngPathAddRect(ppo, &r);
  POINTL org = {0, 0};
  ASSERT_TRUE(QvEngFillPath(dc_, ppo, nullptr, pbo, &org, 0x0D0D, FP_ALTERNATEMODE));
  ASSERT_TRUE(QvEngFillPath(dc_, ppo, nullptr, pbo, &org, 0x0D0D, FP_ALTERNATEMODE));
  EXPECT_EQ(Log(), "FillPath(clip=0,mode=1) RealizeBrush(4) BitBlt(0,0,8,8,rop=CCAA,clip=0,mask) "
                   "FillPath(clip=0,mode=1) BitBlt(0,0,8,8,rop=CCAA,clip=0,mask)");
  EXPECT_EQ(QvEngBrushRealizations(pbo), 1u);
  // The realisation the driver made is the brush's, with what the driver wrote.
  auto* rb = (ULONG*)BRUSHOBJ_pvGetRbrush(pbo);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb[0], (ULONG)HS_CROSS);
  EXPECT_EQ(rb[1], 0x7Fu);  // row 0 of the cross: the vertical line in column 0
  // A cross hatch: column 0 and row 3 of each cell.
  EXPECT_EQ(Page(0, 0, 8, 8, 0), "#.......\n#.......\n#.......\n########\n#.......\n#.......\n#.......\n#.......\n");
  EngDeletePath(ppo);
  QvEngDeleteBrush(pbo);
}

TEST_F(EngineDrawRoad, AHatchWithATransparentBackgroundLeavesThePageUnderItsGaps) {
  Open();
  ASSERT_TRUE(FillRect(0, 0, 8, 8, 0x000000));
  QvEngBrush hatch = {QV_BRUSH_HATCH, 0x0000FF, HS_HORIZONTAL, 0xFFFFFF, nullptr};  // red
  BRUSHOBJ* pbo = QvEngCreateBrush(&hatch, nullptr);
  PATHOBJ* ppo = EngCreatePath();
  RECTL r = {0, 0, 8, 8};
  QvEngPathAddRect(ppo, &r);
  ASSERT_TRUE(QvEngFillPath(dc_, ppo, nullptr, pbo, nullptr, 0x0B0D, FP_ALTERNATEMODE));
  // Only the hatch line reaches the page: the black under the gaps stays.
  EXPECT_EQ(Page(0, 0, 8, 8, 0), "########\n########\n########\n????????\n########\n########\n########\n########\n");
  EXPECT_EQ(pixel_(0, 3), Index(0xFF0000));
  EngDeletePath(ppo);
  QvEngDeleteBrush(pbo);
}

TEST_F(EngineDrawRoad, OnAPageBitmapTheEngineDrawsInPlace) {
  cfg_.surface = FAKE_RASTER;
  Open();
  POINTL pts[] = {{2, 1}, {12, 1}, {12, 3}, {2, 3}};
  BYTE types[] = {QV_PT_MOVETO, QV_PT_LINETO, QV_PT_LINETO, QV_PT_LINETO | QV_PT_CLOSEFIGURE};
  LINEATTRS la{};
  ASSERT_TRUE(QvEngDrawPath(dc_, pts, types, 4, nullptr, 0x000000, &la, 0x000000, kCopy, FP_ALTERNATEMODE,
                            QV_DRAW_STROKEFILL, nullptr));
  EXPECT_EQ(Log(), "");  // the page bitmap hooks no path call
  SURFOBJ* so = QvEngSurface(dc_);
  // The palette the driver made: index 0 black, 1 white.
  EXPECT_EQ(QvEngColorIndex(so, 0x000000), 0u);
  EXPECT_EQ(QvEngColorIndex(so, 0xFFFFFF), 1u);
  EXPECT_EQ(QvEngColorIndex(so, 0x202020), 0u);
  auto bit = [&](LONG x, LONG y) {
    const BYTE* row = (const BYTE*)so->pvScan0 + (ptrdiff_t)y * so->lDelta;
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  };
  std::string rows;
  for (LONG y = 0; y < 5; ++y) {
    for (LONG x = 0; x < 14; ++x) rows += bit(x, y) ? '.' : '#';
    rows += '\n';
  }
  // The fill covers 2..11 x 1..2, the cosmetic outline adds the right column and bottom row.
  EXPECT_EQ(rows,
            "..............\n"
            "..###########.\n"
            "..###########.\n"
            "..###########.\n"
            "..............\n");
}

TEST_F(EngineDrawRoad, DrawingsOnAJournalArePlayedIntoEachBand) {
  // The page does not fit: it is recorded and played into bands of 24 rows.
  cfg_.surface = FAKE_JOURNAL;
  QvEngSetBitmapLimit(200);
  setup_(&cfg_);
  dc_ = QvEngCreateDCForDriver(kFakePath.c_str(), u"VRL", nullptr, QV_ENGINE_NT35, nullptr);
  QvEngSetBitmapLimit(0);
  ASSERT_NE(dc_, nullptr);
  ASSERT_TRUE(QvEngStartDoc(dc_, u"doc", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc_));
  EXPECT_EQ(QvEngSurface(dc_)->iType, STYPE_JOURNAL);
  // Rows 20 to 27, across the two bands: 4 rows of 8 bytes in each.
  ASSERT_TRUE(FillRect(0, 20, 64, 28, 0x000000));
  setup_(&cfg_);
  ASSERT_TRUE(QvEngEndPage(dc_));
  // (The fake erases only its first band to white at the page start.)
  EXPECT_EQ(Log(), "SendPage(journal,160,0)");
}

TEST_F(EngineDrawRoad, DrawingsOnABandingPageAreRecordedAndPlayedIntoEachBand) {
  cfg_.surface = FAKE_RASTER;
  cfg_.countBands = TRUE;
  QvEngSetBitmapLimit(200);
  setup_(&cfg_);
  dc_ = QvEngCreateDCForDriver(kFakePath.c_str(), u"VRL", nullptr, QV_ENGINE_NT40, nullptr);
  QvEngSetBitmapLimit(0);
  ASSERT_NE(dc_, nullptr);
  BOOL banding = FALSE;
  QvEngSurfaceInfo(QvEngSurface(dc_)->hsurf, nullptr, nullptr, &banding);
  ASSERT_TRUE(banding);
  ASSERT_TRUE(QvEngStartDoc(dc_, u"doc", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc_));
  ASSERT_TRUE(FillRect(0, 20, 64, 28, 0x000000));
  // A line in the second band only, in page coordinates.
  POINTL line[] = {{0, 40}, {8, 40}};
  BYTE types[] = {QV_PT_MOVETO, QV_PT_LINETO};
  ASSERT_TRUE(QvEngDrawPath(dc_, line, types, 2, nullptr, 0, nullptr, 0, kCopy, FP_ALTERNATEMODE, QV_DRAW_STROKE,
                            nullptr));
  setup_(&cfg_);
  ASSERT_TRUE(QvEngEndPage(dc_));
  EXPECT_EQ(Log(), "StartBanding NextBand(0,white=160) NextBand(24,white=159)");
  // The next page starts with nothing recorded.
  ASSERT_TRUE(QvEngStartPage(dc_));
  setup_(&cfg_);
  ASSERT_TRUE(QvEngEndPage(dc_));
  EXPECT_EQ(Log(), "StartBanding NextBand(0,white=192) NextBand(24,white=192)");
}

// The hand-back's fast roads (the reach and the mask word by word where they line up, a band
// the drawing covers going back without a read back) hand back the plain road's page: seeded
// fills of figures and rectangles with solid and hatch brushes, under no clip, a rectangle
// or several, on a page wider than a few words, must leave the same pixels and driver calls.
TEST_F(EngineDrawRoad, HandBacksOfTheFastRoadsLeaveThePlainRoadsPage) {
#ifdef QV_SANITIZED
  const int rounds = 8;
#else
  const int rounds = 80;
#endif
  cfg_.width = 150;
  cfg_.height = 40;
  std::mt19937 rng(20261218);
  auto num = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  for (int round = 0; round < rounds; ++round) {
    const unsigned seed = rng();
    std::string page[2], log[2], what;
    for (int road = 0; road < 2; ++road) {
      rt::PlainSwitch plain(road == 0);
      rng.seed(seed);
      Open();
      for (int n = num(1, 3), i = 0; i < n; ++i) {
        std::vector<RECTL> rects;
        for (int k = num(0, 3), j = 0; j < k; ++j) {
          const LONG l = num(-10, 140), t = num(-5, 35);
          rects.push_back(RECTL{l, t, l + num(1, 90), t + num(1, 30)});
        }
        CLIPOBJ* clip = rects.empty() ? nullptr : QvEngCreateClip(rects.data(), (ULONG)rects.size());
        PATHOBJ* ppo = EngCreatePath();
        std::string shape = " of";
        if (num(0, 1)) {
          RECTL r = {num(-20, 100), num(-10, 30), 0, 0};
          r.right = r.left + num(1, 200), r.bottom = r.top + num(1, 60);
          QvEngPathAddRect(ppo, &r);
          shape += " rect " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                   "," + std::to_string(r.bottom);
        } else {
          POINTL pts[6];
          BYTE types[6];
          const int k = num(3, 6);
          for (int j = 0; j < k; ++j) {
            pts[j] = POINTL{num(-20, 170), num(-10, 50)};
            shape += " " + std::to_string(pts[j].x) + "," + std::to_string(pts[j].y);
            types[j] = j == 0 ? QV_PT_MOVETO : QV_PT_LINETO;
          }
          types[k - 1] |= QV_PT_CLOSEFIGURE;
          EngDeletePath(ppo);
          ppo = QvEngCreatePathFromPoints(pts, types, (ULONG)k);
        }
        const ULONG colours[] = {0x000000, 0xFFFFFF, 0x808080, 0x0000FF};
        QvEngBrush b = {num(0, 1) ? QV_BRUSH_HATCH : QV_BRUSH_SOLID, colours[num(0, 3)], (ULONG)num(0, 5),
                        colours[num(0, 3)], nullptr};
        BRUSHOBJ* pbo = QvEngCreateBrush(&b, nullptr);
        ASSERT_TRUE(ppo && pbo);
        POINTL org = {num(0, 7), num(0, 7)};
        const MIX mix = num(0, 1) ? 0x0D0D : 0x0B0D;
        if (road == 0) {
          what += " fill (brush " + std::to_string(b.style) + " " + std::to_string(b.color) + " hatch " +
                  std::to_string(b.hatch) + ", mix " + std::to_string(mix) + ", clips";
          for (const RECTL& r : rects)
            what += " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                    std::to_string(r.bottom);
          what += ")" + shape;
        }
        ASSERT_TRUE(QvEngFillPath(dc_, ppo, clip, pbo, &org, mix, FP_ALTERNATEMODE));
        QvEngDeleteBrush(pbo);
        EngDeletePath(ppo);
        if (clip) QvEngDeleteClip(clip);
      }
      page[road] = Page(0, 0, 150, 40, 0);
      for (LONG y = 0; y < 40; ++y)
        for (LONG x = 0; x < 150; ++x) page[road] += std::to_string(pixel_(x, y)) + ",";
      log[road] = Log();
      QvEngDeleteDC(dc_);
      dc_ = nullptr;
    }
    ASSERT_EQ(page[1], page[0]) << "round " << round << " seed " << seed << ":" << what;
    ASSERT_EQ(log[1], log[0]) << "round " << round << " seed " << seed << ":" << what;
  }
}

}  // namespace
