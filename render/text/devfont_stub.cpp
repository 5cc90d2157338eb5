// Device fonts until the font code is built: the driver offers no device fonts, so a device
// can be enabled in raster mode only; every font query is refused.
#include "render/core/pdev.h"

FD_GLYPHSET* pAnsiGlyphSet = nullptr;
FD_GLYPHSET* pSJGlyphSet = nullptr;

BOOL QVCreateGlyphSet(void) {
  pAnsiGlyphSet = nullptr;
  pSJGlyphSet = nullptr;
  return TRUE;
}

void FreeFontTree(void) {
  pAnsiGlyphSet = nullptr;
  pSJGlyphSet = nullptr;
}

ULONG QVLoadIFIMetrics(PDEV* pdev, BOOL) {
  if (pdev) pdev->fonts.ulFonts = pdev->fonts.ulModelFonts = pdev->fonts.ulExtraFonts = 0;
  return 0;
}

void QVFreeIFIMetrics(PDEV*) {}

PIFIMETRICS QVGetDeviceFontIfi(PDEV*, ULONG) { return nullptr; }

extern "C" {

PIFIMETRICS DrvQueryFont(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR* pid) {
  if (pid) *pid = 0;
  QVSetError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

PVOID DrvQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR* pid) {
  if (pid) *pid = 0;
  QVSetError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

LONG DrvQueryFontData(DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG) {
  QVSetError(ERROR_INVALID_PARAMETER);
  return -1;
}

BOOL DrvQueryAdvanceWidths(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG) {
  QVSetError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

}  // extern "C"
