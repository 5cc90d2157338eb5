// The bridge to the form-overlay DLL QVFORMOV in the user-mode DLLs: loaded by its full path
// from the printer driver's directory around every call.
#include "platform/kernel/kernel.h"
#include "platform/spooler/spooler.h"
#include "settings/formovl.h"
#include "settings/helpers.h"
#include "settings/sysdep.h"

// The printer driver's directory of the printer's server, ANSI, with its last backslash;
// 1 or 0.
static BOOL _DriverDir(HANDLE printer, CHAR* out, DWORD size) {
  DWORD needed = 0;
  QvSysGetPrinter(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return FALSE;
  auto* info = (PRINTER_INFO_2W*)QvSysAlloc(needed);
  if (!info) return FALSE;
  BYTE dir[520] = {};
  BOOL ok = QvSysGetPrinter(printer, 2, (LPBYTE)info, needed, &needed) &&
            GetPrinterDriverDirectoryW(info->pServerName, nullptr, 1, dir, sizeof dir - 2, &needed);
  QvSysFree(info);
  if (!ok) return FALSE;
  INT n = QvSysWideToAnsi((LPCWSTR)dir, out, (INT)size);
  if (n <= 0) return FALSE;
  DWORD len = QVStrlen(out);
#if defined(QV_NT40)
  const CHAR* tail = "\\2\\";
#else
  const CHAR* tail = "\\";
#endif
  DWORD t = QVStrlen(tail);
  if (len + t + 1 > size) return FALSE;
  QVMemcpy(out + len, tail, t + 1);
  return TRUE;
}

static HMODULE _LoadDLL(HANDLE printer, const CHAR* name) {
  CHAR path[MAX_PATH];
  if (!_DriverDir(printer, path, sizeof path)) return nullptr;
  DWORD len = QVStrlen(path), n = QVStrlen(name);
  if (len + n + 1 > sizeof path) return nullptr;
  QVMemcpy(path + len, name, n + 1);
  HMODULE m = LoadLibraryA(path);
  return (ULONG_PTR)m <= 32 ? nullptr : m;
}

static void _FreeDLL(HMODULE m) {
  if (m) FreeLibrary(m);
}

BOOL QVFormFolder(HANDLE printer, CHAR* folder, DWORD size) {
  if (!folder || !_DriverDir(printer, folder, size)) return FALSE;
  static const CHAR kForms[] = "QVFORM\\";
  DWORD len = QVStrlen(folder);
  if (len + sizeof kForms > size) return FALSE;
  QVMemcpy(folder + len, kForms, sizeof kForms);
  return TRUE;
}

BOOL QVCallGetOverlayForm(HANDLE printer, FormPrintInfo* info, const CHAR* tag, LONG formNumber, CHAR* path) {
  typedef BOOL (*PFN)(FormPrintInfo*, const CHAR*, LONG, CHAR*);
  HMODULE m = _LoadDLL(printer, "QVFORMOV.DLL");
  if (!m) return FALSE;
  auto fn = (PFN)GetProcAddress(m, "QVGetOverlayForm");
  BOOL r = fn ? fn(info, tag, formNumber, path) : FALSE;
  _FreeDLL(m);
  return r;
}

BOOL QVCallErrorForm(HANDLE printer, LONG formNumber, const CHAR* path) {
  typedef BOOL (*PFN)(LONG, const CHAR*);
  HMODULE m = _LoadDLL(printer, "QVFORMOV.DLL");
  if (!m) return FALSE;
  auto fn = (PFN)GetProcAddress(m, "QVErrorForm");
  BOOL r = fn ? fn(formNumber, path) : FALSE;
  _FreeDLL(m);
  return r;
}
