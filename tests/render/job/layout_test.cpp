// Several pages on a sheet (two-up, four-up, binding) and resets in the middle of a job: every
// logical page prints and every sheet is fed, a half-filled last one too.
#include <algorithm>

#include "tests/render/job/job_support.h"

namespace qvtest {
namespace {

constexpr WORD kLayoutOn = 0x8;

class LayoutJob : public JobTest {
 protected:
  Devmode Layout(WORD kind) {
    return RasterWith([&](Devmode& d) {
      d.priv()->duplex.wFlags |= kLayoutOn;
      d.priv()->duplex.wKind = kind;
    });
  }
  // The form feeds and page origins of a document of n pages.
  struct Sheets {
    size_t feeds = 0;
    size_t copies = 0;
    std::vector<std::string> origins;
    std::string bytes;
  };
  Sheets Run(const Devmode& dm, int n) {
    Sheets s;
    JobResult j = Print(&dm, n);
    EXPECT_TRUE(j.ok) << j.failure;
    auto items = qvstream::Parse(j.bytes);
    s.feeds = CountRaw(items, "\x0C");
    s.copies = CountCommand(items, "coO");
    for (const auto& it : items)
      if (it.kind == qvstream::ItemKind::Command && it.name == "loE") s.origins.push_back(it.params[0] + ";" + it.params[1]);
    s.bytes = j.bytes;
    // Every sheet's feed follows its copies command, and the stream ends with the job trailer.
    size_t lastFeed = j.bytes.rfind('\x0C');
    EXPECT_NE(lastFeed, std::string::npos);
    if (lastFeed != std::string::npos) {
      EXPECT_EQ(j.bytes.find("\x1D" "1coO", lastFeed), std::string::npos);
    }
    return s;
  }
};

TEST_F(LayoutJob, TwoUpFeedsEverySecondPageAndAHalfFilledLastSheet) {
  Install(1);
  Devmode dm = Layout(1);
  ASSERT_TRUE(dm.priv()->duplex.wFlags & kLayoutOn);
  for (int n : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(n);
    Sheets s = Run(dm, n);
    EXPECT_EQ(s.feeds, (size_t)(n + 1) / 2);
    EXPECT_EQ(s.copies, s.feeds);
    // Sideways sheets; the pages alternate between the two halves (order 4 in portrait).
    EXPECT_NE(s.bytes.find("\x1D" "1poE"), std::string::npos);
    ASSERT_EQ(s.origins.size(), (size_t)n);
    for (int i = 1; i < n; ++i) EXPECT_NE(s.origins[i], s.origins[i - 1]) << i;
    for (int i = 2; i < n; ++i) EXPECT_EQ(s.origins[i], s.origins[i - 2]) << i;
  }
}

TEST_F(LayoutJob, FourUpFeedsEveryFourthPageAndAPartlyFilledLastSheet) {
  Install(1);
  Devmode dm = Layout(3);
  ASSERT_EQ(dm.priv()->duplex.wKind, 3);
  for (int n : {1, 3, 4, 5, 7, 8}) {
    SCOPED_TRACE(n);
    Sheets s = Run(dm, n);
    EXPECT_EQ(s.feeds, (size_t)(n + 3) / 4);
    EXPECT_NE(s.bytes.find("\x1D" "0poE"), std::string::npos);  // four-up keeps the orientation
    ASSERT_EQ(s.origins.size(), (size_t)n);
    for (int i = 4; i < n; ++i) EXPECT_EQ(s.origins[i], s.origins[i - 4]) << i;
  }
}

// A binding (booklet) job: pages are captured and dumped in sheet order; each full group of
// four logical pages is two sides, a last group of one or two pages ends with one feed, and a
// last group of three is two sides.
TEST_F(LayoutJob, BindingFeedsEachSideAndTheLastShortGroup) {
  Install(1);
  Devmode dm = Layout(2);
  ASSERT_EQ(dm.priv()->duplex.wKind, 2);
  for (int n : {1, 2, 3, 4, 5, 6, 8, 9}) {
    SCOPED_TRACE(n);
    Sheets s = Run(dm, n);
    EXPECT_EQ(s.feeds, (size_t)(2 * (n / 4) + (n % 4 == 3 ? 2 : n % 4 ? 1 : 0)));
    EXPECT_EQ(s.origins.size(), (size_t)n);
  }
#if defined(QV_NT40)
  // Capture in the direction's order at the start, a dump at the end.
  std::vector<std::string> calls = CompanionRecords();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "100/102");
  EXPECT_EQ(calls.back(), "13/0");
#endif
}

// The pages of a binding job go out in sheet order: of four pages 1, 4 on one side and 2, 3 on
// the other (direction 1: the first page of a pair on the right half).
TEST_F(LayoutJob, BindingPagesGoOutInSheetOrder) {
  Install(1);
  Devmode dm = Layout(2);
  JobResult j = Print(&dm, 4);
  ASSERT_TRUE(j.ok) << j.failure;
  std::string order;
  std::string left, right;
  for (const auto& it : qvstream::Parse(j.bytes)) {
    if (it.kind == qvstream::ItemKind::Command && it.name == "loE") order += it.params[0] + " ";
    if (it.kind == qvstream::ItemKind::Raw && it.data == "\x0C") order += "| ";
  }
  // Pages 1 and 3 have the right origin, 2 and 4 the left one.
  std::vector<std::string> origins;
  for (const auto& it : qvstream::Parse(j.bytes))
    if (it.kind == qvstream::ItemKind::Command && it.name == "loE") origins.push_back(it.params[0]);
  ASSERT_EQ(origins.size(), 4u);
  right = origins[0];
  left = origins[1];
  EXPECT_NE(left, right);
  EXPECT_EQ(order, right + " " + left + " | " + left + " " + right + " | ");
}

// The sides of a binding job, each as the halves its pages take ("R" the right one, where
// direction 1 puts the first page of a pair): a full group of four is {1, 4} and {2, 3}, and
// no side ever holds two pages on one half. A last group of three gets a blank fourth page, so
// that page 1 has its side alone and pages 2 and 3 share the other; the same at a reset.
TEST_F(LayoutJob, BindingSidesNeverPutTwoPagesOnOneHalf) {
  Install(1);
  Devmode dm = Layout(2);
  struct Case {
    int pages;
    int resetBefore;  // 0: no reset
    std::vector<std::string> sides;
  } cases[] = {
      {1, 0, {"R"}},
      {2, 0, {"R L"}},
      {3, 0, {"R", "L R"}},
      {4, 0, {"R L", "L R"}},
      {5, 0, {"R L", "L R", "R"}},
      {7, 0, {"R L", "L R", "R", "L R"}},
      {4, 4, {"R", "L R", "R"}},
      {3, 3, {"R L", "R"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages, reset before " + std::to_string(c.resetBefore));
    std::vector<Reset> resets;
    if (c.resetBefore) resets.push_back({c.resetBefore, &dm});
    JobResult j = Print(&dm, c.pages, resets);
    ASSERT_TRUE(j.ok) << j.failure;
    auto items = qvstream::Parse(j.bytes);
    std::vector<std::string> origins;
    for (const auto& it : items)
      if (it.kind == qvstream::ItemKind::Command && it.name == "loE") origins.push_back(it.params[0]);
    ASSERT_FALSE(origins.empty());
    const std::string right = origins[0];
    std::vector<std::string> sides;
    std::string side;
    for (const auto& it : items) {
      if (it.kind == qvstream::ItemKind::Command && it.name == "loE")
        side += std::string(side.empty() ? "" : " ") + (it.params[0] == right ? "R" : "L");
      if (it.kind == qvstream::ItemKind::Raw && it.data == "\x0C") {
        sides.push_back(side);
        side.clear();
      }
    }
    EXPECT_TRUE(side.empty()) << "a page after the last feed: " << side;
    EXPECT_EQ(sides, c.sides) << qvstream::Dump(j.bytes);
  }
}

// A reset goes on with the same job: one job header per device mode, one trailer, the page
// count and the spool writer carried over.
TEST_F(LayoutJob, AResetCarriesTheJobOver) {
  Install(1);
  Devmode portrait = Raster();
  Devmode landscape = RasterWith([](Devmode& d) { d.dm.dmOrientation = DMORIENT_LANDSCAPE; });
  JobResult j = Print(&portrait, 3, {{2, &landscape}});
  ASSERT_TRUE(j.ok) << j.failure;
  auto items = qvstream::Parse(j.bytes);
  size_t sets = 0, enters = 0;
  for (const auto& it : items) {
    sets += it.kind == qvstream::ItemKind::KmcLine && it.text.rfind("SET", 0) == 0;
    enters += it.kind == qvstream::ItemKind::KmcEnter;
  }
  EXPECT_EQ(sets, 2u);        // the first page and the first page after the reset
  EXPECT_EQ(enters, 2u + 2);  // two headers, the trailer's two entries
  EXPECT_EQ(CountRaw(items, "\x0C"), 3u);
  const std::string landscapeArea = "0;0;6776;4720";
  EXPECT_EQ(CountCommand(items, "caE", &landscapeArea), 2u);  // pages 2 and 3
  EXPECT_EQ(CountCommand(items, "rhE"), 3u);                  // two headers, one trailer
#if defined(QV_NT40)
  EXPECT_EQ(CompanionRecords().size(), 6u);
#endif
}

// A reset in the middle of a two-up sheet ends that sheet, so that the next page, which starts
// a sheet of its own, does not land on it.
TEST_F(LayoutJob, AResetInTheMiddleOfASheetFeedsIt) {
  Install(1);
  Devmode a = Layout(1);
  Devmode b = Layout(1);
  JobResult j = Print(&a, 3, {{2, &b}});
  ASSERT_TRUE(j.ok) << j.failure;
  auto items = qvstream::Parse(j.bytes);
  // Page 1 alone, then pages 2 and 3 on the second sheet.
  EXPECT_EQ(CountRaw(items, "\x0C"), 2u) << qvstream::Dump(j.bytes);
  size_t firstFeed = j.bytes.find('\x0C');
  size_t secondHeader = j.bytes.find("@KMC SE LA", j.bytes.find("@KMC SE LA") + 1);
  ASSERT_NE(secondHeader, std::string::npos);
  EXPECT_LT(firstFeed, secondHeader);
}

// A reset into or out of a binding layout prints every page: the binding pages before it are
// dumped and capture stops, so that the later pages are not held back (and lost) with them.
TEST_F(LayoutJob, AResetIntoOrOutOfBindingPrintsEveryPage) {
  Install(1);
  Devmode binding = Layout(2), twoUp = Layout(1), plain = Raster();
  struct Case {
    const char* what;
    const Devmode* first;
    const Devmode* then;
    int resetBefore;
    size_t feeds;
  } cases[] = {
      {"binding, then plain pages", &binding, &plain, 3, 1 + 2},
      {"three binding pages, then a plain one", &binding, &plain, 4, 2 + 1},
      {"binding, then two-up", &binding, &twoUp, 3, 1 + 1},
      {"plain, then binding", &plain, &binding, 3, 2 + 1},
  };
  const std::string trailer = "\x1DrhE\x1B\x01@KMC \n\x1B\x01@KMC \n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobResult j = Print(c.first, 4, {{c.resetBefore, c.then}});
    ASSERT_TRUE(j.ok) << j.failure;
    auto items = qvstream::Parse(j.bytes);
    EXPECT_EQ(CountCommand(items, "loE"), 4u) << qvstream::Dump(j.bytes);
    EXPECT_EQ(CountRaw(items, "\x0C"), c.feeds);
    ASSERT_GE(j.bytes.size(), trailer.size());
    EXPECT_EQ(j.bytes.substr(j.bytes.size() - trailer.size()), trailer);
  }
}

// The spool side of the job survives a reset: the NT 3.51 build keeps its spool writer, and
// binding pages captured before the reset are dumped at the next page and printed.
TEST_F(LayoutJob, TheSpoolSideOfTheJobSurvivesAReset) {
  Install(1);
  Devmode binding = Layout(2);
  QvDC* dc = Open(&binding);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(QvEngStartDoc(dc, u"d", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  ASSERT_TRUE(QvEngEndPage(dc));
#if defined(QV_NT35)
  HANDLE writer = ((PDEV*)QvEngPdev(dc))->chnl.hSpoolWriter;
  ASSERT_NE(writer, nullptr);
#endif
  ASSERT_TRUE(QvEngResetDC(dc, &binding.dm));
#if defined(QV_NT35)
  EXPECT_EQ(((PDEV*)QvEngPdev(dc))->chnl.hSpoolWriter, writer);
#endif
  ASSERT_TRUE(QvEngStartPage(dc));
  ASSERT_TRUE(QvEngEndPage(dc));
  ASSERT_TRUE(QvEngEndDoc(dc));
  QvEngDeleteDC(dc);
  std::string bytes = ReadFile(QvPlatformLastJobFile());
  auto items = qvstream::Parse(bytes);
  // Two single-page sheets: the page before the reset ends its sheet there.
  EXPECT_EQ(CountCommand(items, "loE"), 2u) << qvstream::Dump(bytes);
  EXPECT_EQ(CountRaw(items, "\x0C"), 2u);
  EXPECT_EQ(CountCommand(items, "rhE"), 3u);
#if defined(QV_NT40)
  std::vector<std::string> calls = CompanionRecords();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "12/0"), calls.end());
#endif
}

// Manual feed with the continuous bit: on at the first page, off at the end of the first page.
TEST_F(LayoutJob, ContinuousManualFeedIsTurnedOnAndOffOnce) {
  Install(2);  // a model with the manual-feed command
  Devmode dm = RasterWith([](Devmode& d) { d.priv()->wFeedFlags = 0x3; });
  ASSERT_EQ(dm.priv()->wFeedFlags, 0x3);
  JobResult j = Print(&dm, 3);
  ASSERT_TRUE(j.ok) << j.failure;
  auto items = qvstream::Parse(j.bytes);
  const std::string on = "1", off = "0";
  EXPECT_EQ(CountCommand(items, "mfO", &on), 1u);
  EXPECT_EQ(CountCommand(items, "mfO", &off), 1u);
  // On before the first page's set-up ends, off after its form feed and before the second one.
  size_t first = j.bytes.find('\x0C'), second = j.bytes.find('\x0C', first + 1);
  EXPECT_LT(j.bytes.find("\x1D" "1mfO"), first);
  EXPECT_GT(j.bytes.find("\x1D" "0mfO"), first);
  EXPECT_LT(j.bytes.find("\x1D" "0mfO"), second);
}

// With a layout, continuous manual feed goes off at the end of the first sheet: the page count
// of its last logical page (two-up 2, four-up 4, binding 4).
TEST_F(LayoutJob, ContinuousManualFeedEndsWithTheFirstSheetOfALayout) {
  Install(2);
  struct Case {
    WORD kind;
    size_t offAfter;  // logical pages printed before the manual feed goes off
  } cases[] = {{1, 2}, {3, 4}, {2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Devmode dm = RasterWith([&](Devmode& d) {
      d.priv()->wFeedFlags = 0x3;
      d.priv()->duplex.wFlags |= kLayoutOn;
      d.priv()->duplex.wKind = c.kind;
    });
    ASSERT_EQ(dm.priv()->duplex.wKind, c.kind);
    JobResult j = Print(&dm, 6);
    ASSERT_TRUE(j.ok) << j.failure;
    auto items = qvstream::Parse(j.bytes);
    const std::string on = "1", off = "0";
    EXPECT_EQ(CountCommand(items, "mfO", &on), 1u);
    EXPECT_EQ(CountCommand(items, "mfO", &off), 1u);
    if (c.kind == 2) continue;  // binding pages go out in sheet order
    size_t pages = 0;
    for (const auto& it : items) {
      if (it.kind != qvstream::ItemKind::Command) continue;
      if (it.name == "loE") ++pages;
      if (it.name == "mfO" && it.params[0] == "0") break;
    }
    EXPECT_EQ(pages, c.offAfter);
  }
}

// A job shorter than the sheet at whose end continuous manual feed goes off still ends with it
// off, once, after the last form feed.
TEST_F(LayoutJob, ContinuousManualFeedIsOffAtTheEndOfAShortJob) {
  Install(2);
  struct Case {
    WORD kind;  // 0: no layout
    bool duplex;
    int pages;
  } cases[] = {{1, false, 1}, {3, false, 3}, {2, false, 2}, {0, true, 1}, {0, false, 1}};
  settings_.property.wOptions = 1;  // the duplex unit installed
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE admin = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name_.c_str()), &admin, &all));
  ASSERT_TRUE(QVSetPrinterData(admin, &settings_.property));
  ClosePrinter(admin);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.duplex ? " duplex" : "") + " " + std::to_string(c.pages));
    Devmode dm = RasterWith([&](Devmode& d) {
      d.priv()->wFeedFlags = 0x3;
      if (c.kind) {
        d.priv()->duplex.wFlags |= kLayoutOn;
        d.priv()->duplex.wKind = c.kind;
      }
      if (c.duplex) d.priv()->duplex.wFlags |= 0x4;
    });
    ASSERT_EQ((dm.priv()->duplex.wFlags & 0x4) != 0, c.duplex);
    JobResult j = Print(&dm, c.pages);
    ASSERT_TRUE(j.ok) << j.failure;
    auto items = qvstream::Parse(j.bytes);
    const std::string on = "1", off = "0";
    EXPECT_EQ(CountCommand(items, "mfO", &on), 1u);
    EXPECT_EQ(CountCommand(items, "mfO", &off), 1u);
    EXPECT_GT(j.bytes.find("\x1D" "0mfO"), j.bytes.rfind('\x0C'));
  }
}

}  // namespace
}  // namespace qvtest
