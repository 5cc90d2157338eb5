// The watermark of a device: drawn on a page, and its bitmap handed to the spool side.
#pragma once
#include "platform/kernel/types.h"

struct PDEV;

// Watermark flag word of PageSettings.
enum : WORD { QV_STAMP_ON = 0x100, QV_STAMP_FIRST_PAGE = 0x200 };
// StampMark flags and kinds.
enum : WORD { QV_STAMP_BEHIND = 0x1 };
enum : WORD { QV_STAMP_BITMAP = 0, QV_STAMP_TEXT = 1 };

// Draws the watermark on the current page; 1 (0 when a text watermark cannot be drawn).
BOOL QVStampPrint(PDEV* pdev);
// Hands a bitmap watermark's settings to the spool side at document start; 1.
BOOL QVStampSetForPrintBmp(PDEV* pdev);
