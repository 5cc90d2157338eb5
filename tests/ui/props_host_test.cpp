// printhost props: a scripted session changes a setting on the document sheet, the host stores
// the device mode as the printer's default, and the driver's next device mode has it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/hostrun.h"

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
