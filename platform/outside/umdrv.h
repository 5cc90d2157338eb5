// The spooler's road to the user-mode companion of a kernel-mode graphics DLL (QVUMDRV4 for the
// NT 4.0 build). The printer's data "SPLUserModePrinterDriver" names the companion, a file of
// the NT 4.0 driver's folder; at a document's first EngWritePrinter it is loaded and its
// document is started, every EngWritePrinter hand-over goes to its DrvSplWritePrinter, and the
// document's end or abort ends and closes it. A printer without that data gets the engine's
// bytes as they are.
#pragma once
#include "platform/kernel/types.h"

extern "C" {
// One hand-over of the engine's stream for the printer's current document: to the companion,
// or to WritePrinter when the printer names none. FALSE with the companion's or the spooler's
// error; a companion that is named but cannot be loaded fails the hand-over with its load error.
QV_API BOOL QvUmdrvWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);

// Records handed to the companion, for tests. result: 1 done, 2 the companion failed it. The
// log is kept only after a test has called QvUmdrvClearCalls, which empties it and starts it.
typedef struct _QVUMDRVCALL {
  DWORD group;
  DWORD code;
  LONG result;
} QVUMDRVCALL;
QV_API DWORD QvUmdrvCallCount(void);
QV_API BOOL QvUmdrvGetCall(DWORD index, QVUMDRVCALL* call);
QV_API void QvUmdrvClearCalls(void);
}
