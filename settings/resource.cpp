// The data resources: loader, model lookup, strings, paper table and model lists.
#include "settings/resource.h"

#include <cstring>

#include "settings/helpers.h"
#include "settings/sysdep.h"

// ---- Loader

PVOID QVGetResource(HMODULE module, WORD id, WORD type, PDWORD size) {
  // The size is cleared first, so a caller that ignores the return value still reads zero bytes on
  // every failure path.
  if (size) *size = 0;
  DWORD bytes = 0;
  LPCVOID data = QvSysFindResource(module, type, id, &bytes);
  if (!data || bytes == 0) return nullptr;
  // The found resource is copied into a block from QvSysAlloc, and the caller owns that copy; the
  // other functions here release it with QvSysFree.
  PVOID block = QvSysAlloc(bytes);
  if (!block) return nullptr;
  std::memcpy(block, data, bytes);
  if (size) *size = bytes;
  return block;
}

ModelRecord* QVGetModelRecord(HMODULE module, WORD id, PDWORD size) {
  DWORD bytes = 0;
  PVOID block = QVGetResource(module, id, QV_RT_MODEL, &bytes);
  // A block too short to hold a full ModelRecord is freed and reported as absent, so callers can
  // index any fixed field of a returned record.
  if (block && bytes < sizeof(ModelRecord)) {
    QvSysFree(block);
    block = nullptr;
    bytes = 0;
  }
  if (size) *size = bytes;
  return (ModelRecord*)block;
}

PaperResource* QVGetPaperResource(HMODULE module) {
  DWORD bytes = 0;
  auto* paper = (PaperResource*)QVGetResource(module, QV_ID_PAPER, QV_RT_PAPER, &bytes);
  // The table is rejected when it is shorter than the struct or claims more rows than
  // QV_PAPER_ROWS, so later lookups never read past aEntries.
  if (paper && (bytes < sizeof(PaperResource) || paper->dwCount > QV_PAPER_ROWS)) {
    QvSysFree(paper);
    return nullptr;
  }
  return paper;
}

LONG QVGetPrinterID(HMODULE module, LPCSTR modelName) {
  if (!modelName) return -1;
  size_t len = std::strlen(modelName);
  // A name of szName's size or longer cannot fit together with its terminator, so no record can
  // match it.
  if (len >= sizeof(ModelRecord::szName)) return -1;
  for (UINT id = QV_MODEL_ID_FIRST; id <= QV_MODEL_ID_LAST; ++id) {
    DWORD bytes = 0;
    // Records are read in place rather than copied, because only the name is compared and nothing
    // outlives the loop.
    auto* rec = (const BYTE*)QvSysFindResource(module, QV_RT_MODEL, id, &bytes);
    // The name and its terminator must lie inside the record.
    if (!rec || bytes < offsetof(ModelRecord, szName) + len + 1) continue;
    const BYTE* name = rec + offsetof(ModelRecord, szName);
    // Comparing len + 1 bytes includes the terminator, so "AB" does not match a record named
    // "ABC"; the first matching id in ascending order wins.
    if (std::memcmp(name, modelName, len + 1) == 0) return (LONG)id;
  }
  return -1;
}

// ---- Languages and strings

const QVLangRow QVTableLangID[] = {
    {0, 0},
    {-1, -1},
};

static BOOL _QVLangInTable(void) {
  LANGID lang = QvSysGetUserDefaultLangID();
  SHORT primary = (SHORT)PRIMARYLANGID(lang);
  SHORT sub = (SHORT)SUBLANGID(lang);
  // The table ends at the {-1, -1} row; a row whose sSub is 0 matches every sublanguage of its
  // primary language.
  for (const QVLangRow* row = QVTableLangID; !(row->sPrimary == -1 && row->sSub == -1); ++row)
    if (row->sPrimary == primary && (row->sSub == 0 || row->sSub == sub)) return TRUE;
  return FALSE;
}

BOOL QVLangIsSupport(void) { return _QVLangInTable(); }
BOOL QVLangIsSupportString(void) { return _QVLangInTable(); }

INT QVLoadString(HMODULE module, UINT id, LPWSTR buffer, INT capacity, BOOL flag) {
  if (!buffer || capacity <= 0) return 0;
  // The flag picks which block of string ids is used: QV_STRING_SHIPPED or QV_STRING_LOCAL is
  // added to id before the load.
  return QvSysLoadString(module, id + (flag ? QV_STRING_SHIPPED : QV_STRING_LOCAL), buffer, capacity);
}

INT QVLoadComString(HMODULE module, UINT id, LPWSTR buffer, INT capacity) {
  if (!buffer || capacity <= 0) return 0;
  return QvSysLoadString(module, id, buffer, capacity);
}

// ---- Paper table

static const PaperEntry* _QVFindPaper(WORD paperId, const PaperResource* paper) {
  if (!paper) return nullptr;
  // The count is clamped again here because a PaperResource may reach these functions without
  // passing through QVGetPaperResource's check.
  DWORD n = paper->dwCount < QV_PAPER_ROWS ? paper->dwCount : QV_PAPER_ROWS;
  for (DWORD i = 0; i < n; ++i)
    if (paper->aEntries[i].wPaperId == paperId) return &paper->aEntries[i];
  return nullptr;
}

// Copies a NUL-padded field of at most n characters and terminates it; the length.
static WORD _QVCopyField(LPSTR out, const CHAR* field, size_t n) {
  size_t len = 0;
  while (len < n && field[len]) ++len;
  std::memcpy(out, field, len);
  out[len] = 0;
  return (WORD)len;
}

BOOL QVGetPaperMMSize(WORD paperId, const PaperResource* paper, PWORD width, PWORD length) {
  const PaperEntry* e = _QVFindPaper(paperId, paper);
  if (!e) return FALSE;
  if (width) *width = e->wWidth;
  if (length) *length = e->wLength;
  return TRUE;
}

BOOL QVGetPaperSelectCommand(WORD paperId, const PaperResource* paper, LPSTR text, PWORD length, BOOL flag) {
  if (!paper || !text || !length) return FALSE;
  const PaperEntry* e = _QVFindPaper(paperId, paper);
  if (!e) return FALSE;
  *length = flag ? _QVCopyField(text, e->achShort, sizeof(e->achShort))
                 : _QVCopyField(text, e->achParam, sizeof(e->achParam));
  return TRUE;
}

BOOL QVGetPaperNameString(HMODULE module, WORD paperId, const PaperResource* paper, LPWSTR buffer,
                          INT capacity, BOOL flag) {
  const PaperEntry* e = _QVFindPaper(paperId, paper);
  if (!e) return FALSE;
  QVLoadString(module, e->wNameIndex, buffer, capacity, flag);
  return TRUE;
}

BOOL QVGetPaperImageSize(WORD paperId, const PaperResource* paper, PDWORD width, PDWORD height, LONG dpi) {
  // Print sizes are stored at 600 dpi. An integer step divides them, so dpi 300 gives step 2 and
  // half the stored size, while dpi 400 also gives step 1 (600 / 400 truncates) and the full size.
  if (dpi <= 0 || dpi > 600) return FALSE;
  const PaperEntry* e = _QVFindPaper(paperId, paper);
  if (!e) return FALSE;
  DWORD step = (DWORD)(600 / dpi);
  if (width) *width = e->dwPrintWidth / step;
  if (height) *height = e->dwPrintLength / step;
  return TRUE;
}

WORD QVChangePaperSelectCommand(BYTE code, const PaperResource* paper, LPSTR scratch) {
  (void)scratch;
  if (!paper) return 0;
  DWORD n = paper->dwCount < QV_PAPER_ROWS ? paper->dwCount : QV_PAPER_ROWS;
  // One byte more than the field leaves room for the terminator that _QVCopyField writes after a
  // full-width field.
  CHAR param[sizeof(PaperEntry::achParam) + 1];
  for (DWORD i = 0; i < n; ++i) {
    const PaperEntry& e = paper->aEntries[i];
    _QVCopyField(param, e.achParam, sizeof(e.achParam));
    // The first entry whose parameter text parses to the code returns its paper id; 0 means no
    // entry matched.
    if (QVatol(param) == (LONG)code) return e.wPaperId;
  }
  return 0;
}

// ---- Calculations

LONG QVGetUpRatio(SHORT orientation, LONG width, LONG length, LONG left, LONG top, LONG right, LONG bottom,
                  LONG pages) {
  (void)orientation;  // the ratio is the same in both orientations
  // Only 2-up and 4-up layouts are reduced; every other page count keeps 100 percent.
  if (pages != 2 && pages != 4) return 100;
  // 64-bit intermediates: sizes come from callers and must not overflow.
  LONGLONG h = (LONGLONG)left + right;
  LONGLONG v = (LONGLONG)top + bottom;
  LONGLONG w = width - h;
  LONGLONG l = length - v;
  // A paper with no room left inside its margins is not reduced.
  if (w <= 0 || l <= 0) return 100;
  LONGLONG a, b;
  if (pages == 2) {
    // Worked example for 2-up: width 2100, length 2970 and margins of 50 give w 2000 and l 2870; a
    // = 200000 / 2870 = 69 and b = 2770 * 50 / 2000 = 69, so the ratio is 69.
    a = w * 100 / l;
    b = (l - v) * 50 / w;
  } else {
    a = (w - h) * 50 / w;
    b = (l - v) * 50 / l;
  }
  // The smaller of the two ratios is used, so both constraints are satisfied.
  return (LONG)(a < b ? a : b);
}

// The default device halftone info of every model (both DLLs read it).
const DEVHTINFO DefDevHTInfo = {
    HT_FLAG_HAS_BLACK_DYE,
    HT_PATSIZE_6x6_M,
    0,
    {{6380, 3350, 0},
     {2345, 6075, 0},
     {1410, 932, 0},
     {2000, 2450, 0},
     {5210, 2100, 0},
     {4750, 5100, 0},
     {3127, 3290, 0},
     12500,
     12500,
     12500,
     585,
     120,
     0,
     0,
     0,
     10000},
};

LONG PickDefaultHTPatSize(LONG xdpi, LONG ydpi, BOOL flag) {
  LONG r = xdpi < ydpi ? xdpi : ydpi;
  // The lower of the two resolutions decides the size, so xdpi 600 with ydpi 300 uses 300 and
  // gives 5, or 3 when flag is set.
  LONG size = r >= 2400 ? 15 : r >= 1800 ? 13 : r >= 1200 ? 11 : r >= 900 ? 9 : r >= 400 ? 7 : r >= 180 ? 5 : 3;
  return flag ? size - 2 : size;
}

// ---- Font substitution

// Reads the NUL-terminated text at *pos inside bytes[0, size); advances past its terminator.
static const CHAR* _QVNextText(const BYTE* bytes, DWORD size, DWORD* pos, INT* length) {
  DWORD start = *pos;
  // Returns null when no terminator lies before size, so a truncated resource can never be read
  // past its end.
  for (DWORD k = start; k < size; ++k)
    if (bytes[k] == 0) {
      *length = (INT)(k - start);
      *pos = k + 1;
      return (const CHAR*)bytes + start;
    }
  return nullptr;
}

// Converts an ANSI name into a 32-character field, terminated; an empty name stays empty.
static BOOL _QVNameToField(WCHAR* field, const CHAR* text, INT length) {
  if (length == 0) return TRUE;
  // Passing 31 as the limit writes at most 31 characters into the 32-character field.
  return QvSysMultiByteToUnicode(field, 31, text, length) > 0;
}

TTSubstEntry* QVGetDefaultSubstTable(HMODULE module, HANDLE printer, WORD tableId, PDWORD count) {
  (void)printer;
  if (count) *count = 0;
  // Table id 1 and QV_ID_FONTSUBST both select the main table; any other id selects the
  // alternative one.
  WORD id = (tableId == 1 || tableId == QV_ID_FONTSUBST) ? QV_ID_FONTSUBST : QV_ID_FONTSUBST_OTHER;
  DWORD size = 0;
  auto* res = (BYTE*)QVGetResource(module, id, QV_RT_FONTSUBST, &size);
  if (!res) return nullptr;
  TTSubstEntry* table = nullptr;
  WORD n = 0;
  // The resource starts with a 2-byte pair count, followed by pairs of NUL-terminated names:
  // TrueType name, then device name. The count is copied with memcpy because the bytes may be
  // unaligned.
  if (size >= 2) {
    std::memcpy(&n, res, 2);
    if (n) table = (TTSubstEntry*)QvSysAlloc((SIZE_T)n * sizeof(TTSubstEntry));
  }
  DWORD pos = 2;
  for (WORD i = 0; table && i < n; ++i) {
    INT lenTT = 0, lenDev = 0;
    const CHAR* tt = _QVNextText(res, size, &pos, &lenTT);
    const CHAR* dev = tt ? _QVNextText(res, size, &pos, &lenDev) : nullptr;
    // Any truncated or unconvertible pair discards the whole table, so the caller gets either all
    // n entries or null with the count left at 0.
    if (!dev || !_QVNameToField(table[i].szTrueType, tt, lenTT) ||
        !_QVNameToField(table[i].szDevice, dev, lenDev)) {
      QvSysFree(table);
      table = nullptr;
    }
  }
  QvSysFree(res);
  if (table && count) *count = n;
  return table;
}

// ---- Model descriptor lists

BOOL QVModelFlag(const ModelRecord* model, UINT byteNo, UINT bit) {
  if (!model || byteNo >= sizeof(ModelRecord) || bit > 7) return FALSE;
  // Example: byteNo 3 and bit 5 test bit 5 of the record's fourth byte; an index outside the
  // record or a bit above 7 reads as FALSE.
  return (((const BYTE*)model)[byteNo] >> bit) & 1;
}

WORD QVModelEntryWord(const void* entry, UINT w) {
  WORD v;
  // Entries sit at arbitrary byte offsets, so the word is copied out with memcpy instead of being
  // read through a WORD pointer.
  std::memcpy(&v, (const BYTE*)entry + 2 * (size_t)w, 2);
  return v;
}

WORD QVModelSourcePaper(const ModelSourceEntry* entry, UINT j) {
  // Words past the fixed ModelSourceEntry part form the variable tail; j indexes into that tail.
  return QVModelEntryWord(entry, sizeof(ModelSourceEntry) / 2 + j);
}

WORD QVModelUnitMember(const ModelUnitEntry* entry, UINT j) {
  return QVModelEntryWord(entry, sizeof(ModelUnitEntry) / 2 + j);
}

// Words of the entry at word `at` of a word area of `avail` words; 0 when it does not fit.
static DWORD _QVEntryWords(ModelListId list, const BYTE* area, DWORD at, DWORD avail) {
  DWORD fixed, countWord;
  switch (list) {
    case MODEL_LIST_RESOLUTION: return at + 4 <= avail ? 4 : 0;
    case MODEL_LIST_FONTCARD: return at + 3 <= avail ? 3 : 0;
    case MODEL_LIST_MULTIBIN: return at + 3 <= avail ? 3 : 0;
    case MODEL_LIST_LEVEL: return at + 1 <= avail ? 1 : 0;
    case MODEL_LIST_PAPER:
    case MODEL_LIST_STDTRAY:
    case MODEL_LIST_OPTTRAY:
    case MODEL_LIST_MEMORY:
    case MODEL_LIST_PAPERKIND:
    case MODEL_LIST_PAPERTYPE: return at + 2 <= avail ? 2 : 0;
    case MODEL_LIST_STDSOURCE:
    // Source entries have 8 fixed words, and their seventh word (index 7) counts the extra paper
    // words that follow; unit entries have 3 fixed words with the count in word 2.
    case MODEL_LIST_OPTSOURCE: fixed = 8, countWord = 7; break;
    case MODEL_LIST_OPTSOURCEUNIT:
    case MODEL_LIST_OPTOUTPUTUNIT: fixed = 3, countWord = 2; break;
    default: return 0;
  }
  if (at + fixed > avail) return 0;
  // Example: a source entry at word 10 whose word 17 holds 3 takes 11 words, which fits only when
  // avail is at least 21.
  DWORD words = fixed + QVModelEntryWord(area + 2 * (size_t)at, countWord);
  return at + words <= avail ? words : 0;
}

// Walks the list to entry i; its word position and size, or FALSE when absent.
static BOOL _QVLocateEntry(const ModelRecord* model, DWORD size, ModelListId list, UINT i, DWORD* at,
                           DWORD* words) {
  if (!model || size < sizeof(ModelRecord)) return FALSE;
  ModelList pair;
  // The list id is a byte offset into the record, where the list's count and starting word index
  // are stored.
  std::memcpy(&pair, (const BYTE*)model + list, sizeof(pair));
  if (i >= pair.wCount) return FALSE;
  const BYTE* area = (const BYTE*)model + QV_MODEL_WORDS_OFFSET;
  DWORD avail = (size - QV_MODEL_WORDS_OFFSET) / 2;
  DWORD pos = pair.wIndex;
  // Entries have variable length, so the walk has to step through every earlier entry. The loop
  // ends either when k reaches i, which is below wCount, or when an entry does not fit.
  for (UINT k = 0;; ++k) {
    DWORD n = _QVEntryWords(list, area, pos, avail);
    if (n == 0) return FALSE;
    if (k == i) {
      *at = pos;
      *words = n;
      return TRUE;
    }
    pos += n;
  }
}

UINT QVModelListCount(const ModelRecord* model, DWORD size, ModelListId list) {
  if (!model || size < sizeof(ModelRecord)) return 0;
  ModelList pair;
  std::memcpy(&pair, (const BYTE*)model + list, sizeof(pair));
  const BYTE* area = (const BYTE*)model + QV_MODEL_WORDS_OFFSET;
  DWORD avail = (size - QV_MODEL_WORDS_OFFSET) / 2;
  DWORD pos = pair.wIndex;
  UINT k = 0;
  for (; k < pair.wCount; ++k) {
    DWORD n = _QVEntryWords(list, area, pos, avail);
    // Counting stops at the first entry that overruns the record, so the result may be lower than
    // the stored wCount.
    if (n == 0) break;
    pos += n;
  }
  return k;
}

const void* QVModelListEntry(const ModelRecord* model, DWORD size, ModelListId list, UINT i, PDWORD entryBytes) {
  if (entryBytes) *entryBytes = 0;
  DWORD at = 0, words = 0;
  if (!_QVLocateEntry(model, size, list, i, &at, &words)) return nullptr;
  if (entryBytes) *entryBytes = words * 2;
  // The pointer points into the caller's record and stays valid only as long as that record does.
  return (const BYTE*)model + QV_MODEL_WORDS_OFFSET + 2 * (size_t)at;
}

BOOL QVModelMemorySize(const ModelRecord* model, DWORD size, UINT i, PDWORD kb) {
  const void* e = QVModelListEntry(model, size, MODEL_LIST_MEMORY, i);
  if (!e) return FALSE;
  // The first 4 bytes of a memory entry, its two words, are copied out as the size in kilobytes.
  if (kb) std::memcpy(kb, e, 4);
  return TRUE;
}
