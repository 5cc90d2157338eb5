// QVOVLREG as the form editor's 16-bit side reaches it: loaded by path, exports found by
// their decorated names, file helpers over the platform's files and the registry values it
// shares with the editor.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ovltool/ovlreg.h"
#include "platform/outside/thunk.h"
#include "platform/platform.h"
#include "platform/winnt.h"

namespace {

namespace fs = std::filesystem;

// SetUp loads this DLL by host path through QvPlatformLoadHostLibrary.
const std::string kDll = std::string(QV_BIN_DIR) + "/QVOVLREG.DLL";

// Each type matches an export's decorated name, where the number after @ counts four bytes per
// argument: PathFn's one argument gives @4, and FullFn's four give @16.
typedef INT(WINAPI* PathFn)(LPSTR);
typedef DWORD(WINAPI* ShortFn)(LPSTR, LPSTR, DWORD);
typedef DWORD(WINAPI* FullFn)(LPSTR, DWORD, LPSTR, LPSTR*);
typedef WORD(WINAPI* InitFn)(void);
typedef INT(WINAPI* EndFn)(void);
typedef INT(WINAPI* SearchFn)(INT, LPSTR);
typedef DWORD(WINAPI* GetOverlayFn)(LPBYTE);
typedef INT(WINAPI* SetOverlayFn)(DWORD, LPBYTE);

// A registry value as stored: its type and bytes; type REG_NONE with no bytes when missing.
struct Value {
  DWORD type = REG_NONE;
  std::string bytes;
  // Two values are equal only when both type and bytes match, so a changed type with the same
  // bytes counts as a change.
  bool operator==(const Value&) const = default;
};

// Reads one value whole; a missing key, a missing value or any failed query gives REG_NONE with no
// bytes.
Value Read(HKEY root, const char* path, const char* name) {
  Value v;
  HKEY k;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return v;
  char buf[1024];
  DWORD size = sizeof buf;
  // A value larger than 1024 bytes makes the query fail and is treated as missing. The type is
  // reset on failure because the query may already have filled it in.
  if (RegQueryValueExA(k, name, nullptr, &v.type, (LPBYTE)buf, &size) == ERROR_SUCCESS)
    v.bytes.assign(buf, size);
  else
    v.type = REG_NONE;
  RegCloseKey(k);
  return v;
}

// Creates the key path if needed and stores the value with exactly the given type and bytes.
void Write(HKEY root, const char* path, const char* name, DWORD type, const std::string& bytes) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, name, 0, type, (const BYTE*)bytes.data(), (DWORD)bytes.size()), ERROR_SUCCESS);
  RegCloseKey(k);
}

// Returns the four bytes of v in memory order, as REG_DWORD stores them.
std::string Dword(DWORD v) { return std::string((const char*)&v, 4); }
// Returns a string as REG_SZ bytes, with its terminator.
std::string Sz(const std::string& s) { return s + std::string(1, '\0'); }

bool KeyExists(HKEY root, const char* path) {
  HKEY k;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Every key under the maker's trees with the values this DLL knows, to show that a call
// changed nothing it should not have.
void Walk(HKEY root, const std::string& path, std::map<std::string, Value>& out) {
  // A key that cannot be opened adds nothing to the map.
  HKEY k;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  // The tag names the root, so the same path under both roots gives two separate entries.
  std::string tag = (root == HKEY_CLASSES_ROOT ? "HKCR\\" : "HKCU\\") + path;
  // An empty Value marks that the key exists, so a key that is created or removed changes the map
  // even when it has no values.
  out[tag] = Value{};
  // Only these four value names are read, and values under any other name never appear in the map.
  for (const char* name : {"EntryEdit", "Name", "Path", "CreateOverlay"}) {
    Value v = Read(root, path.c_str(), name);
    if (v.type != REG_NONE) out[tag + ":" + name] = v;
  }
  std::vector<std::string> subkeys;
  // Subkey names are collected and the key is closed before recursing, so no handle stays open
  // during the recursion. Enumeration ends at the first index that does not succeed.
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD len = sizeof name;
    if (RegEnumKeyExA(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, len);
  }
  RegCloseKey(k);
  for (const auto& s : subkeys) Walk(root, path + "\\" + s, out);
}

// Takes a picture of both trees under the same path, for comparing before and after a call.
std::map<std::string, Value> Snapshot() {
  std::map<std::string, Value> out;
  Walk(HKEY_CURRENT_USER, "Software\\Kalvo", out);
  Walk(HKEY_CLASSES_ROOT, "Software\\Kalvo", out);
  return out;
}

// Each test gets a fresh temporary root, the thunk partner present, the DLL loaded with every
// export resolved, and an empty C:\FORMS folder.
class Ovltool : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(QvPlatformOpenTempRoot()) << QvPlatformLastMessage();
    // With the partner present, the DLL's load notification succeeds;
    // EntryPointConnectsTheThunkOnLoadAndUnload shows the load being refused without it.
    QvPlatformSetThunkPartner(TRUE);
    module = QvPlatformLoadHostLibrary(kDll.c_str());
    ASSERT_NE(module, nullptr) << QvPlatformLastMessage();
    deleteFile = Get<PathFn>("_QVDeleteFile@4");
    existFile = Get<PathFn>("_QVExistFile@4");
    shortPath = Get<ShortFn>("_QVGetShortPathName@12");
    fullPath = Get<FullFn>("_QVGetFullPathName@16");
    init = Get<InitFn>("_QVEditInitRegistory@0");
    end = Get<EndFn>("_QVEditEndRegistory@0");
    search = Get<SearchFn>("_QVSearchFormRegistory@8");
    editorPath = Get<PathFn>("_QVEditPathRegistory@4");
    getOverlay = Get<GetOverlayFn>("_QVGetEdOverlayRegistory@4");
    setOverlay = Get<SetOverlayFn>("_QVSetEdOverlayRegistory@8");
    // The forms folder is created on the host side through the mapped path.
    fs::create_directories(Host("C:\\FORMS"));
  }
  void TearDown() override {
    // Switches off any allocation failure a test left set, so the unload and later tests run
    // normally.
    QvPlatformFailAllocAfter(-1);
    // module is null when a test has already unloaded it itself.
    if (module) FreeLibrary(module);
    QvPlatformCloseRoot();
  }
  template <class F>
  F Get(const char* name) {
    // Uses EXPECT rather than ASSERT, so a missing export is reported by name.
    auto f = reinterpret_cast<F>(GetProcAddress(module, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // Returns the host path for a Windows path under the root, or an empty string when the path
  // cannot be mapped.
  static std::string Host(const char* windowsPath) {
    char buf[1024];
    return QvPlatformMapPath(windowsPath, buf, sizeof buf) ? buf : "";
  }
  static void Put(const char* path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    // CREATE_ALWAYS creates an empty file, or empties an existing one, with the given attributes,
    // for example FILE_ATTRIBUTE_READONLY.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    CloseHandle(h);
  }
  static void AddForm(const char* number, const std::string& name) {
    // Each form number gets one subkey under QV_FORM_KEY, which holds the form's name.
    std::string key = std::string(QV_FORM_KEY) + "\\" + number;
    Write(HKEY_CURRENT_USER, key.c_str(), "Name", REG_SZ, Sz(name));
  }

  // Stays null until SetUp loads the DLL; the function pointers below point into it and are no
  // longer valid once it is freed.
  HMODULE module = nullptr;
  PathFn deleteFile = nullptr, existFile = nullptr, editorPath = nullptr;
  ShortFn shortPath = nullptr;
  FullFn fullPath = nullptr;
  InitFn init = nullptr;
  EndFn end = nullptr;
  SearchFn search = nullptr;
  GetOverlayFn getOverlay = nullptr;
  SetOverlayFn setOverlay = nullptr;
};

TEST_F(Ovltool, ExportsAreFoundByTheirDecoratedNamesOnly) {
  for (const char* name : {"_QVDeleteFile@4", "_QVExistFile@4", "_QVGetShortPathName@12", "_QVGetFullPathName@16",
                           "_QVEditInitRegistory@0", "_QVEditEndRegistory@0", "_QVSearchFormRegistory@8",
                           "_QVEditPathRegistory@4", "_QVGetEdOverlayRegistory@4", "_QVSetEdOverlayRegistory@8",
                           "thk_ThunkData32"})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  // The undecorated names and wrong byte counts are not exports.
  for (const char* name : {"QVDeleteFile", "_QVDeleteFile@8", "QVEditInitRegistory", "_QVGetFullPathName@12"}) {
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    // A name that is not found sets ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
  }
  // thk_ThunkData32 is a data export, read here as the thunk record.
  auto* data = (const QVTHUNKDATA32*)GetProcAddress(module, "thk_ThunkData32");
  ASSERT_NE(data, nullptr);
  // After a load with the partner present, the record carries the expected signature and is marked
  // connected.
  EXPECT_EQ(data->dwSignature, QV_THUNK_SIGNATURE);
  EXPECT_EQ(data->dwConnected, 1u);
}

TEST_F(Ovltool, EntryPointConnectsTheThunkOnLoadAndUnload) {
  // The fixture's copy is freed and nulled, so each case loads the DLL afresh and TearDown does
  // not free it a second time.
  FreeLibrary(module);
  module = nullptr;
  struct Case {
    BOOL partner;
    bool loads;
    std::vector<std::pair<DWORD, BOOL>> calls;  // reason, result
  } cases[] = {
      {TRUE, true, {{DLL_PROCESS_ATTACH, TRUE}, {DLL_PROCESS_DETACH, TRUE}}},
      // A refused attach is followed by the detach, as on Windows.
      {FALSE, false, {{DLL_PROCESS_ATTACH, FALSE}, {DLL_PROCESS_DETACH, TRUE}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partner ? "partner present" : "partner absent");
    // The partner setting decides whether the load notification connects.
    QvPlatformSetThunkPartner(c.partner);
    // Clears the recorded calls, so the counts below belong to this case only.
    QvThunkClearCalls();
    HMODULE m = QvPlatformLoadHostLibrary(kDll.c_str());
    EXPECT_EQ(m != nullptr, c.loads);
    void* data = nullptr;
    if (m) {
      data = (void*)GetProcAddress(m, "thk_ThunkData32");
      EXPECT_EQ(QvThunkCallCount(), 1u);  // nothing more until the unload
      EXPECT_TRUE(FreeLibrary(m));
    } else {
      // A refused attach makes the load fail with ERROR_DLL_INIT_FAILED.
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_DLL_INIT_FAILED);
    }
    // Both cases record two calls, attach and then detach; in the refused case the detach is
    // recorded although the load failed.
    ASSERT_EQ(QvThunkCallCount(), c.calls.size());
    HINSTANCE first = nullptr;
    for (DWORD i = 0; i < c.calls.size(); ++i) {
      QVTHUNKCALL call;
      ASSERT_TRUE(QvThunkGetCall(i, &call));
      EXPECT_EQ(call.reason, c.calls[i].first);
      EXPECT_EQ(call.result, c.calls[i].second);
      EXPECT_STREQ(call.thunkName16, "thk_ThunkData16");
      EXPECT_STREQ(call.dll16, "QVOVLR16.DLL");
      EXPECT_STREQ(call.dll32, "QVOVLREG.DLL");
      EXPECT_FALSE(call.nullName);
      EXPECT_NE(call.thunkData32, nullptr);
      // The data pointer is only known when the load succeeded.
      if (data) {
        EXPECT_EQ(call.thunkData32, data);
      }
      if (m) {
        EXPECT_EQ(call.module, (HINSTANCE)m);
      }
      EXPECT_NE(call.module, nullptr);
      if (i == 0) first = call.module;
      EXPECT_EQ(call.module, first);  // the same module handle on both notifications
    }
  }
  // Puts the partner back to present for TearDown and later tests.
  QvPlatformSetThunkPartner(TRUE);
}

TEST_F(Ovltool, EdgeCasesGiveTheirResults) {
  // 319 bytes, the size of the request part of an overlay record; the lambdas write and read it by
  // reference.
  BYTE out[319];
  // Each step's result is widened to long, so steps that return WORD, INT or DWORD share one type.
  struct Step {
    std::function<long()> call;
    long expect;
  };
  // init returns 1 when it creates the marker and 2 when it finds it; end returns 1 when it
  // removes the marker and 0 when there is none. search returns 1 when no other form number
  // carries the name and 0 when one does: form 3's name is free for form 3 but taken for form 4,
  // and the comparison neither ignores case nor matches a prefix.
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::vector<Step> steps;
    std::function<void()> check;
  } cases[] = {
      {"init twice returns 1 then 2", [] {},
       {{[&] { return (long)init(); }, 1}, {[&] { return (long)init(); }, 2}},
       [] { EXPECT_EQ(Read(HKEY_CURRENT_USER, QV_ENTRYEDIT_KEY, "EntryEdit"), (Value{REG_DWORD, Dword(2)})); }},
      {"end removes the marker once", [] {},
       {{[&] { return (long)init(); }, 1}, {[&] { return (long)end(); }, 1}, {[&] { return (long)end(); }, 0},
        {[&] { return (long)init(); }, 1}},
       [] {}},
      {"a missing Form key gives 1", [] {}, {{[&] { return (long)search(1, (LPSTR) "Invoice"); }, 1}},
       [] { EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, QV_FORM_KEY)); }},
      {"search skips the form's own number", [] { AddForm("3", "Invoice"); AddForm("12", "Letter"); },
       {{[&] { return (long)search(3, (LPSTR) "Invoice"); }, 1},
        {[&] { return (long)search(4, (LPSTR) "Invoice"); }, 0},
        {[&] { return (long)search(3, (LPSTR) "Letter"); }, 0},
        {[&] { return (long)search(12, (LPSTR) "Letter"); }, 1},
        {[&] { return (long)search(4, (LPSTR) "invoice"); }, 1},  // exact comparison
        {[&] { return (long)search(4, (LPSTR) "Invoic"); }, 1}},
       [] {}},
      {"set with NULL stores flag 0; get leaves its output untouched",
       [&] { std::memset(out, 0xAB, sizeof out); },
       {{[&] { return (long)setOverlay(1, nullptr); }, 1}, {[&] { return (long)getOverlay(out); }, 0}},
       [&] {
         // The NULL request is stored as 324 zero bytes, flag 0 included.
         EXPECT_EQ(Read(HKEY_CLASSES_ROOT, QV_OVERLAY_KEY, "CreateOverlay"), (Value{REG_BINARY, std::string(324, 0)}));
         // ASSERT stops at the first changed byte instead of reporting all 319.
         for (BYTE b : out) ASSERT_EQ(b, 0xAB);
       }},
      {"delete removes a read-only file", [] { Put("C:\\FORMS\\RO.QFC", FILE_ATTRIBUTE_READONLY); },
       {{[&] { return (long)deleteFile((LPSTR) "C:\\FORMS\\RO.QFC"); }, 1},
        {[&] { return (long)deleteFile((LPSTR) "C:\\FORMS\\RO.QFC"); }, 0}},
       [] { EXPECT_EQ(GetFileAttributesA("C:\\FORMS\\RO.QFC"), INVALID_FILE_ATTRIBUTES); }},
      {"exist with a pattern matches", [] { Put("C:\\FORMS\\Form0001.QFC"); },
       {{[&] { return (long)existFile((LPSTR) "C:\\FORMS\\*.qfc"); }, 1},
        {[&] { return (long)existFile((LPSTR) "C:\\FORMS\\FORM????.QFC"); }, 1},
        {[&] { return (long)existFile((LPSTR) "C:\\FORMS\\Form0001.QFC"); }, 1},
        {[&] { return (long)existFile((LPSTR) "C:\\FORMS\\*.QFP"); }, 0},
        {[&] { return (long)existFile((LPSTR) "C:\\NOPE\\*.QFC"); }, 0}},
       [] {}},
  };
  // Each case starts with no EntryEdit marker and no overlay value, then runs its steps in order,
  // since later steps depend on what earlier ones stored.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteKeyA(HKEY_CURRENT_USER, QV_ENTRYEDIT_KEY);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, QV_OVERLAY_KEY);
    c.setup();
    for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(c.steps[i].call(), c.steps[i].expect) << "step " << i;
    c.check();
  }
}

TEST_F(Ovltool, OverlayRecordKeepsItsPlaceAndLayout) {
  BYTE request[319];
  // Fills the request with a varying pattern (1, 14, 27, ...) that wraps at 256, so a record
  // copied to the wrong offset would not match.
  for (int i = 0; i < 319; ++i) request[i] = (BYTE)(i * 13 + 1);
  ASSERT_EQ(setOverlay(1, request), 1);
  Value v = Read(HKEY_CLASSES_ROOT, QV_OVERLAY_KEY, "CreateOverlay");
  ASSERT_EQ(v.type, (DWORD)REG_BINARY);
  // 324 bytes in all: a 4-byte flag, the 319-byte request and one byte left zero at the end.
  ASSERT_EQ(v.bytes.size(), 324u);
  EXPECT_EQ(v.bytes.substr(0, 4), Dword(1));
  EXPECT_EQ(std::memcmp(v.bytes.data() + 4, request, 319), 0);
  EXPECT_EQ(v.bytes[323], 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, QV_OVERLAY_KEY));  // the classes root, not the user's key
  BYTE out[319] = {};
  // With flag 1, the call returns the flag and copies the request into out.
  EXPECT_EQ(getOverlay(out), 1u);
  EXPECT_EQ(std::memcmp(out, request, 319), 0);

  // Another flag is stored with a zero record and read back without touching the output.
  for (DWORD flag : {0u, 5u}) {
    // Only flag 1 keeps the request; for flags 0 and 5, the 320 bytes after the flag are stored as
    // zeros.
    ASSERT_EQ(setOverlay(flag, request), 1);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, QV_OVERLAY_KEY, "CreateOverlay"),
              (Value{REG_BINARY, Dword(flag) + std::string(320, 0)}));
    std::memset(out, 0xCD, sizeof out);
    // The call returns the stored flag, 0 or 5, and leaves out alone.
    EXPECT_EQ(getOverlay(out), flag);
    EXPECT_EQ(out[0], 0xCD);
    EXPECT_EQ(out[318], 0xCD);
  }
  // The editor's own record, written in the same form, is read the same way.
  CreateOverlayRecord rec{};
  rec.flag = 1;
  std::memcpy(rec.request, "EDITOR", 6);
  Write(HKEY_CLASSES_ROOT, QV_OVERLAY_KEY, "CreateOverlay", REG_BINARY, std::string((const char*)&rec, sizeof rec));
  EXPECT_EQ(getOverlay(out), 1u);
  EXPECT_EQ(std::memcmp(out, "EDITOR", 6), 0);
  EXPECT_EQ(getOverlay(nullptr), 1u);  // the flag alone
  RegDeleteKeyA(HKEY_CLASSES_ROOT, QV_OVERLAY_KEY);
  // With the key gone, the call returns 0.
  EXPECT_EQ(getOverlay(out), 0u);
}

TEST_F(Ovltool, BadRegistryValuesCountAsMissingAndChangeNothing) {
  // 260 characters and a terminator, 261 bytes in all, is the longest path that is read; 261
  // characters with no terminator are refused.
  const std::string full260(260, 'p');
  // editorPath returns 0 only when the editor key itself is missing. init returns 0 for an
  // EntryEdit of the wrong type or size, or a missing one, and otherwise its low word, e.g. 3 for
  // 0x00050003. search treats a bad form name as no name, so it finds no clash and returns 1. A
  // subkey named 7a is not taken as form 7, so its name clashes with search(7, ...).
  struct Case {
    const char* what;
    const char* key;
    HKEY root;
    const char* value;
    DWORD type;
    std::string bytes;  // nullopt-like: empty with REG_NONE means "key only"
    std::function<long(Ovltool&, char*)> call;
    long expect;
    std::string buffer;  // the caller's buffer afterwards (for path reads)
  } cases[] = {
      {"path of another type", QV_EDITOR_KEY, HKEY_CURRENT_USER, "Path", REG_DWORD, Dword(7),
       [](Ovltool& t, char* b) { return (long)t.editorPath(b); }, 1, ""},
      {"path longer than the buffer", QV_EDITOR_KEY, HKEY_CURRENT_USER, "Path", REG_SZ, Sz(std::string(300, 'p')),
       [](Ovltool& t, char* b) { return (long)t.editorPath(b); }, 1, ""},
      {"path of 261 bytes without terminator", QV_EDITOR_KEY, HKEY_CURRENT_USER, "Path", REG_SZ,
       std::string(261, 'p'), [](Ovltool& t, char* b) { return (long)t.editorPath(b); }, 1, ""},
      {"path of 260 characters and terminator", QV_EDITOR_KEY, HKEY_CURRENT_USER, "Path", REG_SZ, Sz(full260),
       [](Ovltool& t, char* b) { return (long)t.editorPath(b); }, 1, full260},
      {"path stored without terminator", QV_EDITOR_KEY, HKEY_CURRENT_USER, "Path", REG_SZ, "C:\\ED\\QVFMEDIT.EXE",
       [](Ovltool& t, char* b) { return (long)t.editorPath(b); }, 1, "C:\\ED\\QVFMEDIT.EXE"},
      {"path missing, key there", QV_EDITOR_KEY, HKEY_CURRENT_USER, "Other", REG_SZ, Sz("x"),
       [](Ovltool& t, char* b) { return (long)t.editorPath(b); }, 1, ""},
      {"editor key missing", "Software\\Kalvo\\Other", HKEY_CURRENT_USER, "Path", REG_SZ, Sz("C:\\X"),
       [](Ovltool& t, char* b) { return (long)t.editorPath(b); }, 0, ""},
      {"path into no buffer", QV_EDITOR_KEY, HKEY_CURRENT_USER, "Path", REG_SZ, Sz("C:\\X"),
       [](Ovltool& t, char*) { return (long)t.editorPath(nullptr); }, 1, "untouched"},
      {"EntryEdit of another type", QV_ENTRYEDIT_KEY, HKEY_CURRENT_USER, "EntryEdit", REG_SZ, Sz("2"),
       [](Ovltool& t, char*) { return (long)t.init(); }, 0, "untouched"},
      {"EntryEdit of another size", QV_ENTRYEDIT_KEY, HKEY_CURRENT_USER, "EntryEdit", REG_DWORD, Dword(2) + "xxxx",
       [](Ovltool& t, char*) { return (long)t.init(); }, 0, "untouched"},
      {"EntryEdit missing, key there", QV_ENTRYEDIT_KEY, HKEY_CURRENT_USER, "Other", REG_DWORD, Dword(2),
       [](Ovltool& t, char*) { return (long)t.init(); }, 0, "untouched"},
      {"EntryEdit gives its low word", QV_ENTRYEDIT_KEY, HKEY_CURRENT_USER, "EntryEdit", REG_DWORD, Dword(0x00050003),
       [](Ovltool& t, char*) { return (long)t.init(); }, 3, "untouched"},
      {"form name of another type", QV_FORM_KEY "\\7", HKEY_CURRENT_USER, "Name", REG_DWORD, Dword(0),
       [](Ovltool& t, char*) { return (long)t.search(1, (LPSTR) ""); }, 1, "untouched"},
      {"form name longer than the buffer", QV_FORM_KEY "\\7", HKEY_CURRENT_USER, "Name", REG_SZ,
       Sz(std::string(300, 'n')),
       [](Ovltool& t, char*) { return (long)t.search(1, (LPSTR)std::string(300, 'n').c_str()); }, 1, "untouched"},
      {"form name of 261 bytes without terminator", QV_FORM_KEY "\\7", HKEY_CURRENT_USER, "Name", REG_SZ,
       std::string(261, 'n'),
       [](Ovltool& t, char*) { return (long)t.search(1, (LPSTR)std::string(261, 'n').c_str()); }, 1, "untouched"},
      {"form name stored without terminator", QV_FORM_KEY "\\7", HKEY_CURRENT_USER, "Name", REG_SZ, "Invoice",
       [](Ovltool& t, char*) { return (long)t.search(1, (LPSTR) "Invoice"); }, 0, "untouched"},
      {"form name missing", QV_FORM_KEY "\\7", HKEY_CURRENT_USER, "Other", REG_SZ, Sz(""),
       [](Ovltool& t, char*) { return (long)t.search(1, (LPSTR) ""); }, 1, "untouched"},
      {"form subkey not a number", QV_FORM_KEY "\\7a", HKEY_CURRENT_USER, "Name", REG_SZ, Sz("Invoice"),
       [](Ovltool& t, char*) { return (long)t.search(7, (LPSTR) "Invoice"); }, 0, "untouched"},
      {"overlay of another type", QV_OVERLAY_KEY, HKEY_CLASSES_ROOT, "CreateOverlay", REG_DWORD, Dword(1),
       [](Ovltool& t, char* b) { return (long)t.getOverlay((LPBYTE)b); }, 0, "untouched"},
      {"overlay too short", QV_OVERLAY_KEY, HKEY_CLASSES_ROOT, "CreateOverlay", REG_BINARY, Dword(1) + "abcd",
       [](Ovltool& t, char* b) { return (long)t.getOverlay((LPBYTE)b); }, 0, "untouched"},
      {"overlay too long", QV_OVERLAY_KEY, HKEY_CLASSES_ROOT, "CreateOverlay", REG_BINARY,
       Dword(1) + std::string(400, 'r'), [](Ovltool& t, char* b) { return (long)t.getOverlay((LPBYTE)b); }, 0,
       "untouched"},
  };
  // For each case, the value is written, both trees are pictured, and the call gets a buffer
  // holding "untouched" followed by 'X' bytes; then the result, the buffer and the trees are
  // compared.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.root, c.key, c.value, c.type, c.bytes);
    auto before = Snapshot();
    char buffer[400];
    std::memset(buffer, 'X', sizeof buffer);
    // The 'X' bytes after the terminator show whether a call writes past the text it leaves.
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(c.call(*this, buffer), c.expect);
    // The buffer is checked when the case expects new content, or when a case that expects no
    // write finds one anyway.
    if (c.buffer != "untouched" || std::string(buffer) != "untouched") {
      // For an expected "", the call must have written an empty string, so the path reads clear
      // the buffer when a value is rejected or missing.
      EXPECT_EQ(std::string(buffer), c.buffer);
      // The terminator must sit right after the expected text, e.g. at index 260 for the
      // 260-character path.
      EXPECT_EQ(buffer[c.buffer.size()], 0);
    }
    // The rejected value stays as it was written, and nothing else in either tree changes.
    EXPECT_EQ(Snapshot(), before);
    // Deletes only the case's own key, such as form subkey 7, and leaves its parent.
    RegDeleteKeyA(c.root, c.key);
  }
}

TEST_F(Ovltool, SearchRefusesWhatItCannotCompare) {
  AddForm("1", "Invoice");
  // A null name cannot be compared and gives 0.
  EXPECT_EQ(search(2, nullptr), 0);
  QvPlatformFailAllocAfter(0);  // the work block cannot be had
  // With the allocation refused, search gives 0, as for a clash, although no form is named Fresh.
  EXPECT_EQ(search(2, (LPSTR) "Fresh"), 0);
  QvPlatformFailAllocAfter(-1);
  EXPECT_EQ(search(2, (LPSTR) "Fresh"), 1);
  // A negative form number is refused as well.
  EXPECT_EQ(search(-1, (LPSTR) "Invoice"), 0);
}

TEST_F(Ovltool, InitCreatesTheMarkerForOneCallerOnly) {
  for (int round = 0; round < 5; ++round) {
    // Each round starts without the marker, so the race to create it is run five times.
    RegDeleteKeyA(HKEY_CURRENT_USER, QV_ENTRYEDIT_KEY);
    std::atomic<int> created{0}, ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        // Every thread waits until all eight are ready, so the calls to init start together.
        ++ready;
        while (ready < 8) std::this_thread::yield();
        if (init() == 1) ++created;
      });
    for (auto& t : threads) t.join();
    // Only one of the eight calls created the marker and returned 1; the others found it.
    EXPECT_EQ(created, 1);
    // Afterwards, init finds the marker and returns 2.
    EXPECT_EQ(init(), 2);
  }
}

TEST_F(Ovltool, FileHelpersPassTheSystemsResults) {
  // 9 + 300 + 4 = 313 characters, longer than these helpers take.
  std::string longPath = "C:\\FORMS\\" + std::string(300, 'f') + ".QFC";
  // Null, overlong and missing paths each give 0.
  EXPECT_EQ(deleteFile(nullptr), 0);
  EXPECT_EQ(deleteFile((LPSTR)longPath.c_str()), 0);
  EXPECT_EQ(deleteFile((LPSTR) "C:\\FORMS\\NONE.QFC"), 0);
  EXPECT_EQ(existFile(nullptr), 0);
  EXPECT_EQ(existFile((LPSTR)longPath.c_str()), 0);

  Put("C:\\FORMS\\Sales Form.QFC");
  char buf[261];
  const char* p = "C:\\FORMS\\Sales Form.QFC";
  // For an existing file the short name equals the given path, and the result is its length
  // without the terminator, 23.
  EXPECT_EQ(shortPath((LPSTR)p, buf, sizeof buf), std::strlen(p));
  EXPECT_STREQ(buf, p);
  // A buffer of 5 is too small, so the result is the size needed including the terminator, 24.
  EXPECT_EQ(shortPath((LPSTR)p, buf, 5), std::strlen(p) + 1);
  EXPECT_EQ(shortPath((LPSTR) "C:\\FORMS\\NONE.QFC", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(shortPath(nullptr, buf, sizeof buf), 0u);

  LPSTR part = nullptr;
  // The .. and . parts are resolved, and part points at the file name inside buf.
  EXPECT_EQ(fullPath((LPSTR) "C:\\FORMS\\..\\FORMS\\.\\Sales Form.QFC", sizeof buf, buf, &part), std::strlen(p));
  EXPECT_STREQ(buf, p);
  EXPECT_STREQ(part, "Sales Form.QFC");
  std::strcpy(buf, "keep");
  // The path is too long for the 261-byte buffer, so the result is the size needed, 314, and buf
  // keeps "keep".
  EXPECT_EQ(fullPath((LPSTR)longPath.c_str(), sizeof buf, buf, &part), longPath.size() + 1);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(fullPath(nullptr, sizeof buf, buf, &part), 0u);
}

// A link in the forms folder is removed itself, and so is the second name of an outside file
// that may be written: the file it leads to keeps its content and its mode. The second name of
// an outside read-only file is refused: its attributes are the outside file's own.
TEST_F(Ovltool, DeletingALinkOrASecondNameLeavesTheOutsideFileAsItWas) {
  // Outside files live in a folder beside the root, which no Windows path under the root reaches.
  const std::string outside = std::string(QvPlatformRoot()) + "-outside";
  // Owner and group read only, with no write bit for anyone.
  const fs::perms ro = fs::perms::owner_read | fs::perms::group_read;
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const struct {
    const char* what;
    bool hard;
    fs::perms mode;
    INT result;
  } kCases[] = {{"link to a read-only file", false, ro, 1},
                {"second name of a read-only file", true, ro, 0},
                {"second name of a writable file", true, rw, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(outside);
    const std::string target = outside + "/KEEP.QFC", name = Host("C:\\FORMS") + "/LINK.QFC";
    { std::FILE* f = std::fopen(target.c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
    fs::permissions(target, c.mode);
    // A hard link is a second name of the same file and shares its mode; a symbolic link is a file
    // of its own that leads to the target.
    if (c.hard) fs::create_hard_link(target, name);
    else fs::create_symlink(target, name);
    // Removing a symbolic link returns 1, and so does removing the second name of a writable file;
    // the second name of a read-only file returns 0.
    EXPECT_EQ(deleteFile((LPSTR) "C:\\FORMS\\LINK.QFC"), c.result);
    // symlink_status looks at the name itself, not at what a link leads to.
    EXPECT_EQ(fs::exists(fs::symlink_status(name)), c.result == 0);
    EXPECT_EQ(fs::status(target).permissions(), c.mode);
    EXPECT_EQ(fs::file_size(target), 4u);
    // Full owner permissions are given back before the name and the outside folder are removed,
    // ready for the next case.
    fs::permissions(target, fs::perms::owner_all);
    fs::remove(name);
    fs::remove_all(outside);
  }
}

// The file helpers reach files of the platform root only: a path that begins with '/' is a
// folder of the current drive, so a host file of the same name is never deleted, found or named.
TEST_F(Ovltool, SlashPathsNeverReachHostFiles) {
  const std::string outside = std::string(QvPlatformRoot()) + "-outside";
  fs::create_directories(outside);
  const std::string target = outside + "/KEEP.QFC";
  { std::FILE* f = std::fopen(target.c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
  // A wildcard in a host folder, for existFile's pattern search.
  const std::string pattern = outside + "/*";
  char buf[261];
  EXPECT_EQ(deleteFile((LPSTR)target.c_str()), 0);
  EXPECT_EQ(existFile((LPSTR)target.c_str()), 0);
  EXPECT_EQ(existFile((LPSTR)pattern.c_str()), 0);
  EXPECT_EQ(shortPath((LPSTR)target.c_str(), buf, sizeof buf), 0u);
  // The read-only host file keeps its mode and its four bytes.
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(fs::file_size(target), 4u);
  // The same path under C:\ of the root is the one the helpers work on.
  Put("C:\\FORMS\\SLASH.QFC", FILE_ATTRIBUTE_READONLY);
  // A forward-slash path is a path on the current drive, here C:\FORMS under the root.
  EXPECT_EQ(existFile((LPSTR) "/FORMS/*.QFC"), 1);
  // 16 is the length of the path as given, "/FORMS/SLASH.QFC".
  EXPECT_EQ(shortPath((LPSTR) "/FORMS/SLASH.QFC", buf, sizeof buf), 16u);
  // The read-only file is deleted, just as the read-only form is in the edge cases.
  EXPECT_EQ(deleteFile((LPSTR) "/FORMS/SLASH.QFC"), 1);
  EXPECT_FALSE(fs::exists(Host("C:\\FORMS") + "/SLASH.QFC"));
  fs::permissions(target, fs::perms::owner_all);
  fs::remove_all(outside);
}

// Links and pipes in the forms folder: a folder link leading out of the root hides what lies
// behind it, a pipe is found and deleted without waiting for a writer.
TEST_F(Ovltool, FileHelpersStayInsideTheRoot) {
  const std::string outside = std::string(QvPlatformRoot()) + "-outside";
  fs::create_directories(outside);
  const std::string target = outside + "/KEEP.QFC";
  { std::FILE* f = std::fopen(target.c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
  // OUT in the forms folder is a folder link that leads outside the root.
  fs::create_directory_symlink(outside, Host("C:\\FORMS") + "/OUT");
  char buf[261];
  // Nothing behind the link is listed, found, named or deleted.
  EXPECT_EQ(existFile((LPSTR) "C:\\FORMS\\OUT\\*"), 0);
  EXPECT_EQ(existFile((LPSTR) "C:\\FORMS\\OUT\\KEEP.QFC"), 0);
  EXPECT_EQ(shortPath((LPSTR) "C:\\FORMS\\OUT\\KEEP.QFC", buf, sizeof buf), 0u);
  EXPECT_EQ(deleteFile((LPSTR) "C:\\FORMS\\OUT\\KEEP.QFC"), 0);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(fs::file_size(target), 4u);
  // The link itself is a name of the folder.
  EXPECT_EQ(existFile((LPSTR) "C:\\FORMS\\O*"), 1);

  const std::string pipe = Host("C:\\FORMS") + "/PIPE.QFC";
  // A named pipe with no writer; opening it for reading would wait for one.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(existFile((LPSTR) "C:\\FORMS\\PIPE.QFC"), 1);
  // 17 is the length of C:\FORMS\PIPE.QFC.
  EXPECT_EQ(shortPath((LPSTR) "C:\\FORMS\\PIPE.QFC", buf, sizeof buf), 17u);
  EXPECT_EQ(deleteFile((LPSTR) "C:\\FORMS\\PIPE.QFC"), 1);
  // The pipe's own name is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(pipe)));
  fs::permissions(target, fs::perms::owner_all);
  fs::remove_all(outside);
}

// Another program swaps a read-only form and a link to an outside read-only file under the
// name being deleted: the outside file keeps its mode and its content whatever the timing.
TEST_F(Ovltool, DeletingWhileTheNameIsSwappedNeverChangesWhatALinkLeadsTo) {
  const std::string outside = std::string(QvPlatformRoot()) + "-outside";
  fs::create_directories(outside);
  const std::string target = outside + "/KEEP.QFC";
  { std::FILE* f = std::fopen(target.c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
  ::chmod(target.c_str(), 0444);
  const std::string folder = Host("C:\\FORMS");
  // The swapped name, and the two names used to build each replacement before it is renamed over
  // that name.
  const std::string name = folder + "/SWAP.QFC", link = folder + "/SWAP.LNK", file = folder + "/SWAP.NEW";
  std::atomic<bool> stop{false};
  // Odd rounds put a link to the outside read-only file under the name, and even rounds a new
  // empty read-only file; rename replaces the name in one step.
  std::thread swapper([&] {
    // Stops once the deletes are done, or after 200000 rounds.
    for (int i = 0; !stop && i < 200000; ++i) {
      if (i % 2) {
        fs::remove(link);
        fs::create_symlink(target, link);
        ::rename(link.c_str(), name.c_str());
      } else {
        std::FILE* f = std::fopen(file.c_str(), "w");
        if (f) std::fclose(f);
        ::chmod(file.c_str(), 0444);
        ::rename(file.c_str(), name.c_str());
      }
    }
  });
  // The results are ignored, because each delete may meet the file, the link or no name at all.
  for (int i = 0; i < 20000; ++i) deleteFile((LPSTR) "C:\\FORMS\\SWAP.QFC");
  stop = true;
  swapper.join();
  struct stat st;
  // Whatever the interleaving, the outside file keeps mode 0444 and its four bytes.
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(fs::file_size(target), 4u);
  ::chmod(target.c_str(), 0644);
  fs::remove_all(outside);
}

}  // namespace
