// Filling a PDEV: device flags, page geometry and job settings from the device mode, the
// printer-property record and the model; then the paper ids and the paper source.
#include "render/core/pdev.h"
#include "platform/outside/spoolcmd.h"
#include "settings/formovl.h"
#include "settings/paths.h"

// Driver paper id that gets an extra trim: a left-margin shift in portrait, or a shorter printable
// height in landscape, applied in QVSetPDevice and QVMarginCentering.
static constexpr WORD _PAPER_WIDE_A4 = 518;

// Returns 1 when the given bit of word is set, counted from 0 at the least significant bit, and 0
// otherwise; _Bit(0x0102, 8) is 1.
static BOOL _Bit(ULONG word, UINT bit) { return (word >> bit) & 1u; }

// v x num / den truncated; 0 for a divisor that is not positive.
static LONG _Scale(LONG v, LONG num, LONG den) { return den > 0 ? (LONG)((LONGLONG)v * num / den) : 0; }

// 0.1 mm to dots, rounded.
static LONG _MMToDots(LONG mm, LONG res) { return (LONG)(((LONGLONG)mm * res + 127) / 254); }

// Margins in dots at the current resolution for the page's orientation.
static void _Margins(const PageSettings& ps, const ModelRecord* model, LONG* left, LONG* top) {
  // Model margins are in base-resolution units and are scaled to the current resolution; at base
  // 600 and resolution 150, a margin of 40 becomes 10. In landscape the roles swap: the left
  // margin comes from the top margin scaled on Y, and the top margin from the left margin scaled
  // on X.
  LONG m40x = _Scale(model->wMarginLeft, ps.lResX, ps.lBaseResX);
  LONG m42y = _Scale(model->wMarginTop, ps.lResY, ps.lBaseResY);
  if (ps.lOrientation == DMORIENT_PORTRAIT) {
    *left = m40x;
    *top = m42y;
  } else {
    *left = _Scale(model->wMarginTop, ps.lResY, ps.lBaseResY);
    *top = _Scale(model->wMarginLeft, ps.lResX, ps.lBaseResX);
  }
}

// The zoom ratios of the device mode, each at least 1 percent.
static void _Zoom(PageSettings& ps, const PrivateDevmode* pv, const DEVMODEW* dm, const FormBase* forms,
                  BOOL zoomOn) {
  // Without zoom both ratios stay at 100 percent.
  LONG zx = 100, zy = 100;
  if (zoomOn) {
    // Layout bit 3 takes the explicit zoom percentages; otherwise the ratios come from the sizes
    // of the zoom target paper and the document paper.
    if (pv->wLayoutFlags & (1u << 3)) {
      zx = pv->lZoomX;
      zy = pv->lZoomY;
    } else {
      WORD ow = 0, ol = 0, pw = 0, pl = 0;
      BOOL haveOut = QVGetFormMMSize(pv->wZoomPaper, forms, &ow, &ol);
      BOOL haveIn = QVGetFormMMSize((WORD)dm->dmPaperSize, forms, &pw, &pl);
      // The ratio is the two sizes each less 100 units, in percent: 2970 over 2100 gives
      // 2870*100/2000 = 143. A missing form, or a document size of 100 or less, keeps 100 and so
      // avoids a zero or negative divisor.
      LONG rx = haveOut && haveIn && pw > 100 ? ((LONG)ow - 100) * 100 / ((LONG)pw - 100) : 100;
      LONG ry = haveOut && haveIn && pl > 100 ? ((LONG)ol - 100) * 100 / ((LONG)pl - 100) : 100;
      // In landscape the paper width runs along Y, so the two ratios swap.
      if (ps.lOrientation == DMORIENT_PORTRAIT) {
        zx = rx;
        zy = ry;
      } else {
        zx = ry;
        zy = rx;
      }
    }
    // Both axes take the smaller ratio so the page scales uniformly and fits both ways; 143 and
    // 141 give 141 for each.
    if (zx != zy) zx = zy = zx < zy ? zx : zy;
  }
  // Zero or negative percentages, explicit or derived, are raised to 1.
  if (zx < 1) zx = 1;
  if (zy < 1) zy = 1;
  ps.lZoomX = zx;
  ps.lZoomY = zy;
}

// Both refused fields are cleared first. A caller's non-empty form or bitmap path is recorded only
// when the settings hold no path of that kind, for example when the path check in QVSetPDevice
// dropped it.
void QVSetRefusedPaths(PDEV* pdev, const CHAR* form, DWORD formCb, const CHAR* bitmap, DWORD bitmapCb) {
  OverlayState& ov = pdev->overlay;
  PageSettings& ps = pdev->page;
  ov.szRefused[0] = 0;
  ps.szStampRefused[0] = 0;
  if (!ov.szPath[0] && form && formCb && form[0]) QVShownPath(form, formCb, ov.szRefused);
  if (!ps.szStampBitmap[0] && bitmap && bitmapCb && bitmap[0]) QVShownPath(bitmap, bitmapCb, ps.szStampRefused);
}

// Returns FALSE on a null argument, a model record smaller than ModelRecord, a resolution that
// truncates to 0, an unknown form or paper image size, a failed overlay capability change, or a
// failing QVLocSetPDevice. It may rewrite the device mode's colour adjustment.
BOOL QVSetPDevice(HANDLE printer, PDEV* pdev, const ModelRecord* model, DWORD modelSize,
                  const DeviceProperty* property, DEVMODEW* dm, const FormBase* forms, const PaperResource* paper) {
  if (!pdev || !model || modelSize < sizeof(ModelRecord) || !property || !dm || !forms || !paper) return FALSE;
  PrivateDevmode* pv = QVPrivate(dm);
  const WORD px0 = pv->wGraphicsFlags, px2 = pv->wLayoutFlags;
  const WORD m76 = model->wFlags76, m78 = model->wFlags78;
  const BOOL overlayOn = pv->dwOverlayOn != 0;

  // Model name and colour adjustment.
  for (UINT i = 0; i < 32; ++i) pdev->szModelName[i] = i < 31 ? pv->szModelName[i] : 0;
  // Graphics bit 11 resets the device mode's colour adjustment to the default before the PDEV
  // copies it; the same bit sets ulNoHalftone and blocks printer halftoning below.
  if (px0 & (1u << 11)) pv->ca = DefHTClrAdj;
  pdev->ca = pv->ca;

  // Device flags.
  ULONG f = 0;
  if (_Bit(px0, 1)) f |= QV_DEV_RASTER;
  if (_Bit(px0, 0)) f |= QV_DEV_COMPRESS;
  if (_Bit(px0, 6)) f |= QV_DEV_PATHCMD;
  if (_Bit(px0, 5)) f |= QV_DEV_GRAYIMAGE;
  if (_Bit(m76, 9)) f |= QV_DEV_NEWGEN;
  if (_Bit(m76, 1)) f |= QV_DEV_KMC;
  if (_Bit(px0, 8)) f |= QV_DEV_ZOOM;
  if (_Bit(m76, 15)) f |= QV_DEV_MANUALFEED;
  if (_Bit(m78, 2)) f |= QV_DEV_OFFSETSTACK;
  if (_Bit(m78, 4)) f |= QV_DEV_JOBLINES;
  // Compact encoding needs compression (graphics bit 0) and model support (flags78 bit 15), and is
  // off whenever an overlay is on.
  if (_Bit(px0, 0) && _Bit(m78, 15) && !overlayOn) f |= QV_DEV_COMPACT;
  if (_Bit(px2, 4)) f |= QV_DEV_NOPATHHOOKS;
  pdev->ulDevFlags = f;

  // Text, raster operation and printer state.
  ULONG ff = 0;
  if (_Bit(px0, 2)) ff |= QV_FONT_MINCHO;
  if (_Bit(px0, 7)) ff |= QV_FONT_TTCACHE;
  if (pv->wTTHandling != 0) ff |= QV_FONT_SUBST;
  if (_Bit(px2, 0)) ff |= QV_FONT_KANJI_BASE;
  // Font compression follows the device flag, so f must be complete before this line.
  if (f & QV_DEV_COMPRESS) ff |= QV_FONT_COMPRESS;
  pdev->font.ulFlags = ff;
  pdev->rop.lScreenKind = pv->wEnhSmooth;
  pdev->rop.lDensityKind = pv->wEnhDark;
  pdev->state.lMiterLimit = _Bit(m78, 9) ? 1 : 0;

  // Page geometry.
  PageSettings& ps = pdev->page;
  ps.lModelId = model->wModelId;
  ps.lOrientation = dm->dmOrientation;
  const BOOL portrait = dm->dmOrientation == DMORIENT_PORTRAIT;
  ps.lBaseResX = model->wXRes;
  ps.lBaseResY = model->wYRes;
  // Print quality divides the base resolution: high keeps it, medium halves it, and any other
  // value quarters it. A base of 600 at medium gives 300.
  LONG div = dm->dmPrintQuality == DMRES_HIGH ? 1 : dm->dmPrintQuality == DMRES_MEDIUM ? 2 : 4;
  ps.lResX = ps.lBaseResX / div;
  ps.lResY = ps.lBaseResY / div;
  // The dot conversions below need a positive resolution; a base below the divisor, such as 3 at
  // divisor 4, truncates to 0 and fails the setup.
  if (ps.lResX <= 0 || ps.lResY <= 0) return FALSE;

  WORD pw = 0, pl = 0;
  if (!QVGetFormMMSize((WORD)dm->dmPaperSize, forms, &pw, &pl)) return FALSE;
  ps.lPaperWidth = pw;
  ps.lPaperLength = pl;
  const WORD paperId = QVGetPrnFormId((WORD)dm->dmPaperSize, forms);
  ps.lPaper = dm->dmPaperSize;
  // The margins depend on the resolutions and orientation set just above.
  _Margins(ps, model, &ps.lLeftMargin, &ps.lTopMargin);
  if (paperId == QV_PAPER_USER) {
    // User-sized paper: the form size is converted to dots, and the printable area is the page
    // less a margin on each side. Portrait 2100 units at 300 dpi gives (630000 + 127) / 254 = 2480
    // dots.
    ps.lPageWidth = portrait ? _MMToDots(pw, ps.lResX) : _MMToDots(pl, ps.lResY);
    ps.lPageHeight = portrait ? _MMToDots(pl, ps.lResY) : _MMToDots(pw, ps.lResX);
    ps.lPrintWidth = ps.lPageWidth - 2 * ps.lLeftMargin;
    ps.lPrintHeight = ps.lPageHeight - 2 * ps.lTopMargin;
  } else {
    DWORD w = 0, h = 0;
    // Known paper: the resource gives the image size in portrait terms at lResX, swapped here for
    // landscape, and the page is built outward by adding the margins.
    if (!QVGetPaperImageSize(paperId, paper, &w, &h, ps.lResX)) return FALSE;
    ps.lPrintWidth = (LONG)(portrait ? w : h);
    ps.lPrintHeight = (LONG)(portrait ? h : w);
    // With zoom on, the trim follows the zoom target paper rather than the document paper.
    WORD tested = _Bit(px0, 8) ? QVGetPrnFormId(pv->wZoomPaper, forms) : paperId;
    // Both trims are scaled by the Y resolution ratio and happen before the page size is derived
    // from the printable area.
    if (tested == _PAPER_WIDE_A4) {
      if (portrait)
        ps.lLeftMargin -= _Scale(40, ps.lResY, ps.lBaseResY);
      else
        ps.lPrintHeight -= _Scale(80, ps.lResY, ps.lBaseResY);
    }
    ps.lPageWidth = ps.lPrintWidth + 2 * ps.lLeftMargin;
    ps.lPageHeight = ps.lPrintHeight + 2 * ps.lTopMargin;
  }
  // Zoom runs last, once orientation and the papers are known.
  _Zoom(ps, pv, dm, forms, _Bit(px0, 8));

  // Job settings.
  ps.lCopies = dm->dmCopies;
  ps.lScale = dm->dmScale;
  ps.ulMemoryB = property->dwMemoryChosen;
  ps.ulMemory = property->dwMemory;
  ps.lCacheClass = model->wTTCacheClass;
  ps.lGrayLevels = model->w88;
  // Records only whether the model lists any standard trays, not how many.
  ps.ulTrayList = model->stdTrays.wCount != 0;
  ps.wOutputTray = pv->wOutputTray;
  ps.wPropMailbox = property->wMailboxBin;
  ps.wMailbox = pv->wMailboxBin;
  ps.ulOffsetStacking = pv->dwOffsetStacking;
  ps.wMediaType = pv->wPaperType;
  ps.lHalftoneClass = model->wHalftoneCap;
  ps.ulPanelCaps = model->wPanelMask & 0x7F;
  WORD p12 = pv->wPanelFlags;
  // Panel flag bits 0, 1, 2 and 6 pack into bits 0 to 3; bits 0 and 6 set give 0x9.
  ps.ulPanelSettings = (_Bit(p12, 0) ? 0x1 : 0) | (_Bit(p12, 1) ? 0x2 : 0) | (_Bit(p12, 2) ? 0x4 : 0) |
                       (_Bit(p12, 6) ? 0x8 : 0);
  // Top, left, front and back offset ranges as min, max and step triples; the unsigned steps are
  // cast to SHORT so all twelve fit one array.
  const SHORT ranges[12] = {model->sTopMin,   model->sTopMax,  (SHORT)model->wTopStep,
                            model->sLeftMin,  model->sLeftMax, (SHORT)model->wLeftStep,
                            model->sFrontMin, model->sFrontMax, (SHORT)model->wFrontStep,
                            model->sBackMin,  model->sBackMax, (SHORT)model->wBackStep};
  for (UINT i = 0; i < 12; ++i) ps.asRanges[i] = ranges[i];
  ps.lTopOffset = pv->sTopOffset;
  ps.lLeftOffset = pv->sLeftOffset;
  ps.lPaperKind = pv->wPaperKind;
  ps.lDensity = pv->wDensity;
  ps.ulClipPathId = ps.ulClipPathSame = 0;
  ps.wStampFlags = pv->wStampFlags;
  ps.ulStampProgress = 0;
  QVMemcpy(&ps.stamp, &pv->stamp, sizeof ps.stamp);
  // The bitmap path is taken only as a local bitmap path terminated inside its field.
  if (QVIsSafeBitmapPath(pv->szStampBitmap, sizeof pv->szStampBitmap))
    QVMemcpy(ps.szStampBitmap, pv->szStampBitmap, sizeof ps.szStampBitmap);
  else
    ps.szStampBitmap[0] = 0;
  ps.szStampRefused[0] = 0;
  ps.wManualFeed = pv->wFeedFlags;
  // Collation happens on the sheet when the device mode asks for it or when output tray 4 or 6 is
  // chosen.
  ps.ulCollateOnSheet = pv->wCollate == 1 || pv->wOutputTray == 4 || pv->wOutputTray == 6;
  ps.wMultibinStatus = QVGetMultibinStatus(model, modelSize, property, 0);
  ps.wPathMethod = pv->wPathMethod;
  // With an overlay, path methods 1 and 2 both become 1; other values pass through.
  if (overlayOn && (ps.wPathMethod == 1 || ps.wPathMethod == 2)) ps.wPathMethod = 1;
  // An overlay clears bit 11 in the stored copy of flags78 only; the local m78 keeps the bit.
  ps.wModelFlags78 = overlayOn ? (WORD)(m78 & ~(1u << 11)) : m78;
  ps.ulNoHalftone = _Bit(px0, 11);
  ps.ulRasterComp = _Bit(m76, 3);

  // The output channel stays closed until a document starts.
  QVInitChnl(&pdev->chnl, printer, nullptr, nullptr);

  // Installed font cards and the substitution table.
  DeviceFontTable& ft = pdev->fonts;
  ft.ulExtraLists = 0;
  // Non-zero card ids are gathered in order up to QV_FONT_LISTS_MAX, and the property's card count
  // can then lower the total.
  for (UINT i = 0; i < 5; ++i)
    if (property->awFontCards[i] && ft.ulExtraLists < QV_FONT_LISTS_MAX)
      ft.aulExtraListIds[ft.ulExtraLists++] = property->awFontCards[i];
  if (property->wFontCardCount < ft.ulExtraLists) ft.ulExtraLists = property->wFontCardCount;
  ft.ulSubstValue = model->wSubstTableId;

  // The overlay of the device mode.
  OverlayState& ov = pdev->overlay;
  // The reset leaves no field from an earlier setup, so szPath stays empty when the path check
  // refuses the device mode's path.
  ov = OverlayState{};
  ov.dwInUse = pv->dwOverlayOn;
  ov.dwFormNumber = (DWORD)pv->lOverlayForm;
  ov.wMode = pv->wOverlayMode;
  ov.wPosition = pv->wSearchLow;
  ov.w412 = pv->wSearchMid;
  ov.wResolution = pv->wSearchHigh;
  ov.wSubMode = pv->wOverlayOption;
  ov.wLevel = pv->wOverlayLevel;
  ov.wMacroId = pv->wFoundForm;
  // The form path likewise: a local form file path that fits the spool side's field, or none.
  if (QVIsSafeFormPath(pv->szOverlayPath, SPL_FIELD_PATH))
    QVMemcpy(ov.szPath, pv->szOverlayPath, sizeof ov.szPath);
  ov.dwFileSize = pv->dwOverlaySize;
  // The overlay DLL's page record and its paper names, for the records of a recording.
  if (ov.dwInUse) {
    // The info block is copied out and freed at once; when it cannot be created, the fields keep
    // their reset values.
    if (FormPrintInfoBlock* fi = QVFormCreatePInfo(pdev->hModule, model, modelSize, dm)) {
      static_assert(sizeof ov.abPrintInfo == sizeof fi->info && sizeof ov.szInputPaper == sizeof fi->szIn);
      QVMemcpy(ov.abPrintInfo, &fi->info, sizeof ov.abPrintInfo);
      QVMemcpy(ov.szInputPaper, fi->szIn, sizeof ov.szInputPaper);
      QVMemcpy(ov.szOutputPaper, fi->szOut, sizeof ov.szOutputPaper);
      QVFormDeletePInfo(fi);
    }
  }
  // When an overlay is being created and the command level differs, capabilities must change; only
  // a failure of that change fails the setup.
  if (QVOvlIsCreate(&ov, QV_OVL_ANY) && !QVOvlIsSameCommandLevel(pdev) && !QVOvlChangeCapabilities(pdev))
    return FALSE;

  // Printer halftoning needs flags78 bit 10 and graphics bit 9, and is off for gray images (bit
  // 5), for the no-halftone bit 11, and with an overlay.
  pdev->ulPrinterHalftone =
      _Bit(m78, 10) && _Bit(px0, 9) && !_Bit(px0, 5) && !_Bit(px0, 11) && !overlayOn ? 1 : 0;

  // The duplex block is copied into a local, so QVLocSetPDevice works on a copy, and its result
  // becomes this function's result.
  DuplexLayoutBlock block;
  QVMemcpy(&block, &pv->duplex, sizeof block);
  return QVLocSetPDevice(printer, pdev, model, property, &block, forms, paper);
}

// The paper list's entries but its last hold the paper.
static BOOL _ModelListsPaper(const ModelRecord* model, DWORD modelSize, WORD paperId) {
  UINT n = QVModelListCount(model, modelSize, MODEL_LIST_PAPER);
  // The i + 1 < n form skips the last entry without the unsigned wrap of n - 1, so lists of 0 or 1
  // entries find nothing.
  for (UINT i = 0; i + 1 < n; ++i) {
    const void* e = QVModelListEntry(model, modelSize, MODEL_LIST_PAPER, i);
    if (e && QVModelEntryWord(e, 0) == paperId) return TRUE;
  }
  return FALSE;
}

// A form id as the model's driver paper id; QV_PAPER_USER when there is none.
static WORD _DriverPaper(WORD formId, const FormBase* forms, const ModelRecord* model, DWORD modelSize) {
  const FormEntry* e = QVFindForm(forms, formId);
  // An unknown form, or a paper the model does not list, maps to QV_PAPER_USER.
  WORD paperId = e ? e->wPaperId : QV_PAPER_USER;
  return _ModelListsPaper(model, modelSize, paperId) ? paperId : QV_PAPER_USER;
}

// The printable area of the sheet fed (form id form, driver paper lOutputPaper) at the
// resolution in force; the page's own unzoomed area when the paper is not known.
static void _SheetSize(PageSettings& ps, const ModelRecord* model, WORD form, const FormBase* forms,
                       const PaperResource* paper) {
  // Starts from the page's own printable area, which every early return below keeps.
  ps.lSheetWidth = ps.lPageWidth - 2 * ps.lLeftMargin;
  ps.lSheetHeight = ps.lPageHeight - 2 * ps.lTopMargin;
  if (ps.lOutputPaper == QV_PAPER_USER) {
    WORD w = 0, l = 0;
    if (!QVGetFormMMSize(form, forms, &w, &l)) return;
    // For user paper, width always uses X and length always uses Y, whatever the orientation.
    ps.lSheetWidth = _MMToDots(w, ps.lResX) - 2 * _Scale(model->wMarginLeft, ps.lResX, ps.lBaseResX);
    ps.lSheetHeight = _MMToDots(l, ps.lResY) - 2 * _Scale(model->wMarginTop, ps.lResY, ps.lBaseResY);
  } else {
    DWORD w = 0, h = 0;
    if (!paper || !QVGetPaperImageSize((WORD)ps.lOutputPaper, paper, &w, &h, ps.lResX)) return;
    ps.lSheetWidth = (LONG)w;
    ps.lSheetHeight = (LONG)h;
  }
  // Margins larger than the sheet would give negative sizes, so these clamp to 0.
  if (ps.lSheetWidth < 0) ps.lSheetWidth = 0;
  if (ps.lSheetHeight < 0) ps.lSheetHeight = 0;
}

// Runs after QVSetPDevice and relies on the resolutions, page size, margins and print size that it
// set; it returns FALSE only for a null argument.
BOOL QVAdjustPDevice(HANDLE, PDEV* pdev, const ModelRecord* model, DWORD modelSize,
                     const DeviceProperty* property, const DEVMODEW* dm, const FormBase* forms,
                     const PaperResource* paper) {
  if (!pdev || !model || !property || !dm || !forms) return FALSE;
  const PrivateDevmode* pv = QVPrivate(dm);
  PageSettings& ps = pdev->page;
  const BOOL zoomOn = _Bit(pv->wGraphicsFlags, 8);

  WORD output = pv->wZoomPaper;
  // Without zoom, the document paper is the output paper only when it passes the model's size
  // limits; otherwise, or with zoom on, the zoom target paper is.
  if (!zoomOn && QVPaperSizeCheck(pdev, model, dm, forms, paper)) output = (WORD)dm->dmPaperSize;

  LONG uw = pv->wUserWidth, ul = pv->wUserLength;
  if (pv->dwUserSizeUnit == 0) {
    uw = Convertmminch((DWORD)uw, 0);
    ul = Convertmminch((DWORD)ul, 0);
  }
  // The size is converted to dots like _MMToDots but truncated rather than rounded.
  ps.lUserWidth = (LONG)((LONGLONG)uw * ps.lResX / 254);
  ps.lUserLength = (LONG)((LONGLONG)ul * ps.lResY / 254);

  // Layout bit 2 forces the model's w70 source, and an automatic default stays automatic;
  // otherwise a tray holding the output paper is looked up.
  if (_Bit(pv->wLayoutFlags, 2))
    ps.lPaperSource = model->w70;
  else if (dm->dmDefaultSource == DMBIN_AUTO)
    ps.lPaperSource = DMBIN_AUTO;
  else
    ps.lPaperSource = QVChangeSource(property, dm, output, model);

  ps.lPaper = _DriverPaper((WORD)dm->dmPaperSize, forms, model, modelSize);
  ps.lOutputPaper = _DriverPaper(output, forms, model, modelSize);
  _SheetSize(ps, model, output, forms, paper);

  // Centring applies only to derived zoom (not explicit percentages) with placement 1, and needs
  // the sheet values set above.
  if (zoomOn && !_Bit(pv->wLayoutFlags, 3) && pv->wZoomPlacement == 1)
    QVMarginCentering(pdev, model, dm, forms, paper);
  return TRUE;
}

// Three passes over the trays, capped at the array length: the wanted source if it holds the
// paper, else the first tray holding the paper, else the first tray with any form, else the wanted
// source.
WORD QVChangeSource(const DeviceProperty* property, const DEVMODEW* dm, WORD paper, const ModelRecord*) {
  WORD wanted = (WORD)dm->dmDefaultSource;
  UINT n = property->wSourceTotal;
  if (n > sizeof property->aTrays / sizeof property->aTrays[0]) n = sizeof property->aTrays / sizeof property->aTrays[0];
  for (UINT i = 0; i < n; ++i)
    if (property->aTrays[i].wSource == wanted && property->aTrays[i].wForm == paper) return wanted;
  for (UINT i = 0; i < n; ++i)
    if (property->aTrays[i].wForm == paper) return property->aTrays[i].wSource;
  for (UINT i = 0; i < n; ++i)
    if (property->aTrays[i].wForm != 0) return property->aTrays[i].wSource;
  return wanted;
}

BOOL QVPaperSizeCheck(PDEV*, const ModelRecord* model, const DEVMODEW* dm, const FormBase* forms,
                      const PaperResource*) {
  LONG bx = model->wXRes, by = model->wYRes;
  if (bx <= 0 || by <= 0) return FALSE;
  // Model limits in base dots become form units with rounding: at 600 dpi a minimum of 1200 gives
  // (300 + 304800) / 600 = 508.
  LONG minW = (bx / 2 + (LONG)model->wMinWidth * 254) / bx, minL = (by / 2 + (LONG)model->wMinLength * 254) / by;
  LONG maxW = (bx / 2 + (LONG)model->wMaxWidth * 254) / bx, maxL = (by / 2 + (LONG)model->wMaxLength * 254) / by;
  const FormEntry* e = QVFindForm(forms, (WORD)dm->dmPaperSize);
  if (!e) return FALSE;
  // Form flag 0x2 accepts the form whatever its size.
  if (e->wFlags & 0x2) return TRUE;
  return e->lWidth >= minW && e->lWidth <= maxW && e->lLength >= minL && e->lLength <= maxL;
}

// Adds half the spare space on the zoom target paper to each base margin: a target 2400 dots wide
// and a print width of 2000 give the left margin 200 more. Returns FALSE, leaving the margins
// unchanged, when the target size is unknown.
BOOL QVMarginCentering(PDEV* pdev, const ModelRecord* model, const DEVMODEW* dm, const FormBase* forms,
                       const PaperResource* paper) {
  const PrivateDevmode* pv = QVPrivate(dm);
  PageSettings& ps = pdev->page;
  const BOOL portrait = ps.lOrientation == DMORIENT_PORTRAIT;
  LONG left = 0, top = 0;
  _Margins(ps, model, &left, &top);
  WORD outId = QVGetPrnFormId(pv->wZoomPaper, forms);
  LONG ow = 0, oh = 0;
  if (outId == QV_PAPER_USER) {
    WORD w = 0, l = 0;
    if (!QVGetFormMMSize(pv->wZoomPaper, forms, &w, &l)) return FALSE;
    ow = (portrait ? _MMToDots(w, ps.lResX) : _MMToDots(l, ps.lResY)) - 2 * left;
    oh = (portrait ? _MMToDots(l, ps.lResY) : _MMToDots(w, ps.lResX)) - 2 * top;
  } else {
    DWORD w = 0, h = 0;
    if (!QVGetPaperImageSize(outId, paper, &w, &h, ps.lResX)) return FALSE;
    ow = (LONG)(portrait ? w : h);
    oh = (LONG)(portrait ? h : w);
  }
  // Applies the same portrait left shift as QVSetPDevice; there is no landscape height trim here.
  if (outId == _PAPER_WIDE_A4 && portrait) left -= _Scale(40, ps.lResY, ps.lBaseResY);
  ps.lLeftMargin = left + (ow - ps.lPrintWidth) / 2;
  ps.lTopMargin = top + (oh - ps.lPrintHeight) / 2;
  return TRUE;
}
