// The Basic Settings page of the document sheet: paper, orientation, copies, collation and
// manual feed of the working device mode, with the paper-handling warnings.
#include <cstring>
#include <initializer_list>

#include "settings/resource.h"
#include "ui/uidata.h"

namespace {

constexpr int kPreview = 10003, kFormList = 10501, kPortrait = 10502, kLandscape = 10503, kCopies = 10505,
              kCopiesUD = 10506, kManual = 10507, kContinuous = 10508, kCollate = 10614, kOffset = 10610;

void _Redraw(HWND dlg) {
  SendDlgItemMessageW(dlg, kPreview, LB_SETCURSEL, 0, 0);
  InvalidateRect(GetDlgItem(dlg, kPreview), nullptr, TRUE);
}

void _Show(HWND dlg, int id, BOOL show) {
  HWND w = GetDlgItem(dlg, id);
  if (!w) return;
  ShowWindow(w, show ? SW_SHOW : SW_HIDE);
  EnableWindow(w, show);
}

void MakeFormList(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kFormList, LB_RESETCONTENT, 0, 0);
  const FormBase* f = ui->pFormBase;
  int selected = 0;
  for (WORD i = 0; i < f->wCount; ++i) {
    const FormEntry& e = f->aEntry[i];
    WCHAR text[40] = {};
    size_t n = 0;
    while (n < 31 && e.szName[n]) {
      text[n] = e.szName[n];
      ++n;
    }
    if (e.wFormId == QV_FORM_USER)
      for (int k = 0; k < 3; ++k) text[n++] = u'.';
    LRESULT at = SendDlgItemMessageW(dlg, kFormList, LB_ADDSTRING, 0, (LPARAM)text);
    SendDlgItemMessageW(dlg, kFormList, LB_SETITEMDATA, (WPARAM)at, e.wFormId);
    if (e.wFormId == (WORD)ui->pDevmode->dmPaperSize) selected = (int)at;
  }
  SendDlgItemMessageW(dlg, kFormList, LB_SETCURSEL, (WPARAM)selected, 0);
}

void _InitCollate(HWND dlg, UiData* ui) {
  DWORD memory = 0;
  memcpy(&memory, (const BYTE*)ui->pDeviceProperty + 20, 4);
  WORD tray = QVPrivWord(ui->pDevmode, 1068);
  if ((ui->pModel->wFlags78 & 0x40) && memory >= ui->pModel->dw140 && tray != 4 && tray != 6) {
    _Show(dlg, kCollate, TRUE);
    CheckDlgButton(dlg, kCollate, QVPrivWord(ui->pDevmode, 1060) ? BST_CHECKED : BST_UNCHECKED);
    return;
  }
  if (!((ui->pModel->wFlags78 & 0x40) && memory >= ui->pModel->dw140)) QVSetPrivWord(ui->pDevmode, 1060, 0);
  _Show(dlg, kCollate, FALSE);
}

void InitializeManualFeed(HWND dlg, UiData* ui) {
  if (!(ui->pModel->wFlags76 & 0x8000)) {
    ShowWindow(GetDlgItem(dlg, kManual), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, kContinuous), SW_HIDE);
    return;
  }
  WORD feed = QVPrivWord(ui->pDevmode, 1062);
  CheckDlgButton(dlg, kManual, (feed & 1) ? BST_CHECKED : BST_UNCHECKED);
  if (feed & 1) {
    EnableWindow(GetDlgItem(dlg, kContinuous), TRUE);
    CheckDlgButton(dlg, kContinuous, (feed & 2) ? BST_CHECKED : BST_UNCHECKED);
  } else {
    QVSetPrivWord(ui->pDevmode, 1062, (WORD)(feed & ~2));
    CheckDlgButton(dlg, kContinuous, BST_UNCHECKED);
    EnableWindow(GetDlgItem(dlg, kContinuous), FALSE);
  }
}

void _FillPage(HWND dlg, UiData* ui) {
  MakeFormList(dlg, ui);
  CheckRadioButton(dlg, kPortrait, kLandscape, ui->pDevmode->dmOrientation == 2 ? kLandscape : kPortrait);
  SendDlgItemMessageW(dlg, kCopies, EM_LIMITTEXT, 3, 0);
  SendDlgItemMessageW(dlg, kCopiesUD, UDM_SETRANGE, 0, MAKELPARAM(ui->pModel->wMaxCopies, 1));
  SendDlgItemMessageW(dlg, kCopiesUD, UDM_SETPOS, 0, MAKELPARAM(ui->pDevmode->dmCopies, 0));
  InitializeManualFeed(dlg, ui);
  _InitCollate(dlg, ui);
  // The print-quality, source, paper-type and output-tray controls need the model's lists of
  // the property pages still to come; until then they stay out of sight.
  for (int id : {10509, 10510, 10600, 10601, 10612, 10603, 10512, 10515, 10604, 10605, 10513, 10514, 10608, kOffset})
    _Show(dlg, id, FALSE);
  if (ui->wMode == 3)
    for (int id : {10500, kFormList, kPortrait, kLandscape, 10504, kCopies, kCopiesUD, 10000})
      EnableWindow(GetDlgItem(dlg, id), FALSE);
}

// The list item of the kept paper after a dropped change.
void _ReselectPaper(HWND dlg, UiData* ui) {
  LRESULT n = SendDlgItemMessageW(dlg, kFormList, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i)
    if ((WORD)SendDlgItemMessageW(dlg, kFormList, LB_GETITEMDATA, (WPARAM)i, 0) == (WORD)ui->pDevmode->dmPaperSize) {
      SendDlgItemMessageW(dlg, kFormList, LB_SETCURSEL, (WPARAM)i, 0);
      return;
    }
}

void _Drop(HWND dlg, UiData* ui) {
  RestorePrivateData(ui, nullptr, nullptr, FALSE);
  _ReselectPaper(dlg, ui);
  _Redraw(dlg);
}

void OnFormListChange(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kFormList, LB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  WORD form = (WORD)SendDlgItemMessageW(dlg, kFormList, LB_GETITEMDATA, (WPARAM)sel, 0);
  if (!BackupPrivateData(ui, nullptr, nullptr)) {
    _ReselectPaper(dlg, ui);
    return;
  }
  DEVMODEW* dm = ui->pDevmode;
  dm->dmPaperSize = (SHORT)form;
  WORD tray = QVPrivWord(dm, 1068);
  if (QVWarningCheck(ui, 1) && tray != 1 && tray != 2) {
    UINT text = tray == 4 ? 9032 : 9031;
    if (ThrowMessage(dlg, ui->bLangSupport, 9000, text, MB_YESNO | MB_ICONQUESTION) != IDYES) {
      _Drop(dlg, ui);
      return;
    }
    QVSetPrivWord(dm, 1068, 1);
  }
  if (QVWarningCheck(ui, 6) && QVPrivDword(dm, 1072)) {
    ThrowMessage(dlg, ui->bLangSupport, 9000, 9040, MB_OK | MB_ICONINFORMATION);
    QVSetPrivDword(dm, 1072, 0);
  }
  WORD width = 0, length = 0;
  QVGetFormMMSize(form, ui->pFormBase, &width, &length);
  dm->dmPaperWidth = (SHORT)width;
  dm->dmPaperLength = (SHORT)length;
  WCHAR text[64] = {};
  if (SendDlgItemMessageW(dlg, kFormList, LB_GETTEXTLEN, (WPARAM)sel, 0) < 63) {
    SendDlgItemMessageW(dlg, kFormList, LB_GETTEXT, (WPARAM)sel, (LPARAM)text);
    size_t n = 0;
    while (text[n]) ++n;
    if (form == QV_FORM_USER && n >= 3) text[n - 3] = 0;
    memset(dm->dmFormName, 0, sizeof dm->dmFormName);
    for (size_t i = 0; i < CCHFORMNAME - 1 && text[i]; ++i) dm->dmFormName[i] = text[i];
  }
  WORD reason = 0;
  if (IsPoorDevmode(ui, &reason)) {
    UINT q = reason == 1 ? 9502 : 9504;
    if (reason == 4 ||
        ThrowMessage(dlg, ui->bLangSupport, 9500, q, MB_YESNO | MB_ICONQUESTION) != IDYES) {
      _Drop(dlg, ui);
      return;
    }
    if (reason == 1) {
      dm->dmPrintQuality = -3;
      dm->dmDefaultSource = 3;
    } else {
      QVSetPrivWord(dm, 1036, (WORD)(QVPrivWord(dm, 1036) & ~4));
    }
  }
  RestorePrivateData(ui, nullptr, nullptr, TRUE);
  ui->wDocRefresh |= QV_DOCREF_LAYOUT;
  _Redraw(dlg);
}

void OnOritationRadioCheckClick(HWND dlg, UiData* ui, int id) {
  DEVMODEW* dm = ui->pDevmode;
  SHORT want = id == kLandscape ? 2 : 1;
  if (want != dm->dmOrientation) {
    WORD order = QVPrivWord(dm, 1054), open = QVPrivWord(dm, 1056);
    dm->dmOrientation = want;
    if (want == 2) {
      if (order > 3) QVSetPrivWord(dm, 1054, 6);
      if (open < 2) QVSetPrivWord(dm, 1056, 2);
      QVSetPrivWord(dm, 1038, 1);
    } else {
      if (order == 6) QVSetPrivWord(dm, 1054, 4);
      if (open > 1) QVSetPrivWord(dm, 1056, 0);
      QVSetPrivWord(dm, 1038, 0);
    }
  }
  CheckRadioButton(dlg, kPortrait, kLandscape, dm->dmOrientation == 2 ? kLandscape : kPortrait);
  ui->wDocRefresh |= QV_DOCREF_LAYOUT;
  _Redraw(dlg);
}

BOOL OnCopiesEditWillChange(HWND dlg, UiData* ui) {
  BOOL ok = FALSE;
  INT v = (INT)GetDlgItemInt(dlg, kCopies, &ok, TRUE);
  if (!ok || v == 0 || (UINT)v > ui->pModel->wMaxCopies) {
    ThrowMessage(dlg, ui->bLangSupport, 9000, 9001, MB_OK | MB_ICONEXCLAMATION);
    SetDlgItemInt(dlg, kCopies, (UINT)ui->pDevmode->dmCopies, FALSE);
    return FALSE;
  }
  ui->pDevmode->dmCopies = (SHORT)v;
  _InitCollate(dlg, ui);
  _Redraw(dlg);
  return TRUE;
}

void OnManualFeedCheckClick(HWND dlg, UiData* ui, int id) {
  WORD feed = QVPrivWord(ui->pDevmode, 1062);
  BOOL on = IsDlgButtonChecked(dlg, id) == BST_CHECKED;
  WORD bit = id == kManual ? 1 : 2;
  feed = on ? (WORD)(feed | bit) : (WORD)(feed & ~bit);
  QVSetPrivWord(ui->pDevmode, 1062, feed);
  InitializeManualFeed(dlg, ui);
}

}  // namespace

INT_PTR CALLBACK fnBasePage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    InitCommonControls();
    _FillPage(dlg, ui);
    SendDlgItemMessageW(dlg, kPreview, LB_ADDSTRING, 0, (LPARAM)u"");
    SendDlgItemMessageW(dlg, kPreview, LB_SETCURSEL, 0, 0);
    ui->dwDocPageBits &= ~1u;
    ui->wDocRefresh &= (WORD)~QV_DOCREF_BASE;
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  INT_PTR r = 0;
  if (QVPageCommon(dlg, msg, wp, lp, Base1HelpIDs, QV_PAGE_BASE, &r)) return r;
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (n->code == PSN_SETACTIVE) {
        ui->wDocRefresh &= (WORD)~QV_DOCREF_BASE;
        ui->dwOverlayConfirmed = 0;
        _FillPage(dlg, ui);
        _Redraw(dlg);
        return TRUE;
      }
      if (n->code == PSN_APPLY) {
        vHelpDone(dlg);
        QVPageApplied(dlg, ui, QV_PAGE_BASE);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      if (id == kFormList && code == LBN_SELCHANGE) OnFormListChange(dlg, ui);
      else if ((id == kPortrait || id == kLandscape) && code == BN_CLICKED) OnOritationRadioCheckClick(dlg, ui, id);
      else if (id == kCopies && code == EN_CHANGE) OnCopiesEditWillChange(dlg, ui);
      else if (id == kCollate && code == BN_CLICKED)
        QVSetPrivWord(ui->pDevmode, 1060, IsDlgButtonChecked(dlg, kCollate) == BST_CHECKED ? 1 : 0);
      else if ((id == kManual || id == kContinuous) && code == BN_CLICKED) OnManualFeedCheckClick(dlg, ui, id);
      else return FALSE;
      return TRUE;
    }
  }
  return FALSE;
}
