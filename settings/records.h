// Stored records of the settings library: the device mode's private part, the printer-property
// record, the model and paper resources and the font-substitution entry. Every record is
// packed, little-endian and fixed in size; the offsets asserted below are the stored format.
#pragma once
#include <bit>
#include <cstddef>

#include "platform/engine/gditypes.h"
#include "platform/kernel/types.h"
#include "platform/spooler/devmode.h"

static_assert(std::endian::native == std::endian::little, "stored records are read in place");

// ---- Build constants

#if defined(QV_NT40) == defined(QV_NT35)
#error "exactly one of QV_NT40 and QV_NT35 must be defined"
#endif

#if defined(QV_NT40)
constexpr WORD QV_PUBLIC_SIZE = 220;        // dmSize
constexpr WORD QV_SPEC_VERSION = 0x401;     // dmSpecVersion
constexpr WORD QV_DRIVER_VERSION = 0x233;   // dmDriverVersion (file version 2.51)
constexpr WORD QV_PROPERTY_VERSION = 563;   // DeviceProperty layout version
#define QV_UI_DLL_NAMEW u"QVPROP40.DLL"
#else
constexpr WORD QV_PUBLIC_SIZE = 188;
constexpr WORD QV_SPEC_VERSION = 0x320;
constexpr WORD QV_DRIVER_VERSION = 0x533;   // file version 5.51
constexpr WORD QV_PROPERTY_VERSION = 1331;
#define QV_UI_DLL_NAMEW u"QVPROP35.DLL"
#endif
constexpr WORD QV_PRIVATE_SIZE = 1108;      // dmDriverExtra
constexpr DWORD QV_DEVMODE_SIZE = QV_PUBLIC_SIZE + QV_PRIVATE_SIZE;  // 1328 or 1296
static_assert(QV_DEVMODE_SIZE == (QV_PUBLIC_SIZE == 220 ? 1328u : 1296u));

// ---- Device mode: the private part

// The mark of a device mode made by this driver, at private offset 964.
constexpr DWORD DevmodeMark = 123456789;    // 0x075BCD15
constexpr DWORD QV_MARK_PRIVATE_OFFSET = 964;
constexpr DWORD QV_MARK_OFFSET = QV_PUBLIC_SIZE + QV_MARK_PRIVATE_OFFSET;  // 1184 or 1152

#pragma pack(push, 1)

// The watermark record (286 bytes).
struct StampMark {
  WORD wId;            // 0: watermark-store id (0: the built-in defaults record)
  WORD wKind;          // 2: 1 text, 0 bitmap
  WORD wFlags;         // 4: bit 0 behind the page, bit 1 a bitmap supplied with the driver
  CHAR szText[260];    // 6: text, or the bitmap file name
  WORD wFontId;        // 266: device font id
  WORD wStyle;         // 268: bit 0 bold, bit 1 italic
  DWORD dwColor;       // 270: at most 0xFFFFFF
  WORD wDensity;       // 274: percent
  SHORT sAngle;        // 276: whole degrees
  WORD wPosition;      // 278: 0 centre, 1-4 the corners
  SHORT sSize;         // 280: percent
  SHORT sOffsetX;      // 282: percent
  SHORT sOffsetY;      // 284: percent
};

// Duplex and page layout (24 bytes).
struct DuplexLayoutBlock {
  WORD wFlags;         // 0: bit 0 overlay option, bit 1 form overlay, bit 2 duplex, bit 3 layout
  WORD wBinding;       // 2: 0 left, 1 top, 2 right
  SHORT sFrontMargin;  // 4: 0.1 mm
  SHORT sBackMargin;   // 6: 0.1 mm
  DWORD dwStartPage;   // 8: 0 front, 1 back
  DWORD dwRotate;      // 12: 0 or 1
  WORD wKind;          // 16: 1 two-up, 2 booklet, 3 four-up
  WORD wOrder;         // 18
  WORD wDirection;     // 20
  WORD wReserved;      // 22
};

// The private part of the device mode (1108 bytes); field comments give the private offset.
struct PrivateDevmode {
  WORD wGraphicsFlags;          // 0
  WORD wLayoutFlags;            // 2
  DWORD dwUserSizeUnit;         // 4: 1 = 0.1 mm, 0 = 0.01 inch
  WORD wUserWidth;              // 8
  WORD wUserLength;             // 10
  WORD wPanelFlags;             // 12
  SHORT sTopOffset;             // 14: 0.1 mm
  SHORT sLeftOffset;            // 16: 0.1 mm
  WORD wPaperKind;              // 18
  WORD wDensity;                // 20: 1 to 5
  WORD wTTHandling;             // 22: 0 bitmap, 2 substitution
  COLORADJUSTMENT ca;           // 24
  WORD wEnhSmooth;              // 48: 1 to 4
  WORD wEnhDark;                // 50: 1 to 5
  LONG lZoomX;                  // 52: percent
  LONG lZoomY;                  // 56: percent
  WORD wZoomPaper;              // 60
  WCHAR szZoomPaper[33];        // 62
  DWORD dwOverlayOn;            // 128
  LONG lOverlayForm;            // 132
  WORD wOverlayMode;            // 136: 1 print, 2 create
  WORD wOverlayOption;          // 138
  WORD wOverlayLevel;           // 140: 1, 2 or 3
  CHAR szOverlayPath[262];      // 142
  DWORD dwOverlaySize;          // 404
  WORD wFoundForm;              // 408: 0xFFFF none
  WORD wSearchLow;              // 410: result bits 0-1
  WORD wSearchMid;              // 412: result bits 8-15
  WORD wSearchHigh;             // 414: result bits 16-31
  WORD wStampFlags;             // 416: 0x100 on, 0x200 first page only
  StampMark stamp;              // 418
  CHAR szStampBitmap[260];      // 704
  DWORD dwMark;                 // 964: DevmodeMark
  WCHAR szModelName[32];        // 968
  WORD wZoomPlacement;          // 1032: 0 upper left, 1 centre
  WORD wCheckAnswer;            // 1034
  DuplexLayoutBlock duplex;     // 1036
  WORD wCollate;                // 1060
  WORD wFeedFlags;              // 1062: bit 0 manual, bit 1 continuous
  WORD wPaperType;              // 1064
  WORD wPathMethod;             // 1066: 0 absolute, 1 and 2 relative
  WORD wOutputTray;             // 1068
  WORD wMailboxBin;             // 1070
  DWORD dwOffsetStacking;       // 1072
  CHAR szUiDll[32];             // 1076: "DLLName32=" and the UI DLL's name
};

// ---- Printer-property record

// Which paper lies in which source (68 bytes).
struct TrayListEntry {
  WORD wSource;                 // paper source id
  WORD wForm;                   // form id (0: none)
  WCHAR szForm[32];             // the form's name, or "No Assignment"
};

// Printer-panel settings (96 bytes); comments give the offset inside the block.
struct PanelSettings {
  WCHAR szPrinter[32];          // 0
  WORD wStandby;                // 64
  WORD wTrayPaperSize;          // 66
  WORD wTimeout;                // 68: seconds
  WORD wAckWidth;               // 70
  WORD wBidirectional;          // 72
  WORD wBufferSize;             // 74
  LONG lTonerError;             // 76
  LONG lAutoContinue;           // 80
  LONG lPageProtect;            // 84
  WORD wErrorCode;              // 88
  WORD wReserved;               // 90
  LONG lErrorAvoidance;         // 92: panel type 2 only
};

// What is installed in a printer (892 bytes); comments give the record offset.
struct DeviceProperty {
  WORD wVersion;                // 0: QV_PROPERTY_VERSION
  WORD wModelId;                // 2
  WORD wFontCardCount;          // 4
  WORD awFontCards[5];          // 6
  WORD wFontCardSlots;          // 16
  WORD wReserved18;             // 18
  DWORD dwMemory;               // 20: KB
  DWORD dwMemoryChosen;         // 24: KB, as last chosen or reported
  WORD wOptSourceCount;         // 28
  WORD awOptSources[5];         // 30
  WORD wOptSourceUnitCount;     // 40
  WORD awOptSourceUnits[5];     // 42
  WORD wSourceTotal;            // 52: standard plus optional sources of the model
  WORD wTrayCount;              // 54
  TrayListEntry aTrays[10];     // 56
  WORD wOptions;                // 736: bit 0 duplex unit installed
  WORD wOptTrayCount;           // 738
  WORD awOptTrays[10];          // 740
  WORD wOptUnitCount;           // 760
  WORD awOptUnits[10];          // 762
  WORD wMultibinMode;           // 782: 1 mailbox, 2 sorter, 3 multiple sorter, 4 stacker
  WORD wMailboxBin;             // 784
  BYTE abReserved786[6];        // 786
  PanelSettings panel;          // 792
  WORD w888;                    // 888: 1 in every default and upgraded record
  WORD w890;                    // 890
};

// ---- Model record (resource 514)

// A descriptor list: count entries starting at word wIndex of the word area at byte 192.
struct ModelList {
  WORD wCount;
  WORD wIndex;
};

// The fixed header of a model record; the descriptor word area follows it.
struct ModelRecord {
  WORD wFormat;                 // 0: 0x0100
  WORD wModelId;                // 2
  CHAR szName[32];              // 4: model name, the printer driver's name
  WORD wXRes;                   // 36: dpi of the dot values
  WORD wYRes;                   // 38
  WORD wMarginLeft;             // 40: dots
  WORD wMarginTop;              // 42
  WORD wMarginRight;            // 44
  WORD wMarginBottom;           // 46
  WORD wMinWidth;               // 48: dots
  WORD wMinLength;              // 50
  WORD wMaxWidth;               // 52
  WORD wMaxLength;              // 54
  WORD wMaxCopies;              // 56
  WORD w58;                     // 58
  WORD wHalftoneCap;            // 60
  WORD wCompressCap;            // 62
  WORD wDefSource;              // 64
  WORD wDefPaper;               // 66
  WORD wDefResolution;          // 68: dpi
  WORD w70;                     // 70: rendering core
  WORD wSubstTableId;           // 72: FontSubstResource id
  WORD w74;                     // 74
  WORD wFlags76;                // 76: capability bytes 76 (low) and 77 (high)
  WORD wFlags78;                // 78: bytes 78 and 79
  WORD wFlags80;                // 80: byte 80
  WORD wDuplexUnit;             // 82: bit 0 a duplex unit can be installed
  WORD wFontCardSlots;          // 84
  WORD wFormDetails;            // 86: handed to the overlay DLL
  WORD w88;                     // 88: rendering core
  WORD wPanelType;              // 90
  WORD wWatermark;              // 92: 0 none
  WORD wEquipVariant;           // 94: bits 0-2
  ModelList resolutions;        // 96
  ModelList fontCards;          // 100
  ModelList papers;             // 104
  ModelList stdSources;         // 108
  ModelList optSources;         // 112
  ModelList optSourceUnits;     // 116
  ModelList stdTrays;           // 120
  ModelList optTrays;           // 124
  ModelList optOutputUnits;     // 128
  ModelList multibinUnits;      // 132
  DWORD dwDefMemory;            // 136: KB
  DWORD dw140;                  // 140
  WORD wTTCacheClass;           // 144
  ModelList memorySizes;        // 146
  ModelList functionLevels;     // 150
  WORD wPanelMask;              // 154: panel flags (px12) the model supports
  ModelList paperKinds;         // 156
  ModelList paperTypes;         // 160
  SHORT sTopMin;                // 164: 0.1 mm
  SHORT sTopMax;                // 166
  SHORT sLeftMin;               // 168
  SHORT sLeftMax;               // 170
  WORD wTopStep;                // 172
  WORD wLeftStep;               // 174
  SHORT sFrontMin;              // 176: binding margins, 0.1 mm
  SHORT sFrontMax;              // 178
  SHORT sBackMin;               // 180
  SHORT sBackMax;               // 182
  WORD wFrontStep;              // 184
  WORD wBackStep;               // 186
  WORD wGeneration;             // 188
  WORD wUnitReport;             // 190
};
constexpr DWORD QV_MODEL_WORDS_OFFSET = 192;

// The lists of a model record, named by the byte offset of their (count, index) pair.
enum ModelListId : WORD {
  MODEL_LIST_RESOLUTION = 96,
  MODEL_LIST_FONTCARD = 100,
  MODEL_LIST_PAPER = 104,
  MODEL_LIST_STDSOURCE = 108,
  MODEL_LIST_OPTSOURCE = 112,
  MODEL_LIST_OPTSOURCEUNIT = 116,
  MODEL_LIST_STDTRAY = 120,
  MODEL_LIST_OPTTRAY = 124,
  MODEL_LIST_OPTOUTPUTUNIT = 128,
  MODEL_LIST_MULTIBIN = 132,
  MODEL_LIST_MEMORY = 146,
  MODEL_LIST_LEVEL = 150,
  MODEL_LIST_PAPERKIND = 156,
  MODEL_LIST_PAPERTYPE = 160,
};

// Entries of the lists.
struct ModelResolutionEntry {   // 4 words
  SHORT sCode;                  // dmPrintQuality value (-4, -3)
  WORD wDpi;
  WORD wClass;                  // 0 plain, 1 "dpi Class"
  WORD wNameId;
};
struct ModelFontCardEntry {     // 3 words
  WORD wCardId;                 // also its FontListResource id
  WORD wSecond;
  WORD wNameId;
};
struct ModelPaperEntry {        // 2 words
  WORD wPaperId;
  WORD wFlag;                   // 1 printable at its size, 2 printable reduced only
};
struct ModelSourceEntry {       // 8 + n words: this header, then n paper ids
  WORD wSourceId;
  CHAR achJobName[5];           // job-language name, NUL-padded
  CHAR achParam[5];             // page-language selection parameter, NUL-padded
  WORD wNameId;
  WORD wPaperCount;
};
struct ModelTrayEntry {         // 2 words
  WORD wTrayId;
  WORD wNameId;
};
struct ModelUnitEntry {         // 3 + n words: this header, then n member ids
  WORD wUnitId;
  WORD wNameId;
  WORD wCount;
};
struct ModelMultibinEntry {     // 3 words
  WORD wUnitId;
  WORD wFirst;
  WORD wSecond;                 // limits the copies sent to the unit
};
struct ModelValueEntry {        // 2 words: paper kinds and paper types
  WORD wValue;
  WORD wNameId;
};

// ---- Paper table (resource 513, id 1025)

struct PaperEntry {
  WORD wPaperId;
  WORD wWidth;                  // 0.1 mm
  WORD wLength;                 // 0.1 mm
  CHAR achShort[7];             // short name, NUL-padded
  CHAR achParam[5];             // page-language selection parameter, NUL-padded
  WORD wNameIndex;              // string id = index + 10000 through QVLoadString
  DWORD dwPrintWidth;           // dots at 600 dpi
  DWORD dwPrintLength;
};
constexpr DWORD QV_PAPER_ROWS = 29;
struct PaperResource {
  DWORD dwCount;
  WORD wResolution;             // 600
  PaperEntry aEntries[QV_PAPER_ROWS];
};

// ---- Default device mode (resource 523) and default properties (resource 524)

constexpr DWORD QV_DEFDEVMODE_PRIVATE = 1106;
struct DefaultDevmodeResource {
  WORD wPublicOffset;           // 4
  WORD wPrivateOffset;          // offset of the private part less 2: 222
  DEVMODEW dm;                  // the 220-byte public part
  BYTE abPrivate[QV_DEFDEVMODE_PRIVATE];  // the first 1106 bytes of PrivateDevmode
};
constexpr WORD QV_DEFAULT_PROPERTY_VERSION = 522;  // as stored in resource 524

// ---- Font substitution

// One substitution pair as the printer data and the default table hold it (128 bytes).
struct TTSubstEntry {
  WCHAR szTrueType[32];         // TrueType family name
  WCHAR szDevice[32];           // device font family name
};

#pragma pack(pop)

// ---- Resource types and ids

enum : WORD {
  QV_RT_PAPER = 513,            // PaperResource
  QV_RT_MODEL = 514,            // ModelRecord, ids 1 to 4
  QV_RT_FONTSUBST = 515,        // FontSubstResource
  QV_RT_FONTLIST = 519,         // FontListResource
  QV_RT_FONTMETRICS = 520,      // FontMetricsResource
  QV_RT_CODETABLE = 521,        // CodeTableResource
  QV_RT_IFIMETRICS = 522,       // IfiMetricsResource
  QV_RT_DEFDEVMODE = 523,       // DefaultDevmodeResource, ids 1 to 4
  QV_RT_DEFPROPERTY = 524,      // DefaultPropertyResource, ids 1 to 4
};
enum : WORD {
  QV_ID_PAPER = 1025,
  QV_ID_FONTSUBST = 1026,
  QV_ID_FONTSUBST_OTHER = 1027,  // does not ship
  QV_MODEL_ID_FIRST = 1,
  QV_MODEL_ID_LAST = 51,         // model records are searched up to this id
};

// String ids: the shipped table is base id + 10000, the local-language table base id + 20000.
enum : UINT {
  QV_STRING_SHIPPED = 10000,
  QV_STRING_LOCAL = 20000,
  QV_IDS_NO_ASSIGNMENT = 0,
  QV_IDS_USER_DEFINED_SIZE = 18,
};
constexpr WORD QV_PAPER_USER = 256;  // the user-defined size
constexpr WORD QV_STAMP_DEFAULT_FONT = 17;  // the watermark's font when it names none

// ---- Sizes and offsets of the stored formats

static_assert(sizeof(StampMark) == 286);
static_assert(offsetof(StampMark, wKind) == 2);
static_assert(offsetof(StampMark, wFlags) == 4);
static_assert(offsetof(StampMark, szText) == 6);
static_assert(offsetof(StampMark, wFontId) == 266);
static_assert(offsetof(StampMark, dwColor) == 270);
static_assert(offsetof(StampMark, wDensity) == 274);
static_assert(offsetof(StampMark, sAngle) == 276);
static_assert(offsetof(StampMark, wPosition) == 278);
static_assert(offsetof(StampMark, wStyle) == 268);
static_assert(offsetof(StampMark, sSize) == 280);
static_assert(offsetof(StampMark, sOffsetX) == 282);
static_assert(offsetof(StampMark, sOffsetY) == 284);

static_assert(sizeof(DuplexLayoutBlock) == 24);
static_assert(offsetof(DuplexLayoutBlock, dwStartPage) == 8);
static_assert(offsetof(DuplexLayoutBlock, dwRotate) == 12);
static_assert(offsetof(DuplexLayoutBlock, wKind) == 16);
static_assert(offsetof(DuplexLayoutBlock, wBinding) == 2);
static_assert(offsetof(DuplexLayoutBlock, sFrontMargin) == 4);
static_assert(offsetof(DuplexLayoutBlock, sBackMargin) == 6);
static_assert(offsetof(DuplexLayoutBlock, wOrder) == 18);
static_assert(offsetof(DuplexLayoutBlock, wDirection) == 20);
static_assert(offsetof(DuplexLayoutBlock, wReserved) == 22);

static_assert(sizeof(PrivateDevmode) == 1108);
static_assert(offsetof(PrivateDevmode, dwUserSizeUnit) == 4);
static_assert(offsetof(PrivateDevmode, wUserWidth) == 8);
static_assert(offsetof(PrivateDevmode, wPanelFlags) == 12);
static_assert(offsetof(PrivateDevmode, sTopOffset) == 14);
static_assert(offsetof(PrivateDevmode, wPaperKind) == 18);
static_assert(offsetof(PrivateDevmode, wTTHandling) == 22);
static_assert(offsetof(PrivateDevmode, ca) == 24);
static_assert(offsetof(PrivateDevmode, ca.caContrast) == 40);
static_assert(offsetof(PrivateDevmode, ca.caBrightness) == 42);
static_assert(offsetof(PrivateDevmode, wEnhSmooth) == 48);
static_assert(offsetof(PrivateDevmode, lZoomX) == 52);
static_assert(offsetof(PrivateDevmode, lZoomY) == 56);
static_assert(offsetof(PrivateDevmode, wZoomPaper) == 60);
static_assert(offsetof(PrivateDevmode, szZoomPaper) == 62);
static_assert(offsetof(PrivateDevmode, dwOverlayOn) == 128);
static_assert(offsetof(PrivateDevmode, lOverlayForm) == 132);
static_assert(offsetof(PrivateDevmode, wOverlayMode) == 136);
static_assert(offsetof(PrivateDevmode, wOverlayLevel) == 140);
static_assert(offsetof(PrivateDevmode, szOverlayPath) == 142);
static_assert(offsetof(PrivateDevmode, dwOverlaySize) == 404);
static_assert(offsetof(PrivateDevmode, wFoundForm) == 408);
static_assert(offsetof(PrivateDevmode, wSearchHigh) == 414);
static_assert(offsetof(PrivateDevmode, wStampFlags) == 416);
static_assert(offsetof(PrivateDevmode, stamp) == 418);
static_assert(offsetof(PrivateDevmode, szStampBitmap) == 704);
static_assert(offsetof(PrivateDevmode, dwMark) == QV_MARK_PRIVATE_OFFSET);
static_assert(offsetof(PrivateDevmode, szModelName) == 968);
static_assert(offsetof(PrivateDevmode, wZoomPlacement) == 1032);
static_assert(offsetof(PrivateDevmode, wCheckAnswer) == 1034);
static_assert(offsetof(PrivateDevmode, duplex) == 1036);
static_assert(offsetof(PrivateDevmode, wCollate) == 1060);
static_assert(offsetof(PrivateDevmode, wFeedFlags) == 1062);
static_assert(offsetof(PrivateDevmode, wPaperType) == 1064);
static_assert(offsetof(PrivateDevmode, wPathMethod) == 1066);
static_assert(offsetof(PrivateDevmode, wOutputTray) == 1068);
static_assert(offsetof(PrivateDevmode, wMailboxBin) == 1070);
static_assert(offsetof(PrivateDevmode, dwOffsetStacking) == 1072);
static_assert(offsetof(PrivateDevmode, szUiDll) == 1076);

static_assert(sizeof(TrayListEntry) == 68);
static_assert(offsetof(TrayListEntry, wForm) == 2);
static_assert(offsetof(TrayListEntry, szForm) == 4);
static_assert(sizeof(PanelSettings) == 96);
static_assert(offsetof(PanelSettings, wStandby) == 64);
static_assert(offsetof(PanelSettings, wTrayPaperSize) == 66);
static_assert(offsetof(PanelSettings, wTimeout) == 68);
static_assert(offsetof(PanelSettings, wBidirectional) == 72);
static_assert(offsetof(PanelSettings, lTonerError) == 76);
static_assert(offsetof(PanelSettings, lPageProtect) == 84);
static_assert(offsetof(PanelSettings, wErrorCode) == 88);
static_assert(offsetof(PanelSettings, lErrorAvoidance) == 92);

static_assert(sizeof(DeviceProperty) == 892);
static_assert(offsetof(DeviceProperty, wFontCardCount) == 4);
static_assert(offsetof(DeviceProperty, awFontCards) == 6);
static_assert(offsetof(DeviceProperty, wFontCardSlots) == 16);
static_assert(offsetof(DeviceProperty, dwMemory) == 20);
static_assert(offsetof(DeviceProperty, dwMemoryChosen) == 24);
static_assert(offsetof(DeviceProperty, wOptSourceCount) == 28);
static_assert(offsetof(DeviceProperty, awOptSources) == 30);
static_assert(offsetof(DeviceProperty, wOptSourceUnitCount) == 40);
static_assert(offsetof(DeviceProperty, awOptSourceUnits) == 42);
static_assert(offsetof(DeviceProperty, wSourceTotal) == 52);
static_assert(offsetof(DeviceProperty, wTrayCount) == 54);
static_assert(offsetof(DeviceProperty, aTrays) == 56);
static_assert(offsetof(DeviceProperty, wOptions) == 736);
static_assert(offsetof(DeviceProperty, wOptTrayCount) == 738);
static_assert(offsetof(DeviceProperty, awOptTrays) == 740);
static_assert(offsetof(DeviceProperty, wOptUnitCount) == 760);
static_assert(offsetof(DeviceProperty, awOptUnits) == 762);
static_assert(offsetof(DeviceProperty, wMultibinMode) == 782);
static_assert(offsetof(DeviceProperty, wMailboxBin) == 784);
static_assert(offsetof(DeviceProperty, panel) == 792);
static_assert(offsetof(DeviceProperty, panel.wTrayPaperSize) == 858);
static_assert(offsetof(DeviceProperty, panel.lTonerError) == 868);
static_assert(offsetof(DeviceProperty, panel.wErrorCode) == 880);
static_assert(offsetof(DeviceProperty, panel.lErrorAvoidance) == 884);
static_assert(offsetof(DeviceProperty, w888) == 888);
static_assert(offsetof(DeviceProperty, w890) == 890);

static_assert(sizeof(ModelList) == 4);
static_assert(sizeof(ModelRecord) == QV_MODEL_WORDS_OFFSET);
static_assert(offsetof(ModelRecord, szName) == 4);
static_assert(offsetof(ModelRecord, wXRes) == 36);
static_assert(offsetof(ModelRecord, wMarginLeft) == 40);
static_assert(offsetof(ModelRecord, wMarginBottom) == 46);
static_assert(offsetof(ModelRecord, wMinWidth) == 48);
static_assert(offsetof(ModelRecord, wMinLength) == 50);
static_assert(offsetof(ModelRecord, wMaxWidth) == 52);
static_assert(offsetof(ModelRecord, wMaxLength) == 54);
static_assert(offsetof(ModelRecord, wMaxCopies) == 56);
static_assert(offsetof(ModelRecord, w58) == 58);
static_assert(offsetof(ModelRecord, wHalftoneCap) == 60);
static_assert(offsetof(ModelRecord, wCompressCap) == 62);
static_assert(offsetof(ModelRecord, wDefSource) == 64);
static_assert(offsetof(ModelRecord, wDefPaper) == 66);
static_assert(offsetof(ModelRecord, wDefResolution) == 68);
static_assert(offsetof(ModelRecord, w70) == 70);
static_assert(offsetof(ModelRecord, wSubstTableId) == 72);
static_assert(offsetof(ModelRecord, w74) == 74);
static_assert(offsetof(ModelRecord, wFlags76) == 76);
static_assert(offsetof(ModelRecord, wFlags78) == 78);
static_assert(offsetof(ModelRecord, wFlags80) == 80);
static_assert(offsetof(ModelRecord, wDuplexUnit) == 82);
static_assert(offsetof(ModelRecord, wFontCardSlots) == 84);
static_assert(offsetof(ModelRecord, wFormDetails) == 86);
static_assert(offsetof(ModelRecord, w88) == 88);
static_assert(offsetof(ModelRecord, wPanelType) == 90);
static_assert(offsetof(ModelRecord, wWatermark) == 92);
static_assert(offsetof(ModelRecord, wEquipVariant) == 94);
static_assert(offsetof(ModelRecord, resolutions) == MODEL_LIST_RESOLUTION);
static_assert(offsetof(ModelRecord, fontCards) == MODEL_LIST_FONTCARD);
static_assert(offsetof(ModelRecord, papers) == MODEL_LIST_PAPER);
static_assert(offsetof(ModelRecord, stdSources) == MODEL_LIST_STDSOURCE);
static_assert(offsetof(ModelRecord, optSources) == MODEL_LIST_OPTSOURCE);
static_assert(offsetof(ModelRecord, optSourceUnits) == MODEL_LIST_OPTSOURCEUNIT);
static_assert(offsetof(ModelRecord, stdTrays) == MODEL_LIST_STDTRAY);
static_assert(offsetof(ModelRecord, optTrays) == MODEL_LIST_OPTTRAY);
static_assert(offsetof(ModelRecord, optOutputUnits) == MODEL_LIST_OPTOUTPUTUNIT);
static_assert(offsetof(ModelRecord, multibinUnits) == MODEL_LIST_MULTIBIN);
static_assert(offsetof(ModelRecord, dwDefMemory) == 136);
static_assert(offsetof(ModelRecord, dw140) == 140);
static_assert(offsetof(ModelRecord, wTTCacheClass) == 144);
static_assert(offsetof(ModelRecord, memorySizes) == MODEL_LIST_MEMORY);
static_assert(offsetof(ModelRecord, functionLevels) == MODEL_LIST_LEVEL);
static_assert(offsetof(ModelRecord, wPanelMask) == 154);
static_assert(offsetof(ModelRecord, paperKinds) == MODEL_LIST_PAPERKIND);
static_assert(offsetof(ModelRecord, paperTypes) == MODEL_LIST_PAPERTYPE);
static_assert(offsetof(ModelRecord, sTopMin) == 164);
static_assert(offsetof(ModelRecord, sTopMax) == 166);
static_assert(offsetof(ModelRecord, sLeftMin) == 168);
static_assert(offsetof(ModelRecord, sLeftMax) == 170);
static_assert(offsetof(ModelRecord, wTopStep) == 172);
static_assert(offsetof(ModelRecord, sFrontMin) == 176);
static_assert(offsetof(ModelRecord, sFrontMax) == 178);
static_assert(offsetof(ModelRecord, sBackMin) == 180);
static_assert(offsetof(ModelRecord, sBackMax) == 182);
static_assert(offsetof(ModelRecord, wFrontStep) == 184);
static_assert(offsetof(ModelRecord, wGeneration) == 188);
static_assert(offsetof(ModelRecord, wUnitReport) == 190);

static_assert(sizeof(ModelResolutionEntry) == 8);
static_assert(sizeof(ModelFontCardEntry) == 6);
static_assert(sizeof(ModelPaperEntry) == 4);
static_assert(sizeof(ModelSourceEntry) == 16);
static_assert(offsetof(ModelSourceEntry, achParam) == 7);
static_assert(offsetof(ModelSourceEntry, wNameId) == 12);
static_assert(offsetof(ModelSourceEntry, wPaperCount) == 14);
static_assert(sizeof(ModelTrayEntry) == 4);
static_assert(sizeof(ModelUnitEntry) == 6);
static_assert(sizeof(ModelMultibinEntry) == 6);
static_assert(sizeof(ModelValueEntry) == 4);

static_assert(sizeof(PaperEntry) == 28);
static_assert(offsetof(PaperEntry, achShort) == 6);
static_assert(offsetof(PaperEntry, achParam) == 13);
static_assert(offsetof(PaperEntry, wNameIndex) == 18);
static_assert(offsetof(PaperEntry, dwPrintWidth) == 20);
static_assert(offsetof(PaperEntry, dwPrintLength) == 24);
static_assert(sizeof(PaperResource) == 818);
static_assert(offsetof(PaperResource, wResolution) == 4);
static_assert(offsetof(PaperResource, aEntries) == 6);

static_assert(sizeof(DefaultDevmodeResource) == 1330);
static_assert(offsetof(DefaultDevmodeResource, dm) == 4);
static_assert(offsetof(DefaultDevmodeResource, abPrivate) == 224);

static_assert(sizeof(TTSubstEntry) == 128);
static_assert(offsetof(TTSubstEntry, szDevice) == 64);
