// The Font Substitution page of the printer sheet: each TrueType face of the system paired with
// a printer font or none, the model's default pairs on request, and the table written as
// printer data when the page applies.
#include <cstring>

#include "settings/resource.h"
#include "settings/sysdep.h"
#include "ui/uidata.h"

namespace {

constexpr int kTable = 10301, kFace = 10303, kFonts = 10305, kDefault = 10000;
constexpr WORD kShowRow = 1, kShowFace = 2, kShowFont = 4, kShowAll = 7;
constexpr UINT kWarning = 9000, kReplaceTable = 9002;
constexpr int kNameChars = 64;

// The row's face: its text up to the first tab (within 64 characters).
void _RowFace(HWND dlg, int row, WCHAR* face32) {
  WCHAR text[161] = {};
  face32[0] = 0;
  if (SendDlgItemMessageW(dlg, kTable, LB_GETTEXTLEN, (WPARAM)row, 0) > 160) return;
  SendDlgItemMessageW(dlg, kTable, LB_GETTEXT, (WPARAM)row, (LPARAM)text);
  int k = 0;
  for (; k < 31 && k < kNameChars && text[k] && text[k] != u'\t'; ++k) face32[k] = text[k];
  face32[k] = 0;
}

BOOL QVShowCurrentSubstSetting(HWND dlg, UiData* ui, int row, WORD what) {
  (void)ui;
  LRESULT data = SendDlgItemMessageW(dlg, kTable, LB_GETITEMDATA, (WPARAM)row, 0);
  if (data == LB_ERR) return FALSE;
  WCHAR face[32];
  _RowFace(dlg, row, face);
  if (what & kShowFont) SendDlgItemMessageW(dlg, kFonts, CB_SETCURSEL, (WPARAM)data, 0);
  if (what & kShowRow) {
    WCHAR font[kNameChars + 1] = {};
    if (SendDlgItemMessageW(dlg, kFonts, CB_GETLBTEXTLEN, (WPARAM)data, 0) <= kNameChars)
      SendDlgItemMessageW(dlg, kFonts, CB_GETLBTEXT, (WPARAM)data, (LPARAM)font);
    WCHAR text[32 + 1 + kNameChars + 1];
    QVSubstRowText(text, face, font);
    SendDlgItemMessageW(dlg, kTable, LB_DELETESTRING, (WPARAM)row, 0);
    SendDlgItemMessageW(dlg, kTable, LB_INSERTSTRING, (WPARAM)row, (LPARAM)text);
    SendDlgItemMessageW(dlg, kTable, LB_SETITEMDATA, (WPARAM)row, data);
    SendDlgItemMessageW(dlg, kTable, LB_SETCURSEL, (WPARAM)row, 0);
  }
  if (what & kShowFace) SetDlgItemTextW(dlg, kFace, face);
  return TRUE;
}

// 1 when two names of at most 32 characters are the same up to their terminator.
BOOL _SameName(const WCHAR* a, const WCHAR* b) {
  for (int k = 0; k < 32; ++k) {
    if (a[k] != b[k]) return 0;
    if (!a[k]) break;
  }
  return 1;
}

// 1 when the table differs from the one the sheet loaded (another count, or a name of an entry).
BOOL IsSubstTableChanged(const UiData* ui, WORD count, const TTSubstEntry* table) {
  if (count != ui->wSubstCount) return 1;
  for (WORD i = 0; i < count; ++i) {
    const TTSubstEntry& a = table[i];
    const TTSubstEntry& b = ui->pSubstTable[i];
    if (!_SameName(a.szTrueType, b.szTrueType) || !_SameName(a.szDevice, b.szDevice)) return 1;
  }
  return 0;
}

// Collects the rows that have a printer font. With count and table given, a table that differs
// from the loaded one is handed to the caller (who frees it from the sheet's heap); without,
// it is written as printer data, the table before its count, so that a failure leaves the
// stored pair as it was. 0 when the memory or a write fails.
BOOL QVNewWriteTTF2PrF(HWND dlg, UiData* ui, WORD* count, TTSubstEntry** table) {
  if (count) *count = 0;
  if (table) *table = nullptr;
  LRESULT rows = SendDlgItemMessageW(dlg, kTable, LB_GETCOUNT, 0, 0);
  if (rows < 0) rows = 0;
  if (rows > 0xFFFF) rows = 0xFFFF;
  SIZE_T room = (SIZE_T)rows + (ui->pSubstKept ? ui->wSubstKeptCount : ui->wSubstCount);
  auto* out = (TTSubstEntry*)HeapAlloc(ui->hHeap, HEAP_ZERO_MEMORY, (room ? room : 1) * sizeof(TTSubstEntry));
  if (!out) return 0;
  WORD n = 0;
  for (LRESULT row = 0; row < rows; ++row) {
    LRESULT data = SendDlgItemMessageW(dlg, kTable, LB_GETITEMDATA, (WPARAM)row, 0);
    if (data == 0 || data == LB_ERR) continue;
    WCHAR text[161] = {};
    if (SendDlgItemMessageW(dlg, kTable, LB_GETTEXTLEN, (WPARAM)row, 0) > 160) continue;
    SendDlgItemMessageW(dlg, kTable, LB_GETTEXT, (WPARAM)row, (LPARAM)text);
    int tab = 0;
    while (tab < kNameChars && text[tab] && text[tab] != u'\t') ++tab;
    if (text[tab] != u'\t') continue;
    TTSubstEntry& e = out[n++];
    for (int k = 0; k < tab && k < 31; ++k) e.szTrueType[k] = text[k];
    for (int k = 0; k < 31 && text[tab + 1 + k]; ++k) e.szDevice[k] = text[tab + 1 + k];
  }
  // Pairs of faces this system lacks have no row: they are kept as the sheet loaded them, or
  // as the model's default table has them after Default.
  const TTSubstEntry* keptTable = ui->pSubstKept ? ui->pSubstKept : ui->pSubstTable;
  const WORD keptCount = ui->pSubstKept ? ui->wSubstKeptCount : ui->wSubstCount;
  for (WORD i = 0; i < keptCount && n < 0xFFFF; ++i) {
    const TTSubstEntry& kept = keptTable[i];
    bool listed = false;
    for (LRESULT row = 0; row < rows && !listed; ++row) {
      WCHAR face[32];
      _RowFace(dlg, (int)row, face);
      listed = _SameName(face, kept.szTrueType);
    }
    if (!listed) out[n++] = kept;
  }
  // An unchanged table is written only over a damaged one.
  if (!IsSubstTableChanged(ui, n, out) && (table || !ui->bSubstDamaged)) {
    HeapFree(ui->hHeap, 0, out);
    return 1;
  }
  if (count && table) {
    *count = n;
    *table = out;
    return 1;
  }
  const BOOL ok = QVSaveSubstTable(ui, n, out);
  HeapFree(ui->hHeap, 0, out);
  return ok;
}

void _Rebuild(HWND dlg, UiData* ui, WORD count, const TTSubstEntry* table, int row) {
  MakeSubstitutionList(dlg, ui, count, table, kTable, kFonts);
  LRESULT rows = SendDlgItemMessageW(dlg, kTable, LB_GETCOUNT, 0, 0);
  if (row < 0 || row >= rows) row = 0;
  QVShowCurrentSubstSetting(dlg, ui, row, kShowAll);
}

void OnTTTableListChange(HWND dlg, UiData* ui) {
  LRESULT row = SendDlgItemMessageW(dlg, kTable, LB_GETCURSEL, 0, 0);
  if (row >= 0) QVShowCurrentSubstSetting(dlg, ui, (int)row, kShowFont | kShowFace);
}

void OnPrinterFontComboChange(HWND dlg, UiData* ui) {
  LRESULT row = SendDlgItemMessageW(dlg, kTable, LB_GETCURSEL, 0, 0);
  LRESULT font = SendDlgItemMessageW(dlg, kFonts, CB_GETCURSEL, 0, 0);
  if (row < 0 || font < 0) return;
  SendDlgItemMessageW(dlg, kTable, LB_SETITEMDATA, (WPARAM)row, font);
  QVShowCurrentSubstSetting(dlg, ui, (int)row, kShowRow | kShowFace);
}

void OnTTTableDefaultBtn(HWND dlg, UiData* ui) {
  if (!QVAsk(dlg, ui, kWarning, kReplaceTable)) return;
  DWORD n = 0;
  TTSubstEntry* table = QVGetDefaultSubstTable(hModule, ui->hPrinter, ui->pModel->wSubstTableId, &n);
  const WORD count = table ? (WORD)(n < 0xFFFF ? n : 0xFFFF) : 0;
  // The default pairs of faces without a row are the ones Apply keeps from now on.
  auto* kept = (TTSubstEntry*)HeapAlloc(ui->hHeap, HEAP_ZERO_MEMORY, (count ? count : 1) * sizeof(TTSubstEntry));
  if (kept) {
    if (count) std::memcpy(kept, table, count * sizeof(TTSubstEntry));
    if (ui->pSubstKept) HeapFree(ui->hHeap, 0, ui->pSubstKept);
    ui->pSubstKept = kept;
    ui->wSubstKeptCount = count;
  }
  MakePrinterFontCombo(dlg, ui, kFonts);
  _Rebuild(dlg, ui, count, table, 0);
  if (table) QvSysFree(table);
}

BOOL SubsPageSecurity(HWND dlg, UiData* ui) {
  if (!ui->bMayModify) QVEnableControls(dlg, {kFonts, kDefault}, FALSE);
  return TRUE;
}

// The installed cards changed: the combo offers their fonts and every row is paired anew by name.
BOOL OnSubsSetActive(HWND dlg, UiData* ui) {
  if (!(ui->wDevRefresh & 2)) return TRUE;
  ui->wDevRefresh &= (WORD)~2;
  LRESULT row = SendDlgItemMessageW(dlg, kTable, LB_GETCURSEL, 0, 0);
  WORD count = 0;
  TTSubstEntry* table = nullptr;
  BOOL collected = QVNewWriteTTF2PrF(dlg, ui, &count, &table);
  MakePrinterFontCombo(dlg, ui, kFonts);
  if (!collected) return TRUE;
  _Rebuild(dlg, ui, table ? count : ui->wSubstCount, table ? table : ui->pSubstTable, (int)row);
  if (table) HeapFree(ui->hHeap, 0, table);
  return TRUE;
}

BOOL OnSubsApply(HWND dlg, UiData* ui) {
  vHelpDone(dlg);
  // A table that cannot be written keeps the sheet open rather than losing the pairs unseen.
  if (ui->bMayModify && !QVNewWriteTTF2PrF(dlg, ui, nullptr, nullptr)) {
    SetWindowLongPtrW(dlg, DWL_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
    return TRUE;
  }
  QVPageApplied(dlg, ui, QV_PAGE_SUBSTITUTE);
  return TRUE;
}

}  // namespace

INT_PTR CALLBACK fnSubstitutePage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    MakePrinterFontCombo(dlg, ui, kFonts);
    MakeSubstitutionList(dlg, ui, ui->wSubstCount, ui->pSubstTable, kTable, kFonts);
    QVShowCurrentSubstSetting(dlg, ui, 0, kShowAll);
    SubsPageSecurity(dlg, ui);
    ui->dwDevPageBits &= ~4u;
    ui->wDevRefresh &= (WORD)~2;
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  INT_PTR r = 0;
  if (QVPageCommon(dlg, msg, wp, lp, SubstHelpIDs, QV_PAGE_SUBSTITUTE, &r)) return r;
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (n->code == PSN_SETACTIVE) return OnSubsSetActive(dlg, ui);
      if (n->code == PSN_APPLY) return OnSubsApply(dlg, ui);
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      if (id == kTable && code == LBN_SELCHANGE) OnTTTableListChange(dlg, ui);
      else if (id == kFonts && code == CBN_SELCHANGE && ui->bMayModify) OnPrinterFontComboChange(dlg, ui);
      else if (id == kDefault && code == BN_CLICKED && ui->bMayModify) OnTTTableDefaultBtn(dlg, ui);
      else return FALSE;
      return TRUE;
    }
  }
  return FALSE;
}
