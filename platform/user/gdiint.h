// Internals of the window system's graphics interface: GDI objects, device contexts and the
// small rasteriser that draws into bitmaps selected into memory DCs.
#pragma once
#include <string>
#include <vector>

#include "platform/user/uinternal.h"

namespace qvu {

struct GdiObject : qvp::Object {
  int type = 0;  // OBJ_
  bool stock = false;
  std::string label;  // how drawing records name it
};
struct PenObj : GdiObject {
  LOGPEN lp{};
};
struct BrushObj : GdiObject {
  LOGBRUSH lb{};
};
struct FontObj : GdiObject {
  LOGFONTW lf{};
};
// Pixels are 0x00RRGGBB, rows top first. A monochrome bitmap holds only black and white.
struct BitmapObj : GdiObject {
  int w = 0, h = 0;
  bool mono = false;
  std::vector<uint32_t> px;
  int resId = 0;
  HDC selected{};
};
struct PaletteObj : GdiObject {
  std::vector<PALETTEENTRY> entries;
};
struct RegionObj : GdiObject {
  RECT rc{};
};
struct IconObj : qvp::Object {
  HBITMAP bitmap{};
  int resId = 0;
  bool stock = false;
};

struct DcState {
  HPEN pen{};
  HBRUSH brush{};
  HFONT font{};
  HBITMAP bitmap{};
  HPALETTE palette{};
  COLORREF text = 0, bk = 0xFFFFFF;
  int bkMode = OPAQUE, stretch = BLACKONWHITE, rop2 = R2_COPYPEN;
  UINT align = 0;
  POINT cur{0, 0};
  bool hasClip = false;
  RECT clip{};
};
struct DcObj : qvp::Object {
  HWND wnd{};
  bool memory = false;
  HBITMAP defaultBitmap{};
  DcState st;
  std::vector<DcState> saved;
};

std::shared_ptr<GdiObject> GdiGet(HANDLE h);
template <class T>
std::shared_ptr<T> GdiAs(HANDLE h) {
  return std::dynamic_pointer_cast<T>(GdiGet(h));
}
std::shared_ptr<DcObj> DcGet(HDC dc);
HGDIOBJ Stock(int which);
HBITMAP NewBitmap(int w, int h, bool mono);
std::string ColorName(COLORREF c);
void Record(DcObj& dc, const std::string& line);

// A source of pixels for a blit.
struct Pixels {
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  bool mono = false;
  COLORREF bk = 0xFFFFFF;  // the source DC's background colour (colour to monochrome)
};
// Draws src (sx, sy, sw, sh) stretched to (x, y, w, h) of the DC's bitmap through a ternary
// raster operation; nothing when the DC draws no pixels (a window DC).
void Blit(DcObj& dst, int x, int y, int w, int h, const Pixels* src, int sx, int sy, int sw, int sh, DWORD rop);
void FillPixels(DcObj& dst, const RECT& r, COLORREF c);
std::shared_ptr<BitmapObj> DcBitmap(DcObj& dc);
bool DecodeDib(const BITMAPINFO* info, size_t infoSize, const void* bits, size_t bitsSize, UINT usage, int& w,
               int& h, std::vector<uint32_t>& px, bool& mono);
bool DecodePackedDib(const void* data, size_t size, int& w, int& h, std::vector<uint32_t>& px, bool& mono);

}  // namespace qvu
