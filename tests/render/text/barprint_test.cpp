// Barcode text printed through the driver: the stream is painted onto a page by the tests'
// own interpreter and the symbols on it are read back by a real barcode reader (zbarimg).
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <map>
#include <set>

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
};
// Every symbology but the postal code, which no reader at hand reads.
const Symbol kSymbols[] = {
    {u"Kalvo JAN-13", 500, u"490123456789", "EAN-13:4901234567894"},
    {u"Kalvo EAN-13", 500, u"490123456789", "EAN-13:4901234567894"},
    {u"Kalvo JAN-8", 433, u"4901234", "EAN-8:49012347"},
    {u"Kalvo UPC-A", 500, u"12345678901", "UPC-A:123456789012"},
    {u"Kalvo UPC-E", 500, u"012345", "UPC-E:00123457"},
    {u"Kalvo Code39", 216, u"CODE39", "CODE-39:CODE39"},
    {u"Kalvo Code39 CD Num", 300, u"CODE39", "CODE-39:CODE39W"},
    {u"Kalvo Code128", 216, u"A1234", "CODE-128:A1234"},
    {u"Kalvo Code128", 216, u"Bar-code 128", "CODE-128:Bar-code 128"},
    {u"Kalvo ITF", 216, u"12345678", "I2/5:12345678"},
    {u"Kalvo ITF CD Num", 300, u"1234567", "I2/5:12345670"},
    {u"Kalvo NW-7", 216, u"A1234B", "Codabar:A1234B"},
    {u"Kalvo Codabar CD", 216, u"1234", "Codabar:A12346A"},
};

bool HaveReader() { return std::system("zbarimg --version >/dev/null 2>&1") == 0; }

// The inked box of a part of the page, widened by a white margin, as a PBM file; false when
// the part holds no ink or ink comes near its edges (a symbol reaching into the next part).
bool WriteCrop(const std::string& path, const PrintedPage& p, int x0, int y0, int x1, int y1) {
  int l = x1, t = y1, r = x0 - 1, b = y0 - 1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (!p.White(x, y)) l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
  const int edge = 20;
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

// What the reader finds in each file, as "SYMBOLOGY:data" lines.
std::map<std::string, std::vector<std::string>> ReadAll(const std::string& dir, const std::vector<std::string>& files) {
  std::map<std::string, std::vector<std::string>> found;
  const std::string out = dir + "/read.xml";
  std::string cmd = "zbarimg --nodbus --xml -q -Supca.enable -Supce.enable -Si25.min=4";
  for (const std::string& f : files) cmd += " '" + f + "'";
  cmd += " >'" + out + "' 2>/dev/null";
  if (std::system(cmd.c_str()) == -1) return found;
  std::ifstream in(out);
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // <source href='FILE'> ... <symbol type='TYPE' ...><data><![CDATA[DATA]]></data>
  std::string source;
  for (size_t at = 0; at < xml.size();) {
    size_t s = xml.find("<source href='", at), y = xml.find("<symbol type='", at);
    if (s == std::string::npos && y == std::string::npos) break;
    if (s != std::string::npos && (y == std::string::npos || s < y)) {
      size_t e = xml.find('\'', s + 14);
      source = xml.substr(s + 14, e - s - 14);
      at = e;
      continue;
    }
    size_t te = xml.find('\'', y + 14);
    std::string type = xml.substr(y + 14, te - y - 14);
    size_t d = xml.find("<![CDATA[", te), de = xml.find("]]>", d);
    if (d == std::string::npos || de == std::string::npos) break;
    found[source].push_back(type + ":" + xml.substr(d + 9, de - d - 9));
    at = de;
  }
  return found;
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
  };
  PrintedPage Print(const char16_t* face, const std::vector<Call>& calls) {
    PrintedPage none;
    QvDC* dc = Open(nullptr);
    EXPECT_NE(dc, nullptr);
    if (!dc) return none;
    PDEV* pdev = (PDEV*)QvEngPdev(dc);
    const int w = pdev->page.lPrintWidth, h = pdev->page.lPrintHeight;
    bool ok = QvEngStartDoc(dc, u"bar", nullptr) && QvEngStartPage(dc);
    for (const Call& c : calls) {
      LOGFONTW lf = Face(face, c.em, c.escapement);
      ok = ok && QvEngTextOut(dc, &lf, c.x, c.y, c.text.data(), (ULONG)c.text.size(), 0, FALSE, 0xFFFFFF, nullptr);
    }
    ok = ok && QvEngEndPage(dc) && QvEngEndDoc(dc);
    EXPECT_TRUE(ok) << QvEngLastFailure();
    QvEngDeleteDC(dc);
    if (!ok) return none;
    PrintedPage page = PaintStream(ReadFile(QvPlatformLastJobFile()), w, h);
    EXPECT_TRUE(page.problems.empty()) << page.problems[0];
    return page;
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

}  // namespace
}  // namespace qvtest
