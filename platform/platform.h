// Controls of the stand-in platform for the host program and the tests (not part of the
// Windows surface the driver sees).
#pragma once
#include "platform/kernel/types.h"

extern "C" {
// The platform root holds the database and the folders that Windows paths map to.
// Opening a root opens (or creates) its database; 0 and a message on failure.
QV_API BOOL QvPlatformOpenRoot(const char* dir);
QV_API void QvPlatformCloseRoot(void);
QV_API const char* QvPlatformRoot(void);
QV_API const char* QvPlatformLastMessage(void);
// One change of the root's database over several calls: begun with the write lock taken (waiting
// while another program holds it), then committed or rolled back whole, so that what the calls
// store appears together or not at all (also when the program is killed in between). 0 and a
// message on failure.
QV_API BOOL QvPlatformBeginChange(void);
QV_API BOOL QvPlatformEndChange(BOOL commit);
// The last error code a failing call of this thread set (later successes do not clear it), and
// with clear the start of a new watch; 0 when none.
QV_API DWORD QvPlatformLastFailure(BOOL clear);
// The text of an error code, lower case ("the path cannot be found").
QV_API const char* QvPlatformErrorText(DWORD code);
// An in-memory root for tests: a fresh temporary directory and database.
QV_API BOOL QvPlatformOpenTempRoot(void);

// Maps a Windows path ("C:\\...") to a host path under the root; 0 when it cannot be mapped.
QV_API BOOL QvPlatformMapPath(const char* windowsPath, char* hostPath, size_t capacity);

// The ANSI code page of MultiByteToWideChar/WideCharToMultiByte (1252 default, 932 available).
QV_API BOOL QvPlatformSetCodePage(UINT codepage);
QV_API void QvPlatformSetUserName(const char* utf8);
QV_API void QvPlatformSetUserLangID(WORD lang);

// Allocation failure injection: after n more successful allocations, every allocation fails
// until reset with -1.
QV_API void QvPlatformFailAllocAfter(int n);
// Whether an allocation of the platform's memory (global, local, heap, engine memory) found no
// memory since the program started (an allocation over its bound is no such failure).
QV_API BOOL QvPlatformMemoryRanOut(void);
// Notes an allocation that found no memory outside the platform's own (the program's, the
// drawing library's): from then on no job delivers its output.
QV_API void QvPlatformNoteMemoryRanOut(void);
}

extern "C" {
// The build of a printer driver that GetPrinterDriverW describes when a driver name is
// installed in both builds: 2 (NT 4.0 kernel-mode, the default) or 1 (NT 3.51). For one
// printer handle, or with NULL for every handle without a choice of its own.
QV_API BOOL QvPlatformSetDriverVersion(HANDLE printer, DWORD version);
// The host path of the spool file of the last job that completed (EndDocPrinter); "" when none.
// It is kept until the next job completes or the root closes; other spool files go with their
// jobs.
QV_API const char* QvPlatformLastJobFile(void);
// Test faults of the spooler's files: a file of the kind takes at most `limit` bytes, then a
// write fails as on a full disk; -1 turns the fault off.
enum { QV_FAULT_SPOOL = 1, QV_FAULT_OUTPUT = 2 };
QV_API void QvPlatformSetFileFault(int kind, long long limit);
// Output files named by a person (a job's output or port, a host command's -o) follow one
// rule: a symbolic link is followed and stays, a device or FIFO is written in place (a FIFO
// waits a few seconds at most for its reader), a regular or new file is replaced whole once
// written. Whether a path can be written so; 0 and a message when not.
QV_API BOOL QvPlatformCheckOutput(const char* path);
// Writes the bytes as the path's output file; 0 and a message with the cause on failure.
QV_API BOOL QvPlatformWriteOutput(const char* path, const void* bytes, size_t size);
// Makes the new file that is to replace the file `target` once whole: TARGET.~PID[.K]SUFFIX in
// the same folder, made exclusively and never through a link, with the mode of the regular file
// it replaces; what processes that no longer run left under such names is removed first. A
// descriptor open for writing, with its path in tmp, or -1 with errno.
QV_API int QvPlatformNewFileBeside(const char* target, const char* suffix, char* tmp, size_t capacity);
// Removes only what processes that no longer run left beside target under those names.
QV_API void QvPlatformRemoveLeftovers(const char* target, const char* suffix);
}

extern "C" {
// Folders searched for a DLL named without a folder (after the root's system folder).
QV_API void QvPlatformAddDllDirectory(const char* hostDir);
// Loads a DLL by its host path ("/..."), as LoadLibrary loads one by its Windows path (which
// never names a host file); freed with FreeLibrary. NULL when it cannot be loaded.
QV_API HMODULE QvPlatformLoadHostLibrary(const char* hostPath);
}

struct QvModuleImage;
extern "C" {
// Makes a module of the given image loadable by its file name (stand-ins for outside DLLs,
// and tests that need a module carrying the driver's resources).
QV_API void QvPlatformRegisterImage(const char* fileName, const QvModuleImage* image);
}

extern "C" {
// Whether the 16-bit partner of a flat thunk is present (ThunkConnect32 connects only then);
// present by default.
QV_API void QvPlatformSetThunkPartner(BOOL present);
}

// The scripted user of the window system (dialogs, message boxes, the log, dumps).
#include "platform/user/script.h"
