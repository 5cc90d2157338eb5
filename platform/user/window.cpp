// Windows of the stand-in window system: creation and destruction, message delivery,
// window data, visibility, enabling, focus, geometry, dialogs made from templates, and the
// painting that delivers WM_PAINT, colour and owner-draw messages.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/user/uinternal.h"

namespace qvu {

namespace {
// Only Register and SetParent append to this list and only Unlink removes from it, so SetParent
// moves a window to the end and TopLevels and GetWindow see that order.
std::vector<HWND> g_windows;  // every live window, creation order
// May still name a destroyed window once its teardown is done; GetFocus passes it through Get so
// that such a handle reads as no focus.
HWND g_focus{};
// Posted messages in posting order. DeliverPosted, PeekMessageW and the message-box paths read
// from it; messages are delivered only when one of these runs, never by the posting call itself.
std::deque<MSG> g_posted;
// Set by PostQuitMessage; PeekMessageW reports WM_QUIT only when no queued message matches its
// filter.
bool g_quit = false;

// Pixel heights and widths of the non-client parts used by Insets, and the screen size that
// DS_CENTER centres on when a dialog has no owner.
constexpr int kCaption = 18;
constexpr int kFrame = 3;
constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

// Returns the non-client thickness on each side. Example: a top-level window with WS_CAPTION gets
// {3, 21, 3, 3}, so a 200 by 100 window rectangle has a 194 by 76 client area. A child with
// WS_BORDER and WS_EX_CLIENTEDGE gets 3 on every side.
RECT Insets(const Wnd& w) {
  RECT r{0, 0, 0, 0};
  if (!(w.style & WS_CHILD)) {
    int f = (w.style & (WS_CAPTION | WS_DLGFRAME | WS_THICKFRAME)) || (w.style & DS_MODALFRAME) ? kFrame
            : (w.style & WS_BORDER)                                                        ? 1
                                                                                           : 0;
    r = {f, f, f, f};
    // WS_CAPTION is two style bits, so both must be set for the caption to count; a lone WS_BORDER
    // only gives the 1-pixel frame above.
    if ((w.style & WS_CAPTION) == WS_CAPTION) r.top += kCaption;
    return r;
  }
  // Child windows never get a caption; their inset adds 1 for WS_BORDER and 2 for
  // WS_EX_CLIENTEDGE.
  int b = ((w.style & WS_BORDER) ? 1 : 0) + ((w.exStyle & WS_EX_CLIENTEDGE) ? 2 : 0);
  return {b, b, b, b};
}

// Messages whose non-zero dialog-procedure return value is itself the answer; for every other
// message DialogProc answers with DWL_MSGRESULT instead.
bool DirectResult(UINT msg) {
  return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_COMPAREITEM || msg == WM_VKEYTOITEM ||
         msg == WM_CHARTOITEM || msg == WM_INITDIALOG || msg == 0x0037 /* WM_QUERYDRAGICON */;
}

// Maps a template's predefined class code to a class. Tab controls and nested dialogs cannot come
// from a template, and any other code sets ok to false so the caller can skip the control or fail
// the dialog.
Cls ClassOfTemplate(uint16_t c, bool& ok) {
  ok = true;
  switch (c) {
    case qvdlg::kClassButton: return Cls::Button;
    case qvdlg::kClassEdit: return Cls::Edit;
    case qvdlg::kClassStatic: return Cls::Static;
    case qvdlg::kClassListBox: return Cls::ListBox;
    case qvdlg::kClassScrollBar: return Cls::ScrollBar;
    case qvdlg::kClassComboBox: return Cls::ComboBox;
    case qvdlg::kClassUpDown: return Cls::UpDown;
    case qvdlg::kClassTrackBar: return Cls::TrackBar;
    case qvdlg::kClassListView: return Cls::ListView;
  }
  ok = false;
  return Cls::Static;
}

// Case-insensitive match of a class name. The dialog class name maps to Cls::Dialog here, and
// CreateWindowExW then refuses that result.
bool ClassOfName(std::u16string_view n, Cls& out) {
  struct {
    const char16_t* name;
    Cls cls;
  } const table[] = {
      {u"Button", Cls::Button},       {u"Edit", Cls::Edit},           {u"Static", Cls::Static},
      {u"ListBox", Cls::ListBox},     {u"ComboBox", Cls::ComboBox},   {u"ScrollBar", Cls::ScrollBar},
      {UPDOWN_CLASSW, Cls::UpDown},   {TRACKBAR_CLASSW, Cls::TrackBar}, {WC_LISTVIEWW, Cls::ListView},
      {WC_TABCONTROLW, Cls::Tab},     {u"#32770", Cls::Dialog},
  };
  for (const auto& e : table)
    if (EqualNoCase(n, e.name)) {
      out = e.cls;
      return true;
    }
  return false;
}

// Sheets answer with the same class name as plain dialogs.
const char16_t* ClassName(Cls c) {
  switch (c) {
    case Cls::Dialog: return u"#32770";
    case Cls::Sheet: return u"#32770";
    case Cls::Button: return u"Button";
    case Cls::Edit: return u"Edit";
    case Cls::Static: return u"Static";
    case Cls::ListBox: return u"ListBox";
    case Cls::ComboBox: return u"ComboBox";
    case Cls::ScrollBar: return u"ScrollBar";
    case Cls::UpDown: return UPDOWN_CLASSW;
    case Cls::TrackBar: return TRACKBAR_CLASSW;
    case Cls::ListView: return WC_LISTVIEWW;
    case Cls::Tab: return WC_TABCONTROLW;
  }
  return u"";
}

// The dialog procedure can destroy its own window, so the window is looked up again after the call
// and default processing runs only while it is alive. A zero return means unhandled and falls
// through to DefDialog.
LRESULT DialogProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  HWND h = w.h;
  if (w.dlgProc) {
    INT_PTR r = w.dlgProc(h, msg, wp, lp);
    auto still = Get(h);
    if (r) {
      if (DirectResult(msg)) return r;
      // For ordinary messages the answer is whatever the procedure stored through DWL_MSGRESULT,
      // or 0 once the window is gone.
      return still ? still->msgResult : 0;
    }
    if (!still) return 0;
    return DefDialog(*still, msg, wp, lp);
  }
  return DefDialog(w, msg, wp, lp);
}

// Routes a message to the procedure of the window's class; scroll bars have no behaviour of their
// own beyond DefProc.
LRESULT ClassProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (w.cls) {
    case Cls::Dialog: return DialogProc(w, msg, wp, lp);
    case Cls::Sheet: return SheetProc(w, msg, wp, lp);
    case Cls::Button: return ButtonProc(w, msg, wp, lp);
    case Cls::Edit: return EditProc(w, msg, wp, lp);
    case Cls::Static: return StaticProc(w, msg, wp, lp);
    case Cls::ListBox: return ListBoxProc(w, msg, wp, lp);
    case Cls::ComboBox: return ComboProc(w, msg, wp, lp);
    case Cls::UpDown: return UpDownProc(w, msg, wp, lp);
    case Cls::TrackBar: return TrackProc(w, msg, wp, lp);
    case Cls::ListView: return ListViewProc(w, msg, wp, lp);
    case Cls::Tab: return TabProc(w, msg, wp, lp);
    case Cls::ScrollBar: return DefProc(w, msg, wp, lp);
  }
  return 0;
}

// The address GetWindowLongW hands out for GWL_WNDPROC when a window is not subclassed; a subclass
// that chains to it with CallWindowProcW reaches the class procedure, and setting it back through
// SetWindowLongW removes the subclass.
LRESULT CALLBACK ClassWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Get(h);
  return w ? ClassProc(*w, msg, wp, lp) : 0;
}

// Edit and list-box colour messages get the window colour, all others the button face, with
// window-text colour in every case.
HBRUSH DefaultCtlColor(UINT msg, HDC dc) {
  bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
  SetTextColor(dc, SysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, SysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
  return SysBrush(window ? COLOR_WINDOW : COLOR_BTNFACE);
}

// Detaches the handle from its parent's child list and from the global list; the handle itself
// stays valid until DestroyTree releases it.
void Unlink(Wnd& w) {
  if (w.parent)
    if (auto p = Get(w.parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), w.h), p->children.end());
  g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), w.h), g_windows.end());
}

// Teardown order: top-level windows owned by h, then WM_DESTROY to h, then its children depth
// first, then class clean-up, WM_NCDESTROY, the destroyed mark and finally release of the handle.
// The lists are copied before iterating because each nested destroy edits them.
void DestroyTree(HWND h) {
  auto w = Get(h);
  if (!w) return;
  // Owned windows go first.
  for (HWND o : std::vector<HWND>(g_windows))
    if (auto ow = Get(o); ow && ow->owner == h && !ow->parent) DestroyTree(o);
  // Focus is cleared both before and after the messages, since a handler of WM_DESTROY or of a
  // child's teardown could set focus back to this window.
  if (g_focus == h) g_focus = nullptr;
  Send(h, WM_DESTROY, 0, 0);
  for (HWND c : std::vector<HWND>(w->children)) DestroyTree(c);
  ControlDestroyed(*w);
  Send(h, WM_NCDESTROY, 0, 0);
  // From here Get returns nullptr for h even though the object lives on while w holds it.
  w->destroyed = true;
  if (g_focus == h) g_focus = nullptr;
  Unlink(*w);
  qvp::ReleaseHandle(qvp::Kind::Any, h);
}

// Only the control's own flags count; a visible control inside a hidden parent still counts as a
// tab stop.
bool IsTabStop(const Wnd& c) {
  return (c.style & WS_TABSTOP) && (c.style & WS_VISIBLE) && !(c.style & WS_DISABLED);
}

// Pre-order walk: each child is listed before its own descendants.
void CollectDescendants(HWND h, std::vector<HWND>& out) {
  auto w = Get(h);
  if (!w) return;
  for (HWND c : w->children) {
    out.push_back(c);
    CollectDescendants(c, out);
  }
}
}  // namespace

// Default processing for dialog windows; anything not handled here goes on to DefProc, so a
// dialog's WM_CLOSE never reaches DefProc's destroy.
LRESULT DefDialog(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  HWND h = w.h;
  switch (msg) {
    case WM_ERASEBKGND: {
      HDC dc = (HDC)wp;
      // The dialog procedure may pick the background through WM_CTLCOLORDLG; a null answer falls
      // back to the button-face brush.
      HBRUSH b = (HBRUSH)Send(h, WM_CTLCOLORDLG, wp, (LPARAM)h);
      if (!b) b = SysBrush(COLOR_BTNFACE);
      // Send may have destroyed the dialog, so the brush is stored only on a live window.
      if (auto still = Get(h)) still->background = b;
      RECT rc = ClientRect(w);
      FillRect(dc, &rc, b);
      return 1;
    }
    case DM_GETDEFID:
      // A zero default id reports no default button at all.
      return w.defId ? MAKELRESULT(w.defId, DC_HASDEFID) : 0;
    case DM_SETDEFID: {
      int old = w.defId;
      w.defId = (int)wp;
      // Only direct children are searched; the old default is demoted only while it still has the
      // default-push style and the new one is promoted only from plain push, so other button types
      // keep their style.
      if (HWND ob = FindChildById(h, old, false))
        if (auto b = Get(ob); b && b->cls == Cls::Button && (b->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
          Send(ob, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (HWND nb = FindChildById(h, (int)wp, false))
        if (auto b = Get(nb); b && b->cls == Cls::Button && (b->style & BS_TYPEMASK) == BS_PUSHBUTTON)
          Send(nb, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_NEXTDLGCTL:
      // A non-zero low word of lParam means wParam is the control to focus; otherwise wParam
      // chooses the previous (non-zero) or next tab stop from the current focus.
      if (LOWORD(lp)) SetFocus((HWND)wp);
      else SetFocus(GetNextDlgTabItem(h, GetFocus(), wp != 0));
      return 0;
    case WM_CLOSE: {
      HWND cancel = FindChildById(h, IDCANCEL, false);
      // A disabled Cancel button blocks closing. When there is no Cancel button at all, the
      // IDCANCEL command is still sent with a null control handle.
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      Send(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)cancel);
      return 0;
    }
  }
  return DefProc(w, msg, wp, lp);
}

// Every window lives in the platform's handle table under Kind::Any; the destroyed mark hides a
// window that is partway through DestroyTree.
std::shared_ptr<Wnd> Get(HWND h) {
  if (!h) return nullptr;
  auto w = qvp::Find<Wnd>(qvp::Kind::Any, (HANDLE)h);
  return w && !w->destroyed ? w : nullptr;
}

// The new window is appended to its parent's children, so child order is creation order, which tab
// order and group searches rely on.
HWND Register(const std::shared_ptr<Wnd>& w) {
  w->h = (HWND)qvp::NewHandle(qvp::Kind::Any, w);
  g_windows.push_back(w->h);
  if (w->parent)
    if (auto p = Get(w->parent)) p->children.push_back(w->h);
  return w->h;
}

// Delivery is synchronous and direct: a subclass procedure, when set, gets the message instead of
// the class procedure, and a dead handle answers 0.
LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Get(h);
  if (!w) return 0;
  if (w->subclass) return w->subclass(h, msg, wp, lp);
  return ClassProc(*w, msg, wp, lp);
}

LRESULT DefProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETTEXT:
      // A null text pointer sets empty text, since Wide yields an empty string for NULL.
      SetText(w, Wide((LPCWSTR)lp));
      Invalidate(w, true);
      return TRUE;
    case WM_GETTEXT: {
      // wParam is the buffer capacity in characters including the terminator. Example: text
      // "Hello" with wParam 4 copies "Hel", writes the null and returns 3.
      if (!wp || !lp) return 0;
      LPWSTR out = (LPWSTR)lp;
      size_t n = std::min(w.text.size(), (size_t)wp - 1);
      std::memcpy(out, w.text.data(), n * 2);
      out[n] = 0;
      return (LRESULT)n;
    }
    case WM_GETTEXTLENGTH:
      return (LRESULT)w.text.size();
    case WM_SETFONT:
      w.font = (HFONT)wp;
      // lParam is the redraw flag; without it the window only records the font.
      if (lp) Invalidate(w, true);
      return 0;
    case WM_GETFONT:
      return (LRESULT)w.font;
    case WM_HELP: {
      // A child passes help to its parent, a top-level window to its owner.
      HWND up = (w.style & WS_CHILD) ? w.parent : w.owner;
      return up ? Send(up, msg, wp, lp) : 0;
    }
    // Only child windows forward a context-menu request, to their parent; a top-level window
    // answers 0.
    case WM_CONTEXTMENU:
      return (w.style & WS_CHILD) && w.parent ? Send(w.parent, msg, wp, lp) : 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return (LRESULT)DefaultCtlColor(msg, (HDC)wp);
    // BeginPaint clears the invalid flag, so even an unhandled WM_PAINT marks the window painted.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(w.h, &ps);
      EndPaint(w.h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    // Dialogs never get here for WM_CLOSE because DefDialog turns it into an IDCANCEL command.
    case WM_CLOSE:
      DestroyWindow(w.h);
      return 0;
  }
  return 0;
}

// Packs the control id in the low word and the notification code in the high word of wParam; a
// window without a parent notifies nobody.
void NotifyCommand(Wnd& w, WORD code) {
  if (!w.parent) return;
  Send(w.parent, WM_COMMAND, MAKEWPARAM(w.id, code), (LPARAM)w.h);
}

// The caller fills the code and anything after the header; the sender fields are written even when
// there is no parent to tell.
LRESULT NotifyNm(Wnd& w, NMHDR& hdr) {
  hdr.hwndFrom = w.h;
  hdr.idFrom = (UINT_PTR)w.id;
  if (!w.parent) return 0;
  return Send(w.parent, WM_NOTIFY, (WPARAM)w.id, (LPARAM)&hdr);
}

// Follows parent links only, never owner links, and stops at a parent that is no longer alive.
HWND Top(HWND h) {
  auto w = Get(h);
  while (w && w->parent) {
    auto p = Get(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->h : nullptr;
}

// Property-sheet pages are dialogs too, so for a control on a page this yields the page, not the
// sheet window.
HWND DialogOf(HWND h) {
  for (auto w = Get(h); w; w = Get(w->parent))
    if (w->cls == Cls::Dialog || w->cls == Cls::Sheet) return w->h;
  return nullptr;
}

bool Reachable(HWND h, bool needEnabled, std::string& why) {
  auto w = Get(h);
  if (!w) {
    why = "no such control";
    return false;
  }
  // Each ancestor is checked up to the top level, and the first hidden or disabled one sets why;
  // the disabled check applies only when needEnabled is set.
  for (auto a = w; a; a = Get(a->parent)) {
    if (!(a->style & WS_VISIBLE)) {
      why = a == w ? "the control is hidden" : "the control's window is hidden";
      return false;
    }
    if (needEnabled && (a->style & WS_DISABLED)) {
      why = a == w ? "the control is disabled" : "the control's window is disabled";
      return false;
    }
    if (!a->parent) break;
  }
  return true;
}

std::vector<HWND> TopLevels() {
  std::vector<HWND> out;
  // Windows with no parent, in the order of the global list.
  for (HWND h : g_windows)
    if (auto w = Get(h); w && !w->parent) out.push_back(h);
  return out;
}

std::vector<HWND> Descendants(HWND h) {
  std::vector<HWND> out;
  CollectDescendants(h, out);
  return out;
}

// Direct children are searched before any deeper level, so with deep set a direct child wins over
// a grandchild with the same id. Child dialogs, such as property-sheet pages, are never matched by
// id, but a deep search still looks inside them.
HWND FindChildById(HWND parent, int id, bool deep) {
  auto p = Get(parent);
  if (!p) return nullptr;
  for (HWND c : p->children)
    if (auto w = Get(c); w && w->id == id && w->cls != Cls::Dialog) return c;
  if (deep)
    for (HWND c : p->children)
      if (HWND f = FindChildById(c, id, true)) return f;
  return nullptr;
}

void SetText(Wnd& w, std::u16string_view s) { w.text.assign(s.begin(), s.end()); }

// Always has its origin at 0,0; the size is the window rectangle less the insets, clamped so a
// too-small window gives 0 rather than a negative size.
RECT ClientRect(const Wnd& w) {
  RECT in = Insets(w);
  LONG cx = std::max<LONG>(0, w.rc.right - w.rc.left - in.left - in.right);
  LONG cy = std::max<LONG>(0, w.rc.bottom - w.rc.top - in.top - in.bottom);
  return {0, 0, cx, cy};
}

// Adds each window's left-top corner and insets up the parent chain; a top-level rectangle is
// already in screen coordinates. Example: a captioned dialog at (100, 50) has its client origin at
// (103, 71), and a child at (10, 10) with WS_EX_CLIENTEDGE has its own client origin at (115, 83).
static POINT ClientOrigin(HWND h) {
  POINT p{0, 0};
  for (auto w = Get(h); w; w = Get(w->parent)) {
    RECT in = Insets(*w);
    p.x += w->rc.left + in.left;
    p.y += w->rc.top + in.top;
    if (!w->parent) break;
  }
  return p;
}

// A top-level rectangle is returned as stored; a child's is shifted by its parent's client origin.
RECT ScreenRect(HWND h) {
  auto w = Get(h);
  if (!w) return {};
  RECT r = w->rc;
  if (w->parent) {
    POINT o = ClientOrigin(w->parent);
    OffsetRect(&r, o.x, o.y);
  }
  return r;
}

// Only sets flags; nothing is drawn until PaintNow runs. The erase flag is never cleared here,
// only by BeginPaint.
void Invalidate(Wnd& w, bool erase) {
  w.invalid = true;
  if (erase) w.erase = true;
}

static void InvalidateTree(HWND h) {
  if (auto w = Get(h)) {
    Invalidate(*w, true);
    for (HWND c : w->children) InvalidateTree(c);
  }
}

// Hidden windows and their whole subtrees are skipped. A window whose redraw is off keeps its
// invalid flag, yet its children are still visited. Children are painted after their parent, each
// from a copy of the list since painting can create or destroy windows.
void PaintNow(HWND h) {
  auto w = Get(h);
  if (!w || !IsWindowVisible(h)) return;
  if (w->invalid && w->redraw) {
    // Each painting replaces the window's record of drawing calls instead of adding to it.
    ClearDrawing(h);
    // Dialogs and sheets paint through their own WM_PAINT handling; controls go through
    // ControlPainted, which sends the colour and owner-draw messages.
    if (w->cls == Cls::Dialog || w->cls == Cls::Sheet) {
      Send(h, WM_PAINT, 0, 0);
    } else {
      ControlPainted(*w);
    }
    if (auto still = Get(h)) still->invalid = false;
  }
  if (auto still = Get(h))
    for (HWND c : std::vector<HWND>(still->children)) PaintNow(c);
}

// The queue-free painting pass: invalid windows under every top-level window are painted at once.
void FlushPaints() {
  for (HWND h : TopLevels()) PaintNow(h);
}

namespace {
// Has the owner draw one item of an owner-drawn list or combo box.
void SendDrawItem(Wnd& w, int index, UINT action) {
  // A combo box's field is drawn with item -1 when nothing is selected.
  if (!w.parent || index >= (int)w.items.size() || (index < 0 && w.cls == Cls::ListBox)) return;
  // The item rectangle is built in the control's client coordinates. Example: with top 2, item
  // height 13, item 2 at height 20 and item 3 at height 0, item 4 starts at y 33 and ends at 46.
  RECT cr = ClientRect(w);
  DRAWITEMSTRUCT d{};
  d.CtlID = (UINT)w.id;
  d.itemID = (UINT)index;
  d.itemAction = action;
  d.hwndItem = w.h;
  d.itemData = index >= 0 ? w.items[(size_t)index].data : 0;
  if (w.cls == Cls::ListBox) {
    d.CtlType = ODT_LISTBOX;
    int y = 0;
    for (int i = w.top; i < index; ++i) y += (int)(w.items[i].height ? w.items[i].height : w.itemHeight);
    UINT ih = w.items[index].height ? w.items[index].height : w.itemHeight;
    d.rcItem = {0, y, cr.right, y + (LONG)ih};
    if (w.items[index].sel) d.itemState |= ODS_SELECTED;
  } else {
    d.CtlType = ODT_COMBOBOX;
    // A combo box's owner draws only the selection field: inset 3 pixels, leaving 20 pixels on the
    // right and never narrower than its left edge.
    d.rcItem = {3, 3, std::max<LONG>(3, cr.right - 20), 3 + (LONG)w.fieldHeight};
    d.itemState = ODS_COMBOBOXEDIT | (index >= 0 ? ODS_SELECTED : 0);
  }
  if (g_focus == w.h) d.itemState |= ODS_FOCUS;
  if (w.style & WS_DISABLED) d.itemState |= ODS_DISABLED;
  // The DC is clipped to the item rectangle and freed as soon as the owner returns.
  d.hDC = NewWindowDC(w.h, &d.rcItem);
  Send(w.parent, WM_DRAWITEM, (WPARAM)w.id, (LPARAM)&d);
  FreeWindowDC(d.hDC);
}
}  // namespace

// When the item cannot be drawn now, because the control is not owner-drawn, redraw is off, it is
// hidden or it has no parent, the control is only marked invalid without erase, so the next
// painting covers it.
void RedrawItem(Wnd& w, int index, UINT action) {
  bool od = w.cls == Cls::ListBox ? (w.style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0
                                  : (w.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
  if (!od || !w.redraw || !IsWindowVisible(w.h) || !w.parent) {
    Invalidate(w, false);
    return;
  }
  SendDrawItem(w, index, action);
}

// The control's painting record is set aside, the owner draws into an empty record, and the old
// record is put back; if the owner destroyed the control the result is empty and the old record is
// lost with it.
std::vector<std::string> ItemDrawing(Wnd& w, int index) {
  const HWND h = w.h;
  std::vector<std::string> kept = std::move(w.drawing);
  w.drawing.clear();
  SendDrawItem(w, index, ODA_DRAWENTIRE);
  auto still = Get(h);
  if (!still) return {};
  std::vector<std::string> lines = std::move(still->drawing);
  still->drawing = std::move(kept);
  return lines;
}

// WS_CHILD is always added to the style. ControlCreated may already send messages that destroy the
// control, in which case creation reports failure.
HWND NewControl(Cls cls, HWND parent, int id, std::u16string_view text, DWORD style, DWORD exStyle, RECT rc,
                HINSTANCE inst, HFONT font) {
  auto w = std::make_shared<Wnd>();
  w->cls = cls;
  w->parent = parent;
  w->id = id;
  w->text.assign(text.begin(), text.end());
  w->style = style | WS_CHILD;
  w->exStyle = exStyle;
  w->rc = rc;
  w->inst = inst;
  w->font = font;
  HWND h = Register(w);
  ControlCreated(*w);
  if (!Get(h)) return nullptr;
  // The font was stored already, but WM_SETFONT without redraw lets class and subclass procedures
  // see it too.
  if (font) Send(h, WM_SETFONT, (WPARAM)font, FALSE);
  Invalidate(*w, true);
  return h;
}

// id receives the integer resource id, or 0 when the template was named by a string; a template
// that cannot be parsed fails with ERROR_RESOURCE_DATA_NOT_FOUND.
bool LoadTemplate(HINSTANCE inst, LPCWSTR name, qvdlg::Template& t, int& id) {
  HRSRC r = FindResourceW((HMODULE)inst, name, MAKEINTRESOURCEW(RT_DIALOG));
  if (!r) return false;
  const void* data = LockResource(LoadResource((HMODULE)inst, r));
  DWORD size = SizeofResource((HMODULE)inst, r);
  if (!qvdlg::Read(data, size, t)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  id = IS_INTRESOURCE(name) ? (int)(ULONG_PTR)name : 0;
  return true;
}

// Builds a dialog and its controls, then sends WM_INITDIALOG. Each message sent along the way may
// destroy the dialog, so every step afterwards first checks that it is still alive and returns
// nullptr if not.
HWND CreateDialogFrom(HINSTANCE inst, const qvdlg::Template& t, int templateId, HWND parent, DLGPROC proc,
                      LPARAM param, bool modal, bool page) {
  if (parent && !Get(parent)) {
    SetLastError(1400 /* ERROR_INVALID_WINDOW_HANDLE */);
    return nullptr;
  }
  auto w = std::make_shared<Wnd>();
  w->cls = Cls::Dialog;
  w->inst = inst;
  w->style = t.style;
  w->exStyle = t.exStyle;
  w->text = t.caption;
  w->templateId = templateId;
  w->dlgProc = proc;
  w->modal = modal;
  w->isPage = page;
  // A page loses its frame, caption and visibility and becomes a child, so it is laid out inside
  // its sheet and stays hidden until the sheet shows it.
  if (page) w->style = (w->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_THICKFRAME)) | WS_CHILD;
  bool child = (w->style & WS_CHILD) != 0;
  if (child) {
    if (!parent) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    w->parent = parent;
  } else {
    // A top-level dialog is owned by the top-level window holding the given parent, never by a
    // child control.
    w->owner = parent ? Top(parent) : nullptr;
  }
  // Size from dialog units; position relative to the owner, or centred.
  RECT in = Insets(*w);
  // The template size is the client size in dialog units; the insets are added so the client area
  // comes out at exactly that size.
  LONG cx = DuX(t.cx) + in.left + in.right, cy = DuY(t.cy) + in.top + in.bottom;
  LONG x = DuX(t.x), y = DuY(t.y);
  if (!child) {
    if (w->style & DS_CENTER) {
      RECT around{0, 0, kScreenW, kScreenH};
      if (w->owner) around = ScreenRect(w->owner);
      // Centred over the owner's window rectangle, or the screen. Example: a 300 by 200 dialog
      // without an owner lands at (362, 284).
      x = around.left + (around.right - around.left - cx) / 2;
      y = around.top + (around.bottom - around.top - cy) / 2;
    } else if (w->owner && !(w->style & DS_ABSALIGN)) {
      // Without DS_ABSALIGN the template position counts from the owner's client origin; with it,
      // or with no owner, the position is in screen coordinates.
      POINT o = ClientOrigin(w->owner);
      x += o.x;
      y += o.y;
    }
  }
  w->rc = {x, y, x + cx, y + cy};
  w->font = (t.style & DS_SETFONT) ? DialogFont(t.face, t.pointSize) : DefaultGuiFont();
  HWND h = Register(w);
  // Without DS_SETFONT the dialog still gets the default GUI font, but only a DS_SETFONT dialog is
  // sent WM_SETFONT, and it comes before WM_INITDIALOG.
  if (t.style & DS_SETFONT) Send(h, WM_SETFONT, (WPARAM)w->font, FALSE);
  HWND prev = nullptr;
  for (const qvdlg::Control& c : t.controls) {
    if (!Get(h)) return nullptr;
    bool ok;
    Cls cls = ClassOfTemplate(c.cls, ok);
    if (!ok) {
      // With DS_NOFAILCREATE an unknown class is skipped; otherwise the half-built dialog is
      // destroyed and creation fails.
      if (t.style & DS_NOFAILCREATE) continue;
      DestroyWindow(h);
      SetLastError(1407 /* ERROR_CANNOT_FIND_WND_CLASS */);
      return nullptr;
    }
    // Both corners are converted from dialog units separately, so each edge is rounded the same
    // way as any neighbour sharing that edge.
    RECT rc{DuX(c.x), DuY(c.y), DuX(c.x + c.cx), DuY(c.y + c.cy)};
    HWND hc = NewControl(cls, h, c.id, c.text, c.style, c.exStyle | WS_EX_NOPARENTNOTIFY, rc, inst, w->font);
    // A control that destroyed itself during creation is left out without failing the dialog, and
    // it does not become the buddy candidate.
    if (!hc) continue;
    auto cw = Get(hc);
    if (cw && cls == Cls::Static && c.picture) {
      UINT kind = (c.style & SS_TYPEMASK) == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
      // Only icon and bitmap statics load a picture, by its resource id; a picture that fails to
      // load leaves the static empty.
      if ((c.style & SS_TYPEMASK) == SS_ICON || (c.style & SS_TYPEMASK) == SS_BITMAP) {
        HANDLE img = kind == IMAGE_ICON ? (HANDLE)LoadIconW(inst, MAKEINTRESOURCEW(c.picture))
                                        : (HANDLE)LoadBitmapW(inst, MAKEINTRESOURCEW(c.picture));
        if (img) Send(hc, STM_SETIMAGE, kind, (LPARAM)img);
      }
    }
    // An auto-buddy up-down control pairs with the control created just before it in template
    // order.
    if (cw && cls == Cls::UpDown && (c.style & UDS_AUTOBUDDY) && prev) Send(hc, UDM_SETBUDDY, (WPARAM)prev, 0);
    prev = hc;
  }
  if (!Get(h)) return nullptr;
  // The first default-push button among the children becomes the default id; with none, the IDOK
  // default stays.
  for (HWND c : w->children)
    if (auto b = Get(c); b && b->cls == Cls::Button && (b->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      w->defId = b->id;
      break;
    }
  HWND first = GetNextDlgTabItem(h, nullptr, FALSE);
  // wParam is the first tab stop; a non-zero answer asks for that control to get focus, which
  // pages never take.
  LRESULT r = Send(h, WM_INITDIALOG, (WPARAM)first, param);
  if (!Get(h)) return nullptr;
  if (r && first && !page && Get(first)) SetFocus(first);
  // Modal dialogs are shown by RunDialog after they are made, and pages by their sheet.
  if ((t.style & WS_VISIBLE) && !modal && !page) ShowWindow(h, SW_SHOW);
  return h;
}

// Changes only the style bit, without WM_ENABLE or invalidation, unlike EnableWindow.
void SetTopLevelEnabled(HWND h, bool on) {
  if (auto w = Get(h)) {
    if (on) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
  }
}

void DeliverPosted() {
  // Only messages queued before this call are delivered; messages posted by their handlers wait
  // for the next call. Messages with no window or a dead window are dropped.
  size_t n = g_posted.size();
  for (size_t i = 0; i < n && !g_posted.empty(); ++i) {
    MSG m = g_posted.front();
    g_posted.pop_front();
    if (m.hwnd && Get(m.hwnd)) Send(m.hwnd, m.message, m.wParam, m.lParam);
  }
}

// Short labels used when listing controls, which sort buttons and statics by style type and
// owner-drawn lists and combos apart from plain ones.
const char* KindName(const Wnd& w) {
  switch (w.cls) {
    case Cls::Dialog: return "dialog";
    case Cls::Sheet: return "sheet";
    case Cls::Button:
      switch (w.style & BS_TYPEMASK) {
        case BS_DEFPUSHBUTTON: return "defpush";
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX: return "check";
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return "radio";
        case BS_3STATE:
        case BS_AUTO3STATE: return "3state";
        case BS_GROUPBOX: return "group";
        case BS_OWNERDRAW: return "ownerbutton";
        default: return "push";
      }
    case Cls::Edit: return "edit";
    case Cls::Static:
      switch (w.style & SS_TYPEMASK) {
        case SS_ICON: return "icon";
        case SS_BITMAP: return "bitmap";
        case SS_OWNERDRAW: return "ownerstatic";
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT:
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME:
        case SS_ETCHEDHORZ:
        case SS_ETCHEDVERT:
        case SS_ETCHEDFRAME: return "frame";
        default: return "text";
      }
    case Cls::ListBox: return (w.style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) ? "ownerlist" : "list";
    case Cls::ComboBox: return (w.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) ? "ownercombo" : "combo";
    case Cls::ScrollBar: return "scrollbar";
    case Cls::UpDown: return "updown";
    case Cls::TrackBar: return "trackbar";
    case Cls::ListView: return "listview";
    case Cls::Tab: return "tabs";
  }
  return "window";
}

}  // namespace qvu

using namespace qvu;

extern "C" {

// Only child controls of the known classes can be made this way; atom class names, dialog and
// sheet classes, a missing WS_CHILD or a dead parent all fail. The menu argument is the control
// id, and the control takes its parent's font.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU idOrMenu, HINSTANCE instance, LPVOID) {
  Cls cls;
  if (!className || IS_INTRESOURCE(className) || !ClassOfName(Wide(className), cls) || cls == Cls::Dialog ||
      cls == Cls::Sheet) {
    SetLastError(1407 /* ERROR_CANNOT_FIND_WND_CLASS */);
    return nullptr;
  }
  if (!(style & WS_CHILD) || !Get(parent)) {
    SetLastError(1400 /* ERROR_INVALID_WINDOW_HANDLE */);
    return nullptr;
  }
  auto p = Get(parent);
  return NewControl(cls, parent, (int)(LONG_PTR)idOrMenu, Wide(text), style, exStyle, RECT{x, y, x + width, y + height},
                    instance, p->font);
}

BOOL DestroyWindow(HWND wnd) {
  if (!Get(wnd)) {
    SetLastError(1400);
    return FALSE;
  }
  DestroyTree(wnd);
  return TRUE;
}

BOOL IsWindow(HWND wnd) { return Get(wnd) != nullptr; }

// Calls the target procedure at once, with no queue in between.
LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) { return Send(wnd, msg, wParam, lParam); }

// A null window posts a message for the thread; PeekMessageW can return it, but DeliverPosted
// drops it.
BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (wnd && !Get(wnd)) {
    SetLastError(1400);
    return FALSE;
  }
  g_posted.push_back(MSG{wnd, msg, wParam, lParam, 0, {0, 0}});
  return TRUE;
}

// Parameters pass through unchanged, with no conversion of text.
BOOL PostMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) { return PostMessageW(wnd, msg, wParam, lParam); }

LRESULT DefWindowProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Get(wnd);
  return w ? DefProc(*w, msg, wParam, lParam) : 0;
}

LRESULT DefDlgProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = Get(wnd);
  return w ? DefDialog(*w, msg, wParam, lParam) : 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(wnd, msg, wParam, lParam);
}

BOOL SetWindowTextW(HWND wnd, LPCWSTR text) {
  if (!Get(wnd)) {
    SetLastError(1400);
    return FALSE;
  }
  // A null text pointer becomes an empty string, and success is whatever WM_SETTEXT answered.
  static const WCHAR empty[1] = {0};
  return Send(wnd, WM_SETTEXT, 0, (LPARAM)(text ? text : empty)) != 0;
}

BOOL SetWindowTextA(HWND wnd, LPCSTR text) {
  std::u16string w = Ansi(text);
  return SetWindowTextW(wnd, w.c_str());
}

int GetWindowTextW(HWND wnd, LPWSTR buffer, int capacity) {
  // The buffer is emptied first so that a failed call leaves an empty string.
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  if (!Get(wnd)) {
    SetLastError(1400);
    return 0;
  }
  return (int)Send(wnd, WM_GETTEXT, (WPARAM)capacity, (LPARAM)buffer);
}

int GetWindowTextA(HWND wnd, LPSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  // Reads the whole wide text, then cuts it at the first null, since WM_GETTEXT may return less
  // than the reported length. The converted bytes are truncated to capacity less one.
  int n = GetWindowTextLengthW(wnd);
  std::u16string w((size_t)n + 1, u'\0');
  GetWindowTextW(wnd, w.data(), n + 1);
  w.resize(std::char_traits<char16_t>::length(w.c_str()));
  std::string a = ToAnsi(w);
  size_t k = std::min(a.size(), (size_t)capacity - 1);
  std::memcpy(buffer, a.data(), k);
  buffer[k] = 0;
  return (int)k;
}

int GetWindowTextLengthW(HWND wnd) { return (int)Send(wnd, WM_GETTEXTLENGTH, 0, 0); }

LONG_PTR GetWindowLongW(HWND wnd, int index) {
  auto w = Get(wnd);
  if (!w) {
    SetLastError(1400);
    return 0;
  }
  // Dialogs and sheets answer the non-negative DWL_ indices first; for other windows those indices
  // fall through and fail with ERROR_INVALID_INDEX.
  bool dlg = w->cls == Cls::Dialog || w->cls == Cls::Sheet;
  if (dlg && index >= 0) {
    switch (index) {
      case DWL_MSGRESULT: return w->msgResult;
      case DWL_DLGPROC: return (LONG_PTR)w->dlgProc;
      case DWL_USER: return w->dwlUser;
    }
  }
  switch (index) {
    // Hands out ClassWndProc when not subclassed, so a caller always gets a procedure it can chain
    // to.
    case GWL_WNDPROC: return (LONG_PTR)(w->subclass ? w->subclass : &ClassWndProc);
    case GWL_HINSTANCE: return (LONG_PTR)w->inst;
    case GWL_HWNDPARENT: return (LONG_PTR)(w->parent ? w->parent : w->owner);
    case GWL_ID: return w->id;
    // The cast through LONG sign-extends the style on 64-bit builds.
    case GWL_STYLE: return (LONG_PTR)(LONG)w->style;
    case GWL_EXSTYLE: return (LONG_PTR)(LONG)w->exStyle;
    case GWL_USERDATA: return w->userData;
  }
  SetLastError(1413 /* ERROR_INVALID_INDEX */);
  return 0;
}

LONG_PTR SetWindowLongW(HWND wnd, int index, LONG_PTR value) {
  auto w = Get(wnd);
  if (!w) {
    SetLastError(1400);
    return 0;
  }
  // The previous value is read first so each branch can return it; an index unknown there also
  // sets ERROR_INVALID_INDEX before the switches below.
  LONG_PTR old = GetWindowLongW(wnd, index);
  bool dlg = w->cls == Cls::Dialog || w->cls == Cls::Sheet;
  if (dlg && index >= 0) {
    switch (index) {
      case DWL_MSGRESULT: w->msgResult = value; return old;
      case DWL_DLGPROC: w->dlgProc = (DLGPROC)value; return old;
      case DWL_USER: w->dwlUser = value; return old;
    }
  }
  switch (index) {
    case GWL_WNDPROC:
      // Setting the class procedure back removes the subclass, so Send goes straight to the class
      // procedure again.
      w->subclass = (WNDPROC)value == &ClassWndProc ? nullptr : (WNDPROC)value;
      return old;
    case GWL_HINSTANCE: w->inst = (HINSTANCE)value; return old;
    case GWL_ID: w->id = (int)value; return old;
    // Only a style change marks the window for repainting; parent and extended style changes do
    // not.
    case GWL_STYLE: w->style = (DWORD)value; Invalidate(*w, true); return old;
    case GWL_EXSTYLE: w->exStyle = (DWORD)value; return old;
    case GWL_USERDATA: w->userData = value; return old;
  }
  SetLastError(1413);
  return 0;
}

LONG_PTR SetWindowLongPtrW(HWND wnd, int index, LONG_PTR value) { return SetWindowLongW(wnd, index, value); }
LONG_PTR GetWindowLongPtrW(HWND wnd, int index) { return GetWindowLongW(wnd, index); }

// Returns whether the window was disabled before. WM_ENABLE is sent only when the state really
// changes, and disabling first takes focus away, so WM_KILLFOCUS arrives before WM_ENABLE.
BOOL EnableWindow(HWND wnd, BOOL enable) {
  auto w = Get(wnd);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable && wasDisabled) {
    w->style &= ~WS_DISABLED;
    Invalidate(*w, true);
    Send(wnd, WM_ENABLE, TRUE, 0);
  } else if (!enable && !wasDisabled) {
    w->style |= WS_DISABLED;
    if (g_focus == wnd) SetFocus(nullptr);
    Invalidate(*w, true);
    Send(wnd, WM_ENABLE, FALSE, 0);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND wnd) {
  auto w = Get(wnd);
  return w && !(w->style & WS_DISABLED);
}

BOOL ShowWindow(HWND wnd, int command) {
  auto w = Get(wnd);
  if (!w) return FALSE;
  BOOL was = (w->style & WS_VISIBLE) != 0;
  // Any command other than SW_HIDE shows the window, and a call that changes nothing sends
  // nothing.
  bool show = command != SW_HIDE;
  if ((bool)was == show) return was;
  // WM_SHOWWINDOW arrives before the style changes; a handler that destroys the window ends the
  // call there.
  Send(wnd, WM_SHOWWINDOW, show, 0);
  if (!Get(wnd)) return was;
  if (show) {
    w->style |= WS_VISIBLE;
    // Showing marks the whole subtree for painting, since none of it was painted while hidden;
    // hiding drops focus from the window or any descendant and marks the parent for repainting.
    InvalidateTree(wnd);
  } else {
    w->style &= ~WS_VISIBLE;
    if (g_focus && (g_focus == wnd || IsChild(wnd, g_focus))) g_focus = nullptr;
    if (auto p = Get(w->parent)) Invalidate(*p, true);
  }
  return was;
}

// Visible only when the window and every ancestor have WS_VISIBLE.
BOOL IsWindowVisible(HWND wnd) {
  auto w = Get(wnd);
  if (!w) return FALSE;
  for (auto a = w; a; a = Get(a->parent)) {
    if (!(a->style & WS_VISIBLE)) return FALSE;
    if (!a->parent) break;
  }
  return TRUE;
}

HWND GetParent(HWND wnd) {
  auto w = Get(wnd);
  if (!w) return nullptr;
  // A child answers its parent, a top-level window its owner.
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Only child windows move; the window goes to the end of the new parent's children and of the
// global list. No messages are sent and the rectangle keeps its old values in the new parent's
// coordinates.
HWND SetParent(HWND wnd, HWND parent) {
  auto w = Get(wnd);
  auto p = Get(parent);
  if (!w || !p || !(w->style & WS_CHILD)) return nullptr;
  HWND old = w->parent;
  Unlink(*w);
  g_windows.push_back(wnd);
  w->parent = parent;
  p->children.push_back(wnd);
  return old;
}

// Siblings come from the parent's child list, or from the top-level windows when there is no live
// parent.
HWND GetWindow(HWND wnd, UINT relation) {
  auto w = Get(wnd);
  if (!w) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  const std::vector<HWND>* sib = nullptr;
  std::vector<HWND> tops;
  if (auto p = Get(w->parent)) sib = &p->children;
  else {
    tops = TopLevels();
    sib = &tops;
  }
  auto it = std::find(sib->begin(), sib->end(), wnd);
  if (it == sib->end() || sib->empty()) return nullptr;
  switch (relation) {
    case GW_HWNDFIRST: return sib->front();
    case GW_HWNDLAST: return sib->back();
    case GW_HWNDNEXT: return it + 1 == sib->end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == sib->begin() ? nullptr : *(it - 1);
  }
  return nullptr;
}

// Follows parent links only, so an owned window is not a child of its owner and a window is not
// its own child.
BOOL IsChild(HWND parent, HWND wnd) {
  for (auto w = Get(wnd); w && w->parent; w = Get(w->parent))
    if (w->parent == parent) return TRUE;
  return FALSE;
}

HWND GetDesktopWindow(void) { return nullptr; }

// The focus is recorded before any message goes out. A disabled or dead target is refused with
// nullptr and focus stays. If the WM_KILLFOCUS handler moves focus elsewhere, WM_SETFOCUS is not
// sent to the target.
HWND SetFocus(HWND wnd) {
  HWND old = g_focus;
  if (wnd == old) return old;
  if (wnd) {
    auto w = Get(wnd);
    if (!w || (w->style & WS_DISABLED)) return nullptr;
  }
  g_focus = wnd;
  if (old && Get(old)) Send(old, WM_KILLFOCUS, (WPARAM)wnd, 0);
  if (wnd && g_focus == wnd && Get(wnd)) Send(wnd, WM_SETFOCUS, (WPARAM)old, 0);
  return old;
}

HWND GetFocus(void) { return Get(g_focus) ? g_focus : nullptr; }

HWND GetActiveWindow(void) { return QvUserActiveDialog(); }

BOOL GetWindowRect(HWND wnd, LPRECT rect) {
  if (!rect || !Get(wnd)) return FALSE;
  *rect = ScreenRect(wnd);
  return TRUE;
}

BOOL GetClientRect(HWND wnd, LPRECT rect) {
  auto w = Get(wnd);
  if (!rect || !w) return FALSE;
  *rect = ClientRect(*w);
  return TRUE;
}

// The rectangle is in the parent's client coordinates for children and in screen coordinates for
// top-level windows. WM_SIZE always follows, carrying the new client size.
BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL repaint) {
  auto w = Get(wnd);
  if (!w) return FALSE;
  w->rc = {x, y, x + width, y + height};
  if (repaint) Invalidate(*w, true);
  Send(wnd, WM_SIZE, 0, MAKELPARAM(ClientRect(*w).right, ClientRect(*w).bottom));
  return TRUE;
}

// The z-order argument is ignored and no WM_SIZE is sent; the show and hide flags go through
// ShowWindow and its messages.
BOOL SetWindowPos(HWND wnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  auto w = Get(wnd);
  if (!w) return FALSE;
  RECT r = w->rc;
  if (!(flags & SWP_NOMOVE)) OffsetRect(&r, x - r.left, y - r.top);
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + cx;
    r.bottom = r.top + cy;
  }
  w->rc = r;
  if (flags & SWP_SHOWWINDOW) ShowWindow(wnd, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(wnd, SW_HIDE);
  return TRUE;
}

BOOL ScreenToClient(HWND wnd, LPPOINT point) {
  if (!point || !Get(wnd)) return FALSE;
  POINT o = ClientOrigin(wnd);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

BOOL ClientToScreen(HWND wnd, LPPOINT point) {
  if (!point || !Get(wnd)) return FALSE;
  POINT o = ClientOrigin(wnd);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

// A null window stands for the screen. The return packs the x shift in the low word and the y
// shift in the high word. Example: from a client origin of (115, 83) to one of (103, 71) adds 12
// to each coordinate.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT a = from ? ClientOrigin(from) : POINT{0, 0};
  POINT b = to ? ClientOrigin(to) : POINT{0, 0};
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG((WORD)dx, (WORD)dy);
}

// The rectangle is ignored and the whole window is marked. A null window invalidates every
// top-level tree with erase, whatever the erase flag says.
BOOL InvalidateRect(HWND wnd, const RECT*, BOOL erase) {
  if (!wnd) {
    for (HWND t : TopLevels()) InvalidateTree(t);
    return TRUE;
  }
  auto w = Get(wnd);
  if (!w) return FALSE;
  Invalidate(*w, erase != 0);
  return TRUE;
}

BOOL UpdateWindow(HWND wnd) {
  if (!Get(wnd)) return FALSE;
  PaintNow(wnd);
  return TRUE;
}

BOOL RedrawWindow(HWND wnd, const RECT*, HRGN, UINT flags) {
  auto w = Get(wnd);
  if (!w) return FALSE;
  if (flags & RDW_INVALIDATE) {
    // With RDW_ALLCHILDREN the whole subtree is marked with erase whatever RDW_ERASE says;
    // otherwise only this window, with erase as asked.
    if (flags & RDW_ALLCHILDREN) InvalidateTree(wnd);
    else Invalidate(*w, (flags & RDW_ERASE) != 0);
  }
  if (flags & RDW_UPDATENOW) PaintNow(wnd);
  return TRUE;
}

HDC GetDC(HWND wnd) {
  // A null window is allowed and asks for a DC of the screen.
  if (wnd && !Get(wnd)) return nullptr;
  return NewWindowDC(wnd, nullptr);
}

HDC GetWindowDC(HWND wnd) { return GetDC(wnd); }

int ReleaseDC(HWND, HDC dc) {
  if (!dc) return 0;
  FreeWindowDC(dc);
  return 1;
}

HDC BeginPaint(HWND wnd, LPPAINTSTRUCT paint) {
  auto w = Get(wnd);
  if (!w || !paint) return nullptr;
  std::memset(paint, 0, sizeof *paint);
  HDC dc = NewWindowDC(wnd, nullptr);
  paint->hdc = dc;
  paint->rcPaint = ClientRect(*w);
  // The flags are cleared before WM_ERASEBKGND is sent; fErase is TRUE when nothing erased the
  // background, that is when the handler answered 0.
  bool erase = w->erase;
  w->invalid = false;
  w->erase = false;
  if (erase) paint->fErase = Send(wnd, WM_ERASEBKGND, (WPARAM)dc, 0) == 0;
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint && paint->hdc) FreeWindowDC(paint->hdc);
  return TRUE;
}

int GetClassNameW(HWND wnd, LPWSTR buffer, int capacity) {
  auto w = Get(wnd);
  if (!w || !buffer || capacity <= 0) return 0;
  std::u16string n = ClassName(w->cls);
  // The name is cut to fit, and the return counts the characters copied.
  int k = std::min((int)n.size(), capacity - 1);
  std::memcpy(buffer, n.data(), (size_t)k * 2);
  buffer[k] = 0;
  return k;
}

// ---- Dialogs

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  qvdlg::Template t;
  int id = 0;
  if (!LoadTemplate(instance, templateName, t, id)) return nullptr;
  return CreateDialogFrom(instance, t, id, parent, proc, param, false, false);
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, const void* templ, HWND parent, DLGPROC proc, LPARAM param) {
  qvdlg::Template t;
  // The length of the caller's template is not known, so the reader gets a large fixed bound and
  // relies on the template's own structure.
  if (!qvdlg::Read(templ, 0xFFFFFF, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateDialogFrom(instance, t, 0, parent, proc, param, false, false);
}

// The owner is disabled for the run without WM_ENABLE, and re-enabled afterwards only when it had
// been enabled before. The dialog is shown unless it ended during WM_INITDIALOG.
static INT_PTR RunDialog(HINSTANCE instance, const qvdlg::Template& t, int id, HWND parent, DLGPROC proc,
                         LPARAM param) {
  HWND owner = parent ? Top(parent) : nullptr;
  HWND h = CreateDialogFrom(instance, t, id, owner, proc, param, true, false);
  if (!h) return -1;
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) SetTopLevelEnabled(owner, false);
  auto w = Get(h);
  if (w && !w->ended) ShowWindow(h, SW_SHOW);
  RunModal(h);
  INT_PTR result = -1;
  // A dialog still alive after the run gives its end result and is destroyed here; one destroyed
  // during the run gives its end result only if EndDialog had been called, else -1.
  if (auto still = Get(h)) {
    result = still->endResult;
    DestroyWindow(h);
  } else if (w) {
    result = w->ended ? w->endResult : -1;
  }
  if (ownerWasEnabled) SetTopLevelEnabled(owner, true);
  return result;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  qvdlg::Template t;
  int id = 0;
  if (!LoadTemplate(instance, templateName, t, id)) return -1;
  return RunDialog(instance, t, id, parent, proc, param);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void* templ, HWND parent, DLGPROC proc, LPARAM param) {
  qvdlg::Template t;
  if (!qvdlg::Read(templ, 0xFFFFFF, t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return RunDialog(instance, t, 0, parent, proc, param);
}

// Sheets are refused. A modal dialog only records the result for RunModal and RunDialog, while a
// modeless one is hidden at once and left for its owner to destroy.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto w = Get(dialog);
  if (!w || w->cls != Cls::Dialog) {
    SetLastError(1400);
    return FALSE;
  }
  w->ended = true;
  w->endResult = result;
  if (!w->modal) ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

// Only direct children are searched, so controls on a child dialog are not found through the outer
// dialog.
HWND GetDlgItem(HWND dialog, int id) {
  HWND h = FindChildById(dialog, id, false);
  if (!h) SetLastError(1421 /* ERROR_CONTROL_ID_NOT_FOUND */);
  return h;
}

int GetDlgCtrlID(HWND wnd) {
  auto w = Get(wnd);
  return w && (w->style & WS_CHILD) ? w->id : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND h = GetDlgItem(dialog, id);
  return h ? Send(h, msg, wParam, lParam) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND h = GetDlgItem(dialog, id);
  return h ? SendMessageA(h, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND h = GetDlgItem(dialog, id);
  return h ? SetWindowTextW(h, text) : FALSE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND h = GetDlgItem(dialog, id);
  return h ? SetWindowTextA(h, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity) {
  if (buffer && capacity > 0) buffer[0] = 0;
  HWND h = GetDlgItem(dialog, id);
  return h ? (UINT)GetWindowTextW(h, buffer, capacity) : 0;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int capacity) {
  if (buffer && capacity > 0) buffer[0] = 0;
  HWND h = GetDlgItem(dialog, id);
  return h ? (UINT)GetWindowTextA(h, buffer, capacity) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  char buf[16];
  // A signed value is reinterpreted as int, so 0xFFFFFFFF prints as -1; 16 characters hold any
  // 32-bit value with its sign.
  if (isSigned) std::snprintf(buf, sizeof buf, "%d", (int)value);
  else std::snprintf(buf, sizeof buf, "%u", value);
  std::u16string w = U16(buf);
  return SetDlgItemTextW(dialog, id, w.c_str());
}

// Spaces are allowed around the number, a minus only when isSigned, and anything else fails with 0
// and translated FALSE. Example: " -42 " signed returns (UINT)-42 with TRUE, while "3000000000"
// fails signed but succeeds unsigned.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND h = GetDlgItem(dialog, id);
  if (!h) return 0;
  WCHAR buf[64];
  GetWindowTextW(h, buf, 64);
  const WCHAR* p = buf;
  while (*p == u' ') ++p;
  bool neg = false;
  if (isSigned && *p == u'-') {
    neg = true;
    ++p;
  }
  if (*p < u'0' || *p > u'9') return 0;
  int64_t v = 0;
  while (*p >= u'0' && *p <= u'9') {
    v = v * 10 + (*p - u'0');
    // Stops at once when the digits exceed 32 bits, so a long run of digits cannot overflow v.
    if (v > 0xFFFFFFFFll) return 0;
    ++p;
  }
  while (*p == u' ') ++p;
  if (*p) return 0;
  if (neg) v = -v;
  if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : v > 0xFFFFFFFFll) return 0;
  if (translated) *translated = TRUE;
  return (UINT)(int64_t)v;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND h = GetDlgItem(dialog, id);
  if (!h) return FALSE;
  Send(h, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND h = GetDlgItem(dialog, id);
  return h ? (UINT)Send(h, BM_GETCHECK, 0, 0) : 0;
}

// Every direct child whose id is in the range gets BM_SETCHECK, whatever its class; only the one
// matching check is checked.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  auto d = Get(dialog);
  if (!d) return FALSE;
  for (HWND c : std::vector<HWND>(d->children))
    if (auto w = Get(c); w && w->id >= first && w->id <= last) Send(c, BM_SETCHECK, w->id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

// Tab stops are the direct children in creation order, and the search wraps around. A control that
// is null or not a tab stop starts from the first stop, or from the last when going backwards.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  auto d = Get(dialog);
  if (!d) return nullptr;
  std::vector<HWND> stops;
  for (HWND c : d->children)
    if (auto w = Get(c); w && IsTabStop(*w)) stops.push_back(c);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  if (!control || it == stops.end()) return previous ? stops.back() : stops.front();
  if (previous) return it == stops.begin() ? stops.back() : *(it - 1);
  return it + 1 == stops.end() ? stops.front() : *(it + 1);
}

// The group runs from the nearest WS_GROUP child at or before the control, or the first child, up
// to the next WS_GROUP child. Example: children A (WS_GROUP), B, C, D (WS_GROUP); from C the next
// item is A and the previous is B. With no other visible enabled member the control itself comes
// back.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  auto d = Get(dialog);
  if (!d) return nullptr;
  const auto& ch = d->children;
  auto it = std::find(ch.begin(), ch.end(), control);
  if (it == ch.end()) return nullptr;
  size_t i = (size_t)(it - ch.begin());
  size_t start = i;
  while (start > 0) {
    auto w = Get(ch[start]);
    if (w && (w->style & WS_GROUP)) break;
    --start;
  }
  size_t end = i + 1;
  while (end < ch.size()) {
    auto w = Get(ch[end]);
    if (w && (w->style & WS_GROUP)) break;
    ++end;
  }
  size_t n = end - start;
  for (size_t step = 1; step < n; ++step) {
    size_t k = previous ? start + (i - start + n - step) % n : start + (i - start + step) % n;
    auto w = Get(ch[k]);
    if (w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) return ch[k];
  }
  return control;
}

// Converts with the fixed base units, not with the dialog's own font.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  if (!rect || !Get(dialog)) return FALSE;
  rect->left = DuX(rect->left);
  rect->right = DuX(rect->right);
  rect->top = DuY(rect->top);
  rect->bottom = DuY(rect->bottom);
  return TRUE;
}

LONG GetDialogBaseUnits(void) { return MAKELONG(qvdlg::kBaseUnitX, qvdlg::kBaseUnitY); }

// ---- The queue

BOOL PeekMessageW(LPMSG msg, HWND wnd, UINT first, UINT last, UINT remove) {
  // Messages are scanned in posting order; a window filter also takes messages for its
  // descendants, and a 0 to 0 range takes every message. Erasing ends the loop at once, so the
  // spent iterator is never used again.
  for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
    if (wnd && it->hwnd != wnd && !IsChild(wnd, it->hwnd)) continue;
    if ((first || last) && (it->message < first || it->message > last)) continue;
    if (msg) *msg = *it;
    if (remove & PM_REMOVE) g_posted.erase(it);
    return TRUE;
  }
  // WM_QUIT comes only when no queued message matches, and only to a caller with a buffer;
  // removing it clears the flag.
  if (g_quit && msg) {
    *msg = MSG{nullptr, WM_QUIT, 0, 0, 0, {0, 0}};
    if (remove & PM_REMOVE) g_quit = false;
    return TRUE;
  }
  return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Dispatches any message aimed at the dialog or one of its descendants as it is, and reports it
// handled.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (!msg || !Get(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
  DispatchMessageW(msg);
  return TRUE;
}

// The exit code is discarded; only the flag is set for PeekMessageW.
void PostQuitMessage(int) { g_quit = true; }

}  // extern "C"
