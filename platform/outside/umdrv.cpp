// The spooler's road to the user-mode companion: loads the DLL the printer's data names from the
// NT 4.0 driver's folder and hands it the engine's stream through its DrvSpl entries.
#include "platform/outside/umdrv.h"

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/outside/spoolcmd.h"
#include "platform/platform.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spool.h"

namespace qvp::spl {

// The companion of one document: its module and its document handle.
struct UmdrvJob {
  typedef HANDLE (*PfnStartDoc)(HANDLE, DWORD);
  typedef BOOL (*PfnWriter)(HANDLE);
  typedef BOOL (*PfnWrite)(HANDLE, const BYTE*, DWORD, DWORD*);
  bool none = false;  // the printer names no companion
  HMODULE module = nullptr;
  HANDLE writer = nullptr;
  PfnWriter endDoc = nullptr, close = nullptr;
  PfnWrite write = nullptr;
  ~UmdrvJob() {
    if (writer) {
      endDoc(writer);
      close(writer);
    }
    if (module) FreeLibrary(module);
  }
};

}  // namespace qvp::spl

namespace {

using qvp::spl::UmdrvJob;

enum : LONG { kDone = 1, kFailed = 2 };

std::vector<QVUMDRVCALL>& Calls() {
  static std::vector<QVUMDRVCALL> v;
  return v;
}
bool g_logCalls = false;  // on once a test asks for the log

// The companion's file name from the printer's data: 1 with a plain file name, 0 when no name is
// stored (or an empty one), -1 when the value is not a plain file name.
int _CompanionName(HANDLE printer, std::u16string& name) {
  char16_t value[MAX_PATH] = {};
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), &type, (LPBYTE)value,
                             sizeof value - sizeof(char16_t), &needed);
  if (rc == ERROR_FILE_NOT_FOUND) return 0;
  if (rc != ERROR_SUCCESS || type != REG_SZ) return -1;
  name = value;
  if (name.empty()) return 0;
  return name != u"." && name != u".." && name.find_first_of(u"\\/:") == std::u16string::npos ? 1 : -1;
}

// Loads the companion and starts its document; false with the error set and its cause when it
// is named but cannot be had.
bool _Start(HANDLE printer, DWORD jobId, UmdrvJob& job, std::string& cause) {
  std::u16string name;
  int named = _CompanionName(printer, name);
  if (named == 0) {
    job.none = true;
    return true;
  }
  // A value that names no plain file fails the job rather than printing the records as data.
  const std::string shown = qvp::Utf16ToUtf8(name);
  if (named < 0) {
    cause = "the printer's user-mode companion \"" + shown + "\" is not the name of a file in the driver's folder";
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::u16string path = std::u16string(qvp::spl::kDriverDirectory) + u"\\2\\" + name;
  job.module = LoadLibraryW(path.c_str());
  if (!job.module) {
    const DWORD e = GetLastError();
    cause = "cannot load the printer's user-mode companion " + shown + ": " + QvPlatformErrorText(e);
    SetLastError(e);
    return false;
  }
  auto start = (UmdrvJob::PfnStartDoc)GetProcAddress(job.module, "DrvSplStartDoc");
  job.endDoc = (UmdrvJob::PfnWriter)GetProcAddress(job.module, "DrvSplEndDoc");
  job.close = (UmdrvJob::PfnWriter)GetProcAddress(job.module, "DrvSplClose");
  job.write = (UmdrvJob::PfnWrite)GetProcAddress(job.module, "DrvSplWritePrinter");
  if (!start || !job.endDoc || !job.close || !job.write) {
    cause = "the printer's user-mode companion " + shown + " lacks the spool writer's entry points";
    SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  job.writer = start(printer, jobId);
  if (!job.writer) {
    cause = "the printer's user-mode companion " + shown + " cannot start the document";
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return job.writer != nullptr;
}

}  // namespace

extern "C" {

BOOL QvUmdrvWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
  using namespace qvp::spl;
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (!written || (!data && size) || Resolve(printer, h, false) != ERROR_SUCCESS || !h->doc)
          return WritePrinter(printer, data, size, written);  // fails as the spooler says
        *written = 0;
        std::shared_ptr<Doc> doc = h->doc;
        if (!doc->umdrv) {
          auto job = std::make_shared<UmdrvJob>();
          // The cause is the handle's failure, which the engine reports.
          if (!_Start(printer, (DWORD)doc->job, *job, h->failure)) return FALSE;
          doc->umdrv = job;
        }
        UmdrvJob& job = *doc->umdrv;
        if (job.none) return WritePrinter(printer, data, size, written);
        BOOL ok = job.write(job.writer, (const BYTE*)data, size, written);
        DWORD group = 0, code = 0;
        if (g_logCalls && SpoolIsRecord((const BYTE*)data, size, &group, &code))
          Calls().push_back(QVUMDRVCALL{group, code, ok ? kDone : kFailed});
        return ok;
      },
      FALSE);
}

DWORD QvUmdrvCallCount(void) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  return (DWORD)Calls().size();
}

BOOL QvUmdrvGetCall(DWORD index, QVUMDRVCALL* call) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  if (!call || index >= Calls().size()) return FALSE;
  *call = Calls()[index];
  return TRUE;
}

void QvUmdrvClearCalls(void) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  Calls().clear();
  g_logCalls = true;
}

}  // extern "C"
