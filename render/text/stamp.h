// The watermark of a device: drawn on a page, and its bitmap handed to the spool side.
#pragma once
#include "platform/kernel/types.h"

struct PDEV;

// Watermark flag word of PageSettings.
enum : WORD { QV_STAMP_ON = 0x100, QV_STAMP_FIRST_PAGE = 0x200 };
// StampMark flags and kinds.
enum : WORD { QV_STAMP_BEHIND = 0x1 };
enum : WORD { QV_STAMP_BITMAP = 0, QV_STAMP_TEXT = 1 };

// Whether the spool side of the build executes the overlay and watermark-bitmap records; where
// it does not, a device mode's overlay and bitmap watermark are left out of the job (the NT 4.0
// build's companion does not execute them).
#if defined(QV_NT35)
constexpr BOOL QV_SPOOL_OVERLAYS = FALSE;
#else
constexpr BOOL QV_SPOOL_OVERLAYS = FALSE;
#endif

// Draws the watermark on the current page; 1 (0 when a text watermark cannot be drawn).
BOOL QVStampPrint(PDEV* pdev);
// Hands a bitmap watermark's settings to the spool side at document start; 1.
BOOL QVStampSetForPrintBmp(PDEV* pdev);
