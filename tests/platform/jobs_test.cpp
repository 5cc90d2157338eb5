// Print jobs: bytes reach the output file or the port file whole, aborted jobs leave nothing,
// the document brackets are checked.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include <vector>

#include "tests/support/fixture.h"

using namespace qvtest;

namespace {

class JobsTest : public PrinterTest {
 protected:
  // Prints the pieces as one document; the job id, or 0.
  DWORD Print(HANDLE h, const std::vector<std::string>& pieces, const char16_t* output = nullptr) {
    DOC_INFO_1W doc{W(u"test document"), W(output), nullptr};
    DWORD job = StartDocPrinterW(h, 1, (LPBYTE)&doc);
    if (!job) return 0;
    EXPECT_TRUE(StartPagePrinter(h));
    for (const auto& p : pieces) {
      DWORD written = 0;
      EXPECT_TRUE(WritePrinter(h, (LPVOID)p.data(), (DWORD)p.size(), &written));
      EXPECT_EQ(written, p.size());
    }
    EXPECT_TRUE(EndPagePrinter(h));
    return EndDocPrinter(h) ? job : 0;
  }

  static std::vector<std::string> Pieces() {
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 31 + 7);
    return {std::string("\x1B%-12345X", 9), std::string(1, '\0'), big, "\x1D" "1;0;0ABC"};
  }
  static std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& p : v) s += p;
    return s;
  }
  static size_t FilesIn(const std::string& folder) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
    return n;
  }
};

TEST_F(JobsTest, BytesReachTheDocumentsOutputFile) {
  HANDLE h = OpenForUse(u"VRL 1");
  ASSERT_NE(h, nullptr);
  auto pieces = Pieces();
  DWORD job = Print(h, pieces, u"C:\\out\\doc.prn");
  ASSERT_GT(job, 0u) << GetLastError();
  std::string out = HostPath("C:\\out\\doc.prn");
  EXPECT_EQ(ReadFile(out), Joined(pieces));
  EXPECT_EQ(FilesIn(std::filesystem::path(out).parent_path()), 1u) << "no temporary file is left beside it";
  std::string spool = QvPlatformLastJobFile();
  EXPECT_EQ(ReadFile(spool), Joined(pieces));
  EXPECT_NE(spool.find("/spool/" + std::to_string(job) + ".spl"), std::string::npos);
  // The next job has another id and replaces the output whole.
  DWORD next = Print(h, {"short"}, u"C:\\out\\doc.prn");
  EXPECT_GT(next, job);
  EXPECT_EQ(ReadFile(out), "short");
  ClosePrinter(h);
}

TEST_F(JobsTest, BytesGoToAFilePortAndStayInTheSpoolFileOtherwise) {
  HANDLE filePort = AddTestPrinter(u"To File", u"C:\\ports\\vrl.prn");
  ASSERT_NE(filePort, nullptr);
  ASSERT_GT(Print(filePort, {"to ", "the port"}), 0u);
  EXPECT_EQ(ReadFile(HostPath("C:\\ports\\vrl.prn")), "to the port");
  // A port that begins with '/' is a path of drive C: as everywhere, never a host path.
  const std::string host = std::string(QvPlatformRoot()) + "/host-port.bin";
  std::u16string host16(host.begin(), host.end());
  HANDLE hostPort = AddTestPrinter(u"Host Port", host16.c_str());
  ASSERT_NE(hostPort, nullptr);
  ASSERT_GT(Print(hostPort, {"host"}), 0u);
  EXPECT_FALSE(std::filesystem::exists(host));
  EXPECT_EQ(ReadFile(std::string(QvPlatformRoot()) + "/c" + host), "host");
  // "LPT1:" is no file: the bytes are only in the job's spool file.
  ASSERT_GT(Print(admin_, {"kept ", "in spool"}), 0u);
  EXPECT_EQ(ReadFile(QvPlatformLastJobFile()), "kept in spool");
  ClosePrinter(filePort);
  ClosePrinter(hostPort);
}

// A port goes to the file the root maps it to, the one printhost names, or to no file when it
// maps to none: a drive-relative port ("C:x.prn") is no name that is dropped.
TEST_F(JobsTest, APortGoesToTheFileItMapsTo) {
  const struct {
    const char16_t* port;
    const char* file;  // what the root maps the port to; nullptr: none
  } kPorts[] = {
      {u"C:x.prn", "C:\\x.prn"},         {u"c:sub\\y.prn", "C:\\sub\\y.prn"}, {u"/z.prn", "C:\\z.prn"},
      {u"C:/w.prn", "C:\\w.prn"},        {u"\\\\srv\\share\\u.prn", "\\\\srv\\share\\u.prn"},
      {u"LPT1:", nullptr},               {u"FILE:", nullptr},                 {u"NUL", nullptr},
  };
  int n = 0;
  for (const auto& c : kPorts) {
    const std::string port(c.port, c.port + std::char_traits<char16_t>::length(c.port));
    SCOPED_TRACE(port);
    char mapped[4096];
    EXPECT_EQ(QvPlatformMapPath(port.c_str(), mapped, sizeof mapped) != 0, c.file != nullptr);
    const std::u16string name = u"Port " + std::u16string(1, (char16_t)(u'A' + n++));
    HANDLE h = AddTestPrinter(name.c_str(), c.port);
    ASSERT_NE(h, nullptr);
    ASSERT_GT(Print(h, {"bytes of ", port}), 0u);
    if (c.file) {
      EXPECT_EQ(std::string(mapped), HostPath(c.file));
      EXPECT_EQ(ReadFile(HostPath(c.file)), "bytes of " + port);
    }
    ClosePrinter(h);
  }
  // "C:" alone is the drive's folder: the job fails, as for "C:\".
  HANDLE drive = AddTestPrinter(u"Port Drive", u"C:");
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(Print(drive, {"lost"}), 0u);
  ClosePrinter(drive);
}

TEST_F(JobsTest, AbortAndCloseDiscardTheJob) {
  HANDLE h = OpenForUse(u"VRL 1");
  ASSERT_GT(Print(h, {"first"}), 0u);
  std::string last = QvPlatformLastJobFile();
  DOC_INFO_1W doc{W(u"aborted"), W(u"C:\\out\\aborted.prn"), nullptr};
  ASSERT_GT(StartDocPrinterW(h, 1, (LPBYTE)&doc), 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, (LPVOID) "half", 4, &written));
  ASSERT_TRUE(AbortPrinter(h));
  EXPECT_FALSE(std::filesystem::exists(HostPath("C:\\out\\aborted.prn")));
  EXPECT_EQ(QvPlatformLastJobFile(), last);
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SPL_NO_STARTDOC);
  // Closing a handle in the middle of a document does not print it.
  ASSERT_GT(StartDocPrinterW(h, 1, (LPBYTE)&doc), 0u);
  ASSERT_TRUE(WritePrinter(h, (LPVOID) "half", 4, &written));
  ASSERT_TRUE(ClosePrinter(h));
  EXPECT_FALSE(std::filesystem::exists(HostPath("C:\\out\\aborted.prn")));
  EXPECT_EQ(FilesIn(std::string(QvPlatformRoot()) + "/spool"), 1u) << "only the first job's spool file stays";
}

// Another process (a connection of its own) deletes the printer while a document is open:
// the next write finds the handle gone, although it was found good many times before.
// Another process's connection to the platform database runs sql.
// Another program's connection: the platform database with the job records attached.
static void _OtherProcessRuns(const char* sql) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((std::string(QvPlatformRoot()) + "/platform.db").c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 5000);
  const std::string attach = "ATTACH '" + std::string(QvPlatformRoot()) + "/platform.db.jobs' AS jobs";
  ASSERT_EQ(sqlite3_exec(other, attach.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(other);
}

// mode: the journal mode another process gives the database while the document runs (a WAL
// database does not change its header's counter on every commit).
static void _DeletedByAnother(HANDLE h, const char* mode) {
  DOC_INFO_1W doc{W(u"doc"), nullptr, nullptr};
  ASSERT_GT(StartDocPrinterW(h, 1, (LPBYTE)&doc), 0u);
  _OtherProcessRuns(mode);
  DWORD written = 0;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WritePrinter(h, (LPVOID) "bytes", 5, &written));
  _OtherProcessRuns("PRAGMA foreign_keys=OFF; DELETE FROM spl_printers");
  EXPECT_FALSE(WritePrinter(h, (LPVOID) "bytes", 5, &written));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  ClosePrinter(h);
}

TEST_F(JobsTest, APrinterDeletedByAnotherProcessTakesNoMoreBytes) {
  _DeletedByAnother(OpenForUse(u"VRL 1"), "PRAGMA journal_mode=DELETE");
}

TEST_F(JobsTest, APrinterDeletedByAnotherProcessTakesNoMoreBytesInWalMode) {
  _DeletedByAnother(OpenForUse(u"VRL 1"), "PRAGMA journal_mode=WAL");
}

TEST_F(JobsTest, DocumentBracketsAreChecked) {
  HANDLE h = OpenForUse(u"VRL 1");
  DWORD written = 5;
  EXPECT_FALSE(WritePrinter(h, (LPVOID) "x", 1, &written));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SPL_NO_STARTDOC);
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(StartPagePrinter(h));
  EXPECT_FALSE(EndPagePrinter(h));
  EXPECT_FALSE(AbortPrinter(h));
  DOC_INFO_1W doc{W(u"doc"), nullptr, nullptr};
  EXPECT_EQ(StartDocPrinterW(h, 2, (LPBYTE)&doc), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
  DOC_INFO_1W emf{W(u"doc"), nullptr, W(u"NT EMF 1.003")};
  EXPECT_EQ(StartDocPrinterW(h, 1, (LPBYTE)&emf), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATATYPE);
  DOC_INFO_1W prompt{W(u"doc"), W(u"FILE:"), nullptr};
  EXPECT_EQ(StartDocPrinterW(h, 1, (LPBYTE)&prompt), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);
  DWORD job = StartDocPrinterW(h, 1, (LPBYTE)&doc);
  ASSERT_GT(job, 0u);
  EXPECT_EQ(StartDocPrinterW(h, 1, (LPBYTE)&doc), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PRINTER_STATE);
  EXPECT_TRUE(WritePrinter(h, nullptr, 0, &written));
  EXPECT_FALSE(WritePrinter(h, nullptr, 3, &written));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // Open jobs count in the printer's information.
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
  EXPECT_EQ(((PRINTER_INFO_2W*)info.data())->cJobs, 1u);
  EXPECT_TRUE(EndDocPrinter(h));
  // A handle that only administers cannot print.
  HANDLE adminOnly = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  ASSERT_TRUE(OpenPrinterW(W(u"VRL 1"), &adminOnly, &d));
  EXPECT_EQ(StartDocPrinterW(adminOnly, 1, (LPBYTE)&doc), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  ClosePrinter(adminOnly);
  ClosePrinter(h);
}

TEST_F(JobsTest, UnwritableOutputFailsTheJobAndLeavesNoPart) {
  HANDLE h = OpenForUse(u"VRL 1");
  std::string before = QvPlatformLastJobFile();
  std::string missing = std::string(QvPlatformRoot()) + "/no-such-folder/out.prn";
  std::u16string missing16(missing.begin(), missing.end());
  DOC_INFO_1W doc{W(u"doc"), W(missing16.c_str()), nullptr};
  ASSERT_GT(StartDocPrinterW(h, 1, (LPBYTE)&doc), 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, (LPVOID) "bytes", 5, &written));
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_FALSE(std::filesystem::exists(std::string(QvPlatformRoot()) + "/no-such-folder"));
  EXPECT_EQ(QvPlatformLastJobFile(), before);
  // The handle is free for the next document.
  EXPECT_GT(Print(h, {"next"}), 0u);
  ClosePrinter(h);
}

// Jobs left by processes that no longer run (killed in the middle of a document) are cleared
// when the next document starts: their spool files go and the rows stop spooling. A job of a
// process that still runs, or of this one, is left alone.
TEST_F(JobsTest, JobsOfProcessesThatAreGoneAreClearedAtTheNextStart) {
  HANDLE h = OpenForUse(u"VRL 1");
  // A document of this process in progress on another handle.
  HANDLE mine = OpenForUse(u"VRL 1");
  DOC_INFO_1W doc{W(u"doc"), nullptr, nullptr};
  const DWORD open = StartDocPrinterW(mine, 1, (LPBYTE)&doc);
  ASSERT_GT(open, 0u);
  // The first process's start time in its stat line (fields after the name: state is 3rd).
  std::string stat = ReadFile("/proc/1/stat"), boot = ReadFile("/proc/sys/kernel/random/boot_id");
  boot.erase(boot.find_last_not_of('\n') + 1);
  std::istringstream rest(stat.substr(stat.rfind(')') + 1));
  std::string start;
  for (int i = 3; i <= 22; ++i) rest >> start;
  const std::string spool = std::string(QvPlatformRoot()) + "/spool/";
  struct Case {
    int id;
    std::string owner;  // "" none recorded
    int status;         // 0 spooling, 1 printed
    bool cleared;
  } cases[] = {
      {9001, boot + ":999999999:1", 0, true},             // no such process
      {9002, "", 0, true},                                 // a job of a program that recorded no owner
      {9003, boot + ":1:" + start + "0", 0, true},        // the id taken by a later process
      {9004, "another-boot:1:" + start, 0, true},         // a process of another boot
      {9005, boot + ":999999999:1", 1, true},             // printed, its kept spool file left behind
      {9006, boot + ":1:" + start, 0, false},              // a process that runs
  };
  std::string sql;
  for (const Case& c : cases) {
    const std::string id = std::to_string(c.id), file = spool + id + ".spl";
    WriteFile(file, "half a job");
    sql += "INSERT INTO jobs.spl_jobs(id, printer, document, status, spool_file) SELECT " + id + ", id, 'old', " +
           std::to_string(c.status) + ", '" + file + "' FROM spl_printers LIMIT 1;";
    if (!c.owner.empty()) sql += "INSERT INTO jobs.spl_job_owners(job, owner) VALUES (" + id + ", '" + c.owner + "');";
  }
  _OtherProcessRuns(sql.c_str());
  ASSERT_GT(Print(h, {"next"}), 0u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((std::string(QvPlatformRoot()) + "/platform.db.jobs").c_str(), &db), SQLITE_OK);
  auto status = [&](long long id) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT status, spool_file IS NULL FROM spl_jobs WHERE id = ?", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, id);
    std::pair<int, int> r{-1, -1};
    if (sqlite3_step(st) == SQLITE_ROW) r = {sqlite3_column_int(st, 0), sqlite3_column_int(st, 1)};
    sqlite3_finalize(st);
    return r;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::pair<int, int> got = status(c.id);
    EXPECT_EQ(std::filesystem::exists(spool + std::to_string(c.id) + ".spl"), !c.cleared);
    EXPECT_EQ(got.first, c.cleared && c.status == 0 ? 2 : c.status) << "aborted when it was spooling";
    EXPECT_EQ(got.second, c.cleared ? 1 : 0);
  }
  EXPECT_EQ(status(open).first, 0) << "this process's own document goes on";
  sqlite3_close(db);
  DWORD written = 0;
  EXPECT_TRUE(WritePrinter(mine, (LPVOID) "still", 5, &written));
  EXPECT_TRUE(EndDocPrinter(mine));
  ClosePrinter(mine);
  ClosePrinter(h);
}

// A port that is a FIFO nobody reads: the open does not block, the job fails with that cause
// after a bounded wait and leaves no spool file.
TEST_F(JobsTest, AFifoPortWithoutAReaderFailsTheJobWithItsCause) {
  const std::string fifo = std::string(QvPlatformRoot()) + "/c/port.fifo";
  std::filesystem::create_directories(std::string(QvPlatformRoot()) + "/c");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  HANDLE h = AddTestPrinter(u"Piped", u"C:\\port.fifo");
  ASSERT_NE(h, nullptr);
  const std::string spool = std::string(QvPlatformRoot()) + "/spool";
  std::filesystem::create_directories(spool);
  const size_t before = FilesIn(spool);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Print(h, {"bytes"}), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_DATA);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 20);
  EXPECT_NE(std::string(QvPlatformLastMessage()).find("no program reads the FIFO"), std::string::npos)
      << QvPlatformLastMessage();
  EXPECT_EQ(FilesIn(spool), before);
  ClosePrinter(h);
}

TEST_F(JobsTest, RefusedAllocationStartsNoJob) {
  HANDLE h = OpenForUse(u"VRL 1");
  QvPlatformFailAllocAfter(0);
  DOC_INFO_1W doc{W(u"doc"), nullptr, nullptr};
  EXPECT_EQ(StartDocPrinterW(h, 1, (LPBYTE)&doc), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
  QvPlatformFailAllocAfter(-1);
  DWORD written = 0;
  EXPECT_FALSE(WritePrinter(h, (LPVOID) "x", 1, &written));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SPL_NO_STARTDOC);
  // The copy to the output file draws a block; refused, the job fails with no output.
  DOC_INFO_1W out{W(u"doc"), W(u"C:\\out\\nomem.prn"), nullptr};
  ASSERT_GT(StartDocPrinterW(h, 1, (LPBYTE)&out), 0u);
  ASSERT_TRUE(WritePrinter(h, (LPVOID) "x", 1, &written));
  QvPlatformFailAllocAfter(0);
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
  QvPlatformFailAllocAfter(-1);
  EXPECT_FALSE(std::filesystem::exists(HostPath("C:\\out\\nomem.prn")));
  ClosePrinter(h);
}

}  // namespace

namespace {

// An output's new file is one of its own: links planted at every name this process could be
// expected to use are never written through, and the output replaced keeps its mode.
TEST_F(JobsTest, OutputsAreNotWrittenThroughLinksAtTheirTemporaryNames) {
  const std::string root = QvPlatformRoot(), out = root + "/planted.prn", victim = root + "/victim";
  WriteFile(victim, "precious");
  const std::string pid = std::to_string((long long)::getpid());
  for (const std::string& name : {out + ".~" + pid + ".tmp", out + ".~" + pid + ".1.tmp", out + ".~1.tmp"})
    std::filesystem::create_symlink(victim, name);
  WriteFile(out, "old");
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  ASSERT_TRUE(QvPlatformWriteOutput(out.c_str(), "new bytes", 9)) << QvPlatformLastMessage();
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(ReadFile(out), "new bytes");
  struct stat st {};
  ASSERT_EQ(::lstat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The links this process planted are its own names: they stay, as links.
  EXPECT_TRUE(std::filesystem::is_symlink(out + ".~" + pid + ".tmp"));
  // The mode kept is the permissions: the new file is never set-user or set-group id.
  ASSERT_EQ(::chmod(out.c_str(), 06755), 0);
  ASSERT_TRUE(QvPlatformWriteOutput(out.c_str(), "setid", 5)) << QvPlatformLastMessage();
  ASSERT_EQ(::lstat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
