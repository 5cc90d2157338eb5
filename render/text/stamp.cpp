// The watermark of a device: a text watermark drawn with a printer font along its turned
// baseline, and the frame of a bitmap watermark whose image the spool side sends.
#include "render/text/stamp.h"

#include "platform/outside/spoolcmd.h"
#include "render/core/cmdtemplates.h"
#include "render/core/pdev.h"
#include "render/text/fontres.h"
#include "render/text/textgeom.h"
#include "render/text/textout.h"
#include "settings/fontres.h"
#include "settings/resource.h"

static WORD _Word(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
static DWORD _Dword(const BYTE* p) {
  return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}
static bool _Inside(DWORD offset, DWORD n, DWORD size) { return offset <= size && n <= size - offset; }

BOOL QVStampIsPrintable(BYTE c) { return c >= 0x20 && c != 0x7F; }

DWORD QVStampText(const StampMark* stamp, CHAR* out, DWORD capacity) {
  DWORD n = 0;
  if (!out || capacity == 0) return 0;
  for (DWORD i = 0; stamp && i < sizeof stamp->szText && stamp->szText[i] && n + 1 < capacity; ++i)
    if (QVStampIsPrintable((BYTE)stamp->szText[i])) out[n++] = stamp->szText[i];
  out[n] = 0;
  return n;
}

LONG QVGetAdjustRatio(LONG length, LONG limit) {
  if (length <= 0 || limit <= 0) return 0;
  LONGLONG n = (LONGLONG)limit * 1000 / length;
  while ((LONGLONG)length * n / 1000 > limit && n > 1) --n;
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : (LONG)n;
}

// The advance of one byte in design units: the width table of a variable-pitch font (the
// default character's for a byte outside it), else dfAvgWidth.
static LONG _Advance(const BYTE* metrics, DWORD size, BYTE c) {
  const auto* fm = (const FontMetricsResource*)metrics;
  if (!(fm->dfPitchAndFamily & QV_PFM_VARIABLE_PITCH)) return fm->dfAvgWidth;
  DWORD index = c >= fm->dfFirstChar && c <= fm->dfLastChar ? (DWORD)(c - fm->dfFirstChar) : fm->dfDefaultChar;
  DWORD at = QV_FONT_WIDTHS_OFFSET + 2 * index;
  return _Inside(at, 2, size) ? _Word(metrics + at) : 0;
}

// The metrics resource of a font id, whole enough to be read; NULL when missing.
static BYTE* _LoadMetrics(HMODULE module, WORD fontId, DWORD* size) {
  BYTE* metrics = (BYTE*)QVGetResource(module, fontId, QV_RT_FONTMETRICS, size);
  if (metrics && *size < sizeof(FontMetricsResource)) {
    QvSysFree(metrics);
    return nullptr;
  }
  return metrics;
}

// The metrics of the watermark's font: those of the default font when its id names none.
static BYTE* _LoadStampMetrics(HMODULE module, WORD fontId, DWORD* size) {
  BYTE* metrics = _LoadMetrics(module, fontId, size);
  if (!metrics && fontId != QV_STAMP_DEFAULT_FONT) metrics = _LoadMetrics(module, QV_STAMP_DEFAULT_FONT, size);
  return metrics;
}

BOOL QVGetStringSize(HMODULE module, WORD fontId, const CHAR* text, LONG* width, LONG* height, LONG* ascent) {
  if (!text || !width || !height || !ascent) return FALSE;
  DWORD size = 0;
  BYTE* metrics = _LoadStampMetrics(module, fontId, &size);
  if (!metrics) return FALSE;
  LONG l = 0;
  for (const CHAR* p = text; *p; ++p) l += _Advance(metrics, size, (BYTE)*p);
  const auto* fm = (const FontMetricsResource*)metrics;
  *width = l;
  *height = fm->dfPixHeight;
  *ascent = fm->dfAscent;
  QvSysFree(metrics);
  return TRUE;
}

static const BYTE* _GetPFMInfo(const BYTE* metrics, DWORD size, WORD* length, WORD* codeTable) {
  *length = 0;
  *codeTable = 0;
  const auto* fm = (const FontMetricsResource*)metrics;
  DWORD ext = QV_FONT_WIDTHS_OFFSET;
  if (fm->dfPitchAndFamily & QV_PFM_VARIABLE_PITCH) ext += QvFontWidthTableSize(fm->dfFirstChar, fm->dfLastChar);
  if (!_Inside(ext, sizeof(FontMetricsExtension), size)) return nullptr;
  DWORD dpInfo = _Dword(metrics + ext + offsetof(FontMetricsExtension, dpDriverInfo));
  if (!dpInfo || !_Inside(dpInfo, sizeof(DRIVERINFO), size)) return nullptr;
  auto trans = (SHORT)_Word(metrics + dpInfo + offsetof(DRIVERINFO, sTransTab));
  DWORD dpSelect = _Dword(metrics + dpInfo + offsetof(DRIVERINFO, dpSelect));
  if (!dpSelect || !_Inside(dpSelect, sizeof(FontSelectCommand), size)) return nullptr;
  WORD n = _Word(metrics + dpSelect + offsetof(FontSelectCommand, wLength));
  if (!_Inside(dpSelect + sizeof(FontSelectCommand), n, size)) return nullptr;
  *length = n;
  *codeTable = trans > 0 ? (WORD)trans : 0;
  return metrics + dpSelect + sizeof(FontSelectCommand);
}

// Each byte of the text at its place along the turned baseline, sent as device text sends its
// codes: a byte outside the font's range as the default character, through the code table.
static void _OutString(PDEV* pdev, const BYTE* metrics, DWORD size, const BYTE* codeTable, DWORD tableSize,
                       const CHAR* text, LONG x, LONG y, LONG angle, LONG ratio) {
  POutputChannel ch = &pdev->chnl;
  const auto* fm = (const FontMetricsResource*)metrics;
  QVPrintChnl(ch, GS_V_caE, 0, 0, pdev->page.lPrintWidth, pdev->page.lPrintHeight);
  QVPrintChnl(ch, GS_V_wmF, (LONG)((ULONG)ratio * fm->dfAvgWidth / 1000));
  QVPrintChnl(ch, GS_V_hmF, (LONG)((ULONG)ratio * fm->dfPixHeight / 1000));
  const LONG c = QVCos(angle), s = QVSin(angle);
  for (const CHAR* p = text; *p; ++p) {
    QVPrintChnl(ch, GS_V_X, x);
    QVPrintChnl(ch, GS_V_Y, y);
    WORD code = (BYTE)*p;
    if (code < fm->dfFirstChar || code > fm->dfLastChar) code = (WORD)(fm->dfFirstChar + fm->dfDefaultChar);
    DWORD length = 0;
    const BYTE* bytes = QVTransCode(nullptr, &code, codeTable, tableSize, &length);
    QVWriteBYTEChnl(ch, bytes, length);
    LONG t = (LONG)((LONGLONG)ratio * _Advance(metrics, size, (BYTE)*p) / 1000);
    x += (LONG)((LONGLONG)c * t / 10000);
    y -= (LONG)((LONGLONG)s * t / 10000);
  }
}

static BOOL _OutTextCommand(PDEV* pdev, const CHAR* text, LONG x, LONG y, LONG ratio) {
  const StampMark& sm = pdev->page.stamp;
  DWORD size = 0;
  BYTE* metrics = _LoadStampMetrics(pdev->hModule, sm.wFontId, &size);
  if (!metrics) return FALSE;
  WORD length = 0, codeId = 0;
  const BYTE* select = _GetPFMInfo(metrics, size, &length, &codeId);
  PVOID codeTable = nullptr;
  DWORD tableSize = 0;
  if (!select || length == 0 ||
      (codeId && !(codeTable = QVGetResource(pdev->hModule, codeId, QV_RT_CODETABLE, &tableSize)))) {
    QvSysFree(metrics);
    return FALSE;
  }
  POutputChannel ch = &pdev->chnl;
  FontSelectState& fs = pdev->font;
  PrinterStateCache& cache = pdev->state;
  QVWriteBYTEChnl(ch, select, length);
  fs.ulCurrentFont = 0;
  QVPrintChnl(ch, GS_V_roF, sm.sAngle < 0 ? sm.sAngle + 360 : (LONG)sm.sAngle);
  fs.lRotation = -1;
  if (pdev->ulDevFlags & QV_DEV_NEWGEN) {
    QVPrintChnl(ch, GS_V_tsE, 2);
    QVPrintChnl(ch, GS_V_wfE, 4, 168);
    cache.lScreenMode = 2;
  } else {
    QVPrintChnl(ch, GS_V_owE, 0);
    cache.lBkMode = 0;
  }
  cache.lDrawObject = -1;
  cache.lRop = -1;
  const LONG density = sm.wDensity > 100 ? 100 : sm.wDensity;
  const LONG gray = 255 - density * 255 / 100;
  QVPrintChnl(ch, GS_V_spE, 1, 0, density);
  QVPrintChnl(ch, GS_V_ccE, 1, gray);
  cache.lGrayValue = gray;
  cache.lColorSpace = QV_SPACE_GRAY;
  cache.lSelectTarget = cache.lSelectKind = cache.lGrayPercent = cache.lPatternId = -1;
  _OutString(pdev, metrics, size, (const BYTE*)codeTable, tableSize, text, x, y, sm.sAngle, ratio);
  // The clip area now is the whole page; the page's own clip is sent again.
  cache.lClipLeft = cache.lClipTop = cache.lClipRight = cache.lClipBottom = -1;
  cache.lCurrentX = cache.lCurrentY = -1;
  fs.ulSelectKind = 1;
  fs.lHeight = 0;
  fs.lWidth = 0;
  fs.lSlant = -1;
  if (codeTable) QvSysFree(codeTable);
  QvSysFree(metrics);
  return TRUE;
}

BOOL QVStampPrintTxt(PDEV* pdev) {
  if (!pdev) return FALSE;
  const PageSettings& ps = pdev->page;
  const StampMark& sm = ps.stamp;
  if (sm.sSize == 0) return TRUE;
  CHAR text[sizeof sm.szText];
  QVStampText(&sm, text, sizeof text);
  LONG l = 0, h = 0, a = 0;
  if (!QVGetStringSize(pdev->hModule, sm.wFontId, text, &l, &h, &a)) return FALSE;
  // A text without advance (none of its bytes printable) cannot be fitted to the page.
  if (l <= 0) return FALSE;
  const LONG w = ps.lPrintWidth, ht = ps.lPrintHeight;
  const LONG limit = (LONG)((LONGLONG)(w > ht ? w : ht) * sm.sSize / 100);
  const LONG ratio = QVGetAdjustRatio(l, limit);
  if (ratio <= 0) return FALSE;
  l = (LONG)((LONGLONG)ratio * l / 1000);
  h = (LONG)((LONGLONG)ratio * h / 1000);
  a = (LONG)((LONGLONG)ratio * a / 1000);
  LONG x = 0, y = 0, d = 50;
  switch (sm.wPosition) {
    case 0: {
      x = (w - l) / 2;
      y = (ht - h) / 2 + a;
      const LONGLONG c = QVCos(sm.sAngle), s = QVSin(sm.sAngle);
      x += (LONG)((l - (s * h + c * l) / 10000) / 2 + s * a / 10000);
      y += (LONG)((s * l - c * h) / 20000 - (a - h / 2) + c * a / 10000);
      d = 100;
      break;
    }
    case 1: x = 0; y = a; break;
    case 2: x = w - l; y = a; break;
    case 3: x = 0; y = ht + a - h; break;
    case 4: x = w - l; y = ht + a - h; break;
    default: return FALSE;
  }
  x += (LONG)((LONGLONG)(w / 2) * sm.sOffsetX / d);
  y += (LONG)((LONGLONG)(ht / 2) * sm.sOffsetY / d);
  return _OutTextCommand(pdev, text, x, y, ratio);
}

BOOL QVStampSetForPrintBmp(PDEV* pdev) {
  if (!pdev) return FALSE;
  POutputChannel ch = &pdev->chnl;
  const PageSettings& ps = pdev->page;
  SpoolWmSize size = {ps.lPrintWidth, ps.lPrintHeight};
  const DWORD xres = (DWORD)ps.lResX, yres = (DWORD)ps.lResY;
  SendCommandToUmPdMemory(ch, SPL_GRP_WATERMARK, SPL_WM_SIZE, &size, sizeof size);
  SendCommandToUmPdMemory(ch, SPL_GRP_WATERMARK, SPL_WM_XRES, &xres, sizeof xres);
  SendCommandToUmPdMemory(ch, SPL_GRP_WATERMARK, SPL_WM_YRES, &yres, sizeof yres);
  SendCommandToUmPdMemory(ch, SPL_GRP_WATERMARK, SPL_WM_COLORADJ, &pdev->ca, sizeof pdev->ca);
  SendCommandToUmPdMemory(ch, SPL_GRP_WATERMARK, SPL_WM_STAMP, &ps.stamp, sizeof ps.stamp);
  // The path was made safe when the device was set up; it is sent only when it fits its field.
  // A refused path goes as its text, for the spool side to refuse and report.
  const CHAR* path = ps.szStampBitmap[0] ? ps.szStampBitmap : ps.szStampRefused;
  DWORD n = QVStrlen(path);
  if (n + 1 <= SPL_FIELD_PATH) SendCommandToUmPdMemory(ch, SPL_GRP_WATERMARK, SPL_WM_PATH, path, n + 1);
  if (pdev->ulDevFlags & QV_DEV_GRAYIMAGE)
    SendCommandToUmPd(ch, SPL_GRP_WATERMARK, SPL_WM_GRAYMODE);
  else if (ps.ulRasterComp)
    SendCommandToUmPd(ch, SPL_GRP_WATERMARK, SPL_WM_RASTER5);
  return TRUE;
}

// Both builds send the whole frame, so that the image never takes the colour, screen or
// resolution the page left.
BOOL QVStampPrintBmp(PDEV* pdev) {
  if (!pdev) return FALSE;
  POutputChannel ch = &pdev->chnl;
  PrinterStateCache& cache = pdev->state;
  const PageSettings& ps = pdev->page;
  SendCommandToUmPd(ch, SPL_GRP_WATERMARK, SPL_WM_LOAD);
  QVPrintChnl(ch, GS_V_caE, 0, 0, ps.lPrintWidth, ps.lPrintHeight);
  cache.lClipLeft = cache.lClipTop = cache.lClipRight = cache.lClipBottom = -1;
  QVWriteStrChnl(ch, GS_C_csEg);
  QVPrintChnl(ch, GS_V_tsE, 2);
  QVPrintChnl(ch, GS_V_ccE, 1, 0);
  cache.lScreenMode = 2;
  cache.lGrayValue = 0;
  cache.lColorSpace = QV_SPACE_GRAY;
  QVPrintChnl(ch, GS_V_wfE, 3, 136);
  cache.lDrawObject = 3;
  cache.lRop = 136;
  cache.lSelectTarget = cache.lSelectKind = cache.lGrayPercent = cache.lPatternId = -1;
  QVOutputTMXAdjust(pdev);
  QVPrintChnl(ch, GS_V_drE, 9, ps.lResX, ps.lResY);
  QVFlushChnl(ch);
  SendCommandToUmPd(ch, SPL_GRP_WATERMARK, SPL_WM_PRINT);
  cache.lCurrentX = cache.lCurrentY = -1;
  if (!(pdev->ulDevFlags & QV_DEV_GRAYIMAGE)) {
    QVWriteStrChnl(ch, GS_C_csE2);
    cache.lColorSpace = QV_SPACE_NORMAL;
    cache.lGrayValue = -1;
    cache.lScreenMode = (pdev->ulDevFlags & QV_DEV_NEWGEN) ? 2 : 1;
    QVPrintChnl(ch, GS_V_tsE, cache.lScreenMode);
  }
  SendCommandToUmPd(ch, SPL_GRP_WATERMARK, SPL_WM_FREE);
  // The spool side drops the frame when the bitmap cannot be loaded: what the frame set is
  // unknown to the printer's state cache, so that the page sends it again.
  cache.lColorSpace = cache.lGrayValue = cache.lScreenMode = -1;
  cache.lRop = cache.lDrawObject = -1;
  cache.lTmxScreen = cache.lTmxCurve = -1;
  return TRUE;
}

BOOL QVStampPrint(PDEV* pdev) {
  if (!pdev || pdev->page.stamp.sSize == 0) return TRUE;
  switch (pdev->page.stamp.wKind) {
    case QV_STAMP_BITMAP: return QVStampPrintBmp(pdev);
    case QV_STAMP_TEXT: return QVStampPrintTxt(pdev);
    default: return TRUE;
  }
}
