// The engine's path and line drawing: EngStrokePath, EngFillPath, EngStrokeAndFillPath and
// EngLineTo into bitmaps, the hand-back of a drawing on a device surface through the
// driver's DrvBitBlt or DrvCopyBits, and the drawing calls of the device-context road.
#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/engine/drawint.h"

using namespace qve;

namespace {

BOOL _Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

bool _Idle(const Paint& p) { return p.rop2Fore == R2_NOP && (!p.patterned || p.rop2Back == R2_NOP); }

// Whether a paint changes the pixel (x, y): a pattern's background under R2_NOP does not.
bool _Touches(const Paint& p, LONG x, LONG y) {
  ULONG rop = p.rop2Fore;
  if (p.patterned && !p.tile) {
    LONG py = ((y - p.origin.y) % 8 + 8) % 8, px = ((x - p.origin.x) % 8 + 8) % 8;
    if ((p.pattern[py] >> (7 - px)) & 1) rop = p.rop2Back;
  }
  return rop != R2_NOP;
}

// One drawing: an optional fill and an optional stroke of a path.
struct Drawing {
  Path* path = nullptr;
  bool fill = false;
  bool stroke = false;
  FLONG fillMode = FP_ALTERNATEMODE;
  Paint fillPaint, strokePaint;
  LINEATTRS* la = nullptr;
  double scale = 1.0;  // world to device, for geometric pens
};

// Pixels x .. x + 31 of row y of a mask: bit i for pixel x + i, 0 outside the mask.
uint32_t _Bits32(const Mask& m, LONG x, LONG y) {
  if (y < m.area.top || y >= m.area.bottom || x >= m.area.right || (int64_t)x + 32 <= m.area.left) return 0;
  const uint32_t* row = m.bits.data() + (size_t)(y - m.area.top) * (size_t)m.words;
  const int64_t i = (int64_t)x - m.area.left;
  uint32_t v;
  if (i >= 0) {
    const size_t w = (size_t)(i >> 5);
    const uint64_t pair = row[w] | ((w + 1 < (size_t)m.words ? (uint64_t)row[w + 1] : 0) << 32);
    v = (uint32_t)(pair >> (i & 31));
  } else {
    v = row[0] << (-i);
  }
  const int64_t inside = (int64_t)m.area.right - x;
  return inside < 32 ? v & ((1u << inside) - 1) : v;
}

// The low 8 bits of v in reverse order: a mask word's pixels as a bitmap byte, leftmost high.
BYTE _Reversed(uint32_t v) {
  BYTE b = (BYTE)v;
  b = (BYTE)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = (BYTE)((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return (BYTE)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Whether the layers' words on row y line up with reach's from the left of c on (the fast
// road): every layer a dense mask of reach's left edge reaching to c's right at least, c
// starting at that edge.
bool _AlignedReach(const Mask& reach, const RECTL& c, const std::vector<HandLayer>& layers, LONG y) {
  if (RasterPlain() || c.left != reach.area.left) return false;
  for (const HandLayer& l : layers) {
    const Mask& m = *l.mask;
    if (m.sparse || m.area.left != reach.area.left || m.area.right < c.right) return false;
    if (y >= m.area.top && y < m.area.bottom && m.bits.size() < (size_t)(y - m.area.top + 1) * (size_t)m.words)
      return false;
  }
  return true;
}

// Sets in reach the pixels of the region that a layer reaches, 32 at a time; returns their bounds.
RECTL _Reach(Mask& reach, const Region& region, const std::vector<HandLayer>& layers,
             bool (*touches)(const Paint& p, LONG x, LONG y)) {
  RECTL tight = {reach.area.right, reach.area.bottom, reach.area.left, reach.area.top};
  std::vector<uint64_t> touch(layers.size());
  for (const RECTL& r : region) {
    const RECTL c = Intersect(r, reach.area);
    if (Empty(c)) continue;
    for (LONG y = c.top; y < c.bottom; ++y) {
      // Which of 8 pixels from x = 0 each paint touches, repeated over 64 bits.
      for (size_t i = 0; i < layers.size(); ++i) {
        uint64_t t = 0;
        for (LONG k = 0; k < 8; ++k)
          if (touches(*layers[i].paint, k, y)) t |= 1u << k;
        touch[i] = t * 0x0101010101010101ull;
      }
      uint32_t* row = reach.Row(y);
      if (_AlignedReach(reach, c, layers, y)) {
        // Each layer's words line up with reach's: they are ored word by word.
        const LONG words = (c.right - c.left + 31) / 32;
        LONG first = -1, last = -1;
        for (LONG w = 0; w < words; ++w) {
          const LONG x = c.left + 32 * w;
          uint32_t v = 0;
          for (size_t i = 0; i < layers.size(); ++i) {
            const Mask& m = *layers[i].mask;
            if (touch[i] && y >= m.area.top && y < m.area.bottom)
              v |= m.bits[(size_t)(y - m.area.top) * (size_t)m.words + (size_t)w] & (uint32_t)(touch[i] >> (x & 7));
          }
          if (c.right - x < 32) v &= (1u << (c.right - x)) - 1;
          if (!v) continue;
          row[w] |= v;
          if (first < 0) first = w;
          last = w;
        }
        if (first >= 0) {
          const LONG l = c.left + 32 * first + (LONG)std::countr_zero(row[first]);
          const LONG r = c.left + 32 * last + 32 - (LONG)std::countl_zero(row[last]);
          tight = RECTL{std::min(tight.left, l), std::min(tight.top, y), std::max(tight.right, r),
                        std::max(tight.bottom, y + 1)};
        }
        continue;
      }
      for (LONG x = c.left; x < c.right; x += 32) {
        uint32_t v = 0;
        for (size_t i = 0; i < layers.size(); ++i)
          if (touch[i]) v |= _Bits32(*layers[i].mask, x, y) & (uint32_t)(touch[i] >> (x & 7));
        const LONG n = std::min<LONG>(32, c.right - x);
        if (n < 32) v &= (1u << n) - 1;
        if (!v) continue;
        const LONG i = x - reach.area.left;
        row[i >> 5] |= v << (i & 31);
        if ((i & 31) && (i >> 5) + 1 < reach.words) row[(i >> 5) + 1] |= v >> (32 - (i & 31));
        tight = RECTL{std::min(tight.left, x + (LONG)std::countr_zero(v)), std::min(tight.top, y),
                      std::max(tight.right, x + 32 - (LONG)std::countl_zero(v)), std::max(tight.bottom, y + 1)};
      }
    }
  }
  return tight;
}

}  // namespace

namespace {

// The bitmap of one band of a hand-back holds at most this many bytes, so that a drawing of
// any size hands back through bounded surfaces.
constexpr size_t kHandBackBandBytes = (size_t)1 << 20;

// Hands back the rows of one band (inside the reached bounds) through the driver.
BOOL _HandBackBand(SURFOBJ* pso, CLIPOBJ* pco, const RECTL& box, const Mask& reach, const Region& region,
                   const std::vector<HandLayer>& layers, PFN_DrvBitBlt bitblt, PFN_DrvCopyBits copybits) {
  SIZEL size = {box.right - box.left, box.bottom - box.top};
  POINTL at = {box.left, box.top};
  // The band's bits are erased white below: they need not be cleared first.
  const size_t stride = ((size_t)size.cx * BitsPerPixel(pso->iBitmapFormat) + 31) / 32 * 4;
  std::unique_ptr<BYTE[]> own(new (std::nothrow) BYTE[stride * (size_t)size.cy]);
  if (own && stride * 8 != (size_t)size.cx * BitsPerPixel(pso->iBitmapFormat))
    std::memset(own.get(), 0, stride * (size_t)size.cy);  // rows with padding: all bytes defined
  HSURF hbits = own ? (HSURF)EngCreateBitmap(size, (LONG)stride, pso->iBitmapFormat, BMF_TOPDOWN, own.get()) : nullptr;
  SURFOBJ* bits = hbits ? EngLockSurface(hbits) : nullptr;
  // The band holds the device's values: it reads in the device's palette.
  if (bits && !AttachPalette(bits, SurfacePalette(pso))) {
    EngUnlockSurface(bits);
    bits = nullptr;
  }
  HSURF hmask = nullptr;
  SURFOBJ* mask = nullptr;
  BOOL ok = FALSE;
  if (!bits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } else {
    // The engine cannot read the page back: the drawing lands on white paper.
    EngEraseSurface(bits, nullptr, ColorIndex(pso, 0xFFFFFF));
    const Region inBand = RegionIntersectRect(region, box);
    for (const HandLayer& l : layers) Combine(*bits, *l.mask, inBand, *l.paint, at);
    RECTL trg = box;
    POINTL src = {0, 0};
    if (bitblt) {
      hmask = (HSURF)EngCreateBitmap(size, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
      mask = hmask ? EngLockSurface(hmask) : nullptr;
      if (!mask) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      } else {
        EngEraseSurface(mask, nullptr, 1);
        const LONG rowBytes = (size.cx + 7) / 8;
        // A band from reach's left edge reads its words as they are.
        const bool aligned = !RasterPlain() && box.left == reach.area.left && box.right <= reach.area.right;
        for (LONG y = box.top; y < box.bottom; ++y) {
          BYTE* row = (BYTE*)mask->pvScan0 + (ptrdiff_t)(y - box.top) * mask->lDelta;
          const uint32_t* words =
              aligned ? reach.bits.data() + (size_t)(y - reach.area.top) * (size_t)reach.words : nullptr;
          for (LONG k = 0; 4 * k < rowBytes; ++k) {
            const uint32_t v = aligned ? words[k] : _Bits32(reach, box.left + 32 * k, y);
            if (!v) continue;
            if (v == 0xFFFFFFFFu && 4 * k + 4 <= rowBytes) {
              std::memset(row + 4 * k, 0, 4);
              continue;
            }
            for (LONG b = 0; b < 4 && 4 * k + b < rowBytes; ++b) row[4 * k + b] &= (BYTE)~_Reversed(v >> (8 * b));
          }
        }
        // The mask holds only pixels inside the clip: a clip region costlier than a rectangle
        // adds nothing to it and goes as the box.
        POINTL msk = {0, 0};
        TempClip boxClip;
        CLIPOBJ* use = pco;
        if (pco && pco->iDComplexity == DC_COMPLEX) {
          auto c = NewClip(Region{box}, nullptr);
          use = c ? (boxClip.co = AdoptClip(std::move(c))) : nullptr;
        }
        if (pco && !use) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        else ok = bitblt(pso, bits, mask, use, nullptr, &trg, &src, &msk, nullptr, nullptr, 0xCCAA);
      }
    } else {
      RECTL whole = box;
      Region reached;
      for (LONG y = box.top; y < box.bottom; ++y) {
        LONG x = box.left;
        while (x < box.right) {
          if (!reach.Get(x, y)) {
            ++x;
            continue;
          }
          LONG start = x;
          while (x < box.right && reach.Get(x, y)) ++x;
          reached.push_back(RECTL{start, y, x, y + 1});
        }
      }
      auto clip = NewClip(RegionFromRects(reached.data(), reached.size()), nullptr);
      CLIPOBJ* co = clip ? AdoptClip(clip) : nullptr;
      if (!co) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      } else {
        ok = copybits(pso, bits, co, nullptr, &whole, &src);
        QvEngDeleteClip(co);
      }
    }
  }
  if (mask) EngUnlockSurface(mask);
  if (hmask) EngDeleteSurface(hmask);
  if (bits) EngUnlockSurface(bits);
  if (hbits) EngDeleteSurface(hbits);
  return ok;
}

}  // namespace

BOOL qve::HandBack(const std::shared_ptr<Surface>& s, CLIPOBJ* pco, const RECTL& area, const Region& region,
                   const std::vector<HandLayer>& layers, bool (*touches)(const Paint& p, LONG x, LONG y)) {
  SURFOBJ* pso = &s->so;
  PFN_DrvBitBlt bitblt =
      (s->hooks & HOOK_BITBLT) ? (PFN_DrvBitBlt)DeviceEntry(pso->hdev, INDEX_DrvBitBlt) : nullptr;
  PFN_DrvCopyBits copybits =
      (s->hooks & HOOK_COPYBITS) ? (PFN_DrvCopyBits)DeviceEntry(pso->hdev, INDEX_DrvCopyBits) : nullptr;
  if (!bitblt && !copybits) return _Fail(ERROR_NOT_SUPPORTED);
  // Which pixels the drawing changes, and their bounds: the bitmap handed over, in bands.
  Mask reach;
  if (!reach.Init(area)) return _Fail(ERROR_NOT_ENOUGH_MEMORY);
  const RECTL tight = _Reach(reach, region, layers, touches);
  if (Empty(tight)) return TRUE;
  const size_t rowBytes = ((size_t)(tight.right - tight.left) * BitsPerPixel(pso->iBitmapFormat) + 31) / 32 * 4;
  const LONG rows = (LONG)std::clamp<size_t>(kHandBackBandBytes / rowBytes, 1, (size_t)(tight.bottom - tight.top));
  for (LONG top = tight.top; top < tight.bottom; top += rows) {
    const RECTL band = {tight.left, top, tight.right, std::min(tight.bottom, top + rows)};
    // A band the drawing does not reach is not handed back.
    const uint32_t* first = reach.Row(band.top);
    const uint32_t* end = first + (size_t)(band.bottom - band.top) * (size_t)reach.words;
    if (std::all_of(first, end, [](uint32_t w) { return !w; })) continue;
    if (!_HandBackBand(pso, pco, band, reach, region, layers, bitblt, copybits)) return FALSE;
  }
  return TRUE;
}

namespace {

// A drawing kept in a journal or for the bands of a page: its own copies of the path, the
// line attributes and the clip region, in page coordinates.
struct Recorded : JournalDrawing {
  std::shared_ptr<Path> path;
  Region region;
  bool fill = false, stroke = false;
  FLONG fillMode = FP_ALTERNATEMODE;
  Paint fillPaint, strokePaint;
  bool haveLine = false;
  LINEATTRS la{};
  std::vector<FLOAT_LONG> style;
  StyleStep step;
  double scale = 1.0;
  void Play(SURFOBJ& target, const RECTL& band) const override {
    Region r = RegionIntersectRect(region, band);
    if (r.empty()) return;
    RECTL area = RegionBounds(r);
    POINTL at = {band.left, band.top};
    LINEATTRS line = la;
    line.pstyle = style.empty() ? nullptr : const_cast<FLOAT_LONG*>(style.data());
    Mask m;
    Direct direct;
    if (fill && m.Init(area, true) &&
        FillMask(*path, fillMode, m, DirectOf(target, r, fillPaint, at, direct) ? &direct : nullptr))
      Combine(target, m, r, fillPaint, at);
    if (stroke && m.Init(area, true) &&
        StrokeMask(*path, haveLine ? &line : nullptr, step, scale, m,
                   DirectOf(target, r, strokePaint, at, direct) ? &direct : nullptr))
      Combine(target, m, r, strokePaint, at);
  }
};

BOOL _Record(const std::shared_ptr<Surface>& s, const Drawing& d, Region&& region) {
  try {
    auto rec = std::make_shared<Recorded>();
    rec->path = CopyPath(*d.path);
    if (!rec->path) return _Fail(ERROR_NOT_ENOUGH_MEMORY);
    rec->region = std::move(region);
    rec->fill = d.fill;
    rec->stroke = d.stroke;
    rec->fillMode = d.fillMode;
    rec->fillPaint = d.fillPaint;
    rec->strokePaint = d.strokePaint;
    if (d.la) {
      rec->haveLine = true;
      rec->la = *d.la;
      if (d.la->pstyle && d.la->cstyle <= 1024) rec->style.assign(d.la->pstyle, d.la->pstyle + d.la->cstyle);
      else rec->la.cstyle = 0;
    }
    rec->step = DeviceStyleStep(s->so.hdev);
    rec->scale = d.scale;
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    s->journal.push_back(JournalOp{JournalOp::Draw, RegionBounds(rec->region), 0, std::move(rec)});
  } catch (const std::bad_alloc&) {
    return _Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return TRUE;
}

// The pixels a surface stands for: a banding page is the whole page, not its band.
SIZEL _Extent(SURFOBJ* pso) {
  auto s = SurfaceOf(pso);
  SIZEL size = pso->sizlBitmap;
  if (s && s->recording) DevicePageSize(pso->hdev, size);
  return size;
}

BOOL _Draw(SURFOBJ* pso, Drawing& d, CLIPOBJ* pco) {
  auto s = SurfaceOf(pso);
  if (!s || !d.path) return _Fail(ERROR_INVALID_PARAMETER);
  if ((!d.fill || _Idle(d.fillPaint)) && (!d.stroke || _Idle(d.strokePaint))) return TRUE;
  RECTL bounds = Union(d.fill ? FillBounds(*d.path) : RECTL{0, 0, 0, 0},
                        d.stroke ? StrokeBounds(*d.path, d.la, d.scale) : RECTL{0, 0, 0, 0});
  SIZEL extent = _Extent(pso);
  RECTL surf = {0, 0, extent.cx, extent.cy};
  RECTL area = IntersectOrZero(bounds, surf);
  if (Empty(area)) return TRUE;
  Region region;
  try {
    region = ClipRegion(pco, area);
  } catch (const std::bad_alloc&) {
    return _Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (region.empty()) return TRUE;
  if (pso->iType == STYPE_JOURNAL || s->recording) return _Record(s, d, std::move(region));
  area = RegionBounds(region);
  // A lone fill or stroke of a bitmap may go straight into it; so may the fill of both, once
  // the stroke's mask is made (the stroke is combined after it).
  Direct direct;
  const bool straight = pso->iType == STYPE_BITMAP &&
                        DirectOf(*pso, region, d.fill ? d.fillPaint : d.strokePaint, POINTL{0, 0}, direct);
  Mask fm, sm;
  if (d.stroke && !sm.Init(area, true)) return _Fail(MaskFailure());
  if (d.stroke && !StrokeMask(*d.path, d.la, DeviceStyleStep(pso->hdev), d.scale, sm,
                              straight && !d.fill ? &direct : nullptr))
    return _Fail(MaskFailure());
  if (d.fill && !fm.Init(area, true)) return _Fail(MaskFailure());
  if (d.fill && !FillMask(*d.path, d.fillMode, fm, straight ? &direct : nullptr)) return _Fail(MaskFailure());
  switch (pso->iType) {
    case STYPE_BITMAP:
      if (!pso->pvScan0) return _Fail(ERROR_INVALID_PARAMETER);
      if (d.fill) Combine(*pso, fm, region, d.fillPaint);
      if (d.stroke) Combine(*pso, sm, region, d.strokePaint);
      return TRUE;
    case STYPE_DEVICE:
    case STYPE_DEVBITMAP: {
      // The hand-back reads whole rows.
      if (!fm.Dense() || !sm.Dense()) return _Fail(ERROR_NOT_ENOUGH_MEMORY);
      std::vector<HandLayer> layers;
      if (d.fill) layers.push_back(HandLayer{&fm, &d.fillPaint});
      if (d.stroke) layers.push_back(HandLayer{&sm, &d.strokePaint});
      return HandBack(s, pco, area, region, layers, _Touches);
    }
    default:
      return _Fail(ERROR_NOT_SUPPORTED);
  }
}

}  // namespace

double qve::WorldScale(XFORMOBJ* pxo) {
  XFORML m{};
  if (!pxo || XFORMOBJ_iGetXform(pxo, &m) == DDI_ERROR) return 1.0;
  // The length of a world x unit in device space.
  double s = std::hypot((double)m.eM11, (double)m.eM12);
  return std::isfinite(s) && s > 0 ? s : 1.0;
}

namespace {

bool _Paint(BRUSHOBJ* pbo, SURFOBJ* pso, POINTL* org, MIX mix, Paint& out) {
  if (PaintOf(pbo, pso, org, mix, out)) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// ---- The road

struct Road {
  SURFOBJ* pso = nullptr;
  FLONG hooks = 0;
};

bool _Road(QvDC* dc, Road& r) {
  r.pso = QvEngSurface(dc);
  if (!r.pso || !QvEngSurfaceInfo(r.pso->hsurf, &r.hooks, nullptr, nullptr)) {
    SetRoadFailure(QV_ENG_BAD_CALL);
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

// The road of a path drawing and its path; null, the failure set, when either is missing.
Path* _RoadPath(QvDC* dc, PATHOBJ* ppo, Road& r) {
  if (!_Road(dc, r)) return nullptr;
  Path* p = PathOf(ppo);
  if (!p) {
    SetRoadFailure(QV_ENG_BAD_CALL);
    _Fail(ERROR_INVALID_PARAMETER);
  }
  return p;
}

void _Bind(BRUSHOBJ* pbo, SURFOBJ* pso) {
  if (Brush* b = BrushOf(pbo)) BindBrush(*b, pso);
}

// The clip handed with a drawing of these bounds; false when nothing is to be drawn (ok says
// whether that is success).
bool _RoadClip(const Road& r, CLIPOBJ* pco, const RECTL& bounds, TempClip& temp, CLIPOBJ*& use, BOOL& ok) {
  bool empty = false;
  use = ClipForSurface(pco, _Extent(r.pso), bounds, temp, empty);
  if (empty) {
    ok = TRUE;
    return false;
  }
  if (!use) {
    SetRoadFailure(QV_ENG_NO_MEMORY);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    ok = FALSE;
    return false;
  }
  return true;
}

BOOL _Result(BOOL ok) {
  SetRoadFailure(ok ? QV_ENG_OK : QV_ENG_DRIVER_FAILED);
  return ok;
}

}  // namespace

extern "C" {

BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  return qve::Shield([&]() -> BOOL {
    Drawing d;
    d.scale = WorldScale(pxo);
    d.path = PathOf(ppo);
    d.stroke = true;
    d.la = plineattrs;
    if (!_Paint(pbo, pso, pptlBrushOrg, mix, d.strokePaint)) return FALSE;
    return _Draw(pso, d, pco);
  }, (BOOL)FALSE);
}

BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  return qve::Shield([&]() -> BOOL {
    Drawing d;
    d.path = PathOf(ppo);
    d.fill = true;
    d.fillMode = flOptions == FP_WINDINGMODE ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    if (!_Paint(pbo, pso, pptlBrushOrg, mix, d.fillPaint)) return FALSE;
    return _Draw(pso, d, pco);
  }, (BOOL)FALSE);
}

BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  return qve::Shield([&]() -> BOOL {
    Drawing d;
    d.scale = WorldScale(pxo);
    d.path = PathOf(ppo);
    d.fill = d.stroke = true;
    d.fillMode = flOptions == FP_WINDINGMODE ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    d.la = plineattrs;
    if (!_Paint(pboFill, pso, pptlBrushOrg, mixFill, d.fillPaint) ||
        !_Paint(pboStroke, pso, pptlBrushOrg, mixFill, d.strokePaint))
      return FALSE;
    return _Draw(pso, d, pco);
  }, (BOOL)FALSE);
}

BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*, MIX mix) {
  return qve::Shield([&]() -> BOOL {
    auto fits = [](LONG v) { return v > -(1 << 27) && v < (1 << 27); };
    if (!fits(x1) || !fits(y1) || !fits(x2) || !fits(y2)) return _Fail(ERROR_INVALID_PARAMETER);
    auto p = NewPath();
    if (!p) return _Fail(ERROR_NOT_ENOUGH_MEMORY);
    POINTFIX a = {x1 * 16, y1 * 16}, b = {x2 * 16, y2 * 16};
    p->batches.push_back(Path::Batch{0, 2, PD_BEGINSUBPATH});
    p->points = {a, b};
    p->po.cCurves = 1;
    LINEATTRS cosmetic{};
    Drawing d;
    d.path = p.get();
    d.stroke = true;
    d.la = &cosmetic;
    if (!_Paint(pbo, pso, nullptr, mix, d.strokePaint)) return FALSE;
    return _Draw(pso, d, pco);
  }, (BOOL)FALSE);
}

// ---- The road

BOOL QvEngStrokePath(QvDC* dc, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                     LINEATTRS* plineattrs, MIX mix) {
  return qve::ShieldRoad([&]() -> BOOL {
    Road r;
    Path* p = _RoadPath(dc, ppo, r);
    if (!p) return FALSE;
    _Bind(pbo, r.pso);
    TempClip temp;
    CLIPOBJ* use = nullptr;
    BOOL ok = TRUE;
    if (!_RoadClip(r, pco, StrokeBounds(*p, plineattrs, WorldScale(pxo)), temp, use, ok)) return ok;
    PATHOBJ_vEnumStart(ppo);
    auto drv = (PFN_DrvStrokePath)QvEngDriverEntry(dc, INDEX_DrvStrokePath);
    if ((r.hooks & HOOK_STROKEPATH) && drv) return _Result(drv(r.pso, ppo, use, pxo, pbo, pptlBrushOrg, plineattrs, mix));
    return _Result(EngStrokePath(r.pso, ppo, use, pxo, pbo, pptlBrushOrg, plineattrs, mix));
  }, (BOOL)FALSE);
}

BOOL QvEngFillPath(QvDC* dc, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                   FLONG flOptions) {
  return qve::ShieldRoad([&]() -> BOOL {
    Road r;
    Path* p = _RoadPath(dc, ppo, r);
    if (!p) return FALSE;
    _Bind(pbo, r.pso);
    TempClip temp;
    CLIPOBJ* use = nullptr;
    BOOL ok = TRUE;
    if (!_RoadClip(r, pco, FillBounds(*p), temp, use, ok)) return ok;
    PATHOBJ_vEnumStart(ppo);
    auto drv = (PFN_DrvFillPath)QvEngDriverEntry(dc, INDEX_DrvFillPath);
    if ((r.hooks & HOOK_FILLPATH) && drv) return _Result(drv(r.pso, ppo, use, pbo, pptlBrushOrg, mix, flOptions));
    return _Result(EngFillPath(r.pso, ppo, use, pbo, pptlBrushOrg, mix, flOptions));
  }, (BOOL)FALSE);
}

BOOL QvEngStrokeAndFillPath(QvDC* dc, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                            LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                            FLONG flOptions) {
  return qve::ShieldRoad([&]() -> BOOL {
    Road r;
    Path* p = _RoadPath(dc, ppo, r);
    if (!p) return FALSE;
    _Bind(pboStroke, r.pso);
    _Bind(pboFill, r.pso);
    TempClip temp;
    CLIPOBJ* use = nullptr;
    BOOL ok = TRUE;
    if (!_RoadClip(r, pco, Union(FillBounds(*p), StrokeBounds(*p, plineattrs, WorldScale(pxo))), temp, use, ok)) return ok;
    PATHOBJ_vEnumStart(ppo);
    auto drv = (PFN_DrvStrokeAndFillPath)QvEngDriverEntry(dc, INDEX_DrvStrokeAndFillPath);
    if ((r.hooks & HOOK_STROKEANDFILLPATH) && drv)
      return _Result(drv(r.pso, ppo, use, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions));
    return _Result(
        EngStrokeAndFillPath(r.pso, ppo, use, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions));
  }, (BOOL)FALSE);
}

BOOL QvEngLineTo(QvDC* dc, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, MIX mix) {
  return qve::ShieldRoad([&]() -> BOOL {
    Road r;
    if (!_Road(dc, r)) return FALSE;
    _Bind(pbo, r.pso);
    RECTL bounds = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
    TempClip temp;
    CLIPOBJ* use = nullptr;
    BOOL ok = TRUE;
    if (!_RoadClip(r, pco, bounds, temp, use, ok)) return ok;
    auto drv = (PFN_DrvLineTo)QvEngDriverEntry(dc, INDEX_DrvLineTo);
    if ((r.hooks & HOOK_LINETO) && drv) return _Result(drv(r.pso, use, pbo, x1, y1, x2, y2, &bounds, mix));
    return _Result(EngLineTo(r.pso, use, pbo, x1, y1, x2, y2, &bounds, mix));
  }, (BOOL)FALSE);
}

BOOL QvEngDrawPath(QvDC* dc, const POINTL* points, const BYTE* types, ULONG count, CLIPOBJ* pco, ULONG penColor,
                   const LINEATTRS* plineattrs, ULONG brushColor, MIX mix, FLONG flFillMode, ULONG which,
                   XFORMOBJ* pxo) {
  return qve::ShieldRoad([&]() -> BOOL {
    if (which < QV_DRAW_STROKE || which > QV_DRAW_STROKEFILL) {
      SetRoadFailure(QV_ENG_BAD_CALL);
      return _Fail(ERROR_INVALID_PARAMETER);
    }
    PATHOBJ* ppo = QvEngCreatePathFromPoints(points, types, count);
    if (!ppo) {
      SetRoadFailure(QV_ENG_BAD_CALL);
      return FALSE;
    }
    SURFOBJ* pso = QvEngSurface(dc);
    QvEngBrush pen = {QV_BRUSH_SOLID, SwapRedBlue(penColor), 0, 0, nullptr};
    QvEngBrush fill = {QV_BRUSH_SOLID, SwapRedBlue(brushColor), 0, 0, nullptr};
    BRUSHOBJ* pbPen = (which & QV_DRAW_STROKE) ? QvEngCreateBrush(&pen, pso) : nullptr;
    BRUSHOBJ* pbFill = (which & QV_DRAW_FILL) ? QvEngCreateBrush(&fill, pso) : nullptr;
    LINEATTRS la = plineattrs ? *plineattrs : LINEATTRS{};
    POINTL org = {0, 0};
    BOOL ok = FALSE;
    if (((which & QV_DRAW_STROKE) && !pbPen) || ((which & QV_DRAW_FILL) && !pbFill)) {
      SetRoadFailure(QV_ENG_NO_MEMORY);
    } else if (which == QV_DRAW_STROKE) {
      ok = QvEngStrokePath(dc, ppo, pco, pxo, pbPen, &org, &la, mix);
    } else if (which == QV_DRAW_FILL) {
      ok = QvEngFillPath(dc, ppo, pco, pbFill, &org, mix, flFillMode);
    } else {
      ok = QvEngStrokeAndFillPath(dc, ppo, pco, pxo, pbPen, &la, pbFill, &org, mix, flFillMode);
    }
    QvEngDeleteBrush(pbPen);
    QvEngDeleteBrush(pbFill);
    EngDeletePath(ppo);
    return ok;
  }, (BOOL)FALSE);
}

}  // extern "C"
