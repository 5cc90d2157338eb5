// The standard controls: buttons (push, check, radio, group, bitmap), edit controls, static
// text and pictures, list boxes and combo boxes (owner-drawn ones included), and what a user
// does to them. Messages change state silently; a user's action notifies as the real
// control does.
#include <algorithm>
#include <cstring>

#include "platform/user/uinternal.h"

namespace qvu {

namespace {

// ---- Buttons

UINT ButtonType(const Wnd& w) { return w.style & BS_TYPEMASK; }
// Only these six types keep a check state; for any other button BM_GETCHECK reports 0 and
// BM_SETCHECK changes nothing.
bool IsCheckable(const Wnd& w) {
  UINT t = ButtonType(w);
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON ||
         t == BS_3STATE || t == BS_AUTO3STATE;
}
// Requires the Button class, so a control of another class in the group is never unchecked, even
// if its style bits happen to match a radio type.
bool IsRadio(const Wnd& w) {
  return w.cls == Cls::Button && (ButtonType(w) == BS_RADIOBUTTON || ButtonType(w) == BS_AUTORADIOBUTTON);
}

// The radio buttons of w's group: from the control at or before w that starts a group to
// the control before the next group start.
void UncheckGroupSiblings(Wnd& w) {
  auto p = Get(w.parent);
  if (!p) return;
  // The child list is copied so the indexes below stay valid even if a handler reached through
  // Send changes the parent's list while siblings are unchecked.
  const auto ch = p->children;
  auto it = std::find(ch.begin(), ch.end(), w.h);
  if (it == ch.end()) return;
  size_t i = (size_t)(it - ch.begin()), start = i;
  // Walks back from w to the nearest control with WS_GROUP, stopping at the first child if none
  // has it. With children A(WS_GROUP), B, C(WS_GROUP), D and w = D, start is 2 (C).
  while (start > 0) {
    auto c = Get(ch[start]);
    if (c && (c->style & WS_GROUP)) break;
    --start;
  }
  // Only a control after w can end the group, so WS_GROUP on w or on the start does not stop the
  // scan. With w = B above, the scan covers A and B and breaks at C.
  for (size_t k = start; k < ch.size(); ++k) {
    if (k > i)
      if (auto c = Get(ch[k]); c && (c->style & WS_GROUP)) break;
    if (k == i) continue;
    // Each sibling is unchecked through BM_SETCHECK, not by setting its field, so its own
    // procedure updates and repaints it. Only radios that are checked get the message.
    if (auto c = Get(ch[k]); c && IsRadio(*c) && c->check) Send(ch[k], BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// Only the auto types change their own state here. Manual check boxes, manual radios and push
// buttons just repaint and notify, and the parent sets any state.
void ButtonClicked(Wnd& w) {
  switch (ButtonType(w)) {
    case BS_AUTOCHECKBOX: w.check = w.check ? BST_UNCHECKED : BST_CHECKED; break;
    // Cycles 0, 1, 2, 0: unchecked, checked, indeterminate, then back to unchecked.
    case BS_AUTO3STATE: w.check = (w.check + 1) % 3; break;
    case BS_AUTORADIOBUTTON:
      w.check = BST_CHECKED;
      UncheckGroupSiblings(w);
      break;
  }
  // The state changes before BN_CLICKED, so a parent that reads the check during the notice sees
  // the new value.
  Invalidate(w, true);
  NotifyCommand(w, BN_CLICKED);
}

// ---- Edit controls and a combo box's edit field

bool IsEditLike(const Wnd& w) {
  if (w.cls == Cls::Edit) return true;
  // The low two style bits pick the combo kind. A drop-down list has no edit field to type into.
  return w.cls == Cls::ComboBox && (w.style & 3) != CBS_DROPDOWNLIST;
}

// The UPDATE notice always comes before the CHANGE notice. The parent may destroy the control
// while handling the first, so the handle is checked again before the second. Combo fields use the
// CBN_ codes instead.
void EditChanged(Wnd& w) {
  Invalidate(w, true);
  if (w.cls == Cls::ComboBox) {
    NotifyCommand(w, CBN_EDITUPDATE);
    if (Get(w.h)) NotifyCommand(w, CBN_EDITCHANGE);
    return;
  }
  NotifyCommand(w, EN_UPDATE);
  if (Get(w.h)) NotifyCommand(w, EN_CHANGE);
}

// Clamps both ends into [0, text length] and orders them, so callers can use selStart..selEnd as
// an erase range. For text "abc" and a selection of (5, 1), the result is (1, 3).
void NormalizeSel(Wnd& w) {
  int n = (int)w.text.size();
  w.selStart = std::clamp(w.selStart, 0, n);
  w.selEnd = std::clamp(w.selEnd, 0, n);
  if (w.selStart > w.selEnd) std::swap(w.selStart, w.selEnd);
}

// One character typed by the user; false when the control refused it.
bool TypeChar(Wnd& w, char16_t c) {
  // A read-only edit beeps and refuses every character, backspace included. A combo box's field is
  // never treated as read-only here.
  if (w.cls == Cls::Edit && (w.style & ES_READONLY)) {
    MessageBeep(0);
    return false;
  }
  NormalizeSel(w);
  // With an empty selection, backspace removes the character before the caret; otherwise it
  // removes the selection. At position 0 with nothing selected, nothing changes and nothing is
  // notified.
  if (c == 8) {  // backspace
    if (w.selStart == w.selEnd) {
      if (w.selStart == 0) return false;
      --w.selStart;
    }
    w.text.erase((size_t)w.selStart, (size_t)(w.selEnd - w.selStart));
    w.selEnd = w.selStart;
    w.modified = true;
    EditChanged(w);
    return true;
  }
  // Applies only to edits. Backspace was handled above, so it still works in a number-only edit.
  if (w.cls == Cls::Edit && (w.style & ES_NUMBER) && (c < u'0' || c > u'9')) {
    MessageBeep(0);
    return false;
  }
  // Case is changed by the ASCII offset of 32, so only the letters a–z and A–Z are converted.
  if ((w.style & ES_UPPERCASE) && w.cls == Cls::Edit && c >= u'a' && c <= u'z') c = (char16_t)(c - 32);
  if ((w.style & ES_LOWERCASE) && w.cls == Cls::Edit && c >= u'A' && c <= u'Z') c = (char16_t)(c + 32);
  // keep counts the characters that survive replacing the selection. For limit 5 and text "hello"
  // with no selection, keep + 1 = 6 exceeds 5, so the character is refused and EN_MAXTEXT is sent.
  // With "llo" selected, keep + 1 = 3 and the character fits.
  int keep = (int)w.text.size() - (w.selEnd - w.selStart);
  if (keep + 1 > w.limit) {
    if (w.cls == Cls::Edit) NotifyCommand(w, EN_MAXTEXT);
    return false;
  }
  // The selection is replaced by the single character, and the caret is left just after it.
  w.text.replace((size_t)w.selStart, (size_t)(w.selEnd - w.selStart), 1, c);
  w.selStart = w.selEnd = w.selStart + 1;
  w.modified = true;
  EditChanged(w);
  return true;
}

// Shared by edit controls and, through CB_GETEDITSEL and CB_SETEDITSEL, by combo fields. A message
// not handled here returns 0.
LRESULT EditText(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case EM_LIMITTEXT:
      // A limit of 0 means the largest limit, 0x7FFFFFFE, and larger requests are capped there.
      // CB_LIMITTEXT applies the same rule.
      w.limit = wp ? (int)std::min<WPARAM>(wp, 0x7FFFFFFE) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return w.limit;
    case EM_GETSEL:
      NormalizeSel(w);
      if (wp) *(DWORD*)wp = (DWORD)w.selStart;
      if (lp) *(DWORD*)lp = (DWORD)w.selEnd;
      // The pointers, when given, receive the full values. The result packs start and end into its
      // low and high 16-bit halves.
      return MAKELRESULT(w.selStart, w.selEnd);
    case EM_SETSEL: {
      int s = (int)(INT_PTR)wp, e = (int)lp;
      // A start of -1 removes the selection and leaves the caret at the current end, clamped to
      // the text.
      if (s == -1) {
        w.selStart = w.selEnd = std::clamp(w.selEnd, 0, (int)w.text.size());
        return 0;
      }
      // An end of -1, or one past the text, means the end of the text. NormalizeSel then orders
      // the ends, so (5, 2) on long text selects 2..5.
      if (e == -1 || e > (int)w.text.size()) e = (int)w.text.size();
      w.selStart = s;
      w.selEnd = e;
      NormalizeSel(w);
      return 0;
    }
    case EM_REPLACESEL: {
      NormalizeSel(w);
      std::u16string ins = Wide((LPCWSTR)lp);
      // room is the limit minus the text kept. The inserted string is cut to room, so a
      // replacement never grows the text past the limit. With limit 10, text of 8 and 2 selected,
      // room is 4 and "abcdef" inserts as "abcd". If the text is already over the limit, room is 0
      // and the selection is only deleted.
      int room = w.limit - ((int)w.text.size() - (w.selEnd - w.selStart));
      if (room < 0) room = 0;
      if ((int)ins.size() > room) ins.resize((size_t)room);
      // A nonzero wParam makes the replacement undoable by saving the text as it was before the
      // change.
      if (wp) {
        w.undo = w.text;
        w.canUndo = true;
      }
      w.text.replace((size_t)w.selStart, (size_t)(w.selEnd - w.selStart), ins);
      w.selStart = w.selEnd = w.selStart + (int)ins.size();
      w.modified = true;
      EditChanged(w);
      return 0;
    }
    case EM_CANUNDO:
      return w.canUndo;
    case EM_UNDO: {
      if (!w.canUndo) return FALSE;
      // Undo swaps the text with the undo buffer, and canUndo stays true, so a second EM_UNDO
      // restores the text again. The whole text ends up selected.
      std::swap(w.text, w.undo);
      w.selStart = 0;
      w.selEnd = (int)w.text.size();
      EditChanged(w);
      return TRUE;
    }
    case EM_EMPTYUNDOBUFFER:
      w.canUndo = false;
      w.undo.clear();
      return 0;
    case EM_GETMODIFY:
      return w.modified;
    case EM_SETMODIFY:
      w.modified = wp != 0;
      return 0;
  }
  return 0;
}

// ---- List and combo boxes

bool IsOwnerDraw(const Wnd& w) {
  if (w.cls == Cls::ListBox) return (w.style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
  return (w.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
}
// Plain list and combo boxes always keep strings. Owner-draw ones keep them only with HASSTRINGS;
// without it, the lParam of an add or insert is kept as item data instead of text.
bool HasStrings(const Wnd& w) {
  if (!IsOwnerDraw(w)) return true;
  return (w.style & (w.cls == Cls::ListBox ? LBS_HASSTRINGS : CBS_HASSTRINGS)) != 0;
}
bool IsSorted(const Wnd& w) { return (w.style & (w.cls == Cls::ListBox ? LBS_SORT : CBS_SORT)) != 0; }
bool IsVariable(const Wnd& w) {
  return (w.style & (w.cls == Cls::ListBox ? LBS_OWNERDRAWVARIABLE : CBS_OWNERDRAWVARIABLE)) != 0;
}
bool IsMultiSel(const Wnd& w) {
  return w.cls == Cls::ListBox && (w.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}
int Err(const Wnd& w) { return w.cls == Cls::ListBox ? LB_ERR : CB_ERR; }

// Asks the parent with WM_MEASUREITEM, passing the client width and the current height as a
// default. If there is no parent, the default stays.
void Measure(Wnd& w, int itemId, ULONG_PTR data, UINT& height) {
  if (!w.parent) return;
  MEASUREITEMSTRUCT m{};
  m.CtlType = w.cls == Cls::ListBox ? ODT_LISTBOX : ODT_COMBOBOX;
  m.CtlID = (UINT)w.id;
  m.itemID = (UINT)itemId;
  m.itemWidth = (UINT)ClientRect(w).right;
  m.itemHeight = height;
  m.itemData = data;
  HWND h = w.h;
  Send(w.parent, WM_MEASUREITEM, (WPARAM)w.id, (LPARAM)&m);
  // height may refer to a member of w, since ControlCreated passes w.itemHeight. It is written
  // back only if the window still exists after the parent's handler ran.
  if (Get(h)) height = m.itemHeight;
}

// WM_DELETEITEM goes out only for owner-draw controls or for items with nonzero data. It is sent
// before the item is removed, so the parent can still read its data.
void DeleteItemNotify(Wnd& w, int index) {
  const ListItem& it = w.items[(size_t)index];
  if (!w.parent || (!IsOwnerDraw(w) && !it.data)) return;
  DELETEITEMSTRUCT d{};
  d.CtlType = w.cls == Cls::ListBox ? ODT_LISTBOX : ODT_COMBOBOX;
  d.CtlID = (UINT)w.id;
  d.itemID = (UINT)index;
  d.hwndItem = w.h;
  d.itemData = it.data;
  Send(w.parent, WM_DELETEITEM, (WPARAM)w.id, (LPARAM)&d);
}

// A negative index appends. For sorted string boxes it instead inserts after the last item that
// compares less than or equal, ignoring case, so equal strings keep their insertion order. Items
// "apple" and "Cherry" plus "banana" gives index 1. An index equal to the count appends; a larger
// one fails.
int InsertItem(Wnd& w, int index, LPARAM lp) {
  ListItem it;
  if (HasStrings(w)) it.text = Wide((LPCWSTR)lp);
  else it.data = (ULONG_PTR)lp;
  int n = (int)w.items.size();
  if (index < 0) {
    index = n;
    if (IsSorted(w) && HasStrings(w)) {
      index = 0;
      while (index < n && CompareNoCase(w.items[(size_t)index].text, it.text) <= 0) ++index;
    }
  } else if (index > n) {
    return Err(w);
  }
  // A variable-height item is measured before insertion, under the index it will take, starting
  // from the common height.
  if (IsVariable(w)) {
    it.height = w.itemHeight;
    Measure(w, index, it.data, it.height);
  }
  w.items.insert(w.items.begin() + index, std::move(it));
  // Inserting at or before the selected item shifts the selection, so it stays on the same item.
  if (w.sel >= index) ++w.sel;
  Invalidate(w, true);
  return index;
}

// Starts after start and wraps once through all n items, ending at start itself. With 4 items and
// start 2, the order is 3, 0, 1, 2. An out-of-range start or -1 begins at item 0. Without strings,
// item data is compared exactly with lp; with strings, the match is a prefix or exact match that
// ignores case.
int FindItem(const Wnd& w, int start, LPARAM lp, bool exact) {
  int n = (int)w.items.size();
  if (!n) return Err(w);
  if (start < -1 || start >= n) start = -1;
  std::u16string want = HasStrings(w) ? Wide((LPCWSTR)lp) : std::u16string();
  for (int k = 1; k <= n; ++k) {
    int i = (start + k) % n;
    const ListItem& it = w.items[(size_t)i];
    if (!HasStrings(w)) {
      if (it.data == (ULONG_PTR)lp) return i;
    } else if (exact ? EqualNoCase(it.text, want) : StartsNoCase(it.text, want)) {
      return i;
    }
  }
  return Err(w);
}

// Copies the text plus its terminator at 2 bytes per character and returns the length without the
// terminator. Without strings, it copies the data value and returns its size.
LRESULT GetItemText(const Wnd& w, int i, LPARAM lp) {
  if (i < 0 || i >= (int)w.items.size()) return Err(w);
  const ListItem& it = w.items[(size_t)i];
  if (!HasStrings(w)) {
    if (lp) std::memcpy((void*)lp, &it.data, sizeof it.data);
    return sizeof it.data;
  }
  if (lp) {
    std::memcpy((void*)lp, it.text.c_str(), (it.text.size() + 1) * 2);
  }
  return (LRESULT)it.text.size();
}

// The index is not range-checked, so callers pass -1 or a valid item. The view scrolls up to show
// an item above the top, but never down.
void SelectSingle(Wnd& w, int index) {
  int old = w.sel;
  if (old >= 0 && old < (int)w.items.size()) w.items[(size_t)old].sel = false;
  w.sel = index;
  if (index >= 0) {
    w.items[(size_t)index].sel = true;
    w.caret = index;
    if (index < w.top) w.top = index;
  }
  // A combo field follows the selection for string items and is emptied by -1. An owner-draw combo
  // without strings keeps its text.
  if (w.cls == Cls::ComboBox) {
    if (index >= 0 && HasStrings(w)) w.text = w.items[(size_t)index].text;
    else if (index < 0) w.text.clear();
    RedrawItem(w, index, ODA_SELECT);
    return;
  }
  // List boxes repaint the old and new items. A cleared selection repaints the whole box.
  if (old >= 0 && old != index && old < (int)w.items.size()) RedrawItem(w, old, ODA_SELECT);
  if (index >= 0) RedrawItem(w, index, ODA_SELECT);
  else Invalidate(w, true);
}

// Messages common to list and combo boxes, by meaning; -2 when not one of them.
LRESULT ListCommon(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  // List box and combo box messages have different numbers but the same meanings. Each pair is
  // picked by class and compared, and -2 tells the caller to go on to its own messages.
  bool lb = w.cls == Cls::ListBox;
  int i = (int)(INT_PTR)wp;
  if (msg == (lb ? LB_ADDSTRING : CB_ADDSTRING)) return InsertItem(w, -1, lp);
  // With -1, INSERTSTRING appends at the end and never sorts, unlike ADDSTRING.
  if (msg == (lb ? LB_INSERTSTRING : CB_INSERTSTRING)) return InsertItem(w, i == -1 ? (int)w.items.size() : i, lp);
  if (msg == (lb ? LB_DELETESTRING : CB_DELETESTRING)) {
    if (i < 0 || i >= (int)w.items.size()) return Err(w);
    // The parent is notified before removal. If it destroyed the control, 0 is returned without
    // touching the items.
    DeleteItemNotify(w, i);
    if (!Get(w.h)) return 0;
    w.items.erase(w.items.begin() + i);
    // Deleting the selected item clears the selection, and a combo's field with it. A later
    // selection shifts down by one to stay on its item.
    if (w.sel == i) {
      w.sel = -1;
      if (w.cls == Cls::ComboBox) w.text.clear();
    } else if (w.sel > i) {
      --w.sel;
    }
    // Keeps the top index inside the shortened list, or 0 when the list is empty.
    if (w.top >= (int)w.items.size()) w.top = std::max(0, (int)w.items.size() - 1);
    Invalidate(w, true);
    return (LRESULT)w.items.size();
  }
  if (msg == (lb ? LB_RESETCONTENT : CB_RESETCONTENT)) {
    for (int k = 0; k < (int)w.items.size(); ++k) DeleteItemNotify(w, k);
    w.items.clear();
    w.sel = -1;
    w.top = w.caret = 0;
    // Only a drop-down list's field is cleared. An editable field keeps the text typed into it.
    if (w.cls == Cls::ComboBox && (w.style & 3) == CBS_DROPDOWNLIST) w.text.clear();
    Invalidate(w, true);
    return lb ? 0 : CB_OKAY;
  }
  if (msg == (lb ? LB_GETCOUNT : CB_GETCOUNT)) return (LRESULT)w.items.size();
  if (msg == (lb ? LB_GETTEXT : CB_GETLBTEXT)) return GetItemText(w, i, lp);
  if (msg == (lb ? LB_GETTEXTLEN : CB_GETLBTEXTLEN)) {
    if (i < 0 || i >= (int)w.items.size()) return Err(w);
    // Without strings the length is the size of the data value, matching what GETTEXT copies.
    return HasStrings(w) ? (LRESULT)w.items[(size_t)i].text.size() : (LRESULT)sizeof(ULONG_PTR);
  }
  if (msg == (lb ? LB_FINDSTRING : CB_FINDSTRING)) return FindItem(w, i, lp, false);
  if (msg == (lb ? LB_FINDSTRINGEXACT : CB_FINDSTRINGEXACT)) return FindItem(w, i, lp, true);
  if (msg == (lb ? LB_SELECTSTRING : CB_SELECTSTRING)) {
    int k = FindItem(w, i, lp, false);
    // SELECTSTRING uses the prefix search and is refused by multi-select list boxes.
    if (k < 0 || IsMultiSel(w)) return Err(w);
    SelectSingle(w, k);
    return k;
  }
  if (msg == (lb ? LB_GETITEMDATA : CB_GETITEMDATA)) {
    if (i < 0 || i >= (int)w.items.size()) return Err(w);
    return (LRESULT)w.items[(size_t)i].data;
  }
  if (msg == (lb ? LB_SETITEMDATA : CB_SETITEMDATA)) {
    if (i < 0 || i >= (int)w.items.size()) return Err(w);
    w.items[(size_t)i].data = (ULONG_PTR)lp;
    return TRUE;
  }
  if (msg == (lb ? LB_GETITEMHEIGHT : CB_GETITEMHEIGHT)) {
    // For a combo, index -1 means the selection field's height.
    if (!lb && i == -1) return w.fieldHeight;
    if (IsVariable(w) && i >= 0 && i < (int)w.items.size()) return w.items[(size_t)i].height;
    return w.itemHeight;
  }
  if (msg == (lb ? LB_SETITEMHEIGHT : CB_SETITEMHEIGHT)) {
    // The height is taken from the low word of lParam and must be between 1 and 255.
    UINT hgt = LOWORD(lp);
    if (hgt == 0 || hgt > 255) return Err(w);
    // An out-of-range index on a variable-height box falls through and sets the common height.
    if (!lb && i == -1) w.fieldHeight = hgt;
    else if (IsVariable(w) && i >= 0 && i < (int)w.items.size()) w.items[(size_t)i].height = hgt;
    else w.itemHeight = hgt;
    Invalidate(w, true);
    return 0;
  }
  return -2;
}

// Only owner-draw controls with a parent are drawn here. A combo draws just its selected item in
// the field. A list box draws down from its top item until the client bottom is filled, using the
// common height for items whose height is 0.
void ListPaint(Wnd& w) {
  if (!IsOwnerDraw(w) || !w.parent) return;
  if (w.cls == Cls::ComboBox) {
    RedrawItem(w, w.sel, ODA_DRAWENTIRE);
    return;
  }
  RECT cr = ClientRect(w);
  int y = 0;
  for (int i = w.top; i < (int)w.items.size() && y < cr.bottom; ++i) {
    RedrawItem(w, i, ODA_DRAWENTIRE);
    y += (int)(w.items[(size_t)i].height ? w.items[(size_t)i].height : w.itemHeight);
  }
}

// Static controls and group boxes never take the focus, so UserFocus treats them as done without
// moving it.
bool Focusable(const Wnd& w) {
  if (w.cls == Cls::Static) return false;
  if (w.cls == Cls::Button && ButtonType(w) == BS_GROUPBOX) return false;
  return true;
}

// Gives the control the focus as a click would; false when it did not stay there.
bool UserFocus(Wnd& w, std::string& why) {
  if (!Focusable(w)) return true;
  HWND h = w.h;
  // Focus handlers run during SetFocus and may destroy the control or move the focus elsewhere,
  // hence the checks that follow.
  SetFocus(h);
  if (!Get(h)) {
    why = "the control was destroyed when it took the focus";
    return false;
  }
  // Reachable is checked after SetFocus as well as before, since the focus handlers run in
  // between.
  if (!Reachable(h, true, why)) return false;
  if (GetFocus() != h) {
    why = "the focus did not stay on the control";
    return false;
  }
  return true;
}

}  // namespace

// ---- Procedures

LRESULT ButtonProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case BM_GETCHECK:
      return IsCheckable(w) ? w.check : 0;
    // A two-state button treats any nonzero value as checked. A three-state button keeps 0–2 and
    // maps larger values to checked. No notification is sent.
    case BM_SETCHECK:
      if (IsCheckable(w)) {
        UINT v = (UINT)wp;
        if (ButtonType(w) == BS_3STATE || ButtonType(w) == BS_AUTO3STATE) w.check = v > 2 ? BST_CHECKED : v;
        else w.check = v ? BST_CHECKED : BST_UNCHECKED;
        Invalidate(w, true);
      }
      return 0;
    case BM_GETSTATE:
      // Combines the check (0 for buttons that cannot be checked), the pushed flag and whether the
      // button has the focus.
      return (IsCheckable(w) ? w.check : 0) | (w.pushed ? BST_PUSHED : 0) | (GetFocus() == w.h ? BST_FOCUS : 0);
    case BM_SETSTATE:
      w.pushed = wp != 0;
      Invalidate(w, true);
      return 0;
    case BM_SETSTYLE:
      // Replaces only the low 16 bits, the button type and BS_ flags, and keeps the WS_ bits. A
      // nonzero lParam repaints.
      w.style = (w.style & ~0xFFFFu) | (DWORD)(wp & 0xFFFF);
      if (lp) Invalidate(w, true);
      return 0;
    case BM_CLICK:
      // Acts as a user click unless the button is disabled. The reason for any failure is
      // discarded.
      if (!(w.style & WS_DISABLED)) {
        std::string why;
        UserClick(w, why);
      }
      return 0;
    case BM_SETIMAGE: {
      // Returns the previous image only when it had the same type as the new one; otherwise it
      // returns null.
      HANDLE old = w.imageType == (UINT)wp ? w.image : nullptr;
      w.image = (HANDLE)lp;
      w.imageType = (UINT)wp;
      Invalidate(w, true);
      return (LRESULT)old;
    }
    case BM_GETIMAGE:
      return w.imageType == (UINT)wp ? (LRESULT)w.image : 0;
    case WM_SETFOCUS:
      if (w.style & BS_NOTIFY) NotifyCommand(w, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (w.style & BS_NOTIFY) NotifyCommand(w, BN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      // The dialog code marks default and ordinary push buttons apart, so the dialog can tell
      // which is the default.
      switch (ButtonType(w)) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
      }
      return DLGC_BUTTON;
  }
  return DefProc(w, msg, wp, lp);
}

LRESULT EditProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // Setting the text clears undo, the selection and the modified flag. Single-line edits then
    // notify UPDATE and CHANGE; multi-line edits notify nothing.
    case WM_SETTEXT:
      SetText(w, Wide((LPCWSTR)lp));
      w.undo.clear();
      w.canUndo = false;
      w.selStart = w.selEnd = 0;
      w.modified = false;
      Invalidate(w, true);
      if (!(w.style & ES_MULTILINE)) {
        NotifyCommand(w, EN_UPDATE);
        if (Get(w.h)) NotifyCommand(w, EN_CHANGE);
      }
      return TRUE;
    case WM_CHAR:
      // Goes through the same path as user typing, including the limit, the style filters and the
      // beeps.
      TypeChar(w, (char16_t)wp);
      return 0;
    case EM_SETREADONLY:
      if (wp) w.style |= ES_READONLY;
      else w.style &= ~ES_READONLY;
      Invalidate(w, true);
      return TRUE;
    case EM_GETLINECOUNT:
      // The line count is the number of newlines plus one, so empty text counts as one line.
      return 1 + (LRESULT)std::count(w.text.begin(), w.text.end(), u'\n');
    case EM_LINELENGTH:
      return (LRESULT)w.text.size();
    case EM_GETLINE: {
      if (!lp) return 0;
      // The first WORD of the buffer holds its capacity in characters and is overwritten by the
      // copy. No terminator is added, and the result is the number of characters copied.
      WORD cap = *(WORD*)lp;
      size_t n = std::min<size_t>(cap, w.text.size());
      std::memcpy((void*)lp, w.text.data(), n * 2);
      return (LRESULT)n;
    }
    case WM_SETFOCUS:
      NotifyCommand(w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyCommand(w, EN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  }
  // The limit, selection, undo and modified messages are shared with combo fields through
  // EditText.
  switch (msg) {
    case EM_LIMITTEXT:
    case EM_GETLIMITTEXT:
    case EM_GETSEL:
    case EM_SETSEL:
    case EM_REPLACESEL:
    case EM_CANUNDO:
    case EM_UNDO:
    case EM_EMPTYUNDOBUFFER:
    case EM_GETMODIFY:
    case EM_SETMODIFY:
      return EditText(w, msg, wp, lp);
  }
  return DefProc(w, msg, wp, lp);
}

LRESULT StaticProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case STM_SETIMAGE: {
      HANDLE old = w.imageType == (UINT)wp ? w.image : nullptr;
      w.image = (HANDLE)lp;
      w.imageType = (UINT)wp;
      Invalidate(w, true);
      return (LRESULT)old;
    }
    case STM_GETIMAGE:
      return w.imageType == (UINT)wp ? (LRESULT)w.image : 0;
    // STM_SETICON works like STM_SETIMAGE with IMAGE_ICON, but takes the icon from wParam.
    case STM_SETICON: {
      HANDLE old = w.imageType == IMAGE_ICON ? w.image : nullptr;
      w.image = (HANDLE)wp;
      w.imageType = IMAGE_ICON;
      Invalidate(w, true);
      return (LRESULT)old;
    }
    case STM_GETICON:
      return w.imageType == IMAGE_ICON ? (LRESULT)w.image : 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
  }
  return DefProc(w, msg, wp, lp);
}

LRESULT ListBoxProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  // The messages common to list and combo boxes are handled first; -2 means the message is a list
  // box one.
  LRESULT r = ListCommon(w, msg, wp, lp);
  if (r != -2) return r;
  int i = (int)(INT_PTR)wp;
  switch (msg) {
    case LB_SETCURSEL:
      // Multi-select boxes refuse SETCURSEL. Index -1 clears the selection and still returns
      // LB_ERR.
      if (IsMultiSel(w)) return LB_ERR;
      if (i == -1) {
        SelectSingle(w, -1);
        return LB_ERR;
      }
      if (i < 0 || i >= (int)w.items.size()) return LB_ERR;
      SelectSingle(w, i);
      return i;
    case LB_GETCURSEL:
      // A multi-select box reports its caret item, or LB_ERR when it has no items.
      if (IsMultiSel(w)) return w.items.empty() ? LB_ERR : w.caret;
      return w.sel >= 0 ? w.sel : LB_ERR;
    case LB_SETSEL: {
      if (!IsMultiSel(w)) return LB_ERR;
      // lParam is the item and wParam says whether to select or deselect it. Index -1 applies the
      // choice to every item.
      int k = (int)lp;
      if (k == -1) {
        for (auto& it : w.items) it.sel = wp != 0;
      } else {
        if (k < 0 || k >= (int)w.items.size()) return LB_ERR;
        w.items[(size_t)k].sel = wp != 0;
      }
      Invalidate(w, true);
      return 0;
    }
    case LB_GETSEL:
      if (i < 0 || i >= (int)w.items.size()) return LB_ERR;
      return w.items[(size_t)i].sel ? 1 : 0;
    case LB_GETSELCOUNT:
      if (!IsMultiSel(w)) return LB_ERR;
      return std::count_if(w.items.begin(), w.items.end(), [](const ListItem& it) { return it.sel; });
    case LB_GETSELITEMS: {
      if (!IsMultiSel(w)) return LB_ERR;
      int* out = (int*)lp;
      int n = 0;
      // wParam caps how many indexes are written. The count written is returned, in ascending
      // order.
      for (int k = 0; k < (int)w.items.size() && n < i; ++k)
        if (w.items[(size_t)k].sel) out[n++] = k;
      return n;
    }
    case LB_GETTOPINDEX:
      return w.top;
    case LB_SETTOPINDEX:
      // The top index must name an item, except that 0 is accepted on an empty box.
      if (i < 0 || (i >= (int)w.items.size() && !w.items.empty())) return LB_ERR;
      w.top = i;
      Invalidate(w, true);
      return 0;
    case LB_SETCARETINDEX:
      if (i < 0 || i >= (int)w.items.size()) return LB_ERR;
      w.caret = i;
      return 0;
    case LB_GETCARETINDEX:
      return w.caret;
    case LB_SETTABSTOPS: {
      w.tabs.clear();
      const int* t = (const int*)lp;
      // Copies wParam tab stops from lParam. A null lParam leaves the list empty.
      for (int k = 0; t && k < i; ++k) w.tabs.push_back(t[k]);
      return TRUE;
    }
    case LB_GETITEMRECT: {
      // Sums the heights from the top item up to i. With top 0, heights 0, 20, 0 and common height
      // 13, item 2 gets y = 33 and spans 33..46. On an empty box, index 0 yields a rectangle of
      // the common height at the top.
      if (i < 0 || (i >= (int)w.items.size() && i != 0) || !lp) return LB_ERR;
      RECT cr = ClientRect(w);
      int y = 0;
      for (int k = w.top; k < i && k < (int)w.items.size(); ++k)
        y += (int)(w.items[(size_t)k].height ? w.items[(size_t)k].height : w.itemHeight);
      UINT ih = i < (int)w.items.size() && w.items[(size_t)i].height ? w.items[(size_t)i].height : w.itemHeight;
      *(RECT*)lp = RECT{0, y, cr.right, y + (LONG)ih};
      return 1;
    }
    case WM_SETREDRAW:
      w.redraw = wp != 0;
      if (w.redraw) Invalidate(w, true);
      return 0;
    case WM_SETFOCUS:
      if (w.style & LBS_NOTIFY) NotifyCommand(w, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (w.style & LBS_NOTIFY) NotifyCommand(w, LBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
  }
  return DefProc(w, msg, wp, lp);
}

LRESULT ComboProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = ListCommon(w, msg, wp, lp);
  if (r != -2) return r;
  // A drop-down list has no edit field, so the edit-related messages below fail for it.
  bool list = (w.style & 3) == CBS_DROPDOWNLIST;
  int i = (int)(INT_PTR)wp;
  switch (msg) {
    case CB_SETCURSEL:
      // Any index out of range, -1 included, clears the selection and returns CB_ERR.
      if (i < 0 || i >= (int)w.items.size()) {
        SelectSingle(w, -1);
        return CB_ERR;
      }
      SelectSingle(w, i);
      return i;
    case CB_GETCURSEL:
      return w.sel >= 0 ? w.sel : CB_ERR;
    case CB_LIMITTEXT:
      if (list) return FALSE;
      w.limit = wp ? (int)std::min<WPARAM>(wp, 0x7FFFFFFE) : 0x7FFFFFFE;
      return TRUE;
    case CB_SHOWDROPDOWN:
      // CBN_DROPDOWN or CBN_CLOSEUP is sent only when the dropped state actually changes.
      if ((wp != 0) != w.dropped) {
        w.dropped = wp != 0;
        NotifyCommand(w, w.dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return w.dropped;
    case CB_GETEDITSEL:
      if (list) return CB_ERR;
      return EditText(w, EM_GETSEL, wp, lp);
    case CB_SETEDITSEL:
      if (list) return CB_ERR;
      // lParam packs the start in its low word and the end in its high word. Each is
      // sign-extended, so 0xFFFF becomes -1.
      EditText(w, EM_SETSEL, (WPARAM)(SHORT)LOWORD(lp), (LPARAM)(SHORT)HIWORD(lp));
      return TRUE;
    case WM_SETTEXT: {
      std::u16string s = Wide((LPCWSTR)lp);
      // A drop-down list can show only an item. Setting the text selects the first prefix match
      // searched from item 0; with no match it returns CB_ERR and the selection is unchanged.
      if (list) {
        int k = FindItem(w, -1, lp, false);
        if (k < 0) return CB_ERR;
        SelectSingle(w, k);
        return TRUE;
      }
      // An editable field takes the text as given, with no notification and no change to the
      // selection.
      w.text = s;
      w.selStart = w.selEnd = 0;
      Invalidate(w, true);
      return TRUE;
    }
    case WM_SETFOCUS:
      NotifyCommand(w, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus closes the drop-down with CBN_CLOSEUP first. CBN_KILLFOCUS follows only
      // if that notice left the control alive.
      if (w.dropped) {
        w.dropped = false;
        NotifyCommand(w, CBN_CLOSEUP);
      }
      if (Get(w.h)) NotifyCommand(w, CBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_WANTARROWS;
  }
  return DefProc(w, msg, wp, lp);
}

// ---- Creation, painting and destruction

void ControlCreated(Wnd& w) {
  // The common item height and the field height start at 13. A fixed owner-draw control asks its
  // parent once, as item 0, for the common height. Variable list boxes instead measure each item
  // as it is inserted.
  switch (w.cls) {
    case Cls::ListBox:
      w.itemHeight = 13;
      if (w.style & LBS_OWNERDRAWFIXED) Measure(w, 0, 0, w.itemHeight);
      break;
    case Cls::ComboBox:
      w.itemHeight = w.fieldHeight = 13;
      if (w.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        // A combo's field is measured as item -1 first. Items are measured only for fixed combos
        // that are still alive afterward.
        Measure(w, -1, 0, w.fieldHeight);
        if (Get(w.h) && (w.style & CBS_OWNERDRAWFIXED)) Measure(w, 0, 0, w.itemHeight);
      }
      // A drop-down list shows its selection rather than free text, so the text starts empty.
      if ((w.style & 3) == CBS_DROPDOWNLIST) w.text.clear();
      break;
    case Cls::UpDown:
      w.lo = 100;  // the up arrow moves toward the upper end, 0 by default
      w.hi = 0;
      w.pos = 0;
      w.accel = {UDACCEL{0, 1}};
      break;
    case Cls::TrackBar:
      w.lo = 0;
      w.hi = 100;
      w.pos = 0;
      w.pageSize = 20;
      w.lineSize = 1;
      break;
    default:
      break;
  }
}

// Asks the parent for a background brush with the matching WM_CTLCOLOR message and a temporary DC,
// stores the brush and logs its name. Owner-draw controls then ask the parent to draw them.
// Push-style buttons use the button color message and other buttons the static one.
void ControlPainted(Wnd& w) {
  UINT ctl = 0;
  switch (w.cls) {
    case Cls::Button: {
      UINT t = ButtonType(w);
      ctl = t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_OWNERDRAW || t == BS_USERBUTTON ? WM_CTLCOLORBTN
                                                                                                   : WM_CTLCOLORSTATIC;
      break;
    }
    case Cls::Static: ctl = WM_CTLCOLORSTATIC; break;
    case Cls::Edit: ctl = (w.style & (ES_READONLY | WS_DISABLED)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT; break;
    case Cls::ListBox: ctl = WM_CTLCOLORLISTBOX; break;
    case Cls::ComboBox: ctl = (w.style & 3) == CBS_DROPDOWNLIST ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT; break;
    case Cls::TrackBar: ctl = WM_CTLCOLORSTATIC; break;
    case Cls::ScrollBar: ctl = WM_CTLCOLORSCROLLBAR; break;
    default: break;
  }
  HWND h = w.h;
  if (ctl && w.parent) {
    HDC dc = NewWindowDC(h, nullptr);
    HBRUSH b = (HBRUSH)Send(w.parent, ctl, (WPARAM)dc, (LPARAM)h);
    FreeWindowDC(dc);
    // The parent may destroy the control while choosing the brush, so the control is fetched again
    // by handle and w is not used after this.
    auto still = Get(h);
    if (!still) return;
    still->background = b;
    still->drawing.push_back("background " + GdiName(b));
  }
  auto still = Get(h);
  if (!still || !still->parent) return;
  Wnd& c = *still;
  if ((c.cls == Cls::ListBox || c.cls == Cls::ComboBox) && IsOwnerDraw(c)) {
    ListPaint(c);
  } else if ((c.cls == Cls::Button && ButtonType(c) == BS_OWNERDRAW) ||
             (c.cls == Cls::Static && (c.style & SS_TYPEMASK) == SS_OWNERDRAW)) {
    DRAWITEMSTRUCT d{};
    d.CtlType = c.cls == Cls::Button ? ODT_BUTTON : ODT_STATIC;
    d.CtlID = (UINT)c.id;
    d.itemAction = ODA_DRAWENTIRE;
    // The item state is built from the disabled style, the pushed flag and whether the control has
    // the focus.
    d.itemState = (c.style & WS_DISABLED ? ODS_DISABLED : 0) | (c.pushed ? ODS_SELECTED : 0) |
                  (GetFocus() == h ? ODS_FOCUS : 0);
    d.hwndItem = h;
    d.rcItem = ClientRect(c);
    d.hDC = NewWindowDC(h, &d.rcItem);
    Send(c.parent, WM_DRAWITEM, (WPARAM)c.id, (LPARAM)&d);
    FreeWindowDC(d.hDC);
  }
}

void ControlDestroyed(Wnd& w) {
  // Each item is announced with WM_DELETEITEM before the items are dropped.
  if (w.cls == Cls::ListBox || w.cls == Cls::ComboBox)
    for (int k = 0; k < (int)w.items.size(); ++k) DeleteItemNotify(w, k);
  w.items.clear();
}

// ---- What a user does

bool UserClick(Wnd& w, std::string& why) {
  // A static control takes a click only with SS_NOTIFY, and an edit only takes the focus. Any
  // button but a group box takes the focus and is then clicked. Any other control is refused with
  // a reason in why.
  HWND h = w.h;
  if (w.cls == Cls::Static) {
    if (!(w.style & SS_NOTIFY)) {
      why = "static text does not take clicks";
      return false;
    }
    if (!Reachable(h, true, why)) return false;
    NotifyCommand(w, STN_CLICKED);
    return true;
  }
  if (w.cls == Cls::Edit) {
    if (!Reachable(h, true, why)) return false;
    return UserFocus(w, why);
  }
  if (w.cls != Cls::Button) {
    why = std::string("a ") + KindName(w) + " is not clicked (pick, slide or spin it)";
    return false;
  }
  if (ButtonType(w) == BS_GROUPBOX) {
    why = "a group box does not take clicks";
    return false;
  }
  if (!Reachable(h, true, why)) return false;
  if (!UserFocus(w, why)) return false;
  // The focus handlers may have destroyed the button.
  auto still = Get(h);
  if (!still) {
    why = "the control was destroyed";
    return false;
  }
  ButtonClicked(*still);
  return true;
}

// An edit that refuses any character but a backspace: its text with the selection taken out
// fills it, it has the focus.
bool AtLimit(HWND h) {
  auto w = Get(h);
  if (!w || w->cls != Cls::Edit || GetFocus() != h) return false;
  NormalizeSel(*w);
  // Uses the same test as TypeChar. With limit 3, text "abc" and no selection, 3 + 1 > 3, so the
  // edit is at its limit.
  return (int)w->text.size() - (w->selEnd - w->selStart) + 1 > w->limit;
}

// Replaces the whole content: the old text becomes the undo text, everything is selected, then
// each character goes through TypeChar. Empty input deletes everything with one backspace; an
// already empty control gets nothing.
bool UserType(Wnd& w, std::u16string_view text, std::string& why) {
  HWND h = w.h;
  if (!IsEditLike(w)) {
    why = std::string("a ") + KindName(w) + " does not take typing";
    return false;
  }
  if (!Reachable(h, true, why)) return false;
  if (!UserFocus(w, why)) return false;
  auto c = Get(h);
  if (c->cls == Cls::Edit && (c->style & ES_READONLY)) {
    why = "the edit is read-only";
    return false;
  }
  // Select everything, then type over it.
  c->undo = c->text;
  c->canUndo = true;
  c->selStart = 0;
  c->selEnd = (int)c->text.size();
  if (text.empty()) {
    if (!c->text.empty()) TypeChar(*c, 8);
    return true;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    // Each character checks the control and the focus again, since notices from the previous
    // character can change either.
    auto cur = Get(h);
    if (!cur) {
      why = "the control was destroyed while typing";
      return false;
    }
    if (GetFocus() != h) {
      why = "the focus left the control while typing";
      return false;
    }
    // A character refused at the limit skips to the next backspace. With limit 3 and input
    // "abcde\bf", d is refused, i jumps to 4, the backspace at 5 deletes c, and f gives "abf". A
    // refusal for other reasons goes on character by character.
    if (TypeChar(*cur, text[i]) || !AtLimit(h)) continue;
    // Full, the edit refuses every character up to the next backspace as it refused this one:
    // the run is refused with it.
    const size_t back = text.find(u'\b', i + 1);
    // With no later backspace, i becomes the last index and the loop ends.
    i = (back == std::u16string_view::npos ? text.size() : back) - 1;
  }
  return true;
}

// An exact, case-sensitive match wins over a match that ignores case; each pass returns the first
// index. With items "abc" and "ABC", searching "ABC" gives 1. List views compare their first
// column.
int FindItemText(const Wnd& w, std::u16string_view text) {
  if (w.cls == Cls::ListView) {
    for (size_t i = 0; i < w.lv.size(); ++i)
      if (!w.lv[i].sub.empty() && w.lv[i].sub[0] == text) return (int)i;
    for (size_t i = 0; i < w.lv.size(); ++i)
      if (!w.lv[i].sub.empty() && EqualNoCase(w.lv[i].sub[0], text)) return (int)i;
    return -1;
  }
  for (size_t i = 0; i < w.items.size(); ++i)
    if (w.items[i].text == text) return (int)i;
  for (size_t i = 0; i < w.items.size(); ++i)
    if (EqualNoCase(w.items[i].text, text)) return (int)i;
  return -1;
}

bool UserPick(Wnd& w, int index, std::string& why) {
  HWND h = w.h;
  if (w.cls == Cls::ListView) return UserSelectRow(w, index, why);
  if (w.cls != Cls::ListBox && w.cls != Cls::ComboBox) {
    why = std::string("a ") + KindName(w) + " has no items to pick";
    return false;
  }
  if (!Reachable(h, true, why)) return false;
  if (index < 0 || index >= (int)w.items.size()) {
    why = "no item " + std::to_string(index) + " (the control has " + std::to_string(w.items.size()) + ")";
    return false;
  }
  // A list box with LBS_NOSEL refuses picks.
  if (w.cls == Cls::ListBox && (w.style & LBS_NOSEL)) {
    why = "the list box takes no selection";
    return false;
  }
  if (!UserFocus(w, why)) return false;
  auto c = Get(h);
  // The focus handlers may have removed items.
  if (index >= (int)c->items.size()) {
    why = "the item went away when the control took the focus";
    return false;
  }
  if (c->cls == Cls::ListBox) {
    bool changed;
    // A multi-select pick toggles the item and always counts as a change. A single-select pick
    // notifies only when the selection moves; either way, the notice needs LBS_NOTIFY.
    if (IsMultiSel(*c)) {
      c->items[(size_t)index].sel = !c->items[(size_t)index].sel;
      c->caret = index;
      RedrawItem(*c, index, ODA_SELECT);
      changed = true;
    } else {
      changed = c->sel != index;
      SelectSingle(*c, index);
    }
    if (changed && (c->style & LBS_NOTIFY)) NotifyCommand(*c, LBN_SELCHANGE);
    return true;
  }
  // A combo pick plays out a drop-down: DROPDOWN, the selection, SELCHANGE if it changed,
  // SELENDOK, then CLOSEUP. The control is fetched again after each notice, since the parent may
  // destroy it or change its list.
  c->dropped = true;
  NotifyCommand(*c, CBN_DROPDOWN);
  c = Get(h);
  if (!c || index >= (int)c->items.size()) {
    why = "the list changed when it dropped down";
    return false;
  }
  // The change is measured before SelectSingle moves the selection.
  bool changed = c->sel != index;
  SelectSingle(*c, index);
  if (changed) NotifyCommand(*c, CBN_SELCHANGE);
  if ((c = Get(h))) NotifyCommand(*c, CBN_SELENDOK);
  if ((c = Get(h))) {
    c->dropped = false;
    NotifyCommand(*c, CBN_CLOSEUP);
  }
  return true;
}

}  // namespace qvu
