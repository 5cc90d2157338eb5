// printhost's allocations, noting every one that fails, with two test faults:
// QV_FAIL_ALLOCATION=N in the environment makes the N-th allocation through operator new after
// printhost starts fail (once), as when memory runs out, so that a test can reach every place
// that allocates; QV_FAIL_DRAWING_ALLOCATION=N does the same to the N-th allocation of the
// engine's drawing library (its malloc, calloc and realloc while the engine is inside it; not
// in the sanitizer build, whose runtime owns malloc).
#include <atomic>
#include <cstdlib>
#include <new>

#include "host/host.h"
#include "platform/engine/image.h"
#include "platform/platform.h"

#if !defined(__SANITIZE_ADDRESS__)
#define QV_DRAWING_FAULT 1
extern "C" void* __libc_malloc(std::size_t n);
extern "C" void* __libc_calloc(std::size_t count, std::size_t n);
extern "C" void* __libc_realloc(void* p, std::size_t n);
#endif

namespace {

#if QV_DRAWING_FAULT
// The drawing library's allocations: where the thread is (the engine says), and the ones still
// to go before the one that fails. Inside a call whose memory the engine made sure of, memory
// does not run out.
thread_local ULONG t_drawing = QV_DRAWING_OUTSIDE;
std::atomic<long long> g_drawingToFail{0};

void _DrawingScope(ULONG state) { t_drawing = state; }

bool _DrawingRefused() {
  if (t_drawing != QV_DRAWING_INSIDE || g_drawingToFail.load(std::memory_order_relaxed) <= 0) return false;
  return g_drawingToFail.fetch_sub(1, std::memory_order_relaxed) == 1;
}

// Memory for printhost's own allocations, never counted as the library's.
void* _Raw(std::size_t n) { return __libc_malloc(n); }
#else
void* _Raw(std::size_t n) { return std::malloc(n); }
#endif

// 0: no fault; else the allocations still to go before the one that fails.
std::atomic<long long> g_toFail{0};
std::atomic<bool> g_read{false};
std::atomic<bool> g_ranOut{false};  // an allocation failed since printhost started

bool _Refused() {
  if (!g_read.load(std::memory_order_relaxed)) return false;
  long long left = g_toFail.load(std::memory_order_relaxed);
  if (left <= 0) return false;
  return g_toFail.fetch_sub(1, std::memory_order_relaxed) == 1;
}

void* _Noted(void* p) {
  if (!p) {
    g_ranOut.store(true, std::memory_order_relaxed);
    QvPlatformNoteMemoryRanOut();
  }
  return p;
}

void* _Alloc(std::size_t n) {
  if (_Refused()) return _Noted(nullptr);
  return _Noted(_Raw(n ? n : 1));
}

void* _AllocAligned(std::size_t n, std::align_val_t a) {
  if (_Refused()) return _Noted(nullptr);
  std::size_t align = (std::size_t)a < sizeof(void*) ? sizeof(void*) : (std::size_t)a;
  void* p = nullptr;
  return _Noted(::posix_memalign(&p, align, n ? n : 1) == 0 ? p : nullptr);
}

void* _OrThrow(void* p) {
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace host {
// Arms the test fault from the environment (once printhost's own start is behind it).
void ArmAllocationFault() {
  const char* v = std::getenv("QV_FAIL_ALLOCATION");
  if (v && *v) g_toFail.store(std::strtoll(v, nullptr, 10));
  g_read.store(true);
#if QV_DRAWING_FAULT
  const char* d = std::getenv("QV_FAIL_DRAWING_ALLOCATION");
  if (d && *d) {
    g_drawingToFail.store(std::strtoll(d, nullptr, 10));
    QvEngSetDrawingLibraryScope(_DrawingScope);
  }
#endif
}

bool MemoryRanOut() { return g_ranOut.load(std::memory_order_relaxed) || QvPlatformMemoryRanOut(); }
}  // namespace host

void* operator new(std::size_t n) { return _OrThrow(_Alloc(n)); }
void* operator new[](std::size_t n) { return _OrThrow(_Alloc(n)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return _Alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return _Alloc(n); }
void* operator new(std::size_t n, std::align_val_t a) { return _OrThrow(_AllocAligned(n, a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return _OrThrow(_AllocAligned(n, a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return _AllocAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return _AllocAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

#if QV_DRAWING_FAULT
// The C allocator as glibc's, with the drawing library's test fault: a refused allocation is
// not noted here, so that the engine must see it for itself.
extern "C" void* malloc(std::size_t n) { return _DrawingRefused() ? nullptr : __libc_malloc(n); }
extern "C" void* calloc(std::size_t count, std::size_t n) { return _DrawingRefused() ? nullptr : __libc_calloc(count, n); }
extern "C" void* realloc(void* p, std::size_t n) { return _DrawingRefused() ? nullptr : __libc_realloc(p, n); }
#endif
