// The scripted user: scenes queued by a test or the host, the modal run of dialogs and sheets
// that plays them, the text form of scripts, and the log of what the user saw and did.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/user/uinternal.h"

namespace qvu {

namespace {

// The kinds of things the scripted user can do. Page and PageTitle choose a sheet page by index or
// title. Hold sets the keys GetKeyState reports. Call runs a host function and has no text form.
enum class Do { Click, Type, Pick, PickText, Slide, Spin, Help, Menu, Page, PageTitle, Enter, Escape, Close, Show, Call, Picture, Hold };

// id names the control for control actions. value holds the index, position, steps or page number.
// text holds typed or picked text, a page title or a picture path, or for Hold one virtual-key
// code per unit.
struct Action {
  Do kind = Do::Click;
  int id = 0;
  int value = 0;
  std::u16string text;
  QvUserCallback fn = nullptr;
  void* ctx = nullptr;
  int line = 0;  // of the script's text form (0: queued by a call)
};
// The keys the scripted user can hold down while he acts, by name.
constexpr struct {
  const char* name;
  char16_t vk;
} kKeys[] = {{"shift", VK_SHIFT}, {"control", VK_CONTROL}, {"alt", VK_MENU},    {"pageup", VK_PRIOR},
             {"pagedown", VK_NEXT}, {"end", VK_END},       {"home", VK_HOME},   {"left", VK_LEFT},
             {"up", VK_UP},         {"right", VK_RIGHT},   {"down", VK_DOWN},   {"insert", VK_INSERT},
             {"delete", VK_DELETE}};
std::string KeyName(char16_t vk) {
  for (const auto& k : kKeys)
    if (k.vk == vk) return k.name;
  // Codes not in the table are shown as "?".
  return "?";
}
// The keys held down now.
std::u16string g_held;

Action Make(Do kind, int id = 0, int value = 0) {
  Action a;
  a.kind = kind;
  a.id = id;
  a.value = value;
  return a;
}

enum class SceneKind { Dialog, MessageBox, OpenFile };

// One expected window. A dialog scene carries actions, a message box scene carries an answer, and
// an open-file scene carries a file. Each scene is consumed by the first matching window, scanning
// the queue from the front.
struct Scene {
  SceneKind kind = SceneKind::Dialog;
  std::u16string match;   // caption, message text or title it must contain (empty: any)
  std::u16string match2;  // message box caption it must contain
  int templateId = 0;
  std::vector<Action> actions;
  int answer = 0;
  std::u16string file;  // empty: cancel
  bool readOnly = false;
  int line = 0;  // of the script's text form (0: queued by a call)
};

// Scenes in the order they were queued, whether by calls or by QvUserScript.
std::deque<Scene> g_scenes;
std::string g_log;
// Refused actions, counting both scripted actions and actions from QvUserAct.
int g_refusals = 0;
// What a script of the text form did not do as it says, one "script line N: ..." a line.
std::string g_problems;
std::vector<QvMessageBoxRecord> g_boxes;
std::vector<QvHelpRecord> g_help;
std::vector<QvProcessRecord> g_procs;
// While this is nonzero, every process start fails with it; zero lets starts succeed.
DWORD g_procFail = 0;
// The windows currently inside RunModal, innermost last.
std::vector<HWND> g_modal;
QvUserDisplay g_display = nullptr;
void* g_displayCtx = nullptr;
QvUserLogSink g_logSink = nullptr;
void* g_logCtx = nullptr;

// An empty needle matches any text.
bool Contains(const std::u16string& hay, const std::u16string& needle) {
  return needle.empty() || hay.find(needle) != std::u16string::npos;
}

// Actions queued by calls go to the most recently queued dialog scene, even if other kinds of
// scenes were queued after it. If there is none, an empty scene is queued, and it matches any
// dialog.
Scene& DialogScene() {
  for (auto it = g_scenes.rbegin(); it != g_scenes.rend(); ++it)
    if (it->kind == SceneKind::Dialog) return *it;
  g_scenes.push_back(Scene{});
  return g_scenes.back();
}

void Add(Action a) { DialogScene().actions.push_back(std::move(a)); }

// Takes the first dialog scene whose text is in the caption and whose template id, when nonzero,
// is the dialog's or one of the sheet's pages. The scene leaves the queue.
bool TakeDialogScene(HWND top, Scene& out) {
  auto w = Get(top);
  if (!w) return false;
  std::vector<int> templates = w->cls == Cls::Sheet ? SheetTemplates(top) : std::vector<int>{w->templateId};
  for (auto it = g_scenes.begin(); it != g_scenes.end(); ++it) {
    if (it->kind != SceneKind::Dialog || !Contains(w->text, it->match)) continue;
    if (it->templateId && std::find(templates.begin(), templates.end(), it->templateId) == templates.end()) continue;
    out = std::move(*it);
    g_scenes.erase(it);
    return true;
  }
  return false;
}

std::string Describe(HWND top) {
  auto w = Get(top);
  if (!w) return "window";
  std::string s = std::string(w->cls == Cls::Sheet ? "sheet " : "dialog ") + Quote(w->text);
  if (w->templateId) s += " #" + std::to_string(w->templateId);
  return s;
}

bool Ended(HWND top) {
  auto w = Get(top);
  // A destroyed window counts as ended.
  if (!w) return true;
  if (w->cls == Cls::Sheet) return SheetEnded(top);
  return w->ended;
}

std::string IdName(int id) {
  switch (id) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case ID_APPLY_NOW: return "apply";
    case IDHELP: return "help";
  }
  return std::to_string(id);
}

// A text as a line of the log or a problem quotes it: its first `most` units (64; a file name
// the longest path), and "..." after a longer one.
constexpr size_t kPathMost = 4096;
// If the cut would land on the second half of a surrogate pair, it moves back one unit. Example:
// with 70 units and s[64] a low surrogate, the first 63 units are quoted and "..." is added.
std::string Short(std::u16string_view s, size_t most = 64) {
  if (s.size() <= most) return Quote(s);
  size_t k = most;
  if (s[k] >= 0xDC00 && s[k] <= 0xDFFF) --k;
  return Quote(s.substr(0, k)) + "...";
}

// Gives each action in its text-form syntax, for log lines and problem lines.
std::string ActionText(const Action& a) {
  switch (a.kind) {
    case Do::Click: return "click " + IdName(a.id);
    case Do::Type: return "type " + IdName(a.id) + " " + Short(a.text);
    case Do::Pick: return "pick " + IdName(a.id) + " " + std::to_string(a.value);
    case Do::PickText: return "pick " + IdName(a.id) + " " + Short(a.text);
    case Do::Slide: return "slide " + IdName(a.id) + " " + std::to_string(a.value);
    case Do::Spin: return "spin " + IdName(a.id) + " " + std::to_string(a.value);
    case Do::Help: return "help " + IdName(a.id);
    case Do::Menu: return "menu " + IdName(a.id);
    case Do::Page: return "page " + std::to_string(a.value);
    case Do::PageTitle: return "page " + Short(a.text);
    case Do::Enter: return "enter";
    case Do::Escape: return "escape";
    case Do::Close: return "close";
    case Do::Show: return "show";
    case Do::Call: return "call";
    case Do::Picture: return "picture " + IdName(a.id) + " " + Short(a.text, kPathMost);
    case Do::Hold: {
      std::string keys = "hold";
      for (char16_t vk : a.text) keys += " " + KeyName(vk);
      return keys;
    }
  }
  return "?";
}

// On a sheet, the current page is searched first, then the sheet's own controls such as OK and
// Apply.
HWND Target(HWND top, int id) {
  auto w = Get(top);
  if (!w) return nullptr;
  if (w->cls == Cls::Sheet) {
    if (HWND page = SheetCurrentPage(top))
      if (HWND h = FindChildById(page, id, true)) return h;
    return FindChildById(top, id, false);
  }
  return FindChildById(top, id, true);
}

POINT Center(HWND h) {
  RECT r = ScreenRect(h);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Actions that need no control are handled in the first switch. The rest look up the control by id
// and leave the refusal reason to UserClick, UserType and the like through why.
bool Perform(HWND top, const Action& a, std::string& why) {
  switch (a.kind) {
    case Do::Page:
    case Do::PageTitle: {
      auto w = Get(top);
      if (!w || w->cls != Cls::Sheet) {
        why = "not a property sheet";
        return false;
      }
      int index = a.kind == Do::Page ? a.value : SheetPageByTitle(top, a.text);
      if (index < 0) {
        why = "no page " + (a.kind == Do::Page ? std::to_string(a.value) : Short(a.text));
        return false;
      }
      return SheetSetPage(top, index, why);
    }
    case Do::Enter:
    case Do::Escape: {
      // Enter uses the dialog's default id when DM_GETDEFID reports DC_HASDEFID, and IDOK
      // otherwise; Escape uses IDCANCEL. A button that is missing is still "clicked" with a null
      // lParam; only a disabled one refuses.
      int id = IDCANCEL;
      if (a.kind == Do::Enter) {
        LRESULT r = Send(top, DM_GETDEFID, 0, 0);
        id = HIWORD(r) == DC_HASDEFID ? LOWORD(r) : IDOK;
      }
      HWND b = FindChildById(top, id, true);
      if (b && !IsWindowEnabled(b)) {
        why = "the button " + IdName(id) + " is disabled";
        return false;
      }
      Send(top, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)b);
      return true;
    }
    case Do::Close:
      Send(top, WM_CLOSE, 0, 0);
      return true;
    case Do::Show: {
      FlushPaints();
      std::string d = Dump(top);
      // The dump's last character is dropped before it goes to the log.
      Log(std::string_view(d).substr(0, d.empty() ? 0 : d.size() - 1));
      ShowDisplay(d);
      return true;
    }
    case Do::Call:
      if (a.fn) a.fn(top, a.ctx);
      return true;
    case Do::Hold:
      // Replaces the held keys; a bare hold releases them all.
      g_held = a.text;
      return true;
    default:
      break;
  }
  HWND h = Target(top, a.id);
  auto w = Get(h);
  if (!w) {
    why = "no control " + IdName(a.id);
    return false;
  }
  switch (a.kind) {
    case Do::Click: return UserClick(*w, why);
    case Do::Type: return UserType(*w, a.text, why);
    case Do::Pick: return UserPick(*w, a.value, why);
    case Do::PickText: {
      int i = FindItemText(*w, a.text);
      if (i < 0) {
        why = "no item " + Short(a.text);
        return false;
      }
      return UserPick(*w, i, why);
    }
    case Do::Slide: return UserSlide(*w, a.value, why);
    case Do::Spin: return UserSpin(*w, a.value, why);
    case Do::Picture: {
      // Paints are flushed first, so the picture shows the control's current state. The platform's
      // message, if any, is added to the reason.
      FlushPaints();
      const std::string path = U8(a.text);
      if (!QvUserPicture(h, path.c_str())) {
        why = "no picture of " + IdName(a.id) + " written to " + Short(a.text, kPathMost);
        if (!qvp::Message().empty()) why += ": " + qvp::Message();
        return false;
      }
      return true;
    }
    case Do::Help: {
      if (!Reachable(h, false, why)) return false;
      // The help request names the control and its centre in screen coordinates.
      HELPINFO hi{};
      hi.cbSize = sizeof hi;
      hi.iContextType = HELPINFO_WINDOW;
      hi.iCtrlId = w->id;
      hi.hItemHandle = (HANDLE)h;
      hi.MousePos = Center(h);
      Send(h, WM_HELP, 0, (LPARAM)&hi);
      return true;
    }
    case Do::Menu: {
      if (!Reachable(h, false, why)) return false;
      // A click on static text, a group box or a disabled control lands on the dialog.
      bool through = (w->style & WS_DISABLED) || (w->cls == Cls::Static && !(w->style & SS_NOTIFY)) ||
                     (w->cls == Cls::Button && (w->style & BS_TYPEMASK) == BS_GROUPBOX);
      // With a pass-through control, the dialog that contains it gets the message in its place.
      // The point sent is still the control's centre.
      HWND hit = through ? DialogOf(w->parent) : h;
      POINT p = Center(h);
      Send(hit, WM_CONTEXTMENU, (WPARAM)hit, MAKELPARAM(p.x, p.y));
      return true;
    }
    default:
      break;
  }
  return false;
}

std::string ProblemLine(int line, const std::string& what) {
  return line > 0 ? "script line " + std::to_string(line) + ": " + what + "\n" : std::string();
}
void Problem(int line, const std::string& what) { g_problems += ProblemLine(line, what); }

// A refused action is logged, counted and, if it came from a script line, reported as a problem;
// playing continues.
void Play(HWND top, const Action& a) {
  Log("  " + ActionText(a));
  std::string why;
  if (!Perform(top, a, why)) {
    ++g_refusals;
    Log("  refused: " + why);
    Problem(a.line, ActionText(a) + " was refused: " + why);
  }
}

// A waiting scene as its script line names it.
std::string SceneText(const Scene& s) {
  switch (s.kind) {
    case SceneKind::Dialog:
      return "dialog" + (s.match.empty() ? std::string() : " " + Short(s.match)) +
             (s.templateId ? " #" + std::to_string(s.templateId) : "") + " matched no dialog";
    case SceneKind::MessageBox:
      return "messagebox" + (s.match.empty() ? std::string() : " " + Short(s.match)) +
             (s.match2.empty() ? std::string() : " " + Short(s.match2)) + " matched no message box";
    case SceneKind::OpenFile:
      return "openfile" + (s.match.empty() ? std::string() : " " + Short(s.match)) + " matched no file-open dialog";
  }
  return "?";
}

// Buttons in the order the box shows them; any other type shows OK alone.
std::vector<int> Buttons(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
  }
  return {IDOK};
}

const char* ButtonName(int a) {
  switch (a) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
  }
  return "?";
}

// Copies at most cap-1 bytes and always terminates the field, so cap must be at least 1.
void CopyField(char* dst, size_t cap, const std::string& s) {
  size_t n = std::min(s.size(), cap - 1);
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

// ---- The text form

// A word or a quoted text of a line: a view into the line, or into `kept` for a text with
// escapes.
struct Token {
  // True for quoted text, so a quoted "ok" is text and not a control name.
  bool str = false;
  std::string_view text;
};

// Splits on spaces, tabs and CR. A '#' starts a comment unless a digit follows, so in `dialog
// "Open" #12 # note` the tokens are dialog, "Open" and #12. Escaped text is built in kept; a deque
// keeps earlier views valid as more strings are pushed. An unclosed quote fails.
bool Tokenize(std::string_view line, std::vector<Token>& out, std::deque<std::string>& kept) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#' && !(i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9')) break;
    Token t;
    if (c == '"') {
      t.str = true;
      ++i;
      // A text without escapes is a view of the line.
      const size_t end = line.find_first_of("\\\"", i);
      if (end != std::string_view::npos && line[end] == '"') {
        t.text = line.substr(i, end - i);
        i = end + 1;
      } else {
        std::string text;
        bool closed = false;
        while (i < line.size()) {
          char d = line[i++];
          if (d == '\\' && i < line.size()) {
            char e = line[i++];
            text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          } else if (d == '"') {
            closed = true;
            break;
          } else {
            text += d;
          }
        }
        if (!closed) return false;
        kept.push_back(std::move(text));
        t.text = kept.back();
      }
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      t.text = line.substr(start, i - start);
    }
    out.push_back(std::move(t));
  }
  return true;
}

// strtol with base 0 accepts 0x hex, and a leading 0 reads as octal ("010" is 8). The whole token
// must parse and fit in 32 bits, otherwise it fails.
bool Number(const Token& t, int& v) {
  if (t.str || t.text.empty()) return false;
  char* end = nullptr;
  const std::string text(t.text);
  long x = std::strtol(text.c_str(), &end, 0);
  if (!end || *end || x < -0x7FFFFFFFL || x > 0x7FFFFFFFL) return false;
  v = (int)x;
  return true;
}

bool ControlId(const Token& t, int& v) {
  if (t.str) return false;
  if (t.text == "ok") v = IDOK;
  else if (t.text == "cancel") v = IDCANCEL;
  else if (t.text == "apply") v = ID_APPLY_NOW;
  else if (t.text == "help") v = IDHELP;
  else return Number(t, v);
  return true;
}

bool Answer(const Token& t, int& v) {
  static const struct {
    const char* name;
    int value;
  } names[] = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
               {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};
  if (t.str) return false;
  for (const auto& n : names)
    if (t.text == n.name) {
      v = n.value;
      return true;
    }
  return Number(t, v);
}

// An action line; false when it is not one.
bool ParseAction(const std::vector<Token>& t, Action& a) {
  if (t.empty() || t[0].str) return false;
  const std::string_view c = t[0].text;
  auto id = [&](size_t k) { return k < t.size() && ControlId(t[k], a.id); };
  if (c == "click" && t.size() == 2 && id(1)) a.kind = Do::Click;
  else if (c == "type" && t.size() == 3 && id(1) && t[2].str) {
    a.kind = Do::Type;
    a.text = U16(t[2].text);
  } else if (c == "pick" && t.size() == 3 && id(1)) {
    if (t[2].str) {
      a.kind = Do::PickText;
      a.text = U16(t[2].text);
    } else if (Number(t[2], a.value)) {
      a.kind = Do::Pick;
    } else {
      return false;
    }
  } else if (c == "slide" && t.size() == 3 && id(1) && Number(t[2], a.value)) a.kind = Do::Slide;
  else if (c == "spin" && t.size() == 3 && id(1) && Number(t[2], a.value)) a.kind = Do::Spin;
  else if (c == "help" && t.size() == 2 && id(1)) a.kind = Do::Help;
  else if (c == "menu" && t.size() == 2 && id(1)) a.kind = Do::Menu;
  else if (c == "page" && t.size() == 2) {
    if (t[1].str) {
      a.kind = Do::PageTitle;
      a.text = U16(t[1].text);
    } else if (Number(t[1], a.value)) {
      a.kind = Do::Page;
    } else {
      return false;
    }
  } else if (c == "enter" && t.size() == 1) a.kind = Do::Enter;
  else if (c == "escape" && t.size() == 1) a.kind = Do::Escape;
  else if (c == "close" && t.size() == 1) a.kind = Do::Close;
  else if (c == "show" && t.size() == 1) a.kind = Do::Show;
  else if (c == "hold") {
    // hold KEY...: the keys stay down until the next hold (a bare hold lets them go).
    a.kind = Do::Hold;
    for (size_t k = 1; k < t.size(); ++k) {
      char16_t vk = 0;
      for (const auto& key : kKeys)
        if (!t[k].str && t[k].text == key.name) vk = key.vk;
      if (!vk) return false;
      a.text += vk;
    }
  }
  else if (c == "picture" && t.size() == 3 && id(1) && t[2].str) {
    a.kind = Do::Picture;
    a.text = U16(t[2].text);
    // Pictures are switched on while the line is parsed, before any scene plays.
    QvUserSetPictures(TRUE);
  } else return false;
  return true;
}

}  // namespace

// With a sink set, lines go only to the sink, without a newline, and QvUserLog no longer grows.
void Log(std::string_view line) {
  if (g_logSink) {
    g_logSink(line.data(), line.size(), g_logCtx);
    return;
  }
  g_log += line;
  g_log += '\n';
}

void ShowDisplay(const std::string& text) {
  if (g_display) g_display(text.c_str(), g_displayCtx);
}

// Each round delivers posted messages, flushes paints and plays one action, checking in between
// whether the window has ended. When the actions run out, one cancel click is sent; if the window
// is still open in the next round, it is ended by force.
void RunModal(HWND top) {
  g_modal.push_back(top);
  Scene scene;
  bool have = TakeDialogScene(top, scene);
  std::string name = Describe(top);
  Log("show " + name + (have ? "" : " (no scene)"));
  FlushPaints();
  if (Get(top)) ShowDisplay(Dump(top));
  size_t next = 0;
  int fallback = 0;
  while (!Ended(top)) {
    DeliverPosted();
    if (Ended(top)) break;
    FlushPaints();
    if (Ended(top)) break;
    if (have && next < scene.actions.size()) {
      Play(top, scene.actions[next++]);
      continue;
    }
    if (fallback == 0) {
      fallback = 1;
      Log("  no more actions: cancel");
      // For a sheet the click carries no button; for a dialog it carries the Cancel button, which
      // may be null.
      if (auto w = Get(top); w && w->cls == Cls::Sheet) Send(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      else Send(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)FindChildById(top, IDCANCEL, true));
      continue;
    }
    Log("  still open: closed by force");
    if (auto w = Get(top); w && w->cls == Cls::Sheet) SheetForceEnd(top);
    else EndDialog(top, IDCANCEL);
    break;
  }
  // Only the first action that was not played is reported as a problem, naming the window that
  // ended.
  if (have && next < scene.actions.size()) {
    Log("  " + std::to_string(scene.actions.size() - next) + " action(s) not played");
    Problem(scene.actions[next].line, ActionText(scene.actions[next]) + " was not played: " + name + " had ended");
  }
  std::string result;
  if (auto w = Get(top); w && w->cls == Cls::Dialog) result = ": " + std::to_string(w->endResult);
  Log("end " + name + result);
  g_modal.pop_back();
}

int AnswerMessageBox(const std::u16string& text, const std::u16string& caption, UINT type, bool& scripted) {
  std::vector<int> buttons = Buttons(type);
  // The default button index is the MB_DEFMASK bits shifted by 8, clamped to the last button.
  // Example: MB_YESNO with MB_DEFBUTTON3 gives index 2, clamped to 1, so the answer is No.
  size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  int answer = buttons[def];
  scripted = false;
  std::string note;
  for (auto it = g_scenes.begin(); it != g_scenes.end(); ++it) {
    if (it->kind != SceneKind::MessageBox || !Contains(text, it->match) || !Contains(caption, it->match2)) continue;
    scripted = true;
    // A matching scene is consumed even when its answer is not a button of this box; the default
    // answer then stands.
    if (std::find(buttons.begin(), buttons.end(), it->answer) != buttons.end()) answer = it->answer;
    else note = " (the scene's answer is not a button of this box)";
    g_scenes.erase(it);
    break;
  }
  std::string shown = "messagebox " + Quote(caption) + " " + Quote(text) + " [";
  for (size_t i = 0; i < buttons.size(); ++i) shown += std::string(i ? " " : "") + ButtonName(buttons[i]);
  shown += "]";
  ShowDisplay(shown + "\n");
  Log(shown + ": " + ButtonName(answer) + (scripted ? "" : " (no scene)") + note);
  QvMessageBoxRecord r{};
  CopyField(r.caption, sizeof r.caption, U8(caption));
  CopyField(r.text, sizeof r.text, U8(text));
  r.type = type;
  r.answer = answer;
  r.scripted = scripted;
  g_boxes.push_back(r);
  return answer;
}

// A matching scene with an empty file returns false with scripted true, which is a cancel. No
// matching scene returns false with scripted false.
bool AnswerOpenFile(const std::u16string& title, std::u16string& file, bool& readOnly, bool& scripted) {
  scripted = false;
  for (auto it = g_scenes.begin(); it != g_scenes.end(); ++it) {
    if (it->kind != SceneKind::OpenFile || !Contains(title, it->match)) continue;
    scripted = true;
    Scene s = std::move(*it);
    g_scenes.erase(it);
    if (s.file.empty()) return false;
    file = s.file;
    readOnly = s.readOnly;
    return true;
  }
  return false;
}

void RecordHelp(const QvHelpRecord& r) { g_help.push_back(r); }

void RecordProcess(const QvProcessRecord& r, DWORD& failWith) {
  failWith = g_procFail;
  Log(std::string("process ") + Quote(U16(r.commandLine)) + (r.application[0] ? " application " + Quote(U16(r.application)) : "") +
      (failWith ? " failed with " + std::to_string(failWith) : ""));
  // Failed starts are logged but not added to the process records.
  if (!failWith) g_procs.push_back(r);
}

void RecordBeep(UINT type) { Log("beep " + std::to_string(type)); }

}  // namespace qvu

using namespace qvu;

extern "C" {

SHORT GetKeyState(int vk) {
  // Held keys report only the down bit 0x8000; the toggle bit is never set.
  return g_held.find((char16_t)vk) != std::u16string::npos ? (SHORT)0x8000 : (SHORT)0;
}

// The display and log sinks and the modal stack are left as they are.
void QvUserReset(void) {
  g_held.clear();
  QvUserSetPictures(FALSE);
  g_scenes.clear();
  g_log.clear();
  g_problems.clear();
  g_refusals = 0;
  g_boxes.clear();
  g_help.clear();
  g_procs.clear();
  g_procFail = 0;
}

void QvUserOnDialog(const char* caption, int templateId) {
  Scene s;
  // A null caption and template id 0 each match any dialog.
  s.match = caption ? U16(caption) : std::u16string();
  s.templateId = templateId;
  g_scenes.push_back(std::move(s));
}

void QvUserClick(int id) { Add(Make(Do::Click, id)); }
void QvUserType(int id, const char* utf8) {
  Action a = Make(Do::Type, id);
  a.text = U16(utf8 ? utf8 : "");
  Add(a);
}
void QvUserPick(int id, int index) { Add(Make(Do::Pick, id, index)); }
void QvUserPickText(int id, const char* utf8) {
  Action a = Make(Do::PickText, id);
  a.text = U16(utf8 ? utf8 : "");
  Add(a);
}
void QvUserSlide(int id, int position) { Add(Make(Do::Slide, id, position)); }
void QvUserSpin(int id, int steps) { Add(Make(Do::Spin, id, steps)); }
void QvUserHelp(int id) { Add(Make(Do::Help, id)); }
void QvUserContextMenu(int id) { Add(Make(Do::Menu, id)); }
void QvUserPage(int index) { Add(Make(Do::Page, 0, index)); }
void QvUserEnter(void) { Add(Make(Do::Enter)); }
void QvUserEscape(void) { Add(Make(Do::Escape)); }
void QvUserShow(void) { Add(Make(Do::Show)); }
void QvUserCall(QvUserCallback fn, void* context) {
  Action a = Make(Do::Call);
  a.fn = fn;
  a.ctx = context;
  Add(a);
}

// The answer is not checked here; it is compared with the box's buttons when the box is shown.
void QvUserOnMessageBox(const char* text, const char* caption, int answer) {
  Scene s;
  s.kind = SceneKind::MessageBox;
  s.match = text ? U16(text) : std::u16string();
  s.match2 = caption ? U16(caption) : std::u16string();
  s.answer = answer;
  g_scenes.push_back(std::move(s));
}

void QvUserOnOpenFile(const char* title, const char* windowsPath, BOOL readOnly) {
  Scene s;
  s.kind = SceneKind::OpenFile;
  s.match = title ? U16(title) : std::u16string();
  // A null or empty path makes the scene cancel the dialog.
  s.file = windowsPath ? U16(windowsPath) : std::u16string();
  s.readOnly = readOnly != 0;
  g_scenes.push_back(std::move(s));
}

// The whole text is parsed before anything is queued. The first bad line's number (counting from
// 1) is returned and nothing is queued; 0 means success. An action line before any dialog line is
// an error.
int QvUserScript(const char* text) {
  if (!text) return 0;
  std::vector<Scene> parsed;
  const std::string_view all = text;
  size_t pos = 0;
  int lineNo = 0;
  // The <= makes a last line without a newline get read: "a\nb" gives lines "a" and "b", and "a\n"
  // gives an empty second line, which is skipped.
  while (pos <= all.size()) {
    size_t nl = all.find('\n', pos);
    std::string_view line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? all.size() + 1 : nl + 1;
    ++lineNo;
    std::vector<Token> t;
    std::deque<std::string> kept;
    if (!Tokenize(line, t, kept)) return lineNo;
    if (t.empty()) continue;
    const std::string_view c = t[0].str ? std::string_view() : t[0].text;
    if (c == "dialog") {
      Scene s;
      s.line = lineNo;
      for (size_t k = 1; k < t.size(); ++k) {
        // Only the first token after "dialog" may be quoted text. Each #N token sets the template
        // id, the later one winning, as in `dialog "Settings" #101`.
        if (t[k].str && s.match.empty() && k == 1) s.match = U16(t[k].text);
        else if (!t[k].str && t[k].text.size() > 1 && t[k].text[0] == '#') {
          Token n{false, t[k].text.substr(1)};
          if (!Number(n, s.templateId)) return lineNo;
        } else {
          return lineNo;
        }
      }
      parsed.push_back(std::move(s));
    } else if (c == "messagebox") {
      Scene s;
      s.kind = SceneKind::MessageBox;
      s.line = lineNo;
      size_t k = 1;
      if (k < t.size() && t[k].str) s.match = U16(t[k++].text);
      if (k < t.size() && t[k].str) s.match2 = U16(t[k++].text);
      // Up to two quoted texts must be followed by exactly one answer, as in `messagebox "Save
      // changes" "Editor" yes`.
      if (k + 1 != t.size() || !Answer(t[k], s.answer)) return lineNo;
      parsed.push_back(std::move(s));
    } else if (c == "openfile") {
      Scene s;
      s.kind = SceneKind::OpenFile;
      s.line = lineNo;
      size_t k = 1;
      // A title is a string followed by the path or by cancel.
      const bool cancels = k + 2 == t.size() && !t[k + 1].str && t[k + 1].text == "cancel";
      if (k + 1 < t.size() && t[k].str && (t[k + 1].str || cancels)) s.match = U16(t[k++].text);
      if (k < t.size() && !t[k].str && t[k].text == "cancel" && k + 1 == t.size()) {
        parsed.push_back(std::move(s));
        continue;
      }
      if (k >= t.size() || !t[k].str) return lineNo;
      s.file = U16(t[k++].text);
      if (k < t.size() && !t[k].str && t[k].text == "readonly") {
        s.readOnly = true;
        ++k;
      }
      // An empty path is rejected, because an empty file is how a scene cancels.
      if (k != t.size() || s.file.empty()) return lineNo;
      parsed.push_back(std::move(s));
    } else {
      Action a;
      if (!ParseAction(t, a)) return lineNo;
      a.line = lineNo;
      // Actions attach to the last dialog scene of this script, not to scenes queued earlier.
      Scene* target = nullptr;
      for (auto it = parsed.rbegin(); it != parsed.rend(); ++it)
        if (it->kind == SceneKind::Dialog) {
          target = &*it;
          break;
        }
      if (!target) return lineNo;
      target->actions.push_back(std::move(a));
    }
  }
  for (Scene& s : parsed) g_scenes.push_back(std::move(s));
  return 0;
}

// Plays one action line on the given window at once, outside any scene. A refusal is counted and
// logged but is not a problem line.
BOOL QvUserAct(HWND window, const char* line) {
  std::vector<Token> t;
  std::deque<std::string> kept;
  Action a;
  if (!window || !Get(window) || !line || !Tokenize(line, t, kept) || !ParseAction(t, a)) return FALSE;
  Log("  " + ActionText(a));
  std::string why;
  if (!Perform(window, a, why)) {
    ++g_refusals;
    Log("  refused: " + why);
    return FALSE;
  }
  return TRUE;
}

int QvUserPendingScenes(void) { return (int)g_scenes.size(); }

// The text is rebuilt into one static buffer on each call, so the pointer holds until the next
// call. Waiting scenes from script lines are added as "matched no ..." lines.
const char* QvUserProblems(void) {
  static std::string text;
  text = g_problems;
  for (const Scene& s : g_scenes) text += ProblemLine(s.line, SceneText(s));
  return text.c_str();
}

// The pointer is to the live log, so further logging or clearing can invalidate it.
const char* QvUserLog(void) { return g_log.c_str(); }
void QvUserClearLog(void) { g_log.clear(); }
int QvUserRefusals(void) { return g_refusals; }

int QvUserMessageBoxCount(void) { return (int)g_boxes.size(); }
BOOL QvUserMessageBoxAt(int index, QvMessageBoxRecord* out) {
  if (!out || index < 0 || index >= (int)g_boxes.size()) return FALSE;
  *out = g_boxes[(size_t)index];
  return TRUE;
}
int QvUserHelpCount(void) { return (int)g_help.size(); }
BOOL QvUserHelpAt(int index, QvHelpRecord* out) {
  if (!out || index < 0 || index >= (int)g_help.size()) return FALSE;
  *out = g_help[(size_t)index];
  return TRUE;
}
int QvUserProcessCount(void) { return (int)g_procs.size(); }
BOOL QvUserProcessAt(int index, QvProcessRecord* out) {
  if (!out || index < 0 || index >= (int)g_procs.size()) return FALSE;
  *out = g_procs[(size_t)index];
  return TRUE;
}
void QvUserFailProcesses(DWORD error) { g_procFail = error; }

void QvUserSetLogSink(QvUserLogSink fn, void* context) {
  g_logSink = fn;
  g_logCtx = context;
}

void QvUserSetDisplay(QvUserDisplay fn, void* context) {
  g_display = fn;
  g_displayCtx = context;
}

HWND QvUserActiveDialog(void) {
  // Skips windows on the stack that have already been destroyed.
  for (auto it = g_modal.rbegin(); it != g_modal.rend(); ++it)
    if (Get(*it)) return *it;
  return nullptr;
}

void QvUserPump(void) {
  DeliverPosted();
  FlushPaints();
}

}  // extern "C"
