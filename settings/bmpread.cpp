// The BMP reader of the watermark bitmaps. Every header value is checked against the file's
// bytes before it is used; a file with a bit count, compression or size the reader does not
// take is refused.
#include "settings/bmpread.h"

#include "settings/helpers.h"
#include "settings/sysdep.h"

static WORD _Word(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
static DWORD _Dword(const BYTE* p) {
  return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

// The bytes of a stored row of width pixels at bits per pixel, rounded up to 4.
static ULONGLONG _RowBytes(ULONGLONG width, ULONGLONG bits) { return (width * bits + 31) / 32 * 4; }

// The source: the file's bytes and the reading position, and the image's stored sides (w, h)
// against those of the image read (img->lWidth, img->lHeight; smaller when fitted).
struct _Src {
  const BYTE* p;
  SIZE_T size;
  SIZE_T at;
  WORD wError;  // QV_BMP_NO_MEMORY when a block could not be had
  DWORD dwReason;  // the first QV_BMPR_ reason found
  QvBmpFit fit;
  PVOID context;
  LONG w, h;
  // A probe checks the headers alone: instead of reading the rows it keeps where they end.
  BOOL probe;
  ULONGLONG end;
  DWORD image;  // the header's image size (run-length streams)
  BOOL Has(SIZE_T n) const { return at <= size && n <= size - at; }
  // Probing: the rows of bytes bytes from here are the end, and the headers are taken.
  BOOL Until(ULONGLONG bytes) {
    end = (ULONGLONG)at + bytes;
    return TRUE;
  }
};

// A refusal: the first reason found is kept; 0.
static BOOL _No(_Src& s, DWORD reason) {
  if (!s.dwReason) s.dwReason = reason;
  return FALSE;
}

// The sides read: the stored ones, or the caller's fit of them (never larger).
static void _Fit(_Src& s, QvDibImage* img) {
  s.w = img->lWidth;
  s.h = img->lHeight;
  if (!s.fit) return;
  LONG w = s.w, h = s.h;
  s.fit(s.context, s.w, s.h, &w, &h);
  if (w > 0 && h > 0 && w <= s.w && h <= s.h) img->lWidth = w, img->lHeight = h;
}
static BOOL _Fitted(const _Src& s, const QvDibImage* img) { return img->lWidth != s.w || img->lHeight != s.h; }

// Pixel x of a stored row of bits per pixel (1, 4, 8 or 24) copied to pixel i of another.
static void _CopyPixel(const BYTE* in, LONG x, BYTE* out, LONG i, WORD bits) {
  switch (bits) {
    case 1: {
      const BYTE v = (BYTE)((in[x / 8] >> (7 - x % 8)) & 1);
      out[i / 8] = (BYTE)((out[i / 8] & ~(0x80 >> (i % 8))) | (v << (7 - i % 8)));
      break;
    }
    case 4: {
      const BYTE v = (BYTE)((x & 1) ? in[x / 2] & 0x0F : in[x / 2] >> 4);
      out[i / 2] = (BYTE)((i & 1) ? (out[i / 2] & 0xF0) | v : (out[i / 2] & 0x0F) | (v << 4));
      break;
    }
    case 8: out[i] = in[x]; break;
    default: QVMemcpy(out + 3 * i, in + 3 * x, 3); break;
  }
}

// Stored row y of the source, when it is one the fitted image takes, into the image's row it
// becomes (nearest pixels); rows and columns are taken at j x h / height and i x w / width.
static void _PutRow(const _Src& s, QvDibImage* img, const BYTE* in, LONG y, WORD bits) {
  const LONG oh = img->lHeight, ow = img->lWidth;
  const LONG j = (LONG)(((LONGLONG)y * oh + s.h - 1) / s.h);
  if (j >= oh || (LONGLONG)j * s.h / oh != y) return;
  BYTE* out = img->pBits + (SIZE_T)j * img->cbRow;
  for (LONG i = 0; i < ow; ++i) _CopyPixel(in, (LONG)((LONGLONG)i * s.w / ow), out, i, bits);
}

// Takes the rows block of the image (its header already set); 0 when too large.
static BOOL _AllocRows(_Src& s, QvDibImage* img, WORD bits) {
  ULONGLONG row = _RowBytes((ULONGLONG)img->lWidth, bits);
  ULONGLONG all = row * (ULONGLONG)img->lHeight;
  if (all == 0 || all > QV_BMP_MAX_BITS) return _No(s, QV_BMPR_SIDES);
  img->pBits = (BYTE*)QvSysAlloc((SIZE_T)all);
  if (!img->pBits) {
    s.wError = QV_BMP_NO_MEMORY;
    return _No(s, QV_BMPR_NO_MEMORY);
  }
  img->cbRow = (DWORD)row;
  img->hdr.biSize = QV_BMP_WINHEADER;
  img->hdr.biWidth = img->lWidth;
  img->hdr.biHeight = img->bTopDown ? -img->lHeight : img->lHeight;
  img->hdr.biPlanes = 1;
  img->hdr.biBitCount = bits;
  img->hdr.biCompression = QV_BI_RGB;
  img->hdr.biSizeImage = (DWORD)all;
  return TRUE;
}

// The sides of the image from the header's width and height; 0 for a width of 0 or less, a
// height of 0, or a side above the limit.
static BOOL _Sides(_Src& s, QvDibImage* img, LONG width, LONG height) {
  if (width <= 0 || width > QV_BMP_MAX_SIDE || height == 0 || height < -QV_BMP_MAX_SIDE || height > QV_BMP_MAX_SIDE)
    return _No(s, QV_BMPR_SIDES);
  img->lWidth = width;
  img->bTopDown = height < 0;
  img->lHeight = height < 0 ? -height : height;
  return TRUE;
}

// The colour table of count entries of entryBytes bytes each at the source's position.
static BOOL _Table(_Src& s, QvDibImage* img, DWORD count, DWORD entryBytes) {
  if (count > 256) return _No(s, QV_BMPR_DATA);
  if (!s.Has((SIZE_T)count * entryBytes)) return _No(s, QV_BMPR_SHORT);
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* e = s.p + s.at + (SIZE_T)i * entryBytes;
    img->abTable[i][0] = e[0];
    img->abTable[i][1] = e[1];
    img->abTable[i][2] = e[2];
    img->abTable[i][3] = 0;
  }
  s.at += (SIZE_T)count * entryBytes;
  img->hdr.biClrUsed = count;
  return TRUE;
}

// Rows copied as they are stored (fitted: the rows and pixels the image takes).
static BOOL _CopyRows(_Src& s, QvDibImage* img, WORD bits) {
  const ULONGLONG row = _RowBytes((ULONGLONG)s.w, bits);
  if (row * (ULONGLONG)s.h > QV_BMP_MAX_BITS) return _No(s, QV_BMPR_SIDES);
  if (s.probe) return s.Until(row * (ULONGLONG)s.h);
  if (!s.Has((SIZE_T)(row * (ULONGLONG)s.h))) return _No(s, QV_BMPR_SHORT);
  if (!_AllocRows(s, img, bits)) return FALSE;
  if (!_Fitted(s, img)) {
    QVMemcpy(img->pBits, s.p + s.at, (SIZE_T)img->cbRow * (SIZE_T)img->lHeight);
    return TRUE;
  }
  for (LONG j = 0; j < img->lHeight; ++j) {
    const LONG y = (LONG)((LONGLONG)j * s.h / img->lHeight);
    _PutRow(s, img, s.p + s.at + (SIZE_T)(row * (ULONGLONG)y), y, bits);
  }
  return TRUE;
}

// Pixel x of a row of 4- or 8-bit pixels set to value.
static void _Put(BYTE* row, LONG x, BYTE value, BOOL four) {
  if (!four) {
    row[x] = value;
  } else if (x & 1) {
    row[x / 2] = (BYTE)((row[x / 2] & 0xF0) | (value & 0x0F));
  } else {
    row[x / 2] = (BYTE)((row[x / 2] & 0x0F) | (value << 4));
  }
}

// Run-length rows (four: 4-bit, else 8-bit) expanded; runs are cut at the row's end, a delta
// that reaches the row's end or passes the last row fails, and so does a stream that ends
// before the end of the image. Fitted, each row is expanded into one row of the source's width
// and handed on when it is done.
static BOOL _ExpandRLE(_Src& s, QvDibImage* img, BOOL four) {
  const WORD bits = four ? 4 : 8;
  const ULONGLONG stored = _RowBytes((ULONGLONG)s.w, bits);
  if (img->bTopDown) return _No(s, QV_BMPR_FORMAT);
  if (stored * (ULONGLONG)s.h > QV_BMP_MAX_BITS) return _No(s, QV_BMPR_SIDES);
  if (s.probe) {
    // The header's own size of the stream, or what runs of single pixels, deltas and line ends
    // take at most when that is larger.
    const ULONGLONG worst = 4 * (ULONGLONG)s.w * (ULONGLONG)s.h + 4 * (ULONGLONG)s.h + 2;
    return s.Until(s.image > worst ? s.image : worst);
  }
  if (!_AllocRows(s, img, bits)) return FALSE;
  const BOOL fitted = _Fitted(s, img);
  BYTE* scratch = fitted ? (BYTE*)QvSysAlloc((SIZE_T)stored) : NULL;
  if (fitted && !scratch) {
    s.wError = QV_BMP_NO_MEMORY;
    return _No(s, QV_BMPR_NO_MEMORY);
  }
  const LONG w = s.w, h = s.h;
  LONG x = 0, y = 0;
  BOOL ok = FALSE, dirty = FALSE;
  // The current row done: handed on and cleared (fitted).
  auto done = [&]() {
    if (dirty) {
      _PutRow(s, img, scratch, y, bits);
      QVMemset(scratch, 0, (SIZE_T)stored);
      dirty = FALSE;
    }
  };
  for (;;) {
    if (!s.Has(2)) {
      _No(s, QV_BMPR_SHORT);
      break;
    }
    BYTE count = s.p[s.at], value = s.p[s.at + 1];
    s.at += 2;
    BYTE* row = fitted ? scratch : img->pBits + (SIZE_T)y * img->cbRow;
    if (count > 0) {
      // An encoded run: count pixels of value (4-bit: its two nibbles in turn).
      for (BYTE i = 0; i < count && x < w; ++i, ++x)
        _Put(row, x, four ? (BYTE)((i & 1) ? value & 0x0F : value >> 4) : value, four);
      dirty = fitted;
      continue;
    }
    if (value == 0) {  // end of line
      done();
      x = 0;
      if (++y >= h) {
        ok = TRUE;
        break;
      }
      continue;
    }
    if (value == 1) {  // end of bitmap
      done();
      ok = TRUE;
      break;
    }
    if (value == 2) {  // delta
      if (!s.Has(2)) {
        _No(s, QV_BMPR_SHORT);
        break;
      }
      LONG dx = s.p[s.at], dy = s.p[s.at + 1];
      s.at += 2;
      if (x + dx >= w || y + dy >= h) {
        _No(s, QV_BMPR_DATA);
        break;
      }
      if (dy) done();
      x += dx;
      y += dy;
      continue;
    }
    // An absolute run of value pixels, padded to a 16-bit boundary.
    SIZE_T bytes = four ? ((SIZE_T)value + 1) / 2 : value;
    SIZE_T padded = (bytes + 1) & ~(SIZE_T)1;
    if (!s.Has(padded)) {
      _No(s, QV_BMPR_SHORT);
      break;
    }
    const BYTE* data = s.p + s.at;
    for (LONG i = 0; i < value && x < w; ++i, ++x)
      _Put(row, x, four ? (BYTE)((i & 1) ? data[i / 2] & 0x0F : data[i / 2] >> 4) : data[i], four);
    dirty = fitted;
    s.at += padded;
  }
  if (scratch) QvSysFree(scratch);
  return ok;
}

// The shift (trailing zero bits) and maximum (the shifted mask) of a channel mask.
static void _Channel(DWORD mask, DWORD* shift, DWORD* max) {
  DWORD n = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++n;
  }
  *shift = n;
  *max = mask;
}

// 16- or 32-bit pixels converted to 24 bits, with the red, green and blue masks (fitted: the
// pixels the image takes).
static BOOL _LoadDirect(_Src& s, QvDibImage* img, WORD bits, const DWORD masks[3]) {
  const ULONGLONG srcRow = bits == 16 ? ((ULONGLONG)s.w * 2 + 3) / 4 * 4 : (ULONGLONG)s.w * 4;
  if (_RowBytes((ULONGLONG)s.w, 24) * (ULONGLONG)s.h > QV_BMP_MAX_BITS) return _No(s, QV_BMPR_SIDES);
  if (s.probe) return s.Until(srcRow * (ULONGLONG)s.h);
  if (!s.Has((SIZE_T)(srcRow * (ULONGLONG)s.h))) return _No(s, QV_BMPR_SHORT);
  if (!_AllocRows(s, img, 24)) return FALSE;
  DWORD shift[3], max[3];
  for (int c = 0; c < 3; ++c) _Channel(masks[c], &shift[c], &max[c]);
  for (LONG j = 0; j < img->lHeight; ++j) {
    const LONG y = (LONG)((LONGLONG)j * s.h / img->lHeight);
    const BYTE* in = s.p + s.at + (SIZE_T)(srcRow * (ULONGLONG)y);
    BYTE* out = img->pBits + (SIZE_T)j * img->cbRow;
    for (LONG i = 0; i < img->lWidth; ++i) {
      const LONG x = (LONG)((LONGLONG)i * s.w / img->lWidth);
      DWORD v = bits == 16 ? _Word(in + 2 * x) : _Dword(in + 4 * x);
      for (int c = 0; c < 3; ++c) {
        DWORD ch = (v & masks[c]) >> shift[c];
        out[3 * i + (2 - c)] = (BYTE)((ULONGLONG)ch * 255 / max[c]);
      }
    }
  }
  return TRUE;
}

// The Windows header (40 bytes; 52, 56, 108 or 124 holding the bit-field masks, their first
// 40 bytes the same fields) and what follows it.
static BOOL _LoadWinBitmap(_Src& s, QvDibImage* img, DWORD headerSize) {
  if (!s.Has(headerSize)) return _No(s, QV_BMPR_SHORT);
  const BYTE* h = s.p + s.at;
  LONG width = (LONG)_Dword(h + 4), height = (LONG)_Dword(h + 8);
  WORD planes = _Word(h + 12), bits = _Word(h + 14);
  DWORD compression = _Dword(h + 16), used = _Dword(h + 32);
  s.image = _Dword(h + 20);
  s.at += headerSize;
  if (planes != 1) return _No(s, QV_BMPR_FORMAT);
  if (!_Sides(s, img, width, height)) return FALSE;
  _Fit(s, img);
  switch (bits) {
    case 1:
    case 4:
    case 8: {
      DWORD full = 1u << bits;
      if (compression != QV_BI_RGB && !(bits == 8 && compression == QV_BI_RLE8) &&
          !(bits == 4 && compression == QV_BI_RLE4))
        return _No(s, QV_BMPR_FORMAT);
      if (used > full) return _No(s, QV_BMPR_DATA);
      if (!_Table(s, img, used ? used : full, 4)) return FALSE;
      if (compression == QV_BI_RGB) return _CopyRows(s, img, bits);
      return _ExpandRLE(s, img, bits == 4);
    }
    case 24:
      if (compression != QV_BI_RGB) return _No(s, QV_BMPR_FORMAT);
      if (used > 256) return _No(s, QV_BMPR_DATA);
      if (!s.Has((SIZE_T)used * 4)) return _No(s, QV_BMPR_SHORT);
      s.at += (SIZE_T)used * 4;
      return _CopyRows(s, img, 24);
    case 16:
    case 32: {
      DWORD masks[3];
      if (compression == QV_BI_RGB) {
        if (used > 256) return _No(s, QV_BMPR_DATA);
        if (!s.Has((SIZE_T)used * 4)) return _No(s, QV_BMPR_SHORT);
        s.at += (SIZE_T)used * 4;
        if (bits == 16) {
          masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else {
          masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
        }
      } else if (compression == QV_BI_BITFIELDS) {
        // The masks follow a 40-byte header and lie inside the longer ones. A colour table after
        // them is of no use at these depths and is passed over.
        const BOOL inHeader = headerSize > QV_BMP_WINHEADER;
        if (!inHeader && !s.Has(12)) return _No(s, QV_BMPR_SHORT);
        for (int c = 0; c < 3; ++c) masks[c] = _Dword((inHeader ? h + QV_BMP_WINHEADER : s.p + s.at) + 4 * c);
        if (!inHeader) s.at += 12;
        if (!masks[0] || !masks[1] || !masks[2]) return _No(s, QV_BMPR_DATA);
        if (bits == 16 && ((masks[0] | masks[1] | masks[2]) >> 16)) return _No(s, QV_BMPR_DATA);
        if (used > 256) return _No(s, QV_BMPR_DATA);
        if (!s.Has((SIZE_T)used * 4)) return _No(s, QV_BMPR_SHORT);
        s.at += (SIZE_T)used * 4;
      } else {
        return _No(s, QV_BMPR_FORMAT);
      }
      return _LoadDirect(s, img, bits, masks);
    }
    default:
      return _No(s, QV_BMPR_FORMAT);
  }
}

// The OS/2 header (12 bytes): 1, 4 and 8 bits with a table of three-byte entries, or 24 bits.
static BOOL _LoadOS2Bitmap(_Src& s, QvDibImage* img) {
  if (!s.Has(QV_BMP_OS2HEADER)) return _No(s, QV_BMPR_SHORT);
  const BYTE* h = s.p + s.at;
  WORD width = _Word(h + 4), height = _Word(h + 6), planes = _Word(h + 8), bits = _Word(h + 10);
  s.at += QV_BMP_OS2HEADER;
  if (planes != 1) return _No(s, QV_BMPR_FORMAT);
  if (!_Sides(s, img, width, height)) return FALSE;
  _Fit(s, img);
  if (bits == 1 || bits == 4 || bits == 8) {
    if (!_Table(s, img, 1u << bits, 3)) return FALSE;
  } else if (bits != 24) {
    return _No(s, QV_BMPR_FORMAT);
  }
  return _CopyRows(s, img, bits);
}

WORD QVGetDIBitmap(const BYTE* file, SIZE_T size, DWORD forms, QvDibImage* image) {
  return QVGetFittedDIBitmap(file, size, forms, NULL, NULL, image, NULL);
}

WORD QVBitmapResult(DWORD reason) {
  switch (reason) {
    case QV_BMPR_NONE: return QV_BMP_OK;
    case QV_BMPR_NO_FILE:
    case QV_BMPR_EMPTY: return QV_BMP_NO_FILE;
    case QV_BMPR_TOO_LARGE: return QV_BMP_TOO_LARGE;
    case QV_BMPR_NO_MEMORY: return QV_BMP_NO_MEMORY;
    default: return QV_BMP_BAD_FILE;
  }
}

// The header sizes taken with forms.
static BOOL _WinHeader(DWORD size, DWORD forms) {
  return size == QV_BMP_WINHEADER || (size == QV_BMP_V4HEADER && (forms & QV_BMP_TAKE_V4)) ||
         (size == QV_BMP_V5HEADER && (forms & QV_BMP_TAKE_V5)) ||
         ((size == QV_BMP_V2HEADER || size == QV_BMP_V3HEADER) && (forms & QV_BMP_TAKE_V3));
}

// Reads the file into image, or with probe only checks its headers and sets *end to where
// its rows end; the reason it was not taken.
static DWORD _Read(const BYTE* file, SIZE_T size, DWORD forms, QvBmpFit fit, PVOID context, QvDibImage* image,
                   BOOL probe, ULONGLONG* end) {
  DWORD why = QV_BMPR_NONE;
  if (!image) {
    why = QV_BMPR_DATA;
  } else {
    QVMemset(image, 0, sizeof *image);
    _Src s{file, size, QV_BMP_FILEHEADER, QV_BMP_OK, QV_BMPR_NONE, fit, context, 0, 0, probe, 0, 0};
    if (!file || size < QV_BMP_FILEHEADER) {
      why = QV_BMPR_EMPTY;
    } else if (file[0] != 'B' || file[1] != 'M' || _Dword(file + 2) == 0) {
      why = QV_BMPR_NOT_BMP;
    } else if (size < QV_BMP_FILEHEADER + 4) {
      why = QV_BMPR_SHORT;
    } else {
      const DWORD headerSize = _Dword(file + QV_BMP_FILEHEADER);
      BOOL ok = FALSE;
      if (_WinHeader(headerSize, forms))
        ok = _LoadWinBitmap(s, image, headerSize);
      else if (headerSize == QV_BMP_OS2HEADER)
        ok = _LoadOS2Bitmap(s, image);
      else
        _No(s, QV_BMPR_HEADER);
      if (!ok) why = s.dwReason ? s.dwReason : (DWORD)QV_BMPR_DATA;
      if (end) *end = s.end;
    }
    if (why != QV_BMPR_NONE) QVFreeDIBitmap(image);
  }
  return why;
}

WORD QVGetFittedDIBitmap(const BYTE* file, SIZE_T size, DWORD forms, QvBmpFit fit, PVOID context, QvDibImage* image,
                         DWORD* reason) {
  const DWORD why = _Read(file, size, forms, fit, context, image, FALSE, nullptr);
  if (reason) *reason = why;
  return QVBitmapResult(why);
}

const CHAR* QVBitmapReasonText(DWORD reason) {
  switch (reason) {
    case QV_BMPR_NONE: return "";
    case QV_BMPR_NO_FILE: return "The file cannot be opened: it is missing, or it is not a regular file.";
    case QV_BMPR_EMPTY: return "The file is empty or too short to be a bitmap.";
    case QV_BMPR_TOO_LARGE: return "The file is too large for a watermark bitmap.";
    case QV_BMPR_NOT_BMP: return "The file is not a BMP bitmap.";
    case QV_BMPR_HEADER: return "The bitmap has a header of a kind that cannot be read.";
    case QV_BMPR_FORMAT: return "The bitmap's colour depth or compression cannot be printed.";
    case QV_BMPR_SIDES: return "The bitmap is empty, or too large to be printed.";
    case QV_BMPR_SHORT: return "The bitmap file is cut short: it ends before its image does.";
    case QV_BMPR_NO_MEMORY: return "There is not enough memory to read the bitmap.";
    default: return "The bitmap file is damaged: its content does not match its header.";
  }
}

// The reader's own checks of every header and table, on the first bytes alone: a head it
// refuses needs no more than was seen.
ULONGLONG QVBitmapBytesNeeded(const BYTE* head, SIZE_T n) {
  QvDibImage probe;
  ULONGLONG end = 0;
  if (_Read(head, n, QV_BMP_TAKE_NEW, nullptr, nullptr, &probe, TRUE, &end) != QV_BMPR_NONE) return n;
  return end < QV_BMP_READ_MAX ? end : QV_BMP_READ_MAX;
}

BOOL QVReadDIBitmap(const BYTE* file, SIZE_T size, QvDibImage* image) {
  return QVGetDIBitmap(file, size, QV_BMP_TAKE_NEW, image) == QV_BMP_OK;
}

void QVFreeDIBitmap(QvDibImage* image) {
  if (!image) return;
  if (image->pBits) QvSysFree(image->pBits);
  QVMemset(image, 0, sizeof *image);
}

void QVDibAdjustDensity(QvDibImage* image, LONG density) {
  if (!image || image->hdr.biBitCount > 8) return;
  if (density < 0) density = 0;
  if (density > 100) density = 100;
  for (DWORD i = 0; i < image->hdr.biClrUsed && i < 256; ++i)
    for (int c = 0; c < 3; ++c) image->abTable[i][c] = (BYTE)(255 - (255 - image->abTable[i][c]) * density / 100);
}

void QVDibTransPalette(QvDibImage* image) {
  if (!image) return;
  for (auto& e : image->abTable) e[3] = (BYTE)((59 * e[1] + 30 * e[2] + 11 * e[0]) / 100);
}

void QVDibGrayRows(const QvDibImage* image, LONG first, LONG rows, BYTE* out) {
  if (!image || !image->pBits || !out || first < 0 || rows <= 0 || first > image->lHeight - rows) return;
  const LONG w = image->lWidth;
  const WORD bits = image->hdr.biBitCount;
  for (LONG r = 0; r < rows; ++r) {
    LONG y = first + r;
    LONG stored = image->bTopDown ? y : image->lHeight - 1 - y;
    const BYTE* in = image->pBits + (SIZE_T)stored * image->cbRow;
    BYTE* o = out + (SIZE_T)r * w;
    for (LONG x = 0; x < w; ++x) {
      switch (bits) {
        case 1: o[x] = image->abTable[(in[x / 8] >> (7 - x % 8)) & 1][3]; break;
        case 4: o[x] = image->abTable[(x & 1) ? in[x / 2] & 0x0F : in[x / 2] >> 4][3]; break;
        case 8: o[x] = image->abTable[in[x]][3]; break;
        default: {
          const BYTE* p = in + 3 * x;
          o[x] = (BYTE)((59 * p[1] + 11 * p[0] + 30 * p[2]) / 100);
          break;
        }
      }
    }
  }
}
