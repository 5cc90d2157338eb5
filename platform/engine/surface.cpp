// Surfaces, bitmaps, journals and palettes of the graphics engine.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/engine/internal.h"

namespace qve {

namespace {
// Surfaces by their SURFOBJ, for the services that receive one.
std::unordered_map<const SURFOBJ*, std::weak_ptr<Surface>>& Registry() {
  static std::unordered_map<const SURFOBJ*, std::weak_ptr<Surface>> m;
  return m;
}
// Surfaces locked with EngLockSurface: the lock keeps the object alive.
struct LockEntry {
  std::shared_ptr<Surface> surface;
  // Number of outstanding EngLockSurface calls; an entry is erased when this drops to zero.
  int count;
};
std::unordered_map<const SURFOBJ*, LockEntry>& Locks() {
  static std::unordered_map<const SURFOBJ*, LockEntry> m;
  return m;
}
// Byte cap for bitmaps that allocate their own bits; zero means no cap, and bitmaps over caller
// memory are never checked against it.
SIZE_T g_bitmapLimit = 0;
// Source of SURFOBJ iUniq values; each registration and each FillRect that writes takes a fresh
// value, so a changed iUniq shows that the contents or the surface changed.
std::atomic<ULONG> g_uniq{0};

// Zero for any format not listed, which the create functions use as their test for an invalid
// format.
constexpr ULONG _BitsPerPixel(ULONG format) {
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

// The handle is made before the engine lock is taken; hsurf, iUniq and the registry entry are then
// set together under the lock.
HSURF _Register(const std::shared_ptr<Surface>& s) {
  HSURF h = (HSURF)qvp::NewHandle(qvp::Kind::Any, s);
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  s->so.hsurf = h;
  s->so.iUniq = ++g_uniq;
  Registry()[&s->so] = s;
  return h;
}

void _Fail(DWORD code) { SetLastError(code); }
}  // namespace

LiveCounts& Live() {
  static LiveCounts c;
  return c;
}

// Live().surfaces counts Surface objects in existence, up at construction and down at destruction.
Surface::Surface() { ++Live().surfaces; }
Surface::~Surface() {
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    // Destruction removes the registry entry, so SurfaceOf fails for a SURFOBJ pointer kept after
    // the last owner lets go.
    Registry().erase(&so);
  }
  if (ownBits) GlobalFree(ownBits);
  --Live().surfaces;
}

std::shared_ptr<Surface> FindSurface(HSURF h) {
  if (!h) return nullptr;
  return qvp::Find<Surface>(qvp::Kind::Any, (HANDLE)h);
}

std::shared_ptr<Surface> SurfaceOf(const SURFOBJ* pso) {
  if (!pso) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Registry().find(pso);
  return it == Registry().end() ? nullptr : it->second.lock();
}

std::shared_ptr<Device> FindDevice(HDEV h) {
  if (!h) return nullptr;
  return qvp::Find<Device>(qvp::Kind::Any, (HANDLE)h);
}

std::shared_ptr<Palette> FindPalette(HPALETTE h) {
  if (!h) return nullptr;
  return qvp::Find<Palette>(qvp::Kind::Any, (HANDLE)h);
}

HDEV NewDevice(std::shared_ptr<Device>& out) {
  out = New<Device>();
  if (!out) return nullptr;
  return (HDEV)qvp::NewHandle(qvp::Kind::Any, out);
}

void SetDevicePdev(HDEV h, DHPDEV dhpdev) {
  auto d = FindDevice(h);
  if (!d) return;
  // Declared before the guard, so the strong references are dropped after the lock is released; a
  // surface whose last owner goes away here is then destroyed outside the loop, and its destructor
  // cannot erase registry entries while they are being walked.
  std::vector<std::shared_ptr<Surface>> touched;  // released after the walk of the registry
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  d->dhpdev = dhpdev;
  for (auto& [so, weak] : Registry()) {
    auto s = weak.lock();
    if (!s) continue;
    if (s->so.hdev == h) s->so.dhpdev = dhpdev;
    // Every live surface is kept, not only those on this device; only surfaces associated with h
    // get the new dhpdev.
    touched.push_back(std::move(s));
  }
}

void DeleteDevice(HDEV h) {
  if (FindDevice(h)) qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)h);
}

// Writes color into every pixel of r with no clipping, so r must already lie inside the surface;
// an empty rectangle, missing bits or unknown format leaves the surface and its iUniq unchanged.
void FillRect(SURFOBJ& so, const RECTL& r, ULONG color) {
  if (r.left >= r.right || r.top >= r.bottom || !so.pvScan0) return;
  for (LONG y = r.top; y < r.bottom; ++y) {
    // A negative lDelta walks upward from pvScan0, which covers bottom-up bitmaps.
    BYTE* row = (BYTE*)so.pvScan0 + (ptrdiff_t)y * so.lDelta;
    switch (so.iBitmapFormat) {
      case BMF_1BPP: {
        BYTE v = (color & 1) ? 0xFF : 0x00;
        // Pixels are packed most significant bit first; for left 3, right 20, pixels 3 to 7 go one
        // by one, x = 8 starts a whole byte and one byte is set, then pixels 16 to 19 go one by
        // one.
        for (LONG x = r.left; x < r.right;) {
          LONG byte = x >> 3;
          if ((x & 7) == 0 && x + 8 <= r.right) {
            // Whole bytes at once.
            LONG n = (r.right - x) >> 3;
            std::memset(row + byte, v, (size_t)n);
            x += n * 8;
            continue;
          }
          BYTE mask = (BYTE)(0x80 >> (x & 7));
          row[byte] = (BYTE)((row[byte] & ~mask) | (v & mask));
          ++x;
        }
        break;
      }
      case BMF_4BPP: {
        BYTE v = (BYTE)(color & 0xF);
        for (LONG x = r.left; x < r.right; ++x) {
          // Even x is the high nibble and odd x the low nibble of the shared byte.
          BYTE& b = row[x >> 1];
          b = (x & 1) ? (BYTE)((b & 0xF0) | v) : (BYTE)((b & 0x0F) | (v << 4));
        }
        break;
      }
      case BMF_8BPP:
        std::memset(row + r.left, (int)(color & 0xFF), (size_t)(r.right - r.left));
        break;
      case BMF_16BPP:
        for (LONG x = r.left; x < r.right; ++x) {
          // Low byte first, so 0x1234 is stored as 0x34 then 0x12.
          row[2 * x] = (BYTE)color;
          row[2 * x + 1] = (BYTE)(color >> 8);
        }
        break;
      case BMF_24BPP:
        // When all three colour bytes match, such as 0x404040, the row is one byte value and one
        // memset does it.
        if ((color & 0xFF) == ((color >> 8) & 0xFF) && (color & 0xFF) == ((color >> 16) & 0xFF)) {
          std::memset(row + 3 * (ptrdiff_t)r.left, (int)(color & 0xFF), 3 * (size_t)(r.right - r.left));
          break;
        }
        for (LONG x = r.left; x < r.right; ++x) {
          row[3 * x] = (BYTE)color;
          row[3 * x + 1] = (BYTE)(color >> 8);
          row[3 * x + 2] = (BYTE)(color >> 16);
        }
        break;
      case BMF_32BPP:
        // The four bytes of color are copied in host byte order.
        for (LONG x = r.left; x < r.right; ++x) std::memcpy(row + 4 * x, &color, 4);
        break;
      default:
        return;
    }
  }
  // Only reached after every row was written; the default case returns before this.
  so.iUniq = ++g_uniq;
}

}  // namespace qve

using namespace qve;

namespace {
// The part of r that lies inside a surface of the given size.
RECTL _Clip(const RECTL& r, SIZEL size) {
  // For r {-5, 2, 300, 50} on a 200 by 40 surface this gives {0, 2, 200, 40}.
  RECTL c = {std::max(r.left, (LONG)0), std::max(r.top, (LONG)0), std::min(r.right, size.cx),
             std::min(r.bottom, size.cy)};
  // A rectangle wholly outside, such as left 250 on a width of 200, becomes empty with right equal
  // to left instead of inverted.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}
}  // namespace

extern "C" {

void QvEngSetBitmapLimit(SIZE_T bytes) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  g_bitmapLimit = bytes;
}

// Device surfaces have a size and format but no bits.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || !_BitsPerPixel(iFormatCompat)) {
    _Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto s = New<Surface>();
  if (!s) {
    _Fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  s->so.dhsurf = dhsurf;
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormatCompat;
  s->so.iType = STYPE_DEVICE;
  return _Register(s);
}

// The whole 2 MB pieces of a page-sized bitmap's bits (up to 16 MB) are asked to be mapped as
// large pages: a page is touched whole, and a few faults then take the place of a thousand.
static void _LargePages(void* bits, size_t bytes) {
  constexpr uintptr_t kLarge = (uintptr_t)2 << 20;
  if (bytes > ((size_t)16 << 20)) return;  // a larger bitmap may be touched only in places
  // from rounds the start up and to rounds the end down to 2 MB; bits at 1 MB with 6 MB of bytes
  // give 2 MB to 6 MB, and a range shorter than one aligned 2 MB piece gives nothing.
  const uintptr_t from = ((uintptr_t)bits + kLarge - 1) & ~(kLarge - 1), to = ((uintptr_t)bits + bytes) & ~(kLarge - 1);
  if (to > from) ::madvise((void*)from, to - from, MADV_HUGEPAGE);
}

HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  return qve::Shield([&]() -> HBITMAP {
    ULONG bpp = _BitsPerPixel(iFormat);
    if (sizl.cx <= 0 || sizl.cy <= 0 || !bpp) {
      _Fail(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // packed is the minimum bytes per row; 10 pixels at 24 bpp need 30.
    uint64_t packed = ((uint64_t)sizl.cx * bpp + 7) / 8;
    uint64_t stride;
    if (pvBits) {
      // With caller bits the sign of lWidth is ignored; its magnitude is the row stride and must
      // hold one packed row.
      stride = (uint64_t)(lWidth < 0 ? -(int64_t)lWidth : (int64_t)lWidth);
      if (stride < packed) {
        _Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
    } else {
      // Own rows are padded to 4 bytes: 10 pixels at 24 bpp give (240 + 31) / 32 = 8 words, a
      // stride of 32.
      stride = (((uint64_t)sizl.cx * bpp + 31) / 32) * 4;
    }
    uint64_t bytes = stride * (uint64_t)sizl.cy;
    SIZE_T limit;
    {
      std::lock_guard<std::recursive_mutex> g(qvp::Lock());
      limit = g_bitmapLimit;
    }
    // Both values must fit in a positive LONG, because stride becomes lDelta and bytes becomes
    // cjBits.
    if (stride > 0x7FFFFFFF || bytes > 0x7FFFFFFF || (!pvBits && limit && bytes > limit)) {
      _Fail(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    auto s = New<Surface>();
    if (!s) {
      _Fail(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    BYTE* bits = (BYTE*)pvBits;
    if (!bits) {
      s->ownBits = qvp::AllocZero((size_t)bytes);
      if (!s->ownBits) {
        _Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      bits = (BYTE*)s->ownBits;
      // Only own bits are advised; caller memory is left as is.
      _LargePages(bits, (size_t)bytes);
    }
    SURFOBJ& so = s->so;
    so.sizlBitmap = sizl;
    so.cjBits = (ULONG)bytes;
    so.pvBits = bits;
    if (fl & BMF_TOPDOWN) {
      so.pvScan0 = bits;
      so.lDelta = (LONG)stride;
    } else {
      // Bottom-up bitmaps start at the last row and step backward; with 4 rows of 32 bytes,
      // pvScan0 is bits + 96 and lDelta is -32.
      so.pvScan0 = bits + stride * (uint64_t)(sizl.cy - 1);
      so.lDelta = -(LONG)stride;
    }
    so.iBitmapFormat = iFormat;
    so.iType = STYPE_BITMAP;
    // Only these flag bits are kept in fjBitmap.
    so.fjBitmap = (USHORT)(fl & (BMF_TOPDOWN | BMF_NOZEROINIT | BMF_DONTCACHE | BMF_USERMEM | BMF_KMSP));
    return (HBITMAP)_Register(s);
  }, (HBITMAP)nullptr);
}

// A journal has no bits; EngEraseSurface records operations on it for EngPlayJournal to replay.
HSURF EngCreateJournal(SIZEL sizl, ULONG iFormat) {
  return qve::Shield([&]() -> HSURF {
    if (sizl.cx <= 0 || sizl.cy <= 0 || !_BitsPerPixel(iFormat)) {
      _Fail(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto s = New<Surface>();
    if (!s) {
      _Fail(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    s->so.sizlBitmap = sizl;
    s->so.iBitmapFormat = iFormat;
    s->so.iType = STYPE_JOURNAL;
    return _Register(s);
  }, (HSURF)nullptr);
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  auto s = FindSurface(hsurf);
  auto d = FindDevice(hdev);
  if (!s || !d) {
    _Fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // Re-association overwrites the previous device, its dhpdev and the hook flags.
  s->so.hdev = hdev;
  s->so.dhpdev = d->dhpdev;
  s->hooks = flHooks;
  return TRUE;
}

BOOL EngMarkBandingSurface(HSURF hsurf) {
  auto s = FindSurface(hsurf);
  // Only bitmap surfaces can be marked; the flag is read back by QvEngSurfaceInfo.
  if (!s || s->so.iType != STYPE_BITMAP) {
    _Fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->banding = true;
  return TRUE;
}

BOOL EngDeleteSurface(HSURF hsurf) {
  if (!FindSurface(hsurf)) {
    _Fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A locked surface stays alive until its last unlock.
  return qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)hsurf) ? TRUE : FALSE;
}

SURFOBJ* EngLockSurface(HSURF hsurf) {
  auto s = FindSurface(hsurf);
  if (!s) {
    _Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // operator[] creates an entry with a null surface and zero count on the first lock; nested locks
  // of one surface share the entry and raise its count.
  auto& e = Locks()[&s->so];
  if (!e.surface) e.surface = s;
  ++e.count;
  return &s->so;
}

void EngUnlockSurface(SURFOBJ* pso) {
  // Declared before the guard, so dropping the last lock reference destroys the surface only after
  // the lock is released.
  std::shared_ptr<Surface> last;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Locks().find(pso);
  // A pointer that is not locked is ignored without an error.
  if (it == Locks().end()) return;
  if (--it->second.count <= 0) {
    last = std::move(it->second.surface);
    Locks().erase(it);
  }
}

BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  auto s = SurfaceOf(pso);
  if (!s || s->so.iType == STYPE_DEVICE) {
    _Fail(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null prcl means the whole surface.
  RECTL whole = {0, 0, s->so.sizlBitmap.cx, s->so.sizlBitmap.cy};
  RECTL r = _Clip(prcl ? *prcl : whole, s->so.sizlBitmap);
  if (s->so.iType == STYPE_JOURNAL) {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    // The journal stores the rectangle already clipped to the page size.
    s->journal.push_back(JournalOp{JournalOp::Erase, r, iColor, nullptr});
    return TRUE;
  }
  FillRect(s->so, r, iColor);
  return TRUE;
}

BOOL EngStartBandPage(SURFOBJ* pso) {
  auto s = SurfaceOf(pso);
  if (!s || s->so.iType != STYPE_JOURNAL) {
    _Fail(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // Starting a page discards all recorded operations.
  s->journal.clear();
  return TRUE;
}

BOOL EngPlayJournal(SURFOBJ* psoTarget, SURFOBJ* psoJournal, RECTL* prclBand) {
  return qve::Shield([&]() -> BOOL {
    auto t = SurfaceOf(psoTarget);
    auto j = SurfaceOf(psoJournal);
    if (!t || !j || t->so.iType != STYPE_BITMAP || j->so.iType != STYPE_JOURNAL || !prclBand) {
      _Fail(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::vector<JournalOp> ops;
    {
      std::lock_guard<std::recursive_mutex> g(qvp::Lock());
      // Working on a copy lets playback run without holding the lock, while other callers may
      // record into the journal meanwhile.
      ops = j->journal;
    }
    const RECTL band = *prclBand;
    for (const JournalOp& op : ops) {
      // Page coordinates -> band coordinates, kept inside the band and the target.
      if (op.kind == JournalOp::Draw) {
        // Drawing operations get the whole band and do their own translation.
        if (op.drawing) op.drawing->Play(t->so, band);
        continue;
      }
      RECTL r = {std::max(op.rect.left, band.left), std::max(op.rect.top, band.top),
                 std::min(op.rect.right, band.right), std::min(op.rect.bottom, band.bottom)};
      if (r.left >= r.right || r.top >= r.bottom) continue;
      // Op {100, 50, 300, 120} in band {0, 100, 400, 200} is first cut to {100, 100, 300, 120},
      // then shifted to {100, 0, 300, 20} in band coordinates.
      RECTL local = {r.left - band.left, r.top - band.top, r.right - band.left, r.bottom - band.top};
      local = _Clip(local, t->so.sizlBitmap);
      switch (op.kind) {
        case JournalOp::Erase: FillRect(t->so, local, op.color); break;
        default: break;
      }
    }
    return TRUE;
  }, (BOOL)FALSE);
}

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                          FLONG flBlue) {
  bool ok = false;
  switch (iMode) {
    // Indexed palettes need a table of 1 to 65536 entries, which is copied, so the caller's array
    // is not kept.
    case PAL_INDEXED: ok = cColors > 0 && cColors <= 65536 && pulColors; break;
    // Bitfield palettes need all three masks nonzero; RGB and BGR need no data.
    case PAL_BITFIELDS: ok = flRed && flGreen && flBlue; break;
    case PAL_RGB:
    case PAL_BGR: ok = true; break;
    default: break;
  }
  if (!ok) {
    _Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = New<Palette>();
  if (!p) {
    _Fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  p->mode = iMode;
  if (iMode == PAL_INDEXED) p->colors.assign(pulColors, pulColors + cColors);
  if (iMode == PAL_BITFIELDS) {
    p->masks[0] = flRed;
    p->masks[1] = flGreen;
    p->masks[2] = flBlue;
  }
  return (HPALETTE)qvp::NewHandle(qvp::Kind::Any, p);
}

BOOL EngDeletePalette(HPALETTE hpal) {
  if (!FindPalette(hpal)) {
    _Fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)hpal) ? TRUE : FALSE;
}

// Copies at most cap entries but returns the full table size, so a call with colors null gives the
// size to allocate; non-indexed palettes report 0 and a bad handle -1.
LONG QvEngPaletteColors(HPALETTE hpal, ULONG* mode, ULONG* colors, ULONG cap) {
  auto p = FindPalette(hpal);
  if (!p) return -1;
  if (mode) *mode = p->mode;
  if (colors)
    for (ULONG i = 0; i < cap && i < p->colors.size(); ++i) colors[i] = p->colors[i];
  return (LONG)p->colors.size();
}

BOOL QvEngSurfaceInfo(HSURF hsurf, FLONG* hooks, HDEV* hdev, BOOL* banding) {
  auto s = FindSurface(hsurf);
  if (!s) return FALSE;
  if (hooks) *hooks = s->hooks;
  if (hdev) *hdev = s->so.hdev;
  if (banding) *banding = s->banding ? TRUE : FALSE;
  return TRUE;
}

}  // extern "C"

namespace qve {
ULONG LockedSurfaceCount() {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // Counts distinct locked surfaces, not nested locks.
  return (ULONG)Locks().size();
}
}  // namespace qve
