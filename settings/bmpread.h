// The reader of watermark bitmaps, for the spool side and the watermark preview alike: a BMP
// file's bytes (Windows, OS/2, or the 52-, 56-, 108- or 124-byte header; 1 to 32 bits per pixel,
// run-length and bit-field forms) become an image of 1, 4, 8 or 24 bits per pixel with its
// colour table, and rows of 8-bit gray. The file is outside input: every size is checked
// against the bytes there are, and a file the reader does not fully understand is refused.
#pragma once
#include <cstddef>

#include "platform/kernel/types.h"

#pragma pack(push, 1)
// The Windows bitmap information header as it is stored (40 bytes).
struct QvDibHeader {
  DWORD biSize;         // 0: 40, or 12 for the OS/2 header
  LONG biWidth;         // 4
  LONG biHeight;        // 8: positive bottom-up, negative top-down
  WORD biPlanes;        // 12
  WORD biBitCount;      // 14
  DWORD biCompression;  // 16
  DWORD biSizeImage;    // 20
  LONG biXPelsPerMeter; // 24
  LONG biYPelsPerMeter; // 28
  DWORD biClrUsed;      // 32
  DWORD biClrImportant; // 36
};
#pragma pack(pop)
static_assert(sizeof(QvDibHeader) == 40);
static_assert(offsetof(QvDibHeader, biBitCount) == 14);
static_assert(offsetof(QvDibHeader, biClrUsed) == 32);

constexpr DWORD QV_BMP_FILEHEADER = 14;
constexpr DWORD QV_BMP_WINHEADER = 40;
constexpr DWORD QV_BMP_OS2HEADER = 12;
constexpr DWORD QV_BMP_V2HEADER = 52;
constexpr DWORD QV_BMP_V3HEADER = 56;
constexpr DWORD QV_BMP_V4HEADER = 108;
constexpr DWORD QV_BMP_V5HEADER = 124;
// The largest file the preview reads.
constexpr DWORD QV_BMP_MAX_FILE = 0xF00000;
enum : DWORD { QV_BI_RGB = 0, QV_BI_RLE8 = 1, QV_BI_RLE4 = 2, QV_BI_BITFIELDS = 3 };
// The largest image the reader expands: sides of at most 32767 pixels and rows of at most
// 64 MB together.
constexpr LONG QV_BMP_MAX_SIDE = 0x7FFF;
constexpr ULONGLONG QV_BMP_MAX_BITS = 64ull << 20;

// A read image: the header (compression 0, bit count 1, 4, 8 or 24, the image size and the
// used-colour count of what is held), the colour table (blue, green, red and, once
// QVDibTransPalette ran, the gray), and the rows as stored (bottom-up unless bTopDown).
struct QvDibImage {
  QvDibHeader hdr;
  BYTE abTable[256][4];
  LONG lWidth;          // pixels, 1 to QV_BMP_MAX_SIDE
  LONG lHeight;         // absolute, 1 to QV_BMP_MAX_SIDE
  BOOL bTopDown;
  DWORD cbRow;          // bytes per stored row, a multiple of 4
  BYTE* pBits;          // zero-filled block of lHeight x cbRow bytes, freed by QVFreeDIBitmap
};

// Results of reading, as the preview reports them.
enum : WORD {
  QV_BMP_OK = 0,
  QV_BMP_TOO_LARGE = 1,   // the file is larger than the caller reads
  QV_BMP_NO_MEMORY = 2,
  QV_BMP_NO_FILE = 3,     // missing, or shorter than its 14-byte file header
  QV_BMP_BAD_FILE = 4,    // not "BM", a header or content the reader does not take, or short
};
// Why a file was not read, finer than the result, for a caller to show (QVBitmapReasonText).
// The values are kept as they are.
enum : DWORD {
  QV_BMPR_NONE = 0,       // read
  QV_BMPR_NO_FILE = 1,    // missing, or not a regular file on a drive or share (result 3)
  QV_BMPR_EMPTY = 2,      // empty, or shorter than its 14-byte file header (result 3)
  QV_BMPR_TOO_LARGE = 3,  // larger than the caller reads (result 1)
  QV_BMPR_NOT_BMP = 4,    // no "BM" signature, or a file-size field of 0 (result 4)
  QV_BMPR_HEADER = 5,     // an information header of a size not taken (result 4)
  QV_BMPR_FORMAT = 6,     // planes, bit count or compression not taken (result 4)
  QV_BMPR_SIDES = 7,      // width or height 0, or an image larger than the reader expands (4)
  QV_BMPR_SHORT = 8,      // the file ends before its header, table, masks or pixels do (4)
  QV_BMPR_DATA = 9,       // content that contradicts the header: colour count, masks, runs (4)
  QV_BMPR_NO_MEMORY = 10, // (result 2)
};
// A sentence that names the reason, for a message box; "" for QV_BMPR_NONE.
const CHAR* QVBitmapReasonText(DWORD reason);
// The result (QV_BMP_OK to QV_BMP_BAD_FILE) a reason is reported as.
WORD QVBitmapResult(DWORD reason);

// Forms taken beyond the Windows and OS/2 headers.
constexpr DWORD QV_BMP_TAKE_V4 = 0x1;  // the 108-byte header
constexpr DWORD QV_BMP_TAKE_V5 = 0x2;  // the 124-byte header
constexpr DWORD QV_BMP_TAKE_V3 = 0x4;  // the 52- and 56-byte headers
constexpr DWORD QV_BMP_TAKE_NEW = QV_BMP_TAKE_V4 | QV_BMP_TAKE_V5 | QV_BMP_TAKE_V3;

// Reads the BMP file of size bytes into image; QV_BMP_OK, or another result with nothing held.
WORD QVGetDIBitmap(const BYTE* file, SIZE_T size, DWORD forms, QvDibImage* image);
// Fits a stored image of w x h pixels: the sides to read it at (at most w x h) into *ow, *oh.
typedef void (*QvBmpFit)(PVOID context, LONG w, LONG h, LONG* ow, LONG* oh);
// QVGetDIBitmap of an image read at the sides fit gives (nearest pixels): only those rows and
// pixels are kept, so that a large image costs what is kept. Images the reader refuses at
// their own size are refused as well. reason (may be NULL) receives why a file was not read.
WORD QVGetFittedDIBitmap(const BYTE* file, SIZE_T size, DWORD forms, QvBmpFit fit, PVOID context, QvDibImage* image,
                         DWORD* reason);
// The same for every header the preview takes (the spool side prints what the preview shows);
// 1, or 0 (with nothing held) when the file is not one the reader takes.
BOOL QVReadDIBitmap(const BYTE* file, SIZE_T size, QvDibImage* image);
// Frees the rows of a read image (an image never read, zero-filled, is accepted).
void QVFreeDIBitmap(QvDibImage* image);
// Lightens the colour table of a table image by density percent (0 to 100): each channel c
// becomes 255 - (255 - c) x density / 100. Images without a table are left as they are.
void QVDibAdjustDensity(QvDibImage* image, LONG density);
// The gray of each table entry into its fourth byte: (59 green + 30 red + 11 blue) / 100.
void QVDibTransPalette(QvDibImage* image);
// rows rows of the image from the top-most row first on, one gray byte per pixel (0 black to
// 255 white), rows of exactly lWidth bytes into out; QVDibTransPalette must have run.
void QVDibGrayRows(const QvDibImage* image, LONG first, LONG rows, BYTE* out);

// The bytes of a BMP file that the reader can use, from its first bytes (head, n of them: at
// least QV_BMP_HEAD_MAX, or the whole file when it is shorter): the headers, the colour table
// and the pixel rows the header describes (for a run-length image the header's own image size,
// or at most 4 bytes a pixel and 4 a row when that is larger), never above QV_BMP_READ_MAX.
// A head the reader refuses by its headers alone (a form, a size or a table it does not take)
// needs n: its rows are never read.
constexpr SIZE_T QV_BMP_HEAD_MAX = QV_BMP_FILEHEADER + QV_BMP_V5HEADER + 12 + 256 * 4;
constexpr ULONGLONG QV_BMP_READ_MAX = 4 * QV_BMP_MAX_BITS + 0x10000;
ULONGLONG QVBitmapBytesNeeded(const BYTE* head, SIZE_T n);

// The file at path (a local path of the platform) read into memory of its own, so that the file
// changed, cut or replaced by another program meanwhile never changes what is read: at most
// the bytes the reader can use (QVBitmapBytesNeeded) and at most the size the opened handle has.
// Anything but a regular file on a drive letter or a share (a link, a pipe, a device, a folder),
// an empty file and a file of 4 GB or more are refused (QVOpenCheckedFile). 1 or 0.
constexpr ULONGLONG QV_BMP_FILE_MAX = 0xFFFFFFFFull;  // the largest bitmap file opened
struct QvBitmapMapping {
  BYTE* pBytes;       // the bytes read, or NULL
  SIZE_T cbSize;      // how many
  ULONGLONG cbFile;   // the file's size when it was opened
};
BOOL QVBitmapLoad(LPCSTR path, QvBitmapMapping* mapping);
void QVBitmapFree(QvBitmapMapping* mapping);
// Reads the file at path (at most maxFile bytes, else QV_BMP_TOO_LARGE) as QVGetFittedDIBitmap
// does; reason (may be NULL) receives why it was not read.
WORD QVReadBitmapFile(LPCSTR path, ULONGLONG maxFile, DWORD forms, QvBmpFit fit, PVOID context, QvDibImage* image,
                      DWORD* reason);
// Reads the file at path with every header the reader takes; 1 or 0.
BOOL QVLoadDIBitmapFile(LPCSTR path, QvDibImage* image);
