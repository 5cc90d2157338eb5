// The pieces of job and page control on a PDEV of a real printer's settings, writing into a
// memory sink: the layout layer's items and origins, the page end's copies, the printer-state
// setters, the TrueType cache size, the page bitmap's strips and the in-band record writer.
#include <cstring>

#include "render/core/cmdtemplates.h"
#include "render/core/job.h"
#include "render/core/pageimage.h"
#include "tests/render/entry/entry_support.h"

namespace qvtest {
namespace {

// Every hand-over of the channel, kept apart.
struct Sink {
  std::vector<std::string> calls;
  std::string All() const {
    std::string s;
    for (const auto& c : calls) s += c;
    return s;
  }
};
BOOL SinkWrite(PVOID context, const BYTE* bytes, DWORD n, DWORD* written) {
  static_cast<Sink*>(context)->calls.emplace_back((const char*)bytes, n);
  *written = n;
  return TRUE;
}

class PageControl : public ModelPrinterTest {
 protected:
  // A PDEV of model `model`'s working device mode with a change, its channel open on the sink.
  template <class F>
  void Make(int model, F change) {
    Install(model);
    Devmode d = ModelPrinterTest::Make(change);
    pdev_ = (PDEV*)QvSysAlloc(sizeof(PDEV));
    ASSERT_NE(pdev_, nullptr);
    pdev_->ulSignature = QV_PDEV_SIGNATURE;
    pdev_->hModule = QvTestResourceModule();
    ASSERT_TRUE(QVSetPDevice(printer_, pdev_, settings_.pModel, settings_.dwModelSize, &settings_.property, &d.dm,
                             settings_.pForms, settings_.pPaper));
    ASSERT_TRUE(QVAdjustPDevice(printer_, pdev_, settings_.pModel, settings_.dwModelSize, &settings_.property, &d.dm,
                                settings_.pForms, settings_.pPaper));
    QVSetChnlSink(&pdev_->chnl, SinkWrite, &sink_);
    pdev_->chnl.lState = 1;
  }
  void Make(int model) {
    Make(model, [](Devmode&) {});
  }
  void TearDown() override {
    if (pdev_) {
      QVFreeTTCache(&pdev_->ttc);
      QVFreeDashArray(&pdev_->line);
      QvSysFree(pdev_);
    }
    ModelPrinterTest::TearDown();
  }
  std::string Out() {
    QVFlushChnl(&pdev_->chnl);
    std::string s = sink_.All();
    sink_.calls.clear();
    return s;
  }
  PDEV* pdev_ = nullptr;
  Sink sink_;
};

// ---- Job-language items and the SET line

TEST_F(PageControl, TheBindingEdgeAndTheOffsetsOfTheSetLine) {
  Make(1);
  LayoutState& lay = pdev_->layout;
  PageSettings& ps = pdev_->page;
  struct Case {
    ULONG flags, binding, kind;
    LONG orientation, top, left, front, back;
    const char* want;
  } cases[] = {
      {0, 1, 1, DMORIENT_PORTRAIT, 0, 0, 0, 0, " DX=OFF TO=0 LO=0"},
      {0, 0, 1, DMORIENT_PORTRAIT, -150, 200, 0, 0, " DX=OFF TO=-15 LO=20"},
      // Binding on the top edge in portrait: short edge without a layout, long edge with two-up.
      {QV_LAYOUT_DUPLEX, 1, 1, DMORIENT_PORTRAIT, 0, 0, 0, 0, " DX=ON BD=SE TO=0 TB=0 LO=0 LB=0"},
      {QV_LAYOUT_DUPLEX | QV_LAYOUT_ON, 1, 1, DMORIENT_PORTRAIT, 0, 0, 0, 0, " DX=ON BD=LE TO=0 TB=0 LO=0 LB=0"},
      {QV_LAYOUT_DUPLEX | QV_LAYOUT_ON, 1, 3, DMORIENT_PORTRAIT, 0, 0, 0, 0, " DX=ON BD=SE TO=0 TB=0 LO=0 LB=0"},
      {QV_LAYOUT_DUPLEX, 0, 1, DMORIENT_LANDSCAPE, 0, 0, 0, 0, " DX=ON BD=SE LO=0 LB=0 TO=0 TB=0"},
      {QV_LAYOUT_DUPLEX, 0, 1, DMORIENT_PORTRAIT, 0, 0, 0, 0, " DX=ON BD=LE LO=0 LB=0 TO=0 TB=0"},
      // The front margin moves the top offset up to the front maximum (990).
      {QV_LAYOUT_DUPLEX, 1, 1, DMORIENT_PORTRAIT, 300, 50, 800, 400, " DX=ON BD=SE TO=99 TB=-10 LO=5 LB=5"},
      {QV_LAYOUT_DUPLEX, 0, 1, DMORIENT_PORTRAIT, 30, 100, 950, 990, " DX=ON BD=LE LO=99 LB=-89 TO=3 TB=3"},
      {QV_LAYOUT_DUPLEX, 2, 1, DMORIENT_PORTRAIT, 30, 100, 950, 10, " DX=ON BD=LE LO=-85 LB=11 TO=3 TB=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    lay.ulFlags = c.flags;
    lay.ulBinding = c.binding;
    lay.ulKind = c.kind;
    lay.lFrontMargin = c.front;
    lay.lBackMargin = c.back;
    ps.lOrientation = c.orientation;
    ps.lTopOffset = c.top;
    ps.lLeftOffset = c.left;
    ASSERT_TRUE(QVLocSendItemOfSET(&lay, &ps, &pdev_->chnl));
    EXPECT_EQ(Out(), c.want);
  }
}

TEST_F(PageControl, OffsetsOutsideWholeMillimetresAreWrittenWithADecimal) {
  Make(1);
  struct Case {
    LONG min, max, step, value;
    const char* want;
  } cases[] = {
      {-990, 990, 10, -15, " TO=-1"}, {-990, 990, 5, -15, " TO=-1.5"}, {-995, 990, 10, 7, " TO=0.7"},
      {-990, 990, 10, 990, " TO=99"}, {0, 5, 10, 0, " TO=0.0"},
  };
  for (const Case& c : cases) {
    _OutputOffset(&pdev_->chnl, " TO=%d", " TO=%s%d.%d", c.min, c.max, c.step, c.value);
    EXPECT_EQ(Out(), c.want);
  }
}

TEST_F(PageControl, ItemsWithArgumentsAndTheMailboxRecords) {
  Make(1);
  POutputChannel ch = &pdev_->chnl;
  QVLocSendKMC(ch, KMC_ITEM_JOBID, "Windows_NT");
  QVLocSendKMC(ch, KMC_ITEM_DL, nullptr, 4);
  QVLocSendKMC(ch, KMC_ITEM_FORM_ON, nullptr, 65535);
  QVLocSendKMC(ch, KMC_ITEM_QT, nullptr, 12);
  QVLocSendKMC(ch, 15);
  QVLocSendKMC(ch, 38);
  QVLocSendKMC(ch, 48);
  EXPECT_EQ(Out(), "ID=Windows_NT DL=4 FO=ON FN=65535 QT=12");
  // Item 36: three records, each alone in one hand-over; the text goes to the spool side.
  QVWriteStrChnl(ch, " OU=FD");
  QVLocSendKMC(ch, KMC_ITEM_OU_MB, nullptr, 0x00070003);
  QVFlushChnl(ch);
  ASSERT_EQ(sink_.calls.size(), 4u);
  EXPECT_EQ(sink_.calls[0], " OU=FD");
  EXPECT_EQ(sink_.calls[1], std::string("begin \xC8\0\0\0\xC9\0\0\0\x03\0", 16));
  EXPECT_EQ(sink_.calls[2], std::string("begin \xC8\0\0\0\xCA\0\0\0\x07\0", 16));
  EXPECT_EQ(sink_.calls[3], std::string("begin \xC8\0\0\0\xCB\0\0\0 OU=M%d\0", 22));
}

TEST_F(PageControl, ARecordTooLargeForOneBufferIsRefusedAndNotSplit) {
  Make(1);
  std::vector<BYTE> payload(QV_CHNL_BUFFER - QV_RECORD_HEADER + 1, 'x');
  EXPECT_FALSE(SendCommandToUmPdMemory(&pdev_->chnl, 250, 256, payload.data(), (DWORD)payload.size()));
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(SendCommandToUmPdMemory(&pdev_->chnl, 250, 256, payload.data(), (DWORD)payload.size() - 1));
  ASSERT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(sink_.calls[0].size(), QV_CHNL_BUFFER);
  // A closed channel drops records like any other output.
  pdev_->chnl.lState = QV_CHNL_CLOSED;
  EXPECT_FALSE(SendCommandToUmPd(&pdev_->chnl, 10, 0));
  EXPECT_EQ(sink_.calls.size(), 1u);
}

// ---- Page stages

TEST_F(PageControl, TheOriginsOfTheLogicalPages) {
  Make(1);
  LayoutState& lay = pdev_->layout;
  PageSettings& ps = pdev_->page;
  ps.lLeftMargin = 100;
  ps.lTopMargin = 50;
  ps.lZoomX = ps.lZoomY = 50;  // X = 150, Y = 75
  ps.lPageWidth = 1000;        // HW = 500
  ps.lPageHeight = 2000;       // HH = 1000
  struct Case {
    ULONG flags, kind, order, direction;
    std::vector<std::pair<LONG, LONG>> origins;  // for counters 0, 1, 2, 3
  } cases[] = {
      {0, 1, 4, 1, {{100, 50}, {100, 50}}},
      {QV_LAYOUT_ON, 1, 4, 1, {{150, 75}, {1100, 75}, {150, 75}, {1100, 75}}},
      {QV_LAYOUT_ON, 1, 5, 1, {{1100, 75}, {150, 75}}},
      {QV_LAYOUT_ON, 1, 6, 2, {{150, 75}, {150, 550}}},
      {QV_LAYOUT_ON, 2, 4, 1, {{1150, 75}, {150, 75}}},  // X + HH, not L + HH
      {QV_LAYOUT_ON, 2, 6, 2, {{150, 75}, {150, 550}}},
      {QV_LAYOUT_ON, 2, 6, 3, {{150, 550}, {150, 75}}},
      {QV_LAYOUT_ON, 2, 4, 0, {{150, 75}, {1100, 75}}},
      {QV_LAYOUT_ON, 3, 1, 1, {{600, 75}, {150, 75}, {600, 1050}, {150, 1050}}},
      {QV_LAYOUT_ON, 3, 2, 1, {{150, 75}, {150, 1050}, {650, 75}, {600, 1050}}},  // X + HW, not L + HW
      {QV_LAYOUT_ON, 3, 3, 1, {{600, 75}, {600, 1050}, {150, 75}, {150, 1050}}},
      {QV_LAYOUT_ON, 3, 0, 1, {{150, 75}, {600, 75}, {150, 1050}, {600, 1050}}},
      {QV_LAYOUT_ON, 7, 0, 1, {{100, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "/" << c.order << "/" << c.direction);
    lay.ulFlags = c.flags;
    lay.ulKind = c.kind;
    lay.ulOrder = c.order;
    lay.ulDirection = c.direction;
    for (ULONG n = 0; n < c.origins.size(); ++n) {
      lay.ulPageCounter = n;
      LONG x = -1, y = -1;
      ASSERT_TRUE(GetPageOrg(&lay, &ps, &pdev_->chnl, &x, &y));
      EXPECT_EQ(std::make_pair(x, y), c.origins[n]) << n;
    }
  }
}

TEST_F(PageControl, TheOrientationCode) {
  Make(1);
  LayoutState& lay = pdev_->layout;
  PageSettings& ps = pdev_->page;
  struct Case {
    ULONG flags, kind;
    LONG orientation, code;
  } cases[] = {
      {0, 1, DMORIENT_PORTRAIT, 0},           {0, 1, DMORIENT_LANDSCAPE, 1},
      {QV_LAYOUT_ROTATE, 1, DMORIENT_PORTRAIT, 2}, {QV_LAYOUT_ON, 1, DMORIENT_PORTRAIT, 1},
      {QV_LAYOUT_ON, 2, DMORIENT_LANDSCAPE, 0}, {QV_LAYOUT_ON | QV_LAYOUT_ROTATE, 1, DMORIENT_LANDSCAPE, 2},
      {QV_LAYOUT_ON, 3, DMORIENT_LANDSCAPE, 1}, {QV_LAYOUT_ON | QV_LAYOUT_ROTATE, 3, DMORIENT_PORTRAIT, 2},
  };
  for (const Case& c : cases) {
    lay.ulFlags = c.flags;
    lay.ulKind = c.kind;
    ps.lOrientation = c.orientation;
    LONG code = -1;
    GetPageOrient(&lay, &ps, &code);
    EXPECT_EQ(code, c.code) << c.flags << " " << c.kind << " " << c.orientation;
  }
}

TEST_F(PageControl, ThePageEndSendsTheCopiesOfTheTrayOrAloneTheRecord) {
  Make(1);
  LayoutState& lay = pdev_->layout;
  PageSettings& ps = pdev_->page;
  ps.lCopies = 5;
  struct Case {
    WORD tray;
    ULONG collate;
    const char* copies;
  } cases[] = {{1, 0, "5"}, {1, 1, "1"}, {2, 1, "1"}, {3, 1, "1"}, {5, 1, "1"}, {4, 0, "1"}, {4, 1, "1"},
               {6, 1, "5"}, {7, 1, "5"}};
  for (const Case& c : cases) {
    ps.wOutputTray = c.tray;
    ps.ulCollateOnSheet = c.collate;
    lay.ulFlags = 0;
    QVLocSendGSCommand(&lay, &ps, &pdev_->chnl, 5);
    QVFlushChnl(&pdev_->chnl);
    ASSERT_EQ(sink_.calls.size(), 2u) << c.tray;
    EXPECT_EQ(sink_.calls[0], std::string("\x1D") + c.copies + "coO\x0C") << c.tray << " " << c.collate;
    EXPECT_EQ(sink_.calls[1], std::string("begin \x0B\0\0\0\0\0\0\0", 14));
    sink_.calls.clear();
  }
  // In the middle of a two-up sheet only the record.
  lay.ulFlags = QV_LAYOUT_ON;
  lay.ulKind = QV_LAYOUT_TWOUP;
  lay.ulPageCounter = 3;
  QVLocSendGSCommand(&lay, &ps, &pdev_->chnl, 5);
  EXPECT_EQ(Out(), std::string("begin \x0B\0\0\0\0\0\0\0", 14));
}

TEST_F(PageControl, TheRestartMaskOfALaterPage) {
  Make(1);
  LayoutState lay{};
  EXPECT_EQ(QVLocGetRestartInitializer(&lay), 0u);
  lay.ulFlags = QV_LAYOUT_ON;
  lay.ulKind = QV_LAYOUT_BINDING;
  EXPECT_EQ(QVLocGetRestartInitializer(&lay), 0x7Fu);
  lay.ulKind = QV_LAYOUT_TWOUP;
  lay.ulFlags |= QV_LAYOUT_OVERLAY_A;
  EXPECT_EQ(QVLocGetRestartInitializer(&lay), 0x70u);
  // In binding mode a later page forgets every cached group.
  PrinterStateCache& c = pdev_->state;
  c.lColorSpace = c.lBkMode = c.lSelectTarget = c.lRop = c.lLineCap = 1;
  c.lDrawObject = 3;
  pdev_->font.lSlant = 1;
  QVResetPrinterState(pdev_, FALSE, 0x7F);
  EXPECT_EQ(c.lColorSpace, -1);
  EXPECT_EQ(c.lBkMode, -1);
  EXPECT_EQ(c.lSelectTarget, -1);
  EXPECT_EQ(c.lRop, -1);
  EXPECT_EQ(c.lDrawObject, 4);
  EXPECT_EQ(c.lLineCap, -1);
  EXPECT_EQ(pdev_->font.lSlant, -1);
}

// The zoom that fits the logical pages of a layout on one A4 sheet of the first model (600 dpi,
// 120-dot margins: W = 4959, H = 7014 base dots); the smaller of the two ratios wins.
TEST_F(PageControl, TheLayoutZoomFitsTheLogicalPagesOnTheSheet) {
  struct Case {
    WORD kind;
    short orientation;
    LONG zoom;  // x and y after the smaller one is taken
  } cases[] = {
      {1, DMORIENT_PORTRAIT, 67},   // 68 and 67
      {1, DMORIENT_LANDSCAPE, 67},  // 67 and 68
      {2, DMORIENT_PORTRAIT, 67},
      {3, DMORIENT_PORTRAIT, 47},   // 47 and 48
  };
  Make(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.orientation));
    Devmode d = ModelPrinterTest::Make([&](Devmode& m) {
      m.dm.dmOrientation = c.orientation;
      m.priv()->duplex.wFlags |= 0x8;
      m.priv()->duplex.wKind = c.kind;
    });
    ASSERT_TRUE(QVSetPDevice(printer_, pdev_, settings_.pModel, settings_.dwModelSize, &settings_.property, &d.dm,
                             settings_.pForms, settings_.pPaper));
    ASSERT_TRUE(pdev_->layout.ulFlags & QV_LAYOUT_ON);
    EXPECT_EQ(pdev_->layout.ulKind, c.kind);
    EXPECT_EQ(pdev_->page.lZoomX, c.zoom);
    EXPECT_EQ(pdev_->page.lZoomY, c.zoom);
  }
}

// Continuous manual feed goes off at the page end whose page count is the target: m with
// duplex unless the job starts on the back side, else n. Without the continuous bit, or
// without the model's manual-feed command, nothing is sent.
TEST_F(PageControl, ContinuousManualFeedEndsAtItsTarget) {
  Make(2);
  pdev_->ulDevFlags |= QV_DEV_MANUALFEED;
  struct Case {
    WORD feed;
    ULONG layoutFlags;
    ULONG pages;
    const char* want;  // of _OutputManualFeed(pdev, 0, 2, 4)
  } cases[] = {
      {0x3, 0, 2, "\x1D" "0mfO"},
      {0x3, 0, 4, ""},
      {0x3, QV_LAYOUT_DUPLEX, 4, "\x1D" "0mfO"},
      {0x3, QV_LAYOUT_DUPLEX, 2, ""},
      {0x3, QV_LAYOUT_DUPLEX | QV_LAYOUT_BACKSTART, 2, "\x1D" "0mfO"},
      {0x1, 0, 2, ""},
      {0x2, 0, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.feed) + "/" + std::to_string(c.layoutFlags) + "/" + std::to_string(c.pages));
    pdev_->page.wManualFeed = c.feed;
    pdev_->layout.ulFlags = c.layoutFlags;
    pdev_->chnl.cPages = c.pages;
    _OutputManualFeed(pdev_, FALSE, 2, 4);
    EXPECT_EQ(Out(), c.want);
  }
  // At a page start it goes on when the page count is n.
  pdev_->page.wManualFeed = 0x1;
  pdev_->chnl.cPages = 1;
  _OutputManualFeed(pdev_, TRUE, 1, 0);
  EXPECT_EQ(Out(), "\x1D" "1mfO");
  pdev_->ulDevFlags &= ~(ULONG)QV_DEV_MANUALFEED;
  _OutputManualFeed(pdev_, TRUE, 1, 0);
  EXPECT_EQ(Out(), "");
}

// ---- Job header and page set-up

TEST_F(PageControl, PaperSizesAndOutputBins) {
  Make(2);
  PageSettings& ps = pdev_->page;
  POutputChannel ch = &pdev_->chnl;
  HMODULE m = pdev_->hModule;
  // A paper with a select parameter, the Wide A4 with its job-language item, the user size.
  EXPECT_TRUE(QVSetPaperSize(m, &ps, ch, 0, 9, FALSE));
  EXPECT_TRUE(QVSetPaperSize(m, &ps, ch, 0, 518, TRUE));
  EXPECT_EQ(Out(), "\x1D" "14psE WIDEA4=ON PS=A4");
  ps.lPageWidth = 3000;
  ps.lPageHeight = 2000;
  ps.lOrientation = DMORIENT_LANDSCAPE;
  EXPECT_TRUE(QVSetPaperSize(m, &ps, ch, 0, QV_PAPER_USER, FALSE));
  EXPECT_TRUE(QVSetPaperSize(m, &ps, ch, 0, QV_PAPER_USER, TRUE));
  EXPECT_EQ(Out(), "\x1D" "-1;2000;3000psE");
  EXPECT_FALSE(QVSetPaperSize(nullptr, &ps, ch, 0, 9, FALSE));
  // Trays 4 and 6 both send "5ouE", tray 5 "4ouE"; tray 3 goes as mailbox records.
  const char* want[] = {"", "\x1D" "1ouE", "\x1D" "2ouE", "", "\x1D" "5ouE", "\x1D" "4ouE", "\x1D" "5ouE", ""};
  const char* kmc[] = {"", " OU=FD", " OU=FU", "", "", " OU=ST", "", ""};
  for (WORD tray = 0; tray <= 7; ++tray) {
    if (tray == 3) continue;
    ps.wOutputTray = tray;
    EXPECT_TRUE(QVSetOutputUnit(m, &ps, ch, FALSE));
    EXPECT_EQ(Out(), want[tray]) << tray;
    EXPECT_TRUE(QVSetOutputUnit(m, &ps, ch, TRUE));
    EXPECT_EQ(Out(), kmc[tray]) << tray;
  }
  ps.wOutputTray = 3;
  ps.wMailbox = 4;
  EXPECT_TRUE(QVSetOutputUnit(m, &ps, ch, FALSE));
  QVFlushChnl(ch);
  ASSERT_EQ(sink_.calls.size(), 3u);
  EXPECT_EQ(sink_.calls[2], std::string("begin \xC8\0\0\0\xCB\0\0\0\x1D" "3;%douE\0", 23));
  sink_.calls.clear();
  EXPECT_FALSE(QVSetOutputUnit(m, &ps, ch, 2));
}

TEST_F(PageControl, PaperSourcesOfTheModelsList) {
  Make(1);
  PageSettings& ps = pdev_->page;
  POutputChannel ch = &pdev_->chnl;
  HMODULE m = pdev_->hModule;
  struct Case {
    LONG source;
    BOOL jl, found;
    const char* want;
  } cases[] = {{7, TRUE, TRUE, " PU=AU"}, {7, FALSE, TRUE, "\x1D" "e;eiuE"}, {1, TRUE, TRUE, " PU=1"},
               {2, FALSE, TRUE, "\x1D" "2;1iuE"}, {4, TRUE, TRUE, " MF=ON"}, {4, FALSE, TRUE, "\x1D" "0;0iuE"},
               {3, TRUE, FALSE, ""}, {99, FALSE, FALSE, ""}};
  for (const Case& c : cases) {
    ps.lPaperSource = c.source;
    EXPECT_EQ(QVSetPaperSource(m, &ps, ch, c.jl), c.found) << c.source;
    EXPECT_EQ(Out(), c.want) << c.source;
  }
}

TEST_F(PageControl, ThePanelItemsFollowTheCapabilities) {
  Make(1);
  PageSettings& ps = pdev_->page;
  struct Case {
    ULONG caps, settings;
    LONG kind;
    const char* want;
  } cases[] = {
      {0x7F, 0x0, 0, " SZ=OFF ZH=OFF SN=OFF PK=NM DL=3 SL=NO"},
      {0x7F, 0xF, 2, " SZ=ON ZH=ON SN=ON PK=TN DL=3 SL=YES"},
      {0x08, 0, 1, " PK=TH"}, {0x08, 0, 3, " PK=TH"}, {0x08, 0, 4, " PK=TR"}, {0x08, 0, 5, " PK=TI"},
      {0x08, 0, 6, " PK=LH"}, {0x08, 0, 7, " PK=NM"}, {0x08, 0, -1, " PK=NM"},
      {0x10, 0xF, 0, ""},
  };
  for (const Case& c : cases) {
    ps.ulPanelCaps = c.caps;
    ps.ulPanelSettings = c.settings;
    ps.lPaperKind = c.kind;
    ps.lDensity = 3;
    QVSetPanelPage(pdev_);
    EXPECT_EQ(Out(), c.want);
  }
}

// While an overlay is recorded into a form file, the header, paper, bin, orientation, origin
// and start commands are left out of the page set-up.
TEST_F(PageControl, RecordingAnOverlayLeavesOutTheJobCommands) {
  Make(2);
  OverlayState& ovl = pdev_->overlay;
  ASSERT_TRUE(QVPageSetUp(pdev_, TRUE));
  std::string normal = Out();
  ovl.dwInUse = 1;
  ovl.wMode = QV_OVL_CREATE;
  ovl.wSubMode = 0;
  sink_.calls.clear();
  ASSERT_TRUE(QVPageSetUp(pdev_, TRUE));
  std::string recording = Out();
  for (const char* part : {"@KMC", "rhE", "psE", "ouE", "poE", "loE", "imM"}) {
    EXPECT_NE(normal.find(part), std::string::npos) << part;
    EXPECT_EQ(recording.find(part), std::string::npos) << part;
  }
  EXPECT_NE(recording.find("\x1D" "0;0;4720;6776caE"), std::string::npos);
}

// ---- Printer state

TEST_F(PageControl, TheSettersWriteOnlyChanges) {
  Make(1);
  PrinterStateCache& c = pdev_->state;
  POutputChannel ch = &pdev_->chnl;
  PageSettings& ps = pdev_->page;
  QVResetPrinterState(pdev_, TRUE, 0);
  c.lScreenMode = 2;
  // Background modes 2, 100 and any other; a repeat writes nothing.
  QVSetBkMode(&c, ch, 2);
  QVSetBkMode(&c, ch, 2);
  QVSetBkMode(&c, ch, 100);
  QVSetBkMode(&c, ch, 7);
  QVSetBkMode(&c, ch, 0);
  EXPECT_EQ(Out(), "\x1D" "2owE\x1D" "1owE\x1D" "0owE");
  // Clip rectangles (right and bottom inclusive): clamped, widened by one, not repeated; one
  // dot wide is a clip area; an empty one sends nothing and is refused.
  RECTL r = {-5, 10, 100, 200};
  QVDoClipRect(&ps, &c, ch, &r);
  QVDoClipRect(&ps, &c, ch, &r);
  RECTL column = {50, 50, 50, 60};
  EXPECT_TRUE(QVDoClipRect(&ps, &c, ch, &column));
  RECTL empty = {50, 50, 49, 60};
  EXPECT_FALSE(QVDoClipRect(&ps, &c, ch, &empty));
  RECTL over = {0, 0, 99999, 99999};
  QVDoClipRect(&ps, &c, ch, &over);
  EXPECT_EQ(Out(), "\x1D" "0;10;101;201caE\x1D" "50;50;51;61caE\x1D" "0;0;4720;6776caE");
  // The current point always goes; screen, fill and raster op only when they change.
  QVSetCP(&c, ch, 3, 4);
  QVSetCP(&c, ch, 3, 4);
  QVSetScreenMode(&c, ch, 2);
  QVSetFillMode(&c, ch, 1);
  QVSetFillMode(&c, ch, 1);
  QVSetDrawObjectAndROP(&c, ch, 204, 3);
  QVSetDrawObjectAndROP(&c, ch, 204, 3);
  QVSetDrawObjectAndROP(&c, ch, 204, 1);
  EXPECT_EQ(Out(), "\x1D" "3X\x1D" "4Y\x1D" "3X\x1D" "4Y\x1D" "1irG\x1D" "3;204wfE\x1D" "1;204wfE");
}

TEST_F(PageControl, SelectionsOfGrayAndPattern) {
  Make(1);
  PrinterStateCache& c = pdev_->state;
  POutputChannel ch = &pdev_->chnl;
  PageSettings& ps = pdev_->page;
  QVResetPrinterState(pdev_, TRUE, 0);
  c.lScreenMode = 2;
  const BYTE black[3] = {0, 0, 0}, gray[3] = {128, 128, 128}, red[3] = {255, 0, 0}, white[3] = {255, 255, 255};
  auto select = [&](LONG space, LONG target, BOOL pattern, const BYTE* rgb, LONG id) {
    QVSelectPenOrBrush(&ps, &c, ch, &pdev_->overlay, FALSE, space, target, pattern, rgb, id);
  };
  select(QV_SPACE_NORMAL, QV_SEL_PEN, FALSE, black, 0);
  select(QV_SPACE_NORMAL, QV_SEL_PEN, FALSE, black, 0);
  select(QV_SPACE_NORMAL, QV_SEL_BRUSH, FALSE, gray, 0);
  select(QV_SPACE_NORMAL, QV_SEL_BRUSH, FALSE, red, 0);
  EXPECT_EQ(Out(), "\x1D" "1;0;100spE\x1D" "0;0;50spE\x1D" "0;0;70spE");
  // A pattern is selected twice in succession, and once only while it stays.
  select(QV_SPACE_NORMAL, QV_SEL_BRUSH, TRUE, nullptr, 7);
  select(QV_SPACE_NORMAL, QV_SEL_BRUSH, TRUE, nullptr, 7);
  EXPECT_EQ(Out(), "\x1D" "0;1;7spE\x1D" "0;1;7spE");
  // Without halftoning every non-white gray is black.
  ps.ulNoHalftone = 1;
  select(QV_SPACE_NORMAL, QV_SEL_BRUSH, FALSE, gray, 0);
  select(QV_SPACE_NORMAL, QV_SEL_BRUSH, FALSE, white, 0);
  EXPECT_EQ(Out(), "\x1D" "0;0;100spE\x1D" "0;0;0spE");
  // The gray-image space: its switch, then level 100 and the gray value every time.
  select(QV_SPACE_GRAY, QV_SEL_PEN, FALSE, gray, 0);
  select(QV_SPACE_GRAY, QV_SEL_PEN, FALSE, gray, 0);
  EXPECT_EQ(Out(), "\x1D" "1csE\x1D" "1;0;100spE\x1D" "1;1;128ccE\x1D" "1;0;100spE\x1D" "1;1;128ccE");
  LONG v = 0;
  EXPECT_EQ(QVGetGrayScale(black, 101, &v), 100);
  EXPECT_EQ(v, 255);
  EXPECT_EQ(QVGetGrayScale(white, 101, &v), 0);
  EXPECT_EQ(v, 0);
  const BYTE yellow[3] = {255, 255, 0};
  EXPECT_EQ(QVGetGrayScale(yellow, 11, &v), 20);  // 11 percent in steps of 10, rounded up
  EXPECT_EQ(QVGetGrayScale(gray, 0, &v), 100);   // no usable level count: black or white
}

TEST_F(PageControl, TheScreenAndTheDensityCurve) {
  Make(1);
  struct Case {
    LONG screen, density, res;
    std::string want;
  } cases[] = {
      {1, 3, 300, "\x1D" "1;45;106htmE"},
      {1, 3, 600, "\x1D" "1;45;141htmE"},
      {3, 3, 600, "\x1D" "1;45;71htmE"},
      {4, 1, 600, std::string("\x1D" "1;45;53htmE\x1D" "8;1ccr{E") + std::string("\0\0\x14\x28\x3C\x50\x64\x64", 8)},
      {9, 5, 600, std::string("\x1D" "1;45;141htmE\x1D" "8;1ccr{E") + std::string("\0\0\x28\x14\x50\x3C\x64\x64", 8)},
  };
  for (const Case& c : cases) {
    pdev_->rop.lScreenKind = c.screen;
    pdev_->rop.lDensityKind = c.density;
    pdev_->page.lResX = c.res;
    QVOutputTMXAdjust(pdev_);
    EXPECT_EQ(Out(), c.want) << c.screen << " " << c.density;
  }
}

// ---- TrueType cache

TEST_F(PageControl, TheCacheSizeFromTheMemoryAndThePage) {
  Make(1);
  PageSettings& ps = pdev_->page;
  pdev_->font.ulFlags |= QV_FONT_TTCACHE;
  // 600 dpi, 4 MB: the budget is raised to 204800 bytes, 290 entries' worth of 704 bytes.
  ASSERT_TRUE(QVTTCSizeCache(pdev_));
  EXPECT_EQ(pdev_->ttc.ulBudget, 204800u);
  EXPECT_EQ(pdev_->ttc.ulMax, 288u);
  EXPECT_EQ(pdev_->ttc.bank.pHead->wNumber, 1);
  EXPECT_EQ(pdev_->ttc.bank.pTail->wNumber, 290);
  // At 300 dpi without an overlay the budget is at least 51200 bytes: at least 288 entries.
  ps.lResX = ps.lResY = 300;
  ps.ulMemory = ps.ulMemoryB = 512;
  ASSERT_TRUE(QVTTCSizeCache(pdev_));
  EXPECT_EQ(pdev_->ttc.ulBudget, 51200u);
  EXPECT_EQ(pdev_->ttc.ulMax, 288u);
  // A form overlay in printer memory takes its share of the budget, or prints inline when it
  // is larger than the budget.
  OverlayState& ovl = pdev_->overlay;
  ovl.dwInUse = 1;
  ovl.wMode = QV_OVL_PRINT;
  ovl.wMacroId = QV_OVL_NO_MACRO;
  ovl.dwFileSize = 51200 - 176 * 100;
  ASSERT_TRUE(QVTTCSizeCache(pdev_));
  EXPECT_EQ(pdev_->ttc.ulMax, 98u);
  EXPECT_EQ(ovl.dwPrintInline, 0u);
  ovl.dwFileSize = 60000;
  ASSERT_TRUE(QVTTCSizeCache(pdev_));
  EXPECT_EQ(pdev_->ttc.ulMax, 288u);
  EXPECT_EQ(ovl.dwPrintInline, 1u);
  // A class-4 model whose memory gives no room for two entries has no cache.
  ovl = OverlayState{};
  ps.lCacheClass = 4;
  ps.ulMemory = ps.ulMemoryB = 6144;
  EXPECT_FALSE(QVTTCSizeCache(pdev_));
  EXPECT_EQ(pdev_->ttc.pEntries, nullptr);
  EXPECT_FALSE(pdev_->font.ulFlags & QV_FONT_TTCACHE);
}

TEST_F(PageControl, TheDownloadNumbersSkipTheReservedOnes) {
  Make(1);
  EXPECT_EQ(QVTTCNumberCount(288), 288u);
  EXPECT_EQ(QVTTCNumberCount(1009), 1009u);
  EXPECT_EQ(QVTTCNumberCount(1010), 1012u);
  EXPECT_EQ(QVTTCNumberCount(1015), 1017u);
  EXPECT_EQ(QVTTCNumberCount(1019), 1021u);
  EXPECT_EQ(QVTTCNumberCount(1020), 1023u);
  EXPECT_EQ(QVTTCNumberCount(1025), 1028u);
  TTCache c{};
  c.ulMax = 1015;
  EXPECT_EQ(QVChangeCashNo(&c, 1010), 1016);
  c.ulMax = 1025;
  EXPECT_EQ(QVChangeCashNo(&c, 1010), 1026);
  EXPECT_EQ(QVChangeCashNo(&c, 1020), 1027);
  EXPECT_EQ(QVChangeCashNo(&c, 5), 0);
  // The page set-up announces the count.
  pdev_->ttc.pEntries = (TTCacheEntry*)QvSysAlloc(sizeof(TTCacheEntry));
  pdev_->ttc.ulMax = 1015;
  pdev_->font.ulFlags |= QV_FONT_TTCACHE;
  QVPageSetUp(pdev_, TRUE);
  EXPECT_NE(Out().find("\x1D" "1017ibI"), std::string::npos);
}

TEST_F(PageControl, TheQueuesAndTheFreeBank) {
  Make(1);
  TTCacheEntry block[5] = {};
  EntryQueue bank{}, held{};
  EXPECT_EQ(ConfigBlankBank(nullptr, sizeof(TTCacheEntry), 5, &bank), nullptr);
  EXPECT_EQ(ConfigBlankBank(block, 12, 5, &bank), nullptr);
  EXPECT_EQ(ConfigBlankBank(block, sizeof(TTCacheEntry), 0, &bank), nullptr);
  ASSERT_EQ(ConfigBlankBank(block, sizeof(TTCacheEntry), 5, &bank), &bank);
  EXPECT_EQ(bank.pHead, &block[0]);
  EXPECT_EQ(bank.pTail, &block[4]);
  EXPECT_EQ(block[4].wNumber, 5);
  CreateQueue(&held);
  EXPECT_EQ(TakeEntry(nullptr, &held), nullptr);
  // Take two from the bank's head and hold them; the later one becomes the head.
  TTCacheEntry* a = TakeEntry(nullptr, &bank);
  TTCacheEntry* b = TakeEntry(nullptr, &bank);
  EXPECT_EQ(a, &block[0]);
  EXPECT_EQ(b, &block[1]);
  InsertEntry(a, &held);
  held.pCurrent = held.pHead;
  InsertEntry(b, &held);
  EXPECT_EQ(held.pHead, b);
  EXPECT_EQ(held.pTail, a);
  // Back to the front of the bank.
  EXPECT_EQ(TakeEntry(a, &held), a);
  bank.pCurrent = bank.pHead;
  InsertEntry(a, &bank);
  EXPECT_EQ(bank.pHead, a);
  EXPECT_EQ(held.pHead, b);
  EXPECT_EQ(held.pTail, b);
}

// ---- The page bitmap

TEST_F(PageControl, StripsAreMultiplesOfSixteenRowsUnlessTheBitmapFits) {
  Make(1);
  EXPECT_EQ(QVStripRows(4720, 6776), 96);   // 590 bytes a row: 111 rows fit
  EXPECT_EQ(QVStripRows(800, 600), 600);    // 60000 bytes
  EXPECT_EQ(QVStripRows(8 * 0x1000, 100), 15);
  EXPECT_EQ(QVStripRows(8 * 0x10000, 10), 1);
}

TEST_F(PageControl, TheInkedBoxOfABand) {
  Make(1);
  const DWORD stride = 4;
  std::vector<BYTE> bits(stride * 5, 0xFF);
  RECTL box;
  QVCalcRealBodyImage(bits.data(), stride, 30, 5, &box);
  EXPECT_EQ(box.right, box.left);
  EXPECT_EQ(box.top, 5);
  EXPECT_EQ(box.bottom, 5);
  // Bits past the width are white; ink in the second and fourth byte of rows 1 and 3.
  bits[3] = 0xFC;  // the last two of 30 pixels lie past the width
  QVCalcRealBodyImage(bits.data(), stride, 30, 5, &box);
  EXPECT_EQ(box.right, box.left);
  bits[stride + 1] = 0x7F;
  bits[3 * stride + 3] = 0xF3;
  QVCalcRealBodyImage(bits.data(), stride, 30, 5, &box);
  EXPECT_EQ(box.left, 8);
  EXPECT_EQ(box.right, 30);
  EXPECT_EQ(box.top, 1);
  EXPECT_EQ(box.bottom, 4);
  QVInvertImage(bits.data() + stride, 8, stride, 22, 1);
  EXPECT_EQ(bits[stride], 0xFF);
  EXPECT_EQ(bits[stride + 1], 0x80);
  EXPECT_EQ(bits[stride + 3], 0x00);
}

TEST_F(PageControl, AnInkedStripGoesOutAsItsBoxAtItsPlace) {
  Make(1);
  const LONG width = 64, height = 40;
  const LONG stride = 8;
  std::vector<BYTE> bits(stride * height, 0xFF);
  bits[20 * stride + 2] = 0x0F;  // row 20, pixels 16 to 19
  bits[21 * stride + 3] = 0xFE;  // row 21, pixel 31
  SURFOBJ so{};
  so.sizlBitmap = SIZEL{width, height};
  so.pvScan0 = bits.data();
  so.lDelta = stride;
  QVResetPrinterState(pdev_, TRUE, 0);
  QVSendBitmapStrips(pdev_, &so, 100, 1000, height);
  // The box: bytes 2 and 3 of rows 20 and 21, inverted, at (100 + 16, 1000 + 20).
  EXPECT_EQ(Out(), std::string("\x1D" "116X\x1D" "1020Y\x1D" "4;16;2;0bi{I") + std::string("\xF0\x00\x00\x01", 4));
  // A blank bitmap sends nothing.
  std::fill(bits.begin(), bits.end(), 0xFF);
  QVSendBitmapStrips(pdev_, &so, 0, 0, height);
  EXPECT_EQ(Out(), "");
}

}  // namespace
}  // namespace qvtest
