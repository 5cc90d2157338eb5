// The stand-in kernel: memory, code pages, modules and resources, the platform root.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/kernel/modres.h"
#include "platform/platform.h"
#include "platform/winnt.h"

namespace {

TEST(KernelMemory, BlocksAreZeroFilledAndFailureCanBeInjected) {
  // GPTR asks for a fixed, zero-filled block, so every one of the 64 bytes must read 0.
  auto* p = (unsigned char*)GlobalAlloc(GPTR, 64);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(GlobalSize(p), 64u);
  // GlobalFree returns null when it succeeds.
  EXPECT_EQ(GlobalFree(p), nullptr);

  // With 1, the next allocation succeeds and the one after it fails.
  QvPlatformFailAllocAfter(1);
  void* a = GlobalAlloc(GPTR, 8);
  void* b = GlobalAlloc(GPTR, 8);
  // Failure injection is switched off right after the two calls, so no later allocation in the
  // process is affected.
  QvPlatformFailAllocAfter(-1);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  // The failed allocation leaves ERROR_NOT_ENOUGH_MEMORY as the last error.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
  GlobalFree(a);
}

TEST(KernelMemory, PrivateHeapFreesEverythingOnDestroy) {
  // No flags and zero sizes ask for a growable heap with no maximum.
  HANDLE h = HeapCreate(0, 0, 0);
  ASSERT_NE(h, nullptr);
  // These ten blocks are never freed one by one, so HeapDestroy must release them.
  for (int i = 0; i < 10; ++i) ASSERT_NE(HeapAlloc(h, HEAP_ZERO_MEMORY, 100), nullptr);
  void* p = HeapAlloc(h, HEAP_ZERO_MEMORY, 10);
  EXPECT_TRUE(HeapFree(h, 0, p));
  // A second free of the same block is refused.
  EXPECT_FALSE(HeapFree(h, 0, p));
  EXPECT_TRUE(HeapDestroy(h));  // LeakSanitizer catches blocks left behind
  // Once the heap is destroyed, its handle no longer gives memory.
  EXPECT_EQ(HeapAlloc(h, 0, 10), nullptr);
}

TEST(KernelCodePage, SizeQueryAndTooSmallBuffer) {
  // The text has fifteen characters, so 16 wide characters are needed with the terminator.
  const char* text = "A4 210 x 297 mm";
  // With a null output and size 0, the call only returns the count needed.
  int need = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  EXPECT_EQ(need, 16);  // with the terminator
  WCHAR small[4];
  // Clearing the error first shows that the failing call itself set ERROR_INSUFFICIENT_BUFFER.
  SetLastError(0);
  // Four characters cannot hold 16, so the conversion returns 0.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, small, 4), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  WCHAR w[32];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, w, 32), 16);
  char back[32];
  // Converting back to the ANSI code page gives the same 16 bytes.
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, w, -1, back, 32, nullptr, nullptr), 16);
  EXPECT_STREQ(back, text);
}

TEST(KernelCodePage, Code1252AndCode932) {
  // 0x80 is the euro sign in 1252; 0x81 is undefined and keeps its control code.
  const char bytes[] = {(char)0x80, (char)0x81, (char)0xE9, 0};
  WCHAR w[4] = {};
  // Three bytes and the terminator give four wide characters in this single-byte code page, one
  // for each byte.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, -1, w, 4), 4);
  EXPECT_EQ(w[0], 0x20AC);
  EXPECT_EQ(w[1], 0x0081);
  EXPECT_EQ(w[2], 0x00E9);
  char back[4];
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, w, -1, back, 4, nullptr, nullptr), 4);
  EXPECT_EQ(std::memcmp(back, bytes, 4), 0);

  // 932 is a double-byte code page, so one character can take two bytes.
  ASSERT_TRUE(QvPlatformSetCodePage(932));
  EXPECT_EQ(GetACP(), 932u);
  const char sjis[] = {(char)0x82, (char)0xA0, 'A', 0};  // hiragana a, then A
  WCHAR j[4] = {};
  // The bytes 0x82 0xA0 make one character, so four bytes including the terminator give three wide
  // characters.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, sjis, -1, j, 4), 3);
  EXPECT_EQ(j[0], 0x3042);
  EXPECT_EQ(j[1], u'A');
  char jb[8];
  // Converting back gives four bytes again, two of them for the first character.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, j, -1, jb, 8, nullptr, nullptr), 4);
  EXPECT_EQ(std::memcmp(jb, sjis, 4), 0);
  // The code page is a process-wide setting, so it is put back to 1252 for later tests.
  EXPECT_TRUE(QvPlatformSetCodePage(1252));
  // A code page the platform does not carry is refused.
  EXPECT_FALSE(QvPlatformSetCodePage(437));
}

// Five characters long; the resource below gives a length of 5, so no terminator is counted.
const char16_t kHello[] = u"Hello";
const unsigned char kBlob[] = {1, 2, 3, 4, 5};
// Counts attaches up and every other notification down, so 1 means loaded and 0 means unloaded.
int g_attach = 0;
BOOL TestEntry(HINSTANCE, DWORD reason, LPVOID) {
  g_attach += reason == DLL_PROCESS_ATTACH ? 1 : -1;
  return TRUE;
}
// A raw resource of type 514 with id 1 over kBlob, and string 10018 over kHello.
const QvResource kRes[] = {{514, 1, kBlob, 5}, {RT_STRING, 10018, kHello, 5}};
// Two resources, then two fields left null and zero, then the entry point that is called on load
// and unload.
const QvModuleImage kImage = {kRes, 2, nullptr, 0, TestEntry};

TEST(KernelModules, ImagesResourcesAndStrings) {
  // The image is registered under an upper-case name; the loads below show that the lookup ignores
  // case and any folder in the path.
  QvPlatformRegisterImage("TESTRES.DLL", &kImage);
  HMODULE m = LoadLibraryA("testres.dll");
  ASSERT_NE(m, nullptr);
  // Loading called the entry point once, with DLL_PROCESS_ATTACH.
  EXPECT_EQ(g_attach, 1);
  // A second load from another folder returns the same handle and does not call the entry point
  // again, so the module is now held twice.
  EXPECT_EQ(LoadLibraryA("C:\\ANY\\TESTRES.DLL"), m);
  EXPECT_EQ(GetModuleHandleA("TestRes.dll"), m);

  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(514));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(m, r), 5u);
  // LoadResource and LockResource give back the registered bytes.
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(m, r)), kBlob, 5), 0);
  // An unknown id within a known type and an unknown type set different last errors.
  EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(514)), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(515)), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_TYPE_NOT_FOUND);

  WCHAR buf[4];
  EXPECT_EQ(LoadStringW(m, 10018, buf, 4), 3);  // cut to the buffer, terminated
  EXPECT_EQ(std::u16string(buf), u"Hel");
  // An unknown string id returns 0 and leaves an empty string in the buffer.
  EXPECT_EQ(LoadStringW(m, 1, buf, 4), 0);
  EXPECT_EQ(buf[0], 0);

  // The first free only drops the second load's hold, and the detach comes with the second free.
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(g_attach, 1);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(g_attach, 0);
  // After the last free, the handle finds nothing.
  EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(514)), nullptr);
}

TEST(KernelModules, DriverDllsLoadFromTheBuild) {
  // Each driver DLL that the build places in QV_BIN_DIR.
  for (const char* name : {"QVDRAW35.DLL", "QVDRAW40.DLL", "QVPROP35.DLL", "QVPROP40.DLL", "QVOVLREG.DLL"}) {
    std::string path = std::string(QV_BIN_DIR) + "/" + name;
    // The loader takes a host path only through its own call: for LoadLibrary "/..." is a
    // folder of the current drive.
    EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr) << name;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    // The host loader takes the same path as a host path and must find each DLL.
    HMODULE m = QvPlatformLoadHostLibrary(path.c_str());
    ASSERT_NE(m, nullptr) << name << ": " << QvPlatformLastMessage();
    // Every one of these DLLs is expected to export QvImage.
    EXPECT_NE(GetProcAddress(m, "QvImage"), nullptr) << name;
    EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
  }
  EXPECT_EQ(LoadLibraryA("NOSUCH.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(QvPlatformLoadHostLibrary("QVDRAW40.DLL"), nullptr) << "a host path begins with '/'";
}

// A module that the loader finds but cannot map for want of address space fails with
// ERROR_NOT_ENOUGH_MEMORY and notes that memory ran out, not as a module that is missing: run
// in a child whose address space is held a little above what it uses.
TEST(KernelModules, AModuleThatCannotBeMappedForWantOfMemoryFailsWithThatCause) {
#if defined(QV_SANITIZED)
  GTEST_SKIP() << "the sanitizer's runtime reserves the address space it needs";
#endif
  const std::string path = std::string(QV_BIN_DIR) + "/QVDRAW40.DLL";
  // The limit is set in a child process, so the test process keeps its own address space.
  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    // The first field of statm is the total size of the process in pages.
    long pages = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    // Exit codes 10 and 11 mark setup failures, keeping them apart from the results the parent
    // checks.
    if (!f || std::fscanf(f, "%ld", &pages) != 1) ::_exit(10);
    std::fclose(f);
    const rlim_t used = (rlim_t)pages * (rlim_t)::sysconf(_SC_PAGESIZE);
    // The limit sits 256 KiB (262144 bytes) above what is already in use.
    const struct rlimit lim = {used + (256 << 10), used + (256 << 10)};
    if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(11);
    HMODULE m = QvPlatformLoadHostLibrary(path.c_str());
    // A successful load exits with 12, a failure with another error with 13, and the expected
    // error without the out-of-memory note with 14; only the expected failure exits with 0. _exit
    // skips the child's exit handlers and the framework's teardown.
    if (m) ::_exit(12);
    ::_exit(GetLastError() != ERROR_NOT_ENOUGH_MEMORY ? 13 : !QvPlatformMemoryRanOut() ? 14 : 0);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << "12: it loaded; 13: another cause; 14: memory not noted as run out";
}

// Closes the root after every test, including one that stopped on a failed assertion.
class KernelRoot : public ::testing::Test {
 protected:
  void TearDown() override { QvPlatformCloseRoot(); }
};

TEST_F(KernelRoot, WindowsPathsMapUnderTheRootAndNeverLeaveIt) {
  // Opens a fresh root in a temporary folder.
  ASSERT_TRUE(QvPlatformOpenTempRoot());
  std::string root = QvPlatformRoot();
  char host[512];
  // The drive letter becomes a lower-case folder under the root, and the rest of the path keeps
  // its case.
  ASSERT_TRUE(QvPlatformMapPath("C:\\WINNT\\system32\\X.DLL", host, sizeof host));
  EXPECT_EQ(std::string(host), root + "/c/WINNT/system32/X.DLL");
  // A UNC path goes under unc, followed by the server and the share.
  ASSERT_TRUE(QvPlatformMapPath("\\\\server\\share\\f.qfc", host, sizeof host));
  EXPECT_EQ(std::string(host), root + "/unc/server/share/f.qfc");
  // ".." stops at the drive's or the share's own folder, as "C:\\.." stops at "C:\\": the root's
  // own files lie outside every drive.
  const struct {
    const char* path;
    const char* host;  // below the root; nullptr when refused
  } kClimbs[] = {
      {"C:\\..\\platform.db", "/c/platform.db"},
      {"C:\\..\\..\\etc\\passwd", "/c/etc/passwd"},
      {"C:..\\platform.db", "/c/platform.db"},
      {"C:\\WINNT\\..\\..\\..\\spool\\1.spl", "/c/spool/1.spl"},
      {"c:/../platform.db", "/c/platform.db"},
      {"\\\\srv\\share\\..\\..\\..\\platform.db", "/unc/srv/share/platform.db"},
      {"\\\\srv\\share\\a\\.\\..\\..\\b", "/unc/srv/share/b"},
      {"/../platform.db", "/c/platform.db"},
      {"/ports/out.prn", "/c/ports/out.prn"},
      {"\\..\\platform.db", "/c/platform.db"},
      {"\\\\..\\share\\x", nullptr},
      {"\\\\srv\\..\\x", nullptr},
      {"\\\\.\\share\\x", nullptr},
      {"\\\\srv", nullptr},
      {"relative\\path", nullptr},
      {"..\\platform.db", nullptr},
  };
  // Each row must be mapped or refused as listed; SCOPED_TRACE names the path of any failing row.
  for (const auto& c : kClimbs) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(QvPlatformMapPath(c.path, host, sizeof host), c.host != nullptr);
    if (c.host) {
      EXPECT_EQ(std::string(host), root + c.host);
    }
  }
  // A 4-byte buffer cannot hold the mapped path, so the call fails.
  EXPECT_FALSE(QvPlatformMapPath("C:\\WINNT", host, 4));
  // An existing folder is found whatever the case of the name.
  std::filesystem::create_directories(root + "/c/WINNT/System32");
  // The request spells the folders in other cases, and the result carries the case they have on
  // disk.
  ASSERT_TRUE(QvPlatformMapPath("C:\\winnt\\SYSTEM32\\a.txt", host, sizeof host));
  EXPECT_EQ(std::string(host), root + "/c/WINNT/System32/a.txt");
}

TEST_F(KernelRoot, DamagedDatabaseIsReportedNotReplaced) {
  std::string dir = ::testing::TempDir() + "qvdamaged";
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(dir + "/platform.db", std::ios::binary);
    // 4096 bytes of 'x' do not make a database the platform can open.
    f << std::string(4096, 'x');
  }
  EXPECT_FALSE(QvPlatformOpenRoot(dir.c_str()));
  // The open fails with a non-empty message saying why.
  EXPECT_NE(std::string(QvPlatformLastMessage()), "");
  // The user's file is left as it was.
  EXPECT_EQ(std::filesystem::file_size(dir + "/platform.db"), 4096u);
  std::filesystem::remove_all(dir);
}

}  // namespace
