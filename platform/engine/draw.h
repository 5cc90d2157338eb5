// The engine's drawing objects as a graphics DLL sees them: clip objects, paths, brushes and
// line attributes with their services, and the engine's own path drawing.
#pragma once
#include "platform/engine/blt.h"
#include "platform/engine/ddi.h"

// ---- Fixed point: 28.4 rectangles (POINTFIX comes with the transforms)
typedef struct _RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
} RECTFX, *PRECTFX;
static_assert(sizeof(RECTFX) == 16);

// A float or a long in one 32-bit field (geometric pens use e, cosmetic pens l).
typedef union _FLOAT_LONG {
  FLOATL e;
  LONG l;
} FLOAT_LONG, *PFLOAT_LONG;
static_assert(sizeof(FLOAT_LONG) == 4);

// ---- Clip objects
enum : BYTE { DC_TRIVIAL = 0, DC_RECT = 1, DC_COMPLEX = 3 };
enum : BYTE { FC_RECT = 1, FC_RECT4 = 2, FC_COMPLEX = 3 };
enum : BYTE { TC_RECTANGLES = 0, TC_PATHOBJ = 2 };
enum : BYTE { OC_BANK_CLIP = 1 };
enum : ULONG { CT_RECTANGLES = 0 };
enum : ULONG { CD_RIGHTDOWN = 0, CD_LEFTDOWN = 1, CD_RIGHTUP = 2, CD_LEFTUP = 3, CD_ANY = 4 };

struct _CLIPOBJ {
  ULONG iUniq;       // changes whenever the region changes; 0 for a trivial clip
  RECTL rclBounds;   // bounds of the region (exclusive right and bottom)
  BYTE iDComplexity; // DC_*
  BYTE iFComplexity; // FC_*
  BYTE iMode;        // TC_RECTANGLES or TC_PATHOBJ: how the region was made
  BYTE fjOptions;
};
static_assert(offsetof(CLIPOBJ, rclBounds) == 4 && offsetof(CLIPOBJ, iDComplexity) == 20 &&
              sizeof(CLIPOBJ) == 24);

// The rectangles of one enumeration batch.
typedef struct _ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
} ENUMRECTS;
static_assert(offsetof(ENUMRECTS, arcl) == 4);

// ---- Paths
enum : FLONG { PO_BEZIERS = 0x01, PO_ELLIPSE = 0x02 };
enum : FLONG {
  PD_BEGINSUBPATH = 0x01,
  PD_ENDSUBPATH = 0x02,
  PD_RESETSTYLE = 0x04,
  PD_CLOSEFIGURE = 0x08,
  PD_BEZIERS = 0x10,
  PD_ALL = 0x1F,
};

struct _PATHOBJ {
  FLONG fl;       // PO_*
  ULONG cCurves;  // lines and beziers of the path
};
static_assert(sizeof(PATHOBJ) == 8);

// One batch of a path: its flags and points. A batch that begins a figure starts with the
// figure's first point; a bezier batch then holds three points per curve.
typedef struct _PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
} PATHDATA, *PPATHDATA;

// Fill modes of the fill entries.
enum : FLONG { FP_ALTERNATEMODE = 1, FP_WINDINGMODE = 2 };

// ---- Brushes
struct _BRUSHOBJ {
  ULONG iSolidColor;  // colour index of the target surface; 0xFFFFFFFF for a pattern brush
  PVOID pvRbrush;     // the driver's realisation (BRUSHOBJ_pvGetRbrush)
  FLONG flColorType;
};
constexpr ULONG QV_BRUSH_NOT_SOLID = 0xFFFFFFFF;

// ---- Line attributes
enum : FLONG { LA_GEOMETRIC = 0x01, LA_ALTERNATE = 0x02, LA_STARTGAP = 0x04, LA_STYLED = 0x08 };
enum : ULONG { JOIN_ROUND = 0, JOIN_BEVEL = 1, JOIN_MITER = 2 };
enum : ULONG { ENDCAP_ROUND = 0, ENDCAP_SQUARE = 1, ENDCAP_BUTT = 2 };

struct _LINEATTRS {
  FLONG fl;                 // LA_*
  ULONG iJoin;              // JOIN_* (geometric pens)
  ULONG iEndCap;            // ENDCAP_* (geometric pens)
  FLOAT_LONG elWidth;       // e: world units (geometric); l: pixels (cosmetic)
  FLOATL eMiterLimit;       // miter length over line width
  ULONG cstyle;             // elements of pstyle; 0 for a solid line
  PFLOAT_LONG pstyle;       // dash, gap, dash, ...: e world units (geometric), l style units (cosmetic)
  FLOAT_LONG elStyleState;  // where in the pattern the line starts, in the units of pstyle
};
static_assert(offsetof(LINEATTRS, elWidth) == 12 && offsetof(LINEATTRS, cstyle) == 20);

// ---- Mixes: low byte the foreground ROP2, next byte the background ROP2 (R2_*, gditypes.h)

// ---- Entries of the driver the drawing calls reach
typedef BOOL (*PFN_DrvStrokePath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                  POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
typedef BOOL (*PFN_DrvFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                MIX mix, FLONG flOptions);
typedef BOOL (*PFN_DrvStrokeAndFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                         BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                         POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
typedef BOOL (*PFN_DrvLineTo)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                              RECTL* prclBounds, MIX mix);
typedef BOOL (*PFN_DrvRealizeBrush)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                    XLATEOBJ* pxlo, ULONG iHatch);
typedef BOOL (*PFN_DrvBitBlt)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                              POINTL* pptlBrush, ROP4 rop4);
typedef BOOL (*PFN_DrvCopyBits)(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                POINTL* pptlSrc);

extern "C" {

// ---- Clip objects
// Starts an enumeration of the region's rectangles in a direction (CD_*); the number of
// rectangles, or 0xFFFFFFFF when there are more than cLimit. Only CT_RECTANGLES enumerates.
QV_API ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// Fills an ENUMRECTS of cj bytes with the next rectangles; TRUE while more follow the batch.
QV_API BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);
// The region as a path, which the caller frees with EngDeletePath; NULL without memory.
QV_API PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco);

// ---- Paths
QV_API PATHOBJ* EngCreatePath(void);
QV_API void EngDeletePath(PATHOBJ* ppo);
QV_API BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx);
QV_API BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx);
QV_API BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx);
QV_API BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo);
// Enumeration from the first batch; it can be restarted any number of times.
QV_API void PATHOBJ_vEnumStart(PATHOBJ* ppo);
// The next batch; TRUE while more batches follow it.
QV_API BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
// Bounds of every point of the path (control points included), 28.4.
QV_API void PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx);

// ---- Brushes
// Memory for the driver's realisation, owned by the brush and freed with it.
QV_API PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
// The driver's realisation, made now through its DrvRealizeBrush when there is none yet.
QV_API PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);

// ---- The engine draws paths and lines itself (into a bitmap, or, for a device surface, into
// a bitmap of the drawing's bounds that goes to the driver's DrvBitBlt or DrvCopyBits)
QV_API BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                          POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
QV_API BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                        FLONG flOptions);
QV_API BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                 LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                 FLONG flOptions);
QV_API BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                      RECTL* prclBounds, MIX mix);

}  // extern "C"
