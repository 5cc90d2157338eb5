// The user-mode companion behind EngWritePrinter: the printer's data names it, its state lives
// and dies with the document, it fails as WritePrinter does where there is no document, and the
// road logs the records it runs.
#include <gtest/gtest.h>

#include <string>

#include "tests/render/spool/spooltest.h"

using namespace spooltest;

namespace {

bool Eng(HANDLE printer, const std::string& b) {
  DWORD written = 0;
  return EngWritePrinter(printer, (LPVOID)b.data(), (DWORD)b.size(), &written) && written == b.size();
}

TEST_F(SpoolTest, CompanionStateEndsWithTheDocument) {
  HANDLE printer = nullptr;
  ASSERT_NE(StartJob(&printer), 0u);
  for (const std::string& b : {Rec(100, 101), Rec(200, 202, Le16(7)), Rec(10, 0), std::string("lost"), Rec(11, 0)})
    ASSERT_TRUE(Eng(printer, b));
  EXPECT_EQ(EndJob(printer), "") << "pages never dumped are not printed";
  // The next document starts without capture mode and without a mailbox number.
  ASSERT_NE(StartJob(&printer), 0u);
  for (const std::string& b : {Rec(10, 0), std::string("A"), Rec(11, 0), Rec(10, 0), std::string("B"), Rec(11, 0),
                               Rec(13, 0), Rec(200, 203, Z(" OU=M%d"))})
    ASSERT_TRUE(Eng(printer, b));
  EXPECT_EQ(EndJob(printer), "AB OU=M0");
  // An aborted document takes its state along as well.
  ASSERT_NE(StartJob(&printer), 0u);
  ASSERT_TRUE(Eng(printer, Rec(100, 101)));
  ASSERT_TRUE(AbortPrinter(printer));
  DOC_INFO_1W doc{qvtest::W(u"again"), nullptr, nullptr};
  ASSERT_NE(StartDocPrinterW(printer, 1, (LPBYTE)&doc), 0u);
  for (const std::string& b : {Rec(10, 0), std::string("C"), Rec(11, 0), Rec(13, 0)}) ASSERT_TRUE(Eng(printer, b));
  EXPECT_EQ(EndJob(printer), "C");
}

TEST_F(SpoolTest, CompanionFailsAsWritePrinterWithoutADocument) {
  HANDLE printer = qvtest::OpenForUse(u"VRL S");
  ASSERT_NE(printer, nullptr);
  for (const std::string& b : {std::string("data"), Rec(13, 0)}) {
    DWORD written = 9;
    SetLastError(0);
    EXPECT_FALSE(EngWritePrinter(printer, (LPVOID)b.data(), (DWORD)b.size(), &written));
    DWORD engError = GetLastError();
    written = 9;
    EXPECT_FALSE(WritePrinter(printer, (LPVOID)b.data(), (DWORD)b.size(), &written));
    EXPECT_EQ(engError, GetLastError());
    EXPECT_EQ(written, 0u);
  }
  ClosePrinter(printer);
  ASSERT_NE(StartJob(&printer), 0u);
  std::string r = Rec(10, 0);
  EXPECT_FALSE(EngWritePrinter(printer, (LPVOID)r.data(), (DWORD)r.size(), nullptr));
  EXPECT_EQ(QvUmdrvCallCount(), 0u);
  EXPECT_EQ(EndJob(printer), "");
}

// The printer's data names the companion: a plain file name of the NT 4.0 driver's folder is
// loaded, no name or a name with a folder leaves the bytes as they are, and a name whose file
// is missing fails the hand-over.
TEST_F(SpoolTest, ThePrintersDataNamesTheCompanion) {
  struct {
    const char16_t* value;
    bool loads, fails;
  } cases[] = {{u"QVUMDRV4.DLL", true, false},
               {u"", false, false},
               {u"..\\2\\QVUMDRV4.DLL", false, false},
               {u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVUMDRV4.DLL", false, false},
               {u"MISSING.DLL", false, true}};
  const std::string record = Rec(200, 203, Z(" OU=M%d"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)));
    ASSERT_EQ(SetPrinterDataW(admin_, qvtest::W(u"SPLUserModePrinterDriver"),
                              REG_SZ, (LPBYTE)c.value, (DWORD)(std::char_traits<char16_t>::length(c.value) * 2)),
              (DWORD)ERROR_SUCCESS);
    HANDLE printer = nullptr;
    ASSERT_NE(StartJob(&printer), 0u);
    EXPECT_EQ(Eng(printer, record), !c.fails);
    EXPECT_EQ(EndJob(printer), c.fails ? "" : c.loads ? " OU=M0" : record);
  }
}

TEST_F(SpoolTest, CompanionLogsEachRecordItRuns) {
  PlayBoth({B(Rec(100, 103)), B(Rec(10, 0)), B("x"), B(Rec(11, 0)), B(Rec(150, 154)), B(Rec(13, 0)),
            B(Rec(99, 0))});
  struct {
    DWORD group, code;
    LONG result;
  } expected[] = {{100, 103, 1}, {10, 0, 1}, {11, 0, 1}, {150, 154, 1}, {13, 0, 1}};
  ASSERT_EQ(QvUmdrvCallCount(), 5u);
  for (DWORD i = 0; i < 5; ++i) {
    QVUMDRVCALL c{};
    ASSERT_TRUE(QvUmdrvGetCall(i, &c));
    EXPECT_EQ(c.group, expected[i].group);
    EXPECT_EQ(c.code, expected[i].code);
    EXPECT_EQ(c.result, expected[i].result);
  }
}

}  // namespace
