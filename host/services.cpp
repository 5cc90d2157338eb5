// printhost caps and upgrade, and the print subsystem's part of installing a printer: the
// user-interface DLL's answers to applications and to the spooler outside the property sheets.
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/print.h"
#include "platform/platform.h"
#include "platform/user/winddiui.h"

namespace host {
namespace {

const char kCapsHelp[] =
    "usage: printhost [--root DIR] caps --printer NAME [--build nt40|nt35] [--devmode FILE]\n"
    "Asks the user-interface DLL of the build (default nt40) every device capability as an\n"
    "application does (the count first, then the list into a buffer of that size) and prints the\n"
    "answers. FILE holds a device mode whose settings the answers are for.\n";

const char kUpgradeHelp[] =
    "usage: printhost [--root DIR] upgrade --printer NAME\n"
    "Hands the printer to the NT 4.0 user-interface DLL's upgrade after a driver update: a property\n"
    "record or device mode stored by an older driver is carried into the current layout, a missing\n"
    "property record is written. A printer already upgraded stays as it is.\n";

// Signatures of the user-interface DLL's exports as they are looked up by name:
// DrvDeviceCapabilities, DrvPrinterEvent, DrvConvertDevMode and DrvUpgradePrinter.
typedef DWORD (*DevCapsFn)(HANDLE, PWSTR, WORD, PVOID, PDEVMODEW);
typedef BOOL (*PrinterEventFn)(LPWSTR, INT, DWORD, LPARAM);
typedef BOOL (*ConvertFn)(LPWSTR, PDEVMODEW, PDEVMODEW, PLONG, DWORD);
typedef BOOL (*UpgradeFn)(DWORD, LPBYTE);

// What DrvDeviceCapabilities gives for an index it does not answer; CmdCaps prints it as -1 and
// asks no list for it.
constexpr DWORD kFailed = (DWORD)-1;

// One capability asked by CmdCaps; entryBytes sizes the buffer of the second ask. For example,
// DC_PAPERNAMES answering 5 gets 5 × 128 = 640 bytes, that is 64 UTF-16 units a name.
struct CapName {
  WORD index;
  const char* name;
  size_t entryBytes;  // bytes of one entry of a list answer, 0 for a value
};
// The order of this table is the order of the printed answers.
constexpr CapName kCaps[] = {
    {DC_FIELDS, "DC_FIELDS", 0},        {DC_PAPERS, "DC_PAPERS", 2},
    {DC_PAPERSIZE, "DC_PAPERSIZE", 8},  {DC_MINEXTENT, "DC_MINEXTENT", 0},
    {DC_MAXEXTENT, "DC_MAXEXTENT", 0},  {DC_BINS, "DC_BINS", 2},
    {DC_DUPLEX, "DC_DUPLEX", 0},        {DC_SIZE, "DC_SIZE", 0},
    {DC_EXTRA, "DC_EXTRA", 0},          {DC_VERSION, "DC_VERSION", 0},
    {DC_DRIVER, "DC_DRIVER", 0},        {DC_BINNAMES, "DC_BINNAMES", 48},
    {DC_ENUMRESOLUTIONS, "DC_ENUMRESOLUTIONS", 8}, {DC_FILEDEPENDENCIES, "DC_FILEDEPENDENCIES", 128},
    {DC_TRUETYPE, "DC_TRUETYPE", 0},    {DC_PAPERNAMES, "DC_PAPERNAMES", 128},
    {DC_ORIENTATION, "DC_ORIENTATION", 0}, {DC_COPIES, "DC_COPIES", 0},
};

// Copies at most chars UTF-16 units from p, stopping at the first zero, and narrows them. memcpy
// keeps entries at odd offsets readable. A name that fills all 24 or 64 units has no terminator
// and is taken whole.
std::string _Text(const BYTE* p, size_t chars) {
  std::u16string w;
  for (size_t k = 0; k < chars; ++k) {
    char16_t c;
    std::memcpy(&c, p + 2 * k, 2);
    if (!c) break;
    w.push_back(c);
  }
  return Narrow(w.c_str());
}

int32_t _Long(const BYTE* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Numbers gather in line and are printed every 12 entries, or every 6 for paper sizes (each
// "WxH"), and after the last. Names are printed one a line at once, so line stays empty for them.
void _PrintList(WORD index, const std::vector<BYTE>& buf, DWORD n) {
  const BYTE* e = buf.data();
  std::string line;
  size_t perLine = index == DC_PAPERSIZE ? 6 : 12;
  for (DWORD i = 0; i < n; ++i) {
    switch (index) {
      case DC_PAPERS:
      // A paper or bin number is a 16-bit value read low byte first from its two bytes.
      case DC_BINS: line += " " + std::to_string(e[2 * i] | e[2 * i + 1] << 8); break;
      case DC_PAPERSIZE:
        line += " " + std::to_string(_Long(e + 8 * i)) + "x" + std::to_string(_Long(e + 8 * i + 4));
        break;
      case DC_BINNAMES: std::printf("      \"%s\"\n", _Text(e + 48 * i, 24).c_str()); break;
      case DC_PAPERNAMES: std::printf("      \"%s\"\n", _Text(e + 128 * i, 64).c_str()); break;
      default: break;
    }
    // The empty check keeps the names' lists from printing blank lines.
    if (!line.empty() && ((i + 1) % perLine == 0 || i + 1 == n)) {
      std::printf("     %s\n", line.c_str());
      line.clear();
    }
  }
}

// Asks PRINTER_ALL_ACCESS. Success needs both a true return and a non-null handle. printer is
// cleared first so that a failure leaves it null.
bool _OpenAdmin(const std::u16string& name, HANDLE& printer) {
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  printer = nullptr;
  return OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer, &admin) && printer;
}

// The NT 4.0 user-interface DLL of a printer.
HMODULE _LoadNt40Ui(HANDLE printer, std::string& error) {
  // Version 2 selects the NT 4.0 build for this handle (CmdCaps passes 1 for nt35). It is set
  // before LoadConfigDll reads the driver's configuration file.
  QvPlatformSetDriverVersion(printer, 2);
  return LoadConfigDll(printer, error);
}

// Hex text of a 16-bit stamp.
std::string _Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// What the upgrade left as it was, by the cause it failed with, as the stored records show it.
std::string _NotUpgraded(const std::u16string& name, DWORD e) {
  HANDLE printer = nullptr;
  std::string what;
  // Each cause is checked against what the printer stores: the property record for
  // ERROR_INVALID_DATA, the device mode for ERROR_UNKNOWN_REVISION. Any other cause, or a record
  // that cannot be read, falls to the platform's error text.
  if (_OpenAdmin(name, printer)) {
    if (e == ERROR_INVALID_DATA) {
      DWORD type = 0, needed = 0;
      // The first ask, with no buffer, only sizes the record. A needed of 0 means there is none,
      // and the 1-byte vector keeps data() valid.
      GetPrinterDataW(printer, const_cast<LPWSTR>(u"QVDeviceProperty"), &type, nullptr, 0, &needed);
      std::vector<BYTE> rec(needed ? needed : 1, 0);
      if (needed && GetPrinterDataW(printer, const_cast<LPWSTR>(u"QVDeviceProperty"), &type, rec.data(), needed,
                                    &needed) == ERROR_SUCCESS)
        what = "its stored property record (" + std::to_string(needed) + " bytes" +
               (needed >= 2 ? ", layout version " + std::to_string(rec[0] | rec[1] << 8) : std::string()) +
               ") is of a layout this driver does not know; it is left as it is";
    } else if (e == ERROR_UNKNOWN_REVISION) {
      DWORD needed = 0;
      GetPrinterW(printer, 2, nullptr, 0, &needed);
      std::vector<BYTE> buf(needed ? needed : 1);
      const DEVMODEW* dm = needed && GetPrinterW(printer, 2, buf.data(), needed, &needed)
                               ? ((const PRINTER_INFO_2W*)buf.data())->pDevMode
                               : nullptr;
      if (dm)
        what = "its stored device mode (dmSpecVersion " + _Hex(dm->dmSpecVersion) + ", dmDriverVersion " +
               _Hex(dm->dmDriverVersion) +
               ") is of a version this driver does not convert; it is left as it is, and prints keep taking "
               "its paper, orientation, copies and print quality";
    }
    ClosePrinter(printer);
  }
  if (what.empty()) what = std::string(QvPlatformErrorText(e));
  return what + " (error " + std::to_string(e) + ")";
}

}  // namespace

// Sizes the level-2 driver info first, then reads it. Its pConfigFile names the DLL loaded here.
// The caller owns the module and frees it; on failure error says why and the result is null.
HMODULE LoadConfigDll(HANDLE printer, std::string& error) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed ? needed : 1);
  if (!needed || !GetPrinterDriverW(printer, nullptr, 2, buf.data(), needed, &needed)) {
    error = "cannot read the printer's driver";
    return nullptr;
  }
  const DRIVER_INFO_2W* di = (const DRIVER_INFO_2W*)buf.data();
  HMODULE m = di->pConfigFile ? LoadLibraryW(di->pConfigFile) : nullptr;
  if (!m) error = "cannot load " + Narrow(di->pConfigFile ? di->pConfigFile : u"the configuration DLL");
  return m;
}

// Reads the printer's whole PRINTER_INFO_2 and puts dm in place of its device mode. It writes that
// back, so every other field goes back as it was read. dm must stay valid through the call.
bool StoreDevmode(HANDLE printer, const DEVMODEW* dm) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed ? needed : 1);
  if (!needed || !GetPrinterW(printer, 2, buf.data(), needed, &needed)) return false;
  PRINTER_INFO_2W* pi = (PRINTER_INFO_2W*)buf.data();
  pi->pDevMode = const_cast<DEVMODEW*>(dm);
  return SetPrinterW(printer, 2, (LPBYTE)pi, 0) != FALSE;
}

bool NamesCompanion(HANDLE printer) {
  DWORD type = 0, needed = 0;
  BYTE probe[2] = {};
  // A zero-size probe: success or ERROR_MORE_DATA reports the value's size in needed.
  const DWORD rc = GetPrinterDataW(printer, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), &type, probe, 0, &needed);
  // More than one char16_t means the value holds more than a lone terminator, so the companion is
  // named.
  return (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) && needed > sizeof(char16_t);
}

// A printer counts as whole only with both a stored device mode and a named user-mode companion.
bool PrinterIsWhole(const std::u16string& name) {
  HANDLE printer = nullptr;
  if (!_OpenAdmin(name, printer)) return false;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed ? needed : 1);
  const bool stored = needed && GetPrinterW(printer, 2, buf.data(), needed, &needed) &&
                      ((const PRINTER_INFO_2W*)buf.data())->pDevMode != nullptr;
  const bool whole = stored && NamesCompanion(printer);
  ClosePrinter(printer);
  return whole;
}

// The steps follow the spooler's order: the initialise event, then the companion check, then the
// default device mode, sized first, fetched and stored. The event's own result is not looked at;
// the companion check stands in its place.
bool InitializePrinter(const std::u16string& name, std::string& error) {
  HANDLE printer = nullptr;
  if (!_OpenAdmin(name, printer)) {
    error = "cannot open the new printer";
    return false;
  }
  HMODULE ui = _LoadNt40Ui(printer, error);
  bool ok = ui != nullptr;
  if (ok) {
    auto event = (PrinterEventFn)GetProcAddress(ui, "DrvPrinterEvent");
    auto convert = (ConvertFn)GetProcAddress(ui, "DrvConvertDevMode");
    std::u16string n = name;
    ok = event && convert;
    if (!ok) error = "the user-interface DLL lacks its printer events";
    // n is a writable copy because the DLL takes a non-const string.
    if (ok) event(n.data(), PRINTER_EVENT_INITIALIZE, 0, 0);
    if (ok && !NamesCompanion(printer)) {
      const std::string why = QvPlatformLastMessage();
      error = "the initialise event stored no user-mode companion for the printer" + (why.empty() ? "" : ": " + why);
      ok = false;
    }
    // The spooler asks the driver's default device mode, size first, and keeps it.
    LONG size = 0;
    // The sizing call, with no output, is expected to fail and set size. A success, or a size of 0
    // or less, falls to the else and fails.
    if (ok && !convert(n.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT) && size > 0) {
      std::vector<BYTE> dm((size_t)size);
      ok = convert(n.data(), nullptr, (PDEVMODEW)dm.data(), &size, CDM_DRIVER_DEFAULT) &&
           StoreDevmode(printer, (const DEVMODEW*)dm.data());
    } else {
      ok = false;
    }
    // An earlier, more exact error is kept; this one fills only an empty message.
    if (!ok && error.empty()) error = "the driver gives no default device mode to store";
    FreeLibrary(ui);
  }
  ClosePrinter(printer);
  return ok;
}

int CmdCaps(const std::vector<std::string>& argv) {
  Args a;
  std::string error;
  if (!ParseArgs(argv, {"--help", "-h"}, {"--printer", "--build", "--devmode"}, a, error)) return Usage(kCapsHelp, error);
  if (a.Has("--help") || a.Has("-h")) {
    std::fputs(kCapsHelp, stdout);
    return 0;
  }
  if (!Needs(a, "caps", {"--printer"}, 0, 0, "", error)) return Usage(kCapsHelp, error);
  bool nt35 = false;
  if (!ParseBuild(a, nt35, error)) return Fail(error);
  std::vector<uint8_t> dm;
  if (a.Has("--devmode") && !ReadDevmodeFile(a.Get("--devmode"), dm, error)) return Fail(error);
  if (!OpenRoot(error)) return Fail(error);
  HANDLE printer = nullptr;
  if (!OpenPrinterByName(a.Get("--printer"), printer, error)) return Fail(error);
  // The build picks the driver version before the DLL is loaded: 1 for nt35 and 2 for nt40.
  QvPlatformSetDriverVersion(printer, nt35 ? 1 : 2);
  HMODULE ui = LoadConfigDll(printer, error);
  auto caps = ui ? (DevCapsFn)GetProcAddress(ui, "DrvDeviceCapabilities") : nullptr;
  if (!caps) {
    if (ui) FreeLibrary(ui);
    ClosePrinter(printer);
    return Fail(error.empty() ? "the driver answers no device capabilities" : error);
  }
  std::u16string device = Wide(a.Get("--printer"));
  PDEVMODEW in = dm.empty() ? nullptr : (PDEVMODEW)dm.data();
  std::printf("printer '%s' (%s build): device capabilities\n", a.Get("--printer").c_str(), nt35 ? "nt35" : "nt40");
  int rc = 0;
  for (const CapName& c : kCaps) {
    // The first ask has no output buffer, so r is a value or a list's entry count.
    DWORD r = caps(printer, device.data(), c.index, nullptr, in);
    std::printf("%2u %-20s ", (unsigned)c.index, c.name);
    if (r == kFailed) {
      std::printf("-1 (not answered)\n");
      continue;
    }
    if (c.index == DC_MINEXTENT || c.index == DC_MAXEXTENT) {
      // The extent packs width in the low word and length in the high word. For example,
      // 0x0B1C0834 prints 2100 x 2844.
      std::printf("%u x %u (0.1 mm)\n", (unsigned)(r & 0xFFFF), (unsigned)(r >> 16));
    } else if (c.index == DC_FIELDS || c.index == DC_VERSION || c.index == DC_DRIVER) {
      std::printf("0x%X\n", (unsigned)r);
    } else if (c.entryBytes) {
      std::printf("%u\n", (unsigned)r);
      // The buffer holds at least one entry. A count of 0 skips the second ask, and n = 0 then
      // matches.
      std::vector<BYTE> buf(c.entryBytes * (r ? r : 1), 0);
      DWORD n = r ? caps(printer, device.data(), c.index, buf.data(), in) : 0;
      // A list whose count differs from the first answer is not printed. It sets exit code 1, but
      // the remaining capabilities are still asked.
      if (n != r) {
        std::printf("      the list answered %d, not %u\n", (int)n, (unsigned)r);
        rc = 1;
      } else {
        _PrintList(c.index, buf, n);
      }
    } else {
      std::printf("%u\n", (unsigned)r);
    }
  }
  // Index 19 is beyond the table. It shows how the DLL treats an unknown index, printed signed so
  // that kFailed reads -1.
  std::printf("19 %-20s %d\n", "(an unknown index)", (int)caps(printer, device.data(), 19, nullptr, in));
  FreeLibrary(ui);
  ClosePrinter(printer);
  return rc;
}

int CmdUpgrade(const std::vector<std::string>& argv) {
  Args a;
  std::string error;
  if (!ParseArgs(argv, {"--help", "-h"}, {"--printer"}, a, error)) return Usage(kUpgradeHelp, error);
  if (a.Has("--help") || a.Has("-h")) {
    std::fputs(kUpgradeHelp, stdout);
    return 0;
  }
  if (!Needs(a, "upgrade", {"--printer"}, 0, 0, "", error)) return Usage(kUpgradeHelp, error);
  if (!OpenRoot(error)) return Fail(error);
  std::u16string name = Wide(a.Get("--printer"));
  HANDLE printer = nullptr;
  if (!_OpenAdmin(name, printer)) return Fail("unknown printer '" + a.Get("--printer") + "'");
  HMODULE ui = _LoadNt40Ui(printer, error);
  // The handle is needed only to find and load the DLL. The upgrade itself is given the printer's
  // name.
  ClosePrinter(printer);
  if (!ui) return Fail(error);
  auto upgrade = (UpgradeFn)GetProcAddress(ui, "DrvUpgradePrinter");
  int rc = 0;
  if (!upgrade) {
    rc = Fail("the driver has no upgrade");
  } else {
    // Level 1 with a null old-driver directory: only the printer name is passed.
    DRIVER_UPGRADE_INFO_1 info{name.data(), nullptr};
    if (upgrade(1, (LPBYTE)&info)) {
      std::printf("upgraded printer '%s': its property record and device mode are current\n", a.Get("--printer").c_str());
    } else {
      // The error is read right after the failing call, before _NotUpgraded's printer calls can
      // change it.
      const DWORD e = GetLastError();
      rc = Fail("the driver could not upgrade '" + a.Get("--printer") + "': " + _NotUpgraded(name, e));
    }
  }
  FreeLibrary(ui);
  return rc;
}

}  // namespace host
