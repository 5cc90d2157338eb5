// The device fonts of the graphics DLLs through the engine's road, on printers installed per
// model: the fonts offered and their metrics, the glyph set, glyph data, extents and advance
// widths, refused font indexes, raster mode, and failing allocations.
#include <cmath>
#include <map>

#include "render/core/pdev.h"
#include "tests/render/entry/entry_support.h"
#include "tests/render/fonts/font_support.h"

namespace qvtest {
namespace {

PDEV* PdevOf(QvDC* dc) { return (PDEV*)QvEngPdev(dc); }

LOGFONTW Em(LONG em, LONG escapement = 0, LONG width = 0) {
  LOGFONTW lf{};
  lf.lfHeight = -em;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfWeight = FW_NORMAL;
  return lf;
}

// A fixed-pitch font's advance in dots at an em height: its largest increment, in 28.4 rounded
// up to a dot (the device's resolutions are square).
LONG FixedAdvance(LONG em, const IFIMETRICS* ifi) {
  double scale = (double)em / ifi->fwdUnitsPerEm;
  return (LONG)((std::llround(scale * ifi->fwdMaxCharInc * 16) + 15) >> 4);
}

ULONG FontCount() {
  QvEngCounts c{};
  QvEngGetCounts(&c);
  return c.fonts;
}

// Unicode value -> glyph handle of a glyph set, checking its layout on the way.
std::map<char16_t, HGLYPH> Handles(const FD_GLYPHSET* set) {
  std::map<char16_t, HGLYPH> m;
  const WCRUN* runs = &set->awcrun[0];
  const HGLYPH* next = (const HGLYPH*)((const BYTE*)set + QV_FD_GLYPHSET_SIZE(set->cRuns));
  for (ULONG r = 0; r < set->cRuns; ++r) {
    EXPECT_EQ(runs[r].phg, next) << "run " << r << " does not follow the one before";
    if (r) {
      EXPECT_GT(runs[r].wcLow, runs[r - 1].wcLow + runs[r - 1].cGlyphs) << "runs " << r << " touch";
    }
    for (USHORT i = 0; i < runs[r].cGlyphs; ++i) m[(char16_t)(runs[r].wcLow + i)] = runs[r].phg[i];
    next += runs[r].cGlyphs;
  }
  return m;
}

class FontRoadTest : public ModelPrinterTest {
 protected:
  void TearDown() override {
    if (dc_) QvEngDeleteDC(dc_);
    dc_ = nullptr;
    EXPECT_EQ(FontCount(), 0u);
    ModelPrinterTest::TearDown();
  }
  // A device context in vector mode, with the printer's default device mode.
  void OpenVector(int model) {
    Install(model);
    dc_ = Open(nullptr);
    ASSERT_NE(dc_, nullptr) << QvEngLastFailure();
    pdev_ = PdevOf(dc_);
    list_ = ReadList(FontRes(kFontListType, (uint32_t)model));
    ASSERT_EQ(list_.size(), kModelFonts);
  }
  // The font realised at an em height; the test fails without it.
  FONTOBJ* Realize(ULONG k, const LOGFONTW& lf) {
    FONTOBJ* f = QvEngRealizeFont(dc_, k, &lf);
    EXPECT_NE(f, nullptr) << k << " " << QvEngLastFailure();
    return f;
  }
  FD_DEVICEMETRICS Extents(FONTOBJ* f) {
    FD_DEVICEMETRICS dm{};
    EXPECT_EQ(QvEngQueryFontData(dc_, f, QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm), (LONG)sizeof dm);
    return dm;
  }
  QvDC* dc_ = nullptr;
  PDEV* pdev_ = nullptr;
  std::vector<ListEntry> list_;
};

class EachModelFonts : public FontRoadTest, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Models, EachModelFonts, ::testing::Values(1, 2, 3, 4));

TEST_P(EachModelFonts, TheModelsFontsAgreeWithTheResources) {
  OpenVector(GetParam());
  EXPECT_EQ(QvEngDevInfo(dc_)->cFonts, kModelFonts);
  EXPECT_EQ(pdev_->fonts.ulFonts, kModelFonts);
  EXPECT_EQ(pdev_->fonts.ulModelFonts, kModelFonts);
  EXPECT_EQ(pdev_->fonts.ulExtraFonts, 0u);
  PVOID glyphSet = nullptr;
  for (ULONG k = 1; k <= kModelFonts; ++k) {
    uint16_t id = list_[k - 1].id;
    SCOPED_TRACE("font " + std::to_string(k) + ", id " + std::to_string(id));
    // The metrics are the stored record, whole.
    std::vector<uint8_t> stored = FontRes(kIfiType, id);
    const IFIMETRICS* ifi = QvEngQueryFont(dc_, k);
    ASSERT_NE(ifi, nullptr);
    ASSERT_EQ(ifi->cjThis, stored.size());
    EXPECT_EQ(std::memcmp(ifi, stored.data(), stored.size()), 0);
#if defined(QV_NT40)
    // The kernel-mode DLL hands out the record inside its image.
    ULONG size = 0;
    EXPECT_EQ(ifi, EngFindResource((HANDLE)pdev_->hModule, id, kIfiType, &size));
#endif
    // The record: ids, code table, selection command and largest height from the metrics.
    Metrics m = ReadMetrics(id);
    const DeviceFontRecord& r = pdev_->fonts.aRecords[k - 1];
    EXPECT_EQ(r.ulIndex, k);
    EXPECT_EQ(r.wCode, 0);
    EXPECT_EQ(r.wMetricsId, id);
    EXPECT_EQ(r.wIfiId, id);
    EXPECT_EQ(r.ulVertical, 0u);
    EXPECT_EQ(r.wCodeTable, (WORD)m.codeTable);
    EXPECT_EQ(std::string((const char*)r.abSelect, r.wSelectLength), m.select);
    EXPECT_EQ(r.ulLargestHeight, (ULONG)(pdev_->page.lBaseResY * m.maxScale / m.vertRes));
    // One glyph set for every font; no kerning pairs.
    PVOID set = QvEngQueryFontTree(dc_, k, QFT_GLYPHSET);
    ASSERT_NE(set, nullptr);
    if (!glyphSet) glyphSet = set;
    EXPECT_EQ(set, glyphSet);
    SetLastError(0);
    EXPECT_EQ(QvEngQueryFontTree(dc_, k, QFT_KERNPAIRS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    EXPECT_EQ(QvEngQueryFontTree(dc_, k, QFT_LIGATURES), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The engine realises it.
    if (FONTOBJ* f = Realize(k, Em(100))) {
      EXPECT_GT(f->cxMax, 0u);
      QvEngDeleteFont(f);
    }
  }
}

TEST_F(FontRoadTest, FontIndexesOutsideTheTableAreRefusedByEveryQuery) {
  OpenVector(1);
  FONTOBJ* f = Realize(1, Em(100));
  ASSERT_NE(f, nullptr);
  auto queryFont = (PFN_DrvQueryFont)QvEngDriverEntry(dc_, INDEX_DrvQueryFont);
  auto queryTree = (PFN_DrvQueryFontTree)QvEngDriverEntry(dc_, INDEX_DrvQueryFontTree);
  HGLYPH hg[2] = {'A', 'B'};
  USHORT widths[2] = {7, 7};
  GLYPHDATA gd{};
  for (ULONG k : {0u, kModelFonts + 1, 84u, 100u, 101u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(k);
    auto refused = [](bool r) {
      EXPECT_TRUE(r);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
      SetLastError(0);
    };
    ULONG_PTR pid = 99;
    refused(queryFont(QvEngPdev(dc_), 0, k, &pid) == nullptr);
    EXPECT_EQ(pid, 0u);
    pid = 99;
    refused(queryTree(QvEngPdev(dc_), 0, k, QFT_GLYPHSET, &pid) == nullptr);
    EXPECT_EQ(pid, 0u);
    refused(queryTree(QvEngPdev(dc_), 0, k, QFT_KERNPAIRS, &pid) == nullptr);
    f->iFace = k;
    refused(QvEngQueryFontData(dc_, f, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0) == -1);
    refused(QvEngQueryFontData(dc_, f, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0) == -1);
    refused(QvEngQueryAdvanceWidths(dc_, f, QAW_GETWIDTHS, hg, widths, 2) == FALSE);
    refused(QvEngQueryAdvanceWidths(dc_, f, QAW_GETEASYWIDTHS, hg, widths, 2) == -1);
    EXPECT_EQ(widths[0], 7);
    LOGFONTW lf = Em(100);
    EXPECT_EQ(QvEngRealizeFont(dc_, k, &lf), nullptr);
  }
  // A font object the engine does not know has no metrics.
  FONTOBJ stranger{};
  stranger.iFace = 1;
  SetLastError(0);
  EXPECT_EQ(QvEngQueryFontData(dc_, &stranger, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(QvEngQueryFontData(dc_, nullptr, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
  // An unknown mode is refused before anything else.
  f->iFace = 1;
  SetLastError(0);
  EXPECT_FALSE(QvEngQueryAdvanceWidths(dc_, f, 2, hg, widths, 2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(widths[0], 7);
  EXPECT_EQ(QvEngQueryFontData(dc_, f, QFD_GLYPHANDOUTLINE, 'A', &gd, nullptr, 0), -1);
  EXPECT_EQ(QvEngQueryFontData(dc_, f, 0, 'A', &gd, nullptr, 0), -1);
  EXPECT_EQ(QvEngQueryFontData(dc_, f, QFD_GLYPHANDBITMAP, 'A', nullptr, nullptr, 0), 0);
  // No glyphs: nothing to do, even without arrays.
  EXPECT_TRUE(QvEngQueryAdvanceWidths(dc_, f, QAW_GETWIDTHS, nullptr, nullptr, 0));
  EXPECT_FALSE(QvEngQueryAdvanceWidths(dc_, f, QAW_GETWIDTHS, nullptr, nullptr, 1));
}

TEST_F(FontRoadTest, TheGlyphSetCoversThePrinterCodesExactly) {
  OpenVector(1);
  auto* set = (const FD_GLYPHSET*)QvEngQueryFontTree(dc_, 1, QFT_GLYPHSET);
  ASSERT_NE(set, nullptr);
  // Its size counts the runs with the records' own sizes.
  EXPECT_EQ(set->cjThis, QV_FD_GLYPHSET_SIZE(set->cRuns));
  EXPECT_EQ(set->flAccel, 0u);
  EXPECT_EQ(set->cGlyphsSupported, 224u);
  std::map<char16_t, HGLYPH> m = Handles(set);
  EXPECT_EQ(m.size(), 224u);
  for (unsigned code = 0x20; code <= 0xFF; ++code) {
    char16_t u = PrinterCodeUnicode((uint8_t)code);
    ASSERT_TRUE(m.count(u)) << std::hex << code;
    EXPECT_EQ(m[u], code) << std::hex << code;
  }
  // The accented Z of Windows-1252 is not printable: 0x8E and 0x9E are themselves.
  EXPECT_FALSE(m.count(0x017D));
  EXPECT_FALSE(m.count(0x017E));
  EXPECT_EQ(m[0x8E], 0x8Eu);
  EXPECT_EQ(m[0x20AC], 0x80u);
  EXPECT_EQ(m[0x2122], 0x99u);
  EXPECT_FALSE(m.count(0x1F));
}

// Advance widths of every glyph of the glyph set, at sizes where an em is a whole number of
// dots: a proportional font's width-table entry scaled to the em, a fixed-pitch font's half
// increment; and within a dot of the glyph data's advance.
TEST_F(FontRoadTest, AdvanceWidthsAgreeWithTheGlyphSetAndTheGlyphData) {
  OpenVector(2);
  std::map<char16_t, HGLYPH> m = Handles((const FD_GLYPHSET*)QvEngQueryFontTree(dc_, 1, QFT_GLYPHSET));
  std::vector<HGLYPH> handles;
  for (const auto& [u, h] : m) handles.push_back(h);
  // Beyond the glyph set: codes above 255 and below the font's first code.
  handles.push_back(0x100);
  handles.push_back(0x2122);
  handles.push_back(0x10);
  std::vector<USHORT> widths(handles.size());
  for (ULONG k = 1; k <= kModelFonts; ++k) {
    const IFIMETRICS* ifi = QvEngQueryFont(dc_, k);
    Metrics met = ReadMetrics(list_[k - 1].id);
    SCOPED_TRACE("font " + std::to_string(k));
    for (LONG em : {100, 37, 1000}) {
      FONTOBJ* f = Realize(k, Em(em));
      ASSERT_NE(f, nullptr);
      for (ULONG mode : {QAW_GETWIDTHS, QAW_GETEASYWIDTHS})
        ASSERT_EQ(QvEngQueryAdvanceWidths(dc_, f, mode, handles.data(), widths.data(), (ULONG)handles.size()), TRUE);
      for (size_t i = 0; i < handles.size(); ++i) {
        HGLYPH h = handles[i];
        LONG want;
        if (met.variable) {
          unsigned code = h > 0xFF || h < ifi->chFirstChar ? ifi->chDefaultChar : h;
          want = (LONG)((int64_t)em * met.Width(code) / ifi->fwdUnitsPerEm);
        } else {
          want = FixedAdvance(em, ifi);
        }
        ASSERT_EQ(widths[i], want << 4) << "em " << em << " glyph " << h;
        GLYPHDATA gd{};
        ASSERT_EQ(QvEngQueryFontData(dc_, f, QFD_GLYPHANDBITMAP, h, &gd, nullptr, 0), 0);
        EXPECT_EQ(gd.hg, h);
        if (met.variable)
          EXPECT_LE(std::abs(gd.fxD - widths[i]), 16) << "em " << em << " glyph " << h;
        else
          EXPECT_EQ(gd.fxD, widths[i]) << "em " << em << " glyph " << h;
      }
      QvEngDeleteFont(f);
    }
  }
}

TEST_F(FontRoadTest, AdvanceWidthsKeepToTheFontsSmallestAndLargestHeights) {
  OpenVector(1);
  USHORT w = 0;
  LONG res = pdev_->page.lResY;
  auto bounds = [&](ULONG k, LONG* smallest, LONG* largest) {
    const IFIMETRICS* ifi = QvEngQueryFont(dc_, k);
    *smallest = res * ifi->fwdLowestPPEm / ifi->ptlAspect.y;
    *largest = (LONG)(res * (int64_t)pdev_->fonts.aRecords[k - 1].ulLargestHeight / ifi->ptlAspect.y);
  };
  // Below the smallest height a font is as wide as at the smallest height.
  for (ULONG k : {5u, 1u}) {
    const IFIMETRICS* ifi = QvEngQueryFont(dc_, k);
    Metrics met = ReadMetrics(pdev_->fonts.aRecords[k - 1].wMetricsId);
    LONG smallest, largest;
    bounds(k, &smallest, &largest);
    HGLYPH hg = 'M';
    LONG want = (LONG)((int64_t)smallest * (met.variable ? met.Width(hg) : ifi->fwdMaxCharInc) / ifi->fwdUnitsPerEm);
    FONTOBJ* tiny = Realize(k, Em(2));
    ASSERT_TRUE(QvEngQueryAdvanceWidths(dc_, tiny, QAW_GETWIDTHS, &hg, &w, 1));
    EXPECT_EQ(w, (USHORT)(want << 4)) << k;
    QvEngDeleteFont(tiny);
  }
  // Above the largest height a proportional font is as wide as at the largest height: seen
  // with the narrowest glyph of any face whose width there fits the 16-bit widths.
  ULONG found = 0;
  for (ULONG k = 1; k <= kModelFonts && !found; ++k) {
    const IFIMETRICS* ifi = QvEngQueryFont(dc_, k);
    Metrics met = ReadMetrics(pdev_->fonts.aRecords[k - 1].wMetricsId);
    if (!met.variable) continue;
    LONG smallest, largest;
    bounds(k, &smallest, &largest);
    for (HGLYPH hg = met.first; hg <= met.last && !found; ++hg) {
      LONG want = (LONG)((int64_t)largest * met.Width(hg) / ifi->fwdUnitsPerEm);
      if (want >= 0xFFF || want == 0) continue;
      found = k;
      FONTOBJ* huge = Realize(k, Em(largest * 3 / 2));
      ASSERT_TRUE(QvEngQueryAdvanceWidths(dc_, huge, QAW_GETWIDTHS, &hg, &w, 1));
      EXPECT_EQ(w, (USHORT)(want << 4)) << k << " " << hg;
      QvEngDeleteFont(huge);
    }
  }
  EXPECT_NE(found, 0u);
}

TEST_F(FontRoadTest, ExtentsOfProportionalAndFixedPitchFonts) {
  OpenVector(3);
  for (ULONG k : {1u, 5u, 43u}) {
    SCOPED_TRACE(k);
    const IFIMETRICS* ifi = QvEngQueryFont(dc_, k);
    bool variable = (ifi->jWinPitchAndFamily & 3) == VARIABLE_PITCH;
    const LONG em = ifi->fwdUnitsPerEm;  // one dot per design unit
    FONTOBJ* f = Realize(k, Em(em));
    ASSERT_NE(f, nullptr);
    // The size of the build's record, and a record too small for it.
    EXPECT_EQ(QvEngQueryFontData(dc_, f, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), (LONG)sizeof(FD_DEVICEMETRICS));
    EXPECT_EQ(sizeof(FD_DEVICEMETRICS), kBuild == 2 ? 124u : 68u);
    std::vector<BYTE> buf(sizeof(FD_DEVICEMETRICS) + 8, 0xAB);
    SetLastError(0);
    EXPECT_EQ(QvEngQueryFontData(dc_, f, QFD_MAXEXTENTS, 0, nullptr, buf.data(), sizeof(FD_DEVICEMETRICS) - 1), -1);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(QvEngQueryFontData(dc_, f, QFD_MAXEXTENTS, 0, nullptr, buf.data(), (ULONG)buf.size()),
              (LONG)sizeof(FD_DEVICEMETRICS));
    EXPECT_EQ(buf[sizeof(FD_DEVICEMETRICS)], 0xAB);  // nothing past the record
    FD_DEVICEMETRICS dm;
    std::memcpy(&dm, buf.data(), sizeof dm);
    ULONG size = 0;
    const void* kept = QvEngFontExtents(f, &size);
    ASSERT_EQ(size, sizeof dm);
    EXPECT_EQ(std::memcmp(kept, &dm, sizeof dm), 0);  // what the engine asked at realisation

    EXPECT_EQ(dm.flRealizedType, 0u);
    EXPECT_FLOAT_EQ(dm.pteBase.x, 1);
    EXPECT_FLOAT_EQ(dm.pteBase.y, 0);
    EXPECT_FLOAT_EQ(dm.pteSide.x, 0);
    EXPECT_FLOAT_EQ(dm.pteSide.y, -1);
    EXPECT_EQ(dm.cxMax, (ULONG)ifi->fwdMaxCharInc);
    EXPECT_EQ(f->cxMax, dm.cxMax);
    EXPECT_EQ(dm.fxMaxAscender, 16 * ifi->fwdWinAscender);
    EXPECT_EQ(dm.fxMaxDescender, 16 * ifi->fwdWinDescender);
    EXPECT_EQ(dm.ptlUnderline1.y, -ifi->fwdUnderscorePosition - ifi->fwdUnderscoreSize);
    EXPECT_EQ(dm.ptlULThickness.y, ifi->fwdUnderscoreSize);
    EXPECT_EQ(dm.ptlStrikeOut.y, -ifi->fwdStrikeoutPosition - ifi->fwdStrikeoutSize);
    EXPECT_EQ(dm.ptlSOThickness.y, ifi->fwdStrikeoutSize);
    EXPECT_EQ(dm.ptlUnderline1.x, 0);
    // A fixed pitch's lD, advance width and glyph advance are its one advance.
    HGLYPH hg = 'i';
    USHORT w = 0;
    GLYPHDATA gd{};
    ASSERT_TRUE(QvEngQueryAdvanceWidths(dc_, f, QAW_GETWIDTHS, &hg, &w, 1));
    ASSERT_EQ(QvEngQueryFontData(dc_, f, QFD_GLYPHANDBITMAP, hg, &gd, nullptr, 0), 0);
    if (variable) {
      EXPECT_EQ(dm.lD, 0);
    } else {
      EXPECT_EQ(ifi->fwdMaxCharInc, ifi->fwdAveCharWidth);
      EXPECT_EQ(dm.lD, ifi->fwdAveCharWidth);
      EXPECT_EQ(w, (USHORT)(std::min<LONG>(dm.lD, 0xFFF) << 4));  // 16-bit widths end at 0xFFF0
      EXPECT_EQ(gd.fxD, 16 * dm.lD);
    }
#if defined(QV_NT40)
    EXPECT_EQ(dm.lNonLinearExtLeading, variable && ifi->fwdMacLineGap > 0 ? 16 * ifi->fwdMacLineGap : 0);
    EXPECT_EQ(dm.lNonLinearIntLeading, 0);
#endif
    QvEngDeleteFont(f);
  }
}

TEST_F(FontRoadTest, GlyphDataFollowsTheBaseline) {
  OpenVector(4);
  const ULONG k = 5;  // proportional
  const IFIMETRICS* ifi = QvEngQueryFont(dc_, k);
  Metrics met = ReadMetrics(list_[k - 1].id);
  const LONG em = ifi->fwdUnitsPerEm;
  const LONG a = met.Width('W'), asc = ifi->fwdWinAscender, desc = ifi->fwdWinDescender;
  struct {
    LONG escapement;
    LONG dx, dy;  // the advance vector in dots
    RECTL ink;    // the ink box
  } cases[] = {
      {0, a, 0, {0, -asc, a, desc}},
      {900, 0, -a, {-asc, -a, desc, 0}},
      {1800, -a, 0, {-a, -desc, 0, asc}},
      {2700, 0, a, {-desc, 0, asc, a}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escapement);
    FONTOBJ* f = Realize(k, Em(em, c.escapement));
    GLYPHDATA gd{};
    ASSERT_EQ(QvEngQueryFontData(dc_, f, QFD_GLYPHANDBITMAP, 'W', &gd, nullptr, 0), 0);
    EXPECT_EQ(gd.gdf.pgb, nullptr);
    EXPECT_EQ(gd.ptqD.x.HighPart, c.dx);
    EXPECT_EQ(gd.ptqD.y.HighPart, c.dy);
    EXPECT_EQ(gd.ptqD.x.LowPart, 0u);
    EXPECT_EQ(gd.fxD, 16 * a);
    EXPECT_EQ(gd.fxAB, gd.fxD);
    EXPECT_EQ(gd.fxA, 0);
    EXPECT_EQ(gd.fxInkTop, 16 * asc);
    EXPECT_EQ(gd.fxInkBottom, -16 * desc);
    EXPECT_EQ(gd.rclInk.left, c.ink.left);
    EXPECT_EQ(gd.rclInk.top, c.ink.top);
    EXPECT_EQ(gd.rclInk.right, c.ink.right);
    EXPECT_EQ(gd.rclInk.bottom, c.ink.bottom);
    QvEngDeleteFont(f);
  }
  // Upright, an advance of n + 1/2 dots rounds up to n + 1 and so does the ink box's corner;
  // an advance of n + 1/4 dots rounds up to n + 1 while the corner rounds to n, and the box
  // loses a further dot on the right.
  for (LONG part : {2, 4}) {
    SCOPED_TRACE(part);
    FONTOBJ* f = Realize(k, Em(em / part));
    HGLYPH code = 0;
    for (unsigned c = 'A'; c <= 'z' && !code; ++c)
      if (met.Width(c) % part == 1) code = c;
    ASSERT_NE(code, 0u);
    GLYPHDATA gd{};
    ASSERT_EQ(QvEngQueryFontData(dc_, f, QFD_GLYPHANDBITMAP, code, &gd, nullptr, 0), 0);
    LONG n = met.Width(code) / part;
    EXPECT_EQ(gd.fxD, 16 * (n + 1));
    EXPECT_EQ(gd.rclInk.left, 0);
    EXPECT_EQ(gd.rclInk.right, part == 2 ? n + 1 : n - 1);
    QvEngDeleteFont(f);
  }
}

TEST_F(FontRoadTest, FontsGoWithTheirDeviceContext) {
  OpenVector(1);
  FONTOBJ* a = Realize(1, Em(100));
  FONTOBJ* b = Realize(2, Em(50, 900));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(FontCount(), 2u);
  EXPECT_NE(a->iUniq, b->iUniq);
  QvEngDeleteFont(a);
  EXPECT_EQ(FontCount(), 1u);
  QvEngDeleteDC(dc_);
  dc_ = nullptr;
  EXPECT_EQ(FontCount(), 0u);
  EXPECT_EQ(FONTOBJ_pifi(b), nullptr);
}

TEST_F(FontRoadTest, RasterModeOffersNoDeviceFonts) {
  Install(2);
  Devmode r = Raster();
  dc_ = Open(&r);
  ASSERT_NE(dc_, nullptr);
  EXPECT_EQ(QvEngDevInfo(dc_)->cFonts, 0u);
  SetLastError(0);
  EXPECT_EQ(QvEngQueryFont(dc_, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  LOGFONTW lf = Em(100);
  EXPECT_EQ(QvEngRealizeFont(dc_, 1, &lf), nullptr);
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_DRIVER_FAILED);
}

TEST_F(FontRoadTest, FailingAllocationsAtEveryStepLeaveNothing) {
  Install(3);
  int n = 0;
  for (; n < 5000; ++n) {
    QvPlatformFailAllocAfter(n);
    QvDC* dc = Open(nullptr);
    LOGFONTW lf = Em(100);
    FONTOBJ* f = dc ? QvEngRealizeFont(dc, 7, &lf) : nullptr;
    QvPlatformFailAllocAfter(-1);
    if (dc) {
      bool done = f != nullptr;
      if (f) {
        EXPECT_EQ(PdevOf(dc)->fonts.ulFonts, kModelFonts);
      }
      QvEngDeleteDC(dc);
      if (done) break;
    }
    ExpectSameCounts(EngCounts(), before_);
    EXPECT_EQ(FontCount(), 0u);
#if defined(QV_NT40)
    ASSERT_EQ(QvEngTaggedBlocks(kDqvm), 0u) << n;
#endif
  }
  EXPECT_LT(n, 5000);
  EXPECT_GT(n, 50);  // the font table alone takes 100 allocations
}

}  // namespace
}  // namespace qvtest
