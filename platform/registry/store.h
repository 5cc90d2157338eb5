// Helpers shared by the registry and the spooler: prepared statements, the identity of the
// open root's database, case folding of names and objects drawn from the platform heap.
#pragma once
#include <sqlite3.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"

namespace qvp {

// One prepared statement on the open root's database; finalized on destruction.
class Stmt {
 public:
  explicit Stmt(const char* sql) {
    if (sqlite3* db = Db()) {
      if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) {
        st_ = nullptr;
        _Said(db);
      }
    }
  }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return st_ != nullptr; }
  Stmt& Bind(int i, sqlite3_int64 v) {
    if (st_) sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& Bind(int i, const std::string& s) {
    if (st_) sqlite3_bind_text(st_, i, s.data(), (int)s.size(), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindBlob(int i, const void* p, size_t n) {
    if (st_) sqlite3_bind_blob(st_, i, n ? p : "", (int)n, SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindNull(int i) {
    if (st_) sqlite3_bind_null(st_, i);
    return *this;
  }
  // A text column that may be absent: NULL when the flag is false.
  Stmt& BindOpt(int i, bool present, const std::string& s) { return present ? Bind(i, s) : BindNull(i); }

  // True when a row is there; false at the end or on an error (see failed()).
  bool Row() {
    if (!st_) {
      failed_ = true;
      return false;
    }
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
      failed_ = true;
      _Said(sqlite3_db_handle(st_));
    }
    return false;
  }
  // Runs a statement that returns no rows; true when it ran.
  bool Run() {
    Row();
    return !failed_;
  }
  bool failed() const { return failed_; }

  sqlite3_int64 Int(int c) const { return sqlite3_column_int64(st_, c); }
  bool IsNull(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
  std::string Text(int c) const {
    const unsigned char* t = sqlite3_column_text(st_, c);
    return t ? std::string((const char*)t, (size_t)sqlite3_column_bytes(st_, c)) : std::string();
  }
  std::string Blob(int c) const {
    const void* p = sqlite3_column_blob(st_, c);
    int n = sqlite3_column_bytes(st_, c);
    return p && n > 0 ? std::string((const char*)p, (size_t)n) : std::string();
  }

 private:
  // A failed statement leaves its cause as the platform's message.
  static void _Said(sqlite3* db) { SetMessage(std::string("database error: ") + sqlite3_errmsg(db)); }
  sqlite3_stmt* st_ = nullptr;
  bool failed_ = false;
};

inline sqlite3_int64 LastRowId() { return Db() ? sqlite3_last_insert_rowid(Db()) : 0; }
inline int Changes() { return Db() ? sqlite3_changes(Db()) : 0; }

// The identity of the open root's database (random, made when the database is created), so
// that a handle from one root is never taken for an object of another. Empty without a root.
inline std::string RootStamp() {
  Stmt s("SELECT v FROM qv_stamp WHERE k = 1");
  return s.Row() ? s.Blob(0) : std::string();
}

// Case folding of names, as the system compares them: ASCII, Latin-1, Greek, Cyrillic and the
// full-width Latin letters.
inline char16_t FoldChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return (char16_t)(c + 32);
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
    return (char16_t)(c + 32);
  if (c >= 0x400 && c <= 0x40F) return (char16_t)(c + 80);
  return c;
}
inline std::string FoldKey(std::u16string_view w) {
  std::u16string f(w);
  for (auto& c : f) c = FoldChar(c);
  return Utf16ToUtf8(f);
}

// A platform object drawn from the platform heap, so that the allocation-failure injection
// reaches every call that makes a handle. NULL when the heap refuses.
template <class T>
std::shared_ptr<T> NewObject() {
  void* p = AllocZero(sizeof(T));
  if (!p) return nullptr;
  T* obj = new (p) T();
  return std::shared_ptr<T>(obj, [](T* o) {
    o->~T();
    GlobalFree(o);
  });
}

// Conversions through the ANSI code page; false when the text cannot be converted.
inline bool AnsiToWide(const char* s, size_t n, std::u16string& out) {
  out.clear();
  if (n == 0) return true;
  INT need = MultiByteToWideChar(CP_ACP, 0, s, (INT)n, nullptr, 0);
  if (need <= 0) return false;
  out.resize((size_t)need);
  return MultiByteToWideChar(CP_ACP, 0, s, (INT)n, out.data(), need) == need;
}
inline bool AnsiToWide(const char* s, std::u16string& out) { return AnsiToWide(s, s ? std::strlen(s) : 0, out); }
inline bool WideToAnsi(const char16_t* w, size_t n, std::string& out) {
  out.clear();
  if (n == 0) return true;
  INT need = WideCharToMultiByte(CP_ACP, 0, w, (INT)n, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return false;
  out.resize((size_t)need);
  return WideCharToMultiByte(CP_ACP, 0, w, (INT)n, out.data(), need, nullptr, nullptr) == need;
}

// A string value stored by the registry or as printer data always ends with a terminator:
// bytes given without one get it appended (an odd trailing byte is dropped).
inline bool IsStringType(DWORD type) { return type == 1 || type == 2 || type == 7; }
// A multi-string ends with an empty string, so with two terminators (one when it is empty).
inline std::string TerminatedString(DWORD type, const BYTE* data, size_t size) {
  std::string v(data ? (const char*)data : "", data ? size & ~(size_t)1 : 0);
  auto endsWithNul = [&v](size_t at) { return v.size() >= at + 2 && v[v.size() - at - 1] == 0 && v[v.size() - at - 2] == 0; };
  if (!endsWithNul(0)) v.append(2, '\0');
  if (type == 7 && v.size() > 2 && !endsWithNul(2)) v.append(2, '\0');
  return v;
}

}  // namespace qvp
