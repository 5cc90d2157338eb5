// What the printer was last told about text.
#pragma once
#include "platform/kernel/types.h"

enum : ULONG {
  QV_FONT_SUBST = 0x1,         // TrueType-to-device-font substitution
  QV_FONT_KANJI_BASE = 0x2,    // Kanji baseline adjustment
  QV_FONT_TTCACHE = 0x4,       // TrueType download cache
  QV_FONT_MINCHO = 0x8,        // Mincho quick print
  QV_FONT_COMPRESS = 0x10,     // compress downloaded glyphs
};

struct FontSelectState {
  ULONG ulFlags;
  ULONG ulDoubleByteRun;   // bit 0 while a double-byte substituted run is written
  ULONG ulCurrentFont;     // selected DeviceFontRecord index, 0 none
  ULONG ulSubstitute;      // device font replacing the current TrueType font, 0 none
  ULONG ulSelectKind;      // 2 single-byte selection done; else a full selection follows
  LONG lHeight;            // dots, 0 unknown
  LONG lWidth;             // 0 none or unknown
  LONG lSlant;             // 1 italic, 0 upright, -1 unknown
  LONG lRotation;          // tenths of a degree, -1 unknown
  LONG lPitchX;
  LONG lPitchY;
};
