// The compact vector form: numbers as short runs of 4-bit nibbles and commands as the nibble F
// and a command number. The channel enters the compact mode lazily at the first compact byte
// after text and leaves it at the first text byte after compact items (QVEncodeSwitch).
#pragma once
#include <cstdarg>
#include <cstddef>

#include "render/core/channel.h"

// The compact command names, one after the other; a command's number is its 1-based position.
inline constexpr CHAR QV_COMPACT_COMMANDS[] = "bGlGpGeGrGbgpGenpGmvpGlnpGbzpGclpGcapGdrpG";
constexpr DWORD QV_COMPACT_COMMANDS_SIZE = sizeof(QV_COMPACT_COMMANDS) - 1;
static_assert(QV_COMPACT_COMMANDS_SIZE == 42);

// Command numbers.
enum : LONG {
  QV_CV_END = 0,    // leaves the compact mode (the byte 0xF0)
  QV_CV_bG = 1,     // mixed line and bezier figure
  QV_CV_lG = 2,     // polyline
  QV_CV_pG = 3,     // multi-polygon
  QV_CV_eG = 4,     // figure command (registered only)
  QV_CV_rG = 5,     // rectangle
  QV_CV_bgpG = 6,   // begin printer path
  QV_CV_enpG = 7,   // end printer path
  QV_CV_mvpG = 8,   // move inside a printer path
  QV_CV_lnpG = 9,   // line segment
  QV_CV_bzpG = 10,  // bezier segment
  QV_CV_clpG = 11,  // close figure
  QV_CV_capG = 12,  // printer path to clip path
  QV_CV_drpG = 13,  // draw the printer path
  QV_CV_LAST = 13,
};

// The short form carries -65534..65534; other values take the long form: class nibble 4
// (positive) or C (negative), the nibble 8, then the eight nibbles of the magnitude.
constexpr LONG QV_CV_SHORT_MAX = 65534;

// The state of one drawing call's compact output: a zeroed local, never kept between calls.
struct EncoderState {
  LONG fPending;   // 1 when a nibble waits to be the high half of the next byte
  LONG lCode;      // the item being written, high nibble first
  BYTE bPending;   // the waiting nibble in the low four bits
  LONG cBits;      // bits of lCode: a multiple of 4, at most 24
};
static_assert(offsetof(EncoderState, fPending) == 0);
static_assert(offsetof(EncoderState, lCode) == 4);
static_assert(offsetof(EncoderState, bPending) == 8);
static_assert(offsetof(EncoderState, cBits) == 12);
static_assert(sizeof(EncoderState) == 16);
typedef EncoderState* PEncoderState;

// The command names for the registration ("%d;%dec{E" with 42 and 1, then these 42 bytes).
const CHAR* QVEncodeGetCommands();

// Builds the code of one short-form number into lCode and cBits, taking a pending nibble in
// front of it. Returns 1, or 0 with the state unchanged for a value outside the short form.
BOOL QVEncodeData(PEncoderState state, LONG value);

// Writes count signed 32-bit numbers (LONG arguments) in compact form; an odd nibble stays
// pending in the state for the next number or command.
void QVEncode(POutputChannel channel, PEncoderState state, LONG count, ...);
void QVVEncode(POutputChannel channel, PEncoderState state, LONG count, va_list args);
// The same for an array of numbers.
void QVEncodeValues(POutputChannel channel, PEncoderState state, DWORD count, const LONG* values);

// Writes one command (0 to 13) and ends the nibble run; other numbers write nothing.
// Command 0 leaves the compact mode, so the channel is in text mode after it.
void QVEncodeCommand(POutputChannel channel, PEncoderState state, LONG command);
