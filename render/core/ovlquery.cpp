// Queries on the form overlay of a device.
#include "render/core/pdev.h"

// A NULL state gives FALSE; otherwise a macro overlay is one in use whose macro id is not
// QV_OVL_NO_MACRO.
BOOL QVOvlIsMacro(const OverlayState* ovl) {
  return ovl && ovl->dwInUse && ovl->wMacroId != QV_OVL_NO_MACRO;
}

BOOL QVOvlIsPrint(const OverlayState* ovl, WORD kind) {
  // Macro overlays never count as printed overlays here. QV_OVL_ANY matches either position; any
  // other kind must equal wPosition (1 on top, 2 under).
  return ovl && ovl->dwInUse && ovl->wMode == QV_OVL_PRINT && !QVOvlIsMacro(ovl) &&
         (kind == QV_OVL_ANY || kind == ovl->wPosition);
}

BOOL QVOvlIsCreate(const OverlayState* ovl, WORD kind) {
  // Unlike QVOvlIsPrint, kind is matched against wSubMode (0 into a form file, 1 as a job of its
  // own), and macros are not excluded.
  return ovl && ovl->dwInUse && ovl->wMode == QV_OVL_CREATE && (kind == QV_OVL_ANY || kind == ovl->wSubMode);
}

BOOL QVOvlIsSameCommandLevel(PDEV* pdev) {
  if (!pdev) return FALSE;
  DWORD size = 0;
  ModelRecord* model = QVGetModelRecord(pdev->hModule, (WORD)pdev->page.lModelId, &size);
  // Without a model record the level is taken as the same.
  if (!model) return TRUE;
  WORD largest = 0;
  UINT n = QVModelListCount(model, size, MODEL_LIST_LEVEL);
  for (UINT i = 0; i < n; ++i) {
    const void* e = QVModelListEntry(model, size, MODEL_LIST_LEVEL, i);
    WORD level = e ? QVModelEntryWord(e, 0) : 0;
    // Keeps the highest level listed; unreadable entries count as 0. Example: levels 1, 3, 2 give
    // 3, so an overlay of level 3 answers TRUE.
    if (level > largest) largest = level;
  }
  QvSysFree(model);
  return pdev->overlay.wLevel == largest;
}

BOOL QVOvlChangeCapabilities(PDEV* pdev) {
  // Only command levels 1 to 3 are accepted.
  if (!pdev || pdev->overlay.wLevel < 1 || pdev->overlay.wLevel > 3) return FALSE;
  DWORD size = 0;
  ModelRecord* model = QVGetModelRecord(pdev->hModule, 1, &size);
  if (!model) return FALSE;
  pdev->page.lGrayLevels = model->w88;
  pdev->page.lHalftoneClass = model->wHalftoneCap;
  pdev->page.ulPanelCaps = model->wPanelMask & 0x3F;
  // Both flags are cleared first, so a model lacking a bit leaves that flag off.
  pdev->ulDevFlags &= ~(ULONG)(QV_DEV_KMC | QV_DEV_NEWGEN);
  if (model->wFlags76 & (1u << 1)) pdev->ulDevFlags |= QV_DEV_KMC;
  if (model->wFlags76 & (1u << 9)) pdev->ulDevFlags |= QV_DEV_NEWGEN;
  QvSysFree(model);
  return TRUE;
}
