// Dialog templates of the stand-in window system: the stored format of RT_DIALOG resources,
// a builder that the resource generator uses to author dialogs as readable tables, and the
// bounds-checked reader the window system uses. Header only; no platform calls.
//
// Stored format (little-endian, every field at its natural alignment, records padded to 4):
//
//   Header, 32 bytes:
//     0  char[4]  magic "QVDT"
//     4  uint16   version, 1
//     6  uint16   number of controls
//     8  uint32   dialog style (WS_, DS_)
//    12  uint32   extended style (WS_EX_)
//    16  int16    x, y, width, height, in dialog units
//    24  uint16   font size in points (used with DS_SETFONT)
//    26  uint16   caption length in characters
//    28  uint16   font face length in characters
//    30  uint16   0
//    32  WCHAR    caption, then font face (no terminators), then 0 to 2 bytes of padding
//
//   Then one record per control, in creation (and tab) order:
//     0  uint16   record size in bytes, a multiple of 4, including the text and padding
//     2  uint16   class: 0x0080 Button, 0x0081 Edit, 0x0082 Static, 0x0083 ListBox,
//                 0x0084 ScrollBar, 0x0085 ComboBox, 0x0100 up-down, 0x0101 track bar,
//                 0x0102 list view
//     4  int32    control id (-1 for static text nobody addresses)
//     8  uint32   style (WS_ and the class's own style bits)
//    12  uint32   extended style
//    16  int16    x, y, width, height, in dialog units
//    24  uint16   picture: resource id of the icon (SS_ICON) or bitmap (SS_BITMAP) a static
//                 control shows, loaded from the dialog's module; 0 for none
//    26  uint16   text length in characters
//    28  WCHAR    text (no terminator), then 0 to 2 bytes of padding
//
// Dialog units: one horizontal unit is a quarter of the dialog font's average character
// width, one vertical unit an eighth of its height; the window system's dialog font gives
// 6 by 13 pixels per character, so x pixels = units * 6 / 4 and y pixels = units * 13 / 8.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/user/commctrl.h"

namespace qvdlg {

inline constexpr uint16_t
  kClassButton = 0x0080, kClassEdit = 0x0081, kClassStatic = 0x0082, kClassListBox = 0x0083,
  kClassScrollBar = 0x0084, kClassComboBox = 0x0085, kClassUpDown = 0x0100, kClassTrackBar = 0x0101,
  kClassListView = 0x0102;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kControlFixedSize = 28;
constexpr uint16_t kVersion = 1;
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

struct Control {
  uint16_t cls = kClassStatic;
  int32_t id = -1;
  std::u16string text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t picture = 0;
};

struct Template {
  std::u16string caption;
  std::u16string face;
  uint16_t pointSize = 8;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::vector<Control> controls;
};

// ---- Authoring kinds: a class with the styles a resource script would give it.
enum class Kind : uint8_t {
  Push,          // push button
  DefPush,       // default push button
  Check,         // automatic check box
  Radio,         // automatic radio button (start a group with WS_GROUP)
  PlainRadio,    // radio button the dialog checks itself
  Group,         // group box
  Label,         // left-aligned static text
  CenterLabel,   // centred static text
  RightLabel,    // right-aligned static text
  Edit,          // single-line edit
  List,          // list box that notifies
  OwnerList,     // owner-drawn fixed list box that notifies
  DropList,      // drop-down list combo box
  DropEdit,      // drop-down combo box with an edit field
  OwnerDropList, // owner-drawn fixed drop-down list combo box
  UpDown,        // up-down that takes the previous control as buddy and sets its text
  Track,         // horizontal track bar
  ListView,      // report-mode list view
  Icon,          // static icon (picture = icon id)
  Bitmap,        // static bitmap (picture = bitmap id)
  BitmapButton,  // push button showing a bitmap (BM_SETIMAGE)
  Frame,         // static frame or blank area
};

struct KindInfo {
  uint16_t cls;
  uint32_t style;
};
constexpr KindInfo InfoOf(Kind k) {
  switch (k) {
    case Kind::Push: return {kClassButton, BS_PUSHBUTTON | WS_TABSTOP};
    case Kind::DefPush: return {kClassButton, BS_DEFPUSHBUTTON | WS_TABSTOP};
    case Kind::Check: return {kClassButton, BS_AUTOCHECKBOX | WS_TABSTOP};
    case Kind::Radio: return {kClassButton, BS_AUTORADIOBUTTON};
    case Kind::PlainRadio: return {kClassButton, BS_RADIOBUTTON};
    case Kind::Group: return {kClassButton, BS_GROUPBOX};
    case Kind::Label: return {kClassStatic, SS_LEFT};
    case Kind::CenterLabel: return {kClassStatic, SS_CENTER};
    case Kind::RightLabel: return {kClassStatic, SS_RIGHT};
    case Kind::Edit: return {kClassEdit, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP};
    case Kind::List: return {kClassListBox, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP};
    case Kind::OwnerList: return {kClassListBox, LBS_NOTIFY | LBS_OWNERDRAWFIXED | WS_BORDER};
    case Kind::DropList: return {kClassComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP};
    case Kind::DropEdit: return {kClassComboBox, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP};
    case Kind::OwnerDropList:
      return {kClassComboBox, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP};
    case Kind::UpDown:
      return {kClassUpDown, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS};
    case Kind::Track: return {kClassTrackBar, TBS_HORZ | TBS_AUTOTICKS | WS_TABSTOP};
    case Kind::ListView: return {kClassListView, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP};
    case Kind::Icon: return {kClassStatic, SS_ICON};
    case Kind::Bitmap: return {kClassStatic, SS_BITMAP};
    case Kind::BitmapButton: return {kClassButton, BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP};
    case Kind::Frame: return {kClassStatic, SS_BLACKFRAME};
  }
  return {kClassStatic, 0};
}

// One row of a readable dialog table: kind, id, text, rectangle, extra style bits.
struct Row {
  Kind kind;
  int32_t id;
  const char16_t* text;
  int16_t x, y, cx, cy;
  uint32_t style = 0;     // added to the kind's styles (WS_GROUP, WS_DISABLED, ...)
  uint32_t exStyle = 0;
  uint16_t picture = 0;   // for Icon and Bitmap
  uint32_t remove = 0;    // taken from the kind's styles (WS_TABSTOP, ...)
};

struct Head {
  const char16_t* caption;
  int16_t x, y, cx, cy;
  uint32_t style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const char16_t* face = u"MS Sans Serif";
  uint16_t pointSize = 8;
  uint32_t exStyle = 0;
};
// Style of a property-sheet page template.
constexpr uint32_t kPageStyle = DS_SETFONT | DS_CONTROL | WS_CHILD | WS_CAPTION;

inline Control ControlOf(const Row& r) {
  KindInfo k = InfoOf(r.kind);
  Control c;
  c.cls = k.cls;
  c.id = r.id;
  c.text = r.text ? r.text : u"";
  c.style = ((WS_CHILD | WS_VISIBLE | k.style) & ~r.remove) | r.style;
  c.exStyle = r.exStyle;
  c.x = r.x;
  c.y = r.y;
  c.cx = r.cx;
  c.cy = r.cy;
  c.picture = r.picture;
  return c;
}

namespace detail {
inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, (uint16_t)v);
  Put16(b, (uint16_t)(v >> 16));
}
inline void PutText(std::vector<uint8_t>& b, const std::u16string& s) {
  for (char16_t c : s) Put16(b, (uint16_t)c);
}
inline void Pad4(std::vector<uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}
inline uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) { return (uint32_t)Get16(p) | ((uint32_t)Get16(p + 2) << 16); }
inline std::u16string GetText(const uint8_t* p, size_t n) {
  std::u16string s(n, u'\0');
  for (size_t i = 0; i < n; ++i) s[i] = (char16_t)Get16(p + 2 * i);
  return s;
}
}  // namespace detail

// The stored bytes of a template; empty when a string is longer than its length field.
inline std::vector<uint8_t> Write(const Template& t) {
  using namespace detail;
  std::vector<uint8_t> b;
  if (t.caption.size() > 0xFFFF || t.face.size() > 0xFFFF || t.controls.size() > 0xFFFF) return b;
  b.insert(b.end(), {'Q', 'V', 'D', 'T'});
  Put16(b, kVersion);
  Put16(b, (uint16_t)t.controls.size());
  Put32(b, t.style);
  Put32(b, t.exStyle);
  Put16(b, (uint16_t)t.x);
  Put16(b, (uint16_t)t.y);
  Put16(b, (uint16_t)t.cx);
  Put16(b, (uint16_t)t.cy);
  Put16(b, t.pointSize);
  Put16(b, (uint16_t)t.caption.size());
  Put16(b, (uint16_t)t.face.size());
  Put16(b, 0);
  PutText(b, t.caption);
  PutText(b, t.face);
  Pad4(b);
  for (const Control& c : t.controls) {
    size_t size = (kControlFixedSize + 2 * c.text.size() + 3) & ~(size_t)3;
    if (size > 0xFFFF) return {};
    Put16(b, (uint16_t)size);
    Put16(b, c.cls);
    Put32(b, (uint32_t)c.id);
    Put32(b, c.style);
    Put32(b, c.exStyle);
    Put16(b, (uint16_t)c.x);
    Put16(b, (uint16_t)c.y);
    Put16(b, (uint16_t)c.cx);
    Put16(b, (uint16_t)c.cy);
    Put16(b, c.picture);
    Put16(b, (uint16_t)c.text.size());
    PutText(b, c.text);
    Pad4(b);
  }
  return b;
}

// Reads stored bytes; false (and out unspecified) when they are not a whole, sound template.
inline bool Read(const void* data, size_t size, Template& out) {
  using namespace detail;
  const uint8_t* p = (const uint8_t*)data;
  if (!p || size < kHeaderSize || std::memcmp(p, "QVDT", 4) != 0 || Get16(p + 4) != kVersion) return false;
  size_t count = Get16(p + 6);
  out = Template{};
  out.style = Get32(p + 8);
  out.exStyle = Get32(p + 12);
  out.x = (int16_t)Get16(p + 16);
  out.y = (int16_t)Get16(p + 18);
  out.cx = (int16_t)Get16(p + 20);
  out.cy = (int16_t)Get16(p + 22);
  out.pointSize = Get16(p + 24);
  size_t capLen = Get16(p + 26), faceLen = Get16(p + 28);
  size_t pos = kHeaderSize;
  if (size - pos < 2 * (capLen + faceLen)) return false;
  out.caption = GetText(p + pos, capLen);
  out.face = GetText(p + pos + 2 * capLen, faceLen);
  pos = (pos + 2 * (capLen + faceLen) + 3) & ~(size_t)3;
  out.controls.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (pos > size || size - pos < kControlFixedSize) return false;
    const uint8_t* r = p + pos;
    size_t recSize = Get16(r);
    size_t textLen = Get16(r + 26);
    if (recSize % 4 || recSize < kControlFixedSize + 2 * textLen || recSize > size - pos) return false;
    Control c;
    c.cls = Get16(r + 2);
    c.id = (int32_t)Get32(r + 4);
    c.style = Get32(r + 8);
    c.exStyle = Get32(r + 12);
    c.x = (int16_t)Get16(r + 16);
    c.y = (int16_t)Get16(r + 18);
    c.cx = (int16_t)Get16(r + 20);
    c.cy = (int16_t)Get16(r + 22);
    c.picture = Get16(r + 24);
    c.text = GetText(r + kControlFixedSize, textLen);
    out.controls.push_back(std::move(c));
    pos += recSize;
  }
  return true;
}

// Builds a template from a table.
class Builder {
 public:
  explicit Builder(const Head& h) {
    t_.caption = h.caption ? h.caption : u"";
    t_.x = h.x;
    t_.y = h.y;
    t_.cx = h.cx;
    t_.cy = h.cy;
    t_.style = h.style;
    t_.exStyle = h.exStyle;
    t_.face = h.face ? h.face : u"";
    t_.pointSize = h.pointSize;
  }
  Builder& Add(const Row& r) {
    t_.controls.push_back(ControlOf(r));
    return *this;
  }
  Builder& Add(std::initializer_list<Row> rows) {
    for (const Row& r : rows) Add(r);
    return *this;
  }
  Builder& Add(const Row* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) Add(rows[i]);
    return *this;
  }
  Builder& AddControl(const Control& c) {
    t_.controls.push_back(c);
    return *this;
  }
  const Template& Get() const { return t_; }
  std::vector<uint8_t> Bytes() const { return Write(t_); }

 private:
  Template t_;
};

// A whole dialog from a head and a table.
inline std::vector<uint8_t> BuildDialog(const Head& h, const Row* rows, size_t n) {
  return Builder(h).Add(rows, n).Bytes();
}
template <size_t N>
inline std::vector<uint8_t> BuildDialog(const Head& h, const Row (&rows)[N]) {
  return BuildDialog(h, rows, N);
}

}  // namespace qvdlg
