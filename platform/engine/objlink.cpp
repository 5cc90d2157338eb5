// Where the raster code meets the engine's clip and brush objects. Until the clip and brush
// objects with their enumeration services are part of the engine, the objects made here
// are provisional records laid out like CLIPOBJ and BRUSHOBJ, known only to this file: the
// raster code reads every CLIPOBJ and BRUSHOBJ through ReadClip and ReadBrush, and makes
// them for driver calls through NewClip and NewBrush.
#include <algorithm>
#include <unordered_map>

#include "platform/engine/raster.h"

namespace qve {

namespace {

// The public part of a clip object (its CLIPOBJ record), then its rectangles.
struct ClipRecord {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};
static_assert(offsetof(ClipRecord, rclBounds) == 4 && offsetof(ClipRecord, iDComplexity) == 20);
static_assert(sizeof(ClipRecord) == 24);
struct LinkClip {
  ClipRecord rec{};
  std::vector<RECTL> rects;  // disjoint, top to bottom
};

// The public part of a brush object (its BRUSHOBJ record), then the brush it stands for and
// the colours of the surface it was made for.
struct BrushRecord {
  ULONG iSolidColor;
  PVOID pvRbrush;
  FLONG flColorType;
};
static_assert(offsetof(BrushRecord, pvRbrush) == sizeof(void*));
struct LinkBrush {
  BrushRecord rec{};
  QvEngBrush brush{};
  PalDesc target;
};

std::unordered_map<const void*, std::shared_ptr<LinkClip>>& Clips() {
  static std::unordered_map<const void*, std::shared_ptr<LinkClip>> m;
  return m;
}
std::unordered_map<const void*, std::shared_ptr<LinkBrush>>& Brushes() {
  static std::unordered_map<const void*, std::shared_ptr<LinkBrush>> m;
  return m;
}
ULONG g_clipUniq = 0;

// The union of rectangles as disjoint rectangles: bands between the distinct edges, each
// band's covered spans merged, and equal spans of touching bands joined.
std::vector<RECTL> _Disjoint(const RECTL* rects, ULONG count) {
  std::vector<RECTL> in;
  std::vector<LONG> ys;
  for (ULONG i = 0; i < count; ++i) {
    RECTL r = {std::min(rects[i].left, rects[i].right), std::min(rects[i].top, rects[i].bottom),
               std::max(rects[i].left, rects[i].right), std::max(rects[i].top, rects[i].bottom)};
    if (Empty(r)) continue;
    in.push_back(r);
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<RECTL> out;
  size_t prevBand = 0, prevCount = 0;  // the previous band's rectangles in out
  for (size_t b = 0; b + 1 < ys.size(); ++b) {
    LONG top = ys[b], bottom = ys[b + 1];
    std::vector<std::pair<LONG, LONG>> spans;
    for (const RECTL& r : in)
      if (r.top <= top && r.bottom >= bottom) spans.emplace_back(r.left, r.right);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<LONG, LONG>> merged;
    for (auto& s : spans) {
      if (!merged.empty() && s.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, s.second);
      else
        merged.push_back(s);
    }
    bool same = prevCount == merged.size() && prevCount > 0 && out[prevBand].bottom == top;
    for (size_t i = 0; same && i < merged.size(); ++i)
      same = out[prevBand + i].left == merged[i].first && out[prevBand + i].right == merged[i].second;
    if (same) {
      for (size_t i = 0; i < merged.size(); ++i) out[prevBand + i].bottom = bottom;
      continue;
    }
    prevBand = out.size();
    prevCount = merged.size();
    for (auto& s : merged) out.push_back(RECTL{s.first, top, s.second, bottom});
  }
  return out;
}

}  // namespace

bool ReadClip(CLIPOBJ* pco, BltClip& out) {
  out = BltClip{};
  if (!pco) return true;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Clips().find(pco);
  if (it == Clips().end()) return false;
  const LinkClip& c = *it->second;
  out.complexity = c.rec.iDComplexity;
  out.bounds = c.rec.rclBounds;
  if (c.rec.iDComplexity == QV_DC_COMPLEX) out.rects = c.rects;
  return true;
}

CLIPOBJ* NewClip(const RECTL* rects, ULONG count) {
  auto c = New<LinkClip>();
  if (!c) return nullptr;
  ClipRecord& rec = c->rec;
  if (!rects) {
    rec.iDComplexity = QV_DC_TRIVIAL;
    rec.rclBounds = RECTL{0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
  } else {
    c->rects = _Disjoint(rects, count);
    if (c->rects.size() <= 1) {
      rec.iDComplexity = QV_DC_RECT;
      rec.rclBounds = c->rects.empty() ? RECTL{0, 0, 0, 0} : c->rects[0];
    } else {
      rec.iDComplexity = QV_DC_COMPLEX;
      RECTL b = c->rects[0];
      for (const RECTL& r : c->rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
      }
      rec.rclBounds = b;
    }
  }
  rec.iFComplexity = rec.iDComplexity == QV_DC_COMPLEX ? 2 : rec.iDComplexity;  // FC_RECT4 for several
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  rec.iUniq = ++g_clipUniq;
  Clips()[&c->rec] = c;
  return (CLIPOBJ*)&c->rec;
}

void DeleteClip(CLIPOBJ* pco) {
  std::shared_ptr<LinkClip> gone;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Clips().find(pco);
  if (it == Clips().end()) return;
  gone = std::move(it->second);
  Clips().erase(it);
}

bool ReadBrush(BRUSHOBJ* pbo, const SURFOBJ& target, BltBrush& out) {
  std::shared_ptr<LinkBrush> b;
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    auto it = Brushes().find(pbo);
    if (it == Brushes().end()) return false;
    b = it->second;
  }
  ULONG bpp = BitsPerPixel(target.iBitmapFormat);
  if (b->rec.iSolidColor != 0xFFFFFFFF) {
    SolidBrush(b->rec.iSolidColor, bpp, out);
    return true;
  }
  // Realised in the target's colours; a bitmap without colours of its own in the format of
  // the surface the brush was made for takes that surface's.
  PalDesc pal;
  if (!OwnPalette(&target, pal)) pal = b->target.format == target.iBitmapFormat ? b->target
                                                                                  : DefaultPalette(target.iBitmapFormat);
  return RealizeBrush(b->brush, pal, out);
}

BRUSHOBJ* NewBrush(const QvEngBrush& brush, const SURFOBJ& target) {
  auto b = New<LinkBrush>();
  if (!b) return nullptr;
  b->brush = brush;
  b->target = SurfacePalette(&target);
  b->rec.iSolidColor = 0xFFFFFFFF;
  if (brush.style == QV_BRUSH_SOLID) {
    // A solid colour is the target's value, unless a 1-bit target has to dither it.
    BltBrush r;
    if (RealizeBrush(brush, b->target, r) && r.w == 1 && r.h == 1) b->rec.iSolidColor = r.Pixel(0, 0, POINTL{0, 0});
  }
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  Brushes()[&b->rec] = b;
  return (BRUSHOBJ*)&b->rec;
}

void DeleteBrush(BRUSHOBJ* pbo) {
  std::shared_ptr<LinkBrush> gone;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Brushes().find(pbo);
  if (it == Brushes().end()) return;
  gone = std::move(it->second);
  Brushes().erase(it);
}

}  // namespace qve

extern "C" {
CLIPOBJ* QvEngCreateClip(const RECTL* rects, ULONG count) {
  CLIPOBJ* c = qve::NewClip(rects, count);
  if (!c) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return c;
}
void QvEngDeleteClip(CLIPOBJ* pco) { qve::DeleteClip(pco); }
BRUSHOBJ* QvEngCreateBrush(const QvEngBrush* brush, SURFOBJ* psoTarget) {
  if (!brush || !psoTarget || !qve::BitsPerPixel(psoTarget->iBitmapFormat)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BRUSHOBJ* b = qve::NewBrush(*brush, *psoTarget);
  if (!b) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return b;
}
void QvEngDeleteBrush(BRUSHOBJ* pbo) { qve::DeleteBrush(pbo); }
}
