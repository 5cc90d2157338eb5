// The device-font resources that only the graphics DLLs read: the code translation tables
// (type 521) and the prebuilt font metrics (type 522). Little-endian, packed; the offsets
// asserted below are the stored format. The metrics record has the layout of the engine's
// IFIMETRICS, which must match it field for field.
#pragma once
#include <bit>
#include <cstddef>

#include "platform/kernel/types.h"

static_assert(std::endian::native == std::endian::little, "font resources are read in place");

#pragma pack(push, 1)

// ---- Code translation tables (type 521)

// The header; by wKind there follow: 0, (bLast - bFirst + 2) WORD offsets counted from the
// table's start, the string of code c running from offset[c - bFirst] to offset[c - bFirst + 1];
// 1, one byte per code; 2, two bytes per code.
struct CodeTableResource {
  WORD wKind;                   // 0
  BYTE bFirst;                  // 2: first code translated
  BYTE bLast;                   // 3: last code translated
};
enum : WORD {
  QV_CODETABLE_STRINGS = 0,     // variable-length byte strings
  QV_CODETABLE_BYTE = 1,        // one byte per code
  QV_CODETABLE_WORD = 2,        // two bytes per code
};
enum : WORD {
  QV_CODETABLE_OWN_SET = 1,     // Windows codes to the printer's own set
  QV_CODETABLE_SYMBOL = 2,      // symbol codes to the printer's symbol set
  QV_CODETABLE_CARD = 3,        // Windows codes to the font-card set
  QV_CODETABLE_DINGBATS = 10,   // dingbats: unprintable codes to '|'
  QV_CODETABLE_FULLWIDTH = 20,  // full-width double-byte codes
};

// ---- Prebuilt font metrics (type 522)

struct IfiPoint {
  LONG x;
  LONG y;
};
struct IfiRect {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// The font's metrics as the engine's IFIMETRICS (184 bytes); the dp fields count from the
// record's start. The four names (WCHAR, NUL-terminated) follow the record, and for fonts
// with simulations a FontSimBlock behind them; cjThis covers all of it.
struct IfiMetricsResource {
  ULONG cjThis;                 // 0
  ULONG cjIfiExtra;             // 4: 0
  LONG dpwszFamilyName;         // 8
  LONG dpwszStyleName;          // 12
  LONG dpwszFaceName;           // 16
  LONG dpwszUniqueName;         // 20
  LONG dpFontSim;               // 24: FontSimBlock, 0 none
  LONG lEmbedId;                // 28
  LONG lItalicAngle;            // 32: tenths of a degree
  LONG lCharBias;               // 36
  LONG dpCharSets;              // 40
  BYTE jWinCharSet;             // 44
  BYTE jWinPitchAndFamily;      // 45: family plus 1 fixed or 2 variable pitch
  USHORT usWinWeight;           // 46
  ULONG flInfo;                 // 48
  USHORT fsSelection;           // 52: bit 0 italic, bit 5 bold
  USHORT fsType;                // 54
  SHORT fwdUnitsPerEm;          // 56
  SHORT fwdLowestPPEm;          // 58
  SHORT fwdWinAscender;         // 60
  SHORT fwdWinDescender;        // 62
  SHORT fwdMacAscender;         // 64
  SHORT fwdMacDescender;        // 66
  SHORT fwdMacLineGap;          // 68
  SHORT fwdTypoAscender;        // 70
  SHORT fwdTypoDescender;       // 72
  SHORT fwdTypoLineGap;         // 74
  SHORT fwdAveCharWidth;        // 76
  SHORT fwdMaxCharInc;          // 78
  SHORT fwdCapHeight;           // 80
  SHORT fwdXHeight;             // 82
  SHORT fwdSubscriptXSize;      // 84
  SHORT fwdSubscriptYSize;      // 86
  SHORT fwdSubscriptXOffset;    // 88
  SHORT fwdSubscriptYOffset;    // 90
  SHORT fwdSuperscriptXSize;    // 92
  SHORT fwdSuperscriptYSize;    // 94
  SHORT fwdSuperscriptXOffset;  // 96
  SHORT fwdSuperscriptYOffset;  // 98
  SHORT fwdUnderscoreSize;      // 100
  SHORT fwdUnderscorePosition;  // 102: the bottom of the underline, negative below the baseline
  SHORT fwdStrikeoutSize;       // 104
  SHORT fwdStrikeoutPosition;   // 106: the bottom of the bar, above the baseline
  BYTE chFirstChar;             // 108
  BYTE chLastChar;              // 109
  BYTE chDefaultChar;           // 110: absolute code
  BYTE chBreakChar;             // 111: absolute code
  WCHAR wcFirstChar;            // 112
  WCHAR wcLastChar;             // 114
  WCHAR wcDefaultChar;          // 116
  WCHAR wcBreakChar;            // 118
  IfiPoint ptlBaseline;         // 120
  IfiPoint ptlAspect;           // 128: (300, 300)
  IfiPoint ptlCaret;            // 136
  IfiRect rclFontBox;           // 144
  BYTE achVendId[4];            // 160
  ULONG cKerningPairs;          // 164
  ULONG ulPanoseCulture;        // 168
  BYTE abPanose[10];            // 172
  WORD wPad182;                 // 182
};

// The simulations of a font: offsets, counted from this block, of a FontDiffRecord each
// (0: not simulated).
struct FontSimBlock {
  LONG dpBold;
  LONG dpItalic;
  LONG dpBoldItalic;
};

// The metrics that differ in a simulated face.
struct FontDiffRecord {
  BYTE jReserved1;
  BYTE jReserved2;
  BYTE jReserved3;
  BYTE bWeight;                 // the face's panose weight
  USHORT usWinWeight;
  USHORT fsSelection;
  SHORT fwdAveCharWidth;
  SHORT fwdMaxCharInc;
  IfiPoint ptlCaret;
};

#pragma pack(pop)

// Bits of flInfo and fsSelection that the prebuilt metrics use (the engine's values).
enum : ULONG {
  QV_IFI_OUTLINE_NOT_TRUETYPE = 0x00000008,
  QV_IFI_ARB_XFORMS = 0x00000010,
  QV_IFI_INTEGER_WIDTH = 0x00000800,
  QV_IFI_CONSTANT_WIDTH = 0x00001000,
  QV_IFI_OPTICALLY_FIXED_PITCH = 0x00400000,
};
enum : USHORT {
  QV_IFI_SEL_ITALIC = 0x0001,
  QV_IFI_SEL_BOLD = 0x0020,
};
enum : BYTE {
  QV_IFI_FIXED_PITCH = 1,       // jWinPitchAndFamily low bits
  QV_IFI_VARIABLE_PITCH = 2,
};
constexpr LONG QV_IFI_LOWEST_PPEM = 8;
constexpr WORD QV_IFI_VERTICAL_ID = 2000;   // added to the id of a vertical-writing record

static_assert(sizeof(CodeTableResource) == 4);
static_assert(offsetof(CodeTableResource, bFirst) == 2);
static_assert(offsetof(CodeTableResource, bLast) == 3);

static_assert(sizeof(IfiPoint) == 8);
static_assert(sizeof(IfiRect) == 16);
static_assert(sizeof(IfiMetricsResource) == 184);
static_assert(offsetof(IfiMetricsResource, cjIfiExtra) == 4);
static_assert(offsetof(IfiMetricsResource, dpwszFamilyName) == 8);
static_assert(offsetof(IfiMetricsResource, dpwszStyleName) == 12);
static_assert(offsetof(IfiMetricsResource, dpwszFaceName) == 16);
static_assert(offsetof(IfiMetricsResource, dpwszUniqueName) == 20);
static_assert(offsetof(IfiMetricsResource, dpFontSim) == 24);
static_assert(offsetof(IfiMetricsResource, dpCharSets) == 40);
static_assert(offsetof(IfiMetricsResource, jWinCharSet) == 44);
static_assert(offsetof(IfiMetricsResource, jWinPitchAndFamily) == 45);
static_assert(offsetof(IfiMetricsResource, usWinWeight) == 46);
static_assert(offsetof(IfiMetricsResource, flInfo) == 48);
static_assert(offsetof(IfiMetricsResource, fsSelection) == 52);
static_assert(offsetof(IfiMetricsResource, fwdUnitsPerEm) == 56);
static_assert(offsetof(IfiMetricsResource, fwdLowestPPEm) == 58);
static_assert(offsetof(IfiMetricsResource, fwdWinAscender) == 60);
static_assert(offsetof(IfiMetricsResource, fwdWinDescender) == 62);
static_assert(offsetof(IfiMetricsResource, fwdMacLineGap) == 68);
static_assert(offsetof(IfiMetricsResource, fwdAveCharWidth) == 76);
static_assert(offsetof(IfiMetricsResource, fwdMaxCharInc) == 78);
static_assert(offsetof(IfiMetricsResource, fwdUnderscoreSize) == 100);
static_assert(offsetof(IfiMetricsResource, fwdUnderscorePosition) == 102);
static_assert(offsetof(IfiMetricsResource, fwdStrikeoutSize) == 104);
static_assert(offsetof(IfiMetricsResource, fwdStrikeoutPosition) == 106);
static_assert(offsetof(IfiMetricsResource, chFirstChar) == 108);
static_assert(offsetof(IfiMetricsResource, chLastChar) == 109);
static_assert(offsetof(IfiMetricsResource, chDefaultChar) == 110);
static_assert(offsetof(IfiMetricsResource, chBreakChar) == 111);
static_assert(offsetof(IfiMetricsResource, wcFirstChar) == 112);
static_assert(offsetof(IfiMetricsResource, ptlBaseline) == 120);
static_assert(offsetof(IfiMetricsResource, ptlAspect) == 128);
static_assert(offsetof(IfiMetricsResource, ptlAspect.y) == 132);
static_assert(offsetof(IfiMetricsResource, ptlCaret) == 136);
static_assert(offsetof(IfiMetricsResource, rclFontBox) == 144);
static_assert(offsetof(IfiMetricsResource, achVendId) == 160);
static_assert(offsetof(IfiMetricsResource, cKerningPairs) == 164);
static_assert(offsetof(IfiMetricsResource, ulPanoseCulture) == 168);
static_assert(offsetof(IfiMetricsResource, abPanose) == 172);

static_assert(sizeof(FontSimBlock) == 12);
static_assert(sizeof(FontDiffRecord) == 20);
static_assert(offsetof(FontDiffRecord, usWinWeight) == 4);
static_assert(offsetof(FontDiffRecord, fsSelection) == 6);
static_assert(offsetof(FontDiffRecord, fwdAveCharWidth) == 8);
static_assert(offsetof(FontDiffRecord, ptlCaret) == 12);
