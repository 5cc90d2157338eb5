// The Watermark dialog's preview: the sheet in the device mode's paper size and orientation,
// and on it the watermark text in a screen font matched to the printer font's metrics, or a
// reduced copy of the watermark bitmap, tinted and placed as the record says.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/user/wingdi.h"
#include "settings/bmpread.h"
#include "settings/fontres.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "ui/uidata.h"

namespace {

constexpr int kPreview = 15500;
constexpr DWORD kInfo = sizeof(BITMAPINFOHEADER);

StampMark& _Rec(UiData* ui) { return QVPrivate(ui->pDevmode)->stamp; }
WORD _Word(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
BOOL _Landscape(const UiData* ui) { return ui->pDevmode->dmOrientation == DMORIENT_LANDSCAPE; }
BOOL _PaletteDisplay(HDC dc) {
  return GetDeviceCaps(dc, BITSPIXEL) <= 8 && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE);
}
BYTE _Tint(BYTE v, LONG density) { return (BYTE)(255 - (255 - v) * density / 100); }

// ---- Packed DIBs: the 40-byte header, the colour table, the rows

DWORD GetDibInfoHeaderSize(const BYTE* dib) { return *(const DWORD*)dib; }
const BITMAPINFOHEADER* _Hdr(const BYTE* dib) { return (const BITMAPINFOHEADER*)dib; }
LONG GetDibWidth(const BYTE* dib) { return _Hdr(dib)->biWidth; }
LONG GetDibHeight(const BYTE* dib) { return std::abs(_Hdr(dib)->biHeight); }
DWORD DibNumColors(const BYTE* dib) {
  const BITMAPINFOHEADER* h = _Hdr(dib);
  if (h->biClrUsed) return h->biClrUsed;
  return h->biBitCount == 1 ? 2 : h->biBitCount == 4 ? 16 : h->biBitCount == 8 ? 256 : 0;
}
DWORD PaletteSize(const BYTE* dib) {
  const BITMAPINFOHEADER* h = _Hdr(dib);
  if ((h->biBitCount == 16 || h->biBitCount == 32) && h->biCompression == BI_BITFIELDS) return 12;
  return DibNumColors(dib) * 4;
}
const BYTE* GetDibBitsAddr(const BYTE* dib) { return dib + GetDibInfoHeaderSize(dib) + PaletteSize(dib); }
RGBQUAD* _Table(BYTE* dib) { return (RGBQUAD*)(dib + GetDibInfoHeaderSize(dib)); }

// A palette of the bitmap's colours (a 24-bit bitmap without a table gets a 256-colour cube).
HPALETTE CreateBIPalette(const BYTE* dib) {
  if (GetDibInfoHeaderSize(dib) != kInfo) return nullptr;
  const DWORD n = DibNumColors(dib);
  const WORD count = n ? (WORD)n : _Hdr(dib)->biBitCount == 24 ? 256 : 0;
  if (!count) return nullptr;
  auto* lp = (LOGPALETTE*)LocalAlloc(LPTR, sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
  if (!lp) return nullptr;
  lp->palVersion = 0x300;
  lp->palNumEntries = count;
  const RGBQUAD* t = (const RGBQUAD*)(dib + kInfo);
  for (WORD i = 0; i < count; ++i)
    lp->palPalEntry[i] = n ? PALETTEENTRY{t[i].rgbRed, t[i].rgbGreen, t[i].rgbBlue, 0}
                           : PALETTEENTRY{(BYTE)((i % 8) * 32), (BYTE)(((i / 8) % 8) * 32), (BYTE)((i / 64) * 64), 0};
  HPALETTE pal = CreatePalette(lp);
  LocalFree(lp);
  return pal;
}

// COLORREF to a colour-table entry (blue in the low byte, then green and red) for the six pure
// colours; black otherwise.
DWORD ChangeRGB(COLORREF c) {
  switch (c) {
    case 0x0000FF: return 0xFF0000;
    case 0x00FF00: return 0x00FF00;
    case 0x00FFFF: return 0xFFFF00;
    case 0xFF0000: return 0x0000FF;
    case 0xFF00FF: return 0xFF00FF;
    case 0xFFFF00: return 0x00FFFF;
    default: return 0;
  }
}

// ---- Reading and reducing the bitmap

// The preview's size of a bitmap of w x h pixels: at most 200 pixels (or 128 for sides that
// are multiples of 16) on its longer side; the file's aspect ratio, width x 100 / height, is
// kept.
void _SmallSize(PVOID context, LONG w, LONG h, LONG* ow, LONG* oh) {
  ((UiData*)context)->lStampRatio = (LONG)((LONGLONG)w * 100 / h);
  if (h < w) {
    if (w % 16 == 0) {
      h = (LONG)((LONGLONG)h * 128 / w);
      w = 128;
    } else {
      while (w > 200) w /= 2, h /= 2;
    }
  } else if (h % 16 == 0) {
    w = (LONG)((LONGLONG)w * 128 / h);
    h = 128;
  } else {
    while (h > 200) w /= 2, h /= 2;
  }
  // A side halved away keeps one pixel.
  *ow = w > 0 ? w : 1;
  *oh = h > 0 ? h : 1;
}

// The bitmap read (at the preview's size) as a packed DIB of depth bits (1 or 8); NULL when
// it cannot be made.
PBYTE CreateSmallDIB(HWND dlg, const BYTE* read, WORD bits, DWORD* size) {
  const LONG w = GetDibWidth(read), h = GetDibHeight(read);
  if (w <= 0 || h <= 0) return nullptr;
  const DWORD colors = bits == 1 ? 2 : 256;
  const DWORD stride = ((DWORD)bits * (DWORD)w + 31) / 32 * 4;
  const DWORD total = kInfo + colors * 4 + stride * (DWORD)h;
  PBYTE out = (PBYTE)LocalAlloc(LPTR, total);
  if (!out) return nullptr;
  HDC screen = GetDC(dlg);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  HPALETTE pal = _PaletteDisplay(screen) ? CreateBIPalette(read) : nullptr;
  HPALETTE oldPal = pal ? SelectPalette(mem, pal, FALSE) : nullptr;
  if (pal) RealizePalette(mem);
  SetStretchBltMode(mem, COLORONCOLOR);
  StretchDIBits(mem, 0, 0, w, h, 0, 0, GetDibWidth(read), GetDibHeight(read), GetDibBitsAddr(read),
                (const BITMAPINFO*)read, DIB_RGB_COLORS, SRCCOPY);
  if (oldPal) SelectPalette(mem, oldPal, FALSE);
  SelectObject(mem, old);
  auto* bi = (BITMAPINFOHEADER*)out;
  bi->biSize = kInfo;
  bi->biWidth = w;
  bi->biHeight = h;
  bi->biPlanes = 1;
  bi->biBitCount = bits;
  const int rows = GetDIBits(mem, bmp, 0, (UINT)h, out + kInfo + colors * 4, (BITMAPINFO*)out, DIB_RGB_COLORS);
  bi->biClrUsed = colors;
  DeleteObject(bmp);
  if (pal) DeleteObject(pal);
  DeleteDC(mem);
  ReleaseDC(dlg, screen);
  if (rows != h) {
    LocalFree(out);
    return nullptr;
  }
  *size = total;
  return out;
}

// The record's file read and reduced into the pristine copy: 0, or 1 larger than the preview
// reads, 2 no memory, 3 no file or no file header, 4 not a bitmap the reader takes; the finer
// reason (QV_BMPR_) into the preview state.
WORD ReadDib(HWND dlg, UiData* ui) {
  const StampMark& s = _Rec(ui);
  CHAR path[sizeof s.szText];
  memcpy(path, s.szText, sizeof path);
  path[sizeof path - 1] = 0;
  QvDibImage img;
  const WORD r = QVReadBitmapFile(path, QV_BMP_MAX_FILE, QV_BMP_TAKE_NEW, _SmallSize, ui, &img, &ui->dwStampReason);
  if (r != QV_BMP_OK) return r;
  // The bitmap read as a packed DIB: its header, its table and its rows.
  const DWORD table = img.hdr.biClrUsed * 4;
  const DWORD total = kInfo + table + img.hdr.biSizeImage;
  PBYTE read = (PBYTE)LocalAlloc(LPTR, total);
  if (read) {
    memcpy(read, &img.hdr, kInfo);
    memcpy(read + kInfo, img.abTable, table);
    memcpy(read + kInfo + table, img.pBits, img.hdr.biSizeImage);
  }
  QVFreeDIBitmap(&img);
  if (!read) {
    ui->dwStampReason = QV_BMPR_NO_MEMORY;
    return QV_BMP_NO_MEMORY;
  }
  DWORD size = 0;
  ui->pStampDib = CreateSmallDIB(dlg, read, ui->wStampPredefined == 1 ? 1 : 8, &size);
  LocalFree(read);
  ui->pStampWork = ui->pStampDib ? (PBYTE)LocalAlloc(LPTR, size) : nullptr;
  if (!ui->pStampWork) {
    QVFreeStampPreview(ui);
    ui->dwStampReason = QV_BMPR_NO_MEMORY;
    return QV_BMP_NO_MEMORY;
  }
  ui->dwStampWorkSize = size;
  return QV_BMP_OK;
}

// ---- Placing

// The sheet of the text preview in a box of bw x bh pixels, centred.
RECT GetPaperEdge(const UiData* ui, LONG bw, LONG bh) {
  const LONG width = ui->pDevmode->dmPaperWidth, length = ui->pDevmode->dmPaperLength;
  const LONG w90 = bw * 90 / 100, h90 = bh * 90 / 100;
  const BOOL land = _Landscape(ui);
  LONG w, h;
  if (length > width) {
    const LONG r = width * 100 / length;
    if (!land) h = h90, w = h90 * r / 100;
    else w = w90, h = w90 * r / 100;
  } else {
    const LONG r = length * 100 / width;
    if (!land) w = h90, h = h90 * r / 100;
    else h = w90, w = w90 * r / 100;
  }
  const LONG left = (bw - w) / 2, top = (bh - h) / 2;
  return RECT{left, top, left + w, top + h};
}

// The outline of the sheet; the sheet is then the rectangle inside it, and drawing is clipped
// to it.
RECT _Sheet(HDC dc, const RECT& edge) {
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, edge.left, edge.top, edge.right, edge.bottom);
  const RECT in{edge.left + 1, edge.top + 1, edge.right - 1, edge.bottom - 1};
  IntersectClipRect(dc, in.left, in.top, in.right, in.bottom);
  return in;
}

// The bitmap's size on a sheet of sw x sh pixels, as the spool side sizes it on the page: its
// longer side is the record's size in percent of the sheet's shorter side.
SIZE ModifyWaterMarkPos(UiData* ui, LONG sw, LONG sh) {
  const LONG c = ui->lStampRatio, limit = (sw < sh ? sw : sh) * _Rec(ui).sSize / 100;
  if (c <= 0) return SIZE{0, 0};
  if (c >= 100) return SIZE{limit, limit * 100 / c};
  return SIZE{limit * c / 100, limit};
}

// The bitmap preview: its own fit of the sheet, and the working bitmap stretched onto it.
void SetWaterBitmap(HDC dc, UiData* ui, LONG bw, LONG bh) {
  RECT inside{1, 1, bw - 1, bh - 1};
  FillRect(dc, &inside, (HBRUSH)GetStockObject(WHITE_BRUSH));
  const LONG width = ui->pDevmode->dmPaperWidth, length = ui->pDevmode->dmPaperLength;
  if (width <= 0 || length <= 0) return;
  const BOOL land = _Landscape(ui);
  const LONG b1 = land ? bh : bw, b2 = land ? bw : bh;
  LONG pw, pl;
  if (length * 100 / width <= b2 * 100 / b1) {
    pw = (b1 * 90 + 50) / 100;
    pl = length * pw / width;
  } else {
    pl = (b2 * 90 + 50) / 100;
    pw = width * pl / length;
  }
  const LONG dw = land ? pl : pw, dh = land ? pw : pl;
  const LONG left = (bw - dw) / 2, top = (bh - dh) / 2;
  const RECT sh = _Sheet(dc, RECT{left, top, left + dw, top + dh});
  if (!ui->pStampWork) return;
  const StampMark& s = _Rec(ui);
  const LONG sw = sh.right - sh.left, shh = sh.bottom - sh.top;
  const SIZE size = ModifyWaterMarkPos(ui, sw, shh);
  const LONG w = size.cx, h = size.cy;
  if (w <= 0 || h <= 0) return;
  const LONG xo = s.sOffsetX * (sw / 2) / 50, yo = s.sOffsetY * (shh / 2) / 50;
  LONG x, y;
  switch (s.wPosition) {
    case 1: x = sh.left + xo, y = sh.top + yo; break;
    case 2: x = sh.right + xo - w, y = sh.top + yo; break;
    case 3: x = sh.left + xo, y = sh.bottom + yo - h; break;
    case 4: x = sh.right + xo - w, y = sh.bottom + yo - h; break;
    default: x = sh.left + (sw - w) / 2 + xo, y = sh.top + (shh - h) / 2 + yo; break;
  }
  const BYTE* dib = ui->pStampWork;
  HPALETTE pal = _PaletteDisplay(dc) ? CreateBIPalette(dib) : nullptr;
  HPALETTE oldPal = pal ? SelectPalette(dc, pal, FALSE) : nullptr;
  if (pal) RealizePalette(dc);
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, x, y, w, h, 0, 0, GetDibWidth(dib), GetDibHeight(dib), GetDibBitsAddr(dib),
                (const BITMAPINFO*)dib, DIB_RGB_COLORS, SRCCOPY);
  if (oldPal) SelectPalette(dc, oldPal, FALSE);
  if (pal) DeleteObject(pal);
}

// The text's origin on the sheet for n characters of average width a and height h.
POINT _TextOrigin(const StampMark& s, const RECT& sh, LONG n, LONG a, LONG h) {
  const LONG sw = sh.right - sh.left, shh = sh.bottom - sh.top;
  switch (s.wPosition) {
    case 1: return POINT{sh.left, sh.top};
    case 2: return POINT{sh.right - n * a, sh.top};
    case 3: return POINT{sh.left, sh.bottom - h};
    case 4: return POINT{sh.right - n * a, sh.bottom - h};
    default: break;
  }
  POINT p{sh.left + (sw - n * a) / 2, sh.top + (shh - h) / 2};
  if (s.sAngle != 0) {
    // Turned about the text's centre.
    const double w2 = n * a * 0.5, h2 = h * 0.5, rr = std::sqrt(w2 * w2 + h2 * h2);
    const double t = s.sAngle * 0.017453292519444445 - std::atan2(h2, w2);
    p.x += (LONG)(w2 - rr * std::cos(t));
    p.y += (LONG)(h2 + rr * std::sin(t));
  }
  return p;
}


// The text on the sheet in a screen font of the printer font's proportions.
BOOL _ShowText(HDC dc, UiData* ui, const RECT& sh, LONG n) {
  const StampMark& s = _Rec(ui);
  const LONG sw = sh.right - sh.left, shh = sh.bottom - sh.top;
  const LONG d = s.wPosition == 0 ? 100 : 50;
  const LONG xo = s.sOffsetX * (sw / 2) / d, yo = s.sOffsetY * (shh / 2) / d;
  CHAR text[sizeof s.szText] = {};
  memcpy(text, s.szText, (size_t)n);
  const DWORD fit = QVGetStampStringSize(hModule, s.wFontId, sw > shh ? sw : shh, text);
  DWORD size = 0;
  BYTE* metrics = fit ? (BYTE*)QVGetResource(hModule, s.wFontId, QV_RT_FONTMETRICS, &size) : nullptr;
  HFONT font = nullptr;
  if (metrics && size >= sizeof(FontMetricsResource)) {
    FontMetricsResource fm;
    memcpy(&fm, metrics, sizeof fm);
    LOGFONTW lf{};
    lf.lfHeight = (LONG)HIWORD(fit) * s.sSize / 100;
    lf.lfWidth = (LONG)LOWORD(fit) / n * s.sSize / 100;
    lf.lfEscapement = lf.lfOrientation = s.sAngle * 10;
    lf.lfWeight = fm.dfWeight;
    lf.lfItalic = fm.dfItalic;
    lf.lfUnderline = fm.dfUnderline;
    lf.lfStrikeOut = fm.dfStrikeOut;
    lf.lfCharSet = fm.dfCharSet;
    lf.lfPitchAndFamily = fm.dfPitchAndFamily;
    if (lf.lfHeight > 0 && lf.lfWidth > 0) font = CreateFontIndirectW(&lf);
  }
  QvSysFree(metrics);
  if (!font) return FALSE;
  HGDIOBJ oldFont = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const POINT p = _TextOrigin(s, sh, n, tm.tmAveCharWidth, tm.tmHeight);
  const LONG density = s.wDensity > 100 ? 100 : s.wDensity;
  const COLORREF c = RGB(_Tint(GetRValue(s.dwColor), density), _Tint(GetGValue(s.dwColor), density),
                         _Tint(GetBValue(s.dwColor), density));
  HPALETTE pal = nullptr, oldPal = nullptr;
  if (_PaletteDisplay(dc)) {
    LOGPALETTE lp{0x300, 1, {{GetRValue(c), GetGValue(c), GetBValue(c), 0}}};
    if ((pal = CreatePalette(&lp))) {
      oldPal = SelectPalette(dc, pal, FALSE);
      RealizePalette(dc);
    }
  }
  SetTextColor(dc, c);
  TextOutA(dc, p.x + xo, p.y + yo, text, (int)n);
  if (oldPal) SelectPalette(dc, oldPal, FALSE);
  if (pal) DeleteObject(pal);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  return TRUE;
}

}  // namespace

DWORD QVGetStampStringSize(HMODULE module, WORD fontId, LONG limit, const CHAR* text) {
  if (!text || limit <= 0) return 0;
  DWORD size = 0;
  BYTE* metrics = (BYTE*)QVGetResource(module, fontId, QV_RT_FONTMETRICS, &size);
  if (!metrics) return 0;
  if (size < sizeof(FontMetricsResource)) {
    QvSysFree(metrics);
    return 0;
  }
  FontMetricsResource fm;
  memcpy(&fm, metrics, sizeof fm);
  const BYTE cs = fm.dfCharSet;
  const BOOL dbcs = cs == 128 || cs == 134 || cs == 136 || cs == 129;
  const size_t n = strnlen(text, sizeof(StampMark::szText));
  LONGLONG total = 0;
  for (size_t i = 0; i < n; ++i) {
    const BYTE c = (BYTE)text[i];
    if (dbcs) {
      const BOOL lead = cs == 128   ? ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && n - i >= 2
                        : cs == 136 ? c >= 0x80
                        : cs == 134 ? c >= 0xA1 && c <= 0xF7
                                    : c >= 0xA1 && c <= 0xFE;
      if (lead && i + 1 < n) {
        ++i;
        total += fm.dfMaxWidth;
      } else {
        total += fm.dfAvgWidth;
      }
    } else if (fm.dfPitchAndFamily & QV_PFM_VARIABLE_PITCH) {
      const DWORD index = c >= fm.dfFirstChar && c <= fm.dfLastChar ? (DWORD)(c - fm.dfFirstChar) : fm.dfDefaultChar;
      const DWORD at = QV_FONT_WIDTHS_OFFSET + 2 * index;
      if (at <= size && 2 <= size - at) total += _Word(metrics + at);
    } else {
      total += fm.dfAvgWidth;
    }
  }
  QvSysFree(metrics);
  if (total <= 0) return 0;
  // The text fitted to the limit exactly: a ratio in thousandths is too coarse at the preview's
  // few pixels for fonts of many design units. Wider than a thousand times the limit, the
  // smallest ratio (one thousandth) holds.
  LONGLONG w, h;
  if ((LONGLONG)limit * 1000 >= total) {
    w = limit;
    h = (LONGLONG)fm.dfPixHeight * limit / total;
  } else {
    w = total / 1000;
    h = (LONGLONG)fm.dfPixHeight / 1000;
  }
  if (w > 0xFFFF) w = 0xFFFF;
  if (h > 0xFFFF) h = 0xFFFF;
  return (DWORD)w | ((DWORD)h << 16);
}

void QVFreeStampPreview(UiData* ui) {
  LocalFree(ui->pStampDib);
  LocalFree(ui->pStampWork);
  ui->pStampDib = ui->pStampWork = nullptr;
  ui->dwStampWorkSize = 0;
}

void DensityControl(HWND dlg, UiData* ui) {
  if (!ui->pStampDib || !ui->pStampWork) return;
  const StampMark& s = _Rec(ui);
  memcpy(ui->pStampWork, ui->pStampDib, ui->dwStampWorkSize);
  BYTE* dib = ui->pStampWork;
  RGBQUAD* t = _Table(dib);
  const DWORD n = DibNumColors(dib);
  if (_Hdr(dib)->biBitCount == 1 && n >= 2) {
    // The darker entry takes the record's colour, the other becomes white.
    const int dark = t[0].rgbBlue + t[0].rgbGreen + t[0].rgbRed <= t[1].rgbBlue + t[1].rgbGreen + t[1].rgbRed ? 0 : 1;
    const DWORD c = ChangeRGB(s.dwColor);
    t[dark] = RGBQUAD{(BYTE)c, (BYTE)(c >> 8), (BYTE)(c >> 16), 0};
    t[1 - dark] = RGBQUAD{255, 255, 255, 0};
  }
  LONG density = s.wKind == 1 || ui->wStampPredefined == 1 ? s.wDensity : 100;
  HDC screen = GetDC(dlg);
  if (GetDeviceCaps(screen, BITSPIXEL) <= 4) density = 100;
  ReleaseDC(dlg, screen);
  if (density >= 100) return;
  for (DWORD i = 0; i < n; ++i) {
    t[i].rgbBlue = _Tint(t[i].rgbBlue, density);
    t[i].rgbGreen = _Tint(t[i].rgbGreen, density);
    t[i].rgbRed = _Tint(t[i].rgbRed, density);
  }
}

WORD InitializeShowStampMark(HWND dlg, UiData* ui) {
  ui->lStampRatio = 0;
  ui->dwStampReason = QV_BMPR_NONE;
  QVFreeStampPreview(ui);
  const StampMark& s = _Rec(ui);
  CHAR name[sizeof s.szText] = {};
  ui->wStampPredefined = ui->QVTAGGetSubName(ui->hTagStore, s.wId, name, ui->wStoreCategory) == 1;
  if (s.wKind != 0) return QV_BMP_OK;
  const WORD r = ReadDib(dlg, ui);
  if (r == QV_BMP_OK) DensityControl(dlg, ui);
  return r;
}

BOOL ShowStampMark(HWND dlg, UiData* ui) {
  HWND box = GetDlgItem(dlg, kPreview);
  if (!box) return FALSE;
  // The control paints its own background first; the preview is drawn over it.
  UpdateWindow(box);
  RECT rc;
  GetClientRect(box, &rc);
  const LONG bw = rc.right - rc.left, bh = rc.bottom - rc.top;
  HDC dc = GetDC(box);
  if (!dc) return FALSE;
  const int saved = SaveDC(dc);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Rectangle(dc, 0, 0, bw, bh);
  const StampMark& s = _Rec(ui);
  const LONG n = (LONG)strnlen(s.szText, sizeof s.szText - 1);
  BOOL drawn = FALSE;
  if (ui->pDevmode->dmPaperWidth > 0 && ui->pDevmode->dmPaperLength > 0) {
    const RECT sh = _Sheet(dc, GetPaperEdge(ui, bw, bh));
    if (n == 0) {
      // An empty text or file name: the sheet alone.
    } else if (s.wKind == 0) {
      SelectClipRgn(dc, nullptr);
      SetWaterBitmap(dc, ui, bw, bh);
      drawn = ui->pStampWork != nullptr;
    } else {
      drawn = _ShowText(dc, ui, sh, n);
    }
  }
  RestoreDC(dc, saved);
  ReleaseDC(box, dc);
  return drawn;
}
