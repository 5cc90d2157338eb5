// Brushes: the hatch patterns, the ordered dither of solid colours on 1-bit targets, brush
// realisation in a target's format for the engine's drawing, and the pattern surfaces a
// driver's DrvRealizeBrush receives.
#include "platform/engine/raster.h"

namespace qve {

namespace {

// The 8x8 ordered-dither matrix.
constexpr BYTE kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

bool _IsEntry(const PalDesc& pal, Rgb c) {
  if (pal.mode != PAL_INDEXED) return true;
  for (ULONG e : pal.colors)
    if (EntryRgb(e) == c) return true;
  return false;
}

void _Alloc(BltBrush& b, LONG w, LONG h, ULONG bpp) {
  b.w = w;
  b.h = h;
  b.bpp = bpp;
  b.stride = (size_t)(((uint64_t)w * bpp + 31) / 32 * 4);
  b.bits.assign(b.stride * (size_t)h, 0);
}

}  // namespace

BYTE HatchRow(ULONG hatch, LONG row) {
  row &= 7;
  switch (hatch) {
    case HS_HORIZONTAL: return row == 3 ? 0xFF : 0x00;
    case HS_VERTICAL: return 0x80;
    case HS_FDIAGONAL: return (BYTE)(0x80 >> ((row + 4) & 7));
    case HS_BDIAGONAL: return (BYTE)(0x80 >> ((3 - row) & 7));
    case HS_CROSS: return (BYTE)(HatchRow(HS_HORIZONTAL, row) | HatchRow(HS_VERTICAL, row));
    case HS_DIAGCROSS: return (BYTE)(HatchRow(HS_FDIAGONAL, row) | HatchRow(HS_BDIAGONAL, row));
    default: return 0;
  }
}

BYTE DitherThreshold(LONG x, LONG y) { return kBayer[y & 7][x & 7]; }

bool RealizeBrush(const QvEngBrush& brush, const PalDesc& target, BltBrush& out) {
  const ULONG bpp = BitsPerPixel(target.format);
  if (!bpp) return false;
  switch (brush.style) {
    case QV_BRUSH_SOLID: {
      Rgb c = EntryRgb(brush.color);
      if (bpp == 1 && !_IsEntry(target, c)) {
        // A colour the 1-bit palette lacks is dithered.
        ULONG black = Encode(target, Rgb{0, 0, 0}), white = Encode(target, Rgb{255, 255, 255});
        ULONG gray = Gray(c);
        _Alloc(out, 8, 8, 1);
        for (LONG y = 0; y < 8; ++y)
          for (LONG x = 0; x < 8; ++x)
            PutRowPixel(out.bits.data() + (size_t)y * out.stride, x, 1,
                        DitherWhite(gray, DitherThreshold(x, y)) ? white : black);
        return true;
      }
      SolidBrush(Encode(target, c), bpp, out);
      return true;
    }
    case QV_BRUSH_HATCH: {
      if (brush.hatch > HS_DIAGCROSS) return false;
      ULONG fg = Encode(target, EntryRgb(brush.color)), bg = Encode(target, EntryRgb(brush.bkColor));
      _Alloc(out, 8, 8, bpp);
      for (LONG y = 0; y < 8; ++y) {
        BYTE ink = HatchRow(brush.hatch, y);
        for (LONG x = 0; x < 8; ++x)
          PutRowPixel(out.bits.data() + (size_t)y * out.stride, x, bpp, ((ink >> (7 - x)) & 1) ? fg : bg);
      }
      return true;
    }
    case QV_BRUSH_PATTERN: {
      auto s = FindSurface((HSURF)brush.pattern);
      if (!s || s->so.iType != STYPE_BITMAP || !s->so.pvScan0) return false;
      const SURFOBJ& p = s->so;
      const ULONG pbpp = BitsPerPixel(p.iBitmapFormat);
      if (!pbpp) return false;
      PalDesc from = SurfacePalette(&p);
      _Alloc(out, p.sizlBitmap.cx, p.sizlBitmap.cy, bpp);
      std::vector<ULONG> lut;
      if (pbpp <= 8)
        for (ULONG i = 0; i < (1u << pbpp); ++i) lut.push_back(Encode(target, Decode(from, i)));
      for (LONG y = 0; y < p.sizlBitmap.cy; ++y) {
        const BYTE* row = Row(p, y);
        BYTE* o = out.bits.data() + (size_t)y * out.stride;
        for (LONG x = 0; x < p.sizlBitmap.cx; ++x) {
          ULONG v = GetRowPixel(row, x, pbpp);
          PutRowPixel(o, x, bpp, pbpp <= 8 ? lut[v] : Encode(target, Decode(from, v)));
        }
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace qve

using namespace qve;

extern "C" {

BOOL QvEngGetBrushSurfaces(const QvEngBrush* brush, SURFOBJ* psoTarget, QvEngBrushSurfaces* out) {
  if (!brush || !psoTarget || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = QvEngBrushSurfaces{};
  PalDesc target = SurfacePalette(psoTarget);
  if (brush->style == QV_BRUSH_HATCH && brush->hatch <= HS_DIAGCROSS) {
    // An 8x8 1-bit hatch whose 0 bits are the lines: index 0 is the hatch colour, 1 the background.
    HSURF h = (HSURF)EngCreateBitmap(SIZEL{8, 8}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* so = h ? EngLockSurface(h) : nullptr;
    PalDesc two;
    two.mode = PAL_INDEXED;
    two.format = BMF_1BPP;
    two.colors = {brush->color & 0xFFFFFF, brush->bkColor & 0xFFFFFF};
    XLATEOBJ* x = so ? NewXlate(two, target) : nullptr;
    if (!x || !AttachPalette(so, two)) {
      if (x) DeleteXlate(x);
      if (so) EngUnlockSurface(so);
      if (h) EngDeleteSurface(h);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    for (LONG y = 0; y < 8; ++y) Row(*so, y)[0] = (BYTE)~HatchRow(brush->hatch, y);
    out->psoPattern = so;
    out->pxlo = x;
    out->iHatch = brush->hatch;
    out->hsurfPattern = h;
    return TRUE;
  }
  if (brush->style == QV_BRUSH_PATTERN) {
    auto s = FindSurface((HSURF)brush->pattern);
    if (!s || s->so.iType != STYPE_BITMAP || !s->so.pvScan0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    SURFOBJ* so = EngLockSurface((HSURF)brush->pattern);
    XLATEOBJ* x = so ? NewXlate(SurfacePalette(so), target) : nullptr;
    if (!x) {
      if (so) EngUnlockSurface(so);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    out->psoPattern = so;
    out->pxlo = x;
    out->iHatch = HS_API_MAX;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

void QvEngFreeBrushSurfaces(QvEngBrushSurfaces* s) {
  if (!s) return;
  if (s->pxlo) DeleteXlate(s->pxlo);
  if (s->psoPattern) EngUnlockSurface(s->psoPattern);
  if (s->psoMask) EngUnlockSurface(s->psoMask);
  if (s->hsurfPattern) EngDeleteSurface(s->hsurfPattern);
  *s = QvEngBrushSurfaces{};
}

}  // extern "C"
