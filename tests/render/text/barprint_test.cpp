// Barcode text printed through the driver: the stream is painted onto a page by the tests'
// own interpreter and the symbols on it are read back by a real barcode reader (zbarimg).
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <map>
#include <set>

#include "platform/engine/image.h"
#include "tests/render/text/bar_support.h"
#include "tests/render/text/text_support.h"
#include "tests/support/hostrun.h"
#include "tests/support/rasterpage.h"

namespace qvtest {
namespace {

struct Symbol {
  const char16_t* face;
  LONG least;            // the least em in dots at 600 dpi
  const char16_t* text;
  const char* read;      // what the reader gives: its symbology and data
  LONG digitAdvance = 0, otherAdvance = 0;  // screen advances in 1024ths of the em
};
// Every symbology but the postal code, which no reader at hand reads.
const Symbol kSymbols[] = {
    {u"Kalvo JAN-13", 500, u"490123456789", "EAN-13:4901234567894", 120, 120},
    {u"Kalvo EAN-13", 500, u"490123456789", "EAN-13:4901234567894", 120, 120},
    {u"Kalvo JAN-13 Short", 300, u"490123456789", "EAN-13:4901234567894", 200, 200},
    {u"Kalvo JAN-8", 433, u"4901234", "EAN-8:49012347", 172, 172},
    {u"Kalvo JAN-8 Short", 300, u"4901234", "EAN-8:49012347", 248, 248},
    {u"Kalvo UPC-A", 500, u"12345678901", "UPC-A:123456789012", 132, 132},
    {u"Kalvo UPC-E", 500, u"012345", "UPC-E:00123457", 144, 144},
    {u"Kalvo Code39", 216, u"CODE39", "CODE-39:CODE39", 552, 552},
    {u"Kalvo Code39 CD Num", 300, u"CODE39", "CODE-39:CODE39W", 432, 432},
    {u"Kalvo Code128", 216, u"A1234", "CODE-128:A1234", 234, 468},
    {u"Kalvo Code128", 216, u"Bar-code 128", "CODE-128:Bar-code 128", 234, 468},
    {u"Kalvo ITF", 216, u"12345678", "I2/5:12345678", 296, 296},
    {u"Kalvo ITF CD Num", 300, u"1234567", "I2/5:12345670", 240, 240},
    {u"Kalvo NW-7", 216, u"A1234B", "Codabar:A1234B", 440, 440},
    {u"Kalvo Codabar CD", 216, u"1234", "Codabar:A12346A", 476, 476},
};

using bar::HaveReader;
using bar::InkBox;
using bar::ReadAll;

// The inked box of a part of the page, widened by a white margin, as a PBM file; false when
// the part holds no ink or ink comes nearer its edges than `edge` (a symbol reaching into the
// next part).
bool WriteCrop(const std::string& path, const PrintedPage& p, int x0, int y0, int x1, int y1, int edge = 20) {
  const RECTL k = InkBox(p, x0, y0, x1, y1);
  const int l = k.left, t = k.top, r = k.right, b = k.bottom;
  if (r < l || l < x0 + edge || t < y0 + edge || r >= x1 - edge || b >= y1 - edge) return false;
  const int m = 80, w = r - l + 1 + 2 * m, h = b - t + 1 + 2 * m;
  std::ofstream f(path, std::ios::binary);
  f << "P4\n" << w << " " << h << "\n";
  std::vector<char> row((size_t)(w + 7) / 8);
  for (int y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < w; ++x) {
      int px = l - m + x, py = t - m + y;
      bool ink = px >= 0 && py >= 0 && px < p.width && py < p.height && !p.White(px, py);
      if (ink) row[(size_t)x / 8] |= (char)(0x80 >> (x % 8));
    }
    f.write(row.data(), (std::streamsize)row.size());
  }
  return true;
}

// The inked box of a part of the page (all of it when empty) turned upright: the text of
// escapement e reads along x, its top up.
PrintedPage Upright(const PrintedPage& p, LONG e, RECTL part = {0, 0, 0, 0}) {
  if (part.right <= part.left) part = {0, 0, p.width, p.height};
  return bar::Upright(p, e, part);
}

class BarPrint : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    Install(1);
    dir_ = PrivateDir("barprint");
  }
  void TearDown() override {
    if (!std::getenv("QV_KEEP")) RemoveDir(dir_);
    TextTest::TearDown();
  }
  // One page with the text at the origins, each call in the orientation given.
  struct Call {
    LONG x, y, escapement, em;
    std::u16string text;
    RECTL clip = {0, 0, 0, 0};  // none when empty
  };
  PrintedPage Print(const char16_t* face, const std::vector<Call>& calls, const Devmode* dm = nullptr) {
    PrintedPage none;
    QvDC* dc = Open(dm);
    EXPECT_NE(dc, nullptr);
    if (!dc) return none;
    PDEV* pdev = (PDEV*)QvEngPdev(dc);
    const int w = pdev->page.lPrintWidth, h = pdev->page.lPrintHeight;
    bool ok = QvEngStartDoc(dc, u"bar", nullptr) && QvEngStartPage(dc);
    for (const Call& c : calls) {
      LOGFONTW lf = Face(face, c.em, c.escapement);
      CLIPOBJ* pco = c.clip.right > c.clip.left ? QvEngCreateClipRects(&c.clip, 1) : nullptr;
      ok = ok && QvEngTextOut(dc, &lf, c.x, c.y, c.text.data(), (ULONG)c.text.size(), 0, FALSE, 0xFFFFFF, pco);
      if (pco) QvEngDeleteClip(pco);
    }
    ok = ok && QvEngEndPage(dc) && QvEngEndDoc(dc);
    EXPECT_TRUE(ok) << QvEngLastFailure();
    QvEngDeleteDC(dc);
    if (!ok) return none;
    PrintedPage page = PaintStream(ReadFile(QvPlatformLastJobFile()), w, h);
    EXPECT_TRUE(page.problems.empty()) << page.problems[0];
    return page;
  }
  // The calls of a text sent in pieces, each piece where the screen advances of the characters
  // before it end, from (x, y) in the writing direction.
  static std::vector<Call> Pieces(LONG x, LONG y, LONG escapement, LONG em, const std::vector<std::u16string>& pieces,
                                  LONG digitAdvance, LONG otherAdvance) {
    std::vector<Call> calls;
    LONG units = 0;  // 1024ths of the em
    for (const std::u16string& piece : pieces) {
      const LONG along = (units * em + 512) / 1024;
      const LONG px = escapement == 0 ? x + along : escapement == 1800 ? x - along : x;
      const LONG py = escapement == 900 ? y - along : escapement == 2700 ? y + along : y;
      calls.push_back({px, py, escapement, em, piece});
      for (char16_t ch : piece) units += ch >= u'0' && ch <= u'9' ? digitAdvance : otherAdvance;
    }
    return calls;
  }
  // The text in `parts` pieces of nearly equal length.
  static std::vector<std::u16string> Split(const std::u16string& text, size_t parts) {
    std::vector<std::u16string> v;
    for (size_t i = 0, at = 0; i < parts; ++i) {
      const size_t end = text.size() * (i + 1) / parts;
      v.push_back(text.substr(at, end - at));
      at = end;
    }
    return v;
  }
  std::string dir_;
};

TEST_F(BarPrint, EachSymbologyReadsBackInEveryOrientationAtTheLeastAndALargeSize) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // Cells of the page: orientations 0 and 1800 in wide cells, 900 and 2700 in tall ones, each
  // at the least size and at twice it. The origin puts the symbol inside its cell.
  struct Cell {
    int x, y, w, h;
    LONG escapement, times;
  };
  const Cell cells[] = {{0, 0, 2350, 1200, 0, 1},         {2350, 0, 2350, 1200, 0, 2},
                        {0, 1200, 2350, 1200, 1800, 1},   {2350, 1200, 2350, 1200, 1800, 2},
                        {0, 2400, 1175, 2350, 900, 1},    {1175, 2400, 1175, 2350, 900, 2},
                        {2350, 2400, 1175, 2350, 2700, 1}, {3525, 2400, 1175, 2350, 2700, 2}};
  std::vector<std::string> files;
  std::map<std::string, const Symbol*> of;
  int n = 0;
  for (const Symbol& s : kSymbols) {
    std::vector<Call> calls;
    for (const Cell& c : cells) {
      // (x, y) is the corner of the first character's cell, turned with the text.
      const LONG em = s.least * c.times, m = 100;
      const bool right = c.escapement == 1800 || c.escapement == 2700;
      const bool bottom = c.escapement == 1800 || c.escapement == 900;
      calls.push_back({right ? c.x + c.w - m : c.x + m, bottom ? c.y + c.h - m : c.y + m, c.escapement, em, s.text});
    }
    PrintedPage page = Print(s.face, calls);
    ASSERT_GE(page.width, 4700);
    ASSERT_GE(page.height, 4750);
    for (const Cell& c : cells) {
      const std::string f = dir_ + "/" + std::to_string(n++) + ".pbm";
      SCOPED_TRACE(std::string(s.read) + " at " + std::to_string(c.escapement) + " x" + std::to_string(c.times));
      if (!WriteCrop(f, page, c.x, c.y, c.x + c.w, c.y + c.h)) {
        ADD_FAILURE() << "no symbol, or one that reaches out of its part of the page";
        continue;
      }
      files.push_back(f);
      of[f] = &s;
    }
  }
  std::map<std::string, std::vector<std::string>> found = ReadAll(dir_, files);
  for (const std::string& f : files) {
    const Symbol& s = *of[f];
    SCOPED_TRACE(std::string(s.read) + " in " + f);
    EXPECT_EQ(found[f], std::vector<std::string>{s.read});
  }
}

TEST_F(BarPrint, EachSymbologySplitOverTwoAndThreeCallsReadsBackInEveryOrientation) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // The cells of the page as in the test above, split in two and three calls in place of the
  // two sizes.
  struct Cell {
    int x, y, w, h;
    LONG escapement, parts;
  };
  const Cell cells[] = {{0, 0, 2350, 1200, 0, 2},         {2350, 0, 2350, 1200, 0, 3},
                        {0, 1200, 2350, 1200, 1800, 2},   {2350, 1200, 2350, 1200, 1800, 3},
                        {0, 2400, 1175, 2350, 900, 2},    {1175, 2400, 1175, 2350, 900, 3},
                        {2350, 2400, 1175, 2350, 2700, 2}, {3525, 2400, 1175, 2350, 2700, 3}};
  std::vector<std::string> files;
  std::map<std::string, const Symbol*> of;
  int n = 0;
  for (const Symbol& s : kSymbols) {
    std::vector<Call> calls;
    for (const Cell& c : cells) {
      const LONG m = 100;
      const bool right = c.escapement == 1800 || c.escapement == 2700;
      const bool bottom = c.escapement == 1800 || c.escapement == 900;
      for (const Call& call : Pieces(right ? c.x + c.w - m : c.x + m, bottom ? c.y + c.h - m : c.y + m, c.escapement,
                                     s.least, Split(s.text, c.parts), s.digitAdvance, s.otherAdvance))
        calls.push_back(call);
    }
    PrintedPage page = Print(s.face, calls);
    ASSERT_GE(page.width, 4700);
    for (const Cell& c : cells) {
      const std::string f = dir_ + "/" + std::to_string(n++) + ".pbm";
      SCOPED_TRACE(std::string(s.read) + " at " + std::to_string(c.escapement) + " in " + std::to_string(c.parts));
      if (!WriteCrop(f, page, c.x, c.y, c.x + c.w, c.y + c.h)) {
        ADD_FAILURE() << "no symbol, or one that reaches out of its part of the page";
        continue;
      }
      files.push_back(f);
      of[f] = &s;
    }
  }
  std::map<std::string, std::vector<std::string>> found = ReadAll(dir_, files);
  for (const std::string& f : files) {
    const Symbol& s = *of[f];
    SCOPED_TRACE(std::string(s.read) + " in " + f);
    EXPECT_EQ(found[f], std::vector<std::string>{s.read});
  }
}

TEST_F(BarPrint, TextSentAFewCharactersACallAtTheirAdvancesPrintsOneSymbol) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  struct Case {
    const char16_t* face;
    LONG em, escapement;
    std::vector<std::u16string> pieces;
    LONG digitAdvance, otherAdvance;  // screen advances in 1024ths of the em
    const char* read;
  };
  const std::vector<std::u16string> digits = {u"4", u"9", u"0", u"1", u"2", u"3", u"4"};
  const Case cases[] = {
      {u"Kalvo JAN-8", 433, 0, digits, 172, 172, "EAN-8:49012347"},
      {u"Kalvo JAN-8", 433, 900, digits, 172, 172, "EAN-8:49012347"},
      {u"Kalvo JAN-8", 433, 1800, digits, 172, 172, "EAN-8:49012347"},
      {u"Kalvo JAN-8", 433, 1800, {u"490", u"1234"}, 172, 172, "EAN-8:49012347"},
      {u"Kalvo Code128", 216, 0, {u"AB", u"12", u"CD"}, 234, 468, "CODE-128:AB12CD"},
      {u"Kalvo Code128", 216, 1800, {u"AB", u"12", u"CD"}, 234, 468, "CODE-128:AB12CD"},
      {u"Kalvo Code128", 216, 2700, {u"x", u"9", u"y"}, 234, 468, "CODE-128:x9y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.read) + " at " + std::to_string(c.escapement));
    PrintedPage page = Print(c.face, Pieces(c.escapement == 1800 ? 3900 : 600, 2600, c.escapement, c.em, c.pieces,
                                            c.digitAdvance, c.otherAdvance));
    ASSERT_GT(page.width, 0);
    const std::string f = dir_ + "/cont.pbm";
    ASSERT_TRUE(WriteCrop(f, page, 30, 30, page.width - 30, page.height - 30));
    EXPECT_EQ(ReadAll(dir_, {f})[f], std::vector<std::string>{c.read});
    if (c.pieces.size() == 7 && (c.escapement == 0 || c.escapement == 1800)) {
      // Nothing of the earlier calls' glyphs is left beyond the symbol's quiet zone, in front
      // of it and across.
      const RECTL ink = InkBox(page, 0, 0, page.width, page.height);
      const LONG quiet = (103 * c.em + 512) / 1024 - 2;
      if (c.escapement == 0) EXPECT_GE(ink.left, 600 + quiet);
      else EXPECT_LE(ink.right, 3900 - quiet);
      EXPECT_LE(ink.bottom - ink.top + 1, c.em + 2);
    }
  }
}

TEST_F(BarPrint, TwoSymbolsSideBySideBothReadBack) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // The second call lies where the first one's advances end, as a continuation would; the two
  // together make no symbol. Each half of the page holds one.
  struct Case {
    const Symbol& s;
    LONG escapement;
  };
  const Case cases[] = {{kSymbols[3], 0}, {kSymbols[3], 1800}, {kSymbols[0], 0}, {kSymbols[0], 900},
                        {kSymbols[5], 2700}, {kSymbols[6], 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s.read) + " at " + std::to_string(c.escapement));
    const LONG e = c.escapement;
    const LONG x = e == 1800 ? 4000 : e == 0 ? 700 : 2000, y = e == 900 ? 4300 : e == 2700 ? 300 : 1500;
    const std::vector<Call> calls = Pieces(x, y, e, c.s.least, {c.s.text, c.s.text}, c.s.digitAdvance, c.s.otherAdvance);
    PrintedPage page = Print(c.s.face, calls);
    ASSERT_GT(page.width, 0);
    // The halves meet where the second call starts; the symbols may come close to it.
    const bool alongX = e == 0 || e == 1800;
    const LONG cut = alongX ? calls[1].x : calls[1].y;
    const bool firstLow = e == 0 || e == 2700;
    std::vector<std::string> files;
    for (int half = 0; half < 2; ++half) {
      const bool low = (half == 0) == firstLow;
      RECTL r = {30, 30, page.width - 30, page.height - 30};
      if (alongX) (low ? r.right : r.left) = cut;
      else (low ? r.bottom : r.top) = cut;
      const std::string f = dir_ + "/side" + std::to_string(half) + ".pbm";
      if (!WriteCrop(f, page, r.left, r.top, r.right, r.bottom, 1)) {
        ADD_FAILURE() << "half " << half << " holds no symbol, or one crossing into the other half";
        continue;
      }
      files.push_back(f);
    }
    std::map<std::string, std::vector<std::string>> found = ReadAll(dir_, files);
    for (const std::string& f : files) EXPECT_EQ(found[f], std::vector<std::string>{c.s.read}) << f;
  }
}

// The module pattern of EAN-13 4901234567894 (its guards and digits by the standard's sets).
std::string Ean13Modules() {
  static const char* const kL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                     "0110001", "0101111", "0111011", "0110111", "0001011"};
  auto r = [](int d) {
    std::string m = kL[d];
    for (char& c : m) c = c == '0' ? '1' : '0';
    return m;
  };
  auto g = [&](int d) {
    std::string m = r(d);
    return std::string(m.rbegin(), m.rend());
  };
  const std::string n = "4901234567894";
  const char* parity = "LGLLGG";  // of the leading 4
  std::string m = "101";
  for (int i = 1; i <= 6; ++i) m += parity[i - 1] == 'L' ? std::string(kL[n[i] - '0']) : g(n[i] - '0');
  m += "01010";
  for (int i = 7; i <= 12; ++i) m += r(n[i] - '0');
  return m + "101";
}

TEST_F(BarPrint, JanThirteenAt300DpiKeepsEveryBarEdgeWithinHalfAModuleOfItsGrid) {
  // At 300 dpi a module is 3 to 6 dots and the characters advance by rounded cells: each
  // character's bars must stay on the modules of the symbol, at every em from the least size
  // to twice it, in the four orientations. Edges are read along a row through the bars.
  const Devmode dm = Make([](Devmode& d) { d.dm.dmPrintQuality = -3; });
  const std::string modules = Ean13Modules();
  std::vector<int> want = {0};  // module counts where the colour changes
  for (size_t i = 1; i < modules.size(); ++i)
    if (modules[i] != modules[i - 1]) want.push_back((int)i);
  want.push_back((int)modules.size());
  struct Face {
    const char16_t* face;
    LONG least;
  };
  for (const Face& f : {Face{u"Kalvo JAN-13", 250}, Face{u"Kalvo JAN-13 Short", 150}})
    for (LONG e : {0, 900, 1800, 2700}) {
      SCOPED_TRACE(e);
      const bool turned = e == 900 || e == 2700, right = e == 1800 || e == 2700, bottom = e == 1800 || e == 900;
      const int across = 3, down = turned ? 3 : 5, cw = 780, ch = turned ? 1100 : 660, m = 60;
      std::string off;
      for (LONG em0 = f.least; em0 < 2 * f.least; em0 += across * down) {
        std::vector<Call> calls;
        for (int k = 0; k < across * down && em0 + k < 2 * f.least; ++k) {
          const int x = (k % across) * cw, y = (k / across) * ch;
          calls.push_back({right ? x + cw - m : x + m, bottom ? y + ch - m : y + m, e, em0 + k, u"490123456789"});
        }
        PrintedPage page = Print(f.face, calls, &dm);
        ASSERT_GT(page.width, 0);
        ASSERT_LT(page.width, 2400) << "300 dpi";
        for (size_t k = 0; k < calls.size(); ++k) {
          const LONG x = (LONG)(k % across) * cw, y = (LONG)(k / across) * ch;
          // The bars fill the top of the symbol, the human-readable line lies under them.
          const PrintedPage up = Upright(page, e, {x, y, x + cw, y + ch});
          std::vector<int> got;
          bool ink = false;
          for (int a = 0; a < up.width; ++a)
            if (!up.White(a, up.height / 3) != ink) got.push_back(a), ink = !ink;
          if (ink) got.push_back(up.width);
          if (got.size() != want.size()) {
            off += " " + std::to_string(calls[k].em) + " (" + std::to_string(got.size()) + " edges)";
            continue;
          }
          const double module = (double)(got.back() - got.front()) / (double)want.back();
          double worst = 0;
          for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - got.front() - want[i] * module) / module);
          if (worst >= 0.5) off += " " + std::to_string(calls[k].em);
        }
      }
      EXPECT_EQ(off, "") << "ems with an edge half a module or more off its place";
    }
}

TEST_F(BarPrint, ASymbolCrossingTheClipRegionIsNotCut) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // The clip holds only the first screen characters of the text.
  for (LONG escapement : {0, 900}) {
    SCOPED_TRACE(escapement);
    const LONG x = 500, y = escapement ? 2000 : 500;
    const RECTL clip = escapement ? RECTL{x, y - 300, x + 600, y} : RECTL{x, y, x + 300, y + 600};
    PrintedPage page = Print(u"Kalvo JAN-13", {{x, y, escapement, 500, u"490123456789", clip}});
    ASSERT_GT(page.width, 0);
    const std::string f = dir_ + "/clip.pbm";
    ASSERT_TRUE(WriteCrop(f, page, 30, 30, 2500, 2500));
    EXPECT_EQ(ReadAll(dir_, {f})[f], std::vector<std::string>{"EAN-13:4901234567894"});
  }
}

TEST_F(BarPrint, ALongSymbolStacksRowsOfBarsToFifteenPercentOfItsWidth) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // 24 characters of Code 128 at its least size: the bars are taller than one row (and the em).
  const LONG em = 216;
  PrintedPage page = Print(u"Kalvo Code128", {{200, 300, 0, em, u"Rows of bars, stacked up"}});
  ASSERT_GT(page.width, 0);
  const RECTL ink = InkBox(page, 0, 0, page.width, 1500);
  const LONG width = ink.right - ink.left + 1, height = ink.bottom - ink.top + 1;
  EXPECT_GT(height, em);
  EXPECT_NEAR(height, width * 15 / 100, width / 50);
  const std::string f = dir_ + "/long.pbm";
  ASSERT_TRUE(WriteCrop(f, page, 0, 0, page.width, 1500));
  EXPECT_EQ(ReadAll(dir_, {f})[f], std::vector<std::string>{"CODE-128:Rows of bars, stacked up"});
}

// The customer barcode's bars as the standard gives them: 1 long, 2 upper, 3 lower, 4 timing.
const char* const kPostal[] = {"144", "114", "132", "312", "123", "141", "321", "213", "231", "411"};
const char* const kPostalCC4 = "432";
const char* const kPostalCC8 = "111";

// The bars of a symbol lying along x in the part of the page, classed by their ends against
// the tallest bars' top and bottom.
std::string PostalBars(const PrintedPage& p, const RECTL& box) {
  std::string bars;
  const LONG h = box.bottom - box.top + 1, slack = h / 6;
  for (LONG x = box.left; x <= box.right;) {
    LONG top = box.bottom + 1, bottom = box.top - 1;
    for (LONG y = box.top; y <= box.bottom; ++y)
      if (!p.White(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    if (bottom < top) {
      ++x;
      continue;
    }
    bool up = top - box.top <= slack, down = box.bottom - bottom <= slack;
    bars += up && down ? '1' : up ? '2' : down ? '3' : '4';
    while (x <= box.right && InkBox(p, x, box.top, x + 1, box.bottom + 1).right >= x) ++x;
  }
  return bars;
}

TEST_F(BarPrint, APostalCodeOfSevenDigitsDrawsTheStandardsBarsWithThirteenFillers) {
  // 1234567: start, the seven digits, 13 fillers (CC4), the check character CC8, stop.
  std::string want = "13";
  for (char d : std::string("1234567")) want += kPostal[d - '0'];
  for (int i = 0; i < 13; ++i) want += kPostalCC4;
  want += kPostalCC8;
  want += "31";
  ASSERT_EQ(want.size(), 67u);
  // Whole, and split in two and three calls, in the four orientations.
  for (LONG escapement : {0, 900, 1800, 2700})
    for (size_t parts : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(escapement) + " in " + std::to_string(parts));
      const LONG x = escapement == 1800 || escapement == 2700 ? 3000 : 300;
      const LONG y = escapement == 900 ? 4000 : 400;
      PrintedPage page = Print(u"Kalvo J-Postal Code", Pieces(x, y, escapement, 80, Split(u"1234567", parts), 1320, 2640));
      ASSERT_GT(page.width, 0);
      const PrintedPage up = Upright(page, escapement);
      ASSERT_GT(up.width, 0);
      EXPECT_EQ(PostalBars(up, {0, 0, up.width - 1, up.height - 1}), want);
    }
}

// A text's glyph images printed from the download cache: the screen characters' count for
// ordinary glyph output, more for a symbol (its bars and human-readable line).
TEST_F(BarPrint, TextThatIsNotValidBarcodeTextPrintsAsOrdinaryGlyphs) {
  struct Case {
    const char16_t* face;
    LONG em, escapement;
    const char16_t* text;
    bool symbol;
  };
  const Case cases[] = {
      {u"Kalvo JAN-13", 499, 0, u"490123456789", true},     // 599 decipoints at 600 dpi
      {u"Kalvo JAN-13", 498, 0, u"490123456789", false},    // 598
      {u"Kalvo JAN-13", 500, 0, u"49012345678", false},     // 11 digits
      {u"Kalvo JAN-13", 500, 0, u"4901234567890", false},   // 13
      {u"Kalvo JAN-13", 500, 450, u"490123456789", false},  // 45 degrees
      {u"Kalvo JAN-13", 500, 900, u"490123456789", true},
      {u"Kalvo JAN-13", 500, 0, u"490123X456789", false},   // a letter splits the digits
      {u"Kalvo Code39", 216, 0, u"code", false},            // no lower case in Code 39
      {u"Kalvo Code39", 216, 0, u"code39", true},           // but 39 is a symbol of its own
      {u"Kalvo NW-7", 216, 0, u"A12B34A", false},           // a stop character inside
      {u"Kalvo J-Postal Code", 66, 0, u"1234567", true},    // 79 decipoints
      {u"Kalvo J-Postal Code", 65, 0, u"1234567", false},   // 78
      {u"Kalvo J-Postal Code", 96, 0, u"1234567", true},    // 115
      {u"Kalvo J-Postal Code", 97, 0, u"1234567", false},   // 116
      {u"Kalvo J-Postal Code", 80, 0, u"1234567-A--1", false},  // two hyphens in a row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face, c.face + std::char_traits<char16_t>::length(c.face)) + " em " +
                 std::to_string(c.em) + " at " + std::to_string(c.escapement));
    PrintedPage page = Print(c.face, {{1000, 1000, c.escapement, c.em, c.text}});
    ASSERT_GT(page.width, 0);
    const int glyphs = page.printed;
    const int chars = (int)std::char_traits<char16_t>::length(c.text);
    if (c.symbol) EXPECT_GT(glyphs, chars);
    else EXPECT_EQ(glyphs, chars);
  }
}

}  // namespace
}  // namespace qvtest
