// The Watermark dialog and its preset dialog through scripted sessions on the Layout page:
// what the store and the device mode hold afterwards, and what the preview draws where.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/devmode.h"
#include "settings/bmpread.h"
#include "tests/support/bmpcorpus.h"
#include "tests/support/ppm.h"
#include "ui/uidata.h"
#include "tests/support/uisheet.h"

namespace {
using namespace qvtest;
using qvtest::BmpSpec;

// A BMP file of w x h pixels, black on its left quarter, white elsewhere, 1 bit per pixel.
std::string BlackAndWhite(int w, int h) {
  BmpSpec b;
  b.width = w;
  b.height = h;
  b.bits = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.pixels.push_back(x < w / 4 ? kBmpBlack : kBmpWhite);
  return MakeBmp(b);
}

typedef WORD (*OpenTagFn)(HANDLE*, LPCSTR, LPCSTR);
typedef void (*CloseTagFn)(HANDLE);
typedef WORD (*GetSubIdFn)(HANDLE, PWORD, WORD);
typedef WORD (*GetSubNameFn)(HANDLE, WORD, LPSTR, WORD);
typedef WORD (*GetSubstanceFn)(HANDLE, WORD, LPVOID, WORD, WORD);
typedef void (*SubInsertFn)(HANDLE, LPCVOID, LPCSTR, WORD, WORD);
typedef void (*SubDeleteFn)(HANDLE, WORD, WORD);
typedef WORD (*SubChangeFn)(HANDLE, WORD, LPCVOID, WORD, WORD);

constexpr char kChooseFile[] = "click 15505\nclick 15535\n";
constexpr char kOpenFile[] = "openfile \"C:\\\\marks\\\\w.bmp\"\n";
const std::string kOpenFileScene = kOpenFile;

class Stamp : public Sheet {
 protected:
  void SetUp() override {
    Sheet::SetUp();
    Install(1);
    dir_ = InstallTagLibrary();
    const StampMark d = TextRecord("DRAFT", 30);
    Store([&](HANDLE s) { insert_(s, &d, "Draft", sizeof d, 1); });
    draft_ = IdOf("Draft");
    ASSERT_NE(draft_, 0xFFFF);
  }
  // A text record of size 50.
  static StampMark TextRecord(const char* text, WORD density) {
    StampMark r{};
    r.wKind = 1;
    r.wDensity = density;
    r.sSize = 50;
    std::strcpy(r.szText, text);
    return r;
  }
  template <class F> void Store(F f) { StoreIn(dir_, [&](HANDLE s, auto) { f(s); }); }
  // f(store, open) with the store of the library of a folder, and a function that opens
  // another handle of it (closed after f).
  template <class F> void StoreIn(const std::string& dir, F f) {
    HMODULE lib = LoadLibraryA((dir + "\\QVTAGLIB.DLL").c_str());
    ASSERT_NE(lib, nullptr);
    auto open = (OpenTagFn)GetProcAddress(lib, "QVTAGOpenTag");
    auto close = (CloseTagFn)GetProcAddress(lib, "QVTAGCloseTag");
    ids_ = (GetSubIdFn)GetProcAddress(lib, "QVTAGGetSubID");
    name_of_ = (GetSubNameFn)GetProcAddress(lib, "QVTAGGetSubName");
    get_ = (GetSubstanceFn)GetProcAddress(lib, "QVTAGGetSubstance");
    insert_ = (SubInsertFn)GetProcAddress(lib, "QVTAGSubInsert");
    delete_ = (SubDeleteFn)GetProcAddress(lib, "QVTAGSubDelete");
    change_ = (SubChangeFn)GetProcAddress(lib, "QVTAGSubChange");
    std::vector<HANDLE> more;
    auto another = [&]() {
      HANDLE h = nullptr;
      EXPECT_EQ(open(&h, (dir + "\\QVPSTMPE.DAT").c_str(), (dir + "\\QVPUSE%d.STM").c_str()), 1);
      more.push_back(h);
      return h;
    };
    HANDLE s = nullptr;
    ASSERT_EQ(open(&s, (dir + "\\QVPSTMPE.DAT").c_str(), (dir + "\\QVPUSE%d.STM").c_str()), 1);
    f(s, another);
    for (HANDLE h : more) close(h);
    close(s);
    FreeLibrary(lib);
  }
  // The id a store handle lists under a name, 0xFFFF for none.
  WORD IdIn(HANDLE s, const char* name) {
    WORD list[64] = {}, found = 0xFFFF;
    const WORD n = ids_(s, nullptr, 1);
    if (n > 64) return found;
    ids_(s, list, 1);
    for (WORD i = 0; i < n; ++i) {
      char got[260] = {};
      name_of_(s, list[i], got, 1);
      if (std::strcmp(got, name) == 0) found = list[i];
    }
    return found;
  }
  // The id stored under a name, 0xFFFF for none.
  WORD IdOf(const char* name) {
    WORD found = 0xFFFF;
    Store([&](HANDLE s) {
      WORD list[40] = {};
      WORD n = ids_(s, list, 1);
      for (WORD i = 0; i < n && i < 40; ++i) {
        char got[260] = {};
        name_of_(s, list[i], got, 1);
        if (std::strcmp(got, name) == 0) found = list[i];
      }
    });
    return found;
  }
  StampMark Record(WORD id) {
    StampMark r{};
    Store([&](HANDLE s) { EXPECT_EQ(get_(s, id, &r, sizeof r, 1), 1); });
    return r;
  }
  // Plays a session that opens the Watermark dialog from the Layout page; the device mode
  // the sheet hands back.
  Devmode Play(const std::string& watermark, const std::string& more = "") {
    Devmode in = Current();
    QVPrivate(&in.dm)->wStampFlags |= 0x100;
    QVPrivate(&in.dm)->stamp.wId = draft_;
    std::string script = "dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\n" + watermark + more;
    EXPECT_EQ(QvUserScript(script.c_str()), 0) << script;
    Devmode out;
    EXPECT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
    return out;
  }

  // What the preview control showed when the actions had run (its last painting), and the
  // working bitmap's colour table then.
  struct Seen {
    std::string drawing;
    std::vector<RGBQUAD> table;
    std::vector<BYTE> rows;  // the working bitmap's pixels
    DWORD reason = 0;        // why the record's bitmap was not read
    RECT box{};
  };
  // after: scenes (a file to open, message boxes) played during the actions.
  Seen Preview(const std::string& actions, bool landscape = false, const std::string& after = "") {
    Devmode in = Current();
    PrivateDevmode* p = QVPrivate(&in.dm);
    p->wStampFlags |= 0x100;
    p->stamp.wId = draft_;
    if (landscape) in.dm.dmOrientation = DMORIENT_LANDSCAPE;
    std::string script = "dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\n" + actions;
    EXPECT_EQ(QvUserScript(script.c_str()), 0) << script;
    static Seen seen;
    seen = Seen{};
    QvUserCall(
        [](HWND dlg, void*) {
          HWND box = GetDlgItem(dlg, 15500);
          seen.drawing = QvUserDrawing(box);
          GetClientRect(box, &seen.box);
          auto* ui = (UiData*)GetWindowLongPtrW(dlg, GWL_USERDATA);
          if (ui && ui->pStampWork) {
            const auto* bi = (const BITMAPINFOHEADER*)ui->pStampWork;
            const auto* t = (const RGBQUAD*)(ui->pStampWork + bi->biSize);
            seen.table.assign(t, t + bi->biClrUsed);
            const BYTE* rows = (const BYTE*)(t + bi->biClrUsed);
            seen.rows.assign(rows, (const BYTE*)ui->pStampWork + ui->dwStampWorkSize);
          }
          if (ui) seen.reason = ui->dwStampReason;
        },
        nullptr);
    QvUserEscape();
    EXPECT_EQ(QvUserScript(after.c_str()), 0) << after;
    Devmode out;
    EXPECT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
    return seen;
  }

  // The shared file with the defaults record (red) and the predefined bitmap "Logo" (id 40,
  // the driver's "logo.bmp" behind the page, density 50), and that bitmap, black on its left
  // quarter.
  void PredefinedLogo() {
    std::string shared = "QVTS";
    auto entry = [&](WORD id, const char* name, const StampMark& m) {
      shared.append((const char*)&id, 2);
      const WORD flags = 1;
      shared.append((const char*)&flags, 2);
      std::string n(260, '\0');
      n.replace(0, std::strlen(name), name);
      shared += n;
      shared.append((const char*)&m, sizeof m);
    };
    const WORD count = 2;
    shared.append((const char*)&count, 2);
    StampMark d{};
    d.dwColor = 0x0000FF;
    entry(0, "(Default)", d);
    StampMark logo{};
    logo.wKind = 0;
    logo.wFlags = 3;
    std::strcpy(logo.szText, "logo.bmp");
    logo.wDensity = 50;
    logo.sSize = 50;
    entry(40, "Logo", logo);
    WriteFile(HostPath((dir_ + "\\QVPSTMPE.DAT").c_str()), shared);
    WriteFile(HostPath((dir_ + "\\logo.bmp").c_str()), BlackAndWhite(1000, 500));
  }

  std::string dir_;
  WORD draft_ = 0;
  GetSubIdFn ids_ = nullptr;
  GetSubNameFn name_of_ = nullptr;
  GetSubstanceFn get_ = nullptr;
  SubInsertFn insert_ = nullptr;
  SubDeleteFn delete_ = nullptr;
  SubChangeFn change_ = nullptr;
};

TEST_F(Stamp, OkWritesTheEditedRecordUnderItsIdAndIntoTheDeviceMode) {
  Devmode out = Play("type 15515 \"TOP SECRET\"\nslide 15510 60\npick 15512 2\nclick ok\n");
  StampMark r = Record(draft_);
  EXPECT_STREQ(r.szText, "TOP SECRET") << QvUserLog();
  EXPECT_EQ(r.wDensity, 60);
  EXPECT_EQ(r.wPosition, 2);
  const StampMark& d = QVPrivate(&out.dm)->stamp;
  EXPECT_STREQ(d.szText, "TOP SECRET");
  EXPECT_EQ(d.sAngle, 0) << "a corner position sets the angle to 0";
}

TEST_F(Stamp, CancelLeavesTheStoreAndTheRecord) {
  Devmode out = Play("type 15515 \"CHANGED\"\nslide 15528 90\nescape\n");
  EXPECT_STREQ(Record(draft_).szText, "DRAFT");
  EXPECT_EQ(Record(draft_).sSize, 50);
  EXPECT_STRNE(QVPrivate(&out.dm)->stamp.szText, "CHANGED");
}

TEST_F(Stamp, AnEmptyTextIsRefusedAndTheDialogStays) {
  Play("type 15515 \"\"\nclick ok\nescape\n", "messagebox \"Please enter text\" ok\n");
  QvMessageBoxRecord m{};
  ASSERT_TRUE(QvUserMessageBoxAt(0, &m));
  EXPECT_STREQ(m.text, "Please enter text to be printed as watermark.");
  EXPECT_STREQ(Record(draft_).szText, "DRAFT");
}

TEST_F(Stamp, PresetsSaveOverwriteAndDelete) {
  // A new name: inserted with the text the user typed.
  Play("type 15515 \"MINE\"\nclick 15521\nclick cancel\n"
       "dialog \"Watermark New/Delete\"\ntype 15601 \"Mine\"\nclick 15602\n");
  const WORD mine = IdOf("Mine");
  ASSERT_NE(mine, 0xFFFF);
  EXPECT_STREQ(Record(mine).szText, "MINE");
  EXPECT_EQ(Record(mine).wKind, 1);
  // An existing name, asked and overwritten.
  Play("type 15515 \"OVER\"\nclick 15521\nclick cancel\n"
       "dialog \"Watermark New/Delete\"\ntype 15601 \"Mine\"\nclick 15602\n",
       "messagebox \"already exists\" ok\n");
  EXPECT_STREQ(Record(mine).szText, "OVER");
  // The name compared case by case: "mine" is not found, "Draft" is deleted.
  Play("click 15521\nclick cancel\n"
       "dialog \"Watermark New/Delete\"\ntype 15601 \"mine\"\nclick 15603\ntype 15601 \"Draft\"\nclick 15603\nclick cancel\n",
       "messagebox \"Cannot find\" ok\nmessagebox \"delete?\" ok\n");
  EXPECT_EQ(IdOf("Draft"), 0xFFFF);
  EXPECT_NE(IdOf("Mine"), 0xFFFF);
}

// A predefined bitmap in use written over a user record: the copy is a user record of the
// driver's file by its full path, without the driver-supplied bit, so that a file chosen for it
// later is the one the device mode prints.
TEST_F(Stamp, APredefinedBitmapOverwritesAUserRecordAsAUserRecord) {
  PredefinedLogo();
  Play("pick 15502 \"Logo\"\nclick 15521\nclick cancel\n"
       "dialog \"Watermark New/Delete\"\ntype 15601 \"Draft\"\nclick 15602\n",
       "messagebox \"already exists\" ok\n");
  const StampMark copy = Record(draft_);
  EXPECT_EQ(copy.wKind, 0);
  EXPECT_EQ(copy.wFlags & 2, 0);
  const std::string logo = dir_ + "\\logo.bmp";
  EXPECT_STREQ(copy.szText, logo.c_str());
  const std::string file = HostPath("C:\\marks\\w.bmp");
  std::filesystem::create_directories(file.substr(0, file.rfind('/')));
  WriteFile(file, BlackAndWhite(40, 20));
  Devmode out = Play("pick 15502 \"Draft\"\nclick 15535\nclick ok\n", kOpenFileScene);
  EXPECT_STREQ(QVPrivate(&out.dm)->szStampBitmap, "C:\\marks\\w.bmp") << "the file chosen prints";
  EXPECT_STREQ(Record(draft_).szText, "C:\\marks\\w.bmp");
}

// "Default" gives the driver's default watermark (its default device mode's record) and keeps
// the record's kind, text and driver-supplied bit; the predefined record in the store is never
// rewritten by the document's edit, which the device mode keeps with the driver's bitmap.
TEST_F(Stamp, DefaultGivesTheDriversWatermarkAndPredefinedRecordsStayInTheStore) {
  PredefinedLogo();
  const std::string shared = ReadFile(HostPath((dir_ + "\\QVPSTMPE.DAT").c_str()));
  const Devmode def = Current();
  const StampMark driver = QVPrivate(&def.dm)->stamp;
  const std::string logo = dir_ + "\\logo.bmp";
  struct Case {
    const char* name;
    const char* actions;
    WORD kind, flags, density, size;
    SHORT angle;
    const char* text;
    const char* bitmap;  // the path printed, nullptr for a text
  } cases[] = {
      {"a user text", "slide 15510 70\nslide 15528 90\npick 15512 2\nclick 10000\nclick ok\n", 1, 1, 20, 50, 25,
       "DRAFT", nullptr},
      {"a predefined bitmap", "pick 15502 \"Logo\"\nslide 15510 70\nslide 15528 10\nclick 10000\nclick ok\n", 0, 3, 20,
       50, 25, "logo.bmp", logo.c_str()},
      {"a predefined bitmap edited", "pick 15502 \"Logo\"\nslide 15510 70\nclick 15531\nclick 15530\nclick ok\n", 0, 2,
       70, 50, 0, "logo.bmp", logo.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Devmode out = Play(c.actions);
    const PrivateDevmode& p = *QVPrivate(&out.dm);
    EXPECT_EQ(p.stamp.wKind, c.kind);
    EXPECT_EQ(p.stamp.wFlags, c.flags);
    EXPECT_EQ(p.stamp.wDensity, c.density);
    EXPECT_EQ(p.stamp.sSize, c.size);
    EXPECT_EQ(p.stamp.sAngle, c.angle);
    EXPECT_EQ(p.stamp.wPosition, 0);
    if (c.kind == 1) {
      EXPECT_EQ(p.stamp.wFontId, driver.wFontId);
    }
    EXPECT_STREQ(p.stamp.szText, c.text);
    if (c.bitmap) {
      EXPECT_STREQ(p.szStampBitmap, c.bitmap);
    }
    EXPECT_EQ(ReadFile(HostPath((dir_ + "\\QVPSTMPE.DAT").c_str())), shared) << "the predefined records as shipped";
  }
  EXPECT_EQ(driver.wDensity, 20);
  EXPECT_EQ(driver.sSize, 50);
}

// The document's edit of a predefined record stays the document's: the Layout page and the
// Watermark dialog opened again show it, while the store keeps the shipped record.
TEST_F(Stamp, APredefinedRecordsEditStaysWithTheDocument) {
  PredefinedLogo();
  Devmode in = Current();
  QVPrivate(&in.dm)->wStampFlags |= 0x100;
  ASSERT_EQ(QvUserScript("dialog\npage \"Layout\"\nclick 10715\nclick 10715\nclick ok\n"
                         "dialog \"Watermark\"\npick 15502 \"Logo\"\nslide 15510 70\nslide 15528 30\nclick ok\n"
                         "dialog \"Watermark\"\nclick ok\n"),
            0);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
  const StampMark& r = QVPrivate(&out.dm)->stamp;
  EXPECT_EQ(r.wId, 40);
  EXPECT_EQ(r.wDensity, 70);
  EXPECT_EQ(r.sSize, 30);
  EXPECT_STREQ(r.szText, "logo.bmp");
  EXPECT_EQ(Record(40).wDensity, 50);
  EXPECT_EQ(Record(40).sSize, 50);
}

// The device mode prints the bitmap its record names: checking "Watermark" takes the record's
// file, not one an earlier device mode held.
TEST_F(Stamp, CheckingWatermarkTakesTheRecordsBitmap) {
  StampMark wide{};
  wide.wKind = 0;
  wide.sSize = 50;
  wide.wDensity = 100;
  std::strcpy(wide.szText, "C:\\marks\\wide.bmp");
  Store([&](HANDLE s) { insert_(s, &wide, "Wide", sizeof wide, 1); });
  Devmode in = Current();
  PrivateDevmode* p = QVPrivate(&in.dm);
  p->wStampFlags = 0;
  p->stamp = wide;
  p->stamp.wId = IdOf("Wide");
  std::strcpy(p->szStampBitmap, "C:\\marks\\tall.bmp");
  ASSERT_EQ(QvUserScript("dialog\npage \"Layout\"\nclick 10714\nclick ok\n"), 0);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QVPrivate(&out.dm)->wStampFlags & 0x100, 0x100);
  EXPECT_STREQ(QVPrivate(&out.dm)->szStampBitmap, "C:\\marks\\wide.bmp");
}

// A corner position has no angle: the angle's up-down is disabled with its edit, and the angle
// stays 0.
TEST_F(Stamp, ACornerTakesNoAngleFromTheUpDown) {
  Devmode in = Current();
  QVPrivate(&in.dm)->wStampFlags |= 0x100;
  QVPrivate(&in.dm)->stamp.wId = draft_;
  ASSERT_EQ(QvUserScript("dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\n"
                         "pick 15512 2\nspin 15518 30\nclick ok\n"),
            0);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 1) << QvUserLog();
  EXPECT_EQ(QVPrivate(&out.dm)->stamp.wPosition, 2);
  EXPECT_EQ(QVPrivate(&out.dm)->stamp.sAngle, 0);
  EXPECT_EQ(Record(draft_).sAngle, 0);
}

// Whatever is typed into the angle edit, the dialog stays and, once the edit is left, shows the
// angle that prints: a key that makes the text no whole number of -180..180 is dropped, the
// angle taken until then stays (30 before the typing), and nothing loops undoing.
TEST_F(Stamp, TheAngleEditShowsTheAngleThatPrints) {
  const struct {
    const char* typed;
    int angle;
  } cases[] = {{"90", 90},   {"-180", -180},    {"180", 180},     {"181", 18}, {"-181", -18}, {"12345678", 123},
               {"-214748", -21}, {"1e2", 12}, {"abc", 30},      {"", 30},    {"-", 30},     {"0", 0},
               {" 5", 30},   {"9999", 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    static char shown[16];
    shown[0] = 0;
    Devmode in = Current();
    QVPrivate(&in.dm)->wStampFlags |= 0x100;
    QVPrivate(&in.dm)->stamp.wId = draft_;
    ASSERT_EQ(QvUserScript((std::string("dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\n"
                                        "type 15517 \"30\"\ntype 15517 \"") + c.typed + "\"\nclick 15530\n").c_str()),
              0);
    QvUserCall(
        [](HWND dlg, void*) {
          WCHAR w[16] = {};
          GetDlgItemTextW(dlg, 15517, w, 16);
          for (int i = 0; i < 15 && w[i]; ++i) shown[i] = (char)w[i], shown[i + 1] = 0;
        },
        nullptr);
    QvUserClick(IDOK);
    Devmode out;
    ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
    EXPECT_EQ(QVPrivate(&out.dm)->stamp.sAngle, c.angle);
    EXPECT_EQ(std::string(shown), std::to_string(c.angle)) << "what the edit shows after leaving it";
  }
}

// The enabled states outlast the showing of the text controls: the angle of a record in a corner
// stays disabled, and Bold follows the family, after a choice and after the Preset dialog.
TEST_F(Stamp, SetUpKeepsTheAngleAndStyleStates) {
  StampMark c{};
  c.wKind = 1;
  c.wDensity = 30;
  c.sSize = 50;
  c.wPosition = 1;
  std::strcpy(c.szText, "CORNER");
  Store([&](HANDLE s) { insert_(s, &c, "Corner", sizeof c, 1); });
  struct State {
    BOOL angle, bold, boldAllowed;
  };
  static State seen[2];
  auto look = [](HWND dlg, void* at) {
    State& st = seen[(intptr_t)at];
    st.angle = IsWindowEnabled(GetDlgItem(dlg, 15517));
    st.bold = IsWindowEnabled(GetDlgItem(dlg, 15519));
    auto* ui = (UiData*)GetWindowLongPtrW(dlg, GWL_USERDATA);
    st.boldAllowed = ui && ui->sDevFontPos >= 0 && ui->pDevFont[ui->sDevFontPos].lBold;
  };
  Devmode in = Current();
  QVPrivate(&in.dm)->wStampFlags |= 0x100;
  ASSERT_EQ(QvUserScript("dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\n"
                         "pick 15502 \"Corner\"\n"), 0);
  QvUserCall(look, (void*)0);
  QvUserClick(15521);
  QvUserCall(look, (void*)1);
  QvUserEscape();
  ASSERT_EQ(QvUserScript("dialog \"Watermark New/Delete\"\nclick cancel\n"), 0);
  Devmode out;
  EXPECT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
  for (const State& st : seen) {
    EXPECT_FALSE(st.angle) << "a corner has no angle";
    EXPECT_EQ(st.bold, st.boldAllowed);
  }
}

// The preview box is 165 x 178 pixels. A4 (2100 x 2970) portrait is 70 % as wide as long:
// the text preview's sheet is 112 x 160, centred, and its inside 110 x 158 from (27, 10). The
// record is "DRAFT" in the default font, black, density 30, size 50: a font 15 wide and 26 high.
TEST_F(Stamp, TextPreviewDrawsTheSheetAndTheTextAtItsPlace) {
  struct Case {
    const char* name;
    std::string actions;
    bool landscape;
    const char* sheet;
    const char* text;  // a part of the text line, or nullptr for none
  } cases[] = {
      {"centre", "", false, "rectangle 26,9,138,169 ", "text 44,76 \"DRAFT\" font \"\" 26 color #B3B3B3 on #FFFFFF"},
      {"turned 45 degrees about its middle", "type 15517 \"45\"\n", false, "rectangle 26,9,138,169 ", "text 45,106 "},
      {"turned -30 degrees", "type 15517 \"-30\"\n", false, "rectangle 26,9,138,169 ", "text 55,59 "},
      {"top right", "pick 15512 2\n", false, "rectangle 26,9,138,169 ", "text 62,10 "},
      // Corner offsets are percent of half the sheet over 50: 10 x 55 / 50 and -20 x 79 / 50.
      {"bottom left, offset", "pick 15512 3\nslide 15524 10\nslide 15526 -20\n", false, "rectangle 26,9,138,169 ",
       "text 38,111 "},
      {"density 60", "slide 15510 60\n", false, "rectangle 26,9,138,169 ", "color #666666"},
      {"empty text: the sheet only", "type 15515 \"\"\n", false, "rectangle 26,9,138,169 ", nullptr},
      // Landscape: 148 wide and 103 high.
      {"landscape", "", true, "rectangle 8,37,156,140 ", "\"DRAFT\""},
  };
  for (const Case& c : cases) {
    Seen s = Preview(c.actions, c.landscape);
    ASSERT_EQ(s.box.right, 165) << c.name;
    ASSERT_EQ(s.box.bottom, 178) << c.name;
    EXPECT_NE(s.drawing.find("rectangle 0,0,165,178 black pen white brush"), std::string::npos) << c.name;
    EXPECT_NE(s.drawing.find(c.sheet), std::string::npos) << c.name << "\n" << s.drawing;
    if (c.text) EXPECT_NE(s.drawing.find(c.text), std::string::npos) << c.name << "\n" << s.drawing;
    else EXPECT_EQ(s.drawing.find("text "), std::string::npos) << c.name << "\n" << s.drawing;
  }
}


// The bitmap preview fits the sheet its own way: 113 x 160 in portrait, inside 111 x 158 from
// (27, 10). The bitmap is sized as the spool side sizes it on the page: its longer side is the
// size (50 %) of the sheet's shorter side, 55 pixels; twice as wide as high, 55 x 27.
TEST_F(Stamp, BitmapPreviewDrawsTheReducedBitmapAtItsPlace) {
  const std::string file = HostPath("C:\\marks\\w.bmp");
  std::filesystem::create_directories(file.substr(0, file.rfind('/')));
  struct Case {
    const char* name;
    int w, h;
    std::string actions;
    bool landscape;
    const char* sheet;
    const char* dib;
  } cases[] = {
      {"halved three times", 1000, 500, "", false, "rectangle 26,9,139,169 ", "dib 55,75,110,102 from 125x62 "},
      {"a multiple of 16 to 128", 1024, 512, "", false, "rectangle 26,9,139,169 ", "dib 55,75,110,102 from 128x64 "},
      {"bottom right", 1000, 500, "pick 15512 4\n", false, "rectangle 26,9,139,169 ", "dib 83,141,138,168 from 125x62 "},
      // Its longer side across the sheet's longer side: 55 high, 27 wide.
      {"twice as high as wide", 500, 1000, "", false, "rectangle 26,9,139,169 ", "dib 69,61,96,116 from 62x125 "},
      // Landscape: 149 wide and 105 high, inside 147 x 103; the bitmap 51 x 25.
      {"landscape", 1000, 500, "", true, "rectangle 8,36,157,141 ", "dib 57,76,108,101 from 125x62 "},
  };
  for (const Case& c : cases) {
    WriteFile(file, BlackAndWhite(c.w, c.h));
    Seen s = Preview(kChooseFile + c.actions, c.landscape, kOpenFile);
    EXPECT_NE(s.drawing.find(c.sheet), std::string::npos) << c.name << "\n" << s.drawing;
    EXPECT_NE(s.drawing.find(c.dib), std::string::npos) << c.name << "\n" << s.drawing;
  }
}

// A small run-length file that declares 8000 x 8000 pixels is shown at the preview's size,
// read at that size.
TEST_F(Stamp, AHugeDeclaredBitmapIsReadAtThePreviewsSize) {
  const std::string file = HostPath("C:\\marks\\w.bmp");
  std::filesystem::create_directories(file.substr(0, file.rfind('/')));
  WriteFile(file, qvtest::BmpDeclaredRle(8000));
  Seen s = Preview(kChooseFile, false, kOpenFile);
  EXPECT_NE(s.drawing.find(" from 128x128 "), std::string::npos) << s.drawing;
}

// A file the reader refuses is refused when it is picked, in a message box that gives the
// reason and names the file; the file picked before stays the record's, its preview shown.
TEST_F(Stamp, ABadBitmapFileIsRefusedWithItsReasonAndThePreviousStays) {
  const std::string file = HostPath("C:\\marks\\w.bmp");
  std::filesystem::create_directories(file.substr(0, file.rfind('/')));
  const std::string good = BlackAndWhite(40, 20);
  WriteFile(HostPath("C:\\marks\\good.bmp"), good);
  std::string zeroWidth = good;
  zeroWidth[18] = zeroWidth[19] = zeroWidth[20] = zeroWidth[21] = 0;
  const struct {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {good.substr(0, 13), "cannot be opened"},
      {"XY" + good.substr(2), "not a bitmap"},
      {good.substr(0, good.size() - 1), "not a bitmap"},
      {zeroWidth, "not a bitmap"},
      {std::string(QV_BMP_MAX_FILE + 1, 'B').replace(1, 1, "M"), "too large"},
  };
  int boxes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    WriteFile(file, c.bytes);
    const std::string pick = std::string("openfile \"C:\\\\marks\\\\good.bmp\"\n") + kOpenFile +
                             "messagebox \"" + c.reason + "\" ok\n";
    Seen s = Preview(kChooseFile + std::string("click 15535\n"), false, pick);
    QvMessageBoxRecord m{};
    ASSERT_EQ(QvUserMessageBoxCount(), ++boxes) << QvUserLog();
    ASSERT_TRUE(QvUserMessageBoxAt(boxes - 1, &m));
    EXPECT_STREQ(m.caption, "ERROR!");
    EXPECT_NE(std::string(m.text).find(c.reason), std::string::npos) << m.text;
    EXPECT_NE(std::string(m.text).find("C:\\marks\\w.bmp"), std::string::npos) << m.text;
    EXPECT_NE(s.drawing.find("rectangle 26,9,139,169 "), std::string::npos) << s.drawing;
    EXPECT_NE(s.drawing.find("dib "), std::string::npos) << "the bitmap picked before\n" << s.drawing;
  }
  // A record that names such a file shows the sheet alone, without a message.
  StampMark bad{};
  bad.wKind = 0;
  bad.sSize = 50;
  std::strcpy(bad.szText, "C:\\marks\\w.bmp");
  Store([&](HANDLE st) { insert_(st, &bad, "Bad", sizeof bad, 1); });
  for (const auto& c : cases) {
    WriteFile(file, c.bytes);
    Seen s = Preview("pick 15502 \"Bad\"\n");
    EXPECT_EQ(QvUserMessageBoxCount(), boxes) << QvUserLog();
    EXPECT_NE(s.drawing.find("rectangle 26,9,139,169 "), std::string::npos) << s.drawing;
    EXPECT_EQ(s.drawing.find("dib "), std::string::npos) << c.bytes.size() << "\n" << s.drawing;
  }
  // OK keeps the file picked before.
  WriteFile(file, "XY");
  Devmode out = Play(kChooseFile + std::string("click 15535\nclick ok\n"),
                     std::string("openfile \"C:\\\\marks\\\\good.bmp\"\n") + kOpenFile + "messagebox \"not a bitmap\" ok\n");
  EXPECT_STREQ(QVPrivate(&out.dm)->stamp.szText, "C:\\marks\\good.bmp");
  EXPECT_STREQ(QVPrivate(&out.dm)->szStampBitmap, "C:\\marks\\good.bmp");
}

// Every BMP kind of one picture that current programs write previews the same reduced bitmap;
// a file that cannot be read leaves the reason the dialog can name.
TEST_F(Stamp, EveryBitmapKindPreviewsTheSamePicture) {
  const std::string file = HostPath("C:\\marks\\w.bmp");
  std::filesystem::create_directories(file.substr(0, file.rfind('/')));
  auto picture = [](int bits, int compression, int header, bool topDown, int table = -1) {
    BmpSpec b;
    b.header = header == 52 || header == 56 ? header : 0;
    b.table = table;
    b.width = 64;
    b.height = 32;
    b.bits = bits;
    b.compression = compression;
    b.os2 = header == 12;
    b.v4 = header == 108;
    b.v5 = header == 124;
    b.topDown = topDown;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) b.pixels.push_back(x < 16 || y < 8 ? kBmpBlack : kBmpWhite);
    if (bits == 32 && compression == 3) b = BmpWithAlpha(b);
    return MakeBmp(b);
  };
  struct Kind {
    const char* name;
    std::string bytes;
  } kinds[] = {
      {"40-byte header, 24 bits", picture(24, 0, 40, false)},
      {"124-byte header, 24 bits", picture(24, 0, 124, false)},
      {"124-byte header, 32 bits, alpha, top-down", picture(32, 3, 124, true)},
      {"124-byte header, 8 bits run-length", picture(8, 1, 124, false)},
      {"124-byte header, 1 bit, top-down", picture(1, 0, 124, true)},
      {"108-byte header, 16 bits, bit fields", picture(16, 3, 108, false)},
      {"40-byte header, 4 bits run-length", picture(4, 2, 40, false)},
      {"12-byte header, 8 bits", picture(8, 0, 12, false)},
      {"40-byte header, 16 bits, bit fields, a colour table", picture(16, 3, 40, false, 16)},
      {"52-byte header, 16 bits, bit fields", picture(16, 3, 52, false)},
      {"56-byte header, 32 bits, alpha, top-down", picture(32, 3, 56, true)},
  };
  Seen first;
  for (const Kind& k : kinds) {
    WriteFile(file, k.bytes);
    Seen s = Preview(kChooseFile, false, kOpenFile);
    EXPECT_EQ(s.reason, (DWORD)QV_BMPR_NONE) << k.name;
    ASSERT_NE(s.drawing.find("dib "), std::string::npos) << k.name << "\n" << s.drawing;
    ASSERT_FALSE(s.rows.empty()) << k.name;
    if (first.rows.empty()) first = s;
    EXPECT_EQ(s.drawing, first.drawing) << k.name;
    EXPECT_EQ(s.rows, first.rows) << k.name;
    ASSERT_EQ(s.table.size(), first.table.size()) << k.name;
    for (size_t i = 0; i < s.table.size(); ++i)
      EXPECT_EQ(std::memcmp(&s.table[i], &first.table[i], sizeof(RGBQUAD)), 0) << k.name << " " << i;
  }
  std::string v3 = kinds[0].bytes;
  v3[14] = 60;
  // A file that cannot be read is refused when it is picked, with its reason.
  const struct {
    std::string bytes;
    DWORD reason;
    const char* said;
  } bad[] = {{v3, QV_BMPR_HEADER, "not a bitmap"},
             {kinds[1].bytes.substr(0, kinds[1].bytes.size() - 9), QV_BMPR_SHORT, "cut short"},
             {"GIF89a" + std::string(100, '\0'), QV_BMPR_NOT_BMP, "not a bitmap"},
             {std::string(QV_BMP_MAX_FILE + 1, 'B').replace(1, 1, "M"), QV_BMPR_TOO_LARGE, "too large"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(QVBitmapReasonText(b.reason));
    WriteFile(file, b.bytes);
    const int boxes = QvUserMessageBoxCount();
    Seen s = Preview(kChooseFile, false, kOpenFile + std::string("messagebox \"") + b.said + "\" ok\n");
    QvMessageBoxRecord m{};
    ASSERT_EQ(QvUserMessageBoxCount(), boxes + 1) << QvUserLog();
    ASSERT_TRUE(QvUserMessageBoxAt(boxes, &m));
    EXPECT_NE(std::string(m.text).find(b.said), std::string::npos) << m.text;
    EXPECT_EQ(s.drawing.find("dib "), std::string::npos);
  }
}

// A predefined black-on-white bitmap takes the defaults record's colour (red) on white, and
// its density: at 50 the red becomes 255, 128, 128.
TEST_F(Stamp, PredefinedBitmapIsRecolouredAndTinted) {
  PredefinedLogo();
  Seen s = Preview("pick 15502 \"Logo\"\n");
  EXPECT_NE(s.drawing.find("dib 55,75,110,102 from 125x62 "), std::string::npos) << s.drawing;
  ASSERT_EQ(s.table.size(), 2u);
  EXPECT_EQ(s.table[0].rgbRed, 255);
  EXPECT_EQ(s.table[0].rgbGreen, 128);
  EXPECT_EQ(s.table[0].rgbBlue, 128);
  EXPECT_EQ(s.table[1].rgbRed + s.table[1].rgbGreen + s.table[1].rgbBlue, 3 * 255);
}

// After the Preset dialog the Watermark dialog shows the record then in use with its own
// choices. Saving the record in use under a new name keeps it in use, and the new record holds
// what it showed. Deleting it makes record 1, the predefined "Confidential", current; OK leaves
// the predefined records in the store as they were.
TEST_F(Stamp, AfterThePresetDialogTheRecordInUseIsShown) {
  PredefinedLogo();
  struct Shown {
    WORD id, kind;
    BOOL text, bitmap, file;
    char edit[260], record[260];
  };
  struct Case {
    const char* name;
    const char* pick;    // the record chosen first
    const char* preset;  // the Preset dialog's actions and scenes
    WORD id, kind;
    BOOL text, file;
    BOOL ok;  // ended with OK, else Cancel
  } cases[] = {
      {"the record in use saved under a new name", "Draft", "dialog \"Watermark New/Delete\"\ntype 15601 \"Mine\"\nclick 15602\n",
       draft_, 1, TRUE, FALSE, FALSE},
      {"a predefined bitmap in use saved under a new name", "Logo",
       "dialog \"Watermark New/Delete\"\ntype 15601 \"Copy\"\nclick 15602\n", 40, 0, FALSE, FALSE, TRUE},
      {"the record in use deleted", "Draft",
       "dialog \"Watermark New/Delete\"\ntype 15601 \"Draft\"\nclick 15603\nclick cancel\nmessagebox \"delete?\" ok\n", 1,
       1, TRUE, FALSE, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Devmode in = Current();
    QVPrivate(&in.dm)->wStampFlags |= 0x100;
    ASSERT_EQ(QvUserScript(("dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\n"
                            "pick 15502 \"" + std::string(c.pick) + "\"\nclick 15521\n").c_str()), 0);
    static Shown shown;
    shown = Shown{};
    QvUserCall(
        [](HWND dlg, void*) {
          if (auto* ui = (UiData*)GetWindowLongPtrW(dlg, GWL_USERDATA)) {
            const StampMark& s = QVPrivate(ui->pDevmode)->stamp;
            shown.id = s.wId;
            shown.kind = s.wKind;
            std::memcpy(shown.record, s.szText, sizeof shown.record);
          }
          shown.text = IsWindowEnabled(GetDlgItem(dlg, 15504));
          shown.bitmap = IsDlgButtonChecked(dlg, 15505) == BST_CHECKED;
          shown.file = IsWindowEnabled(GetDlgItem(dlg, 15534));
          GetDlgItemTextA(dlg, 15515, shown.edit, sizeof shown.edit);
        },
        nullptr);
    if (c.ok) QvUserClick(IDOK);
    else QvUserEscape();
    ASSERT_EQ(QvUserScript(c.preset), 0);
    Devmode out;
    EXPECT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
    EXPECT_EQ(shown.id, c.id);
    EXPECT_EQ(shown.kind, c.kind);
    EXPECT_EQ(shown.text, c.text) << "the Text choice";
    EXPECT_EQ(shown.bitmap, c.kind == 0);
    EXPECT_EQ(shown.file, c.file) << "the file edit";
    if (c.kind == 1) {
      EXPECT_STRNE(shown.record, "") << "the record in use keeps its text";
      EXPECT_STREQ(shown.edit, shown.record);
    }
    if (c.ok && c.id == 40) {
      EXPECT_EQ(QVPrivate(&out.dm)->stamp.wFlags & 2, 2) << "the bitmap printed is the driver's";
    }
    const StampMark logo = Record(40);
    EXPECT_EQ(logo.wKind, 0);
    EXPECT_EQ(logo.wFlags, 3) << "the predefined bitmap keeps its driver-supplied bit";
    EXPECT_STREQ(logo.szText, "logo.bmp");
  }
  EXPECT_EQ(IdOf("Draft"), 0xFFFF);
  const std::string logo = dir_ + "\\logo.bmp";
  const struct {
    const char* name;
    WORD kind;
    const char* text;
  } saved[] = {{"Mine", 1, "DRAFT"}, {"Copy", 0, logo.c_str()}};
  for (const auto& c : saved) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(IdOf(c.name), 0xFFFF);
    const StampMark r = Record(IdOf(c.name));
    EXPECT_EQ(r.wKind, c.kind);
    EXPECT_EQ(r.wFlags & 2, 0);
    EXPECT_STREQ(r.szText, c.text);
  }
}

// The preview as a picture: the box's frame, the sheet's outline, the text's character cells
// in the tinted colour (turned with the angle), and the bitmap's black quarter where it is put.
TEST_F(Stamp, PreviewPictureShowsTheSheetTheTextAndTheBitmap) {
  const std::string shot = HostPath("C:\\preview.ppm");
  const std::string take = "picture 15500 \"" + shot + "\"\n";
  Preview(take);
  PpmPicture p = ReadPpm(shot);
  ASSERT_EQ(p.w, 165);
  ASSERT_EQ(p.h, 178);
  EXPECT_EQ(p.At(0, 50), 0x000000u) << "the box's frame";
  EXPECT_EQ(p.At(10, 50), 0xFFFFFFu) << "outside the sheet";
  EXPECT_EQ(p.At(26, 50), 0x000000u) << "the sheet's left edge";
  // "DRAFT" from (44, 76), cells 15 wide, ink from 4 to 21 below the top.
  EXPECT_EQ(p.At(50, 88), 0xB3B3B3u) << "the first character";
  EXPECT_EQ(p.At(59, 88), 0xFFFFFFu) << "between two characters";
  EXPECT_EQ(p.At(116, 88), 0xB3B3B3u) << "the last character";
  EXPECT_EQ(p.At(121, 88), 0xFFFFFFu) << "after the text";

  Preview("type 15517 \"45\"\n" + take);
  p = ReadPpm(shot);
  // From (45, 106) at 45 degrees: the first cell's middle lies at (59, 109).
  EXPECT_EQ(p.At(59, 109), 0xB3B3B3u) << "the turned first character";
  EXPECT_EQ(p.At(50, 88), 0xFFFFFFu) << "where the unturned text was";

  const std::string file = HostPath("C:\\marks\\w.bmp");
  std::filesystem::create_directories(file.substr(0, file.rfind('/')));
  WriteFile(file, BlackAndWhite(1000, 500));
  Preview(kChooseFile + take, false, kOpenFile);
  p = ReadPpm(shot);
  // The bitmap at 55,75 - 110,103: black on its left quarter, white elsewhere.
  EXPECT_EQ(p.At(58, 89), 0x000000u);
  EXPECT_EQ(p.At(100, 89), 0xFFFFFFu);
  EXPECT_EQ(p.At(58, 110), 0xFFFFFFu) << "below the bitmap";
}

// Users of one printer make presets and open each other's documents in turn: every new record
// has an id no other user's file holds, and a document whose record is another user's keeps its
// own watermark switched on, whoever visits its Layout page or opens and cancels its Watermark
// dialog.
TEST_F(Stamp, OneUsersPresetsNeverChangeAnothersPrinting) {
  const char* const users[] = {"u1", "u2", "u3"};
  Devmode docs[3];
  WORD ids[3] = {};
  for (int u = 0; u < 3; ++u) {
    SCOPED_TRACE(users[u]);
    QvPlatformSetUserName(users[u]);
    const std::string text = std::string("ONLY ") + users[u];
    Devmode in = Current();
    ASSERT_EQ(QvUserScript(("dialog\npage \"Layout\"\nclick 10714\nclick 10715\nclick ok\n"
                            "dialog \"Watermark\"\nclick 15521\npick 15502 \"Mine\"\ntype 15515 \"" + text +
                            "\"\nclick ok\ndialog \"Watermark New/Delete\"\ntype 15601 \"Mine\"\nclick 15602\n").c_str()),
              0);
    ASSERT_EQ(Prompt(&docs[u], &in), IDOK) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
    const StampMark& s = QVPrivate(&docs[u].dm)->stamp;
    EXPECT_STREQ(s.szText, text.c_str());
    ids[u] = s.wId;
    EXPECT_EQ(Record(ids[u]).szText, text);
    for (int o = 0; o < u; ++o) EXPECT_NE(ids[u], ids[o]) << "ids unique across the users";
  }
  // Each user visits every document, in turn: the Layout page alone, then the Watermark dialog
  // opened and cancelled.
  for (const char* visit : {"dialog\npage \"Layout\"\nclick ok\n",
                            "dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\nescape\n"})
    for (int u = 2; u >= 0; --u)
      for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(std::string(users[u]) + " visits the document of " + users[d]);
        QvPlatformSetUserName(users[u]);
        ASSERT_EQ(QvUserScript(visit), 0);
        Devmode out;
        ASSERT_EQ(Prompt(&out, &docs[d]), IDOK) << QvUserLog();
        EXPECT_EQ(QVPrivate(&out.dm)->wStampFlags, 0x100);
        EXPECT_EQ(std::memcmp(&QVPrivate(&out.dm)->stamp, &QVPrivate(&docs[d].dm)->stamp, sizeof(StampMark)), 0)
            << QVPrivate(&out.dm)->stamp.szText;
      }
  QvPlatformSetUserName("");
}

// A record id names one record for ever: an id deleted is not given again, nor one that another
// user's file or the other build's store of the printer holds; two handles of one user (two open
// sheets) each change their own record and lose none of the other's.
TEST_F(Stamp, ARecordIdIsNeverGivenTwice) {
  StampMark r{};
  r.wKind = 1;
  auto add = [&](HANDLE s, const char* name) {
    std::strcpy(r.szText, name);
    insert_(s, &r, name, sizeof r, 1);
    return IdIn(s, name);
  };
  std::vector<WORD> given = {0, 1, draft_};
  auto fresh = [&](WORD id) {
    EXPECT_NE(id, 0xFFFF);
    for (WORD g : given) EXPECT_NE(id, g) << "id " << id << " given twice";
    given.push_back(id);
  };
  Store([&](HANDLE s) {
    const WORD a = add(s, "A");
    fresh(a);
    delete_(s, a, 1);
    EXPECT_EQ(IdIn(s, "A"), 0xFFFF);
    fresh(add(s, "B"));
  });
  // Deleting the highest id, the store opened anew.
  Store([&](HANDLE s) { delete_(s, IdIn(s, "B"), 1); });
  Store([&](HANDLE s) { fresh(add(s, "C")); });
  QvPlatformSetUserName("u2");
  Store([&](HANDLE s) { fresh(add(s, "D")); });
  // The other build's folder of the printer.
  const std::string other = kBuild == 2 ? dir_.substr(0, dir_.size() - 2) : dir_ + "\\2";
  std::filesystem::create_directories(HostPath(other.c_str()));
  std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/QVTAGLIB.DLL", HostPath((other + "\\QVTAGLIB.DLL").c_str()),
                             std::filesystem::copy_options::overwrite_existing);
  StoreIn(other, [&](HANDLE s, auto) { fresh(add(s, "E")); });
  Store([&](HANDLE s) { fresh(add(s, "F")); });
  QvPlatformSetUserName("");
  // Two sheets of one user open at once.
  StoreIn(dir_, [&](HANDLE a, auto another) {
    HANDLE b = another();
    fresh(add(b, "SheetB"));
    fresh(add(a, "SheetA"));
    std::strcpy(r.szText, "CHANGED B");
    EXPECT_EQ(change_(a, IdIn(a, "SheetB"), &r, sizeof r, 1), 1);
    std::strcpy(r.szText, "CHANGED A");
    EXPECT_EQ(change_(b, IdIn(b, "SheetA"), &r, sizeof r, 1), 1);
    delete_(b, IdIn(b, "C"), 1);
  });
  EXPECT_STREQ(Record(IdOf("SheetA")).szText, "CHANGED A");
  EXPECT_STREQ(Record(IdOf("SheetB")).szText, "CHANGED B");
  EXPECT_EQ(IdOf("C"), 0xFFFF);
  EXPECT_NE(IdOf("Draft"), 0xFFFF);
}

// A store file that is a pipe, a device, a folder or a link reads as no file: opening the store
// and saving a preset never wait on it, whichever of the three files it is.
TEST_F(Stamp, AStoreFileThatIsNoRegularFileIsNeverWaitedOn) {
  namespace fs = std::filesystem;
  const fs::path own = HostPath(dir_.c_str());
  const fs::path common = own.filename() == "2" ? own.parent_path() : own;
  fs::path user;
  for (const auto& e : fs::directory_iterator(own))
    if (e.path().extension() == ".STM") user = e.path();
  ASSERT_FALSE(user.empty());
  // kind: p a pipe, d a folder, l a link to a device; saved: whether the preset can be kept.
  const struct {
    fs::path file;
    char kind;
    bool saved;
  } cases[] = {{common / "QVTAGIDS.DAT", 'p', true}, {user, 'p', true},   {own / "QVPSTMPE.DAT", 'p', true},
               {user, 'l', true},                    {common / "QVTAGIDS.DAT", 'l', true},
               {common / "QVTAGIDS.DAT", 'd', false}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "Piped" + std::to_string(++n);
    fs::remove_all(c.file);
    if (c.kind == 'l') fs::create_symlink("/dev/zero", c.file);
    else ASSERT_EQ(c.kind == 'd' ? ::mkdir(c.file.c_str(), 0755) : ::mkfifo(c.file.c_str(), 0644), 0) << c.file;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(3);
      WORD id = 0xFFFF;
      Store([&](HANDLE s) {
        StampMark r = TextRecord("PIPED", 20);
        insert_(s, &r, name.c_str(), sizeof r, 1);
        id = IdIn(s, name.c_str());
      });
      ::_exit((id != 0xFFFF) == c.saved ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.file << " (" << c.kind << ")"
        << (WIFSIGNALED(status) ? ": the store waited on it" : c.saved ? ": not saved" : ": saved");
    fs::remove_all(c.file);
  }
}

// A shared file that holds one id many times lists it once: the list never outgrows the 16-bit
// count the store gives it with (65535 copies of id 7 and the user's Draft: four records).
TEST_F(Stamp, AnIdHeldManyTimesIsListedOnce) {
  std::string shared = "QVTS";
  const WORD count = 0xFFFF, flags = 1;
  shared.append((const char*)&count, 2);
  const WORD id = 7;
  std::string entry((const char*)&id, 2), name(260, '\0');
  entry.append((const char*)&flags, 2);
  name.replace(0, 4, "Same");
  entry += name;
  const StampMark m = TextRecord("SAME", 20);
  entry.append((const char*)&m, sizeof m);
  shared.reserve(shared.size() + entry.size() * count);
  for (int i = 0; i < count; ++i) shared += entry;
  WriteFile(HostPath((dir_ + "\\QVPSTMPE.DAT").c_str()), shared);
  Store([&](HANDLE s) {
    const WORD n = ids_(s, nullptr, 1);
    ASSERT_EQ(n, 4) << "ids 0, 1, 7 and the Draft";
    std::vector<WORD> ids(n);
    EXPECT_EQ(ids_(s, ids.data(), 1), n);
    EXPECT_EQ(IdIn(s, "Same"), 7);
    EXPECT_EQ(IdIn(s, "Draft"), draft_);
  });
}

// A save the store cannot take (the id space ends: another user's file holds id 65534) is said
// so, the dialog stays, and nothing is stored under the name.
TEST_F(Stamp, ASaveTheStoreCannotTakeIsSaidSo) {
  std::string file = "QVTS";
  const WORD count = 1, id = 65534, flags = 0;
  file.append((const char*)&count, 2);
  file.append((const char*)&id, 2);
  file.append((const char*)&flags, 2);
  std::string name(260, '\0');
  name.replace(0, 5, "Other");
  file += name;
  StampMark other{};
  file.append((const char*)&other, sizeof other);
  WriteFile(HostPath((dir_ + "\\QVPUSE7.STM").c_str()), file);
  Play("click 15521\nclick cancel\ndialog \"Watermark New/Delete\"\ntype 15601 \"New\"\nclick 15602\nclick cancel\n",
       "messagebox \"could not be saved\" ok\n");
  EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
  EXPECT_EQ(IdOf("New"), 0xFFFF);
}

// Cancel gives back the record the dialog opened with, whatever type was clicked, with and
// without the right to change the printer: the sheet hands back what it hands back when the
// dialog is not opened, and the store is as it was.
TEST_F(Stamp, CancelGivesBackWhatTheDialogOpenedWith) {
  const char* const actions[] = {"click 15505\n", "click 15505\nclick 15504\n", "type 15515 \"X\"\nclick 15505\n",
                                 "pick 15502 \"Confidential\"\n", "slide 15510 80\nclick 15505\n"};
  for (const bool mayModify : {true, false}) {
    Devmode in = Current();
    QVPrivate(&in.dm)->wStampFlags = 0x100;
    QVPrivate(&in.dm)->stamp = Record(draft_);
    QVPrivate(&in.dm)->stamp.wId = draft_;
    std::strcpy(QVPrivate(&in.dm)->stamp.szText, "MY TEXT");
    auto sheet = [&](const std::string& script) {
      EXPECT_EQ(QvUserScript(script.c_str()), 0) << script;
      Devmode out;
      EXPECT_EQ(docProps_(nullptr, printer_, name_.data(), &out.dm, &in.dm,
                          DM_PROMPT | DM_COPY | DM_MODIFY | (mayModify ? 0 : DM_NOPERMISSION)),
                IDOK)
          << QvUserLog();
      EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
      return out;
    };
    const Devmode plain = sheet("dialog\npage \"Layout\"\nclick ok\n");
    const StampMark stored = Record(draft_);
    for (const char* a : actions) {
      SCOPED_TRACE(std::string(mayModify ? "" : "user only: ") + a);
      const Devmode out =
          sheet(std::string("dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\n") + a + "escape\n");
      EXPECT_EQ(std::memcmp(out.bytes, plain.bytes, sizeof out.bytes), 0) << QVPrivate(&out.dm)->stamp.szText;
      const StampMark now = Record(draft_);
      EXPECT_EQ(std::memcmp(&now, &stored, sizeof stored), 0) << "the store";
    }
  }
}

// Another user's document keeps its own record when its watermark is edited: the dialog lists
// nothing for it and OK keeps its text with the new density.
TEST_F(Stamp, AnotherUsersDocumentKeepsItsRecord) {
  QvPlatformSetUserName("u1");
  StampMark mine = TextRecord("FIRST ONLY", 20);
  Store([&](HANDLE s) { insert_(s, &mine, "Mine", sizeof mine, 1); });
  const WORD id = IdOf("Mine");
  ASSERT_NE(id, 0xFFFF);
  mine.wId = id;
  QvPlatformSetUserName("u2");
  Devmode in = Current();
  QVPrivate(&in.dm)->wStampFlags = 0x100;
  QVPrivate(&in.dm)->stamp = mine;
  static LRESULT selected;
  selected = 0;
  ASSERT_EQ(QvUserScript("dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\nslide 15510 70\n"), 0);
  QvUserCall([](HWND dlg, void*) { selected = SendDlgItemMessageW(dlg, 15502, CB_GETCURSEL, 0, 0); }, nullptr);
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
  const StampMark& s = QVPrivate(&out.dm)->stamp;
  EXPECT_STREQ(s.szText, "FIRST ONLY");
  EXPECT_EQ(s.wId, id);
  EXPECT_EQ(s.wDensity, 70);
  EXPECT_EQ(QVPrivate(&out.dm)->wStampFlags, 0x100);
  EXPECT_EQ(selected, CB_ERR) << "no record of this user's is the document's";
  EXPECT_EQ(IdOf("Mine"), 0xFFFF) << "u2's store holds no record of u1's";
  QvPlatformSetUserName("");
}

// A preset name of 259 characters is listed whole in both lists.
TEST_F(Stamp, LongNamesAreListedWhole) {
  const std::string n259(259, 'n');
  StampMark r{};
  r.wKind = 1;
  std::strcpy(r.szText, "LONG");
  Store([&](HANDLE s) { insert_(s, &r, n259.c_str(), sizeof r, 1); });
  static size_t longest[2];
  longest[0] = longest[1] = 0;
  auto look = [](HWND dlg, void* at) {
    const bool list = at != nullptr;
    const int id = list ? 15600 : 15502;
    const int n = (int)SendDlgItemMessageW(dlg, id, list ? LB_GETCOUNT : CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
      WCHAR w[300] = {};
      SendDlgItemMessageW(dlg, id, list ? LB_GETTEXT : CB_GETLBTEXT, (WPARAM)i, (LPARAM)w);
      size_t len = 0;
      while (w[len] == u'n') ++len;
      if (!w[len] && len > longest[list]) longest[list] = len;
    }
  };
  ASSERT_EQ(QvUserScript("dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\n"), 0);
  QvUserCall(look, nullptr);
  QvUserClick(15521);
  QvUserEscape();
  ASSERT_EQ(QvUserScript("dialog \"Watermark New/Delete\"\n"), 0);
  QvUserCall(look, (void*)1);
  QvUserClick(IDCANCEL);
  Devmode out, in = Current();
  QVPrivate(&in.dm)->wStampFlags = 0x100;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
  EXPECT_EQ(longest[0], 259u) << "the Watermark combo";
  EXPECT_EQ(longest[1], 259u) << "the preset list";
}

// The default watermark of every model names a font of the model's list: the Watermark dialog
// shows its family, and opening it and pressing Cancel, or OK, leaves the record as it was.
TEST_F(Stamp, TheDefaultWatermarkFontIsOneTheModelHas) {
  for (int model = 1; model <= 4; ++model) {
    SCOPED_TRACE(kModelNames[model - 1]);
    if (model > 1) {
      Drop();
      Install(model);
      InstallTagLibrary();
    }
    Devmode in = Current();
    QVPrivate(&in.dm)->wStampFlags = 0x100;
    const StampMark& def = QVPrivate(&in.dm)->stamp;
    for (const bool ok : {false, true}) {
      ASSERT_EQ(QvUserScript((std::string("dialog\npage \"Layout\"\nclick 10715\nclick ok\ndialog \"Watermark\"\nshow\n")).c_str()),
                0);
      static BOOL listed;
      static WORD seen;
      listed = FALSE;
      seen = 0;
      QvUserCall(
          [](HWND dlg, void*) {
            auto* ui = (UiData*)GetWindowLongPtrW(dlg, GWL_USERDATA);
            const WORD id = seen = QVPrivate(ui->pDevmode)->stamp.wFontId;
            const LRESULT sel = SendDlgItemMessageW(dlg, 15507, CB_GETCURSEL, 0, 0);
            WCHAR shown[64] = {};
            SendDlgItemMessageW(dlg, 15507, CB_GETLBTEXT, (WPARAM)sel, (LPARAM)shown);
            for (WORD i = 0; i < ui->wDevFontCount; ++i) {
              const DevFontEntry& f = ui->pDevFont[i];
              if (std::u16string(f.szFamily) != std::u16string(shown)) continue;
              listed = id && (f.wRegularId == id || f.wBoldId == id || f.wItalicId == id || f.wBoldItalicId == id);
            }
          },
          nullptr);
      if (ok) QvUserClick(IDOK);
      else QvUserEscape();
      Devmode out;
      ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
      EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
      EXPECT_EQ(seen, def.wFontId) << "the dialog's font";
      EXPECT_TRUE(listed) << "font " << def.wFontId << " shown by its family";
      EXPECT_EQ(std::memcmp(&QVPrivate(&out.dm)->stamp, &def, sizeof def), 0) << (ok ? "OK " : "Cancel ") << QVPrivate(&out.dm)->stamp.wFontId;
    }
  }
}

// Texts and preset names as long as the record's fields hold (259 characters) are taken whole,
// longer ones as far as they fit; a name with characters the code page lacks is refused, not
// stored with "?" in their place.
TEST_F(Stamp, TextsAndNamesAreTakenAsTheRecordHoldsThem) {
  const std::string a259(259, 'A'), a260(260, 'A'), n259(259, 'n'), n260(260, 'm');
  for (const std::string& text : {a259, a260}) {
    SCOPED_TRACE(text.size());
    Devmode out = Play("type 15515 \"" + text + "\"\nclick ok\n");
    EXPECT_EQ(std::string(QVPrivate(&out.dm)->stamp.szText), a259);
    EXPECT_EQ(std::string(Record(draft_).szText), a259);
  }
  for (const std::string& name : {n259, n260}) {
    SCOPED_TRACE(name.size());
    Play("click 15521\nclick cancel\ndialog \"Watermark New/Delete\"\ntype 15601 \"" + name + "\"\nclick 15602\n");
    EXPECT_NE(IdOf(name.substr(0, 259).c_str()), 0xFFFF);
  }
  // "Grüße 日本" is refused with the reason; "Grüße" is stored whole.
  Play("click 15521\nclick cancel\ndialog \"Watermark New/Delete\"\ntype 15601 \"Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac\"\n"
       "click 15602\ntype 15601 \"Gr\xc3\xbc\xc3\x9f" "e\"\nclick 15602\n",
       "messagebox \"cannot be stored\" ok\n");
  EXPECT_EQ(IdOf("Gr\xfc\xdf" "e ??"), 0xFFFF);
  EXPECT_NE(IdOf("Gr\xfc\xdf" "e"), 0xFFFF);
}

// With 29 records in the store an existing preset is still overwritten; a new name is refused.
TEST_F(Stamp, AFullStoreStillOverwritesAnExistingPreset) {
  StampMark r{};
  r.wKind = 1;
  std::strcpy(r.szText, "FILL");
  Store([&](HANDLE s) {
    for (int i = 0; ids_(s, nullptr, 1) < 29; ++i) insert_(s, &r, ("Fill " + std::to_string(i)).c_str(), sizeof r, 1);
    EXPECT_EQ(ids_(s, nullptr, 1), 29);
  });
  Play("type 15515 \"OVER\"\nclick 15521\nclick cancel\ndialog \"Watermark New/Delete\"\ntype 15601 \"Draft\"\nclick 15602\n",
       "messagebox \"already exists\" ok\n");
  EXPECT_STREQ(Record(draft_).szText, "OVER");
  Play("click 15521\nclick cancel\ndialog \"Watermark New/Delete\"\ntype 15601 \"New\"\nclick 15602\nclick cancel\n",
       "messagebox \"max number\" ok\n");
  EXPECT_EQ(IdOf("New"), 0xFFFF);
  // The limit the message states is the one applied: 29 records less the defaults record and
  // "Confidential" are 27 user records.
  std::string said;
  QvMessageBoxRecord m{};
  for (int i = 0; QvUserMessageBoxAt(i, &m); ++i) said += m.text;
  EXPECT_NE(said.find("The max number of user-defined watermarks is 27.\nPlease remove one."), std::string::npos)
      << said;
  WORD users = 0;
  Store([&](HANDLE s) {
    WORD list[40] = {};
    const WORD n = ids_(s, list, 1);
    for (WORD i = 0; i < n && i < 40; ++i) {
      char got[260] = {};
      users += name_of_(s, list[i], got, 1) == 0;
    }
  });
  EXPECT_EQ(users, 27);
}
}  // namespace
