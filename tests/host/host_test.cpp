// printhost as a person runs it: exit codes, messages, and what it leaves in a root.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/hostrun.h"

namespace {

using qvtest::Host;
using qvtest::HostRun;


// Each test gets its own folder, named after the test, and removes it in TearDown. The root is
// only a path inside that folder; a test that needs the folder made creates it itself, and the
// refusal tests check that bad commands never create it.
class HostTest : public ::testing::Test {
 protected:
  // The root lies, not yet made, in a folder of this run's own.
  void SetUp() override {
    dir_ = qvtest::PrivateDir(std::string("printhost.") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An empty name means no folder could be made; the fatal assertion keeps the test body from
    // running.
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "/root";
  }
  void TearDown() override { qvtest::RemoveDir(dir_); }
  // The single quotes keep a root path with spaces as one word, and the trailing space lets a
  // command be appended directly.
  std::string R() const { return "--root '" + root_ + "' "; }
  std::string dir_, root_;
};

TEST_F(HostTest, InstallThenList) {
  // The model is given by its short name here and by a full, quoted name below; both must install.
  HostRun a = Host(R() + "install --model VRL-A1 --name 'Front Desk'");
  ASSERT_EQ(a.status, 0) << a.out;
  HostRun b = Host(R() + "install --model 'Kalvo VRL-A3 Advanced' --name Back");
  ASSERT_EQ(b.status, 0) << b.out;
  // A name is counted in characters, not in the bytes that spell them.
  std::string wide;
  // Each two-byte sequence is one character, so the name has 200 characters in 400 bytes. That
  // fits the limit of 1 to 220 characters that the refusal table checks, but would not fit if
  // bytes were counted.
  for (int i = 0; i < 200; ++i) wide += "\xC3\xBC";
  HostRun w = Host(R() + "install --model VRL-A2 --name '" + wide + "'");
  EXPECT_EQ(w.status, 0) << w.out;
  // The listing shows each printer's name and its model as given, including the full model name.
  HostRun l = Host(R() + "printers");
  ASSERT_EQ(l.status, 0) << l.out;
  EXPECT_NE(l.out.find("Front Desk"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("VRL-A1"), std::string::npos);
  EXPECT_NE(l.out.find("Kalvo VRL-A3 Advanced"), std::string::npos);
  // The driver files of both builds are in the printer-driver folder.
  for (const char* f : {"2/QVDRAW40.DLL", "2/QVPROP40.DLL", "1/QVDRAW35.DLL", "1/QVPROP35.DLL"})
    EXPECT_TRUE(std::filesystem::exists(root_ + "/c/WINNT/system32/spool/drivers/w32x86/" + f)) << f;
}

// Host returns one combined output, so the expected phrase is searched in out. The refusal tests
// below use HostSplit to check standard error on its own.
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
  // Every case runs on the same root. The first case finds no database, so the root is still empty
  // at that point.
  for (const auto& c : cases) {
    HostRun r = Host(R() + c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
  }
  // The first install must succeed; otherwise the refused second install of the same name would
  // prove nothing.
  ASSERT_EQ(Host(R() + "install --model VRL-A2 --name x").status, 0);
  HostRun dup = Host(R() + "install --model VRL-A2 --name x");
  EXPECT_NE(dup.status, 0);
  EXPECT_NE(dup.out.find("exists already"), std::string::npos) << dup.out;
}

// Every file under a folder with its bytes (the database's passing journal files left out).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // A folder that does not exist gives an empty map, so two missing folders compare as equal.
  if (!std::filesystem::exists(dir, ec)) return files;
  // The error_code overloads do not throw. If any step fails, the loop stops and returns what it
  // has read so far.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    const std::string path = it->path().string();
    // Files ending in -wal, -shm or -journal sit beside the database while it is open, so their
    // appearing or vanishing is not counted as a change.
    if (!it->is_regular_file(ec) || path.ends_with("-wal") || path.ends_with("-shm") || path.ends_with("-journal"))
      continue;
    std::ifstream f(path, std::ios::binary);
    // Files are keyed by full path and read whole in binary, so a later comparison catches any
    // changed byte.
    files[path] = std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  return files;
}

// Each command given a bad or missing argument or file: one line on standard error that names
// the cause, a non-zero exit, and nothing made or changed: no database in a new root or in the
// default one, no output file, the installed root as it was. --root stands before the command,
// or after its last word.
void RefusesEveryBadCommandLine(const std::string& dir, const std::string& installed, bool after) {
  // This lambda shadows nothing of the fixture; it always names the installed root passed in.
  auto R = [&] { return "--root '" + installed + "' "; };
  // None of these three paths may exist after any case: fresh is a root never made, home the
  // default root's parent, and out the -o target.
  const std::string home = dir + "/home", fresh = dir + "/fresh", out = dir + "/out.prn";
  // HOME points at a missing folder and XDG_DATA_HOME is empty, so a command that fell back to the
  // default root would create home and fail the check.
  const std::string env = "HOME='" + home + "' XDG_DATA_HOME=";
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Desk").status, 0);
  { std::ofstream(dir + "/good.script") << "rect 10 10 100 100\n"; }
  { std::ofstream(dir + "/pen.script") << "rect 10 10 100 100\npen width=-5\n"; }
  { std::ofstream(dir + "/bad.props") << "dialog\nfrobnicate 3\n"; }
  { std::ofstream(dir + "/short.dm") << std::string(10, 'x'); }
  // d opens a single-quoted path in dir and each case closes it after the file name, e.g. d +
  // "good.script'" gives 'DIR/good.script'. o adds -o with out quoted.
  const std::string d = "'" + dir + "/", o = " -o '" + out + "'";
  // Each cause is a phrase that must appear in the one error line, not the whole line.
  struct {
    bool installed;  // on the installed root, else on a root not yet made
    std::string args;
    const char* cause;
  } cases[] = {
      {false, "install", "install needs --model (usage: printhost [--root DIR] install --model MODEL"},
      {false, "install --model VRL-A1", "install needs --name (usage: "},
      {false, "install --model VRL-A9 --name x", "unknown model 'VRL-A9'"},
      {false, "install --model VRL-A1 --name x --bogus", "unknown option --bogus (usage: "},
      {false, "install --model VRL-A1 --name x more", "install takes no words, not 'more'"},
      {false, "install --model VRL-A1 --name ''", "a printer name must have 1 to 220 characters"},
      {false, "install --model VRL-A1 --name 'a,b'", "a printer name holds no comma or backslash, not 'a,b'"},
      {false, "install --model VRL-A1 --name 'a\\b'", "a printer name holds no comma or backslash"},
      {false, "install --model VRL-A1 --name x --port ''", "--port needs a port name"},
      {false, "install --model VRL-A1 --name", "--name needs a value"},
      {false, "printers", "no platform database in"},
      {true, "printers more", "printers takes no words, not 'more'"},
      {true, "fonts", "fonts needs --printer (usage: printhost [--root DIR] fonts"},
      {true, "fonts --printer Desk --build nt50", "--build is nt40 or nt35, not 'nt50'"},
      {true, "fonts --printer Nobody", "printer 'Nobody': no such printer"},
      {false, "fonts --printer Desk", "no platform database in"},
      {true, "print --printer Desk" + o, "print needs a SCRIPT (usage: printhost [--root DIR] print"},
      {true, "print " + d + "good.script'" + o, "print needs --printer"},
      {true, "print --printer Desk " + d + "none.script'" + o, "none.script: no such file or directory"},
      {true, "print --printer Desk " + d + "pen.script'" + o, "line 2: width is a number from 0 to 100000, not '-5'"},
      {true, "print --printer Nobody " + d + "good.script'" + o, "unknown printer 'Nobody'"},
      {true, "print --printer Desk --devmode " + d + "none.dm' " + d + "good.script'" + o, "none.dm: no such file"},
      {true, "print --printer Desk --devmode " + d + "short.dm' " + d + "good.script'" + o, "at least 76 bytes"},
      {true, "print --printer Desk " + d + "good.script' -o '" + dir + "/no/such/dir/x.prn'", "x.prn"},
      {false, "print --printer Desk " + d + "good.script'" + o, "no platform database in"},
      {true, "devmode --printer Desk", "devmode needs -o (usage: printhost [--root DIR] devmode"},
      {true, "devmode --printer Nobody" + o, "unknown printer 'Nobody'"},
      {true, "caps", "caps needs --printer (usage: "},
      {true, "caps --printer Desk --devmode " + d + "short.dm'", "at least 76 bytes"},
      {true, "caps --printer Nobody", "unknown printer 'Nobody'"},
      {true, "upgrade", "upgrade needs --printer (usage: printhost [--root DIR] upgrade"},
      {true, "upgrade --printer Nobody", "unknown printer 'Nobody'"},
      {false, "upgrade --printer Desk", "no platform database in"},
      {true, "dump", "dump needs a FILE (usage: printhost dump FILE)"},
      {true, "dump " + d + "none.prn'", "none.prn: no such file or directory"},
      {true, "dump a b", "dump takes one FILE, not 'b'"},
      {true, "props", "props needs --printer (usage: printhost [--root DIR] props --printer NAME"},
      {true, "props --printer Desk --script " + d + "none.props'", "none.props: no such file or directory"},
      {true, "props --printer Desk --script " + d + "bad.props'", "bad.props: line 2 is not understood"},
      {true, "props --printer Desk" + o, "--devmode and -o go with --document"},
      {true, "props --printer Nobody", "no printer named 'Nobody'"},
      {false, "props --printer Desk", "no platform database in"},
      {false, "demo more", "demo takes no words, not 'more'"},
      {true, "frobnicate", "unknown command 'frobnicate'"},
      {true, "printers --root ''", "--root needs a folder"},
      {true, "printers --root '" + fresh + "'", "--root is given twice"},
      // An option given twice would leave one of its values unused.
      {false, "install --model VRL-A1 --model VRL-A2 --name x", "--model is given twice (usage: "},
      {true, "print --printer Desk --printer=Nobody " + d + "good.script'" + o, "--printer is given twice"},
      {true, "props --printer Desk --document --document", "--document is given twice"},
      {true, "devmode --printer Desk -o a -o b", "-o is given twice"},
  };
  // The snapshot is taken after the setup install, so it covers only what the cases themselves
  // might change.
  const auto before = Snapshot(installed);
  for (const auto& c : cases) {
    const std::string root = c.installed ? R() : "--root '" + fresh + "' ";
    // With after set, the root follows the last word, e.g. "dump a b --root 'ROOT' ". In the two
    // --root cases, the order of the two roots is then swapped.
    const std::string args = after ? c.args + " " + root : root + c.args;
    // HostSplit keeps standard output and standard error apart, so each is checked on its own.
    auto r = qvtest::HostSplit(args, env);
    EXPECT_NE(r.status, 0) << args;
    // Exactly one newline in standard error means one line of message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
    // These are checked after every case, so a failure names the case that created the path.
    EXPECT_FALSE(std::filesystem::exists(fresh)) << args;
    EXPECT_FALSE(std::filesystem::exists(home)) << args;
    EXPECT_FALSE(std::filesystem::exists(out)) << args;
  }
  // The installed root must match byte for byte after all the cases, apart from the database's
  // journal files.
  EXPECT_TRUE(Snapshot(installed) == before);
}

// The shared refusal table, with --root placed before the command.
TEST_F(HostTest, EveryCommandRefusesABadCommandLineWithOneLineAndChangesNothing) {
  RefusesEveryBadCommandLine(dir_, root_, false);
}

// The same table, with --root placed after the command's last word.
TEST_F(HostTest, EveryCommandRefusesABadCommandLineWithTheRootAfterIt) { RefusesEveryBadCommandLine(dir_, root_, true); }

// --root goes before or after the command, and names the root every command uses.
TEST_F(HostTest, TheRootIsTakenBeforeOrAfterTheCommand) {
  // Home is left unmade so the test can tell whether the default root was touched.
  const std::string home = dir_ + "/home", env = "HOME='" + home + "' XDG_DATA_HOME=";
  // The root follows the command here.
  auto i = qvtest::HostSplit("install --model VRL-A2 --name Back " + R(), env);
  ASSERT_EQ(i.status, 0) << i.err;
  auto l = qvtest::HostSplit("printers " + R(), env);
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.out.find("Back"), std::string::npos) << l.out;
  // The --root=DIR form must give the same listing as --root DIR.
  auto j = qvtest::HostSplit("printers --root='" + root_ + "'", env);
  EXPECT_EQ(j.out, l.out);
  // Home must still be missing, because every command so far was given --root.
  EXPECT_FALSE(std::filesystem::exists(home));
  // Without --root the default root is the per-user folder.
  auto k = qvtest::HostSplit("install --model VRL-A1 --name Home", env);
  ASSERT_EQ(k.status, 0) << k.err;
  EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/printhost/platform.db"));
}

// 2048 bytes of one letter are not a database. Both the listing and an install must fail and leave
// the file as it was, neither replaced nor truncated.
TEST_F(HostTest, DamagedDatabaseIsReportedAndKept) {
  // SetUp does not make the root, so it is made here before the file is written.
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

// Not a fixture: demo takes no --root, and its output folder is not made beforehand, so demo must
// create it for the checks below to pass.
TEST(HostDemo, PrintsTheSampleInBothBuildsInATemporaryRoot) {
  const std::string mine = qvtest::PrivateDir("printhost.demo");
  ASSERT_FALSE(mine.empty());
  const std::string dir = mine + "/out";
  HostRun r = Host("demo -o '" + dir + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("VRL-A1 Demo"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("both builds sent the printer the same bytes"), std::string::npos) << r.out;
  // Each output file must exist, and its path must appear in demo's output.
  for (const char* f : {"sample.script", "sample-nt40.prn", "sample-nt40.txt", "sample-nt35.prn", "sample-nt35.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + f)) << f;
    EXPECT_NE(r.out.find(dir + "/" + f), std::string::npos) << f << ": " << r.out;
  }
  // The dump lists the job header, three pages and the trailer.
  std::ifstream t(dir + "/sample-nt40.txt");
  std::string dump((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
  // rfind with position 0 matches only at the start, so this checks that the dump begins with the
  // header line.
  EXPECT_EQ(dump.rfind("KMC-IN\n", 0), 0u) << dump;
  size_t feeds = 0;
  // Searching again from k + 1 moves past each match. Three matches mean three page feeds.
  for (size_t k = dump.find("RAW 1: 0c"); k != std::string::npos; k = dump.find("RAW 1: 0c", k + 1)) ++feeds;
  EXPECT_EQ(feeds, 3u) << dump;
  // Each page carries the watermark, turned by 25 degrees.
  size_t marks = 0;
  for (size_t k = dump.find("GS roF 25\n"); k != std::string::npos; k = dump.find("GS roF 25\n", k + 1)) ++marks;
  EXPECT_EQ(marks, 3u) << dump;
  // Reached only if no fatal assertion returned early; EXPECT failures still come here.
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
  // A dump shows a KMC command with its word quoted, and a GS command with its name before its
  // parameters.
  EXPECT_NE(r.out.find("KMC \"JOB\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GS caE 1;2"), std::string::npos) << r.out;
  // A file that cannot be opened gives a non-zero exit and the phrase cannot read.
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
    // Both builds must report the same count of device fonts for this model.
    EXPECT_NE(r.out.find("49 device fonts"), std::string::npos) << r.out;
    // One line per font: index, face, pitch, weight, style, height.
    EXPECT_NE(r.out.find("   1  Courier SWC"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fixed"), std::string::npos);
    EXPECT_NE(r.out.find("  49  Kalvo Prestige"), std::string::npos) << r.out;
    // No entry numbered 50 means the listing stops at the count it reports.
    EXPECT_EQ(r.out.find("  50  "), std::string::npos);
    // Face names are padded to a fixed column, then pitch, weight and style follow.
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
  // Each bad fonts command gives a non-zero exit and a message naming the cause.
  for (const auto& c : cases) {
    HostRun r = Host(R() + c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
  }
}
}  // namespace
