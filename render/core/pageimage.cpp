// The inked box of a page bitmap, its inversion and the bit-image command.
#include "render/core/imagecode.h"
#include "render/core/pageimage.h"

#include "render/core/cmdtemplates.h"

void QVCalcRealBodyImage(const BYTE* bits, DWORD stride, WORD width, WORD rows, RECTL* box) {
  if (!box) return;
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  // The last byte of a row with its bits past the width set to white.
  const BYTE pad = (width & 7) ? (BYTE)(0xFF >> (width & 7)) : 0;
  DWORD lead = r, last = 0, top = rows, bottom = 0;
  for (DWORD y = 0; bits && y < rows; ++y) {
    const BYTE* row = bits + (SIZE_T)y * stride;
    auto white = [&](DWORD k) { return (BYTE)(k + 1 == r ? row[k] | pad : row[k]) == 0xFF; };
    DWORD a = 0;
    while (a < r && white(a)) ++a;
    if (a == r) continue;
    DWORD b = r;
    while (white(b - 1)) --b;
    if (a < lead) lead = a;
    if (b > last) last = b;
    if (top == rows) top = y;
    bottom = y + 1;
  }
  box->left = (LONG)(8 * lead < width ? 8 * lead : width);
  if (top == rows) {
    box->right = box->left;
    box->top = box->bottom = rows;
    return;
  }
  box->right = (LONG)(8 * last < width ? 8 * last : width);
  box->top = (LONG)top;
  box->bottom = (LONG)bottom;
}

BOOL QVOutputImage(const PageSettings* page, POutputChannel channel, const BYTE* bits, DWORD bitOffset, DWORD stride,
                   WORD width, WORD rows, BOOL, BOOL) {
  if (!page || !channel || !bits || width == 0 || rows == 0) return FALSE;
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  const BYTE* p = bits + bitOffset / 8;
  QVPrintChnl(channel, GS_V_bibI, (LONG)(r * rows), (LONG)width, (LONG)rows, 0);
  for (DWORD y = 0; y < rows; ++y) QVWriteBYTEChnl(channel, p + (SIZE_T)y * stride, r);
  return TRUE;
}
