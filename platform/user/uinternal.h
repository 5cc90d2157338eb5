// Internals of the stand-in window system (never included by the driver). Windows and GDI
// objects live in the platform's handle tables; the window system runs on one thread.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "platform/user/dlgtemplate.h"
#include "platform/user/script.h"
#include "platform/user/user.h"

namespace qvu {

enum class Cls : uint8_t { Dialog, Sheet, Button, Edit, Static, ListBox, ComboBox, ScrollBar, UpDown, TrackBar,
                           ListView, Tab };

struct ListItem {
  std::u16string text;
  ULONG_PTR data = 0;
  bool sel = false;
  UINT height = 0;
};
struct LvItem {
  std::vector<std::u16string> sub;  // item text, then subitems
  LPARAM param = 0;
  UINT state = 0;
  int image = -1;
};
struct LvColumn {
  std::u16string text;
  int cx = 0;
  int fmt = 0;
};
struct Sheet;

struct Wnd : qvp::Object {
  HWND h{};
  Cls cls = Cls::Static;
  HWND parent{};  // NULL for top-level windows
  HWND owner{};
  std::vector<HWND> children;  // creation order
  HINSTANCE inst{};
  int id = 0;
  DWORD style = 0, exStyle = 0;
  std::u16string text;
  RECT rc{};  // window rectangle in the parent's client coordinates (screen for top level)
  bool destroyed = false;
  bool invalid = false, erase = false, redraw = true;
  LONG_PTR userData = 0, dwlUser = 0, msgResult = 0;
  DLGPROC dlgProc = nullptr;
  WNDPROC subclass = nullptr;  // set through GWL_WNDPROC
  HFONT font{};
  // dialogs
  bool modal = false, ended = false, isPage = false;
  INT_PTR endResult = 0;
  int templateId = 0;
  int defId = IDOK;
  HBRUSH background{};  // the brush WM_CTLCOLOR* answered at the last painting
  // buttons and statics
  UINT check = 0;
  bool pushed = false;
  HANDLE image{};
  UINT imageType = 0;
  // edit controls (also the edit field of a combo box)
  int limit = 0x7FFFFFFE;
  std::u16string undo;
  bool canUndo = false;
  int selStart = 0, selEnd = 0;
  bool modified = false;
  // list and combo boxes
  std::vector<ListItem> items;
  int sel = -1, top = 0, caret = 0;
  UINT itemHeight = 13, fieldHeight = 13;
  std::vector<int> tabs;
  bool dropped = false;
  // up-down and track bar
  int lo = 0, hi = 100, pos = 0, pageSize = 1, lineSize = 1, ticFreq = 1, base = 10;
  HWND buddy{};
  std::vector<UDACCEL> accel;
  // list view
  std::vector<LvColumn> cols;
  std::vector<LvItem> lv;
  DWORD lvEx = 0;
  HIMAGELIST lvImages[3]{};
  COLORREF lvBk = 0xFFFFFF;
  // sheet window and its tab control
  std::shared_ptr<Sheet> sheet;
  std::vector<std::u16string> tabTitles;
  // what the last painting drew
  std::vector<std::string> drawing;
};

// ---- Windows (window.cpp)
std::shared_ptr<Wnd> Get(HWND h);  // a live window or nullptr
HWND Register(const std::shared_ptr<Wnd>& w);
LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DefProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DefDialog(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
void NotifyCommand(Wnd& w, WORD code);
LRESULT NotifyNm(Wnd& w, NMHDR& hdr);
HWND Top(HWND h);  // the top-level window holding h
HWND DialogOf(HWND h);  // the nearest dialog (page or top-level) holding h, h itself included
bool Reachable(HWND h, bool needEnabled, std::string& why);  // a user can reach the window
std::vector<HWND> TopLevels();
std::vector<HWND> Descendants(HWND h);  // creation order, depth first
HWND FindChildById(HWND parent, int id, bool deep);
void SetText(Wnd& w, std::u16string_view s);
RECT ClientRect(const Wnd& w);
RECT ScreenRect(HWND h);
HWND CreateDialogFrom(HINSTANCE inst, const qvdlg::Template& t, int templateId, HWND parent, DLGPROC proc,
                      LPARAM param, bool modal, bool page);
bool LoadTemplate(HINSTANCE inst, LPCWSTR name, qvdlg::Template& t, int& id);
HWND NewControl(Cls cls, HWND parent, int id, std::u16string_view text, DWORD style, DWORD exStyle, RECT rc,
                HINSTANCE inst, HFONT font);
const char* KindName(const Wnd& w);
void Invalidate(Wnd& w, bool erase);
void FlushPaints();
void PaintNow(HWND h);
void RedrawItem(Wnd& w, int index, UINT action);  // owner-drawn list/combo item, at once when visible
// The drawing calls with which the owner draws one item of an owner-drawn list or combo box,
// whether the control is shown or not; the control's own record of its painting stays.
std::vector<std::string> ItemDrawing(Wnd& w, int index);
void SetTopLevelEnabled(HWND h, bool on);

// ---- Control procedures (controls.cpp, commctrl.cpp, propsheet.cpp)
LRESULT ButtonProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT EditProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT StaticProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ListBoxProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ComboProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT UpDownProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT TrackProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ListViewProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT TabProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT SheetProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp);
void ControlCreated(Wnd& w);  // class set-up after creation (owner-drawn measuring, pictures)
void ControlPainted(Wnd& w);  // colour and owner-draw messages of one painting
void ControlDestroyed(Wnd& w);

// ---- What a user does to a control (controls.cpp, commctrl.cpp); false with why when refused
bool UserClick(Wnd& w, std::string& why);
bool UserType(Wnd& w, std::u16string_view text, std::string& why);
bool UserPick(Wnd& w, int index, std::string& why);
int FindItemText(const Wnd& w, std::u16string_view text);
bool UserSlide(Wnd& w, int pos, std::string& why);
bool UserSpin(Wnd& w, int steps, std::string& why);
bool UserSelectRow(Wnd& w, int row, std::string& why);
void UpDownSetBuddyText(Wnd& w);

// ---- Property sheets (propsheet.cpp)
struct SheetRun {
  HWND owner{};
  std::u16string caption;
  DWORD flags = 0;  // PSH_ flags
  std::vector<HPROPSHEETPAGE> pages;
  int start = 0;
  PFNPROPSHEETCALLBACK callback = nullptr;
  // Called when a page's apply is reported by the common property-sheet library.
  bool modeless = false;
};
// Runs a sheet; > 0 applied, 0 nothing applied, -1 failure (or the sheet's window when modeless).
INT_PTR RunSheet(const SheetRun& run, HWND* modelessWindow);
bool SheetSetPage(HWND sheet, int index, std::string& why);
int SheetPageByTitle(HWND sheet, std::u16string_view title);
HWND SheetCurrentPage(HWND sheet);
bool SheetEnded(HWND sheet);
void SheetForceEnd(HWND sheet);
std::vector<int> SheetTemplates(HWND sheet);
std::u16string SheetPageTitle(HWND sheet, int index);
int SheetPageCount(HWND sheet);
int SheetCurrentIndex(HWND sheet);
bool IsPageHandle(HPROPSHEETPAGE p);

// ---- Modal runs and the script (script.cpp)
void RunModal(HWND top);  // plays the matching scene until the dialog or sheet ends
void DeliverPosted();
void Log(std::string_view line);
void ShowDisplay(const std::string& text);
int AnswerMessageBox(const std::u16string& text, const std::u16string& caption, UINT type, bool& scripted);
bool AnswerOpenFile(const std::u16string& title, std::u16string& file, bool& readOnly, bool& scripted);
void RecordHelp(const QvHelpRecord& r);
void RecordProcess(const QvProcessRecord& r, DWORD& failWith);
void RecordBeep(UINT type);

// ---- Dumps (dump.cpp)
std::string Dump(HWND h);
std::string DescribeImage(HANDLE h, UINT type);

// ---- GDI (gdi.cpp)
HDC NewWindowDC(HWND h, const RECT* clip);
void FreeWindowDC(HDC dc);
void ClearDrawing(HWND h);
HFONT DialogFont(std::u16string_view face, int pointSize);
HFONT DefaultGuiFont();
HBRUSH SysBrush(int index);
COLORREF SysColor(int index);
int BitmapResourceId(HANDLE h);  // 0 when not loaded from a resource
std::string GdiName(HANDLE h);
void FontMetrics(HFONT f, TEXTMETRICW& tm);

// ---- Text helpers
std::string U8(std::u16string_view s);
std::u16string U16(std::string_view s);
std::u16string Wide(LPCWSTR s);  // empty for NULL
std::u16string Ansi(LPCSTR s);   // through the ANSI code page
std::string ToAnsi(std::u16string_view s);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
bool StartsNoCase(std::u16string_view s, std::u16string_view prefix);
int CompareNoCase(std::u16string_view a, std::u16string_view b);
std::string Quote(std::u16string_view s);  // "..." with escapes

inline int DuX(int du) { return du * qvdlg::kBaseUnitX / 4; }
inline int DuY(int du) { return du * qvdlg::kBaseUnitY / 8; }

}  // namespace qvu
