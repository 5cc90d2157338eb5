// The settings library's view of the system: zero-filled memory, the module's resources and
// strings, the user's language and code-page conversion. The user-mode DLLs implement it over
// the kernel services; the kernel-mode graphics DLL over the engine's.
#pragma once
#include "platform/kernel/kernel.h"
#include "platform/kernel/types.h"
#include "platform/spooler/spooler.h"

// A zero-filled block of the given size, or NULL.
PVOID QvSysAlloc(SIZE_T bytes);
// Frees a block of QvSysAlloc; NULL is ignored.
void QvSysFree(PVOID block);
// The bytes of the module's data resource (type, id) and their size, or NULL when missing.
LPCVOID QvSysFindResource(HMODULE module, UINT type, UINT id, PDWORD size);
// Loads string id into buffer (capacity in characters, terminator included); the length.
INT QvSysLoadString(HMODULE module, UINT id, LPWSTR buffer, INT capacity);
LANGID QvSysGetUserDefaultLangID(void);
// Converts srcBytes ANSI bytes to wide characters in dst (room for dstChars); the number of
// characters written, 0 when the text cannot be converted or does not fit.
INT QvSysMultiByteToUnicode(LPWSTR dst, INT dstChars, LPCSTR src, INT srcBytes);
// Wide text (terminated) to ANSI in dst of dstBytes, terminator included; with dst NULL the
// size needed. 0 when it cannot be converted (in kernel mode also for an empty text).
INT QvSysWideToAnsi(LPCWSTR src, LPSTR dst, INT dstBytes);
// ANSI text (terminated) to wide in dst of dstChars, terminator included; with dst NULL the
// size needed. 0 when it cannot be converted (in kernel mode also for an empty text).
INT QvSysAnsiToWide(LPCSTR src, LPWSTR dst, INT dstChars);
// The spooler's printer and driver records (the size-query protocol of GetPrinterW).
BOOL QvSysGetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
BOOL QvSysGetPrinterDriver(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Printer data (the size-query protocol of GetPrinterDataW); ERROR_SUCCESS or an error.
DWORD QvSysGetPrinterData(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed);
DWORD QvSysSetPrinterData(HANDLE printer, LPCWSTR name, DWORD type, const BYTE* data, DWORD size);
// The spooler's forms, level 1 (the size-query protocol of EnumFormsW).
BOOL QvSysEnumForms(HANDLE printer, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned);
