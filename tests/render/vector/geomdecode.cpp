// The geometry decoder of the vector tests.
#include "tests/render/vector/geomdecode.h"

#include <cstdlib>
#include <sstream>

namespace qvvec {

// Compact command numbers to names.
static const char* const kCompactNames[] = {"",     "bG",   "lG",   "pG",   "eG",   "rG",   "bgpG",
                                            "enpG", "mvpG", "lnpG", "bzpG", "clpG", "capG", "drpG"};

// Flattens the parsed stream into vector commands. A text command keeps its name and its
// parameters read as base-10 integers, a compact item takes its name from the table by command
// number, and every other item is dropped.
std::vector<Cmd> Commands(std::string_view stream) {
  std::vector<Cmd> out;
  for (const qvstream::Item& it : qvstream::Parse(stream)) {
    Cmd c;
    if (it.kind == qvstream::ItemKind::Command) {
      c.name = it.name;
      // strtol gives 0 for a parameter that holds no number, so such a parameter still takes a
      // slot.
      for (const std::string& p : it.params) c.nums.push_back((int32_t)std::strtol(p.c_str(), nullptr, 10));
    } else if (it.kind == qvstream::ItemKind::Compact) {
      // The table has 14 entries with an empty name at 0, so only numbers 1 to 13 are looked up
      // and any other compact item is skipped.
      if (it.command <= 0 || it.command > 13) continue;
      c.name = kCompactNames[it.command];
      c.nums = it.values;
      c.compact = true;
    } else {
      continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

// Decoding state for one Decode call: the result, the relative chain of the figure commands, the
// current point of the printer path commands, and what is needed to join a cut polyline.
struct State {
  Decoded d;
  bool relative = false;   // sarG 1 or 2 in force
  Pt prev;                 // the previous point of the relative chain
  Pt cur;                  // printer path: current point
  bool lastWasFullLine = false;
  Pt lastLineEnd;

  // Only the first failure is kept, so later messages that follow from it do not hide the cause.
  void Fail(const std::string& why) {
    if (d.error.empty()) d.error = why;
  }
  // Turns a figure-command pair into an absolute point. In relative mode it is an offset from the
  // previous point, e.g. prev (5,5) and pair (2,3) give (7,8), which becomes the new prev.
  Pt Chain(int32_t x, int32_t y) {
    Pt p = relative ? Pt{prev.x + x, prev.y + y} : Pt{x, y};
    prev = p;
    return p;
  }
};

// Reads numbers off a command.
struct Reader {
  const std::vector<int32_t>& v;
  size_t i = 0;
  bool ok = true;
  // Reading past the end gives 0 and clears ok for good, so callers can read a whole group and
  // test ok once.
  int32_t Next() {
    if (i >= v.size()) {
      ok = false;
      return 0;
    }
    return v[i++];
  }
  bool Done() const { return i == v.size(); }
};

// A mode, a count n, then n pairs, appended to the last figure. Mode 1 makes each pair relative to
// the current point, e.g. current (10,10) and pair (3,-2) give (13,8); any other mode takes the
// pairs as absolute.
void PrinterSegment(State& s, const Cmd& c) {
  Reader r{c.nums};
  int32_t mode = r.Next(), n = r.Next();
  if (s.d.figures.empty()) return s.Fail(c.name + " before a move");
  for (int32_t k = 0; k < n && r.ok; ++k) {
    int32_t x = r.Next(), y = r.Next();
    s.cur = mode == 1 ? Pt{s.cur.x + x, s.cur.y + y} : Pt{x, y};
    s.d.figures.back().pts.push_back(s.cur);
  }
  if (!r.ok || !r.Done()) s.Fail(c.name + ": count and points differ");
}

// Sets prev to the first point, so relative pairs chain from it.
void Polyline(State& s, const Cmd& c) {
  Reader r{c.nums};
  Pt first{r.Next(), r.Next()};
  s.prev = first;
  Figure f;
  // A command that continues a figure cut at the point limit starts at its last point.
  const bool continues = s.lastWasFullLine && first == s.lastLineEnd && !s.d.figures.empty();
  if (!continues) f.pts.push_back(first);
  // count includes the first point, so it can be compared with the 16381-point limit.
  size_t count = 1;
  while (r.ok && !r.Done()) {
    int32_t x = r.Next(), y = r.Next();
    if (!r.ok) break;
    f.pts.push_back(s.relative ? Pt{s.prev.x + x, s.prev.y + y} : Pt{x, y});
    s.prev = f.pts.back();
    ++count;
  }
  if (!r.ok) s.Fail("lG: odd number of coordinates");
  if (continues) {
    auto& pts = s.d.figures.back().pts;
    pts.insert(pts.end(), f.pts.begin(), f.pts.end());
  } else {
    s.d.figures.push_back(f);
  }
  // Only a polyline of exactly 16381 points can be cut; the next lG joins it only if it starts at
  // this end point.
  s.lastWasFullLine = count == 16381;
  s.lastLineEnd = s.prev;
  s.d.draws.push_back("lG");
}

// A figure count, then for each figure a point count and its pairs, all through Chain, so a
// relative chain runs on across figures.
void Polygon(State& s, const Cmd& c) {
  Reader r{c.nums};
  int32_t figs = r.Next();
  for (int32_t f = 0; f < figs && r.ok; ++f) {
    Figure fig;
    int32_t n = r.Next();
    for (int32_t k = 0; k < n && r.ok; ++k) {
      int32_t x = r.Next(), y = r.Next();
      fig.pts.push_back(s.Chain(x, y));
    }
    s.d.figures.push_back(fig);
  }
  if (!r.ok || !r.Done()) s.Fail("pG: counts and points differ");
  s.d.draws.push_back("pG");
}

// The figure's point count n (start included), its start point, then groups of lines (1) or
// beziers (3) until n points are read.
bool MixedFigure(State& s, Reader& r, Figure& fig) {
  int32_t n = r.Next();
  int32_t x = r.Next(), y = r.Next();
  fig.pts.push_back(s.Chain(x, y));
  // have counts the start point as n does, e.g. n = 4 is the start point plus one bezier group of
  // 3.
  int32_t have = 1;
  while (have < n && r.ok) {
    int32_t kind = r.Next(), count = r.Next();
    if (kind != 1 && kind != 3) {
      s.Fail("bG: segment kind " + std::to_string(kind));
      return false;
    }
    if (kind == 3 && count % 3 != 0) {
      s.Fail("bG: bezier group not of three points");
      return false;
    }
    for (int32_t k = 0; k < count && r.ok; ++k) {
      int32_t px = r.Next(), py = r.Next();
      fig.pts.push_back(s.Chain(px, py));
    }
    have += count;
  }
  // A mismatch is recorded but the figure is kept; the return value only reports whether the
  // numbers ran out.
  if (have != n) s.Fail("bG: groups exceed the point count");
  return r.ok;
}

// Stroke form: header 1, closed flag, 1, then one figure. Fill form: figure count, 1, 1, then that
// many figures, left open.
void Mixed(State& s, const Cmd& c, bool strokeForm) {
  Reader r{c.nums};
  if (strokeForm) {
    int32_t one = r.Next(), closed = r.Next(), one2 = r.Next();
    if (one != 1 || one2 != 1) s.Fail("bG: stroke form header");
    Figure fig;
    fig.closed = closed == 1;
    MixedFigure(s, r, fig);
    s.d.figures.push_back(fig);
  } else {
    int32_t figs = r.Next(), one = r.Next(), one2 = r.Next();
    if (one != 1 || one2 != 1) s.Fail("bG: fill form header");
    for (int32_t f = 0; f < figs && r.ok; ++f) {
      Figure fig;
      if (!MixedFigure(s, r, fig)) break;
      s.d.figures.push_back(fig);
    }
  }
  if (!r.ok || !r.Done()) s.Fail("bG: numbers left or missing");
  s.d.draws.push_back("bG");
}

// Joins the numbers with ';', e.g. {1,2} gives "1;2", the form the draw entries are compared in.
std::string Nums(const Cmd& c) {
  std::string s;
  for (size_t i = 0; i < c.nums.size(); ++i) s += (i ? ";" : "") + std::to_string(c.nums[i]);
  return s;
}

}  // namespace

// Walks the commands in order, tracking path nesting in inPath. Each command is checked where it
// may appear and adds to the figures, the draws or the error.
Decoded Decode(std::string_view stream, bool strokeForm) {
  State s;
  bool inPath = false;
  for (const Cmd& c : Commands(stream)) {
    // Counted for every compact item, even one not handled below; textVectorCommands counts only
    // handled text commands other than sarG.
    if (c.compact) ++s.d.compactItems;
    const std::string& n = c.name;
    // Any other command, handled or not, prevents the next lG from joining a cut polyline.
    if (n != "lG") s.lastWasFullLine = false;
    if (n == "sarG") {
      s.relative = !c.nums.empty() && c.nums[0] != 0;
      s.prev = Pt{0, 0};
    } else if (n == "bgpG") {
      if (inPath) s.Fail("bgpG inside a path");
      inPath = true;
    } else if (n == "mvpG") {
      if (!inPath) s.Fail("mvpG outside a path");
      if (c.nums.size() != 3 || c.nums[0] != 0) s.Fail("mvpG numbers");
      Figure f;
      // Missing numbers read as 0 so the figure still starts; the size check above has already
      // recorded the error.
      s.cur = Pt{c.nums.size() > 1 ? c.nums[1] : 0, c.nums.size() > 2 ? c.nums[2] : 0};
      f.pts.push_back(s.cur);
      s.d.figures.push_back(f);
    } else if (n == "lnpG" || n == "bzpG") {
      if (!inPath) s.Fail(n + " outside a path");
      PrinterSegment(s, c);
    } else if (n == "clpG") {
      if (!inPath || s.d.figures.empty()) s.Fail("clpG outside a figure");
      else s.d.figures.back().closed = true;
    } else if (n == "enpG") {
      if (!inPath) s.Fail("enpG outside a path");
      inPath = false;
    } else if (n == "drpG" || n == "capG") {
      if (inPath) s.Fail(n + " before enpG");
      s.d.draws.push_back(n + " " + Nums(c));
    } else if (n == "lG") {
      Polyline(s, c);
    } else if (n == "pG") {
      Polygon(s, c);
    } else if (n == "bG") {
      Mixed(s, c, strokeForm);
    } else {
      continue;
    }
    if (!c.compact && n != "sarG") ++s.d.textVectorCommands;
  }
  if (inPath) s.Fail("path without enpG");
  return s.d;
}

// One line per figure, e.g. "closed 3: 10,10 200,10 100,150". Points past the twelfth are shown as
// " ..." to keep long figures readable in a failure message.
std::string ToString(const std::vector<Figure>& figs) {
  std::ostringstream o;
  for (const Figure& f : figs) {
    o << (f.closed ? "closed" : "open") << " " << f.pts.size() << ":";
    size_t shown = 0;
    for (const Pt& p : f.pts) {
      if (++shown > 12) {
        o << " ...";
        break;
      }
      o << " " << p.x << "," << p.y;
    }
    o << "\n";
  }
  return o.str();
}

}  // namespace qvvec
