// Graphics device interface of the stand-in window system: device contexts of windows and
// memory DCs, pens, brushes, fonts, bitmaps and DIBs, as far as dialogs and their previews
// draw. A window DC records its calls (readable through platform/user/script.h); a memory DC
// draws into the bitmap selected into it, so that bitmaps can be stretched and read back.
// The display is 32 bits per pixel without a palette.
#pragma once
#include "platform/user/windef.h"

// LOGFONTW and the font constants are the engine's (platform/engine/gditypes.h).
typedef struct tagLOGFONTA {
  // lfHeight comes first. In the assertion below, the five LONGs take 20 bytes, the eight BYTEs
  // take 8 and the face name takes the other 32, for 60 in all.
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
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
// The assertion holds only if LF_FACESIZE is 32 and the compiler adds no padding, so a LOGFONTA
// keeps the same size as the 60-byte layout it mirrors.
static_assert(sizeof(LOGFONTA) == 60);

typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
// The narrow form differs from TEXTMETRICW only in its four character fields. They are BYTEs here
// instead of WCHARs, so a narrow call can report no character above 255.
typedef struct tagTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;

// These are distinct bits of the DWORD font type that EnumFontsW and EnumFontFamiliesW hand to the
// callback. Test each one with a mask, not by equality.
inline constexpr DWORD RASTER_FONTTYPE = 1, DEVICE_FONTTYPE = 2, TRUETYPE_FONTTYPE = 4;

// Bitmaps and DIBs.
#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  // bfOffBits is the byte offset from the start of the file to the pixels. It lies past the
  // information header and any colour table.
  DWORD bfOffBits;
} BITMAPFILEHEADER, *PBITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)
// Packing to 2 keeps each DWORD right after the WORD before it: 2 + 4 + 2 + 2 + 4 = 14 bytes, the
// header's size in a file. With natural alignment, bfSize would move to offset 4 and the struct
// would grow to 16, which would misplace every field after bfType when a file header is read into
// it.
static_assert(sizeof(BITMAPFILEHEADER) == 14);

typedef struct tagBITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
} BITMAPCOREHEADER, *PBITMAPCOREHEADER, *LPBITMAPCOREHEADER;
// bcSize (12 here) and biSize (40 for BITMAPINFOHEADER) sit in the same first DWORD. That first
// value is what tells the two header layouts apart in a packed DIB.
static_assert(sizeof(BITMAPCOREHEADER) == 12);

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // In the DIB format, a positive height stores rows bottom-up and a negative one stores them
  // top-down. The number of rows is the absolute value.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  // biClrUsed is the number of colour-table entries. Zero means the full table for the bit count,
  // for example 256 entries at 8 bits.
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40);

typedef struct tagRGBQUAD { BYTE rgbBlue; BYTE rgbGreen; BYTE rgbRed; BYTE rgbReserved; } RGBQUAD, *LPRGBQUAD;
typedef struct tagRGBTRIPLE { BYTE rgbtBlue; BYTE rgbtGreen; BYTE rgbtRed; } RGBTRIPLE, *LPRGBTRIPLE;
// RGBTRIPLE has no reserved byte. The assertion guards against padding to 4, which would put every
// entry after the first at the wrong offset in an array of triples.
static_assert(sizeof(RGBTRIPLE) == 3);
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // The colour table runs on past the struct. For an 8-bit DIB with 256 colours, allocate 40 + 256
  // * 4 = 1064 bytes, not sizeof(BITMAPINFO).
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

// What GetObject gives for a bitmap (bmBits is NULL for device bitmaps).
typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // bmWidthBytes counts the bytes per row including padding. Rows therefore start bmWidthBytes
  // apart, which can be more than bmWidth times the bytes per pixel.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagLOGBRUSH { UINT lbStyle; COLORREF lbColor; ULONG_PTR lbHatch; } LOGBRUSH, *LPLOGBRUSH;
// lopnWidth is a POINT, but only its x member gives the pen's width.
typedef struct tagLOGPEN { UINT lopnStyle; POINT lopnWidth; COLORREF lopnColor; } LOGPEN, *LPLOGPEN;

typedef struct tagPALETTEENTRY { BYTE peRed; BYTE peGreen; BYTE peBlue; BYTE peFlags; } PALETTEENTRY, *LPPALETTEENTRY;
typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  // palPalEntry continues past the struct, like bmiColors. For 16 entries, allocate 4 + 16 * 4 =
  // 68 bytes (two WORDs, then the entries), although sizeof(LOGPALETTE) is only 8.
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE;

// These are the values of biCompression. BI_RGB means the pixels are stored uncompressed.
inline constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
// CBM_INIT is the flag for CreateDIBitmap's init argument. With it, the new bitmap is filled from
// bits and info; without it, those two are not read.
inline constexpr DWORD CBM_INIT = 4;

// Raster operations.
inline constexpr DWORD
  SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
  SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA,
  MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
  DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
// The binary raster operations R2_* are the engine's (platform/engine/gditypes.h).
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;
// The TA_ codes are not all single bits. TA_CENTER (6) contains TA_RIGHT's bit 2, and TA_BASELINE
// (24) contains TA_BOTTOM's 8. Compare after masking, for example (align & TA_CENTER) == TA_RIGHT,
// because align & TA_RIGHT is also true for centred text. The zero codes can only be chosen by
// leaving their bits clear.
inline constexpr UINT
  TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8,
  TA_BASELINE = 24;
// These are option bits for ExtTextOutW. ETO_OPAQUE fills rect with the background colour and
// ETO_CLIPPED keeps the text inside rect, so both need a rect.
inline constexpr UINT ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004;

// Stock objects.
inline constexpr int
  WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
  HOLLOW_BRUSH = NULL_BRUSH, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, OEM_FIXED_FONT = 10,
  ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12, SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14, DEFAULT_PALETTE = 15,
  SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17;
// These are brush styles for LOGBRUSH.lbStyle; BS_NULL and BS_HOLLOW are the same value. Button
// styles in winuser.h use the same BS_ prefix with overlapping values, so a bare number doesn't
// tell which set it belongs to.
inline constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
inline constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
             PS_INSIDEFRAME = 6;
// These are the kinds that GetObjectType reports and GetCurrentObject takes. OBJ_DC and OBJ_MEMDC
// tell a window DC from a memory DC.
inline constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8,
             OBJ_MEMDC = 10;
// These are the results of SelectClipRgn, IntersectClipRect and GetClipBox. RGN_ERROR is 0, so a
// plain truth test treats failure as false and every kind of region as success.
inline constexpr int NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3, RGN_ERROR = 0;
// GDI_ERROR is a 32-bit unsigned value, used for results that are numbers.
#define GDI_ERROR 0xFFFFFFFFu
// HGDI_ERROR casts -1 through LONG_PTR, so every bit of the handle is set. On a 64-bit build a
// handle never equals GDI_ERROR, so compare handles with HGDI_ERROR.
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

// GetDeviceCaps indexes (the TECHNOLOGY codes DT_* are in gditypes.h).
inline constexpr int
  DRIVERVERSION = 0, TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12,
  PLANES = 14, NUMBRUSHES = 16, NUMPENS = 18, NUMFONTS = 22, NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88,
  LOGPIXELSY = 90, SIZEPALETTE = 104, NUMRESERVED = 106, COLORRES = 108;
// These are bits of the result of GetDeviceCaps(dc, RASTERCAPS). Test each one with a mask.
inline constexpr int RC_BITBLT = 1, RC_PALETTE = 0x0100, RC_DIBTODEV = 0x0200, RC_STRETCHBLT = 0x0800,
             RC_STRETCHDIB = 0x2000;

// The callback gets a font's description, its metrics, the *_FONTTYPE bits and the data value
// given to the enumeration call. A nonzero return lets the enumeration go on and zero stops it.
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

extern "C" {

// ---- Device contexts
QV_API HDC CreateCompatibleDC(HDC dc);
QV_API BOOL DeleteDC(HDC dc);
// The result numbers the saved state. RestoreDC with that number brings the state back and drops
// any state saved after it.
QV_API int SaveDC(HDC dc);
QV_API BOOL RestoreDC(HDC dc, int saved);
QV_API int GetDeviceCaps(HDC dc, int index);
// The result is the object that obj replaces. Select it back before deleting obj or the DC, so
// that no deleted object stays selected.
QV_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
QV_API HGDIOBJ GetCurrentObject(HDC dc, UINT type);
QV_API BOOL DeleteObject(HGDIOBJ obj);
QV_API HGDIOBJ GetStockObject(int which);
// For a bitmap, out receives a BITMAP. The result is the number of bytes written.
QV_API int GetObjectW(HGDIOBJ obj, int size, LPVOID out);
QV_API int GetObjectA(HGDIOBJ obj, int size, LPVOID out);
QV_API DWORD GetObjectType(HGDIOBJ obj);

// Each Set call here returns the value it replaces, so a caller can put the DC back as it found
// it.
QV_API COLORREF SetTextColor(HDC dc, COLORREF color);
QV_API COLORREF GetTextColor(HDC dc);
QV_API COLORREF SetBkColor(HDC dc, COLORREF color);
QV_API COLORREF GetBkColor(HDC dc);
// mode is TRANSPARENT or OPAQUE. OPAQUE fills behind text with the background colour.
QV_API int SetBkMode(HDC dc, int mode);
QV_API int GetBkMode(HDC dc);
QV_API int SetStretchBltMode(HDC dc, int mode);
QV_API int GetStretchBltMode(HDC dc);
QV_API UINT SetTextAlign(HDC dc, UINT align);
// mix takes the engine's R2_ codes from gditypes.h.
QV_API int SetROP2(HDC dc, int mix);

// ---- Pens, brushes, regions and clipping
QV_API HPEN CreatePen(int style, int width, COLORREF color);
QV_API HBRUSH CreateSolidBrush(COLORREF color);
QV_API HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
QV_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
QV_API HRGN CreateRectRgnIndirect(const RECT* rect);
// A NULL rgn removes clipping. The result is one of the region kinds above.
QV_API int SelectClipRgn(HDC dc, HRGN rgn);
QV_API int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
QV_API int GetClipBox(HDC dc, LPRECT rect);

// ---- Drawing
QV_API BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
// LineTo draws from the current position set by MoveToEx to (x, y), leaving out the end pixel,
// then makes (x, y) the current position.
QV_API BOOL LineTo(HDC dc, int x, int y);
// The outline uses the selected pen and the inside the selected brush. right and bottom are
// exclusive.
QV_API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
QV_API BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// Polyline draws count - 1 segments, for example 3 points give 2 lines. Polygon also closes back
// to the first point and fills.
QV_API BOOL Polyline(HDC dc, const POINT* points, int count);
QV_API BOOL Polygon(HDC dc, const POINT* points, int count);
QV_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
QV_API COLORREF GetPixel(HDC dc, int x, int y);
QV_API BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
QV_API BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
// StretchBlt scales the sw by sh source rectangle to w by h, for example 100 by 50 into 200 by 100
// doubles both sides. The mode chosen with SetStretchBltMode decides how pixels are merged when
// shrinking.
QV_API BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
// The source is the bits and info of a DIB in memory, not a DC. The result is the number of rows
// copied.
QV_API int StretchDIBits(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                         const BITMAPINFO* info, UINT usage, DWORD rop);
QV_API int SetDIBitsToDevice(HDC dc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT startScan, UINT lines,
                             const void* bits, const BITMAPINFO* info, UINT usage);

// ---- Text
QV_API HFONT CreateFontIndirectW(const LOGFONTW* font);
QV_API HFONT CreateFontIndirectA(const LOGFONTA* font);
// The arguments are the LOGFONTW fields in their order, with face as the face name.
QV_API HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
QV_API BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW tm);
QV_API BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA tm);
// count is in characters, so text need not be terminated.
QV_API BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
QV_API BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
QV_API BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
QV_API BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
// dx, when given, holds count advances, one per character, used in place of the font's widths.
QV_API BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                        const INT* dx);
// The system's fonts: one call per face (the list is a platform setting, see script.h).
QV_API int EnumFontsW(HDC dc, LPCWSTR face, FONTENUMPROCW proc, LPARAM data);
QV_API int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM data);

// ---- Bitmaps
QV_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
QV_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
QV_API HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage);
// The result is the number of scan lines copied, so 0 means failure.
QV_API int GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lines, LPVOID bits, LPBITMAPINFO info,
                     UINT usage);
QV_API int SetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                     UINT usage);

// ---- Palettes (the display has none; these keep what is asked and change nothing)
QV_API HPALETTE CreatePalette(const LOGPALETTE* palette);
// The result is the palette that was selected before.
QV_API HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
QV_API UINT RealizePalette(HDC dc);
QV_API UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries);

}  // extern "C"
