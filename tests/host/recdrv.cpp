// A recording graphics DLL for the page-script playback tests: a device surface that hooks the
// drawing entries, each of which writes one line with what the engine handed it (the path's
// figures, the line attributes, the brush, the mix, the fill mode, the clip) and draws nothing.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/engine/dcdraw.h"
#include "platform/winnt.h"
#include "platform/engine/text.h"

namespace {

// Shared by every PDEV: each hooked call appends one line here, and RecTake hands the lines over
// and empties it.
std::string g_log;
bool g_batches = false;  // paths show their batches, curve count and flags
// Written into each RecPdev and checked by _Pdev, so a handle not made by DrvEnablePDEV is
// ignored; it is also the tag of the EngAllocMem block.
constexpr ULONG kSignature = 0x52454344;  // "RECD"
// Reported as the resolution and used as the surface size; at 600 dpi that is 3.33 by 5 inches.
constexpr LONG kWidth = 2000, kHeight = 3000;

// Per-device state: DrvEnablePDEV allocates it and makes the palette, DrvCompletePDEV adds hdev,
// DrvEnableSurface adds surface, and DrvDisablePDEV frees it.
struct RecPdev {
  ULONG signature;
  HDEV hdev;
  HPALETTE hpal;
  HSURF surface;
};

// Null, or a block whose first field is not kSignature, gives null, and every entry point then
// does nothing.
RecPdev* _Pdev(DHPDEV d) {
  auto* p = (RecPdev*)d;
  return p && p->signature == kSignature ? p : nullptr;
}

void _Line(const std::string& s) { g_log += s + "\n"; }

// Uppercase hex, zero-padded to at least the given digits, so _Hex(0x0D, 4) is "000D".
std::string _Hex(ULONG v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

std::string _Rect(const RECTL& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Only the kind and the bounds are logged, never the single rectangles of a complex clip.
std::string _Clip(CLIPOBJ* pco) {
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return "none";
  std::string k = pco->iDComplexity == DC_RECT ? "rect" : pco->iMode == TC_PATHOBJ ? "path" : "rects";
  return k + "(" + _Rect(pco->rclBounds) + ")";
}

// Whole pixels when the point lies on one, else the 28.4 value with a '/16'.
std::string _Fix(FIX v) { return v % 16 == 0 ? std::to_string(v / 16) : std::to_string(v) + "/16"; }

// The figures as "M x,y L x,y B x,y ... Z" (Z: closed).
std::string _Path(PATHOBJ* ppo) {
  // Enumeration restarts here, so the same PATHOBJ can be logged again by a later call.
  std::string out;
  PATHDATA pd;
  PATHOBJ_vEnumStart(ppo);
  BOOL more;
  // A do-while so the batch that comes with the final FALSE from PATHOBJ_bEnum is still logged.
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    for (ULONG i = 0; i < pd.count; ++i) {
      // Only the first point of a batch that begins a subpath is M; its other points are B or L by
      // the batch's flag, so one closed triangle batch reads "M 0,0 L 10,0 L 0,10 Z".
      const char* t = (pd.flags & PD_BEGINSUBPATH) && i == 0 ? "M" : (pd.flags & PD_BEZIERS) ? "B" : "L";
      if (!out.empty()) out += ' ';
      out += std::string(t) + " " + _Fix(pd.pptfx[i].x) + "," + _Fix(pd.pptfx[i].y);
    }
    // Z needs both flags, so a batch that ends an open figure adds nothing.
    if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE)) out += " Z";
    if (g_batches) out += " [" + std::to_string(pd.count) + " " + _Hex(pd.flags, 2) + "]";
  } while (more);
  if (g_batches) out += " curves=" + std::to_string(ppo->cCurves) + " fl=" + _Hex(ppo->fl, 2);
  return out;
}

std::string _Attrs(const LINEATTRS* la) {
  if (!la) return "la=none";
  bool geo = la->fl & LA_GEOMETRIC;
  // The float width goes through std::to_string (six decimals) and is cut to five characters: 3.0
  // becomes "3.000", 12.5 becomes "12.50".
  std::string s = geo ? "geometric w=" + std::to_string((double)la->elWidth.e).substr(0, 5) : "cosmetic w=" +
                                                                                              std::to_string(la->elWidth.l);
  if (geo) s += " cap=" + std::to_string(la->iEndCap) + " join=" + std::to_string(la->iJoin);
  if (la->fl & LA_ALTERNATE) s += " alternate";
  if (la->cstyle) {
    s += " style=";
    for (ULONG i = 0; i < la->cstyle; ++i) {
      if (i) s += ',';
      // Geometric style entries are floats truncated to whole numbers; cosmetic ones are integers.
      s += geo ? std::to_string((int)la->pstyle[i].e) : std::to_string(la->pstyle[i].l);
    }
  }
  return s;
}

// A solid brush's colour index (the device is 24-bit RGB), or the realised pattern.
std::string _Brush(BRUSHOBJ* pbo) {
  if (!pbo) return "brush=none";
  // 0xFFFFFFFF marks a brush that is not solid; any other value is the RGB index in six hex
  // digits.
  if (pbo->iSolidColor != 0xFFFFFFFF) return "brush=" + _Hex(pbo->iSolidColor, 6);
  // The realised brush is the text DrvRealizeBrush wrote into it; a null result is logged as
  // "unrealised".
  auto* r = (const char*)BRUSHOBJ_pvGetRbrush(pbo);
  return r ? std::string("brush=") + r : "brush=unrealised";
}

// Only the low 16 bits are shown.
std::string _Mix(MIX mix) { return "mix=" + _Hex(mix & 0xFFFF, 4); }

// Nothing for the identity transform GDI hands with device-pixel drawings.
std::string _Xform(XFORMOBJ* pxo) {
  if (!pxo) return " xform=none";
  XFORML m;
  ULONG kind = XFORMOBJ_iGetXform(pxo, &m);
  return kind == GX_IDENTITY ? "" : " xform=" + std::to_string(kind);
}

// Zeroed and tagged allocation. Caps and device info are copied up to the caller's buffer sizes,
// so a shorter buffer gets a cut copy. No standard pattern surfaces are supplied.
DHPDEV DrvEnablePDEV(DEVMODEW*, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                     ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR, HANDLE) {
  auto* p = (RecPdev*)EngAllocMem(FL_ZERO_MEMORY, sizeof(RecPdev), kSignature);
  if (!p) return nullptr;
  p->signature = kSignature;
  GDIINFO gdi = {};
  gdi.ulVersion = 0x400;
  gdi.ulTechnology = DT_RASPRINTER;
  gdi.ulHorzRes = kWidth;
  gdi.ulVertRes = kHeight;
  gdi.cBitsPixel = 24;
  gdi.cPlanes = 1;
  gdi.ulLogPixelsX = gdi.ulLogPixelsY = 600;
  std::memcpy(pdevcaps, &gdi, cjCaps < sizeof gdi ? cjCaps : sizeof gdi);
  DEVINFO di = {};
  // Lets the engine hand Bézier batches to the path entries, which _Path logs as B.
  di.flGraphicsCaps = GCAPS_BEZIERS;
  p->hpal = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  di.hpalDefault = p->hpal;
  std::memcpy(pdi, &di, cjDevInfo < sizeof di ? cjDevInfo : sizeof di);
  for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  return (DHPDEV)p;
}

// hdev is needed by EngAssociateSurface, so this must come before DrvEnableSurface.
void DrvCompletePDEV(DHPDEV d, HDEV hdev) {
  if (RecPdev* p = _Pdev(d)) p->hdev = hdev;
}

void DrvDisablePDEV(DHPDEV d) {
  if (RecPdev* p = _Pdev(d)) {
    if (p->hpal) EngDeletePalette(p->hpal);
    EngFreeMem(p);
  }
}

// Only the calls in hooks reach this driver and are logged; if association fails the surface is
// deleted and null returned, so enabling fails.
HSURF DrvEnableSurface(DHPDEV d) {
  RecPdev* p = _Pdev(d);
  if (!p) return nullptr;
  p->surface = EngCreateDeviceSurface((DHSURF)p, SIZEL{kWidth, kHeight}, BMF_24BPP);
  FLONG hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_COPYBITS | HOOK_STROKEPATH | HOOK_FILLPATH |
                HOOK_STROKEANDFILLPATH | HOOK_LINETO | HOOK_TEXTOUT;
  if (p->surface && !EngAssociateSurface(p->surface, p->hdev, hooks)) {
    EngDeleteSurface(p->surface);
    p->surface = nullptr;
  }
  return p->surface;
}

void DrvDisableSurface(DHPDEV d) {
  if (RecPdev* p = _Pdev(d)) {
    if (p->surface) EngDeleteSurface(p->surface);
    // Nulled so that a second disable, or DrvDisablePDEV after it, deletes nothing twice.
    p->surface = nullptr;
  }
}

// Documents log nothing; each page logs its start and its send, which frame the page's calls in
// the record.
BOOL DrvStartDoc(SURFOBJ*, LPWSTR, DWORD) { return TRUE; }
BOOL DrvEndDoc(SURFOBJ*, FLONG) { return TRUE; }
BOOL DrvStartPage(SURFOBJ*) {
  _Line("StartPage");
  return TRUE;
}
BOOL DrvSendPage(SURFOBJ*) {
  _Line("SendPage");
  return TRUE;
}

// Logs the call and returns TRUE without drawing; the brush origin is not logged.
BOOL DrvStrokePath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL*, LINEATTRS* la,
                   MIX mix) {
  _Line("StrokePath " + _Path(ppo) + " | " + _Attrs(la) + _Xform(pxo) + " " + _Brush(pbo) + " " + _Mix(mix) +
        " clip=" + _Clip(pco));
  return TRUE;
}

BOOL DrvFillPath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX mix, FLONG fl) {
  // fl is the fill mode flag, logged as its number.
  _Line("FillPath " + _Path(ppo) + " | mode=" + std::to_string(fl) + " " + _Brush(pbo) + " " + _Mix(mix) +
        " clip=" + _Clip(pco));
  return TRUE;
}

BOOL DrvStrokeAndFillPath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke, LINEATTRS* la,
                          BRUSHOBJ* pboFill, POINTL*, MIX mix, FLONG fl) {
  // substr(5) drops "brush" from _Brush's text, so the stroke brush reads "pen=000000" or
  // "pen=none".
  _Line("StrokeAndFillPath " + _Path(ppo) + " | " + _Attrs(la) + _Xform(pxo) + " pen" + _Brush(pboStroke).substr(5) +
        " mode=" + std::to_string(fl) + " " + _Brush(pboFill) + " " + _Mix(mix) + " clip=" + _Clip(pco));
  return TRUE;
}

BOOL DrvLineTo(SURFOBJ*, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*, MIX mix) {
  _Line("LineTo " + std::to_string(x1) + "," + std::to_string(y1) + " " + std::to_string(x2) + "," +
        std::to_string(y2) + " | " + _Brush(pbo) + " " + _Mix(mix) + " clip=" + _Clip(pco));
  return TRUE;
}

BOOL DrvBitBlt(SURFOBJ*, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ*, RECTL* prclTrg, POINTL*, POINTL*,
               BRUSHOBJ* pbo, POINTL*, ROP4 rop4) {
  // The brush appears only when one is passed, and only the low 16 bits of the ROP are shown.
  std::string s = "BitBlt " + _Rect(*prclTrg) + " | rop=" + _Hex(rop4 & 0xFFFF, 4);
  if (src) s += " src=" + std::to_string(src->sizlBitmap.cx) + "x" + std::to_string(src->sizlBitmap.cy);
  if (mask) s += " mask";
  if (pbo) s += " " + _Brush(pbo);
  _Line(s + " clip=" + _Clip(pco));
  return TRUE;
}

BOOL DrvCopyBits(SURFOBJ*, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ*, RECTL* prclDst, POINTL*) {
  _Line("CopyBits " + _Rect(*prclDst) + " | src=" + std::to_string(src->sizlBitmap.cx) + "x" +
        std::to_string(src->sizlBitmap.cy) + " clip=" + _Clip(pco));
  return TRUE;
}

BOOL DrvStretchBlt(SURFOBJ*, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                   RECTL* prclDst, RECTL*, POINTL*, ULONG iMode) {
  // iMode is logged as the stretch mode number.
  _Line("StretchBlt " + _Rect(*prclDst) + " | src=" + std::to_string(src->sizlBitmap.cx) + "x" +
        std::to_string(src->sizlBitmap.cy) + (mask ? " mask" : "") + " mode=" + std::to_string(iMode) +
        " clip=" + _Clip(pco));
  return TRUE;
}

// A hatch as "hatchN" and a pattern as its eight rows in hex.
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ*, ULONG hatch) {
  // 40 bytes hold the name; snprintf cuts a longer one to 39 characters.
  auto* r = (char*)BRUSHOBJ_pvAllocRbrush(pbo, 40);
  if (!r || !pattern) return FALSE;
  std::string s;
  // Below HS_API_MAX the index is a standard hatch; otherwise the first byte of each of up to
  // eight rows is read, giving e.g. "pattern:FF,00,FF,00,FF,00,FF,00".
  if (hatch < HS_API_MAX) {
    s = "hatch" + std::to_string(hatch);
  } else {
    s = "pattern";
    // The LONG_PTR cast keeps a negative stride signed, so bottom-up patterns step backwards from
    // pvScan0.
    for (LONG y = 0; y < 8 && y < pattern->sizlBitmap.cy; ++y)
      s += (y ? "," : ":") + _Hex(*((const BYTE*)pattern->pvScan0 + (LONG_PTR)pattern->lDelta * y), 2);
  }
  std::snprintf(r, 40, "%s", s.c_str());
  return TRUE;
}

BOOL DrvTextOut(SURFOBJ*, STROBJ* pstro, FONTOBJ*, CLIPOBJ* pco, RECTL*, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                BRUSHOBJ* pboOpaque, POINTL*, MIX mix) {
  // A null string object counts as 0 glyphs; the opaque rectangle and its brush appear only when
  // an opaque rectangle is passed.
  _Line("TextOut " + std::to_string(pstro ? pstro->cGlyphs : 0) + " glyphs | fore" + _Brush(pboFore).substr(5) +
        (prclOpaque ? " opaque=" + _Rect(*prclOpaque) + " " + _Brush(pboOpaque) : std::string()) + " " + _Mix(mix) +
        " clip=" + _Clip(pco));
  return TRUE;
}

// Pairs each entry's INDEX_ constant with the function of the same name.
#define ENTRY(name) {INDEX_##name, (PFN)name}
const DRVFN kEntries[] = {
    ENTRY(DrvEnablePDEV),   ENTRY(DrvCompletePDEV), ENTRY(DrvDisablePDEV),       ENTRY(DrvEnableSurface),
    ENTRY(DrvDisableSurface), ENTRY(DrvStartDoc),   ENTRY(DrvEndDoc),            ENTRY(DrvStartPage),
    ENTRY(DrvSendPage),     ENTRY(DrvStrokePath),   ENTRY(DrvFillPath),          ENTRY(DrvStrokeAndFillPath),
    ENTRY(DrvLineTo),       ENTRY(DrvBitBlt),       ENTRY(DrvCopyBits),          ENTRY(DrvStretchBlt),
    ENTRY(DrvRealizeBrush), ENTRY(DrvTextOut),
};

}  // namespace

// Fails on a null or too small buffer; otherwise reports the engine's own version and the 18
// entries of kEntries.
QV_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  if (cj < sizeof(DRVENABLEDATA) || !pded) return FALSE;
  pded->iDriverVersion = iEngineVersion;
  pded->c = sizeof kEntries / sizeof kEntries[0];
  pded->pdrvfn = (DRVFN*)kEntries;
  return TRUE;
}

QV_EXPORT void DrvDisableDriver(void) {}

// Paths recorded from now on show their batches (on) or only their figures.
QV_EXPORT void RecBatches(BOOL on) { g_batches = on != FALSE; }

// The calls recorded since the last RecTake, one a line; taking them clears the record.
QV_EXPORT const char* RecTake(void) {
  // Static, so the returned pointer stays valid until the next RecTake overwrites it.
  static std::string taken;
  taken = g_log;
  g_log.clear();
  return taken.c_str();
}
