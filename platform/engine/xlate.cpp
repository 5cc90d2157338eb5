// Palettes, colours and colour translation: the formats' channels, the engine's translation
// objects and their services, and how a call reads a translation.
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "platform/engine/raster.h"

namespace qve {

namespace {

// Maps the address of each XLATEOBJ handed out to the Xlate that embeds it. The map is a
// function-local static, so it is built on first use. Every read and write of it happens under
// qvp::Lock().
std::unordered_map<const XLATEOBJ*, std::shared_ptr<Xlate>>& Xlates() {
  static std::unordered_map<const XLATEOBJ*, std::shared_ptr<Xlate>> m;
  return m;
}
// Gives each new translation its iUniq. The counter is pre-incremented, so the first translation
// gets 1 and no translation made here gets 0.
std::atomic<ULONG> g_xlateUniq{0};

// The standard 16 colours of a 4-bit bitmap.
constexpr ULONG kVga[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
                            0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// A channel under a bit-field mask, scaled to 0..255.
BYTE _Channel(ULONG v, ULONG mask) {
  // A zero mask means the format has no such channel. The early return also keeps __builtin_ctz
  // away from 0, for which its result is undefined.
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  uint64_t max = (uint64_t)mask >> shift;
  uint64_t c = ((uint64_t)v & mask) >> shift;
  // The channel's bits are rescaled from 0..max to 0..255 with rounding. For mask 0x7C00: shift is
  // 10 and max is 31. A field of 31 gives (7905+15)/31 = 255, and a field of 16 gives (4080+15)/31
  // = 132.
  return (BYTE)((c * 255 + max / 2) / max);
}
// A channel value 0..255 placed under a mask.
ULONG _Place(BYTE c, ULONG mask) {
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  uint64_t max = (uint64_t)mask >> shift;
  // This is the inverse of _Channel, also rounded. For mask 0x03E0: shift is 5 and max is 31.
  // c=255 gives (7905+127)/255 = 31, shifted to 0x3E0. c=128 gives (3968+127)/255 = 16, shifted to
  // 0x200.
  return (ULONG)((((uint64_t)c * max + 127) / 255) << shift) & mask;
}

// Two descriptions translate alike when mode and format match. In addition, indexed ones need
// equal colour tables and bit-field ones need the same three masks; RGB and BGR carry nothing more
// to compare.
bool _SameDesc(const PalDesc& a, const PalDesc& b) {
  if (a.mode != b.mode || a.format != b.format) return false;
  if (a.mode == PAL_INDEXED) return a.colors == b.colors;
  if (a.mode == PAL_BITFIELDS) return std::equal(a.masks, a.masks + 3, b.masks);
  return true;
}

}  // namespace

// Returns 0 for any format not listed. Callers use that 0 as their test for an unknown format.
ULONG BitsPerPixel(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// Builds the palette assumed when none is attached. The 8bpp ramp uses g*0x010101 to repeat g in
// all three bytes, so g=0x80 gives 0x808080. A 16bpp format gets 5-5-5 masks, and any deeper
// format is BGR.
PalDesc DefaultPalette(ULONG format) {
  PalDesc p;
  p.format = format;
  switch (format) {
    case BMF_1BPP:
      p.mode = PAL_INDEXED;
      p.colors = {0x000000, 0xFFFFFF};
      break;
    case BMF_4BPP:
      p.mode = PAL_INDEXED;
      p.colors.assign(kVga, kVga + 16);
      break;
    case BMF_8BPP:
      p.mode = PAL_INDEXED;
      for (ULONG g = 0; g < 256; ++g) p.colors.push_back(g * 0x010101u);
      break;
    case BMF_16BPP:
      p.mode = PAL_BITFIELDS;
      p.masks[0] = 0x7C00;
      p.masks[1] = 0x03E0;
      p.masks[2] = 0x001F;
      break;
    default: p.mode = PAL_BGR; break;
  }
  return p;
}

// Fits a palette to a bitmap format and falls back to the format's default when the palette's mode
// cannot describe that format. A null palette also gives the default.
PalDesc PaletteDesc(const Palette* pal, ULONG format) {
  if (!pal) return DefaultPalette(format);
  ULONG bpp = BitsPerPixel(format);
  PalDesc p;
  p.format = format;
  p.mode = pal->mode;
  if (bpp <= 8) {
    // Indexed formats take only indexed palettes.
    if (pal->mode != PAL_INDEXED) return DefaultPalette(format);
    p.colors = pal->colors;
    return p;
  }
  // For formats deeper than 8 bits, only bit-field palettes carry data (their masks). RGB and BGR
  // need none, and any other mode, indexed included, gives the default.
  switch (pal->mode) {
    case PAL_BITFIELDS: std::copy(pal->masks, pal->masks + 3, p.masks); break;
    case PAL_RGB:
    case PAL_BGR: break;
    default: return DefaultPalette(format);
  }
  return p;
}

// Looks first at the surface's own palette and then at its device's palette. It returns false when
// neither exists, so callers can tell "no palette" apart from a default.
bool OwnPalette(const SURFOBJ* so, PalDesc& out) {
  if (!so) return false;
  std::shared_ptr<Palette> pal;
  if (auto s = SurfaceOf(so)) {
    // The lock covers the read of s->palette because AttachPalette replaces it under the same
    // lock.
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    pal = s->palette;
  }
  if (!pal) {
    if (auto d = FindDevice(so->hdev)) pal = FindPalette(d->palette);
  }
  if (!pal) return false;
  out = PaletteDesc(pal.get(), so->iBitmapFormat);
  return true;
}

// A null surface is treated as a 24bpp surface with the default BGR palette.
PalDesc SurfacePalette(const SURFOBJ* so) {
  PalDesc p;
  if (OwnPalette(so, p)) return p;
  return DefaultPalette(so ? so->iBitmapFormat : BMF_24BPP);
}

Rgb Decode(const PalDesc& pal, ULONG v) {
  switch (pal.mode) {
    // An index past the end of the table decodes to black instead of reading out of range.
    case PAL_INDEXED: return v < pal.colors.size() ? EntryRgb(pal.colors[v]) : Rgb{0, 0, 0};
    case PAL_BITFIELDS: return Rgb{_Channel(v, pal.masks[0]), _Channel(v, pal.masks[1]), _Channel(v, pal.masks[2])};
    default: break;
  }
  // A 16bpp format whose palette is RGB or BGR is still read as 5-5-5.
  if (pal.format == BMF_16BPP) return Rgb{_Channel(v, 0x7C00), _Channel(v, 0x03E0), _Channel(v, 0x001F)};
  if (pal.mode == PAL_RGB) return Rgb{(BYTE)v, (BYTE)(v >> 8), (BYTE)(v >> 16)};
  // In BGR, blue is the low byte. So 0x112233 decodes to r=0x11, g=0x22, b=0x33; under PAL_RGB the
  // same value reads r=0x33, b=0x11.
  return Rgb{(BYTE)(v >> 16), (BYTE)(v >> 8), (BYTE)v};
}

ULONG Encode(const PalDesc& pal, Rgb c) {
  switch (pal.mode) {
    // Picks the table entry nearest to c by squared RGB distance. Only a strictly smaller distance
    // replaces the best, so ties keep the lower index, and an exact match ends the search. An
    // empty table yields 0.
    case PAL_INDEXED: {
      ULONG best = 0;
      uint32_t bestDist = 0xFFFFFFFF;
      for (ULONG i = 0; i < pal.colors.size(); ++i) {
        Rgb e = EntryRgb(pal.colors[i]);
        int dr = (int)e.r - c.r, dg = (int)e.g - c.g, db = (int)e.b - c.b;
        // The largest possible distance is 3*255*255 = 195075, which fits easily in 32 bits.
        uint32_t dist = (uint32_t)(dr * dr + dg * dg + db * db);
        if (dist < bestDist) {
          bestDist = dist;
          best = i;
          if (!dist) break;
        }
      }
      return best;
    }
    case PAL_BITFIELDS: return _Place(c.r, pal.masks[0]) | _Place(c.g, pal.masks[1]) | _Place(c.b, pal.masks[2]);
    default: break;
  }
  if (pal.format == BMF_16BPP) return _Place(c.r, 0x7C00) | _Place(c.g, 0x03E0) | _Place(c.b, 0x001F);
  if (pal.mode == PAL_RGB) return (ULONG)c.r | (ULONG)c.g << 8 | (ULONG)c.b << 16;
  return (ULONG)c.b | (ULONG)c.g << 8 | (ULONG)c.r << 16;
}

// The pointer returned is owned by the registry. It stays valid only until DeleteXlate removes the
// entry.
const Xlate* FindXlate(const XLATEOBJ* pxlo) {
  if (!pxlo) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Xlates().find(pxlo);
  return it == Xlates().end() ? nullptr : it->second.get();
}

// Builds a translation, registers it and hands out the address of its embedded XLATEOBJ. That same
// address is the key that later lookups and DeleteXlate use.
XLATEOBJ* NewXlate(const PalDesc& src, const PalDesc& dst) {
  auto x = New<Xlate>();
  if (!x) return nullptr;
  x->src = src;
  x->dst = dst;
  XLATEOBJ& xo = x->xo;
  xo.iUniq = ++g_xlateUniq;
  xo.iSrcType = (USHORT)src.mode;
  xo.iDstType = (USHORT)dst.mode;
  if (src.mode == PAL_INDEXED) {
    // Indexed sources always carry their table, even when it maps each index to itself.
    x->table.reserve(src.colors.size());
    // Each source colour is encoded into the nearest destination value. For example, a 1bpp source
    // {black, white} into the 8bpp grey ramp gives the table {0, 255}.
    for (ULONG c : src.colors) x->table.push_back(Encode(dst, EntryRgb(c)));
    xo.flXlate = XO_TABLE;
    xo.cEntries = (ULONG)x->table.size();
    // pulXlate points into x->table, so the table must not be resized while the object lives. The
    // Xlate owns the storage.
    xo.pulXlate = x->table.data();
  } else if (_SameDesc(src, dst)) {
    // A non-indexed source with the same description as the target needs no conversion at all.
    xo.flXlate = XO_TRIVIAL;
  } else if (dst.format == BMF_1BPP) {
    xo.flXlate = XO_TO_MONO;
  }
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  Xlates()[&x->xo] = x;
  return &x->xo;
}

void DeleteXlate(XLATEOBJ* pxlo) {
  std::shared_ptr<Xlate> gone;  // freed after the lock is left
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Xlates().find(pxlo);
  if (it == Xlates().end()) return;
  // The Xlate and its table die when gone leaves scope. Any pointer from FindXlate, or any
  // pulXlate from this object, is dangling after that. An address that was never registered is
  // ignored without an error.
  gone = std::move(it->second);
  Xlates().erase(it);
}

XLATEOBJ* TrivialXlate() {
  // This object is never put in the registry. FindXlate therefore returns null for it, and
  // DeleteXlate leaves it alone.
  static XLATEOBJ trivial = {0, XO_TRIVIAL, 0, 0, 0, nullptr};
  return &trivial;
}

Converter MakeConverter(XLATEOBJ* pxlo, ULONG dstFormat) {
  Converter c;
  // The mask comes from the target's bits per pixel, so results are cut to what a target pixel
  // holds.
  c.mask = ValueMask(BitsPerPixel(dstFormat));
  // Checks run in a fixed order: trivial or null first, then a table if a pointer is present, then
  // the registered computation. A table therefore wins over computing even when a driver put its
  // own table in place.
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return c;
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) {
    c.kind = Converter::Table;
    c.table = pxlo->pulXlate;
    c.count = pxlo->cEntries;
    return c;
  }
  // A translation that is neither trivial nor tabled, and is not in the registry, leaves the
  // Converter as built above.
  if (const Xlate* x = FindXlate(pxlo)) {
    c.kind = Converter::Compute;
    c.xl = x;
  }
  return c;
}

ColorReader MakeColorReader(XLATEOBJ* pxlo, const SURFOBJ& src, const SURFOBJ& dst) {
  ColorReader r;
  // Finds the palette that source pixel values should be read with, as colours, for this
  // translation.
  const Xlate* x = FindXlate(pxlo);
  // The engine's own table stands for the source's colours; a table a driver put in its
  // place is read as target colours.
  bool ownTable = x && pxlo->pulXlate == x->table.data();
  if (pxlo && !(pxlo->flXlate & XO_TRIVIAL) && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && !ownTable) {
    r.kind = ColorReader::TableTarget;
    r.table = pxlo->pulXlate;
    r.count = pxlo->cEntries;
    // A driver's table holds target values, so they are decoded with the translation's target
    // palette or, failing that, with the target surface's palette.
    r.pal = x ? x->dst : SurfacePalette(&dst);
    return r;
  }
  // Otherwise values are read with the translation's source palette. A trivial or unregistered
  // translation falls back to the source surface's own palette. When the source has none, it uses
  // the target's palette if the formats match, and otherwise the source format's default.
  if (x && !(pxlo->flXlate & XO_TRIVIAL)) {
    r.pal = x->src;
  } else if (!OwnPalette(&src, r.pal)) {
    r.pal = src.iBitmapFormat == dst.iBitmapFormat ? SurfacePalette(&dst) : DefaultPalette(src.iBitmapFormat);
  }
  return r;
}

// Copies the description into a new Palette and replaces the surface's current one. The old
// palette goes when its last holder lets go. The description's format is not stored, because the
// surface has its own.
bool AttachPalette(SURFOBJ* so, const PalDesc& pal) {
  auto s = SurfaceOf(so);
  if (!s) return false;
  auto p = New<Palette>();
  if (!p) return false;
  p->mode = pal.mode;
  p->colors = pal.colors;
  std::copy(pal.masks, pal.masks + 3, p->masks);
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  s->palette = p;
  return true;
}

}  // namespace qve

using namespace qve;

extern "C" {

ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  // This follows the same order as MakeConverter, so a translation yields the same value through
  // either path.
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
  // A colour index beyond the table maps to 0 instead of reading past cEntries.
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
  if (const Xlate* x = FindXlate(pxlo)) return Encode(x->dst, Decode(x->src, iColor));
  // An unregistered translation with no table passes the colour through unchanged.
  return iColor;
}

// What it reports depends on the palette: indexed palettes give their colours, bit-field palettes
// their three masks, and RGB/BGR at 16bpp the 5-5-5 masks. Other palettes give nothing, and the
// call returns 0 without setting an error. XO_DESTDCPALETTE reads the same target palette as
// XO_DESTPALETTE.
ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  const Xlate* x = FindXlate(pxlo);
  if (!x || (iPal != XO_SRCPALETTE && iPal != XO_DESTPALETTE && iPal != XO_DESTDCPALETTE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const PalDesc& p = iPal == XO_SRCPALETTE ? x->src : x->dst;
  std::vector<ULONG> entries;
  if (p.mode == PAL_INDEXED) {
    entries = p.colors;
  } else if (p.mode == PAL_BITFIELDS) {
    entries.assign(p.masks, p.masks + 3);
  } else if (p.format == BMF_16BPP) {
    entries = {0x7C00, 0x03E0, 0x001F};
  }
  // A null buffer asks for the count. Otherwise at most cPal entries are copied, and the number
  // copied is returned.
  if (!pPal) return (ULONG)entries.size();
  ULONG n = std::min<ULONG>(cPal, (ULONG)entries.size());
  std::copy(entries.begin(), entries.begin() + n, pPal);
  return n;
}

XLATEOBJ* QvEngCreateXlate(HPALETTE hpalSrc, ULONG iSrcFormat, HPALETTE hpalDst, ULONG iDstFormat) {
  if (!BitsPerPixel(iSrcFormat) || !BitsPerPixel(iDstFormat)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A null handle stands for the format's default palette, while a non-null handle that resolves
  // to nothing is an error.
  auto ps = hpalSrc ? FindPalette(hpalSrc) : nullptr;
  auto pd = hpalDst ? FindPalette(hpalDst) : nullptr;
  if ((hpalSrc && !ps) || (hpalDst && !pd)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  XLATEOBJ* x = NewXlate(PaletteDesc(ps.get(), iSrcFormat), PaletteDesc(pd.get(), iDstFormat));
  if (!x) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return x;
}

// Both surfaces must be given and must have a known format. Their own palettes, or their defaults,
// become the two sides of the translation.
XLATEOBJ* QvEngCreateSurfaceXlate(SURFOBJ* psoSrc, SURFOBJ* psoDst) {
  if (!psoSrc || !psoDst || !BitsPerPixel(psoSrc->iBitmapFormat) || !BitsPerPixel(psoDst->iBitmapFormat)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  XLATEOBJ* x = NewXlate(SurfacePalette(psoSrc), SurfacePalette(psoDst));
  if (!x) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return x;
}

void QvEngDeleteXlate(XLATEOBJ* pxlo) { DeleteXlate(pxlo); }

// Only bitmap surfaces take a palette. The palette's contents at this moment are copied in, so
// later changes to hpal do not reach the bitmap.
BOOL QvEngSetBitmapPalette(HBITMAP hbm, HPALETTE hpal) {
  auto s = FindSurface((HSURF)hbm);
  auto p = FindPalette(hpal);
  if (!s || !p || s->so.iType != STYPE_BITMAP) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  PalDesc d;
  d.mode = p->mode;
  d.format = s->so.iBitmapFormat;
  d.colors = p->colors;
  std::copy(p->masks, p->masks + 3, d.masks);
  if (!AttachPalette(&s->so, d)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
