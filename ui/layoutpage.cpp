// The Layout page of the document sheet: zoom (off, fit to an output paper or a free
// percentage, with its placement), print layout with its settings dialog, duplex with the
// binding position and its settings dialog, rotation by 180 degrees, the watermark switches
// and the hidden scale selection.
#include <cstring>

#include "settings/devmode.h"
#include "settings/formlist.h"
#include "settings/helpers.h"
#include "ui/uidata.h"

namespace {

// Shows the page's controls from the private part of the device mode and writes the user's choices
// back into it. fnLayoutPage fills the groups on WM_INITDIALOG, refreshes them on PSN_SETACTIVE
// and sends each WM_COMMAND to one handler. A handler first changes the PrivateDevmode fields,
// then re-runs the Initialize and enabling helpers so the controls follow the new flags, and last
// redraws the preview. Zoom, print layout and duplex limit one another: layout on disables the
// zoom choices, zoom on disables the layout switch, and a booklet layout disables the duplex
// settings. gWritingZoom mutes the zoom edit's notifications while the page writes that edit.
constexpr int kDefault = 10000, kVersion = 10001, kScale = 10700, kZoomGroup = 10701, kNormal = 10702, kFit = 10703, kCustom = 10704,
              kOutLabel = 10705, kOutPaper = 10706, kUpLeft = 10707, kCenter = 10708, kZoomLabel = 10709,
              kZoomEdit = 10710, kZoomUD = 10711, kMerge = 10712, kMergeSet = 10713, kStamp = 10714,
              kStampSet = 10715, kOnePage = 10716, kRotate = 10717, kDuplex = 10718, kDuplexSet = 10719,
              kBindLabel = 10720, kBindLeft = 10721, kBindTop = 10722, kBindRight = 10723;
// kRaster and kZoomOn are bits of wGraphicsFlags, kFreeZoom of wLayoutFlags, and kDuplexBit and
// kLayoutBit of duplex.wFlags. kFreeZoom and kLayoutBit share a value, but they live in different
// words.
constexpr WORD kRaster = 0x0002, kZoomOn = 0x0100, kFreeZoom = 0x0008, kDuplexBit = 0x0004, kLayoutBit = 0x0008;
// One range serves the edit, the up-down control and _ClampZoom.
constexpr LONG kZoomMin = 50, kZoomMax = 200;

// Set while the page itself writes the zoom edit, so that the change it causes is not taken.
BOOL gWritingZoom = FALSE;

// These readers query the current device mode, model or device property on every call, so a
// handler sees its own changes at once.
PrivateDevmode* _Priv(UiData* ui) { return QVPrivate(ui->pDevmode); }
BOOL _Zoom(UiData* ui) { return (_Priv(ui)->wGraphicsFlags & kZoomOn) != 0; }
BOOL _Free(UiData* ui) { return (_Priv(ui)->wLayoutFlags & kFreeZoom) != 0; }
BOOL _Layout(UiData* ui) { return (_Priv(ui)->duplex.wFlags & kLayoutBit) != 0; }
BOOL _Duplex(UiData* ui) { return (_Priv(ui)->duplex.wFlags & kDuplexBit) != 0; }
BOOL _Portrait(UiData* ui) { return ui->pDevmode->dmOrientation != 2; }
BOOL _DuplexOffered(const UiData* ui) { return (ui->pModel->wFlags76 & 0x0020) || (ui->pModel->wDuplexUnit & 1); }
BOOL _DuplexUnit(const UiData* ui) { return (ui->pDeviceProperty->wOptions & 1) != 0; }
BOOL _RotateOffered(const UiData* ui) { return (ui->pModel->wFlags76 & 0x0100) != 0; }
// Only trays 1 and 2 pass the zoom output-paper checks.
BOOL _OtherTray(UiData* ui) { return _Priv(ui)->wOutputTray != 1 && _Priv(ui)->wOutputTray != 2; }

LONG _ClampZoom(LONG z) { return z < kZoomMin ? kZoomMin : z > kZoomMax ? kZoomMax : z; }
LONG _ZoomShown(UiData* ui) {
  const PrivateDevmode* p = _Priv(ui);
  // Ratios of zero or below count as 0 before GetSQRT. The result is clamped, so 30 shows as 50
  // and 250 shows as 200.
  DWORD x = p->lZoomX > 0 ? (DWORD)p->lZoomX : 0, y = p->lZoomY > 0 ? (DWORD)p->lZoomY : 0;
  return _ClampZoom((LONG)GetSQRT(x, y));
}
void _ShowZoom(HWND dlg, LONG z) {
  // SetDlgItemInt raises EN_CHANGE, and OnZoomRatioWillChange ignores it while this flag is set.
  // That keeps a clamped display from being written back as a new ratio.
  gWritingZoom = TRUE;
  SendDlgItemMessageW(dlg, kZoomUD, UDM_SETPOS, 0, MAKELPARAM((WORD)z, 0));
  SetDlgItemInt(dlg, kZoomEdit, (UINT)z, FALSE);
  // The caret at the end: a key typed next adds to the zoom shown.
  const int end = GetWindowTextLengthW(GetDlgItem(dlg, kZoomEdit));
  SendDlgItemMessageW(dlg, kZoomEdit, EM_SETSEL, (WPARAM)end, end);
  gWritingZoom = FALSE;
}

// Rebuilds the output paper list from the form list and skips forms that have bit 1 set. Each item
// carries its form id, which OnOutPaperComboChange reads back. When no form matches wZoomPaper,
// nothing is selected.
void MakeReduceFormList(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kOutPaper, CB_RESETCONTENT, 0, 0);
  const FormBase* f = ui->pFormBase;
  const WORD out = _Priv(ui)->wZoomPaper;
  for (WORD i = 0; i < f->wCount; ++i) {
    const FormEntry& e = f->aEntry[i];
    if (e.wFlags & 1) continue;
    WCHAR name[33] = {};
    memcpy(name, e.szName, sizeof e.szName);
    LRESULT at = SendDlgItemMessageW(dlg, kOutPaper, CB_ADDSTRING, 0, (LPARAM)name);
    // An item that could not be added (negative index) gets no data and cannot be selected.
    if (at < 0) continue;
    SendDlgItemMessageW(dlg, kOutPaper, CB_SETITEMDATA, (WPARAM)at, e.wFormId);
    if (e.wFormId == out) SendDlgItemMessageW(dlg, kOutPaper, CB_SETCURSEL, (WPARAM)at, 0);
  }
}

// Enabling of the zoom controls by the zoom, free-zoom and layout states.
void _ZoomEnabling(HWND dlg, UiData* ui) {
  // "free" means layout is off. With layout on, every zoom control is disabled. With zoom on,
  // Custom enables the edit and Fit enables the placement choice.
  const BOOL free = !_Layout(ui), zoom = _Zoom(ui) && free;
  QVEnableControls(dlg, {kZoomGroup, kNormal, kFit, kCustom}, free);
  QVEnableControls(dlg, {kOutLabel, kOutPaper}, zoom);
  QVEnableControls(dlg, {kZoomLabel, kZoomEdit, kZoomUD}, zoom && _Free(ui));
  QVEnableControls(dlg, {kUpLeft, kCenter}, zoom && !_Free(ui));
}

void InitializeZoomCheck(HWND dlg, UiData* ui) {
  // Three characters are enough for the largest zoom, 200.
  SendDlgItemMessageW(dlg, kZoomEdit, EM_LIMITTEXT, 3, 0);
  // UDM_SETRANGE takes the maximum in the low word and the minimum in the high word.
  SendDlgItemMessageW(dlg, kZoomUD, UDM_SETRANGE, 0, MAKELPARAM(kZoomMax, kZoomMin));
  _ShowZoom(dlg, _ZoomShown(ui));
  // Zoom off selects Normal, free zoom selects Custom, and any other zoom selects Fit.
  CheckRadioButton(dlg, kNormal, kCustom, !_Zoom(ui) ? kNormal : _Free(ui) ? kCustom : kFit);
  CheckRadioButton(dlg, kUpLeft, kCenter, _Priv(ui)->wZoomPlacement ? kCenter : kUpLeft);
  MakeReduceFormList(dlg, ui);
  _ZoomEnabling(dlg, ui);
}

void InitializeMergeCheck(HWND dlg, UiData* ui) {
  QVCheck(dlg, kMerge, _Layout(ui));
  // Print layout cannot be switched while zoom is on. Its settings button also needs layout on.
  EnableWindow(GetDlgItem(dlg, kMerge), !_Zoom(ui));
  EnableWindow(GetDlgItem(dlg, kMergeSet), _Layout(ui) && !_Zoom(ui));
}

void _DuplexEnabling(HWND dlg, BOOL on) {
  QVEnableControls(dlg, {kDuplexSet, kBindLabel, kBindLeft, kBindTop, kBindRight}, on);
}

// Three cases. When duplex is not offered, the controls are destroyed, so GetDlgItem(kDuplex)
// returns NULL, and the other callers test that before calling here. Without the unit, everything
// stays disabled. Otherwise the switch and binding are shown.
void InitializeDuplexCheck(HWND dlg, UiData* ui) {
  if (!_DuplexOffered(ui)) {
    QVDestroyControls(dlg, {kDuplex, kDuplexSet, kBindLabel, kBindLeft, kBindTop, kBindRight});
    return;
  }
  if (!_DuplexUnit(ui)) {
    QVEnableControls(dlg, {kDuplex}, FALSE);
    _DuplexEnabling(dlg, FALSE);
    return;
  }
  const DuplexLayoutBlock& b = _Priv(ui)->duplex;
  QVCheck(dlg, kDuplex, _Duplex(ui));
  // wBinding 0, 1 and 2 select left, top and right, so 1 checks kBindTop. A value above 2 falls
  // back to left.
  CheckRadioButton(dlg, kBindLeft, kBindRight, kBindLeft + (b.wBinding <= 2 ? b.wBinding : 0));
  EnableWindow(GetDlgItem(dlg, kDuplex), TRUE);
  // The settings stay disabled when duplex is on together with a booklet layout (wKind 2).
  _DuplexEnabling(dlg, _Duplex(ui) && (!_Layout(ui) || b.wKind != 2));
}

void InitializeReverseCheck(HWND dlg, UiData* ui) {
  if (!_RotateOffered(ui)) {
    QVDestroyControls(dlg, {kRotate});
    return;
  }
  QVCheck(dlg, kRotate, _Priv(ui)->duplex.dwRotate != 0);
}

// Without bFlags bit 1, the watermark controls are disabled, and they are also hidden when the
// model has no watermark. Otherwise the stored record is loaded, and the raster bit or the 0x100
// switch decides what is enabled.
void InitializeStamp(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  if (!(ui->bFlags & 1)) {
    QVEnableControls(dlg, {kStamp, kStampSet, kOnePage}, FALSE);
    if (ui->pModel->wWatermark == 0)
      for (int id : {kStamp, kStampSet, kOnePage}) ShowWindow(GetDlgItem(dlg, id), SW_HIDE);
    return;
  }
  if (ui->pModel->wWatermark == 0) {
    for (int id : {kStamp, kStampSet, kOnePage}) QVDlgDispWindow(dlg, id, FALSE);
    return;
  }
  // The record of the device mode's id (the defaults record, id 0, is none). A record this
  // user's store does not hold (another user's, or one deleted) leaves the device mode's own
  // watermark and its switches as they are.
  const WORD asked = p->stamp.wId;
  // A loaded record of kind 0 has its bitmap prepared by StampBitMapMoving.
  if (asked != 0 && QVTakeStoredStamp(ui, asked, &p->stamp, FALSE) && p->stamp.wKind == 0) StampBitMapMoving(ui);
  const BOOL on = (p->wStampFlags & 0x100) != 0;
  QVCheck(dlg, kOnePage, (p->wStampFlags & 0x200) != 0);
  QVCheck(dlg, kStamp, on);
  if (p->wGraphicsFlags & kRaster) {
    QVEnableControls(dlg, {kStamp, kStampSet, kOnePage}, FALSE);
  } else {
    EnableWindow(GetDlgItem(dlg, kStamp), TRUE);
    QVEnableControls(dlg, {kStampSet, kOnePage}, on);
  }
}

// Clears every stamp flag. The watermark switch is enabled again only without raster and with
// bFlags bit 1.
void DefaultStamp(HWND dlg, UiData* ui) {
  _Priv(ui)->wStampFlags = 0;
  QVCheck(dlg, kStamp, FALSE);
  QVCheck(dlg, kOnePage, FALSE);
  QVEnableControls(dlg, {kOnePage, kStampSet}, FALSE);
  EnableWindow(GetDlgItem(dlg, kStamp), !(_Priv(ui)->wGraphicsFlags & kRaster) && (ui->bFlags & 1));
}

// The model's horizontal resolution, halved unless the quality is the high one.
LONG _ScaleResolution(const UiData* ui) {
  LONG r = ui->pModel->wXRes;
  // -4 is DMRES_HIGH. With wXRes 600, high quality gives 600 and any other quality gives 300.
  return ui->pDevmode->dmPrintQuality == -4 ? r : r / 2;
}

// Fills 151 entries, 50 to 200, each carrying its own value. A dmScale outside that range leaves
// no selection. The list stays hidden until the key chord shows it.
void MakeScaleCombo(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kScale, CB_RESETCONTENT, 0, 0);
  for (int v = 50; v <= 200; ++v) {
    WCHAR text[16];
    wsprintfW(text, u"%3d %%", v);
    LRESULT at = SendDlgItemMessageW(dlg, kScale, CB_ADDSTRING, 0, (LPARAM)text);
    SendDlgItemMessageW(dlg, kScale, CB_SETITEMDATA, (WPARAM)at, v);
    if (v == ui->pDevmode->dmScale) SendDlgItemMessageW(dlg, kScale, CB_SETCURSEL, (WPARAM)at, 0);
  }
  ShowWindow(GetDlgItem(dlg, kScale), SW_HIDE);
}

// Control, Shift and Home held together: "&Version Info" shows the hidden scale list instead.
BOOL _ScaleChord() { return GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_HOME) < 0; }

void LayoutPageSecurity(HWND dlg, UiData* ui) {
  // In mode 3 the scale cannot be changed, and the default button also leaves dmScale alone in
  // that mode.
  if (ui->wMode == 3) EnableWindow(GetDlgItem(dlg, kScale), FALSE);
}

void OnScaleComboChange(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kScale, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  DEVMODEW* dm = ui->pDevmode;
  dm->dmScale = (SHORT)SendDlgItemMessageW(dlg, kScale, CB_GETITEMDATA, (WPARAM)sel, 0);
  // Rounds scale times resolution over 100. For example, scale 150 at 300 gives (45000 + 50) / 100
  // = 450.
  dm->dmLogPixels = (WORD)((dm->dmScale * _ScaleResolution(ui) + 50) / 100);
}

// dmDuplex 1, 2 and 3 are the standard simplex, vertical and horizontal values. Top binding (1) in
// portrait, or any other binding in landscape, gives horizontal. Left binding in portrait gives
// vertical.
void ChangeDmDuplex(UiData* ui) {
  const DuplexLayoutBlock& b = _Priv(ui)->duplex;
  if (!(b.wFlags & kDuplexBit)) ui->pDevmode->dmDuplex = 1;
  else if ((_Portrait(ui) && b.wBinding == 1) || (!_Portrait(ui) && b.wBinding != 1)) ui->pDevmode->dmDuplex = 3;
  else ui->pDevmode->dmDuplex = 2;
}

// The booklet's binding follows its opening direction.
void _BookletBinding(HWND dlg, UiData* ui) {
  DuplexLayoutBlock& b = _Priv(ui)->duplex;
  // Direction 0 gives right binding (2), direction 1 gives left (0), and any other direction gives
  // top (1).
  b.wBinding = b.wDirection == 0 ? 2 : b.wDirection == 1 ? 0 : 1;
  // The radio group exists only when duplex is offered.
  if (GetDlgItem(dlg, kBindLeft)) CheckRadioButton(dlg, kBindLeft, kBindRight, kBindLeft + b.wBinding);
  ChangeDmDuplex(ui);
}

// Turns the zoom off after an output-tray conflict, as the "Normal" choice does.
void _ZoomOff(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  p->wGraphicsFlags &= (WORD)~kZoomOn;
  p->wLayoutFlags &= (WORD)~kFreeZoom;
  CheckRadioButton(dlg, kNormal, kCustom, kNormal);
  _ZoomEnabling(dlg, ui);
  InitializeMergeCheck(dlg, ui);
  // A tray that conflicts under warning 1 is reset to tray 1, and the other pages are flagged to
  // refresh.
  if (QVWarningCheck(ui, 1) && _OtherTray(ui)) {
    QVWarn(dlg, ui, 9000, 9027);
    p->wOutputTray = 1;
    ui->wDocRefresh |= QV_DOCREF_BASE;
  }
}

void OnZoomCheckClick1(HWND dlg, UiData* ui) {
  // When the document paper fails OutputPaperCheck, zoom cannot be turned off. The radio button
  // that was checked before is restored.
  if (!OutputPaperCheck(ui, (WORD)ui->pDevmode->dmPaperSize)) {
    QVWarn(dlg, ui, 9000, 9506);
    CheckRadioButton(dlg, kNormal, kCustom, _Free(ui) ? kCustom : kFit);
    return;
  }
  _ZoomOff(dlg, ui);
  QVRedrawPreview(dlg);
}

// 1 when the zoom output paper may be delivered with the current tray and stacking; else the
// user is told why.
BOOL _ZoomPaperAllowed(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  // A user-defined zoom paper skips the checks. The tray is checked before offset stacking.
  if (!QVWarningCheck(ui, 1) || p->wZoomPaper == QV_FORM_USER) return TRUE;
  if (_OtherTray(ui)) {
    QVWarn(dlg, ui, 9000, 9027);
    return FALSE;
  }
  if (p->dwOffsetStacking == 1) {
    QVWarn(dlg, ui, 9000, 9036);
    return FALSE;
  }
  return TRUE;
}

void _FitPercentages(HWND dlg, UiData* ui) {
  // Fit uses one ratio for both axes, taken from the document paper. The edit shows it clamped to
  // the range.
  LONG z = QVZoomRatio(ui, (WORD)ui->pDevmode->dmPaperSize);
  _Priv(ui)->lZoomX = z;
  _Priv(ui)->lZoomY = z;
  _ShowZoom(dlg, _ZoomShown(ui));
}

void OnZoomCheckClick23(HWND dlg, UiData* ui, BOOL free) {
  PrivateDevmode* p = _Priv(ui);
  // The flags are set before the paper check, so on a refusal _ZoomOff clears both again.
  p->wGraphicsFlags |= kZoomOn;
  p->wLayoutFlags = free ? (WORD)(p->wLayoutFlags | kFreeZoom) : (WORD)(p->wLayoutFlags & ~kFreeZoom);
  if (!_ZoomPaperAllowed(dlg, ui)) {
    _ZoomOff(dlg, ui);
    QVRedrawPreview(dlg);
    return;
  }
  // Custom keeps the ratios already typed, while Fit recomputes them.
  if (!free) _FitPercentages(dlg, ui);
  _ZoomEnabling(dlg, ui);
  InitializeMergeCheck(dlg, ui);
  QVRedrawPreview(dlg);
}

void OnOutPaperComboChange(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kOutPaper, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  PrivateDevmode* p = _Priv(ui);
  const WORD old = p->wZoomPaper;
  p->wZoomPaper = (WORD)SendDlgItemMessageW(dlg, kOutPaper, CB_GETITEMDATA, (WPARAM)sel, 0);
  BOOL refused = FALSE;
  if (QVWarningCheck(ui, 1) && _OtherTray(ui)) {
    QVWarn(dlg, ui, 9000, 9027);
    refused = TRUE;
  } else if (QVWarningCheck(ui, 1) && p->dwOffsetStacking == 1) {
    QVWarn(dlg, ui, 9000, 9036);
    refused = TRUE;
  }
  if (refused) {
    // On refusal the previous paper comes back, and rebuilding the list selects it again.
    p->wZoomPaper = old;
    MakeReduceFormList(dlg, ui);
    return;
  }
  // With duplex on and warning 4 active, duplex is switched off and dmDuplex is set to simplex.
  // The new paper is kept.
  if (_Duplex(ui) && QVWarningCheck(ui, 4)) {
    QVWarn(dlg, ui, 9500, 9504);
    p->duplex.wFlags &= (WORD)~kDuplexBit;
    ui->pDevmode->dmDuplex = 1;
    QVCheck(dlg, kDuplex, FALSE);
    _DuplexEnabling(dlg, FALSE);
    QVRedrawPreview(dlg);
    return;
  }
  WCHAR name[32] = {};
  QVGetFormName(p->wZoomPaper, ui->pFormBase, name);
  memset(p->szZoomPaper, 0, sizeof p->szZoomPaper);
  memcpy(p->szZoomPaper, name, sizeof name);
  // In Fit mode the ratios follow the new paper.
  if (!_Free(ui)) _FitPercentages(dlg, ui);
  QVRedrawPreview(dlg);
}

// A zoom in range is taken as it is typed. A text that cannot become one, or one still short
// of it when the edit is left, is refused with a message, and the edit shows the zoom in force
// again, as the copies edit does.
void OnZoomRatioWillChange(HWND dlg, UiData* ui, BOOL leave) {
  if (gWritingZoom) return;
  int v = 0;
  // A result of 1 is taken as a zoom in range. A negative result is refused at once, and any other
  // result waits until the edit loses focus.
  const int r = QVEditNumber(dlg, kZoomEdit, kZoomMin, kZoomMax, &v);
  if (r == 1) {
    _Priv(ui)->lZoomX = v;
    _Priv(ui)->lZoomY = v;
    // On leaving, the text is rewritten from the value.
    if (leave) _ShowZoom(dlg, v);
    QVRedrawPreview(dlg);
  } else if (r < 0 || leave) {
    _ShowZoom(dlg, _ZoomShown(ui));
    QVWarn(dlg, ui, 9000, 9061);
  }
}

// Question 9043 on booklet settings that a layout change clears: TRUE for Yes.
BOOL _AskBookletReset(HWND dlg, UiData* ui) {
  DuplexLayoutBlock& b = _Priv(ui)->duplex;
  if (!QVAsk(dlg, ui, 9000, 9043)) return FALSE;
  // A Yes clears both margins and the start page, and the booklet kind stays as it was.
  b.sFrontMargin = 0;
  b.sBackMargin = 0;
  b.dwStartPage = 0;
  return TRUE;
}

void OnPageMergeCheckClick(HWND dlg, UiData* ui) {
  DuplexLayoutBlock& b = _Priv(ui)->duplex;
  // A booklet with margins or start page 1 asks first. A No switches it to kind 1 before the
  // layout bit is toggled.
  if (b.wKind == 2 && (b.sFrontMargin > 0 || b.sBackMargin > 0 || b.dwStartPage == 1))
    if (!_AskBookletReset(dlg, ui)) b.wKind = 1;
  b.wFlags ^= kLayoutBit;
  EnableWindow(GetDlgItem(dlg, kMergeSet), _Layout(ui));
  // Turning layout on for a booklet derives the binding from the opening direction.
  if (_Layout(ui) && b.wKind == 2) _BookletBinding(dlg, ui);
  // The zoom and duplex states depend on the layout bit, so they are read again.
  InitializeZoomCheck(dlg, ui);
  if (GetDlgItem(dlg, kDuplex)) InitializeDuplexCheck(dlg, ui);
  QVRedrawPreview(dlg);
}

void OnMergeSettingBtnPushed(HWND dlg, UiData* ui) {
  QVDialogBoxParam(hModule, 1106, dlg, fnPageMergeDialog, (LPARAM)ui);
  const DuplexLayoutBlock& b = _Priv(ui)->duplex;
  // After the dialog, the duplex settings are enabled only for a non-booklet layout with duplex on
  // and the unit present.
  if (GetDlgItem(dlg, kDuplex)) _DuplexEnabling(dlg, b.wKind != 2 && _Duplex(ui) && _DuplexUnit(ui));
  if (b.wKind == 2) _BookletBinding(dlg, ui);
  QVRedrawPreview(dlg);
}

void OnDuplexCheckClick(HWND dlg, UiData* ui) {
  DEVMODEW* dm = nullptr;
  FormBase* forms = nullptr;
  // If no backup can be made, the checkbox goes back to the current state and nothing changes.
  if (!BackupPrivateData(ui, &dm, &forms)) {
    QVCheck(dlg, kDuplex, _Duplex(ui));
    return;
  }
  // The toggle is made on the backup copy. ui's device mode is read again only after
  // RestorePrivateData, whose last argument carries the keep decision.
  DuplexLayoutBlock& b = QVPrivate(dm)->duplex;
  const BOOL on = !(b.wFlags & kDuplexBit);
  BOOL keep = TRUE;
  if (!on) {
    b.wFlags &= (WORD)~kDuplexBit;
  } else {
    b.wFlags |= kDuplexBit;
    if (QVWarningCheck(ui, 2)) {
      QVWarn(dlg, ui, 9000, 9034);
      RestorePrivateData(ui, &dm, &forms, FALSE);
      QVCheck(dlg, kDuplex, _Duplex(ui));
      return;
    }
  }
  WORD reason = 0;
  // Reason bit 2 shows a message and discards the change. Bit 4 asks, and a Yes keeps the change
  // with wKind set to 1. Any other reason discards it.
  if (IsPoorDevmode(ui, &reason)) {
    if (reason & 2) {
      ThrowMessage(dlg, ui->bLangSupport, 9500, 9505, MB_OK | MB_ICONEXCLAMATION);
      keep = FALSE;
    } else if (reason & 4) {
      keep = QVAsk(dlg, ui, 9000, 9006);
      if (keep) b.wKind = 1;
    } else {
      keep = FALSE;
    }
  }
  RestorePrivateData(ui, &dm, &forms, keep);
  ChangeDmDuplex(ui);
  QVCheck(dlg, kDuplex, _Duplex(ui));
  _DuplexEnabling(dlg, _Duplex(ui) && keep);
  InitializeMergeCheck(dlg, ui);
  QVRedrawPreview(dlg);
}

void OnStampMarkCheck(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  // Toggling the watermark always clears the one-page switch (0x200).
  p->wStampFlags ^= 0x100;
  p->wStampFlags &= (WORD)~0x200;
  QVCheck(dlg, kOnePage, FALSE);
  QVEnableControls(dlg, {kOnePage, kStampSet}, (p->wStampFlags & 0x100) != 0);
  if ((p->wStampFlags & 0x100) && p->stamp.wKind == 0) StampBitMapMoving(ui);
  QVRedrawPreview(dlg);
}

// Duplex and rotation are reset only where their controls are in use. Layout order and direction
// follow the orientation: 4 and 0 in portrait, 6 and 2 in landscape.
void OnLayoutDefaultBtnPushed(HWND dlg, UiData* ui) {
  DEVMODEW* dm = ui->pDevmode;
  PrivateDevmode* p = _Priv(ui);
  DuplexLayoutBlock& b = p->duplex;
  const BOOL portrait = _Portrait(ui);
  if (_DuplexOffered(ui) && _DuplexUnit(ui)) {
    b.wFlags &= (WORD)~kDuplexBit;
    dm->dmDuplex = 1;
    b.wBinding = 0;
  }
  if (_RotateOffered(ui)) {
    b.dwRotate = 0;
    QVCheck(dlg, kRotate, FALSE);
  }
  if (ui->wMode != 3) {
    dm->dmScale = 100;
    dm->dmLogPixels = (WORD)_ScaleResolution(ui);
    MakeScaleCombo(dlg, ui);
  }
  b.wFlags &= (WORD)~kLayoutBit;
  b.wKind = 1;
  b.wOrder = portrait ? 4 : 6;
  b.wDirection = portrait ? 0 : 2;
  p->wGraphicsFlags &= (WORD)~kZoomOn;
  p->wLayoutFlags &= (WORD)~kFreeZoom;
  p->lZoomX = 100;
  p->lZoomY = 100;
  p->wZoomPaper = ui->pModel->wDefPaper;
  WCHAR name[32] = {};
  QVGetFormName(p->wZoomPaper, ui->pFormBase, name);
  memset(p->szZoomPaper, 0, sizeof p->szZoomPaper);
  memcpy(p->szZoomPaper, name, sizeof name);
  p->wZoomPlacement = 0;
  InitializeZoomCheck(dlg, ui);
  InitializeMergeCheck(dlg, ui);
  if (GetDlgItem(dlg, kDuplex)) InitializeDuplexCheck(dlg, ui);
  DefaultStamp(dlg, ui);
  QVRedrawPreview(dlg);
}

void OnLayoutSetActive(HWND dlg, UiData* ui) {
  // Zoom and duplex are read again only when another page has set QV_DOCREF_LAYOUT. Merge, the
  // default button and the watermark are refreshed on every activation.
  if (ui->wDocRefresh & QV_DOCREF_LAYOUT) {
    InitializeZoomCheck(dlg, ui);
    if (GetDlgItem(dlg, kDuplex)) InitializeDuplexCheck(dlg, ui);
    ui->wDocRefresh &= (WORD)~QV_DOCREF_LAYOUT;
  }
  InitializeMergeCheck(dlg, ui);
  // Defaults cannot be applied while the document paper fails OutputPaperCheck.
  EnableWindow(GetDlgItem(dlg, kDefault), OutputPaperCheck(ui, (WORD)ui->pDevmode->dmPaperSize));
  InitializeStamp(dlg, ui);
  ui->dwOverlayConfirmed = 0;
  QVRedrawPreview(dlg);
}

}  // namespace

INT_PTR CALLBACK fnLayoutPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_MEASUREITEM is answered before the page data is looked up.
  if (msg == WM_MEASUREITEM) return QVMeasureOwnerList(dlg, lp);
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    InitCommonControls();
    InitializeZoomCheck(dlg, ui);
    InitializeStamp(dlg, ui);
    InitializeDuplexCheck(dlg, ui);
    InitializeReverseCheck(dlg, ui);
    InitializeMergeCheck(dlg, ui);
    MakeScaleCombo(dlg, ui);
    LayoutPageSecurity(dlg, ui);
    QVStartPreview(dlg, ui);
    // The page was just filled, so the first activation does not read it all again.
    ui->wDocRefresh &= (WORD)~QV_DOCREF_LAYOUT;
    ui->dwDocPageBits &= ~2u;
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  // Without the chord, the version button falls through to QVPageCommon.
  if (msg == WM_COMMAND && LOWORD(wp) == kVersion && HIWORD(wp) == BN_CLICKED && _ScaleChord()) {
    ShowWindow(GetDlgItem(dlg, kScale), SW_SHOW);
    return TRUE;
  }
  INT_PTR r = 0;
  // QVPageCommon sees every other message first. When it handles one, its result is returned.
  if (QVPageCommon(dlg, msg, wp, lp, Base2HelpIDs, QV_PAGE_LAYOUT, &r)) return r;
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (n->code == PSN_SETACTIVE) {
        OnLayoutSetActive(dlg, ui);
        return TRUE;
      }
      if (n->code == PSN_KILLACTIVE) {
        // A FALSE result lets the sheet leave the page.
        SetWindowLongPtrW(dlg, DWL_MSGRESULT, FALSE);
        return TRUE;
      }
      if (n->code == PSN_APPLY) {
        vHelpDone(dlg);
        QVPageApplied(dlg, ui, QV_PAGE_LAYOUT);
        // After applying, the watermark controls are read again from the device mode.
        InitializeStamp(dlg, ui);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      const BOOL click = code == BN_CLICKED;
      if (id == kScale && code == CBN_SELCHANGE) OnScaleComboChange(dlg, ui);
      else if (id == kNormal && click) OnZoomCheckClick1(dlg, ui);
      else if ((id == kFit || id == kCustom) && click) OnZoomCheckClick23(dlg, ui, id == kCustom);
      else if (id == kOutPaper && code == CBN_SELCHANGE) OnOutPaperComboChange(dlg, ui);
      else if ((id == kUpLeft || id == kCenter) && click) _Priv(ui)->wZoomPlacement = id == kCenter ? 1 : 0;
      else if (id == kZoomEdit && (code == EN_CHANGE || code == EN_KILLFOCUS))
        OnZoomRatioWillChange(dlg, ui, code == EN_KILLFOCUS);
      else if (id == kMerge && click) OnPageMergeCheckClick(dlg, ui);
      else if (id == kMergeSet) OnMergeSettingBtnPushed(dlg, ui);
      else if (id == kStamp && click) OnStampMarkCheck(dlg, ui);
      else if (id == kStampSet && click) {
        QVDialogBoxParam(hModule, 1107, dlg, fnStampDlg, (LPARAM)ui);
        InitializeStamp(dlg, ui);
      } else if (id == kOnePage && click) _Priv(ui)->wStampFlags ^= 0x200;
      else if (id == kRotate && click) {
        _Priv(ui)->duplex.dwRotate = _Priv(ui)->duplex.dwRotate ? 0 : 1;
        QVRedrawPreview(dlg);
      } else if (id == kDuplex && click) OnDuplexCheckClick(dlg, ui);
      else if (id == kDuplexSet) QVDialogBoxParam(hModule, 1109, dlg, fnStaplerDialog, (LPARAM)ui);
      else if (id >= kBindLeft && id <= kBindRight && click) {
        // The id offset gives binding 0 to 2, matching the order that InitializeDuplexCheck uses.
        _Priv(ui)->duplex.wBinding = (WORD)(id - kBindLeft);
        ChangeDmDuplex(ui);
        QVRedrawPreview(dlg);
      } else if (id == kDefault && click) OnLayoutDefaultBtnPushed(dlg, ui);
      else return FALSE;
      return TRUE;
    }
  }
  return FALSE;
}
