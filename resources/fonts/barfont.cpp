// Writes the barcode TrueType fonts: one file per barcode family, its glyphs at the handles
// the family's character map gives, the screen characters drawn as rough bars and the printer
// glyphs as the bar elements of their symbol character (the patterns the driver lays out) and
// the human-readable figures. Usage: qvbarfont OUTDIR
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/text/barcode.h"

namespace {

// The ascent and descent add up to the em (900 + 124 = 1024), so every glyph is drawn in a box
// from -124 to 900 in em units.
constexpr int kEm = 1024, kAscent = 900, kDescent = 124;

// Glyphs are drawn in units of a 1024-unit em and written in the font's own units (its em a
// multiple of 1024, so that a half module of the bars is a whole number of them).
struct Rect {
  // One filled box in em units, (x0, y0) its lower left and (x1, y1) its upper right; each becomes
  // one four-point contour.
  double x0, y0, x1, y1;
};
// set marks a handle that is already drawn, so a later code that maps to the same handle leaves it
// as it is; an advance still 0 after drawing becomes the cell width.
struct Glyph {
  std::vector<Rect> rects;
  double advance = 0;
  bool set = false;
};

// The font's em in 1024ths of its units: the bars' half module, cell x 1024 / (1024 x halves
// of a cell), becomes a whole number of units (JAN, EAN and UPC: 89 / 14, 103 / 14 and 149 / 14;
// Code39 412 / 29 and 300 / 29; Code128 and NW-7 312 / 22 and 228 / 22; ITF 228 / 16 and
// 164 / 16; the postal code 1024 / 12).
double EmScale(BYTE group) {
  // The factor that takes em units to font units: unitsPerEm is written as 1024 times it, e.g.
  // 14848 for Code39.
  switch (group) {
    case QV_BARG_CODE39: return 14.5;
    case QV_BARG_CODE128:
    case QV_BARG_NW7: return 11;
    case QV_BARG_ITF: return 4;
    case QV_BARG_POST: return 3;
    default: return 14;
  }
}

// Big-endian writers, as the TrueType tables store numbers; u16 keeps the low 16 bits, so a
// negative value such as a descender goes out in two's complement.
struct Buf {
  std::vector<uint8_t> b;
  void u8(int v) { b.push_back((uint8_t)v); }
  void u16(int v) { u8((v >> 8) & 0xFF), u8(v & 0xFF); }
  void u32(uint32_t v) { u16((int)(v >> 16)), u16((int)(v & 0xFFFF)); }
  void pad() {
    while (b.size() % 4) u8(0);
  }
};

// The height of one row of bars, a fraction of the em, by the family's layout.
double RowShare(BYTE layout) {
  // Returns a share of kEm; Element rounds row = share x 1024, e.g. 12 / 13 gives 945.
  switch (layout) {
    case QV_BARL_JAN8: return 1823.0 / 2131;
    case QV_BARL_JAN8S:
    case QV_BARL_JAN13S: return 1166.0 / 1474;
    case QV_BARL_POST: return 1.0;
    case QV_BARL_JAN13:
    case QV_BARL_UPCA:
    case QV_BARL_UPCE: return 2286.0 / 2591;
    case QV_BARL_CODE39N:
    case QV_BARL_ITFN:
    case QV_BARL_NW7N: return 2.0 / 3;
    default: return 12.0 / 13;
  }
}

// How much shorter the ordinary digit bars of the JAN, EAN and UPC families are.
double DigitShare(const BarFamily* f) {
  // Subtracted from the row height, in em shares, for the digit codes in Element; bRow 2 takes
  // precedence over the group.
  if (f->bRow == 2) return 163.0 / 1474;
  return f->bGroup == QV_BARG_JAN8 ? 43.0 / 600 : 37.0 / 600;
}

// Half modules of one cell.
int HalvesPerCell(BYTE group) {
  switch (group) {
    case QV_BARG_CODE39: return 29;
    case QV_BARG_CODE128:
    case QV_BARG_NW7: return 22;
    case QV_BARG_ITF: return 16;
    case QV_BARG_POST: return 12;
    default: return 14;
  }
}

// A seven-segment figure in the box (segments a to g as bits 0 to 6).
void Segments(Glyph& g, int bits, int x0, int y0, int x1, int y1) {
  // The stroke is a fifth of the box width but at least 8 units, e.g. 40 for a box 200 wide; the
  // middle bar is centred on ym.
  int t = std::max(8, (x1 - x0) / 5), ym = (y0 + y1) / 2;
  auto r = [](int a, int b, int c, int d) { return Rect{(double)a, (double)b, (double)c, (double)d}; };
  const Rect parts[7] = {r(x0, y1 - t, x1, y1),     r(x1 - t, ym, x1, y1),         r(x1 - t, y0, x1, ym),
                         r(x0, y0, x1, y0 + t),     r(x0, y0, x0 + t, ym),         r(x0, ym, x0 + t, y1),
                         r(x0, ym - t / 2, x1, ym + t / 2)};
  for (int i = 0; i < 7; ++i)
    if (bits & (1 << i)) g.rects.push_back(parts[i]);
}
constexpr int kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// The digit an OCR-B code shows, -1 for a sign or letter.
int OcrbDigit(BYTE group, int c) {
  // Only the Code 39 and NW-7 cases give -1 out of range; the ITF and default cases can return any
  // number, so Element checks for 0 to 9 itself.
  switch (group) {
    case QV_BARG_CODE39: return c >= 208 && c <= 217 ? c - 208 : -1;
    case QV_BARG_ITF: return c - 240;
    case QV_BARG_NW7: return c >= 224 && c <= 233 ? c - 224 : -1;
    default: return c >= 240 ? c - 240 : c - 224;
  }
}

// The letter or sign an OCR-B code of the Code 39 and NW-7 groups shows, 0 for none.
char OcrbSign(BYTE group, int c) {
  struct Sign {
    BYTE code;
    char ch;
  };
  static const Sign kCode39[] = {{192, ' '}, {196, '$'}, {197, '%'}, {203, '+'}, {205, '-'}, {206, '.'}, {207, '/'}};
  static const Sign kNw7[] = {{212, '$'}, {219, '+'}, {221, '-'}, {222, '.'}, {223, '/'}, {234, ':'}};
  // Code 39 has the letters A to Z at 225..250, NW-7 only A to D at 241..244; anything else is
  // looked up in the sign table of the group.
  if (group == QV_BARG_CODE39) {
    if (c >= 225 && c <= 250) return (char)('A' + c - 225);
    for (const Sign& s : kCode39)
      if (s.code == c) return s.ch;
  }
  if (group == QV_BARG_NW7) {
    if (c >= 241 && c <= 244) return (char)('A' + c - 241);
    for (const Sign& s : kNw7)
      if (s.code == c) return s.ch;
  }
  return 0;
}

// Letters and signs on a grid of 5 x 7 dots, the top row first ('#' ink).
struct Figure {
  char ch;
  const char* rows[7];
};
constexpr Figure kFigures[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'$', {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'%', {"##..#", "##..#", "...#.", "..#..", ".#...", "#..##", "#..##"}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
};

// The figure of a letter or sign in the box, each row's runs of ink as one rectangle; nothing
// for the blank.
void Letter(Glyph& g, char ch, int x0, int y0, int x1, int y1) {
  for (const Figure& f : kFigures) {
    if (f.ch != ch) continue;
    for (int r = 0; r < 7; ++r) {
      // Row r of the figure runs from top down to bottom, the box height split in sevenths by
      // integer division, e.g. a box 700 high gives rows of 100.
      const int top = y1 - (y1 - y0) * r / 7, bottom = y1 - (y1 - y0) * (r + 1) / 7;
      // Adjacent ink dots of a row are merged into one box, so a row yields one rectangle per run
      // and not one per dot.
      for (int i = 0; i < 5;) {
        if (f.rows[r][i] != '#') {
          ++i;
          continue;
        }
        int j = i;
        while (j < 5 && f.rows[r][j] == '#') ++j;
        g.rects.push_back(
          {(double)(x0 + (x1 - x0) * i / 5), (double)bottom, (double)(x0 + (x1 - x0) * j / 5), (double)top});
        i = j;
      }
    }
  }
}

// The printer glyph of element or OCR-B code c: the bars of its module pattern, as tall as a
// row of the family (the JAN, EAN and UPC digit bars shorter), or a human-readable figure.
void Element(Glyph& g, const BarFamily* f, int c) {
  // unit is half a module in em units (the cell over its half modules); without wCellF the cell is
  // the whole em.
  const BYTE group = f->bGroup;
  const int F = f->wCellF ? f->wCellF : kEm;
  const double unit = (double)F / HalvesPerCell(group);
  const int row = (int)(RowShare(f->bLayout) * kEm + 0.5);
  if (QVBARIsOcrb(group, (BYTE)c)) {
    bool small = c >= 240 && group != QV_BARG_ITF && group != QV_BARG_NW7;
    // The figure's height as a share of the room left under a row of bars; codes from 240 up
    // outside ITF and NW-7 always take 0.45. E.g. row 945 leaves 79, and 79 x 0.45 = 35, raised to
    // the floor of 40.
    double share = f->bRow <= 2 && group == QV_BARG_JAN8 ? 0.85 : f->bRow == 2 ? 0.85 : f->bRow == 1 ? 0.6 : 0.45;
    if (small) share = 0.45;
    int h = std::max(40, (int)((kEm - row) * share));
    // The figure keeps the same side margin x0 on the left and right of the cell.
    int x0 = F * QV_BAR_OCRB_NUM / QV_BAR_OCRB_DEN, x1 = F - x0;
    int d = OcrbDigit(group, c);
    char sign = OcrbSign(group, c);
    // A letter or sign wins over a digit; a code with neither gets a fixed segment set instead of
    // a digit.
    if (sign) Letter(g, sign, x0, kAscent - h, x1, kAscent);
    else Segments(g, d >= 0 && d <= 9 ? kDigitSegments[d] : 0x49, x0, kAscent - h, x1, kAscent);
    g.advance = F;
    return;
  }
  // Each postal bar is two half modules wide and the bars start four half modules apart; kinds 2
  // and 4 start a third of the em up, kinds 3 and 4 stop at two thirds, the rest span the full em
  // from the descender.
  if (group == QV_BARG_POST) {
    BYTE kinds[4];
    int n = (int)QVBARPostBars((BYTE)c, kinds), h = kEm, bottom = -kDescent;
    for (int i = 0; i < n; ++i) {
      int lo = kinds[i] == 2 || kinds[i] == 4 ? h / 3 : 0, hi = kinds[i] == 3 || kinds[i] == 4 ? 2 * h / 3 : h;
      g.rects.push_back({4 * i * unit, (double)(bottom + lo), (4 * i + 2) * unit, (double)(bottom + hi)});
    }
    // At least one bar's width, so a code without bars still advances.
    g.advance = 4 * std::max(n, 1) * unit;
    return;
  }
  char p[32];
  int n = (int)QVBARPattern(group, (BYTE)c, p);
  // In the JAN, EAN and UPC groups the codes 130..139 and 166..186 are the shorter digit bars; all
  // other elements take the full row.
  bool ean = group == QV_BARG_JAN8 || group == QV_BARG_JAN13 || group == QV_BARG_UPCA || group == QV_BARG_UPCE;
  bool digit = ean && ((c >= 130 && c <= 139) || (c >= 166 && c <= 186));
  int h = digit ? row - (int)(DigitShare(f) * kEm + 0.5) : row;
  // Each run of '1' in the module pattern becomes one bar, its edges at half-module positions; the
  // bars hang down from the ascent.
  for (int i = 0; i < n;) {
    if (p[i] != '1') {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && p[j] == '1') ++j;
    g.rects.push_back({i * unit, (double)(kAscent - h), j * unit, (double)kAscent});
    i = j;
  }
  // An empty pattern falls back to the full cell as its advance.
  g.advance = n ? n * unit : F;
}

// A rough bar pattern for a screen character.
void Rough(Glyph& g, int code, int width) {
  // The width is cut in ninths and bit i of the code fills slice i, one unit narrower than the
  // slice; slice 0 is always filled. E.g. width 900 and bit 2 set fill 200..299.
  for (int i = 0; i < 8; ++i)
    if (((code >> i) & 1) || i == 0)
      g.rects.push_back({(double)(i * width / 9), 0, (double)((i + 1) * width / 9 - 1), (double)kAscent});
}

// Only right for single-byte characters: each becomes a UTF-16BE unit with a zero high byte, the
// form the Windows name records use.
std::vector<uint8_t> Utf16Be(const std::string& s) {
  std::vector<uint8_t> o;
  for (char ch : s) o.push_back(0), o.push_back((uint8_t)ch);
  return o;
}

// The TrueType checksum: the sum of big-endian 32-bit words, the last one zero-padded, wrapping
// modulo 2^32.
uint32_t CheckSum(const std::vector<uint8_t>& t) {
  uint32_t sum = 0;
  for (size_t i = 0; i < t.size(); i += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 8 | (i + k < t.size() ? t[i + k] : 0);
    sum += v;
  }
  return sum;
}

bool WriteFont(const std::string& dir, WORD id, const std::string& family) {
  const BarFamily* f = QVBARFamily(id);
  BarInfo bi{};
  bi.wFamily = id;
  QVBARGlyphToChar(&bi);
  // The glyph count is the highest handle in the character map plus one, at least 3 so that glyphs
  // 0 to 2 exist.
  int n = 3;
  for (int c = 0; c < 256; ++c)
    if (bi.abMap[c] + 1 > n) n = bi.abMap[c] + 1;
  std::vector<Glyph> glyphs(n);
  int cell = f->wCellF ? f->wCellF : kEm;
  // Glyph 0 is a plain box for missing characters; glyphs 1 and 2 have no outline and take the
  // cell as their advance.
  glyphs[0].rects.push_back({50, 0, 450, 700});
  glyphs[0].advance = 500;
  glyphs[1].advance = glyphs[2].advance = cell;
  for (int c = 32; c < 256; ++c) {
    int h = bi.abMap[c];
    // Codes that map to handle 0 or 1 get no drawing of their own.
    if (h <= 1 || glyphs[h].set) continue;
    Glyph& g = glyphs[h];
    g.set = true;
    if (c < 128 && QVBARValidChar(f->bGroup, (BYTE)c)) {
      // Code128 non-digits and postal letters take the second advance of the family.
      bool other = (id == QV_BAR_CODE128 && !(c >= '0' && c <= '9')) || (id == QV_BAR_POSTAL && c >= 'A' && c <= 'Z');
      g.advance = other ? f->wAdvance2 : f->wAdvance;
      Rough(g, c, (int)g.advance);
    } else {
      Element(g, f, c);
    }
  }
  for (Glyph& g : glyphs)
    if (!g.advance) g.advance = cell;

  // glyf and loca, in the font's units.
  const double S = EmScale(f->bGroup);
  auto U = [&](double v) { return (int)std::lround(v * S); };
  Buf glyf, loca, hmtx;
  int maxPoints = 0, maxContours = 0, advMax = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  for (const Glyph& g : glyphs) {
    // Long loca offsets (indexToLocFormat 1 in head); a glyph without rectangles adds no bytes, so
    // its offset equals the next and it has no outline.
    loca.u32((uint32_t)glyf.b.size());
    std::vector<std::array<int, 4>> rects;
    for (const Rect& r : g.rects) rects.push_back({U(r.x0), U(r.y0), U(r.x1), U(r.y1)});
    // The left side bearing is the smallest x of the glyph's boxes, 0 for an empty glyph.
    int lsb = rects.empty() ? 0 : rects[0][0];
    for (const auto& r : rects) lsb = std::min(lsb, r[0]);
    const int advance = U(g.advance);
    hmtx.u16(advance), hmtx.u16(lsb);
    if (advance > advMax) advMax = advance;
    if (rects.empty()) continue;
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
    for (const auto& r : rects) {
      x0 = std::min(x0, r[0]), y0 = std::min(y0, r[1]), x1 = std::max(x1, r[2]), y1 = std::max(y1, r[3]);
    }
    xMin = std::min(xMin, x0), yMin = std::min(yMin, y0), xMax = std::max(xMax, x1), yMax = std::max(yMax, y1);
    int contours = (int)rects.size();
    maxContours = std::max(maxContours, contours), maxPoints = std::max(maxPoints, 4 * contours);
    // Glyph header (contour count and box), the end point of each contour, no instructions, and
    // flag 1 for every point: on the curve, with x and y as signed 16-bit deltas.
    glyf.u16(contours), glyf.u16(x0), glyf.u16(y0), glyf.u16(x1), glyf.u16(y1);
    for (int i = 0; i < contours; ++i) glyf.u16(4 * i + 3);
    glyf.u16(0);
    for (int i = 0; i < 4 * contours; ++i) glyf.u8(1);
    // Clockwise: bottom-left, top-left, top-right, bottom-right.
    int px = 0, py = 0;
    std::vector<std::pair<int, int>> pts;
    for (const auto& r : rects) {
      pts.push_back({r[0], r[1]}), pts.push_back({r[0], r[3]});
      pts.push_back({r[2], r[3]}), pts.push_back({r[2], r[1]});
    }
    for (auto& p : pts) glyf.u16(p.first - px), px = p.first;
    for (auto& p : pts) glyf.u16(p.second - py), py = p.second;
    glyf.pad();
  }
  loca.u32((uint32_t)glyf.b.size());

  // cmap: format 4, one segment per mapped code.
  std::vector<std::pair<int, int>> map;
  for (int c = 32; c < 256; ++c)
    if (bi.abMap[c] > 1 || c == 32) map.push_back({c, bi.abMap[c]});
  Buf sub;
  // segs counts the closing 0xFFFF segment; sr becomes the largest power of two not above it, e.g.
  // 11 segments give sr 8, es 3 and a range shift of 6.
  int segs = (int)map.size() + 1, sr = 1, es = 0;
  while (sr * 2 <= segs) sr *= 2, ++es;
  sub.u16(4), sub.u16(16 + 8 * segs), sub.u16(0), sub.u16(2 * segs), sub.u16(2 * sr), sub.u16(es), sub.u16(2 * (segs - sr));
  for (auto& m : map) sub.u16(m.first);
  sub.u16(0xFFFF), sub.u16(0);
  for (auto& m : map) sub.u16(m.first);
  sub.u16(0xFFFF);
  // idDelta is the handle minus the code modulo 65536, idRangeOffset stays 0; the closing
  // segment's delta 1 takes 0xFFFF to glyph 0.
  for (auto& m : map) sub.u16((m.second - m.first) & 0xFFFF);
  sub.u16(1);
  for (int i = 0; i < segs; ++i) sub.u16(0);
  Buf cmap;
  // One encoding record, Windows platform 3 with Unicode BMP encoding 1, its subtable right after
  // the 12-byte header.
  cmap.u16(0), cmap.u16(1), cmap.u16(3), cmap.u16(1), cmap.u32(12);
  cmap.b.insert(cmap.b.end(), sub.b.begin(), sub.b.end());

  Buf head;
  // The checksum adjustment is written 0 here and patched once the whole file is summed.
  head.u32(0x00010000), head.u32(0x00010000), head.u32(0), head.u32(0x5F0F3CF5), head.u16(0x000B), head.u16(U(kEm));
  for (int i = 0; i < 4; ++i) head.u32(0);
  // The font box comes from the glyph boxes; the final fields choose long loca offsets.
  head.u16(xMin), head.u16(yMin), head.u16(xMax), head.u16(yMax), head.u16(0), head.u16(8), head.u16(2), head.u16(1),
      head.u16(0);

  Buf hhea;
  hhea.u32(0x00010000), hhea.u16(U(kAscent)), hhea.u16(-U(kDescent)), hhea.u16(0), hhea.u16(advMax), hhea.u16(0),
      hhea.u16(0), hhea.u16(xMax), hhea.u16(1), hhea.u16(0), hhea.u16(0);
  for (int i = 0; i < 4; ++i) hhea.u16(0);
  // Every glyph has a full advance and bearing in hmtx, so the metric count equals the glyph
  // count.
  hhea.u16(0), hhea.u16(n);

  Buf maxp;
  maxp.u32(0x00010000), maxp.u16(n), maxp.u16(maxPoints), maxp.u16(maxContours), maxp.u16(0), maxp.u16(0),
      maxp.u16(2);
  for (int i = 0; i < 8; ++i) maxp.u16(0);

  Buf os2;
  os2.u16(1), os2.u16(U(cell)), os2.u16(400), os2.u16(5), os2.u16(0);
  for (int i = 0; i < 10; ++i) os2.u16(0);
  os2.u16(0);
  for (int i = 0; i < 10; ++i) os2.u8(0);
  for (int i = 0; i < 4; ++i) os2.u32(0);
  os2.u8('Q'), os2.u8('V'), os2.u8(' '), os2.u8(' ');
  // The character range 32 to 255 matches the cmap, and the ascent and descent are given scaled
  // like the glyphs.
  os2.u16(0x40), os2.u16(32), os2.u16(255), os2.u16(U(kAscent)), os2.u16(-U(kDescent)), os2.u16(0),
      os2.u16(U(kAscent)), os2.u16(U(kDescent)), os2.u32(1), os2.u32(0);

  // The family name without spaces serves as the PostScript name and as the file name.
  std::string ps;
  for (char ch : family)
    if (ch != ' ') ps += ch;
  // Name IDs 1, 2, 4 and 6, all as Windows records in US English (0x409); the offsets run over the
  // strings in this order.
  std::vector<std::pair<int, std::vector<uint8_t>>> names = {
      {1, Utf16Be(family)}, {2, Utf16Be("Regular")}, {4, Utf16Be(family)}, {6, Utf16Be(ps)}};
  Buf name;
  name.u16(0), name.u16((int)names.size()), name.u16(6 + 12 * (int)names.size());
  int off = 0;
  for (auto& nm : names) {
    name.u16(3), name.u16(1), name.u16(0x409), name.u16(nm.first), name.u16((int)nm.second.size()), name.u16(off);
    off += (int)nm.second.size();
  }
  for (auto& nm : names) name.b.insert(name.b.end(), nm.second.begin(), nm.second.end());

  Buf post;
  // Version 3.0 carries no glyph names; the underline sits 100 em units down and is 50 thick,
  // scaled.
  post.u32(0x00030000), post.u32(0), post.u16(-U(100)), post.u16(U(50)), post.u32(0);
  for (int i = 0; i < 4; ++i) post.u32(0);

  // The tables stand in tag order, as the table directory requires; their data follows in the same
  // order.
  struct Table {
    const char* tag;
    std::vector<uint8_t>* data;
  } tables[] = {{"OS/2", &os2.b}, {"cmap", &cmap.b}, {"glyf", &glyf.b}, {"head", &head.b}, {"hhea", &hhea.b},
                {"hmtx", &hmtx.b}, {"loca", &loca.b}, {"maxp", &maxp.b}, {"name", &name.b}, {"post", &post.b}};
  int nt = (int)(sizeof(tables) / sizeof(tables[0]));
  Buf out;
  int tsr = 1, tes = 0;
  while (tsr * 2 <= nt) tsr *= 2, ++tes;
  // With 10 tables the search range is 16 x 8 = 128, the entry selector 3 and the range shift 32.
  out.u32(0x00010000), out.u16(nt), out.u16(16 * tsr), out.u16(tes), out.u16(16 * (nt - tsr));
  // Data begins past the 12-byte header and 16 bytes per directory entry; each table is padded to
  // 4 bytes, and the offsets step by the padded size.
  uint32_t at = 12 + 16 * nt;
  size_t headAt = 0;
  for (const Table& t : tables) {
    for (int i = 0; i < 4; ++i) out.u8(t.tag[i]);
    // The head checksum is taken while its adjustment is still 0.
    out.u32(CheckSum(*t.data)), out.u32(at), out.u32((uint32_t)t.data->size());
    if (t.data == &head.b) headAt = at;
    at += (uint32_t)((t.data->size() + 3) & ~size_t(3));
  }
  for (const Table& t : tables) {
    out.b.insert(out.b.end(), t.data->begin(), t.data->end());
    out.pad();
  }
  // The adjustment makes the whole file sum to the fixed TrueType value; it goes big-endian into
  // bytes 8 to 11 of head.
  uint32_t adjust = 0xB1B0AFBA - CheckSum(out.b);
  for (int i = 0; i < 4; ++i) out.b[headAt + 8 + i] = (uint8_t)(adjust >> (24 - 8 * i));

  std::string path = dir + "/" + ps + ".ttf";
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  bool ok = std::fwrite(out.b.data(), 1, out.b.size(), fp) == out.b.size();
  // A failed close counts as a failure as well as a short write.
  return std::fclose(fp) == 0 && ok;
}

}  // namespace

// Exit code 2 for wrong arguments, 1 at the first font that cannot be written, 0 when every family
// is written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvbarfont OUTDIR\n");
    return 2;
  }
  static const char* const kNames[] = {
      "JAN-8",      "JAN-8 Short",   "JAN-13",       "JAN-13 Short",     "Code39",     "Code39 Num",
      "Code39 CD",  "Code39 CD Num", "Code128",      "ITF",              "ITF Num",    "ITF CD",
      "ITF CD Num", "NW-7",          "NW-7 Num",     "NW-7 CD",          "NW-7 CD Num", "J-Postal Code",
      "UPC-A",      "UPC-E",         "EAN-8",        "EAN-13",           "Codabar",    "Codabar Num",
      "Codabar CD", "Codabar CD Num"};
  // kNames is read at id - QV_BAR_FIRST, so it needs one name for each id from QV_BAR_FIRST to
  // QV_BAR_LAST.
  for (WORD id = QV_BAR_FIRST; id <= QV_BAR_LAST; ++id) {
    if (!WriteFont(argv[1], id, std::string("Kalvo ") + kNames[id - QV_BAR_FIRST])) {
      std::fprintf(stderr, "qvbarfont: cannot write %s\n", kNames[id - QV_BAR_FIRST]);
      return 1;
    }
  }
  return 0;
}
