// The file helpers: delete, existence, short and full path names.
#include "ovltool/ovlreg.h"

extern "C" {

INT WINAPI QVDeleteFile(LPSTR path) {
  if (!SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL)) return 0;
  if (!DeleteFileA(path)) return 0;
  return 1;
}

INT WINAPI QVExistFile(LPSTR path) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(path, &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return 1;
}

DWORD WINAPI QVGetShortPathName(LPSTR longPath, LPSTR buffer, DWORD size) {
  return GetShortPathNameA(longPath, buffer, size);
}

DWORD WINAPI QVGetFullPathName(LPSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  return GetFullPathNameA(name, size, buffer, filePart);
}

}  // extern "C"
