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
}

extern "C" {
// Folders searched for a DLL named without a folder (after the root's system folder).
QV_API void QvPlatformAddDllDirectory(const char* hostDir);
}

struct QvModuleImage;
extern "C" {
// Makes a module of the given image loadable by its file name (stand-ins for outside DLLs,
// and tests that need a module carrying the driver's resources).
QV_API void QvPlatformRegisterImage(const char* fileName, const QvModuleImage* image);
}

// The scripted user of the window system (dialogs, message boxes, the log, dumps).
#include "platform/user/script.h"
