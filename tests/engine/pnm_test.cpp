// Source bitmaps from PBM and PGM files: the four forms, their pixels and colours, and
// damaged files refused at every cut.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/engine/raster_util.h"

namespace {

using rt::Bmp;
using rt::Px;

// The size is passed explicitly, so zero bytes inside binary test data are read as pixels.
HBITMAP Read(const std::string& s) { return QvEngReadPnm((const BYTE*)s.data(), s.size()); }

// The colour of each pixel as a 24-bit copy shows it (blue-green-red bytes).
ULONG Color(const Bmp& b, LONG x, LONG y) {
  // The pixel is copied through the engine's translation into a 24-bit bitmap. This reads the
  // colour the palette gives, not the stored index.
  Bmp rgb(b.cx(), b.cy(), BMF_24BPP);
  XLATEOBJ* xl = QvEngCreateSurfaceXlate(b.so, rgb.so);
  RECTL r = {0, 0, b.cx(), b.cy()};
  POINTL sp = {0, 0};
  EXPECT_TRUE(EngCopyBits(rgb.so, b.so, nullptr, xl, &r, &sp));
  QvEngDeleteXlate(xl);
  return Px(rgb.so, x, y);
}

TEST(Pnm, TextAndBinaryBitmapsGiveTheSameBits) {
  Bmp a(Read("P1\n# a comment\n10 2\n1 0 1 1 0 0 0 0 0 1\n0101010101"));
  std::string bin = "P4 10 2\n";
  // Ten pixels need two bytes per row. 0xB0 and the top two bits of 0x7F give 1011000001, matching
  // row 0 of the text file.
  bin += (char)0xB0;
  bin += (char)0x7F;  // the bits after the tenth pixel are padding
  bin += (char)0x55;
  bin += (char)0x40;
  Bmp b(Read(bin));
  ASSERT_TRUE(a.so && b.so) << QvPlatformLastMessage();
  EXPECT_EQ(a.so->iBitmapFormat, (ULONG)BMF_1BPP);
  EXPECT_EQ(a.cx(), 10);
  EXPECT_EQ(a.cy(), 2);
  EXPECT_TRUE(a.so->fjBitmap & BMF_TOPDOWN);
  const char* row0 = "1011000001";
  for (LONG x = 0; x < 10; ++x) {
    EXPECT_EQ(Px(a.so, x, 0), (ULONG)(row0[x] - '0'));
    EXPECT_EQ(Px(a.so, x, 1), (ULONG)(x & 1));
  }
  EXPECT_TRUE(rt::SamePixels(a.so, b.so));
  // In PBM a set bit is black, so index 1 translates to 0x000000.
  EXPECT_EQ(Color(a, 0, 0), 0x000000u) << "a set bit is black";
  EXPECT_EQ(Color(a, 1, 0), 0xFFFFFFu);
}

TEST(Pnm, GrayMapsScaleToEightBits) {
  // Samples scale from maxval to 255: 7 × 255 / 15 = 119.
  Bmp text(Read("P2 3 1 15\n0 15 7"));
  ASSERT_TRUE(text.so) << QvPlatformLastMessage();
  EXPECT_EQ(text.so->iBitmapFormat, (ULONG)BMF_8BPP);
  EXPECT_EQ(Px(text.so, 0, 0), 0u);
  EXPECT_EQ(Px(text.so, 1, 0), 255u);
  EXPECT_EQ(Px(text.so, 2, 0), 119u);
  EXPECT_EQ(Color(text, 2, 0), 0x777777u);
  // With maxval above 255, each sample takes two bytes, high byte first. 0x8000 gives 32768 × 255
  // / 65535 = 127.5, which rounds to 128.
  std::string wide = "P5 2 1 65535\n";
  wide += std::string("\xFF\xFF\x80\x00", 4);
  Bmp deep(Read(wide));
  ASSERT_TRUE(deep.so);
  EXPECT_EQ(Px(deep.so, 0, 0), 255u);
  EXPECT_EQ(Px(deep.so, 1, 0), 128u);
  std::string bytes = "P5\n2 2\n255\n";
  bytes += std::string("\x00\x10\x20\xFF", 4);
  bytes += "trailing bytes are not read";
  Bmp plain(Read(bytes));
  ASSERT_TRUE(plain.so);
  EXPECT_EQ(Px(plain.so, 1, 0), 0x10u);
  EXPECT_EQ(Px(plain.so, 1, 1), 0xFFu);
}

TEST(Pnm, DamagedFilesAreRefused) {
  // The files cover unsupported forms, missing or zero sizes, samples above maxval, maxval 0 or
  // above 65535, too few or short data, a number too large, and stray characters.
  const char* bad[] = {
      "",           "P",          "P3 1 1 255 0 0 0", "P6 1 1 255 abc", "P1",         "P1 0 5",     "P1 5 0",
      "P1 2 2 1 0 1", "P1 1 1 2",  "P2 1 1",           "P2 1 1 0 0",     "P2 1 1 70000 1", "P2 2 1 9 3 10",
      "P5 2 1 255 a", "P4 9 1\n\x80", "P5 1 1 255", "P1 99999999999999999999 1", "P4 2000000 2000000\n",
      "P2 1 1 x",  "P5 1 1 255x\x01",
  };
  for (const char* s : bad) {
    EXPECT_EQ(Read(s), nullptr) << "accepted: " << s;
    // Every refusal sets the same error.
    EXPECT_EQ(EngGetLastError(), (ULONG)ERROR_INVALID_DATA) << s;
  }
  EXPECT_EQ(QvEngReadPnm(nullptr, 5), nullptr);
}

TEST(Pnm, ImagesOverTheBoundAreRefusedFromTheHeader) {
  // For 8-bit maps, 8192 × 8193 is one row past 8192 × 8192 (64 Mi). The 1-bit cases pass 64 Mi
  // only once divided by eight: 32768 × 16385 / 8 = 67,112,960, which exceeds 67,108,864. No pixel
  // data follows the headers.
  for (const char* s : {"P5 8192 8193 255\n", "P2 8193 8192 9\n", "P4 32768 16385\n", "P1 32776 16384\n"}) {
    EXPECT_EQ(Read(s), nullptr) << s;
    EXPECT_STREQ(QvPlatformLastMessage(), "the image is larger than the bound of 64 MiB of pixels") << s;
  }
}

TEST(Pnm, EveryCutOfAFileIsRefused) {
  // Each file is valid whole, and every shorter prefix must fail. P4 has 13 pixels per row, so 2
  // bytes by 5 rows makes 10 bytes. P5 has 7 × 3 = 21 bytes.
  std::string p4 = "P4\n# bits\n13 5\n";
  for (int i = 0; i < 10; ++i) p4 += (char)(0x11 * i);
  std::string p5 = "P5 7 3 200\n";
  for (int i = 0; i < 21; ++i) p5 += (char)(i * 9);
  std::string p2 = "P2 3 2 255 1 2 3 4 5 6";
  for (const std::string& file : {p4, p5, p2}) {
    HBITMAP whole = Read(file);
    ASSERT_NE(whole, nullptr) << file;
    EngDeleteSurface((HSURF)whole);
    for (size_t n = 0; n < file.size(); ++n) {
      HBITMAP h = QvEngReadPnm((const BYTE*)file.data(), n);
      EXPECT_EQ(h, nullptr) << "a cut at " << n << " of " << file.substr(0, 2);
      // A prefix wrongly accepted is still freed so it does not leak.
      if (h) EngDeleteSurface((HSURF)h);
    }
  }
}

TEST(Pnm, FilesAndPixels) {
  // The test's random seed goes into the name, so runs with different seeds use different files.
  auto path = std::filesystem::temp_directory_path() / ("qv_pnm_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".pgm");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("P5 2 1 255\n\x01\x02", f);
  std::fclose(f);
  Bmp b(QvEngLoadPnm(path.c_str()));
  ASSERT_TRUE(b.so) << QvPlatformLastMessage();
  EXPECT_EQ(Px(b.so, 1, 0), 2u);
  std::filesystem::remove(path);
  EXPECT_EQ(QvEngLoadPnm(path.c_str()), nullptr);
  EXPECT_EQ(QvEngLoadPnm(nullptr), nullptr);
  BYTE px[4] = {0, 1, 2, 3};
  // A zero width is refused.
  EXPECT_EQ(QvEngCreateImage(0, 1, 8, px, 4), nullptr);
  EXPECT_EQ(QvEngCreateImage(4, 1, 4, px, 4), nullptr) << "only 1 and 8 bits";
  EXPECT_EQ(QvEngCreateImage(4, 1, 8, px, 3), nullptr) << "a stride shorter than a row";
  EXPECT_EQ(QvEngCreateImage(4, 1, 8, nullptr, 4), nullptr);
}

}  // namespace
