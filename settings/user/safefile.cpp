// Files named by outside input (a device mode's paths, the overlay DLL's answers), opened in
// one step with the checks of what the handle refers to.
#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "settings/helpers.h"
#include "settings/paths.h"

static CHAR _Upper(CHAR c) { return c >= 'a' && c <= 'z' ? (CHAR)(c - 'a' + 'A') : c; }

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

// 1 when folder (a path ending in a backslash), opened itself, is that very folder of the
// system's drives (no link in it or on the way); its real path as the system writes it into
// real (without the backslash).
static BOOL _OwnFolder(const CHAR* folder, CHAR (&real)[MAX_PATH + 8]) {
  const DWORD n = QVStrlen(folder);
  CHAR own[MAX_PATH];
  if (n < 2 || n > sizeof own) return FALSE;
  QVMemcpy(own, folder, n - 1);
  own[n - 1] = 0;
  HANDLE d = CreateFileA(own, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (d == INVALID_HANDLE_VALUE) return FALSE;
  BY_HANDLE_FILE_INFORMATION info = {};
  const DWORD kind = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  BOOL ok = GetFileInformationByHandle(d, &info) && (info.dwFileAttributes & kind) == FILE_ATTRIBUTE_DIRECTORY &&
            _RealPath(d, real, sizeof real) && QVStrlen(real) == n - 1;
  for (DWORD i = 0; ok && i < n - 1; ++i) ok = _Upper(real[i]) == _Upper(own[i]);
  CloseHandle(d);
  return ok;
}

// 1 when path is a single name directly in folder (a path ending in a backslash) and folder is
// its own (_OwnFolder).
static BOOL _NameInOwnFolder(const CHAR* path, const CHAR* folder) {
  if (!QVPathInFolder(path, folder)) return FALSE;
  for (const CHAR* p = path + QVStrlen(folder); *p; ++p)
    if (*p == '\\' || *p == '/') return FALSE;
  CHAR real[MAX_PATH + 8];
  return _OwnFolder(folder, real);
}

// 1 when the real path of a file lies inside folder, its own, letter for letter as the system
// writes both: a folder whose name differs only in case is another folder on some systems.
static BOOL _RealInFolder(const CHAR* real, const CHAR* folder) {
  CHAR own[MAX_PATH + 8];
  if (!_OwnFolder(folder, own)) return FALSE;
  const DWORD n = QVStrlen(own);
  return QVStrncmp(real, own, n) == 0 && real[n] == '\\' && real[n + 1];
}

HANDLE QVOpenCheckedFile(const CHAR* path, const CHAR* folder, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags, ULONGLONG maxSize, ULONGLONG* size) {
  if (size) *size = 0;
  if (!path || !path[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // A file that may be made is a single name directly in the folder, which is its own.
  const BOOL mayCreate = disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
  if (folder && mayCreate && !_NameInOwnFolder(path, folder)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE f = CreateFileA(path, access, share, nullptr, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f == INVALID_HANDLE_VALUE) return f;
  const BOOL created = mayCreate && GetLastError() != ERROR_ALREADY_EXISTS;
  BY_HANDLE_FILE_INFORMATION info = {};
  CHAR real[MAX_PATH + 8];
  const DWORD notFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
  BOOL ok = GetFileType(f) == FILE_TYPE_DISK && GetFileInformationByHandle(f, &info) &&
            !(info.dwFileAttributes & notFile) && info.nNumberOfLinks == 1;
  const ULONGLONG bytes = (ULONGLONG)info.nFileSizeHigh << 32 | info.nFileSizeLow;
  // A file outside the system's drives and shares has no real path.
  ok = ok && bytes <= maxSize && _RealPath(f, real, sizeof real) && (!folder || _RealInFolder(real, folder));
  if (!ok) {
    // A file this call made goes through its handle, never by a name that may lead elsewhere.
    FILE_DISPOSITION_INFO gone = {};
    gone.DeleteFile = 1;
    if (created) SetFileInformationByHandle(f, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(f);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (size) *size = bytes;
  return f;
}
