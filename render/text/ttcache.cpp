// The TrueType download cache of a document: its queues, its free bank, and its size from the
// printer's memory.
#include <cstdint>

#include "render/core/cmdtemplates.h"
#include "render/core/pageimage.h"
#include "render/core/pdev.h"
#include "render/text/textout.h"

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
  if (!cache || (number != QV_TTC_RESERVED_A && number != QV_TTC_RESERVED_B)) return 0;
  // The first (for 1010) or second (for 1020) number above the entries that is not reserved
  // itself: n + 1 and n + 2, but past 1020 when n + 1 is 1020.
  ULONG v = cache->ulMax, k = number == QV_TTC_RESERVED_A ? 1 : 2;
  while (k) {
    ++v;
    if (v != QV_TTC_RESERVED_A && v != QV_TTC_RESERVED_B) --k;
  }
  return (WORD)v;
}

// The budget in bytes (signed: the memory may not cover the page). The page the printer holds
// is the sheet fed at the resolution in force, whatever a layout puts on it.
static LONGLONG _Budget(const PageSettings& ps) {
  const BOOL sheet = ps.lSheetWidth > 0 && ps.lSheetHeight > 0;
  const LONGLONG P = sheet ? (LONGLONG)ps.lSheetWidth * ps.lSheetHeight / 8 : (LONGLONG)ps.lPrintWidth * ps.lPrintHeight / 8;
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

// The budget and the entry count of a device's cache; inlineOverlay is set when a form overlay
// held in printer memory is larger than the budget (it then takes nothing off).
static void _Plan(const PDEV* pdev, LONGLONG* budgetOut, ULONG* entries, BOOL* inlineOverlay) {
  const PageSettings& ps = pdev->page;
  LONGLONG budget = _Budget(ps);
  const OverlayState& ovl = pdev->overlay;
  *inlineOverlay = FALSE;
  if (QVOvlIsPrint(&ovl, QV_OVL_ANY)) {
    if ((LONGLONG)ovl.dwFileSize > budget) *inlineOverlay = TRUE;
    else budget -= ovl.dwFileSize;
  }
  ULONGLONG divisor = 176;
  if (ps.lResX >= 600) divisor *= 2;
  if (ps.lResY >= 600) divisor *= 2;
  ULONGLONG q = budget > 0 ? (ULONGLONG)budget / divisor : 0;
  // A budget below three entries' worth makes no cache.
  *entries = q > 32767 ? QV_TTC_MAX_ENTRIES : q > 2 ? (ULONG)(q - 2) : 0;
  *budgetOut = budget;
}

BOOL QVTTCSameSize(const PDEV* a, const PDEV* b) {
  if (!a || !b) return FALSE;
  LONGLONG budgetA = 0, budgetB = 0;
  ULONG nA = 0, nB = 0;
  BOOL inlineA = FALSE, inlineB = FALSE;
  _Plan(a, &budgetA, &nA, &inlineA);
  _Plan(b, &budgetB, &nB, &inlineB);
  return nA == nB && budgetA == budgetB;
}

BOOL QVTTCSizeCache(PDEV* pdev) {
  if (!pdev) return FALSE;
  TTCache& c = pdev->ttc;
  LONGLONG budget = 0;
  ULONG n = 0;
  BOOL inlineOverlay = FALSE;
  _Plan(pdev, &budget, &n, &inlineOverlay);
  if (inlineOverlay) pdev->overlay.dwPrintInline = 1;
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

// ---- Glyph output

static constexpr ULONG _MAX_GLYPH = 0xFFFF;   // a cached glyph is smaller
static constexpr ULONG _RLE_SAVING = 8;       // compressed only when that saves more
static constexpr LONG _MIN_COMPRESS_ROWS = 36;

// The held-glyph queue of a handle, by its bits 8-15.
static EntryQueue* _QueueOf(TTCache* cache, HGLYPH handle) {
  ULONG second = (handle >> 8) & 0xFF;
  if (second == 0) return &cache->queueA;
  if (second == 0x30) return &cache->queueB;
  return &cache->queueC;
}

// The number sent for an entry: the reserved numbers are replaced.
static LONG _Number(const TTCache* cache, const TTCacheEntry* e) {
  WORD n = e->wNumber;
  if (n == QV_TTC_RESERVED_A || n == QV_TTC_RESERVED_B) n = QVChangeCashNo(cache, n);
  return (LONG)n;
}

// Makes the entry the head of the queue.
static void _PutFirst(TTCacheEntry* e, EntryQueue* q) {
  q->pCurrent = q->pHead;
  InsertEntry(e, q);
}

BOOL QVTTCOutputCachedChar(OutputChannel* channel, TTCache* cache, HGLYPH handle, FONTOBJ* pfo) {
  if (!channel || !cache || !cache->pEntries || !pfo) return 0;
  EntryQueue* q = _QueueOf(cache, handle);
  TTCacheEntry* e = q->pHead;
  while (e && !(e->ulGlyph == handle && e->ulFontId == pfo->iUniq)) e = e->pNext;
  if (!e) return 0;
  QVPrintChnl(channel, GS_V_dbI, _Number(cache, e));
  TakeEntry(e, q);
  _PutFirst(e, q);
  return 1;
}

BOOL QVTTCThrowAwaySomeOne(TTCache* cache, OutputChannel* channel, ULONG size) {
  if (!cache || !cache->pEntries || !channel) return 0;
  while (cache->ulUsed >= cache->ulMax || (ULONGLONG)cache->ulBytes + size >= cache->ulBudget) {
    EntryQueue* q = cache->queueC.pTail ? &cache->queueC : cache->queueA.pTail ? &cache->queueA : &cache->queueB;
    TTCacheEntry* e = q->pTail;
    // Nothing left to evict: the glyph does not fit at all.
    if (!e) return 0;
    TakeEntry(e, q);
    _PutFirst(e, &cache->bank);
    QVPrintChnl(channel, GS_V_dbbI, 0, _Number(cache, e), 0, 0, 0);
    cache->ulUsed -= 1;
    cache->ulBytes -= e->ulSize;
  }
  return 1;
}

BOOL QVTTCDropAll(TTCache* cache, OutputChannel* channel) {
  if (!cache || !cache->pEntries || !channel) return FALSE;
  for (EntryQueue* q : {&cache->queueC, &cache->queueA, &cache->queueB})
    for (TTCacheEntry* e = q->pHead; e; e = e->pNext) QVPrintChnl(channel, GS_V_dbbI, 0, _Number(cache, e), 0, 0, 0);
  return QVTTCResetCache(cache);
}

static BOOL _ChnlSink(PVOID context, const BYTE* bytes, DWORD count) {
  QVWriteBYTEChnl((POutputChannel)context, bytes, count);
  return TRUE;
}

BOOL QVTTCCacheDrawCharactor(const PageSettings*, TTCache* cache, OutputChannel* channel, FONTOBJ* pfo,
                             HGLYPH handle, const BYTE* bits, ULONG bytesPerRow, ULONG width, ULONG height,
                             ULONG size, BOOL compressed) {
  if (!cache || !channel || !pfo || !bits) return 0;
  if (!QVTTCThrowAwaySomeOne(cache, channel, size)) return 0;
  TTCacheEntry* e = cache->bank.pHead;
  if (!e) return 0;
  TakeEntry(e, &cache->bank);
  cache->bank.pCurrent = cache->bank.pHead;
  e->ulGlyph = handle;
  e->ulSize = size;
  e->ulFontId = pfo->iUniq;
  cache->ulUsed += 1;
  cache->ulBytes += size;
  _PutFirst(e, _QueueOf(cache, handle));
  const LONG number = _Number(cache, e);
  if (compressed) {
    QVPrintChnl(channel, GS_V_bcI, 3);
    QVPrintChnl(channel, GS_V_dbbI, (LONG)size, number, (LONG)width, (LONG)height, 0);
    QVIMAGESINK sink;
    QVInitFuncSink(&sink, _ChnlSink, channel);
    QVCompImage(&sink, bits, 0, bytesPerRow, (WORD)width, (WORD)height, TRUE, nullptr);
    QVPrintChnl(channel, GS_V_bcI, 0);
  } else {
    QVPrintChnl(channel, GS_V_dbbI, (LONG)size, number, (LONG)width, (LONG)height, 0);
    for (ULONG y = 0; y < height; ++y) QVWriteBYTEChnl(channel, bits + (SIZE_T)y * bytesPerRow, bytesPerRow);
  }
  QVPrintChnl(channel, GS_V_dbI, number);
  return 1;
}

// The image of a glyph: the one the string carries, else the engine's. NULL when there is none.
static const GLYPHBITS* _GlyphBits(FONTOBJ* pfo, GLYPHPOS& gp) {
  if (gp.pgdf && gp.pgdf->pgb) return gp.pgdf->pgb;
  GLYPHDATA* gd = nullptr;
  HGLYPH hg = gp.hg;
  if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, (PVOID*)&gd) != 1 || !gd) return nullptr;
  return gd->gdf.pgb;
}

static BOOL _CacheOn(const PDEV* pdev, const FONTOBJ* pfo) {
  return (pdev->font.ulFlags & QV_FONT_TTCACHE) && pdev->ttc.pEntries && pfo->iUniq != 0;
}

// A glyph of size bytes that the cache takes: downloaded (compressed when the run-length code
// saves more than 8 bytes) and printed. 0 when it goes inline instead.
static BOOL _Download(PDEV* pdev, FONTOBJ* pfo, HGLYPH hg, const GLYPHBITS* gb, ULONG bpl, ULONG size) {
  if (!_CacheOn(pdev, pfo) || size == 0 || size >= _MAX_GLYPH) return 0;
  const WORD w = (WORD)gb->sizlBitmap.cx, h = (WORD)gb->sizlBitmap.cy;
  BOOL compressed = FALSE;
  ULONG sent = size;
  if (pdev->font.ulFlags & QV_FONT_COMPRESS) {
    ULONG rle = QVCompImage(nullptr, gb->aj, 0, bpl, w, h, FALSE, nullptr);
    if (rle + _RLE_SAVING < size) {
      compressed = TRUE;
      sent = rle;
    }
  }
  return QVTTCCacheDrawCharactor(&pdev->page, &pdev->ttc, &pdev->chnl, pfo, hg, gb->aj, bpl, w, h, sent, compressed);
}

// The glyph as bit-image strips below 64 KB, multiples of 16 rows. With a position each strip
// is placed there (going down); without, each strip is followed by a move down by its rows.
static void _InlineStrips(PDEV* pdev, const GLYPHBITS* gb, ULONG bpl, ULONG size, const POINTL* at) {
  const LONG height = gb->sizlBitmap.cy;
  LONG rows = (LONG)((size < _MAX_GLYPH ? size : _MAX_GLYPH) / bpl);
  if (rows >= height) rows = height;
  else if (rows > 15) rows &= ~15L;
  if (rows < 1) rows = 1;
  const BOOL compress = height >= _MIN_COMPRESS_ROWS;
  LONG y = at ? at->y : 0;
  for (LONG top = 0; top < height; top += rows) {
    LONG n = height - top < rows ? height - top : rows;
    if (at) QVSetCP(&pdev->state, &pdev->chnl, at->x, y);
    QVOutputImage(&pdev->page, &pdev->chnl, gb->aj + (SIZE_T)top * bpl, 0, bpl, (WORD)gb->sizlBitmap.cx, (WORD)n,
                  compress, FALSE);
    if (at) y += n;
    else QVPrintChnl(&pdev->chnl, GS_V_V, n);
  }
}

BOOL QVTTImageOut(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo) {
  if (!pdev || !pfo || (count && !glyphPositions)) return FALSE;
  // The page of the surface drawn on (unbounded but for its left side without one).
  const SURFOBJ* pso = pdev->psoCurrent;
  const LONG right = pso ? pso->sizlBitmap.cx : INT32_MAX, bottom = pso ? pso->sizlBitmap.cy : INT32_MAX;
  const LONG top = pso ? 0 : INT32_MIN;
  for (ULONG i = 0; i < count; ++i) {
    GLYPHPOS& gp = glyphPositions[i];
    const GLYPHBITS* gb = _GlyphBits(pfo, gp);
    if (!gb) return FALSE;
    const POINTL at = {gp.ptl.x + gb->ptlOrigin.x, gp.ptl.y + gb->ptlOrigin.y};
    // A glyph whose image lies wholly outside the page is left out; the printer cuts the
    // rest at the edge.
    if ((LONGLONG)at.x + gb->sizlBitmap.cx <= 0 || at.x >= right || (LONGLONG)at.y + gb->sizlBitmap.cy <= top ||
        at.y >= bottom)
      continue;
    if (_CacheOn(pdev, pfo)) {
      QVSetCP(&pdev->state, &pdev->chnl, at.x, at.y);
      if (QVTTCOutputCachedChar(&pdev->chnl, &pdev->ttc, gp.hg, pfo)) continue;
    }
    if (gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) continue;
    const ULONG bpl = ((ULONG)gb->sizlBitmap.cx + 7) / 8, size = bpl * (ULONG)gb->sizlBitmap.cy;
    if (_Download(pdev, pfo, gp.hg, gb, bpl, size)) continue;
    _InlineStrips(pdev, gb, bpl, size, &at);
  }
  return TRUE;
}

BOOL QVFixedTTImageOut(PDEV* pdev, ULONG count, GLYPHPOS* glyphPositions, FONTOBJ* pfo, STROBJ* pstro) {
  if (!pdev || !pfo || !pstro || (count && !glyphPositions)) return FALSE;
  OutputChannel* ch = &pdev->chnl;
  LONG inc = (LONG)pstro->ulCharInc;
  if (pstro->flAccel & SO_REVERSED) inc = -inc;
  const LONG dx = (pstro->flAccel & SO_HORIZONTAL) ? inc : 0;
  const LONG dy = (pstro->flAccel & SO_VERTICAL) ? inc : 0;
  // The glyphs past the page's far side in the run's direction print nothing.
  const RECTL room = QVGlyphRoom(pdev, pfo);
  for (ULONG i = 0; i < count && !QVPastRoom(room, glyphPositions[i].ptl, dx, dy); ++i) {
    GLYPHPOS& gp = glyphPositions[i];
    const GLYPHBITS* gb = _GlyphBits(pfo, gp);
    if (!gb) return FALSE;
    QVWriteStrChnl(ch, GS_C_1mP);
    if (gb->ptlOrigin.x) QVPrintChnl(ch, GS_V_H, gb->ptlOrigin.x);
    if (gb->ptlOrigin.y) QVPrintChnl(ch, GS_V_V, gb->ptlOrigin.y);
    if (!(_CacheOn(pdev, pfo) && QVTTCOutputCachedChar(ch, &pdev->ttc, gp.hg, pfo)) && gb->sizlBitmap.cx > 0 &&
        gb->sizlBitmap.cy > 0) {
      const ULONG bpl = ((ULONG)gb->sizlBitmap.cx + 7) / 8, size = bpl * (ULONG)gb->sizlBitmap.cy;
      if (!_Download(pdev, pfo, gp.hg, gb, bpl, size)) _InlineStrips(pdev, gb, bpl, size, nullptr);
    }
    QVWriteStrChnl(ch, GS_C_10cP);
    if (dx) QVPrintChnl(ch, GS_V_H, dx);
    if (dy) QVPrintChnl(ch, GS_V_V, dy);
  }
  return TRUE;
}
