// The device-font table built directly from font resources, the driver's own and test-made
// ones: the model list with the font cards, missing and malformed resources, double-byte and
// vertical entries, the table's end, the glyph set and the text geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "platform/engine/dc.h"
#include "render/core/pdev.h"
#include "render/text/textgeom.h"
#include "settings/sysdep.h"
#include "tests/render/fonts/font_support.h"
#if defined(QV_NT40)
#include "render/kernel/kmode.h"
#endif

namespace qvtest {
namespace {

// Blocks the driver holds (the kernel-mode build's are counted by the engine; the user-mode
// build's are left to the leak checker).
ULONG DriverBlocks() {
#if defined(QV_NT40)
  return QvEngTaggedBlocks(QV_ALLOC_TAG);
#else
  // Returning a constant makes every before-and-after block comparison hold in the user-mode
  // build, whatever the driver allocates.
  return 0;
#endif
}

// A module with the driver's metrics and prebuilt metrics, and font lists a test gives.
class FontModule {
 public:
  // The module's font lists are exactly the ones given. Metrics ids 1 to 139 come from the given
  // map when it has them and otherwise from the driver's resources, and prebuilt IFI records
  // always come from the driver's resources. An id whose bytes come back empty is left out, so a
  // list that names it finds no metrics.
  explicit FontModule(const std::map<uint16_t, std::vector<uint8_t>>& lists,
                      const std::map<uint16_t, std::vector<uint8_t>>& metrics = {}) {
    for (const auto& [id, bytes] : lists) image_.Add(kFontListType, id, bytes);
    for (uint16_t id = 1; id < 140; ++id) {
      auto m = metrics.find(id);
      // A given entry replaces the driver's metrics only for ids below 140; an entry with a higher
      // id is never added.
      std::vector<uint8_t> bytes = m != metrics.end() ? m->second : FontRes(kMetricsType, id);
      if (!bytes.empty()) image_.Add(kMetricsType, id, bytes);
      std::vector<uint8_t> ifi = FontRes(kIfiType, id);
      if (!ifi.empty()) image_.Add(kIfiType, id, ifi);
    }
    // One counter is shared by every FontModule, so each image loads under a new name
    // (QVFONTS1.DLL, then QVFONTS2.DLL and so on).
    static int n = 0;
    module_ = image_.Load(("QVFONTS" + std::to_string(++n) + ".DLL").c_str());
  }
  HMODULE get() const { return module_; }

 private:
  QvTestImageModule image_;
  HMODULE module_ = nullptr;
};

class FontTable : public ::testing::Test {
 protected:
  // Each test starts from a bare PDEV: the signature, model 1, square 600-dot resolutions and the
  // driver's own resource module.
  void SetUp() override {
    pdev_.reset(new PDEV());
    pdev_->ulSignature = QV_PDEV_SIGNATURE;
    pdev_->hModule = QvTestResourceModule();
    pdev_->page.lModelId = 1;
    pdev_->page.lBaseResX = pdev_->page.lBaseResY = 600;
    pdev_->page.lResX = pdev_->page.lResY = 600;
    // Taken before any load, so TearDown can require that the test gave back every block the
    // driver took.
    blocks_ = DriverBlocks();
  }
  void TearDown() override {
    QVFreeIFIMetrics(pdev_.get());
    // Turns off injected allocation failures even when a test stopped on a failed assertion while
    // one was armed.
    QvPlatformFailAllocAfter(-1);
    EXPECT_EQ(DriverBlocks(), blocks_);
  }
  void Cards(std::vector<ULONG> ids) {
    // The count records every id given, but only the first QV_FONT_LISTS_MAX ids are stored.
    pdev_->fonts.ulExtraLists = (ULONG)ids.size();
    for (size_t i = 0; i < ids.size() && i < QV_FONT_LISTS_MAX; ++i) pdev_->fonts.aulExtraListIds[i] = ids[i];
  }
  // The load reads its resources through hModule, so the module is set first. With modelList FALSE
  // the model's own list is left out, and the result is the number of fonts loaded, or 0 on
  // failure.
  ULONG Load(HMODULE module, BOOL modelList = TRUE) {
    pdev_->hModule = module;
    return QVLoadIFIMetrics(pdev_.get(), modelList);
  }
  const DeviceFontTable& T() const { return pdev_->fonts; }
  // The handle is the PDEV pointer itself, so DrvQueryFont and DrvQueryFontTree, called directly,
  // read this table.
  DHPDEV Dh() const { return (DHPDEV)pdev_.get(); }
  std::unique_ptr<PDEV> pdev_;
  ULONG blocks_ = 0;
};

TEST_F(FontTable, TheModelListAndBothFontCardsMake84Fonts) {
  Cards({513, 514});
  // 49 model fonts, plus 13 from card 513 and 22 from card 514, make 84.
  ASSERT_EQ(Load(QvTestResourceModule()), 84u);
  EXPECT_EQ(T().ulFonts, 84u);
  EXPECT_EQ(T().ulModelFonts, kModelFonts);
  EXPECT_EQ(T().ulExtraFonts, 35u);
  // The fonts in list order: the model's, then each card's.
  std::vector<uint16_t> ids;
  // List 1 is the model's list because lModelId is 1 here.
  for (uint16_t list : {1, 513, 514})
    for (const ListEntry& e : ReadList(FontRes(kFontListType, list))) ids.push_back(e.id);
  ASSERT_EQ(ids.size(), 84u);
  for (ULONG k = 1; k <= 84; ++k) {
    const DeviceFontRecord& r = T().aRecords[k - 1];
    EXPECT_EQ(r.ulIndex, k);
    EXPECT_EQ(r.wMetricsId, ids[k - 1]) << k;
    Metrics m = ReadMetrics(ids[k - 1]);
    EXPECT_EQ(r.wCodeTable, (WORD)m.codeTable) << k;
    EXPECT_EQ(std::string((const char*)r.abSelect, r.wSelectLength), m.select) << k;
    ULONG_PTR pid = 5;
    const IFIMETRICS* ifi = DrvQueryFont(Dh(), 0, k, &pid);
    ASSERT_NE(ifi, nullptr) << k;
    // pid starts at 5, so a 0 shows that the query wrote it.
    EXPECT_EQ(pid, 0u);
    std::vector<uint8_t> stored = FontRes(kIfiType, ids[k - 1]);
    EXPECT_EQ(std::memcmp(ifi, stored.data(), stored.size()), 0) << k;
  }
  // The card faces' code tables: the font-card set, the symbol set and the dingbats.
  EXPECT_EQ(T().aRecords[49].wCodeTable, 3);
  // Record 49 is the first of card 513's 13 fonts, record 61 is its last, and record 83 is the
  // last of card 514's fonts.
  EXPECT_EQ(T().aRecords[61].wCodeTable, 2);
  EXPECT_EQ(T().aRecords[83].wCodeTable, 10);
  SetLastError(0);
  // 85 is one past the 84 loaded fonts.
  EXPECT_EQ(DrvQueryFont(Dh(), 0, 85, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Loading again starts afresh.
  EXPECT_EQ(Load(QvTestResourceModule()), 84u);
}

TEST_F(FontTable, FontCardsWithoutTheModelList) {
  Cards({514});
  // Only card 514's 22 fonts load, and record 0 takes the first metrics id of that list.
  EXPECT_EQ(Load(QvTestResourceModule(), FALSE), 22u);
  EXPECT_EQ(T().ulModelFonts, 0u);
  EXPECT_EQ(T().ulExtraFonts, 22u);
  EXPECT_EQ(T().aRecords[0].wMetricsId, 114);
}

TEST_F(FontTable, AMissingListOrMetricsResourceFailsTheLoad) {
  struct {
    const char* what;
    LONG model;
    std::vector<ULONG> cards;
    ULONG fonts;  // in the table when the load gives up
  } cases[] = {
      {"no list for the model", 9, {}, 0},
      {"no model", 0, {}, 0},
      {"a card without a list", 1, {513, 600}, 62},
      {"a card id of 0", 1, {0}, 49},
      {"a card id past 16 bits", 1, {513 + 0x10000}, 49},
  };
  for (const auto& c : cases) {
    // Neither model 0 nor model 9 has a list resource.
    pdev_->page.lModelId = c.model;
    Cards(c.cards);
    // A failed load returns 0 but keeps in ulFonts the fonts read before it gave up. For example,
    // with card 600 it keeps 49 + 13 = 62. A card id past 16 bits does not wrap round to list 513.
    EXPECT_EQ(Load(QvTestResourceModule()), 0u) << c.what;
    EXPECT_EQ(T().ulFonts, c.fonts) << c.what;
  }
  // The third font names metrics that do not exist: two fonts were loaded.
  std::vector<uint8_t> list = FontRes(kFontListType, 1);
  std::vector<ListEntry> e = ReadList(list);
  // The metrics id sits at the entry's start + 4 + the offset stored at +2, as ReadList reads it.
  // Id 999 is never added by FontModule.
  Put16(list, e[2].at + 4 + Get16(list, e[2].at + 2), 999);
  FontModule m({{1, list}});
  // Clears the card lists left from the cases above.
  Cards({});
  EXPECT_EQ(Load(m.get()), 0u);
  EXPECT_EQ(T().ulFonts, 2u);
}

TEST_F(FontTable, AWalkEndsAtTheFirstEntryThatDoesNotFit) {
  const std::vector<uint8_t> real = FontRes(kFontListType, 1);
  const std::vector<ListEntry> e = ReadList(real);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    ULONG fonts;
  } cases[] = {
      {"an entry of length 0", [&](auto& b) { Put16(b, e[2].at, 0); }, 2},
      {"a count past the entries", [&](auto& b) { Put16(b, 0, 60); }, 49},
      {"a count below the entries", [&](auto& b) { Put16(b, 0, 3); }, 3},
      {"a list cut inside its last entry", [&](auto& b) { b.resize(e[48].at + 30); }, 48},
      {"a list cut inside an entry's length", [&](auto& b) { b.resize(e[48].at + 1); }, 48},
      {"a length past the list", [&](auto& b) { Put16(b, e[4].at, (uint16_t)(b.size() - e[4].at + 2)); }, 4},
      {"an id past the entry", [&](auto& b) { Put16(b, e[4].at + 2, (uint16_t)(e[4].length - 4)); }, 4},
      {"an entry too short for its character set", [&](auto& b) { Put16(b, e[4].at, 20); }, 4},
      {"an odd length", [&](auto& b) { Put16(b, e[4].at, (uint16_t)(e[4].length + 1)); }, 5},
  };
  // Each case changes a copy of the model list. `fonts` is how many records the walk keeps before
  // it stops at the first entry that does not fit.
  for (const Case& c : cases) {
    std::vector<uint8_t> list = real;
    c.change(list);
    FontModule m({{1, list}});
    EXPECT_EQ(Load(m.get()), c.fonts) << c.what;
    EXPECT_EQ(T().ulFonts, c.fonts) << c.what;
    // Each kept record holds the entry at the same place in the unchanged list, so the walk never
    // skips an entry and then goes on.
    for (ULONG k = 1; k <= c.fonts; ++k) EXPECT_EQ(T().aRecords[k - 1].wMetricsId, e[k - 1].id) << c.what;
  }
  // No font at all is a failure.
  for (std::vector<uint8_t> list :
       {std::vector<uint8_t>{0, 0}, std::vector<uint8_t>{1}, std::vector<uint8_t>(e[0].at + 3, 0)}) {
    // With its count set to 1, this list of e[0].at + 3 bytes holds the count but only part of the
    // first entry. The two-byte list counts no fonts, and the one-byte list cannot hold a count at
    // all.
    if (list.size() > 2) list[0] = 1;
    FontModule m({{1, list}});
    EXPECT_EQ(Load(m.get()), 0u) << list.size();
  }
}

TEST_F(FontTable, MalformedMetricsFailTheLoad) {
  const uint16_t id = ReadList(FontRes(kFontListType, 1))[0].id;
  const std::vector<uint8_t> real = FontRes(kMetricsType, id);
  const Metrics met = ReadMetrics(id);
  // ReadMetrics finds the extension the same way: after the 58-byte fixed part and, for a
  // proportional font, a width table of last - first + 2 entries.
  const size_t ext = 58 + (met.variable ? 2 * (met.last - met.first + 2) : 0);
  // The selection command's length is at select + 4 and its bytes begin at select + 6.
  const uint32_t info = Get32(real, ext + 24), select = Get32(real, info + 20);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    bool loads;
  } cases[] = {
      {"shorter than its fixed part", [](auto& b) { b.resize(57); }, false},
      {"cut inside its extension", [&](auto& b) { b.resize(ext + 31); }, false},
      {"no vertical resolution", [](auto& b) { Put16(b, 4, 0); }, false},
      {"text metrics past its end", [&](auto& b) { Put32(b, ext + 4, (uint32_t)b.size() - 11); }, false},
      {"driver information past its end", [&](auto& b) { Put32(b, ext + 24, (uint32_t)b.size() - 23); }, false},
      {"a command past its end", [&](auto& b) { Put32(b, info + 20, (uint32_t)b.size() - 5); }, false},
      {"a command running past its end", [&](auto& b) { Put16(b, select + 4, (uint16_t)(b.size() - select - 5)); },
       false},
      {"a command longer than a record holds",
       [&](auto& b) {
         // Padding with 'x' gives the command real bytes, so only its length is wrong: one byte
         // more than QV_FONT_SELECT_MAX.
         b.resize(select + 6 + QV_FONT_SELECT_MAX + 1, 'x');
         Put16(b, select + 4, QV_FONT_SELECT_MAX + 1);
       },
       false},
      {"a command as long as a record holds",
       [&](auto& b) {
         b.resize(select + 6 + QV_FONT_SELECT_MAX, 'x');
         Put16(b, select + 4, QV_FONT_SELECT_MAX);
       },
       true},
      {"no text metrics: nothing to take", [&](auto& b) { Put32(b, ext + 4, 0); }, true},
      {"no command", [&](auto& b) { Put32(b, info + 20, 0); }, true},
  };
  // Only the first font's metrics are replaced, so a case either loads all 49 fonts or fails with
  // none kept.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = real;
    c.change(bytes);
    FontModule m({{1, FontRes(kFontListType, 1)}}, {{id, bytes}});
    ULONG fonts = Load(m.get());
    EXPECT_EQ(fonts, c.loads ? kModelFonts : 0u) << c.what;
    EXPECT_EQ(T().ulFonts, c.loads ? kModelFonts : 0u) << c.what;
  }
  // What the loaded cases keep of the first font.
  std::vector<uint8_t> none = real;
  Put32(none, ext + 4, 0);
  FontModule m({{1, FontRes(kFontListType, 1)}}, {{id, none}});
  ASSERT_EQ(Load(m.get()), kModelFonts);
  // A zero text-metrics offset leaves the record with neither a selection command nor a largest
  // height.
  EXPECT_EQ(T().aRecords[0].wSelectLength, 0);
  EXPECT_EQ(T().aRecords[0].ulLargestHeight, 0u);
  std::vector<uint8_t> full = real;
  full.resize(select + 6 + QV_FONT_SELECT_MAX, 'x');
  Put16(full, select + 4, QV_FONT_SELECT_MAX);
  FontModule f({{1, FontRes(kFontListType, 1)}}, {{id, full}});
  ASSERT_EQ(Load(f.get()), kModelFonts);
  // A command of exactly QV_FONT_SELECT_MAX bytes is kept whole, down to its last padding byte.
  EXPECT_EQ(T().aRecords[0].wSelectLength, QV_FONT_SELECT_MAX);
  EXPECT_EQ(T().aRecords[0].abSelect[QV_FONT_SELECT_MAX - 1], 'x');
}

TEST_F(FontTable, DoubleByteEntriesAreSkippedAndVerticalOnesGetTwins) {
  std::vector<uint8_t> list = FontRes(kFontListType, 1);
  std::vector<ListEntry> e = ReadList(list);
  list[e[1].at + 24] = list[e[1].at + 25] = 0xFF;  // double-byte: skipped
  list[e[2].at + 24] = 0xFF;                       // vertical writing: a twin follows
  FontModule m({{1, list}});
  ASSERT_EQ(Load(m.get()), kModelFonts);  // one less, one more
  const DeviceFontRecord* r = T().aRecords;
  EXPECT_EQ(r[0].wMetricsId, e[0].id);
  // With entry 1 skipped, record 1 holds entry 2 and record 2 holds its vertical twin.
  EXPECT_EQ(r[1].wMetricsId, e[2].id);
  EXPECT_EQ(r[1].ulVertical, 0u);
  EXPECT_EQ(r[1].wIfiId, e[2].id);
  EXPECT_EQ(r[2].ulIndex, 3u);
  EXPECT_EQ(r[2].wMetricsId, e[2].id);
  EXPECT_EQ(r[2].ulVertical, 1u);
  // The twin keeps the metrics id, but its IFI id is 2000 higher. It also copies the selection
  // command byte for byte.
  EXPECT_EQ(r[2].wIfiId, e[2].id + 2000);
  EXPECT_EQ(std::memcmp(r[2].abSelect, r[1].abSelect, sizeof r[1].abSelect), 0);
  EXPECT_EQ(r[3].wMetricsId, e[3].id);
  // The twin's prebuilt metrics do not exist: it is offered to no one.
  EXPECT_NE(DrvQueryFont(Dh(), 0, 2, nullptr), nullptr);
  EXPECT_EQ(DrvQueryFont(Dh(), 0, 3, nullptr), nullptr);
}

TEST_F(FontTable, TheTableEndsAtAHundredFonts) {
  Cards({514, 514, 514});  // 49 + 3 x 22 fonts for 100 records
  // 49 + 22 + 22 = 93 records, so the third copy of card 514 is cut after 7 fonts to make 100.
  ASSERT_EQ(Load(QvTestResourceModule()), QV_DEVFONT_MAX);
  EXPECT_EQ(T().ulExtraFonts, QV_DEVFONT_MAX - kModelFonts);
  EXPECT_EQ(T().aRecords[99].ulIndex, 100u);
  // The seventh font of that copy: the expression takes card 514's ids as running on from 114, so
  // 114 + 6.
  EXPECT_EQ(T().aRecords[99].wMetricsId, 114 + (100 - 49 - 44 - 1));
  EXPECT_NE(DrvQueryFont(Dh(), 0, 100, nullptr), nullptr);
  EXPECT_EQ(DrvQueryFont(Dh(), 0, 101, nullptr), nullptr);
  // A record whose index is not its place is no font.
  pdev_->fonts.aRecords[9].ulIndex = 11;
  EXPECT_EQ(DrvQueryFont(Dh(), 0, 10, nullptr), nullptr);
  EXPECT_EQ(DrvQueryFontTree(Dh(), 0, 10, QFT_GLYPHSET, nullptr), nullptr);
}

TEST_F(FontTable, FailingAllocationsLeaveNothing) {
  Cards({513, 514});
  int n = 0;
  for (; n < 1000; ++n) {
    // The load runs with the nth allocation failing, and the step grows until a load succeeds.
    QvPlatformFailAllocAfter(n);
    ULONG fonts = Load(QvTestResourceModule());
    QvPlatformFailAllocAfter(-1);
    // Frees after a failed load as well, so the block count must return to where it started each
    // time.
    QVFreeIFIMetrics(pdev_.get());
    EXPECT_EQ(DriverBlocks(), blocks_) << n;
    if (fonts) {
      EXPECT_EQ(fonts, 84u);
      // The table was freed just above, so it is loaded again without failures before all 84 fonts
      // are queried.
      ASSERT_EQ(Load(QvTestResourceModule()), 84u);
      for (ULONG k = 1; k <= 84; ++k) EXPECT_NE(DrvQueryFont(Dh(), 0, k, nullptr), nullptr) << k;
      break;
    }
  }
  EXPECT_LT(n, 1000);
  // More than 84 failure points were reached before the first whole load.
  EXPECT_GT(n, 84);
}

// ---- The glyph set

TEST_F(FontTable, TheGlyphSetIsBuiltWholeOrNotAtAll) {
  for (int n : {0, 1}) {
    QvPlatformFailAllocAfter(n);
    // Failing the first or the second allocation fails the build and leaves no set and no blocks
    // behind.
    EXPECT_FALSE(QVCreateGlyphSet()) << n;
    QvPlatformFailAllocAfter(-1);
    EXPECT_EQ(pAnsiGlyphSet, nullptr);
    EXPECT_EQ(DriverBlocks(), blocks_);
  }
  ASSERT_TRUE(QVCreateGlyphSet());
  ASSERT_NE(pAnsiGlyphSet, nullptr);
  // Only the ANSI set is built; the other set pointer stays null.
  EXPECT_EQ(pSJGlyphSet, nullptr);
  EXPECT_EQ(pAnsiGlyphSet->cGlyphsSupported, QV_CODE_ROWS);
  // Freeing the tree also resets the global pointer.
  FreeFontTree();
  EXPECT_EQ(pAnsiGlyphSet, nullptr);
  // The code table: 224 codes, each once, of distinct Unicode values.
  std::map<char16_t, int> seen;
  for (UINT i = 0; i < QV_CODE_ROWS; ++i) {
    // Row i holds printer code 0x20 + i, so the 224 rows cover 0x20 to 0xFF.
    EXPECT_EQ(QvCode[i].bCode, 0x20 + i);
    EXPECT_EQ(QvCode[i].wcUnicode, PrinterCodeUnicode((uint8_t)(0x20 + i))) << i;
    ++seen[QvCode[i].wcUnicode];
  }
  // The number of distinct values equals the number of rows, so no two codes share a Unicode
  // value.
  EXPECT_EQ(seen.size(), QV_CODE_ROWS);
}

TEST_F(FontTable, GlyphSetsOfAnyMap) {
  // 0xFFFF in the map marks a Unicode value as unmapped.
  std::vector<WORD> map(0x10000, 0xFFFF);
  struct {
    const char* what;
    std::function<void(std::vector<WORD>&)> fill;
    ULONG runs, glyphs;
  } cases[] = {
      {"empty", [](auto&) {}, 0, 0},
      {"every value",
       [](auto& m) {
         // u & 0xFF never equals 0xFFFF, so all 65536 values are mapped. A run's cGlyphs is a
         // USHORT and holds at most 65535, so two runs are needed.
         for (size_t u = 0; u < m.size(); ++u) m[u] = (WORD)(u & 0xFF);
       },
       2, 0x10000},
      {"every other value",
       [](auto& m) {
         // No two mapped values are adjacent, so each one is a run of its own: 0x8000 runs.
         for (size_t u = 0; u < m.size(); u += 2) m[u] = 1;
       },
       0x8000, 0x8000},
      {"the first and the last", [](auto& m) { m[0] = 7, m[0xFFFF] = 8; }, 2, 2},
  };
  for (const auto& c : cases) {
    std::fill(map.begin(), map.end(), 0xFFFF);
    c.fill(map);
    FD_GLYPHSET* set = QVSetFDGlyphSet(map.data());
    ASSERT_NE(set, nullptr) << c.what;
    EXPECT_EQ(set->cRuns, c.runs) << c.what;
    EXPECT_EQ(set->cGlyphsSupported, c.glyphs) << c.what;
    // The size follows from the run count alone.
    EXPECT_EQ(set->cjThis, QV_FD_GLYPHSET_SIZE(c.runs)) << c.what;
    // Every mapped value through its run.
    ULONG total = 0;
    const WCRUN* runs = &set->awcrun[0];
    for (ULONG r = 0; r < set->cRuns; ++r) {
      for (USHORT i = 0; i < runs[r].cGlyphs; ++i) ASSERT_EQ(runs[r].phg[i], map[runs[r].wcLow + i]) << c.what;
      total += runs[r].cGlyphs;
    }
    EXPECT_EQ(total, c.glyphs) << c.what;
    // The caller owns the set and frees it with QvSysFree.
    QvSysFree(set);
  }
  EXPECT_EQ(QVSetFDGlyphSet(nullptr), nullptr);
}

// ---- Text geometry

TEST(TextGeometry, HypotenuseIsTheSmallestRootAbove) {
  // QVHypot gives the smallest r with r * r >= a * a + b * b, capped at 0x7FFFFFFF. For example,
  // (1, 1) gives 2 because 1 < 2 <= 4, and (2, 3) gives 4 because 9 < 13 <= 16.
  struct {
    LONG a, b, r;
  } cases[] = {
      {3, 4, 5},
      {1, 1, 2},
      {0, -7, 7},
      {-3, -4, 5},
      {0, 0, 0},
      {2, 3, 4},
      {-16000, 0, 16000},
      {(LONG)0x80000000, 0, 0x7FFFFFFF},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
      {46340, 46341, 65536},
  };
  // For (46340, 46341) the sum is 4294883881. This is above 65535 squared (4294836225) and not
  // above 65536 squared, so the answer is 65536 even though the sum passes 32 bits.
  for (const auto& c : cases) EXPECT_EQ(QVHypot(c.a, c.b), c.r) << c.a << " " << c.b;
  for (LONG a = -50; a <= 50; a += 7)
    for (LONG b = -50; b <= 50; b += 3) {
      LONG r = QVHypot(a, b);
      // Squares are taken in 64 bits so that both bounds hold exactly.
      EXPECT_GE((int64_t)r * r, (int64_t)a * a + (int64_t)b * b);
      EXPECT_LT((int64_t)(r - 1) * (r - 1), (int64_t)a * a + (int64_t)b * b);
    }
}

TEST(TextGeometry, OrientationIsTheBaselinesAngle) {
  IFIMETRICS ifi{};
  ifi.fwdUnitsPerEm = 2048;
  ifi.fwdAveCharWidth = 1000;
  for (LONG e = 0; e < 3600; e += 5) {
    LOGFONTW lf{};
    lf.lfHeight = -100;
    lf.lfEscapement = e;
    // Realised at 600 dots on both axes, so the transform carries only the escapement's rotation.
    FONTOBJ* f = QvEngCreateFontObj(1, &ifi, &lf, 600, 600);
    ASSERT_NE(f, nullptr);
    LONG o = QVGetOrientation(FONTOBJ_pxoGetXform(f));
    EXPECT_GE(o, 0);
    EXPECT_LT(o, 3600);
    LONG diff = std::abs(o - e);
    // Within a tenth of a degree either way across the wrap, so 3599 against 0 counts as a
    // difference of 1.
    EXPECT_LE(std::min(diff, 3600 - diff), 1) << e;
    if (e % 900 == 0) {
      // Quarter turns come out exact.
      EXPECT_EQ(o, e);
    }
    QvEngDeleteFont(f);
  }
  // A null transform gives orientation 0.
  EXPECT_EQ(QVGetOrientation(nullptr), 0);
}

}  // namespace
}  // namespace qvtest
