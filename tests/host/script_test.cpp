// The page-script reader: every call of the format is read, pages and device-mode settings are
// placed, and a line that cannot be read is named by its number.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/script.h"
#include "tests/support/hostrun.h"

namespace {

using host::ParseScript;
using host::Script;

// Each test gets its own directory holding three small files. `one.pbm` is a binary PBM of one
// pixel. `gray.pgm` is a one-pixel PGM. `not.pbm` carries a PBM name but a GIF header, so the
// cases below show that files are judged by content, not by name.
class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvtest::PrivateDir("printhost.script");
    // A fatal failure in SetUp keeps the test body from running, so no test reads or writes files
    // beside an empty directory name.
    ASSERT_FALSE(dir_.empty());
    // The P4 header gives width and height 1, and the single raster byte holds the row's one pixel
    // in its top bit.
    std::ofstream(dir_ + "/one.pbm") << "P4\n1 1\n\x80";
    // The P5 header gives width and height 1 and a maximum value of 255, followed by one gray
    // byte.
    std::ofstream(dir_ + "/gray.pgm") << "P5\n1 1\n255\n\x80";
    std::ofstream(dir_ + "/not.pbm") << "GIF89a";
  }
  void TearDown() override { qvtest::RemoveDir(dir_); }
  // Passing `dir_` as the base makes relative file names in the script resolve against it:
  // `gray.pgm` becomes `dir_ + "/gray.pgm"`, as CallsKeepWhatTheirLinesSay checks.
  bool Parse(const std::string& text, Script& s, std::string& error) { return ParseScript(text, dir_, s, error); }
  std::string dir_;
};

TEST_F(ScriptTest, EveryCallOfTheFormatIsRead) {
  const char* lines[] = {
      "doc copies=2 orientation=2 papersize=9 duplex=2 collate=1 formname=\"A4 210 x 297 mm\" private=0:c300",
      "pen style=dashdot width=3 color=0x102030 cap=round join=miter dashes=10,5,2",
      "pen style=null",
      "brush solid color=0xFFFFFF",
      "brush null",
      "brush hatch=diagcross color=0x000000",
      "brush pattern=one.pbm",
      "fillmode winding",
      "rop2 16",
      "bkmode transparent",
      "bkcolor 0x00ff00",
      "clip none",
      "clip rect 0 0 100 100",
      "line 0 0 -10 0x20",
      "polyline 0 0 10 10 20 0",
      "polygon 0 0 10 10 20 0",
      "rect 1 2 3 4",
      "ellipse 1 2 3 4",
      "bezier 0 0 1 1 2 2 3 3 4 4 5 5 6 6",
      "path strokefill",
      "  move 0 0",
      "  lineto 10 0 10 10",
      "  bezierto 1 1 2 2 3 3",
      "  close",
      "end",
      "clip path",
      "path",
      "  move 0 0",
      "end",
      "font face=\"Courier New\" height=100 width=50 weight=700 italic underline strikeout escapement=-900",
      "textcolor 0x000000",
      "text 10 20 \"say \\\"hi\\\" \\\\ \xC3\xA9\"  # a comment",
      "image gray.pgm 0 0 10 10 rop=0xCC mask=one.pbm",
      "escape 19 0100ff",
      "escape 4096",
      "page",
      "doc orientation=1",
      "rect 0 0 1 1",
  };
  std::string text;
  for (const char* l : lines) text += std::string(l) + "\n";
  Script s;
  std::string error;
  // Streaming the error into the assertion prints the parser's "line N: ..." message if the parse
  // fails.
  ASSERT_TRUE(Parse(text, s, error)) << error;
  // The single `page` line splits the script into two pages.
  ASSERT_EQ(s.pages.size(), 2u);
  // All seven settings come from the first `doc` line, one per key. The later `doc orientation=1`
  // follows `page`, so it lands in `pages[1].settings` rather than in the script-wide list.
  ASSERT_EQ(s.settings.size(), 7u);
  EXPECT_EQ(s.settings[0].field, "copies");
  EXPECT_EQ(s.settings[0].value, 2);
  // Index 5 is `formname`, and its quoted value is kept as UTF-16 with the blanks inside the
  // quotes preserved.
  EXPECT_EQ(s.settings[5].text, u"A4 210 x 297 mm");
  // `private=0:c300` is an offset, a colon, then hex pairs. The pairs `c3` and `00` become the two
  // bytes checked here.
  EXPECT_EQ(s.settings[6].bytes, (std::vector<uint8_t>{0xC3, 0x00}));
  ASSERT_EQ(s.pages[1].settings.size(), 1u);
  // The page's setting keeps its source line, 37, as worked out above.
  EXPECT_EQ(s.pages[1].settings[0].line, 37);
  // Drawing calls are marked; the escapes carry their input.
  size_t drawing = 0, escapes = 0;
  // `drawing` is a flag, so adding it counts the drawing calls on the first page.
  for (const auto& c : s.pages[0].calls) {
    drawing += c.drawing;
    if (c.verb == "escape") {
      ++escapes;
      if (c.escape == 19) {
        EXPECT_EQ(c.input, (std::vector<uint8_t>{0x01, 0x00, 0xFF}));
      }
    }
  }
  EXPECT_EQ(drawing, 9u);  // line, polyline, polygon, rect, ellipse, bezier, path, text, image; not the clip path
  // Both escapes count, including `escape 4096`, which has no hex input.
  EXPECT_EQ(escapes, 2u);
}

// Empty text, blank lines, and a comment with a whitespace line all read as one page with no
// calls, never as zero pages.
TEST_F(ScriptTest, AnEmptyScriptIsOneBlankPage) {
  for (const char* text : {"", "\n\n", "# only a comment\n   \t\n"}) {
    Script s;
    std::string error;
    ASSERT_TRUE(Parse(text, s, error)) << error;
    ASSERT_EQ(s.pages.size(), 1u);
    EXPECT_TRUE(s.pages[0].calls.empty());
  }
}

// `word` n times, each after a blank.
std::string Words(const std::string& word, int n) {
  // For example, `Words("1", 3)` gives `" 1 1 1"`, which can be appended directly after a call
  // name.
  std::string s;
  for (int i = 0; i < n; ++i) s += " " + word;
  return s;
}

// Every message begins with "line N: ". The cases also show the limits the reader enforces.
// Coordinates are bounded, so 1000001 is refused along with values that overflow. A line may hold
// at most 4096 words. A quoted word is named by at most 64 characters plus "...", and a pattern
// file name by at most 4096.
TEST_F(ScriptTest, ALineThatCannotBeReadIsNamed) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"frobnicate", "line 1: unknown call 'frobnicate'"},
      {"\nrect 1 2 3", "line 2: usage: rect X0 Y0 X1 Y1"},
      {"rect 1 2 3 x", "line 1: rect: 'x' is not a coordinate"},
      {"rect 1 2 3 99999999999", "line 1: rect: '99999999999' is not a coordinate"},
      {"rect 1 2 3 1000001", "line 1: rect: '1000001' is not a coordinate"},
      {"rect 1 2 3 -99999999999999999999999", "line 1: rect: '-99999999999999999999999' is not a coordinate"},
      {"rect 1 2 3 +", "line 1: rect: '+' is not a coordinate"},
      {"rect 1 2 3 --5", "line 1: rect: '--5' is not a coordinate"},
      {"rect 1 2 3 5x", "line 1: rect: '5x' is not a coordinate"},
      {"rect 1 2 3 0x", "line 1: rect: '0x' is not a coordinate"},
      {"rect 1 2 3 0xg", "line 1: rect: '0xg' is not a coordinate"},
      {"polyline 1 2", "line 1: usage: polyline X Y X Y... (two points at least)"},
      {"polygon 1 2 3", "line 1: usage: polygon X Y X Y... (two points at least)"},
      {"bezier 0 0 1 1 2 2", "line 1: usage: bezier X0 Y0 (X1 Y1 X2 Y2 X3 Y3)..."},
      {"text 1 2 unquoted", "line 1: usage: text X Y \"STRING\""},
      {"text 1 2 \"open", "line 1: a string is not closed"},
      {"text 1 2 \"bad \\n escape\"", "line 1: a string may only escape \\\" and \\\\"},
      {"text 1 2 \"\xFF\"", "line 1: the text is not UTF-8"},
      {"pen style=wavy", "line 1: unknown pen style 'wavy'"},
      {"pen color=red", "line 1: color must be 0xRRGGBB"},
      {"pen width=3 width=4", "line 1: 'width' is given twice"},
      {"pen dashes=1,,2", "line 1: dashes are numbers separated by commas"},
      {"brush hatch=zigzag", "line 1: unknown hatch 'zigzag'"},
      {"brush pattern=missing.pbm", "line 1: cannot read pattern missing.pbm"},
      {"brush pattern=not.pbm", "line 1: not.pbm is not a PBM file"},
      {"brush pattern=gray.pgm", "line 1: gray.pgm is not a PBM file"},
      {"image not.pbm 0 0 1 1", "line 1: not.pbm is not a PBM or PGM file"},
      {"image one.pbm 0 0 1", "line 1: usage: image FILE X0 Y0 X1 Y1 [rop=0xRRRR] [mask=FILE.pbm]"},
      {"rop2 17", "line 1: usage: rop2 N (1 to 16)"},
      {"fillmode even", "line 1: usage: fillmode alternate|winding"},
      {"clip oval", "line 1: usage: clip none | rect X0 Y0 X1 Y1 | path"},
      {"clip path\nrect 1 2 3 4", "line 2: clip path must be followed by a path block"},
      {"clip path", "line 1: clip path must be followed by a path block"},
      {"path stroke\nmove 1 1\nrect 1 2 3 4\nend", "line 3: 'rect' cannot stand in a path (move, lineto, bezierto, close, end)"},
      {"path stroke\nmove 1 1", "line 1: the path has no end"},
      {"path sideways", "line 1: usage: path stroke|fill|strokefill"},
      {"path fill\nbezierto 1 1 2 2\nend", "line 2: usage: bezierto X Y X Y X Y..."},
      {"font height=10", "line 1: usage: font face=\"NAME\" height=N [width=N] [weight=N] [italic] [underline] [strikeout] [escapement=N]"},
      {"font face=\"A\" height=10 bold", "line 1: unknown word 'bold'"},
      {"font face=\"A\" height=10 italic=1", "line 1: 'italic' takes no value here or is unknown"},
      {"escape 19 0g", "line 1: usage: escape N HEX"},
      {"escape 19 012", "line 1: usage: escape N HEX"},
      {"doc", "line 1: usage: doc KEY=VALUE..."},
      {"doc paper=9", "line 1: unknown device-mode field 'paper'"},
      {"doc copies=x", "line 1: 'x' is not a value of copies"},
      {"doc copies=40000", "line 1: '40000' is not a value of copies"},
      {"doc private=0", "line 1: usage: private=OFFSET:HEX (an even number of hex digits)"},
      {"doc private=0:abc", "line 1: usage: private=OFFSET:HEX (an even number of hex digits)"},
      {"rect 1 2 3 4\ndoc copies=2", "line 2: doc must come before the page's first drawing call"},
      {"page\nrect 1 2 3 4\ndoc copies=2", "line 3: doc must come before the page's first drawing call"},
      {"page extra", "line 1: usage: page"},
      {"\"quoted\" 1 2", "line 1: a line starts with a call, not a string"},
      {std::string("rect 1 2 3 4\n\0", 14), "line 2: the script is not text"},
      // A line of many words that no call takes is refused before they are all read.
      {"clip rect" + Words("1", 5000), "line 1: more than 4096 words on a line"},
      {"font face=\"A\" height=10" + Words("italic", 5000), "line 1: more than 4096 words on a line"},
      // UTF-8 that decodes to no character: an overlong form, a surrogate, past U+10FFFF.
      {"text 1 2 \"\xC0\x80x\"", "line 1: the text is not UTF-8"},
      {"text 1 2 \"\xE0\x80\xAF\"", "line 1: the text is not UTF-8"},
      {"text 1 2 \"\xF0\x80\x80\xAF\"", "line 1: the text is not UTF-8"},
      {"text 1 2 \"\xED\xA0\x80x\"", "line 1: the text is not UTF-8"},
      {"text 1 2 \"\xED\xBF\xBF\"", "line 1: the text is not UTF-8"},
      {"text 1 2 \"\xF4\x90\x80\x80\"", "line 1: the text is not UTF-8"},
      {"text 1 2 \"\xC0\x80\" # \"", "line 1: the text is not UTF-8"},
      {"font face=\"\xC1\xBF\" height=10", "line 1: the face name is not UTF-8"},
      {"font face=\"\xED\xA0\x80\" height=10", "line 1: the face name is not UTF-8"},
      {"doc formname=\"\xF4\x90\x80\x80\"", "line 1: formname must be UTF-8 text of at most 31 characters"},
      // A long word is named by its start.
      {std::string(100000, 'x'), "line 1: unknown call '" + std::string(64, 'x') + "...'"},
      {"rect 1 1 5 " + std::string(100000, '7'), "line 1: rect: '" + std::string(64, '7') + "...' is not a coordinate"},
      {"polyline 1 1 5 " + std::string(100000, '7'), "line 1: polyline: '" + std::string(64, '7') + "...' is not a coordinate"},
      {"pen width=" + std::string(100000, '7'), "line 1: width is a number from 0 to 100000, not '" + std::string(64, '7') + "...'"},
      {"pen style=" + std::string(100000, 's'), "line 1: unknown pen style '" + std::string(64, 's') + "...'"},
      {"pen " + std::string(100000, 'k') + "=1", "line 1: '" + std::string(64, 'k') + "...' takes no value here or is unknown"},
      {"brush pattern=" + std::string(100000, 'p') + ".pbm", "line 1: cannot read pattern " + std::string(4096, 'p') + "..."},
      {"doc copies=" + std::string(100000, '7'), "line 1: '" + std::string(64, '7') + "...' is not a value of copies"},
      // A cut keeps whole characters.
      {std::string(63, 'x') + "\xC3\xA9x", "line 1: unknown call '" + std::string(63, 'x') + "...'"},
  };
  // Some inputs are 100000 characters long, so the trace keeps only their first 80 to keep failure
  // output short.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    Script s;
    std::string error;
    // The case must fail, and the message must match exactly, including the line number and any
    // truncated word.
    EXPECT_FALSE(Parse(c.text, s, error));
    EXPECT_EQ(error, c.error);
  }
  // A line of coordinates with a string in its comment is read whole however long it is.
  Script s;
  std::string error;
  // 6000 coordinates exceed the 4096-word limit that refuses `clip rect` and the font line. A
  // `polyline` line is still accepted even with a quoted string in its trailing comment.
  EXPECT_TRUE(Parse("polyline" + Words("7", 6000) + " # \"a\"\n", s, error)) << error;
}

// The path block traces as follows. `lineto` with no `move` starts the figure at 0,0. The first
// `close` flags 5,5, and the second adds nothing. `move 2 2` replaces the lone `move 1 1`. The
// bezier's last point takes the close flag. `lineto 9 9` after a close opens a figure with a move
// at 5,5. That makes eight points in all.
TEST_F(ScriptTest, CallsKeepWhatTheirLinesSay) {
  Script s;
  std::string error;
  ASSERT_TRUE(Parse("path strokefill\n"
                    "  lineto 5 5\n"          // a figure from 0, 0
                    "  close\n"
                    "  close\n"               // nothing more to close
                    "  move 1 1\n  move 2 2\n"  // a lone move is replaced
                    "  bezierto 3 3 4 4 5 5\n  close\n"
                    "  lineto 9 9\n"          // after a close: from the last point
                    "end\n"
                    "clip rect 1 2 3 4\n"
                    "brush hatch=cross color=0x0000ff\n"
                    "font face=\"Caf\xC3\xA9\" height=-40 italic\n"
                    "bkcolor 0x102030\n"
                    "image gray.pgm 1 2 3 4 rop=0xCC mask=" + dir_ + "/one.pbm\n",
                    s, error))
      << error;
  const auto& calls = s.pages[0].calls;
  // The six calls are the path, `clip rect`, the hatch brush, the font, `bkcolor`, and the image,
  // in source order.
  ASSERT_EQ(calls.size(), 6u);
  const auto& path = calls[0];
  EXPECT_EQ(path.mode, "strokefill");
  struct P {
    long x, y;
    uint8_t type;
  };
  const P want[] = {{0, 0, host::kPtMoveTo},   {5, 5, host::kPtLineTo | host::kPtCloseFigure},
                    {2, 2, host::kPtMoveTo},   {3, 3, host::kPtBezierTo},
                    {4, 4, host::kPtBezierTo}, {5, 5, host::kPtBezierTo | host::kPtCloseFigure},
                    {5, 5, host::kPtMoveTo},   {9, 9, host::kPtLineTo}};
  ASSERT_EQ(path.points.size(), std::size(want));
  ASSERT_EQ(path.types.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(path.points[i].x, want[i].x) << i;
    EXPECT_EQ(path.points[i].y, want[i].y) << i;
    EXPECT_EQ(path.types[i], want[i].type) << i;
  }
  // The clip keeps its kind in `mode` and its corners in `numbers`.
  EXPECT_EQ(calls[1].mode, "rect");
  EXPECT_EQ(calls[1].numbers, (std::vector<long>{1, 2, 3, 4}));
  EXPECT_EQ(calls[2].mode, "hatch");
  EXPECT_EQ(calls[2].options.at("hatch"), "cross");
  // The face name is decoded from UTF-8 into the call's UTF-16 `text`.
  EXPECT_EQ(calls[3].text, u"Caf\u00E9");
  EXPECT_EQ(calls[3].options.count("italic"), 1u);
  // `bkcolor` stores its hex color as a single number.
  EXPECT_EQ(calls[4].numbers, (std::vector<long>{0x102030}));
  EXPECT_EQ(calls[5].file, dir_ + "/gray.pgm");
  EXPECT_EQ(calls[5].mask, dir_ + "/one.pbm");  // an absolute name stays as it is
  // `rop` and `mask` go into their own fields and never join the four corner coordinates.
  EXPECT_EQ(calls[5].numbers, (std::vector<long>{1, 2, 3, 4}));
}

// A sink's storage takes the points of polyline, polygon and bezier lines as the call would
// hold them; a path block's stay in the call, as do a line's when the sink gives no storage.
TEST_F(ScriptTest, PointsReadIntoTheSinksStorageAreTheCallsPoints) {
  // Four calls carry points: two from polylines, one from a polygon, one from a bezier. The path
  // block keeps its points in the call. The `# three` comment checks that a comment does not end
  // the point list early.
  const std::string text =
      "polyline 1 2 -3 4 5 6\npolygon 0 0 10 0 10 10 # three\nbezier 0 0 1 1 2 2 3 3\npath stroke\nmove 1 1\n"
      "lineto 2 2 3 1\nend\npolyline 7 8 9 10\n";
  Script kept;
  std::string error;
  ASSERT_TRUE(Parse(text, kept, error)) << error;
  std::vector<host::ScriptCall> got;
  std::vector<std::vector<int32_t>> stored;
  bool give = true;
  // The sink's members here are a call callback, no settings callback, and a storage callback. The
  // storage callback receives the call and its point count n, and returns room for 2n ints.
  const host::ScriptSink sink{[&](size_t, const host::ScriptCall& c) {
                                got.push_back(c);
                                return true;
                              },
                              nullptr,
                              [&](const host::ScriptCall& c, size_t n) -> int32_t* {
                                // Path calls are never offered to storage, because their points
                                // must stay with their types.
                                EXPECT_NE(c.verb, "path");
                                // Returning null makes the reader keep the points in the call
                                // instead.
                                if (!give) return nullptr;
                                // The buffer is filled with -99, so any slot the reader left
                                // unwritten would show up in the comparison below.
                                stored.emplace_back(2 * n, -99);
                                return stored.back().data();
                              }};
  // The same text is read twice: once with storage given and once with it refused. Each pass must
  // deliver the same calls.
  for (bool g : {true, false}) {
    give = g;
    got.clear();
    stored.clear();
    Script streamed;
    ASSERT_TRUE(ParseScript(text, dir_, streamed, error, &sink)) << error;
    const std::vector<host::ScriptCall>& want = kept.pages[0].calls;
    ASSERT_EQ(got.size(), want.size());
    size_t k = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const host::ScriptCall& c = got[i];
      // A call's points are handed over only when storage was given and the call is not a path.
      const bool handed = g && c.verb != "path";
      // `handed` records how many points went to storage, and 0 when none did.
      EXPECT_EQ(c.handed, handed ? want[i].points.size() : 0u) << c.line;
      EXPECT_EQ(c.points.empty(), handed) << c.line;
      if (!handed) {
        ASSERT_EQ(c.points.size(), want[i].points.size()) << c.line;
        continue;
      }
      // Buffers are requested in call order, so `k` pairs each handed call with the buffer it was
      // given.
      ASSERT_LT(k, stored.size());
      const std::vector<int32_t>& s = stored[k++];
      // The buffer holds x,y pairs interleaved, so point j sits at indices 2j and 2j+1.
      ASSERT_EQ(s.size(), 2 * want[i].points.size()) << c.line;
      for (size_t j = 0; j < want[i].points.size(); ++j)
        EXPECT_TRUE(s[2 * j] == want[i].points[j].x && s[2 * j + 1] == want[i].points[j].y) << c.line << " point " << j;
    }
    // The counts must match: each buffer handed out must belong to a call that was delivered.
    EXPECT_EQ(k, stored.size());
  }
  // A word that is no coordinate still fails the line with its number.
  EXPECT_FALSE(ParseScript("rect 0 0 1 1\npolyline 1 2 3 x\n", dir_, kept, error, &sink));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

}  // namespace

namespace {

// A sink takes every call once it is whole and every setting, with its page, in the order and
// with the contents the pages keep without one; only the last page is kept then, without its
// calls (held, each call took hundreds of bytes a line, gigabytes for a script within its
// bound). Without a setting sink the settings stay.
TEST_F(ScriptTest, ASinkTakesEachCallWithItsPageAndThePagesKeepNone) {
  // The text has four pages, because three `page` lines divide it. It has two `doc` lines, one on
  // page 0 and one on page 1, and calls of every kind, including a path block and a clip path.
  const std::string text =
      "doc copies=2\npen width=3 style=dash\nrect 1 2 3 4\npath fill\nmove 0 0\nlineto 5 5 9 0\nclose\nend\n"
      "escape 19 0300414243\npage\ndoc orientation=2\nbrush solid color=0x102030\nclip path\npath\nmove 1 1\n"
      "lineto 2 2 3 1\nend\ntext 5 6 \"x\"\npage\npage\nline 0 0 9 9\n";
  Script kept, streamed;
  std::string error;
  ASSERT_TRUE(Parse(text, kept, error)) << error;
  std::vector<std::pair<size_t, host::ScriptCall>> got;
  std::vector<std::pair<size_t, host::DocSetting>> set;
  // This sink takes calls only, so the settings still collect in the script itself.
  const host::ScriptSink calls{[&](size_t page, const host::ScriptCall& c) {
    got.emplace_back(page, c);
    return true;
  }, nullptr, nullptr};
  ASSERT_TRUE(ParseScript(text, dir_, streamed, error, &calls)) << error;
  EXPECT_EQ(streamed.settings.size(), kept.settings.size());
  // Only the last page is kept, and it holds no calls. `pageCount` still reports every page.
  ASSERT_EQ(streamed.pages.size(), 1u);
  EXPECT_TRUE(streamed.pages[0].calls.empty());
  EXPECT_EQ(streamed.pageCount, kept.pages.size());
  EXPECT_TRUE(streamed.anySettings);
  got.clear();
  // This sink reuses the call callback and adds a settings callback, after which the script keeps
  // no settings of its own.
  const host::ScriptSink both{calls.call, [&](size_t page, const host::DocSetting& s) {
                                set.emplace_back(page, s);
                                return true;
                              },
                              nullptr};
  ASSERT_TRUE(ParseScript(text, dir_, streamed, error, &both)) << error;
  EXPECT_TRUE(streamed.settings.empty());
  size_t n = 0, m = 0;
  for (size_t p = 0; p < kept.pages.size(); ++p) {
    // Page 0's settings are kept in `kept.settings`, and later pages keep theirs in their own
    // page. The sink must receive them interleaved with the calls, tagged with the same page and
    // line.
    for (const host::DocSetting& d : p ? kept.pages[p].settings : kept.settings) {
      ASSERT_LT(m, set.size());
      EXPECT_EQ(set[m].first, p);
      EXPECT_EQ(set[m].second.line, d.line);
      EXPECT_EQ(set[m].second.field, d.field);
      EXPECT_EQ(set[m].second.value, d.value);
      ++m;
    }
    // Each call streamed to the sink must equal, field by field, the call kept without a sink, on
    // the same page.
    for (const host::ScriptCall& c : kept.pages[p].calls) {
      ASSERT_LT(n, got.size());
      const host::ScriptCall& s = got[n].second;
      EXPECT_EQ(got[n].first, p) << "line " << c.line;
      EXPECT_EQ(s.line, c.line);
      EXPECT_EQ(s.verb, c.verb);
      EXPECT_EQ(s.mode, c.mode);
      EXPECT_EQ(s.numbers, c.numbers);
      EXPECT_EQ(s.options, c.options);
      EXPECT_EQ(s.input, c.input);
      EXPECT_EQ(s.text, c.text);
      ASSERT_EQ(s.points.size(), c.points.size()) << "line " << c.line;
      for (size_t i = 0; i < c.points.size(); ++i)
        EXPECT_TRUE(s.points[i].x == c.points[i].x && s.points[i].y == c.points[i].y);
      EXPECT_EQ(s.types, c.types);
      ++n;
    }
  }
  EXPECT_EQ(n, got.size());
  EXPECT_EQ(m, set.size());
  EXPECT_EQ(m, 2u);
  // A line that cannot be read still fails with its number; a sink that stops ends the reading.
  EXPECT_FALSE(ParseScript(text + "page\nrect 1 2\n", dir_, streamed, error, &both));
  EXPECT_NE(error.find("line 23"), std::string::npos) << error;
  size_t count = 0;
  // The callback returns true for the first call and false for the second, when `count` reaches 2.
  const host::ScriptSink stop{[&](size_t, const host::ScriptCall&) { return ++count < 2; }, nullptr, nullptr};
  error.clear();
  // A sink that stops the reading makes the parse return false, but the error stays empty, which
  // sets it apart from a line that cannot be read.
  EXPECT_FALSE(ParseScript(text, dir_, streamed, error, &stop));
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(error.empty());
}

// A text line's string goes straight into its call: escapes undone, UTF-8 as UTF-16 (a pair
// for a character beyond the plane), whatever blanks and comment follow; a string joined to
// more of its word, or a line of another shape, reads as words. A sink that takes no strings
// gets the call without it, its errors the same.
TEST_F(ScriptTest, TextLinesReadTheirStringsIntoTheirCalls) {
  const struct {
    std::string line;
    std::u16string text;
    // `x` and `y` are the expected coordinates. `0x10` reads as 16.
    long x, y;
  } cases[] = {
      {"text 1 2 \"plain\"", u"plain", 1, 2},
      {"  text\t-3\t0x10  \"a \\\"q\\\" \\\\ b\"  # \"comment\"\r", u"a \"q\" \\ b", -3, 16},
      {"text 0 0 \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!\"", u"\u00E9\u20AC\U0001F600!", 0, 0},
      {"text 5 6 \"\"", u"", 5, 6},
      {"text 5 6 \"ab\"cd", u"abcd", 5, 6},
      {"text 5 6 ab\"cd\"", u"abcd", 5, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Script s;
    std::string error;
    // A second call follows each text line, so the text call is checked when it is not the last
    // line.
    ASSERT_TRUE(Parse(c.line + "\nrect 1 1 2 2\n", s, error)) << error;
    ASSERT_EQ(s.pages[0].calls.size(), 2u);
    const host::ScriptCall& t = s.pages[0].calls[0];
    EXPECT_EQ(t.verb, "text");
    EXPECT_TRUE(t.drawing);
    EXPECT_EQ(t.line, 1);
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.numbers, (std::vector<long>{c.x, c.y}));
  }
  std::vector<std::u16string> seen;
  const host::ScriptSink bare{[&](size_t, const host::ScriptCall& c) {
                                seen.push_back(c.text);
                                return true;
                              },
                              nullptr, nullptr, nullptr, nullptr, false, false};
  Script s;
  std::string error;
  EXPECT_TRUE(ParseScript("text 1 2 \"abc\"\ntext 1 2 \"d\"\n", dir_, s, error, &bare)) << error;
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"", u""}));
  EXPECT_FALSE(ParseScript("text 1 2 \"ok\"\ntext 1 2 \"\xE2\x82\"\n", dir_, s, error, &bare));
  EXPECT_EQ(error, "line 2: the text is not UTF-8");
  EXPECT_FALSE(ParseScript("clip path\ntext 1 2 \"x\"\n", dir_, s, error, &bare));
  EXPECT_EQ(error, "line 2: clip path must be followed by a path block");
}

}  // namespace

namespace {

// A line of coordinates reads the same, calls and errors, whether it is read as its numbers
// are parsed or, with a string in its comment, as words.
TEST_F(ScriptTest, LinesOfCoordinatesReadTheSameAsWords) {
  // Each entry is read twice, once as it stands and once with a comment holding a string on every
  // line. Both reads must give the same result, the same error, and the same points and types. The
  // entries include failures: too few points, a bad word, a coordinate out of range, and a misused
  // path block.
  const std::string lines[] = {
      "polyline 1 2 3 4 -5 +6",
      "polygon 0x10 2\t3 4\r",
      "bezier 0 0 1 1 2 2 3 3",
      "polyline 1 2 3",
      "polyline 1 2",
      "polyline 1 x 3 4",
      "polygon 1 2 3 4000000",
      "bezier 0 0 1 1 2 2",
      "path fill\nmove 1 1\nlineto 2 2 3 3\nclose\nlineto 5 5\nbezierto 1 2 3 4 5 6\nend",
      "path stroke\nlineto 2 2\nmove 7 7\nend",
      "path stroke\nlineto 2\nend",
      "path stroke\nbezierto 1 2 3 4\nend",
      "path stroke\nlineto 1 0x\nend",
      "path\nlineto 1 1\nend",
      "clip path\npolyline 1 2 3 4",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::string commented;  // each line with a comment that holds a string
    // Splitting on newlines with `at <= size` processes the last piece too. An entry with n
    // newlines therefore gives n + 1 commented lines.
    for (size_t at = 0, next; at <= line.size(); at = next + 1) {
      next = line.find('\n', at);
      if (next == std::string::npos) next = line.size();
      commented += line.substr(at, next - at) + " # \"x\"\n";
    }
    Script a, b;
    std::string ea, eb;
    // Success and the exact error text must agree between the two forms.
    const bool ra = Parse(line + "\n", a, ea), rb = Parse(commented, b, eb);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(ea, eb);
    // A failed parse has no calls to compare, so only the result and error are checked for it.
    if (!ra || !rb) continue;
    ASSERT_EQ(a.pages[0].calls.size(), b.pages[0].calls.size());
    for (size_t i = 0; i < a.pages[0].calls.size(); ++i) {
      const host::ScriptCall &x = a.pages[0].calls[i], &y = b.pages[0].calls[i];
      EXPECT_EQ(x.verb, y.verb);
      EXPECT_EQ(x.types, y.types);
      ASSERT_EQ(x.points.size(), y.points.size());
      for (size_t k = 0; k < x.points.size(); ++k) EXPECT_TRUE(x.points[k].x == y.points[k].x && x.points[k].y == y.points[k].y);
    }
  }
  // What the lines hold.
  Script s;
  std::string error;
  // The polygon's `0x10` reads as 16 and its `+6` as 6, giving three points. The path's `lineto`
  // starts from an implied move at 0,0.
  ASSERT_TRUE(Parse("polygon 0x10 2 3 4 -5 +6\npath fill\nlineto 2 2\nmove 9 9\nend\n", s, error)) << error;
  const host::ScriptCall& p = s.pages[0].calls[0];
  ASSERT_EQ(p.points.size(), 3u);
  EXPECT_TRUE(p.points[0].x == 16 && p.points[0].y == 2 && p.points[2].x == -5 && p.points[2].y == 6);
  // Plain polygons carry points but no point types. Only path calls fill `types`.
  EXPECT_TRUE(p.types.empty());
  const host::ScriptCall& q = s.pages[0].calls[1];
  EXPECT_EQ(q.types, (std::vector<uint8_t>{host::kPtMoveTo, host::kPtLineTo}));  // the lone move at the end goes
  ASSERT_EQ(q.points.size(), 2u);
  EXPECT_TRUE(q.points[0].x == 0 && q.points[1].x == 2);
}

}  // namespace
