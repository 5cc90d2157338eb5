// The graphics DLL's image: its resources and entry point.
#include "platform/kernel/kernel.h"
#include "platform/kernel/modres.h"
#include "resources/resdata.h"

void QVDriverDetach(void);

// The process-wide state of the driver goes when the DLL is unloaded.
static BOOL _Entry(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) QVDriverDetach();
  return TRUE;
}

QV_EXPORT const QvModuleImage* QvImage(void) {
  static const QvModuleImage image = {qvResources, qvResourceCount, nullptr, 0, _Entry};
  return &image;
}
