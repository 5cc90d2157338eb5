// The output channel and the command formatter.
#include "render/core/channel.h"

#include <cmath>
#include <cstring>

#include "render/core/cmdtemplates.h"

static_assert(sizeof(QV_RECORD_MARK) - 1 == QV_RECORD_MARK_SIZE);

void QVInitChnl(POutputChannel channel, HANDLE printer, PFN_QVCHNLSINK sink, PVOID context) {
  if (!channel) return;
  std::memset(channel, 0, sizeof *channel);
  channel->hPrinter = printer;
  channel->lState = QV_CHNL_CLOSED;
  channel->wRequestedMode = QV_MODE_TEXT;
  channel->wActiveMode = QV_MODE_TEXT;
  channel->pfnSink = sink;
  channel->pvSinkContext = context;
}

void QVSetChnlSink(POutputChannel channel, PFN_QVCHNLSINK sink, PVOID context) {
  if (!channel) return;
  channel->pfnSink = sink;
  channel->pvSinkContext = context;
}

BOOL QVChnlWriteFailed(const OutputChannel* channel) { return channel && channel->bWriteFailed; }

// ---- Flush

static BOOL _StartsWithMark(const BYTE* bytes, DWORD n) {
  return n >= QV_RECORD_MARK_SIZE && std::memcmp(bytes, QV_RECORD_MARK, QV_RECORD_MARK_SIZE) == 0;
}

// One call of the sink; 1 with the bytes taken, 0 when the write failed.
static BOOL _SinkWrite(POutputChannel channel, const BYTE* bytes, DWORD n, DWORD* written) {
  if (!channel->pfnSink) return FALSE;
  DWORD done = 0;
  if (!channel->pfnSink(channel->pvSinkContext, bytes, n, &done)) return FALSE;
  if (done == 0 || done > n) return FALSE;
  *written = done;
  return TRUE;
}

// Hands the buffer to the sink. Data is handed over so that no sink call starts with "begin ":
// such a run goes out as its first byte alone and the rest. A record must go in one call.
static void _FlushBuffer(POutputChannel channel, BOOL record) {
  DWORD count = channel->cbCount;
  channel->cbCount = 0;
  if (channel->lState < 0) return;
  DWORD pos = 0;
  while (pos < count) {
    DWORD n = count - pos;
    if (!record && _StartsWithMark(channel->abBuffer + pos, n)) n = 1;
    DWORD written = 0;
    if (!_SinkWrite(channel, channel->abBuffer + pos, n, &written) || (record && written != n)) {
      channel->lState = QV_CHNL_CLOSED;
      channel->bWriteFailed = TRUE;
      return;
    }
    pos += written;
  }
}

void QVFlushChnl(POutputChannel channel) {
  if (!channel) return;
  _FlushBuffer(channel, FALSE);
}

// ---- Appending

// Stores bytes; a full buffer is flushed before the next byte is stored.
static void _Store(POutputChannel channel, const BYTE* bytes, DWORD n) {
  while (n > 0) {
    if (channel->cbCount >= QV_CHNL_BUFFER) _FlushBuffer(channel, FALSE);
    DWORD room = QV_CHNL_BUFFER - channel->cbCount;
    DWORD take = n < room ? n : room;
    std::memcpy(channel->abBuffer + channel->cbCount, bytes, take);
    channel->cbCount += take;
    bytes += take;
    n -= take;
  }
}

// Sends the mode switch when the drawing code asked for another mode. The byte writer leaves
// the pending bytes in front of the switch; the other writers flush them first.
static void _CheckMode(POutputChannel channel, BOOL flushFirst) {
  if (channel->wRequestedMode == channel->wActiveMode) return;
  if (flushFirst) _FlushBuffer(channel, FALSE);
  channel->wActiveMode = channel->wRequestedMode;
  QVEncodeSwitch(channel);
}

void QVEncodeSwitch(POutputChannel channel) {
  if (!channel) return;
  if (channel->wActiveMode == QV_MODE_COMPACT) {
    QVPrintChnl(channel, GS_V_ecE, 1, 1);
  } else if (channel->wActiveMode == QV_MODE_TEXT) {
    QVWriteCharChnl(channel, 0xF0);
  }
  _FlushBuffer(channel, FALSE);
}

void QVWriteBYTEChnl(POutputChannel channel, const BYTE* bytes, DWORD n) {
  if (!channel) return;
  _CheckMode(channel, FALSE);
  if (bytes) _Store(channel, bytes, n);
}

void QVWriteCharChnl(POutputChannel channel, BYTE byte) {
  if (!channel) return;
  _CheckMode(channel, TRUE);
  _Store(channel, &byte, 1);
}

void QVWriteStrChnl(POutputChannel channel, const CHAR* text) {
  if (!channel) return;
  _CheckMode(channel, TRUE);
  if (text) _Store(channel, reinterpret_cast<const BYTE*>(text), (DWORD)std::strlen(text));
}

BOOL QVWriteRecordChnl(POutputChannel channel, const BYTE* record, DWORD n) {
  if (!channel || !record || n < QV_RECORD_HEADER || n > QV_CHNL_BUFFER) return FALSE;
  if (!_StartsWithMark(record, n)) return FALSE;
  _CheckMode(channel, TRUE);
  _FlushBuffer(channel, FALSE);
  if (channel->lState < 0) return FALSE;
  std::memcpy(channel->abBuffer, record, n);
  channel->cbCount = n;
  _FlushBuffer(channel, TRUE);
  return channel->lState >= 0;
}

// ---- Number writers

// Decimal digits of v at the end of a buffer; returns the first digit.
static CHAR* _Digits(CHAR* end, ULONGLONG v) {
  CHAR* p = end;
  do {
    *--p = (CHAR)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
}

static void _Append(POutputChannel channel, const CHAR* from, const CHAR* to) {
  _Store(channel, reinterpret_cast<const BYTE*>(from), (DWORD)(to - from));
}

static DWORD _Magnitude(LONG v) { return v < 0 ? 0u - (DWORD)v : (DWORD)v; }

// The integer part, then "." and the hundredths: two digits, or the tenths and a hundredths
// digit only when it is not 0. A value that rounds to zero is "0", without a sign.
static void _WriteDecimal(POutputChannel channel, BOOL negative, ULONGLONG whole, DWORD hundredths,
                          BOOL integerWhenZero, BOOL twoDigits) {
  CHAR buf[32];
  CHAR* end = buf + sizeof buf;
  CHAR* p = end;
  if (hundredths != 0) {
    if (twoDigits || hundredths % 10 != 0) *--p = (CHAR)('0' + hundredths % 10);
    *--p = (CHAR)('0' + hundredths / 10);
    *--p = '.';
  }
  if (whole != 0 || hundredths == 0 || integerWhenZero) p = _Digits(p, whole);
  if (negative && (whole != 0 || hundredths != 0)) *--p = '-';
  _Append(channel, p, end);
}

void QVIntToChnl(POutputChannel channel, LONG value) {
  if (!channel) return;
  CHAR buf[16];
  CHAR* end = buf + sizeof buf;
  CHAR* p = _Digits(end, _Magnitude(value));
  if (value < 0) *--p = '-';
  _Append(channel, p, end);
}

void QVUIntToChnl(POutputChannel channel, ULONG value) {
  if (!channel) return;
  CHAR buf[16];
  CHAR* end = buf + sizeof buf;
  _Append(channel, _Digits(end, value), end);
}

void QVStrToChnl(POutputChannel channel, const CHAR* text) {
  if (!channel || !text) return;
  _Store(channel, reinterpret_cast<const BYTE*>(text), (DWORD)std::strlen(text));
}

void QV1000thLongToChnl(POutputChannel channel, LONG value) {
  if (!channel) return;
  DWORD m = _Magnitude(value);
  DWORD whole = m / 1000;
  DWORD hundredths = (m % 1000 + 5) / 10;
  if (hundredths == 100) {
    hundredths = 0;
    whole += 1;
  }
  _WriteDecimal(channel, value < 0, whole, hundredths, FALSE, FALSE);
}

// 16.16 fixed point; a negative value is converted from its magnitude.
void QVFixedToChnl(POutputChannel channel, LONG value) {
  if (!channel) return;
  DWORD m = _Magnitude(value);
  DWORD whole = m >> 16;
  DWORD thousandths = (m & 0xFFFF) * 1000 / 65536;
  DWORD hundredths = thousandths / 10 + (thousandths % 10 >= 5 ? 1 : 0);
  if (hundredths == 100) {
    hundredths = 0;
    whole += 1;
  }
  _WriteDecimal(channel, value < 0, whole, hundredths, TRUE, TRUE);
}

void QVDoubleToChnl(POutputChannel channel, double value) {
  if (!channel) return;
  // Thousandths of the magnitude, held in 64 bits; NaN is 0 and huge values are clamped.
  constexpr ULONGLONG kMax = 18446744073709551000ull;
  double scaled = std::fabs(value) * 1000.0;
  ULONGLONG a = 0;
  if (std::isnan(scaled)) a = 0;
  else if (scaled >= 18446744073709551616.0) a = kMax;
  else a = (ULONGLONG)scaled;
  ULONGLONG whole = a / 1000;
  DWORD hundredths = QVrdiv((DWORD)(a % 1000), 10);
  if (hundredths == 100) {
    hundredths = 0;
    whole += 1;
  }
  _WriteDecimal(channel, value < 0, whole, hundredths, TRUE, FALSE);
}

// ---- Formatter

void QVVPrintChnl(POutputChannel channel, const CHAR* format, va_list args) {
  if (!channel) return;
  _CheckMode(channel, TRUE);
  if (channel->lState < 0 || !format) return;
  const CHAR* p = format;
  while (*p) {
    const CHAR* run = p;
    while (*p && *p != '%') ++p;
    if (p != run) _Append(channel, run, p);
    if (!*p) break;
    ++p;  // the '%'
    CHAR letter = *p;
    if (!letter) break;
    ++p;
    switch (letter) {
      case '%':
        _Store(channel, reinterpret_cast<const BYTE*>("%"), 1);
        break;
      case 'd':
      case 'l':
        QVIntToChnl(channel, va_arg(args, LONG));
        break;
      case 'u':
        QVUIntToChnl(channel, va_arg(args, ULONG));
        if (*p) ++p;  // templates write "%ud"
        break;
      case 's':
        QVStrToChnl(channel, va_arg(args, const CHAR*));
        break;
      case 'c': {
        BYTE b = (BYTE)va_arg(args, LONG);
        _Store(channel, &b, 1);
        break;
      }
      case 'T':
        QV1000thLongToChnl(channel, va_arg(args, LONG));
        break;
      case 'F':
        QVFixedToChnl(channel, va_arg(args, LONG));
        break;
      case 'w':
        QVDoubleToChnl(channel, va_arg(args, double));
        break;
      default:
        break;
    }
  }
}

void QVPrintChnl(POutputChannel channel, const CHAR* format, ...) {
  va_list args;
  va_start(args, format);
  QVVPrintChnl(channel, format, args);
  va_end(args);
}

// ---- Numeric routines

DWORD QVrdiv(DWORD a, DWORD b) {
  if (b == 0) return 0;
  DWORD q = a / b;
  ULONGLONG r = a % b;
  return 2 * r >= b ? q + 1 : q;
}

void QVOrderXcg(LONG* a, LONG* b) {
  if (!a || !b) return;
  if (*b < *a) {
    LONG t = *a;
    *a = *b;
    *b = t;
  }
}
