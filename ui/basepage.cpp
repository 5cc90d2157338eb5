// The Basic Settings page of the document sheet: paper, orientation, print quality, paper
// source, paper type, output tray, offset stacking, copies, collation and manual feed of the
// working device mode, with the paper-handling warnings.
#include <cstring>
#include <initializer_list>

#include "settings/formlist.h"
#include "settings/formovl.h"
#include "settings/helpers.h"
#include "settings/resource.h"
#include "settings/validate.h"
#include "ui/bidi.h"
#include "ui/uidata.h"

namespace {

// Control ids on the page template. Id 10504 has no name and is used only by BasePageSecurity.
constexpr int kPreview = 10003, kDefault = 10000, kPaperGroup = 10500, kFormList = 10501, kPortrait = 10502,
              kLandscape = 10503, kCopies = 10505, kCopiesUD = 10506, kManual = 10507, kContinuous = 10508,
              kResGroup = 10509, kResCombo = 10510, kSource = 10512, kTrayGroup = 10513, kTray = 10514,
              kLoaded = 10515, kQuick = 10600, kFine = 10601, kTypeLabel = 10604, kType = 10605,
              kTrayLabel = 10608, kOffset = 10610, kResTrack = 10612, kCollate = 10614;

// Word 78 of the model record.
constexpr WORD kMailbox = 0x0001, kStacking = 0x0004, kPaperType = 0x0008, kSlider = 0x0020, kCollateBit = 0x0040,
               kTypeSetsKind = 0x0080, kStackingUnit = 0x1000, kBin1Label = 0x4000;

// Set while the page itself writes the copies edit, so that the change it causes is not
// judged again.
BOOL gWritingCopies = FALSE;

// The preview list holds a single item. Selecting it again and invalidating the control makes the
// preview repaint from the current device mode.
void _Redraw(HWND dlg) {
  SendDlgItemMessageW(dlg, kPreview, LB_SETCURSEL, 0, 0);
  InvalidateRect(GetDlgItem(dlg, kPreview), nullptr, TRUE);
}

// Ids not found on the page are skipped, so controls already destroyed are simply passed over.
void _Destroy(HWND dlg, std::initializer_list<int> ids) {
  for (int id : ids)
    if (HWND w = GetDlgItem(dlg, id)) DestroyWindow(w);
}

// Returns TRUE whatever button closes the box.
BOOL _Warn(HWND dlg, UiData* ui, UINT title, UINT text) {
  ThrowMessage(dlg, ui->bLangSupport, title, text, MB_OK | MB_ICONEXCLAMATION);
  return TRUE;
}
// Returns TRUE only when the user answers Yes.
BOOL _Ask(HWND dlg, UiData* ui, UINT title, UINT text) {
  return ThrowMessage(dlg, ui->bLangSupport, title, text, MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

DWORD _Memory(const UiData* ui) { return ui->pDeviceProperty->dwMemory; }
// Word 1068 of the private area holds the output tray, the value carried as item data in the tray
// combo.
WORD _Tray(const UiData* ui) { return QVPrivWord(ui->pDevmode, 1068); }
void _SetTray(UiData* ui, WORD tray) { QVSetPrivWord(ui->pDevmode, 1068, tray); }
// Bit 4 of private word 1036 is treated as duplex, and _DuplexOff clears only that bit.
BOOL _Duplex(const UiData* ui) { return (QVPrivWord(ui->pDevmode, 1036) & 4) != 0; }
void _DuplexOff(UiData* ui) { QVSetPrivWord(ui->pDevmode, 1036, (WORD)(QVPrivWord(ui->pDevmode, 1036) & ~4)); }
// Any nonzero dword at 1072 counts as offset stacking being on.
BOOL _Stacking(const UiData* ui) { return QVPrivDword(ui->pDevmode, 1072) != 0; }
void _SetStacking(UiData* ui, DWORD on) { QVSetPrivDword(ui->pDevmode, 1072, on); }

// The first installed output unit that is a stacking unit (7) or a multibin unit (8); 0 for none.
WORD _FirstOutputUnit(const UiData* ui) {
  const DeviceProperty* p = ui->pDeviceProperty;
  // At most ten units are scanned, whatever wOptUnitCount says.
  WORD n = p->wOptUnitCount < 10 ? p->wOptUnitCount : 10;
  for (WORD i = 0; i < n; ++i)
    if (p->awOptUnits[i] == 7 || p->awOptUnits[i] == 8) return p->awOptUnits[i];
  return 0;
}

// Returns the index of the first item whose data matches value under mask, or -1 when none does.
// With mask 0xFFFF, item data 0x00010005 matches value 5.
int _FindData(HWND dlg, int id, UINT countMsg, UINT dataMsg, DWORD value, DWORD mask) {
  LRESULT n = SendDlgItemMessageW(dlg, id, countMsg, 0, 0);
  for (LRESULT i = 0; i < n; ++i)
    if (((DWORD)SendDlgItemMessageW(dlg, id, dataMsg, (WPARAM)i, 0) & mask) == (value & mask)) return (int)i;
  return -1;
}
int _FindCombo(HWND dlg, int id, DWORD value) { return _FindData(dlg, id, CB_GETCOUNT, CB_GETITEMDATA, value, 0xFFFF); }

// Returns the new index, or a negative error. Item data is set only when the string was added.
LRESULT _AddCombo(HWND dlg, int id, const WCHAR* text, DWORD data) {
  LRESULT at = SendDlgItemMessageW(dlg, id, CB_ADDSTRING, 0, (LPARAM)text);
  if (at >= 0) SendDlgItemMessageW(dlg, id, CB_SETITEMDATA, (WPARAM)at, (LPARAM)data);
  return at;
}

void _LoadName(const UiData* ui, UINT id, WCHAR* out, int capacity) {
  // The buffer is cleared first, so a failed load leaves an empty name. The last argument is TRUE
  // when language support is off.
  out[0] = 0;
  QVLoadString(hModule, id, out, capacity, !ui->bLangSupport);
}

// ---- Paper, orientation, copies

void MakeFormList(HWND dlg, UiData* ui) {
  // The list is rebuilt from the form base. Item 0 is selected when no form matches dmPaperSize.
  SendDlgItemMessageW(dlg, kFormList, LB_RESETCONTENT, 0, 0);
  const FormBase* f = ui->pFormBase;
  int selected = 0;
  for (WORD i = 0; i < f->wCount; ++i) {
    const FormEntry& e = f->aEntry[i];
    WCHAR text[40] = {};
    size_t n = 0;
    // At most 31 name characters are copied, leaving room in text[40] for the three dots and the
    // terminator (31 + 3 + 1 = 35).
    while (n < 31 && e.szName[n]) {
      text[n] = e.szName[n];
      ++n;
    }
    // The user-size entry gets "..." added. OnFormListChange strips it again before copying the
    // name into dmFormName.
    if (e.wFormId == QV_FORM_USER)
      for (int k = 0; k < 3; ++k) text[n++] = u'.';
    LRESULT at = SendDlgItemMessageW(dlg, kFormList, LB_ADDSTRING, 0, (LPARAM)text);
    SendDlgItemMessageW(dlg, kFormList, LB_SETITEMDATA, (WPARAM)at, e.wFormId);
    if (e.wFormId == (WORD)ui->pDevmode->dmPaperSize) selected = (int)at;
  }
  SendDlgItemMessageW(dlg, kFormList, LB_SETCURSEL, (WPARAM)selected, 0);
}

void _InitCollate(HWND dlg, UiData* ui) {
  // Collation is offered only when the model has the collate bit and the installed memory reaches
  // dw140.
  const BOOL offered = (ui->pModel->wFlags78 & kCollateBit) && _Memory(ui) >= ui->pModel->dw140;
  const WORD tray = _Tray(ui);
  // On trays 4 and 6 the check is hidden but word 1060 is kept. The word is cleared only when
  // collation is not offered at all.
  if (offered && tray != 4 && tray != 6) {
    QVDlgDispWindow(dlg, kCollate, TRUE);
    CheckDlgButton(dlg, kCollate, QVPrivWord(ui->pDevmode, 1060) ? BST_CHECKED : BST_UNCHECKED);
    return;
  }
  if (!offered) QVSetPrivWord(ui->pDevmode, 1060, 0);
  QVDlgDispWindow(dlg, kCollate, FALSE);
}

void InitializeManualFeed(HWND dlg, UiData* ui) {
  // Without bit 0x8000 of wFlags76, both checks are hidden and word 1062 is left as it is.
  if (!(ui->pModel->wFlags76 & 0x8000)) {
    ShowWindow(GetDlgItem(dlg, kManual), SW_HIDE);
    ShowWindow(GetDlgItem(dlg, kContinuous), SW_HIDE);
    return;
  }
  // Bit 1 is manual feed and bit 2 is continuous. Continuous is usable only with manual on;
  // otherwise bit 2 is cleared and its check disabled.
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

// ---- Print quality

UINT _ResolutionCount(const UiData* ui) { return QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_RESOLUTION); }
// Returns null when the index maps to no entry, and _Offered treats a null entry as not offered.
const ModelResolutionEntry* _Resolution(const UiData* ui, UINT i) {
  return (const ModelResolutionEntry*)QVModelListEntry(ui->pModel, ui->dwModelSize, MODEL_LIST_RESOLUTION, i);
}
// Class entries are not offered in raster mode.
BOOL _Offered(const UiData* ui, const ModelResolutionEntry* e) {
  return e && !((e->wClass & 1) && (QVPrivWord(ui->pDevmode, 0) & 2));
}
// An entry matches first on sCode. Under model flag 0x4000, its class bit must also agree with bit
// 0x20 of word 0 combined with bit 2 of word 12. For example, a class entry with 0x20 set but word
// 12 lacking bit 2 is not current.
BOOL _IsCurrent(const UiData* ui, const ModelResolutionEntry* e) {
  const DEVMODEW* dm = ui->pDevmode;
  if (e->sCode != dm->dmPrintQuality) return FALSE;
  if (!(ui->pModel->wFlags76 & 0x4000)) return TRUE;
  BOOL cls = (QVPrivWord(dm, 0) & 0x20) && (QVPrivWord(dm, 12) & 2);
  return ((e->wClass & 1) != 0) == (cls != 0);
}

void MakeResCombo(HWND dlg, UiData* ui) {
  const UINT n = _ResolutionCount(ui);
  // With one resolution or none there is nothing to choose. The group and combo are destroyed, and
  // later calls stop at the missing combo.
  if (n <= 1) {
    _Destroy(dlg, {kResGroup, kResCombo});
    return;
  }
  if (!GetDlgItem(dlg, kResCombo)) return;
  SendDlgItemMessageW(dlg, kResCombo, CB_RESETCONTENT, 0, 0);
  // The first matching entry is selected; item 0 when none matches.
  int selected = -1, at = 0;
  for (UINT i = 0; i < n; ++i) {
    const ModelResolutionEntry* e = _Resolution(ui, i);
    if (!_Offered(ui, e)) continue;
    WCHAR name[64];
    _LoadName(ui, e->wNameId, name, 64);
    // The item data packs the class into the high word and the code into the low word. Class 1
    // with code -4 becomes 0x0001FFFC, which OnResComboChange splits with LOWORD and HIWORD.
    _AddCombo(dlg, kResCombo, name, ((DWORD)e->wClass << 16) | (WORD)e->sCode);
    // at counts only the items added, so selected is a combo index and not a model list index.
    if (selected < 0 && _IsCurrent(ui, e)) selected = at;
    ++at;
  }
  if (selected < 0) selected = 0;
  SendDlgItemMessageW(dlg, kResCombo, CB_SETCURSEL, (WPARAM)selected, 0);
}

void SetupResSettingTrackbar(HWND dlg, UiData* ui) {
  const UINT n = _ResolutionCount(ui);
  if (n <= 1) {
    _Destroy(dlg, {kResTrack, kQuick, kFine, kResGroup});
    return;
  }
  if (!GetDlgItem(dlg, kResTrack)) return;
  // pos is the 1-based place among the offered entries, and stays 0 when none is current. With
  // entries offered, skipped, offered and the third current, offered is 2 and pos is 2.
  UINT offered = 0, pos = 0;
  for (UINT i = 0; i < n; ++i) {
    const ModelResolutionEntry* e = _Resolution(ui, i);
    if (!_Offered(ui, e)) continue;
    ++offered;
    if (!pos && _IsCurrent(ui, e)) pos = offered;
  }
  // The range runs over the resolutions offered, so that every position names one.
  SendDlgItemMessageW(dlg, kResTrack, TBM_SETRANGE, TRUE, MAKELPARAM(1, offered));
  SendDlgItemMessageW(dlg, kResTrack, TBM_SETPAGESIZE, 0, 1);
  SendDlgItemMessageW(dlg, kResTrack, TBM_SETPOS, TRUE, (LPARAM)pos);
  // Arms the over-long check in OnResSettingTrackbarScroll, which turns it off and then calls this
  // setup again.
  ui->wResTrackArmed = 1;
}

void _ShowQualityControls(HWND dlg, UiData* ui) {
  // The model's slider bit picks the trackbar or the combo. Both may be built, but only one of
  // them is shown.
  BOOL slider = (ui->pModel->wFlags78 & kSlider) != 0;
  for (int id : {kResTrack, kQuick, kFine})
    if (HWND w = GetDlgItem(dlg, id)) ShowWindow(w, slider ? SW_SHOW : SW_HIDE);
  if (HWND w = GetDlgItem(dlg, kResCombo)) ShowWindow(w, slider ? SW_HIDE : SW_SHOW);
}

// Quality and class bits from an offered resolution entry.
void _TakeResolution(UiData* ui, SHORT quality, WORD cls) {
  DEVMODEW* dm = ui->pDevmode;
  // The quality is stored in every case. The class bits are written only under model flag 0x4000.
  dm->dmPrintQuality = quality;
  if (!(ui->pModel->wFlags76 & 0x4000)) return;
  WORD flags = QVPrivWord(dm, 0);
  if (cls & 1) {
    // A class entry sets 0x20 and clears 0x800 in word 0, and sets bit 2 of word 12. A plain entry
    // clears only 0x20 and leaves word 12 as it is.
    flags = (WORD)((flags | 0x20) & ~0x800);
    QVSetPrivWord(dm, 12, (WORD)(QVPrivWord(dm, 12) | 2));
  } else {
    flags = (WORD)(flags & ~0x20);
  }
  QVSetPrivWord(dm, 0, flags);
}

// NT 3.51 build: the slider of a slider model is usable after a kept paper change unless that
// change forced 300 dpi or, under the over-long-paper rule, the paper is longer than 4318.
void _EnableSliderAfterPaper(HWND dlg, UiData* ui, BOOL forced300) {
#if defined(QV_NT35)
  if (!(ui->pModel->wFlags78 & kSlider)) return;
  BOOL on = !forced300;
  if (ui->pModel->wFlags76 & 0x1000) {
    const DEVMODEW* dm = ui->pDevmode;
    // When bit 0x100 of word 0 is set, as ZoomOutputPaperChange sets it, the form in word 60 is
    // measured instead of dmPaperSize.
    WORD form = (QVPrivWord(dm, 0) & 0x100) ? QVPrivWord(dm, 60) : (WORD)dm->dmPaperSize;
    WORD length = 0;
    if (QVGetFormMMSize(form, ui->pFormBase, nullptr, &length) && length > 4318) on = FALSE;
  }
  for (int id : {kResTrack, kQuick, kFine})
    if (HWND w = GetDlgItem(dlg, id)) EnableWindow(w, on);
#else
  (void)dlg;
  (void)ui;
  (void)forced300;
#endif
}

// ---- Paper source and paper type

// The paper the status monitor reports for the current source.
void _ShowSourcePaperName(HWND dlg, UiData* ui) {
#if defined(QV_NT40)
  WORD code = 0;
  const WORD source = (WORD)ui->pDevmode->dmDefaultSource;
  // The status query is skipped for models without a status monitor and for source 7.
  if (!(ui->pModel->wFlags76 & QV_MODEL_NO_STATUS_MONITOR) && source != 7 && QVBIDIGetSrcPaperID(ui, source, &code)) {
    WCHAR text[64] = {};
    // Code 0 and code 0xFFFF each get a fixed string. Any other code is named from the form base.
    if (code == 0) _LoadName(ui, QV_IDS_NO_ASSIGNMENT, text, 64);
    else if (code == 0xFFFF) _LoadName(ui, 317, text, 64);
    else QVGetQVW2Name(code, ui->pFormBase, text);
    SetDlgItemTextW(dlg, kLoaded, text);
    QVDlgDispWindow(dlg, kLoaded, TRUE);
    return;
  }
#else
  (void)ui;
#endif
  // Every other case hides the field, including builds without QV_NT40.
  QVDlgDispWindow(dlg, kLoaded, FALSE);
}

void MakeTrayCombo(HWND dlg, UiData* ui) {
  if (!GetDlgItem(dlg, kSource)) return;
  SendDlgItemMessageW(dlg, kSource, CB_RESETCONTENT, 0, 0);
  const DeviceProperty* p = ui->pDeviceProperty;
  // At most five optional sources are listed.
  const WORD optional = p->wOptSourceCount < 5 ? p->wOptSourceCount : 5;
  const UINT n = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_STDSOURCE);
  for (UINT i = 0; i < n; ++i) {
    auto* e = (const ModelSourceEntry*)QVModelListEntry(ui->pModel, ui->dwModelSize, MODEL_LIST_STDSOURCE, i);
    // Source 7 is dropped when the standard and optional sources together number two or fewer.
    // With n = 2 and no optional source it is dropped; with one optional source it is kept.
    if (!e || (e->wSourceId == 7 && n + optional <= 2)) continue;
    WCHAR name[160];
    _LoadName(ui, e->wNameId, name, 160);
    _AddCombo(dlg, kSource, name, e->wSourceId);
  }
  for (WORD i = 0; i < optional; ++i) {
    WCHAR name[160];
    _LoadName(ui, TrayIdToNamestringId(ui->pModel, ui->dwModelSize, p->awOptSources[i]), name, 160);
    _AddCombo(dlg, kSource, name, p->awOptSources[i]);
  }
  int at = _FindCombo(dlg, kSource, (WORD)ui->pDevmode->dmDefaultSource);
  // When the current source is not listed, item 0 is shown, but the device mode is not changed.
  SendDlgItemMessageW(dlg, kSource, CB_SETCURSEL, (WPARAM)(at < 0 ? 0 : at), 0);
}

void _EnablePaperType(HWND dlg, UiData* ui) {
  // The paper type controls are enabled only while the default source is 7.
  BOOL on = ui->pDevmode->dmDefaultSource == 7;
  for (int id : {kTypeLabel, kType})
    if (HWND w = GetDlgItem(dlg, id)) EnableWindow(w, on);
}

void MakePapertypeCombo(HWND dlg, UiData* ui) {
  if (!(ui->pModel->wFlags78 & kPaperType)) {
    _Destroy(dlg, {kTypeLabel, kType});
    return;
  }
  if (!GetDlgItem(dlg, kType)) return;
  SendDlgItemMessageW(dlg, kType, CB_RESETCONTENT, 0, 0);
  const UINT n = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_PAPERTYPE);
  for (UINT i = 0; i < n; ++i) {
    auto* e = (const ModelValueEntry*)QVModelListEntry(ui->pModel, ui->dwModelSize, MODEL_LIST_PAPERTYPE, i);
    if (!e) continue;
    WCHAR name[160];
    _LoadName(ui, e->wNameId, name, 160);
    _AddCombo(dlg, kType, name, e->wValue);
  }
  int at = _FindCombo(dlg, kType, QVPrivWord(ui->pDevmode, 1064));
  SendDlgItemMessageW(dlg, kType, CB_SETCURSEL, (WPARAM)(at < 0 ? 0 : at), 0);
  _EnablePaperType(dlg, ui);
}

// ---- Output tray and offset stacking

void ShowShiftchekBtn(HWND dlg, UiData* ui) {
  // The offset check is shown only on tray 1. For stacking-unit models, the first output unit must
  // also be 7.
  BOOL show = _Tray(ui) == 1;
  if (show && (ui->pModel->wFlags78 & kStackingUnit)) show = _FirstOutputUnit(ui) == 7;
  QVDlgDispWindow(dlg, kOffset, show);
}

void SetupShiftCheck(HWND dlg, UiData* ui) {
  const WORD f78 = ui->pModel->wFlags78;
  // For stacking-unit models the check is shown and set only with the stacking flag, unit 7 and
  // tray 1. Other models keep the check when they have the flag and lose it when they do not.
  if (f78 & kStackingUnit) {
    BOOL on = (f78 & kStacking) && _FirstOutputUnit(ui) == 7 && _Tray(ui) == 1;
    QVDlgDispWindow(dlg, kOffset, on);
    if (on) CheckDlgButton(dlg, kOffset, _Stacking(ui) ? BST_CHECKED : BST_UNCHECKED);
    return;
  }
  if (f78 & kStacking)
    CheckDlgButton(dlg, kOffset, _Stacking(ui) ? BST_CHECKED : BST_UNCHECKED);
  else
    _Destroy(dlg, {kOffset});
}

void MakeOutputTrayCombo2(HWND dlg, UiData* ui) {
  const ModelRecord* m = ui->pModel;
  // With no optional tray list, the whole output group is destroyed, offset check included, and
  // later calls stop at the missing combo.
  if (QVModelListCount(m, ui->dwModelSize, MODEL_LIST_OPTTRAY) == 0) {
    _Destroy(dlg, {kTrayGroup, kTray, kTrayLabel, kOffset});
    return;
  }
  if (!GetDlgItem(dlg, kTray)) return;
  ShowShiftchekBtn(dlg, ui);
  SendDlgItemMessageW(dlg, kTray, CB_RESETCONTENT, 0, 0);
  // With memory below dw140, tray 6 is left out of both the standard and the optional lists.
  const BOOL lowMemory = _Memory(ui) < m->dw140;
  // When set, every standard tray is named with string 258 instead of its own name.
  const BOOL bin1 = (m->wFlags78 & kBin1Label) && _FirstOutputUnit(ui) != 0;
  const UINT n = QVModelListCount(m, ui->dwModelSize, MODEL_LIST_STDTRAY);
  for (UINT i = 0; i < n; ++i) {
    auto* e = (const ModelTrayEntry*)QVModelListEntry(m, ui->dwModelSize, MODEL_LIST_STDTRAY, i);
    if (!e || (e->wTrayId == 6 && lowMemory)) continue;
    WCHAR name[160];
    _LoadName(ui, bin1 ? 258 : e->wNameId, name, 160);
    _AddCombo(dlg, kTray, name, e->wTrayId);
  }
  const DeviceProperty* p = ui->pDeviceProperty;
  const WORD optional = p->wOptTrayCount < 10 ? p->wOptTrayCount : 10;
  for (WORD i = 0; i < optional; ++i) {
    WORD tray = p->awOptTrays[i];
    if (tray == 6 && lowMemory) continue;
    WCHAR name[160], text[180];
    _LoadName(ui, QVGetOutputTrayStringID(m, ui->dwModelSize, tray), name, 160);
    // Tray 3 gets the mailbox number added: a name "Mailbox" with wMailBox 3 becomes "Mailbox 3".
    if (tray == 3)
      wsprintfW(text, u"%s %d", name, (int)ui->wMailBox);
    else
      memcpy(text, name, sizeof name);
    _AddCombo(dlg, kTray, text, tray);
  }
  int at = _FindCombo(dlg, kTray, _Tray(ui));
  // When the stored tray is not listed, the tray falls back to 1 and collation is cleared. Item 0
  // is used if tray 1 is missing too.
  if (at < 0) {
    _SetTray(ui, 1);
    QVSetPrivWord(ui->pDevmode, 1060, 0);
    at = _FindCombo(dlg, kTray, 1);
    if (at < 0) at = 0;
  }
  SendDlgItemMessageW(dlg, kTray, CB_SETCURSEL, (WPARAM)at, 0);
}

// Output item 0 and its tray.
void _TakeFirstTray(HWND dlg, UiData* ui) {
  // Without a tray combo, only the stored tray is set, to 1.
  if (!GetDlgItem(dlg, kTray)) {
    _SetTray(ui, 1);
    return;
  }
  SendDlgItemMessageW(dlg, kTray, CB_SETCURSEL, 0, 0);
  LRESULT d = SendDlgItemMessageW(dlg, kTray, CB_GETITEMDATA, 0, 0);
  // Item data above 0 is taken, otherwise tray 1. This also covers an empty list, where the item
  // data call returns an error.
  _SetTray(ui, d > 0 ? (WORD)d : 1);
}

void _SelectTray(HWND dlg, UiData* ui) {
  // When the tray is not listed, the current selection is left as it is.
  int at = _FindCombo(dlg, kTray, _Tray(ui));
  if (at >= 0) SendDlgItemMessageW(dlg, kTray, CB_SETCURSEL, (WPARAM)at, 0);
}

void _SelectQuality(HWND dlg, UiData* ui) {
  MakeResCombo(dlg, ui);
  SetupResSettingTrackbar(dlg, ui);
}

// The sorter's capacity when a larger number of copies goes to it: TRUE to go on (Yes).
BOOL _SorterQuestion(HWND dlg, UiData* ui, UINT textFor10, UINT textFor5) {
  // Only sorter capacities of 10 and 5 ask the question. Any other capacity goes on without
  // asking.
  WORD capacity = QVGetMultibinStatus(ui->pModel, ui->dwModelSize, ui->pDeviceProperty, 0);
  if (capacity == 10) return _Ask(dlg, ui, 9000, textFor10);
  if (capacity == 5) return _Ask(dlg, ui, 9000, textFor5);
  return TRUE;
}

// The copies the page puts back into the edit, selected: the next key typed replaces them
// rather than landing in front of them.
void _WriteCopies(HWND dlg, SHORT copies) {
  // SetDlgItemInt makes the edit send EN_CHANGE before it returns. The flag lets the WM_COMMAND
  // branch ignore that change instead of validating it again.
  gWritingCopies = TRUE;
  SetDlgItemInt(dlg, kCopies, (UINT)copies, FALSE);
  SendDlgItemMessageW(dlg, kCopies, EM_SETSEL, 0, -1);
  gWritingCopies = FALSE;
}

// ---- The page's set-up

void _RebuildChangeable(HWND dlg, UiData* ui) {
  MakeResCombo(dlg, ui);
  SetupResSettingTrackbar(dlg, ui);
  _ShowQualityControls(dlg, ui);
  MakeOutputTrayCombo2(dlg, ui);
  SetupShiftCheck(dlg, ui);
  _InitCollate(dlg, ui);
  MakePapertypeCombo(dlg, ui);
  MakeTrayCombo(dlg, ui);
  _ShowSourcePaperName(dlg, ui);
}

void BasePageSecurity(HWND dlg, UiData* ui) {
  // Only mode 3 locks the paper, orientation, copies and defaults controls. The other controls
  // stay usable.
  if (ui->wMode != 3) return;
  for (int id : {kPaperGroup, kFormList, kPortrait, kLandscape, 10504, kCopies, kCopiesUD, kDefault})
    if (HWND w = GetDlgItem(dlg, id)) EnableWindow(w, FALSE);
}

void _CreatePage(HWND dlg, UiData* ui) {
  MakeFormList(dlg, ui);
  CheckRadioButton(dlg, kPortrait, kLandscape, ui->pDevmode->dmOrientation == 2 ? kLandscape : kPortrait);
  // The copies edit accepts at most three digits, so 999 is the largest value that can be typed.
  SendDlgItemMessageW(dlg, kCopies, EM_LIMITTEXT, 3, 0);
  // UDM_SETRANGE takes the maximum in the low word and the minimum in the high word, so the range
  // is 1 to wMaxCopies.
  SendDlgItemMessageW(dlg, kCopiesUD, UDM_SETRANGE, 0, MAKELPARAM(ui->pModel->wMaxCopies, 1));
  gWritingCopies = TRUE;
  // Setting the up-down position rewrites its buddy edit, so the flag keeps that change from being
  // judged.
  SendDlgItemMessageW(dlg, kCopiesUD, UDM_SETPOS, 0, MAKELPARAM(ui->pDevmode->dmCopies, 0));
  gWritingCopies = FALSE;
  InitializeManualFeed(dlg, ui);
  MakeResCombo(dlg, ui);
  SetupResSettingTrackbar(dlg, ui);
  _ShowQualityControls(dlg, ui);
  MakeTrayCombo(dlg, ui);
  MakePapertypeCombo(dlg, ui);
  MakeOutputTrayCombo2(dlg, ui);
  SetupShiftCheck(dlg, ui);
  _ShowSourcePaperName(dlg, ui);
  _InitCollate(dlg, ui);
  BasePageSecurity(dlg, ui);
  if (GetDlgItem(dlg, kOffset)) ShowShiftchekBtn(dlg, ui);
#if defined(QV_NT35)
  if (ui->pModel->wFlags76 & 0x1000) _EnableSliderAfterPaper(dlg, ui, FALSE);
#endif
}

// ---- Paper change

void _ReselectPaper(HWND dlg, UiData* ui) {
  // Selects the entry for the current dmPaperSize. When none matches, the selection is left as it
  // is.
  LRESULT n = SendDlgItemMessageW(dlg, kFormList, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i)
    if ((WORD)SendDlgItemMessageW(dlg, kFormList, LB_GETITEMDATA, (WPARAM)i, 0) == (WORD)ui->pDevmode->dmPaperSize) {
      SendDlgItemMessageW(dlg, kFormList, LB_SETCURSEL, (WPARAM)i, 0);
      return;
    }
}

// The undo path for a No answer. It restores the backup taken by BackupPrivateData, then reselects
// the paper and rebuilds and redraws the page.
void _Drop(HWND dlg, UiData* ui) {
  RestorePrivateData(ui, nullptr, nullptr, FALSE);
  _ReselectPaper(dlg, ui);
  _RebuildChangeable(dlg, ui);
  _Redraw(dlg);
}

void ZoomOutputPaperChange(UiData* ui) {
  DEVMODEW* dm = ui->pDevmode;
  // Sets bit 0x100 in word 0, which _EnableSliderAfterPaper reads as "measure the form in word
  // 60". Also clears bit 8 of word 2.
  QVSetPrivWord(dm, 0, (WORD)(QVPrivWord(dm, 0) | 0x100));
  QVSetPrivWord(dm, 2, (WORD)(QVPrivWord(dm, 2) & ~8));
  WCHAR name[33] = {};
  QVGetFormName(QVPrivWord(dm, 60), ui->pFormBase, name);
  // Writes the name of the form in word 60 into the private area at offset 62.
  memcpy((BYTE*)dm + QV_PUBLIC_SIZE + 62, name, sizeof name);
  LONG z = QVZoomRatio(ui, (WORD)dm->dmPaperSize);
  // The same zoom ratio is stored in both dwords 52 and 56.
  QVSetPrivDword(dm, 52, (DWORD)z);
  QVSetPrivDword(dm, 56, (DWORD)z);
}

BOOL PaperCheck(HWND dlg, UiData* ui) {
  DEVMODEW* dm = ui->pDevmode;
  // A passing output-paper check keeps the paper. Otherwise, bit 8 of word 1036 refuses it with a
  // warning, and failing that the zoom dialog decides.
  if (OutputPaperCheck(ui, (WORD)dm->dmPaperSize)) return TRUE;
  if (QVPrivWord(dm, 1036) & 8) {
    _Warn(dlg, ui, 9000, 9507);
    return FALSE;
  }
  QVDialogBoxParam(hModule, 1104, dlg, fnZoomDialog, (LPARAM)ui);
  // A word 1034 of 0 after the zoom dialog counts as refused.
  if (QVPrivWord(ui->pDevmode, 1034) == 0) return FALSE;
  ZoomOutputPaperChange(ui);
  return TRUE;
}

void _UserSizeToForm(UiData* ui) {
  FormBase* f = ui->pFormBase;
  // The entry is rewritten only when the last form entry is the user size.
  if (f->wCount == 0) return;
  FormEntry& e = f->aEntry[f->wCount - 1];
  if (e.wFormId != QV_FORM_USER) return;
  const DEVMODEW* dm = ui->pDevmode;
  DWORD w = QVPrivWord(dm, 8), l = QVPrivWord(dm, 10);
  // The width and length come from words 8 and 10. When dword 4 is 0, they first go through
  // Convertmminch with 0.
  if (QVPrivDword(dm, 4) == 0) {
    w = Convertmminch(w, 0);
    l = Convertmminch(l, 0);
  }
  e.lWidth = (LONG)w;
  e.lLength = (LONG)l;
  // Each margin is 50. A 2100 by 2970 size gives right 2050 and bottom 2920.
  e.lLeft = 50;
  e.lTop = 50;
  e.lRight = (LONG)w - 50;
  e.lBottom = (LONG)l - 50;
}

void OnFormListChange(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kFormList, LB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  const WORD form = (WORD)SendDlgItemMessageW(dlg, kFormList, LB_GETITEMDATA, (WPARAM)sel, 0);
  // When the backup fails, the old paper is reselected and nothing changes.
  if (!BackupPrivateData(ui, nullptr, nullptr)) {
    _ReselectPaper(dlg, ui);
    return;
  }
  DEVMODEW* dm = ui->pDevmode;
  const SHORT previous = dm->dmPaperSize;
  if (form == QV_FORM_USER) {
    // dmPaperSize is set to the user form for a while, so the warning checks judge the new paper.
    // The previous value is restored before the free-size dialog.
    dm->dmPaperSize = (SHORT)form;
    const WORD tray = _Tray(ui);
    // Warning 1 with tray 3, 5 or 6 asks the user. Yes moves to the first listed tray and then
    // forces tray 1.
    if (QVWarningCheck(ui, 1) && (tray == 3 || tray == 5 || tray == 6)) {
      if (!_Ask(dlg, ui, 9000, 9031)) return _Drop(dlg, ui);
      _TakeFirstTray(dlg, ui);
      _SetTray(ui, 1);
      ShowShiftchekBtn(dlg, ui);
    }
    if (QVWarningCheck(ui, 6) && _Stacking(ui)) {
      _Warn(dlg, ui, 9000, 9040);
      _SetStacking(ui, 0);
    }
    if (QVWarningCheck(ui, 4) && _Duplex(ui)) {
      if (!_Ask(dlg, ui, 9500, 9504)) return _Drop(dlg, ui);
      _DuplexOff(ui);
      ui->wDocRefresh |= QV_DOCREF_LAYOUT;
    }
    dm->dmPaperSize = previous;
    QVDialogBoxParam(hModule, 1105, dlg, fnFreeDialog, (LPARAM)ui);
    _UserSizeToForm(ui);
  }
  dm->dmPaperSize = (SHORT)form;
  if (form != QV_FORM_USER) {
    const WORD tray = _Tray(ui);
    // For a standard paper, any tray other than 1 and 2 asks the user. Tray 4 gets its own text.
    if (QVWarningCheck(ui, 1) && tray != 1 && tray != 2) {
      if (!_Ask(dlg, ui, 9000, tray == 4 ? 9032 : 9031)) return _Drop(dlg, ui);
      _TakeFirstTray(dlg, ui);
      _SetTray(ui, 1);
      ShowShiftchekBtn(dlg, ui);
    }
    if (QVWarningCheck(ui, 6) && _Stacking(ui)) {
      _Warn(dlg, ui, 9000, 9040);
      _SetStacking(ui, 0);
    }
  }
  // A refused paper also rebuilds the form list, not just the selection, because _UserSizeToForm
  // may already have changed the user entry.
  if (!PaperCheck(dlg, ui)) {
    RestorePrivateData(ui, nullptr, nullptr, FALSE);
    MakeFormList(dlg, ui);
    _RebuildChangeable(dlg, ui);
    _Redraw(dlg);
    return;
  }
  WORD width = 0, length = 0;
  QVGetFormMMSize(form, ui->pFormBase, &width, &length);
  dm->dmPaperWidth = (SHORT)width;
  dm->dmPaperLength = (SHORT)length;
  WCHAR text[64] = {};
  // The name is taken only if it fits in text[64]. The user entry loses its three dots, and at
  // most CCHFORMNAME - 1 characters are copied.
  if (SendDlgItemMessageW(dlg, kFormList, LB_GETTEXTLEN, (WPARAM)sel, 0) < 63) {
    SendDlgItemMessageW(dlg, kFormList, LB_GETTEXT, (WPARAM)sel, (LPARAM)text);
    size_t n = 0;
    while (text[n]) ++n;
    if (form == QV_FORM_USER && n >= 3) text[n - 3] = 0;
    memset(dm->dmFormName, 0, sizeof dm->dmFormName);
    for (size_t i = 0; i < CCHFORMNAME - 1 && text[i]; ++i) dm->dmFormName[i] = text[i];
  }
  // The zoom is recomputed for the new form unless bit 8 of word 2 is set.
  if (!(QVPrivWord(dm, 2) & 8)) {
    LONG z = QVZoomRatio(ui, form);
    QVSetPrivDword(dm, 52, (DWORD)z);
    QVSetPrivDword(dm, 56, (DWORD)z);
  }
  WORD reason = 0;
  if (IsPoorDevmode(ui, &reason)) {
    // For reason 1, Yes forces quality -3 and source 3. For reason 2, Yes turns duplex off. Any
    // other reason keeps the paper as it is.
    if (reason == 1) {
      if (!_Ask(dlg, ui, 9500, 9502)) return _Drop(dlg, ui);
      dm->dmPrintQuality = -3;
      dm->dmDefaultSource = 3;
    } else if (reason == 2) {
      if (!_Ask(dlg, ui, 9500, 9504)) return _Drop(dlg, ui);
      _DuplexOff(ui);
    }
    // A booklet without duplex is not the paper's doing: the paper change stands.
  }
  // The final argument is TRUE here, while every undo path passes FALSE.
  RestorePrivateData(ui, nullptr, nullptr, TRUE);
  // After a forced quality and source, those controls are rebuilt and the paper type goes back to
  // item 0.
  if (reason == 1) {
    _SelectQuality(dlg, ui);
    MakeTrayCombo(dlg, ui);
    _EnablePaperType(dlg, ui);
    if (GetDlgItem(dlg, kType)) SendDlgItemMessageW(dlg, kType, CB_SETCURSEL, 0, 0);
  }
  if (GetDlgItem(dlg, kTray)) _SelectTray(dlg, ui);
  if (GetDlgItem(dlg, kOffset)) CheckDlgButton(dlg, kOffset, _Stacking(ui) ? BST_CHECKED : BST_UNCHECKED);
  _InitCollate(dlg, ui);
  // Reason 1 counts as forced 300 dpi for the slider rule.
  _EnableSliderAfterPaper(dlg, ui, reason == 1);
  ui->wDocRefresh |= QV_DOCREF_LAYOUT;
  _Redraw(dlg);
}

// ---- Other handlers

void OnOritationRadioCheckClick(HWND dlg, UiData* ui, int id) {
  DEVMODEW* dm = ui->pDevmode;
  SHORT want = id == kLandscape ? 2 : 1;
  // The private words are adjusted only on a real change. Landscape caps 1054 above 3 to 6 and
  // raises 1056 below 2 to 2. Portrait turns 1054's 6 into 4 and 1056 above 1 into 0.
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
  // A negative value, cast to UINT, exceeds wMaxCopies, so -1 becomes 0xFFFFFFFF and is refused. A
  // failed read and 0 are refused too, and the stored copies are written back.
  INT v = (INT)GetDlgItemInt(dlg, kCopies, &ok, TRUE);
  if (!ok || v == 0 || (UINT)v > ui->pModel->wMaxCopies) {
    _Warn(dlg, ui, 9000, 9001);
    _WriteCopies(dlg, ui->pDevmode->dmCopies);
    return FALSE;
  }
  WORD capacity = QVGetMultibinStatus(ui->pModel, ui->dwModelSize, ui->pDeviceProperty, 0);
  // On tray 4, copies above the sorter capacity raise the question. Yes moves to the first tray;
  // No restores the copies and keeps the tray.
  if (_Tray(ui) == 4 && (UINT)v > capacity) {
    if (_SorterQuestion(dlg, ui, 9023, 9041)) {
      _TakeFirstTray(dlg, ui);
    } else {
      _WriteCopies(dlg, ui->pDevmode->dmCopies);
      _InitCollate(dlg, ui);
      return FALSE;
    }
    _InitCollate(dlg, ui);
    ShowShiftchekBtn(dlg, ui);
  }
  ui->pDevmode->dmCopies = (SHORT)v;
  _Redraw(dlg);
  return TRUE;
}

// 1 when the paper is too long for the quality and source: the one reason the quality and
// source handlers answer; a layout or duplex reason belongs to the Layout page.
static BOOL _OverLongPaper(UiData* ui) {
  WORD reason = 0;
  return IsPoorDevmode(ui, &reason) && (reason & 1);
}

void OnResComboChange(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kResCombo, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  DWORD data = (DWORD)SendDlgItemMessageW(dlg, kResCombo, CB_GETITEMDATA, (WPARAM)sel, 0);
  _TakeResolution(ui, (SHORT)LOWORD(data), HIWORD(data));
  // Over-long paper flips the quality: -4 becomes -3 and any other value becomes -4. The combo is
  // then rebuilt to match.
  if (_OverLongPaper(ui)) {
    _Warn(dlg, ui, 9500, 9503);
    ui->pDevmode->dmPrintQuality = ui->pDevmode->dmPrintQuality == -4 ? -3 : -4;
    MakeResCombo(dlg, ui);
  }
  ui->wDocRefresh |= QV_DOCREF_OPTION;
  // The trackbar is rebuilt so that its position follows the combo's choice.
  SetupResSettingTrackbar(dlg, ui);
  _Redraw(dlg);
}

void OnResSettingTrackbarScroll(HWND dlg, UiData* ui) {
  UINT p = (UINT)SendDlgItemMessageW(dlg, kResTrack, TBM_GETPOS, 0, 0);
  const UINT n = _ResolutionCount(ui);
  UINT offered = 0;
  for (UINT i = 0; i < n; ++i) {
    const ModelResolutionEntry* e = _Resolution(ui, i);
    if (!_Offered(ui, e)) continue;
    // p is counted the same way as in SetupResSettingTrackbar, 1-based over the offered entries. A
    // p with no match leaves the quality unchanged.
    if (++offered == p) {
      _TakeResolution(ui, e->sCode, e->wClass);
      break;
    }
  }
  if (ui->wResTrackArmed) {
    ui->wResTrackArmed = 0;
    if (_OverLongPaper(ui)) {
      _Warn(dlg, ui, 9500, 9503);
      // Here the warning only lowers -4 to -3. Any other quality stays as chosen.
      if (ui->pDevmode->dmPrintQuality == -4) ui->pDevmode->dmPrintQuality = -3;
    }
  }
  SetupResSettingTrackbar(dlg, ui);
  ui->wDocRefresh |= QV_DOCREF_OPTION;
  MakeResCombo(dlg, ui);
  _Redraw(dlg);
}

void OnTrayComboChange(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kSource, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  DEVMODEW* dm = ui->pDevmode;
  const SHORT previous = dm->dmDefaultSource;
  dm->dmDefaultSource = (SHORT)SendDlgItemMessageW(dlg, kSource, CB_GETITEMDATA, (WPARAM)sel, 0);
  // An over-long result puts back the previous source, both in the device mode and in the combo.
  if (_OverLongPaper(ui)) {
    _Warn(dlg, ui, 9500, 9503);
    dm->dmDefaultSource = previous;
    int at = _FindCombo(dlg, kSource, (WORD)previous);
    if (at >= 0) SendDlgItemMessageW(dlg, kSource, CB_SETCURSEL, (WPARAM)at, 0);
  }
  _ShowSourcePaperName(dlg, ui);
  _EnablePaperType(dlg, ui);
  _Redraw(dlg);
}

void OnPapertypeComboChange(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kType, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  DEVMODEW* dm = ui->pDevmode;
  const WORD type = (WORD)SendDlgItemMessageW(dlg, kType, CB_GETITEMDATA, (WPARAM)sel, 0);
  QVSetPrivWord(dm, 1064, type);
  // Warning 2 moves any tray other than 1 and 2 to tray 1, and turns duplex off.
  if (QVWarningCheck(ui, 2)) {
    const WORD tray = _Tray(ui);
    if (tray != 1 && tray != 2) {
      _Warn(dlg, ui, 9000, 9033);
      _SetTray(ui, 1);
      _SelectTray(dlg, ui);
      ShowShiftchekBtn(dlg, ui);
      _InitCollate(dlg, ui);
    }
    if (_Duplex(ui)) {
      _Warn(dlg, ui, 9000, 9038);
      _DuplexOff(ui);
      ui->wDocRefresh |= QV_DOCREF_LAYOUT;
      _Redraw(dlg);
    }
  }
  if (QVWarningCheck(ui, 5) && _Stacking(ui)) {
    _Warn(dlg, ui, 9000, 9039);
    _SetStacking(ui, 0);
    CheckDlgButton(dlg, kOffset, BST_UNCHECKED);
  }
  // With the model flag and panel bit 8, type 3 sets word 18 to 6 and type 8 sets it to 4. Other
  // types leave word 18 as it is.
  if ((ui->pModel->wFlags78 & kTypeSetsKind) && (ui->pModel->wPanelMask & 8)) {
    if (type == 3) QVSetPrivWord(dm, 18, 6);
    if (type == 8) QVSetPrivWord(dm, 18, 4);
  }
  ui->wDocRefresh |= QV_DOCREF_PANEL;
}

void OnOutputTrayComboChange(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kTray, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  DEVMODEW* dm = ui->pDevmode;
  const WORD previous = _Tray(ui);
  const WORD tray = (WORD)SendDlgItemMessageW(dlg, kTray, CB_GETITEMDATA, (WPARAM)sel, 0);
  _SetTray(ui, tray);
  // Trays 1 and 2 pass without checks. For other trays, warnings 2 or 3 revert the tray and stop
  // here, while warning 1 reverts it and goes on.
  if (tray != 1 && tray != 2) {
    if (QVWarningCheck(ui, 2) || QVWarningCheck(ui, 3)) {
      _Warn(dlg, ui, 9000, 9037);
      _SetTray(ui, previous);
      _SelectTray(dlg, ui);
      ShowShiftchekBtn(dlg, ui);
      return;
    }
    if (QVWarningCheck(ui, 1)) {
      _Warn(dlg, ui, 9000, 9027);
      _SetTray(ui, previous);
      _SelectTray(dlg, ui);
    }
  }
  if (_Tray(ui) == 4) {
    WORD capacity = QVGetMultibinStatus(ui->pModel, ui->dwModelSize, ui->pDeviceProperty, 0);
    // With capacity 10 and 25 copies, Yes caps the copies at 10. A capacity of 0 leaves them as
    // they are, and No moves to the first tray.
    if ((UINT)dm->dmCopies > capacity) {
      if (_SorterQuestion(dlg, ui, 9024, 9042)) {
        if (capacity) {
          dm->dmCopies = (SHORT)capacity;
          _WriteCopies(dlg, dm->dmCopies);
        }
      } else {
        _TakeFirstTray(dlg, ui);
      }
    }
  }
  // Stacking is kept only on tray 1.
  if (_Tray(ui) != 1 && _Stacking(ui)) {
    _Warn(dlg, ui, 9000, 9029);
    _SetStacking(ui, 0);
    CheckDlgButton(dlg, kOffset, BST_UNCHECKED);
  }
  ShowShiftchekBtn(dlg, ui);
  _InitCollate(dlg, ui);
}

void OnShiftCheckChange(HWND dlg, UiData* ui) {
  if (IsDlgButtonChecked(dlg, kOffset) != BST_CHECKED) {
    _SetStacking(ui, 0);
    return;
  }
  _SetStacking(ui, 1);
  // Warning 5 is tested before warning 6, so its text wins when both apply.
  UINT refusal = QVWarningCheck(ui, 5) ? 9035 : QVWarningCheck(ui, 6) ? 9036 : 0;
  if (refusal) {
    _Warn(dlg, ui, 9000, refusal);
    _SetStacking(ui, 0);
    CheckDlgButton(dlg, kOffset, BST_UNCHECKED);
  }
}

void OnManualFeedCheckClick(HWND dlg, UiData* ui, int id) {
  WORD feed = QVPrivWord(ui->pDevmode, 1062);
  BOOL on = IsDlgButtonChecked(dlg, id) == BST_CHECKED;
  WORD bit = id == kManual ? 1 : 2;
  // Unchecking manual clears both bits, mask 3. The continuous check toggles bit 2 only.
  if (id == kManual && !on) bit = 3;
  feed = on ? (WORD)(feed | bit) : (WORD)(feed & ~bit);
  QVSetPrivWord(ui->pDevmode, 1062, feed);
  InitializeManualFeed(dlg, ui);
}

void OnBaseDefaultBtnPushed(HWND dlg, UiData* ui) {
  DEVMODEW* dm = ui->pDevmode;
  const ModelRecord* m = ui->pModel;
  dm->dmOrientation = 1;
  if (QVPrivWord(dm, 1054) == 6) QVSetPrivWord(dm, 1054, 4);
  if (QVPrivWord(dm, 1056) > 1) QVSetPrivWord(dm, 1056, 0);
  dm->dmCopies = 1;
  // The quality is reset only when there is more than one resolution: -3 when the default differs
  // from wXRes, otherwise -4.
  if (_ResolutionCount(ui) > 1) dm->dmPrintQuality = m->wDefResolution != m->wXRes ? -3 : -4;
  dm->dmDefaultSource = (SHORT)GetDefaultPaperSource(ui->pDeviceProperty, m, ui->dwModelSize);
  dm->dmPaperSize = (SHORT)m->wDefPaper;
  WORD width = 0, length = 0;
  QVGetFormMMSize(m->wDefPaper, ui->pFormBase, &width, &length);
  dm->dmPaperWidth = (SHORT)width;
  dm->dmPaperLength = (SHORT)length;
  WCHAR name[32] = {};
  QVGetFormName(m->wDefPaper, ui->pFormBase, name);
  memset(dm->dmFormName, 0, sizeof dm->dmFormName);
  memcpy(dm->dmFormName, name, sizeof name);
  if (!(QVPrivWord(dm, 2) & 8)) {
    LONG z = QVZoomRatio(ui, m->wDefPaper);
    QVSetPrivDword(dm, 52, (DWORD)z);
    QVSetPrivDword(dm, 56, (DWORD)z);
  }
  MakeFormList(dlg, ui);
  CheckRadioButton(dlg, kPortrait, kLandscape, kPortrait);
  _WriteCopies(dlg, 1);
  _RebuildChangeable(dlg, ui);
  ui->wDocRefresh |= QV_DOCREF_LAYOUT;
  _Redraw(dlg);
}

void OnBaseApply(HWND dlg, UiData* ui) {
  PrivateDevmode* p = QVPrivate(ui->pDevmode);
  // The overlay is confirmed once per activation, since PSN_SETACTIVE resets the flag. A refusal
  // keeps the sheet on this page and skips QVPageApplied.
  if (p->dwOverlayOn == 1) {
    if (!ui->dwOverlayConfirmed) {
      if (!QVFormConfirm(hModule, dlg, ui->hPrinter, ui->pDevmode, ui->pModel, ui->dwModelSize)) {
        SetWindowLongPtrW(dlg, DWL_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
        return;
      }
      ui->dwOverlayConfirmed = 1;
    }
    if (p->wOverlayMode == 1) QVFormSearch(hModule, ui->hPrinter, ui->pDevmode, ui->pModel, ui->dwModelSize);
  }
  // The mailbox number is stored in word 1070. On NT 4.0 builds it is also written through
  // QVRegSetMailBoxNumber.
  if (ui->pModel->wFlags78 & kMailbox) {
#if defined(QV_NT40)
    QVRegSetMailBoxNumber(ui->hPrinter, ui->wMailBox);
#endif
    QVSetPrivWord(ui->pDevmode, 1070, ui->wMailBox);
  }
  QVPageApplied(dlg, ui, QV_PAGE_BASE);
}

}  // namespace

INT_PTR CALLBACK fnBasePage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Handled before the page data is fetched, because owner-drawn controls are measured before
  // WM_INITDIALOG arrives.
  if (msg == WM_MEASUREITEM) return QVMeasureOwnerList(dlg, lp);
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    InitCommonControls();
    _CreatePage(dlg, ui);
    MakeCom1ImageList(ui);
    // The preview list gets its one empty item, which _Redraw selects.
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
  // Messages the shared page code handles return its result, and those handlers below never see
  // them.
  if (QVPageCommon(dlg, msg, wp, lp, Base1HelpIDs, QV_PAGE_BASE, &r)) return r;
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      // Each activation rebuilds the changeable controls from the device mode and clears the
      // overlay confirmation.
      if (n->code == PSN_SETACTIVE) {
        ui->wDocRefresh &= (WORD)~QV_DOCREF_BASE;
        ui->dwOverlayConfirmed = 0;
        _RebuildChangeable(dlg, ui);
        _Redraw(dlg);
        return TRUE;
      }
      if (n->code == PSN_APPLY) {
        vHelpDone(dlg);
        OnBaseApply(dlg, ui);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HSCROLL: {
      int code = LOWORD(wp);
      // Thumb drags and end-track codes are ignored. Any other trackbar code takes the new
      // position.
      if ((HWND)lp != GetDlgItem(dlg, kResTrack) || code == TB_THUMBTRACK || code == TB_ENDTRACK) return FALSE;
      OnResSettingTrackbarScroll(dlg, ui);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      if (id == kFormList && code == LBN_SELCHANGE) OnFormListChange(dlg, ui);
      else if ((id == kPortrait || id == kLandscape) && code == BN_CLICKED) OnOritationRadioCheckClick(dlg, ui, id);
      else if (id == kCopies && code == EN_CHANGE) {
        // Changes made by the page itself are skipped.
        if (!gWritingCopies) OnCopiesEditWillChange(dlg, ui);
      } else if (id == kResCombo && code == CBN_SELCHANGE) OnResComboChange(dlg, ui);
      else if (id == kSource && code == CBN_SELCHANGE) OnTrayComboChange(dlg, ui);
      else if (id == kType && code == CBN_SELCHANGE) OnPapertypeComboChange(dlg, ui);
      else if (id == kTray && code == CBN_SELCHANGE) OnOutputTrayComboChange(dlg, ui);
      else if (id == kOffset && code == BN_CLICKED) OnShiftCheckChange(dlg, ui);
      else if (id == kCollate && code == BN_CLICKED)
        QVSetPrivWord(ui->pDevmode, 1060, IsDlgButtonChecked(dlg, kCollate) == BST_CHECKED ? 1 : 0);
      else if ((id == kManual || id == kContinuous) && code == BN_CLICKED) OnManualFeedCheckClick(dlg, ui, id);
      else if (id == kDefault && code == BN_CLICKED) OnBaseDefaultBtnPushed(dlg, ui);
      else return FALSE;
      return TRUE;
    }
  }
  return FALSE;
}
