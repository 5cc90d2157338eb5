// Locks of byte ranges through file handles: an exclusive lock is refused to every other handle,
// of this process too, until its own handle closes; a handle without the access a lock needs
// cannot take it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "platform/winnt.h"

namespace {

TEST(FileLocks, AnExclusiveLockHoldsUntilItsHandleCloses) {
  ASSERT_TRUE(QvPlatformOpenTempRoot()) << QvPlatformLastMessage();
  char host[1024];
  ASSERT_TRUE(QvPlatformMapPath("C:\\WORK", host, sizeof host));
  std::filesystem::create_directories(host);
  auto open = [](DWORD access) {
    return CreateFileA("C:\\WORK\\L.TMP", access, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE a = open(GENERIC_READ | GENERIC_WRITE), b = open(GENERIC_READ | GENERIC_WRITE), r = open(GENERIC_READ);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  constexpr DWORD kNow = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
  EXPECT_FALSE(LockFileEx(r, kNow, 0, 0xFFFFFFFF, 0xFFFFFFFF, &at));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED) << "exclusive needs write access";
  EXPECT_FALSE(LockFileEx(a, kNow, 0, 0, 0, &at));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << "no bytes";
  ASSERT_TRUE(LockFileEx(a, kNow, 0, 0x1000, 0, &at));
  EXPECT_FALSE(LockFileEx(b, kNow, 0, 0xFFFFFFFF, 0xFFFFFFFF, &at));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_LOCK_VIOLATION);
  EXPECT_FALSE(LockFileEx(r, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) << "a shared lock conflicts as well";
  // Bytes past the locked ones are free, to the end of what a file can hold.
  OVERLAPPED later{};
  later.Offset = 0x1000;
  EXPECT_TRUE(LockFileEx(b, kNow, 0, 0xFFFFFFFF, 0xFFFFFFFF, &later)) << GetLastError();
  CloseHandle(a);
  EXPECT_TRUE(LockFileEx(r, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) << "the lock ended with its handle";
  CloseHandle(b);
  CloseHandle(r);
  QvPlatformCloseRoot();
}

}  // namespace
