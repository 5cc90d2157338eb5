// The engine's capability records of a device: GDIINFO (page size, resolution with zoom and
// scale, halftone data) and DEVINFO (graphics capabilities, default fonts, palette).
#include "render/core/pdev.h"
#if defined(QV_NT40)
#include "render/kernel/kmode.h"
#endif

// Fills the two capability records the engine asks for when a PDEV is enabled. QVSetGDIINFO
// derives sizes, resolutions and halftone data from the PDEV's page settings, then overwrites the
// printable width and height with the zoomed values. QVSetDevInfo takes the halftone pattern size
// from that GDIINFO when one is given, and builds the default fonts, the dither cell and the
// palette. For non-raster devices the default font comes from QVIFItoLF, which reads the first
// device font's metrics. Both records are built locally and copied out only up to the size the
// caller passes.
const COLORADJUSTMENT DefHTClrAdj = {sizeof(COLORADJUSTMENT), 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};

// Halftone cell sizes by pattern size.
static constexpr USHORT _HTPatSize[HT_PATSIZE_MAX_INDEX + 1] = {2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 16, 16};

// Name of the printer data value holding a stored DEVHTINFO; QVSetGDIINFO takes it only when its
// size matches exactly.
static const WCHAR _HTInfoName[] = u"QVCurDevHTInfo";

// The system's ANSI code page, read through the kernel-mode wrapper in the NT 4.0 build and
// through Win32 otherwise.
static ULONG _AnsiCodePage(void) {
#if defined(QV_NT40)
  return GETACP();
#else
  return GetACP();
#endif
}

// v scaled by a percent, computed in 64 bits so large dot counts do not overflow, and truncated:
// _Percent(4961, 50) = 2480.
static ULONG _Percent(LONG v, LONG percent) { return (ULONG)((LONGLONG)v * percent / 100); }

// The DEVMODE and form arguments are unused; everything comes from pdev->page. A zero or negative
// lScale counts as 100, and a zero or negative resolution gives a size of 0 mm.
void QVSetGDIINFO(PDEV* pdev, const DEVMODEW*, const FormBase*, ULONG size, GDIINFO* out) {
  PageSettings& ps = pdev->page;
  GDIINFO gi;
  QVMemset(&gi, 0, sizeof gi);
  LONG scale = ps.lScale > 0 ? ps.lScale : 100;
  gi.ulVersion = QV_DRIVER_VERSION;
  gi.ulTechnology = DT_RASPRINTER;
  // Printable width in millimetres is dots / dpi * 25.4: 4800 dots at 600 dpi give 4800 * 254 /
  // 6000 = 203.
  ULONG hmm = ps.lResX > 0 ? (ULONG)((LONGLONG)ps.lPrintWidth * 254 / ((LONGLONG)ps.lResX * 10)) : 0;
  ULONG vmm = ps.lResY > 0 ? (ULONG)((LONGLONG)ps.lPrintHeight * 254 / ((LONGLONG)ps.lResY * 10)) : 0;
  // The millimetre size is divided by the scale percent and rounded: 203 mm at scale 200 give
  // (20300 + 100) / 200 = 102.
  gi.ulHorzSize = (ULONG)(((LONGLONG)hmm * 100 + scale / 2) / scale);
  gi.ulVertSize = (ULONG)(((LONGLONG)vmm * 100 + scale / 2) / scale);
  // The pixel extent is the page less one margin on each side, times the zoom percent.
  gi.ulHorzRes = _Percent(ps.lPageWidth - 2 * ps.lLeftMargin, ps.lZoomX);
  gi.ulVertRes = _Percent(ps.lPageHeight - 2 * ps.lTopMargin, ps.lZoomY);
  gi.cBitsPixel = 1;
  gi.cPlanes = 1;
  gi.ulNumColors = 2;
  gi.flRaster = 0;
  // Logical DPI is the zoomed resolution times the scale percent, rounded: 600 dpi at zoom 50 and
  // scale 100 give 300.
  gi.ulLogPixelsX = (ULONG)(((LONGLONG)_Percent(ps.lResX, ps.lZoomX) * scale + 50) / 100);
  gi.ulLogPixelsY = (ULONG)(((LONGLONG)_Percent(ps.lResY, ps.lZoomY) * scale + 50) / 100);
  gi.flTextCaps = TC_OP_CHARACTER | TC_CP_STROKE | TC_CR_ANY | TC_SA_DOUBLE | TC_SA_INTEGER | TC_SA_CONTIN |
                  TC_EA_DOUBLE | TC_UA_ABLE | TC_SO_ABLE;
  gi.ulAspectX = _Percent(ps.lResX, ps.lZoomX);
  gi.ulAspectY = _Percent(ps.lResY, ps.lZoomY);
  // The diagonal aspect is 1414/1000 of the horizontal one, so 600 gives 848.
  gi.ulAspectXY = (ULONG)((ULONGLONG)gi.ulAspectX * 1414 / 1000);
  gi.xStyleStep = 1;
  gi.yStyleStep = 1;
  // 600 dpi give a style step denominator of 12.
  gi.denStyleStep = (LONG)(gi.ulAspectX / 50);
  gi.ptlPhysOffset.x = (LONG)_Percent(ps.lLeftMargin, ps.lZoomX);
  gi.ptlPhysOffset.y = (LONG)_Percent(ps.lTopMargin, ps.lZoomY);
  gi.szlPhysSize.cx = (LONG)_Percent(ps.lPageWidth, ps.lZoomX);
  gi.szlPhysSize.cy = (LONG)_Percent(ps.lPageHeight, ps.lZoomY);

  // The halftone record stored for the printer, when it is exactly one.
  DEVHTINFO ht;
  DWORD type = 0, needed = 0;
  // Any read failure, or a stored value of another size, falls back to the defaults, with the
  // pattern size picked from the logical DPI just computed.
  if (QvSysGetPrinterData(pdev->chnl.hPrinter, _HTInfoName, &type, (LPBYTE)&ht, sizeof ht, &needed) ==
          ERROR_SUCCESS &&
      needed == sizeof ht) {
    gi.ciDevice = ht.ColorInfo;
    gi.ulDevicePelsDPI = ht.DevPelsDPI;
    gi.ulHTPatternSize = ht.HTPatternSize;
  } else {
    gi.ciDevice = DefDevHTInfo.ColorInfo;
    gi.ulDevicePelsDPI = DefDevHTInfo.DevPelsDPI;
    gi.ulHTPatternSize = (ULONG)PickDefaultHTPatSize((LONG)gi.ulLogPixelsX, (LONG)gi.ulLogPixelsY, FALSE);
  }
  // Keeps the pattern index within HT_PATSIZE_MAX_INDEX whatever the stored record held.
  if (gi.ulHTPatternSize > HT_PATSIZE_MAX_INDEX) gi.ulHTPatternSize = DefDevHTInfo.HTPatternSize;
  gi.ulPrimaryOrder = PRIMARY_ORDER_ABC;
  gi.ulHTOutputFormat = HT_FORMAT_1BPP;
  gi.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
  gi.ulDesktopHorzRes = gi.ulHorzRes;
  gi.ulDesktopVertRes = gi.ulVertRes;
  // Copies at most size bytes, so a caller with a shorter GDIINFO gets only its prefix.
  if (out && size) QVMemcpy(out, &gi, size < sizeof gi ? size : (DWORD)sizeof gi);

  // lPrintWidth was read above for the millimetre size; from here on it holds the zoomed pixel
  // width, so a second call derives its sizes from this new value.
  ps.lPrintWidth = (LONG)gi.ulHorzRes;
  ps.lPrintHeight = (LONG)gi.ulVertRes;
  pdev->xfer.bFlag = 0;
  pdev->xfer.ab[0] = 2;
  pdev->xfer.ab[1] = 1;
  pdev->xfer.ab[2] = 255;
  pdev->xfer.ulBlack = 0;
  pdev->xfer.ulWhite = 0xFFFFFF;
}

// Builds a LOGFONT from device font 1. The height comes from the vertical resolution (600 dpi give
// 80), and the width is the average character width scaled by height over ascender plus descender,
// or 0 when that sum is not positive. Returns FALSE when there is no metrics record or no lf.
BOOL QVIFItoLF(PDEV* pdev, LOGFONTW* lf) {
  PIFIMETRICS ifi = QVGetDeviceFontIfi(pdev, 1);
  if (!ifi || !lf) return FALSE;
  QVMemset(lf, 0, sizeof *lf);
  lf->lfHeight = pdev->page.lResY * 96 / 720;
  LONG em = (LONG)ifi->fwdWinAscender + ifi->fwdWinDescender;
  lf->lfWidth = em > 0 ? (LONG)((LONGLONG)ifi->fwdAveCharWidth * lf->lfHeight / em) : 0;
  lf->lfWeight = ifi->usWinWeight;
  lf->lfItalic = (ifi->fsSelection & FM_SEL_ITALIC) ? 1 : 0;
  lf->lfUnderline = (ifi->fsSelection & FM_SEL_UNDERSCORE) ? 1 : 0;
  lf->lfStrikeOut = (ifi->fsSelection & FM_SEL_STRIKEOUT) ? 1 : 0;
  lf->lfCharSet = ifi->jWinCharSet;
  lf->lfOutPrecision = OUT_CHARACTER_PRECIS;
  lf->lfClipPrecision = CLIP_CHARACTER_PRECIS;
  lf->lfQuality = DEFAULT_QUALITY;
  lf->lfPitchAndFamily = ifi->jWinPitchAndFamily;
  // The family name lies inside the record; it is read no further than the record's end.
  if (ifi->dpwszFamilyName > 0 && (ULONG)ifi->dpwszFamilyName < ifi->cjThis) {
    const BYTE* base = (const BYTE*)ifi;
    ULONG at = (ULONG)ifi->dpwszFamilyName;
    // At most LF_FACESIZE - 1 characters are copied, so the memset above always leaves a
    // terminating zero; memcpy reads each character without assuming its alignment.
    for (UINT i = 0; i < LF_FACESIZE - 1 && at + 2 * (i + 1) <= ifi->cjThis; ++i) {
      WCHAR c;
      QVMemcpy(&c, base + at + 2 * i, 2);
      if (!c) break;
      lf->lfFaceName[i] = c;
    }
  }
  return TRUE;
}

// gdi may be NULL, and then the 6x6_M pattern size is used. Returns FALSE when device font metrics
// or the palette cannot be had; on FALSE, out is left untouched.
BOOL QVSetDevInfo(DEVINFO* out, ULONG size, PDEV* pdev, const GDIINFO* gdi) {
  DEVINFO di;
  QVMemset(&di, 0, sizeof di);
  const BOOL raster = (pdev->ulDevFlags & QV_DEV_RASTER) != 0;
  di.flGraphicsCaps = GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_HALFTONE |
                      GCAPS_COLOR_DITHER | GCAPS_OPAQUERECT | GCAPS_MONO_DITHER;
  // Winding fill is offered only with path commands or with a halftone class above 6.
  if ((pdev->ulDevFlags & QV_DEV_PATHCMD) || pdev->page.lHalftoneClass > 6) di.flGraphicsCaps |= GCAPS_WINDINGFILL;

  if (raster) {
    di.cFonts = 0;
    di.lfDefaultFont.lfHeight = pdev->page.lResX * 96 / 720;
    di.lfDefaultFont.lfCharSet = _AnsiCodePage() == 0xFFFF ? OEM_CHARSET : ANSI_CHARSET;
    di.lfDefaultFont.lfPitchAndFamily = (BYTE)((UINT)FF_ROMAN | VARIABLE_PITCH);
  } else {
    // A failure here returns before the palette is touched, so the PDEV keeps its earlier palette.
    if (!QVIFItoLF(pdev, &di.lfDefaultFont)) return FALSE;
    di.cFonts = pdev->fonts.ulFonts;
  }
  di.lfAnsiVarFont.lfHeight = di.lfDefaultFont.lfHeight;
  di.lfAnsiVarFont.lfCharSet = ANSI_CHARSET;
  di.lfAnsiVarFont.lfPitchAndFamily = (BYTE)((UINT)FF_ROMAN | VARIABLE_PITCH);
  di.lfAnsiFixFont.lfHeight = di.lfDefaultFont.lfHeight;
  di.lfAnsiFixFont.lfCharSet = ANSI_CHARSET;
  di.lfAnsiFixFont.lfPitchAndFamily = (BYTE)((UINT)FF_MODERN | FIXED_PITCH);

  if (raster) {
    // The dither cell size is looked up by pattern index: index 4 gives a 6 x 6 cell.
    ULONG pat = gdi && gdi->ulHTPatternSize <= HT_PATSIZE_MAX_INDEX ? gdi->ulHTPatternSize : HT_PATSIZE_6x6_M;
    di.iDitherFormat = BMF_1BPP;
    di.cxDither = di.cyDither = _HTPatSize[pat];
  } else {
    di.iDitherFormat = BMF_24BPP;
  }

  // A palette from an earlier call is deleted and its handle cleared before the new one is made,
  // so a failed creation leaves no stale handle in the PDEV.
  if (pdev->hPalette) EngDeletePalette(pdev->hPalette);
  pdev->hPalette = nullptr;
  HPALETTE pal;
  if (raster) {
    // Raster devices get a two-entry indexed palette, black at index 0 and white at 1, the white
    // index that page erasing uses.
    ULONG colors[2] = {0x000000, 0xFFFFFF};
    pal = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
  } else {
    pal = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  }
  if (!pal) return FALSE;
  pdev->hPalette = pal;
  di.hpalDefault = pal;
  if (out && size) QVMemcpy(out, &di, size < sizeof di ? size : (DWORD)sizeof di);
  return TRUE;
}
