// The device-driver interface between the graphics engine and a graphics DLL: the enable
// records, the entry indices, the capability records, the font records and the surface object.
#pragma once
#include "platform/engine/gditypes.h"

// ---- Handles. HSURF, HDEV, HPALETTE and HSEMAPHORE are engine handles (32-bit values of the
// platform's handle tables); DHPDEV and DHSURF are the driver's own pointers.
struct HSURF__;
typedef HSURF__* HSURF;
struct HDEV__;
typedef HDEV__* HDEV;
struct DHPDEV__;
typedef DHPDEV__* DHPDEV;
struct DHSURF__;
typedef DHSURF__* DHSURF;
struct HSEMAPHORE__;
typedef HSEMAPHORE__* HSEMAPHORE;
typedef ULONG HGLYPH;  // 32-bit glyph handles, as the stored glyph sets carry them

// A handle kept in a fixed-layout record as its 32-bit value; reads and writes like the handle.
template <class H>
struct QvHandleField {
  HANDLE32 value;
  QvHandleField& operator=(H h) {
    value = QvHandleTo32((HANDLE)h);
    return *this;
  }
  operator H() const { return (H)QvHandleFrom32(value); }
};
static_assert(sizeof(QvHandleField<HPALETTE>) == 4);

// ---- Versions
enum : ULONG {
  DDI_DRIVER_VERSION_NT35 = 0x00010002,
  DDI_DRIVER_VERSION_NT4 = 0x00020000,
#if defined(QV_NT40)
  DDI_DRIVER_VERSION = DDI_DRIVER_VERSION_NT4,
#elif defined(QV_NT35)
  DDI_DRIVER_VERSION = DDI_DRIVER_VERSION_NT35,
#endif
};

// ---- Enable records
// Entries are kept as the generic function pointer and called through their own types.
typedef void (*PFN)(void);

typedef struct _DRVFN {
  ULONG iFunc;
  PFN pfn;
} DRVFN, *PDRVFN;
static_assert(offsetof(DRVFN, pfn) == sizeof(void*) && sizeof(DRVFN) == 2 * sizeof(void*));

typedef struct tagDRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;
static_assert(offsetof(DRVENABLEDATA, pdrvfn) == 8 && sizeof(DRVENABLEDATA) == 8 + sizeof(void*));

// Function indices of the entries a driver registers.
enum : ULONG {
  INDEX_DrvEnablePDEV = 0,
  INDEX_DrvCompletePDEV = 1,
  INDEX_DrvDisablePDEV = 2,
  INDEX_DrvEnableSurface = 3,
  INDEX_DrvDisableSurface = 4,
  INDEX_DrvAssertMode = 5,
  INDEX_DrvOffset = 6,
  INDEX_DrvResetPDEV = 7,
  INDEX_DrvDisableDriver = 8,
  INDEX_DrvCreateDeviceBitmap = 10,
  INDEX_DrvDeleteDeviceBitmap = 11,
  INDEX_DrvRealizeBrush = 12,
  INDEX_DrvDitherColor = 13,
  INDEX_DrvStrokePath = 14,
  INDEX_DrvFillPath = 15,
  INDEX_DrvStrokeAndFillPath = 16,
  INDEX_DrvPaint = 17,
  INDEX_DrvBitBlt = 18,
  INDEX_DrvCopyBits = 19,
  INDEX_DrvStretchBlt = 20,
  INDEX_DrvSetPalette = 22,
  INDEX_DrvTextOut = 23,
  INDEX_DrvEscape = 24,
  INDEX_DrvDrawEscape = 25,
  INDEX_DrvQueryFont = 26,
  INDEX_DrvQueryFontTree = 27,
  INDEX_DrvQueryFontData = 28,
  INDEX_DrvSetPointerShape = 29,
  INDEX_DrvMovePointer = 30,
  INDEX_DrvLineTo = 31,
  INDEX_DrvSendPage = 32,
  INDEX_DrvStartPage = 33,
  INDEX_DrvEndDoc = 34,
  INDEX_DrvStartDoc = 35,
  INDEX_DrvGetGlyphMode = 37,
  INDEX_DrvSynchronize = 38,
  INDEX_DrvSaveScreenBits = 40,
  INDEX_DrvGetModes = 41,
  INDEX_DrvFree = 42,
  INDEX_DrvDestroyFont = 43,
  INDEX_DrvQueryFontCaps = 44,
  INDEX_DrvLoadFontFile = 45,
  INDEX_DrvUnloadFontFile = 46,
  INDEX_DrvFontManagement = 47,
  INDEX_DrvQueryTrueTypeTable = 48,
  INDEX_DrvQueryTrueTypeOutline = 49,
  INDEX_DrvGetTrueTypeFile = 50,
  INDEX_DrvQueryFontFile = 51,
  INDEX_DrvQueryAdvanceWidths = 53,
  INDEX_DrvSetPixelFormat = 54,
  INDEX_DrvDescribePixelFormat = 55,
  INDEX_DrvSwapBuffers = 56,
  INDEX_DrvStartBanding = 57,
  INDEX_DrvNextBand = 58,
  INDEX_DrvGetDirectDrawInfo = 59,
  INDEX_DrvEnableDirectDraw = 60,
  INDEX_DrvDisableDirectDraw = 61,
  INDEX_DrvQuerySpoolType = 62,
  INDEX_LAST = 63,
};

// ---- Device capabilities (GDIINFO)
enum : ULONG {
  HT_PATSIZE_2x2 = 0, HT_PATSIZE_2x2_M = 1, HT_PATSIZE_4x4 = 2, HT_PATSIZE_4x4_M = 3,
  HT_PATSIZE_6x6 = 4, HT_PATSIZE_6x6_M = 5, HT_PATSIZE_8x8 = 6, HT_PATSIZE_8x8_M = 7,
  HT_PATSIZE_10x10 = 8, HT_PATSIZE_10x10_M = 9, HT_PATSIZE_12x12 = 10, HT_PATSIZE_12x12_M = 11,
  HT_PATSIZE_14x14 = 12, HT_PATSIZE_14x14_M = 13, HT_PATSIZE_16x16 = 14, HT_PATSIZE_16x16_M = 15,
  HT_PATSIZE_MAX_INDEX = 15,
};
enum : ULONG {
  HT_FORMAT_1BPP = 0, HT_FORMAT_4BPP = 2, HT_FORMAT_4BPP_IRGB = 3, HT_FORMAT_8BPP = 4,
  HT_FORMAT_16BPP = 5, HT_FORMAT_24BPP = 6, HT_FORMAT_32BPP = 7,
};
enum : FLONG {
  HT_FLAG_SQUARE_DEVICE_PEL = 0x00000001, HT_FLAG_HAS_BLACK_DYE = 0x00000002,
  HT_FLAG_ADDITIVE_PRIMS = 0x00000004, HT_FLAG_OUTPUT_CMY = 0x00000100,
};
enum : ULONG { PRIMARY_ORDER_ABC = 0 };

typedef struct _GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;  // millimetres
  ULONG ulVertSize;
  ULONG ulHorzRes;   // pixels
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  FLONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  FLONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  FLONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulDesktopHorzRes;
  ULONG ulDesktopVertRes;
  ULONG ulBltAlignment;
} GDIINFO, *PGDIINFO;
static_assert(sizeof(GDIINFO) == 264);
static_assert(offsetof(GDIINFO, flTextCaps) == 48);
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88);
static_assert(offsetof(GDIINFO, szlPhysSize) == 96);
static_assert(offsetof(GDIINFO, ciDevice) == 108);
static_assert(offsetof(GDIINFO, ulDevicePelsDPI) == 228);
static_assert(offsetof(GDIINFO, ulHTPatternSize) == 236);
static_assert(offsetof(GDIINFO, flHTFlags) == 244);
static_assert(offsetof(GDIINFO, ulDesktopHorzRes) == 252);

// Halftone information of a device as stored in printer data.
typedef struct _DEVHTINFO {
  DWORD HTFlags;
  DWORD HTPatternSize;
  DWORD DevPelsDPI;
  COLORINFO ColorInfo;
} DEVHTINFO, *PDEVHTINFO;
static_assert(sizeof(DEVHTINFO) == 132);

// ---- Device information (DEVINFO)
enum : FLONG {
  GCAPS_BEZIERS = 0x00000001,
  GCAPS_GEOMETRICWIDE = 0x00000002,
  GCAPS_ALTERNATEFILL = 0x00000004,
  GCAPS_WINDINGFILL = 0x00000008,
  GCAPS_HALFTONE = 0x00000010,
  GCAPS_COLOR_DITHER = 0x00000020,
  GCAPS_HORIZSTRIKE = 0x00000040,
  GCAPS_VERTSTRIKE = 0x00000080,
  GCAPS_OPAQUERECT = 0x00000100,
  GCAPS_VECTORFONT = 0x00000200,
  GCAPS_MONO_DITHER = 0x00000400,
  GCAPS_ASYNCCHANGE = 0x00000800,
  GCAPS_ASYNCMOVE = 0x00001000,
  GCAPS_DONTJOURNAL = 0x00002000,
  GCAPS_DIRECTDRAW = 0x00004000,
  GCAPS_ARBRUSHOPAQUE = 0x00008000,
  GCAPS_PANNING = 0x00010000,
  GCAPS_HIGHRESTEXT = 0x00040000,
  GCAPS_PALMANAGED = 0x00080000,
  GCAPS_DITHERONREALIZE = 0x00200000,
  GCAPS_NO64BITMEMACCESS = 0x00400000,
  GCAPS_FORCEDITHER = 0x00800000,
  GCAPS_GRAY16 = 0x01000000,
};

typedef struct _DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  QvHandleField<HPALETTE> hpalDefault;
} DEVINFO, *PDEVINFO;
static_assert(sizeof(DEVINFO) == 296);
static_assert(offsetof(DEVINFO, lfDefaultFont) == 4);
static_assert(offsetof(DEVINFO, lfAnsiVarFont) == 96);
static_assert(offsetof(DEVINFO, lfAnsiFixFont) == 188);
static_assert(offsetof(DEVINFO, cFonts) == 280);
static_assert(offsetof(DEVINFO, cxDither) == 288);
static_assert(offsetof(DEVINFO, hpalDefault) == 292);

// ---- Bitmaps and surfaces
enum : ULONG {
  BMF_1BPP = 1, BMF_4BPP = 2, BMF_8BPP = 3, BMF_16BPP = 4, BMF_24BPP = 5, BMF_32BPP = 6,
  BMF_4RLE = 7, BMF_8RLE = 8,
};
enum : FLONG {
  BMF_TOPDOWN = 0x0001, BMF_NOZEROINIT = 0x0002, BMF_DONTCACHE = 0x0004, BMF_USERMEM = 0x0008,
  BMF_KMSP = 0x0010,
};
enum : USHORT { STYPE_BITMAP = 0, STYPE_DEVICE = 1, STYPE_JOURNAL = 2, STYPE_DEVBITMAP = 3 };

// Drawing calls a driver asks the engine to route to it (EngAssociateSurface).
enum : FLONG {
  HOOK_BITBLT = 0x00000001,
  HOOK_STRETCHBLT = 0x00000002,
  HOOK_PLGBLT = 0x00000004,
  HOOK_TEXTOUT = 0x00000008,
  HOOK_PAINT = 0x00000010,
  HOOK_STROKEPATH = 0x00000020,
  HOOK_FILLPATH = 0x00000040,
  HOOK_STROKEANDFILLPATH = 0x00000080,
  HOOK_LINETO = 0x00000100,
  HOOK_COPYBITS = 0x00000400,
  HOOK_SYNCHRONIZE = 0x00001000,
  HOOK_SYNCHRONIZEACCESS = 0x00004000,
  HOOK_FLAGS = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PLGBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH |
               HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_LINETO | HOOK_COPYBITS | HOOK_SYNCHRONIZE |
               HOOK_SYNCHRONIZEACCESS,
};

typedef struct _SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;   // first scan line (the top one)
  LONG lDelta;     // bytes from one scan line to the next; negative for bottom-up bitmaps
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
} SURFOBJ, *PSURFOBJ;
static_assert(offsetof(SURFOBJ, sizlBitmap) == 4 * sizeof(void*));

// ---- Drawing objects the engine hands to the driver (their records come with their services)
typedef ULONG MIX;
typedef ULONG ROP4;
typedef struct _CLIPOBJ CLIPOBJ;
typedef struct _BRUSHOBJ BRUSHOBJ;
typedef struct _PATHOBJ PATHOBJ;
typedef struct _XLATEOBJ XLATEOBJ;
typedef struct _XFORMOBJ XFORMOBJ;
typedef struct _FONTOBJ FONTOBJ;
typedef struct _STROBJ STROBJ;
typedef struct _LINEATTRS LINEATTRS;
typedef struct _GLYPHDATA GLYPHDATA;

// ---- Palettes
enum : ULONG { PAL_INDEXED = 0x1, PAL_BITFIELDS = 0x2, PAL_RGB = 0x4, PAL_BGR = 0x8 };

// ---- Fonts
enum : FLONG {
  FM_INFO_TECH_TRUETYPE = 0x00000001,
  FM_INFO_TECH_BITMAP = 0x00000002,
  FM_INFO_TECH_STROKE = 0x00000004,
  FM_INFO_TECH_OUTLINE_NOT_TRUETYPE = 0x00000008,
  FM_INFO_ARB_XFORMS = 0x00000010,
  FM_INFO_1BPP = 0x00000020,
  FM_INFO_4BPP = 0x00000040,
  FM_INFO_8BPP = 0x00000080,
  FM_INFO_16BPP = 0x00000100,
  FM_INFO_24BPP = 0x00000200,
  FM_INFO_32BPP = 0x00000400,
  FM_INFO_INTEGER_WIDTH = 0x00000800,
  FM_INFO_CONSTANT_WIDTH = 0x00001000,
  FM_INFO_NOT_CONTIGUOUS = 0x00002000,
  FM_INFO_TECH_MM = 0x00004000,
  FM_INFO_RETURNS_OUTLINES = 0x00008000,
  FM_INFO_RETURNS_STROKES = 0x00010000,
  FM_INFO_RETURNS_BITMAPS = 0x00020000,
  FM_INFO_UNICODE_COMPLIANT = 0x00040000,
  FM_INFO_RIGHT_HANDED = 0x00080000,
  FM_INFO_INTEGRAL_SCALING = 0x00100000,
  FM_INFO_90DEGREE_ROTATIONS = 0x00200000,
  FM_INFO_OPTICALLY_FIXED_PITCH = 0x00400000,
  FM_INFO_DO_NOT_ENUMERATE = 0x00800000,
  FM_INFO_ISOTROPIC_SCALING_ONLY = 0x01000000,
  FM_INFO_ANISOTROPIC_SCALING_ONLY = 0x02000000,
  FM_INFO_FAMILY_EQUIV = 0x08000000,
  FM_INFO_DBCS_FIXED_PITCH = 0x10000000,
  FM_INFO_NONNEGATIVE_AC = 0x20000000,
  FM_INFO_IGNORE_TC_RA_ABLE = 0x40000000,
};
enum : USHORT {
  FM_SEL_ITALIC = 0x0001, FM_SEL_UNDERSCORE = 0x0002, FM_SEL_NEGATIVE = 0x0004,
  FM_SEL_OUTLINED = 0x0008, FM_SEL_STRIKEOUT = 0x0010, FM_SEL_BOLD = 0x0020, FM_SEL_REGULAR = 0x0040,
};

typedef struct _PANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
} PANOSE;
static_assert(sizeof(PANOSE) == 10);

// Font metrics as a stored record: every dp field is a 32-bit offset from the record's start.
typedef struct _IFIMETRICS {
  ULONG cjThis;
  ULONG cjIfiExtra;
  LONG dpwszFamilyName;
  LONG dpwszStyleName;
  LONG dpwszFaceName;
  LONG dpwszUniqueName;
  LONG dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  LONG dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  FLONG flInfo;
  USHORT fsSelection;
  USHORT fsType;
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
} IFIMETRICS, *PIFIMETRICS;
static_assert(sizeof(IFIMETRICS) == 184);
static_assert(offsetof(IFIMETRICS, dpFontSim) == 24);
static_assert(offsetof(IFIMETRICS, jWinCharSet) == 44);
static_assert(offsetof(IFIMETRICS, flInfo) == 48);
static_assert(offsetof(IFIMETRICS, fsSelection) == 52);
static_assert(offsetof(IFIMETRICS, fwdUnitsPerEm) == 56);
static_assert(offsetof(IFIMETRICS, fwdAveCharWidth) == 76);
static_assert(offsetof(IFIMETRICS, fwdUnderscoreSize) == 100);
static_assert(offsetof(IFIMETRICS, chFirstChar) == 108);
static_assert(offsetof(IFIMETRICS, ptlAspect) == 128);
static_assert(offsetof(IFIMETRICS, rclFontBox) == 144);
static_assert(offsetof(IFIMETRICS, panose) == 172);

// Offsets (from the FONTSIM record) of the simulated bold, italic and bold-italic metrics.
typedef struct _FONTSIM {
  LONG dpBold;
  LONG dpItalic;
  LONG dpBoldItalic;
} FONTSIM;
static_assert(sizeof(FONTSIM) == 12);

typedef struct _FD_XFORM {
  FLOATL eXX;
  FLOATL eXY;
  FLOATL eYX;
  FLOATL eYY;
} FD_XFORM, *PFD_XFORM;
static_assert(sizeof(FD_XFORM) == 16);

// Realised font extents. The NT 3.51 engine knows the record up to cxMax (68 bytes); the NT 4.0
// engine the whole record (124 bytes). A driver build takes its own as FD_DEVICEMETRICS.
typedef struct _FD_DEVICEMETRICS_NT35 {
  FLONG flRealizedType;
  POINTE pteBase;
  POINTE pteSide;
  LONG lD;
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
} FD_DEVICEMETRICS_NT35;
static_assert(sizeof(FD_DEVICEMETRICS_NT35) == 68);
static_assert(offsetof(FD_DEVICEMETRICS_NT35, lD) == 20);
static_assert(offsetof(FD_DEVICEMETRICS_NT35, ptlUnderline1) == 32);
static_assert(offsetof(FD_DEVICEMETRICS_NT35, cxMax) == 64);

typedef struct _FD_DEVICEMETRICS_NT40 {
  FLONG flRealizedType;
  POINTE pteBase;
  POINTE pteSide;
  LONG lD;
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
} FD_DEVICEMETRICS_NT40;
static_assert(sizeof(FD_DEVICEMETRICS_NT40) == 124);
static_assert(offsetof(FD_DEVICEMETRICS_NT40, cxMax) == 64);
static_assert(offsetof(FD_DEVICEMETRICS_NT40, fdxQuantized) == 76);
static_assert(offsetof(FD_DEVICEMETRICS_NT40, lNonLinearExtLeading) == 92);
static_assert(offsetof(FD_DEVICEMETRICS_NT40, lMinD) == 116);

#if defined(QV_NT40)
typedef FD_DEVICEMETRICS_NT40 FD_DEVICEMETRICS;
#elif defined(QV_NT35)
typedef FD_DEVICEMETRICS_NT35 FD_DEVICEMETRICS;
#endif

// A glyph set: runs of consecutive Unicode values and their glyph handles. The records hold
// pointers, so their sizes are those of this build (sizeof), not of a stored format.
typedef struct _WCRUN {
  WCHAR wcLow;
  USHORT cGlyphs;
  HGLYPH* phg;
} WCRUN, *PWCRUN;
static_assert(offsetof(WCRUN, phg) == sizeof(void*) && sizeof(WCRUN) == 2 * sizeof(void*));

typedef struct _FD_GLYPHSET {
  ULONG cjThis;
  FLONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  WCRUN awcrun[1];
} FD_GLYPHSET, *PFD_GLYPHSET;
static_assert(offsetof(FD_GLYPHSET, awcrun) == 16);
// Bytes of a glyph set of n runs without its glyph handles.
#define QV_FD_GLYPHSET_SIZE(n) (offsetof(FD_GLYPHSET, awcrun) + (size_t)(n) * sizeof(WCRUN))

// Font queries.
enum : ULONG { QFT_LIGATURES = 1, QFT_KERNPAIRS = 2, QFT_GLYPHSET = 3 };
enum : ULONG { QFD_GLYPHANDBITMAP = 1, QFD_GLYPHANDOUTLINE = 2, QFD_MAXEXTENTS = 3 };
enum : ULONG { QAW_GETWIDTHS = 0, QAW_GETEASYWIDTHS = 1 };
enum : ULONG { FO_HGLYPHS = 0, FO_GLYPHBITS = 1, FO_PATHOBJ = 2 };

// ---- Transforms: notional (or world) space to device space
typedef struct _XFORML {
  FLOATL eM11;  // x' = eM11 x + eM21 y + eDx
  FLOATL eM12;  // y' = eM12 x + eM22 y + eDy
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
} XFORML, *PXFORML;
static_assert(sizeof(XFORML) == 24);

struct _XFORMOBJ {
  ULONG ulReserved;
};

// What XFORMOBJ_iGetXform reports of a matrix.
enum : ULONG { GX_IDENTITY = 0, GX_OFFSET = 1, GX_SCALE = 2, GX_GENERAL = 3 };
// XFORMOBJ_bApplyXform: points (POINTL) to points (POINTL) or to 28.4 points (POINTFIX), or back.
enum : ULONG { XF_LTOL = 0, XF_INV_LTOL = 1, XF_LTOFX = 2, XF_INV_FXTOL = 3 };
constexpr ULONG DDI_ERROR = 0xFFFFFFFF;

typedef struct _POINTFIX {
  FIX x;
  FIX y;
} POINTFIX, *PPOINTFIX;
static_assert(sizeof(POINTFIX) == 8);

// ---- Font objects: a font realised at a size for a device
enum : FLONG {
  FO_TYPE_RASTER = 0x00000001,
  FO_TYPE_DEVICE = 0x00000002,
  FO_TYPE_TRUETYPE = 0x00000004,
  FO_SIM_BOLD = 0x00002000,
  FO_SIM_ITALIC = 0x00004000,
  FO_EM_HEIGHT = 0x00008000,
};

struct _FONTOBJ {
  ULONG iUniq;            // the realisation; never 0
  ULONG iFace;            // the device font index (1 upwards)
  ULONG cxMax;            // widest glyph in dots
  FLONG flFontType;       // FO_TYPE_* and FO_SIM_*
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;        // 0 for a device font
  SIZEL sizLogResPpi;     // the device's resolution
  ULONG ulStyleSize;      // points
  PVOID pvConsumer;       // the driver's
  PVOID pvProducer;       // the font producer's
};

// A glyph image: the origin of its top-left pixel relative to the character origin, then
// rows of 1-bit pixels, each row padded to a byte.
typedef struct _GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];
} GLYPHBITS;
static_assert(offsetof(GLYPHBITS, aj) == 16);

typedef union _GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
} GLYPHDEF;

// A 32.32 fixed-point point.
typedef struct _POINTQF {
  LARGE_INTEGER x;
  LARGE_INTEGER y;
} POINTQF, *PPOINTQF;
static_assert(sizeof(POINTQF) == 16);

struct _GLYPHDATA {
  GLYPHDEF gdf;           // the glyph's image or outline; NULL when not asked for
  HGLYPH hg;
  FIX fxD;                // advance along the baseline, 28.4
  FIX fxA;                // prebearing
  FIX fxAB;               // prebearing plus ink width
  FIX fxInkTop;           // above the baseline, 28.4
  FIX fxInkBottom;        // below the baseline (negative below)
  RECTL rclInk;           // ink box in device pixels
  POINTQF ptqD;           // advance vector in device space
};
static_assert(offsetof(GLYPHDATA, hg) == sizeof(void*));

// How DrvDitherColor answers.
enum : ULONG { DCR_SOLID = 0, DCR_DRIVER = 1, DCR_HALFTONE = 2 };

// ---- Documents
enum : ULONG { HS_DDI_MAX = 6 };  // standard hatch patterns offered at DrvEnablePDEV
enum : FLONG { ED_ABORTDOC = 1 };

// ---- Entries the engine calls (the driver registers them by index)
typedef BOOL (*PFN_DrvEnableDriver)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
typedef void (*PFN_DrvDisableDriver)(void);
typedef DHPDEV (*PFN_DrvEnablePDEV)(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                    ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                    LPWSTR pwszDeviceName, HANDLE hDriver);
typedef void (*PFN_DrvCompletePDEV)(DHPDEV dhpdev, HDEV hdev);
typedef void (*PFN_DrvDisablePDEV)(DHPDEV dhpdev);
typedef HSURF (*PFN_DrvEnableSurface)(DHPDEV dhpdev);
typedef void (*PFN_DrvDisableSurface)(DHPDEV dhpdev);
typedef BOOL (*PFN_DrvResetPDEV)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
typedef BOOL (*PFN_DrvStartDoc)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
typedef BOOL (*PFN_DrvEndDoc)(SURFOBJ* pso, FLONG fl);
typedef BOOL (*PFN_DrvStartPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvSendPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvStartBanding)(SURFOBJ* pso, POINTL* pptl);
typedef BOOL (*PFN_DrvNextBand)(SURFOBJ* pso, POINTL* pptl);
typedef ULONG (*PFN_DrvEscape)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
typedef PIFIMETRICS (*PFN_DrvQueryFont)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid);
typedef PVOID (*PFN_DrvQueryFontTree)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid);
typedef LONG (*PFN_DrvQueryFontData)(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv,
                                     ULONG cjSize);
typedef BOOL (*PFN_DrvQueryAdvanceWidths)(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths,
                                          ULONG cGlyphs);
typedef ULONG (*PFN_DrvGetGlyphMode)(DHPDEV dhpdev, FONTOBJ* pfo);
