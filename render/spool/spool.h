// The spool writer of the NT 3.51 graphics DLL: every buffer the output channel flushes passes
// through it. It executes the in-band records (platform/outside/spoolcmd.h) that arrive alone in
// one buffer, captures the pages of a binding job into a temporary file, and passes every other
// buffer to the spooler with WritePrinter (or into the file being captured).
#pragma once
#include "platform/engine/gditypes.h"
#include "platform/kernel/types.h"
#include "platform/outside/spoolcmd.h"
#include "settings/records.h"

constexpr DWORD QV_SPOOLWRITER_SIGNATURE = 0x44525347;  // 'G', 'S', 'R', 'D'

// State bits.
enum : DWORD { QV_SPL_STARTED = 0x1, QV_SPL_ENDED = 0x2 };
// Form flags and watermark flags.
enum : DWORD {
  QV_SPL_FORM_RECORDING = 0x1,   // output goes into the form file
  QV_SPL_WM_SECTION = 0x1,       // a bitmap section is open (258 to 259)
  QV_SPL_WM_LOADED = 0x2,        // the bitmap is loaded
  QV_SPL_WM_REPORTED = 0x4,      // a refused bitmap was reported to the overlay DLL
  QV_SPL_WM_READ = 0x8,          // the bitmap was read (or refused) for the document
  QV_SPL_LOCAL_COPY = 0x8000,    // the path names a local temporary copy the writer made
};
// Results of KernelCommandFilter and of the record hooks.
enum : LONG {
  QV_SPL_NOT_RECORD = 0,  // printer data
  QV_SPL_DONE = 1,        // executed
  QV_SPL_FAILED = 2,      // executed; a write to the printer or a file failed
  QV_SPL_NOT_DONE = 3,    // recognised and handed to a hook that does not execute it yet
};

constexpr DWORD QV_SPL_DUMP_BLOCK = 4096;

// One writer per document, zero-filled at creation, owned by whoever opened it.
struct SpoolWriter {
  DWORD dwSignature;              // QV_SPOOLWRITER_SIGNATURE
  HANDLE hPrinter;                // the spooler's printer handle
  DWORD dwJobId;                  // the document's job id
  DWORD dwState;                  // QV_SPL_STARTED, QV_SPL_ENDED
  WORD wCaptureSub;               // always 0 (records 11 and 12 test it)
  LONG lWmWidth, lWmHeight;       // 251: printable width and height
  LONG lWmXRes, lWmYRes;          // 252, 253: resolutions
  COLORADJUSTMENT ca;             // 254
  WORD wWmMark1, wWmMark2;        // 1 at document start; 257 and 261 make them 2
  DWORD dwCaptureMode;            // bit 0: capture mode on (100)
  DWORD dwCaptureOrder;           // 101-104
  DWORD dwCapturing;              // bit 0: between records 10 and 11
  CHAR szTempDir[MAX_PATH];       // the private temporary directory
  CHAR szCaptureFile[MAX_PATH];   // name of the capture file while it exists
  HANDLE hCaptureFile;            // open from its creation to the dump, or NULL
  DWORD dwFormFlags;              // QV_SPL_FORM_RECORDING, QV_SPL_LOCAL_COPY
  LONG lFormNumber;               // 151
  CHAR szFormPath[MAX_PATH];      // 152
  BYTE abFormPrintInfo[SPL_SIZE_PRINTINFO];  // 153
  CHAR szPaperName1[SPL_FIELD_PAPER];        // 159
  CHAR szPaperName2[SPL_FIELD_PAPER];        // 160
  HANDLE hFormFile;               // the new form file being recorded, or NULL
  CHAR szFormNew[MAX_PATH];       // its name while it exists
  ULONGLONG cbFormNew;            // the bytes in it
  DWORD dwFormType;               // 0, 1 ".QFC", 2 ".QFP"
  DWORD bFormOpen;
  DWORD bInline;                  // 154
  DWORD bFormMacro;               // 157 registered the form as a macro in this job
  DWORD bFormReported;            // a form error was reported to the overlay DLL
  WORD wMailboxA;                 // 201: mailbox of DeviceProperty (kept)
  WORD wMailboxB;                 // 202: mailbox of the device mode
  DWORD dwWmFlags;                // QV_SPL_WM_SECTION, QV_SPL_WM_LOADED, QV_SPL_LOCAL_COPY
  StampMark stamp;                // 255
  CHAR szWmPath[MAX_PATH];        // 256, or the local copy of the bitmap it names
  CHAR szWmNamed[MAX_PATH];       // 256 as the document named it
  HANDLE hWmCopy;                 // the local copy named by szWmPath, held locked while it lives
  PVOID pWmImage;                 // the loaded watermark image of the page
  PVOID pWmBitmap;                // the bitmap read once for the document (QV_SPL_WM_READ)
  DWORD cPages;                   // pages ended
  // The captured pages: the capture file holds them one after the other; pCaptureEnds[i] is
  // the end offset of page i (the bytes between two pages belong to the later one, those after
  // the last page to the last one).
  ULONGLONG cbCaptured;           // bytes in the capture file
  ULONGLONG* pCaptureEnds;
  DWORD cCaptured;                // pages captured since the last dump
  DWORD cCaptureEndsMax;
  DWORD cNotDone;                 // records handed to hooks that do not execute them yet
  DWORD dwFailure;                // the error that fails the job at the record that met it, or 0
};
typedef SpoolWriter* PSpoolWriter;

static_assert(sizeof(COLORADJUSTMENT) == SPL_SIZE_COLORADJ);
static_assert(sizeof(StampMark) == SPL_SIZE_STAMP);

// The writer's entries, with the spooler's names for a user-mode driver's: the NT 3.51
// channel calls them, and the NT 4.0 build's companion exports them to the spooler.
extern "C" {
// A new started writer for the printer's job; NULL when it cannot be allocated.
QV_API HANDLE DrvSplStartDoc(HANDLE hPrinter, DWORD jobId);
// Ends a started writer: local copies it made are deleted, captured pages never dumped are
// dropped with their file. 1, or 0 for a bad writer.
QV_API BOOL DrvSplEndDoc(HANDLE hWriter);
// Frees a writer with the right signature (anything still open is closed, and a writer never
// ended is ended first).
QV_API BOOL DrvSplClose(HANDLE hWriter);
// Page brackets; 0 for a bad or not started writer, else 1. The end counts the page.
QV_API BOOL DrvSplStartPage(HANDLE hWriter);
QV_API BOOL DrvSplEndPage(HANDLE hWriter);
// The channel's sink: a record is executed and reported written whole; other bytes go to
// OutPut. 0 for a bad writer or a failed write.
QV_API BOOL DrvSplWritePrinter(HANDLE hWriter, const BYTE* pBuf, DWORD cbBuf, DWORD* pcWritten);
}

// QV_SPL_NOT_RECORD when the buffer is not a record; else executes it.
LONG KernelCommandFilter(PSpoolWriter writer, const BYTE* pBuf, DWORD cbBuf);
// The data path: watermark section, form file, capture file or printer.
BOOL OutPut(PSpoolWriter writer, const BYTE* pBuf, DWORD cbBuf, DWORD* pcWritten);
// Sends the captured pages to the printer in sheet order and deletes the capture file.
BOOL DumpTmpFile(PSpoolWriter writer);
// A file on a network drive (a \\server\share or a remote drive letter) copied into a new
// temporary file ("JPN" names) of the writer's temporary directory: 1 with the copy's name in
// out. The file must be a regular file of that share or drive of at most maxSize bytes; only the
// bytes need names from the file's first block (NULL: all of them) are copied. The copy is
// locked through its handle while it lives, so that QVSplSweepCopies leaves it alone: with held,
// the open handle is handed over (the copy lives until it is deleted and the handle closed),
// else it is closed. When the file is refused or the copy fails, the temporary file is deleted,
// out is empty and the result 0. A path on any other drive is used as it is (out is the path, 0).
typedef ULONGLONG (*QvCopyNeed)(const BYTE* head, SIZE_T n);
BOOL QVSplMakeTempFile(PSpoolWriter writer, const CHAR* path, ULONGLONG maxSize, QvCopyNeed need, HANDLE* held,
                       CHAR (&out)[MAX_PATH]);
// Deletes the copies ("JPN" names) of the writer's temporary directory that no live writer
// holds: those of documents whose process was killed.
void QVSplSweepCopies(PSpoolWriter writer);
// The writer's temporary files of live jobs (the "JPN" copies, the "QVR" recordings): each is
// made new by its writer under a name of the form prefix, one to four hexadecimal digits
// (upper case, no leading zero), ".TMP", marked temporary, and held locked through its handle
// (the whole file, exclusively) while its job lives; the lock goes with the process.
// 1 when name (a name without folder) is such a name of the prefix.
BOOL QVSplIsTempName(const CHAR* name, const CHAR* prefix);
// A new temporary file of the folder (ending in a backslash) with the prefix, made by this
// call, marked and held; its name into name. INVALID_HANDLE_VALUE with the cause set when none
// can be made; a lock the folder's file system refuses also fails the job (dwFailure), and the
// file made for it is deleted again.
HANDLE QVSplNewTempFile(PSpoolWriter writer, const CHAR* folder, const CHAR* prefix, CHAR (&name)[MAX_PATH]);
// Deletes a temporary file through its handle, while its name still names it; the last error
// stays.
void QVSplDeleteHeld(HANDLE h);
// Deletes the temporary files of the folder (ending in a backslash) with the prefix that jobs
// whose process is gone left: a name of the writer's form, a regular file of the folder itself
// with one name, marked temporary, that no live job holds. A user's file of a like name stays.
void QVSplSweepHeld(const CHAR* folder, const CHAR* prefix);
// Deletes the watermark bitmap's local copy, if the writer made one, and forgets it.
void QVSplDropWmCopy(PSpoolWriter writer);

// The executors of the overlay (150) and watermark (250) records.
LONG QVSplOverlayCommand(PSpoolWriter writer, DWORD code, const BYTE* payload, DWORD cb);
LONG QVSplWatermarkCommand(PSpoolWriter writer, DWORD code, const BYTE* payload, DWORD cb);

// The watermark bitmap of a page: 258 opens the section and loads the image (0 when it
// cannot be loaded or placed), 260 prints it (0 when none is loaded or a write failed), 259
// frees it and closes the section. The file is read once a document, at the first page that
// loads it; a refusal holds for the document too and is noted by the path the document named.
BOOL QVStampStartBitmap(PSpoolWriter writer);
BOOL QVStampPrintBitmap(PSpoolWriter writer);
BOOL QVStampEndBitmap(PSpoolWriter writer);
// Forgets the bitmap read for the document (freed with its page image).
void QVStampDropBitmap(PSpoolWriter writer);

// The form overlay: 155 starts recording the form file the overlay DLL names into a new file
// of its folder (1, or 0 with the error reported to the overlay DLL), 156 ends the recording
// whole and makes the new file the form (0, reported, when it cannot), 157 registers the form
// as a printer macro unless it is printed inline, 158 prints it on the page (the macro this job
// registered, or the form's data).
BOOL QVOvlCreateStart(PSpoolWriter writer);
BOOL QVOvlCreateEnd(PSpoolWriter writer);
// Output while recording: into the new file, at most QV_FORM_FILE_MAX bytes in all; a write
// that fails (or would pass the bound, ERROR_FILE_TOO_LARGE) is reported, drops the recording
// and returns 0 with its error. Nothing is written when no recording is open.
BOOL QVOvlWriteRecording(PSpoolWriter writer, const BYTE* pBuf, DWORD cbBuf);
// A recording that never ended goes with its file; the form stays as it was.
void QVOvlDropRecording(PSpoolWriter writer);
BOOL QVOvlPrintRegist(PSpoolWriter writer);
BOOL QVOvlPrintExec(PSpoolWriter writer);
// Reports a form file that is refused, cannot be opened or cannot be written to the overlay
// DLL (QVErrorForm), once a document.
void QVOvlErrorForm(PSpoolWriter writer, const CHAR* path, DWORD cb);
// Reports a path read from at most cb bytes to the overlay DLL's QVErrorForm.
void QVSplReportFile(PSpoolWriter writer, LONG formNumber, const CHAR* path, DWORD cb);

// The position in the dump of the captured page that goes out i-th of n: each full group of
// four pages goes out as its first, fourth, second and third page (the two sides of one
// folded sheet); a last group of fewer pages goes out in capture order.
DWORD QVSplDumpPage(DWORD i, DWORD n);
