// The printer-side cache of downloaded TrueType glyph bitmaps, as the driver mirrors it.
#pragma once
#include "platform/kernel/types.h"
#include "settings/sysdep.h"

struct TTCacheEntry {
  WORD wNumber;            // download number, fixed when the cache is configured
  TTCacheEntry* pNext;
  TTCacheEntry* pPrev;
  ULONG ulGlyph;           // glyph handle
  ULONG ulFontId;          // the font object's iUniq
  ULONG ulSize;            // bytes as downloaded
};

// A doubly linked queue of entries; head is the most recently used.
struct EntryQueue {
  TTCacheEntry* pHead;
  TTCacheEntry* pTail;
  TTCacheEntry* pCurrent;
  ULONG ulSpare;
};

struct TTCache {
  TTCacheEntry* pEntries;  // owned block (QvSysAlloc) of n + 2 entries; NULL without a cache
  ULONG ulBudget;          // bytes of printer memory the cache may fill
  ULONG ulMax;             // n: entries held at most
  ULONG ulUsed;
  ULONG ulBytes;
  EntryQueue bank;         // entries not in use
  EntryQueue queueA;       // held glyphs with handle bits 8-15 equal to 0
  EntryQueue queueB;       // held glyphs with handle bits 8-15 equal to 0x30
  EntryQueue queueC;       // all other held glyphs
};

// Frees the entry block and forgets every queue.
inline void QVFreeTTCache(TTCache* cache) {
  if (!cache) return;
  QvSysFree(cache->pEntries);
  *cache = TTCache{};
}
