// The Overlay page of the document sheet with the stand-in form-overlay DLL beside the UI DLL:
// a scripted session per setting, what OK hands back, the DLL's dialogs and the confirmation
// that leaving the page asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "settings/devmode.h"
#include "tests/support/uisheet.h"

namespace {
using namespace qvtest;

// Returns a reference into the device mode's own buffer, so it is valid only while d lives.
const PrivateDevmode& P(const Devmode& d) { return *QVPrivate(&d.dm); }
// Counts matches of what in s, resuming one character after each hit, so overlapping matches
// count: "aaa" holds "aa" twice.
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t k = s.find(what); k != std::string::npos; k = s.find(what, k + 1)) ++n;
  return n;
}

// Calls and Forms read files in folder_, so InstallFormDll must run first; until then folder_ is
// empty.
class OverlayPage : public Sheet {
 protected:
  // The form-overlay DLL in the folder the bridge loads it from, with its registered forms.
  void InstallFormDll(const std::string& forms) {
    // With kBuild 2 the DLL goes into dir_ itself; otherwise into dir_ without its last two
    // characters.
    folder_ = kBuild == 2 ? dir_ : dir_.substr(0, dir_.size() - 2);
    // Overwrites a copy left by an earlier case, so every parameterised case starts from the built
    // DLL.
    std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/QVFORMOV.DLL", HostPath((folder_ + "\\QVFORMOV.DLL").c_str()),
                               std::filesystem::copy_options::overwrite_existing);
    // From here on folder_ names the DLL's QVFORM subfolder, where the form list, the call log and
    // the NOSERVICE marker live.
    folder_ += "\\QVFORM\\";
    WriteFile(HostPath((folder_ + "FORMS.TXT").c_str()), forms);
  }
  std::string Calls() { return ReadFile(HostPath((folder_ + "CALLS.TXT").c_str())); }
  std::string Forms() { return ReadFile(HostPath((folder_ + "FORMS.TXT").c_str())); }
  // A script that fails to load only records a failure; the sheet is still prompted and its result
  // returned.
  LONG Play(const std::string& script, Devmode* out, const Devmode& in) {
    EXPECT_EQ(QvUserScript(script.c_str()), 0) << script;
    return Prompt(out, &in);
  }
  std::string folder_;
};

// Two registered forms, one "id|name|" line each: 3 is listed first and is the one a device mode
// without a form gets, and 5 follows it.
const char* const kForms = "3|Invoice|\n5|Letter|\n";

struct OverlayCase {
  const char* name;
  const char* script;   // the sheet ends with OK unless the case says otherwise
  LONG result;          // IDOK, or IDCANCEL when the sheet could not be left
  // Clicks the sheet refused, as QvUserRefusals counts them.
  int refusals;
  const char* box;      // text of a message box shown, "" for none
  // May be null, which leaves the printer's current device mode as it is.
  std::function<void(Devmode& in)> prepare;
  // Only called when the sheet returned IDOK.
  std::function<void(const Devmode& out, const std::string& calls, const std::string& forms)> check;
};

const OverlayCase kCases[] = {
    {"TheCheckBoxTurnsTheOverlayOnWithTheChosenForm",
     "dialog\npage \"Overlay\"\nclick 11300\npick 11303 \"Letter\"\nclick ok\n", IDOK, 0, "", nullptr,
     [](const Devmode& o, const std::string& calls, const std::string&) {
       EXPECT_EQ(P(o).dwOverlayOn, 1u);
       EXPECT_EQ(P(o).lOverlayForm, 5);
       EXPECT_TRUE(P(o).duplex.wFlags & 2) << "the overlay bit follows the switch";
       EXPECT_EQ(Count(calls, "QVSetFormConfirm"), 1u) << "asked once, on leaving the page";
       EXPECT_EQ(Count(calls, "QVSearchForm"), 1u) << "the Basic page's apply searches the form";
     }},
    {"OnAndOffAgainKeepsTheBitWithTheSwitch", "dialog\npage \"Overlay\"\nclick 11300\nclick 11300\nclick ok\n", IDOK,
     0, "", nullptr,
     [](const Devmode& o, const std::string& calls, const std::string&) {
       EXPECT_EQ(P(o).dwOverlayOn, 0u);
       EXPECT_FALSE(P(o).duplex.wFlags & 2);
       EXPECT_EQ(Count(calls, "QVSetFormConfirm"), 0u);
     }},
    {"EveryOtherPageClearsTheConfirmation",
     "dialog\npage \"Overlay\"\nclick 11300\npick 11303 1\npage \"Layout\"\npage \"Overlay\"\npage \"Layout\"\nclick ok\n",
     IDOK, 0,
     "", nullptr,
     [](const Devmode&, const std::string& calls, const std::string&) {
       // Once per stay on the Overlay page; Layout's activation clears the confirmation, so the
       // Basic page's apply asks again.
       EXPECT_EQ(Count(calls, "QVSetFormConfirm"), 3u);
     }},
    // A device mode without a form: the page shows the first form selected, and that form prints.
    {"TheFirstFormShownIsTheOneThatPrints", "dialog\npage \"Overlay\"\nclick 11300\nclick ok\n", IDOK, 0, "",
     nullptr,
     [](const Devmode& o, const std::string&, const std::string&) {
       EXPECT_EQ(P(o).dwOverlayOn, 1u);
       EXPECT_EQ(P(o).lOverlayForm, 3);
     }},
    {"AnUnregisteredFormKeepsTheUserOnThePage", "dialog\npage \"Overlay\"\nclick 11300\nclick ok\n", IDCANCEL, 0,
     "not registered",
     [](Devmode& in) { QVPrivate(&in.dm)->lOverlayForm = 8; },
     [](const Devmode&, const std::string&, const std::string&) {}},
    {"TheBasicPageRefusesAnUnconfirmedOverlay", "dialog\nclick ok\n", IDCANCEL, 0, "not registered",
     [](Devmode& in) {
       // Overlay on with form 8, which kForms does not register, and the Overlay page never
       // visited, so only the Basic page's apply can catch it.
       QVPrivate(&in.dm)->dwOverlayOn = 1;
       QVPrivate(&in.dm)->duplex.wFlags |= 2;
       QVPrivate(&in.dm)->lOverlayForm = 8;
     },
     [](const Devmode&, const std::string&, const std::string&) {}},
    {"RasterModeShowsTheOverlayOffAndRefusesIt", "dialog\npage \"Overlay\"\nclick 11300\nclick ok\n", IDOK, 1, "",
     [](Devmode& in) {
       // Bit 2 of the graphics flags is raster mode; the overlay check box then refuses its click
       // (one refusal) and the form stays 3.
       QVPrivate(&in.dm)->wGraphicsFlags |= 2;
       QVPrivate(&in.dm)->dwOverlayOn = 1;
       QVPrivate(&in.dm)->lOverlayForm = 3;
     },
     [](const Devmode& o, const std::string&, const std::string&) { EXPECT_EQ(P(o).lOverlayForm, 3); }},
    {"TheCreationSettingsRegisterANewForm",
     "dialog\npage \"Overlay\"\nclick 11300\nclick 11305\nclick 11307\nclick ok\n"
     "messagebox \"Create new form data\" yes\n",
     IDOK, 0, "Create new form data",
     [](Devmode& in) { QVPrivate(&in.dm)->wOverlayLevel = 2; },
     [](const Devmode& o, const std::string&, const std::string& forms) {
       // The created form takes the first free number, 1, and is registered as "Form 1".
       EXPECT_EQ(P(o).wOverlayMode, 2);
       EXPECT_EQ(P(o).lOverlayForm, 1);
       EXPECT_EQ(P(o).wOverlayOption, 0);
       EXPECT_EQ(P(o).wOverlayLevel, 2);
       EXPECT_NE(forms.find("1|Form 1|"), std::string::npos) << forms;
     }},
    {"OpenedWithTheOverlayOnTheModeCanBeChanged", "dialog\npage \"Overlay\"\nclick 11304\nclick ok\n", IDOK, 0, "",
     [](Devmode& in) {
       PrivateDevmode* p = QVPrivate(&in.dm);
       p->dwOverlayOn = 1;
       p->duplex.wFlags |= 2;
       p->lOverlayForm = 3;
       p->wOverlayMode = 2;
     },
     [](const Devmode& o, const std::string&, const std::string&) {
       EXPECT_EQ(P(o).wOverlayMode, 1);
       EXPECT_EQ(P(o).lOverlayForm, 3);
     }},
    {"ACancelledDialogChangesNothing",
     "dialog\npage \"Overlay\"\nclick 11300\nclick 11306\nclick ok\nmessagebox \"take the next form\" no\n", IDOK, 0,
     "take the next form", [](Devmode& in) { QVPrivate(&in.dm)->lOverlayForm = 3; },
     [](const Devmode& o, const std::string&, const std::string&) { EXPECT_EQ(P(o).lOverlayForm, 3); }},
    {"DetailsMoveToTheNextForm",
     "dialog\npage \"Overlay\"\nclick 11300\nclick 11306\nclick ok\nmessagebox \"take the next form\" yes\n", IDOK, 0,
     "take the next form", [](Devmode& in) { QVPrivate(&in.dm)->lOverlayForm = 3; },
     [](const Devmode& o, const std::string& calls, const std::string&) {
       EXPECT_EQ(P(o).lOverlayForm, 5);
       // The DLL's call log shows the value, printer name, port and current form it was given.
       EXPECT_NE(calls.find("value=0x8101 printer=P1"), std::string::npos) << calls;
       EXPECT_NE(calls.find("port=C:\\PORTS\\TEST.PRN form=3"), std::string::npos) << calls;
     }},
    {"RegistrationRemovesTheForm",
     "dialog\npage \"Overlay\"\nclick 11300\nclick 11308\nclick ok\nmessagebox \"Remove form 3\" yes\n", IDOK, 0,
     "Remove form 3", [](Devmode& in) { QVPrivate(&in.dm)->lOverlayForm = 3; },
     [](const Devmode& o, const std::string&, const std::string& forms) {
       // With form 3 removed, only form 5 is left in the list and it becomes the selection.
       EXPECT_EQ(P(o).lOverlayForm, 5);
       EXPECT_EQ(forms, "5|Letter|\n");
     }},
    {"DefaultTurnsTheOverlayOffWithTheModelsLastLevel", "dialog\npage \"Overlay\"\nclick 10000\nclick ok\n", IDOK, 0,
     "",
     [](Devmode& in) {
       PrivateDevmode* p = QVPrivate(&in.dm);
       p->dwOverlayOn = 1;
       p->duplex.wFlags |= 2;
       p->lOverlayForm = 5;
       p->wOverlayMode = 2;
       p->wOverlayLevel = 1;
       p->wOverlayOption = 1;
     },
     [](const Devmode& o, const std::string&, const std::string&) {
       EXPECT_EQ(P(o).dwOverlayOn, 0u);
       EXPECT_FALSE(P(o).duplex.wFlags & 2);
       // Default clears the form, and the page then shows and keeps the list's first entry, 3.
       EXPECT_EQ(P(o).lOverlayForm, 3) << "no form: the list's first, shown selected";
       EXPECT_EQ(P(o).wOverlayMode, 1);
       EXPECT_EQ(P(o).wOverlayOption, 0);
       EXPECT_EQ(P(o).wOverlayLevel, 3);
       EXPECT_EQ(P(o).wFoundForm, 0xFFFF);
       EXPECT_EQ(P(o).wSearchLow, 2);
     }},
};

// Runs one OverlayPage session per kCases entry.
class OverlayCases : public OverlayPage, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(OverlayCases, Sessions) {
  const OverlayCase& c = GetParam();
  Install(1);
  InstallFormDll(kForms);
  // out gets the device mode the sheet hands back; in is the printer's current one before prepare
  // edits it.
  Devmode in = Current(), out;
  if (c.prepare) c.prepare(in);
  // A wrong result stops the case here, before message boxes and files are examined.
  ASSERT_EQ(Play(c.script, &out, in), c.result) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), c.refusals) << QvUserLog();
  std::string boxes;
  QvMessageBoxRecord r{};
  // Gathers the text of every message box shown, one per line, until QvUserMessageBoxAt finds no
  // more.
  for (int i = 0; QvUserMessageBoxAt(i, &r); ++i) boxes += std::string(r.text) + "\n";
  // An empty box demands that no message box was shown at all, not merely that none matched.
  if (*c.box) EXPECT_NE(boxes.find(c.box), std::string::npos) << boxes;
  else EXPECT_EQ(boxes, "");
  // After IDCANCEL nothing was handed back, so out and the files are not checked.
  if (c.result == IDOK) c.check(out, Calls(), Forms());
}

// Each case's name becomes its test name, so the names must be unique and valid test identifiers.
INSTANTIATE_TEST_SUITE_P(Overlay, OverlayCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OverlayCase>& i) { return std::string(i.param.name); });

// No InstallFormDll here, so the form-overlay DLL is absent: the check box and Default both refuse
// their clicks, hence two refusals.
TEST_F(OverlayPage, WithoutTheOverlayDllEveryControlIsDisabled) {
  Install(1);
  Devmode in = Current(), out;
  // The overlay comes in on, and the sheet turns it off because the DLL is missing.
  QVPrivate(&in.dm)->dwOverlayOn = 1;
  ASSERT_EQ(Play("dialog\npage \"Overlay\"\nclick 11300\nclick 10000\nclick ok\n", &out, in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 2);
  EXPECT_EQ(P(out).dwOverlayOn, 0u) << "the sheet turns the overlay off";
}

TEST_F(OverlayPage, WithoutTheDriverServiceOnlyPrintingCanBeChosen) {
  Install(1);
  InstallFormDll(kForms);
  // The empty NOSERVICE file in the form folder makes the DLL act as if the driver service were
  // absent.
  WriteFile(HostPath((folder_ + "NOSERVICE").c_str()), "");
  Devmode in = Current(), out;
  QVPrivate(&in.dm)->wOverlayMode = 2;
  ASSERT_EQ(Play("dialog\npage \"Overlay\"\nclick 11300\nclick 11305\nclick 11307\nclick 11308\npick 11303 1\nclick ok\n",
                 &out, in),
            IDOK)
      << QvUserLog();
  // The three buttons 11305, 11307 and 11308 refuse their clicks; the check box and the form list
  // still work.
  EXPECT_EQ(QvUserRefusals(), 3) << QvUserLog();
  // Mode 2 from the device mode falls back to 1, and list entry 1, the second form, gives 5.
  EXPECT_EQ(P(out).wOverlayMode, 1);
  EXPECT_EQ(P(out).lOverlayForm, 5);
}

}  // namespace
