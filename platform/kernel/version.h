// Version information of files: the blocks applications' executables carry, and a platform
// control that gives a file its block.
#pragma once
#include "platform/kernel/types.h"

extern "C" {
// The size of the file's version block (0 when it has none); handle receives 0.
QV_API DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
// Copies the file's version block (at most size bytes). The block holds the strings wide, as
// the file stores them; VerQueryValueA answers from the block alone.
QV_API BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
// "\\VarFileInfo\\Translation" (a DWORD: language in the low word, code page in the high) or
// "\\StringFileInfo\\LLLLCCCC\\Name" (an ANSI text); FALSE when the block has no such value.
QV_API BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length);

// Gives the file of a Windows path a version block with these two strings (NULL: the string is
// missing); without a translation the block keeps its strings only in its wide texts, where
// VerQueryValueA does not find them. A NULL original file name and product version removes
// the block.
QV_API void QvPlatformSetFileVersion(const char* windowsPath, const char* originalFilename,
                                     const char* productVersion, BOOL translation);
}
