// The registry: key creation and its atomicity, the value size-query protocol, access rights,
// deleted keys, enumeration, persistence and failure without a root.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/platform/fixture.h"

using namespace qvtest;

namespace {

class RegistryTest : public TempRootTest {};

// Returns the new handle only on ERROR_SUCCESS and nullptr on any error, so the error code is
// lost; callers that need the exact code call RegCreateKeyExW directly. The disposition is copied
// out even on failure, and then it is 0.
HKEY Create(HKEY parent, const char16_t* path, DWORD* disposition = nullptr, REGSAM access = KEY_ALL_ACCESS) {
  HKEY k = nullptr;
  DWORD disp = 0;
  LONG rc = RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &k, &disp);
  if (disposition) *disposition = disp;
  return rc == ERROR_SUCCESS ? k : nullptr;
}

// Like Create, this returns nullptr for every error, so a test can only tell whether the key could
// be opened with the rights asked for.
HKEY Open(HKEY parent, const char16_t* path, REGSAM access) {
  HKEY k = nullptr;
  return RegOpenKeyExW(parent, path, 0, access, &k) == ERROR_SUCCESS ? k : nullptr;
}

// The status is returned rather than asserted, so tests can expect a specific refusal such as
// ERROR_ACCESS_DENIED or ERROR_KEY_DELETED.
LONG SetDword(HKEY k, const char16_t* name, DWORD v) {
  return RegSetValueExW(k, name, 0, REG_DWORD, (const BYTE*)&v, sizeof v);
}

// EXPECT rather than ASSERT records a failed read or a wrong type and still returns (0 when
// nothing was read), so the caller's comparison reports the value as well.
DWORD GetDword(HKEY k, const char16_t* name) {
  DWORD v = 0, size = sizeof v, type = 0;
  EXPECT_EQ(RegQueryValueExW(k, name, nullptr, &type, (LPBYTE)&v, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_DWORD);
  return v;
}

// Paths and value names are compared without regard to case, and creating a deep path makes every
// missing key on the way.
TEST_F(RegistryTest, CreateReportsNewKeyOnceThenOpenedExisting) {
  DWORD disp = 0;
  HKEY a = Create(HKEY_LOCAL_MACHINE, u"Software\\Kalvo\\Printers\\VRL", &disp);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY);
  // Another case of the same path is the same key; the intermediate keys were made.
  HKEY b = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\kalvo\\printers\\vrl", &disp);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(disp, (DWORD)REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(SetDword(a, u"MailBoxNumber", 3), ERROR_SUCCESS);
  // The value was written as "MailBoxNumber" through a and is read as "mailboxnumber" through b,
  // so value names also ignore case.
  EXPECT_EQ(GetDword(b, u"mailboxnumber"), 3u);
  HKEY mid = Open(HKEY_LOCAL_MACHINE, u"Software\\Kalvo", KEY_READ);
  EXPECT_NE(mid, nullptr);
  // The roots are separate trees.
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Kalvo", KEY_READ), nullptr);
  // a and b are two distinct handles on one key, and each must close on its own.
  for (HKEY k : {a, b, mid}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

// Eight threads create one path at once; atomicity means exactly one sees REG_CREATED_NEW_KEY and
// the other seven see REG_OPENED_EXISTING_KEY.
TEST_F(RegistryTest, ConcurrentCreatesSeeOneNewKey) {
  constexpr int kThreads = 8;
  std::atomic<int> created{0}, opened{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      DWORD disp = 0;
      HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Race\\Key", &disp);
      // A thread whose create fails counts in neither counter, so created plus opened falls short
      // of kThreads and an expectation fails.
      if (!k) return;
      (disp == REG_CREATED_NEW_KEY ? created : opened)++;
      RegCloseKey(k);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(opened.load(), kThreads - 1);
}

TEST_F(RegistryTest, QueryFollowsTheSizeProtocol) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Sizes");
  ASSERT_NE(k, nullptr);
  const BYTE blob[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(RegSetValueExW(k, u"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  // "abc" given with and without its terminator: both read back terminated, 8 bytes.
  ASSERT_EQ(RegSetValueExW(k, u"Text", 0, REG_SZ, (const BYTE*)u"abc", 6), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"Text2", 0, REG_SZ, (const BYTE*)u"abc", 8), ERROR_SUCCESS);
  // A null name sets the key's default value, which the case table reads back under u"" as 2
  // bytes, the terminator alone.
  ASSERT_EQ(RegSetValueExW(k, nullptr, 0, REG_SZ, (const BYTE*)u"", 2), ERROR_SUCCESS);

  // capacity is the size passed in and size the one expected back. With withData false no buffer
  // is given, so a capacity of 0 still succeeds and reports the real length. For a missing value
  // the size stays at the 64 passed in.
  struct Case {
    const char16_t* name;
    bool withData;
    DWORD capacity;
    LONG rc;
    DWORD size;
  } cases[] = {
      {u"Blob", false, 0, ERROR_SUCCESS, 5},   {u"Blob", true, 4, ERROR_MORE_DATA, 5},
      {u"Blob", true, 5, ERROR_SUCCESS, 5},    {u"Blob", true, 64, ERROR_SUCCESS, 5},
      {u"Text", false, 0, ERROR_SUCCESS, 8},   {u"Text", true, 7, ERROR_MORE_DATA, 8},
      {u"Text2", true, 8, ERROR_SUCCESS, 8},   {u"", true, 64, ERROR_SUCCESS, 2},
      {u"Missing", true, 64, ERROR_FILE_NOT_FOUND, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    BYTE buf[64];
    // The 0xEE fill shows whether a query wrote into the buffer at all.
    std::memset(buf, 0xEE, sizeof buf);
    DWORD size = c.capacity;
    EXPECT_EQ(RegQueryValueExW(k, c.name, nullptr, nullptr, c.withData ? buf : nullptr, &size), c.rc);
    EXPECT_EQ(size, c.size);
    if (c.rc == ERROR_MORE_DATA) {
      EXPECT_EQ(buf[0], 0xEE) << "a refused read leaves the buffer";
    }
  }
  BYTE got[8];
  DWORD size = sizeof got;
  ASSERT_EQ(RegQueryValueExW(k, u"Text", nullptr, nullptr, got, &size), ERROR_SUCCESS);
  // "Text" was stored as 6 bytes with no terminator, yet it reads back as a, b, c, 0, which is 8
  // bytes.
  EXPECT_EQ(std::memcmp(got, u"abc", 8), 0);
  size = sizeof got;
  // A data buffer without a size pointer is refused outright, whatever size holds.
  EXPECT_EQ(RegQueryValueExW(k, u"Blob", nullptr, nullptr, got, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(k);
}

TEST_F(RegistryTest, AnsiFunctionsConvertThroughTheCodePage) {
  HKEY k = nullptr;
  DWORD disp = 0;
  // Here the class is passed as an empty string and the options as 0, instead of the nullptr and
  // REG_OPTION_NON_VOLATILE that Create uses.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Caf\xE9", 0, (LPSTR) "", 0, KEY_ALL_ACCESS, nullptr, &k,
                            &disp),
            ERROR_SUCCESS);
  // The 6 bytes written are the six characters without a terminator.
  ASSERT_EQ(RegSetValueExA(k, "Path", 0, REG_SZ, (const BYTE*)"C:\\\xE9t\xE9", 6), ERROR_SUCCESS);
  // Wide readers see the converted text; ANSI readers get the ANSI bytes and their size.
  HKEY w = Open(HKEY_CURRENT_USER, u"Software\\Caf\u00E9", KEY_READ);
  ASSERT_NE(w, nullptr);
  WCHAR text[16] = {};
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExW(w, u"Path", nullptr, nullptr, (LPBYTE)text, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"C:\\\u00E9t\u00E9");
  // 14 bytes is 6 UTF-16 characters plus the added terminator, times 2.
  EXPECT_EQ(size, 14u);
  char ansi[16] = {};
  size = 0;
  ASSERT_EQ(RegQueryValueExA(w, "PATH", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // The ANSI size is 6 bytes plus a terminator, 7, so the capacity of 6 below is one byte short.
  EXPECT_EQ(size, 7u);
  size = 6;
  EXPECT_EQ(RegQueryValueExA(w, "PATH", nullptr, nullptr, (LPBYTE)ansi, &size), ERROR_MORE_DATA);
  size = sizeof ansi;
  ASSERT_EQ(RegQueryValueExA(w, "PATH", nullptr, nullptr, (LPBYTE)ansi, &size), ERROR_SUCCESS);
  EXPECT_STREQ(ansi, "C:\\\xE9t\xE9");
  char name[16];
  // "Software" is the only key this test made under HKEY_CURRENT_USER, so it is enumerated at
  // index 0.
  EXPECT_EQ(RegEnumKeyA(HKEY_CURRENT_USER, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Software");
  RegCloseKey(w);
  RegCloseKey(k);
}

TEST_F(RegistryTest, ReadHandleCannotChangeAnything) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Rights");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(SetDword(k, u"Value", 1), ERROR_SUCCESS);
  HKEY r = Open(HKEY_LOCAL_MACHINE, u"Software\\Rights", KEY_READ);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SetDword(r, u"Value", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(r, u"Other", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(r, u"Value"), ERROR_ACCESS_DENIED);
  DWORD disp = 0;
  // Creating a subkey needs write rights on the parent, so it is refused through the read handle.
  EXPECT_EQ(Create(r, u"Sub", &disp), nullptr);
  // The writable handle k then shows that none of the refused calls changed anything: the value is
  // still 1, and "Other" and "Sub" do not exist.
  EXPECT_EQ(GetDword(k, u"Value"), 1u);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"Other", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(k, u"Sub", KEY_READ), nullptr);
  // A write-only handle cannot read.
  HKEY wo = Open(HKEY_LOCAL_MACHINE, u"Software\\Rights", KEY_SET_VALUE);
  ASSERT_NE(wo, nullptr);
  EXPECT_EQ(RegQueryValueExW(wo, u"Value", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  for (HKEY h : {k, r, wo}) RegCloseKey(h);
}

TEST_F(RegistryTest, DeleteKeyOnlyWithoutSubkeysAndOpenHandlesFailAfter) {
  HKEY leaf = Create(HKEY_LOCAL_MACHINE, u"Software\\Del\\Leaf");
  ASSERT_NE(leaf, nullptr);
  ASSERT_EQ(SetDword(leaf, u"V", 5), ERROR_SUCCESS);
  // A key that still has a subkey cannot be deleted, and this is reported as ERROR_ACCESS_DENIED
  // rather than as a separate error.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Del"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Del\\Nothing"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"software\\del\\LEAF"), ERROR_SUCCESS);
  DWORD size = 0;
  // A handle to a deleted key stays a valid handle, but reads, writes and creates through it give
  // ERROR_KEY_DELETED; closing it still succeeds.
  EXPECT_EQ(RegQueryValueExW(leaf, u"V", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(leaf, u"V", 6), ERROR_KEY_DELETED);
  EXPECT_EQ(Create(leaf, u"Again"), nullptr);
  EXPECT_EQ(RegCloseKey(leaf), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Del\\Leaf", KEY_READ), nullptr);
  // Created again, the key starts empty.
  DWORD disp = 0;
  HKEY again = Create(HKEY_LOCAL_MACHINE, u"Software\\Del\\Leaf", &disp);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegQueryValueExW(again, u"V", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
  // An empty path names the root itself, which cannot be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(HKEY_LOCAL_MACHINE, u"Missing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumKeysInOrderWithTheBufferRules) {
  HKEY k = Create(HKEY_CLASSES_ROOT, u"Software\\Enum");
  ASSERT_NE(k, nullptr);
  // Each new subkey's handle is closed at once; the keys remain.
  for (const char16_t* n : {u"beta", u"Alpha", u"Gamma-Long-Name"}) RegCloseKey(Create(k, n));
  // Enumeration sorts without regard to case, so "Alpha" comes before "beta", even though "beta"
  // was created first.
  const char16_t* expect[] = {u"Alpha", u"beta", u"Gamma-Long-Name"};
  for (DWORD i = 0; i < 3; ++i) {
    WCHAR name[32];
    DWORD len = 32;
    FILETIME t{};
    ASSERT_EQ(RegEnumKeyExW(k, i, name, &len, nullptr, nullptr, nullptr, &t), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), expect[i]);
    // The returned length counts characters without the terminator, for example 15 for
    // "Gamma-Long-Name".
    EXPECT_EQ(len, std::u16string(expect[i]).size());
    // Each subkey reports a last-write time whose high part is non-zero.
    EXPECT_NE(t.dwHighDateTime, 0u);
  }
  WCHAR name[32];
  DWORD len = 32;
  EXPECT_EQ(RegEnumKeyExW(k, 3, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  len = 15;  // "Gamma-Long-Name" needs 16 with its terminator
  EXPECT_EQ(RegEnumKeyExW(k, 2, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char a[16];
  // The ANSI call measures its buffer in characters including the terminator, so 15 is refused and
  // 16 is enough.
  EXPECT_EQ(RegEnumKeyA(k, 2, a, 15), ERROR_MORE_DATA);
  EXPECT_EQ(RegEnumKeyA(k, 2, a, 16), ERROR_SUCCESS);
  EXPECT_STREQ(a, "Gamma-Long-Name");
  // KEY_QUERY_VALUE does not include the right to enumerate subkeys.
  HKEY noEnum = Open(HKEY_CLASSES_ROOT, u"Software\\Enum", KEY_QUERY_VALUE);
  len = 32;
  EXPECT_EQ(RegEnumKeyExW(noEnum, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(noEnum);
  RegCloseKey(k);
}

TEST_F(RegistryTest, BadPathsAndHandlesAreRefused) {
  HKEY k = nullptr;
  // A path that starts with a backslash, or that has an empty component as in "A\\\\B", is refused
  // as a bad path name.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Software", 0, KEY_READ, &k), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"A\\\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"A", KEY_READ), nullptr) << "a refused path creates nothing";
  // A single 256-character component is too long and is refused as an invalid parameter, not as a
  // bad path name.
  std::u16string tooLong(256, u'x');
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_INVALID_PARAMETER);
  // A handle value that this registry never issued is refused by both open and close.
  EXPECT_EQ(RegOpenKeyExW((HKEY)(ULONG_PTR)0x1234, u"x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey((HKEY)(ULONG_PTR)0x1234), ERROR_INVALID_HANDLE);
  // A trailing backslash names the same key.
  HKEY a = Create(HKEY_LOCAL_MACHINE, u"Software\\Trail\\");
  ASSERT_NE(a, nullptr);
  HKEY b = Open(HKEY_LOCAL_MACHINE, u"Software\\Trail", KEY_READ);
  EXPECT_NE(b, nullptr);
  RegCloseKey(a);
  RegCloseKey(b);
}

TEST(RegistryPersistence, ValuesSurviveClosingAndReopeningTheRoot) {
  KeptRoot root;
  ASSERT_TRUE(root.Open()) << QvPlatformLastMessage();
  HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Kept");
  ASSERT_NE(k, nullptr);
  // Only the first three bytes are set and the rest are zero; all 300 must come back.
  const BYTE blob[300] = {9, 8, 7};
  ASSERT_EQ(SetDword(k, u"Number", 0xA5A5A5A5u), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  // Stored as 24 bytes, 12 characters with no terminator, the name reads back as 26 bytes with the
  // terminator added.
  ASSERT_EQ(RegSetValueExW(k, u"Name", 0, REG_SZ, (const BYTE*)u"QVUMDRV4.DLL", 24), ERROR_SUCCESS);
  ASSERT_TRUE(root.Reopen()) << QvPlatformLastMessage();
  // A handle from before survives the reopening of the same root.
  EXPECT_EQ(GetDword(k, u"Number"), 0xA5A5A5A5u);
  RegCloseKey(k);
  k = Open(HKEY_LOCAL_MACHINE, u"Software\\Kept", KEY_READ);
  ASSERT_NE(k, nullptr);
  BYTE got[400];
  DWORD size = sizeof got, type = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"Blob", nullptr, &type, got, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_BINARY);
  ASSERT_EQ(size, sizeof blob);
  EXPECT_EQ(std::memcmp(got, blob, sizeof blob), 0);
  size = sizeof got;
  ASSERT_EQ(RegQueryValueExW(k, u"Name", nullptr, &type, got, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(std::u16string((const char16_t*)got), u"QVUMDRV4.DLL");
  RegCloseKey(k);
}

TEST(RegistryWithoutRoot, CallsFailCleanly) {
  ASSERT_TRUE(QvPlatformOpenTempRoot());
  HKEY k = Create(HKEY_LOCAL_MACHINE, u"Software\\Gone");
  ASSERT_NE(k, nullptr);
  // The root closes while k is still open; every call after this must fail with ERROR_CANTOPEN.
  QvPlatformCloseRoot();
  HKEY other = nullptr;
  DWORD size = 4, v = 0;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &other), ERROR_CANTOPEN);
  // A failed open leaves the output handle null.
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr),
            ERROR_CANTOPEN);
  EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, (LPBYTE)&v, &size), ERROR_CANTOPEN);
  EXPECT_EQ(SetDword(k, u"V", 1), ERROR_CANTOPEN);
  char name[8];
  EXPECT_EQ(RegEnumKeyA(HKEY_LOCAL_MACHINE, 0, name, sizeof name), ERROR_CANTOPEN);
  // A handle of one root is not a key of another root.
  ASSERT_TRUE(QvPlatformOpenTempRoot());
  // After a new root opens, the old handle is rejected as invalid for use, yet closing it still
  // succeeds.
  EXPECT_EQ(SetDword(k, u"V", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  QvPlatformCloseRoot();
}

TEST_F(RegistryTest, RefusedAllocationCreatesNothing) {
  QvPlatformFailAllocAfter(0);
  HKEY k = nullptr;
  DWORD disp = 0;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\NoMemory", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            &disp),
            ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(k, nullptr);
  // Even opening the root itself through an empty path needs an allocation.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, KEY_READ, &k), ERROR_NOT_ENOUGH_MEMORY);
  QvPlatformFailAllocAfter(-1);
  // Once allocation works again, the absence of both keys shows the failed create left nothing
  // behind.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\NoMemory", KEY_READ), nullptr);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", KEY_READ), nullptr) << "no intermediate key either";
}

}  // namespace
