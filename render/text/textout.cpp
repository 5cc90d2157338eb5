// DrvTextOut: the opaque rectangle, the printer font's selection, the runs of glyphs once per
// clip rectangle, and the underline and strike-out bars; the device-font string writers.
#include "render/text/textout.h"

#include <cstdint>

#include "render/core/cmdtemplates.h"
#include "render/core/compact.h"
#include "render/core/path.h"
#include "render/core/pdev.h"
#include "render/text/fontres.h"
#include "render/text/textgeom.h"
#include "render/text/ttcache.h"
#include "render/text/devfont.h"
#include "settings/records.h"

static constexpr MIX _MIX_NOP = 0x0B0B;
static constexpr BYTE _R2_NOP = 11;
static constexpr LONG _BK_TRANSPARENT = 1;
static constexpr LONG _BK_OPAQUE = 100;
static constexpr LONG _ROP_TRANSPARENT = 168;
static constexpr LONG _ROP_OPAQUE = 184;
static constexpr LONG _ROP_FILL = 240;
static constexpr LONG _SLANT_ITALIC = 346;
static constexpr ULONG _ENUM_BATCH = 16;

// ---- Small helpers

// The length of the notional vector (x, y) in 28.4 device units.
static LONG _Length(XFORMOBJ* pxo, LONG x, LONG y) {
  POINTL in = {x, y}, out = {0, 0};
  if (!pxo || !XFORMOBJ_bApplyXform(pxo, XF_LTOFX, 1, &in, &out)) return 0;
  return QVHypot(out.x, out.y);
}

static BOOL _FixedPitch(const IFIMETRICS* pifi) { return pifi && (pifi->jWinPitchAndFamily & 0x1) != 0; }

static BOOL _AllZero(const RECTL& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// The colour of a solid brush as red, green and blue bytes: a device surface takes RGB indices
// (red in the low byte), a 1-bit page 0 black and 1 white. A pattern brush prints black.
static void _BrushRgb(const PDEV* pdev, const BRUSHOBJ* pbo, BYTE rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (!pbo || pbo->iSolidColor == QV_BRUSH_NOT_SOLID) return;
  ULONG c = pbo->iSolidColor;
  if (pdev->ulDevFlags & QV_DEV_RASTER) {
    BYTE v = (c & 1) ? 255 : 0;
    rgb[0] = rgb[1] = rgb[2] = v;
    return;
  }
  rgb[0] = (BYTE)(c & 0xFF);
  rgb[1] = (BYTE)((c >> 8) & 0xFF);
  rgb[2] = (BYTE)((c >> 16) & 0xFF);
}

// A brush as the current colour of fills (the printer's brush), in the gray-image colour space
// when the device is in gray-image mode.
static void _SelectColor(PDEV* pdev, const BRUSHOBJ* pbo) {
  BYTE rgb[3];
  _BrushRgb(pdev, pbo, rgb);
  LONG space = (pdev->ulDevFlags & QV_DEV_GRAYIMAGE) ? QV_SPACE_GRAY : QV_SPACE_NORMAL;
  QVSelectPenOrBrush(&pdev->page, &pdev->state, &pdev->chnl, &pdev->overlay, FALSE, space, QV_SEL_BRUSH, FALSE,
                     rgb, 0);
}

// The brush of a rectangle fill: the draw object 1 with raster op 240 in the new generation,
// else the background mode first.
static void _FillBrush(PDEV* pdev, const BRUSHOBJ* pbo, LONG bkMode) {
  if (pdev->ulDevFlags & QV_DEV_NEWGEN) {
    _SelectColor(pdev, pbo);
    QVSetDrawObjectAndROP(&pdev->state, &pdev->chnl, _ROP_FILL, 1);
  } else {
    QVSetBkMode(&pdev->state, &pdev->chnl, bkMode);
    _SelectColor(pdev, pbo);
  }
  QVOutputTMXAdjust(pdev);
}

// A rectangle in inclusive printer coordinates.
static void _RectCommand(PDEV* pdev, const RECTL& r) {
  if (pdev->ulDevFlags & QV_DEV_COMPACT) {
    EncoderState es = {};
    QVEncode(&pdev->chnl, &es, 5, r.left, r.top, r.right - 1, r.bottom - 1, (LONG)0);
    QVEncodeCommand(&pdev->chnl, &es, QV_CV_rG);
    return;
  }
  QVPrintChnl(&pdev->chnl, GS_V_rG, r.left, r.top, r.right - 1, r.bottom - 1, 0);
}

// Walks the clip rectangles that meet area: each one becomes the printer's clip rectangle and
// draw(part, that rectangle inclusive) is called; FALSE when a draw fails. The walk stops
// while the channel is closed, and once *done (when given) is set.
template <class F>
static BOOL _WalkClip(PDEV* pdev, CLIPOBJ* pco, const RECTL& area, F draw, const BOOL* done = nullptr) {
  struct {
    ULONG c;
    RECTL arcl[_ENUM_BATCH];
  } batch;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL more = TRUE;
  while (more && pdev->chnl.lState != QV_CHNL_CLOSED && !(done && *done)) {
    batch.c = 0;
    more = CLIPOBJ_bEnum(pco, sizeof batch, (ULONG*)&batch);
    for (ULONG i = 0; i < batch.c && i < _ENUM_BATCH && !(done && *done); ++i) {
      RECTL part;
      if (!QVIntersectRect(&part, &batch.arcl[i], &area)) continue;
      const RECTL& c = batch.arcl[i];
      const RECTL inclusive = {c.left, c.top, c.right - 1, c.bottom - 1};
      QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, &inclusive);
      if (!draw(part, inclusive)) return FALSE;
    }
  }
  return TRUE;
}

// The default character of a font's metrics (an absolute code).
static WORD _DefaultChar(const IFIMETRICS* pifi) { return pifi ? pifi->chDefaultChar : (WORD)'.'; }

// ---- Geometry of the run

void QVRelativeMove(OutputChannel* channel, LONG dx, LONG dy, XFORMOBJ* pxo) {
  LONG a = QVGetOrientation(pxo) / 10;
  LONG x = dx, y = dy;
  if (a > 45 && a <= 135) {
    x = dy;
    y = -dx;
  } else if (a > 135 && a <= 225) {
    x = -dx;
    y = -dy;
  } else if (a > 225 && a <= 315) {
    x = -dy;
    y = dx;
  }
  if (x != 0) QVPrintChnl(channel, GS_V_H, x);
  if (y != 0) QVPrintChnl(channel, GS_V_V, y);
}

// ---- Codes

const BYTE* QVTransCode(const IFIMETRICS* pifi, WORD* code, const BYTE* codeTable, DWORD tableSize, DWORD* length) {
  static const BYTE kNone = 0;
  if (!code || !length) return &kNone;
  if (pifi && (*code < pifi->chFirstChar || *code > pifi->chLastChar)) *code = pifi->chDefaultChar;
  *length = 1;
  const BYTE* self = (const BYTE*)code;  // the low byte of the code (little-endian)
  if (!codeTable || tableSize < sizeof(CodeTableResource)) return self;
  WORD kind = (WORD)(codeTable[0] | (codeTable[1] << 8));
  BYTE first = codeTable[2], last = codeTable[3];
  if (*code < first || *code > last) return self;
  DWORD i = (DWORD)(*code - first);
  const DWORD base = sizeof(CodeTableResource);
  switch (kind) {
    case QV_CODETABLE_STRINGS: {
      // Offsets i and i + 1 of the string table, both inside the resource and in order.
      DWORD at = base + 2 * i;
      if (at + 4 > tableSize) return self;
      DWORD from = (DWORD)(codeTable[at] | (codeTable[at + 1] << 8));
      DWORD to = (DWORD)(codeTable[at + 2] | (codeTable[at + 3] << 8));
      if (from > to || to > tableSize) return self;
      *length = to - from;
      return codeTable + from;
    }
    case QV_CODETABLE_BYTE:
      if (base + i + 1 > tableSize) return self;
      return codeTable + base + i;
    case QV_CODETABLE_WORD:
      if (base + 2 * i + 2 > tableSize) return self;
      *length = 2;
      return codeTable + base + 2 * i;
    default:
      return self;
  }
}

void QVLocMojiKaku(OutputChannel* channel, const BYTE* bytes, DWORD length, BOOL toJis) {
  // The double-byte conversion belongs to the closed Shift-JIS paths: no caller asks for it.
  (void)toJis;
  if (bytes && length) QVWriteBYTEChnl(channel, bytes, length);
}

// ---- Font selection

BOOL QVUSFontSelect(PDEV* pdev, FontSelectState* state, OutputChannel* channel, FONTOBJ* pfo, XFORMOBJ* pxo,
                    ULONG record, IFIMETRICS* pifi, BOOL force) {
  IFIMETRICS* recIfi = QVGetDeviceFontIfi(pdev, record);
  if (!recIfi || !pifi || !state || !channel) return FALSE;
  const DeviceFontRecord& rec = pdev->fonts.aRecords[record - 1];
  BOOL sent = FALSE;
  // The transformed lengths to the nearest dot: a rotated em comes back a fraction long.
  LONG h = (_Length(pxo, 0, pifi->fwdUnitsPerEm) + 8) >> 4;
  LONG w = (_Length(pxo, pifi->fwdAveCharWidth, 0) + 8) >> 4;
  if (force || state->ulCurrentFont != record) {
    WORD n = rec.wSelectLength <= QV_FONT_SELECT_MAX ? rec.wSelectLength : (WORD)QV_FONT_SELECT_MAX;
    QVWriteBYTEChnl(channel, rec.abSelect, n);
    state->ulCurrentFont = record;
    sent = TRUE;
  }
  if (pfo && (pfo->flFontType & FO_SIM_BOLD)) {
    --h;
    --w;
  }
  if (force || state->lHeight == 0 || state->lHeight != h) {
    QVPrintChnl(channel, GS_V_hmF, h);
    state->lHeight = h;
    sent = TRUE;
  }
  if (!_FixedPitch(pifi) && !_FixedPitch(recIfi)) {
    state->lWidth = 0;
  } else if (force || state->lWidth == 0 || state->lWidth != w) {
    QVPrintChnl(channel, GS_V_wmF, w);
    state->lWidth = w;
    sent = TRUE;
  }
  BOOL italic = (pfo && (pfo->flFontType & FO_SIM_ITALIC)) || (pifi->fsSelection & FM_SEL_ITALIC);
  LONG slant = italic && !(recIfi->fsSelection & FM_SEL_ITALIC) ? 1 : 0;
  LONG o = QVGetOrientation(pxo);
  if (!force && state->lSlant != -1 && state->lRotation != -1 && slant == state->lSlant && o == state->lRotation)
    return sent;
  QVPrintChnl(channel, GS_V_slF, slant ? _SLANT_ITALIC : 0);
  // The angle to the nearest whole degree: the orientation is found a fraction short.
  QVPrintChnl(channel, GS_V_roF, (o + 5) / 10 % 360);
  state->lSlant = slant;
  state->lRotation = o;
  return TRUE;
}

BOOL QVSelectFont(PDEV* pdev, const PageSettings*, FontSelectState* state, OutputChannel* channel, FONTOBJ* pfo,
                  ULONG record, IFIMETRICS* pifi, XFORMOBJ* pxo) {
  state->lPitchX = 0;
  state->lPitchY = 0;
  if (state->ulSelectKind != 2) {
    QVUSFontSelect(pdev, state, channel, pfo, pxo, record, pifi, TRUE);
    QVPrintChnl(channel, GS_V_coP, state->lPitchX, state->lPitchY);
    state->ulSelectKind = 2;
  } else if (QVUSFontSelect(pdev, state, channel, pfo, pxo, record, pifi, FALSE)) {
    QVPrintChnl(channel, GS_V_coP, state->lPitchX, state->lPitchY);
  }
  return TRUE;
}

// ---- Device-font strings

// The record's code table (NULL with *ok for a record without one); *ok FALSE when it is missing.
static const BYTE* _CodeTable(PDEV* pdev, ULONG record, DWORD* size, BOOL* ok) {
  *size = 0;
  *ok = TRUE;
  const DeviceFontRecord& rec = pdev->fonts.aRecords[record - 1];
  if (!rec.wCodeTable) return nullptr;
  const BYTE* t = (const BYTE*)QvSysFindResource(pdev->hModule, QV_RT_CODETABLE, rec.wCodeTable, size);
  if (!t) *ok = FALSE;
  return t;
}

// The passes of one character's bytes: four for bold, each offset by a dot.
static void _WriteChar(PDEV* pdev, BOOL bold, XFORMOBJ* pxo, const BYTE* bytes, DWORD length) {
  static const LONG kMoves[4][2] = {{0, 0}, {0, -1}, {1, 0}, {1, -1}};
  OutputChannel* ch = &pdev->chnl;
  int passes = bold ? 4 : 1;
  for (int p = 0; p < passes; ++p) {
    if (passes > 1) {
      if (p == 0) {
        QVWriteStrChnl(ch, GS_C_1mP);
      } else {
        QVWriteStrChnl(ch, GS_C_10cP);
        QVRelativeMove(ch, kMoves[p][0], kMoves[p][1], pxo);
      }
    }
    QVLocMojiKaku(ch, bytes, length, FALSE);
  }
}

// ---- Glyphs off the page

RECTL QVGlyphRoom(PDEV* pdev, FONTOBJ* pfo) {
  const RECTL all = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  const SURFOBJ* pso = pdev ? pdev->psoCurrent : nullptr;
  const IFIMETRICS* pifi = pfo ? FONTOBJ_pifi(pfo) : nullptr;
  XFORMOBJ* pxo = pfo ? FONTOBJ_pxoGetXform(pfo) : nullptr;
  if (!pso || !pifi || !pxo) return all;
  LONG n = 0;
  for (LONG v : {(LONG)pifi->fwdUnitsPerEm, (LONG)pifi->fwdMaxCharInc, (LONG)pifi->fwdWinAscender + pifi->fwdWinDescender,
                 pifi->rclFontBox.left, pifi->rclFontBox.top, pifi->rclFontBox.right, pifi->rclFontBox.bottom})
    n = v > n ? v : -v > n ? -v : n;
  const LONG reach = _Length(pxo, n, 0) > _Length(pxo, 0, n) ? _Length(pxo, n, 0) : _Length(pxo, 0, n);
  if (reach <= 0 || reach >= (1 << 26)) return all;
  const LONG r = 2 * ((reach + 15) >> 4) + 16;
  return RECTL{-r, -r, pso->sizlBitmap.cx + r, pso->sizlBitmap.cy + r};
}

BOOL QVPastRoom(const RECTL& room, POINTL p, LONG dx, LONG dy) {
  return (dx > 0 && p.x >= room.right) || (dx < 0 && p.x < room.left) || (dy > 0 && p.y >= room.bottom) ||
         (dy < 0 && p.y < room.top);
}

static BOOL _InRoom(const RECTL& room, POINTL p) {
  return p.x >= room.left && p.x < room.right && p.y >= room.top && p.y < room.bottom;
}

// Whether no glyph of the run can print: the run is left out, its current point too.
static BOOL _AllOff(PDEV* pdev, FONTOBJ* pfo, ULONG count, const GLYPHPOS* glyphPositions) {
  const RECTL room = QVGlyphRoom(pdev, pfo);
  for (ULONG i = 0; i < count; ++i)
    if (_InRoom(room, glyphPositions[i].ptl)) return FALSE;
  return TRUE;
}

// A device font's character: the glyph handle is its code.
static void _WriteDeviceChar(PDEV* pdev, FONTOBJ* pfo, XFORMOBJ* pxo, const IFIMETRICS* pifi, HGLYPH hg,
                             const BYTE* table, DWORD tableSize) {
  WORD code = hg >= 256 ? _DefaultChar(pifi) : (WORD)hg;
  DWORD length = 0;
  const BYTE* bytes = QVTransCode(pifi, &code, table, tableSize, &length);
  _WriteChar(pdev, (pfo->flFontType & FO_SIM_BOLD) != 0, pxo, bytes, length);
}

BOOL QVPDFastWriteStrings(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro,
                          ULONG record, IFIMETRICS*, XFORMOBJ* pxo) {
  DWORD size = 0;
  BOOL ok = TRUE;
  const BYTE* table = _CodeTable(pdev, record, &size, &ok);
  if (!ok) return FALSE;
  const IFIMETRICS* recIfi = QVGetDeviceFontIfi(pdev, record);
  LONG inc = (LONG)pstro->ulCharInc;
  if (pstro->flAccel & SO_REVERSED) inc = -inc;
  const LONG dx = (pstro->flAccel & SO_HORIZONTAL) ? inc : 0, dy = (pstro->flAccel & SO_VERTICAL) ? inc : 0;
  QVPrintChnl(&pdev->chnl, GS_V_pP, dx, dy);
  // The characters past the page's far side in the run's direction print nothing.
  const RECTL room = QVGlyphRoom(pdev, pfo);
  for (ULONG i = 0; i < count && !QVPastRoom(room, glyphPositions[i].ptl, dx, dy); ++i)
    _WriteDeviceChar(pdev, pfo, pxo, recIfi, glyphPositions[i].hg, table, size);
  return TRUE;
}

BOOL QVPDWriteStrings(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ*, ULONG record,
                      IFIMETRICS*, XFORMOBJ* pxo) {
  DWORD size = 0;
  BOOL ok = TRUE;
  const BYTE* table = _CodeTable(pdev, record, &size, &ok);
  if (!ok) return FALSE;
  const IFIMETRICS* recIfi = QVGetDeviceFontIfi(pdev, record);
  // A character off the page prints nothing.
  const RECTL room = QVGlyphRoom(pdev, pfo);
  for (ULONG i = 0; i < count; ++i) {
    if (!_InRoom(room, glyphPositions[i].ptl)) continue;
    if (i > 0) QVSetCP(&pdev->state, &pdev->chnl, glyphPositions[i].ptl.x, glyphPositions[i].ptl.y);
    _WriteDeviceChar(pdev, pfo, pxo, recIfi, glyphPositions[i].hg, table, size);
  }
  return TRUE;
}

// ---- Substituted TrueType text

// The printer code of a Unicode character: the first row of the code table that prints it,
// '.' when none does.
static WORD _PrinterCode(WCHAR c) {
  for (const QvCodeRow& row : QvCode)
    if (row.wcUnicode == c) return row.bCode;
  return (WORD)'.';
}

// The substituted run: the set-up both writers share, then each character (placed when
// positioned). FALSE when the record's metrics or code table, or the text, is missing.
static BOOL _SubstRun(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro, ULONG record,
                      IFIMETRICS* ttIfi, XFORMOBJ* pxo, LPCWSTR text, BOOL fixed) {
  const IFIMETRICS* recIfi = QVGetDeviceFontIfi(pdev, record);
  if (!recIfi) return FALSE;
  DWORD size = 0;
  BOOL ok = TRUE;
  const BYTE* table = _CodeTable(pdev, record, &size, &ok);
  if (!ok || !text) return FALSE;
  BOOL boldWanted = (pfo->flFontType & FO_SIM_BOLD) || (ttIfi && (ttIfi->fsSelection & FM_SEL_BOLD));
  BOOL bold = boldWanted && !(recIfi->fsSelection & FM_SEL_BOLD);
  LONG dx = 0, dy = 0;
  if (fixed) {
    LONG inc = (LONG)pstro->ulCharInc;
    if (pstro->flAccel & SO_REVERSED) inc = -inc;
    dx = (pstro->flAccel & SO_HORIZONTAL) ? inc : 0;
    dy = (pstro->flAccel & SO_VERTICAL) ? inc : 0;
    QVPrintChnl(&pdev->chnl, GS_V_pP, dx, dy);
  }
  // Characters off the page print nothing: placed ones from the first past the page's far side.
  const RECTL room = QVGlyphRoom(pdev, pfo);
  for (ULONG i = 0; i < count; ++i) {
    if (fixed ? QVPastRoom(room, glyphPositions[i].ptl, dx, dy) : !_InRoom(room, glyphPositions[i].ptl)) {
      if (fixed) break;
      continue;
    }
    if (!fixed && i > 0) QVSetCP(&pdev->state, &pdev->chnl, glyphPositions[i].ptl.x, glyphPositions[i].ptl.y);
    WORD code = _PrinterCode(text[i]);
    DWORD length = 0;
    const BYTE* bytes = QVTransCode(ttIfi, &code, table, size, &length);
    _WriteChar(pdev, bold, pxo, bytes, length);
  }
  return TRUE;
}

BOOL QVSubstFastWriteStrings(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro,
                             ULONG record, IFIMETRICS* trueTypeMetrics, XFORMOBJ* pxo, LPCWSTR unicodeText) {
  return _SubstRun(pdev, count, glyphPositions, pfo, pstro, record, trueTypeMetrics, pxo, unicodeText, TRUE);
}

BOOL QVSubstWriteStrings(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro,
                         ULONG record, IFIMETRICS* trueTypeMetrics, XFORMOBJ* pxo, LPCWSTR unicodeText) {
  return _SubstRun(pdev, count, glyphPositions, pfo, pstro, record, trueTypeMetrics, pxo, unicodeText, FALSE);
}

// ---- Runs

// Whether a run of glyph images lies past the page's far side in the string's direction, and
// the run kept for a barcode's continuation with it: nothing of it, nor of what follows in the
// call, can print.
static BOOL _RunPast(PDEV* pdev, FONTOBJ* pfo, const STROBJ* pstro, ULONG count, const GLYPHPOS* glyphPositions) {
  const FLONG a = pstro->flAccel;
  const LONG step = (a & SO_REVERSED) ? -1 : 1;
  const LONG dx = (a & SO_HORIZONTAL) ? step : 0, dy = (a & SO_VERTICAL) ? step : 0;
  const SURFOBJ* pso = pdev->psoCurrent;
  if ((!dx && !dy) || !pso) return FALSE;
  const RECTL room = QVGlyphRoom(pdev, pfo);
  for (ULONG i = 0; i < count; ++i)
    if (!QVPastRoom(room, glyphPositions[i].ptl, dx, dy)) return FALSE;
  const BarCont& kept = pdev->bar;
  for (ULONG i = 0; i < kept.ulSaved && i < QV_BAR_BACKUP; ++i)
    if (!QVPastRoom(room, kept.aptlBackUp[i], dx, dy)) return FALSE;
  if (!kept.lSymbol) return TRUE;
  const RECTL& ink = kept.rclInk;
  return (dx > 0 && ink.left >= pso->sizlBitmap.cx) || (dx < 0 && ink.right < 0) ||
         (dy > 0 && ink.top >= pso->sizlBitmap.cy) || (dy < 0 && ink.bottom < 0);
}

BOOL QVDrawGlyphs(PDEV* pdev, BOOL newGeneration, BOOL transparent, const PageSettings*,
                  PrinterStateCache* stateCache, FontSelectState* state, OutputChannel* channel, ULONG count,
                  GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro, LPWSTR unicodeText, ULONG record,
                  IFIMETRICS* pifi, XFORMOBJ* pxo) {
  BOOL device = (pfo->flFontType & FO_TYPE_DEVICE) != 0;
  BOOL subst = !device && (pfo->flFontType & FO_TYPE_TRUETYPE) && state->ulSubstitute != 0;
  if (subst && !QVGetDeviceFontIfi(pdev, state->ulSubstitute)) return FALSE;
  if (count == 0) return TRUE;
  if (!glyphPositions) return FALSE;
  LONG rop = transparent ? _ROP_TRANSPARENT : _ROP_OPAQUE;
  BOOL placed = (pstro->flAccel & SO_FLAG_DEFAULT_PLACEMENT) && pstro->ulCharInc != 0;
  if (device || subst) {
    pdev->barCall.lCut = 1;
    if (newGeneration) QVSetDrawObjectAndROP(stateCache, channel, rop, 4);
    if (_AllOff(pdev, pfo, count, glyphPositions)) return TRUE;
    QVSetCP(stateCache, channel, glyphPositions[0].ptl.x, glyphPositions[0].ptl.y);
    if (device)
      return placed ? QVPDFastWriteStrings(pdev, count, glyphPositions, pfo, pstro, record, pifi, pxo)
                    : QVPDWriteStrings(pdev, count, glyphPositions, pfo, pstro, record, pifi, pxo);
    BOOL fixed = _FixedPitch(QVGetDeviceFontIfi(pdev, state->ulSubstitute));
    return placed && fixed
               ? QVSubstFastWriteStrings(pdev, count, glyphPositions, pfo, pstro, record, pifi, pxo, unicodeText)
               : QVSubstWriteStrings(pdev, count, glyphPositions, pfo, pstro, record, pifi, pxo, unicodeText);
  }
  if (newGeneration) QVSetDrawObjectAndROP(stateCache, channel, rop, 3);
  if (!placed && _RunPast(pdev, pfo, pstro, count, glyphPositions)) {
    // Nothing of it is drawn, and no barcode run is kept.
    if (QVBARFace(pfo)) pdev->bar = BarCont{};
    QVBARClipBack(pdev);
    stateCache->lBarcodeRun = 0;
    return TRUE;
  }
  if (!placed) {
    auto* runs = (LONG*)QvSysAlloc((SIZE_T)count * sizeof(LONG));
    if (!runs) return FALSE;
    BarInfo bi = {};
    BOOL ok;
    if (QVBARCheck(pdev->hModule, &pdev->bar, pdev, glyphPositions, count, pfo, pxo, &bi, runs)) {
      ok = QVBARImageOut(pdev, &pdev->bar, count, glyphPositions, pfo, &bi, runs, newGeneration);
      stateCache->lBarcodeRun = bi.wFamily;
    } else {
      // Not barcode text: glyph images. Text of a barcode face keeps no run for the next call;
      // text of another face between a symbol's calls leaves the run kept.
      if (QVBARFace(pfo)) pdev->bar = BarCont{};
      QVBARClipBack(pdev);
      ok = pdev->barCall.lHidden || QVTTImageOut(pdev, count, glyphPositions, pfo);
      stateCache->lBarcodeRun = 0;
    }
    QvSysFree(runs);
    return ok;
  }
  // Runs at a fixed increment are never barcode text; in a barcode face they keep no run for
  // the next call.
  if (QVBARFace(pfo)) pdev->bar = BarCont{};
  stateCache->lBarcodeRun = 0;
  QVBARClipBack(pdev);
  if (pdev->barCall.lHidden || _AllOff(pdev, pfo, count, glyphPositions)) return TRUE;
  QVSetCP(stateCache, channel, glyphPositions[0].ptl.x, glyphPositions[0].ptl.y);
  return QVFixedTTImageOut(pdev, count, glyphPositions, pfo, pstro);
}

// ---- The entry

// What an opaque call's barcode symbols need to fill their box with its background and go
// back to the text's colour and drawing.
struct _TextBackground {
  PDEV* pdev;
  BRUSHOBJ* pboOpaque;
  BRUSHOBJ* pboFore;
  LONG bkMode;
  LONG rop;
  BOOL newGen;
};

static BOOL _SymbolBackground(PVOID context, const RECTL* box) {
  const _TextBackground& t = *(const _TextBackground*)context;
  PDEV* pdev = t.pdev;
  _FillBrush(pdev, t.pboOpaque, t.bkMode);
  QVPrintChnl(&pdev->chnl, GS_V_dmG, 1);
  _RectCommand(pdev, *box);
  if (!t.newGen) QVSetBkMode(&pdev->state, &pdev->chnl, t.bkMode);
  _SelectColor(pdev, t.pboFore);
  QVOutputTMXAdjust(pdev);
  if (t.newGen) QVSetDrawObjectAndROP(&pdev->state, &pdev->chnl, t.rop, 3);
  return pdev->chnl.lState != QV_CHNL_CLOSED;
}

// The underline and strike-out bars in the text colour, through the clip of the call.
static void _Bars(PDEV* pdev, CLIPOBJ* pco, RECTL* prclExtra, BRUSHOBJ* pboFore, LONG bkMode, BOOL walk) {
  if (!prclExtra) return;
  OutputChannel* ch = &pdev->chnl;
  _FillBrush(pdev, pboFore, bkMode);
  for (RECTL* r = prclExtra; !_AllZero(*r); ++r) {
    RECTL bar = *r;
    if (walk) {
      _WalkClip(pdev, pco, bar, [&](const RECTL&, const RECTL&) {
        QVPrintChnl(ch, GS_V_dmG, 1);
        _RectCommand(pdev, bar);
        return TRUE;
      });
    } else {
      QVPrintChnl(ch, GS_V_dmG, 1);
      _RectCommand(pdev, bar);
    }
  }
}

extern "C" BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                           RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  if (mix == _MIX_NOP) return TRUE;
  PDEV* pdev = pso ? QVCheckSurfacePDEV(pso) : nullptr;
  if (!pdev) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pdev->chnl.lState == QV_CHNL_CLOSED) return TRUE;
  if (!pstro || !pfo || !pco) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL device = (pfo->flFontType & FO_TYPE_DEVICE) != 0;
  if (device && (pfo->iFace == 0 || pfo->iFace > pdev->fonts.ulFonts)) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pdev->ulDevFlags & QV_DEV_RASTER) {
    // The page bitmap holds no printer fonts.
    if (device) return FALSE;
    return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  }
  pdev->psoCurrent = pso;
  FontSelectState& fs = pdev->font;
  OutputChannel* ch = &pdev->chnl;
  ULONG substitute = 0;
  if ((pfo->flFontType & FO_TYPE_TRUETYPE) && (fs.ulFlags & QV_FONT_SUBST)) {
    fs.ulDoubleByteRun &= ~1u;
    // The substitute of a realised font is looked up once a device: the table it comes from
    // is the one the job began with.
    if (pfo->iUniq == 0 || pfo->iUniq != pdev->ulSubstUniq) {
      pdev->ulSubstFound = QVGetSubstFontID(pdev, pfo);
      pdev->ulSubstUniq = pfo->iUniq;
    }
    substitute = pdev->ulSubstFound;
  }
  fs.ulSubstitute = substitute;

  ULONG record = device ? pfo->iFace : substitute;
  IFIMETRICS* pifi = FONTOBJ_pifi(pfo);
  if (record && !pifi) return FALSE;
  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(pfo);

  // A complex clip made of rectangles is walked rectangle by rectangle, not sent as a path.
  ULONG pathFlag = pdev->ulDevFlags & QV_DEV_PATHCMD;
  if (pco->iDComplexity == DC_COMPLEX && pco->iMode == TC_RECTANGLES) pdev->ulDevFlags &= ~QV_DEV_PATHCMD;
  LONG clip = QVbDoClipObj(pdev, pco, nullptr);
  pdev->ulDevFlags |= pathFlag;
  BOOL walk = clip == QV_CLIP_ENUM;

  BOOL transparent = ((mix >> 8) & 0xFF) == _R2_NOP;
  LONG bkMode = transparent ? _BK_TRANSPARENT : _BK_OPAQUE;
  BOOL newGen = (pdev->ulDevFlags & QV_DEV_NEWGEN) != 0;

  // Barcode symbols of the call: its clip, and the background under the whole of each symbol.
  _TextBackground background = {pdev, pboOpaque, pboFore, bkMode, transparent ? _ROP_TRANSPARENT : _ROP_OPAQUE, newGen};
  pdev->barCall = BarCall{};
  pdev->barCall.pco = pco;
  pdev->barCall.lPathClip = clip == QV_CLIP_PATH;
  pdev->barCall.pfnBackground = prclOpaque ? &_SymbolBackground : nullptr;
  pdev->barCall.pvBackground = &background;
  // The call's symbol state ends; the printer's clip path stays for the next call.
  auto endPath = [&]() { pdev->barCall = BarCall{}; };
  // A failure leaves what was written.
  auto fail = [&]() -> BOOL {
    endPath();
    return FALSE;
  };

  if (prclOpaque) {
    _FillBrush(pdev, pboOpaque, bkMode);
    QVPrintChnl(ch, GS_V_dmG, 1);
    RECTL opaque = *prclOpaque;
    if (walk) {
      _WalkClip(pdev, pco, opaque, [&](const RECTL&, const RECTL&) {
        _RectCommand(pdev, opaque);
        return TRUE;
      });
    } else {
      _RectCommand(pdev, opaque);
    }
  }

  if (record && !QVSelectFont(pdev, &pdev->page, &fs, ch, pfo, record, pifi, pxo)) return fail();

  if (!newGen) QVSetBkMode(&pdev->state, ch, bkMode);
  _SelectColor(pdev, pboFore);
  QVOutputTMXAdjust(pdev);

  // TrueType glyphs (no printer font record) take their bars first, inside this call's clip.
  const BOOL images = !record;
  auto run = [&](ULONG count, GLYPHPOS* pgp, LPWSTR text) -> BOOL {
    auto once = [&](const RECTL&) {
      return QVDrawGlyphs(pdev, newGen, transparent, &pdev->page, &pdev->state, &fs, ch, count, pgp, pfo, pstro,
                          text, record, pifi, pxo);
    };
    if (!walk) return once(pstro->rclBkGround);
    // Every clip rectangle draws the same glyphs: each starts from the barcode run the call
    // found kept, so that the call is judged as a continuation or not once. Symbols are drawn
    // whole under the first rectangle; the later ones draw only what the clip cuts, and none
    // follows when nothing was.
    BarCont* kept = (BarCont*)QvSysAlloc(sizeof(BarCont));
    if (!kept) return FALSE;
    *kept = pdev->bar;
    const LONG barcodeRun = pdev->state.lBarcodeRun;
    BarCall& call = pdev->barCall;
    BOOL firstRect = TRUE, done = FALSE;
    BOOL ok = _WalkClip(pdev, pco, pstro->rclBkGround, [&](const RECTL& part, const RECTL& inclusive) {
      if (!firstRect) pdev->bar = *kept, pdev->state.lBarcodeRun = barcodeRun;
      call.lWalk = 1, call.rclWalk = inclusive, call.lRepeat = !firstRect, call.lCut = 0;
      firstRect = FALSE;
      const BOOL drawn = once(part);
      done = !call.lCut;
      return drawn;
    }, &done);
    call.lWalk = 0, call.lRepeat = 0;
    QvSysFree(kept);
    // A clip that shows none of the call still has its barcode symbols drawn whole, and the
    // run kept for the next call, as under a clip that shows part of it.
    if (ok && firstRect && images) {
      call.lHidden = 1;
      ok = once(pstro->rclBkGround);
      call.lHidden = 0;
    }
    return ok;
  };
  // Glyph images are the engine's calls with clips of their own: the bars go first, inside
  // this call's clip; printer characters have them after the text.
  if (images) _Bars(pdev, pco, prclExtra, pboFore, bkMode, walk);
  if (pstro->pgp) {
    if (!run(pstro->cGlyphs, pstro->pgp, pstro->pwszOrg)) return fail();
  } else {
    STROBJ_vEnumStart(pstro);
    LPWSTR text = pstro->pwszOrg;
    BOOL more = TRUE;
    while (more) {
      ULONG count = 0;
      GLYPHPOS* pgp = nullptr;
      more = STROBJ_bEnum(pstro, &count, &pgp);
      if (count == 0) continue;
      if (!run(count, pgp, text)) return fail();
      if (text) text += count;
    }
  }
  if (!images) _Bars(pdev, pco, prclExtra, pboFore, bkMode, walk);

  endPath();
  return TRUE;
}
