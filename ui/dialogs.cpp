// Settings sub-dialogs the Basic Settings page opens (the user-defined paper size and the
// check of a paper the printer cannot take at its size) and the routines every dialog of
// the user interface uses to open, centre and show controls.
#include <cstring>

#include "settings/formlist.h"
#include "settings/helpers.h"
#include "settings/resource.h"
#include "settings/validate.h"
#include "ui/uidata.h"

// Without language support, the template 1000 ids above is used; for example, id 500 opens
// template 1500.
INT_PTR QVDialogBoxParam(HMODULE module, WORD id, HWND parent, DLGPROC proc, LPARAM param) {
  WORD use = QVLangIsSupport() ? id : (WORD)(id + 1000);
  return DialogBoxParamW(module, MAKEINTRESOURCEW(use), parent, proc, param);
}

// A negative left or top edge is clamped to 0. The window is resized one pixel larger in each
// direction. With no parent, or no parent rectangle, the dialog is not moved.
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
  // A hidden control is also disabled, and a shown control is also enabled.
  EnableWindow(w, show);
}

// Pairs of control id and help context, ended by a {0, 0} pair. The user-defined size and the
// check-paper dialogs share this table.
const HelpIdPair FreeHelpIDs[] = {
    {15300, 90000}, {15301, 90000}, {15302, 90000}, {15303, 91000}, {15304, 91000},
    {15305, 92000}, {15306, 92000}, {15307, 93000}, {15308, 93000}, {15309, 93000},
    {15310, 94000}, {15311, 94000}, {15312, 94000}, {10002, 117000}, {0, 0}};

// WM_HELP takes the control from HELPINFO and WM_CONTEXTMENU takes it from wParam. Returns TRUE
// for these two messages and FALSE for any other, leaving that message to the default handling.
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

// The limits in both units are computed once at WM_INITDIALOG. val_x and val_y are the last
// accepted size, in the unit that bUnit names.
struct FreeState {
  UiData* ui;
  WORD min_x_mm, max_x_mm, min_y_mm, max_y_mm;
  WORD min_x_inch, max_x_inch, min_y_inch, max_y_inch;
  DWORD bUnit;  // 1: 0.1 mm, 0: 0.01 inch
  WORD val_x, val_y;
};
// One dialog of this kind is open at a time (it is modal on the caller's thread).
FreeState gFree;

// Converts dots to units per inch, so per 254 gives 0.1 mm and per 100 gives 0.01 inch. A
// resolution of 0 is treated as 600. For example, 4960 dots at 600 dpi gives (4960 * 254 + 300) /
// 600 = 2100, which is 210.0 mm.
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

// Fills the range labels, limits each edit to 5 digits and sets the up-down ranges with the
// maximum in the low word. The values shown are clamped to the limits, but gFree itself is left
// unchanged.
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
  // Focus moves to the width edit when the width is wrong or both are wrong, and to the length
  // edit otherwise.
  SetFocus(GetDlgItem(dlg, goodX ? kLength : kWidth));
  ThrowMessage(dlg, gFree.ui->bLangSupport, 9500, 9501, MB_OK | MB_ICONEXCLAMATION);
  return 1;
}

}  // namespace

// QVGrayPaint answers the painting messages first. WM_INITDIALOG resets gFree and reads the unit,
// width and length from the private devmode fields at 4, 8 and 10. OK writes them back only after
// GetValue accepts both edits.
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
      // Any stored unit value other than 1 is shown as inch.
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
      // Before WM_INITDIALOG has run, gFree.ui is null, so help messages return FALSE.
      return gFree.ui && _DialogHelp(dlg, msg, wp, lp, FreeHelpIDs, gFree.ui->hPrinter);
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      UiData* ui = gFree.ui;
      if (!ui) return FALSE;
      if (id == IDOK) {
        // A refused entry keeps the dialog open.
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
        // Converts the size into the new unit before bUnit changes, and the display then clamps it
        // to that unit's limits.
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

// Lists the forms without flag bit 0, storing each form id as item data. The form matching the
// output paper in private word 60 is selected; if none matches, nothing is selected.
void MakeOutputPaperList(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kOutputPaper, CB_RESETCONTENT, 0, 0);
  const FormBase* f = ui->pFormBase;
  const WORD out = QVPrivWord(ui->pDevmode, 60);
  for (WORD i = 0; i < f->wCount; ++i) {
    const FormEntry& e = f->aEntry[i];
    if (e.wFlags & 1) continue;  // printable reduced only
    WCHAR name[33] = {};
    memcpy(name, e.szName, sizeof e.szName);
    // Cuts the name to 31 characters.
    name[31] = 0;
    LRESULT at = SendDlgItemMessageW(dlg, kOutputPaper, CB_ADDSTRING, 0, (LPARAM)name);
    if (at < 0) continue;
    SendDlgItemMessageW(dlg, kOutputPaper, CB_SETITEMDATA, (WPARAM)at, e.wFormId);
    if (e.wFormId == out) SendDlgItemMessageW(dlg, kOutputPaper, CB_SETCURSEL, (WPARAM)at, 0);
  }
}

// Writes the chosen paper and flag 0x100 into the devmode only for the QVWarningCheck call, then
// restores the flags. On a conflict the user is told, the old paper is put back and the list is
// rebuilt so the old entry is selected again.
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
  // With no conflict, or with the user-defined paper, the new output paper stays.
  if (!conflict || paper == QV_FORM_USER) return;
  WORD tray = QVPrivWord(dm, 1068);
  if (tray == 1 || tray == 2) {
    // For trays 1 and 2 whose private dword at 1072 is not 1, the new paper is kept despite the
    // conflict, and no message is shown.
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

// Yes, No and the close box all end the dialog with IDOK. Private word 1034 becomes 1 only for
// Yes.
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

// ---- Multibin Mode Settings

namespace {
constexpr int kMbMode1 = 11501, kMbMode4 = 11504, kMbBinLabel = 11505, kMbBin = 11506, kMbBinUD = 11507;

// wBin is the number shown, kept within wFirst to wLast.
struct MultiBinState {
  UiData* ui;
  WORD wBin, wFirst, wLast;
};
MultiBinState gMultiBin;

// Dialog modes 1 and 2 start from the property's mailbox bin, mode 3 from the UiData's own number,
// and any other mode from 0. wLast is raised to wFirst when it is lower, so the up-down range is
// never inverted.
void _InitMailboxNo(HWND dlg, UiData* ui) {
  WORD mode = ui->wMultibinMode;
  gMultiBin.wBin = mode == 1 || mode == 2 ? ui->pDeviceProperty->wMailboxBin : mode == 3 ? ui->wMailBox : 0;
  gMultiBin.wFirst = QVGetMultibinStatus(ui->pModel, ui->dwModelSize, ui->pDeviceProperty, 1);
  gMultiBin.wLast = QVGetMultibinStatus(ui->pModel, ui->dwModelSize, ui->pDeviceProperty, 0);
  if (gMultiBin.wLast < gMultiBin.wFirst) gMultiBin.wLast = gMultiBin.wFirst;
  SendDlgItemMessageW(dlg, kMbBin, EM_LIMITTEXT, 2, 0);
  SendDlgItemMessageW(dlg, kMbBinUD, UDM_SETBUDDY, (WPARAM)GetDlgItem(dlg, kMbBin), 0);
  SendDlgItemMessageW(dlg, kMbBinUD, UDM_SETRANGE, 0, MAKELPARAM(gMultiBin.wLast, gMultiBin.wFirst));
  SetDlgItemInt(dlg, kMbBin, gMultiBin.wBin, FALSE);
}

// The radio matching mode is checked. Except in dialog mode 1, each radio is enabled only while it
// is the checked one. The bin controls are enabled only for mode 1 outside dialog mode 2.
void _DisplayControl(HWND dlg, WORD dialogMode, WORD mode) {
  for (int id = kMbMode1; id <= kMbMode4; ++id) {
    QVCheck(dlg, id, id - kMbMode1 + 1 == mode);
    if (dialogMode != 1) EnableWindow(GetDlgItem(dlg, id), id - kMbMode1 + 1 == mode);
  }
  QVEnableControls(dlg, {kMbBinLabel, kMbBin, kMbBinUD}, mode == 1 && dialogMode != 2);
}

// Returns 1 to 4 for the checked radio, or 0 when none is checked.
WORD _CheckedMode(HWND dlg) {
  for (int id = kMbMode1; id <= kMbMode4; ++id)
    if (IsDlgButtonChecked(dlg, id) == BST_CHECKED) return (WORD)(id - kMbMode1 + 1);
  return 0;
}

void _SetMailBoxNo(HWND dlg, UiData* ui, WORD* out) {
  // In the printer sheet the checked mode is stored before the number.
  if (ui->pDeviceProperty->wMultibinMode != 1) return;
  BOOL ok = FALSE;
  UINT v = GetDlgItemInt(dlg, kMbBin, &ok, FALSE);
  // A non-numeric entry leaves *out unchanged.
  if (!ok) return;
  *out = _Clamp((WORD)(v > 0xFFFF ? 0xFFFF : v), gMultiBin.wFirst, gMultiBin.wLast);
}

// Dialog mode 1 stores the checked mode and then the property's bin, and mode 3 stores only
// ui->wMailBox. Any other mode writes nothing.
void _OnOKPushed(HWND dlg, UiData* ui) {
  DeviceProperty* p = ui->pDeviceProperty;
  if (ui->wMultibinMode == 1) {
    WORD mode = _CheckedMode(dlg);
    if (mode) p->wMultibinMode = mode;
    _SetMailBoxNo(dlg, ui, &p->wMailboxBin);
  } else if (ui->wMultibinMode == 3) {
    _SetMailBoxNo(dlg, ui, &ui->wMailBox);
  }
}
}  // namespace

// Unlike the other dialogs here, OK and Cancel end the dialog with their own ids, and the
// procedure handles no help messages.
INT_PTR CALLBACK fnMultiBinDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  INT_PTR brush = 0;
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  if (msg == WM_INITDIALOG) {
    gMultiBin = MultiBinState{};
    gMultiBin.ui = (UiData*)lp;
    if (!gMultiBin.ui) return FALSE;
    _InitMailboxNo(dlg, gMultiBin.ui);
    _DisplayControl(dlg, gMultiBin.ui->wMultibinMode, gMultiBin.ui->pDeviceProperty->wMultibinMode);
    QVDlgSetCenter(dlg);
    return TRUE;
  }
  UiData* ui = gMultiBin.ui;
  if (msg != WM_COMMAND || !ui) return FALSE;
  int id = LOWORD(wp);
  if (id >= kMbMode1 && id <= kMbMode4 && HIWORD(wp) == BN_CLICKED) {
    _DisplayControl(dlg, ui->wMultibinMode, (WORD)(id - kMbMode1 + 1));
    return TRUE;
  }
  if (id == IDOK || id == IDCANCEL) {
    if (id == IDOK) _OnOKPushed(dlg, ui);
    EndDialog(dlg, id);
    gMultiBin.ui = nullptr;
    return TRUE;
  }
  return FALSE;
}

// ---- Font Substitution view

INT_PTR CALLBACK fnShowSubstDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Kept static so messages after WM_INITDIALOG reach the UiData; it is cleared again when the
  // dialog closes.
  static UiData* ui = nullptr;
  INT_PTR brush = 0;
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  switch (msg) {
    case WM_INITDIALOG: {
      ui = (UiData*)lp;
      if (!ui) return FALSE;
      // As the Font Substitution page lists them: the printer fonts in the hidden combo, a row per face.
      MakePrinterFontCombo(dlg, ui, 15802);
      MakeSubstitutionList(dlg, ui, ui->wSubstCount, ui->pSubstTable, 15801, 15802);
      QVDlgSetCenter(dlg);
      vHelpInit();
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
      return ui && _DialogHelp(dlg, msg, wp, lp, ShowTableHelpIDs, ui->hPrinter);
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        vHelpDone(dlg);
        EndDialog(dlg, IDOK);
        ui = nullptr;
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// ---- Duplex Setting

namespace {
constexpr int kFrontIcon = 15701, kFront = 15703, kFrontUD = 15704, kBackIcon = 15706, kBack = 15708,
              kBackUD = 15709, kFromFront = 15712, kFromBack = 15713;
// The margins are kept in whole millimetres, the duplex block's values divided by 10.
// bStartRevSide is 1 when printing starts from the back side.
struct StaplerState {
  UiData* ui;
  int iBindWidth, iBindWidthRev;
  DWORD bStartRevSide;
};
StaplerState gStapler;

void _StaplerShow(HWND dlg) {
  SetDlgItemInt(dlg, kFront, (UINT)gStapler.iBindWidth, FALSE);
  SetDlgItemInt(dlg, kBack, (UINT)gStapler.iBindWidthRev, FALSE);
  SendDlgItemMessageW(dlg, kFrontUD, UDM_SETPOS, 0, MAKELPARAM(gStapler.iBindWidth, 0));
  SendDlgItemMessageW(dlg, kBackUD, UDM_SETPOS, 0, MAKELPARAM(gStapler.iBindWidthRev, 0));
  CheckRadioButton(dlg, kFromFront, kFromBack, gStapler.bStartRevSide ? kFromBack : kFromFront);
}

// A margin in whole millimetres from an up-down, within the model's range.
SHORT _MarginOf(HWND dlg, int ud, SHORT lo, SHORT hi) {
  // UDM_GETPOS returns the position in the low word and a nonzero high word on error.
  LRESULT r = SendDlgItemMessageW(dlg, ud, UDM_GETPOS, 0, 0);
  LONG v = (SHORT)LOWORD(r);
  if (HIWORD(r)) v = lo / 10;  // the buddy holds no number in range
  // Clamps to the model's range in millimetres and returns tenths again; for example, a range of 0
  // to 300 with position 45 gives 30 and stores 300.
  if (v < lo / 10) v = lo / 10;
  if (v > hi / 10) v = hi / 10;
  return (SHORT)(v * 10);
}
}  // namespace

// On WM_INITDIALOG the procedure reads the duplex block and sets the up-down ranges from the
// model. Its icon ids are the base for the orientation plus the binding, with each back icon six
// ids above its front icon; for example, landscape with binding 1 gives 31005 and 31011.
INT_PTR CALLBACK fnStaplerDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  INT_PTR brush = 0;
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  if (msg == WM_INITDIALOG) {
    gStapler = StaplerState{};
    UiData* ui = gStapler.ui = (UiData*)lp;
    if (!ui) return FALSE;
    const DuplexLayoutBlock& b = QVPrivate(ui->pDevmode)->duplex;
    const ModelRecord* m = ui->pModel;
    gStapler.iBindWidth = b.sFrontMargin / 10;
    gStapler.iBindWidthRev = b.sBackMargin / 10;
    gStapler.bStartRevSide = b.dwStartPage ? 1 : 0;
    SendDlgItemMessageW(dlg, kFront, EM_LIMITTEXT, 3, 0);
    SendDlgItemMessageW(dlg, kBack, EM_LIMITTEXT, 3, 0);
    SendDlgItemMessageW(dlg, kFrontUD, UDM_SETRANGE, 0, MAKELPARAM(m->sFrontMax / 10, m->sFrontMin / 10));
    SendDlgItemMessageW(dlg, kBackUD, UDM_SETRANGE, 0, MAKELPARAM(m->sBackMax / 10, m->sBackMin / 10));
    const WORD base = ui->pDevmode->dmOrientation == 2 ? 31004 : 31001;
    // A binding above 2 is shown as binding 0.
    const WORD bind = b.wBinding <= 2 ? b.wBinding : 0;
    SendDlgItemMessageW(dlg, kFrontIcon, STM_SETIMAGE, IMAGE_ICON, (LPARAM)LoadIconW(hModule, MAKEINTRESOURCEW(base + bind)));
    SendDlgItemMessageW(dlg, kBackIcon, STM_SETIMAGE, IMAGE_ICON,
                        (LPARAM)LoadIconW(hModule, MAKEINTRESOURCEW(base + bind + 6)));
    _StaplerShow(dlg);
    QVDlgSetCenter(dlg);
    vHelpInit();
    return TRUE;
  }
  UiData* ui = gStapler.ui;
  if (!ui) return FALSE;
  if (msg == WM_HELP || msg == WM_CONTEXTMENU) return _DialogHelp(dlg, msg, wp, lp, DblBindIDs, ui->hPrinter);
  if (msg != WM_COMMAND) return FALSE;
  int id = LOWORD(wp);
  // OK takes the margins from the up-down positions, not from the values in gStapler, and then
  // falls through to close the dialog.
  if (id == IDOK) {
    DuplexLayoutBlock& b = QVPrivate(ui->pDevmode)->duplex;
    b.sFrontMargin = _MarginOf(dlg, kFrontUD, ui->pModel->sFrontMin, ui->pModel->sFrontMax);
    b.sBackMargin = _MarginOf(dlg, kBackUD, ui->pModel->sBackMin, ui->pModel->sBackMax);
    b.dwStartPage = gStapler.bStartRevSide;
  }
  if (id == IDOK || id == IDCANCEL) {
    vHelpDone(dlg);
    EndDialog(dlg, id);
    gStapler.ui = nullptr;
    return TRUE;
  }
  if (HIWORD(wp) != BN_CLICKED) return FALSE;
  // Command 10000 resets both margins to 0 and the start side to front, in the dialog only; the
  // devmode changes only on OK.
  if (id == 10000) {
    gStapler.iBindWidth = gStapler.iBindWidthRev = 0;
    gStapler.bStartRevSide = 0;
    _StaplerShow(dlg);
    SetFocus(GetDlgItem(dlg, kFront));
  } else if (id == kFromFront || id == kFromBack) {
    gStapler.bStartRevSide = id == kFromBack ? 1 : 0;
  } else if (id == 10002) {
    vShowHelp(dlg, HELP_CONTEXT, 115000, ui->hPrinter);
  } else {
    return FALSE;
  }
  return TRUE;
}

// ---- Page Layout Setting

namespace {
constexpr int kTwoPages = 15401, kFourPages = 15402, kOrderGroup = 15403, kZLabel = 15404, kLtrLabel = 15405,
              kOrderZ = 15406, kRevZLabel = 15407, kRtlLabel = 15408, kOrderRevZ = 15409, kRevNLabel = 15410,
              kTtbLabel = 15411, kOrderRevN = 15412, kNLabel = 15413, kOrderN = 15414, kBinding = 15415,
              kOpenGroup = 15416, kOpenLeft = 15417, kOpenRight = 15418, kOpenTop = 15419, kOpenBottom = 15420;
// Box i stands for four-page order i, or for two-page order i + 4; the fourth box has only a
// four-page order.
constexpr int kOrderBoxes[4] = {kOrderZ, kOrderRevZ, kOrderRevN, kOrderN};
// Loaded into hbmMerge slots 0 to 3; the two-page pictures go into slots 4 to 6.
constexpr WORD kFourPictures[4] = {15019, 15020, 15022, 15021};
constexpr WORD kTwoPictures[3] = {30035, 30036, 30037};

// wPagesToBeMerged is 3 for four pages, 2 for the bound layout that the binding box turns on, and
// 1 for plain two pages. wPageSequence is 0 to 3 for four pages and 4 to 6 for two. wBookOpenDir
// is 0 to 3.
struct MergeState {
  UiData* ui;
  WORD wPagesToBeMerged, wPageSequence, wBookOpenDir;
};
MergeState gMerge;

// Any orientation other than 2 counts as portrait.
BOOL _MergePortrait() { return gMerge.ui->pDevmode->dmOrientation != 2; }
BOOL _BoundLayouts(const UiData* ui) { return (ui->pModel->wFlags76 & 0x0020) || (ui->pModel->wDuplexUnit & 1); }

void DisplayPagesGroup(HWND dlg) {
  CheckRadioButton(dlg, kTwoPages, kFourPages, gMerge.wPagesToBeMerged == 3 ? kFourPages : kTwoPages);
  // With the bound layout in force, the four-page radio is disabled.
  EnableWindow(GetDlgItem(dlg, kFourPages), gMerge.wPagesToBeMerged != 2);
}

#if defined(QV_NT35)
// The orders as seven radio buttons: 15404 to 15407 for the four-page orders 0 to 3, 15408 to
// 15410 for the two-page orders 4 to 6.
constexpr int kOrderRadio = 15404, kOrderRadioLast = 15410;

void DisplaySequenceGroup(HWND dlg) {
  const BOOL four = gMerge.wPagesToBeMerged == 3, booklet = gMerge.wPagesToBeMerged == 2;
  const BOOL portrait = _MergePortrait();
  for (int k = 0; k < 4; ++k) QVDlgDispWindow(dlg, kOrderRadio + k, four);
  for (int k = 4; k < 7; ++k) {
    // For two pages, portrait enables orders 4 and 5 and landscape enables order 6. All three stay
    // visible, and the bound layout disables them all.
    QVDlgDispWindow(dlg, kOrderRadio + k, !four && !booklet && (k == 6) != portrait);
    if (!four) ShowWindow(GetDlgItem(dlg, kOrderRadio + k), SW_SHOW);
  }
  EnableWindow(GetDlgItem(dlg, kOrderGroup), !booklet);
  CheckRadioButton(dlg, kOrderRadio, kOrderRadioLast, kOrderRadio + gMerge.wPageSequence);
}
#else
void DisplaySequenceGroup(HWND dlg) {
  HBITMAP* pics = gMerge.ui->hbmMerge;
  const BOOL four = gMerge.wPagesToBeMerged == 3, booklet = gMerge.wPagesToBeMerged == 2;
  if (four) {
    for (int i = 0; i < 4; ++i) {
      SendDlgItemMessageW(dlg, kOrderBoxes[i], BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)pics[i]);
      QVDlgDispWindow(dlg, kOrderBoxes[i], TRUE);
    }
    for (int id : {kZLabel, kRevZLabel, kRevNLabel, kNLabel, kOrderGroup}) QVDlgDispWindow(dlg, id, TRUE);
    for (int id : {kLtrLabel, kRtlLabel, kTtbLabel}) QVDlgDispWindow(dlg, id, FALSE);
  } else {
    // The first three boxes take the two-page pictures, and the fourth box is hidden.
    for (int i = 0; i < 3; ++i) SendDlgItemMessageW(dlg, kOrderBoxes[i], BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)pics[4 + i]);
    for (int id : {kOrderN, kZLabel, kRevZLabel, kRevNLabel, kNLabel}) QVDlgDispWindow(dlg, id, FALSE);
    const BOOL portrait = _MergePortrait();
    for (int id : {kOrderZ, kOrderRevZ, kLtrLabel, kRtlLabel}) QVDlgDispWindow(dlg, id, portrait && !booklet);
    for (int id : {kOrderRevN, kTtbLabel}) QVDlgDispWindow(dlg, id, !portrait && !booklet);
    // Keeps every two-page box and label visible, even those that the calls above disabled.
    for (int id : {kOrderZ, kOrderRevZ, kOrderRevN, kLtrLabel, kRtlLabel, kTtbLabel}) ShowWindow(GetDlgItem(dlg, id), SW_SHOW);
    EnableWindow(GetDlgItem(dlg, kOrderGroup), !booklet);
  }
  // Two-page orders map back to boxes; for example, order 6 checks box 2, kOrderRevN.
  const int order = four ? gMerge.wPageSequence : gMerge.wPageSequence - 4;
  for (int i = 0; i < 4; ++i) QVCheck(dlg, kOrderBoxes[i], i == order);
}
#endif

void DisplayOpenDirGroup(HWND dlg) {
  const BOOL portrait = _MergePortrait(), booklet = gMerge.wPagesToBeMerged == 2;
  // Portrait uses the left and right pair and landscape the top and bottom pair; each pair's
  // second button follows its first id.
  const int first = portrait ? kOpenLeft : kOpenTop, second = first + 1;
  const int other1 = portrait ? kOpenTop : kOpenLeft;
  QVDlgDispWindow(dlg, other1, FALSE);
  QVDlgDispWindow(dlg, other1 + 1, FALSE);
  QVDlgDispWindow(dlg, first, booklet);
  QVDlgDispWindow(dlg, second, booklet);
  ShowWindow(GetDlgItem(dlg, first), SW_SHOW);
  ShowWindow(GetDlgItem(dlg, second), SW_SHOW);
  EnableWindow(GetDlgItem(dlg, kOpenGroup), booklet);
  // Directions 0 and 2 check the first button of the pair, and any other direction checks the
  // second.
  const BOOL atFirst = gMerge.wBookOpenDir == 0 || gMerge.wBookOpenDir == 2;
  QVCheck(dlg, first, atFirst);
  QVCheck(dlg, second, !atFirst);
}

void _DisplayBinding(HWND dlg) {
  const DuplexLayoutBlock& b = QVPrivate(gMerge.ui->pDevmode)->duplex;
  QVCheck(dlg, kBinding, gMerge.wPagesToBeMerged == 2);
  // The binding box is checked only for the bound layout. It is enabled only when the duplex flags
  // hold bit 4 and the layout is not four pages.
  EnableWindow(GetDlgItem(dlg, kBinding), gMerge.wPagesToBeMerged != 3 && (b.wFlags & 4));
  DisplayOpenDirGroup(dlg);
}

void _Refresh(HWND dlg) {
  DisplayPagesGroup(dlg);
  DisplaySequenceGroup(dlg);
  if (_BoundLayouts(gMerge.ui)) _DisplayBinding(dlg);
}

// Sets four pages to order 0. For two pages, order 4 is used in portrait and 6 in landscape; the
// open direction becomes 0 in portrait and 2 in landscape.
void _MergeDefaults(WORD kind) {
  const BOOL portrait = _MergePortrait();
  gMerge.wPagesToBeMerged = kind;
  gMerge.wPageSequence = kind == 3 ? 0 : portrait ? 4 : 6;
  gMerge.wBookOpenDir = portrait ? 0 : 2;
}

void _OnBindingMethod(HWND dlg) {
  UiData* ui = gMerge.ui;
  PrivateDevmode* p = QVPrivate(ui->pDevmode);
  DuplexLayoutBlock& b = p->duplex;
  // Binding margins or a back-side start must be cleared first. If the user refuses, the box is
  // unchecked and the layout stays as it was. If the user agrees, they are cleared in the devmode
  // at once, so a later Cancel leaves them cleared.
  if (b.sFrontMargin > 0 || b.sBackMargin > 0 || b.dwStartPage == 1) {
    if (!QVAsk(dlg, ui, 9000, 9043)) {
      QVCheck(dlg, kBinding, FALSE);
      return;
    }
    b.sFrontMargin = b.sBackMargin = 0;
    b.dwStartPage = 0;
  }
  // Only layouts 1 and 2 reach here, since the box is disabled for four pages; the click toggles
  // between them.
  gMerge.wPagesToBeMerged = gMerge.wPagesToBeMerged == 2 ? 1 : 2;
  if (gMerge.wPagesToBeMerged == 1) gMerge.wPageSequence = _MergePortrait() ? 4 : 6;
  _Refresh(dlg);
  // With graphics flag 0x80 set, the user is warned, the flag is cleared and a font refresh of the
  // document is requested.
  if (p->wGraphicsFlags & 0x80) {
    QVWarn(dlg, ui, 9000, 9021);
    p->wGraphicsFlags &= (WORD)~0x80;
    ui->wDocRefresh |= QV_DOCREF_FONT;
  }
}

// Slots are set back to null, so the next WM_INITDIALOG loads the pictures again.
void _FreeMergePictures(UiData* ui) {
  for (HBITMAP& b : ui->hbmMerge)
    if (b) {
      DeleteObject(b);
      b = nullptr;
    }
}
}  // namespace

INT_PTR CALLBACK fnPageMergeDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  INT_PTR brush = 0;
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  if (msg == WM_INITDIALOG) {
    gMerge = MergeState{};
    UiData* ui = gMerge.ui = (UiData*)lp;
    if (!ui) return FALSE;
    const DuplexLayoutBlock& b = QVPrivate(ui->pDevmode)->duplex;
    // Values out of range fall back to layout 1, order 4 and direction 0.
    gMerge.wPagesToBeMerged = b.wKind >= 1 && b.wKind <= 3 ? b.wKind : 1;
    gMerge.wPageSequence = b.wOrder <= 6 ? b.wOrder : 4;
    gMerge.wBookOpenDir = b.wDirection <= 3 ? b.wDirection : 0;
    // An order of the other page count falls back to that count's first order.
    if (gMerge.wPagesToBeMerged == 3 && gMerge.wPageSequence > 3) gMerge.wPageSequence = 0;
    if (gMerge.wPagesToBeMerged != 3 && gMerge.wPageSequence < 4) gMerge.wPageSequence = _MergePortrait() ? 4 : 6;
#if !defined(QV_NT35)
    for (int i = 0; i < 4; ++i)
      if (!ui->hbmMerge[i]) ui->hbmMerge[i] = LoadBitmapW(hModule, MAKEINTRESOURCEW(kFourPictures[i]));
    for (int i = 0; i < 3; ++i)
      if (!ui->hbmMerge[4 + i]) ui->hbmMerge[4 + i] = LoadBitmapW(hModule, MAKEINTRESOURCEW(kTwoPictures[i]));
#endif
    DisplayPagesGroup(dlg);
    DisplaySequenceGroup(dlg);
    // Without a bound layout, the binding and open-direction controls are destroyed, and _Refresh
    // then leaves them alone.
    if (_BoundLayouts(ui))
      _DisplayBinding(dlg);
    else
      QVDestroyControls(dlg, {kBinding, kOpenGroup, kOpenLeft, kOpenRight, kOpenTop, kOpenBottom});
    QVDlgSetCenter(dlg);
    vHelpInit();
    return TRUE;
  }
  UiData* ui = gMerge.ui;
  if (!ui) return FALSE;
  if (msg == WM_HELP || msg == WM_CONTEXTMENU) return _DialogHelp(dlg, msg, wp, lp, PageMergeHelpIDs, ui->hPrinter);
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wp);
  if (id == IDOK || id == IDCANCEL) {
    if (id == IDOK) {
      DuplexLayoutBlock& b = QVPrivate(ui->pDevmode)->duplex;
      b.wKind = gMerge.wPagesToBeMerged;
      b.wOrder = gMerge.wPageSequence;
      b.wDirection = gMerge.wBookOpenDir;
    }
    // OK and Cancel both free the pictures; only OK writes the layout back into the duplex block.
    _FreeMergePictures(ui);
    vHelpDone(dlg);
    EndDialog(dlg, id);
    gMerge.ui = nullptr;
    return TRUE;
  }
  if (HIWORD(wp) != BN_CLICKED) return FALSE;
  if (id == kTwoPages || id == kFourPages) {
    const BOOL four = id == kFourPages;
    // The bound layout counts as two pages, so clicking two pages while it is in force changes
    // nothing.
    if (four == (gMerge.wPagesToBeMerged == 3)) return TRUE;
    _MergeDefaults(four ? 3 : 1);
    _Refresh(dlg);
#if defined(QV_NT35)
  } else if (id >= kOrderRadio && id <= kOrderRadioLast) {
    // The radio buttons of the page count in force only.
    const int order = id - kOrderRadio;
    // For example, order 5 clicked while four pages are in force is ignored.
    if ((order < 4) != (gMerge.wPagesToBeMerged == 3)) return TRUE;
    gMerge.wPageSequence = (WORD)order;
    CheckRadioButton(dlg, kOrderRadio, kOrderRadioLast, id);
#else
  } else if (id == kOrderZ || id == kOrderRevZ || id == kOrderRevN || id == kOrderN) {
    int i = 0;
    while (kOrderBoxes[i] != id) ++i;
    // For example, box 1 with two pages gives order 5.
    gMerge.wPageSequence = (WORD)(gMerge.wPagesToBeMerged == 3 ? i : i + 4);
    for (int k = 0; k < 4; ++k) QVCheck(dlg, kOrderBoxes[k], k == i);
#endif
  } else if (id == kBinding) {
    _OnBindingMethod(dlg);
  } else if (id >= kOpenLeft && id <= kOpenBottom) {
    // Left, right, top and bottom give directions 0 to 3.
    gMerge.wBookOpenDir = (WORD)(id - kOpenLeft);
  } else if (id == 10000) {
    // Command 10000 resets to two pages with the orientation's default order and direction, in the
    // dialog only.
    _MergeDefaults(1);
    _Refresh(dlg);
    SetFocus(GetDlgItem(dlg, kTwoPages));
  } else if (id == 10002) {
    vShowHelp(dlg, HELP_CONTEXT, 150000, ui->hPrinter);
  } else {
    return FALSE;
  }
  return TRUE;
}
