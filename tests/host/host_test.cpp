// printhost as a person runs it: exit codes, messages, and what it leaves in a root.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct HostRun {
  int status;
  std::string out;  // stdout and stderr
};

HostRun Host(const std::string& args) {
  std::string cmd = std::string(QV_BIN_DIR) + "/printhost " + args + " 2>&1";
  HostRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 512> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ::testing::TempDir() + "printhost." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string R() const { return "--root '" + root_ + "' "; }
  std::string root_;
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

TEST(HostDemo, RunsInATemporaryRoot) {
  HostRun r = Host("demo");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("VRL-A1 Demo"), std::string::npos) << r.out;
}

}  // namespace

namespace {
TEST(HostDump, ListsAStreamAndRefusesAMissingFile) {
  std::string path = ::testing::TempDir() + "dump.bin";
  { std::ofstream(path, std::ios::binary) << "\x1b\x01@KMC JOB\n@KMC EN ORDAL\n\x1d" "1;2caE"; }
  HostRun r = Host("dump '" + path + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("KMC \"JOB\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GS caE 1;2"), std::string::npos) << r.out;
  HostRun m = Host("dump /nonexistent/file.bin");
  EXPECT_NE(m.status, 0);
  EXPECT_NE(m.out.find("cannot read"), std::string::npos);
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
