// Stand-in for QVTAGLIB, the maker's tag-data library that keeps the watermark definitions.
// The store is two files named by the caller: the shared file (id 0, the defaults record, and
// the predefined records) and the user file (the user's records); the user pattern's %d is
// filled with a number of the user's name, so that each user has a file of his own (a user
// without one starts from the file of number 0, which every user shared before). Each file is
// "QVTS", a 16-bit count, then per record: 16-bit id, 16-bit flags (bit 0 predefined), a
// 260-byte name and the 286-byte record. A shared file made by the first open holds the
// defaults record and the predefined text "Confidential" (id 1), both as the driver's default
// device mode holds its watermark.
// A record id means one record for ever, for every user and both builds of the printer: the
// NT 4.0 build's folder ("2") and its parent, the NT 3.51 build's, share one id space. A new
// record takes an id above every id their files hold and above the highest id ever given,
// which "QVTAGIDS.DAT" of the parent folder keeps ("QVID" and a 16-bit id). Every change takes
// the parent folder's lock, reads the file it changes anew, changes its own record only and
// writes the file whole; the records a caller sees are read again when it asks their count.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
  std::string shared, user, legacy;  // host paths
  std::string userPrefix, userSuffix;  // the user file's name around its number
  std::string common;  // the folder of the id space (host path)
  std::vector<Entry> entries;
};

std::string _Host(const char* windowsPath) {
  char buf[1024];
  return windowsPath && QvPlatformMapPath(windowsPath, buf, sizeof buf) ? std::string(buf) : std::string();
}

// A store file opened for reading when it is a regular file, never through a link; a pipe, a
// device, a folder or a link of its name reads as no file, and opening one never waits.
FILE* _OpenRegular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  const int fl = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

bool _Read(const std::string& path, std::vector<Entry>& out) {
  FILE* f = _OpenRegular(path);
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

// Replaces a file whole by a new file of its own beside it, never one opened through a link.
bool _Replace(const std::string& path, const std::string& bytes) {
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
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

bool _Write(const std::string& path, const std::vector<Entry>& all, bool predefined) {
  WORD count = 0;
  for (const Entry& e : all) count += ((e.flags & 1) != 0) == predefined;
  std::string bytes("QVTS", 4);
  bytes.append((const char*)&count, 2);
  for (const Entry& e : all) {
    if (((e.flags & 1) != 0) != predefined) continue;
    bytes.append((const char*)&e.id, 2);
    bytes.append((const char*)&e.flags, 2);
    bytes.append(e.name, kNameSize);
    bytes.append((const char*)e.data, kRecordSize);
  }
  return _Replace(path, bytes);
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

bool _IsStoreFile(const Store* s, const std::string& name) {
  if (_SameNoCase(name, std::filesystem::path(s->shared).filename().string())) return true;
  const size_t pre = s->userPrefix.size(), suf = s->userSuffix.size();
  if (name.size() <= pre + suf || !_SameNoCase(name.substr(0, pre), s->userPrefix) ||
      !_SameNoCase(name.substr(name.size() - suf), s->userSuffix))
    return false;
  for (char c : name.substr(pre, name.size() - pre - suf))
    if (c < '0' || c > '9') return false;
  return true;
}

std::string _IdFile(const Store* s) { return (std::filesystem::path(s->common) / "QVTAGIDS.DAT").string(); }

// The highest id ever given, 0 when no file says.
WORD _IdsGiven(const Store* s) {
  FILE* f = _OpenRegular(_IdFile(s));
  if (!f) return 0;
  char magic[4];
  WORD high = 0;
  const bool ok =
      std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "QVID", 4) == 0 && std::fread(&high, 2, 1, f) == 1;
  if (!ok) high = 0;
  std::fclose(f);
  return high;
}

bool _WriteIdsGiven(const Store* s, WORD high) {
  if (high <= _IdsGiven(s)) return true;
  std::string bytes("QVID", 4);
  bytes.append((const char*)&high, 2);
  return _Replace(_IdFile(s), bytes);
}

// The highest id of the id space: ever given, and held by any store file of both folders (a
// legacy user file of number 0 too).
WORD _HighestId(const Store* s) {
  namespace fs = std::filesystem;
  WORD high = _IdsGiven(s);
  for (const fs::path& dir : {fs::path(s->common), fs::path(s->common) / "2"}) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (!_IsStoreFile(s, it->path().filename().string()) || !it->is_regular_file(kind)) continue;
      std::vector<Entry> other;
      _Read(it->path().string(), other);
      for (const Entry& e : other)
        if (e.id != kNoId && e.id > high) high = e.id;
    }
  }
  return high;
}

// Holds the id space's folder locked while a change reads, chooses and writes.
struct FolderLock {
  int fd;
  explicit FolderLock(const std::string& dir) : fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  ~FolderLock() {
    if (fd >= 0) ::close(fd);
  }
};

// The user's records as his file holds them now (the legacy file's while he has none).
std::vector<Entry> _UserRecords(const Store* s) {
  std::vector<Entry> user;
  if (!_Read(s->user, user)) {
    user.clear();
    if (!_Read(s->legacy, user)) user.clear();
  }
  for (Entry& e : user) e.flags &= ~1;
  return user;
}

// Both files read anew into what the caller sees.
void _Load(Store* s) {
  std::vector<Entry> shared, all;
  if (!_Read(s->shared, shared)) shared.clear();
  // One record an id, the first a file holds (shared before the user's); 0xFFFF names none.
  // So the list never outgrows the 16-bit count it is given with.
  std::vector<bool> taken(kNoId + 1u, false);
  taken[kNoId] = true;
  auto take = [&](const Entry& e) {
    if (taken[e.id]) return;
    taken[e.id] = true;
    all.push_back(e);
  };
  for (const Entry& e : shared) take(e);
  for (const Entry& e : _UserRecords(s)) take(e);
  // A shared file of an earlier library (a blank defaults record, no record 1) reads as the
  // shipped one; merging writes it so.
  static const BYTE blank[kRecordSize] = {};
  auto find = [&](WORD id) -> Entry* {
    for (Entry& e : all)
      if (e.id == id) return &e;
    return nullptr;
  };
  Entry* d = find(0);
  if (!d) all.insert(all.begin(), _Shipped(0, "(Default)"));
  else if (std::memcmp(d->data, blank, kRecordSize) == 0) std::memcpy(d->data, _Shipped(0, "").data, kRecordSize);
  if (!find(1)) all.insert(all.begin() + 1, _Shipped(1, "Confidential"));
  s->entries.swap(all);
}

}  // namespace

extern "C" {

QV_API WORD QVTAGOpenTag(HANDLE* store, LPCSTR sharedPath, LPCSTR userPattern) {
  if (!store || !sharedPath || !userPattern) return 0;
  *store = nullptr;
  auto* s = new Store;
  s->shared = _Host(sharedPath);
  const unsigned number = _UserNumber();
  s->user = _Host(_Fill(userPattern, number).c_str());
  s->legacy = _Host(_Fill(userPattern, 0).c_str());
  const std::string file = std::filesystem::path(s->user).filename().string(), digits = std::to_string(number);
  const size_t at = file.rfind(digits);
  if (s->shared.empty() || s->user.empty() || s->legacy.empty() || at == std::string::npos) {
    delete s;
    return 0;
  }
  s->userPrefix = file.substr(0, at);
  s->userSuffix = file.substr(at + digits.size());
  const std::filesystem::path own = std::filesystem::path(s->shared).parent_path();
  s->common = (own.filename() == "2" ? own.parent_path() : own).string();
  FolderLock lock(s->common);
  std::vector<Entry> shared;
  if (!_Read(s->shared, shared)) {
    // A first open makes the shared file with its defaults record.
    shared.clear();
    shared.push_back(_Shipped(0, "(Default)"));
    shared.push_back(_Shipped(1, "Confidential"));
    if (!_Write(s->shared, shared, true)) {
      delete s;
      return 0;
    }
  }
  _Load(s);
  *store = (HANDLE)s;
  return 1;
}

QV_API void QVTAGCloseTag(HANDLE store) { delete (Store*)store; }

QV_API void QVTAGMergeDat(HANDLE store, WORD value) {
  (void)value;
  // Merging writes the shared records as they read.
  Store* s = (Store*)store;
  if (!s) return;
  FolderLock lock(s->common);
  _Load(s);
  _Write(s->shared, s->entries, true);
}

QV_API WORD QVTAGGetSubID(HANDLE store, PWORD ids, WORD category) {
  (void)category;
  Store* s = (Store*)store;
  if (!s) return 0;
  // The count is asked first: what the files hold now, and the ids that follow are of it.
  if (!ids) {
    FolderLock lock(s->common);
    _Load(s);
  }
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
  if (!s || !record || size != kRecordSize) return 0;
  FolderLock lock(s->common);
  _Load(s);
  Entry* e = _Find(s, id);
  if (!e) return 0;
  const bool predefined = (e->flags & 1) != 0;
  // Only this record changes in the file as it is now.
  std::vector<Entry> file;
  if (predefined) file = s->entries;
  else file = _UserRecords(s);
  bool ok = false;
  for (Entry& f : file)
    if (f.id == id) {
      std::memcpy(f.data, record, kRecordSize);
      ok = true;
    }
  ok = ok && _Write(predefined ? s->shared : s->user, file, predefined);
  _Load(s);
  return ok ? 1 : 0;
}

QV_API void QVTAGSubDelete(HANDLE store, WORD id, WORD category) {
  (void)category;
  Store* s = (Store*)store;
  if (!s) return;
  FolderLock lock(s->common);
  std::vector<Entry> file = _UserRecords(s);
  for (size_t i = 0; i < file.size(); ++i)
    if (file[i].id == id) {
      file.erase(file.begin() + (long)i);
      // The id stays given: a device mode may still name it.
      if (_WriteIdsGiven(s, id)) _Write(s->user, file, false);
      break;
    }
  _Load(s);
}

QV_API void QVTAGSubInsert(HANDLE store, LPCVOID record, LPCSTR name, WORD size, WORD category) {
  (void)category;
  Store* s = (Store*)store;
  if (!s || !record || size != kRecordSize) return;
  FolderLock lock(s->common);
  const WORD high = _HighestId(s);
  if (high >= kNoId - 1) {
    _Load(s);
    return;
  }
  const WORD id = (WORD)(high + 1);
  std::vector<Entry> file = _UserRecords(s);
  Entry e{};
  e.id = id;
  _SetName(e, name);
  std::memcpy(e.data, record, kRecordSize);
  file.push_back(e);
  // The id is kept as given before the record that holds it is written.
  if (_WriteIdsGiven(s, id)) _Write(s->user, file, false);
  _Load(s);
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
