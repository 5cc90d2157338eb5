// The frame of the graphics DLL: the entry table, enabling and disabling the driver, the
// PDEV and the drawing surface, and the reset of a device in the middle of a job.
#include "render/core/pdev.h"
#if defined(QV_NT40)
#include "render/kernel/kmode.h"
#else
#include "render/spool/spool.h"
#endif

// Registers the driver's entry points and manages the lifetime of each PDEV and its surface.
// DrvEnableDriver hands this table to the engine and builds the glyph sets once. DrvEnablePDEV
// loads the printer settings, checks the given DEVMODE, and fills the PDEV together with the
// GDIINFO and DEVINFO records. DrvCompletePDEV then stores the engine device handle that
// DrvEnableSurface needs to associate its surface. Raster devices draw into a 1bpp page bitmap or,
// when there is no room for one, into bands, while other devices get a 24bpp device surface with
// the drawing calls hooked. DrvResetPDEV hands the running job, channel and cache over to a new
// PDEV.
static const DRVFN gadrvfn[] = {
    {INDEX_DrvEnablePDEV, (PFN)DrvEnablePDEV},
    {INDEX_DrvCompletePDEV, (PFN)DrvCompletePDEV},
    {INDEX_DrvDisablePDEV, (PFN)DrvDisablePDEV},
    {INDEX_DrvEnableSurface, (PFN)DrvEnableSurface},
    {INDEX_DrvDisableSurface, (PFN)DrvDisableSurface},
    {INDEX_DrvResetPDEV, (PFN)DrvResetPDEV},
    {INDEX_DrvRealizeBrush, (PFN)DrvRealizeBrush},
    {INDEX_DrvDitherColor, (PFN)DrvDitherColor},
#if defined(QV_NT40)
    {INDEX_DrvLineTo, (PFN)DrvLineTo},
#endif
    {INDEX_DrvStrokePath, (PFN)DrvStrokePath},
    {INDEX_DrvFillPath, (PFN)DrvFillPath},
    {INDEX_DrvStrokeAndFillPath, (PFN)DrvStrokeAndFillPath},
    {INDEX_DrvBitBlt, (PFN)DrvBitBlt},
    {INDEX_DrvCopyBits, (PFN)DrvCopyBits},
    {INDEX_DrvStretchBlt, (PFN)DrvStretchBlt},
    {INDEX_DrvTextOut, (PFN)DrvTextOut},
    {INDEX_DrvEscape, (PFN)DrvEscape},
    {INDEX_DrvQueryFont, (PFN)DrvQueryFont},
    {INDEX_DrvQueryFontTree, (PFN)DrvQueryFontTree},
    {INDEX_DrvQueryFontData, (PFN)DrvQueryFontData},
    {INDEX_DrvSendPage, (PFN)DrvSendPage},
    {INDEX_DrvStartPage, (PFN)DrvStartPage},
    {INDEX_DrvEndDoc, (PFN)DrvEndDoc},
    {INDEX_DrvStartDoc, (PFN)DrvStartDoc},
    {INDEX_DrvGetGlyphMode, (PFN)DrvGetGlyphMode},
#if defined(QV_NT40)
    {INDEX_DrvStartBanding, (PFN)DrvStartBanding},
    {INDEX_DrvNextBand, (PFN)DrvNextBand},
#endif
    {INDEX_DrvQueryAdvanceWidths, (PFN)DrvQueryAdvanceWidths},
};
#if defined(QV_NT40)
// Each build's table size is pinned here, so adding or removing an entry requires changing the
// matching count.
static_assert(sizeof gadrvfn / sizeof gadrvfn[0] == 28);
#else
static_assert(sizeof gadrvfn / sizeof gadrvfn[0] == 25);
#endif

#if defined(QV_NT40)
// Serializes glyph-set building across DrvEnableDriver calls; it is created on the first enable
// and deleted in QVDriverDetach.
static HSEMAPHORE hGlyphSetSemaphore = nullptr;
#endif

// Sets the thread's last error through the engine in the NT 4.0 build and through Win32 in the NT
// 3.51 build.
void QVSetError(ULONG error) {
#if defined(QV_NT40)
  EngSetLastError(error);
#else
  SetLastError(error);
#endif
}

// A handle is taken as a PDEV only when it carries the signature that DrvEnablePDEV writes and
// _FreePdev clears; otherwise the call sets ERROR_INVALID_PARAMETER and returns NULL.
PDEV* QVCheckPDEV(DHPDEV dhpdev) {
  PDEV* pdev = (PDEV*)dhpdev;
  if (!pdev || pdev->ulSignature != QV_PDEV_SIGNATURE) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return pdev;
}

// A NULL surface gives ERROR_INVALID_PARAMETER; otherwise the surface's dhpdev goes through
// QVCheckPDEV.
PDEV* QVCheckSurfacePDEV(const SURFOBJ* pso) {
  if (!pso) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return QVCheckPDEV(pso->dhpdev);
}

// Builds the glyph sets once; a set already built is kept.
static BOOL _BuildGlyphSets(void) {
  // A set pAnsiGlyphSet marks the sets as built; before a build, pSJGlyphSet is cleared.
  if (pAnsiGlyphSet) return TRUE;
  pSJGlyphSet = nullptr;
  return QVCreateGlyphSet();
}

// What the driver holds for the process, released when the DLL is unloaded.
void QVDriverDetach(void) {
  FreeFontTree();
#if defined(QV_NT40)
  if (hGlyphSetSemaphore) EngDeleteSemaphore(hGlyphSetSemaphore);
  hGlyphSetSemaphore = nullptr;
#endif
}

extern "C" {

// Rejects an older engine or a short DRVENABLEDATA, then hands over the table. In the NT 4.0 build
// the table is already filled in when a failed semaphore creation makes the call return FALSE.
BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  if (iEngineVersion < DDI_DRIVER_VERSION || cj < sizeof(DRVENABLEDATA) || !pded) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pded->iDriverVersion = DDI_DRIVER_VERSION;
  pded->c = sizeof gadrvfn / sizeof gadrvfn[0];
  pded->pdrvfn = const_cast<DRVFN*>(gadrvfn);
#if defined(QV_NT40)
  if (!hGlyphSetSemaphore) hGlyphSetSemaphore = EngCreateSemaphore();
  if (!hGlyphSetSemaphore) return FALSE;
  EngAcquireSemaphore(hGlyphSetSemaphore);
  BOOL ok = _BuildGlyphSets();
  EngReleaseSemaphore(hGlyphSetSemaphore);
  return ok;
#else
  return _BuildGlyphSets();
#endif
}

#if defined(QV_NT35)
// The NT 3.51 build frees only the font tree here.
void DrvDisableDriver(void) { FreeFontTree(); }
#endif

}  // extern "C"

// The DLL's own module: the one of the printer's driver path (NT 4.0 build: that image
// loaded anew for this PDEV).
static HMODULE _FindModule(HANDLE printer) {
  // The first call only sizes the block; a reported size below DRIVER_INFO_2W, a failed read or an
  // empty driver path gives NULL.
  DWORD needed = 0;
  QvSysGetPrinterDriver(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_2W)) return nullptr;
  BYTE* block = (BYTE*)QvSysAlloc(needed);
  if (!block) return nullptr;
  HMODULE module = nullptr;
  if (QvSysGetPrinterDriver(printer, 2, block, needed, &needed)) {
    const DRIVER_INFO_2W* info = (const DRIVER_INFO_2W*)block;
    if (info->pDriverPath && info->pDriverPath[0]) {
#if defined(QV_NT40)
      // The module loaded here is released by QVFreeModule, either in _FreePdev or when the PDEV
      // cannot be allocated.
      module = (HMODULE)EngLoadModule(info->pDriverPath);
#else
      module = GetModuleHandleW(info->pDriverPath);
#endif
    }
  }
  QvSysFree(block);
  return module;
}

// Deletes the drawing surface and every bitmap and journal behind it.
static void _DeleteSurfaces(PDEV* pdev) {
  // Handles are cleared as they are freed and band sizes are zeroed, so calling this again, as
  // DrvEnableSurface and _FreePdev do, frees nothing twice.
  if (pdev->hDeviceSurface) EngDeleteSurface(pdev->hDeviceSurface);
  pdev->hDeviceSurface = nullptr;
  pdev->psoCurrent = nullptr;
  if (pdev->band.hBitmap) EngDeleteSurface(pdev->band.hBitmap);
  pdev->band.hBitmap = nullptr;
#if defined(QV_NT40)
  pdev->band.ulBanding = 0;
#else
  if (pdev->band.hJournal) EngDeleteSurface(pdev->band.hJournal);
  pdev->band.hJournal = nullptr;
#endif
  pdev->band.lBandWidth = pdev->band.lBandHeight = 0;
  pdev->band.rclBand = RECTL{0, 0, 0, 0};
}

// Frees a PDEV and everything it owns.
static void _FreePdev(PDEV* pdev) {
  // Surfaces go first, then the palette, dash array, TrueType cache and font metrics; the
  // signature is zeroed before the memory is returned.
  if (!pdev) return;
  _DeleteSurfaces(pdev);
  if (pdev->hPalette) EngDeletePalette(pdev->hPalette);
  pdev->hPalette = nullptr;
  QVFreeDashArray(&pdev->line);
  QVFreeTTCache(&pdev->ttc);
  QVFreeIFIMetrics(pdev);
#if defined(QV_NT35)
  // A document that never ended leaves its spool writer with the PDEV.
  if (pdev->chnl.hSpoolWriter) {
    DrvSplEndDoc(pdev->chnl.hSpoolWriter);
    DrvSplClose(pdev->chnl.hSpoolWriter);
    pdev->chnl.hSpoolWriter = nullptr;
  }
#endif
#if defined(QV_NT40)
  QVFreeModule((HANDLE)pdev->hModule);
#endif
  pdev->hModule = nullptr;
  pdev->ulSignature = 0;
  QvSysFree(pdev);
}

extern "C" {

// Each step runs only when every earlier one succeeded. On failure, _FreePdev releases the PDEV
// together with its module; the settings are freed on both paths.
DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                     ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
  HANDLE printer = hDriver;
  HMODULE module = _FindModule(printer);
  if (!module) return nullptr;
  PDEV* pdev = (PDEV*)QvSysAlloc(sizeof(PDEV));
  if (!pdev) {
#if defined(QV_NT40)
    QVFreeModule((HANDLE)module);
#endif
    return nullptr;
  }
  pdev->ulSignature = QV_PDEV_SIGNATURE;
  pdev->hModule = module;

  QVPrinterSettings s;
  QVMemset(&s, 0, sizeof s);
  union {
    DEVMODEW dm;
    BYTE bytes[QV_DEVMODE_SIZE];
  } work;
  // The union gives the work copy room for QV_DEVMODE_SIZE bytes, whatever the size of DEVMODEW.
  QVMemset(&work, 0, sizeof work);
  GDIINFO gi;
  // The two paths as given: a path the validation or the set-up refuses is still reported.
  CHAR givenForm[sizeof QVPrivate(&work.dm)->szOverlayPath];
  CHAR givenBitmap[sizeof QVPrivate(&work.dm)->szStampBitmap];
  BOOL ok = QVLoadPrinterSettings(module, printer, &s);
  if (ok) {
    QVGetPrinterPortName(printer, s.property.panel.szPrinter, QV_NAME_PRINTER);
    ok = QVGetGivenDevmode(&s, pdm, &work.dm);
  }
  if (ok) {
    const PrivateDevmode* given = QVPrivate(&work.dm);
    QVMemcpy(givenForm, given->szOverlayPath, sizeof givenForm);
    QVMemcpy(givenBitmap, given->szStampBitmap, sizeof givenBitmap);
    // The validation's result is not checked; only QVSetPDevice decides whether enabling goes on.
    QVValidateDevMode(s.pModel, s.dwModelSize, &work.dm, &s.property, s.hPrinter, s.pForms, s.pPaper);
    ok = QVSetPDevice(printer, pdev, s.pModel, s.dwModelSize, &s.property, &work.dm, s.pForms, s.pPaper);
  }
  if (ok) QVSetRefusedPaths(pdev, givenForm, sizeof givenForm, givenBitmap, sizeof givenBitmap);
  // Device font metrics are loaded before DEVINFO, whose default font QVIFItoLF reads from them;
  // raster devices have none.
  if (ok && !(pdev->ulDevFlags & QV_DEV_RASTER)) ok = QVLoadIFIMetrics(pdev, TRUE) != 0;
  if (ok) {
    // GDIINFO is filled first because QVSetDevInfo takes the dither cell size from its pattern
    // size.
    QVSetGDIINFO(pdev, &work.dm, s.pForms, sizeof gi, &gi);
    ok = QVSetDevInfo(pdi, cjDevInfo, pdev, &gi);
  }
  if (ok) {
    QVAdjustPDevice(printer, pdev, s.pModel, s.dwModelSize, &s.property, &work.dm, s.pForms, s.pPaper);
    // The engine's caps buffer receives at most cjCaps bytes of the GDIINFO.
    if (pdevcaps && cjCaps) QVMemcpy(pdevcaps, &gi, cjCaps < sizeof gi ? cjCaps : (DWORD)sizeof gi);
    // No pattern surfaces are provided; every slot is set to NULL.
    if (phsurfPatterns)
      for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  }
  QVFreePrinterSettings(&s);
  if (!ok) {
    _FreePdev(pdev);
    return nullptr;
  }
  return (DHPDEV)pdev;
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  // The engine device handle stored here is required by DrvEnableSurface, which returns NULL
  // without it.
  if (PDEV* pdev = QVCheckPDEV(dhpdev)) pdev->hEngDevice = hdev;
}

void DrvDisablePDEV(DHPDEV dhpdev) {
  if (PDEV* pdev = QVCheckPDEV(dhpdev)) _FreePdev(pdev);
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
  PDEV* pdev = QVCheckPDEV(dhpdev);
  if (!pdev) return nullptr;
  // Surfaces from an earlier enable are deleted first, so a repeated call leaks nothing.
  _DeleteSurfaces(pdev);
  SIZEL size = {pdev->page.lPrintWidth, pdev->page.lPrintHeight};
  if (size.cx <= 0 || size.cy <= 0 || !pdev->hEngDevice) return nullptr;
  HSURF surface = nullptr;
  FLONG hooks = 0;
  if (pdev->ulDevFlags & QV_DEV_RASTER) {
    // Rows are padded to 32 bits: 4961 dots give (4961 + 31) / 32 * 4 = 624 bytes.
    LONG stride = (LONG)(((ULONGLONG)size.cx + 31) / 32 * 4);
    HSURF bitmap = (HSURF)EngCreateBitmap(size, stride, BMF_1BPP, BMF_TOPDOWN, nullptr);
    BandState& band = pdev->band;
    if (bitmap) {
      band.hBitmap = bitmap;
      band.lBandHeight = size.cy;
      surface = bitmap;
      hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT;
    } else {
      // No page bitmap: the page is drawn band by band into the largest bitmap there is.
#if defined(QV_NT35)
      HSURF journal = EngCreateJournal(size, BMF_1BPP);
      if (!journal) return nullptr;
#endif
      // The band height is halved until a bitmap can be made: a 7016-row page tries 3508, then
      // 1754, 877 and so on, each with the page's stride.
      LONG height = size.cy / 2;
      while (height > 0 && !(bitmap = (HSURF)EngCreateBitmap(SIZEL{size.cx, height}, stride, BMF_1BPP,
                                                             BMF_TOPDOWN, nullptr)))
        height /= 2;
      if (!bitmap) {
#if defined(QV_NT35)
        EngDeleteSurface(journal);
#endif
        return nullptr;
      }
      band.hBitmap = bitmap;
      band.lBandHeight = height;
#if defined(QV_NT40)
      // NT 4.0 marks the bitmap as banding, so the page is drawn through DrvStartBanding and
      // DrvNextBand; NT 3.51 instead records into the journal, which becomes the surface.
      if (!EngMarkBandingSurface(bitmap)) {
        _DeleteSurfaces(pdev);
        return nullptr;
      }
      band.ulBanding = 1;
      surface = bitmap;
#else
      band.hJournal = journal;
      surface = journal;
#endif
      // In banded mode only text output is hooked.
      hooks = HOOK_TEXTOUT;
    }
    band.lBandWidth = size.cx;
    // The first band starts at the top of the page with the band height.
    band.rclBand = RECTL{0, 0, size.cx, band.lBandHeight};
  } else {
    surface = EngCreateDeviceSurface((DHSURF)pdev, size, BMF_24BPP);
    if (!surface) return nullptr;
    pdev->hDeviceSurface = surface;
    pdev->psoCurrent = nullptr;
    // QV_DEV_NOPATHHOOKS leaves path stroking and filling to the engine.
    if (pdev->ulDevFlags & QV_DEV_NOPATHHOOKS) {
      hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_COPYBITS;
    } else {
      hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
              HOOK_STROKEANDFILLPATH | HOOK_COPYBITS;
#if defined(QV_NT40)
      hooks |= HOOK_LINETO;
#endif
    }
  }
  // A failed association deletes everything made above.
  if (!EngAssociateSurface(surface, pdev->hEngDevice, hooks)) {
    _DeleteSurfaces(pdev);
    return nullptr;
  }
  return surface;
}

void DrvDisableSurface(DHPDEV dhpdev) {
  if (PDEV* pdev = QVCheckPDEV(dhpdev)) _DeleteSurfaces(pdev);
}

// Moves the running job from the old PDEV to the new one; both must pass the signature check and
// be distinct.
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  PDEV* o = QVCheckPDEV(dhpdevOld);
  PDEV* n = o ? QVCheckPDEV(dhpdevNew) : nullptr;
  if (!o || !n || o == n) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The TrueType cache goes to the new PDEV when both keep one and the new one's sheet and
  // resolution give it the same size; else the old one is dropped, its glyphs in the printer
  // too, so that the cache sized at the document start of the new PDEV starts on free numbers.
  if ((o->font.ulFlags & QV_FONT_TTCACHE) && (n->font.ulFlags & QV_FONT_TTCACHE) && QVTTCSameSize(o, n)) {
    // The new PDEV's own cache is freed before it takes over; the old one is emptied so that
    // freeing the old PDEV does not release the moved entries.
    QVFreeTTCache(&n->ttc);
    n->ttc = o->ttc;
    o->ttc = TTCache{};
  } else {
    // Glyphs are dropped in the printer only while the old channel is open.
    if (o->chnl.lState >= 0) QVTTCDropAll(&o->ttc, &o->chnl);
    QVFreeTTCache(&o->ttc);
  }
  // The job goes on in the new channel with the bytes not yet written.
  OutputChannel& oc = o->chnl;
  OutputChannel& nc = n->chnl;
  nc.lState = oc.lState;
  nc.bWriteFailed = oc.bWriteFailed;
  // At most QV_CHNL_BUFFER pending bytes are carried over, and the old count is zeroed.
  DWORD count = oc.cbCount <= QV_CHNL_BUFFER ? oc.cbCount : QV_CHNL_BUFFER;
  QVMemcpy(nc.abBuffer, oc.abBuffer, count);
  nc.cbCount = count;
  oc.cbCount = 0;
  QVMemcpy(nc.szDocName, oc.szDocName, sizeof nc.szDocName);
  nc.szDocName[sizeof nc.szDocName - 1] = 0;
  // With continuous manual feed (both low bits of wManualFeed set), the page count restarts at 0,
  // so the next DrvStartPage counts 1 and switches manual feed on again.
  BOOL manualRestart = (o->ulDevFlags & QV_DEV_MANUALFEED) && (o->page.wManualFeed & 0x3) == 0x3;
  nc.cPages = manualRestart ? 0 : oc.cPages;
  nc.wRequestedMode = oc.wRequestedMode;
  nc.wActiveMode = oc.wActiveMode;
  nc.pfnSink = oc.pfnSink;
  nc.pvSinkContext = oc.pvSinkContext;
#if defined(QV_NT35)
  nc.hSpoolWriter = oc.hSpoolWriter;
  oc.hSpoolWriter = nullptr;
#endif
  // The old channel is closed so that its DrvEndDoc does not end the job; in the NT 3.51 build the
  // spool writer now belongs to the new PDEV alone.
  oc.lState = QV_CHNL_CLOSED;
  LocResetPDEV(o, n);
  n->overlay.dwRecordEnded = o->overlay.dwRecordEnded;
  n->page.ulStampProgress = o->page.ulStampProgress;
  n->ulManualFeedOn = o->ulManualFeedOn;
  // ulReset makes the next DrvStartDoc keep the channel as it is and skip the job start, and makes
  // the next DrvStartPage set up the page anew.
  n->ulReset = 1;
  return TRUE;
}

}  // extern "C"
