// printhost run through the shell, and private folders for its roots and files.
#include "tests/support/hostrun.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace qvtest {

HostRun Host(const std::string& args) {
  std::string cmd = std::string(QV_BIN_DIR) + "/printhost " + args + " 2>&1";
  HostRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 512> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string PrivateDir(const std::string& tag) {
  std::string name = ::testing::TempDir();
  if (!name.empty() && name.back() != '/') name += '/';
  name += tag + ".XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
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
  had_ = saved != nullptr;
  if (saved) user_ = saved;
}

KeepUser::~KeepUser() {
  if (had_) setenv("USER", user_.c_str(), 1);
  else unsetenv("USER");
}

}  // namespace qvtest
