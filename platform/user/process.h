// Starting programs. Nothing is run: each start is recorded in the scripted user's log
// (platform/user/script.h) and answered as a started process.
#pragma once
#include "platform/user/windef.h"

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
// The start-up record's size in the 32-bit layout; cb may be this or sizeof the record.
#define STARTUPINFO_SIZE32 68u

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010, DETACHED_PROCESS = 0x00000008, NORMAL_PRIORITY_CLASS = 0x00000020;

extern "C" {
// The handles in the process record are objects of the platform's tables that CloseHandle
// releases.
QV_API BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPVOID processAttributes,
                           LPVOID threadAttributes, BOOL inheritHandles, DWORD flags, LPVOID environment,
                           LPCSTR currentDirectory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info);
QV_API BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPVOID processAttributes,
                           LPVOID threadAttributes, BOOL inheritHandles, DWORD flags, LPVOID environment,
                           LPCWSTR currentDirectory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info);
}
