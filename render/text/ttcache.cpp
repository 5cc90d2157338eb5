// The TrueType download cache of a document: its queues, its free bank, and its size from the
// printer's memory.
#include "render/core/pdev.h"

EntryQueue* CreateQueue(EntryQueue* queue) {
  if (!queue) return nullptr;
  *queue = EntryQueue{};
  return queue;
}

TTCacheEntry* InsertEntry(TTCacheEntry* entry, EntryQueue* queue) {
  if (!entry || !queue) return nullptr;
  TTCacheEntry* at = queue->pCurrent;
  if (!at) {
    // Into an empty queue (or behind its tail when nothing is current).
    entry->pPrev = queue->pTail;
    entry->pNext = nullptr;
    if (queue->pTail) queue->pTail->pNext = entry;
    else queue->pHead = entry;
    queue->pTail = entry;
  } else {
    entry->pNext = at;
    entry->pPrev = at->pPrev;
    if (at->pPrev) at->pPrev->pNext = entry;
    else queue->pHead = entry;
    at->pPrev = entry;
  }
  queue->pCurrent = entry;
  return entry;
}

TTCacheEntry* TakeEntry(TTCacheEntry* entry, EntryQueue* queue) {
  if (!queue || !queue->pHead) return nullptr;
  if (!entry) entry = queue->pCurrent;
  if (!entry) return nullptr;
  if (entry->pPrev) entry->pPrev->pNext = entry->pNext;
  else queue->pHead = entry->pNext;
  if (entry->pNext) entry->pNext->pPrev = entry->pPrev;
  else queue->pTail = entry->pPrev;
  if (queue->pCurrent == entry) queue->pCurrent = entry->pNext;
  entry->pNext = entry->pPrev = nullptr;
  return entry;
}

EntryQueue* ConfigBlankBank(TTCacheEntry* block, ULONG entrySize, ULONG count, EntryQueue* queue) {
  if (!block || entrySize < 13 || count == 0 || !queue || entrySize != sizeof(TTCacheEntry)) return nullptr;
  CreateQueue(queue);
  for (ULONG i = 0; i < count; ++i) {
    TTCacheEntry& e = block[i];
    e.wNumber = (WORD)(i + 1);
    e.pPrev = i ? &block[i - 1] : nullptr;
    e.pNext = i + 1 < count ? &block[i + 1] : nullptr;
  }
  queue->pHead = queue->pCurrent = &block[0];
  queue->pTail = &block[count - 1];
  return queue;
}

BOOL QVTTCResetCache(TTCache* cache) {
  if (!cache || !cache->pEntries) return FALSE;
  cache->ulUsed = 0;
  cache->ulBytes = 0;
  CreateQueue(&cache->queueA);
  CreateQueue(&cache->queueB);
  CreateQueue(&cache->queueC);
  return ConfigBlankBank(cache->pEntries, sizeof(TTCacheEntry), cache->ulMax + 2, &cache->bank) != nullptr;
}

ULONG QVTTCNumberCount(ULONG n) {
  if (n >= QV_TTC_RESERVED_B) return n + 3;
  if (n >= QV_TTC_RESERVED_A) return n + 2;
  return n;
}

WORD QVChangeCashNo(const TTCache* cache, WORD number) {
  if (!cache) return 0;
  if (number == QV_TTC_RESERVED_A) return (WORD)(cache->ulMax + 1);
  if (number == QV_TTC_RESERVED_B) return (WORD)(cache->ulMax + 2);
  return 0;
}

// The budget in bytes (signed: the memory may not cover the page).
static LONGLONG _Budget(const PageSettings& ps) {
  const LONGLONG P = (LONGLONG)ps.lPrintWidth * ps.lPrintHeight / 8;
  const LONGLONG M = ps.ulMemoryB, Bm = ps.ulMemory;
  const LONG X = ps.lResX, K = ps.lCacheClass;
  if (K == 4) return ((Bm - 6144 + (M - Bm) * 64 / 100 - 2 * (P / 1024)) / 3) * 1024;
  LONGLONG D = (M * 1024 - Bm * 1024) / 1024;
  LONGLONG C = D >= 31744 ? 0x8000 : D >= 15360 ? 0x4000 : D >= 7168 ? 0x2000 : D >= 3072 ? 0x1000 : 0;
  LONGLONG budget;
  if (K == 3) {
    LONGLONG R = (C / 1024) * 120 + (X == 300 ? 336 : 446);
    budget = (M * 1024 - R * 1024 - P) / 3;
  } else if (K == 2) {
    LONGLONG R = C / 2 + (X == 300 ? 390 : 500);
    budget = (M * 1024 - R * 1024 - P) / 3;
  } else {
    budget = (M * 1024 * 8 / 10 - P) / 3;
  }
  LONGLONG low = X == 300 ? 51200 : Bm >= 4096 ? 204800 : 102400;
  LONGLONG high = X == 300 ? 409600 : 1638400;
  return budget < low ? low : budget > high ? high : budget;
}

BOOL QVTTCSizeCache(PDEV* pdev) {
  if (!pdev) return FALSE;
  TTCache& c = pdev->ttc;
  const PageSettings& ps = pdev->page;
  LONGLONG budget = _Budget(ps);
  OverlayState& ovl = pdev->overlay;
  if (QVOvlIsPrint(&ovl, QV_OVL_ANY)) {
    if ((LONGLONG)ovl.dwFileSize > budget) ovl.dwPrintInline = 1;
    else budget -= ovl.dwFileSize;
  }
  ULONGLONG divisor = 176;
  if (ps.lResX >= 600) divisor *= 2;
  if (ps.lResY >= 600) divisor *= 2;
  ULONGLONG q = budget > 0 ? (ULONGLONG)budget / divisor : 0;
  // A budget below three entries' worth makes no cache.
  ULONG n = q > 32767 ? QV_TTC_MAX_ENTRIES : q > 2 ? (ULONG)(q - 2) : 0;
  QVFreeTTCache(&c);
  TTCacheEntry* block = n ? (TTCacheEntry*)QvSysAlloc((SIZE_T)(n + 2) * sizeof(TTCacheEntry)) : nullptr;
  if (block) {
    c.pEntries = block;
    c.ulBudget = (ULONG)budget;
    c.ulMax = n;
    if (QVTTCResetCache(&c)) return TRUE;
  }
  QVFreeTTCache(&c);
  pdev->font.ulFlags &= ~(ULONG)QV_FONT_TTCACHE;
  return FALSE;
}
