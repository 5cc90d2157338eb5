// The file helpers: delete, existence, short and full path names. A file is taken only when
// its handle, opened without following a link as its last component and without waiting on a
// pipe, lies on one of the system's drives; it is changed and deleted through that handle.
#include "ovltool/ovlreg.h"

// The file or folder named by path, opened to query and change; INVALID_HANDLE_VALUE when it
// is missing or lies outside the system's drives (a link in its folders leading out).
static HANDLE _OpenOwn(LPCSTR path) {
  HANDLE f = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE) return f;
  CHAR real[MAX_PATH + 8];
  DWORD n = GetFinalPathNameByHandleA(f, real, sizeof real, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= sizeof real) {
    CloseHandle(f);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return f;
}

extern "C" {

INT WINAPI QVDeleteFile(LPSTR path) {
  HANDLE f = _OpenOwn(path);
  if (f == INVALID_HANDLE_VALUE) return 0;
  // The attributes of a file with more than one name are those of its other names too, which
  // may lie anywhere: only this name goes, and a read-only file is refused.
  BY_HANDLE_FILE_INFORMATION info = {};
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  FILE_DISPOSITION_INFO gone = {};
  gone.DeleteFile = 1;
  BOOL ok = GetFileInformationByHandle(f, &info) &&
            (info.nNumberOfLinks > 1 || SetFileInformationByHandle(f, FileBasicInfo, &basic, sizeof basic)) &&
            SetFileInformationByHandle(f, FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(f);
  return ok ? 1 : 0;
}

INT WINAPI QVExistFile(LPSTR path) {
  CHAR full[MAX_PATH];
  LPSTR part = nullptr;
  DWORD n = GetFullPathNameA(path, sizeof full, full, &part);
  if (n == 0 || n >= sizeof full || !part) return 0;
  const DWORD folder = (DWORD)(part - full);
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(path, &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  INT any = 0;
  do {
    // Only a match that lies on the system's drives counts.
    DWORD len = 0;
    while (found.cFileName[len]) ++len;
    if (folder + len + 1 > sizeof full) continue;
    for (DWORD i = 0; i <= len; ++i) full[folder + i] = found.cFileName[i];
    HANDLE f = _OpenOwn(full);
    if (f != INVALID_HANDLE_VALUE) {
      CloseHandle(f);
      any = 1;
    }
  } while (!any && FindNextFileA(h, &found));
  FindClose(h);
  return any;
}

DWORD WINAPI QVGetShortPathName(LPSTR longPath, LPSTR buffer, DWORD size) {
  HANDLE f = _OpenOwn(longPath);
  if (f == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_PATH_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  CloseHandle(f);
  return GetShortPathNameA(longPath, buffer, size);
}

DWORD WINAPI QVGetFullPathName(LPSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  return GetFullPathNameA(name, size, buffer, filePart);
}

}  // extern "C"
