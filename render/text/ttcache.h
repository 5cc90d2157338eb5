// The printer-side cache of downloaded TrueType glyph bitmaps, as the driver mirrors it.
#pragma once
#include "platform/kernel/types.h"
#include "platform/engine/text.h"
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

struct PDEV;
struct OutputChannel;
struct PageSettings;

// Download numbers the printer reserves: they are never handed out as such.
constexpr WORD QV_TTC_RESERVED_A = 1010;
constexpr WORD QV_TTC_RESERVED_B = 1020;
constexpr ULONG QV_TTC_MAX_ENTRIES = 32758;

// The queues: clear, insert in front of the current entry, take out.
EntryQueue* CreateQueue(EntryQueue* queue);
TTCacheEntry* InsertEntry(TTCacheEntry* entry, EntryQueue* queue);
// A NULL entry takes the current one; NULL for an empty queue.
TTCacheEntry* TakeEntry(TTCacheEntry* entry, EntryQueue* queue);
// Numbers count entries of the block 1..count and links them into the queue in block order;
// NULL for no block, an entry size below 13 or a count of 0.
EntryQueue* ConfigBlankBank(TTCacheEntry* block, ULONG entrySize, ULONG count, EntryQueue* queue);

// Sizes and builds the cache of a document (its budget from the printer's memory, the page and
// the resolution; a form overlay held in printer memory takes its share or is sent inline).
// Without a block the cache flag is cleared and text goes out uncached. 1 with a cache.
BOOL QVTTCSizeCache(PDEV* pdev);
// 1 when two devices size the cache with the same budget and entry count (their sheets,
// resolutions, memory and overlays agree): a reset device takes over the old one's cache only then.
BOOL QVTTCSameSize(const PDEV* a, const PDEV* b);
// Empties the cache: counters cleared, queues re-created, every entry back in the free bank.
// 0 when the bank cannot be built (the caller then drops the cache).
BOOL QVTTCResetCache(TTCache* cache);
// The number of download numbers the printer keeps for a cache of n entries (the reserved
// numbers skipped).
ULONG QVTTCNumberCount(ULONG n);
// The number that stands in for a reserved download number (1010 or 1020); 0 for any other.
WORD QVChangeCashNo(const TTCache* cache, WORD number);

// Drops every held glyph in the printer and empties the cache (for a cache the job gives up
// while the printer would keep its glyphs, and at each page end of a binding layout). 0 when
// the bank cannot be built again.
BOOL QVTTCDropAll(TTCache* cache, OutputChannel* channel);

// ---- Glyph output

// Prints the glyph held for handle of font pfo ("%ddbI") and makes it the most recently used:
// 1, or 0 when the cache does not hold it.
BOOL QVTTCOutputCachedChar(OutputChannel* channel, TTCache* cache, HGLYPH handle, FONTOBJ* pfo);
// Evicts the least recently used glyphs (queue C first, then A, then B), dropping each in the
// printer, until a glyph of size bytes fits: 1, or 0 when even an empty cache cannot take it.
BOOL QVTTCThrowAwaySomeOne(TTCache* cache, OutputChannel* channel, ULONG size);
// Downloads one glyph of size bytes (its run-length code when compressed, else rows of
// bytesPerRow bytes) under the number of a free entry and prints it. 0 when the cache cannot
// take it (nothing is sent then).
BOOL QVTTCCacheDrawCharactor(const PageSettings* page, TTCache* cache, OutputChannel* channel, FONTOBJ* pfo,
                             HGLYPH handle, const BYTE* bits, ULONG bytesPerRow, ULONG width, ULONG height,
                             ULONG size, BOOL compressed);
// The glyph images of a run, each at its own position: printed from the cache, downloaded, or
// sent inline as bit-image strips. FALSE when a glyph cannot be had from the engine.
BOOL QVTTImageOut(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo);
// The same at the string's fixed increment from the current point, each glyph in a frame of
// "1mP" and "1;0cP".
BOOL QVFixedTTImageOut(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro);
