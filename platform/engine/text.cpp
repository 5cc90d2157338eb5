// The engine's text: TrueType faces realised with FreeType, string objects with their glyph
// positions and batches, EngTextOut into bitmaps (or handed back to a device's driver), and
// the text call of the device-context road.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_MODULE_H
#include FT_GLYPH_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/engine/dctext.h"
#include "platform/engine/drawint.h"
#include "platform/engine/image.h"
#include "platform/engine/textint.h"
#include "platform/platform.h"

#ifndef QV_TRUETYPE_DIR
#define QV_TRUETYPE_DIR "/usr/share/fonts/truetype/dejavu"
#endif
#ifndef QV_BARCODE_FONT_DIR
#define QV_BARCODE_FONT_DIR "fonts"
#endif

using namespace qve;

namespace {

constexpr uint32_t kStrMagic = 0x53545231;  // "STR1"
constexpr ULONG kDefaultBatch = 256;
std::atomic<ULONG> g_batchLimit{kDefaultBatch};

BOOL _Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

LONG _Clamp(double v) {
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  return (LONG)std::floor(v);
}

// ---- FreeType

std::mutex& _FtLock() {
  static std::mutex m;
  return m;
}

// FreeType's memory: the C allocator, told to the program's watch as a drawing library's; an
// allocation that fails means the process has run out.
void* _FtNoted(void* p) {
  if (!p) QvPlatformNoteMemoryRanOut();
  return p;
}
void* _FtAlloc(FT_Memory, long size) {
  TellDrawingLibrary(QV_DRAWING_INSIDE);
  void* p = size > 0 ? std::malloc((size_t)size) : nullptr;
  TellDrawingLibrary(QV_DRAWING_OUTSIDE);
  return _FtNoted(size > 0 ? p : nullptr);
}
void* _FtRealloc(FT_Memory, long, long size, void* block) {
  TellDrawingLibrary(QV_DRAWING_INSIDE);
  void* p = std::realloc(block, (size_t)std::max<long>(size, 1));
  TellDrawingLibrary(QV_DRAWING_OUTSIDE);
  return _FtNoted(p);
}
void _FtFree(FT_Memory, void* block) { std::free(block); }
FT_MemoryRec_ g_ftMemory = {nullptr, _FtAlloc, _FtFree, _FtRealloc};

FT_Library _Ft() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_New_Library(&g_ftMemory, &l) != 0) return (FT_Library) nullptr;
    FT_Add_Default_Modules(l);
    FT_Set_Default_Properties(l);
    return l;
  }();
  return lib;
}

// The bytes of glyph images held across the faces of the process. The least recently used
// image that nothing holds goes first, so an image larger than all of it is made, used and
// freed; a string holds the images it points to up to the same number of bytes.
constexpr size_t kImageBudget = 16u << 20;
// An image of more bytes (about 700 dots an em) is made only when it is drawn or asked for.
constexpr size_t kLargeImage = kImageBudget / 256;
// The rasteriser draws an image of at most this many dots a side.
constexpr LONG kSureSide = 16384;

struct TTFace;

// One glyph: its data for the driver, kept with the face, and its 1-bit image (GLYPHBITS),
// made again when it was let go.
struct TTGlyph {
  GLYPHDATA gd{};             // gd.gdf.pgb points into bits while the image is held
  std::vector<BYTE> bits;     // GLYPHBITS block, or empty
  double advX = 0, advY = 0;  // device pixels, y down
  bool loaded = false;        // the outline and its advance
  bool tooLarge = false;      // no image: larger than the rasteriser draws
  bool boxed = false;         // the image was made once: its place is known
  RECTL box{};                // the image's rectangle about the character origin
  LONG inkW = 0, inkH = 0;    // the outline's box in dots
  RECTL around{};             // a rectangle about the origin that holds the image, a dot to spare
  HGLYPH hg = 0;
  ULONG holds = 0;                  // strings and hand-outs that point to the image
  bool handed = false;              // held as handed out
  TTGlyph* older = nullptr;         // the queue of held images, newest first
  TTGlyph* newer = nullptr;
  bool ok() const { return !bits.empty(); }
};

// The queue of images across faces (under the FreeType lock) and their bytes.
struct ImageQueue {
  TTGlyph* newest = nullptr;
  TTGlyph* oldest = nullptr;
  size_t bytes = 0;
};
ImageQueue& _Images() {
  static ImageQueue q;
  return q;
}

void _Unqueue(TTGlyph& g) {
  ImageQueue& q = _Images();
  (g.older ? g.older->newer : q.oldest) = g.newer;
  (g.newer ? g.newer->older : q.newest) = g.older;
  g.older = g.newer = nullptr;
}

void _Enqueue(TTGlyph& g) {
  ImageQueue& q = _Images();
  g.older = q.newest;
  g.newer = nullptr;
  (q.newest ? q.newest->newer : q.oldest) = &g;
  q.newest = &g;
}

// Lets an image go: its memory freed, its data kept.
void _Drop(TTGlyph& g) {
  _Unqueue(g);
  _Images().bytes -= g.bits.size();
  std::vector<BYTE>().swap(g.bits);
  g.gd.gdf.pgb = nullptr;
}

// Lets the oldest images that nothing holds go until the held bytes and `room` more fit the
// budget; `keep` (the image just made or asked for) stays.
void _Trim(const TTGlyph* keep, size_t room = 0) {
  ImageQueue& q = _Images();
  for (TTGlyph* g = q.oldest; g && q.bytes + room > kImageBudget;) {
    TTGlyph* next = g->newer;
    if (g != keep && !g->holds) _Drop(*g);
    g = next;
  }
}

void _Hold(TTGlyph& g) { ++g.holds; }

// A TrueType face opened for one font object, with its transform and its glyphs; the images
// FONTOBJ_cGetGlyphs handed out, held until the text call ends (the latest one always, the
// others while they fit the budget).
struct TTFace {
  FT_Face face = nullptr;
  bool simBold = false, simItalic = false;
  FT_Matrix matrix{};
  FT_Pos embolden = 0;
  std::map<HGLYPH, std::unique_ptr<TTGlyph>> glyphs;
  std::vector<TTGlyph*> handed;  // from handedFirst on
  size_t handedFirst = 0, handedBytes = 0;
  void* file = nullptr;  // the face's file, mapped
  size_t fileSize = 0;
  ~TTFace() {
    std::lock_guard<std::mutex> g(_FtLock());
    for (auto& [hg, glyph] : glyphs)
      if (glyph->ok()) _Drop(*glyph);
    if (face) FT_Done_Face(face);
    if (file) munmap(file, fileSize);
  }
};

// Opens the face of a font file mapped by the engine (FreeType's own mapping takes memory it
// does not tell of when the mapping fails): false when the file cannot be had, or found no
// memory (noted as running out).
bool _OpenFace(FT_Library lib, const std::string& path, TTFace& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  void* p = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED && errno == ENOMEM) QvPlatformNoteMemoryRanOut();
  }
  close(fd);
  if (p == MAP_FAILED) return false;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, (const FT_Byte*)p, (FT_Long)st.st_size, 0, &face) != 0) {
    munmap(p, (size_t)st.st_size);
    return false;
  }
  out.face = face;
  out.file = p;
  out.fileSize = (size_t)st.st_size;
  return true;
}

// Why a loaded glyph has no image, as the thread's error (and, for a glyph the rasteriser
// cannot draw, the platform's message with its size); FALSE.
BOOL _NoImage(const TTGlyph& g) {
  if (!g.tooLarge) return _Fail(ERROR_NOT_ENOUGH_MEMORY);
  qvp::SetMessage("a glyph of " + std::to_string(g.inkW) + " x " + std::to_string(g.inkH) +
                  " dots is too large to render");
  return _Fail(ERROR_ARITHMETIC_OVERFLOW);
}

std::shared_ptr<TTFace> _FaceOf(FONTOBJ* pfo) {
  if (!pfo || !(pfo->flFontType & FO_TYPE_TRUETYPE)) return nullptr;
  return std::static_pointer_cast<TTFace>(FontProducer(pfo));
}

// The outline of glyph hg in the face's slot, transformed and emboldened: false when it
// cannot be loaded.
bool _Outline(TTFace& f, HGLYPH hg) {
  FT_Set_Transform(f.face, &f.matrix, nullptr);
  if (FT_Load_Glyph(f.face, hg, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = f.face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && f.embolden) FT_Outline_Embolden(&slot->outline, f.embolden);
  return true;
}

// Loads glyph hg (a glyph index) once, its outline's advance and box, without its image:
// nullptr when the face has no such glyph. Under the FreeType lock.
TTGlyph* _LoadLocked(TTFace& f, HGLYPH hg) {
  auto it = f.glyphs.find(hg);
  if (it != f.glyphs.end()) return it->second->loaded ? it->second.get() : nullptr;
  auto glyph = std::make_unique<TTGlyph>();
  TTGlyph* out = glyph.get();
  out->hg = hg;
  f.glyphs.emplace(hg, std::move(glyph));
  if (hg >= (HGLYPH)f.face->num_glyphs) return nullptr;
  FT_Set_Transform(f.face, &f.matrix, nullptr);
  if (FT_Load_Glyph(f.face, hg, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return nullptr;
  FT_GlyphSlot slot = f.face->glyph;
  out->advX = slot->advance.x / 64.0;
  out->advY = -slot->advance.y / 64.0;
  out->gd.ptqD.x.QuadPart = (LONGLONG)std::llround(out->advX * 4294967296.0);
  out->gd.ptqD.y.QuadPart = (LONGLONG)std::llround(out->advY * 4294967296.0);
  out->gd.hg = hg;
  out->loaded = true;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && f.embolden) FT_Outline_Embolden(&slot->outline, f.embolden);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    out->inkW = (LONG)((box.xMax - box.xMin) / 64);
    out->inkH = (LONG)((box.yMax - box.yMin) / 64);
    out->around = RECTL{(LONG)(box.xMin >> 6) - 1, -(LONG)((box.yMax + 63) >> 6) - 1, (LONG)((box.xMax + 63) >> 6) + 1,
                        -(LONG)(box.yMin >> 6) + 1};
  }
  return out;
}

// The bytes of a glyph's image: as made, else at most.
size_t _ImageBytes(const TTGlyph& g) {
  const RECTL& b = g.boxed ? g.box : g.around;
  return offsetof(GLYPHBITS, aj) + ((size_t)std::max<LONG>(b.right - b.left, 0) + 7) / 8 * (size_t)std::max<LONG>(b.bottom - b.top, 0);
}

TTGlyph* _Load(TTFace& f, HGLYPH hg) {
  std::lock_guard<std::mutex> g(_FtLock());
  return _LoadLocked(f, hg);
}

// Renders the image of a loaded glyph into a bitmap glyph of its own, so that the face's slot
// keeps no image: false when it cannot be made.
bool _Render(TTFace& f, TTGlyph& out) {
  if (!_Outline(f, out.hg)) return false;
  FT_Glyph glyph = nullptr;
  // The image needs no advance, which FreeType refuses to copy from 32768 dots on.
  f.face->glyph->advance = FT_Vector{0, 0};
  if (FT_Get_Glyph(f.face->glyph, &glyph) != 0) return false;
  if (FT_Error err = FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_MONO, nullptr, 1); err != 0) {
    out.tooLarge = err == FT_Err_Raster_Overflow;
    FT_Done_Glyph(glyph);
    return false;
  }
  const FT_BitmapGlyph bg = (FT_BitmapGlyph)glyph;
  const FT_Bitmap& bm = bg->bitmap;
  LONG w = (LONG)bm.width, h = (LONG)bm.rows;
  LONG stride = (w + 7) / 8;
  try {
    out.bits.assign(offsetof(GLYPHBITS, aj) + (size_t)std::max<LONG>(stride * h, 1), 0);
  } catch (const std::bad_alloc&) {
    QvPlatformNoteMemoryRanOut();
    FT_Done_Glyph(glyph);
    return false;
  }
  auto* gb = (GLYPHBITS*)out.bits.data();
  gb->ptlOrigin = POINTL{bg->left, -bg->top};
  gb->sizlBitmap = SIZEL{w, h};
  for (LONG y = 0; y < h; ++y) {
    const BYTE* src = bm.buffer + (ptrdiff_t)(bm.pitch >= 0 ? y : (h - 1 - y)) * std::abs(bm.pitch);
    std::memcpy(gb->aj + (size_t)y * stride, src, (size_t)stride);
  }
  const LONG top = bg->top;
  FT_Done_Glyph(glyph);
  GLYPHDATA& gd = out.gd;
  gd.gdf.pgb = gb;
  double len = std::hypot(out.advX, out.advY);
  gd.fxD = (FIX)std::lround(len * 16);
  gd.fxA = 0;
  gd.fxAB = gd.fxD;
  gd.fxInkTop = (FIX)(top * 16);
  gd.fxInkBottom = (FIX)((top - h) * 16);
  gd.rclInk = RECTL{gb->ptlOrigin.x, gb->ptlOrigin.y, gb->ptlOrigin.x + w, gb->ptlOrigin.y + h};
  out.box = gd.rclInk;
  out.boxed = true;
  return true;
}

// Glyph hg with its image, made when it is not held, as the newest image: nullptr when the face
// has no such glyph; not ok() when the image cannot be made (the advance is still known).
TTGlyph* _ImageLocked(TTFace& f, HGLYPH hg) {
  TTGlyph* g = _LoadLocked(f, hg);
  if (!g || g->tooLarge) return g;
  if (g->ok()) {
    _Unqueue(*g);
  } else {
    _Trim(nullptr, _ImageBytes(*g));
    if (!_Render(f, *g)) return g;
    _Images().bytes += g->bits.size();
  }
  _Enqueue(*g);
  _Trim(g);
  return g;
}

TTGlyph* _Image(TTFace& f, HGLYPH hg) {
  std::lock_guard<std::mutex> g(_FtLock());
  return _ImageLocked(f, hg);
}

// The images a string points to, held until it goes.
struct StringImages {
  std::shared_ptr<TTFace> face;
  std::vector<TTGlyph*> held;
  size_t bytes = 0;
  StringImages() = default;
  StringImages(const StringImages&) = delete;
  StringImages& operator=(const StringImages&) = delete;
  ~StringImages() {
    std::lock_guard<std::mutex> g(_FtLock());
    for (TTGlyph* glyph : held) --glyph->holds;
    _Trim(nullptr);
  }
};

// The image of glyph hg for a string, held by it while its images fit the budget; nullptr
// for a large image, past the budget (the driver then asks for it, and the engine makes it
// only when it meets what it draws) or when it cannot be made.
GLYPHBITS* _StringImage(StringImages& si, const std::shared_ptr<TTFace>& face, HGLYPH hg) {
  std::lock_guard<std::mutex> g(_FtLock());
  TTGlyph* glyph = _LoadLocked(*face, hg);
  if (!glyph || glyph->tooLarge || _ImageBytes(*glyph) > kLargeImage || si.bytes + _ImageBytes(*glyph) > kImageBudget)
    return nullptr;
  glyph = _ImageLocked(*face, hg);
  if (!glyph->ok() || si.bytes + glyph->bits.size() > kImageBudget) return nullptr;
  if (si.held.empty()) si.face = face;
  si.held.push_back(glyph);
  _Hold(*glyph);
  si.bytes += glyph->bits.size();
  return (GLYPHBITS*)glyph->bits.data();
}

// Lets the earlier hand-outs go, oldest first, until an image of `bytes` fits beside them.
void _HandOutRoom(TTFace& f, size_t bytes) {
  while (f.handedFirst < f.handed.size() && f.handedBytes + bytes > kImageBudget) {
    TTGlyph* h = f.handed[f.handedFirst++];
    if (!h->handed) continue;
    f.handedBytes -= h->bits.size();
    h->handed = false;
    --h->holds;
  }
  _Trim(nullptr);
}

// Holds an image FONTOBJ_cGetGlyphs hands out: the latest always, the earlier ones of the text
// call while they fit the budget.
void _HandOut(TTFace& f, TTGlyph& g) {
  if (!g.handed) {
    g.handed = true;
    _Hold(g);
    f.handed.push_back(&g);
    f.handedBytes += g.bits.size();
  }
  while (f.handedBytes > kImageBudget && f.handedFirst + 1 < f.handed.size()) {
    TTGlyph* h = f.handed[f.handedFirst++];
    if (h == &g) {  // the latest goes last
      f.handed.push_back(h);
      continue;
    }
    f.handedBytes -= h->bits.size();
    h->handed = false;
    --h->holds;
  }
  if (f.handedFirst > 64 && f.handedFirst * 2 > f.handed.size()) {
    f.handed.erase(f.handed.begin(), f.handed.begin() + (ptrdiff_t)f.handedFirst);
    f.handedFirst = 0;
  }
  _Trim(&g);
}

// Glyph hg of a face and the rectangle about its origin that holds its image: the image's own
// once made, else for a large image a rectangle around its outline (such an image is made only
// when drawn or asked for; one that may be too large to render is made now, so that a call
// fails for it wherever it lies). nullptr when the face lacks the glyph; `drawable` false when
// its image cannot be made.
TTGlyph* _Placed(TTFace& f, HGLYPH hg, RECTL& box, bool& drawable) {
  drawable = false;
  TTGlyph* g = _Load(f, hg);
  if (!g) return nullptr;
  const bool large = !g->boxed && _ImageBytes(*g) > kLargeImage && g->around.right - g->around.left <= kSureSide &&
                     g->around.bottom - g->around.top <= kSureSide;
  if (!g->boxed && !large) g = _Image(f, hg);
  if (g->tooLarge || (!g->boxed && !large)) return g;
  box = g->boxed ? g->box : g->around;
  drawable = true;
  return g;
}

// The end of a text call: the images handed out are let go.
void _EndHandOuts(FONTOBJ* pfo) {
  auto face = _FaceOf(pfo);
  if (!face) return;
  std::lock_guard<std::mutex> g(_FtLock());
  for (size_t i = face->handedFirst; i < face->handed.size(); ++i) {
    if (!face->handed[i]->handed) continue;
    face->handed[i]->handed = false;
    --face->handed[i]->holds;
  }
  face->handed.clear();
  face->handedFirst = face->handedBytes = 0;
  _Trim(nullptr);
}

// The face file of a logical font: the family by name, pitch or family bits, then bold and
// italic by file when the family has them.
struct FaceFiles {
  const char* name;
  const char* files[4];  // regular, bold, italic, bold italic
};
constexpr FaceFiles kFaces[] = {
    {"DejaVu Sans", {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"}},
    {"DejaVu Serif", {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"}},
    {"DejaVu Sans Mono",
     {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf", "DejaVuSansMono-BoldOblique.ttf"}},
};

bool _SameName(const WCHAR* w, const char* a) {
  size_t i = 0;
  for (; i < LF_FACESIZE && w[i] && a[i]; ++i) {
    WCHAR c = w[i];
    char d = a[i];
    if (c >= 'A' && c <= 'Z') c = (WCHAR)(c + 32);
    if (d >= 'A' && d <= 'Z') d = (char)(d + 32);
    if (c != (WCHAR)(unsigned char)d) return false;
  }
  return (i == LF_FACESIZE || !w[i]) && !a[i];
}

// The file of a barcode face ("Kalvo ..." without its blanks, in the barcode font folder), or
// "" for any other name.
std::string _BarcodeFile(const LOGFONTW& lf) {
  static const char16_t kPrefix[] = u"Kalvo ";
  std::string file;
  for (size_t i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) {
    WCHAR c = lf.lfFaceName[i];
    if (i < 6 && c != kPrefix[i]) return "";
    if (c > 0x7E || c == '/' || c == '\\') return "";
    if (c != ' ') file += (char)c;
  }
  if (file.size() <= 5) return "";
  return std::string(QV_BARCODE_FONT_DIR) + "/" + file + ".ttf";
}

const FaceFiles& _FaceFor(const LOGFONTW& lf) {
  for (const FaceFiles& f : kFaces)
    if (_SameName(lf.lfFaceName, f.name)) return f;
  if ((lf.lfPitchAndFamily & 0x3) == FIXED_PITCH) return kFaces[2];
  if ((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN) return kFaces[1];
  return kFaces[0];
}

// The engine's metrics of a face, in its design units.
void _FaceMetrics(FT_Face face, bool bold, bool italic, IFIMETRICS& ifi) {
  ifi = IFIMETRICS{};
  ifi.cjThis = sizeof(IFIMETRICS);
  auto* os2 = (TT_OS2*)FT_Get_Sfnt_Table(face, FT_SFNT_OS2);
  ifi.jWinCharSet = 0;
  ifi.jWinPitchAndFamily = (BYTE)(FT_IS_FIXED_WIDTH(face) ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS);
  ifi.usWinWeight = bold ? 700 : 400;
  ifi.flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_RETURNS_BITMAPS | FM_INFO_1BPP;
  ifi.fsSelection = (USHORT)((bold ? FM_SEL_BOLD : 0) | (italic ? FM_SEL_ITALIC : 0) | (!bold && !italic ? FM_SEL_REGULAR : 0));
  ifi.fwdUnitsPerEm = (FWORD)face->units_per_EM;
  ifi.fwdLowestPPEm = 8;
  ifi.fwdWinAscender = (FWORD)(os2 ? os2->usWinAscent : face->ascender);
  ifi.fwdWinDescender = (FWORD)(os2 ? os2->usWinDescent : -face->descender);
  ifi.fwdMacAscender = (FWORD)face->ascender;
  ifi.fwdMacDescender = (FWORD)face->descender;
  ifi.fwdMacLineGap = (FWORD)(face->height - face->ascender + face->descender);
  ifi.fwdTypoAscender = ifi.fwdMacAscender;
  ifi.fwdTypoDescender = ifi.fwdMacDescender;
  ifi.fwdAveCharWidth = (FWORD)(os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->max_advance_width / 2);
  ifi.fwdMaxCharInc = (FWORD)face->max_advance_width;
  ifi.fwdUnderscoreSize = (FWORD)std::max<FT_Short>(face->underline_thickness, 1);
  ifi.fwdUnderscorePosition = (FWORD)face->underline_position;
  ifi.fwdStrikeoutSize = (FWORD)(os2 && os2->yStrikeoutSize > 0 ? os2->yStrikeoutSize : ifi.fwdUnderscoreSize);
  ifi.fwdStrikeoutPosition = (FWORD)(os2 ? os2->yStrikeoutPosition : face->units_per_EM / 4);
  ifi.chFirstChar = 32;
  ifi.chLastChar = 255;
  ifi.chDefaultChar = '.';
  ifi.chBreakChar = ' ';
  ifi.wcFirstChar = 32;
  ifi.wcLastChar = 0xFFFF;
  ifi.wcDefaultChar = '.';
  ifi.wcBreakChar = ' ';
  ifi.ptlBaseline = POINTL{1, 0};
  ifi.ptlAspect = POINTL{1, 1};
  ifi.ptlCaret = POINTL{0, 1};
  ifi.rclFontBox = RECTL{(LONG)face->bbox.xMin, (LONG)face->bbox.yMax, (LONG)face->bbox.xMax, (LONG)face->bbox.yMin};
}

// The metrics followed by the face's family, style, face and unique names (UTF-16, each
// NUL-terminated), their offsets in the record, cjThis covering them.
std::vector<BYTE> _WithNames(IFIMETRICS& ifi, FT_Face face) {
  std::u16string family, style;
  for (const char* c = face->family_name ? face->family_name : ""; *c; ++c) family += (char16_t)(unsigned char)*c;
  for (const char* c = face->style_name ? face->style_name : ""; *c; ++c) style += (char16_t)(unsigned char)*c;
  std::u16string full = family;
  if (!style.empty() && style != u"Book" && style != u"Regular") full += u" " + style;
  const std::u16string* names[4] = {&family, &style, &full, &full};
  LONG* offsets[4] = {&ifi.dpwszFamilyName, &ifi.dpwszStyleName, &ifi.dpwszFaceName, &ifi.dpwszUniqueName};
  size_t at = sizeof(IFIMETRICS);
  for (int i = 0; i < 4; ++i) {
    *offsets[i] = (LONG)at;
    at += (names[i]->size() + 1) * sizeof(char16_t);
  }
  ifi.cjThis = (ULONG)at;
  std::vector<BYTE> block(at, 0);
  std::memcpy(block.data(), &ifi, sizeof ifi);
  for (int i = 0; i < 4; ++i)
    std::memcpy(block.data() + *offsets[i], names[i]->data(), names[i]->size() * sizeof(char16_t));
  return block;
}

FONTOBJ* _CreateTrueType(const LOGFONTW& lf, LONG ppiX, LONG ppiY, const void* owner) {
  FT_Library lib = _Ft();
  if (!lib) return nullptr;
  const FaceFiles& ff = _FaceFor(lf);
  bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  int want = (bold ? 1 : 0) + (italic ? 2 : 0);
  auto face = std::make_shared<TTFace>();
  int got = -1;
  {
    std::lock_guard<std::mutex> g(_FtLock());
    std::string barcode = _BarcodeFile(lf);
    if (!barcode.empty() && _OpenFace(lib, barcode, *face)) got = 0;
    for (int pick : {want, want & 1, want & 2, 0}) {
      if (got >= 0) break;
      std::string path = std::string(QV_TRUETYPE_DIR) + "/" + ff.files[pick];
      if (_OpenFace(lib, path, *face)) {
        got = pick;
        break;
      }
    }
  }
  if (got < 0 || face->face->units_per_EM == 0) return nullptr;
  IFIMETRICS ifi;
  _FaceMetrics(face->face, got & 1, got & 2, ifi);
  std::vector<BYTE> block = _WithNames(ifi, face->face);
  FONTOBJ* pfo = CreateFont(0, &ifi, &lf, ppiX, ppiY, owner);
  if (!pfo) return nullptr;
  if (!SetFontOwnMetrics(pfo, block.data(), (ULONG)block.size())) {
    DeleteFont(pfo);
    return nullptr;
  }
  pfo->flFontType = (pfo->flFontType & ~(FLONG)FO_TYPE_DEVICE) | FO_TYPE_TRUETYPE;
  pfo->iTTUniq = pfo->iUniq;
  face->simBold = (pfo->flFontType & FO_SIM_BOLD) != 0;
  face->simItalic = (pfo->flFontType & FO_SIM_ITALIC) != 0;
  // The face is loaded at one pixel per design unit; the matrix scales it to the device. The
  // font's matrix maps notional space with y down; FreeType's y points up.
  double m[4];
  FontMatrix(pfo, m);
  double xx = m[0], xy = -m[2], yx = -m[1], yy = m[3];
  if (face->simItalic) {
    // A shear of the upright outline: x grows by a fifth of the height.
    xy += 0.2 * xx;
    yy += 0.2 * yx;
  }
  face->matrix = FT_Matrix{(FT_Fixed)std::lround(xx * 65536), (FT_Fixed)std::lround(xy * 65536),
                           (FT_Fixed)std::lround(yx * 65536), (FT_Fixed)std::lround(yy * 65536)};
  double em = std::hypot(m[2], m[3]) * face->face->units_per_EM;
  if (face->simBold) face->embolden = (FT_Pos)std::max(64.0, em * 64 / 24);
  {
    std::lock_guard<std::mutex> g(_FtLock());
    FT_Set_Char_Size(face->face, 0, (FT_F26Dot6)face->face->units_per_EM * 64, 72, 72);
  }
  pfo->cxMax = (ULONG)std::ceil(std::hypot(m[0], m[1]) * face->face->max_advance_width);
  if (!SetFontProducer(pfo, face)) {
    DeleteFont(pfo);
    return nullptr;
  }
  return pfo;
}

// ---- String objects

// A character's glyph as a string looks it up: its handle, its definition (NULL: no image)
// and its advance in 32.32 device pixels.
struct CharGlyph {
  char32_t ch = ~(char32_t)0;  // ~0: no character yet
  HGLYPH hg = 0;
  GLYPHDEF* pgdf = nullptr;
  TTGlyph* tt = nullptr;  // a TrueType face's glyph (NULL: the face has none)
  LONGLONG ax = 0, ay = 0;
  RECTL box{};  // the image's pixels from the origin; empty without an image or pixels
  bool drawable = false;  // a TrueType glyph whose image can be made
};

// A string keeps no position of its own: the batch that is handed out is made as it is
// enumerated, each glyph looked up through a small table of the characters last seen.
struct Str {
  STROBJ so{};  // first: the driver's view
  uint32_t magic = kStrMagic;
  const WCHAR* units = nullptr;  // the characters (the caller's, or `own`)
  ULONG unitCount = 0;
  std::u16string own;   // a copy of the characters, for a string made for a test
  std::u16string text;  // one character a glyph, where a surrogate pair made two units one
  QvDC* dc = nullptr;
  FONTOBJ* pfo = nullptr;
  bool device = false;
  std::shared_ptr<TTFace> face;
  const FD_GLYPHSET* gs = nullptr;
  HGLYPH defaultGlyph = 0;
  std::array<CharGlyph, 256> seen{};
  std::map<HGLYPH, GLYPHDEF> defs;  // one a glyph whose image the string holds
  StringImages images;              // the images the definitions point to
  std::vector<GLYPHPOS> batch;  // the glyphs handed out last (all of a string of one batch)
  // The enumeration: the next unit and glyph, and that glyph's origin (32.32).
  ULONG atUnit = 0, atGlyph = 0;
  LONGLONG px = 0, py = 0;
  LONGLONG startX = 0, startY = 0;
  double endX = 0, endY = 0;  // the end of the last advance, device pixels
  // Of a TrueType string: the bounds of its glyph images, and its first glyph that the face
  // lacks or that has no image (then `missing`).
  RECTL ink{};
  bool unknown = false;
  TTGlyph* missing = nullptr;
};

std::map<const STROBJ*, std::shared_ptr<Str>>& _Strings() {
  static std::map<const STROBJ*, std::shared_ptr<Str>> m;
  return m;
}

std::shared_ptr<Str> _StrOf(const STROBJ* pstro) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = _Strings().find(pstro);
  return it == _Strings().end() ? nullptr : it->second;
}

// The glyph handle of a character in a glyph set; the default character's (or the first
// glyph's) when the set lacks it.
HGLYPH _Lookup(const FD_GLYPHSET* gs, WCHAR c, bool* found) {
  *found = false;
  if (!gs) return 0;
  for (ULONG r = 0; r < gs->cRuns; ++r) {
    const WCRUN& run = gs->awcrun[r];
    if (c >= run.wcLow && (ULONG)(c - run.wcLow) < run.cGlyphs && run.phg) {
      *found = true;
      return run.phg[c - run.wcLow];
    }
  }
  return 0;
}

// A device font's advance of glyph hg through the driver (32.32 device pixels).
bool _DeviceAdvance(QvDC* dc, FONTOBJ* pfo, HGLYPH hg, LONGLONG& ax, LONGLONG& ay) {
  GLYPHDATA gd{};
  if (!dc || QvEngQueryFontData(dc, pfo, QFD_GLYPHANDBITMAP, hg, &gd, nullptr, 0) == -1) return false;
  ax = gd.ptqD.x.QuadPart;
  ay = gd.ptqD.y.QuadPart;
  return true;
}

// A character's glyph looked up (a device font's through the driver) and kept in the table;
// NULL when the driver gives no advance.
[[gnu::noinline]] const CharGlyph* _LookUp(Str& s, char32_t ch) {
  CharGlyph& e = s.seen[ch & 0xFF];
  CharGlyph g;
  g.ch = ch;
  if (s.device) {
    bool found = false;
    if (ch <= 0xFFFF) g.hg = _Lookup(s.gs, (WCHAR)ch, &found);
    if (!found) g.hg = s.defaultGlyph;
    if (!_DeviceAdvance(s.dc, s.pfo, g.hg, g.ax, g.ay)) return nullptr;
  } else {
    {
      std::lock_guard<std::mutex> lock(_FtLock());
      g.hg = FT_Get_Char_Index(s.face->face, ch);
    }
    // A glyph without an image keeps its advance; its text call fails when it is drawn. A
    // small image the string holds goes with its positions; a large one, or one past the
    // string's share of the budget, is made when it is drawn or asked for.
    if (TTGlyph* glyph = _Placed(*s.face, g.hg, g.box, g.drawable)) {
      g.tt = glyph;
      g.ax = glyph->gd.ptqD.x.QuadPart;
      g.ay = glyph->gd.ptqD.y.QuadPart;
      auto known = s.defs.find(g.hg);
      if (known != s.defs.end()) {
        g.pgdf = &known->second;
      } else if (GLYPHBITS* gb = g.drawable ? _StringImage(s.images, s.face, g.hg) : nullptr) {
        GLYPHDEF& def = s.defs[g.hg];
        def.pgb = gb;
        g.pgdf = &def;
      }
      if (g.box.right <= g.box.left || g.box.bottom <= g.box.top) g.box = RECTL{};
    }
  }
  e = g;
  return &e;
}

// The glyph of a character: from the table, else looked up.
inline const CharGlyph* _GlyphOf(Str& s, char32_t ch) {
  const CharGlyph& e = s.seen[ch & 0xFF];
  return e.ch == ch ? &e : _LookUp(s, ch);
}

// The character at unit i, i moved past it: a surrogate pair is one.
inline char32_t _NextChar(const WCHAR* str, ULONG units, ULONG& i) {
  char32_t c = str[i++];
  if (c >= 0xD800 && c < 0xDC00 && i < units && str[i] >= 0xDC00 && str[i] < 0xE000)
    c = 0x10000 + ((c - 0xD800) << 10) + (str[i++] - 0xDC00);
  return c;
}

// An origin (32.32) moved by an advance, held within 2^30 pixels of the page's origin: a
// string of many wide glyphs keeps its far glyphs far instead of wrapping round.
inline LONGLONG _Step(LONGLONG p, LONGLONG a) {
  constexpr LONGLONG kFar = 1LL << 62;
  LONGLONG q;
  if (__builtin_add_overflow(p, a, &q)) q = a > 0 ? kFar : -kFar;
  return q > kFar ? kFar : q < -kFar ? -kFar : q;
}

// A glyph's origin, rounded to the pixel.
inline POINTL _Origin(LONGLONG px, LONGLONG py) {
  return POINTL{(LONG)((px + (1LL << 31)) >> 32), (LONG)((py + (1LL << 31)) >> 32)};
}

// The next n glyphs of the enumeration into the batch; false when the driver gives no advance.
bool _Walk(Str& s, ULONG n, GLYPHPOS* out) {
  for (ULONG k = 0; k < n; ++k) {
    const CharGlyph* g = _GlyphOf(s, _NextChar(s.units, s.unitCount, s.atUnit));
    if (!g) return false;
    out[k] = GLYPHPOS{g->hg, g->pgdf, _Origin(s.px, s.py)};
    s.px = _Step(s.px, g->ax);
    s.py = _Step(s.py, g->ay);
  }
  s.atGlyph += n;
  return true;
}

void _Rewind(Str& s) {
  s.atUnit = s.atGlyph = 0;
  s.px = s.startX;
  s.py = s.startY;
}

// A string of count units of str from (x, y), the first origin on the baseline; the
// characters are the caller's as long as the string lives, or copied with `copy`.
STROBJ* _BuildString(QvDC* dc, FONTOBJ* pfo, LONG x, LONG y, const WCHAR* str, ULONG count, bool copy) {
  IFIMETRICS* pifi = FONTOBJ_pifi(pfo);
  if (!pifi || (count && !str)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool device = (pfo->flFontType & FO_TYPE_DEVICE) != 0;
  std::shared_ptr<TTFace> face = _FaceOf(pfo);
  if (!device && !face) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const FD_GLYPHSET* gs = device && dc ? (const FD_GLYPHSET*)QvEngQueryFontTree(dc, pfo->iFace, QFT_GLYPHSET) : nullptr;
  if (device && !gs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Str> s;
  try {
    s = std::make_shared<Str>();
    if (copy && count) s->own.assign((const char16_t*)str, count);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  s->units = copy ? (const WCHAR*)s->own.data() : str;
  s->unitCount = count;
  s->dc = dc;
  s->pfo = pfo;
  s->device = device;
  s->face = face;
  s->gs = gs;
  if (device) {
    bool found = false;
    s->defaultGlyph = _Lookup(gs, pifi->wcDefaultChar ? pifi->wcDefaultChar : (WCHAR)pifi->chDefaultChar, &found);
    if (!found) s->defaultGlyph = pifi->chDefaultChar;
  }
  s->startX = (LONGLONG)x << 32;
  s->startY = (LONGLONG)y << 32;
  // One walk over the characters: the glyphs, the end of the last advance, whether the
  // advances are all equal and the bounds of the images; nothing of a glyph is kept.
  _Rewind(*s);
  ULONG glyphs = 0;
  LONGLONG firstX = 0, firstY = 0;
  bool equal = true;
  LONG inkL = INT32_MAX, inkT = INT32_MAX, inkR = INT32_MIN, inkB = INT32_MIN;
  while (s->atUnit < count) {
    const CharGlyph* g = _GlyphOf(*s, _NextChar(str, count, s->atUnit));
    if (!g) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (glyphs++ == 0) {
      firstX = g->ax;
      firstY = g->ay;
    } else if (g->ax != firstX || g->ay != firstY) {
      equal = false;
    }
    if (g->box.right > g->box.left) {
      const POINTL o = _Origin(s->px, s->py);
      inkL = std::min(inkL, o.x + g->box.left);
      inkT = std::min(inkT, o.y + g->box.top);
      inkR = std::max(inkR, o.x + g->box.right);
      inkB = std::max(inkB, o.y + g->box.bottom);
    } else if (!device && !g->drawable && !s->unknown && !s->missing) {
      s->unknown = !g->tt;
      s->missing = g->tt;
    }
    s->px = _Step(s->px, g->ax);
    s->py = _Step(s->py, g->ay);
  }
  if (inkL < inkR) s->ink = RECTL{inkL, inkT, inkR, inkB};
  const LONGLONG px = s->px, py = s->py;
  s->endX = px / 4294967296.0;
  s->endY = py / 4294967296.0;
  const ULONG limit = g_batchLimit.load();
  try {
    if (glyphs < count) {
      // The string's text: one character a glyph, a pair's the replacement character.
      s->text.reserve(glyphs);
      for (ULONG i = 0; i < count;) {
        const char32_t c = _NextChar(str, count, i);
        s->text.push_back(c > 0xFFFF ? u'\uFFFD' : (char16_t)c);
      }
    }
    s->batch.resize(std::min<ULONG>(glyphs, limit ? limit : kDefaultBatch));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  STROBJ& so = s->so;
  so.cGlyphs = glyphs;
  so.flAccel = SO_FLAG_DEFAULT_PLACEMENT;
  double m[4] = {1, 0, 0, 1};
  FontMatrix(pfo, m);
  // The baseline's direction on the page.
  bool horizontal = m[1] == 0 && m[2] == 0, vertical = m[0] == 0 && m[3] == 0;
  if (horizontal) so.flAccel |= SO_HORIZONTAL | (m[0] < 0 ? (FLONG)SO_REVERSED : (FLONG)0);
  if (vertical) so.flAccel |= SO_VERTICAL | (m[1] < 0 ? (FLONG)SO_REVERSED : (FLONG)0);
  // Equal advances make a fixed increment only in a fixed-pitch font: a run of digits in a
  // proportional font keeps its positions.
  bool fixedPitch = (pifi->jWinPitchAndFamily & FIXED_PITCH) != 0;
  if (glyphs && equal && fixedPitch && (horizontal || vertical)) {
    LONGLONG a = horizontal ? firstX : firstY;
    if (a < 0) a = -a;
    if ((a & 0xFFFFFFFFLL) == 0) so.ulCharInc = (ULONG)(a >> 32);
  }
  // The background box: the cells from the first origin to the end of the last advance,
  // the ascender above and the descender below the baseline.
  double ox = x, oy = y, ex = s->endX, ey = s->endY;
  double asc = pifi->fwdWinAscender, desc = pifi->fwdWinDescender;
  double ux = m[2] * -asc, uy = m[3] * -asc, dx = m[2] * desc, dy = m[3] * desc;
  double xs[4] = {ox + ux, ox + dx, ex + ux, ex + dx}, ys[4] = {oy + uy, oy + dy, ey + uy, ey + dy};
  double l = *std::min_element(xs, xs + 4), r = *std::max_element(xs, xs + 4);
  double t = *std::min_element(ys, ys + 4), b = *std::max_element(ys, ys + 4);
  so.rclBkGround = RECTL{_Clamp(l), _Clamp(t), _Clamp(std::ceil(r)), _Clamp(std::ceil(b))};
  if (glyphs == 0) so.rclBkGround = RECTL{x, y, x, y};
  // A string of one batch carries its positions.
  _Rewind(*s);
  if (glyphs && glyphs <= s->batch.size()) {
    if (!_Walk(*s, glyphs, s->batch.data())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    so.pgp = s->batch.data();
  }
  so.pwszOrg = !glyphs ? nullptr : !s->text.empty() ? (LPWSTR)s->text.data() : (LPWSTR)s->units;
  STROBJ* out = &s->so;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  _Strings()[out] = s;
  return out;
}

// ---- Drawing

// The surface's pixels: a banding page is the whole page, not its band.
SIZEL _Extent(SURFOBJ* pso, const std::shared_ptr<Surface>& s) {
  SIZEL size = pso->sizlBitmap;
  if (s && s->recording) DevicePageSize(pso->hdev, size);
  return size;
}

// A text drawing: masks in page pixels and their paints, in drawing order.
struct Layer {
  Mask mask;
  Paint paint;
};

bool _FillRect(Mask& m, const RECTL& r) {
  m.SetRect(r);
  return true;
}

struct RecordedText : JournalDrawing {
  std::vector<Layer> layers;
  Region region;
  void Play(SURFOBJ& target, const RECTL& band) const override {
    Region r = RegionIntersectRect(region, band);
    if (r.empty()) return;
    POINTL at = {band.left, band.top};
    for (const Layer& l : layers) Combine(target, l.mask, r, l.paint, at);
  }
};

// Whether a paint changes pixel (x, y) (a solid paint under R2_NOP does not).
bool _Touches(const Paint& p) { return p.rop2Fore != R2_NOP; }

// The set pixels of a glyph's bits at `at` set in a dense mask, eight a byte, inside its area.
void _SetGlyph(Mask& m, const GLYPHBITS& gb, POINTL at) {
  static constexpr auto kReversed = [] {
    std::array<BYTE, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned b = 0; b < 8; ++b)
        if (v & (0x80u >> b)) t[v] |= (BYTE)(1u << b);
    return t;
  }();
  const LONG cx = gb.sizlBitmap.cx, stride = (cx + 7) / 8;
  // A glyph wholly outside the area sets nothing.
  if ((LONGLONG)at.x >= m.area.right || (LONGLONG)at.x + cx <= m.area.left || (LONGLONG)at.y >= m.area.bottom ||
      (LONGLONG)at.y + gb.sizlBitmap.cy <= m.area.top)
    return;
  // Only the rows and the bytes of a row that meet the area.
  const LONG y0 = (LONG)std::max<int64_t>(0, (int64_t)m.area.top - at.y);
  const LONG y1 = (LONG)std::min<int64_t>(gb.sizlBitmap.cy, (int64_t)m.area.bottom - at.y);
  const LONG j0 = (LONG)std::max<int64_t>(0, ((int64_t)m.area.left - at.x) / 8 - 1);
  const LONG j1 = (LONG)std::min<int64_t>(stride, ((int64_t)m.area.right - at.x) / 8 + 1);
  for (LONG y = y0; y < y1; ++y) {
    const LONG py = at.y + y;
    uint32_t* row = m.Row(py);
    for (LONG j = j0; j < j1; ++j) {
      BYTE b = gb.aj[y * stride + j];
      if (8 * j + 8 > cx) b &= (BYTE)(0xFF << (8 * j + 8 - cx));
      if (!b) continue;
      // Bit k of v is the pixel at.x + 8j + k; the ones outside the area are dropped.
      uint64_t v = kReversed[b];
      const int64_t i = (int64_t)at.x + 8 * j - m.area.left;
      if (i < 0) v = i <= -8 ? 0 : v >> -i;
      const int64_t i0 = std::max<int64_t>(i, 0), room = (int64_t)m.area.right - m.area.left - i0;
      if (room <= 0) continue;
      if (room < 8) v &= (1u << room) - 1;
      if (!v) continue;
      row[i0 >> 5] |= (uint32_t)(v << (i0 & 31));
      if ((i0 & 31) > 24 && (v >> (32 - (i0 & 31)))) row[(i0 >> 5) + 1] |= (uint32_t)(v >> (32 - (i0 & 31)));
    }
  }
  m.bandRows = 0;
}

// The layers handed to the driver of the device surface, every pixel of a layer's mask drawn.
BOOL _HandBack(const std::shared_ptr<Surface>& s, CLIPOBJ* pco, const Region& region, const std::vector<Layer>& layers) {
  std::vector<HandLayer> hand;
  for (const Layer& l : layers) hand.push_back(HandLayer{&l.mask, &l.paint});
  return HandBack(s, pco, RegionBounds(region), region, hand, [](const Paint& p, LONG, LONG) { return _Touches(p); });
}

// Calls f with each glyph of a string, all batches, and starts the enumeration again; false
// for a batch without its glyphs.
template <class F>
bool _ForGlyphs(STROBJ* pstro, F f) {
  if (pstro->pgp) {
    for (ULONG i = 0; i < pstro->cGlyphs; ++i) f(pstro->pgp[i]);
    return true;
  }
  STROBJ_vEnumStart(pstro);
  BOOL more = TRUE;
  bool ok = true;
  while (more && ok) {
    ULONG c = 0;
    GLYPHPOS* pgp = nullptr;
    more = STROBJ_bEnum(pstro, &c, &pgp);
    ok = !(c && !pgp);
    for (ULONG i = 0; ok && i < c; ++i) f(pgp[i]);
  }
  STROBJ_vEnumStart(pstro);
  return ok;
}

}  // namespace

extern "C" {

void STROBJ_vEnumStart(STROBJ* pstro) {
  if (auto s = _StrOf(pstro); s && !pstro->pgp) _Rewind(*s);
}

BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
  if (pc) *pc = 0;
  if (ppgpos) *ppgpos = nullptr;
  if (!pstro || !pc || !ppgpos) return FALSE;
  auto s = _StrOf(pstro);
  if (!s || pstro->pgp) {
    // One batch: the positions the string carries (a string the engine does not know).
    if (pstro->pgp) {
      *pc = pstro->cGlyphs;
      *ppgpos = pstro->pgp;
    }
    return FALSE;
  }
  const ULONG total = pstro->cGlyphs;
  if (s->atGlyph >= total || s->batch.empty()) return FALSE;
  // The next batch, its positions made now; a driver that gives no advance ends the string.
  const ULONG n = std::min<ULONG>((ULONG)s->batch.size(), total - s->atGlyph);
  if (!_Walk(*s, n, s->batch.data())) {
    s->atGlyph = total;
    return FALSE;
  }
  *pc = n;
  *ppgpos = s->batch.data();
  return s->atGlyph < total;
}

ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  if (ppvGlyph) *ppvGlyph = nullptr;
  if (iMode != FO_GLYPHBITS_MODE || cGlyph == 0 || !phg || !ppvGlyph) return 0;
  auto face = _FaceOf(pfo);
  if (!face) return 0;
  TTGlyph* g;
  {
    std::lock_guard<std::mutex> lock(_FtLock());
    g = _LoadLocked(*face, phg[0]);
    if (g && !g->ok()) _HandOutRoom(*face, _ImageBytes(*g));
    g = _ImageLocked(*face, phg[0]);
    if (g && g->ok()) {
      _HandOut(*face, *g);
      *ppvGlyph = &g->gd;
      return 1;
    }
  }
  // No such glyph, or an image that cannot be made.
  return g ? _NoImage(*g) : 0;
}

BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  return qve::Shield([&]() -> BOOL {
    auto s = SurfaceOf(pso);
    if (!s || !pstro || !pfo) return _Fail(ERROR_INVALID_PARAMETER);
    if (pfo->flFontType & FO_TYPE_DEVICE) return _Fail(ERROR_NOT_SUPPORTED);
    auto face = _FaceOf(pfo);
    if (!face) return _Fail(ERROR_INVALID_PARAMETER);
    if ((mix & 0xFF) == R2_NOP && !prclOpaque) return TRUE;
    try {
      // The bounds of the glyph images, from each image's place (a large image's from a
      // rectangle around its outline); the images go into the mask on a second walk over the
      // glyphs. A string the engine made for this face carries its bounds and the small images
      // it holds.
      RECTL bounds = {0, 0, 0, 0};
      TTGlyph* missing = nullptr;
      bool unknown = false;
      const std::shared_ptr<Str> own = _StrOf(pstro);
      const bool carried = own && own->face == face;
      // An image the string does not hold stays until the next one is asked for; one that can
      // no longer be made (for want of memory) fails the call.
      auto image = [&](const GLYPHPOS& gp, POINTL& at) -> const GLYPHBITS* {
        const GLYPHBITS* gb = nullptr;
        if (carried && gp.pgdf) {
          gb = gp.pgdf->pgb;
        } else {
          TTGlyph* g = _Image(*face, gp.hg);
          if (!g || !g->ok()) {
            if (g && !missing) missing = g;
            return nullptr;
          }
          gb = (const GLYPHBITS*)g->bits.data();
        }
        at = POINTL{gp.ptl.x + gb->ptlOrigin.x, gp.ptl.y + gb->ptlOrigin.y};
        return gb;
      };
      bool enumerated = true;
      if (carried) {
        bounds = own->ink;
        unknown = own->unknown;
        missing = own->missing;
      } else {
        enumerated = _ForGlyphs(pstro, [&](const GLYPHPOS& gp) {
          if (unknown || missing) return;
          RECTL b{};
          bool drawable = false;
          TTGlyph* g = _Placed(*face, gp.hg, b, drawable);
          if (!g) unknown = true;
          else if (!drawable) missing = g;
          else bounds = Union(bounds, RECTL{gp.ptl.x + b.left, gp.ptl.y + b.top, gp.ptl.x + b.right, gp.ptl.y + b.bottom});
        });
      }
      if (!enumerated || unknown) return _Fail(ERROR_INVALID_PARAMETER);
      if (missing) return _NoImage(*missing);
      if (prclOpaque) bounds = Union(bounds, *prclOpaque);
      std::vector<RECTL> extras;
      for (RECTL* r = prclExtra; r && !(r->left == 0 && r->top == 0 && r->right == 0 && r->bottom == 0); ++r) {
        extras.push_back(*r);
        bounds = Union(bounds, *r);
      }
      SIZEL extent = _Extent(pso, s);
      RECTL area = IntersectOrZero(bounds, RECTL{0, 0, extent.cx, extent.cy});
      if (Empty(area)) return TRUE;
      Region region = ClipRegion(pco, area);
      if (region.empty()) return TRUE;
      area = RegionBounds(region);

      std::vector<Layer> layers;
      if (prclOpaque && pboOpaque) {
        Layer l;
        if (!l.mask.Init(area)) return _Fail(ERROR_NOT_ENOUGH_MEMORY);
        if (!PaintOf(pboOpaque, pso, pptlOrg, (MIX)(R2_COPYPEN | (R2_COPYPEN << 8)), l.paint))
          return _Fail(ERROR_INVALID_PARAMETER);
        _FillRect(l.mask, *prclOpaque);
        layers.push_back(std::move(l));
      }
      if ((mix & 0xFF) != R2_NOP && pboFore) {
        Layer l;
        if (!l.mask.Init(area)) return _Fail(ERROR_NOT_ENOUGH_MEMORY);
        if (!PaintOf(pboFore, pso, pptlOrg, mix, l.paint)) return _Fail(ERROR_INVALID_PARAMETER);
        // A glyph whose image lies wholly outside the area is not made (a held one sets
        // nothing there).
        _ForGlyphs(pstro, [&](const GLYPHPOS& gp) {
          if (!(carried && gp.pgdf)) {
            const TTGlyph* g = _Load(*face, gp.hg);
            if (!g) return;
            const RECTL& b = g->boxed ? g->box : g->around;
            const RECTL on = {gp.ptl.x + b.left, gp.ptl.y + b.top, gp.ptl.x + b.right, gp.ptl.y + b.bottom};
            if (Empty(IntersectOrZero(on, area))) return;
          }
          POINTL at;
          if (const GLYPHBITS* gb = image(gp, at)) _SetGlyph(l.mask, *gb, at);
        });
        if (missing) return _NoImage(*missing);
        for (const RECTL& r : extras) _FillRect(l.mask, r);
        layers.push_back(std::move(l));
      }
      if (layers.empty()) return TRUE;
      if (pso->iType == STYPE_JOURNAL || s->recording) {
        auto rec = std::make_shared<RecordedText>();
        rec->layers = std::move(layers);
        rec->region = std::move(region);
        RECTL b = RegionBounds(rec->region);
        std::lock_guard<std::recursive_mutex> g(qvp::Lock());
        s->journal.push_back(JournalOp{JournalOp::Draw, b, 0, std::move(rec)});
        return TRUE;
      }
      switch (pso->iType) {
        case STYPE_BITMAP:
          if (!pso->pvScan0) return _Fail(ERROR_INVALID_PARAMETER);
          for (const Layer& l : layers) Combine(*pso, l.mask, region, l.paint);
          return TRUE;
        case STYPE_DEVICE:
        case STYPE_DEVBITMAP:
          return _HandBack(s, pco, region, layers);
        default:
          return _Fail(ERROR_NOT_SUPPORTED);
      }
    } catch (const std::bad_alloc&) {
      return _Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
  }, (BOOL)FALSE);
}

void QvEngSetTextBatchLimit(ULONG glyphs) { g_batchLimit = glyphs ? glyphs : kDefaultBatch; }

FONTOBJ* QvEngCreateTrueTypeFont(const LOGFONTW* lf, LONG ppiX, LONG ppiY) {
  return qve::Shield([&]() -> FONTOBJ* {
    if (!lf || ppiX <= 0 || ppiY <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    try {
      return _CreateTrueType(*lf, ppiX, ppiY, nullptr);
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }, (FONTOBJ*)nullptr);
}

STROBJ* QvEngCreateString(QvDC* dc, FONTOBJ* pfo, LONG x, LONG y, const WCHAR* str, ULONG count) {
  if (!pfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    return _BuildString(dc, pfo, x, y, str, count, true);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

void QvEngDeleteString(STROBJ* pstro) {
  std::shared_ptr<Str> s;
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = _Strings().find(pstro);
  if (it == _Strings().end()) return;
  s = it->second;
  _Strings().erase(it);
}

}  // extern "C"

// ---- The device-context road

namespace {

// The device font of the driver whose family name is the logical font's face name, the one
// whose weight and slant match best (bold and italic are simulated for the rest); 0 for none.
ULONG _DeviceFace(QvDC* dc, const LOGFONTW& lf) {
  const DEVINFO* di = QvEngDevInfo(dc);
  if (!di || !lf.lfFaceName[0]) return 0;
  bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  ULONG best = 0;
  int bestScore = -1;
  for (ULONG k = 1; k <= di->cFonts; ++k) {
    PIFIMETRICS pifi = QvEngQueryFont(dc, k);
    if (!pifi || pifi->dpwszFamilyName <= 0 || (ULONG)pifi->dpwszFamilyName >= pifi->cjThis) continue;
    const WCHAR* name = (const WCHAR*)((const BYTE*)pifi + pifi->dpwszFamilyName);
    size_t room = (pifi->cjThis - (ULONG)pifi->dpwszFamilyName) / sizeof(WCHAR);
    size_t i = 0;
    while (i < room && i < LF_FACESIZE && name[i] && name[i] == lf.lfFaceName[i]) ++i;
    if (i >= room || name[i] || (i < LF_FACESIZE && lf.lfFaceName[i])) continue;
    int score = ((pifi->usWinWeight >= 600) == bold ? 2 : 0) + (((pifi->fsSelection & FM_SEL_ITALIC) != 0) == italic ? 1 : 0);
    if (score > bestScore) {
      best = k;
      bestScore = score;
    }
  }
  return best;
}

// The bar of an underline or strike-out: from the first origin along the string's advance,
// between the notional offsets top and top + size below the baseline. Axis-aligned strings
// only (false otherwise).
bool _Bar(const double m[4], POINTL origin, double ex, double ey, double top, double size, RECTL& out) {
  bool axis = (m[1] == 0 && m[2] == 0) || (m[0] == 0 && m[3] == 0);
  if (!axis || size <= 0) return false;
  double ax = m[2] * top, ay = m[3] * top, bx = m[2] * (top + size), by = m[3] * (top + size);
  double xs[4] = {origin.x + ax, origin.x + bx, ex + ax, ex + bx};
  double ys[4] = {origin.y + ay, origin.y + by, ey + ay, ey + by};
  double l = *std::min_element(xs, xs + 4), r = *std::max_element(xs, xs + 4);
  double t = *std::min_element(ys, ys + 4), b = *std::max_element(ys, ys + 4);
  out = RECTL{_Clamp(std::floor(l + 0.5)), _Clamp(std::floor(t + 0.5)), _Clamp(std::floor(r + 0.5)),
              _Clamp(std::floor(b + 0.5))};
  if (out.right <= out.left) out.right = out.left + 1;
  if (out.bottom <= out.top) out.bottom = out.top + 1;
  return true;
}

// The corners of a band along the baseline from the origin o to the string's end e, between
// the notional offsets top and bottom below the baseline: o + top, e + top, e + bottom, o + bottom.
void _Band(const double m[4], double ox, double oy, double ex, double ey, double top, double bottom, double out[8]) {
  const double c[8] = {ox + m[2] * top,    oy + m[3] * top,    ex + m[2] * top,    ey + m[3] * top,
                       ex + m[2] * bottom, ey + m[3] * bottom, ox + m[2] * bottom, oy + m[3] * bottom};
  std::copy(c, c + 8, out);
}

// The part [lo, hi] of the segment a to b within the box {l, t, r, b}; false when none is.
bool _SegmentIn(const double a[2], const double b[2], const double box[4], double& lo, double& hi) {
  lo = 0;
  hi = 1;
  for (int k = 0; k < 4; ++k) {
    const int axis = k & 1;
    const double d = b[axis] - a[axis];
    const double p = k < 2 ? -d : d, q = k < 2 ? a[axis] - box[k] : box[k] - a[axis];
    if (p == 0) {
      if (q < 0) return false;
    } else if (p < 0) {
      lo = std::max(lo, q / p);
    } else {
      hi = std::min(hi, q / p);
    }
  }
  return lo <= hi;
}

// A band with a corner far off the page cut along the baseline to the part that can reach the
// page (its sides keep their lines); false when no part can.
bool _CutBand(double c[8], SIZEL page) {
  const double m = std::max({(double)page.cx, (double)page.cy, std::hypot(c[6] - c[0], c[7] - c[1])}) + 16;
  const double box[4] = {-m, -m, page.cx + m, page.cy + m};
  bool near = true;
  for (int i = 0; i < 4; ++i)
    near = near && c[2 * i] >= box[0] && c[2 * i] <= box[2] && c[2 * i + 1] >= box[1] && c[2 * i + 1] <= box[3];
  if (near) return true;
  // The sides from the origin's corners (0 and 3) to the end's (1 and 2).
  double lo = 1, hi = 0;
  for (int s = 0; s < 2; ++s) {
    double l, h;
    if (_SegmentIn(c + (s ? 6 : 0), c + (s ? 4 : 2), box, l, h)) {
      lo = std::min(lo, l);
      hi = std::max(hi, h);
    }
  }
  if (lo > hi) return false;
  const double a[4] = {c[0], c[1], c[2] - c[0], c[3] - c[1]}, b[4] = {c[6], c[7], c[4] - c[6], c[5] - c[7]};
  const double cut[8] = {a[0] + lo * a[2], a[1] + lo * a[3], a[0] + hi * a[2], a[1] + hi * a[3],
                         b[0] + hi * b[2], b[1] + hi * b[3], b[0] + lo * b[2], b[1] + lo * b[3]};
  std::copy(cut, cut + 8, c);
  return true;
}

// Fills a band as a path through the device context's road (the driver's DrvFillPath when
// hooked): the bars and the opaque box of a string turned by an angle that is not a right one.
BOOL _FillBand(QvDC* dc, const double band[8], CLIPOBJ* pco, BRUSHOBJ* pbo) {
  double c[8];
  std::copy(band, band + 8, c);
  SURFOBJ* pso = QvEngSurface(dc);
  if (pso && !_CutBand(c, _Extent(pso, SurfaceOf(pso)))) return TRUE;
  POINTFIX p[4];
  for (int i = 0; i < 4; ++i) {
    double x = std::round(c[2 * i] * 16), y = std::round(c[2 * i + 1] * 16);
    if (std::fabs(x) >= (1 << 30) || std::fabs(y) >= (1 << 30)) return TRUE;  // off any page
    p[i] = POINTFIX{(FIX)x, (FIX)y};
  }
  PATHOBJ* ppo = EngCreatePath();
  if (!ppo) return FALSE;
  POINTL org = {0, 0};
  BOOL ok = PATHOBJ_bMoveTo(ppo, p[0]) && PATHOBJ_bPolyLineTo(ppo, p + 1, 3) && PATHOBJ_bCloseFigure(ppo) &&
            QvEngFillPath(dc, ppo, pco, pbo, &org, (MIX)(R2_COPYPEN | (R2_COPYPEN << 8)), FP_ALTERNATEMODE);
  EngDeletePath(ppo);
  return ok;
}

// The key of a realisation: the logical font (its name up to the terminator) and the
// resolution. The device font it maps to follows from them and the owner's fonts, which stay.
std::string _RealizationKey(const LOGFONTW& lf, LONG ppiX, LONG ppiY) {
  LOGFONTW k = lf;
  bool end = false;
  for (WCHAR& c : k.lfFaceName) {
    if (end) c = 0;
    if (!c) end = true;
  }
  std::string key((const char*)&k, sizeof k);
  key.append((const char*)&ppiX, sizeof ppiX);
  key.append((const char*)&ppiY, sizeof ppiY);
  return key;
}

BOOL _RoadFail(QvEngFailure f, DWORD code) {
  SetRoadFailure(f);
  SetLastError(code);
  return FALSE;
}

}  // namespace

extern "C" BOOL QvEngTextOut(QvDC* dc, const LOGFONTW* lf, LONG x, LONG y, const WCHAR* str, ULONG count,
                             ULONG textColor, BOOL opaque, ULONG bkColor, CLIPOBJ* pco) {
  return qve::ShieldRoad([&]() -> BOOL {
    SURFOBJ* pso = QvEngSurface(dc);
    FLONG hooks = 0;
    if (!pso || !lf || (count && !str) || !QvEngSurfaceInfo(pso->hsurf, &hooks, nullptr, nullptr))
      return _RoadFail(QV_ENG_BAD_CALL, ERROR_INVALID_PARAMETER);
    if (count == 0) {
      SetRoadFailure(QV_ENG_OK);
      return TRUE;
    }
    const GDIINFO* gi = QvEngGdiInfo(dc);
    // A device that names no resolution is taken at 300 dots per inch.
    LONG ppiX = gi && (LONG)gi->ulLogPixelsX > 0 ? (LONG)gi->ulLogPixelsX : 300;
    LONG ppiY = gi && (LONG)gi->ulLogPixelsY > 0 ? (LONG)gi->ulLogPixelsY : 300;
    FONTOBJ* pfo = nullptr;
    const void* owner = QvEngPdev(dc);
    try {
      std::string key = _RealizationKey(*lf, ppiX, ppiY);
      pfo = FindRealization(owner, key);
      if (!pfo) {
        const ULONG face = _DeviceFace(dc, *lf);
        pfo = face ? QvEngRealizeFont(dc, face, lf) : _CreateTrueType(*lf, ppiX, ppiY, owner);
        if (pfo) KeepRealization(pfo, key);
      }
    } catch (const std::bad_alloc&) {
      pfo = nullptr;
    }
    if (!pfo) return _RoadFail(QV_ENG_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
    IFIMETRICS* pifi = FONTOBJ_pifi(pfo);
    double m[4] = {1, 0, 0, 1};
    FontMatrix(pfo, m);
    // The top-left of the cell to the origin on the baseline.
    double asc = pifi ? pifi->fwdWinAscender : 0;
    LONG bx = x + (LONG)std::lround(m[2] * asc), by = y + (LONG)std::lround(m[3] * asc);
    // The string reads the caller's characters, which outlive it.
    STROBJ* pstro = nullptr;
    try {
      pstro = _BuildString(dc, pfo, bx, by, str, count, false);
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    BRUSHOBJ* fore = nullptr;
    BRUSHOBJ* back = nullptr;
    BOOL ok = FALSE;
    QvEngFailure failure = QV_ENG_NO_MEMORY;
    if (pstro) {
      QvEngBrush fd = {};
      fd.style = QV_BRUSH_SOLID;
      fd.color = SwapRedBlue(textColor);
      fore = QvEngCreateBrush(&fd, pso);
      QvEngBrush bd = {};
      bd.style = QV_BRUSH_SOLID;
      bd.color = SwapRedBlue(bkColor);
      back = opaque ? QvEngCreateBrush(&bd, pso) : nullptr;
    }
    if (pstro && fore && (!opaque || back)) {
      // Underline and strike-out bars, ended by an all-zero rectangle.
      RECTL extra[3] = {};
      int bars = 0;
      // The end of the string along the baseline: the background box's far side.
      double ex = bx, ey = by;
      const RECTL& bg = pstro->rclBkGround;
      const bool axis = (m[1] == 0 && m[2] == 0) || (m[0] == 0 && m[3] == 0);
      if (m[1] == 0 && m[2] == 0) ex = m[0] >= 0 ? bg.right : bg.left;
      else if (m[0] == 0 && m[3] == 0) ey = m[1] >= 0 ? bg.bottom : bg.top;
      // At other angles the bars and the box are bands filled as paths.
      double bands[3][8];
      int filled = 0;
      bool box = false;
      if (!axis && pifi) {
        std::shared_ptr<Str> st = _StrOf(pstro);
        double sx = st ? st->endX : bx, sy = st ? st->endY : by;
        if (opaque) {
          _Band(m, bx, by, sx, sy, -(double)pifi->fwdWinAscender, pifi->fwdWinDescender, bands[filled++]);
          box = true;
        }
        if (lf->lfUnderline && pifi->fwdUnderscoreSize > 0)
          _Band(m, bx, by, sx, sy, -(double)pifi->fwdUnderscorePosition,
                -(double)pifi->fwdUnderscorePosition + pifi->fwdUnderscoreSize, bands[filled++]);
        if (lf->lfStrikeOut && pifi->fwdStrikeoutSize > 0)
          _Band(m, bx, by, sx, sy, -(double)pifi->fwdStrikeoutPosition,
                -(double)pifi->fwdStrikeoutPosition + pifi->fwdStrikeoutSize, bands[filled++]);
      }
      if (pifi && lf->lfUnderline &&
          _Bar(m, POINTL{bx, by}, ex, ey, -pifi->fwdUnderscorePosition, pifi->fwdUnderscoreSize, extra[bars]))
        ++bars;
      if (pifi && lf->lfStrikeOut &&
          _Bar(m, POINTL{bx, by}, ex, ey, -(double)pifi->fwdStrikeoutPosition, pifi->fwdStrikeoutSize, extra[bars]))
        ++bars;
      RECTL bounds = pstro->rclBkGround;
      for (int i = 0; i < bars; ++i) bounds = Union(bounds, extra[i]);
      TempClip temp;
      bool empty = false;
      SIZEL extent = _Extent(pso, SurfaceOf(pso));
      CLIPOBJ* use = ClipForSurface(pco, extent, bounds, temp, empty);
      // The box, filled first, leaves the text itself transparent.
      const BOOL upright = opaque && !box;
      MIX mix = (MIX)(R2_COPYPEN | ((upright ? R2_COPYPEN : R2_NOP) << 8));
      RECTL opaqueRect = pstro->rclBkGround;
      POINTL org = {0, 0};
      PFN_DrvTextOut drv = (hooks & HOOK_TEXTOUT) ? (PFN_DrvTextOut)QvEngDriverEntry(dc, INDEX_DrvTextOut) : nullptr;
      // A hooked driver gets a string on the page that its clip hides too, under a clip of no
      // area: it may draw what it makes of several calls (a barcode) from what it was given.
      TempClip none;
      if (empty && drv && pco && !Empty(IntersectOrZero(bounds, RECTL{0, 0, extent.cx, extent.cy}))) {
        std::shared_ptr<Clip> c;
        try {
          c = NewClip(Region{}, nullptr);
        } catch (const std::bad_alloc&) {
        }
        if (c) {
          none.co = AdoptClip(std::move(c));
          ok = drv(pso, pstro, pfo, none.co, nullptr, upright ? &opaqueRect : nullptr, fore, back, &org, mix);
          failure = ok ? QV_ENG_OK : QV_ENG_DRIVER_FAILED;
        }
      } else if (empty) {
        ok = TRUE;
        failure = QV_ENG_OK;
      } else if (use) {
        ok = !box || _FillBand(dc, bands[0], pco, back);
        if (ok && drv) {
          ok = drv(pso, pstro, pfo, use, bars ? extra : nullptr, upright ? &opaqueRect : nullptr, fore, back, &org, mix);
        } else if (ok) {
          ok = EngTextOut(pso, pstro, pfo, use, bars ? extra : nullptr, upright ? &opaqueRect : nullptr, fore, back,
                          &org, mix);
        }
        for (int i = box ? 1 : 0; ok && i < filled; ++i) ok = _FillBand(dc, bands[i], pco, fore);
        failure = ok ? QV_ENG_OK : QV_ENG_DRIVER_FAILED;
      }
    }
    if (back) QvEngDeleteBrush(back);
    if (fore) QvEngDeleteBrush(fore);
    if (pstro) QvEngDeleteString(pstro);
    _EndHandOuts(pfo);
    if (!IsKeptRealization(pfo)) QvEngDeleteFont(pfo);
    SetRoadFailure(failure);
    return ok;
  }, (BOOL)FALSE);
}
