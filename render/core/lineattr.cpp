// Line attributes: width, cap and join of the line-width command, and the dash pattern.
#include "render/core/lineattr.h"

#include <cmath>
#include <cstring>

#include "render/core/cmdtemplates.h"
#include "render/text/textgeom.h"

static constexpr XFORML _Identity = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
// Lengths beyond this many dots are cut to it: far beyond any page, and their squares fit 64 bits.
static constexpr double _LENGTH_MAX = 1e9;

static ULONG _Bits(FLOATL f) {
  ULONG u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

static FLOATL _Float(ULONG u) {
  FLOATL f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// A float product truncated toward zero, clamped before the conversion (NaN counts as 0).
static LONG _Trunc(double v) {
  if (!(v == v)) return 0;
  if (v > _LENGTH_MAX) v = _LENGTH_MAX;
  if (v < -_LENGTH_MAX) v = -_LENGTH_MAX;
  return (LONG)v;
}

static LONG _TransValue(const XFORML* m, double length) {
  if (!m) m = &_Identity;
  LONG x = _Trunc((double)m->eM11 * length);
  LONG y = _Trunc((double)m->eM12 * length);
  LONG r = QVHypot(x, y);
  return r == 0 ? 1 : r;
}

LONG QVTransLength(const XFORML* matrix, const FLOATL* length) {
  return _TransValue(matrix, length ? (double)*length : 0.0);
}

// ---- Dash patterns

// The pattern rotated so that it starts at the style state s, into out (room for 2n + 3):
// elements wholly before s move to the end, the element s falls in is split (its rest first,
// its consumed part last), and a zero-length dash first keeps dash and gap in step when an odd
// number of elements moved. A pattern of odd count is a cycle of twice its elements, so it is
// rotated as that doubled pattern; s is reduced modulo the cycle first. A rotated or gap-first
// pattern is made even in length with a zero gap at its end, so that each repeat starts with a
// dash. The zeros put in go out as _ZERO (sent as 0, never converted); negative elements count
// as 0. zeroWalk: the length a zero element counts for in the walk. Returns the count.
static constexpr double _ZERO = -1.0;

static DWORD _DashSequence(double* e, DWORD n, double s, double zeroWalk, BOOL startGap, double* out) {
  for (DWORD i = 0; i < n; ++i)
    if (!(e[i] > 0)) e[i] = 0;
  DWORD k = 0;
  if (startGap) out[k++] = _ZERO;
  const DWORD m = (n & 1) ? 2 * n : n;
  auto at = [&](DWORD i) { return e[i % n]; };
  auto walk = [&](DWORD i) { return at(i) == 0 ? zeroWalk : at(i); };
  if (s > 0) {
    double cycle = 0;
    for (DWORD i = 0; i < m; ++i) cycle += walk(i);
    if (cycle > 0) s = std::fmod(s, cycle);
  }
  if (!(s > 0)) {
    if (!startGap) {
      for (DWORD i = 0; i < n; ++i) out[i] = e[i];
      return n;
    }
    for (DWORD i = 0; i < m; ++i) out[k++] = at(i);
  } else {
    DWORD i = 0;
    while (i < m && s >= 0 && walk(i) <= s) {
      s -= walk(i);
      ++i;
    }
    const DWORD skipped = i;
    if (i == m) {
      // Nothing left to split (a cycle of zero length): the pattern as it is.
      for (DWORD j = 0; j < m; ++j) out[k++] = at(j);
    } else {
      if (skipped & 1) out[k++] = _ZERO;
      const double r = s;
      out[k++] = walk(i) - s;
      for (++i; i < m; ++i) out[k++] = at(i);
      for (DWORD j = 0; j < skipped; ++j) out[k++] = at(j);
      if (r != 0) out[k++] = r;
    }
  }
  if (k & 1) out[k++] = _ZERO;
  return k;
}

// Sends GS n, the lengths, "dlG" and the pattern select.
static void _SendPattern(OutputChannel* channel, LONG number, const LONG* dots, DWORD count) {
  QVPrintChnl(channel, GS_HEADER, number);
  for (DWORD i = 0; i < count; ++i) QVPrintChnl(channel, GS_PARAM, dots[i]);
  QVWriteStrChnl(channel, GS_C_dlG);
  QVPrintChnl(channel, GS_V_lpG, 1, 0);
}

void QVSetSolidLine(LineStyleState* line, OutputChannel* channel) {
  if (line && line->ulSolidSent) return;
  QVPrintChnl(channel, GS_V_lpG, 0, 0);
  if (line) line->ulSolidSent = 1;
}

static void _Remember(LineStyleState* line, const LINEATTRS* a, const XFORML* m, LONG resolution) {
  line->lDashCount = (LONG)a->cstyle;
  line->ulStyleState = (ULONG)a->elStyleState.l;
  line->ulFlags = a->fl;
  line->ulM11 = _Bits(m ? m->eM11 : 1.0f);
  line->ulM12 = _Bits(m ? m->eM12 : 0.0f);
  line->lResolution = resolution;
}

// 1 when the remembered pattern is the one asked for and its dots are the same.
static BOOL _Unchanged(const LineStyleState* line, const LINEATTRS* a, const XFORML* m, LONG resolution) {
  if (line->lDashCount == 0 || !line->pDashes || !a->pstyle) return FALSE;
  if ((ULONG)line->lDashCount != a->cstyle) return FALSE;
  if (a->fl & LA_GEOMETRIC) {
    if (line->ulFlags & LA_STARTGAP) return FALSE;
    if (!(line->ulFlags & LA_GEOMETRIC)) return FALSE;
    if (_Float(line->ulStyleState) != a->elStyleState.e) return FALSE;
    if (_Float(line->ulM11) != (m ? m->eM11 : 1.0f) || _Float(line->ulM12) != (m ? m->eM12 : 0.0f)) return FALSE;
    for (ULONG i = 0; i < a->cstyle; ++i)
      if (_Float(line->pDashes[i]) != a->pstyle[i].e) return FALSE;
    return TRUE;
  }
  if (line->ulFlags != a->fl || line->ulStyleState != (ULONG)a->elStyleState.l) return FALSE;
  if (line->lResolution != resolution) return FALSE;
  for (ULONG i = 0; i < a->cstyle; ++i)
    if ((LONG)line->pDashes[i] != a->pstyle[i].l) return FALSE;
  return TRUE;
}

BOOL QVSetLineStyle(LineStyleState* line, OutputChannel* channel, const OverlayState* overlay,
                    const LINEATTRS* a, const XFORML* m, LONG resolution) {
  if (!line || !channel || !a) return FALSE;
  const LONG number = QVOvlIsCreate(overlay, QV_OVL_ANY) ? 16 : 0;
  const BOOL geometric = (a->fl & LA_GEOMETRIC) != 0;

  if (!geometric && (a->fl & LA_ALTERNATE)) {
    QVFreeDashArray(line);
    const LONG ones[2] = {1, 1};
    _SendPattern(channel, number, ones, 2);
    line->pDashes = (ULONG*)QvSysAlloc(2 * sizeof(ULONG));
    if (!line->pDashes) return FALSE;
    line->pDashes[0] = line->pDashes[1] = 1;
    line->lDashCount = 2;
    line->ulFlags = a->fl;
    return TRUE;
  }
  if (_Unchanged(line, a, m, resolution)) return TRUE;
  if (!a->pstyle || a->cstyle == 0) {
    const ULONG solid = line->ulSolidSent;
    QVFreeDashArray(line);
    line->ulSolidSent = solid;
    QVSetSolidLine(line, channel);
    _Remember(line, a, m, resolution);
    line->lDashCount = 0;
    return TRUE;
  }
  QVFreeDashArray(line);
  const DWORD n = a->cstyle;
  // The elements, the sequence to send and its dots in one block.
  const DWORD room = 2 * n + 3;
  if (n > 0x1000000) return FALSE;
  ULONG* kept = (ULONG*)QvSysAlloc(n * sizeof(ULONG));
  double* work = (double*)QvSysAlloc((n + room) * sizeof(double) + room * sizeof(LONG));
  if (!kept || !work) {
    QvSysFree(kept);
    QvSysFree(work);
    return FALSE;
  }
  double* seq = work + n;
  LONG* dots = (LONG*)(seq + room);
  DWORD count;
  if (geometric) {
    for (DWORD i = 0; i < n; ++i) work[i] = a->pstyle[i].e;
    count = _DashSequence(work, n, a->elStyleState.e, 1.0, FALSE, seq);
    for (DWORD i = 0; i < count; ++i) dots[i] = seq[i] == _ZERO ? 0 : _TransValue(m, seq[i]);
  } else {
    // The style step the device reports to the engine (one fiftieth of an inch), in which the
    // engine counts the style state too.
    const LONG unit = resolution / 50;
    for (DWORD i = 0; i < n; ++i) work[i] = a->pstyle[i].l;
    count = _DashSequence(work, n, a->elStyleState.l, 0.0, (a->fl & LA_STARTGAP) != 0, seq);
    for (DWORD i = 0; i < count; ++i) dots[i] = seq[i] == _ZERO ? 0 : _Trunc(seq[i] * unit);
  }
  _SendPattern(channel, number, dots, count);
  for (DWORD i = 0; i < n; ++i) kept[i] = (ULONG)a->pstyle[i].l;
  QvSysFree(work);
  line->pDashes = kept;
  _Remember(line, a, m, resolution);
  return TRUE;
}

BOOL QVSetLineAttrs(PrinterStateCache* cache, LineStyleState* line, OutputChannel* channel,
                    const OverlayState* overlay, const LINEATTRS* a, XFORMOBJ* xform, LONG resolution) {
  if (!cache || !line || !channel || !a) return FALSE;
  XFORML matrix = _Identity;
  if (a->fl & LA_GEOMETRIC) {
    if (!xform || XFORMOBJ_iGetXform(xform, &matrix) == DDI_ERROR) matrix = _Identity;
    LONG width = QVTransLength(&matrix, &a->elWidth.e);
    LONG cap = a->iEndCap == ENDCAP_ROUND ? QV_CAP_ROUND : a->iEndCap == ENDCAP_SQUARE ? QV_CAP_SQUARE : QV_CAP_BUTT;
    LONG join = a->iJoin == JOIN_ROUND ? QV_JOIN_ROUND : a->iJoin == JOIN_BEVEL ? QV_JOIN_BEVEL : QV_JOIN_MITER;
    if (width != cache->lLineWidth || cap != cache->lLineCap || join != cache->lLineJoin) {
      cache->lLineWidth = width;
      cache->lLineCap = cap;
      cache->lLineJoin = join;
      QVPrintChnl(channel, GS_V_lwG, width, cap, join);
      if (join == QV_JOIN_MITER && cache->lMiterLimit == 1)
        QVPrintChnl(channel, GS_V_mlG, 1, _Trunc(a->eMiterLimit));
    }
  } else {
    LONG width = a->elWidth.l;
    if (width != cache->lLineWidth || cache->lLineCap != 1 || cache->lLineJoin != 1) {
      cache->lLineWidth = width;
      cache->lLineCap = 1;
      cache->lLineJoin = 1;
      QVPrintChnl(channel, GS_V_lwG, width, 1, 1);
    }
  }
  if (!QVSetLineStyle(line, channel, overlay, a, &matrix, resolution)) {
    QVFreeDashArray(line);
    line->ulStyleState = 0;
    return FALSE;
  }
  return TRUE;
}
