// The working device mode of one build (compiled once per build).
#include "host/dm/workdm.h"

#include "platform/platform.h"
#include "settings/settings.h"
#include "settings/sysdep.h"

#if defined(QV_NT40)
// The exported function takes a build-specific name, so both compiled copies can be loaded side by
// side; kDriverVersion tells the platform which build's driver the printer handle should report.
#define QV_HOST_WORKING_DEVMODE QvHostWorkingDevmode40
static constexpr DWORD kDriverVersion = 2;
#else
#define QV_HOST_WORKING_DEVMODE QvHostWorkingDevmode35
static constexpr DWORD kDriverVersion = 1;
#endif

// The build's graphics DLL of the printer, loaded for its resources.
static HMODULE _DriverModule(HANDLE printer) {
  // Set before the driver query so that the query describes this build's driver.
  QvPlatformSetDriverVersion(printer, kDriverVersion);
  DWORD needed = 0;
  // The first call only reports the size in needed; a size smaller than DRIVER_INFO_2W leaves
  // nothing to read, so no block is allocated.
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_2W)) return nullptr;
  BYTE* block = (BYTE*)GlobalAlloc(GPTR, needed);
  if (!block) return nullptr;
  HMODULE module = nullptr;
  const DRIVER_INFO_2W* info = (const DRIVER_INFO_2W*)block;
  // pDriverPath points into block, so the DLL is loaded before block is freed; an empty path loads
  // nothing.
  if (GetPrinterDriverW(printer, nullptr, 2, block, needed, &needed) && info->pDriverPath && info->pDriverPath[0])
    module = LoadLibraryW(info->pDriverPath);
  GlobalFree(block);
  return module;
}

extern "C" DWORD QV_HOST_WORKING_DEVMODE(HANDLE printer, const DEVMODEW* caller, BYTE* out, DWORD size) {
  if (!printer || !out || size < QV_DEVMODE_SIZE) return 0;
  HMODULE module = _DriverModule(printer);
  if (!module) return 0;
  QVPrinterSettings s;
  QVMemset(&s, 0, sizeof s);
  // The union gives the DEVMODEW the full QV_DEVMODE_SIZE bytes, room for the private part after
  // the public one, and zeroing it means the unwritten bytes are copied out as zeros.
  union {
    DEVMODEW dm;
    BYTE bytes[QV_DEVMODE_SIZE];
  } work;
  QVMemset(&work, 0, sizeof work);
  DWORD written = 0;
  if (QVLoadPrinterSettings(module, printer, &s) && QVGetWorkingDevmode(&s, caller, &work.dm)) {
    QVMemcpy(out, work.bytes, QV_DEVMODE_SIZE);
    written = QV_DEVMODE_SIZE;
  }
  // Runs on success and on failure alike, so the settings and the DLL are released whether or not
  // anything was written.
  QVFreePrinterSettings(&s);
  FreeLibrary(module);
  return written;
}
