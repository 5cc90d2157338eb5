// TrueType fonts printed in device fonts: the device font of the same family, or the one the
// printer's substitution table (else the model's default pairs) pairs with the family.
#include "render/core/pdev.h"
#include "render/text/devfont.h"
#include "render/text/textout.h"
#include "settings/records.h"
#include "settings/resource.h"

static constexpr ULONG _NAME_FIELD = 32;   // characters of a table name field
static constexpr WCHAR _VERTICAL_PREFIX = u'@';
static constexpr ULONG _NO_SCORE = 0xFFFFFFFF;

// A name of the metrics record (offset at), NULL when it does not lie inside the record with
// its terminator.
static const WCHAR* _IfiName(const IFIMETRICS* ifi, LONG at) {
  if (!ifi || at < (LONG)sizeof(IFIMETRICS) || (ULONG)at >= ifi->cjThis) return nullptr;
  const WCHAR* name = (const WCHAR*)((const BYTE*)ifi + at);
  ULONG room = (ifi->cjThis - (ULONG)at) / sizeof(WCHAR);
  for (ULONG i = 0; i < room; ++i)
    if (!name[i]) return name;
  return nullptr;
}

static BOOL _SameName(const WCHAR* a, const WCHAR* b) {
  if (!a || !b) return FALSE;
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// A table name field: NULL when it is not terminated inside its 32 characters.
static const WCHAR* _Field(const WCHAR* field) {
  for (ULONG i = 0; i < _NAME_FIELD; ++i)
    if (!field[i]) return field;
  return nullptr;
}

ULONG QVCheckFontAttribute(const IFIMETRICS* trueTypeMetrics, const IFIMETRICS* deviceMetrics, FONTOBJ* pfo) {
  if (!deviceMetrics) return _NO_SCORE;
  const FLONG sims = pfo ? pfo->flFontType : 0;
  const USHORT tt = trueTypeMetrics ? trueTypeMetrics->fsSelection : 0;
  BOOL italic = (sims & FO_SIM_ITALIC) || (tt & FM_SEL_ITALIC);
  BOOL bold = (sims & FO_SIM_BOLD) || (tt & FM_SEL_BOLD);
  LONG simBold = 0, simItalic = 0;
  LONG at = deviceMetrics->dpFontSim;
  if (at >= (LONG)sizeof(IFIMETRICS) && (ULONGLONG)at + sizeof(FONTSIM) <= deviceMetrics->cjThis) {
    const FONTSIM* sim = (const FONTSIM*)((const BYTE*)deviceMetrics + at);
    simBold = sim->dpBold;
    simItalic = sim->dpItalic;
  }
  ULONG score = 0;
  if (italic) {
    if (!(deviceMetrics->fsSelection & FM_SEL_ITALIC)) score += 32;
    if (!simItalic) score += 2;
  }
  if (bold) {
    if (!(deviceMetrics->fsSelection & FM_SEL_BOLD)) score += 16;
    if (!simBold) score += 1;
  }
  return score;
}

// The stored table (*count entries, a new block) or, when none is stored or it is damaged, the
// model's default pairs; NULL when there is neither.
static TTSubstEntry* _SubstTable(PDEV* pdev, DWORD* count) {
  *count = 0;
  HANDLE printer = pdev->chnl.hPrinter;
  DWORD type = 0, stored = 0, needed = 0;
  DWORD status =
      QvSysGetPrinterData(printer, u"QVNumberTTSTable", &type, (LPBYTE)&stored, sizeof stored, &needed);
  if (status == ERROR_SUCCESS && needed == sizeof stored && stored != 0) {
    // The count is believed only as far as the stored value reaches.
    DWORD real = 0;
    DWORD probe = QvSysGetPrinterData(printer, u"QVTTSTable", &type, nullptr, 0, &real);
    ULONGLONG bytes = (ULONGLONG)stored * sizeof(TTSubstEntry);
    if ((probe == ERROR_SUCCESS || probe == ERROR_MORE_DATA || probe == ERROR_INSUFFICIENT_BUFFER) &&
        bytes == real && bytes <= 0xFFFFFFFFull) {
      auto* table = (TTSubstEntry*)QvSysAlloc((SIZE_T)bytes);
      DWORD got = 0;
      if (table && QvSysGetPrinterData(printer, u"QVTTSTable", &type, (LPBYTE)table, (DWORD)bytes, &got) ==
                       ERROR_SUCCESS &&
          got == bytes) {
        *count = stored;
        return table;
      }
      QvSysFree(table);
    }
  }
  return QVGetDefaultSubstTable(pdev->hModule, printer, (WORD)pdev->fonts.ulSubstValue, count);
}

ULONG QVGetSubstFontID(PDEV* pdev, FONTOBJ* pfo) {
  if (!pdev || !pfo) return 0;
  const IFIMETRICS* ttIfi = FONTOBJ_pifi(pfo);
  const WCHAR* family = _IfiName(ttIfi, ttIfi ? ttIfi->dpwszFamilyName : 0);
  if (!family || !family[0]) return 0;
  const ULONG fonts = pdev->fonts.ulFonts;
  ULONG best = 0, bestScore = _NO_SCORE;
  // The device font of the same family.
  for (ULONG k = 1; k <= fonts; ++k) {
    const IFIMETRICS* ifi = QVGetDeviceFontIfi(pdev, k);
    if (!ifi) return 0;
    if (!_SameName(_IfiName(ifi, ifi->dpwszFamilyName), family)) continue;
    ULONG score = QVCheckFontAttribute(ttIfi, ifi, pfo);
    if (score < bestScore) {
      best = k;
      bestScore = score;
    }
  }
  if (best) return best;
  // The pairs of the table, vertical names only with vertical records.
  const BOOL vertical = family[0] == _VERTICAL_PREFIX;
  const WCHAR* name = vertical ? family + 1 : family;
  DWORD count = 0;
  TTSubstEntry* table = _SubstTable(pdev, &count);
  for (DWORD e = 0; table && e < count; ++e) {
    const WCHAR* tt = _Field(table[e].szTrueType);
    const WCHAR* dev = _Field(table[e].szDevice);
    if (!tt || !dev || !_SameName(tt, name)) continue;
    for (ULONG k = 1; k <= fonts; ++k) {
      const IFIMETRICS* ifi = QVGetDeviceFontIfi(pdev, k);
      if (!ifi || (pdev->fonts.aRecords[k - 1].ulVertical == 1) != (vertical != 0)) continue;
      const WCHAR* devFamily = _IfiName(ifi, ifi->dpwszFamilyName);
      if (vertical && devFamily && devFamily[0]) ++devFamily;
      if (!_SameName(devFamily, dev)) continue;
      ULONG score = QVCheckFontAttribute(ttIfi, ifi, pfo);
      if (score < bestScore) {
        best = k;
        bestScore = score;
      }
    }
  }
  QvSysFree(table);
  return best;
}
