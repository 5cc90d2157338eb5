// Engine services for drivers: tagged memory, semaphores, modules and resources, the
// spooler's printer, driver, data and form calls, code pages and the last error.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/engine/internal.h"
#include "platform/outside/umdrv.h"
#include "platform/spooler/spooler.h"

namespace {

// Every engine memory block carries a header with its tag and kind.
struct alignas(16) MemHeader {
  uint32_t magic;
  uint32_t tag;
  uint32_t kind;
  uint32_t reserved;
  // Fields add up to 24 bytes, and alignas(16) pads the header to 32, so the block handed out (h +
  // 1) starts 32 bytes into the allocation at a 16-byte boundary offset.
  uint64_t size;
};
constexpr uint32_t kMemMagic = 0x4D454751;  // "QGEM"
enum : uint32_t { kKernelMem = 1, kUserMem = 2 };

// Live block count per tag, read and written only under qvp::Lock(); a tag is erased when its
// count reaches zero, so QvEngTaggedBlocks reports 0 for it.
std::map<ULONG, long>& Tags() {
  static std::map<ULONG, long> m;
  return m;
}
// Live blocks indexed by kind (kKernelMem 1, kUserMem 2); slot 0 is never used.
long g_mem[3] = {0, 0, 0};

PVOID _Alloc(uint64_t bytes, ULONG tag, uint32_t kind) {
  // Keeps header plus request within 0x7FFFFFFF; for example a request of 0x7FFFFFF0 bytes plus
  // the 32-byte header would exceed it and is refused.
  if (bytes > 0x7FFFFFFFu - sizeof(MemHeader)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* h = (MemHeader*)qvp::AllocZero(sizeof(MemHeader) + (size_t)bytes);
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  h->magic = kMemMagic;
  h->tag = tag;
  h->kind = kind;
  h->size = bytes;
  // Same recursive lock as _Free, QvEngTaggedBlocks and QvEngGetCounts, so tag and kind counts
  // change together.
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  ++Tags()[tag];
  ++g_mem[kind];
  return h + 1;
}

void _Free(PVOID p, uint32_t kind) {
  if (!p) return;
  // The caller's pointer is the one _Alloc returned, one header past the allocation start.
  auto* h = (MemHeader*)p - 1;
  // A block of the other allocator, or no engine block at all, is left alone.
  if (h->magic != kMemMagic || h->kind != kind) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    auto it = Tags().find(h->tag);
    if (it != Tags().end() && --it->second == 0) Tags().erase(it);
    --g_mem[kind];
  }
  h->magic = 0;
  GlobalFree(h);
}

struct Semaphore : qvp::Object {
  std::recursive_mutex m;
  // Counts acquisitions; the mutex is recursive, so one thread may acquire repeatedly and each
  // acquire needs its own release.
  std::atomic<int> held{0};
  Semaphore() { ++qve::Live().semaphores; }
  ~Semaphore() override { --qve::Live().semaphores; }
};

std::shared_ptr<Semaphore> _FindSemaphore(HSEMAPHORE h) {
  if (!h) return nullptr;
  return qvp::Find<Semaphore>(qvp::Kind::Any, (HANDLE)h);
}

// Converts the longest head of the srcLen source units whose conversion fits the output
// (convert(n) > 0) and returns the units written; the whole source is tried first.
template <class F>
INT _LongestHead(INT srcLen, F convert) {
  // One conversion of the whole source; only when it does not fit does the search below run.
  INT got = convert(srcLen);
  if (got > 0) return got;
  INT lo = 0, hi = srcLen;  // a head of lo units fits, one of hi units does not
  // Binary search keeping lo fitting and hi failing; e.g. srcLen 10 where heads up to 6 fit: mid 5
  // fits (lo 5), mid 7 fails (hi 7), mid 6 fits (lo 6), stop.
  while (hi - lo > 1) {
    INT mid = lo + (hi - lo) / 2;
    if (convert(mid) > 0) lo = mid;
    else hi = mid;
  }
  // The last trial may have been a failing one, so lo is converted again to leave its output in
  // the buffer; a lo of 0 writes nothing.
  got = lo > 0 ? convert(lo) : 0;
  return got > 0 ? got : 0;
}

// The OEM code page that goes with an ANSI code page.
USHORT _OemOf(UINT acp) { return acp == 932 ? 932 : 437; }

}  // namespace

extern "C" {

// ---- Memory
PVOID EngAllocMem(ULONG, ULONG MemSize, ULONG Tag) { return _Alloc(MemSize, Tag, kKernelMem); }
void EngFreeMem(PVOID Mem) { _Free(Mem, kKernelMem); }
PVOID EngAllocUserMem(SIZE_T cj, ULONG Tag) { return _Alloc(cj, Tag, kUserMem); }
void EngFreeUserMem(PVOID pv) { _Free(pv, kUserMem); }

ULONG QvEngTaggedBlocks(ULONG tag) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // Tag 0 means all live blocks of both kinds.
  if (tag == 0) return (ULONG)(g_mem[kKernelMem] + g_mem[kUserMem]);
  auto it = Tags().find(tag);
  return it == Tags().end() ? 0 : (ULONG)it->second;
}

void QvEngGetCounts(QvEngCounts* counts) {
  if (!counts) return;
  qve::LiveCounts& c = qve::Live();
  counts->surfaces = (ULONG)c.surfaces.load();
  counts->lockedSurfaces = qve::LockedSurfaceCount();
  counts->palettes = (ULONG)c.palettes.load();
  counts->semaphores = (ULONG)c.semaphores.load();
  {
    // The block counters are plain longs guarded by the lock; the other counts are atomics loaded
    // one by one, so the set is not one snapshot.
    std::lock_guard<std::recursive_mutex> g(qvp::Lock());
    counts->memBlocks = (ULONG)g_mem[kKernelMem];
    counts->userMemBlocks = (ULONG)g_mem[kUserMem];
  }
  counts->devices = (ULONG)c.devices.load();
  counts->dcs = (ULONG)c.dcs.load();
  counts->drivers = (ULONG)c.drivers.load();
  counts->fonts = (ULONG)c.fonts.load();
}

// ---- Semaphores
HSEMAPHORE EngCreateSemaphore(void) {
  auto s = qve::New<Semaphore>();
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return (HSEMAPHORE)qvp::NewHandle(qvp::Kind::Any, s);
}

void EngAcquireSemaphore(HSEMAPHORE hsem) {
  auto s = _FindSemaphore(hsem);
  if (!s) return;
  s->m.lock();
  ++s->held;
}

void EngReleaseSemaphore(HSEMAPHORE hsem) {
  auto s = _FindSemaphore(hsem);
  // A release with no acquisition outstanding is ignored rather than unlocking a mutex that is not
  // held.
  if (!s || s->held <= 0) return;
  --s->held;
  s->m.unlock();
}

void EngDeleteSemaphore(HSEMAPHORE hsem) {
  auto s = _FindSemaphore(hsem);
  // A semaphore still held is not destroyed under its holder.
  if (!s || s->held > 0) return;
  // s still holds a reference until return, so the destructor (and its semaphore count decrement)
  // runs no earlier than that.
  qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)hsem);
}

// ---- Modules and resources
HANDLE EngLoadModule(LPWSTR pwsz) { return (HANDLE)LoadLibraryW(pwsz); }

void EngFreeModule(HANDLE h) {
  if (h) FreeLibrary((HMODULE)h);
}

PVOID EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize) {
  // Cleared first so every failing path reports a size of 0.
  if (pulSize) *pulSize = 0;
  HMODULE m = (HMODULE)h;
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(iName), MAKEINTRESOURCEW(iType));
  if (!r) return nullptr;
  PVOID p = LockResource(LoadResource(m, r));
  if (p && pulSize) *pulSize = SizeofResource(m, r);
  return p;
}

// ---- Spooler
BOOL EngGetPrinter(HANDLE hPrinter, DWORD dwLevel, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return GetPrinterW(hPrinter, dwLevel, pPrinter, cbBuf, pcbNeeded);
}

DWORD EngGetPrinterData(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                        LPDWORD pcbNeeded) {
  return GetPrinterDataW(hPrinter, pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD EngSetPrinterData(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  return SetPrinterDataW(hPrinter, pValueName, Type, pData, cbData);
}

BOOL EngGetPrinterDriver(HANDLE hPrinter, LPWSTR pEnvironment, DWORD dwLevel, BYTE* lpbDrvInfo, DWORD cbBuf,
                         DWORD* pcbNeeded) {
  return GetPrinterDriverW(hPrinter, pEnvironment, dwLevel, lpbDrvInfo, cbBuf, pcbNeeded);
}

BOOL EngEnumForms(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                  LPDWORD pcReturned) {
  return EnumFormsW(hPrinter, Level, pForm, cbBuf, pcbNeeded, pcReturned);
}

BOOL EngGetForm(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded) {
  return GetFormW(hPrinter, pFormName, Level, pForm, cbBuf, pcbNeeded);
}

// The stream passes the user-mode companion, which executes its in-band records.
BOOL EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  return QvUmdrvWritePrinter(hPrinter, pBuf, cbBuf, pcWritten);
}

// ---- Code pages
void EngGetCurrentCodePage(PUSHORT OemCodePage, PUSHORT AnsiCodePage) {
  UINT acp = GetACP();
  if (OemCodePage) *OemCodePage = _OemOf(acp);
  if (AnsiCodePage) *AnsiCodePage = (USHORT)acp;
}

void EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString, PULONG BytesInUnicodeString,
                            PCHAR MultiByteString, ULONG BytesInMultiByteString) {
  ULONG done = 0;
  // Capacity in wide characters: 10 output bytes give 5; an odd final byte is not used.
  INT cap = (INT)std::min<ULONG>(MaxBytesInUnicodeString / 2, 0x3FFFFFFF);
  if (UnicodeString && MultiByteString && cap && BytesInMultiByteString) {
    INT srcLen = (INT)std::min<ULONG>(BytesInMultiByteString, 0x7FFFFFFF);
    INT got = _LongestHead(srcLen, [&](INT n) {
      return MultiByteToWideChar(CP_ACP, 0, MultiByteString, n, UnicodeString, cap);
    });
    // Wide characters written, reported as bytes.
    done = (ULONG)got * 2;
  }
  if (BytesInUnicodeString) *BytesInUnicodeString = done;
}

void EngUnicodeToMultiByteN(PCHAR MultiByteString, ULONG MaxBytesInMultiByteString,
                            PULONG BytesInMultiByteString, PWSTR UnicodeString, ULONG BytesInUnicodeString) {
  ULONG done = 0;
  // The output capacity is in bytes, so the result below is already a byte count.
  INT cap = (INT)std::min<ULONG>(MaxBytesInMultiByteString, 0x7FFFFFFF);
  // At least one whole wide character (2 bytes) of source is needed.
  if (MultiByteString && UnicodeString && cap && BytesInUnicodeString >= 2) {
    // Source length in wide characters; an odd trailing byte is dropped.
    INT srcLen = (INT)std::min<ULONG>(BytesInUnicodeString / 2, 0x3FFFFFFF);
    done = (ULONG)_LongestHead(srcLen, [&](INT n) {
      return WideCharToMultiByte(CP_ACP, 0, UnicodeString, n, MultiByteString, cap, nullptr, nullptr);
    });
  }
  if (BytesInMultiByteString) *BytesInMultiByteString = done;
}

// ---- Errors
void EngSetLastError(ULONG iError) { SetLastError(iError); }
ULONG EngGetLastError(void) { return GetLastError(); }

}  // extern "C"
