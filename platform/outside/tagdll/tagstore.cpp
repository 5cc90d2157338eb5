// Stand-in for QVTAGLIB, the maker's tag-data library that keeps the watermark definitions.
// The store is two files named by the caller: the shared file (id 0, the defaults record, and
// the predefined records) and the user file (the user's records); the user pattern's %d is
// filled with a number of the user's name, so that each user has a file of his own (a user
// without one starts from the file of number 0, which every user shared before). Each file is
// "QVTS", a 16-bit count, then per record: 16-bit id, 16-bit flags (bit 0 predefined), a
// 260-byte name and the 286-byte record. A shared file made by the first open holds the
// defaults record and the predefined text "Confidential" (id 1), both as the driver's default
// device mode holds its watermark. A record id means one record for every user of the folder:
// a new record takes an id above every id of the shared file and of every user's file there.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/platform.h"
#include "platform/winnt.h"

namespace {

constexpr WORD kRecordSize = 286;
constexpr size_t kNameSize = 260;
constexpr WORD kNoId = 0xFFFF;

struct Entry {
  WORD id;
  WORD flags;
  char name[kNameSize];
  BYTE data[kRecordSize];
};

struct Store {
  std::string shared, user;  // host paths
  std::string userPrefix, userSuffix;  // the user file's name around its number
  std::vector<Entry> entries;
};

std::string _Host(const char* windowsPath) {
  char buf[1024];
  return windowsPath && QvPlatformMapPath(windowsPath, buf, sizeof buf) ? std::string(buf) : std::string();
}

bool _Read(const std::string& path, std::vector<Entry>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char magic[4];
  WORD count = 0;
  bool ok = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "QVTS", 4) == 0 && std::fread(&count, 2, 1, f) == 1;
  for (WORD i = 0; ok && i < count; ++i) {
    Entry e{};
    ok = std::fread(&e.id, 2, 1, f) == 1 && std::fread(&e.flags, 2, 1, f) == 1 &&
         std::fread(e.name, 1, kNameSize, f) == kNameSize && std::fread(e.data, 1, kRecordSize, f) == kRecordSize;
    e.name[kNameSize - 1] = 0;
    if (ok) out.push_back(e);
  }
  std::fclose(f);
  return ok;
}

bool _Write(const std::string& path, const std::vector<Entry>& all, bool predefined) {
  // A file of its own beside the store, never one opened through a link.
  char name[4096];
  const int fd = QvPlatformNewFileBeside(path.c_str(), ".new", name, sizeof name);
  if (fd < 0) return false;
  const std::string tmp = name;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    std::remove(tmp.c_str());
    return false;
  }
  WORD count = 0;
  for (const Entry& e : all) count += ((e.flags & 1) != 0) == predefined;
  bool ok = std::fwrite("QVTS", 1, 4, f) == 4 && std::fwrite(&count, 2, 1, f) == 1;
  for (const Entry& e : all) {
    if (((e.flags & 1) != 0) != predefined) continue;
    ok = ok && std::fwrite(&e.id, 2, 1, f) == 1 && std::fwrite(&e.flags, 2, 1, f) == 1 &&
         std::fwrite(e.name, 1, kNameSize, f) == kNameSize && std::fwrite(e.data, 1, kRecordSize, f) == kRecordSize;
  }
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

Entry* _Find(Store* s, WORD id) {
  for (Entry& e : s->entries)
    if (e.id == id) return &e;
  return nullptr;
}

void _SetName(Entry& e, const char* name) {
  std::memset(e.name, 0, kNameSize);
  if (name) std::strncpy(e.name, name, kNameSize - 1);
}

// The driver's default watermark: text "Confidential" behind the page, font 23, density 20,
// angle 25, size 50 (StampMark: id, kind, flags, text, font, style, colour, density, angle,
// position, size, offsets).
Entry _Shipped(WORD id, const char* name) {
  Entry e{};
  e.id = id;
  e.flags = 1;
  _SetName(e, name);
  auto put16 = [&](size_t at, WORD v) { std::memcpy(e.data + at, &v, 2); };
  put16(0, id);
  put16(2, 1);
  put16(4, 3);
  std::memcpy(e.data + 6, "Confidential", 13);
  put16(266, 23);
  put16(274, 20);
  put16(276, 25);
  put16(280, 50);
  return e;
}

// The user's number for the user file's %d: 1 to 99999999, from the user's name.
unsigned _UserNumber() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) name[0] = 0;
  unsigned h = 2166136261u;
  for (const char* p = name; *p; ++p) {
    char c = *p >= 'A' && *p <= 'Z' ? (char)(*p - 'A' + 'a') : *p;
    h = (h ^ (unsigned char)c) * 16777619u;
  }
  return h % 99999999u + 1;
}

std::string _Fill(const std::string& pattern, unsigned number) {
  size_t at = pattern.find("%d");
  return at == std::string::npos ? pattern : pattern.substr(0, at) + std::to_string(number) + pattern.substr(at + 2);
}

bool _SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// The highest id of every user's file in the user file's folder (the legacy one of number 0
// too), 0 when there is none.
WORD _HighestUserId(const Store* s) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(s->user).parent_path();
  const size_t pre = s->userPrefix.size(), suf = s->userSuffix.size();
  WORD high = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= pre + suf || !_SameNoCase(name.substr(0, pre), s->userPrefix) ||
        !_SameNoCase(name.substr(name.size() - suf), s->userSuffix))
      continue;
    const std::string number = name.substr(pre, name.size() - pre - suf);
    bool digits = true;
    for (char c : number) digits = digits && c >= '0' && c <= '9';
    std::error_code kind;
    if (!digits || !it->is_regular_file(kind)) continue;
    std::vector<Entry> other;
    _Read(it->path().string(), other);
    for (const Entry& e : other)
      if (e.id != kNoId && e.id > high) high = e.id;
  }
  return high;
}

// Holds the user file's folder locked while a new id is chosen and written.
struct FolderLock {
  int fd;
  explicit FolderLock(const std::string& file)
      : fd(::open(std::filesystem::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  ~FolderLock() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

extern "C" {

QV_API WORD QVTAGOpenTag(HANDLE* store, LPCSTR sharedPath, LPCSTR userPattern) {
  if (!store || !sharedPath || !userPattern) return 0;
  *store = nullptr;
  auto* s = new Store;
  s->shared = _Host(sharedPath);
  const unsigned number = _UserNumber();
  s->user = _Host(_Fill(userPattern, number).c_str());
  const std::string legacy = _Host(_Fill(userPattern, 0).c_str());
  const std::string file = std::filesystem::path(s->user).filename().string(), digits = std::to_string(number);
  const size_t at = file.rfind(digits);
  if (s->shared.empty() || s->user.empty() || at == std::string::npos) {
    delete s;
    return 0;
  }
  s->userPrefix = file.substr(0, at);
  s->userSuffix = file.substr(at + digits.size());
  if (!_Read(s->shared, s->entries)) {
    // A first open makes the shared file with its defaults record.
    s->entries.clear();
    s->entries.push_back(_Shipped(0, "(Default)"));
    s->entries.push_back(_Shipped(1, "Confidential"));
    if (!_Write(s->shared, s->entries, true)) {
      delete s;
      return 0;
    }
  }
  std::vector<Entry> user;
  if (_Read(s->user, user) || (user.clear(), _Read(legacy, user)))
    for (Entry& e : user) {
      e.flags &= ~1;
      if (!_Find(s, e.id)) s->entries.push_back(e);
    }
  // A shared file of an earlier library (a blank defaults record, no record 1) reads as the
  // shipped one; merging writes it so.
  static const BYTE blank[kRecordSize] = {};
  Entry* d = _Find(s, 0);
  if (!d) s->entries.insert(s->entries.begin(), _Shipped(0, "(Default)"));
  else if (std::memcmp(d->data, blank, kRecordSize) == 0) std::memcpy(d->data, _Shipped(0, "").data, kRecordSize);
  if (!_Find(s, 1)) s->entries.insert(s->entries.begin() + 1, _Shipped(1, "Confidential"));
  *store = (HANDLE)s;
  return 1;
}

QV_API void QVTAGCloseTag(HANDLE store) { delete (Store*)store; }

QV_API void QVTAGMergeDat(HANDLE store, WORD value) {
  (void)value;
  // Both files are read whole; merging writes the shared records as they read.
  if (Store* s = (Store*)store) _Write(s->shared, s->entries, true);
}

QV_API WORD QVTAGGetSubID(HANDLE store, PWORD ids, WORD category) {
  (void)category;
  Store* s = (Store*)store;
  if (!s) return 0;
  WORD n = 0;
  for (const Entry& e : s->entries) {
    if (ids) ids[n] = e.id;
    ++n;
  }
  return n;
}

QV_API WORD QVTAGGetSubName(HANDLE store, WORD id, LPSTR name, WORD category) {
  (void)category;
  Entry* e = store ? _Find((Store*)store, id) : nullptr;
  if (name) name[0] = 0;
  if (!e) return 0;
  if (name) std::memcpy(name, e->name, kNameSize);
  return (e->flags & 1) ? 1 : 0;
}

QV_API WORD QVTAGGetSubstance(HANDLE store, WORD id, LPVOID record, WORD size, WORD category) {
  (void)category;
  Entry* e = store ? _Find((Store*)store, id) : nullptr;
  if (!e || !record || size != kRecordSize) return 0;
  std::memcpy(record, e->data, kRecordSize);
  return 1;
}

QV_API WORD QVTAGSubChange(HANDLE store, WORD id, LPCVOID record, WORD size, WORD category) {
  (void)category;
  Store* s = (Store*)store;
  Entry* e = s ? _Find(s, id) : nullptr;
  if (!e || !record || size != kRecordSize) return 0;
  Entry saved = *e;
  std::memcpy(e->data, record, kRecordSize);
  if (!_Write((e->flags & 1) ? s->shared : s->user, s->entries, (e->flags & 1) != 0)) {
    *e = saved;
    return 0;
  }
  return 1;
}

QV_API void QVTAGSubDelete(HANDLE store, WORD id, WORD category) {
  (void)category;
  Store* s = (Store*)store;
  if (!s) return;
  for (size_t i = 0; i < s->entries.size(); ++i)
    if (s->entries[i].id == id && !(s->entries[i].flags & 1)) {
      Entry saved = s->entries[i];
      s->entries.erase(s->entries.begin() + (long)i);
      if (!_Write(s->user, s->entries, false)) s->entries.insert(s->entries.begin() + (long)i, saved);
      return;
    }
}

QV_API void QVTAGSubInsert(HANDLE store, LPCVOID record, LPCSTR name, WORD size, WORD category) {
  (void)category;
  Store* s = (Store*)store;
  if (!s || !record || size != kRecordSize) return;
  // Above every id this user sees and every id another user's file holds, so that an id
  // in a device mode never names another user's record.
  FolderLock lock(s->user);
  WORD high = _HighestUserId(s);
  for (const Entry& e : s->entries)
    if (e.id != kNoId && e.id > high) high = e.id;
  const WORD id = (WORD)(high + 1);
  if (id == kNoId) return;
  Entry e{};
  e.id = id;
  _SetName(e, name);
  std::memcpy(e.data, record, kRecordSize);
  s->entries.push_back(e);
  if (!_Write(s->user, s->entries, false)) s->entries.pop_back();
}

QV_API WORD QVTAGGetIDFromName(HANDLE store, LPCSTR name, WORD category) {
  (void)category;
  Store* s = (Store*)store;
  if (!s || !name) return kNoId;
  for (const Entry& e : s->entries)
    if (std::strncmp(e.name, name, kNameSize) == 0) return e.id;
  return kNoId;
}

}  // extern "C"
