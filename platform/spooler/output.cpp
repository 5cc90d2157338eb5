// Output files, of jobs and of the host's commands, under one rule: a symbolic link is followed
// (the file it leads to is written, the link stays); a device or a FIFO is written in place, a
// FIFO opened without blocking and given a bounded time to find its reader; a regular file (or
// a new one) gets its bytes through a temporary file beside it, renamed over it once whole, so
// that a half-written output never looks whole. A folder is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// The file a path stands for: where its symbolic links lead.
std::string _Real(const std::string& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(fs::path(path), ec);
  return ec ? path : real.string();
}

// Opens a device or FIFO for writing without waiting on it; a FIFO without a reader is tried
// again until the wait is over. -1 with errno on failure.
int _OpenInPlace(const std::string& real, bool fifo) {
  for (int waited = 0;; waited += kReaderPollMs) {
    int fd = ::open(real.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      // Writes wait for the reader as it reads.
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

bool Output::Open(const std::string& path, const std::string& shownName, bool makeFolders, const std::string& tag) {
  shown = shownName;
  real = _Real(path);
  std::error_code ec;
  if (makeFolders) fs::create_directories(fs::path(real).parent_path(), ec);
  struct stat st {};
  const bool exists = ::stat(real.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND, "cannot write " + shown + ": it is a folder");
  if (exists && !S_ISREG(st.st_mode)) {
    fd = _OpenInPlace(real, S_ISFIFO(st.st_mode));
    if (fd < 0) {
      int e = errno;
      if (e == ENXIO && S_ISFIFO(st.st_mode))
        return Fail(ErrorOf(e), "cannot write " + shown + ": no program reads the FIFO (waited " +
                                    std::to_string(kReaderWaitMs / 1000) + " seconds)");
      return Fail(ErrorOf(e), "cannot open " + shown + ": " + Reason(e));
    }
    return true;
  }
  tmp = real + ".~" + tag + ".tmp";
  fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int e = errno;
    tmp.clear();
    return Fail(ErrorOf(e), "cannot write " + shown + ": " + Reason(e));
  }
  return true;
}

bool Output::Write(const void* bytes, size_t n, int faultKind) {
  if (!WriteAll(fd, bytes, n, written, faultKind)) {
    int e = errno;
    return Fail(ErrorOf(e), "cannot write " + shown + ": " + Reason(e));
  }
  return true;
}

bool Output::Finish(const std::function<bool()>& record) {
  bool ok = true;
  if (!tmp.empty() && ::fsync(fd) != 0) ok = Fail(ErrorOf(errno), "cannot write " + shown + ": " + Reason(errno));
  if (::close(fd) != 0 && ok) ok = Fail(ErrorOf(errno), "cannot write " + shown + ": " + Reason(errno));
  fd = -1;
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
  bool ok = !shown.empty() && out.Open(shown, shown, false, std::to_string(::getpid())) &&
            out.Write(bytes, size, QV_FAULT_OUTPUT) && out.Finish(nullptr);
  if (!ok) SetMessage(shown.empty() ? "cannot write a file without a name" : out.cause);
  return ok ? TRUE : FALSE;
}

}  // extern "C"
