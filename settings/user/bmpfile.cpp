// Watermark bitmap files mapped for the reader, in the user-mode DLLs.
#include "platform/kernel/files.h"
#include "settings/bmpread.h"
#include "settings/helpers.h"
#include "settings/paths.h"

BOOL QVBitmapLoad(LPCSTR path, QvBitmapMapping* m) {
  if (!m) return FALSE;
  QVMemset(m, 0, sizeof *m);
  if (!path || !path[0]) return FALSE;
  // The check of what the file is and its open are one step.
  ULONGLONG size = 0;
  HANDLE f = QVOpenCheckedFile(path, nullptr, GENERIC_READ, 0, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                               QV_BMP_FILE_MAX, &size);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  if (size == 0) {
    CloseHandle(f);
    return FALSE;
  }
  HANDLE map = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  const BYTE* bytes = map ? (const BYTE*)MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0) : nullptr;
  if (!bytes) {
    if (map) CloseHandle(map);
    CloseHandle(f);
    return FALSE;
  }
  m->hFile = f;
  m->hMapping = map;
  m->pBytes = bytes;
  m->cbSize = (SIZE_T)size;
  return TRUE;
}

void QVBitmapFree(QvBitmapMapping* m) {
  if (!m) return;
  if (m->pBytes) UnmapViewOfFile(m->pBytes);
  if (m->hMapping) CloseHandle(m->hMapping);
  if (m->hFile) CloseHandle(m->hFile);
  QVMemset(m, 0, sizeof *m);
}

BOOL QVLoadDIBitmapFile(LPCSTR path, QvDibImage* image) {
  QvBitmapMapping m;
  if (!QVBitmapLoad(path, &m)) return FALSE;
  BOOL ok = QVReadDIBitmap(m.pBytes, m.cbSize, image);
  QVBitmapFree(&m);
  return ok;
}
