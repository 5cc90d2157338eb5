// The settings library's system services in the kernel-mode graphics DLL: everything goes
// through the engine. The module is the driver image loaded with EngLoadModule.
#include "render/kernel/kmode.h"
#include "settings/sysdep.h"

// Refuses sizes the engine's ULONG length could not hold; every block it returns is zeroed and
// tagged QV_ALLOC_TAG, and goes back through QvSysFree.
PVOID QvSysAlloc(SIZE_T bytes) {
  if (bytes > 0x7FFFFFFF) return NULL;
  return EngAllocMem(FL_ZERO_MEMORY, (ULONG)bytes, QV_ALLOC_TAG);
}

void QvSysFree(PVOID block) {
  if (block) EngFreeMem(block);
}

LPCVOID QvSysFindResource(HMODULE module, UINT type, UINT id, PDWORD size) {
  // Cleared first, so a caller sees a size of 0 on every failure.
  if (size) *size = 0;
  // Type and id must fit 16 bits; anything larger finds nothing.
  if (!module || type > 0xFFFF || id > 0xFFFF) return NULL;
  ULONG bytes = 0;
  PVOID data = EngFindResource((HANDLE)module, (int)id, (int)type, &bytes);
  if (!data) return NULL;
  if (size) *size = bytes;
  return data;
}

INT QvSysLoadString(HMODULE module, UINT id, LPWSTR buffer, INT capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  DWORD bytes = 0;
  auto* text = (const WCHAR*)QvSysFindResource(module, RT_STRING, id, &bytes);
  if (!text) return 0;
  // The resource's raw byte count, halved to wide characters, truncated to leave room for the
  // terminator: 10 bytes with capacity 4 gives n = 3 and returns 3.
  INT n = (INT)(bytes / 2);
  if (n > capacity - 1) n = capacity - 1;
  for (INT i = 0; i < n; ++i) buffer[i] = text[i];
  buffer[n] = 0;
  return n;
}

// The engine knows no user language: the ANSI code page tells it.
LANGID QvSysGetUserDefaultLangID(void) {
  USHORT oem = 0, ansi = 0;
  EngGetCurrentCodePage(&oem, &ansi);
  // Only ANSI code page 932 gives 0x0411; every other page gives 0x0409.
  return ansi == 932 ? (LANGID)0x0411 : (LANGID)0x0409;
}

static DWORD _WideLength(LPCWSTR s) {
  DWORD n = 0;
  while (s[n]) ++n;
  return n;
}

static DWORD _AnsiLength(LPCSTR s) {
  DWORD n = 0;
  while (s[n]) ++n;
  return n;
}

// srcBytes ANSI bytes as wide characters in a new block of srcBytes characters; the
// characters in *chars. NULL when the block cannot be had.
static WCHAR* _ToWide(LPCSTR src, DWORD srcBytes, PDWORD chars) {
  *chars = 0;
  // Keeps srcBytes * 2 within the 32-bit byte count passed to the engine.
  if (srcBytes > 0x3FFFFFFF) return NULL;
  auto* wide = (WCHAR*)QvSysAlloc((SIZE_T)srcBytes * 2);
  if (!wide) return NULL;
  ULONG written = 0;
  // One ANSI byte yields at most one wide character, so srcBytes * 2 bytes always suffice; written
  // comes back in bytes.
  EngMultiByteToUnicodeN(wide, srcBytes * 2, &written, (PCHAR)src, srcBytes);
  *chars = written / 2;
  return wide;
}

INT QvSysMultiByteToUnicode(LPWSTR dst, INT dstChars, LPCSTR src, INT srcBytes) {
  if (!dst || dstChars <= 0 || !src || srcBytes <= 0) return 0;
  DWORD chars = 0;
  WCHAR* wide = _ToWide(src, (DWORD)srcBytes, &chars);
  if (!wide) return 0;
  INT result = 0;
  // All or nothing and no terminator: 5 characters into room for 4 copies none and returns 0.
  if (chars > 0 && chars <= (DWORD)dstChars) {
    for (DWORD i = 0; i < chars; ++i) dst[i] = wide[i];
    result = (INT)chars;
  }
  QvSysFree(wide);
  return result;
}

INT QvSysWideToAnsi(LPCWSTR src, LPSTR dst, INT dstBytes) {
  if (!src || (dst && dstBytes <= 0)) return 0;
  DWORD chars = _WideLength(src);
  // The character count is bounded so chars * 2 fits the engine's ULONG byte counts.
  if (chars == 0 || chars > 0x1FFFFFFF) return 0;
  // Two bytes a character at most.
  auto* narrow = (CHAR*)QvSysAlloc((SIZE_T)chars * 2);
  if (!narrow) return 0;
  ULONG written = 0;
  // The source length is given to the engine in bytes, two a character.
  EngUnicodeToMultiByteN(narrow, chars * 2, &written, (PWSTR)src, chars * 2);
  INT result = 0;
  if (written > 0) {
    // Counts include the terminator; a NULL dst only asks for this count, and a dst too small for
    // it receives nothing.
    INT need = (INT)written + 1;
    if (!dst) {
      result = need;
    } else if (dstBytes >= need) {
      for (ULONG i = 0; i < written; ++i) dst[i] = narrow[i];
      dst[written] = 0;
      result = need;
    }
  }
  QvSysFree(narrow);
  return result;
}

INT QvSysAnsiToWide(LPCSTR src, LPWSTR dst, INT dstChars) {
  if (!src || (dst && dstChars <= 0)) return 0;
  DWORD bytes = _AnsiLength(src);
  if (bytes == 0) return 0;
  DWORD chars = 0;
  WCHAR* wide = _ToWide(src, bytes, &chars);
  if (!wide) return 0;
  INT result = 0;
  if (chars > 0) {
    // "abc" needs 4 characters: dstChars 3 returns 0, dstChars 4 copies and returns 4.
    INT need = (INT)chars + 1;
    if (!dst) {
      result = need;
    } else if (dstChars >= need) {
      for (DWORD i = 0; i < chars; ++i) dst[i] = wide[i];
      dst[chars] = 0;
      result = need;
    }
  }
  QvSysFree(wide);
  return result;
}

BOOL QvSysGetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return EngGetPrinter(printer, level, buffer, size, needed);
}

BOOL QvSysGetPrinterDriver(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  // No environment is named, so the engine takes its own.
  return EngGetPrinterDriver(printer, NULL, level, buffer, size, needed);
}

DWORD QvSysGetPrinterData(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
  // The engine's parameter is not const; the name is only read here.
  return EngGetPrinterData(printer, const_cast<LPWSTR>(name), type, data, size, needed);
}

DWORD QvSysSetPrinterData(HANDLE printer, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  return EngSetPrinterData(printer, const_cast<LPWSTR>(name), type, const_cast<LPBYTE>(data), size);
}

BOOL QvSysEnumForms(HANDLE printer, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  // Forms are always enumerated at level 1.
  return EngEnumForms(printer, 1, buffer, size, needed, returned);
}
