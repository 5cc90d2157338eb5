// printhost demo: the sample job on a default printer in a temporary root.
#include <cstdio>

#include "host/host.h"
#include "platform/platform.h"

namespace host {

int CmdDemo(const std::vector<std::string>& argv) {
  Args a;
  std::string error;
  if (!ParseArgs(argv, {"--help", "-h"}, {}, a, error)) return Fail(error);
  if (a.Has("--help") || a.Has("-h")) {
    std::puts("usage: printhost [--root DIR] demo\n"
              "Installs a VRL-A1 printer in a temporary root (or DIR) and lists the printers.");
    return 0;
  }
  std::printf("platform root: %s\n", QvPlatformRoot());
  int rc = CmdInstall({"--model", "VRL-A1", "--name", "VRL-A1 Demo"});
  if (rc != 0) return rc;
  return CmdPrinters({});
}

}  // namespace host
