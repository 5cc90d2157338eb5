// printhost: the page script's drawing lines played through the engine. Device pixels are the
// coordinates of the page (no world transform); the pen, brush, mix, fill mode, background and
// clip are made from the state lines as GDI makes them from a device context's objects.
#include "host/playback.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <vector>

#include <sys/stat.h>

#include "platform/engine/dcdraw.h"
#include "platform/engine/dctext.h"
#include "platform/engine/image.h"
#include "platform/kernel/kernel.h"
#include "platform/platform.h"

namespace host {
namespace {

// The built-in dash patterns: style units for cosmetic pens, pen widths for geometric ones.
struct DashPattern {
  const char* name;
  ULONG count;
  LONG elements[6];
};
constexpr DashPattern kDashes[] = {
    {"dash", 2, {3, 1}},
    {"dot", 2, {1, 1}},
    {"dashdot", 4, {3, 1, 1, 1}},
    {"dashdotdot", 6, {3, 1, 1, 1, 1, 1}},
};

constexpr FLOATL kMiterLimit = 10.0f;  // GDI's default

// The script's 0xRRGGBB as a palette entry (0x00BBGGRR), as the engine's brushes take colours.
ULONG Entry(long c) {
  ULONG rgb = (ULONG)c & 0xFFFFFF;
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// What failed, with the meaning of the thread's error code (cleared before each call).
std::string Why(const char* what) {
  DWORD e = GetLastError();
  std::string m;
  if (e == ERROR_CALL_NOT_IMPLEMENTED) m = "the driver does not draw it yet";
  else if (e == ERROR_NOT_ENOUGH_MEMORY) m = "no memory";
  else if (e == ERROR_ARITHMETIC_OVERFLOW && *QvPlatformLastMessage()) m = QvPlatformLastMessage();
  else if (e) m = QvPlatformErrorText(e);
  return m.empty() ? std::string(what) : std::string(what) + ": " + m;
}

// A picture file as a bitmap; NULL with why (the reader's own message) when it cannot be used.
HBITMAP LoadPicture(const std::string& path, const char* what, std::string& why) {
  HBITMAP bm = QvEngLoadPnm(path.c_str());
  if (!bm) {
    std::string m = QvPlatformLastMessage();
    why = std::string("cannot read ") + what + path + (m.empty() ? "" : ": " + m);
  }
  return bm;
}

// The last picture read for a role (image or mask), kept for the next call of the same file
// while it is unchanged: the same device, inode, size, modification and change time (a file
// rewritten with its modification time put back has a new change time).
struct Picture {
  HBITMAP bm = nullptr;
  bool known = false;
  struct stat id {};
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() { Drop(); }
  void Drop() {
    if (bm) EngDeleteSurface((HSURF)bm);
    bm = nullptr;
    known = false;
  }
  // The file's bitmap, kept here; NULL with why.
  HBITMAP Load(const std::string& path, const char* what, std::string& why) {
    struct stat st {};
    const bool stated = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (bm && known && stated && st.st_dev == id.st_dev && st.st_ino == id.st_ino && st.st_size == id.st_size &&
        st.st_mtim.tv_sec == id.st_mtim.tv_sec && st.st_mtim.tv_nsec == id.st_mtim.tv_nsec &&
        st.st_ctim.tv_sec == id.st_ctim.tv_sec && st.st_ctim.tv_nsec == id.st_ctim.tv_nsec)
      return bm;
    Drop();  // before the next is read: never two at once
    bm = LoadPicture(path, what, why);
    known = bm && stated;
    id = st;
    return bm;
  }
};

}  // namespace

// Colours are kept as the script gives them (0xRRGGBB).
struct Playback::State {
  QvDC* dc = nullptr;
  // Pen
  bool penNull = false;
  long penWidth = 0;
  ULONG penColor = 0x000000;
  ULONG cap = ENDCAP_ROUND, join = JOIN_ROUND;
  std::vector<long> dashes;   // the style: built in or the user's
  bool styled = false;
  // Brush
  enum { kSolid, kNull, kHatch, kPattern } brush = kSolid;
  ULONG brushColor = 0xFFFFFF;
  ULONG hatch = HS_HORIZONTAL;
  HBITMAP pattern = nullptr;  // the pattern brush's picture
  // The rest of the device context
  FLONG fillMode = FP_ALTERNATEMODE;
  int rop2 = R2_COPYPEN;
  bool opaque = true;
  ULONG bkColor = 0xFFFFFF;
  ULONG textColor = 0x000000;
  LOGFONTW font = {};
  CLIPOBJ* clip = nullptr;  // NULL: none; a `clip path` line clears it until its block comes
  std::map<std::u16string, bool> barcodeFaces;  // face names looked at: a barcode face's or not
  PATHOBJ* figure = nullptr;  // the path the next call's points were read into
  uint8_t pending = 0;        // a path block's last line, written and not yet added (kPt*)
  LONG move[2] = {0, 0};      // the point of a move
  DWORD figureError = 0;      // why a path block's path was dropped
  std::vector<std::string> warnings;
  Picture image, mask;  // the last read of the image call

  ~State() {
    QvEngDeleteClip(clip);
    SetPattern(nullptr);
    DropFigure();
  }

  void DropFigure() {
    if (figure) EngDeletePath(figure);
    figure = nullptr;
    pending = 0;
  }

  // Adds a path block's last line to its path; false once the path is dropped.
  bool AddPending() {
    const uint8_t t = pending;
    pending = 0;
    if (!figure || !t) return figure != nullptr;
    if (t == kPtMoveTo ? PATHOBJ_bMoveTo(figure, QvEngPointToFix(POINTL{move[0], move[1]}))
                       : QvEngPathAddRoom(figure, t == kPtBezierTo))
      return true;
    Dropped();
    return false;
  }

  void Dropped() {
    figureError = GetLastError() ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
    DropFigure();
  }

  void SetPattern(HBITMAP bm) {
    if (pattern) EngDeleteSurface((HSURF)pattern);
    pattern = bm;
  }

  // The brush of fills; false without one.
  bool Brush(QvEngBrush& b) const {
    b = QvEngBrush{QV_BRUSH_SOLID, Entry(brushColor), hatch, Entry(bkColor), nullptr};
    if (brush == kNull) return false;
    if (brush == kHatch) b.style = QV_BRUSH_HATCH;
    if (brush == kPattern) {
      b.style = QV_BRUSH_PATTERN;
      b.pattern = pattern;
    }
    return true;
  }

  MIX Mix() const { return (MIX)(rop2 | (opaque ? rop2 : R2_NOP) << 8); }

  // GDI makes pens of width 0 and 1 cosmetic: one pixel wide whatever the transform.
  bool Cosmetic() const { return penWidth <= 1; }

  // The line attributes of the pen; style points into elements, which must outlive them.
  LINEATTRS Attrs(std::vector<FLOAT_LONG>& elements) const {
    LINEATTRS la = {};
    elements.clear();
    if (Cosmetic()) {
      la.fl = 0;
      la.elWidth.l = 1;
      la.iJoin = JOIN_ROUND;
      la.iEndCap = ENDCAP_ROUND;
    } else {
      la.fl = LA_GEOMETRIC;
      la.elWidth.e = (FLOATL)penWidth;
      la.iJoin = join;
      la.iEndCap = cap;
    }
    la.eMiterLimit = kMiterLimit;
    if (styled && !dashes.empty()) {
      for (long d : dashes) {
        FLOAT_LONG e;
        if (Cosmetic()) e.l = (LONG)d;
        else e.e = (FLOATL)d;
        elements.push_back(e);
      }
      la.fl |= LA_STYLED;
      la.cstyle = (ULONG)elements.size();
      la.pstyle = elements.data();
    }
    return la;
  }

  bool Fail(const ScriptCall& c, const std::string& why, std::string& error) const {
    error = "line " + std::to_string(c.line) + ": " + c.verb + " " + why;
    return false;
  }
};

Playback::Playback(QvDC* dc) : s_(new State) {
  s_->dc = dc;
  s_->font.lfHeight = 0;
  s_->font.lfWeight = FW_NORMAL;
}

Playback::~Playback() = default;

int32_t* Playback::PointStorage(const ScriptCall& c, size_t n) {
  s_->DropFigure();
  if ((c.verb != "polyline" && c.verb != "polygon" && c.verb != "bezier") || n == 0 || n > 0xFFFFFFFFu) return nullptr;
  static_assert(sizeof(LONG) == sizeof(int32_t), "the engine's coordinates are the script's");
  LONG* at = nullptr;
  s_->figure = QvEngCreateFigure((ULONG)n, &at);
  return s_->figure ? reinterpret_cast<int32_t*>(at) : nullptr;
}

bool Playback::BeginFigures(const ScriptCall& c, size_t most) {
  State& s = *s_;
  s.DropFigure();
  s.figureError = 0;
  if (c.verb != "path") return false;
  s.figure = EngCreatePath();
  if (s.figure && QvEngPathReserve(s.figure, most)) return true;
  s.DropFigure();
  return false;
}

int32_t* Playback::FigureStorage(uint8_t type, size_t n) {
  State& s = *s_;
  if (!s.AddPending()) return nullptr;
  if (type == kPtCloseFigure) {
    if (!PATHOBJ_bCloseFigure(s.figure)) s.Dropped();
    return nullptr;
  }
  if (type == kPtMoveTo) {
    s.pending = type;
    return reinterpret_cast<int32_t*>(s.move);
  }
  LONG* at = n <= 0xFFFFFFFFu ? QvEngPathRoom(s.figure, (ULONG)n) : nullptr;
  if (!at) {
    s.Dropped();
    return nullptr;
  }
  s.pending = type;
  return reinterpret_cast<int32_t*>(at);
}

void Playback::SetDC(QvDC* dc) { s_->dc = dc; }

const std::vector<std::string>& Playback::Warnings() const { return s_->warnings; }

namespace {

static_assert(sizeof(ScriptXY) == sizeof(POINTL) && offsetof(ScriptXY, y) == offsetof(POINTL, y),
              "a script's points are handed to the engine as they are");
static_assert((int)kPtMoveTo == (int)QV_PT_MOVETO && (int)kPtLineTo == (int)QV_PT_LINETO &&
                  (int)kPtBezierTo == (int)QV_PT_BEZIERTO && (int)kPtCloseFigure == (int)QV_PT_CLOSEFIGURE,
              "a path block's point types are the engine's");

// The engine's path of a script's points: a path block's with their types, else one figure
// (a move, then lines or curves, closed for a polygon); NULL with the engine's error.
PATHOBJ* _PathOf(const ScriptCall& c) {
  const POINTL* pts = reinterpret_cast<const POINTL*>(c.points.data());
  if (!c.types.empty()) return QvEngCreatePathFromPoints(pts, c.types.data(), (ULONG)c.points.size());
  std::vector<BYTE> types(c.points.size(), c.verb == "bezier" ? QV_PT_BEZIERTO : QV_PT_LINETO);
  if (types.empty()) return QvEngCreatePathFromPoints(pts, types.data(), 0);
  types[0] = QV_PT_MOVETO;
  if (c.verb == "polygon") types.back() |= QV_PT_CLOSEFIGURE;
  return QvEngCreatePathFromPoints(pts, types.data(), (ULONG)c.points.size());
}

RECTL Ordered(const std::vector<long>& n, size_t at) {
  RECTL r = {(LONG)std::min(n[at], n[at + 2]), (LONG)std::min(n[at + 1], n[at + 3]),
             (LONG)std::max(n[at], n[at + 2]), (LONG)std::max(n[at + 1], n[at + 3])};
  return r;
}

// NT 4.0's line call: the driver hooks DrvLineTo on its surface and offers the entry.
bool HooksLineTo(QvDC* dc) {
  SURFOBJ* pso = QvEngSurface(dc);
  FLONG hooks = 0;
  return pso && QvEngSurfaceInfo(pso->hsurf, &hooks, nullptr, nullptr) && (hooks & HOOK_LINETO) &&
         QvEngDriverEntry(dc, INDEX_DrvLineTo) != nullptr;
}

}  // namespace

bool Playback::PlayImage(const ScriptCall& c, std::string& error) {
  State& s = *s_;
  const std::vector<long>& n = c.numbers;
  std::string why;
  HBITMAP bm = s.image.Load(c.file, "", why);
  if (!bm) return s.Fail(c, why, error);
  HBITMAP mask = nullptr;
  if (!c.mask.empty() && !(mask = s.mask.Load(c.mask, "the mask ", why))) return s.Fail(c, why, error);
  // A ROP4 of one byte is a ROP3 for both halves.
  long rop = 0xCCCC;
  if (c.options.count("rop")) rop = std::strtol(c.options.at("rop").c_str(), nullptr, 0);
  if (rop <= 0xFF) rop |= rop << 8;
  RECTL dest = {(LONG)n[0], (LONG)n[1], (LONG)n[2], (LONG)n[3]};
  // ROP4s with a pattern take the brush.
  QvEngBrush brush;
  QvEngDrawOptions options = {};
  options.brush = s.Brush(brush) ? &brush : nullptr;
  // The image call clips to a rectangle: a clip region gives its bounds.
  BOOL ok = QvEngDrawImage(s.dc, bm, &dest, (ROP4)rop, mask, s.clip ? &s.clip->rclBounds : nullptr, &options);
  return ok ? true : s.Fail(c, Why("failed"), error);
}

namespace {

// True for one of the barcode faces: a TrueType face of the name (ASCII) whose family begins
// with "Kalvo" (the printer's own faces of that prefix are no TrueType files).
bool BarcodeFace(const LOGFONTW& lf) {
  FONTOBJ* pfo = QvEngCreateTrueTypeFont(&lf, 600, 600);
  if (!pfo) return false;
  const IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
  bool barcode = false;
  if (ifi && ifi->dpwszFamilyName > 0 && (ULONG)ifi->dpwszFamilyName < ifi->cjThis) {
    std::u16string family((const char16_t*)((const BYTE*)ifi + ifi->dpwszFamilyName));
    barcode = family.compare(0, 5, u"Kalvo") == 0 && family == std::u16string(lf.lfFaceName);
  }
  QvEngDeleteFont(pfo);
  return barcode;
}

}  // namespace

bool Playback::PlayText(const ScriptCall& c, std::string& error) {
  State& s = *s_;
  const std::vector<long>& n = c.numbers;
  // In raster mode the engine draws the text: a barcode face prints its own glyphs, no symbol.
  SURFOBJ* pso = QvEngSurface(s.dc);
  if (pso && pso->iType != STYPE_DEVICE && std::u16string_view(s.font.lfFaceName).substr(0, 5) == u"Kalvo") {
    const std::u16string face(s.font.lfFaceName);
    auto it = s.barcodeFaces.find(face);
    if (it == s.barcodeFaces.end()) {
      const bool barcode = BarcodeFace(s.font);
      it = s.barcodeFaces.emplace(face, barcode).first;
      if (barcode)
        s.warnings.push_back("line " + std::to_string(c.line) + ": barcode face \"" +
                             std::string(face.begin(), face.end()) +
                             "\" prints in raster mode as the face's glyphs, not as a barcode");
    }
  }
  BOOL ok = QvEngTextOut(s.dc, &s.font, (LONG)n[0], (LONG)n[1], (const WCHAR*)c.text.data(), (ULONG)c.text.size(),
                         s.textColor, s.opaque ? TRUE : FALSE, s.bkColor, s.clip);
  return ok ? true : s.Fail(c, Why("failed"), error);
}

bool Playback::Play(const ScriptCall& c, std::string& error) {
  State& s = *s_;
  SetLastError(0);
  const std::vector<long>& n = c.numbers;
  auto opt = [&](const char* key, const char* def) {
    auto it = c.options.find(key);
    return it == c.options.end() ? std::string(def) : it->second;
  };
  auto num = [&](const char* key, long def) {
    auto it = c.options.find(key);
    return it == c.options.end() ? def : std::strtol(it->second.c_str(), nullptr, 0);
  };

  // ---- State
  if (c.verb == "pen") {
    std::string style = opt("style", "solid");
    s.penNull = style == "null";
    s.penWidth = num("width", 0);
    s.penColor = (ULONG)num("color", 0);
    std::string cap = opt("cap", "round"), join = opt("join", "round");
    s.cap = cap == "flat" ? ENDCAP_BUTT : cap == "square" ? ENDCAP_SQUARE : ENDCAP_ROUND;
    s.join = join == "bevel" ? JOIN_BEVEL : join == "miter" ? JOIN_MITER : JOIN_ROUND;
    s.dashes.clear();
    s.styled = false;
    if (c.options.count("dashes")) {
      std::string d = c.options.at("dashes");
      for (size_t k = 0; k < d.size();) {
        size_t comma = d.find(',', k);
        if (comma == std::string::npos) comma = d.size();
        s.dashes.push_back(std::strtol(d.substr(k, comma - k).c_str(), nullptr, 10));
        k = comma + 1;
      }
      s.styled = true;
    } else {
      for (const DashPattern& p : kDashes)
        if (style == p.name) {
          // Geometric pens scale the pattern with their width.
          long unit = s.penWidth <= 1 ? 1 : s.penWidth;
          for (ULONG k = 0; k < p.count; ++k) s.dashes.push_back(p.elements[k] * unit);
          s.styled = true;
        }
    }
    return true;
  }
  if (c.verb == "brush") {
    if (c.mode == "null") {
      s.brush = State::kNull;
    } else if (c.mode == "solid") {
      s.brush = State::kSolid;
      s.brushColor = (ULONG)num("color", 0);
    } else if (c.mode == "hatch") {
      static const char* const kinds[] = {"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"};
      std::string h = opt("hatch", "horizontal");
      s.hatch = HS_HORIZONTAL;
      for (ULONG k = 0; k < 6; ++k)
        if (h == kinds[k]) s.hatch = k;
      s.brush = State::kHatch;
      s.brushColor = (ULONG)num("color", 0);
    } else {
      // A pattern brush tiles its picture through the picture's own colours.
      std::string why;
      HBITMAP bm = LoadPicture(c.file, "the pattern ", why);
      if (!bm) return s.Fail(c, why, error);
      s.SetPattern(bm);
      s.brush = State::kPattern;
    }
    return true;
  }
  if (c.verb == "fillmode") {
    s.fillMode = c.mode == "winding" ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    return true;
  }
  if (c.verb == "rop2") {
    s.rop2 = (int)n.at(0);
    return true;
  }
  if (c.verb == "bkmode") {
    s.opaque = c.mode == "opaque";
    return true;
  }
  if (c.verb == "bkcolor") {
    s.bkColor = (ULONG)n.at(0);
    return true;
  }
  if (c.verb == "textcolor") {
    s.textColor = (ULONG)n.at(0);
    return true;
  }
  if (c.verb == "font") {
    LOGFONTW lf = {};
    lf.lfHeight = (LONG)num("height", 0);
    lf.lfWidth = (LONG)num("width", 0);
    lf.lfWeight = (LONG)num("weight", FW_NORMAL);
    lf.lfEscapement = lf.lfOrientation = (LONG)num("escapement", 0);
    lf.lfItalic = c.options.count("italic") ? 1 : 0;
    lf.lfUnderline = c.options.count("underline") ? 1 : 0;
    lf.lfStrikeOut = c.options.count("strikeout") ? 1 : 0;
    for (size_t k = 0; k < c.text.size() && k + 1 < LF_FACESIZE; ++k) lf.lfFaceName[k] = c.text[k];
    s.font = lf;
    return true;
  }
  if (c.verb == "clip") {
    QvEngDeleteClip(s.clip);
    s.clip = nullptr;
    if (c.mode == "rect") {
      RECTL r = Ordered(n, 0);
      s.clip = QvEngCreateClipRects(&r, 1);
      if (!s.clip) return s.Fail(c, Why("cannot make the clip region"), error);
    }
    return true;
  }
  // The path a line's or a path block's points were read into: it goes with this call either way.
  struct Handed {
    PATHOBJ* path = nullptr;
    ~Handed() {
      if (path) EngDeletePath(path);
    }
  } handed;
  if (c.handed || c.figured) {
    const bool whole = s.AddPending();
    handed.path = s.figure;
    s.figure = nullptr;
    if (!whole) {
      SetLastError(s.figureError);
      return s.Fail(c, Why(c.drawing ? "cannot make its path" : "cannot make the clip path"), error);
    }
  }
  if (c.verb == "path" && !c.drawing) {
    // The clip path's block: its inside under the fill mode becomes the clip.
    PATHOBJ* ppo = c.figured ? handed.path : _PathOf(c);
    if (!ppo) return s.Fail(c, Why("cannot make the clip path"), error);
    s.clip = QvEngCreateClipPath(ppo, s.fillMode);
    EngDeletePath(ppo);
    handed.path = nullptr;
    if (!s.clip) return s.Fail(c, Why("cannot make the clip region"), error);
    return true;
  }
  if (c.verb == "escape") return true;  // the caller hands escapes to the driver

  // ---- Drawing
  if (c.verb == "image") return PlayImage(c, error);
  if (c.verb == "text") return PlayText(c, error);

  bool stroke = !s.penNull, fill = s.brush != State::kNull;
  if (c.verb == "line" || c.verb == "polyline" || c.verb == "bezier") {
    fill = false;
  } else if (c.verb == "polygon") {
  } else if (c.verb == "path") {
    stroke = stroke && c.mode != "fill";
    fill = fill && c.mode != "stroke";
  } else if (c.verb != "rect" && c.verb != "ellipse") {
    return s.Fail(c, "is not a call printhost knows", error);
  }
  if (!stroke && !fill) return true;

  PATHOBJ* ppo = nullptr;
  if (c.verb == "rect" || c.verb == "ellipse") {
    RECTL r = Ordered(n, 0);
    ppo = EngCreatePath();
    if (ppo && !(c.verb == "rect" ? QvEngPathAddRect(ppo, &r) : QvEngPathAddEllipse(ppo, &r))) {
      EngDeletePath(ppo);
      return s.Fail(c, "has coordinates the engine cannot take", error);
    }
  } else if (c.verb == "line") {
    const POINTL pts[2] = {{(LONG)n[0], (LONG)n[1]}, {(LONG)n[2], (LONG)n[3]}};
    const BYTE types[2] = {QV_PT_MOVETO, QV_PT_LINETO};
    ppo = QvEngCreatePathFromPoints(pts, types, 2);
  } else if (c.figured) {
    // A block without lines or curves draws nothing, as one without points.
    if (!handed.path->cCurves) return true;
    ppo = handed.path;
    handed.path = nullptr;
  } else if (c.handed) {
    // Made as _PathOf makes it of the same points.
    if (!QvEngEndFigure(handed.path, c.verb == "bezier", c.verb == "polygon"))
      return s.Fail(c, Why("cannot make its path"), error);
    ppo = handed.path;
    handed.path = nullptr;
  } else {
    if (c.points.empty()) return true;
    ppo = _PathOf(c);
  }
  if (!ppo) return s.Fail(c, Why("cannot make its path"), error);

  SURFOBJ* pso = QvEngSurface(s.dc);
  QvEngBrush penDesc = {QV_BRUSH_SOLID, Entry(s.penColor), 0, 0, nullptr};
  QvEngBrush fillDesc;
  s.Brush(fillDesc);
  BRUSHOBJ* pbPen = stroke ? QvEngCreateBrush(&penDesc, pso) : nullptr;
  BRUSHOBJ* pbFill = fill ? QvEngCreateBrush(&fillDesc, pso) : nullptr;
  std::vector<FLOAT_LONG> elements;
  LINEATTRS la = s.Attrs(elements);
  POINTL org = {0, 0};
  MIX mix = s.Mix();
  BOOL ok = FALSE;
  const char* failed = "failed";
  if ((stroke && !pbPen) || (fill && !pbFill)) {
    failed = "found no memory for its brushes";
  } else if (c.verb == "line" && s.Cosmetic() && !s.styled && HooksLineTo(s.dc)) {
    // NT 4.0 hands a solid cosmetic line to the driver's DrvLineTo when it hooks it.
    ok = QvEngLineTo(s.dc, s.clip, pbPen, (LONG)n[0], (LONG)n[1], (LONG)n[2], (LONG)n[3], mix);
  } else if (stroke && fill) {
    ok = QvEngStrokeAndFillPath(s.dc, ppo, s.clip, QvEngWorldXform(), pbPen, &la, pbFill, &org, mix, s.fillMode);
  } else if (fill) {
    ok = QvEngFillPath(s.dc, ppo, s.clip, pbFill, &org, mix, s.fillMode);
  } else {
    ok = QvEngStrokePath(s.dc, ppo, s.clip, QvEngWorldXform(), pbPen, &org, &la, mix);
  }
  QvEngDeleteBrush(pbPen);
  QvEngDeleteBrush(pbFill);
  EngDeletePath(ppo);
  return ok ? true : s.Fail(c, Why(failed), error);
}

}  // namespace host
