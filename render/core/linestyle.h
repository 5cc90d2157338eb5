// The current path call and the dash pattern last sent.
#pragma once
#include "platform/kernel/types.h"
#include "settings/sysdep.h"

enum : ULONG { QV_LINE_FILL = 1, QV_LINE_STROKE = 2 };

struct LineStyleState {
  ULONG ulMix;             // GDI mix of the current path call
  ULONG ulKind;            // QV_LINE_FILL or QV_LINE_STROKE while a call is prepared
  LONG lDashCount;         // elements of the remembered pattern; 0 none or solid
  ULONG* pDashes;          // owned block (QvSysAlloc) of lDashCount elements, NULL when solid
  ULONG ulStyleState;      // style state of the remembered pattern
  ULONG ulFlags;           // LA_GEOMETRIC 1, LA_ALTERNATE 2, LA_STARTGAP 4
  // What else the dots of the remembered pattern depend on: the transform's first two
  // elements (geometric pens) and the resolution (cosmetic pens).
  ULONG ulM11;             // float bits
  ULONG ulM12;
  LONG lResolution;
  ULONG ulSolidSent;       // 1 when the printer's line is known to be solid
};

// Drops the remembered dash pattern and frees its block; the printer's line style is unknown.
inline void QVFreeDashArray(LineStyleState* line) {
  if (!line) return;
  QvSysFree(line->pDashes);
  line->pDashes = nullptr;
  line->lDashCount = 0;
  line->ulSolidSent = 0;
}
