// The bit-image command of a page bitmap.
#include "render/core/imagecode.h"
#include "render/core/pageimage.h"

#include "render/core/cmdtemplates.h"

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
