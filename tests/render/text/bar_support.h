// Support for the barcode reading tests and the sweep: the families with their text and what a
// reader gives for it, pages of symbols printed through the driver and painted from the stream,
// crops turned upright, the widths of the bars and spaces along a row, and zbarimg.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/dcdraw.h"
#include "tests/render/text/text_support.h"
#include "tests/support/hostrun.h"
#include "tests/support/rasterpage.h"

namespace qvtest {
namespace bar {

// A family of the barcode faces, its text and what the reader gives for it. The cell factor
// and module rule are those of the family table: module = cell x mul / div, cell = round(F x em
// / 1024).
struct Family {
  const char16_t* face;
  int least;              // least size in decipoints
  const char16_t* text;
  const char* read;       // the reader's symbology and data
  int digitAdvance, otherAdvance;  // screen advances in 1024ths of the em
  int F, mul, div;
};

// Every family but the postal code, which no reader at hand reads.
inline const std::vector<Family>& Families() {
  static const std::vector<Family> f = {
      {u"Kalvo JAN-8", 519, u"4901234", "EAN-8:49012347", 172, 172, 103, 1, 7},
      {u"Kalvo JAN-8 Short", 359, u"4901234", "EAN-8:49012347", 248, 248, 149, 1, 7},
      {u"Kalvo JAN-13", 599, u"490123456789", "EAN-13:4901234567894", 120, 120, 89, 1, 7},
      {u"Kalvo JAN-13 Short", 359, u"490123456789", "EAN-13:4901234567894", 200, 200, 149, 1, 7},
      {u"Kalvo Code39", 259, u"CODE39", "CODE-39:CODE39", 552, 552, 412, 10, 145},
      {u"Kalvo Code39 Num", 359, u"CODE39", "CODE-39:CODE39", 404, 404, 300, 10, 145},
      {u"Kalvo Code39 CD", 259, u"CODE39", "CODE-39:CODE39W", 592, 592, 412, 10, 145},
      {u"Kalvo Code39 CD Num", 359, u"CODE39", "CODE-39:CODE39W", 432, 432, 300, 10, 145},
      {u"Kalvo Code128", 259, u"A1234", "CODE-128:A1234", 234, 468, 312, 1, 11},
      {u"Kalvo ITF", 259, u"12345678", "I2/5:12345678", 296, 296, 228, 1, 8},
      {u"Kalvo ITF Num", 359, u"12345678", "I2/5:12345678", 212, 212, 164, 1, 8},
      {u"Kalvo ITF CD", 259, u"1234567", "I2/5:12345670", 336, 336, 228, 1, 8},
      {u"Kalvo ITF CD Num", 359, u"1234567", "I2/5:12345670", 240, 240, 164, 1, 8},
      {u"Kalvo NW-7", 259, u"A1234B", "Codabar:A1234B", 440, 440, 312, 1, 11},
      {u"Kalvo NW-7 Num", 359, u"A1234B", "Codabar:A1234B", 320, 320, 228, 1, 11},
      {u"Kalvo NW-7 CD", 259, u"1234", "Codabar:A12346A", 476, 476, 312, 1, 11},
      {u"Kalvo NW-7 CD Num", 359, u"1234", "Codabar:A12346A", 348, 348, 228, 1, 11},
      {u"Kalvo UPC-A", 599, u"12345678901", "UPC-A:123456789012", 132, 132, 89, 1, 7},
      {u"Kalvo UPC-E", 599, u"012345", "UPC-E:00123457", 144, 144, 89, 1, 7},
      {u"Kalvo EAN-8", 519, u"4901234", "EAN-8:49012347", 172, 172, 103, 1, 7},
      {u"Kalvo EAN-13", 599, u"490123456789", "EAN-13:4901234567894", 120, 120, 89, 1, 7},
      {u"Kalvo Codabar", 259, u"A1234B", "Codabar:A1234B", 440, 440, 312, 1, 11},
      {u"Kalvo Codabar Num", 359, u"A1234B", "Codabar:A1234B", 320, 320, 228, 1, 11},
      {u"Kalvo Codabar CD", 259, u"1234", "Codabar:A12346A", 476, 476, 312, 1, 11},
      {u"Kalvo Codabar CD Num", 359, u"1234", "Codabar:A12346A", 348, 348, 228, 1, 11},
  };
  return f;
}

// An upper bound of the symbol's length with its quiet zones, in ems.
inline double Length(const Family& f, const std::u16string& text) {
  // Cells of the text with its start, stop, guard and check characters, and both quiet zones;
  // or the screen characters' advances, when they reach further.
  const double cells = (double)text.size() + 6;
  double advances = 0;
  for (char16_t c : text) advances += c >= u'0' && c <= u'9' ? f.digitAdvance : f.otherAdvance;
  return std::max(cells * f.F, advances) / 1024 + 0.3;
}
inline double Length(const Family& f) { return Length(f, f.text); }

inline const Family* FamilyOf(const std::u16string& face) {
  for (const Family& f : Families())
    if (face == f.face) return &f;
  return nullptr;
}

inline std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The least em in dots at dpi whose size, round(em x 720 / dpi) decipoints, reaches the least.
inline int LeastEm(const Family& f, int dpi) {
  int em = 1;
  while ((em * 720 + dpi / 2) / dpi < f.least) ++em;
  return em;
}

// The module in dots at em: the smaller of the face's, F x em / 1024 x mul / div, and the
// layout's, cell x mul / div with the cell round(F x em / 1024).
inline double Module(const Family& f, int em) {
  const int cell = (f.F * em + 512) / 1024;
  return std::min((double)f.F * em / 1024, (double)cell) * f.mul / f.div;
}

inline bool HaveReader() { return std::system("zbarimg --version >/dev/null 2>&1") == 0; }

// The inked box of a part of the page (right and bottom inclusive); right < left without ink.
inline RECTL InkBox(const PrintedPage& p, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, p.width), y1 = std::min(y1, p.height);
  RECTL k = {x1, y1, x0 - 1, y0 - 1};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (x % 8 == 0 && x + 8 <= x1 && p.bits[(size_t)y * p.stride + x / 8] == 0xFF) {
        x += 7;
        continue;
      }
      if (!p.White(x, y))
        k = {std::min<LONG>(k.left, x), std::min<LONG>(k.top, y), std::max<LONG>(k.right, x),
             std::max<LONG>(k.bottom, y)};
    }
  return k;
}

// The inked box of a part of the page turned upright: the text of escapement e reads along x,
// its top up. Empty without ink.
inline PrintedPage Upright(const PrintedPage& p, LONG e, RECTL part) {
  const RECTL k = InkBox(p, part.left, part.top, part.right, part.bottom);
  PrintedPage u;
  if (k.right < k.left) return u;
  const bool across = e == 900 || e == 2700;
  u.width = (int)(across ? k.bottom - k.top + 1 : k.right - k.left + 1);
  u.height = (int)(across ? k.right - k.left + 1 : k.bottom - k.top + 1);
  u.stride = (u.width + 7) / 8;
  u.bits.assign((size_t)u.stride * u.height, 0xFF);
  for (int v = 0; v < u.height; ++v)
    for (int a = 0; a < u.width; ++a) {
      const LONG x = e == 900 ? k.left + v : e == 1800 ? k.right - a : e == 2700 ? k.right - v : k.left + a;
      const LONG y = e == 900 ? k.bottom - a : e == 1800 ? k.bottom - v : e == 2700 ? k.top + a : k.top + v;
      if (!p.White((int)x, (int)y)) u.bits[(size_t)v * u.stride + a / 8] &= (uint8_t)~(0x80 >> (a % 8));
    }
  return u;
}

// An upright page as a PBM file with a white margin of m dots.
inline void WritePbm(const std::string& path, const PrintedPage& u, int m = 40) {
  const int w = u.width + 2 * m, h = u.height + 2 * m;
  std::ofstream f(path, std::ios::binary);
  f << "P4\n" << w << " " << h << "\n";
  std::vector<char> row((size_t)(w + 7) / 8);
  for (int y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < w; ++x) {
      const int px = x - m, py = y - m;
      if (px >= 0 && py >= 0 && px < u.width && py < u.height && !u.White(px, py))
        row[(size_t)x / 8] |= (char)(0x80 >> (x % 8));
    }
    f.write(row.data(), (std::streamsize)row.size());
  }
}

// The widths of the bars and spaces along row y of an upright symbol, from its first ink to its
// last (bars at the even places).
inline std::vector<int> Runs(const PrintedPage& u, int y) {
  std::vector<int> runs;
  int first = 0, last = u.width - 1;
  while (first < u.width && u.White(first, y)) ++first;
  while (last >= first && u.White(last, y)) --last;
  for (int x = first; x <= last;) {
    const bool ink = !u.White(x, y);
    int n = 0;
    while (x <= last && !u.White(x, y) == ink) ++x, ++n;
    runs.push_back(n);
  }
  return runs;
}

// The row through the bars of an upright symbol: the bars fill its top, the human-readable
// line lies under them.
inline int BarRow(const PrintedPage& u) { return u.height / 4; }

// What the reader finds in each file, as "SYMBOLOGY:data" lines. Files go to one reader process
// in groups.
inline std::map<std::string, std::vector<std::string>> ReadAll(const std::string& dir,
                                                               const std::vector<std::string>& files) {
  std::map<std::string, std::vector<std::string>> found;
  for (size_t from = 0; from < files.size(); from += 200) {
    const std::string out = dir + "/read.xml";
    std::string cmd = "zbarimg --nodbus --xml -q -Supca.enable -Supce.enable -Si25.min=4";
    for (size_t i = from; i < files.size() && i < from + 200; ++i) cmd += " '" + files[i] + "'";
    cmd += " >'" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) == -1) return found;
    std::ifstream in(out);
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string source;
    for (size_t at = 0; at < xml.size();) {
      size_t s = xml.find("<source href='", at), y = xml.find("<symbol type='", at);
      if (s == std::string::npos && y == std::string::npos) break;
      if (s != std::string::npos && (y == std::string::npos || s < y)) {
        size_t e = xml.find('\'', s + 14);
        source = xml.substr(s + 14, e - s - 14);
        at = e;
        continue;
      }
      size_t te = xml.find('\'', y + 14);
      std::string type = xml.substr(y + 14, te - y - 14);
      size_t d = xml.find("<![CDATA[", te), de = xml.find("]]>", d);
      if (d == std::string::npos || de == std::string::npos) break;
      found[source].push_back(type + ":" + xml.substr(d + 9, de - d - 9));
      at = de;
    }
  }
  return found;
}

// How a symbol is sent: whole, split over calls at the screen advances, whole under a clip
// region of several rectangles that holds only part of its screen characters, or split with
// each call under that clip.
enum class Way { Whole, Split, Clipped, SplitClipped };
inline const char* WayName(Way w) {
  return w == Way::Whole ? "whole" : w == Way::Split ? "split" : w == Way::Clipped ? "clipped" : "splitclipped";
}

// One text call (in the face of the page's call, or its own).
struct Call {
  LONG x, y, escapement, em;
  std::u16string text;
  std::vector<RECTL> clip;  // none when empty
  bool opaque = false;
  const char16_t* face = nullptr;
};

// One symbol to print and check: the family's text, or text and what it reads as; cut (when
// given) into calls that begin at those characters, at the pen positions the engine gives them
// in one call of the whole text; under a clip region of clips rectangles along the text (when
// given, in place of the two of the ways).
struct Item {
  const Family* family;
  LONG em, escapement;
  Way way;
  std::u16string text = {};
  std::string read = {};
  std::vector<size_t> cuts = {};
  int clips = 0;
  std::vector<LONG> shifts = {};  // dots each call is moved along from its pen position
  std::u16string Text() const { return text.empty() ? std::u16string(family->text) : text; }
  std::string Read() const { return read.empty() ? std::string(family->read) : read; }
};

// An item in words: face, em, orientation and way, its own text, cuts and clip.
inline std::string Describe(const Item& it) {
  std::string s = Narrow(it.family->face) + " em " + std::to_string(it.em) + " at " + std::to_string(it.escapement);
  if (!it.text.empty()) s += " \"" + Narrow(it.text) + "\"";
  if (!it.cuts.empty()) {
    s += " cut at";
    for (size_t c : it.cuts) s += " " + std::to_string(c);
  } else {
    s += std::string(" ") + WayName(it.way);
  }
  if (it.clips) s += " under " + std::to_string(it.clips) + " rectangles";
  if (!it.shifts.empty()) {
    s += " moved by";
    for (LONG d : it.shifts) s += " " + std::to_string(d);
  }
  return s;
}

// p moved by d along the writing direction of escapement e.
inline POINTL Along(POINTL p, LONG e, LONG d) {
  if (e == 900) p.y -= d;
  else if (e == 1800) p.x -= d;
  else if (e == 2700) p.y += d;
  else p.x += d;
  return p;
}

// The screen advance of text in dots.
inline LONG Advance(const Family& f, const std::u16string& s, LONG em) {
  LONG units = 0;
  for (char16_t c : s) units += c >= u'0' && c <= u'9' ? f.digitAdvance : f.otherAdvance;
  return (units * em + 512) / 1024;
}

// The offsets of the pen positions the engine gives the characters of text in one call from
// the first character's, in face at em dots turned by escapement e, at dpi.
inline std::vector<POINTL> Pens(const char16_t* face, const std::u16string& text, LONG em, LONG e, int dpi) {
  std::vector<POINTL> pens;
  LOGFONTW lf = Face(face, em, e);
  FONTOBJ* f = QvEngCreateTrueTypeFont(&lf, dpi, dpi);
  if (!f) return pens;
  STROBJ* s = QvEngCreateString(nullptr, f, 0, 0, text.data(), (ULONG)text.size());
  if (s && s->pgp)
    for (ULONG i = 0; i < s->cGlyphs; ++i)
      pens.push_back({s->pgp[i].ptl.x - s->pgp[0].ptl.x, s->pgp[i].ptl.y - s->pgp[0].ptl.y});
  if (s) QvEngDeleteString(s);
  QvEngDeleteFont(f);
  return pens;
}

// Calls of text in face from (x, y), a new one at each cut (a character's index), each where
// the engine puts that character when the whole text is one call.
inline std::vector<Call> PenCalls(const char16_t* face, const std::u16string& text, LONG x, LONG y, LONG e, LONG em,
                                  int dpi, const std::vector<size_t>& cuts, const std::vector<RECTL>& clip = {}) {
  const std::vector<POINTL> pens = Pens(face, text, em, e, dpi);
  std::vector<Call> calls;
  if (pens.size() != text.size()) return calls;
  std::vector<size_t> at = {0};
  for (size_t c : cuts)
    if (c > at.back() && c < text.size()) at.push_back(c);
  at.push_back(text.size());
  for (size_t k = 0; k + 1 < at.size(); ++k)
    calls.push_back({x + pens[at[k]].x, y + pens[at[k]].y, e, em, text.substr(at[k], at[k + 1] - at[k]), clip, false,
                     face});
  return calls;
}

// The box from a0 to a1 along the writing direction of escapement e from (x, y), reaching
// across from top to the em below (x, y) as the text is turned.
inline RECTL AlongBox(LONG x, LONG y, LONG e, LONG em, LONG a0, LONG a1, LONG top) {
  const POINTL p0 = Along({x, y}, e, a0), p1 = Along({x, y}, e, a1);
  if (e == 0) return {p0.x, p0.y + top, p1.x, p0.y + em};
  if (e == 1800) return {p1.x, p0.y - em, p0.x, p0.y - top};
  if (e == 900) return {p0.x + top, p1.y, p0.x + em, p0.y};
  return {p0.x - em, p0.y, p0.x - top, p1.y};
}

// A clip region of n rectangles side by side along text from (x, y), over its screen cells,
// each a dot from the next and each reaching across from a different depth, so that the region
// holds as many rectangles as its bands.
inline std::vector<RECTL> AlongClip(const Family& f, const std::u16string& text, LONG x, LONG y, LONG e, LONG em,
                                    int n) {
  const LONG all = Advance(f, text, em);
  std::vector<RECTL> rects;
  for (int j = 0; j < n; ++j) rects.push_back(AlongBox(x, y, e, em, all * j / n + (j ? 1 : 0), all * (j + 1) / n, j % 3));
  return rects;
}

// The calls of a symbol sent as the item says from (x, y) at dpi: the way w of its family's
// text, split in two pieces each where the screen advances of the characters before it end,
// clipped by two rectangles side by side that hold the first three quarters and the rest of
// the screen characters' cells (a dot apart, so that no band of the region joins them into one
// rectangle); or its own cuts at the engine's pen positions, and its own clip of several
// rectangles.
inline std::vector<Call> Calls(const Item& it, LONG x, LONG y, int dpi) {
  const Family& f = *it.family;
  const LONG e = it.escapement, em = it.em;
  const std::u16string text = it.Text();
  const bool clipped = it.way == Way::Clipped || it.way == Way::SplitClipped;
  std::vector<RECTL> clip;
  if (it.clips > 0) clip = AlongClip(f, text, x, y, e, em, it.clips);
  else if (clipped) {
    // The rectangles meet three quarters along the text, inside the second piece of a split.
    const LONG all = Advance(f, text, em), half = all * 3 / 4;
    clip = {AlongBox(x, y, e, em, 0, half, 0), AlongBox(x, y, e, em, half + 1, all, 1)};
  }
  if (!it.cuts.empty()) {
    std::vector<Call> calls = PenCalls(f.face, text, x, y, e, em, dpi, it.cuts, clip);
    for (size_t k = 0; k < calls.size() && k < it.shifts.size(); ++k) {
      const POINTL p = Along({calls[k].x, calls[k].y}, e, it.shifts[k]);
      calls[k].x = p.x, calls[k].y = p.y;
    }
    return calls;
  }
  std::vector<Call> calls;
  if (it.way == Way::Split || it.way == Way::SplitClipped) {
    const std::u16string a = text.substr(0, text.size() / 2), b = text.substr(text.size() / 2);
    const POINTL q = Along({x, y}, e, Advance(f, a, em));
    calls.push_back({x, y, e, em, a, clip, false, f.face});
    calls.push_back({q.x, q.y, e, em, b, clip, false, f.face});
    return calls;
  }
  calls.push_back({x, y, e, em, text, clip, false, f.face});
  return calls;
}

// ---- Seeded texts and splits

// The check digit of digits that a symbol of the EAN, UPC and interleaved families appends:
// weights 3 and 1 from the rightmost digit on.
inline char CheckDigit(const std::string& digits) {
  int sum = 0, w = 3;
  for (size_t i = digits.size(); i-- > 0; w = 4 - w) sum += (digits[i] - '0') * w;
  return (char)('0' + (10 - sum % 10) % 10);
}

// The check character of Code 39: the sum of the characters' values modulo 43.
inline char Code39Check(const std::string& text) {
  static const char kSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
  int sum = 0;
  for (char c : text) sum += (int)(std::char_traits<char>::find(kSet, 43, c) - kSet);
  return kSet[sum % 43];
}

// The check character of NW-7 over the start, data and stop characters: what brings their sum
// to a multiple of 16.
inline char Nw7Check(const std::string& text) {
  static const char kSet[] = "0123456789-$:/.+ABCD";
  int sum = 0;
  for (char c : text) sum += (int)(std::char_traits<char>::find(kSet, 20, c) - kSet);
  return kSet[(16 - sum % 16) % 16];
}

// A text of family f drawn by rng and what a reader gives for it, the check characters by the
// symbologies' own rules: the fixed lengths of the EAN and UPC families (UPC-E: the family's
// own text), any length from 3 up to most characters for the others.
inline std::pair<std::u16string, std::string> DrawText(const Family& f, std::mt19937& rng, size_t most) {
  const std::string read = f.read, kind = read.substr(0, read.find(':') + 1);
  const bool cd = std::u16string(f.face).find(u" CD") != std::u16string::npos;
  auto pick = [&](const char* set) { return set[rng() % std::char_traits<char>::length(set)]; };
  auto digits = [&](size_t n) {
    std::string d;
    while (d.size() < n) d += pick("0123456789");
    return d;
  };
  const size_t n = 3 + rng() % (std::max<size_t>(most, 3) - 2);
  std::string text, value;
  if (kind == "EAN-8:" || kind == "EAN-13:" || kind == "UPC-A:") {
    // A leading 0 would make an EAN-13 a UPC-A to the reader.
    text = kind == "EAN-8:" ? digits(7) : kind == "UPC-A:" ? digits(11) : pick("123456789") + digits(11);
    value = text + CheckDigit(text);
  } else if (kind == "CODE-39:") {
    while (text.size() < n) text += pick("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    value = cd ? text + Code39Check(text) : text;
  } else if (kind == "CODE-128:") {
    while (text.size() < n) text += pick("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    value = text;
  } else if (kind == "I2/5:") {
    // Whole pairs, the check digit included, and at least two of them: the reader takes no less.
    text = digits(cd ? std::max<size_t>(n | 1, 3) : std::max<size_t>((n + 1) / 2 * 2, 4));
    value = cd ? text + CheckDigit(text) : text;
  } else if (kind == "Codabar:") {
    // Four characters at least with the start and stop: the reader takes no less.
    const std::string data = digits(cd ? n : std::max<size_t>(n - 2, 2));
    if (cd) {
      text = data;
      value = "A" + data + Nw7Check("A" + data + "A") + "A";
    } else {
      text = pick("ABCD") + data + pick("ABCD");
      value = text;
    }
  } else {
    return {f.text, read};
  }
  return {std::u16string(text.begin(), text.end()), kind + value};
}

// Cuts of a text of n characters into calls: where the second to the last call begins.
inline std::vector<size_t> DrawCuts(size_t n, size_t calls, std::mt19937& rng) {
  std::vector<size_t> cuts;
  if (n < 2) return cuts;
  calls = std::min(std::max<size_t>(calls, 2), n);
  std::vector<size_t> all;
  for (size_t i = 1; i < n; ++i) all.push_back(i);
  std::shuffle(all.begin(), all.end(), rng);
  cuts.assign(all.begin(), all.begin() + (long)(calls - 1));
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// The most characters of family f at em dots whose symbol, turned any way, fits a page at dpi.
inline size_t MostChars(const Family& f, LONG em, int dpi) {
  const double room = dpi * 7.0 - 0.6 * em;
  const double cells = room / (std::max({f.F, f.digitAdvance, f.otherAdvance}) * (double)em / 1024) - 6;
  return (size_t)std::max(2.0, std::min(24.0, cells));
}

// A symbol of family f at dpi and escapement e drawn by rng: an em from the least size to
// twice it, a text, its cuts into calls (2, 3, one a character, or any count between) and a clip
// of several rectangles or none, as `kind` (0 to 7) chooses.
inline Item DrawItem(const Family& f, int dpi, LONG e, int kind, std::mt19937& rng) {
  const int least = LeastEm(f, dpi);
  const LONG em = least + (LONG)(rng() % (unsigned)(least + 1));
  auto [text, read] = DrawText(f, rng, MostChars(f, em, dpi));
  const size_t n = text.size(), k = kind % 4;
  const size_t calls = k == 0 ? 2 : k == 1 ? 3 : k == 2 ? n : 2 + rng() % std::max<size_t>(n - 1, 1);
  Item it{&f, em, e, Way::Split, text, read, DrawCuts(n, calls, rng)};
  if (kind >= 4) it.clips = 2 + (int)(rng() % 11);
  return it;
}

// The seed of the drawn tables: QV_BAR_SEED, else a fixed one.
inline unsigned TableSeed() {
  const char* v = std::getenv("QV_BAR_SEED");
  return v && *v ? (unsigned)std::strtoul(v, nullptr, 10) : 47u;
}

// A text test that prints pages of barcode calls and paints them from the stream.
class BarPageTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    Install(1);
    dir_ = PrivateDir("barread");
  }
  void TearDown() override {
    if (!std::getenv("QV_KEEP")) RemoveDir(dir_);
    TextTest::TearDown();
  }
  // The device mode at dpi (300 or 600), printer path commands on or off.
  Devmode AtDpi(int dpi, bool pathCommands = true) {
    return Make([&](Devmode& d) {
      d.dm.dmPrintQuality = (short)(dpi == 300 ? DMRES_MEDIUM : DMRES_HIGH);
      const WORD flags = d.priv()->wGraphicsFlags;
      d.priv()->wGraphicsFlags = (WORD)(pathCommands ? flags | 0x40 : flags & ~0x40);
    });
  }
  // One page with the calls; before them, black boxes (the background of opaque calls).
  PrintedPage Print(const char16_t* face, const std::vector<Call>& calls, const Devmode* dm,
                    const std::vector<RECTL>& black = {}, CLIPOBJ* path = nullptr) {
    PrintedPage none;
    QvDC* dc = Open(dm);
    EXPECT_NE(dc, nullptr);
    if (!dc) return none;
    PDEV* pdev = (PDEV*)QvEngPdev(dc);
    const int w = pdev->page.lPrintWidth, h = pdev->page.lPrintHeight;
    bool ok = QvEngStartDoc(dc, u"bar", nullptr) && QvEngStartPage(dc);
    for (const RECTL& r : black) {
      const POINTL pts[5] = {
          {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
      const BYTE types[5] = {QV_PT_MOVETO, QV_PT_LINETO, QV_PT_LINETO, QV_PT_LINETO,
                             (BYTE)(QV_PT_LINETO | QV_PT_CLOSEFIGURE)};
      ok = ok && QvEngDrawPath(dc, pts, types, 5, nullptr, 0, nullptr, 0x000000, 0x0D0D, FP_ALTERNATEMODE,
                               QV_DRAW_FILL, nullptr);
    }
    for (const Call& c : calls) {
      LOGFONTW lf = Face(c.face ? c.face : face, c.em, c.escapement);
      CLIPOBJ* pco = path;
      if (!c.clip.empty()) pco = QvEngCreateClipRects(c.clip.data(), (ULONG)c.clip.size());
      ok = ok && QvEngTextOut(dc, &lf, c.x, c.y, c.text.data(), (ULONG)c.text.size(), 0, c.opaque, 0xFFFFFF, pco);
      if (!c.clip.empty()) QvEngDeleteClip(pco);
    }
    ok = ok && QvEngEndPage(dc) && QvEngEndDoc(dc);
    EXPECT_TRUE(ok) << QvEngLastFailure();
    QvEngDeleteDC(dc);
    if (!ok) return none;
    const std::string stream = ReadFile(QvPlatformLastJobFile());
    bytes_ = stream.size();
    // QV_BAR_STREAM=FILE keeps the stream of the last page printed, for a look with printhost dump.
    if (const char* keep = std::getenv("QV_BAR_STREAM")) std::ofstream(keep, std::ios::binary) << stream;
    PrintedPage page = PaintStream(stream, w, h);
    EXPECT_TRUE(page.problems.empty()) << page.problems[0];
    return page;
  }
  // What became of one symbol.
  struct Outcome {
    LONG em = 0;
    std::vector<std::string> read;  // what the reader found
    std::string want;
    int narrowest = 0;              // the narrowest bar or space in dots
    std::string runs;               // the widths of the bars and spaces
    double module = 0;
    std::string problem;            // no symbol, or one reaching out of its place
    bool ok() const {
      return problem.empty() && read == std::vector<std::string>{want} && narrowest + 1e-9 >= module - 1;
    }
    // A value read that is not the text's: worse than no value.
    bool misread() const {
      for (const std::string& r : read)
        if (r != want) return true;
      return false;
    }
    std::string Why() const {
      if (misread()) {
        std::string s = "MISREAD as";
        for (const std::string& r : read) s += " " + r;
        return s + " (the text is " + want + ")";
      }
      if (!problem.empty()) return problem;
      std::string s;
      if (read != std::vector<std::string>{want}) {
        s = "read";
        for (const std::string& r : read) s += " " + r;
        if (read.empty()) s += " nothing";
      }
      if (narrowest + 1e-9 < module - 1) {
        char b[96];
        std::snprintf(b, sizeof b, "%sa bar or space of %d dots, module %.2f", s.empty() ? "" : "; ", narrowest,
                      module);
        s += b;
      }
      return s;
    }
  };
  // The symbols of family f at each em, sent the way w at escapement e and dpi.
  std::vector<Outcome> Sweep(const Family& f, int dpi, LONG e, Way w, const std::vector<LONG>& ems) {
    std::vector<Item> items;
    for (LONG em : ems) items.push_back({&f, em, e, w});
    return Check(items, dpi);
  }
  // The symbols printed at dpi, as many on a page as fit (each in a place of its own, in rows),
  // each read back and measured along a row through its bars.
  std::vector<Outcome> Check(const std::vector<Item>& items, int dpi) {
    std::vector<Outcome> out;
    const Devmode dm = AtDpi(dpi);
    // The printable area of the page at dpi (A4 less margins).
    const int pageW = dpi * 790 / 100, pageH = dpi * 1130 / 100;
    size_t at = 0;
    int file = 0;
    while (at < items.size()) {
      std::vector<Call> calls;
      std::vector<RECTL> places;
      std::vector<size_t> of;
      int x = 0, y = 0, rowH = 0;
      for (; at < items.size(); ++at) {
        const Item& it = items[at];
        const int margin = 20 + (int)it.em / 5;
        const int length = (int)(Length(*it.family, it.Text()) * it.em);
        // Long symbols stack rows of bars to 15 percent of their length.
        const int len = length + 2 * margin;
        const int deep = std::max((int)(it.em * 13 / 10), length * 3 / 20 + (int)(it.em * 9 / 10)) + 2 * margin;
        const bool turned = it.escapement == 900 || it.escapement == 2700;
        const int cw = turned ? deep : len, ch = turned ? len : deep;
        if (x + cw > pageW) x = 0, y += rowH, rowH = 0;
        if (y + ch > pageH) {
          if (!places.empty()) break;
          ADD_FAILURE() << "a symbol larger than the page";
          ++at;
          break;
        }
        const LONG e = it.escapement;
        const bool right = e == 1800 || e == 2700, bottom = e == 1800 || e == 900;
        const LONG ox = right ? x + cw - margin : x + margin, oy = bottom ? y + ch - margin : y + margin;
        for (const Call& c : Calls(it, ox, oy, dpi)) calls.push_back(c);
        places.push_back({x, y, x + cw, y + ch});
        of.push_back(at);
        x += cw, rowH = std::max(rowH, ch);
      }
      const PrintedPage page = Print(u"", calls, &dm);
      std::vector<std::string> files;
      std::vector<size_t> index;
      for (size_t i = 0; i < places.size(); ++i) {
        const Item& it = items[of[i]];
        Outcome o;
        o.em = it.em;
        o.want = it.Read();
        o.module = Module(*it.family, (int)it.em);
        const RECTL& c = places[i];
        const RECTL ink = page.width ? InkBox(page, c.left, c.top, c.right, c.bottom) : RECTL{0, 0, -1, -1};
        if (ink.right < ink.left) o.problem = "no ink";
        else if (ink.left <= c.left + 2 || ink.top <= c.top + 2 || ink.right >= c.right - 3 ||
                 ink.bottom >= c.bottom - 3)
          o.problem = "ink at the edge of its place";
        if (o.problem.empty()) {
          const PrintedPage u = Upright(page, it.escapement, c);
          const std::vector<int> runs = Runs(u, BarRow(u));
          o.narrowest = runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
          for (int r : runs) o.runs += std::to_string(r) + " ";
          const std::string name = dir_ + "/" + std::to_string(file++) + ".pbm";
          WritePbm(name, u);
          files.push_back(name);
          index.push_back(out.size());
        }
        out.push_back(o);
      }
      std::map<std::string, std::vector<std::string>> found = ReadAll(dir_, files);
      for (size_t i = 0; i < files.size(); ++i) {
        out[index[i]].read = found[files[i]];
        if (!std::getenv("QV_KEEP")) std::remove(files[i].c_str());
      }
    }
    return out;
  }
  std::string dir_;
  size_t bytes_ = 0;  // the bytes of the last job printed
};

}  // namespace bar
}  // namespace qvtest
