// Every input kind of printhost near its bound, run in a child of its own with its peak memory
// and its processor time taken from the child's own usage: none may cost more than 300 MB or a
// few seconds. In the plain build only (the sanitizers multiply both).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/support/fixture.h"
#include "tests/support/hostrun.h"

namespace {

using qvtest::Host;
using qvtest::WriteFile;

constexpr size_t kMiB = 1u << 20;
constexpr long kMostKB = 300 * 1024;  // peak memory
constexpr double kMostSeconds = 5.0;  // processor time, user and system

// A run of printhost in a child: its exit code (-1 on a signal), peak memory and time.
struct Cost {
  int status = -1;
  long kb = 0;
  double seconds = 0;
};

Cost Measure(const std::string& args) {
  Cost c;
  const std::string cmd = "exec '" + std::string(QV_BIN_DIR) + "/printhost' " + args;
  const pid_t pid = ::fork();
  if (pid < 0) return c;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  int st = 0;
  rusage ru{};
  if (::wait4(pid, &st, 0, &ru) != pid) return c;
  c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  c.kb = ru.ru_maxrss;
  c.seconds = (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  return c;
}

// Numbers for a line of about `bytes` bytes: the pattern repeated.
std::string Repeated(const std::string& pattern, size_t bytes) {
  std::string s;
  s.reserve(bytes + pattern.size());
  while (s.size() + pattern.size() <= bytes) s += pattern;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One input kind: the files it needs (written into the folder) and the command, from the
// folder's and the root's names.
struct Bound {
  const char* name;
  std::function<void(const std::string& dir)> make;
  std::function<std::string(const std::string& dir, const std::string& root)> command;
  bool succeeds = true;  // else any exit but a signal
  // The documented bound over the size run, where a run at the bound takes too long: the peak
  // memory above a trivial run's grows with the input, and so scaled it is held under 300 MB.
  int scale = 1;
  const char* base = "one.script";  // the trivial run: one rectangle in the same mode
  // The trivial run of another command than print, when there is one.
  std::function<std::string(const std::string& dir, const std::string& root)> baseCommand = nullptr;
  // Processor time allowed: many short calls are held to their cost a call.
  double seconds = kMostSeconds;
};

void PrintTo(const Bound& b, std::ostream* os) { *os << b.name; }

std::string Print(const std::string& dir, const std::string& root, const std::string& script) {
  return "--root '" + root + "' print --printer Desk -o '" + dir + "/out.prn' '" + dir + "/" + script + "'";
}

// The private setting of raster mode.
const char kRaster[] = "doc private=0:c300\n";

// The document sheet played by the props script `script` of the folder.
std::string Props(const std::string& dir, const std::string& root, const std::string& script) {
  return "--root '" + root + "' props --printer Desk --document -o '" + dir + "/out.dm' --script '" + dir + "/" + script + "'";
}

// A byte stream of one long item for dump: the head, `bytes` bytes of the pattern, the tail.
Bound DumpItem(const char* name, const std::string& head, const std::string& pattern, const std::string& tail, size_t bytes) {
  return Bound{name, [=](const std::string& dir) { WriteFile(dir + "/item.prn", head + Repeated(pattern, bytes) + tail); },
               [](const std::string& dir, const std::string&) { return "dump '" + dir + "/item.prn'"; }};
}

// A page-script line of `bytes` bytes printed in vector or raster mode.
Bound ScriptLine(const char* name, const std::string& head, const std::string& pattern, const std::string& tail,
                 size_t bytes, bool raster, int scale = 1) {
  return Bound{name,
               [=](const std::string& dir) {
                 WriteFile(dir + "/line.script", (raster ? kRaster : "") + head + Repeated(pattern, bytes) + tail);
               },
               [=](const std::string& dir, const std::string& root) { return Print(dir, root, "line.script"); }, true,
               scale, raster ? "one-raster.script" : "one.script"};
}

// Short calls repeated to `bytes` bytes, in vector or raster mode, in at most `seconds`.
Bound ShortCalls(const char* name, const std::string& calls, size_t bytes, bool raster, double seconds) {
  Bound b = ScriptLine(name, "", calls, "", bytes, raster);
  b.seconds = seconds;
  return b;
}

// A page's usual short calls: figures of a few points, a short text, pen, brush and clip changes.
const char kShortMix[] =
    "pen width=3\nrect 10 10 300 200\nline 0 0 50 50\nellipse 100 100 180 150\npolygon 10 10 50 15 40 60 13 43\n"
    "text 200 200 \"Abc\"\nbrush hatch=cross\nclip rect 0 0 2000 2000\npolyline 300 400 320 440 370 410\n"
    "pen style=dash width=1 color=0x000000\nbrush solid color=0x00FF00\nclip none\n";

// An image file of the header and rows of rowBytes bytes, and a script that draws it over the page.
void WriteImage(const std::string& dir, const std::string& header, size_t rowBytes, size_t rows, bool raster) {
  std::string row(rowBytes, '\0');
  for (size_t i = 0; i < row.size(); ++i) row[i] = (char)(i * 7);
  std::string file = header;
  file.reserve(header.size() + rowBytes * rows);
  for (size_t y = 0; y < rows; ++y) file += row;
  WriteFile(dir + "/image.pnm", file);
  WriteFile(dir + "/image.script", std::string(raster ? kRaster : "") + "image image.pnm 0 0 4720 6776\n");
}

std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A 1-bit picture of w x h pixels (w a multiple of 8) of diagonal stripes.
void WritePbm(const std::string& dir, const std::string& name, size_t w, size_t h) {
  std::string file = "P4 " + std::to_string(w) + " " + std::to_string(h) + "\n";
  file.reserve(file.size() + w / 8 * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w / 8; ++x) file += (char)(0x0F0F >> (y % 8));
  WriteFile(dir + "/" + name, file);
}

// A page script of calls that each cost a page or more, with the pictures it names (8 x 8 and
// 8192 x 8192 pixels, the latter at the bound of a pattern brush's picture).
Bound Page(const char* name, const std::string& script) {
  return Bound{name,
               [=](const std::string& dir) {
                 WritePbm(dir, "small.pbm", 8, 8);
                 if (script.find("b8k.pbm") != std::string::npos) WritePbm(dir, "b8k.pbm", 8192, 8192);
                 WriteFile(dir + "/page.script", script);
               },
               [](const std::string& dir, const std::string& root) { return Print(dir, root, "page.script"); }};
}

// Representative bounds where the documented one takes too long for a test: the line bound is
// the script's, 64 MiB, and the lines here are 16 MiB in vector mode and 8 MiB in raster mode (a
// line of 64 MiB takes 6 to 8 s), and the lines of polyline, polygon and bezier have their
// peak memory scaled to the script's bound, as have the path blocks' and the raster fills'; so
// have the text lines of 16 MiB (a line of 64 M characters takes about 2 s) and 4 MiB of a
// barcode face's symbols; short text lines are 2 MiB in vector mode and 1 MiB in raster mode
// (each line a call: 64 MiB of them take 20 to 40 s); dump's
// streams are 32 MiB of its 256 MiB (short commands at the bound take about 12 s). The props
// script and the device mode are at their bounds; the image is a whole page of 8-bit gray.
const Bound kBounds[] = {
    ScriptLine("PolylineVector", "polyline ", "1 2 3 4 ", "\n", 16 * kMiB, false, 4),
    ScriptLine("PolylineRaster", "polyline ", "1 2 3 4 ", "\n", 8 * kMiB, true, 8),
    ScriptLine("PolygonVector", "polygon ", "1 2 300 4 ", "\n", 16 * kMiB, false, 4),
    // A string in a line's comment leaves it a line of coordinates.
    ScriptLine("PolylineCommentedVector", "polyline ", "1 2 3 4 ", " # \"a\"\n", 8 * kMiB, false, 8),
    ScriptLine("BezierVector", "bezier 0 0 ", "1 2 3 4 5 6 ", "\n", 16 * kMiB, false, 4),
    ScriptLine("TextVector", "text 10 10 \"", "abcdefgh", "\"\n", 16 * kMiB, false, 4),
    ScriptLine("TextRaster", "text 10 10 \"", "abcdefgh", "\"\n", 16 * kMiB, true, 4),
    // Text of other faces and kinds: a monospaced face (a fixed increment), the printer's
    // faces, turned, underlined and opaque text, surrogate pairs, and a barcode face.
    ScriptLine("TextMonospacedVector", "font face=\"DejaVu Sans Mono\" height=60\ntext 10 100 \"", "The fox 0123 ",
               "\"\n", 16 * kMiB, false, 4),
    ScriptLine("TextDeviceFixedVector", "font face=\"Courier SWC\" height=100\ntext 10 100 \"", "The fox 0123 ",
               "\"\n", 16 * kMiB, false, 4),
    ScriptLine("TextDeviceVector", "font face=\"Swiss721 SWM\" height=100 escapement=2700\ntext 2000 100 \"",
               "The fox 0123 ", "\"\n", 16 * kMiB, false, 4),
    ScriptLine("TextTurnedVector",
               "bkmode opaque\nfont face=\"DejaVu Serif\" height=80 escapement=450 underline strikeout\ntext 100 6000 \"",
               "The fox 0123 ", "\"\n", 16 * kMiB, false, 4),
    ScriptLine("TextTurnedRaster",
               "bkmode opaque\nfont face=\"DejaVu Serif\" height=80 escapement=900 underline strikeout\ntext 100 6000 \"",
               "The fox 0123 ", "\"\n", 16 * kMiB, true, 4),
    ScriptLine("TextPairsRaster", "text 10 100 \"", "\xF0\x9F\x98\x80x", "\"\n", 16 * kMiB, true, 4),
    ScriptLine("TextBarcodeVector", "font face=\"Kalvo Code128\" height=-300\ntext 300 300 \"", "ABC-123 ", "\"\n",
               4 * kMiB, false, 16),
    ScriptLine("ShortTextLinesVector", "font face=\"DejaVu Sans\" height=60\n", "text 100 100 \"Hello, world\"\n", "",
               2 * kMiB, false),
    ScriptLine("ShortTextLinesRaster", "font face=\"DejaVu Sans\" height=60\n", "text 100 100 \"Hello, world\"\n", "",
               kMiB, true),
    ScriptLine("BezierRaster", "bezier 0 0 ", "1 2 3 4 5 6 ", "\n", 8 * kMiB, true, 8),
    ScriptLine("PathLinetoVector", "path strokefill\nmove 0 0\nlineto ", "1 2 3 4 ", "\nend\n", 16 * kMiB, false, 4),
    ScriptLine("PathBeziertoVector", "path stroke\nmove 0 0\nbezierto ", "1 2 3 4 5 6 ", "\nend\n", 16 * kMiB, false, 4),
    // A path block of many lines, its figures closed and begun again.
    ScriptLine("PathLinesVector", "path fill\n", "move 0 0\nlineto 1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9\nclose\n", "end\n",
               16 * kMiB, false, 4),
    // Fills of one figure of millions of edges in raster mode (no pen: its lines cost their pixels).
    ScriptLine("PathFillRaster", "path fill\nmove 0 0\nlineto ", "1 2 3 4 ", "\nend\n", 8 * kMiB, true, 8),
    ScriptLine("PolygonFillRaster", "pen style=null\npolygon ", "1 2 300 4 ", "\n", 8 * kMiB, true, 8),
    ScriptLine("PathBeziertoFillRaster", "fillmode winding\npath fill\nmove 0 0\nbezierto ", "1 2 3 4 5 6 ", "\nend\n",
               8 * kMiB, true, 8),
    // Wide lines of one figure of millions of edges in raster mode.
    ScriptLine("PolylineWideRaster", "pen width=5\npolyline ", "1 2 3 4 ", "\n", 4 * kMiB, true, 16),
    ScriptLine("PathBeziertoWideRaster", "pen width=5\npath stroke\nmove 0 0\nbezierto ", "1 2 3 4 5 6 ", "\nend\n",
               4 * kMiB, true, 16),
    ScriptLine("EscapeVector", "escape 4096 ", "00", "\n", 8 * kMiB, false),
    // Many short lines of calls and state, 4 MiB and 2 MiB, held to their cost a call: the short
    // lines in raster mode take about 0.7 s on one quiet core (3 s when each rectangle and line
    // went through Cairo three times), the others 0.75 to 0.9 s (1 to 1.5 s before); the bounds
    // leave room for a loaded machine.
    ShortCalls("ShortLinesVector", "pen width=3\nrect 1 1 200 200\nline 0 0 50 50\n", 4 * kMiB, false, 2.5),
    ShortCalls("ShortLinesRaster", "pen width=3\nrect 1 1 200 200\nline 0 0 50 50\n", 2 * kMiB, true, 2.0),
    ShortCalls("ShortCallsVector", kShortMix, 2 * kMiB, false, 2.5),
    ShortCalls("ShortCallsRaster", kShortMix, 2 * kMiB, true, 2.5),
    // Glyph images: 120 sizes of 26 letters each, and eight letters 30000 dots high.
    Bound{"FontSizesRaster",
          [](const std::string& dir) {
            std::string s = kRaster;
            for (int i = 1; i <= 120; ++i)
              s += "font face=\"DejaVu Sans\" height=-" + std::to_string(1000 + 30 * i) +
                   "\ntext 0 0 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n";
            WriteFile(dir + "/sizes.script", s);
          },
          [](const std::string& dir, const std::string& root) { return Print(dir, root, "sizes.script"); }},
    Bound{"HugeGlyphsVector",
          [](const std::string& dir) {
            WriteFile(dir + "/huge.script", "font face=\"DejaVu Sans\" height=-30000\ntext 0 0 \"WMQBDGHK\"\n");
          },
          [](const std::string& dir, const std::string& root) { return Print(dir, root, "huge.script"); }},
    Bound{"ImageGrayPage",
          [](const std::string& dir) {
            std::string pgm = "P5 4720 6776 255\n";
            std::string row(4720, '\0');
            for (size_t i = 0; i < row.size(); ++i) row[i] = (char)(i * 7);
            for (int y = 0; y < 6776; ++y) pgm += row;
            WriteFile(dir + "/page.pgm", pgm);
            WriteFile(dir + "/image.script", std::string(kRaster) + "image page.pgm 0 0 4720 6776\n");
          },
          [](const std::string& dir, const std::string& root) { return Print(dir, root, "image.script"); }},
    // The image reader's bound, 64 MiB of pixels: 8-bit gray and 1-bit.
    Bound{"ImageGrayAtItsBound", [](const std::string& dir) { WriteImage(dir, "P5 8192 8192 255\n", 8192, 8192, false); },
          [](const std::string& dir, const std::string& root) { return Print(dir, root, "image.script"); }},
    Bound{"ImageBitsAtItsBoundRaster", [](const std::string& dir) { WriteImage(dir, "P4 32768 16384\n", 4096, 16384, true); },
          [](const std::string& dir, const std::string& root) { return Print(dir, root, "image.script"); }},
    Bound{"DevmodeAtItsBound",
          [](const std::string& dir) { WriteFile(dir + "/big.dm", std::string(4096 + 65535, '\x01')); },
          [](const std::string& dir, const std::string& root) {
            return "--root '" + root + "' print --printer Desk --devmode '" + dir + "/big.dm' -o '" + dir + "/out.prn' '" +
                   dir + "/one.script'";
          },
          false},
    Bound{"PropsScriptAtItsBound",
          [](const std::string& dir) {
            WriteFile(dir + "/props.script", Repeated("# a comment\n", kMiB - 32) + "\ndialog\nclick ok\n");
          },
          [](const std::string& dir, const std::string& root) {
            return "--root '" + root + "' props --printer Desk --document -o '" + dir + "/out.dm' --script '" + dir +
                   "/props.script'";
          }},
    // Scenes and actions to the bound, none of them played: each line is held until the end.
    Bound{"PropsScenesAtItsBound",
          [](const std::string& dir) { WriteFile(dir + "/scenes.script", Repeated("dialog \"none\"\nhelp 1\n", kMiB - 32)); },
          [](const std::string& dir, const std::string& root) { return Props(dir, root, "scenes.script"); }},
    Bound{"DumpShortCommands", [](const std::string& dir) { WriteFile(dir + "/short.prn", Repeated("\x1d" "0;0;10;20caE", 32 * kMiB)); },
          [](const std::string& dir, const std::string&) { return "dump '" + dir + "/short.prn'"; }},
    // One long item of 32 MiB: a command of 16 M parameters, a compact run of 64 M numbers,
    // a registration of 16 M compact names, a KMC line without its line feed.
    DumpItem("DumpOneCommandOfManyParameters", "\x1d", "1;", "1aB", 32 * kMiB),
    DumpItem("DumpCompactRun", "\x1d" "1;1ecE", "\x55", "\xf1", 32 * kMiB),
    DumpItem("DumpCompactNames", "\x1d" + std::to_string(32 * kMiB) + "ec{E", "aB", "", 32 * kMiB),
    DumpItem("DumpKmcLineWithoutLineEnd", "\x1b\x01@KMC ", "\x01", "", 32 * kMiB),
    // 200,000 show lines, each a page's dump into the transcript, scaled: the transcript is
    // written as it goes.
    Bound{"PropsShows",
          [](const std::string& dir) {
            std::string script = "dialog\n";
            for (int i = 0; i < 20000; ++i) script += "show\n";
            WriteFile(dir + "/shows.script", script);
            WriteFile(dir + "/base.script", "dialog\nshow\n");
          },
          [](const std::string& dir, const std::string& root) { return Props(dir, root, "shows.script"); }, true, 10,
          "", [](const std::string& dir, const std::string& root) { return Props(dir, root, "base.script"); }},
    // A script at its bound of digits typed into the copies edit, which takes three.
    Bound{"PropsTypeIntoAFullEdit",
          [](const std::string& dir) {
            WriteFile(dir + "/type.script", "dialog\npage 0\ntype 10505 \"" + std::string(kMiB - 64, '9') + "\"\n");
          },
          [](const std::string& dir, const std::string& root) { return Props(dir, root, "type.script"); }},
    // One image at its bound drawn 24 times into a dot: it is read once.
    Bound{"ImageDrawnAgain",
          [](const std::string& dir) {
            WriteImage(dir, "P5 8192 8192 255\n", 8192, 8192, false);
            std::string script;
            for (int i = 0; i < 24; ++i) script += "image image.pnm 0 0 1 1\n";
            WriteFile(dir + "/image.script", script);
          },
          [](const std::string& dir, const std::string& root) { return Print(dir, root, "image.script"); }},
    Bound{"DumpDataAndRaw",
          [](const std::string& dir) {
            const std::string data(1 << 20, 'x');
            std::string s;
            for (int i = 0; i < 16; ++i) s += "\x1d" + std::to_string(data.size()) + ";8;0;0sp{E" + data + std::string(1 << 20, '\x7f');
            WriteFile(dir + "/data.prn", s);
          },
          [](const std::string& dir, const std::string&) { return "dump '" + dir + "/data.prn'"; }},
    // Dashes of a pixel under a round pen thousands of pixels wide, along curves and corners.
    Page("WideRoundDashesRaster", std::string(kRaster) +
                                      "pen width=5000 dashes=1,1 cap=round\nellipse 0 0 4720 6776\nellipse 100 0 4720 6000\n"
                                      "pen width=5000 dashes=1,1 cap=round join=round\npolyline 0 0 4720 6776 0 6776 4720 0\n"),
    // Hatch and pattern fills of the page under exclusive-or and other mixes that read it.
    Page("MixedHatchAndPatternFillsRaster",
         std::string(kRaster) + "pen style=null\n" +
             Times("rop2 7\nbrush hatch=cross\nrect 0 0 4720 6776\nrop2 10\nbrush pattern=small.pbm\nrect 0 0 4720 6776\n", 20)),
    // A pattern brush at its bound under the pattern's raster operations of a page-sized image.
    Page("LargePatternImageVector",
         "brush pattern=b8k.pbm\nimage small.pbm 0 0 4720 6776 rop=0xF0\nimage small.pbm 0 0 4720 6776 rop=0xE2\n"),
    Page("MixedPatternFillsVector",
         "pen style=null\nbrush pattern=small.pbm\n" + Times("rop2 7\nrect 0 0 4720 6776\nrop2 10\nrect 0 0 4720 6776\n", 10)),
};

// A private folder with the printer Desk installed under its root.
template <class Base>
class WithPrinter : public Base {
 protected:
  void Make(const std::string& tag) {
    dir_ = qvtest::PrivateDir("printhost.bounds." + tag);
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "/root";
    ASSERT_EQ(Host("--root '" + root_ + "' install --model VRL-A1 --name Desk").status, 0);
    WriteFile(dir_ + "/one.script", "rect 10 10 20 20\n");
    WriteFile(dir_ + "/one-raster.script", std::string(kRaster) + "rect 10 10 20 20\n");
  }
  void TearDown() override {
    if (!dir_.empty()) qvtest::RemoveDir(dir_);
  }
  std::string dir_, root_;
};

class InputBounds : public WithPrinter<::testing::TestWithParam<Bound>> {
 protected:
  void SetUp() override { Make(GetParam().name); }
};

class ImageBound : public WithPrinter<::testing::Test> {
 protected:
  void SetUp() override { Make("image-over"); }
};

TEST_P(InputBounds, CostsAtMost300MBAndAFewSeconds) {
#if defined(QV_SANITIZED)
  GTEST_SKIP() << "costs are measured in the plain build";
#endif
  const Bound& b = GetParam();
  b.make(dir_);
  const std::string args = b.command(dir_, root_);
  const Cost c = Measure(args);
  ASSERT_NE(c.status, -1) << "ended on a signal: " << args;
  if (b.succeeds) {
    EXPECT_EQ(c.status, 0) << args;
  }
  EXPECT_LE(c.kb, kMostKB) << b.name << ": " << c.kb << " KB at the peak";
  if (b.scale > 1) {
    const Cost base = Measure(b.baseCommand ? b.baseCommand(dir_, root_) : Print(dir_, root_, b.base));
    const long kb = base.kb + (c.kb - base.kb) * b.scale;
    EXPECT_LE(kb, kMostKB) << b.name << ": " << kb << " KB at the peak at the bound (" << c.kb << " KB at 1/" << b.scale
                           << " of it, " << base.kb << " KB for the trivial run)";
  }
  EXPECT_LE(c.seconds, b.seconds) << b.name << ": " << c.seconds << " s";
  std::printf("%s: %ld KB, %.2f s\n", b.name, c.kb, c.seconds);
}

// An image just over one of the reader's bounds is refused from its header, its rows unread.
TEST_F(ImageBound, AnImageOverItsBoundIsRefusedUnread) {
  const std::string kPixels = "the image is larger than the bound of 64 MiB of pixels";
  const std::string kSide = "the image is larger than the bound of 1048576 pixels on a side";
  const struct {
    const char* header;
    size_t rowBytes, rows;
    off_t fileBytes;  // the file made this long (a hole after the rows) when not 0
    std::string cause;
  } over[] = {
      {"P5 8192 8193 255\n", 8192, 8193, 0, kPixels},
      {"P4 32768 16385\n", 4096, 16385, 0, kPixels},
      // 64 Mi pixels of one column: within the pixel bound, over the side's.
      {"P4 1 67108864\n", 1, 67108864, 0, kSide},
      {"P5 1048577 1 255\n", 1048577, 1, 0, kSide},
      {"P5 16 16 255\n", 16, 16, (128 << 20) + 65536 + 1, "the file is larger than the bound of 128 MiB and 64 KiB"},
  };
  for (const auto& o : over) {
    WriteImage(dir_, o.header, o.rowBytes, o.rows, false);
    if (o.fileBytes) {
      ASSERT_EQ(::truncate((dir_ + "/image.pnm").c_str(), o.fileBytes), 0);
    }
    const std::string args = Print(dir_, root_, "image.script");
    const qvtest::HostRun r = Host(args);
    EXPECT_EQ(r.status, 0) << o.header << r.out;
    EXPECT_NE(r.out.find(o.cause), std::string::npos) << o.header << r.out;
    if (!qvtest::kSanitized) {
      const long kb = qvtest::HostPeakKB(args);
      EXPECT_GT(kb, 0);
      EXPECT_LE(kb, 48 * 1024) << o.header << ": " << kb << " KB at the peak, the file read whole";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, InputBounds, ::testing::ValuesIn(kBounds),
                         [](const ::testing::TestParamInfo<Bound>& i) { return std::string(i.param.name); });

}  // namespace
