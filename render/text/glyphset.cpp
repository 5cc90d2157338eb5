// The glyph set shared by every device font: Unicode values to the printer's single-byte
// codes, whose codes are the glyph handles.
#include <array>

#include "render/text/devfont.h"
#include "settings/sysdep.h"

FD_GLYPHSET* pAnsiGlyphSet = nullptr;
FD_GLYPHSET* pSJGlyphSet = nullptr;

// The Unicode values of the Windows codes 0x80 to 0x9F; the codes without a character of their
// own (and 0x8E and 0x9E, kept off the accented Z) stand for the value of the same number.
constexpr WCHAR kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,  // 0x98
};

static constexpr std::array<QvCodeRow, QV_CODE_ROWS> _MakeQvCode() {
  std::array<QvCodeRow, QV_CODE_ROWS> t{};
  for (UINT i = 0; i < QV_CODE_ROWS; ++i) {
    UINT code = 0x20 + i;
    t[i] = QvCodeRow{(BYTE)code, 0, code >= 0x80 && code < 0xA0 ? kHigh[code - 0x80] : (WCHAR)code};
  }
  return t;
}

constexpr WORD kAbsent = 0xFFFF;
constexpr ULONG kMapEntries = 0x10000;

const std::array<QvCodeRow, QV_CODE_ROWS> QvCode = _MakeQvCode();

// Runs are ranges of consecutive mapped values, at most 0xFFFF long (their count is 16-bit).
FD_GLYPHSET* QVSetFDGlyphSet(const WORD* map) {
  if (!map) return nullptr;
  ULONG count = 0, runs = 0, length = 0;
  for (ULONG u = 0; u < kMapEntries; ++u) {
    if (map[u] == kAbsent) {
      length = 0;
      continue;
    }
    ++count;
    if (length == 0 || length == 0xFFFF) {
      ++runs;
      length = 0;
    }
    ++length;
  }
  // The runs, then the handles of all runs behind them.
  SIZE_T head = QV_FD_GLYPHSET_SIZE(runs);
  auto* set = (FD_GLYPHSET*)QvSysAlloc(head + (SIZE_T)count * sizeof(HGLYPH));
  if (!set) return nullptr;
  set->cjThis = (ULONG)head;
  set->flAccel = 0;
  set->cGlyphsSupported = count;
  set->cRuns = runs;
  HGLYPH* handles = (HGLYPH*)((BYTE*)set + head);
  WCRUN* first = &set->awcrun[0];  // the runs run on past the record's one declared entry
  WCRUN* run = nullptr;
  ULONG r = 0, h = 0;
  for (ULONG u = 0; u < kMapEntries; ++u) {
    if (map[u] == kAbsent) {
      run = nullptr;
      continue;
    }
    if (!run || run->cGlyphs == 0xFFFF) {
      run = first + r++;
      run->wcLow = (WCHAR)u;
      run->cGlyphs = 0;
      run->phg = handles + h;
    }
    ++run->cGlyphs;
    handles[h++] = map[u];
  }
  return set;
}

BOOL QVCreateGlyphSet(void) {
  pSJGlyphSet = nullptr;
  WORD* map = (WORD*)QvSysAlloc(kMapEntries * sizeof(WORD));
  if (!map) return FALSE;
  for (ULONG u = 0; u < kMapEntries; ++u) map[u] = kAbsent;
  for (const QvCodeRow& row : QvCode) map[row.wcUnicode] = row.bCode;
  FD_GLYPHSET* set = QVSetFDGlyphSet(map);
  QvSysFree(map);
  if (!set) return FALSE;
  pAnsiGlyphSet = set;
  return TRUE;
}

void FreeFontTree(void) {
  QvSysFree(pAnsiGlyphSet);
  QvSysFree(pSJGlyphSet);
  pAnsiGlyphSet = nullptr;
  pSJGlyphSet = nullptr;
}
