// The watermark bitmap reader: every BMP form it takes gives the same gray image, and files
// that are short, inconsistent or of a form it does not take are refused with their result
// (also when mutated at random from valid ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

#include "settings/bmpread.h"
#include "tests/support/bmpcorpus.h"

using qvtest::BmpSpec;
using qvtest::MakeBmp;
using qvtest::Rgb;

namespace {

constexpr Rgb kBlack = qvtest::kBmpBlack, kWhite = qvtest::kBmpWhite;

BmpSpec Picture(int bits, int compression = 0) { return qvtest::BmpPicture(bits, compression); }

std::vector<uint8_t> Gray(const std::string& file, bool* ok, DWORD forms = 0) {
  QvDibImage img;
  *ok = QVGetDIBitmap((const BYTE*)file.data(), file.size(), forms, &img) == QV_BMP_OK;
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

DWORD FormsOf(const BmpSpec& s) {
  return s.header ? QV_BMP_TAKE_V3 : s.v5 ? QV_BMP_TAKE_V5 : s.v4 ? QV_BMP_TAKE_V4 : 0;
}

TEST(BmpRead, EveryFormGivesTheSameGrayImage) {
  for (const qvtest::BmpForm& f : qvtest::BmpForms()) {
    bool ok = false;
    const std::string file = MakeBmp(f.spec);
    std::vector<uint8_t> gray = Gray(file, &ok, FormsOf(f.spec));
    ASSERT_TRUE(ok) << f.name;
    EXPECT_EQ(gray, Expected(f.spec)) << f.name;
    // The spool side takes every header the preview takes, and reads the same image.
    QvDibImage img;
    ASSERT_TRUE(QVReadDIBitmap((const BYTE*)file.data(), file.size(), &img)) << f.name;
    QVDibTransPalette(&img);
    std::vector<uint8_t> spool((size_t)img.lWidth * img.lHeight);
    QVDibGrayRows(&img, 0, img.lHeight, spool.data());
    EXPECT_EQ(spool, gray) << f.name;
    QVFreeDIBitmap(&img);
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

// Each refused file with its result and the reason a caller shows.
TEST(BmpRead, MalformedFilesAreRefused) {
  const std::string p8 = MakeBmp(Picture(8)), p24 = MakeBmp(Picture(24)), bf = MakeBmp(Picture(16, 3));
  const std::string rle = MakeBmp(Picture(8, 1)), p4 = MakeBmp(Picture(4)), v4 = MakeBmp(qvtest::BmpV4(Picture(16, 3)));
  const std::string v5 = MakeBmp(qvtest::BmpV5(Picture(32, 3))), v5p8 = MakeBmp(qvtest::BmpV5(Picture(8)));
  constexpr WORD kBad = QV_BMP_BAD_FILE;
  struct Case {
    const char* name;
    std::string file;
    WORD result;
    DWORD reason;
  } cases[] = {
      {"empty", "", QV_BMP_NO_FILE, QV_BMPR_EMPTY},
      {"shorter than the file header", p8.substr(0, 13), QV_BMP_NO_FILE, QV_BMPR_EMPTY},
      {"no signature", "XY" + p8.substr(2), kBad, QV_BMPR_NOT_BMP},
      {"file size 0", Patch32(p8, 2, 0), kBad, QV_BMPR_NOT_BMP},
      {"header size 64", Patch32(p8, 14, 64), kBad, QV_BMPR_HEADER},
      {"header size 60", Patch32(p8, 14, 60), kBad, QV_BMPR_HEADER},
      {"108-byte header past the end", Patch32(p8.substr(0, 100), 14, 108), kBad, QV_BMPR_SHORT},
      {"124-byte header past the end", v5.substr(0, 130), kBad, QV_BMPR_SHORT},
      {"width 0", Patch32(p8, 18, 0), kBad, QV_BMPR_SIDES},
      {"negative width", Patch32(p8, 18, (uint32_t)-7), kBad, QV_BMPR_SIDES},
      {"height 0", Patch32(p8, 22, 0), kBad, QV_BMPR_SIDES},
      {"height at its minimum", Patch32(p8, 22, 0x80000000u), kBad, QV_BMPR_SIDES},
      {"huge sides", Patch32(Patch32(p24, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), kBad, QV_BMPR_SIDES},
      {"rows above the limit", Patch32(Patch32(p24, 18, 30000), 22, 30000), kBad, QV_BMPR_SIDES},
      {"planes 2", Patch16(p8, 26, 2), kBad, QV_BMPR_FORMAT},
      {"2 bits", Patch16(p8, 28, 2), kBad, QV_BMPR_FORMAT},
      {"0 bits", Patch16(p8, 28, 0), kBad, QV_BMPR_FORMAT},
      {"24 bits run-length", Patch32(p24, 30, 1), kBad, QV_BMPR_FORMAT},
      {"8 bits with RLE4", Patch32(p8, 30, 2), kBad, QV_BMPR_FORMAT},
      {"compression 7", Patch32(p8, 30, 7), kBad, QV_BMPR_FORMAT},
      {"embedded JPEG in a 124-byte header", Patch32(v5p8, 30, 4), kBad, QV_BMPR_FORMAT},
      {"too many colours", Patch32(p8, 46, 257), kBad, QV_BMPR_DATA},
      {"more colours than 4 bits have", Patch32(p4, 46, 17), kBad, QV_BMPR_DATA},
      {"table past the end", Patch32(p8, 46, 256), kBad, QV_BMPR_SHORT},
      {"rows cut short", p24.substr(0, p24.size() - 1), kBad, QV_BMPR_SHORT},
      {"bit fields with a table past the end", Patch32(bf, 46, 200), kBad, QV_BMPR_SHORT},
      {"bit fields with too large a table", Patch32(bf, 46, 257), kBad, QV_BMPR_DATA},
      {"zero mask", Patch32(bf, 54, 0), kBad, QV_BMPR_DATA},
      {"zero mask in a 108-byte header", Patch32(v4, 54, 0), kBad, QV_BMPR_DATA},
      {"zero mask in a 124-byte header", Patch32(v5, 58, 0), kBad, QV_BMPR_DATA},
      {"108-byte header cut in the pixels", v4.substr(0, v4.size() - 2), kBad, QV_BMPR_SHORT},
      {"124-byte header cut in the pixels", v5.substr(0, v5.size() - 2), kBad, QV_BMPR_SHORT},
      {"run-length cut short", rle.substr(0, rle.size() - 3), kBad, QV_BMPR_SHORT},
      {"top-down run-length", Patch32(rle, 22, (uint32_t)-3), kBad, QV_BMPR_FORMAT},
      {"header cut short", p8.substr(0, 30), kBad, QV_BMPR_SHORT},
  };
  for (const Case& c : cases) {
    QvDibImage img;
    DWORD reason = 0xFFFF;
    EXPECT_EQ(QVGetFittedDIBitmap((const BYTE*)c.file.data(), c.file.size(), QV_BMP_TAKE_NEW, nullptr, nullptr, &img,
                                  &reason),
              c.result)
        << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
    EXPECT_EQ(QVBitmapResult(reason), c.result) << c.name;
    EXPECT_NE(std::string(QVBitmapReasonText(reason)), "") << c.name;
    EXPECT_EQ(img.pBits, nullptr) << c.name;
    EXPECT_FALSE(QVReadDIBitmap((const BYTE*)c.file.data(), c.file.size(), &img)) << c.name;
  }
  // A header kind the caller does not take is named as such.
  DWORD reason = 0;
  QvDibImage img;
  EXPECT_EQ(QVGetFittedDIBitmap((const BYTE*)v5.data(), v5.size(), QV_BMP_TAKE_V4, nullptr, nullptr, &img, &reason),
            kBad);
  EXPECT_EQ(reason, QV_BMPR_HEADER);
  ASSERT_EQ(QVGetFittedDIBitmap((const BYTE*)v5.data(), v5.size(), QV_BMP_TAKE_NEW, nullptr, nullptr, &img, &reason),
            QV_BMP_OK);
  EXPECT_EQ(reason, QV_BMPR_NONE);
  QVFreeDIBitmap(&img);
}

// The bytes a file needs are its headers, table and rows: a file with anything after them is
// read from just those, a header the reader refuses needs only what was seen, and an image too
// large to be read needs no more than the bound.
TEST(BmpRead, TheBytesNeededAreTheHeadersTableAndRows) {
  for (const qvtest::BmpForm& f : qvtest::BmpForms()) {
    const std::string file = MakeBmp(f.spec), padded = file + std::string(5000, '\x5A');
    const SIZE_T n = padded.size() < QV_BMP_HEAD_MAX ? padded.size() : QV_BMP_HEAD_MAX;
    const ULONGLONG need = QVBitmapBytesNeeded((const BYTE*)padded.data(), n);
    if (f.spec.compression == 1 || f.spec.compression == 2)
      EXPECT_GE(need, file.size()) << f.name;
    else
      EXPECT_EQ(need, file.size()) << f.name;
    bool ok = false;
    const size_t cut = need < padded.size() ? (size_t)need : padded.size();
    EXPECT_EQ(Gray(padded.substr(0, cut), &ok, FormsOf(f.spec)), Expected(f.spec)) << f.name;
    EXPECT_TRUE(ok) << f.name;
  }
  const std::string p24 = MakeBmp(Picture(24));
  EXPECT_EQ(QVBitmapBytesNeeded((const BYTE*)"XY", 2), 2u);
  EXPECT_EQ(QVBitmapBytesNeeded((const BYTE*)p24.data(), 30), 30u) << "a header seen in part";
  EXPECT_EQ(QVBitmapBytesNeeded((const BYTE*)Patch32(p24, 14, 64).data(), p24.size()), p24.size());
  // A header the reader refuses needs only what was seen, however large the rows it declares:
  // those are never read.
  const std::string p8 = MakeBmp(Picture(8));
  const struct {
    const char* name;
    std::string head;
  } kRefused[] = {
      {"24 bits, 30000 x 30000", Patch32(Patch32(p24, 18, 30000), 22, 30000)},
      {"24 bits, 10000 x 8000", Patch32(Patch32(p24, 18, 10000), 22, 8000)},
      {"8 bits, 2 planes, 30000 x 2000", Patch16(Patch32(Patch32(p8, 18, 30000), 22, 2000), 26, 2)},
      {"2 bits, 30000 x 2000", Patch16(Patch32(Patch32(p8, 18, 30000), 22, 2000), 28, 2)},
      {"24 bits run-length, 8000 x 8000", Patch32(Patch32(Patch32(p24, 18, 8000), 22, 8000), 30, 1)},
      {"8 bits, 300 colours, 8000 x 8000", Patch32(Patch32(Patch32(p8, 18, 8000), 22, 8000), 46, 300)},
      {"run-length top-down, 8000 x 8000",
       Patch32(Patch32(MakeBmp(Picture(8, 1)), 18, 8000), 22, (uint32_t)-8000)},
  };
  for (const auto& c : kRefused)
    EXPECT_EQ(QVBitmapBytesNeeded((const BYTE*)c.head.data(), c.head.size()), c.head.size()) << c.name;
  // An image the reader takes needs its rows, up to the bound.
  const std::string big = Patch32(Patch32(p24, 18, 4000), 22, 4000);
  EXPECT_EQ(QVBitmapBytesNeeded((const BYTE*)big.data(), big.size()), 14u + 40u + 12000u * 4000u);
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

// One mutated file read with forms: a cut one is refused, an accepted one is whole.
void ReadMutated(const std::vector<uint8_t>& file, bool cut, DWORD forms, const char* name) {
  QvDibImage img;
  const WORD r = QVGetDIBitmap(file.data(), file.size(), forms, &img);
  if (cut) {
    EXPECT_EQ(r, file.size() < 14 ? QV_BMP_NO_FILE : QV_BMP_BAD_FILE) << name << " cut at " << file.size();
  }
  EXPECT_TRUE(r == QV_BMP_OK || r == QV_BMP_BAD_FILE || r == QV_BMP_NO_FILE) << name;
  if (r != QV_BMP_OK) return;
  ASSERT_NE(img.pBits, nullptr);
  EXPECT_GT(img.lWidth, 0);
  EXPECT_GT(img.lHeight, 0);
  QVDibTransPalette(&img);
  std::vector<uint8_t> gray((size_t)img.lWidth * img.lHeight);
  QVDibGrayRows(&img, 0, img.lHeight, gray.data());
  QVFreeDIBitmap(&img);
}

// Mutations of valid files of every form, read as the spool side and as the preview reads
// them: the reader never reads outside the file (the sanitizer build watches).
TEST(BmpRead, MutatedFilesNeverCrash) {
  std::mt19937 rng(20261216);
  for (const qvtest::BmpForm& f : qvtest::BmpForms()) {
    qvtest::ForEachBmpMutation(MakeBmp(f.spec), rng, 300, [&](const std::vector<uint8_t>& file, bool cut) {
      ReadMutated(file, cut, 0, f.name);
      ReadMutated(file, cut, QV_BMP_TAKE_NEW, f.name);
    });
  }
}

}  // namespace

namespace {

struct Half {
  LONG w = 0, h = 0;  // the stored sides the fit was asked for
};
void FitHalf(PVOID context, LONG w, LONG h, LONG* ow, LONG* oh) {
  auto* seen = (Half*)context;
  seen->w = w;
  seen->h = h;
  *ow = (w + 1) / 2;
  *oh = (h + 1) / 2;
}

// A fitted read keeps the nearest rows and pixels (row j of j x h / height, pixel i of
// i x w / width) of the image read whole, in every form.
TEST(BmpRead, AFittedReadKeepsTheNearestPixels) {
  for (const qvtest::BmpForm& f : qvtest::BmpForms()) {
    const std::string file = MakeBmp(f.spec);
    bool ok = false;
    const std::vector<uint8_t> whole = Gray(file, &ok, QV_BMP_TAKE_NEW);
    ASSERT_TRUE(ok) << f.name;
    QvDibImage img;
    Half seen;
    ASSERT_EQ(QVGetFittedDIBitmap((const BYTE*)file.data(), file.size(), QV_BMP_TAKE_NEW, FitHalf, &seen, &img, nullptr),
              QV_BMP_OK)
        << f.name;
    const LONG w = f.spec.width, h = f.spec.height;
    EXPECT_EQ(seen.w, w) << f.name;
    EXPECT_EQ(seen.h, h) << f.name;
    ASSERT_EQ(img.lWidth, (w + 1) / 2) << f.name;
    ASSERT_EQ(img.lHeight, (h + 1) / 2) << f.name;
    QVDibTransPalette(&img);
    std::vector<uint8_t> got((size_t)img.lWidth * img.lHeight);
    QVDibGrayRows(&img, 0, img.lHeight, got.data());
    QVFreeDIBitmap(&img);
    // Rows count from the stored first row: the bottom one, unless top-down.
    for (LONG j = 0; j < img.lHeight; ++j)
      for (LONG i = 0; i < img.lWidth; ++i) {
        const LONG sj = j * h / img.lHeight, si = i * w / img.lWidth;
        const LONG top = f.spec.topDown ? j : img.lHeight - 1 - j, wholeTop = f.spec.topDown ? sj : h - 1 - sj;
        EXPECT_EQ(got[(size_t)top * img.lWidth + i], whole[(size_t)wholeTop * w + si]) << f.name << " " << i << "," << j;
      }
  }
}

// A small run-length file that declares 8000 x 8000 pixels is read at the size asked for,
// holding only that: the preview reads at most what it shows.
TEST(BmpRead, AFittedRunLengthReadHoldsOnlyItsSize) {
  const std::string f = qvtest::BmpDeclaredRle(8000);
  QvDibImage img;
  auto fit = [](PVOID, LONG, LONG, LONG* ow, LONG* oh) { *ow = *oh = 128; };
  ASSERT_EQ(QVGetFittedDIBitmap((const BYTE*)f.data(), f.size(), 0, fit, nullptr, &img, nullptr), QV_BMP_OK);
  EXPECT_EQ(img.lWidth, 128);
  EXPECT_EQ(img.lHeight, 128);
  EXPECT_EQ(img.hdr.biSizeImage, 128u * 128u);
  EXPECT_EQ(img.pBits[0], 1) << "the first pixel is the run's";
  EXPECT_EQ(img.pBits[1], 0);
  QVFreeDIBitmap(&img);
}

}  // namespace

// ---- A seeded sweep over the forms: every header size, depth, compression, table size and
// row order, valid, odd and broken. Valid files give the generator's own colours; each broken
// one is refused with a reason; mutations of any never crash (the sanitizer build watches).
// QV_BMP_SEED=<seed> replays one case, QV_BMP_CASES=<n> sets how many run.

namespace {

#if defined(QV_SANITIZED)
constexpr uint32_t kSweepCases = 100;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uint32_t kSweepCases = 100;
#else
constexpr uint32_t kSweepCases = 400;
#endif
#else
constexpr uint32_t kSweepCases = 400;
#endif

// A random valid spec of the case's seed.
BmpSpec RandomSpec(std::mt19937& rng) {
  auto pick = [&](std::initializer_list<int> v) { return *(v.begin() + rng() % v.size()); };
  BmpSpec s;
  const int header = pick({12, 40, 52, 56, 108, 124});
  s.os2 = header == 12;
  s.v4 = header == 108;
  s.v5 = header == 124;
  s.header = header == 52 || header == 56 ? header : 0;
  s.bits = s.os2 ? pick({1, 4, 8, 24}) : pick({1, 4, 8, 16, 24, 32});
  if (!s.os2 && s.bits == 4) s.compression = pick({0, 2});
  if (!s.os2 && s.bits == 8) s.compression = pick({0, 1});
  if (s.bits == 16 || s.bits == 32) s.compression = pick({0, 3});
  s.width = 1 + (int)(rng() % 37);
  s.height = 1 + (int)(rng() % 19);
  s.topDown = !s.os2 && s.compression != 1 && s.compression != 2 && rng() % 3 == 0;
  // Colours: at 8 bits or fewer at most as many as the depth holds.
  std::vector<Rgb> colours;
  const size_t most = s.bits <= 8 ? ((size_t)1 << s.bits) : 64;
  const size_t n = 1 + rng() % (most < 12 ? most : 12);
  while (colours.size() < n) {
    Rgb c{(uint8_t)rng(), (uint8_t)rng(), (uint8_t)rng()};
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  // Runs of one colour and single pixels both.
  for (int i = 0; i < s.width * s.height; ++i)
    s.pixels.push_back(rng() % 3 && i ? s.pixels.back() : colours[rng() % colours.size()]);
  if (s.bits == 16 && s.compression == 3) {
    const uint32_t masks[][3] = {{0xF800, 0x07E0, 0x001F}, {0x7C00, 0x03E0, 0x001F}, {0x0F00, 0x00F0, 0x000F},
                                 {0x001F, 0x07E0, 0xF800}};
    const auto& m = masks[rng() % 4];
    std::copy(m, m + 3, s.masks);
  }
  if (s.bits == 32 && s.compression == 3) {
    const uint32_t masks[][3] = {{0xFF0000, 0xFF00, 0xFF}, {0xFF000000u, 0xFF0000, 0xFF00},
                                 {0x3FF00000, 0xFFC00, 0x3FF}, {0xFF, 0xFF00, 0xFF0000}};
    const auto& m = masks[rng() % 4];
    std::copy(m, m + 3, s.masks);
    if (m[0] != 0xFF000000u && header != 12 && header != 40 && rng() % 2) s.alphaMask = m[0] == 0x3FF00000 ? 0xC0000000u : 0xFF000000u;
  }
  // Table sizes: the colours used or more, or a count of 0 with the full table; above 8 bits a
  // table of no use.
  if (!s.os2) {
    const int full = s.bits <= 8 ? 1 << s.bits : 0;
    switch (rng() % 3) {
      case 0: break;
      case 1:
        if (s.bits <= 8) s.usedZero = true;
        else s.table = (int)(rng() % 20);
        break;
      default:
        if (s.bits <= 8) {
          std::vector<int> idx;
          const int used = (int)qvtest::Palette(s, idx).size();
          s.table = used + (int)(rng() % (full - used + 1));
        } else {
          s.table = 1 + (int)(rng() % 256);
        }
    }
  }
  if (rng() % 4 == 0) s.dataOffsetShift = rng() % 300;
  return s;
}

std::string Describe(const BmpSpec& s) {
  std::ostringstream o;
  o << "header " << qvtest::HeaderSize(s) << ", " << s.width << " x " << s.height << ", " << s.bits << " bits, compression "
    << s.compression << ", table " << s.table << (s.usedZero ? " (count 0)" : "") << (s.topDown ? ", top-down" : "")
    << std::hex << ", masks " << s.masks[0] << "/" << s.masks[1] << "/" << s.masks[2] << "/" << s.alphaMask;
  return o.str();
}

// The colour of pixel (x, y), top row first, of a read image.
Rgb PixelOf(const QvDibImage& img, LONG x, LONG y) {
  const BYTE* row = img.pBits + (size_t)(img.bTopDown ? y : img.lHeight - 1 - y) * img.cbRow;
  int i = 0;
  switch (img.hdr.biBitCount) {
    case 1: i = (row[x / 8] >> (7 - x % 8)) & 1; break;
    case 4: i = x & 1 ? row[x / 2] & 0x0F : row[x / 2] >> 4; break;
    case 8: i = row[x]; break;
    default: return Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  }
  return Rgb{img.abTable[i][2], img.abTable[i][1], img.abTable[i][0]};
}

// The file's offsets of the header fields a breakage changes.
struct Fields {
  size_t width, height, planes, bits;  // OS/2: 16-bit width and height
  bool os2;
};

// Broken forms of a valid file: each must be refused with its reason.
struct Broken {
  const char* name;
  std::string file;
  DWORD reason;
};
std::vector<Broken> Breakages(const BmpSpec& s, const std::string& f, std::mt19937& rng) {
  const Fields at = s.os2 ? Fields{18, 20, 22, 24, true} : Fields{18, 22, 26, 28, false};
  std::vector<Broken> out;
  auto side = [&](size_t off, uint32_t v) { return at.os2 ? Patch16(f, off, (uint16_t)v) : Patch32(f, off, v); };
  out.push_back({"no signature", "BX" + f.substr(2), QV_BMPR_NOT_BMP});
  out.push_back({"header size 64", Patch32(f, 14, 64), QV_BMPR_HEADER});
  out.push_back({"width 0", side(at.width, 0), QV_BMPR_SIDES});
  out.push_back({"height 0", side(at.height, 0), QV_BMPR_SIDES});
  out.push_back({"planes 3", Patch16(f, at.planes, 3), QV_BMPR_FORMAT});
  out.push_back({"2 bits", Patch16(f, at.bits, 2), QV_BMPR_FORMAT});
  out.push_back({"cut in its rows", f.substr(0, f.size() - 1 - rng() % 2), QV_BMPR_SHORT});
  if (s.os2) return out;
  out.push_back({"rows beyond what the reader takes", Patch32(Patch32(f, 18, 30000), 22, 30000), QV_BMPR_SIDES});
  out.push_back({"compression 4", Patch32(f, 30, 4), QV_BMPR_FORMAT});
  if (s.bits <= 8) out.push_back({"more colours than the depth holds", Patch32(f, 46, (1u << s.bits) + 1), QV_BMPR_DATA});
  if (s.bits == 24) out.push_back({"24 bits with bit fields", Patch32(f, 30, 3), QV_BMPR_FORMAT});
  if (s.compression == 1 || s.compression == 2)
    out.push_back({"run-length top-down", Patch32(f, 22, (uint32_t)-s.height), QV_BMPR_FORMAT});
  if (s.compression == 3)
    out.push_back({"a zero mask", Patch32(f, 14 + 40 + 4 * (rng() % 3), 0), QV_BMPR_DATA});
  return out;
}

void SweepCase(uint32_t seed) {
  std::mt19937 rng(seed);
  const BmpSpec s = RandomSpec(rng);
  const std::string f = MakeBmp(s);
  const std::string what = "seed " + std::to_string(seed) + ": " + Describe(s) + " (replay with QV_BMP_SEED=" +
                           std::to_string(seed) + ")";
  // Valid: the picture, through the spool side's reader and the preview's.
  for (DWORD forms : {QV_BMP_TAKE_NEW, FormsOf(s)}) {
    QvDibImage img;
    DWORD reason = 0xFFFF;
    ASSERT_EQ(QVGetFittedDIBitmap((const BYTE*)f.data(), f.size(), forms, nullptr, nullptr, &img, &reason), QV_BMP_OK)
        << what << ": " << QVBitmapReasonText(reason);
    ASSERT_EQ(img.lWidth, s.width) << what;
    ASSERT_EQ(img.lHeight, s.height) << what;
    const std::vector<Rgb> want = qvtest::Decoded(s);
    for (LONG y = 0; y < s.height; ++y)
      for (LONG x = 0; x < s.width; ++x) {
        const Rgb got = PixelOf(img, x, y), w = want[(size_t)y * s.width + x];
        ASSERT_TRUE(got == w) << what << ": pixel " << x << "," << y << " is " << (int)got.r << "/" << (int)got.g << "/"
                              << (int)got.b << ", not " << (int)w.r << "/" << (int)w.g << "/" << (int)w.b;
      }
    QVFreeDIBitmap(&img);
  }
  // The bytes it needs are all it has (run-length: at least that).
  const ULONGLONG need = QVBitmapBytesNeeded((const BYTE*)f.data(), f.size() < QV_BMP_HEAD_MAX ? f.size() : QV_BMP_HEAD_MAX);
  if (s.compression == 1 || s.compression == 2)
    EXPECT_GE(need, f.size()) << what;
  else
    EXPECT_EQ(need, f.size()) << what;
  // Broken: refused with the reason, and the head alone tells it where the headers do.
  for (const Broken& b : Breakages(s, f, rng)) {
    QvDibImage img;
    DWORD reason = 0xFFFF;
    EXPECT_EQ(QVGetFittedDIBitmap((const BYTE*)b.file.data(), b.file.size(), QV_BMP_TAKE_NEW, nullptr, nullptr, &img,
                                  &reason),
              QV_BMP_BAD_FILE)
        << what << ", " << b.name;
    EXPECT_EQ(reason, b.reason) << what << ", " << b.name;
    EXPECT_NE(std::string(QVBitmapReasonText(reason)), "") << what << ", " << b.name;
    EXPECT_EQ(img.pBits, nullptr) << what << ", " << b.name;
    if (b.reason != QV_BMPR_SHORT) {
      EXPECT_EQ(QVBitmapBytesNeeded((const BYTE*)b.file.data(), b.file.size()), b.file.size()) << what << ", " << b.name;
    }
  }
  // Odd bytes anywhere: read or refused, never outside the file.
  qvtest::ForEachBmpMutation(f, rng, 12, [&](const std::vector<uint8_t>& file, bool cut) {
    ReadMutated(file, cut, QV_BMP_TAKE_NEW, what.c_str());
  });
}

TEST(BmpRead, ASweepOfEveryFormPrintsValidFilesAndRefusesBrokenOnes) {
  const char* one = std::getenv("QV_BMP_SEED");
  const char* many = std::getenv("QV_BMP_CASES");
  const uint32_t first = one ? (uint32_t)std::strtoul(one, nullptr, 10) : 1;
  const uint32_t count = one ? 1 : many ? (uint32_t)std::strtoul(many, nullptr, 10) : kSweepCases;
  for (uint32_t seed = first; seed < first + count; ++seed) {
    SweepCase(seed);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
