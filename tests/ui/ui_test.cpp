// The property sheets of the user-interface DLL of one build: the entry points each build
// exports, the document sheet's OK and Cancel, the checks of the Basic Settings page, help,
// and the silent and failing roads.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/user/winddiui.h"
#include "settings/devmode.h"
#include "settings/records.h"
#include "settings/property.h"
#include "tests/support/fixture.h"
#include "tests/support/resmodule.h"
#include "tests/support/uisheet.h"

namespace {
using namespace qvtest;

TEST_F(Sheet, EachBuildExportsItsOwnEntries) {
  Install(1);
  for (const char* name : {"DllInitialize", "DrvDocumentProperties", "DrvAdvancedDocumentProperties",
                           "PrinterProperties"})
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  const char* nt40Only[] = {"DrvDocumentPropertySheets", "DrvDevicePropertySheets", "DrvDocumentEvent",
                            "DevQueryPrintEx"};
  for (const char* name : nt40Only) EXPECT_EQ(GetProcAddress(module_, name) != nullptr, kBuild == 2) << name;
  EXPECT_EQ(GetProcAddress(module_, "DevQueryPrint") != nullptr, kBuild == 1);
  // The size query shows nothing.
  EXPECT_EQ(docProps_(nullptr, printer_, name_.data(), nullptr, nullptr, DM_PROMPT), (LONG)QV_DEVMODE_SIZE);
  Devmode d;
  EXPECT_EQ(docProps_(nullptr, printer_, name_.data(), &d.dm, nullptr, 0), (LONG)QV_DEVMODE_SIZE);
  EXPECT_EQ(QvUserPendingScenes(), 0);
  EXPECT_EQ(std::string(QvUserLog()).find("dialog"), std::string::npos);
}

class EachModel : public Sheet, public ::testing::WithParamInterface<int> {};

TEST_P(EachModel, OkTakesTheBasicPageChangesAndCancelKeepsEverything) {
  Install(GetParam());
  Devmode before = Current();
  ASSERT_EQ(before.dm.dmOrientation, 1);
  // Cancel: the caller's buffer stays as it was.
  QvUserOnDialog("", 2004);
  QvUserClick(10503);
  QvUserEscape();
  Devmode out;
  std::memset(out.bytes, 0xCC, sizeof out.bytes);
  Devmode untouched = out;
  EXPECT_EQ(Prompt(&out, &before), IDCANCEL) << QvUserLog();
  EXPECT_EQ(std::memcmp(out.bytes, untouched.bytes, sizeof out.bytes), 0);
  // OK: landscape and three copies come back.
  QvUserOnDialog("", 2004);
  QvUserClick(10503);
  QvUserType(10505, "3");
  QvUserClick(IDOK);
  EXPECT_EQ(Prompt(&out, &before), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
  EXPECT_EQ(out.dm.dmOrientation, 2);
  EXPECT_EQ(out.dm.dmCopies, 3);
  EXPECT_EQ(out.dm.dmSize, QV_PUBLIC_SIZE);
  EXPECT_EQ(out.dm.dmDriverExtra, QV_PRIVATE_SIZE);
  EXPECT_EQ(out.Word(1038), 1);  // binding position follows the orientation
}

INSTANTIATE_TEST_SUITE_P(Models, EachModel, ::testing::Values(1, 2, 3, 4));

TEST_F(Sheet, APaperChosenInTheListReachesTheDeviceMode) {
  Install(2);
  Devmode before = Current();
  QvUserOnDialog("", 2004);
  QvUserPick(10501, 1);
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &before), IDOK) << QvUserLog();
  EXPECT_NE(out.dm.dmPaperSize, 0);
  EXPECT_GT(out.dm.dmPaperWidth, 0);
  EXPECT_NE(out.dm.dmFormName[0], 0);
}

TEST_F(Sheet, InvalidCopiesAreRefusedWithTheWarning) {
  Install(1);
  Devmode before = Current();
  QvUserOnDialog("", 2004);
  QvUserOnMessageBox("Invalid number of copies.", "WARNING!", IDOK);
  QvUserType(10505, "0");
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &before), IDOK) << QvUserLog();
  ASSERT_GE(QvUserMessageBoxCount(), 1) << QvUserLog();
  QvMessageBoxRecord box{};
  ASSERT_TRUE(QvUserMessageBoxAt(0, &box));
  EXPECT_STREQ(box.text, "Invalid number of copies.");
  EXPECT_STREQ(box.caption, "WARNING!");
  EXPECT_EQ(out.dm.dmCopies, before.dm.dmCopies);
  // The copies put back are selected: what is typed after the refusal replaces them.
  const struct {
    const char* typed;
    int warnings;
    SHORT copies;
  } cases[] = {{"-5", 1, 5}, {"05", 1, 5}, {"0-7", 2, 7}, {"25", 0, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QvUserReset();
    QvUserOnDialog("", 2004);
    for (int i = 0; i < c.warnings; ++i) QvUserOnMessageBox("Invalid number of copies.", "WARNING!", IDOK);
    QvUserType(10505, c.typed);
    QvUserClick(IDOK);
    ASSERT_EQ(Prompt(&out, &before), IDOK) << QvUserLog();
    EXPECT_EQ(QvUserMessageBoxCount(), c.warnings) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
    EXPECT_EQ(out.dm.dmCopies, c.copies);
  }
}

TEST_F(Sheet, HelpOnAControlAndOnThePageReachesWinHelpWithItsContext) {
  Install(3);
  QvUserOnDialog("", 2004);
  QvUserHelp(10501);
  QvUserHelp(10505);
  QvUserClick(IDHELP);
  QvUserEscape();
  Devmode out;
  Prompt(&out, nullptr);
  ASSERT_GE(QvUserHelpCount(), 3) << QvUserLog();
  QvHelpRecord h{};
  ASSERT_TRUE(QvUserHelpAt(0, &h));
  EXPECT_EQ(h.command, (UINT)HELP_WM_HELP);
  EXPECT_EQ(h.controlId, 10501);
  EXPECT_TRUE(h.found);
  EXPECT_EQ(h.context, 47000u);
  std::string file = h.file;
  EXPECT_NE(file.find(kBuild == 2 ? "QVPROP40.HLP" : "QVPROP35.HLP"), std::string::npos) << file;
  ASSERT_TRUE(QvUserHelpAt(1, &h));
  EXPECT_EQ(h.context, 50000u);
  ASSERT_TRUE(QvUserHelpAt(2, &h));
  EXPECT_EQ(h.command, (UINT)HELP_CONTEXT);
  EXPECT_EQ(h.context, 2000u);
}

TEST_F(Sheet, TheVersionDialogNamesTheBuild) {
  Install(1);
  QvUserOnDialog("", 2004);
  QvUserClick(10001);
  QvUserEscape();
  QvUserOnDialog("Version Info", 2999);
  QvUserShow();
  QvUserEnter();
  Devmode out;
  Prompt(&out, nullptr);
  std::string log = QvUserLog();
  EXPECT_NE(log.find(kBuild == 2 ? "Version 2.51dm" : "Version 5.51bm"), std::string::npos) << log;
  EXPECT_NE(log.find("Kalvo VRL Series Advanced Printer Driver"), std::string::npos) << log;
}

TEST_F(Sheet, AForeignOrShortDeviceModeIsMergedNotTrusted) {
  Install(2);
  Devmode foreign = Current();
  foreign.dm.dmDriverVersion = 0x100;   // not ours: only the public part counts
  foreign.dm.dmDriverExtra = 16;
  foreign.dm.dmOrientation = 2;
  std::memset(foreign.bytes + QV_PUBLIC_SIZE, 0xEE, 16);
  Devmode out;
  ASSERT_EQ(docProps_(nullptr, printer_, name_.data(), &out.dm, &foreign.dm, DM_COPY | DM_MODIFY), IDOK);
  EXPECT_EQ(out.dm.dmDriverVersion, QV_DRIVER_VERSION);
  EXPECT_EQ(out.dm.dmDriverExtra, QV_PRIVATE_SIZE);
  EXPECT_EQ(out.dm.dmOrientation, 2);
  EXPECT_NE(out.Word(0), 0xEEEE);
}

TEST_F(Sheet, WithoutTheTagLibraryTheWatermarkIsOff) {
  Install(1);
  Devmode in = Current();
  in.SetWord(416, (WORD)(in.Word(416) | 0x100));
  Devmode out;
  ASSERT_EQ(docProps_(nullptr, printer_, name_.data(), &out.dm, &in.dm, DM_COPY | DM_MODIFY), IDOK);
  EXPECT_EQ(out.Word(416) & 0x100, 0);
}

TEST_F(Sheet, AFailingHeapFailsTheCallAndWritesNothing) {
  Install(1);
  Devmode out;
  std::memset(out.bytes, 0xCC, sizeof out.bytes);
  Devmode untouched = out;
  for (int n : {0, 1, 2, 4}) {
    QvPlatformFailAllocAfter(n);
    LONG r = docProps_(nullptr, printer_, name_.data(), &out.dm, nullptr, DM_COPY);
    QvPlatformFailAllocAfter(-1);
    if (r < 0) EXPECT_EQ(std::memcmp(out.bytes, untouched.bytes, sizeof out.bytes), 0) << n;
    else EXPECT_EQ(r, IDOK) << n;
  }
  QvPlatformFailAllocAfter(0);
  EXPECT_LT(docProps_(nullptr, printer_, name_.data(), &out.dm, nullptr, DM_COPY), 0);
  QvPlatformFailAllocAfter(-1);
}

// Each sheet is captioned with its printer's whole name, also beyond a device mode's 31
// characters: two printers whose names differ only in the 32nd are told apart.
TEST_F(Sheet, SheetsAreCaptionedWithThePrintersWholeName) {
  Install(1);
  auto props = (PrinterPropsFn)GetProcAddress(module_, "PrinterProperties");
  ASSERT_NE(props, nullptr);
  const std::u16string longer = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234Z", shorter = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  const std::string file = dir_ + "\\" + kPropDll;
  for (const std::u16string& name : {shorter, longer}) {
    HANDLE printer = AddDriverPrinter(name, U16(kModelNames[0]), U16(file), kBuild);
    ASSERT_NE(printer, nullptr);
    const std::string shown = "show sheet \"" + std::string(name.begin(), name.end()) + " Properties\"";
    std::u16string device = name;
    for (LPWSTR given : {device.data(), (LPWSTR) nullptr}) {
      QvUserReset();
      ASSERT_EQ(QvUserScript("dialog\nescape\n"), 0);
      Devmode out;
      docProps_(nullptr, printer, given, &out.dm, nullptr, DM_PROMPT | DM_COPY);
      EXPECT_NE(std::string(QvUserLog()).find(shown), std::string::npos) << "document sheet\n" << QvUserLog();
    }
    QvUserReset();
    ASSERT_EQ(QvUserScript("dialog\nescape\n"), 0);
    props(nullptr, printer);
    EXPECT_NE(std::string(QvUserLog()).find(shown), std::string::npos) << "printer sheet\n" << QvUserLog();
    ClosePrinter(printer);
  }
}

TEST_F(Sheet, ThePrinterSheetHasTheUtilityPageOnlyWhereThereIsAStatusMonitor) {
  Install(4);
  auto props = (PrinterPropsFn)GetProcAddress(module_, "PrinterProperties");
  ASSERT_NE(props, nullptr);
  ASSERT_EQ(QvUserScript("dialog\npage \"Utility\"\nhelp 10400\nclick ok\n"), 0);
  EXPECT_TRUE(props(nullptr, printer_)) << QvUserLog();
  if (kBuild == 2) {
    QvHelpRecord h{};
    ASSERT_GE(QvUserHelpCount(), 1);
    ASSERT_TRUE(QvUserHelpAt(0, &h));
    EXPECT_EQ(h.context, 191000u);
  } else {
    // The NT 3.51 printer sheet carries no Utility page.
    EXPECT_EQ(QvUserHelpCount(), 0);
    EXPECT_GE(QvUserRefusals(), 1);
  }
}

#if defined(QV_NT40)
TEST_F(Sheet, DocumentEventsCheckWhatTheApplicationGives) {
  Install(1);
  auto event = (DocEventFn)GetProcAddress(module_, "DrvDocumentEvent");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event(printer_, nullptr, 5, 0, nullptr, 0, nullptr), 0);
  Devmode app = Current();
  app.dm.dmDriverExtra = 0;  // a public part only
  struct {
    LPWSTR driver, device;
    PDEVMODEW pdm;
    BOOL ic;
  } pre{nullptr, nullptr, &app.dm, FALSE};
  PDEVMODEW copy = nullptr;
  EXPECT_EQ(event(printer_, nullptr, 1, sizeof pre, &pre, 2, &copy), -1);  // no room for the answer
  EXPECT_EQ(event(printer_, nullptr, 1, 4, &pre, sizeof copy, &copy), -1);  // record too short
  ASSERT_EQ(event(printer_, nullptr, 1, sizeof pre, &pre, sizeof copy, &copy), 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->dmSize, app.dm.dmSize);
  EXPECT_EQ(QVPrivate(copy)->wGraphicsFlags, 0);  // nothing read past what was given
  EXPECT_EQ(event(printer_, nullptr, 2, sizeof copy, &copy, 0, nullptr), 1);
  // No device mode from the application, at CreateDC and ResetDC: the printer's own.
  pre.pdm = nullptr;
  copy = nullptr;
  ASSERT_EQ(event(printer_, nullptr, 1, sizeof pre, &pre, sizeof copy, &copy), 1);
  ASSERT_NE(copy, nullptr);
  Devmode own = Current();
  EXPECT_EQ(std::memcmp(copy, &own.dm, QV_DEVMODE_SIZE), 0);
  EXPECT_EQ(event(printer_, nullptr, 2, sizeof copy, &copy, 0, nullptr), 1);
  PDEVMODEW none = nullptr;
  copy = nullptr;
  ASSERT_EQ(event(printer_, nullptr, 3, sizeof none, &none, sizeof copy, &copy), 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(HasOurDevmodeMark(copy));
  EXPECT_EQ(event(printer_, nullptr, 4, sizeof copy, &copy, 0, nullptr), 1);
}
#endif

}  // namespace

namespace {
using namespace qvtest;
// The trial copy: a paper that cannot be printed on both sides while duplex is on is warned
// about; No keeps the old paper, Yes takes the paper and turns duplex off.
class TrialCopy : public Sheet, public ::testing::WithParamInterface<int> {};

TEST_P(TrialCopy, AConflictingPaperIsKeptOnlyWhenTheUserAccepts) {
  const int answer = GetParam();
  Install(2);
  // A printer with its duplex unit installed (model 2 can take one).
  QVPrinterSettings settings{};
  ASSERT_TRUE(QVLoadPrinterSettings(QvTestResourceModule(), printer_, &settings));
  settings.property.wOptions |= 1;
  ASSERT_TRUE(QVSetPrinterData(printer_, &settings.property));
  QVFreePrinterSettings(&settings);
  Devmode in = Current();
  in.SetWord(1036, (WORD)(in.Word(1036) | 4));
  Devmode check;
  ASSERT_EQ(docProps_(nullptr, printer_, name_.data(), &check.dm, &in.dm, DM_COPY | DM_MODIFY), IDOK);
  ASSERT_TRUE(check.Word(1036) & 4) << "duplex does not survive validation";
  QvUserOnDialog("", 2004);
  QvUserOnMessageBox("Duplex printing not possible with selected paper or paper type.", "ERROR!", answer);
  QvUserPickText(10501, "A5 148 x 210 mm");
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &check), IDOK) << QvUserLog();
  ASSERT_EQ(QvUserMessageBoxCount(), 1) << QvUserLog();
  if (answer == IDYES) {
    EXPECT_EQ(out.dm.dmPaperSize, 11);
    EXPECT_FALSE(out.Word(1036) & 4);
  } else {
    EXPECT_EQ(out.dm.dmPaperSize, check.dm.dmPaperSize);
    EXPECT_TRUE(out.Word(1036) & 4);
  }
}
INSTANTIATE_TEST_SUITE_P(Answers, TrialCopy, ::testing::Values(IDYES, IDNO));
}  // namespace

namespace {
using namespace qvtest;

typedef WORD (*OpenTagFn)(HANDLE*, LPCSTR, LPCSTR);
typedef void (*CloseTagFn)(HANDLE);
typedef WORD (*GetSubIdFn)(HANDLE, PWORD, WORD);
typedef WORD (*GetSubNameFn)(HANDLE, WORD, LPSTR, WORD);
typedef WORD (*GetSubstanceFn)(HANDLE, WORD, LPVOID, WORD, WORD);
typedef void (*SubInsertFn)(HANDLE, LPCVOID, LPCSTR, WORD, WORD);
typedef void (*SubDeleteFn)(HANDLE, WORD, WORD);

using TagLibrary = Sheet;

TEST_F(TagLibrary, WithTheLibraryTheWatermarkStaysAndTheStoreIsMade) {
  Install(1);
  std::string dir = InstallTagLibrary();
  Devmode in = Current();
  in.SetWord(416, (WORD)(in.Word(416) | 0x100));
  Devmode out;
  ASSERT_EQ(docProps_(nullptr, printer_, name_.data(), &out.dm, &in.dm, DM_COPY | DM_MODIFY), IDOK);
  EXPECT_EQ(out.Word(416) & 0x100, 0x100);
  EXPECT_TRUE(std::filesystem::exists(HostPath((dir + "\\QVPSTMPE.DAT").c_str())));
  // The sheet still opens with the store.
  QvUserOnDialog("", 2004);
  QvUserClick(IDOK);
  EXPECT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
}

TEST_F(TagLibrary, TheStoreKeepsUserRecordsAcrossOpens) {
  Install(1);
  std::string dir = InstallTagLibrary();
  HMODULE lib = LoadLibraryA((dir + "\\QVTAGLIB.DLL").c_str());
  ASSERT_NE(lib, nullptr);
  auto open = (OpenTagFn)GetProcAddress(lib, "QVTAGOpenTag");
  auto close = (CloseTagFn)GetProcAddress(lib, "QVTAGCloseTag");
  auto ids = (GetSubIdFn)GetProcAddress(lib, "QVTAGGetSubID");
  auto name = (GetSubNameFn)GetProcAddress(lib, "QVTAGGetSubName");
  auto get = (GetSubstanceFn)GetProcAddress(lib, "QVTAGGetSubstance");
  auto insert = (SubInsertFn)GetProcAddress(lib, "QVTAGSubInsert");
  auto remove = (SubDeleteFn)GetProcAddress(lib, "QVTAGSubDelete");
  ASSERT_TRUE(open && close && ids && name && get && insert && remove);
  std::string shared = dir + "\\QVPSTMPE.DAT", user = dir + "\\QVPUSE%d.STM";
  HANDLE s = nullptr;
  ASSERT_EQ(open(&s, shared.c_str(), user.c_str()), 1);
  // A new store: the defaults record and the predefined "Confidential", both the driver's
  // default watermark (its default device mode's record).
  WORD list[4] = {};
  ASSERT_EQ(ids(s, list, 1), 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 1);
  char n[260];
  EXPECT_EQ(name(s, 1, n, 1), 1);
  EXPECT_STREQ(n, "Confidential");
  const Devmode def = Current();
  StampMark expected = QVPrivate(&def.dm)->stamp;
  for (WORD id : {0, 1}) {
    StampMark got{};
    ASSERT_EQ(get(s, id, &got, 286, 1), 1);
    expected.wId = id;
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << id;
  }
  BYTE rec[286];
  for (size_t i = 0; i < sizeof rec; ++i) rec[i] = (BYTE)i;
  insert(s, rec, "Draft", 286, 1);
  close(s);
  ASSERT_EQ(open(&s, shared.c_str(), user.c_str()), 1);
  ASSERT_EQ(ids(s, list, 1), 3);
  EXPECT_EQ(name(s, list[2], n, 1), 0);  // a user record
  EXPECT_STREQ(n, "Draft");
  EXPECT_EQ(name(s, 0, n, 1), 1);        // predefined
  BYTE back[286] = {};
  EXPECT_EQ(get(s, list[2], back, 286, 1), 1);
  EXPECT_EQ(std::memcmp(back, rec, sizeof rec), 0);
  EXPECT_EQ(get(s, list[2], back, 100, 1), 0);  // a wrong size is refused
  remove(s, 0, 1);                              // predefined: stays
  remove(s, list[2], 1);
  EXPECT_EQ(ids(s, nullptr, 1), 2);
  close(s);
  FreeLibrary(lib);
}

// Each user has his own records; a user without a file of his own starts from the one every
// user shared before (number 0).
TEST_F(TagLibrary, UserRecordsAreKeptPerUser) {
  Install(1);
  std::string dir = InstallTagLibrary();
  HMODULE lib = LoadLibraryA((dir + "\\QVTAGLIB.DLL").c_str());
  ASSERT_NE(lib, nullptr);
  auto open = (OpenTagFn)GetProcAddress(lib, "QVTAGOpenTag");
  auto close = (CloseTagFn)GetProcAddress(lib, "QVTAGCloseTag");
  auto ids = (GetSubIdFn)GetProcAddress(lib, "QVTAGGetSubID");
  auto insert = (SubInsertFn)GetProcAddress(lib, "QVTAGSubInsert");
  std::string shared = dir + "\\QVPSTMPE.DAT", user = dir + "\\QVPUSE%d.STM";
  auto count = [&](const char* who) {
    QvPlatformSetUserName(who);
    HANDLE s = nullptr;
    EXPECT_EQ(open(&s, shared.c_str(), user.c_str()), 1);
    WORD n = ids(s, nullptr, 1);
    close(s);
    return n;
  };
  EXPECT_EQ(count("ann"), 2);
  HANDLE s = nullptr;
  ASSERT_EQ(open(&s, shared.c_str(), user.c_str()), 1);
  BYTE rec[286] = {};
  insert(s, rec, "Ann's", 286, 1);
  close(s);
  EXPECT_EQ(count("ann"), 3);
  EXPECT_EQ(count("bob"), 2) << "another user does not see them";
  // The file of number 0 holds what every user saw before.
  std::filesystem::path folder = HostPath(dir.c_str()), own;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind("QVPUSE", 0) == 0) own = e.path();
  ASSERT_FALSE(own.empty());
  EXPECT_NE(own.filename(), "QVPUSE0.STM");
  std::filesystem::copy_file(own, folder / "QVPUSE0.STM");
  EXPECT_EQ(count("carol"), 3);
  QvPlatformSetUserName("");
  FreeLibrary(lib);
}
}  // namespace

namespace {
using namespace qvtest;

// What the scripted user sees at one moment: the current page's dump and the last painting
// of its settings preview.
struct Seen {
  std::string dump, preview;
};
void _Look(HWND sheet, void* ctx) {
  Seen* s = (Seen*)ctx;
  HWND page = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
  if (!page) page = sheet;
  s->dump = QvUserDump(page);
  s->preview = QvUserDrawing(GetDlgItem(page, 10003));
}
// The two edits of the user-size dialog.
struct Size {
  UINT width = 0, length = 0;
};
void _ReadSize(HWND dlg, void* ctx) {
  Size* s = (Size*)ctx;
  s->width = GetDlgItemInt(dlg, 15308, nullptr, FALSE);
  s->length = GetDlgItemInt(dlg, 15311, nullptr, FALSE);
}
// The dump line of a control ("" when the control does not exist).
std::string _Line(const std::string& dump, int id) {
  std::string key = std::to_string(id) + " ";
  size_t pos = 0;
  while (pos < dump.size()) {
    size_t end = dump.find('\n', pos);
    if (end == std::string::npos) end = dump.size();
    size_t first = dump.find_first_not_of(' ', pos);
    if (first < end && dump.compare(first, key.size(), key) == 0) return dump.substr(first, end - first);
    pos = end + 1;
  }
  return {};
}

class BasicPage : public Sheet {
 protected:
  // The property record of the printer, changed by fn and stored.
  template <class Fn>
  void ChangeProperty(Fn fn) {
    QVPrinterSettings settings{};
    ASSERT_TRUE(QVLoadPrinterSettings(QvTestResourceModule(), printer_, &settings));
    fn(settings.property);
    ASSERT_TRUE(QVSetPrinterData(printer_, &settings.property));
    QVFreePrinterSettings(&settings);
  }
};

// Each resolution entry sets the quality and, for the class entries, the class bits; in raster
// mode the class entries are not offered.
TEST_F(BasicPage, QualityEntriesSetTheQualityAndTheClassBits) {
  Install(1);
  struct Case {
    const char* entry;
    SHORT quality;
    bool cls;
  } cases[] = {{"300 dpi", -3, false}, {"1200 dpi Class", -4, true}, {"600 dpi Class", -3, true}, {"600 dpi", -4, false}};
  for (const Case& c : cases) {
    Devmode in = Current();
    QvUserReset();
    QvUserOnDialog("", 2004);
    QvUserPickText(10510, c.entry);
    QvUserClick(IDOK);
    Devmode out;
    ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << c.entry << QvUserLog();
    EXPECT_EQ(out.dm.dmPrintQuality, c.quality) << c.entry;
    EXPECT_EQ((out.Word(0) & 0x20) != 0, c.cls) << c.entry;
    if (c.cls) {
      EXPECT_TRUE(out.Word(12) & 2) << c.entry;
    }
  }
  Devmode raster = Current();
  raster.SetWord(0, (WORD)(raster.Word(0) | 2));
  Seen seen;
  QvUserReset();
  QvUserOnDialog("", 2004);
  QvUserCall(_Look, &seen);
  QvUserEscape();
  Devmode out;
  Prompt(&out, &raster);
  EXPECT_NE(_Line(seen.dump, 10510).find("items=[\"600 dpi\",\"300 dpi\"]"), std::string::npos) << seen.dump;
}

// A booklet without duplex is the Layout page's concern: quality and source still change.
TEST_F(BasicPage, ABookletWithoutDuplexLeavesQualityAndSourceFree) {
  Install(4);
  Devmode in = Current();
  in.SetWord(1036, (WORD)((in.Word(1036) | 0x8) & ~0x4));  // layout on, duplex off
  in.SetWord(1052, 2);                                      // booklet
  QvUserOnDialog("", 2004);
  QvUserPickText(10510, "300 dpi");
  QvUserPickText(10512, "MP Tray");
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserMessageBoxCount(), 0) << QvUserLog();
  EXPECT_EQ(out.dm.dmPrintQuality, -3);
  EXPECT_EQ(out.dm.dmDefaultSource, 1);
  EXPECT_EQ(out.Word(1052), 2);
}

// The paper type can be chosen only with automatic source selection.
TEST_F(BasicPage, ThePaperTypeFollowsAutomaticSourceSelection) {
  Install(4);
  Devmode in = Current();
  QvUserOnDialog("", 2004);
  QvUserPickText(10512, "MP Tray");
  QvUserPickText(10605, "Labels");  // refused: disabled for the MP tray
  QvUserPickText(10512, "Auto Selection");
  QvUserPickText(10605, "Cardstock");
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 1) << QvUserLog();
  EXPECT_EQ(out.dm.dmDefaultSource, 7);
  EXPECT_EQ(out.Word(1064), 8);
  // A model without paper types has no such controls.
  // An installed optional source is offered by its name.
  Seen seen;
  Drop();
  Install(1);
  ChangeProperty([](DeviceProperty& p) {
    p.wOptSourceCount = 1;
    p.awOptSources[0] = 2;
  });
  QvUserReset();
  QvUserOnDialog("", 2004);
  QvUserCall(_Look, &seen);
  QvUserEscape();
  Prompt(&out, nullptr);
  EXPECT_EQ(_Line(seen.dump, 10605), "") << seen.dump;
  EXPECT_NE(_Line(seen.dump, 10512).find("\"Lower Cassette\""), std::string::npos) << seen.dump;
}

// Only a model with optional output trays has the output-tray controls; the trays installed
// are offered after the model's own.
TEST_F(BasicPage, OutputTraysAreOfferedOnlyWhereTheModelHasThem) {
  for (int model : {1, 3, 4, 2}) {
    Install(model);
    Seen seen;
    QvUserReset();
    QvUserOnDialog("", 2004);
    QvUserCall(_Look, &seen);
    QvUserEscape();
    Devmode out;
    Prompt(&out, nullptr);
    EXPECT_EQ(_Line(seen.dump, 10514).empty(), model != 2) << model << seen.dump;
    EXPECT_EQ(_Line(seen.dump, 10610), "") << model;  // no shipped model stacks with offset
    if (model != 2) Drop();
  }
  ChangeProperty([](DeviceProperty& p) {
    p.wOptTrayCount = 1;
    p.awOptTrays[0] = 2;
  });
  Devmode in = Current();
  Seen seen;
  QvUserReset();
  QvUserOnDialog("", 2004);
  QvUserCall(_Look, &seen);
  QvUserPickText(10514, "Face-up Tray");
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_NE(_Line(seen.dump, 10514).find("items=[\"Face-down Tray\",\"Face-up Tray\"]"), std::string::npos)
      << seen.dump;
  EXPECT_EQ(out.Word(1068), 2);
}

// A sorter the model does not name is no tray of the printer: a device mode asking for it
// gets the first tray, and the sheet does not offer it.
TEST_F(BasicPage, ASorterTheModelLacks) {
  Install(2);
  ChangeProperty([](DeviceProperty& p) {
    p.wOptTrayCount = 1;
    p.awOptTrays[0] = 4;
  });
  Devmode in = Current();
  in.SetWord(1068, 4);
  QvUserOnDialog("", 2004);
  QvUserType(10505, "3");
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(out.dm.dmCopies, 3);
  EXPECT_EQ(out.Word(1068), 1);
  in.SetWord(1068, 1);
  in.dm.dmCopies = 2;
  QvUserReset();
  QvUserOnDialog("", 2004);
  QvUserPick(10514, 1);
  QvUserClick(IDOK);
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 1) << QvUserLog();
  EXPECT_EQ(out.Word(1068), 1);
  EXPECT_EQ(out.dm.dmCopies, 2);
}

// A paper larger than the printer takes asks whether to reduce it: Yes turns zoom on onto the
// chosen output paper, No keeps the previous paper; with print layout on it is refused.
TEST_F(BasicPage, APaperTooLargeIsReducedOnlyWhenTheUserAgrees) {
  Install(1);
  Devmode in = Current();
  ASSERT_EQ(in.dm.dmPaperSize, 9);
  for (int answer : {IDYES, IDNO}) {
    Seen seen;
    QvUserReset();
    QvUserOnDialog("", 2004);
    QvUserPickText(10501, "A3 297 x 420 mm");
    QvUserCall(_Look, &seen);
    QvUserClick(IDOK);
    QvUserOnDialog("Check Paper Settings", 2104);
    QvUserPickText(15200, "A4 210 x 297 mm");
    QvUserClick(answer);
    Devmode out;
    ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
    EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
    if (answer == IDYES) {
      EXPECT_EQ(out.dm.dmPaperSize, 8);
      EXPECT_TRUE(out.Word(0) & 0x100);
      EXPECT_EQ(out.Word(60), 9);
      EXPECT_EQ(out.Word(52), 70);
      EXPECT_EQ(out.Word(56), 70);
      EXPECT_NE(seen.preview.find("\" V  70%\""), std::string::npos) << seen.preview;
      EXPECT_NE(seen.preview.find("(bitmap 30101)"), std::string::npos) << seen.preview;  // the zoomed page
    } else {
      EXPECT_EQ(out.dm.dmPaperSize, 9);
      EXPECT_FALSE(out.Word(0) & 0x100);
    }
  }
  Devmode layout = in;
  layout.SetWord(1036, (WORD)(layout.Word(1036) | 8));
  QvUserReset();
  QvUserOnDialog("", 2004);
  QvUserOnMessageBox("Printing is not possible with the selected paper when the Print Layout is checked.", "WARNING!",
                     IDOK);
  QvUserPickText(10501, "A3 297 x 420 mm");
  QvUserClick(IDOK);
  QvUserOnDialog("Check Paper Settings", 2104);  // must not appear
  QvUserEscape();
  Devmode out;
  ASSERT_EQ(Prompt(&out, &layout), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserPendingScenes(), 1) << QvUserLog();
  EXPECT_EQ(QvUserMessageBoxCount(), 1) << QvUserLog();
  EXPECT_EQ(out.dm.dmPaperSize, 9);
}

// The user-defined size: an entered size within the model's limits becomes the paper; a size
// outside them is refused and Cancel keeps the size it had.
TEST_F(BasicPage, TheUserDefinedSizeTakesOnlySizesInsideTheLimits) {
  Install(1);
  Devmode in = Current();
  in.SetWord(4, 1);  // 0.1 mm
  in.SetWord(8, 2000);
  in.SetWord(10, 3000);
  QvUserOnDialog("", 2004);
  QvUserPickText(10501, "User Defined Size...");
  QvUserClick(IDOK);
  QvUserOnDialog("User Defined Paper Size", 2105);
  QvUserOnMessageBox("Paper Size Setting Error. Please make sure settings do not exceed the limitation of Paper "
                     "Width and Length.",
                     "ERROR!", IDOK);
  QvUserType(15308, "100");
  QvUserClick(IDOK);      // refused: the dialog stays
  QvUserType(15308, "1500");
  QvUserType(15311, "2500");
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserMessageBoxCount(), 1) << QvUserLog();
  EXPECT_EQ(out.dm.dmPaperSize, 256);
  EXPECT_EQ(out.Word(8), 1500);
  EXPECT_EQ(out.Word(10), 2500);
  EXPECT_EQ(out.dm.dmPaperWidth, 1500);
  EXPECT_EQ(out.dm.dmPaperLength, 2500);
  // Cancel: the user size with the dimensions it had.
  QvUserReset();
  QvUserOnDialog("", 2004);
  QvUserPickText(10501, "User Defined Size...");
  QvUserClick(IDOK);
  QvUserOnDialog("User Defined Paper Size", 2105);
  QvUserType(15308, "1000");
  QvUserEscape();
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(out.dm.dmPaperSize, 256);
  EXPECT_EQ(out.dm.dmPaperWidth, 2000);
  EXPECT_EQ(out.dm.dmPaperLength, 3000);
}

// The arrows step the size past 999 as a plain number, which the dialog then takes.
TEST_F(BasicPage, TheSizeArrowsGivePlainNumbers) {
  Install(1);
  Devmode in = Current();
  in.SetWord(4, 1);
  in.SetWord(8, 999);
  in.SetWord(10, 2999);
  QvUserOnDialog("", 2004);
  QvUserPickText(10501, "User Defined Size...");
  QvUserClick(IDOK);
  QvUserOnDialog("User Defined Paper Size", 2105);
  QvUserSpin(15309, 2);
  QvUserSpin(15312, 3);
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserMessageBoxCount(), 0) << QvUserLog();
  EXPECT_EQ(out.Word(8), 1001);
  EXPECT_EQ(out.Word(10), 3002);
}

// Switching the unit converts the size: 2100 x 2970 (0.1 mm) is 827 x 1169 (0.01 inch), and
// back 2101 x 2969.
TEST_F(BasicPage, SwitchingTheUnitConvertsTheSize) {
  Install(1);
  Devmode in = Current();
  in.SetWord(4, 1);
  in.SetWord(8, 2100);
  in.SetWord(10, 2970);
  Size inch, mm;
  QvUserOnDialog("", 2004);
  QvUserPickText(10501, "User Defined Size...");
  QvUserClick(IDOK);
  QvUserOnDialog("User Defined Paper Size", 2105);
  QvUserClick(15302);
  QvUserCall(_ReadSize, &inch);
  QvUserClick(15301);
  QvUserCall(_ReadSize, &mm);
  QvUserClick(IDOK);
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(inch.width, 827u);
  EXPECT_EQ(inch.length, 1169u);
  EXPECT_EQ(mm.width, 2101u);
  EXPECT_EQ(mm.length, 2969u);
  EXPECT_EQ(out.Word(4), 1);
  EXPECT_EQ(out.Word(8), 2101);
  EXPECT_EQ(out.Word(10), 2969);
}

// Declining the duplex question after choosing the user-defined size keeps the previous paper
// and duplex, and opens no size dialog.
TEST_F(BasicPage, DecliningTheDuplexQuestionForTheUserSizeKeepsEverything) {
  Install(2);  // a model that can take a duplex unit
  ChangeProperty([](DeviceProperty& p) { p.wOptions |= 1; });
  Devmode in = Current();
  in.SetWord(1036, (WORD)(in.Word(1036) | 4));
  QvUserOnDialog("", 2004);
  QvUserOnMessageBox("Duplex printing not possible with selected paper or paper type.", "ERROR!", IDNO);
  QvUserPickText(10501, "User Defined Size...");
  QvUserClick(IDOK);
  QvUserOnDialog("User Defined Paper Size", 2105);
  QvUserEscape();
  Devmode out;
  ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
  EXPECT_EQ(QvUserPendingScenes(), 1) << QvUserLog();
  EXPECT_EQ(out.dm.dmPaperSize, in.dm.dmPaperSize);
  EXPECT_TRUE(out.Word(1036) & 4);
}

// The preview shows the orientation's page picture, the copies mark and the text lines.
TEST_F(BasicPage, ThePreviewShowsPageMarksAndTexts) {
  Install(1);
  struct Case {
    SHORT orientation, copies;
    const char* page;
    bool copiesMark;
    const char* mark;
  } cases[] = {{1, 1, "(bitmap 30100)", false, "(bitmap 30104)"}, {2, 3, "(bitmap 30121)", true, "(bitmap 30125)"}};
  for (const Case& c : cases) {
    Devmode in = Current();
    in.dm.dmOrientation = c.orientation;
    in.dm.dmCopies = c.copies;
    Seen seen;
    QvUserReset();
    QvUserOnDialog("", 2004);
    QvUserCall(_Look, &seen);
    QvUserEscape();
    Devmode out;
    Prompt(&out, &in);
    EXPECT_NE(seen.preview.find(c.page), std::string::npos) << seen.preview;
    EXPECT_EQ(seen.preview.find(c.mark) != std::string::npos, c.copiesMark) << seen.preview;
    EXPECT_NE(seen.preview.find("\"A4 210 x 297 mm\""), std::string::npos) << seen.preview;
    EXPECT_NE(seen.preview.find("\"600 dpi       \""), std::string::npos) << seen.preview;
    EXPECT_NE(seen.preview.find("\"Halftone\""), std::string::npos) << seen.preview;
  }
}

// The printer sheet opens in both builds for every model, on its Printer Setup page.
TEST_F(BasicPage, ThePrinterSheetOpensForEveryModel) {
  for (int model : {1, 2, 3, 4}) {
    Install(model);
    auto props = (PrinterPropsFn)GetProcAddress(module_, "PrinterProperties");
    QvUserReset();
    QvUserOnDialog("", 2000);
    QvUserClick(IDOK);
    EXPECT_TRUE(props(nullptr, printer_)) << model << QvUserLog();
    EXPECT_EQ(QvUserPendingScenes(), 0) << model << QvUserLog();
    Drop();
  }
}

// A stored substitution table is taken only whole; a count that the stored table does not fill
// takes the model's table as no stored count does, and the call still succeeds.
TEST_F(BasicPage, AStoredSubstitutionTableNotWholeGivesWayToTheModels) {
  Install(1);
  TTSubstEntry table[2] = {};
  for (int i = 0; i < 2; ++i) {
    table[i].szTrueType[0] = u'A';
    table[i].szDevice[0] = u'B';
  }
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"QVTTSTable"), REG_BINARY, (LPBYTE)table, sizeof table),
            (DWORD)ERROR_SUCCESS);
  for (DWORD count : {2u, 3u, 1u, 0u}) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"QVNumberTTSTable"), REG_DWORD, (LPBYTE)&count,
                              sizeof count),
              (DWORD)ERROR_SUCCESS);
    Devmode out;
    EXPECT_EQ(docProps_(nullptr, printer_, name_.data(), &out.dm, nullptr, DM_COPY), IDOK) << count;
  }
}
}  // namespace

namespace {
using namespace qvtest;
void _LookAtLabel(HWND sheet, void* ctx) {
  HWND page = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
  *(std::string*)ctx = QvUserDrawing(GetDlgItem(page ? page : sheet, 10613));
}
// The NT 3.51 build paints its pages gray; the NT 4.0 build leaves them to the system.
TEST_F(Sheet, OnlyTheNT351BuildPaintsItsPagesGray) {
  Install(1);
  std::string drawing;
  QvUserOnDialog("", 2004);
  QvUserCall(_LookAtLabel, &drawing);
  QvUserEscape();
  Devmode out;
  Prompt(&out, nullptr);
  EXPECT_EQ(drawing.find("background light gray brush") != std::string::npos, kBuild == 1)
      << drawing;
}
}  // namespace

namespace {
using namespace qvtest;
// The page order and opening direction follow the orientation: landscape makes page order 5
// into 6, portrait makes 6 into 4.
TEST_F(Sheet, TheLayoutOrderFollowsTheOrientation) {
  Install(3);
  struct Case {
    SHORT from;
    WORD order, direction;
    int click;
    WORD wantOrder, wantDirection, wantBinding;
  } cases[] = {{1, 5, 0, 10503, 6, 2, 1}, {2, 6, 3, 10502, 4, 0, 0}};
  for (const Case& c : cases) {
    Devmode in = Current();
    in.dm.dmOrientation = c.from;
    in.SetWord(1054, c.order);
    in.SetWord(1056, c.direction);
    QvUserReset();
    QvUserOnDialog("", 2004);
    QvUserClick(c.click);
    QvUserClick(IDOK);
    Devmode out;
    ASSERT_EQ(Prompt(&out, &in), IDOK) << QvUserLog();
    EXPECT_EQ(out.Word(1054), c.wantOrder) << c.order;
    EXPECT_EQ(out.Word(1056), c.wantDirection) << c.direction;
    EXPECT_EQ(out.Word(1038), c.wantBinding);
  }
}

// Opened for the advanced settings, the NT 4.0 page keeps paper, orientation and copies out of
// reach; the NT 3.51 sheet opens the same page in its ordinary mode.
TEST_F(Sheet, TheAdvancedSheetLocksPaperOrientationAndCopies) {
  Install(1);
  auto advanced = (AdvDocPropsFn)GetProcAddress(module_, "DrvAdvancedDocumentProperties");
  ASSERT_NE(advanced, nullptr);
  Devmode in = Current();
  QvUserOnDialog("", 2004);
  QvUserClick(10503);
  QvUserClick(IDOK);
  Devmode out;
  EXPECT_EQ(advanced(nullptr, printer_, name_.data(), &out.dm, &in.dm), 1) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), kBuild == 2 ? 1 : 0) << QvUserLog();
  EXPECT_EQ(out.dm.dmOrientation, kBuild == 2 ? 1 : 2);
}
}  // namespace

namespace {
using namespace qvtest;
// The user-size dialog answers help on its controls from its table and its Help button with
// its own context.
TEST_F(Sheet, TheUserSizeDialogHasItsHelp) {
  Install(2);
  QvUserOnDialog("", 2004);
  QvUserPickText(10501, "User Defined Size...");
  QvUserEscape();
  QvUserOnDialog("User Defined Paper Size", 2105);
  QvUserHelp(15308);
  QvUserClick(10002);
  QvUserEscape();
  Devmode out;
  Prompt(&out, nullptr);
  ASSERT_EQ(QvUserHelpCount(), 2) << QvUserLog();
  QvHelpRecord h{};
  ASSERT_TRUE(QvUserHelpAt(0, &h));
  EXPECT_EQ(h.command, (UINT)HELP_WM_HELP);
  EXPECT_TRUE(h.found);
  EXPECT_EQ(h.context, 93000u);
  ASSERT_TRUE(QvUserHelpAt(1, &h));
  EXPECT_EQ(h.command, (UINT)HELP_CONTEXT);
  EXPECT_EQ(h.context, 8000u);
}
}  // namespace

namespace {
using namespace qvtest;
// A user whose language the driver's language table lists gets the 1000 series of the pages
// and dialogs.
TEST_F(Sheet, ASupportedLanguageGetsTheThousandSeries) {
  Install(1);
  QvPlatformSetUserLangID(0);  // the table's one row: the neutral language
  Devmode in = Current();
  QvUserOnDialog("", 1004);
  QvUserClick(10503);
  QvUserPickText(10501, "...");  // the user size: its name is a string of the shipped set only
  QvUserClick(10001);
  QvUserClick(IDOK);
  QvUserOnDialog("", 1105);
  QvUserEscape();
  QvUserOnDialog("", 1999);
  QvUserEnter();
  Devmode out;
  LONG r = Prompt(&out, &in);
  QvPlatformSetUserLangID(0x0409);
  ASSERT_EQ(r, IDOK) << QvUserLog();
  EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
  EXPECT_EQ(out.dm.dmOrientation, 2);
  EXPECT_EQ(out.dm.dmPaperSize, 256);
}
}  // namespace
