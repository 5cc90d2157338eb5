// The validating reader of BMP files shared by the watermark preview and the spool side: it
// checks every header field of a file held in memory against the file's real size before any
// of it is used.
#pragma once
#include "platform/kernel/types.h"

// Results, as the preview reports them.
enum : WORD {
  QV_BMP_OK = 0,
  QV_BMP_TOO_LARGE = 1,     // the file is larger than QV_BMP_MAX_FILE
  QV_BMP_NO_FILE = 3,       // missing, or shorter than its 14-byte file header
  QV_BMP_BAD_HEADER = 4,    // not "BM", short or unknown information header, or a field that does not fit
};
constexpr DWORD QV_BMP_MAX_FILE = 0xF00000;

// What a valid file holds, its header widened to 40 bytes.
struct QVBmpInfo {
  DWORD dwHeaderSize;       // 12, 40 or 108 as stored
  LONG lWidth;              // > 0
  LONG lHeight;             // as stored: negative for a top-down image
  WORD wBitCount;           // 1, 4, 8, 16, 24 or 32
  DWORD dwCompression;      // 0, or 3 (bit fields) at 16 and 32 bits
  DWORD dwColors;           // entries of the colour table
  DWORD dwColorEntrySize;   // 3 in a 12-byte header's file, else 4
  DWORD dwColorTableAt;     // file offset of the colour table (after the masks of bit fields)
  DWORD dwRowBytes;         // one row padded to 4 bytes
  DWORD dwImageSize;        // rows x |height|
  DWORD dwBitsAt;           // file offset of the pixels; the image lies inside the file
};

// Checks a whole file; QV_BMP_OK with *out filled, else one of the results above.
WORD QVBmpParse(const BYTE* file, DWORD size, QVBmpInfo* out);
