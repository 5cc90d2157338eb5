// The graphics DLL's image: its resources and entry point.
#include "platform/kernel/modres.h"
#include "resources/resdata.h"

QV_EXPORT const QvModuleImage* QvImage(void) {
  static const QvModuleImage image = {qvResources, qvResourceCount, nullptr, 0, nullptr};
  return &image;
}
