// printhost: the print subsystem and an application in one command-line program.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"

namespace {

const char kUsage[] =
    "usage: printhost [--root DIR] COMMAND [options]\n"
    "commands:\n"
    "  install   create a printer for a model (installs the driver files)\n"
    "  printers  list the printers with model, driver and port\n"
    "  fonts     list the device fonts the driver offers for a printer\n"
    "  props     open a printer's property sheet headless and play a scripted user\n"
    "  print     print a page script through a graphics DLL of either build\n"
    "  devmode   write the device mode the driver works with for a printer\n"
    "  caps      list every device capability as an application receives it\n"
    "  upgrade   upgrade a printer's stored settings after a driver update\n"
    "  dump      list a printer byte stream as readable lines\n"
    "  demo      run the sample job in a temporary root (the default command)\n"
    "Each command takes --help. The default root is a per-user folder.\n";

std::string DefaultRoot() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/printhost";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/printhost";
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string root;
  while (!args.empty() && (args[0] == "--root" || args[0].rfind("--root=", 0) == 0)) {
    if (args[0] == "--root") {
      if (args.size() < 2) return host::Fail("--root needs a folder");
      root = args[1];
      args.erase(args.begin(), args.begin() + 2);
    } else {
      root = args[0].substr(7);
      args.erase(args.begin());
    }
  }
  if (args.empty()) args.push_back("demo");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string cmd = args[0];
  args.erase(args.begin());
  using Fn = int (*)(const std::vector<std::string>&);
  const std::map<std::string, Fn> commands = {
      {"install", host::CmdInstall},
      {"printers", host::CmdPrinters},
      {"demo", host::CmdDemo},
      {"dump", host::CmdDump},
      {"fonts", host::CmdFonts},
      {"props", host::CmdProps},
      {"print", host::CmdPrint},
      {"devmode", host::CmdDevmode},
      {"caps", host::CmdCaps},
      {"upgrade", host::CmdUpgrade},
  };
  auto it = commands.find(cmd);
  if (it == commands.end()) return host::Fail("unknown command '" + cmd + "' (see printhost --help)");
  bool wantsHelp = false;
  for (const auto& a : args) wantsHelp |= (a == "--help" || a == "-h");
  if (!wantsHelp && cmd != "dump") {
    if (root.empty() && cmd != "demo") root = DefaultRoot();
    // Only install creates a root; elsewhere a missing database is an error, not a fresh start.
    if (!root.empty() && cmd != "install" && cmd != "demo" && !std::filesystem::exists(root + "/platform.db"))
      return host::Fail("no platform database in " + root + " (install a printer first)");
    bool opened = root.empty() ? QvPlatformOpenTempRoot() : QvPlatformOpenRoot(root.c_str());
    if (!opened) return host::Fail(QvPlatformLastMessage());
    QvPlatformAddDllDirectory(host::BinDir().c_str());
  }
  int rc = it->second(args);
  // A command that went on past a failed allocation did not do all it was asked.
  if (rc == 0 && host::MemoryRanOut()) rc = host::Fail("the command could not finish");
  QvPlatformCloseRoot();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit, or a FIFO whose reader went away, makes a write fail with an error the
  // job reports, instead of a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  host::ArmAllocationFault();
  // No failure leaves printhost without its one line; what is open (a job, the root) ends in
  // order before the program does.
  int rc;
  try {
    rc = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    rc = host::Fail("not enough memory");
  } catch (const std::exception& e) {
    rc = host::Fail(e.what());
  } catch (...) {
    rc = host::Fail("an unexpected failure");
  }
  QvPlatformCloseRoot();
  return rc;
}
