// BMP files for the tests, written from the file format: Windows (40-, 52-, 56-, 108- or 124-byte)
// and OS/2 (12-byte) headers, 1, 4, 8, 16, 24 and 32 bits per pixel, run-length and bit-field forms. An image
// is given top row first as colours; palette formats take the distinct colours as their table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct BmpSpec {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // width x height, top row first
  int bits = 24;            // 1, 4, 8, 16, 24, 32
  int compression = 0;      // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  bool os2 = false;         // the 12-byte header
  bool v4 = false;          // the 108-byte header (bit-field masks inside it)
  bool v5 = false;          // the 124-byte header (bit-field masks inside it, an sRGB colour space)
  bool topDown = false;     // negative height (Windows header, uncompressed)
  uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};  // bit fields: red, green, blue
  uint32_t alphaMask = 0;   // 108/124-byte headers, 32 bits: the alpha bits, set in every pixel
  uint32_t dataOffsetShift = 0;  // added to the file header's data offset (which readers ignore)
  int header = 0;           // 52 or 56: those headers (bit-field masks inside); 0: from the flags
  int table = -1;           // colour-table entries written: at 8 bits or fewer at least the colours
                            // used (the rest unused), above 8 bits a table readers pass over;
                            // -1: the colours used (none above 8 bits)
  bool usedZero = false;    // the used-colour count written as 0 (a full table at 8 bits or fewer)
};

// The header size a spec writes.
inline int HeaderSize(const BmpSpec& s) {
  if (s.os2) return 12;
  if (s.header) return s.header;
  return s.v5 ? 124 : s.v4 ? 108 : 40;
}

inline void PutLe16(std::string& s, uint32_t v) {
  s += (char)(v & 0xFF);
  s += (char)((v >> 8) & 0xFF);
}
inline void PutLe32(std::string& s, uint32_t v) {
  PutLe16(s, v & 0xFFFF);
  PutLe16(s, v >> 16);
}

// The channel value c (0-255) in a mask's bits.
inline uint32_t ToMask(uint8_t c, uint32_t mask) {
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t max = mask >> shift;
  return ((uint32_t)(c * max + 127) / 255) << shift;
}

// The palette (distinct colours in order of first use) and the pixel indices.
inline std::vector<Rgb> Palette(const BmpSpec& s, std::vector<int>& index) {
  std::vector<Rgb> pal;
  for (const Rgb& p : s.pixels) {
    size_t k = 0;
    while (k < pal.size() && !(pal[k] == p)) ++k;
    if (k == pal.size()) pal.push_back(p);
    index.push_back((int)k);
  }
  return pal;
}

// Run-length rows, bottom row first: each row as alternating encoded runs and absolute runs.
inline std::string EncodeRle(const BmpSpec& s, const std::vector<int>& idx, bool four) {
  std::string o;
  for (int y = s.height - 1; y >= 0; --y) {
    const int* row = idx.data() + (size_t)y * s.width;
    int x = 0;
    while (x < s.width) {
      int n = 1;
      while (x + n < s.width && n < 254 && row[x + n] == row[x]) ++n;
      if (n >= 2 || s.width - x < 3) {
        // encoded run (4-bit: both nibbles the same index)
        o += (char)n;
        o += (char)(four ? (row[x] << 4 | row[x]) : row[x]);
        x += n;
      } else {
        int m = 3;
        while (x + m < s.width && m < 200 && !(x + m + 1 < s.width && row[x + m] == row[x + m + 1])) ++m;
        o += (char)0;
        o += (char)m;
        std::string data;
        for (int i = 0; i < m; ++i) {
          if (!four) {
            data += (char)row[x + i];
          } else if (i % 2 == 0) {
            data += (char)(row[x + i] << 4);
          } else {
            data.back() = (char)(data.back() | row[x + i]);
          }
        }
        if (data.size() % 2) data += '\0';
        o += data;
        x += m;
      }
    }
    o += (char)0;
    o += (char)(y == 0 ? 1 : 0);  // end of line, end of bitmap after the top row
  }
  return o;
}

inline std::string MakeBmp(const BmpSpec& s) {
  std::vector<int> idx;
  std::vector<Rgb> pal = s.bits <= 8 ? Palette(s, idx) : std::vector<Rgb>{};
  size_t tableCount = s.bits <= 8 ? (s.os2 || s.usedZero ? (size_t)1 << s.bits : pal.size()) : 0;
  if (s.table >= 0 && !s.os2 && !s.usedZero) tableCount = (size_t)s.table;
  const int hs = HeaderSize(s);
  const bool inHeader = hs > 40;
  std::string table;
  if (s.compression == 3 && !inHeader)
    for (uint32_t m : s.masks) PutLe32(table, m);
  for (size_t i = 0; i < tableCount; ++i) {
    // Entries past the colours used hold colours no pixel takes.
    Rgb c = i < pal.size() ? pal[i] : Rgb{(uint8_t)(17 * i), (uint8_t)(255 - i), 99};
    table += (char)c.b;
    table += (char)c.g;
    table += (char)c.r;
    if (!s.os2) table += '\0';
  }
  std::string bits;
  if (s.compression == 1 || s.compression == 2) {
    bits = EncodeRle(s, idx, s.compression == 2);
  } else {
    const size_t row = ((size_t)s.width * s.bits + 31) / 32 * 4;
    for (int k = 0; k < s.height; ++k) {
      int y = s.topDown ? k : s.height - 1 - k;
      std::string r(row, '\0');
      for (int x = 0; x < s.width; ++x) {
        const Rgb& p = s.pixels[(size_t)y * s.width + x];
        int i = s.bits <= 8 ? idx[(size_t)y * s.width + x] : 0;
        switch (s.bits) {
          case 1: r[x / 8] = (char)(r[x / 8] | (i << (7 - x % 8))); break;
          case 4: r[x / 2] = (char)(r[x / 2] | (x % 2 ? i : i << 4)); break;
          case 8: r[x] = (char)i; break;
          case 16: {
            uint32_t v = s.compression == 3
                             ? ToMask(p.r, s.masks[0]) | ToMask(p.g, s.masks[1]) | ToMask(p.b, s.masks[2])
                             : ToMask(p.r, 0x7C00) | ToMask(p.g, 0x03E0) | ToMask(p.b, 0x001F);
            r[2 * x] = (char)(v & 0xFF);
            r[2 * x + 1] = (char)(v >> 8);
            break;
          }
          case 24:
            r[3 * x] = (char)p.b;
            r[3 * x + 1] = (char)p.g;
            r[3 * x + 2] = (char)p.r;
            break;
          case 32: {
            uint32_t v = s.compression == 3
                             ? ToMask(p.r, s.masks[0]) | ToMask(p.g, s.masks[1]) | ToMask(p.b, s.masks[2]) |
                                   s.alphaMask
                             : (uint32_t)p.b | (uint32_t)p.g << 8 | (uint32_t)p.r << 16;
            for (int b = 0; b < 4; ++b) r[4 * x + b] = (char)(v >> (8 * b));
            break;
          }
        }
      }
      bits += r;
    }
  }
  std::string info;
  if (s.os2) {
    PutLe32(info, 12);
    PutLe16(info, (uint32_t)s.width);
    PutLe16(info, (uint32_t)s.height);
    PutLe16(info, 1);
    PutLe16(info, (uint32_t)s.bits);
  } else {
    PutLe32(info, (uint32_t)hs);
    PutLe32(info, (uint32_t)s.width);
    PutLe32(info, (uint32_t)(s.topDown ? -s.height : s.height));
    PutLe16(info, 1);
    PutLe16(info, (uint32_t)s.bits);
    PutLe32(info, (uint32_t)s.compression);
    PutLe32(info, (uint32_t)bits.size());
    PutLe32(info, 2835);
    PutLe32(info, 2835);
    PutLe32(info, s.usedZero ? 0 : (uint32_t)tableCount);
    PutLe32(info, 0);
    if (hs == 52 || hs == 56) {
      // red, green and blue masks; (56 bytes) the alpha mask
      for (int i = 0; i < 3; ++i) PutLe32(info, s.compression == 3 ? s.masks[i] : 0);
      if (hs == 56) PutLe32(info, s.compression == 3 ? s.alphaMask : 0);
    } else if (inHeader) {
      // red, green, blue and alpha masks, colour space, end points and gammas; then (124 bytes)
      // the rendering intent, the profile's offset and size and a reserved word
      for (int i = 0; i < 3; ++i) PutLe32(info, s.compression == 3 ? s.masks[i] : 0);
      PutLe32(info, s.compression == 3 ? s.alphaMask : 0);
      PutLe32(info, s.v5 ? 0x73524742u : 0);  // "sRGB"
      info.append(36 + 12, '\0');
      if (s.v5) {
        PutLe32(info, 4);  // pictures
        info.append(12, '\0');
      }
    }
  }
  std::string file = "BM";
  uint32_t offset = 14 + (uint32_t)(info.size() + table.size()) + s.dataOffsetShift;
  PutLe32(file, 14 + (uint32_t)(info.size() + table.size() + bits.size()));
  PutLe32(file, 0);
  PutLe32(file, offset);
  return file + info + table + bits;
}

// A channel value c stored in a mask's bits, as a reader gives it back: the stored value scaled
// to 0-255 (value x 255 / the mask's maximum).
inline uint8_t ThroughMask(uint8_t c, uint32_t mask) {
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t max = mask >> shift;
  return (uint8_t)((uint64_t)(ToMask(c, mask) >> shift) * 255 / max);
}

// The colours a spec's file holds, top row first: its pixels, with 16- and 32-bit ones through
// their masks.
inline std::vector<Rgb> Decoded(const BmpSpec& s) {
  if (s.bits != 16 && s.bits != 32) return s.pixels;
  uint32_t m[3] = {s.masks[0], s.masks[1], s.masks[2]};
  if (s.compression != 3) {
    if (s.bits == 16) m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
    else m[0] = 0xFF0000, m[1] = 0x00FF00, m[2] = 0x0000FF;
  }
  std::vector<Rgb> out;
  for (const Rgb& p : s.pixels) out.push_back(Rgb{ThroughMask(p.r, m[0]), ThroughMask(p.g, m[1]), ThroughMask(p.b, m[2])});
  return out;
}

// The gray of a colour as the printer is sent it: (59 green + 30 red + 11 blue) / 100.
inline int GrayOf(Rgb c) { return (59 * c.g + 30 * c.r + 11 * c.b) / 100; }

}  // namespace qvtest
