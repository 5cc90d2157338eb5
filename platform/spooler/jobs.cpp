// Print jobs: the bytes of a document land in a spool file of its job under the root
// (ROOT/spool/<job>.spl); when the document ends they are copied to the document's output
// file or to the printer's port when that is a file, through a temporary file beside the
// target that is renamed over it, so that a half-written output never looks whole.
#include <unistd.h>

#include <filesystem>

#include "platform/platform.h"
#include "platform/spooler/spool.h"

namespace fs = std::filesystem;

namespace qvp::spl {
namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS spl_jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  printer INTEGER NOT NULL,
  document TEXT,
  output TEXT,
  datatype TEXT,
  status INTEGER NOT NULL DEFAULT 0,
  pages INTEGER NOT NULL DEFAULT 0,
  bytes INTEGER NOT NULL DEFAULT 0,
  spool_file TEXT);
)";
[[maybe_unused]] const bool g_schema = (RegisterSchema(kSchema), true);

enum JobStatus : int { kSpooling = 0, kPrinted = 1, kAborted = 2, kFailed = 3 };
constexpr size_t kCopyBlock = 64 * 1024;

std::string g_lastJobFile;

// A Windows path ("C:\...", "\\server\share\...") or an absolute host path names a file;
// port names such as "LPT1:" or "FILE:" do not.
bool _IsFilePath(std::u16string_view p) {
  if (p.size() >= 3 && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/') &&
      ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')))
    return true;
  if (p.size() > 2 && p[0] == u'\\' && p[1] == u'\\') return true;
  return !p.empty() && p[0] == u'/';
}

bool _SetStatus(sqlite3_int64 job, JobStatus status, DWORD pages, long long bytes) {
  return Change([&]() -> DWORD {
           Stmt s("UPDATE spl_jobs SET status = ?, pages = ?, bytes = ? WHERE id = ?");
           s.Bind(1, (sqlite3_int64)status).Bind(2, (sqlite3_int64)pages).Bind(3, (sqlite3_int64)bytes);
           s.Bind(4, job);
           return s.Run() ? ERROR_SUCCESS : ERROR_CANTWRITE;
         }) == ERROR_SUCCESS;
}

// Copies the spool file to the target through a temporary file beside it.
DWORD _Deliver(const std::string& spool, const std::string& target, sqlite3_int64 job, bool makeFolders) {
  std::error_code ec;
  fs::path t(target);
  if (makeFolders) fs::create_directories(t.parent_path(), ec);
  void* block = AllocZero(kCopyBlock);
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  std::string tmp = target + ".~" + std::to_string(job) + ".tmp";
  DWORD err = ERROR_SUCCESS;
  std::FILE* in = std::fopen(spool.c_str(), "rb");
  std::FILE* out = in ? std::fopen(tmp.c_str(), "wb") : nullptr;
  if (!in) {
    err = ERROR_READ_FAULT;
  } else if (!out) {
    err = ERROR_PATH_NOT_FOUND;
  } else {
    for (;;) {
      size_t n = std::fread(block, 1, kCopyBlock, in);
      if (n && std::fwrite(block, 1, n, out) != n) {
        err = ERROR_WRITE_FAULT;
        break;
      }
      if (n < kCopyBlock) {
        if (std::ferror(in)) err = ERROR_READ_FAULT;
        break;
      }
    }
    if (!err && (std::fflush(out) != 0 || fsync(fileno(out)) != 0)) err = ERROR_WRITE_FAULT;
  }
  if (in) std::fclose(in);
  if (out && std::fclose(out) != 0 && !err) err = ERROR_WRITE_FAULT;
  GlobalFree(block);
  if (!err) {
    fs::rename(tmp, t, ec);
    if (ec) err = ERROR_WRITE_FAULT;
  }
  if (err && out) fs::remove(tmp, ec);
  return err;
}

// The host file that a finished document goes to: its output file, else the printer's port
// when that is a file; empty when the bytes stay in the spool file.
bool _Target(sqlite3_int64 printer, const Doc& doc, std::string& host, bool& makeFolders) {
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
  host = MapPath(Utf8(path));
  makeFolders = path[0] != u'/';
  return !host.empty();
}

long long _FileSize(const std::string& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : (long long)n;
}

DWORD _CheckDoc(HANDLE printer, std::shared_ptr<PrinterHandle>& h) {
  if (DWORD err = Resolve(printer, h, false)) return err;
  return h->doc ? ERROR_SUCCESS : ERROR_SPL_NO_STARTDOC;
}

}  // namespace

void DiscardDoc(PrinterHandle& h) {
  std::shared_ptr<Doc> doc = std::move(h.doc);
  if (!doc) return;
  if (doc->file) std::fclose(doc->file);
  doc->file = nullptr;
  std::error_code ec;
  fs::remove(doc->spoolPath, ec);
  if (Db() && h.stamp == RootStamp()) _SetStatus(doc->job, kAborted, doc->pages, 0);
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
        // The job's record is drawn first, so that a refused allocation leaves no job.
        auto doc = NewObject<Doc>();
        if (!doc) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        std::error_code ec;
        std::string folder = Root() + "/spool";
        fs::create_directories(folder, ec);
        DWORD err = Change([&]() -> DWORD {
          Stmt s("INSERT INTO spl_jobs(printer, document, output, datatype) VALUES (?, ?, ?, 'RAW')");
          s.Bind(1, h->printer);
          s.BindOpt(2, di->pDocName, Utf8(di->pDocName));
          s.BindOpt(3, output.has_value(), output ? Utf8(*output) : std::string());
          if (!s.Run()) return ERROR_CANTWRITE;
          doc->job = LastRowId();
          doc->spoolPath = folder + "/" + std::to_string(doc->job) + ".spl";
          Stmt u("UPDATE spl_jobs SET spool_file = ? WHERE id = ?");
          u.Bind(1, doc->spoolPath).Bind(2, doc->job);
          if (!u.Run()) return ERROR_CANTWRITE;
          doc->file = std::fopen(doc->spoolPath.c_str(), "wb");
          return doc->file ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
        });
        if (err) {
          if (doc->file) fs::remove(doc->spoolPath, ec);
          return Fail(err);
        }
        doc->output = output;
        h->doc = doc;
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
        if (!size) return TRUE;
        size_t n = std::fwrite(data, 1, size, h->doc->file);
        *written = (DWORD)n;
        return n == size ? TRUE : Fail(ERROR_WRITE_FAULT);
      },
      FALSE);
}

BOOL EndDocPrinter(HANDLE printer) {
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = _CheckDoc(printer, h)) return Fail(err);
        std::shared_ptr<Doc> doc = std::move(h->doc);  // the document ends here, delivered or not
        DWORD err = ERROR_SUCCESS;
        if (std::fflush(doc->file) != 0 || fsync(fileno(doc->file)) != 0) err = ERROR_WRITE_FAULT;
        if (std::fclose(doc->file) != 0 && !err) err = ERROR_WRITE_FAULT;
        doc->file = nullptr;
        std::string target;
        bool makeFolders = false;
        if (!err && !_Target(h->printer, *doc, target, makeFolders)) err = ERROR_INVALID_NAME;
        if (!err && !target.empty()) err = _Deliver(doc->spoolPath, target, doc->job, makeFolders);
        if (!_SetStatus(doc->job, err ? kFailed : kPrinted, doc->pages, _FileSize(doc->spoolPath)) && !err)
          err = ERROR_CANTWRITE;
        if (err) return Fail(err);
        g_lastJobFile = doc->spoolPath;
        return TRUE;
      },
      FALSE);
}

BOOL AbortPrinter(HANDLE printer) {
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = _CheckDoc(printer, h)) return Fail(err);
        DiscardDoc(*h);
        return TRUE;
      },
      FALSE);
}

}  // extern "C"
