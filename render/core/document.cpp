// Document and page control: the engine's document and page brackets, the page bitmap sent in
// strips (and, in the NT 3.51 build, the page journal played band by band; in the NT 4.0 build
// the bands the engine draws), the overlay and watermark hooks, manual feed and the page end.
#include "platform/outside/spoolcmd.h"
#include "render/core/cmdtemplates.h"
#include "render/core/job.h"
#include "render/core/pageimage.h"
#include "render/core/path.h"
#include "render/text/stamp.h"
#if defined(QV_NT35)
#include "render/spool/spool.h"
#endif

static constexpr BYTE _BLACK[3] = {0, 0, 0};
static constexpr ULONG _WHITE_INDEX = 1;
static constexpr DWORD _DOC_NAME_MAX = 255;

static BOOL _Recording(const PDEV* pdev) { return QVOvlIsCreate(&pdev->overlay, 0); }

#if defined(QV_NT40)
// The channel's sink: the engine's writer, which hands the stream to the user-mode companion.
static BOOL _EngineSink(PVOID context, const BYTE* bytes, DWORD length, DWORD* written) {
  return EngWritePrinter((HANDLE)context, (LPVOID)bytes, length, written);
}
#endif

// ---- Overlays and watermarks

BOOL QVOvlReinitTMX_HT(PDEV* pdev) {
  if (!pdev) return FALSE;
  POutputChannel ch = &pdev->chnl;
  PrinterStateCache& c = pdev->state;
  if ((pdev->ulDevFlags & QV_DEV_GRAYIMAGE) || pdev->ulPrinterHalftone) {
    QVWriteStrChnl(ch, GS_C_csEg);
    QVPrintChnl(ch, GS_V_tsE, 2);
    QVPrintChnl(ch, GS_V_ccE, 1, 0);
    c.lColorSpace = QV_SPACE_GRAY;
    c.lScreenMode = 2;
    c.lGrayValue = 0;
    c.lGrayTarget = 1;
  } else {
    QVWriteStrChnl(ch, GS_C_csE2);
    c.lColorSpace = QV_SPACE_NORMAL;
    c.lSelectTarget = c.lSelectKind = c.lGrayPercent = c.lPatternId = -1;
    c.wHatchMask = 0;
    c.lLineWidth = 0;
    c.lLineCap = c.lLineJoin = -1;
    c.lScreenMode = (pdev->ulDevFlags & QV_DEV_NEWGEN) ? 2 : 1;
    QVPrintChnl(ch, GS_V_tsE, c.lScreenMode);
  }
  return QVOutputTMXAdjust(pdev);
}

// The overlay at one position of the page (2 under, 1 on top).
static void _Overlay(PDEV* pdev, WORD position) {
  if (!QVOvlIsPrint(&pdev->overlay, position)) return;
  POutputChannel ch = &pdev->chnl;
  SendCommandToUmPd(ch, SPL_GRP_OVERLAY, SPL_OVL_EXEC);
  QVOvlReinitTMX_HT(pdev);
  const LONG res = pdev->page.lResX;
  if (pdev->overlay.wResolution != res && res > 0) {
    QVPrintChnl(ch, GS_V_TmuE, 0, 72000 / res);
    QVPrintChnl(ch, GS_V_drE, 2, res, res);
    QVPrintChnl(ch, GS_V_drE, 0, res, res);
  }
}

// The watermark under (behind = 1) or on top of the page; the first-page-only watermark once
// per document, also across a reset.
static void _Watermark(PDEV* pdev, BOOL behind) {
  PageSettings& ps = pdev->page;
  if (!(ps.wStampFlags & QV_STAMP_ON)) return;
  if (((ps.stamp.wFlags & QV_STAMP_BEHIND) != 0) != (behind != 0)) return;
  if (!(ps.wStampFlags & QV_STAMP_FIRST_PAGE)) {
    QVStampPrint(pdev);
  } else if (ps.ulStampProgress != 1) {
    QVStampPrint(pdev);
    ps.ulStampProgress = 1;
  }
}

// ---- Manual feed

void _OutputManualFeed(PDEV* pdev, BOOL start, ULONG n, ULONG m) {
  if (!pdev || _Recording(pdev) || !(pdev->ulDevFlags & QV_DEV_MANUALFEED)) return;
  const WORD feed = pdev->page.wManualFeed;
  if (!(feed & 0x1)) return;
  const ULONG count = pdev->chnl.cPages;
  if (start) {
    if (count == n) {
      QVPrintChnl(&pdev->chnl, GS_V_mfO, 1);
      pdev->ulManualFeedOn = (feed & 0x3) == 0x3;
    }
    return;
  }
  if ((feed & 0x3) != 0x3) return;
  const ULONG lay = pdev->layout.ulFlags;
  ULONG target = (lay & QV_LAYOUT_DUPLEX) && !(lay & QV_LAYOUT_BACKSTART) ? m : n;
  if (count == target) {
    QVPrintChnl(&pdev->chnl, GS_V_mfO, 0);
    pdev->ulManualFeedOn = 0;
  }
}

// A job that ends before the continuous manual feed was switched off switches it off.
static void _EndManualFeed(PDEV* pdev) {
  if (!pdev->ulManualFeedOn || _Recording(pdev)) return;
  QVPrintChnl(&pdev->chnl, GS_V_mfO, 0);
  pdev->ulManualFeedOn = 0;
}

void SetupUmPd(PDEV* pdev) {
  if (pdev) LocSetupUmPd(&pdev->layout, &pdev->chnl);
}

// ---- The page bitmap

LONG QVStripRows(LONG width, LONG height) {
  if (width <= 0 || height <= 0) return height > 0 ? height : 0;
  const ULONGLONG bpr = ((ULONGLONG)width + 7) / 8;
  ULONGLONG bytes = bpr * (ULONGLONG)height;
  if (bytes > 0xFFFF) bytes = 0xFFFF;
  LONG r = (LONG)(bytes / bpr);
  if (r >= height) return height;
  if (r > 15) return r & ~15L;
  return r > 0 ? r : 1;  // a row wider than 0xFFFF bytes still goes out row by row
}

void QVSendBitmapStrips(PDEV* pdev, SURFOBJ* bitmap, LONG left, LONG top, LONG rows) {
  if (!pdev || !bitmap || !bitmap->pvScan0 || bitmap->lDelta <= 0) return;
  const LONG width = bitmap->sizlBitmap.cx;
  if (rows > bitmap->sizlBitmap.cy) rows = bitmap->sizlBitmap.cy;
  if (width <= 0 || width > 0xFFFF || rows <= 0) return;
  const DWORD stride = (DWORD)bitmap->lDelta;
  const LONG strip = QVStripRows(width, rows);
  const BOOL compress = (pdev->ulDevFlags & QV_DEV_COMPRESS) != 0;
  BYTE* bits = (BYTE*)bitmap->pvScan0;
  for (LONG y = 0; y < rows && pdev->chnl.lState >= 0; y += strip) {
    LONG n = rows - y < strip ? rows - y : strip;
    BYTE* first = bits + (SIZE_T)y * stride;
    RECTL box;
    QVCalcRealBodyImage(first, stride, (WORD)width, (WORD)n, &box);
    if (box.right <= box.left || box.bottom <= box.top) continue;
    BYTE* inked = first + (SIZE_T)box.top * stride;
    const WORD w = (WORD)(box.right - box.left), h = (WORD)(box.bottom - box.top);
    QVInvertImage(inked, (DWORD)box.left, stride, w, h);
    QVSetCP(&pdev->state, &pdev->chnl, left + box.left, top + y + box.top);
    QVOutputImage(&pdev->page, &pdev->chnl, inked, (DWORD)box.left, stride, w, h, compress, TRUE);
  }
}

// Black pen, screen and the raster operation of a bitmap sent as images.
static void _ImageState(PDEV* pdev, BOOL ropForNewGeneration) {
  QVSelectPenOrBrush(&pdev->page, &pdev->state, &pdev->chnl, &pdev->overlay, FALSE, QV_SPACE_NORMAL, QV_SEL_PEN,
                     FALSE, _BLACK, 0);
  QVOutputTMXAdjust(pdev);
  if (ropForNewGeneration && (pdev->ulDevFlags & QV_DEV_NEWGEN))
    QVSetDrawObjectAndROP(&pdev->state, &pdev->chnl, 204, 3);
  else
    QVSetBkMode(&pdev->state, &pdev->chnl, 2);
}

#if defined(QV_NT35)
BOOL _Journal(PDEV* pdev, SURFOBJ* journal) {
  if (!pdev || !journal) return FALSE;
  BandState& band = pdev->band;
  const LONG height = pdev->page.lPrintHeight;
  band.rclBand = RECTL{0, 0, band.lBandWidth, band.lBandHeight};
  if (!band.hBitmap || !EngAssociateSurface(band.hBitmap, pdev->hEngDevice, HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT))
    return FALSE;
  SURFOBJ* so = EngLockSurface(band.hBitmap);
  if (!so) return FALSE;
  BOOL result = TRUE;
  while (band.rclBand.top < height) {
    result = EngPlayJournal(so, journal, &band.rclBand);
    if (result != TRUE) break;
    _ImageState(pdev, TRUE);
    QVSendBitmapStrips(pdev, so, band.rclBand.left, band.rclBand.top, band.rclBand.bottom - band.rclBand.top);
    RECTL all = {0, 0, band.lBandWidth, band.lBandHeight};
    EngEraseSurface(so, &all, _WHITE_INDEX);
    band.rclBand.top += band.lBandHeight;
    band.rclBand.bottom = band.rclBand.top + band.lBandHeight;
    if (band.rclBand.bottom > height) band.rclBand.bottom = height;
  }
  EngUnlockSurface(so);
  return result;
}
#endif

// ---- The page end

// What follows the page's own drawing: overlays and watermarks on top, the TrueType cache of a
// binding layout, the page end with copies and form feed, manual feed, the flush and the end of
// an overlay recording.
static void _EndPage(PDEV* pdev) {
  POutputChannel ch = &pdev->chnl;
  QVEndHeldClipPath(pdev);
  const LayoutState& lay = pdev->layout;
  _Overlay(pdev, 1);
  _Watermark(pdev, FALSE);
  if (pdev->font.ulFlags & QV_FONT_TTCACHE) QVLocResetFontCache(&pdev->layout, &pdev->font, &pdev->ttc, ch);
  if (!_Recording(pdev)) QVLocSendGSCommand(&pdev->layout, &pdev->page, ch, 5);
  if (lay.ulFlags & QV_LAYOUT_ON) {
    switch (lay.ulKind) {
      case QV_LAYOUT_TWOUP: _OutputManualFeed(pdev, FALSE, 2, 4); break;
      case QV_LAYOUT_FOURUP: _OutputManualFeed(pdev, FALSE, 4, 8); break;
      case QV_LAYOUT_BINDING:
        if (lay.ulPageCounter == 4) _OutputManualFeed(pdev, FALSE, 4, 4);
        break;
      default: _OutputManualFeed(pdev, FALSE, 0, 0); break;
    }
  } else {
    _OutputManualFeed(pdev, FALSE, 1, 2);
  }
  QVFlushChnl(ch);
  OverlayState& ovl = pdev->overlay;
  if (QVOvlIsCreate(&ovl, QV_OVL_ANY)) {
    if (ovl.wSubMode == 0) SendCommandToUmPd(ch, SPL_GRP_OVERLAY, SPL_OVL_CREATEEND);
    else if (ovl.wSubMode == 1) QVTermJob(pdev);
    ovl.dwRecordStarted = 0;
    ovl.dwRecordEnded = 1;
  }
#if defined(QV_NT35)
  DrvSplEndPage(ch->hSpoolWriter);
#endif
}

// ---- Document start

// The document name in ANSI, at most 255 bytes; empty when there is none or it cannot be
// converted.
static void _StoreDocName(OutputChannel& ch, LPCWSTR name) {
  QVMemset(ch.szDocName, 0, sizeof ch.szDocName);
  if (!name || !name[0]) return;
  INT need = QvSysWideToAnsi(name, nullptr, 0);
  if (need <= 0) return;
  CHAR* text = (CHAR*)QvSysAlloc((SIZE_T)need);
  if (!text) return;
  if (QvSysWideToAnsi(name, text, need) > 0) {
    DWORD n = QVStrlen(text);
    if (n > _DOC_NAME_MAX) n = _DOC_NAME_MAX;
    QVMemcpy(ch.szDocName, text, n);
  }
  QvSysFree(text);
}

// A text record of at most field bytes with its NUL; a longer text is not sent.
static void _SendText(POutputChannel ch, DWORD group, DWORD code, const CHAR* text, DWORD field) {
  DWORD n = QVStrlen(text);
  if (n + 1 <= field) SendCommandToUmPdMemory(ch, group, code, text, n + 1);
}

// The form-overlay requests of a document start.
static void _OverlayStart(PDEV* pdev) {
  POutputChannel ch = &pdev->chnl;
  OverlayState& ovl = pdev->overlay;
  if (QVOvlIsPrint(&ovl, QV_OVL_ANY)) {
    // A refused path goes as its text, for the spool side to refuse and report.
    _SendText(ch, SPL_GRP_OVERLAY, SPL_OVL_FORMPATH, ovl.szPath[0] ? ovl.szPath : ovl.szRefused, SPL_FIELD_PATH);
    if (ovl.dwPrintInline) SendCommandToUmPd(ch, SPL_GRP_OVERLAY, SPL_OVL_INLINE);
  }
  if (QVOvlIsCreate(&ovl, QV_OVL_ANY) && ovl.dwRecordEnded == 0) {
    ovl.dwRecordStarted = 0;
    if (ovl.wSubMode == 0) {
      BYTE number[4];
      for (UINT i = 0; i < 4; ++i) number[i] = (BYTE)(ovl.dwFormNumber >> (8 * i));
      SendCommandToUmPdMemory(ch, SPL_GRP_OVERLAY, SPL_OVL_FORMNUM, number, sizeof number);
      SendCommandToUmPdMemory(ch, SPL_GRP_OVERLAY, SPL_OVL_PRINTINFO, ovl.abPrintInfo, sizeof ovl.abPrintInfo);
      ovl.szInputPaper[sizeof ovl.szInputPaper - 1] = 0;
      ovl.szOutputPaper[sizeof ovl.szOutputPaper - 1] = 0;
      _SendText(ch, SPL_GRP_OVERLAY, SPL_OVL_PAPER1, ovl.szInputPaper, SPL_FIELD_PAPER);
      _SendText(ch, SPL_GRP_OVERLAY, SPL_OVL_PAPER2, ovl.szOutputPaper, SPL_FIELD_PAPER);
      SendCommandToUmPd(ch, SPL_GRP_OVERLAY, SPL_OVL_CREATESTART);
    }
    if (ovl.wSubMode == 0 || ovl.wSubMode == 1) {
      ovl.dwRecordStarted = 1;
      pdev->font.ulFlags &= ~(ULONG)QV_FONT_TTCACHE;
    }
  }
}

extern "C" {

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  PDEV* pdev = QVCheckSurfacePDEV(pso);
  if (!pdev) return FALSE;
  pdev->psoCurrent = pso;
  OutputChannel& ch = pdev->chnl;
#if defined(QV_NT35)
  // A reset PDEV goes on with the spool writer of the job; only a new job makes one.
  if (!ch.hSpoolWriter) {
    ch.hSpoolWriter = DrvSplStartDoc(ch.hPrinter, dwJobId);
    if (!ch.hSpoolWriter) {
      QVSetError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }
  QVSetChnlSink(&ch, (PFN_QVCHNLSINK)DrvSplWritePrinter, ch.hSpoolWriter);
#else
  QVSetChnlSink(&ch, _EngineSink, ch.hPrinter);
#endif
  if ((pdev->font.ulFlags & QV_FONT_TTCACHE) && !(pdev->ulDevFlags & QV_DEV_RASTER) && !pdev->ttc.pEntries)
    QVTTCSizeCache(pdev);
  // A new document starts with an empty channel; a failure of its first records (a recording
  // that cannot start) is the document's.
  if (!pdev->ulReset) {
    ch.cbCount = 0;
    ch.bWriteFailed = FALSE;
  }
  ch.lState = (LONG)(dwJobId & 0x7FFFFFFF);
  // A new job starts with no failed write; one of its first records that fails fails it.
  if (!pdev->ulReset) ch.bWriteFailed = FALSE;
  _StoreDocName(ch, pwszDocName);
  _OverlayStart(pdev);
  const PageSettings& ps = pdev->page;
  if ((ps.wStampFlags & QV_STAMP_ON) && ps.stamp.sSize != 0 && ps.stamp.wKind == QV_STAMP_BITMAP)
    QVStampSetForPrintBmp(pdev);
  SetupUmPd(pdev);
  if (!pdev->ulReset && !_Recording(pdev)) QVStartJob(&ch, (pdev->ulDevFlags & QV_DEV_KMC) != 0);
  return !QVChnlWriteFailed(&ch);
}

BOOL DrvStartPage(SURFOBJ* pso) {
  PDEV* pdev = QVCheckSurfacePDEV(pso);
  if (!pdev) return FALSE;
  pdev->psoCurrent = pso;
  OutputChannel& ch = pdev->chnl;
#if defined(QV_NT35)
  DrvSplStartPage(ch.hSpoolWriter);
#endif
  LocCleanUp(&pdev->layout, &ch, pdev->ulReset);
  if (!QVPageSetUp(pdev, ch.cPages == 0 || pdev->ulReset)) return FALSE;
  LocPageSetup(&pdev->layout);
  pdev->ulReset = 0;
  ++ch.cPages;
  _OutputManualFeed(pdev, TRUE, 1, 0);
  if (pdev->ulDevFlags & QV_DEV_RASTER) {
    BandState& band = pdev->band;
    HSURF erased = band.hBitmap;
#if defined(QV_NT35)
    if (band.hJournal) {
      erased = band.hJournal;
      if (SURFOBJ* j = EngLockSurface(band.hJournal)) {
        EngStartBandPage(j);
        EngUnlockSurface(j);
      }
    }
#endif
    if (band.hBitmap) {
      if (SURFOBJ* so = EngLockSurface(erased)) {
        RECTL all = {0, 0, band.lBandWidth, band.lBandHeight};
        EngEraseSurface(so, &all, _WHITE_INDEX);
        EngUnlockSurface(so);
      }
    }
  }
  _Overlay(pdev, 2);
  _Watermark(pdev, TRUE);
  return TRUE;
}

BOOL DrvSendPage(SURFOBJ* pso) {
  PDEV* pdev = QVCheckSurfacePDEV(pso);
  if (!pdev) return FALSE;
  pdev->psoCurrent = pso;
  BandState& band = pdev->band;
  BOOL result = TRUE;
#if defined(QV_NT40)
  // The bands of a banding surface are sent by DrvNextBand.
  if (band.ulBanding) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL journal = FALSE;
#else
  BOOL journal = band.hJournal != nullptr;
#endif
  if ((pdev->ulDevFlags & QV_DEV_RASTER) && band.hBitmap && !journal) {
    if (SURFOBJ* so = EngLockSurface(band.hBitmap)) {
      _ImageState(pdev, FALSE);
      QVSendBitmapStrips(pdev, so, band.rclBand.left, band.rclBand.top, so->sizlBitmap.cy);
      EngUnlockSurface(so);
    }
  }
#if defined(QV_NT35)
  if (journal) {
    if (SURFOBJ* j = EngLockSurface(band.hJournal)) {
      result = _Journal(pdev, j);
      EngUnlockSurface(j);
    } else {
      result = FALSE;
    }
  }
#endif
  _EndPage(pdev);
  // A page whose bytes did not all reach the spooler fails, and with it the job.
  return result && !QVChnlWriteFailed(&pdev->chnl);
}

// A document that ends aborted (ED_ABORTDOC) sends no document end, no capture dump and no
// trailer: what is still buffered is dropped. Fails when a write of the job failed.
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  PDEV* pdev = QVCheckSurfacePDEV(pso);
  if (!pdev) return FALSE;
  OutputChannel& ch = pdev->chnl;
  const BOOL abort = (fl & ED_ABORTDOC) != 0;
  if (!abort) {
    if (_Recording(pdev)) SendCommandToUmPd(&ch, SPL_GRP_DOCEND, 0);
    else LocEndDoc(&pdev->layout, &pdev->page, &ch);
    _EndManualFeed(pdev);
    // What is still buffered belongs to the document: it goes out, it is not dropped.
    QVFlushChnl(&ch);
  }
  ch.cbCount = 0;
  if (ch.lState >= 0) {
    QVFreeTTCache(&pdev->ttc);
    if (!abort) QVTermJob(pdev);
    ch.lState = QV_CHNL_CLOSED;
  }
  const BOOL whole = abort || !QVChnlWriteFailed(&ch);
#if defined(QV_NT35)
  if (ch.hSpoolWriter) {
    DrvSplEndDoc(ch.hSpoolWriter);
    DrvSplClose(ch.hSpoolWriter);
    ch.hSpoolWriter = nullptr;
  }
#endif
  QVSetChnlSink(&ch, nullptr, nullptr);
  ch.cPages = 0;
  ch.bWriteFailed = FALSE;
  return whole;
}

#if defined(QV_NT40)
// The PDEV of a banding surface.
static PDEV* _BandingPdev(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = QVCheckSurfacePDEV(pso);
  if (!pdev) return nullptr;
  if (!pdev->band.ulBanding || !pptl) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return pdev;
}

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = _BandingPdev(pso, pptl);
  if (!pdev) return FALSE;
  pdev->band.rclBand = RECTL{0, 0, pdev->band.lBandWidth, pdev->band.lBandHeight};
  *pptl = POINTL{0, 0};
  return TRUE;
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = _BandingPdev(pso, pptl);
  if (!pdev) return FALSE;
  BandState& band = pdev->band;
  RECTL& r = band.rclBand;
  const LONG height = pdev->page.lPrintHeight;
  if (SURFOBJ* so = EngLockSurface(band.hBitmap)) {
    _ImageState(pdev, TRUE);
    QVSendBitmapStrips(pdev, so, r.left, r.top, r.bottom - r.top);
    RECTL all = {0, 0, band.lBandWidth, band.lBandHeight};
    r.top += band.lBandHeight;
    r.bottom = r.top + band.lBandHeight;
    if (r.bottom > height) r.bottom = height;
    if (r.top < height) EngEraseSurface(so, &all, _WHITE_INDEX);
    EngUnlockSurface(so);
  } else {
    r.top = height;
  }
  if (r.top >= height) {
    *pptl = POINTL{-1, -1};
    _EndPage(pdev);
  } else {
    *pptl = POINTL{0, r.top};
  }
  return !QVChnlWriteFailed(&pdev->chnl);
}
#endif

}  // extern "C"
