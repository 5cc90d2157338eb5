// The printer's graphics state as last sent: its reset at a page, and the setters that send a
// state only when it differs from what the printer was last told.
#include "render/core/cmdtemplates.h"
#include "render/core/pdev.h"

// Marks a cached field as unknown. The next setter's comparison then fails and the command is
// sent, provided the requested value is not -1 itself.
static constexpr LONG _UNKNOWN = -1;

// The selection: target, kind, gray percent and pattern.
static void _ForgetSelection(PrinterStateCache& c) {
  c.lSelectTarget = _UNKNOWN;
  c.lSelectKind = _UNKNOWN;
  c.lGrayPercent = _UNKNOWN;
  c.lPatternId = _UNKNOWN;
}

// The font cache goes back to no current font with select kind 1, and zero height and width. Slant
// and rotation become unknown, so the next font selection sends them.
static void _ForgetFont(FontSelectState& f) {
  f.ulCurrentFont = 0;
  f.ulSelectKind = 1;
  f.lHeight = 0;
  f.lWidth = 0;
  f.lSlant = _UNKNOWN;
  f.lRotation = _UNKNOWN;
}

static void _ForgetLine(PDEV* pdev) {
  PrinterStateCache& c = pdev->state;
  c.lLineWidth = 0;
  c.lLineCap = _UNKNOWN;
  c.lLineJoin = _UNKNOWN;
  // The dash array held in pdev->line is released along with the cached width, cap and join.
  QVFreeDashArray(&pdev->line);
}

// Clip, current point, halftone kinds, barcode run and the barcode continuation are dropped at
// every page. On the first page every other group is reset. On later pages only the groups named
// in restartMask are reset. lScreenMode and lMiterLimit are left unchanged in both cases.
void QVResetPrinterState(PDEV* pdev, BOOL firstPage, ULONG restartMask) {
  if (!pdev) return;
  PrinterStateCache& c = pdev->state;
  // At every page: the clip area is unknown until the next request sends it, the current
  // point is the origin, and the halftone state is sent again at its next use.
  c.lClipLeft = c.lClipTop = c.lClipRight = c.lClipBottom = _UNKNOWN;
  c.lCurrentX = c.lCurrentY = 0;
  c.lTmxScreen = c.lTmxCurve = _UNKNOWN;
  c.lBarcodeRun = 0;
  pdev->bar = BarCont{};
  if (firstPage) {
    // The first page's colour space is recorded as known rather than -1: gray when the device has
    // the gray-image flag or printer halftoning, normal otherwise.
    BOOL gray = (pdev->ulDevFlags & QV_DEV_GRAYIMAGE) || pdev->ulPrinterHalftone;
    c.lColorSpace = gray ? QV_SPACE_GRAY : QV_SPACE_NORMAL;
    c.lGrayValue = 0;
    c.lGrayTarget = _UNKNOWN;
    c.lFillMode = 0;
    c.lBkMode = _UNKNOWN;
    _ForgetSelection(c);
    c.wHatchMask = 0;
    c.lRop = _UNKNOWN;
    // 4 matches neither draw-object kind 1 nor 3, so the next QVSetDrawObjectAndROP sends its
    // command.
    c.lDrawObject = 4;
    _ForgetLine(pdev);
    _ForgetFont(pdev->font);
    // The first page has reset everything, so the restart mask is not consulted.
    return;
  }
  // Only these groups are forgotten on a later page. Fill mode, gray target and gray percent
  // outside the selection group keep their cached values.
  if (restartMask & QV_RESTART_COLORSPACE) {
    c.lColorSpace = _UNKNOWN;
    c.lGrayValue = _UNKNOWN;
  }
  if (restartMask & QV_RESTART_BKMODE) c.lBkMode = _UNKNOWN;
  if (restartMask & QV_RESTART_SELECTION) {
    _ForgetSelection(c);
    c.wHatchMask = 0;
    c.lRop = _UNKNOWN;
    c.lDrawObject = 4;
  }
  if (restartMask & QV_RESTART_LINE) _ForgetLine(pdev);
  if (restartMask & QV_RESTART_FONT) _ForgetFont(pdev->font);
}

BOOL QVDoClipRect(const PageSettings* page, PrinterStateCache* cache, OutputChannel* channel, const RECTL* rect) {
  if (!page || !cache || !channel) return FALSE;
  const LONG w = page->lPrintWidth, h = page->lPrintHeight;
  RECTL r = {0, 0, w, h};
  if (rect) {
    r.left = rect->left > 0 ? rect->left : 0;
    r.top = rect->top > 0 ? rect->top : 0;
    r.right = rect->right < w ? rect->right : w;
    r.bottom = rect->bottom < h ? rect->bottom : h;
    // Nothing of the rectangle lies on the page: nothing may be drawn, and the printer keeps
    // its clip area.
    if (r.left > r.right || r.top > r.bottom || r.left >= w || r.top >= h) return FALSE;
    // A last dot on the page's last column or row is the page's edge: one form for each area.
    if (r.right >= w - 1) r.right = w;
    if (r.bottom >= h - 1) r.bottom = h;
  }
  // The cache holds the clamped inclusive edges, before the +1 widening, so a repeated request
  // matches here and sends nothing.
  if (r.left == cache->lClipLeft && r.top == cache->lClipTop && r.right == cache->lClipRight &&
      r.bottom == cache->lClipBottom)
    return TRUE;
  // The command takes exclusive edges. With w = 4800, right 100 is sent as 101. Right 4799 was
  // already set to 4800 above and is sent as 4800.
  LONG right = r.right < w ? r.right + 1 : w;
  LONG bottom = r.bottom < h ? r.bottom + 1 : h;
  QVPrintChnl(channel, GS_V_caE, r.left, r.top, right, bottom);
  cache->lClipLeft = r.left;
  cache->lClipTop = r.top;
  cache->lClipRight = r.right;
  cache->lClipBottom = r.bottom;
  return TRUE;
}

// Clamps the rectangle in place. It stays modified even when FALSE is returned. For example, {-5,
// 10, 5000, 20} on a 4800-wide page becomes {0, 10, 4800, 20} and yields TRUE.
BOOL QVCutToPage(const PageSettings* page, RECTL* rect) {
  if (!page || !rect) return FALSE;
  if (rect->left < 0) rect->left = 0;
  if (rect->top < 0) rect->top = 0;
  if (rect->right > page->lPrintWidth) rect->right = page->lPrintWidth;
  if (rect->bottom > page->lPrintHeight) rect->bottom = page->lPrintHeight;
  return rect->left < rect->right && rect->top < rect->bottom;
}

BOOL QVSetBkMode(PrinterStateCache* cache, OutputChannel* channel, LONG mode) {
  if (!cache || !channel) return FALSE;
  // Mode 2 is sent as 2, mode 100 as 1, and every other mode as 0. Two different modes that map to
  // 0 therefore share one cached value.
  LONG value = mode == 2 ? 2 : mode == 100 ? 1 : 0;
  if (value == cache->lBkMode) return TRUE;
  QVPrintChnl(channel, GS_V_owE, value);
  cache->lBkMode = value;
  return TRUE;
}

// No comparison is made here: both coordinates are sent on every call, then recorded.
BOOL QVSetCP(PrinterStateCache* cache, OutputChannel* channel, LONG x, LONG y) {
  if (!cache || !channel) return FALSE;
  QVPrintChnl(channel, GS_V_X, x);
  QVPrintChnl(channel, GS_V_Y, y);
  cache->lCurrentX = x;
  cache->lCurrentY = y;
  return TRUE;
}

BOOL QVSetDrawObjectAndROP(PrinterStateCache* cache, OutputChannel* channel, LONG rop, LONG kind) {
  if (!cache || !channel) return FALSE;
  // A command is sent if either the operation or the kind differs. Both are sent together.
  if (rop == cache->lRop && kind == cache->lDrawObject) return TRUE;
  QVPrintChnl(channel, GS_V_wfE, kind, rop);
  cache->lRop = rop;
  cache->lDrawObject = kind;
  return TRUE;
}

BOOL QVSetScreenMode(PrinterStateCache* cache, OutputChannel* channel, LONG mode) {
  if (!cache || !channel) return FALSE;
  if (mode == cache->lScreenMode) return TRUE;
  QVPrintChnl(channel, GS_V_tsE, mode);
  cache->lScreenMode = mode;
  return TRUE;
}

BOOL QVSetFillMode(PrinterStateCache* cache, OutputChannel* channel, LONG mode) {
  if (!cache || !channel) return FALSE;
  if (mode == cache->lFillMode) return TRUE;
  QVPrintChnl(channel, GS_V_irG, mode);
  cache->lFillMode = mode;
  return TRUE;
}

BOOL QVChangeColorSpace(PrinterStateCache* cache, OutputChannel* channel, LONG space, BOOL screenReset) {
  if (!cache || !channel) return FALSE;
  if (space == cache->lColorSpace) return TRUE;
  // Entering the gray space resets the cached gray value to 0. Leaving it forgets the selection,
  // so the next pen or brush selection is sent.
  if (space == QV_SPACE_GRAY) {
    QVWriteStrChnl(channel, GS_C_csEg);
    cache->lColorSpace = QV_SPACE_GRAY;
    cache->lGrayValue = 0;
  } else {
    QVWriteStrChnl(channel, GS_C_csE2);
    cache->lColorSpace = QV_SPACE_NORMAL;
    cache->lSelectTarget = _UNKNOWN;
    cache->lSelectKind = _UNKNOWN;
    cache->lPatternId = _UNKNOWN;
    cache->lGrayPercent = 50;
  }
  // The halftone kinds become unknown, so the next QVSelectTMXAdjust sends the screen and curve
  // again.
  cache->lTmxScreen = cache->lTmxCurve = _UNKNOWN;
  if (screenReset) {
    // The current mode is saved before the cache is cleared. The setter then sees a difference and
    // sends the same mode again.
    LONG previous = cache->lScreenMode;
    cache->lScreenMode = _UNKNOWN;
    QVSetScreenMode(cache, channel, previous);
  }
  return TRUE;
}

LONG QVGetGrayScale(const BYTE* rgb, LONG levels, LONG* value) {
  LONG v = 0, s = 0;
  const LONG r = rgb ? rgb[0] : 0, g = rgb ? rgb[1] : 0, b = rgb ? rgb[2] : 0;
  // Black and white skip the level rounding. A null rgb counts as black, giving 100 with value
  // 255.
  if (r == 0 && g == 0 && b == 0) {
    if (value) *value = 255;
    return 100;
  }
  if (r == 255 && g == 255 && b == 255) {
    if (value) *value = 0;
    return 0;
  }
  if (r == g && g == b) {
    v = 255 - r;
    s = r * 100;
  } else {
    // The weights sum to 100, so s is 100 times the luminance. l rounds s/100 up only when the
    // remainder exceeds 50. For (255,0,0): s = 7650, l = 76, v = 179.
    s = 30 * r + 59 * g + 11 * b;
    LONG l = s / 100 + (s % 100 > 50 ? 1 : 0);
    v = 255 - l;
  }
  if (value) *value = v;
  // A table of fewer than two levels, or of more than 101, still steps by at least 1 percent.
  LONG step = levels > 1 ? 100 / (levels - 1) : 100;
  if (step < 1) step = 1;
  // Lightness in percent, and the darkness 100 - lightness rounded up to a multiple of step. For
  // (128,128,128) with 5 levels: step 25, lightness 50, (50+24)/25 = 2, giving 50. For (255,0,0):
  // lightness 30, giving 75.
  LONG lightness = s / 255;
  LONG percent = step * ((100 - lightness + step - 1) / step);
  return percent > 100 ? 100 : percent;
}

BOOL QVSelectPenOrBrush(const PageSettings* page, PrinterStateCache* cache, OutputChannel* channel,
                        const OverlayState* overlay, BOOL screenReset, LONG space, LONG target, BOOL pattern,
                        const BYTE* rgb, LONG patternId) {
  if (!page || !cache || !channel) return FALSE;
  // A gray-space pattern while the screen mode is 1 is drawn in the normal space instead.
  if (space == QV_SPACE_GRAY && pattern && cache->lScreenMode == 1) space = QV_SPACE_NORMAL;
  QVChangeColorSpace(cache, channel, space, screenReset);
  BOOL gray = cache->lColorSpace == QV_SPACE_GRAY;
  if (pattern) {
    // A pattern selection is skipped only when target, kind and pattern id all match the cache.
    if (target == cache->lSelectTarget && cache->lSelectKind == 1 && patternId == cache->lPatternId) return TRUE;
    cache->lSelectTarget = target;
    cache->lSelectKind = 1;
    cache->lGrayPercent = _UNKNOWN;
    cache->lPatternId = patternId;
    if (gray) QVPrintChnl(channel, GS_V_ccE, 0, 0);
    // While an overlay is being created, the pattern id sent is offset by 16.
    LONG id = QVOvlIsCreate(overlay, QV_OVL_ANY) ? patternId + 16 : patternId;
    QVPrintChnl(channel, GS_V_spE, target, 1, id);
    QVPrintChnl(channel, GS_V_spE, target, 1, id);
    return TRUE;
  }
  LONG value = 0;
  LONG percent = QVGetGrayScale(rgb, page->lGrayLevels, &value);
  // In the gray space, the selection goes as 100 percent with gray value 255 - value, compared
  // with nothing cached. For (128,128,128), value 127 sends 128.
  if (gray) {
    LONG t = target == QV_SEL_PEN ? 1 : 0;
    QVPrintChnl(channel, GS_V_spE, t, 0, 100);
    QVPrintChnl(channel, GS_V_ccE, t, 255 - value);
    cache->lGrayTarget = t;
    cache->lGrayValue = 255 - value;
    cache->lPatternId = _UNKNOWN;
    return TRUE;
  }
  if (target == cache->lSelectTarget && cache->lSelectKind == 0 && percent == cache->lGrayPercent) return TRUE;
  cache->lSelectTarget = target;
  cache->lSelectKind = 0;
  cache->lGrayPercent = percent;
  cache->lPatternId = _UNKNOWN;
  // Pages without halftoning send any nonzero percent as 100. The cache keeps the computed
  // percent.
  QVPrintChnl(channel, GS_V_spE, target, 0, page->ulNoHalftone && percent != 0 ? 100 : percent);
  return TRUE;
}

BOOL QVSelectTMXAdjust(PDEV* pdev) {
  if (!pdev) return FALSE;
  // The commands are sent only when the screen or curve kind differs from the last sent kind.
  if (pdev->state.lTmxScreen == pdev->rop.lScreenKind && pdev->state.lTmxCurve == pdev->rop.lDensityKind) return TRUE;
  return QVOutputTMXAdjust(pdev);
}

BOOL QVOutputTMXAdjust(PDEV* pdev) {
  if (!pdev) return FALSE;
  OutputChannel* ch = &pdev->chnl;
  // The kinds are recorded before sending, so QVSelectTMXAdjust skips them next time.
  pdev->state.lTmxScreen = pdev->rop.lScreenKind;
  pdev->state.lTmxCurve = pdev->rop.lDensityKind;
  switch (pdev->rop.lScreenKind) {
    case 2: QVWriteStrChnl(ch, GS_C_htmE2); break;
    case 3: QVWriteStrChnl(ch, GS_C_htmE3); break;
    case 4: QVWriteStrChnl(ch, GS_C_htmE4); break;
    // Screen kind 1, and any kind other than 2 to 4, uses one screen command, with a separate form
    // at 300 dpi horizontal resolution.
    default: QVWriteStrChnl(ch, pdev->page.lResX == 300 ? GS_C_htmE1_300 : GS_C_htmE1); break;
  }
  const BYTE* curve = nullptr;
  // Curve kinds 1, 2, 4 and 5 send a curve. Any other kind sends only the screen.
  switch (pdev->rop.lDensityKind) {
    case 1: curve = GS_C_ccrE_data1; break;
    case 2: curve = GS_C_ccrE_data2; break;
    case 4: curve = GS_C_ccrE_data4; break;
    case 5: curve = GS_C_ccrE_data5; break;
    default: break;
  }
  if (curve) {
    QVWriteStrChnl(ch, GS_C_ccrE);
    QVWriteBYTEChnl(ch, curve, sizeof GS_C_ccrE_data1);
  }
  return TRUE;
}

// ROP4 to printer raster operation and draw-object kind; any other ROP4 is a source copy.
struct _RopEntry {
  WORD wRop4;
  BYTE bOp;
  BYTE bKind;
};
// Searched linearly, first match wins.
static constexpr _RopEntry _RopTable[] = {
    {0x0000, 0, 1},   {0x0505, 5, 1},   {0x0A0A, 10, 1},  {0x0F0F, 15, 1},  {0x1111, 17, 3},
    {0x2222, 34, 3},  {0x3333, 51, 3},  {0x4444, 68, 3},  {0x5050, 80, 1},  {0x5555, 85, 1},
    {0x5A5A, 90, 1},  {0x5F5F, 95, 1},  {0x6666, 102, 3}, {0x8888, 136, 3}, {0xA0A0, 160, 1},
    {0xAAF0, 160, 1}, {0xA5A5, 165, 1}, {0xA8A8, 168, 3}, {0xABAB, 171, 3}, {0xAFAF, 175, 1},
    {0xB8B8, 184, 3}, {0xBBBB, 187, 3}, {0xC0C0, 192, 3}, {0xE2E2, 226, 3}, {0xECEC, 236, 3},
    {0xEEEE, 238, 3}, {0xEFEF, 239, 3}, {0xF0F0, 240, 1}, {0xF5F5, 245, 1}, {0xFAFA, 250, 1},
    {0xFBFB, 251, 3}, {0xFCFC, 252, 3}, {0xFFFF, 255, 1},
};
static constexpr LONG _ROP_DEFAULT = 204;

LONG QVRop4ToPrinter(RopState* rop, ULONG rop4, LONG* kind) {
  // An unmatched ROP4 keeps the default operation with kind 3.
  LONG op = _ROP_DEFAULT, k = 3;
  for (const _RopEntry& e : _RopTable) {
    if (e.wRop4 != rop4) continue;
    op = e.bOp;
    k = e.bKind;
    break;
  }
  // The flag applies only to 0xF0F0 and is cleared on use, so it affects a single call.
  if (rop4 == 0xF0F0 && rop && (rop->ulFlags & QV_ROPF_PATAND)) {
    op = 160;
    rop->ulFlags &= ~(ULONG)QV_ROPF_PATAND;
  }
  if (kind) *kind = k;
  return op;
}

// Foreground mixes 1 to 16; 11 and 13 depend on the background mix.
static constexpr BYTE _MixTable[17] = {0, 0, 5, 10, 15, 80, 85, 90, 95, 160, 165, 0, 175, 0, 245, 250, 255};

// For example, fore 5 gives 80. Fore 11, 13, 0 or anything above 16 falls through: background mix
// 11 gives 160, and any other background gives 240.
LONG QVMixToPrinter(ULONG mix) {
  ULONG fore = mix & 0xFF, back = (mix >> 8) & 0xFF;
  if (fore >= 1 && fore <= 16 && fore != 11 && fore != 13) return _MixTable[fore];
  return back == 11 ? 160 : 240;
}

BOOL QVNewSelectRop3(RopState* rop, PrinterStateCache* cache, OutputChannel* channel) {
  if (!rop) return FALSE;
  // The initial kind is overwritten by QVRop4ToPrinter, which always stores one. The cache and
  // channel are checked by the setter.
  LONG kind = 3;
  LONG op = QVRop4ToPrinter(rop, rop->ulRop4, &kind);
  return QVSetDrawObjectAndROP(cache, channel, op, kind);
}

BOOL QVNewSelectRop2(const LineStyleState* line, PrinterStateCache* cache, OutputChannel* channel) {
  if (!line) return FALSE;
  // The kind comes straight from the line state, not from the mix.
  return QVSetDrawObjectAndROP(cache, channel, QVMixToPrinter(line->ulMix), (LONG)line->ulKind);
}
