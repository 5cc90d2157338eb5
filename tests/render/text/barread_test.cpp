// Barcode symbols that must read back with a real reader and keep every bar and space at least
// a module's width less one dot: the sizes and orientations where they did not, text cut into
// calls at the engine's pen positions, symbols under clip regions and clip paths (drawn once a
// call), opaque text, a sampled table of every family at both resolutions, in the four
// orientations, whole, split over calls and under a clip region of several rectangles, and a
// drawn table of cuts. A value read that is not the text's fails apart from one not read. The
// full sweeps are render_barsweep_nt40's, run by hand.
#include <cmath>

#include "tests/render/text/bar_support.h"

namespace qvtest {
namespace bar {
namespace {

class BarRead : public BarPageTest {
 protected:
  // Every outcome that fails, one a line; those read as another value apart.
  static void Failures(const std::vector<Item>& items, const std::vector<Outcome>& out, std::string* misread,
                       std::string* other) {
    for (size_t i = 0; i < out.size() && i < items.size(); ++i) {
      if (out[i].ok()) continue;
      (out[i].misread() ? misread : other)->append(Describe(items[i]) + ": " + out[i].Why() + "\n");
    }
  }
  // A misread fails apart from and before a symbol that does not read: a wrong value is worse.
  void ExpectAllRead(const std::vector<Item>& items, int dpi, const std::string& input = "") {
    const std::vector<Outcome> out = Check(items, dpi);
    ASSERT_EQ(out.size(), items.size());
    std::string misread, other;
    Failures(items, out, &misread, &other);
    EXPECT_EQ(misread, "") << "SYMBOLS READ AS ANOTHER VALUE at " << dpi << " dpi " << input;
    EXPECT_EQ(other, "") << "at " << dpi << " dpi " << input;
  }
  // One page of calls (each in its own face), the symbols read from the whole page.
  std::vector<std::string> ReadPage(const std::vector<Call>& calls, const Devmode& dm,
                                    const std::vector<RECTL>& black = {}, CLIPOBJ* path = nullptr) {
    const PrintedPage page = Print(u"", calls, &dm, black, path);
    if (page.width == 0) return {"no page"};
    const std::string f = dir_ + "/page.pbm";
    WritePbm(f, Upright(page, 0, {0, 0, page.width, page.height}));
    std::vector<std::string> found = ReadAll(dir_, {f})[f];
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(BarRead, JanEanAndUpcSymbolsAt300DpiReadAtEverySizeThatLostASpace) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // The ems where a one-module space printed as two dots before the sixth digit and in the
  // centre guard, the ink of each character placed from its front edge alone.
  struct Range {
    const char16_t* face;
    LONG from, to;
    std::vector<LONG> escapements;
  };
  const Range ranges[] = {{u"Kalvo JAN-13", 259, 266, {0, 2700}},      {u"Kalvo JAN-13 Short", 179, 182, {0, 2700}},
                          {u"Kalvo JAN-8", 225, 233, {0, 900}},        {u"Kalvo JAN-8", 255, 255, {1800, 2700}},
                          {u"Kalvo JAN-8 Short", 176, 182, {0, 1800}}, {u"Kalvo JAN-8 Short", 160, 160, {900}},
                          {u"Kalvo UPC-A", 264, 270, {900, 1800}},     {u"Kalvo UPC-A", 294, 294, {900, 1800}}};
  std::vector<Item> items;
  for (const Range& r : ranges)
    for (LONG e : r.escapements)
      for (LONG em = r.from; em <= r.to; ++em) items.push_back({FamilyOf(r.face), em, e, Way::Whole});
  ExpectAllRead(items, 300);
}

TEST_F(BarRead, InterleavedTwoOfFiveReadsTurnedHalfwayAndBack) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // At 900 and 1800 the ink of a pair, which ends in a wide space of two and a half modules,
  // is placed from the element's far edge: counted in whole modules it lands half a module off.
  for (int dpi : {300, 600}) {
    std::vector<Item> items;
    for (const char16_t* face : {u"Kalvo ITF", u"Kalvo ITF CD", u"Kalvo ITF Num", u"Kalvo ITF CD Num"}) {
      const Family& f = *FamilyOf(face);
      const LONG least = LeastEm(f, dpi);
      for (LONG e : {900, 1800})
        for (LONG share : {0, 7, 19, 31, 46, 58, 73, 100})
          items.push_back({&f, least + least * share / 100, e, Way::Whole});
    }
    ExpectAllRead(items, dpi);
  }
}

TEST_F(BarRead, ASymbolSplitOverCallsUnderAClipOfTwoRectanglesPrintsWhole) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // "490" and then "1234" where its advances end, each call under the same two rectangles side
  // by side, the second call reaching into both: each of them continues the first call's run.
  const Devmode dm = AtDpi(600, false);
  const LONG em = 433, y = 1000;
  const std::vector<RECTL> clip = {{700, y, 1160, y + em}, {1161, y, 1500, y + em}};
  std::vector<Call> calls = {{800, y, 0, em, u"490", clip, false, u"Kalvo JAN-8"},
                             {1019, y, 0, em, u"1234", clip, false, u"Kalvo JAN-8"}};
  EXPECT_EQ(ReadPage(calls, dm), std::vector<std::string>{"EAN-8:49012347"});
  // And every family of the table, split and clipped so, in the four orientations.
  std::vector<Item> items;
  int k = 0;
  for (const Family& f : Families()) {
    items.push_back({&f, LeastEm(f, 600) + 20 * (k % 5), 900 * (k % 4), Way::SplitClipped});
    ++k;
  }
  ExpectAllRead(items, 600);
}

TEST_F(BarRead, TextCutIntoThreeOrMoreCallsAtTheEnginesPenPositionsReadsAsTheWholeText) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // Each call where the engine puts its first character when the whole text is one call: the
  // saved glyphs keep those places, and the next call is looked for where they lead.
  const std::vector<Call> calls = {{100, 1000, 0, 218, u"HELLO1", {}, false, u"Kalvo Code39"},
                                   {805, 1000, 0, 218, u"2", {}, false, u"Kalvo Code39"},
                                   {923, 1000, 0, 218, u"34", {}, false, u"Kalvo Code39"}};
  for (int dpi : {300, 600}) EXPECT_EQ(ReadPage(calls, AtDpi(dpi)), std::vector<std::string>{"CODE-39:HELLO1234"}) << dpi;
  const std::u16string letters = u"ABCDEFGHIJKLMNOP";
  std::vector<size_t> eachLetter;
  for (size_t i = 1; i < letters.size(); ++i) eachLetter.push_back(i);
  const Family& code39 = *FamilyOf(u"Kalvo Code39");
  const std::vector<Item> items = {
      {&code39, 218, 0, Way::Split, u"HELLO1234", "CODE-39:HELLO1234", {6, 7}},
      {&code39, 220, 0, Way::Split, u"ABCDEFGHIJ", "CODE-39:ABCDEFGHIJ", {7, 8}},
      {&code39, 216, 0, Way::Split, letters, "CODE-39:" + Narrow(letters), eachLetter},
      {FamilyOf(u"Kalvo JAN-13"), 882, 1800, Way::Split, u"", "", {4, 5}},
      {FamilyOf(u"Kalvo JAN-13"), 882, 1800, Way::Split, u"", "", {7, 8}},
  };
  for (int dpi : {300, 600}) ExpectAllRead(items, dpi);
}

TEST_F(BarRead, InterleavedTwoOfFiveSentADigitACallReadsAsTheWholeText) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // Twenty-four digits one a call: the rounding of rebuilt places grew with the count.
  const std::u16string digits = u"123456789012345678901234";
  std::vector<size_t> eachDigit;
  for (size_t i = 1; i < digits.size(); ++i) eachDigit.push_back(i);
  const Family& itf = *FamilyOf(u"Kalvo ITF");
  std::vector<Item> items;
  for (LONG em = 300; em <= 303; ++em) items.push_back({&itf, em, 0, Way::Split, digits, "I2/5:" + Narrow(digits), eachDigit});
  ExpectAllRead(items, 600);
  // Eleven digits print with a leading 0 and then twelve without: the same length, the inks
  // placed otherwise, and the first symbol's last bar a few dots beyond the second's.
  items.clear();
  for (LONG e : {0, 900, 1800, 2700}) items.push_back({&itf, 150, e, Way::Split, u"943884622489", "I2/5:943884622489", {11}});
  ExpectAllRead(items, 300);
}

TEST_F(BarRead, ASymbolCrossingAPrinterClipPathIsNotCut) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // An L-shaped clip path that holds only the symbol's first characters, with the printer's
  // path commands on: the symbol prints whole, and a later ordinary glyph keeps the path.
  const Devmode dm = AtDpi(600);
  const POINTL pts[6] = {{700, 1400}, {1100, 1400}, {1100, 1700}, {2000, 1700}, {2000, 2200}, {700, 2200}};
  const BYTE types[6] = {QV_PT_MOVETO, QV_PT_LINETO, QV_PT_LINETO, QV_PT_LINETO, QV_PT_LINETO,
                         (BYTE)(QV_PT_LINETO | QV_PT_CLOSEFIGURE)};
  PATHOBJ* ppo = QvEngCreatePathFromPoints(pts, types, 6);
  ASSERT_NE(ppo, nullptr);
  CLIPOBJ* pco = QvEngCreateClipPath(ppo, FP_ALTERNATEMODE);
  ASSERT_NE(pco, nullptr);
  ASSERT_EQ(pco->iMode, TC_PATHOBJ);
  std::vector<Call> calls = {{800, 1500, 0, 433, u"4901234", {}, false, u"Kalvo JAN-8"}};
  EXPECT_EQ(ReadPage(calls, dm, {}, pco), std::vector<std::string>{"EAN-8:49012347"});
  // Its bars reach into the notch, whole.
  const PrintedPage whole = Print(u"", calls, &dm, {}, pco);
  ASSERT_GT(whole.width, 0);
  const RECTL bars = InkBox(whole, 1110, 1400, 2000, 1690);
  EXPECT_GE(bars.right, bars.left) << "the symbol is cut at the notch";
  // Glyphs that are no symbol after one, in the same call, beyond the symbol's end: they stay
  // inside the path, across the notch's lower edge.
  calls = {{800, 1500, 0, 433, u"4901234xxxxxxx", {}, false, u"Kalvo JAN-8"}};
  const PrintedPage page = Print(u"", calls, &dm, {}, pco);
  ASSERT_GT(page.width, 0);
  const RECTL notch = InkBox(page, 1600, 1300, 4000, 1700), below = InkBox(page, 1600, 1700, 2000, 2200);
  EXPECT_LT(notch.right, notch.left) << "ink in the path's notch";
  EXPECT_GE(below.right, below.left) << "no ink inside the path";
  QvEngDeleteClip(pco);
  EngDeletePath(ppo);
}

// Texts sent a character a call, with what they read as, at an em each.
struct CutCase {
  const char16_t* face;
  const char16_t* text;
  const char* read;
  LONG em;
};
const std::vector<CutCase>& CutCases() {
  static const std::vector<CutCase> c = {{u"Kalvo Code39", u"HELLO1234", "CODE-39:HELLO1234", 218},
                                         {u"Kalvo JAN-13", u"490123456789", "EAN-13:4901234567894", 700},
                                         {u"Kalvo ITF", u"12345678", "I2/5:12345678", 300},
                                         {u"Kalvo NW-7", u"A1234B", "Codabar:A1234B", 300},
                                         {u"Kalvo Code128", u"A1234", "CODE-128:A1234", 300}};
  return c;
}

TEST_F(BarRead, TextSentACharacterACallReadsWholeWhenTheClipHidesSomeCallsWholly) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // One character a call at the engine's pen positions, under a clip that shows only the first
  // third of the text, only the last third, both ends but not the middle, or a clip path over
  // the first third: the calls it hides wholly still continue the symbol, which reads as the
  // whole text, not as the characters the clip shows.
  const std::vector<CutCase>& cases = CutCases();
  const char* const hides[] = {"the end", "the front", "the middle", "the end, under a clip path"};
  const Devmode dm = AtDpi(600);
  std::string misread, other;
  int k = 0;
  for (const CutCase& c : cases)
    for (int hide = 0; hide < 4; ++hide, ++k) {
      const Family& f = *FamilyOf(c.face);
      const std::u16string text = c.text;
      const LONG e = 900 * (k % 4), em = c.em, all = Advance(f, text, em);
      const LONG x = e == 1800 || e == 2700 ? 3000 : 600, y = e == 1800 || e == 900 ? 3000 : 600;
      std::vector<RECTL> clip;
      if (hide == 1) clip = {AlongBox(x, y, e, em, 2 * all / 3, all, 0)};
      else if (hide == 2) clip = {AlongBox(x, y, e, em, 0, all / 4, 0), AlongBox(x, y, e, em, 3 * all / 4, all, 0)};
      else clip = {AlongBox(x, y, e, em, 0, all / 3, 0)};
      PATHOBJ* ppo = nullptr;
      CLIPOBJ* path = nullptr;
      if (hide == 3) {
        const RECTL& b = clip[0];
        const POINTL pts[4] = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
        const BYTE types[4] = {QV_PT_MOVETO, QV_PT_LINETO, QV_PT_LINETO, (BYTE)(QV_PT_LINETO | QV_PT_CLOSEFIGURE)};
        ppo = QvEngCreatePathFromPoints(pts, types, 4);
        ASSERT_NE(ppo, nullptr);
        path = QvEngCreateClipPath(ppo, FP_ALTERNATEMODE);
        ASSERT_NE(path, nullptr);
        clip.clear();
      }
      std::vector<size_t> each;
      for (size_t i = 1; i < text.size(); ++i) each.push_back(i);
      const std::vector<Call> calls = PenCalls(c.face, text, x, y, e, em, 600, each, clip);
      ASSERT_EQ(calls.size(), text.size());
      const std::vector<std::string> found = ReadPage(calls, dm, {}, path);
      if (path) QvEngDeleteClip(path);
      if (ppo) EngDeletePath(ppo);
      if (found == std::vector<std::string>{c.read}) continue;
      std::string line = Narrow(c.face) + " em " + std::to_string(em) + " at " + std::to_string(e) + ", " +
                         hides[hide] + " hidden: read";
      for (const std::string& r : found) line += " " + r;
      line += found.empty() ? " nothing\n" : "\n";
      bool wrong = false;
      for (const std::string& r : found) wrong = wrong || r != c.read;
      (wrong ? misread : other) += line;
    }
  EXPECT_EQ(misread, "") << "SYMBOLS READ AS ANOTHER VALUE";
  EXPECT_EQ(other, "");
}

TEST_F(BarRead, TextOfAnotherFaceBetweenTheCallsOfASymbolLeavesItWhole) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // One character a call at the engine's pen positions, and after each a caption in a
  // proportional or a fixed-pitch face elsewhere on the page: the symbol reads as the whole
  // text, not as its last character over the others.
  const std::vector<CutCase> cases(CutCases().begin(), CutCases().begin() + 2);
  // A symbol in each orientation on one page, in a part of its own, read turned upright.
  struct Place {
    LONG e, x, y;
    RECTL part;
  };
  const Place places[] = {{0, 300, 300, {100, 100, 2300, 1400}},
                          {900, 300, 5500, {100, 3000, 1400, 5700}},
                          {1800, 4400, 2200, {2400, 1200, 4600, 2400}},
                          {2700, 4400, 3000, {3000, 2900, 4600, 4900}}};
  const Devmode dm = AtDpi(600);
  for (const CutCase& c : cases)
    for (const char16_t* other : {u"DejaVu Sans", u"DejaVu Sans Mono"}) {
      const std::u16string text = c.text;
      std::vector<size_t> each;
      for (size_t i = 1; i < text.size(); ++i) each.push_back(i);
      std::vector<Call> calls;
      for (const Place& p : places)
        for (const Call& piece : PenCalls(c.face, text, p.x, p.y, p.e, c.em, 600, each)) {
          calls.push_back(piece);
          calls.push_back({2000, 6200, 0, 60, u"Caption", {}, false, other});
        }
      ASSERT_EQ(calls.size(), 8 * text.size());
      const PrintedPage page = Print(u"", calls, &dm);
      ASSERT_GT(page.width, 0);
      std::vector<std::string> files;
      for (const Place& p : places) {
        files.push_back(dir_ + "/" + std::to_string(p.e) + ".pbm");
        WritePbm(files.back(), Upright(page, p.e, p.part));
      }
      std::map<std::string, std::vector<std::string>> found = ReadAll(dir_, files);
      for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(found[files[i]], std::vector<std::string>{c.read})
            << Narrow(c.face) << " at " << places[i].e << ", " << Narrow(other) << " between";
    }
}

TEST_F(BarRead, ASymbolUnderAClipOfManyRectanglesIsDrawnOnceACall) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // An ellipse over two symbols, as the region of its bands and as a path with and without the
  // printer's path commands: each symbol reads, and costs no more than twice its bytes
  // unclipped (not once per rectangle of the region).
  const RECTL oval = {100, 100, 4500, 2100};
  std::vector<RECTL> bands;
  for (LONG y = oval.top; y < oval.bottom; y += 4) {
    const double b = (y + 2 - 1100.0) / 1000.0, half = 2200 * std::sqrt(std::max(0.0, 1 - b * b));
    bands.push_back({2300 - (LONG)half, y, 2300 + (LONG)half, y + 4});
  }
  PATHOBJ* ppo = EngCreatePath();
  ASSERT_NE(ppo, nullptr);
  ASSERT_TRUE(QvEngPathAddEllipse(ppo, &oval));
  CLIPOBJ* path = QvEngCreateClipPath(ppo, FP_ALTERNATEMODE);
  ASSERT_NE(path, nullptr);
  const std::vector<Call> symbols = {{700, 300, 0, 1000, u"490123456789", {}, false, u"Kalvo JAN-13"},
                                     {2400, 1000, 0, 1000, u"123456789012", {}, false, u"Kalvo JAN-13"}};
  const std::vector<std::string> both = {"EAN-13:1234567890128", "EAN-13:4901234567894"};
  for (bool commands : {true, false}) {
    SCOPED_TRACE(commands ? "path commands" : "no path commands");
    const Devmode dm = AtDpi(600, commands);
    ASSERT_EQ(ReadPage(symbols, dm), both);
    const size_t whole = bytes_;
    std::vector<Call> clipped = symbols;
    for (Call& c : clipped) c.clip = bands;
    EXPECT_EQ(ReadPage(clipped, dm), both);
    EXPECT_LE(bytes_, 2 * whole) << "under " << bands.size() << " bands";
    EXPECT_EQ(ReadPage(symbols, dm, {}, path), both);
    EXPECT_LE(bytes_, 2 * whole) << "under the ellipse's path";
  }
  QvEngDeleteClip(path);
  EngDeletePath(ppo);
  // Glyphs of no symbol in the call stay inside each rectangle: an L of two bands, the lower
  // one beyond the symbol's end.
  const Devmode dm = AtDpi(600, false);
  const std::vector<RECTL> ell = {{700, 1400, 1100, 1700}, {700, 1700, 4000, 2200}};
  const std::vector<Call> mixed = {{800, 1500, 0, 433, u"4901234xxxxxxx", ell, false, u"Kalvo JAN-8"}};
  EXPECT_EQ(ReadPage(mixed, dm), std::vector<std::string>{"EAN-8:49012347"});
  const PrintedPage page = Print(u"", mixed, &dm);
  ASSERT_GT(page.width, 0);
  const RECTL notch = InkBox(page, 1600, 1300, 4000, 1700), below = InkBox(page, 1600, 1700, 2000, 2200);
  EXPECT_LT(notch.right, notch.left) << "ink outside the region";
  EXPECT_GE(below.right, below.left) << "no ink inside the region";
}

TEST_F(BarRead, AnOpaqueSymbolHasItsBackgroundUnderItsBarsAndQuietZones) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // Opaque text over black: what its background box does not cover stays black. The symbols
  // are wider than their screen characters' cells (the string's box).
  const Devmode dm = AtDpi(600);
  struct Case {
    const char16_t* face;
    LONG em;
  };
  for (const Case& c : {Case{u"Kalvo Code128", 300}, Case{u"Kalvo Code39 CD", 300}, Case{u"Kalvo NW-7 CD", 300},
                        Case{u"Kalvo JAN-13", 500}, Case{u"Kalvo UPC-E", 500}}) {
    const Family& f = *FamilyOf(c.face);
    SCOPED_TRACE(Narrow(f.face));
    for (LONG e : {0, 1800}) {
      const LONG x = e ? 3000 : 300, y = e ? 2000 : 1000;
      Call call{x, y, e, c.em, f.text, {}, true, f.face};
      const RECTL black = e ? RECTL{x - 2 * (LONG)(Length(f) * c.em), y - 2 * c.em, x, y}
                            : RECTL{x, y, x + 2 * (LONG)(Length(f) * c.em), y + 2 * c.em};
      EXPECT_EQ(ReadPage({call}, dm, {black}), std::vector<std::string>{f.read}) << e;
      // A character a call under a clip that shows only the first one's cell: the calls it
      // hides lay their background under the symbol they end too, with its quiet zone behind
      // where the string's box does not reach.
#if defined(QV_SANITIZED)
      if (e) continue;  // one orientation under the sanitizers
#endif
      const std::u16string text = f.text;
      std::vector<size_t> each;
      for (size_t i = 1; i < text.size(); ++i) each.push_back(i);
      const RECTL first = AlongBox(x, y, e, c.em, 0, Advance(f, text.substr(0, 1), c.em), 0);
      std::vector<Call> calls = PenCalls(f.face, text, x, y, e, c.em, 600, each, {first});
      for (Call& k : calls) k.opaque = true;
      EXPECT_EQ(ReadPage(calls, dm, {black}), std::vector<std::string>{f.read}) << e << ", a character a call";
    }
  }
}

// A table over every family, sampled: at each resolution and orientation one em between the
// least size and twice it and one way of sending, different for each family.
std::vector<Item> Sampled(int dpi) {
  std::vector<Item> items;
  int k = dpi == 300 ? 0 : 1;
  for (const Family& f : Families())
    for (LONG e : {0, 900, 1800, 2700}) {
      const int least = LeastEm(f, dpi);
      // A spread of sizes over [least, 2 least] that moves with the family and the orientation.
      const LONG em = least + (LONG)((k * 37 + 11) % 100) * least / 100;
      items.push_back({&f, em, e, (Way)(k % 4)});
      ++k;
    }
  return items;
}

// A drawn table of texts cut at the engine's pen positions: every family in the orientations
// given, each with a text, an em, a count of calls (2, 3, one a character or between) and a
// clip of several rectangles or none drawn from the seed; under the sanitizers two
// orientations a family. The full table is render_barsweep_nt40's.
std::vector<Item> DrawnSplits(int dpi, unsigned seed, std::initializer_list<LONG> orientations) {
  std::mt19937 rng(seed + (unsigned)dpi);
  std::vector<Item> items;
  int i = 0;
  for (const Family& f : Families()) {
    for (int j = 0; j < 4; ++j) {
      // Every draw is made, so that a family's symbols do not hang on the orientations asked.
      const Item it = DrawItem(f, dpi, 900 * j, (i + 3 * j) % 8, rng);
      if (std::find(orientations.begin(), orientations.end(), 900 * j) == orientations.end()) continue;
#if defined(QV_SANITIZED)
      if (j % 2 != i % 2) continue;
#endif
      items.push_back(it);
    }
    ++i;
  }
  return items;
}

TEST_F(BarRead, TextCutAtThePenPositionsReadsAsTheWholeTextAt300DpiInADrawnTable) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  const unsigned seed = TableSeed();
  ExpectAllRead(DrawnSplits(300, seed, {0, 900, 1800, 2700}), 300, "seed " + std::to_string(seed) + " (QV_BAR_SEED)");
}

TEST_F(BarRead, TextCutAtThePenPositionsReadsAsTheWholeTextAt600DpiAlongXInADrawnTable) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  const unsigned seed = TableSeed();
  ExpectAllRead(DrawnSplits(600, seed, {0, 1800}), 600, "seed " + std::to_string(seed) + " (QV_BAR_SEED)");
}

TEST_F(BarRead, TextCutAtThePenPositionsReadsAsTheWholeTextAt600DpiAlongYInADrawnTable) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  const unsigned seed = TableSeed();
  ExpectAllRead(DrawnSplits(600, seed, {900, 2700}), 600, "seed " + std::to_string(seed) + " (QV_BAR_SEED)");
}

TEST_F(BarRead, TextCutIntoCallsEachADotOrTwoFromItsPenPositionReadsAsTheWholeTextInADrawnTable) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // An application places each call by its own rounding: every call but the first moved by up
  // to two dots either way along the text from where the engine puts its first character, so
  // that one call may lie four dots from where the one before it leads. Every family at both
  // resolutions, each in one orientation of the four, with and without a clip of rectangles.
  const unsigned seed = TableSeed();
  std::mt19937 rng(seed + 1);
  for (int dpi : {300, 600}) {
    std::vector<Item> items;
    int k = 0;
    for (const Family& f : Families()) {
      Item it = DrawItem(f, dpi, 900 * (k % 4), (k + dpi / 300) % 8, rng);
      ++k;
      for (size_t c = 0; c <= it.cuts.size(); ++c) it.shifts.push_back(c ? (LONG)(rng() % 5) - 2 : 0);
#if defined(QV_SANITIZED)
      if (k % 4) continue;
#endif
      items.push_back(it);
    }
    ExpectAllRead(items, dpi, "seed " + std::to_string(seed) + " (QV_BAR_SEED)");
  }
}

TEST_F(BarRead, EveryFamilyReadsAt300DpiSampledOverSizesOrientationsAndWays) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  ExpectAllRead(Sampled(300), 300);
}

TEST_F(BarRead, EveryFamilyReadsAt600DpiSampledOverSizesOrientationsAndWays) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  ExpectAllRead(Sampled(600), 600);
}

}  // namespace
}  // namespace bar
}  // namespace qvtest

namespace qvtest {
namespace bar {
namespace {

TEST_F(BarRead, CodeThirtyNineTextWithABlankKeepsTheQuietZoneBetweenItsSymbols) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // The blank is none of the faces' characters ("_" codes the space): the text makes two
  // symbols, and the second keeps ten modules of white from the first.
  const Devmode dm = AtDpi(600);
  struct Case {
    const char16_t* face;
    std::vector<std::string> read;
  };
  const Case cases[] = {{u"Kalvo Code39", {"CODE-39:HELLO", "CODE-39:WORLD"}},
                        {u"Kalvo Code39 CD", {"CODE-39:HELLOB", "CODE-39:WORLDV"}},
                        {u"Kalvo Code39 CD Num", {"CODE-39:HELLOB", "CODE-39:WORLDV"}}};
  for (const Case& c : cases) {
    const Family& f = *FamilyOf(c.face);
    for (LONG e : {0, 1800}) {
      const LONG em = LeastEm(f, 600) * 3 / 2;
      SCOPED_TRACE(Narrow(f.face) + " at " + std::to_string(e));
      const std::vector<Call> calls = {{e ? 4400 : 300, 600, e, em, u"HELLO WORLD", {}, false, f.face}};
      EXPECT_EQ(ReadPage(calls, dm), c.read);
      const PrintedPage page = Print(u"", calls, &dm);
      ASSERT_GT(page.width, 0);
      const PrintedPage u = Upright(page, e, {0, 0, page.width, 1400});
      const std::vector<int> runs = Runs(u, BarRow(u));
      int widest = 0;
      for (size_t i = 1; i < runs.size(); i += 2) widest = std::max(widest, runs[i]);
      EXPECT_GE(widest + 1, 10 * Module(f, (int)em));
    }
  }
}

}  // namespace
}  // namespace bar
}  // namespace qvtest
