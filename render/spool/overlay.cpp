// Form overlays on the spool side: records 151 to 160 record a document's page-language output
// into a form file, register the form as a printer macro, and print it on each page by the
// macro or with the form's data inline. Form files are taken only from the overlay folder of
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

static BOOL _MoveToCommand(HANDLE file, DWORD type) {
  if (type == QV_FORM_QFC) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  } else if (type == QV_FORM_QFP) {
    BYTE at[4] = {};
    DWORD got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    LONG offset = ReadFile(file, at, sizeof at, &got, nullptr) && got == sizeof at ? (LONG)_Le32(at) : 0;
    SetFilePointer(file, offset, nullptr, FILE_BEGIN);
  }
  return TRUE;
}

// Sends the form's data: no more than the file held when it was opened.
static BOOL _WriteFormFile(PSpoolWriter w, BOOL macro) {
  if (!w->szFormPath[0]) return FALSE;
  ULONGLONG size = 0;
  HANDLE f = _OpenForm(w, w->szFormPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                       QV_FORM_FILE_MAX, &size);
  if (f == INVALID_HANDLE_VALUE) {
    QVOvlErrorForm(w, w->szFormPath, sizeof w->szFormPath);
    return FALSE;
  }
  BYTE* block = (BYTE*)GlobalAlloc(GPTR, kFormBlock);
  if (!block) {
    CloseHandle(f);
    return FALSE;
  }
  _MoveToCommand(f, w->dwFormType);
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

// Closes the form file being recorded; the file ends where the recording ends.
BOOL QVOvlCreateEnd(PSpoolWriter w) {
  if (w->hFormFile) {
    SetEndOfFile(w->hFormFile);
    CloseHandle(w->hFormFile);
  }
  w->hFormFile = nullptr;
  w->bFormOpen = 0;
  return TRUE;
}

BOOL QVOvlCreateStart(PSpoolWriter w) {
  if (w->bFormOpen) return TRUE;
  CHAR path[QV_FORM_PATH] = {};
  BOOL ok = QVCallGetOverlayForm(w->hPrinter, (FormPrintInfo*)w->abFormPrintInfo, "", w->lFormNumber, path);
  path[sizeof path - 1] = 0;
  w->szFormPath[0] = 0;
  const DWORD type = QVFormGetFileType(path);
  HANDLE f = INVALID_HANDLE_VALUE;
  if (ok && std::strlen(path) < sizeof w->szFormPath && (type == QV_FORM_QFC || type == QV_FORM_QFP)) {
    std::memcpy(w->szFormPath, path, std::strlen(path) + 1);
    // A ".QFC" file is emptied only once it is known to be a form file of the folder.
    f = _OpenForm(w, path, GENERIC_READ | GENERIC_WRITE, 0, type == QV_FORM_QFC ? OPEN_ALWAYS : OPEN_EXISTING, 0,
                  ~0ull, nullptr);
    if (f != INVALID_HANDLE_VALUE && type == QV_FORM_QFC &&
        (SetFilePointer(f, 0, nullptr, FILE_BEGIN) != 0 || !SetEndOfFile(f))) {
      CloseHandle(f);
      f = INVALID_HANDLE_VALUE;
    }
  }
  if (f == INVALID_HANDLE_VALUE) {
    QVOvlErrorForm(w, path, sizeof path);
    return FALSE;
  }
  _MoveToCommand(f, type);
  w->hFormFile = f;
  w->dwFormType = type;
  w->bFormOpen = 1;
  return TRUE;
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
      } else if (payload[0]) {
        QVOvlErrorForm(w, (const CHAR*)payload, cb);
      }
      return QV_SPL_DONE;
    }
    case SPL_OVL_PRINTINFO: std::memcpy(w->abFormPrintInfo, payload, sizeof w->abFormPrintInfo); return QV_SPL_DONE;
    case SPL_OVL_INLINE: w->bInline = 1; return QV_SPL_DONE;
    case SPL_OVL_CREATESTART:
      w->dwFormFlags |= QV_SPL_FORM_RECORDING;
      QVOvlCreateStart(w);
      return QV_SPL_DONE;
    case SPL_OVL_CREATEEND: QVOvlCreateEnd(w); return QV_SPL_DONE;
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
