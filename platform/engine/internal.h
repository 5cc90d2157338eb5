// Shared internals of the graphics engine (never included by the driver).
#pragma once
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "platform/engine/dc.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"

namespace qve {

// Engine objects live in blocks of the platform allocator, so that allocation failure
// injection reaches every one of them.
template <class T, class... A>
std::shared_ptr<T> New(A&&... a) {
  void* p = qvp::AllocZero(sizeof(T));
  if (!p) return nullptr;
  T* t = new (p) T(std::forward<A>(a)...);
  return std::shared_ptr<T>(t, [](T* x) {
    x->~T();
    GlobalFree(x);
  });
}

struct LiveCounts {
  std::atomic<int> surfaces{0}, palettes{0}, semaphores{0}, devices{0}, dcs{0}, drivers{0}, fonts{0};
};
LiveCounts& Live();

// A drawing recorded in page coordinates, played into a band (the target's first pixel is the
// band's top-left).
struct JournalDrawing {
  virtual ~JournalDrawing() = default;
  virtual void Play(SURFOBJ& target, const RECTL& band) const = 0;
};

// A recorded drawing operation of a journal.
struct JournalOp {
  enum Kind { Erase, Draw } kind;
  RECTL rect;
  ULONG color;
  std::shared_ptr<const JournalDrawing> drawing;  // Draw
};

struct Palette;
struct Surface : qvp::Object {
  SURFOBJ so{};
  FLONG hooks = 0;
  bool banding = false;
  void* ownBits = nullptr;  // bits the engine allocated
  std::vector<JournalOp> journal;
  std::shared_ptr<Palette> palette;  // the colours of an image bitmap (NULL: its device's)
  bool recording = false;  // a banding page: drawings are recorded and played per band
  Surface();
  ~Surface() override;
};

struct Palette : qvp::Object {
  ULONG mode = 0;
  std::vector<ULONG> colors;
  FLONG masks[3] = {0, 0, 0};
  Palette() { ++Live().palettes; }
  ~Palette() override { --Live().palettes; }
};

struct Dc;
// The engine's device (HDEV): the PDEV the driver made for it.
struct Device : qvp::Object {
  DHPDEV dhpdev = nullptr;
  HPALETTE palette = nullptr;   // the PDEV's default palette
  const PFN* entries = nullptr; // the driver's entries by function index (INDEX_LAST of them)
  Device() { ++Live().devices; }
  ~Device() override { --Live().devices; }
};

std::shared_ptr<Surface> FindSurface(HSURF h);
std::shared_ptr<Surface> SurfaceOf(const SURFOBJ* pso);
std::shared_ptr<Device> FindDevice(HDEV h);
std::shared_ptr<Palette> FindPalette(HPALETTE h);
HDEV NewDevice(std::shared_ptr<Device>& out);
// The PDEV of a device, also for the surfaces already tied to it.
void SetDevicePdev(HDEV h, DHPDEV dhpdev);
void DeleteDevice(HDEV h);

ULONG LockedSurfaceCount();

// Font objects (font.cpp). A font made for a device context names it as its owner, so that it
// goes with the PDEV whose metrics it points to.
FONTOBJ* CreateFont(ULONG iFace, IFIMETRICS* pifi, const LOGFONTW* lf, LONG ppiX, LONG ppiY, const void* owner);
void DeleteFont(FONTOBJ* pfo);
void DeleteFontsOf(const void* owner);
// The driver's QFD_MAXEXTENTS answer kept with a font.
bool SetFontExtents(FONTOBJ* pfo, const void* bytes, ULONG size);
const void* FontExtents(const FONTOBJ* pfo, ULONG* size);

// Fills a rectangle of a bitmap (already clipped to it) with a colour index.
void FillRect(SURFOBJ& so, const RECTL& r, ULONG color);

void SetRoadFailure(QvEngFailure f);

// Entry-point guards: no exception leaves the engine. A call that cannot have its memory (or
// meets any other exception) fails with ERROR_NOT_ENOUGH_MEMORY; a call of the host's road also
// records QV_ENG_NO_MEMORY.
template <class R, class F>
R Shield(F&& f, R onFail) {
  try {
    return f();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return onFail;
  }
}
template <class R, class F>
R ShieldRoad(F&& f, R onFail) {
  try {
    return f();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    SetRoadFailure(QV_ENG_NO_MEMORY);
    return onFail;
  }
}
template <class F>
void ShieldVoid(F&& f) {
  try {
    f();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace qve
