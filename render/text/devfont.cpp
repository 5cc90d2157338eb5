// The device fonts of a device: the table built from the font lists at enable, and the
// engine's font queries on it. Every offset read from a font resource is checked against the
// resource's size.
#include <cstring>

#include "render/core/pdev.h"
#include "render/text/fontres.h"
#include "render/text/textgeom.h"
#include "settings/fontres.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#if defined(QV_NT40)
#include "render/kernel/kmode.h"
#endif

constexpr UINT kDoubleByteCodePage = 0xFFFF;  // never the code page of a running system
constexpr BYTE kDoubleByteMark = 0xFF;        // entry bytes 24 and 25

static WORD _Word(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
static DWORD _Dword(const BYTE* p) {
  return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

// Whether n bytes at offset lie inside a block of size bytes.
static bool _Inside(DWORD offset, DWORD n, DWORD size) { return offset <= size && n <= size - offset; }

static UINT _AnsiCodePage(void) {
#if defined(QV_NT40)
  return GETACP();
#else
  return GetACP();
#endif
}

// 28.4 values rounded to whole dots, and rounded up to whole dots.
static LONG _RoundDots(LONG v) {
  LONGLONG r = ((LONGLONG)v + 8) & ~(LONGLONG)15;
  return r > 0x7FFFFFF0 ? 0x7FFFFFF0 : (LONG)r;
}
static LONG _UpDots(LONG v) {
  LONGLONG r = ((LONGLONG)v + 15) & ~(LONGLONG)15;
  return r > 0x7FFFFFF0 ? 0x7FFFFFF0 : (LONG)r;
}

// The length in 28.4 device units of the notional vector (x, y).
static bool _Length(XFORMOBJ* pxo, LONG x, LONG y, LONG* length) {
  POINTL in = {x, y};
  POINTFIX out = {0, 0};
  if (!XFORMOBJ_bApplyXform(pxo, XF_LTOFX, 1, &in, &out)) return false;
  *length = QVHypot(out.x, out.y);
  return true;
}

static bool _Apply(XFORMOBJ* pxo, ULONG mode, LONG x, LONG y, POINTL* out) {
  POINTL in = {x, y};
  return XFORMOBJ_bApplyXform(pxo, mode, 1, &in, out) != FALSE;
}

// Device font k of the table, when k names one.
static DeviceFontRecord* _Record(PDEV* pdev, ULONG k) {
  DeviceFontTable& t = pdev->fonts;
  if (k < 1 || k > t.ulFonts || k > QV_DEVFONT_MAX) return nullptr;
  DeviceFontRecord* r = &t.aRecords[k - 1];
  return r->ulIndex == k ? r : nullptr;
}

#if defined(QV_NT35)
// The prebuilt metrics of an id as a zero-filled copy in *out, NULL when the resource holds no
// whole record; FALSE when the copy cannot be had.
static BOOL _CopyIfi(HMODULE module, WORD id, PIFIMETRICS* out) {
  *out = nullptr;
  DWORD size = 0;
  const BYTE* ifi = (const BYTE*)QvSysFindResource(module, QV_RT_IFIMETRICS, id, &size);
  if (!ifi || size < sizeof(IFIMETRICS)) return TRUE;
  DWORD cjThis = _Dword(ifi + offsetof(IFIMETRICS, cjThis));
  if (cjThis < sizeof(IFIMETRICS) || cjThis > size) return TRUE;
  auto* copy = (PIFIMETRICS)QvSysAlloc(size);
  if (!copy) return FALSE;
  QVMemcpy(copy, ifi, size);
  *out = copy;
  return TRUE;
}
#endif

// Record k from a list entry and its metrics resource; FALSE when the metrics are malformed
// or a copy cannot be had.
static BOOL _FillRecord(PDEV* pdev, ULONG k, WORD metricsId, WORD ifiId, ULONG vertical, const BYTE* metrics,
                        DWORD size) {
  DeviceFontRecord& r = pdev->fonts.aRecords[k - 1];
  QVMemset(&r, 0, sizeof r);
  r.ulIndex = k;
  r.wCode = 0;
  r.wMetricsId = metricsId;
  r.wIfiId = ifiId;
  r.ulVertical = vertical;
  LONG maxRes = pdev->page.lBaseResX > pdev->page.lBaseResY ? pdev->page.lBaseResX : pdev->page.lBaseResY;
  if (!QVPFMtoIFI(&pdev->fonts, maxRes, pdev->page.lBaseResY, metrics, size, k)) return FALSE;
#if defined(QV_NT35)
  return _CopyIfi(pdev->hModule, ifiId, &r.pIfi);
#else
  return TRUE;
#endif
}

// Appends the fonts of a font list from index *next on; FALSE when the list or a font's
// metrics are missing. A walk ends at the stored count, at an entry of length 0, at an entry
// that does not lie inside the list, and when the table is full.
static BOOL _LoadList(PDEV* pdev, WORD listId, BOOL modelList, ULONG* next) {
  DWORD size = 0;
  BYTE* list = (BYTE*)QVGetResource(pdev->hModule, listId, QV_RT_FONTLIST, &size);
  if (!list) return FALSE;
  BOOL ok = TRUE;
  UINT acp = _AnsiCodePage();
  WORD count = size >= sizeof(FontListResource) ? _Word(list) : 0;
  DWORD at = sizeof(FontListResource);
  for (WORD i = 0; i < count && ok; ++i) {
    if (!_Inside(at, 4, size)) break;
    const BYTE* e = list + at;
    WORD length = _Word(e), idOffset = _Word(e + 2);
    if (length == 0 || !_Inside(at, length, size)) break;
    DWORD idAt = QV_FONTLIST_ENTRY_BASE + (DWORD)idOffset;
    if (length < QV_FONTLIST_CHARSET + 2 || !_Inside(idAt, 2, length)) break;
    at += length;
    if (modelList && QVLocCheckFont(pdev, e, length) != 0) continue;
    BYTE charset = e[QV_FONTLIST_CHARSET], after = e[QV_FONTLIST_CHARSET + 1];
    if (charset == kDoubleByteMark && after == kDoubleByteMark && acp != kDoubleByteCodePage) continue;
    ULONG vertical = charset == kDoubleByteMark ? 1 : 0;
    ULONG k = *next;
    if (k + vertical > QV_DEVFONT_MAX) break;
    WORD id = _Word(e + idAt);
    DWORD metricsSize = 0;
    BYTE* metrics = (BYTE*)QVGetResource(pdev->hModule, id, QV_RT_FONTMETRICS, &metricsSize);
    ok = metrics && _FillRecord(pdev, k, id, id, 0, metrics, metricsSize);
    // A vertical-writing twin: the same metrics under the IFI id + 2000.
    if (ok && vertical) ok = _FillRecord(pdev, k + 1, id, (WORD)(id + QV_IFI_VERTICAL_OFFSET), 1, metrics, metricsSize);
    QvSysFree(metrics);
    if (ok) *next = k + 1 + vertical;
  }
  QvSysFree(list);
  return ok;
}

// The width table's entry of a code in design units: the code itself, or the default
// character's for a code above 255 or outside the font's range. FALSE when the resource has
// no width table holding it.
static BOOL _TableWidth(const BYTE* metrics, DWORD size, const IFIMETRICS* pifi, HGLYPH hg, LONG* width) {
  if (!metrics || size < sizeof(FontMetricsResource)) return FALSE;
  const auto* fm = (const FontMetricsResource*)metrics;
  if (!(fm->dfPitchAndFamily & QV_PFM_VARIABLE_PITCH)) return FALSE;
  ULONG code = hg;
  if (code > 0xFF || code < pifi->chFirstChar || code > pifi->chLastChar) code = pifi->chDefaultChar;
  if (code < fm->dfFirstChar || code > fm->dfLastChar) return FALSE;
  DWORD at = QV_FONT_WIDTHS_OFFSET + 2 * (code - fm->dfFirstChar);
  if (!_Inside(at, 2, size)) return FALSE;
  *width = _Word(metrics + at);
  return TRUE;
}

// The metrics resource of a font as stored (no copy), or NULL.
static const BYTE* _Metrics(PDEV* pdev, const DeviceFontRecord* r, DWORD* size) {
  return (const BYTE*)QvSysFindResource(pdev->hModule, QV_RT_FONTMETRICS, r->wMetricsId, size);
}

static BOOL _IsVariablePitch(const IFIMETRICS* pifi) { return (pifi->jWinPitchAndFamily & VARIABLE_PITCH) != 0; }

// QFD_GLYPHANDBITMAP: the advance and ink box of one glyph; no image.
static LONG _GlyphData(PDEV* pdev, const DeviceFontRecord* r, const IFIMETRICS* pifi, XFORMOBJ* pxo, HGLYPH hg,
                       GLYPHDATA* pgd) {
  if (!pgd) return 0;
  LONG advance = pifi->fwdAveCharWidth;
  if (_IsVariablePitch(pifi)) {
    DWORD size = 0;
    const BYTE* metrics = _Metrics(pdev, r, &size);
    if (!_TableWidth(metrics, size, pifi, hg, &advance)) return -1;
  }
  LONG ascender = pifi->fwdWinAscender, descender = pifi->fwdWinDescender;
  POINTL d;
  LONG along = 0, top = 0, bottom = 0;
  if (!_Apply(pxo, XF_LTOFX, advance, 0, &d) || !_Length(pxo, advance, 0, &along) || !_Length(pxo, 0, ascender, &top) ||
      !_Length(pxo, 0, -descender, &bottom))
    return -1;
  POINTL corners[4] = {{0, -ascender}, {0, descender}, {advance, -ascender}, {advance, descender}};
  if (!XFORMOBJ_bApplyXform(pxo, XF_LTOL, 4, corners, corners)) return -1;

  QVMemset(pgd, 0, sizeof *pgd);
  pgd->gdf.pgb = nullptr;
  pgd->hg = hg;
  pgd->ptqD.x.HighPart = _RoundDots(d.x) >> 4;
  pgd->ptqD.x.LowPart = 0;
  pgd->ptqD.y.HighPart = _RoundDots(d.y) >> 4;
  pgd->ptqD.y.LowPart = 0;
  pgd->fxD = _UpDots(along);
  pgd->fxAB = pgd->fxD;
  pgd->fxA = 0;
  pgd->fxInkTop = _UpDots(top);
  pgd->fxInkBottom = -_UpDots(bottom);
  RECTL ink = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const POINTL& c : corners) {
    if (c.x < ink.left) ink.left = c.x;
    if (c.x > ink.right) ink.right = c.x;
    if (c.y < ink.top) ink.top = c.y;
    if (c.y > ink.bottom) ink.bottom = c.y;
  }
  if (QVGetOrientation(pxo) == 0 && ink.right - ink.left != pgd->fxD / 16) ink.right -= 1;
  pgd->rclInk = ink;
  return 0;
}

// The unit vector of a transformed notional vector, by its length rounded up to dots.
static POINTE _Direction(XFORMOBJ* pxo, LONG x, LONG y, bool* ok) {
  POINTL v;
  LONG length = 0;
  if (!_Apply(pxo, XF_LTOFX, x, y, &v) || !_Length(pxo, x, y, &length)) {
    *ok = false;
    return POINTE{0, 0};
  }
  LONG up = _UpDots(length);
  // A transform that maps the vector to nothing has no direction.
  if (up == 0) return POINTE{0, 0};
  return POINTE{(FLOATL)((double)v.x / up), (FLOATL)((double)v.y / up)};
}

// QFD_MAXEXTENTS: the font's extents at its transform.
static LONG _MaxExtents(const IFIMETRICS* pifi, XFORMOBJ* pxo, PVOID pv, ULONG cjSize) {
  constexpr LONG size = (LONG)sizeof(FD_DEVICEMETRICS);
  if (!pv) return size;
  if (cjSize < (ULONG)size) {
    QVSetError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  FD_DEVICEMETRICS dm;
  QVMemset(&dm, 0, sizeof dm);
  bool ok = true;
  LONG maxInc = 0, ascender = 0, descender = 0;
  dm.flRealizedType = 0;
  dm.pteBase = _Direction(pxo, 1000, 0, &ok);
  dm.pteSide = _Direction(pxo, 0, -1000, &ok);
  ok = ok && _Length(pxo, pifi->fwdMaxCharInc, 0, &maxInc) && _Length(pxo, 0, pifi->fwdWinAscender, &ascender) &&
       _Length(pxo, 0, pifi->fwdWinDescender, &descender);
  dm.cxMax = (ULONG)((maxInc + 15) >> 4);
  dm.lD = _IsVariablePitch(pifi) ? 0 : (LONG)dm.cxMax;
  dm.fxMaxAscender = _RoundDots(ascender);
  dm.fxMaxDescender = _RoundDots(descender);
  LONG ulSize = pifi->fwdUnderscoreSize, ulPos = pifi->fwdUnderscorePosition;
  LONG soSize = pifi->fwdStrikeoutSize, soPos = pifi->fwdStrikeoutPosition;
  ok = ok && _Apply(pxo, XF_LTOL, 0, -ulPos - ulSize, &dm.ptlUnderline1) &&
       _Apply(pxo, XF_LTOL, 0, -soPos - soSize, &dm.ptlStrikeOut) &&
       _Apply(pxo, XF_LTOL, 0, ulSize, &dm.ptlULThickness) && _Apply(pxo, XF_LTOL, 0, soSize, &dm.ptlSOThickness);
#if defined(QV_NT40)
  LONG gap = 0;
  if (_IsVariablePitch(pifi) && pifi->fwdMacLineGap > 0) ok = ok && _Length(pxo, 0, pifi->fwdMacLineGap, &gap);
  dm.lNonLinearExtLeading = gap;
  dm.lNonLinearIntLeading = 0;
#endif
  if (!ok) return -1;
  QVMemcpy(pv, &dm, sizeof dm);
  return size;
}

ULONG QVLocCheckFont(PDEV*, const BYTE*, DWORD) { return 0; }

BOOL QVPFMtoIFI(DeviceFontTable* table, LONG, LONG baseResolution, const BYTE* metrics, DWORD size, ULONG k) {
  if (!table || !metrics || k < 1 || k > QV_DEVFONT_MAX || size < sizeof(FontMetricsResource)) return FALSE;
  DeviceFontRecord& r = table->aRecords[k - 1];
  const auto* fm = (const FontMetricsResource*)metrics;
  if (fm->dfVertRes == 0) return FALSE;
  DWORD ext = QV_FONT_WIDTHS_OFFSET;
  if (fm->dfPitchAndFamily & QV_PFM_VARIABLE_PITCH) ext += QvFontWidthTableSize(fm->dfFirstChar, fm->dfLastChar);
  if (!_Inside(ext, sizeof(FontMetricsExtension), size)) return FALSE;
  const BYTE* x = metrics + ext;
  DWORD dpEtm = _Dword(x + offsetof(FontMetricsExtension, dpExtTextMetrics));
  DWORD dpInfo = _Dword(x + offsetof(FontMetricsExtension, dpDriverInfo));
  if (dpEtm == 0 || dpInfo == 0) return TRUE;
  if (!_Inside(dpEtm, offsetof(EXTTEXTMETRIC, etmMaxScale) + 2, size) ||
      !_Inside(dpInfo, offsetof(DRIVERINFO, dpSelect) + 4, size))
    return FALSE;
  auto maxScale = (SHORT)_Word(metrics + dpEtm + offsetof(EXTTEXTMETRIC, etmMaxScale));
  auto transTab = (SHORT)_Word(metrics + dpInfo + offsetof(DRIVERINFO, sTransTab));
  DWORD dpSelect = _Dword(metrics + dpInfo + offsetof(DRIVERINFO, dpSelect));
  WORD length = 0;
  if (dpSelect) {
    if (!_Inside(dpSelect, sizeof(FontSelectCommand), size)) return FALSE;
    length = _Word(metrics + dpSelect + offsetof(FontSelectCommand, wLength));
    if (length > QV_FONT_SELECT_MAX || !_Inside(dpSelect + sizeof(FontSelectCommand), length, size)) return FALSE;
  }
  r.ulLargestHeight =
      maxScale > 0 && baseResolution > 0 ? (ULONG)((LONGLONG)baseResolution * maxScale / fm->dfVertRes) : 0;
  r.wSelectLength = length;
  QVMemset(r.abSelect, 0, sizeof r.abSelect);
  if (length) QVMemcpy(r.abSelect, metrics + dpSelect + sizeof(FontSelectCommand), length);
  r.wCodeTable = transTab > 0 ? (WORD)transTab : 0;
  return TRUE;
}

ULONG QVLoadIFIMetrics(PDEV* pdev, BOOL loadModelList) {
  if (!pdev) return 0;
  QVFreeIFIMetrics(pdev);
  DeviceFontTable& t = pdev->fonts;
  ULONG next = 1;
  BOOL ok = TRUE;
  if (loadModelList) {
    LONG model = pdev->page.lModelId;
    ok = model > 0 && model <= 0xFFFF && _LoadList(pdev, (WORD)model, TRUE, &next);
  }
  t.ulFonts = t.ulModelFonts = next - 1;
  ULONG lists = t.ulExtraLists < QV_FONT_LISTS_MAX ? t.ulExtraLists : QV_FONT_LISTS_MAX;
  for (ULONG i = 0; i < lists && ok; ++i) {
    ULONG id = t.aulExtraListIds[i];
    ok = id > 0 && id <= 0xFFFF && _LoadList(pdev, (WORD)id, FALSE, &next);
  }
  t.ulFonts = next - 1;
  t.ulExtraFonts = t.ulFonts - t.ulModelFonts;
  return ok ? t.ulFonts : 0;
}

void QVFreeIFIMetrics(PDEV* pdev) {
  if (!pdev) return;
  DeviceFontTable& t = pdev->fonts;
#if defined(QV_NT35)
  for (DeviceFontRecord& r : t.aRecords) QvSysFree(r.pIfi);
#endif
  QVMemset(t.aRecords, 0, sizeof t.aRecords);
  t.ulFonts = t.ulModelFonts = t.ulExtraFonts = 0;
}

PIFIMETRICS QVGetDeviceFontIfi(PDEV* pdev, ULONG k) {
  DeviceFontRecord* r = pdev ? _Record(pdev, k) : nullptr;
  if (!r) return nullptr;
#if defined(QV_NT40)
  return GetIFIMetrics((HANDLE)pdev->hModule, r->wIfiId);
#else
  return r->pIfi;
#endif
}

extern "C" {

PIFIMETRICS DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG iFace, ULONG_PTR* pid) {
  if (pid) *pid = 0;
  PDEV* pdev = QVCheckPDEV(dhpdev);
  if (!pdev) return nullptr;
  PIFIMETRICS ifi = QVGetDeviceFontIfi(pdev, iFace);
  if (!ifi) QVSetError(ERROR_INVALID_PARAMETER);
  return ifi;
}

PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR, ULONG iFace, ULONG iMode, ULONG_PTR* pid) {
  if (pid) *pid = 0;
  PDEV* pdev = QVCheckPDEV(dhpdev);
  if (!pdev) return nullptr;
  DeviceFontRecord* r = _Record(pdev, iFace);
  if (r && iMode == QFT_GLYPHSET) {
    FD_GLYPHSET* set = r->wCodeTable == QV_CODETABLE_FULLWIDTH ? pSJGlyphSet : pAnsiGlyphSet;
    if (set) return set;
  } else if (r && iMode == QFT_KERNPAIRS) {
    QVSetError(ERROR_NO_DATA);
    return nullptr;
  }
  QVSetError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv, ULONG cjSize) {
  PDEV* pdev = QVCheckPDEV(dhpdev);
  if (!pdev) return -1;
  DeviceFontRecord* r = pfo ? _Record(pdev, pfo->iFace) : nullptr;
  IFIMETRICS* pifi = r ? FONTOBJ_pifi(pfo) : nullptr;
  if (!pifi) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(pfo);
  if (!pxo) return -1;
  switch (iMode) {
    case QFD_GLYPHANDBITMAP: return _GlyphData(pdev, r, pifi, pxo, hg, pgd);
    case QFD_MAXEXTENTS: return _MaxExtents(pifi, pxo, pv, cjSize);
    default: return -1;
  }
}

BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths, ULONG cGlyphs) {
  if (iMode != QAW_GETWIDTHS && iMode != QAW_GETEASYWIDTHS) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BOOL failed = iMode == QAW_GETWIDTHS ? FALSE : (BOOL)-1;
  PDEV* pdev = QVCheckPDEV(dhpdev);
  if (!pdev) return failed;
  DeviceFontRecord* r = pfo ? _Record(pdev, pfo->iFace) : nullptr;
  IFIMETRICS* pifi = r ? FONTOBJ_pifi(pfo) : nullptr;
  // Metrics that cannot size a glyph are refused like missing ones.
  if (!pifi || pifi->fwdUnitsPerEm <= 0 || pifi->ptlAspect.y <= 0) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return failed;
  }
  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(pfo);
  if (!pxo) return failed;
  if (cGlyphs == 0) return TRUE;
  if (!phg || !pvWidths) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return failed;
  }
  LONGLONG res = pdev->page.lResY;
  LONGLONG smallest = res * pifi->fwdLowestPPEm / pifi->ptlAspect.y;
  LONGLONG largest = res * (LONGLONG)r->ulLargestHeight / pifi->ptlAspect.y;
  auto clamp = [&](LONGLONG u) {
    if (u < smallest) u = smallest;
    if (u > largest) u = largest;
    return u;
  };
  // Widths are 16-bit 28.4 values: a width past their range is given as the largest.
  auto fix16 = [](LONGLONG dots) { return (USHORT)(dots <= 0 ? 0 : dots >= 0xFFF ? 0xFFF0 : dots << 4); };
  auto* widths = (USHORT*)pvWidths;
  LONG length = 0;
  if (_IsVariablePitch(pifi)) {
    DWORD size = 0;
    const BYTE* metrics = _Metrics(pdev, r, &size);
    if (!metrics) return failed;
    if (!_Length(pxo, 0, pifi->fwdUnitsPerEm, &length)) return failed;
    LONGLONG u = clamp(((LONGLONG)length + 15) >> 4);
    for (ULONG i = 0; i < cGlyphs; ++i) {
      LONG w = 0;
      if (!_TableWidth(metrics, size, pifi, phg[i], &w)) {
        QVSetError(ERROR_INVALID_PARAMETER);
        return failed;
      }
      widths[i] = fix16(u * w / pifi->fwdUnitsPerEm);
    }
  } else {
    // The one advance; outside the font's heights, the advance at the nearer of them.
    LONG em = 0;
    if (!_Length(pxo, pifi->fwdMaxCharInc, 0, &length) || !_Length(pxo, 0, pifi->fwdUnitsPerEm, &em)) return failed;
    LONGLONG advance = ((LONGLONG)length + 15) >> 4, emDots = ((LONGLONG)em + 15) >> 4;
    if (clamp(emDots) != emDots) advance = clamp(emDots) * pifi->fwdMaxCharInc / pifi->fwdUnitsPerEm;
    USHORT w = fix16(advance);
    for (ULONG i = 0; i < cGlyphs; ++i) widths[i] = w;
  }
  return TRUE;
}

ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

}  // extern "C"
