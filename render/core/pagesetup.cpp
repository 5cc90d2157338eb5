// The job header and the page set-up: at a job's first page the job-language header with the
// job's settings and the full page-language set-up, at a later page only what the layout asks
// to restart and the page origin; the paper-source, paper-size and output-bin writers, the
// panel items and the job start and end.
#include "platform/outside/spoolcmd.h"
#include "render/core/cmdtemplates.h"
#include "render/core/compact.h"
#include "render/core/job.h"

// For this paper id, the job-language path sends the wide-A4 item ahead of the paper-size item.
static constexpr WORD _PAPER_WIDE_A4 = 518;
// Source ids compared with lPaperSource: manual feed may become the manual-feed item; auto adds
// the media-type command on a first page.
static constexpr LONG _SOURCE_MANUAL = 4;
static constexpr LONG _SOURCE_AUTO = 7;
// Sent with the start-job line when the device asks for job lines.
static constexpr CHAR _JOB_ID[] = "Windows_NT";
// GS_C_ToPAGE with its two NUL bytes.
static constexpr BYTE _TO_PAGE[4] = {0x1B, 0x7A, 0x00, 0x00};
// Ties _TO_PAGE to the text command: the template must be two characters, the first two bytes of
// the array.
static_assert(sizeof GS_C_ToPAGE - 1 == 2);

// 1 while a form overlay is recorded into a form file.
static BOOL _Recording(const PDEV* pdev) { return QVOvlIsCreate(&pdev->overlay, 0); }

// The paper sources of the model, standard then optional, as one list.
static const ModelSourceEntry* _SourceEntry(const ModelRecord* model, DWORD size, UINT i) {
  // Indices below the standard count pick standard sources; the rest are shifted into the optional
  // list. Example: 3 standard sources, i = 4 gives optional entry 1.
  UINT std = QVModelListCount(model, size, MODEL_LIST_STDSOURCE);
  if (i < std) return (const ModelSourceEntry*)QVModelListEntry(model, size, MODEL_LIST_STDSOURCE, i);
  return (const ModelSourceEntry*)QVModelListEntry(model, size, MODEL_LIST_OPTSOURCE, i - std);
}

// A NUL-padded field of n bytes as a terminated text.
template <DWORD N>
static void _Field(CHAR (&out)[N + 1], const CHAR (&field)[N]) {
  // Copies up to the first NUL; out has N + 1 bytes, so a field filled to all N bytes is still
  // terminated.
  DWORD k = 0;
  for (; k < N && field[k]; ++k) out[k] = field[k];
  out[k] = 0;
}

BOOL QVSetPaperSource(HMODULE module, const PageSettings* page, POutputChannel channel, BOOL jobLanguage) {
  if (!page || !channel) return FALSE;
  DWORD size = 0;
  ModelRecord* model = QVGetModelRecord(module, (WORD)page->lModelId, &size);
  if (!model) return FALSE;
  BOOL found = FALSE;
  UINT n = QVModelListCount(model, size, MODEL_LIST_STDSOURCE) + QVModelListCount(model, size, MODEL_LIST_OPTSOURCE);
  // The search stops at the first entry with the page's source id, so a source is sent at most
  // once.
  for (UINT i = 0; i < n && !found; ++i) {
    const ModelSourceEntry* e = _SourceEntry(model, size, i);
    // Unreadable entries and other ids are skipped.
    if (!e || e->wSourceId != page->lPaperSource) continue;
    found = TRUE;
    if (jobLanguage) {
      // Manual feed on a model with this flag sends the manual-feed item instead of the source's
      // job name.
      if (page->lPaperSource == _SOURCE_MANUAL && QVModelFlag(model, 77, 2)) {
        QVLocSendKMC(channel, KMC_ITEM_MF_ON);
      } else {
        CHAR name[sizeof e->achJobName + 1];
        _Field(name, e->achJobName);
        QVLocSendKMC(channel, KMC_ITEM_PU, name);
      }
    } else {
      CHAR param[sizeof e->achParam + 1];
      _Field(param, e->achParam);
      QVPrintChnl(channel, GS_V_iuE, param);
    }
  }
  QvSysFree(model);
  // FALSE when the page's source is not among the model's sources; nothing was sent then.
  return found;
}

BOOL QVSetPaperSize(HMODULE module, const PageSettings* page, POutputChannel channel, ULONG devFlags, WORD paperId,
                    BOOL jobLanguage) {
  if (!page || !channel) return FALSE;
  PaperResource* paper = QVGetPaperResource(module);
  if (!paper) return FALSE;
  // Zeroed so the command text stays terminated; the length check rejects an empty command.
  CHAR text[8] = {};
  WORD length = 0;
  if (jobLanguage) {
    // When no job-language command exists, nothing is written, yet TRUE is still returned below.
    if (QVGetPaperSelectCommand(paperId, paper, text, &length, TRUE) && length > 0) {
      if (paperId == _PAPER_WIDE_A4) QVLocSendKMC(channel, KMC_ITEM_WIDEA4_ON);
      QVLocSendKMC(channel, KMC_ITEM_PS, text);
    }
  } else if (QVGetPaperSelectCommand(paperId, paper, text, &length, FALSE) && length > 0) {
    QVPrintChnl(channel, GS_V_PrepsE, text);
  } else {
    // The size in dots, in portrait order: the user size is given so; the page in its orientation.
    LONG w, h;
    if (devFlags & QV_DEV_ZOOM) {
      w = page->lUserWidth;
      h = page->lUserLength;
    } else if (page->lOrientation == DMORIENT_LANDSCAPE) {
      w = page->lPageHeight;
      h = page->lPageWidth;
    } else {
      w = page->lPageWidth;
      h = page->lPageHeight;
    }
    QVPrintChnl(channel, GS_V_psE, (ULONG)w, (ULONG)h);
  }
  QvSysFree(paper);
  return TRUE;
}

// The mailbox records and the text the spool side completes with the device mode's mailbox.
static void _SendMailbox(const PageSettings* page, POutputChannel channel) {
  // Each record is the 16-bit value low byte first. Example: 0x0102 becomes 0x02, 0x01.
  BYTE a[2] = {(BYTE)page->wPropMailbox, (BYTE)(page->wPropMailbox >> 8)};
  BYTE b[2] = {(BYTE)page->wMailbox, (BYTE)(page->wMailbox >> 8)};
  SendCommandToUmPdMemory(channel, SPL_GRP_MAILBOX, SPL_MB_PROPERTY, a, sizeof a);
  SendCommandToUmPdMemory(channel, SPL_GRP_MAILBOX, SPL_MB_DEVMODE, b, sizeof b);
  SendCommandToUmPdMemory(channel, SPL_GRP_MAILBOX, SPL_MB_TEXT, GS_V_ouE_MB, sizeof GS_V_ouE_MB);
}

BOOL QVSetOutputUnit(HMODULE module, const PageSettings* page, POutputChannel channel, BOOL jobLanguage) {
  // jobLanguage must be exactly 0 or 1.
  if (!page || !channel || (jobLanguage != 0 && jobLanguage != 1)) return FALSE;
  DWORD size = 0;
  ModelRecord* model = QVGetModelRecord(module, (WORD)page->lModelId, &size);
  if (!model) return FALSE;
  UINT trays = QVModelListCount(model, size, MODEL_LIST_STDTRAY) + QVModelListCount(model, size, MODEL_LIST_OPTTRAY);
  QvSysFree(model);
  // A model without any output tray gets no output command, which is not a failure.
  if (trays == 0) return TRUE;
  // Trays 4 and 6 have only page-language commands; unknown tray values send nothing.
  switch (page->wOutputTray) {
    case 1:
      if (jobLanguage) QVLocSendKMC(channel, KMC_ITEM_OU_FD);
      else QVWriteStrChnl(channel, GS_V_ouE_FD);
      break;
    case 2:
      if (jobLanguage) QVLocSendKMC(channel, KMC_ITEM_OU_FU);
      else QVWriteStrChnl(channel, GS_V_ouE_FU);
      break;
    case 3:
      // Property mailbox in the low 16 bits, device-mode mailbox in the high ones. Example: 3 and
      // 5 give 0x00050003.
      if (jobLanguage) QVLocSendKMC(channel, KMC_ITEM_OU_MB, nullptr, page->wPropMailbox | (ULONG)page->wMailbox << 16);
      else _SendMailbox(page, channel);
      break;
    case 4:
      if (!jobLanguage) QVWriteStrChnl(channel, GS_V_ouE_SO);
      break;
    case 5:
      if (jobLanguage) QVLocSendKMC(channel, KMC_ITEM_OU_ST);
      else QVWriteStrChnl(channel, GS_V_ouE_ST);
      break;
    case 6:
      if (!jobLanguage) QVWriteStrChnl(channel, GS_V_ouE_CO);
      break;
    default: break;
  }
  return TRUE;
}

void QVSetPanelPage(PDEV* pdev) {
  if (!pdev) return;
  const PageSettings& ps = pdev->page;
  POutputChannel ch = &pdev->chnl;
  // caps decides which items are sent; on gives their state. Settings bit 0x8 belongs to the item
  // of caps bit 0x40.
  const ULONG caps = ps.ulPanelCaps, on = ps.ulPanelSettings;
  if (caps & 0x1) QVLocSendKMC(ch, on & 0x1 ? KMC_ITEM_SZ_ON : KMC_ITEM_SZ_OFF);
  if (caps & 0x2) QVLocSendKMC(ch, on & 0x2 ? KMC_ITEM_ZH_ON : KMC_ITEM_ZH_OFF);
  if (caps & 0x4) QVLocSendKMC(ch, on & 0x4 ? KMC_ITEM_SN_ON : KMC_ITEM_SN_OFF);
  if (caps & 0x8) {
    UINT item;
    // Kinds 1 and 3 share one item; any unlisted kind sends the normal-paper item.
    switch (ps.lPaperKind) {
      case 2: item = KMC_ITEM_PK_TN; break;
      case 4: item = KMC_ITEM_PK_TR; break;
      case 5: item = KMC_ITEM_PK_TI; break;
      case 6: item = KMC_ITEM_PK_LH; break;
      case 1:
      case 3: item = KMC_ITEM_PK_TH; break;
      default: item = KMC_ITEM_PK_NM; break;
    }
    QVLocSendKMC(ch, item);
  }
  if (caps & 0x20) QVLocSendKMC(ch, KMC_ITEM_DL, nullptr, (ULONG)ps.lDensity);
  if (caps & 0x40) QVLocSendKMC(ch, on & 0x8 ? KMC_ITEM_SL_YES : KMC_ITEM_SL_NO);
}

void QVStartJob(POutputChannel channel, BOOL jobLanguage) {
  // Only page-language jobs start here; job-language jobs start with the header.
  if (!channel || jobLanguage) return;
  QVWriteStrChnl(channel, GS_C_FixORDAP);
  // Written by count, so the array's two NUL bytes go out too.
  QVWriteBYTEChnl(channel, _TO_PAGE, sizeof _TO_PAGE);
}

void QVTermJob(PDEV* pdev) {
  if (!pdev) return;
  POutputChannel ch = &pdev->chnl;
  // A recording into a form file gets no end command here.
  if (!_Recording(pdev)) QVWriteStrChnl(ch, GS_C_rhE);
  if (pdev->ulDevFlags & QV_DEV_KMC) {
    // A macro overlay's layout job is ended before the closing lines.
    if (QVOvlIsMacro(&pdev->overlay)) QVLocTermJob(&pdev->layout, ch);
    for (int i = 0; i < 2; ++i) {
      QVLocSendKMC(ch, KMC_ITEM_IN);
      QVLocSendKMC(ch, KMC_ITEM_SP);
      QVLocSendKMC(ch, KMC_ITEM_LF);
    }
    if (pdev->ulDevFlags & QV_DEV_JOBLINES) {
      QVLocSendKMC(ch, KMC_ITEM_SP);
      QVLocSendKMC(ch, KMC_ITEM_ENDJOB);
      QVLocSendKMC(ch, KMC_ITEM_LF);
      QVLocSendKMC(ch, KMC_ITEM_IN);
      QVLocSendKMC(ch, KMC_ITEM_SP);
      QVLocSendKMC(ch, KMC_ITEM_LF);
    }
  } else {
    // Without job language the job ends with these two page-language commands instead.
    QVWriteStrChnl(ch, GS_C_ToORDAP);
    QVWriteStrChnl(ch, GS_C_FreeORDAP);
  }
  // Everything is flushed before the TrueType block is freed.
  QVFlushChnl(ch);
  // The block goes once; the cache flag stays, so that a next document builds a new one.
  QVFreeTTCache(&pdev->ttc);
}

// The job-language header: three lines and the SET line with the job's settings. FALSE when
// the source, the size or the output bin was not written.
static BOOL _JobHeader(PDEV* pdev) {
  POutputChannel ch = &pdev->chnl;
  const PageSettings& ps = pdev->page;
  QVLocSendKMC(ch, KMC_ITEM_IN);
  QVLocSendKMC(ch, KMC_ITEM_SP);
  QVLocSendKMC(ch, KMC_ITEM_LF);
  if (pdev->ulDevFlags & QV_DEV_JOBLINES) {
    QVLocSendKMC(ch, KMC_ITEM_SP);
    QVLocSendKMC(ch, KMC_ITEM_STARTJOB);
    QVLocSendKMC(ch, KMC_ITEM_JOBID, _JOB_ID);
    QVLocSendKMC(ch, KMC_ITEM_LF);
  }
  QVLocSendKMC(ch, KMC_ITEM_SP);
  QVLocSendKMC(ch, KMC_ITEM_SEL);
  QVLocSendKMC(ch, KMC_ITEM_LANG);
  QVLocSendKMC(ch, KMC_ITEM_LF);
  QVLocSendKMC(ch, KMC_ITEM_SP);
  QVLocSendKMC(ch, KMC_ITEM_SET);
  // Fine only when both axes run at the base resolution. Example: 600 by 600 on a 600 base is
  // fine; 300 by 300 is quick.
  BOOL fine = ps.lResX == ps.lBaseResX && ps.lResY == ps.lBaseResY;
  QVLocSendKMC(ch, fine ? KMC_ITEM_RS_FN : KMC_ITEM_RS_QK);
  BOOL ok = QVSetPaperSource(pdev->hModule, &ps, ch, TRUE);
  // The writer call comes before && ok, so each writer runs even after an earlier one failed.
  ok = QVSetPaperSize(pdev->hModule, &ps, ch, pdev->ulDevFlags, (WORD)ps.lOutputPaper, TRUE) && ok;
  QVLocSendKMC(ch, KMC_ITEM_ZO_OFF);
  QVLocSendKMC(ch, KMC_ITEM_EC_ON);
  ok = QVSetOutputUnit(pdev->hModule, &ps, ch, TRUE) && ok;
  if ((pdev->ulDevFlags & QV_DEV_OFFSETSTACK) && ps.ulOffsetStacking == 1) QVLocSendKMC(ch, KMC_ITEM_OS_ON);
  QVSetPanelPage(pdev);
  QVLocSendItemOfSET(&pdev->layout, &ps, ch);
  const ULONG both = QV_LAYOUT_OVERLAY_A | QV_LAYOUT_OVERLAY_B;
  // The form item is sent only when the layout carries both overlay flags.
  if ((pdev->layout.ulFlags & both) == both) {
    if (QVOvlIsMacro(&pdev->overlay)) QVLocSendKMC(ch, KMC_ITEM_FORM_ON, nullptr, pdev->overlay.wMacroId);
    else QVLocSendKMC(ch, KMC_ITEM_FORM_OFF);
  }
  if (ps.ulCollateOnSheet == 1) {
    LONG copies = ps.lCopies;
    // A multibin unit that gives no limit leaves the copies as asked.
    if (ps.wOutputTray == 4 && ps.wMultibinStatus >= 1 && copies > (LONG)ps.wMultibinStatus)
      copies = ps.wMultibinStatus;
    QVLocSendKMC(ch, KMC_ITEM_QT, nullptr, (ULONG)copies);
  }
  if (pdev->ulPrinterHalftone)
    QVLocSendKMC(ch, (pdev->ulDevFlags & QV_DEV_GRAYIMAGE) ? KMC_ITEM_TMXMODE_ON : KMC_ITEM_TMXMODE_OFF);
  QVLocSendKMC(ch, KMC_ITEM_LF);
  QVLocSendKMC(ch, KMC_ITEM_SP);
  QVLocSendKMC(ch, KMC_ITEM_ENT);
  QVLocSendKMC(ch, KMC_ITEM_LANG);
  QVLocSendKMC(ch, KMC_ITEM_LF);
  // Sent right after the job-language header.
  QVWriteStrChnl(ch, GS_C_rhE);
  return ok;
}

// The whole set-up of a first page; FALSE when a writer failed.
static BOOL _FirstPage(PDEV* pdev) {
  POutputChannel ch = &pdev->chnl;
  PageSettings& ps = pdev->page;
  PrinterStateCache& cache = pdev->state;
  // Job language is used exactly when the device has the KMC flag.
  const BOOL jl = (pdev->ulDevFlags & QV_DEV_KMC) != 0;
  const BOOL recording = _Recording(pdev);
  BOOL ok = TRUE;
  // A recording skips the job start, header, layout phases and paper writers, and gets only
  // drawing state.
  if (!recording) QVStartJob(ch, jl);
  // The printer state cache is reset before anything below reads or updates it.
  QVResetPrinterState(pdev, TRUE, 0);
  if (jl && !recording) ok = _JobHeader(pdev);
  if (!recording) QVLocSendGSCommand(&pdev->layout, &ps, ch, 1);
  // Units and resolution.
  const LONG res = ps.lResX;
  // The unit is 72000 / res. Example: 600 dpi gives 120; a resolution of 0 sends 0 and avoids a
  // division by zero.
  QVPrintChnl(ch, GS_V_TmuE, 0, res > 0 ? 72000 / res : 0);
  QVPrintChnl(ch, GS_V_drE, 2, res, res);
  QVPrintChnl(ch, GS_V_drE, 0, res, res);
  // Screen.
  cache.lScreenMode = (pdev->ulDevFlags & QV_DEV_NEWGEN) ? 2 : 1;
  QVWriteStrChnl(ch, cache.lColorSpace == QV_SPACE_GRAY ? GS_C_csEg : GS_C_csE2);
  QVPrintChnl(ch, GS_V_tsE, cache.lScreenMode);
  QVOutputTMXAdjust(pdev);
  QVWriteStrChnl(ch, GS_C_1mmE);
  QVPrintChnl(ch, GS_V_isE, 160);
  QVPrintChnl(ch, GS_V_iaF, 5);
  QVPrintChnl(ch, GS_V_ipP, 5);
  if (!recording) QVPrintChnl(ch, GS_V_imM, 160);
  // Download numbers of the TrueType cache.
  if ((pdev->font.ulFlags & QV_FONT_TTCACHE) && pdev->ttc.pEntries)
    QVPrintChnl(ch, GS_V_ibI, (LONG)QVTTCNumberCount(pdev->ttc.ulMax));
  // With job language the source already went out in the header.
  if (!jl && !recording) ok = QVSetPaperSource(pdev->hModule, &ps, ch, FALSE) && ok;
  if (!recording) {
    ok = QVSetPaperSize(pdev->hModule, &ps, ch, pdev->ulDevFlags, (WORD)ps.lOutputPaper, FALSE) && ok;
    // An automatic source also gets the page's media type.
    if (ps.lPaperSource == _SOURCE_AUTO) QVPrintChnl(ch, GS_V_ptE, (LONG)ps.wMediaType);
    ok = QVSetOutputUnit(pdev->hModule, &ps, ch, FALSE) && ok;
    QVLocSendGSCommand(&pdev->layout, &ps, ch, 2);
  }
  // Clipping and drawing defaults.
  ps.ulClipPathId = ps.ulClipPathSame = 0;
  QVWriteStrChnl(ch, GS_C_1cmE);
  QVWriteStrChnl(ch, GS_C_0alfP);
  QVWriteStrChnl(ch, GS_C_0affP);
  QVWriteStrChnl(ch, GS_C_0boP);
  QVPrintChnl(ch, GS_V_abP, 0);
  QVPrintChnl(ch, GS_V_ilG, 160);
  QVPrintChnl(ch, GS_V_bcI, 0);
  QVPrintChnl(ch, GS_V_sarG, 0);
  if (pdev->ulDevFlags & QV_DEV_COMPACT) {
    // The compact command table follows its size header, written by count.
    QVPrintChnl(ch, GS_V_ecbE, (LONG)QV_COMPACT_COMMANDS_SIZE, 1);
    QVWriteBYTEChnl(ch, (const BYTE*)QVEncodeGetCommands(), QV_COMPACT_COMMANDS_SIZE);
  }
  QVWriteStrChnl(ch, GS_C_1pmP);
  if (!recording) QVLocSendGSCommand(&pdev->layout, &ps, ch, 3);
  // The page-start marker reaches the spool side between layout phases 3 and 4.
  SendCommandToUmPd(ch, SPL_GRP_PAGESTART, 0);
  if (!recording) QVLocSendGSCommand(&pdev->layout, &ps, ch, 4);
  // A printed overlay in any position is registered with the spool side.
  if (QVOvlIsPrint(&pdev->overlay, QV_OVL_ANY)) SendCommandToUmPd(ch, SPL_GRP_OVERLAY, SPL_OVL_REGIST);
  return ok;
}

static void _LaterPage(PDEV* pdev) {
  POutputChannel ch = &pdev->chnl;
  // A later page only restarts what the layout's restart initializer asks for; there is no job
  // header, units or paper set-up.
  QVResetPrinterState(pdev, FALSE, QVLocGetRestartInitializer(&pdev->layout));
  pdev->page.ulClipPathId = pdev->page.ulClipPathSame = 0;
  QVWriteStrChnl(ch, GS_C_1cmE);
  SendCommandToUmPd(ch, SPL_GRP_PAGESTART, 0);
  if (!_Recording(pdev)) QVLocSendGSCommand(&pdev->layout, &pdev->page, ch, 4);
}

BOOL QVPageSetUp(PDEV* pdev, BOOL firstPage) {
  if (!pdev) return FALSE;
  BOOL ok = TRUE;
  if (firstPage) ok = _FirstPage(pdev);
  else _LaterPage(pdev);
  // The clip area is the whole printable area and the current point its origin.
  PageSettings& ps = pdev->page;
  PrinterStateCache& c = pdev->state;
  // After either path the cache mirrors the clip area just sent: the whole printable area, origin
  // as current point.
  c.lClipLeft = c.lClipTop = 0;
  c.lClipRight = ps.lPrintWidth;
  c.lClipBottom = ps.lPrintHeight;
  QVPrintChnl(&pdev->chnl, GS_V_caE, 0, 0, ps.lPrintWidth, ps.lPrintHeight);
  c.lCurrentX = c.lCurrentY = 0;
  // In raster mode the band covers the whole printable area.
  if (pdev->ulDevFlags & QV_DEV_RASTER) pdev->band.rclBand = RECTL{0, 0, ps.lPrintWidth, ps.lPrintHeight};
  return ok;
}
