// The device-font resources: the metrics (type 520) and the prebuilt font metrics (type 522)
// of every face, and the font directories (type 519) built from the metrics. Values the face
// table does not give are measured on the DejaVu faces and scaled to the face's design units.
#include <algorithm>
#include <cstring>
#include <string>

#include "render/text/fontres.h"
#include "resources/gen/fonts.h"
#include "resources/gen/resgen.h"
#include "settings/fontres.h"
#include "settings/records.h"

#ifndef QV_DEJAVU_DIR
// Can be overridden at build time to point at another folder of the six DejaVu files.
#define QV_DEJAVU_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace {
// Every face ends at 255, so a variable-pitch width table runs from firstChar to 255.
constexpr uint8_t kLastChar = 255;
// Its width is appended again after the table. dfDefaultChar stores it relative to firstChar.
constexpr uint8_t kDefaultChar = '.';
constexpr uint8_t kBreakChar = ' ';
constexpr uint16_t kPoints = 12;          // the nominal size of every scalable face
constexpr int32_t kItalicCaretX = 213;    // caret of the italic faces: 12 degrees
constexpr int32_t kSlantCaretX = 346;     // caret of a simulated italic (the printer's slant)
// The Panose weight byte given to a simulated bold.
constexpr uint8_t kPanoseBold = 8;

// A resource as it is laid out.
struct Bytes {
  // Put returns the offset where the data starts. The offsets returned by Put and Record are later
  // written into headers with Patch. Record copies a struct's bytes as laid out in memory.
  std::vector<uint8_t> b;
  size_t Put(const void* p, size_t n) {
    size_t at = b.size();
    b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n);
    return at;
  }
  template <class T>
  size_t Record(const T& r) {
    return Put(&r, sizeof(T));
  }
  template <class T>
  void Patch(size_t at, const T& r) {
    std::memcpy(&b[at], &r, sizeof(T));
  }
  // Writes the low byte first.
  void Word(uint16_t w) {
    b.push_back((uint8_t)w);
    b.push_back((uint8_t)(w >> 8));
  }
  // The terminating NUL is included.
  size_t Text(const std::string& s) { return Put(s.c_str(), s.size() + 1); }
  // Each byte becomes one 16-bit code with the byte's value, followed by a zero code.
  size_t Wide(const std::string& s) {
    size_t at = b.size();
    for (char c : s) Word((uint8_t)c);
    Word(0);
    return at;
  }
  // Pads with zeros up to the next multiple of n.
  void Align(size_t n) {
    while (b.size() % n) b.push_back(0);
  }
};

// What a face's row and its DejaVu face give, in the face's design units.
struct Face {
  // Points into the FontFaces table. src points into the measured metrics and stays valid while
  // the program runs.
  const FaceRow* row;
  bool bold, italic, fixed;
  int32_t ascent, descent, internalLeading, externalLeading;
  int32_t advance;                  // fixed pitch: every code
  int32_t avgWidth, maxWidth;
  std::vector<uint16_t> widths;     // variable pitch: first..last, then the default's again
  std::string select;               // the selection command
  uint8_t panose[10];
  const SourceMetrics* src;
};

bool Fits16(int32_t v, bool isSigned) { return isSigned ? v >= -32768 && v <= 32767 : v >= 0 && v <= 65535; }

// Each command is the byte 0x1D, its parameters and its name. For example, symbolSet 277, variable
// pitch, typeface 4, style 0 and weight 3 give five commands: "277;0ssF", "1spF", "4tfF", "0stF"
// and "3weF".
std::string SelectCommand(const FaceRow& r) {
  auto cmd = [](const std::string& params, const char* name) { return "\x1D" + params + name; };
  return cmd(std::to_string(r.symbolSet) + ";0", "ssF") + cmd(r.pitch == FacePitch::FIXED ? "0" : "1", "spF") +
         cmd(std::to_string(r.typeface), "tfF") + cmd(std::to_string(r.style), "stF") +
         cmd(std::to_string(r.weight), "weF");
}

bool Derive(const FaceRow& r, Face& f) {
  f.row = &r;
  f.bold = r.weight > 0;
  f.italic = r.style == 1;
  f.fixed = r.pitch == FacePitch::FIXED;
  f.src = &SourceFontMetrics(r.source, f.bold);
  const SourceMetrics& m = *f.src;
  // y scales vertical values. x also applies widthPercent, which condenses the horizontal values.
  auto y = [&](int32_t v) { return ScaleUnits(v, m.unitsPerEm, r.em); };
  auto x = [&](int32_t v) { return ScaleUnits(v, m.unitsPerEm, r.em, r.widthPercent); };
  f.ascent = y(m.winAscent);
  f.descent = y(m.winDescent);
  // Leading is whatever ascent plus descent exceeds the em. For example, em 1000, ascent 928 and
  // descent 236 give 164.
  f.internalLeading = std::max(0, f.ascent + f.descent - r.em);
  f.externalLeading = std::max(0, y(m.hheaLineGap));
  if (f.fixed) {
    if (r.charset != FaceCharset::ANSI) return GenFail("face %u: a fixed-pitch face has Windows codes", r.id);
    // A fixed-pitch face takes its one advance from 'M'.
    f.advance = x(SourceAdvance(r.source, f.bold, 'M'));
    f.avgWidth = f.maxWidth = f.advance;
  } else {
    f.advance = 0;
    f.maxWidth = 0;
    // The counter is unsigned rather than uint8_t, so c <= 255 can end the loop instead of
    // wrapping.
    for (unsigned c = r.firstChar; c <= kLastChar; ++c) {
      int32_t w = x(SourceAdvance(r.source, f.bold, CharsetUnicode(r.charset, (uint8_t)c)));
      // Zero catches codes whose advance lookup failed. The upper bound keeps each width within
      // the signed 16-bit range.
      if (w <= 0 || w > 32767) return GenFail("face %u: code %u has width %d", r.id, c, w);
      f.widths.push_back((uint16_t)w);
      f.maxWidth = std::max(f.maxWidth, w);
    }
    // The index of '.' relative to firstChar is 46 - 32 = 14 for firstChar 32, and 16 for
    // firstChar 30.
    f.widths.push_back(f.widths[kDefaultChar - r.firstChar]);
    f.avgWidth = x(m.avgCharWidth);
  }
  if (f.advance > 32767 || f.avgWidth <= 0 || !Fits16(f.ascent, true) || !Fits16(f.descent, true))
    return GenFail("face %u: metrics out of range", r.id);
  f.select = SelectCommand(r);
  std::memcpy(f.panose, m.panose, sizeof(f.panose));
  // The Panose bytes follow the DejaVu face, except that decorative and script faces get their own
  // class, and upright letterforms of italic faces move to the oblique range.
  if (r.family == FaceFamily::DECORATIVE) {
    std::memset(f.panose, 0, sizeof(f.panose));
    f.panose[0] = 5;  // pictorial
  } else if (r.family == FaceFamily::SCRIPT) {
    std::memset(f.panose + 1, 0, sizeof(f.panose) - 1);
    f.panose[0] = 3;  // hand-written
    f.panose[2] = m.panose[2];
  } else if (f.italic && f.panose[7] >= 2 && f.panose[7] <= 8) {
    f.panose[7] += 7;  // the oblique letterform of the same shape
  }
  return true;
}

// The metrics resource of a face (type 520).
bool BuildMetrics(const Face& f, std::vector<uint8_t>& out, FontMetricsResource& header) {
  const FaceRow& r = *f.row;
  const SourceMetrics& m = *f.src;
  auto y = [&](int32_t v) { return (int16_t)ScaleUnits(v, m.unitsPerEm, r.em); };

  // The offsets dfDevice and dfFace are unknown until the strings are placed, so the header is
  // written now and patched at the end.
  FontMetricsResource fm;
  std::memset(&fm, 0, sizeof(fm));
  fm.dfType = QV_PFM_DEVICE_FONT;
  fm.dfPoints = kPoints;
  fm.dfVertRes = fm.dfHorizRes = QV_FONT_RESOLUTION;
  fm.dfAscent = (WORD)f.ascent;
  fm.dfInternalLeading = (WORD)f.internalLeading;
  fm.dfExternalLeading = (WORD)f.externalLeading;
  fm.dfItalic = f.italic ? 1 : 0;
  fm.dfWeight = f.bold ? 700 : 400;
  // Symbol and dingbat faces both get character set 2.
  fm.dfCharSet = r.charset == FaceCharset::ANSI ? 0 : 2;
  fm.dfPixWidth = f.fixed ? (WORD)f.advance : 0;
  fm.dfPixHeight = r.em;
  fm.dfPitchAndFamily = (BYTE)((BYTE)r.family | (f.fixed ? 0 : QV_PFM_VARIABLE_PITCH));
  fm.dfAvgWidth = (WORD)f.avgWidth;
  fm.dfMaxWidth = (WORD)f.maxWidth;
  fm.dfFirstChar = r.firstChar;
  fm.dfLastChar = kLastChar;
  // The default and break characters are stored relative to firstChar.
  fm.dfDefaultChar = (BYTE)(kDefaultChar - r.firstChar);
  fm.dfBreakChar = (BYTE)(kBreakChar - r.firstChar);

  Bytes o;
  o.Record(fm);
  for (uint16_t w : f.widths) o.Word(w);
  // Catches a header size or width count that disagrees with the layout the reader expects. A
  // fixed-pitch face has no width table.
  if (o.b.size() != QV_FONT_WIDTHS_OFFSET + (f.fixed ? 0 : QvFontWidthTableSize(r.firstChar, kLastChar)))
    return GenFail("face %u: the width table has the wrong size", r.id);
  // This is a placeholder. It is patched once the offsets of the extended metrics and the driver
  // info are known.
  size_t extAt = o.Record(FontMetricsExtension{});

  EXTTEXTMETRIC etm;
  std::memset(&etm, 0, sizeof(etm));
  etm.etmSize = sizeof(EXTTEXTMETRIC);
  // The point size is given in twentieths: 12 * 20 = 240.
  etm.etmPointSize = kPoints * 20;
  etm.etmMasterHeight = (SHORT)r.em;
  etm.etmMinScale = QV_IFI_LOWEST_PPEM;
  etm.etmMaxScale = (SHORT)r.maxScale;
  etm.etmMasterUnits = (SHORT)r.em;
  etm.etmCapHeight = y(m.capHeight);
  etm.etmXHeight = y(m.xHeight);
  etm.etmLowerCaseAscent = y(m.lowerAscent);
  etm.etmLowerCaseDescent = y(m.lowerDescent);
  etm.etmSlant = f.italic ? 120 : 0;
  etm.etmSuperScript = (SHORT)-y(m.supYOffset);
  etm.etmSubScript = y(m.subYOffset);
  etm.etmSuperScriptSize = y(m.supYSize);
  etm.etmSubScriptSize = y(m.subYSize);
  // The sign is flipped from the DejaVu value. For example, a position of -63 (with em equal to
  // upem) becomes an offset of 63.
  etm.etmUnderlineOffset = (SHORT)-y(m.underlinePosition);
  etm.etmUnderlineWidth = y(m.underlineThickness);
  etm.etmDoubleUpperUnderlineOffset = etm.etmUnderlineOffset;
  // The lower bar sits two widths beneath the upper one. For example, offset 63 and width 44 give
  // 151.
  etm.etmDoubleLowerUnderlineOffset = (SHORT)(etm.etmUnderlineOffset + 2 * etm.etmUnderlineWidth);
  etm.etmDoubleUpperUnderlineWidth = etm.etmDoubleLowerUnderlineWidth = etm.etmUnderlineWidth;
  etm.etmStrikeOutOffset = y(m.strikeoutPosition);
  etm.etmStrikeOutWidth = y(m.strikeoutSize);
  o.Align(4);
  size_t etmAt = o.Record(etm);

  DRIVERINFO di;
  std::memset(&di, 0, sizeof(di));
  di.sSize = sizeof(DRIVERINFO);
  di.sVersion = 0x0200;
  di.sFontID = (SHORT)r.id;
  di.sTransTab = (SHORT)r.codeTable;
  di.sUnderlinePos = etm.etmUnderlineOffset;
  di.sStrikeThruPos = etm.etmStrikeOutOffset;
  size_t diAt = o.Record(di);

  // The driver info's select offsets point at this header, and the command bytes follow it
  // directly.
  size_t cmdAt = o.Record(FontSelectCommand{0, 0, 0, (WORD)f.select.size()});
  o.Put(f.select.data(), f.select.size());
  o.Align(2);
  size_t devAt = o.Text(QV_FONT_LANGUAGE);
  size_t faceAt = o.Text(r.face);
  o.Align(4);

  // All offsets are now known, so the header, the extension and the driver info are patched in
  // place.
  fm.dfDevice = (DWORD)devAt;
  fm.dfFace = (DWORD)faceAt;
  o.Patch(0, fm);
  FontMetricsExtension ext{};
  ext.wSize = sizeof(FontMetricsExtension);
  ext.dpExtTextMetrics = (DWORD)etmAt;
  ext.dpDriverInfo = (DWORD)diAt;
  o.Patch(extAt, ext);
  di.dpSelect = di.dpSelectLandscape = (DWORD)cmdAt;
  o.Patch(diAt, di);
  out = std::move(o.b);
  // The returned header carries offsets into this resource. BuildListEntry replaces them with
  // offsets into the directory entry.
  header = fm;
  return true;
}

// The prebuilt font metrics of a face (type 522).
bool BuildIfi(const Face& f, std::vector<uint8_t>& out) {
  const FaceRow& r = *f.row;
  const SourceMetrics& m = *f.src;
  // y and x scale as in Derive, but cast to SHORT without a range check.
  auto y = [&](int32_t v) { return (SHORT)ScaleUnits(v, m.unitsPerEm, r.em); };
  auto x = [&](int32_t v) { return (SHORT)ScaleUnits(v, m.unitsPerEm, r.em, r.widthPercent); };

  IfiMetricsResource ifi;
  std::memset(&ifi, 0, sizeof(ifi));
  ifi.lItalicAngle = f.italic ? -120 : 0;
  ifi.jWinCharSet = r.charset == FaceCharset::ANSI ? 0 : 2;
  ifi.jWinPitchAndFamily = (BYTE)((BYTE)r.family | (f.fixed ? QV_IFI_FIXED_PITCH : QV_IFI_VARIABLE_PITCH));
  ifi.usWinWeight = f.bold ? 700 : 400;
  ifi.flInfo = QV_IFI_OUTLINE_NOT_TRUETYPE | QV_IFI_INTEGER_WIDTH | QV_IFI_ARB_XFORMS;
  if (f.fixed) ifi.flInfo |= QV_IFI_CONSTANT_WIDTH | QV_IFI_OPTICALLY_FIXED_PITCH;
  ifi.fsSelection = (USHORT)((f.italic ? QV_IFI_SEL_ITALIC : 0) | (f.bold ? QV_IFI_SEL_BOLD : 0));
  ifi.fwdUnitsPerEm = (SHORT)r.em;
  ifi.fwdLowestPPEm = QV_IFI_LOWEST_PPEM;
  ifi.fwdWinAscender = (SHORT)f.ascent;
  ifi.fwdWinDescender = (SHORT)f.descent;
  ifi.fwdMacAscender = y(m.hheaAscender);
  ifi.fwdMacDescender = y(m.hheaDescender);
  ifi.fwdMacLineGap = y(m.hheaLineGap);
  ifi.fwdTypoAscender = y(m.typoAscender);
  ifi.fwdTypoDescender = y(m.typoDescender);
  ifi.fwdTypoLineGap = y(m.typoLineGap);
  // A fixed-pitch face's one advance is both its average width and its largest increment.
  ifi.fwdAveCharWidth = (SHORT)f.avgWidth;
  ifi.fwdMaxCharInc = (SHORT)f.maxWidth;
  ifi.fwdCapHeight = y(m.capHeight);
  ifi.fwdXHeight = y(m.xHeight);
  ifi.fwdSubscriptXSize = x(m.subXSize);
  ifi.fwdSubscriptYSize = y(m.subYSize);
  ifi.fwdSubscriptXOffset = x(m.subXOffset);
  ifi.fwdSubscriptYOffset = (SHORT)-y(m.subYOffset);
  ifi.fwdSuperscriptXSize = x(m.supXSize);
  ifi.fwdSuperscriptYSize = y(m.supYSize);
  ifi.fwdSuperscriptXOffset = x(m.supXOffset);
  ifi.fwdSuperscriptYOffset = y(m.supYOffset);
  // The bars are placed from their bottom edges: the top of the underline then lies at
  // -(position + size) below the baseline, where the DejaVu face puts it.
  ifi.fwdUnderscoreSize = y(m.underlineThickness);
  // For example, a position of -63 and a size of 44 give -107.
  ifi.fwdUnderscorePosition = (SHORT)(y(m.underlinePosition) - ifi.fwdUnderscoreSize);
  ifi.fwdStrikeoutSize = y(m.strikeoutSize);
  ifi.fwdStrikeoutPosition = (SHORT)(y(m.strikeoutPosition) - ifi.fwdStrikeoutSize);
  ifi.chFirstChar = r.firstChar;
  ifi.chLastChar = kLastChar;
  ifi.chDefaultChar = kDefaultChar;
  ifi.chBreakChar = kBreakChar;
  // The glyph set's Unicode range: the printer codes 0x20 to 0xFF as Windows codes.
  uint32_t last = 0;
  // Finds the highest Unicode value the printer codes map to, which becomes wcLastChar.
  for (unsigned c = 0x20; c <= 0xFF; ++c) {
    uint32_t u = WindowsUnicode((uint8_t)c);
    last = std::max(last, u ? u : c);  // an unassigned code stands for itself
  }
  ifi.wcFirstChar = 0x20;
  ifi.wcLastChar = (WCHAR)last;
  ifi.wcDefaultChar = kDefaultChar;
  ifi.wcBreakChar = kBreakChar;
  // The baseline runs along x.
  ifi.ptlBaseline = {1, 0};
  ifi.ptlAspect = {QV_FONT_RESOLUTION, QV_FONT_RESOLUTION};
  // A caret of 213 across per 1000 up is about 12 degrees from vertical.
  ifi.ptlCaret = f.italic ? IfiPoint{kItalicCaretX, 1000} : IfiPoint{0, 1};
  // The order is left, top, right, bottom, with y growing upward.
  ifi.rclFontBox = {x(m.xMin), y(m.yMax), x(m.xMax), y(m.yMin)};
  std::memcpy(ifi.abPanose, f.panose, sizeof(ifi.abPanose));

  Bytes o;
  o.Record(ifi);
  std::string face = r.face;
  // The offsets of the names are taken from the start of the resource.
  ifi.dpwszFamilyName = (LONG)o.Wide(face);
  ifi.dpwszStyleName = (LONG)o.Wide(face);
  ifi.dpwszFaceName = (LONG)o.Wide(face);
  ifi.dpwszUniqueName = (LONG)o.Wide(QV_FONT_LANGUAGE " " + face);
  o.Align(4);
  // The diff offsets are relative to the sim block. A regular face gets bold, italic and bold
  // italic. A face that is only bold or only italic gets bold italic alone. A bold italic face
  // keeps a block with all offsets left at zero.
  if (r.simulations) {
    // A bold or an italic face is simulated only as bold italic.
    size_t simAt = o.Record(FontSimBlock{});
    FontSimBlock sim{};
    auto diff = [&](bool bold, bool italic) {
      FontDiffRecord d;
      std::memset(&d, 0, sizeof(d));
      d.bWeight = bold ? kPanoseBold : f.panose[2];
      d.usWinWeight = bold ? 700 : ifi.usWinWeight;
      d.fsSelection = (USHORT)(ifi.fsSelection | (bold ? QV_IFI_SEL_BOLD : 0) | (italic ? QV_IFI_SEL_ITALIC : 0));
      d.fwdAveCharWidth = ifi.fwdAveCharWidth;
      d.fwdMaxCharInc = ifi.fwdMaxCharInc;
      // Only a simulated italic of an upright face uses the printer's slant caret. A real italic
      // keeps its own caret.
      d.ptlCaret = italic && !f.italic ? IfiPoint{kSlantCaretX, 1000} : ifi.ptlCaret;
      return (LONG)(o.Record(d) - simAt);
    };
    if (!f.bold && !f.italic) {
      sim.dpBold = diff(true, false);
      sim.dpItalic = diff(false, true);
    }
    if (!f.bold || !f.italic) sim.dpBoldItalic = diff(true, true);
    o.Patch(simAt, sim);
    ifi.dpFontSim = (LONG)simAt;
  }
  // Set last, after all variable data has been appended.
  ifi.cjThis = (ULONG)o.b.size();
  o.Patch(0, ifi);
  out = std::move(o.b);
  return true;
}

// A directory entry of a face, from the first bytes of its metrics resource.
std::vector<uint8_t> BuildListEntry(const FaceRow& r, const FontMetricsResource& header) {
  Bytes o;
  FontListEntry e;
  std::memset(&e, 0, sizeof(e));
  e.fm = header;
  // The names are placed right after the fixed entry and measured from QV_FONTLIST_ENTRY_BASE. The
  // sizeof includes the NUL, which works only when QV_FONT_LANGUAGE is a string literal.
  e.fm.dfDevice = QV_FONTLIST_ENTRY_NAMES - QV_FONTLIST_ENTRY_BASE;
  e.fm.dfFace = e.fm.dfDevice + sizeof(QV_FONT_LANGUAGE);
  e.fm.wZero56 = 0;
  o.Record(e);
  o.Text(QV_FONT_LANGUAGE);
  o.Text(r.face);
  o.Align(2);
  // The id word is aligned to 2. wIdOffset is measured from QV_FONTLIST_ENTRY_BASE, and wLength
  // covers the entry including its final padding.
  size_t idAt = o.b.size();
  o.Word(r.id);
  o.Align(4);
  e.wLength = (WORD)o.b.size();
  e.wIdOffset = (WORD)(idAt - QV_FONTLIST_ENTRY_BASE);
  o.Patch(0, e);
  return o.b;
}

bool BuildAll(std::vector<GenResource>& out) {
  // Headers are kept by id so that the directories, built after all faces, can copy them.
  std::vector<std::pair<uint16_t, FontMetricsResource>> headers;
  for (const FaceRow& r : FontFaces()) {
    Face f;
    std::vector<uint8_t> metrics, ifi;
    FontMetricsResource header;
    // Stops at the first failing face. Resources already added for earlier faces stay in out.
    if (!Derive(r, f) || !BuildMetrics(f, metrics, header) || !BuildIfi(f, ifi)) return false;
    AddData(out, QV_RT_FONTMETRICS, r.id, metrics.data(), metrics.size());
    AddData(out, QV_RT_IFIMETRICS, r.id, ifi.data(), ifi.size());
    headers.push_back({r.id, header});
  }
  for (const FontList& list : FontLists()) {
    Bytes o;
    // A directory is a count word followed by its entries back to back.
    o.Word((uint16_t)list.faces.size());
    for (uint16_t id : list.faces) {
      const FaceRow* r = FindFace(id);
      const FontMetricsResource* header = nullptr;
      for (const auto& h : headers)
        if (h.first == id) header = &h.second;
      // Both a face row and a built header are required for every id.
      if (!r || !header) return GenFail("font list %u names font %u, which does not exist", list.id, id);
      std::vector<uint8_t> e = BuildListEntry(*r, *header);
      o.Put(e.data(), e.size());
    }
    AddData(out, QV_RT_FONTLIST, list.id, o.b.data(), o.b.size());
  }
  return true;
}
}  // namespace

bool AddFontResources(std::vector<GenResource>& out) {
  // OpenSourceFonts closes the fonts itself on failure. After a successful open they are closed
  // whether or not BuildAll succeeds.
  if (!OpenSourceFonts(QV_DEJAVU_DIR)) return false;
  bool ok = BuildAll(out);
  CloseSourceFonts();
  return ok;
}
