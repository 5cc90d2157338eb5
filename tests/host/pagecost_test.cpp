// Whole pages printed by printhost that cost what the page costs: a page filled with a
// pattern brush and a page of stretched 1-bit images under raster operations. Each prints in
// vector mode what raster mode prints (the printer's page painted from either stream), and
// both builds send the same bytes.
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "tests/support/fixture.h"
#include "tests/support/hostrun.h"
#include "tests/support/rasterpage.h"

namespace {

using qvtest::Host;
using qvtest::ReadFile;

// The printable area of an A4 page of the model at 600 dpi.
constexpr int kWidth = 4720, kHeight = 6776;
#ifdef QV_SANITIZED
constexpr int kShare = 4;  // a quarter of each side under the sanitizer
#else
constexpr int kShare = 1;
#endif

class PageCost : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvtest::PrivateDir("pagecost");
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(Host(R() + "install --model VRL-A1 --name Desk").status, 0);
    std::string checker = "P1\n8 8\n";
    for (int y = 0; y < 8; ++y) checker += y < 4 ? "1 1 1 1 0 0 0 0\n" : "0 0 0 0 1 1 1 1\n";
    qvtest::WriteFile(F("checker.pbm"), checker);
  }
  void TearDown() override { qvtest::RemoveDir(dir_); }
  std::string R() const { return "--root '" + dir_ + "/root' "; }
  std::string F(const std::string& name) const { return dir_ + "/" + name; }
  std::string Print(const std::string& script, const char* build) {
    const std::string out = F(script + "." + build);
    const qvtest::HostRun r =
        Host(R() + "print --printer Desk --build " + build + " -o '" + out + "' '" + F(script) + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    return ReadFile(out);
  }
  // Prints the script in both builds and in raster mode: the same bytes from both builds, and
  // the same printed page from both modes.
  void ExpectTheRasterPage(const std::string& name, const std::string& body) {
    qvtest::WriteFile(F(name), body);
    qvtest::WriteFile(F(name + "-raster"), "doc private=0:c300\n" + body);
    const std::string v40 = Print(name, "nt40"), v35 = Print(name, "nt35"), raster = Print(name + "-raster", "nt40");
    EXPECT_EQ(v40, v35) << "both builds send the same bytes";
    const qvtest::PrintedPage vector = qvtest::PaintStream(v40, kWidth, kHeight);
    const qvtest::PrintedPage page = qvtest::PaintStream(raster, kWidth, kHeight);
    EXPECT_TRUE(vector.problems.empty() && page.problems.empty());
    EXPECT_GT(vector.images, 0);
    std::string first;
    EXPECT_EQ(qvtest::CountDifferences(vector, page.bits.data(), page.stride, &first), 0u) << "first at " << first;
  }
  // The peak memory in KB of printing a script.
  long PeakKB(const std::string& script) {
    return qvtest::HostPeakKB(R() + "print --printer Desk -o '" + F("peak.prn") + "' '" + F(script) + "'");
  }
  std::string dir_;
};

// The engine draws a pattern fill on the device surface (the driver cannot) and hands it back
// in bands of bounded size: a page-sized surface in the device's 24 bits took over 200 MB.
TEST_F(PageCost, APatternBrushFillingThePageHandsBackInBoundedBands) {
  const std::string fill = "pen style=null\nbrush pattern=checker.pbm\nrect 0 0 " + std::to_string(4700 / kShare) +
                           " " + std::to_string(6700 / kShare) + "\n";
  ExpectTheRasterPage("pattern.txt", fill);
  qvtest::WriteFile(F("empty.txt"), "");
  const long base = PeakKB("empty.txt"), kb = PeakKB("pattern.txt");
  ASSERT_GT(base, 0);
  ASSERT_GT(kb, 0);
  EXPECT_LT(kb - base, 32 * 1024) << "KB more at the peak than for an empty page";
}

// A picture stretched over the page under exclusive-or, and and, once mirrored under DSPDxax
// (the pattern where the source is white): the transparency of many applications. The
// printer's image operations take the pen as their pattern, which the driver makes the brush.
TEST_F(PageCost, StretchedImagesUnderRasterOperationsPrintTheRasterPage) {
  const int w = 1180 / kShare, h = 1694 / kShare, stride = (w + 7) / 8;
  std::string pbm = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  std::mt19937 rng(49);
  // Blocks of ink and rows of fine lines.
  for (int y = 0; y < h; ++y)
    for (int b = 0; b < stride; ++b)
      pbm += (char)((y / 23 + b / 5) % 3 == 0 ? 0xFF : y % 7 < 2 ? (uint8_t)rng() : 0x00);
  qvtest::WriteFile(F("a.pbm"), pbm);
  const std::string W = std::to_string(kWidth / kShare), H = std::to_string(kHeight / kShare);
  const std::string mirrored = "image a.pbm " + W + " 0 0 " + H + " rop=0xE2\n";
  ExpectTheRasterPage("images.txt", "image a.pbm 0 0 " + W + " " + H + " rop=0x66\n" + mirrored + "image a.pbm 0 0 " +
                                        W + " " + H + " rop=0x88\n");
  // The default white brush above; a black one, the user pattern and a pattern the engine
  // halftones for the printer, under the picture mirrored at its own size.
  std::string tile = "P1\n16 16\n";
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) tile += (x + y) % 5 < 2 ? "1 " : "0 ";
  qvtest::WriteFile(F("tile.pbm"), tile);
  const char* const brushes[] = {"brush solid color=0x000000\n", "brush pattern=checker.pbm\n",
                                 "brush pattern=tile.pbm\n"};
  for (const char* brush : brushes) {
    SCOPED_TRACE(brush);
    ExpectTheRasterPage("brushed.txt", std::string(brush) + "image a.pbm " + std::to_string(w) + " 0 0 " +
                                           std::to_string(h) + " rop=0xE2\n");
  }
}

}  // namespace
