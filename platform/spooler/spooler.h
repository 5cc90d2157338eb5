// Spooler of the stand-in platform: printers, installed drivers, printer data, forms and
// print jobs. Printers, printer data and forms persist in the root's database.
#pragma once
#include "platform/kernel/types.h"
#include "platform/spooler/devmode.h"

typedef struct _PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
} PRINTER_INFO_1W;

typedef struct _PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;       // stored device mode (may be NULL)
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  LPVOID pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;

typedef struct _DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;       // graphics DLL
  LPWSTR pDataFile;
  LPWSTR pConfigFile;       // user-interface DLL
} DRIVER_INFO_2W, *PDRIVER_INFO_2W, *LPDRIVER_INFO_2W;

typedef struct _SIZEL { LONG cx; LONG cy; } SIZEL, *PSIZEL;
typedef struct _RECTL { LONG left; LONG top; LONG right; LONG bottom; } RECTL, *PRECTL;

enum : DWORD { FORM_USER = 0, FORM_BUILTIN = 1, FORM_PRINTER = 2 };
typedef struct _FORM_INFO_1W {
  DWORD Flags;
  LPWSTR pName;
  SIZEL Size;               // thousandths of a millimetre
  RECTL ImageableArea;
} FORM_INFO_1W, *PFORM_INFO_1W, *LPFORM_INFO_1W;

typedef struct _PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

enum : ACCESS_MASK {
  SERVER_ACCESS_ADMINISTER = 0x00000001,
  SERVER_ACCESS_ENUMERATE = 0x00000002,
  PRINTER_ACCESS_ADMINISTER = 0x00000004,
  PRINTER_ACCESS_USE = 0x00000008,
  SERVER_ALL_ACCESS = 0x000F0003,
  PRINTER_ALL_ACCESS = 0x000F000C,
};
enum : DWORD {
  PRINTER_ENUM_DEFAULT = 0x00000001, PRINTER_ENUM_LOCAL = 0x00000002, PRINTER_ENUM_CONNECTIONS = 0x00000004,
  PRINTER_ENUM_NAME = 0x00000008, PRINTER_ENUM_ICON8 = 0x00800000,
};
enum : DWORD { PRINTER_ATTRIBUTE_SHARED = 0x00000008, PRINTER_ATTRIBUTE_LOCAL = 0x00000040 };

typedef struct _DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
} DOC_INFO_1W, *PDOC_INFO_1W;

extern "C" {
// Printers. A handle opened with PRINTER_ACCESS_USE (the default) reads but cannot write.
// A NULL name opens the local print server (forms only).
QV_API BOOL OpenPrinterW(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults);
QV_API BOOL ClosePrinter(HANDLE printer);
// Level 1 and 2. The size-query protocol: too small a buffer gives FALSE,
// ERROR_INSUFFICIENT_BUFFER and the needed size.
QV_API BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Level 2 on an administering handle: replaces port, comment and the stored device mode.
QV_API BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command);
QV_API BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                              LPDWORD needed);
// The printer-driver directory as a Windows path; its folder under the root is made.
QV_API BOOL GetPrinterDriverDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                       LPDWORD needed);
QV_API BOOL GetPrinterDriverDirectoryA(LPSTR server, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                       LPDWORD needed);
QV_API BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                          LPDWORD returned);
// Installing: drivers (level 2) and printers (level 2), for the host.
QV_API BOOL AddPrinterDriverW(LPWSTR server, DWORD level, LPBYTE info);
QV_API HANDLE AddPrinterW(LPWSTR server, DWORD level, LPBYTE info);
QV_API BOOL DeletePrinter(HANDLE printer);

// Printer data. Reads follow the size-query protocol of the registry (ERROR_MORE_DATA);
// a missing value gives ERROR_FILE_NOT_FOUND. Writes need an administering handle.
QV_API DWORD GetPrinterDataW(HANDLE printer, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed);
QV_API DWORD SetPrinterDataW(HANDLE printer, LPWSTR name, DWORD type, LPBYTE data, DWORD size);

// Forms: the standard forms and user-added ones (sizes in thousandths of a millimetre).
QV_API BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned);
QV_API BOOL GetFormW(HANDLE printer, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
QV_API BOOL AddFormW(HANDLE printer, DWORD level, LPBYTE form);
QV_API BOOL DeleteFormW(HANDLE printer, LPWSTR name);

// Print jobs: the bytes of each job land in a spool file; on EndDocPrinter they are copied
// to the printer's port (a file path) or to the document's output file.
QV_API DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
QV_API BOOL StartPagePrinter(HANDLE printer);
QV_API BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);
QV_API BOOL EndPagePrinter(HANDLE printer);
QV_API BOOL EndDocPrinter(HANDLE printer);
QV_API BOOL AbortPrinter(HANDLE printer);
}
