// Output files, of jobs and of the host's commands, under one rule: a symbolic link is followed
// (the file it leads to is written, the link stays); a device or a FIFO is written in place, a
// FIFO opened without blocking and given a bounded time to find its reader and to take each
// write; a regular file (or a new one) gets its bytes through a temporary file beside it, made
// under a name of its own (never through a link) with the mode of the file it replaces and
// renamed over it once whole, so that a half-written output never looks whole. A folder is
// refused.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/kernel/files.h"
#include "platform/platform.h"
#include "platform/spooler/spool.h"

namespace fs = std::filesystem;

namespace qvp::spl {
namespace {

long long g_faultLimit[3] = {-1, -1, -1};  // test faults: bytes a file of each kind may hold

constexpr int kReaderWaitMs = 5000;  // how long a FIFO is given to find its reader
constexpr int kReaderPollMs = 20;

constexpr int kMaxLinks = 40;  // links followed before a path is taken for a loop

// The file a path stands for, as the system finds it when the file is opened for writing: the
// folder's links and ".." in the order they come, then the name's own links, to a file that may
// not exist yet (a dangling link names the file to make). The path itself when its folder
// cannot be found, so that opening it gives the cause.
std::string _Real(const std::string& path) {
  std::string cur = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    const fs::path p(cur);
    const std::string name = p.filename().string();
    std::string parent = p.parent_path().string();
    if (parent.empty()) parent = ".";
    if (name.empty() || name == "." || name == "..") {
      char* r = ::realpath(cur.c_str(), nullptr);
      if (!r) return cur;
      std::string out = r;
      std::free(r);
      return out;
    }
    char* dir = ::realpath(parent.c_str(), nullptr);
    if (!dir) return cur;
    std::string folder = dir;
    std::free(dir);
    const std::string full = (folder == "/" ? folder : folder + "/") + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return full;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(full.c_str(), target, sizeof target - 1);
    if (n <= 0) return full;
    target[n] = 0;
    cur = target[0] == '/' ? std::string(target) : folder + "/" + target;
  }
  return path;  // a loop: opening it says so
}

// Whether a process of this id runs (or may run: one of another user).
bool _Alive(long pid) { return pid > 0 && (::kill((pid_t)pid, 0) == 0 || errno == EPERM); }

// Removes, in the folder of target, the files NAME.~PID[.K]SUFFIX of processes that no longer
// run: what a killed program left of its replacement of NAME.
void _RemoveLeftovers(const std::string& folder, const std::string& name, const std::string& suffix) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  const std::string head = name + ".~";
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.size() <= head.size() + suffix.size() || entry.compare(0, head.size(), head) != 0 ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string mid = entry.substr(head.size(), entry.size() - head.size() - suffix.size());
    char* end = nullptr;
    const long pid = std::strtol(mid.c_str(), &end, 10);
    if (mid.empty() || !(mid[0] >= '0' && mid[0] <= '9') || (*end && *end != '.')) continue;
    if (*end == '.' && (!end[1] || std::strspn(end + 1, "0123456789") != std::strlen(end + 1))) continue;
    if (pid == (long)::getpid() || _Alive(pid)) continue;
    ::unlinkat(::dirfd(d), entry.c_str(), 0);
  }
  ::closedir(d);
}

// Opens a device or FIFO for writing without waiting on it; a FIFO without a reader is tried
// again until the wait is over. -1 with errno on failure.
int _OpenInPlace(const std::string& real, bool fifo) {
  for (int waited = 0;; waited += kReaderPollMs) {
    int fd = ::open(real.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && fifo) return fd;  // each write waits a bounded time for the reader (Output::Write)
    if (fd >= 0) {
      // Writes to a device wait for it.
      int fl = ::fcntl(fd, F_GETFL);
      if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
      }
      return fd;
    }
    if (errno == EINTR) continue;
    if (!fifo || errno != ENXIO || waited >= kReaderWaitMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPollMs));
  }
}

}  // namespace

std::string Reason(int e) {
  std::string s = std::generic_category().message(e);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && (s.size() < 2 || !(s[1] >= 'A' && s[1] <= 'Z'))) s[0] += 'a' - 'A';
  return s;
}

DWORD ErrorOf(int e) {
  switch (e) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENXIO:
    case EPIPE: return ERROR_NO_DATA;
    default: return ERROR_WRITE_FAULT;
  }
}

int NewFileBeside(const std::string& target, const std::string& suffix, std::string& tmp) {
  const fs::path t(target);
  std::string folder = t.parent_path().string();
  if (folder.empty()) folder = ".";
  const std::string name = t.filename().string();
  _RemoveLeftovers(folder, name, suffix);
  // The mode of the file replaced (its permissions and temporary attribute, never a set-id bit);
  // a new file's comes from the umask.
  struct stat st {};
  const bool replaces = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const std::string base = target + ".~" + std::to_string((long long)::getpid());
  for (int k = 0; k < 100; ++k) {
    tmp = base + (k ? "." + std::to_string(k) : std::string()) + suffix;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;  // this process's own, or something planted: another name
    if (fd < 0) break;
    if (replaces && ::fchmod(fd, st.st_mode & 01777) != 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      tmp.clear();
      errno = e;
      return -1;
    }
    return fd;
  }
  const int e = errno;
  tmp.clear();
  errno = e;
  return -1;
}

bool WriteAll(int fd, const void* p, size_t n, long long& done, int kind) {
  const char* b = (const char*)p;
  while (n > 0) {
    size_t want = n;
    long long limit = kind >= 0 && kind < 3 ? g_faultLimit[kind] : -1;
    if (limit >= 0) {
      if (done >= limit) {
        errno = ENOSPC;
        return false;
      }
      if ((long long)want > limit - done) want = (size_t)(limit - done);
    }
    ssize_t w = ::write(fd, b, want);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    b += w;
    n -= (size_t)w;
    done += w;
  }
  return true;
}

bool Output::Fail(DWORD err, std::string why) {
  error = err;
  cause = std::move(why);
  return false;
}

// Whether a real host path is one of the platform's own files: its database (with its journal
// and the new databases of starting programs) and its spool folder, which no output reaches,
// through a link either.
static bool _PlatformFile(const std::string& real) {
  char* r = ::realpath(QvPlatformRoot(), nullptr);
  if (!r) return false;
  const std::string root = r;
  std::free(r);
  if (real.compare(0, root.size() + 1, root + "/") != 0) return false;
  const std::string rest = real.substr(root.size() + 1);
  const std::string top = rest.substr(0, rest.find('/'));
  return top.compare(0, 11, "platform.db") == 0 || top == "spool";
}

bool Output::Open(const std::string& path, const std::string& shownName, bool makeFolders) {
  shown = shownName;
  std::error_code ec;
  if (makeFolders) fs::create_directories(fs::path(path).parent_path(), ec);
  real = _Real(path);
  if (_PlatformFile(real)) return Fail(ERROR_ACCESS_DENIED, "cannot write " + shown + ": it is a file of the platform");
  struct stat st {};
  const bool exists = ::stat(real.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND, "cannot write " + shown + ": it is a folder");
  if (exists && !S_ISREG(st.st_mode)) {
    fifo = S_ISFIFO(st.st_mode);
    fd = _OpenInPlace(real, fifo);
    if (fd < 0) {
      int e = errno;
      if (e == ENXIO && S_ISFIFO(st.st_mode))
        return Fail(ErrorOf(e), "cannot write " + shown + ": no program reads the FIFO (waited " +
                                    std::to_string(kReaderWaitMs / 1000) + " seconds)");
      return Fail(ErrorOf(e), "cannot open " + shown + ": " + Reason(e));
    }
    return true;
  }
  fd = NewFileBeside(real, ".tmp", tmp);
  if (fd < 0) {
    int e = errno;
    return Fail(ErrorOf(e), "cannot write " + shown + ": " + Reason(e));
  }
  return true;
}

bool Output::Write(const void* bytes, size_t n, int faultKind) {
  const char* b = (const char*)bytes;
  for (;;) {
    const long long before = written;
    if (WriteAll(fd, b, n, written, faultKind)) return true;
    const int e = errno;
    b += written - before;
    n -= (size_t)(written - before);
    if (!fifo || (e != EAGAIN && e != EWOULDBLOCK))
      return Fail(ErrorOf(e), "cannot write " + shown + ": " + Reason(e));
    // A FIFO whose reader stopped taking bytes is given the same bounded time as one without.
    pollfd p{fd, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, kReaderWaitMs);
    while (r < 0 && errno == EINTR);
    if (r == 0)
      return Fail(ERROR_NO_DATA, "cannot write " + shown + ": the program reading the FIFO stopped taking bytes (waited " +
                                     std::to_string(kReaderWaitMs / 1000) + " seconds)");
    if (r < 0) return Fail(ErrorOf(errno), "cannot write " + shown + ": " + Reason(errno));
  }
}

// The temporary file is not synced before its rename: the rename alone keeps the name on the
// old file or the whole new one for every reader and against a killed program; an output is
// made again from its document, so a power loss is not waited for (the database is).
bool Output::Finish(const std::function<bool()>& record) {
  bool ok = true;
  if (::close(fd) != 0) ok = Fail(ErrorOf(errno), "cannot write " + shown + ": " + Reason(errno));
  fd = -1;
  // A job that ran out of memory anywhere is not whole: it is not delivered.
  if (ok && QvPlatformMemoryRanOut()) ok = Fail(ERROR_NOT_ENOUGH_MEMORY, "not enough memory: the job is not delivered");
  if (ok && record && !record())
    ok = Fail(ERROR_CANTWRITE, std::string(tmp.empty() ? "the job was sent but cannot be recorded: " : "the job cannot be recorded: ") +
                                   Message());
  if (ok && !tmp.empty() && ::rename(tmp.c_str(), real.c_str()) != 0) ok = Fail(ErrorOf(errno), "cannot write " + shown + ": " + Reason(errno));
  if (ok) tmp.clear();
  return ok;
}

Output::~Output() {
  if (fd >= 0) ::close(fd);
  if (!tmp.empty()) ::unlink(tmp.c_str());
}

}  // namespace qvp::spl

using namespace qvp;
using namespace qvp::spl;

extern "C" {

void QvPlatformSetFileFault(int kind, long long limit) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (kind >= 0 && kind < 3) g_faultLimit[kind] = limit < 0 ? -1 : limit;
}

BOOL QvPlatformCheckOutput(const char* path) {
  if (!path || !*path) {
    SetMessage("cannot write a file without a name");
    return FALSE;
  }
  const std::string shown = path, real = _Real(shown);
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      SetMessage("cannot write " + shown + ": it is a folder");
      return FALSE;
    }
    if (!S_ISREG(st.st_mode)) return TRUE;  // written in place
  }
  // A regular or new file is made beside the file it replaces.
  const std::string dir = fs::path(real).parent_path().string();
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetMessage("cannot write " + shown + ": no folder " + dir);
    return FALSE;
  }
  if (::access(dir.c_str(), W_OK) != 0) {
    SetMessage("cannot write " + shown + ": the folder " + dir + " is not writable");
    return FALSE;
  }
  return TRUE;
}

BOOL QvPlatformWriteOutput(const char* path, const void* bytes, size_t size) {
  Output out;
  const std::string shown = path ? path : "";
  bool ok = !shown.empty() && out.Open(shown, shown, false) &&
            out.Write(bytes, size, QV_FAULT_OUTPUT) && out.Finish(nullptr);
  if (!ok) SetMessage(shown.empty() ? "cannot write a file without a name" : out.cause);
  return ok ? TRUE : FALSE;
}

void QvPlatformRemoveLeftovers(const char* target, const char* suffix) {
  if (!target || !*target || !suffix) return;
  try {
    const fs::path t(target);
    const std::string folder = t.parent_path().string();
    _RemoveLeftovers(folder.empty() ? "." : folder, t.filename().string(), suffix);
  } catch (...) {
  }
}

int QvPlatformNewFileBeside(const char* target, const char* suffix, char* tmp, size_t capacity) {
  if (!target || !*target || !suffix || !tmp || !capacity) {
    errno = EINVAL;
    return -1;
  }
  try {
    std::string name;
    const int fd = NewFileBeside(target, suffix, name);
    if (fd < 0) return -1;
    if (name.size() >= capacity) {
      ::close(fd);
      ::unlink(name.c_str());
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(tmp, name.c_str(), name.size() + 1);
    return fd;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

}  // extern "C"
