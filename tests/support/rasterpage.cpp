// The raster interpreter: image and rectangle commands of a printer stream painted onto a page.
#include "tests/support/rasterpage.h"

#include <algorithm>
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
           y < page.height;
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
          Set(px, py, Rop3(brush, ink ? 0 : 1, Get(px, py)));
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
    for (long y = t; y <= b; ++y)
      for (long x = l; x <= r; ++x) {
        if (!InClip(x, y)) continue;
        Set(x, y, rop >= 0 ? Rop3(brush, 0, Get(x, y)) : brush);
      }
    ++page.rects;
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
      // Solid gray of target (0 brush, 1 pen), kind 0, percent.
      if (n(1) == 0) (n(0) == 1 ? pen : brush) = n(2) == 0 ? 1 : 0;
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
  for (const qvstream::Item& it : qvstream::Parse(stream)) {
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
