// What a print waits for on the disk: the syncs of this process, counted on their way to the C
// library. The platform database's changes stay synced; a job waits for no sync: its output
// replaces its name by a rename, and its records live in their own unsynced file that is made
// anew when damaged.
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "tests/support/fixture.h"

using namespace qvtest;

namespace {
std::atomic<int> g_syncs{0};

int _Real(const char* name, int fd) {
  auto real = (int (*)(int))dlsym(RTLD_NEXT, name);
  return real ? real(fd) : -1;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  ++g_syncs;
  return _Real("fsync", fd);
}
extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
  ++g_syncs;
  return _Real("fdatasync", fd);
}

namespace {

class SyncsTest : public PrinterTest {
 protected:
  // The syncs of one document of a few bytes; -1 when it is not printed.
  int PrintSyncs(HANDLE h, const char16_t* output) {
    DOC_INFO_1W doc{W(u"doc"), W(output), nullptr};
    const int before = g_syncs;
    if (!StartDocPrinterW(h, 1, (LPBYTE)&doc)) return -1;
    DWORD written = 0;
    const bool ok = StartPagePrinter(h) && WritePrinter(h, (LPVOID) "bytes", 5, &written) && EndPagePrinter(h);
    return EndDocPrinter(h) && ok ? g_syncs - before : -1;
  }
  static std::string MainDb() { return std::string(QvPlatformRoot()) + "/platform.db"; }
};

TEST_F(SyncsTest, AJobWaitsForNoSyncAndAChangeOfThePrinterSyncsItsDatabase) {
  HANDLE port = AddTestPrinter(u"To file", u"C:\\ports\\p.prn");
  ASSERT_NE(port, nullptr);
  HANDLE lpt = OpenForUse(u"VRL 1");
  const std::string db = ReadFile(MainDb());
  struct Case {
    HANDLE h;
    const char16_t* output;
  } cases[] = {
      {lpt, u"C:\\out\\doc.prn"},  // a new output file
      {lpt, u"C:\\out\\doc.prn"},  // replaced
      {port, nullptr},             // a port that is a file
      {lpt, nullptr},              // a port that is no file: the bytes stay in the spool file
  };
  for (const Case& c : cases) EXPECT_EQ(PrintSyncs(c.h, c.output), 0) << (c.output ? "output" : "port");
  EXPECT_EQ(ReadFile(MainDb()), db) << "a print changes nothing in the platform database";
  // A change that lasts is synced: the journal, its folder and the database.
  const int before = g_syncs;
  DWORD v = 7;
  ASSERT_EQ(SetPrinterDataW(port, W(u"Value"), REG_DWORD, (LPBYTE)&v, sizeof v), (DWORD)ERROR_SUCCESS);
  EXPECT_GE(g_syncs - before, 3);
  EXPECT_NE(ReadFile(MainDb()), db);
  ClosePrinter(lpt);
  ClosePrinter(port);
}

// Damaged or foreign job records (as a power loss may leave them, or a file of garbage) are made
// anew when the root opens; the platform database keeps its printers.
TEST_F(SyncsTest, DamagedJobRecordsAreMadeAnew) {
  // A root of its own: a temporary one goes when it closes.
  ClosePrinter(admin_);
  admin_ = nullptr;
  QvPlatformCloseRoot();
  char dir[] = "/tmp/qvsyncs.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = std::string(dir) + "/root", jobs = root + "/platform.db.jobs";
  ASSERT_TRUE(QvPlatformOpenRoot(root.c_str())) << QvPlatformLastMessage();
  ASSERT_TRUE(InstallDriver()) << GetLastError();
  admin_ = AddTestPrinter(u"VRL 1", u"LPT1:");
  ASSERT_NE(admin_, nullptr);
  HANDLE h = OpenForUse(u"VRL 1");
  ASSERT_EQ(PrintSyncs(h, u"C:\\out\\a.prn"), 0);
  ClosePrinter(h);
  const std::string whole = ReadFile(jobs);
  ASSERT_GE(whole.size(), 1024u);
  const std::string damages[] = {
      whole.substr(0, 100) + std::string(whole.size() - 100, '\xA5'),  // pages overwritten
      std::string(3000, 'x'),                                           // no database
      whole.substr(0, whole.size() / 2),                                // cut short
  };
  for (const std::string& damage : damages) {
    SCOPED_TRACE(damage.size());
    ClosePrinter(admin_);
    admin_ = nullptr;
    QvPlatformCloseRoot();
    WriteFile(jobs, damage);
    ASSERT_TRUE(QvPlatformOpenRoot(root.c_str())) << QvPlatformLastMessage();
    HANDLE again = OpenForUse(u"VRL 1");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(PrintSyncs(again, u"C:\\out\\b.prn"), 0);
    ClosePrinter(again);
    admin_ = OpenForUse(u"VRL 1");
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(jobs.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ((const char*)sqlite3_column_text(st, 0), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);
  ClosePrinter(admin_);
  admin_ = nullptr;
  QvPlatformCloseRoot();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
