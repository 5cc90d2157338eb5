// Sinks and the staging area of the image coders, and the scans of their hot loops.
#include <atomic>
#include <cstring>

#include "render/core/imagecode.h"

// ---- Sinks

void QVInitAreaSink(QVIMAGESINK* sink, PBYTE area, DWORD cbArea) {
  // Zeroing the whole sink clears fFailed, cbTaken and pfnWrite, so an area sink never calls a
  // function. With a null area the capacity is 0, and a later nonempty write finds neither an area
  // nor a function, so it fails.
  std::memset(sink, 0, sizeof *sink);
  sink->pbArea = area;
  sink->cbArea = area ? cbArea : 0;
}

void QVInitFuncSink(QVIMAGESINK* sink, PFN_QVSINKWRITE pfnWrite, PVOID context) {
  std::memset(sink, 0, sizeof *sink);
  sink->pfnWrite = pfnWrite;
  sink->pvContext = context;
}

BOOL QVSinkWrite(QVIMAGESINK* sink, const BYTE* bytes, DWORD count) {
  // Failure sticks: after one failed write, every later write returns 0 and copies nothing.
  // cbTaken grows only after a write passes the room test, so cbArea - cbTaken cannot wrap.
  if (sink->fFailed) return 0;
  if (count == 0) return 1;
  if (sink->pbArea) {
    if (count > sink->cbArea - sink->cbTaken) {
      sink->fFailed = 1;
      return 0;
    }
    std::memcpy(sink->pbArea + sink->cbTaken, bytes, count);
  } else if (!sink->pfnWrite || !sink->pfnWrite(sink->pvContext, bytes, count)) {
    sink->fFailed = 1;
    return 0;
  }
  sink->cbTaken += count;
  return 1;
}

// ---- Staging area

void QVInitCodeOut(QVCODEOUT* out, QVIMAGESINK* sink) {
  out->pSink = sink;
  out->pbNext = out->abStage;
  out->cbPassed = 0;
  out->cbLimit = 0;
}

// cbPassed counts the staged bytes even with no sink or a failed write, which lets the coders
// measure a code's size without storing it.
void QVFlushCodeOut(QVCODEOUT* out) {
  DWORD cb = (DWORD)(out->pbNext - out->abStage);
  if (out->pSink) QVSinkWrite(out->pSink, out->abStage, cb);
  out->cbPassed += cb;
  out->pbNext = out->abStage;
}

// ---- The switch between the plain and the fast loops

static std::atomic<BOOL> _fPlainCoders{0};

void QVSetPlainCoders(BOOL plain) { _fPlainCoders.store(plain ? 1 : 0, std::memory_order_relaxed); }
BOOL QVPlainCoders(void) { return _fPlainCoders.load(std::memory_order_relaxed); }
