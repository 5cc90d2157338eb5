// Routines the pages share: message boxes from string ids, the Version dialog, the trial copy,
// the paper-handling tests, the settings preview, the paths into the driver directory, the
// tag-data DLL, and the help routines with their help-id tables.
#include <cstring>
#include <initializer_list>

#include "platform/kernel/kernel.h"
#include "platform/spooler/spooler.h"
#include "platform/user/wingdi.h"
#include "settings/fontres.h"
#include "settings/formovl.h"
#include "settings/helpers.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "ui/uidata.h"

int ThrowMessage(HWND hwnd, BOOL lang, UINT title, UINT text, UINT type) {
  WCHAR t[160], m[512];
  // The language flag is passed inverted to QVLoadString; when either string fails to load no box
  // appears and -1 is returned, otherwise the MessageBoxW result.
  if (QVLoadString(hModule, title, t, 160, !lang) <= 0) return -1;
  if (QVLoadString(hModule, text, m, 512, !lang) <= 0) return -1;
  return MessageBoxW(hwnd, m, t, type);
}

BOOL OnAboutBtnPushed(HWND hwnd, UiData* ui) {
  // Template 1999 is used with language support, 2999 without; the dialog's result is ignored and
  // TRUE is always returned.
  DialogBoxParamW(hModule, MAKEINTRESOURCEW(ui->bLangSupport ? 1999 : 2999), hwnd, FnAboutDialog, (LPARAM)ui);
  return TRUE;
}

INT_PTR CALLBACK FnAboutDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  INT_PTR brush = 0;
  // Colour messages are handled by QVGrayPaint, which supplies the brush to return.
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  if (msg == WM_INITDIALOG) {
    const UiData* ui = (const UiData*)lp;
    WCHAR text[512];
    if (QVLoadComString(hModule, 100, text, 512) > 0) SetDlgItemTextW(dlg, 29901, text);
    WCHAR format[64], version[96] = {};
    if (QVLoadString(hModule, 8001, format, 64, ui ? !ui->bLangSupport : TRUE) > 0) {
#if defined(QV_NT40)
      // The version text is the loaded format filled with two numbers fixed per build, followed by
      // a two-character suffix.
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
    QVDlgSetCenter(dlg);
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

// Swaps ui onto fresh copies of the devmode and the form list, keeping the originals in
// pSavedDevmode and pSavedFormBase; the form list copy holds wCount + 1 entries, so a count of 3
// copies 4 entries. On any allocation failure the copies are freed, ui is unchanged and FALSE is
// returned.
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

// Must follow a successful BackupPrivateData, since it writes through and restores the saved
// pointers; with commit the trial data is copied back first, and the trial copies are always
// freed.
BOOL RestorePrivateData(UiData* ui, DEVMODEW** dm, FormBase** forms, BOOL commit) {
  DEVMODEW* d = ui->pDevmode;
  FormBase* f = ui->pFormBase;
  if (commit) {
    memcpy(ui->pSavedDevmode, d, QV_DEVMODE_SIZE);
    // The trial list has the same number of forms as the kept one; only the entries move.
    DWORD bytes = _FormBytes(f);
    // The copy is capped at the kept list's size so it never writes past the kept allocation.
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

// When bit 0x100 of private word 0 is set (the bit DrawCom1 shows as zoom), the paper tested is
// private word 60 instead of dmPaperSize.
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
  // Tests 1 to 6 each depend on the model generation; an unknown test or a generation not listed
  // gives FALSE. For example, test 6 on generation 1 with paper 256 gives TRUE, and test 4 on
  // generation 0 is also TRUE whenever kind is non-zero.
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

// Three checks in order, the first match returning TRUE with mask 1, 2 or 4; the mask is cleared
// first so it reads 0 when the result is FALSE.
BOOL IsPoorDevmode(UiData* ui, PWORD mask) {
  if (mask) *mask = 0;
  const DEVMODEW* dm = ui->pDevmode;
  // The length check applies only to models with flag 0x1000, and not when the source is 3 with a
  // print quality other than -4.
  if ((ui->pModel->wFlags76 & 0x1000) && !(dm->dmDefaultSource == 3 && dm->dmPrintQuality != -4)) {
    WORD form = (QVPrivWord(dm, 0) & 0x100) ? QVPrivWord(dm, 60) : (WORD)dm->dmPaperSize;
    WORD length = 0;
    if (QVGetFormMMSize(form, ui->pFormBase, nullptr, &length) && length > 4318) {
      if (mask) *mask = 1;
      return TRUE;
    }
  }
  WORD flags = QVPrivWord(dm, 1036);
  // When block flag 4 is set, the result rests on test 4 alone and flag 8 is not examined;
  // generations above 2 give FALSE.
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
  // The first call only asks for the size; the buffer adds room for the name, the separator and
  // the terminator.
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
  // The terminator is forced in case the returned directory fills the buffer without one.
  out[needed - 1] = 0;
#if defined(QV_NT40)
  const char* sep = "\\2\\";
#else
  const char* sep = "\\";
#endif
  size_t at = strlen(out);
  // For example, a 40-byte directory reply and a 12-character name give a 56-byte buffer; the
  // check refuses any result that would not fit. The caller frees the path with LocalFree.
  if (at + strlen(sep) + len + 1 > size) {
    LocalFree(out);
    return nullptr;
  }
  memcpy(out + at, sep, strlen(sep));
  memcpy(out + at + strlen(sep), name, len + 1);
  return out;
}

HMODULE GetTagDll(void) {
  // The module handle is the caller's to free; NULL when the path cannot be built or the load
  // fails.
  LPSTR path = QVMakePrinterDirFullPath("QVTAGLIB.DLL");
  if (!path) return nullptr;
  HMODULE m = LoadLibraryA(path);
  LocalFree(path);
  return m;
}

// ---- String ids of sources and output trays

static WORD _NameOfListed(const ModelRecord* model, DWORD size, ModelListId list, WORD id, UINT nameWord) {
  // Returns the word at index nameWord of the first entry whose first word equals id and which is
  // long enough to hold that word; 0 means not found, which lets callers fall back to the optional
  // list.
  UINT n = QVModelListCount(model, size, list);
  for (UINT i = 0; i < n; ++i) {
    DWORD bytes = 0;
    const void* e = QVModelListEntry(model, size, list, i, &bytes);
    if (e && bytes / 2 > nameWord && QVModelEntryWord(e, 0) == id) return QVModelEntryWord(e, nameWord);
  }
  return 0;
}

WORD TrayIdToNamestringId(const ModelRecord* model, DWORD size, WORD source) {
  // Standard sources are searched before optional ones; the name word index is the field's byte
  // offset halved.
  WORD s = _NameOfListed(model, size, MODEL_LIST_STDSOURCE, source, offsetof(ModelSourceEntry, wNameId) / 2);
  return s ? s : _NameOfListed(model, size, MODEL_LIST_OPTSOURCE, source, offsetof(ModelSourceEntry, wNameId) / 2);
}

WORD TrayIdToNamestringIdExt(const ModelRecord* model, DWORD size, WORD unit) {
  return _NameOfListed(model, size, MODEL_LIST_OPTSOURCEUNIT, unit, 1);
}

WORD QVGetOutputTrayStringID(const ModelRecord* model, DWORD size, WORD tray) {
  WORD s = _NameOfListed(model, size, MODEL_LIST_STDTRAY, tray, 1);
  return s ? s : _NameOfListed(model, size, MODEL_LIST_OPTTRAY, tray, 1);
}

WORD QVGetOutputTrayStringIDExt(const ModelRecord* model, DWORD size, WORD unit) {
  return _NameOfListed(model, size, MODEL_LIST_OPTOUTPUTUNIT, unit, 1);
}

// ---- The tray table of the property record

BOOL QVRemakeTrayList(HMODULE module, UiData* ui, WORD source, SHORT position, BOOL insert) {
  DeviceProperty* p = ui->pDeviceProperty;
  constexpr WORD kRows = sizeof p->aTrays / sizeof p->aTrays[0];
  // The stored count is clamped to the table's rows before any row is touched; at is the first row
  // for the source.
  WORD count = p->wTrayCount < kRows ? p->wTrayCount : kRows;
  int at = -1;
  for (WORD i = 0; i < count && at < 0; ++i)
    if (p->aTrays[i].wSource == source) at = i;
  if (!insert) {
    if (at < 0) return TRUE;
    // Removal shifts the later rows up, clears the freed last row and lowers the count; a source
    // not in the table is left alone.
    for (WORD i = (WORD)at; i + 1 < count; ++i) p->aTrays[i] = p->aTrays[i + 1];
    memset(&p->aTrays[count - 1], 0, sizeof p->aTrays[0]);
    p->wTrayCount = (WORD)(count - 1);
    return TRUE;
  }
  // A full table takes no more rows.
  if (at >= 0 || position == -3 || count >= kRows) return TRUE;
  TrayListEntry row{};
  row.wSource = source;
  QVLoadString(module, QV_IDS_NO_ASSIGNMENT, row.szForm, 32, !QVLangIsSupportString());
  int place = count;
  // -1 inserts at the front and -2 at the end; any other value inserts before the last row whose
  // source equals it. A match at the first row, like no match, leaves the new row at the end. With
  // sources 1, 2, 3 and position 3, source 5 goes to row 2, giving 1, 2, 5, 3.
  if (position == -1) {
    place = 0;
  } else if (position != -2) {
    int target = -1;
    for (WORD i = 0; i < count; ++i)
      if (p->aTrays[i].wSource == (WORD)position) target = i;
    if (target > 0) place = target;
  }
  for (int i = count; i > place; --i) p->aTrays[i] = p->aTrays[i - 1];
  p->aTrays[place] = row;
  p->wTrayCount = (WORD)(count + 1);
  return TRUE;
}

// ---- The settings preview

BOOL MakeCom1ImageList(UiData* ui) {
  // Built once: 41 pictures of 96 by 96 from resources 30100 to 30140, each bitmap its own mask; a
  // missing bitmap is skipped, and FALSE comes only when the list cannot be created.
  if (ui->himlSetting) return TRUE;
  HIMAGELIST list = ImageList_Create(96, 96, ILC_COLOR4 | ILC_MASK, 41, 0);
  if (!list) return FALSE;
  ImageList_SetBkColor(list, GetSysColor(COLOR_WINDOW));
  for (WORD id = 30100; id <= 30140; ++id) {
    HBITMAP b = LoadBitmapW(hModule, MAKEINTRESOURCEW(id));
    if (!b) continue;
    ImageList_Add(list, b, b);
    DeleteObject(b);
  }
  ui->himlSetting = list;
  return TRUE;
}

static BOOL _ClearTextLine(HDC dc, int x, int y, int width, int height) {
  // Paints the line white with the stock white pen and brush, then restores the objects the DC
  // had.
  HGDIOBJ pen = SelectObject(dc, GetStockObject(WHITE_PEN));
  HGDIOBJ brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Rectangle(dc, x, y, x + width, y + height);
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  return TRUE;
}

LONG QVGetFormNames(HANDLE printer, HWND window, LONG** numbers, CHAR (**names)[25]) {
  *numbers = nullptr;
  *names = nullptr;
  // The two arrays run in parallel, a number and a 25-character name per form, each name forced to
  // end in a zero; on any failure both are freed and 0 returned. The caller frees them with
  // QvSysFree.
  LONG n = QVCallGetFormListNum(printer);
  if (n <= 0) return 0;
  *numbers = (LONG*)QvSysAlloc((SIZE_T)n * sizeof(LONG));
  *names = (CHAR(*)[25])QvSysAlloc((SIZE_T)n * 25);
  BYTE work[8] = {};
  if (*numbers && *names && QVCallGetFormList(printer, window, 0, n - 1, 0, work, *numbers, *names)) {
    for (LONG i = 0; i < n; ++i) (*names)[i][24] = 0;
    return n;
  }
  QvSysFree(*numbers);
  QvSysFree(*names);
  *numbers = nullptr;
  *names = nullptr;
  return 0;
}

// The name of an overlay form as the form-overlay DLL lists it (empty when not listed); 0 when
// the DLL lists no forms.
static BOOL _GetFormName(HANDLE printer, LONG number, LPSTR name) {
  name[0] = 0;
  LONG* numbers = nullptr;
  CHAR(*names)[25] = nullptr;
  LONG n = QVGetFormNames(printer, nullptr, &numbers, &names);
  for (LONG i = 0; i < n; ++i)
    if (numbers[i] == number) {
      memcpy(name, names[i], 25);
      break;
    }
  QvSysFree(numbers);
  QvSysFree(names);
  return n > 0;
}

static void _TextLine(HDC dc, int y, int width, int height, const WCHAR* text) {
  _ClearTextLine(dc, 0, y, width, height);
  int n = 0;
  while (text && text[n]) ++n;
  if (n) TextOutW(dc, 0, y, text, n);
}

static void _ResolutionText(const UiData* ui, WCHAR* out, int capacity) {
  const DEVMODEW* dm = ui->pDevmode;
  const ModelRecord* m = ui->pModel;
  out[0] = 0;
  // A model with a single resolution shows its dots per inch; otherwise string 1004 or 1005 is
  // chosen by whether the print quality is -4, and models with flag 0x4000 and private bit 2 clear
  // use 1006 or 1007 when bit 0x20 and bit 2 of private word 12 are both set.
  if (QVModelListCount(m, ui->dwModelSize, MODEL_LIST_RESOLUTION) == 1) {
    auto* e = (const ModelResolutionEntry*)QVModelListEntry(m, ui->dwModelSize, MODEL_LIST_RESOLUTION, 0);
    if (e) wsprintfW(out, u"%ddpi", (int)e->wDpi);
    return;
  }
  const WORD flags = QVPrivWord(dm, 0);
  UINT id;
  if ((m->wFlags76 & 0x4000) && !(flags & 2)) {
    BOOL cls = (flags & 0x20) && (QVPrivWord(dm, 12) & 2);
    if (dm->dmPrintQuality == -4)
      id = cls ? 1006 : 1004;
    else
      id = cls ? 1007 : 1005;
  } else {
    id = dm->dmPrintQuality == -4 ? 1004 : 1005;
  }
  QVLoadString(hModule, id, out, capacity, !ui->bLangSupport);
}

BOOL DrawCom1(HDC dc, UiData* ui, int left, int top, int width, int height) {
  (void)left;
  (void)top;
  const DEVMODEW* dm = ui->pDevmode;
  const int x0 = (width - 96) / 2, y0 = (height - 96) / 2;
  HIMAGELIST il = ui->himlSetting;
  if (il) ImageList_SetBkColor(il, GetSysColor(COLOR_WINDOW));
  // Portrait pictures start at index 0 and the rest at 21.
  const int base = dm->dmOrientation == 1 ? 0 : 21;
  const WORD blockFlags = QVPrivWord(dm, 1036);
  const BOOL layout = (blockFlags & 8) != 0;
  const WORD kind = QVPrivWord(dm, 1052), order = QVPrivWord(dm, 1054);
  const DWORD rotate = QVPrivDword(dm, 1048);
  const WORD flags = QVPrivWord(dm, 0);
  const BOOL zoom = (flags & 0x100) != 0;
  int marks;
  // marks is the first of the overlay pictures: the copies mark at marks, the form overlay mark at
  // marks + 1 and the binding marks from marks + 2.
  if (layout && kind != 3)
    marks = base == 0 ? 25 : 4;
  else
    marks = base + 4;
  int page;
  // With the layout bit, a landscape order 1, kind 2, rotated page gives 21 + 9 + 2 - 4 + 1 = 29;
  // without it, a portrait zoomed rotated page gives 0 + 1 + 2 = 3.
  if (layout) {
    page = base + 9 + 2 * (int)order;
    if (base != 0 && kind != 3) page -= 4;
    if (rotate) page += 1;
  } else {
    page = base + (zoom ? 1 : 0) + (rotate ? 2 : 0);
  }
  if (il) {
    // Indices outside the 41 pictures are not drawn.
    if (page >= 0 && page <= 40) ImageList_Draw(il, page, dc, x0, y0, ILD_NORMAL);
    if (blockFlags & 4) {
      RECT r{x0 + 74, y0 + 6, x0 + 91, y0 + 22};
      FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
      ImageList_Draw(il, 40, dc, x0, y0, ILD_TRANSPARENT);
      WORD binding = QVPrivWord(dm, 1038);
      // Only binding values 0 to 2 have a picture.
      if (binding <= 2) ImageList_Draw(il, marks + 2 + binding, dc, x0, y0, ILD_TRANSPARENT);
    }
    if (dm->dmCopies > 1) ImageList_Draw(il, marks, dc, x0, y0, ILD_TRANSPARENT);
    if (QVPrivDword(dm, 128)) ImageList_Draw(il, marks + 1, dc, x0, y0, ILD_TRANSPARENT);
  }
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int line = tm.tmHeight + tm.tmExternalLeading + 1;
  WCHAR text[300];
  memset(text, 0, sizeof text);
  // The form name is forced to end within CCHFORMNAME characters.
  memcpy(text, dm->dmFormName, sizeof dm->dmFormName);
  text[CCHFORMNAME - 1] = 0;
  _TextLine(dc, 0, width, line, text);
  WCHAR first[64] = {}, second[40] = {};
  if (zoom) {
    WCHAR v[16] = {};
    QVLoadString(hModule, 1014, v, 16, !ui->bLangSupport);
    // The percentage from the two private dwords at 52 and 56 is held to 50..200 before display.
    DWORD pct = GetSQRT((DWORD)QVPrivDword(dm, 52), (DWORD)QVPrivDword(dm, 56));
    if (pct < 50) pct = 50;
    if (pct > 200) pct = 200;
    wsprintfW(first, u" %s %d%%", v, (int)pct);
    memcpy(second, (const BYTE*)dm + QV_PUBLIC_SIZE + 62, 33 * sizeof(WCHAR));
    second[32] = 0;
  }
  _TextLine(dc, line, width, line, first);
  _TextLine(dc, 2 * line, width, line, second);
  // From the bottom: overlay form, watermark, graphics mode, resolution.
  text[0] = 0;
  // The overlay line is filled only when private dword 128 is 1; the form's name is widened byte
  // by byte, at most 31 characters.
  if (QVPrivDword(dm, 128) == 1) {
    CHAR name[32] = {};
    _GetFormName(ui->hPrinter, (LONG)QVPrivDword(dm, 132), name);
    for (int i = 0; i < 31 && name[i]; ++i) text[i] = (BYTE)name[i], text[i + 1] = 0;
  }
  _TextLine(dc, height - line, width, line, text);
  text[0] = 0;
  // The watermark name needs bit 0x100 of private word 416, a loaded name function and bit 1 of
  // bFlags.
  if ((QVPrivWord(dm, 416) & 0x100) && ui->QVTAGGetSubName && (ui->bFlags & 1)) {
    CHAR name[260] = {};
    ui->QVTAGGetSubName(ui->hTagStore, QVPrivWord(dm, 418), name, 1);
    name[259] = 0;
    for (int i = 0; i < 259 && name[i]; ++i) text[i] = (BYTE)name[i], text[i + 1] = 0;
  }
  _TextLine(dc, height - 2 * line, width, line, text);
  text[0] = 0;
  // The graphics mode line is left empty when private bit 2 is set.
  if (!(flags & 2)) {
    UINT id = (flags & 0x800) ? 1016 : (flags & 0x20) ? 1010 : 1009;
    QVLoadString(hModule, id, text, 64, !ui->bLangSupport);
  }
  _TextLine(dc, height - 3 * line, width, line, text);
  _ResolutionText(ui, text, 64);
  _TextLine(dc, height - 4 * line, width, line, text);
  return TRUE;
}

// ---- Help

namespace {
// Counts vHelpInit calls; vHelpDone closes WinHelp only when the count is exactly 1, then resets
// it.
DWORD cHelpInit = 0;
// Help path built by vShowHelp and reused by vHelpDone.
WCHAR wcbuf2[260];
#if defined(QV_NT40)
const char16_t kHelpFile[] = u"QVPROP40.HLP";
#else
const char16_t kHelpFile[] = u"QVPROP35.HLP";
#endif

// The directory is looked up on the printer's own server; the spare WCHAR plus LPTR zero-fill
// keeps the result terminated. The caller frees it with LocalFree.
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
  // At most 258 directory characters, a backslash when there is room and the file name up to 259
  // characters, so the terminator always fits in the 260-character buffer.
  for (size_t i = 0; dir[i] && n < 258; ++i) wcbuf2[n++] = dir[i];
  if (n < 258) wcbuf2[n++] = u'\\';
  for (size_t i = 0; kHelpFile[i] && n < 259; ++i) wcbuf2[n++] = kHelpFile[i];
  wcbuf2[n] = 0;
  LocalFree(dir);
  WinHelpW(hwnd, wcbuf2, command, data);
}

// Control id to help context pairs, ended by {0, 0}; several controls share one context.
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

// ---- Small steps every document page and dialog takes

void QVRedrawPreview(HWND dlg, int id) {
  // Reselecting item 0 and invalidating with erase makes the owner-drawn item paint again.
  SendDlgItemMessageW(dlg, id, LB_SETCURSEL, 0, 0);
  InvalidateRect(GetDlgItem(dlg, id), nullptr, TRUE);
}

void QVDestroyControls(HWND dlg, std::initializer_list<int> ids) {
  // Ids with no window are skipped, so these helpers accept controls already destroyed.
  for (int id : ids)
    if (HWND w = GetDlgItem(dlg, id)) DestroyWindow(w);
}

void QVEnableControls(HWND dlg, std::initializer_list<int> ids, BOOL on) {
  for (int id : ids)
    if (HWND w = GetDlgItem(dlg, id)) EnableWindow(w, on);
}

void QVWarn(HWND dlg, const UiData* ui, UINT title, UINT text) {
  ThrowMessage(dlg, ui->bLangSupport, title, text, MB_OK | MB_ICONEXCLAMATION);
}

BOOL QVAsk(HWND dlg, const UiData* ui, UINT title, UINT text) {
  // A string load failure gives -1, which counts as No.
  return ThrowMessage(dlg, ui->bLangSupport, title, text, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

void QVCheck(HWND dlg, int id, BOOL on) { CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }

void QVStartPreview(HWND dlg, UiData* ui) {
  MakeCom1ImageList(ui);
  // The preview list box 10003 gets one selected empty item to draw.
  SendDlgItemMessageW(dlg, 10003, LB_ADDSTRING, 0, (LPARAM)u"");
  SendDlgItemMessageW(dlg, 10003, LB_SETCURSEL, 0, 0);
}

BOOL QVJoinDriverFile(const CHAR* name, CHAR* out) {
  constexpr size_t kMax = sizeof(StampMark::szText);
  const size_t n = strnlen(name, kMax);
  // Only plain file names are joined: empty, over-long, ".", ".." and names with a slash,
  // backslash or colon give FALSE.
  if (n == 0 || n >= kMax || strpbrk(name, "\\/:") || strcmp(name, "..") == 0 || strcmp(name, ".") == 0)
    return FALSE;
  LPSTR path = QVMakePrinterDirFullPath(name);
  if (!path) return FALSE;
  const size_t len = strlen(path);
  // out is written, zero-padded to kMax, only when the full path is shorter than kMax; otherwise
  // it is left as it was.
  const BOOL fits = len < kMax;
  if (fits) {
    memset(out, 0, kMax);
    memcpy(out, path, len);
  }
  LocalFree(path);
  return fits;
}

BOOL QVTakeStoredStamp(UiData* ui, WORD id, StampMark* rec, BOOL whole) {
  StampMark s{};
  // When the stored record cannot be read, FALSE is returned and rec is untouched.
  if (!ui->QVTAGGetSubstance(ui->hTagStore, id, &s, (WORD)sizeof s, ui->wStoreCategory)) return FALSE;
  CHAR name[sizeof s.szText] = {};
  const BOOL predefined = ui->QVTAGGetSubName(ui->hTagStore, id, name, ui->wStoreCategory) == 1;
  // Whole or user-defined, modifiable records are copied entire; predefined ones give only kind,
  // text and flag bit 2; a user-defined record that may not be modified keeps everything but its
  // id.
  if (whole || (!predefined && ui->bMayModify)) {
    *rec = s;
  } else if (predefined) {
    rec->wKind = s.wKind;
    memcpy(rec->szText, s.szText, sizeof s.szText);
    rec->wFlags = (WORD)((rec->wFlags & ~2) | (s.wFlags & 2));
  }
  // The stored record's own id field is not trusted: the record keeps the id it is stored under.
  rec->wId = id;
  return TRUE;
}

void StampBitMapMoving(UiData* ui) {
  PrivateDevmode* p = QVPrivate(ui->pDevmode);
  const StampMark& s = p->stamp;
  // With flag bit 2 clear the text is used as is, the field cleared first so it stays zero-padded.
  if (!(s.wFlags & 2)) {
    memset(p->szStampBitmap, 0, sizeof p->szStampBitmap);
    memcpy(p->szStampBitmap, s.szText, strnlen(s.szText, sizeof s.szText - 1));
    return;
  }
  CHAR full[sizeof s.szText];
  // With flag bit 2 set the text is a file name joined to the driver directory; when that fails
  // the field keeps its old value.
  if (QVJoinDriverFile(s.szText, full)) memcpy(p->szStampBitmap, full, sizeof full);
}

BOOL QVLoadModelDevmode(const UiData* ui, DEVMODEW* out) {
  return QVGetDefDevmode(hModule, out, ui->pModel, ui->dwModelSize, ui->hPrinter, ui->pFormBase, nullptr);
}

// ---- Zoom

// The smaller of the two per-axis ratios from a paper to the zoom output paper.
LONG QVZoomRatio(const UiData* ui, WORD paper) {
  // Each ratio stays 100 unless QVGetZoomRatio sets it; {80, 95} returns 80.
  LONG r[2] = {100, 100};
  QVGetZoomRatio(ui->pFormBase, QVPrivWord(ui->pDevmode, 60), paper, r);
  return r[0] < r[1] ? r[0] : r[1];
}

// 1 when the paper is in the list and, where the paper table knows its size, fits the model's
// largest paper at the model's resolution.
BOOL OutputPaperCheck(const UiData* ui, WORD form) {
  const FormEntry* e = QVFindForm(ui->pFormBase, form);
  if (!e) return FALSE;
  WORD w = 0, l = 0;
  // When the paper's size is unknown, the result is TRUE only when bit 1 of the entry's flags is
  // clear.
  if (!QVGetPaperMMSize(e->wPaperId, ui->pPaperTable, &w, &l)) return !(e->wFlags & 1);
  const ModelRecord* m = ui->pModel;
  // Each size is scaled by resolution / 254 and compared with the model's maximum, e.g. 2100 at
  // 600 gives 4960.
  return (DWORD)w * m->wXRes / 254 <= m->wMaxWidth && (DWORD)l * m->wYRes / 254 <= m->wMaxLength;
}

int QVMessage(HWND hwnd, const UiData* ui, UINT title, UINT text, UINT type) {
  WCHAR t[160] = {}, m[512];
  // A title id of 0 loads nothing and shows the box with no caption text; -1 on any load failure.
  if (title && QVLoadString(hModule, title, t, 160, !ui->bLangSupport) <= 0) return -1;
  if (QVLoadString(hModule, text, m, 512, !ui->bLangSupport) <= 0) return -1;
  return MessageBoxW(hwnd, m, title ? t : nullptr, type);
}

BOOL QVGetEditAnsi(HWND dlg, int id, CHAR* out, int size) {
  memset(out, 0, (size_t)size);
  HWND edit = GetDlgItem(dlg, id);
  const int len = edit ? GetWindowTextLengthW(edit) : 0;
  // A missing or empty edit control gives TRUE with out all zeros.
  if (len <= 0) return TRUE;
  LPWSTR w = (LPWSTR)LocalAlloc(LPTR, ((size_t)len + 1) * sizeof(WCHAR));
  if (!w) return FALSE;
  const int got = GetWindowTextW(edit, w, len + 1);
  // Whole characters while they fit; a pair of surrogates is never split.
  int n = got < size - 1 ? got : size - 1;
  BOOL lost = FALSE;
  for (; n > 0; --n) {
    // A cut just before a low surrogate would split a pair, so that length is skipped.
    if (n < got && w[n] >= 0xDC00 && w[n] <= 0xDFFF) continue;
    lost = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, w, n, nullptr, 0, nullptr, &lost);
    if (bytes > 0 && bytes <= size - 1 && WideCharToMultiByte(CP_ACP, 0, w, n, out, size - 1, nullptr, &lost) == bytes)
      break;
    memset(out, 0, (size_t)size);
  }
  LocalFree(w);
  // TRUE only when the whole text converted without default characters; with size 8 and a
  // 10-character text, 7 characters are kept and FALSE is returned.
  return n == got && !lost;
}

int QVEditNumber(HWND dlg, int id, int lo, int hi, int* value) {
  WCHAR t[16] = {};
  // Texts of 15 or more characters give -1 before parsing.
  if (GetWindowTextLengthW(GetDlgItem(dlg, id)) >= 15) return -1;
  GetDlgItemTextW(dlg, id, t, 16);
  const WCHAR* p = t;
  // A leading minus is accepted only when lo is negative, and then the digits may not exceed -lo.
  const BOOL minus = lo < 0 && *p == u'-';
  if (minus) ++p;
  const int most = minus ? -lo : hi;
  int v = 0;
  const WCHAR* digits = p;
  for (; *p >= u'0' && *p <= u'9'; ++p)
    if ((v = v * 10 + (*p - u'0')) > most) return -1;
  if (*p) return -1;
  // No digits, as with an empty text or a lone minus, gives 0, as does a value below lo such as 5
  // with lo 10; only 1 stores the value.
  if (p == digits) return 0;
  if (minus) v = -v;
  if (v < lo || v > hi) return 0;
  *value = v;
  return 1;
}
