// Barcode runs: recognition steps and the layout of a symbol's elements at the printer's
// resolution (widths, quiet zones, heights).
#include "render/text/barcode.h"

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

LONG QVBARScreenAdvance(const BarInfo* bi, HGLYPH hg) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f) return 0;
  BYTE c = QVBARGlyphChar(bi, hg);
  WORD a = f->wAdvance;
  if (bi->wFamily == QV_BAR_CODE128 && !(c >= '0' && c <= '9')) a = f->wAdvance2;
  if (bi->wFamily == QV_BAR_POSTAL && c >= 'A' && c <= 'Z') a = f->wAdvance2;
  return (LONG)QVuldiv((ULONG)a * bi->wEm, 1024);
}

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
