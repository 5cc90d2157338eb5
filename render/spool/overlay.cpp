// Form overlays on the spool side: records 151 to 160 record a document's page-language output
// into a form file, register the form as a printer macro, and print it on each page by the
// macro or with the form's data inline. Form files are taken only from the overlay folder of
// the printer driver directory, and only with the ".QFC" or ".QFP" extension.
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

// 1 when path is a form file in the overlay folder of the printer driver directory.
static BOOL _AllowedForm(PSpoolWriter w, const CHAR* path, DWORD field) {
  CHAR folder[MAX_PATH];
  return QVIsSafeFormPath(path, field) && QVFormFolder(w->hPrinter, folder, sizeof folder) &&
         QVPathInFolder(path, folder);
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

static BOOL _WriteFormFile(PSpoolWriter w, BOOL macro) {
  if (!w->szFormPath[0]) return FALSE;
  HANDLE f = CreateFileA(w->szFormPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  BYTE* block = (BYTE*)GlobalAlloc(GPTR, kFormBlock);
  if (!block) {
    CloseHandle(f);
    return FALSE;
  }
  _MoveToCommand(f, w->dwFormType);
  BOOL ok = !macro || _Write(w, GSU_C_FormStart, sizeof GSU_C_FormStart - 1);
  DWORD got = 0;
  while (ok && ReadFile(f, block, kFormBlock, &got, nullptr) && got > 0) ok = _Write(w, block, got);
  if (ok && macro) ok = _Write(w, GSU_C_FormEnd, sizeof GSU_C_FormEnd - 1);
  GlobalFree(block);
  CloseHandle(f);
  return ok;
}

// Closes the form file being recorded.
BOOL QVOvlCreateEnd(PSpoolWriter w) {
  if (w->hFormFile) CloseHandle(w->hFormFile);
  w->hFormFile = nullptr;
  w->bFormOpen = 0;
  return TRUE;
}

BOOL QVOvlCreateStart(PSpoolWriter w) {
  if (w->bFormOpen) return TRUE;
  CHAR path[QV_FORM_PATH] = {};
  BOOL ok = QVCallGetOverlayForm(w->hPrinter, (FormPrintInfo*)w->abFormPrintInfo, "", w->lFormNumber, path) &&
            _AllowedForm(w, path, sizeof path);
  w->szFormPath[0] = 0;
  if (ok) std::memcpy(w->szFormPath, path, std::strlen(path) + 1);
  const DWORD type = ok ? QVFormGetFileType(path) : (DWORD)QV_FORM_NONE;
  HANDLE f = INVALID_HANDLE_VALUE;
  if (type == QV_FORM_QFC)
    f = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  else if (type == QV_FORM_QFP)
    f = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    QVCallErrorForm(w->hPrinter, w->lFormNumber, path);
    return FALSE;
  }
  _MoveToCommand(f, type);
  w->hFormFile = f;
  w->dwFormType = type;
  w->bFormOpen = 1;
  return TRUE;
}

BOOL QVOvlPrintRegist(PSpoolWriter w) { return w->bInline ? TRUE : _WriteFormFile(w, TRUE); }

BOOL QVOvlPrintExec(PSpoolWriter w) {
  if (w->bInline) return _WriteFormFile(w, FALSE);
  return _Write(w, GSU_C_FormExec, sizeof GSU_C_FormExec - 1);
}

LONG QVSplOverlayCommand(PSpoolWriter w, DWORD code, const BYTE* payload, DWORD cb) {
  switch (code) {
    case SPL_OVL_FORMNUM: w->lFormNumber = (LONG)_Le32(payload); return QV_SPL_DONE;
    case SPL_OVL_FORMPATH:
      // Only a form file of the overlay folder is taken; anything else reads as none.
      w->szFormPath[0] = 0;
      w->dwFormType = QV_FORM_NONE;
      if (_AllowedForm(w, (const CHAR*)payload, cb)) {
        std::memcpy(w->szFormPath, payload, cb);
        w->dwFormType = QVFormGetFileType(w->szFormPath);
      }
      return QV_SPL_DONE;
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
