// Text in the printer's fonts through the engine's road: font selection by face, size, weight,
// slant and rotation for every model, bold and italic simulation, opaque and transparent text,
// characters outside a face's codes, placement by the driver's advances, clipping, and the
// calls the driver declines or refuses.
#include <cmath>

#include "render/text/textgeom.h"
#include "tests/render/text/text_support.h"

namespace qvtest {
namespace {

// The lines of a font's selection command.
std::vector<std::string> SelectLines(const PDEV* pdev, ULONG k) {
  const DeviceFontRecord& r = pdev->fonts.aRecords[k - 1];
  return Lines(qvstream::Parse(std::string((const char*)r.abSelect, r.wSelectLength)));
}

// Whether the lines hold sub in order (not necessarily next to each other).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& sub) {
  size_t at = 0;
  for (const auto& l : lines)
    if (at < sub.size() && l == sub[at]) ++at;
  return at == sub.size();
}

// The raw bytes of the items, one after the other.
std::string RawText(const std::vector<qvstream::Item>& items) {
  std::string s;
  for (const auto& it : items)
    if (it.kind == qvstream::ItemKind::Raw) s += it.data;
  return s;
}

struct Case {
  const char* name;
  const char16_t* face;
  LONG em;
  LONG escapement;
  LONG weight;
  bool italic;
  bool opaque;
  bool simBold;     // the family has no bold face
  bool slant;       // italic asked of an upright face
  LONG degrees;     // "roF", the angle to the nearest degree
};

const Case kCases[] = {
    {"courier", u"Courier SWC", 50, 0, FW_NORMAL, false, false, false, false, 0},
    {"courier bold", u"Courier SWC", 42, 0, FW_BOLD, false, false, false, false, 0},
    {"courier italic opaque", u"Courier SWC", 60, 0, FW_NORMAL, true, true, false, false, 0},
    {"swiss 90", u"Swiss721 SWM", 40, 900, FW_NORMAL, false, false, false, false, 90},
    {"swiss 180 opaque", u"Swiss721 SWM", 40, 1800, FW_NORMAL, false, true, false, false, 180},
    {"dutch 270", u"Dutch801 SWM", 36, 2700, FW_NORMAL, false, false, false, false, 270},
    {"dutch odd angle", u"Dutch801 SWM", 36, 300, FW_NORMAL, false, false, false, false, 30},
    {"symbol simulated bold", u"Symbol Set SWA", 48, 0, FW_BOLD, false, false, true, false, 0},
    {"ribbon simulated italic", u"Ribbon 131 SWC", 48, 0, FW_NORMAL, true, false, false, true, 0},
    {"ribbon simulated bold italic 90", u"Ribbon 131 SWC", 48, 900, FW_BOLD, true, true, true, true, 90},
    {"kalvo roman", u"Kalvo Roman", 44, 0, FW_NORMAL, false, false, false, false, 0},
};

class EachModelText : public TextTest, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Models, EachModelText, ::testing::Values(1, 2, 3, 4));

TEST_P(EachModelText, EveryCaseSelectsItsFontAndWritesItsCharacters) {
  OpenPage(GetParam());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ULONG k = FontIndex(c.face, c.weight >= 600, c.italic);
    ASSERT_NE(k, 0u);
    const IFIMETRICS* ifi = QvEngQueryFont(dc_, k);
    bool fixed = (ifi->jWinPitchAndFamily & 1) != 0;
    // A page forgets the font state: every value is sent.
    pdev_->font.ulSelectKind = 1;
    LOGFONTW lf = Face(c.face, c.em, c.escapement, c.weight, c.italic);
    auto items = Text(lf, 400, 600, u"Hi", c.opaque);
    auto lines = Lines(items);
    SCOPED_TRACE(Join(lines));
    std::vector<std::string> want = SelectLines(pdev_, k);
    // The height is the transformed em to the nearest dot, at any angle.
    LONG h = c.em - (c.simBold ? 1 : 0);
    want.push_back("hmF " + std::to_string(h));
    want.push_back(std::string("slF ") + (c.slant ? "346" : "0"));
    want.push_back("roF " + std::to_string(c.degrees));
    want.push_back("coP 0;0");
    EXPECT_TRUE(InOrder(lines, want));
    EXPECT_EQ(Count(lines, "wmF "), fixed ? 1u : 0u);
    EXPECT_EQ(pdev_->font.ulCurrentFont, k);
    // The opaque box goes out before the font, as inclusive printer coordinates.
    EXPECT_EQ(Count(lines, "rG ") + Count(lines, "compact #5 "), c.opaque ? 1u : 0u);
    if (c.opaque) {
      EXPECT_EQ(Count(lines, "dmG 1"), 1u);
    }
    // Simulated bold writes each character four times.
    std::string raw = RawText(items);
    if (c.simBold) {
      EXPECT_EQ(Count(lines, "mP 1"), 2u);
      EXPECT_EQ(Count(lines, "cP 1;0"), 6u);
      EXPECT_EQ(raw, "HHHHiiii");
    } else {
      EXPECT_EQ(Count(lines, "mP 1"), 0u);
      EXPECT_EQ(raw, "Hi");
    }
    // The raster operation of transparent or opaque text (new command generation).
    if (pdev_->ulDevFlags & QV_DEV_NEWGEN) {
      EXPECT_EQ(pdev_->state.lRop, c.opaque ? 184 : 168);
      EXPECT_EQ(pdev_->state.lDrawObject, 4);
    }
  }
  EndDoc();
}

TEST_F(TextTest, EveryWholeDegreeIsSentAsItselfWithItsEm) {
  OpenPage(1);
  for (LONG deg = 0; deg < 360; ++deg) {
    pdev_->font.ulSelectKind = 1;
    auto lines = Lines(Text(Face(u"Dutch801 SWM", 100, deg * 10), 2000, 2000, u"x"));
    EXPECT_TRUE(Has(lines, "roF " + std::to_string(deg))) << deg << "\n" << Join(lines);
    EXPECT_TRUE(Has(lines, "hmF 100")) << deg << "\n" << Join(lines);
  }
  EndDoc();
}

TEST_F(TextTest, BoldPassesMoveWithTheTextsOrientation) {
  OpenPage(1);
  auto at0 = Lines(Text(Face(u"Symbol Set SWA", 48, 0, FW_BOLD), 100, 100, u"A"));
  EXPECT_TRUE(InOrder(at0, {"mP 1", "cP 1;0", "V -1", "cP 1;0", "H 1", "cP 1;0", "H 1", "V -1"})) << Join(at0);
  auto at90 = Lines(Text(Face(u"Symbol Set SWA", 48, 900, FW_BOLD), 100, 800, u"A"));
  EXPECT_TRUE(InOrder(at90, {"mP 1", "cP 1;0", "H -1", "cP 1;0", "V -1", "cP 1;0", "H -1", "V -1"})) << Join(at90);
  EXPECT_TRUE(Has(at90, "roF 90"));
  EndDoc();
}

TEST_F(TextTest, AnUnchangedFontIsNotSelectedAgain) {
  OpenPage(2);
  LOGFONTW lf = Face(u"Courier SWC", 50);
  auto first = Lines(Text(lf, 100, 100, u"one"));
  EXPECT_EQ(Count(first, "hmF "), 1u);
  auto second = Lines(Text(lf, 100, 300, u"two"));
  for (const char* name : {"ssF ", "spF ", "tfF ", "hmF ", "wmF ", "slF ", "roF ", "coP "})
    EXPECT_EQ(Count(second, name), 0u) << name << "\n" << Join(second);
  // A new size sends the size alone; a new rotation sends slant and rotation together.
  auto bigger = Lines(Text(Face(u"Courier SWC", 60), 100, 500, u"x"));
  EXPECT_EQ(Count(bigger, "ssF "), 0u);
  EXPECT_TRUE(Has(bigger, "hmF 60"));
  EXPECT_TRUE(Has(bigger, "coP 0;0"));
  EXPECT_EQ(Count(bigger, "roF "), 0u);
  auto turned = Lines(Text(Face(u"Courier SWC", 60, 2700), 100, 500, u"x"));
  EXPECT_TRUE(InOrder(turned, {"slF 0", "roF 270", "coP 0;0"})) << Join(turned);
  EXPECT_EQ(Count(turned, "hmF "), 0u);
  // Another face sends its selection command.
  auto other = Lines(Text(Face(u"Swiss721 SWM", 60, 2700), 100, 500, u"x"));
  EXPECT_TRUE(InOrder(other, SelectLines(pdev_, FontIndex(u"Swiss721 SWM"))));
  EndDoc();
}

TEST_F(TextTest, CharactersArePlacedByTheDriversAdvances) {
  OpenPage(1);
  const std::u16string s = u"Wiley";
  for (const char16_t* face : {u"Swiss721 SWM", u"Courier SWC"}) {
    SCOPED_TRACE(std::string(face, face + std::char_traits<char16_t>::length(face)));
    LOGFONTW lf = Face(face, 57);
    ULONG k = FontIndex(face);
    const IFIMETRICS* ifi = QvEngQueryFont(dc_, k);
    FONTOBJ* f = QvEngRealizeFont(dc_, k, &lf);
    ASSERT_NE(f, nullptr);
    // The origin is the top-left corner lowered by the ascender; then the advances.
    LONG x0 = 300, y0 = 400 + (LONG)std::lround(57.0 * ifi->fwdWinAscender / ifi->fwdUnitsPerEm);
    std::vector<LONG> xs;
    LONGLONG px = (LONGLONG)x0 << 32;
    std::vector<LONGLONG> advances;
    for (char16_t ch : s) {
      GLYPHDATA gd{};
      ASSERT_EQ(QvEngQueryFontData(dc_, f, QFD_GLYPHANDBITMAP, ch, &gd, nullptr, 0), 0);
      xs.push_back((LONG)((px + (1LL << 31)) >> 32));
      px += gd.ptqD.x.QuadPart;
      advances.push_back(gd.ptqD.x.QuadPart);
    }
    QvEngDeleteFont(f);
    auto lines = Lines(Text(lf, 300, 400, s));
    bool fixed = (ifi->jWinPitchAndFamily & 1) != 0;
    if (fixed) {
      // One increment for the whole string.
      EXPECT_TRUE(Has(lines, "pP " + std::to_string(advances[0] >> 32) + ";0")) << Join(lines);
      EXPECT_EQ(Count(lines, "X "), 1u);
    } else {
      std::vector<std::string> want;
      for (LONG x : xs) want.push_back("X " + std::to_string(x));
      EXPECT_TRUE(InOrder(lines, want)) << Join(lines);
      EXPECT_EQ(Count(lines, "pP "), 0u);
    }
    EXPECT_TRUE(Has(lines, "Y " + std::to_string(y0))) << Join(lines);
  }
  EndDoc();
}

TEST_F(TextTest, CharactersOutsideTheCodesPrintAsTheDefaultOrThroughTheCodeTable) {
  OpenPage(1);
  // U+017D is not a printer code: the face's default character.
  auto items = Text(Face(u"Courier SWC", 40), 100, 100, u"A\u017DB");
  const IFIMETRICS* ifi = QvEngQueryFont(dc_, FontIndex(u"Courier SWC"));
  EXPECT_EQ(RawText(items), std::string("A") + (char)ifi->chDefaultChar + "B");
  // A code of the font's code table goes out as the table's bytes.
  ULONG k = FontIndex(u"Kalvo Roman");
  ASSERT_EQ(pdev_->fonts.aRecords[k - 1].wCodeTable, 1);
  std::vector<uint8_t> table = FontRes(521, 1);
  ASSERT_GE(table.size(), 4u);
  ASSERT_EQ(Get16(table, 0), 0);
  const uint8_t code = 0xE9;  // é
  size_t i = code - table[2];
  uint16_t from = Get16(table, 4 + 2 * i), to = Get16(table, 6 + 2 * i);
  ASSERT_LE(from, to);
  std::string want((const char*)table.data() + from, to - from);
  Text(Face(u"Kalvo Roman", 40), 100, 300, u"\u00E9");
  EXPECT_NE(last_.find(want), std::string::npos);
  EndDoc();
}

TEST_F(TextTest, AComplexClipDrawsTheStringOncePerRectangleItMeets) {
  OpenPage(1);
  LOGFONTW lf = Face(u"Courier SWC", 40);
  Text(lf, 100, 100, u"warm up");
  RECTL rects[3] = {{0, 0, 170, 2000}, {180, 0, 4000, 2000}, {0, 3000, 100, 3100}};
  CLIPOBJ* pco = QvEngCreateClipRects(rects, 3);
  ASSERT_NE(pco, nullptr);
  auto lines = Lines(Text(lf, 150, 500, u"Cut", false, pco));
  EXPECT_EQ(Count(lines, "caE "), 2u) << Join(lines);
  EXPECT_EQ(RawText(Text(lf, 150, 700, u"Cut", false, pco)), "CutCut");
  // Opaque text: the box is drawn once per rectangle too.
  auto opaque = Lines(Text(lf, 150, 900, u"Box", true, pco));
  EXPECT_EQ(Count(opaque, "rG "), 2u) << Join(opaque);
  QvEngDeleteClip(pco);
  EndDoc();
}

TEST_F(TextTest, AClipPathBracketsTheStringOnceWithPrinterPathCommands) {
  OpenPage(1);
  pdev_->ulDevFlags |= QV_DEV_PATHCMD;
  LOGFONTW lf = Face(u"Courier SWC", 40);
  Text(lf, 100, 100, u"warm up");
  POINTL pts[] = {{100, 400}, {400, 420}, {120, 700}};
  BYTE types[] = {QV_PT_MOVETO, QV_PT_LINETO, QV_PT_LINETO | QV_PT_CLOSEFIGURE};
  PATHOBJ* ppo = QvEngCreatePathFromPoints(pts, types, 3);
  ASSERT_NE(ppo, nullptr);
  CLIPOBJ* pco = QvEngCreateClipPath(ppo, FP_ALTERNATEMODE);
  ASSERT_NE(pco, nullptr);
  ASSERT_EQ(pco->iDComplexity, DC_COMPLEX);
  auto items = Text(lf, 150, 450, u"Path", false, pco);
  auto lines = Lines(items);
  // The string once under the clip path, which the printer keeps after the call: the next call
  // under the same clip sends no clip, one without a clip ends it first.
  EXPECT_EQ(RawText(items), "Path") << Join(lines);
  EXPECT_EQ(Count(lines, "capG "), 1u) << Join(lines);
  EXPECT_EQ(Count(lines, "cmE 1"), 0u) << Join(lines);
  EXPECT_EQ(Count(lines, "caE "), 0u);
  lines = Lines(Text(lf, 150, 500, u"Path", false, pco));
  EXPECT_EQ(Count(lines, "capG ") + Count(lines, "cmE "), 0u) << Join(lines);
  lines = Lines(Text(lf, 150, 800, u"Free"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "cmE 1") << Join(lines);
  QvEngDeleteClip(pco);
  EngDeletePath(ppo);
  EndDoc();
}

TEST_F(TextTest, UnderlineAndStrikeOutAreExtraRectangles) {
  OpenPage(1);
  LOGFONTW lf = Face(u"Courier SWC", 40);
  lf.lfUnderline = 1;
  lf.lfStrikeOut = 1;
  auto lines = Lines(Text(lf, 100, 100, u"Bars"));
  EXPECT_EQ(Count(lines, "rG "), 2u) << Join(lines);
  EXPECT_EQ(Count(lines, "dmG 1"), 2u);
  EndDoc();
}

// TrueType glyphs go out as the engine's images; the bars stay inside the clip path all the same.
TEST_F(TextTest, TrueTypeBarsAreDrawnInsideTheClipPath) {
  OpenPage(1);
  pdev_->ulDevFlags |= QV_DEV_PATHCMD;
  LOGFONTW lf = Face(u"No Such Face", 60);
  lf.lfUnderline = 1;
  lf.lfStrikeOut = 1;
  Text(lf, 100, 100, u"warm up");
  POINTL pts[] = {{100, 400}, {800, 420}, {120, 900}};
  BYTE types[] = {QV_PT_MOVETO, QV_PT_LINETO, QV_PT_LINETO | QV_PT_CLOSEFIGURE};
  PATHOBJ* ppo = QvEngCreatePathFromPoints(pts, types, 3);
  ASSERT_NE(ppo, nullptr);
  CLIPOBJ* pco = QvEngCreateClipPath(ppo, FP_ALTERNATEMODE);
  ASSERT_NE(pco, nullptr);
  // The clip path stays the printer's clip over the whole call.
  auto lines = Lines(Text(lf, 150, 450, u"Bars", false, pco));
  EXPECT_EQ(Count(lines, "capG "), 1u) << Join(lines);
  EXPECT_EQ(Count(lines, "cmE 1"), 0u) << Join(lines);
  EXPECT_EQ(Count(lines, "rG "), 2u) << Join(lines);
  QvEngDeleteClip(pco);
  EngDeletePath(ppo);
  EndDoc();
}

TEST_F(TextTest, CompactModeSendsTheRectanglesAsCompactItems) {
  OpenPage(1);
  pdev_->ulDevFlags |= QV_DEV_COMPACT;
  auto lines = Lines(Text(Face(u"Courier SWC", 40), 100, 100, u"C", true));
  pdev_->ulDevFlags &= ~QV_DEV_COMPACT;
  EXPECT_EQ(Count(lines, "compact #5 "), 1u) << Join(lines);
  EXPECT_EQ(Count(lines, "rG "), 0u);
  EndDoc();
}

TEST_F(TextTest, StringsLongerThanABatchPrintAsOne) {
  OpenPage(1);
  LOGFONTW lf = Face(u"Swiss721 SWM", 40);
  const std::u16string s = u"A longer line of text";
  Text(lf, 100, 100, u"x");
  auto whole = Lines(Text(lf, 100, 300, s));
  QvEngSetTextBatchLimit(4);
  auto batched = Lines(Text(lf, 100, 300, s));
  EXPECT_EQ(Join(batched), Join(whole));
  EXPECT_EQ(RawText(Text(lf, 100, 300, s)), "A longer line of text");
  EndDoc();
}

TEST_F(TextTest, AnEmptyStringSendsNothing) {
  OpenPage(1);
  auto items = Sent([&] {
    LOGFONTW lf = Face(u"Courier SWC", 40);
    EXPECT_TRUE(QvEngTextOut(dc_, &lf, 10, 10, u"", 0, 0, TRUE, 0xFFFFFF, nullptr));
    EXPECT_TRUE(QvEngTextOut(dc_, &lf, 10, 10, nullptr, 0, 0, FALSE, 0, nullptr));
    EXPECT_FALSE(QvEngTextOut(dc_, &lf, 10, 10, nullptr, 3, 0, FALSE, 0, nullptr));
    EXPECT_FALSE(QvEngTextOut(dc_, nullptr, 10, 10, u"x", 1, 0, FALSE, 0, nullptr));
  });
  EXPECT_TRUE(items.empty());
  EndDoc();
}

TEST_F(TextTest, AFaceThePrinterLacksGoesTheTrueTypeRoadWithoutAFontSelection) {
  OpenPage(1);
  BOOL ok = FALSE;
  auto items = Text(Face(u"No Such Face", 40), 100, 100, u"Fallback", false, nullptr, &ok);
  auto lines = Lines(items);
  for (const char* name : {"ssF ", "hmF ", "coP "}) EXPECT_EQ(Count(lines, name), 0u) << Join(lines);
  // The glyphs are no printer characters.
  EXPECT_EQ(RawText(items).find("Fallback"), std::string::npos);
  EXPECT_EQ(pdev_->font.ulCurrentFont, 0u);
  EndDoc();
}

// Calls of the driver's entry with engine-made objects.
class DirectTextTest : public TextTest {
 protected:
  BOOL Call(FONTOBJ* pfo, STROBJ* pstro, MIX mix, CLIPOBJ* pco = nullptr) {
    auto drv = (PFN_DrvTextOut)QvEngDriverEntry(dc_, INDEX_DrvTextOut);
    EXPECT_NE(drv, nullptr);
    RECTL all = {0, 0, 100000, 100000};
    CLIPOBJ* own = pco ? nullptr : QvEngCreateClipRects(&all, 1);
    QvEngBrush bd = {};
    BRUSHOBJ* fore = QvEngCreateBrush(&bd, QvEngSurface(dc_));
    POINTL org = {0, 0};
    BOOL ok = drv(QvEngSurface(dc_), pstro, pfo, pco ? pco : own, nullptr, nullptr, fore, nullptr, &org, mix);
    QvEngDeleteBrush(fore);
    if (own) QvEngDeleteClip(own);
    return ok;
  }
};

TEST_F(DirectTextTest, ADeclinedMixAndAClosedChannelSucceedWithoutOutput) {
  Install(1);
  dc_ = Open(nullptr);
  ASSERT_NE(dc_, nullptr);
  pdev_ = (PDEV*)QvEngPdev(dc_);
  LOGFONTW lf = Face(u"Courier SWC", 40);
  FONTOBJ* f = QvEngRealizeFont(dc_, 1, &lf);
  ASSERT_NE(f, nullptr);
  STROBJ* s = QvEngCreateString(dc_, f, 10, 50, u"No", 2);
  ASSERT_NE(s, nullptr);
  // Before the document the channel is closed.
  ASSERT_EQ(pdev_->chnl.lState, QV_CHNL_CLOSED);
  EXPECT_TRUE(Call(f, s, 0x0B0D));
  ASSERT_TRUE(QvEngStartDoc(dc_, u"t", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc_));
  EXPECT_TRUE(Sent([&] { EXPECT_TRUE(Call(f, s, 0x0B0B)); }).empty());
  EXPECT_FALSE(Sent([&] { EXPECT_TRUE(Call(f, s, 0x0B0D)); }).empty());
  QvEngDeleteString(s);
  QvEngDeleteFont(f);
  EndDoc();
}

TEST_F(DirectTextTest, BadArgumentsAndFontIndexesOutsideTheTableAreRefused) {
  OpenPage(1);
  LOGFONTW lf = Face(u"Courier SWC", 40);
  FONTOBJ* f = QvEngRealizeFont(dc_, 1, &lf);
  ASSERT_NE(f, nullptr);
  STROBJ* s = QvEngCreateString(dc_, f, 10, 50, u"No", 2);
  ASSERT_NE(s, nullptr);
  auto drv = (PFN_DrvTextOut)QvEngDriverEntry(dc_, INDEX_DrvTextOut);
  POINTL org = {0, 0};
  SetLastError(0);
  EXPECT_FALSE(drv(QvEngSurface(dc_), nullptr, f, nullptr, nullptr, nullptr, nullptr, nullptr, &org, 0x0D0D));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(drv(nullptr, s, f, nullptr, nullptr, nullptr, nullptr, nullptr, &org, 0x0D0D));
  for (ULONG k : {0u, pdev_->fonts.ulFonts + 1, 0xFFFFFFFFu}) {
    SetLastError(0);
    f->iFace = k;
    EXPECT_FALSE(Call(f, s, 0x0B0D)) << k;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  f->iFace = 1;
  // A string of the driver's own that carries no positions and no batches: nothing to draw.
  STROBJ bare{};
  bare.cGlyphs = 3;
  EXPECT_TRUE(Sent([&] { EXPECT_TRUE(Call(f, &bare, 0x0B0D)); }).size() < 20u);
  // Glyph handles past the printer's codes print as the default character.
  GLYPHPOS gp[3] = {{'A', nullptr, {10, 50}}, {0x1234, nullptr, {40, 50}}, {0xFFFFFFFF, nullptr, {70, 50}}};
  STROBJ own{};
  own.cGlyphs = 3;
  own.pgp = gp;
  own.rclBkGround = RECTL{10, 10, 100, 60};
  auto items = Sent([&] { EXPECT_TRUE(Call(f, &own, 0x0B0D)); });
  std::string raw;
  for (const auto& it : items)
    if (it.kind == qvstream::ItemKind::Raw) raw += it.data;
  char dflt = (char)QvEngQueryFont(dc_, 1)->chDefaultChar;
  EXPECT_EQ(raw, std::string("A") + dflt + dflt);
  QvEngDeleteString(s);
  QvEngDeleteFont(f);
  EndDoc();
}

TEST_F(DirectTextTest, RasterModeRefusesDeviceFontsAndDrawsTrueTypeIntoThePage) {
  Install(1);
  Devmode d = Raster();
  OpenPage(1, &d);
  ASSERT_TRUE(pdev_->ulDevFlags & QV_DEV_RASTER);
  EXPECT_EQ(QvEngDevInfo(dc_)->cFonts, 0u);
  // The printer's fonts are not offered: the face falls back to TrueType drawn by the engine.
  LOGFONTW lf = Face(u"Courier SWC", 40);
  BOOL ok = FALSE;
  auto items = Text(lf, 100, 100, u"Raster", false, nullptr, &ok);
  EXPECT_TRUE(ok) << QvEngLastFailure();
  EXPECT_TRUE(items.empty());
  // A device font object is refused.
  IFIMETRICS ifi{};
  ifi.fwdUnitsPerEm = 2048;
  FONTOBJ* f = QvEngCreateFontObj(1, &ifi, &lf, 300, 300);
  ASSERT_NE(f, nullptr);
  STROBJ bare{};
  EXPECT_FALSE(Call(f, &bare, 0x0B0D));
  QvEngDeleteFont(f);
  EndDoc();
}

}  // namespace
}  // namespace qvtest
