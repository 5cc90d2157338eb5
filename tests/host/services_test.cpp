// printhost caps, upgrade and a device mode of a later layout, as a person runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/fixture.h"
#include "tests/support/hostrun.h"

namespace {

using qvtest::Host;
using qvtest::HostRun;
using qvtest::ReadFile;

// Each test gets its own private folder, named after the test, holding a platform root with one
// installed printer named Desk; every host command below is run against that root through R().
class HostServices : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvtest::PrivateDir(std::string("printhost.services.") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An empty folder name means the private folder could not be made, so the test stops before it
    // installs anything.
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "/root";
    // The install must succeed before any test body runs, since every test addresses the printer
    // Desk; the output is shown when it fails.
    HostRun r = Host(R() + "install --model VRL-A1 --name Desk");
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // Removes the whole private folder after each test, root and scratch files alike.
  void TearDown() override { qvtest::RemoveDir(dir_); }
  // Prefixes a command with the root option, single-quoted so that a folder name with spaces stays
  // one argument; the trailing space lets the command words follow directly.
  std::string R() const { return "--root '" + root_ + "' "; }
  // Scratch files lie beside the root in the private folder, not inside it.
  std::string F(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_, root_;
};

// The line of a capability in caps' output.
std::string Line(const std::string& out, const std::string& name) {
  // Searching for the name with a space on each side keeps one capability name from matching
  // inside a longer one. For a line "  DC_SIZE   220\n", at points at the space before DC_SIZE.
  size_t at = out.find(" " + name + " ");
  // A missing name gives an empty string, which no expected value in these tests matches.
  if (at == std::string::npos) return {};
  size_t end = out.find('\n', at);
  // Skips the leading space, the name and the space after it, and stops before the newline; in the
  // example this leaves "  220". When no newline follows, the length runs past the end and substr
  // takes the rest of the output.
  std::string line = out.substr(at + name.size() + 2, end - at - name.size() - 2);
  // Drops the padding between name and value, leaving "220".
  return line.substr(line.find_first_not_of(' '));
}

// Asks the default build, then the nt35 build, then the default build with a device mode handed
// in, and last three commands that must be refused.
TEST_F(HostServices, CapsListsEveryCapabilityOfEachBuild) {
  HostRun a = Host(R() + "caps --printer Desk");
  ASSERT_EQ(a.status, 0) << a.out;
  EXPECT_EQ(Line(a.out, "DC_SIZE"), "220");
  EXPECT_EQ(Line(a.out, "DC_VERSION"), "0x401");
  EXPECT_EQ(Line(a.out, "DC_MINEXTENT"), "762 x 1270 (0.1 mm)");
  EXPECT_EQ(Line(a.out, "DC_DUPLEX"), "0");  // VRL-A1 takes no duplex unit
  // A capability the driver does not answer prints -1 with a note, while an index it does not know
  // prints a plain -1.
  EXPECT_EQ(Line(a.out, "DC_ENUMRESOLUTIONS"), "-1 (not answered)");
  EXPECT_EQ(Line(a.out, "(an unknown index)"), "-1");
  // Paper names are printed in double quotes, and both of these must be in the list.
  EXPECT_NE(a.out.find("\"A4 210 x 297 mm\""), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("\"User Defined Size\""), std::string::npos);
  // The nt35 build reports its own DEVMODE size and driver value, but its paper list must equal
  // the default build's.
  HostRun b = Host(R() + "caps --printer Desk --build nt35");
  ASSERT_EQ(b.status, 0) << b.out;
  EXPECT_EQ(Line(b.out, "DC_SIZE"), "188");
  EXPECT_EQ(Line(b.out, "DC_DRIVER"), "0x533");
  EXPECT_EQ(Line(a.out, "DC_PAPERS"), Line(b.out, "DC_PAPERS"));
  // A device mode handed in: its settings count, after the driver's repair.
  ASSERT_EQ(Host(R() + "devmode --printer Desk -o '" + F("dm") + "'").status, 0);
  // The printer's own device mode is the starting point, so only the duplex flag and the duplex
  // value differ from what the driver wrote.
  std::string dm = ReadFile(F("dm"));
  dm[73] = (char)(dm[73] | 0x10);  // DM_DUPLEX: no duplex unit, so the repair takes it away
  // Only the low byte of dmDuplex is set; the high byte keeps what the driver wrote.
  dm[94] = 2;                        // dmDuplex
  std::ofstream(F("dup.dm"), std::ios::binary) << dm;
  HostRun c = Host(R() + "caps --printer Desk --devmode '" + F("dup.dm") + "'");
  ASSERT_EQ(c.status, 0) << c.out;
  // The fields reported after the repair carry no DM_DUPLEX bit, which is the bit that byte 73
  // set.
  EXPECT_EQ(Line(c.out, "DC_FIELDS"), "0x10303");
  // The duplex capability stays 0 although the handed-in record asked for duplex.
  EXPECT_EQ(Line(c.out, "DC_DUPLEX"), "0");
  // An unknown printer, an unknown build and a missing --printer option must each end with a
  // non-zero status.
  for (const char* bad : {"caps --printer Nobody", "caps --printer Desk --build nt50", "caps"}) {
    HostRun r = Host(R() + std::string(bad));
    EXPECT_NE(r.status, 0) << bad;
  }
}

TEST_F(HostServices, UpgradeSucceedsAndAgainChangesNothing) {
  // The device mode is saved before the upgrade, so the test can show that the stored settings
  // come through byte for byte.
  ASSERT_EQ(Host(R() + "devmode --printer Desk -o '" + F("before.dm") + "'").status, 0);
  // Two runs: the second must also succeed and print the same line, so repeating the upgrade is
  // not an error.
  for (int i = 0; i < 2; ++i) {
    HostRun r = Host(R() + "upgrade --printer Desk");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("upgraded printer 'Desk'"), std::string::npos) << r.out;
  }
  ASSERT_EQ(Host(R() + "devmode --printer Desk -o '" + F("after.dm") + "'").status, 0);
  EXPECT_EQ(ReadFile(F("before.dm")), ReadFile(F("after.dm")));
  // An unknown printer ends with a non-zero status, and the output names the cause.
  HostRun r = Host(R() + "upgrade --printer Nobody");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("unknown printer"), std::string::npos) << r.out;
}

// Stores raw bytes as the printer's device mode, as an older driver left them.
void StoreRawDevmode(const std::string& root, const std::u16string& printer, const std::string& dm) {
  // The root is opened for the spooler calls below and closed at the end, so no root is left open
  // in the test process while the host commands run.
  ASSERT_TRUE(QvPlatformOpenRoot(root.c_str())) << QvPlatformLastMessage();
  HANDLE h = nullptr;
  // Full access is requested because SetPrinterW at level 2 changes the printer.
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer.c_str()), &h, &admin));
  DWORD needed = 0;
  // This first call only asks for the size of the level-2 record and sets needed; its own result
  // is not used.
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
  // The record's pDevMode is pointed at this local copy, which stays alive until after SetPrinterW
  // has stored it.
  std::string bytes = dm;
  ((PRINTER_INFO_2W*)buf.data())->pDevMode = (DEVMODEW*)bytes.data();
  // Command 0 asks SetPrinterW to apply the record rather than to pause, resume or purge the
  // printer.
  EXPECT_TRUE(SetPrinterW(h, 2, buf.data(), 0));
  ClosePrinter(h);
  QvPlatformCloseRoot();
}

// A stored device mode of a driver version the upgrade does not convert: the upgrade says what
// it left, and prints before and after it keep its copies and orientation.
TEST_F(HostServices, AnUpgradeThatCannotConvertTheDeviceModeSaysSoAndKeepsItsSettings) {
  ASSERT_EQ(Host(R() + "devmode --printer Desk -o '" + F("dm") + "'").status, 0);
  std::string dm = ReadFile(F("dm"));
  // The offsets below assume this exact size: a 220-byte public part followed by the driver's
  // private part.
  ASSERT_EQ(dm.size(), 1328u);
  // With copies and orientation changed, the record prints differently from the default, and the
  // later comparisons rely on that difference.
  dm[86] = 3;  // dmCopies
  dm[76] = 2;  // dmOrientation: landscape
  std::ofstream(F("want.dm"), std::ios::binary) << dm;
  std::ofstream(F("page.script")) << "rect 100 100 400 300\n";
  // Prints the one-rectangle page through the host and returns the output file. It uses the given
  // device-mode file, or the printer's stored record when the string is empty.
  auto print = [&](const std::string& out, const std::string& devmode) {
    HostRun r = Host(R() + "print --printer Desk " + (devmode.empty() ? "" : "--devmode '" + devmode + "' ") + "-o '" +
                     F(out) + "' '" + F("page.script") + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    return ReadFile(F(out));
  };
  // plain uses whatever the printer has stored now, and want uses the handed-in record with three
  // copies in landscape.
  const std::string plain = print("plain.prn", ""), want = print("want.prn", F("want.dm"));
  // If the two were equal, a later print matching want would not show that the stored settings
  // were used.
  ASSERT_NE(plain, want);
  // Neither version is one the upgrade converts. 0x201 is stored as the bytes 0x01, 0x02 at
  // offsets 66 and 67, low byte first.
  for (int version : {0x201, 0x0001}) {
    SCOPED_TRACE(version);
    std::string old = dm;
    old[66] = (char)(version & 0xFF);  // dmDriverVersion
    old[67] = (char)(version >> 8);
    // With the old version stored, a print without a device mode still uses its copies and
    // orientation.
    StoreRawDevmode(root_, u"Desk", old);
    EXPECT_EQ(print("before.prn", ""), want);
    // HostSplit keeps standard output and standard error apart, so the test can check that the
    // message goes to the error stream alone.
    auto r = qvtest::HostSplit(R() + "upgrade --printer Desk");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    char stamp[16];
    // %X drops leading zeros, so 0x0001 appears in the message as 0x1, and 0x201 appears as 0x201.
    std::snprintf(stamp, sizeof stamp, "0x%X", version);
    EXPECT_NE(r.err.find("its stored device mode (dmSpecVersion 0x401, dmDriverVersion " + std::string(stamp) +
                         ") is of a version this driver does not convert; it is left as it is"),
              std::string::npos)
        << r.err;
    // The upgrade writes exactly this one line and nothing else.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The failed upgrade left the stored record as it was, so the print still matches want.
    EXPECT_EQ(print("after.prn", ""), want);
  }
  // Another driver's device mode, its public part only: the same settings print.
  {
    // Only the first 220 bytes, the public part, are kept, with another driver's version stamped
    // into them.
    std::string other = dm.substr(0, 220);
    other[66] = 0x99, other[67] = 0x09;  // dmDriverVersion
    // With no private size claimed, the 220 bytes form a complete record on their own.
    other[70] = other[71] = 0;           // dmDriverExtra
    StoreRawDevmode(root_, u"Desk", other);
    EXPECT_EQ(print("before.prn", ""), want);
    // The upgrade refuses this record too, yet the prints before and after both keep the copies
    // and orientation from its public part.
    EXPECT_NE(qvtest::HostSplit(R() + "upgrade --printer Desk").status, 0);
    EXPECT_EQ(print("after.prn", ""), want);
  }
  // A property record of a layout the driver does not know is named with its size and version.
  {
    ASSERT_TRUE(QvPlatformOpenRoot(root_.c_str()));
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Desk"), &h, &admin));
    // A zeroed 100-byte record whose first two bytes hold the layout version, low byte first.
    std::vector<BYTE> record(100, 0);
    record[0] = 0x0F, record[1] = 0x27;  // 9999
    // 0 is ERROR_SUCCESS, meaning the record was stored under the printer's data as given.
    EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"QVDeviceProperty"), REG_BINARY, record.data(), 100), 0u);
    ClosePrinter(h);
    QvPlatformCloseRoot();
  }
  // Meeting this record, the upgrade fails and names the record's size and the version read from
  // its first two bytes.
  auto r = qvtest::HostSplit(R() + "upgrade --printer Desk");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("its stored property record (100 bytes, layout version 9999) is of a layout this driver "
                       "does not know; it is left as it is (error 13)"),
            std::string::npos)
      << r.err;
}

// A device mode of a later layout (a longer public part) contributes its first 220 bytes.
TEST_F(HostServices, ALaterLayoutsDeviceModeContributesItsPublicPart) {
  ASSERT_EQ(Host(R() + "devmode --printer Desk -o '" + F("dm") + "'").status, 0);
  std::string dm = ReadFile(F("dm"));
  // The same size check as above, so byte 220 is the first byte of the private part.
  ASSERT_EQ(dm.size(), 1328u);
  dm[86] = 2;  // dmCopies
  // Inserting 80 zero bytes after the public part makes that part 300 bytes long, the shape of a
  // later layout; the private part follows unchanged at offset 300.
  std::string later = dm.substr(0, 220) + std::string(80, '\0') + dm.substr(220);
  // dmSize becomes 300, stored low byte first as 0x2C, 0x01 at offsets 68 and 69.
  later[68] = (char)(300 & 0xFF);
  later[69] = (char)(300 >> 8);
  // Byte 300 here is the byte that sits at offset 220 in the driver's own record.
  later[300] = (char)(later[300] | 0x02);  // would be raster mode in our own layout
  std::ofstream(F("later.dm"), std::ios::binary) << later;
  std::string pub = dm.substr(0, 220);
  // The same public part with no private part serves as the reference that the later layout must
  // print like.
  pub[70] = pub[71] = 0;  // no private part
  std::ofstream(F("public.dm"), std::ios::binary) << pub;
  std::ofstream(F("page.script")) << "rect 100 100 400 300\n";
  HostRun a = Host(R() + "print --printer Desk --devmode '" + F("later.dm") + "' -o '" + F("a.prn") + "' '" + F("page.script") + "'");
  ASSERT_EQ(a.status, 0) << a.out;
  HostRun b = Host(R() + "print --printer Desk --devmode '" + F("public.dm") + "' -o '" + F("b.prn") + "' '" + F("page.script") + "'");
  ASSERT_EQ(b.status, 0) << b.out;
  // Guards against two empty files comparing equal.
  EXPECT_FALSE(ReadFile(F("a.prn")).empty());
  // Equal output means the later layout's record prints exactly as its public part alone does, so
  // the changed private byte has no effect.
  EXPECT_EQ(ReadFile(F("a.prn")), ReadFile(F("b.prn")));
  HostRun c = Host(R() + "print --printer Desk -o '" + F("c.prn") + "' '" + F("page.script") + "'");
  ASSERT_EQ(c.status, 0) << c.out;
  EXPECT_NE(ReadFile(F("a.prn")), ReadFile(F("c.prn")));  // the copies count
}

}  // namespace
