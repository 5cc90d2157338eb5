// The validating BMP reader.
#include "settings/bmpfile.h"

#include <cstring>

namespace {

// Checks a BMP file held in memory and, when every header field fits the given size, fills a
// QVBmpInfo with its sides, depth, colour count and the offsets of its table and pixels. Each
// check runs before the field it guards is read, and *out is written only on success.
constexpr DWORD kFileHeader = 14, kCore = 12, kInfo = 40, kV4 = 108;

DWORD _Dword(const BYTE* p) { return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24); }
WORD _Word(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }

}  // namespace

WORD QVBmpParse(const BYTE* file, DWORD size, QVBmpInfo* out) {
  if (!file || !out || size < kFileHeader) return QV_BMP_NO_FILE;
  if (size > QV_BMP_MAX_FILE) return QV_BMP_TOO_LARGE;
  // The file header plus the 4-byte size of the information header must be present before that
  // size is read.
  if (file[0] != 'B' || file[1] != 'M' || size < kFileHeader + 4) return QV_BMP_BAD_HEADER;
  QVBmpInfo b{};
  const BYTE* h = file + kFileHeader;
  b.dwHeaderSize = _Dword(h);
  if (b.dwHeaderSize != kCore && b.dwHeaderSize != kInfo && b.dwHeaderSize != kV4) return QV_BMP_BAD_HEADER;
  // Written as a subtraction so that size minus 14 cannot wrap; size is at least 18 here.
  if (size - kFileHeader < b.dwHeaderSize) return QV_BMP_BAD_HEADER;
  WORD planes;
  DWORD colors = 0;
  // A 12-byte header stores 16-bit sides and 3-byte colour entries; the longer ones store 32-bit
  // sides.
  if (b.dwHeaderSize == kCore) {
    b.lWidth = _Word(h + 4);
    b.lHeight = _Word(h + 6);
    planes = _Word(h + 8);
    b.wBitCount = _Word(h + 10);
    b.dwColorEntrySize = 3;
  } else {
    b.lWidth = (LONG)_Dword(h + 4);
    b.lHeight = (LONG)_Dword(h + 8);
    planes = _Word(h + 12);
    b.wBitCount = _Word(h + 14);
    b.dwCompression = _Dword(h + 16);
    colors = _Dword(h + 32);
    b.dwColorEntrySize = 4;
  }
  const WORD bits = b.wBitCount;
  if (planes != 1 || !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
    return QV_BMP_BAD_HEADER;
  if (b.dwCompression != 0 && !(b.dwCompression == 3 && (bits == 16 || bits == 32))) return QV_BMP_BAD_HEADER;
  // Width and height: not 0, and the height's absolute value representable.
  if (b.lWidth <= 0 || b.lHeight == 0 || b.lHeight == (LONG)0x80000000) return QV_BMP_BAD_HEADER;
  const DWORD rows = (DWORD)(b.lHeight < 0 ? -b.lHeight : b.lHeight);
  // For example, 8 bits with a count of 0 gives 256 entries; above 8 bits the count is kept, up to
  // 256.
  const DWORD maxColors = bits <= 8 ? (1u << bits) : 0;
  if (colors == 0) colors = maxColors;
  if (colors > 256 || (maxColors && colors > maxColors)) return QV_BMP_BAD_HEADER;
  b.dwColors = colors;
  // Bit-field masks follow a 40-byte header; a 108-byte one holds them.
  const DWORD masks = (b.dwCompression == 3 && b.dwHeaderSize == kInfo) ? 12 : 0;
  b.dwColorTableAt = kFileHeader + b.dwHeaderSize + masks;
  const DWORD table = colors * b.dwColorEntrySize;
  // Comparing against size minus the offset keeps the sum from wrapping.
  if (b.dwColorTableAt > size || table > size - b.dwColorTableAt) return QV_BMP_BAD_HEADER;
  // Row bytes and image size in 64 bits: a width or height of any size cannot wrap.
  const unsigned long long row = (((unsigned long long)bits * (DWORD)b.lWidth + 31) / 32) * 4;
  const unsigned long long image = row * rows;
  b.dwBitsAt = b.dwColorTableAt + table;
  if (image > size - b.dwBitsAt) return QV_BMP_BAD_HEADER;
  b.dwRowBytes = (DWORD)row;
  b.dwImageSize = (DWORD)image;
  *out = b;
  return QV_BMP_OK;
}
