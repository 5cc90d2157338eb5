// GDI records that the engine and the driver share.
#pragma once
#include "platform/kernel/types.h"

#pragma pack(push, 1)
// Packed to single bytes so the layout is fixed: eight WORD fields and then four SHORT fields, 24
// bytes with no padding between them.
typedef struct tagCOLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
} COLORADJUSTMENT, *PCOLORADJUSTMENT;
#pragma pack(pop)
// These asserts pin the layout both sides read. For example, caRedGamma sits at 6 because it
// follows three 2-byte WORDs.
static_assert(sizeof(COLORADJUSTMENT) == 24, "COLORADJUSTMENT size");
static_assert(offsetof(COLORADJUSTMENT, caRedGamma) == 6);
static_assert(offsetof(COLORADJUSTMENT, caReferenceWhite) == 14);
static_assert(offsetof(COLORADJUSTMENT, caContrast) == 16);
static_assert(offsetof(COLORADJUSTMENT, caBrightness) == 18);
