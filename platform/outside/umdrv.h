// Stand-in for QVUMDRV4, the user-mode companion of the NT 4.0 graphics DLL. It sees each
// EngWritePrinter hand-over of a job, executes the in-band records of platform/outside/spoolcmd.h
// exactly as the NT 3.51 spool writer does, and passes every other byte to WritePrinter, so
// that both builds send the printer the same bytes. Its job state lives with the spooler's
// document and goes when the document ends.
#pragma once
#include "platform/kernel/types.h"

extern "C" {
// One hand-over of the engine's stream for the printer's current document. A record is
// reported written whole; FALSE when its execution or the write failed.
QV_API BOOL QvUmdrvWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);

// Records executed, for tests. result: 1 done, 2 a write failed, 3 recognised but not executed
// yet (the overlay and watermark groups). The log is kept only after a test has called
// QvUmdrvClearCalls, which empties it and starts it.
typedef struct _QVUMDRVCALL {
  DWORD group;
  DWORD code;
  LONG result;
} QVUMDRVCALL;
QV_API DWORD QvUmdrvCallCount(void);
QV_API BOOL QvUmdrvGetCall(DWORD index, QVUMDRVCALL* call);
QV_API void QvUmdrvClearCalls(void);
}
