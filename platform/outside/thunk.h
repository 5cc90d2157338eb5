// The flat-thunk connection between a 32-bit DLL and its 16-bit partner. The 16-bit side is
// outside this system: the stand-in connects when the partner is registered as present
// (QvPlatformSetThunkPartner) and records every call for tests.
#pragma once
#include "platform/kernel/types.h"

// The 32-bit half's thunk data as the thunk compiler lays it out: a signature the connection
// checks and the connection state it keeps.
#pragma pack(push, 1)
typedef struct _QVTHUNKDATA32 {
  DWORD dwSignature;  // QV_THUNK_SIGNATURE
  DWORD dwConnected;  // 1 while connected with the 16-bit side
} QVTHUNKDATA32;
#pragma pack(pop)
static_assert(sizeof(QVTHUNKDATA32) == 8, "thunk data layout");
#define QV_THUNK_SIGNATURE 0x32334B54u  // "TK32"

extern "C" {
// Connects (process attach) or disconnects (process detach) the thunk data with the 16-bit
// DLL dll16; TRUE when the connection holds. Thread notifications change nothing.
QV_API BOOL ThunkConnect32(void* thunkData32, LPSTR thunkName16, LPSTR dll16, LPSTR dll32, HINSTANCE module,
                           DWORD reason);

// One recorded call (names cut to their fields, always terminated; NULL names are empty and
// flagged).
typedef struct _QVTHUNKCALL {
  void* thunkData32;
  CHAR thunkName16[64];
  CHAR dll16[64];
  CHAR dll32[64];
  BOOL nullName;  // one of the names was NULL
  HINSTANCE module;
  DWORD reason;
  BOOL result;
} QVTHUNKCALL;
QV_API DWORD QvThunkCallCount(void);
QV_API BOOL QvThunkGetCall(DWORD index, QVTHUNKCALL* call);
QV_API void QvThunkClearCalls(void);
}
