// Services answered by the scripted user: message boxes, context help reaching WinHelp with
// the control's context, the file-open dialog, program starts; wsprintf; the script's text.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/user/fixture.h"

namespace ut {
namespace {

class Services : public UserTest {};

// The first scene matches a box by a fragment of its text and by its caption. The second scene has
// no text or caption, so it is taken by whichever box comes next.
TEST_F(Services, MessageBoxesTakeTheScriptedAnswerOrTheirDefaultButton) {
  QvUserOnMessageBox("copies", "WARNING!", IDNO);
  QvUserOnMessageBox(nullptr, nullptr, IDRETRY);  // not a button of the next box
  EXPECT_EQ(MessageBoxW(nullptr, u"Invalid number of copies.", u"WARNING!", MB_YESNO | MB_ICONWARNING), IDNO);
  // This box uses up the IDRETRY scene. A yes/no box has no Retry button, so it gets its default
  // button, which MB_DEFBUTTON2 makes No. The log then notes the mismatch.
  EXPECT_EQ(MessageBoxW(nullptr, u"Proceed?", u"WARNING!", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Done.", nullptr, MB_OKCANCEL), IDOK);  // no scene: the default button
  ASSERT_EQ(QvUserMessageBoxCount(), 3);
  QvMessageBoxRecord r;
  ASSERT_TRUE(QvUserMessageBoxAt(0, &r));
  EXPECT_STREQ(r.caption, "WARNING!");
  EXPECT_STREQ(r.text, "Invalid number of copies.");
  EXPECT_EQ(r.type, (UINT)(MB_YESNO | MB_ICONWARNING));
  EXPECT_TRUE(r.scripted);
  ASSERT_TRUE(QvUserMessageBoxAt(2, &r));
  // The third box was shown with a null caption, and it is recorded as "Error", the caption a
  // message box shows when it is given none.
  EXPECT_STREQ(r.caption, "Error");
  EXPECT_FALSE(r.scripted);
  // Only three boxes were shown (indices 0 to 2), so index 3 is out of range and the lookup fails.
  EXPECT_FALSE(QvUserMessageBoxAt(3, &r));
  std::string log = QvUserLog();
  // A log line holds the caption, the text, the box's buttons in brackets, and then the answer
  // given.
  EXPECT_NE(log.find("messagebox \"WARNING!\" \"Invalid number of copies.\" [Yes No]: No\n"), std::string::npos) << log;
  EXPECT_NE(log.find("not a button of this box"), std::string::npos);
}

// Pairs of control id and help context, ended by a 0,0 pair. This is the table layout that
// HELP_WM_HELP and HELP_CONTEXTMENU take as their data.
const DWORD kHelpIds[] = {(DWORD)kCheck, 47000, (DWORD)kLabel, 48000, (DWORD)kCombo, 49000, 0, 0};

TEST_F(Services, ContextHelpReachesWinHelpWithTheControlsContext) {
  // The hook sends WM_HELP to WinHelp for the control named in HELPINFO, and WM_CONTEXTMENU for
  // the window in wParam, both with the same table. Returning false leaves any other message
  // unhandled by the hook.
  g_hook = [](HWND, UINT msg, WPARAM wp, LPARAM lp, INT_PTR& r) {
    if (msg == WM_HELP) {
      WinHelpW((HWND)((const HELPINFO*)lp)->hItemHandle, u"C:\\D\\QVPROP40.HLP", HELP_WM_HELP, (ULONG_PTR)kHelpIds);
    } else if (msg == WM_CONTEXTMENU) {
      WinHelpW((HWND)wp, u"C:\\D\\QVPROP40.HLP", HELP_CONTEXTMENU, (ULONG_PTR)kHelpIds);
    } else {
      return false;
    }
    // r is the dialog procedure's result, set to TRUE for the two help messages the hook handles.
    r = TRUE;
    return true;
  };
  QvUserOnDialog("Test Dialog", 0);
  // The check box is disabled before any help is asked for, so the first help request shows that
  // help still reaches a disabled control.
  QvUserCall([](HWND d, void*) { EnableWindow(GetDlgItem(d, kCheck), FALSE); }, nullptr);
  QvUserHelp(kCheck);         // context help reaches a disabled control too
  QvUserHelp(kLabel);
  QvUserContextMenu(kCombo);
  QvUserContextMenu(kLabel);  // a right click on static text lands on the dialog
  QvUserHelp(kPush);          // not in the table
  QvUserClick(IDOK);
  DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, (LPARAM)"D");
  // The recorded order follows the script. The right click on the static text is reported against
  // id 0, because the click lands on the dialog itself.
  EXPECT_EQ(Only({"help", "menu"}), (std::vector<std::string>{"D: help 1003", "D: help 1012", "D: menu 1008",
                                                              "D: menu 0", "D: help 1014"}));
  ASSERT_EQ(QvUserHelpCount(), 5);
  struct {
    int control;
    DWORD context;
    BOOL found;
  } want[] = {{kCheck, 47000, TRUE}, {kLabel, 48000, TRUE}, {kCombo, 49000, TRUE}, {0, 0, FALSE}, {kPush, 0, FALSE}};
  for (int i = 0; i < 5; ++i) {
    QvHelpRecord h;
    ASSERT_TRUE(QvUserHelpAt(i, &h));
    EXPECT_STREQ(h.file, "C:\\D\\QVPROP40.HLP");
    EXPECT_EQ(h.controlId, want[i].control) << i;
    EXPECT_EQ(h.context, want[i].context) << i;
    EXPECT_EQ(h.found, want[i].found) << i;
  }
  // A WinHelp call made outside any dialog is recorded too, as the sixth entry, with its command
  // and with its data taken as the context.
  WinHelpW(nullptr, u"C:\\D\\QVPROP40.HLP", HELP_CONTEXT, 2000);
  QvHelpRecord h;
  ASSERT_TRUE(QvUserHelpAt(5, &h));
  EXPECT_EQ(h.command, (UINT)HELP_CONTEXT);
  EXPECT_EQ(h.context, 2000u);
}

// A real host file is created behind the mapped path, so that OFN_FILEMUSTEXIST can be met by the
// chosen file.
TEST_F(Services, TheFileDialogGivesTheChosenPathInTheCallersBuffer) {
  ASSERT_TRUE(QvPlatformOpenTempRoot());
  char host[512];
  ASSERT_TRUE(QvPlatformMapPath("C:\\Marks\\logo.bmp", host, sizeof host));
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host) << "BM";

  QvUserOnOpenFile("File Select", "C:\\Marks\\logo", TRUE);  // the default extension is added
  char file[260] = "start.bmp";
  char title[32];
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = "Bitmap File(*.bmp)\0*.bmp\0";
  ofn.lpstrFile = file;
  // nMaxFile is given one character less than the array holds.
  ofn.nMaxFile = 259;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ofn.lpstrTitle = "File Select";
  ofn.lpstrDefExt = "bmp";
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_STREQ(file, "C:\\Marks\\logo.bmp");
  EXPECT_STREQ(title, "logo.bmp");
  // nFileOffset is 9, the index of "logo" after the nine characters of "C:\Marks\". nFileExtension
  // is 9 + 5 = 14, the index of "bmp" after "logo.".
  EXPECT_EQ(ofn.nFileOffset, 9);
  EXPECT_EQ(ofn.nFileExtension, 14);
  // The scene's TRUE argument is the read-only choice, and it comes back as OFN_READONLY in Flags.
  EXPECT_TRUE(ofn.Flags & OFN_READONLY);

  // A file that is not there is refused by the dialog; a cancel leaves the buffer.
  QvUserOnOpenFile(nullptr, "C:\\Marks\\none.bmp", FALSE);
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  QvUserOnOpenFile("File", nullptr, FALSE);
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  // An extended error of 0 marks the FALSE from the null-path scene as a user cancel rather than a
  // failure.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_STREQ(file, "C:\\Marks\\logo.bmp");
  // Too small a buffer: the needed size in its first bytes.
  QvUserOnOpenFile(nullptr, "C:\\Marks\\logo.bmp", FALSE);
  WCHAR small[8];
  OPENFILENAMEW w{};
  // OPENFILENAME_SIZE32, the 32-bit layout size, is accepted like the full size.
  w.lStructSize = OPENFILENAME_SIZE32;
  w.lpstrFile = small;
  w.nMaxFile = 8;
  EXPECT_FALSE(GetOpenFileNameW(&w));
  EXPECT_EQ(CommDlgExtendedError(), (DWORD)FNERR_BUFFERTOOSMALL);
  WORD need;
  std::memcpy(&need, small, 2);
  // "C:\Marks\logo.bmp" is 17 characters, or 18 with its terminator. That count is written into
  // the first WORD of the 8-character buffer.
  EXPECT_EQ(need, 18);
  // A structure size of 20 matches neither accepted layout, so the call fails with
  // CDERR_STRUCTSIZE.
  w.lStructSize = 20;
  EXPECT_FALSE(GetOpenFileNameW(&w));
  EXPECT_EQ(CommDlgExtendedError(), (DWORD)CDERR_STRUCTSIZE);
  QvPlatformCloseRoot();
}

TEST_F(Services, ProgramsAreRecordedNotRun) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  char cmd[] = "\"C:\\WINNT\\system32\\QVWATCH.EXE\" \"Printer One\"";
  // Nothing is started. The call is only recorded, yet it still fills in handles and a nonzero
  // process id.
  ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_NE(pi.hProcess, nullptr);
  EXPECT_NE(pi.dwProcessId, 0u);
  // Both handles close once, each on its own.
  ASSERT_NE(pi.hThread, nullptr);
  EXPECT_NE(pi.hThread, pi.hProcess);
  EXPECT_TRUE(CloseHandle(pi.hThread));
  EXPECT_TRUE(CloseHandle(pi.hProcess));
  // A second close of the same handle fails with ERROR_INVALID_HANDLE, so each handle can be
  // closed only once.
  EXPECT_FALSE(CloseHandle(pi.hProcess));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  ASSERT_EQ(QvUserProcessCount(), 1);
  QvProcessRecord r;
  ASSERT_TRUE(QvUserProcessAt(0, &r));
  EXPECT_STREQ(r.commandLine, cmd);
  // No application name was passed, and this is recorded as an empty string.
  EXPECT_STREQ(r.application, "");
  // From here on, process starts fail with the given error and are not recorded, as the count
  // staying at 1 shows.
  QvUserFailProcesses(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QvUserProcessCount(), 1);
  EXPECT_FALSE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
}

TEST_F(Services, WsprintfFormatsAsTheWindowSystemDoes) {
  WCHAR w[1100];
  wsprintfW(w, u"Version %u.%.2u%s%s", 2u, 51u, u"d", u"m");
  EXPECT_EQ(std::u16string(w), u"Version 2.51dm");
  // %5d right-aligns in five columns and %-4d left-aligns in four. %04X zero-pads hex in capitals,
  // %hs takes a narrow string in the wide call, and %c takes the character passed as an int.
  wsprintfW(w, u"%5d ... %5d|%-4d|%04X|%hs|%c", 10, 4318, -7, 0xAB, "ansi", (int)u'Z');
  EXPECT_EQ(std::u16string(w), u"   10 ...  4318|-7  |00AB|ansi|Z");
  wsprintfW(w, u"%s %d", u"Mailbox", 3);
  EXPECT_EQ(std::u16string(w), u"Mailbox 3");
  char a[64];
  // In the narrow call, %ls takes a wide string, and %.3s keeps only the first three characters of
  // "abcdef".
  wsprintfA(a, "%ddpi %ls %.3s", 600, u"x", "abcdef");
  EXPECT_STREQ(a, "600dpi x abc");
  // Output stops at 1024 characters, the terminator included.
  std::u16string longText(2000, u'a');
  // The count leaves out the terminator: 1023 characters plus the null fill the 1024-character
  // limit, whatever the input length.
  EXPECT_EQ(wsprintfW(w, u"%s", longText.c_str()), 1023);
}

TEST_F(Services, ScriptTextIsReadWholeOrNotAtAll) {
  struct {
    const char* text;
    int bad;
  } cases[] = {
      {"dialog \"Basic Settings\" #2004\n  click 10502  # portrait\n  type 10505 \"3\"\n  pick 10501 \"A4\"\n"
       "  slide 10612 2\n  spin 10506 -1\n  help 10501\n  menu 10501\n  page \"Layout\"\n  page 2\n"
       "  enter\n  escape\n  close\n  show\n  click ok\nmessagebox \"copies\" \"WARNING!\" yes\n"
       "openfile \"File Select\" \"C:\\\\a.bmp\" readonly\nopenfile cancel\n",
       0},
      {"click 1\n", 1},
      {"dialog\nclick\n", 2},
      {"dialog\ntype 5 six\n", 2},
      {"dialog\npick 5 \"x\n", 2},
      {"dialog #12x\n", 1},
      {"messagebox \"x\" maybe\n", 1},
      {"openfile\n", 1},
      {"dialog\n\n# comment\nslide 3 x\n", 4},
      // A file-open dialog cancelled by its title; a path given twice is no title.
      {"dialog\nopenfile \"File Select\" cancel\ndialog\ndialog\n", 0},
      {"openfile \"A\" \"B\" cancel\n", 1},
  };
  // A rejected script leaves no scenes at all. Each accepted script here yields four scenes, for
  // example dialog, messagebox and two openfile scenes.
  for (const auto& c : cases) {
    // The reset comes first so that scenes left by the previous case do not add to the count.
    QvUserReset();
    EXPECT_EQ(QvUserScript(c.text), c.bad) << c.text;
    EXPECT_EQ(QvUserPendingScenes(), c.bad ? 0 : 4) << c.text;
  }
  QvUserReset();
}

}  // namespace
}  // namespace ut
