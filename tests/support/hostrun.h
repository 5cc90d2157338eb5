// printhost run as a person runs it, and folders of a test's own for what it writes.
#pragma once
#include <string>

namespace qvtest {

// Set in the sanitizer build, where seeded tests run a small sample of their cases.
#if defined(QV_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct HostRun {
  int status;       // the exit code, -1 when printhost did not exit normally
  std::string out;  // stdout and stderr together
};

// Runs bin/printhost with the arguments, a shell command line.
HostRun Host(const std::string& args);
// Runs a whole shell command line (printhost under a limit, in a namespace ...), its standard
// error with its output.
HostRun Shell(const std::string& command);

// printhost's standard output and standard error apart.
struct HostSplitRun {
  int status;
  std::string out, err;
};
// Runs bin/printhost with the arguments under the environment assignments env ("A=1 B=2").
HostSplitRun HostSplit(const std::string& args, const std::string& env = "");
// The peak memory in KB of printhost run with the arguments, in a child process of its own so
// that no earlier run counts (a sanitizer keeps no freed memory there); -1 when it fails.
long HostPeakKB(const std::string& args);

// A new folder under the test temporary directory, made exclusively: runs of the same test at
// the same time (other build folders, other checkouts) never share one. Empty on failure.
std::string PrivateDir(const std::string& tag);

// Removes a folder made by PrivateDir, quietly.
void RemoveDir(const std::string& dir);

// Keeps the USER of the environment (printhost's user) and puts it back when it goes.
class KeepUser {
 public:
  KeepUser();
  ~KeepUser();
  KeepUser(const KeepUser&) = delete;
  KeepUser& operator=(const KeepUser&) = delete;

 private:
  std::string user_;
  bool had_;
};

}  // namespace qvtest
