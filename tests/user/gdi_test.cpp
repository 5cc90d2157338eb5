// The graphics interface as the previews use it: bitmaps from resources, drawing into memory
// DCs, DIBs read back at other depths, image lists with masks, and what window DCs record.
#include <cstring>
#include <vector>

#include "tests/user/fixture.h"

namespace ut {
namespace {

// Tests bitmaps, memory DCs, DIB read-back and image lists against the resources in the fixture's
// module. Pixels are checked with GetPixel, and window DCs through the text record that
// QvUserDrawing returns. Each test creates and frees its own DCs and objects. The pixel
// expectations follow from the DIBs the fixture's Image builds, such as kBitmap's red left half,
// blue right half and green bottom row.
class Gdi : public UserTest {};

TEST_F(Gdi, ResourceBitmapsKeepTheirPixelsThroughAMemoryDC) {
  HBITMAP b = LoadBitmapW(TestModule(), MAKEINTRESOURCEW(kBitmap));
  ASSERT_NE(b, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(b, sizeof bm, &bm), (int)sizeof bm);
  EXPECT_EQ(bm.bmWidth, 8);
  EXPECT_EQ(bm.bmHeight, 4);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  ASSERT_NE(old, nullptr);
  // (0,0) is the top-left pixel, in the red half. (7,0) lies in the blue right half, and (3,3) is
  // the bottom row, green across its whole width.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 7, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 255, 0));
  EXPECT_FALSE(DeleteObject(b));  // still selected
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_TRUE(DeleteDC(dc));
  // An id missing from the module gives a null bitmap.
  EXPECT_EQ(LoadBitmapW(TestModule(), MAKEINTRESOURCEW(999)), nullptr);
}

TEST_F(Gdi, ABitmapCompatibleWithAFreshMemoryDCIsMonochrome) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // A fresh memory DC holds only its default monochrome bitmap, so a bitmap compatible with it has
  // 1 bit per pixel. One compatible with the screen DC has 32.
  HBITMAP mono = CreateCompatibleBitmap(mem, 4, 4);
  HBITMAP color = CreateCompatibleBitmap(screen, 4, 4);
  BITMAP bm;
  GetObjectW(mono, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  GetObjectW(color, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  DeleteObject(mono);
  DeleteObject(color);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

TEST_F(Gdi, ADibStretchedIntoABitmapReadsBackAtOneAndEightBits) {
  // A 4 x 2 DIB, bottom-up: the top row black, the bottom row white.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } info{};
  // The fields are: size 40, width 4, height 2 (positive, so bottom-up), 1 plane, 1 bit, BI_RGB,
  // then zero for the size and both resolutions, and 2 colours used.
  info.h = {40, 4, 2, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
  info.c[0] = {0, 0, 0, 0};
  info.c[1] = {255, 255, 255, 0};
  // Each row pads to 4 bytes. 0xF0 sets the bottom row's four pixels to index 1, white, while the
  // top row stays at index 0, black.
  const BYTE bits[8] = {0xF0, 0, 0, 0, 0x00, 0, 0, 0};  // bottom row first
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 2, 1);
  SelectObject(mem, target);
  SetStretchBltMode(mem, COLORONCOLOR);
  // The top half of the DIB, halved in width.
  EXPECT_EQ(StretchDIBits(mem, 0, 0, 2, 1, 0, 1, 4, 1, bits, (BITMAPINFO*)&info, DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 0, 0));
  SelectObject(mem, GetStockObject(WHITE_BRUSH));
  // Paints the second pixel white by hand, so the row reads black then white.
  PatBlt(mem, 1, 0, 1, 1, PATCOPY);
  // The DC is deleted first, because GetDIBits needs the bitmap not to be selected into a DC.
  DeleteDC(mem);

  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[256];
  } out{};
  out.h.biSize = 40;
  // With null bits, only the header is filled, reporting the bitmap's own 32-bit format.
  ASSERT_EQ(GetDIBits(screen, target, 0, 1, nullptr, (BITMAPINFO*)&out, DIB_RGB_COLORS), 1);
  EXPECT_EQ(out.h.biWidth, 2);
  EXPECT_EQ(out.h.biBitCount, 32);
  // Asking for 1 bit converts the row: black becomes bit 7 = 0 and white becomes bit 6 = 1, giving
  // 0x40, and the colour table ends up with white at index 1.
  out.h.biBitCount = 1;
  BYTE one[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  ASSERT_EQ(GetDIBits(screen, target, 0, 1, one, (BITMAPINFO*)&out, DIB_RGB_COLORS), 1);
  EXPECT_EQ(one[0], 0x40);  // black then white, the row padded with zeros
  EXPECT_EQ(one[1], 0);
  EXPECT_EQ(out.c[1].rgbRed, 255);
  out.h.biBitCount = 8;
  BYTE eight[4];
  ASSERT_EQ(GetDIBits(screen, target, 0, 1, eight, (BITMAPINFO*)&out, DIB_RGB_COLORS), 1);
  // At 8 bits the bytes are palette indices, so they are looked up in the returned colour table.
  EXPECT_EQ(out.c[eight[0]].rgbRed, 0);
  EXPECT_EQ(out.c[eight[1]].rgbGreen, 255);
  DeleteObject(target);
  ReleaseDC(nullptr, screen);
}

TEST_F(Gdi, ImageListsDrawThroughTheirMasks) {
  // The list holds 8 x 8 images in 4-bit colour with masks, with room for two at the start.
  HIMAGELIST list = ImageList_Create(8, 8, ILC_COLOR4 | ILC_MASK, 2, 0);
  ASSERT_NE(list, nullptr);
  HBITMAP strip = LoadBitmapW(TestModule(), MAKEINTRESOURCEW(kStrip));
  // The 16-pixel-wide strip splits into two 8 x 8 images, and the return value 0 is the index of
  // the first.
  EXPECT_EQ(ImageList_Add(list, strip, strip), 0);  // the bitmap is its own mask: white lets through
  DeleteObject(strip);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 8, 8);
  SelectObject(mem, canvas);
  RECT all{0, 0, 8, 8};
  FillRect(mem, &all, (HBRUSH)GetStockObject(GRAY_BRUSH));
  EXPECT_TRUE(ImageList_Draw(list, 0, mem, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(128, 128, 128));  // the white border stayed out
  EXPECT_EQ(GetPixel(mem, 3, 3), RGB(255, 0, 0));
  ImageList_SetBkColor(list, RGB(0, 0, 255));
  EXPECT_TRUE(ImageList_Draw(list, 0, mem, 0, 0, ILD_NORMAL));
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 0, 255));  // the background fills the masked part
  // Index 2 is past the two stored images, so drawing it fails.
  EXPECT_FALSE(ImageList_Draw(list, 2, mem, 0, 0, ILD_NORMAL));
  DeleteDC(mem);
  DeleteObject(canvas);
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(ImageList_Destroy(list));
}

TEST_F(Gdi, WindowDCsRecordWhatIsDrawnOnThem) {
  HWND d = CreateDialogParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, 0);
  HWND list = GetDlgItem(d, kOwnerList);
  // What is drawn on a window DC is kept as text lines for that window, which QvUserDrawing reads
  // after the DC is released.
  HDC dc = GetDC(list);
  HIMAGELIST il = ImageList_Create(8, 8, ILC_COLOR4 | ILC_MASK, 2, 0);
  HBITMAP strip = LoadBitmapW(TestModule(), MAKEINTRESOURCEW(kStrip));
  ImageList_Add(il, strip, strip);
  DeleteObject(strip);
  ImageList_Draw(il, 1, dc, 4, 5, ILD_TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 0, 12, u"A4", 2);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_GT(tm.tmHeight, 0);
  ReleaseDC(list, dc);
  std::string drawn = QvUserDrawing(list);
  // The record names the image index, its source bitmap kStrip (300), the position and the drawing
  // style.
  EXPECT_NE(drawn.find("image 1 (bitmap 300) at 4,5 transparent\n"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("text 0,12 \"A4\""), std::string::npos) << drawn;
  ImageList_Destroy(il);
  DestroyWindow(d);
}

}  // namespace
}  // namespace ut
