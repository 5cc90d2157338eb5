// The kernel-mode system services of the NT 4.0 graphics DLL: tagged engine memory, resources
// of a loaded image, strings, text conversion with the code page, and the spooler through
// the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform/engine/dc.h"
#include "render/kernel/kmode.h"
#include "settings/settings.h"
#include "settings/sysdep.h"
#include "tests/support/fixture.h"
#include "tests/support/resmodule.h"

namespace qvtest {
namespace {

TEST(KernelSeam, MemoryComesFromTheEngineWithTheDriversTag) {
  // Counting blocks by tag shows that QvSysAlloc goes through the engine's tagged allocator, and
  // that each free returns its block.
  ULONG before = QvEngTaggedBlocks(QV_ALLOC_TAG);
  BYTE* p = (BYTE*)QvSysAlloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QvEngTaggedBlocks(QV_ALLOC_TAG), before + 1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
  QvSysFree(p);
  // Freeing null must be accepted and must not change the block count.
  QvSysFree(nullptr);
  EXPECT_EQ(QvEngTaggedBlocks(QV_ALLOC_TAG), before);
  EXPECT_EQ(std::memcmp(&QV_ALLOC_TAG, "Dqvm", 4), 0);
  // A 2 GB request fails with null instead of allocating.
  EXPECT_EQ(QvSysAlloc((SIZE_T)0x80000000u), nullptr);
}

TEST(KernelSeam, ResourcesAndStringsOfTheLoadedImage) {
  HMODULE m = QvTestResourceModule();
  DWORD size = 0;
  // The returned pointer and size must match the raw resource bytes read independently. A missing
  // id yields null with the size reset to 0, and a null module yields null.
  const void* rec = QvSysFindResource(m, QV_RT_MODEL, 1, &size);
  ASSERT_NE(rec, nullptr);
  std::vector<uint8_t> want = QvTestResourceBytes(m, QV_RT_MODEL, 1);
  ASSERT_EQ(size, want.size());
  EXPECT_EQ(std::memcmp(rec, want.data(), size), 0);
  EXPECT_EQ(QvSysFindResource(m, QV_RT_MODEL, 999, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(QvSysFindResource(nullptr, QV_RT_MODEL, 1, &size), nullptr);

  WCHAR mine[64], theirs[64];
  UINT id = QV_STRING_SHIPPED + QV_IDS_USER_DEFINED_SIZE;
  INT n = QvSysLoadString(m, id, mine, 64);
  ASSERT_GT(n, 0);
  EXPECT_EQ(n, LoadStringW(m, id, theirs, 64));
  EXPECT_EQ(std::u16string(mine), std::u16string(theirs));
  // Cut to the buffer, always terminated.
  EXPECT_EQ(QvSysLoadString(m, id, mine, 5), 4);
  EXPECT_EQ(mine[4], 0);
  EXPECT_EQ(QvSysLoadString(m, 65000, mine, 64), 0);
  EXPECT_EQ(mine[0], 0);

  // Font metrics are refused for a null handle and for an unknown id, and freeing a null module is
  // tolerated.
  EXPECT_EQ(GetIFIMetrics(nullptr, 41), nullptr);
  EXPECT_EQ(GetIFIMetrics((HANDLE)m, 9999), nullptr);
  QVFreeModule(nullptr);
}

TEST(KernelSeam, TextConversionWithTheCodePage) {
  char narrow[16];
  WCHAR wide[16];
  // Both conversions count the terminator: "abc" needs 4, so a 3-character buffer returns 0, and a
  // null buffer with size 0 queries the needed length.
  EXPECT_EQ(QvSysWideToAnsi(u"abc", nullptr, 0), 4);
  EXPECT_EQ(QvSysWideToAnsi(u"abc", narrow, 3), 0);
  EXPECT_EQ(QvSysWideToAnsi(u"abc", narrow, 4), 4);
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(QvSysWideToAnsi(u"\u00e9", narrow, 16), 2);
  EXPECT_EQ((BYTE)narrow[0], 0xE9);
  EXPECT_EQ(QvSysAnsiToWide("xyz", nullptr, 0), 4);
  EXPECT_EQ(QvSysAnsiToWide("xyz", wide, 3), 0);
  EXPECT_EQ(QvSysAnsiToWide("xyz", wide, 4), 4);
  EXPECT_EQ(std::u16string(wide), u"xyz");
  // An empty text converts to nothing in kernel mode.
  EXPECT_EQ(QvSysWideToAnsi(u"", narrow, 16), 0);
  EXPECT_EQ(QvSysAnsiToWide("", wide, 16), 0);
  EXPECT_EQ(QVUnicodeToMultibyte(u""), nullptr);
  EXPECT_EQ(QVMultibyteToUnicode(""), nullptr);
  CHAR* s = QVUnicodeToMultibyte(u"Kalvo");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "Kalvo");
  QvSysFree(s);

  // Unlike the calls above, this count excludes the terminator (5 for "hello"), yet a buffer of 4
  // is refused outright rather than filled partly. A zero-length input returns 0.
  EXPECT_EQ(QvSysMultiByteToUnicode(wide, 16, "hello", 5), 5);
  EXPECT_EQ(QvSysMultiByteToUnicode(wide, 4, "hello", 5), 0);  // does not fit
  EXPECT_EQ(QvSysMultiByteToUnicode(wide, 16, "hello", 0), 0);

  EXPECT_EQ(QvSysGetUserDefaultLangID(), 0x0409);
  EXPECT_EQ(GETACP(), 437);
  // Code page 932 also switches the language to Japanese. The hiragana character becomes two bytes
  // plus the terminator, hence 3.
  ASSERT_TRUE(QvPlatformSetCodePage(932));
  EXPECT_EQ(QvSysGetUserDefaultLangID(), 0x0411);
  EXPECT_EQ(GETACP(), 932);
  EXPECT_EQ(QvSysWideToAnsi(u"\u3042", narrow, 16), 3);  // a double-byte character
  // The code page is set back to 1252 so that the process is not left in code page 932.
  QvPlatformSetCodePage(1252);
}

class KernelSeamPrinter : public PrinterTest {};

TEST_F(KernelSeamPrinter, TheSpoolerThroughTheEngine) {
  PRINTER_INFO_2W* info = QVGetPrinterInfo2(admin_);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::u16string(info->pPrinterName), u"VRL 1");
  QvSysFree(info);
  WCHAR driver[32];
  ASSERT_TRUE(QVGetDriverInfo(admin_, driver));
  EXPECT_EQ(std::u16string(driver), kDriverName);

  BYTE value[4] = {1, 2, 3, 4}, back[8] = {};
  ASSERT_EQ(QvSysSetPrinterData(admin_, u"QVTest", REG_BINARY, value, 4), ERROR_SUCCESS);
  DWORD type = 0, needed = 0;
  // A two-byte buffer fails with ERROR_MORE_DATA and reports the full size of 4 in needed.
  EXPECT_EQ(QvSysGetPrinterData(admin_, u"QVTest", &type, back, 2, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, 4u);
  ASSERT_EQ(QvSysGetPrinterData(admin_, u"QVTest", &type, back, sizeof back, &needed), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(back, value, 4), 0);

  DWORD returned = 0;
  needed = 0;
  // The first call with no buffer only fills in the needed size. The second call uses that size to
  // return every form.
  QvSysEnumForms(admin_, nullptr, 0, &needed, &returned);
  ASSERT_GT(needed, 0u);
  std::vector<BYTE> forms(needed);
  ASSERT_TRUE(QvSysEnumForms(admin_, forms.data(), needed, &needed, &returned));
  EXPECT_GT(returned, 10u);
}

// The dynamic symbols nm lists for a file with the given option.
std::set<std::string> Symbols(const std::string& file, const char* option) {
  std::set<std::string> out;
  std::string cmd = "nm -D " + std::string(option) + " " + file + " 2>/dev/null";
  // Standard error is discarded and a failed popen yields an empty set, which the caller treats as
  // nm being unavailable.
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    // The symbol name is the last space-separated token on the trimmed line. Lines without a space
    // are skipped.
    size_t k = s.find_last_of(' ');
    if (k != std::string::npos) out.insert(s.substr(k + 1));
  }
  pclose(f);
  return out;
}

// The kernel-mode DLL reaches the platform only through the engine. The per-user mailbox
// helpers of the settings library still read the registry themselves; nothing else may.
TEST(KernelSeam, TheKernelModeDllCallsOnlyEngineServices) {
  std::string bin = QV_BIN_DIR;
  std::set<std::string> exports = Symbols(bin + "/libwinnt.so", "--defined-only");
  std::set<std::string> used = Symbols(bin + "/QVDRAW40.DLL", "--undefined-only");
  if (exports.empty() || used.empty()) GTEST_SKIP() << "nm is not available";
  const std::set<std::string> mailbox = {"GetUserNameW", "RegCloseKey", "RegCreateKeyExW", "RegOpenKeyExW",
                                         "RegQueryValueExW", "RegSetValueExW"};
  // The engine's services, and those of the objects it hands to the driver.
  auto engine = [](const std::string& name) {
    // rfind with position 0 only matches at the start, so this is a prefix test.
    for (const char* prefix : {"Eng", "FONTOBJ_", "XFORMOBJ_", "CLIPOBJ_", "PATHOBJ_", "BRUSHOBJ_", "STROBJ_", "XLATEOBJ_"})
      if (name.rfind(prefix, 0) == 0) return true;
    return false;
  };
  int platform = 0;
  for (const std::string& name : used) {
    // Only symbols that libwinnt.so defines count as platform calls. Imports from other libraries
    // are ignored.
    if (!exports.count(name)) continue;
    ++platform;
    EXPECT_TRUE(engine(name) || mailbox.count(name)) << name;
  }
  // Requiring more than ten platform symbols, including the two engine calls below, keeps the
  // check from passing with an almost empty import list.
  EXPECT_GT(platform, 10);
  EXPECT_TRUE(used.count("EngAllocMem"));
  EXPECT_TRUE(used.count("EngLoadModule"));
}

}  // namespace
}  // namespace qvtest
