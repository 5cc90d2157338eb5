// Graphics records shared by the engine, the driver and the window system: points, logical
// fonts and their constants, device technologies, colour adjustment and colour information,
// and the GDI handle types both sides hand out.
#pragma once
#include "platform/kernel/types.h"
#include "platform/spooler/spooler.h"  // RECTL, SIZEL

typedef ULONG FLONG;
typedef LONG FIX;      // 28.4 fixed point
typedef SHORT FWORD;   // font design units
typedef LONG LDECI4;   // fixed point with four decimal places
typedef FLOAT FLOATL;

// Handles the engine and the window system share: engine bitmaps and display bitmaps are both
// HBITMAP, engine palettes and display palettes both HPALETTE.
struct HPALETTE__;
typedef HPALETTE__* HPALETTE;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;
static_assert(sizeof(POINTL) == 8);

typedef struct _POINTE {
  FLOATL x;
  FLOATL y;
} POINTE, *PPOINTE;
static_assert(sizeof(POINTE) == 8);

// ---- Logical font
#define LF_FACESIZE 32
typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
static_assert(sizeof(LOGFONTW) == 92);
static_assert(offsetof(LOGFONTW, lfItalic) == 20);
static_assert(offsetof(LOGFONTW, lfFaceName) == 28);

inline constexpr LONG FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
                      FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900;
inline constexpr BYTE
  ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, SHIFTJIS_CHARSET = 128, HANGEUL_CHARSET = 129,
  GB2312_CHARSET = 134, CHINESEBIG5_CHARSET = 136, OEM_CHARSET = 255;
inline constexpr BYTE
  OUT_DEFAULT_PRECIS = 0, OUT_STRING_PRECIS = 1, OUT_CHARACTER_PRECIS = 2, OUT_STROKE_PRECIS = 3,
  OUT_TT_PRECIS = 4, OUT_DEVICE_PRECIS = 5, OUT_RASTER_PRECIS = 6, OUT_TT_ONLY_PRECIS = 7;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0, CLIP_CHARACTER_PRECIS = 1, CLIP_STROKE_PRECIS = 2;
inline constexpr BYTE DEFAULT_QUALITY = 0, DRAFT_QUALITY = 1, PROOF_QUALITY = 2;
// lfPitchAndFamily: a pitch in the low bits or'ed with a family.
inline constexpr BYTE DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2;
inline constexpr BYTE
  FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30, FF_SCRIPT = 0x40, FF_DECORATIVE = 0x50;

// ---- Device technologies (GDIINFO ulTechnology, GetDeviceCaps TECHNOLOGY)
inline constexpr int DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_RASCAMERA = 3, DT_CHARSTREAM = 4;

// ---- Colour adjustment (halftoning)
typedef struct tagCOLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
} COLORADJUSTMENT, *PCOLORADJUSTMENT, *LPCOLORADJUSTMENT;
static_assert(sizeof(COLORADJUSTMENT) == 24);
static_assert(offsetof(COLORADJUSTMENT, caContrast) == 16);

// ---- Device colour information (chromaticities in 1/10000)
typedef struct _CIECHROMA {
  LDECI4 x;
  LDECI4 y;
  LDECI4 Y;
} CIECHROMA;
static_assert(sizeof(CIECHROMA) == 12);

typedef struct _COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LDECI4 RedGamma;
  LDECI4 GreenGamma;
  LDECI4 BlueGamma;
  LDECI4 MagentaInCyanDye;
  LDECI4 YellowInCyanDye;
  LDECI4 CyanInMagentaDye;
  LDECI4 YellowInMagentaDye;
  LDECI4 CyanInYellowDye;
  LDECI4 MagentaInYellowDye;
} COLORINFO, *PCOLORINFO;
static_assert(sizeof(COLORINFO) == 120);
static_assert(offsetof(COLORINFO, RedGamma) == 84);

// ---- Text capabilities (GDIINFO flTextCaps)
enum : FLONG {
  TC_OP_CHARACTER = 0x00000001, TC_OP_STROKE = 0x00000002, TC_CP_STROKE = 0x00000004,
  TC_CR_90 = 0x00000008, TC_CR_ANY = 0x00000010, TC_SF_X_YINDEP = 0x00000020,
  TC_SA_DOUBLE = 0x00000040, TC_SA_INTEGER = 0x00000080, TC_SA_CONTIN = 0x00000100,
  TC_EA_DOUBLE = 0x00000200, TC_IA_ABLE = 0x00000400, TC_UA_ABLE = 0x00000800,
  TC_SO_ABLE = 0x00001000, TC_RA_ABLE = 0x00002000, TC_VA_ABLE = 0x00004000,
  TC_RESERVED = 0x00008000, TC_SCROLLBLT = 0x00010000,
};

// ---- Binary raster operations (pen and destination), 1 to 16
inline constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
                     R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
                     R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

// ---- Printer escapes
enum : ULONG {
  QUERYESCSUPPORT = 8, GETPHYSPAGESIZE = 12, GETPRINTINGOFFSET = 13, PASSTHROUGH = 19,
  GETTECHNOLOGY = 20,
};

// Stretching modes (engine and window system).
inline constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
