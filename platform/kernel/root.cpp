// The platform root: its database (SQLite) and the mapping of Windows paths to its folders.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace qvp {
namespace {
sqlite3* g_db = nullptr;
uint64_t g_dbOpenings = 0;  // databases set as g_db so far
std::string g_root;
std::string g_message;
bool g_tempRoot = false;

std::vector<const char*>& Schemas() {
  static std::vector<const char*> v;
  return v;
}

std::vector<const char*>& JobsSchemas() {
  static std::vector<const char*> v;
  return v;
}

bool Exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(g_db, sql, nullptr, nullptr, &err);
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    g_message = "the platform database is busy: another program has held it for more than 5 seconds";
    sqlite3_free(err);
    return false;
  }
  if (rc != SQLITE_OK) {
    g_message = std::string("database error: ") + (err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    return false;
  }
  return true;
}

constexpr int kBusyMs = 5000;  // how long a busy database is waited for

// The schema's version: a hash of every registered schema text, kept as the database's
// user_version, so that an opening that finds it in place writes nothing.
int _SchemaVersion() {
  uint32_t h = 2166136261u;
  for (const char* s : Schemas())
    for (const char* p = s; *p; ++p) h = (h ^ (unsigned char)*p) * 16777619u;
  return (int)(h & 0x7FFFFFFF) | 1;
}

std::string _Sqlite(sqlite3* db, int rc) {
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
    return "busy: another program has held it for more than " + std::to_string(kBusyMs / 1000) + " seconds";
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// Runs the schema in one transaction that takes the write lock at once (waiting while another
// program holds it); nothing is written when the schema is in place.
bool _Schema(sqlite3* db, const std::string& dbPath) {
  sqlite3_stmt* st = nullptr;
  int version = 0;
  int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
  if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) version = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) {
    g_message = "cannot read platform database " + dbPath + ": " + _Sqlite(db, rc);
    return false;
  }
  if (version == _SchemaVersion() || sqlite3_db_readonly(db, "main") == 1) return true;
  if ((rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK) {
    g_message = "cannot write platform database " + dbPath + ": " + _Sqlite(db, rc);
    return false;
  }
  for (const char* s : Schemas()) {
    if (!Exec(s)) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
  }
  std::string set = "PRAGMA user_version = " + std::to_string(_SchemaVersion());
  if (!Exec(set.c_str()) || !Exec("COMMIT")) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

// Opens an existing database: read-only when it cannot be written, checked whole (a damaged
// file is reported, never replaced), its schema made. NULL and the message on failure.
sqlite3* _OpenDatabase(const std::string& dbPath) {
  struct stat st {};
  if (::stat(dbPath.c_str(), &st) != 0) {
    g_message = "cannot open platform database " + dbPath + ": " + std::generic_category().message(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) || st.st_size < 100) {
    g_message = "platform database " + dbPath + " is damaged: " +
                (S_ISREG(st.st_mode) ? std::to_string((long long)st.st_size) + " bytes is too short for a database"
                                     : std::string("it is not a file"));
    return nullptr;
  }
  std::string folder = fs::path(dbPath).parent_path().string();
  bool writable = ::access(dbPath.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(dbPath.c_str(), &db, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    g_message = "cannot open platform database " + dbPath + ": " + sqlite3_errstr(rc);
    if (db) sqlite3_close(db);
    return nullptr;
  }
  g_db = db;
  ++g_dbOpenings;
  sqlite3_busy_timeout(db, kBusyMs);
  // The whole check: a missing index page shows only here.
  sqlite3_stmt* q = nullptr;
  std::string problem;
  rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &q, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(q);
  bool damaged = rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
  if (rc == SQLITE_ROW) {
    const char* row = (const char*)sqlite3_column_text(q, 0);
    damaged = !row || std::strcmp(row, "ok") != 0;
    if (damaged) problem = row ? row : "the check gave no answer";
  } else {
    problem = _Sqlite(db, rc);
  }
  sqlite3_finalize(q);
  bool ok = problem.empty() && Exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON") &&
            (!writable || Exec("PRAGMA journal_mode=DELETE")) && _Schema(db, dbPath);
  if (damaged)
    g_message = "platform database " + dbPath + " is damaged: " + problem;
  else if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
    g_message = "platform database " + dbPath + " is " + problem;
  else if (!problem.empty())
    g_message = "cannot read platform database " + dbPath + ": " + problem;
  if (!ok) {
    sqlite3_close(db);
    g_db = nullptr;
    return nullptr;
  }
  g_db = nullptr;
  return db;
}

// A new database is made whole under a name of its own and linked into place, so that another
// program never sees it half made; when another program's database got there first, that one
// is used.
bool _CreateDatabase(const std::string& dbPath) {
  std::string tmp = dbPath + ".new." + std::to_string((long long)::getpid());
  std::error_code ec;
  fs::remove(tmp, ec);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  bool ok = rc == SQLITE_OK;
  if (ok) {
    g_db = db;
    ++g_dbOpenings;
    ok = Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL") && _Schema(db, tmp);
    g_db = nullptr;
  } else {
    g_message = "cannot create platform database " + dbPath + ": " + sqlite3_errstr(rc);
  }
  if (db) sqlite3_close(db);
  if (ok && ::link(tmp.c_str(), dbPath.c_str()) != 0 && errno != EEXIST) {
    g_message = "cannot create platform database " + dbPath + ": " + std::generic_category().message(errno);
    ok = false;
  }
  fs::remove(tmp, ec);
  fs::remove(tmp + "-journal", ec);
  return ok;
}
// Removes what killed programs left of new databases in the root (platform.db.new.PID and its
// journal, platform.db.jobs.~PID): those of processes that no longer run.
void _RemoveDeadNewDatabases(const std::string& root) {
  DIR* d = ::opendir(root.c_str());
  if (!d) return;
  const std::string head = "platform.db.new.", jobsHead = "platform.db.jobs.~";
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    const size_t at = name.compare(0, head.size(), head) == 0           ? head.size()
                      : name.compare(0, jobsHead.size(), jobsHead) == 0 ? jobsHead.size()
                                                                        : 0;
    if (!at) continue;
    std::string id = name.substr(at);
    if (id.size() > 8 && id.compare(id.size() - 8, 8, "-journal") == 0) id.resize(id.size() - 8);
    if (id.empty() || id.size() > 10 || id.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(id.c_str(), nullptr, 10);
    if (pid <= 0 || pid == (long)::getpid() || ::kill((pid_t)pid, 0) == 0 || errno == EPERM) continue;
    ::unlinkat(::dirfd(d), name.c_str(), 0);
  }
  ::closedir(d);
}
// The "ok" of a database's whole check; false for a damaged one, with its answer in why.
bool _CheckWhole(sqlite3* db, const char* schema, std::string& why) {
  const std::string sql = std::string("PRAGMA ") + schema + ".integrity_check(1)";
  sqlite3_stmt* q = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(q);
  const char* row = rc == SQLITE_ROW ? (const char*)sqlite3_column_text(q, 0) : nullptr;
  const bool ok = row && std::strcmp(row, "ok") == 0;
  why = row ? row : _Sqlite(db, rc);
  sqlite3_finalize(q);
  return ok;
}

bool _AttachAs(sqlite3* db, const std::string& file) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "ATTACH ? AS jobs", -1, &st, nullptr);
  if (rc == SQLITE_OK) sqlite3_bind_text(st, 1, file.c_str(), -1, SQLITE_TRANSIENT);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

bool _JobsSchema() {
  for (const char* s : JobsSchemas())
    if (!Exec(s)) return false;
  return true;
}

// Empty job records for a root that keeps none: in memory, or, where the main database is
// read-only (and so is all the connection attaches), a file its own connection makes in the
// temporary folder, attached, read once and unlinked.
bool _AttachEmptyJobs(sqlite3* db) {
  if (sqlite3_db_readonly(db, "main") != 1) return _AttachAs(db, ":memory:") && _JobsSchema();
  const char* tmp = std::getenv("TMPDIR");
  const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvjobs.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  const std::string path(name.data());
  sqlite3* maker = nullptr;
  bool ok = sqlite3_open_v2(":memory:", &maker, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK && _AttachAs(maker, path);
  for (const char* sql : JobsSchemas())
    ok = ok && sqlite3_exec(maker, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  if (maker) sqlite3_close(maker);
  ok = ok && _AttachAs(db, path) &&
       sqlite3_exec(db, "SELECT count(*) FROM jobs.sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
  ::unlink(path.c_str());
  return ok;
}

// Replaces a damaged job file (of inode `damaged`) with an empty database, under a lock beside
// it, so that of several programs that find it damaged one replaces it and the
// others take the new one.
void _RenewJobs(const std::string& path, ino_t damaged) {
  const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lock < 0) return;
  while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && st.st_ino == damaged) {
    const std::string tmp = path + ".~" + std::to_string((long long)::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      ::unlink((path + "-journal").c_str());  // it belongs to the damaged file
      if (::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
    }
  }
  ::close(lock);
}

// The job records: ROOT/platform.db.jobs, attached as "jobs". They matter only while their jobs
// run (a job of a program that is gone is cleared at the next start), so their commits are
// not synced: a power loss may lose or damage only this file, which is then made anew, while
// the main database keeps its synced commits. A root whose main database cannot be written, or
// whose folder takes no file, has an empty one in memory: reading commands see no jobs.
bool _AttachJobs(sqlite3* db, const std::string& root) {
  const std::string path = root + "/platform.db.jobs";
  for (int attempt = 0; attempt < 3 && sqlite3_db_readonly(db, "main") == 0 && ::access(root.c_str(), W_OK) == 0; ++attempt) {
    struct stat st {};
    // A journal that is no file cannot be rolled back or written: the records stay in memory.
    if (::lstat((path + "-journal").c_str(), &st) == 0 && !S_ISREG(st.st_mode)) break;
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (made >= 0) ::close(made);  // an empty file is an empty database
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), W_OK) != 0) break;
    std::string why;
    if (!_AttachAs(db, path)) {
      // A file whose schema cannot be read is damaged; another failure is the root's.
      const int rc = sqlite3_errcode(db);
      if (rc != SQLITE_CORRUPT && rc != SQLITE_NOTADB) {
        g_message = "cannot open the job records " + path + ": " + _Sqlite(db, rc);
        return false;
      }
      _RenewJobs(path, st.st_ino);
      continue;
    }
    if (_CheckWhole(db, "jobs", why)) {
      if (Exec("PRAGMA jobs.journal_mode=DELETE; PRAGMA jobs.synchronous=OFF") && _JobsSchema()) return true;
      sqlite3_exec(db, "DETACH jobs", nullptr, nullptr, nullptr);
      return false;
    }
    sqlite3_exec(db, "DETACH jobs", nullptr, nullptr, nullptr);
    if (why.compare(0, 4, "busy") == 0) {
      g_message = "the job records " + path + " are " + why;
      return false;
    }
    if (::lstat(path.c_str(), &st) == 0) _RenewJobs(path, st.st_ino);
  }
  return _AttachEmptyJobs(db);
}
}  // namespace

void SetMessage(std::string msg) { g_message = std::move(msg); }
const std::string& Message() { return g_message; }

sqlite3* Db() { return g_db; }
uint64_t DbOpenings() { return g_dbOpenings; }
const std::string& Root() { return g_root; }

void RegisterSchema(const char* sql) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Schemas().push_back(sql);
}

void RegisterJobsSchema(const char* sql) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  JobsSchemas().push_back(sql);
}

bool Transaction(const std::function<bool()>& fn) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!g_db) return false;
  if (!sqlite3_get_autocommit(g_db)) return fn();  // nested: the outer one commits
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = fn();
  if (ok) ok = Exec("COMMIT");
  if (!ok) sqlite3_exec(g_db, "ROLLBACK", nullptr, nullptr, nullptr);
  return ok;
}

// A Windows path as the names of its folders and file below the root: first the folder of its
// drive or share ("c"; "unc", server, share), then its components, "." and ".." resolved inside
// that folder: "C:\.." is "C:\" as on Windows, so a path never leaves its drive or share, and
// the root's own files (the database, the spool folder) lie outside every drive. '/' is a
// backslash: "/x" is "\x" of drive C:. False for a path that names no drive or share.
static bool _DrivePath(std::string_view w, std::vector<std::string>& parts) {
  std::string s(w);
  for (char& c : s)
    if (c == '/') c = '\\';
  std::string rest;
  parts.clear();
  if (s.size() >= 2 && s[1] == ':' && std::isalpha((unsigned char)s[0])) {
    parts.push_back(std::string(1, (char)std::tolower((unsigned char)s[0])));
    rest = s.substr(2);
  } else if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
    // \\server\share\path -> ROOT/unc/server/share/path
    const size_t a = s.find('\\', 2);
    const size_t b = a == std::string::npos ? a : s.find('\\', a + 1);
    const std::string server = s.substr(2, a == std::string::npos ? a : a - 2);
    const std::string share = a == std::string::npos ? std::string() : s.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    for (const std::string& name : {server, share})
      if (name.empty() || name == "." || name == "..") return false;
    parts = {"unc", server, share};
    rest = b == std::string::npos ? std::string() : s.substr(b);
  } else if (!s.empty() && s[0] == '\\') {
    parts.push_back("c");
    rest = s;
  } else {
    return false;  // relative paths are not mapped
  }
  const size_t head = parts.size();
  for (size_t i = 0; i <= rest.size();) {
    size_t j = rest.find('\\', i);
    if (j == std::string::npos) j = rest.size();
    const std::string part = rest.substr(i, j - i);
    if (part == "..") {
      if (parts.size() > head) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  return true;
}

std::string MapPath(std::string_view w) {
  std::vector<std::string> parts;
  if (w.empty() || g_root.empty() || !_DrivePath(w, parts)) return {};
  // Windows names are case-insensitive: take an existing entry that differs only in case.
  fs::path cur = fs::path(g_root);
  for (const std::string& part : parts) {
    fs::path next = cur / part;
    std::error_code ec;
    if (!fs::exists(next, ec) && fs::is_directory(cur, ec)) {
      const std::string found = FindEntryNoCase(cur.string(), Lower(part));
      if (!found.empty()) next = cur / found;
    }
    cur = next;
  }
  return cur.string();
}

std::string UnmapPath(std::string_view host) {
  if (g_root.empty() || host.size() <= g_root.size() + 2 || host.compare(0, g_root.size(), g_root) != 0 ||
      host[g_root.size()] != '/')
    return std::string(host);
  std::string rest(host.substr(g_root.size() + 1));
  size_t slash = rest.find('/');
  std::string drive = rest.substr(0, slash);
  std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
  for (char& c : tail)
    if (c == '/') c = '\\';
  if (drive == "unc") return "\\" + tail;
  return std::string(1, (char)std::toupper((unsigned char)drive[0])) + ":" + (tail.empty() ? "\\" : tail);
}

}  // namespace qvp

using namespace qvp;

extern "C" {

const char* QvPlatformLastMessage(void) { return g_message.c_str(); }

BOOL QvPlatformBeginChange(void) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!g_db) {
    g_message = "no platform root is open";
    return FALSE;
  }
  if (!sqlite3_get_autocommit(g_db)) {
    g_message = "a change is already under way";
    return FALSE;
  }
  // A database opened read-only would take the lock and fail only at the first write.
  if (sqlite3_db_readonly(g_db, "main") == 1) {
    g_message = std::string("database error: ") + sqlite3_errstr(SQLITE_READONLY);
    return FALSE;
  }
  return Exec("BEGIN IMMEDIATE") ? TRUE : FALSE;
}

BOOL QvPlatformEndChange(BOOL commit) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!g_db || sqlite3_get_autocommit(g_db)) {
    g_message = "no change is under way";
    return FALSE;
  }
  if (commit && Exec("COMMIT")) return TRUE;
  const std::string why = g_message;
  sqlite3_exec(g_db, "ROLLBACK", nullptr, nullptr, nullptr);
  if (commit) g_message = why;
  return commit ? FALSE : TRUE;
}
const char* QvPlatformRoot(void) { return g_root.c_str(); }

void QvPlatformCloseRoot(void) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // A document left open (its program stopped on a failure) ends while its companion is
  // loaded and the database open.
  try {
    spl::DiscardOpenDocs();
  } catch (...) {
  }
  spl::ForgetLastJob();
  if (g_db) sqlite3_close(g_db);
  g_db = nullptr;
  if (g_tempRoot && !g_root.empty()) {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
  g_tempRoot = false;
  g_root.clear();
}

BOOL QvPlatformOpenRoot(const char* dir) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  QvPlatformCloseRoot();
  if (!dir || !*dir) {
    g_message = "no platform root given";
    return FALSE;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path abs = fs::absolute(dir, ec).lexically_normal();
  std::string root = abs.string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (!fs::is_directory(root, ec)) {
    g_message = "platform root " + root + " is not a directory";
    return FALSE;
  }
  std::string dbPath = root + "/platform.db";
  bool existed = fs::exists(dbPath, ec);
  if (!existed && fs::exists(root + "/platform.db-journal", ec)) {
    g_message = "platform database " + dbPath + " is missing but its journal is there; not starting afresh";
    return FALSE;
  }
  if (!existed && !_CreateDatabase(dbPath)) return FALSE;
  sqlite3* db = _OpenDatabase(dbPath);
  if (!db) return FALSE;
  g_db = db;
  if (!_AttachJobs(db, root)) {
    if (g_message.empty()) g_message = "cannot open the job records: " + _Sqlite(db, sqlite3_errcode(db));
    sqlite3_close(db);
    g_db = nullptr;
    return FALSE;
  }
  ++g_dbOpenings;
  g_root = root;
  if (sqlite3_db_readonly(db, "main") == 0) _RemoveDeadNewDatabases(root);
  g_message.clear();
  return TRUE;
}

BOOL QvPlatformOpenTempRoot(void) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvroot.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) {
    g_message = "cannot create a temporary root";
    return FALSE;
  }
  if (!QvPlatformOpenRoot(buf.data())) return FALSE;
  g_tempRoot = true;
  return TRUE;
}

BOOL QvPlatformMapPath(const char* windowsPath, char* hostPath, size_t capacity) {
  if (!windowsPath || !hostPath || !capacity) return FALSE;
  std::string p;
  try {
    p = MapPath(windowsPath);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (p.empty() || p.size() + 1 > capacity) return FALSE;
  std::memcpy(hostPath, p.c_str(), p.size() + 1);
  return TRUE;
}

}  // extern "C"
