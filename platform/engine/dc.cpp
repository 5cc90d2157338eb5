// The engine's driver road: printer device contexts over a graphics DLL, its enable and
// disable calls and the document and page brackets, in the engine's order.
#include <cstring>
#include <map>
#include <string>

#include "platform/engine/drawint.h"
#include "platform/engine/internal.h"
#include "platform/platform.h"
#include "platform/spooler/spooler.h"

using namespace qve;

namespace {

// The stage of the calling thread's last failure, read by QvEngLastFailure; calls that succeed set
// it back to QV_ENG_OK.
thread_local QvEngFailure t_failure = QV_ENG_OK;

// One enabled graphics DLL: DrvEnableDriver runs when the first device context of a module
// opens, DrvDisableDriver when the last one closes.
struct Driver {
  HMODULE module = nullptr;
  ULONG version = 0;
  // Entries indexed by INDEX_ value, each filled at most once from the driver's DRVFN table;
  // absent entries stay null.
  PFN table[INDEX_LAST] = {};
  PFN_DrvDisableDriver disable = nullptr;
  // The device contexts sharing this module's enabled driver; DrvDisableDriver runs when it
  // reaches zero.
  int refs = 0;
};
// Serialises DrvEnableDriver and DrvDisableDriver of every module (held across the driver's
// calls; never taken while the platform lock is held).
std::recursive_mutex& DriverLock() {
  static std::recursive_mutex m;
  return m;
}
// Enabled drivers by module, so a second device context on a loaded module shares its table and
// count instead of calling DrvEnableDriver again.
std::map<HMODULE, std::shared_ptr<Driver>>& Drivers() {
  static std::map<HMODULE, std::shared_ptr<Driver>> m;
  return m;
}

// Every path calls these entries without a null check, so a driver lacking any of them is refused
// at enable time.
constexpr ULONG kMandatory[] = {INDEX_DrvEnablePDEV, INDEX_DrvCompletePDEV, INDEX_DrvDisablePDEV,
                                INDEX_DrvEnableSurface, INDEX_DrvDisableSurface};

// A PDEV with what the engine handed over and got back for it.
struct Pdev {
  HDEV hdev = nullptr;
  std::shared_ptr<Device> device;
  DHPDEV dhpdev = nullptr;
  DEVMODEW* devmode = nullptr;  // the engine's copy of the caller's device mode
  GDIINFO gdi{};
  DEVINFO devinfo{};
  // The array handed to DrvEnablePDEV for its HS_DDI_MAX hatch surfaces.
  HSURF patterns[HS_DDI_MAX] = {};
};

// Device contexts handed to callers, by their pointer; _Find hands out a shared owner so a context
// outlives a concurrent delete until the current call ends.
std::map<const QvDC*, std::shared_ptr<QvDC>>& Dcs() {
  static std::map<const QvDC*, std::shared_ptr<QvDC>> m;
  return m;
}

template <class T>
T _Fail(QvEngFailure stage, DWORD code, const char* message, T result) {
  t_failure = stage;
  if (code) SetLastError(code);
  qvp::SetMessage(message);
  return result;
}

}  // namespace

struct QvDC {
  ULONG engineVersion = 0;
  std::shared_ptr<Driver> driver;
  HMODULE module = nullptr;
  HANDLE printer = nullptr;
  // Set when the printer was opened by QvEngCreateDC; only then does _Destroy close it.
  bool ownsPrinter = false;
  std::u16string deviceName;
  Pdev pdev;
  HSURF hsurf = nullptr;
  SURFOBJ* pso = nullptr;
  bool inDoc = false;
  bool inPage = false;
  // Set when the document went through the spooler, i.e. a printer was present at QvEngStartDoc;
  // the page and document calls reach the spooler only then.
  bool spoolJob = false;
  bool docFailed = false;  // a page of the document failed: it ends aborted
  DWORD jobId = 0;
  std::u16string docName;  // of the open document, handed again to a reset PDEV
  bool hasDocName = false;
  QvDC() { ++Live().dcs; }
  ~QvDC() { --Live().dcs; }

  template <class F>
  F Entry(ULONG index) const {
    return driver && index < INDEX_LAST ? (F)driver->table[index] : nullptr;
  }
};

namespace {

std::shared_ptr<QvDC> _Find(const QvDC* dc) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Dcs().find(dc);
  return it == Dcs().end() ? nullptr : it->second;
}

void _ReleaseDriver(std::shared_ptr<Driver>& d) {
  if (!d) return;
  // DriverLock is held across DrvDisableDriver; the platform lock guards only the count and the
  // map and is released before the driver is called.
  std::lock_guard<std::recursive_mutex> serial(DriverLock());
  bool last;
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    last = --d->refs == 0;
    if (last) Drivers().erase(d->module);
  }
  if (last) {
    if (d->disable) d->disable();
    --Live().drivers;
  }
  d.reset();
}

// DrvEnableDriver and the checks of its answer; a refused answer is disabled again.
std::shared_ptr<Driver> _EnableDriver(HMODULE module, ULONG engineVersion) {
  std::lock_guard<std::recursive_mutex> serial(DriverLock());
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    auto it = Drivers().find(module);
    if (it != Drivers().end()) {
      // A shared driver already answered a version above the one this context asks for, so the
      // context is refused and the count left unchanged.
      if (it->second->version > engineVersion)
        return _Fail(QV_ENG_VERSION, ERROR_INVALID_PARAMETER, "driver version above the engine's",
                     std::shared_ptr<Driver>());
      ++it->second->refs;
      return it->second;
    }
  }
  auto enable = (PFN_DrvEnableDriver)GetProcAddress(module, "DrvEnableDriver");
  if (!enable)
    return _Fail(QV_ENG_NO_ENABLE_ENTRY, ERROR_PROC_NOT_FOUND, "the module exports no DrvEnableDriver",
                 std::shared_ptr<Driver>());
  auto d = New<Driver>();
  if (!d) return _Fail(QV_ENG_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY, "no memory", d);
  d->module = module;
  DRVENABLEDATA ded = {};
  // When DrvEnableDriver fails nothing was enabled, so DrvDisableDriver is not called.
  if (!enable(engineVersion, (ULONG)sizeof ded, &ded))
    return _Fail(QV_ENG_ENABLE_DRIVER, 0, "DrvEnableDriver failed", std::shared_ptr<Driver>());
  // DrvDisableDriver comes from the table or, failing that, as an export.
  d->disable = (PFN_DrvDisableDriver)GetProcAddress(module, "DrvDisableDriver");

  QvEngFailure bad = QV_ENG_OK;
  const char* why = nullptr;
  // Accepted versions run from DDI_DRIVER_VERSION_NT35 up to the engine version asked for.
  if (ded.iDriverVersion < DDI_DRIVER_VERSION_NT35 || ded.iDriverVersion > engineVersion) {
    bad = QV_ENG_VERSION;
    why = "the driver's version is not one this engine runs";
  } else if (!ded.pdrvfn || ded.c == 0 || ded.c > 4 * INDEX_LAST) {
    bad = QV_ENG_ENTRY_TABLE;
    why = "the driver's entry table is empty or too long";
  } else {
    for (ULONG i = 0; i < ded.c && !bad; ++i) {
      const DRVFN& f = ded.pdrvfn[i];
      if (f.iFunc >= INDEX_LAST || !f.pfn || d->table[f.iFunc]) {
        bad = QV_ENG_ENTRY_TABLE;
        why = "the driver's entry table has an unknown, empty or repeated entry";
      } else {
        d->table[f.iFunc] = f.pfn;
      }
    }
    for (ULONG index : kMandatory)
      if (!bad && !d->table[index]) {
        bad = QV_ENG_ENTRY_TABLE;
        why = "the driver's entry table lacks a mandatory entry";
      }
  }
  // A DrvDisableDriver entry in the table takes precedence over the exported one.
  if (d->table[INDEX_DrvDisableDriver]) d->disable = (PFN_DrvDisableDriver)d->table[INDEX_DrvDisableDriver];
  if (bad) {
    // The driver enabled itself: let it free what it built.
    if (d->disable) d->disable();
    return _Fail(bad, ERROR_INVALID_PARAMETER, why, std::shared_ptr<Driver>());
  }
  // Only an accepted driver is counted and registered, with one reference for the context enabling
  // it.
  d->version = ded.iDriverVersion;
  d->refs = 1;
  ++Live().drivers;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  Drivers()[module] = d;
  return d;
}

void _FreeDevmode(Pdev& p) {
  if (p.devmode) GlobalFree(p.devmode);
  p.devmode = nullptr;
}

// Works on a partly built PDEV, as the failure paths of _EnablePdev need: each step checks what
// was made, and everything is cleared afterwards.
void _DisablePdev(QvDC& dc, Pdev& p) {
  // The fonts realised for the PDEV point to its metrics.
  if (p.dhpdev) DeleteFontsOf(p.dhpdev);
  if (p.dhpdev) dc.Entry<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(p.dhpdev);
  p.dhpdev = nullptr;
  DeleteDevice(p.hdev);
  p.hdev = nullptr;
  p.device.reset();
  _FreeDevmode(p);
}

// DrvEnablePDEV and DrvCompletePDEV for a device mode; the new PDEV in p.
bool _EnablePdev(QvDC& dc, const DEVMODEW* dm, Pdev& p) {
  // The target is reset first, so QvEngResetDC's fresh PDEV starts empty.
  p = Pdev{};
  if (dm) {
    // The caller's dmSize plus dmDriverExtra bytes are copied into a zeroed block of at least a
    // full DEVMODEW, so fields past a short dmSize read as zero.
    size_t bytes = (size_t)dm->dmSize + dm->dmDriverExtra;
    p.devmode = (DEVMODEW*)qvp::AllocZero(bytes < sizeof(DEVMODEW) ? sizeof(DEVMODEW) : bytes);
    if (!p.devmode) return _Fail(QV_ENG_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY, "no memory", false);
    std::memcpy(p.devmode, dm, bytes);
  }
  p.hdev = NewDevice(p.device);
  if (!p.hdev) {
    _DisablePdev(dc, p);
    return _Fail(QV_ENG_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY, "no memory", false);
  }
  auto enablePdev = dc.Entry<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  p.dhpdev = enablePdev(p.devmode, nullptr, HS_DDI_MAX, p.patterns, (ULONG)sizeof p.gdi, (ULONG*)&p.gdi,
                        (ULONG)sizeof p.devinfo, &p.devinfo, p.hdev, dc.deviceName.data(), dc.printer);
  if (!p.dhpdev) {
    _DisablePdev(dc, p);
    return _Fail(QV_ENG_ENABLE_PDEV, 0, "DrvEnablePDEV failed", false);
  }
  // The device learns its PDEV before the palette check, which can still disable it.
  SetDevicePdev(p.hdev, p.dhpdev);
  if (!FindPalette(p.devinfo.hpalDefault)) {
    _DisablePdev(dc, p);
    return _Fail(QV_ENG_NO_PALETTE, ERROR_INVALID_PARAMETER, "DEVINFO names no palette", false);
  }
  // The drawing services hand results back to the device's entries in its colours.
  p.device->palette = p.devinfo.hpalDefault;
  // The device's entries point at the shared driver's table, which lives as long as the driver
  // reference.
  p.device->entries = dc.driver->table;
  dc.Entry<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(p.dhpdev, p.hdev);
  return true;
}

// DrvEnableSurface; the surface must be the engine's and tied to the PDEV's device.
bool _EnableSurface(QvDC& dc) {
  HSURF h = dc.Entry<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(dc.pdev.dhpdev);
  auto s = FindSurface(h);
  // A handle the engine does not know, or one tied to another device, is refused; the driver is
  // asked to disable only when it returned a handle.
  if (!s || s->so.hdev != dc.pdev.hdev) {
    if (h) dc.Entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(dc.pdev.dhpdev);
    return _Fail(QV_ENG_ENABLE_SURFACE, 0, "DrvEnableSurface gave no surface of the device", false);
  }
  dc.pso = EngLockSurface(h);
  if (!dc.pso) {
    dc.Entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(dc.pdev.dhpdev);
    return _Fail(QV_ENG_ENABLE_SURFACE, 0, "the surface cannot be locked", false);
  }
  dc.hsurf = h;
  return true;
}

void _DisableSurface(QvDC& dc) {
  // No surface, nothing to do; the lock is dropped before DrvDisableSurface so the driver frees an
  // unlocked surface.
  if (!dc.hsurf) return;
  EngUnlockSurface(dc.pso);
  dc.pso = nullptr;
  dc.hsurf = nullptr;
  dc.Entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(dc.pdev.dhpdev);
}

// Everything a device context holds, in the engine's order of release.
void _Destroy(QvDC& dc) {
  // Works on a partly built context: the surface before the PDEV, the PDEV before the driver's
  // last DrvDisableDriver, and that before FreeLibrary unloads the driver's code.
  _DisableSurface(dc);
  if (dc.driver) _DisablePdev(dc, dc.pdev);
  _ReleaseDriver(dc.driver);
  if (dc.module) FreeLibrary(dc.module);
  dc.module = nullptr;
  if (dc.ownsPrinter && dc.printer) ClosePrinter(dc.printer);
  dc.printer = nullptr;
}

QvDC* _Create(LPCWSTR driverPath, LPCWSTR deviceName, HANDLE printer, bool ownsPrinter, ULONG engineVersion,
              const DEVMODEW* devmode) {
  auto dc = New<QvDC>();
  if (!dc) {
    // A printer this call owns is closed even when the context cannot be made.
    if (ownsPrinter) ClosePrinter(printer);
    return _Fail(QV_ENG_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY, "no memory", (QvDC*)nullptr);
  }
  dc->engineVersion = engineVersion;
  dc->printer = printer;
  dc->ownsPrinter = ownsPrinter;
  dc->deviceName = qvp::WideOrEmpty(deviceName);
  // A printer's driver is a Windows path; a DLL the caller names may be a host file of the build.
  const bool hostPath = !ownsPrinter && driverPath && driverPath[0] == u'/';
  dc->module = hostPath ? QvPlatformLoadHostLibrary(qvp::Utf16ToUtf8(qvp::WideOrEmpty(driverPath)).c_str())
                        : LoadLibraryW(driverPath);
  if (!dc->module) {
    _Destroy(*dc);
    return _Fail(QV_ENG_NO_MODULE, ERROR_MOD_NOT_FOUND, "the driver path cannot be loaded", (QvDC*)nullptr);
  }
  dc->driver = _EnableDriver(dc->module, engineVersion);
  if (!dc->driver || !_EnablePdev(*dc, devmode, dc->pdev) || !_EnableSurface(*dc)) {
    // The failing stage is kept across the teardown so the caller sees where creation stopped.
    QvEngFailure f = t_failure;
    _Destroy(*dc);
    t_failure = f;
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // A context is registered only once driver, PDEV and surface are all enabled.
  Dcs()[dc.get()] = dc;
  t_failure = QV_ENG_OK;
  return dc.get();
}

bool _GoodVersion(ULONG v) { return v == QV_ENGINE_NT35 || v == QV_ENGINE_NT40; }

// A device context that still has its PDEV and surface.
std::shared_ptr<QvDC> _Ready(QvDC* p) {
  auto dc = _Find(p);
  // A context whose surface was lost in a failed reset stays registered but refuses every call.
  if (!dc || !dc->pso)
    return _Fail(QV_ENG_BAD_CALL, ERROR_INVALID_HANDLE, "no usable device context", std::shared_ptr<QvDC>());
  return dc;
}

// A call of the job failed; the message names the spooler's cause of the job's failure, or
// else the last error a failing call of the platform set since the document began.
bool _JobFailed(QvDC& dc, QvEngFailure stage, const std::string& what) {
  // The spooler's cause wins over the platform's last failure; either way the result is false, so
  // callers can return or assign it.
  std::string cause = dc.printer ? qvp::spl::JobFailure(dc.printer) : std::string();
  if (cause.empty()) {
    if (DWORD code = QvPlatformLastFailure(FALSE)) cause = QvPlatformErrorText(code);
  }
  std::string msg = cause.empty() ? what : what + ": " + cause;
  return _Fail(stage, 0, msg.c_str(), false);
}
bool _DriverFailed(QvDC& dc, const std::string& what) { return _JobFailed(dc, QV_ENG_DRIVER_FAILED, what); }

bool _Banding(const QvDC& dc) {
  // Bands are used only under the NT40 engine and only for a surface marked banding.
  auto s = FindSurface(dc.hsurf);
  return dc.engineVersion >= QV_ENGINE_NT40 && s && s->banding;
}

// The page of a banding surface: DrvStartBanding, then DrvNextBand until the driver answers
// the origin (-1, -1). A driver that never ends the page is stopped after one band per row.
// The drawings recorded for the page, played into the band at an origin.
void _PlayBand(QvDC& dc, POINTL origin) {
  auto s = FindSurface(dc.hsurf);
  if (!s) return;
  std::vector<JournalOp> ops;
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    // The journal is copied under the lock so the drawings play without holding it.
    ops = s->journal;
  }
  // The band covers the surface's size at the driver's origin: a 1000 by 200 surface at origin (0,
  // 400) plays into {0, 400, 1000, 600}.
  RECTL band = {origin.x, origin.y, origin.x + s->so.sizlBitmap.cx, origin.y + s->so.sizlBitmap.cy};
  for (const JournalOp& op : ops)
    if (op.kind == JournalOp::Draw && op.drawing) op.drawing->Play(s->so, band);
}

void _Record(QvDC& dc, bool on) {
  auto s = FindSurface(dc.hsurf);
  if (!s) return;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // Turning recording on starts the page's journal empty.
  s->recording = on;
  if (on) s->journal.clear();
}

bool _SendBands(QvDC& dc) {
  auto start = dc.Entry<PFN_DrvStartBanding>(INDEX_DrvStartBanding);
  auto next = dc.Entry<PFN_DrvNextBand>(INDEX_DrvNextBand);
  // Recording stops first so the band playback is not itself journaled; it stays off even when the
  // banding entries are missing.
  _Record(dc, false);
  if (!start || !next) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no banding entries", false);
  POINTL origin = {0, 0};
  if (!start(dc.pso, &origin)) return _Fail(QV_ENG_DRIVER_FAILED, 0, "DrvStartBanding failed", false);
  // One band per row plus two: a page of 3300 rows gets at most 3302 calls of DrvNextBand.
  uint64_t limit = (uint64_t)dc.pdev.gdi.ulVertRes + 2;
  for (uint64_t n = 0; n < limit; ++n) {
    _PlayBand(dc, origin);
    if (!next(dc.pso, &origin)) return _DriverFailed(dc, "DrvNextBand failed");
    if (origin.x == -1 && origin.y == -1) return true;
  }
  return _Fail(QV_ENG_BANDING, 0, "the driver's bands did not end the page", false);
}

}  // namespace

extern "C" {

QvEngFailure QvEngLastFailure(void) { return t_failure; }

QvDC* QvEngCreateDC(LPCWSTR printerName, ULONG engineVersion, const DEVMODEW* devmode) {
  return qve::ShieldRoad([&]() -> QvDC* {
    if (!printerName || !*printerName || !_GoodVersion(engineVersion))
      return _Fail(QV_ENG_BAD_CALL, ERROR_INVALID_PARAMETER, "bad arguments", (QvDC*)nullptr);
    std::u16string name(printerName);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr) || !printer)
      return _Fail(QV_ENG_NO_PRINTER, 0, "the printer cannot be opened", (QvDC*)nullptr);
    // Each engine build runs the driver build of its own version.
    QvPlatformSetDriverVersion(printer, engineVersion >= QV_ENGINE_NT40 ? 2 : 1);
    DWORD needed = 0;
    // The first call only sizes the driver information; an answer smaller than DRIVER_INFO_2W
    // means the printer has no driver.
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    BYTE* buf = needed >= sizeof(DRIVER_INFO_2W) ? (BYTE*)qvp::AllocZero(needed) : nullptr;
    if (!buf) {
      ClosePrinter(printer);
      return needed >= sizeof(DRIVER_INFO_2W)
                 ? _Fail(QV_ENG_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY, "no memory", (QvDC*)nullptr)
                 : _Fail(QV_ENG_NO_DRIVER_INFO, 0, "the printer has no driver", (QvDC*)nullptr);
    }
    auto* info = (DRIVER_INFO_2W*)buf;
    if (!GetPrinterDriverW(printer, nullptr, 2, buf, needed, &needed) || !info->pDriverPath ||
        !*info->pDriverPath) {
      GlobalFree(buf);
      ClosePrinter(printer);
      return _Fail(QV_ENG_NO_DRIVER_INFO, 0, "the printer has no driver path", (QvDC*)nullptr);
    }
    // The path is copied before the buffer it points into is freed.
    std::u16string path(info->pDriverPath);
    GlobalFree(buf);
    return _Create(path.c_str(), name.c_str(), printer, true, engineVersion, devmode);
  }, (QvDC*)nullptr);
}

QvDC* QvEngCreateDCForDriver(LPCWSTR driverPath, LPCWSTR deviceName, HANDLE printer, ULONG engineVersion,
                             const DEVMODEW* devmode) {
  return qve::ShieldRoad([&]() -> QvDC* {
    if (!driverPath || !*driverPath || !_GoodVersion(engineVersion))
      return _Fail(QV_ENG_BAD_CALL, ERROR_INVALID_PARAMETER, "bad arguments", (QvDC*)nullptr);
    return _Create(driverPath, deviceName, printer, false, engineVersion, devmode);
  }, (QvDC*)nullptr);
}

void QvEngDeleteDC(QvDC* p) {
  qve::ShieldVoid([&] {
    auto dc = _Find(p);
    if (!dc) return;
    // An open document is aborted through the driver and spooler before the context is torn down.
    if (dc->inDoc) QvEngAbortDoc(p);
    _Destroy(*dc);
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    Dcs().erase(p);
  });
}

// Null until a PDEV exists; the pointer is into the context and changes with QvEngResetDC.
const GDIINFO* QvEngGdiInfo(const QvDC* p) {
  auto dc = _Find(p);
  return dc && dc->pdev.dhpdev ? &dc->pdev.gdi : nullptr;
}
const DEVINFO* QvEngDevInfo(const QvDC* p) {
  auto dc = _Find(p);
  return dc && dc->pdev.dhpdev ? &dc->pdev.devinfo : nullptr;
}
ULONG QvEngDriverVersion(const QvDC* p) {
  auto dc = _Find(p);
  return dc && dc->driver ? dc->driver->version : 0;
}
DHPDEV QvEngPdev(const QvDC* p) {
  auto dc = _Find(p);
  return dc ? dc->pdev.dhpdev : nullptr;
}
HDEV QvEngDevice(const QvDC* p) {
  auto dc = _Find(p);
  return dc ? dc->pdev.hdev : nullptr;
}
SURFOBJ* QvEngSurface(const QvDC* p) {
  auto dc = _Find(p);
  return dc ? dc->pso : nullptr;
}
HANDLE QvEngPrinter(const QvDC* p) {
  auto dc = _Find(p);
  return dc ? dc->printer : nullptr;
}
HMODULE QvEngModule(const QvDC* p) {
  auto dc = _Find(p);
  return dc ? dc->module : nullptr;
}
PFN QvEngDriverEntry(const QvDC* p, ULONG index) {
  auto dc = _Find(p);
  return dc ? dc->Entry<PFN>(index) : nullptr;
}
DWORD QvEngJobId(const QvDC* p) {
  auto dc = _Find(p);
  // Zero outside a document.
  return dc && dc->inDoc ? dc->jobId : 0;
}

BOOL QvEngStartDoc(QvDC* p, LPCWSTR docName, LPCWSTR outputFile) {
  return qve::ShieldRoad([&]() -> BOOL {
    auto dc = _Ready(p);
    if (!dc) return FALSE;
    if (dc->inDoc) return _Fail(QV_ENG_BAD_CALL, ERROR_INVALID_PARAMETER, "a document is open", FALSE);
    auto startDoc = dc->Entry<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    if (!startDoc) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvStartDoc", FALSE);
    std::u16string name = qvp::WideOrEmpty(docName);
    std::u16string output = qvp::WideOrEmpty(outputFile);
    DWORD job = 0;
    // Clears the platform's recorded failure so that _JobFailed reports only failures since this
    // document began.
    QvPlatformLastFailure(TRUE);
    if (dc->printer) {
      DOC_INFO_1W di = {name.data(), outputFile ? output.data() : nullptr, nullptr};
      job = StartDocPrinterW(dc->printer, 1, (LPBYTE)&di);
      if (!job) return _JobFailed(*dc, QV_ENG_SPOOLER, "StartDocPrinterW failed");
    } else {
      // Without a printer, job ids come from a counter of this process starting at 1.
      static DWORD s_job = 0;
      job = ++s_job;
    }
    if (!startDoc(dc->pso, docName ? name.data() : nullptr, job)) {
      // The cause is taken before the job goes.
      _JobFailed(*dc, QV_ENG_DRIVER_FAILED, "DrvStartDoc failed");
      const std::string why = QvPlatformLastMessage();
      if (dc->printer) AbortPrinter(dc->printer);
      return _Fail(QV_ENG_DRIVER_FAILED, 0, why.c_str(), FALSE);
    }
    dc->inDoc = true;
    // Whether the spooler is involved is fixed for the whole document by whether there was a
    // printer at its start.
    dc->spoolJob = dc->printer != nullptr;
    dc->jobId = job;
    dc->docName = name;
    dc->hasDocName = docName != nullptr;
    t_failure = QV_ENG_OK;
    return TRUE;
  }, (BOOL)FALSE);
}

BOOL QvEngStartPage(QvDC* p) {
  return qve::ShieldRoad([&]() -> BOOL {
    auto dc = _Ready(p);
    if (!dc) return FALSE;
    if (!dc->inDoc || dc->inPage) return _Fail(QV_ENG_BAD_CALL, ERROR_INVALID_PARAMETER, "no document", FALSE);
    auto startPage = dc->Entry<PFN_DrvStartPage>(INDEX_DrvStartPage);
    if (!startPage) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvStartPage", FALSE);
    // The spooler's page opens before the driver's; when DrvStartPage fails it is closed again and
    // no page is open.
    if (dc->spoolJob && !StartPagePrinter(dc->printer))
      return _Fail(QV_ENG_SPOOLER, 0, "StartPagePrinter failed", FALSE);
    if (!startPage(dc->pso)) {
      if (dc->spoolJob) EndPagePrinter(dc->printer);
      return _Fail(QV_ENG_DRIVER_FAILED, 0, "DrvStartPage failed", FALSE);
    }
    dc->inPage = true;
    // A page drawn in bands keeps its drawings until the bands are sent.
    if (_Banding(*dc)) _Record(*dc, true);
    t_failure = QV_ENG_OK;
    return TRUE;
  }, (BOOL)FALSE);
}

BOOL QvEngEndPage(QvDC* p) {
  return qve::ShieldRoad([&]() -> BOOL {
    auto dc = _Ready(p);
    if (!dc) return FALSE;
    if (!dc->inPage) return _Fail(QV_ENG_BAD_CALL, ERROR_INVALID_PARAMETER, "no page", FALSE);
    // The page is closed before it is sent, so a failed send leaves no page open and marks the
    // document failed.
    dc->inPage = false;
    bool ok;
    if (_Banding(*dc)) {
      ok = _SendBands(*dc);
    } else if (auto sendPage = dc->Entry<PFN_DrvSendPage>(INDEX_DrvSendPage)) {
      ok = sendPage(dc->pso) ? true : _DriverFailed(*dc, "DrvSendPage failed");
    } else {
      ok = _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvSendPage", false);
    }
    // The spooler's page ends whatever the driver answered.
    if (dc->spoolJob && !EndPagePrinter(dc->printer) && ok)
      ok = _Fail(QV_ENG_SPOOLER, 0, "EndPagePrinter failed", false);
    if (ok) t_failure = QV_ENG_OK;
    else dc->docFailed = true;
    return ok ? TRUE : FALSE;
  }, (BOOL)FALSE);
}

// The document ends. A document with a failed page, or whose DrvEndDoc fails, is aborted:
// the driver ends it with ED_ABORTDOC and the spooler discards the job.
BOOL QvEngEndDoc(QvDC* p) {
  return qve::ShieldRoad([&]() -> BOOL {
    auto dc = _Ready(p);
    if (!dc) return FALSE;
    if (!dc->inDoc) return _Fail(QV_ENG_BAD_CALL, ERROR_INVALID_PARAMETER, "no document", FALSE);
    bool ok = !dc->docFailed;
    // Sets the failure message; the document is then ended with ED_ABORTDOC below.
    if (!ok) _DriverFailed(*dc, "a page of the document failed");
    // An open page is ended first; its failure also aborts the document.
    if (dc->inPage && !QvEngEndPage(p)) ok = false;
    // The first failure is the one reported; the brackets close all the same.
    if (auto endDoc = dc->Entry<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) {
      if (!ok) endDoc(dc->pso, ED_ABORTDOC);
      else if (!endDoc(dc->pso, 0)) ok = _DriverFailed(*dc, "DrvEndDoc failed");
    } else if (ok) {
      ok = _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvEndDoc", false);
    }
    if (dc->spoolJob) {
      if (!ok) AbortPrinter(dc->printer);
      else if (!EndDocPrinter(dc->printer)) ok = _JobFailed(*dc, QV_ENG_SPOOLER, "EndDocPrinter failed");
    }
    // Recording stops and all document state is cleared whatever the outcome.
    _Record(*dc, false);
    dc->inDoc = dc->inPage = dc->spoolJob = dc->docFailed = false;
    if (ok) t_failure = QV_ENG_OK;
    return ok ? TRUE : FALSE;
  }, (BOOL)FALSE);
}

BOOL QvEngAbortDoc(QvDC* p) {
  return qve::ShieldRoad([&]() -> BOOL {
    auto dc = _Ready(p);
    if (!dc) return FALSE;
    if (!dc->inDoc) return _Fail(QV_ENG_BAD_CALL, ERROR_INVALID_PARAMETER, "no document", FALSE);
    // The answers of DrvEndDoc and AbortPrinter are ignored: once a document is open, aborting
    // always succeeds.
    if (auto endDoc = dc->Entry<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) endDoc(dc->pso, ED_ABORTDOC);
    if (dc->spoolJob) AbortPrinter(dc->printer);
    _Record(*dc, false);
    dc->inDoc = dc->inPage = dc->spoolJob = dc->docFailed = false;
    t_failure = QV_ENG_OK;
    return TRUE;
  }, (BOOL)FALSE);
}

BOOL QvEngResetDC(QvDC* p, const DEVMODEW* devmode) {
  return qve::ShieldRoad([&]() -> BOOL {
    auto dc = _Ready(p);
    if (!dc) return FALSE;
    if (dc->inPage) return _Fail(QV_ENG_BAD_CALL, ERROR_INVALID_PARAMETER, "a page is open", FALSE);
    auto reset = dc->Entry<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
    if (!reset) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvResetPDEV", FALSE);
    // The new PDEV is enabled before the old one goes, since DrvResetPDEV takes both; if the reset
    // fails only the new one is disabled and the context goes on unchanged.
    Pdev fresh;
    if (!_EnablePdev(*dc, devmode, fresh)) return FALSE;
    if (!reset(dc->pdev.dhpdev, fresh.dhpdev)) {
      _DisablePdev(*dc, fresh);
      return _Fail(QV_ENG_DRIVER_FAILED, 0, "DrvResetPDEV failed", FALSE);
    }
    // The old PDEV goes; the device context goes on with the new one.
    _DisableSurface(*dc);
    _DisablePdev(*dc, dc->pdev);
    dc->pdev = fresh;
    if (!_EnableSurface(*dc)) {
      // No surface: the device context keeps no PDEV and refuses every later call.
      QvEngFailure f = t_failure;
      _DisablePdev(*dc, dc->pdev);
      dc->inDoc = dc->inPage = false;
      t_failure = f;
      return FALSE;
    }
    // Inside a document the new PDEV joins the job: DrvStartDoc with the job's name and id.
    if (dc->inDoc) {
      auto startDoc = dc->Entry<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
      if (!startDoc || !startDoc(dc->pso, dc->hasDocName ? dc->docName.data() : nullptr, dc->jobId))
        return _Fail(QV_ENG_DRIVER_FAILED, 0, "DrvStartDoc of the reset PDEV failed", FALSE);
    }
    t_failure = QV_ENG_OK;
    return TRUE;
  }, (BOOL)FALSE);
}

ULONG QvEngEscape(QvDC* p, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  return qve::ShieldRoad([&]() -> ULONG {
    auto dc = _Ready(p);
    if (!dc) return 0;
    auto escape = dc->Entry<PFN_DrvEscape>(INDEX_DrvEscape);
    if (!escape) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvEscape", (ULONG)0);
    return escape(dc->pso, iEsc, cjIn, pvIn, cjOut, pvOut);
  }, (ULONG)0);
}

PIFIMETRICS QvEngQueryFont(QvDC* p, ULONG iFace) {
  auto dc = _Ready(p);
  if (!dc) return nullptr;
  auto query = dc->Entry<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
  if (!query) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvQueryFont", (PIFIMETRICS) nullptr);
  ULONG_PTR id = 0;
  // The identifier the driver returns through id is not kept.
  return query(dc->pdev.dhpdev, 0, iFace, &id);
}

PVOID QvEngQueryFontTree(QvDC* p, ULONG iFace, ULONG iMode) {
  auto dc = _Ready(p);
  if (!dc) return nullptr;
  auto query = dc->Entry<PFN_DrvQueryFontTree>(INDEX_DrvQueryFontTree);
  if (!query) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvQueryFontTree", (PVOID) nullptr);
  ULONG_PTR id = 0;
  return query(dc->pdev.dhpdev, 0, iFace, iMode, &id);
}

FONTOBJ* QvEngCreateFontObj(ULONG iFace, IFIMETRICS* pifi, const LOGFONTW* lf, LONG ppiX, LONG ppiY) {
  return CreateFont(iFace, pifi, lf, ppiX, ppiY, nullptr);
}

FONTOBJ* QvEngRealizeFont(QvDC* p, ULONG iFace, const LOGFONTW* lf) {
  return qve::ShieldRoad([&]() -> FONTOBJ* {
    auto dc = _Ready(p);
    if (!dc) return nullptr;
    if (!lf) return _Fail(QV_ENG_BAD_CALL, ERROR_INVALID_PARAMETER, "no logical font", (FONTOBJ*)nullptr);
    auto queryData = dc->Entry<PFN_DrvQueryFontData>(INDEX_DrvQueryFontData);
    if (!queryData) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvQueryFontData", (FONTOBJ*)nullptr);
    auto queryFont = dc->Entry<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
    if (!queryFont) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvQueryFont", (FONTOBJ*)nullptr);
    ULONG_PTR id = 0;
    // The face's metrics are needed before the font object can be made for the device's
    // resolution.
    PIFIMETRICS pifi = queryFont(dc->pdev.dhpdev, 0, iFace, &id);
    if (!pifi) return _Fail(QV_ENG_DRIVER_FAILED, 0, "DrvQueryFont gave no metrics", (FONTOBJ*)nullptr);
    const GDIINFO& gi = dc->pdev.gdi;
    FONTOBJ* pfo = CreateFont(iFace, pifi, lf, (LONG)gi.ulLogPixelsX, (LONG)gi.ulLogPixelsY, dc->pdev.dhpdev);
    if (!pfo) return _Fail(QV_ENG_NO_MEMORY, 0, "no font object", (FONTOBJ*)nullptr);
    // The extents: their size first, then the record.
    LONG size = queryData(dc->pdev.dhpdev, pfo, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0);
    std::vector<BYTE> extents;
    // A size below FD_DEVICEMETRICS_NT35 or above 4096 bytes leaves no buffer, which counts as a
    // failure; the second answer must match the first size exactly.
    if (size >= (LONG)sizeof(FD_DEVICEMETRICS_NT35) && size <= 4096) extents.resize((size_t)size);
    if (extents.empty() ||
        queryData(dc->pdev.dhpdev, pfo, QFD_MAXEXTENTS, 0, nullptr, extents.data(), (ULONG)size) != size) {
      DeleteFont(pfo);
      return _Fail(QV_ENG_DRIVER_FAILED, 0, "DrvQueryFontData gave no extents", (FONTOBJ*)nullptr);
    }
    if (!SetFontExtents(pfo, extents.data(), (ULONG)size)) {
      DeleteFont(pfo);
      return _Fail(QV_ENG_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY, "no memory", (FONTOBJ*)nullptr);
    }
    FD_DEVICEMETRICS_NT35 dm;
    // Copied out because the byte buffer has no alignment guarantee for the record.
    std::memcpy(&dm, extents.data(), sizeof dm);
    pfo->cxMax = dm.cxMax;
    t_failure = QV_ENG_OK;
    return pfo;
  }, (FONTOBJ*)nullptr);
}

void QvEngDeleteFont(FONTOBJ* pfo) { DeleteFont(pfo); }

const void* QvEngFontExtents(const FONTOBJ* pfo, ULONG* size) { return FontExtents(pfo, size); }

LONG QvEngQueryFontData(QvDC* p, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv, ULONG cjSize) {
  auto dc = _Ready(p);
  if (!dc) return -1;
  auto query = dc->Entry<PFN_DrvQueryFontData>(INDEX_DrvQueryFontData);
  if (!query) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvQueryFontData", (LONG)-1);
  return query(dc->pdev.dhpdev, pfo, iMode, hg, pgd, pv, cjSize);
}

BOOL QvEngQueryAdvanceWidths(QvDC* p, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths, ULONG cGlyphs) {
  auto dc = _Ready(p);
  if (!dc) return FALSE;
  auto query = dc->Entry<PFN_DrvQueryAdvanceWidths>(INDEX_DrvQueryAdvanceWidths);
  if (!query) return _Fail(QV_ENG_NO_ENTRY, ERROR_CALL_NOT_IMPLEMENTED, "no DrvQueryAdvanceWidths", FALSE);
  return query(dc->pdev.dhpdev, pfo, iMode, phg, pvWidths, cGlyphs);
}

}  // extern "C"

// ---- The driver behind a device, for the engine's drawing
namespace qve {

namespace {
// A linear search over the registered contexts; only a context with a live PDEV answers, so after
// a reset only the new device is found.
std::shared_ptr<QvDC> _DcOfDevice(HDEV hdev) {
  if (!hdev) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  for (auto& [key, dc] : Dcs())
    if (dc->pdev.hdev == hdev && dc->pdev.dhpdev) return dc;
  return nullptr;
}
}  // namespace

PFN DeviceEntry(HDEV hdev, ULONG index) {
  auto dc = _DcOfDevice(hdev);
  return dc ? dc->Entry<PFN>(index) : nullptr;
}

bool DevicePageSize(HDEV hdev, SIZEL& size) {
  auto dc = _DcOfDevice(hdev);
  // A resolution of zero in either direction gives no page size.
  if (!dc || !dc->pdev.gdi.ulHorzRes || !dc->pdev.gdi.ulVertRes) return false;
  size = SIZEL{(LONG)dc->pdev.gdi.ulHorzRes, (LONG)dc->pdev.gdi.ulVertRes};
  return true;
}

StyleStep DeviceStyleStep(HDEV hdev) {
  StyleStep s;
  auto dc = _DcOfDevice(hdev);
  // The StyleStep defaults stand unless the device gives all three values as positive.
  if (dc && dc->pdev.gdi.xStyleStep > 0 && dc->pdev.gdi.yStyleStep > 0 && dc->pdev.gdi.denStyleStep > 0) {
    s.x = dc->pdev.gdi.xStyleStep;
    s.y = dc->pdev.gdi.yStyleStep;
    s.den = dc->pdev.gdi.denStyleStep;
  }
  return s;
}

// Lets the engine's drawing code record a stage in the calling thread's failure.
void SetRoadFailure(QvEngFailure f) { t_failure = f; }

}  // namespace qve
