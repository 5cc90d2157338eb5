// Common controls: up-down with its buddy, track bar, report-mode list view, and the tab
// strip of a property sheet; and what a user does to them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/user/uinternal.h"

namespace qvu {

namespace {

// ---- Up-down

int Clamp(const Wnd& w, int v) {
  // Orders the bounds so that a reversed range works too; with lo 10 and hi 0 a value of 12 comes
  // back as 10.
  int a = std::min(w.lo, w.hi), b = std::max(w.lo, w.hi);
  return std::clamp(v, a, b);
}

// Builds the text the buddy shows. In base 10 the sign is kept apart from the digits, and a comma
// goes in every three digits unless UDS_NOTHOUSANDS is set: -1234567 gives "1234567", then commas
// at 4 and 1, so "-1,234,567".
std::u16string FormatPos(const Wnd& w, int v) {
  std::string s;
  // Hex shows only the low 16 bits, so -1 appears as "FFFF".
  if (w.base == 16) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", (unsigned)v & 0xFFFF);
    s = buf;
  } else {
    std::string digits = std::to_string(v < 0 ? -(long long)v : (long long)v);
    if (!(w.style & UDS_NOTHOUSANDS))
      for (int k = (int)digits.size() - 3; k > 0; k -= 3) digits.insert((size_t)k, ",");
    s = (v < 0 ? "-" : "") + digits;
  }
  return U16(s);
}

// Reads a position from buddy text: commas and spaces are dropped, and any non-ASCII character
// becomes '?', so strtol stops at it and the parse fails.
bool ParsePos(const Wnd& w, std::u16string_view t, int& out) {
  std::string s;
  for (char16_t c : t)
    if (c != u',' && c != u' ') s += (char)(c < 128 ? c : '?');
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, w.base == 16 ? 16 : 10);
  // A trailing character that is not a digit fails the parse: "12a" in base 10 leaves end on 'a'.
  if (!end || *end) return false;
  // Accepts -0x8000 through 0xFFFF, so hex "FFFF" parses as 65535; the caller still checks the
  // control's range.
  if (v < -0x8000 || v > 0xFFFF) return false;
  out = (int)v;
  return true;
}

// Takes the position from the buddy's text when it holds a number in range.
bool SyncFromBuddy(Wnd& w) {
  // Without UDS_SETBUDDYINT or a live buddy the stored position counts as good.
  if (!(w.style & UDS_SETBUDDYINT) || !w.buddy) return true;
  auto b = Get(w.buddy);
  if (!b) return true;
  int v;
  // Text that does not parse, or a number outside the range, leaves pos unchanged and reports
  // failure.
  if (!ParsePos(w, b->text, v) || v != Clamp(w, v)) return false;
  w.pos = v;
  return true;
}

// Sends a scroll message to the parent with the code in the low word and the position, cut to a
// signed 16 bits, in the high word; the lParam is the control's handle. A control with no parent
// sends nothing.
void Scroll(Wnd& w, UINT msgKind, WORD code, int pos) {
  if (!w.parent) return;
  Send(w.parent, msgKind, MAKEWPARAM(code, (WORD)(SHORT)pos), (LPARAM)w.h);
}

// ---- List view

void LvNotify(Wnd& w, UINT code, int item, UINT changed, UINT oldState, UINT newState, LRESULT* result) {
  // The item's lParam goes into the notification only for a valid index, so item -1 sends 0.
  NMLISTVIEW n{};
  n.hdr.code = code;
  n.iItem = item;
  n.uChanged = changed;
  n.uOldState = oldState;
  n.uNewState = newState;
  if (item >= 0 && item < (int)w.lv.size()) n.lParam = w.lv[(size_t)item].param;
  LRESULT r = NotifyNm(w, n.hdr);
  if (result) *result = r;
}

// Changes an item's state with the notifications the real control sends; false when the
// parent refused the change.
bool LvSetState(Wnd& w, int i, UINT state, UINT mask) {
  // The handle is kept because the parent's handler may destroy the control; after each
  // notification the control is looked up again through it.
  HWND h = w.h;
  if (i < 0 || i >= (int)w.lv.size()) return false;
  UINT old = w.lv[(size_t)i].state;
  // Only the bits in mask change: old SELECTED|FOCUSED with mask SELECTED and state 0 gives
  // FOCUSED.
  UINT now = (old & ~mask) | (state & mask);
  if (now == old) return true;
  LRESULT veto = 0;
  LvNotify(w, LVN_ITEMCHANGING, i, LVIF_STATE, old, now, &veto);
  auto c = Get(h);
  // A nonzero LVN_ITEMCHANGING result vetoes the change. The index is checked again because the
  // parent may have deleted items during the notification.
  if (!c || veto || i >= (int)c->lv.size()) return false;
  c->lv[(size_t)i].state = now;
  Invalidate(*c, true);
  LvNotify(*c, LVN_ITEMCHANGED, i, LVIF_STATE, old, now, nullptr);
  return true;
}

// Applies a state change under the list-wide rules: selection is exclusive under LVS_SINGLESEL, at
// most one item is focused, and item -1 means every item. Each loop step looks the control up
// again, so a destroyed control ends the loop and an item deleted by a handler is not indexed.
void LvSetStateAll(Wnd& w, int item, UINT state, UINT mask) {
  HWND h = w.h;
  // Single selection: selecting one item deselects the others first.
  if ((w.style & LVS_SINGLESEL) && (mask & state & LVIS_SELECTED))
    for (int k = 0; auto c = Get(h); ++k) {
      if (k >= (int)c->lv.size()) break;
      if (k != item && (c->lv[(size_t)k].state & LVIS_SELECTED)) LvSetState(*c, k, 0, LVIS_SELECTED);
    }
  // Focus is unique whatever the style, so focusing one item first takes the focus from the
  // others.
  if ((mask & state & LVIS_FOCUSED))
    for (int k = 0; auto c = Get(h); ++k) {
      if (k >= (int)c->lv.size()) break;
      if (k != item && (c->lv[(size_t)k].state & LVIS_FOCUSED)) LvSetState(*c, k, 0, LVIS_FOCUSED);
    }
  if (item == -1) {
    for (int k = 0; auto c = Get(h); ++k) {
      if (k >= (int)c->lv.size()) break;
      LvSetState(*c, k, state, mask);
    }
    return;
  }
  if (auto c = Get(h)) LvSetState(*c, item, state, mask);
}

// cap counts UTF-16 units including the terminator: "hello" with cap 3 gives "he", and cap 1 gives
// an empty string. Nothing is written for a null buffer or a cap of zero or less.
void CopyOut(const std::u16string& s, LPWSTR out, int cap) {
  if (!out || cap <= 0) return;
  size_t n = std::min(s.size(), (size_t)cap - 1);
  std::memcpy(out, s.data(), n * 2);
  out[n] = 0;
}

// Text may go to any allowed subitem and grows the row's text vector to reach it. lParam, image
// and state apply only to subitem 0.
bool LvSetItem(Wnd& w, const LVITEMW& it) {
  if (it.iItem < 0 || it.iItem >= (int)w.lv.size()) return false;
  LvItem& row = w.lv[(size_t)it.iItem];
  if (it.iSubItem < 0 || it.iSubItem > (int)std::max<size_t>(w.cols.size(), 1)) return false;
  if (it.mask & LVIF_TEXT) {
    if ((size_t)it.iSubItem >= row.sub.size()) row.sub.resize((size_t)it.iSubItem + 1);
    row.sub[(size_t)it.iSubItem] = Wide(it.pszText);
  }
  if (it.iSubItem == 0) {
    if (it.mask & LVIF_PARAM) row.param = it.lParam;
    if (it.mask & LVIF_IMAGE) row.image = it.iImage;
  }
  Invalidate(w, true);
  // The state change comes last because its notifications may destroy the control, and nothing
  // after it touches w.
  if (it.iSubItem == 0 && (it.mask & LVIF_STATE)) LvSetStateAll(w, it.iItem, it.state, it.stateMask);
  return true;
}

// A subitem that has no stored text reads back as an empty string; state is returned masked by
// stateMask.
bool LvGetItem(const Wnd& w, LVITEMW& it) {
  if (it.iItem < 0 || it.iItem >= (int)w.lv.size()) return false;
  const LvItem& row = w.lv[(size_t)it.iItem];
  if (it.mask & LVIF_TEXT) {
    static const std::u16string empty;
    CopyOut((size_t)it.iSubItem < row.sub.size() ? row.sub[(size_t)it.iSubItem] : empty, it.pszText, it.cchTextMax);
  }
  if (it.mask & LVIF_PARAM) it.lParam = row.param;
  if (it.mask & LVIF_IMAGE) it.iImage = row.image;
  if (it.mask & LVIF_STATE) it.state = row.state & it.stateMask;
  return true;
}

// SetFocus may run handlers that destroy the control or move the focus elsewhere, so each of these
// is checked after it and the reason is put in why.
bool Focus(Wnd& w, std::string& why) {
  HWND h = w.h;
  SetFocus(h);
  if (!Get(h)) {
    why = "the control was destroyed when it took the focus";
    return false;
  }
  if (!Reachable(h, true, why)) return false;
  if (GetFocus() != h) {
    why = "the focus did not stay on the control";
    return false;
  }
  return true;
}

}  // namespace

// Rewrites the buddy's text from pos only when UDS_SETBUDDYINT is set and the buddy still exists.
void UpDownSetBuddyText(Wnd& w) {
  if (!(w.style & UDS_SETBUDDYINT) || !w.buddy || !Get(w.buddy)) return;
  std::u16string t = FormatPos(w, w.pos);
  SetWindowTextW(w.buddy, t.c_str());
}

LRESULT UpDownProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case UDM_SETRANGE:
      // The low word carries the upper bound and the high word the lower bound; UDM_GETRANGE packs
      // them the same way.
      w.hi = (SHORT)LOWORD(lp);
      w.lo = (SHORT)HIWORD(lp);
      return 0;
    case UDM_GETRANGE:
      return MAKELRESULT(w.hi, w.lo);
    case UDM_SETPOS: {
      int old = w.pos;
      // The position is cut to a signed 16 bits and then clamped to the range; the old position is
      // returned.
      w.pos = Clamp(w, (SHORT)LOWORD(lp));
      Invalidate(w, true);
      UpDownSetBuddyText(w);
      return old;
    }
    case UDM_GETPOS: {
      // The high word of the result is 1 when the buddy's text could not be taken as a position,
      // and then the low word holds the unchanged pos.
      bool ok = SyncFromBuddy(w);
      return MAKELRESULT(w.pos, ok ? 0 : 1);
    }
    case UDM_SETBUDDY: {
      HWND old = w.buddy;
      // Changing the buddy does not rewrite its text.
      w.buddy = (HWND)wp;
      return (LRESULT)old;
    }
    case UDM_GETBUDDY:
      return (LRESULT)w.buddy;
    case UDM_SETBASE: {
      // Any base other than 10 or 16 is refused with 0, leaving the base as it was.
      if (wp != 10 && wp != 16) return 0;
      int old = w.base;
      w.base = (int)wp;
      return old;
    }
    case UDM_GETBASE:
      return w.base;
    case UDM_SETACCEL: {
      const UDACCEL* a = (const UDACCEL*)lp;
      if (!a || !wp) return FALSE;
      w.accel.assign(a, a + wp);
      return TRUE;
    }
    case UDM_GETACCEL: {
      UDACCEL* a = (UDACCEL*)lp;
      // Copies at most wp entries but always returns the full count, so a null buffer asks only
      // for the size.
      size_t n = std::min<size_t>(wp, w.accel.size());
      for (size_t k = 0; a && k < n; ++k) a[k] = w.accel[k];
      return (LRESULT)w.accel.size();
    }
  }
  return DefProc(w, msg, wp, lp);
}

LRESULT TrackProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case TBM_GETPOS:
      return w.pos;
    case TBM_SETPOS:
      // The range is ordered before clamping; a nonzero wParam repaints.
      w.pos = std::clamp((int)lp, std::min(w.lo, w.hi), std::max(w.lo, w.hi));
      if (wp) Invalidate(w, true);
      return 0;
    case TBM_SETRANGE:
      // Unlike the up-down, the low word is the minimum and the high word the maximum.
      w.lo = (SHORT)LOWORD(lp);
      w.hi = (SHORT)HIWORD(lp);
      w.pos = std::clamp(w.pos, std::min(w.lo, w.hi), std::max(w.lo, w.hi));
      if (wp) Invalidate(w, true);
      return 0;
    case TBM_SETRANGEMIN:
      // Changing one bound clamps pos into the new range without repainting.
      w.lo = (int)lp;
      w.pos = std::clamp(w.pos, std::min(w.lo, w.hi), std::max(w.lo, w.hi));
      return 0;
    case TBM_SETRANGEMAX:
      w.hi = (int)lp;
      w.pos = std::clamp(w.pos, std::min(w.lo, w.hi), std::max(w.lo, w.hi));
      return 0;
    case TBM_GETRANGEMIN:
      return w.lo;
    case TBM_GETRANGEMAX:
      return w.hi;
    case TBM_SETPAGESIZE: {
      int old = w.pageSize;
      w.pageSize = (int)lp;
      return old;
    }
    case TBM_GETPAGESIZE:
      return w.pageSize;
    case TBM_SETLINESIZE: {
      int old = w.lineSize;
      w.lineSize = (int)lp;
      return old;
    }
    case TBM_GETLINESIZE:
      return w.lineSize;
    case TBM_SETTICFREQ:
      // A frequency below 1 becomes 1, which keeps the division in TBM_GETNUMTICS from being by
      // zero.
      w.ticFreq = std::max(1, (int)wp);
      return 0;
    case TBM_GETNUMTICS:
      // Counts both ends: range 0..100 with frequency 10 gives 11.
      return (w.style & TBS_NOTICKS) ? 0 : (std::abs(w.hi - w.lo) / std::max(1, w.ticFreq) + 1);
    // These messages are accepted and report success, but store nothing.
    case TBM_SETTIC:
    case TBM_CLEARTICS:
    case TBM_SETSEL:
    case TBM_SETSELSTART:
    case TBM_SETSELEND:
    case TBM_CLEARSEL:
      return TRUE;
    case TBM_GETSELSTART:
    case TBM_GETSELEND:
      return 0;
  }
  return DefProc(w, msg, wp, lp);
}

LRESULT ListViewProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) {
  HWND h = w.h;
  // wParam read as a signed index, so -1 stays -1.
  int i = (int)(INT_PTR)wp;
  switch (msg) {
    case LVM_INSERTCOLUMNW: {
      const LVCOLUMNW* c = (const LVCOLUMNW*)lp;
      if (!c) return -1;
      LvColumn col;
      if (c->mask & LVCF_TEXT) col.text = Wide(c->pszText);
      if (c->mask & LVCF_WIDTH) col.cx = c->cx;
      if (c->mask & LVCF_FMT) col.fmt = c->fmt;
      // An index past the end appends, and a negative one inserts in front.
      int at = std::clamp(i, 0, (int)w.cols.size());
      w.cols.insert(w.cols.begin() + at, col);
      Invalidate(w, true);
      return at;
    }
    case LVM_SETCOLUMNW: {
      const LVCOLUMNW* c = (const LVCOLUMNW*)lp;
      if (!c || i < 0 || i >= (int)w.cols.size()) return FALSE;
      if (c->mask & LVCF_TEXT) w.cols[(size_t)i].text = Wide(c->pszText);
      if (c->mask & LVCF_WIDTH) w.cols[(size_t)i].cx = c->cx;
      if (c->mask & LVCF_FMT) w.cols[(size_t)i].fmt = c->fmt;
      Invalidate(w, true);
      return TRUE;
    }
    case LVM_GETCOLUMNW: {
      LVCOLUMNW* c = (LVCOLUMNW*)lp;
      if (!c || i < 0 || i >= (int)w.cols.size()) return FALSE;
      if (c->mask & LVCF_TEXT) CopyOut(w.cols[(size_t)i].text, c->pszText, c->cchTextMax);
      if (c->mask & LVCF_WIDTH) c->cx = w.cols[(size_t)i].cx;
      if (c->mask & LVCF_FMT) c->fmt = w.cols[(size_t)i].fmt;
      if (c->mask & LVCF_SUBITEM) c->iSubItem = i;
      return TRUE;
    }
    case LVM_DELETECOLUMN:
      if (i < 0 || i >= (int)w.cols.size()) return FALSE;
      w.cols.erase(w.cols.begin() + i);
      // Subitem 0 stays in every row, which keeps the row key that sorting and LVM_FINDITEMW read
      // from it.
      for (auto& row : w.lv)
        if ((size_t)i < row.sub.size() && i > 0) row.sub.erase(row.sub.begin() + i);
      return TRUE;
    case LVM_SETCOLUMNWIDTH:
      if (i < 0 || i >= (int)w.cols.size()) return FALSE;
      w.cols[(size_t)i].cx = (SHORT)LOWORD(lp);
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      return i >= 0 && i < (int)w.cols.size() ? w.cols[(size_t)i].cx : 0;
    case LVM_INSERTITEMW: {
      const LVITEMW* it = (const LVITEMW*)lp;
      if (!it || it->iSubItem != 0) return -1;
      LvItem row;
      // Every row gets a subitem 0, possibly empty, which the sort and find code index without
      // checking.
      row.sub.push_back((it->mask & LVIF_TEXT) ? Wide(it->pszText) : std::u16string());
      if (it->mask & LVIF_PARAM) row.param = it->lParam;
      if (it->mask & LVIF_IMAGE) row.image = it->iImage;
      int at = std::clamp(it->iItem, 0, (int)w.lv.size());
      // Sorted styles ignore iItem. Ascending, the row goes before the first row comparing
      // greater, so equal keys go after existing ones: inserting "B" among "a","c" stops at "c"
      // and gives index 1.
      if (w.style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        bool up = (w.style & LVS_SORTASCENDING) != 0;
        at = 0;
        while (at < (int)w.lv.size()) {
          int c = CompareNoCase(w.lv[(size_t)at].sub[0], row.sub[0]);
          if (up ? c > 0 : c < 0) break;
          ++at;
        }
      }
      w.lv.insert(w.lv.begin() + at, std::move(row));
      Invalidate(w, true);
      LvNotify(w, LVN_INSERTITEM, at, 0, 0, 0, nullptr);
      // The state is set through a fresh lookup, since the LVN_INSERTITEM handler may have
      // destroyed the control.
      if ((it->mask & LVIF_STATE) && it->stateMask)
        if (auto c = Get(h)) LvSetStateAll(*c, at, it->state, it->stateMask);
      return at;
    }
    case LVM_SETITEMW:
      return lp && LvSetItem(w, *(const LVITEMW*)lp);
    case LVM_GETITEMW:
      return lp && LvGetItem(w, *(LVITEMW*)lp);
    case LVM_SETITEMTEXTW: {
      if (!lp) return FALSE;
      // The caller's record is copied so that the index and mask can be forced without writing
      // into it.
      LVITEMW it = *(const LVITEMW*)lp;
      it.iItem = i;
      it.mask = LVIF_TEXT;
      return LvSetItem(w, it);
    }
    case LVM_GETITEMTEXTW: {
      LVITEMW* it = (LVITEMW*)lp;
      if (!it || i < 0 || i >= (int)w.lv.size()) return 0;
      const LvItem& row = w.lv[(size_t)i];
      std::u16string s = (size_t)it->iSubItem < row.sub.size() ? row.sub[(size_t)it->iSubItem] : u"";
      CopyOut(s, it->pszText, it->cchTextMax);
      // Returns the number of characters copied, as CopyOut counts them: 0 for a cap of 0, and at
      // most cap - 1.
      return (LRESULT)std::min<size_t>(s.size(), it->cchTextMax > 0 ? (size_t)it->cchTextMax - 1 : 0);
    }
    case LVM_SETITEMSTATE: {
      const LVITEMW* it = (const LVITEMW*)lp;
      if (!it) return FALSE;
      if (i != -1 && (i < 0 || i >= (int)w.lv.size())) return FALSE;
      LvSetStateAll(w, i, it->state, it->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      // lParam is the mask of state bits to return.
      return i >= 0 && i < (int)w.lv.size() ? (LRESULT)(w.lv[(size_t)i].state & (UINT)lp) : 0;
    case LVM_GETITEMCOUNT:
      return (LRESULT)w.lv.size();
    case LVM_SETITEMCOUNT:
      return TRUE;
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(w.lv.begin(), w.lv.end(), [](const LvItem& r) { return (r.state & LVIS_SELECTED) != 0; });
    case LVM_GETNEXTITEM: {
      // Only the selected and focused flags count. The search starts after i, so -1 starts at item
      // 0; with no flags every item matches, giving i + 1 if it exists.
      UINT f = LOWORD(lp) & (LVNI_SELECTED | LVNI_FOCUSED);
      for (int k = i + 1; k < (int)w.lv.size(); ++k)
        if ((w.lv[(size_t)k].state & f) == f) return k;
      return -1;
    }
    case LVM_FINDITEMW: {
      const LVFINDINFOW* f = (const LVFINDINFOW*)lp;
      if (!f) return -1;
      std::u16string want = (f->flags & (LVFI_STRING | LVFI_PARTIAL)) ? Wide(f->psz) : std::u16string();
      // For each row, the param test comes first, then the prefix test, then exact text; with
      // several flags set, the first test that matches returns the row.
      for (int k = i + 1; k < (int)w.lv.size(); ++k) {
        const LvItem& r = w.lv[(size_t)k];
        if ((f->flags & LVFI_PARAM) && r.param == f->lParam) return k;
        if ((f->flags & LVFI_PARTIAL) && StartsNoCase(r.sub[0], want)) return k;
        if ((f->flags & LVFI_STRING) && !(f->flags & LVFI_PARTIAL) && EqualNoCase(r.sub[0], want)) return k;
      }
      return -1;
    }
    case LVM_DELETEITEM:
      if (i < 0 || i >= (int)w.lv.size()) return FALSE;
      // The notification goes out while the row still exists, so it carries the row's lParam.
      LvNotify(w, LVN_DELETEITEM, i, 0, 0, 0, nullptr);
      if (auto c = Get(h); c && i < (int)c->lv.size()) {
        c->lv.erase(c->lv.begin() + i);
        Invalidate(*c, true);
      }
      return TRUE;
    case LVM_DELETEALLITEMS: {
      LRESULT quiet = 0;
      LvNotify(w, LVN_DELETEALLITEMS, -1, 0, 0, 0, &quiet);
      auto c = Get(h);
      if (!c) return TRUE;
      // A nonzero result from LVN_DELETEALLITEMS suppresses the per-row LVN_DELETEITEM
      // notifications.
      if (!quiet)
        for (int k = 0; c && k < (int)c->lv.size(); ++k) {
          LvNotify(*c, LVN_DELETEITEM, k, 0, 0, 0, nullptr);
          c = Get(h);
        }
      if (c) {
        c->lv.clear();
        Invalidate(*c, true);
      }
      return TRUE;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = w.lvEx;
      // A mask of 0 means all bits: old 0x5 with wp 0x4 and lp 0 gives 0x1; the old styles are
      // returned.
      DWORD mask = wp ? (DWORD)wp : 0xFFFFFFFFu;
      w.lvEx = (w.lvEx & ~mask) | ((DWORD)lp & mask);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return w.lvEx;
    case LVM_SETIMAGELIST: {
      // Only image list indexes 0 to 2 exist.
      if (i < 0 || i > 2) return 0;
      HIMAGELIST old = w.lvImages[i];
      w.lvImages[i] = (HIMAGELIST)lp;
      return (LRESULT)old;
    }
    case LVM_GETIMAGELIST:
      return i >= 0 && i <= 2 ? (LRESULT)w.lvImages[i] : 0;
    case LVM_SETBKCOLOR:
      w.lvBk = (COLORREF)lp;
      return TRUE;
    case LVM_GETBKCOLOR:
      return w.lvBk;
    case LVM_ENSUREVISIBLE:
    case LVM_REDRAWITEMS:
      Invalidate(w, true);
      return TRUE;
    case WM_SETFOCUS: {
      NMHDR n{};
      n.code = NM_SETFOCUS;
      NotifyNm(w, n);
      return 0;
    }
    case WM_KILLFOCUS: {
      NMHDR n{};
      n.code = NM_KILLFOCUS;
      NotifyNm(w, n);
      return 0;
    }
  }
  return DefProc(w, msg, wp, lp);
}

LRESULT TabProc(Wnd& w, UINT msg, WPARAM wp, LPARAM lp) { return DefProc(w, msg, wp, lp); }

// ---- What a user does

bool UserSlide(Wnd& w, int pos, std::string& why) {
  HWND h = w.h;
  // Only a track bar can be slid, and a position outside the range is refused rather than clamped.
  if (w.cls != Cls::TrackBar) {
    why = std::string("a ") + KindName(w) + " has no thumb to slide";
    return false;
  }
  if (!Reachable(h, true, why)) return false;
  int lo = std::min(w.lo, w.hi), hi = std::max(w.lo, w.hi);
  if (pos < lo || pos > hi) {
    why = "position " + std::to_string(pos) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi);
    return false;
  }
  if (!Focus(w, why)) return false;
  // Sets the position and sends THUMBTRACK, THUMBPOSITION and ENDTRACK in that order, looking the
  // control up again before each send because the parent may destroy it or change pos. The later
  // messages carry pos as it then stands.
  UINT kind = (w.style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  auto c = Get(h);
  c->pos = pos;
  Invalidate(*c, true);
  Scroll(*c, kind, TB_THUMBTRACK, pos);
  if ((c = Get(h))) Scroll(*c, kind, TB_THUMBPOSITION, c->pos);
  if ((c = Get(h))) Scroll(*c, kind, TB_ENDTRACK, c->pos);
  return true;
}

bool UserSpin(Wnd& w, int steps, std::string& why) {
  HWND h = w.h;
  if (w.cls != Cls::UpDown) {
    why = std::string("a ") + KindName(w) + " has no arrows";
    return false;
  }
  if (!Reachable(h, true, why)) return false;
  UINT kind = (w.style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  // A number typed into the buddy becomes the starting position; text that does not parse leaves
  // pos as it was.
  SyncFromBuddy(w);
  int dir = steps >= 0 ? 1 : -1;
  // The first acceleration entry's increment is used, at least 1 and at most INT_MAX.
  int inc = w.accel.empty() ? 1 : (int)std::min<UINT>(0x7FFFFFFF, std::max<UINT>(1, w.accel[0].nInc));
  // Steps past the end of the range change nothing, and a wrapping control comes round again
  // after as many steps as its range has positions: the loop stops at the range.
  long long left = steps < 0 ? -(long long)steps : steps;
  bool wrapped = false;
  for (; left > 0; --left) {
    auto c = Get(h);
    if (!c) {
      why = "the up-down was destroyed";
      return false;
    }
    if (!Reachable(h, true, why)) return false;
    // A reversed range makes an up step lower the number: lo 10, hi 0, dir 1 gives a step of -inc.
    int toward = c->hi >= c->lo ? 1 : -1;
    long long step = (long long)dir * toward * inc;
    long long next = (long long)c->pos + step;
    int a = std::min(c->lo, c->hi), b = std::max(c->lo, c->hi);
    if (next < a || next > b) {
      if (!(c->style & UDS_WRAP)) break;
      // Wrapping jumps to the opposite end: from 10 a step to 11 lands on 0.
      next = next < a ? b : a;
      if (!wrapped) {
        // From here on the positions repeat.
        wrapped = true;
        const long long cycle = ((long long)b - a) / inc + 1;
        // With range 0..10, inc 1 and 3 steps left, cycle is 11 and 3 steps remain; with 998 left
        // only (997 % 11) + 1 = 7 steps are done.
        left = (left - 1) % cycle + 1;
      }
    }
    int delta = (int)(next - c->pos);
    NMUPDOWN nm{};
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = c->pos;
    nm.iDelta = delta;
    // The handler may also rewrite iPos and iDelta, and the new position uses them, clamped to the
    // range.
    if (NotifyNm(*c, nm.hdr)) continue;  // the parent refused the change
    if (!(c = Get(h))) continue;
    c->pos = Clamp(*c, nm.iPos + nm.iDelta);
    Invalidate(*c, true);
    UpDownSetBuddyText(*c);
    if ((c = Get(h))) Scroll(*c, kind, SB_THUMBPOSITION, c->pos);
  }
  // SB_ENDSCROLL is sent once at the end, even when no step moved the position.
  if (auto c = Get(h)) Scroll(*c, kind, SB_ENDSCROLL, c->pos);
  return true;
}

bool UserSelectRow(Wnd& w, int row, std::string& why) {
  HWND h = w.h;
  if (!Reachable(h, true, why)) return false;
  if (row < 0 || row >= (int)w.lv.size()) {
    why = "no row " + std::to_string(row) + " (the list view has " + std::to_string(w.lv.size()) + ")";
    return false;
  }
  if (!Focus(w, why)) return false;
  auto c = Get(h);
  if (!c || row >= (int)c->lv.size()) {
    why = "the row went away";
    return false;
  }
  // Without LVS_SINGLESEL, LvSetStateAll leaves other selections alone, so they are cleared here
  // to make the click select one row only.
  if (!(c->style & LVS_SINGLESEL))
    for (int k = 0; (c = Get(h)) && k < (int)c->lv.size(); ++k)
      if (k != row && (c->lv[(size_t)k].state & LVIS_SELECTED)) LvSetState(*c, k, 0, LVIS_SELECTED);
  // Selecting and focusing the row also takes the focus from any other row; NM_CLICK follows only
  // if the control still exists.
  if ((c = Get(h))) LvSetStateAll(*c, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  if ((c = Get(h))) {
    NMHDR n{};
    n.code = NM_CLICK;
    NotifyNm(*c, n);
  }
  return true;
}

}  // namespace qvu

extern "C" {
void InitCommonControls(void) {}
// Succeeds only when dwSize matches the record's size.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) { return init && init->dwSize == sizeof *init; }
}
