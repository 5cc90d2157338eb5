// The rectangles of a complex clip object, for the transfers that enumerate them.
#pragma once
#include "render/core/pdev.h"

// Calls fn(rect) for each rectangle of the clip until it answers FALSE; FALSE then.
template <class F>
BOOL QVEachClipRect(CLIPOBJ* pco, F fn) {
  if (!pco) return TRUE;
  struct {
    ULONG c;
    RECTL arcl[16];
  } batch;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL more = TRUE;
  while (more) {
    batch.c = 0;
    more = CLIPOBJ_bEnum(pco, sizeof batch, (ULONG*)&batch);
    for (ULONG i = 0; i < batch.c && i < 16; ++i)
      if (!fn(batch.arcl[i])) return FALSE;
  }
  return TRUE;
}
