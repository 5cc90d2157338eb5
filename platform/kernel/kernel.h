// Kernel services of the stand-in platform: memory, last error, modules, resources,
// strings, code pages, files and the user name.
#pragma once
#include "platform/kernel/types.h"

extern "C" {

// ---- Last error
QV_API DWORD GetLastError(void);
QV_API void SetLastError(DWORD code);

// ---- Global, local and process-heap memory
enum : UINT {
  GMEM_FIXED = 0x0000,
  GMEM_MOVEABLE = 0x0002,
  GMEM_ZEROINIT = 0x0040,
  GPTR = GMEM_FIXED | GMEM_ZEROINIT,
  GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
  LMEM_FIXED = 0x0000,
  LMEM_ZEROINIT = 0x0040,
  LPTR = LMEM_FIXED | LMEM_ZEROINIT,
  HEAP_ZERO_MEMORY = 0x00000008,
};
// Fixed blocks: the handle is the block's address. Moveable blocks are locked to get it.
QV_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
QV_API HGLOBAL GlobalFree(HGLOBAL mem);
QV_API LPVOID GlobalLock(HGLOBAL mem);
QV_API BOOL GlobalUnlock(HGLOBAL mem);
QV_API SIZE_T GlobalSize(HGLOBAL mem);
QV_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
QV_API HLOCAL LocalFree(HLOCAL mem);
QV_API HANDLE GetProcessHeap(void);
QV_API HANDLE HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum);
QV_API BOOL HeapDestroy(HANDLE heap);
QV_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
QV_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem);

// ---- Modules
enum : DWORD { DLL_PROCESS_DETACH = 0, DLL_PROCESS_ATTACH = 1, DLL_THREAD_ATTACH = 2, DLL_THREAD_DETACH = 3 };
// The generic function pointer: a cast to the export's own type is needed (and does not warn).
typedef void(WINAPI* FARPROC)(void);
// A name with a folder is a Windows path (QvPlatformLoadHostLibrary takes host paths); a bare
// name is looked up in the system folder and the folders the host added.
QV_API HMODULE LoadLibraryW(LPCWSTR path);
QV_API HMODULE LoadLibraryA(LPCSTR path);
QV_API BOOL FreeLibrary(HMODULE module);
QV_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
QV_API HMODULE GetModuleHandleW(LPCWSTR name);
QV_API HMODULE GetModuleHandleA(LPCSTR name);
QV_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD capacity);
QV_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity);

// ---- Resources
enum : WORD {
  RT_CURSOR = 1, RT_BITMAP = 2, RT_ICON = 3, RT_MENU = 4, RT_DIALOG = 5, RT_STRING = 6,
  RT_RCDATA = 10, RT_GROUP_ICON = 14, RT_VERSION = 16,
};
QV_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
QV_API HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
QV_API HGLOBAL LoadResource(HMODULE module, HRSRC res);
QV_API LPVOID LockResource(HGLOBAL res);
QV_API DWORD SizeofResource(HMODULE module, HRSRC res);
QV_API BOOL FreeResource(HGLOBAL res);
QV_API INT LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, INT capacity);
QV_API INT LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, INT capacity);

// ---- Code pages
enum : UINT { CP_ACP = 0, CP_OEMCP = 1, CP_UTF8 = 65001 };
enum : DWORD { MB_PRECOMPOSED = 1, WC_COMPOSITECHECK = 0x200 };
QV_API UINT GetACP(void);
QV_API INT MultiByteToWideChar(UINT codepage, DWORD flags, LPCSTR src, INT srcLen, LPWSTR dst, INT dstLen);
QV_API INT WideCharToMultiByte(UINT codepage, DWORD flags, LPCWSTR src, INT srcLen, LPSTR dst, INT dstLen,
                               LPCSTR defaultChar, PBOOL usedDefault);

// ---- Languages
typedef WORD LANGID;
#define PRIMARYLANGID(l) ((WORD)(l) & 0x3ff)
#define SUBLANGID(l) ((WORD)(l) >> 10)
QV_API LANGID GetUserDefaultLangID(void);
QV_API LANGID GetSystemDefaultLangID(void);

// ---- User
QV_API BOOL GetUserNameW(LPWSTR buffer, LPDWORD capacity);
QV_API BOOL GetUserNameA(LPSTR buffer, LPDWORD capacity);

}  // extern "C"

