// The user-interface DLL's answers outside the property sheets, once per build: device
// capabilities, device-mode conversion, printer events and upgrade, and the form services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/version.h"
#include "platform/registry/registry.h"
#include "platform/user/winddiui.h"
#include "settings/devmode.h"
#include "settings/property.h"
#include "settings/records.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "tests/support/fixture.h"

namespace {
using namespace qvtest;

#if defined(QV_NT40)
// The build number is passed to AddDriverPrinter as the driver's version and selects which fixed
// answers the capability and conversion tests expect; the NT 4.0 build is 2, the other is 1.
constexpr DWORD kBuild = 2;
// The UI DLL file name is copied from QV_BIN_DIR into the driver folder by Install, and the
// help-file check below expects the same base name with an .HLP extension.
constexpr const char* kPropDll = "QVPROP40.DLL";
// Appended to the spooler's driver directory, so the NT 4.0 build installs into its "\2" subfolder
// and the other build into the directory itself.
constexpr const char* kFolder = "\\2";
#else
constexpr DWORD kBuild = 1;
constexpr const char* kPropDll = "QVPROP35.DLL";
constexpr const char* kFolder = "";
#endif
// All bits set: the answer DrvDeviceCapabilities gives for an unsupported index or a printer it
// cannot serve.
constexpr DWORD kFailed = (DWORD)-1;

// The four pointer types match the exports that the tests look up with GetProcAddress; a wrong
// signature here would corrupt the call, not fail to compile.
typedef DWORD (*DevCapsFn)(HANDLE, PWSTR, WORD, PVOID, PDEVMODEW);
typedef BOOL (*ConvertFn)(LPWSTR, PDEVMODEW, PDEVMODEW, PLONG, DWORD);
typedef BOOL (*PrinterEventFn)(LPWSTR, INT, DWORD, LPARAM);
typedef BOOL (*UpgradeFn)(DWORD, LPBYTE);

// Each byte becomes one UTF-16 unit by value, so only ASCII text such as the printer names built
// in these tests keeps its meaning.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A whole device mode of this build as bytes.
struct Dm {
  // A whole device mode: the public part first, then the driver's private part from QV_PUBLIC_SIZE
  // on. Because it is a vector, copying a Dm (as in `Dm damaged = own`) gives independent bytes.
  std::vector<BYTE> b = std::vector<BYTE>(QV_DEVMODE_SIZE, 0);
  // A view onto the buffer start; it stays valid because the vector's size never changes after
  // construction.
  DEVMODEW* dm() { return (DEVMODEW*)b.data(); }
  // Reads a little-endian word at offset `off` inside the private part, for example PrivWord(1068)
  // combines private bytes 1068 and 1069.
  WORD PrivWord(DWORD off) const { return (WORD)(b[QV_PUBLIC_SIZE + off] | b[QV_PUBLIC_SIZE + off + 1] << 8); }
};

// TempRootTest provides HostPath, which maps the Windows paths the DLL sees to files on the host,
// and WriteFile/ReadFile on those files; the tests lay the driver folder out there.
class Services : public TempRootTest {
 protected:
  // Loop tests call TearDown and then SetUp themselves between models, so that each model is
  // installed into a fresh root.
  void SetUp() override { TempRootTest::SetUp(); }
  // The settings are freed first, then the printer handle is closed and the module unloaded, and
  // only then does the base class tear down the root that holds the copied files.
  void TearDown() override {
    QVFreePrinterSettings(&settings_);
    if (printer_) ClosePrinter(printer_);
    if (module_) FreeLibrary(module_);
    TempRootTest::TearDown();
  }
  // The UI DLL of this build for model m (1 to 4) and printer `name`, opened to administer it.
  void Install(int m, const std::u16string& name = u"P") {
    // The spooler fills this buffer with the driver directory as a null-terminated UTF-16 string;
    // 1024 bytes is the limit the test allows.
    BYTE buf[1024] = {};
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &needed));
    std::string dir;
    // Each UTF-16 unit is narrowed by value, which keeps the path only while it is ASCII.
    for (const char16_t* p = (const char16_t*)buf; *p; ++p) dir.push_back((char)*p);
    // dir_ is kept for later tests, which place the tag library and the form-overlay DLL beside
    // the UI DLL.
    dir_ = dir + kFolder;
    // The same file is named twice: in Windows form for LoadLibraryA and the spooler, and in host
    // form for the file-system copy.
    std::string win = dir_ + "\\" + kPropDll;
    std::string host = HostPath(win.c_str());
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    // overwrite_existing lets a loop test install again after TearDown/SetUp without the copy
    // failing on an earlier file.
    std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/" + kPropDll, host,
                               std::filesystem::copy_options::overwrite_existing);
    // Loading by the Windows path makes the driver folder the module's own folder, which is where
    // the watermark and overlay tests put their companion DLLs.
    module_ = LoadLibraryA(win.c_str());
    ASSERT_NE(module_, nullptr) << QvPlatformLastMessage();
    DWORD size = 0;
    // The model record comes from the module for model number m; only its name is needed here, so
    // it is freed straight after the name is copied and the size output goes unused.
    ModelRecord* model = QVGetModelRecord(module_, (WORD)m, &size);
    ASSERT_NE(model, nullptr);
    std::u16string driver = U16(model->szName);
    QvSysFree(model);
    name_ = name;
    // The printer's driver is registered under the model's name with the UI DLL's Windows path, so
    // the DLL can recognise its own printer.
    printer_ = AddDriverPrinter(name_, driver, U16(win), kBuild);
    ASSERT_NE(printer_, nullptr);
    // settings_ (model record, form list, property record) is the source of the expected values
    // that the capability and item tests compare against.
    ASSERT_TRUE(QVLoadPrinterSettings(module_, printer_, &settings_));
    caps_ = (DevCapsFn)GetProcAddress(module_, "DrvDeviceCapabilities");
    ASSERT_NE(caps_, nullptr);
  }
  // name_.data() gives the non-const UTF-16 buffer that the PWSTR parameter needs; `out` and `dm`
  // default to null, which asks for a count or a value only.
  DWORD Caps(WORD index, PVOID out = nullptr, DEVMODEW* dm = nullptr) {
    return caps_(printer_, name_.data(), index, out, dm);
  }
  // GetProcAddress yields null for a missing export, so callers assert on the result before
  // calling it.
  template <typename F>
  F Export(const char* name) {
    return (F)GetProcAddress(module_, name);
  }
  // A two-call read: the first call with no buffer reports the size in `needed`, and a size of 0
  // (nothing stored) gives an empty vector.
  std::vector<BYTE> StoredProperty() {
    DWORD type = 0, needed = 0;
    GetPrinterDataW(printer_, W(u"QVDeviceProperty"), &type, nullptr, 0, &needed);
    std::vector<BYTE> v(needed);
    if (needed) GetPrinterDataW(printer_, W(u"QVDeviceProperty"), &type, v.data(), needed, &needed);
    return v;
  }
  // Reads the printer's PRINTER_INFO_2 and copies the device mode's public and private bytes
  // (dmSize + dmDriverExtra); it is empty when the printer has no device mode.
  std::vector<BYTE> StoredDevmode() {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    if (!needed || !GetPrinterW(printer_, 2, buf.data(), needed, &needed)) return {};
    const DEVMODEW* dm = ((PRINTER_INFO_2W*)buf.data())->pDevMode;
    if (!dm) return {};
    return std::vector<BYTE>((const BYTE*)dm, (const BYTE*)dm + dm->dmSize + dm->dmDriverExtra);
  }
  // Reads the current level-2 information, points only its pDevMode at `dm` and writes it back, so
  // the other printer fields stay as they were; `buf` has to outlive the SetPrinterW call, which
  // it does.
  void StoreDevmode(const BYTE* dm) {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(printer_, 2, buf.data(), needed, &needed));
    auto* pi = (PRINTER_INFO_2W*)buf.data();
    pi->pDevMode = (DEVMODEW*)dm;
    ASSERT_TRUE(SetPrinterW(printer_, 2, (LPBYTE)pi, 0));
  }

  // The loaded UI DLL; GetProcAddress and the model and settings calls all go through it.
  HMODULE module_ = nullptr;
  // The handle opened by AddDriverPrinter; the capability, printer-data and device-mode helpers
  // all use it.
  HANDLE printer_ = nullptr;
  // The printer name passed to DrvDeviceCapabilities, the conversion and the events; it has to
  // match the name the printer was added under.
  std::u16string name_;
  std::string dir_;  // the printer-driver folder of this build
  // Filled by QVLoadPrinterSettings in Install and freed in TearDown; it is value-initialised so
  // that freeing an unloaded one starts from zeros.
  QVPrinterSettings settings_{};
  DevCapsFn caps_ = nullptr;
};

// ---- Device capabilities

// Every index for each model, checked against the model record and the form list.
TEST_F(Services, EveryCapabilityOfEveryModelMatchesTheModelAndTheFormList) {
  // Each model gets its own printer, named P1 to P4, and the body ends with TearDown/SetUp so that
  // the next model starts fresh.
  for (int m = 1; m <= 4; ++m) {
    SCOPED_TRACE("model " + std::to_string(m));
    Install(m, U16("P" + std::to_string(m)));
    const ModelRecord* model = settings_.pModel;
    const FormBase* forms = settings_.pForms;
    // The field mask is a fixed value, with DM_DUPLEX added only when bit 0 of the property's
    // options is set and QVModelFlag(model, 76, 0) is true.
    EXPECT_EQ(Caps(DC_FIELDS), 0x10303u | ((settings_.property.wOptions & 1) && QVModelFlag(model, 76, 0) ? (DWORD)DM_DUPLEX : 0u));
    // The size, the private extra size and both version answers are fixed per build; a change to
    // the device-mode layout must change these expectations.
    EXPECT_EQ(Caps(DC_SIZE), QV_PUBLIC_SIZE);
    EXPECT_EQ(Caps(DC_EXTRA), 1108u);
    EXPECT_EQ(Caps(DC_VERSION), kBuild == 2 ? 0x401u : 0x320u);
    EXPECT_EQ(Caps(DC_DRIVER), kBuild == 2 ? 0x233u : 0x533u);
    // The answer is 1 only when the model takes a duplex unit (bit 0 of wDuplexUnit) and option
    // bit 0 says one is installed.
    EXPECT_EQ(Caps(DC_DUPLEX), (model->wDuplexUnit & 1) && (settings_.property.wOptions & 1) ? 1u : 0u);
    EXPECT_EQ(Caps(DC_ORIENTATION), 90u);
    EXPECT_EQ(Caps(DC_COPIES), model->wMaxCopies);
    EXPECT_EQ(Caps(DC_TRUETYPE), 0u);
    // An index the driver does not serve answers kFailed, as do the out-of-range indexes 0, 19, 40
    // and 0xFFFF below.
    EXPECT_EQ(Caps(DC_ENUMRESOLUTIONS), kFailed);
    for (WORD bad : {0, 19, 40, 0xFFFF}) EXPECT_EQ(Caps(bad), kFailed) << bad;
    // Extents: 0.1 mm from the model's dots, the length in the high word.
    for (bool max : {false, true}) {
      // Dots are turned into 0.1 mm with rounding to nearest: dots * 254 / dpi, plus half the dpi
      // before dividing; for example 1800 dots at 600 dpi gives (457200 + 300) / 600 = 762.
      LONG w = ((LONG)(max ? model->wMaxWidth : model->wMinWidth) * 254 + model->wXRes / 2) / model->wXRes;
      LONG l = ((LONG)(max ? model->wMaxLength : model->wMinLength) * 254 + model->wYRes / 2) / model->wYRes;
      // The third element is a guard: the driver may write only the two LONGs of the point it is
      // given.
      LONG pt[3] = {0, 0, 0x5A5A};
      // The return value packs the length into the high word and the width into the low word, the
      // same numbers that the point receives.
      EXPECT_EQ(Caps(max ? DC_MAXEXTENT : DC_MINEXTENT, pt), (DWORD)(l << 16 | w));
      EXPECT_EQ(pt[0], w);
      EXPECT_EQ(pt[1], l);
      EXPECT_EQ(pt[2], 0x5A5A);
    }
    if (m == 1) {
      // Model 1's minimum extent is fixed at 762 by 1270 tenths of a millimetre.
      EXPECT_EQ(Caps(DC_MINEXTENT), (1270u << 16) | 762u);
    }
    // Papers: the count first, then a buffer of exactly that size (a guard entry behind it).
    DWORD n = Caps(DC_PAPERS);
    ASSERT_EQ(n, forms->wCount);
    // One spare element set to 0xBEEF catches any write past the n entries that were announced.
    std::vector<WORD> ids(n + 1, 0xBEEF);
    ASSERT_EQ(Caps(DC_PAPERS, ids.data()), n);
    EXPECT_EQ(ids[n], 0xBEEF);
    // The list of paper ids ends with id 256.
    EXPECT_EQ(ids[n - 1], 256);
    UINT papers = QVModelListCount(model, settings_.dwModelSize, MODEL_LIST_PAPER);
    // Only the first min(model papers, n) entries are compared in order; model entries with id 256
    // are skipped because the answer puts 256 last rather than at the model's position.
    for (UINT i = 0; i < papers && i < n; ++i) {
      auto* e = (const ModelPaperEntry*)QVModelListEntry(model, settings_.dwModelSize, MODEL_LIST_PAPER, i);
      if (e->wPaperId != 256) {
        EXPECT_EQ(ids[i], e->wPaperId) << i;
      }
    }
    // Sizes come as pairs of LONGs (width, length) per paper, so 2n values are written and a guard
    // follows them.
    std::vector<LONG> sizes(2 * n + 1, 0x5A5A);
    ASSERT_EQ(Caps(DC_PAPERSIZE, sizes.data()), n);
    EXPECT_EQ(sizes[2 * n], 0x5A5A);
    // Paper names take 64 WCHARs each, so the buffer is 64n plus one guard unit.
    std::vector<WCHAR> names(64 * n + 1, 0x5A5A);
    ASSERT_EQ(Caps(DC_PAPERNAMES, names.data()), n);
    EXPECT_EQ(names[64 * n], 0x5A5A);
    for (DWORD i = 0; i < n; ++i) {
      // The form entries are packed, so the fields are copied into locals before being compared
      // rather than bound by reference.
      LONG width = forms->aEntry[i].lWidth, length = forms->aEntry[i].lLength;  // packed fields
      EXPECT_EQ(sizes[2 * i], width);
      EXPECT_EQ(sizes[2 * i + 1], length);
      // Only the first 31 WCHARs of each 64-unit name slot are compared with the form's name.
      EXPECT_EQ(std::memcmp(&names[64 * i], forms->aEntry[i].szName, 31 * sizeof(WCHAR)), 0) << i;
    }
    // Bins: the standard sources (automatic selection included) in list order, named.
    UINT standard = QVModelListCount(model, settings_.dwModelSize, MODEL_LIST_STDSOURCE);
    // The bin count is the model's standard source list, including automatic selection, and it is
    // used for both the ids and the names.
    ASSERT_EQ(Caps(DC_BINS), standard);
    std::vector<WORD> bins(standard + 1, 0xBEEF);
    ASSERT_EQ(Caps(DC_BINS, bins.data()), standard);
    EXPECT_EQ(bins[standard], 0xBEEF);
    // Bin names take 24 WCHARs each; the test checks only that each name is not empty.
    std::vector<WCHAR> binNames(24 * standard + 1, 0x5A5A);
    ASSERT_EQ(Caps(DC_BINNAMES, binNames.data()), standard);
    EXPECT_EQ(binNames[24 * standard], 0x5A5A);
    for (UINT i = 0; i < standard; ++i) {
      auto* e = (const ModelSourceEntry*)QVModelListEntry(model, settings_.dwModelSize, MODEL_LIST_STDSOURCE, i);
      EXPECT_EQ(bins[i], e->wSourceId);
      EXPECT_NE(binNames[24 * i], 0) << i;
    }
    // No file dependencies: nothing is written into the caller's buffer.
    WCHAR guard[4] = {0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A};
    // The answer is 0 and the buffer must stay untouched, which the first guard unit shows.
    EXPECT_EQ(Caps(DC_FILEDEPENDENCIES, guard), 0u);
    EXPECT_EQ(guard[0], 0x5A5A);
    // This reinstalls for the next model; the printer name differs per model, so the spooler sees
    // a new printer each time.
    TearDown();
    SetUp();
  }
}

TEST_F(Services, AnInstalledOptionalSourceIsOneMoreBin) {
  for (int m = 1; m <= 4; ++m) {
    Install(m, U16("P" + std::to_string(m)));
    // Only models with at least one optional source can show the extra bin; the others are
    // reinstalled past.
    UINT optional = QVModelListCount(settings_.pModel, settings_.dwModelSize, MODEL_LIST_OPTSOURCE);
    if (optional == 0) {
      TearDown();
      SetUp();
      continue;
    }
    auto* e = (const ModelSourceEntry*)QVModelListEntry(settings_.pModel, settings_.dwModelSize, MODEL_LIST_OPTSOURCE, 0);
    // Only the optional-source list of a copy of the loaded property is changed: one installed
    // source, the model's first optional one.
    DeviceProperty p = settings_.property;
    p.wOptSourceCount = 1;
    p.awOptSources[0] = e->wSourceId;
    // The stored record changes but settings_ is not reloaded, so the new answer below shows that
    // DrvDeviceCapabilities reads the stored property itself.
    ASSERT_TRUE(QVSetPrinterData(printer_, &p));
    UINT standard = QVModelListCount(settings_.pModel, settings_.dwModelSize, MODEL_LIST_STDSOURCE);
    // The installed optional source is appended after the standard bins, as the last id and with a
    // name of its own.
    ASSERT_EQ(Caps(DC_BINS), standard + 1);
    std::vector<WORD> bins(standard + 1);
    Caps(DC_BINS, bins.data());
    EXPECT_EQ(bins[standard], e->wSourceId);
    std::vector<WCHAR> names(24 * (standard + 1));
    Caps(DC_BINNAMES, names.data());
    EXPECT_NE(names[24 * standard], 0);
    // One model with an optional source is enough; the skip below is reached only when none of the
    // four has one.
    return;
  }
  GTEST_SKIP() << "no shipped model has an optional source";
}

// DC_DUPLEX tells whether the printer can print both sides: on a model that takes a duplex
// unit (VRL-A2), only with the unit installed, whatever the device mode asks. (A model without
// one answers 0 above.)
TEST_F(Services, DuplexIsAnsweredByTheInstalledUnit) {
  // Model 2 is used as the model that takes a duplex unit, as the assertion on the next line
  // requires.
  Install(2);
  ASSERT_TRUE(settings_.pModel->wDuplexUnit & 1);
  Dm dm;
  ASSERT_TRUE(QVGetWorkingDevmode(&settings_, nullptr, dm.dm()));
  for (bool installed : {false, true}) {
    DeviceProperty p = settings_.property;
    // The whole options word is set to 0 or 1, so only bit 0 (the duplex unit) is tested and the
    // other option bits are cleared.
    p.wOptions = installed ? 1 : 0;
    ASSERT_TRUE(QVSetPrinterData(printer_, &p));
    // Every dmDuplex value gives the same answer within one installation state, so the device mode
    // that is passed in has no say.
    for (SHORT duplex : {1, 2, 3}) {
      dm.dm()->dmDuplex = duplex;
      EXPECT_EQ(Caps(DC_DUPLEX, nullptr, dm.dm()), installed ? 1u : 0u) << installed << " " << duplex;
    }
  }
}

// The device mode passed to DrvDeviceCapabilities is repaired first, and the answers come from the
// repaired copy.
TEST_F(Services, ADamagedOrForeignDeviceModeIsAnsweredFromTheRepairedOne) {
  Install(1);
  Dm own;
  ASSERT_TRUE(QVGetWorkingDevmode(&settings_, nullptr, own.dm()));
  // Own stamps and mark but a duplex value no validation keeps.
  Dm damaged = own;
  // 77 is not kept by the validation, so it cannot produce a duplex answer; copies are changed too
  // so the mode differs elsewhere.
  damaged.dm()->dmDuplex = 77;
  damaged.dm()->dmCopies = 5;
  EXPECT_EQ(Caps(DC_DUPLEX, nullptr, damaged.dm()), 0u);
  // A foreign device mode: its public fields count, its sizes do not.
  Dm foreign = own;
  // A different driver version and private size mark the mode as another driver's; the size and
  // version answers must still be the driver's own values.
  foreign.dm()->dmDriverVersion = 0x77;
  foreign.dm()->dmDriverExtra = 16;
  foreign.dm()->dmDuplex = 2;
  foreign.dm()->dmFields |= DM_DUPLEX;
  EXPECT_EQ(Caps(DC_SIZE, nullptr, foreign.dm()), QV_PUBLIC_SIZE);
  EXPECT_EQ(Caps(DC_EXTRA, nullptr, foreign.dm()), 1108u);
  EXPECT_EQ(Caps(DC_DRIVER, nullptr, foreign.dm()), kBuild == 2 ? 0x233u : 0x533u);
  // No duplex unit installed: the repair takes the duplex field away.
  EXPECT_EQ(Caps(DC_FIELDS, nullptr, foreign.dm()) & DM_DUPLEX, 0u);
}

TEST_F(Services, APrinterOfAnUnknownDriverAnswersNothing) {
  Install(1);
  std::u16string name = u"Other";
  // A file is written so that the spooler has a driver file to register; its contents do not
  // matter.
  WriteFile(HostPath("C:\\X.DLL"), "x");
  HANDLE h = AddDriverPrinter(name, u"Nobody's", u"C:\\X.DLL", kBuild);
  ASSERT_NE(h, nullptr);
  // A printer whose driver is not one of this DLL's models answers kFailed, and a null handle does
  // the same.
  EXPECT_EQ(caps_(h, name.data(), DC_PAPERS, nullptr, nullptr), kFailed);
  ClosePrinter(h);
  EXPECT_EQ(caps_(nullptr, name.data(), DC_PAPERS, nullptr, nullptr), kFailed);
}

// ---- Form services

typedef LONG (*SupportFn)(LONG, LONG, PSHORT, PSHORT);
// The form services take and return LONG codes; 1 is success and 0 or -1 is failure, as the checks
// below show.
typedef LONG (*SpecFn)(LONG, LONG, LONG, PVOID);
typedef LONG (*FitFn)(const WORD*, const WORD*, LONG);
typedef LONG (*HelpFn)(LONG, LONG, LPSTR);
typedef LONG (*ServiceFn)(LONG, LPCSTR, LPSTR);

#pragma pack(push, 1)
// One paper as the form spec writes it, packed to one byte: six WORDs and then a pointer to a
// caller-owned name buffer, which the spec fills.
struct PaperBlock {
  WORD w, l, pw, pl, id, zero;
  LPSTR name;
};
#pragma pack(pop)

TEST_F(Services, TheFormServicesDescribeTheModels) {
  Install(1);
  auto support = Export<SupportFn>("QVFormDrvSupportCapabilities");
  auto spec = Export<SpecFn>("QVFormPrinterSpec");
  ASSERT_TRUE(support && spec);
  SHORT nIds = 0, nLevels = 0;
  // Arguments (0, 0) ask for the counts: four model ids and three levels.
  ASSERT_EQ(support(0, 0, &nIds, &nLevels), 1);
  EXPECT_EQ(nIds, 4);
  EXPECT_EQ(nLevels, 3);
  SHORT ids[51] = {}, levels[3] = {};
  // Arguments (0, 1) fill the arrays: the model ids 1 to 4 that Install accepts and the levels 1
  // to 3; the call also answers 1 with null pointers.
  ASSERT_EQ(support(0, 1, ids, levels), 1);
  EXPECT_EQ(std::vector<SHORT>(ids, ids + 4), (std::vector<SHORT>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<SHORT>(levels, levels + 3), (std::vector<SHORT>{1, 2, 3}));
  EXPECT_EQ(support(0, 0, nullptr, nullptr), 1);

  SHORT h[10] = {};
  // Kind 0 fills a 10-SHORT header for model 1, and the kind-1 buffers below are sized from it:
  // h[1] and h[2] give the input papers and their name length, h[3] and h[4] the output papers and
  // their name length, h[6] the resolutions and h[9] the levels.
  ASSERT_EQ(spec(0, 0, 1, h), 1);
  EXPECT_EQ(h[0], 2);
  EXPECT_EQ(h[5], 3);
  EXPECT_EQ(h[6], 2);  // four resolution entries, halved
  EXPECT_EQ(h[7], 1);
  EXPECT_EQ(h[8], 32);
  ASSERT_GT(h[1], 0);
  ASSERT_GT(h[3], 0);
  EXPECT_LE(h[3], h[1]);
  // An unknown model id answers 0.
  EXPECT_EQ(spec(0, 0, 99, h), 0);
  // Kind 1 into buffers sized from the header.
  std::vector<SHORT> orient(2), layouts(3), res(h[6]), lv(h[9]);
  SHORT w8 = 0, w32 = 0, zmax = 0, zmin = 0;
  std::vector<PaperBlock> in(h[1]), out(h[3]);
  // Name buffers are filled with 'x' so that a missing terminator would show up in the strlen
  // check.
  std::vector<std::vector<char>> inNames(h[1], std::vector<char>(h[2], 'x')), outNames(h[3], std::vector<char>(h[4], 'x'));
  for (int i = 0; i < h[1]; ++i) in[i].name = inNames[i].data();
  for (int i = 0; i < h[3]; ++i) out[i].name = outNames[i].data();
  char model[32];
  // Kind 1 takes these 11 pointers by position; the order has to match what the spec writes, or
  // the values land in the wrong buffers.
  void* rec[11] = {orient.data(), in.data(), &w8, layouts.data(), &zmax, &zmin, out.data(), res.data(), &w32, model, lv.data()};
  ASSERT_EQ(spec(0, 1, 1, rec), 1);
  EXPECT_EQ(orient, (std::vector<SHORT>{1, 2}));
  EXPECT_EQ(layouts, (std::vector<SHORT>{0, 2, 4}));
  // The resolutions come highest first, the same pair that the resolution item's range gives
  // later.
  EXPECT_EQ(res, (std::vector<SHORT>{600, 300}));
  EXPECT_EQ(zmax, 200);
  EXPECT_EQ(zmin, 50);
  EXPECT_EQ(w8, 2);
  EXPECT_EQ(w32, 2);
  EXPECT_STREQ(model, settings_.pModel->szName);
  EXPECT_EQ(in[0].id, 9);
  EXPECT_EQ(in[0].w, 2100);
  // The first input paper is id 9, 2100 tenths of a millimetre wide, with a readable name.
  EXPECT_STREQ(in[0].name, "A4 210 x 297 mm");
  for (int i = 0; i < h[1]; ++i) {
    // Every name ends inside its buffer and none is empty.
    EXPECT_LT(std::strlen(in[i].name), (size_t)h[2]) << i;
    EXPECT_NE(in[i].name[0], 0) << i;
  }
  // Id 256 never appears among the output papers.
  for (int i = 0; i < h[3]; ++i) EXPECT_NE(out[i].id, 256) << i;
}

TEST_F(Services, FitMagnificationHelpFileAndFontCommands) {
  Install(1);
  auto fit = Export<FitFn>("QVFormFitMagnification");
  auto help = Export<HelpFn>("QVFormHelpFile");
  auto service = Export<ServiceFn>("QVFormService");
  ASSERT_TRUE(fit && help && service);
  // The two arguments are four-WORD blocks; a call packs two results into one LONG, high word then
  // low word.
  WORD a[4] = {2100, 2970, 2000, 2800}, b[4] = {3100, 1100, 3000, 1000};
  EXPECT_EQ(fit(a, b, 0), (50 << 16) | 150);
  // A missing second block is refused for kind 0 and a missing first block for kind 2, both with
  // -1.
  EXPECT_EQ(fit(a, nullptr, 0), -1);
  EXPECT_EQ(fit(nullptr, b, 2), -1);
  WORD zero[4] = {};
  // An all-zero first block still gives 50 in both halves.
  EXPECT_EQ(fit(zero, b, 0), (50 << 16) | 50);
  // With no second block, kind 2 gives a value strictly between 0 and 100, and kind 3 gives
  // exactly 100.
  LONG up = fit(a, nullptr, 2);
  EXPECT_GT(up, 0);
  EXPECT_LT(up, 100);
  EXPECT_EQ(fit(a, nullptr, 3), 100);
  // 13 chars hold the help file's 8.3 name, which is 12 characters, plus its terminator.
  char file[13];
  ASSERT_EQ(help(0, 0, file), 1);
  EXPECT_STREQ(file, kBuild == 2 ? "QVPROP40.HLP" : "QVPROP35.HLP");
  // Service 0: the overlay capability value of a model, 0 for a name no model carries.
  EXPECT_EQ(service(0, "No Such Model", nullptr), 0);
  WORD f = settings_.pModel->wFlags76;
  // A model's value is wFormDetails only when bit 0x40 of wFlags76 is set together with bit 0x10
  // or bit 0x80; otherwise it is 0.
  EXPECT_EQ(service(0, settings_.pModel->szName, nullptr),
            (f & 0x40) && (f & 0x90) ? (LONG)settings_.pModel->wFormDetails : 0);
  // Service 1: a device font's selection command replaces the name.
  char buf[256] = "Courier SWC";
  // The buffer is rewritten in place with the font's selection command, and the return is the
  // command's length.
  LONG n = service(1, settings_.pModel->szName, buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ((LONG)std::strlen(buf), n);
  EXPECT_EQ(buf[0], 0x1D);
  char missing[256] = "No Such Font";
  // An unknown font, a vertical request with '@' for this font, a null buffer and an unknown
  // service number all answer 0; an unknown font leaves its text unchanged.
  EXPECT_EQ(service(1, settings_.pModel->szName, missing), 0);
  EXPECT_STREQ(missing, "No Such Font");
  char vertical[256] = "@Courier SWC";  // not a double-byte font: no vertical form
  EXPECT_EQ(service(1, settings_.pModel->szName, vertical), 0);
  EXPECT_EQ(service(1, settings_.pModel->szName, nullptr), 0);
  EXPECT_EQ(service(7, settings_.pModel->szName, buf), 0);
}


// ---- Item interface

typedef LONG (*ItemFn)(PVOID, LONG, PVOID);
// Each item entry takes the 160-byte header block followed by the device mode; the set entry takes
// a plain value or, for record items, a pointer cast to LONG_PTR.
typedef LONG (*SetItemFn)(PVOID, LONG, LONG_PTR);
typedef LONG (*DrivInfoFn)(PVOID, PVOID);
typedef LONG (*CmdLevelFn)(PVOID, LONG);

#pragma pack(push, 1)
// A list answer: the count, a second SHORT that the source range sets to 2, and a pointer to a
// caller-owned buffer that receives the values.
struct ListRec {
  SHORT count, two;
  PSHORT values;
};
#pragma pack(pop)

class Items : public Services {
 protected:
  // storeProperty=false leaves the printer without a stored property record, which the first item
  // test needs so that it can see -7.
  void Open(int m, bool storeProperty = true) {
    Install(m);
    if (storeProperty) {
      ASSERT_TRUE(QVSetPrinterData(printer_, &settings_.property));
    }
    // The block is a 160-byte header followed by a whole device mode; the checks below use its
    // layout: the name in the first 122 bytes, the device-mode offset at 122 and the driver text
    // at 128.
    block_.assign(160 + QV_DEVMODE_SIZE, 0);
    // The name has to be that of a printer that exists, so it is "P", the default name from
    // Install.
    std::strcpy((char*)block_.data(), "P");
    SHORT off = 160;
    // The offset is 160, which points at the device mode that follows the header; an offset inside
    // the header is refused with -2.
    std::memcpy(block_.data() + 122, &off, 2);
    // Eleven bytes are copied without a terminator; the zero-filled block ends the text.
    std::memcpy(block_.data() + 128, "driver text", 11);
    // The device mode at 160 starts as the printer's working device mode, so the items begin from
    // valid values.
    ASSERT_TRUE(QVGetWorkingDevmode(&settings_, nullptr, Dev()));
    range_ = Export<ItemFn>("QVDD_GetRange");
    get_ = Export<ItemFn>("QVDD_GetData");
    set_ = Export<SetItemFn>("QVDD_SetData");
    ASSERT_TRUE(range_ && get_ && set_);
  }
  DEVMODEW* Dev() { return (DEVMODEW*)(block_.data() + 160); }
  // Reads a little-endian word of the block's private part at `off`.
  WORD Px(DWORD off) { return (WORD)(block_[160 + QV_PUBLIC_SIZE + off] | block_[161 + QV_PUBLIC_SIZE + off] << 8); }
  LONG Range(LONG item, PVOID out) { return range_(block_.data(), item, out); }
  LONG Get(LONG item, PVOID out) { return get_(block_.data(), item, out); }
  LONG Set(LONG item, LONG_PTR v) { return set_(block_.data(), item, v); }
  // Records are padded with zeros to 140 SHORTs, so the driver reads zeros past the values a test
  // gives.
  LONG SetRec(LONG item, std::vector<SHORT> rec) {
    rec.resize(140, 0);
    return set_(block_.data(), item, (LONG_PTR)rec.data());
  }
  // A copy of the device mode bytes, used to show that a refused write changed nothing.
  std::vector<BYTE> DevBytes() { return std::vector<BYTE>(block_.begin() + 160, block_.end()); }

  std::vector<BYTE> block_;
  ItemFn range_ = nullptr, get_ = nullptr;
  SetItemFn set_ = nullptr;
};

TEST_F(Items, TheBlockThePrinterAndTheItemAreCheckedFirst) {
  Open(1, false);
  SHORT out[140] = {};
  // No stored property record: every item answers -7.
  for (LONG item : {10, 30, 11, 270}) {
    EXPECT_EQ(Range(item, out), -7) << item;
    EXPECT_EQ(Set(item, 1), -7) << item;
  }
  ASSERT_TRUE(QVSetPrinterData(printer_, &settings_.property));
  // A null block or a null output answers -2.
  EXPECT_EQ(range_(nullptr, 10, out), -2);
  EXPECT_EQ(Get(10, nullptr), -2);
  EXPECT_EQ(set_(nullptr, 10, 1), -2);
  // Items that are not in the driver's list answer -1.
  for (LONG item : {0, 11, 50, 280, -10}) EXPECT_EQ(Get(item, out), -1) << item;
  std::vector<BYTE> saved = block_;
  // A name without its terminator, a printer of no such name, a device mode outside the block's
  // layout, one of a foreign size.
  std::memset(block_.data(), 'A', 122);
  EXPECT_EQ(Get(10, out), -2);
  block_ = saved;
  // A well-formed name of a printer that does not exist answers -5.
  std::strcpy((char*)block_.data(), "Nobody");
  EXPECT_EQ(Get(10, out), -5);
  block_ = saved;
  // Offset 8 would put the device mode inside the header.
  SHORT off = 8;
  std::memcpy(block_.data() + 122, &off, 2);
  EXPECT_EQ(Get(10, out), -2);
  block_ = saved;
  // A private size of 2000 does not match the driver's layout, so even a valid copies write is
  // refused.
  Dev()->dmDriverExtra = 2000;
  EXPECT_EQ(Set(10, 3), -2);
  block_ = saved;
  // After restoring, the same read succeeds, which shows that each refusal came from the single
  // change before it.
  EXPECT_EQ(Get(10, out), 0);
  // The driver text and the command levels.
  auto info = Export<DrivInfoFn>("QVDD_GetDrivInfo");
  auto level = Export<CmdLevelFn>("QVDD_GetCmdLevel");
  BYTE text[34] = {};
  // With no buffer the call reports the 34 bytes it needs; with no block it answers 0.
  EXPECT_EQ(info(block_.data(), nullptr), 34);
  EXPECT_EQ(info(nullptr, text), 0);
  EXPECT_EQ(info(block_.data(), text), 34);
  // The first word is 32, the length of the header from byte 128 up to the device mode at 160, and
  // the text follows it; 2 + 32 gives the 34.
  EXPECT_EQ(text[0] | text[1] << 8, 32);
  EXPECT_STREQ((const char*)text + 2, "driver text");
  // The command level is fixed per item and does not use the block: 3 for one group, 2 for another
  // and -1 for an unknown item.
  for (LONG i : {60, 90, 160, 170, 180, 190, 240}) EXPECT_EQ(level(nullptr, i), 3) << i;
  for (LONG i : {10, 20, 30, 40, 120, 130, 140, 150, 250, 260, 270}) EXPECT_EQ(level(nullptr, i), 2) << i;
  EXPECT_EQ(level(nullptr, 11), -1);
  // The original-device-mode entry answers 1 even with every argument null.
  EXPECT_EQ(Export<ItemFn>("QVDD_GetOrgDevMode")(nullptr, 0, nullptr), 1);
}

TEST_F(Items, ValueItemsReadAndWriteWithTheirChecks) {
  Open(1);
  const ModelRecord* m = settings_.pModel;
  SHORT out[140] = {};
  ASSERT_EQ(Range(10, out), 0);
  // The copies range is the model's maximum copies.
  EXPECT_EQ(out[0], (SHORT)m->wMaxCopies);
  ASSERT_EQ(Set(10, 5), 0);
  ASSERT_EQ(Get(10, out), 0);
  EXPECT_EQ(out[0], 5);
  ASSERT_EQ(Set(20, 2), 0);
  EXPECT_EQ(Dev()->dmOrientation, 2);
  // Without their dmFields bits, the orientation and copies items refuse both reading and writing
  // with -2.
  Dev()->dmFields &= ~(DM_ORIENTATION | DM_COPIES);
  EXPECT_EQ(Get(20, out), -2);
  EXPECT_EQ(Set(10, 2), -2);
  Dev()->dmFields |= DM_ORIENTATION | DM_COPIES;
  // Sources: the list leaves out automatic selection; an unlisted source is refused.
  SHORT sources[16] = {};
  ListRec list{0, 0, sources};
  ASSERT_EQ(Range(40, &list), 0);
  // The second SHORT of the list is 2, and no listed source is 7.
  EXPECT_EQ(list.two, 2);
  ASSERT_GT(list.count, 0);
  for (int i = 0; i < list.count; ++i) EXPECT_NE(sources[i], 7);
  EXPECT_EQ(Set(40, sources[0]), 0);
  EXPECT_EQ(Dev()->dmDefaultSource, sources[0]);
  std::vector<BYTE> before = DevBytes();
  // 0x10000 plus a listed id must be refused rather than cut down to a valid WORD, and so must 99
  // and -1.
  for (LONG_PTR bad : {(LONG_PTR)99, (LONG_PTR)0x10000 + sources[0], (LONG_PTR)-1}) EXPECT_EQ(Set(40, bad), -2);
  // Media, font substitution, resolution.
  EXPECT_EQ(Set(60, 5), -2);
  EXPECT_EQ(Set(150, 2), -2);
  EXPECT_EQ(Set(170, 1234), -2);
  EXPECT_EQ(DevBytes(), before);
  // Media 1000 is stored as private word 18 = 1 and reads back as 1000; font substitution 1 is
  // stored as private word 22 = 2.
  ASSERT_EQ(Set(60, 1000), 0);
  EXPECT_EQ(Px(18), 1);
  ASSERT_EQ(Get(60, out), 0);
  EXPECT_EQ(out[0], 1000);
  ASSERT_EQ(Set(150, 1), 0);
  EXPECT_EQ(Px(22), 2);
  SHORT dpi[16] = {};
  ListRec res{0, 0, dpi};
  // The resolution list is 600 then 300, and 300 is accepted and read back.
  ASSERT_EQ(Range(170, &res), 0);
  EXPECT_EQ(std::vector<SHORT>(dpi, dpi + res.count), (std::vector<SHORT>{600, 300}));
  ASSERT_EQ(Set(170, 300), 0);
  ASSERT_EQ(Get(170, out), 0);
  EXPECT_EQ(out[0], 300);
}

TEST_F(Items, RecordItemsReadAndWriteWithTheirChecks) {
  Open(1);
  const ModelRecord* m = settings_.pModel;
  SHORT out[140] = {};
  // Paper: the range's list in interface ids; id 0 is Wide A4; a user size inside the limits.
  std::vector<SHORT> ids(64, 0x5A5A);
  BYTE range[20] = {};
  PSHORT p = ids.data();
  std::memcpy(range + 10, &p, sizeof p);
  ASSERT_EQ(Range(30, range), 0);
  SHORT n = (SHORT)(range[8] | range[9] << 8);
  EXPECT_EQ(n, (SHORT)QVModelListCount(m, settings_.dwModelSize, MODEL_LIST_PAPER));
  // Exactly n ids are written, so ids[n] keeps its guard; id 0 is among them.
  EXPECT_EQ(ids[n], 0x5A5A);
  EXPECT_NE(std::find(ids.begin(), ids.begin() + n, 0), ids.begin() + n);
  // Id 0 selects paper 518 in dmPaperSize; the read gives back interface id 0 at out[6] and width
  // 2100 at out[0].
  ASSERT_EQ(SetRec(30, {0, 0, 0}), 0);
  EXPECT_EQ(Dev()->dmPaperSize, 518);
  ASSERT_EQ(Get(30, out), 0);
  EXPECT_EQ(out[6], 0);
  EXPECT_EQ(out[0], 2100);
  std::vector<BYTE> before = DevBytes();
  // A 10 by 10 user size is outside the limits, and 12345 is not a paper id; both are refused
  // without change.
  EXPECT_EQ(SetRec(30, {10, 10, 256}), -2);
  EXPECT_EQ(SetRec(30, {2100, 2970, 12345}), -2);
  EXPECT_EQ(DevBytes(), before);
  // A user size inside the limits sets dmPaperSize 256, stores the width and length at private
  // words 8 and 10 and sets private word 4 to 1.
  ASSERT_EQ(SetRec(30, {1000, 2000, 256}), 0);
  EXPECT_EQ(Dev()->dmPaperSize, 256);
  EXPECT_EQ(Px(8), 1000);
  EXPECT_EQ(Px(10), 2000);
  EXPECT_EQ(Px(4), 1);
  // This returns to paper 9 so that the later items start from a standard paper.
  ASSERT_EQ(SetRec(30, {0, 0, 9}), 0);
  // Pages per sheet.
  ASSERT_EQ(SetRec(90, {2, 3}), 0);
  EXPECT_EQ(Dev()->dmOrientation, 1);
  EXPECT_EQ(Px(1036 + 18), 5);
  EXPECT_TRUE(Px(1036) & 8);
  ASSERT_EQ(Get(90, out), 0);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 3);
  // {4, 2} writes 2 at 1054 and 3 at 1052; the four refused pairs leave both in place.
  ASSERT_EQ(SetRec(90, {4, 2}), 0);
  EXPECT_EQ(Px(1036 + 18), 2);
  EXPECT_EQ(Px(1036 + 16), 3);
  for (auto bad : std::vector<std::vector<SHORT>>{{2, 4}, {4, -1}, {3, 1}, {4, 5}}) EXPECT_EQ(SetRec(90, bad), -2);
  // {0, 0} switches pages per sheet off, which clears bit 8 of private word 1036.
  ASSERT_EQ(SetRec(90, {0, 0}), 0);
  EXPECT_FALSE(Px(1036) & 8);
  // Zoom.
  ASSERT_EQ(SetRec(120, {150, 0, 0, 9, 1, 0}), 0);
  EXPECT_TRUE(Px(0) & 0x100);
  ASSERT_EQ(Get(120, out), 0);
  EXPECT_EQ(out[0], 150);
  EXPECT_EQ(out[4], 1);
  EXPECT_EQ(SetRec(120, {300, 0, 0, 9, 1, 0}), -2);
  EXPECT_EQ(SetRec(120, {100, 0, 0, 9, 3, 2}), -2);
  EXPECT_EQ(SetRec(120, {100, 0, 0, 9, 2, 0}), -2);
  // An all-zero record switches zoom off and clears the bit again.
  ASSERT_EQ(SetRec(120, {0, 0, 0, 0, 0, 0}), 0);
  EXPECT_FALSE(Px(0) & 0x100);
  // Halftone: contrast and brightness, the enhanced levels only where the model has them.
  ASSERT_EQ(SetRec(140, {1, 10, -20}), 0);
  ASSERT_EQ(Get(140, out), 0);
  EXPECT_EQ(std::vector<SHORT>(out, out + 3), (std::vector<SHORT>{1, 10, -20}));
  EXPECT_EQ(SetRec(140, {1, 101, 0}), -2);
  // Kind 2 is accepted only on a model whose wHalftoneCap is above 5, and is otherwise answered
  // -3; kind 3 is refused with -2.
  EXPECT_EQ(SetRec(140, {2, 1, 1}), m->wHalftoneCap > 5 ? 0 : -3);
  EXPECT_EQ(SetRec(140, {3, 1, 1}), -2);
  // Offsets in mm within the model's range.
  ASSERT_EQ(Range(190, out), 0);
  ASSERT_EQ(SetRec(190, {out[0], out[1]}), 0);
  EXPECT_EQ(Px(14), out[0] * 10);
  EXPECT_EQ(SetRec(190, {(SHORT)(out[0] + 1), 0}), -2);
  // Print mode: raster switches the watermark off.
  ASSERT_EQ(SetRec(240, {8, 4}), 0);
  EXPECT_TRUE(Px(0) & 2);
  EXPECT_FALSE(Px(416) & 0x100);
  ASSERT_EQ(Get(240, out), 0);
  EXPECT_EQ(out[1], 4);
  // Code 7 and level 5 are refused.
  EXPECT_EQ(SetRec(240, {7, 64}), -2);
  EXPECT_EQ(SetRec(240, {8, 5}), -2);
  ASSERT_EQ(SetRec(240, {8, 64}), 0);
  EXPECT_FALSE(Px(0) & 2);
  // Function level: no range; 128, 256, 512 for the levels of the model's list.
  EXPECT_EQ(Range(270, out), -3);
  std::vector<SHORT> rec(140, 0);
  rec[132] = 256;
  EXPECT_EQ(set_(block_.data(), 270, (LONG_PTR)rec.data()), 0);
  EXPECT_EQ(Px(140), 2);
  ASSERT_EQ(Get(270, out), 0);
  EXPECT_EQ(out[132], 256);
  // 100 is not one of the model's levels, so it is answered -3; a null record pointer for item 30
  // is answered -2.
  rec[132] = 100;
  EXPECT_EQ(set_(block_.data(), 270, (LONG_PTR)rec.data()), -3);
  EXPECT_EQ(set_(block_.data(), 30, 0), -2);
}

TEST_F(Items, TheWatermarkGoesThroughTheStore) {
  // Only the first model with watermarks is tested; models without them must refuse both reading
  // and writing with -3.
  for (int model = 1; model <= 4; ++model) {
    Open(model);
    SHORT out[200] = {};
    std::vector<SHORT> rec(200, 0);
    // The watermark record: SHORTs 0, 1, 4, 5 and 6; the mark name "(Default)" at byte 14; SHORTs
    // 23 to 26 (26 being the angle); and the text "DRAFT" at byte 54.
    rec[0] = 1, rec[1] = 1, rec[4] = 50, rec[5] = 1, rec[6] = 80;
    std::memcpy((char*)rec.data() + 14, "(Default)", 10);
    rec[23] = 1, rec[24] = 2, rec[25] = 1, rec[26] = 45;
    std::memcpy((char*)rec.data() + 54, "DRAFT", 6);
    if (!settings_.pModel->wWatermark) {
      EXPECT_EQ(Get(250, out), -3);
      EXPECT_EQ(set_(block_.data(), 250, (LONG_PTR)rec.data()), -3);
      TearDown();
      SetUp();
      continue;
    }
    ASSERT_EQ(Range(250, out), 0);
    EXPECT_EQ(out[0], 1);
    // Without the tag library.
    EXPECT_EQ(set_(block_.data(), 250, (LONG_PTR)rec.data()), -7);
    std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/QVTAGLIB.DLL", HostPath((dir_ + "\\QVTAGLIB.DLL").c_str()),
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<BYTE> before = DevBytes();
    auto bad = rec;
    // Position code 3, angle 200 and a mark name the library does not know are refused (-2, -2,
    // -7), and none of them touches the device mode.
    bad[1] = 3;  // not a position code
    EXPECT_EQ(set_(block_.data(), 250, (LONG_PTR)bad.data()), -2);
    bad = rec;
    bad[26] = 200;  // angle
    EXPECT_EQ(set_(block_.data(), 250, (LONG_PTR)bad.data()), -2);
    bad = rec;
    std::memcpy((char*)bad.data() + 14, "No such mark", 13);
    EXPECT_EQ(set_(block_.data(), 250, (LONG_PTR)bad.data()), -7);
    EXPECT_EQ(DevBytes(), before);
    // A successful write sets bit 0x100 of private word 416 and puts the text six bytes after
    // private offset 418; the read returns the record's values.
    ASSERT_EQ(set_(block_.data(), 250, (LONG_PTR)rec.data()), 0);
    EXPECT_TRUE(Px(416) & 0x100);
    EXPECT_STREQ((const char*)block_.data() + 160 + QV_PUBLIC_SIZE + 418 + 6, "DRAFT");
    ASSERT_EQ(Get(250, out), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[4], 50);
    EXPECT_EQ(out[26], 45);
    EXPECT_STREQ((const char*)out + 14, "(Default)");
    EXPECT_STREQ((const char*)out + 54, "DRAFT");
    // Raster mode has no watermark.
    ASSERT_EQ(SetRec(240, {8, 4}), 0);
    EXPECT_EQ(set_(block_.data(), 250, (LONG_PTR)rec.data()), -7);
    ASSERT_EQ(Get(250, out), 0);
    EXPECT_EQ(out[0], 0);
    return;
  }
  GTEST_SKIP() << "no model has watermarks";
}

TEST_F(Items, DuplexAndBookletNeedTheDuplexUnit) {
  for (int model = 1; model <= 4; ++model) {
    Open(model);
    SHORT out[140] = {};
    // Models without bit 5 of flag 76 refuse the duplex item and the booklet value -1 of pages per
    // sheet with -3.
    if (!QVModelFlag(settings_.pModel, 76, 5)) {
      EXPECT_EQ(Get(160, out), -3);
      EXPECT_EQ(SetRec(90, {2, -1}), -3);
      TearDown();
      SetUp();
      continue;
    }
    // The write is refused while option bit 0, the duplex unit, is clear; it is then set in the
    // stored property.
    EXPECT_EQ(SetRec(160, {1, 0, 0, 0}), -2);  // no unit installed
    DeviceProperty p = settings_.property;
    p.wOptions |= 1;
    ASSERT_TRUE(QVSetPrinterData(printer_, &p));
    // Kind 3 and a value of 31 are refused.
    EXPECT_EQ(SetRec(160, {3, 0, 0, 0}), -2);
    EXPECT_EQ(SetRec(160, {1, 0, 31, 0}), -2);
    // The record reads back unchanged.
    ASSERT_EQ(SetRec(160, {2, 1, 10, 20}), 0);
    EXPECT_EQ(Dev()->dmDuplex, 3);  // top binding in portrait
    ASSERT_EQ(Get(160, out), 0);
    EXPECT_EQ(std::vector<SHORT>(out, out + 4), (std::vector<SHORT>{2, 1, 10, 20}));
    // Booklet value -2 writes 2, 1, 2 and 0 into the pages-per-sheet words at 1052, 1056, 1038 and
    // 1040, and reads back as -2.
    ASSERT_EQ(SetRec(90, {2, -2}), 0);
    EXPECT_EQ(Px(1036 + 16), 2);
    EXPECT_EQ(Px(1036 + 20), 1);
    EXPECT_EQ(Px(1036 + 2), 2);  // portrait, direction 1
    EXPECT_EQ(Px(1036 + 4), 0);
    ASSERT_EQ(Get(90, out), 0);
    EXPECT_EQ(out[1], -2);
    // Kind 0 switches duplex off and sets dmDuplex back to 1.
    ASSERT_EQ(SetRec(160, {0, 0, 0, 0}), 0);
    EXPECT_EQ(Dev()->dmDuplex, 1);
    return;
  }
}

// The overlay items through the form-overlay DLL beside the UI DLL: its forms are registered
// in the stand-in's FORMS.TXT; its calls are noted in CALLS.TXT.
class OverlayItems : public Items {
 protected:
  // The QVFORM subfolder of the driver folder holds the form list, the call log and the form
  // files.
  std::string Folder() { return dir_ + "\\QVFORM\\"; }
  // The form-overlay DLL is copied beside the UI DLL, and FORMS.TXT is written with one form per
  // line, its fields separated by '|'.
  void InstallFormDll(const std::string& forms) {
    std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/QVFORMOV.DLL", HostPath((dir_ + "\\QVFORMOV.DLL").c_str()),
                               std::filesystem::copy_options::overwrite_existing);
    WriteFile(HostPath((Folder() + "FORMS.TXT").c_str()), forms);
  }
  // The call log is read fresh each time, so a search sees every call made so far.
  std::string Calls() { return ReadFile(HostPath((Folder() + "CALLS.TXT").c_str())); }
  // A record of mode or code, number and path; choice at +266.
  LONG SetOverlay(LONG item, SHORT mode, SHORT number, const std::string& path, SHORT choice = 0) {
    // A 300-byte zeroed record: the mode or code at byte 0, the number at 2, the path from byte 4
    // (ended by the zero fill) and the choice at 266.
    std::vector<BYTE> rec(300, 0);
    std::memcpy(rec.data(), &mode, 2);
    std::memcpy(rec.data() + 2, &number, 2);
    std::memcpy(rec.data() + 4, path.data(), path.size());
    std::memcpy(rec.data() + 266, &choice, 2);
    return set_(block_.data(), item, (LONG_PTR)rec.data());
  }
  // Joins private words 132 (low) and 134 (high) into a signed form number, which is negative for
  // forms given by file.
  LONG Form() { return (LONG)((DWORD)Px(132) | (DWORD)Px(134) << 16); }
};

TEST_F(OverlayItems, WithoutTheOverlayDllNothingIsRegistered) {
  Open(1);
  SHORT out[140] = {};
  ASSERT_EQ(Range(130, out), 0);
  // Range 130 gives 6, and range 260 gives 0 when there is no driver service.
  EXPECT_EQ(out[0], 6);  // overlays, with the overlay option
  ASSERT_EQ(Range(260, out), 0);
  EXPECT_EQ(out[0], 0) << "no driver service";
  ASSERT_EQ(Get(130, out), 0);
  // Without the DLL the overlay reads as mode 0 and the create item as 64, and both writes are
  // refused with -7 without change.
  EXPECT_EQ(out[0], 0);  // the missing DLL reads as found, the overlay is off
  ASSERT_EQ(Get(260, out), 0);
  EXPECT_EQ(out[0], 64);
  std::vector<BYTE> before = DevBytes();
  EXPECT_EQ(SetOverlay(130, 2, 3, ""), -7);
  EXPECT_EQ(SetOverlay(260, 80, 0, "", 1), -7);
  EXPECT_EQ(DevBytes(), before);
}

TEST_F(OverlayItems, PrintAndCreateThroughTheOverlayDll) {
  Open(1);
  const std::string letter = dir_ + "\\QVFORM\\LETTER.QFC", loose = dir_ + "\\QVFORM\\LOOSE.QFC";
  // Two forms are registered: number 3 with no file, and number 5 with LETTER.QFC and a 9 after
  // the file.
  InstallFormDll("3|Invoice|\n5|Letter|" + letter + "|9\n");
  WriteFile(HostPath(letter.c_str()), "form");
  WriteFile(HostPath(loose.c_str()), "form");
  SHORT out[140] = {};
  ASSERT_EQ(Range(260, out), 0);
  // With the overlay DLL present, the create range is 116.
  EXPECT_EQ(out[0], 116);
  // The checks of the write, each leaving the device mode as it was.
  std::vector<BYTE> before = DevBytes();
  // Each row is refused: number 0 or 513, mode 1 with no path, mode 3 with a path (-2), the
  // unregistered form 4 or a missing file (-7), and create codes or choices that are not accepted.
  struct { LONG item; SHORT mode, number; const char* path; SHORT choice; LONG want; } bad[] = {
      {130, 2, 0, "", 0, -2},     {130, 2, 513, "", 0, -2}, {130, 1, 0, "", 0, -2},  {130, 3, 1, "x", 0, -2},
      {130, 2, 4, "", 0, -7},     {130, 1, 0, "C:\\NONE.QFC", 0, -7},                 {260, 96, 0, "", 1, -2},
      {260, 80, 0, "", 3, -2},    {260, 70, 0, "", 1, -2},
  };
  for (const auto& b : bad)
    EXPECT_EQ(SetOverlay(b.item, b.mode, b.number, b.path, b.choice), b.want) << b.item << " " << b.mode;
  // A path with no terminator anywhere in the 300 bytes is refused with -2.
  std::vector<BYTE> unterminated(300, 'A');
  SHORT one = 1;
  std::memcpy(unterminated.data(), &one, 2);
  EXPECT_EQ(set_(block_.data(), 130, (LONG_PTR)unterminated.data()), -2);
  // Print quality 300 makes both the write and the read fail; -4 puts back the value the working
  // device mode had, as the byte comparison that follows requires.
  Dev()->dmPrintQuality = 300;
  EXPECT_EQ(SetOverlay(130, 2, 3, ""), -2);
  EXPECT_EQ(Get(130, out), -2);
  Dev()->dmPrintQuality = -4;
  EXPECT_EQ(DevBytes(), before);

  // A registered form by number: mode 4 when read.
  ASSERT_EQ(SetOverlay(130, 2, 3, ""), 0);
  EXPECT_EQ(Px(128), 1);
  EXPECT_EQ(Form(), 3);
  EXPECT_EQ(Px(136), 1);
  EXPECT_TRUE(Px(1036) & 2) << "the overlay bit follows the switch";
  ASSERT_EQ(Get(130, out), 0);
  EXPECT_EQ(out[0], 4);
  // The log line gives the exact arguments the UI DLL passed to the overlay DLL for this write.
  EXPECT_NE(Calls().find("QVSetDevOverlay dpi=600 level=3 model=1 levels=3:1 mode=1 kind=2 path=(null) number=3 "
                         "values=2,0,0,0"),
            std::string::npos)
      << Calls();
  // A form given by its file: negative numbers; the file the DLL knows as a printer macro is
  // read as that macro, another one by its path.
  ASSERT_EQ(SetOverlay(130, 1, 0, letter), 0);
  EXPECT_LT(Form(), 0);
  ASSERT_EQ(Get(130, out), 0);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 9);
  ASSERT_EQ(SetOverlay(130, 1, 0, loose), 0);
  ASSERT_EQ(Get(130, out), 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(std::string((const char*)out + 4), loose);
  // Mode 4 registers the file as a new numbered form.
  ASSERT_EQ(SetOverlay(130, 4, 0, loose), 0);
  EXPECT_EQ(Form(), 1);
  // Creating: code 96 for a numbered form, 80 with the option, 68 by file.
  ASSERT_EQ(SetOverlay(260, 96, 0, dir_ + "\\QVFORM\\NEW.QFC", 2), 0);
  EXPECT_EQ(Px(136), 2);
  EXPECT_EQ(Px(138), 0);
  ASSERT_EQ(Get(260, out), 0);
  EXPECT_EQ(out[0], 96);
  EXPECT_EQ(std::string((const char*)out + 4), dir_ + "\\QVFORM\\NEW.QFC");
  EXPECT_NE(Calls().find("QVGetOverlayForm dpi=600 level=3 model=1 tag=DEVMODE API"), std::string::npos);
  ASSERT_EQ(SetOverlay(260, 80, 0, "", 1), 0);
  EXPECT_EQ(Px(138), 1);
  ASSERT_EQ(Get(260, out), 0);
  EXPECT_EQ(out[0], 80);
  // Code 68 with a file gives a negative form number, like a form given by file.
  ASSERT_EQ(SetOverlay(260, 68, 0, dir_ + "\\QVFORM\\BYFILE.QFC", 1), 0);
  EXPECT_LT(Form(), 0);
  ASSERT_EQ(Get(260, out), 0);
  EXPECT_EQ(out[0], 68);
  // Off again, with the last function level of the model.
  ASSERT_EQ(SetOverlay(260, 64, 0, ""), 0);
  EXPECT_EQ(Px(128), 0);
  EXPECT_EQ(Form(), 0);
  EXPECT_EQ(Px(136), 1);
  EXPECT_EQ(Px(140), 3);
  EXPECT_FALSE(Px(1036) & 2);
  // Without the driver service the extended range is 0.
  WriteFile(HostPath((Folder() + "NOSERVICE").c_str()), "");
  ASSERT_EQ(Range(260, out), 0);
  EXPECT_EQ(out[0], 0);
}

#if defined(QV_NT40)
// ---- Conversion, events and upgrade (NT 4.0 only)

TEST_F(Services, ConversionChecksSizesBothWaysAndRoundTripsKeepEveryField) {
  // The name is longer than 31 characters so that the truncation of the default device name can be
  // checked.
  Install(1, u"A printer name of more than thirty-one characters");
  auto convert = Export<ConvertFn>("DrvConvertDevMode");
  ASSERT_NE(convert, nullptr);
  Dm cur;
  ASSERT_TRUE(QVGetWorkingDevmode(&settings_, nullptr, cur.dm()));
  // XOR with i*7 gives every private byte a value that differs from its position, so the round
  // trip checks each one.
  for (size_t i = 0; i < QV_PRIVATE_SIZE; ++i) cur.b[QV_PUBLIC_SIZE + i] ^= (BYTE)(i * 7);
  std::vector<BYTE> old(1400, 0xEE);
  // Each case gets an output that is too small, or none at all: the call fails with
  // ERROR_INSUFFICIENT_BUFFER, puts the size it needs in `size` (1296 for 3.51, 1328 otherwise)
  // and writes nothing.
  struct { DWORD mode; LONG size; bool out; LONG want; } small[] = {
      {CDM_CONVERT351, 1000, true, 1296}, {CDM_CONVERT351, 2000, false, 1296},
      {CDM_DRIVER_DEFAULT, 1327, true, 1328}, {CDM_CONVERT, 1296, true, 1328}};
  for (const auto& c : small) {
    LONG size = c.size;
    SetLastError(0);
    EXPECT_FALSE(convert(name_.data(), cur.dm(), c.out ? (PDEVMODEW)old.data() : nullptr, &size, c.mode));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER) << c.mode;
    EXPECT_EQ(size, c.want) << c.mode;
    EXPECT_EQ(old[0], 0xEE);
  }
  LONG size = 2000;
  // Mode 3 is not a conversion this code knows, and a null size pointer fails.
  EXPECT_FALSE(convert(name_.data(), cur.dm(), (PDEVMODEW)old.data(), &size, 3));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(convert(name_.data(), cur.dm(), (PDEVMODEW)old.data(), nullptr, CDM_CONVERT351));
  // 4.0 -> 3.51 -> 4.0: every private byte and the shared public fields come back.
  std::vector<BYTE> nt35(1400, 0xEE);
  size = 1400;
  // 1296 bytes are written and the next one keeps 0xEE; the 3.51 header carries the 3.51 build's
  // versions and a public size of 188.
  ASSERT_TRUE(convert(name_.data(), cur.dm(), (PDEVMODEW)nt35.data(), &size, CDM_CONVERT351));
  EXPECT_EQ(size, 1296);
  EXPECT_EQ(nt35[1296], 0xEE);
  auto* d35 = (DEVMODEW*)nt35.data();
  EXPECT_EQ(d35->dmSpecVersion, 0x320);
  EXPECT_EQ(d35->dmDriverVersion, 0x533);
  EXPECT_EQ(d35->dmSize, 188);
  Dm back;
  ASSERT_TRUE(QVGetWorkingDevmode(&settings_, nullptr, back.dm()));
  size = QV_DEVMODE_SIZE;
  ASSERT_TRUE(convert(name_.data(), d35, back.dm(), &size, CDM_CONVERT));
  EXPECT_EQ(size, (LONG)QV_DEVMODE_SIZE);
  // The public bytes are compared up to 4 bytes before the 3.51 public end, and all the private
  // bytes after that.
  EXPECT_EQ(std::memcmp(back.b.data(), cur.b.data(), 188 - 4), 0);  // up to the stamps
  EXPECT_EQ(std::memcmp(back.b.data() + QV_PUBLIC_SIZE, cur.b.data() + QV_PUBLIC_SIZE, QV_PRIVATE_SIZE), 0);
  EXPECT_EQ(back.dm()->dmSize, QV_PUBLIC_SIZE);
  // An NT 3.51 device mode of another driver version, and one of no layout of ours.
  d35->dmDriverVersion = 0x51E;
  EXPECT_FALSE(convert(name_.data(), d35, back.dm(), &size, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  d35->dmSpecVersion = 0x300;
  std::vector<BYTE> fresh(QV_DEVMODE_SIZE, 0);
  EXPECT_FALSE(convert(name_.data(), d35, (PDEVMODEW)fresh.data(), &size, CDM_CONVERT));
  EXPECT_FALSE(convert(name_.data(), d35, (PDEVMODEW)nt35.data(), &size, CDM_CONVERT351));
  EXPECT_FALSE(convert(name_.data(), nullptr, back.dm(), &size, CDM_CONVERT));
  // The driver's default: the device name is the printer's first 31 characters.
  Dm def;
  size = QV_DEVMODE_SIZE;
  // A driver default needs no input; its device name is cut to 31 characters, it carries the
  // current spec version and the driver's mark, and an unknown printer fails.
  ASSERT_TRUE(convert(name_.data(), nullptr, def.dm(), &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(std::u16string((const char16_t*)def.dm()->dmDeviceName), name_.substr(0, 31));
  EXPECT_EQ(def.dm()->dmSpecVersion, QV_SPEC_VERSION);
  EXPECT_TRUE(HasOurDevmodeMark(def.dm()));
  EXPECT_FALSE(convert(W(u"Nobody"), nullptr, def.dm(), &size, CDM_DRIVER_DEFAULT));
}

TEST_F(Services, OldDeviceModesComeThroughConversionByTheUpgradeMaps) {
  Install(2);
  auto convert = Export<ConvertFn>("DrvConvertDevMode");
  Dm cur, old;
  ASSERT_TRUE(QVGetWorkingDevmode(&settings_, nullptr, cur.dm()));
  // A 2.10 device mode: its output tray at old px2, its layout flags at old px4.
  old = cur;
  // A 2.10 mode with zeroed private bytes, except old private byte 2 = 3 and old private byte 4 =
  // 0x21.
  old.dm()->dmDriverVersion = 0x20A;
  old.dm()->dmCopies = 4;
  std::memset(old.b.data() + QV_PUBLIC_SIZE, 0, QV_PRIVATE_SIZE);
  old.b[QV_PUBLIC_SIZE + 2] = 3;
  old.b[QV_PUBLIC_SIZE + 4] = 0x21;
  Dm out = cur;
  LONG size = QV_DEVMODE_SIZE;
  // The conversion moves the old byte 2 to private word 1068 and the old byte 4 to private word 2,
  // keeps copies 4 and stamps the current driver version.
  ASSERT_TRUE(convert(name_.data(), old.dm(), out.dm(), &size, CDM_CONVERT));
  EXPECT_EQ(out.dm()->dmDriverVersion, QV_DRIVER_VERSION);
  EXPECT_EQ(out.dm()->dmCopies, 4);
  EXPECT_EQ(out.PrivWord(1068), 3);
  EXPECT_EQ(out.PrivWord(2), 0x21);
  // An unlisted version changes nothing: the output stays the caller's current one.
  old.dm()->dmDriverVersion = 0x201;
  Dm same = cur;
  EXPECT_TRUE(convert(name_.data(), old.dm(), same.dm(), &size, CDM_CONVERT));
  EXPECT_EQ(same.b, cur.b);
}

// The document-event signature: printer, DC, escape, input size and data, output size and data.
typedef int (*DocEventFn)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID);

// The calling application's compatibility answer reaches the job's device mode (px2 bit 4).
TEST_F(Services, TheCallingApplicationsAnswerSetsThePathFlag) {
  Install(1);
  auto event = Export<DocEventFn>("DrvDocumentEvent");
  ASSERT_NE(event, nullptr);
  char self[260] = {};
  // The test's own executable stands for the calling application; QvPlatformSetFileVersion sets
  // the version information that is reported for it.
  ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  struct Case {
    const char* file;
    const char* version;
    BOOL translation;
    WORD startFlags;
    WORD wantFlags;
  } cases[] = {
      {"CORELDRW.EXE", "7.0.0.1", TRUE, 0x0001, 0x0011},
      {"coreldrw.exe", "8.0", TRUE, 0x0011, 0x0001},
      {"FreeHand 8.exe", "8.0.1", FALSE, 0x0001, 0x0011},  // found by the scan of the wide texts
      {"Other.exe", "7.0", TRUE, 0x0011, 0x0001},
      {nullptr, nullptr, TRUE, 0x0011, 0x0001},  // no version information
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "none");
    QvPlatformSetFileVersion(self, c.file, c.version, c.translation);
    Dm app;
    ASSERT_TRUE(QVGetWorkingDevmode(&settings_, nullptr, app.dm()));
    // The starting flags go at private offset 2, where the driver's wLayoutFlags is read back.
    std::memcpy(app.b.data() + QV_PUBLIC_SIZE + 2, &c.startFlags, 2);
    struct {
      LPWSTR driver, device;
      PDEVMODEW pdm;
      BOOL ic;
    } pre{nullptr, nullptr, app.dm(), FALSE};
    PDEVMODEW copy = nullptr;
    // Escape 1 gives back a device mode copy through `copy`; escape 2 passes the same pointer back
    // once it has been checked.
    ASSERT_EQ(event(printer_, nullptr, 1, sizeof pre, &pre, sizeof copy, &copy), 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(QVPrivate(copy)->wLayoutFlags, c.wantFlags);
    EXPECT_EQ(event(printer_, nullptr, 2, sizeof copy, &copy, 0, nullptr), 1);
  }
  // Clears the version information again so that later tests see no set version.
  QvPlatformSetFileVersion(self, nullptr, nullptr, FALSE);
}

TEST_F(Services, TheInitialiseEventWritesTheRecordOnceAndTheConnectionItsKey) {
  Install(1);
  auto event = Export<PrinterEventFn>("DrvPrinterEvent");
  ASSERT_NE(event, nullptr);
  // Nothing is stored before the event; afterwards the record has the full size, the current
  // version, model id 1 and the printer name at byte 792.
  EXPECT_TRUE(StoredProperty().empty());
  EXPECT_TRUE(event(name_.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
  std::vector<BYTE> p = StoredProperty();
  ASSERT_EQ(p.size(), sizeof(DeviceProperty));
  const auto* rec = (const DeviceProperty*)p.data();
  EXPECT_EQ(rec->wVersion, QV_PROPERTY_VERSION);
  EXPECT_EQ(rec->wModelId, 1);
  EXPECT_EQ(rec->w888, 1);
  EXPECT_EQ(std::u16string((const char16_t*)(p.data() + 792)), u"P");
  WCHAR um[32] = {};
  DWORD type = 0, got = 0;
  // The user-mode driver value is a REG_SZ holding the whole file name.
  ASSERT_EQ(GetPrinterDataW(printer_, W(u"SPLUserModePrinterDriver"), &type, (LPBYTE)um, sizeof um, &got), 0u);
  EXPECT_EQ(type, (DWORD)REG_SZ);
  EXPECT_EQ(std::u16string(um), u"QVUMDRV4.DLL") << "the whole name";
  // A second event keeps what is stored.
  DeviceProperty changed = *rec;
  // A second initialise event must not replace a record that is already stored.
  changed.dwMemoryChosen = 12345;
  ASSERT_TRUE(QVSetPrinterData(printer_, &changed));
  EXPECT_TRUE(event(name_.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
  EXPECT_EQ(((const DeviceProperty*)StoredProperty().data())->dwMemoryChosen, 12345u);
  // Other events and unknown printers do nothing and still answer TRUE.
  EXPECT_TRUE(event(name_.data(), PRINTER_EVENT_DELETE, 0, 0));
  EXPECT_TRUE(event(W(u"Nobody"), PRINTER_EVENT_INITIALIZE, 0, 0));
  EXPECT_TRUE(event(nullptr, PRINTER_EVENT_ADD_CONNECTION, 0, 0));
  // The connection's key gets the companion when the provider keeps the key.
  const char16_t* key =
      u"SYSTEM\\CurrentControlSet\\Control\\Print\\Providers\\LanMan Print Services\\Servers\\\\Printers\\P\\PrinterDriverData";
  HKEY h = nullptr;
  EXPECT_TRUE(event(name_.data(), PRINTER_EVENT_ADD_CONNECTION, 0, 0));
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h), ERROR_SUCCESS);
  // Once the test has created the key, the event writes the companion value into it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_TRUE(event(name_.data(), PRINTER_EVENT_ADD_CONNECTION, 0, 0));
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h), ERROR_SUCCESS);
  std::memset(um, 0, sizeof um);
  got = sizeof um;
  EXPECT_EQ(RegQueryValueExW(h, u"SPLUserModePrinterDriver", nullptr, &type, (LPBYTE)um, &got), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(um), u"QVUMDRV4.DLL") << "the whole name";
  RegCloseKey(h);
}

TEST_F(Services, TheUpgradeCarriesOldRecordsAndLeavesAnUpgradedPrinterAlone) {
  Install(1);
  auto upgrade = Export<UpgradeFn>("DrvUpgradePrinter");
  ASSERT_NE(upgrade, nullptr);
  DRIVER_UPGRADE_INFO_1 info{name_.data(), nullptr};
  // Level 2 is refused with ERROR_INVALID_PARAMETER, and an unknown printer fails.
  EXPECT_FALSE(upgrade(2, (LPBYTE)&info));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  DRIVER_UPGRADE_INFO_1 nobody{W(u"Nobody"), nullptr};
  EXPECT_FALSE(upgrade(1, (LPBYTE)&nobody));
  // An old driver's 728-byte record and its 2.30 device mode.
  std::vector<BYTE> old(728, 0);
  // The old 728-byte record holds model id 1 at byte 0 and a little-endian memory word at 16:
  // bytes 0x00, 0x10 give 0x1000 = 4096 KB.
  old[0] = 1;             // model id
  old[16] = 0x00;         // memory at old 16: 4096 KB
  old[17] = 0x10;
  ASSERT_EQ(SetPrinterDataW(printer_, W(u"QVDeviceProperty"), REG_BINARY, old.data(), (DWORD)old.size()), 0u);
  Dm cur;
  ASSERT_TRUE(QVGetWorkingDevmode(&settings_, nullptr, cur.dm()));
  Dm dm230 = cur;
  // The 2.30 mode is the current one with an old driver version and different copies and
  // orientation, stored as the printer's mode.
  dm230.dm()->dmDriverVersion = 0x21E;
  dm230.dm()->dmCopies = 6;
  dm230.dm()->dmOrientation = 2;
  StoreDevmode(dm230.b.data());
  ASSERT_TRUE(upgrade(1, (LPBYTE)&info));
  std::vector<BYTE> p = StoredProperty();
  ASSERT_EQ(p.size(), sizeof(DeviceProperty));
  const auto* rec = (const DeviceProperty*)p.data();
  EXPECT_EQ(rec->wVersion, QV_PROPERTY_VERSION);
  EXPECT_EQ(rec->dwMemory, 4096u);
  WORD timeout = 0, bidi = 0, tray = 0;
  // The old record is zero there, so the three words at 792+66, +68 and +72 must hold filled-in
  // values: 9, 60 and 1.
  std::memcpy(&tray, p.data() + 792 + 66, 2);
  std::memcpy(&timeout, p.data() + 792 + 68, 2);
  std::memcpy(&bidi, p.data() + 792 + 72, 2);
  EXPECT_EQ(tray, 9);
  EXPECT_EQ(timeout, 60);
  EXPECT_EQ(bidi, 1);
  std::vector<BYTE> dm = StoredDevmode();
  // The stored mode is converted to the full current size and keeps copies 6 and orientation 2.
  ASSERT_EQ(dm.size(), QV_DEVMODE_SIZE);
  auto* up = (const DEVMODEW*)dm.data();
  EXPECT_EQ(up->dmDriverVersion, QV_DRIVER_VERSION);
  EXPECT_EQ(up->dmCopies, 6);
  EXPECT_EQ(up->dmOrientation, 2);
  // Upgraded: a second upgrade succeeds and changes nothing.
  ASSERT_TRUE(upgrade(1, (LPBYTE)&info));
  EXPECT_EQ(StoredProperty(), p);
  EXPECT_EQ(StoredDevmode(), dm);
}

// A stored record of a layout the driver does not know is left alone, and the upgrade says
// why it failed, not what a query on the way left behind.
TEST_F(Services, TheUpgradeOfAnUnknownRecordFailsWithInvalidData) {
  Install(1);
  auto upgrade = Export<UpgradeFn>("DrvUpgradePrinter");
  DRIVER_UPGRADE_INFO_1 info{name_.data(), nullptr};
  // An all-zero record, one of version 9999 and a single byte: none matches a known layout.
  std::vector<BYTE> zeros(sizeof(DeviceProperty), 0), v9999(sizeof(DeviceProperty), 0), one(1, 1);
  v9999[0] = 9999 & 0xFF;
  v9999[1] = 9999 >> 8;
  for (const std::vector<BYTE>* record : {&zeros, &v9999, &one}) {
    ASSERT_EQ(SetPrinterDataW(printer_, W(u"QVDeviceProperty"), REG_BINARY, (LPBYTE)record->data(),
                              (DWORD)record->size()),
              0u);
    // The last error is preset, so the check shows that the upgrade sets ERROR_INVALID_DATA
    // itself.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(upgrade(1, (LPBYTE)&info)) << record->size();
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA) << record->size();
    // A refused record stays exactly as it was stored.
    EXPECT_EQ(StoredProperty(), *record);
  }
}

// Each listed driver version is carried into a current device mode with its public settings;
// one of any other version is not converted: the upgrade says so and leaves it as it is, and
// the printer goes on printing its paper, orientation, copies and quality.
TEST_F(Services, TheUpgradeConvertsEachListedDeviceModeAndLeavesAnUnknownOneAsItIs) {
  Install(1);
  auto upgrade = Export<UpgradeFn>("DrvUpgradePrinter");
  DRIVER_UPGRADE_INFO_1 info{name_.data(), nullptr};
  Dm cur;
  ASSERT_TRUE(QVGetWorkingDevmode(&settings_, nullptr, cur.dm()));
  const WORD listed[] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x10A, 0x10B, 0x114, 0x11E,
                         0x200, 0x20A, 0x20B, 0x214, 0x21E, 0x233};
  const WORD unknown[] = {0x201, 0x0001, 0x0105, 0x0232, 0x0300, 0xFFFF};
  // Each stored mode is the current one with the given version and distinctive public settings.
  auto stored = [&](WORD version) {
    Dm old = cur;
    old.dm()->dmDriverVersion = version;
    old.dm()->dmCopies = 3;
    old.dm()->dmOrientation = DMORIENT_LANDSCAPE;
    old.dm()->dmPaperSize = DMPAPER_LETTER;
    old.dm()->dmPrintQuality = -3;
    StoreDevmode(old.b.data());
    return old;
  };
  for (bool known : {true, false}) {
    for (WORD v : known ? std::vector<WORD>(std::begin(listed), std::end(listed))
                        : std::vector<WORD>(std::begin(unknown), std::end(unknown))) {
      SCOPED_TRACE(testing::Message() << "driver version 0x" << std::hex << v);
      Dm old = stored(v);
      // Clears the last error so that the unknown-version case shows the upgrade's own
      // ERROR_UNKNOWN_REVISION.
      SetLastError(0);
      const BOOL ok = upgrade(1, (LPBYTE)&info);
      const DWORD error = GetLastError();
      std::vector<BYTE> after = StoredDevmode();
      ASSERT_EQ(after.size(), QV_DEVMODE_SIZE);
      const auto* dm = (const DEVMODEW*)after.data();
      if (known) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(dm->dmDriverVersion, QV_DRIVER_VERSION);
      } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, (DWORD)ERROR_UNKNOWN_REVISION);
        // An unknown version is left byte for byte as it was.
        EXPECT_EQ(after, old.b) << "left as it is";
      }
      // What the printer works with keeps the stored settings either way.
      Dm work;
      // The settings are loaded fresh from the printer so that the working mode reflects what is
      // stored now, not settings_.
      QVPrinterSettings s{};
      ASSERT_TRUE(QVLoadPrinterSettings(module_, printer_, &s));
      ASSERT_TRUE(QVGetWorkingDevmode(&s, nullptr, work.dm()));
      QVFreePrinterSettings(&s);
      EXPECT_EQ(work.dm()->dmCopies, 3);
      EXPECT_EQ(work.dm()->dmOrientation, DMORIENT_LANDSCAPE);
      EXPECT_EQ(work.dm()->dmPaperSize, DMPAPER_LETTER);
      EXPECT_EQ(work.dm()->dmPrintQuality, -3);
    }
  }
}

TEST_F(Services, TheUpgradeOfAPrinterWithoutARecordWritesTheDefault) {
  Install(3);
  auto upgrade = Export<UpgradeFn>("DrvUpgradePrinter");
  DRIVER_UPGRADE_INFO_1 info{name_.data(), nullptr};
  // With no record stored, the upgrade writes a default record for model 3 and stores no device
  // mode.
  ASSERT_TRUE(upgrade(1, (LPBYTE)&info));
  std::vector<BYTE> p = StoredProperty();
  ASSERT_EQ(p.size(), sizeof(DeviceProperty));
  EXPECT_EQ(((const DeviceProperty*)p.data())->wModelId, 3);
  EXPECT_TRUE(StoredDevmode().empty());  // no stored device mode to carry
}
#else
TEST_F(Services, TheNT351BuildHasNoSpoolerRequests) {
  Install(1);
  // The 3.51 build exports none of the three spooler entry points.
  for (const char* name : {"DrvConvertDevMode", "DrvPrinterEvent", "DrvUpgradePrinter"})
    EXPECT_EQ(GetProcAddress(module_, name), nullptr) << name;
}
#endif

}  // namespace
