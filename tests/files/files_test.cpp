// The stand-in kernel's file services: opening, attributes, finding, temporary files, path
// names and mapped views, all over Windows paths under a temporary root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/winnt.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary root from QvPlatformOpenTempRoot, with C:\WORK made on the host
// side. Helpers write and read files only through the Windows-style calls.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // On failure the platform's own message is printed.
    ASSERT_TRUE(QvPlatformOpenTempRoot()) << QvPlatformLastMessage();
    // Host maps the Windows path into the root, and the folder is made with host calls so that
    // tests start with it present.
    fs::create_directories(Host("C:\\WORK"));
  }
  void TearDown() override {
    SetCurrentDirectoryA("C:\\");
    QvPlatformCloseRoot();
  }
  // Returns the host path for a Windows path, or an empty string when QvPlatformMapPath refuses
  // it.
  static std::string Host(const char* windowsPath) {
    char buf[1024];
    return QvPlatformMapPath(windowsPath, buf, sizeof buf) ? buf : "";
  }
  // CREATE_ALWAYS replaces any earlier file. Attributes are passed at creation, which is how the
  // tests make read-only files. Because the ASSERTs sit in a helper, a failure returns from the
  // helper only and the calling test goes on.
  static void Put(const char* path, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path << " error " << GetLastError();
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), (DWORD)bytes.size(), &n, nullptr));
    ASSERT_EQ(n, bytes.size());
    ASSERT_TRUE(CloseHandle(h));
  }
  // Returns "<missing>" when the file cannot be opened; tests compare against that marker. Reading
  // stops when ReadFile fails or reports 0 bytes, which is end of file.
  static std::string Get(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buf[100];
    DWORD n;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n) out.append(buf, n);
    CloseHandle(h);
    return out;
  }
};

// Each disposition is tried with the file absent and present. The table records whether it opens,
// the last error set even on success, and what the file holds afterwards.
TEST_F(Files, DispositionsCreateOpenAndTruncateAsWindowsDoes) {
  struct Case {
    DWORD disposition;
    bool existsBefore;
    bool opens;
    DWORD error;  // last error after the call
    // "<missing>" means no file exists after the call.
    const char* contentAfter;
  } cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.existsBefore);
    // The file is removed first so that existsBefore alone decides the case; a failed delete of an
    // absent file is ignored.
    DeleteFileA("C:\\WORK\\D.TXT");
    if (c.existsBefore) Put("C:\\WORK\\D.TXT", "old");
    // The file is opened by its lower-case name while made in upper case. The directory count
    // below then shows the same file was found.
    HANDLE h = CreateFileA("C:\\work\\d.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error is checked on success too: CREATE_ALWAYS and OPEN_ALWAYS must set
    // ERROR_ALREADY_EXISTS when they met an existing file, and the others ERROR_SUCCESS.
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    // CREATE_ALWAYS and TRUNCATE_EXISTING empty the old file; a refused CREATE_NEW leaves "old" in
    // place.
    EXPECT_EQ(Get("C:\\WORK\\D.TXT"), c.contentAfter);
  }
  // Names are found whatever their case; no second file is made.
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("C:\\WORK")), fs::directory_iterator()), 1);
  // A missing folder is a path error, not a file error.
  EXPECT_EQ(CreateFileA("C:\\NOPE\\X", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  // A missing folder gives ERROR_PATH_NOT_FOUND, while a missing file in an existing folder gives
  // ERROR_FILE_NOT_FOUND (see the table).
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, ReadWriteSeekAndAccessChecks) {
  // The wide form takes a UTF-16 literal.
  HANDLE h = CreateFileW(u"C:\\WORK\\RW.BIN", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // n starts at 99 so the test sees WriteFile overwrite it.
  DWORD n = 99;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  // -4 from the end of a 10-byte file is position 6.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
  char buf[16] = {};
  // Asked for 16 bytes, only the 4 left are read.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 4u);
  EXPECT_STREQ(buf, "6789");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);
  // -11 from the end would be -1: the call returns INVALID_SET_FILE_POINTER, and the next call
  // shows the pointer still at 10.
  EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);  // a refused seek does not move
  LONG high = 0;
  // With a high word given and a 32-bit position, the high word comes back 0.
  EXPECT_EQ(SetFilePointer(h, 2, &high, FILE_BEGIN), 2u);
  EXPECT_EQ(high, 0);
  // An explicit offset reads there and leaves the pointer after what was read.
  OVERLAPPED at{};
  // An explicit offset of 7 reads "78" and leaves the pointer at 9, not at the 4 that the earlier
  // position 2 plus two bytes would give.
  at.Offset = 7;
  std::memset(buf, 0, sizeof buf);
  ASSERT_TRUE(ReadFile(h, buf, 2, &n, &at));
  EXPECT_STREQ(buf, "78");
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 9u);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  // A second close of the same handle fails with ERROR_INVALID_HANDLE, and the dead handle cannot
  // be read.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));

  // A read-only handle cannot write or flush, a write-only one cannot read.
  h = CreateFileA("C:\\WORK\\RW.BIN", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // n starts at 5 so the test sees a refused write reset it to 0.
  n = 5;
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  // Flushing needs write access just as writing does.
  EXPECT_FALSE(FlushFileBuffers(h));
  CloseHandle(h);
  h = CreateFileA("C:\\WORK\\RW.BIN", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  CloseHandle(h);
  // None of the refused calls changed the file.
  EXPECT_EQ(Get("C:\\WORK\\RW.BIN"), "0123456789");
}

// CloseHandle accepts only file and mapping handles. Heap handles, find handles, null and
// INVALID_HANDLE_VALUE are refused and stay usable afterwards.
TEST_F(Files, CloseHandleClosesFilesAndMappingsOnly) {
  Put("C:\\WORK\\C.TXT", "abc");
  HANDLE f = CreateFileA("C:\\WORK\\C.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  HANDLE heap = HeapCreate(0, 0, 0);
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA("C:\\WORK\\*", &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // Handles of other kinds are refused and stay usable.
  for (HANDLE other : {heap, find, (HANDLE)nullptr, INVALID_HANDLE_VALUE}) {
    // The error is cleared first so that each expectation sees what this call set.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(other));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  }
  // The heap still allocates. The find handle still answers; with only C.TXT in the folder, the
  // next call reports no more files.
  EXPECT_NE(HeapAlloc(heap, 0, 8), nullptr);
  EXPECT_FALSE(FindNextFileA(find, &fd));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(find));
  EXPECT_TRUE(HeapDestroy(heap));
  // The mapping is closed before its file; after that its handle is no longer valid.
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_TRUE(CloseHandle(f));
  EXPECT_FALSE(CloseHandle(m));
}

// FILE_FLAG_DELETE_ON_CLOSE removes the file only when the last handle on it goes, and a mapping
// counts as one.
TEST_F(Files, DeleteOnCloseRemovesTheFileWithItsLastHandle) {
  HANDLE h = CreateFileA("C:\\WORK\\GONE.TMP", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  ASSERT_TRUE(WriteFile(h, "data", 4, &n, nullptr));
  HANDLE m = CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(CloseHandle(h));
  // The file handle is closed, but the mapping still holds the file, so its name still answers.
  EXPECT_NE(GetFileAttributesA("C:\\WORK\\GONE.TMP"), INVALID_FILE_ATTRIBUTES);  // the mapping holds it
  EXPECT_TRUE(CloseHandle(m));
  // Closing the mapping was the last hold, so the name is gone.
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\GONE.TMP"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

// The temporary attribute lasts with the file: a file made with it carries it (opening an
// existing one does not give it), it is set and cleared like the read-only one, and found.
TEST_F(Files, TheTemporaryAttributeLastsWithTheFile) {
  // A file made with FILE_ATTRIBUTE_TEMPORARY reports exactly that attribute, not
  // FILE_ATTRIBUTE_NORMAL.
  HANDLE h = CreateFileA("C:\\WORK\\T.TMP", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info = {};
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_EQ(info.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_TEMPORARY);
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  // Setting FILE_ATTRIBUTE_NORMAL by handle clears the temporary attribute, as the lookup by name
  // shows.
  ASSERT_TRUE(SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic));
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\T.TMP"), (DWORD)FILE_ATTRIBUTE_NORMAL);
  CloseHandle(h);
  // Temporary and read-only are set together by name, and a find reports both.
  ASSERT_TRUE(SetFileAttributesA("C:\\WORK\\T.TMP", FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_READONLY));
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA("C:\\WORK\\T.*", &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(found.dwFileAttributes, (DWORD)(FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_READONLY));
  FindClose(find);
  ASSERT_TRUE(SetFileAttributesA("C:\\WORK\\T.TMP", FILE_ATTRIBUTE_NORMAL));
  Put("C:\\WORK\\U.TMP", "user");
  // Passing the temporary attribute when opening an existing file does not add it; the file stays
  // normal.
  h = CreateFileA("C:\\WORK\\U.TMP", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\U.TMP"), (DWORD)FILE_ATTRIBUTE_NORMAL);
}

// A file with a second name (which may lie outside the root) keeps its attributes: a change
// is refused, by name and by handle, and the mode stays; a call that changes nothing succeeds.
TEST_F(Files, AFileWithASecondNameKeepsItsAttributes) {
  // A folder beside the root, so the hard link's other name lies outside it.
  const std::string outside = std::string(QvPlatformRoot()) + "-outside";
  fs::create_directories(outside);
  // The first round uses a read-only target and the second a writable one.
  for (fs::perms mode : {fs::perms::owner_read, fs::perms::owner_read | fs::perms::owner_write}) {
    const std::string target = outside + "/ro.txt", name = Host("C:\\WORK") + "/HARD";
    // Leftovers from the previous round are removed before the link is made again.
    fs::remove(name);
    fs::remove(target);
    { std::FILE* f = std::fopen(target.c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
    fs::permissions(target, mode);
    fs::create_hard_link(target, name);
    const bool ro = (mode & fs::perms::owner_write) == fs::perms::none;
    // FILE_ATTRIBUTE_NORMAL changes a read-only file and is refused, but it changes nothing on a
    // writable one and succeeds.
    EXPECT_EQ(SetFileAttributesA("C:\\WORK\\HARD", FILE_ATTRIBUTE_NORMAL), ro ? FALSE : TRUE);
    // In both rounds this request is a real change, so it is refused with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(SetFileAttributesA("C:\\WORK\\HARD", ro ? FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_READONLY
                                                        : FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    // Access 0 gives a handle only for querying and setting information.
    HANDLE h = CreateFileA("C:\\WORK\\HARD", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = ro ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    EXPECT_FALSE(SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic));
    CloseHandle(h);
    // No refused call touched the host mode.
    EXPECT_EQ(fs::status(target).permissions(), mode);
    // The target gets full owner permissions back after each round.
    fs::permissions(target, fs::perms::owner_all);
  }
  fs::remove_all(outside);
}

TEST_F(Files, ReadOnlyFileIsKeptUntilItsAttributeIsCleared) {
  // A file made read-only through Put.
  Put("C:\\WORK\\RO.QFC", "form", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\RO.QFC"), (DWORD)FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(DeleteFileA("C:\\WORK\\RO.QFC"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // Opening for writing is refused as well as deleting.
  EXPECT_EQ(CreateFileA("C:\\WORK\\RO.QFC", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // CREATE_ALWAYS would truncate, so it is refused even with read access only.
  EXPECT_EQ(CreateFileA("C:\\WORK\\RO.QFC", GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(Get("C:\\WORK\\RO.QFC"), "form");
  // The attribute is the host file's write permission.
  EXPECT_EQ(fs::status(Host("C:\\WORK\\RO.QFC")).permissions() & fs::perms::owner_write, fs::perms::none);

  // Once the attribute is cleared, the file deletes; a second delete finds nothing.
  ASSERT_TRUE(SetFileAttributesA("C:\\WORK\\RO.QFC", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\RO.QFC"), (DWORD)FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileA("C:\\WORK\\RO.QFC"));
  EXPECT_FALSE(DeleteFileA("C:\\WORK\\RO.QFC"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

  // The call succeeds on a folder, but the folder still reports only FILE_ATTRIBUTE_DIRECTORY, and
  // DeleteFile will not remove a folder.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\WORK", FILE_ATTRIBUTE_READONLY));  // folders are not affected
  EXPECT_EQ(GetFileAttributesW(u"C:\\WORK"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(DeleteFileW(u"C:\\WORK"));
  // A missing folder gives a path error and a missing file in an existing folder gives a file
  // error, by name just as for CreateFile.
  EXPECT_EQ(GetFileAttributesA("C:\\NOPE\\X"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(SetFileAttributesA("C:\\WORK\\NONE", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, BadPathsAreRefusedWithTheirErrors) {
  // 8 characters of folder plus 300 of name is 308, beyond MAX_PATH (260).
  std::string longPath = "C:\\WORK\\" + std::string(300, 'a');
  struct Case {
    const char* path;
    DWORD error;
  } cases[] = {
      {nullptr, ERROR_INVALID_PARAMETER},
      {"", ERROR_PATH_NOT_FOUND},
      {longPath.c_str(), ERROR_FILENAME_EXCED_RANGE},
      {"C:\\WORK\\a*b", ERROR_INVALID_NAME},
      {"C:\\WORK\\a|b", ERROR_INVALID_NAME},
      {"C:\\WORK\\a:b", ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "NULL");
    // Each bad path gets the same error from CreateFile and DeleteFile, and no attributes.
    EXPECT_EQ(CreateFileA(c.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_FALSE(DeleteFileA(c.path));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(GetFileAttributesA(c.path), INVALID_FILE_ATTRIBUTES);
  }
  // Opening a folder as a file without FILE_FLAG_BACKUP_SEMANTICS is refused.
  EXPECT_EQ(CreateFileA("C:\\WORK", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // A disposition of 0 is not a valid choice and fails as a parameter error.
  EXPECT_EQ(CreateFileA("C:\\WORK\\X", GENERIC_READ, 0, nullptr, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // The folder is still empty: no refused call left a file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("C:\\WORK")), fs::directory_iterator()), 0);
}

TEST_F(Files, WildcardsMatchTheLastComponent) {
  // Each file holds its own name as content, so its size equals the name's length (checked below).
  for (const char* name : {"a.txt", "AB.TXT", "abc.dat", "README", "x.y.z"}) Put(("C:\\WORK\\" + std::string(name)).c_str(), name);
  fs::create_directories(Host("C:\\WORK") + "/sub");
  struct Case {
    const char* pattern;
    // The expected lists are in case-insensitive name order.
    std::vector<std::string> names;  // in the order found
  } cases[] = {
      {"*", {"a.txt", "AB.TXT", "abc.dat", "README", "sub", "x.y.z"}},
      {"*.*", {"a.txt", "AB.TXT", "abc.dat", "README", "sub", "x.y.z"}},
      {"*.txt", {"a.txt", "AB.TXT"}},
      {"?.txt", {"a.txt"}},
      {"a?.TXT", {"AB.TXT"}},
      {"A*", {"a.txt", "AB.TXT", "abc.dat"}},
      {"*.", {"README", "sub"}},
      {"?E?D?E", {"README"}},
      {"*.z", {"x.y.z"}},
      {"x*z", {"x.y.z"}},
      {"*a*t", {"a.txt", "AB.TXT", "abc.dat"}},
      {"abc.dat", {"abc.dat"}},
      {"ABC.DAT", {"abc.dat"}},
      {"sub", {"sub"}},
      {"q*", {}},
      {"a.txt?", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string pattern = std::string("C:\\WORK\\") + c.pattern;
    WIN32_FIND_DATAA fd;
    std::vector<std::string> got;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    // A pattern that matches nothing fails at once with ERROR_FILE_NOT_FOUND.
    if (h == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    } else {
      do {
        got.push_back(fd.cFileName);
        bool dir = got.back() == "sub";
        // The folder reports FILE_ATTRIBUTE_DIRECTORY and each file FILE_ATTRIBUTE_NORMAL.
        EXPECT_EQ(fd.dwFileAttributes, dir ? (DWORD)FILE_ATTRIBUTE_DIRECTORY : (DWORD)FILE_ATTRIBUTE_NORMAL);
        if (!dir) {
          EXPECT_EQ(fd.nFileSizeLow, got.back().size());  // each file holds its own name
        }
      } while (FindNextFileA(h, &fd));
      // The loop ends only when FindNextFileA reports ERROR_NO_MORE_FILES.
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
      EXPECT_TRUE(FindClose(h));
    }
    EXPECT_EQ(got, c.names);
  }
  WIN32_FIND_DATAW fw;
  // The wide form with a lower-case folder and an upper-case extension still finds abc.dat.
  HANDLE h = FindFirstFileW(u"C:\\work\\*.DAT", &fw);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(fw.cFileName), u"abc.dat");
  // A real write time is filled in, not left zero.
  EXPECT_NE(fw.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);

  WIN32_FIND_DATAA fd;
  // Wildcards are allowed only in the last component.
  EXPECT_EQ(FindFirstFileA("C:\\WO*\\a.txt", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);
  EXPECT_EQ(FindFirstFileA("C:\\NOPE\\*", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  // A trailing separator leaves no last component to match.
  EXPECT_EQ(FindFirstFileA("C:\\WORK\\", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA(nullptr, &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA("C:\\WORK\\*", nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(Files, TemporaryFilesArePrivateAndExclusive) {
  char path[MAX_PATH];
  char small[8] = "keep";
  // An 8-byte buffer is too small: the call returns 15 (14 characters plus the terminator) and
  // leaves "keep" untouched.
  EXPECT_EQ(GetTempPathA(sizeof small, small), 15u);  // "C:\WINNT\TEMP\" and its terminator
  EXPECT_STREQ(small, "keep");
  // When the path fits, the length without the terminator is returned.
  ASSERT_EQ(GetTempPathA(sizeof path, path), 14u);
  EXPECT_STREQ(path, "C:\\WINNT\\TEMP\\");
  struct stat st;
  ASSERT_EQ(::stat(Host("C:\\WINNT\\TEMP").c_str(), &st), 0);
  // The temporary folder on the host is readable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  WCHAR wpath[MAX_PATH];
  EXPECT_EQ(GetTempPathW(MAX_PATH, wpath), 14u);
  EXPECT_EQ(std::u16string(wpath), u"C:\\WINNT\\TEMP\\");

  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    char name[MAX_PATH];
    // With unique 0, a number is chosen and the file is made. Only the first three characters of
    // "QVBX" are used, so number 0x1F gives C:\WINNT\TEMP\QVB1F.TMP.
    UINT n = GetTempFileNameA(path, "QVBX", 0, name);
    ASSERT_NE(n, 0u);
    char expect[MAX_PATH];
    std::snprintf(expect, sizeof expect, "C:\\WINNT\\TEMP\\QVB%X.TMP", n);
    EXPECT_STREQ(name, expect);
    // The file made is empty and has FILE_ATTRIBUTE_NORMAL.
    EXPECT_EQ(GetFileAttributesA(name), (DWORD)FILE_ATTRIBUTE_NORMAL);  // made, empty
    EXPECT_EQ(Get(name), "");
    // Fifty calls must give fifty different names.
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  // A given number only forms the name.
  char name[MAX_PATH];
  // A given number is returned and forms JPN1A2B.TMP, but no file is made.
  EXPECT_EQ(GetTempFileNameA("C:\\WORK", "JPN", 0x1A2B, name), 0x1A2Bu);
  EXPECT_STREQ(name, "C:\\WORK\\JPN1A2B.TMP");
  EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);
  // A missing folder fails with ERROR_DIRECTORY.
  EXPECT_EQ(GetTempFileNameA("C:\\NOPE", "QVB", 0, name), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIRECTORY);
  WCHAR wname[MAX_PATH];
  // A folder ending in a separator gets no second one: the first 9 characters are C:\WORK\Q.
  UINT n = GetTempFileNameW(u"C:\\WORK\\", u"Q", 0, wname);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(std::u16string(wname).substr(0, 9), u"C:\\WORK\\Q");
  std::string longDir = "C:\\WORK\\" + std::string(250, 'd');
  // A 258-character folder leaves no room for the name within MAX_PATH, so even a given number
  // fails.
  EXPECT_EQ(GetTempFileNameA(longDir.c_str(), "QVB", 7, name), 0u);
}

TEST_F(Files, ShortPathNameIsTheNameWithTheSizeProtocol) {
  Put("C:\\WORK\\Long File Name.qfc", "x");
  const char* p = "C:\\WORK\\Long File Name.qfc";
  size_t len = std::strlen(p);
  char buf[MAX_PATH];
  // The returned length excludes the terminator.
  EXPECT_EQ(GetShortPathNameA(p, buf, sizeof buf), len);
  EXPECT_STREQ(buf, p);
  std::memset(buf, '#', sizeof buf);
  // A buffer one byte short gets nothing written; the result is the size needed, with the
  // terminator.
  EXPECT_EQ(GetShortPathNameA(p, buf, (DWORD)len), len + 1);  // one short: the size with terminator
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(GetShortPathNameA(p, nullptr, 0), len + 1);
  EXPECT_EQ(GetShortPathNameA(p, buf, (DWORD)len + 1), len);
  std::strcpy(buf, p);
  // Source and destination may be the same buffer.
  EXPECT_EQ(GetShortPathNameA(buf, buf, sizeof buf), len);  // in place
  EXPECT_STREQ(buf, p);
  // A missing folder and a missing file both give ERROR_FILE_NOT_FOUND here, unlike CreateFile.
  for (const char* missing : {"C:\\WORK\\none.qfc", "C:\\NOPE\\none.qfc"}) {
    SetLastError(0);
    EXPECT_EQ(GetShortPathNameA(missing, buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(GetShortPathNameA(nullptr, buf, sizeof buf), 0u);
}

// Relative, drive-relative, slash-separated and UNC paths resolve against the current directory.
// "." and ".." fold, with ".." stopping at the drive root or the share, and a result ending in a
// separator has no file part.
TEST_F(Files, FullPathNameResolvesAgainstTheCurrentDirectory) {
  struct Case {
    const char* in;
    const char* full;
    const char* filePart;  // nullptr: none
  } fromRoot[] = {
      {"C:\\a\\b\\..\\c.txt", "C:\\a\\c.txt", "c.txt"},
      {"x.txt", "C:\\x.txt", "x.txt"},
      {"..\\..\\x", "C:\\x", "x"},
      {".\\dir\\", "C:\\dir\\", nullptr},
      {"\\top\\.\\y", "C:\\top\\y", "y"},
      {"D:rel", "D:\\rel", "rel"},
      {"C:/fwd//slash", "C:\\fwd\\slash", "slash"},
      {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b", "b"},
      {"C:\\a\\.\\b\\.", "C:\\a\\b", "b"},
      {".", "C:\\", nullptr},
  }, fromWork[] = {
      {"x", "C:\\WORK\\x", "x"},
      {"C:y", "C:\\WORK\\y", "y"},
      {"..", "C:\\", nullptr},
      {"..\\WORK\\.\\z", "C:\\WORK\\z", "z"},
  };
  // Each case checks the full name, that the file part points into the output buffer, and the size
  // protocol with a buffer one byte short.
  auto check = [](const Case& c) {
    SCOPED_TRACE(c.in);
    char buf[MAX_PATH];
    // The part pointer starts non-null so the test sees the call set it.
    LPSTR part = (LPSTR)"unset";
    size_t len = std::strlen(c.full);
    ASSERT_EQ(GetFullPathNameA(c.in, sizeof buf, buf, &part), len);
    EXPECT_STREQ(buf, c.full);
    if (c.filePart) {
      EXPECT_STREQ(part, c.filePart);
      // The file part is a pointer into buf, at its tail.
      EXPECT_EQ(part, buf + len - std::strlen(c.filePart));
    } else {
      EXPECT_EQ(part, nullptr);
    }
    char small[4] = "ab";
    part = nullptr;
    // A buffer of len bytes lacks room for the terminator: the result is len+1, small is
    // untouched, and the part pointer is nulled.
    EXPECT_EQ(GetFullPathNameA(c.in, (DWORD)len, small, &part), len + 1);
    EXPECT_STREQ(small, "ab");
    EXPECT_EQ(part, nullptr);
  };
  for (const auto& c : fromRoot) check(c);
  // Setting the directory with a trailing separator stores it without one, so 7 characters come
  // back.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WORK\\"));
  char cur[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof cur, cur), 7u);
  EXPECT_STREQ(cur, "C:\\WORK");
  for (const auto& c : fromWork) check(c);
  // A missing folder cannot become the current directory.
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\NOPE"));
  char buf[MAX_PATH];
  EXPECT_EQ(GetFullPathNameA("", sizeof buf, buf, nullptr), 0u);
  EXPECT_EQ(GetFullPathNameA(nullptr, sizeof buf, buf, nullptr), 0u);
  // The result is not limited to MAX_PATH; the size protocol tells how much is needed.
  std::string longName(400, 'n');
  // The current directory is now C:\WORK, so 400 characters plus the 8 of "C:\WORK\" plus the
  // terminator give 409, more than buf holds.
  EXPECT_EQ(GetFullPathNameA(longName.c_str(), sizeof buf, buf, nullptr), 400u + 8 + 1);
}

TEST_F(Files, DoubleBytePathsKeepTheirTrailBytes) {
  // Under code page 932 a byte-wise scan for separators would split the name at its trail byte.
  ASSERT_TRUE(QvPlatformSetCodePage(932));
  // The second byte of this character is a backslash in ASCII.
  const std::string name = std::string("C:\\WORK\\") + "\x95\x5C" + ".qfc";
  Put(name.c_str(), "dbcs");
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA("C:\\WORK\\*.qfc", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Find returns the two-byte name whole.
  EXPECT_EQ(std::string(fd.cFileName), "\x95\x5C.qfc");
  FindClose(h);
  char buf[MAX_PATH];
  LPSTR part = nullptr;
  ASSERT_EQ(GetFullPathNameA(name.c_str(), sizeof buf, buf, &part), name.size());
  // The file part starts at the lead byte, not after the trail byte that equals a backslash.
  EXPECT_EQ(std::string(part), "\x95\x5C.qfc");
  EXPECT_EQ(Get(name.c_str()), "dbcs");
  EXPECT_TRUE(DeleteFileA(name.c_str()));
  // Code page 1252 is set before the test ends.
  EXPECT_TRUE(QvPlatformSetCodePage(1252));
}

TEST_F(Files, CopyAndMoveNeverLoseData) {
  Put("C:\\WORK\\SRC.QFP", "payload");
  // With fail-if-exists TRUE and no target, the copy is made.
  EXPECT_TRUE(CopyFileA("C:\\WORK\\SRC.QFP", "C:\\WORK\\DST.QFP", TRUE));
  EXPECT_EQ(Get("C:\\WORK\\DST.QFP"), "payload");
  Put("C:\\WORK\\DST.QFP", "other");
  // The target now exists, so the copy is refused with ERROR_FILE_EXISTS and the target keeps
  // "other".
  EXPECT_FALSE(CopyFileA("C:\\WORK\\SRC.QFP", "C:\\WORK\\DST.QFP", TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_EQ(Get("C:\\WORK\\DST.QFP"), "other");
  EXPECT_TRUE(CopyFileW(u"C:\\WORK\\SRC.QFP", u"C:\\WORK\\DST.QFP", FALSE));
  EXPECT_EQ(Get("C:\\WORK\\DST.QFP"), "payload");
  // A copy onto itself would empty the file.
  EXPECT_FALSE(CopyFileA("C:\\WORK\\SRC.QFP", "C:\\work\\src.qfp", FALSE));
  EXPECT_EQ(Get("C:\\WORK\\SRC.QFP"), "payload");
  // The copy takes the read-only attribute; a read-only target is not overwritten.
  ASSERT_TRUE(SetFileAttributesA("C:\\WORK\\SRC.QFP", FILE_ATTRIBUTE_READONLY));
  // The copy carries the source's read-only attribute.
  EXPECT_TRUE(CopyFileA("C:\\WORK\\SRC.QFP", "C:\\WORK\\RO.QFP", TRUE));
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\RO.QFP"), (DWORD)FILE_ATTRIBUTE_READONLY);
  Put("C:\\WORK\\NEW.QFP", "new");
  // A read-only target is not overwritten even with fail-if-exists FALSE.
  EXPECT_FALSE(CopyFileA("C:\\WORK\\NEW.QFP", "C:\\WORK\\RO.QFP", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get("C:\\WORK\\RO.QFP"), "payload");
  EXPECT_FALSE(CopyFileA("C:\\WORK\\NONE", "C:\\WORK\\X", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  // A copy is never set-user or set-group id.
  Put("C:\\WORK\\SETID.QFP", "setid");
  // 06755 sets both set-id bits; the copy's mode keeps only 0755.
  ASSERT_EQ(::chmod(Host("C:\\WORK\\SETID.QFP").c_str(), 06755), 0);
  EXPECT_TRUE(CopyFileA("C:\\WORK\\SETID.QFP", "C:\\WORK\\SETID2.QFP", TRUE));
  struct stat st {};
  ASSERT_EQ(::stat(Host("C:\\WORK\\SETID2.QFP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // MoveFile never replaces: an existing target gives ERROR_ALREADY_EXISTS and keeps its content.
  EXPECT_FALSE(MoveFileW(u"C:\\WORK\\NEW.QFP", u"C:\\WORK\\DST.QFP"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Get("C:\\WORK\\DST.QFP"), "payload");
  EXPECT_TRUE(MoveFileW(u"C:\\WORK\\NEW.QFP", u"C:\\WORK\\MOVED.QFP"));
  EXPECT_EQ(Get("C:\\WORK\\MOVED.QFP"), "new");
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\NEW.QFP"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(MoveFileW(u"C:\\WORK\\NEW.QFP", u"C:\\WORK\\AGAIN.QFP"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

// A rename over a file replaces it in one step: a handle open on the old file reads it whole;
// folders and read-only files are not replaced.
TEST_F(Files, MoveFileExReplacesInOneStep) {
  Put("C:\\WORK\\FORM.QFC", "old form");
  Put("C:\\WORK\\NEW.TMP", "new form");
  // This reader stays open through the replacement and shares delete, so the rename is not blocked
  // by it.
  HANDLE reader = CreateFileA("C:\\WORK\\FORM.QFC", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Without MOVEFILE_REPLACE_EXISTING, an existing target is refused.
  EXPECT_FALSE(MoveFileExA("C:\\WORK\\NEW.TMP", "C:\\WORK\\FORM.QFC", 0));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExA("C:\\WORK\\NEW.TMP", "C:\\WORK\\FORM.QFC", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(Get("C:\\WORK\\FORM.QFC"), "new form");
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\NEW.TMP"), INVALID_FILE_ATTRIBUTES);
  char buf[32] = {};
  DWORD n = 0;
  // The open reader still reads the old content whole: the rename swapped which file the name
  // leads to rather than rewriting the old file.
  EXPECT_TRUE(ReadFile(reader, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "old form");
  CloseHandle(reader);
  fs::create_directories(Host("C:\\WORK\\DIR"));
  Put("C:\\WORK\\RO.QFC", "kept", FILE_ATTRIBUTE_READONLY);
  Put("C:\\WORK\\NEW.TMP", "new form");
  // A folder and a read-only file are not replaced, and each gives ERROR_ACCESS_DENIED.
  for (const char* to : {"C:\\WORK\\DIR", "C:\\WORK\\RO.QFC"}) {
    EXPECT_FALSE(MoveFileExA("C:\\WORK\\NEW.TMP", to, MOVEFILE_REPLACE_EXISTING)) << to;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED) << to;
  }
  EXPECT_EQ(Get("C:\\WORK\\RO.QFC"), "kept");
  EXPECT_FALSE(MoveFileExA("C:\\WORK\\NONE.TMP", "C:\\WORK\\X.QFC", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

// ReplaceFile puts the new file in the old one's place in one step, and the file keeps the
// old one's mode; it refuses a missing, read-only or non-file old name, a link as the new
// file, and a backup it does not make.
TEST_F(Files, ReplaceFileKeepsTheReplacedFilesMode) {
  Put("C:\\WORK\\FORM.QFC", "old form");
  // The replaced file is 0600 and the new file 0644, so the result's mode shows whose was kept.
  ASSERT_EQ(::chmod(Host("C:\\WORK\\FORM.QFC").c_str(), 0600), 0);
  Put("C:\\WORK\\NEW.TMP", "new form");
  ASSERT_EQ(::chmod(Host("C:\\WORK\\NEW.TMP").c_str(), 0644), 0);
  // A backup name is refused with ERROR_INVALID_PARAMETER; no backup file is made.
  EXPECT_FALSE(ReplaceFileA("C:\\WORK\\FORM.QFC", "C:\\WORK\\NEW.TMP", "C:\\WORK\\OLD.BAK", 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(ReplaceFileA("C:\\WORK\\FORM.QFC", "C:\\WORK\\NEW.TMP", nullptr, REPLACEFILE_WRITE_THROUGH, nullptr,
                           nullptr));
  EXPECT_EQ(Get("C:\\WORK\\FORM.QFC"), "new form");
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\NEW.TMP"), INVALID_FILE_ATTRIBUTES);
  struct stat st {};
  ASSERT_EQ(::stat(Host("C:\\WORK\\FORM.QFC").c_str(), &st), 0);
  // The result has the replaced file's 0600, not the new file's 0644.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  fs::create_directories(Host("C:\\WORK\\DIR"));
  Put("C:\\WORK\\RO.QFC", "kept", FILE_ATTRIBUTE_READONLY);
  Put("C:\\WORK\\NEW.TMP", "new form");
  const struct {
    const char* replaced;
    DWORD error;
  } kRefused[] = {{"C:\\WORK\\NONE.QFC", ERROR_FILE_NOT_FOUND},
                  {"C:\\WORK\\DIR", ERROR_ACCESS_DENIED},
                  {"C:\\WORK\\RO.QFC", ERROR_ACCESS_DENIED}};
  // A missing replaced file gives ERROR_FILE_NOT_FOUND; a folder or a read-only file gives
  // ERROR_ACCESS_DENIED.
  for (const auto& c : kRefused) {
    EXPECT_FALSE(ReplaceFileA(c.replaced, "C:\\WORK\\NEW.TMP", nullptr, 0, nullptr, nullptr)) << c.replaced;
    EXPECT_EQ(GetLastError(), c.error) << c.replaced;
  }
  EXPECT_EQ(Get("C:\\WORK\\RO.QFC"), "kept");
  // The refused calls left the new file in place.
  EXPECT_EQ(Get("C:\\WORK\\NEW.TMP"), "new form");
  // A link in the new file's place is not followed, and the old file stays.
  fs::create_symlink(Host("C:\\WORK\\RO.QFC"), Host("C:\\WORK\\LINK.TMP"));
  // LINK.TMP is a symbolic link to RO.QFC used as the new file; it is refused.
  EXPECT_FALSE(ReplaceFileA("C:\\WORK\\FORM.QFC", "C:\\WORK\\LINK.TMP", nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get("C:\\WORK\\FORM.QFC"), "new form");
  ASSERT_EQ(::lstat(Host("C:\\WORK\\RO.QFC").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the link's target keeps its mode";
  // The mode kept is the permissions and the temporary attribute: no file written anew becomes
  // set-user or set-group id.
  Put("C:\\WORK\\SETID.QFC", "old");
  ASSERT_EQ(::chmod(Host("C:\\WORK\\SETID.QFC").c_str(), 06755), 0);
  Put("C:\\WORK\\NEW2.TMP", "new");
  // The replaced file had set-id bits (06755); the result has 0755.
  ASSERT_TRUE(ReplaceFileA("C:\\WORK\\SETID.QFC", "C:\\WORK\\NEW2.TMP", nullptr, 0, nullptr, nullptr));
  ASSERT_EQ(::stat(Host("C:\\WORK\\SETID.QFC").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // A new file with a second name (whose other name may lie outside the root) keeps its mode:
  // it is refused, and both names stay as they were.
  const std::string outside = QvPlatformRoot() + std::string("-outside.bin");
  Put("C:\\WORK\\OUT.TMP", "outside");
  // The file is moved out of the root, and SECOND.TMP becomes a second name for it inside.
  fs::rename(Host("C:\\WORK\\OUT.TMP"), outside);
  ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
  fs::create_hard_link(outside, Host("C:\\WORK\\SECOND.TMP"));
  // A new file with another name is refused, so neither name nor the outside file's mode changes.
  EXPECT_FALSE(ReplaceFileA("C:\\WORK\\FORM.QFC", "C:\\WORK\\SECOND.TMP", nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(Get("C:\\WORK\\FORM.QFC"), "new form");
  EXPECT_EQ(Get("C:\\WORK\\SECOND.TMP"), "outside");
  fs::remove(outside);
}

// Locks of two handles conflict, in one process as in two; a lock goes with its handle and
// with its process.
TEST_F(Files, LockFileExConflictsAcrossHandlesAndProcesses) {
  Put("C:\\WORK\\LOCK.TMP", "x");
  auto open = [] {
    return CreateFileA("C:\\WORK\\LOCK.TMP", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  };
  // Exclusive, and fail at once instead of waiting, so a conflict shows as a failed call.
  const DWORD now = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
  HANDLE a = open(), b = open();
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  // Byte 0, one byte long, taken through a.
  EXPECT_TRUE(LockFileEx(a, now, 0, 1, 0, &at));
  // A second handle in the same process conflicts with the first.
  EXPECT_FALSE(LockFileEx(b, now, 0, 1, 0, &at));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_LOCK_VIOLATION);
  EXPECT_FALSE(LockFileEx(b, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) << "a shared lock conflicts too";
  OVERLAPPED other{};
  other.Offset = 1;
  // Byte 1 does not overlap byte 0, so it is free.
  EXPECT_TRUE(LockFileEx(b, now, 0, 1, 0, &other)) << "another range is free";
  EXPECT_TRUE(UnlockFileEx(b, 0, 1, 0, &other));
  EXPECT_TRUE(UnlockFileEx(a, 0, 1, 0, &at));
  // After a unlocks, b can take the same byte.
  EXPECT_TRUE(LockFileEx(b, now, 0, 1, 0, &at));
  EXPECT_TRUE(CloseHandle(b));
  // Closing b released its lock, so a takes it.
  EXPECT_TRUE(LockFileEx(a, now, 0, 1, 0, &at)) << "closing the handle gave the lock up";
  EXPECT_TRUE(CloseHandle(a));
  HANDLE r = CreateFileA("C:\\WORK\\LOCK.TMP", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A read-only handle cannot take an exclusive lock.
  EXPECT_FALSE(LockFileEx(r, now, 0, 1, 0, &at)) << "an exclusive lock needs write access";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  CloseHandle(r);
  EXPECT_FALSE(LockFileEx(nullptr, now, 0, 1, 0, &at));

  // A child process takes the lock and is killed: the lock goes with it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child opens its own handle, takes the lock, and reports 'y' or 'n' through the pipe. It
  // then sleeps until killed. _exit leaves without running the inherited exit handlers.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE c = open();
    OVERLAPPED z{};
    char ok = c != INVALID_HANDLE_VALUE && LockFileEx(c, now, 0, 1, 0, &z) ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char ok = 0;
  // The parent waits for the child's byte, so the lock is held before the parent tries it.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  a = open();
  EXPECT_FALSE(LockFileEx(a, now, 0, 1, 0, &at)) << "the child holds it";
  ::kill(child, SIGKILL);
  int st = 0;
  ::waitpid(child, &st, 0);
  // waitpid above ensured the child is gone, and its lock went with it.
  EXPECT_TRUE(LockFileEx(a, now, 0, 1, 0, &at));
  CloseHandle(a);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(Files, MappedViewsReadAndWriteTheFile) {
  // Three 64K blocks plus 10 bytes: 196618 bytes.
  const DWORD size = 3 * 65536 + 10;
  std::string bytes(size, 0);
  // Adding the block number makes equal offsets differ between blocks: byte 0 is 0 and byte 65536
  // is 1. A view at the wrong block fails the memcmp.
  for (DWORD i = 0; i < size; ++i) bytes[i] = (char)(i * 7 + i / 65536);
  Put("C:\\WORK\\MAP.BMP", bytes);

  HANDLE f = CreateFileA("C:\\WORK\\MAP.BMP", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  // An offset of 0 with a size of 0 maps the whole file.
  auto* all = (const char*)MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(std::memcmp(all, bytes.data(), size), 0);
  // Offsets must fall on a 64K boundary; 65536 does.
  auto* part = (const char*)MapViewOfFile(m, FILE_MAP_READ, 0, 65536, 100);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(std::memcmp(part, bytes.data() + 65536, 100), 0);
  // The last case asks for 11 bytes at 3*65536, one byte past the 10 that remain.
  struct Refused {
    DWORD access, offset;
    SIZE_T bytes;
    DWORD error;
  } refused[] = {
      {FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},        // write view of a read-only mapping
      {FILE_MAP_READ, 100, 0, ERROR_MAPPED_ALIGNMENT},    // not on a 64K boundary
      {FILE_MAP_READ, 4 * 65536, 0, ERROR_ACCESS_DENIED}, // past the end
      {FILE_MAP_READ, 3 * 65536, 11, ERROR_ACCESS_DENIED},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(MapViewOfFile(m, r.access, 0, r.offset, r.bytes), nullptr);
    EXPECT_EQ(GetLastError(), r.error);
  }
  // Views outlive the handles they came from.
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_TRUE(CloseHandle(f));
  // Views outlive the handles they came from: the last byte is still readable after both handles
  // are closed.
  EXPECT_EQ(all[size - 1], bytes[size - 1]);
  // Only a view's starting address unmaps it; any other address gives ERROR_INVALID_ADDRESS.
  EXPECT_FALSE(UnmapViewOfFile(all + 1));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_ADDRESS);
  EXPECT_TRUE(UnmapViewOfFile(part));
  EXPECT_TRUE(UnmapViewOfFile(all));
  EXPECT_FALSE(UnmapViewOfFile(all));

  // A read-write view writes through to the file; a larger mapping grows it.
  f = CreateFileA("C:\\WORK\\MAP.BMP", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // A read-only mapping larger than the file is refused, since it would have to grow the file.
  EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, size + 1, nullptr), nullptr);
  // A read-write mapping 6 bytes larger grows the file to 196624 bytes.
  m = CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, size + 6, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetFileSize(f, nullptr), size + 6);
  // The view starts at the last 64K boundary, so the old end of the file is at w + 10.
  auto* w = (char*)MapViewOfFile(m, FILE_MAP_WRITE, 0, 3 * 65536, 0);
  ASSERT_NE(w, nullptr);
  std::memcpy(w + 10, "ADDED", 6);
  EXPECT_TRUE(UnmapViewOfFile(w));
  CloseHandle(m);
  CloseHandle(f);
  // The six bytes written, "ADDED" and its terminator, reached the file through the view.
  EXPECT_EQ(Get("C:\\WORK\\MAP.BMP"), bytes + std::string("ADDED", 6));

  // A read-only handle gives no writable mapping; an empty file gives none at all.
  f = CreateFileA("C:\\WORK\\MAP.BMP", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  CloseHandle(f);
  Put("C:\\WORK\\EMPTY", "");
  f = CreateFileA("C:\\WORK\\EMPTY", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // An empty file cannot be mapped: ERROR_FILE_INVALID.
  EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_INVALID);
  CloseHandle(f);
}

}  // namespace

// Files named by outside input: a link opened itself, never followed, read, written or
// truncated; a pipe opened without waiting; what a handle refers to and where it really is.
class FileKinds : public Files {
 protected:
  // Beside the root lies a folder holding target.txt ("OUTSIDE"). C:\WORK gets LINK.TXT, a
  // symbolic link to it, PIPE.TXT, a named pipe, and PLAIN.TXT ("plain").
  void SetUp() override {
    Files::SetUp();
    root_ = QvPlatformRoot();
    outside_ = root_ + "-outside";
    fs::remove_all(outside_);
    fs::create_directories(outside_);
    target_ = outside_ + "/target.txt";
    { FILE* f = std::fopen(target_.c_str(), "w"); std::fputs("OUTSIDE", f); std::fclose(f); }
    fs::create_symlink(target_, Host("C:\\WORK") + "/LINK.TXT");
    ASSERT_EQ(::mkfifo((Host("C:\\WORK") + "/PIPE.TXT").c_str(), 0600), 0);
    Put("C:\\WORK\\PLAIN.TXT", "plain");
  }
  // The outside folder is removed before the base fixture closes the root.
  void TearDown() override {
    fs::remove_all(outside_);
    Files::TearDown();
  }
  // Reads a host file with host calls, so checks on the outside file do not depend on the calls
  // under test; it returns the same "<missing>" marker as Get.
  static std::string Slurp(const std::string& host) {
    std::string s;
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return "<missing>";
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back((char)c);
    std::fclose(f);
    return s;
  }
  std::string root_, outside_, target_;
};

TEST_F(FileKinds, ALinkOpenedItselfIsNeverFollowed) {
  // Every disposition, including the truncating ones, opens the link itself when
  // FILE_FLAG_OPEN_REPARSE_POINT is given.
  for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    SCOPED_TRACE(disposition);
    HANDLE h = CreateFileA("C:\\WORK\\LINK.TXT", GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    // The handle reports FILE_ATTRIBUTE_REPARSE_POINT; reads, writes and SetEndOfFile are all
    // refused on it.
    EXPECT_EQ(info.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_REPARSE_POINT);
    char buf[16];
    DWORD n = 99;
    EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_FALSE(SetEndOfFile(h));
    char path[MAX_PATH];
    ASSERT_GT(GetFinalPathNameByHandleA(h, path, sizeof path, FILE_NAME_NORMALIZED), 0u);
    // The final path names the link inside C:\WORK, not its target.
    EXPECT_STREQ(path, "\\\\?\\C:\\WORK\\LINK.TXT");
    CloseHandle(h);
  }
  // CREATE_NEW finds the link already there.
  HANDLE h = CreateFileA("C:\\WORK\\LINK.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  // No disposition changed the outside target.
  EXPECT_EQ(Slurp(target_), "OUTSIDE");
  // Without the flag the link is followed, and the file it leads to lies outside every drive.
  h = CreateFileA("C:\\WORK\\LINK.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char path[MAX_PATH];
  // The followed link leads to a file outside the root, which has no Windows name, so the call
  // fails with ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFinalPathNameByHandleA(h, path, sizeof path, FILE_NAME_NORMALIZED), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  CloseHandle(h);
}

TEST_F(FileKinds, APipeOpensWithoutWaitingAndShowsItsKind) {
  // No writer: the open returns at once and reads as empty.
  HANDLE h = CreateFileA("C:\\WORK\\PIPE.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(GetFileType(h), (DWORD)FILE_TYPE_PIPE);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_EQ(info.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_DEVICE);
  char buf[4];
  DWORD n = 9;
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
  // No reader: the open fails.
  h = CreateFileA("C:\\WORK\\PIPE.TXT", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PIPE_NOT_CONNECTED);
  h = CreateFileA("C:\\WORK\\PLAIN.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(GetFileType(h), (DWORD)FILE_TYPE_DISK);
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_EQ(info.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_NORMAL);
  // "plain" is 5 bytes, and the file has a single name.
  EXPECT_EQ(info.nFileSizeLow, 5u);
  EXPECT_EQ(info.nNumberOfLinks, 1u);
  CloseHandle(h);
  // A link to a host character device reports FILE_TYPE_CHAR.
  fs::create_symlink("/dev/null", Host("C:\\WORK") + "/NUL.TXT");
  h = CreateFileA("C:\\WORK\\NUL.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(h), (DWORD)FILE_TYPE_CHAR);
  CloseHandle(h);
}

TEST_F(FileKinds, FinalPathsNameTheFileOnItsDrive) {
  // The host folders under the root's c and unc folders appear as C:\REAL\Sub and \\srv\share.
  fs::create_directories(root_ + "/c/REAL/Sub");
  Put("C:\\REAL\\Sub\\F.TXT", "f");
  fs::create_directory_symlink(root_ + "/c/REAL", Host("C:\\WORK") + "/VIA");
  fs::create_directories(root_ + "/unc/srv/share");
  { FILE* f = std::fopen((root_ + "/unc/srv/share/N.TXT").c_str(), "w"); std::fclose(f); }
  // The final path uses each name's case on disk (Sub), resolves the VIA link to REAL, and writes
  // a share as \\?\UNC\.
  struct {
    const char* open;
    const char* final;
  } cases[] = {{"c:\\work\\plain.txt", "\\\\?\\C:\\WORK\\PLAIN.TXT"},
               {"C:\\WORK\\VIA\\SUB\\F.TXT", "\\\\?\\C:\\REAL\\Sub\\F.TXT"},
               {"\\\\srv\\share\\N.TXT", "\\\\?\\UNC\\srv\\share\\N.TXT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    HANDLE h = CreateFileA(c.open, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char path[MAX_PATH];
    // With a null buffer, the size needed is returned, including the terminator.
    DWORD need = GetFinalPathNameByHandleA(h, nullptr, 0, FILE_NAME_NORMALIZED);
    EXPECT_EQ(need, std::strlen(c.final) + 1) << "the size with the terminator";
    // When the path fits, the length without the terminator is returned.
    EXPECT_EQ(GetFinalPathNameByHandleA(h, path, sizeof path, FILE_NAME_NORMALIZED), std::strlen(c.final));
    EXPECT_STREQ(path, c.final);
    CloseHandle(h);
  }
  EXPECT_EQ(GetDriveTypeA("C:\\"), (UINT)DRIVE_FIXED);
  // An existing share is DRIVE_REMOTE. A missing share, an empty server name and an unknown drive
  // letter are DRIVE_NO_ROOT_DIR.
  EXPECT_EQ(GetDriveTypeA("\\\\srv\\share\\"), (UINT)DRIVE_REMOTE);
  EXPECT_EQ(GetDriveTypeA("\\\\srv\\none\\"), (UINT)DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveTypeA("\\\\\\"), (UINT)DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveTypeA("Q:\\"), (UINT)DRIVE_NO_ROOT_DIR);
}

TEST_F(FileKinds, NamesOfALinkAreTheLinkItself) {
  ::chmod(target_.c_str(), 0444);
  // By name, the attributes are those of the link itself, not of the read-only target.
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\LINK.TXT"), (DWORD)FILE_ATTRIBUTE_REPARSE_POINT);
  // Setting the attribute succeeds but reaches only the link; the target keeps its read-only mode.
  EXPECT_TRUE(SetFileAttributesA("C:\\WORK\\LINK.TXT", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::owner_write, fs::perms::none) << "the target is unchanged";
  // Deleting removes the link only; the target's content stays.
  EXPECT_TRUE(DeleteFileA("C:\\WORK\\LINK.TXT"));
  EXPECT_FALSE(fs::is_symlink(Host("C:\\WORK") + "/LINK.TXT"));
  EXPECT_EQ(Slurp(target_), "OUTSIDE");
  ::chmod(target_.c_str(), 0644);
}

TEST_F(FileKinds, SetEndOfFileEndsTheFileAtThePointer) {
  HANDLE h = CreateFileA("C:\\WORK\\PLAIN.TXT", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  // The file ends at the pointer, position 2, so "plain" becomes "pl".
  EXPECT_TRUE(SetEndOfFile(h));
  CloseHandle(h);
  EXPECT_EQ(Get("C:\\WORK\\PLAIN.TXT"), "pl");
}

// A path that begins with '/' is a Windows path on the current drive, never a host file: every
// call reaches C:\ of the root, and the outside file stays as it was.
TEST_F(FileKinds, ASlashPathIsOnTheCurrentDriveNeverOnTheHost) {
  ::chmod(target_.c_str(), 0444);
  // An absolute host path, given as a Windows path, is read on drive C: of the root, where no such
  // file exists.
  const std::string out = target_;  // "/...-outside/target.txt"
  const std::string outDir = outside_ + "/*";
  char buf[MAX_PATH];
  WIN32_FIND_DATAA fd;
  // Each call is refused, and none reaches the outside file.
  EXPECT_EQ(GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(FindFirstFileA(outDir.c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetShortPathNameA(out.c_str(), buf, sizeof buf), 0u);
  EXPECT_EQ(CreateFileA(out.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_FALSE(DeleteFileA(out.c_str()));
  EXPECT_FALSE(CopyFileA(out.c_str(), "C:\\WORK\\COPY.TXT", FALSE));
  EXPECT_FALSE(CopyFileA("C:\\WORK\\PLAIN.TXT", out.c_str(), FALSE));
  EXPECT_EQ(Slurp(target_), "OUTSIDE");
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_FALSE(fs::exists(Host("C:\\WORK") + "/COPY.TXT"));

  // The same names under C:\ of the root are what the calls reach.
  EXPECT_EQ(GetFullPathNameA("/WORK/PLAIN.TXT", sizeof buf, buf, nullptr), 17u);
  EXPECT_STREQ(buf, "C:\\WORK\\PLAIN.TXT");
  EXPECT_EQ(Get("/WORK/PLAIN.TXT"), "plain");
  EXPECT_NE(FindFirstFileA("/WORK/PL*", &fd), INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, "PLAIN.TXT");
  Put("/WORK/NEW.TXT", "new");
  EXPECT_EQ(Get("C:\\WORK\\NEW.TXT"), "new");
  EXPECT_TRUE(DeleteFileA("/WORK/NEW.TXT"));
  // The temporary file is made under C:\WORK of the root; its host name ends in /Q<number>.TMP.
  UINT n = GetTempFileNameA("/WORK", "Q", 0, buf);
  ASSERT_NE(n, 0u);
  char made[32];
  std::snprintf(made, sizeof made, "/Q%X.TMP", n);
  EXPECT_TRUE(fs::is_regular_file(Host("C:\\WORK") + made)) << buf;
  ::chmod(target_.c_str(), 0644);
}

// A handle opened for no access is changed and deleted itself: a name swapped meanwhile is left
// alone, a read-only file must be made writable first, a folder opens only with backup
// semantics and is never deleted so.
TEST_F(FileKinds, ChangesByHandleReachTheOpenFileOnly) {
  FILE_BASIC_INFO normal = {};
  normal.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  FILE_DISPOSITION_INFO gone = {};
  gone.DeleteFile = 1;
  Put("C:\\WORK\\RO.TXT", "ro", FILE_ATTRIBUTE_READONLY);
  // With access 0 and FILE_FLAG_OPEN_REPARSE_POINT, the handle only queries and changes the file
  // it opened.
  HANDLE h = CreateFileA("C:\\WORK\\RO.TXT", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  char buf[4];
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr)) << "a handle to query reads nothing";
  // A read-only file cannot be marked for deletion by handle.
  EXPECT_FALSE(SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // The name now leads out of the root: the open file is changed, the outside one is not.
  ::chmod(target_.c_str(), 0444);
  // The open file is renamed, and a link to the outside target takes its old name.
  fs::rename(Host("C:\\WORK") + "/RO.TXT", Host("C:\\WORK") + "/MOVED.TXT");
  fs::create_symlink(target_, Host("C:\\WORK") + "/RO.TXT");
  // The change reaches the open file, now MOVED.TXT, and not the outside file that the old name
  // now leads to.
  EXPECT_TRUE(SetFileInformationByHandle(h, FileBasicInfo, &normal, sizeof normal));
  EXPECT_EQ(GetFileAttributesA("C:\\WORK\\MOVED.TXT"), (DWORD)FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::owner_write, fs::perms::none);
  // Deleting by handle is still refused while the name leads elsewhere, and the link stays.
  EXPECT_FALSE(SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone));
  EXPECT_TRUE(fs::is_symlink(Host("C:\\WORK") + "/RO.TXT"));
  CloseHandle(h);
  h = CreateFileA("C:\\WORK\\MOVED.TXT", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Reopened under its current name, the file is now writable and is deleted.
  EXPECT_TRUE(SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone));
  EXPECT_FALSE(fs::exists(Host("C:\\WORK") + "/MOVED.TXT"));
  CloseHandle(h);
  ::chmod(target_.c_str(), 0644);

  // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS.
  EXPECT_EQ(CreateFileA("C:\\WORK", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  h = CreateFileA("C:\\WORK", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  EXPECT_EQ(info.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  // A folder is never deleted through a handle disposition.
  EXPECT_FALSE(SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone));
  CloseHandle(h);
  EXPECT_TRUE(fs::is_directory(Host("C:\\WORK")));
  // A pipe opens to query without waiting for a writer.
  h = CreateFileA("C:\\WORK\\PIPE.TXT", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(h), (DWORD)FILE_TYPE_PIPE);
  CloseHandle(h);
}
