// The gray band coder: the lossless mode round-trips, the transform modes give exactly the
// coefficients of a reference transform written here, and the output area is never overrun.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "render/core/imagecode.h"
#include "tests/support/imagedecode.h"
#include "tests/support/imagegen.h"

namespace {

using qvtest::Gray;
using qvtest::GrayBlock;
using qvtest::GrayImage;

constexpr size_t kGuard = 32;
constexpr uint8_t kFill = 0x5C;  // the output area before the call

struct Result {
  DWORD size = 0;
  size_t capacity = 0;
  std::vector<uint8_t> out;  // capacity bytes, then the guard
  bool GuardOk() const {
    for (size_t i = capacity; i < out.size(); i++)
      if (out[i] != kFill) return false;
    return true;
  }
  std::vector<uint8_t> Code() const { return std::vector<uint8_t>(out.begin(), out.begin() + size); }
};

Result Band(const GrayImage& g, DWORD mode, bool invert, size_t capacity) {
  Result r;
  r.capacity = capacity;
  r.out.assign(capacity + kGuard, kFill);
  r.size = DSTBand(g.mem.data(), r.out.data(), (DWORD)capacity, (WORD)g.width, (WORD)g.rows, (DWORD)g.stride, mode,
                   invert);
  return r;
}

Result Band(const GrayImage& g, DWORD mode, bool invert) {
  return Band(g, mode, invert, (size_t)DSTBandWorst((WORD)g.width, (WORD)g.rows, (DWORD)g.stride, mode));
}

uint8_t Pixel(const GrayImage& g, size_t x, size_t y, bool invert) {
  uint8_t v = g.At(x, y);
  return invert ? (uint8_t)(255 - v) : v;
}

// The reference: each 4x4 block (rows and columns past the band repeat the last ones) against
// the sequency-ordered Walsh basis, F(h, v) = sum of p(x, y) w_h(x) w_v(y); quantised at each
// scan position k as floor((F + 2^(s-1)) / 2^s); DC sent as its difference from the block to
// the left (mod 256), the others clamped to -128..127; sent up to the last nonzero one.
std::vector<GrayBlock> Reference(const GrayImage& g, DWORD mode, bool invert) {
  static const int walsh[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  static const int scan[16][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 1}, {0, 3}, {3, 0},
                                  {2, 1}, {1, 2}, {1, 3}, {3, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
  static const int shift0[16] = {4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7};
  static const int shift16[16] = {4, 5, 5, 6, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8};
  const int* shift = mode == DST_MODE_COARSE ? shift16 : shift0;
  std::vector<GrayBlock> blocks;
  for (size_t top = 0; top < g.rows; top += 4) {
    int dcLeft = 0;
    for (size_t left = 0; left < g.width; left += 4) {
      GrayBlock b{};
      int q[16];
      for (int k = 0; k < 16; k++) {
        long f = 0;
        for (int y = 0; y < 4; y++)
          for (int x = 0; x < 4; x++)
            f += walsh[scan[k][0]][x] * walsh[scan[k][1]][y] *
                 Pixel(g, std::min(left + x, g.width - 1), std::min(top + y, g.rows - 1), invert);
        const double step = std::ldexp(1.0, shift[k]);
        q[k] = (int)std::floor((f + step / 2) / step);
      }
      b.count = 1;
      for (int k = 0; k < 16; k++)
        if (q[k]) b.count = k + 1;
      b.dc = q[0];
      b.coef[0] = (int8_t)(uint8_t)(q[0] - dcLeft);
      dcLeft = q[0];
      for (int k = 1; k < b.count; k++) b.coef[k] = std::clamp(q[k], -128, 127);
      blocks.push_back(b);
    }
  }
  return blocks;
}

std::string Describe(const GrayBlock& b) {
  std::string s = "count " + std::to_string(b.count) + " dc " + std::to_string(b.dc) + ":";
  for (int k = 0; k < 16; k++) s += " " + std::to_string(b.coef[k]);
  return s;
}

void ExpectBlocks(const std::vector<GrayBlock>& got, const std::vector<GrayBlock>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(Describe(got[i]), Describe(want[i])) << what << " block " << i;
}

struct Size {
  size_t width, rows;
};
const Size kSizes[] = {{1, 1}, {2, 3}, {3, 5}, {4, 4}, {5, 7}, {8, 1}, {16, 12}, {63, 9}, {64, 64}, {257, 6}};
const Gray kKinds[] = {Gray::Flat, Gray::Gradient, Gray::Photo, Gray::Random};

std::string Name(Gray kind, Size s, DWORD mode, bool invert, size_t extra) {
  return std::string(qvtest::GrayName(kind)) + " " + std::to_string(s.width) + "x" + std::to_string(s.rows) +
         " mode " + std::to_string(mode) + (invert ? " inverted" : "") + " stride+" + std::to_string(extra);
}

// ---- Transform modes

TEST(GrayBlocks, CoefficientsEqualTheReferenceTransform) {
  uint32_t seed = 11;
  for (Gray kind : kKinds)
    for (Size s : kSizes)
      for (DWORD mode : {DST_MODE_BLOCK, DST_MODE_COARSE})
        for (bool invert : {false, true})
          for (size_t extra : {0, 3}) {
            // extra 0: stride equal to the width, so padding must not reach into the next row.
            GrayImage g = qvtest::MakeGrayImage(kind, s.width, s.rows, seed++, extra);
            const std::string what = Name(kind, s, mode, invert, extra);
            Result r = Band(g, mode, invert);
            ASSERT_GT(r.size, 0u) << what;
            ASSERT_LE(r.size, r.capacity) << what;
            ASSERT_TRUE(r.GuardOk()) << what;
            std::vector<GrayBlock> blocks;
            std::vector<uint8_t> code = r.Code();
            ASSERT_EQ(qvtest::DecodeGrayBlocks(code.data(), code.size(), s.width, s.rows, &blocks), "") << what;
            ExpectBlocks(blocks, Reference(g, mode, invert), what);
          }
}

TEST(GrayBlocks, FlatBlocksComeBackExact) {
  // 4x4 tiles of one value each (also the padded edge tiles).
  GrayImage g = qvtest::MakeGrayImage(Gray::Flat, 22, 10, 0);
  for (size_t y = 0; y < g.rows; y++)
    for (size_t x = 0; x < g.width; x++) g.mem[y * g.stride + x] = (uint8_t)(37 * (x / 4) + 91 * (y / 4) + 3);
  for (DWORD mode : {DST_MODE_BLOCK, DST_MODE_COARSE})
    for (bool invert : {false, true}) {
      Result r = Band(g, mode, invert);
      std::vector<GrayBlock> blocks;
      std::vector<uint8_t> code = r.Code();
      ASSERT_EQ(qvtest::DecodeGrayBlocks(code.data(), code.size(), g.width, g.rows, &blocks), "");
      std::vector<uint8_t> back = qvtest::ReconstructGray(blocks, g.width, g.rows, (int)mode);
      for (size_t y = 0; y < g.rows; y++)
        for (size_t x = 0; x < g.width; x++)
          ASSERT_EQ(back[y * g.width + x], Pixel(g, x, y, invert)) << x << "," << y << " mode " << mode;
    }
}

// Code length of a value in the gray code, from the count of codes of each length.
int CodeLength(int value) {
  static const int perLength[13] = {0, 0, 2, 1, 1, 3, 4, 5, 6, 12, 14, 24, 184};
  const int v = (int8_t)(uint8_t)value;
  const int n = v == 0 ? 0 : v > 0 ? 2 * v - 1 : v == -128 ? 255 : -2 * v;
  for (int len = 1, first = 0; len <= 12; first += perLength[len++])
    if (n < first + perLength[len]) return len;
  return 0;
}

TEST(GrayBlocks, UniformBandCostsFourBitsABlock) {
  for (int value : {0, 1, 100, 255}) {
    GrayImage g = qvtest::MakeGrayImage(Gray::Flat, 64, 8, (uint32_t)value);
    Result r = Band(g, DST_MODE_BLOCK, false);
    // Each block row: count +1 and the DC value, then 15 blocks of count 0 and DC 0.
    const int bits = 2 * (CodeLength(1) + CodeLength(value) + 15 * (CodeLength(0) + CodeLength(0)));
    EXPECT_EQ(CodeLength(0), 2);
    EXPECT_EQ(r.size, (DWORD)(bits + 7) / 8) << value;
  }
}

TEST(GrayBlocks, DcStepsAndClampedCoefficients) {
  // A DC of 10 then 250: the difference 240 goes as the signed byte -16.
  GrayImage g = qvtest::MakeGrayImage(Gray::Flat, 8, 4, 10);
  for (size_t y = 0; y < 4; y++)
    for (size_t x = 4; x < 8; x++) g.mem[y * 8 + x] = 250;
  std::vector<GrayBlock> blocks;
  std::vector<uint8_t> code = Band(g, DST_MODE_BLOCK, false).Code();
  ASSERT_EQ(qvtest::DecodeGrayBlocks(code.data(), code.size(), 8, 4, &blocks), "");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].coef[0], 10);
  EXPECT_EQ(blocks[1].coef[0], -16);
  EXPECT_EQ(blocks[1].dc, 250);
  // Left half 255, right half 0: the first horizontal coefficient is (2040 + 8) >> 4 = 128,
  // sent as 127.
  GrayImage edge = qvtest::MakeGrayImage(Gray::Flat, 4, 4, 0);
  for (size_t y = 0; y < 4; y++) edge.mem[y * 4] = edge.mem[y * 4 + 1] = 255;
  code = Band(edge, DST_MODE_BLOCK, false).Code();
  ASSERT_EQ(qvtest::DecodeGrayBlocks(code.data(), code.size(), 4, 4, &blocks), "");
  EXPECT_EQ(blocks[0].coef[2], 127);
  EXPECT_EQ(blocks[0].count, 3);
}

// ---- Lossless mode

TEST(GrayRows, RoundTripOrUncodedCopy) {
  uint32_t seed = 500;
  for (Gray kind : kKinds)
    for (Size s : kSizes)
      for (bool invert : {false, true})
        for (size_t extra : {0, 3}) {
          GrayImage g = qvtest::MakeGrayImage(kind, s.width, s.rows, seed++, extra);
          const std::string what = Name(kind, s, DST_MODE_LOSSLESS, invert, extra);
          Result r = Band(g, DST_MODE_LOSSLESS, invert);
          ASSERT_TRUE(r.GuardOk()) << what;
          if ((kind == Gray::Flat && s.width * s.rows >= 64) || (kind == Gray::Gradient && s.width >= 63)) {
            ASSERT_GT(r.size, 0u) << what;
          }
          if (kind == Gray::Random && s.width * s.rows >= 8) {
            ASSERT_EQ(r.size, 0u) << what;
          }
          if (r.size) {
            ASSERT_LT(r.size, s.width * s.rows) << what;
            std::vector<uint8_t> code = r.Code(), pixels;
            ASSERT_EQ(qvtest::DecodeGrayRows(code.data(), code.size(), s.width, s.rows, &pixels), "") << what;
            for (size_t y = 0; y < s.rows; y++)
              for (size_t x = 0; x < s.width; x++)
                ASSERT_EQ(pixels[y * s.width + x], Pixel(g, x, y, invert)) << what << " at " << x << "," << y;
          } else {
            // Uncoded: the band as it stands up to the last row's width, each row's pixels
            // complemented with invert.
            for (size_t i = 0; i < r.capacity; i++) {
              const size_t x = i % g.stride, y = i / g.stride;
              const uint8_t want = i >= g.mem.size() ? kFill : x < s.width ? Pixel(g, x, y, invert) : g.mem[i];
              ASSERT_EQ(r.out[i], want) << what << " at " << i;
            }
          }
        }
}

TEST(GrayRows, DifferencesAsTheFormatGivesThem) {
  // 0, 255, 255 codes the values 0, -1 (255) and 0: 00, 100, 00 from the low bit.
  GrayImage g = qvtest::MakeGrayImage(Gray::Flat, 3, 1, 0);
  g.mem = {0, 255, 255};
  Result r = Band(g, DST_MODE_LOSSLESS, false);
  EXPECT_EQ(r.Code(), (std::vector<uint8_t>{0x04}));
  // Inverted: 255, 0, 0 codes -1, 1, 0: 100 01 00.
  r = Band(g, DST_MODE_LOSSLESS, true);
  EXPECT_EQ(r.Code(), (std::vector<uint8_t>{0x11}));
  // The previous pixel starts at 0 on every row.
  GrayImage two = qvtest::MakeGrayImage(Gray::Flat, 4, 2, 7);
  std::vector<uint8_t> code = Band(two, DST_MODE_LOSSLESS, false).Code(), pixels;
  ASSERT_EQ(qvtest::DecodeGrayRows(code.data(), code.size(), 4, 2, &pixels), "");
  EXPECT_EQ(pixels, std::vector<uint8_t>(8, 7));
}

// ---- Refusals and limits

TEST(GrayBand, RefusalsLeaveTheOutputUntouched) {
  GrayImage g = qvtest::MakeGrayImage(Gray::Photo, 40, 8, 3);
  const size_t worst = (size_t)DSTBandWorst(40, 8, 40, DST_MODE_BLOCK);
  auto untouched = [](const Result& r) {
    for (uint8_t b : r.out)
      if (b != kFill) return false;
    return true;
  };
  Result r = Band(g, 2, false, worst);  // no such mode
  EXPECT_EQ(r.size, 0u);
  EXPECT_TRUE(untouched(r));
  EXPECT_EQ(DSTBandWorst(40, 8, 40, 2), 0u);
  for (DWORD mode : {DST_MODE_BLOCK, DST_MODE_LOSSLESS, DST_MODE_COARSE}) {
    const size_t need = (size_t)DSTBandWorst(40, 8, 40, mode);
    r = Band(g, mode, false, need - 1);  // below the worst case
    EXPECT_EQ(r.size, 0u) << mode;
    EXPECT_TRUE(untouched(r)) << mode;
    QvPlatformFailAllocAfter(0);  // no work area
    r = Band(g, mode, true, need);
    QvPlatformFailAllocAfter(-1);
    EXPECT_EQ(r.size, 0u) << mode;
    EXPECT_TRUE(untouched(r)) << mode;
  }
  // An empty band codes nothing.
  BYTE out[4] = {kFill, kFill, kFill, kFill};
  EXPECT_EQ(DSTBand(out, out, 4, 0, 5, 0, DST_MODE_BLOCK, 0), 0u);
  EXPECT_EQ(DSTBand(out, out, 4, 5, 0, 5, DST_MODE_LOSSLESS, 0), 0u);
  EXPECT_EQ(out[0], kFill);
}

TEST(GrayBand, LimitsOfWidthAndRows) {
  // The widest band, the tallest thin one, and 65,536 pixels (the pixel count needs 32 bits).
  struct Case {
    Gray kind;
    size_t width, rows;
    uint32_t seed;
  } cases[] = {{Gray::Photo, 65535, 2, 1}, {Gray::Random, 65535, 1, 2}, {Gray::Flat, 1, 65535, 0},
               {Gray::Gradient, 1, 65535, 3}, {Gray::Random, 256, 256, 4}, {Gray::Gradient, 256, 256, 5}};
  for (const auto& t : cases) {
    GrayImage g = qvtest::MakeGrayImage(t.kind, t.width, t.rows, t.seed);
    for (DWORD mode : {DST_MODE_BLOCK, DST_MODE_LOSSLESS}) {
      const std::string what = Name(t.kind, {t.width, t.rows}, mode, false, 0);
      Result r = Band(g, mode, false);
      ASSERT_TRUE(r.GuardOk()) << what;
      std::vector<uint8_t> code = r.Code();
      if (mode == DST_MODE_BLOCK) {
        ASSERT_GT(r.size, 0u) << what;
        std::vector<GrayBlock> blocks;
        ASSERT_EQ(qvtest::DecodeGrayBlocks(code.data(), code.size(), t.width, t.rows, &blocks), "") << what;
        ExpectBlocks(blocks, Reference(g, mode, false), what);
      } else {
        // Noise, and one-pixel rows of changing values (each codes its value whole), go uncoded.
        if (t.kind == Gray::Random || (t.kind == Gray::Gradient && t.width == 1)) {
          ASSERT_EQ(r.size, 0u) << what;
        }
        if (t.kind == Gray::Flat || (t.kind == Gray::Gradient && t.width == 256)) {
          ASSERT_GT(r.size, 0u) << what;
        }
        std::vector<uint8_t> pixels;
        if (r.size)
          ASSERT_EQ(qvtest::DecodeGrayRows(code.data(), code.size(), t.width, t.rows, &pixels), "") << what;
        else
          pixels.assign(r.out.begin(), r.out.begin() + g.mem.size());
        ASSERT_EQ(pixels, g.mem) << what;
      }
    }
  }
  // Bands whose worst case passes 32 bits can be sized, and are then refused.
  EXPECT_GT(DSTBandWorst(65535, 65535, 65535, DST_MODE_BLOCK), 0xFFFFFFFFull);
  EXPECT_EQ(DSTBandWorst(65535, 65535, 65535, DST_MODE_LOSSLESS), 65535ull * 65535ull);
}

TEST(GrayBand, PageInBandsWithAShortLastBand) {
  // 37 rows in bands of 12: the last band has one row.
  GrayImage page = qvtest::MakeGrayImage(Gray::Photo, 50, 37, 8, 6);
  for (DWORD mode : {DST_MODE_BLOCK, DST_MODE_LOSSLESS, DST_MODE_COARSE})
    for (size_t top = 0; top < page.rows; top += 12) {
      GrayImage band;
      band.width = page.width;
      band.stride = page.stride;
      band.rows = std::min<size_t>(12, page.rows - top);
      band.mem.assign(page.mem.begin() + top * page.stride,
                      page.mem.begin() + (top + band.rows - 1) * page.stride + page.width);
      const std::string what = "band at " + std::to_string(top) + " mode " + std::to_string(mode);
      Result r = Band(band, mode, true);
      ASSERT_TRUE(r.GuardOk()) << what;
      ASSERT_GT(r.size, 0u) << what;
      std::vector<uint8_t> code = r.Code();
      if (mode == DST_MODE_LOSSLESS) {
        std::vector<uint8_t> pixels;
        ASSERT_EQ(qvtest::DecodeGrayRows(code.data(), code.size(), band.width, band.rows, &pixels), "") << what;
        for (size_t y = 0; y < band.rows; y++)
          for (size_t x = 0; x < band.width; x++) ASSERT_EQ(pixels[y * band.width + x], Pixel(band, x, y, true));
      } else {
        std::vector<GrayBlock> blocks;
        ASSERT_EQ(qvtest::DecodeGrayBlocks(code.data(), code.size(), band.width, band.rows, &blocks), "") << what;
        ExpectBlocks(blocks, Reference(band, mode, true), what);
      }
    }
}

}  // namespace
