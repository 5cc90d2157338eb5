// QVOVLREG's image: the entry point that connects the thunk, and the export table that gives
// each export under its decorated name.
#include "ovltool/ovlreg.h"
#include "platform/kernel/modres.h"

extern "C" {
QVTHUNKDATA32 thk_ThunkData32 = {QV_THUNK_SIGNATURE, 0};
}

namespace {

CHAR s_thunkData16[] = "thk_ThunkData16";
CHAR s_dll16[] = "QVOVLR16.DLL";
CHAR s_dll32[] = "QVOVLREG.DLL";

// Every load and unload notification (re)connects the thunk with the 16-bit side.
BOOL _DllEntry(HINSTANCE module, DWORD reason, LPVOID) {
  return ThunkConnect32(&thk_ThunkData32, s_thunkData16, s_dll16, s_dll32, module, reason) ? TRUE : FALSE;
}

template <class F>
void* _Address(F* f) {
  return reinterpret_cast<void*>(f);
}

// "_" NAME "@" argument bytes (4 per argument), as the 32-bit calling convention decorates them.
const QvExport kExports[] = {
    {"_QVDeleteFile@4", _Address(QVDeleteFile)},
    {"_QVExistFile@4", _Address(QVExistFile)},
    {"_QVGetShortPathName@12", _Address(QVGetShortPathName)},
    {"_QVGetFullPathName@16", _Address(QVGetFullPathName)},
    {"_QVEditInitRegistory@0", _Address(QVEditInitRegistory)},
    {"_QVEditEndRegistory@0", _Address(QVEditEndRegistory)},
    {"_QVSearchFormRegistory@8", _Address(QVSearchFormRegistory)},
    {"_QVEditPathRegistory@4", _Address(QVEditPathRegistory)},
    {"_QVGetEdOverlayRegistory@4", _Address(QVGetEdOverlayRegistory)},
    {"_QVSetEdOverlayRegistory@8", _Address(QVSetEdOverlayRegistory)},
    {"thk_ThunkData32", &thk_ThunkData32},
};

}  // namespace

QV_EXPORT const QvModuleImage* QvImage(void) {
  static const QvModuleImage image = {nullptr, 0, kExports, sizeof kExports / sizeof kExports[0], _DllEntry};
  return &image;
}
