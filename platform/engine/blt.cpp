// Bit-block transfers: EngBitBlt and EngCopyBits onto engine bitmaps, in a plain
// pixel-by-pixel form and a fast row form (source, pattern and mask rows laid out like the
// target's row, then the kernel), and onto device surfaces through the driver's DrvCopyBits.
#include <algorithm>

#include "platform/engine/raster.h"

namespace qve {

namespace {

thread_local int t_handBack = 0;

inline uint64_t _Be64(const BYTE* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
inline void _PutBe64(BYTE* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// The parts of a transfer that the row code needs, fixed for the whole call.
struct Plan {
  const BltArgs* a;
  BYTE fg, bg;
  bool useS, useP, masked;
  ULONG dbpp, sbpp;
  LONG dxs, dys, dxm, dym;  // source and mask positions relative to the target's
  std::vector<ULONG> lut;   // translated values of every index of a source of 8 bits or less
};

// Source pixels count..count+n of row sy laid out like the target's row: pixel k at bit
// obit + k * dbpp of out.
void _FetchSource(const Plan& pl, BYTE* out, unsigned obit, LONG sx, LONG sy, LONG count) {
  const SURFOBJ& src = *pl.a->src;
  const BYTE* row = Row(src, sy);
  const size_t rowBytes = RowBytes(src);
  const ULONG sbpp = pl.sbpp, dbpp = pl.dbpp;
  const size_t nOut = (obit + (size_t)count * dbpp + 7) / 8;
  const LONG po = (LONG)(obit / dbpp);
  if (sbpp == 1 && dbpp == 1) {
    ULONG v0 = pl.lut[0] & 1, v1 = pl.lut[1] & 1;
    if (v0 == v1) {
      std::memset(out, v0 ? 0xFF : 0x00, nOut);
      return;
    }
    CopyBitRun(out, obit, row, rowBytes, sx, (size_t)count);
    if (v0) {
      // Eight bytes at a time, then the rest.
      size_t i = 0;
      for (; i + 8 <= nOut; i += 8) {
        uint64_t w;
        std::memcpy(&w, out + i, 8);
        w = ~w;
        std::memcpy(out + i, &w, 8);
      }
      for (; i < nOut; ++i) out[i] = (BYTE)~out[i];
    }
    return;
  }
  if (sbpp == dbpp && pl.a->conv.kind == Converter::Identity) {
    if (dbpp >= 8)
      std::memcpy(out, row + (size_t)sx * (dbpp / 8), (size_t)count * (dbpp / 8));
    else
      CopyBitRun(out, obit, row, rowBytes, (int64_t)sx * dbpp, (size_t)count * dbpp);
    return;
  }
  if (!pl.lut.empty()) {
    const ULONG* lut = pl.lut.data();
    if (dbpp == 1) {
      std::memset(out, 0, nOut);
      for (LONG k = 0; k < count; ++k) {
        size_t bit = obit + (size_t)k;
        if (lut[GetRowPixel(row, sx + k, sbpp)] & 1) out[bit >> 3] |= (BYTE)(0x80 >> (bit & 7));
      }
    } else if (dbpp == 24) {
      for (LONG k = 0; k < count; ++k) {
        ULONG v = lut[GetRowPixel(row, sx + k, sbpp)];
        out[3 * k] = (BYTE)v;
        out[3 * k + 1] = (BYTE)(v >> 8);
        out[3 * k + 2] = (BYTE)(v >> 16);
      }
    } else {
      for (LONG k = 0; k < count; ++k) PutRowPixel(out, po + k, dbpp, lut[GetRowPixel(row, sx + k, sbpp)]);
    }
    return;
  }
  // Deep sources: translate each value, remembering the last one for runs of a colour.
  ULONG lastIn = 0, lastOut = pl.a->conv.Map(0);
  if (dbpp == 1) std::memset(out, 0, nOut);
  for (LONG k = 0; k < count; ++k) {
    ULONG v = GetRowPixel(row, sx + k, sbpp);
    if (v != lastIn) {
      lastIn = v;
      lastOut = pl.a->conv.Map(v);
    }
    PutRowPixel(out, po + k, dbpp, lastOut);
  }
}

// Whether the count bits from the row's first are all clear (0), all set (1) or both (-1).
int _Whole(const BYTE* bits, LONG count) {
  const int v = bits[0] >> 7;
  const BYTE e = v ? 0xFF : 0x00;
  const LONG full = count / 8, rest = count % 8;
  for (LONG k = 0; k < full; ++k)
    if (bits[k] != e) return -1;
  if (rest && ((bits[full] ^ e) & (BYTE)(0xFF << (8 - rest)))) return -1;
  return v;
}

// Mask bits laid out like the target's row: each bit widened to a pixel of all ones or zeros.
// whole is 1 or 0 (and out untouched) for a row of deep pixels that the mask takes whole or
// not at all, else -1.
void _FetchMask(const Plan& pl, BYTE* out, BYTE* bits, unsigned obit, LONG mx, LONG my, LONG count, int* whole) {
  const SURFOBJ& m = *pl.a->mask;
  const BYTE* row = Row(m, my);
  *whole = -1;
  if (pl.dbpp == 1) {
    CopyBitRun(out, obit, row, RowBytes(m), mx, (size_t)count);
    return;
  }
  CopyBitRun(bits, 0, row, RowBytes(m), mx, (size_t)count);
  const ULONG bytes = pl.dbpp / 8;
  if (bytes && (*whole = _Whole(bits, count)) >= 0) return;
  if (bytes) {
    // Eight pixels of one mask byte at a time: most bytes are all clear or all set.
    for (LONG k = 0; k < count; k += 8) {
      const BYTE b = bits[k >> 3];
      BYTE* o = out + (size_t)k * bytes;
      const LONG n = std::min<LONG>(8, count - k);
      if (b == 0x00 || b == 0xFF) {
        std::memset(o, b, (size_t)n * bytes);
        continue;
      }
      for (LONG i = 0; i < n; ++i, o += bytes) {
        const BYTE v = (b >> (7 - i)) & 1 ? 0xFF : 0x00;
        for (ULONG j = 0; j < bytes; ++j) o[j] = v;
      }
    }
    return;
  }
  // 4 bits per pixel: nibbles from the pixel offset.
  const LONG po = (LONG)(obit / 4);
  std::memset(out, 0, ((size_t)(po + count) * 4 + 7) / 8);
  for (LONG k = 0; k < count; ++k)
    if ((bits[k >> 3] >> (7 - (k & 7))) & 1) PutRowPixel(out, po + k, 4, 0xF);
}

// Copies nbits bits from src (bit sbit on, srcBytes readable) to dst from bit dbit on, leaving
// dst's other bits as they are.
void _PutBitRun(BYTE* dst, size_t dbit, const BYTE* src, size_t srcBytes, int64_t sbit, size_t nbits,
                std::vector<BYTE>& tmp) {
  BYTE* d = dst + dbit / 8;
  const unsigned o = (unsigned)(dbit & 7);
  const size_t nOut = (o + nbits + 7) / 8;
  if (tmp.size() < nOut + 8) tmp.resize(nOut + 8);
  CopyBitRun(tmp.data(), o, src, srcBytes, sbit, nbits);
  const BYTE head = (BYTE)(0xFF >> o), tail = (BYTE)(0xFF << (7 - ((o + nbits - 1) & 7)));
  if (nOut == 1) {
    const BYTE m = (BYTE)(head & tail);
    d[0] = (BYTE)((d[0] & ~m) | (tmp[0] & m));
    return;
  }
  d[0] = (BYTE)((d[0] & ~head) | (tmp[0] & head));
  if (nOut > 2) std::memcpy(d + 1, tmp.data() + 1, nOut - 2);
  d[nOut - 1] = (BYTE)((d[nOut - 1] & ~tail) | (tmp[nOut - 1] & tail));
}

// Pattern rows laid out like the target's rows over the bytes the call touches, made once
// per row of the brush.
struct PatternRows {
  const BltBrush* b = nullptr;
  POINTL org{};
  ULONG dbpp = 1;
  size_t base = 0, nb = 0;  // first byte and byte count of the target rows covered
  std::vector<std::vector<BYTE>> rows;
  void Init(const BltBrush* brush, POINTL o, ULONG bpp, const RECTL& r) {
    b = brush;
    org = o;
    dbpp = bpp;
    base = (size_t)((uint64_t)r.left * bpp / 8);
    nb = (size_t)(((uint64_t)r.right * bpp - 1) / 8) - base + 1;
    rows.assign((size_t)b->h, {});
  }
  std::vector<BYTE> tmp;
  const BYTE* At(LONG y) {
    LONG py = (LONG)(((int64_t)y - org.y) % b->h);
    if (py < 0) py += b->h;
    std::vector<BYTE>& row = rows[(size_t)py];
    if (row.empty()) {
      row.assign(nb + 8, 0);
      LONG first = (LONG)(base * 8 / dbpp), n = (LONG)(nb * 8 / dbpp);
      if (RasterPlain() || b->bpp != dbpp) {
        for (LONG k = 0; k < n; ++k) PutRowPixel(row.data(), k, dbpp, b->Pixel(first + k, y, org));
        return row.data();
      }
      // The brush's row in runs from where the first pixel falls in it, wrapping at its width.
      const BYTE* brow = b->bits.data() + (size_t)py * b->stride;
      LONG px = (LONG)(((int64_t)first - org.x) % b->w);
      if (px < 0) px += b->w;
      for (LONG k = 0; k < n; px = 0) {
        const LONG c = std::min<LONG>(n - k, b->w - px);
        if (dbpp % 8 == 0) std::memcpy(row.data() + (size_t)k * (dbpp / 8), brow + (size_t)px * (dbpp / 8), (size_t)c * (dbpp / 8));
        else _PutBitRun(row.data(), (size_t)k * dbpp, brow, b->stride, (int64_t)px * dbpp, (size_t)c * dbpp, tmp);
        k += c;
      }
    }
    return row.data();
  }
};

// The rectangle of a transfer cut to the target, the source and the mask (false: empty).
bool _Cut(const BltArgs& a, const Plan& pl, RECTL& r) {
  int64_t l = a.rect.left, t = a.rect.top, rt = a.rect.right, b = a.rect.bottom;
  auto cutTo = [&](const SURFOBJ& so, int64_t dx, int64_t dy) {
    l = std::max(l, -dx);
    t = std::max(t, -dy);
    rt = std::min(rt, (int64_t)so.sizlBitmap.cx - dx);
    b = std::min(b, (int64_t)so.sizlBitmap.cy - dy);
  };
  cutTo(*a.dst, 0, 0);
  if (pl.useS) cutTo(*a.src, pl.dxs, pl.dys);
  if (pl.masked) cutTo(*a.mask, pl.dxm, pl.dym);
  if (l >= rt || t >= b) return false;
  r = RECTL{(LONG)l, (LONG)t, (LONG)rt, (LONG)b};
  return true;
}

void _PlainRect(const Plan& pl, const RECTL& r) {
  const BltArgs& a = *pl.a;
  const ULONG vmask = ValueMask(pl.dbpp);
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE* drow = Row(*a.dst, y);
    for (LONG x = r.left; x < r.right; ++x) {
      ULONG d = GetRowPixel(drow, x, pl.dbpp);
      ULONG s = pl.useS ? a.conv.Map(GetRowPixel(Row(*a.src, y + pl.dys), x + pl.dxs, pl.sbpp)) : 0;
      ULONG p = pl.useP ? a.brush->Pixel(x, y, a.brushOrg) : 0;
      ULONG m = pl.masked ? GetRowPixel(Row(*a.mask, y + pl.dym), x + pl.dxm, 1) : 1;
      PutRowPixel(drow, x, pl.dbpp, RopPixel(m ? pl.fg : pl.bg, p, s, d, pl.dbpp) & vmask);
    }
  }
}

struct RowBuffers {
  std::vector<BYTE> s, m, bits;
};

void _FastRect(const Plan& pl, const RECTL& r, PatternRows* pat, RowBuffers& buf) {
  const BltArgs& a = *pl.a;
  const uint64_t bitStart = (uint64_t)r.left * pl.dbpp, bitEnd = (uint64_t)r.right * pl.dbpp;
  const size_t b0 = (size_t)(bitStart >> 3), n = (size_t)((bitEnd - 1) >> 3) - b0 + 1;
  const unsigned obit = (unsigned)(bitStart & 7);
  const BYTE first = (BYTE)(0xFF >> obit), last = (BYTE)(0xFF << (7 - ((bitEnd - 1) & 7)));
  const LONG count = r.right - r.left;
  if (pl.useS && buf.s.size() < n + 8) buf.s.assign(n + 8, 0);
  if (pl.masked && buf.m.size() < n + 8) {
    buf.m.assign(n + 8, 0);
    buf.bits.assign((size_t)count / 8 + 9, 0);
  }
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE* d = Row(*a.dst, y) + b0;
    const BYTE* s = nullptr;
    const BYTE* p = nullptr;
    const BYTE* m = nullptr;
    if (pl.useS) {
      _FetchSource(pl, buf.s.data(), obit, r.left + pl.dxs, y + pl.dys, count);
      s = buf.s.data();
    }
    if (pl.useP) p = pat->At(y) + (b0 - pat->base);
    BYTE fg = pl.fg, bg = pl.bg;
    if (pl.masked) {
      int whole;
      _FetchMask(pl, buf.m.data(), buf.bits.data(), obit, r.left + pl.dxm, y + pl.dym, count, &whole);
      m = buf.m.data();
      // A row the mask takes whole or not at all is one code's row.
      if (whole >= 0) {
        fg = bg = whole ? pl.fg : pl.bg;
        m = nullptr;
      }
    }
    BYTE e0 = d[0], e1 = d[n - 1];
    RopRowFast(d, s, p, m, n, fg, bg);
    d[0] = (BYTE)((d[0] & first) | (e0 & ~first));
    d[n - 1] = (BYTE)((d[n - 1] & last) | (e1 & ~last));
  }
}

}  // namespace

std::vector<RECTL> ClipPieces(const RECTL& r, const BltClip* clip) {
  std::vector<RECTL> out;
  if (!clip || clip->complexity == DC_TRIVIAL) {
    out.push_back(r);
  } else if (clip->complexity == DC_RECT) {
    RECTL c = Intersect(r, clip->bounds);
    if (!Empty(c)) out.push_back(c);
  } else {
    for (const RECTL& cr : clip->rects) {
      RECTL c = Intersect(r, cr);
      if (!Empty(c)) out.push_back(c);
    }
  }
  return out;
}

BltClip MovedClip(const BltClip& c, LONG dx, LONG dy) {
  BltClip m = c;
  auto sat = [](int64_t v) { return (LONG)std::clamp<int64_t>(v, -0x7FFFFFFF, 0x7FFFFFFF); };
  auto mv = [&](RECTL& r) {
    r.left = sat((int64_t)r.left + dx);
    r.right = sat((int64_t)r.right + dx);
    r.top = sat((int64_t)r.top + dy);
    r.bottom = sat((int64_t)r.bottom + dy);
  };
  if (m.complexity != DC_TRIVIAL) mv(m.bounds);
  for (RECTL& r : m.rects) mv(r);
  return m;
}

void RopSpan(BYTE* d, const BYTE* s, const BYTE* p, const BYTE* m, size_t n, BYTE first, BYTE last, BYTE fg,
             BYTE bg) {
  BYTE e0 = d[0], e1 = d[n - 1];
  (RasterPlain() ? RopRowPlain : RopRowFast)(d, s, p, m, n, fg, bg);
  d[0] = (BYTE)((d[0] & first) | (e0 & ~first));
  d[n - 1] = (BYTE)((d[n - 1] & last) | (e1 & ~last));
}

void CopyBitRun(BYTE* dst, unsigned dbit, const BYTE* src, size_t srcBytes, int64_t sbit, size_t nbits) {
  const size_t nOut = (dbit + nbits + 7) / 8;
  // Byte i of dst takes source bits o + 8i .. o + 8i + 7.
  const int64_t o = sbit - (int64_t)dbit;
  const int64_t q0 = o >= 0 ? o / 8 : -((-o + 7) / 8);
  const unsigned r = (unsigned)(o - q0 * 8);
  auto at = [&](int64_t q) -> unsigned { return q >= 0 && (uint64_t)q < srcBytes ? src[q] : 0u; };
  size_t i = 0;
  if (r == 0) {
    for (; i < nOut && q0 + (int64_t)i < 0; ++i) dst[i] = 0;
    if (i < nOut && q0 + (int64_t)i < (int64_t)srcBytes) {
      size_t c = std::min(nOut - i, (size_t)((int64_t)srcBytes - (q0 + (int64_t)i)));
      std::memcpy(dst + i, src + q0 + (int64_t)i, c);
      i += c;
    }
    for (; i < nOut; ++i) dst[i] = 0;
    return;
  }
  // Edges byte by byte, the middle eight bytes at a time where nine source bytes are there.
  for (; i < nOut && q0 + (int64_t)i < 0; ++i) dst[i] = (BYTE)((at(q0 + i) << r) | (at(q0 + i + 1) >> (8 - r)));
  for (; i + 8 <= nOut && q0 + (int64_t)i + 8 < (int64_t)srcBytes; i += 8) {
    const BYTE* q = src + q0 + (int64_t)i;
    _PutBe64(dst + i, (_Be64(q) << r) | (uint64_t)(q[8] >> (8 - r)));
  }
  for (; i < nOut; ++i) dst[i] = (BYTE)((at(q0 + i) << r) | (at(q0 + i + 1) >> (8 - r)));
}

void SolidBrush(ULONG value, ULONG bpp, BltBrush& out) {
  out.w = out.h = 1;
  out.bpp = bpp;
  out.stride = 4;
  out.bits.assign(4, 0);
  PutRowPixel(out.bits.data(), 0, bpp, value & ValueMask(bpp));
}

bool BitBltBitmap(const BltArgs& in) {
  BltArgs a = in;
  Plan pl{};
  pl.a = &a;
  pl.fg = (BYTE)a.rop4;
  pl.bg = (BYTE)(a.rop4 >> 8);
  pl.masked = pl.fg != pl.bg;
  pl.useS = RopUsesS(pl.fg) || RopUsesS(pl.bg);
  pl.useP = RopUsesP(pl.fg) || RopUsesP(pl.bg);
  pl.dbpp = BitsPerPixel(a.dst->iBitmapFormat);
  pl.sbpp = pl.useS ? BitsPerPixel(a.src->iBitmapFormat) : 0;
  pl.dxs = a.srcPt.x - a.rect.left;
  pl.dys = a.srcPt.y - a.rect.top;
  pl.dxm = a.maskPt.x - a.rect.left;
  pl.dym = a.maskPt.y - a.rect.top;
  if (pl.useP && (!a.brush || a.brush->w <= 0 || a.brush->h <= 0 || a.brush->bpp != pl.dbpp)) return false;
  RECTL r;
  if (!_Cut(a, pl, r)) return true;
  std::vector<RECTL> pieces = ClipPieces(r, a.clip);
  if (pieces.empty()) return true;

  // A source sharing the target's bits is copied first, so that no piece reads what another
  // piece already wrote.
  std::unique_ptr<TempBitmap> copy;
  if (pl.useS && a.src->pvBits == a.dst->pvBits) {
    LONG sx = r.left + pl.dxs, sy = r.top + pl.dys, w = r.right - r.left, h = r.bottom - r.top;
    copy = std::make_unique<TempBitmap>(w, h, a.src->iBitmapFormat, nullptr);
    if (!*copy) return false;
    for (LONG y = 0; y < h; ++y)
      CopyBitRun(Row(*copy->so, y), 0, Row(*a.src, sy + y), RowBytes(*a.src), (int64_t)sx * pl.sbpp,
                 (size_t)w * pl.sbpp);
    a.src = copy->so;
    pl.dxs = -r.left;
    pl.dys = -r.top;
  }
  if (pl.useS && pl.sbpp <= 8) {
    pl.lut.resize((size_t)1 << pl.sbpp);
    for (ULONG i = 0; i < pl.lut.size(); ++i) pl.lut[i] = a.conv.Map(i);
  }

  if (RasterPlain()) {
    for (const RECTL& piece : pieces) _PlainRect(pl, piece);
  } else {
    PatternRows pat;
    if (pl.useP) pat.Init(a.brush, a.brushOrg, pl.dbpp, r);
    RowBuffers buf;
    for (const RECTL& piece : pieces) _FastRect(pl, piece, &pat, buf);
  }
  a.dst->iUniq++;
  return true;
}

bool RecordJournalBlt(SURFOBJ* journal, std::shared_ptr<JournalBlt> b) {
  auto s = SurfaceOf(journal);
  if (!s || s->so.iType != STYPE_JOURNAL) return false;
  RECTL r = b->rect;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  s->journal.push_back(JournalOp{JournalOp::Draw, r, 0, std::move(b)});
  return true;
}

void JournalBlt::Play(SURFOBJ& target, const RECTL& band) const {
  const JournalBlt& b = *this;
  BltClip clip = MovedClip(b.clip, -band.left, -band.top);
  BltArgs a;
  a.dst = &target;
  a.src = b.src ? b.src->so : nullptr;
  a.mask = b.mask ? b.mask->so : nullptr;
  a.clip = &clip;
  a.conv.mask = ValueMask(BitsPerPixel(target.iBitmapFormat));
  a.rect = RECTL{b.rect.left - band.left, b.rect.top - band.top, b.rect.right - band.left, b.rect.bottom - band.top};
  a.brush = b.hasBrush ? &b.brush : nullptr;
  a.brushOrg = POINTL{b.brushOrg.x - band.left, b.brushOrg.y - band.top};
  a.rop4 = b.rop4;
  BitBltBitmap(a);
}

PFN HookedEntry(const SURFOBJ* so, FLONG hook, ULONG index) {
  auto s = SurfaceOf(so);
  if (!s || !(s->hooks & hook) || index >= INDEX_LAST) return nullptr;
  auto d = FindDevice(so->hdev);
  return d && d->entries ? d->entries[index] : nullptr;
}

HandBackDepth::HandBackDepth() : ok(++t_handBack <= 8) {}
HandBackDepth::~HandBackDepth() { --t_handBack; }

TempBitmap::TempBitmap(LONG cx, LONG cy, ULONG format, const PalDesc* pal) {
  h = (HSURF)EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr);
  if (!h) return;
  so = EngLockSurface(h);
  if (so && pal && !AttachPalette(so, *pal)) {
    EngUnlockSurface(so);
    so = nullptr;
  }
}
TempBitmap::~TempBitmap() {
  if (so) EngUnlockSurface(so);
  if (h) EngDeleteSurface(h);
}

}  // namespace qve

using namespace qve;

namespace {

bool _Refuse(DWORD code) {
  SetLastError(code);
  return false;
}

// The area a transfer reaches: the rectangle inside the target, the clip's bounds, the source
// and the mask; false when it reaches nothing.
bool _TransferArea(const BltArgs& a, bool useS, bool masked, RECTL& area) {
  int64_t l = std::max<int64_t>(a.rect.left, 0), t = std::max<int64_t>(a.rect.top, 0);
  int64_t r = std::min<int64_t>(a.rect.right, a.dst->sizlBitmap.cx);
  int64_t b = std::min<int64_t>(a.rect.bottom, a.dst->sizlBitmap.cy);
  if (a.clip->complexity != DC_TRIVIAL) {
    l = std::max<int64_t>(l, a.clip->bounds.left);
    t = std::max<int64_t>(t, a.clip->bounds.top);
    r = std::min<int64_t>(r, a.clip->bounds.right);
    b = std::min<int64_t>(b, a.clip->bounds.bottom);
  }
  auto cutTo = [&](const SURFOBJ& so, POINTL pt) {
    int64_t dx = (int64_t)pt.x - a.rect.left, dy = (int64_t)pt.y - a.rect.top;
    l = std::max(l, -dx);
    t = std::max(t, -dy);
    r = std::min(r, (int64_t)so.sizlBitmap.cx - dx);
    b = std::min(b, (int64_t)so.sizlBitmap.cy - dy);
  };
  if (useS) cutTo(*a.src, a.srcPt);
  if (masked) cutTo(*a.mask, a.maskPt);
  if (l >= r || t >= b) return false;
  area = RECTL{(LONG)l, (LONG)t, (LONG)r, (LONG)b};
  return true;
}

// A transfer onto a journal: what it reads is copied now (the source already translated to
// the journal's format), and the transfer is played into each band.
bool _JournalBlt(const BltArgs& a) {
  BYTE fg = (BYTE)a.rop4, bg = (BYTE)(a.rop4 >> 8);
  bool masked = fg != bg, useS = RopUsesS(fg) || RopUsesS(bg), useP = RopUsesP(fg) || RopUsesP(bg);
  RECTL area;
  if (!_TransferArea(a, useS, masked, area)) return true;
  LONG w = area.right - area.left, h = area.bottom - area.top;
  auto rec = std::make_shared<JournalBlt>();
  RECTL whole = {0, 0, w, h};
  if (useS) {
    rec->src = std::make_unique<TempBitmap>(w, h, a.dst->iBitmapFormat, nullptr);
    if (!*rec->src) return false;
    BltArgs c;
    c.dst = rec->src->so;
    c.src = a.src;
    c.conv = a.conv;
    c.rect = whole;
    c.srcPt = POINTL{a.srcPt.x + (area.left - a.rect.left), a.srcPt.y + (area.top - a.rect.top)};
    if (!BitBltBitmap(c)) return false;
  }
  if (masked) {
    rec->mask = std::make_unique<TempBitmap>(w, h, BMF_1BPP, nullptr);
    if (!*rec->mask) return false;
    BltArgs c;
    c.dst = rec->mask->so;
    c.src = a.mask;
    c.conv.mask = 1;
    c.rect = whole;
    c.srcPt = POINTL{a.maskPt.x + (area.left - a.rect.left), a.maskPt.y + (area.top - a.rect.top)};
    if (!BitBltBitmap(c)) return false;
  }
  if (useP) {
    rec->brush = *a.brush;
    rec->hasBrush = true;
  }
  rec->clip = *a.clip;
  rec->rect = area;
  rec->brushOrg = a.brushOrg;
  rec->rop4 = a.rop4;
  return RecordJournalBlt(a.dst, std::move(rec));
}

// Whether a transfer onto a device surface is a plain copy of its whole source: the source of
// the target's format and palette, unchanged by the translation, exactly the area, and the
// operation the source's own (0xCC) at every pixel, the mask's bits all choosing it.
bool _WholeSourceCopy(const BltArgs& a, const RECTL& area, BYTE fg, BYTE bg) {
  if (a.conv.kind != Converter::Identity || a.src->iBitmapFormat != a.dst->iBitmapFormat || !a.src->pvScan0)
    return false;
  // The driver reads the source's values in its palette, as it read the copy's (the target's).
  const PalDesc ps = SurfacePalette(a.src), pd = SurfacePalette(a.dst);
  if (ps.mode != pd.mode || ps.format != pd.format || ps.colors != pd.colors ||
      !std::equal(ps.masks, ps.masks + 3, pd.masks))
    return false;
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  if (a.srcPt.x + (area.left - a.rect.left) != 0 || a.srcPt.y + (area.top - a.rect.top) != 0 ||
      w != a.src->sizlBitmap.cx || h != a.src->sizlBitmap.cy)
    return false;
  if (!a.mask) return fg == 0xCC;
  if (fg != 0xCC && bg != 0xCC) return false;
  // The mask's bits over the area: all set (the low byte's operation) or all clear.
  const BYTE want = fg == 0xCC ? 0xFF : 0x00;
  if (fg == 0xCC && bg == 0xCC) return true;
  const LONG mx = a.maskPt.x + (area.left - a.rect.left), my = a.maskPt.y + (area.top - a.rect.top);
  if (mx < 0 || my < 0 || mx + w > a.mask->sizlBitmap.cx || my + h > a.mask->sizlBitmap.cy) return false;
  // Whole bytes from b0 to b1, the bits of the bytes at the ends under their masks.
  const LONG end = mx + w, b0 = (mx + 7) >> 3, b1 = end >> 3;
  const BYTE head = (BYTE)(0xFF >> (mx & 7)), tail = (BYTE)~(0xFF >> (end & 7));
  for (LONG y = 0; y < h; ++y) {
    const BYTE* row = Row(*a.mask, my + y);
    if (b0 > b1) {
      if ((row[b1] ^ want) & head & tail) return false;
      continue;
    }
    if ((mx & 7) && ((row[mx >> 3] ^ want) & head)) return false;
    if ((end & 7) && ((row[b1] ^ want) & tail)) return false;
    for (LONG b = b0; b < b1; ++b)
      if (row[b] != want) return false;
  }
  return true;
}

// A transfer onto a device surface: the area is read back through DrvCopyBits when the
// operation reads the target, drawn in an engine bitmap of the device's format and handed
// back through DrvCopyBits with the caller's clip.
bool _DeviceBlt(BltArgs a, CLIPOBJ* pco) {
  auto copy = (PFN_DrvCopyBits)HookedEntry(a.dst, HOOK_COPYBITS, INDEX_DrvCopyBits);
  if (!copy || !BitsPerPixel(a.dst->iBitmapFormat)) return _Refuse(ERROR_NOT_SUPPORTED);
  HandBackDepth depth;
  if (!depth.ok) return _Refuse(ERROR_NOT_SUPPORTED);
  BYTE fg = (BYTE)a.rop4, bg = (BYTE)(a.rop4 >> 8);
  bool masked = fg != bg, useS = RopUsesS(fg) || RopUsesS(bg);
  RECTL area;
  if (!_TransferArea(a, useS, masked, area)) return true;
  // A copy of a whole bitmap of the device's format whose mask leaves nothing out (the
  // hand-back of a drawing that covers its band) is handed back as it is.
  if (useS && !RasterPlain() && _WholeSourceCopy(a, area, fg, bg)) {
    POINTL zero = {0, 0};
    return copy(a.dst, a.src, pco, TrivialXlate(), &area, &zero) != FALSE;
  }
  PalDesc pal = SurfacePalette(a.dst);
  TempBitmap tmp(area.right - area.left, area.bottom - area.top, a.dst->iBitmapFormat, &pal);
  if (!tmp) return _Refuse(ERROR_NOT_ENOUGH_MEMORY);
  RECTL whole = {0, 0, area.right - area.left, area.bottom - area.top};
  if (masked || RopUsesD(fg) || RopUsesD(bg)) {
    POINTL at = {area.left, area.top};
    if (!copy(tmp.so, a.dst, nullptr, nullptr, &whole, &at)) return false;
  }
  BltClip moved = MovedClip(*a.clip, -area.left, -area.top);
  BltArgs in = a;
  in.dst = tmp.so;
  in.clip = &moved;
  in.rect = whole;
  in.srcPt = POINTL{a.srcPt.x + (area.left - a.rect.left), a.srcPt.y + (area.top - a.rect.top)};
  in.maskPt = POINTL{a.maskPt.x + (area.left - a.rect.left), a.maskPt.y + (area.top - a.rect.top)};
  in.brushOrg = POINTL{a.brushOrg.x - area.left, a.brushOrg.y - area.top};
  if (!BitBltBitmap(in)) return _Refuse(ERROR_INVALID_PARAMETER);
  POINTL zero = {0, 0};
  return copy(a.dst, tmp.so, pco, TrivialXlate(), &area, &zero) != FALSE;
}

}  // namespace

extern "C" {

static BOOL _EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  rop4 &= 0xFFFF;
  BYTE fg = (BYTE)rop4, bg = (BYTE)(rop4 >> 8);
  bool masked = fg != bg, useS = RopUsesS(fg) || RopUsesS(bg), useP = RopUsesP(fg) || RopUsesP(bg);
  if (!psoTrg || !prclTrg || !BitsPerPixel(psoTrg->iBitmapFormat)) return _Refuse(ERROR_INVALID_PARAMETER);
  if (!InRange(*prclTrg) || !InRange(pptlSrc) || !InRange(pptlMask) || !InRange(pptlBrush))
    return _Refuse(ERROR_INVALID_PARAMETER);
  if (useS && !IsBitmap(psoSrc)) return _Refuse(ERROR_INVALID_PARAMETER);
  if (masked && (!IsBitmap(psoMask) || psoMask->iBitmapFormat != BMF_1BPP)) return _Refuse(ERROR_INVALID_PARAMETER);
  if (useP && !pbo) return _Refuse(ERROR_INVALID_PARAMETER);
  if (rop4 == 0xAAAA) return TRUE;
  BltClip clip;
  if (!ReadClip(pco, clip)) return _Refuse(ERROR_INVALID_PARAMETER);
  BltBrush brush;
  POINTL org = pptlBrush ? *pptlBrush : POINTL{0, 0};
  RECTL rect = {std::min(prclTrg->left, prclTrg->right), std::min(prclTrg->top, prclTrg->bottom),
                std::max(prclTrg->left, prclTrg->right), std::max(prclTrg->top, prclTrg->bottom)};
  // The fast road realises only the part of a pattern that the rectangle reads, inside the
  // target and the clip.
  RECTL reads = IntersectOrZero(rect, RECTL{0, 0, psoTrg->sizlBitmap.cx, psoTrg->sizlBitmap.cy});
  if (clip.complexity != DC_TRIVIAL) reads = IntersectOrZero(reads, clip.bounds);
  const bool window = !RasterPlain() && !Empty(reads);
  if (useP && !ReadBrush(pbo, *psoTrg, brush, window ? &reads : nullptr, window ? &org : nullptr))
    return _Refuse(ERROR_INVALID_PARAMETER);
  BltArgs a;
  a.dst = psoTrg;
  a.src = useS ? psoSrc : nullptr;
  a.mask = masked ? psoMask : nullptr;
  a.clip = &clip;
  a.conv = MakeConverter(pxlo, psoTrg->iBitmapFormat);
  a.rect = rect;
  a.srcPt = pptlSrc ? *pptlSrc : POINTL{0, 0};
  a.maskPt = pptlMask ? *pptlMask : POINTL{0, 0};
  a.brush = useP ? &brush : nullptr;
  a.brushOrg = org;
  a.rop4 = rop4;
  if (psoTrg->iType == STYPE_JOURNAL) return _JournalBlt(a) ? TRUE : _Refuse(ERROR_NOT_ENOUGH_MEMORY);
  if (psoTrg->iType == STYPE_DEVICE || !psoTrg->pvScan0) return _DeviceBlt(a, pco) ? TRUE : FALSE;
  if (psoTrg->iType != STYPE_BITMAP) return _Refuse(ERROR_NOT_SUPPORTED);
  return BitBltBitmap(a) ? TRUE : _Refuse(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  // Both sides are engine bitmaps: a device surface is the driver's to copy.
  if (!IsBitmap(psoDest) || !IsBitmap(psoSrc) || !prclDest) return _Refuse(ERROR_INVALID_PARAMETER);
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  try {
    return _EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

}  // extern "C"
