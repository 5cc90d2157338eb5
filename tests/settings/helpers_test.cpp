// The shared helpers: strings, numbers, text conversion, printer information, mailbox.
#include <gtest/gtest.h>

#include <string>

#include "settings/helpers.h"
#include "settings/sysdep.h"
#include "tests/support/fixture.h"

namespace {

using qvtest::W;

// The copies return how many characters they wrote, the terminator included only when it was
// reached; w[1] shows that n = 1 writes nothing past 'a'.
TEST(Helpers, BoundedCopiesAndComparisons) {
  WCHAR w[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(QVWStrncpy(w, u"abc", 1), 1u);  // one character, not the terminator
  EXPECT_EQ(w[0], u'a');
  EXPECT_EQ(w[1], u'x');
  EXPECT_EQ(QVWStrncpy(w, u"ab", 4), 3u);   // up to and including the terminator
  EXPECT_EQ(std::u16string(w), u"ab");
  EXPECT_EQ(QVWStrncpy(w, u"zz", 0), 0u);   // n = 0 copies none
  EXPECT_EQ(w[0], u'a');
  // "xyz" plus its terminator is 4 characters.
  EXPECT_EQ(QVWStrcpy(w, u"xyz"), 4u);
  // The length is in bytes: 3 UTF-16 characters make 6, with no terminator counted.
  EXPECT_EQ(QVWStrlen(u"xyz"), 6u);

  CHAR c[3] = {'q', 'q', 'q'};
  // Only "he" is written with no terminator, and c[2] keeps its 'q'.
  EXPECT_EQ(QVStrncpy(c, "hello", 2), 2u);
  EXPECT_EQ(c[2], 'q');
  EXPECT_EQ(QVStrncpy(c, "x", 0), 0u);
  EXPECT_EQ(c[0], 'h');

  struct {
    const char* a;
    const char* b;
    DWORD n;
    INT want;
  } ncmp[] = {{"7.01", "7.", 2, 0}, {"7", "7.", 2, 1}, {"ab", "ab", 5, 0}, {"ab", "ac", 1, 0}, {"", "", 3, 0}};
  for (const auto& t : ncmp) EXPECT_EQ(QVStrncmp(t.a, t.b, t.n), t.want) << t.a << " / " << t.b;
  EXPECT_EQ(QVPathCmp("spoolss.exe", "SPOOLSS.EXE"), 0);
  // Case is ignored, but a difference in length still gives 1.
  EXPECT_EQ(QVPathCmp("spoolss.exe", "SPOOLSS.EX"), 1);
  EXPECT_EQ(QVStrcmp("abc", "abc"), 0);
  EXPECT_EQ(QVStrcmp("abc", "abd"), 1);
  EXPECT_EQ(QVWStrcmp(u"abc", u"ab"), 1);
}

TEST(Helpers, Numbers) {
  struct {
    const char* text;
    LONG want;
  } atol[] = {{"12", 12}, {"-5", -5}, {"1;1", 101}, {"", 0}, {"e;e", 0}, {"0;0", 0}, {"14", 14}};
  for (const auto& t : atol) EXPECT_EQ(QVatol(t.text), t.want) << t.text;
  // The units are 0.01 inch and 0.1 mm, rounded: 827 x 2.54 = 2100.58, giving 2101, and 2100 /
  // 2.54 = 826.77, giving 827.
  EXPECT_EQ(Convertmminch(827, 0), 2101);
  EXPECT_EQ(Convertmminch(2100, 1), 827);
  // 0x10000 + 827 keeps only its low 16 bits, 827.
  EXPECT_EQ(Convertmminch(0x10000 + 827, 0), 2101);  // taken as 16 bits
  // The result is the integer square root of the product: 9 x 16 = 144 gives 12, 2 x 3 = 6 gives
  // 2, and 65535 x 65535 gives 65535 without overflowing.
  EXPECT_EQ(GetSQRT(9, 16), 12u);
  EXPECT_EQ(GetSQRT(2, 3), 2u);
  EXPECT_EQ(GetSQRT(65535, 65535), 65535u);
  EXPECT_EQ(QVlabs(-7), 7);
  EXPECT_EQ(QVIsDigit('0') + QVIsDigit('9') + QVIsDigit('a'), 2);
}

// Each conversion returns a new block to be freed with QvSysFree, or null for a null input or a
// failed allocation.
TEST(Helpers, TextConversionGivesFreshBlocksOrNull) {
  CHAR* a = QVUnicodeToMultibyte(u"A4 \u00e9");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "A4 \xe9");
  WCHAR* w = QVMultibyteToUnicode(a);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"A4 \u00e9");
  QvSysFree(a);
  QvSysFree(w);
  EXPECT_EQ(QVUnicodeToMultibyte(nullptr), nullptr);
  // From here every allocation fails, and -1 turns the failures off again.
  QvPlatformFailAllocAfter(0);
  EXPECT_EQ(QVUnicodeToMultibyte(u"x"), nullptr);
  EXPECT_EQ(QVMultibyteToUnicode("x"), nullptr);
  QvPlatformFailAllocAfter(-1);
}

// Each test installs the driver under a temporary root; Add makes a printer on a file port.
class HelpersPrinter : public qvtest::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ASSERT_TRUE(qvtest::InstallDriver());
  }
  HANDLE Add(const char16_t* name) {
    HANDLE h = qvtest::AddTestPrinter(name, u"C:\\PORTS\\OUT.PRN");
    EXPECT_NE(h, nullptr);
    return h;
  }
};

// A 40-character name comes back as its first 31 characters, which fit out[32] with the
// terminator.
TEST_F(HelpersPrinter, NamesAreCutTo31Characters) {
  const char16_t* longName = u"A printer name of forty characters long.";
  ASSERT_EQ(std::u16string(longName).size(), 40u);
  HANDLE h = Add(longName);
  WCHAR out[32];
  ASSERT_TRUE(QVGetPrinterPortName(h, out, QV_NAME_PRINTER));
  EXPECT_EQ(std::u16string(out), std::u16string(longName).substr(0, 31));
  ASSERT_TRUE(QVGetPrinterPortName(h, out, QV_NAME_PORT));
  EXPECT_EQ(std::u16string(out), u"C:\\PORTS\\OUT.PRN");
  ASSERT_TRUE(QVGetPrinterPortName(h, out, QV_NAME_SERVER));
  // A printer with no server still succeeds and gives an empty string, while the unknown kind 6
  // fails.
  EXPECT_EQ(std::u16string(out), u"");  // absent: empty
  EXPECT_FALSE(QVGetPrinterPortName(h, out, 6));
  ASSERT_TRUE(QVGetDriverInfo(h, out));
  EXPECT_EQ(std::u16string(out), qvtest::kDriverName);
  WCHAR config[MAX_PATH];
  ASSERT_TRUE(QVGetDriverConfig(h, config));
  EXPECT_EQ(std::u16string(config), u"C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVPROP40.DLL");

  // With allocations failing, the port look-up and QVGetPrinterInfo2 both fail, and after
  // ClosePrinter the handle gives null as well.
  QvPlatformFailAllocAfter(0);
  EXPECT_FALSE(QVGetPrinterPortName(h, out, QV_NAME_PORT));
  EXPECT_EQ(QVGetPrinterInfo2(h), nullptr);
  QvPlatformFailAllocAfter(-1);
  ClosePrinter(h);
  EXPECT_EQ(QVGetPrinterInfo2(h), nullptr);
}

// The number is stored under HKLM at Software\Kalvo\PrinterDriver, then the user, then the printer
// name; -1 means nothing is stored, and a successful set returns 1.
TEST_F(HelpersPrinter, MailboxNumberPerUserAndPrinter) {
  QvPlatformSetUserName("alice");
  HANDLE h = Add(u"VRL 1");
  EXPECT_EQ(QVRegGetMailBoxNumber(h), -1);  // nothing stored
  EXPECT_EQ(QVRegSetMailBoxNumber(h, 7), 1);
  EXPECT_EQ(QVRegGetMailBoxNumber(h), 7);
  WCHAR* key = _CreateSubKey(h);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(std::u16string(key), u"Software\\Kalvo\\PrinterDriver\\alice\\VRL 1");
  QvSysFree(key);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kalvo\\PrinterDriver\\alice\\VRL 1", 0, KEY_READ, &k),
            (LONG)ERROR_SUCCESS);
  RegCloseKey(k);

  QvPlatformSetUserName("bob");
  EXPECT_EQ(QVRegGetMailBoxNumber(h), -1);  // another user's number is apart

  // A value of the wrong type reads as missing.
  HKEY w = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kalvo\\PrinterDriver\\bob\\VRL 1", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &w, nullptr),
            (LONG)ERROR_SUCCESS);
  // A REG_SZ "7", 4 bytes with its terminator, in place of a DWORD.
  RegSetValueExW(w, u"MailBoxNumber", 0, REG_SZ, (const BYTE*)u"7", 4);
  RegCloseKey(w);
  EXPECT_EQ(QVRegGetMailBoxNumber(h), -1);

  ClosePrinter(h);
  // Once the printer is closed no key name can be built, so the set returns -1.
  EXPECT_EQ(QVRegSetMailBoxNumber(h, 3), -1);  // no key name without the printer
  QvPlatformSetUserName(nullptr);
}

TEST(HelpersRegistry, NetworkPrinterNameMakesKeyLevels) {
  ASSERT_TRUE(QvPlatformOpenTempRoot());
  // The mailbox key of a network printer: the backslashes of its name become levels.
  HKEY k = nullptr;
  DWORD v = 5;
  // The created path has two backslashes before server, as a network name like \\server\VRL gives;
  // opening it with one shows that the empty level is not kept.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kalvo\\PrinterDriver\\carol\\\\server\\VRL", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            (LONG)ERROR_SUCCESS);
  RegSetValueExW(k, u"MailBoxNumber", 0, REG_DWORD, (const BYTE*)&v, 4);
  RegCloseKey(k);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kalvo\\PrinterDriver\\carol\\server\\VRL", 0, KEY_READ, &k),
            (LONG)ERROR_SUCCESS);
  RegCloseKey(k);
  QvPlatformCloseRoot();
}

}  // namespace
