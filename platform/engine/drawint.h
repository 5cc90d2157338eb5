// Internals of the engine's drawing objects and renderer (never included by the driver).
#pragma once
#include <memory>
#include <vector>

#include "platform/engine/dcdraw.h"
#include "platform/engine/internal.h"
#include "platform/engine/raster.h"

namespace qve {

// ---- Paths
struct Path {
  PATHOBJ po{};  // first: the driver's view
  uint32_t magic = 0;
  struct Batch {
    ULONG first;  // index of the batch's first point
    ULONG count;
    FLONG flags;  // PD_*
  };
  std::vector<POINTFIX> points;
  std::vector<Batch> batches;
  size_t next = 0;          // the batch PATHOBJ_bEnum gives next
  bool figureOpen = false;  // a figure has begun and not ended
  bool haveCurrent = false; // a current point exists
  POINTFIX current{};
  POINTFIX figureStart{};
  ULONG figureBatch = 0;    // first batch of the current figure
  ULONG batchLimit = 4096;
  ULONG ellipses = 0;       // figures made by the ellipse builder
  ULONG figures = 0;
  bool pendingReset = false; // the next figure restarts the line style
  bool roomPending = false;  // points from roomFrom on wait for QvEngPathAddRoom
  size_t roomFrom = 0;
};
Path* PathOf(PATHOBJ* ppo);
// A copy of a path's figures (for clip regions that keep their path).
std::shared_ptr<Path> CopyPath(const Path& p);
// Hands a path made by the engine to the driver's side: it lives until EngDeletePath.
PATHOBJ* AdoptPath(std::shared_ptr<Path> p);
std::shared_ptr<Path> NewPath();
bool AddRectFigure(Path& p, const RECTL& r);

// ---- Regions: non-overlapping rectangles in bands (sorted by top, then by left); bands with
// equal rows are merged.
using Region = std::vector<RECTL>;
Region RegionFromRects(const RECTL* rects, size_t count);
RECTL RegionBounds(const Region& r);
Region RegionIntersectRect(const Region& r, const RECTL& clip);

// ---- Clip objects
struct Clip {
  CLIPOBJ co{};  // first
  uint32_t magic = 0;
  Region region;
  std::shared_ptr<Path> path;  // the path a TC_PATHOBJ region was made from
  FLONG fillMode = FP_ALTERNATEMODE;
  std::vector<RECTL> order;    // the enumeration in progress
  size_t next = 0;
  bool enumerating = false;
  // The region cut to a surface, made once per surface size.
  std::shared_ptr<Clip> cut;
  SIZEL cutFor{};
};
Clip* ClipOf(CLIPOBJ* pco);
// Hands a clip object out (to the driver): it lives until QvEngDeleteClip.
CLIPOBJ* AdoptClip(std::shared_ptr<Clip> c);
std::shared_ptr<Clip> NewClip(Region region, const RECTL* trivialBounds);
// A clip object the engine makes for one call, deleted with it.
struct TempClip {
  CLIPOBJ* co = nullptr;
  ~TempClip() {
    if (co) QvEngDeleteClip(co);
  }
};
// The clip handed for a drawing of the given bounds on a surface; nullptr with empty = true
// when nothing can be drawn.
CLIPOBJ* ClipForSurface(CLIPOBJ* pco, SIZEL surface, const RECTL& drawBounds, TempClip& temp, bool& empty);
// The region a clip object stands for, cut to a rectangle (a driver's own CLIPOBJ is taken by
// its complexity and bounds; a complex one the engine does not know draws nothing).
Region ClipRegion(CLIPOBJ* pco, const RECTL& within);

// ---- Brushes
struct Brush {
  BRUSHOBJ bo{};  // first
  uint32_t magic = 0;
  QvEngBrush desc{};
  SURFOBJ* target = nullptr;  // the surface the brush was last bound to
  void* rbrush = nullptr;     // BRUSHOBJ_pvAllocRbrush block
  ULONG realizations = 0;
};
Brush* BrushOf(BRUSHOBJ* pbo);
// Binds a brush to a surface: its solid colour index, and a realisation of another surface
// is dropped.
void BindBrush(Brush& b, SURFOBJ* pso);

// The colour index of an RGB colour in a surface's format (QvEngColorIndex).
ULONG ColorIndex(SURFOBJ* pso, ULONG rgb);
// An engine hatch as an 8x8 pattern, rows top first; its lines are the 0 bits.
void HatchPattern(ULONG hatch, BYTE out[8]);

// What the renderer draws with: colour indices of the target format.
struct Paint {
  ULONG fore = 0;
  ULONG back = 0;
  bool patterned = false;
  BYTE pattern[8] = {};
  std::shared_ptr<const BltBrush> tile;  // a pattern brush: its pixels, fore mix
  POINTL origin{};
  ULONG rop2Fore = R2_COPYPEN;
  ULONG rop2Back = R2_COPYPEN;
};
// The paint of a brush on a surface; false for a brush that cannot be drawn (a pattern brush
// the engine does not know).
bool PaintOf(BRUSHOBJ* pbo, SURFOBJ* pso, const POINTL* org, MIX mix, Paint& out);

// ---- Coverage masks: one bit per pixel of a rectangle of the surface, rows of 32-bit words,
// bit (x & 31) of word x / 32 for pixel x. A mask drawn by the fast road knows its bands:
// band b is rows b * bandRows .. of the mask, its set bits in words first .. last of them
// (first > last: none). A sparse mask keeps only its bands' words, band after band (`at`:
// where a band's words begin); a sparse mask without bands is clear. Only FillMask,
// StrokeMask and Combine take sparse masks; Dense makes whole rows for the rest.
struct Mask {
  struct Band {
    LONG first, last;
    size_t at;
  };
  RECTL area{};  // surface pixels the mask covers
  LONG words = 0;
  std::vector<uint32_t> bits;
  bool sparse = false;
  LONG bandRows = 0;  // 0: no bands known
  std::vector<Band> bands;
  std::vector<std::pair<LONG, LONG>> rowWords;  // with bands: each row's first and last word with a set bit
  // A clear mask of r: sparse (no bits yet) or whole rows.
  bool Init(const RECTL& r, bool sparseInit = false);
  // Whole rows (false without memory).
  bool Dense();
  // Sets the pixels of r that lie inside a dense mask (and forgets the bands).
  void SetRect(const RECTL& r);
  uint32_t* Row(LONG y) { return bits.data() + (size_t)(y - area.top) * (size_t)words; }
  // Set and Get take dense masks.
  void Set(LONG x, LONG y) {
    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) return;
    LONG i = x - area.left;
    Row(y)[i >> 5] |= 1u << (i & 31);
    bandRows = 0;
  }
  bool Get(LONG x, LONG y) const {
    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) return false;
    LONG i = x - area.left;
    return (bits[(size_t)(y - area.top) * (size_t)words + (size_t)(i >> 5)] >> (i & 31)) & 1;
  }
};

// The style step of cosmetic lines: each pixel advances the style by x (or y) / den units.
struct StyleStep {
  LONG x = 1, y = 1, den = 1;
};

// A solid paint on a 1-bit bitmap inside one rectangle: the fast road draws fills and wide
// lines there straight from its coverage strips, without a mask.
struct Direct {
  SURFOBJ* so = nullptr;
  RECTL clip{};  // the pixels of the masks' space that may change
  POINTL at{};   // the masks' pixel that is the bitmap's first one
  bool set = false, invert = false;  // drawn pixels become 1 (else 0), or are inverted
};
// Whether Combine of a mask with the paint inside the region can go the straight road.
bool DirectOf(SURFOBJ& so, const Region& clip, const Paint& paint, POINTL at, Direct& out);

// Rasterisation without anti-aliasing into a mask (false without memory or for a malformed path).
// With direct, a sparse mask may be left clear: the drawing went straight into the bitmap, as
// Combine of the mask would have put it.
bool FillMask(Path& p, FLONG fillMode, Mask& m, const Direct* direct = nullptr);
// Why the thread's last Mask::Init, FillMask or StrokeMask failed: ERROR_NOT_ENOUGH_MEMORY when it found
// no memory (the process's ran-out flag is then set), else ERROR_INVALID_PARAMETER.
DWORD MaskFailure();
// Geometric widths and dash lengths are world lengths: scale gives device pixels per world unit.
bool StrokeMask(Path& p, LINEATTRS* la, const StyleStep& step, double scale, Mask& m, const Direct* direct = nullptr);
// Pixel bounds of what filling or stroking the path can touch (may be empty).
RECTL FillBounds(Path& p);
RECTL StrokeBounds(Path& p, const LINEATTRS* la, double scale = 1.0);
// Device pixels per world unit of a transform (1 without one).
double WorldScale(XFORMOBJ* pxo);
// A cosmetic line from pixel to pixel, the last pixel left out.
void CosmeticLine(Mask& m, LONG x0, LONG y0, LONG x1, LONG y1);

// Combines the paint with a bitmap wherever the mask is set inside the region; the bitmap's
// first pixel is the pixel `at` of the masks and the region.
void Combine(SURFOBJ& so, const Mask& m, const Region& clip, const Paint& paint, POINTL at = POINTL{0, 0});

// ---- The driver behind a surface (dc.cpp)
PFN DeviceEntry(HDEV hdev, ULONG index);
// Where the road stopped (QvEngLastFailure).
void SetRoadFailure(QvEngFailure f);
StyleStep DeviceStyleStep(HDEV hdev);
// The page a device draws (its GDIINFO resolution); false when unknown.
bool DevicePageSize(HDEV hdev, SIZEL& size);

// The drawing into a bitmap of its bounds, handed to the driver of the device surface: through
// DrvBitBlt with a mask that lets through only the pixels the layers reach (ROP4 0xCCAA: the
// source where the mask is 0), else through DrvCopyBits clipped to those pixels. A pixel is
// reached where a layer's mask is set and its paint touches it; whether a paint touches a
// pixel repeats every 8 pixels of a row, as a brush pattern does.
struct HandLayer {
  const Mask* mask;
  const Paint* paint;
};
BOOL HandBack(const std::shared_ptr<Surface>& s, CLIPOBJ* pco, const RECTL& area, const Region& region,
              const std::vector<HandLayer>& layers, bool (*touches)(const Paint& p, LONG x, LONG y));

// Tells the program's watch that the thread enters (QV_DRAWING_INSIDE) or leaves a library the
// engine draws with: Cairo, and FreeType's allocations.
void TellDrawingLibrary(ULONG state);

}  // namespace qve
