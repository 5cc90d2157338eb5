// The watermark bitmap reader: every BMP form it takes gives the same gray image, and files
// that are short, inconsistent or of a form it does not take are refused with their result
// (also when mutated at random from valid ones).
#include <gtest/gtest.h>

#include <random>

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

DWORD FormsOf(const BmpSpec& s) { return s.v5 ? QV_BMP_TAKE_V5 : s.v4 ? QV_BMP_TAKE_V4 : 0; }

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
      {"header size 56", Patch32(p8, 14, 56), kBad, QV_BMPR_HEADER},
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
      {"bit fields with a table", Patch32(bf, 46, 2), kBad, QV_BMPR_DATA},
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
  const std::string huge = Patch32(Patch32(p24, 18, 30000), 22, 30000);
  EXPECT_EQ(QVBitmapBytesNeeded((const BYTE*)huge.data(), huge.size()), QV_BMP_READ_MAX);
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
