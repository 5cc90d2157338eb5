// The records a printer driver's user-interface DLL receives from the printer folder and the
// spooler: the document-properties and device-properties headers, and the fMode flags of
// DocumentProperties.
#pragma once
#include "platform/spooler/spooler.h"
#include "platform/user/windef.h"

// fMode flags (the spooler may define the same names with the same values).
#ifndef DM_UPDATE
#define DM_UPDATE 1
#endif
#ifndef DM_COPY
#define DM_COPY 2
#endif
#ifndef DM_PROMPT
#define DM_PROMPT 4
#endif
#ifndef DM_MODIFY
#define DM_MODIFY 8
#endif
#ifndef DM_IN_BUFFER
#define DM_IN_BUFFER DM_MODIFY
#endif
#ifndef DM_IN_PROMPT
#define DM_IN_PROMPT DM_PROMPT
#endif
#ifndef DM_OUT_BUFFER
#define DM_OUT_BUFFER DM_COPY
#endif
#ifndef DM_OUT_DEFAULT
#define DM_OUT_DEFAULT DM_UPDATE
#endif
#ifndef DM_ADVANCED
#define DM_ADVANCED 0x10
#endif
#ifndef DM_NOPERMISSION
#define DM_NOPERMISSION 0x20
#endif
#ifndef DM_USER_DEFAULT
#define DM_USER_DEFAULT 0x40
#endif

// cbSize is sizeof the record (28 in the 32-bit layout).
typedef struct _DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  PDEVMODEW pdmIn;
  PDEVMODEW pdmOut;
  DWORD cbOut;
  DWORD fMode;
} DOCUMENTPROPERTYHEADER, *PDOCUMENTPROPERTYHEADER;
#define DOCUMENTPROPERTYHEADER_SIZE32 28u

inline constexpr WORD DPS_NOPERMISSION = 0x0001;
// cbSize is sizeof the record (12 in the 32-bit layout).
typedef struct _DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
} DEVICEPROPERTYHEADER, *PDEVICEPROPERTYHEADER;
#define DEVICEPROPERTYHEADER_SIZE32 12u
