// The file paths a device mode carries (the watermark bitmap, the overlay form file) are
// outside input: only a terminated, local, absolute path of the right kind is used.
#pragma once
#include "platform/kernel/types.h"

// 1 when the field of cb bytes holds a NUL-terminated path "D:\..." on a drive letter, without
// empty, "." or ".." components, forward slashes, wildcards, control codes or a second colon,
// whose last four characters are ext (".BMP" ...; compared without regard to case).
BOOL QVIsLocalPath(const CHAR* field, DWORD cb, const CHAR* ext);
// The watermark bitmap: a local ".BMP" path.
BOOL QVIsSafeBitmapPath(const CHAR* field, DWORD cb);
// An overlay form file: a local ".QFC" or ".QFP" path.
BOOL QVIsSafeFormPath(const CHAR* field, DWORD cb);
// 1 when path lies inside folder (a path ending in a backslash), compared without regard to
// case.
BOOL QVPathInFolder(const CHAR* path, const CHAR* folder);
