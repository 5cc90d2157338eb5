// Seeded random pages in vector mode against raster mode: paths with lines and curves, filled in
// both fill modes, stroked with wide and dashed pens of every cap and join, under clip rectangles
// and clip paths (of figures nested in each other too), reaching past every edge of the page,
// with images, raster operations and brushes; every model at both resolutions, in the build under
// test. Each page, painted from its stream by the raster interpreter, equals raster mode's within
// one dot at edges.
//
// Left out, as the two modes draw them differently by design: curves under dashed pens (a dash
// falls where the length along the curve says, and each mode follows a curve by its own lines);
// dashed paths of several figures (the printer begins the pattern again at each figure, the
// engine goes on with it); curves under wide pens with miter joins, other than ellipses (the tip
// of a miter at a curve's end turns with the first line each mode follows the curve by, and
// moves by that angle times its length: a fraction of a degree is two dots); hatch brushes (the
// printer's hatch is 32 dots where the engine's is 8: the mode tests compare them by their own
// rule); cosmetic styled pens (the printer steps a style
// along the line's length, the engine along its major axis); grays and gray images (the printer's
// halftone is not the engine's); raster operations of pens and brushes that read the page (where
// two drawings' edges lie within a dot of each other, an exclusive-or turns the dot that one mode
// draws and the other does not into a sliver of its own); and text.
#include <cmath>
#include <random>

#include "tests/render/image/modeprint.h"

namespace qvtest {
namespace {

#if defined(QV_SANITIZED)
constexpr int kPagesPerCase = 3;
constexpr int kClipRunsPerCase = 1;
#else
constexpr int kPagesPerCase = 20;
constexpr int kClipRunsPerCase = 4;
#endif

// A page script from a seed, for a page of w x h dots.
class PageMaker {
 public:
  PageMaker(uint32_t seed, int w, int h) : rng_(seed), w_(w), h_(h) {}

  std::string Page() {
    std::string s;
    const int calls = 3 + Int(0, 7);
    for (int i = 0; i < calls; ++i) {
      switch (Int(0, 9)) {
        case 0: s += Clip(); break;
        case 1: s += Brush(); break;
        case 2: s += Pen(); break;
        case 3: s += Int(0, 1) ? "fillmode winding\n" : "fillmode alternate\n"; break;
        case 4: s += Image(); break;
        case 5: s += "rop2 " + std::to_string(Pick({13, 13, 1, 16, 4})) + "\n"; break;
        default: s += Figure(); break;
      }
    }
    return s;
  }

  // Pages of runs of calls under a few clips: a clip path kept over drawings of every kind,
  // changed between them to the other path, to the same path's region made again, to a
  // rectangle or to none; the clip lasts over the page breaks. A rectangle over the whole page
  // shows the clip it is drawn under.
  std::string ClipRuns(int pages) {
    const std::string paths[2] = {"clip path\npath\n" + PathBody(2) + "end\n", NestedClip()};
    const std::string whole = "rect 0 0 " + std::to_string(w_) + " " + std::to_string(h_) + "\n";
    std::string s = "brush solid color=0x000000\n" + paths[0];
    for (int p = 0; p < pages; ++p) {
      if (p) s += "page\n";
      for (int k = 4 + Int(0, 12); k > 0; --k) {
        switch (Int(0, 12)) {
          case 0: s += paths[Int(0, 1)]; break;
          case 1: s += Int(0, 1) ? "clip none\n" : "clip rect" + Pt() + Pt() + "\n"; break;
          case 2: s += Pen(); break;
          case 3: s += Brush(); break;
          case 4: s += Image(); break;
          case 5: s += "brush solid color=" + Colour() + "\n" + whole; break;
          default: s += Figure(); break;
        }
      }
    }
    return s;
  }

 private:
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  int Pick(std::initializer_list<int> v) { return v.begin()[Int(0, (int)v.size() - 1)]; }
  // A coordinate on or beyond the page: a fifth of them past one of its edges.
  int X() { return Int(0, 4) ? Int(0, w_) : Pick({-Int(1, w_ / 8), w_ + Int(1, w_ / 8)}); }
  int Y() { return Int(0, 4) ? Int(0, h_) : Pick({-Int(1, h_ / 8), h_ + Int(1, h_ / 8)}); }
  std::string Pt() { return " " + std::to_string(X()) + " " + std::to_string(Y()); }
  // A point near another, so that figures are of every size.
  std::string Near(int& x, int& y, int reach) {
    x += Int(-reach, reach);
    y += Int(-reach, reach);
    return " " + std::to_string(x) + " " + std::to_string(y);
  }
  std::string Colour() { return Int(0, 2) ? "0x000000" : "0xFFFFFF"; }

  std::string Pen() {
    dashed_ = miter_ = false;
    if (!Int(0, 7)) return "pen style=null\n";
    const char* caps[] = {"round", "square", "flat"};
    const char* joins[] = {"round", "bevel", "miter"};
    const bool cosmetic = !Int(0, 3);
    const int width = cosmetic ? Int(0, 1) : Int(2, 120);
    std::string style = "solid";
    if (!cosmetic && !Int(0, 2)) style = Pick({0, 1, 2, 3}) == 0 ? "dash" : Int(0, 1) ? "dot" : "dashdot";
    dashed_ = style != "solid";
    const int join = Int(0, 2);
    miter_ = !cosmetic && join == 2;
    std::string s = "pen style=" + style + " width=" + std::to_string(width) + " color=" + Colour() +
                    " cap=" + caps[Int(0, 2)] + " join=" + joins[join];
    if (!cosmetic && style == "solid" && !Int(0, 3) && (dashed_ = true))
      s += " dashes=" + std::to_string(Int(1, 200)) + "," + std::to_string(Int(20, 200));
    return s + "\n";
  }

  std::string Brush() {
    switch (Int(0, 4)) {
      case 0: return "brush null\n";
      case 1: return "brush pattern=p" + std::to_string(Pick({5, 8, 16})) + ".pbm\n";
      default: return "brush solid color=" + Colour() + "\n";
    }
  }

  std::string Clip() {
    switch (Int(0, 4)) {
      case 0: return "clip none\n";
      case 1: return "clip rect" + Pt() + Pt() + "\n";
      case 2: {
        // A clip path, alone or after a clip rectangle.
        std::string s = Int(0, 1) ? "clip rect" + Pt() + Pt() + "\n" : "";
        return s + "clip path\npath\n" + PathBody(2) + "end\n";
      }
      default: return NestedClip();
    }
  }

  // Figures nested in each other, each turning either way: rings under the alternate fill
  // mode, and under the winding one as their turns add up.
  std::string NestedClip() {
    std::string s = "clip path\npath\n";
    const int x = X(), y = Y(), levels = Int(2, 3);
    for (int k = 0; k < levels; ++k) {
      const int r = (levels - k) * Int(w_ / 40, w_ / 10), turn = Int(0, 1) ? 1 : -1;
      const int corners = Int(3, 7);
      for (int c = 0; c <= corners; ++c) {
        const double a = turn * 2 * M_PI * c / corners;
        s += std::string(c ? "lineto " : "move ") + std::to_string(x + (int)(r * std::cos(a))) + " " +
             std::to_string(y + (int)(r * std::sin(a))) + "\n";
      }
      s += "close\n";
    }
    return s + "end\n";
  }

  std::string Image() {
    const int x = X(), y = Y();
    return "image " + std::string(Int(0, 1) ? "dot" : "p16") + ".pbm " + std::to_string(x) + " " + std::to_string(y) +
           " " + std::to_string(x + Int(1, w_ / 3)) + " " + std::to_string(y + Int(1, h_ / 3)) + " rop=0x" +
           std::string(Int(0, 1) ? "CCCC" : Int(0, 1) ? "F0F0" : "8888") + "\n";
  }

  // Figures of lines and curves, some closed; one figure of lines only under a dashed pen, lines
  // only under a wide pen with miter joins (clip paths, which no pen strokes, take curves always).
  std::string PathBody(int maxFigures, bool curves = true) {
    std::string s;
    const int figures = Int(1, maxFigures);
    const int reach = Pick({w_ / 30, w_ / 6, w_ / 2});
    for (int f = 0; f < figures; ++f) {
      int x = X(), y = Y();
      s += "move " + std::to_string(x) + " " + std::to_string(y) + "\n";
      const int segments = Int(1, 5);
      for (int k = 0; k < segments; ++k) {
        if (Int(0, 2) || !curves) {
          s += "lineto" + Near(x, y, reach) + "\n";
        } else {
          std::string b = "bezierto";
          for (int j = 0; j < 3; ++j) b += Near(x, y, reach);
          s += b + "\n";
        }
      }
      if (Int(0, 1)) s += "close\n";
    }
    return s;
  }

  std::string Figure() {
    int x = X(), y = Y();
    const int reach = Pick({w_ / 20, w_ / 5, w_ / 2});
    int kind = Int(0, 7);
    if ((dashed_ && (kind == 4 || kind == 5)) || (miter_ && kind == 5)) kind = 2;
    switch (kind) {
      case 0: return "line" + Pt() + Pt() + "\n";
      case 1: {
        std::string s = "polyline " + std::to_string(x) + " " + std::to_string(y);
        for (int k = Int(1, 6); k > 0; --k) s += Near(x, y, reach);
        return s + "\n";
      }
      case 2: {
        std::string s = "polygon " + std::to_string(x) + " " + std::to_string(y);
        for (int k = Int(2, 6); k > 0; --k) s += Near(x, y, reach);
        return s + "\n";
      }
      case 3: return "rect " + std::to_string(x) + " " + std::to_string(y) + Near(x, y, reach) + "\n";
      case 4: return "ellipse " + std::to_string(x) + " " + std::to_string(y) + Near(x, y, reach) + "\n";
      case 5: {
        std::string s = "bezier " + std::to_string(x) + " " + std::to_string(y);
        for (int k = 3 * Int(1, 2); k > 0; --k) s += Near(x, y, reach);
        return s + "\n";
      }
      default: {
        const char* modes[] = {"stroke", "fill", "strokefill"};
        const std::string mode = modes[Int(0, 2)];
        return "path " + mode + "\n" + PathBody(dashed_ ? 1 : 3, !dashed_ && !miter_) + "end\n";
      }
    }
  }

  std::mt19937 rng_;
  int w_, h_;
  bool dashed_ = false;  // the pen is dashed
  bool miter_ = false;   // the pen is wide with miter joins
};

struct Setting {
  int model, resolution;
};

void PrintTo(const Setting& s, std::ostream* os) { *os << "model " << s.model << " at " << s.resolution << " dpi"; }

class RandomPages : public ModePrintTest, public ::testing::WithParamInterface<Setting> {
 protected:
  void SetUp() override {
    ModePrintTest::SetUp();
    Install(GetParam().model);
    WritePictures({5, 8, 16});
    const int dpi = GetParam().resolution;
    raster_ = {"raster", 0x3, -1, dpi};
    vector_ = {"vector", 0x40, -1, dpi};
    compact_ = {"compact", 0x41, -1, dpi};
    ASSERT_EQ(Print("", raster_, &blank_), "");
  }
  Mode raster_{}, vector_{}, compact_{};
  PrintedPage blank_;  // the page's size
};

TEST_P(RandomPages, VectorModePrintsWhatRasterModePrints) {
  const Setting s = GetParam();
  const Mode &raster = raster_, &vector = vector_, &compact = compact_;
  const PrintedPage& blank = blank_;
  for (int k = 0; k < kPagesPerCase; ++k) {
    const uint32_t seed = (uint32_t)(s.model * 100000 + s.resolution * 100 + k);
    const std::string script = PageMaker(seed, blank.width, blank.height).Page();
    PrintedPage want;
    ASSERT_EQ(Print(script, raster, &want), "") << "seed " << seed << "\n" << script;
    for (const Mode& m : {vector, compact}) {
      PrintedPage got;
      ASSERT_EQ(Print(script, m, &got), "") << "seed " << seed << "\n" << script;
      std::string first;
      const size_t n = CountDifferencesBeyondEdges(got, want, &first);
      EXPECT_TRUE(got.problems.empty() && n == 0)
          << m.name << ", seed " << seed << ": " << n << " dots differ, the first at " << first << "; "
          << (got.problems.empty() ? "" : got.problems[0]) << "\n" << script;
    }
  }
}

std::string SettingName(const ::testing::TestParamInfo<Setting>& i) {
  return "Model" + std::to_string(i.param.model) + "At" + std::to_string(i.param.resolution);
}

INSTANTIATE_TEST_SUITE_P(EveryModel, RandomPages,
                         ::testing::Values(Setting{1, 300}, Setting{1, 600}, Setting{2, 300}, Setting{2, 600},
                                           Setting{3, 300}, Setting{3, 600}, Setting{4, 300}, Setting{4, 600}),
                         SettingName);

// Runs of calls under a clip path that the printer keeps from call to call: each change of the
// clip (another path, the same region made again, a rectangle, none, an image clipped to the
// path's bounds, a page break) shows on every page as raster mode draws it. The clip's road
// is the same at every resolution: every model at 300 dpi.
class ClipRuns : public RandomPages {};

TEST_P(ClipRuns, AClipPathKeptOverCallsClipsAsRasterModeDoes) {
  const Setting s = GetParam();
  const Mode &raster = raster_, &vector = vector_, &compact = compact_;
  const PrintedPage& blank = blank_;
  for (int k = 0; k < kClipRunsPerCase; ++k) {
    const uint32_t seed = (uint32_t)(s.model * 100000 + s.resolution * 100 + 50 + k);
    const std::string script = PageMaker(seed, blank.width, blank.height).ClipRuns(3);
    std::vector<PrintedPage> want;
    ASSERT_EQ(Print(script, raster, nullptr, nullptr, &want), "") << "seed " << seed << "\n" << script;
    for (const Mode& m : {vector, compact}) {
      std::vector<PrintedPage> got;
      ASSERT_EQ(Print(script, m, nullptr, nullptr, &got), "") << "seed " << seed << "\n" << script;
      ASSERT_EQ(got.size(), want.size());
      for (size_t p = 0; p < got.size(); ++p) {
        // Differences over a hundredth of the page are counted as they are (the count of those
        // beyond edges takes minutes for millions of dots).
        std::string at;
        size_t n = CountDifferences(got[p], want[p].bits.data(), want[p].stride, &at);
        if (n <= (size_t)got[p].width * (size_t)got[p].height / 100)
          n = CountDifferencesBeyondEdges(got[p], want[p], &at);
        EXPECT_TRUE(got[p].problems.empty() && n == 0)
            << m.name << ", seed " << seed << ", page " << p + 1 << ": " << n << " dots differ, the first at " << at
            << "; " << (got[p].problems.empty() ? "" : got[p].problems[0]) << "\n" << script;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, ClipRuns,
                         ::testing::Values(Setting{1, 300}, Setting{2, 300}, Setting{3, 300}, Setting{4, 300}),
                         SettingName);

// Calls under one clip path: their bytes grow by the calls alone, in both forms, whatever the
// calls draw (the printer keeps the path over the drawn paths too).
class ClipPathCost : public ModePrintTest {
 protected:
  void SetUp() override {
    ModePrintTest::SetUp();
    Install(1);
  }
};

TEST_F(ClipPathCost, CallsUnderOneClipPathGrowByTheCallsAlone) {
  // 200 small squares.
  std::string clip = "clip path\npath\n";
  for (int i = 0; i < 200; ++i) {
    const std::string x = std::to_string(100 + i % 20 * 200), y = std::to_string(100 + i / 20 * 300);
    const std::string r = std::to_string(170 + i % 20 * 200), b = std::to_string(150 + i / 20 * 300);
    clip += "move " + x + " " + y + "\nlineto " + r + " " + y + " " + r + " " + b + " " + x + " " + b + "\nclose\n";
  }
  clip += "end\n";
  const struct {
    const char* name;
    std::string call;
  } kinds[] = {
      {"line", "line 0 0 4000 6000\n"},
      {"cosmetic line", "pen width=1\nline 0 0 4000 6000\n"},
      {"polygon", "polygon 0 0 4000 100 2000 6000\n"},
      {"path fill", "path fill\nmove 0 0\nlineto 4000 0 4000 6000\nclose\nend\n"},
      {"wide polyline", "polyline 0 0 4000 100 2000 6000\n"},
      {"rect", "rect 10 10 4000 6000\n"},
      {"text", "text 100 100 \"Kept\"\n"},
  };
  const std::string setup = "pen width=20\nfont face=\"Courier SWC\" height=-100\n";
  for (const Mode& m : {Mode{"vector", 0x40, -1, 600}, Mode{"compact", 0x41, -1, 600}}) {
    auto bytes = [&](const std::string& script) {
      std::string stream;
      EXPECT_EQ(Print(script, m, nullptr, &stream), "") << script;
      return (long)stream.size();
    };
    for (const auto& k : kinds) {
      auto calls = [&](int n) {
        std::string c;
        for (int i = 0; i < n; ++i) c += k.call;
        return c;
      };
      // What the clip path adds to one call, and what 20 calls more add to 10 under it.
      const long path = bytes(setup + clip + calls(1)) - bytes(setup + calls(1));
      ASSERT_GT(path, 2000) << m.name << ", " << k.name;
      const long more = bytes(setup + clip + calls(30)) - bytes(setup + clip + calls(10));
      EXPECT_LT(more, path) << m.name << ", " << k.name << ": 20 calls cost " << more << " bytes, the clip path "
                            << path;
    }
  }
}

}  // namespace
}  // namespace qvtest
