// Colour sources as 8-bit gray images: the gray conversion on copies of the source, the gray image
// writer with its band coder, the gray road of DrvCopyBits and the user-pattern definition that the
// halftoning of a pattern brush comes back through.
#include "render/core/copygray.h"

#include <algorithm>
#include <cstring>

#include "render/core/bitblt.h"
#include "render/core/bitbltclip.h"
#include "render/core/path.h"
#include "render/core/brush.h"
#include "render/core/cmdtemplates.h"
#include "render/core/imagecode.h"
#include "settings/sysdep.h"

// ---- Gray conversion

static inline BYTE _Gray(ULONG red, ULONG green, ULONG blue) {
  // Weights 30, 59 and 11 sum to 100, so the result stays in the input's range: 8-bit channels
  // give 0..255 and 5-bit channels 0..31. For example, pure red 255 gives 7650 / 100 = 76.
  return (BYTE)((30 * red + 59 * green + 11 * blue) / 100);
}

// The palette type that says how the source's deep pixels hold their channels.
static ULONG _SrcType(const XLATEOBJ* pxlo) { return pxlo ? (ULONG)pxlo->iSrcType : (ULONG)PAL_BGR; }

// Whether every scan line of the surface lies inside its bit buffer.
static BOOL _RowsInside(const SURFOBJ* pso, ULONG rowBytes) {
  // Checks the first and the last scan line against the buffer. With a negative lDelta (bottom-up)
  // the last line lies below the first, hence min and max. For example, cy 3, lDelta -100 and
  // pvScan0 at offset 200 give lo 0 and hi 200, which needs 200 + rowBytes <= cjBits.
  if (!pso->pvBits || !pso->pvScan0 || pso->sizlBitmap.cy <= 0) return FALSE;
  const LONGLONG first = (LONGLONG)((const BYTE*)pso->pvScan0 - (const BYTE*)pso->pvBits);
  const LONGLONG last = first + (LONGLONG)(pso->sizlBitmap.cy - 1) * pso->lDelta;
  const LONGLONG lo = std::min(first, last), hi = std::max(first, last);
  return lo >= 0 && hi + (LONGLONG)rowBytes <= (LONGLONG)pso->cjBits;
}

// Overwrites each pixel in place with its gray. At 16 bits the gray of the 5-bit fields (0..31)
// times 0x421 repeats it in all three fields with bit 15 clear, so 31 gives 0x7FFF. At 24 or 32
// bits the first three bytes get the gray and a fourth byte is left as it was.
static void _GrayRows(SURFOBJ* pso, ULONG bpp, ULONG type) {
  const LONG cx = pso->sizlBitmap.cx;
  for (LONG y = 0; y < pso->sizlBitmap.cy; y++) {
    PBYTE row = (PBYTE)pso->pvScan0 + (LONGLONG)y * pso->lDelta;
    if (bpp == 16) {
      for (LONG x = 0; x < cx; x++) {
        const ULONG h = (ULONG)row[2 * x] | (ULONG)row[2 * x + 1] << 8;
        // 5-5-5: red in bits 10-14, green 5-9, blue 0-4.
        const ULONG g = _Gray((h >> 10) & 0x1F, (h >> 5) & 0x1F, h & 0x1F);
        const ULONG v = g * 0x421;
        row[2 * x] = (BYTE)v;
        row[2 * x + 1] = (BYTE)(v >> 8);
      }
    } else {
      const ULONG step = bpp / 8;
      for (LONG x = 0; x < cx; x++) {
        PBYTE p = row + (SIZE_T)x * step;
        // Blue first in memory, unless the palette says red first.
        const BYTE g = type == PAL_RGB ? _Gray(p[0], p[1], p[2]) : _Gray(p[2], p[1], p[0]);
        p[0] = p[1] = p[2] = g;
      }
    }
  }
}

// Clears save first, so RestoreSrc can follow any return. Deep non-bitfield pixels are grayed on a
// copy of the whole buffer that pso is pointed at. Otherwise only a translate table is replaced by
// a grayed copy. Other sources come back TRUE unchanged, so the caller must pair this with
// RestoreSrc.
BOOL QVTransColor(QVSRCSAVE* save, SURFOBJ* pso, XLATEOBJ* pxlo) {
  if (!save) return FALSE;
  *save = QVSRCSAVE{};
  if (!pso) return FALSE;
  const ULONG format = pso->iBitmapFormat;
  const ULONG type = _SrcType(pxlo);
  const BOOL deep = (format == BMF_16BPP && type != PAL_BITFIELDS) || format == BMF_24BPP ||
                    (format == BMF_32BPP && type != PAL_BITFIELDS);
  if (deep) {
    const ULONG bpp = format == BMF_16BPP ? 16 : format == BMF_24BPP ? 24 : 32;
    // The product is taken in 64 bits and a negative width counts as 0, so a wide 32-bit row
    // cannot overflow before the check.
    const ULONG rowBytes = (ULONG)(((ULONGLONG)std::max<LONG>(pso->sizlBitmap.cx, 0) * bpp + 7) / 8);
    if (!_RowsInside(pso, rowBytes)) return FALSE;
    PBYTE copy = (PBYTE)QvSysAlloc(pso->cjBits);
    if (!copy) return FALSE;
    std::memcpy(copy, pso->pvBits, pso->cjBits);
    save->pso = pso;
    save->pvBits = pso->pvBits;
    save->pvScan0 = pso->pvScan0;
    save->pvCopy = copy;
    // The copy's first line keeps its offset into the buffer (bottom-up bitmaps start late).
    pso->pvScan0 = copy + ((PBYTE)pso->pvScan0 - (PBYTE)pso->pvBits);
    pso->pvBits = copy;
    _GrayRows(pso, bpp, type);
    return TRUE;
  }
  // Multiplying by 0x010101 puts the gray in all three bytes, so the grayed entry reads the same
  // whichever byte order the target uses. Under PAL_RGB, 0x0000FF (red in the low byte) becomes 76
  // * 0x010101 = 0x4C4C4C. Other destination types keep their entries.
  if (pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && pxlo->cEntries) {
    // The table holds target colours: their order is the target palette's.
    ULONG* copy = (ULONG*)QvSysAlloc(4 * (SIZE_T)pxlo->cEntries);
    if (!copy) return FALSE;
    const ULONG dst = pxlo->iDstType;
    for (ULONG i = 0; i < pxlo->cEntries; i++) {
      const ULONG c = pxlo->pulXlate[i];
      const ULONG b0 = c & 0xFF, b1 = (c >> 8) & 0xFF, b2 = (c >> 16) & 0xFF;
      if (dst == PAL_BGR)
        copy[i] = _Gray(b2, b1, b0) * 0x010101u;
      else if (dst == PAL_RGB || dst == 0)
        copy[i] = _Gray(b0, b1, b2) * 0x010101u;
      else
        copy[i] = c;
    }
    save->pxlo = pxlo;
    save->pulXlate = pxlo->pulXlate;
    save->pulCopy = copy;
    pxlo->pulXlate = copy;
  }
  return TRUE;
}

// Puts back only the pointers that QVTransColor replaced, releases both copies, then clears save
// so it no longer names them.
void RestoreSrc(QVSRCSAVE* save) {
  if (!save) return;
  if (save->pso) {
    save->pso->pvBits = save->pvBits;
    save->pso->pvScan0 = save->pvScan0;
  }
  if (save->pxlo) save->pxlo->pulXlate = save->pulXlate;
  QvSysFree(save->pvCopy);
  QvSysFree(save->pulCopy);
  *save = QVSRCSAVE{};
}

// ---- The gray bitmap of a source

BOOL QVGrayImage(SURFOBJ* psoSrc, SURFOBJ* psoMask, XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                 RECTL* prclSrc, POINTL* pptlMask, LONG cx, LONG cy, BOOL mirrorX, BOOL mirrorY, ULONG mode,
                 HSURF* phsurf, SURFOBJ** ppso, const RECTL* prclWhole) {
  *phsurf = nullptr;
  *ppso = nullptr;
  // Widths above 0xFFFF are refused, the same bound QVOutputGrayscaleBits keeps before passing
  // widths as WORD.
  if (!psoSrc || !prclSrc || cx <= 0 || cy <= 0 || cx > 0xFFFF) return FALSE;
  HSURF h = (HSURF)EngCreateBitmap(SIZEL{cx, cy}, cx, BMF_8BPP, BMF_TOPDOWN, nullptr);
  if (!h) return FALSE;
  SURFOBJ* pso = EngLockSurface(h);
  if (!pso) {
    EngDeleteSurface(h);
    return FALSE;
  }
  QVSRCSAVE save;
  // The source is grayed before the stretch, so the engine copies gray values into the 8-bit
  // target. RestoreSrc runs whether or not the stretch succeeded.
  BOOL ok = QVTransColor(&save, psoSrc, pxlo);
  if (ok) {
    const RECTL w = prclWhole ? *prclWhole : RECTL{0, 0, cx, cy};
    // Swapping an edge pair makes the engine mirror that axis. prclWhole, when given, places the
    // picture on the surface instead of filling it.
    RECTL dst = {mirrorX ? w.right : w.left, mirrorY ? w.bottom : w.top, mirrorX ? w.left : w.right,
                 mirrorY ? w.top : w.bottom};
    ok = EngStretchBlt(pso, psoSrc, psoMask, nullptr, pxlo, pca, pptlHTOrg, &dst, prclSrc, pptlMask, mode);
  }
  RestoreSrc(&save);
  // On failure the surface is freed and both outputs stay null, as set on entry.
  if (!ok) {
    QVFreeGrayImage(h, pso);
    return FALSE;
  }
  *phsurf = h;
  *ppso = pso;
  return TRUE;
}

// Either handle may be null; the surface is unlocked before it is deleted.
void QVFreeGrayImage(HSURF hsurf, SURFOBJ* pso) {
  if (pso) EngUnlockSurface(pso);
  if (hsurf) EngDeleteSurface(hsurf);
}

// ---- The gray image writer

// Pen colour and background mode of the old generation by ROP4.
static void _OldImageState(PDEV* pdev) {
  const ULONG rop4 = pdev->rop.ulRop4;
  // The pen is white for the four ROP4 values that also take background mode 100; the mode is 1
  // for the second group and 2 for all the rest.
  const BOOL white = rop4 == 0xBBBB || rop4 == 0xBBAA || rop4 == 0xEEEE || rop4 == 0xEEAA;
  LONG bk = 2;
  switch (rop4) {
    case 0x33AA:
    case 0x8888:
    case 0x88AA:
    case 0xC0AA:
    case 0xCCAA:
    case 0xFBAA: bk = 1; break;
    case 0xBBBB:
    case 0xBBAA:
    case 0xEEEE:
    case 0xEEAA: bk = 100; break;
    default: break;
  }
  static const BYTE kBlack[3] = {0, 0, 0}, kWhite[3] = {255, 255, 255};
  QVSelectPenOrBrush(&pdev->page, &pdev->state, &pdev->chnl, &pdev->overlay, TRUE, QV_SPACE_GRAY, QV_SEL_PEN, FALSE,
                     white ? kWhite : kBlack, 0);
  QVOutputTMXAdjust(pdev);
  QVSetBkMode(&pdev->state, &pdev->chnl, bk);
}

// The coder mode of a coding and scale.
static DWORD _CoderMode(LONG coding, LONG scale) {
  // Row coding is always lossless; block coding picks its mode by scale, where only 2 gives the
  // coarse mode.
  if (coding == QV_GRAY_CODING_ROWS) return DST_MODE_LOSSLESS;
  return scale == 2 ? DST_MODE_COARSE : DST_MODE_BLOCK;
}

// One gray image and what it is sent from.
struct _GrayImage {
  SURFOBJ* pso;
  PBYTE buffer;
  ULONGLONG cb;
  DWORD stride, mode, bandRows;
  BOOL invert;
  LONG coding, x, y, targetWidth, targetHeight;
};

// The image command at (x, y), its bands and its end.
static void _SendGrayBody(PDEV* pdev, const _GrayImage& g) {
  OutputChannel* ch = &pdev->chnl;
  SURFOBJ* pso = g.pso;
  const LONG width = pso->sizlBitmap.cx, height = pso->sizlBitmap.cy;
  const DWORD stride = g.stride, bandRows = g.bandRows, mode = g.mode;
  const ULONGLONG cb = g.cb;
  PBYTE buffer = g.buffer;
  QVSetCP(&pdev->state, ch, g.x, g.y);
  if (pdev->ulDevFlags & QV_DEV_NEWGEN)
    QVPrintChnl(ch, GS_V_scrI, 1, 1, 1, 0, g.coding, width, height, g.targetWidth, g.targetHeight, 0);
  else
    QVPrintChnl(ch, GS_V_bcrI, 1, 8, 1, g.coding, width, height, 0);
  const BYTE* rows = (const BYTE*)pso->pvScan0;
  for (DWORD top = 0; top < (DWORD)height && ch->lState != QV_CHNL_CLOSED; top += bandRows) {
    const DWORD n = std::min<DWORD>(bandRows, (DWORD)height - top);
    const BYTE* first = rows + (SIZE_T)top * stride;
    const DWORD size = DSTBand(first, buffer, (DWORD)cb, (WORD)width, (WORD)n, stride, mode, g.invert);
    if (size) {
      QVPrintChnl(ch, GS_V_crI, (LONG)size, (LONG)n);
      QVWriteBYTEChnl(ch, buffer, size);
    } else {
      // Uncoded: each row's width, complemented with invert.
      for (DWORD r = 0; r < n; r++) {
        std::memcpy(buffer + (SIZE_T)r * width, first + (SIZE_T)r * stride, (SIZE_T)width);
        if (g.invert) _MyLineImageInvert(buffer + (SIZE_T)r * width, (DWORD)width);
      }
      QVPrintChnl(ch, GS_V_cuI, (LONG)((DWORD)width * n), (LONG)n);
      QVWriteBYTEChnl(ch, buffer, (DWORD)width * n);
    }
    QVFlushChnl(ch);
  }
  QVWriteStrChnl(ch, GS_C_ecrI);
}

BOOL QVOutputGrayscaleBits(PDEV* pdev, SURFOBJ* pso, CLIPOBJ* pco, LONG x, LONG y, LONG targetWidth, LONG targetHeight,
                           BOOL invert, LONG xRes, LONG yRes, LONG coding, LONG scale) {
  // Only top-down 8-bit surfaces are taken, since the bands are read forward from pvScan0.
  if (!pdev || !pso || pso->iBitmapFormat != BMF_8BPP || !pso->pvScan0 || pso->lDelta <= 0) return FALSE;
  const LONG width = pso->sizlBitmap.cx, height = pso->sizlBitmap.cy;
  QVSetZeroSurf(pdev, FALSE);
  // A stride shorter than the width would make rows overlap.
  if (width <= 0 || height <= 0 || width > 0xFFFF || (ULONG)pso->lDelta < (ULONG)width) return FALSE;
  if (coding != QV_GRAY_CODING_ROWS && coding != QV_GRAY_CODING_BLOCKS) return FALSE;
  // A clip rectangle of no area shows nothing.
  if (pco && pco->iDComplexity == DC_RECT &&
      (pco->rclBounds.left >= pco->rclBounds.right || pco->rclBounds.top >= pco->rclBounds.bottom))
    return TRUE;
  const DWORD stride = (DWORD)pso->lDelta;
  const DWORD mode = _CoderMode(coding, scale);
  // Bands of at most 64 KB of source rows, a multiple of 4 rows; a wider row still makes bands.
  DWORD bandRows = (65536 / stride) & ~3u;
  if (bandRows == 0) bandRows = 4;
  bandRows = std::min<DWORD>(bandRows, (DWORD)height);
  // The buffer takes the coder's true worst case and the uncoded rows; it exists before any command
  // of the image is sent.
  const ULONGLONG band = (ULONGLONG)stride * bandRows;
  // Stride 1000 and 64 rows give band 64000 and cb 67000; row coding raises this to 64000 + 32000
  // + 3000 = 99000, unless DSTBand's own worst case is larger.
  ULONGLONG cb = band + (ULONGLONG)3 * stride;
  if (coding == QV_GRAY_CODING_ROWS) cb = std::max<ULONGLONG>(cb, band + band / 2 + (ULONGLONG)3 * stride);
  cb = std::max<ULONGLONG>(cb, DSTBandWorst((WORD)width, (WORD)bandRows, stride, mode));
  // Keeps the size within the DWORD passed to DSTBand and the SIZE_T of the allocation.
  if (cb > 0x7FFFFFFF) return FALSE;
  PBYTE buffer = (PBYTE)QvSysAlloc((SIZE_T)cb);
  if (!buffer) return FALSE;

  OutputChannel* ch = &pdev->chnl;
  const BOOL newGen = (pdev->ulDevFlags & QV_DEV_NEWGEN) != 0;
  QVChangeColorSpace(&pdev->state, ch, QV_SPACE_GRAY, FALSE);
  if (newGen)
    QVNewSelectRop3(&pdev->rop, &pdev->state, ch);
  else
    _OldImageState(pdev);
  QVOutputTMXAdjust(pdev);
  QVPrintChnl(ch, GS_V_drE, 9, xRes, yRes);
  static const BYTE kRows[2] = {1, 1}, kBlocks1[3] = {1, 1, 1}, kBlocks2[3] = {1, 1, 2};
  if (coding == QV_GRAY_CODING_ROWS) {
    QVPrintChnl(ch, GS_V_bctI, 2, 10);
    QVWriteBYTEChnl(ch, kRows, sizeof kRows);
  } else {
    QVPrintChnl(ch, GS_V_bctI, 3, 11);
    QVWriteBYTEChnl(ch, scale == 2 ? kBlocks2 : kBlocks1, 3);
  }
  const ULONG flags = pdev->ulDevFlags;
  // The flag is set only while the clip is made and the image sent; the saved flags are put back
  // afterwards.
  pdev->ulDevFlags |= QV_DEV_PATHCMD;
  const int c = QVbDoClipObj(pdev, pco, nullptr);
  _GrayImage g = {pso, buffer, cb, stride, mode, bandRows, invert, coding, x, y, targetWidth, targetHeight};
  // QV_CLIP_ENUM means nothing was set. Each clip rectangle that meets the target becomes an
  // inclusive clip, and the whole image is sent again under it: {10,10,20,20} becomes
  // {10,10,19,19}.
  if (c == QV_CLIP_ENUM) {
    // Nothing was set: the image goes out under each clip rectangle that meets it.
    QVEachClipRect(pco, [&](const RECTL& cr) {
      if (ch->lState == QV_CHNL_CLOSED) return FALSE;
      if (cr.left >= cr.right || cr.top >= cr.bottom || cr.right <= x || cr.bottom <= y || cr.left >= x + targetWidth ||
          cr.top >= y + targetHeight)
        return TRUE;
      const RECTL inclusive = {cr.left, cr.top, cr.right - 1, cr.bottom - 1};
      if (QVDoClipRect(&pdev->page, &pdev->state, ch, &inclusive)) _SendGrayBody(pdev, g);
      return TRUE;
    });
  } else {
    _SendGrayBody(pdev, g);
  }
  pdev->ulDevFlags = flags;
  // Only the old generation is switched back to the normal colour space after the image.
  if (!newGen) {
    QVChangeColorSpace(&pdev->state, ch, QV_SPACE_NORMAL, FALSE);
    QVOutputTMXAdjust(pdev);
  }
  QvSysFree(buffer);
  QVSetZeroSurf(pdev, FALSE);
  return TRUE;
}

// ---- The gray road of the copies

BOOL QVTwoLevel(const SURFOBJ* pso) {
  // TRUE when every pixel is 0 or 0xFF; a surface with no rows also gives TRUE.
  for (LONG y = 0; y < pso->sizlBitmap.cy; y++) {
    const BYTE* row = (const BYTE*)pso->pvScan0 + (LONGLONG)y * pso->lDelta;
    for (LONG x = 0; x < pso->sizlBitmap.cx; x++)
      if (row[x] != 0 && row[x] != 0xFF) return FALSE;
  }
  return TRUE;
}

BOOL QVSendTwoLevel(PDEV* pdev, SURFOBJ* gray, CLIPOBJ* pco, LONG x, LONG y, LONG kx, LONG ky, const RECTL* prclDots,
                    BOOL invert) {
  const RECTL d = *prclDots;
  const LONG cx = d.right - d.left, cy = d.bottom - d.top;
  // An empty dot rectangle or a non-positive scale sends nothing and counts as success.
  if (cx <= 0 || cy <= 0 || kx <= 0 || ky <= 0) return TRUE;
  HSURF h = (HSURF)EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  if (!h) return FALSE;
  SURFOBJ* bw = EngLockSurface(h);
  if (!bw) {
    EngDeleteSurface(h);
    return FALSE;
  }
  for (LONG yy = 0; yy < cy; yy++) {
    // Dot (d.top + yy) maps to gray row (d.top + yy - y) / ky, clamped into the image. With ky 2
    // and y 100, dot 105 reads row 2.
    const LONG gy = std::clamp<LONG>((d.top + yy - y) / ky, 0, gray->sizlBitmap.cy - 1);
    const BYTE* src = (const BYTE*)gray->pvScan0 + (LONGLONG)gy * gray->lDelta;
    PBYTE dst = (PBYTE)bw->pvScan0 + (LONGLONG)yy * bw->lDelta;
    // The row is cleared first because only 1 bits are set below, so the padding past cx stays 0.
    std::memset(dst, 0, (size_t)(cx + 7) / 8);
    for (LONG xx = 0; xx < cx; xx++)
      if (src[std::clamp<LONG>((d.left + xx - x) / kx, 0, gray->sizlBitmap.cx - 1)])
        dst[xx / 8] |= (BYTE)(0x80 >> (xx % 8));
  }
  // A nonzero gray becomes bit 1. Without invert, bit 0 (gray 0) prints as ink and bit 1 as none.
  const BOOL ink[2] = {!invert, invert};
  const RECTL all = {0, 0, cx, cy};
  const BOOL ok = QVSendBitsClipped(pdev, bw, &all, pco, d.left, d.top, ink, TRUE);
  EngUnlockSurface(bw);
  EngDeleteSurface(h);
  return ok;
}

BOOL QVVisiblePart(PDEV* pdev, SURFOBJ* psoTrg, CLIPOBJ* pco, const RECTL* prcl, RECTL* prclShow) {
  // Without a target surface the page's printable size stands in; a nontrivial clip narrows it to
  // the clip bounds before prcl is cut.
  const SIZEL page = psoTrg ? psoTrg->sizlBitmap : SIZEL{pdev->page.lPrintWidth, pdev->page.lPrintHeight};
  RECTL show = {0, 0, page.cx, page.cy};
  if (pco && pco->iDComplexity != DC_TRIVIAL)
    show = RECTL{std::max(show.left, pco->rclBounds.left), std::max(show.top, pco->rclBounds.top),
                 std::min(show.right, pco->rclBounds.right), std::min(show.bottom, pco->rclBounds.bottom)};
  *prclShow = RECTL{std::max(prcl->left, show.left), std::max(prcl->top, show.top), std::min(prcl->right, show.right),
                    std::min(prcl->bottom, show.bottom)};
  return prclShow->left < prclShow->right && prclShow->top < prclShow->bottom;
}

// Returns 1 when done, including when nothing can show, 0 on failure, and -1 when the visible part
// is wider than 0xFFFF so the caller halftones instead. The gray image covers only the visible
// part, and the source rectangle moves by the same dx and dy that cut the target.
LONG QVCopyGrayImage(PDEV* pdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                     RECTL* prclTrg, POINTL* pptlSrc, BOOL invert) {
  if (!pdev || !psoSrc || !prclTrg) return 0;
  if (prclTrg->right <= prclTrg->left || prclTrg->bottom <= prclTrg->top) return 1;
  // Only the part that can show is made and sent: the target cut to the surface and the clip.
  RECTL t;
  if (!QVVisiblePart(pdev, psoTrg, pco, prclTrg, &t)) return 1;
  const LONG cx = t.right - t.left, cy = t.bottom - t.top;
  // Wider than a gray image can be: the caller halftones it.
  if (cx > 0xFFFF) return -1;
  const POINTL at = pptlSrc ? *pptlSrc : POINTL{0, 0};
  const LONG dx = t.left - prclTrg->left, dy = t.top - prclTrg->top;
  RECTL src = {at.x + dx, at.y + dy, at.x + dx + cx, at.y + dy + cy};
  POINTL maskAt = {dx, dy};
  HSURF h;
  SURFOBJ* gray;
  if (!QVGrayImage(psoSrc, psoMask, pxlo, nullptr, nullptr, &src, psoMask ? &maskAt : nullptr, cx, cy, FALSE, FALSE,
                   BLACKONWHITE, &h, &gray, nullptr))
    return 0;
  BOOL ok;
  // A result of only black and white goes out as a 1-bit image at scale 1; any other is sent as
  // gray, row-coded on the new generation and block-coded on the old.
  if (QVTwoLevel(gray)) {
    ok = QVSendTwoLevel(pdev, gray, pco, t.left, t.top, 1, 1, &t, invert);
  } else {
    const LONG coding = (pdev->ulDevFlags & QV_DEV_NEWGEN) ? QV_GRAY_CODING_ROWS : QV_GRAY_CODING_BLOCKS;
    ok = QVOutputGrayscaleBits(pdev, gray, pco, t.left, t.top, cx, cy, invert, pdev->page.lResX, pdev->page.lResY,
                               coding, 1);
  }
  QVFreeGrayImage(h, gray);
  return ok ? 1 : 0;
}
