// The Overlay page of the document sheet: form overlay on or off, the form from those the
// form-overlay DLL registers, printing with it or recording new form data, and the DLL's own
// dialogs for form details, creation settings and registration.
#include "settings/devmode.h"
#include "settings/formovl.h"
#include "settings/helpers.h"
#include "settings/sysdep.h"
#include "ui/uidata.h"

namespace {

constexpr int kDefault = 10000, kOverlay = 11300, kGroup = 11301, kFormLabel = 11302, kForms = 11303, kPrint = 11304,
              kCreate = 11305, kDetail = 11306, kSetting = 11307, kEdit = 11308;
constexpr WORD kBlockOverlay = 0x0002;   // flags of the duplex and layout block
constexpr WORD kRaster = 0x0002;         // first private flag word
constexpr WORD kOverlayModelBits = 0x00D0;  // word 76, bits 4, 6 and 7
constexpr BYTE kFormDllFound = 2;        // UiData bFlags

PrivateDevmode* _Priv(UiData* ui) { return QVPrivate(ui->pDevmode); }

void _DispItems(HWND dlg, BOOL on) {
  QVEnableControls(dlg, {kGroup, kFormLabel, kForms, kPrint, kCreate, kDetail, kSetting, kEdit}, on);
}

void _DispPushButton(HWND dlg, int id) {
  if (id != kPrint && id != kCreate) return;
  EnableWindow(GetDlgItem(dlg, kDetail), id == kPrint);
  EnableWindow(GetDlgItem(dlg, kSetting), id == kCreate);
}

// Checks the radio button of the overlay mode and sets Detail and Setting by it.
void _ShowMode(HWND dlg, UiData* ui) {
  int id = _Priv(ui)->wOverlayMode == 2 ? kCreate : kPrint;
  CheckRadioButton(dlg, kPrint, kCreate, id);
  _DispPushButton(dlg, id);
}

// Fills the form list from the form-overlay DLL; FALSE when it reports no forms or the list
// cannot be had (the list is left as it was).
BOOL _MakeFormNameList(HWND dlg, UiData* ui) {
  LONG* numbers = nullptr;
  CHAR(*names)[25] = nullptr;
  LONG n = QVGetFormNames(ui->hPrinter, dlg, &numbers, &names);
  if (n > 0) SendDlgItemMessageW(dlg, kForms, CB_RESETCONTENT, 0, 0);
  for (LONG i = 0; i < n; ++i) {
    WCHAR* text = QVMultibyteToUnicode(names[i]);
    LRESULT at = text ? SendDlgItemMessageW(dlg, kForms, CB_ADDSTRING, 0, (LPARAM)text) : CB_ERR;
    QvSysFree(text);
    if (at < 0) break;
    SendDlgItemMessageW(dlg, kForms, CB_SETITEMDATA, (WPARAM)at, (LPARAM)numbers[i]);
  }
  QvSysFree(numbers);
  QvSysFree(names);
  return n > 0;
}

// Selects the entry of a form number (a negative number counts as 0). Without a form (0) the
// first entry is selected and the device mode takes its form; a form that is not listed shows
// no selection (leaving the page asks for a registered one). What the list shows selected is
// the form the device mode holds.
void _SelectForm(HWND dlg, UiData* ui, LONG number) {
  if (number < 0) number = 0;
  LRESULT n = SendDlgItemMessageW(dlg, kForms, CB_GETCOUNT, 0, 0);
  LRESULT at = number == 0 && n > 0 ? 0 : -1;
  for (LRESULT i = 0; i < n; ++i)
    if ((LONG)SendDlgItemMessageW(dlg, kForms, CB_GETITEMDATA, (WPARAM)i, 0) == number) {
      at = i;
      break;
    }
  SendDlgItemMessageW(dlg, kForms, CB_SETCURSEL, (WPARAM)at, 0);
  if (at >= 0) _Priv(ui)->lOverlayForm = (LONG)SendDlgItemMessageW(dlg, kForms, CB_GETITEMDATA, (WPARAM)at, 0);
}

void _SetFormID(HWND dlg, UiData* ui) {
  LRESULT at = SendDlgItemMessageW(dlg, kForms, CB_GETCURSEL, 0, 0);
  if (at < 0) return;
  _Priv(ui)->lOverlayForm = (LONG)SendDlgItemMessageW(dlg, kForms, CB_GETITEMDATA, (WPARAM)at, 0);
  QVRedrawPreview(dlg);
}

// Enables the group, the mode's radio button and Detail or Setting; without the driver service
// (its controls hidden) creation and registration stay disabled.
void _EnableGroup(HWND dlg, UiData* ui) {
  _DispItems(dlg, TRUE);
  _ShowMode(dlg, ui);
  if (!(GetWindowLongW(GetDlgItem(dlg, kCreate), GWL_STYLE) & WS_VISIBLE))
    QVEnableControls(dlg, {kPrint, kCreate, kSetting, kEdit}, FALSE);
}

void _InitFormOverlay(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  if (QVCallDriverFormService(ui->hPrinter) != 1) {
    for (int id : {kPrint, kCreate, kSetting, kEdit}) ShowWindow(GetDlgItem(dlg, id), SW_HIDE);
    QVEnableControls(dlg, {kPrint, kCreate, kSetting, kEdit}, FALSE);
    p->wOverlayMode = 1;
  }
  if (!(ui->bFlags & kFormDllFound) || (p->wGraphicsFlags & kRaster)) {
    if (ui->bFlags & kFormDllFound) QVCheck(dlg, kOverlay, FALSE);
    QVEnableControls(dlg, {kOverlay, kGroup, kFormLabel, kForms, kPrint, kCreate, kDetail, kSetting, kEdit, kDefault},
                     FALSE);
    return;
  }
  QVEnableControls(dlg, {kOverlay, kDefault}, TRUE);
  if (!(ui->pModel->wFlags76 & kOverlayModelBits)) {
    for (int id : {kOverlay, kGroup, kFormLabel, kForms, kPrint, kCreate, kDetail, kSetting, kEdit})
      ShowWindow(GetDlgItem(dlg, id), SW_HIDE);
    QVEnableControls(dlg, {kOverlay, kGroup, kFormLabel, kForms, kPrint, kCreate, kDetail, kSetting, kEdit}, FALSE);
    return;
  }
  QVCheck(dlg, kOverlay, p->dwOverlayOn == 1);
  if (p->dwOverlayOn == 1) _EnableGroup(dlg, ui);
  else _DispItems(dlg, FALSE);
}

void _OnFormCheckClick(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  const BOOL on = IsDlgButtonChecked(dlg, kOverlay) == BST_CHECKED;
  p->dwOverlayOn = on ? 1 : 0;
  p->duplex.wFlags = (WORD)(on ? p->duplex.wFlags | kBlockOverlay : p->duplex.wFlags & ~kBlockOverlay);
  if (on) _EnableGroup(dlg, ui);
  else _DispItems(dlg, FALSE);
  QVRedrawPreview(dlg);
}

void _OnModeClick(HWND dlg, UiData* ui, int id) {
  WORD mode = id == kCreate ? 2 : 1;
  if (_Priv(ui)->wOverlayMode != mode) _Priv(ui)->wOverlayMode = mode;
  _DispPushButton(dlg, id);
}

enum { DLG_DETAILS, DLG_CREATE, DLG_EDIT };

// One of the form-overlay DLL's dialogs over the page; on confirmation the form list is made
// again and the (possibly new) form selected. 1 when confirmed.
BOOL _CallDialog(HWND dlg, UiData* ui, int which) {
  PrivateDevmode* p = _Priv(ui);
  FormPrintInfoBlock* r = QVFormCreatePInfo(hModule, ui->pModel, ui->dwModelSize, ui->pDevmode);
  if (!r) return FALSE;
  CHAR config[MAX_PATH * 2] = {}, port[64] = {};
  WCHAR widePort[32] = {};
  BOOL ok = QVFormConfigPath(ui->hPrinter, config, sizeof config);
  if (ok && which == DLG_DETAILS)
    ok = QVGetPrinterPortName(ui->hPrinter, widePort, 1) && QvSysWideToAnsi(widePort, port, (INT)sizeof port) > 0;
  // The dialog works on copies: one that fails or is cancelled changes nothing.
  LONG number = p->lOverlayForm;
  WORD option = p->wOverlayOption, level = p->wOverlayLevel;
  if (ok) {
    switch (which) {
      case DLG_DETAILS:
        ok = QVCallFormDetailsDlg(ui->hPrinter, dlg, &r->info, ui->pModel->wFormDetails, config, port, &number) == 1;
        break;
      case DLG_CREATE:
        ok = QVCallCreateFormDlg(ui->hPrinter, dlg, &r->info, config, &number, &option, &level) == 1;
        break;
      default:
        ok = QVCallEntryFormEditDlg(ui->hPrinter, dlg, &r->info, config, &number) == 1;
        break;
    }
  }
  QVFormDeletePInfo(r);
  if (ok) {
    p->lOverlayForm = number;
    p->wOverlayOption = option;
    p->wOverlayLevel = level;
  }
  if (!ok || !_MakeFormNameList(dlg, ui)) return FALSE;
  _SelectForm(dlg, ui, p->lOverlayForm);
  QVRedrawPreview(dlg);
  return TRUE;
}

void _OnDefaultBtnPushed(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  p->dwOverlayOn = 0;
  p->duplex.wFlags &= (WORD)~kBlockOverlay;
  p->lOverlayForm = 0;
  p->wOverlayMode = 1;
  p->wOverlayOption = 0;
  WORD levels[16];
  WORD n = QVFormLevelList(ui->pModel, ui->dwModelSize, levels, 16);
  if (n) p->wOverlayLevel = levels[n - 1];
  QVMemset(p->szOverlayPath, 0, sizeof p->szOverlayPath);
  p->wFoundForm = 0xFFFF;
  p->wSearchLow = 2;
  p->wSearchMid = 0;
  p->wSearchHigh = 0;
  _InitFormOverlay(dlg, ui);
  _SelectForm(dlg, ui, 0);
  QVRedrawPreview(dlg);
}

void _OnOvlSetActive(HWND dlg, UiData* ui) {
  ui->wDocRefresh &= (WORD)~QV_DOCREF_OVERLAY;
  _InitFormOverlay(dlg, ui);
  ui->dwOverlayConfirmed = 0;
}

// 0 lets the page go; 2 keeps it (the overlay DLL did not confirm the settings).
LONG_PTR _OnOvlKillActive(HWND dlg, UiData* ui) {
  if (_Priv(ui)->dwOverlayOn != 1 || ui->dwOverlayConfirmed) return 0;
  if (QVFormConfirm(hModule, dlg, ui->hPrinter, ui->pDevmode, ui->pModel, ui->dwModelSize) != 1) return 2;
  ui->dwOverlayConfirmed = 1;
  return 0;
}

}  // namespace

INT_PTR CALLBACK fnOverlayPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MEASUREITEM) return QVMeasureOwnerList(dlg, lp);
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    _MakeFormNameList(dlg, ui);
    _SelectForm(dlg, ui, _Priv(ui)->lOverlayForm);
    InitCommonControls();
    _InitFormOverlay(dlg, ui);
    QVStartPreview(dlg, ui);
    ui->dwDocPageBits &= ~0x40u;
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  INT_PTR r = 0;
  if (QVPageCommon(dlg, msg, wp, lp, OverlayHelpIDs, QV_PAGE_OVERLAY, &r)) return r;
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (!n) return FALSE;
      if (n->code == PSN_SETACTIVE) {
        _OnOvlSetActive(dlg, ui);
        return TRUE;
      }
      if (n->code == PSN_KILLACTIVE) {
        SetWindowLongPtrW(dlg, DWL_MSGRESULT, _OnOvlKillActive(dlg, ui));
        return TRUE;
      }
      if (n->code == PSN_APPLY) {
        vHelpDone(dlg);
        QVPageApplied(dlg, ui, QV_PAGE_OVERLAY);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      if (id == kForms && code == CBN_SELCHANGE) {
        _SetFormID(dlg, ui);
        return TRUE;
      }
      if (code != BN_CLICKED) return FALSE;
      switch (id) {
        case kOverlay: _OnFormCheckClick(dlg, ui); return TRUE;
        case kPrint:
        case kCreate: _OnModeClick(dlg, ui, id); return TRUE;
        case kDetail: _CallDialog(dlg, ui, DLG_DETAILS); return TRUE;
        case kSetting: _CallDialog(dlg, ui, DLG_CREATE); return TRUE;
        case kEdit: _CallDialog(dlg, ui, DLG_EDIT); return TRUE;
        case kDefault: _OnDefaultBtnPushed(dlg, ui); return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}
