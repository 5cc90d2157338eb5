// The device-font resources that the settings library, the user interface and the graphics DLLs
// read: the font directories (type 519) and the device-font metrics (type 520). Both are
// little-endian data resources, packed, with ANSI texts; the offsets asserted below are the
// stored format.
#pragma once
#include <bit>
#include <cstddef>

#include "platform/kernel/types.h"

static_assert(std::endian::native == std::endian::little, "font resources are read in place");

#pragma pack(push, 1)

// ---- Device-font metrics (type 520)

// The fixed part of a metrics resource (58 bytes). Behind it, when dfPitchAndFamily bit 0 is
// set, the width table: one WORD per code from dfFirstChar, 2 x (dfLastChar - dfFirstChar + 2)
// bytes; then the FontMetricsExtension. dfDevice and dfFace count from the resource's start.
struct FontMetricsResource {
  WORD dfType;                  // 0: 0x0080, device font
  WORD dfPoints;                // 2
  WORD dfVertRes;               // 4: 300
  WORD dfHorizRes;              // 6: 300
  WORD dfAscent;                // 8: design units
  WORD dfInternalLeading;       // 10
  WORD dfExternalLeading;       // 12
  BYTE dfItalic;                // 14
  BYTE dfUnderline;             // 15
  BYTE dfStrikeOut;             // 16
  BYTE bPad17;                  // 17
  WORD dfWeight;                // 18: 400 or 700
  BYTE dfCharSet;               // 20: 0, or 2 for symbol fonts
  BYTE bPad21;                  // 21
  WORD dfPixWidth;              // 22: the advance of a fixed-pitch font, else 0
  WORD dfPixHeight;             // 24: design units per em
  BYTE dfPitchAndFamily;        // 26: family in the high nibble; bit 0 variable pitch
  BYTE bPad27;                  // 27
  WORD dfAvgWidth;              // 28: the advance of every code of a fixed-pitch font
  WORD dfMaxWidth;              // 30
  BYTE dfFirstChar;             // 32: 30 or 32
  BYTE dfLastChar;              // 33: 255
  BYTE dfDefaultChar;           // 34: '.' counted from dfFirstChar
  BYTE dfBreakChar;             // 35: the space counted from dfFirstChar
  WORD dfWidthBytes;            // 36: 0
  WORD wPad38;                  // 38
  DWORD dfDevice;               // 40: offset of the language name
  DWORD dfFace;                 // 44: offset of the face name
  DWORD dfBitsPointer;          // 48: 0
  DWORD dfBitsOffset;           // 52: 0
  WORD wZero56;                 // 56: 0
};
constexpr DWORD QV_FONT_WIDTHS_OFFSET = 58;   // the width table, when there is one
constexpr WORD QV_PFM_DEVICE_FONT = 0x0080;   // dfType
constexpr BYTE QV_PFM_VARIABLE_PITCH = 0x01;  // dfPitchAndFamily bit 0
constexpr WORD QV_FONT_RESOLUTION = 300;      // dfVertRes and dfHorizRes

// Bytes of the width table of a metrics resource with these first and last codes.
constexpr DWORD QvFontWidthTableSize(BYTE first, BYTE last) {
  return last >= first ? 2u * ((DWORD)last - first + 2) : 0u;
}

// The extension behind the optional width table: the offsets of the other records, from the
// resource's start (0: none).
struct FontMetricsExtension {
  WORD wSize;                   // 0: 32
  WORD wPad;                    // 2
  DWORD dpExtTextMetrics;       // 4: EXTTEXTMETRIC
  DWORD dpExtentTable;          // 8: 0
  DWORD dpOriginTable;          // 12: 0
  DWORD dpPairKernTable;        // 16: 0
  DWORD dpTrackKernTable;       // 20: 0
  DWORD dpDriverInfo;           // 24: DRIVERINFO
  DWORD dwReserved;             // 28: 0
};

// The extended text metrics; values in design units unless noted.
struct EXTTEXTMETRIC {
  SHORT etmSize;                // 0: 52
  SHORT etmPointSize;           // 2: twentieths of a point
  SHORT etmOrientation;         // 4: 0 any
  SHORT etmMasterHeight;        // 6: design units per em
  SHORT etmMinScale;            // 8: dots at dfVertRes
  SHORT etmMaxScale;            // 10: dots at dfVertRes
  SHORT etmMasterUnits;         // 12
  SHORT etmCapHeight;           // 14
  SHORT etmXHeight;             // 16
  SHORT etmLowerCaseAscent;     // 18
  SHORT etmLowerCaseDescent;    // 20
  SHORT etmSlant;               // 22: tenths of a degree, clockwise
  SHORT etmSuperScript;         // 24: negative is up
  SHORT etmSubScript;           // 26
  SHORT etmSuperScriptSize;     // 28
  SHORT etmSubScriptSize;       // 30
  SHORT etmUnderlineOffset;     // 32: top of the underline below the baseline
  SHORT etmUnderlineWidth;      // 34
  SHORT etmDoubleUpperUnderlineOffset;  // 36
  SHORT etmDoubleLowerUnderlineOffset;  // 38
  SHORT etmDoubleUpperUnderlineWidth;   // 40
  SHORT etmDoubleLowerUnderlineWidth;   // 42
  SHORT etmStrikeOutOffset;     // 44: top of the bar above the baseline
  SHORT etmStrikeOutWidth;      // 46
  WORD etmKernPairs;            // 48: 0
  WORD etmKernTracks;           // 50: 0
};

// The printer-font driver information.
struct DRIVERINFO {
  SHORT sSize;                  // 0: 36
  SHORT sVersion;               // 2
  WORD fCaps;                   // 4: 0
  SHORT sFontID;                // 6: the metrics id
  SHORT sYAdjust;               // 8: 0
  SHORT sYMoved;                // 10: 0
  SHORT sTransTab;              // 12: code-table id, 0 none
  SHORT sUnderlinePos;          // 14
  SHORT sDoubleUnderlinePos;    // 16: 0
  SHORT sStrikeThruPos;         // 18
  DWORD dpSelect;               // 20: the font-selection command (FontSelectCommand)
  DWORD dpSelectLandscape;      // 24: the same command
  DWORD dpDeselect;             // 28: 0
  DWORD dpDeselectLandscape;    // 32: 0
};

// A stored printer command: this header, then wLength command bytes.
struct FontSelectCommand {
  BYTE bType;                   // 0: 0
  BYTE bCallback;               // 1: 0
  WORD wCount;                  // 2: 0
  WORD wLength;                 // 4
};

// ---- Font directories (type 519)

// A font directory: a count of entries, then the entries one after the other.
struct FontListResource {
  WORD wCount;
};

// The fixed part of a directory entry. The language name "Ordal" and the face name follow at
// entry offset 62, NUL-terminated; the metrics id is a WORD at entry offset 4 + wIdOffset.
struct FontListEntry {
  WORD wLength;                 // 0: the next entry starts here + wLength
  WORD wIdOffset;               // 2: offset of the metrics id, counted from entry offset 4
  FontMetricsResource fm;       // 4: offsets 0-57 of the metrics, the name offsets counted
                                //    from entry offset 4
};
constexpr DWORD QV_FONTLIST_ENTRY_NAMES = 62;   // the language name, then the face name
constexpr DWORD QV_FONTLIST_ENTRY_BASE = 4;     // the origin of the entry's offsets
constexpr DWORD QV_FONTLIST_CHARSET = 24;       // the copied dfCharSet and the byte after it

#pragma pack(pop)

// The language name of every device font.
#define QV_FONT_LANGUAGE "Ordal"

enum : WORD {
  QV_FONTLIST_CARD_FIRST = 513,   // the two font-card directories
  QV_FONTLIST_CARD_SECOND = 514,
  QV_FONT_DEFAULT_WATERMARK = 24, // the watermark font of a new device mode
  QV_FONT_REPAIR_WATERMARK = 17,  // the watermark font put in place of font id 0
};

static_assert(sizeof(FontMetricsResource) == 58);
static_assert(offsetof(FontMetricsResource, dfPoints) == 2);
static_assert(offsetof(FontMetricsResource, dfVertRes) == 4);
static_assert(offsetof(FontMetricsResource, dfHorizRes) == 6);
static_assert(offsetof(FontMetricsResource, dfAscent) == 8);
static_assert(offsetof(FontMetricsResource, dfInternalLeading) == 10);
static_assert(offsetof(FontMetricsResource, dfExternalLeading) == 12);
static_assert(offsetof(FontMetricsResource, dfItalic) == 14);
static_assert(offsetof(FontMetricsResource, dfUnderline) == 15);
static_assert(offsetof(FontMetricsResource, dfStrikeOut) == 16);
static_assert(offsetof(FontMetricsResource, dfWeight) == 18);
static_assert(offsetof(FontMetricsResource, dfCharSet) == 20);
static_assert(offsetof(FontMetricsResource, dfPixWidth) == 22);
static_assert(offsetof(FontMetricsResource, dfPixHeight) == 24);
static_assert(offsetof(FontMetricsResource, dfPitchAndFamily) == 26);
static_assert(offsetof(FontMetricsResource, dfAvgWidth) == 28);
static_assert(offsetof(FontMetricsResource, dfMaxWidth) == 30);
static_assert(offsetof(FontMetricsResource, dfFirstChar) == 32);
static_assert(offsetof(FontMetricsResource, dfLastChar) == 33);
static_assert(offsetof(FontMetricsResource, dfDefaultChar) == 34);
static_assert(offsetof(FontMetricsResource, dfBreakChar) == 35);
static_assert(offsetof(FontMetricsResource, dfWidthBytes) == 36);
static_assert(offsetof(FontMetricsResource, dfDevice) == 40);
static_assert(offsetof(FontMetricsResource, dfFace) == 44);
static_assert(offsetof(FontMetricsResource, dfBitsPointer) == 48);
static_assert(offsetof(FontMetricsResource, dfBitsOffset) == 52);
static_assert(offsetof(FontMetricsResource, wZero56) == 56);
static_assert(QV_FONT_WIDTHS_OFFSET == sizeof(FontMetricsResource));

static_assert(sizeof(FontMetricsExtension) == 32);
static_assert(offsetof(FontMetricsExtension, dpExtTextMetrics) == 4);
static_assert(offsetof(FontMetricsExtension, dpExtentTable) == 8);
static_assert(offsetof(FontMetricsExtension, dpOriginTable) == 12);
static_assert(offsetof(FontMetricsExtension, dpPairKernTable) == 16);
static_assert(offsetof(FontMetricsExtension, dpTrackKernTable) == 20);
static_assert(offsetof(FontMetricsExtension, dpDriverInfo) == 24);
static_assert(offsetof(FontMetricsExtension, dwReserved) == 28);

static_assert(sizeof(EXTTEXTMETRIC) == 52);
static_assert(offsetof(EXTTEXTMETRIC, etmMaxScale) == 10);
static_assert(offsetof(EXTTEXTMETRIC, etmCapHeight) == 14);
static_assert(offsetof(EXTTEXTMETRIC, etmUnderlineOffset) == 32);
static_assert(offsetof(EXTTEXTMETRIC, etmStrikeOutOffset) == 44);
static_assert(offsetof(EXTTEXTMETRIC, etmKernTracks) == 50);

static_assert(sizeof(DRIVERINFO) == 36);
static_assert(offsetof(DRIVERINFO, sTransTab) == 12);
static_assert(offsetof(DRIVERINFO, dpSelect) == 20);

static_assert(sizeof(FontSelectCommand) == 6);
static_assert(offsetof(FontSelectCommand, wLength) == 4);

static_assert(sizeof(FontListResource) == 2);
static_assert(sizeof(FontListEntry) == QV_FONTLIST_ENTRY_NAMES);
static_assert(offsetof(FontListEntry, wIdOffset) == 2);
static_assert(offsetof(FontListEntry, fm) == QV_FONTLIST_ENTRY_BASE);
static_assert(offsetof(FontListEntry, fm.dfCharSet) == QV_FONTLIST_CHARSET);
static_assert(offsetof(FontListEntry, fm.dfDevice) == 44);
static_assert(offsetof(FontListEntry, fm.dfFace) == 48);
static_assert(offsetof(FontListEntry, fm.wZero56) == 60);
