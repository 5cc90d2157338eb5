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

// Device-capability indexes of DrvDeviceCapabilities.
enum : WORD {
  DC_FIELDS = 1, DC_PAPERS = 2, DC_PAPERSIZE = 3, DC_MINEXTENT = 4, DC_MAXEXTENT = 5, DC_BINS = 6, DC_DUPLEX = 7,
  DC_SIZE = 8, DC_EXTRA = 9, DC_VERSION = 10, DC_DRIVER = 11, DC_BINNAMES = 12, DC_ENUMRESOLUTIONS = 13,
  DC_FILEDEPENDENCIES = 14, DC_TRUETYPE = 15, DC_PAPERNAMES = 16, DC_ORIENTATION = 17, DC_COPIES = 18,
};
// Modes of DrvConvertDevMode.
enum : DWORD { CDM_CONVERT = 1, CDM_CONVERT351 = 2, CDM_DRIVER_DEFAULT = 4 };
// Printer events of DrvPrinterEvent.
enum : INT {
  PRINTER_EVENT_ADD_CONNECTION = 1, PRINTER_EVENT_DELETE_CONNECTION = 2, PRINTER_EVENT_INITIALIZE = 3,
  PRINTER_EVENT_DELETE = 4,
};
// The record of DrvUpgradePrinter, level 1.
typedef struct _DRIVER_UPGRADE_INFO_1 {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
} DRIVER_UPGRADE_INFO_1, *PDRIVER_UPGRADE_INFO_1;
