// Brushes as printer state: the hatch tables against the rules of their lines, brush realisation of
// pattern surfaces of every format, hatches and 8x8 patterns downloaded and selected in both
// command generations, and the brushes the printer cannot take.
#include "render/core/brush.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/engine/blt.h"
#include "platform/engine/image.h"
#include "tests/render/brush/brush_support.h"
#include "tests/support/hatchrule.h"

namespace qvtest {
namespace {

// ---- The hatch tables

TEST(HatchTables, EveryStyleAtBothSizesInksExactlyItsLines) {
  for (int side : {16, 32})
    for (int h = 0; h < 8; h++) {
      const BYTE* t = side == 16 ? HatchPattern[h] : HatchPattern32[h];
      int inked = 0;
      for (int r = 0; r < side; r++)
        for (int c = 0; c < side; c++) {
          const bool bit = (t[r * (side / 8) + c / 8] >> (7 - c % 8)) & 1;
          ASSERT_EQ(bit, HatchInk(h, side, r, c)) << "hatch " << h << " side " << side << " at " << r << "," << c;
          inked += bit;
        }
      // Single lines cover one row or column; crosses two less the shared dot.
      const int want[8] = {side, side, side, side, 2 * side - 1, 2 * side, 0, 0};
      EXPECT_EQ(inked, want[h]) << h << " " << side;
    }
}

// ---- The 8x8 expander

TEST(PatternFill, RowsInvertedRepeatedAndFlipped) {
  BYTE bits[32] = {};
  for (int r = 0; r < 8; r++) bits[4 * r] = (BYTE)(0x11 * r), bits[4 * r + 1] = 0xEE;  // the second byte is unread
  for (BOOL flip : {FALSE, TRUE}) {
    PBYTE out = PatternFill(bits, flip, 8, 8, 16, 16);
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < 16; y++) {
      const BYTE want = (BYTE) ~(0x11 * (flip ? 7 - y % 8 : y % 8));
      EXPECT_EQ(out[2 * y], want) << y;
      EXPECT_EQ(out[2 * y + 1], want) << y;
    }
    QvSysFree(out);
  }
  PBYTE odd = PatternFill(bits, FALSE, 8, 8, 12, 3);  // two bytes a row
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd[5], (BYTE) ~(0x22));
  QvSysFree(odd);
  EXPECT_EQ(PatternFill(bits, FALSE, 16, 8, 16, 16), nullptr);
  EXPECT_EQ(PatternFill(nullptr, FALSE, 8, 8, 16, 16), nullptr);
}

// ---- Realisation and the fills

class Brushes : public DriverPdevTest {
 protected:
  void TearDown() override {
    for (BRUSHOBJ* b : brushes_) QvEngDeleteBrush(b);
    brushes_.clear();
    for (HBITMAP h : bitmaps_) EngDeleteSurface((HSURF)h);
    bitmaps_.clear();
    DriverPdevTest::TearDown();
  }
  // An engine brush realised by the driver for the device surface.
  BRUSHOBJ* Realised(const QvEngBrush& desc) {
    BRUSHOBJ* bo = QvEngCreateBrush(&desc, &surface_);
    EXPECT_NE(bo, nullptr);
    if (!bo) return nullptr;
    brushes_.push_back(bo);
    QvEngBrushSurfaces s;
    EXPECT_TRUE(QvEngGetBrushSurfaces(&desc, &surface_, &s));
    EXPECT_TRUE(DrvRealizeBrush(bo, &surface_, s.psoPattern, s.psoMask, s.pxlo, s.iHatch));
    QvEngFreeBrushSurfaces(&s);
    return bo;
  }
  BRUSHOBJ* Hatch(ULONG hatch, ULONG color = 0x000000, ULONG bk = 0xFFFFFF) {
    return Realised(QvEngBrush{QV_BRUSH_HATCH, color, hatch, bk, nullptr});
  }
  // An 8x8 1-bit pattern brush of the rows given (set bits white), stored top-down or not.
  BRUSHOBJ* Pattern8(const BYTE rows[8], bool topDown) {
    HBITMAP h = EngCreateBitmap(SIZEL{8, 8}, 0, BMF_1BPP, topDown ? (FLONG)BMF_TOPDOWN : 0, nullptr);
    bitmaps_.push_back(h);
    SURFOBJ* so = EngLockSurface((HSURF)h);
    for (int r = 0; r < 8; r++) ((BYTE*)so->pvScan0 + (ptrdiff_t)r * so->lDelta)[0] = rows[r];
    EngUnlockSurface(so);
    return Realised(QvEngBrush{QV_BRUSH_PATTERN, 0, 0, 0, h});
  }
  LONG Fill(BRUSHOBJ* bo, ULONG mix, BOOL invert, BOOL path = FALSE) {
    RECTL r = {10, 20, 110, 70};
    POINTL org = {0, 0};
    return QVPatFill(pdev_, 0, bo, &org, mix, &r, invert, path, nullptr, QV_OBJ_BRUSH, nullptr, nullptr);
  }
  std::vector<BRUSHOBJ*> brushes_;
  std::vector<HBITMAP> bitmaps_;
};

std::string Download(const BYTE* bytes, int n, int number, int side) {
  std::string s = "\x1D" + std::to_string(n) + ";" + std::to_string(number) + ";" + std::to_string(side) + ";" +
                  std::to_string(side) + "sp{E";
  return s + std::string((const char*)bytes, (size_t)n);
}

TEST_F(Brushes, EveryHatchIsDownloadedOnceAPageAndSelected) {
  for (LONG res : {300, 600}) {
    Make(true, false, res);
    {
      const int side = res == 600 ? 32 : 16, n = side * side / 8;
      for (ULONG h = 0; h < 6; h++) {
        SCOPED_TRACE("hatch " + std::to_string(h) + " at " + std::to_string(res));
        BRUSHOBJ* bo = Hatch(h);
        ASSERT_EQ(Fill(bo, 0x0D0D, FALSE), 1);
        const std::string sel =
            "\x1D"
            "0;1;" +
            std::to_string(h) + "spE";
        const std::string out = Out();
        EXPECT_EQ(out.substr(0, out.find("\x1D"
                                         "0;1;")),
                  Download(res == 600 ? HatchPattern32[h] : HatchPattern[h], n, (int)h, side));
        EXPECT_NE(out.find(sel + sel), std::string::npos) << "the select is sent twice";
        // Again on the same page: nothing is downloaded, and the select is unchanged.
        ASSERT_EQ(Fill(bo, 0x0D0D, FALSE), 1);
        EXPECT_EQ(Out().find("sp{E"), std::string::npos);
      }
    }
    TearDown();
    SetUp();
  }
}

TEST_F(Brushes, AnInvertedHatchIsRememberedWithItsVariant) {
  Make(true, false, 300);
  BRUSHOBJ* cross = Hatch(HS_CROSS);
  BYTE inverted[32];
  for (int i = 0; i < 32; i++) inverted[i] = (BYTE)~HatchPattern[4][i];
  ASSERT_EQ(Fill(cross, 0x0D0D, TRUE), 1);
  std::string out = Out();
  EXPECT_EQ(out.substr(0, Download(inverted, 32, 4, 16).size()), Download(inverted, 32, 4, 16));
  // Inverted again: already there.
  ASSERT_EQ(Fill(cross, 0x0D0D, TRUE), 1);
  EXPECT_EQ(Out().find("sp{E"), std::string::npos);
  // Plain: the plain pattern replaces it, and is selected again.
  ASSERT_EQ(Fill(cross, 0x0D0D, FALSE), 1);
  out = Out();
  EXPECT_EQ(out.substr(0, Download(HatchPattern[4], 32, 4, 16).size()), Download(HatchPattern[4], 32, 4, 16));
  EXPECT_NE(out.find("\x1D"
                     "0;1;4spE"),
            std::string::npos);
  // A new page forgets every download.
  QVResetPrinterState(pdev_, FALSE, QV_RESTART_SELECTION);
  ASSERT_EQ(Fill(cross, 0x0D0D, FALSE), 1);
  EXPECT_NE(Out().find("sp{E"), std::string::npos);
}

TEST_F(Brushes, ColouredHatchesPrintBlackLinesWithNoBackgroundAndWhiteOnesAreTheEngines) {
  for (bool newGen : {true, false}) {
    Make(newGen, false, 300);
    for (BOOL path : {TRUE, FALSE}) {
      for (ULONG mix : {0x0D0Du, 0xF0F0u}) {
        SCOPED_TRACE(::testing::Message() << (newGen ? "new" : "old") << " path " << path << " mix " << mix);
        QVResetPrinterState(pdev_, FALSE, QV_RESTART_SELECTION);
        pdev_->rop.ulFlags = 0;
        pdev_->rop.ulRop4 = mix;
        Out();
        // Blue lines: the hatch downloaded and selected, no rectangle painted under it.
        ASSERT_EQ(Fill(Hatch(HS_HORIZONTAL, 0xFF0000), mix, FALSE, path), 1);
        std::vector<std::string> cmds = qvstream::Commands(qvstream::Parse(Out()));
        auto has = [&](const std::string& c) { return std::find(cmds.begin(), cmds.end(), c) != cmds.end(); };
        EXPECT_TRUE(has("sp{E 32;0;16;16")) << ::testing::PrintToString(cmds);
        for (const std::string& c : cmds) EXPECT_NE(c.rfind("rG", 0), 0u) << c;
        EXPECT_FALSE(pdev_->rop.ulFlags & QV_ROPF_PATAND);
        // White lines: no brush of the printer's.
        EXPECT_EQ(Fill(Hatch(HS_CROSS, 0xFFFFFF), mix, FALSE, path), QV_PATFILL_ENGINE);
        for (const std::string& c : Commands()) EXPECT_EQ(c.rfind("sp", 0), std::string::npos) << c;
      }
    }
    TearDown();
    SetUp();
  }
}

TEST_F(Brushes, AnEightByEightBlackAndWhiteBrushIsTheUserPatternOnEveryUse) {
  Make(true, false, 600);
  const BYTE rows[8] = {0xFF, 0x81, 0xBD, 0xA5, 0xA5, 0xBD, 0x81, 0xFE};
  for (bool topDown : {true, false}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    BRUSHOBJ* bo = Pattern8(rows, topDown);
    BYTE want[32];
    for (int y = 0; y < 16; y++) want[2 * y] = want[2 * y + 1] = (BYTE)~rows[y % 8];
    for (int use = 0; use < 2; use++) {
      ASSERT_EQ(Fill(bo, 0xF0F0, FALSE), 1);
      const std::string out = Out();
      EXPECT_EQ(out.substr(0, Download(want, 32, 160, 16).size()), Download(want, 32, 160, 16));
      EXPECT_NE(out.find("\x1D"
                         "0;1;160spE"),
                std::string::npos);
    }
    // While an overlay is being recorded, the pattern number is 16 higher.
    pdev_->overlay.dwInUse = 1;
    pdev_->overlay.wMode = QV_OVL_CREATE;
    ASSERT_EQ(Fill(bo, 0xF0F0, FALSE), 1);
    EXPECT_EQ(Out().substr(0, Download(want, 32, 176, 16).size()), Download(want, 32, 176, 16));
    pdev_->overlay.dwInUse = 0;
    // Paths leave patterns to the engine.
    EXPECT_EQ(Fill(bo, 0xF0F0, FALSE, TRUE), QV_PATFILL_ENGINE);
    EXPECT_EQ(Out(), "");
  }
}

TEST_F(Brushes, ThePatternOfABrushWithOneColourEntryIsReadWithinItsTable) {
  Make(true, false, 300);
  // A realisation whose table has one entry: entry 1 is taken as white, not read.
  struct {
    RealizedBrush rb;
    BYTE rest[64];
  } block{};
  block.rb.cx = block.rb.cy = 8;
  block.rb.iFormat = BMF_1BPP;
  block.rb.fjBitmap = BMF_TOPDOWN;
  block.rb.iHatch = HS_API_MAX;
  block.rb.cColors = 1;
  block.rb.offColors = 32 + 32;
  const ULONG black = 0;
  std::memcpy((BYTE*)&block + block.rb.offColors, &black, 4);
  std::memset((BYTE*)&block + block.rb.offColors + 4, 0x5A, 4);  // beyond the table
  BRUSHOBJ bo{};
  bo.iSolidColor = 0xFFFFFFFF;
  bo.pvRbrush = &block;
  QVBRUSHCOLORS c;
  ASSERT_TRUE(QVGetBrushColors(&bo, FALSE, &c));
  EXPECT_EQ(c.ulColorA, 0u);
  EXPECT_EQ(c.ulColorB, 0xFFFFFFu);
  ASSERT_TRUE(QVGetBrushColors(&bo, TRUE, &c));
  EXPECT_EQ(c.ulColorA, 0xFFFFFFu);
  EXPECT_EQ(c.ulColorB, 0u);
  // With no realisation at all the fill fails.
  BRUSHOBJ none{};
  none.iSolidColor = 0xFFFFFFFF;
  EXPECT_EQ(Fill(&none, 0xF0F0, FALSE), 0);
}

TEST_F(Brushes, AHalftonedPatternThatCannotBeDrawnFailsAndLeavesNoDefinitionPending) {
  Make(true, false, 300);
  HBITMAP h = EngCreateBitmap(SIZEL{4, 4}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  bitmaps_.push_back(h);
  BRUSHOBJ* bo = Realised(QvEngBrush{QV_BRUSH_PATTERN, 0, 0, 0, h});
  pdev_->psoCurrent = nullptr;  // no surface to halftone onto
  EXPECT_EQ(Fill(bo, 0xF0F0, FALSE), 0);
  EXPECT_EQ(pdev_->rop.ulFlags & QV_ROPF_PATTERN, 0u);
}

TEST_F(Brushes, TheOldGenerationSelectsByMixAndNeverInvertsAHatch) {
  Make(false, false, 300);
  // Mixes: black and white select their gray; R2_WHITE (16) is a mix, not a ROP4.
  BRUSHOBJ* cross = Hatch(HS_CROSS);
  ASSERT_EQ(Fill(cross, 0x1010, FALSE), 1);
  std::vector<std::string> cmds = qvstream::Commands(qvstream::Parse(Out()));
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "spE 0;0;0"), cmds.end()) << ::testing::PrintToString(cmds);
  // White over a copy-pen background is still white: the low byte 16 is a mix, not a ROP4.
  pdev_->state.lBkMode = -1;
  pdev_->state.lGrayPercent = -1;
  ASSERT_EQ(Fill(cross, 0x0D10, FALSE), 1);
  cmds = qvstream::Commands(qvstream::Parse(Out()));
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "owE 1"), cmds.end()) << ::testing::PrintToString(cmds);
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "spE 0;0;0"), cmds.end()) << ::testing::PrintToString(cmds);
  EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "sp{E 32;4;16;16"), cmds.end());
  ASSERT_EQ(Fill(cross, 0x0101, FALSE), 1);
  cmds = qvstream::Commands(qvstream::Parse(Out()));
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "spE 0;0;100"), cmds.end()) << ::testing::PrintToString(cmds);
  // The hatch in its own colour, downloaded plain even when inverted.
  ASSERT_EQ(Fill(cross, 0x0D0D, TRUE), 1);
  std::string out = Out();
  const std::string plain = Download(HatchPattern[4], 32, 4, 16);
  ASSERT_NE(out.find("\x1D"
                     "32;4;16;16sp{E"),
            std::string::npos);
  EXPECT_EQ(out.substr(out.find("\x1D"
                                "32;4;16;16sp{E"),
                       plain.size()),
            plain);
  // A white hatch is the engine's.
  ASSERT_EQ(Fill(Hatch(HS_VERTICAL, 0xFFFFFF, 0), 0x0D0D, FALSE), QV_PATFILL_ENGINE);
  EXPECT_EQ(Out().find("sp{E"), std::string::npos);
  // An 8x8 pattern: the user pattern with the opaque background mode.
  const BYTE rows[8] = {0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0};
  ASSERT_EQ(Fill(Pattern8(rows, true), 0xF0F0, FALSE), 1);
  cmds = qvstream::Commands(qvstream::Parse(Out()));
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "sp{E 32;160;16;16"), cmds.end());
}

TEST_F(Brushes, RealisationCopiesPatternsOfEveryFormatWithinTheirBits) {
  Make(true, false, 300);
  struct Case {
    ULONG format, bpp;
    LONG cx, cy;
  } cases[] = {{BMF_1BPP, 1, 8, 8},   {BMF_4BPP, 4, 5, 3},   {BMF_8BPP, 8, 9, 4},
               {BMF_16BPP, 16, 3, 2}, {BMF_24BPP, 24, 7, 5}, {BMF_32BPP, 32, 2, 9}};
  for (const Case& c : cases)
    for (bool topDown : {true, false}) {
      SCOPED_TRACE(std::to_string(c.bpp) + (topDown ? " top-down" : " bottom-up"));
      HBITMAP h = EngCreateBitmap(SIZEL{c.cx, c.cy}, 0, c.format, topDown ? (FLONG)BMF_TOPDOWN : 0, nullptr);
      ASSERT_NE(h, nullptr);
      bitmaps_.push_back(h);
      SURFOBJ* so = EngLockSurface((HSURF)h);
      for (ULONG i = 0; i < so->cjBits; i++) ((BYTE*)so->pvBits)[i] = (BYTE)(i * 7 + c.bpp);
      std::vector<BYTE> bits((BYTE*)so->pvBits, (BYTE*)so->pvBits + so->cjBits);
      EngUnlockSurface(so);
      BRUSHOBJ* bo = Realised(QvEngBrush{QV_BRUSH_PATTERN, 0, 0, 0, h});
      const RealizedBrush* rb = (const RealizedBrush*)bo->pvRbrush;
      ASSERT_NE(rb, nullptr);
      const ULONG size = (ULONG)c.cy * (((ULONG)c.cx * c.bpp + 31) / 32) * 4;
      EXPECT_EQ(QVBrushBitsSize(HS_API_MAX, (ULONG)c.cx, (ULONG)c.cy, c.format), size);
      EXPECT_EQ(rb->cx, (ULONG)c.cx);
      EXPECT_EQ(rb->cy, (ULONG)c.cy);
      EXPECT_EQ(rb->iFormat, c.format);
      EXPECT_EQ(rb->fjBitmap & BMF_TOPDOWN, topDown ? (ULONG)BMF_TOPDOWN : 0u);
      EXPECT_EQ(rb->iHatch, (ULONG)HS_API_MAX);
      EXPECT_EQ(rb->offColors, size + 32);
      EXPECT_EQ(rb->cColors, c.bpp <= 8 ? 1u << c.bpp : 0u);
      EXPECT_EQ(std::memcmp(rb->abBits, bits.data(), size), 0);
    }
  // A hatch keeps its two colours only.
  BRUSHOBJ* hatch = Hatch(HS_BDIAGONAL, 0x0000FF, 0x00FF00);
  const RealizedBrush* rb = (const RealizedBrush*)hatch->pvRbrush;
  EXPECT_EQ(rb->iHatch, (ULONG)HS_BDIAGONAL);
  EXPECT_EQ(rb->offColors, 32u);
  ASSERT_EQ(rb->cColors, 2u);
  const ULONG* table = (const ULONG*)((const BYTE*)rb + rb->offColors);
  QvEngBrushSurfaces s;
  QvEngBrush hd{QV_BRUSH_HATCH, 0x0000FF, HS_BDIAGONAL, 0x00FF00, nullptr};
  ASSERT_TRUE(QvEngGetBrushSurfaces(&hd, &surface_, &s));
  EXPECT_EQ(table[0], XLATEOBJ_iXlate(s.pxlo, 0));  // the hatch colour
  EXPECT_EQ(table[1], XLATEOBJ_iXlate(s.pxlo, 1));  // the background
  EXPECT_NE(table[0], table[1]);
  QvEngFreeBrushSurfaces(&s);
  // A pattern surface whose bits are fewer than its size says is refused.
  HBITMAP h = EngCreateBitmap(SIZEL{8, 8}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
  bitmaps_.push_back(h);
  SURFOBJ* so = EngLockSurface((HSURF)h);
  SURFOBJ shortened = *so;
  shortened.cjBits = 63;
  QvEngBrush desc{QV_BRUSH_PATTERN, 0, 0, 0, h};
  BRUSHOBJ* plain = QvEngCreateBrush(&desc, &surface_);
  brushes_.push_back(plain);
  EXPECT_FALSE(DrvRealizeBrush(plain, &surface_, &shortened, nullptr, nullptr, HS_API_MAX));
  EXPECT_EQ(plain->pvRbrush, nullptr);
  // Not this driver's surface.
  SURFOBJ other = surface_;
  other.dhpdev = nullptr;
  EXPECT_FALSE(DrvRealizeBrush(plain, &other, so, nullptr, nullptr, HS_API_MAX));
  EngUnlockSurface(so);
}

TEST_F(Brushes, TheEngineHalftonesSolidColours) {
  Make(true, false, 300);
  for (ULONG rgb : {0x000000u, 0xFFFFFFu, 0x123456u}) EXPECT_EQ(DrvDitherColor((DHPDEV)pdev_, 0, rgb, nullptr), 2u);
}

}  // namespace
}  // namespace qvtest

namespace qvtest {
namespace {

TEST_F(Brushes, AColourPatternIsHalftonedAndComesBackAsTheUserPattern) {
  for (LONG res : {300, 600}) {
    Make(true, false, res);
    {
      const LONG s = res == 300 ? 16 : 32;
      // A 24-bit 4x4 pattern: black left half, white right half.
      HBITMAP h = EngCreateBitmap(SIZEL{4, 4}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
      bitmaps_.push_back(h);
      SURFOBJ* so = EngLockSurface((HSURF)h);
      for (LONG y = 0; y < 4; y++) std::memset((BYTE*)so->pvScan0 + (ptrdiff_t)y * so->lDelta + 6, 0xFF, 6);
      EngUnlockSurface(so);
      BRUSHOBJ* bo = Realised(QvEngBrush{QV_BRUSH_PATTERN, 0, 0, 0, h});
      // The halftoned tile lands on a 1-bit bitmap standing for the device surface.
      HBITMAP page = EngCreateBitmap(SIZEL{64, 64}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
      bitmaps_.push_back(page);
      SURFOBJ* target = EngLockSurface((HSURF)page);
      std::memset(target->pvBits, 0xFF, target->cjBits);  // white
      pdev_->psoCurrent = target;
      ASSERT_EQ(Fill(bo, 0xF0F0, FALSE), 1);
      EXPECT_EQ(pdev_->rop.ulFlags & QV_ROPF_PATTERN, 0u) << "the definition ends with the stretch";
      // The tile is s x s at the top-left: black where the pattern is black.
      for (LONG y = 0; y < 64; y++)
        for (LONG x = 0; x < 64; x++) {
          const BYTE* row = (const BYTE*)target->pvScan0 + (ptrdiff_t)y * target->lDelta;
          const bool white = (row[x / 8] >> (7 - x % 8)) & 1;
          const bool black = x < s && y < s && x % 4 < 2;
          ASSERT_EQ(white, !black) << x << "," << y;
        }
      EngUnlockSurface(target);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(Brushes, APatternWhoseSidesDoNotDivideThePrintersTileIsTheEngines) {
  struct Case {
    LONG res, side;
    LONG answer;
  };
  const Case cases[] = {{300, 4, 1}, {300, 16, 1}, {300, 12, QV_PATFILL_ENGINE}, {300, 32, QV_PATFILL_ENGINE},
                        {600, 16, 1}, {600, 32, 1}, {600, 24, QV_PATFILL_ENGINE}, {600, 64, QV_PATFILL_ENGINE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.res << " dpi, side " << c.side);
    Make(true, false, c.res);
    {
      HBITMAP h = EngCreateBitmap(SIZEL{c.side, c.side}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
      bitmaps_.push_back(h);
      BRUSHOBJ* bo = Realised(QvEngBrush{QV_BRUSH_PATTERN, 0, 0, 0, h});
      HBITMAP page = EngCreateBitmap(SIZEL{64, 64}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
      bitmaps_.push_back(page);
      SURFOBJ* target = EngLockSurface((HSURF)page);
      pdev_->psoCurrent = target;
      Out();
      EXPECT_EQ(Fill(bo, 0xF0F0, FALSE), c.answer);
      if (c.answer == QV_PATFILL_ENGINE) {
        EXPECT_EQ(Out(), "");
      }
      EngUnlockSurface(target);
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace qvtest
