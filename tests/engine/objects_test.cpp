// The engine's objects: bitmaps and their scan lines, erasing, locks, device surfaces,
// journals and palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/engine/dc.h"
#include "platform/platform.h"
#include "platform/winnt.h"

namespace {

// The sums of hook and capability bits that the driver's tables name.
static_assert((HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT) == 0xB);
// Each assert fails the build if any named flag changes its bits, so a table's literal sum and the
// ORed constants it stands for cannot drift apart.
static_assert((HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
               HOOK_STROKEANDFILLPATH | HOOK_COPYBITS) == 0x4EB);
// Built on the sum above: for the OR to give 0x5EB, HOOK_LINETO must bring the 0x100 bit and no
// bit outside 0x5EB.
static_assert((0x4EB | HOOK_LINETO) == 0x5EB);
static_assert((GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_HALFTONE | GCAPS_COLOR_DITHER |
               GCAPS_OPAQUERECT | GCAPS_MONO_DITHER) == 0x537);
static_assert((TC_OP_CHARACTER | TC_CP_STROKE | TC_CR_ANY | TC_SA_DOUBLE | TC_SA_INTEGER | TC_SA_CONTIN |
               TC_EA_DOUBLE | TC_UA_ABLE | TC_SO_ABLE) == 0x1BD5);

// The struct is zeroed before the engine fills it, so two snapshots compare field by field.
QvEngCounts Counts() {
  QvEngCounts c{};
  QvEngGetCounts(&c);
  return c;
}

// Takes a snapshot of the engine's live-object counters before each test and compares after it. A
// test that leaks a surface, a lock or a palette fails on its own, not in whatever test runs next.
class EngineObjects : public ::testing::Test {
 protected:
  void SetUp() override { before_ = Counts(); }
  void TearDown() override {
    // Turns off allocation failures and the bitmap limit before counting, the same values the
    // tests reset to. A test stopped early by an ASSERT would otherwise pass them on to later
    // tests.
    QvPlatformFailAllocAfter(-1);
    QvEngSetBitmapLimit(0);
    QvEngCounts after = Counts();
    EXPECT_EQ(after.surfaces, before_.surfaces);
    EXPECT_EQ(after.lockedSurfaces, before_.lockedSurfaces);
    EXPECT_EQ(after.palettes, before_.palettes);
  }
  QvEngCounts before_{};
};

// Pixel x of row y of a 1-bit surface.
int Bit(const SURFOBJ* so, LONG x, LONG y) {
  // lDelta is negative for bottom-up bitmaps, so the row offset is signed. Bits run from the most
  // significant end: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
  const BYTE* row = (const BYTE*)so->pvScan0 + (ptrdiff_t)y * so->lDelta;
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Each stride is the row's bytes rounded up to a multiple of 4. For example, 4961 one-bit pixels
// need 621 bytes and round to 624, five 24-bit pixels need 15 and round to 16, and nine 4-bit
// pixels need 5 and round to 8.
TEST_F(EngineObjects, BitmapScanLinesAreRoundedTo32BitsAndZeroFilled) {
  struct Case {
    ULONG format;
    LONG cx;
    LONG stride;
  } cases[] = {
      {BMF_1BPP, 1, 4},   {BMF_1BPP, 32, 4},  {BMF_1BPP, 33, 8},   {BMF_1BPP, 4961, 624},
      {BMF_4BPP, 9, 8},   {BMF_8BPP, 5, 8},   {BMF_16BPP, 3, 8},   {BMF_24BPP, 5, 16},
      {BMF_32BPP, 3, 12},
  };
  for (const Case& c : cases) {
    // Every case is built both top-down and bottom-up, since the two place row 0 differently.
    for (FLONG fl : {(FLONG)BMF_TOPDOWN, (FLONG)0}) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << " cx " << c.cx << " fl " << fl);
      HBITMAP hbm = EngCreateBitmap(SIZEL{c.cx, 7}, 0, c.format, fl, nullptr);
      ASSERT_NE(hbm, nullptr);
      SURFOBJ* so = EngLockSurface((HSURF)hbm);
      ASSERT_NE(so, nullptr);
      EXPECT_EQ(so->hsurf, (HSURF)hbm);
      EXPECT_EQ(so->iType, STYPE_BITMAP);
      EXPECT_EQ(so->iBitmapFormat, c.format);
      EXPECT_EQ(so->sizlBitmap.cx, c.cx);
      EXPECT_EQ(so->sizlBitmap.cy, 7);
      // cjBits covers all 7 rows, padding included.
      EXPECT_EQ(so->cjBits, (ULONG)(c.stride * 7));
      if (fl & BMF_TOPDOWN) {
        EXPECT_EQ(so->pvScan0, so->pvBits);
        EXPECT_EQ(so->lDelta, c.stride);
        EXPECT_TRUE(so->fjBitmap & BMF_TOPDOWN);
      } else {
        // Bottom-up: row 0 is the last row in memory (offset 6 strides), and lDelta steps
        // backwards from there.
        EXPECT_EQ((BYTE*)so->pvScan0, (BYTE*)so->pvBits + 6 * c.stride);
        EXPECT_EQ(so->lDelta, -c.stride);
      }
      const BYTE* bits = (const BYTE*)so->pvBits;
      size_t nonzero = 0;
      // Every byte, pad bytes too, must start at zero.
      for (ULONG i = 0; i < so->cjBits; ++i) nonzero += bits[i] != 0;
      EXPECT_EQ(nonzero, 0u);
      EngUnlockSurface(so);
      EXPECT_TRUE(EngDeleteSurface((HSURF)hbm));
    }
  }
}

// The caller's stride of 10 is kept as given, even though it is no multiple of 4. Only a stride
// below the 3 bytes that 17 one-bit pixels need is refused.
TEST_F(EngineObjects, BitmapOverCallerMemoryUsesItsStride) {
  std::vector<BYTE> mem(10 * 6, 0xAA);
  HBITMAP hbm = EngCreateBitmap(SIZEL{17, 6}, 10, BMF_1BPP, BMF_TOPDOWN, mem.data());
  ASSERT_NE(hbm, nullptr);
  SURFOBJ* so = EngLockSurface((HSURF)hbm);
  ASSERT_NE(so, nullptr);
  // The surface points into the caller's buffer itself rather than at engine-allocated bits.
  EXPECT_EQ(so->pvBits, mem.data());
  EXPECT_EQ(so->lDelta, 10);
  EXPECT_EQ(mem[0], 0xAA);  // the caller's bytes are left as they are
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface((HSURF)hbm));
  // A stride shorter than a scan line is refused.
  EXPECT_EQ(EngCreateBitmap(SIZEL{17, 6}, 2, BMF_1BPP, BMF_TOPDOWN, mem.data()), nullptr);
}

TEST_F(EngineObjects, BadBitmapsAndFailedAllocationsAreRefused) {
  EXPECT_EQ(EngCreateBitmap(SIZEL{0, 5}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{5, -1}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{5, 5}, 0, BMF_8RLE, BMF_TOPDOWN, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{5, 5}, 0, 99, BMF_TOPDOWN, nullptr), nullptr);
  // Too large for 31 bits of bytes.
  EXPECT_EQ(EngCreateBitmap(SIZEL{0x7FFFFFFF, 0x7FFFFFFF}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_ENOUGH_MEMORY);
  // The limit set for banding tests refuses large bitmaps only.
  QvEngSetBitmapLimit(1000);
  // The limit is in bytes and inclusive. A row of 800 one-bit pixels takes 100 bytes, so 11 rows
  // (1100 bytes) are refused and 10 rows (exactly 1000) are accepted.
  EXPECT_EQ(EngCreateBitmap(SIZEL{800, 11}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr), nullptr);
  HBITMAP small = EngCreateBitmap(SIZEL{800, 10}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  EXPECT_NE(small, nullptr);
  EXPECT_TRUE(EngDeleteSurface((HSURF)small));
  QvEngSetBitmapLimit(0);
  // The surface record and its bits are each an allocation that can fail.
  for (int n : {0, 1}) {
    QvPlatformFailAllocAfter(n);
    EXPECT_EQ(EngCreateBitmap(SIZEL{64, 64}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr), nullptr) << n;
    QvPlatformFailAllocAfter(-1);
  }
  // With the first allocation failing, the device surface, the journal and the palette also come
  // back null.
  QvPlatformFailAllocAfter(0);
  EXPECT_EQ(EngCreateDeviceSurface(nullptr, SIZEL{10, 10}, BMF_24BPP), nullptr);
  EXPECT_EQ(EngCreateJournal(SIZEL{10, 10}, BMF_1BPP), nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0), nullptr);
  QvPlatformFailAllocAfter(-1);
}

TEST_F(EngineObjects, EraseFillsExactlyTheClippedRectangle) {
  // Rows of 8 bytes (a 37-pixel 1-bit bitmap has 8) with guard bytes behind the last row.
  const LONG cx = 37, cy = 9, stride = 8;
  // The 72 bytes of image are followed by 16 guard bytes that must stay zero.
  std::vector<BYTE> mem(stride * cy + 16, 0x00);
  HBITMAP hbm = EngCreateBitmap(SIZEL{cx, cy}, stride, BMF_1BPP, BMF_TOPDOWN, mem.data());
  ASSERT_NE(hbm, nullptr);
  SURFOBJ* so = EngLockSurface((HSURF)hbm);
  ASSERT_NE(so, nullptr);
  struct Case {
    RECTL r;
    ULONG color;
  } cases[] = {
      {{3, 1, 29, 4}, 1},      // partial bytes at both ends
      {{8, 2, 16, 3}, 0},      // one whole byte cleared again
      {{-5, 6, 100, 200}, 1},  // clipped to the bitmap
      {{36, 0, 37, 1}, 1},     // the last pixel of a row
      {{20, 5, 10, 8}, 1},     // empty
  };
  // This is the expected image, built by clipping each rectangle to 0..cx and 0..cy. Cases are
  // applied in order, so later ones overwrite earlier ones. For example, {-5, 6, 100, 200} sets x
  // 0..36 of rows 6..8. The empty case (left 20 > right 10) loops zero times, yet its erase must
  // still return TRUE.
  std::vector<int> want(cx * cy, 0);
  for (const Case& c : cases) {
    ASSERT_TRUE(EngEraseSurface(so, const_cast<RECTL*>(&c.r), c.color));
    for (LONG y = std::max(c.r.top, (LONG)0); y < std::min(c.r.bottom, cy); ++y)
      for (LONG x = std::max(c.r.left, (LONG)0); x < std::min(c.r.right, cx); ++x) want[y * cx + x] = (int)c.color;
  }
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x) ASSERT_EQ(Bit(so, x, y), want[y * cx + x]) << x << "," << y;
  // Nothing past the row's pixels (bits 37..63 of each row are padding) beyond the bitmap.
  for (size_t i = stride * cy; i < mem.size(); ++i) EXPECT_EQ(mem[i], 0) << i;
  // The whole surface when no rectangle is given.
  EXPECT_TRUE(EngEraseSurface(so, nullptr, 1));
  // After a whole-surface erase, the first and last pixel of every row must both be 1.
  for (LONG y = 0; y < cy; ++y) EXPECT_EQ(Bit(so, 0, y) + Bit(so, cx - 1, y), 2);
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface((HSURF)hbm));
}

// The rectangle covers pixels 0 and 1 of row 1. In 4-bit those two share one byte, so both nibbles
// become A. Wider formats are written low byte first.
TEST_F(EngineObjects, EraseWritesEachFormatsColourIndex) {
  struct Case {
    ULONG format;
    ULONG color;
    std::vector<BYTE> pixel0;
  } cases[] = {
      {BMF_4BPP, 0xA, {0xAA}},
      {BMF_8BPP, 0x37, {0x37}},
      {BMF_16BPP, 0x1234, {0x34, 0x12}},
      {BMF_24BPP, 0x112233, {0x33, 0x22, 0x11}},
      {BMF_32BPP, 0x44112233, {0x33, 0x22, 0x11, 0x44}},
  };
  for (const Case& c : cases) {
    HBITMAP hbm = EngCreateBitmap(SIZEL{4, 2}, 0, c.format, BMF_TOPDOWN, nullptr);
    ASSERT_NE(hbm, nullptr);
    SURFOBJ* so = EngLockSurface((HSURF)hbm);
    RECTL r = {0, 1, 2, 2};
    ASSERT_TRUE(EngEraseSurface(so, &r, c.color));
    const BYTE* row0 = (const BYTE*)so->pvScan0;
    const BYTE* row1 = row0 + so->lDelta;
    EXPECT_EQ(std::vector<BYTE>(row1, row1 + c.pixel0.size()), c.pixel0) << c.format;
    EXPECT_EQ(row0[0], 0) << c.format;  // the row above is untouched
    EngUnlockSurface(so);
    EXPECT_TRUE(EngDeleteSurface((HSURF)hbm));
  }
}

// Two locks share one SURFOBJ. Deleting the handle works while it is locked, but afterwards the
// handle can be neither deleted again nor locked. The record itself lives on until its last
// unlock.
TEST_F(EngineObjects, ALockedSurfaceOutlivesItsHandle) {
  HBITMAP hbm = EngCreateBitmap(SIZEL{16, 16}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* a = EngLockSurface((HSURF)hbm);
  SURFOBJ* b = EngLockSurface((HSURF)hbm);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(EngDeleteSurface((HSURF)hbm));
  EXPECT_FALSE(EngDeleteSurface((HSURF)hbm));
  EXPECT_EQ(EngLockSurface((HSURF)hbm), nullptr);
  // Still usable through the locks.
  EXPECT_TRUE(EngEraseSurface(a, nullptr, 1));
  EngUnlockSurface(a);
  // One of the two locks is still held, so the record still counts as a surface.
  EXPECT_EQ(Counts().surfaces, before_.surfaces + 1);
  EngUnlockSurface(b);
  EXPECT_EQ(Counts().surfaces, before_.surfaces);
  EngUnlockSurface(b);  // one unlock too many is ignored
  EXPECT_FALSE(EngEraseSurface(b, nullptr, 1));
}

TEST_F(EngineObjects, DeviceSurfacesHaveNoBitsToErase) {
  // The driver's value is stored unchanged in dhsurf. A device surface has no bits, so erasing it
  // and marking it for banding both fail.
  HSURF h = EngCreateDeviceSurface((DHSURF)0x1234, SIZEL{100, 50}, BMF_24BPP);
  ASSERT_NE(h, nullptr);
  SURFOBJ* so = EngLockSurface(h);
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  EXPECT_EQ(so->dhsurf, (DHSURF)0x1234);
  EXPECT_EQ(so->pvBits, nullptr);
  EXPECT_EQ(so->iBitmapFormat, BMF_24BPP);
  EXPECT_FALSE(EngEraseSurface(so, nullptr, 0));
  EXPECT_FALSE(EngMarkBandingSurface(h));
  // Association needs a device of the engine.
  EXPECT_FALSE(EngAssociateSurface(h, (HDEV)0x999, HOOK_BITBLT));
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface(h));
  // A zero width is refused here as it is for bitmaps.
  EXPECT_EQ(EngCreateDeviceSurface(nullptr, SIZEL{0, 50}, BMF_24BPP), nullptr);
}

// Erases on a journal are recorded and replayed into a band. A band rectangle's top row maps to
// row 0 of the band. The rectangle's rows 5..24 fill band 0 from row 5 down, all of band 10, rows
// 0..4 of band 20, and nothing in band 30.
TEST_F(EngineObjects, JournalRecordsErasesAndPlaysThemIntoBands) {
  HSURF j = EngCreateJournal(SIZEL{64, 40}, BMF_1BPP);
  ASSERT_NE(j, nullptr);
  HBITMAP band = EngCreateBitmap(SIZEL{64, 10}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* js = EngLockSurface(j);
  SURFOBJ* bs = EngLockSurface((HSURF)band);
  EXPECT_EQ(js->iType, STYPE_JOURNAL);
  RECTL early = {0, 0, 64, 40};
  EXPECT_TRUE(EngEraseSurface(js, &early, 1));
  EXPECT_TRUE(EngStartBandPage(js));  // forgets the erase above
  RECTL r = {8, 5, 16, 25};           // rows 5..24 across the first three bands
  EXPECT_TRUE(EngEraseSurface(js, &r, 1));
  for (LONG top = 0; top < 40; top += 10) {
    // The band is cleared first, so each play shows only what the journal adds.
    EXPECT_TRUE(EngEraseSurface(bs, nullptr, 0));
    RECTL b = {0, top, 64, top + 10};
    ASSERT_TRUE(EngPlayJournal(bs, js, &b));
    for (LONG y = 0; y < 10; ++y)
      for (LONG x = 0; x < 64; ++x) {
        int want = x >= 8 && x < 16 && top + y >= 5 && top + y < 25;
        ASSERT_EQ(Bit(bs, x, y), want) << "band " << top << " " << x << "," << y;
      }
  }
  // Playing needs a band rectangle.
  EXPECT_FALSE(EngPlayJournal(bs, js, nullptr));
  EXPECT_FALSE(EngPlayJournal(js, bs, &r));  // target and journal the wrong way round
  // Starting a band page is only valid on a journal.
  EXPECT_FALSE(EngStartBandPage(bs));
  EngUnlockSurface(js);
  EngUnlockSurface(bs);
  EXPECT_TRUE(EngDeleteSurface(j));
  EXPECT_TRUE(EngDeleteSurface((HSURF)band));
}

TEST_F(EngineObjects, PalettesKeepTheirColours) {
  ULONG colors[2] = {0x000000, 0xFFFFFF};
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
  ASSERT_NE(indexed, nullptr);
  colors[0] = 0x123456;  // the palette holds its own copy
  ULONG mode = 0, got[4] = {};
  // The call returns the palette's entry count (2) and copies no more than the buffer's capacity
  // of 4.
  EXPECT_EQ(QvEngPaletteColors(indexed, &mode, got, 4), 2);
  EXPECT_EQ(mode, PAL_INDEXED);
  EXPECT_EQ(got[0], 0x000000u);
  EXPECT_EQ(got[1], 0xFFFFFFu);
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  ASSERT_NE(rgb, nullptr);
  // An RGB palette has no entries. A null buffer with capacity 0 is accepted for it.
  EXPECT_EQ(QvEngPaletteColors(rgb, &mode, nullptr, 0), 0);
  EXPECT_EQ(mode, PAL_RGB);
  // The handle fits the 32-bit field of DEVINFO and reads back as itself.
  DEVINFO di{};
  di.hpalDefault = rgb;
  EXPECT_EQ((HPALETTE)di.hpalDefault, rgb);

  // These are refused: an indexed palette without a count or without colours, bitfields with a
  // zero green mask, and an unknown mode.
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, colors, 0, 0, 0), nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 2, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0, 0x1F), nullptr);
  EXPECT_EQ(EngCreatePalette(0x40, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_TRUE(EngDeletePalette(indexed));
  EXPECT_FALSE(EngDeletePalette(indexed));
  // A deleted handle gives -1, which tells it apart from the 0 of an empty RGB palette.
  EXPECT_EQ(QvEngPaletteColors(indexed, &mode, nullptr, 0), -1);
  // A surface handle is not a palette, nor the other way round.
  HSURF s = EngCreateDeviceSurface(nullptr, SIZEL{1, 1}, BMF_24BPP);
  EXPECT_FALSE(EngDeletePalette((HPALETTE)s));
  EXPECT_FALSE(EngDeleteSurface((HSURF)rgb));
  // The mismatched deletes above left both objects intact, so each is still deleted by its own
  // call.
  EXPECT_TRUE(EngDeleteSurface(s));
  EXPECT_TRUE(EngDeletePalette(rgb));
}

}  // namespace
