// Barcode fonts: the families, the run context, the symbology encoders and the layout steps
// that turn a run of barcode text into bar elements and human-readable characters.
#pragma once
#include "platform/engine/text.h"

struct PDEV;

enum : WORD {
  QV_BAR_FIRST = 500,  // string id of the first family name
  QV_BAR_LAST = 525,
  QV_BAR_CODE128 = 508,
  QV_BAR_POSTAL = 517,
  QV_BAR_BACKUP = 512,  // glyphs kept for a continuation, and the longest run encoded
};

// Symbology groups.
enum : BYTE {
  QV_BARG_JAN8 = 1,
  QV_BARG_JAN13,
  QV_BARG_CODE39,
  QV_BARG_CODE128,
  QV_BARG_ITF,
  QV_BARG_NW7,
  QV_BARG_POST,
  QV_BARG_UPCA,
  QV_BARG_UPCE,
};

// Layout kinds: the families that share width, height and OCR-B rules.
enum : BYTE {
  QV_BARL_JAN8 = 1,   // JAN-8, EAN-8
  QV_BARL_JAN8S,      // JAN-8 Short
  QV_BARL_JAN13,      // JAN-13, EAN-13
  QV_BARL_JAN13S,     // JAN-13 Short
  QV_BARL_UPCA,
  QV_BARL_UPCE,
  QV_BARL_CODE39,     // Code39, Code39 CD
  QV_BARL_CODE39N,    // their Num families
  QV_BARL_CODE128,
  QV_BARL_ITF,        // ITF, ITF CD
  QV_BARL_ITFN,       // their Num families
  QV_BARL_NW7,        // NW-7, NW-7 CD, Codabar, Codabar CD
  QV_BARL_NW7N,       // their Num families
  QV_BARL_POST,
};

// Constants of one family.
struct BarFamily {
  WORD wId;
  BYTE bGroup;
  BYTE bLayout;
  BYTE bRow;         // row of the front and back offset tables
  BYTE bCheck;       // the check character is printed
  BYTE bOcrb;        // the human-readable line is printed
  WORD wLeast;       // least size in decipoints
  WORD wMost;        // largest size in decipoints, 0 = none
  WORD wAdvance;     // screen advance A (for a digit in Code128)
  WORD wAdvance2;    // screen advance of the other characters (Code128, postal letters)
  WORD wCellF;       // cell factor F; 0 = the cell is the em
  WORD wModuleMul;   // module = round(cell x mul / div)
  WORD wModuleDiv;
};
// The constants of family id, or nullptr.
const BarFamily* QVBARFamily(WORD id);

// The run context of one barcode run.
struct BarInfo {
  WORD wFamily;
  LONG lElements;     // bar elements produced
  LONG lOcrb;         // OCR-B characters produced
  DWORD dwParity;     // parity pattern (JAN-13, UPC-E), start and stop (NW-7)
  LONG lWork;         // encoder state
  WORD wQuiet;
  WORD wOcrbLead;
  WORD wBarHeight;
  WORD wCell;
  WORD wEm;
  WORD wRowHeight;
  WORD wTotalWidth;
  SHORT sSum[2];      // running check sums, reduced at every step; the check value ends in sSum[0]
  WORD wChars;
  LONG lStep;
  BYTE abMap[256];    // character code -> glyph handle
  LONG lOrientation;
  WORD wCharFamily;   // the family abChar was made for (by QVBARGlyphToChar), 0 none
  BYTE abChar[256];   // glyph handle -> its valid character code, 0 none
};

// What a barcode run ending a text call leaves for the next call of the same device.
struct BarCont {
  LONG lFlag;          // this call continues the saved run
  WORD wFamily;        // family of the saved run, 0 for none
  POINTL ptlFirst;     // position of the saved run's first glyph
  POINTL ptlOrigin;    // image origin of that glyph
  POINTL ptlNext;      // where the next glyph is expected
  ULONG ulSaved;       // glyphs saved
  LONG lSymbol;        // the saved run was printed as a whole symbol
  RECTL rclInk;        // where that symbol's ink may lie (right and bottom inclusive)
  HGLYPH ahBackUp[QV_BAR_BACKUP];
  POINTL aptlBackUp[QV_BAR_BACKUP];  // where each saved glyph was drawn
};

// What the text call that draws barcode runs lends them: its clip, whether that clip is the
// printer's clip path and still in force, the fill of its background box, and the clip
// rectangle it draws under when it walks its clip rectangle by rectangle.
typedef BOOL (*PFN_QVBARBACKGROUND)(PVOID context, const RECTL* box);
struct BarCall {
  CLIPOBJ* pco;                    // the call's clip object, NULL outside a text call
  LONG lPathClip;                  // 1: the call's clip went to the printer as its clip path
  LONG lPathEnded;                 // 1: a symbol has ended that clip path
  PFN_QVBARBACKGROUND pfnBackground;  // fills a box with the background, NULL for transparent text
  PVOID pvBackground;
  LONG lWalk;                      // 1: the glyphs are drawn under rclWalk, one of the clip's rectangles
  RECTL rclWalk;                   // that rectangle, right and bottom inclusive
  LONG lRepeat;                    // 1: a later rectangle of the walk: the call's symbols are drawn already
  LONG lCut;                       // 1: glyphs that the clip cuts were drawn under this rectangle
  LONG lHidden;                    // 1: the clip shows none of the call: only its symbols are drawn
};

// Division rounding half up.
ULONG QVuldiv(ULONG a, ULONG b);

// ---- Symbologies
// The character-to-glyph map of the family's group.
void QVBARGlyphToChar(BarInfo* bi);
// 1 when the screen character is one of the group's valid characters.
BOOL QVBARValidChar(BYTE group, BYTE c);
// The screen character that glyph handle hg draws in the group, 0 when it is not a valid one.
BYTE QVBARGlyphChar(const BarInfo* bi, HGLYPH hg);
// Count rules of the group for a run of valid screen characters: 1 when they make a symbol,
// 2 when not (also for a run longer than the longest one encoded).
LONG QVBARCheckCount(BarInfo* bi, const BYTE* chars, ULONG count);
// Room the element and OCR-B arrays of a run of count characters need.
ULONG QVBARElementRoom(ULONG count);
// Encodes a run that passed the count rules into glyph handles of bar elements and OCR-B
// characters (arrays of QVBARElementRoom entries); the element count (0 = failure).
LONG QVBARChange(BarInfo* bi, const BYTE* chars, ULONG count, HGLYPH* elements, HGLYPH* ocrb);

// ---- Layout
// The cell from the em, and the module from the cell.
WORD QVBARFontWidths(BarInfo* bi);
WORD QVBARBaseFontWidths(const BarInfo* bi);
// Widths of the elements and OCR-B characters; the total width goes to bi. 0 when the symbol
// is wider than the layout can hold.
BOOL QVBARCharWidths(BarInfo* bi, const HGLYPH* elements, const HGLYPH* ocrb, WORD cell, WORD* elementWidths,
                     WORD* ocrbWidths);
// Quiet zone, OCR-B lead, row height and bar height; the number of rows.
LONG QVBARCalHeight(BarInfo* bi, const WORD* elementWidths);
// The screen advance of glyph hg in dots.
LONG QVBARScreenAdvance(const BarInfo* bi, HGLYPH hg);
// 1 when glyph i lies where the advance of glyph i - 1 puts it (glyph 0 always).
BOOL QVBARLineCheck(const BarInfo* bi, const GLYPHPOS* glyphs, ULONG i);
// Size check: the em in decipoints at dpi must reach the family's least size (and not pass its
// largest). 1 when it does.
BOOL QVBARSizeCheck(const BarInfo* bi, ULONG dpi);
// Recognition of a call's glyphs in family id at em dots, dpi and orientation (tenths of a
// degree): fills bi (map, cell) and runs (one entry per glyph, zero-filled by the caller: a
// count per run of valid glyphs, 0 for a glyph that is not valid). 1 when a run was found.
BOOL QVBARCheckRuns(BarInfo* bi, WORD id, ULONG em, ULONG dpi, LONG orientation, const GLYPHPOS* glyphs, ULONG count,
                    LONG* runs);
// Positions of the n elements along the writing direction from the run's first glyph p (the
// quiet zone before element 0, each element its width beyond the previous).
void QVBARBarPos(const BarInfo* bi, const WORD* elementWidths, LONG n, POINTL p, POINTL* out);
// The cross offset of element glyph g (JAN, EAN and UPC digit bars at 1800 and 2700).
LONG QVBARBarOffset(HGLYPH g, const BarInfo* bi);
// The element at pos moved across the writing direction for row `row` of `rows`, from the run's
// first glyph p; the rows end exactly at the bar height.
void QVBARHeightControl(const BarInfo* bi, POINTL p, HGLYPH g, LONG row, LONG rows, POINTL* pos);

// ---- Bar and OCR-B glyphs
// The module pattern of element code c of the group in half modules ('1' bar, '0' space),
// written to out (room for 32); its length, 0 for a code that draws no bars.
ULONG QVBARPattern(BYTE group, BYTE c, char* out);
// The three bars of a postal element code (1 long, 2 upper, 3 lower, 4 timing; start and
// stop have two) into kinds; their number, 0 for a code that draws none.
ULONG QVBARPostBars(BYTE c, BYTE* kinds);
// 1 when code c of the group is an OCR-B character.
BOOL QVBARIsOcrb(BYTE group, BYTE c);
// The blank space in front of and behind the ink of glyph g: half modules for bar glyphs,
// font units of a 1024-unit em for OCR-B glyphs.
WORD QVBARFrontOffset(const BarInfo* bi, HGLYPH g);
WORD QVBARBackOffset(const BarInfo* bi, HGLYPH g);
// Room of the OCR-B glyphs' ink in a cell of F units: from F x num / den to F - that.
enum : WORD { QV_BAR_OCRB_NUM = 3, QV_BAR_OCRB_DEN = 20 };

// ---- Drawing
// Ink offsets of the n elements along the writing direction (pos from QVBARBarPos): each
// glyph's ink is centred between the places its front and back edges have on the module grid,
// so that the dots it is short or long by are shared by both edges. The ink comes from the
// glyph's image in pfo (without one, only its front edge is placed).
void QVBARBarWidthOffset(const HGLYPH* elements, const BarInfo* bi, const WORD* elementWidths, POINTL* pos,
                         FONTOBJ* pfo);
// Positions of the OCR-B characters: along from the OCR-B lead, across under the last row of
// element 0 (el0), ink offsets included.
void QVBAROCRBPos(const BarInfo* bi, POINTL p, POINTL el0, const HGLYPH* ocrb, const WORD* ocrbWidths, POINTL* out);
// True when the font is one of the barcode faces (its family name begins with "Kalvo").
BOOL QVBARFace(FONTOBJ* pfo);
// Recognition of a call's glyphs: 1 when they hold barcode text (bi and runs filled, the
// continuation flag set when the call continues the saved run).
BOOL QVBARCheck(HMODULE module, BarCont* cont, PDEV* pdev, GLYPHPOS* glyphs, ULONG count, FONTOBJ* pfo,
                XFORMOBJ* pxo, BarInfo* bi, LONG* runs);
// Before glyphs that the clip cuts: gives the text call its printer clip path back after a
// symbol ended it, and the walked clip rectangle after a symbol set its own box.
void QVBARClipBack(PDEV* pdev);
// Draws the call's glyphs run by run (a symbol for each valid run, glyph images for the rest)
// and keeps a run that ends the call for the next one. 0 when an allocation or a glyph output
// fails.
BOOL QVBARImageOut(PDEV* pdev, BarCont* cont, ULONG count, GLYPHPOS* glyphs, FONTOBJ* pfo, BarInfo* bi,
                   const LONG* runs, BOOL drawObject);
