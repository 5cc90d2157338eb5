// The path writers: a path is read and checked whole first, then written in the printer path
// commands or in the older figure commands (polyline, multi-polygon, mixed line and bezier
// figure), with absolute or relative coordinates, as text or as compact items.
#include "render/core/cmdtemplates.h"
#include "render/core/compact.h"
#include "render/core/path.h"

static constexpr ULONG _BATCHES_MAX = 0x1000000;
static constexpr ULONG _POINTS_MAX = 0x4000000;

// ---- Reading

// One figure: its points with the start point, and whether it is closed.
struct _Figure {
  ULONG cPoints;
  ULONG fClosed;
};

// What a path holds, found before anything is written.
struct _Scan {
  ULONG cFigures;
  ULONG cPoints;
  BOOL fBeziers;
  BOOL fFar;            // a point beyond QV_COMPACT_COORD_MAX
  BOOL fLongBatch;      // a batch of more points than the compact form counts
  BOOL fLongFigure;     // a figure of more points than the compact form counts
  BOOL fClosed;         // a figure closed by PD_CLOSEFIGURE
  BOOL fOpen;           // a figure left open
  _Figure* pFigures;    // QvSysAlloc, when asked for
};

static inline LONG _Dot(FIX v) { return v >> 4; }

// Reads every batch once: checks it and counts figures and points; with figures given, fills
// the figure table (scan->cFigures entries). FALSE for a malformed path.
static BOOL _ScanPath(PATHOBJ* ppo, _Scan* scan, _Figure* figures) {
  scan->cFigures = 0;
  scan->cPoints = 0;
  scan->fBeziers = FALSE;
  scan->fFar = FALSE;
  scan->fLongBatch = FALSE;
  scan->fLongFigure = FALSE;
  scan->fClosed = FALSE;
  scan->fOpen = FALSE;
  ULONG figurePoints = 0;
  BOOL open = FALSE;
  ULONG batches = 0;
  PATHDATA pd;
  PATHOBJ_vEnumStart(ppo);
  BOOL more;
  do {
    pd.flags = 0;
    pd.count = 0;
    pd.pptfx = nullptr;
    more = PATHOBJ_bEnum(ppo, &pd);
    if (++batches > _BATCHES_MAX) return FALSE;
    if (pd.count == 0 || !pd.pptfx || pd.count > _POINTS_MAX) return FALSE;
    ULONG n = pd.count;
    if (pd.count > (ULONG)QV_CV_SHORT_MAX) scan->fLongBatch = TRUE;
    if (pd.flags & PD_BEGINSUBPATH) {
      figurePoints = 0;
      if (open) scan->fOpen = TRUE;
      if (figures && open) figures[scan->cFigures - 1].fClosed = 0;
      ++scan->cFigures;
      if (figures) figures[scan->cFigures - 1] = {0, 0};
      open = TRUE;
      --n;
    } else if (!open) {
      return FALSE;
    }
    if ((pd.flags & PD_BEZIERS) && n % 3 != 0) return FALSE;
    if ((pd.flags & PD_BEZIERS) && n) scan->fBeziers = TRUE;
    scan->cPoints += pd.count;
    figurePoints += pd.count;
    if (figurePoints > (ULONG)QV_CV_SHORT_MAX) scan->fLongFigure = TRUE;
    if (scan->cPoints > _POINTS_MAX) return FALSE;
    if (figures) figures[scan->cFigures - 1].cPoints += pd.count;
    for (ULONG i = 0; i < pd.count && !scan->fFar; ++i) {
      LONG x = _Dot(pd.pptfx[i].x), y = _Dot(pd.pptfx[i].y);
      if (x > QV_COMPACT_COORD_MAX || x < -QV_COMPACT_COORD_MAX || y > QV_COMPACT_COORD_MAX ||
          y < -QV_COMPACT_COORD_MAX)
        scan->fFar = TRUE;
    }
    if (pd.flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) {
      if (figures) figures[scan->cFigures - 1].fClosed = (pd.flags & PD_CLOSEFIGURE) ? 1 : 0;
      if (pd.flags & PD_CLOSEFIGURE) scan->fClosed = TRUE;
      else scan->fOpen = TRUE;
      open = FALSE;
    }
  } while (more);
  if (open) scan->fOpen = TRUE;
  return scan->cFigures > 0;
}

BOOL QVCheckPath(PATHOBJ* ppo) {
  _Scan scan = {};
  return ppo && _ScanPath(ppo, &scan, nullptr);
}

ULONG QVGetPathInfo(PATHOBJ* ppo) {
  if (!ppo) return 0;
  ULONGLONG size = 0;
  ULONG batches = 0;
  PATHDATA pd;
  PATHOBJ_vEnumStart(ppo);
  BOOL more;
  do {
    pd.flags = 0;
    pd.count = 0;
    pd.pptfx = nullptr;
    more = PATHOBJ_bEnum(ppo, &pd);
    if (++batches > _BATCHES_MAX || pd.count == 0 || !pd.pptfx) return 0;
    ULONG n = pd.count;
    if (pd.flags & PD_BEGINSUBPATH) {
      --n;
      size += 3;
    }
    if (((pd.flags & PD_BEZIERS) && n % 3 != 0) || n >= QV_PATH_SIZE_MAX) return 0;
    size += 2ull * n + 2;
    if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
  } while (more);
  return (ULONG)size;
}

LONG QVCheckRectRounding(const POINTL* p) {
  if (!p) return 0;
  if (p[1].y == p[0].y && p[2].x == p[1].x && p[3].y == p[2].y && p[4].x == p[3].x && p[4].y == p[0].y) {
    if (p[0].x < p[1].x) {
      if (p[1].y < p[2].y) return 1;
      if (p[2].y < p[1].y) return 2;
    } else if (p[1].x < p[0].x) {
      if (p[1].y < p[2].y) return 2;
      if (p[2].y < p[1].y) return 1;
    }
  }
  if (p[1].x == p[0].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[4].y && p[4].x == p[0].x) {
    if (p[0].y < p[1].y) {
      if (p[1].x < p[2].x) return 2;
      if (p[2].x < p[1].x) return 1;
    } else if (p[1].y < p[0].y) {
      if (p[1].x < p[2].x) return 1;
      if (p[2].x < p[1].x) return 2;
    }
  }
  return 0;
}

// The corners of a batch that begins a figure with the five points of an axis-aligned
// rectangle, turning as the batch turns, right and bottom one dot in, so that the printer,
// which fills a figure's last row and column, covers what the engine covers. FALSE for any
// other batch.
static BOOL _RectCorners(const PATHDATA& pd, POINTL* c) {
  if (!(pd.flags & PD_BEGINSUBPATH) || (pd.flags & PD_BEZIERS) || pd.count != 5) return FALSE;
  POINTL q[5];
  for (ULONG k = 0; k < 5; ++k) q[k] = POINTL{_Dot(pd.pptfx[k].x), _Dot(pd.pptfx[k].y)};
  const LONG turn = QVCheckRectRounding(q);
  if (!turn) return FALSE;
  LONG l = q[0].x, r = q[0].x, t = q[0].y, b = q[0].y;
  for (const POINTL& p : q) {
    if (p.x < l) l = p.x;
    if (p.x > r) r = p.x;
    if (p.y < t) t = p.y;
    if (p.y > b) b = p.y;
  }
  --r;
  --b;
  const POINTL cw[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
  const POINTL ccw[5] = {{l, t}, {l, b}, {r, b}, {r, t}, {l, t}};
  for (ULONG k = 0; k < 5; ++k) c[k] = turn == 1 ? cw[k] : ccw[k];
  return TRUE;
}

// A batch's points in dots, a rectangle's corners as _RectCorners gives them.
struct _Batch {
  PATHDATA pd;
  BOOL rect;
  POINTL corners[5];
};

// ---- Writing numbers and commands

struct _Out {
  OutputChannel* ch;
  BOOL compact;
  BOOL relative;       // points as differences from the previous point
  EncoderState es;
  LONG cNumbers;       // numbers of the text command begun
  POINTL prev;         // the previous point sent
  DWORD nv;
  LONG av[256];        // compact numbers waiting for one encoder call
};

static void _OutInit(_Out* o, PDEV* pdev, BOOL compact, BOOL relative) {
  o->ch = &pdev->chnl;
  o->compact = compact;
  o->relative = relative;
  o->es = EncoderState{};
  o->cNumbers = 0;
  o->prev = POINTL{0, 0};
  o->nv = 0;
}

static void _FlushNumbers(_Out* o) {
  if (o->nv) QVEncodeValues(o->ch, &o->es, o->nv, o->av);
  o->nv = 0;
}

// One number: GS and the number first in a text command, ";" and the number after.
static inline void _Num(_Out* o, LONG v) {
  if (o->compact) {
    if (o->nv == sizeof o->av / sizeof o->av[0]) _FlushNumbers(o);
    o->av[o->nv++] = v;
    return;
  }
  QVWriteCharChnl(o->ch, o->cNumbers++ == 0 ? 0x1D : ';');
  QVIntToChnl(o->ch, v);
}

// Ends a command: its name in text (GS first when it has no numbers), its number in compact.
static void _Cmd(_Out* o, const CHAR* name, LONG number) {
  if (o->compact) {
    _FlushNumbers(o);
    QVEncodeCommand(o->ch, &o->es, number);
  } else {
    if (o->cNumbers == 0) QVWriteCharChnl(o->ch, 0x1D);
    QVWriteStrChnl(o->ch, name);
  }
  o->cNumbers = 0;
}

static inline void _PointAbs(_Out* o, POINTL p) {
  _Num(o, p.x);
  _Num(o, p.y);
  o->prev = p;
}

static inline void _Point(_Out* o, POINTL p) {
  if (o->relative) {
    _Num(o, p.x - o->prev.x);
    _Num(o, p.y - o->prev.y);
    o->prev = p;
  } else {
    _PointAbs(o, p);
  }
}

static inline POINTL _Pt(const POINTFIX& f) { return POINTL{_Dot(f.x), _Dot(f.y)}; }

static inline POINTL _At(const _Batch& b, ULONG i) { return b.rect ? b.corners[i] : _Pt(b.pd.pptfx[i]); }

// The next batch of the path; FALSE after the last.
static BOOL _NextBatch(PATHOBJ* ppo, _Batch* b) {
  b->pd.count = 0;
  const BOOL more = PATHOBJ_bEnum(ppo, &b->pd);
  b->rect = _RectCorners(b->pd, b->corners);
  return more;
}

// The draw-path mode of a call: stroke 0; fill 2 or 1; fill and stroke 4 or 3 (alternate or winding).
static LONG _DrawPathMode(LONG type, FLONG fill) {
  if (type == QV_PATH_FILL) return fill == FP_WINDINGMODE ? 1 : 2;
  if (type == QV_PATH_STROKEFILL) return fill == FP_WINDINGMODE ? 3 : 4;
  return 0;
}

// ---- Printer path commands

static BOOL _OutPrinterPath(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fill, BOOL compact, BOOL relative) {
  _Out o;
  _OutInit(&o, pdev, compact, relative);
  OutputChannel* ch = &pdev->chnl;
  PageSettings& ps = pdev->page;
  QVWriteStrChnl(ch, GS_C_2cmE);
  const BOOL keep = type == QV_PATH_CLIP && ps.ulClipPathSame;
  if (!keep) {
    _Num(&o, type == QV_PATH_CLIP ? 0 : 1);
    _Cmd(&o, "bgpG", QV_CV_bgpG);
    const LONG mode = relative ? 1 : 0;
    _Batch b;
    PATHOBJ_vEnumStart(ppo);
    BOOL more;
    do {
      more = _NextBatch(ppo, &b);
      const PATHDATA& pd = b.pd;
      ULONG i = 0;
      if (pd.flags & PD_BEGINSUBPATH) {
        _Num(&o, 0);
        _PointAbs(&o, _At(b, 0));
        _Cmd(&o, "mvpG", QV_CV_mvpG);
        i = 1;
      }
      const ULONG n = pd.count - i;
      if (n) {
        _Num(&o, mode);
        _Num(&o, (LONG)n);
        for (; i < pd.count; ++i) _Point(&o, _At(b, i));
        if (pd.flags & PD_BEZIERS) _Cmd(&o, GS_C_bspG, QV_CV_bzpG);
        else _Cmd(&o, GS_C_lspG, QV_CV_lnpG);
      }
      if (pd.flags & PD_CLOSEFIGURE) _Cmd(&o, "clpG", QV_CV_clpG);
    } while (more);
    _Cmd(&o, "enpG", QV_CV_enpG);
  }
  if (type == QV_PATH_CLIP) {
    _Num(&o, 0);
    _Num(&o, 2);
    _Cmd(&o, "capG", QV_CV_capG);
  } else {
    _Num(&o, 1);
    _Num(&o, _DrawPathMode(type, fill));
    _Cmd(&o, "drpG", QV_CV_drpG);
    // A path drawn under the printer's clip path leaves the clip as it is.
    if (!ps.ulClipPathId) QVEndClipPath(pdev);
  }
  return TRUE;
}

// ---- Older figure commands

// The mixed line and bezier figure command: in fill form one command for the whole path, in
// stroke form one per figure, which carries whether the figure is closed.
static void _OutPathWithBezier(_Out* o, PATHOBJ* ppo, const _Scan& scan, BOOL stroke) {
  if (!stroke) {
    _Num(o, (LONG)scan.cFigures);
    _Num(o, 1);
    _Num(o, 1);
  }
  ULONG fig = 0;
  BOOL open = FALSE;
  _Batch b;
  PATHOBJ_vEnumStart(ppo);
  BOOL more;
  do {
    more = _NextBatch(ppo, &b);
    const PATHDATA& pd = b.pd;
    ULONG i = 0;
    if (pd.flags & PD_BEGINSUBPATH) {
      if (stroke && open) _Cmd(o, GS_C_bG, QV_CV_bG);
      const _Figure& f = scan.pFigures[fig++];
      if (stroke) {
        _Num(o, 1);
        _Num(o, f.fClosed ? 1 : 0);
        _Num(o, 1);
      }
      _Num(o, (LONG)f.cPoints);
      _Point(o, _At(b, 0));
      open = TRUE;
      i = 1;
    }
    const ULONG n = pd.count - i;
    if (n) {
      _Num(o, (pd.flags & PD_BEZIERS) ? 3 : 1);
      _Num(o, (LONG)n);
      for (; i < pd.count; ++i) _Point(o, _At(b, i));
    }
    if (pd.flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) {
      if (stroke) _Cmd(o, GS_C_bG, QV_CV_bG);
      open = FALSE;
    }
  } while (more);
  if (!stroke || open) _Cmd(o, GS_C_bG, QV_CV_bG);
}

// The multi-polygon command: every figure with its point count and points.
static void _OutPathWithPolygon(_Out* o, PATHOBJ* ppo, const _Scan& scan) {
  _Num(o, (LONG)scan.cFigures);
  ULONG fig = 0;
  _Batch b;
  PATHOBJ_vEnumStart(ppo);
  BOOL more;
  do {
    more = _NextBatch(ppo, &b);
    ULONG i = 0;
    if (b.pd.flags & PD_BEGINSUBPATH) {
      _Num(o, (LONG)scan.pFigures[fig++].cPoints);
      _Point(o, _At(b, 0));
      i = 1;
    }
    for (; i < b.pd.count; ++i) _Point(o, _At(b, i));
  } while (more);
  _Cmd(o, GS_C_pG, QV_CV_pG);
}

// Polylines: one command per figure, cut every QV_POLYLINE_POINTS_MAX points; a command that
// continues a figure starts again at the last point sent. Each command's first point is absolute.
struct _Line {
  _Out* o;
  BOOL inCmd;
  BOOL carry;          // a command was ended by the limit: the next point continues from last
  ULONG cPoints;
  POINTL last;
};

static void _LinePoint(_Line* l, POINTL p) {
  if (!l->inCmd && l->carry) {
    _PointAbs(l->o, l->last);
    l->inCmd = TRUE;
    l->cPoints = 1;
    l->carry = FALSE;
  }
  if (!l->inCmd) {
    _PointAbs(l->o, p);
    l->inCmd = TRUE;
    l->cPoints = 1;
  } else {
    _Point(l->o, p);
    ++l->cPoints;
  }
  l->last = p;
  if (l->cPoints == QV_POLYLINE_POINTS_MAX) {
    _Cmd(l->o, GS_C_lG, QV_CV_lG);
    l->inCmd = FALSE;
    l->carry = TRUE;
  }
}

static void _LineEnd(_Line* l) {
  if (l->inCmd) _Cmd(l->o, GS_C_lG, QV_CV_lG);
  l->inCmd = FALSE;
  l->carry = FALSE;
}

// Open figures only: the printer caps both ends of a polyline, so a closed figure goes out in
// the stroke form of the mixed figure command, which joins its end to its start.
static void _OutPathWithLine(_Out* o, PATHOBJ* ppo) {
  _Line l = {o, FALSE, FALSE, 0, {0, 0}};
  BOOL open = FALSE;
  _Batch b;
  PATHOBJ_vEnumStart(ppo);
  BOOL more;
  do {
    more = _NextBatch(ppo, &b);
    ULONG i = 0;
    if (b.pd.flags & PD_BEGINSUBPATH) {
      if (open) _LineEnd(&l);
      _LinePoint(&l, _At(b, 0));
      open = TRUE;
      i = 1;
    }
    for (; i < b.pd.count; ++i) _LinePoint(&l, _At(b, i));
    if (b.pd.flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) {
      _LineEnd(&l);
      open = FALSE;
    }
  } while (more);
  if (open) _LineEnd(&l);
}

// One older command, bracketed for the relative methods.
static void _OutFigureCommand(PDEV* pdev, WORD method, BOOL compact, void (*write)(_Out*, PATHOBJ*, const _Scan&),
                              PATHOBJ* ppo, const _Scan& scan) {
  OutputChannel* ch = &pdev->chnl;
  if (method == QV_PATHM_RELATIVE1) {
    QVSetCP(&pdev->state, ch, 0, 0);
    QVPrintChnl(ch, GS_V_sarG, 1);
  } else if (method == QV_PATHM_RELATIVE2) {
    QVPrintChnl(ch, GS_V_sarG, 2);
  }
  _Out o;
  _OutInit(&o, pdev, compact, method != QV_PATHM_ABSOLUTE);
  write(&o, ppo, scan);
  if (method != QV_PATHM_ABSOLUTE) QVPrintChnl(ch, GS_V_sarG, 0);
}

static void _WriteFill(_Out* o, PATHOBJ* ppo, const _Scan& scan) {
  if (scan.fBeziers || scan.cFigures > QV_POLYGON_FIGURES_MAX) _OutPathWithBezier(o, ppo, scan, FALSE);
  else _OutPathWithPolygon(o, ppo, scan);
}

static void _WriteStroke(_Out* o, PATHOBJ* ppo, const _Scan& scan) {
  if (scan.fBeziers || scan.fClosed) _OutPathWithBezier(o, ppo, scan, TRUE);
  else _OutPathWithLine(o, ppo);
}

// The older commands close every figure of a fill, for its outline too: a path that is filled
// and stroked with an open figure is filled first, then stroked on its own.
static BOOL _OutFigures(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fill, WORD method, BOOL compact,
                        _Scan& scan) {
  OutputChannel* ch = &pdev->chnl;
  const BOOL filled = type == QV_PATH_FILL || type == QV_PATH_STROKEFILL;
  // A fill carries its fill mode, so that a winding fill is not drawn alternate.
  if (filled) QVSetFillMode(&pdev->state, ch, fill == FP_WINDINGMODE ? 1 : 0);
  if (type == QV_PATH_STROKEFILL && scan.fOpen) {
    QVPrintChnl(ch, GS_V_dmG, 1);
    _OutFigureCommand(pdev, method, compact, _WriteFill, ppo, scan);
    QVPrintChnl(ch, GS_V_dmG, 0);
    _OutFigureCommand(pdev, method, compact, _WriteStroke, ppo, scan);
    QVPrintChnl(ch, GS_V_dmG, 2);
  } else {
    _OutFigureCommand(pdev, method, compact, filled ? _WriteFill : _WriteStroke, ppo, scan);
  }
  return TRUE;
}

// ---- The writers

static BOOL _CommonPath(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fill, WORD method) {
  if (!pdev || !ppo || type < QV_PATH_STROKE || type > QV_PATH_CLIP) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BOOL pathCmd = (pdev->ulDevFlags & QV_DEV_PATHCMD) != 0;
  if (!pathCmd && type == QV_PATH_CLIP) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  _Scan scan = {};
  if (!_ScanPath(ppo, &scan, nullptr)) {
    QVSetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Counts beyond the compact form's short range go out in text form, as far points do: the
  // path commands count batches, the figure commands figures (a polyline is cut shorter).
  const BOOL polyline = type == QV_PATH_STROKE && !scan.fBeziers && !scan.fClosed;
  const BOOL longCount = pathCmd ? scan.fLongBatch
                                 : !polyline && (scan.fLongBatch || scan.fLongFigure ||
                                                 scan.cFigures > (ULONG)QV_CV_SHORT_MAX);
  const BOOL compact = (pdev->ulDevFlags & QV_DEV_COMPACT) && !scan.fFar && !longCount;
  if (pathCmd) return _OutPrinterPath(pdev, ppo, type, fill, compact, method != QV_PATHM_ABSOLUTE);
  if (!polyline) {
    scan.pFigures = (_Figure*)QvSysAlloc(scan.cFigures * sizeof(_Figure));
    if (!scan.pFigures) return FALSE;
    _Scan again = scan;
    if (!_ScanPath(ppo, &again, scan.pFigures) || again.cFigures != scan.cFigures) {
      QvSysFree(scan.pFigures);
      QVSetError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  BOOL ok = _OutFigures(pdev, ppo, type, fill, method, compact, scan);
  QvSysFree(scan.pFigures);
  return ok;
}

BOOL QVCommonPathAbsolute(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fill) {
  return _CommonPath(pdev, ppo, type, fill, QV_PATHM_ABSOLUTE);
}

BOOL QVCommonPathRelative1(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fill) {
  return _CommonPath(pdev, ppo, type, fill, QV_PATHM_RELATIVE1);
}

BOOL QVCommonPathRelative2(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fill) {
  return _CommonPath(pdev, ppo, type, fill, QV_PATHM_RELATIVE2);
}

BOOL QVCommonPath(PDEV* pdev, PATHOBJ* ppo, LONG type, FLONG fill) {
  if (!pdev) return FALSE;
  switch (pdev->page.wPathMethod) {
    case QV_PATHM_ABSOLUTE: return QVCommonPathAbsolute(pdev, ppo, type, fill);
    case QV_PATHM_RELATIVE1: return QVCommonPathRelative1(pdev, ppo, type, fill);
    case QV_PATHM_RELATIVE2: return QVCommonPathRelative2(pdev, ppo, type, fill);
    default: return FALSE;
  }
}
