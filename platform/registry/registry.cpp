// The registry: keys nested by path under four predefined roots, typed values, persistent in
// the root's database. Names compare without regard to case and keep the case they were
// created with. Every change runs in one transaction.
#include "platform/registry/registry.h"

#include <ctime>
#include <vector>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/store.h"

namespace qvp {
namespace {

// qv_stamp keeps one row (k = 1) whose random 16 bytes are set only when the row is first made.
// reg_keys holds each key under its parent, with fold, the FoldKey form of the name, unique per
// parent, so lookups ignore case while name keeps the spelling given at creation. Rows 1 to 4 are
// the four roots that _Resolve maps the predefined handles to, and written holds a FILETIME count.
// reg_values is keyed the same way.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS qv_stamp(k INTEGER PRIMARY KEY CHECK (k = 1), v BLOB NOT NULL);
INSERT OR IGNORE INTO qv_stamp VALUES (1, randomblob(16));
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES reg_keys(id),
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  written INTEGER NOT NULL DEFAULT 0,
  UNIQUE (parent, fold));
INSERT OR IGNORE INTO reg_keys(id, parent, name, fold) VALUES
  (1, NULL, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),
  (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),
  (3, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),
  (4, NULL, 'HKEY_USERS', 'hkey_users');
CREATE TABLE IF NOT EXISTS reg_values(
  key INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (key, fold));
)";
[[maybe_unused]] const bool g_schema = (RegisterSchema(kSchema), true);

// Predefined handles run from 0x80000000 to 0x80000003; subtracting the first and adding 1 gives
// the root's row, so 0x80000002 is row 3, HKEY_LOCAL_MACHINE.
constexpr ULONG_PTR kFirstPredefined = 0x80000000u;
constexpr ULONG_PTR kLastPredefined = 0x80000003u;
// _SplitPath refuses a longer path component with ERROR_INVALID_PARAMETER.
constexpr size_t kMaxKeyName = 255;      // characters of one path component
constexpr size_t kMaxValueName = 16383;  // characters

// Generic rights as a caller may ask for them.
constexpr REGSAM kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                 kGenericAll = 0x10000000u, kMaximumAllowed = 0x02000000u;

// An open key: its row, its rights after _MapAccess, and the root's stamp when it was opened,
// which _Resolve compares with the current one before using the handle.
struct Key : Object {
  sqlite3_int64 id = 0;
  REGSAM access = 0;
  std::string stamp;
};

}  // namespace
}  // namespace qvp

using namespace qvp;

namespace {

// Keeps the specific rights that fall in KEY_ALL_ACCESS and widens each generic right: generic
// read or execute gives KEY_READ, generic write KEY_WRITE, generic all or MAXIMUM_ALLOWED all key
// rights.
REGSAM _MapAccess(REGSAM a) {
  REGSAM r = a & KEY_ALL_ACCESS;
  if (a & (kGenericRead | kGenericExecute)) r |= KEY_READ;
  if (a & kGenericWrite) r |= KEY_WRITE;
  if (a & (kGenericAll | kMaximumAllowed)) r |= KEY_ALL_ACCESS;
  return r;
}

// Whole seconds only; 11644473600 is the count of seconds from 1601 to 1970, so Unix time 0
// becomes 116444736000000000.
sqlite3_int64 _Now() {
  // FILETIME: 100 ns units since 1601.
  return ((sqlite3_int64)std::time(nullptr) + 11644473600LL) * 10000000LL;
}

// Lets _Resolve tell apart a handle whose key was deleted after it was opened.
bool _KeyExists(sqlite3_int64 id) {
  Stmt s("SELECT 1 FROM reg_keys WHERE id = ?");
  s.Bind(1, id);
  return s.Row();
}

// Finds the key of a handle and checks the rights the call needs.
LONG _Resolve(HKEY h, REGSAM need, sqlite3_int64& id) {
  // Predefined handles need no handle object and pass any rights check. Any other handle must be a
  // live Key of the current root, with its row still present and rights covering need, checked in
  // that order.
  if (!Db()) return ERROR_CANTOPEN;
  ULONG_PTR v = (ULONG_PTR)h;
  if (v >= kFirstPredefined && v <= kLastPredefined) {
    id = (sqlite3_int64)(v - kFirstPredefined) + 1;
    return ERROR_SUCCESS;
  }
  auto key = Find<Key>(Kind::Key, (HANDLE)h);
  if (!key || key->stamp != RootStamp()) return ERROR_INVALID_HANDLE;
  if (!_KeyExists(key->id)) return ERROR_KEY_DELETED;
  if (need & ~key->access) return ERROR_ACCESS_DENIED;
  id = key->id;
  return ERROR_SUCCESS;
}

bool _IsPredefinedId(sqlite3_int64 id) { return id >= 1 && id <= 4; }

// Splits a key path at its backslashes. A trailing backslash is allowed and a run of
// backslashes is one separator (a network printer's name "\\server\name" inside a path makes
// the levels server and name); a leading backslash is refused.
LONG _SplitPath(std::u16string_view path, std::vector<std::u16string>& parts) {
  parts.clear();
  // Only one trailing backslash is dropped; an empty path gives no parts, which _Walk reads as the
  // starting key itself.
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'\\', start);
    std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? path.size() - start : end - start);
    // An empty first part means the path began with a backslash. Later empty parts come from
    // doubled separators and are skipped, so two backslashes between a and b still give the parts
    // a and b.
    if (part.empty() && start == 0) return ERROR_BAD_PATHNAME;
    if (part.empty()) {
      start = end + 1;
      continue;
    }
    if (part.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
    parts.emplace_back(part);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// The child of a key by name, or 0.
sqlite3_int64 _Child(sqlite3_int64 parent, const std::u16string& name, bool& failed) {
  // 0 stands for no child because AUTOINCREMENT ids start at 1; failed tells a failed query from a
  // key that is simply missing.
  Stmt s("SELECT id FROM reg_keys WHERE parent = ? AND fold = ?");
  s.Bind(1, parent).Bind(2, FoldKey(name));
  if (s.Row()) return s.Int(0);
  failed = s.failed();
  return 0;
}

// Descends one level per part from `from`; a failed query gives ERROR_BADDB and a missing level
// ERROR_FILE_NOT_FOUND, and id is then not to be used.
LONG _Walk(sqlite3_int64 from, const std::vector<std::u16string>& parts, sqlite3_int64& id) {
  id = from;
  for (const auto& p : parts) {
    bool failed = false;
    id = _Child(id, p, failed);
    if (failed) return ERROR_BADDB;
    if (!id) return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_SUCCESS;
}

// Stamps the last write time that RegEnumKeyEx reports; called for a key whose values change and
// for the parent of a key that is made or deleted.
bool _Touch(sqlite3_int64 id) {
  Stmt s("UPDATE reg_keys SET written = ? WHERE id = ?");
  s.Bind(1, _Now()).Bind(2, id);
  return s.Run();
}

// Runs a change in one transaction; the change reports its own error code.
LONG _Change(const std::function<LONG()>& fn) {
  // The lambda returns true only on ERROR_SUCCESS, so Transaction is told to keep the change only
  // then; an exception counts as ERROR_NOT_ENOUGH_MEMORY.
  LONG err = ERROR_SUCCESS;
  bool ok = Transaction([&] {
    try {
      err = fn();
    } catch (...) {
      err = ERROR_NOT_ENOUGH_MEMORY;
    }
    return err == ERROR_SUCCESS;
  });
  // When the change itself reported success but the transaction still failed, the caller gets
  // ERROR_CANTWRITE, or ERROR_CANTOPEN when no database is open.
  if (!ok && err == ERROR_SUCCESS) err = Db() ? ERROR_CANTWRITE : ERROR_CANTOPEN;
  return err;
}

template <class F>
LONG _Guard(F&& f) {
  // Holds the platform-wide lock for the whole call and turns any exception, such as a failed
  // allocation, into ERROR_NOT_ENOUGH_MEMORY.
  std::lock_guard<std::recursive_mutex> g(Lock());
  try {
    return f();
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// Fills the new Key and publishes it as a handle whose stamp ties it to the root that is open now.
LONG _NewKeyHandle(std::shared_ptr<Key> key, sqlite3_int64 id, REGSAM access, PHKEY result) {
  key->id = id;
  key->access = _MapAccess(access);
  key->stamp = RootStamp();
  *result = (HKEY)NewHandle(Kind::Key, std::move(key));
  return ERROR_SUCCESS;
}

LONG _Open(HKEY h, const std::u16string& sub, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  sqlite3_int64 from = 0;
  // Opening asks no rights of the handle it starts from; an empty subkey gives a new handle to
  // that same key.
  LONG err = _Resolve(h, 0, from);
  if (err) return err;
  std::vector<std::u16string> parts;
  if ((err = _SplitPath(sub, parts))) return err;
  sqlite3_int64 id = 0;
  if ((err = _Walk(from, parts, id))) return err;
  auto key = NewObject<Key>();
  if (!key) return ERROR_NOT_ENOUGH_MEMORY;
  return _NewKeyHandle(std::move(key), id, access, result);
}

LONG _Create(HKEY h, const std::u16string& sub, REGSAM access, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  sqlite3_int64 from = 0;
  LONG err = _Resolve(h, 0, from);
  if (err) return err;
  std::vector<std::u16string> parts;
  if ((err = _SplitPath(sub, parts))) return err;
  // The handle comes first, so that a refused allocation changes nothing.
  auto key = NewObject<Key>();
  if (!key) return ERROR_NOT_ENOUGH_MEMORY;
  ULONG_PTR hv = (ULONG_PTR)h;
  bool predefined = hv >= kFirstPredefined && hv <= kLastPredefined;
  // Roots always allow creation; any other handle must have been opened with KEY_CREATE_SUB_KEY.
  // The right is needed only when a level is missing, so an existing path opens without it.
  bool mayCreate = predefined;
  if (!predefined) {
    auto parent = Find<Key>(Kind::Key, (HANDLE)h);
    mayCreate = parent && (parent->access & KEY_CREATE_SUB_KEY);
  }
  sqlite3_int64 id = from;
  bool created = false;
  err = _Change([&]() -> LONG {
    // Looking up and inserting inside one write transaction: two callers cannot both
    // find the key missing.
    for (const auto& p : parts) {
      bool failed = false;
      sqlite3_int64 child = _Child(id, p, failed);
      if (failed) return ERROR_BADDB;
      if (!child) {
        if (!mayCreate) return ERROR_ACCESS_DENIED;
        // A new key starts with the current time as its write time, and its parent is touched
        // because its list of subkeys changed.
        Stmt ins("INSERT INTO reg_keys(parent, name, fold, written) VALUES (?, ?, ?, ?)");
        ins.Bind(1, id).Bind(2, Utf16ToUtf8(p)).Bind(3, FoldKey(p)).Bind(4, _Now());
        if (!ins.Run()) return ERROR_CANTWRITE;
        child = LastRowId();
        if (!_Touch(id)) return ERROR_CANTWRITE;
        created = true;
      }
      id = child;
    }
    return ERROR_SUCCESS;
  });
  if (err) return err;
  // REG_CREATED_NEW_KEY when any level was made, even if the upper levels already existed.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return _NewKeyHandle(std::move(key), id, access, result);
}

LONG _DeleteKey(HKEY h, const std::u16string& sub) {
  sqlite3_int64 from = 0;
  // Needs no rights on the handle; an empty subkey deletes the handle's own key unless it is a
  // root.
  LONG err = _Resolve(h, 0, from);
  if (err) return err;
  std::vector<std::u16string> parts;
  if ((err = _SplitPath(sub, parts))) return err;
  return _Change([&]() -> LONG {
    sqlite3_int64 id = 0;
    LONG e = _Walk(from, parts, id);
    if (e) return e;
    if (_IsPredefinedId(id)) return ERROR_ACCESS_DENIED;
    Stmt kids("SELECT 1 FROM reg_keys WHERE parent = ? LIMIT 1");
    kids.Bind(1, id);
    if (kids.Row()) return ERROR_ACCESS_DENIED;  // only a key without subkeys goes
    // Row() is false both when there is no subkey and when the query fails; failed() tells the two
    // apart.
    if (kids.failed()) return ERROR_BADDB;
    Stmt parent("SELECT parent FROM reg_keys WHERE id = ?");
    parent.Bind(1, id);
    sqlite3_int64 pid = parent.Row() ? parent.Int(0) : 0;
    Stmt vals("DELETE FROM reg_values WHERE key = ?");
    vals.Bind(1, id);
    Stmt del("DELETE FROM reg_keys WHERE id = ?");
    del.Bind(1, id);
    if (!vals.Run() || !del.Run()) return ERROR_CANTWRITE;
    // The parent's write time moves, a root's included.
    if (pid && !_Touch(pid)) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
  });
}

LONG _DeleteValue(HKEY h, const std::u16string& name) {
  sqlite3_int64 id = 0;
  LONG err = _Resolve(h, KEY_SET_VALUE, id);
  if (err) return err;
  return _Change([&]() -> LONG {
    Stmt del("DELETE FROM reg_values WHERE key = ? AND fold = ?");
    del.Bind(1, id).Bind(2, FoldKey(name));
    if (!del.Run()) return ERROR_CANTWRITE;
    // Changes() counts the rows the DELETE removed; none means the value did not exist, and the
    // key is not touched.
    if (Changes() == 0) return ERROR_FILE_NOT_FOUND;
    return _Touch(id) ? ERROR_SUCCESS : ERROR_CANTWRITE;
  });
}

// Reads a value's type and stored bytes.
LONG _ReadValue(HKEY h, const std::u16string& name, DWORD& type, std::string& data) {
  sqlite3_int64 id = 0;
  LONG err = _Resolve(h, KEY_QUERY_VALUE, id);
  if (err) return err;
  if (name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
  Stmt s("SELECT type, data FROM reg_values WHERE key = ? AND fold = ?");
  s.Bind(1, id).Bind(2, FoldKey(name));
  if (!s.Row()) return s.failed() ? ERROR_BADDB : ERROR_FILE_NOT_FOUND;
  type = (DWORD)s.Int(0);
  data = s.Blob(1);
  return ERROR_SUCCESS;
}

// The size-query protocol: no buffer gives the size; too small a buffer gives the size and
// ERROR_MORE_DATA.
LONG _GiveValue(DWORD type, const std::string& bytes, LPDWORD typeOut, LPBYTE data, LPDWORD size) {
  // For a 10-byte value: no buffer sets *size to 10 and succeeds; a 4-byte buffer sets *size to
  // 10, copies nothing and returns ERROR_MORE_DATA; a NULL size reports only the type.
  if (typeOut) *typeOut = type;
  if (!size) return ERROR_SUCCESS;
  DWORD need = (DWORD)bytes.size();
  if (data) {
    if (*size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    if (need) std::memcpy(data, bytes.data(), need);
  }
  *size = need;
  return ERROR_SUCCESS;
}

LONG _SetValue(HKEY h, const std::u16string& name, DWORD type, const std::string& bytes) {
  sqlite3_int64 id = 0;
  LONG err = _Resolve(h, KEY_SET_VALUE, id);
  if (err) return err;
  if (name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
  return _Change([&]() -> LONG {
    // An existing value keeps the case of its name.
    Stmt s(
        "INSERT INTO reg_values(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.Bind(1, id).Bind(2, Utf16ToUtf8(name)).Bind(3, FoldKey(name)).Bind(4, (sqlite3_int64)type);
    s.BindBlob(5, bytes.data(), bytes.size());
    if (!s.Run()) return ERROR_CANTWRITE;
    // The key's write time moves with every set, also when the bytes are unchanged.
    return _Touch(id) ? ERROR_SUCCESS : ERROR_CANTWRITE;
  });
}

LONG _EnumKey(HKEY h, DWORD index, std::u16string& name, sqlite3_int64& written) {
  sqlite3_int64 id = 0;
  LONG err = _Resolve(h, KEY_ENUMERATE_SUB_KEYS, id);
  if (err) return err;
  // Ordered by folded name, then id, so an index names the same key from call to call while no key
  // changes; index 2 is the third child, and one past the last gives ERROR_NO_MORE_ITEMS.
  Stmt s("SELECT name, written FROM reg_keys WHERE parent = ? ORDER BY fold, id LIMIT 1 OFFSET ?");
  s.Bind(1, id).Bind(2, (sqlite3_int64)index);
  if (!s.Row()) return s.failed() ? ERROR_BADDB : ERROR_NO_MORE_ITEMS;
  name = Utf8ToUtf16(s.Text(0));
  written = s.Int(1);
  return ERROR_SUCCESS;
}

void _GiveTime(sqlite3_int64 written, PFILETIME t) {
  if (!t) return;
  t->dwLowDateTime = (DWORD)((uint64_t)written & 0xFFFFFFFFu);
  t->dwHighDateTime = (DWORD)((uint64_t)written >> 32);
}

// Keys carry no class: an asked-for class is the empty string.
LONG _GiveEmptyClass(void* cls, size_t charSize, LPDWORD clsLen) {
  // Without both a buffer and a length, nothing is written. With both, the buffer needs room for
  // one character and gets a lone terminator, with length 0.
  if (!cls || !clsLen) return ERROR_SUCCESS;
  if (*clsLen < 1) return ERROR_MORE_DATA;
  std::memset(cls, 0, charSize);
  *clsLen = 0;
  return ERROR_SUCCESS;
}

// Converts through the ANSI code page; callers turn a failed conversion into
// ERROR_INVALID_PARAMETER.
bool _Ansi(LPCSTR s, std::u16string& out) { return AnsiToWide(s, out); }

}  // namespace

extern "C" {

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return _Guard([&] { return _Open(key, WideOrEmpty(subKey), access, result); });
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return _Guard([&]() -> LONG {
    std::u16string w;
    if (!_Ansi(subKey, w)) return ERROR_INVALID_PARAMETER;
    return _Open(key, w, access, result);
  });
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  return _Guard([&] { return _Create(key, WideOrEmpty(subKey), access, result, disposition); });
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  return _Guard([&]() -> LONG {
    std::u16string w;
    if (!_Ansi(subKey, w)) return ERROR_INVALID_PARAMETER;
    return _Create(key, w, access, result, disposition);
  });
}

LONG RegCloseKey(HKEY key) {
  ULONG_PTR v = (ULONG_PTR)key;
  // Predefined handles are never allocated, so closing one always succeeds.
  if (v >= kFirstPredefined && v <= kLastPredefined) return ERROR_SUCCESS;
  return ReleaseHandle(Kind::Key, (HANDLE)key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  // A NULL subkey is refused here, before the lock is taken.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return _Guard([&] { return _DeleteKey(key, subKey); });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return _Guard([&]() -> LONG {
    std::u16string w;
    if (!_Ansi(subKey, w)) return ERROR_INVALID_PARAMETER;
    return _DeleteKey(key, w);
  });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  return _Guard([&] { return _DeleteValue(key, WideOrEmpty(name)); });
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
  return _Guard([&]() -> LONG {
    std::u16string w;
    if (!_Ansi(name, w)) return ERROR_INVALID_PARAMETER;
    return _DeleteValue(key, w);
  });
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  return _Guard([&]() -> LONG {
    DWORD t = 0;
    std::string bytes;
    LONG err = _ReadValue(key, WideOrEmpty(name), t, bytes);
    return err ? err : _GiveValue(t, bytes, type, data, size);
  });
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  return _Guard([&]() -> LONG {
    std::u16string w;
    if (!_Ansi(name, w)) return ERROR_INVALID_PARAMETER;
    DWORD t = 0;
    std::string bytes;
    LONG err = _ReadValue(key, w, t, bytes);
    if (err) return err;
    if (IsStringType(t)) {
      // Strings are stored wide and handed out in the ANSI code page.
      std::u16string wide(bytes.size() / 2, u'\0');
      // An odd trailing byte is dropped by the halving; the size then reported is the ANSI length,
      // not the stored one.
      if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
      std::string ansi;
      if (!WideToAnsi(wide.data(), wide.size(), ansi)) return ERROR_INVALID_DATA;
      bytes = std::move(ansi);
    }
    return _GiveValue(t, bytes, type, data, size);
  });
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  return _Guard([&]() -> LONG {
    std::string bytes = IsStringType(type) ? TerminatedString(type, data, size)
                                           : std::string(data ? (const char*)data : "", data ? size : 0);
    return _SetValue(key, WideOrEmpty(name), type, bytes);
  });
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  return _Guard([&]() -> LONG {
    std::u16string w;
    if (!_Ansi(name, w)) return ERROR_INVALID_PARAMETER;
    std::string bytes;
    if (IsStringType(type)) {
      std::u16string text;
      // ANSI string data is widened first, so it is stored in the same UTF-16 form that
      // RegSetValueExW stores.
      if (!AnsiToWide((const char*)data, data ? size : 0, text)) return ERROR_INVALID_PARAMETER;
      bytes = TerminatedString(type, (const BYTE*)text.data(), text.size() * 2);
    } else {
      bytes.assign(data ? (const char*)data : "", data ? size : 0);
    }
    return _SetValue(key, w, type, bytes);
  });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD reserved, LPWSTR cls,
                   LPDWORD clsLen, PFILETIME lastWrite) {
  if (!name || !nameLen || reserved) return ERROR_INVALID_PARAMETER;
  return _Guard([&]() -> LONG {
    std::u16string n;
    sqlite3_int64 written = 0;
    LONG err = _EnumKey(key, index, n, written);
    if (err) return err;
    // *nameLen counts characters with the terminator on the way in and without it on the way out;
    // on ERROR_MORE_DATA it is left unchanged and nothing is written.
    if (*nameLen < n.size() + 1) return ERROR_MORE_DATA;
    if ((err = _GiveEmptyClass(cls, sizeof(WCHAR), clsLen))) return err;
    std::memcpy(name, n.c_str(), (n.size() + 1) * sizeof(WCHAR));
    *nameLen = (DWORD)n.size();
    _GiveTime(written, lastWrite);
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD reserved, LPSTR cls,
                   LPDWORD clsLen, PFILETIME lastWrite) {
  if (!name || !nameLen || reserved) return ERROR_INVALID_PARAMETER;
  return _Guard([&]() -> LONG {
    std::u16string n;
    sqlite3_int64 written = 0;
    LONG err = _EnumKey(key, index, n, written);
    if (err) return err;
    std::string a;
    if (!WideToAnsi(n.data(), n.size(), a)) return ERROR_INVALID_DATA;
    // The room needed is the ANSI byte length after conversion, which can differ from the wide
    // length in a double-byte code page such as 932.
    if (*nameLen < a.size() + 1) return ERROR_MORE_DATA;
    if ((err = _GiveEmptyClass(cls, 1, clsLen))) return err;
    std::memcpy(name, a.c_str(), a.size() + 1);
    *nameLen = (DWORD)a.size();
    _GiveTime(written, lastWrite);
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameLen) {
  // nameLen is passed as the address of a local copy, so the caller never learns the name's
  // length; no class or write time is asked for.
  return RegEnumKeyExA(key, index, name, &nameLen, nullptr, nullptr, nullptr, nullptr);
}

}  // extern "C"
