// The engine's driver road with the fake graphics DLL: the version and entry-table checks,
// the order of the enable, document and disable calls, banding and journals, reset, failing
// allocations at every step, and the spooler's part of the road.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/engine/dc.h"
#include "platform/platform.h"
#include "tests/engine/fakedrv.h"

namespace {

// Tests drive a fake graphics driver DLL through the engine: loading it, checking its version and
// entry table, and calling its enable, document, banding, reset and disable entries. The fake
// writes each call it receives into a log, and the tests compare that log with the expected order.
// Each call to the fake's setup hands it the fixture's FakeConfig and starts a fresh log, so a
// test calls setup just before the step it wants to inspect. Engine and fake object counts are
// taken in SetUp and must match again after every case. The spooler fixture installs copies of the
// fake as printer drivers for both engine builds and checks which copy each build loads.
QvEngCounts Counts() {
  QvEngCounts c{};
  QvEngGetCounts(&c);
  return c;
}

// Holds the fake DLL loaded at a path and reaches its controls.
struct Fake {
  // Handle of the loaded copy; the spooler tests compare it with the module the engine loaded.
  HMODULE module = nullptr;
  PFN_FakeSetup setup = nullptr;
  PFN_FakeLog log = nullptr;
  PFN_FakeLive live = nullptr;
  // Returns true only when the DLL loads and exports all three controls.
  bool Load(const std::u16string& path) {
    // The build's own file by its host path; a copy in the root by its Windows path.
    module = path[0] == u'/' ? QvPlatformLoadHostLibrary(std::string(path.begin(), path.end()).c_str())
                             : LoadLibraryW(path.c_str());
    // A failed load leaves the three control pointers as they were.
    if (!module) return false;
    setup = (PFN_FakeSetup)GetProcAddress(module, "FakeSetup");
    log = (PFN_FakeLog)GetProcAddress(module, "FakeLog");
    live = (PFN_FakeLive)GetProcAddress(module, "FakeLive");
    return setup && log && live;
  }
  // Clearing the handle makes a second Unload do nothing.
  void Unload() {
    if (module) FreeLibrary(module);
    module = nullptr;
  }
};

// Widens each byte to one UTF-16 unit, which is only right for the plain ASCII paths built here.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
const std::u16string kFakePath = Wide(std::string(QV_BIN_DIR) + "/FAKEDRV.DLL");

// Nothing of the engine or of the fake is left behind.
void ExpectNothingLeft(const Fake& fake, const QvEngCounts& before) {
  QvEngCounts c = Counts();
  EXPECT_EQ(c.surfaces, before.surfaces);
  EXPECT_EQ(c.lockedSurfaces, before.lockedSurfaces);
  EXPECT_EQ(c.palettes, before.palettes);
  EXPECT_EQ(c.semaphores, before.semaphores);
  EXPECT_EQ(c.memBlocks, before.memBlocks);
  EXPECT_EQ(c.userMemBlocks, before.userMemBlocks);
  EXPECT_EQ(c.devices, before.devices);
  EXPECT_EQ(c.dcs, before.dcs);
  EXPECT_EQ(c.drivers, before.drivers);
  // live() is the fake's own count.
  EXPECT_EQ(fake.live(), 0);
}

class EngineRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts are taken before the fake loads, so objects from earlier tests are not blamed on this
    // one.
    before_ = Counts();
    ASSERT_TRUE(fake_.Load(kFakePath)) << QvPlatformLastMessage();
    cfg_ = FakeDefaults();
  }
  void TearDown() override {
    // Fault injection and the bitmap limit are turned off before the leak check, even when a test
    // stopped early at an ASSERT.
    QvPlatformFailAllocAfter(-1);
    QvEngSetBitmapLimit(0);
    ExpectNothingLeft(fake_, before_);
    // Detaches the fixture's config from the fake before its DLL is freed.
    fake_.setup(nullptr);
    fake_.Unload();
  }
  QvDC* Open(ULONG engine = QV_ENGINE_NT40, const DEVMODEW* dm = nullptr) {
    // Setup comes first so the log holds only this creation and the fake reads the current cfg_.
    fake_.setup(&cfg_);
    return QvEngCreateDCForDriver(kFakePath.c_str(), u"VRL", nullptr, engine, dm);
  }
  std::string Log() const { return fake_.log(); }
  Fake fake_;
  FakeConfig cfg_{};
  QvEngCounts before_{};
};

TEST_F(EngineRoad, EnableDocumentAndDisableInTheEnginesOrder) {
  // Runs the same road for both engine builds; each pass must clean up before the next one starts.
  for (ULONG engine : {QV_ENGINE_NT40, QV_ENGINE_NT35}) {
    SCOPED_TRACE(engine);
    QvDC* dc = Open(engine);
    ASSERT_NE(dc, nullptr) << QvEngLastFailure() << " " << Log();
    // The first EnableDriver argument is the engine version in decimal: 131072 is 0x20000 and
    // 65538 is 0x10002.
    std::string sizes = engine == QV_ENGINE_NT40 ? "131072,16" : "65538,16";
    EXPECT_EQ(Log(), "EnableDriver(" + sizes +
                         ") EnablePDEV(caps=264,devinfo=296,patterns=6,dm=none,name=VRL,printer=no) "
                         "CompletePDEV EnableSurface");
    EXPECT_EQ(QvEngDriverVersion(dc), engine);
    // The records the driver filled are kept whole.
    ASSERT_NE(QvEngGdiInfo(dc), nullptr);
    EXPECT_EQ(QvEngGdiInfo(dc)->ulHorzRes, 1000u);
    EXPECT_EQ(QvEngGdiInfo(dc)->ulBltAlignment, 0xB1u);
    ULONG mode = 0;
    // With no buffer and a count of 0, the call gives no colours but still reports the palette's
    // mode.
    EXPECT_EQ(QvEngPaletteColors(QvEngDevInfo(dc)->hpalDefault, &mode, nullptr, 0), 0);
    EXPECT_EQ(mode, PAL_RGB);
    // The surface is tied to the device with the driver's hooks.
    SURFOBJ* so = QvEngSurface(dc);
    ASSERT_NE(so, nullptr);
    FLONG hooks = 0;
    HDEV hdev = nullptr;
    // The last argument, left null here, receives the banding flag in the banding test.
    EXPECT_TRUE(QvEngSurfaceInfo(so->hsurf, &hooks, &hdev, nullptr));
    EXPECT_EQ(hooks, 0x4EBu);
    EXPECT_EQ(hdev, QvEngDevice(dc));
    EXPECT_EQ(so->dhpdev, QvEngPdev(dc));
    EXPECT_EQ(so->iType, STYPE_DEVICE);

    // Restarts the log so that only the document calls are compared.
    fake_.setup(&cfg_);
    ASSERT_TRUE(QvEngStartDoc(dc, u"letter", nullptr));
    DWORD job = QvEngJobId(dc);
    ASSERT_TRUE(QvEngStartPage(dc));
    ASSERT_TRUE(QvEngEndPage(dc));
    ASSERT_TRUE(QvEngStartPage(dc));
    ASSERT_TRUE(QvEngEndDoc(dc));  // ends the open page first
    EXPECT_EQ(Log(), "StartDoc(letter," + std::to_string(job) +
                         ") StartPage SendPage StartPage SendPage EndDoc(0)");
    // The escape is passed through to the driver, and the fake's answer comes back unchanged.
    EXPECT_EQ(QvEngEscape(dc, 20, 0, nullptr, 10, nullptr), 1020u);

    fake_.setup(&cfg_);
    // Disabling runs in the reverse of the enable order.
    QvEngDeleteDC(dc);
    EXPECT_EQ(Log(), "DisableSurface DisablePDEV DisableDriver");
    ExpectNothingLeft(fake_, before_);
  }
}

TEST_F(EngineRoad, VersionsTheEngineRunsOrRefuses) {
  // answer is the version the fake reports from EnableDriver. minEngine is the lowest engine
  // version the fake accepts.
  struct Case {
    ULONG engine;
    ULONG answer;
    ULONG minEngine;
    QvEngFailure want;
  } cases[] = {
      {QV_ENGINE_NT40, 0x20000, 0, QV_ENG_OK},
      {QV_ENGINE_NT40, 0x10002, 0, QV_ENG_OK},         // an NT 3.51 driver runs on NT 4.0
      {QV_ENGINE_NT35, 0x20000, 0, QV_ENG_VERSION},    // but not the other way round
      {QV_ENGINE_NT40, 0x10001, 0, QV_ENG_VERSION},    // too old for either
      {QV_ENGINE_NT40, 0x30000, 0, QV_ENG_VERSION},    // newer than the engine
      {QV_ENGINE_NT35, 0, 0x20000, QV_ENG_ENABLE_DRIVER},  // the driver refuses the engine
  };
  // Accepted versions run from 0x10002 up to the engine's own version, so NT35 accepts only
  // 0x10002.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.engine << " " << c.answer);
    cfg_.answerVersion = c.answer;
    cfg_.minEngine = c.minEngine;
    QvDC* dc = Open(c.engine);
    EXPECT_EQ(QvEngLastFailure(), c.want);
    if (c.want == QV_ENG_OK) {
      ASSERT_NE(dc, nullptr);
      EXPECT_EQ(QvEngDriverVersion(dc), c.answer);
      QvEngDeleteDC(dc);
    } else {
      // EnablePDEV never runs after a refused version.
      EXPECT_EQ(dc, nullptr);
      // A driver that enabled itself is disabled again; a refusing one is not.
      std::string log = Log();
      EXPECT_EQ(log.find("EnablePDEV"), std::string::npos);
      // After a version refusal the engine calls DisableDriver because EnableDriver succeeded.
      // When the driver's own EnableDriver fails, there is nothing to disable.
      EXPECT_EQ(log.find("DisableDriver") != std::string::npos, c.want == QV_ENG_VERSION) << log;
    }
    ExpectNothingLeft(fake_, before_);
  }
  // 0x30000 is not an engine build this code knows, so the call itself is rejected.
  EXPECT_EQ(QvEngCreateDCForDriver(kFakePath.c_str(), u"VRL", nullptr, 0x30000, nullptr), nullptr);
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_BAD_CALL);
}

TEST_F(EngineRoad, AnEntryTableWithoutAMandatoryEntryIsRefused) {
  // Each of these five entries is mandatory. Leaving out any one of them fails the open even
  // though EnableDriver succeeded, so DisableDriver must still follow.
  for (LONG index : {INDEX_DrvEnablePDEV, INDEX_DrvCompletePDEV, INDEX_DrvDisablePDEV, INDEX_DrvEnableSurface,
                     INDEX_DrvDisableSurface}) {
    cfg_.omitIndex = index;
    EXPECT_EQ(Open(), nullptr) << index;
    EXPECT_EQ(QvEngLastFailure(), QV_ENG_ENTRY_TABLE);
    EXPECT_NE(Log().find("DisableDriver"), std::string::npos);
    ExpectNothingLeft(fake_, before_);
  }
  cfg_.omitIndex = -1;
  // An index that appears twice in the table is refused like a missing one.
  cfg_.repeatIndex = INDEX_DrvStartDoc;
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_ENTRY_TABLE);
}

TEST_F(EngineRoad, AMissingOptionalEntryFailsOnlyItsCall) {
  // StartDoc is optional: the DC opens, and only StartDoc fails.
  cfg_.omitIndex = INDEX_DrvStartDoc;
  QvDC* dc = Open();
  ASSERT_NE(dc, nullptr);
  EXPECT_FALSE(QvEngStartDoc(dc, u"x", nullptr));
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_NO_ENTRY);
  // The failed StartDoc opened no document, so StartPage is a call out of order.
  EXPECT_FALSE(QvEngStartPage(dc));  // no document
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_BAD_CALL);
  QvEngDeleteDC(dc);

  cfg_.omitIndex = INDEX_DrvResetPDEV;
  dc = Open();
  ASSERT_NE(dc, nullptr);
  EXPECT_FALSE(QvEngResetDC(dc, nullptr));
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_NO_ENTRY);
  QvEngDeleteDC(dc);
}

TEST_F(EngineRoad, DisableDriverFromTheTable) {
  // The fake also lists DisableDriver in its entry table. The engine must call it only once, not
  // once from the table and again by export.
  cfg_.tableDisable = TRUE;
  QvDC* dc = Open();
  ASSERT_NE(dc, nullptr);
  fake_.setup(&cfg_);
  QvEngDeleteDC(dc);
  EXPECT_EQ(Log(), "DisableSurface DisablePDEV DisableDriver");  // called once
}

TEST_F(EngineRoad, EnableFailuresUndoWhatWasDone) {
  struct Case {
    void (*set)(FakeConfig&);
    QvEngFailure want;
    const char* log;
  } cases[] = {
      {[](FakeConfig& c) { c.failEnablePdev = TRUE; }, QV_ENG_ENABLE_PDEV, " DisableDriver"},
      {[](FakeConfig& c) { c.noPalette = TRUE; }, QV_ENG_NO_PALETTE, " DisablePDEV DisableDriver"},
      {[](FakeConfig& c) { c.failEnableSurface = TRUE; }, QV_ENG_ENABLE_SURFACE,
       " CompletePDEV EnableSurface DisablePDEV DisableDriver"},
      {[](FakeConfig& c) { c.foreignSurface = TRUE; }, QV_ENG_ENABLE_SURFACE,
       " CompletePDEV EnableSurface DisableSurface DisablePDEV DisableDriver"},
  };
  for (const Case& c : cases) {
    cfg_ = FakeDefaults();
    c.set(cfg_);
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(QvEngLastFailure(), c.want);
    std::string log = Log();
    // Cuts the log after the closing parenthesis of the EnablePDEV record. For example,
    // "EnableDriver(..) EnablePDEV(..) DisableDriver" leaves " DisableDriver", with its leading
    // space.
    std::string tail = log.substr(log.find(')', log.find("EnablePDEV")) + 1);
    EXPECT_EQ(tail, c.log) << log;
    ExpectNothingLeft(fake_, before_);
  }
}

TEST_F(EngineRoad, RasterPageBitmapIsErasedToWhiteAtEachPage) {
  // A raster fake returns an engine bitmap as its surface instead of a device surface.
  cfg_.surface = FAKE_RASTER;
  // At 1 bit per pixel, 100 pixels need 13 bytes per row, padded to 16.
  cfg_.width = 100;  // 13 bytes of pixels in each 16-byte scan line
  cfg_.height = 30;
  QvDC* dc = Open();
  ASSERT_NE(dc, nullptr);
  SURFOBJ* so = QvEngSurface(dc);
  EXPECT_EQ(so->iType, STYPE_BITMAP);
  EXPECT_EQ(so->iBitmapFormat, BMF_1BPP);
  EXPECT_EQ(so->lDelta, 16);
  // Scan0 at the start of the bits means rows run top-down with a positive stride.
  EXPECT_EQ(so->pvScan0, so->pvBits);
  FLONG hooks = 0;
  QvEngSurfaceInfo(so->hsurf, &hooks, nullptr, nullptr);
  EXPECT_EQ(hooks, 0xBu);
  fake_.setup(&cfg_);
  ASSERT_TRUE(QvEngStartDoc(dc, nullptr, nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  ASSERT_TRUE(QvEngEndPage(dc));
  ASSERT_TRUE(QvEngEndDoc(dc));
  // The erase fills the 12 whole bytes of each row (and a part of the 13th).
  EXPECT_NE(Log().find("SendPage(white=360)"), std::string::npos) << Log();
  // A null document name reaches the driver as an empty name.
  EXPECT_NE(Log().find("StartDoc(,"), std::string::npos);
  QvEngDeleteDC(dc);
}

TEST_F(EngineRoad, APageThatDoesNotFitIsBandedOnNt40) {
  cfg_.surface = FAKE_RASTER;
  // 64 pixels at 1 bit per pixel make 8 bytes per row, so the 100-row page needs 800 bytes.
  cfg_.width = 64;
  cfg_.height = 100;
  // 240 bytes allows 30 rows; the tested result is 25-row bands, which tile the 100 rows in four.
  QvEngSetBitmapLimit(8 * 30);  // 30 rows of 8 bytes: bands of 25 rows
  QvDC* dc = Open();
  ASSERT_NE(dc, nullptr) << Log();
  BOOL banding = FALSE;
  FLONG hooks = 0;
  QvEngSurfaceInfo(QvEngSurface(dc)->hsurf, &hooks, nullptr, &banding);
  EXPECT_TRUE(banding);
  // While banding, only the text-out hook stays set.
  EXPECT_EQ(hooks, (FLONG)HOOK_TEXTOUT);
  EXPECT_EQ(QvEngSurface(dc)->sizlBitmap.cy, 25);
  fake_.setup(&cfg_);
  ASSERT_TRUE(QvEngStartDoc(dc, u"d", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  ASSERT_TRUE(QvEngEndPage(dc));
  // Each NextBand record gives the band's top row, and the page ends once 75 + 25 reaches 100.
  EXPECT_EQ(Log().substr(Log().find("StartPage")),
            "StartPage StartBanding NextBand(0) NextBand(25) NextBand(50) NextBand(75)");
  ASSERT_TRUE(QvEngEndDoc(dc));
  QvEngDeleteDC(dc);

  // A driver whose bands never reach the end of the page is stopped.
  cfg_.loopBands = TRUE;
  // This Open also restarts the log, so the EndDoc(1) check below sees only this document.
  dc = Open();
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(QvEngStartDoc(dc, u"d", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  EXPECT_FALSE(QvEngEndPage(dc));
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_BANDING);
  // A document with a failed page ends aborted, not printed.
  EXPECT_FALSE(QvEngEndDoc(dc));
  EXPECT_NE(Log().find("EndDoc(1)"), std::string::npos) << Log();
  QvEngDeleteDC(dc);
}

TEST_F(EngineRoad, APageThatDoesNotFitIsJournaledOnNt35) {
  // On NT35 a page too big for the limit is recorded as a journal instead of being banded.
  cfg_.surface = FAKE_JOURNAL;
  cfg_.width = 64;
  cfg_.height = 100;
  QvEngSetBitmapLimit(8 * 30);
  QvDC* dc = Open(QV_ENGINE_NT35);
  ASSERT_NE(dc, nullptr) << Log();
  EXPECT_EQ(QvEngSurface(dc)->iType, STYPE_JOURNAL);
  fake_.setup(&cfg_);
  ASSERT_TRUE(QvEngStartDoc(dc, u"d", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  ASSERT_TRUE(QvEngEndPage(dc));
  // The white erase recorded at the page start covers the first band only (the band's height).
  EXPECT_NE(Log().find("SendPage(journal,200,0,0,0)"), std::string::npos) << Log();
  ASSERT_TRUE(QvEngEndDoc(dc));
  QvEngDeleteDC(dc);
}

TEST_F(EngineRoad, ResetBetweenPagesReplacesThePdev) {
  QvDC* dc = Open();
  ASSERT_NE(dc, nullptr);
  DHPDEV first = QvEngPdev(dc);
  ASSERT_TRUE(QvEngStartDoc(dc, u"d", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  // ResetDC is accepted only between pages, and this refusal leaves the document open.
  EXPECT_FALSE(QvEngResetDC(dc, nullptr));  // not inside a page
  ASSERT_TRUE(QvEngEndPage(dc));
  fake_.setup(&cfg_);
  // The log shows the order: the new PDEV is enabled and completed, and ResetPDEV gets old and
  // new. Then the old surface and PDEV are disabled, and the new surface is enabled.
  ASSERT_TRUE(QvEngResetDC(dc, nullptr));
  // Inside the document the new PDEV joins the job with its name and id.
  DWORD job = QvEngJobId(dc);
  EXPECT_EQ(Log(),
            "EnablePDEV(caps=264,devinfo=296,patterns=6,dm=none,name=VRL,printer=no) CompletePDEV ResetPDEV "
            "DisableSurface DisablePDEV EnableSurface StartDoc(d," + std::to_string(job) + ")");
  // The surface must point at the new PDEV, not the freed one.
  EXPECT_NE(QvEngPdev(dc), first);
  EXPECT_EQ(QvEngSurface(dc)->dhpdev, QvEngPdev(dc));
  // The document goes on.
  ASSERT_TRUE(QvEngStartPage(dc));
  ASSERT_TRUE(QvEngEndDoc(dc));

  // A refused reset keeps the old PDEV.
  cfg_.failResetPdev = TRUE;
  fake_.setup(&cfg_);
  DHPDEV kept = QvEngPdev(dc);
  EXPECT_FALSE(QvEngResetDC(dc, nullptr));
  EXPECT_EQ(QvEngPdev(dc), kept);
  // The new PDEV the driver refused is disabled again, and the old surface is not touched.
  EXPECT_EQ(Log().substr(Log().find("ResetPDEV")), "ResetPDEV DisablePDEV");
  QvEngDeleteDC(dc);
}

TEST_F(EngineRoad, AResetWhoseSurfaceFailsLeavesADeadDc) {
  QvDC* dc = Open();
  ASSERT_NE(dc, nullptr);
  // The new PDEV is already in place and the old one is gone when EnableSurface fails. The DC
  // keeps neither and is left dead.
  cfg_.failEnableSurface = TRUE;
  fake_.setup(&cfg_);
  EXPECT_FALSE(QvEngResetDC(dc, nullptr));
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_ENABLE_SURFACE);
  EXPECT_EQ(QvEngPdev(dc), nullptr);
  EXPECT_EQ(QvEngGdiInfo(dc), nullptr);
  // A dead DC refuses document calls but can still be deleted without leaks.
  EXPECT_FALSE(QvEngStartDoc(dc, u"d", nullptr));
  QvEngDeleteDC(dc);
}

TEST_F(EngineRoad, TheDeviceModeIsHandedOverAsACopy) {
  // The private bytes follow the public record directly, as a DEVMODE with driver extra data is
  // laid out.
  struct {
    DEVMODEW pub;
    BYTE priv[40];
  } dm{};
  dm.pub.dmSize = sizeof(DEVMODEW);
  dm.pub.dmDriverExtra = sizeof dm.priv;
  dm.priv[39] = 0x5A;
  QvDC* dc = Open(QV_ENGINE_NT40, &dm.pub);
  ASSERT_NE(dc, nullptr);
  // 260 is the 220-byte DEVMODEW plus its 40 private bytes, so the copy carries the driver data
  // too.
  EXPECT_NE(Log().find("dm=260,"), std::string::npos) << Log();
  QvEngDeleteDC(dc);
}

TEST_F(EngineRoad, DeletingADcWithAnOpenDocumentAbortsIt) {
  QvDC* dc = Open();
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(QvEngStartDoc(dc, u"d", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  fake_.setup(&cfg_);
  QvEngDeleteDC(dc);
  // The open page and document are ended with the abort flag before the driver is torn down.
  EXPECT_EQ(Log(), "EndDoc(1) DisableSurface DisablePDEV DisableDriver");
  QvEngDeleteDC(dc);  // a second delete of the same pointer is ignored
  // The deleted pointer is no longer recognised, so queries on it return null.
  EXPECT_EQ(QvEngSurface(dc), nullptr);
}

TEST_F(EngineRoad, OneEnableDriverServesEveryDcOfTheModule) {
  QvDC* a = Open();
  fake_.setup(&cfg_);
  // A second DC on the same module reuses the enabled driver, so the fresh log has no
  // EnableDriver.
  QvDC* b = QvEngCreateDCForDriver(kFakePath.c_str(), u"VRL", nullptr, QV_ENGINE_NT40, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Log().find("EnableDriver"), std::string::npos);
  EXPECT_EQ(Counts().drivers, before_.drivers + 1);
  fake_.setup(&cfg_);
  QvEngDeleteDC(a);
  // DisableDriver waits for the last DC of the module.
  EXPECT_EQ(Log(), "DisableSurface DisablePDEV");
  QvEngDeleteDC(b);
  EXPECT_EQ(Log(), "DisableSurface DisablePDEV DisableSurface DisablePDEV DisableDriver");
}

TEST_F(EngineRoad, FontQueriesReachTheDriver) {
  QvDC* dc = Open();
  ASSERT_NE(dc, nullptr);
  PIFIMETRICS ifi = QvEngQueryFont(dc, 1);
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
  // Font ids the fake does not serve give null.
  EXPECT_EQ(QvEngQueryFont(dc, 2), nullptr);
  EXPECT_EQ(QvEngQueryFontTree(dc, 1, QFT_GLYPHSET), nullptr);  // the fake has no such entry
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_NO_ENTRY);
  QvEngDeleteDC(dc);
}

// Every allocation of the road, the engine's and those the driver asks of the engine, fails
// in turn; each failure is reported and leaves nothing behind.
TEST_F(EngineRoad, FailingAllocationsAtEveryStep) {
  // Every surface kind meets both engine builds; the bitmap limit forces banding or journals for
  // the two bitmap kinds.
  for (FakeSurfaceKind kind : {FAKE_DEVICE, FAKE_RASTER, FAKE_JOURNAL}) {
    for (ULONG engine : {QV_ENGINE_NT40, QV_ENGINE_NT35}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " engine " << std::hex << engine);
      cfg_ = FakeDefaults();
      cfg_.surface = kind;
      cfg_.width = 64;
      cfg_.height = 100;
      if (kind != FAKE_DEVICE) QvEngSetBitmapLimit(8 * 30);
      bool done = false;
      int failures = 0;
      // n is the number of allocations allowed before the next one fails. Raising it moves the
      // failure one step further each time, until creation succeeds. The limit of 200 stops a road
      // that never completes.
      for (int n = 0; n < 200 && !done; ++n) {
        fake_.setup(&cfg_);
        QvPlatformFailAllocAfter(n);
        QvDC* dc = QvEngCreateDCForDriver(kFakePath.c_str(), u"VRL", nullptr, engine, nullptr);
        // Injection is off again before DeleteDC, so the teardown of a created DC cannot fail.
        QvPlatformFailAllocAfter(-1);
        if (dc) {
          done = true;
          QvEngDeleteDC(dc);
        } else {
          ++failures;
          QvEngFailure f = QvEngLastFailure();
          // An allocation failure may be reported as NO_MEMORY, or as the failure of the step
          // whose allocation failed.
          EXPECT_TRUE(f == QV_ENG_NO_MEMORY || f == QV_ENG_ENABLE_DRIVER || f == QV_ENG_ENABLE_PDEV ||
                      f == QV_ENG_ENABLE_SURFACE)
              << n << ": " << f;
        }
        ExpectNothingLeft(fake_, before_);
      }
      EXPECT_TRUE(done);
      // Fewer than five failing steps would mean that most allocations of the road were never
      // reached.
      EXPECT_GE(failures, 5);
      // Cleared here so the next combination starts without a limit.
      QvEngSetBitmapLimit(0);
    }
  }
}

// ---- The spooler's part: the printer's driver path chosen for each engine build.
class EngineSpoolerRoad : public ::testing::Test {
 protected:
  // The version 2 driver sits in the "2" subdirectory; the version 1 driver sits in the directory
  // above it.
  static constexpr const char* kDir40 = "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\";
  static constexpr const char* kDir35 = "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\";

  void SetUp() override {
    before_ = Counts();
    ASSERT_TRUE(QvPlatformOpenTempRoot()) << QvPlatformLastMessage();
    // Both versions are registered under one driver name, so the engine must choose the directory
    // by its own build.
    for (const auto& [version, dir] : {std::pair<DWORD, const char*>{2, kDir40}, {1, kDir35}}) {
      std::string draw = std::string(dir) + "FAKEDRV.DLL";
      std::string prop = std::string(dir) + "FAKEUI.DLL";
      char host[1024];
      // Maps the Windows path to the host path inside the temporary root, so the copy lands where
      // the spooler will look.
      ASSERT_TRUE(QvPlatformMapPath(draw.c_str(), host, sizeof host));
      std::filesystem::create_directories(std::filesystem::path(host).parent_path());
      // The same DLL serves as both the drawing file and the config file.
      std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/FAKEDRV.DLL", host);
      ASSERT_TRUE(QvPlatformMapPath(prop.c_str(), host, sizeof host));
      std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/FAKEDRV.DLL", host);
      std::u16string wdraw = Wide(draw), wprop = Wide(prop);
      DRIVER_INFO_2W di{};
      di.cVersion = version;
      di.pName = const_cast<LPWSTR>(u"Fake Printer");
      di.pEnvironment = const_cast<LPWSTR>(u"Windows NT x86");
      di.pDriverPath = wdraw.data();
      di.pDataFile = wdraw.data();
      di.pConfigFile = wprop.data();
      ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, (LPBYTE)&di)) << GetLastError();
    }
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = const_cast<LPWSTR>(u"Fake 1");
    pi.pDriverName = const_cast<LPWSTR>(u"Fake Printer");
    pi.pPortName = const_cast<LPWSTR>(u"LPT1:");
    // The printer's handle is not needed beyond creation.
    HANDLE h = AddPrinterW(nullptr, 2, (LPBYTE)&pi);
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
    // Loading the copies by their Windows paths gives the same modules the engine will load, so
    // their logs and handles can be checked.
    ASSERT_TRUE(fake40_.Load(Wide(std::string(kDir40) + "FAKEDRV.DLL"))) << QvPlatformLastMessage();
    ASSERT_TRUE(fake35_.Load(Wide(std::string(kDir35) + "FAKEDRV.DLL"))) << QvPlatformLastMessage();
    // Starts both logs empty and with no config.
    fake40_.setup(nullptr);
    fake35_.setup(nullptr);
  }
  void TearDown() override {
    // Both copies must be idle before they are unloaded and the root is closed.
    ExpectNothingLeft(fake40_, before_);
    ExpectNothingLeft(fake35_, before_);
    fake40_.Unload();
    fake35_.Unload();
    QvPlatformCloseRoot();
  }
  Fake fake40_, fake35_;
  QvEngCounts before_{};
};

TEST_F(EngineSpoolerRoad, EachEngineBuildLoadsItsDriverPath) {
  QvDC* dc40 = QvEngCreateDC(u"Fake 1", QV_ENGINE_NT40, nullptr);
  ASSERT_NE(dc40, nullptr) << QvEngLastFailure() << " " << fake40_.log();
  EXPECT_EQ(QvEngModule(dc40), fake40_.module);
  // The kernel-mode build found its own image through the engine's printer services.
  EXPECT_EQ(std::string(fake40_.log()).find("no-own-image"), std::string::npos);
  // When the DC comes from a printer, the PDEV gets the printer's name and is flagged as a
  // printer.
  EXPECT_NE(std::string(fake40_.log()).find("name=Fake 1,printer=yes"), std::string::npos) << fake40_.log();
  // Opening on NT40 must not touch the NT35 copy at all.
  EXPECT_STREQ(fake35_.log(), "");

  QvDC* dc35 = QvEngCreateDC(u"Fake 1", QV_ENGINE_NT35, nullptr);
  ASSERT_NE(dc35, nullptr) << QvEngLastFailure();
  EXPECT_EQ(QvEngModule(dc35), fake35_.module);
  // The NT35 build hands the 0x10002 version to its own copy.
  EXPECT_NE(std::string(fake35_.log()).find("EnableDriver(65538,16)"), std::string::npos);
  QvEngDeleteDC(dc35);
  QvEngDeleteDC(dc40);

  // A printer name the spooler does not know fails before any driver is loaded.
  EXPECT_EQ(QvEngCreateDC(u"No Such Printer", QV_ENGINE_NT40, nullptr), nullptr);
  EXPECT_EQ(QvEngLastFailure(), QV_ENG_NO_PRINTER);
}

TEST_F(EngineSpoolerRoad, TheDocumentIsASpoolerJob) {
  QvDC* dc = QvEngCreateDC(u"Fake 1", QV_ENGINE_NT40, nullptr);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(QvEngStartDoc(dc, u"report", nullptr));
  DWORD job = QvEngJobId(dc);
  // A spooler job always has a non-zero id.
  EXPECT_GT(job, 0u);
  EXPECT_NE(std::string(fake40_.log()).find("StartDoc(report," + std::to_string(job) + ")"), std::string::npos);
  ASSERT_TRUE(QvEngStartPage(dc));
  ASSERT_TRUE(QvEngEndPage(dc));
  ASSERT_TRUE(QvEngEndDoc(dc));
  // The fake logs write-failed when writing to the job does not succeed.
  EXPECT_EQ(std::string(fake40_.log()).find("write-failed"), std::string::npos);
  std::string spool = QvPlatformLastJobFile();
  ASSERT_FALSE(spool.empty());
  std::string bytes;
  // Reads at most 64 bytes, which is enough for the short marker the fake writes.
  if (FILE* f = std::fopen(spool.c_str(), "rb")) {
    char buf[64];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    bytes.assign(buf, n);
    std::fclose(f);
  }
  // "DOC;" is the data the fake sent through the engine into the job's spool file.
  EXPECT_EQ(bytes, "DOC;");
  QvEngDeleteDC(dc);
}

}  // namespace
