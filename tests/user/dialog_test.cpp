// Dialogs: creation from a module's template, the messages their procedures receive, modal
// runs answered by the script, posted messages, and the dump a person reads.
#include <string>
#include <vector>

#include "tests/user/fixture.h"

namespace ut {
namespace {

using Lines = std::vector<std::string>;

// Runs the test dialog (template kDialog) through the fixture's RecordingProc and checks three
// things: the tagged message lines, the script's log and the dump. Modal tests first queue a scene
// with QvUserOnDialog and its actions with QvUserClick or QvUserCall, then call DialogBoxParamW,
// which uses them up in order while the dialog runs. Modeless tests instead create the dialog with
// CreateDialogParamW and act on it at once with QvUserAct and plain messages. The string passed as
// the creation lParam becomes the tag before each recorded line, and g_hook lets a test answer
// messages ahead of the procedure's own handling. TearDown requires every queued scene to be used
// up and no dialog to be left active.
class Dialog : public UserTest {};

TEST_F(Dialog, CreationMeasuresOwnerDrawnControlsBeforeInitAndEndsWithTheButtonPressed) {
  // The scene matches the dialog by caption and template id. The click queued after it is its only
  // action, so the run ends on IDOK.
  QvUserOnDialog("Test Dialog", kDialog);
  QvUserClick(IDOK);
  // The tag "D" reaches RecordingProc as the WM_INITDIALOG lParam. The measure lines carry no tag
  // because they arrive before WM_INITDIALOG stores it in DWL_USER.
  INT_PTR r = DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, (LPARAM)"D");
  // RecordingProc calls EndDialog with the clicked button's id, so the modal result is IDOK, 1.
  EXPECT_EQ(r, IDOK);
  // The owner-drawn list box and combo box are measured while they are created, before the
  // dialog's WM_INITDIALOG; the combo's selection field comes first.
  EXPECT_EQ(Only({"measure", "init", "command 1 ", "destroy"}),
            (Lines{"measure 1010 0", "measure 1017 -1", "measure 1017 0", "D: init", "D: " + Cmd(IDOK, BN_CLICKED),
                   "D: destroy"}));
  // The log names the caption and the template id 100, and the end line carries the result 1.
  EXPECT_NE(std::string(QvUserLog()).find("show dialog \"Test Dialog\" #100"), std::string::npos);
  EXPECT_NE(std::string(QvUserLog()).find("end dialog \"Test Dialog\" #100: 1"), std::string::npos);
}

TEST_F(Dialog, MessagesSetStateWithoutNotifyingExceptAnEditsText) {
  QvUserOnDialog("Test Dialog", 0);
  // The queued call runs inside the modal loop with the live dialog handle, so its expectations
  // are checked before the Cancel click queued after it.
  QvUserCall(
      [](HWND d, void*) {
        HWND combo = GetDlgItem(d, kCombo);
        SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)u"A4");
        SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)u"Letter");
        SendDlgItemMessageW(d, kList, LB_ADDSTRING, 0, (LPARAM)u"x");
        SendDlgItemMessageW(d, kTrack, TBM_SETRANGE, TRUE, MAKELPARAM(1, 4));
        // Clearing here drops whatever the filling calls above produced, so the empty check below
        // covers only the state-setting calls.
        Messages().clear();
        CheckDlgButton(d, kCheck, BST_CHECKED);
        CheckRadioButton(d, kRadio1, kRadio3, kRadio2);
        SendMessageW(combo, CB_SETCURSEL, 1, 0);
        SendDlgItemMessageW(d, kList, LB_SETCURSEL, 0, 0);
        SendDlgItemMessageW(d, kTrack, TBM_SETPOS, TRUE, 3);
        // Setting the check, radio, selection and track position from code sends the dialog
        // nothing.
        EXPECT_TRUE(Messages().empty());
        SetDlgItemTextW(d, kEdit, u"12");
        EXPECT_EQ(Only({"command"}), (Lines{"D: " + Cmd(kEdit, EN_UPDATE), "D: " + Cmd(kEdit, EN_CHANGE)}));
        Messages().clear();
        // The up-down writes its buddy's text, and the buddy tells the dialog.
        SendDlgItemMessageW(d, kSpin, UDM_SETRANGE, 0, MAKELPARAM(999, 1));
        // Position 7 lies inside 1..999, so the buddy edit's text becomes "7". The edit reports
        // EN_UPDATE then EN_CHANGE, and GetDlgItemInt reads the 7 back.
        SendDlgItemMessageW(d, kSpin, UDM_SETPOS, 0, MAKELPARAM(7, 0));
        EXPECT_EQ(Only({"command"}), (Lines{"D: " + Cmd(kEdit, EN_UPDATE), "D: " + Cmd(kEdit, EN_CHANGE)}));
        BOOL ok = FALSE;
        EXPECT_EQ(GetDlgItemInt(d, kEdit, &ok, FALSE), 7u);
        EXPECT_TRUE(ok);
        EXPECT_EQ(IsDlgButtonChecked(d, kCheck), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, kRadio2), BST_CHECKED);
        // Index 1 is the second string added, "Letter".
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
        WCHAR text[16];
        // The combo's window text is its selected item, six characters long for "Letter".
        EXPECT_EQ(GetWindowTextW(combo, text, 16), 6);
        EXPECT_EQ(std::u16string(text), u"Letter");
      },
      nullptr);
  // This click comes after the queued call, so the modal run ends with IDCANCEL.
  QvUserClick(IDCANCEL);
  EXPECT_EQ(DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, (LPARAM)"D"), IDCANCEL);
}

TEST_F(Dialog, PostedMessagesArriveBeforeTheNextAction) {
  // The command is posted while the dialog initialises and carries code 77, which the expected
  // lines look for. Returning false lets RecordingProc handle and record every message as usual.
  g_hook = [](HWND d, UINT msg, WPARAM, LPARAM, INT_PTR&) {
    if (msg == WM_INITDIALOG) PostMessageW(d, WM_COMMAND, MAKEWPARAM(kPush, 77), 0);
    return false;
  };
  QvUserOnDialog(nullptr, kDialog);
  QvUserClick(kCheck);
  QvUserClick(IDOK);
  // The expected order shows the posted command arriving after the edit's focus change and before
  // the first scripted click.
  DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, (LPARAM)"D");
  // The first tab stop, the edit, takes the focus after WM_INITDIALOG and gives it up when
  // the check box is clicked.
  EXPECT_EQ(Only({"init", "command"}),
            (Lines{"D: init", "D: " + Cmd(kEdit, EN_SETFOCUS), "D: " + Cmd(kPush, 77), "D: " + Cmd(kEdit, EN_KILLFOCUS),
                   "D: " + Cmd(kCheck, BN_CLICKED), "D: " + Cmd(IDOK, BN_CLICKED)}));
}

TEST_F(Dialog, AnUnscriptedDialogIsCancelledAndOneThatIgnoresCancelIsClosedByForce) {
  // With no scene queued, the log shows "(no scene)" and the dialog is cancelled once there are no
  // actions left.
  EXPECT_EQ(DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, 0), IDCANCEL);
  std::string log = QvUserLog();
  EXPECT_NE(log.find("(no scene)"), std::string::npos);
  EXPECT_NE(log.find("no more actions: cancel"), std::string::npos);

  QvUserClearLog();
  // The hook claims every WM_COMMAND with result TRUE, so RecordingProc never reaches EndDialog.
  // The run then has to close the dialog itself.
  g_hook = [](HWND, UINT msg, WPARAM, LPARAM, INT_PTR& r) {
    r = TRUE;
    return msg == WM_COMMAND;  // swallows every command, Cancel included
  };
  QvUserOnDialog("Test", 0);
  QvUserClick(kCheck);
  // Even when closed by force, the dialog returns IDCANCEL.
  EXPECT_EQ(DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, 0), IDCANCEL);
  EXPECT_NE(std::string(QvUserLog()).find("closed by force"), std::string::npos);
}

TEST_F(Dialog, MissingTemplateOrOwnerFails) {
  // Template 999 is not in the module image, so creation fails with -1 and
  // ERROR_RESOURCE_NAME_NOT_FOUND.
  EXPECT_EQ(DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(999), nullptr, RecordingProc, 0), -1);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_RESOURCE_NAME_NOT_FOUND);
  // The owner here is a handle the tests never created. Creation fails before the procedure
  // receives anything, which the empty message list then confirms.
  EXPECT_EQ(CreateDialogParamW(TestModule(), MAKEINTRESOURCEW(kDialog), (HWND)(ULONG_PTR)0x7FFFFF00, RecordingProc, 0),
            nullptr);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Dialog, ColourAnswersChooseTheBackgroundOfEachPainting) {
  // The way the NT 3.51 pages paint themselves gray.
  g_hook = [](HWND, UINT msg, WPARAM wp, LPARAM, INT_PTR& r) {
    // Only the dialog's and the statics' colour requests are answered here. Every other message
    // falls through to RecordingProc.
    if (msg != WM_CTLCOLORDLG && msg != WM_CTLCOLORSTATIC) return false;
    SetBkMode((HDC)wp, TRANSPARENT);
    // The brush handle is returned as the message result, which is how a dialog procedure answers
    // WM_CTLCOLOR messages.
    r = (INT_PTR)GetStockObject(LTGRAY_BRUSH);
    return true;
  };
  HWND d = CreateDialogParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, 0);
  ShowWindow(d, SW_SHOW);
  // Pumping delivers the paint messages whose drawing is recorded and read below.
  QvUserPump();
  // The dialog's own background uses the brush the hook returned for WM_CTLCOLORDLG.
  EXPECT_NE(std::string(QvUserDrawing(d)).find("light gray brush"), std::string::npos) << QvUserDrawing(d);
  std::string label = QvUserDrawing(GetDlgItem(d, kLabel));
  EXPECT_NE(label.find("bkmode transparent\n"), std::string::npos) << label;
  EXPECT_NE(label.find("background light gray brush\n"), std::string::npos) << label;
  // The edit asks with WM_CTLCOLOREDIT, which the dialog leaves to the system.
  EXPECT_NE(std::string(QvUserDrawing(GetDlgItem(d, kEdit))).find("background brush COLOR_WINDOW"), std::string::npos);
  DestroyWindow(d);
}

TEST_F(Dialog, WindowDataSlotsHoldPointers) {
  HWND d = CreateDialogParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, 0);
  ASSERT_NE(d, nullptr);
  // The address of a static outlives the test and fills the whole pointer-sized slot.
  static int anchor;
  LONG_PTR p = (LONG_PTR)&anchor;
  // The slot starts at zero, which SetWindowLongW returns as the previous value.
  EXPECT_EQ(SetWindowLongW(d, GWL_USERDATA, p), 0);
  EXPECT_EQ(GetWindowLongW(d, GWL_USERDATA), p);
  SetWindowLongW(d, DWL_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
  EXPECT_EQ(GetWindowLongW(d, DWL_MSGRESULT), PSNRET_INVALID_NOCHANGEPAGE);
  // DWL_DLGPROC gives back the procedure that was passed to CreateDialogParamW.
  EXPECT_EQ(GetWindowLongW(d, DWL_DLGPROC), (LONG_PTR)&RecordingProc);
  EXPECT_EQ(GetWindowLongW(GetDlgItem(d, kCheck), GWL_ID), kCheck);
  EXPECT_EQ(GetParent(GetDlgItem(d, kCheck)), d);
  EXPECT_TRUE(DestroyWindow(d));
  EXPECT_FALSE(IsWindow(d));
  // Once the window is destroyed, the read yields zero rather than the stored pointer.
  EXPECT_EQ(GetWindowLongW(d, GWL_USERDATA), 0);
}

TEST_F(Dialog, ModelessDialogTakesActionsNowAndDumpsWhatTheUserSees) {
  HWND d = CreateDialogParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, (LPARAM)"D");
  ASSERT_NE(d, nullptr);
  ShowWindow(d, SW_SHOW);
  HWND combo = GetDlgItem(d, kCombo);
  SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)u"A4");
  SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)u"A5");
  // Selecting A4 first means the pick below really changes the selection, to index 1.
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  SendDlgItemMessageW(d, kSpin, UDM_SETRANGE, 0, MAKELPARAM(999, 1));
  SendDlgItemMessageW(d, kSpin, UDM_SETPOS, 0, MAKELPARAM(1, 0));
  SendDlgItemMessageW(d, kTrack, TBM_SETRANGE, TRUE, MAKELPARAM(1, 4));
  // The disabled push button and the hidden label show up as "disabled" and "hidden" in the dump.
  EnableWindow(GetDlgItem(d, kPush), FALSE);
  ShowWindow(GetDlgItem(d, kLabel), SW_HIDE);
  // QvUserAct applies a script action at once. "pick" chooses combo 1008's item by its text, and
  // "click 1005" clicks the second radio, which also takes the focus.
  EXPECT_TRUE(QvUserAct(d, "pick 1008 \"A5\""));
  EXPECT_TRUE(QvUserAct(d, "click 1005"));
  std::string dump = QvUserDump(d);
  // The dump's first line names the caption and the template id. Each control follows on its own
  // line, indented by two spaces.
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "dialog \"Test Dialog\" #100");
  // Each line is searched for together with its newline, so it cannot match the start of a longer
  // line.
  for (const char* line : {
           "  1001 edit \"1\" - enabled visible",
           "  1002 updown \"\" pos=1 range=1..999 buddy=1001 enabled visible",
           "  1003 check \"&Check\" unchecked enabled visible",
           "  1005 radio \"Two\" checked focused enabled visible",
           "  1008 combo \"A5\" sel=1 items=[\"A4\",\"A5\"] enabled visible",
           "  1011 trackbar \"\" pos=1 range=1..4 enabled visible",
           "  1012 text \"&Label\" - enabled hidden",
           "  1013 bitmap \"\" image=bitmap 200 enabled visible",
           "  1014 push \"&Push\" - disabled visible",
           "  1 defpush \"OK\" - enabled visible",
       })
    EXPECT_NE(dump.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << dump;
  DestroyWindow(d);
}

}  // namespace
}  // namespace ut
