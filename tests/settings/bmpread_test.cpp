// The watermark bitmap reader: every BMP form it takes gives the same gray image, and files
// that are short, inconsistent or of a form it does not take are refused (also when mutated
// at random from valid ones).
#include <gtest/gtest.h>

#include <random>

#include "settings/bmpread.h"
#include "tests/support/bmpgen.h"

using qvtest::BmpSpec;
using qvtest::MakeBmp;
using qvtest::Rgb;

namespace {

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kYellow{255, 255, 0};

// A 7 x 3 image of pure colours, with runs and single pixels in every row.
BmpSpec Picture(int bits, int compression = 0, bool os2 = false) {
  BmpSpec s;
  s.width = 7;
  s.height = 3;
  s.pixels = {kRed,   kRed,  kRed,   kWhite, kBlue, kBlack, kGreen,  //
              kWhite, kBlue, kBlack, kGreen, kGreen, kGreen, kYellow,  //
              kBlack, kBlack, kWhite, kRed, kYellow, kBlue,  kBlue};
  s.bits = bits;
  s.compression = compression;
  s.os2 = os2;
  if (bits == 32) s.masks[0] = 0xFF000000u, s.masks[1] = 0x00FF0000, s.masks[2] = 0x0000FF00;
  return s;
}

BmpSpec TwoColour() {
  BmpSpec s = Picture(1);
  for (Rgb& p : s.pixels)
    if (!(p == kBlack)) p = kWhite;
  return s;
}

std::vector<uint8_t> Gray(const std::string& file, bool* ok) {
  QvDibImage img;
  *ok = QVReadDIBitmap((const BYTE*)file.data(), file.size(), &img);
  if (!*ok) return {};
  QVDibTransPalette(&img);
  std::vector<uint8_t> out((size_t)img.lWidth * img.lHeight);
  QVDibGrayRows(&img, 0, img.lHeight, out.data());
  QVFreeDIBitmap(&img);
  return out;
}

std::vector<uint8_t> Expected(const BmpSpec& s) {
  std::vector<uint8_t> v;
  for (const Rgb& p : s.pixels) v.push_back((uint8_t)qvtest::GrayOf(p));
  return v;
}

struct Form {
  const char* name;
  BmpSpec spec;
};

std::vector<Form> Forms() {
  BmpSpec topDown = Picture(24);
  topDown.topDown = true;
  BmpSpec shifted = Picture(8);
  shifted.dataOffsetShift = 100;
  return {
      {"1 bit", TwoColour()},
      {"4 bits", Picture(4)},
      {"8 bits", Picture(8)},
      {"4 bits run-length", Picture(4, 2)},
      {"8 bits run-length", Picture(8, 1)},
      {"16 bits", Picture(16)},
      {"16 bits, bit fields", Picture(16, 3)},
      {"24 bits", Picture(24)},
      {"24 bits, top-down", topDown},
      {"32 bits", Picture(32)},
      {"32 bits, bit fields", Picture(32, 3)},
      {"OS/2 1 bit", [] { BmpSpec s = TwoColour(); s.os2 = true; return s; }()},
      {"OS/2 4 bits", Picture(4, 0, true)},
      {"OS/2 8 bits", Picture(8, 0, true)},
      {"OS/2 24 bits", Picture(24, 0, true)},
      {"data offset elsewhere", shifted},
  };
}

TEST(BmpRead, EveryFormGivesTheSameGrayImage) {
  for (const Form& f : Forms()) {
    bool ok = false;
    std::vector<uint8_t> gray = Gray(MakeBmp(f.spec), &ok);
    ASSERT_TRUE(ok) << f.name;
    EXPECT_EQ(gray, Expected(f.spec)) << f.name;
  }
}

// A 1 x 1 16-bit image of one stored pixel.
std::string Pixel16(uint16_t v) {
  BmpSpec s;
  s.width = 1;
  s.height = 1;
  s.pixels = {kBlack};
  s.bits = 16;
  std::string f = MakeBmp(s);
  f[f.size() - 4] = (char)(v & 0xFF);
  f[f.size() - 3] = (char)(v >> 8);
  return f;
}

TEST(BmpRead, SixteenBitPixelsHaveFiveBitsPerChannel) {
  QvDibImage img;
  std::string white = Pixel16(0x7FFF), red = Pixel16(0x7C00);
  ASSERT_TRUE(QVReadDIBitmap((const BYTE*)white.data(), white.size(), &img));
  EXPECT_EQ(img.hdr.biBitCount, 24);
  EXPECT_EQ(img.pBits[0], 255);
  EXPECT_EQ(img.pBits[1], 255);
  EXPECT_EQ(img.pBits[2], 255);
  QVFreeDIBitmap(&img);
  ASSERT_TRUE(QVReadDIBitmap((const BYTE*)red.data(), red.size(), &img));
  EXPECT_EQ(img.pBits[0], 0);    // blue
  EXPECT_EQ(img.pBits[1], 0);    // green
  EXPECT_EQ(img.pBits[2], 255);  // red
  QVFreeDIBitmap(&img);
}

TEST(BmpRead, LighteningChangesTableImagesOnly) {
  for (int bits : {8, 24}) {
    std::string f = MakeBmp(Picture(bits));
    QvDibImage img;
    ASSERT_TRUE(QVReadDIBitmap((const BYTE*)f.data(), f.size(), &img));
    QVDibAdjustDensity(&img, 20);
    QVDibTransPalette(&img);
    std::vector<uint8_t> gray((size_t)img.lWidth * img.lHeight);
    QVDibGrayRows(&img, 0, img.lHeight, gray.data());
    QVFreeDIBitmap(&img);
    // Black becomes 255 - 255 x 20 / 100 = 204 in a table image.
    EXPECT_EQ(gray[5], bits == 8 ? 204 : 0) << bits;
  }
}

// A file with the four bytes at off replaced by v.
std::string Patch32(std::string f, size_t off, uint32_t v) {
  for (int b = 0; b < 4; ++b) f[off + b] = (char)(v >> (8 * b));
  return f;
}
std::string Patch16(std::string f, size_t off, uint16_t v) {
  f[off] = (char)(v & 0xFF);
  f[off + 1] = (char)(v >> 8);
  return f;
}

TEST(BmpRead, MalformedFilesAreRefused) {
  const std::string p8 = MakeBmp(Picture(8)), p24 = MakeBmp(Picture(24)), bf = MakeBmp(Picture(16, 3));
  const std::string rle = MakeBmp(Picture(8, 1));
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"no signature", "XY" + p8.substr(2)},
      {"file size 0", Patch32(p8, 2, 0)},
      {"header size 64", Patch32(p8, 14, 64)},
      {"width 0", Patch32(p8, 18, 0)},
      {"negative width", Patch32(p8, 18, (uint32_t)-7)},
      {"height 0", Patch32(p8, 22, 0)},
      {"huge sides", Patch32(Patch32(p24, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF)},
      {"planes 2", Patch16(p8, 26, 2)},
      {"2 bits", Patch16(p8, 28, 2)},
      {"0 bits", Patch16(p8, 28, 0)},
      {"24 bits run-length", Patch32(p24, 30, 1)},
      {"8 bits with RLE4", Patch32(p8, 30, 2)},
      {"compression 7", Patch32(p8, 30, 7)},
      {"too many colours", Patch32(p8, 46, 257)},
      {"table past the end", Patch32(p8, 46, 256)},
      {"rows cut short", p24.substr(0, p24.size() - 1)},
      {"bit fields with a table", Patch32(bf, 46, 2)},
      {"zero mask", Patch32(bf, 54, 0)},
      {"run-length cut short", rle.substr(0, rle.size() - 3)},
      {"top-down run-length", Patch32(rle, 22, (uint32_t)-3)},
      {"header cut short", p8.substr(0, 30)},
  };
  for (const Case& c : cases) {
    QvDibImage img;
    EXPECT_FALSE(QVReadDIBitmap((const BYTE*)c.file.data(), c.file.size(), &img)) << c.name;
    EXPECT_EQ(img.pBits, nullptr) << c.name;
  }
}

TEST(BmpRead, RunLengthDeltaPastTheRowFails) {
  BmpSpec s = Picture(8, 1);
  std::string f = MakeBmp(s);
  // The stream starts right after the 6-entry table: a delta of 7 columns reaches the row's end.
  size_t data = 14 + 40 + 4 * 6;
  std::string bad = f.substr(0, data) + std::string("\0\2\7\0\0\1", 6);
  QvDibImage img;
  EXPECT_FALSE(QVReadDIBitmap((const BYTE*)bad.data(), bad.size(), &img));
  std::string good = f.substr(0, data) + std::string("\0\2\6\2\0\1", 6);
  ASSERT_TRUE(QVReadDIBitmap((const BYTE*)good.data(), good.size(), &img));
  QVFreeDIBitmap(&img);
}

// Mutations of valid files of every form: the reader never reads outside the file (the
// sanitizer build watches), a truncated file is always refused, and an accepted image is whole.
TEST(BmpRead, MutatedFilesNeverCrash) {
  std::mt19937 rng(20261216);
  for (const Form& f : Forms()) {
    const std::string base = MakeBmp(f.spec);
    for (size_t cut = 0; cut < base.size(); cut += 1 + cut / 8) {
      QvDibImage img;
      std::string t = base.substr(0, cut);
      EXPECT_FALSE(QVReadDIBitmap((const BYTE*)t.data(), t.size(), &img)) << f.name << " cut at " << cut;
    }
    for (int round = 0; round < 300; ++round) {
      std::string m = base;
      int flips = 1 + (int)(rng() % 4);
      for (int k = 0; k < flips; ++k) m[rng() % m.size()] = (char)(rng() % 256);
      if (rng() % 4 == 0) m.resize(rng() % m.size());
      // The copy the reader sees has exactly its size: nothing past it is readable.
      std::vector<BYTE> exact(m.begin(), m.end());
      QvDibImage img;
      if (QVReadDIBitmap(exact.data(), exact.size(), &img)) {
        ASSERT_NE(img.pBits, nullptr);
        EXPECT_GT(img.lWidth, 0);
        EXPECT_GT(img.lHeight, 0);
        QVDibTransPalette(&img);
        std::vector<uint8_t> gray((size_t)img.lWidth * img.lHeight);
        QVDibGrayRows(&img, 0, img.lHeight, gray.data());
        QVFreeDIBitmap(&img);
      }
    }
  }
}

}  // namespace
