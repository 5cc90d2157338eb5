// The raster interpreter: image and rectangle commands of a printer stream painted onto a page.
#include "tests/support/rasterpage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "tests/support/bytestream.h"
#include "tests/support/imagedecode.h"

namespace qvtest {
namespace {

long Num(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

struct Painter {
  PrintedPage& page;
  long cx = 0, cy = 0;
  long clipL = 0, clipT = 0, clipR = 0, clipB = 0;  // right and bottom exclusive
  int rop = -1;           // raster operation of wfE, -1 before any
  int bk = 0;             // owE value
  int pen = 0, brush = 0; // 1 white, 0 black
  long brushPattern = -1; // the brush's pattern number (spE 0;1;n), -1 a solid brush
  long penPattern = -1;   // the pen's (spE 1;1;n): the pattern of an image's raster operation
  // Patterns the printer holds (sp{E), by number: side, rows of ink bits.
  struct Pattern {
    long w = 0, h = 0;
    std::string bits;
  };
  std::map<long, Pattern> patterns;
  // The clip path (capG) until 1cmE: one flag a dot, empty none.
  std::vector<uint8_t> clipPath;
  int compression = 0;    // bcI
  long markX = 0, markY = 0;  // 1mP
  // Glyphs the printer holds, by download number: width, height and ink rows.
  struct Held {
    long w = 0, h = 0;
    std::vector<uint8_t> bits;
  };
  std::map<long, Held> held;
  // A raster image begun by brI or srI, waiting for its data.
  int rasterMode = 0;
  long rasterW = 0, rasterH = 0;

  explicit Painter(PrintedPage& p) : page(p) {
    clipR = p.width;
    clipB = p.height;
  }

  bool InClip(long x, long y) const {
    return x >= clipL && x < clipR && y >= clipT && y < clipB && x >= 0 && y >= 0 && x < page.width &&
           y < page.height && (clipPath.empty() || clipPath[(size_t)y * page.width + x]);
  }
  // The brush or the pen at a dot: a pattern repeats from the page's origin, its ink black.
  int Brush(long x, long y) const { return Paint(brushPattern, brush, x, y); }
  int Pen(long x, long y) const { return Paint(penPattern, pen, x, y); }
  int Paint(long pattern, int solid, long x, long y) const {
    if (pattern < 0) return solid;
    auto p = patterns.find(pattern);
    if (p == patterns.end() || p->second.w <= 0 || p->second.h <= 0) return solid;
    const long px = x % p->second.w, py = y % p->second.h;
    const size_t at = (size_t)py * (size_t)((p->second.w + 7) / 8) + (size_t)px / 8;
    if (at >= p->second.bits.size()) return 1;
    return ((uint8_t)p->second.bits[at] >> (7 - px % 8)) & 1 ? 0 : 1;
  }
  // A dot of the brush's area: through the raster operation, or the brush itself, a pattern's
  // other dots kept under the transparent background mode.
  void Fill(long x, long y) {
    if (!InClip(x, y)) return;
    const int b = Brush(x, y);
    if (rop >= 0) Set(x, y, Rop3(b, 0, Get(x, y)));
    else if (b == 0 || brushPattern < 0 || bk == 2) Set(x, y, b);
  }
  int Get(long x, long y) const { return page.White((int)x, (int)y) ? 1 : 0; }
  void Set(long x, long y, int white) {
    uint8_t& b = page.bits[(size_t)y * page.stride + x / 8];
    const uint8_t bit = (uint8_t)(0x80 >> (x % 8));
    b = white ? (uint8_t)(b | bit) : (uint8_t)(b & ~bit);
  }
  int Rop3(int p, int s, int d) const { return (rop >> (p * 4 + s * 2 + d)) & 1; }

  // Rows of ink bits (1 ink), rowBytes a row, at the current point.
  void Image(const std::vector<uint8_t>& raw, long w, long h) {
    const size_t rowBytes = (size_t)(w + 7) / 8;
    for (long y = 0; y < h; ++y) {
      for (long x = 0; x < w; ++x) {
        const long px = cx + x, py = cy + y;
        if (!InClip(px, py)) continue;
        const int ink = (raw[(size_t)y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        if (rop >= 0) {
          Set(px, py, Rop3(Pen(px, py), ink ? 0 : 1, Get(px, py)));
        } else if (ink) {
          Set(px, py, pen);
        } else if (bk == 2) {
          Set(px, py, 1);
        }
      }
    }
    ++page.images;
  }

  void Rect(long l, long t, long r, long b) {
    for (long y = std::max(t, 0L); y <= b && y < page.height; ++y)
      for (long x = std::max(l, 0L); x <= r && x < page.width; ++x) Fill(x, y);
    ++page.rects;
  }

  // The dots a set of figures covers, vertices on dot centres: those inside under the fill
  // rule (winding or alternate) and those on an edge. Curves are followed as 32 lines each.
  long coverTop = 0, coverBottom = -1;  // rows of the last cover
  std::vector<uint8_t> Cover(const std::vector<qvstream::Figure>& figures, bool winding) {
    struct Edge {
      double x0, y0, x1, y1;
    };
    std::vector<Edge> edges;
    for (const qvstream::Figure& f : figures) {
      if (f.points.empty()) continue;
      std::vector<std::pair<double, double>> pts = {{(double)f.points[0].x, (double)f.points[0].y}};
      for (size_t i = 1; i < f.points.size();) {
        if (f.types[i - 1] == 'B' && i + 2 < f.points.size()) {
          const double x0 = pts.back().first, y0 = pts.back().second;
          const double x1 = f.points[i].x, y1 = f.points[i].y, x2 = f.points[i + 1].x, y2 = f.points[i + 1].y;
          const double x3 = f.points[i + 2].x, y3 = f.points[i + 2].y;
          for (int k = 1; k <= 32; ++k) {
            const double t = k / 32.0, u = 1 - t;
            pts.push_back({u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
                           u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3});
          }
          i += 3;
        } else {
          pts.push_back({(double)f.points[i].x, (double)f.points[i].y});
          ++i;
        }
      }
      for (size_t i = 0; i < pts.size(); ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        edges.push_back(Edge{a.first, a.second, b.first, b.second});
      }
    }
    double top = 1e18, bottom = -1e18;
    for (const Edge& e : edges) top = std::min({top, e.y0, e.y1}), bottom = std::max({bottom, e.y0, e.y1});
    coverTop = std::max(0L, (long)std::ceil(top));
    coverBottom = std::min((long)page.height - 1, (long)std::floor(bottom));
    // Rows coverTop to coverBottom only.
    std::vector<uint8_t> on(coverBottom >= coverTop ? (size_t)page.width * (size_t)(coverBottom - coverTop + 1) : 0, 0);
    auto mark = [&](long x, long y) {
      if (x >= 0 && x < page.width) on[(size_t)(y - coverTop) * page.width + x] = 1;
    };
    for (long y = coverTop; y <= coverBottom; ++y) {
      const double cy = (double)y;
      std::vector<std::pair<double, int>> cross;
      for (const Edge& e : edges) {
        if (e.y0 == e.y1) {
          if (e.y0 == cy)
            for (long x = (long)std::ceil(std::min(e.x0, e.x1)); x <= (long)std::floor(std::max(e.x0, e.x1)); ++x)
              mark(x, y);
          continue;
        }
        const double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
        if (cy < lo || cy > hi) continue;
        const double x = e.x0 + (cy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
        if (std::floor(x) == x) mark((long)x, y);
        if (cy < hi) cross.push_back({x, e.y1 > e.y0 ? 1 : -1});  // each edge counts once, bottom open
      }
      std::sort(cross.begin(), cross.end());
      int count = 0;
      for (size_t k = 0; k + 1 < cross.size(); ++k) {
        count += cross[k].second;
        const bool inside = winding ? count != 0 : (k % 2) == 0;
        if (!inside) continue;
        for (long x = (long)std::ceil(cross[k].first); x <= (long)std::floor(cross[k + 1].first); ++x) mark(x, y);
      }
    }
    return on;
  }

  // A gray image at the current point, opaque: levels of 128 and above white. The target is
  // the image command's size, or the image's own when it gives none.
  void Gray(const GrayPicture& g) {
    const long tw = g.targetWidth > 0 ? g.targetWidth : (long)g.width;
    const long th = g.targetHeight > 0 ? g.targetHeight : (long)g.rows;
    if (!g.width || !g.rows || g.pixels.size() < g.width * g.rows) return;
    for (long y = 0; y < th; ++y)
      for (long x = 0; x < tw; ++x) {
        const long px = cx + x, py = cy + y;
        if (!InClip(px, py)) continue;
        const size_t sx = (size_t)x * g.width / (size_t)tw, sy = (size_t)y * g.rows / (size_t)th;
        Set(px, py, g.pixels[sy * g.width + sx] >= 128 ? 1 : 0);
      }
    ++page.grays;
  }

  // A drawing of the vector commands: fills painted with the brush, clip paths taken, strokes
  // counted as left unpainted.
  void Drawing(const qvstream::Drawing& d) {
    using qvstream::FigureForm;
    if (d.form == FigureForm::Rectangle) return;  // painted as rG
    if (d.clip) {
      const std::vector<uint8_t> on = Cover(d.figures, false);
      clipPath.assign((size_t)page.width * page.height, 0);
      if (!on.empty()) std::copy(on.begin(), on.end(), clipPath.begin() + (ptrdiff_t)coverTop * page.width);
      return;
    }
    const bool path = d.form == FigureForm::PrinterPath;
    const bool fill = path ? d.drawMode >= 1 : d.drawMode >= 1 && d.form != FigureForm::Polyline;
    const bool stroke = path ? d.drawMode == 0 || d.drawMode >= 3 : d.drawMode != 1;
    if (stroke) ++page.strokes;
    if (!fill) return;
    const bool winding = path ? d.drawMode == 1 || d.drawMode == 3 : d.fillMode == 1;
    const std::vector<uint8_t> on = Cover(d.figures, winding);
    for (long y = coverTop; y <= coverBottom; ++y)
      for (long x = 0; x < page.width; ++x)
        if (on[(size_t)(y - coverTop) * page.width + x]) Fill(x, y);
    ++page.fills;
  }

  void Problem(const qvstream::Item& it, const std::string& why) {
    page.problems.push_back(it.name + " at " + std::to_string(it.offset) + ": " + why);
  }

  // Decodes the data of a bit image or a download of w x h dots under the compression.
  bool Bits(const qvstream::Item& it, long w, long h, std::vector<uint8_t>* bits) {
    const uint8_t* data = (const uint8_t*)it.data.data();
    const size_t raw = (size_t)(w + 7) / 8 * (size_t)h;
    if (compression == 3) {
      std::string e = DecodeRunLength(data, it.data.size(), raw, bits);
      if (!e.empty()) {
        Problem(it, e);
        return false;
      }
      return true;
    }
    if (it.data.size() != raw) {
      Problem(it, "size " + std::to_string(it.data.size()));
      return false;
    }
    bits->assign(data, data + raw);
    return true;
  }

  // The glyph commands, which act on every page; true when the item was one.
  bool Glyph(const qvstream::Item& it, bool paint) {
    const auto& p = it.params;
    auto n = [&](size_t i) { return i < p.size() ? Num(p[i]) : 0; };
    const std::string& name = it.name;
    if (name == "ibI") {
      page.numbers = n(0);
    } else if (name == "bcI") {
      compression = (int)n(0);
    } else if (name == "db{I") {
      const long number = n(1), w = n(2), h = n(3);
      if (number < 1 || (page.numbers >= 0 && number > page.numbers) || number == 1010 || number == 1020)
        Problem(it, "number " + std::to_string(number) + " outside the printer's numbers");
      if (n(0) == 0 && w == 0 && h == 0) {
        if (!held.erase(number)) Problem(it, "drop of number " + std::to_string(number) + " not held");
        if (paint) ++page.drops;
        return true;
      }
      if (held.count(number)) Problem(it, "download over held number " + std::to_string(number));
      Held g;
      g.w = w;
      g.h = h;
      if (!Bits(it, w, h, &g.bits)) return true;
      held[number] = std::move(g);
      if (paint) {
        ++page.downloads;
        page.downloadNumbers.push_back(number);
      }
    } else if (name == "dbI") {
      if (!paint) return true;
      auto g = held.find(n(0));
      if (g == held.end()) {
        Problem(it, "print of number " + p[0] + " not held");
        return true;
      }
      Image(g->second.bits, g->second.w, g->second.h);
      ++page.printed;
    } else {
      return false;
    }
    return true;
  }

  void Command(const qvstream::Item& it) {
    const auto& p = it.params;
    auto n = [&](size_t i) { return i < p.size() ? Num(p[i]) : 0; };
    const std::string& name = it.name;
    const uint8_t* data = (const uint8_t*)it.data.data();
    if (name == "X") {
      cx = n(0);
    } else if (name == "Y") {
      cy = n(0);
    } else if (name == "H") {
      cx += n(0);
    } else if (name == "V") {
      cy += n(0);
    } else if (name == "mP" && n(0) == 1) {
      markX = cx, markY = cy;
    } else if (name == "cP" && n(0) == 1 && n(1) == 0) {
      cx = markX, cy = markY;
    } else if (name == "caE") {
      clipL = n(0), clipT = n(1), clipR = n(2), clipB = n(3);
    } else if (name == "wfE") {
      rop = (int)n(1) & 0xFF;
    } else if (name == "owE") {
      bk = (int)n(0);
    } else if (name == "spE") {
      // Target (0 brush, 1 pen), kind 0 and the gray percent, or kind 1 and a pattern number.
      if (n(1) == 0) (n(0) == 1 ? pen : brush) = n(2) == 0 ? 1 : 0;
      (n(0) == 1 ? penPattern : brushPattern) = n(1) == 1 ? n(2) : -1;
    } else if (name == "ccE") {
      // 1; target; gray level, 255 white.
      if (n(1) == 1) pen = n(2) == 255 ? 1 : 0;
      else brush = n(2) == 255 ? 1 : 0;
    } else if (name == "sp{E") {
      // bytes; number; width; height: rows of ink bits.
      Pattern pat;
      pat.w = n(2);
      pat.h = n(3);
      pat.bits = it.data;
      if ((size_t)((pat.w + 7) / 8 * pat.h) != it.data.size()) return Problem(it, "pattern size " + p[0]);
      patterns[n(1)] = pat;
    } else if (name == "cmE" && n(0) == 1) {
      clipPath.clear();
    } else if (name == "bi{I") {
      const long w = n(1), h = n(2);
      std::vector<uint8_t> bits;
      if (Bits(it, w, h, &bits)) Image(bits, w, h);
    } else if (name == "brI" || name == "srI") {
      rasterMode = (int)n(0);
      rasterW = n(1);
      rasterH = n(2);
    } else if (name == "r{I") {
      if (!rasterMode) return Problem(it, "raster data without a raster image");
      std::vector<uint8_t> bits;
      const size_t rowBytes = (size_t)(rasterW + 7) / 8;
      std::string e = rasterMode == 4 ? DecodeMode4(data, it.data.size(), rowBytes, (size_t)rasterH, &bits)
                                      : DecodeMode5(data, it.data.size(), rowBytes, (size_t)rasterH, &bits);
      if (!e.empty()) return Problem(it, e);
      if (rasterMode == 5 && n(1) != rasterH) return Problem(it, "rows " + p[1]);
      Image(bits, rasterW, rasterH);
    } else if (name == "erI") {
      rasterMode = 0;
    } else if (name == "rG") {
      Rect(n(0), n(1), n(2), n(3));
    }
  }
};

}  // namespace

PrintedPage PaintStream(const std::string& stream, int width, int height, int pageIndex) {
  PrintedPage page;
  page.width = width;
  page.height = height;
  page.stride = (width + 7) / 8;
  page.bits.assign((size_t)page.stride * height, 0xFF);
  Painter painter(page);
  int current = 0;
  const std::vector<qvstream::Item> items = qvstream::Parse(stream);
  const qvstream::Geometry geometry = qvstream::DecodeGeometry(items);
  for (const std::string& e : geometry.errors) page.problems.push_back(e);
  size_t next = 0;  // the next drawing
  GrayPicture gray;  // the gray image begun, painted at its end
  bool grayPending = false;
  for (size_t index = 0; index < items.size(); ++index) {
    const qvstream::Item& it = items[index];
    while (next < geometry.drawings.size() && geometry.drawings[next].item < index) ++next;
    if (current == pageIndex)
      for (; next < geometry.drawings.size() && geometry.drawings[next].item == index; ++next)
        painter.Drawing(geometry.drawings[next]);
    if (it.kind == qvstream::ItemKind::Raw && it.data.find('\x0C') != std::string::npos) {
      if (++current > pageIndex) break;
      continue;
    }
    if (it.kind == qvstream::ItemKind::Command && !it.truncated && painter.Glyph(it, current == pageIndex)) continue;
    if (current != pageIndex) continue;
    if (it.kind == qvstream::ItemKind::Command) {
      if (it.truncated) {
        painter.Problem(it, "truncated");
        continue;
      }
      if (it.name == "bct{I") {
        size_t at = index;
        gray = GrayPicture{};
        const std::string e = DecodeGrayImage(items, &at, &gray);
        grayPending = e.empty();
        if (!grayPending) painter.Problem(it, e);
      } else if (it.name == "ecrI" && grayPending) {
        painter.Gray(gray);
        grayPending = false;
      }
      painter.Command(it);
    } else if (it.kind == qvstream::ItemKind::Compact && (it.name == "rG" || it.command == 5) &&
               it.values.size() >= 4) {
      painter.Rect(it.values[0], it.values[1], it.values[2], it.values[3]);
    }
  }
  return page;
}

size_t CountDifferences(const PrintedPage& a, const uint8_t* bits, int stride, std::string* first) {
  size_t n = 0;
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* pa = a.bits.data() + (size_t)y * a.stride;
    const uint8_t* pb = bits + (size_t)y * stride;
    for (int k = 0; k < a.stride; ++k) {
      uint8_t d = (uint8_t)(pa[k] ^ pb[k]);
      if (k == a.stride - 1 && (a.width & 7)) d &= (uint8_t)(0xFF << (8 - (a.width & 7)));
      if (!d) continue;
      for (int b = 0; b < 8; ++b) {
        if (!((d >> (7 - b)) & 1)) continue;
        if (n == 0 && first) *first = std::to_string(k * 8 + b) + "," + std::to_string(y);
        ++n;
      }
    }
  }
  return n;
}

}  // namespace qvtest
