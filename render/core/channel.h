// The output channel: every byte the graphics DLL sends to the printer is buffered here and
// handed to the channel's sink in blocks of at most 1024 bytes. A failed write closes the
// channel (state -1), all later output is dropped, and the channel remembers the failure so
// that the page and document ends can fail the job.
#pragma once
#include <cstdarg>

#include "platform/kernel/types.h"

constexpr DWORD QV_CHNL_BUFFER = 1024;
constexpr LONG QV_CHNL_CLOSED = -1;

// Encoding modes of the channel (requested and active).
enum : WORD { QV_MODE_TEXT = 0, QV_MODE_COMPACT = 1 };

// An in-band record: "begin ", a 32-bit group, a 32-bit code and an optional payload.
constexpr CHAR QV_RECORD_MARK[] = "begin ";
constexpr DWORD QV_RECORD_MARK_SIZE = 6;
constexpr DWORD QV_RECORD_HEADER = 14;

// Where a flushed buffer goes: the NT 3.51 spool writer or EngWritePrinter. Returns 1 and the
// number of bytes taken in *written, or 0 on failure. A report of 0 bytes, or of more than
// were given, counts as a failure.
typedef BOOL (*PFN_QVCHNLSINK)(PVOID context, const BYTE* bytes, DWORD length, DWORD* written);

struct OutputChannel {
  HANDLE hPrinter;             // printer handle of the device
  LONG lState;                 // job id while open, -1 while closed
  CHAR szDocName[256];         // ANSI document name
  DWORD cPages;                // pages sent in this job
  DWORD cbCount;               // bytes now in the buffer
  BYTE abBuffer[QV_CHNL_BUFFER];
  WORD wRequestedMode;         // mode wanted by the drawing code
  WORD wActiveMode;            // mode last sent to the printer
#if defined(QV_NT35)
  HANDLE hSpoolWriter;         // the spool writer that receives the buffer
#endif
  PFN_QVCHNLSINK pfnSink;
  PVOID pvSinkContext;
  BOOL bWriteFailed;           // a write of this job failed (closed is also "not open")
};
typedef OutputChannel* POutputChannel;

// Set-up: printer handle, closed, counts 0, both modes text, no spool writer.
void QVInitChnl(POutputChannel channel, HANDLE printer, PFN_QVCHNLSINK sink, PVOID context);
void QVSetChnlSink(POutputChannel channel, PFN_QVCHNLSINK sink, PVOID context);
// 1 when a write of the job failed: the job's output is not whole.
BOOL QVChnlWriteFailed(const OutputChannel* channel);

// Writers. Failures show only in the channel state.
void QVFlushChnl(POutputChannel channel);
void QVWriteBYTEChnl(POutputChannel channel, const BYTE* bytes, DWORD n);
void QVWriteCharChnl(POutputChannel channel, BYTE byte);
void QVWriteStrChnl(POutputChannel channel, const CHAR* text);

// The formatter: %d %l (signed 32-bit), %u (unsigned; the letter after it is skipped), %s
// (string, nothing for NULL), %c (low byte), %T (1/1000 units), %F (16.16 fixed point),
// %w (double), %% ("%"). Any other letter writes nothing and takes no argument.
void QVPrintChnl(POutputChannel channel, const CHAR* format, ...);
void QVVPrintChnl(POutputChannel channel, const CHAR* format, va_list args);

// The number writers of the formatter; each appends one converted value.
void QVIntToChnl(POutputChannel channel, LONG value);
void QVUIntToChnl(POutputChannel channel, ULONG value);
void QVStrToChnl(POutputChannel channel, const CHAR* text);
void QVFixedToChnl(POutputChannel channel, LONG value);
void QVDoubleToChnl(POutputChannel channel, double value);
void QV1000thLongToChnl(POutputChannel channel, LONG value);

// Writes one in-band record alone between two flushes, so that it reaches the sink as one
// whole buffer. Returns 1 when the sink took all of it; 0 when the channel is closed, the
// record is malformed or larger than the buffer (it is refused, never split), or the write
// failed (the channel is then closed). Data writes never start a buffer with "begin ".
BOOL QVWriteRecordChnl(POutputChannel channel, const BYTE* record, DWORD n);

// Writes the switch into the channel's active mode and flushes: 0xF0 for text, GS_V_ecE (1; 1)
// for compact vectors.
void QVEncodeSwitch(POutputChannel channel);

// a / b rounded half up (0 when b is 0).
DWORD QVrdiv(DWORD a, DWORD b);
// Exchanges *a and *b when *b is the smaller.
void QVOrderXcg(LONG* a, LONG* b);
