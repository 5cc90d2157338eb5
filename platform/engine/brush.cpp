// Brushes of the graphics engine: solid colours as colour indices of a surface, the engine's
// hatch and 8x8 pattern brushes, and the driver's realisation of them.
#include <algorithm>
#include <unordered_map>

#include "platform/engine/drawint.h"

namespace qve {

namespace {

constexpr uint32_t kBrushMagic = 0x48535242;  // "BRSH"

std::unordered_map<const BRUSHOBJ*, std::shared_ptr<Brush>>& Brushes() {
  static std::unordered_map<const BRUSHOBJ*, std::shared_ptr<Brush>> m;
  return m;
}

// The six hatches as 8x8 patterns, rows top first; the lines are the 0 bits.
constexpr BYTE _HatchRow(ULONG hatch, int r) {
  BYTE ink = 0;
  for (int c = 0; c < 8; ++c) {
    bool on = false;
    bool h = r == 3, v = c == 0, f = c == (r + 4) % 8, b = c == (11 - r) % 8;
    switch (hatch) {
      case HS_HORIZONTAL: on = h; break;
      case HS_VERTICAL: on = v; break;
      case HS_FDIAGONAL: on = f; break;
      case HS_BDIAGONAL: on = b; break;
      case HS_CROSS: on = h || v; break;
      case HS_DIAGCROSS: on = f || b; break;
      default: break;
    }
    if (on) ink |= (BYTE)(0x80 >> c);
  }
  return (BYTE)~ink;
}
static_assert(_HatchRow(HS_HORIZONTAL, 3) == 0x00 && _HatchRow(HS_HORIZONTAL, 0) == 0xFF);
static_assert(_HatchRow(HS_VERTICAL, 5) == 0x7F);

ULONG _Luma(ULONG rgb) {
  ULONG r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return (r * 30 + g * 59 + b * 11) / 100;
}

// A colour into a bit-field mask (the top bits of each component).
ULONG _IntoMask(ULONG component, FLONG mask) {
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  int bits = __builtin_popcount(mask);
  ULONG v = bits >= 8 ? component << (bits - 8) : component >> (8 - bits);
  return (v << shift) & mask;
}

}  // namespace

void HatchPattern(ULONG hatch, BYTE out[8]) {
  for (int r = 0; r < 8; ++r) out[r] = _HatchRow(hatch, r);
}

ULONG ColorIndex(SURFOBJ* pso, ULONG rgb) {
  rgb &= 0xFFFFFF;
  ULONG format = pso ? pso->iBitmapFormat : BMF_24BPP;
  std::shared_ptr<Palette> pal = pso ? FindPalette(DevicePalette(pso->hdev)) : nullptr;
  ULONG r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  if (pal) {
    switch (pal->mode) {
      case PAL_INDEXED: {
        ULONG best = 0;
        uint64_t bestD = UINT64_MAX;
        for (size_t i = 0; i < pal->colors.size(); ++i) {
          ULONG c = pal->colors[i];
          int64_t dr = (int64_t)((c >> 16) & 0xFF) - r, dg = (int64_t)((c >> 8) & 0xFF) - g,
                  db = (int64_t)(c & 0xFF) - b;
          uint64_t d = (uint64_t)(dr * dr + dg * dg + db * db);
          if (d < bestD) {
            bestD = d;
            best = (ULONG)i;
          }
        }
        return best;
      }
      case PAL_RGB: return r | (g << 8) | (b << 16);
      case PAL_BGR: return b | (g << 8) | (r << 16);
      case PAL_BITFIELDS:
        return _IntoMask(r, pal->masks[0]) | _IntoMask(g, pal->masks[1]) | _IntoMask(b, pal->masks[2]);
      default: break;
    }
  }
  switch (format) {
    case BMF_1BPP: return _Luma(rgb) >= 128 ? 1 : 0;
    case BMF_4BPP: return _Luma(rgb) >> 4;
    case BMF_8BPP: return _Luma(rgb);
    case BMF_16BPP: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    default: return rgb;
  }
}

Brush* BrushOf(BRUSHOBJ* pbo) {
  if (!pbo) return nullptr;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Brushes().find(pbo);
  return it == Brushes().end() ? nullptr : it->second.get();
}

static void _DropRealization(Brush& b) {
  if (b.rbrush) GlobalFree(b.rbrush);
  b.rbrush = nullptr;
  b.bo.pvRbrush = nullptr;
}

void BindBrush(Brush& b, SURFOBJ* pso) {
  if (b.target != pso) _DropRealization(b);
  b.target = pso;
  b.bo.iSolidColor = b.desc.kind == QV_BRUSH_SOLID ? ColorIndex(pso, b.desc.color) : QV_BRUSH_NOT_SOLID;
}

bool PaintOf(BRUSHOBJ* pbo, SURFOBJ* pso, const POINTL* org, MIX mix, Paint& out) {
  out = Paint{};
  ULONG fore = mix & 0xFF, back = (mix >> 8) & 0xFF;
  out.rop2Fore = ((fore + 15) & 15) + 1;
  out.rop2Back = back ? ((back + 15) & 15) + 1 : out.rop2Fore;
  if (org) out.origin = *org;
  if (!pbo) {
    // Mixes that take no colour need no brush.
    auto needsPen = [](ULONG r2) { return r2 != R2_BLACK && r2 != R2_WHITE && r2 != R2_NOT && r2 != R2_NOP; };
    return !needsPen(out.rop2Fore);
  }
  Brush* b = BrushOf(pbo);
  if (!b) {
    if (pbo->iSolidColor == QV_BRUSH_NOT_SOLID) return false;
    out.fore = out.back = pbo->iSolidColor;
    return true;
  }
  out.fore = ColorIndex(pso, b->desc.color);
  if (b->desc.kind == QV_BRUSH_SOLID) {
    out.back = out.fore;
    return true;
  }
  out.back = ColorIndex(pso, b->desc.bkColor);
  out.patterned = true;
  if (b->desc.kind == QV_BRUSH_HATCH) HatchPattern(b->desc.hatch, out.pattern);
  else std::copy(b->desc.pattern, b->desc.pattern + 8, out.pattern);
  return true;
}

}  // namespace qve

using namespace qve;

extern "C" {

ULONG QvEngColorIndex(SURFOBJ* pso, ULONG rgb) { return ColorIndex(pso, rgb); }

BRUSHOBJ* QvEngCreateBrush(const QVENGBRUSH* desc, SURFOBJ* target) {
  if (!desc || desc->kind > QV_BRUSH_PATTERN || (desc->kind == QV_BRUSH_HATCH && desc->hatch >= HS_DDI_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = New<Brush>();
  if (!b) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b->magic = kBrushMagic;
  b->desc = *desc;
  BindBrush(*b, target);
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  BRUSHOBJ* bo = &b->bo;
  Brushes()[bo] = std::move(b);
  return bo;
}

void QvEngDeleteBrush(BRUSHOBJ* pbo) {
  std::shared_ptr<Brush> dead;
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    auto it = Brushes().find(pbo);
    if (it == Brushes().end()) return;
    dead = std::move(it->second);
    Brushes().erase(it);
  }
  _DropRealization(*dead);
}

ULONG QvEngBrushRealizations(BRUSHOBJ* pbo) {
  Brush* b = BrushOf(pbo);
  return b ? b->realizations : 0;
}

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  Brush* b = BrushOf(pbo);
  if (!b || cj == 0 || cj > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  _DropRealization(*b);
  b->rbrush = qvp::AllocZero(cj);
  if (!b->rbrush) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return b->rbrush;
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  Brush* b = BrushOf(pbo);
  if (!b) return pbo ? pbo->pvRbrush : nullptr;
  if (b->bo.pvRbrush) return b->bo.pvRbrush;
  if (b->desc.kind == QV_BRUSH_SOLID || !b->target) return nullptr;
  auto realize = (PFN_DrvRealizeBrush)DeviceEntry(b->target->hdev, INDEX_DrvRealizeBrush);
  if (!realize) return nullptr;
  // The pattern as an 8x8 1-bit top-down bitmap; the colour translation maps its bits.
  HSURF h = (HSURF)EngCreateBitmap(SIZEL{8, 8}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* pattern = h ? EngLockSurface(h) : nullptr;
  if (!pattern) {
    if (h) EngDeleteSurface(h);
    return nullptr;
  }
  BYTE rows[8];
  if (b->desc.kind == QV_BRUSH_HATCH) HatchPattern(b->desc.hatch, rows);
  else std::copy(b->desc.pattern, b->desc.pattern + 8, rows);
  for (int r = 0; r < 8; ++r) ((BYTE*)pattern->pvScan0 + (ptrdiff_t)r * pattern->lDelta)[0] = rows[r];
  ULONG hatch = b->desc.kind == QV_BRUSH_HATCH ? b->desc.hatch : HS_DDI_MAX;
  BOOL ok = realize(&b->bo, b->target, pattern, nullptr, b->desc.pxlo, hatch);
  EngUnlockSurface(pattern);
  EngDeleteSurface(h);
  if (!ok || !b->rbrush) {
    _DropRealization(*b);
    return nullptr;
  }
  b->bo.pvRbrush = b->rbrush;
  ++b->realizations;
  return b->bo.pvRbrush;
}

}  // extern "C"
