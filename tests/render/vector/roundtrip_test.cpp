// Paths of the engine through the path entries in every path method, with printer path
// commands and with the older figure commands, in text and compact form: the decoded figures
// equal the input; the limits of the older commands; the rectangle rounding.
#include "tests/render/vector/vector_support.h"

namespace qvvec {
namespace {

// A path description in 1/16 dots.
struct Op {
  char kind;                  // 'M' move, 'L' lines, 'B' beziers, 'Z' close
  std::vector<POINTFIX> pts;
};

struct PathSpec {
  std::string name;
  std::vector<Op> ops;
};

// Converts dots to 1/16 dots; the cast truncates, which is exact here because every value used is
// a multiple of 1/16.
POINTFIX F(double x, double y) { return POINTFIX{(FIX)(x * 16), (FIX)(y * 16)}; }

// Feeds the ops to the engine's path services. On any failed call the partial path is deleted and
// null is returned.
PATHOBJ* Build(const PathSpec& s) {
  PATHOBJ* ppo = EngCreatePath();
  if (!ppo) return nullptr;
  for (const Op& op : s.ops) {
    std::vector<POINTFIX> pts = op.pts;
    BOOL ok = TRUE;
    if (op.kind == 'M') ok = PATHOBJ_bMoveTo(ppo, pts[0]);
    if (op.kind == 'L') ok = PATHOBJ_bPolyLineTo(ppo, pts.data(), (ULONG)pts.size());
    if (op.kind == 'B') ok = PATHOBJ_bPolyBezierTo(ppo, pts.data(), (ULONG)pts.size());
    if (op.kind == 'Z') ok = PATHOBJ_bCloseFigure(ppo);
    if (!ok) {
      EngDeletePath(ppo);
      return nullptr;
    }
  }
  return ppo;
}

// The figures the description makes, in dots (toward minus infinity).
std::vector<Figure> Expected(const PathSpec& s) {
  // A figure begins when segments follow a move or a close, with the move point as its first
  // point. A close marks the last figure closed, and the next figure then starts at that figure's
  // first point.
  std::vector<Figure> figs;
  Pt move;
  bool pending = false;
  // >> 4 floors toward minus infinity, e.g. -5.5 dots is -88 in 1/16 and -88 >> 4 gives -6.
  auto dot = [](const POINTFIX& p) { return Pt{p.x >> 4, p.y >> 4}; };
  for (const Op& op : s.ops) {
    if (op.kind == 'M') {
      move = dot(op.pts[0]);
      pending = true;
    } else if (op.kind == 'Z') {
      if (!figs.empty()) figs.back().closed = true;
      pending = true;
      move = figs.empty() ? move : figs.back().points.front();
    } else {
      if (pending) {
        figs.push_back(Figure{{move}, "", false});
        pending = false;
      }
      for (const POINTFIX& p : op.pts) {
        figs.back().points.push_back(dot(p));
        figs.back().types.push_back(op.kind);
      }
    }
  }
  return figs;
}

bool HasBeziers(const PathSpec& s) {
  for (const Op& op : s.ops)
    if (op.kind == 'B') return true;
  return false;
}

// Triangles in rows of 20, spaced 30 dots apart: triangle 25 starts at (170,50).
PathSpec Triangles(int n) {
  PathSpec s{std::to_string(n) + " triangles", {}};
  for (int i = 0; i < n; ++i) {
    double x = 20 + (i % 20) * 30, y = 20 + (i / 20) * 30;
    s.ops.push_back({'M', {F(x, y)}});
    s.ops.push_back({'L', {F(x + 20, y), F(x + 10, y + 15)}});
    s.ops.push_back({'Z', {}});
  }
  return s;
}

// The move point plus points-1 line points give points in all. x steps by 1 and wraps every 4000;
// y alternates by 7 and rises by 1 every 4000.
PathSpec Zigzag(int points, bool closed) {
  PathSpec s{std::to_string(points) + (closed ? " closed" : " open") + " zigzag", {}};
  s.ops.push_back({'M', {F(10, 10)}});
  std::vector<POINTFIX> pts;
  for (int i = 1; i < points; ++i) pts.push_back(F(10 + (i % 4000), 10 + (i % 2) * 7 + i / 4000));
  s.ops.push_back({'L', pts});
  if (closed) s.ops.push_back({'Z', {}});
  return s;
}

// 128 and 129 triangles straddle the switch from polygons to the mixed figure command; the zigzags
// straddle the 16381-point polyline limit.
std::vector<PathSpec> Table() {
  return {
      {"open polyline", {{'M', {F(100, 200)}}, {'L', {F(300, 200), F(300, 400)}}}},
      {"closed triangle", {{'M', {F(10, 10)}}, {'L', {F(200, 50), F(60, 300)}}, {'Z', {}}}},
      {"lines and beziers",
       {{'M', {F(500, 500)}},
        {'B', {F(600, 400), F(700, 400), F(800, 500)}},
        {'L', {F(800, 800)}},
        {'B', {F(700, 900), F(600, 900), F(500, 800)}},
        {'Z', {}}}},
      {"negative and fractional",
       {{'M', {F(-5.5, -3.25)}}, {'L', {F(-100.75, 20), F(40.0625, -7), F(3000.9375, 2000.5)}}}},
      {"open then closed figure, beziers",
       {{'M', {F(50, 50)}},
        {'L', {F(150, 60)}},
        {'M', {F(400, 400)}},
        {'B', {F(450, 350), F(550, 350), F(600, 400), F(650, 450), F(550, 550), F(400, 400)}},
        {'Z', {}}}},
      Triangles(128),
      Triangles(129),
      Zigzag(20000, false),
      Zigzag(16381, false),
      Zigzag(16380, true),
      Zigzag(16382, false),
  };
}

struct Config {
  bool pathCmd;
  WORD method;
  bool compact;
  bool fill;
};

std::string Name(const Config& c) {
  return std::string(c.pathCmd ? "path commands" : "figure commands") + ", method " + std::to_string(c.method) +
         (c.compact ? ", compact" : ", text") + (c.fill ? ", fill" : ", stroke");
}

class RoundTrip : public VectorTest {
 protected:
  // Draws the path through the entry and decodes what was sent.
  Decoded Draw(const PathSpec& spec, const Config& c, BOOL* result) {
    // The flags and path method are set anew on each draw, so one fixture serves every
    // configuration.
    pdev_->ulDevFlags = QV_DEV_NEWGEN | (c.pathCmd ? (ULONG)QV_DEV_PATHCMD : 0u) | (c.compact ? (ULONG)QV_DEV_COMPACT : 0u);
    pdev_->page.wPathMethod = c.method;
    PATHOBJ* ppo = Build(spec);
    EXPECT_NE(ppo, nullptr);
    if (!ppo) return {};
    BRUSHOBJ brush{};
    brush.iSolidColor = 0;
    LINEATTRS la{};
    la.elWidth.l = 1;
    *result = c.fill ? DrvFillPath(&so_, ppo, nullptr, &brush, nullptr, 0x0D0D, FP_ALTERNATEMODE)
                     : DrvStrokePath(&so_, ppo, nullptr, nullptr, &brush, nullptr, &la, 0x0D0D);
    EngDeletePath(ppo);
    std::string s = Out();
    // The channel leaves the compact mode at the next text byte: end the stream the same way.
    return Decode(s, !c.fill);
  }
};

TEST_F(RoundTrip, TheDecodedFiguresAreTheInputFiguresInEveryForm) {
  for (const PathSpec& spec : Table()) {
    const std::vector<Figure> want = Expected(spec);
    PATHOBJ* probe = Build(spec);
    // The size is measured once per spec on a separate path, because it decides which fills in the
    // older commands are skipped.
    const ULONG size = QVGetPathInfo(probe);
    EngDeletePath(probe);
    for (int bits = 0; bits < 24; ++bits) {
      // Each of the 24 values is a distinct configuration: bit 0 is pathCmd, (bits >> 1) % 3 the
      // method, (bits / 6) % 2 compact, bits / 12 fill. For example, 7 gives path commands, method
      // 0, compact, stroke.
      Config c{(bits & 1) != 0, (WORD)((bits >> 1) % 3), (bits / 6) % 2 != 0, bits / 12 != 0};
      SCOPED_TRACE(spec.name + ": " + Name(c));
      // Fills above the size limit of the older commands are the engine's.
      if (c.fill && !c.pathCmd && size > QV_PATH_SIZE_MAX) continue;
      BOOL ok = FALSE;
      Decoded d = Draw(spec, c, &ok);
      ASSERT_TRUE(ok);
      ASSERT_EQ(d.error, "");
      std::vector<Figure> expect = want;
      const bool beziers = HasBeziers(spec);
      if (!c.pathCmd) {
        // The older commands: a fill's figures are closed (polygons, the fill form of the mixed
        // figure command); a stroke's closed figures go out in the stroke form of the mixed
        // figure command, its open ones as polylines.
        for (Figure& f : expect)
          if (c.fill) f.closed = true;
      }
      // The text comparison gives a readable failure message; exact equality then also checks
      // points past the twelfth.
      ASSERT_EQ(ToString(d.figures), ToString(expect));
      ASSERT_TRUE(d.figures == expect);
      // Compact output must hold no handled text vector command at all.
      if (c.compact) {
        EXPECT_EQ(d.textVectorCommands, 0);
        EXPECT_GT(d.compactItems, 0);
      } else {
        EXPECT_EQ(d.compactItems, 0);
      }
      if (c.pathCmd) {
        ASSERT_EQ(d.draws.size(), 1u);
        // Path commands draw once, with a second number of 2 for a fill and 0 for a stroke.
        EXPECT_EQ(d.draws[0], c.fill ? "drpG 1;2" : "drpG 1;0");
      } else if (c.fill) {
        // Fills in the older commands use pG unless the path has beziers or more than 128 figures.
        EXPECT_EQ(d.draws, std::vector<std::string>{beziers || want.size() > 128 ? "bG" : "pG"});
      }
    }
  }
}

// The first loop only checks that text and compact drawing succeed; the lG sizes are then read
// from a separate text stroke.
TEST_F(RoundTrip, PolylinesAreCutAt16381PointsAndGoOnFromTheLastPoint) {
  struct Case {
    int points;
    bool closed;
    std::vector<size_t> commands;  // points per lG command
  } cases[] = {
      {20000, false, {16381, 3620}},
      {16381, false, {16381}},
      {16380, true, {}},  // closed figures are no polylines
      {16381, true, {}},
      {16382, false, {16381, 2}},
      {40000, false, {16381, 16381, 7240}},
  };
  for (const Case& k : cases) {
    PathSpec spec = Zigzag(k.points, k.closed);
    SCOPED_TRACE(spec.name);
    for (bool compact : {false, true}) {
      BOOL ok = FALSE;
      Draw(spec, Config{false, 0, compact, false}, &ok);
      ASSERT_TRUE(ok);
    }
    pdev_->ulDevFlags = QV_DEV_NEWGEN;
    pdev_->page.wPathMethod = 0;
    PATHOBJ* ppo = Build(spec);
    LINEATTRS la{};
    la.elWidth.l = 1;
    BRUSHOBJ brush{};
    ASSERT_TRUE(DrvStrokePath(&so_, ppo, nullptr, nullptr, &brush, nullptr, &la, 0x0D0D));
    EngDeletePath(ppo);
    std::vector<size_t> got;
    Pt lastEnd{};
    for (const Cmd& c : Commands(Out())) {
      if (c.name != "lG") continue;
      if (!got.empty()) {
        // A continuation starts at the previous command's last point and counts that point again.
        // So 20000 points give 16381, then 20000 - 16381 + 1 = 3620.
        EXPECT_EQ(c.nums[0], lastEnd.x);
        EXPECT_EQ(c.nums[1], lastEnd.y);
      }
      // Each point is one pair of numbers.
      got.push_back(c.nums.size() / 2);
      lastEnd = Pt{c.nums[c.nums.size() - 2], c.nums.back()};
    }
    EXPECT_EQ(got, k.commands);
  }
}

TEST_F(RoundTrip, FillsOf128FiguresArePolygonsAndOf129AMixedFigureCommand) {
  Flags(0, QV_DEV_PATHCMD);
  for (int n : {127, 128, 129}) {
    PATHOBJ* ppo = Build(Triangles(n));
    BRUSHOBJ brush{};
    ASSERT_TRUE(DrvFillPath(&so_, ppo, nullptr, &brush, nullptr, 0x0D0D, FP_ALTERNATEMODE));
    EngDeletePath(ppo);
    std::vector<std::string> l = Listing(Out());
    // 128 figures still fit in pG; 129 switch to a single bG.
    EXPECT_EQ(Count(l, "pG"), n <= 128 ? 1 : 0) << n;
    EXPECT_EQ(Count(l, "bG"), n <= 128 ? 0 : 1) << n;
  }
}

TEST_F(RoundTrip, AnAxisAlignedRectangleIsRoundedInward) {
  struct Case {
    std::vector<POINTFIX> corners;  // after the start point
    const char* want;
  } cases[] = {
      // Clockwise on the page from (10,10) to (20,20).
      {{F(20, 10), F(20, 20), F(10, 20), F(10, 10)}, "mvpG 0;10;10|lnpG 0;4;19;10;19;19;10;19;10;10"},
      // Counter-clockwise.
      {{F(10, 20), F(20, 20), F(20, 10), F(10, 10)}, "mvpG 0;10;10|lnpG 0;4;10;19;19;19;19;10;10;10"},
      // Not a rectangle: unchanged.
      {{F(20, 10), F(25, 20), F(10, 20), F(10, 10)}, "mvpG 0;10;10|lnpG 0;4;20;10;25;20;10;20;10;10"},
  };
  for (const Case& k : cases) {
    // Each case is a closed figure that starts at (10,10).
    PathSpec spec{"rect", {{'M', {F(10, 10)}}, {'L', k.corners}, {'Z', {}}}};
    PATHOBJ* ppo = Build(spec);
    BRUSHOBJ brush{};
    ASSERT_TRUE(DrvFillPath(&so_, ppo, nullptr, &brush, nullptr, 0x0D0D, FP_ALTERNATEMODE));
    EngDeletePath(ppo);
    std::string got;
    for (const std::string& s : Listing(Out()))
      if (s.rfind("mvpG", 0) == 0 || s.rfind("lnpG", 0) == 0) got += (got.empty() ? "" : "|") + s;
    // For a rectangle, coordinates on its right and bottom edges drop by one dot, e.g. (20,20)
    // becomes (19,19), while left and top stay. The non-rectangle is written as given.
    EXPECT_EQ(got, k.want);
  }
}

TEST_F(RoundTrip, CoordinatesBeyondTheCompactRangeGoOutAsText) {
  // ±40000 dots lie outside the compact range, so no compact item may appear even though compact
  // output is on.
  PathSpec spec{"far", {{'M', {F(10, 10)}}, {'L', {F(40000, 10), F(-40000, 50)}}}};
  for (bool pathCmd : {true, false}) {
    BOOL ok = FALSE;
    Decoded d = Draw(spec, Config{pathCmd, 1, true, false}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.compactItems, 0);
    EXPECT_TRUE(d.figures == Expected(spec)) << ToString(d.figures);
  }
}

TEST_F(RoundTrip, CompactPrinterPathBytes) {
  // Begin 1; move 0,7,7; one line segment to 8,7; end; draw 1;0 after the mode switch.
  Flags(QV_DEV_COMPACT);
  PathSpec spec{"short", {{'M', {F(7, 7)}}, {'L', {F(8, 7)}}}};
  PATHOBJ* ppo = Build(spec);
  LINEATTRS la{};
  la.elWidth.l = 1;
  BRUSHOBJ brush{};
  // Drains earlier output so that s holds only this stroke.
  Out();
  ASSERT_TRUE(DrvStrokePath(&so_, ppo, nullptr, nullptr, &brush, nullptr, &la, 0x0D0D));
  EngDeletePath(ppo);
  std::string s = Out();
  const std::string compact = "\x1D" "1;1ecE" "\x01\xF6" "\x50\x70\x7F\x80" "\x50\x10\x80\x7F\x90"
                              "\xF7" "\x01\x5F\xD0";
  // On failure the listing size is printed as a hint to what was written instead.
  EXPECT_NE(s.find(std::string("\x1D" "2cmE") + compact), std::string::npos) << Listing(s).size();
}

}  // namespace
}  // namespace qvvec
