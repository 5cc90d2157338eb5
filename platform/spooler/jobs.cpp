// Print jobs: the bytes of a document land in a spool file of its job under the root
// (ROOT/spool/<job>.spl). When the document ends they go to the document's output file or to
// the printer's port when that is a file, as an output file (output.cpp): a regular one is
// renamed into place once the job is recorded as printed. A job whose write failed is never
// delivered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/platform.h"
#include "platform/spooler/spool.h"

namespace fs = std::filesystem;

namespace qvp::spl {
namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS jobs.spl_jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  printer INTEGER NOT NULL,
  document TEXT,
  output TEXT,
  datatype TEXT,
  status INTEGER NOT NULL DEFAULT 0,
  pages INTEGER NOT NULL DEFAULT 0,
  bytes INTEGER NOT NULL DEFAULT 0,
  spool_file TEXT);
CREATE TABLE IF NOT EXISTS jobs.spl_job_owners(
  job INTEGER PRIMARY KEY,
  owner TEXT NOT NULL);
)";
[[maybe_unused]] const bool g_schema = (RegisterJobsSchema(kSchema), true);

enum JobStatus : int { kSpooling = 0, kPrinted = 1, kAborted = 2, kFailed = 3 };
constexpr size_t kCopyBlock = 64 * 1024;
constexpr sqlite3_int64 kKeptJobs = 1000;

std::string g_lastJobFile;

// A Windows path ("C:\...", "C:" and "C:x" of the drive's folder as the root maps them,
// "\\server\share\...", "/..." of drive C:) names a file; port names such as "LPT1:" or
// "FILE:" do not.
bool _IsFilePath(std::u16string_view p) {
  if (p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')))
    return true;
  if (p.size() > 2 && p[0] == u'\\' && p[1] == u'\\') return true;
  return !p.empty() && p[0] == u'/';
}

// A process as the jobs record it: the boot, its id and its start time, so that a process of
// another boot or a later one with the same id is not taken for it; "" when it does not run.
std::string _Owner(long pid) {
  static const std::string boot = [] {
    std::string id;
    std::ifstream b("/proc/sys/kernel/random/boot_id");
    std::getline(b, id);
    return id;
  }();
  std::string stat;
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  if (boot.empty() || !std::getline(f, stat)) return {};
  // The fields after the name in parentheses: the state is the third field, the start time
  // the twenty-second.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22) return boot + ":" + std::to_string(pid) + ":" + field;
  }
  return {};
}

const std::string& _Self() {
  static const std::string self = _Owner((long)::getpid());
  return self;
}

bool _Runs(const std::string& owner) {
  const size_t a = owner.find(':'), b = owner.find(':', a + 1);
  if (a == std::string::npos || b == std::string::npos) return false;
  const long pid = std::strtol(owner.c_str() + a + 1, nullptr, 10);
  return pid > 0 && _Owner(pid) == owner;
}

// Jobs of processes that no longer run (killed in the middle of a document, or after one with
// its spool file kept) lose their spool files, and those still spooling are recorded aborted.
// A job recorded without an owner is taken for one of a process that is gone. The files go
// here; the records change in the transaction of the next job (_ClearStale).
std::vector<sqlite3_int64> _StaleJobs() {
  std::vector<sqlite3_int64> stale;
  std::vector<std::string> files;
  {
    Stmt s("SELECT j.id, j.spool_file, o.owner FROM jobs.spl_jobs j LEFT JOIN jobs.spl_job_owners o ON o.job = j.id "
           "WHERE (j.spool_file IS NOT NULL OR j.status = ?) AND (o.owner IS NULL OR o.owner <> ?)");
    s.Bind(1, (sqlite3_int64)kSpooling).Bind(2, _Self());
    while (s.Row()) {
      const std::string owner = s.IsNull(2) ? std::string() : s.Text(2);
      if (owner.empty() || !_Runs(owner)) {
        stale.push_back(s.Int(0));
        files.push_back(s.IsNull(1) ? std::string() : s.Text(1));
      }
    }
  }
  for (const std::string& file : files) {
    std::error_code ec;
    if (!file.empty()) fs::remove(file, ec);
  }
  return stale;
}

// Inside a transaction: the records of the stale jobs cleared (a failure leaves them for the
// next job).
void _ClearStale(const std::vector<sqlite3_int64>& stale) {
  for (sqlite3_int64 job : stale) {
    Stmt u("UPDATE jobs.spl_jobs SET spool_file = NULL, status = CASE WHEN status = ? THEN ? ELSE status END WHERE id = ?");
    u.Bind(1, (sqlite3_int64)kSpooling).Bind(2, (sqlite3_int64)kAborted).Bind(3, job);
    Stmt d("DELETE FROM jobs.spl_job_owners WHERE job = ?");
    d.Bind(1, job);
    if (u.Run()) d.Run();
  }
}

bool _SetStatus(sqlite3_int64 job, JobStatus status, DWORD pages, long long bytes) {
  return Change([&]() -> DWORD {
           Stmt s("UPDATE jobs.spl_jobs SET status = ?, pages = ?, bytes = ? WHERE id = ?");
           s.Bind(1, (sqlite3_int64)status).Bind(2, (sqlite3_int64)pages).Bind(3, (sqlite3_int64)bytes);
           s.Bind(4, job);
           return s.Run() ? ERROR_SUCCESS : ERROR_CANTWRITE;
         }) == ERROR_SUCCESS;
}

struct Delivery {
  DWORD error = ERROR_SUCCESS;
  std::string cause;
  bool Failed(DWORD err, std::string why) {
    error = err;
    cause = std::move(why);
    return false;
  }
};

// Delivers the spool file to the target as an output file. `record` marks the job printed:
// for a regular file it runs before the finished copy is renamed over the target (a job that
// cannot be recorded leaves the target as it was); a device or FIFO is written in place and
// the job recorded afterwards.
bool _Deliver(const std::string& spool, const std::string& target, const std::string& shown, bool makeFolders,
              const std::function<bool()>& record, Delivery& d) {
  int in = ::open(spool.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return d.Failed(ERROR_READ_FAULT, "cannot read the spool file " + spool + ": " + Reason(errno));
  Output out;
  bool ok = out.Open(target, shown, makeFolders);
  void* block = ok ? AllocZero(kCopyBlock) : nullptr;
  if (ok && !block) ok = out.Fail(ERROR_NOT_ENOUGH_MEMORY, "no memory to copy the job");
  while (ok) {
    ssize_t n = ::read(in, block, kCopyBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = out.Fail(ERROR_READ_FAULT, "cannot read the spool file: " + Reason(errno));
    if (n <= 0) break;
    ok = out.Write(block, (size_t)n, QV_FAULT_OUTPUT);
  }
  if (block) GlobalFree(block);
  ::close(in);
  ok = ok && out.Finish(record);
  return ok || d.Failed(out.error, out.cause);
}

// The host file that a finished document goes to: its output file, else the printer's port
// when that is a file; empty when the bytes go to a port that is no file. `shown` is the
// name a person gave it. An output file that begins with '/' is the host program's own (a
// host path, printhost's -o); a port is a Windows path like every other ("/x" is "\x" of
// drive C:), inside its drive.
bool _Target(sqlite3_int64 printer, const Doc& doc, std::string& host, std::string& shown, bool& makeFolders) {
  host.clear();
  std::u16string path;
  if (doc.output && !doc.output->empty()) {
    path = *doc.output;
  } else {
    PrinterRow row;
    if (!LoadPrinter(printer, row)) return false;
    if (!row.port || !_IsFilePath(*row.port)) return true;
    path = *row.port;
  }
  shown = Utf8(path);
  const bool hostOutput = doc.output && !doc.output->empty() && path[0] == u'/';
  host = hostOutput ? shown : MapPath(shown);
  makeFolders = !hostOutput;
  return !host.empty();
}

DWORD _CheckDoc(HANDLE printer, std::shared_ptr<PrinterHandle>& h) {
  if (DWORD err = Resolve(printer, h, false)) return err;
  return h->doc ? ERROR_SUCCESS : ERROR_SPL_NO_STARTDOC;
}

// The spool file of the last finished job is kept until the next job finishes or the root
// closes, for a person or a test to look at.
// It runs after the delivery and takes no memory (the path is moved in).
void _KeepLast(std::string&& path) {
  if (!g_lastJobFile.empty() && g_lastJobFile != path) ::unlink(g_lastJobFile.c_str());
  g_lastJobFile.swap(path);
}

// Ends a document that is not delivered: the spool file goes, the job is recorded with the
// status (as far as the database can still be written).
void _Drop(PrinterHandle& h, Doc& doc, JobStatus status) {
  if (doc.file) std::fclose(doc.file);
  doc.file = nullptr;
  if (!doc.spoolPath.empty()) ::unlink(doc.spoolPath.c_str());  // takes no memory
  if (Db() && h.stamp == RootStamp()) _SetStatus(doc.job, status, doc.pages, 0);
}

}  // namespace

void DiscardDoc(PrinterHandle& h) {
  std::shared_ptr<Doc> doc = std::move(h.doc);
  if (doc) _Drop(h, *doc, doc->error ? kFailed : kAborted);
}

std::string JobFailure(HANDLE printer) {
  std::shared_ptr<PrinterHandle> h;
  if (Resolve(printer, h, false) != ERROR_SUCCESS) return {};
  return h->doc && h->doc->error ? h->doc->cause : h->failure;
}

void DiscardOpenDocs() {
  for (const std::shared_ptr<Object>& o : HandlesOf(Kind::Printer))
    if (auto* h = dynamic_cast<PrinterHandle*>(o.get()); h && h->doc) DiscardDoc(*h);
}

void ForgetLastJob() {
  if (!g_lastJobFile.empty()) ::unlink(g_lastJobFile.c_str());  // takes no memory
  g_lastJobFile.clear();
}

}  // namespace qvp::spl

using namespace qvp;
using namespace qvp::spl;

extern "C" {

const char* QvPlatformLastJobFile(void) { return g_lastJobFile.c_str(); }

DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) {
  return Guarded(
      [&]() -> DWORD {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = Resolve(printer, h, false)) return Fail(err);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        auto* di = (const DOC_INFO_1W*)docInfo;
        if (!di) return Fail(ERROR_INVALID_PARAMETER);
        if (!(h->access & PRINTER_ACCESS_USE)) return Fail(ERROR_ACCESS_DENIED);
        if (h->doc) return Fail(ERROR_INVALID_PRINTER_STATE);
        if (di->pDatatype && *di->pDatatype && !SameText(di->pDatatype, u"RAW")) return Fail(ERROR_INVALID_DATATYPE);
        OptStr output;
        if (di->pOutputFile && *di->pOutputFile) {
          output = di->pOutputFile;
          if (!_IsFilePath(*output) || MapPath(Utf8(*output)).empty()) return Fail(ERROR_INVALID_NAME);
        }
        SetMessage("");
        const std::vector<sqlite3_int64> stale = _StaleJobs();
        // The job's record is drawn first, so that a refused allocation leaves no job.
        auto doc = NewObject<Doc>();
        if (!doc) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        std::error_code ec;
        std::string folder = Root() + "/spool";
        fs::create_directories(folder, ec);
        // Spool files go only into the root's own folder, never through a link.
        struct stat fst {};
        if (::lstat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) {
          h->failure = "the spool folder " + folder + " is not a folder of the root";
          return Fail(ERROR_DIRECTORY);
        }
        int openErrno = 0;
        DWORD err = Change([&]() -> DWORD {
          _ClearStale(stale);
          Stmt s("INSERT INTO jobs.spl_jobs(printer, document, output, datatype) VALUES (?, ?, ?, 'RAW')");
          s.Bind(1, h->printer);
          s.BindOpt(2, di->pDocName, Utf8(di->pDocName));
          s.BindOpt(3, output.has_value(), output ? Utf8(*output) : std::string());
          if (!s.Run()) return ERROR_CANTWRITE;
          doc->job = LastRowId();
          doc->spoolPath = folder + "/" + std::to_string(doc->job) + ".spl";
          Stmt u("UPDATE jobs.spl_jobs SET spool_file = ? WHERE id = ?");
          u.Bind(1, doc->spoolPath).Bind(2, doc->job);
          if (!u.Run()) return ERROR_CANTWRITE;
          Stmt o("INSERT OR REPLACE INTO jobs.spl_job_owners(job, owner) VALUES (?, ?)");
          o.Bind(1, doc->job).Bind(2, _Self());
          if (!o.Run()) return ERROR_CANTWRITE;
          // The records of ended jobs are kept for the last kKeptJobs jobs.
          Stmt old("DELETE FROM jobs.spl_jobs WHERE id <= ? AND spool_file IS NULL AND status <> ?");
          old.Bind(1, doc->job - kKeptJobs).Bind(2, (sqlite3_int64)kSpooling);
          if (!old.Run()) return ERROR_CANTWRITE;
          doc->file = std::fopen(doc->spoolPath.c_str(), "wb");
          openErrno = errno;
          return doc->file ? ERROR_SUCCESS : ErrorOf(openErrno);
        });
        if (err) {
          if (doc->file) fs::remove(doc->spoolPath, ec);
          if (openErrno && !doc->file) SetMessage("cannot write the spool file " + doc->spoolPath + ": " + Reason(openErrno));
          // Why the job could not start: the spool file's cause or the database's.
          h->failure = Message().empty() ? std::string(QvPlatformErrorText(err)) : Message();
          return Fail(err);
        }
        doc->output = output;
        h->doc = doc;
        h->failure.clear();
        return (DWORD)doc->job;
      },
      (DWORD)0);
}

BOOL StartPagePrinter(HANDLE printer) {
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = _CheckDoc(printer, h)) return Fail(err);
        h->doc->inPage = true;
        ++h->doc->pages;
        return TRUE;
      },
      FALSE);
}

BOOL EndPagePrinter(HANDLE printer) {
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = _CheckDoc(printer, h)) return Fail(err);
        h->doc->inPage = false;
        return TRUE;
      },
      FALSE);
}

BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
  return Guarded(
      [&]() -> BOOL {
        if (!written) return Fail(ERROR_INVALID_PARAMETER);
        *written = 0;
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = _CheckDoc(printer, h)) return Fail(err);
        if (!data && size) return Fail(ERROR_INVALID_PARAMETER);
        Doc& doc = *h->doc;
        if (doc.error) return Fail(doc.error);  // a failed job takes no more bytes
        if (!size) return TRUE;
        long long before = doc.bytes;
        if (!WriteAll(fileno(doc.file), data, size, doc.bytes, QV_FAULT_SPOOL)) {
          int e = errno;
          doc.error = ErrorOf(e);
          doc.cause = "cannot write the spool file " + doc.spoolPath + ": " + Reason(e);
          SetMessage(doc.cause);
          *written = (DWORD)(doc.bytes - before);
          return Fail(doc.error);
        }
        *written = size;
        return TRUE;
      },
      FALSE);
}

BOOL EndDocPrinter(HANDLE printer) {
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = _CheckDoc(printer, h)) return Fail(err);
        std::shared_ptr<Doc> doc = std::move(h->doc);  // the document ends here, delivered or not
        // A failure that throws (no memory) drops the document as one that failed.
        struct DropOnThrow {
          PrinterHandle& h;
          Doc& doc;
          bool armed = true;
          ~DropOnThrow() {
            try {
              if (armed) _Drop(h, doc, kFailed);
            } catch (...) {
            }
          }
        } dropOnThrow{*h, *doc};
        doc->umdrv.reset();  // the companion ends its document first
        Delivery d;
        // The spool file is not synced: it lasts only until the next job or the root closes.
        if (doc->error) {
          d.error = doc->error;
          d.cause = doc->cause;
        }
        if (std::fclose(doc->file) != 0 && !d.error)
          d.Failed(ErrorOf(errno), "cannot write the spool file " + doc->spoolPath + ": " + Reason(errno));
        doc->file = nullptr;
        std::string target, shown;
        bool makeFolders = false;
        if (!d.error && !_Target(h->printer, *doc, target, shown, makeFolders))
          d.Failed(ERROR_INVALID_NAME, "the job's output cannot be named");
        auto record = [&] { return _SetStatus(doc->job, kPrinted, doc->pages, doc->bytes); };
        if (!d.error) {
          if (!target.empty()) _Deliver(doc->spoolPath, target, shown, makeFolders, record, d);
          else if (!record()) d.Failed(ERROR_CANTWRITE, "the job cannot be recorded: " + Message());
        }
        dropOnThrow.armed = false;
        if (d.error) {
          _Drop(*h, *doc, kFailed);
          h->failure = d.cause;
          SetMessage(d.cause);
          return Fail(d.error);
        }
        _KeepLast(std::move(doc->spoolPath));
        return TRUE;
      },
      FALSE);
}

BOOL AbortPrinter(HANDLE printer) {
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = _CheckDoc(printer, h)) return Fail(err);
        if (h->doc->error) h->failure = h->doc->cause;
        DiscardDoc(*h);
        return TRUE;
      },
      FALSE);
}

}  // extern "C"
