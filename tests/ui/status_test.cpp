// The status-monitor link (the program's start, the summary and the raw status records) and the
// printer-panel jobs, called as the pages call them, with the status-monitor stand-in writing
// the records and the scripted user answering.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/kernel/modres.h"
#include "platform/outside/pwatch.h"
#include "platform/user/script.h"
#include "settings/property.h"
#include "tests/support/fixture.h"
#include "ui/bidi.h"
#include "ui/prtset.h"

QV_EXPORT const QvModuleImage* QvImage(void);
QV_EXPORT BOOL PrinterProperties(HWND hwnd, HANDLE printer);
QV_EXPORT LONG DrvDocumentProperties(HWND hwnd, HANDLE printer, LPWSTR device, PDEVMODEW out, PDEVMODEW in,
                                     DWORD fMode);

namespace {
using namespace qvtest;

#if defined(QV_NT40)
constexpr DWORD kBuild = 2;
#else
constexpr DWORD kBuild = 1;
#endif
const char16_t* const kModelNames[] = {u"Kalvo VRL-A1 Advanced", u"Kalvo VRL-A2 Advanced", u"Kalvo VRL-A3 Advanced",
                                       u"Kalvo VRL-A4 Advanced"};
constexpr const char* kPortFile = "C:\\PORTS\\PANEL.PRN";
const char16_t* const kPortW = u"C:\\PORTS\\PANEL.PRN";

class StatusTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    QvUserReset();
    static const bool registered = (QvPlatformRegisterImage("QVUITEST.DLL", QvImage()), true);
    (void)registered;
    module_ = LoadLibraryA("QVUITEST.DLL");
    ASSERT_NE(module_, nullptr) << QvPlatformLastMessage();
  }
  void TearDown() override {
    if (ui_) FreeUiData(ui_);
    if (printer_) ClosePrinter(printer_);
    if (module_) FreeLibrary(module_);
    QvUserReset();
    TempRootTest::TearDown();
  }
  // A printer of a model (1 to 4) printing to a port file, and the printer sheet's record.
  void Install(int model, const char16_t* name = u"P 4") {
    const char* dir = kBuild == 2 ? "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\"
                                  : "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\";
    std::string file = std::string(dir) + "QVPROP.DLL";
    WriteFile(HostPath(file.c_str()), "prop");
    std::u16string wfile(file.begin(), file.end());
    DRIVER_INFO_2W di{};
    di.cVersion = kBuild;
    di.pName = W(kModelNames[model - 1]);
    di.pEnvironment = W(u"Windows NT x86");
    di.pDriverPath = di.pDataFile = di.pConfigFile = wfile.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, (LPBYTE)&di));
    name_ = name;
    PRINTER_INFO_2W p{};
    p.pPrinterName = name_.data();
    p.pPortName = W(kPortW);
    p.pDriverName = W(kModelNames[model - 1]);
    HANDLE h = AddPrinterW(nullptr, 2, (LPBYTE)&p);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    printer_ = OpenForAdmin(name_.c_str());
    ASSERT_NE(printer_, nullptr);
    QvPlatformSetDriverVersion(printer_, kBuild);
    ui_ = FillUiData(printer_, nullptr, 1);
    ASSERT_NE(ui_, nullptr);
    ui_->bMayModify = TRUE;
  }
  // Another printer of the installed model on a port of its own.
  void AddPrinterOn(const char16_t* name, const char16_t* port, int model) {
    PRINTER_INFO_2W p{};
    std::u16string n = name, o = port;
    p.pPrinterName = n.data();
    p.pPortName = o.data();
    p.pDriverName = W(kModelNames[model - 1]);
    HANDLE h = AddPrinterW(nullptr, 2, (LPBYTE)&p);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  std::string Name() const { return std::string(name_.begin(), name_.end()); }
  DeviceProperty Stored() {
    DeviceProperty p{};
    EXPECT_TRUE(QVGetPrinterData(printer_, &p));
    return p;
  }
  // The number of questions the user was asked so far.
  int Questions() { return QvUserMessageBoxCount(); }

  HMODULE module_ = nullptr;
  HANDLE printer_ = nullptr;
  UiData* ui_ = nullptr;
  std::u16string name_;
};

std::string PortBytes() { return ReadFile(HostPath(kPortFile)); }

// ---- Panel jobs

TEST_F(StatusTest, PanelJobsSendTheirLinesToThePrintersPort) {
  Install(1);
  const std::string term = "\x1B\x01@KMC \n", lang = "@KMC SE LA=ORDAL\n", tail = "\n@KMC PR EXEC\n";
  PanelSettings p = ui_->pDeviceProperty->panel;
  // The newer panel's defaults.
  p.wStandby = 0;
  p.wTrayPaperSize = 9;
  p.wTimeout = 60;
  p.wAckWidth = 0;
  p.wBidirectional = 1;
  p.wBufferSize = 0;
  p.lTonerError = p.lAutoContinue = p.lPageProtect = 0;
  p.wErrorCode = 0;
  p.lErrorAvoidance = 0;
  ASSERT_TRUE(QVWriteCmdPrintSet(p.szPrinter, &p, 2));
  EXPECT_EQ(PortBytes(), term + lang +
                             "@KMC DE ST=EN MS=A4 CM=60 AK=SH BI=NI PF=SD TE=OFF AC=OFF SG=AUTO EC=OFF AE=OFF" + tail);
  struct Case {
    WORD type, standby, paper, timeout, protect;
    const char* line;
  } cases[] = {
      {1, 1, 513, 20, 1, "@KMC DE ST=300 MS=PC CM=20 AK=SH BI=NI PF=SD TE=OFF AC=OFF SG=ON"},
      // A value outside a key's choices is sent as the nearest choice, a paper outside the
      // list as the list's first.
      {2, 1, 999, 0, 1, "@KMC DE ST=DI MS=A4 CM=0 AK=SH BI=NI PF=SD TE=OFF AC=OFF SG=ON EC=OFF AE=OFF"},
      {1, 7, 13, 601, 3, "@KMC DE ST=3600 MS=B5 CM=600 AK=SH BI=NI PF=SD TE=OFF AC=OFF SG=ON"},
      {2, 0, 513, 7, 0, "@KMC DE ST=EN MS=A4 CM=5 AK=SH BI=NI PF=SD TE=OFF AC=OFF SG=AUTO EC=OFF AE=OFF"},
  };
  for (const Case& c : cases) {
    p.wStandby = c.standby;
    p.wTrayPaperSize = c.paper;
    p.wTimeout = c.timeout;
    p.lPageProtect = c.protect;
    ASSERT_TRUE(QVWriteCmdPrintSet(p.szPrinter, &p, c.type)) << c.line;
    EXPECT_EQ(PortBytes(), term + (c.type == 2 ? lang : "") + c.line + tail);
  }
  ASSERT_TRUE(QVWriteCmdTonerLevelClear(p.szPrinter, 1));
  EXPECT_EQ(PortBytes(), term + "@KMC PR CLEARTONERCOUNTER\n");
  ASSERT_TRUE(QVWriteCmdOPCLevelClear(p.szPrinter, 2));
  EXPECT_EQ(PortBytes(), term + lang + "@KMC PR CLEAROPCCOUNTER\n");
  // A printer that cannot be opened gets nothing.
  std::memcpy(p.szPrinter, u"Nobody", 14);
  EXPECT_FALSE(QVWriteCmdPrintSet(p.szPrinter, &p, 2));
  EXPECT_FALSE(QVWriteCmdTonerLevelClear(p.szPrinter, 2));
  EXPECT_EQ(PortBytes(), term + lang + "@KMC PR CLEAROPCCOUNTER\n");
  // A job that cannot reach its port is reported as failed.
  WriteFile(HostPath("C:\\BLOCK"), "a file where the port's folder should be");
  PRINTER_INFO_2W blocked{};
  blocked.pPrinterName = W(u"Blocked");
  blocked.pPortName = W(u"C:\\BLOCK\\OUT.PRN");
  blocked.pDriverName = W(kModelNames[0]);
  HANDLE h = AddPrinterW(nullptr, 2, (LPBYTE)&blocked);
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  WCHAR name[32] = u"Blocked";
  EXPECT_FALSE(QVWriteCmdTonerLevelClear(name, 1));
  EXPECT_FALSE(QVWriteCmdPrintSet(name, &p, 1));
}

// Execute sends what the dialog shows before OK; Cancel then keeps the record as it was, and
// Default followed by OK keeps the defaults.
TEST_F(StatusTest, ThePrinterSettingDialogSendsWhatItShows) {
  Install(1);
  ui_->pDeviceProperty->panel.wStandby = 0;
  ui_->pDeviceProperty->panel.wTimeout = 5;
  QvUserOnDialog("Printer Setting", 2101);
  QvUserPick(15101, 1);      // Disable
  QvUserPick(15103, 1);      // B5
  QvUserClick(15114);        // toner out
  QvUserClick(15121);        // Execute
  QvUserEscape();
  EXPECT_EQ(QVPrinterSettingDialog(nullptr, ui_), IDCANCEL) << QvUserLog();
  EXPECT_EQ(PortBytes(), std::string("\x1B\x01@KMC \n@KMC SE LA=ORDAL\n") +
                             "@KMC DE ST=DI MS=B5 CM=5 AK=SH BI=NI PF=SD TE=ON AC=OFF SG=AUTO EC=OFF AE=OFF" +
                             "\n@KMC PR EXEC\n");
  EXPECT_EQ(ui_->pDeviceProperty->panel.wStandby, 0);
  EXPECT_EQ(ui_->pDeviceProperty->panel.lTonerError, 0);

  QvUserOnDialog("Printer Setting", 2101);
  QvUserPick(15101, 1);
  QvUserClick(10000);        // Default
  QvUserClick(IDOK);
  EXPECT_EQ(QVPrinterSettingDialog(nullptr, ui_), IDOK) << QvUserLog();
  const PanelSettings& kept = ui_->pDeviceProperty->panel;
  EXPECT_EQ(kept.wStandby, 0);
  EXPECT_EQ(kept.wTrayPaperSize, 9);
  EXPECT_EQ(kept.wTimeout, 60);
  EXPECT_EQ(kept.wBidirectional, 1);

  // The toner counter is reset only after the confirmation.
  std::string before = PortBytes();
  QvUserOnDialog("Printer Setting", 2101);
  QvUserClick(15119);
  QvUserEscape();
  QvUserOnDialog("Toner Level Clear", 2102);
  QvUserEscape();
  QVPrinterSettingDialog(nullptr, ui_);
  EXPECT_EQ(PortBytes(), before);
  QvUserOnDialog("Printer Setting", 2101);
  QvUserClick(15120);
  QvUserEscape();
  QvUserOnDialog("OPC Level Clear", 2103);
  QvUserEnter();
  QVPrinterSettingDialog(nullptr, ui_);
  EXPECT_EQ(PortBytes(), "\x1B\x01@KMC \n@KMC SE LA=ORDAL\n@KMC PR CLEAROPCCOUNTER\n") << QvUserLog();
}

// The older panel's dialog: its own standby choices and time-outs, no language line, and the
// help table both dialogs share.
TEST_F(StatusTest, TheOlderPanelsDialog) {
  Install(1);
  ui_->pModel->wPanelType = 1;
  ui_->pDeviceProperty->panel.wTimeout = 35;  // not in the list: the nearer shorter entry, 30 seconds
  QvUserOnDialog("Printer Setting", 2100);
  QvUserPick(15001, 1);      // 5 min
  QvUserPick(15003, 3);      // Hagaki
  QvUserClick(15014);        // page protect
  QvUserHelp(15001);
  QvUserClick(10002);
  QvUserClick(15017);
  QvUserEnter();
  EXPECT_EQ(QVPrinterSettingDialog(nullptr, ui_), IDOK) << QvUserLog();
  EXPECT_EQ(PortBytes(), std::string("\x1B\x01@KMC \n") +
                             "@KMC DE ST=300 MS=PC CM=30 AK=SH BI=NI PF=SD TE=OFF AC=OFF SG=ON\n@KMC PR EXEC\n");
  EXPECT_EQ(ui_->pDeviceProperty->panel.wTrayPaperSize, 513);
  EXPECT_EQ(ui_->pDeviceProperty->panel.wTimeout, 30);
  ASSERT_EQ(QvUserHelpCount(), 3);  // and the quit when the dialog ends
  QvHelpRecord h{};
  ASSERT_TRUE(QvUserHelpAt(0, &h));
  EXPECT_FALSE(h.found);  // the shared table holds the newer dialog's control ids
  ASSERT_TRUE(QvUserHelpAt(1, &h));
  EXPECT_EQ(h.context, 200000u);
}

// What the Printer Setting dialog shows: each list's text and each check box.
struct Shown {
  std::vector<std::string> lists;
  std::vector<bool> checks;
};
void _LookAtPanel(HWND dlg, void* ctx) {
  auto* shown = (Shown*)ctx;
  for (int id : {15101, 15103, 15105, 15107, 15109, 15111, 15113, 15117}) {
    WCHAR w[64] = {};
    const LRESULT sel = SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0);
    SendDlgItemMessageW(dlg, id, CB_GETLBTEXT, (WPARAM)sel, (LPARAM)w);
    std::string a;
    for (const WCHAR* c = w; *c; ++c) a.push_back((char)*c);
    shown->lists.push_back(a);
  }
  for (int id : {15114, 15115, 15118}) shown->checks.push_back(IsDlgButtonChecked(dlg, id) == BST_CHECKED);
}

// Stored values outside their choices are shown, sent and kept as the nearest choices.
TEST_F(StatusTest, DamagedPanelValuesAreShownAndSentAsTheNearestChoices) {
  Install(1);
  PanelSettings& p = ui_->pDeviceProperty->panel;
  p.wStandby = 7;
  p.wTrayPaperSize = 1234;
  p.wTimeout = 9999;
  p.wAckWidth = 5;
  p.wBidirectional = 9;
  p.wBufferSize = 3;
  p.lTonerError = 2;
  p.lAutoContinue = -1;
  p.lPageProtect = -5;
  p.wErrorCode = 4;
  p.lErrorAvoidance = 77;
  Shown shown;
  QvUserOnDialog("Printer Setting", 2101);
  QvUserCall(_LookAtPanel, &shown);
  QvUserClick(15121);  // Execute
  QvUserEnter();
  EXPECT_EQ(QVPrinterSettingDialog(nullptr, ui_), IDOK) << QvUserLog();
  const std::vector<std::string> lists = {"Disable", "A4 210 x 297 mm", "300 sec", "Normal",
                                          "ECP",     "Minimum",         "Space",   "Auto"};
  EXPECT_EQ(shown.lists, lists);
  EXPECT_EQ(shown.checks, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(PortBytes(), std::string("\x1B\x01@KMC \n@KMC SE LA=ORDAL\n") +
                             "@KMC DE ST=DI MS=A4 CM=300 AK=NM BI=ECP PF=MIN TE=ON AC=OFF SG=AUTO EC=ON AE=ON" +
                             "\n@KMC PR EXEC\n");
  EXPECT_EQ(p.wStandby, 1);
  EXPECT_EQ(p.wTrayPaperSize, 9);
  EXPECT_EQ(p.wTimeout, 300);
  EXPECT_EQ(p.lTonerError, 1);
  EXPECT_EQ(p.lAutoContinue, 0);
  EXPECT_EQ(p.lPageProtect, 0);
  EXPECT_EQ(p.lErrorAvoidance, 1);
}

TEST_F(StatusTest, WithoutTheRightToChangeThePrinterNoPanelJobIsSent) {
  Install(1);
  ui_->bMayModify = FALSE;
  QvUserOnDialog("Printer Setting", 2101);
  QvUserClick(15121);
  QvUserClick(15119);
  QvUserEscape();
  QVPrinterSettingDialog(nullptr, ui_);
  EXPECT_EQ(QvUserRefusals(), 2) << QvUserLog();
  EXPECT_EQ(PortBytes(), "");
}

TEST_F(StatusTest, AModelWithoutPanelSettingsHasNoDialog) {
  Install(2);
  QvUserOnDialog("Printer Setting", 0);
  EXPECT_EQ(QVPrinterSettingDialog(nullptr, ui_), 2);
  EXPECT_EQ(QvUserPendingScenes(), 1);
}

// Two printers whose names share their first 31 characters: the dialog of the second sends
// its settings and counter resets to the second's port alone.
TEST_F(StatusTest, PanelJobsGoToTheSheetsOwnPrinter) {
  const char16_t* first = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  Install(1, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234Z");
  AddPrinterOn(first, u"C:\\PORTS\\FIRST.PRN", 1);
  struct Case {
    int button;
    const char* confirm;  // the confirmation dialog, or nullptr
    int confirmId;
    const char* sent;
  } cases[] = {{15121, nullptr, 0, "@KMC PR EXEC"},
               {15119, "Toner Level Clear", 2102, "CLEARTONERCOUNTER"},
               {15120, "OPC Level Clear", 2103, "CLEAROPCCOUNTER"}};
  for (const Case& c : cases) {
    WriteFile(HostPath(kPortFile), "");
    QvUserOnDialog("Printer Setting", 2101);
    QvUserClick(c.button);
    QvUserEscape();
    if (c.confirm) {
      QvUserOnDialog(c.confirm, c.confirmId);
      QvUserEnter();
    }
    QVPrinterSettingDialog(nullptr, ui_);
    EXPECT_NE(PortBytes().find(c.sent), std::string::npos) << c.sent << QvUserLog();
  }
  EXPECT_EQ(ReadFile(HostPath("C:\\PORTS\\FIRST.PRN")), "");
}

#if defined(QV_NT40)
// ---- Starting the status monitor

constexpr const char* kProgram = "C:\\PW\\PWATCH.EXE";

TEST_F(StatusTest, TheProgramStartsByItsPathWithEveryArgumentQuoted) {
  Install(4);
  ASSERT_TRUE(QvPwatchInstall(kProgram));
  const std::string longName(200, 'p');
  struct Case {
    const char* printer;
    const char* driver;
    const char* port;
    bool raw;
    const char* line;  // nullptr: refused
  } cases[] = {
      {"P 4", "Kalvo VRL-A4 Advanced", "C:\\PORTS\\A B.PRN", false,
       "\"C:\\PW\\PWATCH.EXE\" /P \"P 4\" /D \"Kalvo VRL-A4\" /O \"C:\\PORTS\\A B.PRN\" /M \"VRL-A4\""},
      {"P", "VRL", "LPT1:", false, "\"C:\\PW\\PWATCH.EXE\" /P \"P\" /D \"VRL\" /O \"LPT1:\" /M \"\""},
      {"P", "LongFirstWord X Y", "LPT1:", false,
       "\"C:\\PW\\PWATCH.EXE\" /P \"P\" /D \"LongFirstWord X\" /O \"LPT1:\" /M \"X\""},
      {"P", "Kalvo VRL-A4 Advanced", "LPT1:", true, "\"C:\\PW\\PWATCH.EXE\" /P \"P\" /O \"LPT1:\" /M \"VRL-A4\""},
      {"P \"4\"", "Kalvo VRL-A4", "LPT1:", false, nullptr},
      {"P", "Kalvo \"VRL\"", "LPT1:", false, nullptr},
      {"P", "Kalvo VRL-A4", "\"LPT1:", false, nullptr},
      {longName.c_str(), "Kalvo VRL-A4", "LPT1:", false, nullptr},
  };
  for (const Case& c : cases) {
    QvUserClearLog();
    QvUserReset();
    QvPwatchRemoveRecord(Name().c_str());
    if (c.raw) {
      QVPWRAW r{};
      r.mark = '?';  // an unusable raw record still takes "/D" away
      ASSERT_TRUE(QvPwatchWriteRaw(Name().c_str(), &r));
    }
    std::string driver = c.driver;
    BOOL ok = QVBIDIExecute(printer_, c.printer, driver.data(), c.port);
    EXPECT_EQ(ok != FALSE, c.line != nullptr) << c.driver;
    ASSERT_EQ(QvUserProcessCount(), c.line ? 1 : 0) << c.driver;
    if (!c.line) continue;
    QvProcessRecord p{};
    ASSERT_TRUE(QvUserProcessAt(0, &p));
    EXPECT_STREQ(p.application, kProgram);
    EXPECT_STREQ(p.commandLine, c.line);
  }
}

TEST_F(StatusTest, TheProgramPathMustBeATerminatedAbsolutePathOfAFile) {
  Install(4);
  std::string driver = "Kalvo VRL-A4 Advanced";
  EXPECT_FALSE(QVBIDIExecute(printer_, "P", driver.data(), "LPT1:"));  // no value at all
  ASSERT_TRUE(QvPwatchInstall("C:\\PW\\PWATCH.EXE"));
  struct Case {
    std::string value;  // the stored bytes, terminator included
    bool ok;
  } cases[] = {
      {std::string("C:\\PW\\PWATCH.EXE", 17), true},
      {"C:\\" + std::string(300, 'a') + std::string(1, '\0'), false},  // longer than the value's room
      {std::string("PWATCH.EXE", 11), false},
      {std::string("C:PWATCH.EXE", 13), false},
      {std::string("C:\\PW\\NONE.EXE", 15), false},
      {std::string("C:\\PW", 6), false},  // a folder
  };
  for (const Case& c : cases) {
    QvUserReset();
    ASSERT_TRUE(QvPwatchSetPathValue(c.value.data(), (DWORD)c.value.size()));
    driver = "Kalvo VRL-A4 Advanced";
    EXPECT_EQ(QVBIDIExecute(printer_, "P", driver.data(), "LPT1:") != FALSE, c.ok) << c.value;
    EXPECT_EQ(QvUserProcessCount(), c.ok ? 1 : 0) << c.value;
  }
}

// ---- Summary records

// The record of a configuration: the MP tray (tray 0) and a tray per optional cassette.
QVPWSUMMARY Summary(const DeviceProperty& p) {
  QVPWSUMMARY s{};
  s.lifetime = 3600;
  s.memoryKB = p.dwMemory;
  s.trayCount = 1 + p.wOptSourceCount;
  return s;
}

struct Row {
  WORD source, paper;
};
// The sheet's tray table as (source, paper) rows; each row's name is its paper's.
std::vector<Row> Rows(const DeviceProperty& p, const FormBase* forms) {
  std::vector<Row> rows;
  for (int k = 0; k < p.wTrayCount; ++k) {
    rows.push_back({p.aTrays[k].wSource, p.aTrays[k].wForm});
    WCHAR name[32] = {};
    if (p.aTrays[k].wForm) QVGetFormName(p.aTrays[k].wForm, forms, name);
    else std::memcpy(name, u"No Assignment", 28);
    EXPECT_EQ(std::u16string(p.aTrays[k].szForm), std::u16string(name)) << k;
  }
  return rows;
}
bool operator==(const Row& a, const Row& b) { return a.source == b.source && a.paper == b.paper; }
std::ostream& operator<<(std::ostream& o, const Row& r) { return o << "{" << r.source << ", " << r.paper << "}"; }

TEST_F(StatusTest, ADifferingSummaryIsTakenOverOnlyWhenTheUserAgrees) {
  Install(4);
  const DeviceProperty before = *ui_->pDeviceProperty;
  QVPWSUMMARY s = Summary(before);
  ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
  // The same configuration asks nothing.
  EXPECT_FALSE(QVBIDICompAndModify(ui_));
  EXPECT_EQ(Questions(), 0);

  const DWORD papers[4] = {9, 9, 13, 0};
  s.papers = papers;
  s.trayCount = 4;
  s.memoryKB = 65536;
  ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
  QvUserOnMessageBox("", "WARNING!", IDNO);
  EXPECT_FALSE(QVBIDICompAndModify(ui_));
  ASSERT_EQ(Questions(), 1);
  QvMessageBoxRecord m{};
  ASSERT_TRUE(QvUserMessageBoxAt(0, &m));
  EXPECT_STREQ(m.text, "Printer's current condition is different from the driver's setting. Do you want to change "
                       "the setting ?");
  EXPECT_EQ(std::memcmp(ui_->pDeviceProperty, &before, sizeof before), 0);

  // Yes rewrites the sheet's copy; the printer keeps its record until the sheet's OK.
  QvUserOnMessageBox("", "WARNING!", IDYES);
  EXPECT_TRUE(QVBIDICompAndModify(ui_)) << QvUserLog();
  EXPECT_EQ(ui_->pDeviceProperty->dwMemory, 65536u);
  EXPECT_EQ(ui_->pDeviceProperty->wOptSourceCount, 2);
  DeviceProperty stored{};
  EXPECT_FALSE(QVGetPrinterData(printer_, &stored));
}

// The sheet asks when it opens; Cancel drops the take-over with the rest, OK stores it, and the
// next opening asks nothing.
TEST_F(StatusTest, TheSheetStoresATakeOverWithItsOK) {
  Install(4);
  const DWORD papers[3] = {9, 9, 13};
  QVPWSUMMARY s = Summary(*ui_->pDeviceProperty);
  s.memoryKB = 16384;
  s.trayCount = 3;
  s.papers = papers;
  ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
  QvUserOnMessageBox("", "WARNING!", IDYES);
  ASSERT_EQ(QvUserScript("dialog\nescape\n"), 0);
  PrinterProperties(nullptr, printer_);
  EXPECT_EQ(Questions(), 1) << QvUserLog();
  DeviceProperty stored{};
  EXPECT_FALSE(QVGetPrinterData(printer_, &stored));

  QvUserOnMessageBox("", "WARNING!", IDYES);
  ASSERT_EQ(QvUserScript("dialog\nclick ok\n"), 0);
  EXPECT_TRUE(PrinterProperties(nullptr, printer_)) << QvUserLog();
  EXPECT_EQ(Questions(), 2);
  stored = Stored();
  EXPECT_EQ(stored.dwMemory, 16384u);
  const std::vector<Row> rows = {{4, 0}, {1, 9}, {2, 9}, {3, 13}};
  EXPECT_EQ(Rows(stored, ui_->pFormBase), rows);

  ASSERT_EQ(QvUserScript("dialog\nclick ok\n"), 0);
  EXPECT_TRUE(PrinterProperties(nullptr, printer_)) << QvUserLog();
  EXPECT_EQ(Questions(), 2);
}

QVPWRAW Raw() {
  QVPWRAW r{};
  r.mark = 0x21;
  r.memoryMB = 16;
  const WORD capacity[6] = {100, 500, 500, 0xFFFF, 0xFFFF, 0xFFFF};
  const BYTE codes[6] = {14, 25, 99, 0, 0, 0};  // A4 (not Wide A4), B5, IB5
  std::memcpy(r.capacity, capacity, sizeof capacity);
  std::memcpy(r.paperCode, codes, sizeof codes);
  return r;
}

// ---- What a take-over keeps

struct TakeOver {
  const char* what;
  bool raw;
  std::vector<DWORD> papers;     // summary: the trays' papers; raw: the trays' paper codes
  std::vector<WORD> capacities;  // raw: trays 0 to 5, 0xFFFF absent
  WORD installedBefore;          // optional sources installed before, from the first
  std::vector<WORD> optional;    // installed afterwards
  std::vector<Row> rows;         // the tray table afterwards, in order
};

// VRL-A4: manual feed (4) and the MP tray (1) are standard, the lower cassettes 1 and 2
// (sources 2 and 3) optional. A tray's paper goes to its own source's row; manual feed, which
// no record reports, keeps its paper; the same record asks no more, also after the sheet's OK.
TEST_F(StatusTest, ATakeOverKeepsEveryRowAndAsksOnce) {
  Install(4);
  DeviceProperty start = *ui_->pDeviceProperty;
  start.aTrays[0].wForm = 1;  // manual feed holds LT
  ASSERT_TRUE(QVGetFormName(1, ui_->pFormBase, start.aTrays[0].szForm));
  const WORD X = 0xFFFF;
  const TakeOver cases[] = {
      {"summary: MP tray and both cassettes", false, {9, 9, 13}, {}, 0, {2, 3}, {{4, 1}, {1, 9}, {2, 9}, {3, 13}}},
      {"summary: the MP tray alone", false, {11}, {}, 0, {}, {{4, 1}, {1, 11}}},
      {"summary: a cassette leaves", false, {11, 13}, {}, 2, {2}, {{4, 1}, {1, 11}, {2, 13}}},
      {"summary: a fourth tray the model lacks", false, {9, 13, 0, 9}, {}, 1, {2, 3},
       {{4, 1}, {1, 9}, {2, 13}, {3, 0}}},
      {"summary: a paper the model cannot print", false, {9, 1234}, {}, 0, {2}, {{4, 1}, {1, 9}, {2, 0}}},
      {"raw: both cassettes, no MP tray reported", true, {0, 14, 25}, {X, 500, 500, X, X, X}, 0, {2, 3},
       {{4, 1}, {1, 9}, {2, 9}, {3, 13}}},
      {"raw: MP tray and the first cassette", true, {25, 14}, {100, 500, X, X, X, X}, 0, {2},
       {{4, 1}, {1, 13}, {2, 9}}},
      {"raw: the second cassette alone", true, {14, 0, 99}, {100, X, 500, X, X, X}, 2, {3},
       {{4, 1}, {1, 9}, {3, 34}}},
  };
  for (const TakeOver& c : cases) {
    QvUserReset();
    DeviceProperty p = start;
    for (WORD k = 0; k < c.installedBefore; ++k) {
      p.awOptSources[p.wOptSourceCount++] = (WORD)(2 + k);
      p.aTrays[p.wTrayCount++] = TrayListEntry{(WORD)(2 + k), 0, u"No Assignment"};
    }
    *ui_->pDeviceProperty = p;
    if (c.raw) {
      QVPWRAW r = Raw();
      std::memcpy(r.capacity, c.capacities.data(), sizeof r.capacity);
      for (size_t t = 0; t < c.papers.size(); ++t) r.paperCode[t] = (BYTE)c.papers[t];
      ASSERT_TRUE(QvPwatchWriteRaw(Name().c_str(), &r)) << c.what;
    } else {
      QVPWSUMMARY s = Summary(p);
      s.memoryKB = 16384;
      s.trayCount = (DWORD)c.papers.size();
      s.papers = c.papers.data();
      ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s)) << c.what;
    }
    QvUserOnMessageBox("", "WARNING!", IDYES);
    EXPECT_TRUE(QVBIDICompAndModify(ui_)) << c.what << QvUserLog();
    EXPECT_EQ(Questions(), 1) << c.what;
    const DeviceProperty& after = *ui_->pDeviceProperty;
    EXPECT_EQ(std::vector<WORD>(after.awOptSources, after.awOptSources + after.wOptSourceCount), c.optional)
        << c.what;
    EXPECT_EQ(Rows(after, ui_->pFormBase), c.rows) << c.what;
    EXPECT_FALSE(QVBIDICompAndModify(ui_)) << c.what;
    // Stored and read back as the next sheet reads it: still the same, and nothing is asked.
    ASSERT_TRUE(QVSetPrinterData(printer_, ui_->pDeviceProperty));
    FreeUiData(ui_);
    ui_ = FillUiData(printer_, nullptr, 1);
    ASSERT_NE(ui_, nullptr);
    ui_->bMayModify = TRUE;
    EXPECT_EQ(Rows(*ui_->pDeviceProperty, ui_->pFormBase), c.rows) << c.what;
    EXPECT_FALSE(QVBIDICompAndModify(ui_)) << c.what;
    EXPECT_EQ(Questions(), 1) << c.what;
  }
}

// Every model's sources are found by the trays that report them: the MP tray by tray 0, each
// optional cassette by its own tray.
TEST_F(StatusTest, EveryModelsSourcesAreFoundByTheirTrays) {
  struct Case {
    int model;
    std::vector<WORD> optional;
  } cases[] = {{1, {2}}, {2, {2}}, {3, {2}}, {4, {2, 3}}};
  for (const Case& c : cases) {
    if (ui_) FreeUiData(ui_);
    if (printer_) ClosePrinter(printer_);
    ui_ = nullptr;
    printer_ = nullptr;
    const std::u16string name = u"Model " + std::u16string(1, (char16_t)(u'0' + c.model));
    Install(c.model, name.c_str());
    std::vector<DWORD> papers(1 + c.optional.size(), 13);
    QVPWSUMMARY s = Summary(*ui_->pDeviceProperty);
    s.trayCount = (DWORD)papers.size();
    s.papers = papers.data();
    ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
    QvUserOnMessageBox("", "WARNING!", IDYES);
    EXPECT_TRUE(QVBIDICompAndModify(ui_)) << c.model;
    const DeviceProperty& p = *ui_->pDeviceProperty;
    EXPECT_EQ(std::vector<WORD>(p.awOptSources, p.awOptSources + p.wOptSourceCount), c.optional) << c.model;
    std::vector<Row> want = {{4, 0}, {1, 13}};
    for (WORD source : c.optional) want.push_back({source, 13});
    EXPECT_EQ(Rows(p, ui_->pFormBase), want) << c.model;
    for (size_t k = 0; k < papers.size(); ++k) {
      const WORD source = k == 0 ? 1 : c.optional[k - 1];
      WORD code = 0;
      ASSERT_TRUE(QVBIDIGetSrcPaperID(ui_, source, &code));
      EXPECT_EQ(code, 13) << c.model << " source " << source;
    }
  }
}

TEST_F(StatusTest, StaleMalformedOrMisfitSummariesAreIgnored) {
  Install(4);
  const DeviceProperty before = *ui_->pDeviceProperty;
  QVPWSUMMARY base = Summary(before);
  base.memoryKB = 16384;  // differs in memory only
  ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &base));
  QvUserOnMessageBox("", "", IDNO);
  QVBIDICompAndModify(ui_);
  ASSERT_EQ(Questions(), 1) << "the valid record asks";

  std::vector<BYTE> valid(48, 0);
  auto put = [](std::vector<BYTE>& b, size_t off, DWORD v) {
    if (b.size() < off + 4) b.resize(off + 4);
    std::memcpy(&b[off], &v, 4);
  };
  put(valid, 0, 48);
  put(valid, 4, 1);
  put(valid, 8, 3600);
  put(valid, 12, (DWORD)time(nullptr));
  put(valid, 20, base.trayCount);
  put(valid, 36, base.memoryKB);
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    DWORD stated;
  };
  std::vector<Case> cases;
  {
    Case c{"stale", valid, 48};
    put(c.bytes, 12, (DWORD)time(nullptr) - 7200);
    cases.push_back(c);
  }
  {
    Case c{"paper array past the end", valid, 0};
    put(c.bytes, 24, 44);
    put(c.bytes, 20, 2);
    cases.push_back(c);
  }
  {
    Case c{"font cards past the end", valid, 0};
    put(c.bytes, 28, 0x10000000);
    put(c.bytes, 32, 48);
    cases.push_back(c);
  }
  {
    Case c{"offset wrapping", valid, 0};
    put(c.bytes, 24, 0xFFFFFFFC);
    put(c.bytes, 20, 1);
    cases.push_back(c);
  }
  cases.push_back({"shorter than its header", std::vector<BYTE>(valid.begin(), valid.begin() + 40), 0});
  cases.push_back({"stated larger than written", valid, 4096});
  cases.push_back({"stated smaller than written", valid, 24});
  cases.push_back({"stated beyond any record", valid, 0x7FFFFFFF});
  {
    Case c{"another version", valid, 0};
    put(c.bytes, 4, 2);
    cases.push_back(c);
  }
  for (Case& c : cases) {
    QvUserReset();
    ASSERT_TRUE(QvPwatchWriteRecord(Name().c_str(), c.bytes.data(), (DWORD)c.bytes.size(),
                                    c.stated ? c.stated : (DWORD)c.bytes.size()));
    QvUserOnMessageBox("", "", IDYES);
    EXPECT_FALSE(QVBIDICompAndModify(ui_)) << c.what;
    EXPECT_EQ(Questions(), 0) << c.what;
    EXPECT_EQ(std::memcmp(ui_->pDeviceProperty, &before, sizeof before), 0) << c.what;
  }
  // A tray count beyond the tray table leaves the papers and optional sources out of the
  // comparison; the memory still counts.
  QvUserReset();
  std::vector<DWORD> many(40, 9);
  QVPWSUMMARY s = base;
  s.trayCount = 40;
  s.papers = many.data();
  ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
  QvUserOnMessageBox("", "", IDYES);
  EXPECT_TRUE(QVBIDICompAndModify(ui_));
  EXPECT_EQ(ui_->pDeviceProperty->dwMemory, base.memoryKB);
  EXPECT_EQ(ui_->pDeviceProperty->wTrayCount, before.wTrayCount);
  EXPECT_EQ(ui_->pDeviceProperty->wOptSourceCount, before.wOptSourceCount);
  // Without the right to change the printer nothing is asked.
  QvUserReset();
  s.memoryKB = 32768;
  ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
  ui_->bMayModify = FALSE;
  EXPECT_FALSE(QVBIDICompAndModify(ui_));
  EXPECT_EQ(Questions(), 0);
}

TEST_F(StatusTest, TheLoadedPaperOfASource) {
  Install(4);
  WORD code = 1234;
  EXPECT_FALSE(QVBIDIGetSrcPaperID(ui_, 2, &code));
  EXPECT_EQ(code, 1234);
  const DWORD papers[3] = {11, 9, 0x10000 | 13};
  QVPWSUMMARY s{};
  s.lifetime = 1;
  s.stamp = 1000;  // long stale: the loaded paper is still reported
  s.trayCount = 3;
  s.papers = papers;
  ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
  struct Case {
    WORD source, code;
  } cases[] = {{2, 9}, {3, 13}, {1, 11}, {4, 0xFFFF}, {7, 0xFFFF}, {99, 0xFFFF}};
  for (const Case& c : cases) {
    ASSERT_TRUE(QVBIDIGetSrcPaperID(ui_, c.source, &code)) << c.source;
    EXPECT_EQ(code, c.code) << c.source;
  }
  s.trayCount = 2;
  ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
  ASSERT_TRUE(QVBIDIGetSrcPaperID(ui_, 3, &code));
  EXPECT_EQ(code, 0xFFFF);
}

// ---- Raw records

TEST_F(StatusTest, ARawRecordIsTakenOverWhenTheUserAgrees) {
  Install(4);
  ASSERT_EQ(ui_->pDeviceProperty->wTrayCount, 2);
  ASSERT_EQ(ui_->pDeviceProperty->aTrays[1].wSource, 1);
  QVPWRAW r = Raw();
  r.card[0] = 98;
  ASSERT_TRUE(QvPwatchWriteRaw(Name().c_str(), &r));
  QvUserOnMessageBox("", "WARNING!", IDYES);
  EXPECT_TRUE(QVBIDICompAndModify(ui_)) << QvUserLog();
  const DeviceProperty& taken = *ui_->pDeviceProperty;
  EXPECT_EQ(taken.dwMemory, 16384u);
  EXPECT_EQ(taken.wOptSourceCount, 2);
  EXPECT_EQ(taken.wFontCardCount, 0);  // the model lists no card 98
  EXPECT_EQ(taken.wMultibinMode, 1);
  // Code 14 is A4 (paper 9), not the Wide A4 that shares its parameter; 25 and 99 are B5 and IB5.
  const std::vector<Row> rows = {{4, 0}, {1, 9}, {2, 13}, {3, 34}};
  EXPECT_EQ(Rows(taken, ui_->pFormBase), rows);
}

// Font cards the model does not list are never taken, so that the record asks once; a summary
// with more card entries than the model has slots is no difference either.
TEST_F(StatusTest, CardsTheModelDoesNotListAreNeverTaken) {
  Install(4);
  QVPWCARD cards[2] = {{0x80010000u, "Card A"}, {0x80010000u, "Card B"}};
  QVPWSUMMARY s = Summary(*ui_->pDeviceProperty);
  s.memoryKB = 16384;
  s.cardCount = 2;
  s.cards = cards;
  QVPWRAW r = Raw();
  r.card[0] = 98;
  r.card[1] = 126;
  for (bool raw : {false, true}) {
    QvUserReset();
    if (raw) ASSERT_TRUE(QvPwatchWriteRaw(Name().c_str(), &r));
    else ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
    QvUserOnMessageBox("", "WARNING!", IDYES);
    EXPECT_TRUE(QVBIDICompAndModify(ui_)) << raw;
    EXPECT_EQ(ui_->pDeviceProperty->wFontCardCount, 0) << raw;
    ASSERT_TRUE(QVSetPrinterData(printer_, ui_->pDeviceProperty));
    FreeUiData(ui_);
    ui_ = FillUiData(printer_, nullptr, 1);
    ASSERT_NE(ui_, nullptr);
    ui_->bMayModify = TRUE;
    EXPECT_FALSE(QVBIDICompAndModify(ui_)) << raw;
    EXPECT_EQ(Questions(), 1) << raw;
    QvPwatchRemoveRecord(Name().c_str());
  }
}

// A memory the model does not list (0: the printer reports none) is neither compared nor
// taken over, so it does not ask again and again.
TEST_F(StatusTest, AMemoryTheModelDoesNotListIsLeftAlone) {
  Install(4);
  QVPWRAW r = Raw();
  ASSERT_TRUE(QvPwatchWriteRaw(Name().c_str(), &r));
  QvUserOnMessageBox("", "", IDYES);
  ASSERT_TRUE(QVBIDICompAndModify(ui_));
  const DWORD memory = ui_->pDeviceProperty->dwMemory;
  for (WORD mb : {0, 17}) {
    r.memoryMB = mb;
    ASSERT_TRUE(QvPwatchWriteRaw(Name().c_str(), &r));
    QvUserOnMessageBox("", "", IDYES);
    EXPECT_FALSE(QVBIDICompAndModify(ui_)) << mb;
    EXPECT_EQ(ui_->pDeviceProperty->dwMemory, memory) << mb;
  }
  EXPECT_EQ(Questions(), 1);
}

TEST_F(StatusTest, UnusableRawRecordsAskNothing) {
  Install(4);
  const DeviceProperty before = *ui_->pDeviceProperty;
  struct Case {
    const char* what;
    BYTE mark;
    DWORD size;
  } cases[] = {{"another first byte", '?', 0}, {"shorter than the reply", 0x21, 75}, {"header only", 0x21, 24}};
  for (const Case& c : cases) {
    QvUserReset();
    QVPWRAW r = Raw();
    r.mark = c.mark;
    r.size = c.size;
    ASSERT_TRUE(QvPwatchWriteRaw(Name().c_str(), &r));
    QvUserOnMessageBox("", "", IDYES);
    EXPECT_FALSE(QVBIDICompAndModify(ui_)) << c.what;
    EXPECT_EQ(Questions(), 0) << c.what;
    EXPECT_EQ(std::memcmp(ui_->pDeviceProperty, &before, sizeof before), 0) << c.what;
  }
  // Only a summary record reports the loaded paper.
  QVPWRAW r = Raw();
  r.mark = '?';
  ASSERT_TRUE(QvPwatchWriteRaw(Name().c_str(), &r));
  WORD code = 0;
  EXPECT_FALSE(QVBIDIGetSrcPaperID(ui_, 2, &code));
}

// The status record is the printer's by its whole name: one written for a printer whose name
// is the first 31 characters of this one's is not this printer's. A name that ANSI cannot hold
// reads no record, and its Utility button starts nothing but says why.
TEST_F(StatusTest, TheStatusRecordIsFoundByTheWholeName) {
  Install(4, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234Z");
  AddPrinterOn(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", u"C:\\PORTS\\FIRST.PRN", 4);
  QVPWSUMMARY s = Summary(*ui_->pDeviceProperty);
  s.memoryKB = 32768;
  ASSERT_TRUE(QvPwatchWriteSummary("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", &s));
  QvUserOnMessageBox("", "WARNING!", IDYES);
  EXPECT_FALSE(QVBIDICompAndModify(ui_));
  EXPECT_EQ(Questions(), 0);
  ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
  EXPECT_TRUE(QVBIDICompAndModify(ui_));
  EXPECT_EQ(Questions(), 1);

  FreeUiData(ui_);
  ui_ = nullptr;
  ClosePrinter(printer_);
  AddPrinterOn(u"Drucker \u2603", kPortW, 4);
  printer_ = OpenForAdmin(u"Drucker \u2603");
  ASSERT_NE(printer_, nullptr);
  ASSERT_TRUE(QvPwatchWriteSummary("Drucker ?", &s));
  ASSERT_TRUE(QvPwatchInstall(kProgram));
  QvUserReset();
  QvUserOnMessageBox("", "WARNING!", IDYES);
  QvUserOnMessageBox("", "ERROR!", IDOK);
  ASSERT_EQ(QvUserScript("dialog\npage \"Utility\"\nclick 10400\nclick ok\n"), 0);
  EXPECT_TRUE(PrinterProperties(nullptr, printer_)) << QvUserLog();
  ASSERT_EQ(Questions(), 1) << QvUserLog();
  QvMessageBoxRecord m{};
  ASSERT_TRUE(QvUserMessageBoxAt(0, &m));
  EXPECT_STREQ(m.caption, "ERROR!");
  EXPECT_EQ(QvUserProcessCount(), 0);
}

// The printer sheet compares when it opens; its Utility button compares again and starts the
// program.
TEST_F(StatusTest, TheUtilityPageComparesAndStartsTheProgram) {
  Install(4);
  ASSERT_TRUE(QvPwatchInstall(kProgram));
  QVPWRAW r = Raw();
  ASSERT_TRUE(QvPwatchWriteRaw(Name().c_str(), &r));
  QvUserOnMessageBox("", "", IDNO);
  QvUserOnMessageBox("", "", IDYES);
  ASSERT_EQ(QvUserScript("dialog\npage \"Utility\"\nclick 10400\nclick ok\n"), 0);
  EXPECT_TRUE(PrinterProperties(nullptr, printer_)) << QvUserLog();
  EXPECT_EQ(Questions(), 2) << QvUserLog();
  ASSERT_EQ(QvUserProcessCount(), 1) << QvUserLog();
  QvProcessRecord p{};
  ASSERT_TRUE(QvUserProcessAt(0, &p));
  EXPECT_STREQ(p.commandLine, "\"C:\\PW\\PWATCH.EXE\" /P \"P 4\" /O \"C:\\PORTS\\PANEL.PRN\" /M \"VRL-A4\"");
  EXPECT_EQ(Stored().dwMemory, 16384u);
  // The document sheet's Utility button starts it without comparing; no raw record, so "/D".
  QvUserReset();
  QvPwatchRemoveRecord(Name().c_str());
  ASSERT_EQ(QvUserScript("dialog #2010\npage \"Utility\"\nclick 11400\nescape\n"), 0);
  std::vector<BYTE> out(QV_DEVMODE_SIZE);
  DrvDocumentProperties(nullptr, printer_, name_.data(), (PDEVMODEW)out.data(), nullptr, DM_PROMPT | DM_COPY);
  ASSERT_EQ(QvUserProcessCount(), 1) << QvUserLog();
  ASSERT_TRUE(QvUserProcessAt(0, &p));
  EXPECT_STREQ(p.commandLine,
               "\"C:\\PW\\PWATCH.EXE\" /P \"P 4\" /D \"Kalvo VRL-A4\" /O \"C:\\PORTS\\PANEL.PRN\" /M \"VRL-A4\"");
  EXPECT_EQ(Questions(), 0);
}
// The Basic Settings page shows the paper the printer reports for the chosen source.
struct Loaded {
  std::vector<std::string> seen;  // the text, or "hidden"
};
void _LookAtLoaded(HWND sheet, void* ctx) {
  HWND page = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
  HWND text = GetDlgItem(page ? page : sheet, 10515);
  WCHAR w[64] = {};
  GetWindowTextW(text, w, 64);
  std::string a;
  for (const WCHAR* c = w; *c; ++c) a.push_back((char)*c);
  ((Loaded*)ctx)->seen.push_back((GetWindowLongW(text, GWL_STYLE) & WS_VISIBLE) ? a : "hidden");
}

TEST_F(StatusTest, TheBasicPageShowsTheLoadedPaper) {
  Install(4);
  const DWORD papers[3] = {9, 9, 0};
  QVPWSUMMARY s{};
  s.lifetime = 3600;
  s.trayCount = 3;
  s.papers = papers;
  ASSERT_TRUE(QvPwatchWriteSummary(Name().c_str(), &s));
  DeviceProperty p = *ui_->pDeviceProperty;
  p.wOptSourceCount = 2;
  p.awOptSources[0] = 2;
  p.awOptSources[1] = 3;
  ASSERT_TRUE(QVSetPrinterData(printer_, &p));
  Loaded loaded;
  QvUserOnDialog("", 2004);
  QvUserCall(_LookAtLoaded, &loaded);  // automatic selection
  QvUserPickText(10512, "MP Tray");   // tray 0
  QvUserCall(_LookAtLoaded, &loaded);
  QvUserPickText(10512, "Lower Cassette1");
  QvUserCall(_LookAtLoaded, &loaded);
  QvUserPickText(10512, "Lower Cassette2");
  QvUserCall(_LookAtLoaded, &loaded);
  QvUserEscape();
  std::vector<BYTE> out(QV_DEVMODE_SIZE);
  DrvDocumentProperties(nullptr, printer_, name_.data(), (PDEVMODEW)out.data(), nullptr, DM_PROMPT | DM_COPY);
  const std::vector<std::string> want = {"hidden", "A4", "A4", "No Assignment"};
  EXPECT_EQ(loaded.seen, want) << QvUserLog();
}
#endif
}  // namespace
