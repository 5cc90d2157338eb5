// The fast loops of the coders against their plain forms, over seeded random inputs. A failure
// names its seed; QV_CODER_SEED=<seed> runs that one case alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "render/core/imagecode.h"
#include "render/core/imgscan.h"
#include "tests/support/imagedecode.h"
#include "tests/support/imagegen.h"

namespace {

using qvtest::BitImage;
using qvtest::Ink;

// The seeds to run: the one in QV_CODER_SEED, or 1 to count.
std::vector<uint32_t> Seeds(uint32_t count) {
  std::vector<uint32_t> seeds;
  if (const char* one = std::getenv("QV_CODER_SEED")) {
    seeds.push_back((uint32_t)std::strtoul(one, nullptr, 0));
    return seeds;
  }
  for (uint32_t s = 1; s <= count; s++) seeds.push_back(s);
  return seeds;
}

// Restores the fast loops however a test ends.
struct PlainSwitch {
  ~PlainSwitch() { QVSetPlainCoders(0); }
};

// Bytes with long equal stretches, copies of a second row, and noise.
void StructuredBytes(std::mt19937& rng, std::vector<uint8_t>* p, std::vector<uint8_t>* q) {
  const size_t n = rng() % (rng() % 4 ? 200 : 700);
  p->assign(n + 1, 0);
  q->assign(n + 1, 0);
  for (size_t i = 0; i <= n; i++) (*q)[i] = (uint8_t)(rng() % 3 ? 0x55 : rng());
  for (size_t i = 0; i <= n;) {
    size_t len = 1 + rng() % (rng() % 4 ? 40 : 300);
    int kind = (int)(rng() % 3);
    uint8_t b = (uint8_t)rng();
    for (; len && i <= n; len--, i++) (*p)[i] = kind == 0 ? b : kind == 1 ? (*q)[i] : (uint8_t)rng();
  }
}

TEST(FastScans, AgreeWithThePlainLoops) {
  for (uint32_t seed : Seeds(4000)) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> p, q;
    StructuredBytes(rng, &p, &q);
    // Every start and length inside the arrays, so that all word alignments are met.
    const size_t size = p.size() - 1;  // the scans may read one byte past n: leave it
    const size_t start = size ? rng() % size : 0;
    const DWORD n = (DWORD)(size - start);
    const BYTE* a = p.data() + start;
    const BYTE* b = q.data() + start;
    const BYTE byte = a[0];
    const BYTE prev = (BYTE)(rng() % 2 ? a[0] : rng());
    ASSERT_EQ(QVScanSameFast(a, b, n), QVScanSamePlain(a, b, n)) << "seed " << seed;
    ASSERT_EQ(QVScanByteFast(a, n, byte), QVScanBytePlain(a, n, byte)) << "seed " << seed;
    ASSERT_EQ(QVScanPairsFast(a, n, prev), QVScanPairsPlain(a, n, prev)) << "seed " << seed;
    ASSERT_EQ(QVScanSameRunFast(a, b, n), QVScanSameRunPlain(a, b, n)) << "seed " << seed;
  }
}

struct Coded {
  DWORD rle, mode4, mode5;
  std::vector<uint8_t> rleCode, mode4Code, mode5Code;
  RECTL box;
};

std::vector<uint8_t> IntoArea(DWORD size, const std::function<DWORD(QVIMAGESINK*)>& code) {
  std::vector<uint8_t> area(size);
  QVIMAGESINK sink;
  QVInitAreaSink(&sink, area.data(), size);
  code(&sink);
  EXPECT_FALSE(sink.fFailed);
  return area;
}

Coded CodeAll(const BitImage& im, WORD width) {
  Coded c;
  const BYTE* bits = im.mem.data();
  const DWORD off = (DWORD)im.offset, stride = (DWORD)im.stride;
  const WORD rows = (WORD)im.rows;
  c.rle = QVCompImage(nullptr, bits, off, stride, width, rows, 0, nullptr);
  c.rleCode = IntoArea(c.rle, [&](QVIMAGESINK* s) {
    return QVCompImage(s, bits, off, stride, width, rows, 1, nullptr);
  });
  c.mode4 = QVRasterCompImage(nullptr, bits, off, stride, width, rows, 0);
  c.mode4Code = IntoArea(c.mode4, [&](QVIMAGESINK* s) {
    return QVRasterCompImage(s, bits, off, stride, width, rows, 1);
  });
  c.mode5 = QVRasterCompImage5(nullptr, bits, off, stride, width, rows, 0);
  c.mode5Code = IntoArea(c.mode5, [&](QVIMAGESINK* s) {
    return QVRasterCompImage5(s, bits, off, stride, width, rows, 1);
  });
  // The box wants the engine's polarity: ink is 0 there.
  std::vector<uint8_t> engine(im.mem);
  for (auto& b : engine) b = (BYTE)~b;
  QVCalcRealBodyImage(engine.data() + off, stride, width, rows, &c.box);
  return c;
}

TEST(FastCoders, CodeLikeThePlainOnes) {
  PlainSwitch restore;
  const Ink inks[] = {Ink::Blank, Ink::Solid, Ink::Text, Ink::Halftone, Ink::Random, Ink::Mixed};
  for (uint32_t seed : Seeds(300)) {
    std::mt19937 rng(seed);
    const Ink ink = seed % 3 ? Ink::Mixed : inks[rng() % 6];
    const size_t r = 1 + rng() % (rng() % 5 ? 40 : 700);
    const size_t rows = 1 + rng() % 60;
    BitImage im = qvtest::MakeBitImage(ink, r, rows, seed, rng() % 3 ? 0 : rng() % 9, rng() % 4);
    const WORD width = (WORD)(r * 8 - rng() % 8);
    QVSetPlainCoders(1);
    Coded plain = CodeAll(im, width);
    QVSetPlainCoders(0);
    Coded fast = CodeAll(im, width);
    const std::string what = "seed " + std::to_string(seed) + " (" + qvtest::InkName(ink) + ")";
    ASSERT_EQ(fast.rle, plain.rle) << what;
    ASSERT_EQ(fast.rleCode, plain.rleCode) << what;
    ASSERT_EQ(fast.mode4, plain.mode4) << what;
    ASSERT_EQ(fast.mode4Code, plain.mode4Code) << what;
    ASSERT_EQ(fast.mode5, plain.mode5) << what;
    ASSERT_EQ(fast.mode5Code, plain.mode5Code) << what;
    ASSERT_EQ(fast.box.left, plain.box.left) << what;
    ASSERT_EQ(fast.box.top, plain.box.top) << what;
    ASSERT_EQ(fast.box.right, plain.box.right) << what;
    ASSERT_EQ(fast.box.bottom, plain.box.bottom) << what;
    // And the plain code decodes too (the fast one does in the round-trip tests).
    std::vector<uint8_t> raw;
    ASSERT_EQ(qvtest::DecodeMode4(plain.mode4Code.data(), plain.mode4, r, rows, &raw), "") << what;
    ASSERT_EQ(raw, im.Packed()) << what;
  }
}

// Rows of stretches whose lengths sit at the coders' count limits and at the scans' steps:
// runs of one byte, copies of the row above (some of them runs too), bytes unlike their
// neighbours, and repeats two and three back; now and then a whole row as above, and now and
// then a row of bytes unlike their neighbours (coded nearly at its size).
BitImage EdgeImage(std::mt19937& rng, size_t r, size_t rows) {
  static const size_t lengths[] = {1,   2,   3,   7,   8,   9,   15,  16,  17,  18,  19,  31,  32,  33,
                                   47,  48,  49,  50,  51,  63,  64,  65,  66,  126, 127, 128, 129, 254,
                                   255, 256, 257, 258, 259, 318, 319, 320, 321, 512, 513, 514};
  BitImage im = qvtest::MakeBitImage(Ink::Blank, r, rows, rng(), rng() % 3 ? 0 : rng() % 9, rng() % 4);
  for (size_t y = 0; y < rows; y++) {
    uint8_t* row = im.Row(y);
    const uint8_t* above = y ? im.Row(y - 1) : nullptr;
    if (above && rng() % 8 == 0) {
      std::copy(above, above + r, row);
      continue;
    }
    const bool literals = rng() % 6 == 0;
    for (size_t x = 0; x < r;) {
      const size_t n = std::min(r - x, lengths[rng() % std::size(lengths)]);
      const int kind = literals && rng() % 16 ? 2 : (int)(rng() % 6);
      const uint8_t b = (uint8_t)rng();
      for (size_t i = 0; i < n; i++, x++) {
        switch (kind) {
          case 0: row[x] = b; break;
          case 1: row[x] = above ? above[x] : 0; break;
          case 2: {  // unlike the byte before it and the byte above it
            uint8_t v = (uint8_t)rng();
            while ((x && v == row[x - 1]) || (above && v == above[x])) v++;
            row[x] = v;
            break;
          }
          case 3: row[x] = x >= 2 ? row[x - 2] : b; break;
          case 4: row[x] = x >= 3 ? row[x - 3] : b; break;
          default:  // a run that the row above holds too
            row[x] = b;
            if (y) im.Row(y - 1)[x] = b;
            break;
        }
      }
    }
  }
  return im;
}

// The three measuring counts under a limit, fast against plain.
void ExpectSameLimitedSizes(const BitImage& im, WORD width, DWORD limit, const std::string& what) {
  const BYTE* bits = im.mem.data();
  const DWORD off = (DWORD)im.offset, stride = (DWORD)im.stride;
  const WORD rows = (WORD)im.rows;
  DWORD plain[3], fast[3];
  for (int pass = 0; pass < 2; pass++) {
    QVSetPlainCoders(pass == 0);
    DWORD* out = pass == 0 ? plain : fast;
    out[0] = QVCompImageSize(bits, off, stride, width, rows, limit);
    out[1] = QVRasterCompImageSize(bits, off, stride, width, rows, limit);
    out[2] = QVRasterCompImage5Size(bits, off, stride, width, rows, limit);
  }
  QVSetPlainCoders(0);
  for (int i = 0; i < 3; i++) ASSERT_EQ(fast[i], plain[i]) << what << " coder " << i << " limit " << limit;
}

TEST(FastCoders, StretchesAtTheLimitsCodeLikeThePlainOnes) {
  PlainSwitch restore;
  for (uint32_t seed : Seeds(200)) {
    std::mt19937 rng(seed);
    const size_t r = 1 + rng() % (rng() % 3 ? 1100 : 40);
    const size_t rows = 1 + rng() % 12;
    BitImage im = EdgeImage(rng, r, rows);
    const WORD width = (WORD)(r * 8 - rng() % 8);
    QVSetPlainCoders(1);
    Coded plain = CodeAll(im, width);
    QVSetPlainCoders(0);
    Coded fast = CodeAll(im, width);
    const std::string what = "seed " + std::to_string(seed);
    ASSERT_EQ(fast.rleCode, plain.rleCode) << what;
    ASSERT_EQ(fast.mode4Code, plain.mode4Code) << what;
    ASSERT_EQ(fast.mode5Code, plain.mode5Code) << what;
    // Limits about the code of the first rows (met at a row end) and none.
    const WORD upTo = (WORD)(rng() % rows + 1);
    const BYTE* bits = im.mem.data();
    for (DWORD limit : {QVCompImage(nullptr, bits, (DWORD)im.offset, (DWORD)im.stride, width, upTo, 0, nullptr),
                        QVRasterCompImage(nullptr, bits, (DWORD)im.offset, (DWORD)im.stride, width, upTo, 0),
                        QVRasterCompImage5(nullptr, bits, (DWORD)im.offset, (DWORD)im.stride, width, upTo, 0),
                        plain.mode4 / 2 + 1}) {
      for (DWORD near : {limit - 1, limit, limit + 1})
        if (limit) ExpectSameLimitedSizes(im, width, near, what);
    }
    ExpectSameLimitedSizes(im, width, 0, what);
  }
}

TEST(FastCoders, GrayBandsLikeThePlainOnes) {
  PlainSwitch restore;
  for (uint32_t seed : Seeds(300)) {
    std::mt19937 rng(seed);
    const size_t width = 1 + rng() % 150, rows = 1 + rng() % 14, extra = rng() % 3 ? 0 : rng() % 5;
    qvtest::GrayImage g = qvtest::MakeGrayImage(qvtest::Gray::Photo, width, rows, seed, extra);
    // Flat patches of a few sizes and places, where the fast forms take their shortcuts.
    for (int patch = 0; patch < 3; patch++) {
      const size_t x0 = rng() % width, y0 = rng() % rows, w = 1 + rng() % 80, h = 1 + rng() % 9;
      const uint8_t v = (uint8_t)(rng() % 2 ? 255 : rng());
      for (size_t y = y0; y < std::min(rows, y0 + h); y++)
        for (size_t x = x0; x < std::min(width, x0 + w); x++) g.mem[y * g.stride + x] = v;
    }
    const DWORD modes[] = {DST_MODE_BLOCK, DST_MODE_LOSSLESS, DST_MODE_COARSE};
    const DWORD mode = modes[rng() % 3];
    const BOOL invert = (BOOL)(rng() % 2);
    const size_t size = (size_t)DSTBandWorst((WORD)width, (WORD)rows, (DWORD)g.stride, mode);
    std::vector<uint8_t> plain(size, 0xEE), fast(size, 0xEE);
    QVSetPlainCoders(1);
    DWORD np = DSTBand(g.mem.data(), plain.data(), (DWORD)size, (WORD)width, (WORD)rows, (DWORD)g.stride, mode, invert);
    QVSetPlainCoders(0);
    DWORD nf = DSTBand(g.mem.data(), fast.data(), (DWORD)size, (WORD)width, (WORD)rows, (DWORD)g.stride, mode, invert);
    const std::string what = "seed " + std::to_string(seed) + " mode " + std::to_string(mode);
    ASSERT_EQ(nf, np) << what;
    if (np)
      ASSERT_TRUE(std::equal(plain.begin(), plain.begin() + np, fast.begin())) << what;
    else
      ASSERT_EQ(plain, fast) << what;
  }
}

}  // namespace
