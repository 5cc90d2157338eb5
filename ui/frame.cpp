// The frame of the user-interface DLL: the per-sheet record, the page table, the spooler's
// document and printer property entries and the two roads by which a sheet is shown.
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/kernel/files.h"
#include "settings/helpers.h"
#include "settings/property.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "ui/bidi.h"
#include "ui/uidata.h"

// Holds the per-sheet UiData record and the page table, and implements the spooler's entry points
// for document and printer properties. FillUiData gathers the model, paper and form tables, the
// device property, a working device mode, the substitution table and the optional tag library into
// one record, and FreeUiData releases all of it. Each page reaches the record through the
// PROPSHEETPAGE lParam that QVPageInit stores in its window. Under QV_NT40 the sheets are built
// through the common property sheet library by the Drv...PropertySheets callbacks; otherwise
// _RunSheet shows them with PropertySheetW. A page's apply sets its bit in dwDocPageBits or
// dwDevPageBits, and only a full set lets the result reach the caller or the printer.
HMODULE hModule = nullptr;

namespace {

// Matches HEAP_NO_SERIALIZE, so the sheet heap takes no lock.
constexpr DWORD kHeapNoSerialize = 0x00000001;

// One row per page kind holds its dialog template, procedure, sheet, applied bit, a refresh bit
// and its help context. bPrinter selects whether the applied bit goes to the printer or the
// document set.
struct PageKind {
  WORD wKind;
  WORD wTemplate;
  DLGPROC pfnProc;      // NULL: the page is not part of this driver yet
  BOOL bPrinter;
  DWORD dwPageBit;
  WORD wRefreshBit;
  DWORD dwHelpContext;
};

// Every kind appears once, and each procedure once, which _KindOfRecord relies on. The utility
// pages have applied bit 0, so their apply sets nothing.
const PageKind kPages[] = {
    {QV_PAGE_PRINTER, 2000, fnPrinterPage, TRUE, 1, 1, 160000},
    {QV_PAGE_EQUIPMENT, 2001, fnEquipmentPage, TRUE, 2, 4, 170000},
    {QV_PAGE_SUBSTITUTE, 2002, fnSubstitutePage, TRUE, 4, 2, 180000},
    {QV_PAGE_BASE, 2004, fnBasePage, FALSE, 1, 4, 2000},
    {QV_PAGE_LAYOUT, 2005, fnLayoutPage, FALSE, 2, 2, 3000},
    {QV_PAGE_FONT, 2007, fnFontPage, FALSE, 4, 1, 5000},
    {QV_PAGE_GRAPHICS, 2006, fnGraphicsPage, FALSE, 8, 0x10, 4000},
    {QV_PAGE_ADVANCED, 2008, fnAdvancedPage, FALSE, 0x10, 8, 6000},
    {QV_PAGE_PANEL, 2009, fnPanelPage, FALSE, 0x20, 0x20, 7000},
    {QV_PAGE_UTILITY_PRT, 2003, fnUtilityPrtPage, TRUE, 0, 0, 190000},
    {QV_PAGE_UTILITY_DOC, 2010, fnUtilityDocPage, FALSE, 0, 0, 192000},
    {QV_PAGE_OVERLAY, 2011, fnOverlayPage, FALSE, 0x40, 0x40, 210000},
};

const PageKind* _FindPage(WORD kind) {
  for (const PageKind& p : kPages)
    if (p.wKind == kind) return &p;
  return nullptr;
}

BOOL _HasStatusMonitor(const UiData* ui) { return !(ui->pModel->wFlags76 & QV_MODEL_NO_STATUS_MONITOR); }

// Copies dmSize plus dmDriverExtra bytes of the working mode. The entry points report
// QV_DEVMODE_SIZE as the size out must have.
void _CopyDevmodeOut(const UiData* ui, DEVMODEW* out) {
  memcpy(out, ui->pDevmode, (size_t)ui->pDevmode->dmSize + ui->pDevmode->dmDriverExtra);
}

BOOL _WantsCopy(DWORD fMode) { return (fMode & (DM_UPDATE | DM_COPY)) != 0; }

// Writes the property record and the halftone data when every opened page applied and the
// user may change the printer; FALSE when a write was due and failed.
BOOL _StorePrinterResult(UiData* ui) {
  // Nothing is written, and TRUE is returned, while a printer page is unapplied or the user lacks
  // permission, so such sheets leave the printer data untouched.
  if (ui->dwDevPageBits != QV_DEV_PAGES_ALL || !ui->bMayModify) return TRUE;
  // A damaged substitution table that the page did not store is replaced by the one shown.
  if (ui->bSubstDamaged && !QVSaveSubstTable(ui, ui->wSubstCount, ui->pSubstTable)) return FALSE;
  // The property record is written first, and the halftone data only if that write succeeds.
  return QVSetPrinterData(ui->hPrinter, ui->pDeviceProperty) && bSaveDeviceHTData(ui, ui->hPrinter, FALSE);
}

// Builds the page records of the kinds in order; FALSE when one cannot be had.
BOOL _MakePages(UiData* ui, const WORD* kinds, int n, PROPSHEETPAGEW** out, int* made) {
  *made = 0;
  // Kinds without a procedure, and the two utility pages when there is no status monitor, are
  // skipped, so made may be less than n. out must hold n entries.
  for (int i = 0; i < n; ++i) {
    const PageKind* k = _FindPage(kinds[i]);
    if (!k || !k->pfnProc) continue;  // a page this driver does not carry yet
    if ((kinds[i] == QV_PAGE_UTILITY_PRT || kinds[i] == QV_PAGE_UTILITY_DOC) && !_HasStatusMonitor(ui)) continue;
    PROPSHEETPAGEW* p = PrepareDataForCommonUi(ui, kinds[i]);
    // A failed allocation stops the build. Records already made stay in the sheet heap and go with
    // it.
    if (!p) return FALSE;
    out[(*made)++] = p;
  }
  return TRUE;
}

// Where a page kind's handle is kept.
HPROPSHEETPAGE* _PageSlot(UiData* ui, WORD kind) {
  // Printer pages use four slots and document pages eight. A kind not listed gives NULL.
  switch (kind) {
    case QV_PAGE_PRINTER: return &ui->hPrnPage[0];
    case QV_PAGE_EQUIPMENT: return &ui->hPrnPage[1];
    case QV_PAGE_SUBSTITUTE: return &ui->hPrnPage[2];
    case QV_PAGE_UTILITY_PRT: return &ui->hPrnPage[3];
    case QV_PAGE_BASE: return &ui->hDocPage[0];
    case QV_PAGE_LAYOUT: return &ui->hDocPage[1];
    case QV_PAGE_GRAPHICS: return &ui->hDocPage[2];
    case QV_PAGE_FONT: return &ui->hDocPage[3];
    case QV_PAGE_ADVANCED: return &ui->hDocPage[4];
    case QV_PAGE_PANEL: return &ui->hDocPage[5];
    case QV_PAGE_OVERLAY: return &ui->hDocPage[6];
    case QV_PAGE_UTILITY_DOC: return &ui->hDocPage[7];
  }
  return nullptr;
}

// Looks the kind up by the record's dialog procedure, which works because no procedure repeats in
// kPages. It returns 0 when none matches.
WORD _KindOfRecord(const PROPSHEETPAGEW* p) {
  for (const PageKind& k : kPages)
    if (k.pfnProc == p->pfnDlgProc) return k.wKind;
  return 0;
}

// The printer's substitution table from printer data, or the model's default table when the
// printer keeps none or keeps one whose count and size disagree (marked damaged, so that the
// printer sheet's apply stores a sound one); FALSE when no table can be had.
BOOL _LoadSubstTable(UiData* ui, HANDLE printer) {
  // The count is read first. A count of 0, a value of the wrong size or a count above 65535 skips
  // the stored table, and the table read must return exactly count entries.
  DWORD type = 0, got = 0, count = 0;
  DWORD status = GetPrinterDataW(printer, const_cast<LPWSTR>(u"QVNumberTTSTable"), &type, (LPBYTE)&count,
                                 sizeof count, &got);
  if (status == ERROR_SUCCESS && got == sizeof count && count != 0 && count <= 0xFFFF) {
    DWORD bytes = count * (DWORD)sizeof(TTSubstEntry);
    TTSubstEntry* table = (TTSubstEntry*)QvSysAlloc(bytes);
    if (!table) return FALSE;
    got = 0;
    status = GetPrinterDataW(printer, const_cast<LPWSTR>(u"QVTTSTable"), &type, (LPBYTE)table, bytes, &got);
    if (status == ERROR_SUCCESS && got == bytes) {
      ui->pSubstTable = table;
      ui->wSubstCount = (WORD)count;
      return TRUE;
    }
    QvSysFree(table);
    ui->bSubstDamaged = TRUE;
  } else if ((status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && (got != sizeof count || count > 0xFFFF)) {
    ui->bSubstDamaged = TRUE;
  }
  // The model's default table serves both when none is stored and when the stored one is damaged.
  DWORD n = 0;
  ui->pSubstTable = QVGetDefaultSubstTable(hModule, printer, ui->pModel->wSubstTableId, &n);
  if (!ui->pSubstTable) return FALSE;
  ui->wSubstCount = (WORD)n;
  return TRUE;
}

static BOOL _SetData(HANDLE printer, LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
  return QvSysSetPrinterData(printer, name, type, (const BYTE*)data, bytes) == ERROR_SUCCESS;
}

// Returns FALSE only when a complete tag library is found but its store does not open. With no
// library, the entry pointers stay NULL from the zeroed record.
BOOL _LoadTagDll(UiData* ui) {
  ui->hTagDll = GetTagDll();
  if (!ui->hTagDll) return TRUE;
  HMODULE m = ui->hTagDll;
  ui->QVTAGGetSubID = (PFNQVTAGGETSUBID)GetProcAddress(m, "QVTAGGetSubID");
  ui->QVTAGGetSubName = (PFNQVTAGGETSUBNAME)GetProcAddress(m, "QVTAGGetSubName");
  ui->QVTAGGetSubstance = (PFNQVTAGGETSUBSTANCE)GetProcAddress(m, "QVTAGGetSubstance");
  ui->QVTAGSubChange = (PFNQVTAGSUBCHANGE)GetProcAddress(m, "QVTAGSubChange");
  ui->QVTAGSubDelete = (PFNQVTAGSUBDELETE)GetProcAddress(m, "QVTAGSubDelete");
  ui->QVTAGSubInsert = (PFNQVTAGSUBINSERT)GetProcAddress(m, "QVTAGSubInsert");
  ui->QVTAGOpenTag = (PFNQVTAGOPENTAG)GetProcAddress(m, "QVTAGOpenTag");
  ui->QVTAGMergeDat = (PFNQVTAGMERGEDAT)GetProcAddress(m, "QVTAGMergeDat");
  ui->QVTAGCloseTag = (PFNQVTAGCLOSETAG)GetProcAddress(m, "QVTAGCloseTag");
  BOOL complete = ui->QVTAGGetSubID && ui->QVTAGGetSubName && ui->QVTAGGetSubstance && ui->QVTAGSubChange &&
                  ui->QVTAGSubDelete && ui->QVTAGSubInsert && ui->QVTAGOpenTag && ui->QVTAGMergeDat &&
                  ui->QVTAGCloseTag;
  if (!complete) {
    // A library that lacks an entry counts as absent.
    FreeLibrary(m);
    ui->hTagDll = nullptr;
    ui->QVTAGGetSubID = nullptr;
    ui->QVTAGGetSubName = nullptr;
    ui->QVTAGGetSubstance = nullptr;
    ui->QVTAGSubChange = nullptr;
    ui->QVTAGSubDelete = nullptr;
    ui->QVTAGSubInsert = nullptr;
    ui->QVTAGOpenTag = nullptr;
    ui->QVTAGMergeDat = nullptr;
    ui->QVTAGCloseTag = nullptr;
    return TRUE;
  }
  LPSTR shared = QVMakePrinterDirFullPath("QVPSTMPE.DAT");
  LPSTR user = QVMakePrinterDirFullPath("QVPUSE%d.STM");
  WORD opened = 0;
  // The store opens on a shared file and a per-user file pattern in the printer directory. Only a
  // result of 1 counts as opened.
  if (shared && user) opened = ui->QVTAGOpenTag(&ui->hTagStore, shared, user);
  if (shared) LocalFree(shared);
  if (user) LocalFree(user);
  if (opened != 1) return FALSE;
  // Bit 1 of bFlags records the open store, which FreeUiData closes through QVTAGCloseTag before
  // freeing the library.
  ui->bFlags |= 1;
  return TRUE;
}

}  // namespace

// Writes the table before its count. bSubstDamaged is cleared only when both writes succeed, and
// the result of the restoring write is ignored.
BOOL QVSaveSubstTable(UiData* ui, WORD count, const TTSubstEntry* table) {
  BOOL ok = _SetData(ui->hPrinter, u"QVTTSTable", REG_BINARY, table, (DWORD)count * sizeof(TTSubstEntry));
  if (ok) {
    DWORD stored = count;
    ok = _SetData(ui->hPrinter, u"QVNumberTTSTable", REG_DWORD, &stored, sizeof stored);
    // The table goes back to the one the count still describes.
    if (!ok && !ui->bSubstDamaged)
      _SetData(ui->hPrinter, u"QVTTSTable", REG_BINARY, ui->pSubstTable, (DWORD)ui->wSubstCount * sizeof(TTSubstEntry));
  }
  if (ok) ui->bSubstDamaged = FALSE;
  return ok;
}

DWORD QVPageHelpContext(WORD kind) {
  const PageKind* k = _FindPage(kind);
  return k ? k->dwHelpContext : 0;
}

// Loads the printer's settings and keeps only the model record, which the caller then owns.
// driverName32 receives up to 31 characters of the ANSI model name, widened byte by byte and
// zero-filled to 32.
ModelRecord* GetLogPrinter(HANDLE printer, WCHAR* driverName32, DWORD* modelSize) {
  QVPrinterSettings s{};
  if (!QVLoadPrinterSettings(hModule, printer, &s)) return nullptr;
  ModelRecord* model = s.pModel;
  if (modelSize) *modelSize = s.dwModelSize;
  if (driverName32) {
    memset(driverName32, 0, 32 * sizeof(WCHAR));
    for (int i = 0; i < 31 && model->szName[i]; ++i) driverName32[i] = (WCHAR)(BYTE)model->szName[i];
  }
  // Clearing pModel first keeps the returned record from being freed with the rest of the
  // settings.
  s.pModel = nullptr;
  QVFreePrinterSettings(&s);
  return model;
}

// Builds the sheet record inside a private heap that FreeUiData destroys. Mode 1 is the printer
// sheet and skips the working device mode; the document road passes 2, or 3 for DM_ADVANCED. On
// any failure the partly filled record is released and NULL returned.
UiData* FillUiData(HANDLE printer, const DEVMODEW* pdmIn, WORD mode) {
  HANDLE heap = HeapCreate(kHeapNoSerialize, 8192, 0);
  if (!heap) return nullptr;
  UiData* ui = (UiData*)HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(UiData));
  if (!ui) {
    HeapDestroy(heap);
    return nullptr;
  }
  ui->hHeap = heap;
  QVPrinterSettings s{};
  // Only the heap needs freeing here, since the record lives in it and nothing else is held yet.
  if (!QVLoadPrinterSettings(hModule, printer, &s)) {
    HeapDestroy(heap);
    return nullptr;
  }
  // The record owns what the settings library loaded from here on.
  ui->pModel = s.pModel;
  ui->dwModelSize = s.dwModelSize;
  ui->pPaperTable = s.pPaper;
  ui->pFormBase = s.pForms;
  // The record is zeroed, so the driver name stays terminated after at most 31 characters.
  for (int i = 0; i < 31 && s.pModel->szName[i]; ++i) ui->wszDriverName[i] = (WCHAR)(BYTE)s.pModel->szName[i];
  ui->pDeviceProperty = (DeviceProperty*)LocalAlloc(LPTR, sizeof(DeviceProperty));
  ui->pDevmode = (DEVMODEW*)LocalAlloc(LPTR, QV_DEVMODE_SIZE);
  // The tables still belong to s at this point. They are freed through s, and the record's
  // pointers are cleared so FreeUiData does not free them a second time.
  if (!ui->pDeviceProperty || !ui->pDevmode) {
    QVFreePrinterSettings(&s);
    ui->pModel = nullptr;
    ui->pPaperTable = nullptr;
    ui->pFormBase = nullptr;
    FreeUiData(ui);
    return nullptr;
  }
  *ui->pDeviceProperty = s.property;
  WCHAR name[32] = {};
  // The port name is written at byte 792 of the device property, cut to 31 characters.
  if (QVGetPrinterPortName(printer, name, 2)) {
    name[31] = 0;
    memcpy((BYTE*)ui->pDeviceProperty + 792, name, sizeof name);
  }
  // From here the tables belong to the record. Clearing them in s keeps the later
  // QVFreePrinterSettings calls from freeing them.
  s.pModel = nullptr;
  s.pPaper = nullptr;
  s.pForms = nullptr;
  if (mode != 1) {
    // This copy of the settings points at the record's own tables. QVGetWorkingDevmode builds the
    // working mode from them and pdmIn.
    QVPrinterSettings road{};
    road.hModule = hModule;
    road.hPrinter = printer;
    road.lModelId = s.lModelId;
    road.pModel = ui->pModel;
    road.dwModelSize = ui->dwModelSize;
    road.pPaper = ui->pPaperTable;
    road.pForms = ui->pFormBase;
    road.property = *ui->pDeviceProperty;
    road.bPropertyStored = s.bPropertyStored;
    if (!QVGetWorkingDevmode(&road, pdmIn, ui->pDevmode)) {
      QVFreePrinterSettings(&s);
      FreeUiData(ui);
      return nullptr;
    }
#if defined(QV_NT40)
    // The registry's mailbox number is used unless it reports -1, in which case the word at byte
    // 784 of the device property is used.
    if (ui->pModel->wFlags78 & 1) {
      LONG box = QVRegGetMailBoxNumber(printer);
      if (box == -1)
        memcpy(&ui->wMailBox, (const BYTE*)ui->pDeviceProperty + 784, 2);
      else
        ui->wMailBox = (WORD)box;
    }
#else
    ui->wMailBox = QVPrivWord(ui->pDevmode, 1070);
#endif
  }
  QVFreePrinterSettings(&s);
  if (!_LoadSubstTable(ui, printer)) {
    FreeUiData(ui);
    return nullptr;
  }
  ui->hPrinter = printer;
  ui->wMode = mode;
  ui->bLangSupport = QVLangIsSupport();
  vGetDeviceHTData(ui, printer, nullptr);
  if (!_LoadTagDll(ui)) {
    FreeUiData(ui);
    return nullptr;
  }
  // Without the tag library, bit 0x100 of private word 416 is cleared in the working mode.
  if (!ui->hTagDll) QVSetPrivWord(ui->pDevmode, 416, (WORD)(QVPrivWord(ui->pDevmode, 416) & ~0x100));
  // Bit 2 of bFlags records that QVFORMOV.DLL exists in the printer directory. When the file
  // cannot be opened, private dword 128 is zeroed instead.
  if (LPSTR path = QVMakePrinterDirFullPath("QVFORMOV.DLL")) {
    HANDLE f = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      ui->bFlags |= 2;
      CloseHandle(f);
    } else {
      QVSetPrivDword(ui->pDevmode, 128, 0);
    }
    LocalFree(path);
  }
  return ui;
}

// Releases in the reverse order of FillUiData. The tag store closes before its library is freed,
// the tables go through a settings record, and the heap goes last because the record itself lives
// in it.
void FreeUiData(UiData* ui) {
  if (!ui) return;
  if ((ui->bFlags & 1) && ui->QVTAGCloseTag) ui->QVTAGCloseTag(ui->hTagStore);
  if (ui->hTagDll) FreeLibrary(ui->hTagDll);
  QVDevFontFreeList(ui);
  QVPrinterSettings s{};
  s.pModel = ui->pModel;
  s.pPaper = ui->pPaperTable;
  s.pForms = ui->pFormBase;
  QVFreePrinterSettings(&s);
  if (ui->pDeviceProperty) LocalFree(ui->pDeviceProperty);
  if (ui->pDevmode) LocalFree(ui->pDevmode);
  if (ui->pSubstTable) QvSysFree(ui->pSubstTable);
  for (HBITMAP b : ui->hbmSlot)
    if (b) DeleteObject(b);
  if (ui->hbmUtility) DeleteObject(ui->hbmUtility);
  if (ui->himlSetting) ImageList_Destroy(ui->himlSetting);
  if (ui->himlDither) ImageList_Destroy(ui->himlDither);
  HeapDestroy(ui->hHeap);
}

// Allocates the page record in the sheet heap, so it lives until FreeUiData. lParam carries the
// sheet record to QVPageInit.
PROPSHEETPAGEW* PrepareDataForCommonUi(UiData* ui, WORD kind) {
  const PageKind* k = _FindPage(kind);
  if (!k) return nullptr;
  PROPSHEETPAGEW* p = (PROPSHEETPAGEW*)HeapAlloc(ui->hHeap, HEAP_ZERO_MEMORY, sizeof(PROPSHEETPAGEW));
  if (!p) return nullptr;
  p->dwSize = sizeof(PROPSHEETPAGEW);
  p->dwFlags = PSP_HASHELP;
  p->hInstance = hModule;
  // With language support the template id is 1000 lower; for example, the Font page's 2007 becomes
  // 1007.
  p->pszTemplate = MAKEINTRESOURCEW(ui->bLangSupport ? k->wTemplate - 1000 : k->wTemplate);
  p->pfnDlgProc = k->pfnProc;
  p->lParam = (LPARAM)ui;
  return p;
}

// Stores the record in the page window's user data for QVPageData. A NULL record is stored too,
// and the page's init then returns FALSE.
UiData* QVPageInit(HWND page, LPARAM lp) {
  const PROPSHEETPAGEW* p = (const PROPSHEETPAGEW*)lp;
  UiData* ui = p ? (UiData*)p->lParam : nullptr;
  SetWindowLongPtrW(page, GWL_USERDATA, (LONG_PTR)ui);
  return ui;
}

// Sets the page's applied bit in the printer or document set. Under QV_NT40 it also reports OK for
// that page's handle to the common sheet. PSNRET_NOERROR lets the sheet accept the apply.
void QVPageApplied(HWND page, UiData* ui, WORD kind) {
  const PageKind* k = _FindPage(kind);
  if (k) {
    if (k->bPrinter)
      ui->dwDevPageBits |= k->dwPageBit;
    else
      ui->dwDocPageBits |= k->dwPageBit;
  }
#if defined(QV_NT40)
  HPROPSHEETPAGE* slot = _PageSlot(ui, kind);
  if (ui->pfnComPropSheet && slot) ui->pfnComPropSheet(ui->hComPropSheet, CPSFUNC_SET_RESULT, (LPARAM)*slot, CPSUI_OK);
#endif
  SetWindowLongPtrW(page, DWL_MSGRESULT, PSNRET_NOERROR);
}

// Under QV_NT35, dialogs and statics paint transparently over a light gray stock brush, and
// buttons get the button face color. Other builds return FALSE and leave colors to the system.
BOOL QVGrayPaint(UINT msg, WPARAM wp, INT_PTR* result) {
#if defined(QV_NT35)
  HDC dc = (HDC)wp;
  switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      SetBkMode(dc, TRANSPARENT);
      break;
    case WM_CTLCOLORBTN:
      SetBkMode(dc, OPAQUE);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      break;
    default:
      return FALSE;
  }
  *result = (INT_PTR)GetStockObject(LTGRAY_BRUSH);
  return TRUE;
#else
  (void)msg;
  (void)wp;
  (void)result;
  return FALSE;
#endif
}

// Each owner-drawn item is as tall as its control's client area.
BOOL QVMeasureOwnerList(HWND page, LPARAM lp) {
  MEASUREITEMSTRUCT* m = (MEASUREITEMSTRUCT*)lp;
  HWND box = m ? GetDlgItem(page, (int)m->CtlID) : nullptr;
  if (!box) return FALSE;
  RECT r{};
  GetClientRect(box, &r);
  m->itemHeight = (UINT)(r.bottom - r.top);
  return TRUE;
}

// Handles the messages every page shares. It returns TRUE with the message result in *result when
// it took the message, and FALSE to let the page go on.
BOOL QVPageCommon(HWND page, UINT msg, WPARAM wp, LPARAM lp, const HelpIdPair* table, WORD kind, INT_PTR* result) {
  if (QVGrayPaint(msg, wp, result)) return TRUE;
  UiData* ui = QVPageData(page);
  if (!ui) return FALSE;
  *result = TRUE;
  switch (msg) {
    case WM_HELP: {
      const HELPINFO* h = (const HELPINFO*)lp;
      if (!h) return FALSE;
      vShowHelp((HWND)h->hItemHandle, HELP_WM_HELP, (ULONG_PTR)table, ui->hPrinter);
      return TRUE;
    }
    case WM_CONTEXTMENU:
      vShowHelp((HWND)wp, HELP_CONTEXTMENU, (ULONG_PTR)table, ui->hPrinter);
      return TRUE;
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT* d = (const DRAWITEMSTRUCT*)lp;
      // Only control 10003 is drawn here, by DrawCom1 over its whole client rectangle.
      if (!d || d->CtlID != 10003) return FALSE;
      RECT r{};
      GetClientRect(d->hwndItem, &r);
      DrawCom1(d->hDC, ui, r.left, r.top, r.right, r.bottom);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == 10001 && HIWORD(wp) == BN_CLICKED) return OnAboutBtnPushed(page, ui);
      return FALSE;
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (!n) return FALSE;
      if (n->code == PSN_HELP) {
        vShowHelp(page, HELP_CONTEXT, QVPageHelpContext(kind), ui->hPrinter);
        return TRUE;
      }
      if (n->code == PSN_QUERYCANCEL) {
        vHelpDone(page);
        SetWindowLongPtrW(page, DWL_MSGRESULT, FALSE);  // the sheet may close
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// ---- The silent road and the document sheet

static LONG SimpleDocumentProperties(PDOCUMENTPROPERTYHEADER h) {
  // Shows no pages. fMode 0 or no output buffer only reports the size. Otherwise a working mode is
  // built from pdmIn and copied out when DM_UPDATE or DM_COPY is asked. It returns 1 (IDOK) on
  // success and -1 when the record cannot be built.
  h->cbOut = QV_DEVMODE_SIZE;
  if (h->fMode == 0 || !h->pdmOut) return QV_DEVMODE_SIZE;
  UiData* ui = FillUiData(h->hPrinter, h->pdmIn, 2);
  if (!ui) return -1;
  if (_WantsCopy(h->fMode)) _CopyDevmodeOut(ui, h->pdmOut);
  FreeUiData(ui);
  return 1;
}

// The sheet's title when the caller names no printer: the printer's whole name, kept in the
// sheet's heap; NULL when it cannot be had.
static LPWSTR _PrinterTitle(UiData* ui) {
  // The title is built once and kept in the sheet heap, so later calls return the same string, and
  // HeapDestroy releases it.
  if (ui->pwszTitle) return ui->pwszTitle;
  PRINTER_INFO_2W* info = QVGetPrinterInfo2(ui->hPrinter);
  if (!info) return nullptr;
  size_t n = 0;
  if (info->pPrinterName)
    while (info->pPrinterName[n]) ++n;
  ui->pwszTitle = (LPWSTR)HeapAlloc(ui->hHeap, HEAP_ZERO_MEMORY, (n + 1) * sizeof(WCHAR));
  if (ui->pwszTitle && n) memcpy(ui->pwszTitle, info->pPrinterName, n * sizeof(WCHAR));
  QvSysFree(info);
  return ui->pwszTitle;
}

#if defined(QV_NT40)

// Loads the common property sheet library for this one call and frees it afterwards. It returns -1
// when the library or its entry cannot be had.
static LONG CallComPstUI(HWND hwnd, PFNPROPSHEETUI fn, LPARAM lp, LPDWORD result) {
  HMODULE lib = LoadLibraryA(COMPSTUI_DLL_NAME);
  if (!lib) return -1;
  PFNCOMMONPROPSHEETUIW entry = (PFNCOMMONPROPSHEETUIW)GetProcAddress(lib, COMPSTUI_ENTRY_NAME);
  LONG r = entry ? entry(hwnd, fn, lp, result) : -1;
  FreeLibrary(lib);
  return r;
}

static void _InfoHeader(PPROPSHEETUI_INFO_HEADER info, LPWSTR title) {
  info->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
  info->pTitle = title;
  info->hInst = hModule;
  info->IconID = 0;
}

// Adds each page that was made to the common sheet and records its handle. It fails when a page
// cannot be added or none was made.
static BOOL _AddPages(UiData* ui, const WORD* kinds, int n) {
  // Eight slots match the longest kind list passed in.
  PROPSHEETPAGEW* pages[8];
  int made = 0;
  if (!_MakePages(ui, kinds, n, pages, &made)) return FALSE;
  for (int i = 0; i < made; ++i) {
    LONG_PTR h = ui->pfnComPropSheet(ui->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, (LPARAM)pages[i], 0);
    if (!h) return FALSE;
    *_PageSlot(ui, _KindOfRecord(pages[i])) = (HPROPSHEETPAGE)h;
  }
  return made > 0;
}

QV_EXPORT LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  // With no info this is a direct call carrying the header in lParam; under the common sheet the
  // header is lParamInit.
  PDOCUMENTPROPERTYHEADER h = (PDOCUMENTPROPERTYHEADER)(info ? info->lParamInit : lParam);
  if (!h) return -1;
  if (!info) return SimpleDocumentProperties(h);
  UiData* ui = (UiData*)info->UserData;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      ui = FillUiData(h->hPrinter, h->pdmIn, (h->fMode & DM_ADVANCED) ? 3 : 2);
      if (!ui) return -1;
      ui->bMayModify = !(h->fMode & DM_NOPERMISSION);
      ui->pfnComPropSheet = info->pfnComPropSheet;
      ui->hComPropSheet = info->hComPropSheet;
      // The applied bits start full. A page that clears its own bit on opening, as the Font page
      // does, must apply before the mode is copied out.
      ui->dwDocPageBits = QV_DOC_PAGES_ALL;
      static const WORD kinds[] = {QV_PAGE_BASE,     QV_PAGE_LAYOUT, QV_PAGE_GRAPHICS, QV_PAGE_FONT,
                                   QV_PAGE_ADVANCED, QV_PAGE_PANEL,  QV_PAGE_OVERLAY,  QV_PAGE_UTILITY_DOC};
      if (!_AddPages(ui, kinds, 8)) {
        FreeUiData(ui);
        return -1;
      }
      info->UserData = (ULONG_PTR)ui;
      info->Result = 0;
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      if (!ui) return -1;
      // The caller's printer name is preferred, and otherwise the printer's full name.
      _InfoHeader((PPROPSHEETUI_INFO_HEADER)lParam, h->pszPrinterName ? h->pszPrinterName : _PrinterTitle(ui));
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      if (!ui) return -1;
      FreeUiData(ui);
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT: {
      if (!ui) return -1;
      const SETRESULT_INFO* r = (const SETRESULT_INFO*)lParam;
      // A missing result record counts as cancel.
      LRESULT result = r ? r->Result : CPSUI_CANCEL;
      if (_WantsCopy(h->fMode)) {
        // OK reaches the caller only together with the device mode it asked for.
        if (ui->dwDocPageBits == QV_DOC_PAGES_ALL && h->pdmOut)
          _CopyDevmodeOut(ui, h->pdmOut);
        else
          result = CPSUI_CANCEL;
      }
      info->Result = (ULONG_PTR)result;
      return 1;
    }
  }
  return -1;
}

// The record is built in mode 1 with no device mode. Set-result writes printer data only through
// _StorePrinterResult, and a failed write turns the result into cancel.
QV_EXPORT LONG DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  (void)lParam;
  if (!info || !info->lParamInit) return -1;
  PDEVICEPROPERTYHEADER h = (PDEVICEPROPERTYHEADER)info->lParamInit;
  UiData* ui = (UiData*)info->UserData;
  if (info->Reason != PROPSHEETUI_REASON_INIT && !ui) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      ui = FillUiData(h->hPrinter, nullptr, 1);
      if (!ui) {
        SetLastError(ERROR_INVALID_DATA);
        return -1;
      }
      ui->bMayModify = !(h->Flags & DPS_NOPERMISSION);
      ui->pfnComPropSheet = info->pfnComPropSheet;
      ui->hComPropSheet = info->hComPropSheet;
      ui->dwDevPageBits = QV_DEV_PAGES_ALL;
      static const WORD kinds[] = {QV_PAGE_PRINTER, QV_PAGE_EQUIPMENT, QV_PAGE_SUBSTITUTE, QV_PAGE_UTILITY_PRT};
      if (!_AddPages(ui, kinds, 4)) {
        FreeUiData(ui);
        return -1;
      }
      info->Result = 0;
      info->UserData = (ULONG_PTR)ui;
      // With a status monitor, QVBIDICompAndModify runs after the pages are added.
      if (_HasStatusMonitor(ui)) QVBIDICompAndModify(ui);
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      _InfoHeader((PPROPSHEETUI_INFO_HEADER)lParam, h->pszPrinterName ? h->pszPrinterName : _PrinterTitle(ui));
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      FreeUiData(ui);
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT: {
      const SETRESULT_INFO* r = (const SETRESULT_INFO*)lParam;
      LRESULT result = r ? r->Result : CPSUI_CANCEL;
      if (!_StorePrinterResult(ui)) result = CPSUI_CANCEL;
      info->Result = (ULONG_PTR)result;
      return 1;
    }
  }
  return -1;
}

static LONG QVDocumentProperties(HWND hwnd, HANDLE printer, LPWSTR device, PDEVMODEW out, PDEVMODEW in, DWORD fMode) {
  DOCUMENTPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.hPrinter = printer;
  h.pszPrinterName = device;
  h.pdmIn = in;
  h.pdmOut = out;
  h.fMode = fMode;
  // Without DM_PROMPT nothing is shown. Otherwise the value returned is what the callbacks put in
  // info->Result.
  if (!(fMode & DM_PROMPT)) return SimpleDocumentProperties(&h);
  DWORD result = 0;
  if (CallComPstUI(hwnd, DrvDocumentPropertySheets, (LPARAM)&h, &result) < 0) return -1;
  return (LONG)result;
}

QV_EXPORT BOOL PrinterProperties(HWND hwnd, HANDLE printer) {
  DEVICEPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.Flags = QVCheckPermission(printer) ? 0 : DPS_NOPERMISSION;
  h.hPrinter = printer;
  DWORD result = 1;
  // A sheet that could not be shown is a failure, not success.
  if (CallComPstUI(hwnd, DrvDevicePropertySheets, (LPARAM)&h, &result) < 0) return FALSE;
  return result != 0;
}

// Every job is accepted.
QV_EXPORT BOOL DevQueryPrintEx(PVOID info) {
  (void)info;
  return TRUE;
}

namespace {
// The escape 1 input as this function reads it: pdm is the application's device mode, or NULL.
struct DocEventCreateDcPre {
  LPWSTR pszDriver;
  LPWSTR pszDevice;
  PDEVMODEW pdm;
  BOOL bIC;
};
}  // namespace

// Escapes 1 and 3 return, through pvOut, a new LocalAlloc copy of a device mode. Escapes 2 and 4
// free the device mode that pvIn points to. Escapes outside 1..4 return 0 as unsupported.
QV_EXPORT int DrvDocumentEvent(HANDLE printer, HDC dc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut) {
  (void)dc;
  constexpr int kFailure = -1, kUnsupported = 0, kSuccess = 1;
  if (iEsc < 1 || iEsc > 4) return kUnsupported;
  ModelRecord* model = GetLogPrinter(printer, nullptr, nullptr);
  if (!model) return kFailure;
  int r = kSuccess;
  if (iEsc == 1 || iEsc == 3) {
    const DEVMODEW* app = nullptr;
    const ULONG need = iEsc == 1 ? (ULONG)sizeof(DocEventCreateDcPre) : (ULONG)sizeof(PDEVMODEW);
    const BOOL given = pvIn && cbIn >= need;
    if (given) app = iEsc == 1 ? ((const DocEventCreateDcPre*)pvIn)->pdm : *(PDEVMODEW const*)pvIn;
    // A device mode too short to reach dmFields is refused.
    if (!given || !pvOut || cbOut < sizeof(PDEVMODEW) || (app && app->dmSize < offsetof(DEVMODEW, dmFields))) {
      r = kFailure;
    } else {
      DEVMODEW* copy = (DEVMODEW*)LocalAlloc(LPTR, QV_DEVMODE_SIZE);
      if (!copy) {
        r = kFailure;
      } else if (!app) {
        // No device mode from the application: the printer's own.
        QVPrinterSettings s{};
        BOOL ok = QVLoadPrinterSettings(hModule, printer, &s) && QVGetWorkingDevmode(&s, nullptr, copy);
        QVFreePrinterSettings(&s);
        if (ok) {
          *(PDEVMODEW*)pvOut = copy;
        } else {
          LocalFree(copy);
          r = kFailure;
        }
      } else {
        // Only what the application's device mode holds, at most a whole one of ours.
        DWORD bytes = (DWORD)app->dmSize + app->dmDriverExtra;
        // Example: dmSize 220 with dmDriverExtra 0 copies 220 bytes and leaves the rest of the
        // zeroed copy empty.
        if (bytes > QV_DEVMODE_SIZE) bytes = QV_DEVMODE_SIZE;
        memcpy(copy, app, bytes);
        // Whether the calling application needs path drawing left to the engine.
        if (model->wFlags80 & 1) {
          INT answer = QVACCNeedChangePathParm();
          // The private word is written only when the copied bytes reach past QV_PUBLIC_SIZE + 4.
          // A negative answer leaves it unchanged.
          if (answer >= 0 && bytes >= QV_PUBLIC_SIZE + 4)
            QVSetPrivWord(copy, 2, (WORD)(answer ? QVPrivWord(copy, 2) | 0x10 : QVPrivWord(copy, 2) & ~0x10));
        }
        *(PDEVMODEW*)pvOut = copy;
      }
    }
  } else {
    if (pvIn && cbIn >= sizeof(PDEVMODEW) && *(PDEVMODEW*)pvIn) LocalFree(*(PDEVMODEW*)pvIn);
  }
  QvSysFree(model);
  return r;
}

#else  // the NT 3.51 build builds its own sheets

// Creates a handle for each page, destroying those already created if one fails, then shows a
// modal sheet. It returns PropertySheetW's result, or -1 when nothing could be built.
static INT_PTR _RunSheet(UiData* ui, HWND hwnd, const WORD* kinds, int n, LPCWSTR caption) {
  PROPSHEETPAGEW* pages[8];
  int made = 0;
  if (!_MakePages(ui, kinds, n, pages, &made) || made == 0) return -1;
  HPROPSHEETPAGE handles[8];
  for (int i = 0; i < made; ++i) {
    handles[i] = CreatePropertySheetPageW(pages[i]);
    if (!handles[i]) {
      for (int k = 0; k < i; ++k) DestroyPropertySheetPage(handles[k]);
      return -1;
    }
    *_PageSlot(ui, _KindOfRecord(pages[i])) = handles[i];
  }
  // The whole name: a printer's name may be longer than a device mode's 31 characters.
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPTITLE | PSH_NOAPPLYNOW | PSH_HASHELP;
  h.hwndParent = hwnd;
  h.hInstance = hModule;
  h.pszCaption = caption ? caption : u"";
  h.nPages = (UINT)made;
  h.nStartPage = 0;
  h.phpage = handles;
  return PropertySheetW(&h);
}

static LONG QVDocumentProperties(HWND hwnd, HANDLE printer, LPWSTR device, PDEVMODEW out, PDEVMODEW in, DWORD fMode) {
  DOCUMENTPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.hPrinter = printer;
  h.pszPrinterName = device;
  h.pdmIn = in;
  h.pdmOut = out;
  h.fMode = fMode;
  if (!(fMode & DM_PROMPT)) return SimpleDocumentProperties(&h);
  // This build's document sheet lists seven pages and has no document utility page.
  UiData* ui = FillUiData(printer, in, 2);
  if (!ui) return -1;
  ui->bMayModify = !(fMode & DM_NOPERMISSION);
  ui->dwDocPageBits = QV_DOC_PAGES_ALL;
  static const WORD kinds[] = {QV_PAGE_BASE,     QV_PAGE_LAYOUT, QV_PAGE_FONT,   QV_PAGE_GRAPHICS,
                               QV_PAGE_ADVANCED, QV_PAGE_PANEL,  QV_PAGE_OVERLAY};
  INT_PTR r = _RunSheet(ui, hwnd, kinds, 7, device ? device : _PrinterTitle(ui));
  if (r > 0 && _WantsCopy(fMode)) {
    if (ui->dwDocPageBits == QV_DOC_PAGES_ALL && out)
      _CopyDevmodeOut(ui, out);
    else
      r = 0;  // OK reaches the caller only together with the device mode it asked for
  }
  FreeUiData(ui);
  return (LONG)r;
}

// Printer data is stored only when the sheet returned a positive result and every printer page
// applied.
QV_EXPORT BOOL PrinterProperties(HWND hwnd, HANDLE printer) {
  UiData* ui = FillUiData(printer, nullptr, 1);
  if (!ui) return FALSE;
  ui->dwDevPageBits = QV_DEV_PAGES_ALL;
  ui->bMayModify = QVCheckPermission(printer);
  static const WORD kinds[] = {QV_PAGE_PRINTER, QV_PAGE_EQUIPMENT, QV_PAGE_SUBSTITUTE};
  INT_PTR r = _RunSheet(ui, hwnd, kinds, 3, _PrinterTitle(ui));
  BOOL ok = r >= 1;
  if (ok) ok = _StorePrinterResult(ui);
  FreeUiData(ui);
  return ok;
}

// Every job is accepted.
QV_EXPORT BOOL DevQueryPrint(HANDLE printer, DEVMODEW* dm, DWORD* resId) {
  (void)printer;
  (void)dm;
  (void)resId;
  return TRUE;
}

#endif

// fMode 0 or no output only reports the device mode size. Otherwise a positive result becomes
// IDOK, 0 becomes IDCANCEL, and a negative result passes through unchanged.
QV_EXPORT LONG DrvDocumentProperties(HWND hwnd, HANDLE printer, LPWSTR device, PDEVMODEW out, PDEVMODEW in,
                                     DWORD fMode) {
  if (fMode == 0 || !out) return QV_DEVMODE_SIZE;
  LONG r = QVDocumentProperties(hwnd, printer, device, out, in, fMode);
  if (r > 0) return IDOK;
  if (r == 0) return IDCANCEL;
  return r;
}

// Always prompts with the advanced sheet and copies the mode out. It returns 1 for OK, and 0 for
// cancel and for failure alike.
QV_EXPORT LONG DrvAdvancedDocumentProperties(HWND hwnd, HANDLE printer, LPWSTR device, PDEVMODEW out, PDEVMODEW in) {
  if (!out) return QV_DEVMODE_SIZE;
  return QVDocumentProperties(hwnd, printer, device, out, in, DM_ADVANCED | DM_PROMPT | DM_COPY) > 0 ? 1 : 0;
}

QV_EXPORT BOOL DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)reserved;
  // hModule is the instance every resource load uses, set once at process attach.
  if (reason == DLL_PROCESS_ATTACH) hModule = module;
  return TRUE;
}
