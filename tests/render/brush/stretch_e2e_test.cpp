// A photo-like gray image stretched, and copied at its own size, onto a page of the real graphics
// DLL in gray-image mode, on every model: the printer stream's gray image decodes to the engine's
// own rendering of the same stretch, within what the coding's quantisation allows.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "platform/engine/blt.h"
#include "platform/engine/image.h"
#include "render/core/pdev.h"
#include "tests/render/entry/entry_support.h"
#include "tests/support/bytestream.h"
#include "tests/support/imagedecode.h"
#include "tests/support/imagegen.h"

namespace qvtest {
namespace {

// The model, and whether the image is stretched.
class GrayStretchPage : public ModelPrinterTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};
INSTANTIATE_TEST_SUITE_P(Models, GrayStretchPage, ::testing::Combine(::testing::Values(1, 2, 3, 4), ::testing::Bool()));

int Bound(int coding, int scale) {
  if (coding == 10) return 0;
  return scale == 2 ? 62 : 32;  // half a step at every scan position, over 16 pixels, and rounding
}

TEST_P(GrayStretchPage, APhotoStretchedInGrayImageModeDecodesToTheEnginesRendering) {
  const int model = std::get<0>(GetParam());
  const bool stretched = std::get<1>(GetParam());
  Install(model);
  Devmode d = Make([](Devmode& m) {
    m.priv()->wGraphicsFlags = (WORD)((m.priv()->wGraphicsFlags & ~0x2u) | 0x20u);  // vector, gray images
  });
  QvDC* dc = QvEngCreateDC(name_.c_str(), kEngine, &d.dm);
  ASSERT_NE(dc, nullptr) << QvEngLastFailure();
  PDEV* pdev = (PDEV*)QvEngPdev(dc);
  ASSERT_TRUE(pdev->ulDevFlags & QV_DEV_GRAYIMAGE);
  ASSERT_FALSE(pdev->ulDevFlags & QV_DEV_RASTER);
  const std::string out = HostPath("C:\\OUT\\gray.prn");
  std::u16string outW = U16("C:\\OUT\\gray.prn");
  std::filesystem::create_directories(std::filesystem::path(out).parent_path());
  ASSERT_TRUE(QvEngStartDoc(dc, u"gray", outW.c_str()));
  ASSERT_TRUE(QvEngStartPage(dc));
  GrayImage g = MakeGrayImage(Gray::Photo, 61, 43, 77);
  HBITMAP img = QvEngCreateImage(61, 43, 8, g.mem.data(), (LONG)g.stride);
  ASSERT_NE(img, nullptr);
  // 3 times across and twice down, or the image's own size.
  const LONG w = stretched ? 183 : 61, h = stretched ? 86 : 43;
  RECTL dest = {100, 200, 100 + w, 200 + h};
  QvEngDrawOptions opt{};
  opt.stretchMode = COLORONCOLOR;
  ASSERT_TRUE(QvEngDrawImage(dc, img, &dest, 0xCCCC, nullptr, nullptr, &opt)) << QvEngLastFailure();
  ASSERT_TRUE(QvEngEndPage(dc));
  ASSERT_TRUE(QvEngEndDoc(dc));
  const bool newGen = (pdev->ulDevFlags & QV_DEV_NEWGEN) != 0;
  const LONG res = pdev->page.lResX;
  QvEngDeleteDC(dc);

  auto items = qvstream::Parse(ReadFile(out));
  size_t i = 0;
  GrayPicture p;
  ASSERT_EQ(DecodeGrayImage(items, &i, &p), "");
  EXPECT_EQ(p.newGeneration, newGen);
  if (newGen) {
    EXPECT_EQ(p.targetWidth, (long)w);
    EXPECT_EQ(p.targetHeight, (long)h);
  }
  // The engine's stretch of the same source to the image size the driver chose.
  ASSERT_GT(p.width, 0u);
  HSURF hs = (HSURF)EngCreateBitmap(SIZEL{(LONG)p.width, (LONG)p.rows}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* ref = EngLockSurface(hs);
  SURFOBJ* src = EngLockSurface((HSURF)img);
  XLATEOBJ* x = QvEngCreateSurfaceXlate(src, ref);
  RECTL to = {0, 0, (LONG)p.width, (LONG)p.rows}, from = {0, 0, 61, 43};
  ASSERT_TRUE(EngStretchBlt(ref, src, nullptr, nullptr, x, nullptr, nullptr, &to, &from, nullptr, COLORONCOLOR));
  const int bound = Bound(p.coding, p.scale);
  for (size_t y = 0; y < p.rows; y++)
    for (size_t xx = 0; xx < p.width; xx++) {
      const int want = ((const BYTE*)ref->pvScan0)[(ptrdiff_t)y * ref->lDelta + (ptrdiff_t)xx];
      ASSERT_LE(std::abs((int)p.pixels[y * p.width + xx] - want), bound)
          << "model " << model << (stretched ? " stretched " : " copied ") << res << " dpi at " << xx << "," << y;
    }
  QvEngDeleteXlate(x);
  EngUnlockSurface(src);
  EngUnlockSurface(ref);
  EngDeleteSurface(hs);
  EngDeleteSurface((HSURF)img);
}

}  // namespace
}  // namespace qvtest
