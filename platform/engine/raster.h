// Shared internals of the engine's raster code (never included by the driver): pixels,
// palettes and colours, colour translation, the clip and brush as the drawing code reads
// them, the raster-operation kernel and the hand-back of results to a device's driver.
#pragma once
#include <cstring>
#include <vector>

#include "platform/engine/draw.h"
#include "platform/engine/image.h"
#include "platform/engine/internal.h"

namespace qve {

// ---- Pixels. Rows hold pixels most significant bits first for 1 and 4 bits per pixel and
// as little-endian values of 2, 3 or 4 bytes above.
ULONG BitsPerPixel(ULONG format);
inline ULONG ValueMask(ULONG bpp) { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1); }
inline BYTE* Row(const SURFOBJ& so, LONG y) { return (BYTE*)so.pvScan0 + (ptrdiff_t)y * so.lDelta; }
// Bytes of a scan line that hold pixels.
inline size_t RowBytes(const SURFOBJ& so) {
  return (size_t)(((uint64_t)so.sizlBitmap.cx * BitsPerPixel(so.iBitmapFormat) + 7) / 8);
}

inline ULONG GetRowPixel(const BYTE* row, LONG x, ULONG bpp) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4;
    case 8: return row[x];
    case 16: return (ULONG)row[2 * x] | (ULONG)row[2 * x + 1] << 8;
    case 24: return (ULONG)row[3 * x] | (ULONG)row[3 * x + 1] << 8 | (ULONG)row[3 * x + 2] << 16;
    case 32: {
      ULONG v;
      std::memcpy(&v, row + 4 * (size_t)x, 4);
      return v;
    }
    default: return 0;
  }
}

inline void PutRowPixel(BYTE* row, LONG x, ULONG bpp, ULONG v) {
  switch (bpp) {
    case 1: {
      BYTE bit = (BYTE)(0x80 >> (x & 7));
      row[x >> 3] = (v & 1) ? (BYTE)(row[x >> 3] | bit) : (BYTE)(row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      BYTE& b = row[x >> 1];
      b = (x & 1) ? (BYTE)((b & 0xF0) | (v & 0xF)) : (BYTE)((b & 0x0F) | ((v & 0xF) << 4));
      break;
    }
    case 8: row[x] = (BYTE)v; break;
    case 16:
      row[2 * x] = (BYTE)v;
      row[2 * x + 1] = (BYTE)(v >> 8);
      break;
    case 24:
      row[3 * x] = (BYTE)v;
      row[3 * x + 1] = (BYTE)(v >> 8);
      row[3 * x + 2] = (BYTE)(v >> 16);
      break;
    case 32: std::memcpy(row + 4 * (size_t)x, &v, 4); break;
    default: break;
  }
}

// ---- Palettes and colours
struct Rgb {
  BYTE r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline ULONG Gray(Rgb c) { return (30u * c.r + 59u * c.g + 11u * c.b) / 100u; }
// A palette entry (red in the low byte) as a colour and back.
inline Rgb EntryRgb(ULONG e) { return Rgb{(BYTE)e, (BYTE)(e >> 8), (BYTE)(e >> 16)}; }
// A colour 0x00RRGGBB as a palette entry 0x00BBGGRR, and back.
inline ULONG SwapRedBlue(ULONG c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline ULONG RgbEntry(Rgb c) { return (ULONG)c.r | (ULONG)c.g << 8 | (ULONG)c.b << 16; }

// A palette as the colour code reads it, for a bitmap format.
struct PalDesc {
  ULONG mode = PAL_BGR;
  ULONG format = BMF_24BPP;
  std::vector<ULONG> colors;    // PAL_INDEXED
  ULONG masks[3] = {0, 0, 0};   // PAL_BITFIELDS: red, green, blue (16 bits without them: 5-5-5)
};
PalDesc DefaultPalette(ULONG format);
PalDesc PaletteDesc(const Palette* p, ULONG format);
// A surface's colours: its own palette, else its device's (false: it has neither).
bool OwnPalette(const SURFOBJ* so, PalDesc& out);
// The same, else the format's default.
PalDesc SurfacePalette(const SURFOBJ* so);
Rgb Decode(const PalDesc& pal, ULONG value);
// The value of a colour: the nearest entry of an indexed palette (the first of equals).
ULONG Encode(const PalDesc& pal, Rgb c);

// ---- Colour translation objects of the engine
struct Xlate {
  XLATEOBJ xo{};
  PalDesc src, dst;
  std::vector<ULONG> table;
};
// The engine's translation behind a record, or NULL for a record the engine did not make.
const Xlate* FindXlate(const XLATEOBJ* pxlo);
XLATEOBJ* NewXlate(const PalDesc& src, const PalDesc& dst);
void DeleteXlate(XLATEOBJ* pxlo);
// A trivial translation record (for hand-backs in the device's own colours).
XLATEOBJ* TrivialXlate();

// How one call translates source values into target values, read from the record when the
// call starts (so a driver's replaced table is the one used).
struct Converter {
  enum Kind { Identity, Table, Compute } kind = Identity;
  const ULONG* table = nullptr;
  ULONG count = 0;
  const Xlate* xl = nullptr;
  ULONG mask = 0xFFFFFFFF;  // of the target's bits per pixel
  ULONG Map(ULONG v) const {
    switch (kind) {
      case Table: return (v < count ? table[v] : 0) & mask;
      case Compute: return Encode(xl->dst, Decode(xl->src, v)) & mask;
      default: return v & mask;
    }
  }
};
Converter MakeConverter(XLATEOBJ* pxlo, ULONG dstFormat);
// The colour a source value stands for under a call's translation (for halftoning): a table
// value read in the target's colours when a driver replaced the engine's table; else the
// source value in the source's colours (the translation's source palette), which
// for a source without a palette of its own are the target's when the formats agree (an
// identity translation) and the format's default otherwise.
struct ColorReader {
  enum Kind { Source, TableTarget } kind = Source;
  const ULONG* table = nullptr;
  ULONG count = 0;
  PalDesc pal;
  Rgb Read(ULONG v) const {
    if (kind == TableTarget) return Decode(pal, v < count ? table[v] : 0);
    return Decode(pal, v);
  }
};
ColorReader MakeColorReader(XLATEOBJ* pxlo, const SURFOBJ& src, const SURFOBJ& dst);

// ---- Clip and brush as the drawing code reads them
struct BltClip {
  ULONG complexity = DC_TRIVIAL;
  RECTL bounds{};
  std::vector<RECTL> rects;  // DC_COMPLEX: the rectangles, each inside bounds
};
// A brush in a target's format: w x h pixels, rows top first, stride bytes apart.
struct BltBrush {
  LONG w = 0, h = 0;
  size_t stride = 0;
  ULONG bpp = 1;
  std::vector<BYTE> bits;
  ULONG Pixel(LONG x, LONG y, POINTL org) const {
    LONG px = (LONG)(((int64_t)x - org.x) % w), py = (LONG)(((int64_t)y - org.y) % h);
    if (px < 0) px += w;
    if (py < 0) py += h;
    return GetRowPixel(bits.data() + (size_t)py * stride, px, bpp);
  }
};
void SolidBrush(ULONG value, ULONG bpp, BltBrush& out);

// Where the raster code meets the engine's clip and brush objects (objlink.cpp). A NULL
// clip reads as trivial; false when the object cannot be read.
bool ReadClip(CLIPOBJ* pco, BltClip& out);
bool ReadBrush(BRUSHOBJ* pbo, const SURFOBJ& target, BltBrush& out, const RECTL* area = nullptr, POINTL* org = nullptr);

// ---- Brushes (brush.cpp)
// The 8x8 hatch of a style, rows top first, 1 where the line is.
BYTE HatchRow(ULONG hatch, LONG row);
// A brush realised for a target's format and colours; false for a null brush or bad input.
// With `area` and `org` (the brush origin), a pattern brush takes only the part of its picture
// that the area reads, laid out from the area's top-left corner, which becomes *org.
bool RealizeBrush(const QvEngBrush& brush, const PalDesc& target, BltBrush& out, const RECTL* area = nullptr,
                  POINTL* org = nullptr);
// The 8x8 ordered-dither threshold of a position (0..63).
BYTE DitherThreshold(LONG x, LONG y);
// Whether a gray level (0..255) is white at a threshold of DitherThreshold.
inline bool DitherWhite(ULONG gray, BYTE t) { return gray * 128u > (2u * t + 1u) * 255u; }

// ---- The raster-operation kernel (rop.cpp)
bool RasterPlain();
inline bool RopUsesS(BYTE r) { return ((r >> 2) & 0x33) != (r & 0x33); }
inline bool RopUsesP(BYTE r) { return ((r >> 4) & 0x0F) != (r & 0x0F); }
inline bool RopUsesD(BYTE r) { return ((r >> 1) & 0x55) != (r & 0x55); }
// d[i] := rop(p[i], s[i], d[i]) bit by bit over n bytes; with a mask row m the fg code where
// its bits are 1 and bg where they are 0 (m NULL: fg everywhere). s and p may be NULL when
// the codes do not use them.
void RopRowPlain(BYTE* d, const BYTE* s, const BYTE* p, const BYTE* m, size_t n, BYTE fg, BYTE bg);
void RopRowFast(BYTE* d, const BYTE* s, const BYTE* p, const BYTE* m, size_t n, BYTE fg, BYTE bg);
// One pixel value of bpp bits.
ULONG RopPixel(BYTE rop, ULONG p, ULONG s, ULONG d, ULONG bpp);

// ---- Transfers (blt.cpp)
// Copies nbits bits from src (bit sbit onward, srcBytes bytes readable) to dst starting at
// bit dbit (0..7); whole bytes of dst are written, bits beyond the copy are left undefined.
void CopyBitRun(BYTE* dst, unsigned dbit, const BYTE* src, size_t srcBytes, int64_t sbit, size_t nbits);

struct BltArgs {
  SURFOBJ* dst = nullptr;
  SURFOBJ* src = nullptr;
  SURFOBJ* mask = nullptr;
  const BltClip* clip = nullptr;
  Converter conv;
  RECTL rect{};        // target rectangle (well ordered)
  POINTL srcPt{};      // source of the rectangle's top-left
  POINTL maskPt{};
  const BltBrush* brush = nullptr;
  POINTL brushOrg{};
  ROP4 rop4 = 0xCCCC;
};
// A transfer onto an engine bitmap (already checked: the surfaces have bits and the formats
// are known). Cuts the rectangle to the surfaces and the clip.
bool BitBltBitmap(const BltArgs& a);
// The pieces of a rectangle inside a clip (NULL: the rectangle).
std::vector<RECTL> ClipPieces(const RECTL& r, const BltClip* clip);
// A clip moved by (dx, dy).
BltClip MovedClip(const BltClip& c, LONG dx, LONG dy);
// An engine bitmap with bits of a known format.
inline bool IsBitmap(const SURFOBJ* so) {
  return so && so->iType == STYPE_BITMAP && so->pvScan0 && BitsPerPixel(so->iBitmapFormat);
}
// The kernel the switch chooses, with the first and last bytes written only under their
// edge masks.
void RopSpan(BYTE* d, const BYTE* s, const BYTE* p, const BYTE* m, size_t n, BYTE first, BYTE last, BYTE fg,
             BYTE bg);

// ---- Device hand-back
// The driver entry of a surface's device, when the surface hooks it; NULL otherwise.
PFN HookedEntry(const SURFOBJ* so, FLONG hook, ULONG index);
// Holds the depth of engine calls that hand back to a driver, refusing runaway recursion.
struct HandBackDepth {
  bool ok;
  HandBackDepth();
  ~HandBackDepth();
};

// An engine bitmap for the engine's own use, locked, deleted with the holder.
struct TempBitmap {
  HSURF h = nullptr;
  SURFOBJ* so = nullptr;
  TempBitmap(LONG cx, LONG cy, ULONG format, const PalDesc* pal);
  ~TempBitmap();
  TempBitmap(const TempBitmap&) = delete;
  TempBitmap& operator=(const TempBitmap&) = delete;
  explicit operator bool() const { return so != nullptr; }
};
// A transfer recorded in a journal: the source already in the journal's format and the mask,
// both cut to the area, with what the transfer needs to be played into a band.
struct JournalBlt : JournalDrawing {
  std::unique_ptr<TempBitmap> src, mask;
  BltBrush brush;
  bool hasBrush = false;
  BltClip clip;
  RECTL rect{};  // the area on the page
  POINTL brushOrg{};
  ROP4 rop4 = 0xCCCC;
  void Play(SURFOBJ& target, const RECTL& band) const override;
};
// Adds a recorded transfer to a journal surface (false: not a journal, or no memory).
bool RecordJournalBlt(SURFOBJ* journal, std::shared_ptr<JournalBlt> b);

// Gives a surface a palette made from a description (false without memory).
bool AttachPalette(SURFOBJ* so, const PalDesc& pal);

// Coordinates a transfer takes: positions and sizes beyond this are refused, so that sums
// and differences of a few of them stay inside 32 bits.
constexpr LONG kCoordLimit = 1 << 28;
inline bool InRange(LONG v) { return v >= -kCoordLimit && v <= kCoordLimit; }
inline bool InRange(const RECTL& r) { return InRange(r.left) && InRange(r.top) && InRange(r.right) && InRange(r.bottom); }
inline bool InRange(const POINTL* p) { return !p || (InRange(p->x) && InRange(p->y)); }

// Intersection of two rectangles (empty: left >= right or top >= bottom).
inline RECTL Intersect(const RECTL& a, const RECTL& b) {
  RECTL r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
             a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  return r;
}
inline bool Empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }
// Intersection of two rectangles, an empty one made 0, 0, 0, 0.
inline RECTL IntersectOrZero(const RECTL& a, const RECTL& b) {
  RECTL r = Intersect(a, b);
  if (Empty(r)) r = RECTL{0, 0, 0, 0};
  return r;
}
// The smallest rectangle holding both; an empty one adds nothing.
inline RECTL Union(const RECTL& a, const RECTL& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECTL{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
               a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

}  // namespace qve
