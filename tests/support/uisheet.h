// A printer with the user-interface DLL of the test's build installed in a fresh root, and
// the document sheet's entry, for the tests of the property sheets.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/user/script.h"
#include "platform/user/winddiui.h"
#include "settings/devmode.h"
#include "tests/support/fixture.h"

namespace qvtest {

#if defined(QV_NT40)
constexpr DWORD kBuild = 2;
constexpr const char* kPropDll = "QVPROP40.DLL";
constexpr const char* kFolder = "2";
#else
constexpr DWORD kBuild = 1;
constexpr const char* kPropDll = "QVPROP35.DLL";
constexpr const char* kFolder = "1";
#endif
const char* const kModelNames[] = {"Kalvo VRL-A1 Advanced", "Kalvo VRL-A2 Advanced", "Kalvo VRL-A3 Advanced",
                                   "Kalvo VRL-A4 Advanced"};

typedef LONG (*DocPropsFn)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);
typedef LONG (*AdvDocPropsFn)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW);
typedef BOOL (*PrinterPropsFn)(HWND, HANDLE);
typedef int (*DocEventFn)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID);

inline std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Devmode {
  union {
    DEVMODEW dm;
    BYTE bytes[QV_DEVMODE_SIZE];
  };
  Devmode() { std::memset(bytes, 0, sizeof bytes); }
  WORD Word(DWORD off) const {
    WORD v;
    std::memcpy(&v, bytes + QV_PUBLIC_SIZE + off, 2);
    return v;
  }
  void SetWord(DWORD off, WORD v) { std::memcpy(bytes + QV_PUBLIC_SIZE + off, &v, 2); }
};

class Sheet : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    QvUserReset();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    if (printer_) ClosePrinter(printer_);
    QvUserReset();
    TempRootTest::TearDown();
  }
  // Installs the UI DLL of this build for a model (1 to 4), adds printer "P<model>" and
  // loads the DLL from the driver directory.
  void Install(int model) {
    BYTE buf[1024] = {};
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &needed));
    std::string dir;
    for (const char16_t* p = (const char16_t*)buf; *p; ++p) dir.push_back((char)*p);
    dir_ = dir + "\\" + kFolder;
    std::string win = dir_ + "\\" + kPropDll;
    std::string host = HostPath(win.c_str());
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/" + kPropDll, host,
                               std::filesystem::copy_options::overwrite_existing);
    name_ = U16("P" + std::to_string(model));
    printer_ = AddDriverPrinter(name_, U16(kModelNames[model - 1]), U16(win), kBuild);
    ASSERT_NE(printer_, nullptr);
    module_ = LoadLibraryA(win.c_str());
    ASSERT_NE(module_, nullptr) << QvPlatformLastMessage();
    docProps_ = (DocPropsFn)GetProcAddress(module_, "DrvDocumentProperties");
    ASSERT_NE(docProps_, nullptr);
  }
  // Lets go of the printer and the DLL before another model is installed.
  void Drop() {
    if (module_) FreeLibrary(module_);
    if (printer_) ClosePrinter(printer_);
    module_ = nullptr;
    printer_ = nullptr;
  }
  // The printer's working device mode as the driver hands it out without a sheet.
  Devmode Current() {
    Devmode d;
    EXPECT_EQ(docProps_(nullptr, printer_, name_.data(), &d.dm, nullptr, DM_COPY), IDOK);
    return d;
  }
  LONG Prompt(Devmode* out, const Devmode* in) {
    return docProps_(nullptr, printer_, name_.data(), &out->dm, in ? const_cast<DEVMODEW*>(&in->dm) : nullptr,
                     DM_PROMPT | DM_COPY | (in ? DM_MODIFY : 0));
  }

  // The tag-data library in the folder the UI DLL looks in: the driver directory plus "\2\"
  // (NT 3.51: plus "\"); the folder.
  std::string InstallTagLibrary() {
    std::string dir = kBuild == 2 ? dir_ : dir_.substr(0, dir_.size() - 2);
    std::string win = dir + "\\QVTAGLIB.DLL";
    std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/QVTAGLIB.DLL", HostPath(win.c_str()),
                               std::filesystem::copy_options::overwrite_existing);
    return dir;
  }

  HMODULE module_ = nullptr;
  HANDLE printer_ = nullptr;
  std::u16string name_;
  std::string dir_;
  DocPropsFn docProps_ = nullptr;
};

}  // namespace qvtest
