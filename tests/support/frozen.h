// A folder that takes no new file while the object lives, as on a read-only file system.
#pragma once
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qvtest {

// Its write bits are taken away, or for the superuser (whom modes do not bind) its immutable
// flag is set; held tells whether a new file is refused there.
struct FrozenFolder {
  explicit FrozenFolder(const std::string& dir) : path(dir) {
    if (::geteuid() != 0) {
      ::chmod(path.c_str(), 0555);
    } else if ((fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY)) >= 0) {
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
    }
    const std::string probe = path + "/probe";
    const int f = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    held = f < 0;
    if (f >= 0) {
      ::close(f);
      ::unlink(probe.c_str());
    }
  }
  ~FrozenFolder() { Thaw(); }
  void Thaw() {
    if (fd >= 0) {
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd);
      fd = -1;
    }
    ::chmod(path.c_str(), 0755);
  }
  std::string path;
  int fd = -1;
  bool held = false;
};

}  // namespace qvtest
