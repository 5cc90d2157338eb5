// The printer's graphics state as last sent (so that unchanged state is not sent again) and
// the raster-operation state of the current call.
#pragma once
#include "platform/engine/gditypes.h"
#include "platform/kernel/types.h"

// What the printer was last told; -1 means unknown, so that the next request is sent.
struct PrinterStateCache {
  LONG lColorSpace;        // 0 normal, 1 gray-image colour space
  LONG lGrayValue;         // 0-255, last set in the gray-image colour space
  LONG lGrayTarget;        // pen (1) or brush (0) of the last gray-space selection
  LONG lCurrentX;          // the printer's current point, dots
  LONG lCurrentY;
  LONG lFillMode;
  LONG lBkMode;
  LONG lClipLeft;          // last clip rectangle sent (before the +1 widening)
  LONG lClipTop;
  LONG lClipRight;
  LONG lClipBottom;
  LONG lSelectTarget;      // 0 brush, 1 pen
  LONG lSelectKind;        // 0 solid gray, 1 pattern
  LONG lGrayPercent;       // 0 white to 100 black
  LONG lPatternId;
  WORD wHatchMask;         // hatch patterns downloaded
  LONG lScreenMode;
  LONG lRop;               // printer raster operation 0-255
  LONG lDrawObject;        // 1 or 3; 4 after a reset
  LONG lLineWidth;
  LONG lLineCap;
  LONG lLineJoin;
  LONG lMiterLimit;        // 1 when the model accepts the miter-limit command
  LONG lBarcodeRun;        // barcode run continued across text calls
  LONG lTmxScreen;         // halftone screen kind last sent (-1 unknown)
  LONG lTmxCurve;          // density-curve kind last sent (-1 unknown)
};

// Raster operation of the current call.
struct RopState {
  ULONG ulRop4;            // current ROP4
  ULONG ulFlags;           // bit 2: the next pattern copy goes as pattern-and-destination
  LONG lScreenKind;        // halftone screen kind 1-4 (private offset 48)
  LONG lDensityKind;       // density-curve kind 1-5 (private offset 50)
};

struct OutputChannel;
struct OverlayState;
struct PageSettings;
struct PDEV;

// Groups of the printer state that a later page forgets (the layout layer's restart mask).
enum : ULONG {
  QV_RESTART_COLORSPACE = 0x01,  // colour space and gray value
  QV_RESTART_BKMODE = 0x04,      // background mode
  QV_RESTART_SELECTION = 0x10,   // selection, hatch mask, raster op and draw-object kind
  QV_RESTART_LINE = 0x20,        // line attributes
  QV_RESTART_FONT = 0x40,        // font selection
};

// Selection targets and the colour spaces.
enum : LONG { QV_SEL_BRUSH = 0, QV_SEL_PEN = 1 };
enum : LONG { QV_SPACE_NORMAL = 0, QV_SPACE_GRAY = 1 };

// Forgets the printer state at the first page of a job (every field; the colour space becomes
// the one the page set-up sends) or, at a later page, the groups of the restart mask.
void QVResetPrinterState(PDEV* pdev, BOOL firstPage, ULONG restartMask);

// The setters: each compares with the cache and writes only a change.
// The clip area: the rectangle (right and bottom inclusive) clamped to the printable area, or
// that whole area for none. FALSE, with nothing sent, for a rectangle that clamps to nothing:
// the caller draws nothing.
BOOL QVDoClipRect(const PageSettings* page, PrinterStateCache* cache, OutputChannel* channel, const RECTL* rect);
// Cuts a rectangle (right and bottom exclusive) to the printable area; FALSE when nothing is left.
BOOL QVCutToPage(const PageSettings* page, RECTL* rect);
BOOL QVSelectPenOrBrush(const PageSettings* page, PrinterStateCache* cache, OutputChannel* channel,
                        const OverlayState* overlay, BOOL screenReset, LONG space, LONG target, BOOL pattern,
                        const BYTE* rgb, LONG patternId);
BOOL QVSetBkMode(PrinterStateCache* cache, OutputChannel* channel, LONG mode);
BOOL QVSetCP(PrinterStateCache* cache, OutputChannel* channel, LONG x, LONG y);
BOOL QVSetDrawObjectAndROP(PrinterStateCache* cache, OutputChannel* channel, LONG rop, LONG kind);
BOOL QVSetScreenMode(PrinterStateCache* cache, OutputChannel* channel, LONG mode);
BOOL QVSetFillMode(PrinterStateCache* cache, OutputChannel* channel, LONG mode);
BOOL QVChangeColorSpace(PrinterStateCache* cache, OutputChannel* channel, LONG space, BOOL screenReset);
// The gray percent (0 white to 100 black) of a colour given as red, green and blue bytes, with
// the 0-255 gray value in *value.
LONG QVGetGrayScale(const BYTE* rgb, LONG levels, LONG* value);
// The halftone screen and density-curve commands of the device mode's colour adjustment,
// always sent (and remembered).
BOOL QVOutputTMXAdjust(PDEV* pdev);
// The same, sent only when the screen or curve kind differs from what the printer was last
// told in this page and colour space.
BOOL QVSelectTMXAdjust(PDEV* pdev);

// The printer raster operation and draw-object kind (1 without a source, 3 with one) of a
// ROP4; the pattern-copy flag of the RopState turns one PATCOPY into pattern-and-destination.
enum : ULONG { QV_ROPF_PATAND = 0x04 };
LONG QVRop4ToPrinter(RopState* rop, ULONG rop4, LONG* kind);
// The printer raster operation of a GDI mix (low byte foreground ROP2, next byte background).
LONG QVMixToPrinter(ULONG mix);
// Select the raster operation of the RopState's ROP4, or of the current path call's mix with
// its draw-object kind (the LineStyleState).
struct LineStyleState;
BOOL QVNewSelectRop3(RopState* rop, PrinterStateCache* cache, OutputChannel* channel);
BOOL QVNewSelectRop2(const LineStyleState* line, PrinterStateCache* cache, OutputChannel* channel);
