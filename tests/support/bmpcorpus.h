// The BMP corpus of the reader tests: one small picture of pure colours in every form the
// readers take, and seeded mutations of each (bytes changed, files cut) in blocks of exactly
// their own size, so that the sanitizers see any read past a file's end.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/bmpgen.h"

namespace qvtest {

inline constexpr Rgb kBmpBlack{0, 0, 0}, kBmpWhite{255, 255, 255}, kBmpRed{255, 0, 0}, kBmpGreen{0, 255, 0},
    kBmpBlue{0, 0, 255}, kBmpYellow{255, 255, 0};

// A 7 x 3 image of pure colours, with runs and single pixels in every row.
inline BmpSpec BmpPicture(int bits, int compression = 0, bool os2 = false) {
  BmpSpec s;
  s.width = 7;
  s.height = 3;
  s.pixels = {kBmpRed,   kBmpRed,  kBmpRed,   kBmpWhite, kBmpBlue,   kBmpBlack, kBmpGreen,   //
              kBmpWhite, kBmpBlue, kBmpBlack, kBmpGreen, kBmpGreen,  kBmpGreen, kBmpYellow,  //
              kBmpBlack, kBmpBlack, kBmpWhite, kBmpRed,  kBmpYellow, kBmpBlue,  kBmpBlue};
  s.bits = bits;
  s.compression = compression;
  s.os2 = os2;
  if (bits == 32) s.masks[0] = 0xFF000000u, s.masks[1] = 0x00FF0000, s.masks[2] = 0x0000FF00;
  return s;
}

inline BmpSpec BmpTwoColour(bool os2 = false) {
  BmpSpec s = BmpPicture(1, 0, os2);
  for (Rgb& p : s.pixels)
    if (!(p == kBmpBlack)) p = kBmpWhite;
  return s;
}

// An 8-bit run-length file of a few bytes that declares side x side pixels, black and white:
// four white pixels at the start of the bottom row, then the end of the bitmap.
inline std::string BmpDeclaredRle(uint32_t side) {
  std::string f = "BM";
  PutLe32(f, 14 + 40 + 8 + 6);
  PutLe32(f, 0);
  PutLe32(f, 14 + 40 + 8);
  PutLe32(f, 40);
  PutLe32(f, side);
  PutLe32(f, side);
  PutLe16(f, 1);
  PutLe16(f, 8);
  PutLe32(f, 1);  // run-length, 8 bits
  for (int i = 0; i < 3; ++i) PutLe32(f, 0);
  PutLe32(f, 2);
  PutLe32(f, 0);
  PutLe32(f, 0x00000000);
  PutLe32(f, 0x00FFFFFF);
  f += std::string("\x04\x01\x00\x00\x00\x01", 6);
  return f;
}

inline BmpSpec BmpV4(BmpSpec s) {
  s.v4 = true;
  return s;
}
inline BmpSpec BmpV5(BmpSpec s) {
  s.v5 = true;
  return s;
}
inline BmpSpec BmpTopDown(BmpSpec s) {
  s.topDown = true;
  return s;
}
// 32 bits as current programs write them: blue, green, red and alpha from the low byte up.
inline BmpSpec BmpWithAlpha(BmpSpec s) {
  s.masks[0] = 0x00FF0000;
  s.masks[1] = 0x0000FF00;
  s.masks[2] = 0x000000FF;
  s.alphaMask = 0xFF000000u;
  return s;
}

inline BmpSpec BmpTable(BmpSpec s, int entries) {
  s.table = entries;
  return s;
}
inline BmpSpec BmpUsedZero(BmpSpec s) {
  s.usedZero = true;
  return s;
}
// The 52- or 56-byte header.
inline BmpSpec BmpHeader(BmpSpec s, int size) {
  s.header = size;
  return s;
}

struct BmpForm {
  const char* name;
  BmpSpec spec;  // spec.v4, spec.v5, spec.header: only for readers that take those headers
};

inline std::vector<BmpForm> BmpForms() {
  BmpSpec topDown = BmpTopDown(BmpPicture(24));
  BmpSpec shifted = BmpPicture(8);
  shifted.dataOffsetShift = 100;
  return {
      {"1 bit", BmpTwoColour()},
      {"4 bits", BmpPicture(4)},
      {"8 bits", BmpPicture(8)},
      {"4 bits run-length", BmpPicture(4, 2)},
      {"8 bits run-length", BmpPicture(8, 1)},
      {"16 bits", BmpPicture(16)},
      {"16 bits, bit fields", BmpPicture(16, 3)},
      {"24 bits", BmpPicture(24)},
      {"24 bits, top-down", topDown},
      {"32 bits", BmpPicture(32)},
      {"32 bits, bit fields", BmpPicture(32, 3)},
      {"OS/2 1 bit", BmpTwoColour(true)},
      {"OS/2 4 bits", BmpPicture(4, 0, true)},
      {"OS/2 8 bits", BmpPicture(8, 0, true)},
      {"OS/2 24 bits", BmpPicture(24, 0, true)},
      {"data offset elsewhere", shifted},
      {"108-byte header, 8 bits", BmpV4(BmpPicture(8))},
      {"108-byte header, 24 bits", BmpV4(BmpPicture(24))},
      {"108-byte header, 16 bits, bit fields", BmpV4(BmpPicture(16, 3))},
      {"108-byte header, 32 bits, bit fields", BmpV4(BmpPicture(32, 3))},
      {"8 bits, top-down", BmpTopDown(BmpPicture(8))},
      {"1 bit, top-down", BmpTopDown(BmpTwoColour())},
      {"16 bits, bit fields, top-down", BmpTopDown(BmpPicture(16, 3))},
      {"32 bits, bit fields, top-down", BmpTopDown(BmpPicture(32, 3))},
      {"108-byte header, 32 bits, alpha", BmpV4(BmpWithAlpha(BmpPicture(32, 3)))},
      {"124-byte header, 1 bit", BmpV5(BmpTwoColour())},
      {"124-byte header, 4 bits", BmpV5(BmpPicture(4))},
      {"124-byte header, 8 bits", BmpV5(BmpPicture(8))},
      {"124-byte header, 4 bits run-length", BmpV5(BmpPicture(4, 2))},
      {"124-byte header, 8 bits run-length", BmpV5(BmpPicture(8, 1))},
      {"124-byte header, 16 bits", BmpV5(BmpPicture(16))},
      {"124-byte header, 16 bits, bit fields", BmpV5(BmpPicture(16, 3))},
      {"124-byte header, 24 bits", BmpV5(BmpPicture(24))},
      {"124-byte header, 24 bits, top-down", BmpV5(BmpTopDown(BmpPicture(24)))},
      {"124-byte header, 32 bits", BmpV5(BmpPicture(32))},
      {"124-byte header, 32 bits, alpha, top-down", BmpV5(BmpTopDown(BmpWithAlpha(BmpPicture(32, 3))))},
      {"16 bits, bit fields, a colour table", BmpTable(BmpPicture(16, 3), 4)},
      {"32 bits, bit fields, a colour table", BmpTable(BmpPicture(32, 3), 2)},
      {"24 bits, a colour table", BmpTable(BmpPicture(24), 3)},
      {"8 bits, a table of unused colours", BmpTable(BmpPicture(8), 100)},
      {"4 bits, used colours 0", BmpUsedZero(BmpPicture(4))},
      {"52-byte header, 16 bits, bit fields", BmpHeader(BmpPicture(16, 3), 52)},
      {"52-byte header, 8 bits", BmpHeader(BmpPicture(8), 52)},
      {"56-byte header, 32 bits, alpha", BmpHeader(BmpWithAlpha(BmpPicture(32, 3)), 56)},
      {"56-byte header, 16 bits, bit fields, a colour table, top-down",
       BmpTopDown(BmpTable(BmpHeader(BmpPicture(16, 3), 56), 16))},
  };
}

// fn(file, cut) for cuts of base (cut true: a prefix, which no reader may take) and then for
// rounds files with a few bytes changed at random and some cut at random.
template <class Fn>
void ForEachBmpMutation(const std::string& base, std::mt19937& rng, int rounds, Fn fn) {
  for (size_t cut = 0; cut < base.size(); cut += 1 + cut / 8) fn(std::vector<uint8_t>(base.begin(), base.begin() + (long)cut), true);
  for (int round = 0; round < rounds; ++round) {
    std::string m = base;
    int flips = 1 + (int)(rng() % 4);
    for (int k = 0; k < flips; ++k) m[rng() % m.size()] = (char)(rng() % 256);
    if (rng() % 4 == 0) m.resize(rng() % m.size());
    fn(std::vector<uint8_t>(m.begin(), m.end()), false);
  }
}

}  // namespace qvtest
