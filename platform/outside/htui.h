// Stand-in for the system halftone user-interface library "htui.dll": its two dialogs, loaded
// by name (LoadLibrary and GetProcAddress). Each dialog shows itself as a message box that the
// scripted user answers: with the right to update, Yes changes the settings (the colour
// adjustment's brightness rises by 10, the adjusted device info's three gammas by 1000) and
// the call returns 1; No, or a view-only call, changes nothing and returns 0.
#pragma once
#include "platform/engine/ddi.h"
#include "platform/engine/gditypes.h"
#include "platform/kernel/types.h"

#define HTUI_DLL_NAME "htui.dll"

// The device-halftone adjustment block handed to HTUI_DeviceColorAdjustment.
typedef struct _DEVHTADJDATA {
  DWORD DeviceFlags;        // 1: colour device
  DWORD DeviceXDPI;
  DWORD DeviceYDPI;
  PDEVHTINFO pDefHTInfo;    // what the dialog shows as the default
  PDEVHTINFO pAdjHTInfo;    // what it adjusts; NULL: view only
} DEVHTADJDATA, *PDEVHTADJDATA;

typedef LONG(WINAPI* PFNHTUICOLORADJUSTMENT)(LPWSTR callerTitle, HANDLE defDib, LPWSTR defDibTitle,
                                             PCOLORADJUSTMENT adjustment, BOOL showMonochromeOnly,
                                             BOOL updatePermission);
typedef LONG(WINAPI* PFNHTUIDEVICECOLORADJUSTMENT)(LPSTR deviceName, PDEVHTADJDATA data);

extern "C" {
// The calls the dialogs received, for tests. kind 1 colour adjustment, 2 device adjustment.
typedef struct _QVHTUICALL {
  DWORD kind;
  CHAR title[64];          // the caller's title or device name, as UTF-8
  BOOL showMonochromeOnly;
  BOOL update;             // colour: the update permission; device: an info to adjust was given
  DWORD deviceFlags;
  LONG result;
} QVHTUICALL;
QV_API DWORD QvHtuiCallCount(void);
QV_API BOOL QvHtuiGetCall(DWORD index, QVHTUICALL* call);
QV_API void QvHtuiClearCalls(void);
}
