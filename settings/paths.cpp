// Checks of the file paths a device mode carries.
#include "settings/paths.h"

static CHAR _Upper(CHAR c) { return c >= 'a' && c <= 'z' ? (CHAR)(c - 'a' + 'A') : c; }

BOOL QVIsLocalPath(const CHAR* field, DWORD cb, const CHAR* ext) {
  if (!field || !ext) return FALSE;
  DWORD n = 0;
  while (n < cb && field[n]) ++n;
  if (n >= cb || n < 7) return FALSE;  // "D:\x.EXT" at least, terminated inside the field
  const CHAR drive = _Upper(field[0]);
  if (drive < 'A' || drive > 'Z' || field[1] != ':' || field[2] != '\\') return FALSE;
  DWORD start = 3;
  for (DWORD i = 3; i <= n; ++i) {
    const BYTE c = (BYTE)field[i];
    if (i < n && (c < 0x20 || c == 0x7F || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                  c == '>' || c == '|'))
      return FALSE;
    if (i == n || c == '\\') {
      DWORD len = i - start;
      if (len == 0) return FALSE;
      if (field[start] == '.' && (len == 1 || (len == 2 && field[start + 1] == '.'))) return FALSE;
      start = i + 1;
    }
  }
  for (DWORD i = 0; i < 4; ++i)
    if (_Upper(field[n - 4 + i]) != _Upper(ext[i])) return FALSE;
  return TRUE;
}

BOOL QVIsSafeBitmapPath(const CHAR* field, DWORD cb) { return QVIsLocalPath(field, cb, ".BMP"); }

BOOL QVIsSafeFormPath(const CHAR* field, DWORD cb) {
  return QVIsLocalPath(field, cb, ".QFC") || QVIsLocalPath(field, cb, ".QFP");
}

BOOL QVPathInFolder(const CHAR* path, const CHAR* folder) {
  if (!path || !folder || !folder[0]) return FALSE;
  DWORD i = 0;
  for (; folder[i]; ++i)
    if (_Upper(path[i]) != _Upper(folder[i])) return FALSE;
  return folder[i - 1] == '\\' && path[i] != 0;
}
