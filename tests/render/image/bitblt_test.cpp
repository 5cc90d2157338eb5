// Images and bit-block transfers printed through the graphics DLLs: each page is painted by the
// raster interpreter from the printer stream and compared, dot for dot, with the engine's own
// drawing of the same calls, in raster and vector mode and for both command generations.
#include <cstring>
#include <random>

#include "platform/engine/image.h"
#include "render/core/pdev.h"
#include "tests/render/entry/entry_support.h"
#include "platform/engine/dcdraw.h"
#include "tests/support/bytestream.h"
#include "tests/support/rasterpage.h"

namespace qvtest {
namespace {

// Both sizes are odd, so no transfer fills whole bytes: 77 dots take 10 bytes per row (72 < 77 ≤
// 80), which leaves 3 unused bits at the end of each row.
constexpr LONG kW = 77, kH = 45;  // the images of the operations: 77 dots, not a whole byte

// One transfer of the page: a ROP4 at (x, y), with the mask when its bytes differ, and a clip.
struct Op {
  // Print always hands the mask to the driver. Reference gives it to the engine only when the
  // ROP4's two bytes differ, so for ROP4s like 0xCCCC the printed page must match an unmasked
  // drawing.
  ROP4 rop;
  // Top-left corner in page dots; Dest always makes the destination kW by kH from here.
  LONG x, y;
  // When set, both the printed transfer and the reference transfer are cut to ClipOf(op).
  bool clip = false;
};

// The monochrome source images every test draws from, built in SetUp and deleted with the fixture.
struct Images {
  HBITMAP base = nullptr, image = nullptr, mask = nullptr, blank = nullptr;
  Images() {
    // The fixed seed 7 makes the noise image the same on every run, so printed and reference pages
    // use identical bits.
    std::mt19937 rng(7);
    // Rows are packed most significant bit first: the 600-dot base needs 75 bytes per row, the
    // 77-dot images need 10, and `white` stays all zero.
    std::vector<BYTE> b(75 * 320), im(10 * kH), m(10 * kH), white(10 * kH, 0);
    // Text-like base: strokes of ink on white.
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 600; ++x)
        if ((y % 16 < 10 && (x / 3 + y / 5) % 7 < 2) || (x % 97 == 0)) b[y * 75 + x / 8] |= (BYTE)(0x80 >> (x % 8));
    // Every byte is random, including the 3 padding bits past dot 77 in each row.
    for (auto& v : im) v = (BYTE)rng();
    // Mask dots are set in diagonal blocks of 6 by 4 dots, two blocks out of three: (0,0) gives
    // (0+0)%3 = 0 and stays clear, while (6,0) gives 1 and is set, so every operation meets both
    // mask states.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if ((x / 6 + y / 4) % 3 != 0) m[y * 10 + x / 8] |= (BYTE)(0x80 >> (x % 8));
    // The last argument is the row stride in bytes, matching the packing above.
    base = QvEngCreateImage(600, 320, 1, b.data(), 75);
    image = QvEngCreateImage(kW, kH, 1, im.data(), 10);
    mask = QvEngCreateImage(kW, kH, 1, m.data(), 10);
    blank = QvEngCreateImage(kW, kH, 1, white.data(), 10);
  }
  // A handle that was not created stays null and is skipped.
  ~Images() {
    for (HBITMAP h : {base, image, mask, blank})
      if (h) EngDeleteSurface((HSURF)h);
  }
};

// The outcome of one print job. An empty failure means success, and only then does bytes hold the
// spooled job; width and height are the printable page read from the device.
struct Printed {
  std::string failure;
  std::string bytes;
  LONG width = 0, height = 0;
};

// Prints whole pages through the installed model and compares them dot for dot with the engine's
// own rendering of the same calls.
class ImagePrint : public ModelPrinterTest {
 protected:
  void SetUp() override {
    ModelPrinterTest::SetUp();
    Install(1);
    // The images are created after the base fixture is set up, and TearDown releases them before
    // the base class tears down.
    images_ = std::make_unique<Images>();
  }
  void TearDown() override {
    images_.reset();
    ModelPrinterTest::TearDown();
  }

  // Sets bit 0x2 of the private graphics flags for raster mode and bit 0x1 for compression, and
  // clears each otherwise; all other flags keep their defaults from Make.
  Devmode Mode(bool raster, bool compress) {
    return Make([&](Devmode& d) {
      WORD& f = d.priv()->wGraphicsFlags;
      f = (WORD)(raster ? f | 0x2 : f & ~0x2);
      f = (WORD)(compress ? f | 0x1 : f & ~0x1);
    });
  }

  // Right and bottom are exclusive: an op at (27, 31) covers dots 27..103 across and 31..75 down.
  RECTL Dest(const Op& op) const { return RECTL{op.x, op.y, op.x + kW, op.y + kH}; }
  // Cuts all four edges of the transfer, 11 to 50 across and 7 to 30 down inside the image; an op
  // at (27, 31) gives {38, 38, 77, 61}.
  RECTL ClipOf(const Op& op) const { return RECTL{op.x + 11, op.y + 7, op.x + 50, op.y + 30}; }

  // The page: the base image, then every operation with the random image.
  Printed Print(bool raster, bool newGen, bool compress, const std::vector<Op>& ops) {
    Printed r;
    Devmode d = Mode(raster, compress);
    // A failed Open is reported as a failure string rather than an assertion, so ExpectSame shows
    // its message.
    QvDC* dc = Open(&d);
    if (!dc) {
      r.failure = "no device context";
      return r;
    }
    PDEV* pdev = (PDEV*)QvEngPdev(dc);
    // The generation flag is switched on the live device after Open and before anything is drawn.
    pdev->ulDevFlags = newGen ? pdev->ulDevFlags | QV_DEV_NEWGEN : pdev->ulDevFlags & ~QV_DEV_NEWGEN;
    // The page size is captured while the device exists, because PaintStream and Reference need it
    // after the DC is deleted.
    r.width = pdev->page.lPrintWidth;
    r.height = pdev->page.lPrintHeight;
    // Each stage runs only if every earlier one succeeded; ok carries the first failure through to
    // the end.
    bool ok = QvEngStartDoc(dc, u"images", nullptr) && QvEngStartPage(dc);
    // The base covers 600 by 320 dots from (20, 20), under every laid-out operation, so operations
    // that read the destination meet both ink and white.
    RECTL baseRect = {20, 20, 620, 340};
    ok = ok && QvEngDrawImage(dc, images_->base, &baseRect, 0xCCCC, nullptr, nullptr, nullptr);
    for (const Op& op : ops) {
      // Stops at the first failing transfer so that its message is kept and not overwritten.
      if (!ok) break;
      RECTL dest = Dest(op), clip = ClipOf(op);
      // The mask is passed on every call; whether it takes part is left to the ROP4.
      ok = QvEngDrawImage(dc, images_->image, &dest, op.rop, images_->mask, op.clip ? &clip : nullptr, nullptr);
      if (!ok) r.failure = "the transfer " + std::to_string(op.rop) + " failed";
    }
    ok = ok && QvEngEndPage(dc) && QvEngEndDoc(dc);
    // The generic stage message is used only when no transfer message was recorded.
    if (!ok && r.failure.empty()) r.failure = "the document failed at stage " + std::to_string(QvEngLastFailure());
    // The DC is deleted on every path after a successful Open, including failing jobs.
    QvEngDeleteDC(dc);
    // The job file is read only once the DC is deleted and the job is complete.
    if (ok) r.bytes = ReadFile(QvPlatformLastJobFile());
    return r;
  }

  // The engine's drawing of the same page (with substitutes for the operations the printer
  // draws otherwise).
  std::vector<BYTE> Reference(LONG w, LONG h, const std::vector<Op>& ops, LONG* stride) {
    // A one-bit, top-down page of the printed size, so it lines up with the printed page dot for
    // dot.
    HBITMAP hbm = EngCreateBitmap(SIZEL{w, h}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* ref = EngLockSurface((HSURF)hbm);
    // Every dot starts as colour index 1. The base and then the operations are drawn over it in
    // the order Print sends them.
    EngEraseSurface(ref, nullptr, 1);
    POINTL zero = {0, 0};
    // Locks, translates and clips afresh for each transfer and releases everything in reverse
    // order, so nothing stays locked between calls.
    auto draw = [&](HBITMAP src, RECTL dest, ROP4 rop, const RECTL* clip) {
      SURFOBJ* s = EngLockSurface((HSURF)src);
      SURFOBJ* m = EngLockSurface((HSURF)images_->mask);
      XLATEOBJ* x = QvEngCreateSurfaceXlate(s, ref);
      CLIPOBJ* c = clip ? QvEngCreateClip(clip, 1) : nullptr;
      // A ROP4 whose high and low bytes match gives the same result with or without a mask, so the
      // engine gets none. 0xCCAA differs (0xCC against 0xAA) and is drawn masked.
      const bool masked = (rop & 0xFF) != (rop >> 8);
      // EXPECT rather than ASSERT, so a failing blit still reaches the cleanup below.
      EXPECT_TRUE(EngBitBlt(ref, s, masked ? m : nullptr, c, x, &dest, &zero, &zero, nullptr, nullptr, rop));
      if (c) QvEngDeleteClip(c);
      QvEngDeleteXlate(x);
      EngUnlockSurface(m);
      EngUnlockSurface(s);
    };
    draw(images_->base, RECTL{20, 20, 620, 340}, 0xCCCC, nullptr);
    for (const Op& op : ops) {
      RECTL clip = ClipOf(op);
      draw(images_->image, Dest(op), op.rop, op.clip ? &clip : nullptr);
    }
    *stride = ref->lDelta;
    // The bits are copied out before the surface is unlocked and deleted.
    std::vector<BYTE> bits((const BYTE*)ref->pvScan0, (const BYTE*)ref->pvScan0 + (size_t)ref->lDelta * h);
    EngUnlockSurface(ref);
    EngDeleteSurface((HSURF)hbm);
    return bits;
  }

  // Prints the operations and expects the printed page to equal the engine's drawing of
  // `expected` (the operations themselves unless given).
  void ExpectSame(bool raster, bool newGen, bool compress, const std::vector<Op>& ops,
                  const std::vector<Op>* expected = nullptr) {
    // Names the mode in every failure message, since each test calls ExpectSame several times.
    SCOPED_TRACE(std::string(raster ? "raster" : "vector") + (newGen ? " new" : " old") +
                 (compress ? " compressed" : ""));
    Printed p = Print(raster, newGen, compress, ops);
    // Fatal, because without a finished job there is no stream to paint.
    ASSERT_EQ(p.failure, "");
    PrintedPage page = PaintStream(p.bytes, p.width, p.height);
    // problems[0] is read only when the expectation fails, that is, when the list is not empty.
    EXPECT_TRUE(page.problems.empty()) << page.problems[0];
    // Guards against a stream that painted nothing: at least one image must have been sent.
    EXPECT_GT(page.images, 0);
    LONG stride = 0;
    // The substitutes are used when given, because some operations print differently from the
    // engine's drawing of them.
    std::vector<BYTE> ref = Reference(p.width, p.height, expected ? *expected : ops, &stride);
    std::string first;
    // Every dot must agree; `first` names the first dot that differs.
    EXPECT_EQ(CountDifferences(page, ref.data(), stride, &first), 0u) << "first at " << first;
  }

  std::unique_ptr<Images> images_;
};

// The operations laid out in rows of six over the base image, at odd dots.
std::vector<Op> Layout(std::initializer_list<ROP4> rops, bool clipEvery = false) {
  std::vector<Op> v;
  int k = 0;
  for (ROP4 r : rops) {
    // Columns are 95 dots apart and rows 60, shifted by k % 3 dots so that start columns vary. k =
    // 7 lands at (27 + 95 + 1, 31 + 60) = (123, 91). The 24th op, k = 23, reaches (504 + 77, 211 +
    // 45) = (581, 256), still inside the base.
    v.push_back(Op{r, 27 + (k % 6) * 95 + k % 3, 31 + (k / 6) * 60, clipEvery});
    ++k;
  }
  return v;
}

// Twenty-four ROP4s, four full rows of Layout. The first twelve have equal bytes and need no mask;
// the rest are masked, ending with 0xAACC, the reverse of 0xCCAA.
const std::initializer_list<ROP4> kExactNew = {0xCCCC, 0x8888, 0xEEEE, 0x6666, 0x3333, 0x1111, 0x4444, 0xBBBB,
                                               0x2222, 0x0000, 0xFFFF, 0x5555, 0xCCAA, 0x88AA, 0xEEAA, 0x66AA,
                                               0x33AA, 0xBBAA, 0x11AA, 0x44AA, 0x55AA, 0x00AA, 0xFFAA, 0xAACC};
// Twelve ROP4s, two rows of Layout: seven unmasked, four with 0xAA as the low byte, then 0xCC88.
const std::initializer_list<ROP4> kExactOld = {0xCCCC, 0x8888, 0x3333, 0xEEEE, 0xBBBB, 0x0000,
                                               0xFFFF, 0xCCAA, 0x88AA, 0x00AA, 0xFFAA, 0xCC88};

TEST_F(ImagePrint, RasterModePrintsWhatTheEngineDraws) {
  // Raster mode is run for both generations, with and without compression: four pages in all.
  for (bool compress : {false, true}) {
    ExpectSame(true, true, compress, Layout(kExactNew));
    ExpectSame(true, false, compress, Layout(kExactNew));
  }
}

TEST_F(ImagePrint, NewGenerationVectorModePrintsWhatTheEngineDraws) {
  // New-generation vector pages, compressed and uncompressed.
  ExpectSame(false, true, true, Layout(kExactNew));
  ExpectSame(false, true, false, Layout(kExactNew));
}

TEST_F(ImagePrint, OldGenerationVectorModePrintsWhatTheEngineDraws) {
  // For the old generation in vector mode, only the compressed page is printed.
  ExpectSame(false, false, true, Layout(kExactOld));
}

TEST_F(ImagePrint, OperationsThePrinterLacksAreWorkedAgainstWhatThePageHolds) {
  // Each depends on what is under it: the engine's result over white alone would be wrong
  // wherever the base image has ink.
  const std::initializer_list<ROP4> lacking = {0x9999, 0x7777, 0xDDDD, 0x9999, 0x7777, 0xDDDD};
  // Run once unclipped with compression, and once with every op clipped and no compression.
  ExpectSame(false, true, true, Layout(lacking));
  ExpectSame(false, true, false, Layout(lacking, true));
}

TEST_F(ImagePrint, ClippedTransfersStayInsideTheClip) {
  // Clipped transfers in three combinations of mode and generation.
  ExpectSame(false, true, true, Layout({0xCCCC, 0x8888, 0x6666, 0x0000, 0xCCAA, 0xEEAA, 0xAACC}, true));
  ExpectSame(false, false, true, Layout({0xCCCC, 0x8888, 0x3333, 0xFFFF, 0xCCAA}, true));
  ExpectSame(true, true, true, Layout({0xCCCC, 0x6666, 0xCCAA}, true));
}

TEST_F(ImagePrint, OldGenerationDrawsInvertingOperationsAsTheirCopies) {
  // The old commands know a pen and a background mode: an exclusive-or prints as a copy, an
  // inverted erase as an inverted copy, and PATINVERT not at all.
  std::vector<Op> ops = Layout({0x6666, 0x4444, 0x1111});
  // The page the old generation is expected to print: each op is replaced by its copy form, at the
  // same place, since Layout depends only on order.
  std::vector<Op> as = Layout({0xCCCC, 0xCCCC, 0x3333});
  ExpectSame(false, false, true, ops, &as);
}

TEST_F(ImagePrint, ABlankRasterPageSendsNoImage) {
  // An empty list of operations prints the base image alone.
  Printed p = Print(true, true, true, {});
  ASSERT_EQ(p.failure, "");
  // Only the base image was drawn: its inked box alone goes out.
  PrintedPage page = PaintStream(p.bytes, p.width, p.height);
  EXPECT_GT(page.images, 0);
  // A second job that draws only the all-zero image.
  Devmode d = Mode(true, true);
  QvDC* dc = Open(&d);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(QvEngStartDoc(dc, u"blank", nullptr) && QvEngStartPage(dc));
  RECTL dest = {100, 100, 100 + kW, 100 + kH};
  ASSERT_TRUE(QvEngDrawImage(dc, images_->blank, &dest, 0xCCCC, nullptr, nullptr, nullptr));
  ASSERT_TRUE(QvEngEndPage(dc) && QvEngEndDoc(dc));
  // Read before QvEngDeleteDC below.
  const LONG w = ((PDEV*)QvEngPdev(dc))->page.lPrintWidth, h = ((PDEV*)QvEngPdev(dc))->page.lPrintHeight;
  QvEngDeleteDC(dc);
  PrintedPage blank = PaintStream(ReadFile(QvPlatformLastJobFile()), w, h);
  // The all-zero copy must produce neither an image nor a filled rectangle.
  EXPECT_EQ(blank.images, 0);
  EXPECT_EQ(blank.rects, 0);
}

// ---- Direct calls of the entries

class DirectBlt : public ImagePrint {
 protected:
  // Keeps one compressed vector-mode page open for the whole test and calls DrvBitBlt and
  // DrvCopyBits through the entries fetched from the loaded driver.
  void SetUp() override {
    ImagePrint::SetUp();
    Devmode d = Mode(false, true);
    dc_ = Open(&d);
    ASSERT_NE(dc_, nullptr);
    pdev_ = (PDEV*)QvEngPdev(dc_);
    ASSERT_TRUE(QvEngStartDoc(dc_, u"direct", nullptr) && QvEngStartPage(dc_));
    dev_ = QvEngSurface(dc_);
    blt_ = (PFN_DrvBitBlt)QvEngDriverEntry(dc_, INDEX_DrvBitBlt);
    copy_ = (PFN_DrvCopyBits)QvEngDriverEntry(dc_, INDEX_DrvCopyBits);
    // The images stay locked until TearDown; tests read their bits through src_ and mask_.
    src_ = EngLockSurface((HSURF)images_->image);
    mask_ = EngLockSurface((HSURF)images_->mask);
    // Translation from the image to the device surface, used for every source transfer.
    xlo_ = QvEngCreateSurfaceXlate(src_, dev_);
  }
  void TearDown() override {
    if (xlo_) QvEngDeleteXlate(xlo_);
    if (src_) EngUnlockSurface(src_);
    if (mask_) EngUnlockSurface(mask_);
    // A test that already finished the job sets dc_ to null, so the page and document are not
    // ended twice.
    if (dc_) {
      QvEngEndPage(dc_);
      QvEngEndDoc(dc_);
      QvEngDeleteDC(dc_);
    }
    ImagePrint::TearDown();
  }
  QvDC* dc_ = nullptr;
  PDEV* pdev_ = nullptr;
  SURFOBJ* dev_ = nullptr;
  SURFOBJ* src_ = nullptr;
  SURFOBJ* mask_ = nullptr;
  XLATEOBJ* xlo_ = nullptr;
  PFN_DrvBitBlt blt_ = nullptr;
  PFN_DrvCopyBits copy_ = nullptr;
};

TEST_F(DirectBlt, AMaskedTransferGivesTheMaskBackAlsoWhenItFails) {
  // Snapshot of the mask bits. Whatever the driver does with the mask during a transfer, it must
  // be handed back unchanged.
  const std::vector<BYTE> before((BYTE*)mask_->pvBits, (BYTE*)mask_->pvBits + mask_->cjBits);
  RECTL dest = {40, 40, 40 + kW, 40 + kH};
  POINTL zero = {0, 0};
  int failures = 0, successes = 0;
  // Every ROP4 here has differing bytes, so each call takes the masked path.
  for (ROP4 rop : {0xCC33u, 0xAACCu, 0x8866u, 0xCCAAu}) {
    // n runs from 0 to 79. Odd n use the new generation and even n the old, so each count n / 2
    // from 0 to 39 is tried once under each.
    for (int n = 0; n < 80; ++n) {
      const bool newGen = n % 2 == 1;
      pdev_->ulDevFlags = newGen ? pdev_->ulDevFlags | QV_DEV_NEWGEN : pdev_->ulDevFlags & ~QV_DEV_NEWGEN;
      // Allocations fail once n / 2 have been made, so successive runs fail later in the transfer;
      // the -1 call ends this before the checks.
      QvPlatformFailAllocAfter(n / 2);
      BOOL ok = blt_(dev_, src_, mask_, nullptr, xlo_, &dest, &zero, &zero, nullptr, nullptr, rop);
      QvPlatformFailAllocAfter(-1);
      (ok ? successes : failures)++;
      const std::vector<BYTE> after((BYTE*)mask_->pvBits, (BYTE*)mask_->pvBits + mask_->cjBits);
      // Fatal, so one broken restore is not reported again for every remaining run.
      ASSERT_EQ(after, before) << "ROP4 " << rop << " failing after " << n;
      // The transfer state must be back at zero after each call, failed or not, or the next call
      // would start with it.
      EXPECT_EQ(pdev_->xfer.ulZeroSurf, 0u);
      EXPECT_EQ(pdev_->xfer.bFlag, 0);
    }
  }
  // Both outcomes must occur, or the failure counts never reached the transfer or never let it
  // finish.
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
}

TEST_F(DirectBlt, TheReadBackColourBelongsToEachDevice) {
  // A second printer in the same process: the read-back of one device stays white while the
  // other's is black.
  Devmode d = Mode(false, true);
  QvDC* other = Open(&d);
  ASSERT_NE(other, nullptr);
  // Set on the first device only; the copy from `other` must not see it.
  pdev_->xfer.ulZeroSurf = 1;
  // 16 by 4 dots at 24 bits, read back from (10, 10) of each device.
  HBITMAP hbm = EngCreateBitmap(SIZEL{16, 4}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* tmp = EngLockSurface((HSURF)hbm);
  RECTL r = {0, 0, 16, 4};
  POINTL at = {10, 10};
  // The first byte of the destination, which each copy overwrites.
  auto first = [&] { return *(const BYTE*)tmp->pvScan0; };
  EXPECT_TRUE(copy_(tmp, dev_, nullptr, nullptr, &r, &at));
  // With ulZeroSurf set, the first device gives 0.
  EXPECT_EQ(first(), 0);
  EXPECT_TRUE(copy_(tmp, QvEngSurface(other), nullptr, nullptr, &r, &at));
  // The other device, whose flag is still clear, gives 0xFF.
  EXPECT_EQ(first(), 0xFF);
  // Cleared again before cleanup.
  pdev_->xfer.ulZeroSurf = 0;
  EngUnlockSurface(tmp);
  EngDeleteSurface((HSURF)hbm);
  QvEngDeleteDC(other);
}

TEST_F(DirectBlt, AHalftoneResultStartingMidByteIsSentClippedNotHalftonedAgain) {
  // Inside a halftone stretch, a 1-bit result at a source point inside a byte and reaching
  // past the page's edge is cut and sent as it is.
  pdev_->xfer.bFlag |= 0x01;
  pdev_->rop.ulRop4 = 0xCCCC;
  const LONG pw = pdev_->page.lPrintWidth;
  // 60 dots wide, starting 30 dots left of the right edge, so half of it falls past the page.
  RECTL dest = {pw - 30, 50, pw - 30 + 60, 50 + 20};
  // The source starts at dot 5 of row 3, inside the first byte of each row.
  POINTL src = {5, 3};
  ASSERT_TRUE(copy_(dev_, src_, nullptr, xlo_, &dest, &src));
  // Cleared before the page ends, so ending the page and document runs without it.
  pdev_->xfer.bFlag &= (BYTE)~0x01;
  QvEngEndPage(dc_);
  QvEngEndDoc(dc_);
  const LONG h = pdev_->page.lPrintHeight;
  QvEngDeleteDC(dc_);
  // Marked finished so TearDown does not end the page or delete the DC again.
  dc_ = nullptr;
  PrintedPage page = PaintStream(ReadFile(QvPlatformLastJobFile()), pw, h);
  ASSERT_TRUE(page.problems.empty()) << page.problems[0];
  // Exactly one image is sent for the transfer.
  EXPECT_EQ(page.images, 1);
  // Dot (x, y) of the page is source dot (x - dest.left + 5, y - 50 + 3).
  size_t wrong = 0;
  // Only the 30 visible columns are checked, from pw - 30 to pw - 1. (pw - 30, 50) must show
  // source dot (5, 3), which is bit 2 of byte 0 in row 3.
  for (LONG y = 50; y < 70; ++y)
    for (LONG x = pw - 30; x < pw; ++x) {
      const LONG sx = x - (pw - 30) + 5, sy = y - 50 + 3;
      const BYTE* row = (const BYTE*)src_->pvScan0 + sy * src_->lDelta;
      const bool black = (row[sx / 8] >> (7 - sx % 8)) & 1;  // set bits of the image are black
      // A dot is wrong when its whiteness equals the source bit being set.
      if (page.White(x, y) == black) ++wrong;
    }
  EXPECT_EQ(wrong, 0u);
}

// The page of a direct test, painted; the commands it sent after the page set-up.
struct DirectPage {
  PrintedPage page;
  // Command names in stream order, which tests search with Find to check ordering.
  std::vector<std::string> commands;
};

class DirectPrint : public DirectBlt {
 protected:
  // Ends the page and document, deletes the DC, then paints and parses the spooled job. After
  // this, callers use pdev_ca_ and the returned page, never pdev_.
  DirectPage Finish() {
    // The colour adjustment is saved while the device exists; the gray test passes it to
    // EngStretchBlt after Finish.
    pdev_ca_ = pdev_->ca;
    const LONG w = pdev_->page.lPrintWidth, h = pdev_->page.lPrintHeight;
    QvEngEndPage(dc_);
    QvEngEndDoc(dc_);
    QvEngDeleteDC(dc_);
    dc_ = nullptr;
    DirectPage r;
    std::string bytes = ReadFile(QvPlatformLastJobFile());
    r.page = PaintStream(bytes, w, h);
    auto items = qvstream::Parse(bytes);
    r.commands = qvstream::Commands(items);
    return r;
  }
  COLORADJUSTMENT pdev_ca_{};
  // Sets or clears QV_DEV_NEWGEN on the current device. The flag lives in pdev_, so it must be set
  // again after any reopen.
  void Gen(bool newGen) {
    pdev_->ulDevFlags = newGen ? pdev_->ulDevFlags | QV_DEV_NEWGEN : pdev_->ulDevFlags & ~QV_DEV_NEWGEN;
  }
  // Returns the index of the first command equal to c at or after from, or npos if there is none.
  size_t Find(const std::vector<std::string>& v, const std::string& c, size_t from = 0) {
    for (size_t i = from; i < v.size(); ++i)
      if (v[i] == c) return i;
    return std::string::npos;
  }
};

TEST_F(DirectPrint, RectanglesAsThePrinterDrawsThem) {
  Gen(true);
  POINTL zero = {0, 0};
  RECTL dot = {5, 5, 6, 6}, ten = {20, 30, 30, 40};
  // Whiteness onto a single dot and blackness onto a 10-by-10 box, with no source or brush.
  EXPECT_TRUE(blt_(dev_, nullptr, nullptr, nullptr, nullptr, &dot, &zero, &zero, nullptr, nullptr, 0xFFFF));
  EXPECT_TRUE(blt_(dev_, nullptr, nullptr, nullptr, nullptr, &ten, &zero, &zero, nullptr, nullptr, 0x0000));
  // Destination unchanged: nothing at all.
  EXPECT_TRUE(blt_(dev_, src_, mask_, nullptr, xlo_, &ten, &zero, &zero, nullptr, nullptr, 0xAAAA));
  DirectPage p = Finish();
  // The expected order is a "wfE 1;255" command, the dot's rectangle, "wfE 1;0", then the box,
  // whose exclusive 30 and 40 appear as its last dots 29 and 39.
  const size_t white = Find(p.commands, "wfE 1;255"), dot5 = Find(p.commands, "rG 5;5;6;6;0");
  const size_t black = Find(p.commands, "wfE 1;0"), box = Find(p.commands, "rG 20;30;29;39;0");
  EXPECT_LT(white, dot5);
  EXPECT_LT(dot5, black);
  EXPECT_LT(black, box);
  // Two rectangles and no image, so the 0xAAAA call sent nothing.
  EXPECT_EQ(p.page.rects, 2);
  EXPECT_EQ(p.page.images, 0);
  // (25, 35) lies inside the box.
  EXPECT_FALSE(p.page.White(25, 35));
}

TEST_F(DirectPrint, CompactModeRectanglesPrintTheSame) {
  Gen(true);
  // Compact mode on top of the new generation.
  pdev_->ulDevFlags |= QV_DEV_COMPACT;
  POINTL zero = {0, 0};
  RECTL box = {20, 30, 30, 40}, inverted = {25, 35, 45, 38};
  EXPECT_TRUE(blt_(dev_, nullptr, nullptr, nullptr, nullptr, &box, &zero, &zero, nullptr, nullptr, 0x0000));
  // 0x5555 inverts the destination over 25..44 across and 35..37 down, crossing the box's right
  // edge at 30.
  EXPECT_TRUE(blt_(dev_, nullptr, nullptr, nullptr, nullptr, &inverted, &zero, &zero, nullptr, nullptr, 0x5555));
  DirectPage p = Finish();
  EXPECT_EQ(p.page.rects, 2);
  // The box's first and last dots are black, and the dot just right of it is white.
  EXPECT_FALSE(p.page.White(20, 30));
  EXPECT_FALSE(p.page.White(29, 39));
  EXPECT_TRUE(p.page.White(30, 39));
  EXPECT_TRUE(p.page.White(27, 36));   // black, inverted
  EXPECT_FALSE(p.page.White(40, 36));  // white, inverted
}

TEST_F(DirectPrint, RectanglesBeyondThePageAreCutToItAndToTheClip) {
  Gen(true);
  pdev_->ulDevFlags |= QV_DEV_COMPACT;
  const LONG w = pdev_->page.lPrintWidth;
  POINTL zero = {0, 0};
  // `wide` runs far past the right edge, `off` starts beyond it, and `clipped` extends to 70000
  // both ways but meets a 100-by-50 clip.
  RECTL wide = {w - 10, 30, 69999, 40}, off = {w + 5, 0, w + 50, 10}, clipped = {100, 100, 70000, 70000};
  RECTL clipRect = {100, 100, 200, 150};
  CLIPOBJ* clip = QvEngCreateClip(&clipRect, 1);
  ASSERT_NE(clip, nullptr);
  EXPECT_TRUE(blt_(dev_, nullptr, nullptr, nullptr, nullptr, &wide, &zero, &zero, nullptr, nullptr, 0x0000));
  EXPECT_TRUE(blt_(dev_, nullptr, nullptr, nullptr, nullptr, &off, &zero, &zero, nullptr, nullptr, 0x0000));
  EXPECT_TRUE(blt_(dev_, nullptr, nullptr, clip, nullptr, &clipped, &zero, &zero, nullptr, nullptr, 0x0000));
  QvEngDeleteClip(clip);
  DirectPage p = Finish();
  // Every number in the compact form's short range; the two rectangles on the page print.
  EXPECT_TRUE(p.page.problems.empty()) << ::testing::PrintToString(p.page.problems);
  // `wide` and `clipped` print; `off` sends no rectangle.
  EXPECT_EQ(p.page.rects, 2);
  // The cut `wide` still reaches the last column, w - 1.
  EXPECT_FALSE(p.page.White(w - 1, 35));
  // The clipped rectangle ends at (199, 149), inside the exclusive clip edges 200 and 150.
  EXPECT_FALSE(p.page.White(199, 149));
  EXPECT_TRUE(p.page.White(200, 150));
  // The uncut right edge must not appear in any command.
  for (const std::string& c : p.commands) EXPECT_EQ(c.find("69999"), std::string::npos) << c;
}

TEST_F(DirectPrint, AMaskedCopyOnTheNewGenerationSendsTheMaskThenTheEngineResult) {
  Gen(true);
  POINTL zero = {0, 0};
  RECTL dest = {100, 100, 100 + kW, 100 + kH};
  EXPECT_TRUE(blt_(dev_, src_, mask_, nullptr, xlo_, &dest, &zero, &zero, nullptr, nullptr, 0xCCAA));
  DirectPage p = Finish();
  // Both commands must be present, with "wfE 3;136" before "wfE 3;238".
  const size_t mask = Find(p.commands, "wfE 3;136"), result = Find(p.commands, "wfE 3;238");
  ASSERT_NE(mask, std::string::npos);
  ASSERT_NE(result, std::string::npos);
  EXPECT_LT(mask, result);
  // Two images: the mask, then the result.
  EXPECT_EQ(p.page.images, 2);
}

TEST_F(DirectPrint, PatInvertOnTheOldGenerationDrawsNothing) {
  Gen(false);
  POINTL zero = {0, 0};
  RECTL dest = {100, 100, 200, 200};
  // A solid brush for 0x5A5A, PATINVERT on both halves; the old generation is expected to send
  // neither a rectangle nor an image for it.
  QvEngBrush black = {QV_BRUSH_SOLID, 0, 0, 0, nullptr};
  BRUSHOBJ* pbo = QvEngCreateBrush(&black, dev_);
  EXPECT_TRUE(blt_(dev_, nullptr, nullptr, nullptr, nullptr, &dest, &zero, &zero, pbo, &zero, 0x5A5A));
  QvEngDeleteBrush(pbo);
  DirectPage p = Finish();
  EXPECT_EQ(p.page.rects + p.page.images, 0);
}

TEST_F(DirectPrint, ComplexAndThinClipsCutTheImages) {
  // Runs both generations. The first Finish deletes the DC, so the second pass opens a new one.
  for (bool newGen : {true, false}) {
    SCOPED_TRACE(newGen ? "new" : "old");
    if (!dc_) {
      Devmode d = Mode(false, true);
      dc_ = Open(&d);
      ASSERT_NE(dc_, nullptr);
      pdev_ = (PDEV*)QvEngPdev(dc_);
      ASSERT_TRUE(QvEngStartDoc(dc_, u"clips", nullptr) && QvEngStartPage(dc_));
      dev_ = QvEngSurface(dc_);
      // The DLL may have been loaded anew: its entries with it.
      blt_ = (PFN_DrvBitBlt)QvEngDriverEntry(dc_, INDEX_DrvBitBlt);
      copy_ = (PFN_DrvCopyBits)QvEngDriverEntry(dc_, INDEX_DrvCopyBits);
      // The old translation refers to the deleted device's surface, so it is rebuilt for the new
      // one.
      QvEngDeleteXlate(xlo_);
      xlo_ = QvEngCreateSurfaceXlate(src_, dev_);
    }
    Gen(newGen);
    // The raster interpreter draws no printer clip paths: the complex clip is enumerated.
    pdev_->ulDevFlags &= ~(ULONG)QV_DEV_PATHCMD;
    POINTL zero = {0, 0};
    // Two separate rectangles, so the clip is not a single rectangle; transfer a, covering
    // 100..176 by 100..144, meets both.
    const RECTL two[2] = {{105, 103, 130, 120}, {140, 110, 160, 140}};
    // One dot wide at x = 300, inside transfer b, which spans 290..366.
    const RECTL thin = {300, 100, 301, 160};
    CLIPOBJ* complex = QvEngCreateClipRects(two, 2);
    CLIPOBJ* line = QvEngCreateClipRects(&thin, 1);
    RECTL a = {100, 100, 100 + kW, 100 + kH}, b = {290, 110, 290 + kW, 110 + kH};
    // 0x8888 ANDs the source into the destination.
    EXPECT_TRUE(blt_(dev_, src_, nullptr, complex, xlo_, &a, &zero, &zero, nullptr, nullptr, 0x8888));
    // This copy corresponds to 0xCCCC in the reference below.
    EXPECT_TRUE(copy_(dev_, src_, line, xlo_, &b, &zero));
    DirectPage p = Finish();
    ASSERT_TRUE(p.page.problems.empty()) << p.page.problems[0];
    // The engine's drawing of the same on a white page.
    HBITMAP hbm = EngCreateBitmap(SIZEL{p.page.width, p.page.height}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* ref = EngLockSurface((HSURF)hbm);
    EngEraseSurface(ref, nullptr, 1);
    XLATEOBJ* x = QvEngCreateSurfaceXlate(src_, ref);
    // The same clip objects are reused for the engine, so both sides are cut by identical regions.
    EXPECT_TRUE(EngBitBlt(ref, src_, nullptr, complex, x, &a, &zero, &zero, nullptr, nullptr, 0x8888));
    EXPECT_TRUE(EngBitBlt(ref, src_, nullptr, line, x, &b, &zero, &zero, nullptr, nullptr, 0xCCCC));
    std::string first;
    EXPECT_EQ(CountDifferences(p.page, (const BYTE*)ref->pvScan0, ref->lDelta, &first), 0u) << first;
    QvEngDeleteXlate(x);
    EngUnlockSurface(ref);
    EngDeleteSurface((HSURF)hbm);
    // The clips are deleted only after both drawings have used them.
    QvEngDeleteClip(complex);
    QvEngDeleteClip(line);
  }
}

TEST_F(DirectPrint, AGraySourceIsHalftonedByTheEngineAndSentAsItsResult) {
  // An 8-bit ramp copied and transferred in vector mode: the engine halftones it onto the
  // device surface, and what is printed is its 1-bit result, exactly as the engine halftones
  // the ramp onto a page bitmap.
  std::vector<BYTE> ramp(64 * 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) ramp[y * 64 + x] = (BYTE)(x * 4 + y);
  // An 8-bit source with a stride of 64 bytes per row.
  HBITMAP gray = QvEngCreateImage(64, 40, 8, ramp.data(), 64);
  ASSERT_NE(gray, nullptr);
  SURFOBJ* g = EngLockSurface((HSURF)gray);
  XLATEOBJ* gx = QvEngCreateSurfaceXlate(g, dev_);
  POINTL zero = {0, 0};
  // Both rectangles are 64 by 40 like the source, so the halftone is not stretched: a is for the
  // new generation, b for the old.
  RECTL a = {64, 80, 128, 120}, b = {203, 80, 267, 120};
  for (bool newGen : {true, false}) {
    Gen(newGen);
    EXPECT_TRUE(copy_(dev_, g, nullptr, gx, newGen ? &a : &b, &zero));
  }
  // The translation is deleted before Finish; g stays locked for the reference below.
  QvEngDeleteXlate(gx);
  DirectPage p = Finish();
  ASSERT_TRUE(p.page.problems.empty()) << p.page.problems[0];
  // One image per generation.
  EXPECT_EQ(p.page.images, 2);
  HBITMAP hbm = EngCreateBitmap(SIZEL{p.page.width, p.page.height}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* ref = EngLockSurface((HSURF)hbm);
  EngEraseSurface(ref, nullptr, 1);
  XLATEOBJ* x = QvEngCreateSurfaceXlate(g, ref);
  RECTL s = {0, 0, 64, 40};
  // Halftoned with the device's colour adjustment saved by Finish, at the same places as the
  // printed copies.
  EXPECT_TRUE(EngStretchBlt(ref, g, nullptr, nullptr, x, &pdev_ca_, &zero, &a, &s, nullptr, HALFTONE));
  EXPECT_TRUE(EngStretchBlt(ref, g, nullptr, nullptr, x, &pdev_ca_, &zero, &b, &s, nullptr, HALFTONE));
  std::string first;
  EXPECT_EQ(CountDifferences(p.page, (const BYTE*)ref->pvScan0, ref->lDelta, &first), 0u) << first;
  QvEngDeleteXlate(x);
  EngUnlockSurface(ref);
  EngDeleteSurface((HSURF)hbm);
  EngUnlockSurface(g);
  EngDeleteSurface((HSURF)gray);
}

TEST_F(DirectPrint, ABottomUpSourceWithAWideStridePrintsTopFirst) {
  // A bitmap stored bottom row first, its rows padded far past the width.
  const LONG w = 45, h = 19, stride = 40;
  // Every byte starts as 0x5A, and only dots inside the width are rewritten below, so the padding
  // and the 3 unused bits of each row's sixth byte keep it.
  std::vector<BYTE> bits((size_t)stride * h, 0x5A);  // the padding is noise
  // Flags 0, not BMF_TOPDOWN, so the bitmap is stored bottom row first.
  HBITMAP hbm = EngCreateBitmap(SIZEL{w, h}, stride, BMF_1BPP, 0, bits.data());
  ASSERT_NE(hbm, nullptr);
  SURFOBJ* so = EngLockSurface((HSURF)hbm);
  // A negative lDelta confirms the bottom-up layout: pvScan0 addresses the top row, and y * lDelta
  // steps down the image.
  ASSERT_LT(so->lDelta, 0);
  // Diagonal ink: (0, 0) gives 0 and has ink, while (1, 0) gives 7 % 5 = 2 and has none.
  auto ink = [](LONG x, LONG y) { return (x * 7 + y * 3) % 5 < 2; };
  for (LONG y = 0; y < h; ++y) {
    BYTE* row = (BYTE*)so->pvScan0 + y * so->lDelta;
    for (LONG x = 0; x < w; ++x) {
      const BYTE bit = (BYTE)(0x80 >> (x % 8));
      row[x / 8] = ink(x, y) ? (BYTE)(row[x / 8] & ~bit) : (BYTE)(row[x / 8] | bit);  // 0 black
    }
  }
  XLATEOBJ* x = QvEngCreateSurfaceXlate(so, dev_);
  POINTL zero = {0, 0};
  RECTL dest = {333, 222, 333 + w, 222 + h};
  EXPECT_TRUE(copy_(dev_, so, nullptr, x, &dest, &zero));
  QvEngDeleteXlate(x);
  // The source is released before the job ends.
  EngUnlockSurface(so);
  EngDeleteSurface((HSURF)hbm);
  DirectPage p = Finish();
  ASSERT_TRUE(p.page.problems.empty()) << p.page.problems[0];
  EXPECT_EQ(p.page.images, 1);
  size_t wrong = 0;
  // Compares every source dot with the page at offset (333, 222), so row 0 of the ink must be the
  // top printed row.
  for (LONG y = 0; y < h; ++y)
    for (LONG xx = 0; xx < w; ++xx)
      if (p.page.White(333 + xx, 222 + y) == ink(xx, y)) ++wrong;
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace qvtest
