// Drawing on the engine's road for the host and the tests (not part of what the driver sees):
// paths, clip regions and brushes made from page-script geometry (device pixels, y down),
// and the path and line calls of a device context, which reach the driver's hooked
// DrvStrokePath, DrvFillPath, DrvStrokeAndFillPath or DrvLineTo, or else the engine's own
// drawing.
#pragma once
#include "platform/engine/dc.h"
#include "platform/engine/draw.h"
#include "platform/engine/image.h"

// Point types of a figure list, as GDI's paths carry them.
enum : BYTE {
  QV_PT_CLOSEFIGURE = 0x01,  // or-ed into the last point of a closed figure
  QV_PT_LINETO = 0x02,
  QV_PT_BEZIERTO = 0x04,     // three in a row: two control points and the end point
  QV_PT_MOVETO = 0x06,
};


extern "C" {

// ---- Colours
// The colour index of an RGB colour (0x00RRGGBB) in a surface's format: the nearest entry of
// an indexed palette (a 1-bit surface without one: 0 black, 1 white), the palette's byte order
// for an RGB or BGR palette (bytes blue, green, red in memory when the surface has none).
QV_API ULONG QvEngColorIndex(SURFOBJ* pso, ULONG rgb);

// ---- Paths from page-script geometry
// One path from points in device pixels and their point types; NULL for a malformed list
// (a line or bezier without a figure, a bezier run not of three points) or without memory.
QV_API PATHOBJ* QvEngCreatePathFromPoints(const POINTL* points, const BYTE* types, ULONG count);
// A path to be one figure of `count` points, made in place: the caller writes their
// coordinates in device pixels, x and y by turns, at *points, then QvEngEndFigure makes the
// figure; NULL without memory.
QV_API PATHOBJ* QvEngCreateFigure(ULONG count, LONG** points);
// The figure of QvEngCreateFigure's points, as QvEngCreatePathFromPoints makes it of a move
// and then lines (or beziers, with `beziers`), closed with `close`; FALSE for a coordinate the
// engine cannot take or beziers not of three points each.
QV_API BOOL QvEngEndFigure(PATHOBJ* ppo, BOOL beziers, BOOL close);
// Storage for `count` more points of a path, taken at once (FALSE without memory).
QV_API BOOL QvEngPathReserve(PATHOBJ* ppo, size_t count);
// Room for `count` points going on from the path's current point, made in place: the caller
// writes their coordinates in device pixels, x and y by turns, at the place returned, then
// QvEngPathAddRoom adds them as PATHOBJ_bPolyLineTo (PATHOBJ_bPolyBezierTo with `beziers`)
// adds the same points in 28.4. NULL without memory, without a current point or while room
// waits; FALSE (the room dropped) for a coordinate the engine cannot take or beziers not of
// three points each.
QV_API LONG* QvEngPathRoom(PATHOBJ* ppo, ULONG count);
QV_API BOOL QvEngPathAddRoom(PATHOBJ* ppo, BOOL beziers);
// A rectangle as one closed figure of five points, clockwise from the top-left corner.
QV_API BOOL QvEngPathAddRect(PATHOBJ* ppo, const RECTL* rect);
// An ellipse in its bounding rectangle as one closed figure of four beziers, counter-clockwise
// on the page from the rightmost point; control points 0.5523 of the radius from the ends.
QV_API BOOL QvEngPathAddEllipse(PATHOBJ* ppo, const RECTL* rect);
// Marks the current figure so that the line style restarts at its beginning (PD_RESETSTYLE).
QV_API BOOL QvEngPathResetStyle(PATHOBJ* ppo);
// The most points a batch of a path holds (0: the engine's default of 4096); for tests of
// figures that span batches. Paths made afterwards use it.
QV_API void QvEngSetPathBatchLimit(ULONG points);
// Pixels to 28.4 and back (toward minus infinity).
QV_API POINTFIX QvEngPointToFix(POINTL pt);
QV_API LONG QvEngFixToPixel(FIX v);

// ---- Clip regions
// The union of rectangles (exclusive right and bottom); empty ones are skipped. One rectangle
// gives DC_RECT, more DC_COMPLEX with iMode TC_RECTANGLES, none an empty region (DC_RECT with
// empty bounds), which draws nothing.
QV_API CLIPOBJ* QvEngCreateClipRects(const RECTL* rects, ULONG count);
// The inside of a path under a fill mode (FP_*): DC_COMPLEX with iMode TC_PATHOBJ, whose
// CLIPOBJ_ppoGetPath gives the path back; DC_RECT when the inside is one rectangle.
QV_API CLIPOBJ* QvEngCreateClipPath(PATHOBJ* ppo, FLONG flFillMode);

// ---- Brushes (QvEngCreateBrush, image.h: the brush's solid colour index is bound to the target
// surface's format, and its realisation is made by the driver through BRUSHOBJ_pvGetRbrush)
// How many times the driver realised the brush (DrvRealizeBrush calls), for tests.
QV_API ULONG QvEngBrushRealizations(BRUSHOBJ* pbo);

// ---- Drawing through a device context
// The engine hands the drawing's clip intersected with the surface (DC_TRIVIAL when the
// drawing lies inside the surface and no clip is given), draws nothing when that is empty,
// binds the brushes to the surface, then calls the driver's entry when the surface hooks it,
// else draws itself. FALSE when the driver or the engine fails (QvEngLastFailure).
QV_API BOOL QvEngStrokePath(QvDC* dc, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
QV_API BOOL QvEngFillPath(QvDC* dc, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions);
QV_API BOOL QvEngStrokeAndFillPath(QvDC* dc, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                   LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                   FLONG flOptions);
QV_API BOOL QvEngLineTo(QvDC* dc, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, MIX mix);
// The world-to-device transform GDI hands with geometric pens: identity (drawings are in device
// pixels). XFORMOBJ_iGetXform and XFORMOBJ_bApplyXform take it; it is never freed.
QV_API XFORMOBJ* QvEngWorldXform(void);

// Which calls QvEngDrawPath makes.
enum : ULONG { QV_DRAW_STROKE = 1, QV_DRAW_FILL = 2, QV_DRAW_STROKEFILL = 3 };
// One drawing from a figure list, as the host plays `polyline`, `polygon`, `path ... end`:
// the pen (penColor with the line attributes; NULL attributes: a solid cosmetic pen) strokes,
// the brush colour fills, both under one mix and clip (NULL: none). The transform is handed to
// the driver (NULL: none).
QV_API BOOL QvEngDrawPath(QvDC* dc, const POINTL* points, const BYTE* types, ULONG count, CLIPOBJ* pco,
                          ULONG penColor, const LINEATTRS* plineattrs, ULONG brushColor, MIX mix,
                          FLONG flFillMode, ULONG which, XFORMOBJ* pxo);

}  // extern "C"
