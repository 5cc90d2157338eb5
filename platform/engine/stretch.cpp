// Stretched transfers: EngStretchBlt with its four modes onto engine bitmaps, unscaled
// copies through the transfer code, and device surfaces through the driver's DrvCopyBits
// (a halftone as a 1-bit bitmap).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <map>

#include "platform/engine/internal.h"
#include "platform/engine/raster.h"

namespace qve {

namespace {

bool _Refuse(DWORD code) {
  SetLastError(code);
  return false;
}

struct StretchArgs {
  SURFOBJ* dst = nullptr;
  SURFOBJ* src = nullptr;
  SURFOBJ* mask = nullptr;
  const BltClip* clip = nullptr;
  XLATEOBJ* pxlo = nullptr;
  RECTL d{};  // target, well ordered
  bool mirrorX = false, mirrorY = false;
  RECTL s{};  // source, well ordered and not empty
  POINTL maskPt{};
  ULONG mode = COLORONCOLOR;
  POINTL ht{};   // halftone origin
  POINTL abs{};  // added to target positions for the halftone phase
};

// The samples of one axis for the target positions first .. first + n - 1: the nearest
// source position and, when shrinking in a mode that combines pixels, the source span.
struct Axis {
  LONG first = 0, n = 0;
  bool box = false;
  std::vector<LONG> nearest, lo, hi;
  LONG v0 = 0, v1 = 0;  // the target positions with a sample inside the source
};

Axis _MakeAxis(LONG first, LONG n, LONG d0, int64_t dn, bool mirror, LONG s0, int64_t sn, LONG limit, bool boxMode) {
  Axis a;
  a.first = first;
  a.n = n;
  a.box = boxMode && sn > dn;
  a.nearest.resize((size_t)n);
  if (a.box) {
    a.lo.resize((size_t)n);
    a.hi.resize((size_t)n);
  }
  a.v0 = first + n;
  a.v1 = first;
  for (LONG i = 0; i < n; ++i) {
    int64_t k = (int64_t)first + i - d0;
    if (mirror) k = dn - 1 - k;
    int64_t near = s0 + ((2 * k + 1) * sn) / (2 * dn);
    bool ok = near >= 0 && near < limit;
    a.nearest[(size_t)i] = ok ? (LONG)near : -1;
    if (a.box) {
      int64_t lo = std::max<int64_t>(s0 + (k * sn) / dn, 0), hi = std::min<int64_t>(s0 + ((k + 1) * sn) / dn, limit);
      a.lo[(size_t)i] = (LONG)lo;
      a.hi[(size_t)i] = (LONG)std::max(lo, hi);
      ok = ok && lo < hi;
    }
    if (ok) {
      a.v0 = std::min(a.v0, first + i);
      a.v1 = std::max(a.v1, first + i + 1);
    }
  }
  return a;
}

// At most this many source samples per axis go into the gray of one halftoned target pixel.
constexpr LONG kBoxSamples = 8;
LONG _BoxStep(LONG lo, LONG hi) { return hi - lo > kBoxSamples ? (hi - lo + kBoxSamples - 1) / kBoxSamples : 1; }

// The target area a stretch can touch: inside the target, the clip's bounds and where the
// samples fall inside the source.
bool _Area(const StretchArgs& a, RECTL& area, Axis& ax, Axis& ay) {
  RECTL vis = Intersect(a.d, RECTL{0, 0, a.dst->sizlBitmap.cx, a.dst->sizlBitmap.cy});
  if (a.clip->complexity != DC_TRIVIAL) vis = Intersect(vis, a.clip->bounds);
  if (Empty(vis)) return false;
  bool boxMode = a.mode != COLORONCOLOR;
  ax = _MakeAxis(vis.left, vis.right - vis.left, a.d.left, (int64_t)a.d.right - a.d.left, a.mirrorX, a.s.left,
                 (int64_t)a.s.right - a.s.left, a.src->sizlBitmap.cx, boxMode);
  ay = _MakeAxis(vis.top, vis.bottom - vis.top, a.d.top, (int64_t)a.d.bottom - a.d.top, a.mirrorY, a.s.top,
                 (int64_t)a.s.bottom - a.s.top, a.src->sizlBitmap.cy, boxMode);
  area = RECTL{ax.v0, ay.v0, ax.v1, ay.v1};
  return !Empty(area);
}

// Whether every value of a source of 8 bits or less is black or white and translates to the
// target value the halftone would give it, so that an unscaled halftone is a plain copy.
bool _HalftoneIsCopy(const StretchArgs& a, const Converter& conv, const ColorReader& reader, ULONG black,
                     ULONG white) {
  ULONG sbpp = BitsPerPixel(a.src->iBitmapFormat);
  if (sbpp > 8) return false;
  for (ULONG i = 0; i < (1u << sbpp); ++i) {
    ULONG g = Gray(reader.Read(i));
    if ((g != 0 && g != 255) || conv.Map(i) != (g ? white : black)) return false;
  }
  return true;
}

// The bytes of a target row that the pixels left .. right - 1 of a piece lie in: the first
// byte, their count, the pixel offset in the first byte and the masks of the first and last.
struct _RowSpan {
  size_t b0, n;
  LONG po;
  BYTE first, last;
  _RowSpan(const RECTL& r, ULONG dbpp) {
    const uint64_t bitStart = (uint64_t)r.left * dbpp, bitEnd = (uint64_t)r.right * dbpp;
    b0 = (size_t)(bitStart >> 3);
    n = (size_t)((bitEnd - 1) >> 3) - b0 + 1;
    po = (LONG)((bitStart & 7) / dbpp);
    first = (BYTE)(0xFF >> (bitStart & 7));
    last = (BYTE)(0xFF << (7 - ((bitEnd - 1) & 7)));
  }
};

// Bits k .. k + n - 1 of a row set.
inline void _SetBits(BYTE* row, LONG k, LONG n) {
  const LONG end = k + n, b0 = k >> 3, b1 = (end - 1) >> 3;
  const BYTE head = (BYTE)(0xFF >> (k & 7)), tail = (BYTE)(0xFF << (7 - ((end - 1) & 7)));
  if (b0 == b1) {
    row[b0] |= (BYTE)(head & tail);
    return;
  }
  row[b0] |= head;
  if (b1 > b0 + 1) std::memset(row + b0 + 1, 0xFF, (size_t)(b1 - b0 - 1));
  row[b1] |= tail;
}

// Pixels k .. k + n - 1 of a row set to one value; a 1-bit row is zero there before.
void _PutRun(BYTE* row, LONG k, LONG n, ULONG bpp, ULONG v) {
  if (bpp == 1) {
    if (v & 1) _SetBits(row, k, n);
  } else if (bpp == 8) {
    std::memset(row + k, (int)(BYTE)v, (size_t)n);
  } else {
    for (LONG i = 0; i < n; ++i) PutRowPixel(row, k + i, bpp, v);
  }
}

// The bits of a 1-bit to 1-bit stretch's row, 64 at a time: the pixels of target word w
// (most significant first) in mask that sample the source's bit (a one-bit mask) of byte at.
struct _WordBits {
  LONG w, at;
  uint64_t mask;
  BYTE bit;
};

// The runs k .. k + n - 1 that sample one source pixel sx each, in the order of k, cut at the
// target's 64-bit words: the same for every row.
template <typename Run>
std::vector<_WordBits> _RunWords(const std::vector<Run>& runs) {
  std::vector<_WordBits> out;
  out.reserve(runs.size() + runs.size() / 8 + 2);
  for (const Run& run : runs)
    for (LONG k = run.k, n = run.n; n > 0;) {
      const LONG off = k & 63, take = std::min<LONG>(n, 64 - off);
      const uint64_t bits = take == 64 ? ~0ull : ((1ull << take) - 1) << (64 - off - take);
      out.push_back(_WordBits{k >> 6, run.sx >> 3, bits, (BYTE)(0x80 >> (run.sx & 7))});
      k += take;
      n -= take;
    }
  return out;
}

// One row of a 1-bit to 1-bit stretch: each word's pixels set where their source bit is set
// (clear with inverted), gathered in a register and stored whole (row holds 8 bytes beyond
// the last word's first byte); without a branch on the source's bits.
void _SetWords(BYTE* row, const std::vector<_WordBits>& words, const BYTE* src, bool inverted) {
  const uint64_t flip = inverted ? ~0ull : 0;
  uint64_t acc = 0;
  LONG at = words.front().w;
  auto store = [&](LONG w) {
    for (int b = 0; b < 8; ++b) row[(size_t)w * 8 + (size_t)b] = (BYTE)(acc >> (56 - 8 * b));
  };
  for (const _WordBits& b : words) {
    if (b.w != at) {
      store(at);
      acc = 0;
      at = b.w;
    }
    acc |= b.mask & ((uint64_t) - (uint64_t)((src[b.at] & b.bit) != 0) ^ flip);
  }
  store(at);
}

// The target bits of a 1-bit to 1-bit stretch's row that sample one group of G source pixels
// (a nibble or a byte): placed at target word w from bit `shift` on, where the group lies in
// the source row, and the table of the patterns its values give (bit 63 the first pixel).
struct _PixelGroup {
  LONG w, at;
  uint32_t shift, valueShift, table;
};

template <unsigned G>
struct _Groups {
  typedef std::array<uint64_t, 1u << G> Table;
  std::vector<_PixelGroup> groups;
  std::vector<Table> tables;
  // Groups of one table, the i-th from target pixel lead + i * step on (lead less than step),
  // step dividing 64: a whole factor; the first group (cut short by lead) and the last (no
  // longer than step) may have tables of their own. step is 0 when they are not.
  LONG step = 0, lead = 0;
};

// The runs grouped by the G source pixels they sample, when each group spans at most 64
// target pixels, there are at most half as many groups as runs (an enlarged row) and at most
// maxTables patterns; else false. Groups of the same pattern share a table (all of them at a
// whole factor).
template <unsigned G, typename Run>
bool _MakeGroups(const std::vector<Run>& runs, size_t maxTables, _Groups<G>& out) {
  typedef typename _Groups<G>::Table Table;
  constexpr LONG shift = G == 8 ? 3 : 2;
  size_t count = 0;
  for (size_t i = 0; i < runs.size(); ++i)
    if (i == 0 || runs[i].sx >> shift != runs[i - 1].sx >> shift) ++count;
  if (count * 2 > runs.size()) return false;
  out.groups.reserve(count);
  // A group's shape: each run's offset from the group's first pixel, length and pixel in the
  // group; groups of one shape have one table.
  std::map<std::array<uint32_t, G>, uint32_t> known;
  LONG lastSpan = 0;
  for (size_t i = 0; i < runs.size();) {
    size_t e = i + 1;
    while (e < runs.size() && runs[e].sx >> shift == runs[i].sx >> shift) ++e;
    const LONG k0 = runs[i].k, span = runs[e - 1].k + runs[e - 1].n - k0;
    if (span > 64) return false;
    lastSpan = span;
    std::array<uint32_t, G> shape{};
    for (size_t j = i; j < e; ++j)
      shape[j - i] =
          (uint32_t)(runs[j].k - k0) | (uint32_t)runs[j].n << 8 | (uint32_t)(runs[j].sx & (G - 1)) << 16 | 1u << 24;
    auto it = known.emplace(shape, (uint32_t)out.tables.size()).first;
    if (it->second == out.tables.size()) {
      if (out.tables.size() == maxTables) return false;
      Table t{};
      for (size_t j = i; j < e; ++j) {
        const LONG off = runs[j].k - k0, n = runs[j].n;
        const uint64_t bits = (n == 64 ? ~0ull : ((1ull << n) - 1)) << (64 - off - n);
        const unsigned bit = (1u << (G - 1)) >> (runs[j].sx & (G - 1));
        for (ULONG v = 0; v < (1u << G); ++v)
          if (v & bit) t[v] |= bits;
      }
      out.tables.push_back(t);
    }
    const uint32_t valueShift = G == 8 || (runs[i].sx & 4) ? 0u : 4u;
    out.groups.push_back(_PixelGroup{k0 >> 6, runs[i].sx >> 3, (uint32_t)(k0 & 63), valueShift, it->second});
    i = e;
  }
  auto at = [&](size_t g) { return out.groups[g].w * 64 + (LONG)out.groups[g].shift; };
  const size_t n = out.groups.size();
  const LONG step = n >= 3 ? at(2) - at(1) : 0, first = n >= 3 ? at(1) : 0;
  bool uniform = (step == 8 || step == 16 || step == 32 || step == 64) && at(0) == 0 && first <= step &&
                 lastSpan <= step;
  for (size_t g = 1; uniform && g < n; ++g)
    uniform = at(g) == first + (LONG)(g - 1) * step && (out.groups[g].table == out.groups[1].table || g + 1 == n);
  out.step = uniform ? step : 0;
  out.lead = uniform ? step - first : 0;
  return true;
}

// n bytes of a row from its words, most significant first.
inline void _StoreWords(BYTE* row, size_t n, const uint64_t* w) {
  size_t i = 0;
  for (; i * 8 + 8 <= n; ++i) {
    const uint64_t be = __builtin_bswap64(w[i]);
    std::memcpy(row + i * 8, &be, 8);
  }
  if (i * 8 < n) {
    const uint64_t be = __builtin_bswap64(w[i]);
    std::memcpy(row + i * 8, &be, n - i * 8);
  }
}

// The words of a row of uniform groups, Per groups a word, gathered as if the first group
// began lead pixels on (each word whole; the last group ored in after); then moved back by
// lead. v holds three words beyond the last group's.
template <unsigned G, int Per>
void _SetUniform(uint64_t* v, const _Groups<G>& g, const BYTE* src, unsigned flip) {
  constexpr unsigned all = (1u << G) - 1, step = 64 / Per;
  const _PixelGroup* p = g.groups.data();
  const size_t n = g.groups.size() - 1;  // the groups before the last
  const uint64_t* t = g.tables[p[1].table].data();
  auto value = [&](const _PixelGroup& e) { return (((unsigned)src[e.at] >> e.valueShift) & all) ^ flip; };
  const unsigned lead = (unsigned)g.lead;
  uint64_t acc = g.tables[p[0].table][value(p[0])] >> lead;
  size_t i = 1, j = 0;
  for (unsigned q = 1; q < (unsigned)Per && i < n; ++q, ++i) acc |= t[value(p[i])] >> (q * step);
  v[j++] = acc;
  for (; i + Per <= n; i += Per, ++j) {
    acc = 0;
    for (int q = 0; q < Per; ++q) acc |= t[value(p[i + q])] >> (q * step);
    v[j] = acc;
  }
  acc = 0;
  unsigned q = 0;
  for (; i < n; ++i, ++q) acc |= t[value(p[i])] >> (q * step);
  if (q) v[j] = acc;
  // The last group, no longer than step, at a multiple of step: inside one word.
  const size_t pos = n * step;
  v[pos >> 6] |= g.tables[p[n].table][value(p[n])] >> (pos & 63);
  if (lead)
    for (size_t k = 0; k <= pos >> 6; ++k) v[k] = v[k] << lead | v[k + 1] >> (64 - lead);
}

// One row of a 1-bit to 1-bit stretch from pixel groups: each group's pattern ored into the
// row's words (words holds three words beyond the last group's), stored as n bytes, most
// significant first.
template <unsigned G>
void _SetGroups(BYTE* row, size_t n, std::vector<uint64_t>& words, const _Groups<G>& g, const BYTE* src,
                bool inverted) {
  std::fill(words.begin(), words.end(), 0);
  constexpr unsigned all = (1u << G) - 1;
  const unsigned flip = inverted ? all : 0u;
  uint64_t* w = words.data();
  if (g.step) {
    switch (g.step) {
      case 8: _SetUniform<G, 8>(w, g, src, flip); break;
      case 16: _SetUniform<G, 4>(w, g, src, flip); break;
      case 32: _SetUniform<G, 2>(w, g, src, flip); break;
      default: _SetUniform<G, 1>(w, g, src, flip); break;
    }
    _StoreWords(row, n, w);
    return;
  }
  // The groups come in the order of their words: the current word and the next are gathered
  // in registers.
  LONG at = g.groups.front().w;
  uint64_t cur = 0, next = 0;
  for (const _PixelGroup& p : g.groups) {
    if (p.w != at) {
      w[at] = cur;
      cur = p.w == at + 1 ? next : 0;
      if (p.w != at + 1) w[at + 1] = next;
      next = 0;
      at = p.w;
    }
    const uint64_t b = g.tables[p.table][((unsigned)(src[p.at] >> p.valueShift) & all) ^ flip];
    cur |= b >> p.shift;
    if (p.shift) next |= b << (64 - p.shift);
  }
  w[at] = cur;
  w[at + 1] = next;
  _StoreWords(row, n, w);
}

// The fast road of a sampled stretch whose target value depends only on the source value:
// each target row is made once for a run of rows sampling one source row and copied to the
// rest, and each run of target pixels sampling one source pixel is set at once.
void _StretchRuns(const StretchArgs& a, const std::vector<RECTL>& pieces, const Axis& ax, const Axis& ay, ULONG dbpp,
                  ULONG sbpp, const std::vector<ULONG>& values, const Converter& conv) {
  const size_t width = (size_t)(ax.v1 - ax.v0);
  std::vector<BYTE> s(((size_t)width * dbpp + 7) / 8 + 16, 0), m(a.mask ? s.size() : 0, 0);
  for (const RECTL& r : pieces) {
    const _RowSpan span(r, dbpp);
    const size_t b0 = span.b0, n = span.n;
    const LONG po = span.po;
    // The runs of target pixels sampling one source pixel: the same on every row.
    struct Run {
      LONG k, n, sx;
    };
    std::vector<Run> runs;
    const LONG* near = ax.nearest.data() + (r.left - ax.first);
    for (LONG x = r.left; x < r.right;) {
      LONG e = x + 1;
      while (e < r.right && near[e - r.left] == near[x - r.left]) ++e;
      runs.push_back(Run{po + (x - r.left), e - x, near[x - r.left]});
      x = e;
    }
    const bool bits1 = sbpp == 1 && dbpp == 1 && !a.mask;
    // An enlarged row: a source byte at a time while its patterns are few (a whole factor has
    // one), else a nibble at a time; else by runs.
    _Groups<8> bytes;
    _Groups<4> nibbles;
    if (bits1 && !_MakeGroups(runs, 8, bytes)) {
      bytes.groups.clear();
      if (!_MakeGroups(runs, SIZE_MAX, nibbles)) nibbles.groups.clear();
    }
    const std::vector<_PixelGroup>& groups = bytes.groups.empty() ? nibbles.groups : bytes.groups;
    const std::vector<_WordBits> words = bits1 && groups.empty() ? _RunWords(runs) : std::vector<_WordBits>{};
    std::vector<uint64_t> rowWords(groups.empty() ? 0 : (size_t)groups.back().w + 4);
    LONG made = -1;  // the source row the buffers hold
    for (LONG y = r.top; y < r.bottom; ++y) {
      const LONG sy = ay.nearest[(size_t)(y - ay.first)];
      if (sy < 0) continue;
      if (sy != made) {
        made = sy;
        const BYTE* srow = Row(*a.src, sy);
        const int64_t my = (int64_t)a.maskPt.y + sy - a.s.top;
        const bool maskRow = a.mask && my >= 0 && my < a.mask->sizlBitmap.cy;
        std::memset(s.data(), 0, n);
        if (a.mask) std::memset(m.data(), 0, n);
        if (sbpp == 1 && dbpp == 1 && !a.mask) {
          // 1 bit to 1 bit: the runs whose source bit gives a set bit.
          const BYTE set = (BYTE)((values[0] & 1) | (values[1] & 1) << 1);
          if (set == 3) _SetBits(s.data(), runs.front().k, runs.back().k + runs.back().n - runs.front().k);
          if (set == 1 || set == 2) {
            if (!bytes.groups.empty()) _SetGroups(s.data(), n, rowWords, bytes, srow, set == 1);
            else if (!groups.empty()) _SetGroups(s.data(), n, rowWords, nibbles, srow, set == 1);
            else _SetWords(s.data(), words, srow, set == 1);
          }
        } else {
          for (const Run& run : runs) {
            const ULONG v = GetRowPixel(srow, run.sx, sbpp);
            _PutRun(s.data(), run.k, run.n, dbpp, sbpp <= 8 ? values[v] : conv.Map(v));
            if (a.mask) {
              const int64_t mx = (int64_t)a.maskPt.x + run.sx - a.s.left;
              if (maskRow && mx >= 0 && mx < a.mask->sizlBitmap.cx && GetRowPixel(Row(*a.mask, (LONG)my), (LONG)mx, 1))
                _PutRun(m.data(), run.k, run.n, dbpp, 0xFFFFFFFF);
            }
          }
        }
      }
      RopSpan(Row(*a.dst, y) + b0, s.data(), nullptr, a.mask ? m.data() : nullptr, n, span.first, span.last, 0xCC,
              0xAA);
    }
  }
  a.dst->iUniq++;
}

template <ULONG B>
inline ULONG _DeepValue(const BYTE* p) {
  ULONG v = (ULONG)p[0] | (ULONG)p[1] << 8;
  if constexpr (B > 2) v |= (ULONG)p[2] << 16;
  if constexpr (B > 3) v |= (ULONG)p[3] << 24;
  return v;
}

// The fast road of a sampled halftone of a source of B bytes a pixel onto one row of 1-bit
// dots (zero before): each run of samples of one value is set at once from the byte its gray
// gives every byte of the row (the screen repeats every 8 dots), and the bytes of the two
// values last read are kept, so that a pattern of two colours reads each colour's gray once.
// at(i) is the value of the row's i-th sample.
template <ULONG B, typename At>
void _HalftoneRuns(At at, LONG count, const ColorReader& reader, const ULONG cut[8], LONG phase, BYTE* s, LONG po,
                   ULONG white, ULONG black) {
  auto rowByte = [&](ULONG v) {
    const ULONG g = Gray(reader.Read(v));
    BYTE out = 0;
    for (LONG b = 0; b < 8; ++b)
      if (g > cut[(b - po + phase) & 7] ? white : black) out |= (BYTE)(0x80 >> b);
    return out;
  };
  ULONG v0 = 0, v1 = 0;
  BYTE p0 = rowByte(0), p1 = p0;
  for (LONG i = 0; i < count;) {
    const ULONG v = at(i);
    if (v != v0) {
      std::swap(v0, v1);
      std::swap(p0, p1);
      if (v != v0) {
        v0 = v;
        p0 = rowByte(v);
      }
    }
    LONG e = i + 1;
    while (e < count && at(e) == v) ++e;
    if (p0) {
      const LONG k0 = po + i, k1 = po + e, b0 = k0 >> 3, b1 = (k1 - 1) >> 3;
      const BYTE head = (BYTE)(0xFF >> (k0 & 7)), tail = (BYTE)(0xFF << (7 - ((k1 - 1) & 7)));
      if (b0 == b1) {
        s[b0] |= (BYTE)(p0 & head & tail);
      } else {
        s[b0] |= (BYTE)(p0 & head);
        if (b1 > b0 + 1) std::memset(s + b0 + 1, p0, (size_t)(b1 - b0 - 1));
        s[b1] |= (BYTE)(p0 & tail);
      }
    }
    i = e;
  }
}

// A row's samples one after another in the source (a copy at the same scale, as a pattern's
// band comes back) are read in step; any other row through its nearest positions.
template <ULONG B>
void _HalftoneDeep(const BYTE* srow, const LONG* near, bool step, LONG count, const ColorReader& reader,
                   const ULONG cut[8], LONG phase, BYTE* s, LONG po, ULONG white, ULONG black) {
  if (step && count > 0) {
    const BYTE* first = srow + (size_t)near[0] * B;
    _HalftoneRuns<B>([first](LONG i) { return _DeepValue<B>(first + (size_t)i * B); }, count, reader, cut, phase, s,
                     po, white, black);
  } else {
    _HalftoneRuns<B>([srow, near](LONG i) { return _DeepValue<B>(srow + (size_t)near[i] * B); }, count, reader, cut,
                     phase, s, po, white, black);
  }
}

bool _StretchBitmap(const StretchArgs& a) {
  const ULONG dbpp = BitsPerPixel(a.dst->iBitmapFormat), sbpp = BitsPerPixel(a.src->iBitmapFormat);
  const Converter conv = MakeConverter(a.pxlo, a.dst->iBitmapFormat);
  const bool halftone = a.mode == HALFTONE && dbpp == 1;
  ColorReader reader;
  ULONG black = 0, white = 1;
  if (halftone) {
    reader = MakeColorReader(a.pxlo, *a.src, *a.dst);
    PalDesc dpal = SurfacePalette(a.dst);
    black = Encode(dpal, Rgb{0, 0, 0});
    white = Encode(dpal, Rgb{255, 255, 255});
  }
  // Unscaled and unmirrored: the transfer code copies (the mask's 1 bits take the source).
  if (a.d.right - a.d.left == a.s.right - a.s.left && a.d.bottom - a.d.top == a.s.bottom - a.s.top && !a.mirrorX &&
      !a.mirrorY && (!halftone || _HalftoneIsCopy(a, conv, reader, black, white))) {
    BltArgs b;
    b.dst = a.dst;
    b.src = a.src;
    b.mask = a.mask;
    b.clip = a.clip;
    b.conv = conv;
    b.rect = a.d;
    b.srcPt = POINTL{a.s.left, a.s.top};
    b.maskPt = a.maskPt;
    b.rop4 = a.mask ? 0xAACC : 0xCCCC;
    return BitBltBitmap(b);
  }
  RECTL area;
  Axis ax, ay;
  if (!_Area(a, area, ax, ay)) return true;
  std::vector<RECTL> pieces = ClipPieces(area, a.clip);
  if (pieces.empty()) return true;

  std::vector<ULONG> values, grays;
  if (sbpp <= 8) {
    for (ULONG i = 0; i < (1u << sbpp); ++i) {
      values.push_back(conv.Map(i));
      if (halftone) grays.push_back(Gray(reader.Read(i)));
    }
  }
  if (!RasterPlain() && !ax.box && !ay.box) {
    // A halftone takes the fast road when each source value is black or white at every
    // screen position alike.
    bool fixed = !halftone || sbpp <= 8;
    std::vector<ULONG> runValues = values;
    for (size_t i = 0; halftone && fixed && i < grays.size(); ++i) {
      const bool white0 = DitherWhite(grays[i], DitherThreshold(0, 0));
      for (LONG t = 1; t < 64 && fixed; ++t) fixed = DitherWhite(grays[i], DitherThreshold(t & 7, t >> 3)) == white0;
      runValues[i] = white0 ? white : black;
    }
    if (fixed) {
      _StretchRuns(a, pieces, ax, ay, dbpp, sbpp, runValues, conv);
      return true;
    }
  }
  auto value = [&](const BYTE* row, LONG x) {
    ULONG v = GetRowPixel(row, x, sbpp);
    return sbpp <= 8 ? values[v] : conv.Map(v);
  };
  auto gray = [&](const BYTE* row, LONG x) {
    ULONG v = GetRowPixel(row, x, sbpp);
    return sbpp <= 8 ? grays[v] : Gray(reader.Read(v));
  };
  const bool combine = a.mode == BLACKONWHITE || a.mode == WHITEONBLACK;
  const size_t width = (size_t)(area.right - area.left);
  std::vector<BYTE> s(((size_t)width * dbpp + 7) / 8 + 16, 0), m(a.mask ? s.size() : 0, 0);
  // The dots of a deep source's halftone rows, eight rows back: a row whose samples and
  // screen are those of the row eight above (a pattern's tile, a drawing's flat areas) takes
  // its dots.
  const bool deepRoad = halftone && sbpp > 8 && !RasterPlain() && !ax.box && !ay.box && !a.mask;
  struct Made {
    LONG y, sy;
    ULONG cut[8];
  };
  Made made[8];
  std::vector<BYTE> madeDots(deepRoad ? 8 * s.size() : 0);

  for (const RECTL& r : pieces) {
    const _RowSpan span(r, dbpp);
    const size_t b0 = span.b0, n = span.n;
    const LONG po = span.po;
    // The piece's samples one after another in the source, on every row alike.
    bool step = true;
    for (LONG x = r.left + 1; x < r.right && step; ++x)
      step = ax.nearest[(size_t)(x - ax.first)] == ax.nearest[(size_t)(x - 1 - ax.first)] + 1;
    // The source bytes the piece's rows sample.
    const LONG n0 = ax.nearest[(size_t)(r.left - ax.first)], n1 = ax.nearest[(size_t)(r.right - 1 - ax.first)];
    const size_t from = (size_t)std::min(n0, n1) * sbpp / 8, bytes = ((size_t)std::abs(n1 - n0) + 1) * sbpp / 8;
    for (Made& e : made) e.y = INT_MIN;
    for (LONG y = r.top; y < r.bottom; ++y) {
      const size_t iy = (size_t)(y - ay.first);
      const LONG sy = ay.nearest[iy];
      LONG ylo = sy, yhi = sy + 1;
      if (ay.box) {
        ylo = ay.lo[iy];
        yhi = ay.hi[iy];
      }
      if (ylo < 0 || ylo >= yhi) continue;
      const BYTE* srow = Row(*a.src, sy >= 0 ? sy : ylo);
      if (halftone && !ax.box && !ay.box && !a.mask) {
        // Sampled halftone onto 1 bit: gray of each sample against the screen, eight dots a byte.
        // Deeper sources keep the gray of the last value read: their areas are mostly uniform.
        const LONG ty = y + a.abs.y - a.ht.y, tx = a.abs.x - a.ht.x;
        // The gray above which each of the row's eight screen positions is white.
        ULONG cut[8];
        for (LONG c = 0; c < 8; ++c) cut[c] = (2u * DitherThreshold(c, ty) + 1u) * 255u / 128u;
        std::memset(s.data(), 0, n);
        const LONG* near = ax.nearest.data() + (r.left - ax.first);
        if (deepRoad) {
          Made& e = made[y & 7];
          BYTE* dots = madeDots.data() + (size_t)(y & 7) * s.size();
          if (e.y == y - 8 && std::memcmp(e.cut, cut, sizeof cut) == 0 &&
              (e.sy == sy || std::memcmp(Row(*a.src, e.sy) + from, srow + from, bytes) == 0)) {
            std::memcpy(s.data(), dots, n);
          } else {
            auto deep = sbpp == 16 ? _HalftoneDeep<2> : sbpp == 24 ? _HalftoneDeep<3> : _HalftoneDeep<4>;
            deep(srow, near, step, r.right - r.left, reader, cut, r.left + tx, s.data(), po, white, black);
            std::memcpy(dots, s.data(), n);
            std::memcpy(e.cut, cut, sizeof cut);
            e.sy = sy;
          }
          e.y = y;
          RopSpan(Row(*a.dst, y) + b0, s.data(), nullptr, nullptr, n, span.first, span.last, 0xCC, 0xCC);
          continue;
        }
        ULONG lastV = 0, lastG = sbpp > 8 ? Gray(reader.Read(0)) : 0;
        for (LONG x = r.left; x < r.right; ++x) {
          const LONG sx = near[x - r.left];
          const ULONG v = sbpp == 8 ? srow[sx] : GetRowPixel(srow, sx, sbpp);
          ULONG g;
          if (sbpp <= 8) {
            g = grays[v];
          } else {
            if (v != lastV) {
              lastV = v;
              lastG = Gray(reader.Read(v));
            }
            g = lastG;
          }
          const ULONG dot = g > cut[(x + tx) & 7] ? white : black;
          const LONG k = po + (x - r.left);
          if (dot) s[(size_t)k >> 3] |= (BYTE)(0x80 >> (k & 7));
        }
        RopSpan(Row(*a.dst, y) + b0, s.data(), nullptr, nullptr, n, span.first, span.last, 0xCC, 0xCC);
        continue;
      }
      for (LONG x = r.left; x < r.right; ++x) {
        const size_t ix = (size_t)(x - ax.first);
        const LONG sx = ax.nearest[ix];
        LONG xlo = sx, xhi = sx + 1;
        if (ax.box) {
          xlo = ax.lo[ix];
          xhi = ax.hi[ix];
        }
        ULONG v;
        if (halftone) {
          ULONG g;
          if (ax.box || ay.box) {
            // The gray of a span wider than kBoxSamples is averaged over even steps, so that
            // the work of a pixel is bounded however far the source is shrunk.
            const LONG xstep = _BoxStep(xlo, xhi), ystep = _BoxStep(ylo, yhi);
            uint64_t sum = 0, cnt = 0;
            for (LONG yy = ylo; yy < yhi; yy += ystep) {
              const BYTE* row = Row(*a.src, yy);
              for (LONG xx = xlo; xx < xhi; xx += xstep) {
                sum += gray(row, xx);
                ++cnt;
              }
            }
            g = cnt ? (ULONG)((sum + cnt / 2) / cnt) : 0;
          } else {
            g = gray(srow, sx);
          }
          v = DitherWhite(g, DitherThreshold(x + a.abs.x - a.ht.x, y + a.abs.y - a.ht.y)) ? white : black;
        } else if (combine && (ax.box || ay.box)) {
          v = a.mode == BLACKONWHITE ? 0xFFFFFFFF : 0;
          for (LONG yy = ylo; yy < yhi; ++yy) {
            const BYTE* row = Row(*a.src, yy);
            for (LONG xx = xlo; xx < xhi; ++xx) v = a.mode == BLACKONWHITE ? v & value(row, xx) : v | value(row, xx);
          }
        } else {
          v = value(srow, sx >= 0 ? sx : xlo);
        }
        PutRowPixel(s.data(), po + (x - r.left), dbpp, v);
        if (a.mask) {
          // The mask at the source's scale: its bit at the nearest source position.
          int64_t mx = (int64_t)a.maskPt.x + (sx >= 0 ? sx : xlo) - a.s.left;
          int64_t my = (int64_t)a.maskPt.y + (sy >= 0 ? sy : ylo) - a.s.top;
          bool on = mx >= 0 && my >= 0 && mx < a.mask->sizlBitmap.cx && my < a.mask->sizlBitmap.cy &&
                    GetRowPixel(Row(*a.mask, (LONG)my), (LONG)mx, 1);
          PutRowPixel(m.data(), po + (x - r.left), dbpp, on ? 0xFFFFFFFF : 0);
        }
      }
      RopSpan(Row(*a.dst, y) + b0, s.data(), nullptr, a.mask ? m.data() : nullptr, n, span.first, span.last, 0xCC,
              0xAA);
    }
  }
  a.dst->iUniq++;
  return true;
}

// A stretch onto a device surface: drawn in an engine bitmap (1 bit for a halftone, else the
// device's format), read back first when a mask leaves parts of the target, and handed back
// through DrvCopyBits with the caller's clip.
bool _StretchDevice(StretchArgs a, CLIPOBJ* pco) {
  auto copy = (PFN_DrvCopyBits)HookedEntry(a.dst, HOOK_COPYBITS, INDEX_DrvCopyBits);
  if (!copy || !BitsPerPixel(a.dst->iBitmapFormat)) return _Refuse(ERROR_NOT_SUPPORTED);
  HandBackDepth depth;
  if (!depth.ok) return _Refuse(ERROR_NOT_SUPPORTED);
  RECTL area;
  Axis ax, ay;
  if (!_Area(a, area, ax, ay)) return true;
  const bool halftone = a.mode == HALFTONE;
  PalDesc devPal = SurfacePalette(a.dst), mono = DefaultPalette(BMF_1BPP);
  TempBitmap tmp(area.right - area.left, area.bottom - area.top, halftone ? BMF_1BPP : a.dst->iBitmapFormat,
                 halftone ? &mono : &devPal);
  if (!tmp) return _Refuse(ERROR_NOT_ENOUGH_MEMORY);
  RECTL whole = {0, 0, area.right - area.left, area.bottom - area.top};
  POINTL zero = {0, 0};
  if (a.mask) {
    POINTL at = {area.left, area.top};
    if (!copy(tmp.so, a.dst, nullptr, nullptr, &whole, &at)) return false;
  }
  BltClip moved = MovedClip(*a.clip, -area.left, -area.top);
  StretchArgs in = a;
  in.dst = tmp.so;
  in.clip = &moved;
  in.d = RECTL{a.d.left - area.left, a.d.top - area.top, a.d.right - area.left, a.d.bottom - area.top};
  in.abs = POINTL{a.abs.x + area.left, a.abs.y + area.top};
  if (!_StretchBitmap(in)) return _Refuse(ERROR_NOT_ENOUGH_MEMORY);
  XLATEOBJ* back = halftone ? NewXlate(mono, devPal) : TrivialXlate();
  if (!back) return _Refuse(ERROR_NOT_ENOUGH_MEMORY);
  bool ok = copy(a.dst, tmp.so, pco, back, &area, &zero) != FALSE;
  if (halftone) DeleteXlate(back);
  return ok;
}

// A stretch onto a journal: drawn now into a bitmap of the area in the journal's format, with
// a 1-bit bitmap of where it draws (the same stretch of a source of ones under the mask), and
// recorded as a masked copy of the two.
bool _StretchJournal(const StretchArgs& a) {
  RECTL area;
  Axis ax, ay;
  if (!_Area(a, area, ax, ay)) return true;
  LONG w = area.right - area.left, h = area.bottom - area.top;
  PalDesc pal = SurfacePalette(a.dst), mono = DefaultPalette(BMF_1BPP);
  auto rec = std::make_shared<JournalBlt>();
  rec->src = std::make_unique<TempBitmap>(w, h, a.dst->iBitmapFormat, &pal);
  rec->mask = std::make_unique<TempBitmap>(w, h, BMF_1BPP, &mono);
  TempBitmap ones(a.src->sizlBitmap.cx, a.src->sizlBitmap.cy, BMF_1BPP, &mono);
  if (!*rec->src || !*rec->mask || !ones) return false;
  RECTL all = {0, 0, a.src->sizlBitmap.cx, a.src->sizlBitmap.cy};
  FillRect(*ones.so, all, 1);
  BltClip none;
  StretchArgs in = a;
  in.dst = rec->src->so;
  in.mask = nullptr;
  in.clip = &none;
  in.d = RECTL{a.d.left - area.left, a.d.top - area.top, a.d.right - area.left, a.d.bottom - area.top};
  in.abs = POINTL{a.abs.x + area.left, a.abs.y + area.top};
  if (!_StretchBitmap(in)) return false;
  in.dst = rec->mask->so;
  in.src = ones.so;
  in.mask = a.mask;
  in.pxlo = nullptr;
  if (!_StretchBitmap(in)) return false;
  rec->clip = *a.clip;
  rec->rect = area;
  rec->rop4 = 0xAACC;
  return RecordJournalBlt(a.dst, std::move(rec));
}

}  // namespace

}  // namespace qve

using namespace qve;

extern "C" {

static BOOL _EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* /*pca*/, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  if (!psoDest || !prclDest || !prclSrc || !BitsPerPixel(psoDest->iBitmapFormat) || !IsBitmap(psoSrc) ||
      iMode < BLACKONWHITE || iMode > HALFTONE)
    return _Refuse(ERROR_INVALID_PARAMETER);
  if (!InRange(*prclDest) || !InRange(*prclSrc) || !InRange(pptlMask) || !InRange(pptlHTOrg))
    return _Refuse(ERROR_INVALID_PARAMETER);
  if (psoMask && (!IsBitmap(psoMask) || psoMask->iBitmapFormat != BMF_1BPP)) return _Refuse(ERROR_INVALID_PARAMETER);
  StretchArgs a;
  a.dst = psoDest;
  a.src = psoSrc;
  a.mask = psoMask;
  a.pxlo = pxlo;
  a.mode = iMode;
  a.maskPt = pptlMask ? *pptlMask : POINTL{0, 0};
  a.ht = pptlHTOrg ? *pptlHTOrg : POINTL{0, 0};
  const RECTL& d = *prclDest;
  const RECTL& s = *prclSrc;
  a.mirrorX = d.right < d.left;
  a.mirrorY = d.bottom < d.top;
  a.d = RECTL{std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right),
              std::max(d.top, d.bottom)};
  // A reversed source mirrors like a reversed target.
  a.mirrorX ^= s.right < s.left;
  a.mirrorY ^= s.bottom < s.top;
  a.s = RECTL{std::min(s.left, s.right), std::min(s.top, s.bottom), std::max(s.left, s.right),
              std::max(s.top, s.bottom)};
  if (Empty(a.s)) return _Refuse(ERROR_INVALID_PARAMETER);
  if (Empty(a.d)) return TRUE;
  BltClip clip;
  if (!ReadClip(pco, clip)) return _Refuse(ERROR_INVALID_PARAMETER);
  a.clip = &clip;
  if (psoDest->iType == STYPE_JOURNAL) return _StretchJournal(a) ? TRUE : _Refuse(ERROR_NOT_ENOUGH_MEMORY);
  if (psoDest->iType == STYPE_DEVICE || !psoDest->pvScan0) return _StretchDevice(a, pco) ? TRUE : FALSE;
  if (psoDest->iType != STYPE_BITMAP) return _Refuse(ERROR_NOT_SUPPORTED);
  return _StretchBitmap(a) ? TRUE : _Refuse(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  return qve::Shield([&]() -> BOOL {
    try {
      return _EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
    } catch (...) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }, (BOOL)FALSE);
}

}  // extern "C"
