// Services of the window system answered by the scripted user: message boxes, beeps, the
// file-open dialog, WinHelp and program starts; also wsprintf, the ANSI forms of text
// messages and the text helpers of the window system.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/user/uinternal.h"

namespace qvu {

// Converts between UTF-8 and UTF-16 through the platform's helpers; the other text helpers in this
// file are built on these two.
std::string U8(std::u16string_view s) { return qvp::Utf16ToUtf8(s); }
std::u16string U16(std::string_view s) { return qvp::Utf8ToUtf16(s); }
// A null wide pointer is read as an empty string, so callers can pass optional Windows string
// arguments straight in.
std::u16string Wide(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Converts through the ANSI code page in two passes: first to learn the length, then to fill the
// string. Null and empty both give an empty result. The count includes the terminator, so "ab"
// gives n = 3 and the resize leaves two units.
std::u16string Ansi(LPCSTR s) {
  if (!s || !*s) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string w((size_t)n, u'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
  w.resize((size_t)n - 1);
  return w;
}

// The view is copied into a string first because the -1 length form of WideCharToMultiByte needs a
// terminated buffer. As in Ansi, the counted terminator is cut off afterwards.
std::string ToAnsi(std::u16string_view s) {
  if (s.empty()) return {};
  std::u16string t(s);
  int n = WideCharToMultiByte(CP_ACP, 0, t.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string a((size_t)n, '\0');
  WideCharToMultiByte(CP_ACP, 0, t.c_str(), -1, a.data(), n, nullptr, nullptr);
  a.resize((size_t)n - 1);
  return a;
}

// Upper-cases ASCII letters and the Latin-1 range 0xE0–0xFE except 0xF7. Every other unit,
// including 0xFF and all non-Latin-1 text, is compared unchanged.
static char16_t Fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return (char16_t)(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return (char16_t)(c - 32);
  return c;
}

// Compares folded units up to the shorter length, so a shorter string that is a prefix sorts
// first: "ab" against "ABC" gives -1.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}
// The size test comes first, so strings of different lengths are never compared unit by unit.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return a.size() == b.size() && !CompareNoCase(a, b); }
bool StartsNoCase(std::u16string_view s, std::u16string_view p) {
  return s.size() >= p.size() && !CompareNoCase(s.substr(0, p.size()), p);
}

// Produces the double-quoted form used in log lines. A quote or backslash gets a backslash before
// it, and newline and tab become \n and \t. Other control characters pass through as they are.
std::string Quote(std::u16string_view s) {
  std::string out = "\"";
  out.reserve(s.size() + 16);
  // In parts, a surrogate pair never split, so that a long text is not held twice over.
  for (size_t at = 0; at < s.size();) {
    size_t n = std::min<size_t>(4096, s.size() - at);
    // If the part would end on a high surrogate and text remains, it is shortened by one unit. For
    // example, with s[4095] high, n becomes 4095 and the pair starts the next part.
    if (at + n < s.size() && s[at + n - 1] >= 0xD800 && s[at + n - 1] <= 0xDBFF) --n;
    const std::string part = U8(s.substr(at, n));
    at += n;
    for (char c : part) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      if (c == '\t') {
        out += "\\t";
        continue;
      }
      out += c;
    }
  }
  out += '"';
  return out;
}

namespace {

// Error of the last file-open call, read by CommDlgExtendedError. Each GetOpenFileName call resets
// it to 0, and only a bad struct size or a too-small buffer sets it.
DWORD g_commDlgError = 0;

// Names help commands in log lines; a command it does not know is logged by number.
std::string HelpCommandName(UINT c) {
  switch (c) {
    case HELP_CONTEXT: return "HELP_CONTEXT";
    case HELP_QUIT: return "HELP_QUIT";
    case HELP_CONTENTS: return "HELP_CONTENTS";
    case HELP_HELPONHELP: return "HELP_HELPONHELP";
    case HELP_CONTEXTPOPUP: return "HELP_CONTEXTPOPUP";
    case HELP_CONTEXTMENU: return "HELP_CONTEXTMENU";
    case HELP_FINDER: return "HELP_FINDER";
    case HELP_WM_HELP: return "HELP_WM_HELP";
    case HELP_KEY: return "HELP_KEY";
  }
  return "command " + std::to_string(c);
}

// Copies into a fixed char array, truncating to cap - 1 bytes and always terminating; cap must be
// at least 1.
void CopyField(char* dst, size_t cap, const std::string& s) {
  size_t n = std::min(s.size(), cap - 1);
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

// ---- wsprintf

template <class Out>
void FormatInto(Out& out, const char16_t* fmt, va_list ap, bool wideDefault, size_t cap) {
  // Keeps the output below cap - 1 units, silently dropping the rest. With cap 1024 at most 1023
  // units are produced, which leaves room for a terminator.
  auto put = [&](char16_t c) {
    if (out.size() + 1 < cap) out.push_back((typename Out::value_type)c);
  };
  for (const char16_t* p = fmt; p && *p; ++p) {
    if (*p != u'%') {
      put(*p);
      continue;
    }
    ++p;
    // "%%" yields a single percent sign.
    if (*p == u'%') {
      put(u'%');
      continue;
    }
    // Flags may come in any order and may repeat. A '0' met here is a flag, not the start of the
    // width.
    bool left = false, zero = false, alt = false;
    for (;; ++p) {
      if (*p == u'-') left = true;
      else if (*p == u'0') zero = true;
      else if (*p == u'#') alt = true;
      else break;
    }
    int width = 0, prec = -1;
    while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
    if (*p == u'.') {
      ++p;
      prec = 0;
      while (*p >= u'0' && *p <= u'9') prec = prec * 10 + (*p++ - u'0');
    }
    // The h and l prefixes matter only for integer width and for the narrow or wide choice of %c
    // and %s.
    int size = 0;  // 1 h, 2 l
    if (*p == u'h') {
      size = 1;
      ++p;
    } else if (*p == u'l') {
      size = 2;
      ++p;
    }
    // A format ending inside a conversion (for example a trailing "%") ends the output there.
    if (!*p) break;
    std::u16string body;
    char16_t t = *p;
    switch (t) {
      case u'd':
      case u'i': {
        int v = va_arg(ap, int);
        if (size == 1) v = (short)v;
        // The magnitude is taken as long long so that negating INT_MIN cannot overflow. Precision
        // zero-pads the digits before the sign is added, so %.3d of -5 gives "-005".
        std::string d = std::to_string(v < 0 ? -(long long)v : (long long)v);
        if (prec >= 0 && (int)d.size() < prec) d.insert(0, (size_t)(prec - (int)d.size()), '0');
        body = U16((v < 0 ? "-" : "") + d);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        unsigned v = va_arg(ap, unsigned);
        // %hx and %hu keep only the low 16 bits. The # prefix is added after precision padding and
        // only for a nonzero value, so %#x of 255 gives "0xff" and of 0 gives "0".
        if (size == 1) v &= 0xFFFF;
        char buf[16];
        std::snprintf(buf, sizeof buf, t == u'u' ? "%u" : t == u'x' ? "%x" : "%X", v);
        std::string d = buf;
        if (prec >= 0 && (int)d.size() < prec) d.insert(0, (size_t)(prec - (int)d.size()), '0');
        if (alt && t != u'u' && v) d.insert(0, t == u'x' ? "0x" : "0X");
        body = U16(d);
        break;
      }
      case u'c':
      case u'C': {
        int v = va_arg(ap, int);
        // 'C' takes the opposite of the caller's default width. 'c' is wide with l, narrow with h,
        // and otherwise follows the default. A narrow character is converted through the code
        // page, so a zero character produces nothing.
        bool wide = t == u'C' ? !wideDefault : (size == 2 || (size == 0 && wideDefault));
        body.push_back(wide ? (char16_t)v : (char16_t)(unsigned char)v);
        if (!wide) body = Ansi(std::string(1, (char)v).c_str());
        break;
      }
      case u's':
      case u'S': {
        bool wide = t == u'S' ? !wideDefault : (size == 2 || (size == 0 && wideDefault));
        if (wide) {
          const char16_t* s = va_arg(ap, const char16_t*);
          // A null string argument prints as "(null)"; precision then caps its length.
          body = s ? std::u16string(s) : u"(null)";
        } else {
          const char* s = va_arg(ap, const char*);
          body = s ? Ansi(s) : u"(null)";
        }
        if (prec >= 0 && (int)body.size() > prec) body.resize((size_t)prec);
        break;
      }
      // An unknown conversion is echoed as '%' and its letter; its flags and precision are
      // dropped, but the width still pads it.
      default:
        body.push_back(u'%');
        body.push_back(t);
        break;
    }
    // Zero fill applies only to numeric conversions without a precision and goes after a minus
    // sign: %05d of -42 gives "-0042". Left justification pads with spaces after the body.
    int pad = width - (int)body.size();
    bool numeric = t == u'd' || t == u'i' || t == u'u' || t == u'x' || t == u'X';
    if (pad > 0 && !left) {
      char16_t fill = zero && numeric && prec < 0 ? u'0' : u' ';
      size_t at = fill == u'0' && !body.empty() && body[0] == u'-' ? 1 : 0;
      body.insert(at, (size_t)pad, fill);
    }
    for (char16_t c : body) put(c);
    if (pad > 0 && left)
      for (int k = 0; k < pad; ++k) put(u' ');
  }
}

// ---- The file-open dialog

struct OpenArgs {
  std::u16string title, filter, file, defExt, initialDir;
  DWORD flags = 0;
};

// The chosen path, or an empty string when the user cancelled.
bool RunOpen(OpenArgs& a, std::u16string& chosen, bool& readOnly) {
  // Posted messages are delivered first, so that the script sees the windows as the caller left
  // them before the dialog appears.
  DeliverPosted();
  bool scripted;
  // A missing title is taken as "Open", both in the log and when matching file-open scenes.
  std::u16string title = a.title.empty() ? std::u16string(u"Open") : a.title;
  Log("openfile " + Quote(title) + " filter " + Quote(a.filter) + " file " + Quote(a.file));
  std::u16string file;
  // The read-only state starts from the caller's OFN_READONLY flag; the scene's answer may change
  // it.
  bool ro = (a.flags & OFN_READONLY) != 0;
  if (!AnswerOpenFile(title, file, ro, scripted)) {
    Log(std::string("  cancelled") + (scripted ? "" : " (no scene)"));
    return false;
  }
  size_t slash = file.find_last_of(u"\\/");
  size_t dot = file.find_last_of(u'.');
  // An extension counts only when the last dot lies after the last separator. For "C:\dir.v\name"
  // the dot comes before the slash, so the default extension is appended.
  bool hasExt = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
  if (!hasExt && !a.defExt.empty()) file += u"." + a.defExt;
  if (a.flags & OFN_FILEMUSTEXIST) {
    // Existence is checked on the host path that MapPath gives. An unmappable path counts as
    // missing, and the dialog then ends as cancelled.
    std::string host = qvp::MapPath(U8(file));
    std::error_code ec;
    if (host.empty() || !std::filesystem::is_regular_file(host, ec)) {
      Log("  " + Quote(file) + " does not exist: the dialog refused it and was cancelled");
      return false;
    }
  }
  chosen = file;
  readOnly = ro;
  Log("  chose " + Quote(file) + (ro ? " read-only" : ""));
  return true;
}

template <class Ofn, class Str, class Char>
BOOL Fill(Ofn* ofn, const std::u16string& chosen, bool readOnly, Str (*convert)(std::u16string_view)) {
  Str out = convert(chosen);
  // When the buffer is missing or too small, the needed count (terminator included, capped at
  // 0xFFFF) is written into its first two bytes, but only if it holds at least two bytes. The call
  // then fails with FNERR_BUFFERTOOSMALL.
  if (!ofn->lpstrFile || ofn->nMaxFile < out.size() + 1) {
    if (ofn->lpstrFile && ofn->nMaxFile * sizeof(Char) >= 2) {
      WORD need = (WORD)std::min<size_t>(out.size() + 1, 0xFFFF);
      std::memcpy(ofn->lpstrFile, &need, 2);
    }
    g_commDlgError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, out.c_str(), (out.size() + 1) * sizeof(Char));
  // Only a backslash starts the file name here. For "C:\a\b.txt" nFileOffset is 5 and
  // nFileExtension is 7; with no extension, nFileExtension points at the terminator.
  size_t slash = out.find_last_of(sizeof(Char) == 1 ? (Char)'\\' : (Char)u'\\');
  size_t name = slash == Str::npos ? 0 : slash + 1;
  size_t dot = out.find_last_of((Char)'.');
  ofn->nFileOffset = (WORD)name;
  ofn->nFileExtension = (WORD)(dot != Str::npos && dot >= name ? dot + 1 : out.size());
  // The file title is the name part, truncated to fit nMaxFileTitle with its terminator.
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
    Str t = out.substr(name);
    size_t n = std::min<size_t>(t.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, t.data(), n * sizeof(Char));
    ofn->lpstrFileTitle[n] = 0;
  }
  // The read-only answer is reported back through Flags only when the caller did not hide the
  // check box.
  if (!(ofn->Flags & OFN_HIDEREADONLY)) {
    if (readOnly) ofn->Flags |= OFN_READONLY;
    else ofn->Flags &= ~OFN_READONLY;
  }
  return TRUE;
}

// Adapters that let Fill convert the chosen path to the caller's character type.
std::u16string SameWide(std::u16string_view s) { return std::u16string(s); }
std::string SameAnsi(std::u16string_view s) { return ToAnsi(s); }

// Keeps only the first description and pattern of a double-null-terminated filter list, joined by
// '|' for the log: "Text\0*.txt\0All\0*.*\0\0" gives "Text|*.txt".
std::u16string FirstFilter(const char16_t* f) {
  if (!f) return {};
  std::u16string out;
  for (int k = 0; k < 2 && *f; ++k) {
    std::u16string part(f);
    out += (k ? u"|" : u"") + part;
    f += part.size() + 1;
  }
  return out;
}

std::u16string FirstFilterA(const char* f) {
  if (!f) return {};
  std::u16string out;
  for (int k = 0; k < 2 && *f; ++k) {
    std::string part(f);
    out += (k ? u"|" : u"") + Ansi(part.c_str());
    f += part.size() + 1;
  }
  return out;
}

// ---- Processes

struct ProcessObj : qvp::Object {};
// Process ids start at 0x100 and step by 8; each thread id is its process id plus 4, so ids never
// repeat within a run.
DWORD g_nextId = 0x100;

BOOL StartProcess(const std::string& app, const std::string& cmd, const std::string& dir, DWORD flags,
                  bool haveStartup, LPPROCESS_INFORMATION info) {
  // Without startup information, or with neither an application nor a command line, nothing is
  // recorded and the call fails with ERROR_INVALID_PARAMETER.
  if (!haveStartup || (app.empty() && cmd.empty())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  QvProcessRecord r{};
  CopyField(r.application, sizeof r.application, app);
  CopyField(r.commandLine, sizeof r.commandLine, cmd);
  CopyField(r.directory, sizeof r.directory, dir);
  r.flags = flags;
  DWORD fail = 0;
  // RecordProcess may hand back an error in fail. The start is still recorded, but the call fails
  // with that error and no handles are made.
  RecordProcess(r, fail);
  if (fail) {
    SetLastError(fail);
    return FALSE;
  }
  if (info) {
    info->hProcess = qvp::NewHandle(qvp::Kind::Process, std::make_shared<ProcessObj>());
    info->hThread = qvp::NewHandle(qvp::Kind::Thread, std::make_shared<ProcessObj>());
    info->dwProcessId = g_nextId;
    info->dwThreadId = g_nextId + 4;
    g_nextId += 8;
  }
  return TRUE;
}

// Tells which messages carry a string in lParam that SendMessageA must widen. Combo and list
// messages qualify only when the control keeps strings: not owner-drawn, or owner-drawn with the
// has-strings style.
bool IsStringMessage(HWND wnd, UINT msg) {
  switch (msg) {
    case WM_SETTEXT:
    case EM_REPLACESEL:
      return true;
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
      LONG_PTR st = GetWindowLongW(wnd, GWL_STYLE);
      return !(st & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (st & CBS_HASSTRINGS);
    }
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: {
      LONG_PTR st = GetWindowLongW(wnd, GWL_STYLE);
      return !(st & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (st & LBS_HASSTRINGS);
    }
  }
  return false;
}

}  // namespace
}  // namespace qvu

using namespace qvu;

// The length of a buffer's text up to its terminator or its end.
template <typename C>
static size_t InitialLength(const C* s, DWORD max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

extern "C" {

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::u16string t = Wide(text), c = caption ? Wide(caption) : std::u16string(u"Error");
  // An owner that is no longer a window is dropped. The answer comes from the waiting message box
  // scenes, or the default button when none matches.
  if (owner && !IsWindow(owner)) owner = nullptr;
  DeliverPosted();
  bool scripted = false;
  return AnswerMessageBox(t, c, type, scripted);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::u16string t = Ansi(text), c = Ansi(caption);
  // A null caption is passed on as null, so that the wide form's default "Error" applies rather
  // than an empty caption.
  return MessageBoxW(owner, t.c_str(), caption ? c.c_str() : nullptr, type);
}

BOOL MessageBeep(UINT type) {
  // The beep is only recorded; it always succeeds.
  RecordBeep(type);
  return TRUE;
}

BOOL WinHelpW(HWND wnd, LPCWSTR helpFile, UINT command, ULONG_PTR data) {
  QvHelpRecord r{};
  CopyField(r.file, sizeof r.file, U8(Wide(helpFile)));
  r.command = command;
  r.data = data;
  std::string line = "winhelp " + Quote(Wide(helpFile)) + " " + HelpCommandName(command);
  // For these two commands, data points to pairs of control id and context, ended by a pair of
  // zeros and read for at most 4096 pairs. The first pair whose id equals the window's control id
  // gives the context.
  if (command == HELP_WM_HELP || command == HELP_CONTEXTMENU) {
    r.controlId = GetDlgCtrlID(wnd);
    line += " control " + std::to_string(r.controlId);
    const DWORD* table = (const DWORD*)data;
    for (int k = 0; table && k < 4096 && (table[2 * k] || table[2 * k + 1]); ++k)
      if ((int)table[2 * k] == r.controlId) {
        r.context = table[2 * k + 1];
        r.found = TRUE;
        break;
      }
    line += r.found ? " context " + std::to_string(r.context) : " has no help topic";
  } else if (command == HELP_CONTEXT || command == HELP_CONTEXTPOPUP) {
    r.context = (DWORD)data;
    r.found = TRUE;
    line += " context " + std::to_string(r.context);
  }
  Log(line);
  RecordHelp(r);
  return TRUE;
}

BOOL WinHelpA(HWND wnd, LPCSTR helpFile, UINT command, ULONG_PTR data) {
  std::u16string f = Ansi(helpFile);
  // The null check keeps a null help file null instead of turning it into an empty string.
  return WinHelpW(wnd, helpFile ? f.c_str() : nullptr, command, data);
}

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
  g_commDlgError = 0;
  // A struct smaller than OPENFILENAME_SIZE32 fails with CDERR_STRUCTSIZE before any scene is
  // consulted.
  if (!ofn || ofn->lStructSize < OPENFILENAME_SIZE32) {
    g_commDlgError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  OpenArgs a;
  a.title = Wide(ofn->lpstrTitle);
  a.filter = FirstFilter(ofn->lpstrFilter);
  // The initial name is read within the caller's buffer only: it need not hold a terminator.
  if (ofn->lpstrFile) a.file.assign(ofn->lpstrFile, InitialLength(ofn->lpstrFile, ofn->nMaxFile));
  a.defExt = Wide(ofn->lpstrDefExt);
  a.flags = ofn->Flags;
  std::u16string chosen;
  bool ro = false;
  // A cancel returns FALSE with the extended error left at 0. That is how callers tell it apart
  // from a buffer that is too small.
  if (!RunOpen(a, chosen, ro)) return FALSE;
  return Fill<OPENFILENAMEW, std::u16string, char16_t>(ofn, chosen, ro, &SameWide);
}

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  g_commDlgError = 0;
  if (!ofn || ofn->lStructSize < OPENFILENAME_SIZE32) {
    g_commDlgError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  OpenArgs a;
  a.title = Ansi(ofn->lpstrTitle);
  a.filter = FirstFilterA(ofn->lpstrFilter);
  // The bounded initial name is converted through the code page like the other ANSI fields.
  if (ofn->lpstrFile) a.file = Ansi(std::string(ofn->lpstrFile, InitialLength(ofn->lpstrFile, ofn->nMaxFile)).c_str());
  a.defExt = Ansi(ofn->lpstrDefExt);
  a.flags = ofn->Flags;
  std::u16string chosen;
  bool ro = false;
  if (!RunOpen(a, chosen, ro)) return FALSE;
  return Fill<OPENFILENAMEA, std::string, char>(ofn, chosen, ro, &SameAnsi);
}

DWORD CommDlgExtendedError(void) { return g_commDlgError; }

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPVOID, LPVOID, BOOL, DWORD flags, LPVOID,
                    LPCSTR currentDirectory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info) {
  // Both forms convert their strings to UTF-8 for the record. Security attributes, inheritance and
  // environment are ignored.
  return StartProcess(U8(Ansi(application)), U8(Ansi(commandLine)), U8(Ansi(currentDirectory)), flags,
                      startup != nullptr, info);
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPVOID, LPVOID, BOOL, DWORD flags, LPVOID,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info) {
  return StartProcess(U8(Wide(application)), U8(Wide(commandLine)), U8(Wide(currentDirectory)), flags,
                      startup != nullptr, info);
}

// The result is capped at 1023 units plus the terminator. The caller's buffer must hold that much,
// and the returned count excludes the terminator.
int wsprintfW(LPWSTR out, LPCWSTR format, ...) {
  if (!out) return 0;
  std::u16string s;
  va_list ap;
  va_start(ap, format);
  FormatInto(s, format, ap, true, 1024);
  va_end(ap);
  std::memcpy(out, s.c_str(), (s.size() + 1) * 2);
  return (int)s.size();
}

int wsprintfA(LPSTR out, LPCSTR format, ...) {
  if (!out) return 0;
  std::u16string f;
  // Each format byte becomes the unit of the same value, so literal bytes come back unchanged when
  // the result is narrowed below.
  for (const char* p = format; p && *p; ++p) f.push_back((char16_t)(unsigned char)*p);
  std::u16string s;
  va_list ap;
  va_start(ap, format);
  FormatInto(s, f.c_str(), ap, false, 1024);
  va_end(ap);
  std::string a;
  for (char16_t c : s) {
    // Units from wide or converted arguments above 0xFF go through the code page and may take
    // several bytes. That is why the result is cut to 1023 bytes again before copying.
    if (c < 0x100) a.push_back((char)c);
    else a += ToAnsi(std::u16string(1, c));
  }
  if (a.size() > 1023) a.resize(1023);
  std::memcpy(out, a.c_str(), a.size() + 1);
  return (int)a.size();
}

LRESULT SendMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (IsStringMessage(wnd, msg) && lParam) {
    std::u16string w = Ansi((LPCSTR)lParam);
    // The widened copy lives until SendMessageW returns, so the control reads it in place.
    return SendMessageW(wnd, msg, wParam, (LPARAM)w.c_str());
  }
  switch (msg) {
    case WM_GETTEXT: {
      // A null buffer or a zero size copies nothing and returns 0.
      if (!lParam || !wParam) return 0;
      int n = GetWindowTextLengthW(wnd);
      std::u16string w((size_t)n + 1, u'\0');
      SendMessageW(wnd, WM_GETTEXT, (WPARAM)n + 1, (LPARAM)w.data());
      // The text is cut at its terminator, since the control may return less than its reported
      // length.
      w.resize(std::char_traits<char16_t>::length(w.c_str()));
      std::string a = ToAnsi(w);
      // The ANSI text is truncated to the caller's size minus one and always terminated; the
      // copied byte count is returned.
      size_t k = std::min(a.size(), (size_t)wParam - 1);
      std::memcpy((void*)lParam, a.data(), k);
      ((char*)lParam)[k] = 0;
      return (LRESULT)k;
    }
    case WM_GETTEXTLENGTH: {
      int n = GetWindowTextLengthW(wnd);
      std::u16string w((size_t)n + 1, u'\0');
      SendMessageW(wnd, WM_GETTEXT, (WPARAM)n + 1, (LPARAM)w.data());
      w.resize(std::char_traits<char16_t>::length(w.c_str()));
      // The length is counted after conversion, so it is in ANSI bytes rather than wide units.
      return (LRESULT)ToAnsi(w).size();
    }
    case CB_GETLBTEXT:
    case LB_GETTEXT: {
      bool cb = msg == CB_GETLBTEXT;
      LONG_PTR st = GetWindowLongW(wnd, GWL_STYLE);
      bool strings = cb ? (!(st & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (st & CBS_HASSTRINGS))
                        : (!(st & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (st & LBS_HASSTRINGS));
      // Owner-drawn items without strings hold no text, so the message passes through unchanged.
      if (!strings) return SendMessageW(wnd, msg, wParam, lParam);
      LRESULT n = SendMessageW(wnd, cb ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, wParam, 0);
      // A negative length such as LB_ERR is returned as it is.
      if (n < 0) return n;
      std::u16string w((size_t)n + 1, u'\0');
      SendMessageW(wnd, msg, wParam, (LPARAM)w.data());
      w.resize((size_t)n);
      std::string a = ToAnsi(w);
      // A null buffer copies nothing, but the ANSI length is still returned.
      if (lParam) std::memcpy((void*)lParam, a.c_str(), a.size() + 1);
      return (LRESULT)a.size();
    }
  }
  // Messages that carry no string pass to SendMessageW unchanged.
  return SendMessageW(wnd, msg, wParam, lParam);
}

}  // extern "C"
