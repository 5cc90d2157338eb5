// Page geometry and the GDIINFO the engine gets, for models, resolutions, orientations,
// papers, zoom and scale; the halftone record of the printer data; paper ids and sources.
#include "render/core/pdev.h"
#include "tests/render/entry/entry_support.h"

namespace qvtest {
namespace {

// One case of the page table: the device-mode inputs, followed by the GDIINFO values and the
// PageSettings values the engine must produce for them. For example, in the first row the
// printable width 4720 is the physical width 4960 less two 120-dot offsets, and in the wide A4 row
// the left offset of 80 gives 4960 - 160 = 4800.
struct Row {
  const char* what;
  int model;
  SHORT paper, quality, orientation, scale;
  WORD zoomPaper;          // 0: zoom off
  // GDIINFO
  ULONG horzRes, vertRes, horzSize, vertSize, logPixels;
  LONG offX, offY, physX, physY;
  ULONG htPattern;
  // PageSettings after the paper choice
  LONG left, top, printW, printH, paperId, outputId;
};

// The rows are grouped by model so the loop below reinstalls a printer only when the model
// changes. The zoom row expects paperId 8 (the requested A3) but outputId 9 (the A4 it is printed
// on), and margins that differ from the GDI offsets. In the other rows the two ids are equal.
const Row kRows[] = {
    {"A4 600 portrait", 1, 9, -4, 1, 100, 0, 4720, 6776, 199, 286, 600, 120, 120, 4960, 7016, 7, 120, 120, 4720,
     6776, 9, 9},
    {"A4 300 landscape", 1, 9, -3, 2, 100, 0, 3388, 2360, 286, 199, 300, 60, 60, 3508, 2480, 5, 60, 60, 3388, 2360,
     9, 9},
    {"Wide A4 portrait: the left margin shrinks", 1, 518, -4, 1, 100, 0, 4800, 6776, 203, 286, 600, 80, 120, 4960,
     7016, 7, 80, 120, 4800, 6776, 518, 518},
    {"A3 zoomed onto A4", 1, 8, -4, 1, 100, 9, 4675, 6679, 286, 409, 414, 82, 82, 4841, 6844, 7, 142, 168, 4675,
     6679, 8, 9},
    {"Wide A4 landscape: the height shrinks", 2, 518, -4, 2, 100, 0, 6776, 4720, 286, 199, 600, 120, 120, 7016,
     4960, 7, 120, 120, 6776, 4720, 518, 518},
    {"A4 600 landscape, wide model", 3, 9, -4, 2, 100, 0, 6776, 4720, 286, 199, 600, 120, 120, 7016, 4960, 7, 120,
     120, 6776, 4720, 9, 9},
    {"LT 600 portrait at half scale", 3, 1, -4, 1, 50, 0, 4860, 6360, 410, 538, 300, 120, 120, 5100, 6600, 5, 120,
     120, 4860, 6360, 1, 1},
    {"B5 300 portrait", 4, 13, -3, 1, 100, 0, 2030, 2916, 171, 246, 300, 60, 60, 2150, 3036, 5, 60, 60, 2030, 2916,
     13, 13},
};

class Geometry : public ModelPrinterTest {};

TEST_F(Geometry, TableOfPagesGivesTheEnginesRecords) {
  int installed = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    // Switching models closes the current printer and frees its settings before Install, so the
    // next Make and Open see only the new model's records.
    if (row.model != installed) {
      if (printer_) ClosePrinter(printer_);
      printer_ = nullptr;
      QVFreePrinterSettings(&settings_);
      Install(row.model);
      installed = row.model;
    }
    Devmode d = Make([&](Devmode& m) {
      m.priv()->wGraphicsFlags |= 0x2;
      m.dm.dmPaperSize = row.paper;
      // The form name must match the paper id, or Make may not keep the requested paper. The name
      // is therefore looked up in the installed form list, not typed in.
      ASSERT_TRUE(QVGetFormName((WORD)row.paper, settings_.pForms, m.dm.dmFormName));
      m.dm.dmPrintQuality = row.quality;
      m.dm.dmOrientation = row.orientation;
      m.dm.dmScale = row.scale;
      if (row.zoomPaper) {
        // The 0x100 flag goes on together with a nonzero zoom paper. The assertion after Make
        // checks that the device mode still pairs the two.
        m.priv()->wGraphicsFlags |= 0x100;
        m.priv()->wLayoutFlags &= (WORD)~0x8;
        m.priv()->wZoomPaper = row.zoomPaper;
        m.priv()->wZoomPlacement = 1;
      }
    });
    // These checks confirm that Make kept the row's inputs, so a geometry mismatch below points at
    // the engine rather than at device-mode validation.
    ASSERT_EQ(d.dm.dmPaperSize, row.paper);
    ASSERT_EQ(d.dm.dmPrintQuality, row.quality);
    ASSERT_EQ(d.dm.dmScale, row.scale);
    ASSERT_EQ((d.priv()->wGraphicsFlags & 0x100) != 0, row.zoomPaper != 0);
    QvDC* dc = Open(&d);
    ASSERT_NE(dc, nullptr) << QvEngLastFailure();
    const GDIINFO& gi = *QvEngGdiInfo(dc);
    EXPECT_EQ(gi.ulHorzRes, row.horzRes);
    EXPECT_EQ(gi.ulVertRes, row.vertRes);
    EXPECT_EQ(gi.ulDesktopHorzRes, row.horzRes);
    EXPECT_EQ(gi.ulDesktopVertRes, row.vertRes);
    EXPECT_EQ(gi.ulHorzSize, row.horzSize);
    EXPECT_EQ(gi.ulVertSize, row.vertSize);
    EXPECT_EQ(gi.ulLogPixelsX, row.logPixels);
    EXPECT_EQ(gi.ulLogPixelsY, row.logPixels);
    EXPECT_EQ(gi.ptlPhysOffset.x, row.offX);
    EXPECT_EQ(gi.ptlPhysOffset.y, row.offY);
    EXPECT_EQ(gi.szlPhysSize.cx, row.physX);
    EXPECT_EQ(gi.szlPhysSize.cy, row.physY);
    EXPECT_EQ(gi.ulHTPatternSize, row.htPattern);
    // The aspect follows the unscaled resolution: at half scale, logPixels 300 gives 300 * 100 /
    // 50 = 600, the same as the 600-dpi rows. For 600 the diagonal is 600 * 1414 / 1000 = 848 and
    // the style step denominator is 600 / 50 = 12.
    ULONG aspect = row.logPixels * 100 / row.scale;
    EXPECT_EQ(gi.ulAspectX, aspect);
    EXPECT_EQ(gi.ulAspectXY, aspect * 1414 / 1000);
    EXPECT_EQ(gi.denStyleStep, (LONG)(aspect / 50));
    EXPECT_EQ(gi.xStyleStep, 1);
    // Colour-info values are the same for every row, so they come from a default record, not from
    // the paper or resolution.
    EXPECT_EQ(gi.ciDevice.RedGamma, 12500);
    EXPECT_EQ(gi.ciDevice.Red.x, 6380);
    EXPECT_EQ(gi.ciDevice.AlignmentWhite.y, 3290);
    EXPECT_EQ(gi.ciDevice.MagentaInCyanDye, 585);
    EXPECT_EQ(gi.ciDevice.MagentaInYellowDye, 10000);

    const PageSettings& ps = ((PDEV*)QvEngPdev(dc))->page;
    EXPECT_EQ(ps.lLeftMargin, row.left);
    EXPECT_EQ(ps.lTopMargin, row.top);
    EXPECT_EQ(ps.lPrintWidth, row.printW);
    EXPECT_EQ(ps.lPrintHeight, row.printH);
    EXPECT_EQ(ps.lPaper, row.paperId);
    EXPECT_EQ(ps.lOutputPaper, row.outputId);
    EXPECT_EQ(ps.lZoomX, ps.lZoomY);
    // The drawing surface must be exactly the printable area reported in ulHorzRes and ulVertRes.
    SURFOBJ* so = QvEngSurface(dc);
    EXPECT_EQ(so->sizlBitmap.cx, (LONG)row.horzRes);
    EXPECT_EQ(so->sizlBitmap.cy, (LONG)row.vertRes);
    QvEngDeleteDC(dc);
  }
}

TEST_F(Geometry, TheStoredHalftoneRecordCountsOnlyAtItsExactSize) {
  Install(1);
  Devmode d = Make([](Devmode& m) {
    m.priv()->wGraphicsFlags |= 0x2;
    m.dm.dmPrintQuality = -4;
  });
  // Each case stores a halftone record of the given length in the printer data. A record is used
  // only at exactly 132 bytes. Any other length falls back to pattern 7, no device dpi and red
  // gamma 12500.
  struct Case {
    DWORD bytes;
    DWORD pattern;
    ULONG wantPattern;
    ULONG wantDpi;
  } cases[] = {
      {132, 3, 3, 77},   // taken
      {132, 20, 5, 77},  // a pattern size above 15 becomes 5
      {131, 3, 7, 0},    // too short: the defaults
      {133, 3, 7, 0},    // too long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " " << c.pattern);
    std::vector<BYTE> rec(c.bytes, 0);
    DEVHTINFO ht{};
    ht.HTPatternSize = c.pattern;
    ht.DevPelsDPI = 77;
    ht.ColorInfo.RedGamma = 20000;
    // memcpy copies at most the record length, so a short record truncates the structure and a
    // long one is zero-padded after it.
    std::memcpy(rec.data(), &ht, std::min<size_t>(sizeof ht, rec.size()));
    // Each case overwrites the same printer-data value before opening a DC, so every Open reads
    // the record just written.
    HANDLE admin = OpenForAdmin(name_.c_str());
    ASSERT_NE(admin, nullptr);
    ASSERT_EQ(SetPrinterDataW(admin, const_cast<LPWSTR>(u"QVCurDevHTInfo"), REG_BINARY, rec.data(), c.bytes),
              ERROR_SUCCESS);
    ClosePrinter(admin);
    QvDC* dc = Open(&d);
    ASSERT_NE(dc, nullptr);
    const GDIINFO& gi = *QvEngGdiInfo(dc);
    EXPECT_EQ(gi.ulHTPatternSize, c.wantPattern);
    EXPECT_EQ(gi.ulDevicePelsDPI, c.wantDpi);
    EXPECT_EQ(gi.ciDevice.RedGamma, c.wantDpi ? 20000 : 12500);
    // The dither cell grows with the pattern size in steps of two: pattern 3 gives 2 + 1 * 2 = 4,
    // pattern 5 gives 6 and pattern 7 gives 8.
    USHORT cell = (USHORT)(2 + (c.wantPattern / 2) * 2);
    EXPECT_EQ(QvEngDevInfo(dc)->cxDither, cell);
    QvEngDeleteDC(dc);
  }
}

TEST_F(Geometry, DeviceFlagsAndJobSettingsFollowTheDeviceMode) {
  Install(4);
  Devmode d = Make([](Devmode& m) {
    m.priv()->wGraphicsFlags |= 0x2 | 0x1 | 0x40 | 0x800;  // raster, compression, path commands, no halftone
    m.priv()->wLayoutFlags |= 0x10;                        // no path hooks
    m.dm.dmCopies = 3;
  });
  QvDC* dc = Open(&d);
  ASSERT_NE(dc, nullptr);
  PDEV* p = (PDEV*)QvEngPdev(dc);
  const WORD px0 = d.priv()->wGraphicsFlags;
  // Expected device flags are derived from the model record's flag words rather than fixed, so the
  // checks hold for whatever model 4 declares.
  const ModelRecord* m = settings_.pModel;
  EXPECT_EQ((p->ulDevFlags & QV_DEV_COMPRESS) != 0, (px0 & 0x1) != 0);
  EXPECT_EQ((p->ulDevFlags & QV_DEV_PATHCMD) != 0, (px0 & 0x40) != 0);
  EXPECT_TRUE(p->ulDevFlags & QV_DEV_NOPATHHOOKS);
  EXPECT_EQ((p->ulDevFlags & QV_DEV_KMC) != 0, (m->wFlags76 & 0x2) != 0);
  EXPECT_EQ((p->ulDevFlags & QV_DEV_NEWGEN) != 0, (m->wFlags76 & 0x200) != 0);
  EXPECT_EQ((p->ulDevFlags & QV_DEV_MANUALFEED) != 0, (m->wFlags76 & 0x8000) != 0);
  EXPECT_EQ((p->ulDevFlags & QV_DEV_OFFSETSTACK) != 0, (m->wFlags78 & 0x4) != 0);
  // Compact output needs all three conditions together: compression on in the device mode, bit
  // 0x8000 of the model's wFlags78, and no overlay.
  EXPECT_EQ((p->ulDevFlags & QV_DEV_COMPACT) != 0, (px0 & 0x1) && (m->wFlags78 & 0x8000) && !d.priv()->dwOverlayOn);
  EXPECT_EQ((p->font.ulFlags & QV_FONT_COMPRESS) != 0, (px0 & 0x1) != 0);
  // The miter limit is taken from bit 9 of wFlags78, so it is only ever 0 or 1.
  EXPECT_EQ(p->state.lMiterLimit, (m->wFlags78 >> 9) & 1);
  EXPECT_EQ(QvEngDevInfo(dc)->flGraphicsCaps & GCAPS_WINDINGFILL, (px0 & 0x40) ? (ULONG)GCAPS_WINDINGFILL : 0u);
  // The colour adjustment is the default one when halftoning is off.
  if (px0 & 0x800) {
    EXPECT_EQ(p->ca.caRedGamma, 10000);
    EXPECT_EQ(p->ca.caSize, sizeof(COLORADJUSTMENT));
    EXPECT_EQ(p->ca.caReferenceWhite, 10000);
  }
  const PageSettings& ps = p->page;
  EXPECT_EQ(ps.lCopies, d.dm.dmCopies);
  EXPECT_EQ(ps.lBaseResX, 600);
  EXPECT_EQ(ps.lGrayLevels, 101);
  // Page settings copy the copy count and memory from their sources, while base resolution and
  // gray levels are fixed at 600 and 101 here.
  EXPECT_EQ(ps.ulMemory, settings_.property.dwMemory);
  EXPECT_EQ(ps.asRanges[QV_RANGE_TOP + 1], m->sTopMax);
  EXPECT_EQ(ps.asRanges[QV_RANGE_BACK + 2], (SHORT)m->wBackStep);
  EXPECT_EQ(ps.ulNoHalftone, (px0 >> 11) & 1u);
  // After Open the output channel is still closed but already bound to the DC's printer handle.
  EXPECT_EQ(p->chnl.lState, QV_CHNL_CLOSED);
  EXPECT_EQ(p->chnl.hPrinter, QvEngPrinter(dc));
  SURFOBJ* so = QvEngSurface(dc);
  FLONG hooks = 0;
  QvEngSurfaceInfo(so->hsurf, &hooks, nullptr, nullptr);
  EXPECT_EQ(hooks, 0xBu);  // raster mode: the path flag plays no part
  QvEngDeleteDC(dc);
}

TEST_F(Geometry, AFormTheModelDoesNotListPrintsAsTheUserSize) {
  Install(1);
  // The form is given in thousandths of a millimetre, 200 x 250 mm, with its whole area imageable.
  FORM_INFO_1W f{};
  std::u16string name = u"Custom 200 x 250";
  f.Flags = FORM_USER;
  f.pName = name.data();
  f.Size = {200000, 250000};
  f.ImageableArea = {0, 0, 200000, 250000};
  HANDLE server = nullptr;
  PRINTER_DEFAULTSW pd{nullptr, nullptr, SERVER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, &pd));
  ASSERT_TRUE(AddFormW(server, 1, (LPBYTE)&f));
  ClosePrinter(server);
  // The settings are reloaded after AddFormW so that their form list includes the new spooler form
  // and QVGetFormId can find it.
  QVFreePrinterSettings(&settings_);
  ASSERT_TRUE(QVLoadPrinterSettings(QvTestResourceModule(), printer_, &settings_));
  WORD formId = QVGetFormId(settings_.pForms, name.c_str());
  ASSERT_GE(formId, QV_FORM_SPOOLER);
  Devmode d = Make([&](Devmode& m) {
    m.priv()->wGraphicsFlags |= 0x2;
    m.dm.dmPaperSize = (SHORT)formId;
    // The name field is zeroed first and the UTF-16 text copied without its terminator, so the
    // zero fill terminates it. The 16-character name fits the field.
    std::memset(m.dm.dmFormName, 0, sizeof m.dm.dmFormName);
    std::memcpy(m.dm.dmFormName, name.c_str(), name.size() * 2);
    m.dm.dmPrintQuality = -4;
    m.dm.dmOrientation = 1;
  });
  ASSERT_EQ(d.dm.dmPaperSize, (SHORT)formId);
  QvDC* dc = Open(&d);
  ASSERT_NE(dc, nullptr);
  const PageSettings& ps = ((PDEV*)QvEngPdev(dc))->page;
  // 2000 x 2500 (0.1 mm) at 600 dpi, rounded: 4724 x 5906 dots less 120-dot margins.
  EXPECT_EQ(ps.lPageWidth, 4724);
  EXPECT_EQ(ps.lPageHeight, 5906);
  EXPECT_EQ(QvEngGdiInfo(dc)->ulHorzRes, 4724u - 240);
  EXPECT_EQ(QvEngGdiInfo(dc)->ulVertRes, 5906u - 240);
  // Although the paper id is the spooler form's id, the page reports the generic user-size paper
  // because the model lists no such form.
  EXPECT_EQ(ps.lPaper, QV_PAPER_USER);
  QvEngDeleteDC(dc);
}

}  // namespace
}  // namespace qvtest
