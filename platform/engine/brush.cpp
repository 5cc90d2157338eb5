// Brushes: the hatch patterns, the ordered dither of solid colours on 1-bit targets, brush
// realisation in a target's format for the engine's drawing, the engine's brush objects with
// the driver's realisation of them, and the pattern surfaces a driver's DrvRealizeBrush receives.
#include <algorithm>
#include <unordered_map>

#include "platform/engine/drawint.h"
#include "platform/engine/raster.h"

namespace qve {

namespace {

constexpr uint32_t kBrushMagic = 0x48535242;  // "BRSH"

std::unordered_map<const BRUSHOBJ*, std::shared_ptr<Brush>>& Brushes() {
  static std::unordered_map<const BRUSHOBJ*, std::shared_ptr<Brush>> m;
  return m;
}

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

// Pixels sx .. sx + n - 1 of a picture's row (of sbpp bits) in a target's colours at pixels
// x .. of out (of bpp bits): through the table of the picture's values of 8 bits or less, or
// each colour translated. A 1-bit picture in a 1-bit target's black and white copies or
// inverts its bits; in a 24-bit target each bit takes one of two pixels.
void _Convert(BYTE* out, LONG x, ULONG bpp, const BYTE* row, LONG sx, ULONG sbpp, LONG n, const std::vector<ULONG>& lut,
              const PalDesc& from, const PalDesc& target) {
  if (sbpp == 1 && bpp == 1 && (lut[0] & 1) != (lut[1] & 1) && !RasterPlain()) {
    // Whole bytes from the first: the bits before x are kept, those after the run undefined.
    std::vector<BYTE> bits(((size_t)(x & 7) + (size_t)n + 7) / 8 + 1);
    CopyBitRun(bits.data(), (unsigned)(x & 7), row, ((size_t)sx + (size_t)n + 7) / 8, sx, (size_t)n);
    BYTE* o = out + x / 8;
    const BYTE keep = (BYTE)~(0xFF >> (x & 7));
    const BYTE flip = (lut[0] & 1) ? 0xFF : 0x00;
    o[0] = (BYTE)((o[0] & keep) | ((bits[0] ^ flip) & ~keep));
    for (size_t i = 1; i < ((size_t)(x & 7) + (size_t)n + 7) / 8; ++i) o[i] = (BYTE)(bits[i] ^ flip);
    return;
  }
  if (sbpp == 1 && bpp == 24 && !RasterPlain()) {
    BYTE px[2][3];
    for (int v = 0; v < 2; ++v)
      for (int b = 0; b < 3; ++b) px[v][b] = (BYTE)(lut[(size_t)v] >> (8 * b));
    BYTE* o = out + 3 * (size_t)x;
    for (LONG k = 0; k < n; ++k, o += 3) std::memcpy(o, px[(row[(sx + k) >> 3] >> (7 - ((sx + k) & 7))) & 1], 3);
    return;
  }
  for (LONG k = 0; k < n; ++k) {
    const ULONG v = GetRowPixel(row, sx + k, sbpp);
    PutRowPixel(out, x + k, bpp, sbpp <= 8 ? lut[v] : Encode(target, Decode(from, v)));
  }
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

// The ordered dither of a gray level as 8 rows, top first: the white dots set.
static void _DitherRows(ULONG gray, BYTE rows[8]) {
  for (LONG y = 0; y < 8; ++y) {
    rows[y] = 0;
    for (LONG x = 0; x < 8; ++x)
      if (DitherWhite(gray, DitherThreshold(x, y))) rows[y] |= (BYTE)(0x80 >> x);
  }
}

bool RealizeBrush(const QvEngBrush& brush, const PalDesc& target, BltBrush& out, const RECTL* area, POINTL* org) {
  const ULONG bpp = BitsPerPixel(target.format);
  if (!bpp) return false;
  switch (brush.style) {
    case QV_BRUSH_SOLID: {
      Rgb c = EntryRgb(brush.color);
      if (bpp == 1 && !_IsEntry(target, c)) {
        // A colour the 1-bit palette lacks is dithered.
        ULONG black = Encode(target, Rgb{0, 0, 0}), white = Encode(target, Rgb{255, 255, 255});
        BYTE rows[8];
        _DitherRows(Gray(c), rows);
        _Alloc(out, 8, 8, 1);
        for (LONG y = 0; y < 8; ++y)
          for (LONG x = 0; x < 8; ++x)
            PutRowPixel(out.bits.data() + (size_t)y * out.stride, x, 1, ((rows[y] >> (7 - x)) & 1) ? white : black);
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
      const LONG pw = p.sizlBitmap.cx, ph = p.sizlBitmap.cy;
      // The pixels of the picture the brush takes: the whole picture, or the window of it that
      // the area reads (each side as long as the area's, up to the picture's, from where the
      // area's corner falls in the picture, wrapping round).
      LONG x0 = 0, y0 = 0, w = pw, h = ph;
      if (area && org && pw > 0 && ph > 0 && !Empty(*area)) {
        auto from0 = [](int64_t v, int64_t o, int64_t n) { return (LONG)(((v - o) % n + n) % n); };
        x0 = from0(area->left, org->x, pw);
        y0 = from0(area->top, org->y, ph);
        w = (LONG)std::min<int64_t>(pw, (int64_t)area->right - area->left);
        h = (LONG)std::min<int64_t>(ph, (int64_t)area->bottom - area->top);
        *org = POINTL{area->left, area->top};
      }
      _Alloc(out, w, h, bpp);
      std::vector<ULONG> lut;
      if (pbpp <= 8)
        for (ULONG i = 0; i < (1u << pbpp); ++i) lut.push_back(Encode(target, Decode(from, i)));
      for (LONG y = 0; y < h; ++y) {
        const BYTE* row = Row(p, (y0 + y) % ph);
        BYTE* o = out.bits.data() + (size_t)y * out.stride;
        // The window's row in at most two runs of the picture's row.
        for (LONG x = 0, sx = x0; x < w; sx = 0) {
          const LONG n = std::min(w - x, pw - sx);
          _Convert(o, x, bpp, row, sx, pbpp, n, lut, from, target);
          x += n;
        }
      }
      return true;
    }
    default: return false;
  }
}

void HatchPattern(ULONG hatch, BYTE out[8]) {
  for (int r = 0; r < 8; ++r) out[r] = (BYTE)~HatchRow(hatch, r);
}

ULONG ColorIndex(SURFOBJ* pso, ULONG rgb) {
  return Encode(SurfacePalette(pso), Rgb{(BYTE)(rgb >> 16), (BYTE)(rgb >> 8), (BYTE)rgb});
}

Brush* BrushOf(BRUSHOBJ* pbo) {
  if (!pbo) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Brushes().find(pbo);
  return it == Brushes().end() ? nullptr : it->second.get();
}

static void _DropRealization(Brush& b) {
  if (b.rbrush) GlobalFree(b.rbrush);
  b.rbrush = nullptr;
  b.bo.pvRbrush = nullptr;
}

void BindBrush(Brush& b, SURFOBJ* pso) {
  if (b.target != pso) _DropRealization(b);
  b.target = pso;
  b.bo.iSolidColor =
      b.desc.style == QV_BRUSH_SOLID ? ColorIndex(pso, SwapRedBlue(b.desc.color)) : QV_BRUSH_NOT_SOLID;
}

bool PaintOf(BRUSHOBJ* pbo, SURFOBJ* pso, const POINTL* org, MIX mix, Paint& out) {
  out = Paint{};
  ULONG fore = mix & 0xFF, back = (mix >> 8) & 0xFF;
  out.rop2Fore = ((fore + 15) & 15) + 1;
  out.rop2Back = back ? ((back + 15) & 15) + 1 : out.rop2Fore;
  if (org) out.origin = *org;
  if (!pbo) {
    // Mixes that take no colour need no brush.
    auto needsPen = [](ULONG r2) { return r2 != R2_BLACK && r2 != R2_WHITE && r2 != R2_NOT && r2 != R2_NOP; };
    return !needsPen(out.rop2Fore);
  }
  Brush* b = BrushOf(pbo);
  if (!b) {
    if (pbo->iSolidColor == QV_BRUSH_NOT_SOLID) return false;
    out.fore = out.back = pbo->iSolidColor;
    return true;
  }
  if (b->desc.style == QV_BRUSH_NULL) return false;
  // The target's colours, read once for the paint.
  const PalDesc target = SurfacePalette(pso);
  out.fore = Encode(target, EntryRgb(b->desc.color));
  if (b->desc.style == QV_BRUSH_SOLID) {
    out.back = out.fore;
    Rgb c = EntryRgb(b->desc.color);
    if (pso && BitsPerPixel(target.format) == 1 && !_IsEntry(target, c)) {
      // A colour the 1-bit palette lacks is dithered: black, white where the screen says so,
      // both under the fore mix.
      ULONG gray = Gray(c);
      out.fore = Encode(target, Rgb{0, 0, 0});
      out.back = Encode(target, Rgb{255, 255, 255});
      out.rop2Back = out.rop2Fore;
      out.patterned = true;
      _DitherRows(gray, out.pattern);
    }
    return true;
  }
  if (b->desc.style == QV_BRUSH_PATTERN) {
    // A pattern bitmap is tiled in the target's colours.
    auto tile = std::make_shared<BltBrush>();
    if (!pso || !RealizeBrush(b->desc, target, *tile)) return false;
    out.tile = std::move(tile);
    return true;
  }
  out.back = Encode(target, EntryRgb(b->desc.bkColor));
  out.patterned = true;
  HatchPattern(b->desc.hatch, out.pattern);
  return true;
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


ULONG QvEngColorIndex(SURFOBJ* pso, ULONG rgb) { return ColorIndex(pso, rgb); }

BRUSHOBJ* QvEngCreateBrush(const QvEngBrush* desc, SURFOBJ* target) {
  return qve::Shield([&]() -> BRUSHOBJ* {
    if (!desc || desc->style > QV_BRUSH_PATTERN || (desc->style == QV_BRUSH_HATCH && desc->hatch >= HS_DDI_MAX) ||
        (desc->style == QV_BRUSH_PATTERN && !desc->pattern)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto b = New<Brush>();
    if (!b) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    b->magic = kBrushMagic;
    b->desc = *desc;
    BindBrush(*b, target);
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    BRUSHOBJ* bo = &b->bo;
    Brushes()[bo] = std::move(b);
    return bo;
  }, (BRUSHOBJ*)nullptr);
}

void QvEngDeleteBrush(BRUSHOBJ* pbo) {
  std::shared_ptr<Brush> dead;
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    auto it = Brushes().find(pbo);
    if (it == Brushes().end()) return;
    dead = std::move(it->second);
    Brushes().erase(it);
  }
  _DropRealization(*dead);
}

ULONG QvEngBrushRealizations(BRUSHOBJ* pbo) {
  Brush* b = BrushOf(pbo);
  return b ? b->realizations : 0;
}

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  Brush* b = BrushOf(pbo);
  if (!b || cj == 0 || cj > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  _DropRealization(*b);
  b->rbrush = qvp::AllocZero(cj);
  if (!b->rbrush) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return b->rbrush;
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  Brush* b = BrushOf(pbo);
  if (!b) return pbo ? pbo->pvRbrush : nullptr;
  if (b->bo.pvRbrush) return b->bo.pvRbrush;
  if (b->desc.style == QV_BRUSH_SOLID || b->desc.style == QV_BRUSH_NULL || !b->target) return nullptr;
  auto realize = (PFN_DrvRealizeBrush)DeviceEntry(b->target->hdev, INDEX_DrvRealizeBrush);
  if (!realize) return nullptr;
  QvEngBrushSurfaces in;
  if (!QvEngGetBrushSurfaces(&b->desc, b->target, &in)) return nullptr;
  BOOL ok = realize(&b->bo, b->target, in.psoPattern, in.psoMask, in.pxlo, in.iHatch);
  QvEngFreeBrushSurfaces(&in);
  if (!ok || !b->rbrush) {
    _DropRealization(*b);
    return nullptr;
  }
  b->bo.pvRbrush = b->rbrush;
  ++b->realizations;
  return b->bo.pvRbrush;
}

}  // extern "C"
