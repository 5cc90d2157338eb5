// Barcode runs: recognition, the layout of a symbol's elements at the printer's resolution
// (widths, quiet zones, heights, positions), and the drawing of its bars and human-readable
// line through the glyph output, with the continuation of runs across text calls.
#include "render/text/barcode.h"

#include <algorithm>

#include "render/core/cmdtemplates.h"
#include "render/core/compact.h"
#include "render/core/path.h"
#include "render/core/pdev.h"
#include "render/text/textgeom.h"
#include "render/text/ttcache.h"
#include "settings/resource.h"
#include "settings/sysdep.h"

ULONG QVuldiv(ULONG a, ULONG b) {
  if (b == 0) return 0;
  ULONG q = a / b, r = a % b;
  return 2 * (unsigned long long)r >= b ? q + 1 : q;
}

static ULONG _Part(ULONG cell, ULONG mul, ULONG div) { return QVuldiv(cell * mul, div); }

WORD QVBARFontWidths(BarInfo* bi) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f) return 0;
  bi->wCell = f->wCellF ? (WORD)QVuldiv((ULONG)f->wCellF * bi->wEm, 1024) : bi->wEm;
  return bi->wCell;
}

WORD QVBARBaseFontWidths(const BarInfo* bi) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f) return 0;
  return (WORD)QVuldiv((ULONG)bi->wCell * f->wModuleMul, f->wModuleDiv);
}

// The screen advance of glyph hg in 1024ths of the em, 0 without a family.
static ULONG _Units(const BarInfo* bi, HGLYPH hg) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f) return 0;
  const BYTE c = QVBARGlyphChar(bi, hg);
  if (bi->wFamily == QV_BAR_CODE128 && !(c >= '0' && c <= '9')) return f->wAdvance2;
  if (bi->wFamily == QV_BAR_POSTAL && c >= 'A' && c <= 'Z') return f->wAdvance2;
  return f->wAdvance;
}

LONG QVBARScreenAdvance(const BarInfo* bi, HGLYPH hg) { return (LONG)QVuldiv(_Units(bi, hg) * bi->wEm, 1024); }

BOOL QVBARLineCheck(const BarInfo* bi, const GLYPHPOS* glyphs, ULONG i) {
  if (i == 0) return 1;
  LONG a = QVBARScreenAdvance(bi, glyphs[i - 1].hg);
  LONG x = glyphs[i - 1].ptl.x, y = glyphs[i - 1].ptl.y;
  switch (bi->lOrientation) {
    case 900: y -= a; break;
    case 1800: x -= a; break;
    case 2700: y += a; break;
    default: x += a; break;
  }
  LONG dx = glyphs[i].ptl.x - x, dy = glyphs[i].ptl.y - y;
  return dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2;
}

// True when glyph hg draws one of the NW-7 data characters 0 to 9.
static BOOL _Nw7Digit(const BarInfo* bi, HGLYPH hg) {
  for (int c = 176; c <= 186; ++c)
    if (c != 183 && bi->abMap[c] == hg) return 1;
  return 0;
}

BOOL QVBARCharWidths(BarInfo* bi, const HGLYPH* elements, const HGLYPH* ocrb, WORD cell, WORD* elementWidths,
                     WORD* ocrbWidths) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f) return 0;
  LONG n = bi->lElements, m = bi->lOcrb;
  ULONG total = 0;
  for (LONG i = 0; i < n; ++i) {
    ULONG w = cell;
    BOOL first = i == 0, last = i == n - 1;
    switch (f->bLayout) {
      case QV_BARL_JAN8: w = first || last ? _Part(cell, 44, 103) : i == 5 ? _Part(cell, 74, 103) : cell; break;
      case QV_BARL_JAN8S: w = first || last ? _Part(cell, 64, 149) : i == 5 ? _Part(cell, 106, 149) : cell; break;
      case QV_BARL_JAN13:
        w = first ? _Part(cell, 11, 7) : i == 1 || last ? _Part(cell, 38, 89) : i == 8 ? _Part(cell, 64, 89) : cell;
        break;
      case QV_BARL_JAN13S:
        w = first ? _Part(cell, 11, 7) : i == 1 || last ? _Part(cell, 64, 149) : i == 8 ? _Part(cell, 106, 149) : cell;
        break;
      case QV_BARL_UPCA:
        w = first ? _Part(cell, 9, 7) : i == 1 || last ? _Part(cell, 38, 89) : i == 8 ? _Part(cell, 64, 89) : cell;
        break;
      case QV_BARL_UPCE: w = first ? _Part(cell, 9, 7) : i == 1 ? _Part(cell, 38, 89) : last ? _Part(cell, 77, 89) : cell; break;
      case QV_BARL_CODE128: w = last ? _Part(cell, 13, 11) : cell; break;
      case QV_BARL_ITF: w = first ? _Part(cell, 112, 228) : last ? _Part(cell, 128, 228) : 2u * cell; break;
      case QV_BARL_ITFN: w = first ? _Part(cell, 84, 164) : last ? _Part(cell, 92, 164) : 2u * cell; break;
      case QV_BARL_NW7: w = _Nw7Digit(bi, elements[i]) ? cell : _Part(cell, 356, 312); break;
      case QV_BARL_NW7N: w = _Nw7Digit(bi, elements[i]) ? cell : _Part(cell, 256, 228); break;
      case QV_BARL_POST: w = first || last ? _Part(cell, 684, 1024) : cell; break;
      default: break;
    }
    if (w > 0xFFFF) return 0;
    elementWidths[i] = (WORD)w;
    total += w;
  }
  if (f->bLayout == QV_BARL_UPCA) total += _Part(cell, 9, 7);
  if (f->bLayout == QV_BARL_UPCE) total += cell;
  if (total > 0xFFFF) return 0;
  bi->wTotalWidth = (WORD)total;
  for (LONG i = 0; i < m; ++i) {
    ULONG w = cell;
    BOOL first = i == 0, last = i == m - 1;
    switch (f->bLayout) {
      case QV_BARL_JAN8: w = first ? _Part(cell, 44, 103) : i == 5 ? _Part(cell, 74, 103) : cell; break;
      case QV_BARL_JAN8S: w = first ? _Part(cell, 64, 149) : i == 5 ? _Part(cell, 106, 149) : cell; break;
      case QV_BARL_JAN13:
        w = first ? _Part(cell, 11, 7) : i == 1 || last ? _Part(cell, 38, 89) : i == 8 ? _Part(cell, 64, 89) : cell;
        break;
      case QV_BARL_JAN13S:
        w = first ? _Part(cell, 11, 7) : i == 1 || last ? _Part(cell, 64, 149) : i == 8 ? _Part(cell, 106, 149) : cell;
        break;
      case QV_BARL_UPCA:
        w = first ? _Part(cell, 9, 7) : i == 1 ? _Part(cell, 38, 89) : i == 8 ? _Part(cell, 64, 89)
            : i == m - 2 ? _Part(cell, 8, 7) : last ? _Part(cell, 4, 7) : cell;
        break;
      case QV_BARL_UPCE: w = first ? _Part(cell, 9, 7) : i == 1 ? _Part(cell, 3, 7) : i == m - 2 ? _Part(cell, 8, 7) : cell; break;
      default: break;
    }
    ocrbWidths[i] = (WORD)(w > 0xFFFF ? 0xFFFF : w);
  }
  (void)ocrb;
  return 1;
}

LONG QVBARCalHeight(BarInfo* bi, const WORD* elementWidths) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f || bi->lElements < 2) return 0;
  ULONG em = bi->wEm, w0 = elementWidths[0], w1 = elementWidths[1];
  ULONG q = 0, lead = 0, row = 0;
  BOOL oneRow = 0;
  switch (f->bLayout) {
    case QV_BARL_JAN8: q = lead = w1, row = QVuldiv(em * 1823, 2131), oneRow = 1; break;
    case QV_BARL_JAN8S: q = lead = w1, row = QVuldiv(em * 1166, 1474), oneRow = 1; break;
    case QV_BARL_JAN13S: row = QVuldiv(em * 1166, 1474), oneRow = 1; break;
    case QV_BARL_POST: q = QVuldiv(em * 557, 1000), row = em, oneRow = 1; break;
    case QV_BARL_JAN13:
    case QV_BARL_UPCA:
    case QV_BARL_UPCE: row = QVuldiv(em * 2286, 2591); break;
    case QV_BARL_CODE39: q = QVuldiv(w0 * 20, 29), row = QVuldiv(em * 12, 13); break;
    case QV_BARL_CODE39N: q = QVuldiv(w0 * 20, 29), lead = q + w0, row = QVuldiv(em * 2, 3); break;
    case QV_BARL_CODE128: q = QVuldiv(w0 * 10, 11), row = QVuldiv(em * 12, 13); break;
    case QV_BARL_ITF: q = QVuldiv(w1 * 5, 8), lead = q + w0, row = QVuldiv(em * 12, 13); break;
    case QV_BARL_ITFN: q = QVuldiv(w1 * 5, 8), lead = q + w0, row = QVuldiv(em * 2, 3); break;
    case QV_BARL_NW7: q = lead = QVuldiv(w1 * 10, 11), row = QVuldiv(em * 12, 13); break;
    case QV_BARL_NW7N: q = lead = QVuldiv(w1 * 10, 11), row = QVuldiv(em * 2, 3); break;
    default: return 0;
  }
  if (row == 0 || row > 0xFFFF || q > 0xFFFF || lead > 0xFFFF) return 0;
  bi->wQuiet = (WORD)q;
  bi->wOcrbLead = (WORD)lead;
  bi->wRowHeight = (WORD)row;
  if (oneRow) {
    bi->wBarHeight = (WORD)row;
    return 1;
  }
  ULONG h = QVuldiv(((ULONG)bi->wTotalWidth + 2 * q) * 3, 20);
  ULONG height = h >= row ? h : row;
  if (height > 0xFFFF) return 0;
  bi->wBarHeight = (WORD)height;
  return (LONG)(h / row + 1);
}

BOOL QVBARSizeCheck(const BarInfo* bi, ULONG dpi) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f || dpi == 0) return 0;
  ULONG size = QVuldiv((ULONG)bi->wEm * 720, dpi);
  if (size < f->wLeast) return 0;
  return f->wMost == 0 || size <= f->wMost;
}

BOOL QVBARCheckRuns(BarInfo* bi, WORD id, ULONG em, ULONG dpi, LONG orientation, const GLYPHPOS* glyphs, ULONG count,
                    LONG* runs) {
  const BarFamily* f = QVBARFamily(id);
  if (!f || em == 0 || em > 0xFFFF || !glyphs || !runs) return 0;
  bi->wFamily = id;
  bi->wEm = (WORD)em;
  if (!QVBARSizeCheck(bi, dpi)) return 0;
  if (orientation % 900 != 0) return 0;
  bi->lOrientation = orientation;
  QVBARGlyphToChar(bi);
  QVBARFontWidths(bi);
  BOOL found = 0;
  ULONG slot = 0;
  LONG run = 0;
  for (ULONG i = 0; i < count; ++i) {
    if (!QVBARGlyphChar(bi, glyphs[i].hg)) {
      if (run > 0) runs[slot++] = run, found = 1;
      runs[slot++] = 0;
      run = 0;
      continue;
    }
    if (run > 0 && !QVBARLineCheck(bi, glyphs, i)) runs[slot++] = run, found = 1, run = 0;
    ++run;
  }
  if (run > 0) runs[slot++] = run, found = 1;
  return found;
}

void QVBARBarPos(const BarInfo* bi, const WORD* elementWidths, LONG n, POINTL p, POINTL* out) {
  LONG along = bi->wQuiet;
  for (LONG i = 0; i < n; ++i) {
    POINTL q = p;
    switch (bi->lOrientation) {
      case 900: q.y -= along; break;
      case 1800: q.x -= along; break;
      case 2700: q.y += along; break;
      default: q.x += along; break;
    }
    out[i] = q;
    along += elementWidths[i];
  }
}

LONG QVBARBarOffset(HGLYPH g, const BarInfo* bi) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f || (bi->lOrientation != 1800 && bi->lOrientation != 2700)) return 0;
  BOOL ean = f->bGroup == QV_BARG_JAN8 || f->bGroup == QV_BARG_JAN13 || f->bGroup == QV_BARG_UPCA ||
             f->bGroup == QV_BARG_UPCE;
  if (!ean) return 0;
  BOOL digit = 0;
  for (int c = 130; c <= 186 && !digit; ++c)
    if ((c <= 139 || c >= 166) && c != 183 && bi->abMap[c] == g) digit = 1;
  if (!digit) return 0;
  ULONG em = bi->wEm;
  if (f->bRow == 2) return (LONG)QVuldiv(em * 163, 1474);
  if (f->bGroup == QV_BARG_JAN8) return (LONG)QVuldiv(em * 43, 600);
  return (LONG)QVuldiv(em * 37, 600);
}

void QVBARHeightControl(const BarInfo* bi, POINTL p, HGLYPH g, LONG row, LONG rows, POINTL* pos) {
  LONG d = (LONG)bi->wEm - (LONG)bi->wRowHeight;
  LONG r = bi->wRowHeight, h = bi->wBarHeight;
  LONG shift = row * r;
  if (row == rows - 1 && row > 0) shift = h - r;  // the last, partial row ends at the bar height
  switch (bi->lOrientation) {
    case 900: pos->x = p.x + d / 3 + shift; break;
    case 1800: pos->y = p.y + 2 * d / 3 + QVBARBarOffset(g, bi) - shift; break;
    case 2700: pos->x = p.x + 2 * d / 3 + QVBARBarOffset(g, bi) - shift; break;
    default: pos->y = p.y + d / 3 + shift; break;
  }
}


// ---- Ink offsets and the OCR-B line

// p moved by d along the writing direction.
static void _Along(LONG orientation, POINTL* p, LONG d) {
  switch (orientation) {
    case 900: p->y -= d; break;
    case 1800: p->x -= d; break;
    case 2700: p->y += d; break;
    default: p->x += d; break;
  }
}

// p moved by d down the symbol, across the writing direction.
static void _Down(LONG orientation, POINTL* p, LONG d) {
  switch (orientation) {
    case 900: p->x += d; break;
    case 1800: p->y -= d; break;
    case 2700: p->x -= d; break;
    default: p->y += d; break;
  }
}

// The first and last dot of ink of a glyph image along x (columns) or y (rows); 0 without ink.
static BOOL _InkSpan(const GLYPHBITS* gb, BOOL alongY, LONG* first, LONG* last) {
  const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
  if (w <= 0 || h <= 0 || w > 0x8000 || h > 0x8000) return 0;
  const LONG stride = (w + 7) / 8;
  *first = alongY ? h : w, *last = -1;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      if (!((gb->aj[(size_t)y * stride + x / 8] >> (7 - x % 8)) & 1)) continue;
      const LONG u = alongY ? y : x;
      if (u < *first) *first = u;
      if (u > *last) *last = u;
    }
  return *last >= 0;
}

// n / d rounded half up, for any sign of n (d > 0).
static LONG _FloorHalf(LONGLONG n, LONGLONG d) {
  LONGLONG t = n + d / 2;
  return (LONG)(t >= 0 ? t / d : -((-t + d - 1) / d));
}

// One inked element glyph along the writing direction (dots, growing ahead).
struct _Ink {
  LONG at;           // the element's index
  LONG start;        // where its ink starts
  LONG width;        // dots of ink
  LONG first, last;  // the ink's first and last dot in the image, along the page axis
  LONG gap;          // the least space before it, from the ink before
};

void QVBARBarWidthOffset(const HGLYPH* elements, const BarInfo* bi, const WORD* elementWidths, POINTL* pos,
                         FONTOBJ* pfo) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f || bi->lElements <= 0) return;
  const LONG o = bi->lOrientation, n = bi->lElements;
  const BOOL ahead = o == 0 || o == 2700, alongY = o == 900 || o == 2700;
  // Lengths in units of 1 / (2 x div) dot: a half module of the cell itself (cell x mul / div
  // dots a module, not the rounded module) is cell x mul units.
  const LONGLONG unit = 2LL * f->wModuleDiv, half = (LONGLONG)bi->wCell * f->wModuleMul;
  // A half module, in 1 / scale dot: the smaller of the face's (F x em / 1024 x mul / div / 2
  // dots) and the cell's.
  const LONGLONG scale = 2048LL * f->wModuleDiv;
  const LONGLONG faceHalf = std::min((LONGLONG)(f->wCellF ? f->wCellF : 1024) * bi->wEm * f->wModuleMul, half * 1024);
  _Ink* ink = (_Ink*)QvSysAlloc((SIZE_T)n * sizeof(_Ink));
  LONG m = 0;                // inked elements
  LONG lowest = 0, end = 0;  // where the first ink may start and the last one may end
  WORD backHalves = 0;
  BOOL joined = 0;           // the element before is inked
  for (LONG i = 0; i < n; ++i) {
    const LONG w = (LONG)elementWidths[i];
    const WORD fh = QVBARFrontOffset(bi, elements[i]), bh = QVBARBackOffset(bi, elements[i]);
    LONG* u = alongY ? &pos[i].y : &pos[i].x;
    // Along the writing direction the element is [a, a + w), a its page coordinate ahead and
    // the negated one behind; its ink lies where the front and back blanks leave it.
    const LONG a = ahead ? *u : -*u;
    const LONGLONG inkLo = (LONGLONG)a * unit + fh * half, inkHi = (LONGLONG)(a + w) * unit - bh * half;
    GLYPHDATA* gd = nullptr;
    HGLYPH h = elements[i];
    LONG first = 0, last = 0;
    if (!ink || elements[i] <= 1 || !pfo || FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &h, (PVOID*)&gd) != 1 || !gd ||
        !gd->gdf.pgb || !_InkSpan(gd->gdf.pgb, alongY, &first, &last)) {
      // Without an image the glyph's edge nearest the page origin goes to its ink's place.
      *u = ahead ? _FloorHalf(inkLo, unit) : _FloorHalf(-inkHi, unit);
      joined = 0;
      continue;
    }
    _Ink& k = ink[m];
    k.at = i;
    k.first = first, k.last = last;
    k.width = last - first + 1;
    // The ink's middle midway between the places of its edges.
    k.start = _FloorHalf(inkLo + inkHi - (LONGLONG)k.width * unit, 2 * unit);
    k.gap = 0;
    if (joined && backHalves + fh > 0) {
      // A space keeps its modules less one dot: (halves x face half - 1) dots, rounded up.
      const LONGLONG need = (LONGLONG)(backHalves + fh) * faceHalf - scale;
      k.gap = need <= 0 ? 0 : (LONG)((need + scale - 1) / scale);
    }
    if (m == 0) lowest = std::min(k.start, _FloorHalf(inkLo, unit));
    // The last ink ends inside its element: the symbol's clip box ends there.
    end = std::min(std::max(k.start + k.width, _FloorHalf(inkHi, unit)), a + w);
    backHalves = bh;
    joined = 1;
    ++m;
  }
  if (!ink) return;
  // Each ink starts no later than the inks after it allow, each at its least space, when the
  // last one is to end where it may; unless even the tightest row is longer than that.
  LONG tight = lowest;
  for (LONG j = 0; j < m; ++j) tight += (j ? ink[j].gap : 0) + ink[j].width;
  if (tight <= end) {
    LONG latest = end;
    for (LONG j = m - 1; j >= 0; --j) {
      latest -= ink[j].width;
      if (ink[j].start > latest) ink[j].start = latest;
      latest -= ink[j].gap;
    }
  }
  // In order: no nearer the ink before than its least space; then the image's first dot on
  // the page axis.
  LONG after = 0;
  for (LONG j = 0; j < m; ++j) {
    LONG start = ink[j].start;
    if (j > 0 && start < after + ink[j].gap) start = after + ink[j].gap;
    after = start + ink[j].width;
    LONG* u = alongY ? &pos[ink[j].at].y : &pos[ink[j].at].x;
    *u = ahead ? start - ink[j].first : -start - ink[j].last - 1;
  }
  QvSysFree(ink);
}

// The offset of OCR-B character c (index i of n) below the last row of element 0.
static LONG _OcrbDrop(const BarInfo* bi, HGLYPH c, LONG i, LONG n) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f) return 0;
  LONG r = bi->wRowHeight;
  ULONG rest = bi->wEm > bi->wRowHeight ? (ULONG)(bi->wEm - bi->wRowHeight) : 0;
  LONG n10 = (LONG)QVuldiv(rest, 10), n40 = (LONG)QVuldiv(rest, 40);
  BOOL under = bi->lOrientation == 0 || bi->lOrientation == 900;
  switch (f->bLayout) {
    case QV_BARL_JAN8: return under ? r - 3 * n10 : 19 * n40;
    case QV_BARL_JAN8S: return under ? r - 3 * n10 : 14 * n40;
    case QV_BARL_JAN13S: return under ? r - 3 * n10 : 55 * n40;
    case QV_BARL_JAN13: return under ? r + (LONG)QVuldiv(rest, 50) : (LONG)rest;
    case QV_BARL_UPCA:
    case QV_BARL_UPCE:
      if (!under) return (LONG)rest;
      return r + (LONG)QVuldiv(rest, i == 0 || i == n - 1 ? 5 : 50);
    case QV_BARL_CODE39:
    case QV_BARL_CODE39N:
    case QV_BARL_NW7:
    case QV_BARL_NW7N: {
      BOOL nw7 = f->bGroup == QV_BARG_NW7;
      BOOL dash = c == bi->abMap[nw7 ? 221 : 205], dot = c == bi->abMap[nw7 ? 222 : 206];
      if (under) return r + (dash ? 3 : dot ? 4 : 2) * n10;
      return (dash ? 4 : 5) * n10;
    }
    default: return under ? r + 2 * n10 : 5 * n10;
  }
}

void QVBAROCRBPos(const BarInfo* bi, POINTL p, POINTL el0, const HGLYPH* ocrb, const WORD* ocrbWidths, POINTL* out) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  BOOL ahead = bi->lOrientation == 0 || bi->lOrientation == 2700;
  BOOL alongX = bi->lOrientation == 0 || bi->lOrientation == 1800;
  LONG along = bi->wOcrbLead;
  for (LONG i = 0; i < bi->lOcrb; ++i) {
    POINTL q = p;
    // Across: the last row of element 0.
    if (alongX) q.y = el0.y;
    else q.x = el0.x;
    _Along(bi->lOrientation, &q, along);
    _Down(bi->lOrientation, &q, _OcrbDrop(bi, ocrb[i], i, bi->lOcrb));
    ULONG w = ocrbWidths[i], F = f && f->wCellF ? f->wCellF : 1024;
    LONG ink = ahead ? (LONG)QVuldiv(QVBARFrontOffset(bi, ocrb[i]) * w, F)
                     : (LONG)w - (LONG)QVuldiv(QVBARBackOffset(bi, ocrb[i]) * w, F);
    _Along(bi->lOrientation, &q, ink);
    out[i] = q;
    along += (LONG)w;
  }
}

// ---- Clip and white-out

// The clip box (erase 0) or the white-out box (erase 1) of a symbol whose element 0 lies at
// e, with o the image origin of the run's first glyph. o is the em box's top edge at 1800 too,
// so that box mirrors the one at 0: the em below that edge, the rows above it.
static void _Box(const BarInfo* bi, POINTL e, POINTL o, BOOL erase, POINTL* a, POINTL* b) {
  LONG x = e.x + o.x, y = e.y + o.y, q = bi->wQuiet, T = bi->wTotalWidth, H = bi->wBarHeight;
  LONG R = bi->wRowHeight, E = bi->wEm;
  LONG deep = erase ? E + H - R : H + 4 * (E - R) / 3;
  switch (bi->lOrientation) {
    case 900: *a = {x, y + q}, *b = {x + deep, y - T}; break;
    case 1800: *a = {x + q, y + E}, *b = {x - T, y + R - H}; break;
    case 2700: *a = {x + E, y - q}, *b = {x + R - H, y + T}; break;
    default: *a = {x - q, y}, *b = {x + T, y + deep}; break;
  }
}

// The box of two corners, left and top first.
static RECTL _Ascending(POINTL a, POINTL b) {
  return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
}

// The smallest box holding both.
static RECTL _Union(const RECTL& a, const RECTL& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Where the ink of a symbol may lie: its white-out box and a cell beyond its last element, for
// inks wider than their cells.
static RECTL _InkArea(const BarInfo* bi, POINTL e, POINTL o) {
  POINTL a, b;
  _Box(bi, e, o, 1, &a, &b);
  _Along(bi->lOrientation, &b, bi->wCell);
  return _Ascending(a, b);
}

// The symbol's box becomes the clip rectangle when it reaches out of the current one (the
// whole printable area when its corners are not in ascending order); with the ink area of the
// earlier symbol it whites out (old, when given) in it.
static void QVBARClip(PDEV* pdev, const BarInfo* bi, POINTL e, POINTL o, const RECTL* old) {
  // The printer's clip path would cut the symbol: it ends here, and comes back for the call's
  // ordinary glyphs (QVBARClipBack).
  BarCall& call = pdev->barCall;
  if (call.lPathClip && !call.lPathEnded) {
    QVEndClipPath(pdev);
    call.lPathEnded = 1;
  }
  POINTL a, b;
  _Box(bi, e, o, 0, &a, &b);
  // Inks wider than their cells may end a few dots beyond the last element: a cell more.
  _Along(bi->lOrientation, &b, bi->wCell);
  // Turned symbols have their corners the other way round: their box is tested as it lies.
  const PrinterStateCache& c = pdev->state;
  const RECTL k = old ? _Union(_Ascending(a, b), *old) : _Ascending(a, b);
  if (!(k.left < c.lClipLeft || k.top < c.lClipTop || k.right > c.lClipRight || k.bottom > c.lClipBottom)) return;
  BOOL ascending = a.x <= b.x && a.y <= b.y;
  QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, ascending ? &k : nullptr);
}

void QVBARClipBack(PDEV* pdev) {
  BarCall& call = pdev->barCall;
  call.lCut = 1;
  // A symbol may have set its own box: the walk's rectangle comes back.
  if (call.lWalk) QVDoClipRect(&pdev->page, &pdev->state, &pdev->chnl, &call.rclWalk);
  if (!call.lPathEnded || !call.pco) return;
  call.lPathEnded = 0;
  QVbDoClipObj(pdev, call.pco, nullptr);
}

// The background of an opaque text call under the whole symbol, its quiet zones included.
static BOOL _Background(PDEV* pdev, const BarInfo* bi, POINTL e, POINTL o) {
  const BarCall& call = pdev->barCall;
  if (!call.pfnBackground) return 1;
  POINTL a, b;
  _Box(bi, e, o, 1, &a, &b);
  // The white-out box holds the quiet zone in front; the one behind is added. The EAN and UPC
  // layouts have their quiet zone in front among their elements and none behind: they get
  // nine modules (a cell is seven).
  _Along(bi->lOrientation, &b, bi->wQuiet ? bi->wQuiet : (LONG)QVuldiv((ULONG)bi->wCell * 9, 7));
  const RECTL k = _Ascending(a, b);
  const RECTL box = {k.left, k.top, k.right + 1, k.bottom + 1};
  return call.pfnBackground(call.pvBackground, &box);
}

// Whites out the box of a symbol that an earlier call began (and where the ink of the symbol
// that call drew may lie, old), then gives the glyph output its colour, draw object and
// background mode back.
static void QVBARErase(PDEV* pdev, const BarInfo* bi, POINTL e, POINTL o, const RECTL* old, BOOL drawObject) {
  PrinterStateCache& c = pdev->state;
  OutputChannel* ch = &pdev->chnl;
  const PrinterStateCache before = c;
  if (drawObject) QVSetDrawObjectAndROP(&c, ch, 240, 1);
  else QVSetBkMode(&c, ch, 2);
  if (c.lColorSpace == QV_SPACE_GRAY) {
    QVPrintChnl(ch, GS_V_ccE, 0, 255);
    c.lGrayTarget = 0, c.lGrayValue = 255;
  } else if (c.lSelectTarget != 0 || c.lSelectKind != 0 || c.lGrayPercent != 0) {
    QVPrintChnl(ch, GS_V_spE, 0, 0, 0);
    c.lSelectTarget = 0, c.lSelectKind = 0, c.lGrayPercent = 0, c.lPatternId = -1;
  }
  POINTL a, b;
  _Box(bi, e, o, 1, &a, &b);
  // The rectangle goes with ascending corners.
  const RECTL k = old ? _Union(_Ascending(a, b), *old) : _Ascending(a, b);
  QVPrintChnl(ch, GS_V_dmG, 1);
  if (pdev->ulDevFlags & QV_DEV_COMPACT) {
    EncoderState es = {};
    QVEncode(ch, &es, 5, k.left, k.top, k.right, k.bottom, (LONG)0);
    QVEncodeCommand(ch, &es, QV_CV_rG);
  } else {
    QVPrintChnl(ch, GS_V_rG, k.left, k.top, k.right, k.bottom, 0);
  }
  // Back to the text's colour and drawing.
  if (c.lColorSpace == QV_SPACE_GRAY) {
    if (before.lGrayValue != c.lGrayValue || before.lGrayTarget != c.lGrayTarget) {
      QVPrintChnl(ch, GS_V_ccE, before.lGrayTarget, before.lGrayValue);
      c.lGrayTarget = before.lGrayTarget, c.lGrayValue = before.lGrayValue;
    }
  } else if (before.lGrayPercent != c.lGrayPercent && before.lSelectKind == 0 && before.lGrayPercent >= 0) {
    QVPrintChnl(ch, GS_V_spE, before.lSelectTarget, 0,
                pdev->page.ulNoHalftone && before.lGrayPercent != 0 ? 100 : before.lGrayPercent);
    c.lSelectTarget = before.lSelectTarget, c.lSelectKind = 0, c.lGrayPercent = before.lGrayPercent;
  }
  if (drawObject && before.lRop >= 0) QVSetDrawObjectAndROP(&c, ch, before.lRop, before.lDrawObject);
  if (!drawObject && before.lBkMode >= 0) QVSetBkMode(&c, ch, before.lBkMode);
}

// ---- Recognition

static BOOL _SameName(const WCHAR* a, const WCHAR* b, ULONG n) {
  for (ULONG i = 0; i < n; ++i) {
    if (a[i] != b[i]) return 0;
    if (!a[i]) return 1;
  }
  return 1;
}

// The family name of the font's metrics, NULL when it does not lie inside the record.
static const WCHAR* _FamilyName(const IFIMETRICS* pifi) {
  if (!pifi || pifi->dpwszFamilyName < (LONG)sizeof(IFIMETRICS) || (ULONG)pifi->dpwszFamilyName >= pifi->cjThis)
    return nullptr;
  const WCHAR* name = (const WCHAR*)((const BYTE*)pifi + pifi->dpwszFamilyName);
  ULONG room = (pifi->cjThis - (ULONG)pifi->dpwszFamilyName) / sizeof(WCHAR);
  for (ULONG i = 0; i < room; ++i)
    if (!name[i]) return name;
  return nullptr;
}

// The page offset of the em box's corner from a glyph's position: the image origin that the
// layout's positions are taken from (the em's top at 0, its leading edge at 900 and 2700).
static POINTL _EmOrigin(const BarInfo* bi, const IFIMETRICS* pifi) {
  LONG units = pifi && pifi->fwdUnitsPerEm > 0 ? pifi->fwdUnitsPerEm : 1024;
  LONG ascent = pifi ? pifi->fwdWinAscender : units;
  if (ascent < 0 || ascent > units) ascent = units;
  LONG up = (LONG)QVuldiv((ULONG)bi->wEm * (ULONG)ascent, (ULONG)units), down = (LONG)bi->wEm - up;
  switch (bi->lOrientation) {
    case 900: return {-up, 0};
    case 1800: return {0, -down};
    case 2700: return {-down, 0};
    default: return {0, -up};
  }
}

static BOOL QVBARContCheck(const BarCont* cont, const BarInfo* bi, const GLYPHPOS* glyphs, ULONG count) {
  if (!cont->ulSaved || cont->wFamily != bi->wFamily || count == 0) return 0;
  // Applications place each call by their own rounding, a few dots from where the run leads:
  // a quarter of the glyph's screen advance either way, five dots at least. A symbol that
  // began nearer than that could not be read beside the first one anyway.
  const LONG quarter = QVBARScreenAdvance(bi, glyphs[0].hg) / 4;
  const LONG tol = quarter > 5 ? quarter : 5;
  LONG dx = glyphs[0].ptl.x - cont->ptlNext.x, dy = glyphs[0].ptl.y - cont->ptlNext.y;
  return dx >= -tol && dx <= tol && dy >= -tol && dy <= tol;
}

BOOL QVBARFace(FONTOBJ* pfo) {
  const WCHAR* name = _FamilyName(pfo ? FONTOBJ_pifi(pfo) : nullptr);
  return name && _SameName(name, u"Kalvo", 5);
}

BOOL QVBARCheck(HMODULE module, BarCont* cont, PDEV* pdev, GLYPHPOS* glyphs, ULONG count, FONTOBJ* pfo,
                XFORMOBJ* pxo, BarInfo* bi, LONG* runs) {
  cont->lFlag = 0;
  IFIMETRICS* pifi = pfo ? FONTOBJ_pifi(pfo) : nullptr;
  const WCHAR* name = _FamilyName(pifi);
  if (!pdev || !name || !glyphs || !pxo || !_SameName(name, u"Kalvo", 5)) return 0;
  POINTL in = {0, pifi->fwdUnitsPerEm}, out = {0, 0};
  if (!XFORMOBJ_bApplyXform(pxo, XF_LTOFX, 1, &in, &out)) return 0;
  ULONG em = (ULONG)(QVHypot(out.x, out.y) + 15) >> 4;
  WORD id = 0;
  for (UINT s = QV_BAR_FIRST; s <= QV_BAR_LAST && !id; ++s) {
    WCHAR family[64] = {};
    if (QVLoadComString(module, s, family, 64) <= 0) return 0;
    if (_SameName(name, family, 64)) id = (WORD)s;
  }
  if (!id) return 0;
  if (!QVBARCheckRuns(bi, id, em, (ULONG)pdev->page.lResX, QVGetOrientation(pxo), glyphs, count, runs)) return 0;
  cont->lFlag = QVBARContCheck(cont, bi, glyphs, count);
  return 1;
}

// ---- Continuation

// n / d rounded half away from zero (d > 0).
static LONG _SignedDiv(LONGLONG n, LONGLONG d) { return (LONG)((n >= 0 ? n + d / 2 : n - d / 2) / d); }

// The saved glyphs in front of the call's, at the places they were drawn.
static void QVBARMakepgpBackUp(const BarCont* cont, const GLYPHPOS* glyphs, ULONG count, GLYPHPOS* all) {
  const ULONG n = cont->ulSaved;
  for (ULONG i = 0; i < n; ++i) {
    GLYPHPOS& g = all[i];
    g.hg = cont->ahBackUp[i];
    g.pgdf = nullptr;
    g.ptl = cont->aptlBackUp[i];
  }
  for (ULONG i = 0; i < count; ++i) all[n + i] = glyphs[i];
}

// Keeps a run that ends the call: its glyphs, first position, image origin and the expected
// position of the next glyph; symbol: where the ink of the symbol drawn of it may lie, NULL
// when it was drawn as glyphs.
static void QVBARSetLastPos(BarCont* cont, const BarInfo* bi, const GLYPHPOS* run, ULONG n, POINTL origin,
                            const RECTL* symbol) {
  if (n == 0 || n > QV_BAR_BACKUP) {
    *cont = BarCont{};
    return;
  }
  for (ULONG i = 0; i < n; ++i) cont->ahBackUp[i] = run[i].hg, cont->aptlBackUp[i] = run[i].ptl;
  cont->ulSaved = n;
  cont->lSymbol = symbol != nullptr;
  cont->rclInk = symbol ? *symbol : RECTL{};
  cont->wFamily = bi->wFamily;
  cont->ptlFirst = run[0].ptl;
  cont->ptlOrigin = origin;
  POINTL last = run[n - 1].ptl;
  if (n == 1) {
    _Along(bi->lOrientation, &last, QVBARScreenAdvance(bi, run[0].hg));
    cont->ptlNext = last;
    return;
  }
  // From the first glyph, the run's spacing carried on by one more glyph: the span from the
  // first glyph to the last, scaled by the screen advances of all the glyphs over those of
  // the glyphs before the last. A run placed at rounded pen positions then finds the next
  // glyph within a dot or two, however long it grows.
  BOOL alongX = bi->lOrientation == 0 || bi->lOrientation == 1800;
  LONG f = alongX ? run[0].ptl.x : run[0].ptl.y, l = alongX ? last.x : last.y;
  LONGLONG before = 0;
  for (ULONG i = 0; i + 1 < n; ++i) before += _Units(bi, run[i].hg);
  const LONGLONG all = before + _Units(bi, run[n - 1].hg);
  const LONG next = before > 0 ? f + _SignedDiv((LONGLONG)(l - f) * all, before) : l;
  cont->ptlNext = last;
  if (alongX) cont->ptlNext.x = next;
  else cont->ptlNext.y = next;
}

// ---- Drawing

// Element glyph g at layout position at (the top-left of its ink box less the image origin o)
// as a glyph position whose image lands there. 0 when the engine has no image for it.
static BOOL _Place(FONTOBJ* pfo, HGLYPH g, POINTL at, POINTL o, GLYPHPOS* gp) {
  GLYPHDATA* gd = nullptr;
  HGLYPH h = g;
  if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &h, (PVOID*)&gd) != 1 || !gd || !gd->gdf.pgb) return 0;
  const GLYPHBITS* gb = gd->gdf.pgb;
  gp->hg = g;
  gp->pgdf = &gd->gdf;
  gp->ptl = {at.x + o.x - gb->ptlOrigin.x, at.y + o.y - gb->ptlOrigin.y};
  return 1;
}

// Whether a symbol whose ink may lie in `ink` lies wholly off the page, with its quiet zones,
// its human-readable line and a cell to spare around it.
static BOOL _OffPage(const PDEV* pdev, const BarInfo* bi, const RECTL& ink) {
  const SURFOBJ* pso = pdev->psoCurrent;
  if (!pso) return 0;
  const LONGLONG m = (LONGLONG)bi->wEm + bi->wQuiet + 2LL * bi->wCell + 16;
  return ink.right + m <= 0 || ink.left - m >= pso->sizlBitmap.cx || ink.bottom + m <= 0 ||
         ink.top - m >= pso->sizlBitmap.cy;
}

// Work arrays of one symbol, allocated zero-filled together.
struct _Work {
  HGLYPH* elements;
  HGLYPH* ocrb;
  WORD* elementWidths;
  WORD* ocrbWidths;
  POINTL* pos;
  GLYPHPOS* out;
};

// The along coordinate of a point in the writing direction of orientation o.
static LONG _AlongOf(LONG o, POINTL p) { return o == 900 ? -p.y : o == 1800 ? -p.x : o == 2700 ? p.y : p.x; }

// One valid run as a symbol: 1 drawn, 0 when it does not fit (drawn as glyphs instead), -1
// on failure. *end (when *before) is where the call's symbol before it ends along the writing
// direction: this one keeps its quiet zone from there, moved on when its glyphs lie nearer.
// erase: the run continues a saved one, whose symbol's ink may lie in old (when given). *ink:
// where the ink of this one may lie.
static LONG _Symbol(PDEV* pdev, FONTOBJ* pfo, BarInfo* bi, const GLYPHPOS* run, const BYTE* chars, ULONG n,
                    POINTL o, BOOL erase, const RECTL* old, BOOL drawObject, BOOL* before, LONG* end, RECTL* ink) {
  const ULONG room = QVBARElementRoom(n);
  const SIZE_T bytes = room * (2 * sizeof(HGLYPH) + 2 * sizeof(WORD) + sizeof(POINTL) + sizeof(GLYPHPOS));
  BYTE* block = (BYTE*)QvSysAlloc(bytes);
  if (!block) return -1;
  _Work w;
  w.out = (GLYPHPOS*)block;
  w.pos = (POINTL*)(w.out + room);
  w.elements = (HGLYPH*)(w.pos + room);
  w.ocrb = w.elements + room;
  w.elementWidths = (WORD*)(w.ocrb + room);
  w.ocrbWidths = w.elementWidths + room;
  LONG result = -1;
  LONG rows = 0;
  POINTL p = run[0].ptl;
  if (QVBARChange(bi, chars, n, w.elements, w.ocrb) > 0) {
    result = 0;
    if (QVBARCharWidths(bi, w.elements, w.ocrb, bi->wCell, w.elementWidths, w.ocrbWidths) &&
        (rows = QVBARCalHeight(bi, w.elementWidths)) > 0)
      result = 1;
  }
  if (result == 1) {
    const LONG start = _AlongOf(bi->lOrientation, p) + bi->wQuiet;
    if (*before && start < *end + bi->wQuiet) _Along(bi->lOrientation, &p, *end + bi->wQuiet - start);
    *before = 1;
    *end = _AlongOf(bi->lOrientation, p) + bi->wQuiet + bi->wTotalWidth;
    QVBARBarPos(bi, w.elementWidths, bi->lElements, p, w.pos);
    *ink = _InkArea(bi, w.pos[0], o);
  }
  // A later rectangle of a walked clip: the symbol is drawn whole already. A symbol off the
  // page is not drawn, nor is the one it continues whited out when that lay off the page too.
  if (result == 1 && !pdev->barCall.lRepeat && !(_OffPage(pdev, bi, *ink) && (!old || _OffPage(pdev, bi, *old)))) {
    QVBARClip(pdev, bi, w.pos[0], o, old);
    if (!_Background(pdev, bi, w.pos[0], o)) result = -1;
    if (erase) QVBARErase(pdev, bi, w.pos[0], o, old, drawObject);
    QVBARBarWidthOffset(w.elements, bi, w.elementWidths, w.pos, pfo);
    POINTL el0 = w.pos[0];
    for (LONG r = 0; r < rows && result == 1; ++r) {
      ULONG m = 0;
      for (LONG i = 0; i < bi->lElements && result == 1; ++i) {
        if (w.elements[i] <= 1) continue;
        POINTL at = w.pos[i];
        QVBARHeightControl(bi, p, w.elements[i], r, rows, &at);
        if (i == 0) el0 = at;
        if (!_Place(pfo, w.elements[i], at, o, &w.out[m++])) result = -1;
      }
      if (r == rows - 1) {
        el0 = w.pos[0];
        QVBARHeightControl(bi, p, w.elements[0], r, rows, &el0);
      }
      if (result == 1 && m && !QVTTImageOut(pdev, m, w.out, pfo)) result = -1;
    }
    if (result == 1 && bi->lOcrb > 0) {
      QVBAROCRBPos(bi, p, el0, w.ocrb, w.ocrbWidths, w.pos);
      ULONG m = 0;
      for (LONG i = 0; i < bi->lOcrb && result == 1; ++i)
        if (w.ocrb[i] > 1 && !_Place(pfo, w.ocrb[i], w.pos[i], o, &w.out[m++])) result = -1;
      if (result == 1 && m && !QVTTImageOut(pdev, m, w.out, pfo)) result = -1;
    }
  }
  QvSysFree(block);
  return result;
}

BOOL QVBARImageOut(PDEV* pdev, BarCont* cont, ULONG count, GLYPHPOS* glyphs, FONTOBJ* pfo, BarInfo* bi,
                   const LONG* runs, BOOL drawObject) {
  if (!pdev || !cont || !glyphs || !pfo || !bi || !runs || count == 0) return 0;
  ULONG saved = cont->lFlag ? cont->ulSaved : 0;
  const ULONG room = saved + count;
  // The glyphs (saved ones in front), their run counts and their screen characters.
  const SIZE_T bytes = room * (sizeof(GLYPHPOS) + sizeof(LONG) + 1) + sizeof(LONG);
  BYTE* block = (BYTE*)QvSysAlloc(bytes);
  if (!block) return 0;
  GLYPHPOS* all = (GLYPHPOS*)block;
  LONG* counts = (LONG*)(all + room);
  BYTE* chars = (BYTE*)(counts + room + 1);
  if (saved) QVBARMakepgpBackUp(cont, glyphs, count, all);
  else
    for (ULONG i = 0; i < count; ++i) all[i] = glyphs[i];
  for (ULONG i = 0; i < room; ++i) chars[i] = QVBARGlyphChar(bi, all[i].hg);
  // A saved run printed as a whole symbol is continued only into a symbol: else the call
  // begins a symbol of its own beside it, and the saved glyphs are not drawn again.
  if (saved && cont->lSymbol && (runs[0] <= 0 || QVBARCheckCount(bi, chars, saved + (ULONG)runs[0]) != 1)) {
    for (ULONG i = 0; i < count; ++i) all[i] = glyphs[i], chars[i] = chars[saved + i];
    saved = 0;
  }
  const ULONG total = saved + count;
  ULONG entries = 0;
  // The saved glyphs join the first run, or make a run of their own before an invalid glyph.
  if (saved) counts[entries++] = (LONG)saved;
  for (ULONG used = 0, e = 0; used < count; ++e) {
    if (saved && e == 0 && runs[0] > 0) counts[0] += runs[0];
    else counts[entries++] = runs[e];
    used += runs[e] > 0 ? (ULONG)runs[e] : 1;
  }
  const POINTL o = _EmOrigin(bi, FONTOBJ_pifi(pfo));
  BOOL ok = 1;
  BOOL before = 0;  // a symbol of the call was drawn; it ends at end along the writing direction
  LONG end = 0;
  ULONG k = 0;
  for (ULONG e = 0; e < entries && k < total && ok; ++e) {
    ULONG n = counts[e] > 0 ? (ULONG)counts[e] : 0;
    if (n == 0 || k + n > total) {
      // One glyph that is not valid: drawn as it is, and nothing is kept.
      QVBARClipBack(pdev);
      ok = pdev->barCall.lHidden || QVTTImageOut(pdev, 1, &all[k], pfo);
      *cont = BarCont{};
      k += 1;
      continue;
    }
    LONG drawn = 0;
    const BOOL erase = e == 0 && saved > 0;
    const RECTL old = cont->rclInk;
    RECTL ink = {};
    if (QVBARCheckCount(bi, chars + k, n) == 1)
      drawn = _Symbol(pdev, pfo, bi, all + k, chars + k, n, o, erase, erase && cont->lSymbol ? &old : nullptr,
                      drawObject, &before, &end, &ink);
    if (drawn < 0) ok = 0;
    else if (drawn == 0) {
      QVBARClipBack(pdev);
      ok = pdev->barCall.lHidden || QVTTImageOut(pdev, n, all + k, pfo);
    }
    if (ok && k + n == total) QVBARSetLastPos(cont, bi, all + k, n, o, drawn == 1 ? &ink : nullptr);
    k += n;
  }
  cont->lFlag = 0;
  QvSysFree(block);
  return ok;
}
