// The printer's own fonts by family, the four style variants of a family merged into one row,
// as the font, font-substitution and watermark dialogs offer them; and the bounded walk of a
// font directory that the list and the form services share.
#include <cstring>

#include "settings/fontres.h"
#include "settings/helpers.h"
#include "settings/property.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "ui/uidata.h"

namespace {

// Reads a little-endian 16-bit value one byte at a time, so the resource bytes need no alignment.
WORD _Word(const BYTE* p) { return (WORD)(p[0] | p[1] << 8); }
// Tests at <= size first and then compares bytes with size - at, so the check cannot wrap the way
// at + bytes could; for example at 10, bytes 4, size 12 gives 4 <= 2, which is false.
BOOL _Inside(DWORD at, DWORD bytes, DWORD size) { return at <= size && bytes <= size - at; }

}  // namespace

// Returns FALSE only when the list resource cannot be loaded. A malformed entry header ends the
// walk, an entry with a bad face name is skipped, and a visit that returns FALSE stops the walk
// early; in all of these cases the result is still TRUE.
BOOL QVWalkFontList(HMODULE module, WORD listId, BOOL (*visit)(const QVFontListItem* item, void* context),
                    void* context) {
  DWORD size = 0;
  BYTE* list = (BYTE*)QVGetResource(module, listId, QV_RT_FONTLIST, &size);
  if (!list) return FALSE;
  // A resource too small for its header counts as holding no entries.
  WORD count = size >= sizeof(FontListResource) ? _Word(list) : 0;
  DWORD at = sizeof(FontListResource);
  for (WORD i = 0; i < count; ++i) {
    // Every entry begins with two words: its own length and the offset of its font id.
    if (!_Inside(at, 4, size)) break;
    const BYTE* e = list + at;
    WORD length = _Word(e), idOffset = _Word(e + 2);
    DWORD idAt = QV_FONTLIST_ENTRY_BASE + (DWORD)idOffset;
    // A bad header ends the walk instead of skipping the entry, because the next entry can only be
    // found through this length.
    if (length < QV_FONTLIST_ENTRY_NAMES || !_Inside(at, length, size) || !_Inside(idAt, 2, length)) break;
    // The offset moves past the entry before the face checks, so an entry skipped by continue
    // still leads on to the next one.
    at += length;
    FontMetricsResource fm;
    // Copies the metrics into an aligned local instead of reading them through a cast pointer.
    memcpy(&fm, e + QV_FONTLIST_ENTRY_BASE, sizeof fm);
    // The face name, terminated inside the entry.
    DWORD faceAt = QV_FONTLIST_ENTRY_BASE + fm.dfFace;
    // Also tests dfFace on its own, so a huge offset whose sum faceAt wraps around to a small
    // value is still rejected.
    if (fm.dfFace >= length || faceAt >= length) continue;
    DWORD n = 0;
    while (faceAt + n < length && e[faceAt + n]) ++n;
    // A name with no terminator inside the entry, or an empty name, skips the entry.
    if (faceAt + n >= length || n == 0) continue;
    QVFontListItem item{};
    // Points into the loaded resource, so a visitor must copy the face during its call; the buffer
    // is freed when the walk ends.
    item.pszFace = (LPCSTR)(e + faceAt);
    item.wFontId = _Word(e + idAt);
    item.wWeight = fm.dfWeight;
    item.bItalic = fm.dfItalic != 0;
    item.bCharSet = e[QV_FONTLIST_CHARSET];
    if (!visit(&item, context)) break;
  }
  QvSysFree(list);
  return TRUE;
}

namespace {

// Carries the family table through a walk: hList is a movable global block holding wCount entries,
// bLang lets charset 255 fonts in, and bFailed tells an allocation or conversion failure apart
// from the end of a list.
struct _MergeState {
  HGLOBAL hList;
  WORD wCount;
  BOOL bLang;
  BOOL bFailed;
};

// Finds the font's family by its 32-character field, appending a zero-filled entry when it is new,
// and then stores the font id in the style slot chosen by its weight and italic flag.
BOOL _MergeFont(const QVFontListItem* font, void* context) {
  auto* st = (_MergeState*)context;
  // Returning TRUE skips this font and keeps the walk going.
  if (font->bCharSet == 255 && !st->bLang) return TRUE;
  WCHAR* face = QVMultibyteToUnicode(font->pszFace);
  if (!face) {
    st->bFailed = TRUE;
    return FALSE;
  }
  // Zero-padding the name to all 32 characters lets memcmp compare the whole field.
  WCHAR name[32] = {};
  for (int k = 0; k < 31 && face[k]; ++k) name[k] = face[k];
  QvSysFree(face);
  auto* entries = (DevFontEntry*)GlobalLock(st->hList);
  WORD i = 0;
  // Ends with i equal to wCount when no family matches, which is the case that grows the block.
  for (; entries && i < st->wCount; ++i)
    if (memcmp(entries[i].szFamily, name, sizeof name) == 0) break;
  if (entries) GlobalUnlock(st->hList);
  if (i == st->wCount) {
    // The block grows by one zero-filled entry.
    HGLOBAL grown = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)(st->wCount + 1) * sizeof(DevFontEntry));
    void* to = grown ? GlobalLock(grown) : nullptr;
    void* from = to ? GlobalLock(st->hList) : nullptr;
    // If either allocation or lock fails, the new block is released and hList is left as it was,
    // so wCount still matches the old block.
    if (!from) {
      if (grown) GlobalFree(grown);
      st->bFailed = TRUE;
      return FALSE;
    }
    // Copies the existing entries; the new last entry stays zeroed by GMEM_ZEROINIT, so its ids
    // and flags start at 0.
    memcpy(to, from, (size_t)st->wCount * sizeof(DevFontEntry));
    GlobalUnlock(st->hList);
    GlobalUnlock(grown);
    GlobalFree(st->hList);
    st->hList = grown;
    ++st->wCount;
  }
  entries = (DevFontEntry*)GlobalLock(st->hList);
  if (!entries) {
    st->bFailed = TRUE;
    return FALSE;
  }
  DevFontEntry& d = entries[i];
  memcpy(d.szFamily, name, sizeof name);
  // Any weight other than 400 or 700 fills no slot, but the family row is still kept; for example,
  // a weight 600 italic font gives a row with no ids.
  if (font->wWeight == 400 && !font->bItalic) {
    d.wRegularId = font->wFontId;
  } else if (font->wWeight == 700 && !font->bItalic) {
    d.wBoldId = font->wFontId;
    d.lBold = 1;
  } else if (font->wWeight == 400) {
    d.wItalicId = font->wFontId;
    d.lItalic = 1;
  } else if (font->wWeight == 700) {
    d.wBoldItalicId = font->wFontId;
    d.lBold = 1;
    d.lItalic = 1;
  }
  GlobalUnlock(st->hList);
  return TRUE;
}

// Returns FALSE when the list resource is missing or a merge failed.
BOOL _SetDevFont(WORD listId, _MergeState* st) {
  if (!QVWalkFontList(hModule, listId, _MergeFont, st)) return FALSE;
  return !st->bFailed;
}

}  // namespace

// Undoes what QVDevFontMakeList leaves behind, a block kept locked behind pDevFont, by unlocking
// and then freeing it. With no list present it only clears the fields.
void QVDevFontFreeList(UiData* ui) {
  if (ui->hDevFont) {
    GlobalUnlock(ui->hDevFont);
    GlobalFree(ui->hDevFont);
  }
  ui->hDevFont = nullptr;
  ui->pDevFont = nullptr;
  ui->wDevFontCount = 0;
}

// Merges the model's own list and then the list of each installed font card. On success the block
// stays locked, with pDevFont pointing into it until QVDevFontFreeList. Failure, or finding no
// families, returns FALSE and leaves the UiData with no list.
BOOL QVDevFontMakeList(UiData* ui) {
  QVDevFontFreeList(ui);
  _MergeState st{};
  st.hList = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DevFontEntry));
  st.bLang = QVLangIsSupport();
  if (!st.hList) return FALSE;
  BOOL ok = _SetDevFont(ui->pModel->wModelId, &st);
  const DeviceProperty* p = ui->pDeviceProperty;
  // Uses at most five cards and skips card ids of 0. Without a property record, only the model's
  // fonts are used.
  UINT cards = p ? (p->wFontCardCount < 5 ? p->wFontCardCount : 5) : 0;
  for (UINT c = 0; ok && c < cards; ++c)
    if (p->awFontCards[c]) ok = _SetDevFont(p->awFontCards[c], &st);
  if (!ok || st.wCount == 0) {
    GlobalFree(st.hList);
    return FALSE;
  }
  auto* entries = (DevFontEntry*)GlobalLock(st.hList);
  if (!entries) {
    GlobalFree(st.hList);
    return FALSE;
  }
  // A family with one styled variant only is offered as plain.
  for (WORD i = 0; i < st.wCount; ++i) {
    DevFontEntry& d = entries[i];
    if (d.wRegularId) continue;
    // For example, a family that has only a bold id gets lBold cleared, so its one variant is
    // offered as plain; a family with both bold and italic keeps its flags.
    if (d.wBoldId && !d.wItalicId && !d.wBoldItalicId) d.lBold = 0;
    if (d.wItalicId && !d.wBoldId && !d.wBoldItalicId) d.lItalic = 0;
    if (d.wBoldItalicId && !d.wBoldId && !d.wItalicId) d.lBold = d.lItalic = 0;
  }
  ui->hDevFont = st.hList;
  ui->pDevFont = entries;
  ui->wDevFontCount = st.wCount;
  return TRUE;
}

// Compares case-sensitively over at most 32 characters. A match on all 32 counts even without a
// terminator. Returns the row index, or -1 for a null or unknown name.
LONG QVDevFontGetPosByName(const UiData* ui, const WCHAR* family) {
  if (!family) return -1;
  for (WORD i = 0; i < ui->wDevFontCount; ++i) {
    const WCHAR* a = ui->pDevFont[i].szFamily;
    UINT k = 0;
    while (k < 32 && a[k] && a[k] == family[k]) ++k;
    if (k == 32 || (a[k] == 0 && family[k] == 0)) return i;
  }
  return -1;
}

const DevFontEntry* QVDevFontGetNameByID(const UiData* ui, WORD fontId) {
  // Zero is rejected first because empty style slots hold 0 and would otherwise match.
  if (fontId == 0) return nullptr;
  for (WORD i = 0; i < ui->wDevFontCount; ++i) {
    const DevFontEntry& d = ui->pDevFont[i];
    if (d.wRegularId == fontId || d.wBoldId == fontId || d.wItalicId == fontId || d.wBoldItalicId == fontId) return &d;
  }
  return nullptr;
}

// ---- The printer-font combo and the substitution list of the Font Substitution page and view

namespace {

// String resource loaded as the combo's first item, index 0, which substitution rows use when they
// have no printer font.
constexpr UINT kNoSubstitution = 1001;
constexpr int kSubstTabStop = 100;

// szLast holds the face added just before, so a face the enumeration repeats one after another is
// dropped.
struct _SubstListState {
  HWND hwnd;
  int listId, comboId;
  WORD wCount;
  const TTSubstEntry* pTable;
  WCHAR szLast[LF_FACESIZE + 1];
};

// A name field of at most 31 characters, terminated.
void _CopyName(WCHAR* to, const WCHAR* from, UINT n) {
  UINT k = 0;
  for (; k < 31 && k < n && from[k]; ++k) to[k] = from[k];
  to[k] = 0;
}

// TRUE when the two names agree through a shared terminator, or over all 32 characters.
BOOL _SameField(const WCHAR* a, const WCHAR* b) {
  UINT k = 0;
  while (k < 32 && a[k] && a[k] == b[k]) ++k;
  return k == 32 || a[k] == b[k];
}

}  // namespace

// Builds a row of the form face, tab, font. out needs room for 31 + 1 + 64 + 1 characters; the row
// buffer in the callback holds 98.
void QVSubstRowText(WCHAR* out, const WCHAR* face, const WCHAR* font) {
  UINT n = 0;
  for (UINT k = 0; k < 31 && face[k]; ++k) out[n++] = face[k];
  out[n++] = u'\t';
  for (UINT k = 0; k < 64 && font[k]; ++k) out[n++] = font[k];
  out[n] = 0;
}

// For each TrueType face, adds a face-and-printer-font row whose item data is the combo index of
// its substitute. That index is 0 when the table has no entry for the face or the combo lacks the
// device name. Returns 1 in every case, so the enumeration continues.
int CALLBACK QVTTCallbackMakeNewFontList(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM data) {
  (void)tm;
  auto* st = (_SubstListState*)data;
  if (!lf || !st || !(type & TRUETYPE_FONTTYPE)) return 1;
  WCHAR face[32];
  _CopyName(face, lf->lfFaceName, LF_FACESIZE);
  // Skips empty names, vertical faces that begin with '@', and a repeat of the previous face.
  if (!face[0] || face[0] == u'@' || _SameField(face, st->szLast)) return 1;
  memcpy(st->szLast, face, sizeof face);
  LRESULT at = 0;
  for (WORD i = 0; i < st->wCount; ++i) {
    if (!_SameField(st->pTable[i].szTrueType, face)) continue;
    WCHAR device[32];
    _CopyName(device, st->pTable[i].szDevice, 32);
    at = SendDlgItemMessageW(st->hwnd, st->comboId, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)device);
    if (at < 0) at = 0;
    break;
  }
  WCHAR font[65] = {};
  // Reads the combo text only when it fits in the 64 characters plus terminator of font; otherwise
  // the font column stays empty.
  if (SendDlgItemMessageW(st->hwnd, st->comboId, CB_GETLBTEXTLEN, (WPARAM)at, 0) <= 64)
    SendDlgItemMessageW(st->hwnd, st->comboId, CB_GETLBTEXT, (WPARAM)at, (LPARAM)font);
  WCHAR row[32 + 1 + 65];
  QVSubstRowText(row, face, font);
  LRESULT pos = SendDlgItemMessageW(st->hwnd, st->listId, LB_ADDSTRING, 0, (LPARAM)row);
  if (pos >= 0) SendDlgItemMessageW(st->hwnd, st->listId, LB_SETITEMDATA, (WPARAM)pos, at);
  return 1;
}

namespace {

struct _ComboState {
  HWND hwnd;
  int comboId;
  BOOL bLang;
};

// Appends a font's face unless the combo has it (any case); double-byte fonts only for a
// supported language.
BOOL _AddFace(const QVFontListItem* font, void* context) {
  // A failed conversion ends the walk, and the faces added so far stay in the combo.
  auto* st = (_ComboState*)context;
  if (font->bCharSet == 255 && !st->bLang) return TRUE;
  WCHAR* face = QVMultibyteToUnicode(font->pszFace);
  if (!face) return FALSE;
  WCHAR name[32];
  _CopyName(name, face, 32);
  QvSysFree(face);
  if (SendDlgItemMessageW(st->hwnd, st->comboId, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)name) < 0)
    SendDlgItemMessageW(st->hwnd, st->comboId, CB_ADDSTRING, 0, (LPARAM)name);
  return TRUE;
}

}  // namespace

// Index 0 becomes the no-substitution string that QVTTCallbackMakeNewFontList falls back to. This
// means the combo has to be filled before MakeSubstitutionList is called on it.
BOOL MakePrinterFontCombo(HWND hwnd, UiData* ui, int comboId) {
  SendDlgItemMessageW(hwnd, comboId, CB_RESETCONTENT, 0, 0);
  WCHAR none[65] = {};
  QVLoadString(hModule, kNoSubstitution, none, 64, !ui->bLangSupport);
  SendDlgItemMessageW(hwnd, comboId, CB_ADDSTRING, 0, (LPARAM)none);
  // The faces of the model's list, then of each installed card's; a missing list ends the combo.
  _ComboState st{hwnd, comboId, ui->bLangSupport};
  if (!QVWalkFontList(hModule, ui->pModel->wModelId, _AddFace, &st)) return FALSE;
  const DeviceProperty* p = ui->pDeviceProperty;
  const UINT cards = p->wFontCardCount < 5 ? p->wFontCardCount : 5;
  for (UINT c = 0; c < cards; ++c)
    if (!QVWalkFontList(hModule, p->awFontCards[c], _AddFace, &st)) return FALSE;
  return TRUE;
}

// Turns redraw off while the list is refilled from the fonts enumerated on the window's DC, then
// turns it back on and selects the first row.
BOOL MakeSubstitutionList(HWND hwnd, UiData* ui, WORD count, const TTSubstEntry* table, int listId, int comboId) {
  (void)ui;
  _SubstListState st{};
  st.hwnd = hwnd;
  st.listId = listId;
  st.comboId = comboId;
  // A null table is treated as holding no entries, so every row falls back to combo index 0.
  st.wCount = table ? count : 0;
  st.pTable = table;
  SendDlgItemMessageW(hwnd, listId, WM_SETREDRAW, FALSE, 0);
  SendDlgItemMessageW(hwnd, listId, LB_RESETCONTENT, 0, 0);
  int stop = kSubstTabStop;
  SendDlgItemMessageW(hwnd, listId, LB_SETTABSTOPS, 1, (LPARAM)&stop);
  HDC dc = GetDC(hwnd);
  EnumFontsW(dc, nullptr, QVTTCallbackMakeNewFontList, (LPARAM)&st);
  if (dc) ReleaseDC(hwnd, dc);
  SendDlgItemMessageW(hwnd, listId, WM_SETREDRAW, TRUE, 0);
  SendDlgItemMessageW(hwnd, listId, LB_SETCURSEL, 0, 0);
  return TRUE;
}
