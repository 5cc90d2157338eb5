// printhost as a person runs it: exit codes, messages, and what it leaves in a root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/hostrun.h"

namespace {

using qvtest::Host;
using qvtest::HostRun;


class HostTest : public ::testing::Test {
 protected:
  // The root lies, not yet made, in a folder of this run's own.
  void SetUp() override {
    dir_ = qvtest::PrivateDir(std::string("printhost.") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "/root";
  }
  void TearDown() override { qvtest::RemoveDir(dir_); }
  std::string R() const { return "--root '" + root_ + "' "; }
  std::string dir_, root_;
};

TEST_F(HostTest, InstallThenList) {
  HostRun a = Host(R() + "install --model VRL-A1 --name 'Front Desk'");
  ASSERT_EQ(a.status, 0) << a.out;
  HostRun b = Host(R() + "install --model 'Kalvo VRL-A3 Advanced' --name Back");
  ASSERT_EQ(b.status, 0) << b.out;
  HostRun l = Host(R() + "printers");
  ASSERT_EQ(l.status, 0) << l.out;
  EXPECT_NE(l.out.find("Front Desk"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("VRL-A1"), std::string::npos);
  EXPECT_NE(l.out.find("Kalvo VRL-A3 Advanced"), std::string::npos);
  // The driver files of both builds are in the printer-driver folder.
  for (const char* f : {"2/QVDRAW40.DLL", "2/QVPROP40.DLL", "1/QVDRAW35.DLL", "1/QVPROP35.DLL"})
    EXPECT_TRUE(std::filesystem::exists(root_ + "/c/WINNT/system32/spool/drivers/w32x86/" + f)) << f;
}

TEST_F(HostTest, BadInputGetsOneLineAndNonZeroExit) {
  struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"printers", "no platform database"},
      {"install --model VRL-A9 --name x", "unknown model"},
      {"install --model VRL-A1", "usage"},
      {"frobnicate", "unknown command"},
      {"install --model VRL-A1 --name x --bogus", "unknown option"},
  };
  for (const auto& c : cases) {
    HostRun r = Host(R() + c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
  }
  ASSERT_EQ(Host(R() + "install --model VRL-A2 --name x").status, 0);
  HostRun dup = Host(R() + "install --model VRL-A2 --name x");
  EXPECT_NE(dup.status, 0);
  EXPECT_NE(dup.out.find("exists already"), std::string::npos) << dup.out;
}

TEST_F(HostTest, DamagedDatabaseIsReportedAndKept) {
  std::filesystem::create_directories(root_);
  { std::ofstream(root_ + "/platform.db") << std::string(2048, 'z'); }
  HostRun r = Host(R() + "printers");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("damaged"), std::string::npos) << r.out;
  EXPECT_EQ(std::filesystem::file_size(root_ + "/platform.db"), 2048u);
  HostRun i = Host(R() + "install --model VRL-A1 --name x");
  EXPECT_NE(i.status, 0);
  EXPECT_EQ(std::filesystem::file_size(root_ + "/platform.db"), 2048u);
}

TEST(HostDemo, PrintsTheSampleInBothBuildsInATemporaryRoot) {
  const std::string mine = qvtest::PrivateDir("printhost.demo");
  ASSERT_FALSE(mine.empty());
  const std::string dir = mine + "/out";
  HostRun r = Host("demo -o '" + dir + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("VRL-A1 Demo"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("both builds sent the printer the same bytes"), std::string::npos) << r.out;
  for (const char* f : {"sample.script", "sample-nt40.prn", "sample-nt40.txt", "sample-nt35.prn", "sample-nt35.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + f)) << f;
    EXPECT_NE(r.out.find(dir + "/" + f), std::string::npos) << f << ": " << r.out;
  }
  // The dump lists the job header, three pages and the trailer.
  std::ifstream t(dir + "/sample-nt40.txt");
  std::string dump((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
  EXPECT_EQ(dump.rfind("KMC-IN\n", 0), 0u) << dump;
  size_t feeds = 0;
  for (size_t k = dump.find("RAW 1: 0c"); k != std::string::npos; k = dump.find("RAW 1: 0c", k + 1)) ++feeds;
  EXPECT_EQ(feeds, 3u) << dump;
  // Each page carries the watermark, turned by 25 degrees.
  size_t marks = 0;
  for (size_t k = dump.find("GS roF 25\n"); k != std::string::npos; k = dump.find("GS roF 25\n", k + 1)) ++marks;
  EXPECT_EQ(marks, 3u) << dump;
  qvtest::RemoveDir(mine);
}

}  // namespace

namespace {
TEST(HostDump, ListsAStreamAndRefusesAMissingFile) {
  const std::string dir = qvtest::PrivateDir("printhost.dump");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/dump.bin";
  { std::ofstream(path, std::ios::binary) << "\x1b\x01@KMC JOB\n@KMC EN ORDAL\n\x1d" "1;2caE"; }
  HostRun r = Host("dump '" + path + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("KMC \"JOB\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GS caE 1;2"), std::string::npos) << r.out;
  HostRun m = Host("dump /nonexistent/file.bin");
  EXPECT_NE(m.status, 0);
  EXPECT_NE(m.out.find("cannot read"), std::string::npos);
  qvtest::RemoveDir(dir);
}
}  // namespace

namespace {
TEST_F(HostTest, FontsListsTheDeviceFontsOfBothBuilds) {
  ASSERT_EQ(Host(R() + "install --model VRL-A3 --name Desk").status, 0);
  for (const char* build : {"nt40", "nt35"}) {
    HostRun r = Host(R() + "fonts --printer Desk --build " + build);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("49 device fonts"), std::string::npos) << r.out;
    // One line per font: index, face, pitch, weight, style, height.
    EXPECT_NE(r.out.find("   1  Courier SWC"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fixed"), std::string::npos);
    EXPECT_NE(r.out.find("  49  Kalvo Prestige"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("  50  "), std::string::npos);
    EXPECT_NE(r.out.find("Swiss721 SWM                 variable    700  italic"), std::string::npos) << r.out;
  }
  struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"fonts --printer Nowhere", "no such printer"},
      {"fonts --printer Desk --build nt50", "nt40 or nt35"},
      {"fonts", "usage"},
  };
  for (const auto& c : cases) {
    HostRun r = Host(R() + c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
  }
}
}  // namespace
