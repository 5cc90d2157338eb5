// QVOVLREG's image: its exports and entry point.
#include "platform/kernel/modres.h"

QV_EXPORT const QvModuleImage* QvImage(void) {
  static const QvModuleImage image = {nullptr, 0, nullptr, 0, nullptr};
  return &image;
}
