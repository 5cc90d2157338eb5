// Support for the graphics-DLL tests: the real DLLs installed for a model in a fresh root,
// device modes of the build under test, and direct calls of the DLL's entries.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine/dc.h"
#include "settings/settings.h"
#include "settings/sysdep.h"
#include "tests/support/fixture.h"
#include "tests/support/resmodule.h"

namespace qvtest {

#if defined(QV_NT40)
constexpr ULONG kEngine = QV_ENGINE_NT40;
constexpr DWORD kBuild = 2;
constexpr const char* kDrawDll = "QVDRAW40.DLL";
constexpr ULONG kEntries = 28;
#else
constexpr ULONG kEngine = QV_ENGINE_NT35;
constexpr DWORD kBuild = 1;
constexpr const char* kDrawDll = "QVDRAW35.DLL";
constexpr ULONG kEntries = 25;
#endif
constexpr ULONG kDqvm = 0x6D767144;  // the kernel-mode DLL's allocation tag

const char* const kModelNames[] = {"Kalvo VRL-A1 Advanced", "Kalvo VRL-A2 Advanced", "Kalvo VRL-A3 Advanced",
                                   "Kalvo VRL-A4 Advanced"};

// A block as the DLL allocates it (its owner frees it).
inline void* DriverAlloc(size_t bytes) {
#if defined(QV_NT40)
  return EngAllocMem(FL_ZERO_MEMORY, (ULONG)bytes, kDqvm);
#else
  return GlobalAlloc(GPTR, bytes);
#endif
}

inline std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline QvEngCounts EngCounts() {
  QvEngCounts c{};
  QvEngGetCounts(&c);
  return c;
}

inline void ExpectSameCounts(const QvEngCounts& a, const QvEngCounts& b) {
  EXPECT_EQ(a.surfaces, b.surfaces);
  EXPECT_EQ(a.lockedSurfaces, b.lockedSurfaces);
  EXPECT_EQ(a.palettes, b.palettes);
  EXPECT_EQ(a.semaphores, b.semaphores);
  EXPECT_EQ(a.memBlocks, b.memBlocks);
  EXPECT_EQ(a.userMemBlocks, b.userMemBlocks);
  EXPECT_EQ(a.devices, b.devices);
  EXPECT_EQ(a.dcs, b.dcs);
  EXPECT_EQ(a.drivers, b.drivers);
}

// The driver directory's Windows path.
inline std::string DriverDirectory() {
  BYTE buf[1024] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &needed)) return {};
  std::string s;
  for (const char16_t* p = (const char16_t*)buf; *p; ++p) s.push_back((char)*p);
  return s;
}

// Installs both builds' DLLs under a driver name and adds a printer for it; the Windows path
// of this build's graphics DLL, or "" on failure.
inline std::string InstallPrinter(const std::string& driverName, const std::u16string& printerName) {
  std::string dir = DriverDirectory();
  if (dir.empty()) return {};
  struct B {
    DWORD version;
    const char* folder;
    const char* draw;
  } builds[] = {{2, "2", "QVDRAW40.DLL"}, {1, "1", "QVDRAW35.DLL"}};
  std::string mine;
  for (const B& b : builds) {
    std::string win = dir + "\\" + b.folder + "\\" + b.draw;
    std::string host = HostPath(win.c_str());
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
    std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/" + b.draw, host,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return {};
    std::u16string wName = U16(driverName), wPath = U16(win), wEnv = u"Windows NT x86";
    DRIVER_INFO_2W di{};
    di.cVersion = b.version;
    di.pName = wName.data();
    di.pEnvironment = wEnv.data();
    di.pDriverPath = wPath.data();
    di.pDataFile = wPath.data();
    di.pConfigFile = wPath.data();
    if (!AddPrinterDriverW(nullptr, 2, (LPBYTE)&di)) return {};
    if (b.version == kBuild) mine = win;
  }
  if (!InstallCompanion()) return {};
  std::u16string wName = U16(driverName), port = u"C:\\PORTS\\TEST.PRN", proc = u"WinPrint", type = u"RAW";
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(printerName.c_str());
  p.pPortName = port.data();
  p.pDriverName = wName.data();
  p.pPrintProcessor = proc.data();
  p.pDatatype = type.data();
  HANDLE h = AddPrinterW(nullptr, 2, (LPBYTE)&p);
  if (!h) return {};
  bool named = NameCompanion(h);
  ClosePrinter(h);
  return named ? mine : std::string();
}

// A whole device mode of the build under test.
struct Devmode {
  union {
    DEVMODEW dm;
    BYTE bytes[QV_DEVMODE_SIZE];
  };
  Devmode() { std::memset(bytes, 0, sizeof bytes); }
  PrivateDevmode* priv() { return QVPrivate(&dm); }
};

// A printer of a model installed in a fresh root, with its settings as the driver reads them.
class ModelPrinterTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    before_ = EngCounts();
  }
  void TearDown() override {
    QvPlatformFailAllocAfter(-1);
    QvEngSetBitmapLimit(0);
    if (printer_) ClosePrinter(printer_);
    printer_ = nullptr;
    QVFreePrinterSettings(&settings_);
    ExpectSameCounts(EngCounts(), before_);
#if defined(QV_NT40)
    EXPECT_EQ(QvEngTaggedBlocks(kDqvm), 0u);
#endif
    TempRootTest::TearDown();
  }
  // Installs the printer "P<model>" for a model (1 to 4) and loads its settings.
  void Install(int model, const std::string& driverName = "") {
    name_ = U16("P" + std::to_string(model));
    path_ = InstallPrinter(driverName.empty() ? kModelNames[model - 1] : driverName, name_);
    ASSERT_FALSE(path_.empty()) << QvPlatformLastMessage();
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name_.c_str()), &printer_, nullptr));
    QvPlatformSetDriverVersion(printer_, kBuild);
    if (driverName.empty()) {
      ASSERT_TRUE(QVLoadPrinterSettings(QvTestResourceModule(), printer_, &settings_));
    }
  }
  // The working device mode of the printer with a change applied, validated as the driver
  // validates it.
  template <class F>
  Devmode Make(F change) {
    Devmode d;
    EXPECT_TRUE(QVGetWorkingDevmode(&settings_, nullptr, &d.dm));
    change(d);
    QVValidateDevMode(settings_.pModel, settings_.dwModelSize, &d.dm, &settings_.property, printer_,
                      settings_.pForms, settings_.pPaper);
    return d;
  }
  Devmode Raster() {
    return Make([](Devmode& d) { d.priv()->wGraphicsFlags |= 0x2; });
  }
  // A device context through the engine's road.
  QvDC* Open(const Devmode* d) { return QvEngCreateDC(name_.c_str(), kEngine, d ? &d->dm : nullptr); }

  std::u16string name_;
  std::string path_;
  HANDLE printer_ = nullptr;
  QVPrinterSettings settings_{};
  QvEngCounts before_{};
};

// The driver's entries called directly, without the engine's road.
struct Direct {
  HMODULE module = nullptr;
  DRVENABLEDATA ded{};
  bool Load(const std::string& path) {
    module = LoadLibraryW(U16(path).c_str());
    if (!module) return false;
    auto enable = (PFN_DrvEnableDriver)(PFN)GetProcAddress(module, "DrvEnableDriver");
    return enable && enable(kEngine, sizeof ded, &ded);
  }
  ~Direct() {
    if (!module) return;
    if (auto disable = (PFN_DrvDisableDriver)(PFN)GetProcAddress(module, "DrvDisableDriver")) disable();
    FreeLibrary(module);
  }
  template <class F>
  F Entry(ULONG index) const {
    for (ULONG i = 0; i < ded.c; ++i)
      if (ded.pdrvfn[i].iFunc == index) return (F)ded.pdrvfn[i].pfn;
    return nullptr;
  }
  DHPDEV EnablePDEV(HANDLE printer, const Devmode* d, ULONG cjCaps, void* caps, ULONG cjDevInfo, void* devinfo,
                    HSURF* patterns = nullptr, ULONG cPat = 0) {
    auto f = Entry<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
    std::vector<BYTE> copy;
    DEVMODEW* dm = nullptr;
    if (d) {
      copy.assign(d->bytes, d->bytes + sizeof d->bytes);
      dm = (DEVMODEW*)copy.data();
    }
    return f(dm, nullptr, cPat, patterns, cjCaps, (ULONG*)caps, cjDevInfo, (DEVINFO*)devinfo, nullptr,
             const_cast<LPWSTR>(u"P"), printer);
  }
  void DisablePDEV(DHPDEV p) { Entry<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(p); }
};

}  // namespace qvtest
