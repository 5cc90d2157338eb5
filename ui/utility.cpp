// The Utility pages: the button that starts the status-monitor program for the printer.
#include <initializer_list>

#include "settings/helpers.h"
#include "settings/sysdep.h"
#include "ui/bidi.h"
#include "ui/uidata.h"

namespace {
// Starts the status-monitor program for the sheet's printer; the button ends unchecked.
void _OnQVW2Display(HWND dlg, UiData* ui, int button) {
#if defined(QV_NT40)
  // The program watches the printer it is named: names are handed over whole or not at all.
  const INT kinds[3] = {QV_NAME_PRINTER, QV_NAME_DRIVER, QV_NAME_PORT};
  CHAR* names[3] = {};
  BOOL ok = TRUE;
  for (int k = 0; k < 3 && ok; ++k) ok = (names[k] = QVBIDIPrinterName(ui->hPrinter, kinds[k])) != NULL;
  if (ok) QVBIDIExecute(ui->hPrinter, names[0], names[1], names[2]);
  else ThrowMessage(dlg, ui->bLangSupport, 9500, QV_IDS_UNUSABLE_NAME, MB_OK | MB_ICONWARNING);
  for (CHAR* a : names) QvSysFree(a);
#else
  (void)ui;
#endif
  CheckDlgButton(dlg, button, BST_UNCHECKED);
}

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
#if defined(QV_NT40)
    if (printer && QVBIDICompAndModify(ui)) ui->wDevRefresh |= 1 | 2 | 4;
#endif
    _OnQVW2Display(dlg, ui, button);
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
