// The graphics interface: GDI objects, device contexts of windows (which record what is
// drawn) and memory DCs (which draw into their bitmap), text metrics, the system's fonts,
// colours and the rectangle helpers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/platform.h"
#include "platform/user/gdiint.h"

namespace qvu {

namespace {

// The most drawing lines one window keeps; Record drops the oldest line when a new one would
// exceed this.
constexpr size_t kDrawingCap = 4000;

// Window pictures: while on, what a window DC draws also lands in a bitmap of the window's
// client size (white at first), so that a window can be written as an image.
bool g_canvas = false;
struct Canvas {
  // The weak pointer lets DcBitmap tell whether the window now holding this handle is the same
  // object the canvas was made for.
  std::weak_ptr<Wnd> wnd;  // the window it belongs to (a handle may be given again later)
  HBITMAP bitmap{};
};
std::map<HWND, Canvas>& Canvases() {
  static std::map<HWND, Canvas> c;
  return c;
}

// System colours indexed by COLOR_ value; the entries line up one to one with kSysColorNames, 25
// of each.
const COLORREF kSysColors[] = {
    0xC0C0C0, 0x808000, 0x800000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000000, 0x000000, 0x000000,
    0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x800000, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x808080,
    0x000000, 0xC0C0C0, 0xFFFFFF, 0x000000, 0xC0C0C0, 0x000000, 0xE1FFFF,
};
const char* const kSysColorNames[] = {
    "SCROLLBAR",  "BACKGROUND",    "ACTIVECAPTION", "INACTIVECAPTION", "MENU",      "WINDOW",     "WINDOWFRAME",
    "MENUTEXT",   "WINDOWTEXT",    "CAPTIONTEXT",   "ACTIVEBORDER",    "INACTIVEBORDER", "APPWORKSPACE",
    "HIGHLIGHT",  "HIGHLIGHTTEXT", "BTNFACE",       "BTNSHADOW",       "GRAYTEXT",  "BTNTEXT",    "INACTIVECAPTIONTEXT",
    "BTNHIGHLIGHT", "3DDKSHADOW",  "3DLIGHT",       "INFOTEXT",        "INFOBK",
};
// The upper bound that SysColor and SysBrush check indices against.
constexpr int kSysColorCount = (int)(sizeof kSysColors / sizeof kSysColors[0]);

struct FontFace {
  std::u16string face;
  bool trueType;
};
std::vector<FontFace>& Fonts() {
  // Starts empty. EnumFaces fills in the defaults when it finds the list empty, but FontMetrics
  // reads it as it is, so with an empty list no face counts as TrueType.
  static std::vector<FontFace> f;
  return f;
}
void DefaultFonts() {
  Fonts() = {{u"Arial", true},          {u"Courier New", true},   {u"Times New Roman", true}, {u"Symbol", true},
             {u"Wingdings", true},      {u"MS Sans Serif", false}, {u"MS Serif", false},        {u"Courier", false},
             {u"System", false},        {u"Small Fonts", false}};
}

// Every GDI object, like every DC, is stored under handle kind Any; lookups tell them apart by the
// type the stored object has.
HANDLE NewObject(std::shared_ptr<GdiObject> o) { return qvp::NewHandle(qvp::Kind::Any, std::move(o)); }

HBRUSH MakeBrush(COLORREF c, UINT style, std::string label, bool stock) {
  auto b = std::make_shared<BrushObj>();
  b->type = OBJ_BRUSH;
  // LOGBRUSH order is style, colour, hatch; the hatch is always 0 here.
  b->lb = {style, c, 0};
  b->stock = stock;
  b->label = std::move(label);
  return (HBRUSH)NewObject(b);
}
HPEN MakePen(int style, int width, COLORREF c, std::string label, bool stock) {
  auto p = std::make_shared<PenObj>();
  p->type = OBJ_PEN;
  // A LOGPEN keeps the pen width in the x member of lopnWidth; the y member is unused and set to
  // 0.
  p->lp = {(UINT)style, POINT{width, 0}, c};
  p->stock = stock;
  p->label = std::move(label);
  return (HPEN)NewObject(p);
}
HFONT MakeFont(const LOGFONTW& lf, bool stock) {
  auto f = std::make_shared<FontObj>();
  f->type = OBJ_FONT;
  f->lf = lf;
  f->stock = stock;
  char buf[160];
  // The label names the font in drawing records and GdiName, for example: font "Arial" -13 bold.
  std::snprintf(buf, sizeof buf, "font %s %ld%s%s", Quote(std::u16string(lf.lfFaceName)).c_str(), (long)lf.lfHeight,
                lf.lfWeight >= FW_BOLD ? " bold" : "", lf.lfItalic ? " italic" : "");
  f->label = buf;
  return (HFONT)NewObject(f);
}
LOGFONTW Logical(const char16_t* face, LONG height, LONG weight, BYTE charset, BYTE pitch) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = charset;
  lf.lfPitchAndFamily = pitch;
  std::u16string f = face;
  // The face is truncated to LF_FACESIZE - 1 characters; lf was zero-initialised, so the name
  // always ends in a terminator.
  std::memcpy(lf.lfFaceName, f.c_str(), std::min<size_t>(f.size(), LF_FACESIZE - 1) * 2);
  return lf;
}

// The ROP3 code is a truth table: bit i is set when the result is 1 for pattern = bit 2 of i,
// source = bit 1 and destination = bit 0. For SRCCOPY's code 0xCC, bits 2, 3, 6 and 7 are set, all
// with bit 1 set, so the result is s. For DSTINVERT's 0x55 the result is ~d.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((code >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  // The ~ operands set the top byte, so the result is cut back to 24 bits of pixel.
  return r & 0xFFFFFF;
}

// A COLORREF is 0x00BBGGRR and a stored pixel is 0x00RRGGBB, so red and blue swap places; the
// COLORREF 0x0000FF becomes the pixel 0xFF0000. ToColor is the exact inverse.
uint32_t ToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
COLORREF ToColor(uint32_t p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16); }
uint32_t MonoOf(uint32_t p) {
  unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  // A weighted luma of 30/59/11 percent, with 128 and above turning white: 0x808080 gives 128 and
  // is white, 0x7F7F7F gives 127 and is black.
  return (r * 30 + g * 59 + b * 11) / 100 >= 128 ? 0xFFFFFF : 0;
}

RECT BitmapClip(DcObj& dc, const BitmapObj& b) {
  // Drawing is limited to the bitmap's bounds cut by the DC clip, which is in bitmap coordinates.
  // With no overlap, IntersectRect leaves r empty, and nothing is drawn.
  RECT r{0, 0, b.w, b.h};
  if (dc.st.hasClip) IntersectRect(&r, &r, &dc.st.clip);
  return r;
}

COLORREF BrushColor(HBRUSH h, bool& none) {
  auto b = GdiAs<BrushObj>(h);
  // none is set when the handle is not a brush at all or is a BS_NULL brush; callers skip painting
  // in that case.
  none = !b || b->lb.lbStyle == BS_NULL;
  return b ? b->lb.lbColor : 0;
}
COLORREF PenColor(HPEN h, bool& none) {
  auto p = GdiAs<PenObj>(h);
  none = !p || p->lp.lopnStyle == (UINT)PS_NULL;
  return p ? p->lp.lopnColor : 0;
}

void PutPixel(DcObj& dc, BitmapObj& b, const RECT& clip, int x, int y, uint32_t v) {
  if (x < clip.left || y < clip.top || x >= clip.right || y >= clip.bottom) return;
  // Mono bitmaps store only 0 or 0xFFFFFF, so every value is quantised on the way in.
  b.px[(size_t)y * (size_t)b.w + (size_t)x] = b.mono ? MonoOf(v) : v;
  (void)dc;
}

void Line(DcObj& dc, int x0, int y0, int x1, int y1) {
  auto b = DcBitmap(dc);
  bool none;
  COLORREF c = PenColor(dc.st.pen, none);
  // Nothing is painted without a bitmap, such as a window DC while pictures are off, or with a
  // null pen; callers record the line regardless. Every line is one pixel wide, whatever the pen's
  // width.
  if (!b || none) return;
  RECT clip = BitmapClip(dc, *b);
  // Integer Bresenham with dy negative. Example: (0,0) to (3,1) starts with dx=3, dy=-1, err=2 and
  // paints (0,0), (1,0), (2,1), then stops on reaching (3,1) without painting it.
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  // The end point is not drawn, as GDI draws lines.
  while (x0 != x1 || y0 != y1) {
    PutPixel(dc, *b, clip, x0, y0, ToPixel(c));
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

std::string RectText(int l, int t, int r, int b) {
  // Rectangles and segments are written as four comma-separated numbers, "left,top,right,bottom".
  return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
}

}  // namespace

// A null handle is answered without a lookup.
std::shared_ptr<GdiObject> GdiGet(HANDLE h) { return h ? qvp::Find<GdiObject>(qvp::Kind::Any, h) : nullptr; }
std::shared_ptr<DcObj> DcGet(HDC dc) { return dc ? qvp::Find<DcObj>(qvp::Kind::Any, (HANDLE)dc) : nullptr; }

std::string ColorName(COLORREF c) {
  char buf[16];
  // Names a colour as #RRGGBB, so the COLORREF 0x0000FF prints as "#FF0000".
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return buf;
}

// Each stock object is made on its first request and cached for good; its stock flag makes
// DeleteObject leave it alone. An unknown index returns null and is not cached.
HGDIOBJ Stock(int which) {
  static std::map<int, HGDIOBJ> objects;
  auto it = objects.find(which);
  if (it != objects.end()) return it->second;
  HGDIOBJ o{};
  switch (which) {
    case WHITE_BRUSH: o = (HGDIOBJ)MakeBrush(0xFFFFFF, BS_SOLID, "white brush", true); break;
    case LTGRAY_BRUSH: o = (HGDIOBJ)MakeBrush(0xC0C0C0, BS_SOLID, "light gray brush", true); break;
    case GRAY_BRUSH: o = (HGDIOBJ)MakeBrush(0x808080, BS_SOLID, "gray brush", true); break;
    case DKGRAY_BRUSH: o = (HGDIOBJ)MakeBrush(0x404040, BS_SOLID, "dark gray brush", true); break;
    case BLACK_BRUSH: o = (HGDIOBJ)MakeBrush(0x000000, BS_SOLID, "black brush", true); break;
    case NULL_BRUSH: o = (HGDIOBJ)MakeBrush(0, BS_NULL, "null brush", true); break;
    case WHITE_PEN: o = (HGDIOBJ)MakePen(PS_SOLID, 1, 0xFFFFFF, "white pen", true); break;
    case BLACK_PEN: o = (HGDIOBJ)MakePen(PS_SOLID, 1, 0x000000, "black pen", true); break;
    case NULL_PEN: o = (HGDIOBJ)MakePen(PS_NULL, 1, 0, "null pen", true); break;
    case OEM_FIXED_FONT: o = (HGDIOBJ)MakeFont(Logical(u"Terminal", 12, 400, OEM_CHARSET, FIXED_PITCH), true); break;
    case ANSI_FIXED_FONT: o = (HGDIOBJ)MakeFont(Logical(u"Courier", 12, 400, ANSI_CHARSET, FIXED_PITCH), true); break;
    case ANSI_VAR_FONT: o = (HGDIOBJ)MakeFont(Logical(u"MS Sans Serif", 12, 400, ANSI_CHARSET, VARIABLE_PITCH), true); break;
    case SYSTEM_FONT: o = (HGDIOBJ)MakeFont(Logical(u"System", 16, 700, ANSI_CHARSET, VARIABLE_PITCH), true); break;
    // DEVICE_DEFAULT_FONT gets its own object, with the same logical font as SYSTEM_FONT, so the
    // two stock handles differ.
    case DEVICE_DEFAULT_FONT: o = (HGDIOBJ)MakeFont(Logical(u"System", 16, 700, ANSI_CHARSET, VARIABLE_PITCH), true); break;
    case SYSTEM_FIXED_FONT: o = (HGDIOBJ)MakeFont(Logical(u"Fixedsys", 15, 400, ANSI_CHARSET, FIXED_PITCH), true); break;
    // A negative height gives the character height, here 11; FontMetrics turns that into a cell of
    // (11*6+2)/5 = 13 pixels.
    case DEFAULT_GUI_FONT: o = (HGDIOBJ)MakeFont(Logical(u"MS Sans Serif", -11, 400, DEFAULT_CHARSET, VARIABLE_PITCH), true); break;
    case DEFAULT_PALETTE: {
      auto p = std::make_shared<PaletteObj>();
      p->type = OBJ_PAL;
      p->stock = true;
      p->label = "default palette";
      // Bits 0, 1 and 2 of the index pick red, green and blue; bit 3 raises the level from 128 to
      // 255. So entry 7 is 128,128,128 and entry 9 is 255,0,0.
      for (int i = 0; i < 16; ++i) {
        BYTE v = (i & 8) ? 255 : 128;
        p->entries.push_back(PALETTEENTRY{(BYTE)((i & 1) ? v : 0), (BYTE)((i & 2) ? v : 0), (BYTE)((i & 4) ? v : 0), 0});
      }
      o = (HGDIOBJ)NewObject(p);
      break;
    }
    default: return nullptr;
  }
  objects[which] = o;
  return o;
}

HBITMAP NewBitmap(int w, int h, bool mono) {
  auto b = std::make_shared<BitmapObj>();
  b->type = OBJ_BITMAP;
  // Negative sizes are clamped to 0. Pixels start at 0, which is black in colour and in mono
  // alike, and the label reads like "bitmap 16x16 mono".
  b->w = std::max(0, w);
  b->h = std::max(0, h);
  b->mono = mono;
  b->px.assign((size_t)b->w * (size_t)b->h, mono ? 0 : 0);
  char buf[48];
  std::snprintf(buf, sizeof buf, "bitmap %dx%d%s", b->w, b->h, mono ? " mono" : "");
  b->label = buf;
  return (HBITMAP)NewObject(b);
}

std::shared_ptr<BitmapObj> DcBitmap(DcObj& dc) {
  // A memory DC draws into its selected bitmap. A window DC draws only while pictures are on, into
  // the canvas kept for that window.
  if (dc.memory) return GdiAs<BitmapObj>(dc.st.bitmap);
  if (!g_canvas || !dc.wnd) return nullptr;
  auto w = Get(dc.wnd);
  if (!w) return nullptr;
  const RECT r = ClientRect(*w);
  // operator[] adds an empty canvas the first time a window draws, and the check below then
  // creates its bitmap.
  Canvas& c = Canvases()[dc.wnd];
  auto b = GdiAs<BitmapObj>(c.bitmap);
  // The canvas is made again when it has no bitmap, when the handle now belongs to a different
  // window object, or when the client size has changed. A new canvas is white, so a resize
  // discards what was drawn before.
  if (!b || c.wnd.lock() != w || b->w != r.right - r.left || b->h != r.bottom - r.top) {
    if (c.bitmap) qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)c.bitmap);
    c.wnd = w;
    c.bitmap = NewBitmap(r.right - r.left, r.bottom - r.top, false);
    b = GdiAs<BitmapObj>(c.bitmap);
    if (b) std::fill(b->px.begin(), b->px.end(), 0xFFFFFFu);
  }
  return b;
}

// Text on a picture: each character a solid cell of the text colour between the font's
// internal leading and its baseline, turned by the font's escapement; the box behind the text
// in the background colour when the mode is opaque.
static void TextPixels(DcObj& dc, int x, int y, size_t count, const std::u16string& s) {
  auto b = DcBitmap(dc);
  if (!b || !count) return;
  TEXTMETRICW tm;
  FontMetrics(dc.st.font, tm);
  auto f = GdiAs<FontObj>(dc.st.font);
  // Escapement is in tenths of a degree, so 900 turns the text by 90 degrees; it is converted to
  // radians here.
  const double t = (f ? f->lf.lfEscapement : 0) / 10.0 * 3.14159265358979323846 / 180.0, c = std::cos(t),
               sn = std::sin(t);
  // The text box is the average character width times the character count wide and tmHeight tall.
  const double len = (double)tm.tmAveCharWidth * (double)count, h = tm.tmHeight;
  // The bounding box of the turned text box.
  double xs[4], ys[4];
  const double us[4] = {0, len, 0, len}, vs[4] = {0, 0, h, h};
  // Corners are turned with u along the baseline and v down the cell; y is subtracted because
  // screen y grows downward, so a positive escapement turns the text counter-clockwise as seen.
  for (int k = 0; k < 4; ++k) xs[k] = x + us[k] * c + vs[k] * sn, ys[k] = y - us[k] * sn + vs[k] * c;
  RECT area{(LONG)std::floor(*std::min_element(xs, xs + 4)), (LONG)std::floor(*std::min_element(ys, ys + 4)),
            (LONG)std::ceil(*std::max_element(xs, xs + 4)) + 1, (LONG)std::ceil(*std::max_element(ys, ys + 4)) + 1};
  RECT clip = BitmapClip(dc, *b);
  if (!IntersectRect(&area, &area, &clip)) return;
  const uint32_t fg = ToPixel(dc.st.text), bg = ToPixel(dc.st.bk);
  for (LONG py = area.top; py < area.bottom; ++py)
    for (LONG px = area.left; px < area.right; ++px) {
      const double dx = px + 0.5 - x, dy = py + 0.5 - y;
      // Each pixel's centre is carried back into text-box coordinates by the inverse turn, and
      // pixels outside the box are skipped.
      const double u = dx * c - dy * sn, v = dx * sn + dy * c;
      if (u < 0 || u >= len || v < 0 || v >= h) continue;
      // Example: with a width of 6 and u = 13.5, the character index is 2 and the offset in its
      // cell is 1.5. A column of one pixel on each side of every cell stays blank, and spaces or
      // positions past the end of s leave no ink.
      const size_t i = (size_t)(u / tm.tmAveCharWidth);
      const double in = u - (double)i * tm.tmAveCharWidth;
      const bool ink = i < s.size() && s[i] != u' ' && in >= 1 && in < tm.tmAveCharWidth - 1 &&
                       v >= tm.tmInternalLeading && v < tm.tmAscent;
      if (ink) PutPixel(dc, *b, clip, px, py, fg);
      else if (dc.st.bkMode == OPAQUE) PutPixel(dc, *b, clip, px, py, bg);
    }
}

void Record(DcObj& dc, const std::string& line) {
  if (!dc.wnd) return;
  auto w = Get(dc.wnd);
  if (!w) return;
  // Only DCs tied to a window record anything, so memory-DC drawing leaves no lines. Past the cap,
  // the oldest line is erased from the front.
  if (w->drawing.size() >= kDrawingCap) w->drawing.erase(w->drawing.begin());
  w->drawing.push_back(line);
}

void FillPixels(DcObj& dc, const RECT& r, COLORREF c) {
  auto b = DcBitmap(dc);
  if (!b) return;
  RECT clip = BitmapClip(dc, *b), a;
  if (!IntersectRect(&a, &clip, &r)) return;
  // The colour is converted once for the whole fill rather than per pixel.
  uint32_t v = b->mono ? MonoOf(ToPixel(c)) : ToPixel(c);
  for (LONG y = a.top; y < a.bottom; ++y)
    for (LONG x = a.left; x < a.right; ++x) b->px[(size_t)y * (size_t)b->w + (size_t)x] = v;
}

void Blit(DcObj& dst, int x, int y, int w, int h, const Pixels* src, int sx, int sy, int sw, int sh, DWORD rop) {
  auto b = DcBitmap(dst);
  // Negative w or h mirror the operation: the destination starts at x + w or y + h, and the source
  // is read back to front. A zero width or height does nothing.
  if (!b || !w || !h) return;
  // The ROP3 index is bits 16 to 23 of the raster operation, so SRCCOPY (0x00CC0020) gives 0xCC.
  uint8_t code = (uint8_t)(rop >> 16);
  bool none;
  // The pattern is the brush colour even for a null brush; none is not consulted here.
  uint32_t pat = ToPixel(BrushColor(dst.st.brush, none));
  RECT clip = BitmapClip(dst, *b);
  int aw = std::abs(w), ah = std::abs(h);
  int x0 = w < 0 ? x + w : x, y0 = h < 0 ? y + h : y;
  for (int j = 0; j < ah; ++j) {
    int ty = y0 + j;
    if (ty < clip.top || ty >= clip.bottom) continue;
    for (int i = 0; i < aw; ++i) {
      int tx = x0 + i;
      if (tx < clip.left || tx >= clip.right) continue;
      uint32_t s = 0;
      if (src) {
        int ii = w < 0 ? aw - 1 - i : i, jj = h < 0 ? ah - 1 - j : j;
        // Source pixels are picked by nearest index: w = 4 with sw = 2 reads source columns 0, 0,
        // 1, 1. A negative sw reads leftward from sx - 1. Points outside the source leave the
        // destination pixel unchanged.
        int px = sx + (int)((long long)ii * std::abs(sw) / aw), py = sy + (int)((long long)jj * std::abs(sh) / ah);
        if (sw < 0) px = sx - 1 - (int)((long long)ii * std::abs(sw) / aw);
        if (sh < 0) py = sy - 1 - (int)((long long)jj * std::abs(sh) / ah);
        if (px < 0 || py < 0 || px >= src->w || py >= src->h) continue;
        s = src->px[(size_t)py * (size_t)src->w + (size_t)px];
        // From mono to colour, set bits take the destination's background colour and clear bits
        // its text colour. From colour to mono, pixels equal to the source DC's background colour
        // turn white and all others black.
        if (src->mono && !b->mono) s = s ? ToPixel(dst.st.bk) : ToPixel(dst.st.text);
        else if (!src->mono && b->mono) s = s == ToPixel(src->bk) ? 0xFFFFFF : 0;
      }
      uint32_t& d = b->px[(size_t)ty * (size_t)b->w + (size_t)tx];
      uint32_t r = Rop3(code, pat, s, d);
      // The result is quantised again when the destination is mono.
      d = b->mono ? MonoOf(r) : r;
    }
  }
}

HDC NewWindowDC(HWND h, const RECT* clip) {
  auto dc = std::make_shared<DcObj>();
  dc->wnd = h;
  dc->st.pen = (HPEN)Stock(BLACK_PEN);
  dc->st.brush = (HBRUSH)Stock(WHITE_BRUSH);
  dc->st.font = (HFONT)Stock(SYSTEM_FONT);
  dc->st.palette = (HPALETTE)Stock(DEFAULT_PALETTE);
  if (clip) {
    dc->st.hasClip = true;
    dc->st.clip = *clip;
    // The window's own font replaces the system font only when a clip rectangle is given.
    if (auto w = Get(h); w && w->font) dc->st.font = w->font;
  }
  return (HDC)qvp::NewHandle(qvp::Kind::Any, dc);
}

void FreeWindowDC(HDC dc) {
  // Only a handle that resolves to a DC is released.
  if (DcGet(dc)) qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)dc);
}

void ClearDrawing(HWND h) {
  if (auto w = Get(h)) w->drawing.clear();
}

HFONT DialogFont(std::u16string_view face, int pointSize) {
  static std::map<std::pair<std::u16string, int>, HFONT> cache;
  // One font is made per face and point size, and an empty face means MS Sans Serif.
  std::u16string f(face.empty() ? u"MS Sans Serif" : face);
  auto key = std::make_pair(f, pointSize);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  // Points are turned into a negative pixel height at 96 dpi, rounded: 8 points gives (768+36)/72
  // = 11, so the height is -11.
  LONG height = -(LONG)((pointSize * 96 + 36) / 72);
  HFONT h = MakeFont(Logical(f.c_str(), height, FW_NORMAL, DEFAULT_CHARSET, VARIABLE_PITCH | FF_SWISS), true);
  cache[key] = h;
  return h;
}

HFONT DefaultGuiFont() { return (HFONT)Stock(DEFAULT_GUI_FONT); }

// An out-of-range index gives 0 rather than failing.
COLORREF SysColor(int index) { return index >= 0 && index < kSysColorCount ? kSysColors[index] : 0; }

HBRUSH SysBrush(int index) {
  static std::map<int, HBRUSH> brushes;
  if (index < 0 || index >= kSysColorCount) return nullptr;
  auto it = brushes.find(index);
  if (it != brushes.end()) return it->second;
  // Each index gets one brush, made on first use and flagged stock; its label, such as "brush
  // COLOR_BTNFACE", appears in drawing records.
  HBRUSH b = MakeBrush(kSysColors[index], BS_SOLID, std::string("brush COLOR_") + kSysColorNames[index], true);
  brushes[index] = b;
  return b;
}

int BitmapResourceId(HANDLE h) {
  // Bitmaps and icons carry the resource id they were loaded from, and 0 when they came from none.
  if (auto b = GdiAs<BitmapObj>(h)) return b->resId;
  if (auto i = qvp::Find<IconObj>(qvp::Kind::Any, h)) return i->resId;
  return 0;
}

std::string GdiName(HANDLE h) {
  if (!h) return "none";
  if (auto o = GdiGet(h)) return o->label;
  // Icons are not GDI objects, so they are named by their resource id instead of by a label.
  if (auto i = qvp::Find<IconObj>(qvp::Kind::Any, h)) return "icon " + std::to_string(i->resId);
  return "unknown object";
}

void FontMetrics(HFONT f, TEXTMETRICW& tm) {
  auto fo = GdiAs<FontObj>(f);
  LOGFONTW lf = fo ? fo->lf : Logical(u"System", 16, 700, ANSI_CHARSET, VARIABLE_PITCH);
  LONG h, em;
  // A negative height is the character height (em) and the cell is 6/5 of it; a positive height is
  // the cell, with em 5/6 of it. Example: a height of 16 gives em 13, internal leading 3, ascent
  // (64+2)/5 = 13, descent 3 and average width (32+2)/5 = 6.
  if (lf.lfHeight < 0) {
    em = -lf.lfHeight;
    h = (em * 6 + 2) / 5;
  } else if (lf.lfHeight > 0) {
    h = lf.lfHeight;
    em = (h * 5 + 3) / 6;
  } else {
    h = 16;
    em = 13;
  }
  std::memset(&tm, 0, sizeof tm);
  tm.tmHeight = h;
  tm.tmAscent = (h * 4 + 2) / 5;
  tm.tmDescent = h - tm.tmAscent;
  tm.tmInternalLeading = h - em;
  tm.tmExternalLeading = 0;
  // An explicit lfWidth wins; otherwise the width is 2/5 of the cell, and never less than 1.
  tm.tmAveCharWidth = lf.lfWidth > 0 ? lf.lfWidth : std::max<LONG>(1, (h * 2 + 2) / 5);
  bool fixed = (lf.lfPitchAndFamily & 3) == FIXED_PITCH;
  tm.tmMaxCharWidth = fixed ? tm.tmAveCharWidth : tm.tmAveCharWidth * 2;
  tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = lf.lfItalic;
  tm.tmUnderlined = lf.lfUnderline;
  tm.tmStruckOut = lf.lfStrikeOut;
  bool tt = false;
  for (const FontFace& ff : Fonts())
    if (ff.trueType && EqualNoCase(ff.face, lf.lfFaceName)) tt = true;
  // The family bits are kept. Bit 0 is set for a variable-pitch font, as TEXTMETRIC defines it,
  // and bit 2 marks a TrueType face from the font list.
  tm.tmPitchAndFamily = (BYTE)((lf.lfPitchAndFamily & 0xF0) | (fixed ? 0 : 1) | (tt ? 4 : 0));
  tm.tmCharSet = lf.lfCharSet;
}

}  // namespace qvu

using namespace qvu;

extern "C" {

// ---- Device contexts

HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<DcObj>();
  dc->memory = true;
  dc->st.pen = (HPEN)Stock(BLACK_PEN);
  dc->st.brush = (HBRUSH)Stock(WHITE_BRUSH);
  dc->st.font = (HFONT)Stock(SYSTEM_FONT);
  dc->st.palette = (HPALETTE)Stock(DEFAULT_PALETTE);
  // The argument is not used. A memory DC starts with a private 1x1 mono bitmap, which is marked
  // as selected into the new handle once that handle exists.
  dc->defaultBitmap = NewBitmap(1, 1, true);
  dc->st.bitmap = dc->defaultBitmap;
  HDC h = (HDC)qvp::NewHandle(qvp::Kind::Any, dc);
  if (auto b = GdiAs<BitmapObj>(dc->defaultBitmap)) b->selected = h;
  return h;
}

BOOL DeleteDC(HDC dc) {
  auto d = DcGet(dc);
  if (!d) return FALSE;
  // The selection marks on the current bitmap and on every bitmap in a saved state are cleared, so
  // those bitmaps can be selected elsewhere or deleted. Only the DC's private default bitmap is
  // released.
  if (d->memory) {
    if (auto b = GdiAs<BitmapObj>(d->st.bitmap)) b->selected = nullptr;
    for (auto& s : d->saved)
      if (auto b = GdiAs<BitmapObj>(s.bitmap)) b->selected = nullptr;
    qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)d->defaultBitmap);
  }
  qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)dc);
  return TRUE;
}

int SaveDC(HDC dc) {
  auto d = DcGet(dc);
  if (!d) return 0;
  d->saved.push_back(d->st);
  // The returned value is the new 1-based depth of the saved states, which RestoreDC accepts.
  return (int)d->saved.size();
}

BOOL RestoreDC(HDC dc, int saved) {
  auto d = DcGet(dc);
  if (!d) return FALSE;
  int n = (int)d->saved.size();
  // A negative value counts back from the newest state: with three saved, -1 gives index 2 and 2
  // gives index 1. Restoring removes that state and every later one.
  int k = saved < 0 ? n + saved : saved - 1;
  if (k < 0 || k >= n) return FALSE;
  // When the restored state holds a different bitmap, the selection marks move with it.
  if (d->memory && d->st.bitmap != d->saved[(size_t)k].bitmap) {
    if (auto b = GdiAs<BitmapObj>(d->st.bitmap)) b->selected = nullptr;
    if (auto b = GdiAs<BitmapObj>(d->saved[(size_t)k].bitmap)) b->selected = dc;
  }
  d->st = d->saved[(size_t)k];
  d->saved.resize((size_t)k);
  return TRUE;
}

int GetDeviceCaps(HDC, int index) {
  // The device is fixed at 1024x768, 32 bits per pixel and 96 dpi, whichever DC is asked.
  switch (index) {
    case DRIVERVERSION: return 0x400;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return 320;
    case VERTSIZE: return 240;
    case HORZRES: return 1024;
    case VERTRES: return 768;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_STRETCHDIB | RC_DIBTODEV;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE:
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
  }
  return 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
  auto d = DcGet(dc);
  auto o = GdiGet(obj);
  if (!d || !o) return nullptr;
  HGDIOBJ old{};
  switch (o->type) {
    case OBJ_PEN: old = (HGDIOBJ)d->st.pen; d->st.pen = (HPEN)obj; break;
    case OBJ_BRUSH: old = (HGDIOBJ)d->st.brush; d->st.brush = (HBRUSH)obj; break;
    case OBJ_FONT: old = (HGDIOBJ)d->st.font; d->st.font = (HFONT)obj; break;
    case OBJ_BITMAP: {
      auto b = std::static_pointer_cast<BitmapObj>(o);
      // A bitmap can go only into a memory DC, and not while another DC holds it; selecting it
      // again into the same DC is allowed.
      if (!d->memory || (b->selected && b->selected != dc)) return nullptr;
      old = (HGDIOBJ)d->st.bitmap;
      if (auto ob = GdiAs<BitmapObj>(d->st.bitmap)) ob->selected = nullptr;
      d->st.bitmap = (HBITMAP)obj;
      b->selected = dc;
      break;
    }
    case OBJ_REGION:
      // A region is not kept as an object: its rectangle becomes the clip, and the region kind is
      // returned in place of a handle.
      return (HGDIOBJ)(LONG_PTR)SelectClipRgn(dc, (HRGN)obj);
    default: return nullptr;
  }
  // Each successful selection is recorded as "select" followed by the object's label.
  Record(*d, "select " + o->label);
  return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  auto d = DcGet(dc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_PEN: return (HGDIOBJ)d->st.pen;
    case OBJ_BRUSH: return (HGDIOBJ)d->st.brush;
    case OBJ_FONT: return (HGDIOBJ)d->st.font;
    case OBJ_BITMAP: return (HGDIOBJ)d->st.bitmap;
    case OBJ_PAL: return (HGDIOBJ)d->st.palette;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ obj) {
  auto o = GdiGet(obj);
  if (!o) return FALSE;
  // Stock objects report success without being freed. A bitmap still selected into a DC is
  // refused.
  if (o->stock) return TRUE;
  if (o->type == OBJ_BITMAP && std::static_pointer_cast<BitmapObj>(o)->selected) return FALSE;
  qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)obj);
  return TRUE;
}

HGDIOBJ GetStockObject(int which) { return Stock(which); }

int GetObjectW(HGDIOBJ obj, int size, LPVOID out) {
  auto o = GdiGet(obj);
  if (!o) return 0;
  switch (o->type) {
    case OBJ_BITMAP: {
      auto b = std::static_pointer_cast<BitmapObj>(o);
      // Mono rows are padded to whole 16-bit words, so 17 pixels take 4 bytes; colour rows take 4
      // bytes per pixel. bmBits is always null.
      BITMAP bm{0, b->w, b->h, b->mono ? ((b->w + 15) / 16) * 2 : b->w * 4, 1, (WORD)(b->mono ? 1 : 32), nullptr};
      // With no buffer, the full size needed is returned; otherwise at most size bytes are copied.
      if (!out) return sizeof bm;
      std::memcpy(out, &bm, std::min<size_t>(sizeof bm, (size_t)std::max(size, 0)));
      return std::min((int)sizeof bm, size);
    }
    case OBJ_FONT: {
      auto f = std::static_pointer_cast<FontObj>(o);
      if (!out) return sizeof f->lf;
      std::memcpy(out, &f->lf, std::min<size_t>(sizeof f->lf, (size_t)std::max(size, 0)));
      return std::min((int)sizeof f->lf, size);
    }
    case OBJ_PEN: {
      auto p = std::static_pointer_cast<PenObj>(o);
      if (!out) return sizeof p->lp;
      std::memcpy(out, &p->lp, std::min<size_t>(sizeof p->lp, (size_t)std::max(size, 0)));
      return std::min((int)sizeof p->lp, size);
    }
    case OBJ_BRUSH: {
      auto b = std::static_pointer_cast<BrushObj>(o);
      if (!out) return sizeof b->lb;
      std::memcpy(out, &b->lb, std::min<size_t>(sizeof b->lb, (size_t)std::max(size, 0)));
      return std::min((int)sizeof b->lb, size);
    }
    case OBJ_PAL: {
      auto p = std::static_pointer_cast<PaletteObj>(o);
      // A palette reports only its entry count, as a WORD.
      if (out && size >= 2) *(WORD*)out = (WORD)p->entries.size();
      return 2;
    }
  }
  return 0;
}

int GetObjectA(HGDIOBJ obj, int size, LPVOID out) {
  auto f = GdiAs<FontObj>(obj);
  if (!f) return GetObjectW(obj, size, out);
  LOGFONTA a{};
  // LOGFONTA and LOGFONTW agree up to the face name, so that part is copied bytewise; the face is
  // converted and cut to LF_FACESIZE - 1 bytes.
  std::memcpy(&a, &f->lf, offsetof(LOGFONTA, lfFaceName));
  std::string face = ToAnsi(std::u16string(f->lf.lfFaceName));
  std::memcpy(a.lfFaceName, face.c_str(), std::min<size_t>(face.size(), LF_FACESIZE - 1));
  if (!out) return sizeof a;
  std::memcpy(out, &a, std::min<size_t>(sizeof a, (size_t)std::max(size, 0)));
  return std::min((int)sizeof a, size);
}

DWORD GetObjectType(HGDIOBJ obj) {
  if (auto o = GdiGet(obj)) return (DWORD)o->type;
  // DCs are not GDI objects, so they are checked second and reported as memory or window DCs.
  if (auto d = DcGet((HDC)obj)) return d->memory ? OBJ_MEMDC : OBJ_DC;
  return 0;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  auto d = DcGet(dc);
  if (!d) return CLR_INVALID;
  COLORREF old = d->st.text;
  d->st.text = color;
  return old;
}
COLORREF GetTextColor(HDC dc) {
  auto d = DcGet(dc);
  return d ? d->st.text : CLR_INVALID;
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  auto d = DcGet(dc);
  if (!d) return CLR_INVALID;
  COLORREF old = d->st.bk;
  d->st.bk = color;
  return old;
}
COLORREF GetBkColor(HDC dc) {
  auto d = DcGet(dc);
  return d ? d->st.bk : CLR_INVALID;
}
int SetBkMode(HDC dc, int mode) {
  auto d = DcGet(dc);
  // Modes other than TRANSPARENT and OPAQUE are refused with 0, and only a real change is
  // recorded.
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = d->st.bkMode;
  d->st.bkMode = mode;
  if (old != mode) Record(*d, mode == TRANSPARENT ? "bkmode transparent" : "bkmode opaque");
  return old;
}
int GetBkMode(HDC dc) {
  auto d = DcGet(dc);
  return d ? d->st.bkMode : 0;
}
int SetStretchBltMode(HDC dc, int mode) {
  auto d = DcGet(dc);
  // The mode is checked and stored, but Blit samples the same way whatever it is.
  if (!d || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  int old = d->st.stretch;
  d->st.stretch = mode;
  return old;
}
int GetStretchBltMode(HDC dc) {
  auto d = DcGet(dc);
  return d ? d->st.stretch : 0;
}
UINT SetTextAlign(HDC dc, UINT align) {
  auto d = DcGet(dc);
  if (!d) return GDI_ERROR;
  UINT old = d->st.align;
  // The alignment is only stored; ExtTextOutW paints text pixels only while it is 0.
  d->st.align = align;
  return old;
}
int SetROP2(HDC dc, int mix) {
  auto d = DcGet(dc);
  if (!d) return 0;
  int old = d->st.rop2;
  // The mix mode is stored; Line and Blit do not read it.
  d->st.rop2 = mix;
  return old;
}

// ---- Pens, brushes, regions

HPEN CreatePen(int style, int width, COLORREF color) {
  // Pens are labelled by style, width and colour, for example "pen 0 1 #000000".
  return MakePen(style, width, color, "pen " + std::to_string(style) + " " + std::to_string(width) + " " + ColorName(color),
                 false);
}
HBRUSH CreateSolidBrush(COLORREF color) { return MakeBrush(color, BS_SOLID, "brush " + ColorName(color), false); }
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return nullptr;
  if (brush->lbStyle == BS_NULL) return MakeBrush(0, BS_NULL, "null brush", false);
  return MakeBrush(brush->lbColor, brush->lbStyle, "brush " + ColorName(brush->lbColor), false);
}
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto r = std::make_shared<RegionObj>();
  r->type = OBJ_REGION;
  // The region is normalised so left <= right and top <= bottom, while its label keeps the
  // coordinates as given.
  r->rc = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  r->label = "region " + RectText(left, top, right, bottom);
  return (HRGN)NewObject(r);
}
HRGN CreateRectRgnIndirect(const RECT* rect) {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}
int SelectClipRgn(HDC dc, HRGN rgn) {
  auto d = DcGet(dc);
  if (!d) return RGN_ERROR;
  // A null region removes the clip entirely.
  if (!rgn) {
    d->st.hasClip = false;
    Record(*d, "clip none");
    return SIMPLEREGION;
  }
  auto r = GdiAs<RegionObj>(rgn);
  if (!r) return RGN_ERROR;
  d->st.hasClip = true;
  // The region's rectangle is copied, so later changes to the region do not affect this DC.
  d->st.clip = r->rc;
  Record(*d, "clip " + RectText(r->rc.left, r->rc.top, r->rc.right, r->rc.bottom));
  return IsRectEmpty(&r->rc) ? NULLREGION : SIMPLEREGION;
}
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  auto d = DcGet(dc);
  if (!d) return RGN_ERROR;
  RECT r{left, top, right, bottom};
  // With no clip yet, the given rectangle becomes the clip as is; otherwise it is intersected with
  // the current one, and disjoint rectangles leave an empty clip.
  if (d->st.hasClip) {
    RECT out;
    if (!IntersectRect(&out, &d->st.clip, &r)) out = {0, 0, 0, 0};
    r = out;
  }
  d->st.hasClip = true;
  d->st.clip = r;
  Record(*d, "clip " + RectText(r.left, r.top, r.right, r.bottom));
  return IsRectEmpty(&r) ? NULLREGION : SIMPLEREGION;
}
int GetClipBox(HDC dc, LPRECT rect) {
  auto d = DcGet(dc);
  if (!d || !rect) return RGN_ERROR;
  // The fallback runs from the clip to the drawing bitmap, then the client area, then the screen
  // size. Asking for the bitmap of a window DC while pictures are on can create its canvas.
  if (d->st.hasClip) *rect = d->st.clip;
  else if (auto b = DcBitmap(*d)) *rect = {0, 0, b->w, b->h};
  else if (auto w = Get(d->wnd)) *rect = ClientRect(*w);
  else *rect = {0, 0, 1024, 768};
  return SIMPLEREGION;
}

// ---- Drawing

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old) {
  auto d = DcGet(dc);
  if (!d) return FALSE;
  if (old) *old = d->st.cur;
  d->st.cur = {x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  auto d = DcGet(dc);
  if (!d) return FALSE;
  // The line is recorded even when nothing can be painted. Its end point is left unpainted, so a
  // chain of LineTo calls does not paint shared corners twice.
  Record(*d, "line " + RectText(d->st.cur.x, d->st.cur.y, x, y) + " " + GdiName(d->st.pen));
  Line(*d, d->st.cur.x, d->st.cur.y, x, y);
  d->st.cur = {x, y};
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  auto d = DcGet(dc);
  if (!d) return FALSE;
  Record(*d, "rectangle " + RectText(left, top, right, bottom) + " " + GdiName(d->st.pen) + " " + GdiName(d->st.brush));
  bool noBrush, noPen;
  COLORREF bc = BrushColor(d->st.brush, noBrush);
  COLORREF pc = PenColor(d->st.pen, noPen);
  // The interior is inset by one pixel, and the pen paints a one-pixel border inside the half-open
  // rectangle.
  if (!noBrush) FillPixels(*d, RECT{left + 1, top + 1, right - 1, bottom - 1}, bc);
  if (!noPen) {
    FillPixels(*d, RECT{left, top, right, top + 1}, pc);
    FillPixels(*d, RECT{left, bottom - 1, right, bottom}, pc);
    FillPixels(*d, RECT{left, top, left + 1, bottom}, pc);
    FillPixels(*d, RECT{right - 1, top, right, bottom}, pc);
  } else if (!noBrush) {
    // With a null pen the fill covers one pixel less at the right and bottom: Rectangle(0,0,4,4)
    // fills only 0..2 in each direction.
    FillPixels(*d, RECT{left, top, right - 1, bottom - 1}, bc);
  }
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  auto d = DcGet(dc);
  if (!d) return FALSE;
  Record(*d, "ellipse " + RectText(left, top, right, bottom) + " " + GdiName(d->st.pen) + " " + GdiName(d->st.brush));
  bool noBrush;
  COLORREF bc = BrushColor(d->st.brush, noBrush);
  // Only the brush is painted, at pixel centres within the normalised ellipse; the pen appears
  // only in the record.
  double cx = (left + right - 1) / 2.0, cy = (top + bottom - 1) / 2.0, rx = (right - left) / 2.0,
         ry = (bottom - top) / 2.0;
  if (!noBrush && rx > 0 && ry > 0)
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        double u = (x - cx) / rx, v = (y - cy) / ry;
        if (u * u + v * v <= 1.0) FillPixels(*d, RECT{x, y, x + 1, y + 1}, bc);
      }
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  auto d = DcGet(dc);
  // At least two points are needed. Each segment leaves its end point unpainted, so the final
  // point of a polyline stays blank.
  if (!d || !points || count < 2) return FALSE;
  std::string s = "polyline";
  for (int i = 0; i < count; ++i) s += " " + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
  Record(*d, s);
  for (int i = 1; i < count; ++i) Line(*d, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
  return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
  auto d = DcGet(dc);
  if (!d || !points || count < 2) return FALSE;
  std::string s = "polygon";
  for (int i = 0; i < count; ++i) s += " " + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
  Record(*d, s + " " + GdiName(d->st.brush));
  // The outline is closed back to the first point; the brush is named in the record but does not
  // fill the shape.
  for (int i = 0; i < count; ++i) {
    const POINT& a = points[i];
    const POINT& b = points[(i + 1) % count];
    Line(*d, a.x, a.y, b.x, b.y);
  }
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  auto d = DcGet(dc);
  if (!d) return CLR_INVALID;
  // The pixel is clipped silently, and the requested colour is returned either way.
  FillPixels(*d, RECT{x, y, x + 1, y + 1}, color);
  return color;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  auto d = DcGet(dc);
  if (!d) return CLR_INVALID;
  auto b = DcBitmap(*d);
  // Reading ignores the clip; a point outside the bitmap, or a window DC without a canvas, gives
  // CLR_INVALID.
  if (!b || x < 0 || y < 0 || x >= b->w || y >= b->h) return CLR_INVALID;
  return ToColor(b->px[(size_t)y * (size_t)b->w + (size_t)x]);
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
  auto d = DcGet(dc);
  if (!d) return FALSE;
  char buf[48];
  // The raster operation is printed as six hex digits, so PATCOPY appears as rop=F00021.
  std::snprintf(buf, sizeof buf, " rop=%06X ", (unsigned)rop);
  Record(*d, "patblt " + RectText(x, y, x + w, y + h) + buf + GdiName(d->st.brush));
  Blit(*d, x, y, w, h, nullptr, 0, 0, 0, 0, rop);
  return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  auto d = DcGet(dst);
  auto s = DcGet(src);
  if (!d) return FALSE;
  char buf[64];
  std::snprintf(buf, sizeof buf, " rop=%06X", (unsigned)rop);
  std::string from = "screen";
  std::shared_ptr<BitmapObj> sb;
  // Only a memory DC supplies source pixels, and its bitmap's label follows "from", which dump.cpp
  // reads to name bitmap items. Any other source is recorded as "screen" and acts as a source of
  // zeros.
  if (s && s->memory) {
    sb = DcBitmap(*s);
    from = GdiName(s->st.bitmap);
  }
  Record(*d, "blt " + RectText(x, y, x + w, y + h) + " from " + from + " " + RectText(sx, sy, sx + sw, sy + sh) + buf);
  Pixels p;
  if (sb) {
    p.px = sb->px.data();
    p.w = sb->w;
    p.h = sb->h;
    p.mono = sb->mono;
    // The source background is what the colour-to-mono conversion in Blit compares pixels against.
    p.bk = s->st.bk;
  }
  Blit(*d, x, y, w, h, sb ? &p : nullptr, sx, sy, sw, sh, rop);
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

// ---- Text

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  LOGFONTW lf = *font;
  // The face name is forced to end within the array, however the caller filled it.
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return MakeFont(lf, false);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) return nullptr;
  LOGFONTW lf{};
  std::memcpy(&lf, font, offsetof(LOGFONTA, lfFaceName));
  // One extra byte keeps a face of a full LF_FACESIZE characters terminated before it is
  // converted.
  char face[LF_FACESIZE + 1] = {};
  std::memcpy(face, font->lfFaceName, LF_FACESIZE);
  std::u16string w = Ansi(face);
  std::memcpy(lf.lfFaceName, w.c_str(), std::min<size_t>(w.size(), LF_FACESIZE - 1) * 2);
  return MakeFont(lf, false);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = (BYTE)italic;
  lf.lfUnderline = (BYTE)underline;
  lf.lfStrikeOut = (BYTE)strikeOut;
  lf.lfCharSet = (BYTE)charSet;
  lf.lfOutPrecision = (BYTE)outPrecision;
  lf.lfClipPrecision = (BYTE)clipPrecision;
  lf.lfQuality = (BYTE)quality;
  lf.lfPitchAndFamily = (BYTE)pitchAndFamily;
  std::u16string f = Wide(face);
  std::memcpy(lf.lfFaceName, f.c_str(), std::min<size_t>(f.size(), LF_FACESIZE - 1) * 2);
  return MakeFont(lf, false);
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW tm) {
  auto d = DcGet(dc);
  if (!d || !tm) return FALSE;
  FontMetrics(d->st.font, *tm);
  return TRUE;
}

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA tm) {
  TEXTMETRICW w;
  if (!tm || !GetTextMetricsW(dc, &w)) return FALSE;
  // TEXTMETRICA and TEXTMETRICW agree up to tmFirstChar; the character fields after it are
  // narrowed to bytes.
  std::memcpy(tm, &w, offsetof(TEXTMETRICA, tmFirstChar));
  tm->tmFirstChar = (BYTE)w.tmFirstChar;
  tm->tmLastChar = (BYTE)w.tmLastChar;
  tm->tmDefaultChar = (BYTE)w.tmDefaultChar;
  tm->tmBreakChar = (BYTE)w.tmBreakChar;
  tm->tmItalic = w.tmItalic;
  tm->tmUnderlined = w.tmUnderlined;
  tm->tmStruckOut = w.tmStruckOut;
  tm->tmPitchAndFamily = w.tmPitchAndFamily;
  tm->tmCharSet = w.tmCharSet;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR, int count, LPSIZE size) {
  auto d = DcGet(dc);
  if (!d || !size || count < 0) return FALSE;
  TEXTMETRICW tm;
  FontMetrics(d->st.font, tm);
  // Every character counts as the average width, so the text itself is not read.
  size->cx = tm.tmAveCharWidth * count;
  size->cy = tm.tmHeight;
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
  // A null text counts as zero characters.
  return GetTextExtentPoint32W(dc, nullptr, text ? count : 0, size);
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT*) {
  auto d = DcGet(dc);
  if (!d) return FALSE;
  std::u16string s = text ? std::u16string(text, count) : std::u16string();
  Record(*d, "text " + std::to_string(x) + "," + std::to_string(y) + " " + Quote(s) + " " + GdiName(d->st.font) +
                 " color " + ColorName(d->st.text) + (d->st.bkMode == OPAQUE ? " on " + ColorName(d->st.bk) : ""));
  // Only the ETO_OPAQUE option is acted on: it fills the rectangle with the background colour
  // before the text.
  if ((options & ETO_OPAQUE) && rect) FillPixels(*d, *rect, d->st.bk);
  // Text pixels are painted only on window DCs and only with alignment 0, so text drawn into a
  // memory DC leaves neither pixels nor a record.
  if (!d->memory && d->st.align == 0) TextPixels(*d, x, y, s.size(), s);
  return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (count < 0) return FALSE;
  return ExtTextOutW(dc, x, y, 0, nullptr, text, (UINT)count, nullptr);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  if (count < 0) return FALSE;
  // The count is in bytes, and the converted string's own length is passed on, since conversion
  // can change it.
  std::u16string w = text ? Ansi(std::string(text, (size_t)count).c_str()) : std::u16string();
  return ExtTextOutW(dc, x, y, 0, nullptr, w.c_str(), (UINT)w.size(), nullptr);
}

int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  auto d = DcGet(dc);
  if (!d || !text || !rect) return 0;
  std::u16string s = count < 0 ? std::u16string(text) : std::u16string(text, (size_t)count);
  TEXTMETRICW tm;
  FontMetrics(d->st.font, tm);
  // DT_CALCRECT sizes one line at the average width and changes nothing else. Other drawing is
  // recorded only, with no pixels; "text" followed by the rectangle still parses in dump.cpp like
  // the position form.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + tm.tmAveCharWidth * (LONG)s.size();
    rect->bottom = rect->top + tm.tmHeight;
    return tm.tmHeight;
  }
  Record(*d, "text " + RectText(rect->left, rect->top, rect->right, rect->bottom) + " " + Quote(s) + " " +
                 GdiName(d->st.font) + " color " + ColorName(d->st.text));
  return tm.tmHeight;
}

static int EnumFaces(LPCWSTR face, FONTENUMPROCW proc, LPARAM data) {
  // The default faces are filled in when the list is empty, even when no callback is given.
  if (Fonts().empty()) DefaultFonts();
  if (!proc) return 0;
  int last = 1;
  std::u16string want = Wide(face);
  // The callback runs over a copy of the list, so changing the fonts from inside it cannot break
  // the loop.
  std::vector<FontFace> faces = Fonts();
  for (const FontFace& f : faces) {
    // An empty face lists every font, and matching is case-insensitive.
    if (!want.empty() && !EqualNoCase(want, f.face)) continue;
    bool symbol = EqualNoCase(f.face, u"Symbol") || EqualNoCase(f.face, u"Wingdings");
    bool fixed = EqualNoCase(f.face, u"Courier New") || EqualNoCase(f.face, u"Courier");
    LOGFONTW lf = Logical(f.face.c_str(), 16, FW_NORMAL, symbol ? SYMBOL_CHARSET : ANSI_CHARSET,
                          (BYTE)((fixed ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS)));
    if (f.trueType) lf.lfOutPrecision = OUT_STROKE_PRECIS;
    TEXTMETRICW tm;
    // A temporary font object supplies the metrics and is deleted right after.
    HFONT tmp = MakeFont(lf, false);
    FontMetrics(tmp, tm);
    DeleteObject((HGDIOBJ)tmp);
    last = proc(&lf, &tm, f.trueType ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE, data);
    if (!last) break;
  }
  // The last callback result is returned, and 1 when no face matched.
  return last;
}

int EnumFontsW(HDC, LPCWSTR face, FONTENUMPROCW proc, LPARAM data) { return EnumFaces(face, proc, data); }
int EnumFontFamiliesW(HDC, LPCWSTR family, FONTENUMPROCW proc, LPARAM data) { return EnumFaces(family, proc, data); }

// ---- Palettes

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  // A null palette or one with no entries gives no palette.
  if (!palette || !palette->palNumEntries) return nullptr;
  auto p = std::make_shared<PaletteObj>();
  p->type = OBJ_PAL;
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  p->label = "palette of " + std::to_string(palette->palNumEntries);
  return (HPALETTE)NewObject(p);
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  auto d = DcGet(dc);
  // Only a palette handle is accepted; the background flag is not used.
  if (!d || !GdiAs<PaletteObj>(palette)) return nullptr;
  HPALETTE old = d->st.palette;
  d->st.palette = palette;
  return old;
}

// No entries are ever reported as mapped; an unknown DC gives GDI_ERROR.
UINT RealizePalette(HDC dc) { return DcGet(dc) ? 0 : GDI_ERROR; }

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  auto p = GdiAs<PaletteObj>(palette);
  if (!p) return 0;
  // With no buffer, the total count is returned; otherwise entries are copied from start, at most
  // count of them, and the number copied is returned.
  if (!entries) return (UINT)p->entries.size();
  UINT n = 0;
  for (UINT i = start; i < p->entries.size() && n < count; ++i) entries[n++] = p->entries[i];
  return n;
}

// ---- Window-system drawing helpers and rectangles

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto d = DcGet(dc);
  if (!d || !rect) return 0;
  // Brush values from 1 to COLOR_INFOBK + 1 stand for a system colour index plus one, the Win32
  // convention, so (HBRUSH)(COLOR_BTNFACE + 1) paints with SysBrush(COLOR_BTNFACE).
  if ((ULONG_PTR)brush <= (ULONG_PTR)(COLOR_INFOBK + 1) && brush) brush = SysBrush((int)(ULONG_PTR)brush - 1);
  Record(*d, "fill " + RectText(rect->left, rect->top, rect->right, rect->bottom) + " " + GdiName(brush));
  bool none;
  COLORREF c = BrushColor(brush, none);
  if (!none) FillPixels(*d, *rect, c);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto d = DcGet(dc);
  if (!d || !rect) return 0;
  // The frame is one pixel wide on each edge in the brush colour, and the corners are painted
  // twice.
  Record(*d, "frame " + RectText(rect->left, rect->top, rect->right, rect->bottom) + " " + GdiName(brush));
  bool none;
  COLORREF c = BrushColor(brush, none);
  if (!none) {
    FillPixels(*d, RECT{rect->left, rect->top, rect->right, rect->top + 1}, c);
    FillPixels(*d, RECT{rect->left, rect->bottom - 1, rect->right, rect->bottom}, c);
    FillPixels(*d, RECT{rect->left, rect->top, rect->left + 1, rect->bottom}, c);
    FillPixels(*d, RECT{rect->right - 1, rect->top, rect->right, rect->bottom}, c);
  }
  return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  // DSTINVERT's code 0x55 makes Rop3 return ~d for each pixel.
  return PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = {left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}
BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}
BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}
// A null rectangle counts as empty, as does any rectangle with right <= left or bottom <= top.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // The result is built before dst is written, so dst may be the same rectangle as a or b; an
  // empty result zeroes dst and returns FALSE.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *dst = {0, 0, 0, 0};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}
BOOL PtInRect(const RECT* rect, POINT p) {
  // Right and bottom are exclusive.
  return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

DWORD GetSysColor(int index) { return SysColor(index); }
HBRUSH GetSysColorBrush(int index) { return SysBrush(index); }

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return 1024;
    case SM_CYSCREEN: return 768;
    // The full-screen height leaves out the 19-pixel caption.
    case SM_CYFULLSCREEN: return 768 - 19;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 19;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
  }
  return 0;
}

// ---- The scripted user's view of drawing and fonts

void QvUserSetPictures(BOOL on) {
  g_canvas = on != FALSE;
  // Turning pictures on or off discards every canvas, so the next drawing on a window starts from
  // white.
  for (auto& [w, c] : Canvases()) qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)c.bitmap);
  Canvases().clear();
}

BOOL QvUserPicture(HWND window, const char* path) {
  qvp::SetMessage("");
  if (!g_canvas || !path) return FALSE;
  auto it = Canvases().find(window);
  // A picture exists only when the canvas is still tied to the window object that the handle names
  // now.
  auto b = it == Canvases().end() || it->second.wnd.lock() != Get(window) ? nullptr
                                                                           : GdiAs<BitmapObj>(it->second.bitmap);
  if (!b) return FALSE;
  // Written as every output file a person names: a FIFO is given a bounded wait, a link is
  // followed, a regular file is replaced whole.
  std::string bytes = "P6\n" + std::to_string(b->w) + " " + std::to_string(b->h) + "\n255\n";
  bytes.reserve(bytes.size() + 3 * b->px.size());
  for (uint32_t px : b->px) {
    bytes += (char)(unsigned char)(px >> 16);
    bytes += (char)(unsigned char)(px >> 8);
    bytes += (char)(unsigned char)px;
  }
  return QvPlatformWriteOutput(path, bytes.data(), bytes.size());
}

const char* QvUserDrawing(HWND window) {
  static std::string text;
  // The lines are joined by newlines into one static buffer, which stays valid until the next
  // call.
  text.clear();
  if (auto w = Get(window))
    for (const std::string& line : w->drawing) text += line + "\n";
  return text.c_str();
}

void QvUserSetFonts(const char* lines) {
  // A null argument restores the defaults; any other argument replaces the list, one face per
  // line.
  if (!lines) {
    DefaultFonts();
    return;
  }
  Fonts().clear();
  std::string all = lines;
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t nl = all.find('\n', pos);
    std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // Without a further newline, pos moves past the end and the loop stops after this line.
    pos = nl == std::string::npos ? all.size() + 1 : nl + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    // A "raster:" prefix marks a face that is not TrueType. Trailing CR and spaces are trimmed,
    // and blank lines are skipped; a list left empty is refilled with the defaults by the next
    // enumeration.
    bool raster = line.rfind("raster:", 0) == 0;
    Fonts().push_back({U16(raster ? line.substr(7) : line), !raster});
  }
}

}  // extern "C"
