// The fake graphics DLL: every entry appends a line to the call log.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/modres.h"
#include "tests/engine/fakedrv.h"

namespace {

// Every entry reads this configuration; FakeSetup replaces it, and a null argument restores
// FakeDefaults.
FakeConfig g_cfg = FakeDefaults();
// Each entry appends one line here, and FakeLog hands the text to the tests.
std::string g_log;
// Counts what the driver holds from the engine: the device record, palette, module, surfaces and
// semaphore. Each increment is paired with a decrement on release, so FakeLive shows anything left
// over.
LONG g_live = 0;
// Created in DrvEnableDriver and held while the entry table is built; DrvDisableDriver deletes it.
HSEMAPHORE g_sem = nullptr;
// The engine version that DrvEnableDriver accepted. DrvEnablePDEV looks for the driver's own image
// only when this is at least the NT4 version.
ULONG g_engine = 0;
// DrvDisableSurface clears this only while it still names that device's canvas, so a canvas
// enabled later is not forgotten.
HSURF g_canvas = nullptr;  // the canvas of the last device surface enabled
// The device page: 24-bit pixels that the blits of a device surface land on.
std::vector<ULONG> g_page;

constexpr ULONG kTag = 0x656B6146;  // "Fake"
constexpr ULONG kSignature = 0x7777;

// The driver's per-device record, zero-filled by EngAllocMem. _Pdev accepts a handle only when its
// signature matches, so a bad handle makes the entries log "(bad)" or return FALSE.
struct FakePdev {
  ULONG signature;
  HDEV hdev;
  HANDLE printer;
  HPALETTE hpal;
  HANDLE module;
  HSURF surface;   // what DrvEnableSurface returned
  HSURF bitmap;    // page or band bitmap
  HSURF journal;
  HSURF canvas;    // what the device surface printed
  // Set only for a band bitmap that stands alone, without a journal; only then do DrvStartBanding
  // and DrvNextBand work.
  BOOL banding;
  // Rows in the page or band bitmap: the full height, or the first halved height whose bitmap
  // could be created.
  LONG bandHeight;
  // Page row at the top of the current band; DrvNextBand advances it.
  LONG bandTop;
};

// Entries are joined by one space with none in front, so the tests can compare whole strings such
// as "FillPath(clip=0,mode=1) BitBlt(...)".
void _Log(const std::string& s) {
  if (!g_log.empty()) g_log += ' ';
  g_log += s;
}

FakePdev* _Pdev(DHPDEV d) {
  auto* p = (FakePdev*)d;
  return p && p->signature == kSignature ? p : nullptr;
}
FakePdev* _Pdev(SURFOBJ* pso) { return pso ? _Pdev(pso->dhpdev) : nullptr; }

// Any character at or above 0x80 becomes '?', and a null string gives an empty one.
std::string _Utf8(const WCHAR* w) {
  std::string s;
  for (; w && *w; ++w) s += *w < 0x80 ? (char)*w : '?';
  return s;
}

// The driver image of this printer, as the kernel-mode build finds it.
HANDLE _LoadOwnImage(HANDLE printer) {
  if (!printer) return nullptr;
  DWORD needed = 0;
  // Asks only for the size first; a reply smaller than DRIVER_INFO_2W gives up before allocating.
  EngGetPrinterDriver(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_2W)) return nullptr;
  BYTE* buf = (BYTE*)EngAllocMem(FL_ZERO_MEMORY, needed, kTag);
  if (!buf) return nullptr;
  HANDLE m = nullptr;
  if (EngGetPrinterDriver(printer, nullptr, 2, buf, needed, &needed))
    m = EngLoadModule(((DRIVER_INFO_2W*)buf)->pDriverPath);
  EngFreeMem(buf);
  // Counted in g_live; _Free releases it with the record.
  if (m) ++g_live;
  return m;
}

void _Free(FakePdev* p) {
  // The palette is uncounted only when EngDeletePalette succeeds, so a failed delete stays visible
  // in FakeLive.
  if (p->hpal && EngDeletePalette(p->hpal)) --g_live;
  if (p->module) {
    EngFreeModule(p->module);
    --g_live;
  }
  EngFreeMem(p);
  --g_live;
}

// Takes the handle by reference and nulls it, so a second call on the same field does nothing.
void _DeleteSurface(HSURF& h) {
  if (h && EngDeleteSurface(h)) --g_live;
  h = nullptr;
}

// Counts a non-null handle and returns it, so each creation call can be wrapped where it stands.
HSURF _Keep(HSURF h) {
  if (h) ++g_live;
  return h;
}

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                     ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR pwszDeviceName, HANDLE hDriver) {
  char line[200];
  bool patternsClear = true;
  // Logs "!" after the count if any pattern slot arrived non-null.
  for (ULONG i = 0; i < cPat; ++i) patternsClear = patternsClear && phsurfPatterns[i] == nullptr;
  std::snprintf(line, sizeof line, "EnablePDEV(caps=%u,devinfo=%u,patterns=%u%s,dm=%s,name=%s,printer=%s)",
                cjCaps, cjDevInfo, cPat, patternsClear ? "" : "!", pdm ? std::to_string(pdm->dmSize + pdm->dmDriverExtra).c_str() : "none",
                _Utf8(pwszDeviceName).c_str(), hDriver ? "yes" : "no");
  _Log(line);
  // Fails after logging but before allocating, so nothing needs freeing.
  if (g_cfg.failEnablePdev) return nullptr;
  auto* p = (FakePdev*)EngAllocMem(FL_ZERO_MEMORY, sizeof(FakePdev), kTag);
  if (!p) return nullptr;
  ++g_live;
  p->signature = kSignature;
  p->printer = hDriver;
  if (g_engine >= DDI_DRIVER_VERSION_NT4 && hDriver) {
    p->module = _LoadOwnImage(hDriver);
    ULONG size = 0;
    // The image must hold a resource with these two numbers that is exactly 4 bytes long;
    // otherwise the record is freed and "no-own-image" is logged.
    if (!p->module || !EngFindResource(p->module, 41, 522, &size) || size != 4) {
      _Log("no-own-image");
      _Free(p);
      return nullptr;
    }
  }
  GDIINFO gdi = {};
  gdi.ulVersion = 0x233;
  gdi.ulTechnology = DT_RASPRINTER;
  gdi.ulHorzRes = (ULONG)g_cfg.width;
  gdi.ulVertRes = (ULONG)g_cfg.height;
  gdi.cBitsPixel = 1;
  gdi.ulBltAlignment = 0xB1;  // the last field, to show the whole record was taken
  // Copies at most cjCaps bytes, so an engine with a shorter buffer gets a prefix of the record.
  std::memcpy(pdevcaps, &gdi, cjCaps < sizeof gdi ? cjCaps : sizeof gdi);
  DEVINFO di = {};
  di.flGraphicsCaps = GCAPS_BEZIERS | GCAPS_HALFTONE;
  if (!g_cfg.noPalette) {
    ULONG colors[2] = {0x000000, 0xFFFFFF};
    // A device surface gets an RGB palette for its 24-bit page. Other surfaces get two indexed
    // entries, so index 0 is black and 1 is white.
    p->hpal = g_cfg.surface == FAKE_DEVICE ? EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0)
                                           : EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
    if (!p->hpal) {
      _Free(p);
      return nullptr;
    }
    ++g_live;
    di.hpalDefault = p->hpal;
  }
  std::memcpy(pdi, &di, cjDevInfo < sizeof di ? cjDevInfo : sizeof di);
  // The driver supplies no patterns, so every slot is handed back null.
  for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  return (DHPDEV)p;
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  FakePdev* p = _Pdev(dhpdev);
  _Log(p ? "CompletePDEV" : "CompletePDEV(bad)");
  // Kept for EngAssociateSurface, so DrvEnableSurface relies on CompletePDEV having run first.
  if (p) p->hdev = hdev;
}

void DrvDisablePDEV(DHPDEV dhpdev) {
  FakePdev* p = _Pdev(dhpdev);
  _Log(p ? "DisablePDEV" : "DisablePDEV(bad)");
  if (p) _Free(p);
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
  FakePdev* p = _Pdev(dhpdev);
  _Log("EnableSurface");
  if (!p || g_cfg.failEnableSurface) return nullptr;
  SIZEL size = {g_cfg.width, g_cfg.height};
  if (g_cfg.surface == FAKE_DEVICE) {
    // The device road: a 24-bit device surface whose dhsurf is the record. With foreignSurface it
    // is returned with no page and no association.
    p->surface = _Keep(EngCreateDeviceSurface((DHSURF)p, size, BMF_24BPP));
    if (!p->surface) return nullptr;
    if (g_cfg.foreignSurface) return p->surface;
    // The page the blits land on starts all white, one ULONG per pixel.
    g_page.assign((size_t)size.cx * (size_t)size.cy, 0xFFFFFF);
    // Uses the configured hooks, or 0x4EB when none are set.
    if (!EngAssociateSurface(p->surface, p->hdev, g_cfg.deviceHooks ? g_cfg.deviceHooks : 0x4EB)) {
      _DeleteSurface(p->surface);
      return nullptr;
    }
    // A 1-bit top-down canvas, which DrvCopyBits' black-and-white road paints into.
    p->canvas = _Keep((HSURF)EngCreateBitmap(size, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
    g_canvas = p->canvas;
    return p->surface;
  }
  // The stride is rounded up to whole 32-bit words: width 64 gives (64+31)/32*4 = 8 bytes per row.
  p->bitmap = _Keep((HSURF)EngCreateBitmap(size, (size.cx + 31) / 32 * 4, BMF_1BPP, BMF_TOPDOWN, nullptr));
  p->bandHeight = size.cy;
  FLONG hooks = 0xB;
  // The whole page did not fit. The journal is made first if one is configured, then the height is
  // halved until a band bitmap can be created; the tests' 64x48 page ends with 24-row bands.
  if (!p->bitmap) {
    if (g_cfg.surface == FAKE_JOURNAL) {
      p->journal = _Keep(EngCreateJournal(size, BMF_1BPP));
      if (!p->journal) return nullptr;
    }
    for (LONG h = size.cy / 2; h > 0 && !p->bitmap; h /= 2) {
      p->bitmap = _Keep((HSURF)EngCreateBitmap(SIZEL{size.cx, h}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
      p->bandHeight = h;
    }
    if (!p->bitmap) {
      _DeleteSurface(p->journal);
      return nullptr;
    }
    // Band and journal surfaces hook only text output, so paths and blits are drawn by the engine.
    hooks = HOOK_TEXTOUT;
    if (!p->journal) {
      p->banding = TRUE;
      EngMarkBandingSurface(p->bitmap);
    }
  }
  // DrvDisableSurface compares against this to avoid deleting the bitmap or journal twice.
  p->surface = p->journal ? p->journal : p->bitmap;
  if (g_cfg.foreignSurface) return p->surface;
  if (!EngAssociateSurface(p->surface, p->hdev, hooks)) {
    _DeleteSurface(p->bitmap);
    _DeleteSurface(p->journal);
    p->surface = nullptr;
    return nullptr;
  }
  return p->surface;
}

void DrvDisableSurface(DHPDEV dhpdev) {
  FakePdev* p = _Pdev(dhpdev);
  _Log("DisableSurface");
  if (!p) return;
  // Only the device surface is deleted here; the bitmap and journal are deleted through their own
  // fields.
  if (p->surface != p->bitmap && p->surface != p->journal) _DeleteSurface(p->surface);
  p->surface = nullptr;
  _DeleteSurface(p->bitmap);
  _DeleteSurface(p->journal);
  if (g_canvas == p->canvas) g_canvas = nullptr;
  _DeleteSurface(p->canvas);
  // Empties the page, so FakePagePixel then answers 0xFFFFFFFF everywhere.
  g_page.clear();
}

BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
  // Logs "(bad)" unless both records are valid and distinct. The result depends only on
  // failResetPdev.
  _Log(_Pdev(oldPdev) && _Pdev(newPdev) && oldPdev != newPdev ? "ResetPDEV" : "ResetPDEV(bad)");
  return g_cfg.failResetPdev ? FALSE : TRUE;
}

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR name, DWORD job) {
  FakePdev* p = _Pdev(pso);
  _Log("StartDoc(" + _Utf8(name) + "," + std::to_string(job) + ")");
  if (!p) return FALSE;
  if (p->printer) {
    DWORD written = 0;
    char bytes[] = "DOC;";
    // A short or failed write is logged but does not fail the document.
    if (!EngWritePrinter(p->printer, bytes, 4, &written) || written != 4) _Log("write-failed");
  }
  return TRUE;
}

BOOL DrvStartPage(SURFOBJ* pso) {
  FakePdev* p = _Pdev(pso);
  _Log("StartPage");
  if (!p) return FALSE;
  // On a journal page the surface's band page is started before the first band of the bitmap is
  // erased.
  if (p->journal) EngStartBandPage(pso);
  if (p->bitmap) {
    // Only the first bandHeight rows are erased to index 1; each later band is erased in
    // DrvNextBand.
    RECTL r = {0, 0, g_cfg.width, p->bandHeight};
    EngEraseSurface(pso, &r, 1);
  }
  if (p->canvas) {
    SURFOBJ* canvas = EngLockSurface(p->canvas);
    EngEraseSurface(canvas, nullptr, 1);
    EngUnlockSurface(canvas);
  }
  // A no-op when there is no device page, since the vector is then empty.
  std::fill(g_page.begin(), g_page.end(), 0xFFFFFF);
  return TRUE;
}

// A null rectangle is logged as "none".
std::string _Rect(const RECTL* r) {
  if (!r) return "none";
  return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom);
}

const char* _Format(const SURFOBJ* so) {
  static const char* const names[] = {"?", "1bpp", "4bpp", "8bpp", "16bpp", "24bpp", "32bpp"};
  // A null surface, or a format number above BMF_32BPP, is logged as "?".
  return so && so->iBitmapFormat <= BMF_32BPP ? names[so->iBitmapFormat] : "?";
}

// Set around the halftone EngStretchBlt in DrvCopyBits. A CopyBits that reaches the driver during
// it is logged as "loop" and refused unless halftoneLoop is set.
bool g_inHalftone = false;

// The engine's results come back here: a read-back of the device is erased to white (black
// with zeroSurf); a black-and-white 1-bit bitmap is painted into the canvas; anything else
// goes through the engine's halftone once.
static BOOL _LandCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, RECTL* prclDst, POINTL* pptlSrc);
static BOOL _LandBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                        POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ*, POINTL*, ROP4 rop4);

// With landPage set, every call goes to _LandCopyBits; otherwise one of three roads is chosen in
// order.
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  if (g_cfg.landPage) return _LandCopyBits(psoDest, psoSrc, pco, prclDest, pptlSrc);
  if (psoSrc && psoSrc->iType == STYPE_DEVICE) {
    _Log(std::string("CopyBits(readback,") + _Format(psoDest) + "," + _Rect(prclDest) + ")");
    // A read-back of the device fills the destination with white, 1 for 1bpp or 0xFFFFFF
    // otherwise, or with 0 under zeroSurf.
    ULONG white = psoDest->iBitmapFormat == BMF_1BPP ? 1 : 0xFFFFFF;
    return EngEraseSurface(psoDest, prclDest, g_cfg.zeroSurf ? 0 : white);
  }
  FakePdev* p = _Pdev(psoDest);
  if (!p || !psoSrc || !prclDest || !pptlSrc) return FALSE;
  bool table = pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && pxlo->cEntries >= 2;
  // Needs a 1-bit source and an XO_TABLE translation with at least two entries, both pure black or
  // white.
  bool bw = psoSrc->iBitmapFormat == BMF_1BPP && table;
  for (ULONG i = 0; bw && i < 2; ++i) bw = pxlo->pulXlate[i] == 0 || pxlo->pulXlate[i] == 0xFFFFFF;
  if (bw && p->canvas && !g_cfg.halftoneLoop) {
    // The driver's own table from the device's colours to the canvas's black and white.
    ULONG map[2] = {pxlo->pulXlate[0] ? 1u : 0u, pxlo->pulXlate[1] ? 1u : 0u};
    // The driver's own table maps any non-zero colour to 1. The table {0x000000, 0xFFFFFF} gives
    // map {0,1}, logged as "01".
    XLATEOBJ mine = {0, XO_TABLE, PAL_INDEXED, PAL_INDEXED, 2, map};
    SURFOBJ* canvas = EngLockSurface(p->canvas);
    BOOL ok = EngCopyBits(canvas, psoSrc, pco, &mine, prclDest, pptlSrc);
    EngUnlockSurface(canvas);
    _Log(std::string("CopyBits(1bpp,") + _Rect(prclDest) + "," + std::to_string(map[0]) + std::to_string(map[1]) +
         ")");
    return ok;
  }
  if (g_inHalftone && !g_cfg.halftoneLoop) {
    _Log("CopyBits(loop)");
    return FALSE;
  }
  _Log(std::string("CopyBits(") + _Format(psoSrc) + ",halftone)");
  // A source rectangle the size of the target, placed at pptlSrc: target 2,2,10,6 with source
  // point 0,0 gives 0,0,8,4.
  RECTL src = {pptlSrc->x, pptlSrc->y, pptlSrc->x + (prclDest->right - prclDest->left),
               pptlSrc->y + (prclDest->bottom - prclDest->top)};
  g_inHalftone = true;
  BOOL ok = EngStretchBlt(psoDest, psoSrc, nullptr, pco, pxlo, nullptr, nullptr, prclDest, &src, nullptr, HALFTONE);
  g_inHalftone = false;
  return ok;
}

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  // Without landPage, the low 16 bits of the ROP and the target are logged, and the call goes to
  // EngBitBlt unchanged.
  if (g_cfg.landPage)
    return _LandBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  char line[80];
  std::snprintf(line, sizeof line, "BitBlt(%04X,%s)", (unsigned)(rop4 & 0xFFFF), _Rect(prclTrg).c_str());
  _Log(line);
  return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  _Log("StretchBlt(" + std::to_string(iMode) + "," + _Format(psoSrc) + "," + _Rect(prclDest) + ")");
  // Always halftones, whatever iMode was asked; the asked mode appears only in the log.
  return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, HALFTONE);
}

// Counts the white bytes of the page or band bitmap.
std::string _White(FakePdev* p) {
  // Counts bytes equal to 0xFF over ceil(width/8) bytes per row. A white 64x24 band gives 8*24 =
  // 192; black rows 20 to 23 take 32 bytes, leaving 160.
  SURFOBJ* so = EngLockSurface(p->bitmap);
  if (!so) return "?";
  size_t white = 0;
  for (LONG y = 0; y < so->sizlBitmap.cy; ++y) {
    const BYTE* row = (const BYTE*)so->pvScan0 + (ptrdiff_t)y * so->lDelta;
    for (LONG x = 0; x < (so->sizlBitmap.cx + 7) / 8; ++x) white += row[x] == 0xFF;
  }
  EngUnlockSurface(so);
  return std::to_string(white);
}

BOOL DrvSendPage(SURFOBJ* pso) {
  FakePdev* p = _Pdev(pso);
  if (!p) {
    _Log("SendPage(bad)");
    return FALSE;
  }
  if (p->journal) {
    // Play the page band by band into the band bitmap.
    SURFOBJ* band = EngLockSurface(p->bitmap);
    std::string bands;
    for (LONG top = 0; top < g_cfg.height; top += p->bandHeight) {
      // The last band is cut to the page height.
      RECTL r = {0, top, g_cfg.width, std::min(top + p->bandHeight, g_cfg.height)};
      RECTL all = {0, 0, g_cfg.width, p->bandHeight};
      EngEraseSurface(band, &all, 0);
      if (!EngPlayJournal(band, pso, &r)) {
        EngUnlockSurface(band);
        _Log("SendPage(play-failed)");
        return FALSE;
      }
      bands += "," + _White(p);
    }
    EngUnlockSurface(band);
    _Log("SendPage(journal" + bands + ")");
    return TRUE;
  }
  _Log(p->bitmap ? "SendPage(white=" + _White(p) + ")" : "SendPage");
  return TRUE;
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  _Log("EndDoc(" + std::to_string(fl) + ")");
  // Logs any call, but succeeds only for a valid record.
  return _Pdev(pso) ? TRUE : FALSE;
}

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* origin) {
  FakePdev* p = _Pdev(pso);
  _Log("StartBanding");
  // Fails unless the surface was marked banding, and always starts again from the top.
  if (!p || !p->banding) return FALSE;
  p->bandTop = 0;
  *origin = POINTL{0, 0};
  return TRUE;
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* origin) {
  FakePdev* p = _Pdev(pso);
  if (!p || !p->banding) return FALSE;
  // Logs the band just drawn before moving on, with its white count when countBands is set.
  _Log("NextBand(" + std::to_string(p->bandTop) + (g_cfg.countBands ? ",white=" + _White(p) : "") + ")");
  // With loopBands the top never advances, so the same origin comes back on every call.
  if (!g_cfg.loopBands) p->bandTop += p->bandHeight;
  // With height 48 and 24-row bands: NextBand at 0 moves to origin (0,24) and erases the band, and
  // at 24 it reaches 48, so origin (-1,-1) ends the page.
  if (p->bandTop >= g_cfg.height) {
    *origin = POINTL{-1, -1};
  } else {
    *origin = POINTL{0, p->bandTop};
    RECTL r = {0, 0, g_cfg.width, p->bandHeight};
    EngEraseSurface(pso, &r, 1);
  }
  return TRUE;
}

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID, ULONG cjOut, PVOID) {
  _Log("Escape(" + std::to_string(iEsc) + "," + std::to_string(cjIn) + "," + std::to_string(cjOut) + ")");
  // Answers 1000 plus the escape number for a valid record, 0 otherwise.
  return _Pdev(pso) ? 1000 + iEsc : 0;
}

// One static record, refilled and returned on each successful DrvQueryFont.
IFIMETRICS g_ifi = {};

PIFIMETRICS DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG iFace, ULONG_PTR* pid) {
  *pid = 0;
  if (!_Pdev(dhpdev) || iFace != 1) {
    EngSetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  g_ifi.cjThis = sizeof g_ifi;
  g_ifi.fwdUnitsPerEm = 2048;
  return &g_ifi;
}

// ---- Drawing: the path entries hand their calls back to the engine, whose bitmap of the
// drawing comes back through the blits onto the device page.

std::string _Rect(const RECTL& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Logs the clip's complexity number, or "none" for no clip.
std::string _Clip(CLIPOBJ* pco) { return pco ? std::to_string(pco->iDComplexity) : "none"; }

ULONG _Pixel24(SURFOBJ* so, LONG x, LONG y) {
  const BYTE* row = (const BYTE*)so->pvScan0 + (ptrdiff_t)y * so->lDelta;
  // Three bytes per pixel, low byte first: bytes 0x11,0x22,0x33 read as 0x332211.
  return (ULONG)row[3 * x] | ((ULONG)row[3 * x + 1] << 8) | ((ULONG)row[3 * x + 2] << 16);
}

// The clip rectangles of a blit, as the printer's clip areas.
std::vector<RECTL> _ClipRects(CLIPOBJ* pco, const RECTL& trg) {
  std::vector<RECTL> out;
  // No clip, or a trivial one, gives the target; a single-rectangle clip gives its bounds; a
  // complex clip is enumerated.
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    out.push_back(trg);
    return out;
  }
  if (pco->iDComplexity == DC_RECT) {
    out.push_back(pco->rclBounds);
    return out;
  }
  CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0);
  struct {
    ULONG c;
    RECTL arcl[8];
  } batch;
  BOOL more;
  do {
    // The batch's size limits each call to 8 rectangles. Enumeration continues while more remain,
    // and the final batch is still read.
    more = CLIPOBJ_bEnum(pco, sizeof batch, (ULONG*)&batch);
    for (ULONG i = 0; i < batch.c; ++i) out.push_back(batch.arcl[i]);
  } while (more);
  return out;
}

// Copies source pixels onto the page inside the target, the clip, and where the mask is 0.
void _Land(SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, const RECTL& trg, const POINTL& at) {
  for (const RECTL& c : _ClipRects(pco, trg)) {
    // Each clip rectangle is cut to the target; rectangles that overlap only write the same source
    // pixel twice.
    RECTL r = {std::max(c.left, trg.left), std::max(c.top, trg.top), std::min(c.right, trg.right),
               std::min(c.bottom, trg.bottom)};
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) {
        // A target starting at 2,2 with source point 0,0 sends page pixel (5,3) to source (3,1).
        LONG sx = x - trg.left + at.x, sy = y - trg.top + at.y;
        if (mask) {
          const BYTE* mrow = (const BYTE*)mask->pvScan0 + (ptrdiff_t)sy * mask->lDelta;
          // Mask bits run from the most significant bit; a set bit skips the pixel, so only 0 bits
          // land. The mask is read at the source coordinates.
          if ((mrow[sx >> 3] >> (7 - (sx & 7))) & 1) continue;
        }
        // Clip rectangles can reach past the page, so each pixel is checked against the page
        // before it is written.
        if (x >= 0 && y >= 0 && x < g_cfg.width && y < g_cfg.height)
          g_page[(size_t)y * (size_t)g_cfg.width + (size_t)x] = _Pixel24(src, sx, sy);
      }
  }
}

static BOOL _LandBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                        POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ*, POINTL*, ROP4 rop4) {
  char rop[8];
  std::snprintf(rop, sizeof rop, "%04X", rop4);
  _Log("BitBlt(" + _Rect(*prclTrg) + ",rop=" + rop + ",clip=" + _Clip(pco) + (mask ? ",mask" : "") +
       (pxlo ? ",xlate" : "") + ")");
  // Logs first, so a refused call still shows. Only a 24-bit source, ROP 0xCCAA and a mask are
  // accepted.
  if (!_Pdev(trg) || !src || src->iBitmapFormat != BMF_24BPP || rop4 != 0xCCAA || !mask) return FALSE;
  POINTL at = pptlSrc ? *pptlSrc : POINTL{0, 0};
  // _Land reads mask and source at one point, so a mask offset that differs is refused.
  if (pptlMask && (pptlMask->x != at.x || pptlMask->y != at.y)) return FALSE;
  _Land(src, mask, pco, *prclTrg, at);
  return TRUE;
}

static BOOL _LandCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, RECTL* prclDst, POINTL* pptlSrc) {
  _Log("CopyBits(" + _Rect(*prclDst) + ",clip=" + _Clip(pco) + ")");
  if (!_Pdev(dst) || !src || src->iBitmapFormat != BMF_24BPP) return FALSE;
  // No mask: every source pixel inside the target and clip lands.
  _Land(src, nullptr, pco, *prclDst, pptlSrc ? *pptlSrc : POINTL{0, 0});
  return TRUE;
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
                   LINEATTRS* la, MIX mix) {
  _Log("StrokePath(clip=" + _Clip(pco) + ")");
  if (!_Pdev(pso)) return FALSE;
  // With drawPaths the call succeeds and nothing is drawn; otherwise the engine draws and hands
  // its bitmap back through the blits.
  return g_cfg.drawPaths ? TRUE : EngStrokePath(pso, ppo, pco, pxo, pbo, org, la, mix);
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG fl) {
  _Log("FillPath(clip=" + _Clip(pco) + ",mode=" + std::to_string(fl) + ")");
  if (!_Pdev(pso)) return FALSE;
  // A pattern brush is realised by the driver before it decides.
  if (pbo && pbo->iSolidColor == 0xFFFFFFFF && !BRUSHOBJ_pvGetRbrush(pbo)) return FALSE;
  return g_cfg.drawPaths ? TRUE : EngFillPath(pso, ppo, pco, pbo, org, mix, fl);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* la, BRUSHOBJ* pboFill, POINTL* org, MIX mix, FLONG fl) {
  _Log("StrokeAndFillPath(clip=" + _Clip(pco) + ")");
  if (!_Pdev(pso)) return FALSE;
  return g_cfg.drawPaths ? TRUE : EngStrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, la, pboFill, org, mix, fl);
}

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* bounds,
               MIX mix) {
  // Logs the bounds, not the endpoints: a line from 5,5 to 9,7 was logged as 5,5,10,8.
  _Log("LineTo(" + _Rect(*bounds) + ")");
  if (!_Pdev(pso)) return FALSE;
  return g_cfg.drawPaths ? TRUE : EngLineTo(pso, pco, pbo, x1, y1, x2, y2, bounds, mix);
}

// The realisation records the hatch index and the pattern's first row.
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ*, ULONG hatch) {
  _Log("RealizeBrush(" + std::to_string(hatch) + ")");
  if (!_Pdev(target) || !pattern) return FALSE;
  // Eight bytes: the hatch index, then the first byte of the pattern's first row, widened to a
  // ULONG.
  auto* r = (ULONG*)BRUSHOBJ_pvAllocRbrush(pbo, 8);
  if (!r) return FALSE;
  r[0] = hatch;
  r[1] = *(const BYTE*)pattern->pvScan0;
  return TRUE;
}

// Pairs each entry's index constant with its function pointer.
#define ENTRY(name) {INDEX_##name, (PFN)name}
const DRVFN kEntries[] = {
    ENTRY(DrvEnablePDEV), ENTRY(DrvCompletePDEV), ENTRY(DrvDisablePDEV), ENTRY(DrvEnableSurface),
    ENTRY(DrvDisableSurface), ENTRY(DrvResetPDEV), ENTRY(DrvEscape), ENTRY(DrvQueryFont),
    ENTRY(DrvSendPage), ENTRY(DrvStartPage), ENTRY(DrvEndDoc), ENTRY(DrvStartDoc),
    ENTRY(DrvBitBlt), ENTRY(DrvCopyBits), ENTRY(DrvStretchBlt), ENTRY(DrvStrokePath), ENTRY(DrvFillPath),
    ENTRY(DrvStrokeAndFillPath), ENTRY(DrvLineTo), ENTRY(DrvRealizeBrush),
};
// Added to the table only for an engine of at least the NT4 version.
const DRVFN kBanding[] = {ENTRY(DrvStartBanding), ENTRY(DrvNextBand)};
// Holds at most 20 entries, 2 banding entries, DrvDisableDriver and one repeat, so 32 slots are
// enough.
DRVFN g_table[32];

// The resource that QvImage publishes with the driver image, 4 bytes long.
const BYTE kFontData[4] = {1, 2, 3, 4};
const QvResource kResources[] = {{522, 41, kFontData, 4}};

}  // namespace

// Deletes the semaphore if one exists; a second call finds it null and only logs.
QV_EXPORT void DrvDisableDriver(void) {
  _Log("DisableDriver");
  if (g_sem) {
    EngDeleteSemaphore(g_sem);
    g_sem = nullptr;
    --g_live;
  }
}

QV_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  _Log("EnableDriver(" + std::to_string(iEngineVersion) + "," + std::to_string(cj) + ")");
  // Refuses an engine older than minEngine, a short cj or a null pded, before creating anything.
  if (iEngineVersion < g_cfg.minEngine || cj < sizeof(DRVENABLEDATA) || !pded) return FALSE;
  g_engine = iEngineVersion;
  g_sem = EngCreateSemaphore();
  if (!g_sem) return FALSE;
  ++g_live;
  EngAcquireSemaphore(g_sem);
  ULONG n = 0;
  auto add = [&](const DRVFN& f) {
    // omitIndex drops a matching entry and repeatIndex adds it once more, so an entry named by
    // both appears once.
    if ((LONG)f.iFunc != g_cfg.omitIndex) g_table[n++] = f;
    if ((LONG)f.iFunc == g_cfg.repeatIndex) g_table[n++] = f;
  };
  for (const DRVFN& f : kEntries) add(f);
  if (iEngineVersion >= DDI_DRIVER_VERSION_NT4)
    for (const DRVFN& f : kBanding) add(f);
  if (g_cfg.tableDisable) add(DRVFN{INDEX_DrvDisableDriver, (PFN)DrvDisableDriver});
  EngReleaseSemaphore(g_sem);
  // answerVersion overrides the reported version; otherwise the engine's own version is echoed
  // back.
  pded->iDriverVersion = g_cfg.answerVersion ? g_cfg.answerVersion : iEngineVersion;
  pded->c = n;
  // Points to the static table, which the next successful DrvEnableDriver rewrites.
  pded->pdrvfn = g_table;
  return TRUE;
}

QV_EXPORT void FakeSetup(const FakeConfig* cfg) {
  // Also clears the log, which is why the tests call it after Open so that the log starts with the
  // drawing.
  g_cfg = cfg ? *cfg : FakeDefaults();
  g_log.clear();
}
QV_EXPORT const char* FakeLog(void) { return g_log.c_str(); }
QV_EXPORT LONG FakeLive(void) { return g_live; }
QV_EXPORT HSURF FakeCanvas(void) { return g_canvas; }
QV_EXPORT ULONG FakePagePixel(LONG x, LONG y) {
  // Outside the page, or with no page, the answer is 0xFFFFFFFF, which cannot be mistaken for
  // white 0xFFFFFF.
  if (x < 0 || y < 0 || x >= g_cfg.width || y >= g_cfg.height || g_page.empty()) return 0xFFFFFFFF;
  return g_page[(size_t)y * (size_t)g_cfg.width + (size_t)x];
}

QV_EXPORT const QvModuleImage* QvImage(void) {
  // Describes the image with one resource and nothing else.
  static const QvModuleImage image = {kResources, 1, nullptr, 0, nullptr};
  return &image;
}
