// The file paths a device mode carries (the watermark bitmap, the overlay form file) are
// outside input: only a terminated, local, absolute path of the right kind is used.
#pragma once
#include "platform/kernel/types.h"

// 1 when a path of n bytes may be handed to the spool side: terminated inside its field,
// absolute on a drive or a \\server\share, not a device-namespace name, no characters that a
// file name cannot hold, and ending in one of the given kinds (".BMP" ...; any case).
BOOL QVIsPathOfKind(const CHAR* path, DWORD n, const CHAR* const* kinds, DWORD kindCount);
// The same for a path on a drive letter ("D:\...") without empty, "." or ".." components,
// ending in ext.
BOOL QVIsLocalPath(const CHAR* field, DWORD cb, const CHAR* ext);
// The watermark bitmap: a ".BMP" path on a drive letter or a \\server\share (which the spool
// side copies locally), without empty, "." or ".." components.
BOOL QVIsSafeBitmapPath(const CHAR* field, DWORD cb);
// An overlay form file: a local ".QFC", ".QFP" or ".QCM" path.
BOOL QVIsSafeFormPath(const CHAR* field, DWORD cb);
// The text of a refused path of a field of cb bytes as far as it can be shown, into out: up to
// its terminator, each control character as '?'; a text without its terminator in the field,
// or of MAX_PATH characters or more, is cut (to at most MAX_PATH - 4 characters) with "..."
// after it. A text so changed is refused by every check above.
void QVShownPath(const CHAR* field, DWORD cb, CHAR (&out)[MAX_PATH]);
// 1 when path lies inside folder (a path ending in a backslash), compared without regard to
// case.
BOOL QVPathInFolder(const CHAR* path, const CHAR* folder);

// Opens a file named by outside input in one step with its checks (the user-mode DLLs): the
// last component is never followed as a link, a pipe is never waited on, and the handle must be
// a regular file with one name, its real path inside folder (a path ending in a backslash, a
// folder of its own whose real path the file's begins with letter for letter; NULL: anywhere on
// the system's drives and shares) and its size at most maxSize. A disposition that
// may create the file takes only a single name directly in folder, and only when folder, opened
// itself, is that very folder (no link in it or on the way). The arguments as CreateFileA takes
// them. The handle, with the size in *size, or INVALID_HANDLE_VALUE (a file the call created
// is removed again, through its handle).
HANDLE QVOpenCheckedFile(const CHAR* path, const CHAR* folder, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags, ULONGLONG maxSize, ULONGLONG* size);
