// The user-interface DLL's image: its resources (the data resources every driver DLL carries,
// then the dialogs and strings of the user interface), its entry point and its exports.
#include <vector>

#include "platform/kernel/modres.h"
#include "resources/resdata.h"

QV_EXPORT BOOL DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved);

QV_EXPORT const QvModuleImage* QvImage(void) {
  static const std::vector<QvResource> all = [] {
    std::vector<QvResource> v(qvResources, qvResources + qvResourceCount);
    v.insert(v.end(), qvUiResources, qvUiResources + qvUiResourceCount);
    return v;
  }();
  static const QvModuleImage image = {all.data(), (uint32_t)all.size(), nullptr, 0, DllInitialize};
  return &image;
}
