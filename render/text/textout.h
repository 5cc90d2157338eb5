// Text output with the printer's fonts: font selection, the device-font string writers and the
// hand-off points to the writers of TrueType glyph images, substituted fonts and barcodes.
#pragma once
#include "platform/engine/draw.h"
#include "platform/engine/text.h"

struct PDEV;
struct FontSelectState;
struct DeviceFontRecord;
struct OutputChannel;
struct PrinterStateCache;
struct PageSettings;

// Selects device font record (1-based index) for the font object pfo, whose metrics are pifi
// and transform pxo: a full selection when the state asks for one, else only the changes.
// 1 (also when the record has no metrics).
BOOL QVSelectFont(PDEV* pdev, const PageSettings* page, FontSelectState* state, OutputChannel* channel,
                  FONTOBJ* pfo, ULONG record, IFIMETRICS* pifi, XFORMOBJ* pxo);
// The selection command, height, width, slant and rotation of the record, each only when it
// changed (all of them with force); 1 when anything was sent, 0 when nothing changed or the
// record has no metrics.
BOOL QVUSFontSelect(PDEV* pdev, FontSelectState* state, OutputChannel* channel, FONTOBJ* pfo, XFORMOBJ* pxo,
                    ULONG record, IFIMETRICS* pifi, BOOL force);
// One run of glyphs through the writer of its font; FALSE on failure.
BOOL QVDrawGlyphs(PDEV* pdev, BOOL newGeneration, BOOL transparent, const PageSettings* page,
                  PrinterStateCache* stateCache, FontSelectState* state, OutputChannel* channel, ULONG count,
                  GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro, LPWSTR unicodeText, ULONG record,
                  IFIMETRICS* pifi, XFORMOBJ* pxo);
// Where a glyph of the font whose origin lies outside prints nothing: the page of the call's
// surface grown by twice the longest reach of a glyph from its origin (its em, its widest
// advance, its box) and 16 dots. All positions without a surface.
RECTL QVGlyphRoom(PDEV* pdev, FONTOBJ* pfo);
// Whether p lies past the side of room that a run moving by (dx, dy) each glyph heads for:
// every later glyph of the run lies there too.
BOOL QVPastRoom(const RECTL& room, POINTL p, LONG dx, LONG dy);
// The device-font string writers: characters at a fixed increment, or each at its position.
// FALSE when the record's code table cannot be read.
BOOL QVPDFastWriteStrings(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro,
                          ULONG record, IFIMETRICS* pifi, XFORMOBJ* pxo);
BOOL QVPDWriteStrings(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro, ULONG record,
                      IFIMETRICS* pifi, XFORMOBJ* pxo);
// The bytes to send for one code (through the code table of size bytes, or none) and their
// number in *length; *code becomes the font's default character when it lies outside the
// font's range. The bytes live in the table or in *code.
const BYTE* QVTransCode(const IFIMETRICS* pifi, WORD* code, const BYTE* codeTable, DWORD tableSize, DWORD* length);
// Writes the bytes to the channel (converted from Shift-JIS to JIS first with toJis; no caller
// sets it).
void QVLocMojiKaku(OutputChannel* channel, const BYTE* bytes, DWORD length, BOOL toJis);
// A relative move of (dx, dy) dots turned with the text's orientation.
void QVRelativeMove(OutputChannel* channel, LONG dx, LONG dy, XFORMOBJ* pxo);

// ---- TrueType fonts replaced by device fonts
// The 1-based index of the device font that replaces the TrueType font pfo, or 0: a device
// font of the same family, else one the printer's substitution table (or the model's default
// pairs) names for the family; the best by QVCheckFontAttribute, the lower index on a tie.
ULONG QVGetSubstFontID(PDEV* pdev, FONTOBJ* pfo);
// The mismatch of device font metrics with the style the TrueType font asks for (lower is
// better): 32 not italic, 2 no italic simulation, 16 not bold, 1 no bold simulation.
ULONG QVCheckFontAttribute(const IFIMETRICS* trueTypeMetrics, const IFIMETRICS* deviceMetrics, FONTOBJ* pfo);
// The substituted run in device font record: at a fixed increment, or each character at its
// position. The characters are the run's Unicode text through the printer's code table (an
// unknown one prints '.'); FALSE without text, metrics or code table.
BOOL QVSubstFastWriteStrings(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro,
                             ULONG record, IFIMETRICS* trueTypeMetrics, XFORMOBJ* pxo, LPCWSTR unicodeText);
BOOL QVSubstWriteStrings(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro,
                         ULONG record, IFIMETRICS* trueTypeMetrics, XFORMOBJ* pxo, LPCWSTR unicodeText);

