// Zero-filled global, local and heap memory with failure injection.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "platform/platform.h"

namespace {
// Kept per thread, so a failing call on one thread never changes what GetLastError reports on
// another.
thread_local DWORD t_lastError = 0;
thread_local DWORD t_lastFailure = 0;  // the last error code a failing call set
// How many allocations may still succeed before injected failures start: negative means no limit,
// zero makes every following allocation fail; QvPlatformFailAllocAfter sets it and AllowAlloc
// counts it down under the platform lock.
int g_failAfter = -1;

// Every block carries its size in a header so that GlobalSize works.
struct alignas(16) BlockHeader {
  // The size the caller asked for: a zero-byte request allocates one byte, but GlobalSize still
  // reports 0.
  size_t size;
  // HeaderOf accepts a pointer only while this holds kMagic; RawFree clears it before freeing.
  uint32_t magic;
};
constexpr uint32_t kMagic = 0x51564D42;  // "QVMB"

// With g_failAfter at 2, the next two calls succeed and every later one fails until it is set
// again.
bool AllowAlloc() {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  if (g_failAfter < 0) return true;
  if (g_failAfter == 0) return false;
  --g_failAfter;
  return true;
}

std::atomic<bool> g_ranOut{false};  // an allocation found no memory

// Sizes above 0x7FFFFFFF fail at once, before the injection budget is used and without setting
// g_ranOut; calloc zero-fills every block, so the zero-init flags need no handling.
void* RawAlloc(size_t bytes) {
  if (bytes > (size_t)0x7FFFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* h = AllowAlloc() ? (BlockHeader*)std::calloc(1, sizeof(BlockHeader) + (bytes ? bytes : 1)) : nullptr;
  if (!h) {
    g_ranOut.store(true, std::memory_order_relaxed);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  h->size = bytes;
  h->magic = kMagic;
  // The caller gets the address just past the header; the header is 16 bytes, so that address
  // keeps calloc's alignment.
  return h + 1;
}

BlockHeader* HeaderOf(void* p) {
  if (!p) return nullptr;
  auto* h = (BlockHeader*)p - 1;
  return h->magic == kMagic ? h : nullptr;
}

void RawFree(void* p) {
  BlockHeader* h = HeaderOf(p);
  if (!h) return;
  h->magic = 0;
  std::free(h);
}

// Each heap records its own blocks, so HeapFree refuses a block from another heap, and destroying
// a heap frees every block still in it.
struct Heap : qvp::Object {
  std::set<void*> blocks;
  ~Heap() override {
    for (void* p : blocks) RawFree(p);
  }
};
}  // namespace

namespace qvp {
void* AllocZero(size_t bytes) { return RawAlloc(bytes); }
}  // namespace qvp

extern "C" {

DWORD GetLastError(void) { return t_lastError; }
// Only nonzero codes go into t_lastFailure, so clearing the error with 0 does not erase the
// failure that QvPlatformLastFailure reports.
void SetLastError(DWORD code) {
  t_lastError = code;
  if (code) t_lastFailure = code;
}

DWORD QvPlatformLastFailure(BOOL clear) {
  const DWORD code = t_lastFailure;
  if (clear) t_lastFailure = 0;
  return code;
}

BOOL QvPlatformMemoryRanOut(void) { return g_ranOut.load(std::memory_order_relaxed) ? TRUE : FALSE; }
void QvPlatformNoteMemoryRanOut(void) { g_ranOut.store(true, std::memory_order_relaxed); }

void QvPlatformFailAllocAfter(int n) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  g_failAfter = n;
}

// Flags are ignored: every block is fixed and zero-filled, so the handle is also the address.
HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) { return RawAlloc(bytes); }
HGLOBAL GlobalFree(HGLOBAL mem) {
  // A non-null pointer without a valid header is handed back with ERROR_INVALID_HANDLE; null and
  // freed blocks give null.
  if (mem && !HeaderOf(mem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  RawFree(mem);
  return nullptr;
}
LPVOID GlobalLock(HGLOBAL mem) { return HeaderOf(mem) ? mem : nullptr; }
// Nothing is ever locked, so unlocking always reports FALSE.
BOOL GlobalUnlock(HGLOBAL) { return FALSE; }
SIZE_T GlobalSize(HGLOBAL mem) {
  BlockHeader* h = HeaderOf(mem);
  return h ? h->size : 0;
}
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
HLOCAL LocalFree(HLOCAL mem) { return GlobalFree(mem); }

HANDLE GetProcessHeap(void) {
  // Made once, on the first call; HeapDestroy refuses to destroy it.
  static HANDLE h = qvp::NewHandle(qvp::Kind::Heap, std::make_shared<Heap>());
  return h;
}
HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) {
  // Creating a heap counts against injected failures like an allocation, but it does not set
  // g_ranOut.
  if (!AllowAlloc()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return qvp::NewHandle(qvp::Kind::Heap, std::make_shared<Heap>());
}
BOOL HeapDestroy(HANDLE heap) {
  if (heap == GetProcessHeap()) return FALSE;
  return qvp::ReleaseHandle(qvp::Kind::Heap, heap) ? TRUE : FALSE;
}
LPVOID HeapAlloc(HANDLE heap, DWORD, SIZE_T bytes) {
  auto h = qvp::Find<Heap>(qvp::Kind::Heap, heap);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = RawAlloc(bytes);
  if (p) {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    h->blocks.insert(p);
  }
  return p;
}
BOOL HeapFree(HANDLE heap, DWORD, LPVOID mem) {
  auto h = qvp::Find<Heap>(qvp::Kind::Heap, heap);
  if (!h || !mem) return FALSE;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // erase gives 0 for a block this heap does not hold, and that block is left alone.
  if (!h->blocks.erase(mem)) return FALSE;
  RawFree(mem);
  return TRUE;
}

}  // extern "C"
