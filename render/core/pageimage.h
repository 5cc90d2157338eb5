// The 1-bit image pieces the page bitmap needs: its inked box and the inversion to printer
// polarity (imagecode.h), and the bit-image command. Rows top first, most significant bit leftmost.
#pragma once
#include "render/core/imagecode.h"  // the inked box and the inversion
#include "render/core/pdev.h"

// Sends one image in printer polarity at the printer's current point. The bit offset is a
// multiple of 8; a stride of 0 means packed rows. The image goes out as a plain bit image.
BOOL QVOutputImage(const PageSettings* page, POutputChannel channel, const BYTE* bits, DWORD bitOffset, DWORD stride,
                   WORD width, WORD rows, BOOL compress, BOOL rasterAllowed);
