// Vector mode against raster mode: closed figures keep the join at their start, open ones stay
// open, under clip rectangles and at the page's edges (where the engine hands a clip rectangle);
// a rectangle prints one size whichever command carries it; what a clip region of many
// rectangles costs is bounded by the page's cost.
#include "tests/render/image/modeprint.h"

namespace qvtest {
namespace {

class Strokes : public ModePrintTest {
 protected:
  void SetUp() override {
    ModePrintTest::SetUp();
    Install(4);
  }
  // The script in vector mode against raster mode; dots beyond one at an edge, or all dots
  // when exact. The stream in vector mode is left in stream_.
  size_t Differences(const std::string& script, bool exact, std::string* first) {
    PrintedPage want, got;
    EXPECT_EQ(Print(script, Mode{"raster", 0x3, -1, 600}, &want), "");
    EXPECT_EQ(Print(script, Mode{"vector", 0x40, -1, 600}, &got, &stream_), "");
    EXPECT_TRUE(got.problems.empty()) << got.problems[0];
    return exact ? CountDifferences(got, want.bits.data(), want.stride, first)
                 : CountDifferencesBeyondEdges(got, want, first);
  }
  std::string stream_;
};

TEST_F(Strokes, ClosedFiguresJoinAndOpenFiguresStayOpenUnderEveryClip) {
  const std::string wide = "pen style=solid width=100 cap=flat join=miter\n";
  struct Case {
    const char* name;
    std::string script;
  } cases[] = {
      {"triangle under a clip rectangle",
       "brush null\n" + wide + "clip rect 0 0 4000 4000\npolygon 1000 1000 2000 1000 1500 1800\n"},
      {"triangle near the bottom edge", "brush null\n" + wide + "polygon 300 6000 1800 6000 1000 6600\n"},
      {"triangle with a round join under a clip rectangle",
       "brush null\npen style=solid width=60 cap=round join=round\nclip rect 0 0 4000 4000\n"
       "polygon 1000 1000 2000 1000 1500 1800\n"},
      {"rectangle, square caps and round joins, under a clip rectangle",
       "brush null\npen style=solid width=80 cap=square join=round\nclip rect 0 0 4000 4000\n"
       "rect 1000 1000 2000 1600\n"},
      {"rectangle, square caps and bevel joins, at the left edge",
       "brush null\npen style=solid width=80 cap=square join=bevel\nrect 20 1000 900 1600\n"},
      {"closed path of lines and a curve under a clip rectangle",
       "brush null\n" + wide + "clip rect 0 0 4000 4000\npath stroke\nmove 1000 1000\nlineto 2000 1000\n"
       "bezierto 2400 1400 2000 1900 1500 1900\nclose\nend\n"},
      {"open figure stroked and filled under a clip rectangle",
       "clip rect 0 0 4000 4000\nbrush solid color=0x000000\npen style=solid width=20 cap=flat join=miter\n"
       "path strokefill\nmove 1000 1000\nlineto 2000 1000 2000 2000 1000 2000\nend\n"},
      {"open figure stroked and filled near the top edge",
       "brush solid color=0x000000\npen style=solid width=20 cap=flat join=miter\n"
       "path strokefill\nmove 1000 60\nlineto 2000 60 2000 900 1000 900\nend\n"},
      {"open and closed figures stroked and filled under a clip rectangle, winding",
       "clip rect 0 0 4000 4000\nfillmode winding\nbrush solid color=0x000000\n"
       "pen style=solid width=30 cap=square join=bevel\npath strokefill\nmove 1000 1000\n"
       "lineto 2000 1000 2000 2000\nmove 2500 1000\nlineto 3000 1000 3000 1500\nclose\nend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first;
    EXPECT_EQ(Differences(c.script, false, &first), 0u) << "first at " << first << "\n" << c.script;
  }
}

// A filled rectangle by the older polygon command and by the printer path commands, one beside
// the other: each fills what the engine fills, dot for dot.
TEST_F(Strokes, ARectanglePrintsOneSizeWhicheverCommandCarriesIt) {
  const std::string script = "pen style=null\nbrush solid color=0x000000\nrect 0 0 4720 300\nrect 100 1000 900 1300\n";
  std::string first;
  EXPECT_EQ(Differences(script, true, &first), 0u) << "first at " << first;
  EXPECT_NE(stream_.find("pG"), std::string::npos);
}

// A winding clip path comes to the driver as its region's rectangles: 600 circles make about
// ten thousand. What the page carries under it stays within the page's own cost, and it prints
// what raster mode prints; so does a clip of one-row rectangles (a narrow triangle's rows).
TEST_F(Strokes, AWindingClipOfManyRectanglesCostsNoMoreThanThePage) {
  std::string circles = "fillmode winding\nclip path\npath\n";
  uint32_t seed = 45;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 600; ++i) {
    const int r = 8 + (int)next(40), x = 50 + (int)next(2250), y = 50 + (int)next(3200), k = r * 55 / 100;
    auto pt = [](int a, int b) { return std::to_string(a) + " " + std::to_string(b) + " "; };
    circles += "move " + pt(x + r, y) + "\nbezierto " + pt(x + r, y + k) + pt(x + k, y + r) + pt(x, y + r) +
               pt(x - k, y + r) + pt(x - r, y + k) + pt(x - r, y) + pt(x - r, y - k) + pt(x - k, y - r) +
               pt(x, y - r) + pt(x + k, y - r) + pt(x + r, y - k) + pt(x + r, y) + "\nclose\n";
  }
  circles += "end\n";
  const std::string draw =
      "pen style=null\nbrush solid color=0x000000\nrect 0 0 2350 3350\n"
      "pen style=solid width=40 cap=round join=round\nbrush null\npolyline 50 50 2000 3000 2250 100\n"
      "pen style=solid width=0\nline 30 3000 2300 40\n";
  PrintedPage want, got;
  std::string raster, vector;
  ASSERT_EQ(Print(circles + draw, Mode{"raster", 0x3, -1, 300}, &want, &raster), "");
  ASSERT_EQ(Print(circles + draw, Mode{"vector", 0x41, -1, 300}, &got, &vector), "");
  EXPECT_TRUE(got.problems.empty()) << got.problems[0];
  EXPECT_LE(vector.size(), 2 * raster.size());
  std::string first;
  EXPECT_EQ(CountDifferencesBeyondEdges(got, want, &first), 0u) << "first at " << first;

  const std::string narrow =
      "fillmode winding\nclip path\npath\nmove 1000 1000\nlineto 3000 1040 1000 1080\nclose\nend\n"
      "pen style=null\nbrush solid color=0x000000\nrect 0 0 4000 2000\n";
  EXPECT_EQ(Differences(narrow, true, &first), 0u) << "first at " << first;
}

}  // namespace
}  // namespace qvtest
