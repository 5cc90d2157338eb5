// Routines the pages share: message boxes from string ids, the Version dialog, the trial copy,
// the paper-handling tests, the settings preview, the paths into the driver directory, the
// tag-data DLL, and the help routines with their help-id tables.
#include <cstring>
#include <initializer_list>

#include "platform/kernel/kernel.h"
#include "platform/spooler/spooler.h"
#include "platform/user/wingdi.h"
#include "settings/resource.h"
#include "ui/uidata.h"

int ThrowMessage(HWND hwnd, BOOL lang, UINT title, UINT text, UINT type) {
  WCHAR t[160], m[512];
  if (QVLoadString(hModule, title, t, 160, !lang) <= 0) return -1;
  if (QVLoadString(hModule, text, m, 512, !lang) <= 0) return -1;
  return MessageBoxW(hwnd, m, t, type);
}

BOOL OnAboutBtnPushed(HWND hwnd, UiData* ui) {
  DialogBoxParamW(hModule, MAKEINTRESOURCEW(ui->bLangSupport ? 1999 : 2999), hwnd, FnAboutDialog, (LPARAM)ui);
  return TRUE;
}

INT_PTR CALLBACK FnAboutDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    const UiData* ui = (const UiData*)lp;
    WCHAR text[512];
    if (QVLoadComString(hModule, 100, text, 512) > 0) SetDlgItemTextW(dlg, 29901, text);
    WCHAR format[64], version[96] = {};
    if (QVLoadString(hModule, 8001, format, 64, ui ? !ui->bLangSupport : TRUE) > 0) {
#if defined(QV_NT40)
      wsprintfW(version, format, 2u, 51u);
      const char16_t* tail = u"dm";
#else
      wsprintfW(version, format, 5u, 51u);
      const char16_t* tail = u"bm";
#endif
      size_t n = 0;
      while (version[n] && n < 90) ++n;
      version[n] = tail[0];
      version[n + 1] = tail[1];
      version[n + 2] = 0;
    }
    SetDlgItemTextW(dlg, 29902, version);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dlg, (INT_PTR)LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}

// ---- The trial copy

static DWORD _FormBytes(const FormBase* f) { return ((DWORD)f->wCount + 1) * sizeof(FormEntry); }

BOOL BackupPrivateData(UiData* ui, DEVMODEW** dm, FormBase** forms) {
  DEVMODEW* d = (DEVMODEW*)HeapAlloc(ui->hHeap, 0, QV_DEVMODE_SIZE);
  FormBase* f = d ? (FormBase*)HeapAlloc(ui->hHeap, 0, _FormBytes(ui->pFormBase)) : nullptr;
  if (!d || !f) {
    if (d) HeapFree(ui->hHeap, 0, d);
    return FALSE;
  }
  memcpy(d, ui->pDevmode, QV_DEVMODE_SIZE);
  memcpy(f, ui->pFormBase, _FormBytes(ui->pFormBase));
  ui->pSavedDevmode = ui->pDevmode;
  ui->pSavedFormBase = ui->pFormBase;
  ui->pDevmode = d;
  ui->pFormBase = f;
  if (dm) *dm = d;
  if (forms) *forms = f;
  return TRUE;
}

BOOL RestorePrivateData(UiData* ui, DEVMODEW** dm, FormBase** forms, BOOL commit) {
  DEVMODEW* d = ui->pDevmode;
  FormBase* f = ui->pFormBase;
  if (commit) {
    memcpy(ui->pSavedDevmode, d, QV_DEVMODE_SIZE);
    // The trial list has the same number of forms as the kept one; only the entries move.
    DWORD bytes = _FormBytes(f);
    if (bytes > _FormBytes(ui->pSavedFormBase)) bytes = _FormBytes(ui->pSavedFormBase);
    memcpy(ui->pSavedFormBase, f, bytes);
  }
  ui->pDevmode = ui->pSavedDevmode;
  ui->pFormBase = ui->pSavedFormBase;
  ui->pSavedDevmode = nullptr;
  ui->pSavedFormBase = nullptr;
  HeapFree(ui->hHeap, 0, d);
  HeapFree(ui->hHeap, 0, f);
  if (dm) *dm = ui->pDevmode;
  if (forms) *forms = ui->pFormBase;
  return TRUE;
}

// ---- Paper-handling tests

static BOOL _In(WORD v, std::initializer_list<WORD> set) {
  for (WORD w : set)
    if (w == v) return TRUE;
  return FALSE;
}

static WORD _TestPaper(const UiData* ui) {
  const DEVMODEW* dm = ui->pDevmode;
  WORD form = (QVPrivWord(dm, 0) & 0x100) ? QVPrivWord(dm, 60) : (WORD)dm->dmPaperSize;
  return QVGetPrnFormId(form, ui->pFormBase);
}

BOOL QVWarningCheck(UiData* ui, WORD test) {
  WORD paper = _TestPaper(ui);
  WORD cls = ui->pModel->wGeneration;
  WORD media = QVPrivWord(ui->pDevmode, 1064);
  WORD kind = QVPrivWord(ui->pDevmode, 18);
  BOOL media89 = media == 8 || media == 9;
  switch (test) {
    case 1:
      if (cls == 1) return _In(paper, {20, 27, 28, 37, 71, 72, 73, 74, 256, 513, 520});
      if (cls == 2) return _In(paper, {6, 7, 11, 20, 27, 28, 31, 37, 71, 72, 73, 74, 256, 513, 515, 520});
      if (cls == 3) return _In(paper, {6, 11, 20, 27, 28, 31, 37, 71, 72, 73, 74, 256, 513, 520});
      return FALSE;
    case 2: return cls >= 1 && cls <= 3 && media89;
    case 3: return (cls == 2 || cls == 3) && (kind == 2 || kind == 3 || kind == 4);
    case 4:
      if (cls == 0) return _In(paper, {6, 11, 20, 27, 28, 37, 43, 71, 72, 73, 74, 256, 513, 520}) || kind != 0;
      if (cls == 1) return _In(paper, {6, 11, 20, 27, 28, 37, 256, 513, 520});
      if (cls == 2 || cls == 3) return _In(paper, {20, 27, 28, 31, 37, 256, 513});
      return FALSE;
    case 5: return cls == 1 && media89;
    case 6: return cls == 1 && (paper == 256 || paper == 513);
  }
  return FALSE;
}

BOOL IsPoorDevmode(UiData* ui, PWORD mask) {
  if (mask) *mask = 0;
  const DEVMODEW* dm = ui->pDevmode;
  if ((ui->pModel->wFlags76 & 0x1000) && !(dm->dmDefaultSource == 3 && dm->dmPrintQuality != -4)) {
    WORD form = (QVPrivWord(dm, 0) & 0x100) ? QVPrivWord(dm, 60) : (WORD)dm->dmPaperSize;
    WORD length = 0;
    if (QVGetFormMMSize(form, ui->pFormBase, nullptr, &length) && length > 4318) {
      if (mask) *mask = 1;
      return TRUE;
    }
  }
  WORD flags = QVPrivWord(dm, 1036);
  if (flags & 4) {
    WORD cls = ui->pModel->wGeneration;
    BOOL poor = FALSE;
    if (cls == 0)
      poor = QVWarningCheck(ui, 4);
    else if (cls <= 2)
      poor = QVWarningCheck(ui, 4);
    if (poor && mask) *mask = 2;
    return poor;
  }
  if ((flags & 8) && QVPrivWord(dm, 1052) == 2) {
    if (mask) *mask = 4;
    return TRUE;
  }
  return FALSE;
}

// ---- Paths into the driver directory and the tag-data DLL

LPSTR QVMakePrinterDirFullPath(LPCSTR name) {
  DWORD needed = 0;
  GetPrinterDriverDirectoryA(nullptr, nullptr, 1, nullptr, 0, &needed);
  if (!needed) return nullptr;
  size_t len = strlen(name);
  DWORD size = needed + (DWORD)len + 4;
  LPSTR out = (LPSTR)LocalAlloc(LPTR, size);
  if (!out) return nullptr;
  DWORD got = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, (LPBYTE)out, needed, &got)) {
    LocalFree(out);
    return nullptr;
  }
  out[needed - 1] = 0;
#if defined(QV_NT40)
  const char* sep = "\\2\\";
#else
  const char* sep = "\\";
#endif
  size_t at = strlen(out);
  if (at + strlen(sep) + len + 1 > size) {
    LocalFree(out);
    return nullptr;
  }
  memcpy(out + at, sep, strlen(sep));
  memcpy(out + at + strlen(sep), name, len + 1);
  return out;
}

HMODULE GetTagDll(void) {
  LPSTR path = QVMakePrinterDirFullPath("QVTAGLIB.DLL");
  if (!path) return nullptr;
  HMODULE m = LoadLibraryA(path);
  LocalFree(path);
  return m;
}

// ---- The settings preview: the page's paper name and orientation as text lines

BOOL DrawCom1(HDC dc, UiData* ui, int left, int top, int right, int bottom) {
  RECT r{left, top, right, bottom};
  FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
  const DEVMODEW* dm = ui->pDevmode;
  WCHAR name[CCHFORMNAME + 1] = {};
  memcpy(name, dm->dmFormName, sizeof dm->dmFormName);
  int n = 0;
  while (name[n]) ++n;
  TextOutW(dc, 2, 2, name, n);
  return TRUE;
}

// ---- Help

namespace {
DWORD cHelpInit = 0;
WCHAR wcbuf2[260];
#if defined(QV_NT40)
const char16_t kHelpFile[] = u"QVPROP40.HLP";
#else
const char16_t kHelpFile[] = u"QVPROP35.HLP";
#endif

LPWSTR GetDriverDirectory(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return nullptr;
  PRINTER_INFO_2W* info = (PRINTER_INFO_2W*)LocalAlloc(LPTR, needed);
  if (!info) return nullptr;
  LPWSTR dir = nullptr;
  if (GetPrinterW(printer, 2, (LPBYTE)info, needed, &needed)) {
    DWORD size = 0;
    GetPrinterDriverDirectoryW(info->pServerName, nullptr, 1, nullptr, 0, &size);
    if (size) {
      dir = (LPWSTR)LocalAlloc(LPTR, size + sizeof(WCHAR));
      if (dir && !GetPrinterDriverDirectoryW(info->pServerName, nullptr, 1, (LPBYTE)dir, size, &size)) {
        LocalFree(dir);
        dir = nullptr;
      }
    }
  }
  LocalFree(info);
  return dir;
}
}  // namespace

void vHelpInit(void) { ++cHelpInit; }

void vHelpDone(HWND hwnd) {
  // WinHelp runs only once a help path was built.
  if (cHelpInit == 1 && wcbuf2[0]) WinHelpW(hwnd, wcbuf2, HELP_QUIT, 0);
  cHelpInit = 0;
}

void vShowHelp(HWND hwnd, UINT command, ULONG_PTR data, HANDLE printer) {
  LPWSTR dir = GetDriverDirectory(printer);
  if (!dir) return;
  // The path is cut to the buffer rather than overrun it.
  size_t n = 0;
  for (size_t i = 0; dir[i] && n < 258; ++i) wcbuf2[n++] = dir[i];
  if (n < 258) wcbuf2[n++] = u'\\';
  for (size_t i = 0; kHelpFile[i] && n < 259; ++i) wcbuf2[n++] = kHelpFile[i];
  wcbuf2[n] = 0;
  LocalFree(dir);
  WinHelpW(hwnd, wcbuf2, command, data);
}

const HelpIdPair Base1HelpIDs[] = {
    {10500, 46000},  {10501, 47000},  {10502, 48000},  {10503, 48000},  {10504, 49000},  {10505, 50000},
    {10506, 50000},  {10509, 51000},  {10510, 51000},  {10600, 51000},  {10601, 51000},  {10612, 51000},
    {10511, 52000},  {10512, 52000},  {10513, 205010}, {10608, 205011}, {10514, 205011}, {10605, 52001},
    {10604, 52001},  {10610, 52002},  {10614, 52003},  {10507, 206000}, {10508, 206001}, {10001, 45000},
    {10003, 43000},  {10000, 44000},  {0, 0}};
const HelpIdPair UtilityPrtHelpIDs[] = {{10401, 191000}, {10400, 191000}, {10402, 191000},
                                        {10403, 191000}, {10001, 45000},  {0, 0}};
const HelpIdPair UtilityDocHelpIDs[] = {{11401, 193000}, {11400, 193000}, {11402, 193000}, {11403, 193000},
                                        {10003, 43000},  {10001, 45000},  {0, 0}};
