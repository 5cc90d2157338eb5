// Vector output of the engine's paths: clip objects to printer clip state, the path writers in
// the printer path commands and the older figure commands, in absolute and relative
// coordinates, in text or compact form.
#pragma once
#include "render/core/pdev.h"

// What QVbDoClipObj set.
enum : LONG {
  QV_CLIP_WHOLE = 0,   // the whole printable area
  QV_CLIP_RECT = 1,    // one clip-area rectangle
  QV_CLIP_PATH = -1,   // a printer clip path: it stays the printer's clip after the call
  QV_CLIP_ENUM = 3,    // nothing: the caller enumerates the clip rectangles (QVEnumClipRects)
};

// Path call types.
enum : LONG { QV_PATH_STROKE = 0, QV_PATH_FILL = 1, QV_PATH_STROKEFILL = 2, QV_PATH_CLIP = 3 };

// Path methods of PageSettings::wPathMethod.
enum : WORD { QV_PATHM_ABSOLUTE = 0, QV_PATHM_RELATIVE1 = 1, QV_PATHM_RELATIVE2 = 2 };

// Paths whose size measure is above this go to the engine; the older commands' limits.
constexpr ULONG QV_PATH_SIZE_MAX = 32000;
constexpr ULONG QV_POLYGON_FIGURES_MAX = 128;
constexpr ULONG QV_POLYLINE_POINTS_MAX = 16381;
// Coordinates within this many dots of the origin always fit the compact form, their
// differences included; a path with any point beyond goes out in text form.
constexpr LONG QV_COMPACT_COORD_MAX = 32767;

// The clip object (NULL: none) as printer state; *out (when given) receives the bounds of what
// was set. A clip rectangle that lies off the page, a clip path that cannot be had or written,
// and a complex region without printer path commands give QV_CLIP_ENUM.
LONG QVbDoClipObj(PDEV* pdev, CLIPOBJ* pco, RECTL* out);
// Forgets the printer's clip path and sends "1cmE", which ends it.
void QVEndClipPath(PDEV* pdev);
// Ends the printer's clip path, when it holds one, before output that must not lie under it
// (another clip, the page's end, raw bytes).
void QVEndHeldClipPath(PDEV* pdev);

// Sets each rectangle of the clip object in turn as the clip area and calls draw for it while
// the channel is open; rectangles off the page are skipped. FALSE when a draw failed.
typedef BOOL (*PFN_QVCLIPDRAW)(PDEV* pdev, const RECTL* rect, PVOID context);
BOOL QVEnumClipRects(PDEV* pdev, CLIPOBJ* pco, PFN_QVCLIPDRAW draw, PVOID context);

// The path through the writer of the page's path method. Type QV_PATH_*; fill mode FP_* for
// the fill types. FALSE, with nothing written, for a malformed path (ERROR_INVALID_PARAMETER),
// without memory, or for an unknown path method.
BOOL QVCommonPath(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fillMode);
BOOL QVCommonPathAbsolute(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fillMode);
BOOL QVCommonPathRelative1(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fillMode);
BOOL QVCommonPathRelative2(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fillMode);

// 1 when every batch of the path is well formed (a figure begun before its segments, no empty
// batch, beziers in threes); the entries check this before they write anything.
BOOL QVCheckPath(PATHOBJ* ppo);

// Size measure of a path (2 per point, 2 per batch, 3 per figure); 0 for a malformed batch or
// one of 32000 points or more.
ULONG QVGetPathInfo(PATHOBJ* ppo);

// Five points of a figure that may be an axis-aligned rectangle: 1 clockwise on the page, 2
// counter-clockwise, 0 no rectangle.
LONG QVCheckRectRounding(const POINTL* p);
