// Property sheets: pages made from dialog templates, created when first shown, a tab strip,
// OK, Cancel, Apply and Help, and the notifications a sheet sends its pages.
#include <algorithm>
#include <cstring>

#include "platform/user/uinternal.h"

namespace qvu {

namespace {

// A page made by CreatePropertySheetPageW and kept in the platform's handle table. inSheet is set
// once a sheet takes the page (RunSheet or PSM_ADDPAGE); after that no other sheet can take it and
// DestroyPropertySheetPage refuses it. released marks a page whose release has begun, and PageOf
// then treats it as gone.
struct PageObj : qvp::Object {
  PROPSHEETPAGEW psp{};  // the sheet's copy; a page's WM_INITDIALOG gets its address
  qvdlg::Template templ;
  int templateId = 0;
  std::u16string title;
  // Null until CreatePage first makes the page's dialog. It can still name a window that has since
  // been destroyed, which is why callers check Get(p->wnd) as well.
  HWND wnd{};
  bool inSheet = false;
  // Set by PSM_CHANGED and cleared by PSM_UNCHANGED or by a successful apply. If any page has it
  // set, UpdateButtons enables Apply.
  bool changed = false;
  bool released = false;
};

// Returns null both for handles the table does not know and for released pages, so one null check
// in each caller covers both cases.
std::shared_ptr<PageObj> PageOf(HPROPSHEETPAGE h) {
  auto p = qvp::Find<PageObj>(qvp::Kind::Any, (HANDLE)h);
  return p && !p->released ? p : nullptr;
}

// The page is marked released before the callback runs. If the callback then reaches
// DestroyPropertySheetPage or ReleasePage for the same handle, PageOf returns null and nothing is
// released twice. The callback gets a null window. The parent counter is only lowered while it is
// above zero, then the handle is freed.
void ReleasePage(HPROPSHEETPAGE h) {
  auto p = PageOf(h);
  if (!p) return;
  p->released = true;
  if ((p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback) p->psp.pfnCallback(nullptr, PSPCB_RELEASE, &p->psp);
  if ((p->psp.dwFlags & PSP_USEREFPARENT) && p->psp.pcRefParent && *p->psp.pcRefParent) --*p->psp.pcRefParent;
  qvp::ReleaseHandle(qvp::Kind::Any, (HANDLE)h);
}

// Pixel sizes shared by Layout and RunSheet to place the tab strip, the page area and the row of
// buttons.
constexpr int kMargin = 7;
constexpr int kTabHeader = 24;
constexpr int kTabInset = 4;
constexpr int kButtonW = 75;
constexpr int kButtonH = 23;
constexpr int kButtonGap = 6;

}  // namespace

// The state of one sheet window, reached through the window's sheet pointer. current is the active
// page index, or -1 before the first activation. creating is the index of the page whose dialog is
// being built, and -1 otherwise. restart holds the PSM_RESTARTWINDOWS or PSM_REBOOTSYSTEM value,
// which RunSheet returns in place of the apply result.
struct Sheet {
  HWND wnd{};
  SheetRun run;
  std::vector<HPROPSHEETPAGE> pages;
  int current = -1;
  int creating = -1;
  bool ended = false;
  bool applied = false;
  int restart = 0;
  HWND tab{}, ok{}, cancel{}, apply{}, help{};
  RECT area{};  // where pages go, in the sheet's client coordinates
};

namespace {

std::shared_ptr<Sheet> SheetOf(HWND h) {
  auto w = Get(h);
  return w && w->cls == Cls::Sheet ? w->sheet : nullptr;
}

// Sends a PSHNOTIFY from the sheet and returns the page's answer. A released page, or one without
// a live window, answers 0, which callers read as no objection. For PSN_KILLACTIVE and
// PSN_QUERYCANCEL, a nonzero answer is a refusal.
LRESULT NotifyPage(Sheet& s, int i, UINT code, LPARAM lp) {
  auto p = PageOf(s.pages[(size_t)i]);
  if (!p || !Get(p->wnd)) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.wnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lp;
  return Send(p->wnd, WM_NOTIFY, 0, (LPARAM)&n);
}

// Falls back to s.creating. A page that sends PSM_CHANGED from its WM_INITDIALOG has no wnd
// recorded yet, and this fallback still finds it. Outside CreatePage the fallback is -1, and
// unknown windows are ignored.
int IndexOfWindow(const Sheet& s, HWND page) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (auto p = PageOf(s.pages[i]); p && p->wnd == page) return (int)i;
  return s.creating;
}

// Returns true at once for a page that already has a live window. A PSPCB_CREATE callback that
// answers 0 stops creation. Otherwise the template becomes a dialog owned by the sheet, with the
// page record's address as its init parameter, and the dialog is then moved onto s.area.
bool CreatePage(Sheet& s, int i) {
  auto p = PageOf(s.pages[(size_t)i]);
  if (!p) return false;
  if (p->wnd && Get(p->wnd)) return true;
  if ((p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback &&
      !p->psp.pfnCallback(nullptr, PSPCB_CREATE, &p->psp))
    return false;
  // Set around creation so that messages a page sends while it initialises can be matched to it by
  // IndexOfWindow.
  s.creating = i;
  HWND pw = CreateDialogFrom(p->psp.hInstance, p->templ, p->templateId, s.wnd, p->psp.pfnDlgProc, (LPARAM)&p->psp,
                             false, true);
  s.creating = -1;
  if (!pw) return false;
  p->wnd = pw;
  if (auto w = Get(pw)) w->rc = s.area;
  return true;
}

// Apply is enabled only while some page is changed. Help follows PSP_HASHELP of the current page.
// The tab strip's selection follows s.current.
void UpdateButtons(Sheet& s) {
  bool anyChanged = false;
  for (HPROPSHEETPAGE h : s.pages)
    if (auto p = PageOf(h); p && p->changed) anyChanged = true;
  if (s.apply) EnableWindow(s.apply, anyChanged);
  if (s.help && s.current >= 0)
    if (auto p = PageOf(s.pages[(size_t)s.current])) EnableWindow(s.help, (p->psp.dwFlags & PSP_HASHELP) != 0);
  if (auto t = Get(s.tab)) t->sel = s.current;
}

// Steps in order: reject an index out of range; treat the current page as success; if asked, let
// the old page refuse to be left; create the new page; send PSN_SETACTIVE (its answer is ignored);
// only then switch. After each notification the code checks that the sheet window still exists,
// because a page may destroy it.
bool Activate(Sheet& s, int i, bool leaveOld, std::string& why) {
  if (i < 0 || i >= (int)s.pages.size()) {
    why = "no page " + std::to_string(i);
    return false;
  }
  if (s.current == i) return true;
  HWND sheet = s.wnd;
  if (leaveOld && s.current >= 0 && NotifyPage(s, s.current, PSN_KILLACTIVE, 0)) {
    why = "the page refused to be left";
    return false;
  }
  if (!SheetOf(sheet)) return false;
  if (!CreatePage(s, i)) {
    why = "the page could not be created";
    return false;
  }
  NotifyPage(s, i, PSN_SETACTIVE, 0);
  // If the sheet was destroyed or ended during PSN_SETACTIVE, this reports success but current
  // does not change.
  if (!SheetOf(sheet) || s.ended) return true;
  int old = s.current;
  s.current = i;
  // The new page is shown before the old one is hidden.
  if (auto p = PageOf(s.pages[(size_t)i])) ShowWindow(p->wnd, SW_SHOW);
  if (old >= 0)
    if (auto p = PageOf(s.pages[(size_t)old])) ShowWindow(p->wnd, SW_HIDE);
  UpdateButtons(s);
  // Only a visible sheet logs and redraws. The first activation inside RunSheet, which happens
  // before ShowWindow, therefore adds no log line.
  if (Get(sheet) && IsWindowVisible(sheet)) {
    Log("  page " + std::to_string(i) + " " + Quote(SheetPageTitle(sheet, i)) + " active");
    FlushPaints();
    ShowDisplay(Dump(sheet));
  }
  return true;
}

// A modal sheet stays visible; RunModal's loop sees SheetEnded and stops. A modeless sheet is
// hidden here.
void End(Sheet& s) {
  s.ended = true;
  if (s.run.modeless) ShowWindow(s.wnd, SW_HIDE);
}

// The current page may first refuse to be left. Each page that has a live window then gets
// PSN_APPLY, with lParam 1 for OK and 0 for Apply Now; pages never created get nothing. The first
// PSNRET_INVALID or PSNRET_INVALID_NOCHANGEPAGE stops the run, and for either value the refusing
// page is made current.
bool DoApply(Sheet& s, bool close) {
  if (s.current >= 0 && NotifyPage(s, s.current, PSN_KILLACTIVE, 0)) {
    Log("  the page refused to be left; nothing applied");
    return false;
  }
  for (int i = 0; i < (int)s.pages.size(); ++i) {
    auto p = PageOf(s.pages[(size_t)i]);
    if (!p || !p->wnd || !Get(p->wnd)) continue;
    LRESULT r = NotifyPage(s, i, PSN_APPLY, close ? 1 : 0);
    if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
      Log("  page " + std::to_string(i) + " " + Quote(p->title) + " refused the apply");
      if (i != s.current) {
        std::string why;
        Activate(s, i, false, why);
      }
      return false;
    }
  }
  // applied stays true even after a later cancel, so RunSheet returns 1 once any apply has
  // succeeded.
  s.applied = true;
  for (HPROPSHEETPAGE h : s.pages)
    if (auto p = PageOf(h)) p->changed = false;
  UpdateButtons(s);
  if (close) End(s);
  return true;
}

// A nonzero PSN_QUERYCANCEL from the current page keeps the sheet open. Otherwise every page that
// has a live window gets PSN_RESET, and the sheet ends.
bool DoCancel(Sheet& s) {
  if (s.current >= 0 && NotifyPage(s, s.current, PSN_QUERYCANCEL, 0)) {
    Log("  the page refused the cancel");
    return false;
  }
  for (int i = 0; i < (int)s.pages.size(); ++i)
    if (auto p = PageOf(s.pages[(size_t)i]); p && p->wnd && Get(p->wnd)) NotifyPage(s, i, PSN_RESET, 0);
  End(s);
  return true;
}

// The page area is the largest page template in pixels. The client width is the wider of the page
// area plus margins and insets, and four buttons. Example: pw 300 gives 300+14+8 = 322 against
// 300+18+14 = 332, so the width is 332. ph 200 gives a height of 7+24+200+4+7+23+7 = 272.
void Layout(Sheet& s, Wnd& w) {
  int pw = 0, ph = 0;
  for (HPROPSHEETPAGE h : s.pages)
    if (auto p = PageOf(h)) {
      pw = std::max(pw, DuX(p->templ.cx));
      ph = std::max(ph, DuY(p->templ.cy));
    }
  int cw = std::max(pw + 2 * kMargin + 2 * kTabInset, 4 * kButtonW + 3 * kButtonGap + 2 * kMargin);
  int chh = kMargin + kTabHeader + ph + kTabInset + kMargin + kButtonH + kMargin;
  s.area = {kMargin + kTabInset, kMargin + kTabHeader, kMargin + kTabInset + pw, kMargin + kTabHeader + ph};
  // The window rectangle is the client size plus 6 in width and 6+18 in height. It is centred on
  // the owner, or on a 1024x768 area. Example: wx 338 over 0..1024 gives x = 343.
  int wx = cw + 6, wy = chh + 6 + 18;
  RECT around{0, 0, 1024, 768};
  if (w.owner) around = ScreenRect(w.owner);
  int x = around.left + (around.right - around.left - wx) / 2, y = around.top + (around.bottom - around.top - wy) / 2;
  w.rc = {x, y, x + wx, y + wy};
}

}  // namespace

// A sheet-class window without sheet state is handled as a plain dialog. The sheet's buttons reach
// this procedure as WM_COMMAND BN_CLICKED.
LRESULT SheetProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  auto sp = w.sheet;
  if (!sp) return DefDialog(w, msg, wp, lp);
  Sheet& s = *sp;
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) != BN_CLICKED) return 0;
      switch (LOWORD(wp)) {
        case IDOK: DoApply(s, true); return 0;
        case IDCANCEL: DoCancel(s); return 0;
        case ID_APPLY_NOW: DoApply(s, false); return 0;
        case IDHELP:
          if (s.current >= 0) NotifyPage(s, s.current, PSN_HELP, 0);
          return 0;
      }
      return 0;
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
      // wp is the page's window; a window that is not one of this sheet's pages is ignored.
      int i = IndexOfWindow(s, (HWND)wp);
      if (i < 0) return 0;
      if (auto p = PageOf(s.pages[(size_t)i])) p->changed = msg == PSM_CHANGED;
      UpdateButtons(s);
      return 0;
    }
    // A page handle in lp that belongs to the sheet takes precedence over the index in wp. The old
    // page may refuse to be left, and the result is Activate's bool.
    case PSM_SETCURSEL: {
      int i = (int)wp;
      if (lp)
        for (size_t k = 0; k < s.pages.size(); ++k)
          if (s.pages[k] == (HPROPSHEETPAGE)lp) i = (int)k;
      std::string why;
      return Activate(s, i, true, why);
    }
    // Activates the first page whose template id equals lp. Pages read with PSP_DLGINDIRECT keep
    // template id 0.
    case PSM_SETCURSELID:
      for (size_t k = 0; k < s.pages.size(); ++k)
        if (auto p = PageOf(s.pages[k]); p && p->templateId == (int)lp) {
          std::string why;
          return Activate(s, (int)k, true, why);
        }
      return FALSE;
    case PSM_APPLY:
      return DoApply(s, false);
    case PSM_PRESSBUTTON: {
      int id = 0;
      HWND b{};
      switch ((int)wp) {
        case PSBTN_OK: id = IDOK; b = s.ok; break;
        case PSBTN_CANCEL: id = IDCANCEL; b = s.cancel; break;
        case PSBTN_APPLYNOW: id = ID_APPLY_NOW; b = s.apply; break;
        case PSBTN_HELP: id = IDHELP; b = s.help; break;
        default: return 0;
      }
      // A disabled button ignores the press. The click is posted rather than sent, so it is
      // handled when posted messages are next delivered, for example by RunModal's loop.
      if (b && !IsWindowEnabled(b)) return 0;
      PostMessageW(w.h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)b);
      return 0;
    }
    case PSM_QUERYSIBLINGS:
      // Iterates over a copy because a page may add or remove pages while it answers. The first
      // nonzero answer is returned.
      for (HPROPSHEETPAGE h : std::vector<HPROPSHEETPAGE>(s.pages))
        if (auto p = PageOf(h); p && p->wnd && Get(p->wnd))
          if (LRESULT r = Send(p->wnd, PSM_QUERYSIBLINGS, wp, lp)) return r;
      return 0;
    case PSM_CANCELTOCLOSE:
      if (s.cancel) EnableWindow(s.cancel, FALSE);
      if (s.ok) SetWindowTextW(s.ok, u"Close");
      return 0;
    case PSM_RESTARTWINDOWS:
      // Keeps the larger of the stored value and the restart request, so a stored reboot request
      // is not lowered.
      s.restart = std::max(s.restart, (int)ID_PSRESTARTWINDOWS);
      return 0;
    case PSM_REBOOTSYSTEM:
      s.restart = ID_PSREBOOTSYSTEM;
      return 0;
    case PSM_SETTITLEW: {
      // A resource-id title is not loaded and becomes an empty caption before the suffix is added.
      std::u16string t = IS_INTRESOURCE(lp) ? u"" : Wide((LPCWSTR)lp);
      if (wp & PSH_PROPTITLE) t += u" Properties";
      SetWindowTextW(w.h, t.c_str());
      return 0;
    }
    case PSM_GETTABCONTROL:
      return (LRESULT)s.tab;
    case PSM_GETCURRENTPAGEHWND:
      // Returns 0 once the sheet has ended, even though the page window may still exist.
      if (s.ended || s.current < 0) return 0;
      if (auto p = PageOf(s.pages[(size_t)s.current])) return (LRESULT)p->wnd;
      return 0;
    case PSM_ADDPAGE: {
      auto p = PageOf((HPROPSHEETPAGE)lp);
      // Only a live page that is in no sheet can be added. It is not created until it is
      // activated.
      if (!p || p->inSheet) return FALSE;
      p->inSheet = true;
      s.pages.push_back((HPROPSHEETPAGE)lp);
      if (auto t = Get(s.tab)) t->tabTitles.push_back(p->title);
      return TRUE;
    }
    case PSM_REMOVEPAGE: {
      int i = (int)wp;
      if (lp)
        for (size_t k = 0; k < s.pages.size(); ++k)
          if (s.pages[k] == (HPROPSHEETPAGE)lp) i = (int)k;
      // The last remaining page is never removed. A page handle in lp takes precedence over the
      // index in wp.
      if (i < 0 || i >= (int)s.pages.size() || s.pages.size() == 1) return 0;
      // Removing the current page first activates its neighbour: the previous page, or the next
      // one for page 0. No PSN_KILLACTIVE is sent, and if that activation fails nothing is
      // removed.
      if (i == s.current) {
        std::string why;
        if (!Activate(s, i == 0 ? 1 : i - 1, false, why)) return 0;
      }
      HPROPSHEETPAGE h = s.pages[(size_t)i];
      if (auto p = PageOf(h); p && p->wnd) DestroyWindow(p->wnd);
      s.pages.erase(s.pages.begin() + i);
      if (auto t = Get(s.tab); t && i < (int)t->tabTitles.size()) t->tabTitles.erase(t->tabTitles.begin() + i);
      // Keeps current on the same page. Example: with current 2, removing page 1 makes current 1.
      if (s.current > i) --s.current;
      ReleasePage(h);
      UpdateButtons(s);
      return 0;
    }
    case WM_CLOSE:
      DoCancel(s);
      return 0;
    case WM_NCDESTROY: {
      // The list is emptied before the pages are released, so lookups during release callbacks see
      // a sheet without pages.
      std::vector<HPROPSHEETPAGE> pages = s.pages;
      s.pages.clear();
      for (HPROPSHEETPAGE h : pages) ReleasePage(h);
      return 0;
    }
  }
  return DefDialog(w, msg, wp, lp);
}

// Every page is checked before any page is marked inSheet, so a rejected call leaves all pages
// untouched. The function builds the window, tab strip and buttons, calls PSCB_INITIALIZED,
// activates a page, and then returns the window for a modeless sheet or runs the modal loop.
INT_PTR RunSheet(const SheetRun& run, HWND* modelessWindow) {
  if (run.pages.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  for (HPROPSHEETPAGE h : run.pages) {
    auto p = PageOf(h);
    if (!p || p->inSheet) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
  }
  auto sheet = std::make_shared<Sheet>();
  sheet->run = run;
  auto w = std::make_shared<Wnd>();
  w->cls = Cls::Sheet;
  w->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
  w->exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  w->owner = run.owner ? Top(run.owner) : nullptr;
  w->text = run.caption;
  if (run.flags & PSH_PROPTITLE) w->text += u" Properties";
  w->sheet = sheet;
  w->font = DialogFont(u"MS Sans Serif", 8);
  w->defId = IDOK;
  for (HPROPSHEETPAGE h : run.pages) {
    PageOf(h)->inSheet = true;
    sheet->pages.push_back(h);
  }
  Layout(*sheet, *w);
  HWND h = Register(w);
  sheet->wnd = h;
  RECT cr = ClientRect(*w);
  // The tab strip spans the client width between the margins and ends kTabInset below the page
  // area.
  RECT tabRc{kMargin, kMargin, cr.right - kMargin, sheet->area.bottom + kTabInset};
  sheet->tab = NewControl(Cls::Tab, h, IDC_PS_TABCONTROL, u"", WS_VISIBLE | WS_TABSTOP, 0, tabRc, nullptr, w->font);
  if (auto t = Get(sheet->tab))
    for (HPROPSHEETPAGE ph : sheet->pages) t->tabTitles.push_back(PageOf(ph)->title);
  struct {
    int id;
    const char16_t* text;
    bool present;
    HWND* slot;
    DWORD extra;
  } buttons[] = {
      {IDOK, u"OK", true, &sheet->ok, BS_DEFPUSHBUTTON},
      {IDCANCEL, u"Cancel", true, &sheet->cancel, 0},
      {ID_APPLY_NOW, u"&Apply", !(run.flags & PSH_NOAPPLYNOW), &sheet->apply, WS_DISABLED},
      {IDHELP, u"Help", (run.flags & PSH_HASHELP) != 0, &sheet->help, 0},
  };
  int count = 0;
  for (auto& b : buttons) count += b.present;
  // Right-aligns the buttons that are present. Example: with no Help and cr.right 332, x =
  // 332-7-225-12 = 88, and the buttons sit at 88, 169 and 250, the last one ending at 325.
  int x = cr.right - kMargin - count * kButtonW - (count - 1) * kButtonGap;
  int y = cr.bottom - kMargin - kButtonH;
  for (auto& b : buttons) {
    if (!b.present) continue;
    *b.slot = NewControl(Cls::Button, h, b.id, b.text, WS_VISIBLE | WS_TABSTOP | b.extra, 0,
                         RECT{x, y, x + kButtonW, y + kButtonH}, nullptr, w->font);
    x += kButtonW + kButtonGap;
  }
  // The callback runs before any page is created.
  if (run.callback) run.callback(h, PSCB_INITIALIZED, 0);
  // Example: with 3 pages and start 5, the start is clamped to 2, and activation is tried on pages
  // 2, 0, then 1 until one succeeds.
  int start = std::clamp(run.start, 0, (int)sheet->pages.size() - 1);
  std::string why;
  bool shown = false;
  for (int k = 0; k < (int)sheet->pages.size() && !shown && Get(h); ++k)
    shown = Activate(*sheet, (start + k) % (int)sheet->pages.size(), false, why);
  if (!shown || !Get(h)) {
    if (Get(h)) DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (run.modeless) {
    ShowWindow(h, SW_SHOW);
    if (modelessWindow) *modelessWindow = h;
    return (INT_PTR)h;
  }
  HWND owner = w->owner;
  // The owner is re-enabled afterwards only if it was enabled before.
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) SetTopLevelEnabled(owner, false);
  // A sheet that ended while its first page was activated is never shown; RunModal then returns at
  // once.
  if (!sheet->ended) ShowWindow(h, SW_SHOW);
  RunModal(h);
  // A restart or reboot request wins over the apply result. Otherwise the result is 1 if any apply
  // succeeded and 0 if not.
  INT_PTR result = sheet->restart ? sheet->restart : sheet->applied ? 1 : 0;
  if (Get(h)) DestroyWindow(h);
  if (ownerWasEnabled) SetTopLevelEnabled(owner, true);
  return result;
}

bool SheetSetPage(HWND sheet, int index, std::string& why) {
  auto s = SheetOf(sheet);
  if (!s) {
    why = "not a property sheet";
    return false;
  }
  // The current page may refuse to be left.
  return Activate(*s, index, true, why);
}

int SheetPageByTitle(HWND sheet, std::u16string_view title) {
  auto s = SheetOf(sheet);
  if (!s) return -1;
  for (size_t k = 0; k < s->pages.size(); ++k)
    if (auto p = PageOf(s->pages[k]); p && EqualNoCase(p->title, title)) return (int)k;
  return -1;
}

HWND SheetCurrentPage(HWND sheet) {
  auto s = SheetOf(sheet);
  if (!s || s->current < 0) return nullptr;
  auto p = PageOf(s->pages[(size_t)s->current]);
  return p ? p->wnd : nullptr;
}

bool SheetEnded(HWND sheet) {
  auto s = SheetOf(sheet);
  // A window that is gone, or is not a sheet, counts as ended, so modal loops stop.
  return !s || s->ended;
}

void SheetForceEnd(HWND sheet) {
  if (auto s = SheetOf(sheet)) End(*s);
}

// Template ids in page order, used to match dialog scenes against any page of the sheet.
std::vector<int> SheetTemplates(HWND sheet) {
  std::vector<int> out;
  if (auto s = SheetOf(sheet))
    for (HPROPSHEETPAGE h : s->pages)
      if (auto p = PageOf(h)) out.push_back(p->templateId);
  return out;
}

std::u16string SheetPageTitle(HWND sheet, int index) {
  auto s = SheetOf(sheet);
  if (!s || index < 0 || index >= (int)s->pages.size()) return {};
  auto p = PageOf(s->pages[(size_t)index]);
  return p ? p->title : std::u16string();
}

int SheetPageCount(HWND sheet) {
  auto s = SheetOf(sheet);
  return s ? (int)s->pages.size() : 0;
}

int SheetCurrentIndex(HWND sheet) {
  auto s = SheetOf(sheet);
  return s ? s->current : -1;
}

bool IsPageHandle(HPROPSHEETPAGE p) { return PageOf(p) != nullptr; }

}  // namespace qvu

using namespace qvu;

extern "C" {

// The record must be at least the old 32-bit size. The sheet keeps its own copy, and dwSize is set
// to the full record size. The template comes from memory with PSP_DLGINDIRECT and from the module
// otherwise; only the module path sets templateId.
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) {
  if (!page || page->dwSize < PROPSHEETPAGEW_V1_SIZE32) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<PageObj>();
  std::memcpy(&p->psp, page, sizeof p->psp);
  p->psp.dwSize = sizeof p->psp;
  if (page->dwFlags & PSP_DLGINDIRECT) {
    if (!qvdlg::Read(page->pResource, 0xFFFFFF, p->templ)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  } else if (!LoadTemplate(page->hInstance, page->pszTemplate, p->templ, p->templateId)) {
    return nullptr;
  }
  // With PSP_USETITLE, a string resource id is loaded into at most 256 units (a failed load gives
  // an empty title) and text is copied. Without it the template's caption is used.
  if ((page->dwFlags & PSP_USETITLE) && page->pszTitle) {
    if (IS_INTRESOURCE(page->pszTitle)) {
      WCHAR buf[256];
      int n = LoadStringW(page->hInstance, (UINT)(ULONG_PTR)page->pszTitle, buf, 256);
      p->title.assign(buf, (size_t)std::max(n, 0));
    } else {
      p->title = Wide(page->pszTitle);
    }
  } else {
    p->title = p->templ.caption;
  }
  // This increment is matched by the decrement in ReleasePage.
  if ((page->dwFlags & PSP_USEREFPARENT) && page->pcRefParent) ++*page->pcRefParent;
  return (HPROPSHEETPAGE)qvp::NewHandle(qvp::Kind::Any, p);
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  auto p = PageOf(page);
  // Pages held by a sheet are released by the sheet, not here.
  if (!p || p->inSheet) return FALSE;
  ReleasePage(page);
  return TRUE;
}

// Wizards are rejected. Page records are turned into pages here; if one fails, the pages made so
// far are destroyed and -1 is returned.
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header) {
  if (!header || header->dwSize < PROPSHEETHEADERW_V1_SIZE32 || (header->dwFlags & PSH_WIZARD)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  SheetRun run;
  run.owner = header->hwndParent;
  run.flags = header->dwFlags;
  run.callback = (header->dwFlags & PSH_USECALLBACK) ? header->pfnCallback : nullptr;
  run.modeless = (header->dwFlags & PSH_MODELESS) != 0;
  if (header->pszCaption) {
    if (IS_INTRESOURCE(header->pszCaption)) {
      WCHAR buf[256];
      int n = LoadStringW(header->hInstance, (UINT)(ULONG_PTR)header->pszCaption, buf, 256);
      run.caption.assign(buf, (size_t)std::max(n, 0));
    } else {
      run.caption = Wide(header->pszCaption);
    }
  }
  std::vector<HPROPSHEETPAGE> made;
  if (header->dwFlags & PSH_PROPSHEETPAGE) {
    const BYTE* at = (const BYTE*)header->ppsp;
    for (UINT i = 0; at && i < header->nPages; ++i) {
      const PROPSHEETPAGEW* rec = (const PROPSHEETPAGEW*)at;
      HPROPSHEETPAGE h = CreatePropertySheetPageW(rec);
      if (!h) {
        for (HPROPSHEETPAGE m : made) DestroyPropertySheetPage(m);
        return -1;
      }
      made.push_back(h);
      // Steps by each record's own dwSize, but never by less than the full record. A shorter
      // record still advances by the full size.
      at += rec->dwSize < sizeof(PROPSHEETPAGEW) ? sizeof(PROPSHEETPAGEW) : rec->dwSize;
    }
    run.pages = made;
  } else {
    for (UINT i = 0; header->phpage && i < header->nPages; ++i) run.pages.push_back(header->phpage[i]);
  }
  // With PSH_USEPSTARTPAGE, the title is matched without case and the last match wins; no match,
  // or a resource id, starts at page 0.
  if (header->dwFlags & PSH_USEPSTARTPAGE) {
    run.start = 0;
    if (header->pStartPage && !IS_INTRESOURCE(header->pStartPage))
      for (size_t k = 0; k < run.pages.size(); ++k)
        if (auto p = PageOf(run.pages[k]); p && EqualNoCase(p->title, Wide(header->pStartPage))) run.start = (int)k;
  } else {
    run.start = (int)header->nStartPage;
  }
  HWND modeless{};
  INT_PTR r = RunSheet(run, &modeless);
  // After a failed run, only the pages made here that no sheet took are destroyed. Handles passed
  // in by the caller stay the caller's.
  if (r < 0)
    for (HPROPSHEETPAGE m : made)
      if (auto p = PageOf(m); p && !p->inSheet) DestroyPropertySheetPage(m);
  return r;
}

}  // extern "C"
