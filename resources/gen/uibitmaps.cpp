// The pictures of the user-interface DLLs: the settings preview (bitmaps 30100 to 30140, one
// 96 x 96 picture of 16 colours each), the status-monitor button (30141) and the Graphics
// page's dither samples (30013 to 30032, 30142, with the mask 30033). Drawn here as
// simple line art on white, which the preview's image list treats as transparent.
#include <array>
#include <utility>

#include "resources/gen/resgen.h"

namespace {

constexpr int kSize = 96;
enum : uint8_t { kBlack = 0, kGray = 8, kLight = 7, kWhite = 15 };

struct Picture {
  std::array<uint8_t, kSize * kSize> px;
  Picture() { px.fill(kWhite); }
  void Dot(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < kSize && y < kSize) px[(size_t)y * kSize + x] = c;
  }
  void Fill(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Dot(x, y, c);
  }
  void Frame(int x0, int y0, int x1, int y1, uint8_t c) {
    Fill(x0, y0, x1, y0 + 1, c);
    Fill(x0, y1 - 1, x1, y1, c);
    Fill(x0, y0, x0 + 1, y1, c);
    Fill(x1 - 1, y0, x1, y1, c);
  }
};

struct Box {
  int x0, y0, x1, y1;
};

// A page: its outline, a few text lines and a corner block that marks its top.
void Page(Picture& p, Box b, bool rotated) {
  p.Fill(b.x0, b.y0, b.x1, b.y1, kWhite);
  p.Frame(b.x0, b.y0, b.x1, b.y1, kBlack);
  int w = b.x1 - b.x0, h = b.y1 - b.y0;
  int pad = w / 8 > 2 ? w / 8 : 2;
  for (int y = b.y0 + pad + 4; y + 2 < b.y1 - pad; y += (h > 40 ? 6 : 4)) p.Fill(b.x0 + pad, y, b.x1 - pad, y + 2, kGray);
  int s = w / 6 > 2 ? w / 6 : 2;
  if (rotated)
    p.Fill(b.x1 - pad - s, b.y1 - pad - s, b.x1 - pad, b.y1 - pad, kBlack);
  else
    p.Fill(b.x0 + pad, b.y0 + pad, b.x0 + pad + s, b.y0 + pad + s, kBlack);
}

// n small dots in a row: the number of a page inside a layout.
void Number(Picture& p, int x, int y, int n) {
  for (int i = 0; i < n; ++i) p.Fill(x + i * 4, y, x + i * 4 + 3, y + 3, kBlack);
}

Box Sheet(bool landscape) { return landscape ? Box{8, 24, 88, 72} : Box{24, 8, 72, 88}; }

// The page orders of four pages (cells top-left, top-right, bottom-left, bottom-right) and of
// two pages (first, second cell).
constexpr int kFour[4][4] = {{1, 2, 3, 4}, {2, 1, 4, 3}, {3, 1, 4, 2}, {1, 3, 2, 4}};

void Layout(Picture& p, bool landscape, int order, bool rotated) {
  Box s = Sheet(landscape);
  p.Frame(s.x0, s.y0, s.x1, s.y1, kBlack);
  int mx = (s.x0 + s.x1) / 2, my = (s.y0 + s.y1) / 2;
  if (order < 4) {
    Box cells[4] = {{s.x0 + 3, s.y0 + 3, mx - 1, my - 1}, {mx + 1, s.y0 + 3, s.x1 - 3, my - 1},
                    {s.x0 + 3, my + 1, mx - 1, s.y1 - 3}, {mx + 1, my + 1, s.x1 - 3, s.y1 - 3}};
    for (int c = 0; c < 4; ++c) {
      Page(p, cells[c], rotated);
      Number(p, cells[c].x0 + 3, cells[c].y1 - 7, kFour[order][c]);
    }
    return;
  }
  bool across = order != 6;
  Box first = across ? Box{s.x0 + 3, s.y0 + 3, mx - 1, s.y1 - 3} : Box{s.x0 + 3, s.y0 + 3, s.x1 - 3, my - 1};
  Box second = across ? Box{mx + 1, s.y0 + 3, s.x1 - 3, s.y1 - 3} : Box{s.x0 + 3, my + 1, s.x1 - 3, s.y1 - 3};
  if (order == 5) std::swap(first, second);
  Page(p, first, rotated);
  Page(p, second, rotated);
  Number(p, first.x0 + 3, first.y1 - 7, 1);
  Number(p, second.x0 + 3, second.y1 - 7, 2);
}

// The preview picture of an index (0 to 40), as the preview's index meanings give it.
Picture Preview(int index) {
  Picture p;
  const bool landscape = index >= 21 && index <= 39;
  const int k = landscape ? index - 21 : index;
  if (index == 40) {
    // The duplex frame: two sheets in the upper right corner.
    p.Frame(77, 6, 91, 20, kBlack);
    p.Frame(74, 9, 88, 22, kBlack);
    return p;
  }
  if (k <= 3) {
    Box s = Sheet(landscape);
    if (k & 1) {
      // Zoomed: the page drawn smaller inside the sheet's outline.
      for (int x = s.x0; x < s.x1; x += 4) p.Fill(x, s.y0, x + 2, s.y0 + 1, kGray), p.Fill(x, s.y1 - 1, x + 2, s.y1, kGray);
      for (int y = s.y0; y < s.y1; y += 4) p.Fill(s.x0, y, s.x0 + 1, y + 2, kGray), p.Fill(s.x1 - 1, y, s.x1, y + 2, kGray);
      int dx = (s.x1 - s.x0) / 5, dy = (s.y1 - s.y0) / 5;
      Page(p, Box{s.x0 + dx, s.y0 + dy, s.x1 - dx, s.y1 - dy}, (k & 2) != 0);
    } else {
      Page(p, s, (k & 2) != 0);
    }
    return p;
  }
  if (k == 4) {
    // Copies: a stack of sheets in the lower left corner.
    for (int i = 2; i >= 0; --i) {
      p.Fill(4 + 3 * i, 72 - 3 * i, 18 + 3 * i, 90 - 3 * i, kWhite);
      p.Frame(4 + 3 * i, 72 - 3 * i, 18 + 3 * i, 90 - 3 * i, kBlack);
    }
    return p;
  }
  if (k == 5) {
    // Overlay: a form with a filled band, on the left.
    p.Fill(2, 40, 20, 62, kWhite);
    p.Frame(2, 40, 20, 62, kBlack);
    p.Fill(4, 42, 18, 47, kLight);
    p.Fill(5, 50, 7, 59, kBlack);
    p.Fill(5, 50, 15, 52, kBlack);
    p.Fill(5, 54, 12, 56, kBlack);
    return p;
  }
  if (k >= 6 && k <= 8) {
    // Binding: a small sheet inside the duplex frame with its bound edge thick.
    p.Frame(78, 10, 88, 20, kBlack);
    if (k == 6) p.Fill(78, 10, 80, 20, kBlack);
    if (k == 7) p.Fill(78, 10, 88, 12, kBlack);
    if (k == 8) p.Fill(86, 10, 88, 20, kBlack);
    return p;
  }
  int n = k - 9;
  Layout(p, landscape, (n / 2) % 7, (n & 1) != 0);
  return p;
}

// The status-monitor button: a printer with a screen beside it.
Picture Monitor() {
  Picture p;
  p.Frame(8, 40, 56, 72, kBlack);
  p.Fill(14, 30, 50, 40, kLight);
  p.Frame(14, 30, 50, 40, kBlack);
  p.Fill(16, 72, 48, 80, kWhite);
  p.Frame(16, 64, 48, 84, kBlack);
  p.Frame(60, 20, 90, 48, kBlack);
  p.Fill(63, 23, 87, 45, kGray);
  p.Fill(72, 48, 78, 56, kBlack);
  p.Fill(64, 56, 86, 59, kBlack);
  return p;
}

// A packed device-independent bitmap of 4 bits a pixel, rows bottom-up, of a square picture
// (its side a multiple of 8).
std::vector<uint8_t> Dib(const uint8_t* px, int side) {
  static const uint8_t palette[16][3] = {
      {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
      {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
      {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  const uint32_t stride = (uint32_t)side / 2;  // a multiple of 4
  std::vector<uint8_t> b;
  auto put16 = [&](uint32_t v) { b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put32(40);
  put32((uint32_t)side);
  put32((uint32_t)side);
  put16(1);
  put16(4);
  put32(0);
  put32(stride * (uint32_t)side);
  put32(0);
  put32(0);
  put32(16);
  put32(0);
  for (const auto& c : palette) b.insert(b.end(), {c[2], c[1], c[0], 0});  // blue, green, red, 0
  for (int y = side - 1; y >= 0; --y)
    for (int x = 0; x < side; x += 2)
      b.push_back((uint8_t)(px[(size_t)y * side + x] << 4 | px[(size_t)y * side + x + 1]));
  return b;
}

std::vector<uint8_t> Dib(const Picture& pic) { return Dib(pic.px.data(), kSize); }

// The Graphics page's dither samples (128 x 128): a ring of gray levels rendered with an ordered
// dither whose cell grows from smooth (1) to sharp (4) and whose level darkens with lightness 1
// to 5; smoothness 0 is the sample without halftoning (a plain threshold).
std::vector<uint8_t> DitherSample(int smooth, int light) {
  constexpr int kSide = 128;
  static const uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<uint8_t> px((size_t)kSide * kSide, kWhite);
  const int cell = smooth <= 0 ? 1 : smooth;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Gray level 0..15 rising from the centre outwards, shifted darker with lightness.
      int dx = x - kSide / 2, dy = y - kSide / 2;
      int level = (dx * dx + dy * dy) * 16 / (kSide * kSide / 2) + (light - 3) * 2;
      if (level < 0) level = 0;
      if (level > 15) level = 15;
      int threshold = smooth <= 0 ? 8 : bayer[(y / cell) % 4][(x / cell) % 4];
      px[(size_t)y * kSide + x] = level > threshold ? kWhite : kBlack;
    }
  return Dib(px.data(), kSide);
}

}  // namespace

bool AddUiBitmaps(std::vector<GenResource>& out) {
  for (int i = 0; i <= 40; ++i) {
    std::vector<uint8_t> b = Dib(Preview(i));
    AddData(out, 2, (uint32_t)(30100 + i), b.data(), b.size());
  }
  std::vector<uint8_t> m = Dib(Monitor());
  AddData(out, 2, 30141, m.data(), m.size());
  for (int smooth = 1; smooth <= 4; ++smooth)
    for (int light = 1; light <= 5; ++light) {
      std::vector<uint8_t> d = DitherSample(smooth, light);
      AddData(out, 2, (uint32_t)(30013 + (smooth - 1) * 5 + (light - 1)), d.data(), d.size());
    }
  std::vector<uint8_t> none = DitherSample(0, 3);
  AddData(out, 2, 30142, none.data(), none.size());
  // The samples' mask: every pixel drawn.
  std::vector<uint8_t> opaque((size_t)128 * 128, kBlack);
  std::vector<uint8_t> mask = Dib(opaque.data(), 128);
  AddData(out, 2, 30033, mask.data(), mask.size());
  return true;
}
