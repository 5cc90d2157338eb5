// The test module image and the message recorder.
#include "tests/user/fixture.h"

#include <cstring>
#include <functional>

#include "platform/kernel/modres.h"
#include "platform/user/dlgtemplate.h"

namespace ut {

namespace {

using qvdlg::Kind;

// Builds the module the tests load as USERTEST.DLL and records what dialog procedures receive.
// Image packs dialog templates from qvdlg::BuildDialog, hand-made 24-bit DIBs and one string into
// QvResource entries. TestModule registers the image once, loads it, and hands every test the same
// handle. RecordingProc stores the creation tag in DWL_USER on WM_INITDIALOG, turns each message
// Describe knows into a tagged line in Messages(), gives g_hook the first say, and then ends
// top-level dialogs on OK or Cancel. Only, Cmd and Nfy let tests filter and build those lines, and
// SetUp and TearDown reset the script, the lines and the hook around each test.
std::vector<uint8_t> DialogBytes() {
  // The rows' order fixes the order of controls the tests rely on: the edit comes first and takes
  // the focus after WM_INITDIALOG. The bitmap row has no text and names resource kBitmap, which
  // the dump shows as "image=bitmap 200".
  static const qvdlg::Row rows[] = {
      {Kind::Edit, kEdit, u"", 10, 10, 40, 12},
      {Kind::UpDown, kSpin, u"", 50, 10, 10, 12},
      {Kind::Check, kCheck, u"&Check", 10, 30, 60, 10},
      {Kind::Radio, kRadio1, u"One", 10, 45, 40, 10, WS_GROUP | WS_TABSTOP},
      {Kind::Radio, kRadio2, u"Two", 10, 57, 40, 10},
      {Kind::Radio, kRadio3, u"Three", 10, 69, 40, 10},
      {Kind::Group, kGroup, u"Group", 5, 40, 60, 45, WS_GROUP},
      {Kind::DropList, kCombo, u"", 80, 10, 60, 60},
      {Kind::List, kList, u"", 80, 30, 60, 40},
      {Kind::OwnerList, kOwnerList, u"", 150, 10, 40, 40},
      {Kind::Track, kTrack, u"", 10, 90, 100, 15},
      {Kind::Label, kLabel, u"&Label", 10, 110, 40, 8},
      {Kind::Bitmap, kPicture, nullptr, 60, 110, 20, 20, 0, 0, kBitmap},
      {Kind::Push, kPush, u"&Push", 10, 130, 50, 14},
      {Kind::ListView, kListView, u"", 80, 75, 100, 30},
      {Kind::Label, kNotifyLabel, u"Notify", 120, 110, 40, 8, SS_NOTIFY},
      {Kind::OwnerDropList, kOwnerCombo, u"", 150, 60, 40, 50},
      {Kind::DefPush, IDOK, u"OK", 90, 150, 50, 14},
      {Kind::Push, IDCANCEL, u"Cancel", 145, 150, 50, 14},
  };
  // "Test Dialog" is the caption that scenes, the log and the dump match against.
  return qvdlg::BuildDialog({u"Test Dialog", 0, 0, 200, 170}, rows);
}

// All three pages share this two-control layout and differ only in their caption.
std::vector<uint8_t> PageBytes(const char16_t* caption) {
  static const qvdlg::Row rows[] = {
      {Kind::Check, kPageCheck, u"Option", 10, 10, 60, 10},
      {Kind::Edit, kPageEdit, u"", 10, 30, 40, 12},
  };
  return qvdlg::BuildDialog({caption, 0, 0, 150, 100, qvdlg::kPageStyle}, rows);
}

// Writes the low byte first, so 0x0102 becomes the bytes 02 01.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
// Writes the low half first, matching the little-endian layout of the bitmap header.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A packed 24-bit DIB, rows stored bottom first; rgb(x, y) counts y from the top.
std::vector<uint8_t> Dib24(int w, int h, const std::function<uint32_t(int, int)>& rgb) {
  std::vector<uint8_t> b;
  // The 40-byte header holds the size, the width and a positive height, meaning rows run
  // bottom-up. Then come one plane and 24 bits, followed by six zero fields: BI_RGB, the image
  // size, two resolutions and two colour counts.
  Put32(b, 40);
  Put32(b, (uint32_t)w);
  Put32(b, (uint32_t)h);
  Put16(b, 1);
  Put16(b, 24);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  // Each row is padded to a multiple of four bytes. Width 8 gives 24 bytes and width 4 gives 12,
  // both already aligned, while width 5 would give 15, rounded up to 16.
  size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
  for (int y = h - 1; y >= 0; --y) {
    size_t start = b.size();
    for (int x = 0; x < w; ++x) {
      uint32_t c = rgb(x, y);
      b.push_back((uint8_t)c);          // blue
      b.push_back((uint8_t)(c >> 8));   // green
      b.push_back((uint8_t)(c >> 16));  // red
    }
    while (b.size() - start < stride) b.push_back(0);
  }
  return b;
}

// Owns the bytes that the resource entries point into. blobs is filled completely before res takes
// data() pointers, so no later push_back can move them, and image points into res, so res must not
// grow after the constructor.
struct Image {
  std::vector<std::vector<uint8_t>> blobs;
  std::vector<QvResource> res;
  QvModuleImage image{};
  Image() {
    blobs.push_back(DialogBytes());
    blobs.push_back(PageBytes(u"Alpha"));
    blobs.push_back(PageBytes(u"Beta"));
    blobs.push_back(PageBytes(u"Gamma"));
    // 8 x 4: left half red, right half blue, bottom row green.
    blobs.push_back(Dib24(8, 4, [](int x, int y) { return y == 3 ? 0x00FF00u : x < 4 ? 0xFF0000u : 0x0000FFu; }));
    // Two 8 x 8 images: a red square inside a white border, then all black.
    blobs.push_back(Dib24(16, 8, [](int x, int y) {
      if (x >= 8) return 0x000000u;
      return x == 0 || y == 0 || x == 7 || y == 7 ? 0xFFFFFFu : 0xFF0000u;
    }));
    blobs.push_back(Dib24(4, 4, [](int, int) { return 0x808080u; }));
    // Types and ids line up with blobs by index: four dialogs, two bitmaps, then the 4 x 4 gray
    // DIB, listed as RT_GROUP_ICON under kIcon.
    const uint32_t types[] = {RT_DIALOG, RT_DIALOG, RT_DIALOG, RT_DIALOG, RT_BITMAP, RT_BITMAP, RT_GROUP_ICON};
    const uint32_t ids[] = {kDialog, kPageA, kPageB, kPageC, kBitmap, kStrip, kIcon};
    for (size_t i = 0; i < blobs.size(); ++i)
      res.push_back(QvResource{types[i], ids[i], blobs[i].data(), (uint32_t)blobs[i].size()});
    static const char16_t title[] = u"Sheet Title";
    // The size 11 counts the UTF-16 units of "Sheet Title", without its terminator.
    res.push_back(QvResource{RT_STRING, kSheetTitle, title, 11});
    image = QvModuleImage{res.data(), (uint32_t)res.size(), nullptr, 0, nullptr};
  }
};

// Reads the tag RecordingProc stored at WM_INITDIALOG. Before that, or when the tag is null, a
// line gets no prefix, as the dialog test's untagged "measure" lines show.
std::string Tag(HWND dlg) {
  const char* t = (const char*)GetWindowLongPtrW(dlg, DWL_USER);
  return t ? std::string(t) + ": " : std::string();
}

}  // namespace

// SetUp and TearDown both clear the hook, so one test's hook never reaches the next.
std::function<bool(HWND, UINT, WPARAM, LPARAM, INT_PTR&)> g_hook;

HMODULE TestModule() {
  // The image is static, so the resource pointers it hands out stay valid as long as the module
  // stays loaded. The lambda runs only once and registers the image before LoadLibraryA looks up
  // its name.
  static Image image;
  static HMODULE m = [] {
    QvPlatformRegisterImage("USERTEST.DLL", &image.image);
    return LoadLibraryA("USERTEST.DLL");
  }();
  return m;
}

std::vector<std::string>& Messages() {
  static std::vector<std::string> m;
  return m;
}

std::string Describe(UINT msg, WPARAM wp, LPARAM lp) {
  // Every field is widened to long long, so both signed and unsigned values print as plain
  // decimals.
  auto n = [](long long v) { return std::to_string(v); };
  switch (msg) {
    case WM_INITDIALOG: return "init";
    case WM_COMMAND: return "command " + n(LOWORD(wp)) + " " + n(HIWORD(wp));
    case WM_NOTIFY: {
      const NMHDR* h = (const NMHDR*)lp;
      return "notify " + n((long long)h->idFrom) + " " + n((int)h->code);
    }
    // The position is cast to short, so it prints with its sign.
    case WM_HSCROLL: return "hscroll " + n(LOWORD(wp)) + " " + n((short)HIWORD(wp));
    case WM_VSCROLL: return "vscroll " + n(LOWORD(wp)) + " " + n((short)HIWORD(wp));
    case WM_MEASUREITEM: {
      const MEASUREITEMSTRUCT* m = (const MEASUREITEMSTRUCT*)lp;
      // The (int) cast makes item id (UINT)-1 print as -1, which the dialog test expects as
      // "measure 1017 -1" for the owner-drawn combo's selection field.
      return "measure " + n(m->CtlID) + " " + n((int)m->itemID);
    }
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT* d = (const DRAWITEMSTRUCT*)lp;
      return "draw " + n(d->CtlID) + " " + n((int)d->itemID) + " " + n(d->itemAction);
    }
    case WM_DELETEITEM: {
      const DELETEITEMSTRUCT* d = (const DELETEITEMSTRUCT*)lp;
      return "delete " + n(d->CtlID) + " " + n((int)d->itemID);
    }
    case WM_HELP: return "help " + n(((const HELPINFO*)lp)->iCtrlId);
    case WM_CONTEXTMENU: return "menu " + n(GetDlgCtrlID((HWND)wp));
    case WM_DESTROY: return "destroy";
  }
  // Messages not listed here give an empty string, which RecordingProc does not record.
  return {};
}

INT_PTR CALLBACK RecordingProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // The tag is stored before Describe runs, so the "init" line itself already carries the prefix.
  if (msg == WM_INITDIALOG) {
    // Pages get their record; dialogs the tag itself.
    HWND parent = GetParent(dlg);
    // A child window with a parent is treated as a property-sheet page. Its lParam points at a
    // PROPSHEETPAGEW, and that structure's own lParam holds the tag.
    bool page = (GetWindowLongW(dlg, GWL_STYLE) & WS_CHILD) && parent;
    const char* tag = page ? (const char*)((const PROPSHEETPAGEW*)lp)->lParam : (const char*)lp;
    SetWindowLongPtrW(dlg, DWL_USER, (LONG_PTR)tag);
  }
  std::string d = Describe(msg, wp, lp);
  if (!d.empty()) Messages().push_back(Tag(dlg) + d);
  INT_PTR r = 0;
  // Each message is recorded before the hook sees it, so even messages the hook swallows appear in
  // Messages().
  if (g_hook && g_hook(dlg, msg, wp, lp, r)) return r;
  // Only top-level dialogs end on an OK or Cancel click. For pages, which are WS_CHILD, this step
  // does not run.
  if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) &&
      !(GetWindowLongW(dlg, GWL_STYLE) & WS_CHILD)) {
    EndDialog(dlg, LOWORD(wp));
    return TRUE;
  }
  // Returning TRUE for WM_INITDIALOG lets the system set the default focus, which is why the
  // edit's EN_SETFOCUS follows "init". Every other message returns FALSE, leaving it to default
  // handling.
  return msg == WM_INITDIALOG;
}

std::vector<std::string> Only(std::initializer_list<const char*> prefixes) {
  std::vector<std::string> out;
  for (const std::string& m : Messages()) {
    std::string body = m;
    // The tag is stripped before matching, so "init" matches "D: init", but the full tagged line
    // is what gets kept.
    size_t colon = m.find(": ");
    if (colon != std::string::npos) body = m.substr(colon + 2);
    for (const char* p : prefixes)
      if (body.rfind(p, 0) == 0) {
        out.push_back(m);
        break;
      }
  }
  return out;
}

std::string Cmd(int id, int code) { return "command " + std::to_string(id) + " " + std::to_string(code); }
std::string Nfy(int id, UINT code) { return "notify " + std::to_string(id) + " " + std::to_string((int)code); }

// Each test starts with a loaded module, an empty script, no recorded lines and no hook.
void UserTest::SetUp() {
  ASSERT_NE(TestModule(), nullptr);
  QvUserReset();
  Messages().clear();
  g_hook = nullptr;
}

void UserTest::TearDown() {
  EXPECT_EQ(QvUserActiveDialog(), nullptr);
  // Fails if a queued scene was never used up, and prints the log to show where the script
  // stopped.
  EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
  g_hook = nullptr;
  QvUserReset();
}

}  // namespace ut
