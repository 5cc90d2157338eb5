// Clip objects of the graphics engine: regions made from rectangles or from the inside of a
// path, their rectangle enumeration in batches and directions, and the region as a path.
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "platform/engine/drawint.h"

namespace qve {

namespace {

constexpr uint32_t kClipMagic = 0x50494C43;  // "CLIP"
std::atomic<ULONG> g_clipUniq{0};

std::unordered_map<const CLIPOBJ*, std::shared_ptr<Clip>>& Clips() {
  static std::unordered_map<const CLIPOBJ*, std::shared_ptr<Clip>> m;
  return m;
}

// True when inner lies wholly within outer, shared edges included; ClipForSurface uses it to
// decide whether the draw bounds or a clip's bounds need cutting to the surface.
bool _Inside(const RECTL& inner, const RECTL& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// One band of a region under construction: rows top..bottom, spans sorted by left.
struct Band {
  LONG top, bottom;
  std::vector<std::pair<LONG, LONG>> spans;
};

// Appends a band, merging it into the band above when it continues it with the same spans.
void _PushBand(std::vector<Band>& bands, Band&& b) {
  if (b.spans.empty()) return;
  // A band joins the one above only when it starts exactly where that one ends and has identical
  // spans: 0..5 with spans {(0,10)} followed by 5..9 with {(0,10)} becomes one band 0..9, while a
  // gap in rows or any span difference starts a new band.
  if (!bands.empty() && bands.back().bottom == b.top && bands.back().spans == b.spans) {
    bands.back().bottom = b.bottom;
    return;
  }
  bands.push_back(std::move(b));
}

// Each span of each band becomes one rectangle, so the result is ordered by band top and, within a
// band, by left; _Ordered depends on this grouping of equal tops.
Region _Flatten(const std::vector<Band>& bands) {
  Region r;
  for (const Band& b : bands)
    for (const auto& s : b.spans) r.push_back(RECTL{s.first, b.top, s.second, b.bottom});
  return r;
}

// Zero is skipped when the counter wraps, because NewClip gives 0 to trivial clips and
// ClipForSurface zeroes it for its whole-surface clip; every clip built from a region therefore
// gets a nonzero id.
ULONG _NewUniq() {
  ULONG u = ++g_clipUniq;
  if (u == 0) u = ++g_clipUniq;
  return u;
}

// The clip's rectangles in an enumeration direction.
std::vector<RECTL> _Ordered(const Clip& c, ULONG dir) {
  std::vector<RECTL> out;
  // A trivial or single-rectangle clip enumerates as its bounds alone, one rectangle or none when
  // the bounds are empty, so the direction does not matter.
  if (c.co.iDComplexity != DC_COMPLEX) {
    if (!Empty(c.co.rclBounds)) out.push_back(c.co.rclBounds);
    return out;
  }
  const Region& r = c.region;
  bool up = dir == CD_RIGHTUP || dir == CD_LEFTUP;
  bool left = dir == CD_LEFTDOWN || dir == CD_LEFTUP;
  // Bands are runs of rectangles with the same top.
  std::vector<std::pair<size_t, size_t>> bands;
  // Consecutive rectangles with the same top form one band; this holds only because regions arrive
  // in _Flatten's band order.
  for (size_t i = 0; i < r.size();) {
    size_t j = i;
    while (j < r.size() && r[j].top == r[i].top) ++j;
    bands.emplace_back(i, j);
    i = j;
  }
  // Reversing the bands gives bottom-to-top order, and walking a band backwards gives
  // right-to-left: bands A{a1,a2} and B{b1} under CD_LEFTUP come out as b1, a2, a1.
  if (up) std::reverse(bands.begin(), bands.end());
  for (auto [i, j] : bands) {
    if (left)
      for (size_t k = j; k > i; --k) out.push_back(r[k - 1]);
    else
      out.insert(out.end(), r.begin() + (ptrdiff_t)i, r.begin() + (ptrdiff_t)j);
  }
  return out;
}

}  // namespace

// A sweep over horizontal strips: every distinct top and bottom is a cut, so no rectangle starts
// or ends inside a strip and each strip's spans are constant. For {0,0,10,10} and {5,5,20,15} the
// cuts are 0,5,10,15, giving strips 0..5 with [0,10), 5..10 with [0,20) and 10..15 with [5,20).
// Empty input rectangles are dropped first.
Region RegionFromRects(const RECTL* rects, size_t count) {
  std::vector<RECTL> in;
  for (size_t i = 0; i < count; ++i)
    if (!Empty(rects[i])) in.push_back(rects[i]);
  std::vector<LONG> ys;
  for (const RECTL& r : in) {
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::sort(in.begin(), in.end(), [](const RECTL& a, const RECTL& b) { return a.top < b.top; });
  std::vector<Band> bands;
  std::vector<RECTL> active;
  size_t next = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    LONG y0 = ys[k], y1 = ys[k + 1];
    while (next < in.size() && in[next].top <= y0) active.push_back(in[next++]);
    // Rectangles that ended at or above the strip's top leave the active set before its spans are
    // taken.
    active.erase(std::remove_if(active.begin(), active.end(), [&](const RECTL& r) { return r.bottom <= y0; }),
                 active.end());
    Band b{y0, y1, {}};
    for (const RECTL& r : active) b.spans.emplace_back(r.left, r.right);
    std::sort(b.spans.begin(), b.spans.end());
    // Overlapping and touching spans become one.
    std::vector<std::pair<LONG, LONG>> merged;
    for (const auto& s : b.spans) {
      // Touching spans merge too: [0,5) and [5,9) become [0,9), so adjacent input rectangles yield
      // one rectangle per band.
      if (!merged.empty() && s.first <= merged.back().second) merged.back().second = std::max(merged.back().second, s.second);
      else merged.push_back(s);
    }
    b.spans = std::move(merged);
    _PushBand(bands, std::move(b));
  }
  return _Flatten(bands);
}

// The set pixels of a mask as a region.
static Region _RegionFromMask(const Mask& m) {
  // One band per mask row, merged by _PushBand with the row above when spans repeat; bit x of a
  // row is bit (x & 31) of word x >> 5, m.words words per row.
  std::vector<Band> bands;
  LONG width = m.area.right - m.area.left;
  for (LONG y = m.area.top; y < m.area.bottom; ++y) {
    const uint32_t* row = m.bits.data() + (size_t)(y - m.area.top) * (size_t)m.words;
    Band b{y, y + 1, {}};
    LONG x = 0;
    while (x < width) {
      uint32_t w = row[x >> 5] >> (x & 31);
      // Nothing set in the rest of this word: jump to the next word boundary.
      if (!w) {
        x = (x | 31) + 1;
        continue;
      }
      // Skips straight to the first set bit; a set bit past the width (padding in the last word)
      // ends the row.
      x += __builtin_ctz(w);
      if (x >= width) break;
      LONG start = x;
      while (x < width && ((row[x >> 5] >> (x & 31)) & 1)) {
        // A whole aligned word of ones is crossed in one step of 32 pixels.
        if ((x & 31) == 0 && row[x >> 5] == 0xFFFFFFFFu) x += 32;
        else ++x;
      }
      // The 32-pixel step can pass the width, e.g. width 40 with a full second word stops at 64,
      // so the span's end is clamped to 40.
      x = std::min(x, width);
      b.spans.emplace_back(start + m.area.left, x + m.area.left);
    }
    _PushBand(bands, std::move(b));
  }
  return _Flatten(bands);
}

RECTL RegionBounds(const Region& r) {
  // An empty region has the zero rectangle as its bounds, which Empty treats as nothing to draw.
  if (r.empty()) return RECTL{0, 0, 0, 0};
  RECTL b = r[0];
  for (const RECTL& x : r) {
    b.left = std::min(b.left, x.left);
    b.top = std::min(b.top, x.top);
    b.right = std::max(b.right, x.right);
    b.bottom = std::max(b.bottom, x.bottom);
  }
  return b;
}

Region RegionIntersectRect(const Region& r, const RECTL& clip) {
  Region out;
  for (const RECTL& x : r) {
    RECTL i = IntersectOrZero(x, clip);
    if (!Empty(i)) out.push_back(i);
  }
  return out;
}

// With trivialBounds the clip is DC_TRIVIAL with id 0 and a one-rectangle region; otherwise the
// complexity comes from the rectangle count: none or one gives DC_RECT, two to four DC_COMPLEX
// with FC_RECT4, more FC_COMPLEX.
std::shared_ptr<Clip> NewClip(Region region, const RECTL* trivialBounds) {
  auto c = New<Clip>();
  if (!c) return nullptr;
  c->magic = kClipMagic;
  if (trivialBounds) {
    c->co.iDComplexity = DC_TRIVIAL;
    c->co.iFComplexity = FC_RECT;
    c->co.rclBounds = *trivialBounds;
    c->co.iUniq = 0;
    c->region.assign(1, *trivialBounds);
  } else {
    c->region = std::move(region);
    c->co.rclBounds = RegionBounds(c->region);
    c->co.iUniq = _NewUniq();
    if (c->region.size() <= 1) {
      c->co.iDComplexity = DC_RECT;
      c->co.iFComplexity = FC_RECT;
    } else {
      c->co.iDComplexity = DC_COMPLEX;
      c->co.iFComplexity = c->region.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
    }
  }
  c->co.iMode = TC_RECTANGLES;
  return c;
}

// The registry takes ownership; the returned CLIPOBJ stays valid until its entry is erased.
CLIPOBJ* AdoptClip(std::shared_ptr<Clip> c) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  CLIPOBJ* co = &c->co;
  Clips()[co] = std::move(c);
  return co;
}

// Only CLIPOBJs the engine registered are found; a clip object from elsewhere gives null. The raw
// pointer lives only as long as the registry entry.
Clip* ClipOf(CLIPOBJ* pco) {
  if (!pco) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Clips().find(pco);
  return it == Clips().end() ? nullptr : it->second.get();
}

// A null or trivial clip means the whole of within; a complex clip must be registered, else
// nothing is drawn; a single-rectangle clip is its bounds cut to within.
Region ClipRegion(CLIPOBJ* pco, const RECTL& within) {
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    if (Empty(within)) return {};
    return Region{within};
  }
  if (pco->iDComplexity == DC_COMPLEX) {
    Clip* c = ClipOf(pco);
    return c ? RegionIntersectRect(c->region, within) : Region{};
  }
  RECTL r = IntersectOrZero(pco->rclBounds, within);
  if (Empty(r)) return {};
  return Region{r};
}

// Returns null with empty set when nothing can be drawn, and null with empty clear only when a
// clip could not be made. With no clip or a trivial one, a temporary clip is made and kept in
// temp: trivial over the draw bounds when they lie on the surface, else a one-rectangle clip of
// the whole surface with id 0.
CLIPOBJ* ClipForSurface(CLIPOBJ* pco, SIZEL surface, const RECTL& drawBounds, TempClip& temp, bool& empty) {
  RECTL surf = {0, 0, surface.cx, surface.cy};
  RECTL draw = IntersectOrZero(drawBounds, surf);
  empty = false;
  Clip* known = ClipOf(pco);
  if (!pco || (known && known->co.iDComplexity == DC_TRIVIAL)) {
    if (Empty(draw)) {
      empty = true;
      return nullptr;
    }
    bool inside = _Inside(drawBounds, surf);
    auto c = inside ? NewClip({}, &draw) : NewClip(Region{surf}, nullptr);
    if (!c) return nullptr;
    if (!inside) c->co.iUniq = 0;
    temp.co = AdoptClip(std::move(c));
    return temp.co;
  }
  CLIPOBJ* use = pco;
  // A registered clip reaching outside the surface is cut to it once and the cut cached per
  // surface size, being remade only when a surface of another size asks; unregistered clips are
  // used as they are.
  if (known && !_Inside(known->co.rclBounds, surf)) {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    if (!known->cut || known->cutFor.cx != surface.cx || known->cutFor.cy != surface.cy) {
      auto cut = NewClip(RegionIntersectRect(known->region, surf), nullptr);
      if (!cut) return nullptr;
      // The path and fill mode carry over only when the cut is still complex, so a cut that became
      // one rectangle is enumerated as rectangles.
      if (known->path && cut->co.iDComplexity == DC_COMPLEX) {
        cut->path = known->path;
        cut->fillMode = known->fillMode;
        cut->co.iMode = TC_PATHOBJ;
      }
      // The cut is known to the engine as long as the clip it was cut from.
      if (known->cut) Clips().erase(&known->cut->co);
      known->cut = cut;
      known->cutFor = surface;
      Clips()[&cut->co] = cut;
    }
    use = &known->cut->co;
  }
  // Also empty when the clip's bounds miss the draw area or a registered clip has an empty region.
  RECTL b = IntersectOrZero(use->rclBounds, draw);
  if (Empty(b) || (ClipOf(use) && ClipOf(use)->region.empty())) {
    empty = true;
    return nullptr;
  }
  return use;
}

// A new clip handed to the caller; none, out of memory, when it could not be made.
static CLIPOBJ* _Handed(std::shared_ptr<Clip> c) {
  if (!c) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return AdoptClip(std::move(c));
}

}  // namespace qve

using namespace qve;

extern "C" {

CLIPOBJ* QvEngCreateClipRects(const RECTL* rects, ULONG count) {
  // A count of zero with no array is allowed and yields an empty DC_RECT clip.
  if (count && !rects) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Clip> c;
  try {
    c = NewClip(RegionFromRects(rects, count), nullptr);
  } catch (const std::bad_alloc&) {
    c = nullptr;
  }
  return _Handed(std::move(c));
}

CLIPOBJ* QvEngCreateClipPath(PATHOBJ* ppo, FLONG flFillMode) {
  Path* p = PathOf(ppo);
  if (!p || (flFillMode != FP_ALTERNATEMODE && flFillMode != FP_WINDINGMODE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The inside is rasterised where a page can lie.
  RECTL b = FillBounds(*p);
  RECTL limit = {0, 0, 32767, 32767};
  b = IntersectOrZero(b, limit);
  std::shared_ptr<Clip> c;
  try {
    Mask m;
    Region region;
    // Empty bounds skip the mask: the clip gets an empty region.
    if (!Empty(b)) {
      if (!m.Init(b) || !FillMask(*p, flFillMode, m)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      region = _RegionFromMask(m);
    }
    c = NewClip(std::move(region), nullptr);
    // Only a complex clip keeps a copy of the path for TC_PATHOBJ; a one-rectangle result is
    // enumerated as rectangles.
    if (c && c->co.iDComplexity == DC_COMPLEX) {
      c->path = CopyPath(*p);
      if (!c->path) c = nullptr;
      else {
        c->fillMode = flFillMode;
        c->co.iMode = TC_PATHOBJ;
      }
    }
  } catch (const std::bad_alloc&) {
    c = nullptr;
  }
  return _Handed(std::move(c));
}

void QvEngDeleteClip(CLIPOBJ* pco) {
  // Declared before the lock guard, so the clip and its cut are destroyed after the lock is
  // released; the cached cut's registry entry goes with the clip.
  std::shared_ptr<Clip> dead;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Clips().find(pco);
  if (it == Clips().end()) return;
  dead = std::move(it->second);
  Clips().erase(it);
  if (dead->cut) Clips().erase(&dead->cut->co);
}

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL, ULONG iType, ULONG iDirection, ULONG cLimit) {
  Clip* c = ClipOf(pco);
  if (!c) return 0;
  // The enumeration state is reset even for a type that is not enumerated, which then yields no
  // rectangles.
  c->order.clear();
  c->next = 0;
  c->enumerating = true;
  if (iType != CT_RECTANGLES) return 0;
  if (iDirection > CD_ANY) iDirection = CD_ANY;
  try {
    c->order = _Ordered(*c, iDirection);
  } catch (const std::bad_alloc&) {
    c->order.clear();
    return 0xFFFFFFFF;
  }
  ULONG n = (ULONG)c->order.size();
  // A cLimit of 0 means no limit; more rectangles than the limit, like running out of memory,
  // answers 0xFFFFFFFF.
  return cLimit && n > cLimit ? 0xFFFFFFFF : n;
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  // cj counts the leading count field plus the rectangles: with cj of 4 + 3 * 16 bytes, three
  // rectangles fit per call.
  if (!pul || cj < sizeof(ULONG)) return FALSE;
  auto* er = (ENUMRECTS*)pul;
  er->c = 0;
  Clip* c = ClipOf(pco);
  if (!c) return FALSE;
  // A driver that calls this without CLIPOBJ_cEnumStart gets the rectangles in CD_ANY order.
  if (!c->enumerating) CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0);
  size_t room = (cj - sizeof(ULONG)) / sizeof(RECTL);
  size_t n = std::min(room, c->order.size() - c->next);
  for (size_t i = 0; i < n; ++i) er->arcl[i] = c->order[c->next + i];
  er->c = (ULONG)n;
  c->next += n;
  // TRUE while rectangles remain after this batch; once all are handed out, further calls give
  // none and FALSE until the next start.
  return c->next < c->order.size() ? TRUE : FALSE;
}

PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
  Clip* c = ClipOf(pco);
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Path> p;
  try {
    // A winding path is handed as its region's rectangles, which fill alike under either mode:
    // the path the driver gets carries no fill mode.
    if (c->path && c->fillMode != FP_WINDINGMODE) {
      p = CopyPath(*c->path);
    } else {
      p = NewPath();
      if (p)
        for (const RECTL& r : c->region)
          if (!AddRectFigure(*p, r)) {
            p = nullptr;
            break;
          }
    }
  } catch (const std::bad_alloc&) {
    p = nullptr;
  }
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The new path starts its own enumeration at its first figure.
  p->next = 0;
  return AdoptPath(std::move(p));
}

}  // extern "C"
