// Files of the stand-in platform. Windows paths map to folders under the platform root and
// never name a host file: '/' is a backslash ("/x" is "\x" on the current drive); a relative
// path is taken against the process's current directory ("C:\" until changed).
#pragma once
#include "platform/kernel/types.h"
#include "platform/registry/registry.h"  // FILETIME, SECURITY_ATTRIBUTES

// Error codes of the file services.
enum : DWORD {
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_BUFFER_OVERFLOW = 111,
  ERROR_DISK_FULL = 112,
  ERROR_NEGATIVE_SEEK = 131,
  ERROR_LOCK_FAILED = 167,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_FILE_TOO_LARGE = 223,
  ERROR_DIRECTORY = 267,
  ERROR_INVALID_ADDRESS = 487,
  ERROR_FILE_INVALID = 1006,
  ERROR_MAPPED_ALIGNMENT = 1132,
  ERROR_PIPE_NOT_CONNECTED = 233,
  ERROR_CANT_RESOLVE_FILENAME = 1921,
};

enum : DWORD {
  GENERIC_READ = 0x80000000u,
  GENERIC_WRITE = 0x40000000u,
  FILE_SHARE_READ = 0x1,
  FILE_SHARE_WRITE = 0x2,
  FILE_SHARE_DELETE = 0x4,
};

// Creation dispositions.
enum : DWORD { CREATE_NEW = 1, CREATE_ALWAYS = 2, OPEN_EXISTING = 3, OPEN_ALWAYS = 4, TRUNCATE_EXISTING = 5 };

enum : DWORD {
  FILE_ATTRIBUTE_READONLY = 0x00000001,
  FILE_ATTRIBUTE_HIDDEN = 0x00000002,
  FILE_ATTRIBUTE_SYSTEM = 0x00000004,
  FILE_ATTRIBUTE_DIRECTORY = 0x00000010,
  FILE_ATTRIBUTE_ARCHIVE = 0x00000020,
  FILE_ATTRIBUTE_DEVICE = 0x00000040,  // not a file: a pipe, socket or device
  FILE_ATTRIBUTE_NORMAL = 0x00000080,
  FILE_ATTRIBUTE_TEMPORARY = 0x00000100,
  FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400,  // a symbolic link
  FILE_FLAG_WRITE_THROUGH = 0x80000000u,
  FILE_FLAG_RANDOM_ACCESS = 0x10000000,
  FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000,
  FILE_FLAG_DELETE_ON_CLOSE = 0x04000000,
  // A folder can be opened (for no access: a handle to query).
  FILE_FLAG_BACKUP_SEMANTICS = 0x02000000,
  // A symbolic link as the last component is opened itself, not followed: its handle can be
  // queried and closed, never read, written or truncated.
  FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000,
};

// File kinds of a handle (GetFileType): disk files and folders, character devices, pipes.
enum : DWORD { FILE_TYPE_UNKNOWN = 0, FILE_TYPE_DISK = 1, FILE_TYPE_CHAR = 2, FILE_TYPE_PIPE = 3 };
// Forms of GetFinalPathNameByHandle: the normalised name with its drive letter.
enum : DWORD { FILE_NAME_NORMALIZED = 0x0, VOLUME_NAME_DOS = 0x0 };
// Kinds of drive (GetDriveType).
enum : UINT { DRIVE_UNKNOWN = 0, DRIVE_NO_ROOT_DIR = 1, DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3, DRIVE_REMOTE = 4 };
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFFu)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFFu)
#define INVALID_SET_FILE_POINTER ((DWORD)0xFFFFFFFFu)

enum : DWORD { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };

// Flags of MoveFileEx, ReplaceFile and LockFileEx.
enum : DWORD { MOVEFILE_REPLACE_EXISTING = 0x1, MOVEFILE_WRITE_THROUGH = 0x8 };
enum : DWORD { REPLACEFILE_WRITE_THROUGH = 0x1 };
enum : DWORD { LOCKFILE_FAIL_IMMEDIATELY = 0x1, LOCKFILE_EXCLUSIVE_LOCK = 0x2 };

// File mappings.
enum : DWORD { PAGE_READONLY = 0x02, PAGE_READWRITE = 0x04, PAGE_WRITECOPY = 0x08 };
enum : DWORD { FILE_MAP_COPY = 0x1, FILE_MAP_WRITE = 0x2, FILE_MAP_READ = 0x4, FILE_MAP_ALL_ACCESS = 0xF001F };

// Reads and writes at an explicit offset (the handle stays synchronous).
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// What SetFileInformationByHandle changes.
typedef enum _FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0, FileDispositionInfo = 4 } FILE_INFO_BY_HANDLE_CLASS;
typedef struct _FILE_BASIC_INFO {
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  DWORD FileAttributes;  // 0: unchanged
} FILE_BASIC_INFO, *PFILE_BASIC_INFO;
typedef struct _FILE_DISPOSITION_INFO {
  BYTE DeleteFile;
} FILE_DISPOSITION_INFO, *PFILE_DISPOSITION_INFO;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

extern "C" {

// ---- Opening, reading and writing
// A file opened for no access (OPEN_EXISTING or OPEN_ALWAYS of an existing one) is a handle to
// query and change by handle, never read or written; a folder opens so with
// FILE_FLAG_BACKUP_SEMANTICS. Opening never waits for the other end of a pipe: a pipe without a writer opens at once (and
// reads as empty), one without a reader fails with ERROR_PIPE_NOT_CONNECTED.
QV_API HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
QV_API HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
QV_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, LPOVERLAPPED overlapped);
QV_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
// Closes file, mapping, process and thread handles; other kinds have their own close functions.
QV_API BOOL CloseHandle(HANDLE handle);
QV_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
QV_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
QV_API BOOL FlushFileBuffers(HANDLE file);
// Ends the file at the file pointer.
QV_API BOOL SetEndOfFile(HANDLE file);

// ---- What a handle refers to
QV_API DWORD GetFileType(HANDLE file);
// Attributes (FILE_ATTRIBUTE_REPARSE_POINT for a link opened itself, FILE_ATTRIBUTE_DEVICE for
// what is no file or folder), times, size, link count and identity of the open file.
QV_API BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
// Changes the open file itself, never what its name leads to meanwhile: FileBasicInfo sets the
// read-only attribute of a regular file (a folder, link or device keeps its own); with
// FileDispositionInfo the file's name is deleted at once while it still names the open file
// (ERROR_ACCESS_DENIED for a folder, a read-only file or a name that now names another file).
QV_API BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info, DWORD size);
// The real path of the open file, links resolved: "\\?\C:\..." or "\\?\UNC\server\share\...";
// ERROR_PATH_NOT_FOUND for a file that lies outside every drive. The size protocol of the path
// functions (the length without terminator, or the size needed with it).
QV_API DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD capacity, DWORD flags);
QV_API DWORD GetFinalPathNameByHandleA(HANDLE file, LPSTR buffer, DWORD capacity, DWORD flags);

// ---- Names and attributes
// A symbolic link is taken itself: its attributes are FILE_ATTRIBUTE_REPARSE_POINT (with
// FILE_ATTRIBUTE_DIRECTORY for a link to a folder), setting them changes nothing, and deleting
// it removes the link.
QV_API BOOL DeleteFileW(LPCWSTR path);
QV_API BOOL DeleteFileA(LPCSTR path);
QV_API DWORD GetFileAttributesW(LPCWSTR path);
QV_API DWORD GetFileAttributesA(LPCSTR path);
QV_API BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
QV_API BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
QV_API BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
QV_API BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
QV_API BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
// Renames a file in one step; with MOVEFILE_REPLACE_EXISTING an entry of the new name that is
// no folder and not read-only (a file, or a link taken itself) is replaced, so that a reader of
// the name finds the old file or the new one, never neither. MOVEFILE_WRITE_THROUGH returns once the rename
// is on the disk.
QV_API BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
QV_API BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
// Puts replacement in the place of replaced in one step, as MoveFileEx does, and the file takes
// the replaced one's attributes (on the host its mode). replaced must be a regular file that is
// not read-only (ERROR_FILE_NOT_FOUND when there is none), replacement a regular file; no backup
// is made (a backup name is refused). REPLACEFILE_WRITE_THROUGH returns once it is on the disk.
QV_API BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                         LPVOID reserved);
QV_API BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID exclude,
                         LPVOID reserved);

// ---- Locks of byte ranges (the range's start in the OVERLAPPED)
// A lock is held by the open handle until it is unlocked or the handle is closed; a process
// that ends loses its locks. Another handle, of this process or of another, cannot take a
// lock that conflicts: it waits, or with LOCKFILE_FAIL_IMMEDIATELY fails with
// ERROR_LOCK_VIOLATION. An exclusive lock needs a handle open for writing, a shared one a
// handle open for reading. Reads and writes of other handles are not refused. A file system
// that has no locks refuses every one with ERROR_LOCK_FAILED.
QV_API BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                       LPOVERLAPPED overlapped);
QV_API BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped);

// ---- Finding files ('*' and '?' in the last component)
QV_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
QV_API HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
QV_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
QV_API BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
QV_API BOOL FindClose(HANDLE find);

// ---- Temporary files
QV_API DWORD GetTempPathW(DWORD capacity, LPWSTR buffer);
QV_API DWORD GetTempPathA(DWORD capacity, LPSTR buffer);
QV_API UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
QV_API UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);

// ---- Paths
QV_API DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD capacity);
QV_API DWORD GetFullPathNameA(LPCSTR name, DWORD capacity, LPSTR buffer, LPSTR* filePart);
QV_API DWORD GetCurrentDirectoryA(DWORD capacity, LPSTR buffer);
// "C:\" and the other drive letters are fixed drives when their folder exists, a
// "\\server\share\" root is remote when the share's folder exists; DRIVE_NO_ROOT_DIR for
// anything else.
QV_API UINT GetDriveTypeA(LPCSTR root);
QV_API BOOL SetCurrentDirectoryA(LPCSTR path);

// ---- Memory-mapped files
QV_API HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD sizeHigh,
                                 DWORD sizeLow, LPCWSTR name);
QV_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
QV_API BOOL UnmapViewOfFile(LPCVOID base);

}  // extern "C"
