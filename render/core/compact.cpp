// The compact vector encoder.
#include "render/core/compact.h"

// Whole bytes gathered before one write to the channel.
struct _ByteRun {
  // Bytes waiting to be written. n never goes past 64, because _RunPut flushes a full run before
  // it appends.
  BYTE ab[64];
  DWORD n;
};

// Writes the gathered bytes in one call and empties the run; an empty run writes nothing.
static void _RunFlush(POutputChannel channel, _ByteRun* run) {
  if (run->n == 0) return;
  QVWriteBYTEChnl(channel, run->ab, run->n);
  run->n = 0;
}

static void _RunPut(POutputChannel channel, _ByteRun* run, BYTE b) {
  if (run->n == sizeof run->ab) _RunFlush(channel, run);
  run->ab[run->n++] = b;
}

// One nibble: the high half of a byte when none waits, else the low half of the waiting one.
static void _PutNibble(POutputChannel channel, PEncoderState state, _ByteRun* run, DWORD nibble) {
  // A waiting nibble becomes the high half of the byte: a waiting 0xC and a new 8 give the byte
  // 0xC8.
  if (state->fPending) {
    _RunPut(channel, run, (BYTE)((state->bPending & 0x0F) << 4 | (nibble & 0x0F)));
    state->fPending = 0;
    state->bPending = 0;
  } else {
    state->bPending = (BYTE)(nibble & 0x0F);
    state->fPending = 1;
  }
}

// The built code as whole bytes, high first; a last lone nibble stays pending.
static void _PutCode(POutputChannel channel, PEncoderState state, _ByteRun* run) {
  // cBits is a multiple of 4, as set by QVEncodeData. For -0x12 the code is 0x912 in 12 bits: the
  // byte 0x91 is written, and 2 waits to be the high half of the next byte.
  while (state->cBits > 0) {
    if (state->cBits == 4) {
      state->bPending = (BYTE)(state->lCode & 0x0F);
      state->fPending = 1;
      state->cBits = 0;
      break;
    }
    state->cBits -= 8;
    _RunPut(channel, run, (BYTE)(state->lCode >> state->cBits));
  }
}

// The long form: class nibble 4 or C, the nibble 8, the magnitude in eight nibbles.
static void _PutLong(POutputChannel channel, PEncoderState state, _ByteRun* run, LONG value) {
  // The magnitude is taken in unsigned arithmetic, so the most negative LONG gives 0x80000000
  // without overflow.
  DWORD m = value < 0 ? 0u - (DWORD)value : (DWORD)value;
  _PutNibble(channel, state, run, value < 0 ? 0xC : 0x4);
  _PutNibble(channel, state, run, 0x8);
  // Eight nibbles, from bit 28 down, carry the full 32-bit magnitude.
  for (LONG shift = 28; shift >= 0; shift -= 4) _PutNibble(channel, state, run, m >> shift);
  state->lCode = 0;
  state->cBits = 0;
}

static void _PutValue(POutputChannel channel, PEncoderState state, _ByteRun* run, LONG value) {
  // QVEncodeData returns 0 here only for values outside the short range; those values take the
  // long form.
  if (QVEncodeData(state, value)) _PutCode(channel, state, run);
  else _PutLong(channel, state, run, value);
}

const CHAR* QVEncodeGetCommands() { return QV_COMPACT_COMMANDS; }

BOOL QVEncodeData(PEncoderState state, LONG value) {
  if (!state || value < -QV_CV_SHORT_MAX || value > QV_CV_SHORT_MAX) return FALSE;
  LONG m = value < 0 ? -value : value;
  LONG cls = 0, digits = 0;
  // Zero has no digits. It is class 5 alone in 4 bits, which _PutCode leaves waiting as a lone
  // nibble.
  if (m == 0) {
    cls = 5;
  } else if (m < 0x10) {
    cls = 0, digits = 1;
  } else if (m < 0x100) {
    cls = 1, digits = 2;
  } else if (m < 0x1000) {
    cls = 2, digits = 3;
  } else {
    cls = 3, digits = 4;
  }
  // Bit 8 of the class marks a negative value, and the digits always hold the magnitude. For
  // example, 5 becomes class 0 with one digit, the byte 0x05.
  if (value < 0) cls |= 8;
  LONG bits = 4 + 4 * digits;
  LONG code = cls << (4 * digits) | m;
  // A nibble left over from the previous value goes in front, above the new code, so the output
  // stays packed with no gaps.
  if (state->fPending) {
    code |= (LONG)(state->bPending & 0x0F) << bits;
    bits += 4;
    state->fPending = 0;
    state->bPending = 0;
  }
  state->lCode = code;
  state->cBits = bits;
  return TRUE;
}

void QVEncodeValues(POutputChannel channel, PEncoderState state, DWORD count, const LONG* values) {
  if (!channel || !state || !values || count == 0) return;
  _ByteRun run;
  run.n = 0;
  // The bytes are written with the requested mode set to compact, then the mode goes back to text.
  // A lone last nibble stays in state for the next value or command.
  channel->wRequestedMode = QV_MODE_COMPACT;
  for (DWORD i = 0; i < count; ++i) _PutValue(channel, state, &run, values[i]);
  _RunFlush(channel, &run);
  channel->wRequestedMode = QV_MODE_TEXT;
}

void QVVEncode(POutputChannel channel, PEncoderState state, LONG count, va_list args) {
  if (!channel || !state || count <= 0) return;
  _ByteRun run;
  run.n = 0;
  channel->wRequestedMode = QV_MODE_COMPACT;
  for (LONG i = 0; i < count; ++i) _PutValue(channel, state, &run, va_arg(args, LONG));
  _RunFlush(channel, &run);
  channel->wRequestedMode = QV_MODE_TEXT;
}

void QVEncode(POutputChannel channel, PEncoderState state, LONG count, ...) {
  va_list args;
  va_start(args, count);
  QVVEncode(channel, state, count, args);
  va_end(args);
}

void QVEncodeCommand(POutputChannel channel, PEncoderState state, LONG command) {
  if (!channel || !state || command < QV_CV_END || command > QV_CV_LAST) return;
  BYTE bytes[2];
  DWORD n = 0;
  // A waiting nibble is closed with F, and the command goes in the high half of a second byte: a
  // waiting 0xA and command 3 give 0xAF then 0x30. With nothing waiting the byte is 0xF3.
  if (state->fPending) {
    bytes[n++] = (BYTE)((state->bPending & 0x0F) << 4 | 0x0F);
    bytes[n++] = (BYTE)(command << 4);
    state->fPending = 0;
    state->bPending = 0;
  } else {
    bytes[n++] = (BYTE)(0xF0 | command);
  }
  channel->wRequestedMode = QV_MODE_COMPACT;
  QVWriteBYTEChnl(channel, bytes, n);
  channel->wRequestedMode = QV_MODE_TEXT;
  if (command == QV_CV_END) {
    // The printer is back in text mode: no second switch byte before the next text.
    channel->wActiveMode = QV_MODE_TEXT;
    // The flush sends the compact bytes and the end command out before any later output is
    // buffered.
    QVFlushChnl(channel);
  }
}
