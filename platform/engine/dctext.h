// Text on the engine's road for the host and the tests (not part of what the driver sees):
// a logical font realised for a device context, the string object built for it, and the
// text call of a device context, which reaches the driver's hooked DrvTextOut or else the
// engine's EngTextOut.
#pragma once
#include "platform/engine/dc.h"
#include "platform/engine/image.h"
#include "platform/engine/text.h"

extern "C" {

// Draws count characters of str in the logical font lf at (x, y) on the device context's
// surface (inside a page).
// - Font: the device font whose family name equals lfFaceName (DrvQueryFont over the
//   driver's fonts, DEVINFO cFonts of them) when the driver offers one, else a TrueType face
//   of the platform ("DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"; any other name:
//   the sans face, monospaced for FIXED_PITCH, serif for FF_ROMAN). lfHeight, lfWidth,
//   lfEscapement (tenths of a degree counter-clockwise), lfWeight (600 up: bold) and lfItalic
//   as QvEngRealizeFont takes them; bold and italic are simulated when the face lacks them.
// - Placement: (x, y) is the top-left corner of the first character's cell (the ascender
//   above the baseline), turned with the escapement; characters follow by the advances the
//   font reports (a device font: DrvQueryFontData QFD_GLYPHANDBITMAP of each glyph).
//   Characters a device font's glyph set lacks print as the face's default character; a
//   surrogate pair is one character (U+FFFD in the string's text).
// - textColor and bkColor are palette entries (red in the low byte: 0x00BBGGRR); opaque fills the string's background box with
//   bkColor first. lfUnderline and lfStrikeOut add the bars as extra rectangles. At angles
//   other than 0, 90, 180 and 270 degrees the box (the cells from the ascender to the
//   descender) and the bars are filled as paths (QvEngFillPath): the box before the text,
//   which then has no opaque rectangle, the bars after it.
// - pco (NULL: none) is cut to the surface; a string outside it draws nothing (TRUE).
// count 0 draws nothing and succeeds. FALSE for a bad call (no page, count > 0 without str,
// lf NULL), no memory or the driver's or the engine's failure (QvEngLastFailure).
QV_API BOOL QvEngTextOut(QvDC* dc, const LOGFONTW* lf, LONG x, LONG y, const WCHAR* str, ULONG count,
                         ULONG textColor, BOOL opaque, ULONG bkColor, CLIPOBJ* pco);

// The most glyphs a batch of a string holds (0: the engine's default of 256); for tests of
// strings that span batches. Strings made afterwards use it.
QV_API void QvEngSetTextBatchLimit(ULONG glyphs);

// A TrueType face realised as a font object not tied to a device: the face file's metrics at
// the resolutions ppiX and ppiY (lf as above). NULL when no face file is found or no memory.
QV_API FONTOBJ* QvEngCreateTrueTypeFont(const LOGFONTW* lf, LONG ppiX, LONG ppiY);

// A string object of a font object for tests: positions from (x, y) (the first character's
// origin on the baseline) by the font's advances (a device font's through the driver of dc,
// which may then not be NULL), with the background box and the flags as QvEngTextOut makes
// them. Freed with QvEngDeleteString. NULL for bad arguments or no memory.
QV_API STROBJ* QvEngCreateString(QvDC* dc, FONTOBJ* pfo, LONG x, LONG y, const WCHAR* str, ULONG count);
QV_API void QvEngDeleteString(STROBJ* pstro);

}  // extern "C"
