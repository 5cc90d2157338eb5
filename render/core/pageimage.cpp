// The image output: the cheapest form of each 1-bit image and its command sequence.
#include "render/core/imagecode.h"
#include "render/core/pageimage.h"

#include "render/core/cmdtemplates.h"
#include "settings/sysdep.h"

// The coders hand their code straight to the channel.
static BOOL _ChnlSink(PVOID context, const BYTE* bytes, DWORD count) {
  QVWriteBYTEChnl((POutputChannel)context, bytes, count);
  return TRUE;
}

// Forms of a 1-bit image.
enum : DWORD { _IMG_RAW = 0, _IMG_RLE = 3, _IMG_MODE4 = 4, _IMG_MODE5 = 5 };

// The code an image of raw bytes is measured in, or _IMG_RAW when none is tried.
static DWORD _TriedForm(const PageSettings* page, DWORD raw, BOOL compress, BOOL rasterAllowed) {
  if (!compress || raw <= 8) return _IMG_RAW;
  if (rasterAllowed && page && page->ulRasterComp) return (page->wModelFlags78 & 0x800) ? _IMG_MODE5 : _IMG_MODE4;
  return _IMG_RLE;
}

DWORD QVChooseImageForm(const PageSettings* page, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                        WORD rows, BOOL compress, BOOL rasterAllowed, PDWORD size) {
  const DWORD r = (width + 7u) / 8u;
  const DWORD raw = r * rows;
  DWORD form = _TriedForm(page, raw, compress, rasterAllowed), m = raw;
  if (form != _IMG_RAW) {
    // A code of raw - 8 bytes or more loses to the raw image: its count may stop there.
    const DWORD limit = raw - 8;
    if (form == _IMG_MODE5)
      m = QVRasterCompImage5Size(bits, byteOffset, stride, width, rows, limit);
    else if (form == _IMG_MODE4)
      m = QVRasterCompImageSize(bits, byteOffset, stride, width, rows, limit);
    else
      m = QVCompImageSize(bits, byteOffset, stride, width, rows, limit);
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
  DWORD m = 0, form;
  // Mode 4 is coded once, into a block of the largest code that beats the raw image; the
  // measuring pass runs only when the block cannot be had.
  const DWORD raw = r * rows;
  PBYTE coded = _TriedForm(page, raw, compress, rasterAllowed) == _IMG_MODE4 ? (PBYTE)QvSysAlloc(raw - 8) : nullptr;
  if (coded) {
    QVIMAGESINK area;
    QVInitAreaSink(&area, coded, raw - 8);
    m = QVRasterCompImageUpTo(&area, bits, offset, stride, width, rows, raw - 8);
    form = (!area.fFailed && m < raw - 8) ? _IMG_MODE4 : _IMG_RAW;
    if (form == _IMG_RAW) m = raw;
  } else {
    form = QVChooseImageForm(page, bits, offset, stride, width, rows, compress, rasterAllowed, &m);
  }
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
      if (coded)
        QVWriteBYTEChnl(channel, coded, m);
      else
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
  QvSysFree(coded);
  return TRUE;
}
