// Files over POSIX descriptors: open, read, write, attributes, finding, temporary files, full
// path names and memory-mapped views. The read-only attribute is the host file's write
// permission bits: a file with no write bit set is read-only; the temporary attribute is the
// sticky bit of a regular file (which Linux does not use on files), so that it lasts as the
// attribute does on a Windows volume. A file with more than one name (a hard link, whose other
// names may lie outside the root) keeps its attributes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"

namespace {

// A regular file with none of these bits set counts as read-only. Setting just one of them is
// enough to make it writable again.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Holds one open file behind a handle. canRead and canWrite record the access the caller asked
// for, not the descriptor's mode. _LinkHandle leaves both false, so ReadFile and WriteFile refuse
// those handles. host is the mapped path at open time.
struct FileObj : qvp::Object {
  int fd = -1;
  std::string host;
  bool canRead = false;
  bool canWrite = false;
  bool deleteOnClose = false;
  ~FileObj() override {
    // Delete-on-close removes the file the handle refers to, not one put in its place.
    struct stat opened, named;
    // The identity is taken through the still-open descriptor and the name itself, since lstat
    // does not follow a link there. Both are compared before close, and the unlink happens only
    // when device and inode agree.
    bool same = deleteOnClose && fd >= 0 && ::fstat(fd, &opened) == 0 && ::lstat(host.c_str(), &named) == 0 &&
                opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    if (fd >= 0) ::close(fd);
    if (same) ::unlink(host.c_str());
  }
};

// A mapping's size is fixed at creation. writable is set only for PAGE_READWRITE.
struct MappingObj : qvp::Object {
  std::shared_ptr<FileObj> file;  // the file stays open while the mapping lives
  uint64_t size = 0;
  bool writable = false;
};

// A snapshot of one directory entry, taken while the search is gathered. Its attributes and times
// do not change as the file does afterwards.
struct FoundEntry {
  std::string name;  // UTF-8, as on disk
  DWORD attributes;
  uint64_t size;
  FILETIME created, accessed, written;
};

// All matches are gathered when the search starts. next is the index of the next entry to hand
// out.
struct FindObj : qvp::Object {
  std::vector<FoundEntry> entries;
  size_t next = 0;
};

// length is what munmap needs. mapping keeps the MappingObj, and through it the file, alive while
// the view exists.
struct View {
  size_t length;
  std::shared_ptr<MappingObj> mapping;
};
// Keys are the base addresses that mmap returned. The map is used only under qvp::Lock().
std::map<ULONG_PTR, View>& Views() {
  static std::map<ULONG_PTR, View> m;
  return m;
}

// The current directory in Windows form. SetCurrentDirectoryA trims any trailing backslash except
// on a drive root such as "C:\". It is read and written under qvp::Lock().
std::u16string g_curDir = u"C:\\";

// ---- Text conversions through the ANSI code page

bool _FromA(LPCSTR s, std::u16string& out) {
  // A null string fails, and an empty one gives an empty result. Otherwise the first call counts
  // the terminator, so "ab" gives 3. The second call converts, and the terminator is then dropped.
  out.clear();
  if (!s) return false;
  if (!*s) return true;
  int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  if (n <= 0) return false;
  out.resize((size_t)n);
  if (MultiByteToWideChar(CP_ACP, 0, s, -1, out.data(), n) != n) return false;
  out.resize((size_t)n - 1);
  return true;
}

bool _ToA(std::u16string_view w, std::string& out) {
  out.clear();
  if (w.empty()) return true;
  // The length is passed explicitly, so no terminator is converted or counted.
  int n = WideCharToMultiByte(CP_ACP, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.resize((size_t)n);
  return WideCharToMultiByte(CP_ACP, 0, w.data(), (int)w.size(), out.data(), n, nullptr, nullptr) == n;
}

// A null string becomes an empty one.
std::u16string _W(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// ---- Paths

bool _IsSep(char16_t c) { return c == u'\\' || c == u'/'; }
bool _IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// These case changes cover only ASCII letters; every other character is compared exactly.
char16_t _Upper(char16_t c) { return c >= u'a' && c <= u'z' ? (char16_t)(c - 32) : c; }
char16_t _LowerW(char16_t c) { return c >= u'A' && c <= u'Z' ? (char16_t)(c + 32) : c; }

// "C:" or "\\server\share" of an absolute Windows path.
std::u16string _Prefix(const std::u16string& s) {
  if (s.size() >= 2 && s[0] == u'\\' && s[1] == u'\\') {
    size_t a = s.find(u'\\', 2);
    size_t b = a == std::u16string::npos ? a : s.find(u'\\', a + 1);
    return s.substr(0, b);
  }
  return s.substr(0, 2);
}

// The absolute form of a Windows path with "." and ".." resolved against the current
// directory ('/' is a backslash: "/x" is "\x" on the current drive). filePart gets the index
// of the last component (npos when the path ends with a backslash).
std::u16string _FullPath(std::u16string_view in, size_t* filePart) {
  std::u16string s(in);
  for (auto& c : s)
    if (c == u'/') c = u'\\';
  std::u16string cur;
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    cur = g_curDir;
  }
  std::u16string prefix, rest;
  // A UNC path keeps its server and share as the root, and ".." never climbs above them.
  if (s.size() >= 2 && s[0] == u'\\' && s[1] == u'\\') {
    prefix = _Prefix(s);
    rest = s.substr(prefix.size());
  } else if (s.size() >= 2 && _IsLetter(s[0]) && s[1] == u':') {
    prefix = s.substr(0, 2);
    rest = s.substr(2);
    // With current directory "D:\a", "D:x" becomes "D:\a\x". On another drive, "E:x" becomes
    // "E:\x".
    if (rest.empty() || rest[0] != u'\\') {  // drive-relative
      bool sameDrive = cur.size() >= 2 && cur[1] == u':' && _Upper(cur[0]) == _Upper(s[0]);
      rest = (sameDrive ? cur.substr(2) : std::u16string()) + u"\\" + rest;
    }
  } else {
    prefix = _Prefix(cur);
    // "\x" is taken on the current drive, and a relative name is appended to the current
    // directory.
    rest = (!s.empty() && s[0] == u'\\') ? s : cur.substr(prefix.size()) + u"\\" + s;
  }
  std::vector<std::u16string> parts;
  size_t i = 0;
  // The loop splits on backslashes, the last (possibly empty) part included. Empty and "." parts
  // vanish, so "a\\b" collapses. A ".." at the root is dropped, so "C:\..\x" gives "C:\x".
  while (i <= rest.size()) {
    size_t j = rest.find(u'\\', i);
    if (j == std::u16string::npos) j = rest.size();
    std::u16string part = rest.substr(i, j - i);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::u16string out = prefix + u"\\";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += u'\\';
    out += parts[k];
  }
  // A trailing backslash in the input survives, unless the result is only the root.
  if (!parts.empty() && !s.empty() && s.back() == u'\\') out += u'\\';
  // For "C:\a\b.txt" filePart is 5, the index of "b.txt". A result ending in a backslash, such as
  // "C:\", gives npos.
  if (filePart) *filePart = out.back() == u'\\' ? std::u16string::npos : out.rfind(u'\\') + 1;
  return out;
}

bool _HasWild(std::u16string_view s) { return s.find_first_of(u"*?") != std::u16string_view::npos; }

// Rejects control characters and < > | ". The wildcards * and ? are rejected unless allowed, and a
// colon is rejected anywhere but index 1, where a drive letter's colon sits.
bool _BadChars(std::u16string_view s, bool allowWild) {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c < 32 || c == u'<' || c == u'>' || c == u'|' || c == u'"') return true;
    if (!allowWild && (c == u'*' || c == u'?')) return true;
    if (c == u':' && i != 1) return true;
  }
  return false;
}

// The host path of a Windows path, always under the root; empty with the error set when it
// cannot be had.
std::string _Host(std::u16string_view path, bool allowWild = false) {
  // Errors come in the order of the checks: empty gives path not found, bad characters give
  // invalid name, a full path of MAX_PATH or more gives name too long, and an empty mapping gives
  // path not found.
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  if (_BadChars(path, allowWild)) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  std::u16string full = _FullPath(path, nullptr);
  if (full.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  std::string host = qvp::MapPath(qvp::Utf16ToUtf8(full));
  if (host.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
  return host;
}

// Tells a missing file from a missing folder. Here "/a" has the parent "/", and a path without a
// slash has none.
bool _ParentExists(const std::string& host) {
  size_t k = host.find_last_of('/');
  if (k == std::string::npos) return false;
  struct stat st;
  return ::stat(k == 0 ? "/" : host.substr(0, k).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD _Error(int e, const std::string& host) {
  switch (e) {
    // ENOENT becomes file-not-found only when the containing folder exists, and path-not-found
    // otherwise.
    case ENOENT: return _ParentExists(host) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES: case EPERM: case EISDIR: case EROFS: case ETXTBSY: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENXIO: return ERROR_PIPE_NOT_CONNECTED;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case ENOLCK: return ERROR_LOCK_FAILED;
    // Any errno not listed becomes a general failure.
    default: return ERROR_GEN_FAILURE;
  }
}

// Returning FALSE lets callers write "return _Fail(...)" in functions that return BOOL, bool, UINT
// or DWORD, where it reads as false or 0.
BOOL _Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Only regular files can be read-only; folders never are. So 0444 and 0400 are read-only, while
// 0644 is not.
bool _ReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & kWriteBits) == 0; }

// Stats a host path; false with the error set when it is missing.
bool _Stat(const std::string& host, struct stat& st) {
  if (::stat(host.c_str(), &st) == 0) return true;
  SetLastError(_Error(errno, host));
  return false;
}

FILETIME _FileTime(const struct timespec& ts) {
  // 100-nanosecond intervals since 1 January 1601.
  uint64_t v = ((uint64_t)ts.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)ts.tv_nsec / 100;
  return FILETIME{(DWORD)v, (DWORD)(v >> 32)};
}

DWORD _Attributes(const struct stat& st) {
  // Checks run in order, and the first check only matters for lstat results. Folders and
  // non-regular files get a single attribute. A regular file gets READONLY and/or TEMPORARY, and
  // NORMAL only when it has neither, because NORMAL must stand alone.
  if (S_ISLNK(st.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (!S_ISREG(st.st_mode)) return FILE_ATTRIBUTE_DEVICE;
  DWORD a = (_ReadOnly(st) ? (DWORD)FILE_ATTRIBUTE_READONLY : 0) | ((st.st_mode & S_ISVTX) ? (DWORD)FILE_ATTRIBUTE_TEMPORARY : 0);
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// The mode of a regular file of mode st that carries the attributes; 0 with the error set when
// they cannot be given it (a file of more than one name whose mode would change).
bool _AttributeMode(const struct stat& st, DWORD attributes, mode_t& want) {
  const mode_t mode = st.st_mode & 07777;
  // With READONLY, 0644 becomes 0444. Without it, 0444 becomes 0644: only the owner's write bit is
  // added back. TEMPORARY sets or clears the sticky bit 01000.
  want = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~kWriteBits) : (mode | S_IWUSR);
  want = (attributes & FILE_ATTRIBUTE_TEMPORARY) ? (want | S_ISVTX) : (want & ~(mode_t)S_ISVTX);
  // A file with several names shares one inode, so a change through this name is refused instead
  // of altering the other names' file. An unchanged mode passes either way.
  if (want != mode && st.st_nlink > 1) return _Fail(ERROR_ACCESS_DENIED);
  return true;
}

// ---- Opening

// A handle that can be queried, never read or written: a symbolic link opened itself, a folder
// (backup semantics), or a file opened for no access; follow takes a link as its last
// component to what it leads to.
HANDLE _LinkHandle(const std::string& host, DWORD lastError, bool follow = false) {
  // An O_PATH descriptor can be queried but not read or written. Without follow, O_NOFOLLOW makes
  // it refer to a link itself. The given error code is set after success, so OPEN_ALWAYS can
  // report ERROR_ALREADY_EXISTS.
  int fd = ::open(host.c_str(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    SetLastError(_Error(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_shared<FileObj>();
  f->fd = fd;
  f->host = host;  // neither readable nor writable
  HANDLE h = qvp::NewHandle(qvp::Kind::File, f);
  SetLastError(lastError);
  return h;
}

HANDLE _Create(const std::u16string& path, DWORD access, DWORD disposition, DWORD flags) {
  // This relies on CREATE_NEW through TRUNCATE_EXISTING being consecutive values.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  bool rd = (access & GENERIC_READ) != 0, wr = (access & GENERIC_WRITE) != 0;
  // Truncating requires write access.
  if (disposition == TRUNCATE_EXISTING && !wr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string host = _Host(path);
  if (host.empty()) return INVALID_HANDLE_VALUE;
  bool deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  bool noFollow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  struct stat st;
  // The first look follows a final link unless FILE_FLAG_OPEN_REPARSE_POINT asks for the link
  // itself, so S_ISLNK can be seen only in that case.
  bool exists = (noFollow ? ::lstat(host.c_str(), &st) : ::stat(host.c_str(), &st)) == 0;
  if (exists) {
    if (disposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    if (S_ISLNK(st.st_mode)) return _LinkHandle(host, ERROR_ALREADY_EXISTS);
    // A request with no read, write or delete-on-close that creates nothing gets a query-only
    // handle. A folder gets one only with backup semantics.
    bool queryOnly = !rd && !wr && !deleteOnClose && (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS);
    if (queryOnly && (!S_ISDIR(st.st_mode) || (flags & FILE_FLAG_BACKUP_SEMANTICS)))
      return _LinkHandle(host, disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS, !noFollow);
    // Folders are refused otherwise. A read-only file is refused for writing, for delete-on-close
    // and for any disposition that empties it.
    if (S_ISDIR(st.st_mode) ||
        (_ReadOnly(st) && (wr || deleteOnClose || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  // The open never waits for a pipe's other end; the handle blocks as usual afterwards.
  int base = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0) |
             (rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY);
  // FILE_ATTRIBUTE_READONLY in the flags makes a new file 0444; the process umask still applies on
  // top.
  mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  bool existed = false;
  bool truncate = false;
  int fd = -1;
  switch (disposition) {
    case CREATE_NEW:
      fd = ::open(host.c_str(), base | O_CREAT | O_EXCL, mode);
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Trying an exclusive create first tells, with no gap, whether this call made the file. On
      // EEXIST the file is opened plainly instead, and if it vanished in between, that open fails
      // with the usual error.
      fd = ::open(host.c_str(), base | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) {
        existed = true;
        truncate = disposition == CREATE_ALWAYS;
        fd = ::open(host.c_str(), base);
      }
      break;
    case OPEN_EXISTING:
      fd = ::open(host.c_str(), base);
      break;
    case TRUNCATE_EXISTING:
      truncate = true;
      fd = ::open(host.c_str(), base);
      break;
  }
  // A link put in place since the look: taken itself.
  if (fd < 0 && errno == ELOOP && noFollow) return _LinkHandle(host, existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  if (fd < 0) {
    SetLastError(_Error(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  int fl = ::fcntl(fd, F_GETFL);
  // A read-only open can succeed on a folder, so the type is checked again on the descriptor.
  // Clearing O_NONBLOCK makes later reads and writes block. Any failure here closes the
  // descriptor.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // An empty file is left alone. Without write access (CREATE_ALWAYS with read only), the name is
  // truncated by path, because ftruncate needs a writable descriptor.
  if (truncate && st.st_size != 0 && (wr ? ::ftruncate(fd, 0) : ::truncate(host.c_str(), 0)) != 0) {
    int e = errno;
    ::close(fd);
    SetLastError(_Error(e, host));
    return INVALID_HANDLE_VALUE;
  }
  // A file this call made takes the temporary attribute it asks for.
  if (!existed && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING &&
      (flags & FILE_ATTRIBUTE_TEMPORARY) && S_ISREG(st.st_mode) && ::fchmod(fd, (st.st_mode & 07777) | S_ISVTX) != 0) {
    // errno is saved before unlink and close can change it. The file this call made is removed, so
    // a failure leaves nothing behind.
    int e = errno;
    ::unlink(host.c_str());
    ::close(fd);
    SetLastError(_Error(e, host));
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_shared<FileObj>();
  f->fd = fd;
  f->host = host;
  f->canRead = rd;
  f->canWrite = wr;
  f->deleteOnClose = deleteOnClose;
  HANDLE h = qvp::NewHandle(qvp::Kind::File, f);
  // ERROR_ALREADY_EXISTS is set when CREATE_ALWAYS or OPEN_ALWAYS found the file, and success
  // otherwise.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

std::shared_ptr<FileObj> _File(HANDLE h) {
  // An unknown handle, or one of another kind, sets ERROR_INVALID_HANDLE and returns null.
  auto f = qvp::Find<FileObj>(qvp::Kind::File, h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// ---- Attributes, deleting, copying

// Stats a host path without following a link as its last component.
bool _LStat(const std::string& host, struct stat& st) {
  if (::lstat(host.c_str(), &st) == 0) return true;
  SetLastError(_Error(errno, host));
  return false;
}

// lstat is used so that a link is deleted itself and its target is left alone. Folders and
// read-only files are refused before any unlink.
BOOL _Delete(const std::u16string& path) {
  std::string host = _Host(path);
  struct stat st;
  if (host.empty() || !_LStat(host, st)) return FALSE;
  if (S_ISDIR(st.st_mode) || _ReadOnly(st)) return _Fail(ERROR_ACCESS_DENIED);
  if (::unlink(host.c_str()) != 0) return _Fail(_Error(errno, host));
  return TRUE;
}

DWORD _GetAttributes(const std::u16string& path) {
  std::string host = _Host(path);
  struct stat st, target;
  if (host.empty() || !_LStat(host, st)) return INVALID_FILE_ATTRIBUTES;
  // A link to a folder reports both reparse point and directory, so callers treat it as a folder.
  // A link to a file, or a dangling link, reports reparse point only.
  if (S_ISLNK(st.st_mode) && ::stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
    return FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  return _Attributes(st);
}

BOOL _SetAttributes(const std::u16string& path, DWORD attributes) {
  std::string host = _Host(path);
  struct stat st;
  if (host.empty() || !_LStat(host, st)) return FALSE;
  // Only READONLY and TEMPORARY change anything, so NORMAL on a 0444 file gives 0644. chmod is
  // skipped when the mode would stay the same.
  if (!S_ISREG(st.st_mode)) return TRUE;  // folders and links keep their permissions
  mode_t want;
  if (!_AttributeMode(st, attributes, want)) return FALSE;
  if (want != (st.st_mode & 07777) && ::chmod(host.c_str(), want) != 0) return _Fail(_Error(errno, host));
  return TRUE;
}

// Retries after EINTR and continues after partial writes. A zero-byte write counts as failure, so
// the loop cannot spin.
bool _WriteAll(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

BOOL _Copy(const std::u16string& from, const std::u16string& to, BOOL failIfExists) {
  std::string src = _Host(from);
  if (src.empty()) return FALSE;
  std::string dst = _Host(to);
  if (dst.empty()) return FALSE;
  // The source is opened first so the identity test below compares the open file itself.
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return _Fail(_Error(errno, src));
  struct stat sst, dstSt;
  if (::fstat(in, &sst) != 0 || S_ISDIR(sst.st_mode)) {
    ::close(in);
    return _Fail(ERROR_ACCESS_DENIED);
  }
  // The test for the same file must come before the O_TRUNC open, which would empty the source.
  if (::stat(dst.c_str(), &dstSt) == 0) {
    DWORD err = ERROR_SUCCESS;
    if (failIfExists)
      err = ERROR_FILE_EXISTS;
    else if (sst.st_dev == dstSt.st_dev && sst.st_ino == dstSt.st_ino)
      err = ERROR_SHARING_VIOLATION;  // copying a file onto itself would empty it
    else if (S_ISDIR(dstSt.st_mode) || _ReadOnly(dstSt))
      err = ERROR_ACCESS_DENIED;
    if (err != ERROR_SUCCESS) {
      ::close(in);
      return _Fail(err);
    }
  }
  // O_EXCL makes failIfExists hold even if the file appeared after the stat. The file is private
  // (0600) while data is copied, and fchmod gives it its final mode.
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return _Fail(_Error(e, dst));
  }
  std::vector<char> buf(1 << 16);
  bool ok = true;
  int err = 0;
  for (;;) {
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ok = false;
      err = errno;
      break;
    }
    if (r == 0) break;
    if (!_WriteAll(out, buf.data(), (size_t)r)) {
      ok = false;
      err = errno;
      break;
    }
  }
  // The copy takes the source's attributes (read-only included), never a set-id bit.
  if (ok && ::fchmod(out, sst.st_mode & 01777) != 0) {
    ok = false;
    err = errno;
  }
  ::close(in);
  // Errors reported at close count as failures, since some write errors appear only then.
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(dst.c_str());
    return _Fail(_Error(err, dst));
  }
  return TRUE;
}

// ---- Finding

// Windows matching: '*' any run, '?' one character, case-insensitive; a name without an
// extension also matches as if it ended with a dot ("*.*" matches "README").
bool _Match(std::u16string_view pat, std::u16string_view name) {
  // A '*' first matches nothing. On a mismatch the last '*' takes one more character and matching
  // resumes. For "a*c" against "abcc", the star takes "b" and then "bc" before the final "c"
  // matches.
  size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == u'?' || _LowerW(pat[p]) == _LowerW(name[n]))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == u'*') ++p;
  return p == pat.size();
}

bool _MatchName(std::u16string_view pat, const std::u16string& name) {
  if (_Match(pat, name)) return true;
  // "*.*" fails on "README", which has no dot, but matches the second try "README.".
  return name.find(u'.') == std::u16string::npos && _Match(pat, name + u".");
}

FoundEntry _Entry(const std::string& name, const struct stat& st) {
  // st_ctim, the status-change time, stands for the creation time.
  return FoundEntry{name, _Attributes(st), (uint64_t)st.st_size, _FileTime(st.st_ctim), _FileTime(st.st_atim),
                    _FileTime(st.st_mtim)};
}

std::shared_ptr<FindObj> _Find(const std::u16string& pattern) {
  if (pattern.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  std::u16string full = _FullPath(pattern, nullptr);
  size_t k = full.find_last_of(u"\\/");
  // The full path is split at its last backslash. "C:\a\*.txt" gives dir "C:\a\" and last "*.txt".
  std::u16string dir = full.substr(0, k + 1), last = full.substr(k + 1);
  // A pattern that ends in a backslash names no file.
  if (last.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Wildcards are allowed only in the last component.
  if (_HasWild(dir) || _BadChars(full, true)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (full.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  auto found = std::make_shared<FindObj>();
  // Without wildcards there is one stat, which follows links. The name is taken from the mapped
  // host path, so it has the on-disk spelling.
  if (!_HasWild(last)) {
    std::string host = _Host(full);
    struct stat st;
    if (host.empty() || !_Stat(host, st)) return nullptr;
    found->entries.push_back(_Entry(host.substr(host.find_last_of('/') + 1), st));
    return found;
  }
  std::string hostDir = _Host(dir);
  if (hostDir.empty()) return nullptr;
  DIR* d = ::opendir(hostDir.c_str());
  if (!d) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : _Error(errno, hostDir));
    return nullptr;
  }
  std::vector<std::pair<std::u16string, FoundEntry>> hits;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::u16string wname = qvp::Utf8ToUtf16(name);
    if (!_MatchName(last, wname)) continue;
    struct stat st;
    std::string p = hostDir + (hostDir.back() == '/' ? "" : "/") + name;
    // Entries that cannot be stat'ed, such as dangling links, are skipped without an error.
    if (::stat(p.c_str(), &st) != 0) continue;
    for (auto& c : wname) c = _LowerW(c);
    hits.emplace_back(std::move(wname), _Entry(name, st));
  }
  ::closedir(d);
  // Results are sorted by ASCII-lowercased UTF-16 name, so their order does not depend on readdir.
  std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& h : hits) found->entries.push_back(std::move(h.second));
  if (found->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return found;
}

void _FillHeader(const FoundEntry& e, DWORD& attributes, FILETIME& c, FILETIME& a, FILETIME& w, DWORD& hi,
                 DWORD& lo) {
  attributes = e.attributes;
  c = e.created;
  a = e.accessed;
  w = e.written;
  // The 64-bit size is split into the two DWORD halves of the record.
  hi = (DWORD)(e.size >> 32);
  lo = (DWORD)e.size;
}

// Hands out the next entry whose name fits the record; false at the end.
bool _NextW(FindObj& f, WIN32_FIND_DATAW* data) {
  while (f.next < f.entries.size()) {
    const FoundEntry& e = f.entries[f.next++];
    std::u16string w = qvp::Utf8ToUtf16(e.name);
    // cFileName holds MAX_PATH units with the terminator, so longer names are skipped, not cut.
    if (w.size() >= MAX_PATH) continue;
    std::memset(data, 0, sizeof(*data));
    _FillHeader(e, data->dwFileAttributes, data->ftCreationTime, data->ftLastAccessTime, data->ftLastWriteTime,
                data->nFileSizeHigh, data->nFileSizeLow);
    std::memcpy(data->cFileName, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return true;
  }
  return false;
}

bool _NextA(FindObj& f, WIN32_FIND_DATAA* data) {
  while (f.next < f.entries.size()) {
    const FoundEntry& e = f.entries[f.next++];
    std::string a;
    // Names that cannot be converted to the ANSI code page are also skipped, so the ANSI search
    // can list fewer entries than the wide one.
    if (!_ToA(qvp::Utf8ToUtf16(e.name), a) || a.size() >= MAX_PATH) continue;
    std::memset(data, 0, sizeof(*data));
    _FillHeader(e, data->dwFileAttributes, data->ftCreationTime, data->ftLastAccessTime, data->ftLastWriteTime,
                data->nFileSizeHigh, data->nFileSizeLow);
    std::memcpy(data->cFileName, a.c_str(), a.size() + 1);
    return true;
  }
  return false;
}

template <class Data, class Next>
HANDLE _FindFirst(const std::u16string& pattern, Data* data, Next next) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto f = _Find(pattern);
  if (!f) return INVALID_HANDLE_VALUE;
  // If every entry was skipped, no handle is made and the search fails as not found.
  if (!next(*f, data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return qvp::NewHandle(qvp::Kind::FindFile, f);
}

template <class Data, class Next>
BOOL _FindNext(HANDLE h, Data* data, Next next) {
  auto f = qvp::Find<FindObj>(qvp::Kind::FindFile, h);
  if (!f) return _Fail(ERROR_INVALID_HANDLE);
  if (!data) return _Fail(ERROR_INVALID_PARAMETER);
  // The lock is held while next advances, so two threads on one handle never get the same entry.
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  return next(*f, data) ? TRUE : _Fail(ERROR_NO_MORE_FILES);
}

// ---- Temporary files

constexpr char16_t kTempPath[] = u"C:\\WINNT\\TEMP\\";

// Makes sure the private temporary folder exists (0700, a real folder, not a link), made only
// in real folders of the root (never behind a link).
bool _TempFolder() {
  // Each folder below the root is made with 0755, and mkdir errors are ignored. lstat then rejects
  // a link or a non-folder at that step. from skips the slash after the root.
  std::string host = qvp::MapPath("C:\\WINNT\\TEMP");
  if (host.empty()) return _Fail(ERROR_PATH_NOT_FOUND);
  size_t from = qvp::Root().size() + 1;
  struct stat st;
  for (size_t k = host.find('/', from); k != std::string::npos; k = host.find('/', k + 1)) {
    const std::string folder = host.substr(0, k);
    ::mkdir(folder.c_str(), 0755);
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return _Fail(ERROR_PATH_NOT_FOUND);
  }
  // The last folder must be a real folder with mode 0700; an existing one with another mode is
  // changed to 0700.
  if (::mkdir(host.c_str(), 0700) != 0 && errno != EEXIST) return _Fail(_Error(errno, host));
  if (::lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return _Fail(ERROR_PATH_NOT_FOUND);
  if ((st.st_mode & 0777) != 0700 && ::chmod(host.c_str(), 0700) != 0) return _Fail(_Error(errno, host));
  return true;
}

// Forms (and for unique 0 creates exclusively) a temporary file name; fits says whether a
// name fits the caller's MAX_PATH buffer.
template <class Fits>
UINT _TempName(const std::u16string& path, const std::u16string& prefix, UINT unique, std::u16string& out,
               Fits fits) {
  std::u16string dir = path;
  if (dir.empty()) dir = u".";
  if (!_IsSep(dir.back())) dir += u'\\';
  // Only the first three characters of the prefix are used.
  std::u16string pre = prefix.substr(0, 3);
  auto name = [&](UINT n) {
    char hex[8];
    // This is the low 16 bits in uppercase hex, unpadded. 255 gives "FF", so "C:\T\" with prefix
    // "abc" gives "C:\T\abcFF.TMP".
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
    return dir + pre + qvp::Utf8ToUtf16(hex) + u".TMP";
  };
  // A non-zero unique only forms the name. No file is made and nothing is checked, and unique
  // comes back as given even though the name uses only its low 16 bits.
  if (unique != 0) {
    out = name(unique);
    if (!fits(out)) return _Fail(ERROR_BUFFER_OVERFLOW);
    return unique;
  }
  std::string hostDir = _Host(dir);
  struct stat st;
  if (hostDir.empty()) return 0;
  if (::stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return _Fail(ERROR_DIRECTORY);
  static UINT s_seq = 0;
  UINT start;
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    auto ticks = (UINT)std::chrono::steady_clock::now().time_since_epoch().count();
    // start lies in 1..0xFFFF and mixes the clock, the process id and a per-call counter stepped
    // by 7919. The lock guards s_seq.
    start = ((ticks ^ (UINT)::getpid()) + ++s_seq * 7919u) % 0xFFFFu + 1;
  }
  for (UINT i = 0; i < 0xFFFFu; ++i) {
    // Walks all 0xFFFF numbers from start and wraps around. Start 0xFFFF with i=1 gives
    // (0xFFFE+1)%0xFFFF+1 = 1.
    UINT n = (start - 1 + i) % 0xFFFFu + 1;
    std::u16string candidate = name(n);
    if (!fits(candidate)) return _Fail(ERROR_BUFFER_OVERFLOW);
    std::string host = _Host(candidate);
    if (host.empty()) return 0;
    // The exclusive create reserves the name. The empty 0600 file stays for the caller.
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      out = candidate;
      return n;
    }
    if (errno != EEXIST) return _Fail(_Error(errno, host));
  }
  // Reached only when every one of the 0xFFFF names already exists.
  return _Fail(ERROR_FILE_EXISTS);
}

// The Windows name of a real host path: under the root (as given or with its links resolved)
// the drive path; empty for a path outside every drive.
std::u16string _WindowsName(const std::string& real) {
  const std::string& root = qvp::Root();
  if (root.empty()) return {};
  std::string rel;
  char* canon = ::realpath(root.c_str(), nullptr);
  std::string croot = canon ? canon : root;
  std::free(canon);
  // Both the resolved root and the root as given are tried, because the /proc link gives a
  // resolved path. real must lie strictly inside a root, so the root itself gives no name.
  for (const std::string& r : {croot, root}) {
    if (real.size() > r.size() + 1 && real.compare(0, r.size(), r) == 0 && real[r.size()] == '/') {
      rel = real.substr(r.size());
      break;
    }
  }
  if (rel.empty()) return {};
  std::string name = qvp::UnmapPath(root + rel);
  // A name from UnmapPath that starts with '/' is outside every drive.
  if (name.empty() || name[0] == '/') return {};
  return qvp::Utf8ToUtf16(name);
}

// The final path as "\\?\C:\..." or "\\?\UNC\server\share\..."; empty with the error set.
std::u16string _FinalPath(HANDLE file, DWORD flags) {
  auto f = _File(file);
  if (!f) return {};
  // Only FILE_NAME_NORMALIZED with VOLUME_NAME_DOS is accepted.
  if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", f->fd);
  std::vector<char> buf(4096);
  // The /proc/self/fd link gives the open file's current path, so a rename after opening is seen.
  // A link of 4096 bytes or more is treated as not found.
  ssize_t n = ::readlink(link, buf.data(), buf.size());
  if (n <= 0 || (size_t)n >= buf.size()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  std::u16string name = _WindowsName(std::string(buf.data(), (size_t)n));
  if (name.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  // "\\srv\share\x" becomes "\\?\UNC\srv\share\x", with one leading backslash dropped.
  if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') return u"\\\\?\\UNC" + name.substr(1);
  return u"\\\\?\\" + name;
}

// Size protocol of the path functions: the length without terminator when it fits, else the
// size needed with the terminator (the buffer untouched).
template <class C>
DWORD _Give(const std::basic_string<C>& s, C* buffer, DWORD capacity) {
  // For s "C:\a": capacity 4 returns 5 and leaves the buffer untouched. Capacity 5 copies all 5
  // units with the terminator and returns 4.
  if (!buffer || capacity <= s.size()) return (DWORD)s.size() + 1;
  std::memmove(buffer, s.c_str(), (s.size() + 1) * sizeof(C));
  return (DWORD)s.size();
}

}  // namespace

extern "C" {

// Share mode, security attributes and template are ignored.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return _Create(path, access, disposition, flagsAndAttributes);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
  std::u16string w;
  if (!_FromA(path, w)) {
    // A null path is an invalid parameter, while a path that does not convert is an invalid name.
    SetLastError(path ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return _Create(w, access, disposition, flagsAndAttributes);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  auto f = _File(file);
  if (!f) return FALSE;
  if (!f->canRead) return _Fail(ERROR_ACCESS_DENIED);
  if (!buffer && bytes) return _Fail(ERROR_INVALID_PARAMETER);
  // With an OVERLAPPED, the read starts at its offset through pread; otherwise it starts at the
  // file pointer.
  off_t at = overlapped ? (off_t)(((uint64_t)overlapped->OffsetHigh << 32) | overlapped->Offset) : -1;
  auto* p = (char*)buffer;
  DWORD done = 0;
  // The loop reads until the count is reached or end of file. A failure reports the bytes read so
  // far.
  while (done < bytes) {
    ssize_t r = at >= 0 ? ::pread(f->fd, p + done, bytes - done, at + done) : ::read(f->fd, p + done, bytes - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      if (bytesRead) *bytesRead = done;
      return _Fail(_Error(errno, f->host));
    }
    if (r == 0) break;
    done += (DWORD)r;
  }
  // After a positioned read, the file pointer is moved past the bytes read, as a synchronous read
  // at that offset leaves it.
  if (at >= 0) ::lseek(f->fd, at + done, SEEK_SET);
  if (bytesRead) *bytesRead = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  auto f = _File(file);
  if (!f) return FALSE;
  if (!f->canWrite) return _Fail(ERROR_ACCESS_DENIED);
  if (!buffer && bytes) return _Fail(ERROR_INVALID_PARAMETER);
  off_t at = overlapped ? (off_t)(((uint64_t)overlapped->OffsetHigh << 32) | overlapped->Offset) : -1;
  auto* p = (const char*)buffer;
  DWORD done = 0;
  while (done < bytes) {
    ssize_t w = at >= 0 ? ::pwrite(f->fd, p + done, bytes - done, at + done) : ::write(f->fd, p + done, bytes - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (bytesWritten) *bytesWritten = done;
      // A write that takes no bytes is reported as a full disk.
      return _Fail(w == 0 ? ERROR_DISK_FULL : _Error(errno, f->host));
    }
    done += (DWORD)w;
  }
  if (at >= 0) ::lseek(f->fd, at + done, SEEK_SET);
  if (bytesWritten) *bytesWritten = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<qvp::Object> obj;  // dies after the lock is released
  // The lookup and release happen under one lock. Files and mappings are known by their dynamic
  // type, processes and threads by lookup. A mapping's object lives on in any view that still
  // holds it.
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  obj = qvp::FindHandle(qvp::Kind::Any, handle);
  qvp::Kind kind;
  if (dynamic_cast<FileObj*>(obj.get()))
    kind = qvp::Kind::File;
  else if (dynamic_cast<MappingObj*>(obj.get()))
    kind = qvp::Kind::Mapping;
  else if (qvp::FindHandle(qvp::Kind::Process, handle))
    kind = qvp::Kind::Process;
  else if (qvp::FindHandle(qvp::Kind::Thread, handle))
    kind = qvp::Kind::Thread;
  else
    return _Fail(ERROR_INVALID_HANDLE);  // modules, keys, heaps, finds and printers close elsewhere
  return qvp::ReleaseHandle(kind, handle) ? TRUE : _Fail(ERROR_INVALID_HANDLE);
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  auto f = _File(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With distanceHigh the two halves form a 64-bit move. Without it, distance is a signed 32-bit
  // move, so -1 with FILE_END gives size-1.
  int64_t move = distanceHigh ? (int64_t)(((uint64_t)(uint32_t)*distanceHigh << 32) | (uint32_t)distance)
                              : (int64_t)distance;
  int64_t from;
  struct stat st;
  switch (method) {
    case FILE_BEGIN: from = 0; break;
    case FILE_CURRENT: from = ::lseek(f->fd, 0, SEEK_CUR); break;
    case FILE_END: from = ::fstat(f->fd, &st) == 0 ? st.st_size : -1; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
  }
  // from is negative when lseek or fstat failed; errno still holds the cause.
  if (from < 0) {
    SetLastError(_Error(errno, f->host));
    return INVALID_SET_FILE_POINTER;
  }
  if ((move < 0 && from + move < 0) || (move > 0 && from > INT64_MAX - move)) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t to = from + move;
  // Without a high part, a target above 4 GiB cannot be returned, so it is refused.
  if (!distanceHigh && to > 0xFFFFFFFFll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(f->fd, to, SEEK_SET) < 0) {
    SetLastError(_Error(errno, f->host));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = (LONG)(to >> 32);
  // The error is cleared so that a position whose low part equals INVALID_SET_FILE_POINTER can be
  // told apart from a failure.
  SetLastError(ERROR_SUCCESS);
  return (DWORD)to;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  auto f = _File(file);
  struct stat st;
  if (!f) return INVALID_FILE_SIZE;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(_Error(errno, f->host));
    return INVALID_FILE_SIZE;
  }
  if (sizeHigh) *sizeHigh = (DWORD)((uint64_t)st.st_size >> 32);
  // Clearing the error likewise lets a size whose low part equals INVALID_FILE_SIZE be told apart
  // from a failure.
  SetLastError(ERROR_SUCCESS);
  return (DWORD)st.st_size;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto f = _File(file);
  if (!f) return FALSE;
  if (!f->canWrite) return _Fail(ERROR_ACCESS_DENIED);
  if (::fsync(f->fd) != 0) return _Fail(_Error(errno, f->host));
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  auto f = _File(file);
  if (!f) return FALSE;
  if (!f->canWrite) return _Fail(ERROR_ACCESS_DENIED);
  off_t at = ::lseek(f->fd, 0, SEEK_CUR);
  // The file is cut, or extended, to the current file pointer.
  if (at < 0 || ::ftruncate(f->fd, at) != 0) return _Fail(_Error(errno, f->host));
  return TRUE;
}

DWORD GetFileType(HANDLE file) {
  auto f = _File(file);
  struct stat st;
  if (!f) return FILE_TYPE_UNKNOWN;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(_Error(errno, f->host));
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  // Everything else counts as a disk file, folders opened through O_PATH included.
  return FILE_TYPE_DISK;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  auto f = _File(file);
  struct stat st;
  if (!f) return FALSE;
  if (!info) return _Fail(ERROR_INVALID_PARAMETER);
  if (::fstat(f->fd, &st) != 0) return _Fail(_Error(errno, f->host));
  std::memset(info, 0, sizeof *info);
  info->dwFileAttributes = _Attributes(st);
  info->ftCreationTime = _FileTime(st.st_ctim);
  info->ftLastAccessTime = _FileTime(st.st_atim);
  info->ftLastWriteTime = _FileTime(st.st_mtim);
  // The device number and inode take the roles of volume serial and file index; together they
  // identify a file.
  info->dwVolumeSerialNumber = (DWORD)st.st_dev;
  info->nFileSizeHigh = (DWORD)((uint64_t)st.st_size >> 32);
  info->nFileSizeLow = (DWORD)st.st_size;
  info->nNumberOfLinks = (DWORD)st.st_nlink;
  info->nFileIndexHigh = (DWORD)((uint64_t)st.st_ino >> 32);
  info->nFileIndexLow = (DWORD)st.st_ino;
  return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info, DWORD size) {
  auto f = _File(file);
  struct stat st;
  if (!f) return FALSE;
  if (!info) return _Fail(ERROR_INVALID_PARAMETER);
  if (::fstat(f->fd, &st) != 0) return _Fail(_Error(errno, f->host));
  if (infoClass == FileBasicInfo) {
    if (size < sizeof(FILE_BASIC_INFO)) return _Fail(ERROR_INVALID_PARAMETER);
    DWORD attributes = ((const FILE_BASIC_INFO*)info)->FileAttributes;
    // Attributes of 0 mean "leave them unchanged".
    if (attributes == 0 || !S_ISREG(st.st_mode)) return TRUE;  // folders, links and devices keep theirs
    mode_t want;
    if (!_AttributeMode(st, attributes, want)) return FALSE;
    if (want == (st.st_mode & 07777)) return TRUE;
    // The open file itself changes, whatever its name leads to now.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", f->fd);
    // fchmod fails with EBADF on an O_PATH descriptor. chmod through the /proc/self/fd path then
    // reaches the same open inode.
    if (::fchmod(f->fd, want) != 0 && (errno != EBADF || ::chmod(self, want) != 0)) return _Fail(_Error(errno, f->host));
    return TRUE;
  }
  if (infoClass == FileDispositionInfo) {
    if (size < sizeof(FILE_DISPOSITION_INFO)) return _Fail(ERROR_INVALID_PARAMETER);
    // A FALSE request does nothing; it does not undo an earlier deletion.
    if (!((const FILE_DISPOSITION_INFO*)info)->DeleteFile) return TRUE;
    if (S_ISDIR(st.st_mode) || _ReadOnly(st)) return _Fail(ERROR_ACCESS_DENIED);
    // The name goes only while it still names the open file.
    struct stat named;
    if (::lstat(f->host.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)
      return _Fail(ERROR_ACCESS_DENIED);
    if (::unlink(f->host.c_str()) != 0) return _Fail(_Error(errno, f->host));
    // The name is already gone, so the close does not try again.
    f->deleteOnClose = false;
    return TRUE;
  }
  return _Fail(ERROR_INVALID_PARAMETER);
}

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD capacity, DWORD flags) {
  std::u16string name = _FinalPath(file, flags);
  if (name.empty()) return 0;
  SetLastError(ERROR_SUCCESS);
  return _Give(name, buffer, capacity);
}

DWORD GetFinalPathNameByHandleA(HANDLE file, LPSTR buffer, DWORD capacity, DWORD flags) {
  std::u16string name = _FinalPath(file, flags);
  if (name.empty()) return 0;
  std::string a;
  // A name that cannot be converted to the ANSI code page is reported as invalid.
  if (!_ToA(name, a)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return _Give(a, buffer, capacity);
}

BOOL DeleteFileW(LPCWSTR path) { return path ? _Delete(path) : _Fail(ERROR_INVALID_PARAMETER); }

BOOL DeleteFileA(LPCSTR path) {
  std::u16string w;
  if (!_FromA(path, w)) return _Fail(path ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
  return _Delete(w);
}

DWORD GetFileAttributesW(LPCWSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return _GetAttributes(path);
}

DWORD GetFileAttributesA(LPCSTR path) {
  std::u16string w;
  if (!_FromA(path, w)) {
    SetLastError(path ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return _GetAttributes(w);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  return path ? _SetAttributes(path, attributes) : _Fail(ERROR_INVALID_PARAMETER);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  std::u16string w;
  if (!_FromA(path, w)) return _Fail(path ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
  return _SetAttributes(w, attributes);
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (!from || !to) return _Fail(ERROR_INVALID_PARAMETER);
  return _Copy(from, to, failIfExists);
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  std::u16string wf, wt;
  if (!from || !to) return _Fail(ERROR_INVALID_PARAMETER);
  if (!_FromA(from, wf) || !_FromA(to, wt)) return _Fail(ERROR_INVALID_NAME);
  return _Copy(wf, wt, failIfExists);
}

// The host names of a move's two paths; false (the error set) when either maps to none.
static bool _MoveNames(LPCWSTR from, LPCWSTR to, std::string& src, std::string& dst) {
  if (!from || !to) return _Fail(ERROR_INVALID_PARAMETER);
  src = _Host(_W(from));
  if (src.empty()) return false;
  dst = _Host(_W(to));
  return !dst.empty();
}

// Renames a host file; an entry of the new name is replaced only with replace, and never when it
// is a folder or read-only.
static BOOL _Move(const std::string& src, const std::string& dst, bool replace) {
  struct stat st;
  // A replacing move takes a link itself as the source. It refuses a destination that is a folder
  // or read-only, and rename then replaces the destination in one step.
  if (replace) {
    if (!_LStat(src, st)) return FALSE;
    if (::lstat(dst.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || _ReadOnly(st))) return _Fail(ERROR_ACCESS_DENIED);
    if (::rename(src.c_str(), dst.c_str()) != 0) return _Fail(_Error(errno, dst));
    return TRUE;
  }
  // A non-replacing move follows a source link only to check that it exists. RENAME_NOREPLACE
  // makes the check and the rename one step.
  if (!_Stat(src, st)) return FALSE;
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
  if (errno == EEXIST) return _Fail(ERROR_ALREADY_EXISTS);
  if (errno != EINVAL && errno != ENOSYS) return _Fail(_Error(errno, dst));
  // The file system cannot refuse to replace: check, then rename.
  if (::lstat(dst.c_str(), &st) == 0) return _Fail(ERROR_ALREADY_EXISTS);
  if (::rename(src.c_str(), dst.c_str()) != 0) return _Fail(_Error(errno, dst));
  return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  std::string src, dst;
  return _MoveNames(from, to, src, dst) && _Move(src, dst, false);
}

// The folder of a host file written to the disk (its entries: a rename in it).
static void _SyncFolder(const std::string& file) {
  size_t k = file.find_last_of('/');
  int dir = k == std::string::npos ? -1 : ::open(k == 0 ? "/" : file.substr(0, k).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  std::string src, dst;
  // Other flags are ignored, so a move to another device fails with ERROR_NOT_SAME_DEVICE.
  if (!_MoveNames(from, to, src, dst) || !_Move(src, dst, (flags & MOVEFILE_REPLACE_EXISTING) != 0)) return FALSE;
  if (flags & MOVEFILE_WRITE_THROUGH) _SyncFolder(dst);
  return TRUE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  std::u16string wf, wt;
  if (!from || !to) return _Fail(ERROR_INVALID_PARAMETER);
  if (!_FromA(from, wf) || !_FromA(to, wt)) return _Fail(ERROR_INVALID_NAME);
  return MoveFileExW((LPCWSTR)wf.c_str(), (LPCWSTR)wt.c_str(), flags);
}

BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID, LPVOID) {
  std::string src, dst;
  // Backups are not offered. The replacement is renamed onto the replaced file.
  if (backup) return _Fail(ERROR_INVALID_PARAMETER);
  if (!_MoveNames(replacement, replaced, src, dst)) return FALSE;
  struct stat old, st;
  if (::lstat(dst.c_str(), &old) != 0) return _Fail(_Error(errno, dst));
  // The file being replaced must be a regular file that is not read-only.
  if (!S_ISREG(old.st_mode) || _ReadOnly(old)) return _Fail(ERROR_ACCESS_DENIED);
  // The replacement, a regular file itself with no second name (whose mode it would change),
  // takes the replaced file's mode: its permissions and temporary attribute, never a set-id bit.
  const int fd = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return _Fail(errno == ELOOP ? ERROR_ACCESS_DENIED : _Error(errno, src));
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  // The mode is set through the checked descriptor, so the file examined is the one changed.
  const int e = !regular ? EACCES : ::fchmod(fd, old.st_mode & 01777) != 0 ? errno : 0;
  ::close(fd);
  if (e) return _Fail(_Error(e, src));
  if (::rename(src.c_str(), dst.c_str()) != 0) return _Fail(_Error(errno, dst));
  if (flags & REPLACEFILE_WRITE_THROUGH) _SyncFolder(dst);
  return TRUE;
}

BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID exclude, LPVOID reserved) {
  std::u16string wd, ws, wb;
  if (!replaced || !replacement) return _Fail(ERROR_INVALID_PARAMETER);
  if (!_FromA(replaced, wd) || !_FromA(replacement, ws) || (backup && !_FromA(backup, wb))) return _Fail(ERROR_INVALID_NAME);
  return ReplaceFileW((LPCWSTR)wd.c_str(), (LPCWSTR)ws.c_str(), backup ? (LPCWSTR)wb.c_str() : nullptr, flags, exclude,
                      reserved);
}

// Locks over open-file-description locks: they belong to the handle's descriptor, so two
// handles of one process conflict as those of two processes do, and they go with the process.
static BOOL _Lock(HANDLE file, short type, int command, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED at) {
  auto f = _File(file);
  if (!f) return FALSE;
  const uint64_t length = (uint64_t)bytesHigh << 32 | bytesLow;
  const uint64_t start = at ? ((uint64_t)at->OffsetHigh << 32 | at->Offset) : 0;
  // The range starts at the OVERLAPPED offset, which is required. A zero length, or a start past
  // INT64_MAX, is refused.
  if (!at || length == 0 || start > (uint64_t)INT64_MAX) return _Fail(ERROR_INVALID_PARAMETER);
  // A shared lock needs read access and an exclusive one needs write access, as fcntl requires.
  // Query-only handles have neither.
  if ((type == F_WRLCK && !f->canWrite) || (type == F_RDLCK && !f->canRead)) return _Fail(ERROR_ACCESS_DENIED);
  struct flock lk {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = (off_t)start;
  // Start 10 with length 0xFFFFFFFFFFFFFFFF exceeds INT64_MAX-10, so the lock runs to the end.
  lk.l_len = length > (uint64_t)INT64_MAX - start ? 0 : (off_t)length;  // 0: to the end, however far
  while (::fcntl(f->fd, command, &lk) != 0) {
    if (errno == EINTR) continue;
    // EAGAIN or EACCES from a non-waiting lock means another lock holds the range.
    return _Fail(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : _Error(errno, f->host));
  }
  return TRUE;
}

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped) {
  // FAIL_IMMEDIATELY uses the non-waiting F_OFD_SETLK. Without it, F_OFD_SETLKW waits until the
  // range is free.
  return _Lock(file, (flags & LOCKFILE_EXCLUSIVE_LOCK) ? F_WRLCK : F_RDLCK,
               (flags & LOCKFILE_FAIL_IMMEDIATELY) ? F_OFD_SETLK : F_OFD_SETLKW, bytesLow, bytesHigh, overlapped);
}

BOOL UnlockFileEx(HANDLE file, DWORD, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped) {
  // Unlocking a range that holds no lock still succeeds.
  return _Lock(file, F_UNLCK, F_OFD_SETLK, bytesLow, bytesHigh, overlapped);
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return _FindFirst(_W(pattern), data, _NextW);
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  std::u16string w;
  if (!_FromA(pattern, w)) {
    SetLastError(pattern ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return _FindFirst(w, data, _NextA);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) { return _FindNext(find, data, _NextW); }
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) { return _FindNext(find, data, _NextA); }

BOOL FindClose(HANDLE find) {
  // This frees the search and its gathered entries.
  return qvp::ReleaseHandle(qvp::Kind::FindFile, find) ? TRUE : _Fail(ERROR_INVALID_HANDLE);
}

DWORD GetTempPathW(DWORD capacity, LPWSTR buffer) {
  // The folder is made or checked on every call, before its fixed Windows path is returned.
  if (!_TempFolder()) return 0;
  return _Give(std::u16string(kTempPath), buffer, capacity);
}

DWORD GetTempPathA(DWORD capacity, LPSTR buffer) {
  if (!_TempFolder()) return 0;
  // The path is ASCII, so its UTF-8 form is also its ANSI form.
  return _Give(qvp::Utf16ToUtf8(kTempPath), buffer, capacity);
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (!path || !tempFileName) return _Fail(ERROR_INVALID_PARAMETER);
  std::u16string out;
  UINT n = _TempName(path, _W(prefix), unique, out, [](const std::u16string& s) { return s.size() < MAX_PATH; });
  // The name is copied only on success. The caller's buffer must hold MAX_PATH units, which fits
  // checked.
  if (n) std::memcpy(tempFileName, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
  return n;
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  std::u16string wp, wpre;
  if (!path || !tempFileName) return _Fail(ERROR_INVALID_PARAMETER);
  if (!_FromA(path, wp) || (prefix && !_FromA(prefix, wpre))) return _Fail(ERROR_INVALID_NAME);
  std::u16string out;
  // The fit is measured in ANSI bytes, because that is what the caller's buffer holds.
  UINT n = _TempName(wp, wpre, unique, out, [](const std::u16string& s) {
    std::string a;
    return _ToA(s, a) && a.size() < MAX_PATH;
  });
  std::string a;
  if (n && _ToA(out, a)) std::memcpy(tempFileName, a.c_str(), a.size() + 1);
  return n;
}

DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD capacity) {
  if (!longPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (GetFileAttributesA(longPath) == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    // A missing folder is reported as a missing file.
    SetLastError(e == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : e);
    return 0;
  }
  // Names are kept long: the short name is the name itself.
  return _Give(std::string(longPath), shortPath, capacity);
}

DWORD GetFullPathNameA(LPCSTR name, DWORD capacity, LPSTR buffer, LPSTR* filePart) {
  std::u16string w;
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!*name || !_FromA(name, w)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  size_t part;
  std::u16string full = _FullPath(w, &part);
  std::string a, head;
  if (!_ToA(full, a) || (part != std::u16string::npos && !_ToA(std::u16string_view(full).substr(0, part), head))) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  DWORD n = _Give(a, buffer, capacity);
  // filePart points into the caller's buffer at the byte length of the converted head, because in
  // code page 932 that differs from the UTF-16 index. It is set only when the whole name was
  // copied.
  if (n == a.size() && filePart) *filePart = part == std::u16string::npos ? nullptr : buffer + head.size();
  return n;
}

DWORD GetCurrentDirectoryA(DWORD capacity, LPSTR buffer) {
  std::u16string cur;
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    cur = g_curDir;
  }
  std::string a;
  if (!_ToA(cur, a)) return 0;
  // The current directory is copied under the lock and then handed out by the _Give size rules.
  return _Give(a, buffer, capacity);
}

UINT GetDriveTypeA(LPCSTR root) {
  std::u16string w;
  if (!root || !_FromA(root, w) || w.empty()) return DRIVE_NO_ROOT_DIR;
  for (auto& c : w)
    if (c == u'/') c = u'\\';
  // "C:", "C:\" and "C:/" all become "C:\". Anything longer on a drive, such as "C:\x", is not a
  // root.
  if (w.back() != u'\\') w += u'\\';
  bool unc = w.size() > 2 && w[0] == u'\\' && w[1] == u'\\';
  if (unc) {
    // "\\server\share\": exactly two names.
    size_t a = w.find(u'\\', 2), b = a == std::u16string::npos ? a : w.find(u'\\', a + 1);
    // For "\\srv\share\", a is 5 and b is 11, with b+1 equal to the size. a==2 rejects an empty
    // server and b==a+1 an empty share.
    if (a == std::u16string::npos || a == 2 || b == std::u16string::npos || b == a + 1 || b + 1 != w.size())
      return DRIVE_NO_ROOT_DIR;
  } else if (w.size() != 3 || !_IsLetter(w[0]) || w[1] != u':') {
    return DRIVE_NO_ROOT_DIR;
  }
  std::string host = qvp::MapPath(qvp::Utf16ToUtf8(w));
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DRIVE_NO_ROOT_DIR;
  // The root must map to an existing host folder. UNC roots are reported as remote and drive roots
  // as fixed.
  return unc ? DRIVE_REMOTE : DRIVE_FIXED;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  std::u16string w;
  if (!path) return _Fail(ERROR_INVALID_PARAMETER);
  if (!_FromA(path, w) || w.empty()) return _Fail(ERROR_INVALID_NAME);
  std::u16string full = _FullPath(w, nullptr);
  // The path must exist and be a folder; a link to a folder counts.
  DWORD attributes = _GetAttributes(full);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return _Fail(ERROR_DIRECTORY);
  // "C:\x\" becomes "C:\x", but the root "C:\" keeps its backslash.
  if (full.size() > 3 && full.back() == u'\\') full.pop_back();
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  g_curDir = full;
  return TRUE;
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCWSTR name) {
  auto f = _File(file);
  if (!f) return nullptr;
  if (name) {  // named mappings are not offered
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only the low byte is read, so higher section flags are ignored. PAGE_WRITECOPY needs only read
  // access.
  DWORD page = protect & 0xFF;
  bool writable = page == PAGE_READWRITE;
  if (page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!f->canRead || (writable && !f->canWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(_Error(errno, f->host));
    return nullptr;
  }
  uint64_t size = ((uint64_t)sizeHigh << 32) | sizeLow;
  uint64_t fileSize = (uint64_t)st.st_size;
  // A size of 0 means the file's size, and an empty file then has nothing to map.
  if (size == 0) size = fileSize;
  if (size == 0) {
    SetLastError(ERROR_FILE_INVALID);
    return nullptr;
  }
  if (size > fileSize) {
    // A writable mapping grows the file; a read-only one cannot reach past its end.
    if (!writable) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (::ftruncate(f->fd, (off_t)size) != 0) {
      SetLastError(_Error(errno, f->host));
      return nullptr;
    }
  }
  auto m = std::make_shared<MappingObj>();
  m->file = f;
  m->size = size;
  m->writable = writable;
  SetLastError(ERROR_SUCCESS);
  return qvp::NewHandle(qvp::Kind::Mapping, m);
}

// FILE_MAP_WRITE wins over FILE_MAP_COPY. A copy view gets private, writable pages whose changes
// never reach the file.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto m = qvp::Find<MappingObj>(qvp::Kind::Mapping, mapping);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  bool write = (access & FILE_MAP_WRITE) != 0;
  bool copy = !write && (access & FILE_MAP_COPY) != 0;
  if (!write && !copy && !(access & FILE_MAP_READ)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (write && !m->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  uint64_t offset = ((uint64_t)offsetHigh << 32) | offsetLow;
  // Offsets must be multiples of 64 KiB, which also meets mmap's page alignment.
  if (offset % 65536 != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  // For size 100000 at offset 65536, up to 34464 bytes may be asked for, and 0 means all of them.
  if (offset >= m->size || (bytes && bytes > m->size - offset)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  size_t length = bytes ? bytes : (size_t)(m->size - offset);
  int prot = PROT_READ | (write || copy ? PROT_WRITE : 0);
  void* p = ::mmap(nullptr, length, prot, copy ? MAP_PRIVATE : MAP_SHARED, m->file->fd, (off_t)offset);
  if (p == MAP_FAILED) {
    SetLastError(_Error(errno, m->file->host));
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // Registering the base lets UnmapViewOfFile find the length. The view holds the mapping and its
  // file open even after their handles are closed.
  Views()[(ULONG_PTR)p] = View{length, m};
  return p;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  std::shared_ptr<MappingObj> keep;  // the mapping may die with its last view, after the lock
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Views().find((ULONG_PTR)base);
  // Only the exact base address mmap gave is accepted; a pointer inside a view is not.
  if (it == Views().end()) return _Fail(ERROR_INVALID_ADDRESS);
  ::munmap((void*)base, it->second.length);
  keep = std::move(it->second.mapping);
  Views().erase(it);
  return TRUE;
}

}  // extern "C"
