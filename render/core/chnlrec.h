// The output channel's record as the PDEV holds it (its writers come with the channel).
#pragma once
#include "platform/kernel/types.h"

constexpr DWORD QV_CHNL_BUFFER = 1024;
constexpr LONG QV_CHNL_CLOSED = -1;

struct OutputChannel {
  HANDLE hPrinter;             // the printer handle given to DrvEnablePDEV
  LONG lState;                 // the job id while open; QV_CHNL_CLOSED while closed
  CHAR szDocName[256];         // ANSI document name
  DWORD dwPageCount;           // pages sent in this job
  DWORD dwCount;               // bytes now in the buffer
  BYTE abBuffer[QV_CHNL_BUFFER];
  WORD wRequestedMode;         // 0 normal, 1 compact vector mode
  WORD wActiveMode;            // the mode last sent
#if defined(QV_NT35)
  HANDLE hSpoolWriter;         // the spool writer that receives the buffer
#endif
};
