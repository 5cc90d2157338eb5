// The engine's text: string objects of TrueType fonts (positions, batches, flags and the
// background box), glyph images, and EngTextOut's pixels in bitmaps, rotated, opaque, clipped
// and underlined.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/dcdraw.h"
#include "platform/engine/dctext.h"
#include "platform/platform.h"
#include "tests/engine/fakedrv.h"

namespace {

LOGFONTW Logical(LONG em, LONG escapement = 0, const char16_t* face = u"DejaVu Sans") {
  LOGFONTW lf{};
  lf.lfHeight = -em;
  lf.lfEscapement = escapement;
  lf.lfWeight = FW_NORMAL;
  for (size_t i = 0; face[i] && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

// The black pixels of a 1-bit bitmap (0 black) and their bounds.
struct Ink {
  LONG count = 0;
  RECTL box = {0, 0, 0, 0};
};

Ink InkOf(SURFOBJ* so) {
  Ink ink;
  RECTL b = {so->sizlBitmap.cx, so->sizlBitmap.cy, 0, 0};
  for (LONG y = 0; y < so->sizlBitmap.cy; ++y) {
    const BYTE* row = (const BYTE*)so->pvScan0 + (ptrdiff_t)y * so->lDelta;
    for (LONG x = 0; x < so->sizlBitmap.cx; ++x)
      if (!((row[x >> 3] >> (7 - (x & 7))) & 1)) {
        ++ink.count;
        b = RECTL{std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
      }
  }
  if (ink.count) ink.box = b;
  return ink;
}

bool Inside(const RECTL& in, const RECTL& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}

class EngineTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SIZEL size = {600, 600};
    hbm_ = (HSURF)EngCreateBitmap(size, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    ASSERT_NE(hbm_, nullptr);
    so_ = EngLockSurface(hbm_);
    ASSERT_NE(so_, nullptr);
    EngEraseSurface(so_, nullptr, 1);
    QvEngBrush black = {};
    fore_ = QvEngCreateBrush(&black, so_);
    ASSERT_NE(fore_, nullptr);
    QvEngBrush white = {};
    white.color = 0xFFFFFF;
    back_ = QvEngCreateBrush(&white, so_);
  }
  void TearDown() override {
    QvEngSetTextBatchLimit(0);
    QvEngDeleteBrush(fore_);
    QvEngDeleteBrush(back_);
    EngUnlockSurface(so_);
    EngDeleteSurface(hbm_);
    QvEngCounts c{};
    QvEngGetCounts(&c);
    EXPECT_EQ(c.fonts, 0u);
  }
  FONTOBJ* Font(const LOGFONTW& lf) {
    FONTOBJ* f = QvEngCreateTrueTypeFont(&lf, 300, 300);
    EXPECT_NE(f, nullptr) << "no TrueType face";
    return f;
  }
  // Draws a string with its origin at (x, y); the ink left on a white page.
  Ink Draw(FONTOBJ* f, LONG x, LONG y, const std::u16string& s, CLIPOBJ* pco = nullptr, RECTL* opaque = nullptr,
           RECTL* extra = nullptr, STROBJ** keep = nullptr) {
    EngEraseSurface(so_, nullptr, 1);
    STROBJ* str = QvEngCreateString(nullptr, f, x, y, s.data(), (ULONG)s.size());
    EXPECT_NE(str, nullptr);
    if (!str) return {};
    POINTL org = {0, 0};
    EXPECT_TRUE(EngTextOut(so_, str, f, pco, extra, opaque, fore_, back_, &org, opaque ? 0x0D0D : 0x0B0D));
    if (keep) *keep = str;
    else QvEngDeleteString(str);
    return InkOf(so_);
  }

  HSURF hbm_ = nullptr;
  SURFOBJ* so_ = nullptr;
  BRUSHOBJ* fore_ = nullptr;
  BRUSHOBJ* back_ = nullptr;
};

TEST_F(EngineTextTest, EqualAdvancesAreAFixedIncrementOnlyInAFixedPitchFont) {
  // Digits share one advance in the proportional face too; only the monospaced face may hand
  // the run over at a fixed increment.
  bool monoFixed = false;
  for (LONG em = 10; em <= 120; ++em) {
    for (const char16_t* face : {u"DejaVu Sans", u"DejaVu Sans Mono"}) {
      FONTOBJ* f = Font(Logical(em, 0, face));
      ASSERT_NE(f, nullptr);
      STROBJ* s = QvEngCreateString(nullptr, f, 10, 100, u"0000", 4);
      ASSERT_NE(s, nullptr);
      if (std::u16string(face) == u"DejaVu Sans") {
        EXPECT_EQ(s->ulCharInc, 0u) << em;
      } else if (s->ulCharInc) {
        monoFixed = true;
      }
      QvEngDeleteString(s);
      QvEngDeleteFont(f);
    }
  }
  EXPECT_TRUE(monoFixed);
}

TEST_F(EngineTextTest, BarcodeFacesAreRealisedByName) {
  struct Case {
    const char16_t* face;
    char16_t digit;
    HGLYPH glyph;  // the family's glyph of the digit
    FWORD em;      // design units: a half module of the bars is a whole number of them
  } cases[] = {{u"Kalvo JAN-13", u'4', 7, 14336}, {u"Kalvo Code128", u'0', 19, 11264},
               {u"Kalvo J-Postal Code", u'0', 4, 3072}, {u"Kalvo Codabar CD Num", u'0', 8, 11264}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glyph);
    FONTOBJ* f = Font(Logical(100, 0, c.face));
    ASSERT_NE(f, nullptr);
    const IFIMETRICS* ifi = FONTOBJ_pifi(f);
    ASSERT_NE(ifi, nullptr);
    ASSERT_GT(ifi->dpwszFamilyName, 0);
    ASSERT_LT((ULONG)ifi->dpwszFamilyName, ifi->cjThis);
    EXPECT_EQ(std::u16string((const WCHAR*)((const BYTE*)ifi + ifi->dpwszFamilyName)), c.face);
    EXPECT_EQ(ifi->fwdUnitsPerEm, c.em);
    EXPECT_EQ(ifi->jWinPitchAndFamily & FIXED_PITCH, 0);
    std::u16string digits(7, c.digit);
    STROBJ* s = QvEngCreateString(nullptr, f, 10, 200, digits.data(), 7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pgp[0].hg, c.glyph);
    EXPECT_EQ(s->ulCharInc, 0u);  // a proportional face keeps the positions
    QvEngDeleteString(s);
    QvEngDeleteFont(f);
  }
}

TEST_F(EngineTextTest, AStringCarriesItsPositionsFlagsAndBackground) {
  FONTOBJ* f = Font(Logical(40));
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->flFontType & FO_TYPE_TRUETYPE);
  const IFIMETRICS* ifi = FONTOBJ_pifi(f);
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
  STROBJ* s = QvEngCreateString(nullptr, f, 50, 100, u"Hello", 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cGlyphs, 5u);
  ASSERT_NE(s->pgp, nullptr);
  EXPECT_EQ(s->flAccel, (FLONG)(SO_FLAG_DEFAULT_PLACEMENT | SO_HORIZONTAL));
  EXPECT_EQ(s->ulCharInc, 0u);  // proportional
  EXPECT_EQ(s->pgp[0].ptl.x, 50);
  EXPECT_EQ(s->pgp[0].ptl.y, 100);
  for (ULONG i = 1; i < 5; ++i) {
    EXPECT_GT(s->pgp[i].ptl.x, s->pgp[i - 1].ptl.x);
    EXPECT_EQ(s->pgp[i].ptl.y, 100);
    ASSERT_NE(s->pgp[i].pgdf, nullptr);
    EXPECT_NE(s->pgp[i].pgdf->pgb, nullptr);
  }
  EXPECT_EQ(std::u16string(s->pwszOrg, 5), u"Hello");
  // The cells: the ascender above and the descender below the baseline.
  EXPECT_EQ(s->rclBkGround.left, 50);
  EXPECT_LT(s->rclBkGround.top, 100 - 25);
  EXPECT_GT(s->rclBkGround.bottom, 100 + 5);
  EXPECT_GT(s->rclBkGround.right, s->pgp[4].ptl.x);
  // One batch.
  ULONG c = 0;
  GLYPHPOS* pgp = nullptr;
  EXPECT_FALSE(STROBJ_bEnum(s, &c, &pgp));
  EXPECT_EQ(c, 5u);
  EXPECT_EQ(pgp, s->pgp);
  QvEngDeleteString(s);
  QvEngDeleteFont(f);
}

TEST_F(EngineTextTest, ASurrogatePairIsOneCharacter) {
  FONTOBJ* f = Font(Logical(40));
  ASSERT_NE(f, nullptr);
  struct {
    std::u16string in, text;  // text: what the string object carries
    bool faceGlyph;           // the middle glyph is the face's own (not its missing-glyph box)
  } cases[] = {
      {u"a\U0001F600b", u"a\uFFFDb", true},
      {u"a\xD83D" u"b", u"a\xD83D" u"b", false},  // a lone high surrogate stays one character
      {u"a\xDE00" u"b", u"a\xDE00" u"b", false},
      {u"\xDE00\xD83D", u"\xDE00\xD83D", false},  // the wrong way round: two
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    STROBJ* s = QvEngCreateString(nullptr, f, 50, 100, c.in.data(), (ULONG)c.in.size());
    EXPECT_NE(s, nullptr);
    if (!s) continue;
    EXPECT_EQ(std::u16string(s->pwszOrg, s->cGlyphs), c.text);
    if (c.text.size() == 3 && s->cGlyphs == 3) {
      EXPECT_EQ(s->pgp[1].hg != 0, c.faceGlyph);
    }
    QvEngDeleteString(s);
  }
  QvEngDeleteFont(f);
}

TEST_F(EngineTextTest, LongStringsComeInBatches) {
  FONTOBJ* f = Font(Logical(30));
  ASSERT_NE(f, nullptr);
  QvEngSetTextBatchLimit(3);
  STROBJ* s = QvEngCreateString(nullptr, f, 0, 50, u"batches", 7);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pgp, nullptr);
  std::vector<ULONG> sizes;
  std::vector<LONG> xs;
  for (int round = 0; round < 2; ++round) {
    sizes.clear();
    xs.clear();
    STROBJ_vEnumStart(s);
    BOOL more = TRUE;
    while (more) {
      ULONG c = 0;
      GLYPHPOS* pgp = nullptr;
      more = STROBJ_bEnum(s, &c, &pgp);
      sizes.push_back(c);
      for (ULONG i = 0; i < c; ++i) xs.push_back(pgp[i].ptl.x);
    }
    EXPECT_EQ(sizes, (std::vector<ULONG>{3, 3, 1}));
    ASSERT_EQ(xs.size(), 7u);
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_GT(xs[i], xs[i - 1]);
  }
  // Past the end: nothing more.
  ULONG c = 9;
  GLYPHPOS* pgp = nullptr;
  EXPECT_FALSE(STROBJ_bEnum(s, &c, &pgp));
  EXPECT_EQ(c, 0u);
  EXPECT_FALSE(STROBJ_bEnum(nullptr, &c, &pgp));
  QvEngDeleteString(s);
  QvEngDeleteFont(f);
}

// Glyphs far along a long string of wide glyphs stay far: their origins never wrap round to
// the page, however long the string, and every batch carries on where the one before ended.
TEST_F(EngineTextTest, FarGlyphsOfALongStringStayFar) {
  FONTOBJ* f = Font(Logical(100000));
  ASSERT_NE(f, nullptr);
  QvEngSetTextBatchLimit(100);
  const std::u16string spaces(80000, u' ');  // some 2.6e9 dots of advances
  STROBJ* s = QvEngCreateString(nullptr, f, 0, 50, spaces.data(), (ULONG)spaces.size());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cGlyphs, spaces.size());
  EXPECT_GE(s->rclBkGround.right, 1000000000);
  for (int round = 0; round < 2; ++round) {
    STROBJ_vEnumStart(s);
    LONG last = -1;
    ULONG seen = 0;
    bool ordered = true;
    BOOL more = TRUE;
    while (more) {
      ULONG c = 0;
      GLYPHPOS* pgp = nullptr;
      more = STROBJ_bEnum(s, &c, &pgp);
      for (ULONG i = 0; i < c; ++i, ++seen) {
        ordered = ordered && pgp[i].ptl.x >= last && pgp[i].ptl.y == 50;
        last = pgp[i].ptl.x;
      }
    }
    EXPECT_EQ(seen, spaces.size());
    EXPECT_TRUE(ordered) << "round " << round;
    EXPECT_GT(last, 1000000000);
  }
  QvEngDeleteString(s);
  QvEngDeleteFont(f);
}

TEST_F(EngineTextTest, DirectionsAndFixedIncrements) {
  struct {
    LONG escapement;
    FLONG flags;
  } cases[] = {
      {0, SO_HORIZONTAL},
      {900, SO_VERTICAL | SO_REVERSED},
      {1800, SO_HORIZONTAL | SO_REVERSED},
      {2700, SO_VERTICAL},
      {450, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escapement);
    FONTOBJ* f = Font(Logical(40, c.escapement, u"DejaVu Sans Mono"));
    ASSERT_NE(f, nullptr);
    STROBJ* s = QvEngCreateString(nullptr, f, 300, 300, u"mono", 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flAccel, SO_FLAG_DEFAULT_PLACEMENT | c.flags);
    if (c.flags) {
      // Every advance of a monospaced face is the same whole number of pixels here or not at all.
      LONG dx = s->pgp[1].ptl.x - s->pgp[0].ptl.x, dy = s->pgp[1].ptl.y - s->pgp[0].ptl.y;
      if (s->ulCharInc) {
        EXPECT_EQ((ULONG)std::abs(dx + dy), s->ulCharInc);
      }
      if (c.flags & SO_HORIZONTAL) {
        EXPECT_EQ(dy, 0);
      }
      if (c.flags & SO_VERTICAL) {
        EXPECT_EQ(dx, 0);
      }
      if (c.flags & SO_REVERSED) {
        EXPECT_LT(dx + dy, 0);
      } else {
        EXPECT_GT(dx + dy, 0);
      }
    } else {
      EXPECT_EQ(s->ulCharInc, 0u);
      EXPECT_GT(s->pgp[3].ptl.x, 300);
      EXPECT_LT(s->pgp[3].ptl.y, 300);
    }
    QvEngDeleteString(s);
    QvEngDeleteFont(f);
  }
}

TEST_F(EngineTextTest, InkLiesInTheCellsAndTurnsWithTheText) {
  FONTOBJ* f = Font(Logical(40));
  ASSERT_NE(f, nullptr);
  STROBJ* s = nullptr;
  Ink flat = Draw(f, 100, 200, u"Ink", nullptr, nullptr, nullptr, &s);
  ASSERT_GT(flat.count, 50);
  EXPECT_TRUE(Inside(flat.box, s->rclBkGround));
  EXPECT_GT(flat.box.right - flat.box.left, flat.box.bottom - flat.box.top);
  EXPECT_LE(flat.box.bottom, 200 + 12);  // no descenders
  QvEngDeleteString(s);
  QvEngDeleteFont(f);

  // Up the page: the ink runs upward from the origin.
  f = Font(Logical(40, 900));
  Ink up = Draw(f, 300, 500, u"Ink", nullptr, nullptr, nullptr, &s);
  ASSERT_GT(up.count, 50);
  EXPECT_TRUE(Inside(up.box, s->rclBkGround));
  EXPECT_GT(up.box.bottom - up.box.top, up.box.right - up.box.left);
  EXPECT_LE(up.box.bottom, 501);
  EXPECT_LE(up.box.right, 300 + 12);
  QvEngDeleteString(s);
  QvEngDeleteFont(f);

  // Upside down: the ink lies left of the origin and below the baseline.
  f = Font(Logical(40, 1800));
  Ink down = Draw(f, 400, 300, u"Ink");
  ASSERT_GT(down.count, 50);
  EXPECT_LE(down.box.right, 401);
  EXPECT_GE(down.box.top, 300 - 12);
  QvEngDeleteFont(f);

  // An odd angle rises to the right.
  f = Font(Logical(40, 300));
  Ink odd = Draw(f, 100, 400, u"Ink ink");
  ASSERT_GT(odd.count, 50);
  EXPECT_LT(odd.box.top, 400 - 60);
  EXPECT_GE(odd.box.left, 100 - 25);  // the cells lean back by at most half the em
  QvEngDeleteFont(f);
}

// Glyph images go into the drawing's mask eight pixels at a time: glyphs cut by the bitmap's
// sides at every offset and by a clip rectangle keep exactly their other pixels.
TEST_F(EngineTextTest, GlyphsCutBySidesAndClipsKeepTheirOtherPixels) {
  FONTOBJ* f = Font(Logical(60));
  ASSERT_NE(f, nullptr);
  auto pixels = [&] {
    std::vector<BYTE> px(600 * 600);
    for (LONG y = 0; y < 600; ++y)
      for (LONG x = 0; x < 600; ++x)
        px[(size_t)(y * 600 + x)] = (((const BYTE*)so_->pvScan0)[y * so_->lDelta + x / 8] >> (7 - x % 8)) & 1;
    return px;
  };
  ASSERT_GT(Draw(f, 250, 300, u"Wg@Mk").count, 200);
  const std::vector<BYTE> whole = pixels();
  for (LONG dx : {-250L, -253L, -259L, -262L, 230L, 233L, 237L, 241L}) {
    for (bool clipped : {false, true}) {
      const RECTL cr = {13, 270, 587, 301};
      CLIPOBJ* clip = clipped ? QvEngCreateClip(&cr, 1) : nullptr;
      Draw(f, 250 + dx, 300 - 40, u"Wg@Mk", clip);
      if (clip) QvEngDeleteClip(clip);
      const std::vector<BYTE> cut = pixels();
      for (LONG y = 0; y < 600; ++y)
        for (LONG x = 0; x < 600; ++x) {
          const LONG wx = x - dx, wy = y + 40;
          const bool inClip = x >= cr.left && x < cr.right && y >= cr.top && y < cr.bottom;
          const bool shown = wx >= 0 && wx < 600 && wy < 600 && (!clipped || inClip);
          ASSERT_EQ(cut[(size_t)(y * 600 + x)], shown ? whole[(size_t)(wy * 600 + wx)] : 1)
              << dx << " " << clipped << " at " << x << "," << y;
        }
    }
  }
  QvEngDeleteFont(f);
}

TEST_F(EngineTextTest, BoldAndItalicChangeTheInk) {
  LOGFONTW lf = Logical(40);
  FONTOBJ* regular = Font(lf);
  lf.lfWeight = FW_BOLD;
  FONTOBJ* bold = Font(lf);
  ASSERT_NE(regular, nullptr);
  ASSERT_NE(bold, nullptr);
  // The bold face is a face of its own, not a simulation.
  EXPECT_FALSE(bold->flFontType & FO_SIM_BOLD);
  EXPECT_EQ(FONTOBJ_pifi(bold)->usWinWeight, 700);
  Ink r = Draw(regular, 50, 100, u"Weight");
  Ink b = Draw(bold, 50, 100, u"Weight");
  EXPECT_GT(b.count, r.count * 5 / 4);
  lf.lfWeight = FW_NORMAL;
  lf.lfItalic = 1;
  FONTOBJ* italic = Font(lf);
  ASSERT_NE(italic, nullptr);
  Ink i = Draw(italic, 50, 100, u"l");
  Ink u = Draw(regular, 50, 100, u"l");
  // Slanted to the right: wider than the upright stroke.
  EXPECT_GT(i.box.right - i.box.left, u.box.right - u.box.left);
  QvEngDeleteFont(regular);
  QvEngDeleteFont(bold);
  QvEngDeleteFont(italic);
}

TEST_F(EngineTextTest, OpaqueBoxClipAndExtraRectangles) {
  FONTOBJ* f = Font(Logical(40));
  ASSERT_NE(f, nullptr);
  // A black opaque box under black text: the whole box is ink.
  QvEngBrush black = {};
  BRUSHOBJ* box = QvEngCreateBrush(&black, so_);
  STROBJ* s = QvEngCreateString(nullptr, f, 100, 200, u"Box", 3);
  ASSERT_NE(s, nullptr);
  RECTL bg = s->rclBkGround;
  EngEraseSurface(so_, nullptr, 1);
  POINTL org = {0, 0};
  EXPECT_TRUE(EngTextOut(so_, s, f, nullptr, nullptr, &bg, fore_, box, &org, 0x0D0D));
  Ink ink = InkOf(so_);
  EXPECT_EQ(ink.count, (bg.right - bg.left) * (bg.bottom - bg.top));
  QvEngDeleteBrush(box);
  // A clip keeps the ink inside it.
  RECTL left = {0, 0, 120, 600};
  CLIPOBJ* pco = QvEngCreateClipRects(&left, 1);
  Ink cut = Draw(f, 100, 200, u"Box", pco);
  EXPECT_GT(cut.count, 0);
  EXPECT_LE(cut.box.right, 120);
  QvEngDeleteClip(pco);
  // Extra rectangles are filled with the text's brush; the list ends at an all-zero one.
  RECTL extra[3] = {{100, 210, 300, 213}, {0, 0, 0, 0}, {0, 0, 600, 600}};
  Ink bars = Draw(f, 100, 200, u"", nullptr, nullptr, extra);
  EXPECT_EQ(bars.count, 200 * 3);
  QvEngDeleteString(s);
  QvEngDeleteFont(f);
}

TEST_F(EngineTextTest, GlyphImagesForTheDriverAndRefusedObjects) {
  FONTOBJ* f = Font(Logical(40));
  ASSERT_NE(f, nullptr);
  STROBJ* s = QvEngCreateString(nullptr, f, 0, 50, u"g", 1);
  HGLYPH hg = s->pgp[0].hg;
  PVOID pv = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(f, FO_GLYPHBITS_MODE, 1, &hg, &pv), 1u);
  auto* gd = (GLYPHDATA*)pv;
  ASSERT_NE(gd->gdf.pgb, nullptr);
  EXPECT_EQ(gd->hg, hg);
  EXPECT_GT(gd->gdf.pgb->sizlBitmap.cx, 5);
  EXPECT_GT(gd->gdf.pgb->ptlOrigin.y + gd->gdf.pgb->sizlBitmap.cy, 0);  // a descender
  EXPECT_GT(gd->fxD, 0);
  HGLYPH none = 0xFFFFFF;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(f, FO_GLYPHBITS_MODE, 1, &none, &pv), 0u);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(f, 2, 1, &hg, &pv), 0u);
  // Device fonts are the printer's: the engine does not draw them.
  IFIMETRICS ifi{};
  ifi.fwdUnitsPerEm = 1000;
  LOGFONTW lf = Logical(40);
  FONTOBJ* dev = QvEngCreateFontObj(1, &ifi, &lf, 300, 300);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(dev, FO_GLYPHBITS_MODE, 1, &hg, &pv), 0u);
  POINTL org = {0, 0};
  EngSetLastError(0);
  EXPECT_FALSE(EngTextOut(so_, s, dev, nullptr, nullptr, nullptr, fore_, nullptr, &org, 0x0B0D));
  EXPECT_EQ(EngGetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(EngTextOut(so_, nullptr, f, nullptr, nullptr, nullptr, fore_, nullptr, &org, 0x0B0D));
  EXPECT_EQ(QvEngCreateString(nullptr, nullptr, 0, 0, u"x", 1), nullptr);
  EXPECT_EQ(QvEngCreateString(nullptr, f, 0, 0, nullptr, 1), nullptr);
  // Without a driver a device font's string cannot be placed.
  EXPECT_EQ(QvEngCreateString(nullptr, dev, 0, 0, u"x", 1), nullptr);
  QvEngDeleteFont(dev);
  QvEngDeleteString(s);
  QvEngDeleteFont(f);
}

// The bytes of a glyph image: its header and rows.
std::string Bits(const GLYPHBITS* gb) {
  const size_t rows = (size_t)gb->sizlBitmap.cy, stride = ((size_t)gb->sizlBitmap.cx + 7) / 8;
  return std::string((const char*)gb, offsetof(GLYPHBITS, aj) + rows * stride);
}

TEST_F(EngineTextTest, GlyphImagesStayWhileHeldAndComeBackTheSameAfterTheyGo) {
  // A string's images stay while 80 images of 2500 dots an em (more than the images' budget)
  // are asked for; the first of those, let go since, is made again the same.
  const LOGFONTW small = Logical(100), large = Logical(2500);
  FONTOBJ* f = QvEngCreateTrueTypeFont(&small, 300, 300);
  FONTOBJ* g = QvEngCreateTrueTypeFont(&large, 300, 300);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(g, nullptr);
  STROBJ* s = QvEngCreateString(nullptr, f, 0, 50, u"Hello", 5);
  ASSERT_NE(s, nullptr);
  std::vector<std::string> held;
  for (ULONG i = 0; i < 5; ++i) {
    ASSERT_NE(s->pgp[i].pgdf, nullptr) << i;
    held.push_back(Bits(s->pgp[i].pgdf->pgb));
  }
  STROBJ* t = QvEngCreateString(nullptr, g, 0, 0, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@#%&WMQOBDGHKN", 80);
  ASSERT_NE(t, nullptr);
  std::string first;
  size_t bytes = 0;
  for (ULONG i = 0; i < 80; ++i) {
    HGLYPH hg = t->pgp[i].hg;
    PVOID pv = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(g, FO_GLYPHBITS_MODE, 1, &hg, &pv), 1u) << i;
    const std::string b = Bits(((GLYPHDATA*)pv)->gdf.pgb);
    if (i == 0) first = b;
    bytes += b.size();
  }
  EXPECT_GT(bytes, 16u << 20) << "the images outgrow the budget";
  for (ULONG i = 0; i < 5; ++i) EXPECT_EQ(Bits(s->pgp[i].pgdf->pgb), held[i]) << i;
  HGLYPH hg = t->pgp[0].hg;
  PVOID pv = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(g, FO_GLYPHBITS_MODE, 1, &hg, &pv), 1u);
  EXPECT_EQ(Bits(((GLYPHDATA*)pv)->gdf.pgb), first);
  QvEngDeleteString(t);
  QvEngDeleteString(s);
  QvEngDeleteFont(g);
  QvEngDeleteFont(f);
}

TEST_F(EngineTextTest, AGlyphWhoseImageCannotBeMadeFailsItsDrawingNotItsPlacement) {
  // At 40000 pixels an em no image of the glyph can be made; its advance is still known.
  for (LONG em : {100, 40000}) {
    SCOPED_TRACE(em);
    const LOGFONTW lf = Logical(em);
    FONTOBJ* f = QvEngCreateTrueTypeFont(&lf, 300, 300);
    ASSERT_NE(f, nullptr);
    STROBJ* s = QvEngCreateString(nullptr, f, 0, 50, u"WW", 2);
    ASSERT_NE(s, nullptr);
    EXPECT_GT(s->pgp[1].ptl.x, em / 2) << "the second glyph lies one advance on";
    EXPECT_GT(s->rclBkGround.right - s->rclBkGround.left, em);
    HGLYPH hg = s->pgp[0].hg;
    PVOID pv = nullptr;
    EngSetLastError(0);
    POINTL org = {0, 0};
    const bool made = em == 100;
    EXPECT_EQ(FONTOBJ_cGetGlyphs(f, FO_GLYPHBITS_MODE, 1, &hg, &pv), made ? 1u : 0u);
    EXPECT_EQ(s->pgp[0].pgdf != nullptr, made);
    // Too large for the rasteriser, which is no shortage of memory: the error says so, and
    // the platform's message gives the size.
    if (!made) {
      EXPECT_EQ(EngGetLastError(), (DWORD)ERROR_ARITHMETIC_OVERFLOW);
      EXPECT_NE(std::string(QvPlatformLastMessage()).find("dots is too large to render"), std::string::npos)
          << QvPlatformLastMessage();
    }
    EngSetLastError(0);
    EXPECT_EQ(EngTextOut(so_, s, f, nullptr, nullptr, nullptr, fore_, nullptr, &org, 0x0B0D), made ? TRUE : FALSE);
    if (!made) {
      EXPECT_EQ(EngGetLastError(), (DWORD)ERROR_ARITHMETIC_OVERFLOW);
    }
    QvEngDeleteString(s);
    QvEngDeleteFont(f);
  }
}

TEST_F(EngineTextTest, TrueTypeMetricsCarryTheFacesNames) {
  struct {
    const char16_t* face;
    LONG weight;
    const char16_t *family, *style, *full;
  } cases[] = {{u"DejaVu Sans", FW_NORMAL, u"DejaVu Sans", u"Book", u"DejaVu Sans"},
               {u"DejaVu Serif", FW_BOLD, u"DejaVu Serif", u"Bold", u"DejaVu Serif Bold"},
               {u"No Such Face", FW_NORMAL, u"DejaVu Sans", u"Book", u"DejaVu Sans"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.full, c.full + std::char_traits<char16_t>::length(c.full)));
    LOGFONTW lf = Logical(40, 0, c.face);
    lf.lfWeight = c.weight;
    FONTOBJ* f = Font(lf);
    ASSERT_NE(f, nullptr);
    const IFIMETRICS* ifi = FONTOBJ_pifi(f);
    auto name = [&](LONG at) {
      EXPECT_GE(at, (LONG)sizeof(IFIMETRICS));
      EXPECT_LT((ULONG)at, ifi->cjThis);
      return std::u16string((const char16_t*)((const BYTE*)ifi + at));
    };
    EXPECT_EQ(name(ifi->dpwszFamilyName), c.family);
    EXPECT_EQ(name(ifi->dpwszStyleName), c.style);
    EXPECT_EQ(name(ifi->dpwszFaceName), c.full);
    EXPECT_EQ(name(ifi->dpwszUniqueName), c.full);
    QvEngDeleteFont(f);
  }
}

TEST_F(EngineTextTest, AJournalPlaysTheTextIntoEveryBand) {
  FONTOBJ* f = Font(Logical(40));
  ASSERT_NE(f, nullptr);
  // The page drawn directly, then the same page recorded and played in two bands.
  Ink direct = Draw(f, 100, 290, u"Bands");
  ASSERT_GT(direct.count, 50);
  HSURF hj = EngCreateJournal(SIZEL{600, 600}, BMF_1BPP);
  ASSERT_NE(hj, nullptr);
  SURFOBJ* journal = EngLockSurface(hj);
  ASSERT_TRUE(EngStartBandPage(journal));
  STROBJ* s = QvEngCreateString(nullptr, f, 100, 290, u"Bands", 5);
  POINTL org = {0, 0};
  ASSERT_TRUE(EngTextOut(journal, s, f, nullptr, nullptr, nullptr, fore_, nullptr, &org, 0x0B0D));
  HSURF hb = (HSURF)EngCreateBitmap(SIZEL{600, 300}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* band = EngLockSurface(hb);
  LONG played = 0;
  for (LONG top : {0, 300}) {
    EngEraseSurface(band, nullptr, 1);
    RECTL r = {0, top, 600, top + 300};
    ASSERT_TRUE(EngPlayJournal(band, journal, &r));
    played += InkOf(band).count;
  }
  EXPECT_EQ(played, direct.count);
  EngUnlockSurface(band);
  EngDeleteSurface(hb);
  EngUnlockSurface(journal);
  EngDeleteSurface(hj);
  QvEngDeleteString(s);
  QvEngDeleteFont(f);
}

// The device-context road with the fake graphics DLL: a device surface whose driver takes no
// text gets the engine's drawing back through its DrvBitBlt.
TEST(EngineTextRoad, TextOnADeviceSurfaceComesBackThroughTheDriver) {
  const std::string path = std::string(QV_BIN_DIR) + "/FAKEDRV.DLL";
  const std::u16string wpath(path.begin(), path.end());
  HMODULE module = QvPlatformLoadHostLibrary(path.c_str());
  ASSERT_NE(module, nullptr);
  auto setup = (PFN_FakeSetup)(PFN)GetProcAddress(module, "FakeSetup");
  auto log = (PFN_FakeLog)(PFN)GetProcAddress(module, "FakeLog");
  auto pixel = (PFN_FakePagePixel)(PFN)GetProcAddress(module, "FakePagePixel");
  ASSERT_TRUE(setup && log && pixel);
  FakeConfig cfg = FakeDefaults();
  cfg.landPage = TRUE;
  cfg.width = 300;
  cfg.height = 120;
  setup(&cfg);
  QvDC* dc = QvEngCreateDCForDriver(wpath.c_str(), u"VRL", nullptr, QV_ENGINE_NT40, nullptr);
  ASSERT_NE(dc, nullptr) << QvEngLastFailure();
  ASSERT_TRUE(QvEngStartDoc(dc, u"doc", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  setup(&cfg);
  LOGFONTW lf = Logical(40);
  ASSERT_TRUE(QvEngTextOut(dc, &lf, 20, 20, u"Road", 4, 0x000000, FALSE, 0xFFFFFF, nullptr)) << QvEngLastFailure();
  EXPECT_NE(std::string(log()).find("BitBlt("), std::string::npos) << log();
  // Black ink inside the cells (40 pixels of em from the top-left corner), white elsewhere.
  LONG inside = 0, outside = 0;
  for (LONG y = 0; y < cfg.height; ++y)
    for (LONG x = 0; x < cfg.width; ++x) {
      if (pixel(x, y) != 0) continue;
      bool cell = x >= 18 && x < 140 && y >= 18 && y < 70;
      (cell ? inside : outside)++;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
  // Clipped away entirely: nothing is drawn, and that is success.
  RECTL far = {250, 100, 260, 110};
  CLIPOBJ* pco = QvEngCreateClipRects(&far, 1);
  setup(&cfg);
  EXPECT_TRUE(QvEngTextOut(dc, &lf, 20, 20, u"Road", 4, 0x000000, TRUE, 0xFFFFFF, pco));
  EXPECT_EQ(std::string(log()).find("BitBlt("), std::string::npos) << log();
  QvEngDeleteClip(pco);
  ASSERT_TRUE(QvEngEndPage(dc));
  ASSERT_TRUE(QvEngEndDoc(dc));
  QvEngDeleteDC(dc);
  setup(nullptr);
  FreeLibrary(module);
}

// Text at angles on a raster page, the engine drawing it: bars and the opaque box follow the
// baseline at every angle.
TEST(EngineTextRoad, TurnedTextKeepsItsBarsAndItsBoxAlongTheBaseline) {
  const std::string path = std::string(QV_BIN_DIR) + "/FAKEDRV.DLL";
  const std::u16string wpath(path.begin(), path.end());
  HMODULE module = QvPlatformLoadHostLibrary(path.c_str());
  ASSERT_NE(module, nullptr);
  auto setup = (PFN_FakeSetup)(PFN)GetProcAddress(module, "FakeSetup");
  ASSERT_TRUE(setup);
  FakeConfig cfg = FakeDefaults();
  cfg.surface = FAKE_RASTER;
  cfg.width = 640;
  cfg.height = 640;
  setup(&cfg);
  QvDC* dc = QvEngCreateDCForDriver(wpath.c_str(), u"VRL", nullptr, QV_ENGINE_NT40, nullptr);
  ASSERT_NE(dc, nullptr) << QvEngLastFailure();
  ASSERT_TRUE(QvEngStartDoc(dc, u"doc", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  SURFOBJ* so = QvEngSurface(dc);
  ASSERT_NE(so, nullptr);
  ASSERT_EQ(so->iBitmapFormat, (ULONG)BMF_1BPP);
  auto draw = [&](LONG escapement, bool underline, bool strikeout, bool opaque) {
    EngEraseSurface(so, nullptr, 1);
    LOGFONTW lf = Logical(60, escapement);
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeout;
    EXPECT_TRUE(QvEngTextOut(dc, &lf, 320, 320, u"MMMM", 4, 0x000000, opaque, 0x000000, nullptr))
        << QvEngLastFailure();
    return InkOf(so);
  };
  for (LONG escapement : {0, 300, 900, 1350, 2100}) {
    SCOPED_TRACE(escapement);
    Ink plain = draw(escapement, false, false, false);
    ASSERT_GT(plain.count, 0);
    // Each bar adds ink; both add more than either.
    Ink under = draw(escapement, true, false, false), strike = draw(escapement, false, true, false),
        both = draw(escapement, true, true, false);
    EXPECT_GT(under.count, plain.count + 60);
    EXPECT_GT(strike.count, plain.count + 60);
    EXPECT_GT(both.count, std::max(under.count, strike.count) + 30);
    // A black box under black text: the cells, never the upright box around them at an angle
    // that is not a right one; its middle is ink.
    Ink box = draw(escapement, false, false, true);
    EXPECT_GT(box.count, plain.count * 2);
    double area = (double)(box.box.right - box.box.left) * (box.box.bottom - box.box.top);
    if (escapement % 900) {
      EXPECT_LT(box.count, 0.75 * area);
      auto bit = [&](LONG x, LONG y) {
        const BYTE* row = (const BYTE*)so->pvScan0 + (ptrdiff_t)y * so->lDelta;
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
      };
      for (LONG x : {box.box.left, box.box.right - 1})
        for (LONG y : {box.box.top, box.box.bottom - 1}) EXPECT_EQ(bit(x, y), 1u) << "corner " << x << "," << y;
      EXPECT_EQ(bit((box.box.left + box.box.right) / 2, (box.box.top + box.box.bottom) / 2), 0u);
    } else {
      EXPECT_EQ(box.count, (LONG)area);
    }
  }
  // A string reaching millions of dots past the page leaves the page as its first characters
  // that reach past it do: its box and bars are cut to what can reach the page. (At 45 degrees
  // a side may run through pixel centres, where the drawing library's ties follow its ends.)
  auto page = [&](LONG escapement, bool underline, bool strikeout, bool opaque, const std::u16string& text) {
    EngEraseSurface(so, nullptr, 1);
    LOGFONTW lf = Logical(60, escapement);
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeout;
    EXPECT_TRUE(QvEngTextOut(dc, &lf, 320, 320, (const WCHAR*)text.data(), (ULONG)text.size(), 0x000000, opaque,
                             0x000000, nullptr))
        << QvEngLastFailure();
    const BYTE* bits = (const BYTE*)so->pvScan0;
    return std::vector<BYTE>(bits, bits + (size_t)so->lDelta * cfg.height);
  };
  const std::u16string longText(200000, u'M'), shortText(24, u'M');
  for (LONG escapement : {300, 1200, 2100, 3599}) {
    for (bool opaque : {false, true}) {
      SCOPED_TRACE(testing::Message() << "escapement " << escapement << (opaque ? " opaque" : " bars"));
      std::vector<BYTE> want = page(escapement, !opaque, !opaque, opaque, shortText);
      EXPECT_TRUE(want != page(escapement, false, false, false, shortText));
      EXPECT_TRUE(page(escapement, !opaque, !opaque, opaque, longText) == want);
    }
  }
  ASSERT_TRUE(QvEngEndPage(dc));
  ASSERT_TRUE(QvEngEndDoc(dc));
  QvEngDeleteDC(dc);
  setup(nullptr);
  FreeLibrary(module);
}

}  // namespace
