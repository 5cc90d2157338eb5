// The image output: the cheapest form of each 1-bit image and its command sequence.
#include "render/core/imagecode.h"
#include "render/core/pageimage.h"

#include "render/core/cmdtemplates.h"

// The coders hand their code straight to the channel.
static BOOL _ChnlSink(PVOID context, const BYTE* bytes, DWORD count) {
  QVWriteBYTEChnl((POutputChannel)context, bytes, count);
  return TRUE;
}

// Forms of a 1-bit image.
enum : DWORD { _IMG_RAW = 0, _IMG_RLE = 3, _IMG_MODE4 = 4, _IMG_MODE5 = 5 };

DWORD QVChooseImageForm(const PageSettings* page, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                        WORD rows, BOOL compress, BOOL rasterAllowed, PDWORD size) {
  const DWORD r = (width + 7u) / 8u;
  const DWORD raw = r * rows;
  DWORD form = _IMG_RAW, m = raw;
  if (compress && raw > 8) {
    // A code of raw - 8 bytes or more loses to the raw image: its count may stop there.
    const DWORD limit = raw - 8;
    if (rasterAllowed && page && page->ulRasterComp) {
      if (page->wModelFlags78 & 0x800) {
        form = _IMG_MODE5;
        m = QVRasterCompImage5Size(bits, byteOffset, stride, width, rows, limit);
      } else {
        form = _IMG_MODE4;
        m = QVRasterCompImageSize(bits, byteOffset, stride, width, rows, limit);
      }
    } else {
      form = _IMG_RLE;
      m = QVCompImageSize(bits, byteOffset, stride, width, rows, limit);
    }
    // Compressed only when that saves more than 8 bytes.
    if (!(m < raw && raw - m > 8)) {
      form = _IMG_RAW;
      m = raw;
    }
  }
  if (size) *size = m;
  return form;
}

BOOL QVOutputImage(const PageSettings* page, POutputChannel channel, const BYTE* bits, DWORD bitOffset, DWORD stride,
                   WORD width, WORD rows, BOOL compress, BOOL rasterAllowed) {
  if (!page || !channel || !bits || width == 0 || rows == 0) return FALSE;
  const DWORD r = (width + 7u) / 8u;
  if (stride == 0) stride = r;
  const DWORD offset = bitOffset / 8;
  DWORD m = 0;
  const DWORD form = QVChooseImageForm(page, bits, offset, stride, width, rows, compress, rasterAllowed, &m);
  QVIMAGESINK sink;
  QVInitFuncSink(&sink, _ChnlSink, channel);
  switch (form) {
    case _IMG_MODE5:
      // The code goes out as it is made, so no buffer of the whole code is needed; both passes
      // give the same bytes, so the size announced is the size that follows.
      QVPrintChnl(channel, GS_V_5srI, (LONG)width, (LONG)rows, (LONG)width, (LONG)rows, 0);
      QVPrintChnl(channel, GS_V_rbIC5, (LONG)m, (LONG)rows);
      QVRasterCompImage5(&sink, bits, offset, stride, width, rows, TRUE);
      QVPrintChnl(channel, GS_V_erI);
      break;
    case _IMG_MODE4:
      QVPrintChnl(channel, GS_V_4brI, (LONG)width, (LONG)rows, 0);
      QVPrintChnl(channel, GS_V_rbI, (LONG)m);
      QVRasterCompImage(&sink, bits, offset, stride, width, rows, TRUE);
      QVPrintChnl(channel, GS_V_erI);
      break;
    case _IMG_RLE:
      QVPrintChnl(channel, GS_V_bcI, 3);
      QVPrintChnl(channel, GS_V_bibI, (LONG)m, (LONG)width, (LONG)rows, 0);
      QVCompImage(&sink, bits, offset, stride, width, rows, TRUE, nullptr);
      QVPrintChnl(channel, GS_V_bcI, 0);
      break;
    default: {
      QVPrintChnl(channel, GS_V_bibI, (LONG)m, (LONG)width, (LONG)rows, 0);
      const BYTE* p = bits + offset;
      for (DWORD y = 0; y < rows; ++y) QVWriteBYTEChnl(channel, p + (SIZE_T)y * stride, r);
      break;
    }
  }
  return TRUE;
}
