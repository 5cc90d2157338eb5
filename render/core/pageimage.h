// The 1-bit image pieces the page bitmap needs: its inked box and the inversion to printer
// polarity (imagecode.h), and the bit-image command. Rows top first, most significant bit leftmost.
#pragma once
#include "render/core/imagecode.h"  // the inked box and the inversion
#include "render/core/pdev.h"

// The form an image goes out in: 0 a plain bit image, 3 run-length, 4 or 5 a raster image in
// that mode; *size receives the size of its data. Compressed forms are taken when allowed
// (compress; modes 4 and 5 also need rasterAllowed and the page's raster compression, mode 5
// bit 0x800 of model word 78) and only when they save more than 8 bytes.
DWORD QVChooseImageForm(const PageSettings* page, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                        WORD rows, BOOL compress, BOOL rasterAllowed, PDWORD size);
// Sends one image in printer polarity at the printer's current point, in the cheapest form
// allowed. The bit offset is a multiple of 8; a stride of 0 means packed rows. FALSE for an
// empty image or a missing argument (nothing is sent).
BOOL QVOutputImage(const PageSettings* page, POutputChannel channel, const BYTE* bits, DWORD bitOffset, DWORD stride,
                   WORD width, WORD rows, BOOL compress, BOOL rasterAllowed);
