// Fixtures for the platform tests: a fresh root per test, and a printer installed in it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "platform/winnt.h"

namespace qvtest {

inline LPWSTR W(const char16_t* s) { return const_cast<LPWSTR>(s); }

// The host path of a Windows path under the open root.
inline std::string HostPath(const char* windowsPath) {
  char buf[1024];
  return QvPlatformMapPath(windowsPath, buf, sizeof buf) ? std::string(buf) : std::string();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A directory of the test's own that survives closing the root, for reopening it.
class KeptRoot {
 public:
  KeptRoot() {
    dir_ = std::filesystem::temp_directory_path() /
           ("qvkept." + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "." +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::remove_all(dir_);
  }
  ~KeptRoot() {
    QvPlatformCloseRoot();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool Open() { return QvPlatformOpenRoot(dir_.c_str()); }
  bool Reopen() {
    QvPlatformCloseRoot();
    return Open();
  }

 private:
  std::filesystem::path dir_;
};

class TempRootTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(QvPlatformOpenTempRoot()) << QvPlatformLastMessage(); }
  void TearDown() override {
    QvPlatformFailAllocAfter(-1);
    QvPlatformSetDriverVersion(nullptr, 2);
    QvPlatformCloseRoot();
  }
};

// The driver files of both builds in the printer-driver directory, and the driver registered
// in both builds.
constexpr const char16_t* kDriverName = u"VRL Page Printer";
inline bool InstallDriver() {
  struct Build {
    DWORD version;
    const char* dir;
    const char16_t* draw;
    const char16_t* prop;
    const char* drawFile;
    const char* propFile;
  } builds[] = {
      {2, "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\", u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVDRAW40.DLL",
       u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVPROP40.DLL", "QVDRAW40.DLL", "QVPROP40.DLL"},
      {1, "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\", u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\QVDRAW35.DLL",
       u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\QVPROP35.DLL", "QVDRAW35.DLL", "QVPROP35.DLL"},
  };
  for (const auto& b : builds) {
    WriteFile(HostPath((std::string(b.dir) + b.drawFile).c_str()), "draw");
    WriteFile(HostPath((std::string(b.dir) + b.propFile).c_str()), "prop");
    DRIVER_INFO_2W di{};
    di.cVersion = b.version;
    di.pName = W(kDriverName);
    di.pEnvironment = W(u"Windows NT x86");
    di.pDriverPath = W(b.draw);
    di.pDataFile = W(b.draw);
    di.pConfigFile = W(b.prop);
    if (!AddPrinterDriverW(nullptr, 2, (LPBYTE)&di)) return false;
  }
  return true;
}

// The NT 4.0 build's user-mode companion in its driver folder, and a printer naming it as the
// spooler's initialise event does.
inline bool InstallCompanion() {
  std::string host = HostPath("C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVUMDRV4.DLL");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
  std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/QVUMDRV4.DLL", host,
                             std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}
inline bool NameCompanion(HANDLE admin) {
  static const char16_t kName[] = u"QVUMDRV4.DLL";
  return SetPrinterDataW(admin, W(u"SPLUserModePrinterDriver"), REG_SZ, (LPBYTE)kName,
                         sizeof kName - sizeof(char16_t)) == ERROR_SUCCESS;
}

// A device mode with a private part of the given size filled with a pattern.
struct TestDevmode {
  DEVMODEW pub;
  BYTE priv[64];
};
inline TestDevmode MakeDevmode(BYTE seed) {
  TestDevmode d{};
  std::memcpy(d.pub.dmDeviceName, u"VRL", 8);
  d.pub.dmSpecVersion = 0x401;
  d.pub.dmDriverVersion = 0x233;
  d.pub.dmSize = sizeof(DEVMODEW);
  d.pub.dmDriverExtra = sizeof d.priv;
  d.pub.dmPaperSize = DMPAPER_A4;
  for (size_t i = 0; i < sizeof d.priv; ++i) d.priv[i] = (BYTE)(seed + i);
  return d;
}

// Adds a printer (administering handle); NULL on failure.
inline HANDLE AddTestPrinter(const char16_t* name, const char16_t* port, const DEVMODEW* dm = nullptr) {
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = W(name);
  pi.pDriverName = W(kDriverName);
  pi.pPortName = W(port);
  pi.pShareName = W(u"vrl");
  pi.pComment = W(u"second floor");
  pi.pDevMode = const_cast<DEVMODEW*>(dm);
  return AddPrinterW(nullptr, 2, (LPBYTE)&pi);
}

inline HANDLE OpenForUse(const char16_t* name) {
  HANDLE h = nullptr;
  return OpenPrinterW(W(name), &h, nullptr) ? h : nullptr;
}
inline HANDLE OpenForAdmin(const char16_t* name) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  return OpenPrinterW(W(name), &h, &d) ? h : nullptr;
}

// Adds a driver of the build whose three files are `file` and a printer of it on a test port;
// the printer's administering handle with the build's version set, or NULL.
inline HANDLE AddDriverPrinter(const std::u16string& name, const std::u16string& driver, const std::u16string& file,
                               DWORD build) {
  std::u16string drv = driver, path = file, env = u"Windows NT x86";
  DRIVER_INFO_2W di{build, drv.data(), env.data(), path.data(), path.data(), path.data()};
  if (!AddPrinterDriverW(nullptr, 2, (LPBYTE)&di)) return nullptr;
  std::u16string printer = name, port = u"C:\\PORTS\\TEST.PRN", proc = u"WinPrint", type = u"RAW";
  PRINTER_INFO_2W p{};
  p.pPrinterName = printer.data();
  p.pPortName = port.data();
  p.pDriverName = drv.data();
  p.pPrintProcessor = proc.data();
  p.pDatatype = type.data();
  HANDLE h = AddPrinterW(nullptr, 2, (LPBYTE)&p);
  if (!h) return nullptr;
  ClosePrinter(h);
  HANDLE admin = OpenForAdmin(printer.c_str());
  if (admin) QvPlatformSetDriverVersion(admin, build);
  return admin;
}

// A printer installed in a fresh root: "VRL 1", port "LPT1:", with a stored device mode.
class PrinterTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ASSERT_TRUE(InstallDriver()) << GetLastError();
    dm_ = MakeDevmode(7);
    admin_ = AddTestPrinter(u"VRL 1", u"LPT1:", &dm_.pub);
    ASSERT_NE(admin_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (admin_) ClosePrinter(admin_);
    TempRootTest::TearDown();
  }
  TestDevmode dm_{};
  HANDLE admin_ = nullptr;
};

}  // namespace qvtest
