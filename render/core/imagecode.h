// The image coders of the rendering core: the run-length code and raster modes 4 and 5 for
// 1-bit images, the gray band coder for 8-bit images, and the bitmap helpers around them.
// They work on caller memory only; what reaches the printer goes through a sink, so that the
// image output can pass its channel and the tests a plain memory area.
//
// 1-bit images: rows top first, most significant bit leftmost, (width + 7) / 8 bytes a row,
// the first row at a byte offset from the bits, consecutive rows a stride apart (stride 0
// means packed rows). Every coder reads exactly those bytes and no others.
#pragma once
#include "platform/engine/gditypes.h"
#include "platform/kernel/types.h"

// ---- Sinks: where coded bytes go

// Takes count bytes; FALSE refuses them.
typedef BOOL (*PFN_QVSINKWRITE)(PVOID context, const BYTE* bytes, DWORD count);

struct QVIMAGESINK {
  PBYTE pbArea;              // memory form: the caller's area; NULL for the function form
  DWORD cbArea;              // size of the area
  PFN_QVSINKWRITE pfnWrite;  // function form: takes each chunk
  PVOID pvContext;           // handed to pfnWrite
  DWORD cbTaken;             // bytes taken so far
  BOOL fFailed;              // a chunk did not fit or was refused; later chunks are dropped
};

// A sink over a memory area of cbArea bytes; nothing is ever stored past it.
void QVInitAreaSink(QVIMAGESINK* sink, PBYTE area, DWORD cbArea);
// A sink that hands its chunks to pfnWrite.
void QVInitFuncSink(QVIMAGESINK* sink, PFN_QVSINKWRITE pfnWrite, PVOID context);
// Appends count bytes: 1, or 0 when the sink has failed (then nothing of them is taken).
BOOL QVSinkWrite(QVIMAGESINK* sink, const BYTE* bytes, DWORD count);

// The coders' staging area in front of a sink. Without a sink the bytes are counted and
// dropped, so the measuring and the writing pass run the same code and agree byte for byte.
constexpr DWORD QV_CODEOUT_STAGE = 1024;
// Free bytes the stage keeps before a group of the 1-bit coders is put into it.
constexpr DWORD QV_CODEOUT_GROUP = 64;
struct QVCODEOUT {
  QVIMAGESINK* pSink;  // NULL: count only
  PBYTE pbNext;        // next free byte of abStage
  DWORD cbPassed;      // bytes handed on (or counted) before the stage's content
  DWORD cbLimit;       // a row end at this size or more stops the code (0: none)
  BYTE abStage[QV_CODEOUT_STAGE];
};
void QVInitCodeOut(QVCODEOUT* out, QVIMAGESINK* sink);
// Hands the staged bytes on; the stage is empty afterwards.
void QVFlushCodeOut(QVCODEOUT* out);
// Bytes produced so far.
inline DWORD QVCodeOutSize(const QVCODEOUT* out) { return out->cbPassed + (DWORD)(out->pbNext - out->abStage); }
// Whether a count has reached its limit, so that the rest of the image cannot make it smaller.
inline bool QVCodeOutOverLimit(const QVCODEOUT* out) { return out->cbLimit && QVCodeOutSize(out) >= out->cbLimit; }
// Makes room for cb bytes (cb at most QV_CODEOUT_STAGE).
inline void QVReserveCodeOut(QVCODEOUT* out, DWORD cb) {
  if ((DWORD)(out->abStage + QV_CODEOUT_STAGE - out->pbNext) < cb) QVFlushCodeOut(out);
}

// ---- 1-bit coders. Each returns the size of its code; with write = 1 it also hands the code
// to the sink (the sink's fFailed tells whether all of it was taken). The same image codes to
// the same bytes in both passes.

// Run-length code (compression 3); *outKind, when given, receives 3.
DWORD QVCompImage(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width, WORD rows,
                  BOOL write, PDWORD outKind);
// Raster mode 4: each row coded against the row above it.
DWORD QVRasterCompImage(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                        WORD rows, BOOL write);
// Mode 4 into sink, stopped as QVRasterCompImageSize stops at limit (limit 0: no limit): the
// size is that of the ...Size form and the sink has taken the whole code when it is below limit.
DWORD QVRasterCompImageUpTo(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                            WORD rows, DWORD limit);
// One group of mode 4 put into out: control 0x00 to 0x7F is a literal group whose literal
// bytes (1 + the bits set) follow from literals; 0x80 a same-as-above group of count bytes
// (count 0: the row terminator); 0xC0 a run of count (at least 2) copies of runByte.
// Returns the group's size in bytes.
DWORD QVOutRasterData(QVCODEOUT* out, BYTE runByte, BYTE control, DWORD count, const BYTE* literals);
// Raster mode 5. With write = 1 the code goes to the sink as it is made, in chunks: no buffer
// for the whole code is taken, so the call cannot fail for want of memory, and the bytes are
// exactly those that write = 0 counted.
DWORD QVRasterCompImage5(QVIMAGESINK* sink, const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width,
                         WORD rows, BOOL write);

// ---- The mode-5 coder proper

// The bit writer of both passes. The output area ends at pbEnd: a byte that would go past it
// is not stored, fOverflow is set and nothing more is stored.
struct COMP5WRITER {
  DWORD dwPass;      // 1 writes, any other value only counts
  PBYTE pbOut;       // next byte of the output area
  DWORD cbCount;     // bytes counted (counting pass), or handed to pSink
  DWORD dwBuffer;    // bit buffer, filled from its least significant bit
  SHORT sBits;       // bits in dwBuffer
  PBYTE pbEnd;       // end of the output area
  BOOL fOverflow;    // the area was too small
  QVIMAGESINK* pSink;  // when set, a full area is handed to the sink and filled again
  PBYTE pbArea;      // start of the area (to refill it)
};
extern const DWORD LCodeCMP5[8];
extern const WORD LCodeLenCMP5[8];
void EncodeCompress5(COMP5WRITER* writer, DWORD value, SHORT bits);
void SendLengthCompress5(COMP5WRITER* writer, WORD length);
// Pass 0 returns the size of the code. Pass 1 stores the code in output (cbOutput bytes; the
// byte after the code may be set to 0 when the area has room for it) and returns the number of
// bytes stored, or 0 when they do not fit (nothing is stored past the area then).
DWORD QVRasterComp5Image(const BYTE* source, DWORD byteOffset, DWORD stride, WORD width, WORD rows, DWORD pass,
                         PBYTE output, DWORD cbOutput);

// The sizes of the three codes as the write = 0 forms give them, but a count that reaches
// limit stops at a row end and returns a size of at least limit (limit 0: no limit). The
// image output asks only whether a code beats a size, not by how much it loses.
DWORD QVCompImageSize(const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width, WORD rows, DWORD limit);
DWORD QVRasterCompImageSize(const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width, WORD rows, DWORD limit);
DWORD QVRasterCompImage5Size(const BYTE* bits, DWORD byteOffset, DWORD stride, WORD width, WORD rows, DWORD limit);

// ---- Worst-case sizes of the 1-bit codes for any image of the size

DWORD QVCompImageWorst(WORD width, WORD rows);
DWORD QVRasterCompImageWorst(WORD width, WORD rows);
DWORD QVRasterComp5ImageWorst(WORD width, WORD rows);

// ---- Bitmap helpers

// The inked bounding box of a band in the engine's polarity (white = bits 1; bits past the
// width count as white), in pixels: left and right at byte boundaries (right at most the
// width), top and bottom in rows. An all-white band (or no bits) gives left = right = the
// width and top = bottom = rows.
void QVCalcRealBodyImage(const BYTE* bits, DWORD stride, WORD width, WORD rows, RECTL* box);
// Complements the width pixels of each row from the bit offset on, whole bytes up to the
// byte of the last pixel; bits before the offset are left alone.
void QVInvertImage(PBYTE bits, DWORD bitOffset, DWORD stride, WORD width, WORD rows);

// ---- Gray band coder

enum : DWORD {
  DST_MODE_BLOCK = 0,    // 4x4 transform
  DST_MODE_LOSSLESS = 1, // row differences
  DST_MODE_COARSE = 16,  // 4x4 transform, coarser quantisation
};
// Codes rows x width 8-bit pixels (rows stride bytes apart) into output, which holds cbOutput
// bytes. Returns the size of the code, or 0: no code. In the lossless mode 0 with the band
// copied into the output uncoded when coding does not pay: the source bytes from the first row
// to the last row's width, each row's width complemented with invert. Otherwise 0 leaves the
// output untouched (no memory, an unknown mode, an empty band, or cbOutput below DSTBandWorst).
// Up to 7 bytes of the output after the code may be set to 0; nothing past cbOutput is stored.
DWORD DSTBand(const BYTE* source, PBYTE output, DWORD cbOutput, WORD width, WORD rows, DWORD stride, DWORD mode,
              BOOL invert);
// The output size DSTBand needs for any band of the size; 0 for an unknown mode. It may exceed
// 32 bits for bands that can then not be coded.
ULONGLONG DSTBandWorst(WORD width, WORD rows, DWORD stride, DWORD mode);
void _MyLineImageInvert(PBYTE bytes, DWORD count);

// ---- The coders' hot loops come in a plain form and a fast one (render/core/imgscan.h); with
// the switch on every coder runs the plain loops (for tests and measurements).
void QVSetPlainCoders(BOOL plain);
BOOL QVPlainCoders(void);
