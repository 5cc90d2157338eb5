// Dialogs and sheets as text: one line per control with its id, kind, text, state, and
// whether it is enabled and visible, as a person would see the window.
#include <algorithm>

#include "platform/user/uinternal.h"

namespace qvu {

namespace {

// The quoted text that starts at or after `at` in a drawing line, quotes and escapes kept.
std::string QuotedAt(const std::string& line, size_t at) {
  // Finds the first quote at or after at and returns everything up to the matching closing quote,
  // quotes included; a line with no quote gives the two-character empty quoted string.
  size_t open = line.find('"', at);
  if (open == std::string::npos) return "\"\"";
  // The scan steps over a backslash and the character after it, so an escaped quote inside the
  // text does not end it.
  size_t k = open + 1;
  while (k < line.size() && line[k] != '"') k += line[k] == '\\' ? 2 : 1;
  // The min clamps the end to the last character of the line when the closing quote is missing or
  // an escape runs past the end, so an unterminated text runs to the end of the line.
  return line.substr(open, std::min(k, line.size() - 1) - open + 1);
}

// What an owner-drawn item shows, from the calls its owner draws it with: its texts and images.
std::string Shown(Wnd& w, int index) {
  std::string s;
  // Only three kinds of drawing line contribute to what the item shows: text, imagelist and
  // blt-from-bitmap; any other line is skipped.
  for (const std::string& line : ItemDrawing(w, index)) {
    std::string part;
    if (line.rfind("text ", 0) == 0) {
      // The field right after "text " is a position or a rectangle with no spaces in it, so the
      // search starts at the next space and picks up the quoted text that follows.
      part = QuotedAt(line, line.find(' ', 5));
    } else if (line.rfind("imagelist ", 0) == 0) {
      size_t at = line.find(" image ");
      // at + 7 skips " image " (seven characters), and the part is the word up to the next space,
      // so "imagelist ... image 3 ..." gives "image 3".
      part = at == std::string::npos ? "" : "image " + line.substr(at + 7, line.find(' ', at + 7) - at - 7);
    } else if (line.rfind("blt ", 0) == 0 && line.find(" from bitmap ") != std::string::npos) {
      // Adding 6 skips " from " so the part starts at "bitmap"; it ends at the first space after
      // "bitmap ", which keeps "bitmap" and the word that follows it.
      size_t at = line.find(" from bitmap ") + 6;
      part = line.substr(at, line.find(' ', at + 7) - at);
    }
    // Parts are joined with single spaces, and an empty part adds no separator.
    if (!part.empty()) s += (s.empty() ? "" : " ") + part;
  }
  return "{" + s + "}";
}

std::string Items(Wnd& w) {
  bool strings = true;
  // An owner-drawn list or combo box keeps no item text unless it also has the HASSTRINGS style;
  // every other list shows its stored strings.
  if (w.cls == Cls::ListBox) strings = !(w.style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (w.style & LBS_HASSTRINGS);
  if (w.cls == Cls::ComboBox) strings = !(w.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (w.style & CBS_HASSTRINGS);
  const HWND h = w.h;
  std::string s = "[";
  for (size_t i = 0; i < w.items.size(); ++i) {
    if (i) s += ",";
    // An item without text is shown as its owner draws it, never by its data.
    s += strings ? Quote(w.items[i].text) : Shown(w, (int)i);
    // Stops listing as soon as the handle no longer resolves to a window, so w is not read again
    // after the window is gone.
    if (!Get(h)) break;
  }
  return s + "]";
}

std::string State(Wnd& w) {
  std::string s;
  switch (w.cls) {
    case Cls::Button: {
      std::string k = KindName(w);
      // Only check, radio and three-state buttons report a check state; push buttons and group
      // boxes may still show an image or the pushed flag.
      if (k == "check" || k == "radio" || k == "3state")
        s = w.check == BST_CHECKED ? "checked" : w.check == BST_INDETERMINATE ? "indeterminate" : "unchecked";
      if (w.image) s += std::string(s.empty() ? "" : " ") + "image=" + DescribeImage(w.image, w.imageType);
      if (w.pushed) s += std::string(s.empty() ? "" : " ") + "pushed";
      break;
    }
    case Cls::Static:
      if (w.image) s = "image=" + DescribeImage(w.image, w.imageType);
      break;
    case Cls::Edit:
      if (w.style & ES_READONLY) s = "readonly";
      break;
    case Cls::ListBox:
      // Multiple- and extended-selection lists report the indices of every selected item, for
      // example sel=[0,2]; a single-selection list reports w.sel.
      if (w.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
        s = "sel=[";
        bool first = true;
        for (size_t i = 0; i < w.items.size(); ++i)
          if (w.items[i].sel) {
            s += (first ? "" : ",") + std::to_string(i);
            first = false;
          }
        s += "]";
      } else {
        s = "sel=" + std::to_string(w.sel);
      }
      s += " items=" + Items(w);
      break;
    case Cls::ComboBox:
      s = "sel=" + std::to_string(w.sel) + " items=" + Items(w);
      break;
    case Cls::UpDown: {
      s = "pos=" + std::to_string(w.pos) + " range=" + std::to_string(w.lo) + ".." + std::to_string(w.hi);
      if (auto b = Get(w.buddy)) s += " buddy=" + std::to_string(b->id);
      break;
    }
    case Cls::TrackBar:
      s = "pos=" + std::to_string(w.pos) + " range=" + std::to_string(w.lo) + ".." + std::to_string(w.hi);
      break;
    case Cls::ListView: {
      // The list view's selection is the first row with LVIS_SELECTED, or -1 when no row has it.
      int sel = -1;
      for (size_t i = 0; i < w.lv.size(); ++i)
        if (w.lv[i].state & LVIS_SELECTED) {
          sel = (int)i;
          break;
        }
      s = "sel=" + std::to_string(sel) + " columns=[";
      for (size_t i = 0; i < w.cols.size(); ++i) s += (i ? "," : "") + Quote(w.cols[i].text);
      s += "] rows=[";
      for (size_t r = 0; r < w.lv.size(); ++r) {
        s += r ? ",[" : "[";
        for (size_t c = 0; c < w.lv[r].sub.size(); ++c) s += (c ? "," : "") + Quote(w.lv[r].sub[c]);
        s += "]";
      }
      s += "]";
      break;
    }
    case Cls::Tab: {
      s = "[";
      for (size_t i = 0; i < w.tabTitles.size(); ++i)
        s += (i ? "," : "") + std::string((int)i == w.sel ? "*" : "") + Quote(w.tabTitles[i]);
      s += "]";
      break;
    }
    default:
      break;
  }
  if (GetFocus() == w.h) s += std::string(s.empty() ? "" : " ") + "focused";
  // An empty state is written as "-" so every control line keeps the same number of
  // space-separated fields.
  return s.empty() ? "-" : s;
}

void Lines(HWND parent, std::string& out, const std::string& indent) {
  auto p = Get(parent);
  if (!p) return;
  for (HWND c : p->children) {
    auto w = Get(c);
    if (!w) continue;
    if (w->cls == Cls::Dialog) {
      if (w->isPage) continue;  // pages are shown by the sheet, the active one only
      out += indent + "dialog " + Quote(w->text) + "\n";
      Lines(c, out, indent + "  ");
      continue;
    }
    // Each control line reads: id kind "text" state enabled|disabled visible|hidden. Enabled and
    // visible come from the control's own style bits only, not from its parent's.
    out += indent + std::to_string(w->id) + " " + KindName(*w) + " " + Quote(w->text) + " " + State(*w) + " " +
           ((w->style & WS_DISABLED) ? "disabled" : "enabled") + " " + ((w->style & WS_VISIBLE) ? "visible" : "hidden") +
           "\n";
  }
}

}  // namespace

std::string DescribeImage(HANDLE h, UINT) {
  int id = BitmapResourceId(h);
  // A handle that carries a resource id is named "icon N" or "bitmap N", chosen by the prefix of
  // its GDI name; any other handle is described by its GDI name alone.
  return id ? (GdiName(h).rfind("icon", 0) == 0 ? "icon " : "bitmap ") + std::to_string(id) : GdiName(h);
}

std::string Dump(HWND h) {
  auto w = Get(h);
  if (!w) return "no window\n";
  std::string out;
  if (w->cls == Cls::Sheet) {
    // The sheet header gives the current page index, the page count and the current page's title.
    int cur = SheetCurrentIndex(h), n = SheetPageCount(h);
    out = "sheet " + Quote(w->text) + " page " + std::to_string(cur) + "/" + std::to_string(n) + " " +
          Quote(SheetPageTitle(h, cur)) + "\n";
    if (HWND page = SheetCurrentPage(h)) {
      auto pw = Get(page);
      out += "  page " + Quote(pw ? pw->text : u"") + (pw && pw->templateId ? " #" + std::to_string(pw->templateId) : "") + "\n";
      // The active page's controls are indented four spaces. The sheet's own children follow at
      // two spaces; Lines skips the pages among them, so the page is not listed twice.
      Lines(page, out, "    ");
    }
    Lines(h, out, "  ");
    return out;
  }
  out = std::string(w->cls == Cls::Dialog ? "dialog " : "window ") + Quote(w->text) +
        (w->templateId ? " #" + std::to_string(w->templateId) : "") + "\n";
  Lines(h, out, "  ");
  return out;
}

}  // namespace qvu

extern "C" const char* QvUserDump(HWND window) {
  // The returned pointer refers to one static buffer, so it stays valid only until the next call.
  static std::string text;
  text = qvu::Dump(window);
  return text.c_str();
}
