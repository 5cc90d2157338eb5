// Watermark bitmap files read for the reader, in the user-mode DLLs. The bytes are read into
// memory of the process's own: another program that shortens, extends or replaces the file
// meanwhile changes nothing that was read, and nothing is read past what the handle had.
#include "platform/kernel/files.h"
#include "settings/bmpread.h"
#include "settings/helpers.h"
#include "settings/paths.h"
#include "settings/sysdep.h"

// Up to want bytes of the file at its position into out; the bytes read (fewer when the file
// ends sooner, or a read fails).
static SIZE_T _Read(HANDLE f, BYTE* out, SIZE_T want) {
  SIZE_T got = 0;
  while (got < want) {
    const SIZE_T left = want - got;
    DWORD n = 0;
    if (!ReadFile(f, out + got, left < 0x100000 ? (DWORD)left : 0x100000, &n, nullptr) || n == 0) break;
    got += n;
  }
  return got;
}

// The file's bytes the reader can use; with a file larger than maxFile only its first bytes.
// 1, or 0 with the reason.
static BOOL _Load(LPCSTR path, ULONGLONG maxFile, QvBitmapMapping* m, DWORD* why) {
  QVMemset(m, 0, sizeof *m);
  *why = QV_BMPR_NO_FILE;
  if (!path || !path[0]) return FALSE;
  // The check of what the file is and its open are one step.
  ULONGLONG size = 0;
  HANDLE f = QVOpenCheckedFile(path, nullptr, GENERIC_READ, 0, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                               QV_BMP_FILE_MAX, &size);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  BYTE head[QV_BMP_HEAD_MAX];
  const SIZE_T n = _Read(f, head, size < sizeof head ? (SIZE_T)size : sizeof head);
  ULONGLONG need = size > maxFile ? n : QVBitmapBytesNeeded(head, n);
  if (need > size) need = size;
  const SIZE_T first = need < n ? (SIZE_T)need : n;
  *why = QV_BMPR_EMPTY;
  BYTE* bytes = first ? (BYTE*)QvSysAlloc((SIZE_T)need) : nullptr;
  if (first && !bytes) *why = QV_BMPR_NO_MEMORY;
  if (bytes) {
    QVMemcpy(bytes, head, first);
    m->pBytes = bytes;
    m->cbSize = first + (need > first ? _Read(f, bytes + first, (SIZE_T)(need - first)) : 0);
    m->cbFile = size;
  }
  CloseHandle(f);
  return bytes != nullptr;
}

BOOL QVBitmapLoad(LPCSTR path, QvBitmapMapping* m) {
  if (!m) return FALSE;
  DWORD why = 0;
  return _Load(path, QV_BMP_FILE_MAX, m, &why);
}

void QVBitmapFree(QvBitmapMapping* m) {
  if (!m) return;
  if (m->pBytes) QvSysFree(m->pBytes);
  QVMemset(m, 0, sizeof *m);
}

WORD QVReadBitmapFile(LPCSTR path, ULONGLONG maxFile, DWORD forms, QvBmpFit fit, PVOID context, QvDibImage* image,
                      DWORD* reason) {
  if (image) QVMemset(image, 0, sizeof *image);
  QvBitmapMapping m;
  DWORD why = QV_BMPR_NONE;
  WORD r = QV_BMP_OK;
  if (!_Load(path, maxFile, &m, &why)) {
    r = QVBitmapResult(why);
  } else if (m.cbSize >= QV_BMP_FILEHEADER && m.pBytes[0] == 'B' && m.pBytes[1] == 'M' && m.cbFile > maxFile) {
    why = QV_BMPR_TOO_LARGE;
    r = QV_BMP_TOO_LARGE;
  } else {
    r = QVGetFittedDIBitmap(m.pBytes, m.cbSize, forms, fit, context, image, &why);
  }
  QVBitmapFree(&m);
  if (reason) *reason = why;
  return r;
}

BOOL QVLoadDIBitmapFile(LPCSTR path, QvDibImage* image) {
  return QVReadBitmapFile(path, QV_BMP_FILE_MAX, QV_BMP_TAKE_NEW, nullptr, nullptr, image, nullptr) == QV_BMP_OK;
}
