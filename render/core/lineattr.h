// Line width, end cap, line join, miter limit and dash pattern of a stroke, sent only when
// they differ from what the printer was last told.
#pragma once
#include "platform/engine/engine.h"
#include "render/core/channel.h"
#include "render/core/linestyle.h"
#include "render/core/overlay.h"
#include "render/core/statecache.h"

// Cap and join codes of the line-width command.
enum : LONG { QV_CAP_BUTT = 0, QV_CAP_ROUND = 1, QV_CAP_SQUARE = 2 };
enum : LONG { QV_JOIN_ROUND = 1, QV_JOIN_BEVEL = 2, QV_JOIN_MITER = 3 };

// A world length of a geometric pen in dots: the length through the matrix's first column,
// truncated and measured; at least 1.
LONG QVTransLength(const XFORML* matrix, const FLOATL* length);

// Width, cap and join, then the dash pattern. FALSE without memory for the dash array (the
// remembered pattern is then forgotten, so that the next call sends it again).
BOOL QVSetLineAttrs(PrinterStateCache* cache, LineStyleState* line, OutputChannel* channel,
                    const OverlayState* overlay, const LINEATTRS* attrs, XFORMOBJ* xform, LONG resolution);
// The dash pattern alone (called by QVSetLineAttrs).
BOOL QVSetLineStyle(LineStyleState* line, OutputChannel* channel, const OverlayState* overlay,
                    const LINEATTRS* attrs, const XFORML* matrix, LONG resolution);
// Sends the solid line unless the printer's line is known to be solid.
void QVSetSolidLine(LineStyleState* line, OutputChannel* channel);
