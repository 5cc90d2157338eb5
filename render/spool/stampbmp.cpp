// The watermark bitmap on the spool side: records 251 to 261 keep the page geometry and the
// watermark, and on each page the BMP file is read, placed and sent as a gray image coded in
// bands.
#include <cstring>

#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "render/core/channel.h"
#include "render/core/imagecode.h"
#include "render/spool/spool.h"
#include "render/text/stamp.h"
#include "settings/bmpread.h"
#include "settings/paths.h"

// Spool-side templates (GS is the byte 0x1D).
#define QV_GSU "\x1D"
inline constexpr CHAR GSU_V_X[] = QV_GSU "%dX";
inline constexpr CHAR GSU_V_Y[] = QV_GSU "%dY";
inline constexpr CHAR GSU_V_bctI[] = QV_GSU "%d;%dbct{I";
inline constexpr CHAR GSU_V_scrI[] = QV_GSU "%d;%d;%d;%d;%d;%d;%d;%d;%d;%dscrI";
inline constexpr CHAR GSU_V_crI[] = QV_GSU "%d;%dcr{I";
inline constexpr CHAR GSU_V_cuI[] = QV_GSU "%d;%dcu{I";
inline constexpr CHAR GSU_C_ecrI[] = QV_GSU "ecrI";

constexpr LONG kBandPixels = 8192;
enum : LONG { kImageRows = 10, kImageBlocks = 11 };

// A loaded watermark: the image and where it goes.
struct _WmImage {
  QvDibImage img;
  LONG x, y;    // dots of the printable area
  LONG dw, dh;  // drawn size, dots
};

static _WmImage* _Image(PSpoolWriter w) { return (_WmImage*)w->pWmImage; }

static DWORD _Le32(const BYTE* p) {
  return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}

// ---- Placement

static BOOL _GetDrawInfo(PSpoolWriter w, _WmImage* wm) {
  const LONG W = w->lWmWidth, H = w->lWmHeight;
  const LONG iw = wm->img.lWidth, ih = wm->img.lHeight;
  const StampMark& sm = w->stamp;
  if (W <= 0 || H <= 0) return FALSE;
  LONG limit = (LONG)((LONGLONG)(W < H ? W : H) * sm.sSize / 100);
  LONG r = QVGetAdjustRatio(iw > ih ? iw : ih, limit);
  wm->dw = (LONG)((LONGLONG)iw * r / 1000);
  wm->dh = (LONG)((LONGLONG)ih * r / 1000);
  if (wm->dw <= 0 || wm->dh <= 0) return FALSE;
  LONG x = 0, y = 0;
  switch (sm.wPosition) {
    case 0: x = (W - wm->dw) / 2; y = (H - wm->dh) / 2; break;
    case 1: break;
    case 2: x = W - wm->dw; break;
    case 3: y = H - wm->dh; break;
    case 4: x = W - wm->dw; y = H - wm->dh; break;
    default: return FALSE;
  }
  wm->x = x + (LONG)((LONGLONG)(W / 2) * sm.sOffsetX / 50);
  wm->y = y + (LONG)((LONGLONG)(H / 2) * sm.sOffsetY / 50);
  return TRUE;
}

// The image mode (10 rows, 11 blocks when enlarged both ways); 0 at a resolution other than
// 300 or 600 dots per inch.
static LONG _GetScrIPapameter(PSpoolWriter w, const _WmImage* wm) {
  WORD rx = (WORD)((LONGLONG)wm->dw * 10 / wm->img.lWidth);
  WORD ry = (WORD)((LONGLONG)wm->dh * 10 / wm->img.lHeight);
  LONG limit = w->lWmXRes == 300 ? 20 : w->lWmXRes == 600 ? 10 : 0;
  if (!limit) return 0;
  return rx > limit && ry > limit ? kImageBlocks : kImageRows;
}

// A bitmap refused or unreadable is reported to the overlay DLL as form 0, once a writer.
static void _ReportBitmap(PSpoolWriter w, const CHAR* path, DWORD cb) {
  if (w->dwWmFlags & QV_SPL_WM_REPORTED) return;
  w->dwWmFlags |= QV_SPL_WM_REPORTED;
  QVSplReportFile(w, 0, path, cb);
}

// The path the document named, for notes, as far as the field holds it.
static void _KeepNamed(PSpoolWriter w, const CHAR* path, DWORD cb) {
  DWORD n = 0;
  while (n < cb && n + 1 < sizeof w->szWmNamed && path[n]) ++n;
  std::memcpy(w->szWmNamed, path, n);
  w->szWmNamed[n] = 0;
}

// ---- Records 258 to 260

// The page's image shares the rows of the document's bitmap; only its table is its own.
BOOL QVStampEndBitmap(PSpoolWriter w) {
  if (!w) return FALSE;
  if (_WmImage* wm = _Image(w)) GlobalFree(wm);
  w->pWmImage = NULL;
  w->dwWmFlags &= ~(DWORD)(QV_SPL_WM_SECTION | QV_SPL_WM_LOADED);
  return TRUE;
}

void QVStampDropBitmap(PSpoolWriter w) {
  QVStampEndBitmap(w);
  if (auto* bmp = (QvDibImage*)w->pWmBitmap) {
    QVFreeDIBitmap(bmp);
    GlobalFree(bmp);
  }
  w->pWmBitmap = NULL;
  w->dwWmFlags &= ~(DWORD)QV_SPL_WM_READ;
}

// The document's bitmap, read at the first page that asks for it; NULL when it was refused.
static const QvDibImage* _Bitmap(PSpoolWriter w) {
  if (w->dwWmFlags & QV_SPL_WM_READ) return (const QvDibImage*)w->pWmBitmap;
  w->dwWmFlags |= QV_SPL_WM_READ;
  auto* bmp = (QvDibImage*)GlobalAlloc(GPTR, sizeof(QvDibImage));
  if (bmp && !QVLoadDIBitmapFile(w->szWmPath, bmp)) {
    GlobalFree(bmp);
    bmp = NULL;
    _ReportBitmap(w, w->szWmNamed, sizeof w->szWmNamed);
  }
  w->pWmBitmap = bmp;
  return bmp;
}

BOOL QVStampStartBitmap(PSpoolWriter w) {
  if (!w) return FALSE;
  QVStampEndBitmap(w);
  w->dwWmFlags |= QV_SPL_WM_SECTION;
  if (!w->szWmPath[0] || w->stamp.sSize == 0) return TRUE;
  const QvDibImage* bmp = _Bitmap(w);
  auto* wm = bmp ? (_WmImage*)GlobalAlloc(GPTR, sizeof(_WmImage)) : NULL;
  if (!wm) return FALSE;
  wm->img = *bmp;
  if (w->stamp.wFlags & QV_STAMP_LIGHTEN) QVDibAdjustDensity(&wm->img, w->stamp.wDensity);
  if (!_GetDrawInfo(w, wm)) {
    GlobalFree(wm);
    return FALSE;
  }
  QVDibTransPalette(&wm->img);
  w->pWmImage = wm;
  w->dwWmFlags |= QV_SPL_WM_LOADED;
  return TRUE;
}

// The spool side's own channel: its buffers take the data path of the writer.
static BOOL _Sink(PVOID context, const BYTE* bytes, DWORD length, DWORD* written) {
  return OutPut((PSpoolWriter)context, bytes, length, written);
}

static BOOL _PrintTMX(PSpoolWriter w, const _WmImage* wm, LONG mode) {
  const LONG iw = wm->img.lWidth, ih = wm->img.lHeight;
  LONG rows = ih;
  if ((LONGLONG)iw * ih > kBandPixels) {
    rows = kBandPixels / iw / 8 * 8;
    if (rows < 8) rows = 8;
    if (rows > ih) rows = ih;
  }
  const DWORD coder = mode == kImageRows ? DST_MODE_LOSSLESS : DST_MODE_BLOCK;
  const ULONGLONG raw = (ULONGLONG)iw * rows;
  ULONGLONG cb = raw + raw / 5 + 1;
  ULONGLONG worst = DSTBandWorst((WORD)iw, (WORD)rows, (DWORD)iw, coder);
  if (worst > cb) cb = worst;
  BYTE* gray = (BYTE*)GlobalAlloc(GPTR, (SIZE_T)raw);
  BYTE* coded = (BYTE*)GlobalAlloc(GPTR, (SIZE_T)cb);
  auto* ch = (OutputChannel*)GlobalAlloc(GPTR, sizeof(OutputChannel));
  // Without its buffers the watermark is left out before anything is written.
  BOOL ok = TRUE;
  if (gray && coded && ch) {
    QVInitChnl(ch, w->hPrinter, _Sink, w);
    ch->lState = 0;
    static const BYTE kRows[2] = {1, 1}, kBlocks[3] = {1, 1, 1};
    if (mode == kImageRows) {
      QVPrintChnl(ch, GSU_V_bctI, 2, 10);
      QVWriteBYTEChnl(ch, kRows, sizeof kRows);
    } else {
      QVPrintChnl(ch, GSU_V_bctI, 3, 11);
      QVWriteBYTEChnl(ch, kBlocks, sizeof kBlocks);
    }
    QVPrintChnl(ch, GSU_V_X, wm->x);
    QVPrintChnl(ch, GSU_V_Y, wm->y);
    QVPrintChnl(ch, GSU_V_scrI, 1, 1, 1, 0, mode, iw, ih, wm->dw, wm->dh, 0);
    for (LONG top = 0; top < ih && ch->lState >= 0; top += rows) {
      const LONG n = ih - top < rows ? ih - top : rows;
      const DWORD size = (DWORD)iw * (DWORD)n;
      QVDibGrayRows(&wm->img, top, n, gray);
      DWORD coded_size = DSTBand(gray, coded, (DWORD)cb, (WORD)iw, (WORD)n, (DWORD)iw, coder, 0);
      if (coded_size != 0 && coded_size <= size) {
        QVPrintChnl(ch, GSU_V_crI, (LONG)coded_size, n);
        QVWriteBYTEChnl(ch, coded, coded_size);
      } else {
        QVPrintChnl(ch, GSU_V_cuI, (LONG)size, n);
        QVWriteBYTEChnl(ch, gray, size);
      }
    }
    QVWriteStrChnl(ch, GSU_C_ecrI);
    QVFlushChnl(ch);
    ok = ch->lState >= 0;
  }
  if (ch) GlobalFree(ch);
  if (coded) GlobalFree(coded);
  if (gray) GlobalFree(gray);
  return ok;
}

BOOL QVStampPrintBitmap(PSpoolWriter w) {
  if (!w || !(w->dwWmFlags & QV_SPL_WM_LOADED) || !_Image(w)) return FALSE;
  const _WmImage* wm = _Image(w);
  LONG mode = _GetScrIPapameter(w, wm);
  if (!mode) return TRUE;  // not printed at this resolution
  return _PrintTMX(w, wm, mode);
}

// ---- The records

LONG QVSplWatermarkCommand(PSpoolWriter w, DWORD code, const BYTE* payload, DWORD cb) {
  switch (code) {
    case SPL_WM_SIZE:
      w->lWmWidth = (LONG)_Le32(payload);
      w->lWmHeight = (LONG)_Le32(payload + 4);
      return QV_SPL_DONE;
    case SPL_WM_XRES: w->lWmXRes = (LONG)_Le32(payload); return QV_SPL_DONE;
    case SPL_WM_YRES: w->lWmYRes = (LONG)_Le32(payload); return QV_SPL_DONE;
    case SPL_WM_COLORADJ: std::memcpy(&w->ca, payload, sizeof w->ca); return QV_SPL_DONE;
    case SPL_WM_STAMP: std::memcpy(&w->stamp, payload, sizeof w->stamp); return QV_SPL_DONE;
    case SPL_WM_PATH:
      // Only a bitmap path the driver itself would send is taken; anything else reads as none. A
      // bitmap on a network drive is read from a local copy made once for the document.
      // Only the bytes a bitmap the reader takes can need are copied.
      QVStampDropBitmap(w);
      QVSplDropWmCopy(w);
      w->szWmPath[0] = 0;
      _KeepNamed(w, (const CHAR*)payload, cb);
      if (QVIsSafeBitmapPath((const CHAR*)payload, cb) &&
          QVSplMakeTempFile(w, (const CHAR*)payload, QV_BMP_FILE_MAX, QVBitmapBytesNeeded, &w->hWmCopy, w->szWmPath))
        w->dwWmFlags |= QV_SPL_LOCAL_COPY;
      if (!w->szWmPath[0] && cb && payload[0]) _ReportBitmap(w, (const CHAR*)payload, cb);
      return QV_SPL_DONE;
    case SPL_WM_GRAYMODE: w->wWmMark1 = 2; return QV_SPL_DONE;
    case SPL_WM_RASTER5: w->wWmMark2 = 2; return QV_SPL_DONE;
    case SPL_WM_LOAD: QVStampStartBitmap(w); return QV_SPL_DONE;
    case SPL_WM_FREE: QVStampEndBitmap(w); return QV_SPL_DONE;
    case SPL_WM_PRINT:
      if (!(w->dwWmFlags & QV_SPL_WM_LOADED)) return QV_SPL_DONE;
      return QVStampPrintBitmap(w) ? QV_SPL_DONE : QV_SPL_FAILED;
    default:
      return QV_SPL_DONE;
  }
}
