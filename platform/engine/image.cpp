// The image call of a device context: a bitmap placed at a rectangle with a ROP4, a mask and
// a clip, handed to the driver's transfer entries that the surface hooks or drawn by the
// engine, as the graphics subsystem does for an application's bit-block transfer.
#include <algorithm>

#include "platform/engine/drawint.h"
#include "platform/engine/raster.h"

namespace qve {

namespace {

bool _Refuse(DWORD code, const char* why) {
  SetLastError(code);
  qvp::SetMessage(why);
  return false;
}

// A scaled image (and its mask) is made for the transfer in bands of at most this many bytes.
constexpr size_t kScaledBandBytes = (size_t)1 << 20;

// What one image call holds; released on every path.
struct ImageCall {
  SURFOBJ* src = nullptr;
  SURFOBJ* mask = nullptr;
  XLATEOBJ* xlo = nullptr;
  CLIPOBJ* clip = nullptr;
  BRUSHOBJ* brush = nullptr;
  ~ImageCall() {
    if (xlo) DeleteXlate(xlo);
    if (clip) QvEngDeleteClip(clip);
    if (brush) QvEngDeleteBrush(brush);
    if (src) EngUnlockSurface(src);
    if (mask) EngUnlockSurface(mask);
  }
};

// The part `vis` (inside the ordered rectangle) of a bitmap stretched to the rectangle dest
// (COLORONCOLOR), in its format and colours; only the visible part is made.
std::unique_ptr<TempBitmap> _Scaled(SURFOBJ* so, const RECTL& dest, const RECTL& vis) {
  PalDesc pal = SurfacePalette(so);
  auto t = std::make_unique<TempBitmap>(vis.right - vis.left, vis.bottom - vis.top, so->iBitmapFormat, &pal);
  if (!*t) return nullptr;
  RECTL d = {dest.left - vis.left, dest.top - vis.top, dest.right - vis.left, dest.bottom - vis.top};
  RECTL s = {0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
  if (!EngStretchBlt(t->so, so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR))
    return nullptr;
  return t;
}

bool _DrawImage(QvDC* dc, HBITMAP bitmap, const RECTL* dest, ROP4 rop4, HBITMAP mask, const RECTL* clip,
                const QvEngDrawOptions* options) {
  SURFOBJ* pso = QvEngSurface(dc);
  if (!pso || !dest) return _Refuse(ERROR_INVALID_PARAMETER, "no device context or rectangle");
  rop4 &= 0xFFFF;
  const BYTE fg = (BYTE)rop4, bg = (BYTE)(rop4 >> 8);
  const bool masked = fg != bg, useS = RopUsesS(fg) || RopUsesS(bg), useP = RopUsesP(fg) || RopUsesP(bg);
  if (rop4 == 0xAAAA) return true;
  ImageCall c;
  c.src = EngLockSurface((HSURF)bitmap);
  if (!c.src || !IsBitmap(c.src)) return _Refuse(ERROR_INVALID_HANDLE, "the image is not a bitmap");
  if (masked) {
    c.mask = mask ? EngLockSurface((HSURF)mask) : nullptr;
    if (!c.mask || !IsBitmap(c.mask) || c.mask->iBitmapFormat != BMF_1BPP)
      return _Refuse(ERROR_INVALID_PARAMETER, "the ROP4 needs a 1-bit mask");
  }
  const QvEngDrawOptions defaults = {HALFTONE, nullptr, {0, 0}, {0, 0}};
  const QvEngDrawOptions& opt = options ? *options : defaults;
  ULONG mode = opt.stretchMode ? opt.stretchMode : HALFTONE;
  if (useP) {
    // A ROP4 that uses a pattern draws nothing without a brush.
    if (!opt.brush || opt.brush->style == QV_BRUSH_NULL) return true;
    c.brush = QvEngCreateBrush(opt.brush, pso);
    if (!c.brush) return _Refuse(ERROR_NOT_ENOUGH_MEMORY, "no memory");
  }
  c.xlo = NewXlate(SurfacePalette(c.src), SurfacePalette(pso));
  if (!c.xlo) return _Refuse(ERROR_NOT_ENOUGH_MEMORY, "no memory");
  if (clip) {
    c.clip = QvEngCreateClip(clip, 1);
    if (!c.clip) return _Refuse(ERROR_NOT_ENOUGH_MEMORY, "no memory");
  }
  RECTL d = *dest;
  {
    // A transfer whose clip leaves nothing of it on the surface draws nothing, as a path does.
    const RECTL area = {std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right),
                        std::max(d.top, d.bottom)};
    const RECTL surf = {0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    if (ClipRegion(c.clip, IntersectOrZero(area, surf)).empty()) return true;
  }
  POINTL zero = {0, 0};
  POINTL brushOrg = opt.brushOrigin, htOrg = opt.halftoneOrigin;
  COLORADJUSTMENT ca = {sizeof(COLORADJUSTMENT), 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
  const LONG w = c.src->sizlBitmap.cx, h = c.src->sizlBitmap.cy;
  const bool scaled = d.right - d.left != w || d.bottom - d.top != h;
  SURFOBJ* src = c.src;
  SURFOBJ* msk = c.mask;

  if (scaled && rop4 == 0xCCCC) {
    RECTL s = {0, 0, w, h};
    if (auto stretch = (PFN_DrvStretchBlt)HookedEntry(pso, HOOK_STRETCHBLT, INDEX_DrvStretchBlt))
      return stretch(pso, src, nullptr, c.clip, c.xlo, &ca, &htOrg, &d, &s, nullptr, mode) != FALSE;
    return EngStretchBlt(pso, src, nullptr, c.clip, c.xlo, &ca, &htOrg, &d, &s, nullptr, mode) != FALSE;
  }
  auto transfer = [&](SURFOBJ* src, SURFOBJ* msk, RECTL d) {
    if (rop4 == 0xCCCC) {
      if (auto copy = (PFN_DrvCopyBits)HookedEntry(pso, HOOK_COPYBITS, INDEX_DrvCopyBits))
        return copy(pso, src, c.clip, c.xlo, &d, &zero) != FALSE;
    }
    SURFOBJ* s = useS ? src : nullptr;
    SURFOBJ* m = masked ? msk : nullptr;
    if (auto blt = (PFN_DrvBitBlt)HookedEntry(pso, HOOK_BITBLT, INDEX_DrvBitBlt))
      return blt(pso, s, m, c.clip, c.xlo, &d, &zero, &zero, c.brush, &brushOrg, rop4) != FALSE;
    return EngBitBlt(pso, s, m, c.clip, c.xlo, &d, &zero, &zero, c.brush, &brushOrg, rop4) != FALSE;
  };
  if (!scaled) return transfer(src, msk, d);
  // Another ROP4 on a scaled image: the image and its mask at the rectangle's size first, but
  // only where the rectangle meets the surface and the clip, and in bands of bounded size.
  RECTL vis = {std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right),
               std::max(d.top, d.bottom)};
  vis = Intersect(vis, RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy});
  if (clip) vis = Intersect(vis, *clip);
  if (Empty(vis)) return true;
  const size_t rowBytes = ((size_t)(vis.right - vis.left) * BitsPerPixel(src->iBitmapFormat) + 31) / 32 * 4;
  const LONG rows = (LONG)std::clamp<size_t>(kScaledBandBytes / rowBytes, 1, (size_t)(vis.bottom - vis.top));
  for (LONG top = vis.top; top < vis.bottom; top += rows) {
    const RECTL band = {vis.left, top, vis.right, std::min(vis.bottom, top + rows)};
    std::unique_ptr<TempBitmap> image, mask;
    if (useS && !(image = _Scaled(src, d, band)))
      return _Refuse(ERROR_NOT_ENOUGH_MEMORY, "no memory for the scaled image");
    if (masked && !(mask = _Scaled(msk, d, band)))
      return _Refuse(ERROR_NOT_ENOUGH_MEMORY, "no memory for the scaled mask");
    if (!transfer(image ? image->so : nullptr, mask ? mask->so : nullptr, band)) return false;
  }
  return true;
}

}  // namespace

}  // namespace qve

extern "C" {

BOOL QvEngDrawImage(QvDC* dc, HBITMAP bitmap, const RECTL* dest, ROP4 rop4, HBITMAP mask, const RECTL* clip,
                    const QvEngDrawOptions* options) {
  return qve::ShieldRoad([&]() -> BOOL {
    try {
      return qve::_DrawImage(dc, bitmap, dest, rop4, mask, clip, options) ? TRUE : FALSE;
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }, (BOOL)FALSE);
}

}  // extern "C"
