// The Printer Setup page of the printer sheet: the form in each paper source (the tray table of
// the property record), the printer-panel settings and the device halftone dialog.
#include <cstring>

#include "settings/formlist.h"
#include "settings/resource.h"
#include "ui/prtset.h"
#include "ui/uidata.h"

namespace {

// Control ids from the page's dialog template: the tray list, the source-name label, the form
// combo, the Printer Setting button and the halftone button.
constexpr int kTrayList = 10101, kSourceName = 10103, kFormCombo = 10105, kPrtSetting = 10106, kHalftone = 10107;
// Bits for the what argument of QVShowCurrentSetting; kShowAll is 1 | 2 | 4, so it selects the
// row, sets the source name and sets the form.
constexpr WORD kShowRow = 1, kShowSource = 2, kShowForm = 4, kShowAll = 7;
// A source of this value is shown on the first tray row instead of on a row whose wSource matches.
constexpr WORD kAutoSource = 7;
constexpr int kTabStop = 100;

DeviceProperty* _Prop(UiData* ui) { return ui->pDeviceProperty; }

// The tray count is clamped to the capacity of aTrays, so every loop over rows stays inside the
// array. For example, a wTrayCount of 12 with room for 8 trays gives 8.
WORD _TrayCount(UiData* ui) {
  WORD n = _Prop(ui)->wTrayCount;
  const WORD cap = (WORD)(sizeof _Prop(ui)->aTrays / sizeof _Prop(ui)->aTrays[0]);
  return n < cap ? n : cap;
}

void _LoadText(const UiData* ui, UINT id, WCHAR* out, int capacity) {
  // Cleared first, so a string that fails to load leaves an empty text rather than stale bytes.
  out[0] = 0;
  QVLoadString(hModule, id, out, capacity, !ui->bLangSupport);
}

// Index 0 is always the no-assignment text and the forms follow it. OnFormComboChange treats index
// 0 as "no form" and looks the other entries up by name.
BOOL QVPropMakePaperCombo(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kFormCombo, CB_RESETCONTENT, 0, 0);
  WCHAR none[65];
  _LoadText(ui, QV_IDS_NO_ASSIGNMENT, none, 64);
  SendDlgItemMessageW(dlg, kFormCombo, CB_ADDSTRING, 0, (LPARAM)none);
  const FormBase* forms = ui->pFormBase;
  if (!forms) return TRUE;
  // The store's count is capped at QV_FORM_MAX.
  const WORD n = forms->wCount < QV_FORM_MAX ? forms->wCount : QV_FORM_MAX;
  for (WORD i = 0; i < n; ++i) {
    const FormEntry& f = forms->aEntry[i];
    // Forms with bit 0 of wFlags set are left out, so a combo index need not equal a form's index
    // in aEntry.
    if (f.wFlags & 1) continue;
    WCHAR name[33] = {};
    memcpy(name, f.szName, sizeof f.szName);
    SendDlgItemMessageW(dlg, kFormCombo, CB_ADDSTRING, 0, (LPARAM)name);
  }
  return TRUE;
}

// Rows are added in aTrays order, so list index and tray row are the same number; _SelectedRow and
// OnFormComboChange rely on this.
BOOL QVMakeAndDisplayTrayFormList(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kTrayList, LB_RESETCONTENT, 0, 0);
  for (WORD i = 0; i < _TrayCount(ui); ++i) {
    const TrayListEntry& row = _Prop(ui)->aTrays[i];
    // Room for the source name (at most 160 loaded characters), the tab, up to 32 form characters
    // and the terminator.
    WCHAR text[161 + 1 + 33] = {};
    _LoadText(ui, TrayIdToNamestringId(ui->pModel, ui->dwModelSize, row.wSource), text, 160);
    size_t at = 0;
    while (text[at]) ++at;
    text[at++] = u'\t';
    for (int k = 0; k < 32 && row.szForm[k]; ++k) text[at++] = row.szForm[k];
    text[at] = 0;
    int stop = kTabStop;
    // One tab stop aligns the form column after the tab.
    SendDlgItemMessageW(dlg, kTrayList, LB_SETTABSTOPS, 1, (LPARAM)&stop);
    SendDlgItemMessageW(dlg, kTrayList, LB_ADDSTRING, 0, (LPARAM)text);
  }
  return TRUE;
}

// The row is found first: kAutoSource picks row 0, otherwise the first row whose wSource matches.
// For example, source 7 with three trays shows row 0. A source with no row leaves every control as
// it was.
BOOL QVShowCurrentSetting(HWND dlg, UiData* ui, WORD source, WORD what) {
  const WORD n = _TrayCount(ui);
  int row = -1;
  if (source == kAutoSource && n > 0) row = 0;
  for (WORD i = 0; i < n && row < 0; ++i)
    if (_Prop(ui)->aTrays[i].wSource == source) row = i;
  if (row < 0) return TRUE;
  const TrayListEntry& r = _Prop(ui)->aTrays[row];
  if (what & kShowSource) {
    WCHAR text[161];
    _LoadText(ui, TrayIdToNamestringId(ui->pModel, ui->dwModelSize, r.wSource), text, 160);
    SetDlgItemTextW(dlg, kSourceName, text);
  }
  if (what & kShowRow) SendDlgItemMessageW(dlg, kTrayList, LB_SETCURSEL, (WPARAM)row, 0);
  if (what & kShowForm) {
    WCHAR name[33] = {};
    memcpy(name, r.szForm, sizeof r.szForm);
    // CB_FINDSTRING with -1 searches the whole list by prefix and returns CB_ERR when nothing
    // matches; passing that -1 to CB_SETCURSEL clears the combo's selection.
    LRESULT at = SendDlgItemMessageW(dlg, kFormCombo, CB_FINDSTRING, (WPARAM)-1, (LPARAM)name);
    SendDlgItemMessageW(dlg, kFormCombo, CB_SETCURSEL, (WPARAM)at, 0);
  }
  return TRUE;
}

// The tray row selected in the list, or -1.
int _SelectedRow(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kTrayList, LB_GETCURSEL, 0, 0);
  // LB_GETCURSEL gives -1 when nothing is selected; indexes past the clamped tray count are also
  // turned into -1.
  return sel >= 0 && sel < _TrayCount(ui) ? (int)sel : -1;
}

BOOL InitializePrtSettingButton(HWND dlg, UiData* ui) {
  // Models whose panel type is 0 lose the Printer Setting button.
  if (ui->pModel->wPanelType == 0) QVDestroyControls(dlg, {kPrtSetting});
  return TRUE;
}

BOOL PrnPageSecurity(HWND dlg, UiData* ui) {
  // Only the controls are disabled here; OnFormComboChange checks bMayModify again before it
  // writes anything.
  if (!ui->bMayModify) QVEnableControls(dlg, {kFormCombo, kHalftone}, FALSE);
  return TRUE;
}

void OnTrayFormSettingListChange(HWND dlg, UiData* ui) {
  int row = _SelectedRow(dlg, ui);
  if (row >= 0) QVShowCurrentSetting(dlg, ui, _Prop(ui)->aTrays[row].wSource, kShowSource | kShowForm);
}

void OnFormComboChange(HWND dlg, UiData* ui) {
  int row = _SelectedRow(dlg, ui);
  LRESULT sel = SendDlgItemMessageW(dlg, kFormCombo, CB_GETCURSEL, 0, 0);
  // Nothing is stored without a selected row, a combo choice and the right to modify.
  if (row < 0 || sel < 0 || !ui->bMayModify) return;
  TrayListEntry& r = _Prop(ui)->aTrays[row];
  WCHAR text[161] = {};
  if (sel == 0) {
    r.wForm = 0;
    _LoadText(ui, QV_IDS_NO_ASSIGNMENT, text, 32);
  } else {
    // Entries longer than 160 characters are ignored, so CB_GETLBTEXT cannot write past text.
    if (SendDlgItemMessageW(dlg, kFormCombo, CB_GETLBTEXTLEN, (WPARAM)sel, 0) > 160) return;
    SendDlgItemMessageW(dlg, kFormCombo, CB_GETLBTEXT, (WPARAM)sel, (LPARAM)text);
    // The name is cut to 31 characters both for the lookup and for what is copied into szForm.
    text[31] = 0;
    r.wForm = QVGetFormId(ui->pFormBase, text);
  }
  // Zeroed first, so no characters of a longer previous form name remain behind the new one.
  memset(r.szForm, 0, sizeof r.szForm);
  memcpy(r.szForm, text, 31 * sizeof(WCHAR));
  // Rebuilding the list clears its selection, so the changed row is selected again right after.
  QVMakeAndDisplayTrayFormList(dlg, ui);
  QVShowCurrentSetting(dlg, ui, r.wSource, kShowRow);
}

void OnHalftoneBtnPushed(UiData* ui) {
  CHAR title[33] = {};
  memcpy(title, ui->pModel->szName, sizeof ui->pModel->szName);
  vDoDeviceHTDataUI(ui, title, FALSE, ui->bMayModify);
}

BOOL OnPrnSetActive(HWND dlg, UiData* ui) {
  // Nothing happens unless bit 0 of wDevRefresh marks the device data as changed since the page
  // was built.
  if (!(ui->wDevRefresh & 1)) return TRUE;
  // Read before the list is rebuilt, because LB_RESETCONTENT drops the selection.
  int row = _SelectedRow(dlg, ui);
  QVPropMakePaperCombo(dlg, ui);
  QVMakeAndDisplayTrayFormList(dlg, ui);
  WORD source = row >= 0 && row < _TrayCount(ui) ? _Prop(ui)->aTrays[row].wSource : ui->pModel->wDefSource;
  QVShowCurrentSetting(dlg, ui, source, kShowAll);
  // Bit 0 is cleared so the next activation does not rebuild again unless the bit is set once
  // more.
  ui->wDevRefresh &= (WORD)~1;
  return TRUE;
}

BOOL OnPrnApply(HWND dlg, UiData* ui) {
  vHelpDone(dlg);
  QVPageApplied(dlg, ui, QV_PAGE_PRINTER);
  return TRUE;
}

}  // namespace

INT_PTR CALLBACK fnPrinterPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    QVPropMakePaperCombo(dlg, ui);
    QVMakeAndDisplayTrayFormList(dlg, ui);
    QVShowCurrentSetting(dlg, ui, ui->pModel->wDefSource, kShowAll);
    InitializePrtSettingButton(dlg, ui);
    PrnPageSecurity(dlg, ui);
    // Bit 0 of each field is cleared because the controls were just built from the current data.
    ui->dwDevPageBits &= ~1u;
    ui->wDevRefresh &= (WORD)~1;
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  INT_PTR r = 0;
  // QVPageCommon handles the messages shared by the pages first; when it claims one, its result r
  // is returned unchanged.
  if (QVPageCommon(dlg, msg, wp, lp, PrnHelpIDs, QV_PAGE_PRINTER, &r)) return r;
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (n->code == PSN_SETACTIVE) return OnPrnSetActive(dlg, ui);
      if (n->code == PSN_APPLY) return OnPrnApply(dlg, ui);
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      if (id == kTrayList && code == LBN_SELCHANGE) OnTrayFormSettingListChange(dlg, ui);
      else if (id == kFormCombo && code == CBN_SELCHANGE) OnFormComboChange(dlg, ui);
      else if (id == kPrtSetting && code == BN_CLICKED) QVPrinterSettingDialog(dlg, ui);
      else if (id == kHalftone && code == BN_CLICKED) OnHalftoneBtnPushed(ui);
      else return FALSE;
      return TRUE;
    }
  }
  return FALSE;
}
