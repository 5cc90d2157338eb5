// Colour translation: the records and services of XLATEOBJ, and every source format's
// channels as a transfer onto a 24-bit target sees them.
#include "tests/engine/raster_util.h"

namespace {

using rt::Bmp;
using rt::Px;

// A palette handle for a test, deleted with the holder.
struct Pal {
  HPALETTE h;
  Pal(ULONG mode, std::vector<ULONG> colors, FLONG r = 0, FLONG g = 0, FLONG b = 0)
      : h(EngCreatePalette(mode, (ULONG)colors.size(), colors.data(), r, g, b)) {}
  ~Pal() {
    if (h) EngDeletePalette(h);
  }
};

// An indexed source gets an XO_TABLE translation whose entries are already in the target's form.
// The palette stores red in the low byte, so 0x0000FF becomes 0xFF0000 for the blue-green-red
// target, while green 0x00FF00 keeps its place.
TEST(Xlate, IndexedSourcesCarryATableInTheTargetsColours) {
  Pal two(PAL_INDEXED, {0x0000FF, 0x00FF00});  // red, green (red in the low byte)
  // A null destination palette with a 24-bit format is reported as PAL_BGR by the check on
  // iDstType below.
  XLATEOBJ* x = QvEngCreateXlate(two.h, BMF_1BPP, nullptr, BMF_24BPP);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->flXlate, (FLONG)XO_TABLE);
  EXPECT_EQ(x->iSrcType, PAL_INDEXED);
  EXPECT_EQ(x->iDstType, PAL_BGR);
  ASSERT_EQ(x->cEntries, 2u);
  EXPECT_EQ(x->pulXlate[0], 0xFF0000u);  // blue-green-red target: red is the high byte
  EXPECT_EQ(x->pulXlate[1], 0x00FF00u);
  EXPECT_EQ(XLATEOBJ_iXlate(x, 0), 0xFF0000u);
  // Index 7 lies past the two-entry table, so XLATEOBJ_iXlate answers 0 rather than reading beyond
  // cEntries.
  EXPECT_EQ(XLATEOBJ_iXlate(x, 7), 0u) << "an index past the table";
  EXPECT_NE(x->iUniq, 0u);
  QvEngDeleteXlate(x);

  // The same indices to an indexed target: the nearest entry.
  Pal mono(PAL_INDEXED, {0x000000, 0xFFFFFF});
  // With no source palette given, an 8-bit source still yields a 256-entry table. Against a
  // black-and-white target, indices up to 127 land on entry 0 and indices from 128 on entry 1.
  x = QvEngCreateXlate(nullptr, BMF_8BPP, mono.h, BMF_1BPP);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->cEntries, 256u);
  EXPECT_EQ(x->pulXlate[0], 0u);
  EXPECT_EQ(x->pulXlate[127], 0u);
  EXPECT_EQ(x->pulXlate[128], 1u);
  EXPECT_EQ(x->pulXlate[255], 1u);
  QvEngDeleteXlate(x);
}

// Deep sources carry no table. Their channels are moved or compared directly, and flXlate tells
// which of those cases was chosen.
TEST(Xlate, DeepSourcesTranslateThroughTheirChannels) {
  Pal rgb(PAL_RGB, {});
  Pal bgr(PAL_BGR, {});
  Pal mono(PAL_INDEXED, {0x000000, 0xFFFFFF});
  // Blue-green-red onto a null 24-bit palette, which counts as blue-green-red, is XO_TRIVIAL: the
  // value passes through unchanged.
  XLATEOBJ* same = QvEngCreateXlate(bgr.h, BMF_24BPP, nullptr, BMF_24BPP);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->flXlate, (FLONG)XO_TRIVIAL);
  EXPECT_EQ(XLATEOBJ_iXlate(same, 0x123456), 0x123456u);
  QvEngDeleteXlate(same);

  // Red-green-blue onto blue-green-red with the same depth is neither trivial nor tabled (flXlate
  // 0). The low and high bytes swap, so 0x00112233 becomes 0x00332211.
  XLATEOBJ* swap = QvEngCreateXlate(rgb.h, BMF_32BPP, bgr.h, BMF_32BPP);
  ASSERT_NE(swap, nullptr);
  EXPECT_EQ(swap->flXlate, 0u);
  EXPECT_EQ(XLATEOBJ_iXlate(swap, 0x00112233), 0x00332211u);
  QvEngDeleteXlate(swap);

  // To a two-entry mono palette each colour takes the nearer entry. Pure red 0xFF0000 is nearer
  // black, and light gray 0xC0C0C0 is nearer white.
  XLATEOBJ* toMono = QvEngCreateXlate(nullptr, BMF_24BPP, mono.h, BMF_1BPP);
  ASSERT_NE(toMono, nullptr);
  EXPECT_EQ(toMono->flXlate, (FLONG)XO_TO_MONO);
  EXPECT_EQ(XLATEOBJ_iXlate(toMono, 0xFFFFFF), 1u);
  EXPECT_EQ(XLATEOBJ_iXlate(toMono, 0x000000), 0u);
  EXPECT_EQ(XLATEOBJ_iXlate(toMono, 0xFF0000), 0u);  // red
  EXPECT_EQ(XLATEOBJ_iXlate(toMono, 0xC0C0C0), 1u);
  QvEngDeleteXlate(toMono);
}

// XLATEOBJ_cGetPalette returns indexed entries or, for a bitfields palette, its three masks. It
// copies no more than the caller's count.
TEST(Xlate, GetPaletteGivesEntriesOrMasks) {
  Pal four(PAL_INDEXED, {1, 2, 3, 4});
  Pal fields(PAL_BITFIELDS, {}, 0xF800, 0x07E0, 0x001F);
  XLATEOBJ* x = QvEngCreateXlate(four.h, BMF_4BPP, fields.h, BMF_16BPP);
  ASSERT_NE(x, nullptr);
  ULONG got[8] = {};
  // A null buffer asks only for the count: all four source entries.
  EXPECT_EQ(XLATEOBJ_cGetPalette(x, XO_SRCPALETTE, 0, nullptr), 4u);
  // Asking for 3 fills got[0..2]; got[3] keeps its zero.
  EXPECT_EQ(XLATEOBJ_cGetPalette(x, XO_SRCPALETTE, 3, got), 3u);
  EXPECT_EQ(got[2], 3u);
  EXPECT_EQ(got[3], 0u) << "no more than asked for";
  // Room for 8 still yields 3, the red, green and blue masks in that order.
  EXPECT_EQ(XLATEOBJ_cGetPalette(x, XO_DESTPALETTE, 8, got), 3u);
  EXPECT_EQ(got[0], 0xF800u);
  EXPECT_EQ(got[1], 0x07E0u);
  EXPECT_EQ(got[2], 0x001Fu);
  // A selector that is neither XO_SRCPALETTE nor XO_DESTPALETTE gives 0.
  EXPECT_EQ(XLATEOBJ_cGetPalette(x, 9, 8, got), 0u);
  QvEngDeleteXlate(x);
  Pal rgb(PAL_RGB, {});
  x = QvEngCreateXlate(rgb.h, BMF_24BPP, nullptr, BMF_24BPP);
  EXPECT_EQ(XLATEOBJ_cGetPalette(x, XO_SRCPALETTE, 8, got), 0u) << "an RGB palette has no entries";
  QvEngDeleteXlate(x);
  // A record built by the caller rather than by QvEngCreateXlate, with XO_TABLE set but no table,
  // yields no palette.
  XLATEOBJ foreign = {0, XO_TABLE, 0, 0, 0, nullptr};
  EXPECT_EQ(XLATEOBJ_cGetPalette(&foreign, XO_SRCPALETTE, 8, got), 0u);
}

// One source pixel of a format and palette, copied onto a blue-green-red 24-bit target.
struct FormatCase {
  const char* what;
  ULONG format;
  ULONG mode;
  std::vector<ULONG> colors;
  // Read only for PAL_BITFIELDS rows; other rows leave all three at zero.
  FLONG masks[3];
  ULONG pixel;
  ULONG want;  // the target's three bytes as a little-endian value: blue, green, red
};

// The bool parameter goes to rt::PlainSwitch. INSTANTIATE_TEST_SUITE_P runs each test with true
// and false, named Plain and Fast.
class XlateFormats : public ::testing::TestWithParam<bool> {};

TEST_P(XlateFormats, EachSourceFormatsChannelsLandRight) {
  rt::PlainSwitch sw(GetParam());
  // Worked values: 5-bit fields widen by repeating their top bits, so 10000 gives 0x84 and 11111
  // gives 0xFF. In 5-6-5, green 0x0400>>5 is 100000, which widens to 0x82, giving 0xFF8200. A
  // 10-bit field of all ones gives 0xFF. For 32-bit sources the top byte 0xAA is dropped.
  const FormatCase cases[] = {
      {"1 bit", BMF_1BPP, PAL_INDEXED, {0x000000, 0x0080FF}, {}, 1, 0xFF8000},
      {"4 bit", BMF_4BPP, PAL_INDEXED, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00FF00}, {}, 10, 0x00FF00},
      {"8 bit", BMF_8BPP, PAL_INDEXED, std::vector<ULONG>(200, 0x332211), {}, 199, 0x112233},
      {"16 bit 5-5-5 without fields", BMF_16BPP, PAL_RGB, {}, {}, 0x7C00, 0xFF0000},
      {"16 bit 5-5-5 green", BMF_16BPP, PAL_RGB, {}, {}, 0x03E0, 0x00FF00},
      {"16 bit 5-5-5 blue, mid gray", BMF_16BPP, PAL_BGR, {}, {}, 0x4210 | 0x1F, 0x8484FF},
      {"16 bit 5-6-5 fields", BMF_16BPP, PAL_BITFIELDS, {}, {0xF800, 0x07E0, 0x001F}, 0xF800 | 0x0400, 0xFF8200},
      {"16 bit swapped fields", BMF_16BPP, PAL_BITFIELDS, {}, {0x001F, 0x07E0, 0xF800}, 0x001F, 0xFF0000},
      {"24 bit red-green-blue", BMF_24BPP, PAL_RGB, {}, {}, 0x0000FF, 0xFF0000},
      {"24 bit blue-green-red", BMF_24BPP, PAL_BGR, {}, {}, 0x0000FF, 0x0000FF},
      {"32 bit red-green-blue", BMF_32BPP, PAL_RGB, {}, {}, 0xAA112233, 0x332211},
      {"32 bit blue-green-red", BMF_32BPP, PAL_BGR, {}, {}, 0xAA112233, 0x112233},
      {"32 bit fields", BMF_32BPP, PAL_BITFIELDS, {}, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0x3FF003FF, 0xFF00FF},
  };
  for (const FormatCase& c : cases) {
    // The pixel sits at x=1, so sub-byte formats are read from a pixel that does not start its
    // byte.
    Bmp src(3, 1, c.format), dst(3, 1, BMF_24BPP);
    HPALETTE h = EngCreatePalette(c.mode, (ULONG)c.colors.size(), const_cast<ULONG*>(c.colors.data()), c.masks[0],
                                  c.masks[1], c.masks[2]);
    ASSERT_NE(h, nullptr) << c.what;
    // The palette handle is deleted right after being attached. The expectations below rely on the
    // bitmap's palette still being usable after this delete.
    ASSERT_TRUE(QvEngSetBitmapPalette(src.h, h));
    EngDeletePalette(h);
    rt::SetPx(src.so, 1, 0, c.pixel);
    // The translation is built from the two surfaces' palettes, not from handles passed in.
    XLATEOBJ* x = QvEngCreateSurfaceXlate(src.so, dst.so);
    ASSERT_NE(x, nullptr);
    // The single-value translation and the block copy must agree on the same pixel.
    EXPECT_EQ(XLATEOBJ_iXlate(x, c.pixel), c.want) << c.what;
    RECTL r = {0, 0, 3, 1};
    POINTL sp = {0, 0};
    ASSERT_TRUE(EngCopyBits(dst.so, src.so, nullptr, x, &r, &sp)) << c.what;
    EXPECT_EQ(Px(dst.so, 1, 0), c.want) << c.what;
    QvEngDeleteXlate(x);
  }
}

TEST_P(XlateFormats, AReplacedTableIsTheOneUsed) {
  rt::PlainSwitch sw(GetParam());
  // A driver points the engine's record at a converted copy of the table (its gray
  // conversion does so); the transfer reads the copy.
  Bmp src(4, 2, BMF_8BPP), dst(4, 2, BMF_24BPP);
  // Row 1 holds the indices 0, 60, 120 and 180 at x = 0..3.
  for (LONG x = 0; x < 4; ++x) rt::SetPx(src.so, x, 1, (ULONG)x * 60);
  XLATEOBJ* x = QvEngCreateSurfaceXlate(src.so, dst.so);
  ASSERT_NE(x, nullptr);
  // Every entry is 0x0A0B0C except index 120, so a pixel landing on 0x010203 proves the copy read
  // this table.
  std::vector<ULONG> mine(256, 0x0A0B0C);
  mine[120] = 0x010203;
  // The engine's own pointer is kept and restored before QvEngDeleteXlate, so the delete sees the
  // table it made.
  ULONG* saved = x->pulXlate;
  x->pulXlate = mine.data();
  RECTL r = {0, 0, 4, 2};
  POINTL sp = {0, 0};
  ASSERT_TRUE(EngCopyBits(dst.so, src.so, nullptr, x, &r, &sp));
  EXPECT_EQ(Px(dst.so, 0, 1), 0x0A0B0Cu);
  // x=2 holds index 120, and the target gets mine[120] byte for byte, with no channel swap applied
  // to a table value.
  EXPECT_EQ(Px(dst.so, 2, 1), 0x010203u);
  // A table shorter than the source's indices gives 0 past its end.
  x->cEntries = 100;
  ASSERT_TRUE(EngCopyBits(dst.so, src.so, nullptr, x, &r, &sp));
  EXPECT_EQ(Px(dst.so, 1, 1), 0x0A0B0Cu);
  EXPECT_EQ(Px(dst.so, 2, 1), 0u);
  x->pulXlate = saved;
  QvEngDeleteXlate(x);
}

// With a null translation, each source value is cut to the target's width: 0x123456 keeps its low
// byte 0x56.
TEST_P(XlateFormats, WithoutATranslationValuesAreTruncatedToTheTarget) {
  rt::PlainSwitch sw(GetParam());
  Bmp src(2, 1, BMF_24BPP), dst(2, 1, BMF_8BPP);
  rt::SetPx(src.so, 0, 0, 0x123456);
  rt::SetPx(src.so, 1, 0, 0xABCDEF);
  RECTL r = {0, 0, 2, 1};
  POINTL sp = {0, 0};
  ASSERT_TRUE(EngCopyBits(dst.so, src.so, nullptr, nullptr, &r, &sp));
  EXPECT_EQ(Px(dst.so, 0, 0), 0x56u);
  EXPECT_EQ(Px(dst.so, 1, 0), 0xEFu);
}

INSTANTIATE_TEST_SUITE_P(PlainAndFast, XlateFormats, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Plain" : "Fast"; });

}  // namespace
