// The default device mode of every model, the mark, the printer's stored device mode, the merge
// of a caller's device mode and the road to a working device mode, in the build this program
// is compiled for. Callers' device modes live in heap blocks of exactly their size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings/sysdep.h"
#include "tests/support/fixture.h"
#include "tests/support/resmodule.h"

#if defined(QV_NT40)
#define QV_SUITE(name) name##Nt40
#else
#define QV_SUITE(name) name##Nt35
#endif

namespace {
using Bytes = std::vector<uint8_t>;

// This build's layout and the other build's, as the device-mode format fixes them.
#if defined(QV_NT40)
constexpr uint32_t kPub = 220, kSpec = 0x401, kDrv = 0x233, kPropVersion = 563;
constexpr uint32_t kOtherPub = 188, kOtherSpec = 0x320, kOtherDrv = 0x533;
constexpr uint32_t kOldVersion = 0x21E;  // 2.30
const char kUiDll[] = "DLLName32=QVPROP40.DLL";
#else
constexpr uint32_t kPub = 188, kSpec = 0x320, kDrv = 0x533, kPropVersion = 1331;
constexpr uint32_t kOtherPub = 220, kOtherSpec = 0x401, kOtherDrv = 0x233;
constexpr uint32_t kOldVersion = 0x51E;  // 2.30 of this build's numbering
const char kUiDll[] = "DLLName32=QVPROP35.DLL";
#endif
constexpr uint32_t kPriv = 1108, kTotal = kPub + kPriv, kMark = 123456789, kMarkPx = 964;

const char16_t* const kModels[4] = {u"Kalvo VRL-A1 Advanced", u"Kalvo VRL-A2 Advanced", u"Kalvo VRL-A3 Advanced",
                                    u"Kalvo VRL-A4 Advanced"};

void Put(Bytes& b, size_t off, uint32_t width, uint32_t v) {
  for (uint32_t k = 0; k < width; ++k) b.at(off + k) = (uint8_t)(v >> (8 * k));
}
uint32_t Get(const Bytes& b, size_t off, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < width; ++k) v |= (uint32_t)b.at(off + k) << (8 * k);
  return v;
}
// A text in a field of `field` bytes, the rest of the field zero.
void PutText(Bytes& b, size_t off, size_t field, const char* s) {
  for (size_t k = 0; k < field; ++k) b.at(off + k) = 0;
  for (size_t k = 0; s[k]; ++k) b.at(off + k) = (uint8_t)s[k];
}
void PutWide(Bytes& b, size_t off, size_t chars, const char16_t* s) {
  for (size_t k = 0; k < 2 * chars; ++k) b.at(off + k) = 0;
  for (size_t k = 0; s[k]; ++k) Put(b, off + 2 * k, 2, s[k]);
}
std::string Narrow(const char16_t* s) {
  std::string r;
  for (; *s; ++s) r.push_back((char)*s);
  return r;
}

// ---- The default device mode as the format tables give it

struct Field {
  uint16_t off;
  uint8_t width;
  uint32_t value;
};
// Public part: every field the defaults set; all others zero.
const Field kPublicDefaults[] = {
    {64, 2, kSpec},  {66, 2, kDrv},   {68, 2, kPub},  {70, 2, 1108},  {72, 4, 0x10303}, {76, 2, 1},
    {78, 2, 9},      {80, 2, 2970},   {82, 2, 2100},  {84, 2, 100},   {86, 2, 1},       {88, 2, 7},
    {90, 2, 0xFFFC}, {92, 2, 1},      {94, 2, 1},     {96, 2, 600},   {98, 2, 1},       {100, 2, 0},
    {166, 2, 600},   {168, 4, 1},     {180, 4, 1},
};
// Private part, by private offset.
const Field kPrivateDefaults[] = {
    {0, 2, 0x00C1}, {2, 2, 1},      {4, 4, 1},      {8, 2, 2100},   {10, 2, 2970},  {12, 2, 2},
    {20, 2, 3},     {22, 2, 2},     {24, 2, 24},    {30, 2, 10000}, {32, 2, 10000}, {34, 2, 10000},
    {38, 2, 10000}, {48, 2, 2},     {50, 2, 3},     {52, 4, 100},   {56, 4, 100},   {60, 2, 9},
    {136, 2, 1},    {140, 2, 3},    {408, 2, 0xFFFF}, {410, 2, 2},
    // the watermark record at 418
    {418, 2, 1},    {420, 2, 1},    {422, 2, 3},    {684, 2, 23},   {692, 2, 20},   {694, 2, 25},
    {698, 2, 50},
    {964, 4, kMark},
    // the duplex and layout block at 1036: kind 1, order 4, direction 1 (portrait)
    {1052, 2, 1},   {1054, 2, 4},   {1056, 2, 1},
    {1064, 2, 1},   {1068, 2, 1},
};

Bytes ExpectedDefault(int model, const char16_t* deviceName, uint16_t mailbox) {
  Bytes b(kTotal, 0);
  for (const Field& f : kPublicDefaults) Put(b, f.off, f.width, f.value);
  PutWide(b, 0, 32, deviceName);
  PutWide(b, 102, 32, u"A4 210 x 297 mm");
  for (const Field& f : kPrivateDefaults) Put(b, kPub + f.off, f.width, f.value);
  PutWide(b, kPub + 62, 33, u"A4 210 x 297 mm");
  PutText(b, kPub + 424, 260, "Confidential");
  PutWide(b, kPub + 968, 32, kModels[model - 1]);
  Put(b, kPub + 1066, 2, model == 4 ? 2 : 1);  // path method
  Put(b, kPub + 1070, 2, mailbox);
  PutText(b, kPub + 1076, 32, kUiDll);
  return b;
}

// Offsets where two device modes differ, for the failure message.
std::string Diff(const Bytes& got, const Bytes& want) {
  std::string s;
  int shown = 0;
  for (size_t k = 0; k < want.size() && k < got.size(); ++k)
    if (got[k] != want[k] && shown++ < 12) {
      s += (k >= kPub ? "px" + std::to_string(k - kPub) : "pub" + std::to_string(k)) + ": got " +
           std::to_string(got[k]) + " want " + std::to_string(want[k]) + "\n";
    }
  if (got.size() != want.size()) s += "sizes differ\n";
  return s;
}

// ---- Printers of the four models in a fresh root

bool InstallModelDriver(const char16_t* model) {
  struct Build {
    DWORD version;
    const char* dir;
    const char16_t* draw;
    const char16_t* prop;
  } builds[] = {
      {2, "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\", u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVDRAW40.DLL",
       u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVPROP40.DLL"},
      {1, "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\", u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\QVDRAW35.DLL",
       u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\QVPROP35.DLL"},
  };
  for (const auto& b : builds) {
    qvtest::WriteFile(qvtest::HostPath((std::string(b.dir) + (b.version == 2 ? "QVDRAW40.DLL" : "QVDRAW35.DLL")).c_str()),
                      "draw");
    qvtest::WriteFile(qvtest::HostPath((std::string(b.dir) + (b.version == 2 ? "QVPROP40.DLL" : "QVPROP35.DLL")).c_str()),
                      "prop");
    DRIVER_INFO_2W di{};
    di.cVersion = b.version;
    di.pName = qvtest::W(model);
    di.pEnvironment = qvtest::W(u"Windows NT x86");
    di.pDriverPath = qvtest::W(b.draw);
    di.pDataFile = qvtest::W(b.draw);
    di.pConfigFile = qvtest::W(b.prop);
    if (!AddPrinterDriverW(nullptr, 2, (LPBYTE)&di)) return false;
  }
  return true;
}

HANDLE AddPrinter(const char16_t* name, const char16_t* driver, const void* devmode = nullptr) {
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = qvtest::W(name);
  pi.pDriverName = qvtest::W(driver);
  pi.pPortName = qvtest::W(u"LPT1:");
  pi.pDevMode = (DEVMODEW*)devmode;
  return AddPrinterW(nullptr, 2, (LPBYTE)&pi);
}

class DevmodeTest : public qvtest::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    for (const char16_t* m : kModels) ASSERT_TRUE(InstallModelDriver(m)) << GetLastError();
    QvPlatformSetDriverVersion(nullptr, kPub == 220 ? 2 : 1);
  }
  void TearDown() override {
    for (HANDLE h : printers_) ClosePrinter(h);
    for (QVPrinterSettings& s : settings_) QVFreePrinterSettings(&s);
    TempRootTest::TearDown();
  }
  HMODULE Res() { return QvTestResourceModule(); }
  // A printer of a model (1 to 4), with a stored device mode when given.
  HANDLE Printer(int model, const char16_t* name = u"VRL 1", const Bytes* stored = nullptr) {
    HANDLE h = AddPrinter(name, kModels[model - 1], stored ? stored->data() : nullptr);
    EXPECT_NE(h, nullptr) << GetLastError();
    if (h) printers_.push_back(h);
    return h;
  }
  // The printer's settings, loaded through the road's first steps.
  QVPrinterSettings* Load(HANDLE printer) {
    settings_.emplace_back();
    QVPrinterSettings* s = &settings_.back();
    EXPECT_TRUE(QVLoadPrinterSettings(Res(), printer, s));
    return s;
  }
  // The working device mode for a caller's device mode (bytes, or none).
  Bytes Road(QVPrinterSettings* s, const Bytes* caller) {
    Bytes out(kTotal, 0xCC);
    EXPECT_TRUE(QVGetWorkingDevmode(s, caller ? (const DEVMODEW*)caller->data() : nullptr, (DEVMODEW*)out.data()));
    return out;
  }
  // The working device mode without a caller's: stored or default, validated.
  Bytes Base(QVPrinterSettings* s) { return Road(s, nullptr); }
  std::vector<HANDLE> printers_;
  std::deque<QVPrinterSettings> settings_;
};
}  // namespace

// ---- Default device mode

TEST_F(DevmodeTest, QV_SUITE(GoldenDefaultDevmodeOfEveryModel)) {
  for (int model = 1; model <= 4; ++model) {
    std::u16string name = u"Golden " + std::u16string(1, (char16_t)(u'0' + model));
    QVPrinterSettings* s = Load(Printer(model, name.c_str()));
    ASSERT_EQ(s->lModelId, model);
    Bytes out(kTotal, 0xCC);
    ASSERT_TRUE(QVGetDefDevmode(Res(), (DEVMODEW*)out.data(), s->pModel, s->dwModelSize, s->hPrinter, s->pForms,
                                nullptr));
    Bytes want = ExpectedDefault(model, name.c_str(), 0);
    EXPECT_EQ(out, want) << "model " << model << "\n" << Diff(out, want);
  }
}

TEST_F(DevmodeTest, QV_SUITE(DefaultDevmodeNamesAndMailbox)) {
  QVPrinterSettings* s = Load(Printer(2));
  // A given name of 40 characters: its first 31, terminated.
  const char16_t* longName = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  Bytes out(kTotal);
  ASSERT_TRUE(QVGetDefDevmode(Res(), (DEVMODEW*)out.data(), s->pModel, s->dwModelSize, s->hPrinter, s->pForms,
                              longName));
  Bytes want = ExpectedDefault(2, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 0);
  EXPECT_EQ(out, want) << Diff(out, want);

  // The mailbox bin comes from the printer's property record.
  DeviceProperty prop{};
  QVGetDefProperty(Res(), &prop, s->pModel, s->dwModelSize, s->pForms);
  ASSERT_EQ(prop.wVersion, kPropVersion);
  prop.wMailboxBin = 5;
  ASSERT_EQ(SetPrinterDataW(s->hPrinter, qvtest::W(u"QVDeviceProperty"), REG_BINARY, (LPBYTE)&prop, sizeof prop),
            ERROR_SUCCESS);
  ASSERT_TRUE(QVGetDefDevmode(Res(), (DEVMODEW*)out.data(), s->pModel, s->dwModelSize, s->hPrinter, s->pForms,
                              nullptr));
  want = ExpectedDefault(2, u"VRL 1", 5);
  EXPECT_EQ(out, want) << Diff(out, want);
}

TEST_F(DevmodeTest, QV_SUITE(DefaultDevmodeFailsWithoutItsResourceOrPrinter)) {
  QVPrinterSettings* s = Load(Printer(1));
  Bytes out(kTotal);
  // A module without the default device modes.
  QvTestImageModule bare;
  bare.Add(QV_RT_PAPER, QV_ID_PAPER, QvTestResourceBytes(Res(), QV_RT_PAPER, QV_ID_PAPER));
  HMODULE m = bare.Load("QVBARE1.DLL");
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(QVGetDefDevmode(m, (DEVMODEW*)out.data(), s->pModel, s->dwModelSize, s->hPrinter, s->pForms, u"x"));
  // A resource shorter than its private part.
  QvTestImageModule shortRes;
  Bytes res = QvTestResourceBytes(Res(), QV_RT_DEFDEVMODE, 1);
  res.resize(res.size() - 1);
  shortRes.Add(QV_RT_DEFDEVMODE, 1, res);
  m = shortRes.Load("QVBARE2.DLL");
  EXPECT_FALSE(QVGetDefDevmode(m, (DEVMODEW*)out.data(), s->pModel, s->dwModelSize, s->hPrinter, s->pForms, u"x"));
  // No name given and no printer to take it from.
  EXPECT_FALSE(QVGetDefDevmode(Res(), (DEVMODEW*)out.data(), s->pModel, s->dwModelSize, (HANDLE)0x7777, s->pForms,
                               nullptr));
}

TEST(QV_SUITE(Toning), SelectionBitsOfTheTunedModels) {
  struct Case {
    WORD model, selection, px0, px12, want0, want12;
  } cases[] = {
      {1, 15, 0x0000, 0x0007, 0x0040, 0x0002}, {4, 1, 0x0001, 0x0005, 0x0041, 0x0005},
      {50, 8, 0x0000, 0x0045, 0x0000, 0x0040}, {51, 6, 0x0000, 0x0005, 0x0000, 0x0005},
      {5, 15, 0x0000, 0x0005, 0x0000, 0x0005}, {49, 15, 0x0000, 0x0005, 0x0000, 0x0005},
  };
  for (const Case& c : cases) {
    WORD px0 = c.px0, px2 = 0x1234, px12 = c.px12;
    DuplexLayoutBlock block{};
    block.wKind = 3;
    EXPECT_TRUE(ToningDefaultDevmode(c.model, &px0, &px2, &block, &px12, c.selection));
    EXPECT_EQ(px0, c.want0) << c.model;
    EXPECT_EQ(px12, c.want12) << c.model;
    EXPECT_EQ(px2, 0x1234);
    EXPECT_EQ(block.wKind, 3);
  }
}

// ---- Mark and private size

// A device mode of dmSize + dmDriverExtra bytes, in a block of exactly that size.
Bytes MakeDm(uint32_t dmSize, uint32_t extra, uint32_t spec = kSpec, uint32_t drv = kDrv) {
  Bytes b(std::max<size_t>(dmSize + extra, 72), 0);  // at least the header
  Put(b, 64, 2, spec);
  Put(b, 66, 2, drv);
  Put(b, 68, 2, dmSize);
  Put(b, 70, 2, extra);
  return b;
}
// The device name and the public fields after the stamps, up to n bytes, from src.
void CopyPublic(Bytes& b, const Bytes& src, size_t n) {
  std::memcpy(b.data(), src.data(), 64);
  std::memcpy(b.data() + 72, src.data() + 72, n - 72);
}

TEST(QV_SUITE(Mark), ReadOnlyWhereTheDeviceModeReaches) {
  const uint32_t at = kPub + kMarkPx;  // 1184 or 1152
  struct Case {
    uint32_t dmSize, extra;
    bool placed, want;
  } cases[] = {
      {kPub, kPriv, true, true},          {kPub, kPriv, false, false},
      {kPub, 192, false, false},          // ends before the mark's place
      {at + 4 - 192, 192, true, true},    // exactly reaches it
      {at + 4 - 191, 191, true, false},   // private part too short
      {at + 3 - 192, 192, false, false},  // one byte short of the mark
      {kOtherPub, kPriv, false, false},   {kPub, 2000, true, true},
  };
  for (const Case& c : cases) {
    Bytes b = MakeDm(c.dmSize, c.extra);
    if (c.placed) Put(b, at, 4, kMark);
    EXPECT_EQ(HasOurDevmodeMark((const DEVMODEW*)b.data()), c.want) << c.dmSize << "+" << c.extra;
  }
  EXPECT_FALSE(HasOurDevmodeMark(nullptr));
}

TEST(QV_SUITE(Mark), ValidPrivateSize) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},    {1, 0},    {2, 2},     {3, 2},    {11, 4},
                                                 {12, 12},  {21, 20},  {45, 22},   {49, 46},  {123, 50},
                                                 {191, 124}, {215, 192}, {216, 216}, {1108, 216}, {65535, 216}};
  for (auto [extra, want] : cases) {
    Bytes b = MakeDm(kPub, 0);
    Put(b, 70, 2, extra);  // only the header is read
    EXPECT_EQ(GetValidPrivateSize((const DEVMODEW*)b.data()), want) << extra;
  }
}

// ---- Merge

TEST(QV_SUITE(Merge), PublicPartAndPrivateBytesOfTheCaller) {
  Bytes working(kTotal, 0x11);
  EXPECT_FALSE(MergeDevmode(nullptr, (const DEVMODEW*)working.data(), 1));
  EXPECT_FALSE(MergeDevmode((DEVMODEW*)working.data(), nullptr, 1));

  // A foreign device mode with a public part larger than this build's and 130 private bytes.
  for (BOOL publicOnly : {TRUE, FALSE}) {
    Bytes w(kTotal, 0x11);
    Bytes caller = MakeDm(300, 130, 0x401, 0x0100);
    for (size_t k = 72; k < caller.size(); ++k) caller[k] = (uint8_t)(k * 7 + 1);
    ASSERT_TRUE(MergeDevmode((DEVMODEW*)w.data(), (const DEVMODEW*)caller.data(), publicOnly));
    EXPECT_EQ(Get(w, 64, 2), kSpec);
    EXPECT_EQ(Get(w, 66, 2), kDrv);
    EXPECT_EQ(Get(w, 68, 2), kPub);
    EXPECT_EQ(Get(w, 70, 2), kPriv);
    for (size_t k = 72; k < kPub; ++k) ASSERT_EQ(w[k], caller[k]) << k;
    // With the flag clear, the caller's first 124 private bytes (from its dmSize on).
    size_t n = publicOnly ? 0 : 124;
    for (size_t k = 0; k < kPriv; ++k) ASSERT_EQ(w[kPub + k], k < n ? caller[300 + k] : 0x11) << k;
  }

  // A short public part contributes only its own bytes.
  Bytes w(kTotal, 0x11);
  Bytes caller = MakeDm(100, 0);
  for (size_t k = 72; k < 100; ++k) caller[k] = 0x22;
  ASSERT_TRUE(MergeDevmode((DEVMODEW*)w.data(), (const DEVMODEW*)caller.data(), FALSE));
  for (size_t k = 72; k < kTotal; ++k) ASSERT_EQ(w[k], k < 100 ? 0x22 : 0x11) << k;
}

TEST(QV_SUITE(Merge), MarkedOlderVersionIsUpgraded) {
  // A 2.30 device mode: mark at px964, collate at px1060, output tray at px1066.
  Bytes old = MakeDm(kPub, 1106, kSpec, kOldVersion);
  Put(old, kPub + kMarkPx, 4, kMark);
  Put(old, kPub + 20, 2, 5);
  Put(old, kPub + 1060, 2, 1);
  Put(old, kPub + 1066, 2, 2);
  Bytes w(kTotal, 0x11);
  ASSERT_TRUE(MergeDevmode((DEVMODEW*)w.data(), (const DEVMODEW*)old.data(), TRUE));
  EXPECT_EQ(Get(w, kPub + 20, 2), 5u);
  EXPECT_EQ(Get(w, kPub + 1060, 2), 1u);
  EXPECT_EQ(Get(w, kPub + 1068, 2), 2u);
  EXPECT_EQ(Get(w, kPub + 1066, 2), 0x1111u);  // the mode word the old layout lacks
  EXPECT_EQ(Get(w, 66, 2), kDrv);

  // Marked but of an unlisted older version: the working device mode stays as it is.
  Bytes odd = old;
  Put(odd, 66, 2, kOldVersion + 1);
  Bytes w2(kTotal, 0x11);
  ASSERT_TRUE(MergeDevmode((DEVMODEW*)w2.data(), (const DEVMODEW*)odd.data(), TRUE));
  EXPECT_EQ(w2, Bytes(kTotal, 0x11));

  // Marked, listed, but too short for its layout: its public part only.
  Bytes cut = MakeDm(kPub, 1000, kSpec, kOldVersion);
  Put(cut, kPub + kMarkPx, 4, kMark);
  Put(cut, 86, 2, 3);
  Put(cut, kPub + 20, 2, 5);
  Bytes w3(kTotal, 0x11);
  ASSERT_TRUE(HasOurDevmodeMark((const DEVMODEW*)cut.data()));
  ASSERT_TRUE(MergeDevmode((DEVMODEW*)w3.data(), (const DEVMODEW*)cut.data(), TRUE));
  EXPECT_EQ(Get(w3, 86, 2), 3u);
  EXPECT_EQ(Get(w3, kPub + 20, 2), 0x1111u);
  EXPECT_EQ(Get(w3, 66, 2), kDrv);
}

// ---- Stored device mode

TEST_F(DevmodeTest, QV_SUITE(StoredDeviceModeOnlyOfThisBuildsSizes)) {
  struct Case {
    uint32_t dmSize, extra;
    bool want;
  } cases[] = {
      {kPub, kPriv, true},
      {kOtherPub, kPriv, false},       // the other build's sizes under this build's version
      {kPub + 2, kPriv - 2, false},    // the right total, the wrong parts
      {kPub, kPriv + 10, false},       // longer
      {kPub, 1000, false},             // shorter
  };
  int n = 0;
  for (const Case& c : cases) {
    Bytes stored = MakeDm(c.dmSize, c.extra);
    for (size_t k = 72; k < stored.size(); ++k) stored[k] = (uint8_t)(k * 13 + 5);
    std::u16string name = u"Stored " + std::u16string(1, (char16_t)(u'a' + n++));
    HANDLE h = Printer(1, name.c_str(), &stored);
    Bytes out(kTotal, 0xCC);
    EXPECT_EQ(QVGetRegDevmode(h, (DEVMODEW*)out.data()), c.want) << c.dmSize << "+" << c.extra;
    if (c.want)
      EXPECT_EQ(out, stored);
    else
      EXPECT_EQ(out, Bytes(kTotal, 0xCC));
  }
  // The other build's device mode, as its sheet stores it: the same public fields and private part.
  Bytes other = MakeDm(kOtherPub, kPriv, kOtherSpec, kOtherDrv);
  for (size_t k = 72; k < other.size(); ++k) other[k] = (uint8_t)(k * 7 + 3);
  Bytes converted(kTotal, 0xCC);
  ASSERT_TRUE(QVGetRegDevmode(Printer(1, u"Stored other", &other), (DEVMODEW*)converted.data()));
  EXPECT_EQ(Get(converted, 64, 2), kSpec);
  EXPECT_EQ(Get(converted, 66, 2), kDrv);
  EXPECT_EQ(Get(converted, 68, 2), kPub);
  EXPECT_EQ(Get(converted, 70, 2), kPriv);
  EXPECT_TRUE(std::equal(other.begin() + 72, other.begin() + 188, converted.begin() + 72));
  EXPECT_TRUE(std::equal(other.begin() + kOtherPub, other.end(), converted.begin() + kPub));
  // No stored device mode; no printer.
  Bytes out(kTotal, 0xCC);
  EXPECT_FALSE(QVGetRegDevmode(Printer(1, u"Stored none"), (DEVMODEW*)out.data()));
  EXPECT_FALSE(QVGetRegDevmode((HANDLE)0x7777, (DEVMODEW*)out.data()));
  EXPECT_EQ(out, Bytes(kTotal, 0xCC));
}

// ---- The road

TEST_F(DevmodeTest, QV_SUITE(LoadFindsTheModelByTheDriverName)) {
  for (int model = 1; model <= 4; ++model) {
    std::u16string name = u"Load " + std::u16string(1, (char16_t)(u'0' + model));
    QVPrinterSettings* s = Load(Printer(model, name.c_str()));
    EXPECT_EQ(s->lModelId, model);
    ASSERT_NE(s->pModel, nullptr);
    EXPECT_EQ(s->pModel->wModelId, model);
    EXPECT_NE(s->pPaper, nullptr);
    ASSERT_NE(s->pForms, nullptr);
    EXPECT_GT(s->pForms->wCount, 0);
    EXPECT_FALSE(s->bPropertyStored);
    EXPECT_EQ(s->property.wVersion, kPropVersion);
    EXPECT_EQ(s->property.wModelId, model);
  }
  // A printer of a driver that names no model.
  ASSERT_TRUE(InstallModelDriver(u"Other Printer"));
  QVPrinterSettings s{};
  HANDLE foreign = AddPrinter(u"Foreign 2", u"Other Printer");
  ASSERT_NE(foreign, nullptr);
  printers_.push_back(foreign);
  EXPECT_FALSE(QVLoadPrinterSettings(Res(), foreign, &s));
  EXPECT_EQ(s.pModel, nullptr);
  EXPECT_EQ(s.pForms, nullptr);
  QVFreePrinterSettings(&s);
}

TEST_F(DevmodeTest, QV_SUITE(PropertyRecordStoredDefaultOrUnknown)) {
  HANDLE h = Printer(1);
  QVPrinterSettings* s = Load(h);
  DeviceProperty def = s->property;
  ASSERT_FALSE(s->bPropertyStored);

  // A stored record of this build's version is read.
  DeviceProperty stored = def;
  stored.wMailboxBin = 3;
  ASSERT_EQ(SetPrinterDataW(h, qvtest::W(u"QVDeviceProperty"), REG_BINARY, (LPBYTE)&stored, sizeof stored),
            ERROR_SUCCESS);
  QVPrinterSettings* s2 = Load(h);
  EXPECT_TRUE(s2->bPropertyStored);
  EXPECT_EQ(s2->property.wMailboxBin, 3);

  // A record of an unknown version gives the defaults in memory; the stored bytes stay.
  Bytes unknown(sizeof(DeviceProperty), 0x5A);
  Put(unknown, 0, 2, 9999);
  ASSERT_EQ(SetPrinterDataW(h, qvtest::W(u"QVDeviceProperty"), REG_BINARY, unknown.data(), (DWORD)unknown.size()),
            ERROR_SUCCESS);
  QVPrinterSettings* s3 = Load(h);
  EXPECT_FALSE(s3->bPropertyStored);
  EXPECT_EQ(std::memcmp(&s3->property, &def, sizeof def), 0);
  Bytes back(unknown.size());
  DWORD type = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataW(h, qvtest::W(u"QVDeviceProperty"), &type, back.data(), (DWORD)back.size(), &needed),
            ERROR_SUCCESS);
  EXPECT_EQ(back, unknown);
}

TEST_F(DevmodeTest, QV_SUITE(RoadWithoutACallersDeviceMode)) {
  // No stored device mode: the model's default, named after the printer.
  QVPrinterSettings* s = Load(Printer(3, u"Road default"));
  Bytes base = Base(s);
  Bytes def(kTotal);
  ASSERT_TRUE(QVGetDefDevmode(Res(), (DEVMODEW*)def.data(), s->pModel, s->dwModelSize, s->hPrinter, s->pForms,
                              nullptr));
  QVValidateDevMode(s->pModel, s->dwModelSize, (DEVMODEW*)def.data(), &s->property, s->hPrinter, s->pForms,
                    s->pPaper);
  EXPECT_EQ(base, def) << Diff(base, def);
  EXPECT_EQ(Narrow((const char16_t*)base.data()), "Road default");

  // The printer's stored device mode of this build is taken instead.
  Bytes stored = base;
  Put(stored, kPub + 20, 2, 4);  // density
  Put(stored, 86, 2, 2);         // copies
  QVPrinterSettings* s2 = Load(Printer(3, u"Road stored", &stored));
  Bytes out = Base(s2);
  EXPECT_EQ(Get(out, kPub + 20, 2), 4u);
  EXPECT_EQ(Get(out, 86, 2), 2u);

  // A stored device mode of another size gives the default with what its public part holds
  // (copies 2), its private part left out (density 3).
  Bytes otherSize = MakeDm(kPub, 1000);
  std::memcpy(otherSize.data() + 72, stored.data() + 72, otherSize.size() - 72);
  Put(otherSize, 70, 2, 1000);
  QVPrinterSettings* s3 = Load(Printer(3, u"Road other", &otherSize));
  out = Base(s3);
  EXPECT_EQ(Get(out, kPub + 20, 2), 3u);
  EXPECT_EQ(Get(out, 86, 2), 2u);
}

TEST_F(DevmodeTest, QV_SUITE(RoadCopiesOwnDeviceModeWhole)) {
  QVPrinterSettings* s = Load(Printer(1, u"Road own"));
  Bytes mine = Base(s);
  // Settings that validation keeps, in both parts.
  Put(mine, kPub + 20, 2, 5);      // density
  Put(mine, kPub + 22, 2, 0);      // TrueType as bitmap
  Put(mine, kPub + 1032, 2, 1);    // zoom placement centre
  Put(mine, 86, 2, 4);             // copies
  Bytes out = Road(s, &mine);
  EXPECT_EQ(out, mine) << Diff(out, mine);
}

TEST_F(DevmodeTest, QV_SUITE(RoadMergesOnlyThePublicPartOfOthers)) {
  QVPrinterSettings* s = Load(Printer(1, u"Road others"));
  const Bytes base = Base(s);
  Bytes mine = base;
  Put(mine, kPub + 20, 2, 5);  // density: only a whole copy or an upgrade carries it
  Put(mine, 86, 2, 4);         // copies: every public part carries it

  struct Case {
    const char* what;
    Bytes dm;
    bool copiesMerged;
  };
  std::vector<Case> cases;
  auto variant = [&](const char* what, uint32_t off, uint32_t v) {
    Bytes b = mine;
    Put(b, off, 2, v);
    cases.push_back({what, b, true});
  };
  variant("spec version", 64, kSpec + 1);
  variant("newer driver version", 66, kDrv + 1);
  variant("no mark", kPub + kMarkPx, 0);
  {
    // dmDriverExtra larger than this build's, in a block of that size, mark in place.
    Bytes b = mine;
    Put(b, 70, 2, kPriv + 100);
    b.resize(kTotal + 100, 0x77);
    cases.push_back({"oversized private part", b, true});
  }
  {
    // The other build's layout: its public part, its private part after it, its mark there.
    Bytes b = MakeDm(kOtherPub, kPriv, kOtherSpec, kOtherDrv);
    CopyPublic(b, mine, std::min(kOtherPub, kPub));
    std::memcpy(b.data() + kOtherPub, mine.data() + kPub, kPriv);
    cases.push_back({"other build", b, true});
  }
  {
    // A foreign driver's device mode with a small private part.
    Bytes b = MakeDm(220, 64, 0x401, 0x0102);
    CopyPublic(b, mine, std::min<uint32_t>(kPub, 220));
    for (size_t k = 220; k < b.size(); ++k) b[k] = 0xEE;
    cases.push_back({"foreign", b, true});
  }
  {
    // Truncated: this build's stamps but a private part that ends before the mark.
    Bytes b = mine;
    b.resize(kPub + 500);
    Put(b, 70, 2, 500);
    cases.push_back({"truncated private part", b, true});
  }
  {
    // Truncated public part: 80 bytes, the copies field beyond it.
    Bytes b(mine.begin(), mine.begin() + 80);
    Put(b, 68, 2, 80);
    Put(b, 70, 2, 0);
    cases.push_back({"truncated public part", b, false});
  }
  {
    // A future public layout larger than this build's: only this build's public bytes count.
    Bytes b = MakeDm(kPub + 40, kPriv);
    CopyPublic(b, mine, kPub);
    for (size_t k = kPub; k < b.size(); ++k) b[k] = 0xEE;
    cases.push_back({"future public part", b, true});
  }

  for (Case& c : cases) {
    Bytes out = Road(s, &c.dm);
    Bytes want = base;
    if (c.copiesMerged) Put(want, 86, 2, 4);
    EXPECT_EQ(out, want) << c.what << "\n" << Diff(out, want);
  }
}

TEST_F(DevmodeTest, QV_SUITE(RoadUpgradesAnOlderDeviceModeOfThisDriver)) {
  QVPrinterSettings* s = Load(Printer(1, u"Road old"));
  const Bytes base = Base(s);
  // A 2.30 device mode: this build's public part, the private part two bytes shorter from
  // px1066 on (no mode word), its mark at px964.
  Bytes old = MakeDm(kPub, 1106, kSpec, kOldVersion);
  CopyPublic(old, base, kPub);
  std::memcpy(old.data() + kPub, base.data() + kPub, 1066);
  Put(old, kPub + 1066, 2, Get(base, kPub + 1068, 2));  // output tray
  Put(old, kPub + 1068, 2, Get(base, kPub + 1070, 2));  // mailbox bin
  Put(old, kPub + 1072, 4, Get(base, kPub + 1072, 4));  // offset stacking
  Put(old, 86, 2, 4);            // copies
  Put(old, kPub + 20, 2, 5);     // density
  Put(old, kPub + 1032, 2, 1);   // zoom placement
  ASSERT_EQ(Get(old, kPub + kMarkPx, 4), kMark);
  Bytes out = Road(s, &old);
  Bytes want = base;
  Put(want, 86, 2, 4);
  Put(want, kPub + 20, 2, 5);
  Put(want, kPub + 1032, 2, 1);
  EXPECT_EQ(out, want) << Diff(out, want);

  // Device modes before 2.30 keep their mark elsewhere: unmarked on the road, public part only.
  Bytes older = old;
  Put(older, 66, 2, kPub == 220 ? 0x214 : 0x514);
  Put(older, kPub + kMarkPx, 4, 0);
  Put(older, kPub + 968, 4, kMark);
  out = Road(s, &older);
  want = base;
  Put(want, 86, 2, 4);
  EXPECT_EQ(out, want) << Diff(out, want);
}
