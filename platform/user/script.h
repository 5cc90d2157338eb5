// The scripted user of the stand-in window system, for tests and the host (not part of the
// Windows surface the driver sees).
//
// A script is a queue of scenes. When a modal dialog or property sheet appears, the first
// waiting dialog scene that matches it (caption containing the scene's text, and the
// template id when one is given; a sheet matches by any of its pages' templates) is taken
// and its actions are played in order, each after the posted messages and pending paints
// have been delivered. A dialog still open when its actions run out is cancelled (IDCANCEL,
// then forced), and so is a dialog no scene matches; both are logged. Message boxes and
// file-open dialogs take the first waiting scene of their own kind that matches; an
// unmatched message box gets its default button.
//
// An action is what a person does with the mouse and keyboard, so it notifies as the real
// control does and is refused (logged, counted, and skipped) when its control is missing,
// destroyed, hidden or disabled, or when the focus could not be given to it.
//
// Text form of a script (QvUserScript), one line each, "#" starts a comment, strings in
// double quotes with \" and \\ escapes:
//   dialog ["CAPTION"] [#TEMPLATE]     starts a dialog scene (no caption: any)
//   click ID                           push, check, radio or notifying static
//   type ID "TEXT"                     select all in an edit (or a combo's edit) and type
//   pick ID INDEX | pick ID "TEXT"     choose a combo, list box or list view item
//   slide ID POS                       drag a track bar's thumb to POS
//   spin ID STEPS                      press an up-down's arrows (negative: down)
//   help ID                            context help on a control (WM_HELP)
//   menu ID                            right click on a control (WM_CONTEXTMENU)
//   page INDEX | page "TITLE"          choose a property sheet's page
//   enter | escape | close             default button, Cancel, the close box
//   show                               writes the dialog's dump into the log
//   picture ID "FILE"                  writes what the control shows as an image (PPM) to the
//                                      host file FILE (a script with pictures draws them all)
//   hold [KEY...]                      keeps the keys down until the next hold (shift, control,
//                                      alt, home, end, pageup, pagedown, arrows, insert, delete)
//   messagebox ["TEXT"] ["CAPTION"] ANSWER   ANSWER: ok cancel yes no abort retry ignore, or a number
//   openfile ["TITLE"] "PATH" [readonly] | openfile ["TITLE"] cancel
// Control ids may be given as numbers or as ok, cancel, apply, help.
#pragma once
#include "platform/user/winuser.h"

extern "C" {

// ---- Building a script
QV_API void QvUserReset(void);  // forgets the waiting scenes and the log
QV_API void QvUserOnDialog(const char* caption, int templateId);
QV_API void QvUserClick(int id);
QV_API void QvUserType(int id, const char* utf8);
QV_API void QvUserPick(int id, int index);
QV_API void QvUserPickText(int id, const char* utf8);
QV_API void QvUserSlide(int id, int position);
QV_API void QvUserSpin(int id, int steps);
QV_API void QvUserHelp(int id);
QV_API void QvUserContextMenu(int id);
QV_API void QvUserPage(int index);
QV_API void QvUserEnter(void);
QV_API void QvUserEscape(void);
QV_API void QvUserShow(void);
typedef void (*QvUserCallback)(HWND dialog, void* context);
QV_API void QvUserCall(QvUserCallback fn, void* context);
QV_API void QvUserOnMessageBox(const char* text, const char* caption, int answer);
QV_API void QvUserOnOpenFile(const char* title, const char* windowsPath, BOOL readOnly);
// The text form; 0 when every line was read, else the number of the first bad line (nothing
// of the script is queued then).
QV_API int QvUserScript(const char* text);
// One action line now, on a dialog or sheet the caller holds (a modeless one); TRUE when done.
QV_API BOOL QvUserAct(HWND window, const char* line);
QV_API int QvUserPendingScenes(void);
// What a script of the text form did not do as it says, one line each with its line number:
// actions refused or never played, and the scenes still waiting (no dialog, message box or
// file-open dialog matched them). Valid until the next call.
QV_API const char* QvUserProblems(void);

// ---- What happened
// The log, one line per event: dialogs shown and how they ended, actions and refusals,
// message boxes with their texts and answers, files chosen, WinHelp calls, processes started.
QV_API const char* QvUserLog(void);
QV_API void QvUserClearLog(void);
// Hands each line of the log (without its line end) to `fn` as it happens instead of keeping
// it (NULL to keep them again).
typedef void (*QvUserLogSink)(const char* line, size_t size, void* context);
QV_API void QvUserSetLogSink(QvUserLogSink fn, void* context);
QV_API int QvUserRefusals(void);

typedef struct QvMessageBoxRecord {
  char caption[256];
  char text[1024];
  UINT type;
  int answer;
  BOOL scripted;
} QvMessageBoxRecord;
QV_API int QvUserMessageBoxCount(void);
QV_API BOOL QvUserMessageBoxAt(int index, QvMessageBoxRecord* out);

// For HELP_WM_HELP and HELP_CONTEXTMENU the control id of the window given and the context
// the help-id table gives it (found 0 when the table has none); for HELP_CONTEXT the context.
typedef struct QvHelpRecord {
  char file[260];
  UINT command;
  ULONG_PTR data;
  int controlId;
  DWORD context;
  BOOL found;
} QvHelpRecord;
QV_API int QvUserHelpCount(void);
QV_API BOOL QvUserHelpAt(int index, QvHelpRecord* out);

typedef struct QvProcessRecord {
  char application[260];
  char commandLine[1024];
  char directory[260];
  DWORD flags;
} QvProcessRecord;
QV_API int QvUserProcessCount(void);
QV_API BOOL QvUserProcessAt(int index, QvProcessRecord* out);
// Makes CreateProcess fail with this error (0: succeed again).
QV_API void QvUserFailProcesses(DWORD error);

// ---- Seeing windows
// A dialog or sheet as text, one line per control: id, kind, text, state, enabled, visible.
// The text stays valid until the next call.
QV_API const char* QvUserDump(HWND window);
// The drawing calls of a window's last painting (GetDC and owner drawing included).
QV_API const char* QvUserDrawing(HWND window);
// Pictures: while on, what windows draw is kept as pixels (text as solid character cells);
// switching clears them. QvUserPicture writes a window's picture as a PPM file by the rule of
// output files (QvPlatformWriteOutput); FALSE when it has none or the file cannot be written
// (the platform's message then says why).
QV_API void QvUserSetPictures(BOOL on);
QV_API BOOL QvUserPicture(HWND window, const char* path);
// Called with the dump of every dialog and message box as it appears and of every page as
// it becomes active (NULL to stop).
typedef void (*QvUserDisplay)(const char* text, void* context);
QV_API void QvUserSetDisplay(QvUserDisplay fn, void* context);
// The innermost modal dialog or sheet, or NULL.
QV_API HWND QvUserActiveDialog(void);
// Delivers posted messages and pending paints.
QV_API void QvUserPump(void);
// The system's fonts for EnumFontsW: lines "FACE" (TrueType) or "raster:FACE"; NULL restores
// the default list.
QV_API void QvUserSetFonts(const char* lines);

}  // extern "C"
