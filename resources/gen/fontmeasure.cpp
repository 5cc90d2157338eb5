// The metrics of the DejaVu faces, read with FreeType in font units (unscaled, unhinted), so
// that the generated resources are the same at every run.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>
#include <string>

#include "resources/gen/fonts.h"
#include "resources/gen/resgen.h"

namespace {
// Holds one DejaVu file. The face is opened by OpenSourceFonts and released by CloseSourceFonts.
// The metrics are copied out once by Measure, so later readers never touch the FreeType tables.
struct Source {
  const char* file;
  FT_Face face = nullptr;
  SourceMetrics metrics{};
};
// Shared by all six faces. It is reset to nullptr when closed, so CloseSourceFonts also works
// after a partial open or a second call.
FT_Library gLibrary = nullptr;
// Regular and bold of each source, in the order of FaceSource.
Source gSources[6] = {{"DejaVuSans.ttf"},     {"DejaVuSans-Bold.ttf"},     {"DejaVuSerif.ttf"},
                      {"DejaVuSerif-Bold.ttf"}, {"DejaVuSansMono.ttf"}, {"DejaVuSansMono-Bold.ttf"}};

// The index is 2 * source + bold. For example, SERIF bold gives 2 * 1 + 1 = 3, which is
// DejaVuSerif-Bold.ttf. This relies on FaceSource listing SANS, SERIF, MONO in the same order as
// gSources.
Source& At(FaceSource source, bool bold) { return gSources[2 * (int)source + (bold ? 1 : 0)]; }

int32_t GlyphAdvance(FT_Face face, FT_UInt glyph) {
  FT_Fixed advance = 0;
  // The no-scale, no-hinting flags give the advance in font units. A failed lookup returns 0,
  // which Derive rejects as a zero width for variable-pitch faces.
  if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance) != 0) return 0;
  return (int32_t)advance;
}

// The top (and bottom) of a glyph's outline in font units; false when the face lacks it.
bool GlyphExtent(FT_Face face, uint32_t unicode, int32_t& top, int32_t& bottom) {
  FT_UInt glyph = FT_Get_Char_Index(face, unicode);
  // Glyph 0 means the face has no character for the code, so that counts as lacking the letter.
  if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
  top = (int32_t)face->glyph->metrics.horiBearingY;
  // The bottom is the bearing minus the outline height. For example, a bearing of 1120 and a
  // height of 1556 give a bottom of -436.
  bottom = top - (int32_t)face->glyph->metrics.height;
  return true;
}

bool Measure(Source& s) {
  FT_Face f = s.face;
  const TT_OS2* os2 = (const TT_OS2*)FT_Get_Sfnt_Table(f, FT_SFNT_OS2);
  const TT_HoriHeader* hhea = (const TT_HoriHeader*)FT_Get_Sfnt_Table(f, FT_SFNT_HHEA);
  const TT_Postscript* post = (const TT_Postscript*)FT_Get_Sfnt_Table(f, FT_SFNT_POST);
  // A zero units-per-em is refused here because ScaleUnits divides by it.
  if (!os2 || !hhea || !post || f->units_per_EM == 0) return GenFail("%s lacks its metrics tables", s.file);
  SourceMetrics& m = s.metrics;
  m.unitsPerEm = f->units_per_EM;
  m.winAscent = os2->usWinAscent;
  m.winDescent = os2->usWinDescent;
  m.hheaAscender = hhea->Ascender;
  m.hheaDescender = hhea->Descender;
  m.hheaLineGap = hhea->Line_Gap;
  m.typoAscender = os2->sTypoAscender;
  m.typoDescender = os2->sTypoDescender;
  m.typoLineGap = os2->sTypoLineGap;
  m.avgCharWidth = os2->xAvgCharWidth;
  m.subXSize = os2->ySubscriptXSize;
  m.subYSize = os2->ySubscriptYSize;
  m.subXOffset = os2->ySubscriptXOffset;
  m.subYOffset = os2->ySubscriptYOffset;
  m.supXSize = os2->ySuperscriptXSize;
  m.supYSize = os2->ySuperscriptYSize;
  m.supXOffset = os2->ySuperscriptXOffset;
  m.supYOffset = os2->ySuperscriptYOffset;
  m.underlinePosition = post->underlinePosition;
  m.underlineThickness = post->underlineThickness;
  m.strikeoutPosition = os2->yStrikeoutPosition;
  m.strikeoutSize = os2->yStrikeoutSize;
  m.xMin = f->bbox.xMin;
  m.yMin = f->bbox.yMin;
  m.xMax = f->bbox.xMax;
  m.yMax = f->bbox.yMax;
  std::memcpy(m.panose, os2->panose, sizeof(m.panose));
  int32_t bottom = 0, top = 0;
  // The same bottom variable is shared by all four calls. Only the last call, for 'p', leaves its
  // value there, and the top of 'p' is discarded.
  if (!GlyphExtent(f, 'H', m.capHeight, bottom) || !GlyphExtent(f, 'x', m.xHeight, bottom) ||
      !GlyphExtent(f, 'd', m.lowerAscent, bottom) || !GlyphExtent(f, 'p', top, bottom))
    return GenFail("%s lacks the letters measured", s.file);
  // Stored as a positive number, as SourceMetrics requires.
  m.lowerDescent = -bottom;
  return true;
}
}  // namespace

bool OpenSourceFonts(const char* folder) {
  if (FT_Init_FreeType(&gLibrary) != 0) return GenFail("FreeType does not start");
  for (Source& s : gSources) {
    std::string path = std::string(folder) + "/" + s.file;
    // On any failure, everything opened so far is closed before returning false, so the caller
    // must not close again.
    if (FT_New_Face(gLibrary, path.c_str(), 0, &s.face) != 0) {
      // Cleared so that CloseSourceFonts does not release a face that never opened.
      s.face = nullptr;
      CloseSourceFonts();
      return GenFail("cannot read %s", path.c_str());
    }
    if (!Measure(s)) {
      CloseSourceFonts();
      return false;
    }
  }
  return true;
}

void CloseSourceFonts() {
  for (Source& s : gSources) {
    if (s.face) FT_Done_Face(s.face);
    s.face = nullptr;
  }
  if (gLibrary) FT_Done_FreeType(gLibrary);
  gLibrary = nullptr;
}

// Valid only after OpenSourceFonts has succeeded. The values stay readable after closing because
// they are copies.
const SourceMetrics& SourceFontMetrics(FaceSource source, bool bold) { return At(source, bold).metrics; }

int32_t SourceAdvance(FaceSource source, bool bold, uint32_t unicode) {
  FT_Face f = At(source, bold).face;
  // A unicode value of 0 (CharsetUnicode's "no character") goes straight to glyph 0. The face must
  // still be open.
  FT_UInt glyph = unicode ? FT_Get_Char_Index(f, unicode) : 0;
  return GlyphAdvance(f, glyph);  // glyph 0 is the missing-glyph box
}

int32_t ScaleUnits(int64_t v, int64_t upem, int64_t em, int64_t percent) {
  int64_t num = v * em * percent, den = upem * 100;
  // Rounds half away from zero. For example, v=3, upem=2, em=1 and percent=100 give num=300 and
  // den=200, and (300+100)/200 = 2. With v=-3 the result is -2.
  return (int32_t)(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}
