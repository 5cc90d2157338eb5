// Bitmap helpers of the image output: the inked bounding box of a band and inversion.
#include <algorithm>
#include <cstring>

#include "render/core/imagecode.h"
#include "render/core/imgscan.h"

void QVCalcRealBodyImage(const BYTE* bits, DWORD stride, WORD width, WORD rows, RECTL* box) {
  if (!box) return;
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  // Bits past the width in the last byte count as white.
  const BYTE padWhite = (width & 7) ? (BYTE)(0xFF >> (width & 7)) : 0;
  const DWORD full = (width & 7) ? r - 1 : r;  // bytes wholly inside the width
  const BOOL fast = !QVPlainCoders();

  DWORD leftBytes = r;  // smallest count of leading white bytes
  DWORD rightBytes = 0; // largest 1-based index of a last inked byte
  DWORD top = rows, bottom = 0;
  const BYTE* row = bits;
  for (DWORD y = 0; bits && y < rows; y++, row += stride) {
    DWORD lead = fast ? QVScanByteFast(row, full, 0xFF) : QVScanBytePlain(row, full, 0xFF);
    if (lead == full && (full == r || (BYTE)(row[full] | padWhite) == 0xFF)) continue;  // all white
    DWORD last = r;
    if (full < r && (BYTE)(row[full] | padWhite) == 0xFF) last = full;
    while (row[last - 1] == 0xFF) last--;
    leftBytes = std::min(leftBytes, lead);
    rightBytes = std::max(rightBytes, last);
    if (top == rows) top = y;
    bottom = y + 1;
  }
  // Pixels past the width are not part of the image: the box ends at the width.
  box->left = (LONG)std::min<DWORD>(8 * leftBytes, width);
  if (top == rows) {
    box->right = box->left;
    box->top = box->bottom = rows;
  } else {
    box->right = (LONG)std::min<DWORD>(8 * rightBytes, width);
    box->top = (LONG)top;
    box->bottom = (LONG)bottom;
  }
}

void _MyLineImageInvert(PBYTE bytes, DWORD count) {
  DWORD i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t v;
    std::memcpy(&v, bytes + i, 8);
    v = ~v;
    std::memcpy(bytes + i, &v, 8);
  }
  for (; i < count; i++) bytes[i] = (BYTE)~bytes[i];
}

void QVInvertImage(PBYTE bits, DWORD bitOffset, DWORD stride, WORD width, WORD rows) {
  if (!bits || width == 0) return;
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  const DWORD first = bitOffset / 8, skip = bitOffset % 8;
  // From the offset's byte to the byte of the last pixel; the first byte only from the offset.
  const DWORD count = (skip + width + 7u) / 8u;
  const BYTE firstMask = (BYTE)(0xFF >> skip);
  PBYTE row = bits + first;
  for (DWORD y = 0; y < rows; y++, row += stride) {
    row[0] ^= firstMask;
    _MyLineImageInvert(row + 1, count - 1);
  }
}
