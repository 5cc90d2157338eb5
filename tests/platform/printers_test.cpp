// Printers, installed drivers and printer data: the buffer protocols, access rights, the two
// driver builds, persistence.
#include <vector>

#include "tests/platform/fixture.h"

using namespace qvtest;

namespace {

// Every string and the device mode of a record lie inside the caller's buffer.
bool Inside(const void* p, const std::vector<BYTE>& buf) {
  // The range is half-open, from data() up to but not including data()+size(), so a pointer equal
  // to the buffer's end counts as outside.
  return p >= (const void*)buf.data() && p < (const void*)(buf.data() + buf.size());
}

// Two-call size protocol. The first call, with no buffer, must fail with ERROR_INSUFFICIENT_BUFFER
// and report needed. Any other outcome, including a success or a different error, yields an empty
// vector, which callers test with empty() before casting.
std::vector<BYTE> GetInfo2(HANDLE h) {
  DWORD needed = 0;
  if (GetPrinterW(h, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(h, 2, buf.data(), needed, &needed)) return {};
  return buf;
}

// Turns a null string pointer into the text "(null)", so a failed EXPECT_EQ prints something
// readable instead of building a u16string from null.
std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }

TEST_F(PrinterTest, GetPrinterLevel2PacksEverythingIntoOneBuffer) {
  DWORD needed = 0;
  // Clearing the error first proves that the call below set ERROR_INSUFFICIENT_BUFFER itself,
  // rather than leaving an earlier value in place.
  SetLastError(0);
  EXPECT_FALSE(GetPrinterW(admin_, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  // The size must exceed the fixed struct plus the whole device mode, because the strings and the
  // device mode are packed after the struct in the same buffer.
  ASSERT_GT(needed, sizeof(PRINTER_INFO_2W) + sizeof dm_);
  std::vector<BYTE> buf(needed);
  DWORD again = 0;
  // A buffer one byte short still fails and reports the same needed value again, so the reported
  // size does not depend on the buffer offered.
  EXPECT_FALSE(GetPrinterW(admin_, 2, buf.data(), needed - 1, &again));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(again, needed);
  ASSERT_TRUE(GetPrinterW(admin_, 2, buf.data(), needed, &again));
  auto* pi = (PRINTER_INFO_2W*)buf.data();
  EXPECT_EQ(Str(pi->pPrinterName), u"VRL 1");
  EXPECT_EQ(Str(pi->pDriverName), kDriverName);
  EXPECT_EQ(Str(pi->pPortName), u"LPT1:");
  EXPECT_EQ(Str(pi->pShareName), u"vrl");
  EXPECT_EQ(Str(pi->pComment), u"second floor");
  // A local printer has no server name, so this pointer stays null and is left out of the Inside
  // loop below.
  EXPECT_EQ(pi->pServerName, nullptr);
  EXPECT_TRUE(pi->Attributes & PRINTER_ATTRIBUTE_LOCAL);
  for (const void* p : {(const void*)pi->pPrinterName, (const void*)pi->pDriverName, (const void*)pi->pPortName,
                        (const void*)pi->pShareName, (const void*)pi->pComment, (const void*)pi->pDevMode})
    EXPECT_TRUE(Inside(p, buf));
  // The stored device mode is the whole one given, private part included.
  ASSERT_NE(pi->pDevMode, nullptr);
  EXPECT_EQ(std::memcmp(pi->pDevMode, &dm_, sizeof dm_), 0);
  // The full device-mode copy ends inside the buffer, so the size reported earlier also covered
  // the private bytes.
  EXPECT_LE((const BYTE*)pi->pDevMode + sizeof dm_, buf.data() + buf.size());

  // Level 1 repeats the size query and reuses needed for its own buffer.
  ASSERT_TRUE(GetPrinterW(admin_, 1, nullptr, 0, &needed) == FALSE);
  std::vector<BYTE> one(needed);
  ASSERT_TRUE(GetPrinterW(admin_, 1, one.data(), needed, &needed));
  auto* p1 = (PRINTER_INFO_1W*)one.data();
  EXPECT_EQ(Str(p1->pName), u"VRL 1");
  // The description is three comma-separated fields with an empty last one, for example "VRL
  // 1,<driver name>,".
  EXPECT_EQ(Str(p1->pDescription), std::u16string(u"VRL 1,") + kDriverName + u",");
  // Level 3 is refused with ERROR_INVALID_LEVEL even though the buffer is large enough, so the
  // level is checked on its own, apart from size.
  EXPECT_FALSE(GetPrinterW(admin_, 3, one.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
}

TEST_F(PrinterTest, AddAndOpenReportTheirErrors) {
  PRINTER_INFO_2W pi{};
  pi.pPrinterName = W(u"Other");
  pi.pDriverName = W(u"No Such Driver");
  pi.pPortName = W(u"LPT1:");
  // The named driver is not installed, so no handle comes back.
  EXPECT_EQ(AddPrinterW(nullptr, 2, (LPBYTE)&pi), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_UNKNOWN_PRINTER_DRIVER);
  // "vrl 1" differs from the existing "VRL 1" only in case, yet it still counts as a duplicate.
  EXPECT_EQ(AddTestPrinter(u"vrl 1", u"LPT2:"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PRINTER_ALREADY_EXISTS);
  // A backslash is refused inside a printer name; in the path form used below it separates the
  // server from the printer.
  EXPECT_EQ(AddTestPrinter(u"Bad\\Name", u"LPT2:"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PRINTER_NAME);
  // The handle is preset to a non-null value so the test can prove that a failed OpenPrinterW
  // writes null into it.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(OpenPrinterW(W(u"Nobody"), &h, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(h, nullptr);
  // Names compare without case, also with this server's name before them.
  HANDLE a = OpenForUse(u"VRL 1");
  // In the source the four backslashes become two in the string, giving \\THISPC\vrl 1.
  HANDLE b = OpenForUse(u"\\\\THISPC\\vrl 1");
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  ClosePrinter(a);
  ClosePrinter(b);
  // b was already closed on the line above, so a second close must fail with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ClosePrinter(b));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(PrinterTest, UseHandleCannotWrite) {
  DWORD v = 1;
  // The admin handle stores the starting value 1, which the use handle then tries to overwrite.
  ASSERT_EQ(SetPrinterDataW(admin_, W(u"QVPermission"), REG_DWORD, (LPBYTE)&v, 4), (DWORD)ERROR_SUCCESS);
  HANDLE use = OpenForUse(u"VRL 1");
  ASSERT_NE(use, nullptr);
  DWORD two = 2;
  EXPECT_EQ(SetPrinterDataW(use, W(u"QVPermission"), REG_DWORD, (LPBYTE)&two, 4), (DWORD)ERROR_ACCESS_DENIED);
  // Creating a new value is refused as well, not only changing an existing one.
  EXPECT_EQ(SetPrinterDataW(use, W(u"New"), REG_DWORD, (LPBYTE)&two, 4), (DWORD)ERROR_ACCESS_DENIED);
  std::vector<BYTE> info = GetInfo2(use);
  ASSERT_FALSE(info.empty());
  auto* pi = (PRINTER_INFO_2W*)info.data();
  // Only the local copy is edited; SetPrinterW must refuse to store it.
  pi->pPortName = W(u"LPT9:");
  EXPECT_FALSE(SetPrinterW(use, 2, info.data(), 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeletePrinter(use));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // Nothing changed, and the use handle still reads.
  DWORD got = 0, needed = 0, type = 0;
  EXPECT_EQ(GetPrinterDataW(use, W(u"QVPermission"), &type, (LPBYTE)&got, 4, &needed), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(got, 1u);
  // ERROR_FILE_NOT_FOUND shows that the refused write did not create the value.
  EXPECT_EQ(GetPrinterDataW(use, W(u"New"), &type, (LPBYTE)&got, 4, &needed), (DWORD)ERROR_FILE_NOT_FOUND);
  info = GetInfo2(admin_);
  EXPECT_EQ(Str(((PRINTER_INFO_2W*)info.data())->pPortName), u"LPT1:");
  // A handle opened with all server rights does not administer the printer either.
  HANDLE srv = nullptr;
  // SERVER_ALL_ACCESS is a server right, not the printer-administer right, so writes through this
  // handle must still be refused.
  PRINTER_DEFAULTSW d{nullptr, nullptr, SERVER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(W(u"VRL 1"), &srv, &d));
  EXPECT_EQ(SetPrinterDataW(srv, W(u"QVPermission"), REG_DWORD, (LPBYTE)&two, 4), (DWORD)ERROR_ACCESS_DENIED);
  ClosePrinter(srv);
  ClosePrinter(use);
}

TEST_F(PrinterTest, PrinterDataFollowsTheSizeProtocol) {
  // 892 bytes is the size the case table below expects. The byte pattern i*7 wraps modulo 256, for
  // example byte 40 holds 280-256=24, so a mismatch at any offset shows up.
  std::vector<BYTE> prop(892);
  for (size_t i = 0; i < prop.size(); ++i) prop[i] = (BYTE)(i * 7);
  ASSERT_EQ(SetPrinterDataW(admin_, W(u"QVDeviceProperty"), REG_BINARY, prop.data(), (DWORD)prop.size()),
            (DWORD)ERROR_SUCCESS);
  // A string written without its terminator is read back with it.
  ASSERT_EQ(SetPrinterDataW(admin_, W(u"SPLUserModePrinterDriver"), REG_SZ, (LPBYTE)u"QVUMDRV4.DLL", 24),
            (DWORD)ERROR_SUCCESS);
  // Each row gives a value name, whether a buffer is passed, its size, the expected return and the
  // expected needed. For the string, needed is 26: the 24 bytes written plus a 2-byte terminator.
  // The lowercase name shows that lookup ignores case. A missing value reports needed 0.
  struct Case {
    const char16_t* name;
    bool withData;
    DWORD size;
    DWORD rc;
    DWORD needed;
  } cases[] = {
      {u"QVDeviceProperty", false, 0, ERROR_MORE_DATA, 892},  {u"QVDeviceProperty", true, 891, ERROR_MORE_DATA, 892},
      {u"qvdeviceproperty", true, 892, ERROR_SUCCESS, 892},   {u"QVDeviceProperty", true, 1000, ERROR_SUCCESS, 892},
      {u"SPLUserModePrinterDriver", true, 1000, ERROR_SUCCESS, 26}, {u"Missing", true, 1000, ERROR_FILE_NOT_FOUND, 0},
  };
  for (const auto& c : cases) {
    // The row's index comes from pointer subtraction against the array start.
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // Filling with 0xEE lets the test see whether a refused call wrote anything into the buffer.
    std::vector<BYTE> buf(1000, 0xEE);
    // needed starts at 12345 so a call that never writes it fails the check; this includes the
    // missing value, which must set 0.
    DWORD needed = 12345, type = 0;
    EXPECT_EQ(GetPrinterDataW(admin_, W(c.name), &type, c.withData ? buf.data() : nullptr, c.size, &needed), c.rc);
    EXPECT_EQ(needed, c.needed);
    // Only the binary rows are compared byte for byte; the string row also succeeds but holds
    // different data.
    if (c.rc == ERROR_SUCCESS && c.needed == 892) {
      EXPECT_EQ(type, (DWORD)REG_BINARY);
      EXPECT_EQ(std::memcmp(buf.data(), prop.data(), 892), 0);
    }
    if (c.rc == ERROR_MORE_DATA) {
      // A short-buffer call must leave the buffer untouched, which the first byte shows.
      EXPECT_EQ(buf[0], 0xEE);
    }
  }
  // Writing again replaces the value whole.
  BYTE small[3] = {1, 2, 3};
  // The uppercase name addresses the same value, and its 3 bytes replace all 892 rather than
  // overwriting a prefix.
  ASSERT_EQ(SetPrinterDataW(admin_, W(u"QVDEVICEPROPERTY"), REG_BINARY, small, 3), (DWORD)ERROR_SUCCESS);
  DWORD needed = 0;
  // Null type and data pointers are accepted when only the size is asked for.
  EXPECT_EQ(GetPrinterDataW(admin_, W(u"QVDeviceProperty"), nullptr, nullptr, 0, &needed), (DWORD)ERROR_MORE_DATA);
  EXPECT_EQ(needed, 3u);
}

TEST_F(PrinterTest, SetPrinterReplacesPortCommentAndDevmode) {
  std::vector<BYTE> info = GetInfo2(admin_);
  ASSERT_FALSE(info.empty());
  // The returned record is edited in place, and its pointers are redirected to new strings and a
  // new device mode.
  auto* pi = (PRINTER_INFO_2W*)info.data();
  TestDevmode other = MakeDevmode(100);
  pi->pPortName = W(u"C:\\ports\\vrl.prn");
  pi->pComment = W(u"moved");
  pi->pDevMode = &other.pub;
  // GetLastError is streamed into the failure message.
  ASSERT_TRUE(SetPrinterW(admin_, 2, info.data(), 0)) << GetLastError();
  info = GetInfo2(admin_);
  pi = (PRINTER_INFO_2W*)info.data();
  EXPECT_EQ(Str(pi->pPortName), u"C:\\ports\\vrl.prn");
  EXPECT_EQ(Str(pi->pComment), u"moved");
  ASSERT_NE(pi->pDevMode, nullptr);
  EXPECT_EQ(std::memcmp(pi->pDevMode, &other, sizeof other), 0);
  // Without a device mode the stored one stays.
  pi->pDevMode = nullptr;
  ASSERT_TRUE(SetPrinterW(admin_, 2, info.data(), 0));
  info = GetInfo2(admin_);
  pi = (PRINTER_INFO_2W*)info.data();
  ASSERT_NE(pi->pDevMode, nullptr);
  EXPECT_EQ(std::memcmp(pi->pDevMode, &other, sizeof other), 0);
  // The port name is required, so a null pointer here is refused with ERROR_INVALID_PARAMETER.
  pi->pPortName = nullptr;
  EXPECT_FALSE(SetPrinterW(admin_, 2, info.data(), 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(PrinterTest, GetPrinterDriverGivesTheChosenBuild) {
  // The size query passes a null environment, while the final call names "Windows NT x86"
  // explicitly, so both must give the same size. needed is rewritten by the short call before the
  // buffer is filled.
  auto driver = [](HANDLE h) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buf(needed);
    EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, buf.data(), needed - 1, &needed));
    EXPECT_TRUE(GetPrinterDriverW(h, W(u"Windows NT x86"), 2, buf.data(), needed, &needed));
    return buf;
  };
  HANDLE use = OpenForUse(u"VRL 1");
  std::vector<BYTE> buf = driver(use);
  auto* di = (DRIVER_INFO_2W*)buf.data();
  // The default build is version 2, and its files lie in the "2" subfolder of w32x86.
  EXPECT_EQ(di->cVersion, 2u);
  EXPECT_EQ(Str(di->pName), kDriverName);
  EXPECT_EQ(Str(di->pEnvironment), u"Windows NT x86");
  EXPECT_EQ(Str(di->pDriverPath), u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVDRAW40.DLL");
  EXPECT_EQ(Str(di->pConfigFile), u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVPROP40.DLL");
  // One handle chooses the NT 3.51 build; others keep the default until it changes.
  ASSERT_TRUE(QvPlatformSetDriverVersion(use, 1));
  buf = driver(use);
  di = (DRIVER_INFO_2W*)buf.data();
  EXPECT_EQ(di->cVersion, 1u);
  // The version 1 configuration file lies directly in w32x86, with no version subfolder.
  EXPECT_EQ(Str(di->pConfigFile), u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\QVPROP35.DLL");
  EXPECT_EQ(((DRIVER_INFO_2W*)driver(admin_).data())->cVersion, 2u);
  ASSERT_TRUE(QvPlatformSetDriverVersion(nullptr, 1));
  EXPECT_EQ(((DRIVER_INFO_2W*)driver(admin_).data())->cVersion, 1u);
  DWORD needed = 0;
  // Any other environment is refused with ERROR_INVALID_ENVIRONMENT, even when the buffer is big
  // enough.
  EXPECT_FALSE(GetPrinterDriverW(use, W(u"Windows NT Alpha_AXP"), 2, buf.data(), (DWORD)buf.size(), &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_ENVIRONMENT);
  ClosePrinter(use);
}

TEST_F(TempRootTest, DriverDirectoryIsAWindowsPathWithAFolderUnderTheRoot) {
  const std::u16string dir = u"C:\\WINNT\\system32\\spool\\drivers\\w32x86";
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  // The wide size counts bytes including the terminator: 38 characters plus 1, times 2, gives 78.
  EXPECT_EQ(needed, (dir.size() + 1) * 2);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf.data(), needed, &needed));
  EXPECT_EQ(std::u16string((const char16_t*)buf.data()), dir);
  // HostPath maps the Windows path into the temporary root, where the version 2 folder must exist
  // on the host.
  EXPECT_TRUE(std::filesystem::is_directory(HostPath("C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2")));
  char ansi[64];
  // Ten bytes is too few. The ANSI size counts single bytes, so 38 plus 1 gives 39, half the wide
  // figure.
  EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, (LPBYTE)ansi, 10, &needed));
  EXPECT_EQ(needed, dir.size() + 1);
  ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, (LPBYTE)ansi, sizeof ansi, &needed));
  EXPECT_STREQ(ansi, "C:\\WINNT\\system32\\spool\\drivers\\w32x86");
}

TEST_F(TempRootTest, AddPrinterDriverNeedsItsFiles) {
  // The fields are the version, name, environment, driver path, a null data file and the config
  // file, both files placed under a folder that does not exist.
  DRIVER_INFO_2W di{2, W(kDriverName), W(u"Windows NT x86"), W(u"C:\\missing\\QVDRAW40.DLL"), nullptr,
                    W(u"C:\\missing\\QVPROP40.DLL")};
  EXPECT_FALSE(AddPrinterDriverW(nullptr, 2, (LPBYTE)&di));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  // The failed add registered nothing, so adding a printer still finds no driver.
  EXPECT_EQ(AddTestPrinter(u"VRL", u"LPT1:"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_UNKNOWN_PRINTER_DRIVER);
  ASSERT_TRUE(InstallDriver());
  HANDLE h = AddTestPrinter(u"VRL", u"LPT1:");
  EXPECT_NE(h, nullptr);
  ClosePrinter(h);
}

TEST_F(PrinterTest, EnumPrintersListsLocalPrinters) {
  // This printer is added without a device mode, which is why its level 2 entry reports a null
  // pDevMode below.
  HANDLE second = AddTestPrinter(u"VRL 2", u"LPT2:");
  ASSERT_NE(second, nullptr);
  for (DWORD level : {1u, 2u}) {
    SCOPED_TRACE(level);
    // returned starts at 7 so the failing size query is seen to reset it to 0.
    DWORD needed = 0, returned = 7;
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
    std::vector<BYTE> buf(needed);
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, buf.data(), needed - 1, &needed, &returned));
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, buf.data(), needed, &needed, &returned));
    // Entries come back in the order the printers were added: VRL 1 first, then VRL 2.
    ASSERT_EQ(returned, 2u);
    for (DWORD i = 0; i < 2; ++i) {
      const char16_t* want = i ? u"VRL 2" : u"VRL 1";
      LPCWSTR name = level == 1 ? ((PRINTER_INFO_1W*)buf.data())[i].pName : ((PRINTER_INFO_2W*)buf.data())[i].pPrinterName;
      EXPECT_EQ(Str(name), want);
      EXPECT_TRUE(Inside(name, buf));
    }
    if (level == 2) {
      EXPECT_NE(((PRINTER_INFO_2W*)buf.data())[0].pDevMode, nullptr);
      EXPECT_EQ(((PRINTER_INFO_2W*)buf.data())[1].pDevMode, nullptr);
    }
  }
  DWORD needed = 0, returned = 0;
  // Enumerating connections succeeds with no buffer because there are none, and returned is 0.
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(returned, 0u);
  ClosePrinter(second);
}

TEST_F(PrinterTest, DeletedPrinterIsGoneForEveryHandle) {
  HANDLE use = OpenForUse(u"VRL 1");
  DWORD v = 9;
  ASSERT_EQ(SetPrinterDataW(admin_, W(u"Data"), REG_DWORD, (LPBYTE)&v, 4), (DWORD)ERROR_SUCCESS);
  ASSERT_TRUE(DeletePrinter(admin_));
  DWORD needed = 0;
  // A handle opened before the delete now fails with ERROR_INVALID_HANDLE instead of reaching the
  // deleted printer.
  EXPECT_FALSE(GetPrinterW(use, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenForUse(u"VRL 1"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PRINTER_NAME);
  // A printer of the same name starts without the old printer's data.
  HANDLE again = AddTestPrinter(u"VRL 1", u"LPT1:");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetPrinterDataW(again, W(u"Data"), nullptr, (LPBYTE)&v, 4, &needed), (DWORD)ERROR_FILE_NOT_FOUND);
  // Even after a printer of the same name is added again, the old handle stays invalid.
  EXPECT_FALSE(GetPrinterW(use, 2, nullptr, 0, &needed)) << "the old handle does not reach the new printer";
  ClosePrinter(again);
  ClosePrinter(use);
}

TEST_F(PrinterTest, RefusedAllocationFailsHandleMakingCalls) {
  // While this is in force, the test expects both handle-making calls below to fail with
  // ERROR_NOT_ENOUGH_MEMORY; passing -1 afterwards lets OpenForUse work again.
  QvPlatformFailAllocAfter(0);
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(W(u"VRL 1"), &h, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(AddTestPrinter(u"VRL 3", u"LPT3:"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
  QvPlatformFailAllocAfter(-1);
  // The refused add left no printer behind for the name to resolve to.
  EXPECT_EQ(OpenForUse(u"VRL 3"), nullptr) << "the refused printer was not added";
}

TEST(SpoolerPersistence, PrintersDataAndFormsSurviveReopeningTheRoot) {
  // Everything written between Open and Reopen must read back the same after the root is reopened.
  KeptRoot root;
  ASSERT_TRUE(root.Open()) << QvPlatformLastMessage();
  ASSERT_TRUE(InstallDriver());
  TestDevmode dm = MakeDevmode(42);
  HANDLE h = AddTestPrinter(u"Kept", u"LPT1:", &dm.pub);
  ASSERT_NE(h, nullptr);
  std::vector<BYTE> prop(892, 0x5A);
  ASSERT_EQ(SetPrinterDataW(h, W(u"QVDeviceProperty"), REG_BINARY, prop.data(), 892), (DWORD)ERROR_SUCCESS);
  // Form sizes are in thousandths of a millimetre, so this form is 100 mm by 200 mm, with its
  // imageable area covering the whole sheet.
  FORM_INFO_1W form{FORM_USER, W(u"Kept Form"), {100000, 200000}, {0, 0, 100000, 200000}};
  ASSERT_TRUE(AddFormW(h, 1, (LPBYTE)&form));
  ClosePrinter(h);
  ASSERT_TRUE(root.Reopen()) << QvPlatformLastMessage();

  h = OpenForUse(u"Kept");
  ASSERT_NE(h, nullptr);
  std::vector<BYTE> info = GetInfo2(h);
  ASSERT_FALSE(info.empty());
  auto* pi = (PRINTER_INFO_2W*)info.data();
  ASSERT_NE(pi->pDevMode, nullptr);
  EXPECT_EQ(std::memcmp(pi->pDevMode, &dm, sizeof dm), 0);
  std::vector<BYTE> got(892);
  DWORD needed = 0;
  // A null type pointer is accepted when the data is read.
  EXPECT_EQ(GetPrinterDataW(h, W(u"QVDeviceProperty"), nullptr, got.data(), 892, &needed), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(got, prop);
  std::vector<BYTE> fbuf(200);
  // The lowercase name still finds the form, so form lookup also ignores case.
  ASSERT_TRUE(GetFormW(h, W(u"kept form"), 1, fbuf.data(), (DWORD)fbuf.size(), &needed));
  EXPECT_EQ(((FORM_INFO_1W*)fbuf.data())->Size.cy, 200000);
  DRIVER_INFO_2W* di = nullptr;
  std::vector<BYTE> dbuf(1024);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, dbuf.data(), (DWORD)dbuf.size(), &needed));
  di = (DRIVER_INFO_2W*)dbuf.data();
  // After reopening, the printer still resolves its driver at version 2.
  EXPECT_EQ(di->cVersion, 2u);
  ClosePrinter(h);
}

TEST(SpoolerWithoutRoot, CallsFailCleanly) {
  // With the root closed, each call below must return failure.
  QvPlatformCloseRoot();
  // The handle is preset to a non-null value so the test can see OpenPrinterW write null into it.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(OpenPrinterW(W(u"VRL 1"), &h, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANTOPEN);
  EXPECT_EQ(h, nullptr);
  DWORD needed = 0, returned = 0;
  // Only the last error is checked, after GetPrinterDriverDirectoryW, so these two calls are
  // tested for their return value alone.
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_FALSE(EnumFormsW(nullptr, 1, nullptr, 0, &needed, &returned));
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_CANTOPEN);
  EXPECT_EQ(AddTestPrinter(u"VRL", u"LPT1:"), nullptr);
  // StartDocPrinterW reports failure with a job id of 0.
  EXPECT_EQ(StartDocPrinterW(nullptr, 1, nullptr), 0u);
}

}  // namespace
