// TrueType text printed as downloaded glyphs: the cache's numbers, queues and eviction, the
// pages printed with the cache on, off, compressed and inline painted from the stream beside
// the engine's own drawing, and TrueType fonts replaced by the printer's fonts.
#include <cstring>
#include <map>
#include <set>

#include "render/text/textout.h"
#include "render/text/ttcache.h"
#include "tests/render/text/text_support.h"
#include "tests/support/rasterpage.h"

namespace qvtest {
namespace {

// ---- The cache on its own

// A cache of n entries and a budget, its output captured.
struct OwnCache {
  TTCache c{};
  OwnCache(ULONG n, ULONG budget) {
    c.pEntries = (TTCacheEntry*)QvSysAlloc((SIZE_T)(n + 2) * sizeof(TTCacheEntry));
    c.ulMax = n;
    c.ulBudget = budget;
    EXPECT_TRUE(QVTTCResetCache(&c));
  }
  ~OwnCache() { QVFreeTTCache(&c); }
};

class CacheTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    OpenPage(1);
    fa_.iUniq = 7;
    fb_.iUniq = 8;
  }
  void TearDown() override {
    EndDoc();
    TextTest::TearDown();
  }
  // Downloads glyph hg of font f (a 16 x 2 image): the lines sent, or none when it went inline.
  std::vector<std::string> Put(TTCache* c, HGLYPH hg, FONTOBJ* f, ULONG size = 4) {
    static const BYTE bits[4] = {0xF0, 0x0F, 0xAA, 0x55};
    BOOL ok = TRUE;
    auto lines = Lines(Sent([&] { ok = QVTTCCacheDrawCharactor(&pdev_->page, c, &pdev_->chnl, f, hg, bits, 2, 16,
                                                                2, size, FALSE); }));
    return ok ? lines : std::vector<std::string>{};
  }
  std::vector<std::string> Hit(TTCache* c, HGLYPH hg, FONTOBJ* f) {
    return Lines(Sent([&] { QVTTCOutputCachedChar(&pdev_->chnl, c, hg, f); }));
  }
  FONTOBJ fa_{}, fb_{};
};

// Distinct handles of one queue (C: bits 8-15 are 1).
HGLYPH Handle(ULONG k) { return (HGLYPH)((k << 16) | 0x100); }

TEST_F(CacheTest, TheReservedNumbersAreReplacedByTheTwoSpareEntries) {
  struct {
    ULONG n;
    ULONG announced;
    std::map<ULONG, std::string> sentAs;  // the k-th download goes out as this number
  } cases[] = {{1015, 1017, {{1009, "1009"}, {1010, "1016"}, {1011, "1011"}}},
               {1025, 1028, {{1010, "1026"}, {1020, "1027"}, {1025, "1025"}}},
               {300, 300, {{300, "300"}}}};
  for (auto& t : cases) {
    SCOPED_TRACE(t.n);
    EXPECT_EQ(QVTTCNumberCount(t.n), t.announced);
    OwnCache own(t.n, 0x7FFFFFFF);
    std::set<std::string> numbers;
    for (ULONG k = 1; k <= t.n; ++k) {
      auto lines = Put(&own.c, Handle(k), &fa_);
      ASSERT_EQ(lines.size(), 2u);
      std::string number = lines[1].substr(4);
      EXPECT_EQ(lines[0], "db{I 4;" + number + ";16;2;0");
      numbers.insert(number);
      if (t.sentAs.count(k)) {
        EXPECT_EQ(number, t.sentAs[k]) << "download " << k;
      }
    }
    EXPECT_EQ(numbers.count("1010") + numbers.count("1020"), 0u);
    EXPECT_EQ(numbers.size(), t.n);
    // The next download drops the oldest (the first) under its own number.
    auto lines = Put(&own.c, Handle(t.n + 1), &fa_);
    EXPECT_EQ(lines[0], "db{I 0;1;0;0;0");
    // A held glyph prints under the number it was downloaded as.
    if (t.n > 1010) {
      EXPECT_EQ(Hit(&own.c, Handle(1010), &fa_), std::vector<std::string>{"dbI " + t.sentAs[1010]});
    }
  }
}

TEST_F(CacheTest, NoCacheSizeHandsOutAReservedNumber) {
  static const BYTE bits[4] = {0xF0, 0x0F, 0xAA, 0x55};
  for (ULONG n = 1008; n <= 1022; ++n) {
    SCOPED_TRACE(n);
    OwnCache own(n, 0x7FFFFFFF);
    // The cache filled, then turned over twice: every entry downloaded, dropped, downloaded again.
    const auto lines = Lines(Sent([&] {
      for (ULONG k = 1; k <= 3 * n; ++k)
        QVTTCCacheDrawCharactor(&pdev_->page, &own.c, &pdev_->chnl, &fa_, Handle(k), bits, 2, 16, 2, 4, FALSE);
    }));
    std::set<long> held;
    size_t downloads = 0;
    for (const std::string& l : lines) {
      if (l.compare(0, 5, "db{I ") != 0) continue;
      const long size = std::stol(l.substr(5)), number = std::stol(l.substr(l.find(';') + 1));
      EXPECT_NE(number, 1010);
      EXPECT_NE(number, 1020);
      EXPECT_GE(number, 1);
      EXPECT_LE(number, (long)QVTTCNumberCount(n)) << "beyond the numbers the printer keeps";
      if (size) {
        ++downloads;
        EXPECT_TRUE(held.insert(number).second) << number << " is held already";
      } else {
        EXPECT_EQ(held.erase(number), 1u) << number << " dropped but not held";
      }
    }
    EXPECT_EQ(downloads, 3 * n);
    EXPECT_EQ(held.size(), n);
  }
}

TEST_F(CacheTest, EvictionTakesQueueCFirstThenAThenBAndKeepsFontsApart) {
  OwnCache own(4, 0x7FFFFFFF);
  TTCache* c = &own.c;
  Put(c, 0x3041, &fa_);  // queue B, oldest
  Put(c, 0x0041, &fa_);  // queue A
  Put(c, 0x1041, &fa_);  // queue C, newest
  Put(c, 0x0041, &fb_);  // the same handle of another font is held apart
  EXPECT_EQ(Hit(c, 0x0041, &fa_), std::vector<std::string>{"dbI 2"});
  EXPECT_EQ(Hit(c, 0x0041, &fb_), std::vector<std::string>{"dbI 4"});
  // Full: queue C goes first, whatever its age; then the least recent of A, then B.
  EXPECT_EQ(Put(c, 0x0042, &fa_)[0], "db{I 0;3;0;0;0");
  EXPECT_EQ(Put(c, 0x0043, &fa_)[0], "db{I 0;2;0;0;0");
  EXPECT_EQ(Put(c, 0x3042, &fa_)[0], "db{I 0;4;0;0;0");
  EXPECT_EQ(Put(c, 0x3043, &fa_)[0], "db{I 0;3;0;0;0");
  EXPECT_EQ(c->ulUsed, 4u);
  EXPECT_TRUE(Hit(c, 0x1041, &fa_).empty());
}

TEST_F(CacheTest, TheByteBudgetEvictsAndAGlyphLargerThanTheBudgetIsRefused) {
  OwnCache own(100, 1000);
  TTCache* c = &own.c;
  for (HGLYPH hg = 1; hg <= 3; ++hg) Put(c, hg, &fa_, 300);
  // 900 + 300 reaches the budget: the oldest goes.
  auto lines = Put(c, 4, &fa_, 300);
  EXPECT_EQ(lines[0], "db{I 0;1;0;0;0");
  EXPECT_EQ(c->ulBytes, 900u);
  // Larger than the whole budget: everything is dropped and the glyph is still refused.
  lines = Put(c, 5, &fa_, 1000);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(c->ulUsed, 0u);
  EXPECT_EQ(c->ulBytes, 0u);
  EXPECT_FALSE(c->bank.pHead == nullptr);
}

// ---- Pages of TrueType text

struct Line {
  const char16_t* face;
  LONG em;
  const char16_t* text;
};
const Line kPage[] = {
    {u"DejaVu Sans", 30, u"Glyphs download once"},   {u"DejaVu Serif", 30, u"and print by number"},
    {u"DejaVu Sans", 45, u"Glyphs download once"},   {u"DejaVu Serif", 45, u"and print by number"},
    {u"DejaVu Sans", 60, u"Glyphs download once"},   {u"DejaVu Serif", 60, u"and print by number"},
    {u"DejaVu Sans", 30, u"once more: no download"}, {u"DejaVu Serif", 45, u"by number and number"},
};

struct Printed {
  std::string bytes;
  int width = 0, height = 0;
};

class TTPrint : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    Install(1);
  }
  enum Mode { kCached, kUncached, kCompressed, kRaster };
  Devmode Of(Mode m) {
    return Make([&](Devmode& d) {
      WORD& f = d.priv()->wGraphicsFlags;
      f = (WORD)(m == kRaster ? f | 0x2 : f & ~0x2);
      f = (WORD)(m == kUncached ? f & ~0x80 : f | 0x80);
      f = (WORD)(m == kCompressed ? f | 0x1 : f & ~0x1);
    });
  }
  // Prints the lines (then the extra drawing) on one page; budget, when given, replaces the
  // cache's budget after the document starts.
  Printed Print(Mode m, const std::vector<Line>& lines, ULONG budget = 0) {
    Printed r;
    Devmode d = Of(m);
    QvDC* dc = Open(&d);
    EXPECT_NE(dc, nullptr);
    if (!dc) return r;
    PDEV* pdev = (PDEV*)QvEngPdev(dc);
    r.width = pdev->page.lPrintWidth;
    r.height = pdev->page.lPrintHeight;
    bool ok = QvEngStartDoc(dc, u"tt", nullptr);
    if (budget && pdev->ttc.pEntries) pdev->ttc.ulBudget = budget;
    ok = ok && QvEngStartPage(dc);
    LONG y = 40;
    for (const Line& l : lines) {
      LOGFONTW lf = Face(l.face, l.em);
      std::u16string s = l.text;
      ok = ok && QvEngTextOut(dc, &lf, 37, y, s.data(), (ULONG)s.size(), 0, FALSE, 0xFFFFFF, nullptr);
      y += l.em * 3 / 2;
    }
    ok = ok && QvEngEndPage(dc) && QvEngEndDoc(dc);
    EXPECT_TRUE(ok) << QvEngLastFailure();
    QvEngDeleteDC(dc);
    if (ok) r.bytes = ReadFile(QvPlatformLastJobFile());
    return r;
  }
  // Paints the page and compares it with the raster-mode page of the same lines.
  void ExpectSameAsEngine(const Printed& p, const std::vector<Line>& lines, PrintedPage* out = nullptr) {
    PrintedPage page = PaintStream(p.bytes, p.width, p.height);
    EXPECT_TRUE(page.problems.empty()) << page.problems[0];
    Printed ref = Print(kRaster, lines);
    PrintedPage engine = PaintStream(ref.bytes, ref.width, ref.height);
    ASSERT_EQ(engine.width, page.width);
    std::string first;
    EXPECT_EQ(CountDifferences(page, engine.bits.data(), engine.stride, &first), 0u) << "first at " << first;
    if (out) *out = page;
  }
};

TEST_F(TTPrint, AResetThatDropsTheCacheDropsItsGlyphsInThePrinter) {
  // Page 1 at 600 dpi and page 2 at 300 dpi keep the cache; page 3 has none, page 4 a new one.
  Devmode at300 = Make([](Devmode& d) {
    d.priv()->wGraphicsFlags |= 0x80;
    d.dm.dmPrintQuality = -3;
  });
  const Devmode pages[4] = {Of(kCached), at300, Of(kUncached), Of(kCached)};
  QvDC* dc = Open(&pages[0]);
  ASSERT_NE(dc, nullptr);
  bool ok = QvEngStartDoc(dc, u"resets", nullptr);
  for (int i = 0; i < 4 && ok; ++i) {
    if (i) ok = QvEngResetDC(dc, &pages[i].dm);
    ok = ok && QvEngStartPage(dc);
    LOGFONTW lf = Face(u"DejaVu Sans", 40);
    const std::u16string s = u"Glyphs held across pages";
    ok = ok && QvEngTextOut(dc, &lf, 37, 100, s.data(), (ULONG)s.size(), 0, FALSE, 0xFFFFFF, nullptr);
    ok = ok && QvEngEndPage(dc);
  }
  ok = ok && QvEngEndDoc(dc);
  EXPECT_TRUE(ok) << QvEngLastFailure();
  QvEngDeleteDC(dc);
  ASSERT_TRUE(ok);
  // The printer's numbers through the job: a download goes to a number not held, a drop to a
  // held one; every page downloads.
  std::set<long> held;
  int page = 0, dropped = 0;
  std::vector<int> downloads(4, 0);
  for (const std::string& l : Lines(qvstream::Parse(ReadFile(QvPlatformLastJobFile())))) {
    if (l == "'\x0c'") ++page;
    if (l.compare(0, 5, "db{I ") != 0) continue;
    const long size = std::stol(l.substr(5)), number = std::stol(l.substr(l.find(';') + 1));
    if (size) {
      EXPECT_TRUE(held.insert(number).second) << "page " << page + 1 << " downloads onto held number " << number;
      if (page < 4) ++downloads[page];
    } else {
      EXPECT_EQ(held.erase(number), 1u) << number;
      ++dropped;
    }
  }
  EXPECT_GT(downloads[0], 0);
  EXPECT_GT(downloads[1], 0) << "the kept cache takes the glyphs of the new resolution";
  EXPECT_EQ(downloads[2], 0) << "no cache";
  EXPECT_GT(downloads[3], 0);
  EXPECT_EQ(dropped, downloads[0] + downloads[1]) << "the reset without a cache drops what the printer holds";
}

TEST_F(TTPrint, EachDistinctGlyphOfEachRealisedFontIsDownloadedOnceThenPrintedByNumber) {
  std::vector<Line> lines(std::begin(kPage), std::end(kPage));
  Printed p = Print(kCached, lines);
  PrintedPage page;
  ExpectSameAsEngine(p, lines, &page);
  // Distinct visible glyphs per (face, size).
  std::set<std::u16string> distinct;
  size_t visible = 0;
  for (const Line& l : lines)
    for (const char16_t* c = l.text; *c; ++c) {
      // The engine's space is a blank image of a dot, sent like any other.
      ++visible;
      distinct.insert(std::u16string(l.face) + u'/' + (char16_t)l.em + *c);
    }
  EXPECT_EQ(page.downloads, (int)distinct.size());
  EXPECT_EQ(page.drops, 0);
  EXPECT_EQ(page.printed, (int)visible);
  std::set<long> numbers(page.downloadNumbers.begin(), page.downloadNumbers.end());
  EXPECT_EQ(numbers.size(), page.downloadNumbers.size());
  EXPECT_EQ(Count(Lines(qvstream::Parse(p.bytes)), "bi{I"), 0u);
}

TEST_F(TTPrint, AStringAtAFixedIncrementPrintsEachGlyphInItsFrame) {
  // A run of default placement at a whole increment, handed to the driver's entry, cached and
  // not: painted, it equals the engine's drawing of the same run.
  for (Mode m : {kCached, kUncached}) {
    SCOPED_TRACE(m == kCached ? "cached" : "uncached");
    Devmode d = Of(m);
    QvDC* dc = Open(&d);
    ASSERT_NE(dc, nullptr);
    PDEV* pdev = (PDEV*)QvEngPdev(dc);
    const int w = pdev->page.lPrintWidth, h = pdev->page.lPrintHeight;
    ASSERT_TRUE(QvEngStartDoc(dc, u"fixed", nullptr) && QvEngStartPage(dc));
    LOGFONTW lf = Face(u"DejaVu Sans Mono", 60);
    FONTOBJ* f = QvEngCreateTrueTypeFont(&lf, 600, 600);
    ASSERT_NE(f, nullptr);
    const std::u16string text = u"fixed pitch, fixed";
    STROBJ* s = QvEngCreateString(nullptr, f, 50, 200, text.data(), (ULONG)text.size());
    ASSERT_NE(s, nullptr);
    const LONG inc = 37;
    std::vector<GLYPHPOS> pos(s->pgp, s->pgp + s->cGlyphs);
    for (size_t i = 0; i < pos.size(); ++i) pos[i].ptl = POINTL{50 + (LONG)i * inc, 200};
    STROBJ run = *s;
    run.pgp = pos.data();
    run.flAccel = SO_FLAG_DEFAULT_PLACEMENT | SO_HORIZONTAL;
    run.ulCharInc = inc;
    auto drv = (PFN_DrvTextOut)QvEngDriverEntry(dc, INDEX_DrvTextOut);
    ASSERT_NE(drv, nullptr);
    RECTL all = {0, 0, w, h};
    CLIPOBJ* clip = QvEngCreateClipRects(&all, 1);
    QvEngBrush black = {};
    BRUSHOBJ* fore = QvEngCreateBrush(&black, QvEngSurface(dc));
    POINTL org = {0, 0};
    EXPECT_TRUE(drv(QvEngSurface(dc), &run, f, clip, nullptr, nullptr, fore, nullptr, &org, 0x0B0D));
    QvEngDeleteBrush(fore);
    EXPECT_TRUE(QvEngEndPage(dc) && QvEngEndDoc(dc));
    QvEngDeleteDC(dc);
    const std::string bytes = ReadFile(QvPlatformLastJobFile());
    EXPECT_EQ(Count(Lines(qvstream::Parse(bytes)), "mP 1"), text.size());
    PrintedPage page = PaintStream(bytes, w, h);
    EXPECT_TRUE(page.problems.empty()) << page.problems[0];
    EXPECT_EQ(page.printed > 0, m == kCached);
    // The engine's drawing of the run.
    HBITMAP hbm = EngCreateBitmap(SIZEL{w, h}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* ref = EngLockSurface((HSURF)hbm);
    EngEraseSurface(ref, nullptr, 1);
    BRUSHOBJ* ink = QvEngCreateBrush(&black, ref);
    EXPECT_TRUE(EngTextOut(ref, &run, f, clip, nullptr, nullptr, ink, nullptr, &org, 0x0B0D));
    std::string first;
    EXPECT_EQ(CountDifferences(page, (const uint8_t*)ref->pvScan0, ref->lDelta, &first), 0u) << "first at " << first;
    QvEngDeleteBrush(ink);
    EngUnlockSurface(ref);
    EngDeleteSurface((HSURF)hbm);
    QvEngDeleteClip(clip);
    QvEngDeleteString(s);
    QvEngDeleteFont(f);
  }
}

TEST_F(TTPrint, APageOverTheBudgetEvictsTheLeastRecentAndDownloadsAgain) {
  std::vector<Line> lines(std::begin(kPage), std::end(kPage));
  Printed p = Print(kCached, lines, 6000);
  PrintedPage page;
  ExpectSameAsEngine(p, lines, &page);
  EXPECT_GT(page.drops, 0);
  for (long n : page.downloadNumbers) EXPECT_TRUE(n != 1010 && n != 1020);
}

TEST_F(TTPrint, UncachedCompressedAndInlinePagesPrintWhatTheEngineDraws) {
  std::vector<Line> lines(std::begin(kPage), std::begin(kPage) + 4);
  {
    SCOPED_TRACE("uncached");
    Printed p = Print(kUncached, lines);
    PrintedPage page;
    ExpectSameAsEngine(p, lines, &page);
    EXPECT_EQ(page.downloads, 0);
    EXPECT_GT(page.images, 0);
  }
  {
    SCOPED_TRACE("compressed");
    Printed p = Print(kCompressed, lines);
    PrintedPage page;
    ExpectSameAsEngine(p, lines, &page);
    EXPECT_GT(page.downloads, 0);
    auto all = Lines(qvstream::Parse(p.bytes));
    EXPECT_TRUE(Has(all, "bcI 3")) << "no glyph was compressed";
  }
  {
    // Glyphs of 64 KB and more go inline, in strips of whole 16-row groups.
    SCOPED_TRACE("inline");
    std::vector<Line> big = {{u"DejaVu Sans", 1100, u"MW"}};
    Printed p = Print(kCached, big);
    PrintedPage page;
    ExpectSameAsEngine(p, big, &page);
    EXPECT_EQ(page.downloads, 0);
    EXPECT_GE(page.images, 4);
  }
}

TEST_F(TTPrint, APageSendsTheSameBytesEachTimeAndFewerThanUncached) {
  // The uncached page holds no download command and is larger.
  std::vector<Line> lines(std::begin(kPage), std::begin(kPage) + 2);
  Printed a = Print(kCached, lines), b = Print(kCached, lines);
  EXPECT_EQ(a.bytes, b.bytes) << "a second print of the same page differs";
  Printed u = Print(kUncached, lines);
  EXPECT_EQ(Count(Lines(qvstream::Parse(u.bytes)), "db"), 0u);
  EXPECT_LT(a.bytes.size(), u.bytes.size());
}

// ---- The page's edges and the binding layout

// A line of text at its own position.
struct Placed {
  const char16_t* face;
  LONG em;
  LONG x, y;
  const char16_t* text;
};
using Pages = std::vector<std::vector<Placed>>;

class TTEdges : public TTPrint {
 protected:
  // Prints the pages under the device mode (each later page under its own, when given).
  Printed PrintPages(const std::vector<Devmode>& modes, const Pages& pages) {
    Printed r;
    QvDC* dc = Open(&modes[0]);
    EXPECT_NE(dc, nullptr);
    if (!dc) return r;
    PDEV* pdev = (PDEV*)QvEngPdev(dc);
    r.width = pdev->page.lPrintWidth;
    r.height = pdev->page.lPrintHeight;
    bool ok = QvEngStartDoc(dc, u"edges", nullptr);
    for (size_t i = 0; ok && i < pages.size(); ++i) {
      if (i && i < modes.size()) ok = QvEngResetDC(dc, &modes[i].dm);
      ok = ok && QvEngStartPage(dc);
      for (const Placed& l : pages[i]) {
        LOGFONTW lf = Face(l.face, l.em);
        std::u16string s = l.text;
        ok = ok && QvEngTextOut(dc, &lf, l.x, l.y, s.data(), (ULONG)s.size(), 0, FALSE, 0xFFFFFF, nullptr);
      }
      ok = ok && QvEngEndPage(dc);
    }
    ok = ok && QvEngEndDoc(dc);
    EXPECT_TRUE(ok) << QvEngLastFailure();
    QvEngDeleteDC(dc);
    if (ok) r.bytes = ReadFile(QvPlatformLastJobFile());
    return r;
  }
  // The printed sheets of the stream and of the raster-mode stream are the same dots; the
  // printer's numbers stay in order (no download over a held number, no print or drop of one
  // not held). Returns the dots of the raster sheets.
  size_t ExpectSameSheets(const Printed& p, const Printed& raster, int sheets) {
    size_t ink = 0;
    for (int k = 0; k < sheets; ++k) {
      SCOPED_TRACE("sheet " + std::to_string(k + 1));
      PrintedPage page = PaintStream(p.bytes, p.width, p.height, k);
      EXPECT_TRUE(page.problems.empty()) << page.problems.size() << " problems, the first: " << page.problems[0];
      PrintedPage engine = PaintStream(raster.bytes, raster.width, raster.height, k);
      EXPECT_EQ(engine.width, page.width);
      if (engine.width != page.width || engine.height != page.height) continue;
      std::string first;
      EXPECT_EQ(CountDifferences(page, engine.bits.data(), engine.stride, &first), 0u) << "first at " << first;
      for (uint8_t b : engine.bits) ink += (size_t)__builtin_popcount((uint8_t)~b);
    }
    return ink;
  }
};

TEST_F(TTEdges, GlyphsAtThePageEdgesPrintTheDotsOfRasterMode) {
  // A4 at 600 dpi: the printable area is 4720 x 6776 dots. Glyphs that the page cuts at each
  // edge, and one that lies wholly left of it.
  const Pages pages = {{
      {u"DejaVu Sans", 200, -30, 300, u"."},
      {u"DejaVu Sans", 200, -30, 600, u"|"},
      {u"DejaVu Serif", 150, -70, 900, u"Wide"},
      {u"DejaVu Sans", 200, -400, 1200, u"."},
      {u"DejaVu Sans", 120, 2000, -50, u"Top"},
      {u"DejaVu Sans", 120, 4600, 2000, u"WW"},
      {u"DejaVu Sans", 120, 2000, 6700, u"gjy"},
  }};
  const Printed raster = PrintPages({Of(kRaster)}, pages);
  for (Mode m : {kCached, kUncached}) {
    SCOPED_TRACE(m == kCached ? "cached" : "uncached");
    const Printed p = PrintPages({Of(m)}, pages);
    ASSERT_EQ(p.width, 4720);
    EXPECT_GT(ExpectSameSheets(p, raster, 1), 0u);
  }
  // The edge itself is inked: the cut glyphs are there.
  PrintedPage engine = PaintStream(raster.bytes, raster.width, raster.height);
  size_t left = 0;
  for (int y = 200; y < 700; ++y)
    for (int x = 0; x < 40; ++x) left += !engine.White(x, y);
  EXPECT_GT(left, 1000u);
}

TEST_F(TTEdges, ABindingJobPrintsEveryPageOnFreeNumbersWithTheDotsOfRasterMode) {
  // Four pages captured and printed in sheet order (1, 4, 2, 3): each page's glyphs are held
  // only while it prints, so no page downloads onto a number another page still holds.
  auto binding = [&](Mode m) {
    Devmode d = Of(m);
    d.priv()->duplex.wFlags |= 0x8;
    d.priv()->duplex.wKind = 2;
    return d;
  };
  // The painter leaves out the origin of each page on its sheet, so each page writes rows of
  // its own (a raster page whitens the box of its ink).
  const Pages pages = {
      {{u"DejaVu Sans", 60, 100, 300, u"Binding pages of text"}, {u"DejaVu Sans", 60, -20, 400, u"|edge"}},
      {{u"DejaVu Sans", 60, 100, 1000, u"Binding pages of more"}, {u"DejaVu Serif", 45, 100, 1100, u"serif"}},
      {{u"DejaVu Sans", 60, 100, 1700, u"Binding pages of text"}},
      {{u"DejaVu Sans", 60, 100, 2400, u"quick brown fox"}, {u"DejaVu Serif", 45, 100, 2500, u"serif"}},
  };
  const Printed raster = PrintPages({binding(kRaster)}, pages);
  const Printed p = PrintPages({binding(kCached)}, pages);
  EXPECT_GT(Count(Lines(qvstream::Parse(p.bytes)), "db{I"), 40u);
  EXPECT_GT(ExpectSameSheets(p, raster, 2), 0u);
}

TEST_F(TTEdges, TheCacheIsSizedFromTheSheetAndTheResolutionInForce) {
  auto at = [&](int dpi, bool binding) {
    Devmode d = Of(kCached);
    if (dpi == 300) d.dm.dmPrintQuality = DMRES_MEDIUM;
    if (binding) {
      d.priv()->duplex.wFlags |= 0x8;
      d.priv()->duplex.wKind = 2;
    }
    return d;
  };
  const std::vector<Placed> line = {{u"DejaVu Sans", 40, 100, 300, u"Glyphs held across pages"}};
  // The download numbers each page set-up announces, and every number downloaded within them.
  auto announced = [&](const std::vector<Devmode>& modes, size_t pages) {
    const Printed p = PrintPages(modes, Pages(pages, line));
    std::vector<long> counts;
    for (const std::string& l : Lines(qvstream::Parse(p.bytes))) {
      if (l.compare(0, 4, "ibI ") == 0) counts.push_back(std::stol(l.substr(4)));
      if (l.compare(0, 5, "db{I ") == 0 && !counts.empty()) {
        const long number = std::stol(l.substr(l.find(';') + 1));
        EXPECT_LE(number, counts.back()) << "beyond the numbers the printer keeps";
      }
    }
    return counts;
  };
  const long fresh600 = announced({at(600, false)}, 1).at(0), fresh300 = announced({at(300, false)}, 1).at(0);
  EXPECT_EQ(fresh600, 288);
  EXPECT_GT(fresh300, fresh600);
  const struct {
    const char* what;
    std::vector<Devmode> modes;
    size_t pages;
    std::vector<long> counts;
  } cases[] = {
      {"reset from 300 to 600 dpi", {at(300, false), at(600, false)}, 2, {fresh300, fresh600}},
      {"reset from 600 to 300 dpi", {at(600, false), at(300, false)}, 2, {fresh600, fresh300}},
      {"binding at 600 dpi", {at(600, true)}, 2, {fresh600}},
      {"binding at 300 dpi", {at(300, true)}, 2, {fresh300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(announced(c.modes, c.pages), c.counts);
  }
}

// ---- Substitution

// A TrueType font object of a family with the style bits and simulations, its metrics in a
// block of its own.
struct FakeTT {
  std::vector<BYTE> block;
  FONTOBJ* pfo = nullptr;
  FakeTT(const std::u16string& family, USHORT fsSelection, FLONG sims) {
    block.assign(sizeof(IFIMETRICS) + (family.size() + 1) * 2, 0);
    auto* ifi = (IFIMETRICS*)block.data();
    ifi->cjThis = (ULONG)block.size();
    ifi->dpwszFamilyName = sizeof(IFIMETRICS);
    ifi->fsSelection = fsSelection;
    ifi->fwdUnitsPerEm = 2048;
    ifi->fwdWinAscender = 1900;
    ifi->fwdWinDescender = 500;
    ifi->fwdAveCharWidth = 900;
    ifi->chFirstChar = 32;
    ifi->chLastChar = 255;
    ifi->chDefaultChar = '.';
    std::memcpy(block.data() + sizeof(IFIMETRICS), family.data(), family.size() * 2);
    LOGFONTW lf = Face(u"x", 50);
    pfo = QvEngCreateFontObj(0, ifi, &lf, 600, 600);
    pfo->flFontType = FO_TYPE_TRUETYPE | sims;
  }
  ~FakeTT() { QvEngDeleteFont(pfo); }
};

std::vector<BYTE> Table(const std::vector<std::pair<std::u16string, std::u16string>>& pairs) {
  std::vector<BYTE> t(pairs.size() * sizeof(TTSubstEntry), 0);
  for (size_t i = 0; i < pairs.size(); ++i) {
    auto* e = (TTSubstEntry*)(t.data() + i * sizeof(TTSubstEntry));
    std::memcpy(e->szTrueType, pairs[i].first.data(), std::min<size_t>(pairs[i].first.size(), 32) * 2);
    std::memcpy(e->szDevice, pairs[i].second.data(), std::min<size_t>(pairs[i].second.size(), 32) * 2);
  }
  return t;
}

class SubstTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    OpenPage(1);
  }
  void TearDown() override {
    EndDoc();
    TextTest::TearDown();
  }
  // Stores the table with its count (a count value of countSize bytes); no table: a count of 0
  // and an empty table, as the page leaves it without pairs.
  void Store(const std::vector<BYTE>* table, DWORD count, DWORD countSize = 4) {
    static const std::vector<BYTE> none;
    if (!table) table = &none, count = 0;
    BYTE c[8] = {};
    std::memcpy(c, &count, 4);
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name_.c_str()), &h, &admin));
    EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"QVNumberTTSTable"), REG_DWORD, c, countSize), 0u);
    EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"QVTTSTable"), REG_BINARY, const_cast<BYTE*>(table->data()),
                              (DWORD)table->size()),
              0u);
    ClosePrinter(h);
  }
};

TEST_F(SubstTest, TheFamilyTheStoredTableOrTheDefaultPairsChooseTheDeviceFont) {
  const auto stored = Table({{u"DejaVu Sans", u"Dutch801 SWM"}, {u"Courier New", u"Courier SWC"}});
  auto unterminated = Table({{u"DejaVu Sans", u"Dutch801 SWM"}});
  for (int i = 0; i < 32; ++i) ((TTSubstEntry*)unterminated.data())->szTrueType[i] = u'A';
  enum Kind { kNone, kStored, kZero, kDamaged, kBadCountSize, kUnterminated };
  struct {
    const char* what;
    Kind store;
    const char16_t* family;
    USHORT fs;
    FLONG sims;
    const char16_t* want;  // device family, nullptr for none
    bool bold, italic;
  } cases[] = {
      {"arial by the default pairs", kNone, u"Arial", 0, 0, u"Swiss721 SWM", false, false},
      {"bold arial: the bold face", kNone, u"Arial", FM_SEL_BOLD, 0, u"Swiss721 SWM", true, false},
      {"simulated bold italic arial", kNone, u"Arial", 0, FO_SIM_BOLD | FO_SIM_ITALIC, u"Swiss721 SWM", true, true},
      {"a device family needs no table", kStored, u"Courier SWC", 0, 0, u"Courier SWC", false, false},
      {"stored pair", kStored, u"DejaVu Sans", 0, 0, u"Dutch801 SWM", false, false},
      {"the stored table replaces the defaults", kStored, u"Arial", 0, 0, nullptr, false, false},
      {"count 0: the defaults", kZero, u"Arial", 0, 0, u"Swiss721 SWM", false, false},
      {"damaged table: the defaults", kDamaged, u"Arial", 0, 0, u"Swiss721 SWM", false, false},
      {"count of another size: the defaults", kBadCountSize, u"Arial", 0, 0, u"Swiss721 SWM", false, false},
      {"an unterminated name never matches", kUnterminated, u"DejaVu Sans", 0, 0, nullptr, false, false},
      {"unknown family", kNone, u"No Such Family", 0, 0, nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    switch (c.store) {
      case kNone: Store(nullptr, 0); break;
      case kStored: Store(&stored, 2); break;
      case kZero: Store(&stored, 0); break;
      case kDamaged: Store(&stored, 3); break;
      case kBadCountSize: Store(&stored, 2, 8); break;
      case kUnterminated: Store(&unterminated, 1); break;
    }
    FakeTT tt(c.family, c.fs, c.sims);
    ULONG k = QVGetSubstFontID(pdev_, tt.pfo);
    if (!c.want) {
      EXPECT_EQ(k, 0u);
      continue;
    }
    EXPECT_EQ(k, FontIndex(c.want, c.bold, c.italic));
  }
  Store(nullptr, 0);
}

TEST_F(SubstTest, TheScoresWeighStyleAboveSimulationAndItalicAboveBold) {
  FakeTT boldItalic(u"Arial", FM_SEL_BOLD | FM_SEL_ITALIC, 0);
  FakeTT bold(u"Arial", FM_SEL_BOLD, 0);
  const ULONG faces[4] = {FontIndex(u"Swiss721 SWM"), FontIndex(u"Swiss721 SWM", false, true),
                          FontIndex(u"Swiss721 SWM", true), FontIndex(u"Swiss721 SWM", true, true)};
  const ULONG wantBold[4] = {17, 17, 1, 1}, wantBoldItalic[4] = {51, 19, 35, 3};
  for (int i = 0; i < 4; ++i) {
    const IFIMETRICS* dev = QVGetDeviceFontIfi(pdev_, faces[i]);
    EXPECT_EQ(QVCheckFontAttribute(FONTOBJ_pifi(bold.pfo), dev, bold.pfo), wantBold[i]) << i;
    EXPECT_EQ(QVCheckFontAttribute(FONTOBJ_pifi(boldItalic.pfo), dev, boldItalic.pfo), wantBoldItalic[i]) << i;
  }
}

TEST_F(SubstTest, ASubstitutedTrueTypeFacePrintsInThePrintersFont) {
  const auto stored = Table({{u"DejaVu Sans", u"Swiss721 SWM"}});
  Store(&stored, 1);
  pdev_->font.ulFlags |= QV_FONT_SUBST;
  pdev_->font.ulSelectKind = 1;
  ULONG k = FontIndex(u"Swiss721 SWM");
  const DeviceFontRecord& r = pdev_->fonts.aRecords[k - 1];
  auto select = Lines(qvstream::Parse(std::string((const char*)r.abSelect, r.wSelectLength)));
  auto lines = Lines(Text(Face(u"DejaVu Sans", 50), 100, 200, u"Hi\u4E00"));
  SCOPED_TRACE(Join(lines));
  for (const auto& s : select) EXPECT_TRUE(Has(lines, s)) << s;
  EXPECT_EQ(Count(lines, "hmF "), 1u);
  EXPECT_EQ(Count(lines, "db{I"), 0u);
  EXPECT_EQ(Count(lines, "bi{I"), 0u);
  // The characters are printer codes of the text; one the printer lacks prints as '.'.
  std::string raw;
  for (const auto& l : lines)
    if (l[0] == '\'') raw += l.substr(1, l.size() - 2);
  EXPECT_EQ(raw, "Hi.");
  Store(nullptr, 0);
}

}  // namespace
}  // namespace qvtest
