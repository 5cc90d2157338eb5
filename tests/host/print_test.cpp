// printhost print and devmode as a person runs them: the stream of a page script in both
// builds, the device mode round trip, and bad input refused with one line and nothing written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/bmpgen.h"
#include "tests/support/fixture.h"
#include "tests/support/hostrun.h"

namespace {

namespace fs = std::filesystem;

using qvtest::Host;
using qvtest::HostRun;
using qvtest::ReadFile;
using qvtest::WriteFile;



size_t Lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// A root with one printer of a model, and a folder for files.
class PrintHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvtest::PrivateDir(std::string("printhost.print.") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ + "/files");
    root_ = dir_ + "/root";
    HostRun r = Host(R() + "install --model VRL-A1 --name Desk");
    ASSERT_EQ(r.status, 0) << r.out;
  }
  void TearDown() override { qvtest::RemoveDir(dir_); }
  std::string R() const { return "--root '" + root_ + "' "; }
  std::string F(const std::string& name) const { return dir_ + "/files/" + name; }
  std::string Port() const { return root_ + "/c/PORTS/Desk.PRN"; }
  // The script of the files folder printed by each build into SCRIPT.40 and SCRIPT.35: the same,
  // not empty.
  void ExpectTheSameBytesFromBothBuilds(const std::string& script) {
    std::string a = F(script + ".40"), b = F(script + ".35");
    ASSERT_EQ(Host(R() + "print --printer Desk --build nt40 -o '" + a + "' '" + F(script) + "'").status, 0);
    ASSERT_EQ(Host(R() + "print --printer Desk --build nt35 -o '" + b + "' '" + F(script) + "'").status, 0);
    EXPECT_FALSE(ReadFile(a).empty());
    EXPECT_EQ(ReadFile(a), ReadFile(b));
  }
  // The printer's device mode of a build in raster mode, as a file (vector mode needs the
  // device fonts).
  std::string RasterDevmode(const std::string& build) {
    std::string dm = F(build + ".raster.dm");
    EXPECT_EQ(Host(R() + "devmode --printer Desk --build " + build + " -o '" + dm + "'").status, 0);
    std::string bytes = ReadFile(dm);
    size_t pub = build == "nt40" ? 220 : 188;
    EXPECT_GT(bytes.size(), pub);
    if (bytes.size() > pub) bytes[pub] = (char)(bytes[pub] | 0x02);
    WriteFile(dm, bytes);
    return dm;
  }
  std::string dir_, root_;
};

const char kRasterTwoUp[] =
    "# two-up in raster mode, three copies, a landscape page after a reset\n"
    "doc copies=3 private=0:c300 private=1036:0800\n"
    "rect 10 10 100 100\n"
    "escape 19 0300414243\n"
    "page\n"
    "text 10 10 \"two\"\n"
    "page\n"
    "doc orientation=2\n"
    "line 0 0 10 10\n";

TEST_F(PrintHostTest, AScriptPrintsToAFileAndToThePort) {
  WriteFile(F("doc.script"), kRasterTwoUp);
  HostRun r = Host(R() + "print --printer Desk -o '" + F("out.prn") + "' '" + F("doc.script") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("printed 3 pages (nt40)"), std::string::npos) << r.out;
  // The rectangle and the line print in raster mode; only text may be left out.
  EXPECT_EQ(r.out.find("line 3:"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("line 9:"), std::string::npos) << r.out;
  std::string bytes = ReadFile(F("out.prn"));
  EXPECT_EQ(bytes.rfind("\x1B\x01@KMC \n@KMC SE LA=ORDAL\n", 0), 0u);
  EXPECT_NE(bytes.find("ABC"), std::string::npos);      // the pass-through bytes
  EXPECT_NE(bytes.find("\x1D" "3coO"), std::string::npos);
  EXPECT_NE(bytes.find("\x1D" "1poE"), std::string::npos);  // two-up sheets lie sideways
  EXPECT_FALSE(fs::exists(Port()));
  // Without -o the bytes go to the printer's port.
  HostRun p = Host(R() + "print --printer Desk '" + F("doc.script") + "'");
  ASSERT_EQ(p.status, 0) << p.out;
  EXPECT_EQ(ReadFile(Port()), bytes);
  // No temporary file is left beside the outputs.
  for (const auto& e : fs::directory_iterator(dir_ + "/files"))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(PrintHostTest, BothBuildsSendThePrinterTheSameBytes) {
  WriteFile(F("doc.script"), kRasterTwoUp);
  WriteFile(F("binding.script"), "doc private=0:c300 private=1036:0800 private=1052:0200\npage\npage\npage\npage\n");
  WriteFile(F("binding3.script"), "doc private=0:c300 private=1036:0800 private=1052:0200\npage\npage\n");
  WriteFile(F("empty.script"), "");
  // TrueType text as downloaded glyphs, inline, and in a substituted printer font.
  const std::string tt =
      "font face=\"DejaVu Sans\" height=-60\ntext 100 100 \"Glyphs, glyphs\"\n"
      "font face=\"DejaVu Serif\" height=-45 italic\ntext 100 300 \"by number\"\n";
  WriteFile(F("tt.script"), tt);
  WriteFile(F("ttoff.script"), "doc private=0:4100\n" + tt);
  WriteFile(F("ttsubst.script"), "doc private=22:0200\nfont face=\"Courier SWC\" height=-60\ntext 9 9 \"x\"\n" + tt);
  for (const char* script :
       {"doc.script", "binding.script", "binding3.script", "empty.script", "tt.script", "ttoff.script", "ttsubst.script"}) {
    SCOPED_TRACE(script);
    std::string a = F(std::string(script) + ".40"), b = F(std::string(script) + ".35");
    std::string dm40, dm35;
    if (std::string(script) == "empty.script") {
      dm40 = "--devmode '" + RasterDevmode("nt40") + "' ";
      dm35 = "--devmode '" + RasterDevmode("nt35") + "' ";
    }
    ASSERT_EQ(Host(R() + "print --printer Desk --build nt40 " + dm40 + "-o '" + a + "' '" + F(script) + "'").status, 0);
    ASSERT_EQ(Host(R() + "print --printer Desk --build nt35 " + dm35 + "-o '" + b + "' '" + F(script) + "'").status, 0);
    EXPECT_FALSE(ReadFile(a).empty());
    EXPECT_EQ(ReadFile(a), ReadFile(b));
  }
}

// The bytes of a text with its NUL as the hexadecimal digits of a private patch.
std::string HexZ(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text + std::string(1, '\0')) hex += std::string{kDigits[c >> 4], kDigits[c & 15]};
  return hex;
}

// Barcodes split over calls and side by side, a text watermark beyond ASCII, the download
// cache across resets and a glyph that cannot be made: the same bytes from both builds.
TEST_F(PrintHostTest, BothBuildsSendTheSameBarcodesWatermarksAndResets) {
  WriteFile(F("bars.script"),
            "font face=\"Kalvo JAN-8\" height=-433 escapement=1800\ntext 3900 3500 \"490\"\ntext 3682 3500 \"1234\"\n"
            "font face=\"Kalvo JAN-8\" height=-433\ntext 800 1500 \"4901234\"\ntext 1309 1500 \"4901234\"\n"
            "font face=\"Kalvo NW-7 Num\" height=-300\ntext 800 2500 \"A12-3$4:5/6.7+8B\"\n"
            "font face=\"DejaVu Sans\" height=-40000\ntext 0 0 \"W\"\n");
  WriteFile(F("mark.script"), "doc private=416:0001 private=424:" + HexZ("Gr\xF6\xDF" "e \xC4") + "\n");
  const std::string tt = "font face=\"DejaVu Sans\" height=-60\ntext 100 100 \"Glyphs, glyphs\"\n";
  WriteFile(F("resets.script"), tt + "page\ndoc printquality=-3\n" + tt + "page\ndoc private=0:4100\n" + tt +
                                    "page\ndoc private=0:c100\n" + tt);
  for (const char* script : {"bars.script", "mark.script", "resets.script"}) {
    SCOPED_TRACE(script);
    ExpectTheSameBytesFromBothBuilds(script);
  }
  // The watermark's letters went out through the font's codes.
  EXPECT_NE(ReadFile(F("mark.script.40")).find("\x94"), std::string::npos);
}

// TrueType glyphs cut by the page's edges, a binding job of TrueType text, a reset to another
// resolution and a watermark whose font id names no font: the same bytes from both builds.
TEST_F(PrintHostTest, BothBuildsSendTheSameGlyphsAtEdgesBindingAndResets) {
  const std::string tt = "font face=\"DejaVu Sans\" height=-60\ntext 100 300 \"Glyphs, glyphs\"\n";
  WriteFile(F("edges.script"), "font face=\"DejaVu Sans\" height=-200\ntext -30 300 \".\"\ntext -30 600 \"|\"\n"
                               "text 4600 2000 \"WW\"\ntext 2000 -50 \"Top\"\n");
  WriteFile(F("bindtt.script"), "doc private=1036:0800 private=1052:0200\n" + tt + "page\n" + tt + "page\n" + tt);
  WriteFile(F("resolution.script"), "doc printquality=300\n" + tt + "page\ndoc printquality=600\n" + tt);
  WriteFile(F("markfont.script"), "doc private=416:0001 private=684:0f27\n" + tt);
  for (const char* script : {"edges.script", "bindtt.script", "resolution.script", "markfont.script"}) {
    SCOPED_TRACE(script);
    ExpectTheSameBytesFromBothBuilds(script);
  }
  // The glyphs at the left edge and the watermark went out.
  EXPECT_NE(ReadFile(F("edges.script.40")).find("db{I"), std::string::npos);
  EXPECT_NE(ReadFile(F("markfont.script.40")).find("roF"), std::string::npos);
}

// Glyphs past the page print nothing, so a transparent string that runs off it sends the
// same bytes however far it runs on: in every writer (TrueType images placed or at a fixed increment,
// printer fonts placed or positioned, turned ones, barcode symbols), in both builds.
TEST_F(PrintHostTest, GlyphsPastThePageAddNothing) {
  const char* fonts[] = {
      "font face=\"DejaVu Sans\" height=-60",
      "font face=\"DejaVu Sans Mono\" height=-60",
      "font face=\"Courier SWC\" height=100",
      "font face=\"Swiss721 SWM\" height=100",
      "font face=\"Swiss721 SWM\" height=100 escapement=900",
      "font face=\"DejaVu Serif\" height=-60 escapement=2700",
      "font face=\"Kalvo Code128\" height=-300",
  };
  for (const char* font : fonts) {
    SCOPED_TRACE(font);
    std::string bytes[2];
    for (int k = 0; k < 2; ++k) {
      std::string text;
      for (int i = 0; i < (k ? 3000 : 600); ++i) text += "AB-12 x"[i % 7];
      const std::string name = "past" + std::to_string(k) + ".script";
      WriteFile(F(name), "bkmode transparent\n" + std::string(font) + "\ntext 2000 3000 \"" + text + "\"\nrect 10 10 20 20\n");
      ExpectTheSameBytesFromBothBuilds(name);
      bytes[k] = ReadFile(F(name + ".40"));
    }
    EXPECT_EQ(bytes[0].size(), bytes[1].size());
    EXPECT_TRUE(bytes[0] == bytes[1]);
  }
}

// A form recorded and printed over, under a bitmap watermark: both builds' companions and spool
// writers do the file work, and the printer gets the same bytes from each.
TEST_F(PrintHostTest, BothBuildsSendTheSameOverlaysAndBitmapWatermarks) {
  qvtest::BmpSpec bmp;
  bmp.width = 40;
  bmp.height = 20;
  bmp.bits = 8;
  for (int i = 0; i < bmp.width * bmp.height; ++i)
    bmp.pixels.push_back(i % bmp.width < 10 ? qvtest::Rgb{0, 0, 0} : qvtest::Rgb{200, 200, 200});
  WriteFile(root_ + "/c/MARKS/M.BMP", qvtest::MakeBmp(bmp));
  // Each build's spool side records into and prints from its own driver folder's forms.
  const char* builds[2] = {"nt40", "nt35"};
  const std::string form[2] = {"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVFORM\\FORM7.QFC",
                               "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\QVFORM\\FORM7.QFC"};
  const std::string formHost[2] = {root_ + "/c/WINNT/system32/spool/drivers/w32x86/2/QVFORM/FORM7.QFC",
                                   root_ + "/c/WINNT/system32/spool/drivers/w32x86/QVFORM/FORM7.QFC"};
  // In raster mode and in the printer's own (vector) mode.
  for (const char* mode : {"private=0:c300 ", ""}) {
    SCOPED_TRACE(*mode ? "raster" : "vector");
    // Overlay on (128), form 7 (132), recording (136) or printing (136) under the page (410).
    const std::string overlay = std::string("doc ") + mode + "private=128:01000000 private=132:07000000 ";
    WriteFile(F("record.script"), overlay + "private=136:0200\nrect 100 100 900 300\n");
    std::string recorded[2];
    for (int b = 0; b < 2; ++b) {
      for (const std::string& f : formHost) std::filesystem::remove(f);
      std::string out = F(std::string("record.") + builds[b]);
      ASSERT_EQ(Host(R() + "print --printer Desk --build " + builds[b] + " -o '" + out + "' '" + F("record.script") + "'")
                    .status,
                0);
      recorded[b] = ReadFile(formHost[b]);
      EXPECT_FALSE(recorded[b].empty()) << builds[b];
      EXPECT_FALSE(std::filesystem::exists(formHost[1 - b])) << builds[b] << " leaves the other build's forms";
      EXPECT_EQ(ReadFile(out), ReadFile(F("record.nt40"))) << "the recording jobs";
    }
    EXPECT_EQ(recorded[0], recorded[1]) << "the recorded forms";
    for (int b = 0; b < 2; ++b) WriteFile(formHost[b], recorded[b]);
    // Printed as a macro (its size) and inline (too large for one), under a watermark bitmap
    // (416: on, 420: a bitmap, 704: its path).
    for (const std::string& size : {std::string("00010000"), std::string("ffffff7f")}) {
      SCOPED_TRACE(size);
      std::string out[2];
      for (int b = 0; b < 2; ++b) {
        WriteFile(F("over.script"), overlay + "private=136:0100 private=142:" + HexZ(form[b]) + " private=404:" +
                                        size + " private=408:ffff private=410:0200 private=416:0001 private=420:0000" +
                                        " private=704:" + HexZ("C:\\MARKS\\M.BMP") +
                                        "\nrect 10 10 50 50\npage\nrect 20 20 60 60\n");
        out[b] = F(std::string("over.") + builds[b]);
        ASSERT_EQ(Host(R() + "print --printer Desk --build " + builds[b] + " -o '" + out[b] + "' '" + F("over.script") + "'")
                      .status,
                  0);
      }
      std::string a = ReadFile(out[0]);
      EXPECT_NE(a.find(recorded[0]), std::string::npos) << "the form is sent";
      EXPECT_NE(a.find("bct{I"), std::string::npos) << "the watermark image is sent";
      EXPECT_EQ(a, ReadFile(out[1]));
    }
  }
}

// The paper a script asks for by size or by the forms database's name is the paper fed, in
// both builds; one the printer takes only reduced is reduced onto its default paper.
TEST_F(PrintHostTest, ThePaperAskedForIsThePaperFed) {
  ASSERT_EQ(Host(R() + "install --model VRL-A3 --name Wide").status, 0);
  const struct {
    const char* printer;
    const char* doc;
    const char* paper;
  } cases[] = {{"Wide", "papersize=8", " PS=A3"},      {"Wide", "formname=\"A3\"", " PS=A3"},
               {"Wide", "formname=\"Letter\"", " PS=LT"}, {"Wide", "formname=\"Legal\" papersize=8", " PS=A3"},
               {"Desk", "papersize=8", " PS=A4"}};
  for (const auto& c : cases)
    for (const char* build : {"nt40", "nt35"}) {
      SCOPED_TRACE(std::string(c.printer) + " " + c.doc + " " + build);
      WriteFile(F("paper.script"), std::string("doc private=0:c300 ") + c.doc + "\n");
      HostRun r = Host(R() + "print --printer " + c.printer + " --build " + build + " -o '" + F("paper.prn") + "' '" +
                       F("paper.script") + "'");
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_NE(ReadFile(F("paper.prn")).find(c.paper), std::string::npos);
    }
}

TEST_F(PrintHostTest, AnEmptyScriptIsOneBlankPage) {
  WriteFile(F("empty.script"), "# nothing\n\n");
  HostRun r = Host(R() + "print --printer Desk --devmode '" + RasterDevmode("nt40") + "' -o '" + F("out.prn") + "' '" +
                   F("empty.script") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("printed 1 page "), std::string::npos) << r.out;
  std::string bytes = ReadFile(F("out.prn"));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\x0C'), 1);
}

TEST_F(PrintHostTest, TheDeviceModeOfEachBuildRoundTrips) {
  for (const char* build : {"nt40", "nt35"}) {
    SCOPED_TRACE(build);
    std::string dm = F(std::string(build) + ".dm");
    HostRun r = Host(R() + "devmode --printer Desk --build " + build + " -o '" + dm + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string bytes = ReadFile(dm);
    size_t pub = std::string(build) == "nt40" ? 220 : 188;
    ASSERT_EQ(bytes.size(), pub + 1108);
    EXPECT_EQ((uint8_t)bytes[68] | (uint8_t)bytes[69] << 8, (int)pub);
    // The private part carries the mark at its offset 964.
    uint32_t mark = 0;
    std::memcpy(&mark, bytes.data() + pub + 964, 4);
    EXPECT_EQ(mark, 123456789u);
    // Handed back, it prints as the printer's own device mode does. Its copy in raster mode too.
    WriteFile(F("empty.script"), "");
    std::string raster = bytes;
    raster[pub] = (char)(raster[pub] | 0x02);
    WriteFile(F("raster.dm"), raster);
    std::string a = F("a.prn"), b = F("b.prn");
    std::string s = std::string("print --printer Desk --build ") + build + " ";
    ASSERT_EQ(Host(R() + s + "--devmode '" + F("raster.dm") + "' -o '" + a + "' '" + F("empty.script") + "'").status, 0);
    WriteFile(F("raster.script"), "doc private=0:c300\n");
    ASSERT_EQ(Host(R() + s + "-o '" + b + "' '" + F("raster.script") + "'").status, 0);
    EXPECT_EQ(ReadFile(a), ReadFile(b));
    EXPECT_FALSE(ReadFile(a).empty());
  }
}

// A device mode of the right size whose content is not the driver's own is repaired or
// replaced by the driver: the page prints as with the printer's device mode.
TEST_F(PrintHostTest, ADamagedDeviceModeIsRepairedByTheDriver) {
  std::string dm = F("good.dm");
  ASSERT_EQ(Host(R() + "devmode --printer Desk -o '" + dm + "'").status, 0);
  std::string bytes = ReadFile(dm);
  bytes[220] = (char)(bytes[220] | 0x02);  // raster mode
  WriteFile(F("raster.dm"), bytes);
  std::string damaged = bytes;
  damaged[220 + 20] = 99;  // the density (1 to 5)
  damaged[220 + 1068] = 77;  // the output tray
  WriteFile(F("damaged.dm"), damaged);
  WriteFile(F("empty.script"), "");
  std::string a = F("a.prn"), b = F("b.prn");
  ASSERT_EQ(Host(R() + "print --printer Desk --devmode '" + F("raster.dm") + "' -o '" + a + "' '" + F("empty.script") + "'").status, 0);
  HostRun r = Host(R() + "print --printer Desk --devmode '" + F("damaged.dm") + "' -o '" + b + "' '" + F("empty.script") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(a), ReadFile(b));
  EXPECT_NE(ReadFile(b).find(" DL=3 "), std::string::npos);
}

TEST_F(PrintHostTest, BadInputGetsOneLineAndWritesNothing) {
  WriteFile(F("good.script"), "rect 1 2 3 4\n");
  WriteFile(F("bad.script"), "# fine\nrect 1 2 3 4\npage\nrect 1 2 three 4\n");
  WriteFile(F("unclosed.script"), "text 1 2 \"no end\n");
  std::string dm = F("good.dm");
  ASSERT_EQ(Host(R() + "devmode --printer Desk -o '" + dm + "'").status, 0);
  std::string good = ReadFile(dm);
  WriteFile(F("short.dm"), good.substr(0, good.size() - 1));
  std::string wrongClaim = good;
  wrongClaim[68] = (char)0xFF;
  WriteFile(F("claim.dm"), wrongClaim);
  WriteFile(F("tiny.dm"), "abc");
  fs::create_directories(F("folder.script"));
  fs::create_directories(F("outdir"));
  const std::string out = F("out.prn");
  struct Case {
    std::string args;
    const char* says;
    std::string absent;  // a file that must not exist afterwards
  } cases[] = {
      {"print --printer Desk -o '" + out + "' '" + F("missing.script") + "'", "cannot read script", out},
      {"print --printer Desk -o '" + out + "' '" + F("folder.script") + "'", "it is a folder", out},
      {"print --printer Desk -o '" + out + "' '" + F("bad.script") + "'", "line 4: rect: 'three' is not a coordinate", out},
      {"print --printer Desk -o '" + out + "' '" + F("unclosed.script") + "'", "line 1: a string is not closed", out},
      {"print --printer Nobody -o '" + out + "' '" + F("good.script") + "'", "unknown printer 'Nobody'", out},
      {"print --printer Desk --devmode '" + F("short.dm") + "' -o '" + out + "' '" + F("good.script") + "'", "wrong size", out},
      {"print --printer Desk --devmode '" + F("claim.dm") + "' -o '" + out + "' '" + F("good.script") + "'", "claims", out},
      {"print --printer Desk --devmode '" + F("tiny.dm") + "' -o '" + out + "' '" + F("good.script") + "'", "at least", out},
      {"print --printer Desk --devmode '" + F("none.dm") + "' -o '" + out + "' '" + F("good.script") + "'", "cannot read device mode", out},
      {"print --printer Desk -o '" + F("no/such/folder/x.prn") + "' '" + F("good.script") + "'", "no folder", F("no")},
      {"print --printer Desk -o '" + F("outdir") + "' '" + F("good.script") + "'", "it is a folder", ""},
      {"print --printer Desk --build nt99 -o '" + out + "' '" + F("good.script") + "'", "nt40 or nt35", out},
      {"devmode --printer Nobody -o '" + out + "'", "unknown printer", out},
      {"devmode --printer Desk -o '" + F("no/such/x.dm") + "'", "no folder", F("no")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    HostRun r = Host(R() + c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(Lines(r.out), 1u) << r.out;
    EXPECT_EQ(r.out.rfind("printhost: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(c.absent));
    }
  }
  // Nothing reached the printer's port either, and an output that was there is left as it was.
  EXPECT_FALSE(fs::exists(Port()));
  WriteFile(out, "earlier");
  EXPECT_NE(Host(R() + "print --printer Desk -o '" + out + "' '" + F("bad.script") + "'").status, 0);
  EXPECT_EQ(ReadFile(out), "earlier");
}

// A private patch outside the private part is refused before anything prints.
TEST_F(PrintHostTest, ADocSettingOutsideTheDeviceModeIsRefused) {
  WriteFile(F("far.script"), "page\ndoc private=1107:0000\n");
  HostRun r = Host(R() + "print --printer Desk -o '" + F("out.prn") + "' '" + F("far.script") + "'");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("line 2: private bytes 1107 to 1108 lie outside the private part of 1108 bytes"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(F("out.prn")));
  EXPECT_FALSE(fs::exists(Port()));
}

// A script of 100,000 pen lines and one of 60,000 lines with a page every 1,000 and a reset
// every 10,000 take little more memory than a line: the script is held as its text, not as its
// calls (each call took hundreds of bytes, gigabytes for a script within its bound), and pages,
// resets and calls print as they did when held (both builds send the same bytes).
TEST_F(PrintHostTest, AScriptIsPlayedAsItIsReadNotHeld) {
  std::string pens, lines;
  for (int i = 0; i < 100000; ++i) pens += "pen width=3\n";
  pens += "line 0 0 100 100\n";
  for (int i = 1; i <= 60000; ++i) {
    lines += i % 2 ? "pen width=2\n" : "line 10 10 20 20\n";
    if (i % 1000 == 0) lines += "page\n";
    if (i % 10000 == 0) lines += "pen width=1\ndoc orientation=" + std::to_string(1 + i / 10000 % 2) + "\n";
  }
  WriteFile(F("pens.script"), pens);
  WriteFile(F("lines.script"), lines);
  WriteFile(F("line.script"), "line 0 0 100 100\n");
  auto peak = [&](const char* script) {
    return qvtest::HostPeakKB(R() + "print --printer Desk -o '" + F("out.prn") + "' '" + F(script) + "'");
  };
  const long base = peak("line.script");
  ASSERT_GT(base, 0);
  for (const char* script : {"pens.script", "lines.script"}) {
    SCOPED_TRACE(script);
    const long kb = peak(script);
    ASSERT_GT(kb, 0);
    EXPECT_LT(kb - base, 16 * 1024) << "KB more at the peak than for one line";
  }
  const std::string a = F("lines.40"), b = F("lines.35");
  HostRun r = Host(R() + "print --printer Desk --build nt40 -o '" + a + "' '" + F("lines.script") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("printed 61 pages"), std::string::npos) << r.out;
  ASSERT_EQ(Host(R() + "print --printer Desk --build nt35 -o '" + b + "' '" + F("lines.script") + "'").status, 0);
  EXPECT_EQ(ReadFile(a), ReadFile(b));
}

}  // namespace
