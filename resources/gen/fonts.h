// The device-font tables of the resource generator: the faces, the lists, the character sets,
// and the metrics measured from the DejaVu fonts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The DejaVu face a device face is measured from.
enum class FaceSource : uint8_t { SANS, SERIF, MONO };
// The family nibble of dfPitchAndFamily.
enum class FaceFamily : uint8_t { ROMAN = 0x10, SWISS = 0x20, MODERN = 0x30, SCRIPT = 0x40, DECORATIVE = 0x50 };
enum class FacePitch : uint8_t { FIXED, VARIABLE };
// What the codes of the font are: Windows text, symbols or dingbats.
enum class FaceCharset : uint8_t { ANSI, SYMBOL, DINGBATS };

// One device face, one metrics id.
struct FaceRow {
  uint16_t id;              // FontMetricsResource and IfiMetricsResource id
  const char* face;         // face (and family) name
  FaceSource source;
  FaceFamily family;
  FacePitch pitch;
  FaceCharset charset;
  uint16_t typeface;        // tfF parameter
  uint16_t symbolSet;       // ssF parameter
  uint8_t style;            // stF parameter: 0 upright, 1 italic
  int16_t weight;           // weF parameter: above 0 is bold
  uint16_t codeTable;       // CodeTableResource id, 0 none
  uint16_t em;              // design units per em
  uint8_t firstChar;        // 30 or 32
  uint16_t maxScale;        // etmMaxScale, dots at 300 dpi
  uint16_t widthPercent;    // horizontal scale of the measured widths (condensed faces)
  bool simulations;         // carries bold and italic simulations
};

const std::vector<FaceRow>& FontFaces();
const FaceRow* FindFace(uint16_t id);
// The metrics ids of a font directory, in its order.
struct FontList {
  uint16_t id;              // FontListResource id
  std::vector<uint16_t> faces;
};
const std::vector<FontList>& FontLists();

// The Unicode value of a code of a character set; 0 for a code with no character.
uint32_t CharsetUnicode(FaceCharset charset, uint8_t code);
// The Unicode value of a Windows code (0 for the unassigned codes).
uint32_t WindowsUnicode(uint8_t code);

// ---- Measured metrics

// The values of one DejaVu face, in its own units.
struct SourceMetrics {
  int32_t unitsPerEm;
  int32_t winAscent, winDescent;                 // both positive
  int32_t hheaAscender, hheaDescender, hheaLineGap;
  int32_t typoAscender, typoDescender, typoLineGap;
  int32_t avgCharWidth;
  int32_t capHeight, xHeight, lowerAscent, lowerDescent;  // lowerDescent positive
  int32_t subXSize, subYSize, subXOffset, subYOffset;
  int32_t supXSize, supYSize, supXOffset, supYOffset;
  int32_t underlinePosition, underlineThickness;  // the top of the underline, negative below
  int32_t strikeoutPosition, strikeoutSize;       // the top of the bar, positive above
  int32_t xMin, yMin, xMax, yMax;                 // bounding box of all glyphs
  uint8_t panose[10];
};

// Opens the six DejaVu faces (regular and bold of each source) in the folder; false when one
// is missing or unreadable.
bool OpenSourceFonts(const char* folder);
void CloseSourceFonts();
const SourceMetrics& SourceFontMetrics(FaceSource source, bool bold);
// The advance of a Unicode value in source units; the missing-glyph advance for a value the
// face has no glyph for (and for 0).
int32_t SourceAdvance(FaceSource source, bool bold, uint32_t unicode);

// v source units of a face with upem units per em, in em units, scaled by percent; rounded
// half away from zero.
int32_t ScaleUnits(int64_t v, int64_t upem, int64_t em, int64_t percent = 100);
