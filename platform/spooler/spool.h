// Internals shared by the spooler's files: printer handles, the stored printer record and
// the packing of records with their strings into a caller's buffer.
#pragma once
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/kernel/internal.h"
#include "platform/registry/store.h"
#include "platform/spooler/spooler.h"

namespace qvp::spl {

constexpr const char16_t* kEnvironment = u"Windows NT x86";
constexpr const char16_t* kDriverDirectory = u"C:\\WINNT\\system32\\spool\\drivers\\w32x86";

struct UmdrvJob;  // the user-mode companion's state of a document (platform/outside)

// The document being spooled through a handle.
struct Doc {
  sqlite3_int64 job = 0;
  std::FILE* file = nullptr;
  std::string spoolPath;
  std::optional<std::u16string> output;
  DWORD pages = 0;
  bool inPage = false;
  long long bytes = 0;  // in the spool file
  DWORD error = 0;      // a write failed: the job is failed and takes no more bytes
  std::string cause;    // why, as a line for a person
  std::shared_ptr<UmdrvJob> umdrv;  // made by the first EngWritePrinter of the document
  ~Doc() {
    if (file) std::fclose(file);
  }
};

struct PrinterHandle : Object {
  sqlite3_int64 printer = 0;  // 0: the local print server
  ACCESS_MASK access = 0;
  std::string stamp;
  DWORD driverVersion = 0;  // 0: the platform's choice
  std::shared_ptr<Doc> doc;  // NULL: no document started
  std::string failure;       // why the last document failed, "" when it did not
  // The handle was last found good in this database (DbOpenings) at this change counter.
  uint64_t checkedIn = 0;
  uint32_t checkedAt = 0;
};

bool Administers(const PrinterHandle& h);

// Finds a printer handle of the open root; a handle of the print server is taken only when
// asked for. ERROR_SUCCESS or the error code.
DWORD Resolve(HANDLE h, std::shared_ptr<PrinterHandle>& out, bool serverToo);

// Ends the handle's document without output: the spool file is removed.
void DiscardDoc(PrinterHandle& h);

typedef std::optional<std::u16string> OptStr;

struct PrinterRow {
  sqlite3_int64 id = 0;
  std::u16string name;
  OptStr server, share, port, driver, comment, location, sepFile, printProcessor, datatype, parameters;
  DWORD attributes = 0, priority = 0, defaultPriority = 0, startTime = 0, untilTime = 0, status = 0;
  std::string devmode;  // dmSize + dmDriverExtra bytes, or empty
};
bool LoadPrinter(sqlite3_int64 id, PrinterRow& row);

OptStr ColumnStr(const Stmt& s, int c);
std::string Utf8(const std::u16string& w);
inline std::string Utf8(const WCHAR* w) { return Utf16ToUtf8(WideOrEmpty(w)); }

// Lays records and their variable parts (strings, device modes) into one caller's buffer:
// the records first, then the variable parts in order. Run once to measure (no buffer) and
// once to fill.
class Packer {
 public:
  Packer(LPBYTE buffer, size_t fixed) : base_(buffer), used_(fixed) {}
  LPWSTR Str(const OptStr& s) {
    if (!s) return nullptr;
    used_ = (used_ + 1) & ~(size_t)1;
    size_t bytes = (s->size() + 1) * sizeof(WCHAR);
    LPWSTR p = base_ ? (LPWSTR)(base_ + used_) : nullptr;
    if (p) std::memcpy(p, s->c_str(), bytes);
    used_ += bytes;
    return p;
  }
  LPWSTR Str(const std::u16string& s) { return Str(OptStr(s)); }
  void* Bytes(const std::string& b) {
    if (b.empty()) return nullptr;
    used_ = (used_ + 7) & ~(size_t)7;
    void* p = base_ ? base_ + used_ : nullptr;
    if (p) std::memcpy(p, b.data(), b.size());
    used_ += b.size();
    return p;
  }
  size_t used() const { return used_; }

 private:
  LPBYTE base_;
  size_t used_;
};

// The buffer protocol of the spooler's Get and Enum calls: measures with fill(nullptr), and
// when the buffer holds the result, fills it. FALSE with ERROR_INSUFFICIENT_BUFFER and
// *needed when it does not. An empty result needs no buffer.
template <class Fill>
BOOL GiveBuffer(LPBYTE buffer, DWORD size, LPDWORD needed, Fill&& fill) {
  size_t need = fill((LPBYTE) nullptr);
  if (need > 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *needed = (DWORD)need;
  if (need == 0) return TRUE;  // nothing to give: no buffer needed
  if (!buffer || size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(buffer, 0, need);
  fill(buffer);
  return TRUE;
}

// Runs a change in one transaction; the change reports its own error code.
DWORD Change(const std::function<DWORD()>& fn);

// Entry-point guard: the platform lock and no exception past the call.
template <class F>
auto Guarded(F&& f, decltype(f()) onThrow) -> decltype(f()) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  try {
    return f();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return onThrow;
  }
}

inline BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}
inline HANDLE FailHandle(DWORD err) {
  SetLastError(err);
  return nullptr;
}

bool SameText(std::u16string_view a, std::u16string_view b);

// The system's text of an errno value, starting lower case ("no space left on device").
std::string Reason(int e);
// The Windows error of an errno value.
DWORD ErrorOf(int e);
// Makes the new file that replaces target: TARGET.~PID[.K]SUFFIX in the same folder, made
// exclusively and never through a link, with the mode of the regular file it replaces. What
// processes that no longer run left under such names is removed first. The descriptor, and
// its name in tmp, or -1 with errno.
int NewFileBeside(const std::string& target, const std::string& suffix, std::string& tmp);
// Writes all bytes to a descriptor, counting them in done; a test fault of the kind
// (QV_FAULT_...) stops it at its limit as a full disk would.
bool WriteAll(int fd, const void* p, size_t n, long long& done, int kind);

// An output file being written, of a job or of a host command: a symbolic link is followed, a
// device or FIFO written in place, a regular or new file through a temporary file beside it
// (output.cpp). Each step returns false with the error and its cause; an output not finished
// leaves the target as it was.
struct Output {
  int fd = -1;
  std::string shown;  // the name a person gave
  std::string real;   // the file written
  std::string tmp;    // the temporary file of a regular one; "" when written in place
  bool fifo = false;  // written in place without blocking: each write waits a bounded time
  long long written = 0;
  DWORD error = ERROR_SUCCESS;
  std::string cause;
  // Opens the file for `path` (its folders made with makeFolders).
  bool Open(const std::string& path, const std::string& shownName, bool makeFolders);
  bool Write(const void* bytes, size_t n, int faultKind);
  // Closes it; record (may be empty) runs before a temporary file is renamed over the target.
  bool Finish(const std::function<bool()>& record);
  bool Fail(DWORD err, std::string why);
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();
};

}  // namespace qvp::spl
