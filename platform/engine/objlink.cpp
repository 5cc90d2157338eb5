// Where the bit-block transfer code reads the engine's clip and brush objects.
#include "platform/engine/drawint.h"
#include "platform/engine/raster.h"

namespace qve {

bool ReadClip(CLIPOBJ* pco, BltClip& out) {
  out = BltClip{};
  if (!pco) return true;
  out.complexity = pco->iDComplexity;
  out.bounds = pco->rclBounds;
  if (pco->iDComplexity == DC_TRIVIAL || pco->iDComplexity == DC_RECT) return true;
  if (pco->iDComplexity != DC_COMPLEX) return false;
  Clip* c = ClipOf(pco);
  if (!c) return false;
  out.rects = RegionIntersectRect(c->region, pco->rclBounds);
  return true;
}

bool ReadBrush(BRUSHOBJ* pbo, const SURFOBJ& target, BltBrush& out, const RECTL* area, POINTL* org) {
  if (!pbo) return false;
  ULONG bpp = BitsPerPixel(target.iBitmapFormat);
  Brush* b = BrushOf(pbo);
  if (!b) {
    // A driver's own brush object carries only a solid colour.
    if (pbo->iSolidColor == 0xFFFFFFFF || !bpp) return false;
    SolidBrush(pbo->iSolidColor, bpp, out);
    return true;
  }
  // Realised in the target's colours; a bitmap without colours of its own in the format of
  // the surface the brush was bound to takes that surface's.
  PalDesc pal;
  if (!OwnPalette(&target, pal)) {
    pal = b->target && b->target->iBitmapFormat == target.iBitmapFormat ? SurfacePalette(b->target)
                                                                          : DefaultPalette(target.iBitmapFormat);
  }
  return RealizeBrush(b->desc, pal, out, area, org);
}

}  // namespace qve

extern "C" {
CLIPOBJ* QvEngCreateClip(const RECTL* rects, ULONG count) {
  if (rects) return QvEngCreateClipRects(rects, count);
  const RECTL all = {0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
  auto c = qve::NewClip({}, &all);
  if (!c) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return qve::AdoptClip(std::move(c));
}
}
