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
inline double Length(const Family& f) {
  // Cells of the text with its start, stop, guard and check characters, and both quiet zones.
  const double cells = (double)std::char_traits<char16_t>::length(f.text) + 6;
  return cells * f.F / 1024 + 0.3;
}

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

// One symbol to print and check.
struct Item {
  const Family* family;
  LONG em, escapement;
  Way way;
};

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

// The calls of a symbol of family f sent the way w from (x, y): split in two pieces each where the
// screen advances of the characters before it end; clipped by two rectangles side by side that
// hold the first three quarters and the rest of the screen characters' cells (a dot apart, so
// that no band of the region joins them into one rectangle).
inline std::vector<Call> Calls(const Family& f, LONG x, LONG y, LONG e, LONG em, Way w) {
  const std::u16string text = f.text;
  std::vector<Call> calls;
  Call c{x, y, e, em, text, {}};
  if (w == Way::Clipped || w == Way::SplitClipped) {
    // The rectangles meet three quarters along the text, inside the second piece of a split.
    const LONG all = Advance(f, text, em), half = all * 3 / 4;
    // Along: [0, half) and [half, all); across: the em below (x, y) as the text is turned.
    auto box = [&](LONG a0, LONG a1, LONG top) {
      const POINTL p0 = Along({x, y}, e, a0), p1 = Along({x, y}, e, a1);
      RECTL r;
      if (e == 0) r = {p0.x, p0.y + top, p1.x, p0.y + em};
      else if (e == 1800) r = {p1.x, p0.y - em, p0.x, p0.y - top};
      else if (e == 900) r = {p0.x + top, p1.y, p0.x + em, p0.y};
      else r = {p0.x - em, p0.y, p0.x - top, p1.y};
      return r;
    };
    c.clip = {box(0, half, 0), box(half + 1, all, 1)};
  }
  if (w == Way::Split || w == Way::SplitClipped) {
    const std::u16string a = text.substr(0, text.size() / 2), b = text.substr(text.size() / 2);
    const POINTL q = Along({x, y}, e, Advance(f, a, em));
    calls.push_back({x, y, e, em, a, c.clip});
    calls.push_back({q.x, q.y, e, em, b, c.clip});
    return calls;
  }
  calls.push_back(c);
  return calls;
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
    std::string Why() const {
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
        const int len = (int)(Length(*it.family) * it.em) + 2 * margin, deep = (int)(it.em * 13 / 10) + 2 * margin;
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
        for (Call c : Calls(*it.family, ox, oy, e, it.em, it.way)) {
          c.face = it.family->face;
          calls.push_back(c);
        }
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
        o.want = it.family->read;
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
};

}  // namespace bar
}  // namespace qvtest
