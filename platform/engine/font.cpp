// Font objects and their transforms: device fonts realised at a size for a device, the
// services the driver calls on them, and the engine's road for the driver's font queries.
#include <cstddef>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/engine/internal.h"
#include "platform/engine/dcdraw.h"

namespace qve {

namespace {

// A realised font: the object the driver sees, its transform and what the driver said of it.
struct Font {
  FONTOBJ fo{};
  XFORMOBJ xo{};
  double m[6] = {1, 0, 0, 1, 0, 0};  // eM11, eM12, eM21, eM22, eDx, eDy
  IFIMETRICS* pifi = nullptr;
  const void* owner = nullptr;  // the device context whose PDEV owns pifi, or NULL
  std::vector<BYTE> extents;    // the driver's QFD_MAXEXTENTS answer
  std::vector<BYTE> ownIfi;     // metrics the engine made (TrueType faces), names behind them
  std::string key;              // the realisation's key while it is kept, else empty
  uint64_t used = 0;            // when the kept realisation was last found
  std::shared_ptr<void> producer;  // the face behind a TrueType font
  Font() { ++Live().fonts; }
  ~Font() { --Live().fonts; }
};

std::unordered_map<const FONTOBJ*, std::shared_ptr<Font>>& Fonts() {
  static std::unordered_map<const FONTOBJ*, std::shared_ptr<Font>> m;
  return m;
}
std::unordered_map<const XFORMOBJ*, Font*>& Xforms() {
  static std::unordered_map<const XFORMOBJ*, Font*> m;
  return m;
}
std::atomic<ULONG> g_fontUniq{0};
// Kept realisations: one font object per owner, logical font and resolution; an owner keeps
// the ones it used last (a TrueType face holds its tables), the others go.
constexpr size_t kKeptRealizations = 32;
std::map<std::pair<const void*, std::string>, FONTOBJ*>& Realized() {
  static std::map<std::pair<const void*, std::string>, FONTOBJ*> m;
  return m;
}
uint64_t g_realizedClock = 0;

std::shared_ptr<Font> _FontOf(const FONTOBJ* pfo) {
  if (!pfo) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Fonts().find(pfo);
  return it == Fonts().end() ? nullptr : it->second;
}

// The font of a transform, kept alive for the call.
std::shared_ptr<Font> _FontOfXform(const XFORMOBJ* pxo) {
  if (!pxo) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Xforms().find(pxo);
  return it == Xforms().end() ? nullptr : _FontOf(&it->second->fo);
}

bool _ToLong(double v, LONG& out) {
  double r = std::round(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
  out = (LONG)r;
  return true;
}

}  // namespace

FONTOBJ* CreateFont(ULONG iFace, IFIMETRICS* pifi, const LOGFONTW* lf, LONG ppiX, LONG ppiY, const void* owner) {
  if (!pifi || !lf || ppiX <= 0 || ppiY <= 0 || pifi->fwdUnitsPerEm <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const double upem = pifi->fwdUnitsPerEm;
  double em;
  if (lf->lfHeight < 0) {
    em = -(double)lf->lfHeight;
  } else if (lf->lfHeight > 0) {
    // A cell height: the face's ascender plus descender.
    double cell = (double)pifi->fwdWinAscender + pifi->fwdWinDescender;
    em = cell > 0 ? lf->lfHeight * upem / cell : lf->lfHeight;
  } else {
    em = ppiY * 12.0 / 72.0;
  }
  double sy = em / upem;
  double sx =
      lf->lfWidth > 0 && pifi->fwdAveCharWidth > 0 ? (double)lf->lfWidth / pifi->fwdAveCharWidth : sy * ppiX / ppiY;
  double a = lf->lfEscapement / 10.0 * M_PI / 180.0;
  double c = std::cos(a), s = std::sin(a);
  // Quadrant angles are exact.
  if (lf->lfEscapement % 900 == 0) {
    int q = ((lf->lfEscapement / 900) % 4 + 4) % 4;
    const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    c = cs[q][0];
    s = cs[q][1];
  }

  void* p = qvp::AllocZero(sizeof(Font));
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::shared_ptr<Font> f(new (p) Font(), [](Font* x) {
    x->~Font();
    GlobalFree(x);
  });
  // The baseline turns counter-clockwise on the page, whose y axis points down.
  f->m[0] = sx * c;
  f->m[1] = -sx * s;
  f->m[2] = sy * s;
  f->m[3] = sy * c;
  f->pifi = pifi;
  f->owner = owner;
  FONTOBJ& fo = f->fo;
  fo.iUniq = ++g_fontUniq;
  if (!fo.iUniq) fo.iUniq = ++g_fontUniq;
  fo.iFace = iFace;
  fo.flFontType = FO_TYPE_DEVICE;
  if (lf->lfWeight >= 600 && pifi->usWinWeight < 600) fo.flFontType |= FO_SIM_BOLD;
  if (lf->lfItalic && !(pifi->fsSelection & FM_SEL_ITALIC)) fo.flFontType |= FO_SIM_ITALIC;
  fo.sizLogResPpi = SIZEL{ppiX, ppiY};
  fo.ulStyleSize = (ULONG)std::lround(em * 72.0 / ppiY);
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  Fonts()[&f->fo] = f;
  Xforms()[&f->xo] = f.get();
  return &f->fo;
}

void DeleteFont(FONTOBJ* pfo) {
  std::shared_ptr<Font> f;
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    auto it = Fonts().find(pfo);
    if (it == Fonts().end()) return;
    f = it->second;
    Fonts().erase(it);
    Xforms().erase(&f->xo);
    if (!f->key.empty()) Realized().erase(std::make_pair(f->owner, std::move(f->key)));  // the key moved: no copy
  }
}

// Takes no memory: a document that ends after a failed allocation still frees its fonts.
void DeleteFontsOf(const void* owner) {
  if (!owner) return;
  for (;;) {
    FONTOBJ* pfo = nullptr;
    {
      std::lock_guard<std::recursive_mutex> g(qvp::Lock());
      for (auto& [fo, f] : Fonts())
        if (f->owner == owner) {
          pfo = &f->fo;
          break;
        }
    }
    if (!pfo) return;
    DeleteFont(pfo);
  }
}

bool SetFontExtents(FONTOBJ* pfo, const void* bytes, ULONG size) {
  auto f = _FontOf(pfo);
  if (!f) return false;
  try {
    f->extents.assign((const BYTE*)bytes, (const BYTE*)bytes + size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

const void* FontExtents(const FONTOBJ* pfo, ULONG* size) {
  auto f = _FontOf(pfo);
  if (size) *size = f ? (ULONG)f->extents.size() : 0;
  return f && !f->extents.empty() ? f->extents.data() : nullptr;
}

bool SetFontOwnMetrics(FONTOBJ* pfo, const void* ifi, ULONG size) {
  auto f = _FontOf(pfo);
  if (!f || !ifi || size < sizeof(IFIMETRICS)) return false;
  try {
    f->ownIfi.assign((const BYTE*)ifi, (const BYTE*)ifi + size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  f->pifi = (IFIMETRICS*)f->ownIfi.data();
  return true;
}

FONTOBJ* FindRealization(const void* owner, const std::string& key) {
  if (!owner) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Realized().find({owner, key});
  if (it == Realized().end()) return nullptr;
  if (auto f = _FontOf(it->second)) f->used = ++g_realizedClock;
  return it->second;
}

bool KeepRealization(FONTOBJ* pfo, const std::string& key) {
  auto f = _FontOf(pfo);
  if (!f || !f->owner || key.empty() || !f->key.empty()) return false;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // The least recently used of a full owner goes first.
  size_t kept = 0;
  FONTOBJ* oldest = nullptr;
  uint64_t oldestUse = UINT64_MAX;
  auto& all = Realized();
  for (auto it = all.lower_bound({f->owner, std::string()}); it != all.end() && it->first.first == f->owner; ++it) {
    ++kept;
    auto k = _FontOf(it->second);
    if (k && k->used < oldestUse) {
      oldestUse = k->used;
      oldest = it->second;
    }
  }
  if (kept >= kKeptRealizations && oldest) DeleteFont(oldest);
  try {
    all[{f->owner, key}] = pfo;
    f->key = key;
    f->used = ++g_realizedClock;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool IsKeptRealization(const FONTOBJ* pfo) {
  auto f = _FontOf(pfo);
  return f && !f->key.empty();
}

bool SetFontProducer(FONTOBJ* pfo, std::shared_ptr<void> producer) {
  auto f = _FontOf(pfo);
  if (!f) return false;
  f->producer = std::move(producer);
  return true;
}

std::shared_ptr<void> FontProducer(const FONTOBJ* pfo) {
  auto f = _FontOf(pfo);
  return f ? f->producer : nullptr;
}

bool FontMatrix(const FONTOBJ* pfo, double m[4]) {
  auto f = _FontOf(pfo);
  if (!f) return false;
  for (int i = 0; i < 4; ++i) m[i] = f->m[i];
  return true;
}

}  // namespace qve

using namespace qve;

namespace {

// The world-to-device transform of a device context's drawing calls: identity, since the host
// draws in device pixels.
XFORMOBJ g_worldXform = {};
constexpr double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// The matrix of a transform object (a font's or the world's), or NULL.
const double* _Matrix(XFORMOBJ* pxo, std::shared_ptr<Font>& keep) {
  if (pxo && pxo == &g_worldXform) return kIdentity;
  keep = _FontOfXform(pxo);
  return keep ? keep->m : nullptr;
}

}  // namespace

extern "C" {

XFORMOBJ* QvEngWorldXform(void) { return &g_worldXform; }

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo) {
  auto f = _FontOf(pfo);
  return f ? f->pifi : nullptr;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  auto f = _FontOf(pfo);
  return f ? &f->xo : nullptr;
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  std::shared_ptr<Font> f;
  const double* m = _Matrix(pxo, f);
  if (!m) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return DDI_ERROR;
  }
  if (pxform) *pxform = XFORML{(FLOATL)m[0], (FLOATL)m[1], (FLOATL)m[2], (FLOATL)m[3], (FLOATL)m[4], (FLOATL)m[5]};
  bool offset = m[4] != 0 || m[5] != 0;
  if (m[1] == 0 && m[2] == 0) {
    if (m[0] == 1 && m[3] == 1) return offset ? GX_OFFSET : GX_IDENTITY;
    return GX_SCALE;
  }
  return GX_GENERAL;
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
  std::shared_ptr<Font> f;
  const double* m = _Matrix(pxo, f);
  if (!m || (cPoints && (!pvIn || !pvOut)) || iMode > XF_INV_FXTOL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  double a = m[0], b = m[1], c = m[2], d = m[3], dx = m[4], dy = m[5];
  bool inverse = iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL;
  if (inverse) {
    double det = a * d - b * c;
    if (det == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The inverse of (x, y) -> (a x + c y + dx, b x + d y + dy).
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    double idx = -(ia * dx + ic * dy), idy = -(ib * dx + id * dy);
    a = ia, b = ib, c = ic, d = id, dx = idx, dy = idy;
  }
  double inScale = iMode == XF_INV_FXTOL ? 1.0 / 16 : 1.0;
  double outScale = iMode == XF_LTOFX ? 16.0 : 1.0;
  const LONG* in = (const LONG*)pvIn;
  // Results go to a copy first, so that pvOut may be pvIn and a failure writes nothing.
  std::vector<LONG> out;
  try {
    out.resize((size_t)cPoints * 2);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  for (ULONG i = 0; i < cPoints; ++i) {
    double x = in[2 * i] * inScale, y = in[2 * i + 1] * inScale;
    if (!_ToLong((a * x + c * y + dx) * outScale, out[2 * i]) ||
        !_ToLong((b * x + d * y + dy) * outScale, out[2 * i + 1])) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  if (cPoints) std::memcpy(pvOut, out.data(), out.size() * sizeof(LONG));
  return TRUE;
}

}  // extern "C"
