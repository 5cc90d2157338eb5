// The engine's services: tagged memory, semaphores, code pages, modules and resources.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/engine/dc.h"
#include "platform/platform.h"
#include "platform/winnt.h"

namespace {

constexpr ULONG kTag = 0x6D767144;  // "Dqvm"

TEST(EngineMemory, BlocksAreZeroFilledTaggedAndCounted) {
  ULONG before = QvEngTaggedBlocks(kTag);
  auto* a = (BYTE*)EngAllocMem(FL_ZERO_MEMORY, 1000, kTag);
  auto* b = (BYTE*)EngAllocMem(0, 24, kTag);  // zero-filled even without the flag
  auto* u = (BYTE*)EngAllocUserMem(300, kTag);
  ASSERT_TRUE(a && b && u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a[i], 0);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(b[i], 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(u[i], 0);
  EXPECT_EQ((uintptr_t)a % 16, 0u);
  EXPECT_EQ(QvEngTaggedBlocks(kTag), before + 3);
  // A block goes back only to its own allocator.
  EngFreeMem(u);
  EngFreeUserMem(a);
  EXPECT_EQ(QvEngTaggedBlocks(kTag), before + 3);
  EngFreeMem(a);
  EngFreeMem(b);
  EngFreeUserMem(u);
  EngFreeMem(nullptr);
  EXPECT_EQ(QvEngTaggedBlocks(kTag), before);
}

TEST(EngineMemory, InjectedFailureGivesNull) {
  ULONG before = QvEngTaggedBlocks(0);
  QvPlatformFailAllocAfter(0);
  EXPECT_EQ(EngAllocMem(FL_ZERO_MEMORY, 16, kTag), nullptr);
  EXPECT_EQ(EngAllocUserMem(16, kTag), nullptr);
  EXPECT_EQ(EngCreateSemaphore(), nullptr);
  QvPlatformFailAllocAfter(-1);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(EngAllocMem(0, 0x7FFFFFFF, kTag), nullptr);  // beyond what a block can hold
  EXPECT_EQ(QvEngTaggedBlocks(0), before);
}

TEST(EngineSemaphore, ReentrantAndExclusive) {
  HSEMAPHORE s = EngCreateSemaphore();
  ASSERT_NE(s, nullptr);
  EngAcquireSemaphore(s);
  EngAcquireSemaphore(s);  // the holder may take it again
  EngReleaseSemaphore(s);
  EngReleaseSemaphore(s);

  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      EngAcquireSemaphore(s);
      long v = counter;
      counter = v + 1;
      EngReleaseSemaphore(s);
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(counter, 40000);

  QvEngCounts c{};
  QvEngGetCounts(&c);
  ULONG live = c.semaphores;
  // Deleting a held semaphore is refused; released, it goes.
  EngAcquireSemaphore(s);
  EngDeleteSemaphore(s);
  QvEngGetCounts(&c);
  EXPECT_EQ(c.semaphores, live);
  EngReleaseSemaphore(s);
  EngReleaseSemaphore(s);  // not held: ignored
  EngDeleteSemaphore(s);
  QvEngGetCounts(&c);
  EXPECT_EQ(c.semaphores, live - 1);
  EngAcquireSemaphore(s);  // a dead handle does nothing
  EngDeleteSemaphore(nullptr);
}

TEST(EngineCodePage, OemAndAnsiPages) {
  USHORT oem = 0, ansi = 0;
  EngGetCurrentCodePage(&oem, &ansi);
  EXPECT_EQ(oem, 437);
  EXPECT_EQ(ansi, 1252);
  ASSERT_TRUE(QvPlatformSetCodePage(932));
  EngGetCurrentCodePage(&oem, &ansi);
  EXPECT_EQ(oem, 932);
  EXPECT_EQ(ansi, 932);
  ASSERT_TRUE(QvPlatformSetCodePage(1252));
}

TEST(EngineCodePage, ConversionsStopAtTheOutputSize) {
  char text[] = "Ordal \x80";  // the euro sign of 1252 at the end
  WCHAR w[12];
  for (auto& c : w) c = 0xEEEE;
  ULONG got = 0;
  EngMultiByteToUnicodeN(w, sizeof w, &got, text, 7);
  EXPECT_EQ(got, 14u);
  EXPECT_EQ(std::u16string(w, 7), u"Ordal \u20AC");
  EXPECT_EQ(w[7], 0xEEEE);  // no terminator is added
  // Three characters' room: three characters, nothing written past them.
  for (auto& c : w) c = 0xEEEE;
  EngMultiByteToUnicodeN(w, 7, &got, text, 7);
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::u16string(w, 3), u"Ord");
  EXPECT_EQ(w[3], 0xEEEE);

  char out[8];
  std::memset(out, '#', sizeof out);
  WCHAR src[] = u"Ordal \u20AC";
  EngUnicodeToMultiByteN(out, 4, &got, src, 14);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(out, 5), "Orda#");
  EngUnicodeToMultiByteN(out, sizeof out, &got, src, 14);
  EXPECT_EQ(got, 7u);
  EXPECT_EQ(std::string(out, 7), "Ordal \x80");
  EngUnicodeToMultiByteN(out, sizeof out, &got, src, 1);  // less than one character
  EXPECT_EQ(got, 0u);

  // A double-byte code page never splits a character.
  ASSERT_TRUE(QvPlatformSetCodePage(932));
  WCHAR kana[] = u"A\u3042B";
  std::memset(out, '#', sizeof out);
  EngUnicodeToMultiByteN(out, 2, &got, kana, 6);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(out[1], '#');
  ASSERT_TRUE(QvPlatformSetCodePage(1252));
}

TEST(EngineModules, ResourcesOfALoadedImage) {
  // The driver names the module by its Windows path: a copy of the build's file in the root.
  ASSERT_TRUE(QvPlatformOpenTempRoot()) << QvPlatformLastMessage();
  char host[4096];
  ASSERT_TRUE(QvPlatformMapPath("C:\\DRIVERS\\FAKEDRV.DLL", host, sizeof host));
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/FAKEDRV.DLL", host);
  std::u16string wpath = u"C:\\DRIVERS\\FAKEDRV.DLL";
  HANDLE m = EngLoadModule(wpath.data());
  ASSERT_NE(m, nullptr) << QvPlatformLastMessage();
  ULONG size = 99;
  auto* p = (const BYTE*)EngFindResource(m, 41, 522, &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(p[3], 4);
  EXPECT_EQ(EngFindResource(m, 42, 522, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(EngFindResource(m, 41, 519, &size), nullptr);
  EngFreeModule(m);
  EngFreeModule(nullptr);
  EXPECT_EQ(EngFindResource(m, 41, 522, &size), nullptr);
  WCHAR missing[] = u"C:\\NOWHERE\\NONE.DLL";
  EXPECT_EQ(EngLoadModule(missing), nullptr);
  // A host path is no Windows path: "/..." is a folder of the current drive.
  std::string path = std::string(QV_BIN_DIR) + "/FAKEDRV.DLL";
  std::u16string hostPath(path.begin(), path.end());
  EXPECT_EQ(EngLoadModule(hostPath.data()), nullptr);
  QvPlatformCloseRoot();
}

TEST(EngineErrors, LastErrorIsTheThreads) {
  EngSetLastError(ERROR_INVALID_PARAMETER);
  EXPECT_EQ(EngGetLastError(), (ULONG)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  std::thread([] { EXPECT_EQ(EngGetLastError(), 0u); }).join();
}

}  // namespace
