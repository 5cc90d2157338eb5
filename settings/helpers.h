// Memory, string, number and text helpers shared by every driver DLL; printer and driver
// information; the per-user mailbox bin number.
#pragma once
#include "platform/winnt.h"

void QVMemcpy(void* dst, const void* src, DWORD bytes);
void QVMemset(void* dst, BYTE value, DWORD bytes);
DWORD QVWStrlen(const WCHAR* s);                       // bytes, terminator not counted
DWORD QVWStrcpy(WCHAR* dst, const WCHAR* src);         // characters copied, terminator included
DWORD QVWStrncpy(WCHAR* dst, const WCHAR* src, DWORD n);
INT QVWStrcmp(const WCHAR* a, const WCHAR* b);         // 0 equal, 1 different
WORD QVStrlen(const CHAR* s);
DWORD QVStrcpy(CHAR* dst, const CHAR* src);
DWORD QVStrncpy(CHAR* dst, const CHAR* src, DWORD n);
INT QVStrcmp(const CHAR* a, const CHAR* b);
INT QVStrncmp(const CHAR* a, const CHAR* b, DWORD n);
INT QVPathCmp(const CHAR* a, const CHAR* b);
INT QVIsDigit(CHAR c);

WORD Convertmminch(DWORD value, INT flag);
DWORD GetSQRT(DWORD a, DWORD b);
LONG QVlabs(LONG v);
LONG QVatol(const CHAR* text);

// New zero-filled blocks the caller frees with QvSysFree (the global heap in user mode).
CHAR* QVUnicodeToMultibyte(const WCHAR* text);
WCHAR* QVMultibyteToUnicode(const CHAR* text);

// Printer and driver information.
enum : INT { QV_NAME_PORT = 1, QV_NAME_PRINTER = 2, QV_NAME_DRIVER = 3, QV_NAME_SERVER = 4, QV_NAME_SHARE = 5 };
PRINTER_INFO_2W* QVGetPrinterInfo2(HANDLE printer);
BOOL QVGetPrinterPortName(HANDLE printer, WCHAR* out32, INT kind);
BOOL QVGetDriverInfo(HANDLE printer, WCHAR* out32);
BOOL QVGetDriverConfig(HANDLE printer, WCHAR* out260);

// Mailbox bin number per user and printer.
WCHAR* _CreateSubKey(HANDLE printer);
LONG QVRegGetMailBoxNumber(HANDLE printer);
LONG QVRegSetMailBoxNumber(HANDLE printer, DWORD number);
