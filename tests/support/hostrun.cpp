// printhost run through the shell, and private folders for its roots and files.
#include "tests/support/hostrun.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace qvtest {

namespace {
// Runs a shell command line; its exit code, -1 when it did not exit normally, and its output.
int ShellOut(const std::string& cmd, std::string& out) {
  // popen runs the line through the shell with its standard output readable here; when the process
  // cannot be started, -1 comes back and out is left as it was.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::array<char, 512> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // pclose waits for the shell and yields its wait status; a process ended by a signal is not
  // WIFEXITED, so it is reported as -1, the same as a failed pclose.
  int st = pclose(p);
  return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
}  // namespace

HostRun Host(const std::string& args) { return Shell(std::string(QV_BIN_DIR) + "/printhost " + args); }

HostRun Shell(const std::string& command) {
  HostRun r{-1, {}};
  // 2>&1 sends standard error into the same pipe, so out holds both streams interleaved as they
  // were written.
  r.status = ShellOut(command + " 2>&1", r.out);
  return r;
}

HostSplitRun HostSplit(const std::string& args, const std::string& env) {
  HostSplitRun r{-1, {}, {}};
  // The pipe carries only standard output, so standard error goes to a file in a folder of this
  // call's own; without that folder the result stays at status -1 with both texts empty.
  const std::string dir = PrivateDir("printhost.stderr");
  if (dir.empty()) return r;
  const std::string errFile = dir + "/err";
  r.status = ShellOut((env.empty() ? "" : "env " + env + " ") + std::string(QV_BIN_DIR) + "/printhost " + args + " 2>'" +
                       errFile + "'",
                   r.out);
  // When the file was never written, err stays empty.
  if (FILE* f = std::fopen(errFile.c_str(), "rb")) {
    std::array<char, 512> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) r.err.append(buf.data(), n);
    std::fclose(f);
  }
  RemoveDir(dir);
  return r;
}

long HostPeakKB(const std::string& args) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  const pid_t pid = fork();
  // The child runs printhost itself, so RUSAGE_CHILDREN there covers only the processes this one
  // run waited for. -2 marks a zero exit before the measurement replaces it; a failed run sends
  // -1.
  if (pid == 0) {
    close(fd[0]);
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    long kb = Host(args).status == 0 ? -2 : -1;
    rusage ru{};
    if (kb == -2 && getrusage(RUSAGE_CHILDREN, &ru) == 0) kb = ru.ru_maxrss;
    if (write(fd[1], &kb, sizeof kb) != (ssize_t)sizeof kb) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  long kb = -1;
  // A failed fork, or a child that died before writing all of kb, gives -1.
  if (pid < 0 || read(fd[0], &kb, sizeof kb) != (ssize_t)sizeof kb) kb = -1;
  close(fd[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return kb;
}

std::string PrivateDir(const std::string& tag) {
  std::string name = ::testing::TempDir();
  if (!name.empty() && name.back() != '/') name += '/';
  name += tag + ".XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  // mkdtemp replaces the six X's in place and creates the folder, failing rather than reusing a
  // name that already exists.
  if (!mkdtemp(buf.data())) return {};
  return std::string(buf.data());
}

void RemoveDir(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

KeepUser::KeepUser() {
  const char* saved = getenv("USER");
  // had_ keeps an unset USER apart from an empty one, so the destructor restores exactly the state
  // it found.
  had_ = saved != nullptr;
  if (saved) user_ = saved;
}

KeepUser::~KeepUser() {
  if (had_) setenv("USER", user_.c_str(), 1);
  else unsetenv("USER");
}

}  // namespace qvtest
