// Test images for the coders: 1-bit pages and 8-bit gray bands of typical kinds, made from a
// seed so that a failing case can be made again. Header only (the benchmarks use it too).
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qvtest {

enum class Ink { Blank, Solid, Text, Halftone, Random, Mixed };

inline const char* InkName(Ink k) {
  switch (k) {
    case Ink::Blank: return "blank";
    case Ink::Solid: return "solid";
    case Ink::Text: return "text";
    case Ink::Halftone: return "halftone";
    case Ink::Random: return "random";
    case Ink::Mixed: return "mixed";
  }
  return "?";
}

// A 1-bit image in the printer's polarity (1 = ink): rows of rowBytes bytes at offset + y * stride
// in mem, which holds exactly the bytes up to the end of the last row; the gaps between rows
// and the bytes before the offset are noise that a coder must not take in.
struct BitImage {
  size_t rowBytes = 0, rows = 0, stride = 0, offset = 0;
  std::vector<uint8_t> mem;
  const uint8_t* Row(size_t y) const { return mem.data() + offset + y * stride; }
  uint8_t* Row(size_t y) { return mem.data() + offset + y * stride; }
  std::vector<uint8_t> Packed() const {
    std::vector<uint8_t> p;
    for (size_t y = 0; y < rows; y++) p.insert(p.end(), Row(y), Row(y) + rowBytes);
    return p;
  }
};

inline void FillRows(BitImage* im, Ink ink, uint32_t seed) {
  std::mt19937 rng(seed);
  const size_t w = im->rowBytes, h = im->rows;
  switch (ink) {
    case Ink::Blank:
      break;
    case Ink::Solid:
      for (size_t y = 0; y < h; y++) std::fill(im->Row(y), im->Row(y) + w, 0xFF);
      break;
    case Ink::Random:
      for (size_t y = 0; y < h; y++)
        for (size_t x = 0; x < w; x++) im->Row(y)[x] = (uint8_t)rng();
      break;
    case Ink::Halftone: {
      // A 4x4 ordered dither of a smooth gray ramp (levels 0 to 16 across the page).
      static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
      for (size_t y = 0; y < h; y++)
        for (size_t x = 0; x < w; x++) {
          uint8_t b = 0;
          for (int bit = 0; bit < 8; bit++) {
            size_t px = x * 8 + bit;
            int gray = (int)((px / 48 + y / 64) % 17);
            if (gray > bayer[y % 4][px % 4]) b |= (uint8_t)(0x80 >> bit);
          }
          im->Row(y)[x] = b;
        }
      break;
    }
    case Ink::Text: {
      // Lines of text at 600 dpi: glyphs 5 bytes wide and 60 rows tall on a pitch of 100 rows,
      // made of strokes that run down several rows; word gaps and short last lines.
      std::vector<std::vector<uint8_t>> glyphs(60, std::vector<uint8_t>(5 * 60));
      for (auto& g : glyphs) {
        uint64_t strokes = ((uint64_t)rng() << 8 | rng()) & 0x7E7E7E7E7Eull;
        for (int r = 0; r < 60; r++) {
          if (rng() % 5 == 0) strokes ^= (uint64_t)0x0F << (rng() % 36);  // a curve or a bar
          for (int c = 0; c < 5; c++) g[r * 5 + c] = (uint8_t)(strokes >> (8 * (4 - c)));
        }
      }
      // (Images shorter than a line get one line of their height; narrow ones start at 0.)
      const size_t height = std::min<size_t>(60, h), left = w < 12 ? 0 : 4;
      for (size_t top = h < 100 ? 0 : 20; top + height <= h; top += 100) {
        size_t end = w < 12 ? w : w - (rng() % 3 == 0 ? rng() % (w / 2) : 0);
        for (size_t x = left; x + 5 <= end; x += 5) {
          if (rng() % 6 == 0) continue;  // a space
          const auto& g = glyphs[rng() % glyphs.size()];
          for (size_t r = 0; r < height; r++)
            for (int c = 0; c < 5; c++) im->Row(top + r)[x + c] = g[r * 5 + c];
        }
      }
      break;
    }
    case Ink::Mixed: {
      // Stretches of every kind, so that all states of the coders meet each other.
      for (size_t y = 0; y < h; y++) {
        uint8_t* row = im->Row(y);
        const uint8_t* above = y ? im->Row(y - 1) : nullptr;
        size_t x = 0;
        while (x < w) {
          size_t n = 1 + rng() % (rng() % 4 == 0 ? 300 : 9);
          n = std::min(n, w - x);
          int kind = (int)(rng() % 6);
          uint8_t b = (uint8_t)(rng() % 4 == 0 ? rng() % 16 : rng());
          for (size_t i = 0; i < n; i++, x++) {
            switch (kind) {
              case 0: row[x] = above ? above[x] : 0; break;
              case 1: row[x] = b; break;
              case 2: row[x] = (uint8_t)rng(); break;
              case 3: row[x] = x >= 2 ? row[x - 2] : b; break;
              case 4: row[x] = x >= 3 ? row[x - 3] : b; break;
              default: row[x] = (uint8_t)(rng() % 3 ? (above ? above[x] : 0) : rng()); break;
            }
          }
        }
      }
      break;
    }
  }
}

// An image of the kind; stride and offset beyond the packed form are filled with noise.
inline BitImage MakeBitImage(Ink ink, size_t rowBytes, size_t rows, uint32_t seed, size_t extraStride = 0,
                             size_t offset = 0) {
  BitImage im;
  im.rowBytes = rowBytes;
  im.rows = rows;
  im.stride = rowBytes + extraStride;
  im.offset = offset;
  im.mem.assign(offset + (rows ? (rows - 1) * im.stride + rowBytes : 0), 0);
  std::mt19937 noise(seed ^ 0x5A5A5A5Au);
  for (auto& b : im.mem) b = (uint8_t)noise();
  for (size_t y = 0; y < rows; y++) std::fill(im.Row(y), im.Row(y) + rowBytes, 0);
  FillRows(&im, ink, seed);
  return im;
}

enum class Gray { Flat, Gradient, Photo, Random };

inline const char* GrayName(Gray k) {
  switch (k) {
    case Gray::Flat: return "flat";
    case Gray::Gradient: return "gradient";
    case Gray::Photo: return "photo";
    case Gray::Random: return "random";
  }
  return "?";
}

// An 8-bit band: rows of width pixels, stride apart, the gaps noise.
struct GrayImage {
  size_t width = 0, rows = 0, stride = 0;
  std::vector<uint8_t> mem;
  const uint8_t* Row(size_t y) const { return mem.data() + y * stride; }
  uint8_t At(size_t x, size_t y) const { return mem[y * stride + x]; }
};

inline GrayImage MakeGrayImage(Gray kind, size_t width, size_t rows, uint32_t seed, size_t extraStride = 0) {
  GrayImage g;
  g.width = width;
  g.rows = rows;
  g.stride = width + extraStride;
  g.mem.assign(rows ? (rows - 1) * g.stride + width : 0, 0);
  std::mt19937 rng(seed);
  for (auto& b : g.mem) b = (uint8_t)rng();
  for (size_t y = 0; y < rows; y++)
    for (size_t x = 0; x < width; x++) {
      uint8_t v = 0;
      switch (kind) {
        case Gray::Flat: v = (uint8_t)(seed % 256); break;
        case Gray::Gradient: v = (uint8_t)((x * 255 / (width ? width : 1) + y) % 256); break;
        case Gray::Photo: {
          // Smooth shapes, a few edges, a little grain.
          int base = (int)(128 + 90 * ((x / 37 + y / 23) % 3 == 0 ? 1 : -1) * ((x + 2 * y) % 64) / 64);
          base += (int)(rng() % 7) - 3;
          v = (uint8_t)std::clamp(base, 0, 255);
          break;
        }
        case Gray::Random: v = (uint8_t)rng(); break;
      }
      g.mem[y * g.stride + x] = v;
    }
  return g;
}

}  // namespace qvtest
