// The Panel page of the document sheet: the panel items the graphics DLL sends at the start of
// a job (ignore the selected paper size, ZHTech, toner save, skip blank pages, the paper kind,
// the print density and the top and left print offsets).
#include "settings/devmode.h"
#include "settings/resource.h"
#include "ui/uidata.h"

namespace {

// kDefault is the Default button's id; kSizeFree is also where focus goes after the defaults are
// restored.
constexpr int kDefault = 10000, kSizeFree = 11200, kTopLabel = 11202, kTopTrack = 11203, kTopText = 11204,
              kLeftLabel = 11205, kLeftTrack = 11206, kLeftText = 11207, kKindLabel = 11208, kKind = 11209,
              kDensityLabel = 11210, kDensity = 11211, kZht = 11212, kToner = 11213, kSkip = 11214;
// Pairs a check box with one bit. The same bit is tested in the model's wPanelMask to decide
// whether the control exists, and in the device mode's wPanelFlags to hold its state.
struct CheckBit {
  int id;
  WORD bit;
};
// The Initialize* functions index this array by position (0 to 3), and the Default button and
// WM_COMMAND loop over all four entries. Bits 0x08 and 0x20 of wPanelMask belong to the paper-kind
// and density combos instead.
constexpr CheckBit kChecks[] = {{kSizeFree, 0x01}, {kZht, 0x02}, {kToner, 0x04}, {kSkip, 0x40}};

PrivateDevmode* _Priv(UiData* ui) { return QVPrivate(ui->pDevmode); }

// A check the model lacks is destroyed, so later GetDlgItem calls for it return NULL. Otherwise
// the check shows the stored flag.
void _InitCheck(HWND dlg, UiData* ui, const CheckBit& c) {
  if (!(ui->pModel->wPanelMask & c.bit)) {
    QVDestroyControls(dlg, {c.id});
    return;
  }
  QVCheck(dlg, c.id, (_Priv(ui)->wPanelFlags & c.bit) != 0);
}

void InitializeSizeFreeCheck(HWND dlg, UiData* ui) { _InitCheck(dlg, ui, kChecks[0]); }
void InitializeZhtCheck(HWND dlg, UiData* ui) { _InitCheck(dlg, ui, kChecks[1]); }
void InitializeTonerSaveCheck(HWND dlg, UiData* ui) { _InitCheck(dlg, ui, kChecks[2]); }
void InitializeSkipPageCheck(HWND dlg, UiData* ui) { _InitCheck(dlg, ui, kChecks[3]); }

// Rebuilds the list from the model's paper-kind entries. Word 1 of an entry is the string to show
// and word 0 is the kind, kept as item data. When no entry matches wPaperKind, index 0 stays
// selected. The function returns at once if the combo was destroyed.
void MakePaperKindCombo(HWND dlg, UiData* ui) {
  if (!GetDlgItem(dlg, kKind)) return;
  SendDlgItemMessageW(dlg, kKind, CB_RESETCONTENT, 0, 0);
  const UINT n = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_PAPERKIND);
  const WORD kind = _Priv(ui)->wPaperKind;
  int selected = 0;
  for (UINT i = 0; i < n; ++i) {
    DWORD bytes = 0;
    const void* e = QVModelListEntry(ui->pModel, ui->dwModelSize, MODEL_LIST_PAPERKIND, i, &bytes);
    // An entry under 4 bytes cannot hold both words, so it is skipped.
    if (!e || bytes < 4) continue;
    WCHAR text[64] = {};
    QVLoadString(hModule, QVModelEntryWord(e, 1), text, 64, !ui->bLangSupport);
    LRESULT at = SendDlgItemMessageW(dlg, kKind, CB_ADDSTRING, 0, (LPARAM)text);
    if (at < 0) continue;
    // The index CB_ADDSTRING returns is used, because a sorted combo box places items by their
    // text rather than in the order they are added.
    SendDlgItemMessageW(dlg, kKind, CB_SETITEMDATA, (WPARAM)at, QVModelEntryWord(e, 0));
    if (QVModelEntryWord(e, 0) == kind) selected = (int)at;
  }
  SendDlgItemMessageW(dlg, kKind, CB_SETCURSEL, (WPARAM)selected, 0);
}

// Densities 1 to 5 sit at positions 0 to 4. A stored value outside that range shows position 2
// (density 3) without changing the stored value; for example, wDensity 0 selects 2.
void MakePrintDensityCombo(HWND dlg, UiData* ui) {
  if (!GetDlgItem(dlg, kDensity)) return;
  SendDlgItemMessageW(dlg, kDensity, CB_RESETCONTENT, 0, 0);
  for (int d = 1; d <= 5; ++d) {
    WCHAR text[8];
    wsprintfW(text, u"%d", d);
    SendDlgItemMessageW(dlg, kDensity, CB_ADDSTRING, 0, (LPARAM)text);
  }
  WORD density = _Priv(ui)->wDensity;
  SendDlgItemMessageW(dlg, kDensity, CB_SETCURSEL, density >= 1 && density <= 5 ? density - 1 : 2, 0);
}

// One offset's range from the model record; a step of 0 counts as 1.
struct OffsetRange {
  SHORT min, max;
  WORD step;
};
// Picks the top or left limits. A step of 0 becomes 1 so that _Positions never divides by zero,
// and a max below min is raised to min, which leaves a single position.
OffsetRange _Range(const UiData* ui, BOOL top) {
  const ModelRecord* m = ui->pModel;
  OffsetRange r = top ? OffsetRange{m->sTopMin, m->sTopMax, m->wTopStep} : OffsetRange{m->sLeftMin, m->sLeftMax, m->wLeftStep};
  if (r.step == 0) r.step = 1;
  if (r.max < r.min) r.max = r.min;
  return r;
}
// Gives the highest trackbar position, with the remainder dropped. For example, min -50, max 50
// and step 5 give 20, so the positions run from 0 to 20.
LONG _Positions(const OffsetRange& r) { return ((LONG)r.max - r.min) / r.step; }

// With the range -50 to 50 and step 5, offset 12 gives 62/5 = 12, and offset -60 gives -2, which
// is clamped to 0.
LONG _GetTrackRealPosition(const OffsetRange& r, SHORT offset) {
  LONG p = ((LONG)offset - r.min) / r.step;
  LONG n = _Positions(r);
  return p < 0 ? 0 : p > n ? n : p;
}
// The inverse of _GetTrackRealPosition: position 12 gives -50 + 5*12 = 10. Offsets that fall
// between steps come back on the step grid.
SHORT _GetTrackRealOffset(const OffsetRange& r, LONG position) { return (SHORT)(r.min + (LONG)r.step * position); }

// Offsets are in tenths of a millimetre. When min, max and step are all multiples of 10, whole
// millimetres are shown (30 gives "3 mm"). Otherwise one decimal is shown, with the sign written
// apart, so -5 gives "-0.5 mm" instead of losing its sign.
void _MakeOffsetString(const OffsetRange& r, SHORT offset, WCHAR* out) {
  if (r.min % 10 == 0 && r.max % 10 == 0 && r.step % 10 == 0) {
    wsprintfW(out, u"%d mm", offset / 10);
    return;
  }
  int a = offset < 0 ? -offset : offset;
  wsprintfW(out, u"%s%d.%d mm", offset < 0 ? u"-" : u"", a / 10, a % 10);
}

void _ShowOffset(HWND dlg, const UiData* ui, BOOL top, SHORT offset) {
  WCHAR text[32];
  _MakeOffsetString(_Range(ui, top), offset, text);
  SetDlgItemTextW(dlg, top ? kTopText : kLeftText, text);
}

// For top and then left, this sets the range, page and line sizes, the position and the text. The
// shown text uses the stored offset even when that offset lies between steps.
void SetupPrintOffsetTrackbar(HWND dlg, UiData* ui) {
  for (BOOL top : {TRUE, FALSE}) {
    OffsetRange r = _Range(ui, top);
    int track = top ? kTopTrack : kLeftTrack;
    LONG n = _Positions(r);
    SendDlgItemMessageW(dlg, track, TBM_SETRANGE, FALSE, MAKELPARAM(0, n));
    // With fewer than 10 steps, n/10 is 0, so every position gets a tick.
    SendDlgItemMessageW(dlg, track, TBM_SETTICFREQ, n / 10 ? n / 10 : 1, 0);
    SendDlgItemMessageW(dlg, track, TBM_SETPAGESIZE, 0, 1);
    SendDlgItemMessageW(dlg, track, TBM_SETLINESIZE, 0, 1);
    SHORT offset = top ? _Priv(ui)->sTopOffset : _Priv(ui)->sLeftOffset;
    SendDlgItemMessageW(dlg, track, TBM_SETPOS, TRUE, _GetTrackRealPosition(r, offset));
    _ShowOffset(dlg, ui, top, offset);
  }
}

// Any scroll reads both trackbars and writes both offsets, so an offset that lay between steps is
// moved onto the grid by the first scroll.
void OnPrintOffsetTrackbarScroll(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  p->sTopOffset = _GetTrackRealOffset(_Range(ui, TRUE), (LONG)SendDlgItemMessageW(dlg, kTopTrack, TBM_GETPOS, 0, 0));
  p->sLeftOffset =
      _GetTrackRealOffset(_Range(ui, FALSE), (LONG)SendDlgItemMessageW(dlg, kLeftTrack, TBM_GETPOS, 0, 0));
  _ShowOffset(dlg, ui, TRUE, p->sTopOffset);
  _ShowOffset(dlg, ui, FALSE, p->sLeftOffset);
}

// Works on the copy that BackupPrivateData returns. RestorePrivateData then receives keep, which
// is FALSE only when the last question is declined.
void OnPaperKindComboChange(HWND dlg, UiData* ui) {
  DEVMODEW* dm = nullptr;
  FormBase* forms = nullptr;
  if (!BackupPrivateData(ui, &dm, &forms)) return;
  PrivateDevmode* p = QVPrivate(dm);
  const WORD old = p->wPaperKind;
  LRESULT sel = SendDlgItemMessageW(dlg, kKind, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL returns -1 when nothing is selected; the old kind then stays.
  if (sel >= 0) p->wPaperKind = (WORD)SendDlgItemMessageW(dlg, kKind, CB_GETITEMDATA, (WPARAM)sel, 0);
  // Accepting the warning sets output tray 1. Declining puts the old kind back and rebuilds the
  // combo, and the steps below still run.
  if (QVWarningCheck(ui, 3) && p->wOutputTray != 1 && p->wOutputTray != 2) {
    if (QVAsk(dlg, ui, 9000, 9027)) {
      p->wOutputTray = 1;
      ui->wDocRefresh |= QV_DOCREF_BASE;
    } else {
      p->wPaperKind = old;
      MakePaperKindCombo(dlg, ui);
    }
  }
  // Only models with both bits 0x08 and 0x80 of wFlags78 set couple the paper type to the kind:
  // kind 4 gives type 8 and kind 6 gives type 3.
  if ((ui->pModel->wFlags78 & 0x0088) == 0x0088 && (p->wPaperKind == 4 || p->wPaperKind == 6)) {
    p->wPaperType = p->wPaperKind == 4 ? 8 : 3;
    ui->wDocRefresh |= QV_DOCREF_BASE;
  }
  WORD reason = 0;
  BOOL keep = TRUE;
  // Only reason bit 2 asks the user. Accepting clears duplex flag 4 and sets dmDuplex to 1.
  if (IsPoorDevmode(ui, &reason) && (reason & 2)) {
    keep = QVAsk(dlg, ui, 9500, 9504);
    if (keep) {
      p->duplex.wFlags &= (WORD)~4;
      dm->dmDuplex = 1;
      ui->wDocRefresh |= QV_DOCREF_LAYOUT;
    }
  }
  RestorePrivateData(ui, &dm, &forms, keep);
  if (!keep) MakePaperKindCombo(dlg, ui);
  QVRedrawPreview(dlg);
}

// Only the panel flags come from the model's default device mode. The kind, density and offsets
// are set to fixed values (0, 3, 0 and 0). If the default cannot be loaded, nothing changes.
void OnPanelDefaultBtnPushed(HWND dlg, UiData* ui) {
  BYTE buf[QV_DEVMODE_SIZE];
  DEVMODEW* def = (DEVMODEW*)buf;
  if (!QVLoadModelDevmode(ui, def)) return;
  PrivateDevmode* p = _Priv(ui);
  p->wPanelFlags = QVPrivate(def)->wPanelFlags;
  for (const CheckBit& c : kChecks) QVCheck(dlg, c.id, (p->wPanelFlags & c.bit) != 0);
  p->wPaperKind = 0;
  SendDlgItemMessageW(dlg, kKind, CB_SETCURSEL, 0, 0);
  p->wDensity = 3;
  SendDlgItemMessageW(dlg, kDensity, CB_SETCURSEL, 2, 0);
  p->sTopOffset = 0;
  p->sLeftOffset = 0;
  SetupPrintOffsetTrackbar(dlg, ui);
  QVRedrawPreview(dlg);
  SetFocus(GetDlgItem(dlg, kSizeFree));
}

}  // namespace

// WM_MEASUREITEM is answered before the page data is looked up, because owner-drawn controls
// request it before WM_INITDIALOG.
INT_PTR CALLBACK fnPanelPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MEASUREITEM) return QVMeasureOwnerList(dlg, lp);
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    InitCommonControls();
    InitializeSizeFreeCheck(dlg, ui);
    InitializeZhtCheck(dlg, ui);
    InitializeTonerSaveCheck(dlg, ui);
    InitializeSkipPageCheck(dlg, ui);
    // A combo is built only when its mask bit is set. Otherwise its label and control are
    // destroyed, which makes MakePaperKindCombo return early on later activations.
    if (ui->pModel->wPanelMask & 0x08) MakePaperKindCombo(dlg, ui);
    else QVDestroyControls(dlg, {kKindLabel, kKind});
    if (ui->pModel->wPanelMask & 0x20) MakePrintDensityCombo(dlg, ui);
    else QVDestroyControls(dlg, {kDensityLabel, kDensity});
    SetupPrintOffsetTrackbar(dlg, ui);
    QVStartPreview(dlg, ui);
    ui->dwDocPageBits &= ~0x20u;
    ui->wDocRefresh &= (WORD)~QV_DOCREF_PANEL;
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  INT_PTR r = 0;
  // Messages that QVPageCommon handles return its result r.
  if (QVPageCommon(dlg, msg, wp, lp, PanelHelpIDs, QV_PAGE_PANEL, &r)) return r;
  switch (msg) {
    case WM_HSCROLL:
    case WM_VSCROLL: {
      HWND from = (HWND)lp;
      if (from != GetDlgItem(dlg, kTopTrack) && from != GetDlgItem(dlg, kLeftTrack)) return FALSE;
      OnPrintOffsetTrackbarScroll(dlg, ui);
      return TRUE;
    }
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      // Other pages may have changed the settings, so the ZHTech check is read again from the
      // flags and the paper-kind combo is rebuilt. The other checks are not refreshed here.
      if (n->code == PSN_SETACTIVE) {
        ui->wDocRefresh &= (WORD)~QV_DOCREF_PANEL;
        if (GetDlgItem(dlg, kZht)) QVCheck(dlg, kZht, (_Priv(ui)->wPanelFlags & 0x02) != 0);
        ui->dwOverlayConfirmed = 0;
        MakePaperKindCombo(dlg, ui);
        QVRedrawPreview(dlg);
        return TRUE;
      }
      if (n->code == PSN_APPLY) {
        vHelpDone(dlg);
        QVPageApplied(dlg, ui, QV_PAGE_PANEL);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      if (id == kDefault && code == BN_CLICKED) {
        OnPanelDefaultBtnPushed(dlg, ui);
        return TRUE;
      }
      for (const CheckBit& c : kChecks)
        if (id == c.id && code == BN_CLICKED) {
          // The XOR makes the flag follow each click. Of the checks, only ZHTech redraws the
          // preview.
          _Priv(ui)->wPanelFlags ^= c.bit;
          if (id == kZht) QVRedrawPreview(dlg);
          return TRUE;
        }
      // The density position plus 1 gives the stored value 1 to 5.
      if (id == kKind && code == CBN_SELCHANGE) OnPaperKindComboChange(dlg, ui);
      else if (id == kDensity && code == CBN_SELCHANGE)
        _Priv(ui)->wDensity = (WORD)(SendDlgItemMessageW(dlg, kDensity, CB_GETCURSEL, 0, 0) + 1);
      else return FALSE;
      return TRUE;
    }
  }
  return FALSE;
}
