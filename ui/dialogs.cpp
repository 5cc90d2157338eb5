// Settings sub-dialogs the Basic Settings page opens (the user-defined paper size and the
// check of a paper the printer cannot take at its size) and the routines every dialog of
// the user interface uses to open, centre and show controls.
#include <cstring>

#include "settings/formlist.h"
#include "settings/helpers.h"
#include "settings/resource.h"
#include "ui/uidata.h"

INT_PTR QVDialogBoxParam(HMODULE module, WORD id, HWND parent, DLGPROC proc, LPARAM param) {
  WORD use = QVLangIsSupport() ? id : (WORD)(id + 1000);
  return DialogBoxParamW(module, MAKEINTRESOURCEW(use), parent, proc, param);
}

void QVDlgSetCenter(HWND dlg) {
  RECT me{}, parent{};
  GetWindowRect(dlg, &me);
  HWND owner = GetParent(dlg);
  if (!owner || !GetWindowRect(owner, &parent)) return;
  int w = me.right - me.left, h = me.bottom - me.top;
  int left = parent.left + ((parent.right - parent.left) - w) / 2;
  int top = parent.top + ((parent.bottom - parent.top) - h) / 2;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  MoveWindow(dlg, left, top, w + 1, h + 1, TRUE);
}

void QVDlgDispWindow(HWND dlg, int id, BOOL show) {
  HWND w = GetDlgItem(dlg, id);
  if (!w) return;
  ShowWindow(w, show ? SW_SHOW : SW_HIDE);
  EnableWindow(w, show);
}

const HelpIdPair FreeHelpIDs[] = {
    {15300, 90000}, {15301, 90000}, {15302, 90000}, {15303, 91000}, {15304, 91000},
    {15305, 92000}, {15306, 92000}, {15307, 93000}, {15308, 93000}, {15309, 93000},
    {15310, 94000}, {15311, 94000}, {15312, 94000}, {10002, 117000}, {0, 0}};

BOOL _DialogHelp(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, const HelpIdPair* table, HANDLE printer) {
  if (msg == WM_HELP) {
    const HELPINFO* h = (const HELPINFO*)lp;
    if (h) vShowHelp((HWND)h->hItemHandle, HELP_WM_HELP, (ULONG_PTR)table, printer);
    return TRUE;
  }
  if (msg == WM_CONTEXTMENU) {
    vShowHelp((HWND)wp, HELP_CONTEXTMENU, (ULONG_PTR)table, printer);
    return TRUE;
  }
  (void)dlg;
  return FALSE;
}

namespace {

// ---- User Defined Paper Size

constexpr int kUnitMm = 15301, kUnitInch = 15302, kWidthRange = 15304, kLengthRange = 15306, kWidth = 15308,
              kWidthUD = 15309, kLength = 15311, kLengthUD = 15312, kHelpButton = 10002;

struct FreeState {
  UiData* ui;
  WORD min_x_mm, max_x_mm, min_y_mm, max_y_mm;
  WORD min_x_inch, max_x_inch, min_y_inch, max_y_inch;
  DWORD bUnit;  // 1: 0.1 mm, 0: 0.01 inch
  WORD val_x, val_y;
};
// One dialog of this kind is open at a time (it is modal on the caller's thread).
FreeState gFree;

WORD _ToUnit(DWORD dots, DWORD per, DWORD resolution) {
  if (!resolution) resolution = 600;
  return (WORD)((dots * per + resolution / 2) / resolution);
}

WORD _Clamp(WORD v, WORD lo, WORD hi) { return v < lo ? lo : v > hi ? hi : v; }

void _Limits(WORD unit, WORD* minX, WORD* maxX, WORD* minY, WORD* maxY) {
  if (unit == 1) {
    *minX = gFree.min_x_mm, *maxX = gFree.max_x_mm, *minY = gFree.min_y_mm, *maxY = gFree.max_y_mm;
  } else {
    *minX = gFree.min_x_inch, *maxX = gFree.max_x_inch, *minY = gFree.min_y_inch, *maxY = gFree.max_y_inch;
  }
}

void QVSizeDisp(HWND dlg, DWORD unit, WORD width, WORD length) {
  WORD minX, maxX, minY, maxY;
  _Limits((WORD)unit, &minX, &maxX, &minY, &maxY);
  WCHAR text[40];
  wsprintfW(text, u"%5d ... %5d", (int)minX, (int)maxX);
  SetDlgItemTextW(dlg, kWidthRange, text);
  wsprintfW(text, u"%5d ... %5d", (int)minY, (int)maxY);
  SetDlgItemTextW(dlg, kLengthRange, text);
  SendDlgItemMessageW(dlg, kWidth, EM_LIMITTEXT, 5, 0);
  SendDlgItemMessageW(dlg, kLength, EM_LIMITTEXT, 5, 0);
  SendDlgItemMessageW(dlg, kWidthUD, UDM_SETRANGE, 0, MAKELPARAM(maxX, minX));
  SendDlgItemMessageW(dlg, kLengthUD, UDM_SETRANGE, 0, MAKELPARAM(maxY, minY));
  SetDlgItemInt(dlg, kWidth, _Clamp(width, minX, maxX), FALSE);
  SetDlgItemInt(dlg, kLength, _Clamp(length, minY, maxY), FALSE);
  CheckRadioButton(dlg, kUnitMm, kUnitInch, unit == 1 ? kUnitMm : kUnitInch);
}

// 0 when both edits hold sizes inside the unit's limits (taken into val_x and val_y), else 1
// after telling the user.
int GetValue(HWND dlg) {
  BOOL okX = FALSE, okY = FALSE;
  UINT x = GetDlgItemInt(dlg, kWidth, &okX, FALSE);
  UINT y = GetDlgItemInt(dlg, kLength, &okY, FALSE);
  WORD minX, maxX, minY, maxY;
  _Limits((WORD)gFree.bUnit, &minX, &maxX, &minY, &maxY);
  BOOL goodX = okX && x >= minX && x <= maxX, goodY = okY && y >= minY && y <= maxY;
  if (goodX && goodY) {
    gFree.val_x = (WORD)x;
    gFree.val_y = (WORD)y;
    return 0;
  }
  SetFocus(GetDlgItem(dlg, goodX ? kLength : kWidth));
  ThrowMessage(dlg, gFree.ui->bLangSupport, 9500, 9501, MB_OK | MB_ICONEXCLAMATION);
  return 1;
}

}  // namespace

INT_PTR CALLBACK fnFreeDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  INT_PTR brush = 0;
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  switch (msg) {
    case WM_INITDIALOG: {
      UiData* ui = (UiData*)lp;
      if (!ui) return FALSE;
      gFree = FreeState{};
      gFree.ui = ui;
      const ModelRecord* m = ui->pModel;
      gFree.min_x_mm = _ToUnit(m->wMinWidth, 254, m->wXRes);
      gFree.max_x_mm = _ToUnit(m->wMaxWidth, 254, m->wXRes);
      gFree.min_y_mm = _ToUnit(m->wMinLength, 254, m->wYRes);
      gFree.max_y_mm = _ToUnit(m->wMaxLength, 254, m->wYRes);
      gFree.min_x_inch = _ToUnit(m->wMinWidth, 100, m->wXRes);
      gFree.max_x_inch = _ToUnit(m->wMaxWidth, 100, m->wXRes);
      gFree.min_y_inch = _ToUnit(m->wMinLength, 100, m->wYRes);
      gFree.max_y_inch = _ToUnit(m->wMaxLength, 100, m->wYRes);
      gFree.bUnit = QVPrivDword(ui->pDevmode, 4) == 1 ? 1 : 0;
      gFree.val_x = QVPrivWord(ui->pDevmode, 8);
      gFree.val_y = QVPrivWord(ui->pDevmode, 10);
      QVSizeDisp(dlg, gFree.bUnit, gFree.val_x, gFree.val_y);
      QVDlgSetCenter(dlg);
      vHelpInit();
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      return gFree.ui && _DialogHelp(dlg, msg, wp, lp, FreeHelpIDs, gFree.ui->hPrinter);
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      UiData* ui = gFree.ui;
      if (!ui) return FALSE;
      if (id == IDOK) {
        if (GetValue(dlg) != 0) return TRUE;
        QVSetPrivDword(ui->pDevmode, 4, gFree.bUnit);
        QVSetPrivWord(ui->pDevmode, 8, gFree.val_x);
        QVSetPrivWord(ui->pDevmode, 10, gFree.val_y);
        vHelpDone(dlg);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        // The page goes on with the size it had.
        vHelpDone(dlg);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      if (id == kHelpButton && code == BN_CLICKED) {
        vShowHelp(dlg, HELP_CONTEXT, 8000, ui->hPrinter);
        return TRUE;
      }
      if ((id == kUnitMm || id == kUnitInch) && code == BN_CLICKED) {
        DWORD unit = id == kUnitMm ? 1 : 0;
        if (unit == gFree.bUnit) return TRUE;
        GetValue(dlg);  // a refused entry leaves the last accepted size
        gFree.val_x = Convertmminch(gFree.val_x, unit == 1 ? 0 : 1);
        gFree.val_y = Convertmminch(gFree.val_y, unit == 1 ? 0 : 1);
        gFree.bUnit = unit;
        QVSizeDisp(dlg, gFree.bUnit, gFree.val_x, gFree.val_y);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// ---- Check Paper Settings

namespace {
constexpr int kOutputPaper = 15200;
UiData* gZoomUi = nullptr;

void MakeOutputPaperList(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kOutputPaper, CB_RESETCONTENT, 0, 0);
  const FormBase* f = ui->pFormBase;
  const WORD out = QVPrivWord(ui->pDevmode, 60);
  for (WORD i = 0; i < f->wCount; ++i) {
    const FormEntry& e = f->aEntry[i];
    if (e.wFlags & 1) continue;  // printable reduced only
    WCHAR name[33] = {};
    memcpy(name, e.szName, sizeof e.szName);
    name[31] = 0;
    LRESULT at = SendDlgItemMessageW(dlg, kOutputPaper, CB_ADDSTRING, 0, (LPARAM)name);
    if (at < 0) continue;
    SendDlgItemMessageW(dlg, kOutputPaper, CB_SETITEMDATA, (WPARAM)at, e.wFormId);
    if (e.wFormId == out) SendDlgItemMessageW(dlg, kOutputPaper, CB_SETCURSEL, (WPARAM)at, 0);
  }
}

void OnZoomOutPaperChange(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kOutputPaper, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  DEVMODEW* dm = ui->pDevmode;
  const WORD oldPaper = QVPrivWord(dm, 60), oldFlags = QVPrivWord(dm, 0);
  const WORD paper = (WORD)SendDlgItemMessageW(dlg, kOutputPaper, CB_GETITEMDATA, (WPARAM)sel, 0);
  QVSetPrivWord(dm, 60, paper);
  QVSetPrivWord(dm, 0, (WORD)(oldFlags | 0x100));
  BOOL conflict = QVWarningCheck(ui, 1);
  QVSetPrivWord(dm, 0, oldFlags);
  if (!conflict || paper == QV_FORM_USER) return;
  WORD tray = QVPrivWord(dm, 1068);
  if (tray == 1 || tray == 2) {
    if (QVPrivDword(dm, 1072) != 1) return;
    ThrowMessage(dlg, ui->bLangSupport, 9000, 9036, MB_OK | MB_ICONEXCLAMATION);
  } else {
    ThrowMessage(dlg, ui->bLangSupport, 9000, 9027, MB_OK | MB_ICONEXCLAMATION);
  }
  QVSetPrivWord(dm, 60, oldPaper);
  QVSetPrivWord(dm, 0, oldFlags);
  MakeOutputPaperList(dlg, ui);
}
}  // namespace

INT_PTR CALLBACK fnZoomDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  INT_PTR brush = 0;
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  switch (msg) {
    case WM_INITDIALOG:
      gZoomUi = (UiData*)lp;
      if (!gZoomUi) return FALSE;
      MakeOutputPaperList(dlg, gZoomUi);
      QVDlgSetCenter(dlg);
      vHelpInit();
      return TRUE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      return gZoomUi && _DialogHelp(dlg, msg, wp, lp, FreeHelpIDs, gZoomUi->hPrinter);
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      if (!gZoomUi) return FALSE;
      if (id == IDYES || id == IDNO || id == IDCANCEL) {
        // The close box answers as No does.
        QVSetPrivWord(gZoomUi->pDevmode, 1034, id == IDYES ? 1 : 0);
        vHelpDone(dlg);
        EndDialog(dlg, IDOK);
        gZoomUi = nullptr;
        return TRUE;
      }
      if (id == kOutputPaper && code == CBN_SELCHANGE) {
        OnZoomOutPaperChange(dlg, gZoomUi);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}
