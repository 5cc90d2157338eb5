// Kernel-mode additions of the NT 4.0 graphics DLL: module, font metrics and code page.
#include "render/kernel/kmode.h"

#include "settings/records.h"

void QVFreeModule(HANDLE module) {
  if (module) EngFreeModule(module);
}

PIFIMETRICS GetIFIMetrics(HANDLE module, WORD id) {
  if (!module) return nullptr;
  ULONG size = 0;
  auto* ifi = (PIFIMETRICS)EngFindResource(module, id, QV_RT_IFIMETRICS, &size);
  // A record shorter than its fixed part, or claiming more than the resource holds, is no font.
  if (!ifi || size < sizeof(IFIMETRICS) || ifi->cjThis < sizeof(IFIMETRICS) || ifi->cjThis > size) return nullptr;
  return ifi;
}

USHORT GETACP(void) {
  USHORT oem = 0, ansi = 0;
  EngGetCurrentCodePage(&oem, &ansi);
  return oem;
}
