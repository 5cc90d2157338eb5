// Form overlays on the spool side: records 151 to 160 record a document's page-language output
// into a new file that replaces the form file when the recording ends whole, register the form
// as a printer macro, and print it on each page by the macro or with the form's data inline. Form files are taken only from the overlay folder of
// the printer driver directory, only with the ".QFC" or ".QFP" extension, and only when they
// are regular files there (never a link, a pipe or a device) of at most QV_FORM_FILE_MAX bytes;
// a refused or unreadable form is reported to the overlay DLL once a document and not printed.
#include <cstring>

#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "render/spool/spool.h"
#include "settings/formovl.h"
#include "settings/paths.h"

// Spool-side templates (GS is the byte 0x1D).
inline constexpr CHAR GSU_C_FormStart[] = "\x1D" "0bmM";
inline constexpr CHAR GSU_C_FormEnd[] = "\x1D" "emM";
inline constexpr CHAR GSU_C_FormExec[] = "\x1D" "0;0smM";

constexpr DWORD kFormBlock = 1024;

static DWORD _Le32(const BYTE* p) {
  return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}

static BOOL _Write(PSpoolWriter w, const void* p, DWORD n) {
  DWORD written = 0;
  return OutPut(w, (const BYTE*)p, n, &written) && written == n;
}

// 1 when path (terminated within field bytes) names a form file of the overlay folder, by its
// text; the folder into folder.
static BOOL _AllowedForm(PSpoolWriter w, const CHAR* path, DWORD field, CHAR (&folder)[MAX_PATH]) {
  return QVIsSafeFormPath(path, field) && QVFormFolder(w->hPrinter, folder, sizeof folder) &&
         QVPathInFolder(path, folder);
}

// Opens a form file of the overlay folder: a regular file there, nothing else (a path of 260
// characters or more does not fit the writer's field).
static HANDLE _OpenForm(PSpoolWriter w, const CHAR* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                        ULONGLONG maxSize, ULONGLONG* size) {
  CHAR folder[MAX_PATH];
  if (!_AllowedForm(w, path, MAX_PATH, folder)) return INVALID_HANDLE_VALUE;
  return QVOpenCheckedFile(path, folder, access, share, disposition, flags, maxSize, size);
}

void QVSplReportFile(PSpoolWriter w, LONG formNumber, const CHAR* path, DWORD cb) {
  DWORD n = 0;
  while (path && n < cb && path[n]) ++n;
  if (n < cb) {
    QVCallErrorForm(w->hPrinter, formNumber, path ? path : "");
    return;
  }
  // A path without its terminator within its bytes goes as far as a path may.
  CHAR text[MAX_PATH];
  if (n > MAX_PATH - 1) n = MAX_PATH - 1;
  std::memcpy(text, path, n);
  text[n] = 0;
  QVCallErrorForm(w->hPrinter, formNumber, text);
}

void QVOvlErrorForm(PSpoolWriter w, const CHAR* path, DWORD cb) {
  if (w->bFormReported) return;
  w->bFormReported = 1;
  QVSplReportFile(w, w->lFormNumber, path, cb);
}

// Positions a form file of size bytes at its page-language data: a ".QFC" and a file of any
// other type at offset 0, a ".QFP" at the offset its head names. 0 for a ".QFP" whose head
// names no data in the file: too short for an offset, or one inside its head or past its end.
static BOOL _MoveToCommand(HANDLE file, DWORD type, ULONGLONG size) {
  DWORD offset = 0;
  if (type == QV_FORM_QFP) {
    BYTE at[4] = {};
    DWORD got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(file, at, sizeof at, &got, nullptr) || got != sizeof at) return FALSE;
    offset = _Le32(at);
    if (offset < sizeof at || offset > size) return FALSE;
  }
  return SetFilePointer(file, (LONG)offset, nullptr, FILE_BEGIN) == offset;
}

// Sends the form's data: no more than the file held when it was opened. A form whose head
// names no data is noted and nothing of it is sent.
static BOOL _WriteFormFile(PSpoolWriter w, BOOL macro) {
  if (!w->szFormPath[0]) return FALSE;
  ULONGLONG size = 0;
  HANDLE f = _OpenForm(w, w->szFormPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                       QV_FORM_FILE_MAX, &size);
  if (f != INVALID_HANDLE_VALUE && !_MoveToCommand(f, w->dwFormType, size)) {
    CloseHandle(f);
    f = INVALID_HANDLE_VALUE;
  }
  if (f == INVALID_HANDLE_VALUE) {
    QVOvlErrorForm(w, w->szFormPath, sizeof w->szFormPath);
    return FALSE;
  }
  BYTE* block = (BYTE*)GlobalAlloc(GPTR, kFormBlock);
  if (!block) {
    CloseHandle(f);
    return FALSE;
  }
  DWORD at = SetFilePointer(f, 0, nullptr, FILE_CURRENT);
  ULONGLONG left = at != INVALID_SET_FILE_POINTER && at < size ? size - at : 0;
  BOOL ok = !macro || _Write(w, GSU_C_FormStart, sizeof GSU_C_FormStart - 1);
  DWORD got = 0;
  while (ok && left > 0 && ReadFile(f, block, left < kFormBlock ? (DWORD)left : kFormBlock, &got, nullptr) && got > 0) {
    ok = _Write(w, block, got);
    left -= got;
  }
  if (ok && macro) ok = _Write(w, GSU_C_FormEnd, sizeof GSU_C_FormEnd - 1);
  GlobalFree(block);
  CloseHandle(f);
  return ok;
}

// ---- Recording
//
// A recording goes into a new file of the overlay folder, "QVR<hex>.TMP", which becomes the
// form in one step (renamed over it) only when the recording ends whole: a reader of the form
// finds the old one or the new one, and a recording that fails or never ends leaves the old
// form as it was. While it runs the recording holds a lock on its file, which goes with its
// process: an unlocked file of that name, marked temporary, is what a job that is gone left
// behind.

static constexpr CHAR kRecordingPrefix[] = "QVR";

// Removes the files that recordings of jobs that are gone left in the folder; a running
// recording holds its file.
static void _SweepRecordings(const CHAR (&folder)[MAX_PATH]) { QVSplSweepHeld(folder, kRecordingPrefix); }

// A new held file of the folder for the recording, its name into the writer.
static HANDLE _NewRecording(PSpoolWriter w, const CHAR (&folder)[MAX_PATH]) {
  CHAR name[MAX_PATH];
  HANDLE f = QVSplNewTempFile(w, folder, kRecordingPrefix, name);
  if (f == INVALID_HANDLE_VALUE) return nullptr;
  std::memcpy(w->szFormNew, name, std::strlen(name) + 1);
  return f;
}

// The recording goes: its file is closed and deleted; the form stays as it was. The error
// set before stays.
static void _DropRecording(PSpoolWriter w) {
  const DWORD error = GetLastError();
  if (w->hFormFile && w->szFormNew[0]) QVSplDeleteHeld(w->hFormFile);
  if (w->hFormFile) CloseHandle(w->hFormFile);
  w->hFormFile = nullptr;
  w->szFormNew[0] = 0;
  w->cbFormNew = 0;
  w->bFormOpen = 0;
  SetLastError(error);
}

// Fails the recording: reported, dropped, the error kept.
static BOOL _FailRecording(PSpoolWriter w) {
  const DWORD error = GetLastError();
  QVOvlErrorForm(w, w->szFormPath, sizeof w->szFormPath);
  _DropRecording(w);
  SetLastError(error ? error : ERROR_WRITE_FAULT);
  return FALSE;
}

static BOOL _Append(PSpoolWriter w, const void* p, DWORD n) {
  if (w->cbFormNew + n > QV_FORM_FILE_MAX) {
    // No form larger than a print reads is made.
    SetLastError(ERROR_FILE_TOO_LARGE);
    return FALSE;
  }
  DWORD done = 0;
  if (!WriteFile(w->hFormFile, p, n, &done, nullptr) || done != n) return FALSE;
  w->cbFormNew += n;
  return TRUE;
}

// The head of a new ".QFP" form: the old form's bytes before its data (its 4-byte offset and
// what follows it), or the offset 4 alone when the old file is too short to hold one. 0 for
// an offset before its own end or past the old file's end (ERROR_INVALID_DATA), and for a read
// or a write that fails (*failed).
static BOOL _CopyHead(PSpoolWriter w, HANDLE from, ULONGLONG size, BOOL* failed) {
  BYTE block[kFormBlock];
  DWORD got = 0;
  *failed = TRUE;
  if (!ReadFile(from, block, 4, &got, nullptr)) return FALSE;
  if (got < 4 || size < 4) {
    const BYTE head[4] = {4, 0, 0, 0};
    return _Append(w, head, sizeof head);
  }
  const DWORD offset = _Le32(block);
  if (offset < 4 || offset > size) {
    *failed = FALSE;
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  ULONGLONG left = offset - 4;
  BOOL ok = _Append(w, block, 4);
  while (ok && left > 0) {
    ok = ReadFile(from, block, left < kFormBlock ? (DWORD)left : kFormBlock, &got, nullptr);
    if (ok && got == 0) {
      // Cut short meanwhile: its head names data it no longer has.
      *failed = FALSE;
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    ok = ok && _Append(w, block, got);
    left -= ok ? got : 0;
  }
  return ok;
}

// The form's old file, when it has one, must be a regular file of the folder; a ".QFP" must
// have one, and the new file takes its head. *failed tells a read or write that failed from an
// old form that is refused.
static BOOL _TakeOldForm(PSpoolWriter w, const CHAR* path, const CHAR (&folder)[MAX_PATH], DWORD type,
                         BOOL* failed) {
  ULONGLONG size = 0;
  *failed = FALSE;
  HANDLE old = QVOpenCheckedFile(path, folder, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, ~0ull, &size);
  if (old == INVALID_HANDLE_VALUE) return type == QV_FORM_QFC && GetLastError() == ERROR_FILE_NOT_FOUND;
  BOOL ok = type != QV_FORM_QFP || _CopyHead(w, old, size, failed);
  const DWORD error = GetLastError();
  CloseHandle(old);
  SetLastError(error);
  if (ok) *failed = FALSE;
  return ok;
}

// 1 when the recording's name still names its own file, a regular file of the folder with one
// name; a file put in its place meanwhile is not taken for it (ERROR_ACCESS_DENIED).
static BOOL _RecordingInPlace(PSpoolWriter w) {
  CHAR folder[MAX_PATH];
  BY_HANDLE_FILE_INFORMATION own = {}, named = {};
  if (!_AllowedForm(w, w->szFormPath, sizeof w->szFormPath, folder)) return FALSE;
  HANDLE f = QVOpenCheckedFile(w->szFormNew, folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               OPEN_EXISTING, 0, ~0ull, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  BOOL same = GetFileInformationByHandle(w->hFormFile, &own) && GetFileInformationByHandle(f, &named) &&
              own.dwVolumeSerialNumber == named.dwVolumeSerialNumber && own.nFileIndexHigh == named.nFileIndexHigh &&
              own.nFileIndexLow == named.nFileIndexLow;
  CloseHandle(f);
  if (!same) SetLastError(ERROR_ACCESS_DENIED);
  return same;
}

// Ends the recording whole: the new file becomes the form.
BOOL QVOvlCreateEnd(PSpoolWriter w) {
  if (!w->hFormFile) {
    w->bFormOpen = 0;
    return TRUE;
  }
  // The form is no temporary file; it takes the place and the mode of the form it replaces.
  FILE_BASIC_INFO kept = {};
  kept.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!FlushFileBuffers(w->hFormFile) || !_RecordingInPlace(w) ||
      !SetFileInformationByHandle(w->hFormFile, FileBasicInfo, &kept, sizeof kept) ||
      !(ReplaceFileA(w->szFormPath, w->szFormNew, nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr) ||
        (GetLastError() == ERROR_FILE_NOT_FOUND &&
         MoveFileExA(w->szFormNew, w->szFormPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))))
    return _FailRecording(w);
  w->szFormNew[0] = 0;
  _DropRecording(w);
  return TRUE;
}

void QVOvlDropRecording(PSpoolWriter w) { _DropRecording(w); }

BOOL QVOvlWriteRecording(PSpoolWriter w, const BYTE* p, DWORD n) {
  if (!w->bFormOpen || !w->hFormFile) return TRUE;
  return _Append(w, p, n) || _FailRecording(w);
}

// Starts recording: 1, or 0 with the error reported. *failed tells a recording whose own file
// cannot be made or written (its cause the last error) from a form refused by its path or its
// head.
static BOOL _CreateStart(PSpoolWriter w, BOOL* failed) {
  *failed = FALSE;
  if (w->bFormOpen) return TRUE;
  CHAR path[QV_FORM_PATH] = {};
  BOOL ok = QVCallGetOverlayForm(w->hPrinter, (FormPrintInfo*)w->abFormPrintInfo, "", w->lFormNumber, path);
  path[sizeof path - 1] = 0;
  w->szFormPath[0] = 0;
  const DWORD type = QVFormGetFileType(path);
  CHAR folder[MAX_PATH];
  ok = ok && std::strlen(path) < sizeof w->szFormPath && (type == QV_FORM_QFC || type == QV_FORM_QFP) &&
       _AllowedForm(w, path, sizeof w->szFormPath, folder);
  // Only a name directly in the folder is recorded: a folder of it may lead anywhere.
  for (const CHAR* p = ok ? path + std::strlen(folder) : ""; *p; ++p)
    if (*p == '\\' || *p == '/') ok = FALSE;
  if (ok) {
    // The form is recorded in the folder itself, whatever the letter case the path gives it.
    std::memcpy(path, folder, std::strlen(folder));
    std::memcpy(w->szFormPath, path, std::strlen(path) + 1);
    _SweepRecordings(folder);
    w->hFormFile = _NewRecording(w, folder);
    w->cbFormNew = 0;
    w->bFormOpen = w->hFormFile != nullptr;
    *failed = !w->bFormOpen;
    ok = w->bFormOpen && _TakeOldForm(w, path, folder, type, failed);
  }
  if (!ok) {
    // Nothing of this recording is registered or printed; the cause outlives the report.
    const DWORD error = GetLastError();
    QVOvlErrorForm(w, path, sizeof path);
    _DropRecording(w);
    w->szFormPath[0] = 0;
    SetLastError(error);
    return FALSE;
  }
  w->dwFormType = type;
  return TRUE;
}

BOOL QVOvlCreateStart(PSpoolWriter w) {
  BOOL failed = FALSE;
  return _CreateStart(w, &failed);
}

BOOL QVOvlPrintRegist(PSpoolWriter w) {
  if (w->bInline) return TRUE;
  w->bFormMacro = _WriteFormFile(w, TRUE);
  return w->bFormMacro;
}

// The macro is executed only when this job registered it: a printer may hold another one.
BOOL QVOvlPrintExec(PSpoolWriter w) {
  if (w->bInline) return _WriteFormFile(w, FALSE);
  return w->bFormMacro ? _Write(w, GSU_C_FormExec, sizeof GSU_C_FormExec - 1) : TRUE;
}

LONG QVSplOverlayCommand(PSpoolWriter w, DWORD code, const BYTE* payload, DWORD cb) {
  switch (code) {
    case SPL_OVL_FORMNUM: w->lFormNumber = (LONG)_Le32(payload); return QV_SPL_DONE;
    case SPL_OVL_FORMPATH: {
      // Only a form file of the overlay folder is taken; anything else reads as none and is
      // reported.
      CHAR folder[MAX_PATH];
      w->szFormPath[0] = 0;
      w->dwFormType = QV_FORM_NONE;
      if (_AllowedForm(w, (const CHAR*)payload, cb, folder)) {
        std::memcpy(w->szFormPath, payload, cb);
        w->dwFormType = QVFormGetFileType(w->szFormPath);
        _SweepRecordings(folder);
      } else if (payload[0]) {
        QVOvlErrorForm(w, (const CHAR*)payload, cb);
      }
      return QV_SPL_DONE;
    }
    case SPL_OVL_PRINTINFO: std::memcpy(w->abFormPrintInfo, payload, sizeof w->abFormPrintInfo); return QV_SPL_DONE;
    case SPL_OVL_INLINE: w->bInline = 1; return QV_SPL_DONE;
    case SPL_OVL_CREATESTART: {
      // A recording whose file cannot be made or written fails the job, as a failed write does; a
      // form refused by its path or its head is noted and the job goes on without it.
      w->dwFormFlags |= QV_SPL_FORM_RECORDING;
      BOOL failed = FALSE;
      return _CreateStart(w, &failed) || !failed ? QV_SPL_DONE : QV_SPL_FAILED;
    }
    case SPL_OVL_CREATEEND: return QVOvlCreateEnd(w) ? QV_SPL_DONE : QV_SPL_FAILED;
    case SPL_OVL_REGIST:
      w->dwFormFlags &= ~(DWORD)QV_SPL_FORM_RECORDING;
      // A form that cannot be read prints no overlay; the job goes on.
      QVOvlPrintRegist(w);
      return QV_SPL_DONE;
    case SPL_OVL_EXEC:
      w->dwFormFlags &= ~(DWORD)QV_SPL_FORM_RECORDING;
      QVOvlPrintExec(w);
      return QV_SPL_DONE;
    case SPL_OVL_PAPER1: std::memcpy(w->szPaperName1, payload, cb); return QV_SPL_DONE;
    case SPL_OVL_PAPER2: std::memcpy(w->szPaperName2, payload, cb); return QV_SPL_DONE;
    default: return QV_SPL_NOT_RECORD;
  }
}
