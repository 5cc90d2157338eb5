// Files named by outside input (a device mode's paths, the overlay DLL's answers), opened in
// one step with the checks of what the handle refers to.
#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "settings/helpers.h"
#include "settings/paths.h"

// The real path of an open file as a drive or \\server\share path into out; 1 or 0.
static BOOL _RealPath(HANDLE file, CHAR* out, DWORD size) {
  CHAR real[MAX_PATH + 8];
  DWORD n = GetFinalPathNameByHandleA(file, real, sizeof real, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= sizeof real) return FALSE;
  const CHAR* p = real;
  CHAR head[2] = {0, 0};
  if (QVStrncmp(p, "\\\\?\\UNC\\", 8) == 0) {
    p += 7;
    head[0] = '\\';
  } else if (QVStrncmp(p, "\\\\?\\", 4) == 0) {
    p += 4;
  }
  DWORD h = QVStrlen(head), len = QVStrlen(p);
  if (h + len + 1 > size) return FALSE;
  QVMemcpy(out, head, h);
  QVMemcpy(out + h, p, len + 1);
  return TRUE;
}

HANDLE QVOpenCheckedFile(const CHAR* path, const CHAR* folder, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags, ULONGLONG maxSize, ULONGLONG* size) {
  if (size) *size = 0;
  if (!path || !path[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE f = CreateFileA(path, access, share, nullptr, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f == INVALID_HANDLE_VALUE) return f;
  const BOOL created = disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING &&
                       GetLastError() != ERROR_ALREADY_EXISTS;
  BY_HANDLE_FILE_INFORMATION info = {};
  CHAR real[MAX_PATH + 8];
  const DWORD notFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
  BOOL ok = GetFileType(f) == FILE_TYPE_DISK && GetFileInformationByHandle(f, &info) &&
            !(info.dwFileAttributes & notFile) && info.nNumberOfLinks == 1;
  const ULONGLONG bytes = (ULONGLONG)info.nFileSizeHigh << 32 | info.nFileSizeLow;
  // A file outside the system's drives and shares has no real path.
  ok = ok && bytes <= maxSize && _RealPath(f, real, sizeof real) && (!folder || QVPathInFolder(real, folder));
  if (!ok) {
    CloseHandle(f);
    if (created) DeleteFileA(path);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (size) *size = bytes;
  return f;
}
