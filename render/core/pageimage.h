// The 1-bit image pieces the page bitmap needs: its inked box, the inversion to printer
// polarity and the bit-image command. Rows top first, most significant bit leftmost.
#pragma once
#include "render/core/pdev.h"

// The inked bounding box of a band in the engine's polarity (white = bits 1; bits past the
// width count as white), in pixels: left and right at byte boundaries (right at most the
// width), top and bottom in rows. An all-white band gives right = left and bottom = top = rows.
void QVCalcRealBodyImage(const BYTE* bits, DWORD stride, WORD width, WORD rows, RECTL* box);
// Complements the width pixels of each row from the bit offset on (whole bytes up to the byte
// of the last pixel; bits before the offset are left alone).
void QVInvertImage(PBYTE bits, DWORD bitOffset, DWORD stride, WORD width, WORD rows);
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
