// The Utility pages: the button that starts the status-monitor program for the printer.
#include <initializer_list>

#include "ui/uidata.h"

namespace {
// The status-monitor link is not part of this driver yet: the program is not started and the
// button only comes back unchecked, as when that component is absent.
void _OnQVW2Display(HWND dlg, int button) { CheckDlgButton(dlg, button, BST_UNCHECKED); }

INT_PTR _UtilityPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, BOOL printer) {
  const int button = printer ? 10400 : 11400;
  const WORD kind = printer ? QV_PAGE_UTILITY_PRT : QV_PAGE_UTILITY_DOC;
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    if (!ui->hbmUtility) ui->hbmUtility = LoadBitmapW(hModule, MAKEINTRESOURCEW(30141));
    if (ui->hbmUtility) SendDlgItemMessageW(dlg, button, BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)ui->hbmUtility);
    if (!(ui->pModel->wFlags76 & 0x0800))
      for (int id : {button, button + 1, button + 3}) EnableWindow(GetDlgItem(dlg, id), FALSE);
    if (!printer) {
      MakeCom1ImageList(ui);
      SendDlgItemMessageW(dlg, 10003, LB_ADDSTRING, 0, (LPARAM)u"");
      SendDlgItemMessageW(dlg, 10003, LB_SETCURSEL, 0, 0);
    }
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  INT_PTR r = 0;
  if (QVPageCommon(dlg, msg, wp, lp, printer ? UtilityPrtHelpIDs : UtilityDocHelpIDs, kind, &r)) return r;
  if (msg == WM_COMMAND && LOWORD(wp) == button && HIWORD(wp) == BN_CLICKED) {
    _OnQVW2Display(dlg, button);
    return TRUE;
  }
  if (msg == WM_NOTIFY) {
    const NMHDR* n = (const NMHDR*)lp;
    if (n->code == PSN_SETACTIVE && !printer) {
      ui->dwOverlayConfirmed = 0;
      return TRUE;
    }
    if (n->code == PSN_APPLY) {
      // No page bit; the sheet is still told, so that OK on a sheet of this page alone is OK.
      vHelpDone(dlg);
      QVPageApplied(dlg, ui, kind);
      return TRUE;
    }
  }
  return FALSE;
}
}  // namespace

INT_PTR CALLBACK fnUtilityPrtPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return _UtilityPage(dlg, msg, wp, lp, TRUE);
}
INT_PTR CALLBACK fnUtilityDocPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return _UtilityPage(dlg, msg, wp, lp, FALSE);
}
