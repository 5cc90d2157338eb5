// The pages of the printer sheet: a scripted session per setting, what OK stores in the
// printer's property record, and what a user without the right to change the printer gets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/devmode.h"
#include "settings/property.h"
#include "tests/support/resmodule.h"
#include "tests/support/uisheet.h"

namespace {
using namespace qvtest;

class PrinterPages : public Sheet {
 protected:
  // Plays the script on the printer sheet; the sheet's result.
  BOOL Play(const std::string& script) {
    auto props = (PrinterPropsFn)GetProcAddress(module_, "PrinterProperties");
    EXPECT_NE(props, nullptr);
    EXPECT_EQ(QvUserScript(script.c_str()), 0) << script;
    return props ? props(nullptr, printer_) : FALSE;
  }
  DeviceProperty Stored() {
    QVPrinterSettings s{};
    EXPECT_TRUE(QVLoadPrinterSettings(QvTestResourceModule(), printer_, &s));
    DeviceProperty p = s.property;
    QVFreePrinterSettings(&s);
    return p;
  }
  void Reopen(bool admin) {
    ClosePrinter(printer_);
    printer_ = admin ? OpenForAdmin(name_.c_str()) : OpenForUse(name_.c_str());
    ASSERT_NE(printer_, nullptr);
    QvPlatformSetDriverVersion(printer_, kBuild);
  }
};

struct SetupCase {
  const char* name;
  int model;
  const char* script;  // scenes of the scripted user on the printer sheet (one install per model run)
  int refusals;        // actions the sheet refuses (a missing or disabled control)
  int tray;            // the tray row checked, or -1 for a record left as it was
  const char16_t* form;
};

const SetupCase kSetupCases[] = {
    {"AFormChosenForATray", 1, "dialog\npick 10101 0\npick 10105 \"B5 182 x 257 mm\"\nclick ok\n", 0, 0,
     u"B5 182 x 257 mm"},
    {"NoAssignmentWritesFormZero", 1, "dialog\npick 10101 1\npick 10105 0\nclick ok\n", 0, 1, u"No Assignment"},
    {"CancelKeepsTheRecord", 1, "dialog\npick 10101 1\npick 10105 0\nclick cancel\n", 0, -1, nullptr},
    {"ThePrinterSettingButtonOpensTheDialog", 1,
     "dialog\nclick 10106\nclick ok\ndialog \"Printer Setting\"\nescape\n", 0, -1, nullptr},
    {"NoPrinterSettingButtonWithoutAPanel", 2, "dialog\nclick 10106\nclick ok\n", 1, -1, nullptr},
};

TEST_F(PrinterPages, PrinterSetupSessions) {
  int installed = 0;
  for (const SetupCase& c : kSetupCases) {
    SCOPED_TRACE(c.name);
    if (c.model != installed) {
      Drop();
      Install(c.model);
      installed = c.model;
    }
    QvUserReset();
    DeviceProperty before = Stored();
    Play(c.script);
    EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), c.refusals) << QvUserLog();
    QVPrinterSettings s{};
    ASSERT_TRUE(QVLoadPrinterSettings(QvTestResourceModule(), printer_, &s));
    const DeviceProperty& after = s.property;
    if (c.tray < 0) {
      EXPECT_EQ(memcmp(&after.aTrays, &before.aTrays, sizeof before.aTrays), 0);
    } else {
      const TrayListEntry& row = after.aTrays[c.tray];
      EXPECT_EQ(std::u16string(row.szForm), c.form);
      EXPECT_EQ(row.wForm, c.form[0] == u'N' ? 0 : QVGetFormId(s.pForms, row.szForm));
      EXPECT_NE(row.wForm, before.aTrays[c.tray].wForm);
    }
    QVFreePrinterSettings(&s);
  }
}

// Without the right to change the printer the trays can be looked at, the form is not offered
// for change and OK writes nothing.
TEST_F(PrinterPages, WithoutTheRightThePrinterSetupIsOnlyShown) {
  Install(1);
  Reopen(false);
  DWORD type = 0, needed = 0;
  BYTE record[1024];
  DWORD status = GetPrinterDataW(printer_, const_cast<LPWSTR>(u"QVDeviceProperty"), &type, record, sizeof record, &needed);
  EXPECT_TRUE(Play("dialog\npick 10101 0\npick 10105 2\nclick 10107\nshow\nclick ok\n")) << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 2) << QvUserLog();
  EXPECT_NE(std::string(QvUserLog()).find("\"Manual Feed\""), std::string::npos) << QvUserLog();
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"QVDeviceProperty"), &type, record, sizeof record, &needed),
            status);
  EXPECT_NE(status, (DWORD)ERROR_SUCCESS);
}
}  // namespace
