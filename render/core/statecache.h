// The printer's graphics state as last sent (so that unchanged state is not sent again) and
// the raster-operation state of the current call.
#pragma once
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
};

// Raster operation of the current call.
struct RopState {
  ULONG ulRop4;            // current ROP4
  ULONG ulFlags;           // bit 2: the next pattern copy goes as pattern-and-destination
  LONG lScreenKind;        // halftone screen kind 1-4 (private offset 48)
  LONG lDensityKind;       // density-curve kind 1-5 (private offset 50)
};
