// printhost props: a scripted session changes a setting on the document sheet, the host stores
// the device mode as the printer's default, and the driver's next device mode has it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings/fontres.h"
#include "settings/sysdep.h"
#include "settings/resource.h"
#include "tests/support/bmpgen.h"
#include "tests/support/bytestream.h"
#include "tests/support/hostrun.h"
#include "tests/support/ppm.h"
#include "tests/support/resmodule.h"

namespace {

using qvtest::Host;
using qvtest::HostRun;

class PropsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvtest::PrivateDir(std::string("props.") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "/root";
  }
  void TearDown() override { qvtest::RemoveDir(dir_); }
  std::string Script(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name + ".script";
    std::ofstream(path) << text;
    return path;
  }
  std::string R() const { return "--root '" + root_ + "' "; }
  std::string dir_, root_;
};

TEST_F(PropsHost, AScriptedChangeIsStoredAndUsedNextTime) {
  ASSERT_EQ(Host(R() + "install --model VRL-A2 --name Office").status, 0);
  HostRun a = Host(R() + "props --printer Office --document --script '" +
                   Script("a", "dialog #2004\nclick 10503\nclick ok\n") + "'");
  ASSERT_EQ(a.status, 0) << a.out;
  EXPECT_NE(a.out.find("\"&Landscape\" unchecked"), std::string::npos) << a.out;  // the page as first shown
  EXPECT_NE(a.out.find("stored"), std::string::npos) << a.out;
  // The next sheet starts from the stored device mode; Cancel stores nothing.
  HostRun b = Host(R() + "props --printer Office --document --script '" +
                   Script("b", "dialog #2004\nescape\n") + "'");
  ASSERT_EQ(b.status, 0) << b.out;
  EXPECT_NE(b.out.find("\"&Landscape\" checked"), std::string::npos) << b.out;
  EXPECT_NE(b.out.find("cancelled"), std::string::npos) << b.out;
}

// What the document sheet stores is what the next print and the next device mode use.
TEST_F(PropsHost, TheNextPrintUsesTheStoredChange) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::string blank = Script("blank", "doc private=0:c300\n");
  ASSERT_EQ(Host(R() + "print --printer Office -o '" + dir_ + "/before.bin' '" + blank + "'").status, 0);
  ASSERT_EQ(Host(R() + "props --printer Office --document --script '" +
                 Script("a", "dialog #2004\nclick 10503\nclick ok\n") + "'").status, 0);
  ASSERT_EQ(Host(R() + "print --printer Office -o '" + dir_ + "/after.bin' '" + blank + "'").status, 0);
  ASSERT_EQ(Host(R() + "devmode --printer Office -o '" + dir_ + "/dm.bin'").status, 0);
  std::string before = slurp(dir_ + "/before.bin"), after = slurp(dir_ + "/after.bin"), dm = slurp(dir_ + "/dm.bin");
  ASSERT_FALSE(before.empty());
  EXPECT_NE(before, after) << "the landscape page prints otherwise";
  ASSERT_GE(dm.size(), 78u);
  EXPECT_EQ((unsigned char)dm[76] | (unsigned char)dm[77] << 8, 2) << "dmOrientation is DMORIENT_LANDSCAPE";
}

// The installer puts the tag-data library where each build's UI DLL looks for it, and the
// document sheet then opens the watermark store beside it.
TEST_F(PropsHost, TheTagDataLibraryIsInstalledForBothBuilds) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_))
    if (e.path().filename() == "QVTAGLIB.DLL") found.push_back(e.path());
  ASSERT_EQ(found.size(), 2u);
  std::filesystem::path nt40 = found[0].parent_path().filename() == "2" ? found[0] : found[1];
  std::filesystem::path nt35 = nt40 == found[0] ? found[1] : found[0];
  EXPECT_EQ(nt40.parent_path().filename(), "2");
  EXPECT_EQ(nt35.parent_path(), nt40.parent_path().parent_path());  // the driver folder itself
  HostRun a = Host(R() + "props --printer Office --document --script '" + Script("t", "dialog #2004\nclick ok\n") + "'");
  ASSERT_EQ(a.status, 0) << a.out;
  EXPECT_TRUE(std::filesystem::exists(nt40.parent_path() / "QVPSTMPE.DAT")) << a.out;
}

// The first number after "GS NAME " in a dump from the line at or after from, and the line
// it is on; -1 when there is none.
long DumpValue(const std::string& dump, const std::string& name, size_t* from, int index = 0) {
  size_t at = dump.find("GS " + name + " ", *from);
  if (at == std::string::npos) return -1;
  *from = at;
  size_t p = at + 4 + name.size();
  for (int i = 0; i < index; ++i) p = dump.find(';', p) + 1;
  return std::stol(dump.substr(p));
}

// The inside of the preview's sheet, found from the box's middle lines: left and top inclusive,
// right and bottom exclusive.
void SheetInside(const qvtest::PpmPicture& p, int* x0, int* y0, int* x1, int* y1) {
  int sx0 = 1, sy0 = 1, sx1 = p.w - 2, sy1 = p.h - 2;
  while (sx0 < p.w && p.At(sx0, p.h / 2)) ++sx0;
  while (sy0 < p.h && p.At(p.w / 2, sy0)) ++sy0;
  while (sx1 > 0 && p.At(sx1, p.h / 2)) --sx1;
  while (sy1 > 0 && p.At(p.w / 2, sy1)) --sy1;
  *x0 = sx0 + 1, *y0 = sy0 + 1;  // the inside starts past the outline and ends at it
  *x1 = sx1, *y1 = sy1;
}

// The bitmap watermark as the preview shows it and as the printer is sent it: the same place
// and size, the preview's sheet standing for the page's printable area (4720 x 6776 dots), to
// within two preview pixels.
TEST_F(PropsHost, TheBitmapPreviewMatchesThePrintedWatermark) {
  struct Case {
    const char* name;
    int position, size;
    int w, h;
    bool v4;  // the 108-byte header
    bool v5 = false;  // the 124-byte header
  } cases[] = {{"centre", 0, 50, 63, 27, false},       {"bottom right", 4, 40, 63, 27, false},
               {"top left", 1, 30, 63, 27, false},     {"top right", 2, 70, 63, 27, false},
               {"higher than wide", 0, 40, 27, 63, false}, {"higher than wide, top right", 2, 30, 27, 63, false},
               {"108-byte header", 0, 50, 63, 27, true}, {"124-byte header", 0, 50, 63, 27, false, true}};
  for (const Case& c : cases) {
    qvtest::BmpSpec black;
    black.width = c.w;
    black.height = c.h;
    black.v4 = c.v4;
    black.v5 = c.v5;
    black.pixels.assign((size_t)(c.w * c.h), qvtest::Rgb{0, 0, 0});
    const std::string bmp = qvtest::MakeBmp(black);
    const std::string root = dir_ + "/" + std::to_string(&c - cases), shot = root + "/p.ppm";
    const std::string r = "--root '" + root + "' ";
    ASSERT_EQ(Host(r + "install --model VRL-A1 --name Office").status, 0);
    std::filesystem::create_directories(root + "/c/marks");
    std::ofstream(root + "/c/marks/w.bmp", std::ios::binary) << bmp;
    // A user record saved first, chosen, placed and sized, its file chosen, the preview taken.
    const std::string script = "dialog\npage \"Layout\"\nclick 10714\nclick 10715\nclick ok\n"
                               "dialog \"Watermark\"\nclick 15521\npick 15502 \"Mine\"\nclick 15505\npick 15512 " +
                               std::to_string(c.position) + "\nslide 15528 " + std::to_string(c.size) +
                               "\nclick 15535\npicture 15500 \"" + shot + "\"\nclick ok\n"
                               "dialog \"Watermark New/Delete\"\ntype 15601 \"Mine\"\nclick 15602\n"
                               "openfile \"C:\\\\marks\\\\w.bmp\"\n";
    HostRun a = Host(r + "props --printer Office --document --build nt35 -o '" + root + "/dm.bin' --script '" +
                     Script(c.name, script) + "'");
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(a.out.find("refused"), std::string::npos) << a.out;
    const std::string page = Script("page", "rect 100 100 400 400\n");
    ASSERT_EQ(Host(r + "print --printer Office --build nt35 --devmode '" + root + "/dm.bin' -o '" + root +
                   "/out.prn' '" + page + "'").status, 0);
    HostRun d = Host("dump '" + root + "/out.prn'");
    size_t at = d.out.find("bct{I");
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << d.out;
    const long x = DumpValue(d.out, "X", &at), y = DumpValue(d.out, "Y", &at);
    const long dw = DumpValue(d.out, "scrI", &at, 7), dh = DumpValue(d.out, "scrI", &at, 8);
    // The preview: the sheet's inside, then the black bitmap.
    qvtest::PpmPicture p = qvtest::ReadPpm(shot);
    ASSERT_GT(p.w, 0) << c.name;
    int sx0, sy0, sx1, sy1;
    SheetInside(p, &sx0, &sy0, &sx1, &sy1);
    int bx0 = p.w, by0 = p.h, bx1 = -1, by1 = -1;
    for (int py = sy0; py < sy1; ++py)
      for (int px = sx0; px < sx1; ++px)
        if (p.At(px, py) == 0) bx0 = std::min(bx0, px), by0 = std::min(by0, py), bx1 = std::max(bx1, px + 1), by1 = std::max(by1, py + 1);
    ASSERT_GE(bx1, 0) << c.name << ": no bitmap in the preview";
    const double kx = (double)(sx1 - sx0) / 4720, ky = (double)(sy1 - sy0) / 6776;
    EXPECT_NEAR(bx0, sx0 + x * kx, 2) << c.name;
    EXPECT_NEAR(by0, sy0 + y * ky, 2) << c.name;
    EXPECT_NEAR(bx1, sx0 + (x + dw) * kx, 2) << c.name;
    EXPECT_NEAR(by1, sy0 + (y + dh) * ky, 2) << c.name;
  }
}

// The text watermark as the preview shows it and as the printer is sent it, at angles and in a
// corner with offsets. The printed text is the box of its character cells: from the first
// character's baseline origin along the turned baseline for the characters' advances, from the
// font's ascent above the baseline to its descent below. The preview's character cells are
// solid from the screen font's internal leading (a sixth of the height) down to its baseline
// (four fifths of the height) and one pixel in from each side, so the ink's box along the
// baseline is the cells' less two pixels, and across it 19/30 of the cells' height, its middle
// a sixtieth of the height above theirs. Tolerances, in preview pixels: the length to one a
// character (the screen font's width is a whole pixel); the centre to 2 (the origin rounded to
// whole pixels, the ink measured to the pixel) and half the length's shortfall (a corner holds
// one end of the text); the cells' height to 3 (the ink's, measured to a pixel at each side,
// times 30/19). A preview font one sixth too small fails each of them.
TEST_F(PropsHost, TheTextPreviewMatchesThePrintedWatermark) {
  struct Case {
    const char* name;
    const char* settings;  // in the Watermark dialog, after the text is chosen
  } cases[] = {{"centre", ""},
               {"turned 45 degrees", "type 15517 \"45\"\n"},
               {"turned -30 degrees, offset", "type 15517 \"-30\"\nslide 15524 10\nslide 15526 -20\n"},
               {"top right, offset", "pick 15512 2\nslide 15524 -10\nslide 15526 20\n"}};
  const std::string text = "DRAFT";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = dir_ + "/" + std::to_string(&c - cases), shot = root + "/p.ppm";
    const std::string r = "--root '" + root + "' ", dm = root + "/dm.bin";
    ASSERT_EQ(Host(r + "install --model VRL-A1 --name Office").status, 0);
    // A user record saved from the defaults record, chosen and made a text in the same
    // session, the preview taken.
    HostRun b = Host(r + "props --printer Office --document --build nt35 -o '" + dm + "' --script '" +
                     Script("text", "dialog\npage \"Layout\"\nclick 10714\nclick 10715\nclick ok\n"
                                    "dialog \"Watermark\"\nclick 15521\npick 15502 \"Mine\"\nclick 15504\n"
                                    "type 15515 \"" + text + "\"\nslide 15510 100\nslide 15528 50\n" + c.settings +
                                    "picture 15500 \"" + shot + "\"\nclick ok\n"
                                    "dialog \"Watermark New/Delete\"\ntype 15601 \"Mine\"\nclick 15602\n") + "'");
    ASSERT_EQ(b.status, 0) << b.out;
    ASSERT_EQ(b.out.find("refused"), std::string::npos) << b.out;
    std::ifstream in(dm, std::ios::binary);
    const std::string mode((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = mode.find(text);
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(mode.size(), at + 262);  // the font id follows the record's 260-byte text
    const WORD fontId = (WORD)((unsigned char)mode[at + 260] | (unsigned char)mode[at + 261] << 8);
    DWORD size = 0;
    auto* fm = (FontMetricsResource*)QVGetResource(QvTestResourceModule(), fontId, QV_RT_FONTMETRICS, &size);
    ASSERT_TRUE(fm && size >= sizeof *fm && fm->dfPixHeight > 0) << fontId;
    const double ascentPart = (double)fm->dfAscent / fm->dfPixHeight;
    const bool fixed = !(fm->dfPitchAndFamily & 1);
    QvSysFree(fm);
    ASSERT_TRUE(fixed) << "the length is the characters' count times the cell width";
    // The printed text: the turn, the cell size and each character's origin.
    const std::string page = Script("page", "rect 100 100 400 400\n"), prn = root + "/out.prn";
    ASSERT_EQ(Host(r + "print --printer Office --build nt35 --devmode '" + dm + "' -o '" + prn + "' '" + page + "'").status,
              0);
    std::ifstream pin(prn, std::ios::binary);
    const auto items = qvstream::Parse(std::string((std::istreambuf_iterator<char>(pin)), std::istreambuf_iterator<char>()));
    long turn = -1, cw = 0, ch = 0;
    std::vector<std::pair<long, long>> origins;
    for (size_t i = 0; i < items.size(); ++i) {
      const qvstream::Item& it = items[i];
      if (it.kind != qvstream::ItemKind::Command || it.params.empty()) continue;
      if (it.name == "roF") turn = std::stol(it.params[0]);
      if (it.name == "wmF") cw = std::stol(it.params[0]);
      if (it.name == "hmF") ch = std::stol(it.params[0]);
      if (it.name == "X" && ch && i + 2 < items.size() && items[i + 1].name == "Y" &&
          items[i + 2].kind == qvstream::ItemKind::Raw)
        origins.push_back({std::stol(it.params[0]), std::stol(items[i + 1].params.at(0))});
    }
    ASSERT_EQ(origins.size(), text.size());
    ASSERT_GT(cw, 0);
    const double t = turn * M_PI / 180, cs = std::cos(t), sn = std::sin(t);
    // Along the baseline (cs, -sn) and down across it (sn, cs), in page dots.
    const double len = cw * (double)text.size(), asc = ch * ascentPart;
    const double cx = origins[0].first + len / 2 * cs - (asc - ch / 2.0) * sn;
    const double cy = origins[0].second - len / 2 * sn - (asc - ch / 2.0) * cs;
    // The preview's ink: its box in the same turned frame.
    qvtest::PpmPicture p = qvtest::ReadPpm(shot);
    ASSERT_GT(p.w, 0);
    int sx0, sy0, sx1, sy1;
    SheetInside(p, &sx0, &sy0, &sx1, &sy1);
    double u0 = 1e9, u1 = -1e9, v0 = 1e9, v1 = -1e9;
    for (int py = sy0; py < sy1; ++py)
      for (int px = sx0; px < sx1; ++px)
        if (p.At(px, py) != 0xFFFFFFu) {
          const double x = px + 0.5, y = py + 0.5, u = x * cs - y * sn, v = x * sn + y * cs;
          u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
        }
    ASSERT_LT(u0, u1) << "no text in the preview";
    const double kx = (double)(sx1 - sx0) / 4720, ky = (double)(sy1 - sy0) / 6776, k = (kx + ky) / 2;
    ASSERT_NEAR(kx, ky, k / 50) << "the sheet keeps the page's proportions";
    const double um = (u0 + u1) / 2, vm = (v0 + v1) / 2;
    const double h = ch * k, shown = u1 - u0 + 1 + 2;  // the cells' height and length in preview pixels
    EXPECT_NEAR(shown, len * k, (double)text.size());
    const double near = 2 + std::fabs(len * k - shown) / 2;
    EXPECT_NEAR(um * cs + vm * sn, sx0 + cx * kx, near);
    EXPECT_NEAR(-um * sn + vm * cs + h / 60, sy0 + cy * ky, near);
    EXPECT_NEAR((v1 - v0 + 1) * 30 / 19, h, 3);
  }
}

// A script that does not do what it says is said on standard error with its lines: a click
// on no control and on a disabled one, an action after the sheet ended, a dialog section and a
// message box section that nothing matched. What the sheet shows is the same on every run:
// owner-drawn list items as they are drawn, not by their data.
TEST_F(PropsHost, WhatAScriptCouldNotDoIsSaidWithItsLineAndOwnerDrawnItemsAreShown) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Desk").status, 0);
  const std::string script = Script("s", "dialog #2004\n"
                                         "click 99999\n"
                                         "type 99999 \"" + std::string(300, 'a') + "\"\n"
                                         "page -1\n"
                                         "page 1\n"
                                         "click 10707\n"
                                         "escape\n"
                                         "click ok\n"
                                         "dialog \"No Such Dialog\"\n"
                                         "click ok\n"
                                         "messagebox \"never asked\" ok\n");
  std::string first;
  for (int run = 0; run < 2; ++run) {
    auto r = qvtest::HostSplit(R() + "props --printer Desk --document --script '" + script + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string at = "printhost: warning: " + script + ": script line ";
    // A long text is named by its start.
    for (const std::string& line : {at + "2: click 99999 was refused: no control 99999\n",
                                    at + "3: type 99999 \"" + std::string(64, 'a') + "\"... was refused: no control 99999\n",
                                    at + "4: page -1 was refused: no page -1\n",
                                    at + "6: click 10707 was refused: ",
                                    at + "8: click ok was not played: sheet \"Desk Properties\"",
                                    at + "9: dialog \"No Such Dialog\" matched no dialog\n",
                                    at + "11: messagebox \"never asked\" matched no message box\n"})
      EXPECT_NE(r.err.find(line), std::string::npos) << line << " in\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 7) << r.err;
    EXPECT_EQ(r.out.find("items=[#"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("10003 ownerlist \"\" sel=0 items=[{image 0 \"A4 210 x 297 mm\""), std::string::npos) << r.out;
    if (run == 0) first = r.out;
    else EXPECT_EQ(r.out, first);
  }
}

TEST_F(PropsHost, BadInputIsRefused) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  EXPECT_NE(Host(R() + "props --printer Nobody --document").status, 0);
  EXPECT_NE(Host(R() + "props").status, 0);
  EXPECT_NE(Host(R() + "props --printer Office --script '" + Script("c", "dance 5\n") + "'").status, 0);
}

// A setting changed on a page of either build's document sheet reaches the next print of
// that build.
struct StreamCase {
  const char* name;
  const char* actions;   // on the document sheet, before OK
  const char* line;      // what the next print's dump shows
};
const StreamCase kStreamCases[] = {
    {"PanelTonerSaveAndDensity", "page \"Panel\"\nclick 11213\npick 11211 4\n", "SN=ON DL=5"},
    {"PanelSkipBlankPages", "page \"Panel\"\nclick 11214\n", "SL=YES"},
    {"QualityFromTheBasicPage", "pick 10510 3\n", "RS=QK"},
    {"TwoPagesPerSheet", "page \"Layout\"\nclick 10712\n", "GS loE 200;200"},
    {"RotateBy180", "page \"Layout\"\nclick 10717\n", "GS poE 2"},
    {"CustomZoom", "page \"Layout\"\nclick 10704\ntype 10710 \"150\"\n", "GS caE 0;0;7080;10164"},
    {"RasterMode", "page \"Option\"\npick 11001 1\n", "GS owE 2"},
    {"EnhancedHalftone", "page \"Graphics\"\nclick 10802\n", "GS csE 1"},
};

TEST_F(PropsHost, EachPageSettingReachesTheNextPrintInBothBuilds) {
  ASSERT_EQ(Host(R() + "install --model VRL-A2 --name Office").status, 0);
  std::string doc = Script("doc", "text 100 100 \"Hi\"\n");
  auto dumpOf = [&](const std::string& build, const std::string& extra) {
    std::string out = dir_ + "/page.prn";
    HostRun p = Host(R() + "print --printer Office --build " + build + " " + extra + " -o '" + out + "' '" + doc + "'");
    EXPECT_EQ(p.status, 0) << p.out;
    return Host("dump '" + out + "'").out;
  };
  for (const char* build : {"nt40", "nt35"}) {
    std::string base = dumpOf(build, "");
    for (const StreamCase& c : kStreamCases) {
      SCOPED_TRACE(std::string(build) + " " + c.name);
      ASSERT_EQ(base.find(c.line), std::string::npos) << base;
      // With -o the printer's default stays, so each case starts from the same device mode.
      std::string dm = dir_ + "/dm.bin";
      HostRun a = Host(R() + "props --printer Office --document --build " + build + " -o '" + dm + "' --script '" +
                       Script(c.name, std::string("dialog\n") + c.actions + "click ok\n") + "'");
      ASSERT_EQ(a.status, 0) << a.out;
      EXPECT_NE(a.out.find("stored: the device mode in"), std::string::npos) << a.out;
      EXPECT_NE(dumpOf(build, "--devmode '" + dm + "'").find(c.line), std::string::npos);
    }
  }
}

// The text watermark a dump shows: the characters placed one by one after the turn.
std::string PrintedWatermark(const std::string& dump) {
  std::string text;
  size_t at = dump.find("GS roF ");
  if (at == std::string::npos) return text;
  for (size_t p = dump.find("\nRAW 1: ", at); p != std::string::npos; p = dump.find("\nRAW 1: ", p + 1)) {
    const size_t line = dump.rfind('\n', p - 1);
    if (line != std::string::npos && dump.compare(line + 1, 5, "GS Y ") == 0)
      text += (char)std::stoi(dump.substr(p + 8, 2), nullptr, 16);
  }
  return text;
}

// Every store file of a root (the shared definitions and the users' files) and its bytes.
std::map<std::string, std::string> StoreFiles(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name == "QVPSTMPE.DAT" || (name.rfind("QVPUSE", 0) == 0 && name.size() > 10)) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().string()] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  return files;
}

// The indented block that follows the first line of the text holding `after`, each line without
// its indent; empty when there is none.
std::vector<std::string> BlockAfter(const std::string& text, const std::string& after) {
  std::vector<std::string> lines;
  size_t at = text.find(after);
  if (at == std::string::npos) return lines;
  at = text.find("\n\n", at);
  for (size_t nl; at != std::string::npos && at + 1 < text.size(); at = nl) {
    nl = text.find('\n', at + 1);
    const std::string line = text.substr(at + 1, (nl == std::string::npos ? text.size() : nl) - at - 1);
    if (line.empty()) {
      if (!lines.empty()) break;
      continue;
    }
    if (line.rfind("    ", 0) != 0) break;
    lines.push_back(line.substr(4));
  }
  return lines;
}

// The README's props script example, as it stands there, run by its own commands on a new root:
// no refusals, and the page prints the preset's watermark.
TEST_F(PropsHost, TheReadmesPropsExampleSetsAWatermarkPresetThatPrints) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/README.md");
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto script = BlockAfter(readme, "An example (`watermark.script`)");
  const auto commands = BlockAfter(readme, "Run it, print a page");
  ASSERT_GT(script.size(), 5u);
  ASSERT_GE(commands.size(), 3u);
  {
    std::ofstream f(dir_ + "/watermark.script");
    for (const std::string& line : script) f << line << "\n";
  }
  std::string out;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    std::ofstream(dir_ + "/command.sh") << command << "\n";
    const std::string cmd = "cd '" + dir_ + "' && env HOME='" + dir_ + "/home' XDG_DATA_HOME= PATH='" + QV_BIN_DIR +
                            "':\"$PATH\" sh command.sh 2>err";
    out.clear();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    std::ifstream e(dir_ + "/err");
    const std::string err((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.find("refused"), std::string::npos) << out;
  }
  EXPECT_NE(out.find("GS roF 30\n"), std::string::npos) << out;
  EXPECT_EQ(PrintedWatermark(out), "DRAFT") << out;
}

// On a new printer of each model, in both builds: the Layout page visited and Watermark
// checked prints the driver's default watermark, and so does the Watermark dialog's Default;
// the store's files are as they were after the install.
TEST_F(PropsHost, ANewPrintersWatermarkSwitchedOnPrintsTheDefault) {
  const std::string page = Script("page", "rect 100 100 400 400\n");
  const std::string on = Script("on", "dialog\npage \"Layout\"\nclick 10714\nclick ok\n");
  const std::string def = Script("default", "dialog\npage \"Layout\"\nclick 10714\nclick 10715\nclick ok\n"
                                            "dialog \"Watermark\"\nslide 15528 10\nslide 15510 90\nclick 10000\nclick ok\n");
  for (const char* model : {"VRL-A1", "VRL-A2", "VRL-A3", "VRL-A4"})
    for (const char* build : {"nt40", "nt35"}) {
      SCOPED_TRACE(std::string(model) + " " + build);
      const std::string root = dir_ + "/" + model + build, r = "--root '" + root + "' ";
      ASSERT_EQ(Host(r + "install --model " + model + " --name Office").status, 0);
      const auto shipped = StoreFiles(root);
      ASSERT_FALSE(shipped.empty());
      std::string printed[2];
      for (int i = 0; i < 2; ++i) {
        HostRun a = Host(r + "props --printer Office --document --build " + build + " -o '" + root + "/dm.bin' --script '" +
                         (i ? def : on) + "'");
        ASSERT_EQ(a.status, 0) << a.out;
        ASSERT_EQ(a.out.find("refused"), std::string::npos) << a.out;
        ASSERT_EQ(Host(r + "print --printer Office --build " + build + " --devmode '" + root + "/dm.bin' -o '" + root +
                       "/out.prn' '" + page + "'").status,
                  0);
        const std::string dump = Host("dump '" + root + "/out.prn'").out;
        EXPECT_EQ(PrintedWatermark(dump), "Confidential") << (i ? "Default" : "switched on");
        printed[i] = dump;
      }
      EXPECT_EQ(printed[1], printed[0]) << "Default prints the default";
      // The shared files as shipped (the NT 3.51 folder's is made by its first session), no
      // user file.
      const auto after = StoreFiles(root);
      for (const auto& [path, bytes] : shipped) EXPECT_EQ(after.at(path), bytes) << path;
      for (const auto& [path, bytes] : after) {
        EXPECT_NE(path.find("QVPSTMPE.DAT"), std::string::npos) << path;
        EXPECT_EQ(bytes, shipped.begin()->second) << path;
      }
    }
}

TEST_F(PropsHost, AUserWithoutTheRightToChangeThePrinterStoresNothing) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  std::string doc = Script("doc", "text 100 100 \"Hi\"\n");
  HostRun a = Host(R() + "props --printer Office --document --user-only --script '" +
                   Script("a", "dialog\npage \"Panel\"\nclick 11214\nclick ok\n") + "'");
  ASSERT_EQ(a.status, 0) << a.out;
  EXPECT_NE(a.out.find("not stored: no right to change the printer"), std::string::npos) << a.out;
  std::string out = dir_ + "/page.prn";
  ASSERT_EQ(Host(R() + "print --printer Office -o '" + out + "' '" + doc + "'").status, 0);
  EXPECT_EQ(Host("dump '" + out + "'").out.find("SL=YES"), std::string::npos);
}

// A user without the right to change the printer edits the watermarks of his document, but no
// store file and nothing of the printer changes, in either build: the user record and the
// predefined one are written nowhere, and New/Delete is not offered.
TEST_F(PropsHost, AUserWithoutTheRightWritesNoWatermarkStore) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  const std::string open = "dialog\npage \"Layout\"\nclick 10714\nclick 10715\nclick ok\ndialog \"Watermark\"\n";
  for (const char* build : {"nt40", "nt35"}) {
    HostRun a = Host(R() + "props --printer Office --document --build " + build + " -o '" + dir_ + "/mine.bin' --script '" +
                     Script("mine", open + "click 15521\nclick ok\ndialog \"Watermark New/Delete\"\n"
                                           "type 15601 \"Mine\"\nclick 15602\n") + "'");
    ASSERT_EQ(a.status, 0) << a.out;
  }
  ASSERT_EQ(Host(R() + "devmode --printer Office -o '" + dir_ + "/before.bin'").status, 0);
  const auto before = StoreFiles(root_);
  ASSERT_EQ(before.size(), 4u) << "the shared files and the user's files of both builds";
  for (const char* build : {"nt40", "nt35"}) {
    SCOPED_TRACE(build);
    const std::string dm = dir_ + "/" + build + ".bin";
    HostRun b = Host(R() + "props --printer Office --document --user-only --build " + build + " -o '" + dm +
                     "' --script '" +
                     Script("edit", "dialog\npage \"Layout\"\nclick 10714\nclick 10715\nclick 10715\nclick ok\n"
                                    "dialog \"Watermark\"\npick 15502 \"Mine\"\ntype 15515 \"CHANGED\"\nslide 15510 70\n"
                                    "click ok\ndialog \"Watermark\"\nclick 15521\nclick ok\n") + "'");
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_NE(b.out.find("refused: the control is disabled"), std::string::npos) << "New/Delete\n" << b.out;
    EXPECT_EQ(StoreFiles(root_), before);
    std::ifstream in(dm, std::ios::binary);
    const std::string mode((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(mode.find("CHANGED"), std::string::npos) << "the document keeps its edit, the dialog opened again";
  }
  ASSERT_EQ(Host(R() + "devmode --printer Office -o '" + dir_ + "/after.bin'").status, 0);
  std::ifstream b(dir_ + "/before.bin", std::ios::binary), c(dir_ + "/after.bin", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>()),
            std::string((std::istreambuf_iterator<char>(c)), std::istreambuf_iterator<char>()));
}

// Two users of one printer, as the issue's users ran printhost: the first user's preset prints
// on the printer's default whoever visits the Layout page later; the second user's document
// prints his own preset, also after the first user visited it; no session writes another
// user's store file.
TEST_F(PropsHost, EachUsersWatermarkPrintsWhoeverVisitsThePageLater) {
  const char* saved = std::getenv("USER");
  const std::string keep = saved ? saved : "";
  auto as = [&](const char* user, const std::string& args) {
    setenv("USER", user, 1);
    HostRun h = Host(R() + args);
    EXPECT_EQ(h.status, 0) << user << " " << args << "\n" << h.out;
    EXPECT_EQ(h.out.find("refused"), std::string::npos) << h.out;
    return h;
  };
  // A preset "Mine" of the text made and chosen; the watermark switched on first when it is off.
  auto mine = [&](const std::string& text, const std::string& out, bool on) {
    return "props --printer Office --document" + out + " --script '" +
           Script("mine" + text, std::string("dialog\npage \"Layout\"\n") + (on ? "click 10714\n" : "") +
                                     "click 10715\nclick ok\n"
                                 "dialog \"Watermark\"\nclick 15521\npick 15502 \"Mine\"\ntype 15515 \"" + text +
                                 "\"\nclick ok\ndialog \"Watermark New/Delete\"\ntype 15601 \"Mine\"\nclick 15602\n") +
           "'";
  };
  const std::string visit = Script("visit", "dialog\npage \"Layout\"\nclick ok\n");
  const std::string page = Script("page", "rect 100 100 400 400\n"), prn = dir_ + "/out.prn";
  auto printed = [&](const std::string& devmode) {
    setenv("USER", "u1", 1);
    EXPECT_EQ(Host(R() + "print --printer Office " + devmode + "-o '" + prn + "' '" + page + "'").status, 0);
    return PrintedWatermark(Host("dump '" + prn + "'").out);
  };
  as("u1", "install --model VRL-A1 --name Office");
  as("u1", mine("FIRST", "", true));
  EXPECT_EQ(printed(""), "FIRST");
  const auto first = StoreFiles(root_);
  as("u2", "props --printer Office --document --script '" + visit + "'");
  EXPECT_EQ(printed(""), "FIRST") << "the printer's default after the second user's visit";
  const std::string doc = dir_ + "/doc.bin", again = dir_ + "/again.bin";
  as("u2", mine("SECOND", " -o '" + doc + "'", false));
  EXPECT_EQ(printed("--devmode '" + doc + "' "), "SECOND");
  as("u1", "props --printer Office --document --devmode '" + doc + "' -o '" + again + "' --script '" + visit + "'");
  EXPECT_EQ(printed("--devmode '" + again + "' "), "SECOND") << "the second user's document after the first's visit";
  as("u1", "props --printer Office --document --script '" + visit + "'");
  EXPECT_EQ(printed(""), "FIRST");
  const auto after = StoreFiles(root_);
  for (const auto& [path, bytes] : first) EXPECT_EQ(after.at(path), bytes) << path << " written by another user";
  EXPECT_EQ(after.size(), first.size() + 1) << "the second user's own file";
  if (saved) setenv("USER", keep.c_str(), 1);
  else unsetenv("USER");
}

// Users of one printer, in both builds, make, overwrite and delete presets in any order, each
// for the printer's default or a document of his own, and visit each other's: every default and
// every document prints the text its user chose last. The first steps are the issue's: a
// deleted preset's id given again, and the same id given by the two builds' stores.
class PresetUsers {
 public:
  PresetUsers(const std::string& dir, const std::string& root) : dir_(dir), root_(root) {}
  // The printer's default is target "", a document its file's name.
  HostRun Props(const std::string& user, const std::string& build, const std::string& target, const std::string& script,
                bool userOnly = false) {
    setenv("USER", user.c_str(), 1);
    const std::string path = dir_ + "/step.script";
    std::ofstream(path, std::ios::trunc) << script;
    std::string args = "props --printer Office --document --build " + build + (userOnly ? " --user-only" : "");
    if (!target.empty()) {
      if (std::filesystem::exists(Doc(target))) args += " --devmode '" + Doc(target) + "'";
      args += " -o '" + Doc(target) + ".new'";
    }
    HostRun r = Host("--root '" + root_ + "' " + args + " --script '" + path + "'");
    if (!target.empty() && r.status == 0) std::filesystem::rename(Doc(target) + ".new", Doc(target));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
    return r;
  }
  // Whether a target's watermark is on now, as its device mode holds it.
  bool On(const std::string& target, const std::string& build) {
    // A document not written yet starts from the printer's default.
    if (!target.empty() && !std::filesystem::exists(Doc(target))) return On("", build);
    const std::string dm = dir_ + "/on.bin";
    if (target.empty()) {
      const HostRun r = Host("--root '" + root_ + "' devmode --printer Office --build " + build + " -o '" + dm + "'");
      EXPECT_EQ(r.status, 0) << r.out;
    }
    std::ifstream in(target.empty() ? dm : Doc(target), std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t size = b.size() > 70 ? (unsigned char)b[68] | (unsigned char)b[69] << 8 : 0;  // dmSize
    return b.size() >= size + 418 && ((unsigned char)b[size + 417] & 1);
  }
  // Opens the Watermark dialog on the Layout page, switching the watermark on first when off.
  std::string Open(const std::string& target, const std::string& build) {
    return std::string("dialog\npage \"Layout\"\n") + (On(target, build) ? "" : "click 10714\n") +
           "click 10715\nclick ok\n";
  }
  // A preset of the name saved (over an existing one when it exists) and chosen with the text.
  void Save(const std::string& user, const std::string& build, const std::string& target, const std::string& name,
            const std::string& text, bool exists) {
    Props(user, build, target,
          Open(target, build) + "dialog \"Watermark\"\nclick 15521\npick 15502 \"" + name + "\"\ntype 15515 \"" + text +
              "\"\nclick ok\ndialog \"Watermark New/Delete\"\ntype 15601 \"" + name + "\"\nclick 15602\n" +
              (exists ? "messagebox \"already exists\" ok\n" : ""));
  }
  // The preset deleted in a sheet written elsewhere; the target is untouched.
  void Delete(const std::string& user, const std::string& build, const std::string& name) {
    std::filesystem::remove(Doc("scratch"));
    Props(user, build, "scratch",
          Open("scratch", build) + "dialog \"Watermark\"\nclick 15521\nescape\n" +
              "dialog \"Watermark New/Delete\"\ntype 15601 \"" + name +
              "\"\nclick 15603\nclick cancel\nmessagebox \"delete?\" ok\n");
  }
  // The Layout page visited and OK pressed, the Watermark dialog opened and cancelled on the way.
  void Visit(const std::string& user, const std::string& build, const std::string& target, bool dialog, bool userOnly) {
    if (!On(target, build)) dialog = false;
    Props(user, build, target,
          std::string("dialog\npage \"Layout\"\n") +
              (dialog ? "click 10715\nclick ok\ndialog \"Watermark\"\nescape\n" : "click ok\n"),
          userOnly && !target.empty());
  }
  std::string Printed(const std::string& target, const std::string& build) {
    const std::string page = dir_ + "/page.script", prn = dir_ + "/out.prn";
    std::ofstream(page, std::ios::trunc) << "rect 100 100 400 400\n";
    EXPECT_EQ(Host("--root '" + root_ + "' print --printer Office --build " + build +
                   (target.empty() ? "" : " --devmode '" + Doc(target) + "'") + " -o '" + prn + "' '" + page + "'")
                  .status,
              0);
    return PrintedWatermark(Host("dump '" + prn + "'").out);
  }
  std::string Doc(const std::string& target) const { return dir_ + "/" + target + ".bin"; }

 private:
  std::string dir_, root_;
  qvtest::KeepUser keep_;
};

TEST_F(PropsHost, APresetsIdNamesOneRecordForEveryUserAndBothBuilds) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  PresetUsers p(dir_, root_);
  // u1's "Mine" as the NT 4.0 default; deleted in a sheet written elsewhere; u2's "Other" then
  // made in a document; u2's Layout visits of the default in both builds.
  p.Save("u1", "nt40", "", "Mine", "FIRST ONLY", false);
  p.Delete("u1", "nt40", "Mine");
  p.Save("u2", "nt40", "doc2", "Other", "SECOND", false);
  p.Save("u2", "nt35", "doc3", "Third", "THIRD", false);
  for (const char* build : {"nt40", "nt35"}) p.Visit("u2", build, "", false, false);
  for (const char* build : {"nt40", "nt35"}) EXPECT_EQ(p.Printed("", build), "FIRST ONLY") << build;
  // A document prints in the build whose sheet wrote it.
  EXPECT_EQ(p.Printed("doc2", "nt40"), "SECOND");
  EXPECT_EQ(p.Printed("doc3", "nt35"), "THIRD");
}

TEST_F(PropsHost, UsersMakingOverwritingAndDeletingPresetsInAnyOrderPrintTheirOwn) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  const int steps = qvtest::kSanitized ? 6 : 16;
  const uint32_t seed = 46;
  std::mt19937 rng(seed);
  PresetUsers p(dir_, root_);
  const char* const users[] = {"u1", "u2"};
  const char* const builds[] = {"nt40", "nt35"};
  // Each target prints its text; its preset (none before the first and after a delete) is its
  // owner's: a document's user's, for the default the user who made it.
  // A document is written and printed by the sheet of one build.
  struct Target {
    std::string name, user, build, preset, text;
  };
  std::vector<Target> targets = {{"", "", "", "", ""},
                                 {"docA", "u1", "nt40", "", ""},
                                 {"docB", "u2", "nt35", "", ""},
                                 {"docC", "u1", "nt35", "", ""}};
  int made = 0;
  std::string log;
  for (int step = 0; step < steps; ++step) {
    Target& t = targets[rng() % targets.size()];
    const std::string build = t.build.empty() ? builds[rng() % 2] : t.build;
    const int kind = (int)(rng() % 4);
    if (kind == 0 || t.preset.empty()) {
      if (t.name.empty()) t.user = users[rng() % 2];
      t.preset = "P" + std::to_string(++made);
      t.text = "TEXT " + std::to_string(made);
      log += t.user + " " + build + " makes " + t.preset + " for '" + t.name + "'\n";
      p.Save(t.user, build, t.name, t.preset, t.text, false);
    } else if (kind == 1) {
      t.text = "OVER " + std::to_string(step);
      log += t.user + " " + build + " overwrites " + t.preset + " for '" + t.name + "'\n";
      p.Save(t.user, build, t.name, t.preset, t.text, true);
    } else if (kind == 2) {
      log += t.user + " " + build + " deletes " + t.preset + "\n";
      p.Delete(t.user, build, t.preset);
      t.preset.clear();
    } else {
      const std::string visitor = users[rng() % 2];
      const bool dialog = rng() % 2, userOnly = rng() % 2;
      log += visitor + " " + build + " visits '" + t.name + "'" + (dialog ? " and cancels the Watermark dialog" : "") +
             (userOnly ? " without the right to change the printer" : "") + "\n";
      p.Visit(visitor, build, t.name, dialog, userOnly);
    }
    if (::testing::Test::HasFailure()) break;
    for (const Target& o : targets) {
      if (o.text.empty()) continue;
      const std::string b = o.build.empty() ? builds[rng() % 2] : o.build;
      ASSERT_EQ(p.Printed(o.name, b), o.text)
          << "seed " << seed << ", '" << o.name << "' in " << b << " after\n" << log;
    }
  }
}

TEST_F(PropsHost, AnInputDeviceModeIsWhatTheSheetStartsFrom) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  std::string in = dir_ + "/in.bin", out = dir_ + "/out.bin";
  ASSERT_EQ(Host(R() + "devmode --printer Office --build nt35 -o '" + in + "'").status, 0);
  HostRun a = Host(R() + "props --printer Office --document --build nt35 --devmode '" + in + "' -o '" + out +
                   "' --script '" + Script("a", "dialog\npage \"Layout\"\nclick 10717\nclick ok\n") + "'");
  ASSERT_EQ(a.status, 0) << a.out;
  HostRun b = Host(R() + "props --printer Office --document --build nt35 --devmode '" + out + "' --script '" +
                   Script("b", "dialog\npage \"Layout\"\nshow\nescape\n") + "'");
  ASSERT_EQ(b.status, 0) << b.out;
  EXPECT_NE(b.out.find("\"Rotat&e by 180\xC2\xB0\" checked"), std::string::npos) << b.out;
  EXPECT_NE(Host(R() + "props --printer Office --build nt50").status, 0);
  EXPECT_NE(Host(R() + "props --printer Office --devmode '" + in + "'").status, 0) << "--devmode needs --document";
}

// The Overlay page through printhost: the overlay DLL's creation dialog registers a form, the NT
// 3.51 graphics DLL records a document into its form file, and a document printed over the form
// (the Basic page's apply finds its file) carries the form's data.
TEST_F(PropsHost, TheOverlayPageRecordsAFormAndPrintsOverIt) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::string create = dir_ + "/create.bin", over = dir_ + "/over.bin";
  HostRun a = Host(R() + "props --printer Office --document --build nt35 -o '" + create + "' --script '" +
                   Script("a", "dialog\npage \"Overlay\"\nclick 11300\nclick 11305\nclick 11307\nclick ok\n"
                               "messagebox \"Create new form data\" yes\n") +
                   "'");
  ASSERT_EQ(a.status, 0) << a.out;
  std::string form = Script("form", "rect 100 100 800 500\ntext 200 300 \"FORM HEAD\"\n");
  ASSERT_EQ(Host(R() + "print --printer Office --build nt35 --devmode '" + create + "' -o '" + dir_ + "/rec.bin' '" +
                 form + "'").status,
            0);
  std::string file;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_))
    if (e.path().filename() == "FORM1.QFC") file = slurp(e.path().string());
  ASSERT_GT(file.size(), 400u) << "the recorded form file";
  HostRun b = Host(R() + "props --printer Office --document --build nt35 --devmode '" + create + "' -o '" + over +
                   "' --script '" + Script("b", "dialog\npage \"Overlay\"\nclick 11304\nclick ok\n") + "'");
  ASSERT_EQ(b.status, 0) << b.out;
  EXPECT_NE(b.out.find("11303 combo \"Form 1\""), std::string::npos) << b.out;
  std::string doc = Script("doc", "text 200 900 \"PAGE ONE\"\npage\ntext 200 900 \"PAGE TWO\"\n");
  ASSERT_EQ(Host(R() + "print --printer Office --build nt35 --devmode '" + over + "' -o '" + dir_ + "/doc.bin' '" +
                 doc + "'").status,
            0);
  EXPECT_NE(slurp(dir_ + "/doc.bin").find(file.substr(200, 200)), std::string::npos);
}

// The printer sheet of either build stores a substitution pair and the installed memory, and
// the next print of both builds uses them: the face in the printer font, the larger cache.
TEST_F(PropsHost, ThePrinterSheetsEquipmentAndPairsReachTheNextPrint) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  std::string doc = Script("doc", "doc private=22:0200\nfont face=\"DejaVu Sans\" height=-60\ntext 100 100 \"Hi\"\n");
  auto dumpOf = [&](const std::string& build) {
    std::string out = dir_ + "/page.prn";
    HostRun p = Host(R() + "print --printer Office --build " + build + " -o '" + out + "' '" + doc + "'");
    EXPECT_EQ(p.status, 0) << p.out;
    return Host("dump '" + out + "'").out;
  };
  auto cacheLine = [](const std::string& dump) {
    size_t at = dump.find("GS ibI ");
    return at == std::string::npos ? std::string() : dump.substr(at, dump.find('\n', at) - at);
  };
  for (const char* build : {"nt40", "nt35"}) {
    SCOPED_TRACE(build);
    std::string before = dumpOf(build);
    ASSERT_NE(before.find("db{I"), std::string::npos) << "glyphs are downloaded without a pair" << before;
    HostRun a = Host(R() + "props --printer Office --build " + build + " --script '" +
                     Script(build, "dialog\npage 1\npick 10202 4\npage 2\npick 10301 0\npick 10305 \"Courier SWC\"\n"
                                   "click ok\n") +
                     "'");
    ASSERT_EQ(a.status, 0) << a.out;
    EXPECT_NE(a.out.find("\"DejaVu Sans\\tNo Substitution\""), std::string::npos) << a.out;
    std::string after = dumpOf(build);
    EXPECT_EQ(after.find("db{I"), std::string::npos) << after;
    EXPECT_NE(after.find("RAW 1: 48"), std::string::npos) << "'H' as a printer-font character" << after;
    EXPECT_NE(cacheLine(after), cacheLine(before));
    EXPECT_FALSE(cacheLine(after).empty());
    // The next build's session starts from no pair again.
    HostRun b = Host(R() + "props --printer Office --script '" +
                     Script("undo", "dialog\npage 1\npick 10202 0\npage 2\npick 10301 0\npick 10305 0\nclick ok\n") +
                     "'");
    ASSERT_EQ(b.status, 0) << b.out;
  }
}

}  // namespace

namespace {

// A form recorded through the Overlay page and printed over, in each build: the session's forms
// live in the build's own driver folder, and the print carries the recorded form.
TEST_F(PropsHost, TheOverlayPageRecordsAFormAndPrintsOverItInEachBuild) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string drivers = root_ + "/c/WINNT/system32/spool/drivers/w32x86/";
  const std::string create = Script("create",
                                    "dialog\npage \"Overlay\"\nclick 11300\nclick 11305\nclick 11307\nclick ok\n"
                                    "messagebox \"Create new form data\" yes\n");
  const std::string over =
      Script("over", "dialog\npage \"Overlay\"\nclick 11304\npick 11303 \"Form 1\"\nclick ok\n");
  const std::string drawing = Script("drawing", "rect 100 100 900 300\n"), blank = Script("blank", "");
  for (const char* build : {"nt40", "nt35"}) {
    SCOPED_TRACE(build);
    const bool nt40 = std::string(build) == "nt40";
    const std::string mine = drivers + (nt40 ? "2/QVFORM/" : "QVFORM/"), other = drivers + (nt40 ? "QVFORM/" : "2/QVFORM/");
    const std::string otherBefore = slurp(other + "FORM1.QFC");
    const std::string b = std::string(" --build ") + build + " ";
    const std::string rec = dir_ + "/" + build + ".rec.dm", print = dir_ + "/" + build + ".over.dm";
    HostRun a = Host(R() + "props --printer Office --document" + b + "--script '" + create + "' -o '" + rec + "'");
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(Host(R() + "print --printer Office" + b + "--devmode '" + rec + "' -o '" + dir_ + "/rec.prn' '" +
                   drawing + "'").status,
              0);
    const std::string form = slurp(mine + "FORM1.QFC");
    ASSERT_FALSE(form.empty()) << "recorded into this build's folder";
    EXPECT_EQ(slurp(other + "FORM1.QFC"), otherBefore) << "the other build's form is untouched";
    HostRun c = Host(R() + "props --printer Office --document" + b + "--devmode '" + rec + "' --script '" + over +
                     "' -o '" + print + "'");
    ASSERT_EQ(c.status, 0) << c.out;
    ASSERT_EQ(Host(R() + "print --printer Office" + b + "--devmode '" + print + "' -o '" + dir_ + "/over.prn' '" +
                   blank + "'").status,
              0);
    EXPECT_NE(slurp(dir_ + "/over.prn").find(form), std::string::npos) << "the form is printed";
  }
}

// A picture goes to its file as every output a person names: a FIFO without a reader fails the
// action after a bounded wait with that cause, one with a reader gets the whole picture.
TEST_F(PropsHost, APictureIntoAFifoIsWrittenLikeAnyOutput) {
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Office").status, 0);
  const std::string fifo = dir_ + "/shot.fifo", got = dir_ + "/shot.got";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string script = Script("fifo", "dialog\npage \"Layout\"\nclick 10714\nclick 10715\nclick ok\n"
                                            "dialog \"Watermark\"\npicture 15500 \"" + fifo + "\"\nclick ok\n");
  const std::string props = "props --printer Office --document --build nt35 -o '" + dir_ + "/dm.bin' --script '" + script + "'";
  HostRun a = Host(R() + props);
  EXPECT_NE(a.status, -1) << a.out;
  EXPECT_NE(a.out.find("refused: no picture of 15500 written to \"" + fifo +
                       "\": cannot write " + fifo + ": no program reads the FIFO (waited 5 seconds)"),
            std::string::npos)
      << a.out;
  const std::string cmd = "timeout 30 cat '" + fifo + "' > '" + got + "' & '" + std::string(QV_BIN_DIR) +
                          "/printhost' " + R() + props + " > /dev/null 2>&1; st=$?; wait; exit $st";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  qvtest::PpmPicture p = qvtest::ReadPpm(got);
  EXPECT_GT(p.w, 0);
  EXPECT_GT(p.h, 0);
}

}  // namespace
