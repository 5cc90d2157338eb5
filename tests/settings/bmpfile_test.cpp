// The validating BMP reader: files built here from the format, a table of broken headers,
// and every truncation of valid files refused without reading past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "settings/bmpfile.h"

namespace {

void Put16(std::vector<BYTE>& b, size_t at, uint32_t v) {
  b[at] = (BYTE)v;
  b[at + 1] = (BYTE)(v >> 8);
}
void Put32(std::vector<BYTE>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (BYTE)(v >> (8 * i));
}

// A bottom-up file with a 40-byte header (or a 12-byte core header), full colour table.
std::vector<BYTE> Bmp(int32_t w, int32_t h, uint16_t bits, bool core = false) {
  const uint32_t hdr = core ? 12 : 40, entry = core ? 3 : 4;
  const uint32_t colors = bits <= 8 ? (1u << bits) : 0;
  const uint32_t row = ((bits * (uint32_t)w + 31) / 32) * 4;
  const uint32_t off = 14 + hdr + colors * entry;
  std::vector<BYTE> b(off + row * (uint32_t)(h < 0 ? -h : h), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, (uint32_t)b.size());
  Put32(b, 10, off);
  Put32(b, 14, hdr);
  if (core) {
    Put16(b, 18, (uint32_t)w);
    Put16(b, 20, (uint32_t)h);
    Put16(b, 22, 1);
    Put16(b, 24, bits);
  } else {
    Put32(b, 18, (uint32_t)w);
    Put32(b, 22, (uint32_t)h);
    Put16(b, 26, 1);
    Put16(b, 28, bits);
  }
  return b;
}

TEST(BmpFile, ValidFilesGiveTheirLayout) {
  QVBmpInfo i{};
  auto mono = Bmp(33, 2, 1);
  ASSERT_EQ(QVBmpParse(mono.data(), (DWORD)mono.size(), &i), QV_BMP_OK);
  EXPECT_EQ(i.dwRowBytes, 8u);
  EXPECT_EQ(i.dwColors, 2u);
  EXPECT_EQ(i.dwBitsAt, 14u + 40 + 8);
  auto core = Bmp(3, 3, 8, true);
  ASSERT_EQ(QVBmpParse(core.data(), (DWORD)core.size(), &i), QV_BMP_OK);
  EXPECT_EQ(i.dwColorEntrySize, 3u);
  EXPECT_EQ(i.dwBitsAt, 14u + 12 + 256 * 3);
  auto top = Bmp(5, -4, 24);
  ASSERT_EQ(QVBmpParse(top.data(), (DWORD)top.size(), &i), QV_BMP_OK);
  EXPECT_EQ(i.dwImageSize, 16u * 4);
}

struct Broken {
  const char* name;
  size_t at;
  int width;  // 2 or 4 bytes
  uint32_t value;
  WORD result;
};
const Broken kBroken[] = {
    {"NotBM", 0, 2, 0x4142, QV_BMP_BAD_HEADER},
    {"HeaderSize64", 14, 4, 64, QV_BMP_BAD_HEADER},
    {"HeaderLargerThanFile", 14, 4, 108, QV_BMP_BAD_HEADER},
    {"WidthZero", 18, 4, 0, QV_BMP_BAD_HEADER},
    {"WidthNegative", 18, 4, 0xFFFFFFF0, QV_BMP_BAD_HEADER},
    {"HeightZero", 22, 4, 0, QV_BMP_BAD_HEADER},
    {"HeightMinimum", 22, 4, 0x80000000, QV_BMP_BAD_HEADER},
    {"HugeWidthWouldWrapTheRowSize", 18, 4, 0x7FFFFFFF, QV_BMP_BAD_HEADER},
    {"TwoPlanes", 26, 2, 2, QV_BMP_BAD_HEADER},
    {"BitCount7", 28, 2, 7, QV_BMP_BAD_HEADER},
    {"RunLengthCompression", 30, 4, 1, QV_BMP_BAD_HEADER},
    {"MoreColoursThanTheDepthHas", 46, 4, 17, QV_BMP_BAD_HEADER},
};

TEST(BmpFile, BrokenHeadersAreRefused) {
  for (const Broken& c : kBroken) {
    auto b = Bmp(8, 8, 4);
    if (c.width == 2) Put16(b, c.at, c.value);
    else Put32(b, c.at, c.value);
    QVBmpInfo i{};
    EXPECT_EQ(QVBmpParse(b.data(), (DWORD)b.size(), &i), c.result) << c.name;
  }
  std::vector<BYTE> big(QV_BMP_MAX_FILE + 1, 0);
  big[0] = 'B';
  big[1] = 'M';
  QVBmpInfo i{};
  EXPECT_EQ(QVBmpParse(big.data(), (DWORD)big.size(), &i), QV_BMP_TOO_LARGE);
}

// Each shorter copy lives in a block of its own size, so that a read past its end is caught
// by the sanitizers.
TEST(BmpFile, EveryTruncationIsRefused) {
  for (auto full : {Bmp(17, 3, 1), Bmp(4, 4, 8, true), Bmp(3, 2, 24)}) {
    for (size_t n = 0; n < full.size(); ++n) {
      std::vector<BYTE> part(full.begin(), full.begin() + (long)n);
      QVBmpInfo i{};
      const WORD r = QVBmpParse(part.empty() ? nullptr : part.data(), (DWORD)n, &i);
      EXPECT_EQ(r, n < 14 ? QV_BMP_NO_FILE : QV_BMP_BAD_HEADER) << n;
    }
  }
}
}  // namespace
