// printhost: the print subsystem and an application in one command-line program.
#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <exception>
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
    "Each command takes --help. --root goes before or after the command; the default root is\n"
    "$XDG_DATA_HOME/printhost, or ~/.local/share/printhost.\n";

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // --root is taken before or after the command; nothing is opened before the command has read
  // its whole command line.
  std::string root;
  bool rootGiven = false;
  for (size_t i = 0; i < args.size();) {
    const bool bare = args[i] == "--root", joined = args[i].rfind("--root=", 0) == 0;
    if (!bare && !joined) {
      ++i;
      continue;
    }
    const std::string given = bare ? (i + 1 < args.size() ? args[i + 1] : "") : args[i].substr(7);
    if (given.empty()) return host::Fail("--root needs a folder");
    if (rootGiven) return host::Fail("--root is given twice");
    root = given;
    rootGiven = true;
    args.erase(args.begin() + (long)i, args.begin() + (long)i + (bare ? 2 : 1));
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
  host::ChooseRoot(root, cmd);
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
  // Page-sized bitmaps and their bands come and go many times a page: blocks up to 8 MB are
  // kept for reuse instead of being mapped afresh (and faulted in) each time.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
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
