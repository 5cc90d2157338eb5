// The watermark of a device: drawn on a page, and its bitmap handed to the spool side.
#pragma once
#include "platform/kernel/types.h"
#include "settings/records.h"

struct PDEV;

// Watermark flag word of PageSettings.
enum : WORD { QV_STAMP_ON = 0x100, QV_STAMP_FIRST_PAGE = 0x200 };
// StampMark flags and kinds.
enum : WORD { QV_STAMP_BEHIND = 0x1, QV_STAMP_LIGHTEN = 0x2 };
enum : WORD { QV_STAMP_BITMAP = 0, QV_STAMP_TEXT = 1 };

// Draws the watermark on the current page; 1 (0 when a text watermark cannot be drawn).
BOOL QVStampPrint(PDEV* pdev);
// Hands a bitmap watermark's settings to the spool side at document start; 1.
BOOL QVStampSetForPrintBmp(PDEV* pdev);
// The per-page frame of a bitmap watermark: load, print and free records around the
// page-language commands; 1.
BOOL QVStampPrintBmp(PDEV* pdev);
// Measures, places and draws a text watermark; 0 when it cannot be drawn.
BOOL QVStampPrintTxt(PDEV* pdev);
// The sum of the design-unit advances of text in a device font (the default watermark font
// when the id names no metrics), its dfPixHeight and dfAscent; 0 when no metrics are found.
BOOL QVGetStringSize(HMODULE module, WORD fontId, const CHAR* text, LONG* width, LONG* height, LONG* ascent);
// The largest ratio n (thousandths) from limit x 1000 / length down for which
// length x n / 1000 fits the limit; 0 for a length or limit of 0 or less.
LONG QVGetAdjustRatio(LONG length, LONG limit);
// 1 for a byte a watermark text may send: none of the control codes.
BOOL QVStampIsPrintable(BYTE c);
// The watermark text of a StampMark, terminated inside its field, with only its printable
// bytes, into out (capacity bytes with the NUL); its length.
DWORD QVStampText(const StampMark* stamp, CHAR* out, DWORD capacity);
