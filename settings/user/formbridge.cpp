// The bridge to the form-overlay DLL QVFORMOV in the user-mode DLLs: loaded by its full path
// from the printer driver's directory around every call.
#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "platform/spooler/spooler.h"
#include "settings/devmode.h"
#include "settings/formovl.h"
#include "settings/helpers.h"
#include "settings/paths.h"
#include "settings/resource.h"
#include "settings/sysdep.h"

// The printer driver's directory of the printer's server, ANSI, with its last backslash: the
// version folder "2" for the NT 4.0 build and its user-mode companion; 1 or 0.
static BOOL _DriverDir(HANDLE printer, CHAR* out, DWORD size) {
  // The first call only asks for the size of the level-2 printer record; a needed size of 0 means
  // the printer cannot be queried, and nothing is allocated.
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
  // QvSysWideToAnsi counts the terminator, so a result of 0 or less means no usable text.
  INT n = QvSysWideToAnsi((LPCWSTR)dir, out, (INT)size);
  if (n <= 0) return FALSE;
  DWORD len = QVStrlen(out);
#if defined(QV_NT40) || defined(QV_UMDRV4)
  const CHAR* tail = "\\2\\";
#else
  const CHAR* tail = "\\";
#endif
  DWORD t = QVStrlen(tail);
  // The tail is copied with its terminator. With size 260 and len 256, the three-character tail
  // needs 256 + 3 + 1 = 260 and still fits; one more character of directory fails.
  if (len + t + 1 > size) return FALSE;
  QVMemcpy(out + len, tail, t + 1);
  return TRUE;
}

static HMODULE _LoadDLL(HANDLE printer, const CHAR* name) {
  CHAR path[MAX_PATH];
  // The DLL's name is appended to the driver directory, so the library is loaded from that one
  // place and not looked for elsewhere.
  if (!_DriverDir(printer, path, sizeof path)) return nullptr;
  DWORD len = QVStrlen(path), n = QVStrlen(name);
  if (len + n + 1 > sizeof path) return nullptr;
  QVMemcpy(path + len, name, n + 1);
  HMODULE m = LoadLibraryA(path);
  // Handles of 32 or below are taken as failure, not only NULL.
  return (ULONG_PTR)m <= 32 ? nullptr : m;
}

static void _FreeDLL(HMODULE m) {
  if (m) FreeLibrary(m);
}

BOOL QVFormFolder(HANDLE printer, CHAR* folder, DWORD size) {
  if (!folder || !_DriverDir(printer, folder, size)) return FALSE;
  static const CHAR kForms[] = "QVFORM\\";
  DWORD len = QVStrlen(folder);
  // sizeof kForms counts the terminator, so this check also leaves room for it.
  if (len + sizeof kForms > size) return FALSE;
  QVMemcpy(folder + len, kForms, sizeof kForms);
  return TRUE;
}

// Loads QVFORMOV, takes the export and calls it; the fallback when either is missing.
template <class Fn, class R, class... A>
static R _Call(HANDLE printer, const CHAR* exportName, R fallback, A... args) {
  // Every call loads the module and releases it before returning, whether or not the export was
  // found. The export's result is cast to the fallback's type R.
  HMODULE m = _LoadDLL(printer, "QVFORMOV.DLL");
  if (!m) return fallback;
  auto fn = (Fn)GetProcAddress(m, exportName);
  R r = fn ? (R)fn(args...) : fallback;
  _FreeDLL(m);
  return r;
}

LONG QVCallGetFormListNum(HANDLE printer) {
  // With QVFORMOV or its export missing, the form count reads as 0.
  return _Call<LONG (*)()>(printer, "QVGetFormListNum", (LONG)0);
}

BOOL QVCallGetFormList(HANDLE printer, HWND window, LONG first, LONG last, LONG zero, BYTE* work, LONG* numbers,
                       CHAR (*names)[25]) {
  return _Call<BOOL (*)(HWND, LONG, LONG, LONG, BYTE*, LONG*, CHAR(*)[25])>(printer, "QVGetFormList", (BOOL)FALSE,
                                                                          window, first, last, zero, work, numbers,
                                                                          names);
}

BOOL QVCallFormDetailsDlg(HANDLE printer, HWND window, FormPrintInfo* info, WORD value86, const CHAR* config,
                          const CHAR* port, LONG* formNumber) {
  WCHAR wide[32] = {};
  CHAR name[64] = {};
  // The port name is converted to ANSI and passed ahead of config and port. Failing that, the call
  // fails without loading the DLL.
  if (!QVGetPrinterPortName(printer, wide, 2) || QvSysWideToAnsi(wide, name, (INT)sizeof name) <= 0) return FALSE;
  return _Call<BOOL (*)(HWND, FormPrintInfo*, WORD, const CHAR*, const CHAR*, const CHAR*, LONG*)>(
      printer, "QVFormDetailsDlg", (BOOL)FALSE, window, info, value86, (const CHAR*)name, config, port, formNumber);
}

BOOL QVCallCreateFormDlg(HANDLE printer, HWND window, FormPrintInfo* info, const CHAR* config, LONG* formNumber,
                         WORD* option, WORD* level) {
  // The third argument of the export is always passed as 0.
  return _Call<BOOL (*)(HWND, FormPrintInfo*, LONG, const CHAR*, LONG*, WORD*, WORD*)>(
      printer, "QVCreateFormDlg", (BOOL)FALSE, window, info, (LONG)0, config, formNumber, option, level);
}

BOOL QVCallEntryFormEditDlg(HANDLE printer, HWND window, FormPrintInfo* info, const CHAR* config, LONG* formNumber) {
  return _Call<BOOL (*)(HWND, FormPrintInfo*, LONG, const CHAR*, LONG*)>(printer, "QVEntryFormEditDlg", (BOOL)FALSE,
                                                                       window, info, (LONG)0, config, formNumber);
}

BOOL QVCallSetFormConfirm(HANDLE printer, HWND window, FormPrintInfo* info, const CHAR* config, LONG formNumber,
                          WORD mode) {
  return _Call<BOOL (*)(HWND, FormPrintInfo*, LONG, const CHAR*, LONG, WORD)>(
      printer, "QVSetFormConfirm", (BOOL)FALSE, window, info, (LONG)0, config, formNumber, mode);
}

DWORD QVCallSearchForm(HANDLE printer, FormPrintInfo* info, WORD level, const WORD* levels, LONG formNumber,
                       WORD* found, CHAR* path) {
  // The fallback here is 1, not 0. When the DLL is missing, QVFormSearch therefore keeps the
  // overlay path and records a low search result of 1.
  return _Call<DWORD (*)(FormPrintInfo*, WORD, const WORD*, LONG, WORD*, CHAR*)>(
      printer, "QVSearchForm", (DWORD)1, info, level, levels, formNumber, found, path);
}

BOOL QVCallDriverFormService(HANDLE printer) {
  return _Call<BOOL (*)()>(printer, "QVDriverFormService", (BOOL)FALSE);
}

BOOL QVCallSetDevOverlay(HANDLE printer, FormPrintInfo* info, WORD levelCount, const WORD* levels,
                         const QVDevOverlayArgs* a, LONG* outNumber) {
  // A missing argument block fails before the DLL is loaded.
  if (!a) return FALSE;
  return _Call<BOOL (*)(FormPrintInfo*, WORD, const WORD*, LONG, LONG, const CHAR*, LONG, LONG, LONG, LONG, LONG,
                        LONG*)>(printer, "QVSetDevOverlay", (BOOL)FALSE, info, levelCount, levels, a->lMode,
                                a->lKind, a->pszPath, a->lNumber, a->lValue5, a->lValue6, a->lValue7, a->lValue8,
                                outNumber);
}

BOOL QVCallGetOverlayForm(HANDLE printer, FormPrintInfo* info, const CHAR* tag, LONG formNumber, CHAR* path) {
  return _Call<BOOL (*)(FormPrintInfo*, const CHAR*, LONG, CHAR*)>(printer, "QVGetOverlayForm", (BOOL)FALSE, info,
                                                                   tag, formNumber, path);
}

// The report leaves the caller's error as it found it: the cause of a failed write is what the
// job fails with, not the size probes and loads of the report.
BOOL QVCallErrorForm(HANDLE printer, LONG formNumber, const CHAR* path) {
  // The error is saved before the loads and probes of the call and restored after them, even when
  // the call fails.
  const DWORD error = GetLastError();
  BOOL r = _Call<BOOL (*)(LONG, const CHAR*)>(printer, "QVErrorForm", (BOOL)FALSE, formNumber, path);
  SetLastError(error);
  return r;
}

// ---- Helpers of the user interface over the bridge.

static DWORD _Le32(const BYTE* p) {
  // The four bytes are assembled little-endian, whatever the host's byte order.
  return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}

// The size of an overlay's command data: a form file of the folder, read at most once; 0 when
// the file cannot be opened or is refused.
static DWORD _GetFileSize(const CHAR* path, const CHAR* folder) {
  ULONGLONG bytes = 0;
  // The file is opened within the folder and limited to QV_FORM_FILE_MAX; its size comes back in
  // bytes.
  HANDLE f = QVOpenCheckedFile(path, folder, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                               QV_FORM_FILE_MAX, &bytes);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD size = (DWORD)bytes;
  if (QVFormGetFileType(path) == QV_FORM_QFP) {
    BYTE at[4] = {};
    DWORD got = 0;
    // The command data begin at the offset the file starts with; an offset past the end leaves none.
    DWORD offset = ReadFile(f, at, sizeof at, &got, nullptr) && got == sizeof at ? _Le32(at) : size;
    size = offset < size ? size - offset : 0;
  }
  CloseHandle(f);
  return size;
}

DWORD QVFormFileSize(HANDLE printer, const CHAR* path) {
  CHAR folder[MAX_PATH];
  // The path must pass the form-path check and lie in the printer's QVFORM folder. Otherwise the
  // size is 0 and the file is never opened.
  if (!path || !QVIsSafeFormPath(path, MAX_PATH) || !QVFormFolder(printer, folder, sizeof folder) ||
      !QVPathInFolder(path, folder))
    return 0;
  return _GetFileSize(path, folder);
}

WORD QVFormLevelList(const ModelRecord* model, DWORD modelSize, WORD* levels, WORD max) {
  WORD n = 0;
  // Each level entry contributes its first word. Absent entries are skipped, so fewer than count,
  // and never more than max, are stored.
  UINT count = QVModelListCount(model, modelSize, MODEL_LIST_LEVEL);
  for (UINT i = 0; i < count && n < max; ++i)
    if (const void* e = QVModelListEntry(model, modelSize, MODEL_LIST_LEVEL, i)) levels[n++] = QVModelEntryWord(e, 0);
  return n;
}

BOOL QVFormConfigPath(HANDLE printer, CHAR* out, DWORD size) {
  WCHAR wide[260] = {};
  // The config path is fetched wide and must convert to a non-empty ANSI text.
  return QVGetDriverConfig(printer, wide) && QvSysWideToAnsi(wide, out, (INT)size) > 0;
}

BOOL QVFormConfirm(HMODULE module, HWND window, HANDLE printer, DEVMODEW* dm, const ModelRecord* model,
                   DWORD modelSize) {
  // The print-info block is freed on every path once it has been created.
  FormPrintInfoBlock* r = QVFormCreatePInfo(module, model, modelSize, dm);
  if (!r) return FALSE;
  CHAR config[MAX_PATH * 2] = {};
  const PrivateDevmode* pv = QVPrivate(dm);
  BOOL ok = QVFormConfigPath(printer, config, sizeof config) &&
            QVCallSetFormConfirm(printer, window, &r->info, config, pv->lOverlayForm, pv->wOverlayMode) == 1;
  QVFormDeletePInfo(r);
  return ok;
}

BOOL QVFormSearch(HMODULE module, HANDLE printer, DEVMODEW* dm, const ModelRecord* model, DWORD modelSize) {
  FormPrintInfoBlock* r = QVFormCreatePInfo(module, model, modelSize, dm);
  if (!r) return FALSE;
  PrivateDevmode* pv = QVPrivate(dm);
  WORD levels[16];
  // At most 16 levels are passed; with none, the DLL gets a null level list.
  WORD n = QVFormLevelList(model, modelSize, levels, 16);
  // The path buffer is the device mode's own field, terminated before the overlay DLL sees it.
  pv->szOverlayPath[sizeof pv->szOverlayPath - 1] = 0;
  // found starts from the stored word, so the DLL can leave it unchanged.
  WORD found = pv->wFoundForm;
  DWORD result = QVCallSearchForm(printer, &r->info, pv->wOverlayLevel, n ? levels : nullptr, pv->lOverlayForm,
                                  &found, pv->szOverlayPath);
  QVFormDeletePInfo(r);
  pv->szOverlayPath[sizeof pv->szOverlayPath - 1] = 0;
  pv->wFoundForm = found;
  // A result of 0 clears the path. The overlay size is then taken anew from whatever path remains.
  if (result == 0) QVMemset(pv->szOverlayPath, 0, sizeof pv->szOverlayPath);
  pv->dwOverlaySize = QVFormFileSize(printer, pv->szOverlayPath);
  // The result is split into the low two bits (0 stored as 1), bits 8-15 and bits 16-31; bits 2-7
  // are dropped. For 0x00020103 the stored values are low 3, mid 1 and high 2; a result of 0 gives
  // 1, 0 and 0.
  pv->wSearchLow = (WORD)((result & 3) ? (result & 3) : 1);
  pv->wSearchMid = (WORD)((result >> 8) & 0xFF);
  pv->wSearchHigh = (WORD)(result >> 16);
  return TRUE;
}
