// The printer's own fonts: the per-device table of device fonts, the shared glyph set and
// the engine's font queries.
#pragma once
#include <array>

#include "platform/engine/engine.h"

struct PDEV;

constexpr ULONG QV_DEVFONT_MAX = 100;        // records of a table
constexpr ULONG QV_FONT_LISTS_MAX = 5;       // extra font lists (installed font cards)
#if defined(QV_NT40)
constexpr ULONG QV_FONT_SELECT_MAX = 100;    // bytes of a selection command
#else
constexpr ULONG QV_FONT_SELECT_MAX = 102;
#endif
constexpr WORD QV_IFI_VERTICAL_OFFSET = 2000;  // IFI id of a vertical-writing twin

struct DeviceFontRecord {
  ULONG ulIndex;           // k; a record whose index differs from its position is not a font
  WORD wCode;              // 0
  WORD wMetricsId;         // FontMetricsResource id
  WORD wCodeTable;         // code-table id, 0 none
  ULONG ulVertical;        // 1 for a vertical-writing record
  ULONG ulLargestHeight;   // dots
  WORD wIfiId;             // IfiMetricsResource id
#if defined(QV_NT35)
  PIFIMETRICS pIfi;        // a copy of the resource, kept for the life of the PDEV
#endif
  WORD wSelectLength;
  BYTE abSelect[QV_FONT_SELECT_MAX];
};

struct DeviceFontTable {
  ULONG ulExtraLists;                        // installed font cards
  ULONG aulExtraListIds[QV_FONT_LISTS_MAX];  // their FontListResource ids
  ULONG ulSubstValue;                        // the model's default-substitution value
  ULONG ulFonts;                             // device fonts
  ULONG ulModelFonts;                        // of them from the model list
  ULONG ulExtraFonts;                        // of them from the extra lists
  DeviceFontRecord aRecords[QV_DEVFONT_MAX]; // font index k is aRecords[k - 1]
};

// A row of the printer's code table: a printer code and the Unicode value it prints.
struct QvCodeRow {
  BYTE bCode;
  BYTE bPad;
  WCHAR wcUnicode;
};
static_assert(sizeof(QvCodeRow) == 4);
constexpr UINT QV_CODE_ROWS = 224;  // the codes 0x20 to 0xFF
extern const std::array<QvCodeRow, QV_CODE_ROWS> QvCode;

// The glyph sets shared by every device (the double-byte one is always NULL).
extern FD_GLYPHSET* pAnsiGlyphSet;
extern FD_GLYPHSET* pSJGlyphSet;

// Builds pAnsiGlyphSet (and sets pSJGlyphSet to NULL); 1 or 0.
BOOL QVCreateGlyphSet(void);
// Frees both glyph sets.
void FreeFontTree(void);
// A glyph set in one zero-filled block from a map of the 65536 Unicode values to glyph
// handles (0xFFFF: absent); NULL when it cannot be had. Free it with QvSysFree.
FD_GLYPHSET* QVSetFDGlyphSet(const WORD* map);
// Fills the device's DeviceFontTable from the model's font list (with the flag set) and the
// lists of the installed font cards; the number of device fonts (0 = failure).
ULONG QVLoadIFIMetrics(PDEV* pdev, BOOL loadModelList);
// Fills the largest height, the selection command and the code table of record k (1-based)
// from a metrics resource of size bytes. FALSE when the resource is malformed: shorter than
// its records, an offset outside it, or a command longer than the record holds.
BOOL QVPFMtoIFI(DeviceFontTable* table, LONG maxResolution, LONG baseResolution, const BYTE* metrics,
                DWORD size, ULONG k);
// The check of a model-list entry before it is loaded: 0 accepts the font (it accepts every one).
ULONG QVLocCheckFont(PDEV* pdev, const BYTE* entry, DWORD entryBytes);
// Frees what QVLoadIFIMetrics took for the device (the metrics copies of the NT 3.51 build).
void QVFreeIFIMetrics(PDEV* pdev);
// The IFIMETRICS of device font k (1-based), NULL when there is none.
PIFIMETRICS QVGetDeviceFontIfi(PDEV* pdev, ULONG k);

// Font queries of the engine.
extern "C" {
PIFIMETRICS DrvQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid);
PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid);
LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv,
                      ULONG cjSize);
BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths,
                           ULONG cGlyphs);
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);
}
