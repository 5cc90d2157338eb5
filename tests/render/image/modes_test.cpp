// One set of page scripts printed in vector, raster and gray-image mode, in both command
// generations: each page, painted by the raster interpreter from the stream, equals the page
// of raster mode, where the engine draws everything.
#include <functional>

#include "tests/render/image/modeprint.h"
#include "tests/support/hatchrule.h"
#include "tests/support/hostrun.h"

namespace qvtest {
namespace {

class Modes : public ModePrintTest {
 protected:
  void SetUp() override {
    ModePrintTest::SetUp();
    Install(4);
    WritePictures({5, 8, 12, 16});
  }

  // The script in every mode against raster mode of the same generation, with what the
  // printer draws otherwise made on that page first. The old generation has no exclusive-or:
  // what needs one is drawn by the new generation only.
  void ExpectSameInEveryMode(const std::string& script, const std::function<void(PrintedPage&)>& printer = {},
                             const std::string& newGenerationOnly = "") {
    for (bool newGen : {true, false}) {
      const std::string text = newGen ? script + newGenerationOnly : script;
      const Mode raster = {"raster", 0x3, newGen, 0};
      PrintedPage want;
      ASSERT_EQ(Print(text, raster, &want), "");
      if (printer) printer(want);
      const Mode modes[] = {{"vector", 0x40, newGen, 0}, {"compact", 0x41, newGen, 0}, {"gray", 0x61, newGen, 0}};
      for (const Mode& m : modes) {
        SCOPED_TRACE(std::string(m.name) + (newGen ? " new" : " old"));
        PrintedPage got;
        ASSERT_EQ(Print(text, m, &got), "");
        EXPECT_TRUE(got.problems.empty()) << got.problems[0];
        EXPECT_EQ(got.strokes, 0);
        std::string first;
        EXPECT_EQ(CountDifferences(got, want.bits.data(), want.stride, &first), 0u) << "first at " << first;
      }
    }
  }
};

// Half-black ground under each of the figures, so that white and black both show.
std::string Ground(int x0, int y0, int x1, int y1) {
  return "brush solid color=0x000000\nrect " + std::to_string(x0) + " " + std::to_string(y0) + " " +
         std::to_string((x0 + x1) / 2) + " " + std::to_string(y1) + "\n";
}

// Hatches in black, white and blue, filled as paths and as pattern transfers over white and
// black. The printer's hatch is 32 dots at 600 dpi where the engine's is 8: inside a printed
// hatch the expected page holds the printer's lines, black, on white (the background colour).
// White lines draw nothing of their own: the engine paints the background there too.
TEST_F(Modes, HatchesOfEveryColourByPathAndByPatternTransfer) {
  const char* kinds[] = {"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"};
  const char* colours[] = {"0x000000", "0xFFFFFF", "0x0000FF"};
  std::string s = "pen style=null\n" + Ground(0, 0, 1200, 600);
  struct Area {
    int hatch, x0, y0, x1, y1;  // inclusive
  };
  std::vector<Area> areas;
  int k = 0;
  for (int h = 0; h < 6; ++h)
    for (const char* colour : colours) {
      const char* kind = kinds[h];
      const int x = 13 + (k % 9) * 130, y = 17 + (k / 9) * 140;
      if (colour[2] != 'F' || colour[3] != 'F') {
        areas.push_back(Area{h, x, y, x + 100, y + 56});
        areas.push_back(Area{h, x + 3, y + 70, x + 96, y + 122});
      }
      s += std::string("brush hatch=") + kind + " color=" + colour + "\n";
      s += "rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 101) + " " +
           std::to_string(y + 57) + "\n";
      s += "image dot.pbm " + std::to_string(x + 3) + " " + std::to_string(y + 70) + " " + std::to_string(x + 97) +
           " " + std::to_string(y + 123) + " rop=0xF0F0\n";
      ++k;
    }
  ExpectSameInEveryMode(s, [&](PrintedPage& page) {
    for (const Area& a : areas)
      for (int y = a.y0; y <= a.y1; ++y)
        for (int x = a.x0; x <= a.x1; ++x) {
          uint8_t& b = page.bits[(size_t)y * page.stride + x / 8];
          const uint8_t bit = (uint8_t)(0x80 >> (x % 8));
          b = HatchInk(a.hatch, 32, y % 32, x % 32) ? (uint8_t)(b & ~bit) : (uint8_t)(b | bit);
        }
  });
}

TEST_F(Modes, PatternBrushesOfEverySizeAlsoWithWhatThePageHolds) {
  std::string s = "pen style=null\n" + Ground(0, 0, 900, 600), exclusiveOr;
  int k = 0;
  for (int side : {5, 8, 12, 16}) {
    const int x = 11 + k * 210;
    s += "brush pattern=p" + std::to_string(side) + ".pbm\n";
    s += "rect " + std::to_string(x) + " 9 " + std::to_string(x + 173) + " 111\n";
    s += "image dot.pbm " + std::to_string(x) + " 131 " + std::to_string(x + 181) + " 270 rop=0xF0F0\n";
    // Operations with what is under them: an and, an exclusive-or.
    s += "image dot.pbm " + std::to_string(x) + " 290 " + std::to_string(x + 181) + " 400 rop=0xA0A0\n";
    exclusiveOr += "image dot.pbm " + std::to_string(x) + " 420 " + std::to_string(x + 181) + " 530 rop=0x5A5A\n";
    ++k;
  }
  // An exclusive-or far larger than the engine works out at once.
  exclusiveOr += "brush hatch=cross color=0xFFFFFF\nimage dot.pbm 0 500 4000 2500 rop=0x5A5A\n";
  ExpectSameInEveryMode(s, {}, exclusiveOr);
}

// The fills end inside their clips: the printer fills a figure's own last row and column, so
// that only the rectangles of printer paths (sent one dot in) and the clips' exclusive edges
// agree with the engine's fills dot for dot.
TEST_F(Modes, EmptyAndOffPageClipsAndClipPathsAfterClipRectangles) {
  ExpectSameInEveryMode(
      "pen style=null\nbrush solid color=0x000000\n"
      "clip rect 100 100 100 300\nrect 50 50 400 400\n"        // a clip of no area
      "clip rect -500 -500 -10 -10\nrect 0 0 300 300\n"        // a clip off the page
      "clip rect 500 100 700 300\nrect 450 50 750 350\n"
      // A clip path of two figures after a clip rectangle.
      "clip path\npath\nmove 520 400\nlineto 900 400 900 700 520 700\nclose\n"
      "move 950 420\nlineto 1100 420 1100 600 950 600\nclose\nend\n"
      "rect 450 350 890 690\nrect 940 380 1090 590\n"
      // Corners far beyond the page and the compact form's numbers.
      "clip rect 0 850 4000 955\nrect 20 900 70000 960\n"
      "clip rect 0 850 85 1500\nrect 30 970 90 70000\n");
}

}  // namespace
}  // namespace qvtest
