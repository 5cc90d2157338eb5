// printhost install and printers: drivers and printers of the platform root.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace host {
namespace {

const char kInstallHelp[] =
    "usage: printhost [--root DIR] install --model MODEL --name NAME [--port PORT]\n"
    "Installs the driver files of both builds into the printer-driver folder and creates the printer.\n"
    "MODEL is VRL-A1 to VRL-A4 or the model's whole name. PORT is a Windows path of the file that\n"
    "receives the printer's output (default C:\\PORTS\\NAME.PRN).\n";

const char kPrintersHelp[] =
    "usage: printhost [--root DIR] printers\n"
    "Lists the printers with their model, driver and port.\n";

struct BuildFiles {
  DWORD version;          // 2: NT 4.0, 1: NT 3.51
  const char* folder;
  const char* draw;
  const char* prop;
  const char* tagFolder;  // where this build's UI DLL looks for the tag-data library
  const char* companion;  // the user-mode companion of a kernel-mode graphics DLL, or NULL
};
constexpr BuildFiles kBuilds[] = {
    {2, "2", "QVDRAW40.DLL", "QVPROP40.DLL", "\\2", "QVUMDRV4.DLL"},
    {1, "1", "QVDRAW35.DLL", "QVPROP35.DLL", "", nullptr},
};
// The maker's tag-data library (the watermark store) and form-overlay DLL, shipped with the
// driver files.
constexpr const char* kTagLibrary = "QVTAGLIB.DLL";
constexpr const char* kFormLibrary = "QVFORMOV.DLL";

// 1 when the two files hold the same bytes.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(64 * 1024), bb(64 * 1024);
  while (fa && fb) {
    fa.read(ba.data(), (std::streamsize)ba.size());
    fb.read(bb.data(), (std::streamsize)bb.size());
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), (size_t)fa.gcount()) != 0) return false;
  }
  return fa.eof() && fb.eof();
}

// Copies a file whole into a new file beside `to` (synced), named in tmp; false with the
// system's cause.
bool CopyWhole(const std::string& from, const std::string& to, std::string& tmp, std::string& why) {
  tmp.clear();
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    why = "cannot read it: " + ErrnoText(errno);
    return false;
  }
  char name[4096];
  int out = QvPlatformNewFileBeside(to.c_str(), ".new", name, sizeof name);
  if (out < 0) {
    why = ErrnoText(errno);
    ::close(in);
    return false;
  }
  tmp = name;
  std::vector<char> block(64 * 1024);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "cannot read it: " + ErrnoText(errno);
      ok = false;
    }
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, block.data() + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        why = ErrnoText(w < 0 ? errno : EIO);
        ok = false;
      }
      done += w > 0 ? w : 0;
    }
    if (!ok) break;
  }
  if (ok && ::fsync(out) != 0) why = ErrnoText(errno), ok = false;
  if (::close(out) != 0 && ok) why = ErrnoText(errno), ok = false;
  ::close(in);
  return ok;
}

// Installs a file: one that is already the same stays; another is replaced by a new file
// renamed over it, so that a program that has the old one mapped keeps it whole.
bool CopyIntoRoot(const std::string& from, const std::string& winTo, std::string& error) {
  char host[4096];
  if (!QvPlatformMapPath(winTo.c_str(), host, sizeof host)) {
    error = "cannot map " + winTo;
    return false;
  }
  std::error_code ec;
  fs::create_directories(fs::path(host).parent_path(), ec);
  if (fs::is_regular_file(host, ec) && SameFile(from, host)) {
    QvPlatformRemoveLeftovers(host, ".new");
    return true;
  }
  std::string tmp, why;
  bool ok = CopyWhole(from, host, tmp, why);
  if (ok && ::rename(tmp.c_str(), host) != 0) why = ErrnoText(errno), ok = false;
  if (!ok) {
    if (!tmp.empty()) ::unlink(tmp.c_str());
    error = "cannot copy " + from + " to " + host + ": " + why;
  }
  return ok;
}

std::string DriverDirectory() {
  BYTE buf[1024] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &needed)) return {};
  return Narrow((const char16_t*)buf);
}

std::string PortName(const std::string& printer) {
  std::string safe;
  for (char c : printer) safe += (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') ? '_' : c;
  return "C:\\PORTS\\" + safe + ".PRN";
}

// Why the last platform call failed: the platform's message, else the error's text.
std::string Cause(DWORD e) {
  std::string why = QvPlatformLastMessage();
  if (why.empty()) why = QvPlatformErrorText(e);
  return why + " (error " + std::to_string(e) + ")";
}

std::string EnumFailure() {
  std::string why = QvPlatformLastMessage();
  return "cannot list the printers (error " + std::to_string(GetLastError()) + ")" + (why.empty() ? "" : ": " + why);
}

}  // namespace

int CmdInstall(const std::vector<std::string>& argv) {
  Args a;
  std::string error;
  if (!ParseArgs(argv, {"--help", "-h"}, {"--model", "--name", "--port"}, a, error)) return Usage(kInstallHelp, error);
  if (a.Has("--help") || a.Has("-h")) {
    std::fputs(kInstallHelp, stdout);
    return 0;
  }
  if (!Needs(a, "install", {"--model", "--name"}, 0, 0, "", error)) return Usage(kInstallHelp, error);
  Model model;
  if (!FindModel(a.Get("--model"), model, error)) return Fail(error);
  std::string name = a.Get("--name");
  const size_t length = Wide(name).size();
  if (length == 0 || length > 220) return Fail("a printer name must have 1 to 220 characters");
  // The spooler's rule, read before the root is made.
  if (name.find_first_of("\\,") != std::string::npos)
    return Fail("a printer name holds no comma or backslash, not '" + name + "'");
  if (a.Has("--port") && a.Get("--port").empty()) return Fail("--port needs a port name");
  if (!OpenRoot(error)) return Fail(error);

  std::string dir = DriverDirectory();
  if (dir.empty()) return Fail("the spooler gives no printer-driver folder");
  std::u16string wName = Wide(model.name), wEnv = u"Windows NT x86";
  for (const BuildFiles& b : kBuilds) {
    std::string draw = dir + "\\" + b.folder + "\\" + b.draw;
    std::string prop = dir + "\\" + b.folder + "\\" + b.prop;
    std::string tag = dir + b.tagFolder + "\\" + kTagLibrary;
    std::string forms = dir + b.tagFolder + "\\" + kFormLibrary;
    if (!CopyIntoRoot(BinDir() + "/" + b.draw, draw, error) || !CopyIntoRoot(BinDir() + "/" + b.prop, prop, error) ||
        !CopyIntoRoot(BinDir() + "/" + kTagLibrary, tag, error) ||
        !CopyIntoRoot(BinDir() + "/" + kFormLibrary, forms, error) ||
        (b.companion &&
         !CopyIntoRoot(BinDir() + "/" + b.companion, dir + "\\" + b.folder + "\\" + b.companion, error)))
      return Fail(error);
  }
  // The drivers, the printer, its property record, companion and device mode are stored in one
  // change: a printer appears only whole, even when install is killed on the way.
  if (!QvPlatformBeginChange()) return Fail(std::string("cannot install the driver: ") + QvPlatformLastMessage());
  auto failed = [](const std::string& what) {
    const std::string why = Cause(GetLastError());
    QvPlatformEndChange(FALSE);
    return Fail(what + ": " + why);
  };
  for (const BuildFiles& b : kBuilds) {
    std::u16string wDraw = Wide(dir + "\\" + b.folder + "\\" + b.draw), wProp = Wide(dir + "\\" + b.folder + "\\" + b.prop);
    DRIVER_INFO_2W info = {};
    info.cVersion = b.version;
    info.pName = wName.data();
    info.pEnvironment = wEnv.data();
    info.pDriverPath = wDraw.data();
    info.pDataFile = wDraw.data();
    info.pConfigFile = wProp.data();
    if (!AddPrinterDriverW(nullptr, 2, (LPBYTE)&info)) return failed("cannot install the driver");
  }

  std::string port = a.Get("--port", PortName(name));
  std::u16string wPrinter = Wide(name), wPort = Wide(port), wProc = u"WinPrint", wType = u"RAW";
  PRINTER_INFO_2W p = {};
  p.pPrinterName = wPrinter.data();
  p.pPortName = wPort.data();
  p.pDriverName = wName.data();
  p.pPrintProcessor = wProc.data();
  p.pDatatype = wType.data();
  HANDLE h = AddPrinterW(nullptr, 2, (LPBYTE)&p);
  bool completes = false;
  if (!h) {
    DWORD e = GetLastError();
    // A printer of this name whose set-up never finished (by an older program that was
    // stopped half-way) is completed; a whole one is left alone.
    if (e != ERROR_PRINTER_ALREADY_EXISTS) return failed("cannot create the printer");
    if (PrinterIsWhole(wPrinter)) {
      QvPlatformEndChange(FALSE);
      return Fail("a printer named '" + name + "' exists already");
    }
    completes = true;
  } else {
    ClosePrinter(h);
  }
  // The spooler's initialise event writes the property record; the default device mode is kept.
  if (!InitializePrinter(wPrinter, error)) {
    QvPlatformEndChange(FALSE);
    return Fail("cannot set up the printer: " + error);
  }
  // A step that got over a failed allocation may have stored less than the whole printer.
  if (MemoryRanOut()) {
    QvPlatformEndChange(FALSE);
    return Fail("cannot install the printer: not enough memory");
  }
  if (!QvPlatformEndChange(TRUE)) return Fail("cannot install the printer: " + Cause(GetLastError()));
  if (completes) {
    std::printf("completed the set-up of printer '%s', which an earlier install left unfinished\n", name.c_str());
    return 0;
  }
  std::printf("installed printer '%s' for model %s, port %s\n", name.c_str(), model.name.c_str(), port.c_str());
  return 0;
}

int CmdPrinters(const std::vector<std::string>& argv) {
  Args a;
  std::string error;
  if (!ParseArgs(argv, {"--help", "-h"}, {}, a, error)) return Usage(kPrintersHelp, error);
  if (a.Has("--help") || a.Has("-h")) {
    std::fputs(kPrintersHelp, stdout);
    return 0;
  }
  if (!Needs(a, "printers", {}, 0, 0, "", error)) return Usage(kPrintersHelp, error);
  if (!OpenRoot(error)) return Fail(error);
  DWORD needed = 0, count = 0;
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return Fail(EnumFailure());
  std::vector<BYTE> buf(needed ? needed : 1);
  if (needed && !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count))
    return Fail(EnumFailure());
  if (count == 0) {
    std::printf("no printers\n");
    return 0;
  }
  auto* info = (PRINTER_INFO_2W*)buf.data();
  std::printf("%-24s %-8s %-26s %s\n", "PRINTER", "MODEL", "DRIVER", "PORT");
  for (DWORD i = 0; i < count; ++i) {
    std::string driver = Narrow(info[i].pDriverName);
    size_t k = driver.find("VRL-");
    std::string model = k == std::string::npos ? "?" : driver.substr(k, driver.find(' ', k) - k);
    std::printf("%-24s %-8s %-26s %s\n", Narrow(info[i].pPrinterName).c_str(), model.c_str(), driver.c_str(),
                Narrow(info[i].pPortName).c_str());
  }
  return 0;
}

}  // namespace host
