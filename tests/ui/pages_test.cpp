// The document pages other than Basic Settings: a scripted session per setting changes it, OK
// hands it back in the device mode; the conflict warnings and questions of the pages and of
// their settings dialogs, and what Cancel leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/outside/htui.h"
#include "settings/devmode.h"
#include "settings/property.h"
#include "tests/support/ppm.h"
#include "tests/support/resmodule.h"
#include "tests/support/uisheet.h"

namespace {
using namespace qvtest;

const PrivateDevmode& P(const Devmode& d) { return *QVPrivate(&d.dm); }

class Pages : public Sheet {
 protected:
  // Records the duplex unit as installed in the printer's property record.
  void InstallDuplexUnit() {
    QVPrinterSettings s{};
    ASSERT_TRUE(QVLoadPrinterSettings(QvTestResourceModule(), printer_, &s));
    s.property.wOptions |= 1;
    ASSERT_TRUE(QVSetPrinterData(printer_, &s.property));
    QVFreePrinterSettings(&s);
  }
  // Plays the script on the document sheet over the printer's current device mode; the result
  // of the sheet, the device mode it handed back in out.
  LONG Play(const std::string& script, Devmode* out, const Devmode* in = nullptr) {
    Devmode current = in ? *in : Current();
    EXPECT_EQ(QvUserScript(script.c_str()), 0) << script;
    return Prompt(out, &current);
  }
  std::string Boxes() {
    std::string all;
    QvMessageBoxRecord r{};
    for (int i = 0; QvUserMessageBoxAt(i, &r); ++i) all += std::string(r.caption) + ": " + r.text + "\n";
    return all;
  }
};

// The reverse Z order's control: a picture box (NT 4.0), a radio button (NT 3.51).
#if defined(QV_NT40)
#define QV_REVZ_ORDER "15409"
#else
#define QV_REVZ_ORDER "15405"
#endif

struct PageCase {
  const char* name;
  int model;
  bool duplexUnit;
  const char* script;   // scenes of the scripted user; the sheet ends with OK
  const char* box;      // text that one of the message boxes shows ("" for none)
  std::function<void(const Devmode& before, const Devmode& after)> check;
};

const PageCase kCases[] = {
    {"OptionRasterAsksForCompression", 1, false,
     "messagebox \"[Bitmap Compression] is useful\" yes\n"
     "dialog\npage \"Option\"\nclick 11002\npick 11001 1\nclick ok\n",
     "Do you want to select [Bitmap Compression] ?",
     [](const Devmode&, const Devmode& a) {
       EXPECT_EQ(P(a).wGraphicsFlags & 3, 3) << "raster with compression";
     }},
    {"OptionStandardAgainAsksNothing", 1, false, "dialog\npage \"Option\"\npick 11001 1\npick 11001 0\nclick ok\n", "",
     [](const Devmode&, const Devmode& a) { EXPECT_EQ(P(a).wGraphicsFlags & 2, 0); }},
    {"LayoutPrintLayout", 1, false, "dialog\npage \"Layout\"\nclick 10712\nclick ok\n", "",
     [](const Devmode&, const Devmode& a) { EXPECT_TRUE(P(a).duplex.wFlags & 8); }},
    {"LayoutFitToPageTakesTheSmallerRatio", 1, false,
     "dialog\npage \"Layout\"\nclick 10703\npick 10706 \"A5 148 x 210 mm\"\nclick ok\n", "",
     [](const Devmode&, const Devmode& a) {
       EXPECT_TRUE(P(a).wGraphicsFlags & 0x100);
       EXPECT_FALSE(P(a).wLayoutFlags & 8);
       EXPECT_EQ(P(a).wZoomPaper, 11);
       EXPECT_EQ(P(a).lZoomX, 70);
       EXPECT_EQ(P(a).lZoomY, 70);
     }},
    {"LayoutCustomZoom", 1, false, "dialog\npage \"Layout\"\nclick 10704\ntype 10710 \"150\"\nclick ok\n", "",
     [](const Devmode&, const Devmode& a) {
       EXPECT_TRUE(P(a).wLayoutFlags & 8);
       EXPECT_EQ(P(a).lZoomX, 150);
       EXPECT_EQ(P(a).lZoomY, 150);
     }},
    {"LayoutZoomOutOfRangeIsNotTaken", 1, false,
     "dialog\npage \"Layout\"\nclick 10704\ntype 10710 \"120\"\ntype 10710 \"300\"\ntype 10710 \"20\"\nclick ok\n"
     "messagebox \"zoom from 50 to 200\" ok\nmessagebox \"zoom from 50 to 200\" ok\n",
     "zoom from 50 to 200", [](const Devmode&, const Devmode& a) { EXPECT_EQ(P(a).lZoomX, 120); }},
    {"LayoutZoomTurnsPrintLayoutOff", 1, false,
     "dialog\npage \"Layout\"\nclick 10704\nclick 10712\nclick ok\n", "",  // the layout box is disabled
     [](const Devmode&, const Devmode& a) { EXPECT_FALSE(P(a).duplex.wFlags & 8); }},
    {"LayoutDuplexAndBinding", 2, true, "dialog\npage \"Layout\"\nclick 10718\nclick 10722\nclick ok\n", "",
     [](const Devmode&, const Devmode& a) {
       EXPECT_TRUE(P(a).duplex.wFlags & 4);
       EXPECT_EQ(P(a).duplex.wBinding, 1);
       EXPECT_EQ(a.dm.dmDuplex, 3) << "portrait bound at the top turns on the short edge";
     }},
    {"LayoutDuplexLongEdge", 2, true, "dialog\npage \"Layout\"\nclick 10718\nclick ok\n", "",
     [](const Devmode&, const Devmode& a) { EXPECT_EQ(a.dm.dmDuplex, 2); }},
    {"LayoutRotate", 1, false, "dialog\npage \"Layout\"\nclick 10717\nclick ok\n", "",
     [](const Devmode&, const Devmode& a) { EXPECT_EQ(P(a).duplex.dwRotate, 1u); }},
    {"LayoutBookletThroughTheSettingDialog", 2, true,
     "dialog\npage \"Layout\"\nclick 10718\nclick 10712\nclick 10713\nclick ok\n"
     "dialog \"Page Layout Setting\"\nclick 15415\nclick 15418\nclick ok\n",
     "TrueType Font Caching is not available",
     [](const Devmode&, const Devmode& a) {
       EXPECT_TRUE(P(a).duplex.wFlags & 0xC);
       EXPECT_EQ(P(a).duplex.wKind, 2);
       EXPECT_EQ(P(a).duplex.wDirection, 1);
       EXPECT_EQ(P(a).duplex.wBinding, 0) << "opened from the right, bound on the left";
     }},
    {"LayoutFourPages", 1, false,
     "dialog\npage \"Layout\"\nclick 10712\nclick 10713\nclick ok\n"
     "dialog \"Page Layout Setting\"\nclick 15402\nclick " QV_REVZ_ORDER "\nclick ok\n",
     "",
     [](const Devmode&, const Devmode& a) {
       EXPECT_EQ(P(a).duplex.wKind, 3);
       EXPECT_EQ(P(a).duplex.wOrder, 1);
     }},
    {"LayoutSettingCancelKeepsTheLayout", 1, false,
     "dialog\npage \"Layout\"\nclick 10712\nclick 10713\nclick ok\n"
     "dialog \"Page Layout Setting\"\nclick 15402\nescape\n",
     "",
     [](const Devmode& b, const Devmode& a) {
       EXPECT_EQ(P(a).duplex.wKind, P(b).duplex.wKind);
       EXPECT_EQ(P(a).duplex.wOrder, P(b).duplex.wOrder);
     }},
    {"DuplexSettingMarginsAndStart", 2, true,
     "dialog\npage \"Layout\"\nclick 10718\nclick 10719\nclick ok\n"
     "dialog \"Duplex Setting\"\nspin 15704 3\nclick 15713\nclick ok\n",
     "",
     [](const Devmode&, const Devmode& a) {
       EXPECT_EQ(P(a).duplex.sFrontMargin, 30);
       EXPECT_EQ(P(a).duplex.dwStartPage, 1u);
     }},
    {"DuplexSettingCancelKeepsTheMargins", 2, true,
     "dialog\npage \"Layout\"\nclick 10718\nclick 10719\nclick ok\n"
     "dialog \"Duplex Setting\"\nspin 15704 3\nclick 15713\nescape\n",
     "",
     [](const Devmode& b, const Devmode& a) {
       EXPECT_EQ(P(a).duplex.sFrontMargin, P(b).duplex.sFrontMargin);
       EXPECT_EQ(P(a).duplex.dwStartPage, P(b).duplex.dwStartPage);
     }},
    {"BindingMethodWithMarginsAsksFirstAndNoKeepsAll", 2, true,
     "messagebox \"Binding Width\" no\n"
     "dialog\npage \"Layout\"\nclick 10718\nclick 10719\nclick 10712\nclick 10713\nclick ok\n"
     "dialog \"Duplex Setting\"\nspin 15704 5\nclick ok\n"
     "dialog \"Page Layout Setting\"\nclick 15415\nclick ok\n",
     "First Page = From Front of Paper",
     [](const Devmode&, const Devmode& a) {
       EXPECT_EQ(P(a).duplex.sFrontMargin, 50);
       EXPECT_EQ(P(a).duplex.wKind, 1);
     }},
    {"FontBitmapsWithoutCache", 1, false, "dialog\npage \"Font\"\nclick 10901\nclick 10904\nclick ok\n", "",
     [](const Devmode&, const Devmode& a) {
       EXPECT_EQ(P(a).wTTHandling, 0);
       EXPECT_EQ(P(a).wGraphicsFlags & 0x80, 0);
     }},
    {"FontCachingInBookletWarnsAndMakesTwoPages", 2, true,
     "dialog\npage \"Layout\"\nclick 10718\nclick 10712\nclick 10713\npage \"Font\"\nclick 10904\nclick ok\n"
     "dialog \"Page Layout Setting\"\nclick 15415\nclick ok\n",
     "Print Layout Setting is not available. \nDo you want to proceed?",
     [](const Devmode&, const Devmode& a) {
       EXPECT_EQ(P(a).duplex.wKind, 1) << "caching turned on again makes the booklet two pages";
       EXPECT_TRUE(P(a).wGraphicsFlags & 0x80);
     }},
    {"GraphicsEnhHQWithItsSettings", 1, false,
     "dialog\npage \"Graphics\"\nclick 10802\nslide 10807 1\nslide 10810 5\nclick ok\n", "",
     [](const Devmode&, const Devmode& a) {
       EXPECT_EQ(P(a).wGraphicsFlags & 0x820, 0x20);
       EXPECT_EQ(P(a).wEnhSmooth, 4);
       EXPECT_EQ(P(a).wEnhDark, 5);
     }},
    {"GraphicsNoneOnTheThreeChoiceModel", 4, false, "dialog\npage \"Graphics\"\nclick 10813\nclick ok\n", "",
     [](const Devmode&, const Devmode& a) { EXPECT_EQ(P(a).wGraphicsFlags & 0x820, 0x800); }},
    {"GraphicsColourAdjustment", 1, false,
     "messagebox \"change the settings\" \"Color Adjustment\" yes\n"
     "dialog\npage \"Graphics\"\nclick 10801\nclick ok\n",
     "Kalvo VRL-A1 Advanced: change the settings?",
     [](const Devmode& b, const Devmode& a) { EXPECT_EQ(P(a).ca.caBrightness, P(b).ca.caBrightness + 10); }},
    {"GraphicsHighSpeedAndPrinterHalftoning", 4, false,
     "dialog\npage \"Graphics\"\nclick 10811\nclick 10812\nclick ok\n", "",
     [](const Devmode& b, const Devmode& a) {
       EXPECT_EQ((P(a).wGraphicsFlags ^ P(b).wGraphicsFlags) & 0x240, 0x240);
     }},
    {"PanelItems", 1, false,
     "dialog\npage \"Panel\"\nclick 11213\nclick 11214\npick 11211 4\nslide 11203 0\nslide 11206 198\n"
     "pick 11209 2\nclick ok\n",
     "",
     [](const Devmode& b, const Devmode& a) {
       EXPECT_EQ((P(a).wPanelFlags ^ P(b).wPanelFlags) & 0x44, 0x44);
       EXPECT_EQ(P(a).wDensity, 5);
       EXPECT_EQ(P(a).sTopOffset, -990);
       EXPECT_EQ(P(a).sLeftOffset, 990);
       EXPECT_EQ(P(a).wPaperKind, 4);
     }},
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageCases : public Pages, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageCases, OkHandsTheSettingBack) {
  const PageCase& c = GetParam();
  Install(c.model);
  if (c.duplexUnit) InstallDuplexUnit();
  Devmode before = Current(), after;
  ASSERT_EQ(Play(c.script, &after, &before), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
  std::string boxes = Boxes();
  if (*c.box) EXPECT_NE(boxes.find(c.box), std::string::npos) << boxes << QvUserLog();
  else EXPECT_EQ(boxes, "");
  c.check(before, after);
}

INSTANTIATE_TEST_SUITE_P(Settings, PageCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PageCase>& i) { return std::string(i.param.name); });

// Whatever is typed as the custom zoom, the edit shows, once left, the zoom that prints; a text
// that is no zoom of 50 to 200 is refused with a message and the zoom in force (150, or a
// shorter number in range taken on the way) stays.
TEST_F(Pages, TheZoomEditShowsTheZoomThatPrints) {
  Install(1);
  const struct {
    const char* typed;
    int zoom;
    bool refused;
  } cases[] = {{"50", 50, false},   {"200", 200, false}, {"080", 80, false}, {"999", 99, true}, {"201", 150, true},
               {"49", 150, true},   {"abc", 150, true},  {"", 150, true},    {"-5", 150, true}, {"1e2", 150, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    static char shown[16];
    shown[0] = 0;
    ASSERT_EQ(QvUserScript((std::string("dialog\npage \"Layout\"\nclick 10704\ntype 10710 \"150\"\ntype 10710 \"") +
                            c.typed + "\"\nclick 10704\n" +
                            (c.refused ? "messagebox \"Please enter a zoom from 50 to 200 %.\" ok\n" : ""))
                               .c_str()),
              0);
    QvUserCall(
        [](HWND sheet, void*) {
          WCHAR w[16] = {};
          GetDlgItemTextW((HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), 10710, w, 16);
          for (int i = 0; i < 15 && w[i]; ++i) shown[i] = (char)w[i], shown[i + 1] = 0;
        },
        nullptr);
    QvUserClick(IDOK);
    Devmode before = Current(), after;
    ASSERT_EQ(Prompt(&after, &before), IDOK) << QvUserLog();
    EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
    EXPECT_EQ(Boxes().empty(), !c.refused) << Boxes();
    EXPECT_EQ(P(after).lZoomX, c.zoom);
    EXPECT_EQ(P(after).lZoomY, c.zoom);
    EXPECT_EQ(std::string(shown), std::to_string(c.zoom)) << "what the edit shows after leaving it";
  }
}

TEST_F(Pages, CancelOfTheSheetHandsNothingBack) {
  Install(2);
  InstallDuplexUnit();
  Devmode out;
  std::memset(out.bytes, 0xCC, sizeof out.bytes);
  Devmode untouched = out;
  ASSERT_EQ(Play("dialog\npage \"Layout\"\nclick 10718\npage \"Panel\"\nclick 11213\nescape\n", &out), IDCANCEL)
      << QvUserLog();
  EXPECT_EQ(std::memcmp(out.bytes, untouched.bytes, sizeof out.bytes), 0);
}

TEST_F(Pages, EachModelGetsThePagesAndControlsItsRecordOffers) {
  for (int model : {1, 3}) {
    Install(model);
    QvUserClearLog();
    Devmode out;
    Play("dialog\npage \"Layout\"\nshow\npage \"Graphics\"\nshow\npage \"Panel\"\nshow\nescape\n", &out);
    std::string log = QvUserLog();
    // No duplex unit can be installed on either: the duplex controls are gone.
    EXPECT_EQ(log.find("10718 check"), std::string::npos) << log;
    // The two-choice set of the halftoning radios.
    EXPECT_NE(log.find("10800 radio"), std::string::npos);
    EXPECT_EQ(log.find("10813 radio"), std::string::npos);
    // The third model's panel has no density list and a narrower offset range.
    EXPECT_EQ(log.find("11211 combo") != std::string::npos, model == 1) << log;
    EXPECT_NE(log.find(model == 1 ? "11203 trackbar \"\" pos=99 range=0..198" : "pos=15 range=0..30"), std::string::npos)
        << log;
    FreeLibrary(module_);
    module_ = nullptr;
    ClosePrinter(printer_);
    printer_ = nullptr;
  }
}

TEST_F(Pages, RasterModeFromTheOptionPageGraysTheOtherPages) {
  Install(1);
  Devmode out;
  ASSERT_EQ(Play("dialog\npage \"Option\"\npick 11001 1\npage \"Graphics\"\nclick 10802\nclick 10000\n"
                 "page \"Font\"\nclick 10901\nclick ok\n"
                 "messagebox \"[Bitmap Compression]\" no\n",
                 &out),
            IDOK)
      << QvUserLog();
  // The halftoning radios, Default and the TrueType radios refuse the clicks.
  EXPECT_EQ(QvUserRefusals(), 3) << QvUserLog();
  EXPECT_EQ(P(out).wGraphicsFlags & 0x22, 0x02);
}

TEST_F(Pages, DuplexOnAnUnsuitablePaperIsRefused) {
  Install(2);
  InstallDuplexUnit();
  Devmode out;
  // C5 cannot be printed on both sides.
  ASSERT_EQ(Play("messagebox \"cannot be printed when using the duplex function\" \"ERROR!\" ok\n"
                 "dialog\npick 10501 \"C5 162 x 229 mm\"\npage \"Layout\"\nclick 10718\nclick ok\n",
                 &out),
            IDOK)
      << QvUserLog();
  EXPECT_NE(Boxes().find("ERROR!: The paper type or size you selected cannot be printed"), std::string::npos)
      << Boxes();
  EXPECT_FALSE(P(out).duplex.wFlags & 4);
  EXPECT_EQ(out.dm.dmDuplex, 1);
}

// The Layout page's hidden scale list: "Version Info" with Control, Shift and Home held shows
// it, and a choice sets the scale and the logical resolution; with two of the three keys the
// Version dialog opens and the list stays hidden.
TEST_F(Pages, TheScaleListShowsWithItsChordOnly) {
  Install(1);
  Devmode out;
  ASSERT_EQ(Play("dialog\npage \"Layout\"\nhold control shift home\nclick 10001\nhold\npick 10700 \"150 %\"\nclick ok\n",
                 &out),
            IDOK)
      << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
  EXPECT_EQ(out.dm.dmScale, 150);
  EXPECT_EQ(out.dm.dmLogPixels, 900) << "150 % of 600 dots per inch at the high quality";
  QvUserReset();
  ASSERT_EQ(Play("dialog #2999\nclick ok\n"
                 "dialog\npage \"Layout\"\nhold control shift\nclick 10001\nhold\npick 10700 \"150 %\"\nclick ok\n",
                 &out),
            IDOK)
      << QvUserLog();
  EXPECT_NE(std::string(QvUserLog()).find("end dialog \"Version Info\""), std::string::npos) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 1) << "the list is hidden\n" << QvUserLog();
  EXPECT_EQ(out.dm.dmScale, 100);
}

#if defined(QV_NT35)
// The NT 3.51 Page Layout Setting dialog shows the orders as seven radio buttons: those of the
// page count in force, the two-page ones by the orientation.
TEST_F(Pages, TheNt35PageLayoutDialogShowsTheOrdersAsRadioButtons) {
  Install(1);
  Devmode out;
  ASSERT_EQ(Play("dialog\npage \"Layout\"\nclick 10712\nclick 10713\nclick ok\n"
                 "dialog \"Page Layout Setting\"\nshow\nclick 15402\nclick 15407\nshow\nclick ok\n",
                 &out),
            IDOK)
      << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
  const std::string log = QvUserLog();
  const size_t four = log.find("click 15402");
  ASSERT_NE(four, std::string::npos) << log;
  const struct {
    const char* line;
    bool afterFour;
  } seen[] = {{"15404 radio \"&Z order\" unchecked disabled hidden", false},
              {"15408 radio \"&Left to Right\" checked enabled visible", false},
              {"15409 radio \"&Right to Left\" unchecked enabled visible", false},
              {"15410 radio \"To&p to Bottom\" unchecked disabled visible", false},
              {"15404 radio \"&Z order\" unchecked enabled visible", true},
              {"15407 radio \"&N order\" checked", true},
              {"15408 radio \"&Left to Right\" unchecked disabled hidden", true}};
  for (const auto& l : seen) {
    const size_t at = log.find(l.line);
    EXPECT_NE(at, std::string::npos) << l.line << "\n" << log;
    if (at != std::string::npos) {
      EXPECT_EQ(at > four, l.afterFour) << l.line;
    }
  }
  EXPECT_EQ(P(out).duplex.wKind, 3);
  EXPECT_EQ(P(out).duplex.wOrder, 3);
}
#endif

TEST_F(Pages, PanelDefaultRestoresTheModelsValues) {
  Install(1);
  Devmode out;
  ASSERT_EQ(Play("dialog\npage \"Panel\"\nclick 11213\npick 11211 0\nslide 11203 5\nclick 10000\nclick ok\n", &out),
            IDOK);
  Devmode def = Current();
  EXPECT_EQ(P(out).wDensity, 3);
  EXPECT_EQ(P(out).sTopOffset, 0);
  EXPECT_EQ(P(out).wPanelFlags, P(def).wPanelFlags);
}

TEST_F(Pages, GraphicsDefaultLeavesTheOtherPagesSettings) {
  Install(1);
  Devmode out;
  ASSERT_EQ(Play("dialog\npage \"Layout\"\nclick 10704\npage \"Graphics\"\nclick 10802\nclick 10000\nclick ok\n", &out),
            IDOK)
      << QvUserLog();
  Devmode def = Current();
  EXPECT_TRUE(P(out).wGraphicsFlags & 0x100) << "the zoom stays on";
  EXPECT_EQ(P(out).wGraphicsFlags & 0x20, P(def).wGraphicsFlags & 0x20);
}

TEST_F(Pages, TheSubstitutionViewListsTheTable) {
  Install(1);
  Devmode out;
  Play("dialog\npage \"Font\"\nclick 10903\nclick ok\ndialog \"Font Substitution\"\nshow\nenter\n", &out);
  std::string log = QvUserLog();
  size_t at = log.find("15801 list");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("\"Arial\\tSwiss721 SWM\"", at), std::string::npos) << log;
}

TEST_F(Pages, WithoutTheRightToChangeTheColourAdjustmentIsOnlyShown) {
  Install(1);
  QvHtuiClearCalls();
  Devmode before = Current(), out;
  EXPECT_EQ(QvUserScript("dialog\npage \"Graphics\"\nclick 10801\nclick ok\n"), 0);
  ASSERT_EQ(docProps_(nullptr, printer_, name_.data(), &out.dm, &before.dm,
                      DM_PROMPT | DM_COPY | DM_MODIFY | DM_NOPERMISSION),
            IDOK)
      << QvUserLog();
  ASSERT_EQ(QvHtuiCallCount(), 1u);
  QVHTUICALL call{};
  ASSERT_TRUE(QvHtuiGetCall(0, &call));
  EXPECT_FALSE(call.update);
  EXPECT_TRUE(call.showMonochromeOnly);
  EXPECT_EQ(P(out).ca.caBrightness, P(before).ca.caBrightness);
}

// The dither sample draws the picture of the smoothness and lightness chosen, and the plain
// picture for no halftoning.
TEST_F(Pages, TheDitherSampleFollowsTheEnhancedHalftoneSettings) {
  Install(4);
  static std::string drawn;
  drawn.clear();
  auto record = [](HWND sheet, void*) {
    HWND page = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    InvalidateRect(GetDlgItem(page, 10804), nullptr, TRUE);
    QvUserPump();
    drawn += QvUserDrawing(GetDlgItem(page, 10804));
    drawn += "|";
  };
  QvUserOnDialog("", 2004);
  QvUserPage(kBuild == 2 ? 2 : 3);  // Graphics
  QvUserClick(10815);
  QvUserSlide(10807, 4);  // smoothness 1
  QvUserSlide(10810, 5);
  QvUserCall(record, nullptr);
  QvUserClick(10813);
  QvUserCall(record, nullptr);
  QvUserEscape();
  Devmode out;
  Prompt(&out, nullptr);
  size_t bar = drawn.find('|');
  ASSERT_NE(bar, std::string::npos) << QvUserLog();
  EXPECT_NE(drawn.substr(0, bar).find("(bitmap 30017)"), std::string::npos) << drawn;
  EXPECT_NE(drawn.substr(bar).find("(bitmap 30142)"), std::string::npos) << drawn;
}

// The device halftone info reaches printer data with the first applied printer sheet, and a
// stored value of the wrong size counts as missing.
TEST_F(Pages, ThePrinterSheetSavesTheDeviceHalftoneInfo) {
  Install(4);
  auto props = (BOOL(*)(HWND, HANDLE))GetProcAddress(module_, "PrinterProperties");
  ASSERT_NE(props, nullptr);
  BYTE short128[128] = {};
  ASSERT_EQ(SetPrinterDataW(printer_, W(u"QVCurDevHTInfo"), REG_BINARY, short128, sizeof short128), (DWORD)ERROR_SUCCESS);
  QvUserOnDialog("", 2000);
  QvUserClick(IDOK);
  BOOL r = props(nullptr, printer_);
  DEVHTINFO info{};
  DWORD type = 0, got = 0;
  DWORD status = GetPrinterDataW(printer_, W(u"QVCurDevHTInfo"), &type, (LPBYTE)&info, sizeof info, &got);
  ASSERT_TRUE(r) << QvUserLog();
  ASSERT_EQ(status, (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(got, 132u);
  EXPECT_EQ(info.HTFlags, 2u);
  EXPECT_EQ(info.HTPatternSize, 5u);
  EXPECT_EQ(info.ColorInfo.RedGamma, 12500);
}

}  // namespace

namespace {
using namespace qvtest;

// The settings picture of each document page (and the Enh.HQ sample) as the user sees it: the
// list box's one item is as high as the box, so the drawing fills it. Its lower half holds the
// page picture's lower part and the bottom text lines; a strip of one text line's height would
// leave it blank.
TEST_F(Pages, TheSettingsPictureShowsTheWholeDrawing) {
  Install(2);
  struct Shot {
    const char* page;
    int control;
  } shots[] = {{"Basic Settings", 10003}, {"Layout", 10003}, {"Graphics", 10003}, {"Graphics", 10804},
               {"Font", 10003},           {"Option", 10003}, {"Panel", 10003},    {"Overlay", 10003}};
  for (const Shot& s : shots) {
    SCOPED_TRACE(std::string(s.page) + " " + std::to_string(s.control));
    const std::string file = HostPath("C:\\picture.ppm");
    std::filesystem::remove(file);
    Devmode in = Current(), out;
    // Enh.HQ, so that the sample shows a dither picture.
    if (s.control == 10804) QVPrivate(&in.dm)->wGraphicsFlags = (WORD)((QVPrivate(&in.dm)->wGraphicsFlags | 0x20) & ~0x800);
    EXPECT_EQ(Play("dialog\npage \"" + std::string(s.page) + "\"\npicture " + std::to_string(s.control) + " \"" + file +
                       "\"\nclick ok\n",
                   &out, &in),
              IDOK)
        << QvUserLog();
    const PpmPicture p = ReadPpm(file);
    ASSERT_GT(p.h, 40);
    int inked = 0;
    for (int y = p.h / 2; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) inked += p.At(x, y) != p.At(0, 0);
    EXPECT_GT(inked, p.w) << "the lower half of the drawing";
  }
}

// Every page visited and every dialog opened and cancelled, on each model: the device mode the
// sheet hands back is the one it was given, byte for byte, and no store file or printer data
// changes. Openers a model does not offer (absent or disabled) are left out.
class OpenAndCancel : public Pages, public ::testing::WithParamInterface<int> {
 protected:
  // The watermark store's files and the printer's property record and halftone info.
  std::string Stored() {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(HostPath(store_.c_str())))
      if (e.path().extension() == ".STM" || e.path().extension() == ".DAT") all += e.path().string() + ReadFile(e.path().string());
    for (const char16_t* name : {u"QVDeviceProperty", u"QVCurDevHTInfo"}) {
      BYTE data[4096];
      DWORD type = 0, got = 0;
      if (GetPrinterDataW(printer_, (LPWSTR)name, &type, data, sizeof data, &got) == ERROR_SUCCESS)
        all.append((const char*)data, got);
    }
    return all;
  }
  // TRUE when the page shows the control enabled.
  BOOL Offered(const char* page, int id) {
    static int asked;
    static BOOL found;
    asked = id;
    found = FALSE;
    EXPECT_EQ(QvUserScript(("dialog\npage \"" + std::string(page) + "\"\n").c_str()), 0);
    QvUserCall(
        [](HWND sheet, void*) {
          HWND c = GetDlgItem((HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), asked);
          found = c && IsWindowEnabled(c) && IsWindowVisible(c);
        },
        nullptr);
    QvUserEscape();
    Devmode out;
    Prompt(&out, &in_);
    QvUserReset();
    return found;
  }
  std::string store_;
  Devmode in_;
};

TEST_P(OpenAndCancel, EveryPageAndDialogLeavesTheDeviceModeAndTheStores) {
  Install(GetParam());
  store_ = InstallTagLibrary();
  InstallDuplexUnit();
  in_ = Current();
  PrivateDevmode* p = QVPrivate(&in_.dm);
  p->wStampFlags = 0x100;                      // Watermark Setting offered
  p->duplex.wFlags |= 0x0004 | 0x0008;         // duplex and the page layout on
  p->duplex.wKind = 1;
  Devmode given = in_;
  // The sheet repairs what it is given once; from then on a visit changes nothing.
  ASSERT_EQ(Play("dialog\nclick ok\n", &given, &in_), IDOK) << QvUserLog();
  in_ = given;
  const std::string stored = Stored();
  const char* const pages[] = {"Basic Settings", "Layout", "Graphics", "Font", "Option", "Panel", "Overlay"};
  struct Row {
    const char* page;
    int opener;         // 0: the page alone
    const char* inside; // the dialog's scene: what the user does there
  };
  std::vector<Row> rows;
  for (const char* page : pages) {
    rows.push_back({page, 0, ""});
    rows.push_back({page, 10001, "dialog #2999\nescape\n"});
  }
  const Row dialogs[] = {
      {"Layout", 10713, "dialog #2106\nescape\n"},
      {"Layout", 10719, "dialog #2109\nescape\n"},
      {"Layout", 10715, "dialog #2107\nescape\n"},
      {"Layout", 10715, "dialog #2107\nclick 15521\nescape\ndialog #2108\nclick cancel\n"},
      {"Font", 10903, "dialog #2110\nescape\n"},
      {"Option", 11014, "dialog #2111\nescape\n"},
      {"Graphics", 10801, "messagebox \"change the settings\" no\n"},
      {"Graphics", 10816, "messagebox \"change the settings\" no\n"},
  };
  for (const Row& r : dialogs)
    if (Offered(r.page, r.opener)) rows.push_back(r);
  // The Watermark dialog, its presets, the Page Layout Setting and a Colour Adjustment are
  // offered by every model.
  EXPECT_GE(rows.size(), std::size(pages) * 2 + 4);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.page) + " " + std::to_string(r.opener));
    QvUserReset();
    std::string script = "dialog\npage \"" + std::string(r.page) + "\"\n";
    if (r.opener) script += "click " + std::to_string(r.opener) + "\n";
    script += std::string("click ok\n") + r.inside;
    Devmode out;
    ASSERT_EQ(Play(script, &out, &in_), IDOK) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
    EXPECT_EQ(std::memcmp(out.bytes, in_.bytes, sizeof out.bytes), 0) << QvUserLog();
    EXPECT_EQ(Stored(), stored);
  }
  // The printer sheet's pages visited and cancelled.
  auto props = (BOOL(*)(HWND, HANDLE))GetProcAddress(module_, "PrinterProperties");
  ASSERT_NE(props, nullptr);
  for (const char* page : {"Printer Setup", "Optional Equipment", "Font Substitution"}) {
    SCOPED_TRACE(page);
    QvUserReset();
    ASSERT_EQ(QvUserScript(("dialog\npage \"" + std::string(page) + "\"\nescape\n").c_str()), 0);
    props(nullptr, printer_);
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
    EXPECT_EQ(Stored(), stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, OpenAndCancel, ::testing::Values(1, 2, 3, 4));
}  // namespace
