// Checks of the file paths a device mode carries.
#include "settings/paths.h"

#include <cstring>

static CHAR _Upper(CHAR c) { return c >= 'a' && c <= 'z' ? (CHAR)(c - 'a' + 'A') : c; }

// 1 when a path of the private part may be handed to the spool side: terminated inside its
// field, absolute on a drive or a \\server\share, not a device-namespace name, no characters
// that a file name cannot hold, and ending in one of the given kinds.
BOOL QVIsPathOfKind(const CHAR* path, DWORD n, const CHAR* const* kinds, DWORD kindCount) {
  DWORD len = 0;
  while (len < n && path[len]) ++len;
  if (len == n) return FALSE;
  if (len < 3) return FALSE;
  DWORD start;
  CHAR c0 = _Upper(path[0]);
  if (c0 >= 'A' && c0 <= 'Z' && path[1] == ':' && path[2] == '\\') {
    start = 3;
  } else if (path[0] == '\\' && path[1] == '\\') {
    // \\server\share\file: a server name that is not "." or "?", a share name, a file.
    DWORD s = 2;
    while (s < len && path[s] != '\\') ++s;
    if (s == 2 || s >= len) return FALSE;
    if (s == 3 && (path[2] == '.' || path[2] == '?')) return FALSE;
    DWORD share = s + 1, e = share;
    while (e < len && path[e] != '\\') ++e;
    if (e == share || e + 1 >= len) return FALSE;
    start = 2;
  } else {
    return FALSE;
  }
  for (DWORD i = start; i < len; ++i) {
    BYTE c = (BYTE)path[i];
    if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' || c == '/')
      return FALSE;
  }
  for (DWORD k = 0; k < kindCount; ++k) {
    DWORD m = (DWORD)std::strlen(kinds[k]);
    if (len <= m) continue;
    BOOL same = TRUE;
    for (DWORD i = 0; i < m && same; ++i) same = _Upper(path[len - m + i]) == kinds[k][i];
    if (same) return TRUE;
  }
  return FALSE;
}

// No empty, "." or ".." component from start on.
static BOOL _PlainComponents(const CHAR* field, DWORD start) {
  for (DWORD i = start;; ++i) {
    if (field[i] == '\\' || field[i] == 0) {
      DWORD len = i - start;
      if (len == 0 || (field[start] == '.' && (len == 1 || (len == 2 && field[start + 1] == '.')))) return FALSE;
      if (field[i] == 0) return TRUE;
      start = i + 1;
    }
  }
}

BOOL QVIsLocalPath(const CHAR* field, DWORD cb, const CHAR* ext) {
  if (!field || !ext || !QVIsPathOfKind(field, cb, &ext, 1) || field[0] == '\\') return FALSE;
  return _PlainComponents(field, 3);
}

BOOL QVIsSafeBitmapPath(const CHAR* field, DWORD cb) {
  static const CHAR* const kBmp = ".BMP";
  if (QVIsLocalPath(field, cb, kBmp)) return TRUE;
  return field && field[0] == '\\' && QVIsPathOfKind(field, cb, &kBmp, 1) && _PlainComponents(field, 2);
}

BOOL QVIsSafeFormPath(const CHAR* field, DWORD cb) {
  return QVIsLocalPath(field, cb, ".QFC") || QVIsLocalPath(field, cb, ".QFP") || QVIsLocalPath(field, cb, ".QCM");
}

void QVShownPath(const CHAR* field, DWORD cb, CHAR (&out)[MAX_PATH]) {
  DWORD len = 0;
  while (field && len < cb && field[len]) ++len;
  // A text without its terminator is shown cut, as one too long to be shown whole.
  const BOOL cut = len == cb || len >= MAX_PATH;
  DWORD n = !cut ? len : len < MAX_PATH - 4 ? len : MAX_PATH - 4;
  for (DWORD i = 0; i < n; ++i) out[i] = (BYTE)field[i] < 0x20 ? '?' : field[i];
  if (cut) {
    std::memcpy(out + n, "...", 3);
    n += 3;
  }
  out[n] = 0;
}

BOOL QVPathInFolder(const CHAR* path, const CHAR* folder) {
  if (!path || !folder || !folder[0]) return FALSE;
  DWORD i = 0;
  for (; folder[i]; ++i)
    if (_Upper(path[i]) != _Upper(folder[i])) return FALSE;
  return folder[i - 1] == '\\' && path[i] != 0;
}
