// The Optional Equipment page of the printer sheet: installed memory, font cards, optional paper
// sources (or source units), optional output trays (or output units) and the duplex unit, as
// the property record keeps them, and the Multibin Mode Settings dialog.
#include <cstring>

#include "settings/resource.h"
#include "ui/uidata.h"

namespace {

// Control ids on the page; kKB and kMB are the two unit labels beside the memory combo, and only
// one of them is shown.
constexpr int kMemory = 10202, kKB = 10203, kMB = 10215, kTrayGroup = 10208, kDuplex = 10210, kMultiBin = 10211;
// Index of an equipment kind. It selects a row of kListIds and of kNoneText, and it is the bit of
// wEquipVariant that _Single tests.
enum : int { kCards = 0, kSources = 1, kTrays = 2 };
// Each row holds two list ids for one kind. Column 0 is the multi-select list and column 1 the
// single-select list. _ListId picks column 1 when the kind's variant bit is set.
constexpr int kListIds[3][2] = {{10205, 10212}, {10207, 10213}, {10209, 10214}};
// String ids for item 0, the "no equipment" item of each kind's list.
constexpr UINT kNoneText[3] = {1002, 1003, 1015};
// Id of the optional source that an installed duplex unit adds to awOptSources.
constexpr WORD kDuplexSource = 4;
// Output unit ids whose tray comes from the multibin mode; installing either one enables the
// Multibin button.
constexpr WORD kMultibinUnitA = 7, kMultibinUnitB = 8;
// Bits OR'd into ui->wDevRefresh. OnEqpSetActive clears kRefreshEquipment after it rebuilds the
// page.
constexpr WORD kRefreshPrinter = 1, kRefreshSubst = 2, kRefreshEquipment = 4;
// Size of the buffers handed to LB_GETSELITEMS; a list never reports more selected positions than
// this.
constexpr int kMaxSelected = 32;

DeviceProperty* _Prop(UiData* ui) { return ui->pDeviceProperty; }
UINT _ModelCount(const UiData* ui, ModelListId list) { return QVModelListCount(ui->pModel, ui->dwModelSize, list); }
// When bit `which` of the model's wEquipVariant is set, that kind uses its single-select list.
BOOL _Single(const UiData* ui, int which) { return (ui->pModel->wEquipVariant >> which) & 1; }
int _ListId(const UiData* ui, int which) { return kListIds[which][_Single(ui, which) ? 1 : 0]; }
// Stored counts are clamped to the array size before any loop, so a count above the array's length
// cannot index past it.
WORD _Bounded(WORD n, WORD cap) { return n < cap ? n : cap; }
// Array length taken from the type at compile time, so the caps follow the record's array sizes.
template <size_t N>
constexpr WORD _Cap(const WORD (&)[N]) {
  return (WORD)N;
}

BOOL _Has(const WORD* ids, WORD n, WORD id) {
  for (WORD i = 0; i < n; ++i)
    if (ids[i] == id) return TRUE;
  return FALSE;
}

// Appends id to a bounded array with its count; FALSE when it is full.
template <size_t N>
BOOL _Append(WORD (&ids)[N], WORD* count, WORD id) {
  // The count is clamped first, so a stored count at or above N counts as full rather than writing
  // out of bounds.
  WORD n = _Bounded(*count, (WORD)N);
  if (n >= N) return FALSE;
  ids[n] = id;
  *count = (WORD)(n + 1);
  return TRUE;
}

template <size_t N>
void _Clear(WORD (&ids)[N], WORD* count) {
  // Zeroes every slot, not just the count, so unused entries stay 0, which is also the "none"
  // item's data.
  memset(ids, 0, sizeof ids);
  *count = 0;
}

LRESULT _Lb(HWND dlg, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendDlgItemMessageW(dlg, id, msg, wp, lp); }
WORD _Data(HWND dlg, int id, int pos) {
  LRESULT d = _Lb(dlg, id, LB_GETITEMDATA, (WPARAM)pos);
  // LB_ERR becomes 0, the same data as item 0, so a failed read looks like "no equipment".
  return d == LB_ERR ? 0 : (WORD)d;
}
BOOL _Selected(HWND dlg, int id, int pos) { return _Lb(dlg, id, LB_GETSEL, (WPARAM)pos) > 0; }
// LB_SETSEL takes the flag in wParam and the position in lParam; position -1 applies the flag to
// every item.
void _SetSel(HWND dlg, int id, int pos, BOOL on) { _Lb(dlg, id, LB_SETSEL, on, pos); }
// The selected positions in ascending order; -1 when the list fails.
int _Selection(HWND dlg, int id, int* out, int max) {
  LRESULT n = _Lb(dlg, id, LB_GETSELITEMS, (WPARAM)max, (LPARAM)out);
  return n == LB_ERR ? -1 : (int)n;
}
// A single-select list takes LB_SETCURSEL. A multi-select list is first fully deselected and then
// gets pos alone.
void _SelectOnly(HWND dlg, int id, BOOL single, int pos) {
  if (single) {
    _Lb(dlg, id, LB_SETCURSEL, (WPARAM)pos);
  } else {
    _SetSel(dlg, id, -1, FALSE);
    _SetSel(dlg, id, pos, TRUE);
  }
}

// The model's list entry whose first word is id, with its size in bytes; NULL when absent.
const void* _FindEntry(const UiData* ui, ModelListId list, WORD id, DWORD* bytes) {
  UINT n = _ModelCount(ui, list);
  for (UINT i = 0; i < n; ++i) {
    const void* e = QVModelListEntry(ui->pModel, ui->dwModelSize, list, i, bytes);
    // At least 2 bytes are required so that the entry's first word can be read.
    if (e && *bytes >= 2 && QVModelEntryWord(e, 0) == id) return e;
  }
  return nullptr;
}

// ---- Filling the lists

// Item 0 for no equipment, then an item per entry of the model's list (text from the entry's
// name word, data its id); the items whose id is installed are selected (single: the first
// installed one that has an item), item 0 when none is.
void _FillList(HWND dlg, UiData* ui, int which, ModelListId list, UINT nameWord, const WORD* installed, WORD n) {
  // The target is whichever of the kind's two lists _ShowListBox left on the page.
  const int id = _ListId(ui, which);
  const BOOL single = _Single(ui, which);
  // Redraw stays off while the list is rebuilt and is turned back on at the end.
  _Lb(dlg, id, WM_SETREDRAW, FALSE);
  _Lb(dlg, id, LB_RESETCONTENT);
  WCHAR text[161] = {};
  QVLoadString(hModule, kNoneText[which], text, 160, !ui->bLangSupport);
  // Item 0 gets data 0; the handlers treat position 0 and data 0 as "none".
  _Lb(dlg, id, LB_SETITEMDATA, (WPARAM)_Lb(dlg, id, LB_ADDSTRING, 0, (LPARAM)text), 0);
  const UINT entries = _ModelCount(ui, list);
  for (UINT i = 0; i < entries; ++i) {
    DWORD bytes = 0;
    const void* e = QVModelListEntry(ui->pModel, ui->dwModelSize, list, i, &bytes);
    // bytes / 2 is the entry's length in words. The name word must lie inside it, so with nameWord
    // 2 an entry needs at least 6 bytes.
    if (!e || bytes / 2 <= nameWord) continue;
    WORD data = QVModelEntryWord(e, 0);
    // Font cards with an id above 768 are listed only when bLangSupport is set.
    if (which == kCards && data > 768 && !ui->bLangSupport) continue;
    text[0] = 0;
    QVLoadString(hModule, QVModelEntryWord(e, nameWord), text, 160, !ui->bLangSupport);
    LRESULT at = _Lb(dlg, id, LB_ADDSTRING, 0, (LPARAM)text);
    // The position comes from LB_ADDSTRING's return value rather than from i, so it stays correct
    // whether or not the list sorts.
    if (at >= 0) _Lb(dlg, id, LB_SETITEMDATA, (WPARAM)at, data);
  }
  const LRESULT items = _Lb(dlg, id, LB_GETCOUNT);
  BOOL any = FALSE;
  // The outer loop walks installed ids in record order, and the inner loop selects the first item
  // carrying that id. A single list stops after its first match. Installed ids that have no item
  // select nothing.
  for (WORD k = 0; k < n && !(single && any); ++k)
    for (LRESULT pos = 1; pos < items; ++pos) {
      if (_Data(dlg, id, (int)pos) != installed[k]) continue;
      if (single) _Lb(dlg, id, LB_SETCURSEL, (WPARAM)pos);
      else _SetSel(dlg, id, (int)pos, TRUE);
      any = TRUE;
      break;
    }
  // When no installed id matched, "none" is selected.
  if (!any) _SelectOnly(dlg, id, single, 0);
  _Lb(dlg, id, WM_SETREDRAW, TRUE);
}

BOOL MakeMemoryCombo(HWND dlg, UiData* ui) {
  // Flag 5 of model field 79 selects megabyte display. Each item's text is then kb >> 10, so 4096
  // shows as "4", while its item data keeps the kilobyte value.
  const BOOL mb = QVModelFlag(ui->pModel, 79, 5);
  SendDlgItemMessageW(dlg, kMemory, WM_SETREDRAW, FALSE, 0);
  SendDlgItemMessageW(dlg, kMemory, CB_RESETCONTENT, 0, 0);
  const UINT n = _ModelCount(ui, MODEL_LIST_MEMORY);
  // If no listed size equals the record's dwMemory, position 0 is selected.
  LRESULT chosen = 0;
  for (UINT i = 0; i < n; ++i) {
    DWORD kb = 0;
    if (!QVModelMemorySize(ui->pModel, ui->dwModelSize, i, &kb)) continue;
    WCHAR text[16];
    wsprintfW(text, u"%d", (int)(mb ? kb >> 10 : kb));
    LRESULT at = SendDlgItemMessageW(dlg, kMemory, CB_ADDSTRING, 0, (LPARAM)text);
    if (at < 0) continue;
    SendDlgItemMessageW(dlg, kMemory, CB_SETITEMDATA, (WPARAM)at, kb);
    if (kb == _Prop(ui)->dwMemory) chosen = at;
  }
  SendDlgItemMessageW(dlg, kMemory, CB_SETCURSEL, (WPARAM)chosen, 0);
  SendDlgItemMessageW(dlg, kMemory, WM_SETREDRAW, TRUE, 0);
  // Exactly one unit label is visible, matching how the item texts were written.
  QVDlgDispWindow(dlg, kMB, mb);
  QVDlgDispWindow(dlg, kKB, !mb);
  return TRUE;
}

BOOL MakeOptionFontCardList(HWND dlg, UiData* ui) {
  DeviceProperty* p = _Prop(ui);
  // For font cards the name sits in word 2 of each model entry.
  _FillList(dlg, ui, kCards, MODEL_LIST_FONTCARD, 2, p->awFontCards, _Bounded(p->wFontCardCount, _Cap(p->awFontCards)));
  return TRUE;
}

BOOL MakeOptionSourceList(HWND dlg, UiData* ui) {
  DeviceProperty* p = _Prop(ui);
  // If the model lists source units, the list shows units and reflects awOptSourceUnits. Otherwise
  // it shows single sources, whose name word index comes from the byte offset of wNameId.
  if (_ModelCount(ui, MODEL_LIST_OPTSOURCEUNIT))
    _FillList(dlg, ui, kSources, MODEL_LIST_OPTSOURCEUNIT, 1, p->awOptSourceUnits,
              _Bounded(p->wOptSourceUnitCount, _Cap(p->awOptSourceUnits)));
  else
    _FillList(dlg, ui, kSources, MODEL_LIST_OPTSOURCE, offsetof(ModelSourceEntry, wNameId) / 2, p->awOptSources,
              _Bounded(p->wOptSourceCount, _Cap(p->awOptSources)));
  return TRUE;
}

BOOL MakeOptionOutputTrayList(HWND dlg, UiData* ui) {
  DeviceProperty* p = _Prop(ui);
  // The test is on the tray list. Without trays, the group box and the list are destroyed even
  // when the model lists output units.
  if (_ModelCount(ui, MODEL_LIST_OPTTRAY) == 0) {
    // The current list is destroyed here; its other variant was already removed at init.
    QVDestroyControls(dlg, {kTrayGroup, _ListId(ui, kTrays)});
    return TRUE;
  }
  // Units take precedence over single trays, as with the sources.
  if (_ModelCount(ui, MODEL_LIST_OPTOUTPUTUNIT))
    _FillList(dlg, ui, kTrays, MODEL_LIST_OPTOUTPUTUNIT, 1, p->awOptUnits, _Bounded(p->wOptUnitCount, _Cap(p->awOptUnits)));
  else
    _FillList(dlg, ui, kTrays, MODEL_LIST_OPTTRAY, 1, p->awOptTrays, _Bounded(p->wOptTrayCount, _Cap(p->awOptTrays)));
  return TRUE;
}

BOOL InitializeDuplexUnitCheck(HWND dlg, UiData* ui) {
  // The check box exists only when bit 0 of the model's wDuplexUnit is set. Bit 0 of the record's
  // wOptions holds the installed state.
  if (ui->pModel->wDuplexUnit & 1)
    QVCheck(dlg, kDuplex, (_Prop(ui)->wOptions & 1) != 0);
  else
    QVDestroyControls(dlg, {kDuplex});
  return TRUE;
}

BOOL InitializeMultiBinButton(HWND dlg, UiData* ui) {
  // Without output units the button is hidden. Otherwise it is enabled only while unit 7 or 8 is
  // installed.
  if (!_ModelCount(ui, MODEL_LIST_OPTOUTPUTUNIT)) {
    QVDlgDispWindow(dlg, kMultiBin, FALSE);
    return TRUE;
  }
  DeviceProperty* p = _Prop(ui);
  WORD n = _Bounded(p->wOptUnitCount, _Cap(p->awOptUnits));
  EnableWindow(GetDlgItem(dlg, kMultiBin), _Has(p->awOptUnits, n, kMultibinUnitA) || _Has(p->awOptUnits, n, kMultibinUnitB));
  return TRUE;
}

void _ShowListBox(HWND dlg, UiData* ui) {
  // Column 0 is destroyed for a single kind and column 1 otherwise, leaving exactly the list that
  // _ListId returns.
  for (int which : {kCards, kSources, kTrays}) QVDestroyControls(dlg, {kListIds[which][_Single(ui, which) ? 0 : 1]});
}

BOOL EqptPageSecurity(HWND dlg, UiData* ui) {
  // Without the modify right, memory, duplex and both list variants are disabled. The Multibin
  // button stays usable so the settings can still be viewed.
  if (ui->bMayModify) return TRUE;
  QVEnableControls(dlg, {kMemory, kDuplex}, FALSE);
  for (const auto& ids : kListIds) QVEnableControls(dlg, {ids[0], ids[1]}, FALSE);
  return TRUE;
}

// ---- Changes

void OnMemoryComboChange(HWND dlg, UiData* ui) {
  LRESULT sel = SendDlgItemMessageW(dlg, kMemory, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  LRESULT kb = SendDlgItemMessageW(dlg, kMemory, CB_GETITEMDATA, (WPARAM)sel, 0);
  if (kb == CB_ERR) return;
  // The chosen size is written to both dwMemory and dwMemoryChosen.
  _Prop(ui)->dwMemory = _Prop(ui)->dwMemoryChosen = (DWORD)kb;
}

void OnOptionFontCardListChange(HWND dlg, UiData* ui) {
  const int id = _ListId(ui, kCards);
  DeviceProperty* p = _Prop(ui);
  // The substitution refresh bit is set before any early return, even when nothing changes.
  ui->wDevRefresh |= kRefreshSubst;
  int sel[kMaxSelected];
  int n = _Selection(dlg, id, sel, kMaxSelected);
  if (n < 0) return;
  WORD installed = _Bounded(p->wFontCardCount, _Cap(p->awFontCards));
  // Selected positions are ascending, so if "none" is among them it is sel[0].
  const BOOL zero = n > 0 && sel[0] == 0;
  // Two cases count as no change: only "none" selected with nothing installed, or as many
  // selections as installed cards with "none" not among them.
  if ((n == 1 && zero && installed == 0) || (n > 0 && n == installed && !zero)) return;
  // An empty selection, or "none" picked while cards are installed, resets the list to "none" and
  // clears every card.
  if (n == 0 || (installed > 0 && zero)) {
    _SelectOnly(dlg, id, FALSE, 0);
    _Clear(p->awFontCards, &p->wFontCardCount);
    return;
  }
  int first = 0;
  // Here "none" is selected alongside a first card while nothing is installed; it is deselected
  // and skipped.
  if (zero) {
    _SetSel(dlg, id, 0, FALSE);
    first = 1;
  }
  // A card whose item is no longer selected leaves; the later ones move down.
  for (WORD c = 0; c < installed; ++c) {
    BOOL kept = FALSE;
    for (int k = first; k < n && !kept; ++k) kept = _Data(dlg, id, sel[k]) == p->awFontCards[c];
    if (kept) continue;
    for (WORD i = c; i + 1 < installed; ++i) p->awFontCards[i] = p->awFontCards[i + 1];
    p->awFontCards[installed - 1] = 0;
    p->wFontCardCount = (WORD)(installed - 1);
    return;
  }
  // The first selected id not yet installed becomes the new card; item data 0 is never taken.
  WORD card = 0;
  for (int k = first; k < n && !card; ++k) {
    WORD d = _Data(dlg, id, sel[k]);
    if (d && !_Has(p->awFontCards, installed, d)) card = d;
  }
  if (!card) return;
  // The oldest card gives way when the slots are full.
  const WORD slots = _Bounded(p->wFontCardSlots, _Cap(p->awFontCards));
  // New cards go to the front, so the last one is the oldest. With 2 slots, cards {9,5} and 12
  // newly selected, n is 3, so 5 is dropped and its item deselected; the result is {12,9}.
  while (installed > 0 && ((WORD)n > slots || installed >= _Cap(p->awFontCards))) {
    WORD last = p->awFontCards[installed - 1];
    LRESULT items = _Lb(dlg, id, LB_GETCOUNT);
    for (LRESULT pos = 1; pos < items; ++pos)
      if (_Data(dlg, id, (int)pos) == last) _SetSel(dlg, id, (int)pos, FALSE);
    p->awFontCards[--installed] = 0;
    --n;
  }
  // The loop above leaves installed below the cap, so slot `installed` is valid for the shift.
  for (WORD i = installed; i > 0; --i) p->awFontCards[i] = p->awFontCards[i - 1];
  p->awFontCards[0] = card;
  p->wFontCardCount = (WORD)(installed + 1);
}

void OnOptionFontCardSingularSelect(HWND dlg, UiData* ui) {
  DeviceProperty* p = _Prop(ui);
  ui->wDevRefresh |= kRefreshSubst;
  LRESULT sel = _Lb(dlg, _ListId(ui, kCards), LB_GETCURSEL);
  _Clear(p->awFontCards, &p->wFontCardCount);
  // Position 0 ("none") or LB_ERR leaves the cards cleared.
  if (sel > 0) _Append(p->awFontCards, &p->wFontCardCount, _Data(dlg, _ListId(ui, kCards), (int)sel));
}

// Installs an optional source: its id and a tray row with no paper assigned.
BOOL _InstallSource(UiData* ui, WORD source) {
  DeviceProperty* p = _Prop(ui);
  // When the array is full, nothing reaches the tray list and FALSE is returned.
  if (!_Append(p->awOptSources, &p->wOptSourceCount, source)) return FALSE;
  return QVRemakeTrayList(hModule, ui, source, -2, TRUE);
}

// The tray table keeps the standard sources only (the automatic selection has no row); no
// optional source is installed.
void _KeepStandardTrays(UiData* ui) {
  DeviceProperty* p = _Prop(ui);
  UINT std = _ModelCount(ui, MODEL_LIST_STDSOURCE);
  const WORD rows = (WORD)(sizeof p->aTrays / sizeof p->aTrays[0]);
  // One fewer row than standard sources, bounded by the stored rows and the array. With 4 standard
  // sources and 10 rows, 3 are kept.
  WORD keep = _Bounded(_Bounded((WORD)(std > 0 ? std - 1 : 0), p->wTrayCount), rows);
  // Every row past the kept ones is zeroed.
  memset(&p->aTrays[keep], 0, (rows - keep) * sizeof p->aTrays[0]);
  p->wTrayCount = keep;
  _Clear(p->awOptSources, &p->wOptSourceCount);
}

// Installs a source unit and the sources it holds; FALSE when the model does not list it.
BOOL _InstallSourceUnit(UiData* ui, WORD unit) {
  DeviceProperty* p = _Prop(ui);
  // The unit is recorded before its model entry is looked up.
  _Append(p->awOptSourceUnits, &p->wOptSourceUnitCount, unit);
  DWORD bytes = 0;
  auto* e = (const ModelUnitEntry*)_FindEntry(ui, MODEL_LIST_OPTSOURCEUNIT, unit, &bytes);
  if (!e || bytes < sizeof(ModelUnitEntry)) return FALSE;
  // The member count is bounded by the words that fit after the header. A header plus 6 bytes
  // allows at most 3 members.
  const UINT members = _Bounded(e->wCount, (WORD)((bytes - sizeof(ModelUnitEntry)) / 2));
  for (UINT j = 0; j < members; ++j) _InstallSource(ui, QVModelUnitMember(e, j));
  return TRUE;
}

// The optional source a duplex unit brings with it.
void _AddOptionTrayList(UiData* ui) {
  DeviceProperty* p = _Prop(ui);
  // Acts only when the duplex unit is installed and the model has flag 0 of field 79.
  if (!(p->wOptions & 1) || !QVModelFlag(ui->pModel, 79, 0)) return;
  // The duplex source is never added twice, and it is added only if the model lists it.
  if (_Has(p->awOptSources, _Bounded(p->wOptSourceCount, _Cap(p->awOptSources)), kDuplexSource)) return;
  DWORD bytes = 0;
  if (!_FindEntry(ui, MODEL_LIST_OPTSOURCE, kDuplexSource, &bytes)) return;
  _InstallSource(ui, kDuplexSource);
  ui->wDevRefresh |= kRefreshPrinter;
}

void _DelOptionTrayList(UiData* ui) {
  DeviceProperty* p = _Prop(ui);
  WORD n = _Bounded(p->wOptSourceCount, _Cap(p->awOptSources)), kept = 0;
  // Stable compaction: every entry except the duplex source keeps its order, and freed slots
  // become 0.
  for (WORD i = 0; i < n; ++i)
    if (p->awOptSources[i] != kDuplexSource) p->awOptSources[kept++] = p->awOptSources[i];
  for (WORD i = kept; i < n; ++i) p->awOptSources[i] = 0;
  p->wOptSourceCount = kept;
  QVRemakeTrayList(hModule, ui, kDuplexSource, 0, FALSE);
  ui->wDevRefresh |= kRefreshPrinter;
}

void OnOptionSourceListChange(HWND dlg, UiData* ui) {
  const int id = _ListId(ui, kSources);
  DeviceProperty* p = _Prop(ui);
  // Units mode compares the selection with installed units, not sources.
  const BOOL units = _ModelCount(ui, MODEL_LIST_OPTSOURCEUNIT) != 0;
  ui->wDevRefresh |= kRefreshPrinter;
  int sel[kMaxSelected];
  int n = _Selection(dlg, id, sel, kMaxSelected);
  if (n < 0) return;
  const WORD sources = _Bounded(p->wOptSourceCount, _Cap(p->awOptSources));
  const WORD installed = units ? _Bounded(p->wOptSourceUnitCount, _Cap(p->awOptSourceUnits)) : sources;
  const BOOL zero = n > 0 && sel[0] == 0;
  if ((n == 1 && zero && installed == 0) || (n > 0 && n == installed && !zero)) return;
  // Empty selection or "none" over installed equipment: the tray table returns to standard rows
  // and every source and unit is cleared.
  if (n == 0 || (installed > 0 && zero)) {
    _SelectOnly(dlg, id, FALSE, 0);
    _KeepStandardTrays(ui);
    _Clear(p->awOptSourceUnits, &p->wOptSourceUnitCount);
    return;
  }
  // Every other change rebuilds from scratch: standard trays only, then each selected item is
  // reinstalled.
  _KeepStandardTrays(ui);
  const LRESULT items = _Lb(dlg, id, LB_GETCOUNT);
  if (units) {
    _Clear(p->awOptSourceUnits, &p->wOptSourceUnitCount);
    const UINT listed = _ModelCount(ui, MODEL_LIST_OPTSOURCEUNIT);
    // Only positions 1 through the model's unit count are read. Scanning stops at the first unit
    // the model does not list.
    for (LRESULT pos = 1; pos <= (LRESULT)listed && pos < items; ++pos)
      if (_Selected(dlg, id, (int)pos) && !_InstallSourceUnit(ui, _Data(dlg, id, (int)pos))) break;
  } else {
    // "none" selected together with a first source is deselected.
    if (sources == 0 && zero) _SetSel(dlg, id, 0, FALSE);
    // Optional sources are installed from the first on, without gaps.
    BOOL ended = FALSE;
    const UINT listed = _ModelCount(ui, MODEL_LIST_OPTSOURCE);
    for (LRESULT pos = 1; pos <= (LRESULT)listed && pos < items; ++pos) {
      // Installing continues while items are selected in order and each install succeeds. From the
      // first gap or failure on, each later item is deselected, so selecting items 1 and 3
      // installs only item 1.
      if (!ended && _Selected(dlg, id, (int)pos) && _InstallSource(ui, _Data(dlg, id, (int)pos))) continue;
      ended = TRUE;
      _SetSel(dlg, id, (int)pos, FALSE);
    }
  }
  // "none" is selected exactly when no optional source ended up installed.
  _SetSel(dlg, id, 0, p->wOptSourceCount == 0);
}

BOOL OnOptionSourceSingularSelect(HWND dlg, UiData* ui) {
  const int id = _ListId(ui, kSources);
  DeviceProperty* p = _Prop(ui);
  ui->wDevRefresh |= kRefreshPrinter;
  LRESULT sel = _Lb(dlg, id, LB_GETCURSEL);
  const BOOL units = _ModelCount(ui, MODEL_LIST_OPTSOURCEUNIT) != 0;
  // In units mode LB_ERR is not a stop: the units are still cleared.
  if (!units && sel < 0) return 0;
  _KeepStandardTrays(ui);
  if (units) {
    _Clear(p->awOptSourceUnits, &p->wOptSourceUnitCount);
    if (sel > 0) _InstallSourceUnit(ui, _Data(dlg, id, (int)sel));
  } else if (sel > 0) {
    _InstallSource(ui, _Data(dlg, id, (int)sel));
  }
  // _KeepStandardTrays removed the duplex source, so it is added back when the duplex unit is
  // installed.
  _AddOptionTrayList(ui);
  ui->wDevRefresh |= kRefreshPrinter;
  if (p->wOptSourceCount == 0) _Lb(dlg, id, LB_SETCURSEL, 0);
  return 1;
}

// Modes 1 to 4 map to tray ids; any other mode gives 0, which callers treat as no tray.
WORD _MultibinTray(WORD mode) {
  switch (mode) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 6;
    case 4: return 5;
  }
  return 0;
}

// Installs an output unit and its trays (the multibin units: the tray of the current mode);
// FALSE when the model does not list it.
BOOL _InstallOutputUnit(UiData* ui, WORD unit) {
  DeviceProperty* p = _Prop(ui);
  // The unit is recorded before its model entry is looked up.
  _Append(p->awOptUnits, &p->wOptUnitCount, unit);
  DWORD bytes = 0;
  auto* e = (const ModelUnitEntry*)_FindEntry(ui, MODEL_LIST_OPTOUTPUTUNIT, unit, &bytes);
  if (!e || bytes < sizeof(ModelUnitEntry)) return FALSE;
  // Multibin units add only the tray for the record's wMultibinMode, not their listed members.
  if (unit == kMultibinUnitA || unit == kMultibinUnitB) {
    if (WORD tray = _MultibinTray(p->wMultibinMode)) _Append(p->awOptTrays, &p->wOptTrayCount, tray);
    return TRUE;
  }
  const UINT members = _Bounded(e->wCount, (WORD)((bytes - sizeof(ModelUnitEntry)) / 2));
  for (UINT j = 0; j < members; ++j) _Append(p->awOptTrays, &p->wOptTrayCount, QVModelUnitMember(e, j));
  return TRUE;
}

// The installed output trays (or units) from the list's selection.
void _OutputTraysFromSelection(HWND dlg, UiData* ui) {
  const int id = _ListId(ui, kTrays);
  DeviceProperty* p = _Prop(ui);
  const BOOL units = _ModelCount(ui, MODEL_LIST_OPTOUTPUTUNIT) != 0;
  int sel[kMaxSelected];
  // Selections are capped at the tray array's size. On LB_ERR, n is -1 and the loop below is
  // skipped, leaving everything cleared.
  int n = _Selection(dlg, id, sel, _Cap(p->awOptTrays));
  _Clear(p->awOptTrays, &p->wOptTrayCount);
  if (units) _Clear(p->awOptUnits, &p->wOptUnitCount);
  for (int k = 0; k < n; ++k) {
    if (sel[k] < 1) continue;
    WORD data = _Data(dlg, id, sel[k]);
    if (units) {
      // In units mode, the first unit the model does not list ends the scan.
      if (!_InstallOutputUnit(ui, data)) break;
    } else {
      _Append(p->awOptTrays, &p->wOptTrayCount, data);
    }
  }
  // Units may have changed, so the Multibin button is re-evaluated.
  InitializeMultiBinButton(dlg, ui);
  _SetSel(dlg, id, 0, p->wOptTrayCount == 0);
}

void OnOptionOutputTrayListChange(HWND dlg, UiData* ui) {
  const int id = _ListId(ui, kTrays);
  DeviceProperty* p = _Prop(ui);
  int sel[kMaxSelected];
  int n = _Selection(dlg, id, sel, _Cap(p->awOptTrays));
  if (n < 0) return;
  // The caret marks the item last clicked. When it is on item 0, the user just picked "none".
  LRESULT focus = _Lb(dlg, id, LB_GETCARETINDEX);
  if (n == 1 && sel[0] == 0 && p->wOptTrayCount == 0) return;
  if (n == 0 || focus == 0) {
    _SelectOnly(dlg, id, FALSE, 0);
    _Clear(p->awOptTrays, &p->wOptTrayCount);
    // Units are cleared as well, whichever mode the model uses.
    _Clear(p->awOptUnits, &p->wOptUnitCount);
    InitializeMultiBinButton(dlg, ui);
    return;
  }
  _OutputTraysFromSelection(dlg, ui);
}

void OnOptionOutputTraySingularSelect(HWND dlg, UiData* ui) {
  const int id = _ListId(ui, kTrays);
  DeviceProperty* p = _Prop(ui);
  LRESULT sel = _Lb(dlg, id, LB_GETCURSEL);
  _Clear(p->awOptTrays, &p->wOptTrayCount);
  if (_ModelCount(ui, MODEL_LIST_OPTOUTPUTUNIT)) {
    _Clear(p->awOptUnits, &p->wOptUnitCount);
    if (sel > 0) _InstallOutputUnit(ui, _Data(dlg, id, (int)sel));
  } else if (sel > 0) {
    _Append(p->awOptTrays, &p->wOptTrayCount, _Data(dlg, id, (int)sel));
  }
  InitializeMultiBinButton(dlg, ui);
  if (p->wOptTrayCount == 0) _Lb(dlg, id, LB_SETCURSEL, 0);
}

void OnDuplexUnitCheckClick(HWND dlg, UiData* ui) {
  (void)dlg;
  DeviceProperty* p = _Prop(ui);
  // Bit 0 flips on each click.
  p->wOptions ^= 1;
  // Only models with flag 0 of field 79 change their source list; others change just the bit.
  if (!QVModelFlag(ui->pModel, 79, 0)) return;
  if (p->wOptions & 1) _AddOptionTrayList(ui);
  else _DelOptionTrayList(ui);
}

void OnMultiBinButtonPushed(HWND dlg, UiData* ui) {
  // The mode in ui is 1 with the modify right and 2 without, and ui is passed to the dialog as its
  // parameter.
  ui->wMultibinMode = ui->bMayModify ? 1 : 2;
  // The tray record is rebuilt only after IDOK, and only with the modify right.
  if (QVDialogBoxParam(hModule, 1111, dlg, fnMultiBinDialog, (LPARAM)ui) != IDOK || !ui->bMayModify) return;
  // The multibin unit's output tray follows the new mode.
  if (_Single(ui, kTrays)) OnOptionOutputTraySingularSelect(dlg, ui);
  else _OutputTraysFromSelection(dlg, ui);
}

// Fills memory, sources, cards and trays in that order from the current record.
void _MakeAll(HWND dlg, UiData* ui) {
  MakeMemoryCombo(dlg, ui);
  MakeOptionSourceList(dlg, ui);
  MakeOptionFontCardList(dlg, ui);
  MakeOptionOutputTrayList(dlg, ui);
}

BOOL OnEqpSetActive(HWND dlg, UiData* ui) {
  // Nothing is rebuilt unless the equipment refresh bit is set; the bit is cleared once the
  // rebuild is done.
  if (!(ui->wDevRefresh & kRefreshEquipment)) return TRUE;
  _MakeAll(dlg, ui);
  // The check box exists only under this same model bit, since init destroyed it otherwise.
  if (ui->pModel->wDuplexUnit & 1) QVCheck(dlg, kDuplex, (_Prop(ui)->wOptions & 1) != 0);
  ui->wDevRefresh &= (WORD)~kRefreshEquipment;
  return TRUE;
}

BOOL OnEqptApply(HWND dlg, UiData* ui) {
  vHelpDone(dlg);
  QVPageApplied(dlg, ui, QV_PAGE_EQUIPMENT);
  return TRUE;
}

}  // namespace

INT_PTR CALLBACK fnEquipmentPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // _ShowListBox runs first so that filling targets the surviving lists, and the security pass
  // runs last so it disables the finished controls.
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    _ShowListBox(dlg, ui);
    _MakeAll(dlg, ui);
    InitializeDuplexUnitCheck(dlg, ui);
    InitializeMultiBinButton(dlg, ui);
    EqptPageSecurity(dlg, ui);
    // Clears bit 1 of dwDevPageBits.
    ui->dwDevPageBits &= ~2u;
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  INT_PTR r = 0;
  // Messages common to all pages are handled first, and r holds their result.
  if (QVPageCommon(dlg, msg, wp, lp, EqptHelpIDs, QV_PAGE_EQUIPMENT, &r)) return r;
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (n->code == PSN_SETACTIVE) return OnEqpSetActive(dlg, ui);
      if (n->code == PSN_APPLY) return OnEqptApply(dlg, ui);
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp), code = HIWORD(wp);
      // The Multibin button works without the modify right, in the mode that init set up for
      // viewing.
      if (id == kMultiBin && code == BN_CLICKED) {
        OnMultiBinButtonPushed(dlg, ui);
        return TRUE;
      }
      // The other controls are disabled without the right; nothing reaches the record past them.
      if (!ui->bMayModify) return FALSE;
      // List ids respond only to LBN_SELCHANGE. Other notifications and unknown ids return FALSE.
      if (id == kMemory && code == CBN_SELCHANGE) OnMemoryComboChange(dlg, ui);
      else if (id == kDuplex && code == BN_CLICKED) OnDuplexUnitCheckClick(dlg, ui);
      else if (code != LBN_SELCHANGE) return FALSE;
      else if (id == kListIds[kCards][0]) OnOptionFontCardListChange(dlg, ui);
      else if (id == kListIds[kCards][1]) OnOptionFontCardSingularSelect(dlg, ui);
      else if (id == kListIds[kSources][0]) OnOptionSourceListChange(dlg, ui);
      else if (id == kListIds[kSources][1]) OnOptionSourceSingularSelect(dlg, ui);
      else if (id == kListIds[kTrays][0]) OnOptionOutputTrayListChange(dlg, ui);
      else if (id == kListIds[kTrays][1]) OnOptionOutputTraySingularSelect(dlg, ui);
      else return FALSE;
      return TRUE;
    }
  }
  return FALSE;
}
