// Spool-side job filter of the NT 3.51 graphics DLL: the spool writer, the in-band record
// filter, the data path and the page capture of binding jobs.
#include "render/spool/spool.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "platform/spooler/spooler.h"
#include "render/core/channel.h"
#include "render/core/cmdtemplates.h"
#include "settings/paths.h"

static_assert(std::is_same_v<decltype(&DrvSplWritePrinter), PFN_QVCHNLSINK>, "the writer is a channel sink");
static_assert(QV_RECORD_HEADER == SPL_HEADER_SIZE && QV_RECORD_MARK_SIZE == SPL_BEGIN_SIZE);
static_assert(QV_CHNL_BUFFER == SPL_RECORD_MAX);
static_assert(std::string_view(GS_V_ouE_MB) == std::string_view(SPL_MBTEXT_OUE),
              "the output-bin command is sent as a mailbox text");

// ---- Records

static WORD _Le16(const BYTE* p) { return (WORD)(p[0] | p[1] << 8); }

// The mailbox text with the number written in place of its one "%d"; the result's length.
static DWORD _FormatMailbox(const CHAR* text, WORD number, CHAR (&out)[SPL_FIELD_MBTEXT]) {
  const CHAR* at = std::strstr(text, "%d");
  DWORD n = 0;
  for (const CHAR* p = text; p < at && n + 1 < sizeof out; ++p) out[n++] = *p;
  CHAR digits[5];
  DWORD k = 0;
  do {
    digits[k++] = (CHAR)('0' + number % 10);
    number = (WORD)(number / 10);
  } while (number != 0);
  while (k > 0 && n + 1 < sizeof out) out[n++] = digits[--k];
  for (const CHAR* p = at + 2; *p && n + 1 < sizeof out; ++p) out[n++] = *p;
  out[n] = 0;
  return n;
}

// ---- The writer

static PSpoolWriter _Writer(HANDLE h) {
  PSpoolWriter w = (PSpoolWriter)h;
  return w && w->dwSignature == QV_SPOOLWRITER_SIGNATURE ? w : NULL;
}

static BOOL _Started(PSpoolWriter w) { return (w->dwState & (QV_SPL_STARTED | QV_SPL_ENDED)) == QV_SPL_STARTED; }

static BOOL _Printer(PSpoolWriter w, const BYTE* p, DWORD n) {
  DWORD written = 0;
  return WritePrinter(w->hPrinter, (LPVOID)p, n, &written) && written == n;
}

// ---- Capture file

// Where a writer's search for a free temporary name starts: apart for writers and jobs.
static DWORD _FirstUnique(PSpoolWriter w) {
  static std::atomic<DWORD> s_seq{0};
  return (DWORD)((ULONG_PTR)w >> 4) ^ (w->dwJobId * 2654435761u) ^ (++s_seq * 40503u);
}

static constexpr CHAR kCapturePrefix[] = "QVB";

// Creates the capture file exclusively under a new name in the private temporary directory and
// keeps it open and held, as the bitmap copies are: it is never opened again by its name, it is
// deleted through its handle, and what a job that is gone left is swept at a document's start.
static BOOL _OpenCapture(PSpoolWriter w) {
  if (w->hCaptureFile) return TRUE;
  if (!w->szTempDir[0]) return FALSE;
  CHAR name[MAX_PATH];
  HANDLE h = QVSplNewTempFile(w, w->szTempDir, kCapturePrefix, name);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  std::memcpy(w->szCaptureFile, name, std::strlen(name) + 1);
  w->hCaptureFile = h;
  w->cbCaptured = 0;
  w->cCaptured = 0;
  return TRUE;
}

// Deletes and closes the capture file and forgets its pages.
static void _DropCapture(PSpoolWriter w) {
  if (w->hCaptureFile) {
    QVSplDeleteHeld(w->hCaptureFile);
    CloseHandle(w->hCaptureFile);
  }
  w->hCaptureFile = NULL;
  w->szCaptureFile[0] = 0;
  w->cbCaptured = 0;
  w->cCaptured = 0;
  w->dwCapturing &= ~1u;
}

// Room in the page list for one more page.
static BOOL _ReservePage(PSpoolWriter w) {
  if (w->cCaptured < w->cCaptureEndsMax) return TRUE;
  DWORD max = w->cCaptureEndsMax ? w->cCaptureEndsMax * 2 : 64;
  if (max > 0x1000000u) return FALSE;
  auto* ends = (ULONGLONG*)GlobalAlloc(GPTR, (SIZE_T)max * sizeof(ULONGLONG));
  if (!ends) return FALSE;
  if (w->pCaptureEnds) {
    std::memcpy(ends, w->pCaptureEnds, (SIZE_T)w->cCaptured * sizeof(ULONGLONG));
    GlobalFree(w->pCaptureEnds);
  }
  w->pCaptureEnds = ends;
  w->cCaptureEndsMax = max;
  return TRUE;
}

static void _EndCapturedPage(PSpoolWriter w) {
  if (w->cCaptured < w->cCaptureEndsMax) w->pCaptureEnds[w->cCaptured++] = w->cbCaptured;
  w->dwCapturing &= ~1u;
}

// Appends to the capture file.
static BOOL _CaptureWrite(PSpoolWriter w, const BYTE* p, DWORD n, DWORD* written) {
  if (w->cbCaptured > 0xFFFFFFFFFFFFull - n) return FALSE;
  OVERLAPPED at{};
  at.Offset = (DWORD)w->cbCaptured;
  at.OffsetHigh = (DWORD)(w->cbCaptured >> 32);
  DWORD done = 0;
  if (!WriteFile(w->hCaptureFile, p, n, &done, &at) || done != n) return FALSE;
  w->cbCaptured += n;
  *written = n;
  return TRUE;
}

// Sends bytes [from, to) of the capture file to the printer.
static BOOL _SendRange(PSpoolWriter w, BYTE* block, ULONGLONG from, ULONGLONG to) {
  while (from < to) {
    DWORD want = to - from < QV_SPL_DUMP_BLOCK ? (DWORD)(to - from) : QV_SPL_DUMP_BLOCK;
    OVERLAPPED at{};
    at.Offset = (DWORD)from;
    at.OffsetHigh = (DWORD)(from >> 32);
    DWORD got = 0;
    if (!ReadFile(w->hCaptureFile, block, want, &got, &at) || got == 0) return FALSE;
    if (!_Printer(w, block, got)) return FALSE;
    from += got;
  }
  return TRUE;
}

DWORD QVSplDumpPage(DWORD i, DWORD n) {
  static constexpr DWORD kSheet[4] = {0, 3, 1, 2};
  if (i >= n / 4 * 4) return i;
  return i / 4 * 4 + kSheet[i % 4];
}

BOOL DumpTmpFile(PSpoolWriter w) {
  if (!w) return FALSE;
  if (!w->hCaptureFile) return TRUE;
  if (w->dwCapturing & 1) _EndCapturedPage(w);
  BOOL ok = TRUE;
  DWORD n = w->cCaptured;
  if (n > 0) {
    auto* block = (BYTE*)GlobalAlloc(GPTR, QV_SPL_DUMP_BLOCK);
    ok = block != NULL;
    for (DWORD i = 0; ok && i < n; ++i) {
      DWORD page = QVSplDumpPage(i, n);
      ULONGLONG from = page ? w->pCaptureEnds[page - 1] : 0;
      ULONGLONG to = page + 1 == n ? w->cbCaptured : w->pCaptureEnds[page];
      ok = _SendRange(w, block, from, to);
    }
    if (block) GlobalFree(block);
  }
  _DropCapture(w);
  return ok;
}

// ---- Local copies

// The root of a path on a network drive ("\\server\share\" or a remote "X:\") into root; 1 or 0.
static BOOL _RemoteRoot(const CHAR* path, CHAR (&root)[MAX_PATH]) {
  DWORD n = 0;
  if (path[0] == '\\' && path[1] == '\\') {
    DWORD slashes = 0;
    for (n = 2; path[n] && n + 1 < sizeof root; ++n)
      if (path[n] == '\\' && ++slashes == 2) break;
    if (slashes != 2) return FALSE;
    ++n;
  } else if (path[0] && path[1] == ':') {
    n = 3;
  } else {
    return FALSE;
  }
  std::memcpy(root, path, n);
  root[n] = 0;
  return GetDriveTypeA(root) == DRIVE_REMOTE;
}

BOOL QVSplHoldFile(HANDLE h) {
  OVERLAPPED at{};
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0xFFFFFFFF, &at);
}

BOOL QVSplIsTempName(const CHAR* name, const CHAR* prefix) {
  DWORD i = 0;
  for (; prefix[i]; ++i)
    if (name[i] != prefix[i]) return FALSE;
  if (name[i] == '0') return FALSE;
  DWORD digits = 0;
  for (; digits < 5; ++digits) {
    const CHAR c = name[i + digits];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) break;
  }
  return digits >= 1 && digits <= 4 && std::strcmp(name + i + digits, ".TMP") == 0;
}

void QVSplDeleteHeld(HANDLE h) {
  const DWORD error = GetLastError();
  FILE_DISPOSITION_INFO gone = {};
  gone.DeleteFile = 1;
  SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  SetLastError(error);
}

HANDLE QVSplNewTempFile(PSpoolWriter w, const CHAR* folder, const CHAR* prefix, CHAR (&name)[MAX_PATH]) {
  const DWORD start = _FirstUnique(w);
  for (DWORD i = 0; i < 0xFFFF; ++i) {
    if (!GetTempFileNameA(folder, prefix, (UINT)((start + i) % 0xFFFF + 1), name)) return INVALID_HANDLE_VALUE;
    HANDLE h = QVOpenCheckedFile(name, folder, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (QVSplHoldFile(h)) {
      // A sweep that took the file before it was locked removed it: another name.
      if (GetFileInformationByHandle(h, &info) && info.nNumberOfLinks == 1) return h;
      CloseHandle(h);
      continue;
    }
    const DWORD error = GetLastError();
    QVSplDeleteHeld(h);
    CloseHandle(h);
    // A sweep holds the file for a moment: another name. Any other refusal holds for every
    // name of the folder.
    if (error == ERROR_LOCK_VIOLATION) continue;
    w->dwFailure = error ? error : ERROR_LOCK_FAILED;
    SetLastError(w->dwFailure);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

void QVSplSweepHeld(const CHAR* folder, const CHAR* prefix) {
  const DWORD dir = (DWORD)std::strlen(folder);
  CHAR name[MAX_PATH];
  if (dir + std::strlen(prefix) + 6 >= sizeof name) return;
  std::memcpy(name, folder, dir);
  std::strcpy(name + dir, prefix);
  std::strcat(name + dir, "*.TMP");
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(name, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const DWORD n = (DWORD)std::strlen(found.cFileName);
    if (!QVSplIsTempName(found.cFileName, prefix) || !(found.dwFileAttributes & FILE_ATTRIBUTE_TEMPORARY) ||
        dir + n >= sizeof name)
      continue;
    std::memcpy(name + dir, found.cFileName, n + 1);
    HANDLE h = QVOpenCheckedFile(name, folder, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0, ~0ull,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    // The file opened is the one looked at, and no live job holds it: its job's process is gone.
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_TEMPORARY) &&
        QVSplHoldFile(h))
      QVSplDeleteHeld(h);
    CloseHandle(h);
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

BOOL QVSplMakeTempFile(PSpoolWriter w, const CHAR* path, ULONGLONG maxSize, QvCopyNeed need, HANDLE* held,
                       CHAR (&out)[MAX_PATH]) {
  CHAR root[MAX_PATH];
  DWORD len = (DWORD)std::strlen(path);
  if (held) *held = NULL;
  if (!_RemoteRoot(path, root)) {
    if (len >= MAX_PATH) len = 0;
    std::memcpy(out, path, len);
    out[len] = 0;
    return FALSE;
  }
  out[0] = 0;
  CHAR name[MAX_PATH];
  if (!w->szTempDir[0]) return FALSE;
  ULONGLONG left = 0;
  HANDLE from = QVOpenCheckedFile(path, root, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                  maxSize, &left);
  if (from == INVALID_HANDLE_VALUE) return FALSE;
  HANDLE to = QVSplNewTempFile(w, w->szTempDir, "JPN", name);
  // The copy is the writer's own file: one that cannot be made or written fails the job with
  // its cause, as a failed write of the job does; a bitmap that cannot be read is only noted.
  if (to == INVALID_HANDLE_VALUE && !w->dwFailure) w->dwFailure = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  BYTE* block = (BYTE*)GlobalAlloc(GPTR, QV_SPL_DUMP_BLOCK);
  BOOL ok = to != INVALID_HANDLE_VALUE && block;
  for (BOOL first = TRUE; ok && left > 0; first = FALSE) {
    DWORD got = 0, put = 0;
    ok = ReadFile(from, block, left < QV_SPL_DUMP_BLOCK ? (DWORD)left : QV_SPL_DUMP_BLOCK, &got, NULL) && got > 0;
    // The first block tells how much of the file is needed.
    if (ok && first && need) {
      const ULONGLONG want = need(block, got);
      if (want < left) left = want;
      if (left < got) got = (DWORD)left;
    }
    if (ok && !(WriteFile(to, block, got, &put, NULL) && put == got)) {
      ok = FALSE;
      w->dwFailure = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    }
    left -= ok ? got : 0;
  }
  if (block) GlobalFree(block);
  CloseHandle(from);
  if (!ok) {
    if (to != INVALID_HANDLE_VALUE) {
      QVSplDeleteHeld(to);
      CloseHandle(to);
    }
    return FALSE;
  }
  std::memcpy(out, name, std::strlen(name) + 1);
  if (held) *held = to;
  else CloseHandle(to);
  return TRUE;
}

void QVSplSweepCopies(PSpoolWriter w) {
  if (!w->szTempDir[0]) return;
  QVSplSweepHeld(w->szTempDir, "JPN");
  QVSplSweepHeld(w->szTempDir, kCapturePrefix);
}

void QVSplDropWmCopy(PSpoolWriter w) {
  if ((w->dwWmFlags & QV_SPL_LOCAL_COPY) && w->hWmCopy) QVSplDeleteHeld(w->hWmCopy);
  if (w->hWmCopy) CloseHandle(w->hWmCopy);
  w->hWmCopy = NULL;
  w->dwWmFlags &= ~(DWORD)QV_SPL_LOCAL_COPY;
}

// ---- Data path

BOOL OutPut(PSpoolWriter w, const BYTE* p, DWORD n, DWORD* written) {
  if (!w || !written) return FALSE;
  *written = 0;
  if ((w->dwWmFlags & QV_SPL_WM_SECTION) && !(w->dwWmFlags & QV_SPL_WM_LOADED)) {
    *written = n;
    return TRUE;
  }
  if (w->dwFormFlags & QV_SPL_FORM_RECORDING) {
    if (!QVOvlWriteRecording(w, p, n)) return FALSE;
    *written = n;
    return TRUE;
  }
  // While a page is captured, and between captured pages until they are dumped.
  if ((w->dwCapturing & 1) || (w->hCaptureFile && w->cCaptured > 0)) return _CaptureWrite(w, p, n, written);
  return WritePrinter(w->hPrinter, (LPVOID)p, n, written);
}

// ---- Record execution


static LONG _Result(BOOL ok) { return ok ? QV_SPL_DONE : QV_SPL_FAILED; }

static LONG _PageStart(PSpoolWriter w) {
  if (!(w->dwCaptureMode & 1) || (w->dwCapturing & 1)) return QV_SPL_DONE;
  if (!_OpenCapture(w) || !_ReservePage(w)) return QV_SPL_FAILED;
  w->dwCapturing |= 1;
  return QV_SPL_DONE;
}

static LONG _Mailbox(PSpoolWriter w, DWORD code, const BYTE* payload, DWORD cb) {
  if (code == SPL_MB_PROPERTY) {
    w->wMailboxA = _Le16(payload);
  } else if (code == SPL_MB_DEVMODE) {
    w->wMailboxB = _Le16(payload);
  } else {
    CHAR text[SPL_FIELD_MBTEXT];
    DWORD n = _FormatMailbox(SpoolMailboxText(payload, cb), w->wMailboxB, text);
    DWORD written = 0;
    return _Result(OutPut(w, (const BYTE*)text, n, &written) && written == n);
  }
  return QV_SPL_DONE;
}

LONG KernelCommandFilter(PSpoolWriter w, const BYTE* p, DWORD n) {
  DWORD group = 0, code = 0;
  if (!w || !SpoolIsRecord(p, n, &group, &code)) return QV_SPL_NOT_RECORD;
  const BYTE* payload = p + SPL_HEADER_SIZE;
  DWORD cb = n - SPL_HEADER_SIZE;
  LONG result = QV_SPL_DONE;
  switch (group) {
    case SPL_GRP_PAGESTART:
      result = _PageStart(w);
      break;
    case SPL_GRP_PAGEEND:
      if (w->wCaptureSub == 0 && (w->dwCapturing & 1)) _EndCapturedPage(w);
      break;
    case SPL_GRP_DUMPRESET:
      if (w->wCaptureSub == 0) result = _Result(DumpTmpFile(w));
      break;
    case SPL_GRP_DOCEND:
      // The binding layout ends here: later pages print as they come.
      if (w->dwCaptureMode & 1) result = _Result(DumpTmpFile(w));
      w->dwCaptureMode &= ~1u;
      break;
    case SPL_GRP_BINDING:
      w->dwCaptureMode |= 1;
      w->dwCaptureOrder = code;
      break;
    case SPL_GRP_MAILBOX:
      result = _Mailbox(w, code, payload, cb);
      break;
    case SPL_GRP_OVERLAY:
      result = QVSplOverlayCommand(w, code, payload, cb);
      break;
    case SPL_GRP_WATERMARK:
      result = QVSplWatermarkCommand(w, code, payload, cb);
      break;
  }
  if (result == QV_SPL_NOT_DONE) ++w->cNotDone;
  // A failure of the writer's own files ends the job with its cause.
  if (w->dwFailure) {
    SetLastError(w->dwFailure);
    result = QV_SPL_FAILED;
  }
  return result;
}

// ---- Entry points

static void StartDocProc(PSpoolWriter w) {
  w->dwFormFlags &= ~(DWORD)QV_SPL_LOCAL_COPY;
  w->dwWmFlags &= ~(DWORD)QV_SPL_LOCAL_COPY;
  w->bFormOpen = 0;
  w->bInline = 0;
  w->dwFormType = 0;
  w->wWmMark1 = 1;
  w->wWmMark2 = 1;
  DWORD n = GetTempPathA(MAX_PATH, w->szTempDir);
  if (n == 0 || n >= MAX_PATH) w->szTempDir[0] = 0;
  QVSplSweepCopies(w);
}

static void EndDocProc(PSpoolWriter w) {
  QVOvlDropRecording(w);
  if ((w->dwFormFlags & QV_SPL_LOCAL_COPY) && w->szFormPath[0]) DeleteFileA(w->szFormPath);
  w->dwFormFlags &= ~(DWORD)QV_SPL_LOCAL_COPY;
  w->dwFormType = 0;
  QVStampDropBitmap(w);
  QVSplDropWmCopy(w);
  _DropCapture(w);
}

HANDLE DrvSplStartDoc(HANDLE hPrinter, DWORD jobId) {
  auto* w = (PSpoolWriter)GlobalAlloc(GPTR, sizeof(SpoolWriter));
  if (!w) return NULL;
  w->dwSignature = QV_SPOOLWRITER_SIGNATURE;
  w->hPrinter = hPrinter;
  w->dwJobId = jobId;
  w->dwState = QV_SPL_STARTED;
  StartDocProc(w);
  return (HANDLE)w;
}

BOOL DrvSplEndDoc(HANDLE hWriter) {
  PSpoolWriter w = _Writer(hWriter);
  if (!w) return FALSE;
  if (w->dwState & QV_SPL_STARTED) {
    EndDocProc(w);
    w->dwState |= QV_SPL_ENDED;
    w->bInline = 0;
  }
  return TRUE;
}

BOOL DrvSplClose(HANDLE hWriter) {
  PSpoolWriter w = _Writer(hWriter);
  if (!w) return FALSE;
  // A document that failed before its end leaves no local copy behind either.
  if (_Started(w)) EndDocProc(w);
  _DropCapture(w);
  QVStampDropBitmap(w);
  QVOvlDropRecording(w);
  if (w->pCaptureEnds) GlobalFree(w->pCaptureEnds);
  w->dwSignature = 0;
  GlobalFree(w);
  return TRUE;
}

// Makes the capture file ready; a failure shows at the record that needs it.
static void StartPageProc(PSpoolWriter w) {
  if ((w->dwCaptureMode & 1) && w->wCaptureSub == 0) _OpenCapture(w);
}

// The capture file stays open by its handle until the dump: nothing to close at a page end.
static void EndPageProc(PSpoolWriter) {}

BOOL DrvSplStartPage(HANDLE hWriter) {
  PSpoolWriter w = _Writer(hWriter);
  if (!w || !_Started(w)) return FALSE;
  StartPageProc(w);
  return TRUE;
}

BOOL DrvSplEndPage(HANDLE hWriter) {
  PSpoolWriter w = _Writer(hWriter);
  if (!w || !_Started(w)) return FALSE;
  EndPageProc(w);
  ++w->cPages;
  return TRUE;
}

BOOL DrvSplWritePrinter(HANDLE hWriter, const BYTE* pBuf, DWORD cbBuf, DWORD* pcWritten) {
  if (pcWritten) *pcWritten = 0;
  PSpoolWriter w = _Writer(hWriter);
  if (!w || !pcWritten) return FALSE;
  if (_Started(w)) {
    LONG result = KernelCommandFilter(w, pBuf, cbBuf);
    if (result != QV_SPL_NOT_RECORD) {
      if (result == QV_SPL_FAILED) return FALSE;
      *pcWritten = cbBuf;
      return TRUE;
    }
  }
  return OutPut(w, pBuf, cbBuf, pcWritten);
}
