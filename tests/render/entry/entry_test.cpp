// The graphics DLL's frame through the engine's road and through direct calls: the entry
// table, enabling per model in raster and vector mode, unknown models, failing allocations,
// wrong PDEVs, escapes, banding, reset and the order of enable and disable calls.
#include "render/core/pdev.h"
#include "tests/render/entry/entry_support.h"

namespace qvtest {
namespace {

// Whether the DLL carries the model's device-font list.
bool HasDeviceFonts(int model) {
  // Looks up the font list as a resource whose id is the model number, in the same module the
  // tests load printer settings from; VectorModeNeedsDeviceFonts branches on the answer.
  return FindResourceW(QvTestResourceModule(), MAKEINTRESOURCEW(model), MAKEINTRESOURCEW(QV_RT_FONTLIST)) != nullptr;
}

// The engine keeps the driver's PDEV for each DC; the tests read its fields directly, and the
// reset tests also write them.
PDEV* PdevOf(QvDC* dc) { return (PDEV*)QvEngPdev(dc); }

// The dither cell edge for each halftone pattern size: sizes 2k and 2k+1 both give 2k+2, so size 5
// gives 6 and size 15 gives 16. The table is indexed by ulHTPatternSize, which the raster test
// expects to be at most 15.
constexpr USHORT kHTCell[16] = {2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 16, 16};

TEST_F(ModelPrinterTest, TheBuildsEntriesInTheirOrderAndTheRefusedEngines) {
  Install(1);
  Direct d;
  ASSERT_TRUE(d.Load(path_));
  EXPECT_EQ(d.ded.iDriverVersion, kEngine);
  ASSERT_EQ(d.ded.c, kEntries);
  // The entry indices of the NT 3.51 build, in table order. The NT 4.0 build adds 31 after 13, and
  // 57 and 58 before 53, so the 25 entries grow to the 28 of kEntries.
  std::vector<ULONG> want = {0, 1, 2, 3, 4, 7, 12, 13, 14, 15, 16, 18, 19, 20, 23, 24, 26, 27, 28, 32, 33, 34, 35, 37, 53};
#if defined(QV_NT40)
  want.insert(want.begin() + 8, 31);
  want.insert(want.end() - 1, {57, 58});
#endif
  for (ULONG i = 0; i < d.ded.c; ++i) {
    EXPECT_EQ(d.ded.pdrvfn[i].iFunc, want[i]) << i;
    EXPECT_NE(d.ded.pdrvfn[i].pfn, nullptr);
  }
  // The NT 3.51 build alone exports DrvDisableDriver.
  EXPECT_EQ(GetProcAddress(d.module, "DrvDisableDriver") != nullptr, kBuild == 1);

  // Refused cases: an engine version below the build's or below NT 3.51, a record size one byte
  // short or of 12 bytes, and a null record. Each must fail with ERROR_INVALID_PARAMETER and leave
  // ded's count at 0.
  auto enable = (PFN_DrvEnableDriver)(PFN)GetProcAddress(d.module, "DrvEnableDriver");
  DRVENABLEDATA ded{};
  struct Case {
    ULONG engine;
    ULONG cj;
    DRVENABLEDATA* out;
  } refused[] = {
      {kEngine - 1, sizeof ded, &ded},
      {QV_ENGINE_NT35 - 1, sizeof ded, &ded},
      {kEngine, (ULONG)sizeof ded - 1, &ded},
      {kEngine, 12, &ded},  // the size of the record with 32-bit pointers
      {kEngine, sizeof ded, nullptr},
  };
  for (const Case& c : refused) {
    SetLastError(0);
    EXPECT_FALSE(enable(c.engine, c.cj, c.out)) << std::hex << c.engine << " " << c.cj;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ded.c, 0u);
  }
  // A later engine runs the driver too.
  EXPECT_TRUE(enable(kEngine + 0x10000, sizeof ded, &ded));
  EXPECT_EQ(ded.c, kEntries);
}

class EachModel : public ModelPrinterTest, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Models, EachModel, ::testing::Values(1, 2, 3, 4));

TEST_P(EachModel, RasterModeEnablesWithTheEnginesRecords) {
  Install(GetParam());
  // Raster sets graphics flag 0x2, which the PDEV must show as QV_DEV_RASTER.
  Devmode r = Raster();
  QvDC* dc = Open(&r);
  ASSERT_NE(dc, nullptr) << QvEngLastFailure() << " " << QvPlatformLastMessage();
  const GDIINFO* gi = QvEngGdiInfo(dc);
  const DEVINFO* di = QvEngDevInfo(dc);
  PDEV* pdev = PdevOf(dc);
  ASSERT_TRUE(gi && di && pdev);
  EXPECT_EQ(pdev->ulSignature, QV_PDEV_SIGNATURE);
  EXPECT_TRUE(pdev->ulDevFlags & QV_DEV_RASTER);
  EXPECT_EQ(pdev->page.lModelId, GetParam());

  EXPECT_EQ(gi->ulVersion, QV_DRIVER_VERSION);
  EXPECT_EQ(gi->ulTechnology, DT_RASPRINTER);
  EXPECT_EQ(gi->cBitsPixel, 1u);
  EXPECT_EQ(gi->ulNumColors, 2u);
  EXPECT_EQ(gi->flTextCaps, 0x1BD5u);
  EXPECT_EQ(gi->flHTFlags, (ULONG)HT_FLAG_HAS_BLACK_DYE);
  EXPECT_LE(gi->ulHTPatternSize, 15u);

  // The caps are 0x537, plus winding fill when the validated device mode kept flag 0x40.
  ULONG caps = 0x537 | ((r.priv()->wGraphicsFlags & 0x40) ? (ULONG)GCAPS_WINDINGFILL : 0u);
  EXPECT_EQ(di->flGraphicsCaps, caps);
  EXPECT_EQ(di->cFonts, 0u);
  // The font height scales with the resolution: at 600 dpi it is 600 * 96 / 720 = 80.
  EXPECT_EQ(di->lfDefaultFont.lfHeight, pdev->page.lResX * 96 / 720);
  EXPECT_EQ(di->lfDefaultFont.lfPitchAndFamily, 0x12);
  EXPECT_EQ(di->lfDefaultFont.lfCharSet, 0);
  EXPECT_EQ(di->lfDefaultFont.lfFaceName[0], 0);
  EXPECT_EQ(di->lfAnsiVarFont.lfPitchAndFamily, 0x12);
  EXPECT_EQ(di->lfAnsiFixFont.lfPitchAndFamily, 0x31);
  EXPECT_EQ(di->lfAnsiFixFont.lfHeight, di->lfDefaultFont.lfHeight);
  EXPECT_EQ(di->iDitherFormat, (ULONG)BMF_1BPP);
  EXPECT_EQ(di->cxDither, kHTCell[gi->ulHTPatternSize]);
  EXPECT_EQ(di->cyDither, kHTCell[gi->ulHTPatternSize]);
  ULONG mode = 0, colors[4] = {};
  // The default palette has exactly two entries: index 0 is black and index 1 is white.
  EXPECT_EQ(QvEngPaletteColors(di->hpalDefault, &mode, colors, 4), 2);
  EXPECT_EQ(mode, (ULONG)PAL_INDEXED);
  EXPECT_EQ(colors[0], 0u);
  EXPECT_EQ(colors[1], 0xFFFFFFu);

  // The page bitmap: 1 bit per pixel, top-down, the printable area, three hooks.
  SURFOBJ* so = QvEngSurface(dc);
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->iType, STYPE_BITMAP);
  EXPECT_EQ(so->iBitmapFormat, (ULONG)BMF_1BPP);
  EXPECT_EQ(so->sizlBitmap.cx, (LONG)gi->ulHorzRes);
  EXPECT_EQ(so->sizlBitmap.cy, (LONG)gi->ulVertRes);
  EXPECT_GT(so->lDelta, 0);
  FLONG hooks = 0;
  BOOL banding = TRUE;
  EXPECT_TRUE(QvEngSurfaceInfo(so->hsurf, &hooks, nullptr, &banding));
  // Three hooks (0xB), and the surface does not band.
  EXPECT_EQ(hooks, 0xBu);
  EXPECT_FALSE(banding);
#if defined(QV_NT40)
  EXPECT_GT(QvEngTaggedBlocks(kDqvm), 0u);  // the PDEV comes from the engine with the driver's tag
#endif
  QvEngDeleteDC(dc);
}

TEST_P(EachModel, VectorModeNeedsDeviceFonts) {
  Install(GetParam());
  // Without a device mode the printer's default is used, and the test expects it to give a device
  // without the raster flag.
  QvDC* dc = Open(nullptr);
  if (!HasDeviceFonts(GetParam())) {
    // A model without device fonts cannot be enabled in vector mode.
    EXPECT_EQ(dc, nullptr);
    EXPECT_EQ(QvEngLastFailure(), QV_ENG_ENABLE_PDEV);
    return;
  }
  ASSERT_NE(dc, nullptr) << QvEngLastFailure();
  const DEVINFO* di = QvEngDevInfo(dc);
  PDEV* pdev = PdevOf(dc);
  EXPECT_FALSE(pdev->ulDevFlags & QV_DEV_RASTER);
  EXPECT_EQ(di->iDitherFormat, (ULONG)BMF_24BPP);
  EXPECT_EQ(di->cxDither, 0);
  EXPECT_EQ(di->cFonts, pdev->fonts.ulFonts);
  EXPECT_GT(di->cFonts, 0u);
  EXPECT_EQ(di->lfDefaultFont.lfHeight, pdev->page.lResY * 96 / 720);
  ULONG mode = 0;
  QvEngPaletteColors(di->hpalDefault, &mode, nullptr, 0);
  EXPECT_EQ(mode, (ULONG)PAL_RGB);
  SURFOBJ* so = QvEngSurface(dc);
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  FLONG hooks = 0;
  QvEngSurfaceInfo(so->hsurf, &hooks, nullptr, nullptr);
  // With path hooks off the mask is 0x40B; otherwise the NT 4.0 build's 0x5EB has the bit 0x100
  // more than the NT 3.51 build's 0x4EB.
  EXPECT_EQ(hooks, (pdev->ulDevFlags & QV_DEV_NOPATHHOOKS) ? 0x40Bu : (kBuild == 2 ? 0x5EBu : 0x4EBu));
  QvEngDeleteDC(dc);
}

TEST_F(ModelPrinterTest, AnUnknownModelCannotBeEnabled) {
  // The driver name matches no known model, and Install skips loading settings when a name is
  // given; enabling must fail both through the engine and in a direct call.
  Install(1, "Kalvo VRL-Z9 Advanced");
  EXPECT_EQ(Open(nullptr), nullptr);
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_ENABLE_PDEV);
  Direct d;
  ASSERT_TRUE(d.Load(path_));
  GDIINFO gi{};
  DEVINFO di{};
  EXPECT_EQ(d.EnablePDEV(printer_, nullptr, sizeof gi, &gi, sizeof di, &di), nullptr);
}

TEST_F(ModelPrinterTest, FailingAllocationsAtEveryStepLeaveNothing) {
  Install(2);
  Devmode r = Raster();
  int n = 0;
  // Fails the n-th allocation for n = 0, 1, 2 and on, until an open succeeds. Each failed open
  // must leave the engine's counts, and on NT 4.0 the tagged blocks, as they were. The run must
  // end before 5000 and must take more than 10 steps, so the failures land on real allocations.
  for (; n < 5000; ++n) {
    QvPlatformFailAllocAfter(n);
    QvDC* dc = Open(&r);
    // Reset at once, so that cleanup and the checks allocate normally.
    QvPlatformFailAllocAfter(-1);
    if (dc) {
      QvEngDeleteDC(dc);
      break;
    }
    ExpectSameCounts(EngCounts(), before_);
#if defined(QV_NT40)
    ASSERT_EQ(QvEngTaggedBlocks(kDqvm), 0u) << n;
#endif
  }
  EXPECT_LT(n, 5000);
  EXPECT_GT(n, 10);
}

TEST_F(ModelPrinterTest, AWrongPdevIsRefusedByEveryEntry) {
  Install(1);
  Direct d;
  ASSERT_TRUE(d.Load(path_));
  Devmode r = Raster();
  GDIINFO gi{};
  DEVINFO di{};
  DHPDEV good = d.EnablePDEV(printer_, &r, sizeof gi, &gi, sizeof di, &di);
  ASSERT_NE(good, nullptr);

  // A zeroed block one ULONG larger than a PDEV, whose signature is one below the real one; every
  // entry must check the signature and refuse the block.
  std::vector<ULONG> block(sizeof(PDEV) / 4 + 1, 0);
  block[0] = QV_PDEV_SIGNATURE - 1;
  DHPDEV bad = (DHPDEV)block.data();
  SURFOBJ so{};
  so.dhpdev = bad;
  // Each refusal must also set ERROR_INVALID_PARAMETER; the error is cleared after each check, so
  // one entry's error cannot pass for the next entry's.
  auto check = [](const char* what, bool refused) {
    EXPECT_TRUE(refused) << what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << what;
    SetLastError(0);
  };
  SetLastError(0);
  // CompletePDEV returns nothing, so the check is that the block still holds its wrong signature.
  d.Entry<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(bad, (HDEV)1);
  check("CompletePDEV", block[0] == QV_PDEV_SIGNATURE - 1);
  check("EnableSurface", d.Entry<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(bad) == nullptr);
  d.Entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(bad);
  check("DisableSurface", true);
  check("ResetPDEV old", !d.Entry<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(bad, good));
  check("ResetPDEV new", !d.Entry<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(good, bad));
  check("ResetPDEV null", !d.Entry<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(good, nullptr));
  LONG out[2] = {7, 7};
  auto escape = d.Entry<PFN_DrvEscape>(INDEX_DrvEscape);
  // out[0] still holding 7 shows that nothing was written.
  check("GETPHYSPAGESIZE", escape(&so, GETPHYSPAGESIZE, 0, nullptr, sizeof out, out) == 0 && out[0] == 7);
  check("GETPRINTINGOFFSET", escape(&so, GETPRINTINGOFFSET, 0, nullptr, sizeof out, out) == 0);
  check("PASSTHROUGH", escape(&so, PASSTHROUGH, 0, nullptr, 0, nullptr) == 0);
  check("no surface", escape(nullptr, GETPHYSPAGESIZE, 0, nullptr, sizeof out, out) == 0);
  check("StartDoc", !d.Entry<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(&so, nullptr, 1));
  check("StartPage", !d.Entry<PFN_DrvStartPage>(INDEX_DrvStartPage)(&so));
  check("SendPage", !d.Entry<PFN_DrvSendPage>(INDEX_DrvSendPage)(&so));
  check("EndDoc", !d.Entry<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(&so, 0));
  // DisablePDEV must leave a block it does not recognise as it is, and must ignore a null PDEV.
  d.DisablePDEV(bad);
  check("DisablePDEV", block[0] == QV_PDEV_SIGNATURE - 1);
  d.DisablePDEV(nullptr);
  check("DisablePDEV null", true);
  // The real PDEV is disabled so that TearDown's counts balance.
  d.DisablePDEV(good);
}

TEST_F(ModelPrinterTest, EscapesAnswerWithinTheCallersSizes) {
  Install(1);
  // A4 at high quality in portrait fixes the page size and offset that the escapes report below.
  Devmode r = Make([](Devmode& d) {
    d.priv()->wGraphicsFlags |= 0x2;
    d.dm.dmPaperSize = DMPAPER_A4;
    d.dm.dmPrintQuality = DMRES_HIGH;
    d.dm.dmOrientation = DMORIENT_PORTRAIT;
  });
  QvDC* dc = Open(&r);
  ASSERT_NE(dc, nullptr);
  struct Query {
    ULONG esc;
    ULONG answer;
  } queries[] = {{8, 1}, {12, 1}, {13, 1}, {19, 1}, {20, 1}, {0, 0}, {9, 0}, {21, 0}, {0xFFFFFFFF, 0}};
  for (const Query& q : queries) {
    ULONG in = q.esc;
    EXPECT_EQ(QvEngEscape(dc, QUERYESCSUPPORT, sizeof in, &in, 0, nullptr), q.answer) << q.esc;
  }
  ULONG in = GETTECHNOLOGY;
  // An input of 3 bytes, too short to hold the ULONG escape number, is refused, and so is a null
  // input.
  EXPECT_EQ(QvEngEscape(dc, QUERYESCSUPPORT, 3, &in, 0, nullptr), 0u);
  EXPECT_EQ(QvEngEscape(dc, QUERYESCSUPPORT, 4, nullptr, 0, nullptr), 0u);

  // Page size and offset: two 32-bit values, refused for less than 8 bytes of output.
  LONG out[3] = {-5, -5, -5};
  // The 7-byte output is refused before anything is written, so out[0] keeps -5; later, out[2]
  // staying -5 shows that only two values are written.
  EXPECT_EQ(QvEngEscape(dc, GETPHYSPAGESIZE, 0, nullptr, 7, out), 0u);
  EXPECT_EQ(out[0], -5);
  EXPECT_EQ(QvEngEscape(dc, GETPHYSPAGESIZE, 0, nullptr, 8, nullptr), 0u);
  EXPECT_EQ(QvEngEscape(dc, GETPHYSPAGESIZE, 0, nullptr, 8, out), 1u);
  // 4960 x 7016 pixels for the page, with a 120-pixel offset on each axis.
  EXPECT_EQ(out[0], 4960);
  EXPECT_EQ(out[1], 7016);
  EXPECT_EQ(out[2], -5);
  EXPECT_EQ(QvEngEscape(dc, GETPRINTINGOFFSET, 0, nullptr, 8, out), 1u);
  EXPECT_EQ(out[0], 120);
  EXPECT_EQ(out[1], 120);
  EXPECT_EQ(out[2], -5);

  // Technology: ten bytes, nothing without an output, refused when they do not fit.
  char tech[16];
  std::memset(tech, 'x', sizeof tech);
  // With no output, the escape only answers 1.
  EXPECT_EQ(QvEngEscape(dc, GETTECHNOLOGY, 0, nullptr, 0, nullptr), 1u);
  EXPECT_EQ(QvEngEscape(dc, GETTECHNOLOGY, 0, nullptr, 9, tech), 0u);
  EXPECT_EQ(tech[0], 'x');
  EXPECT_EQ(QvEngEscape(dc, GETTECHNOLOGY, 0, nullptr, sizeof tech, tech), 1u);
  // Ten bytes are written, the name padded with zeros, and the six bytes after them keep their
  // 'x'.
  EXPECT_EQ(std::memcmp(tech, "Ordal\0\0\0\0\0xxxxxx", 16), 0);

  // Pass-through outside a document answers the count and writes nothing; a count beyond the
  // input is refused; unknown escapes answer 0.
  BYTE pass[4] = {2, 0, 'A', 'B'};
  // The input starts with a 16-bit count, here 2, followed by that many bytes: 4 bytes of input
  // hold all of it, 3 are one short, and 1 cannot even hold the count.
  EXPECT_EQ(QvEngEscape(dc, PASSTHROUGH, sizeof pass, pass, 0, nullptr), 2u);
  EXPECT_EQ(QvEngEscape(dc, PASSTHROUGH, 3, pass, 0, nullptr), 0u);
  EXPECT_EQ(QvEngEscape(dc, PASSTHROUGH, 1, pass, 0, nullptr), 0u);
  EXPECT_EQ(QvEngEscape(dc, 4096, sizeof pass, pass, sizeof tech, tech), 0u);
  QvEngDeleteDC(dc);
}

TEST_F(ModelPrinterTest, RecordsAreCopiedUpToTheCallersSizes) {
  Install(3);
  Devmode r = Raster();
  Direct d;
  ASSERT_TRUE(d.Load(path_));
  GDIINFO fullGi{};
  DEVINFO fullDi{};
  DHPDEV p = d.EnablePDEV(printer_, &r, sizeof fullGi, &fullGi, sizeof fullDi, &fullDi);
  ASSERT_NE(p, nullptr);
  d.DisablePDEV(p);
  // Record sizes from 0 up to the whole record; both buffers are filled with 0xCD and made 16
  // bytes longer than the records, so any write past the given size shows.
  for (ULONG cj : {0u, 1u, 4u, 100u, 263u, 264u}) {
    for (ULONG cjDi : {0u, 3u, 292u, 295u, 296u}) {
      SCOPED_TRACE(testing::Message() << cj << " " << cjDi);
      std::vector<BYTE> gi(sizeof(GDIINFO) + 16, 0xCD), di(sizeof(DEVINFO) + 16, 0xCD);
      HSURF patterns[HS_DDI_MAX + 1];
      for (HSURF& h : patterns) h = (HSURF)0x77;
      // HS_DDI_MAX pattern slots are offered, with one more slot after them as a sentinel.
      p = d.EnablePDEV(printer_, &r, cj, gi.data(), cjDi, di.data(), patterns, HS_DDI_MAX);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::memcmp(gi.data(), &fullGi, cj), 0);
      for (size_t k = cj; k < gi.size(); ++k) ASSERT_EQ(gi[k], 0xCD) << k;
      // The palette handle differs from call to call; the rest is the same.
      EXPECT_EQ(std::memcmp(di.data(), &fullDi, cjDi < 292 ? cjDi : 292), 0);
      for (size_t k = cjDi; k < di.size(); ++k) ASSERT_EQ(di[k], 0xCD) << k;
      // Every offered pattern slot is set to null, and the sentinel after them is left as it was.
      for (ULONG i = 0; i < HS_DDI_MAX; ++i) EXPECT_EQ(patterns[i], nullptr);
      EXPECT_EQ(patterns[HS_DDI_MAX], (HSURF)0x77);
      d.DisablePDEV(p);
    }
  }
  // No records at all.
  p = d.EnablePDEV(printer_, &r, sizeof fullGi, nullptr, sizeof fullDi, nullptr);
  ASSERT_NE(p, nullptr);
  d.DisablePDEV(p);
}

TEST_F(ModelPrinterTest, EnableAndDisableInAnyOrder) {
  Install(4);
  Devmode r = Raster();
  Direct d;
  ASSERT_TRUE(d.Load(path_));
  GDIINFO gi{};
  DEVINFO di{};
  // Disabled without being completed or given a surface.
  DHPDEV p = d.EnablePDEV(printer_, &r, sizeof gi, &gi, sizeof di, &di);
  ASSERT_NE(p, nullptr);
  d.DisablePDEV(p);
  // A surface before the device is complete is refused; disabling a surface twice is harmless.
  p = d.EnablePDEV(printer_, &r, sizeof gi, &gi, sizeof di, &di);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(d.Entry<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(p), nullptr);
  d.Entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(p);
  d.Entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(p);
  d.DisablePDEV(p);
  // Two devices of one driver, closed in the order they were opened.
  QvDC* a = Open(&r);
  QvDC* b = Open(&r);
  ASSERT_TRUE(a && b);
  // Each DC gets its own PDEV.
  EXPECT_NE(QvEngPdev(a), QvEngPdev(b));
  QvEngDeleteDC(a);
  QvEngDeleteDC(b);
}

TEST_F(ModelPrinterTest, APageThatFitsNoBitmapIsDrawnInBands) {
  Install(1);
  Devmode r = Make([](Devmode& d) {
    d.priv()->wGraphicsFlags |= 0x2;
    d.dm.dmPaperSize = DMPAPER_A4;
    d.dm.dmPrintQuality = DMRES_HIGH;
  });
  // A whole A4 page at 600 dpi takes 4720 / 8 x 6776 bytes; allow a third of it.
  QvEngSetBitmapLimit(590 * 6776 / 3);
  QvDC* dc = Open(&r);
  ASSERT_NE(dc, nullptr) << QvEngLastFailure();
  PDEV* pdev = PdevOf(dc);
  // A row is 4720 / 8 = 590 bytes and the limit is 1,332,706 bytes; a third of the page would fit,
  // but the test expects a quarter: 1694 rows, or 999,460 bytes.
  EXPECT_EQ(pdev->band.lBandWidth, 4720);
  EXPECT_EQ(pdev->band.lBandHeight, 6776 / 4);
  SURFOBJ* so = QvEngSurface(dc);
  FLONG hooks = 0;
  BOOL banding = FALSE;
  ASSERT_TRUE(QvEngSurfaceInfo(so->hsurf, &hooks, nullptr, &banding));
  EXPECT_EQ(hooks, (FLONG)HOOK_TEXTOUT);
#if defined(QV_NT40)
  // The NT 4.0 build bands on a surface one band high; the NT 3.51 build records the page in a
  // journal of full height.
  EXPECT_TRUE(banding);
  EXPECT_EQ(pdev->band.ulBanding, 1u);
  EXPECT_EQ(so->sizlBitmap.cy, 6776 / 4);
#else
  EXPECT_EQ(so->iType, STYPE_JOURNAL);
  EXPECT_NE(pdev->band.hJournal, nullptr);
  EXPECT_EQ(so->sizlBitmap.cy, 6776);
#endif
  ASSERT_TRUE(QvEngStartDoc(dc, u"bands", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  // EndPage must draw the whole page in bands that stay under the limit.
  EXPECT_TRUE(QvEngEndPage(dc)) << QvEngLastFailure();
  EXPECT_TRUE(QvEngEndDoc(dc));
  QvEngDeleteDC(dc);

  // Not even a band of one row.
  QvEngSetBitmapLimit(1);
  EXPECT_EQ(Open(&r), nullptr);
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_ENABLE_SURFACE);
}

#if defined(QV_NT40)
// The banding entries step down the page a band at a time; the last band is cut at the printable
// height and ends the page. They refuse a call without an origin and a device that does not band.
TEST_F(ModelPrinterTest, BandsStepDownThePageAndTheLastIsCutAtThePrintableHeight) {
  Install(1);
  Devmode r = Raster();
  typedef BOOL (*PfnBand)(SURFOBJ*, POINTL*);
  // A limit of 590 * 500 bytes allows at most 500 rows of 590 bytes; 0, the value TearDown
  // restores, gives a device that draws the whole page at once.
  for (SIZE_T limit : {(SIZE_T)590 * 500, (SIZE_T)0}) {
    SCOPED_TRACE(limit ? "banded" : "whole");
    QvEngSetBitmapLimit(limit);
    QvDC* dc = Open(&r);
    ASSERT_NE(dc, nullptr);
    auto start = (PfnBand)QvEngDriverEntry(dc, INDEX_DrvStartBanding);
    auto next = (PfnBand)QvEngDriverEntry(dc, INDEX_DrvNextBand);
    ASSERT_TRUE(start && next);
    SURFOBJ* so = QvEngSurface(dc);
    PDEV* pdev = PdevOf(dc);
    POINTL o{7, 7};
    // A device that does not band refuses both banding entries.
    if (!limit) {
      SetLastError(0);
      EXPECT_FALSE(start(so, &o));
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
      EXPECT_FALSE(next(so, &o));
      QvEngDeleteDC(dc);
      continue;
    }
    const LONG band = pdev->band.lBandHeight, height = 6776;
    ASSERT_NE(height % band, 0) << "the last band is a short one";
    ASSERT_TRUE(QvEngStartDoc(dc, u"bands", nullptr));
    ASSERT_TRUE(QvEngStartPage(dc));
    SetLastError(0);
    EXPECT_FALSE(start(so, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(start(so, &o));
    EXPECT_EQ(o.x, 0);
    EXPECT_EQ(o.y, 0);
    std::vector<RECTL> bands{pdev->band.rclBand};
    // Each call gives the origin of the next band, whose top is the previous top plus the band
    // height; the origin (-1, -1) ends the page. The cap of 32 bands stops a loop that would never
    // end.
    while (next(so, &o) && o.y != -1) {
      EXPECT_EQ(o.x, 0);
      EXPECT_EQ(o.y, bands.back().top + band);
      bands.push_back(pdev->band.rclBand);
      ASSERT_LE(bands.size(), 32u);
    }
    EXPECT_EQ(o.x, -1);
    EXPECT_EQ(o.y, -1);
    // If the band were 500 rows, the 6776 rows would need 14 bands, and the last one would run
    // from 6500 to 6776, cut at the printable height.
    ASSERT_EQ(bands.size(), (size_t)((height + band - 1) / band));
    for (size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].top, (LONG)i * band);
      EXPECT_EQ(bands[i].bottom, std::min<LONG>((LONG)(i + 1) * band, height));
    }
    // Aborts the document, since the page was only stepped through and never sent.
    QvEngAbortDoc(dc);
    QvEngDeleteDC(dc);
  }
  QvEngSetBitmapLimit(0);
}
#endif

TEST_F(ModelPrinterTest, ResetCarriesTheJobToTheNewPdev) {
  Install(2);
  Devmode a = Raster();
  Devmode b = Make([](Devmode& d) {
    d.priv()->wGraphicsFlags |= 0x2;
    d.dm.dmOrientation = DMORIENT_LANDSCAPE;
  });
  QvDC* dc = Open(&a);
  ASSERT_NE(dc, nullptr);
  PDEV* old = PdevOf(dc);
  // Marks the old PDEV as holding a job: channel state 7, three buffered bytes, two pages, an
  // ended overlay record and stamp progress 5. The reset must carry each of them to the new PDEV.
  old->chnl.lState = 7;
  old->chnl.cbCount = 3;
  std::memcpy(old->chnl.abBuffer, "abc", 3);
  old->chnl.cPages = 2;
  old->overlay.dwRecordEnded = 1;
  old->page.ulStampProgress = 5;
  LONG width = (LONG)QvEngGdiInfo(dc)->ulHorzRes;
  ASSERT_TRUE(QvEngResetDC(dc, &b.dm)) << QvEngLastFailure();
  PDEV* now = PdevOf(dc);
  EXPECT_EQ(now->ulReset, 1u);
  EXPECT_EQ(now->chnl.lState, 7);
  EXPECT_EQ(now->chnl.cbCount, 3u);
  EXPECT_EQ(std::memcmp(now->chnl.abBuffer, "abc", 3), 0);
  EXPECT_EQ(now->chnl.cPages, 2u);
  EXPECT_EQ(now->overlay.dwRecordEnded, 1u);
  EXPECT_EQ(now->page.ulStampProgress, 5u);
  // Landscape swaps the axes, so the new vertical resolution equals the old horizontal one.
  EXPECT_EQ((LONG)QvEngGdiInfo(dc)->ulVertRes, width);
  // Marks the carried channel closed before the DC is deleted.
  now->chnl.lState = QV_CHNL_CLOSED;
  QvEngDeleteDC(dc);
}

TEST_F(ModelPrinterTest, ResetHandsTheTrueTypeCacheOverOrFreesIt) {
  Install(1);
  // Flag 0x80 asks for the TrueType cache; the test checks that the validated mode kept it.
  Devmode with = Make([](Devmode& d) { d.priv()->wGraphicsFlags |= 0x2 | 0x80; });
  Devmode without = Make([](Devmode& d) {
    d.priv()->wGraphicsFlags |= 0x2;
    d.priv()->wGraphicsFlags &= (WORD)~0x80;
  });
  ASSERT_TRUE(with.priv()->wGraphicsFlags & 0x80);
  QvDC* dc = Open(&with);
  ASSERT_NE(dc, nullptr);
  PDEV* p = PdevOf(dc);
  ASSERT_TRUE(p->font.ulFlags & QV_FONT_TTCACHE);
  // The block is allocated the way the driver allocates, so the driver can free it; it has room
  // for four entries while ulMax says 2.
  TTCacheEntry* entries = (TTCacheEntry*)DriverAlloc(4 * sizeof(TTCacheEntry));
  p->ttc.pEntries = entries;
  p->ttc.ulMax = 2;
  // A reset to a mode with the cache hands the same block and limit to the new PDEV.
  ASSERT_TRUE(QvEngResetDC(dc, &with.dm));
  EXPECT_EQ(PdevOf(dc)->ttc.pEntries, entries);
  EXPECT_EQ(PdevOf(dc)->ttc.ulMax, 2u);
  // To a device without the cache: the block goes (no leak under the sanitizers).
  ASSERT_TRUE(QvEngResetDC(dc, &without.dm));
  EXPECT_EQ(PdevOf(dc)->ttc.pEntries, nullptr);
  QvEngDeleteDC(dc);
}

}  // namespace
}  // namespace qvtest
