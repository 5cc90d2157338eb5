// The printer's pen or brush for a fill, a stroke or a pattern transfer.
#pragma once
#include "render/core/pdev.h"

// Answers of QVPatFill.
enum : LONG { QV_PATFILL_FAIL = 0, QV_PATFILL_READY = 1, QV_PATFILL_ENGINE = 0x1000 };
// The object whose colour is selected.
enum : LONG { QV_OBJ_BRUSH = 0, QV_OBJ_PEN = 1 };

// One QVPatFill request as the branches see it.
struct QVPatFillCall {
  BRUSHOBJ* pbo;
  POINTL* pptlBrushOrg;
  ULONG mix;             // GDI mix, or a ROP4 from the bit-block transfers
  const RECTL* prcl;     // the area to be filled, dots
  BOOL fInvert;          // black and white of the pattern exchanged
  BOOL fPathCall;        // from a path entry
  CLIPOBJ* pco;
  LONG lObject;          // QV_OBJ_PEN or QV_OBJ_BRUSH
  SURFOBJ* psoMask;
  POINTL* pptlMask;
  LONG lGraySpace;       // QV_SPACE_GRAY when gray-image mode or the gray flag is on
};

// Prepares the printer's pen or brush: QV_PATFILL_READY, QV_PATFILL_ENGINE (the engine must
// draw), or QV_PATFILL_FAIL.
LONG QVPatFill(PDEV* pdev, FLONG ignored, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, ULONG mix, const RECTL* prcl,
               BOOL invert, BOOL pathCall, CLIPOBJ* pco, LONG object, SURFOBJ* psoMask, POINTL* pptlMask);

// The branch of hatch and pattern brushes (non-solid), in brushfill.cpp: the realised brush
// as a printer hatch, the user pattern, a halftoned pattern, or an image of the brush.
LONG QVPatFillNonSolid(PDEV* pdev, const QVPatFillCall* call);

// The red, green and blue bytes of a colour index of the device's surfaces (RGB palette in
// vector mode; 0 black, 1 white in raster mode).
void QVColorIndexToRGB(const PDEV* pdev, ULONG index, BYTE rgb[3]);
