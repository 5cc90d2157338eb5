// Shared internals of the stand-in platform (never included by the driver).
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/kernel/types.h"

struct sqlite3;
struct QvModuleImage;

namespace qvp {

// ---- Handle tables: every platform object handed out as a HANDLE lives here.
enum class Kind { Module, File, FindFile, Mapping, Heap, Key, Printer, Process, Thread, Any };

struct Object {
  virtual ~Object() = default;
};

HANDLE NewHandle(Kind kind, std::shared_ptr<Object> obj);
std::shared_ptr<Object> FindHandle(Kind kind, HANDLE h);
// The name of an entry of the folder that is `lower` in lower case; "" when none (read entry by
// entry, so that a failed allocation throws as it does elsewhere, never ends the program).
std::string FindEntryNoCase(const std::string& folder, const std::string& lower);
// The objects of every open handle of the kind.
std::vector<std::shared_ptr<Object>> HandlesOf(Kind kind);
template <class T>
std::shared_ptr<T> Find(Kind kind, HANDLE h) {
  return std::dynamic_pointer_cast<T>(FindHandle(kind, h));
}
// Removes the handle; the object dies with its last reference.
bool ReleaseHandle(Kind kind, HANDLE h);

// ---- Text
std::string Utf16ToUtf8(std::u16string_view w);
std::u16string Utf8ToUtf16(std::string_view s);
std::u16string WideOrEmpty(const WCHAR* w);
std::string Lower(std::string_view s);

// ---- Root and database
// The database of the open root, or nullptr (the call then fails with ERROR_CANTOPEN).
sqlite3* Db();
// Counts the databases Db() has given: it changes whenever another one is open.
uint64_t DbOpenings();
const std::string& Root();
// Runs fn inside one transaction; commits when fn returns true, rolls back otherwise.
bool Transaction(const std::function<bool()>& fn);
// Schemas are registered by each service and created when a root opens.
void RegisterSchema(const char* sql);
// Schemas of the job records' database, attached as "jobs" (its tables are named jobs.NAME).
void RegisterJobsSchema(const char* sql);
// Maps a Windows path to a host path under the root ("C:\\A\\b" -> ROOT/c/A/b); a host path
// (starting with '/') is kept. Empty result when it cannot be mapped.
std::string MapPath(std::string_view windowsPath);
// The reverse for paths under the root; others are returned unchanged.
std::string UnmapPath(std::string_view hostPath);

// Serialises all platform state.
std::recursive_mutex& Lock();

// ---- Memory used by the platform itself for blocks handed to callers
void* AllocZero(size_t bytes);  // respects the failure injection

// A transient message about the last root failure, for the host.
void SetMessage(std::string msg);
const std::string& Message();
namespace spl {
// Removes the kept spool file of the last finished job (the root closes).
void ForgetLastJob();
// Ends the documents still open on printer handles (as AbortPrinter does), before the root
// closes or the program ends.
void DiscardOpenDocs();
// Why the printer handle's document (or the last one it ended) failed; "" when it did not.
std::string JobFailure(HANDLE printer);
}  // namespace spl

}  // namespace qvp

namespace qvp {
// Stand-ins for outside DLLs that the driver loads by name live inside the platform: a
// LoadLibrary of such a name (any folder, any case) gives a module with this image.
void RegisterBuiltinModule(const char* fileName, const ::QvModuleImage* image);
}  // namespace qvp

namespace qvp {
const ::QvModuleImage* ModuleImage(HMODULE h);
}  // namespace qvp
