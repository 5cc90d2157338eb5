// The settings library's system services in the user-mode DLLs.
#include "settings/sysdep.h"

// GPTR gives a fixed, zero-filled block, so the handle works directly as a pointer; failure
// returns null.
PVOID QvSysAlloc(SIZE_T bytes) { return GlobalAlloc(GPTR, bytes); }

void QvSysFree(PVOID block) {
  if (block) GlobalFree(block);
}

// On success returns the resource's locked bytes and writes their count to size; any failed step
// returns null with size left at 0.
LPCVOID QvSysFindResource(HMODULE module, UINT type, UINT id, PDWORD size) {
  if (size) *size = 0;
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  if (!res) return nullptr;
  HGLOBAL loaded = LoadResource(module, res);
  LPCVOID bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return nullptr;
  if (size) *size = SizeofResource(module, res);
  return bytes;
}

INT QvSysLoadString(HMODULE module, UINT id, LPWSTR buffer, INT capacity) {
  return LoadStringW(module, id, buffer, capacity);
}

LANGID QvSysGetUserDefaultLangID(void) { return GetUserDefaultLangID(); }

// Both counts must be positive, so the -1 terminated-length form is refused and the output ends
// with a terminator only if src's bytes include one.
INT QvSysMultiByteToUnicode(LPWSTR dst, INT dstChars, LPCSTR src, INT srcBytes) {
  if (!dst || dstChars <= 0 || !src || srcBytes <= 0) return 0;
  return MultiByteToWideChar(CP_ACP, 0, src, srcBytes, dst, dstChars);
}

// src must be terminated; with dst null the call returns the bytes needed, terminator included, so
// a caller can size the buffer first.
INT QvSysWideToAnsi(LPCWSTR src, LPSTR dst, INT dstBytes) {
  if (!src || (dst && dstBytes <= 0)) return 0;
  return WideCharToMultiByte(CP_ACP, 0, src, -1, dst, dst ? dstBytes : 0, nullptr, nullptr);
}

INT QvSysAnsiToWide(LPCSTR src, LPWSTR dst, INT dstChars) {
  if (!src || (dst && dstChars <= 0)) return 0;
  return MultiByteToWideChar(CP_ACP, 0, src, -1, dst, dst ? dstChars : 0);
}

BOOL QvSysGetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return GetPrinterW(printer, level, buffer, size, needed);
}

BOOL QvSysGetPrinterDriver(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  // A null environment asks for the driver of the current platform.
  return GetPrinterDriverW(printer, nullptr, level, buffer, size, needed);
}

DWORD QvSysGetPrinterData(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
  return GetPrinterDataW(printer, const_cast<LPWSTR>(name), type, data, size, needed);
}

DWORD QvSysSetPrinterData(HANDLE printer, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  return SetPrinterDataW(printer, const_cast<LPWSTR>(name), type, const_cast<LPBYTE>(data), size);
}

// Level 1 fills the buffer with FORM_INFO_1W entries.
BOOL QvSysEnumForms(HANDLE printer, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  return EnumFormsW(printer, 1, buffer, size, needed, returned);
}
