// printhost under faults, as a person meets them: a disk that fills, ports that are no plain
// files, damaged and read-only roots, files that cannot be read, and two programs on one root.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/frozen.h"
#include "tests/support/hostrun.h"

namespace {

namespace fs = std::filesystem;

using qvtest::Host;
using qvtest::HostRun;
using qvtest::Shell;
using qvtest::ReadFile;
using qvtest::WriteFile;


bool Has(const HostRun& r, const std::string& s) { return r.out.find(s) != std::string::npos; }

// A root with one printer, and a folder for files.
class HostFaults : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = qvtest::PrivateDir(std::string("printhost.faults.") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ + "/files");
    root_ = dir_ + "/root";
    ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Desk").status, 0);
    // Sixty pages with a rectangle each, in raster mode.
    std::string script = "doc private=0:c300\n";
    for (int i = 0; i < 60; ++i) script += (i ? "page\n" : "") + std::string("rect 10 10 2000 3000\n");
    WriteFile(F("long.script"), script);
    WriteFile(F("short.script"), "doc private=0:c300\nrect 10 10 200 300\npage\nrect 20 20 100 100\n");
  }
  void TearDown() override { qvtest::RemoveDir(dir_); }
  std::string R() const { return "--root '" + root_ + "' "; }
  std::string F(const std::string& name) const { return dir_ + "/files/" + name; }
  // A port of drive C: (a Windows path, as every port is) and its host path, its folder made.
  std::pair<std::string, std::string> Port(const std::string& name) const {
    fs::create_directories(root_ + "/c/ports");
    return {"C:\\ports\\" + name, root_ + "/c/ports/" + name};
  }
  std::string Print(const std::string& printer, const std::string& out, const std::string& build = "nt40",
                    const char* script = "long.script") const {
    return R() + "print --printer " + printer + " --build " + build + (out.empty() ? "" : " -o '" + out + "'") +
           " '" + F(script) + "'";
  }
  std::string Short(const std::string& printer) const { return Print(printer, "", "nt40", "short.script"); }
  size_t SpoolFiles() const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ + "/spool", ec)) n += e.is_regular_file();
    return n;
  }
  std::string dir_, root_;
};

TEST_F(HostFaults, AFullDiskFailsTheJobAndWritesNothing) {
  for (const char* build : {"nt40", "nt35"}) {
    SCOPED_TRACE(build);
    std::string out = F(std::string("full-") + build + ".prn");
    std::string cmd = "sh -c \"ulimit -f 160; exec '" + std::string(QV_BIN_DIR) + "/printhost' " + Print("Desk", out, build) + "\"";
    const HostRun r = Shell(cmd);
    const std::string& text = r.out;
    EXPECT_GT(r.status, 0) << text;
    EXPECT_EQ(text.find("printed"), std::string::npos) << text;
    EXPECT_NE(text.find("file too large"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(out)) << "no output is written";
    EXPECT_EQ(SpoolFiles(), 0u);
  }
  // Without the limit the same document prints whole.
  HostRun ok = Host(Print("Desk", F("whole.prn")));
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_TRUE(Has(ok, "printed 60 pages")) << ok.out;
  EXPECT_GT(fs::file_size(F("whole.prn")), 200u * 1024);
  EXPECT_LT(fs::file_size(root_ + "/platform.db"), 150u * 1024) << "the limit binds the job, not the database";
  EXPECT_EQ(SpoolFiles(), 0u) << "a finished job leaves no spool file";
}

// A port is a Windows path that never climbs above its drive or share ("C:\.." is "C:\"): a
// port that names the root's database through ".." or a leading '/' prints into the drive,
// and the database keeps every printer.
TEST_F(HostFaults, PortsStayInsideTheirDrive) {
  const struct {
    const char* port;
    const char* host;  // below the root
  } kPorts[] = {
      {"C:\\..\\platform.db", "/c/platform.db"},
      {"\\\\srv\\share\\..\\..\\..\\platform.db", "/unc/srv/share/platform.db"},
      {"/platform.db", "/c/platform.db"},
      {"/out/slash.prn", "/c/out/slash.prn"},
  };
  fs::create_directories(root_ + "/unc/srv/share");
  const std::string db = ReadFile(root_ + "/platform.db");
  int n = 0;
  for (const auto& k : kPorts) {
    SCOPED_TRACE(k.port);
    const std::string name = "P" + std::to_string(n++);
    ASSERT_EQ(Host(R() + "install --model VRL-A1 --name " + name + " --port '" + k.port + "'").status, 0);
    HostRun r = Host(Short(name));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "to " + root_ + k.host + " (")) << r.out;
    EXPECT_GT(fs::file_size(root_ + k.host), 100u);
    HostRun list = Host(R() + "printers");
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_TRUE(Has(list, "Desk")) << list.out;
  }
  // Nor through a link in a drive, nor as an output named outright: the job fails and says why.
  fs::create_directories(root_ + "/c");
  fs::create_symlink(root_ + "/platform.db", root_ + "/c/db.lnk");
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Linked --port 'C:\\db.lnk'").status, 0);
  for (const std::string& cmd : {Short("Linked"), Print("Desk", root_ + "/platform.db", "nt40", "short.script")}) {
    SCOPED_TRACE(cmd);
    HostRun r = Host(cmd);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "it is a file of the platform")) << r.out;
  }
  HostRun list = Host(R() + "printers");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(Has(list, "Linked") && Has(list, "Desk")) << list.out;
}

TEST_F(HostFaults, PortsThatAreNoPlainFilesAreWrittenInPlace) {
  // A symbolic link to a file: the file gets the bytes, the link stays.
  const auto [linkPort, link] = Port("link.prn");
  std::string target = F("linked.prn");
  WriteFile(target, "old");
  fs::create_symlink(target, link);
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Linked --port '" + linkPort + "'").status, 0);
  HostRun r = Host(Short("Linked"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_GT(fs::file_size(target), 100u);
  // A FIFO: a reader takes the bytes; it is a FIFO again for the next job.
  const auto [fifoPort, fifo] = Port("port.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Piped --port '" + fifoPort + "'").status, 0);
  for (int job = 0; job < 2; ++job) {
    std::string got = F("from-fifo" + std::to_string(job));
    std::string cmd = "cat '" + fifo + "' > '" + got + "' & '" + std::string(QV_BIN_DIR) + "/printhost' " +
                      Short("Piped") + " 2>&1; wait";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "job " << job;
    EXPECT_EQ(ReadFile(got).size(), fs::file_size(target)) << "job " << job;
  }
  EXPECT_EQ(ReadFile(F("from-fifo0")), ReadFile(F("from-fifo1")));
  // A port that is no file: printhost says how many bytes reached it.
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Parallel --port LPT1:").status, 0);
  HostRun lpt = Host(Short("Parallel"));
  ASSERT_EQ(lpt.status, 0) << lpt.out;
  EXPECT_TRUE(Has(lpt, "to the printer's port LPT1: (" + std::to_string(fs::file_size(target)) + " bytes)")) << lpt.out;
  EXPECT_EQ(SpoolFiles(), 0u);
}

// Every command's output follows one rule: a regular or new file is written whole, a device
// and a FIFO are written in place, a symbolic link is followed (the file it leads to gets the
// bytes) and stays. Nothing is ever replaced by a file of another kind.
TEST_F(HostFaults, OutputsOfEveryCommandAreWrittenInPlaceOrWhole) {
  WriteFile(F("ok.script"), "dialog\nclick ok\n");
  struct Command {
    const char* name;
    std::string args;  // with OUT for the output
  } commands[] = {
      {"print", "print --printer Desk -o OUT '" + F("short.script") + "'"},
      {"devmode", "devmode --printer Desk --build nt35 -o OUT"},
      {"props", "props --printer Desk --document -o OUT --script '" + F("ok.script") + "'"},
  };
  // A device of the test's own where the superuser may make one (one that would be replaced
  // is not the system's), else the null device, which nobody else may replace.
  std::string device = F("null.dev");
  if (::geteuid() != 0 || ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";
  const char* kinds[] = {"file", "missing", "device", "fifo", "link"};
  for (const Command& c : commands) {
    for (const char* kind : kinds) {
      SCOPED_TRACE(std::string(c.name) + " onto a " + kind);
      const std::string k = kind, base = F(std::string(c.name) + "-" + kind);
      std::string out = base, target = base + ".target", got = base + ".got";
      if (k == "file") WriteFile(out, "old");
      if (k == "device") out = device;
      if (k == "fifo") {
        ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
      }
      if (k == "link") {
        WriteFile(target, "old");
        fs::create_symlink(target, out);
      }
      std::string args = c.args;
      args.replace(args.find("OUT"), 3, "'" + out + "'");
      std::string cmd = "'" + std::string(QV_BIN_DIR) + "/printhost' " + R() + args + " > '" + base + ".log' 2>&1";
      if (k == "fifo") cmd = "timeout 30 cat '" + out + "' > '" + got + "' & " + cmd + "; st=$?; wait; exit $st";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(base + ".log");
      struct stat st {};
      ASSERT_EQ(::lstat(out.c_str(), &st), 0);
      if (k == "file" || k == "missing") {
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_GT(ReadFile(out).size(), 100u);
      }
      if (k == "device") {
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device stays";
      }
      if (k == "fifo") {
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO stays";
        EXPECT_GT(ReadFile(got).size(), 100u) << "its reader got the bytes";
      }
      if (k == "link") {
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
        EXPECT_GT(ReadFile(target).size(), 100u) << "the file it leads to got the bytes";
      }
    }
  }
  for (const auto& e : fs::directory_iterator(F("")))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "a temporary file stays: " << e.path();
  EXPECT_EQ(SpoolFiles(), 0u);
}

// A FIFO nobody reads, as a command's output or as the port: the command fails with that cause
// after a bounded wait, leaving the FIFO and no spool file.
TEST_F(HostFaults, AFifoNobodyReadsFailsWithItsCause) {
  const auto [fifoPort, fifo] = Port("unread.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Unread --port '" + fifoPort + "'").status, 0);
  for (const std::string& cmd : {R() + "devmode --printer Desk -o '" + fifo + "'", Short("Unread")}) {
    SCOPED_TRACE(cmd);
    const auto t0 = std::chrono::steady_clock::now();
    HostRun r = Host(cmd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.status, -1) << r.out;
    EXPECT_TRUE(Has(r, "no program reads the FIFO (waited 5 seconds)")) << r.out;
    EXPECT_LT(seconds, 20);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(SpoolFiles(), 0u);
  }
}

// A print killed by a signal in the middle of its job leaves its spool file; the next print
// on the root clears it.
TEST_F(HostFaults, JobsOfKilledPrintsAreClearedByTheNextPrint) {
  for (int sig : {SIGKILL, SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string cmd = "exec '" + std::string(QV_BIN_DIR) + "/printhost' " + Print("Desk", F("killed.prn")) + " > /dev/null 2>&1";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
      ::_exit(127);
    }
    // Killed once its job has a spool file.
    for (int i = 0; i < 1000 && SpoolFiles() == 0; ++i) ::usleep(10000);
    ::kill(pid, sig);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st)) << "the print ended before it was killed";
    EXPECT_EQ(SpoolFiles(), 1u);
    EXPECT_FALSE(fs::exists(F("killed.prn")));
    HostRun next = Host(Short("Desk"));
    ASSERT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(SpoolFiles(), 0u) << "the killed job's spool file is gone";
  }
}

TEST_F(HostFaults, RefusedEscapesAreListed) {
  WriteFile(F("esc.script"), "escape 12 00\nescape 19 0300414243\nescape 8 0c000000\n");
  HostRun r = Host(R() + "print --printer Desk -o '" + F("esc.prn") + "' '" + F("esc.script") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r, "not printed: 1 call (line 1)")) << r.out;
  EXPECT_TRUE(Has(r, "line 1: the driver refused escape 12")) << r.out;
}

TEST_F(HostFaults, TextWhoseGlyphCannotBeMadeIsListed) {
  // No image of a glyph 40000 dots high can be made; the page goes on.
  const std::string text = "font face=\"DejaVu Sans\" height=-40000\ntext 0 0 \"W\"\n"
                           "font face=\"DejaVu Sans\" height=-100\ntext 100 100 \"W\"\n";
  WriteFile(F("vector.script"), text);
  WriteFile(F("raster.script"), "doc private=0:c300\n" + text);
  for (const char* build : {"nt40", "nt35"})
    for (const char* mode : {"vector", "raster"}) {
      SCOPED_TRACE(std::string(build) + " " + mode);
      const int line = std::string(mode) == "raster" ? 3 : 2;
      HostRun r = Host(R() + "print --printer Desk --build " + build + " -o '" + F("t.prn") + "' '" +
                       F(std::string(mode) + ".script") + "'");
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(Has(r, "not printed: 1 call (line " + std::to_string(line) + ")")) << r.out;
      EXPECT_TRUE(Has(r, "line " + std::to_string(line) + ": text failed")) << r.out;
      EXPECT_TRUE(Has(r, "printed 1 page")) << r.out;
    }
}

TEST_F(HostFaults, EveryFailedCallIsListedWithItsOwnReason) {
  // 24 failed calls of two kinds, after the font line: a glyph too large to render and a
  // refused escape, by turns. The first 20 are listed one a line with their reasons, then the
  // count of the rest.
  std::string text = "font face=\"DejaVu Sans\" height=-40000\n";
  for (int i = 0; i < 24; ++i) text += i % 2 ? "escape 12 00\n" : "text 0 0 \"W\"\n";
  WriteFile(F("vector.script"), text);
  WriteFile(F("raster.script"), "doc private=0:c300\n" + text);
  for (const char* build : {"nt40", "nt35"})
    for (const char* mode : {"vector", "raster"}) {
      SCOPED_TRACE(std::string(build) + " " + mode);
      const int first = std::string(mode) == "raster" ? 3 : 2;
      HostRun r = Host(R() + "print --printer Desk --build " + build + " -o '" + F("t.prn") + "' '" +
                       F(std::string(mode) + ".script") + "'");
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(Has(r, "not printed: 24 calls")) << r.out;
      for (int i = 0; i < 20; ++i) {
        const std::string line = "printhost: line " + std::to_string(first + i) + ": ";
        EXPECT_TRUE(Has(r, line + (i % 2 ? "the driver refused escape 12\n" : "text failed: a glyph of ")))
            << i << ": " << r.out;
      }
      EXPECT_FALSE(Has(r, "printhost: line " + std::to_string(first + 20) + ":")) << r.out;
      EXPECT_TRUE(Has(r, "printhost: and 4 more calls not printed\n")) << r.out;
      EXPECT_TRUE(Has(r, " dots is too large to render\n")) << r.out;
      EXPECT_FALSE(Has(r, "no memory")) << r.out;
    }
}

TEST_F(HostFaults, BarcodeFacesInRasterModeAreWarnedAboutOnceAFace) {
  const std::string text = "font face=\"Kalvo JAN-8\" height=-433\ntext 800 1500 \"4901234\"\n"
                           "text 800 1900 \"4901234\"\nfont face=\"Kalvo Roman\" height=-100\ntext 100 100 \"abc\"\n"
                           "font face=\"Kalvo Code128\" height=-233\ntext 100 2000 \"A12\"\n";
  WriteFile(F("raster.script"), "doc private=0:c300\n" + text);
  WriteFile(F("vector.script"), text);
  for (const char* build : {"nt40", "nt35"}) {
    SCOPED_TRACE(build);
    HostRun r = Host(R() + "print --printer Desk --build " + build + " -o '" + F("r.prn") + "' '" + F("raster.script") + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string jan = "warning: line 3: barcode face \"Kalvo JAN-8\" prints in raster mode as the face's glyphs";
    EXPECT_TRUE(Has(r, jan)) << r.out;
    EXPECT_TRUE(Has(r, "warning: line 8: barcode face \"Kalvo Code128\"")) << r.out;
    EXPECT_FALSE(Has(r, "line 4:")) << "once a face: " << r.out;
    EXPECT_FALSE(Has(r, "Kalvo Roman")) << "a printer font is no barcode face: " << r.out;
    EXPECT_FALSE(Has(r, "not printed")) << r.out;
    // In vector mode the symbols print: no word.
    HostRun v = Host(R() + "print --printer Desk --build " + build + " -o '" + F("v.prn") + "' '" + F("vector.script") + "'");
    ASSERT_EQ(v.status, 0) << v.out;
    EXPECT_FALSE(Has(v, "warning")) << v.out;
  }
}

TEST_F(HostFaults, DamagedDatabasesAreReportedAndKept) {
  std::string db = root_ + "/platform.db";
  const std::string whole = ReadFile(db);
  ASSERT_GT(whole.size(), 4096u);
  const std::string cases[] = {"", "S", whole.substr(0, whole.size() - 1), whole.substr(0, whole.size() / 2)};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    WriteFile(db, bytes);
    for (const char* cmd : {"printers", "install --model VRL-A1 --name Other"}) {
      HostRun r = Host(R() + cmd);
      EXPECT_NE(r.status, 0) << cmd << ": " << r.out;
      EXPECT_TRUE(Has(r, "is damaged")) << cmd << ": " << r.out;
      EXPECT_FALSE(Has(r, "not an error")) << r.out;
      EXPECT_FALSE(Has(r, "no printers")) << r.out;
      EXPECT_EQ(fs::file_size(db), bytes.size()) << "the file is never replaced";
    }
  }
}

TEST_F(HostFaults, ReadErrorsGiveOneLine) {
  fs::create_directories(F("folder"));
  const std::string cases[] = {
      "dump '" + F("folder") + "'",
      R() + "print --printer Desk '" + F("folder") + "'",
      R() + "print --printer Desk --devmode '" + F("folder") + "' '" + F("long.script") + "'",
      R() + "print --printer Desk '" + F("missing.script") + "'",
  };
  for (const std::string& c : cases) {
    HostRun r = Host(c);
    EXPECT_NE(r.status, 0) << c;
    EXPECT_NE(r.status, -1) << c << ": printhost did not exit normally";
    EXPECT_TRUE(Has(r, "cannot read")) << c << ": " << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
}

// Inputs are read up to a stated bound: an endless stream fails with it, as does a file one
// byte longer; a file of the bound itself is read.
TEST_F(HostFaults, InputsAreReadWithinTheirBounds) {
  const std::string dm = "'/dev/zero' ", script = "'" + F("short.script") + "'";
  struct Case {
    std::string args, bound;
  } cases[] = {
      {R() + "print --printer Desk /dev/zero", "67108864"},
      {R() + "print --printer Desk --devmode " + dm + script, "69631"},
      {R() + "caps --printer Desk --devmode " + dm, "69631"},
      {R() + "props --printer Desk --document --devmode " + dm, "69631"},
      {R() + "props --printer Desk --document --script /dev/zero", "1048576"},
      {"dump /dev/zero", "268435456"},
  };
  for (const Case& c : cases) {
    HostRun r = Host(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.status, -1) << c.args << ": printhost did not exit normally";
    EXPECT_TRUE(Has(r, ": longer than " + c.bound + " bytes, the most a ")) << c.args << ": " << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
  // The largest device mode a caller may hand: its public part of 4096 bytes and a private part
  // of 65535; one byte more is refused unread.
  std::string big(4096 + 65535, '\0');
  big[68] = 0x00, big[69] = 0x10, big[70] = (char)0xFF, big[71] = (char)0xFF;
  WriteFile(F("big.dm"), big);
  WriteFile(F("bigger.dm"), big + "x");
  HostRun ok = Host(R() + "print --printer Desk --devmode '" + F("big.dm") + "' -o '" + F("big.prn") + "' " + script);
  EXPECT_FALSE(Has(ok, "longer than")) << ok.out;
  HostRun over = Host(R() + "print --printer Desk --devmode '" + F("bigger.dm") + "' " + script);
  EXPECT_NE(over.status, 0);
  EXPECT_TRUE(Has(over, "longer than 69631 bytes")) << over.out;
}

// The database of the root as another program sees it.
void RunSql(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  sqlite3_busy_timeout(h, 5000);
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(h);
}

// A stored device mode damaged in the database (shorter than its header or than the bytes it
// claims) is no device mode: the upgrade reads nothing past it, and the printer works with its
// default in both builds.
TEST_F(HostFaults, ADamagedStoredDeviceModeReadsAsNone) {
  const std::string db = root_ + "/platform.db";
  auto hex = [](const std::string& b) {
    std::string h;
    char two[4];
    for (char c : b) std::snprintf(two, sizeof two, "%02x", (unsigned char)c), h += two;
    return "X'" + h + "'";
  };
  auto devmode = [&](const char* build) {
    HostRun r = Host(R() + "devmode --printer Desk --build " + build + " -o '" + F("dm") + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    return ReadFile(F("dm"));
  };
  ASSERT_EQ(Host(R() + "devmode --printer Desk -o '" + F("whole.dm") + "'").status, 0);
  const std::string whole = ReadFile(F("whole.dm"));
  ASSERT_GT(whole.size(), 220u);
  RunSql(db, "UPDATE spl_printers SET devmode = NULL");
  const std::string none40 = devmode("nt40"), none35 = devmode("nt35");
  std::string huge = whole;
  huge[68] = huge[69] = (char)0xFF;  // dmSize
  const std::string cases[] = {std::string(1, '\0'), std::string(60, '\0'), whole.substr(0, 200), huge};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    RunSql(db, "UPDATE spl_printers SET devmode = " + hex(bytes));
    HostRun u = Host(R() + "upgrade --printer Desk");
    EXPECT_EQ(u.status, 0) << u.out;
    EXPECT_FALSE(Has(u, "dmSpecVersion")) << u.out;
    EXPECT_TRUE(devmode("nt40") == none40) << "nt40 works with another device mode";
    EXPECT_TRUE(devmode("nt35") == none35) << "nt35 works with another device mode";
    EXPECT_EQ(Host(Short("Desk")).status, 0);
  }
}

// A failure names its cause on printhost's one line: a capture file that cannot be made, a
// forged companion value, a spool file that cannot be made at the start of a job, a full disk
// while installing.
TEST_F(HostFaults, FailuresNameTheirCause) {
  WriteFile(F("binding.script"), "doc private=1036:0800 private=1052:0200\nrect 10 10 100 100\npage\nrect 1 1 5 5\n");
  const std::string temp = root_ + "/c/WINNT/TEMP", spool = root_ + "/spool", db = root_ + "/platform.db";
  auto one = [&](const std::string& args, const std::string& cause) {
    HostRun r = Host(args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.status, -1) << args;
    EXPECT_TRUE(Has(r, cause)) << args << ": " << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  };
  // The temporary folder is a file: the binding layout's capture file cannot be made.
  fs::remove_all(temp);
  WriteFile(temp, "");
  for (const char* build : {"nt40", "nt35"})
    one(Print("Desk", F("cap.prn"), build, "binding.script"), "DrvSendPage failed: the path cannot be found");
  fs::remove(temp);
  // The printer's data names a companion that is no plain file, or one that is missing.
  const std::pair<std::string, std::string> companions[] = {
      {"..\\x", "the printer's user-mode companion \"..\\x\" is not the name of a file in the driver's folder"},
      {"MISSING.DLL", "cannot load the printer's user-mode companion MISSING.DLL: the module cannot be found"}};
  for (const auto& c : companions) {
    // The value as UTF-16 with its terminator.
    std::string hex;
    char two[8];
    for (char ch : c.first + '\0') std::snprintf(two, sizeof two, "%02x00", (unsigned char)ch), hex += two;
    RunSql(db, "UPDATE spl_data SET data = X'" + hex + "' WHERE name = 'SPLUserModePrinterDriver'");
    one(Short("Desk"), "DrvSendPage failed: " + c.second);
  }
  // The spool folder is a file: no job can start.
  fs::remove_all(spool);
  WriteFile(spool, "");
  one(Short("Desk"), "StartDocPrinterW failed: the spool folder " + spool + " is not a folder of the root");
  fs::remove(spool);
  // A disk that fills while the driver files are copied.
  const std::string cmd = "sh -c \"ulimit -f 160; exec '" + std::string(QV_BIN_DIR) + "/printhost' --root '" + dir_ +
                          "/other' install --model VRL-A1 --name Full\"";
  const HostRun copy = Shell(cmd);
  EXPECT_NE(copy.status, 0) << copy.out;
  EXPECT_TRUE(Has(copy, "cannot copy " + std::string(QV_BIN_DIR) + "/")) << copy.out;
  EXPECT_TRUE(Has(copy, ": file too large")) << copy.out;
  // A database that cannot grow, the driver files in place: the install says why.
  const std::string full = "sh -c \"ulimit -f 1; exec '" + std::string(QV_BIN_DIR) + "/printhost' " + R() +
                           "install --model VRL-A1 --name Full\"";
  const HostRun grow = Shell(full);
  EXPECT_NE(grow.status, 0) << grow.out;
  EXPECT_TRUE(Has(grow, "printhost: cannot install the driver: database error: ")) << grow.out;
  EXPECT_FALSE(Has(Host(R() + "printers"), "Full")) << "nothing of the printer is stored";
}

TEST_F(HostFaults, AReadOnlyRootServesReadingCommands) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not bind the superuser";
  ::chmod((root_ + "/platform.db").c_str(), 0444);
  ::chmod(root_.c_str(), 0555);
  HostRun r = Host(R() + "printers");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r, "Desk")) << r.out;
  HostRun i = Host(R() + "install --model VRL-A1 --name Other");
  EXPECT_NE(i.status, 0) << i.out;
  EXPECT_TRUE(Has(i, "cannot install the driver: database error: attempt to write a readonly database")) << i.out;
  // The sheets say why nothing can be stored.
  WriteFile(F("ok.script"), "dialog\nclick ok\n");
  HostRun doc = Host(R() + "props --printer Desk --document --script '" + F("ok.script") + "'");
  EXPECT_NE(doc.status, 0) << doc.out;
  EXPECT_TRUE(Has(doc, "the device mode could not be stored: database error: attempt to write a readonly database"))
      << doc.out;
  HostRun sheet = Host(R() + "props --printer Desk --script '" + F("ok.script") + "'");
  EXPECT_TRUE(Has(sheet, "warning: the printer cannot be changed, its sheet is read-only: database error: attempt to "
                         "write a readonly database"))
      << sheet.out;
  // A job cannot start, and says why.
  HostRun p = Host(Print("Desk", F("ro.prn"), "nt40", "short.script"));
  EXPECT_NE(p.status, 0) << p.out;
  EXPECT_TRUE(Has(p, "StartDocPrinterW failed: database error: attempt to write a readonly database")) << p.out;
  ::chmod(root_.c_str(), 0755);
  ::chmod((root_ + "/platform.db").c_str(), 0644);
}

// The same for the superuser, whom file modes do not bind: the root mounted read-only in a
// mount namespace of its own (where the system lets one be made).
TEST_F(HostFaults, ARootMountedReadOnlyListsItsPrinters) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs the superuser";
  const std::string q = "'" + root_ + "'";
  const HostRun r = Shell("unshare -m true 2>/dev/null || exit 77; unshare -m sh -c \"mount --bind " + q + " " + q +
                          " && mount -o remount,bind,ro " + q + " || exit 77; '" + QV_BIN_DIR + "/printhost' --root " + q +
                          " printers\"");
  if (r.status == 77) GTEST_SKIP() << "no read-only mount here: " << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r, "Desk")) << r.out;
}

// Spool files are made only in the root's own spool folder: one that is a link fails the job,
// and nothing is written where it leads. A job records' journal that is no file leaves the
// records in memory, and jobs print.
TEST_F(HostFaults, TheSpoolFolderAndTheJobJournalAreTheRootsOwn) {
  const std::string spool = root_ + "/spool", elsewhere = dir_ + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::remove_all(spool);
  fs::create_directory_symlink(elsewhere, spool);
  HostRun linked = Host(Print("Desk", F("l.prn"), "nt40", "short.script"));
  EXPECT_NE(linked.status, 0) << linked.out;
  EXPECT_TRUE(Has(linked, "the spool folder " + spool + " is not a folder of the root")) << linked.out;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(spool);
  const std::string journal = root_ + "/platform.db.jobs-journal";
  for (const bool folder : {true, false}) {
    if (folder) fs::create_directory(journal);
    else fs::create_symlink("/nonexistent/journal", journal);
    HostRun r = Host(Print("Desk", F("j.prn"), "nt40", "short.script"));
    EXPECT_EQ(r.status, 0) << r.out;
    HostRun list = Host(R() + "printers");
    EXPECT_EQ(list.status, 0) << list.out;
    fs::remove(journal);
  }
}

TEST_F(HostFaults, InstallKeepsSameFilesAndReplacesOthersWhole) {
  std::string dll = root_ + "/c/WINNT/system32/spool/drivers/w32x86/2/QVDRAW40.DLL";
  struct stat before {}, after {};
  ASSERT_EQ(::stat(dll.c_str(), &before), 0);
  ASSERT_EQ(Host(R() + "install --model VRL-A2 --name Second").status, 0);
  ASSERT_EQ(::stat(dll.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "a file that is the same stays";
  std::ofstream(dll, std::ios::binary | std::ios::app) << "x";
  ASSERT_EQ(Host(R() + "install --model VRL-A3 --name Third").status, 0);
  ASSERT_EQ(::stat(dll.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "another file is replaced by a new one, not rewritten in place";
  EXPECT_EQ(ReadFile(dll), ReadFile(std::string(QV_BIN_DIR) + "/QVDRAW40.DLL"));
}

TEST_F(HostFaults, PrintsAndInstallsInPairsOnOneRoot) {
  ASSERT_EQ(Host(R() + "print --printer Desk -o '" + F("ref.prn") + "' '" + F("short.script") + "'").status, 0);
  const std::string ref = ReadFile(F("ref.prn"));
  const std::string bin = std::string(QV_BIN_DIR) + "/printhost ";
  std::string cmd;
  const int kPairs = 4;
  for (int i = 0; i < kPairs; ++i) {
    std::string n = std::to_string(i);
    cmd += bin + R() + "print --printer Desk -o '" + F("p" + n + ".prn") + "' '" + F("short.script") + "' > '" +
           F("p" + n + ".log") + "' 2>&1 & ";
    cmd += bin + R() + "install --model VRL-A1 --name New" + n + " > '" + F("i" + n + ".log") + "' 2>&1 & ";
  }
  cmd += "wait";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (int i = 0; i < kPairs; ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(ReadFile(F("p" + n + ".prn")), ref) << ReadFile(F("p" + n + ".log"));
    EXPECT_NE(ReadFile(F("i" + n + ".log")).find("installed"), std::string::npos) << ReadFile(F("i" + n + ".log"));
  }
  HostRun list = Host(R() + "printers");
  ASSERT_EQ(list.status, 0) << list.out;
  for (int i = 0; i < kPairs; ++i) EXPECT_TRUE(Has(list, "New" + std::to_string(i))) << list.out;
}

// A process id that no longer runs: a child that has ended.
pid_t DeadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return pid;
}

// Temporary files of outputs are made under names of their own, never through a link planted
// at the name the next job would use, and take the mode of the file they replace.
TEST_F(HostFaults, OutputsAreNeverWrittenThroughPlantedLinks) {
  const std::string victim = F("victim"), out = F("out.prn");
  WriteFile(victim, "precious");
  for (int job = 1; job <= 40; ++job) fs::create_symlink(victim, out + ".~" + std::to_string(job) + ".tmp");
  HostRun r = Host(Print("Desk", out, "nt40", "short.script"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(victim), "precious") << "nothing is written through a link";
  struct stat st {};
  ASSERT_EQ(::lstat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the output is a file of its own";
  EXPECT_GT(st.st_size, 100);
  // The replaced file's mode stays, for each command's output.
  WriteFile(F("ok.script"), "dialog\nclick ok\n");
  const std::pair<std::string, mode_t> outputs[] = {
      {"print --printer Desk -o OUT '" + F("short.script") + "'", 0640},
      {"devmode --printer Desk -o OUT", 0600},
      {"props --printer Desk --document -o OUT --script '" + F("ok.script") + "'", 0604},
  };
  for (const auto& [args, mode] : outputs) {
    SCOPED_TRACE(args);
    const std::string file = F("moded." + std::to_string(&args - &outputs[0].first));
    WriteFile(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    std::string a = args;
    a.replace(a.find("OUT"), 3, "'" + file + "'");
    HostRun m = Host(R() + a);
    ASSERT_EQ(m.status, 0) << m.out;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_GT(st.st_size, 3);
  }
}

// An output's name is followed as the system follows it when it opens the file: a dangling
// link makes the file it names, and ".." after a link to a folder is taken in that folder.
TEST_F(HostFaults, OutputNamesAreResolvedAsTheSystemResolvesThem) {
  fs::create_directories(F("deep/inner"));
  fs::create_symlink(F("deep/inner"), F("dl"));
  fs::create_symlink(F("made.prn"), F("dangling.prn"));
  fs::create_symlink("relative.prn", F("dangling-relative.prn"));
  struct Case {
    std::string given, written;
  } cases[] = {
      {F("dangling.prn"), F("made.prn")},
      {F("dangling-relative.prn"), F("relative.prn")},
      {F("dl/../x.bin"), F("deep/x.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    HostRun r = Host(R() + "devmode --printer Desk -o '" + c.given + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_GT(ReadFile(c.written).size(), 100u) << "the file the system opens gets the bytes";
  }
  EXPECT_TRUE(fs::is_symlink(F("dangling.prn"))) << "the link stays";
  EXPECT_TRUE(fs::is_symlink(F("dangling-relative.prn")));
  EXPECT_FALSE(fs::exists(F("x.bin"))) << "not where the name's text puts it";
  HostRun p = Host(Print("Desk", F("dl/../y.prn"), "nt40", "short.script"));
  ASSERT_EQ(p.status, 0) << p.out;
  EXPECT_GT(ReadFile(F("deep/y.prn")).size(), 100u);
  EXPECT_FALSE(fs::exists(F("y.prn")));
}

// What killed programs leave (a partial output, a driver file being copied, a database being
// made, job records being made anew) is removed by the next run that writes there; what a running program has is kept.
TEST_F(HostFaults, LeftoversOfKilledProgramsAreRemovedByTheNextRun) {
  const std::string dead = std::to_string(DeadPid()), live = std::to_string(::getpid());
  const std::string drivers = root_ + "/c/WINNT/system32/spool/drivers/w32x86/2/";
  const std::string gone[] = {F("out.prn.~" + dead + ".tmp"), F("out.prn.~" + dead + ".3.tmp"),
                              drivers + "QVDRAW40.DLL.~" + dead + ".new", root_ + "/platform.db.new." + dead,
                              root_ + "/platform.db.new." + dead + "-journal", root_ + "/platform.db.jobs.~" + dead};
  const std::string kept[] = {F("out.prn.~" + live + ".tmp"), drivers + "QVDRAW40.DLL.~" + live + ".new",
                              root_ + "/platform.db.new." + live, root_ + "/platform.db.jobs.~" + live,
                              F("other.prn.~" + dead + ".tmp")};
  for (const std::string& f : gone) WriteFile(f, "partial");
  for (const std::string& f : kept) WriteFile(f, "partial");
  HostRun p = Host(Print("Desk", F("out.prn"), "nt40", "short.script"));
  ASSERT_EQ(p.status, 0) << p.out;
  HostRun i = Host(R() + "install --model VRL-A2 --name Second");
  ASSERT_EQ(i.status, 0) << i.out;
  for (const std::string& f : gone) EXPECT_FALSE(fs::exists(f)) << f;
  for (const std::string& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
}

// A FIFO whose reader opens it and stops reading fails the job after the same bounded wait as
// one without a reader.
TEST_F(HostFaults, AFifoWhoseReaderStopsFailsWithItsCause) {
  const std::string fifo = F("stuck.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    int fd = ::open(fifo.c_str(), O_RDONLY);  // waits for the writer, then reads nothing
    ::sleep(60);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  HostRun r = Host(Print("Desk", fifo));
  ::kill(reader, SIGKILL);
  ::waitpid(reader, nullptr, 0);
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.status, -1) << r.out;
  EXPECT_TRUE(Has(r, "the program reading the FIFO stopped taking bytes (waited 5 seconds)")) << r.out;
  EXPECT_EQ(SpoolFiles(), 0u);
}

// Starts printhost with the arguments and kills it with SIGKILL after the delay, or lets it
// end first; true when it was killed.
bool KilledAfter(const std::string& args, int micros) {
  const std::string cmd = "exec '" + std::string(QV_BIN_DIR) + "/printhost' " + args + " > /dev/null 2>&1";
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  ::usleep((useconds_t)micros);
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFSIGNALED(st);
}

// A printer whose set-up did not finish (an install killed after the printer was made and
// before the initialise event, by a program that stored each step on its own) never prints the
// NT 4.0 build's in-band records as data: its jobs fail with the cause, and the next install of
// the name completes it. An install killed at any moment leaves either no printer or a whole one.
TEST_F(HostFaults, APrinterAppearsOnlyWholeOrIsCompletedByTheNextInstall) {
  const std::string db = root_ + "/platform.db";
  RunSql(db, "DELETE FROM spl_data; UPDATE spl_printers SET devmode = NULL");
  HostRun half = Host(Short("Desk"));
  EXPECT_NE(half.status, 0) << half.out;
  EXPECT_TRUE(Has(half, "the printer 'Desk' names no user-mode companion for the nt40 build")) << half.out;
  HostRun again = Host(R() + "install --model VRL-A1 --name Desk");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(Has(again, "completed the set-up of printer 'Desk'")) << again.out;
  HostRun whole = Host(Short("Desk"));
  EXPECT_EQ(whole.status, 0) << whole.out;
  HostRun twice = Host(R() + "install --model VRL-A1 --name Desk");
  EXPECT_NE(twice.status, 0) << twice.out;
  EXPECT_TRUE(Has(twice, "exists already")) << twice.out;
  // Installs killed after a growing delay: the printer is listed only when it prints.
  for (int ms = 0, n = 0; ms <= 120; ms += 8, ++n) {
    SCOPED_TRACE(ms);
    const std::string name = "Killed" + std::to_string(n);
    const bool killed = KilledAfter(R() + "install --model VRL-A1 --name " + name, ms * 1000);
    HostRun list = Host(R() + "printers");
    ASSERT_EQ(list.status, 0) << list.out;
    if (Has(list, name + " ")) {
      HostRun r = Host(Short(name));
      EXPECT_EQ(r.status, 0) << "a listed printer is whole: " << r.out;
    } else {
      HostRun i = Host(R() + "install --model VRL-A1 --name " + name);
      EXPECT_EQ(i.status, 0) << i.out;
    }
    if (!killed) break;
  }
}

// printhost made to fail its n-th allocation of a kind (the variable names it).
HostRun Failing(const std::string& args, const char* variable, long n) {
  ::setenv(variable, std::to_string(n).c_str(), 1);
  // What an abandoned command still holds goes with its process: the sanitizer's leak
  // report at exit is not the fault looked for here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string kept = asan ? asan : "";
  ::setenv("ASAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  HostRun r = Host(args);
  if (asan) ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
  else ::unsetenv("ASAN_OPTIONS");
  ::unsetenv(variable);
  return r;
}

// The first allocation of a command's run that it gets past whole: the count of its
// allocations (found by halving; `most` is beyond it).
long AllocationsOf(const std::string& args, const char* variable, long most) {
  long lo = 1, hi = most;  // hi succeeds
  while (lo < hi) {
    const long mid = lo + (hi - lo) / 2;
    if (Failing(args, variable, mid).status == 0) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// A command made to fail its n-th allocation of a kind, at points sampled over it.
struct FailedCommand {
  const char* what;
  std::string args;  // NAME stands for a printer name of the run's own
  int first, step, count;
  const char* variable = "QV_FAIL_ALLOCATION";
};

// Memory that runs out at any allocation: each run exits normally with one line that names
// the cause, delivers no output and leaves no spool file nor a printer that is not whole; a
// print that exits 0 delivers its pages whole. The count of runs that failed.
int SweepFailures(HostFaults& t, const std::vector<FailedCommand>& commands) {
  int failures = 0;
  for (const FailedCommand& c : commands) {
    // What a print without the fault delivers.
    std::string whole;
    if (!std::strncmp(c.what, "print", 5) && c.count) {
      fs::remove(t.F("oom.prn"));
      EXPECT_EQ(Host(c.args).status, 0);
      whole = ReadFile(t.F("oom.prn"));
    }
    for (int k = 0; k < c.count; ++k) {
      const int n = c.first + k * c.step;
      SCOPED_TRACE(std::string(c.what) + ", allocation " + std::to_string(n));
      std::string args = c.args;
      const std::string name = "Mem" + std::to_string(n);
      if (args.find("NAME") != std::string::npos) args.replace(args.find("NAME"), 4, name);
      fs::remove(t.F("oom.prn"));
      fs::remove(t.F("oom.dm"));
      HostRun r = Failing(args, c.variable, n);
      EXPECT_NE(r.status, -1) << "printhost ended on a signal: " << r.out;
      if (r.status == -1) return failures;
      EXPECT_EQ(t.SpoolFiles(), 0u);
      if (r.status == 0) {  // past the command's last allocation, or one it got over
        if (!whole.empty()) {
          EXPECT_TRUE(ReadFile(t.F("oom.prn")) == whole) << "a changed page with exit 0";
        }
        continue;
      }
      ++failures;
      EXPECT_TRUE(Has(r, "memory")) << r.out;
      // The cause is the memory, not the printer.
      EXPECT_FALSE(Has(r, "install it again") || Has(r, "unknown printer")) << r.out;
      if (std::string(c.what) != "props") {
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
      }
      EXPECT_FALSE(fs::exists(t.F("oom.prn"))) << "a job that found no memory delivers nothing";
      EXPECT_FALSE(fs::exists(t.F("oom.dm"))) << "a sheet that found no memory stores nothing";
      if (std::string(c.what) == "install" && Has(Host(t.R() + "printers"), name + " ")) {
        HostRun p = Host(t.Short(name));
        EXPECT_EQ(p.status, 0) << "a listed printer is whole: " << p.out;
      }
    }
  }
  return failures;
}

// printhost made to fail one allocation of its run (QV_FAIL_ALLOCATION=N), at points sampled
// over each command; the command then runs as before.
TEST_F(HostFaults, AFailedAllocationAnywhereEndsTheCommandWithItsCause) {
  WriteFile(F("page.script"), "doc private=0:c300\npen width=2 dashes=1,1\npolyline -1000 100 1000 500 3000 100\n"
                              "rect 10 10 200 300\ntext 100 100 \"Hi\"\npage\nrect 20 20 100 100\n");
  WriteFile(F("ok.script"), "dialog\nclick ok\n");
  WriteFile(F("rect.script"), "rect 0 0 100 100\n");
  const int failures = SweepFailures(
      *this, {
                 {"print nt40", Print("Desk", F("oom.prn"), "nt40", "page.script"), 1, 293, 24},
                 // Every allocation around the printer's look-ups before the job (every other one
                 // under the sanitizer).
                 {"print nt40, its look-ups", Print("Desk", "", "nt40", "rect.script"), 60,
                  qvtest::kSanitized ? 2 : 1, qvtest::kSanitized ? 60 : 120},
                 {"print nt35", Print("Desk", F("oom.prn"), "nt35", "page.script"), 97, 587, 12},
                 {"install", R() + "install --model VRL-A2 --name NAME", 1, 431, 12},
                 {"props", R() + "props --printer Desk --document -o '" + F("oom.dm") + "' --script '" + F("ok.script") + "'",
                  5, 613, 12},
             });
  EXPECT_GT(failures, 30) << "the samples fall within the commands";
  HostRun again = Host(Print("Desk", F("oom.prn"), "nt40", "page.script"));
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(fs::exists(F("oom.prn")));
}

// The same for the engine's drawing library (QV_FAIL_DRAWING_ALLOCATION=N): every allocation in
// turn of a raster page of wide, dashed, filled and clipped figures (a sample in the NT 3.51
// build). Not in the sanitizer build, whose runtime owns malloc.
TEST_F(HostFaults, AFailedAllocationOfTheDrawingLibraryEndsTheJobWithItsCause) {
#if defined(QV_SANITIZED)
  GTEST_SKIP() << "the sanitizer's runtime owns malloc";
#endif
  WriteFile(F("figures.script"), "doc private=0:c300\npen width=3 dashes=20,10\nline -900000 500 900000 800\n"
                                 "pen width=7 join=miter\npolygon 100 100 900 200 500 900\nbrush hatch=cross\n"
                                 "clip path\npath\nmove 50 50\nlineto 2000 60 1800 2000\nclose\nend\n"
                                 "path fill\nmove 300 300\nbezierto 1500 400 1200 1500 300 1000\nclose\nend\n");
  const char* kind = "QV_FAIL_DRAWING_ALLOCATION";
  const int failures = SweepFailures(
      *this, {
                 {"print nt40", Print("Desk", F("oom.prn"), "nt40", "figures.script"), 1, 1, 60, kind},
                 {"print nt35", Print("Desk", F("oom.prn"), "nt35", "figures.script"), 2, 4, 15, kind},
             });
  EXPECT_GT(failures, 40) << "the drawing library's allocations are reached";
  // FreeType's allocations count as the drawing library's: opening two faces, loading and
  // rendering their glyphs, in both modes.
  const std::string text = "font face=\"DejaVu Sans\" height=-200\ntext 10 10 \"Hi\"\n"
                           "font face=\"DejaVu Serif\" height=-300 weight=700 italic escapement=450\n"
                           "text 300 900 \"Wo\"\n";
  WriteFile(F("text.script"), text);
  WriteFile(F("rtext.script"), "doc private=0:c300\n" + text);
  const int textFailures = SweepFailures(
      *this, {
                 {"print nt40 text", Print("Desk", F("oom.prn"), "nt40", "text.script"), 1, 3, 50, kind},
                 {"print nt35 raster text", Print("Desk", F("oom.prn"), "nt35", "rtext.script"), 2, 7, 22, kind},
             });
  EXPECT_GT(textFailures, 50) << "FreeType's allocations are reached";
}

// Text under a limit of the address space, in steps over the limits at which it runs short
// (the font file's mapping, FreeType's memory, the glyph images): each run prints the page
// whole or ends with "not enough memory" and writes nothing. Not in the sanitizer build, whose
// runtime reserves more address space than any of these limits.
TEST_F(HostFaults, TextUnderAnAddressSpaceLimitPrintsWholeOrEndsWithItsCause) {
#if defined(QV_SANITIZED)
  GTEST_SKIP() << "the sanitizer's runtime reserves the address space";
#endif
  const std::string text = "font face=\"DejaVu Sans\" height=-2000\ntext 0 0 \"Hello World\"\n";
  const std::string huge = "font face=\"DejaVu Sans\" height=-30000\ntext 0 0 \"W\"\n";
  const struct {
    std::string script;
    long first, step, last;  // KB
  } cases[] = {
      {text, 16000, 1000, 36000},
      {"doc private=0:c300\n" + text, 16000, 1000, 36000},
      {huge, 60000, 60000, 120000},
      {"doc private=0:c300\n" + huge, 60000, 60000, 120000},
  };
  int whole = 0, short_ = 0;
  for (const auto& c : cases) {
    WriteFile(F("limit.script"), c.script);
    const std::string args = Print("Desk", F("limit.prn"), "nt40", "limit.script");
    ASSERT_EQ(Host(args).status, 0);
    const std::string page = ReadFile(F("limit.prn"));
    for (long kb = c.first; kb <= c.last; kb += c.step) {
      SCOPED_TRACE(c.script + " under " + std::to_string(kb) + " KB");
      fs::remove(F("limit.prn"));
      const std::string cmd = "sh -c \"ulimit -v " + std::to_string(kb) + "; exec '" + std::string(QV_BIN_DIR) +
                              "/printhost' " + args + "\" 2>&1";
      FILE* p = popen(cmd.c_str(), "r");
      ASSERT_NE(p, nullptr);
      std::string out;
      char buf[512];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      const int st = pclose(p);
      ASSERT_TRUE(WIFEXITED(st)) << out;
      if (WEXITSTATUS(st) == 127) continue;  // too little to start
      if (WEXITSTATUS(st) == 0) {
        ++whole;
        EXPECT_EQ(out.find("failed"), std::string::npos) << out;
        EXPECT_TRUE(ReadFile(F("limit.prn")) == page) << "a changed page with exit 0: " << out;
        continue;
      }
      ++short_;
      EXPECT_NE(out.find("not enough memory"), std::string::npos) << out;
      EXPECT_FALSE(fs::exists(F("limit.prn"))) << out;
      EXPECT_EQ(SpoolFiles(), 0u);
    }
  }
  EXPECT_GT(whole, 10);
  EXPECT_GT(short_, 10);
}

// The last allocations of a print or a props, after its last drawing call or its sheet's OK:
// each one that fails leaves OUT as it was (none, or the old one) and exits 1 naming the cause;
// a command that exits 0 wrote OUT whole, as without the fault.
TEST_F(HostFaults, AnAllocationThatFailsLateWritesNothing) {
  WriteFile(F("page.script"), "doc private=0:c300\npolyline 100 100 1000 500 3000 100\nrect 10 10 200 300\n");
  // In vector mode too: the NT 3.51 driver is unloaded after the job is delivered.
  WriteFile(F("vector.script"), "polyline 100 100 1000 500 3000 100\nrect 10 10 200 300\n");
  WriteFile(F("ok.script"), "dialog\nclick ok\n");
  struct Command {
    const char* what;
    std::string args, out;
    int tail;  // the allocations looked at before the last
  } commands[] = {
      {"print nt40", Print("Desk", F("late.prn"), "nt40", "page.script"), F("late.prn"), 24},
      {"print nt35", Print("Desk", F("late.prn"), "nt35", "page.script"), F("late.prn"), 24},
      {"print nt35 vector", Print("Desk", F("late.prn"), "nt35", "vector.script"), F("late.prn"), 24},
      {"props", R() + "props --printer Desk --document -o '" + F("late.dm") + "' --script '" + F("ok.script") + "'",
       F("late.dm"), 30},
  };
#if defined(QV_SANITIZED)
  const size_t kinds = 1, tail = 4;  // a sample: each run costs ten times as much
#else
  const size_t kinds = std::size(commands), tail = 1000;
#endif
  for (size_t k = 0; k < kinds; ++k) {
    Command& c = commands[k];
    c.tail = std::min<int>(c.tail, (int)tail);
    SCOPED_TRACE(c.what);
    fs::remove(c.out);
    ASSERT_EQ(Host(c.args).status, 0);
    const std::string whole = ReadFile(c.out);
    const long last = AllocationsOf(c.args, "QV_FAIL_ALLOCATION", 1 << 13);  // a few thousand
    ASSERT_LT(last, 1 << 13);
    ASSERT_GT(last, c.tail);
    for (long n = last - c.tail; n < last; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      fs::remove(c.out);
      HostRun r = Failing(c.args, "QV_FAIL_ALLOCATION", n);
      ASSERT_NE(r.status, -1) << r.out;
      if (r.status == 0) {
        EXPECT_EQ(ReadFile(c.out), whole);
        continue;
      }
      EXPECT_TRUE(Has(r, "memory")) << r.out;
      EXPECT_FALSE(fs::exists(c.out)) << "written after a failed allocation: " << r.out;
      EXPECT_EQ(SpoolFiles(), 0u);
    }
  }
}

// A print or a props killed at any moment leaves nothing the next command trips on: the next
// run of the same command writes its output whole and leaves no temporary or spool file.
TEST_F(HostFaults, KilledPrintsAndPropsLeaveNothingHalfMade) {
  WriteFile(F("ok.script"), "dialog\nclick ok\n");
  const std::string commands[] = {
      Print("Desk", F("k.prn")),
      R() + "props --printer Desk --document -o '" + F("k.dm") + "' --script '" + F("ok.script") + "'",
  };
  for (const std::string& args : commands) {
    for (int ms = 0; ms <= 200; ms += 50) {
      SCOPED_TRACE(args + " killed after " + std::to_string(ms) + " ms");
      KilledAfter(args, ms * 1000);
      HostRun r = Host(args);
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(SpoolFiles(), 0u);
      for (const auto& e : fs::directory_iterator(F("")))
        EXPECT_EQ(e.path().string().find(".~"), std::string::npos) << "a temporary file stays: " << e.path();
    }
  }
  EXPECT_GT(fs::file_size(F("k.prn")), 200u * 1024);
}

TEST(HostNewRoot, TwoInstallsIntoANewRootKeepBothPrinters) {
  const std::string dir = qvtest::PrivateDir("printhost.newroot");
  ASSERT_FALSE(dir.empty());
  const std::string bin = std::string(QV_BIN_DIR) + "/printhost --root '" + dir + "/root' ";
  std::string cmd = bin + "install --model VRL-A1 --name One > /dev/null 2>&1 & " + bin +
                    "install --model VRL-A2 --name Two > /dev/null 2>&1 & wait";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  HostRun list = Host("--root '" + dir + "/root' printers");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(Has(list, "One")) << list.out;
  EXPECT_TRUE(Has(list, "Two")) << list.out;
  qvtest::RemoveDir(dir);
}

// A form being recorded by each build, the folder of its forms and what the folder holds.
struct FormCase {
  const char* build;
  std::string folder;  // Windows path, with its backslash
};

class HostFormFaults : public HostFaults {
 protected:
  void SetUp() override {
    HostFaults::SetUp();
    // Form 9 recorded from a page of 100,000 small rectangles (about 12 MB).
    std::string script = "doc private=128:01000000 private=132:09000000 private=136:0200\n";
    for (int i = 0; i < 100000; ++i) script += "rect " + std::to_string(i % 2000) + " 10 " + std::to_string(i % 2000 + 50) + " 300\n";
    WriteFile(F("record.script"), script);
  }
  static std::vector<FormCase> Cases() {
    const std::string drivers = "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\";
    return {{"nt35", drivers + "QVFORM\\"}, {"nt40", drivers + "2\\QVFORM\\"}};
  }
  std::string Host(const std::string& windowsFolder) const {
    std::string p = root_ + "/c" + windowsFolder.substr(2);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
  }
  // A text as the hexadecimal bytes of a `private=` patch, with its terminator.
  static std::string Hex(const std::string& text) {
    std::string hex;
    for (unsigned char ch : text) {
      const char* digits = "0123456789abcdef";
      hex += digits[ch >> 4];
      hex += digits[ch & 15];
    }
    return hex + "00";
  }
  // A print of form 9 of the folder inline under its one page.
  std::string PrintForm(const FormCase& c) {
    WriteFile(F("over.script"), "doc private=128:01000000 private=132:09000000 private=136:0100 private=142:" +
                                    Hex(c.folder + "FORM9.QFC") +
                                    " private=404:ffffff7f private=408:ffff private=410:0200\nrect 10 10 20 20\n");
    return Print("Desk", F("over.prn"), c.build, "over.script");
  }
  size_t Recordings(const FormCase& c) const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Host(c.folder), ec)) n += e.path().filename().string().rfind("QVR", 0) == 0;
    return n;
  }
};

// A recording killed while it writes leaves the old form whole, or where there was none no form:
// the next print sends the old form or nothing and a note, and removes the killed job's file.
TEST_F(HostFormFaults, AKilledRecordingLeavesTheOldFormWhole) {
  for (const FormCase& c : Cases())
    for (bool old : {true, false}) {
      SCOPED_TRACE(std::string(c.build) + (old ? " over an old form" : " without one"));
      const std::string folder = Host(c.folder);
      fs::create_directories(folder);
      fs::remove(folder + "/FORM9.QFC");
      fs::remove(folder + "/ERRORS.TXT");
      if (old) WriteFile(folder + "/FORM9.QFC", "GOOD-OLD-FORM-9");
      const std::string cmd = "exec '" + std::string(QV_BIN_DIR) + "/printhost' " +
                              Print("Desk", F("rec.prn"), c.build, "record.script") + " > /dev/null 2>&1";
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        ::_exit(127);
      }
      // Killed once its recording has written something.
      auto written = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
          if (e.path().filename().string().rfind("QVR", 0) == 0 && e.file_size(ec) > 0) return true;
        return false;
      };
      for (int i = 0; i < 20000 && !written(); ++i) ::usleep(500);
      ::kill(pid, SIGKILL);
      int st = 0;
      ::waitpid(pid, &st, 0);
      ASSERT_TRUE(WIFSIGNALED(st)) << "the recording ended before it was killed";
      EXPECT_EQ(Recordings(c), 1u) << "the killed recording's file";
      if (old) {
        EXPECT_EQ(ReadFile(folder + "/FORM9.QFC").substr(0, 64), "GOOD-OLD-FORM-9");
      } else {
        EXPECT_FALSE(fs::exists(folder + "/FORM9.QFC")) << "no part of a form";
      }
      HostRun next = qvtest::Host(PrintForm(c));
      ASSERT_EQ(next.status, 0) << next.out;
      const std::string sent = ReadFile(F("over.prn"));
      EXPECT_EQ(sent.find("GOOD-OLD-FORM-9") != std::string::npos, old);
      EXPECT_EQ(ReadFile(folder + "/ERRORS.TXT"), old ? "" : "0 " + c.folder + "FORM9.QFC\n");
      EXPECT_EQ(Recordings(c), 0u) << "the next job that takes the folder removes it";
    }
}

// A recording that meets a write limit fails with that cause and keeps the old form.
TEST_F(HostFormFaults, ARecordingAtAWriteLimitFailsWithItsCauseAndKeepsTheOldForm) {
  for (const FormCase& c : Cases()) {
    SCOPED_TRACE(c.build);
    const std::string folder = Host(c.folder);
    fs::create_directories(folder);
    WriteFile(folder + "/FORM9.QFC", "GOOD-OLD-FORM-9");
    const std::string cmd = "sh -c \"ulimit -f 400; exec '" + std::string(QV_BIN_DIR) + "/printhost' " +
                            Print("Desk", F("rec.prn"), c.build, "record.script") + "\" 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    int st = pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) != 0) << text;
    EXPECT_NE(text.find("the file is too large"), std::string::npos) << text;
    EXPECT_EQ(ReadFile(folder + "/FORM9.QFC").substr(0, 64), "GOOD-OLD-FORM-9");
    EXPECT_EQ(ReadFile(folder + "/ERRORS.TXT"), "9 " + c.folder + "FORM9.QFC\n");
    EXPECT_EQ(Recordings(c), 0u);
  }
}

// A form path and a bitmap path refused by their text print without the form and the bitmap,
// the same bytes in both builds, and each is noted in the build's folder.
TEST_F(HostFormFaults, RefusedPathsAreNotedAndBothBuildsSendTheSameBytes) {
  const struct {
    const char* form;
    const char* bitmap;
  } kCases[] = {{"\\\\srv\\share\\FORM1.QFC", "C:\\marks\\..\\m.bmp"}, {"QVFORM/FORM1.QFC", "C:m.bmp"}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.form);
    WriteFile(F("refused.script"), std::string("doc private=128:01000000 private=132:01000000 private=136:0100 private=142:") +
                                       Hex(k.form) + " private=408:ffff private=410:0200 private=416:0001 private=420:0000 " +
                                       "private=704:" + Hex(k.bitmap) + "\nrect 10 10 200 200\npage\nrect 20 20 100 100\n");
    const std::vector<FormCase> cases = Cases();
    std::string sent[2];
    for (size_t b = 0; b < 2; ++b) {
      const FormCase& c = cases[b];
      fs::create_directories(Host(c.folder));
      fs::remove(Host(c.folder) + "/ERRORS.TXT");
      HostRun r = qvtest::Host(Print("Desk", F("refused.prn"), c.build, "refused.script"));
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(Has(r, "printed 2 pages")) << r.out;
      sent[b] = ReadFile(F("refused.prn"));
      const std::string errors = ReadFile(Host(c.folder) + "/ERRORS.TXT");
      EXPECT_NE(errors.find("0 " + std::string(k.form) + "\n"), std::string::npos) << c.build << ": " << errors;
      EXPECT_NE(errors.find("0 " + std::string(k.bitmap) + "\n"), std::string::npos) << c.build << ": " << errors;
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << c.build << ": once each";
    }
    EXPECT_EQ(sent[0], sent[1]) << "both builds send the same bytes";
    EXPECT_GT(sent[0].size(), 100u);
  }
}

// A recording that cannot start (its forms folder takes no new file, as on a read-only file
// system) fails the print with its cause in both builds, notes the form and keeps the old one.
TEST_F(HostFormFaults, ARecordingThatCannotStartFailsWithItsCause) {
  WriteFile(F("small.script"), "doc private=128:01000000 private=132:09000000 private=136:0200\nrect 10 10 50 50\n");
  for (const FormCase& c : Cases()) {
    SCOPED_TRACE(c.build);
    const std::string folder = Host(c.folder);
    fs::create_directories(folder);
    WriteFile(folder + "/FORM9.QFC", "GOOD-OLD-FORM-9");
    WriteFile(folder + "/ERRORS.TXT", "");
    HostRun r;
    {
      qvtest::FrozenFolder frozen(folder);
      if (!frozen.held) GTEST_SKIP() << "no way to keep new files out of a folder here";
      r = qvtest::Host(Print("Desk", F("rec.prn"), c.build, "small.script"));
    }
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r, "access is denied")) << r.out;
    EXPECT_FALSE(Has(r, "printed")) << r.out;
    EXPECT_EQ(ReadFile(folder + "/FORM9.QFC"), "GOOD-OLD-FORM-9");
    EXPECT_EQ(ReadFile(folder + "/ERRORS.TXT"), "9 " + c.folder + "FORM9.QFC\n");
    EXPECT_EQ(Recordings(c), 0u);
  }
}

}  // namespace
