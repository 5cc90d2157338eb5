// The gray band coder's fast loops against its plain ones: every mode, with and without invert,
// widths on and off the 4- and 16-pixel blocks, and row codes on both sides of the band size,
// where the row-difference mode gives up coding. A failure names its seed; QV_CODER_SEED=<seed>
// runs that one case alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "render/core/imagecode.h"
#include "tests/support/imagegen.h"

namespace {

using qvtest::Gray;
using qvtest::GrayImage;

constexpr DWORD kModes[] = {DST_MODE_BLOCK, DST_MODE_LOSSLESS, DST_MODE_COARSE};
constexpr size_t kGuard = 32;  // bytes after the output area that no form may touch
constexpr uint8_t kFill = 0xEE;

struct PlainSwitch {
  ~PlainSwitch() { QVSetPlainCoders(0); }
};

struct Result {
  DWORD size = 0;
  std::vector<uint8_t> area;  // the output area and the guard after it
};

// Codes the band into an area of exactly the worst-case size.
Result Code(const GrayImage& g, DWORD mode, BOOL invert, BOOL plain) {
  const size_t need = (size_t)DSTBandWorst((WORD)g.width, (WORD)g.rows, (DWORD)g.stride, mode);
  Result r;
  r.area.assign(need + kGuard, kFill);
  QVSetPlainCoders(plain);
  r.size = DSTBand(g.mem.data(), r.area.data(), (DWORD)need, (WORD)g.width, (WORD)g.rows, (DWORD)g.stride, mode,
                   invert);
  QVSetPlainCoders(0);
  return r;
}

// The fast and the plain form give the same result and the same code, and leave the guard;
// a band left uncoded is the same in the whole area. Returns the plain result.
DWORD ExpectSame(const GrayImage& g, DWORD mode, BOOL invert, const std::string& what) {
  const Result plain = Code(g, mode, invert, 1), fast = Code(g, mode, invert, 0);
  EXPECT_EQ(fast.size, plain.size) << what;
  const size_t need = plain.area.size() - kGuard;
  for (size_t i = need; i < plain.area.size(); i++) {
    EXPECT_EQ(plain.area[i], kFill) << what << ": plain form stored past the area";
    EXPECT_EQ(fast.area[i], kFill) << what << ": fast form stored past the area";
  }
  if (plain.size)
    EXPECT_TRUE(std::equal(plain.area.begin(), plain.area.begin() + plain.size, fast.area.begin())) << what;
  else
    EXPECT_EQ(fast.area, plain.area) << what;
  return plain.size;
}

std::vector<uint32_t> Seeds(uint32_t count) {
  if (const char* one = std::getenv("QV_CODER_SEED")) return {(uint32_t)std::strtoul(one, nullptr, 0)};
  std::vector<uint32_t> seeds;
  for (uint32_t s = 1; s <= count; s++) seeds.push_back(s);
  return seeds;
}

TEST(GrayFast, CodesLikeThePlainLoops) {
  PlainSwitch restore;
  const Gray kinds[] = {Gray::Flat, Gray::Gradient, Gray::Photo, Gray::Random};
  for (uint32_t seed : Seeds(400)) {
    std::mt19937 rng(seed);
    // Every width up to 40 in turn, then wider ones; a few bands with a stride past the width.
    const size_t width = seed <= 40 ? seed : 1 + rng() % 200;
    const size_t rows = 1 + rng() % 13, extra = rng() % 4 ? 0 : 1 + rng() % 20;
    const Gray kind = kinds[rng() % 4];
    GrayImage g = qvtest::MakeGrayImage(kind, width, rows, seed, extra);
    // Flat patches (the fast forms' shortcuts), black and white among them, and small steps.
    for (int patch = 0; patch < 4; patch++) {
      const size_t x0 = rng() % width, y0 = rng() % rows, w = 1 + rng() % 70, h = 1 + rng() % 9;
      const uint8_t v = (uint8_t)(rng() % 3 == 0 ? 255 : rng() % 2 ? 0 : rng());
      const int slope = rng() % 3 == 0 ? (int)(rng() % 5) - 2 : 0;
      for (size_t y = y0; y < std::min(rows, y0 + h); y++)
        for (size_t x = x0; x < std::min(width, x0 + w); x++)
          g.mem[y * g.stride + x] = (uint8_t)(v + slope * (int)(x - x0));
    }
    for (DWORD mode : kModes)
      for (BOOL invert : {0, 1}) {
        const std::string what = "seed " + std::to_string(seed) + " " + qvtest::GrayName(kind) + " " +
                                 std::to_string(width) + "x" + std::to_string(rows) + " mode " +
                                 std::to_string(mode) + (invert ? " invert" : "");
        ExpectSame(g, mode, invert, what);
        if (HasFailure()) return;
      }
  }
}

// One row whose differences have the given code lengths; the first pixel is the first
// difference, with and without invert of the same length.
GrayImage RowOf(const std::vector<int>& diffs) {
  GrayImage g;
  g.width = diffs.size();
  g.rows = 1;
  g.stride = g.width;
  int v = 0;
  for (int d : diffs) g.mem.push_back((uint8_t)(v += d));
  return g;
}

TEST(GrayFast, RowCodesAtTheBandSize) {
  PlainSwitch restore;
  // +9 and -10 code in 8 bits, +6 and -7 in 7, +4 and -5 in 6: with invert every difference
  // changes sign (the first one becomes -(d + 1)), so the lengths stay. A code of more than
  // 8 * (width - 1) bits takes width bytes and is not sent.
  struct Case {
    std::vector<int> diffs;
    bool coded;
  } cases[] = {
      {{4, 4, 4, 4}, true},                                        // 24 bits in 4 bytes
      {{6, 4, 4, 4}, false},                                       // 25 bits
      {{9, 6, 9, 6, 9, 6, 9, 6, 9, 6, 9, 6, 9, 6, 9, 6}, true},    // 120 bits in 16 bytes
      {{9, 6, 9, 6, 9, 6, 9, 6, 9, 6, 9, 6, 9, 6, 9, 9}, false},   // 121 bits
      {{9, -10, 9, -10, 9, -10, 9, -10, 9, -10, 9, -10, 9, -10, 9, -10, 9, -10, 4, 4}, false},
      {{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, true},
  };
  for (const Case& c : cases) {
    const GrayImage g = RowOf(c.diffs);
    for (BOOL invert : {0, 1}) {
      const std::string what = "width " + std::to_string(g.width) + (invert ? " invert" : "");
      const DWORD size = ExpectSame(g, DST_MODE_LOSSLESS, invert, what);
      EXPECT_EQ(size != 0, c.coded) << what << ": size " << size;
    }
  }
  // Two rows: the band size counts both. 120 + 128 bits make 31 bytes of 32; +12 codes in 9.
  GrayImage two = RowOf({9, 6, 9, 6, 9, 6, 9, 6, 9, 6, 9, 6, 9, 6, 9, 6});
  const GrayImage second = RowOf(std::vector<int>(16, 9));
  two.rows = 2;
  two.mem.insert(two.mem.end(), second.mem.begin(), second.mem.end());
  EXPECT_EQ(ExpectSame(two, DST_MODE_LOSSLESS, 0, "two rows"), 31u);
  two.mem[31] = (uint8_t)(two.mem[30] + 12);
  EXPECT_EQ(ExpectSame(two, DST_MODE_LOSSLESS, 0, "two rows, one bit more"), 0u);
}

TEST(GrayFast, WideBandsOfEveryKind) {
  PlainSwitch restore;
  // Rows long enough for many vector steps, ending off the 16-pixel step.
  for (Gray kind : {Gray::Flat, Gray::Gradient, Gray::Photo, Gray::Random})
    for (size_t width : {1000u, 1003u, 4960u}) {
      const GrayImage g = qvtest::MakeGrayImage(kind, width, 9, 7, width % 2);
      for (DWORD mode : kModes)
        ExpectSame(g, mode, kind == Gray::Photo, std::string(qvtest::GrayName(kind)) + " " +
                                                     std::to_string(width) + " mode " + std::to_string(mode));
    }
}

}  // namespace
