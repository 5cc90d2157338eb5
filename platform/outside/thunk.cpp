// Stand-in for the flat-thunk connection: the 16-bit partner is present or not by setting.
#include "platform/outside/thunk.h"

#include <cstring>
#include <vector>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "platform/platform.h"

namespace {
// Whether a process attach connects; it starts true and only QvPlatformSetThunkPartner changes it,
// under the platform lock like every other access here.
bool g_partnerPresent = true;
// The log of every ThunkConnect32 call, made on first use; each reader and writer holds qvp::Lock.
std::vector<QVTHUNKCALL>& Calls() {
  static std::vector<QVTHUNKCALL> v;
  return v;
}

// Keeps at most 63 characters and always terminates; a NULL name copies as empty.
void _Copy(CHAR (&to)[64], LPCSTR from) {
  std::strncpy(to, from ? from : "", sizeof to - 1);
  to[sizeof to - 1] = 0;
}
}  // namespace

extern "C" {

void QvPlatformSetThunkPartner(BOOL present) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  g_partnerPresent = present != FALSE;
}

BOOL ThunkConnect32(void* thunkData32, LPSTR thunkName16, LPSTR dll16, LPSTR dll32, HINSTANCE module,
                    DWORD reason) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  QVTHUNKCALL call{};
  call.thunkData32 = thunkData32;
  _Copy(call.thunkName16, thunkName16);
  _Copy(call.dll16, dll16);
  _Copy(call.dll32, dll32);
  call.nullName = !thunkName16 || !dll16 || !dll32;
  call.module = module;
  call.reason = reason;
  auto* data = (QVTHUNKDATA32*)thunkData32;
  BOOL ok = FALSE;
  // A missing thunk data, any NULL name or a wrong signature fails without touching dwConnected,
  // yet the call is still logged with result FALSE.
  if (!data || call.nullName || data->dwSignature != QV_THUNK_SIGNATURE) {
    SetLastError(ERROR_INVALID_PARAMETER);
  } else if (reason == DLL_PROCESS_ATTACH) {
    ok = g_partnerPresent ? TRUE : FALSE;
    data->dwConnected = ok ? 1 : 0;
    if (!ok) SetLastError(ERROR_MOD_NOT_FOUND);
  } else if (reason == DLL_PROCESS_DETACH) {
    data->dwConnected = 0;
    ok = TRUE;
  } else {
    // Thread attach and detach succeed and leave the connection state as it is.
    ok = TRUE;
  }
  call.result = ok;
  Calls().push_back(call);
  return ok;
}

DWORD QvThunkCallCount(void) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  return (DWORD)Calls().size();
}

BOOL QvThunkGetCall(DWORD index, QVTHUNKCALL* call) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  if (!call || index >= Calls().size()) return FALSE;
  *call = Calls()[index];
  return TRUE;
}

void QvThunkClearCalls(void) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  Calls().clear();
}

}  // extern "C"
