// Module loading over dlopen, and the resources each module carries in its image.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/modres.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {
// One object per loaded file or built-in image. refs counts the loads and starts at 1 for the load
// that made it; FreeLibrary releases the handle when refs reaches zero, and the destructor then
// calls dlclose.
struct Module : qvp::Object {
  void* dl = nullptr;            // NULL for built-in modules and the process
  std::string winPath;           // the path as the caller named it (or its Windows form)
  std::string hostPath;          // canonical host path, or "builtin:NAME"
  const QvModuleImage* image = nullptr;
  int refs = 1;
  ~Module() override {
    if (dl) dlclose(dl);
  }
};

// Host folders added by QvPlatformAddDllDirectory, searched in the order they were added, after
// the system folder.
std::vector<std::string>& SearchDirs() {
  static std::vector<std::string> v;
  return v;
}
// Built-in images keyed by lowercased file name; Load checks these before it searches for any
// file.
std::map<std::string, const QvModuleImage*>& Builtins() {
  static std::map<std::string, const QvModuleImage*> m;
  return m;
}
// Loaded modules by canonical host path.
std::map<std::string, HMODULE>& Loaded() {
  // Keys are the strings stored as Module::hostPath, which is how FreeLibrary finds the entry to
  // erase.
  static std::map<std::string, HMODULE> m;
  return m;
}

// Keeps the text after the last slash or backslash: "a\\b/c.dll" gives "c.dll".
std::string BaseName(const std::string& p) {
  size_t k = p.find_last_of("\\/");
  return k == std::string::npos ? p : p.substr(k + 1);
}

// The canonical host path of a module file: a name with a folder is a Windows path (resolved
// against the current directory, '/' a backslash), a host path only when the caller says so;
// a bare name is looked up in the system folder and the added folders.
std::string FindFile(const std::string& name, bool hostPath) {
  std::error_code ec;
  bool hasFolder = name.find_first_of("\\/") != std::string::npos;
  if (hostPath || hasFolder) {
    std::string host;
    if (hostPath) {
      host = name;
    } else {
      char full[MAX_PATH];
      DWORD n = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
      // A zero from GetFullPathNameA, or a path too long for MAX_PATH, leaves host empty, so the
      // module is reported as not found.
      if (n && n < sizeof full) host = qvp::MapPath(full);
    }
    // canonical resolves links, so one file named two ways shares one Loaded entry and one
    // reference count.
    if (!host.empty() && fs::is_regular_file(host, ec)) return fs::canonical(host, ec).string();
    return {};
  }
  std::vector<std::string> dirs;
  // The system folder is searched only while a root is open, because MapPath gives nothing without
  // one.
  if (!qvp::Root().empty()) dirs.push_back(qvp::MapPath("C:\\WINNT\\system32"));
  for (const auto& d : SearchDirs()) dirs.push_back(d);
  std::string want = qvp::Lower(name);
  for (const auto& d : dirs) {
    if (d.empty() || !fs::is_directory(d, ec)) continue;
    // The match ignores case: "KERNEL32.DLL" finds a file named "kernel32.dll".
    const std::string found = qvp::FindEntryNoCase(d, want);
    if (!found.empty()) return fs::canonical(fs::path(d) / found, ec).string();
  }
  return {};
}

// The process's own module is made once, on first use, with no image and no library, so
// GetProcAddress finds nothing in it and FreeLibrary refuses it.
HMODULE ProcessModule() {
  static HMODULE h = [] {
    auto m = std::make_shared<Module>();
    m->hostPath = "process";
    m->winPath = "C:\\WINNT\\system32\\printhost.exe";
    return (HMODULE)qvp::NewHandle(qvp::Kind::Module, m);
  }();
  return h;
}

// Runs entirely under the platform lock, including the attach call. Order: a built-in image by
// base name, then a file search; an already loaded key only gains a reference and gets no second
// attach; otherwise dlopen, read the image, register the module, then attach.
HMODULE Load(const std::string& name, bool hostPath) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  std::string base = qvp::Lower(BaseName(name));
  // Only host paths skip built-ins, so LoadLibraryA("D:\\any\\Foo.DLL") still returns a registered
  // built-in "foo.dll".
  auto bi = hostPath ? Builtins().end() : Builtins().find(base);
  std::string key;
  const QvModuleImage* image = nullptr;
  void* dl = nullptr;
  if (bi != Builtins().end()) {
    key = "builtin:" + base;
    image = bi->second;
  } else {
    key = FindFile(name, hostPath);
    if (key.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  auto it = Loaded().find(key);
  if (it != Loaded().end()) {
    auto m = qvp::Find<Module>(qvp::Kind::Module, it->second);
    // An entry whose handle is gone falls through to a fresh load, which then overwrites the
    // entry.
    if (m) {
      ++m->refs;
      return it->second;
    }
  }
  if (!image) {
    dl = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
      // A module found but not mapped or not given memory is no missing module.
      const char* why = dlerror();
      // "annot" matches both "Cannot" and "cannot" in the loader's message.
      const bool memory = why && (std::strstr(why, "failed to map segment") || std::strstr(why, "annot allocate memory"));
      qvp::SetMessage(why);
      if (memory) QvPlatformNoteMemoryRanOut();
      SetLastError(memory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    // A library without the image symbol still loads: it has no resources, and only its dlsym
    // names can be found.
    if (auto fn = (QvModuleImageFn)dlsym(dl, QV_MODULE_IMAGE_SYMBOL)) image = fn();
  }
  auto m = std::make_shared<Module>();
  m->dl = dl;
  m->hostPath = key;
  // Built-ins are named as if they sat in the system folder; files get their host path mapped back
  // to Windows form.
  m->winPath = image && !dl ? "C:\\WINNT\\system32\\" + BaseName(name) : qvp::UnmapPath(key);
  m->image = image;
  HMODULE h = (HMODULE)qvp::NewHandle(qvp::Kind::Module, m);
  // The module is registered before its entry runs, so lookups made during attach already find it.
  Loaded()[key] = h;
  // A module with no entry point counts as attached.
  if (image && image->entry && !image->entry((HINSTANCE)h, DLL_PROCESS_ATTACH, nullptr)) {
    // As on Windows, a refused attach is followed by the detach notification.
    image->entry((HINSTANCE)h, DLL_PROCESS_DETACH, nullptr);
    Loaded().erase(key);
    qvp::ReleaseHandle(qvp::Kind::Module, h);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return h;
}
}  // namespace

namespace qvp {
// A later registration under the same name replaces the earlier one; modules already loaded keep
// the image they took.
void RegisterBuiltinModule(const char* fileName, const QvModuleImage* image) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Builtins()[Lower(fileName)] = image;
}
// This is how resources reach a module's table; it gives null for an unknown handle and for a
// module without an image, such as the process.
const QvModuleImage* ModuleImage(HMODULE h) {
  auto m = Find<Module>(Kind::Module, h);
  return m ? m->image : nullptr;
}
}  // namespace qvp

extern "C" {

void QvPlatformAddDllDirectory(const char* hostDir) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // A null or empty folder is ignored; the same folder added twice is searched twice.
  if (hostDir && *hostDir) SearchDirs().push_back(hostDir);
}

HMODULE LoadLibraryA(LPCSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(path, false);
}

HMODULE LoadLibraryW(LPCWSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(qvp::Utf16ToUtf8(path), false);
}

BOOL FreeLibrary(HMODULE module) {
  std::shared_ptr<Module> m;
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    m = qvp::Find<Module>(qvp::Kind::Module, module);
    // The process's own module is known by its path: asking for its handle would make it.
    if (!m || m->hostPath == "process") {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Only the last release goes on. Its Loaded entry is erased under the lock, so a load made
    // after this point creates a fresh module.
    if (--m->refs > 0) return TRUE;
    Loaded().erase(m->hostPath);
  }
  // The detach call and the handle release run after the lock is dropped.
  if (m->image && m->image->entry) m->image->entry((HINSTANCE)module, DLL_PROCESS_DETACH, nullptr);
  qvp::ReleaseHandle(qvp::Kind::Module, module);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  auto m = qvp::Find<Module>(qvp::Kind::Module, module);
  // Ordinal lookups pass a small integer as the name; they are refused with ERROR_PROC_NOT_FOUND.
  if (!m || !name || IS_INTRESOURCE(name)) {
    SetLastError(m ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The image's export table is searched before dlsym, so an export name can map to any address,
  // whatever the symbol is called.
  if (m->image && m->image->exports)
    for (uint32_t i = 0; i < m->image->exportCount; ++i)
      if (std::strcmp(m->image->exports[i].name, name) == 0) return (FARPROC)m->image->exports[i].address;
  if (m->dl)
    if (void* p = dlsym(m->dl, name)) return (FARPROC)p;
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR name) {
  // A null name gives the process module and leaves the last error unchanged.
  if (!name) return ProcessModule();
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  std::string want = qvp::Lower(name);
  // A name containing a folder must equal the full Windows or host path, ignoring case; a bare
  // name is compared with the base of winPath, so "FOO.DLL" finds "C:\\WINNT\\system32\\foo.dll".
  bool full = want.find_first_of("\\/") != std::string::npos;
  for (const auto& [key, h] : Loaded()) {
    auto m = qvp::Find<Module>(qvp::Kind::Module, h);
    if (!m) continue;
    if (full ? (qvp::Lower(m->winPath) == want || qvp::Lower(m->hostPath) == want)
             : qvp::Lower(BaseName(m->winPath)) == want)
      return h;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return ProcessModule();
  return GetModuleHandleA(qvp::Utf16ToUtf8(name).c_str());
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity) {
  // A null module means the process itself.
  auto m = qvp::Find<Module>(qvp::Kind::Module, module ? module : ProcessModule());
  if (!m || !buffer || !capacity) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::string& p = m->winPath;
  // On truncation it copies capacity-1 characters, adds the terminator and returns capacity with
  // ERROR_INSUFFICIENT_BUFFER: a 10-character path with capacity 8 gives 7 characters and returns
  // 8.
  if (p.size() + 1 > capacity) {
    std::memcpy(buffer, p.data(), capacity - 1);
    buffer[capacity - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return capacity;
  }
  std::memcpy(buffer, p.c_str(), p.size() + 1);
  return (DWORD)p.size();
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD capacity) {
  auto m = qvp::Find<Module>(qvp::Kind::Module, module ? module : ProcessModule());
  if (!m || !buffer || !capacity) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Lengths here count UTF-16 units, so a path with non-ASCII characters returns fewer than its
  // UTF-8 byte count.
  std::u16string p = qvp::Utf8ToUtf16(m->winPath);
  if (p.size() + 1 > capacity) {
    std::memcpy(buffer, p.data(), (capacity - 1) * 2);
    buffer[capacity - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return capacity;
  }
  std::memcpy(buffer, p.c_str(), (p.size() + 1) * 2);
  return (DWORD)p.size();
}

}  // extern "C"

extern "C" HMODULE QvPlatformLoadHostLibrary(const char* hostPath) {
  // Only absolute host paths are accepted; a relative path fails with ERROR_INVALID_PARAMETER.
  if (!hostPath || hostPath[0] != '/') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(hostPath, true);
}

extern "C" void QvPlatformRegisterImage(const char* fileName, const QvModuleImage* image) {
  qvp::RegisterBuiltinModule(fileName, image);
}
