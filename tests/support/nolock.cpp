// The fcntl of a test program that refuses locks under a folder (tests/support/nolock.h).
#include "tests/support/nolock.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The refused folder, trailing slashes stripped; _Under compares every lock request's path against
// it.
char g_folder[4096];
// Set false while g_folder is rewritten and true only afterwards, so fcntl skips the path check
// during the change.
std::atomic<bool> g_refusing{false};

using Fcntl = int (*)(int, int, ...);

Fcntl _Real() {
  // Looked up once: the next fcntl in symbol order, the one this definition shadows.
  static const Fcntl real = (Fcntl)::dlsym(RTLD_NEXT, "fcntl");
  return real;
}

// Whether the descriptor's file lies under the refused folder.
bool _Under(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  const size_t k = std::strlen(g_folder);
  // The prefix must end at a slash or the path's end: folder "/srv/x" matches "/srv/x/f" but not
  // "/srv/xy".
  return std::strncmp(path, g_folder, k) == 0 && (path[k] == '/' || path[k] == 0);
}

}  // namespace

namespace qvtest {

void RefuseLocksUnder(const std::string& hostFolder) {
  g_refusing = false;
  std::snprintf(g_folder, sizeof g_folder, "%s", hostFolder.c_str());
  size_t k = std::strlen(g_folder);
  while (k > 1 && g_folder[k - 1] == '/') g_folder[--k] = 0;
  // An empty name leaves k at 0, refusing nothing; "/" keeps k at 1.
  g_refusing = k > 0;
}

}  // namespace qvtest

extern "C" __attribute__((visibility("default"))) int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  // Only the open-file-description set commands (F_OFD_SETLK, F_OFD_SETLKW) are refused; every
  // other command passes through.
  if ((cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW) && g_refusing && _Under(fd)) {
    errno = ENOLCK;
    return -1;
  }
  return _Real()(fd, cmd, arg);
}
