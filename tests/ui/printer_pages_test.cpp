// The pages of the printer sheet: a scripted session per setting, what OK stores in the
// printer's property record, and what a user without the right to change the printer gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "settings/devmode.h"
#include "settings/property.h"
#include "tests/support/resmodule.h"
#include "tests/support/uisheet.h"

namespace {
using namespace qvtest;

class PrinterPages : public Sheet {
 protected:
  // The printer of the model, installed afresh unless it is the one installed last.
  void Use(int model) {
    if (model == installed_) return;
    Drop();
    Install(model);
    installed_ = model;
  }
  int installed_ = 0;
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
  // The stored substitution pairs; -1 count when no table is stored.
  struct Table {
    long count = -1;
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
  };
  Table StoredTable() {
    Table t;
    DWORD type = 0, got = 0, count = 0;
    if (GetPrinterDataW(printer_, const_cast<LPWSTR>(u"QVNumberTTSTable"), &type, (LPBYTE)&count, sizeof count, &got) !=
        ERROR_SUCCESS)
      return t;
    t.count = (long)count;
    std::vector<TTSubstEntry> rows(count ? count : 1);
    EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"QVTTSTable"), &type, (LPBYTE)rows.data(),
                              (DWORD)(rows.size() * sizeof(TTSubstEntry)), &got),
              (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(got, count * sizeof(TTSubstEntry));
    for (DWORD i = 0; i < count; ++i) t.pairs.emplace_back(rows[i].szTrueType, rows[i].szDevice);
    return t;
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
  for (const SetupCase& c : kSetupCases) {
    SCOPED_TRACE(c.name);
    Use(c.model);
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

// The Optional Equipment page: a story per model, each session starting from what the one
// before it stored.
struct EquipmentCase {
  const char* name;
  int model;
  const char* script;
  DWORD memoryKB;
  std::vector<WORD> sources;   // installed optional sources, in order
  WORD trays;                  // rows of the tray table
  std::vector<WORD> outTrays;  // installed optional output trays
  WORD duplex;
  const char16_t* lastForm;    // the form of the tray table's last row
};

const EquipmentCase kEquipmentCases[] = {
    {"MemoryAndCassette", 1, "dialog\npage 1\npick 10202 3\npick 10207 1\nclick ok\n", 20480, {2}, 3, {}, 0,
     u"No Assignment"},
    {"CancelKeepsTheEquipment", 1, "dialog\npage 1\npick 10202 0\npick 10207 0\nescape\n", 20480, {2}, 3, {}, 0,
     u"No Assignment"},
    {"TheNewTrayTakesAFormOnThePrinterSetupPage", 1,
     "dialog\npage 1\npage 0\npick 10101 2\npick 10105 \"B5 182 x 257 mm\"\nclick ok\n", 20480, {2}, 3, {}, 0,
     u"B5 182 x 257 mm"},
    {"NoSourceKeepsTheStandardTraysOnly", 1, "dialog\npage 1\npick 10207 0\nclick ok\n", 20480, {}, 2, {}, 0,
     u"A4 210 x 297 mm"},
    {"TheSecondCassetteNeedsTheFirst", 4, "dialog\npage 1\npick 10207 2\nclick ok\n", 8192, {}, 2, {}, 0,
     u"A4 210 x 297 mm"},
    {"BothCassettesInListOrder", 4, "dialog\npage 1\npick 10207 1\npick 10207 2\nclick ok\n", 8192, {2, 3}, 4, {}, 0,
     u"No Assignment"},
    {"RemovingTheFirstCassetteRemovesTheSecond", 4, "dialog\npage 1\npick 10207 1\nclick ok\n", 8192, {}, 2, {}, 0,
     u"A4 210 x 297 mm"},
    {"FaceUpTrayAndDuplexUnit", 2, "dialog\npage 1\npick 10209 1\nclick 10210\nclick ok\n", 8192, {}, 2, {2}, 1,
     u"A4 210 x 297 mm"},
    {"NoOutputTrayClearsTheTrays", 2, "dialog\npage 1\npick 10209 0\nclick ok\n", 8192, {}, 2, {}, 1,
     u"A4 210 x 297 mm"},
};

TEST_F(PrinterPages, OptionalEquipmentSessions) {
  for (const EquipmentCase& c : kEquipmentCases) {
    SCOPED_TRACE(c.name);
    Use(c.model);
    QvUserReset();
    Play(c.script);
    EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
    DeviceProperty p = Stored();
    EXPECT_EQ(p.dwMemory, c.memoryKB);
    EXPECT_EQ(p.dwMemoryChosen, c.memoryKB);
    EXPECT_EQ(std::vector<WORD>(p.awOptSources, p.awOptSources + p.wOptSourceCount), c.sources);
    EXPECT_EQ(std::vector<WORD>(p.awOptTrays, p.awOptTrays + p.wOptTrayCount), c.outTrays);
    EXPECT_EQ(p.wOptions & 1, c.duplex);
    ASSERT_EQ(p.wTrayCount, c.trays);
    const TrayListEntry& last = p.aTrays[c.trays - 1];
    EXPECT_EQ(std::u16string(last.szForm), c.lastForm);
    if (!c.sources.empty()) {
      EXPECT_EQ(last.wSource, c.sources.back());
    }
    for (WORD i = c.trays; i < 10; ++i) EXPECT_EQ(p.aTrays[i].wSource, 0) << "row " << i << " is cleared";
  }
}

// What the page shows of a model: memory in MB, no output-tray group or duplex box where the
// model has none, no multibin button without output units.
TEST_F(PrinterPages, TheEquipmentPageShowsWhatTheModelOffers) {
  Install(1);
  Play("dialog\npage 1\nshow\nescape\n");
  std::string log = QvUserLog();
  EXPECT_NE(log.find("10202 combo \"4\" sel=0 items=[\"4\",\"8\",\"12\",\"20\",\"36\"]"), std::string::npos) << log;
  EXPECT_NE(log.find("10215 text \"MB\" - enabled visible"), std::string::npos) << log;
  EXPECT_NE(log.find("10207 list \"\" sel=[0] items=[\"No Optional Paper Source\",\"Lower Cassette\"]"),
            std::string::npos)
      << log;
  for (const char* gone : {"10208 ", "10209 ", "10210 ", "10212 ", "10213 "})
    EXPECT_EQ(log.find(gone), std::string::npos) << gone << log;
  EXPECT_NE(log.find("10211 push \"Mult&ibin Mode Settings\" - disabled hidden"), std::string::npos) << log;
}

// A source installed on the printer sheet is offered on the document sheet, and only then.
TEST_F(PrinterPages, AnInstalledSourceIsOfferedToDocuments) {
  Install(1);
  auto offered = [&]() {
    QvUserReset();
    EXPECT_EQ(QvUserScript("dialog\nshow\nescape\n"), 0);
    Devmode out;
    Prompt(&out, nullptr);
    std::string log = QvUserLog();
    size_t at = log.find("10512 combo");
    EXPECT_NE(at, std::string::npos) << log;
    return log.substr(at, log.find('\n', at) - at).find("\"Lower Cassette\"") != std::string::npos;
  };
  EXPECT_FALSE(offered());
  QvUserReset();
  Play("dialog\npage 1\npick 10207 1\nclick ok\n");
  EXPECT_TRUE(offered());
}

// Context help on a control of each new page, and the page's own help.
TEST_F(PrinterPages, HelpOnTheEquipmentAndSubstitutionPages) {
  Install(1);
  Play("dialog\npage 1\nhelp 10202\nhelp 10207\nclick help\npage 2\nhelp 10305\nclick help\nescape\n");
  const DWORD contexts[] = {171000, 171002, 170000, 181002, 180000};
  ASSERT_GE(QvUserHelpCount(), 5) << QvUserLog();
  for (int i = 0; i < 5; ++i) {
    QvHelpRecord h{};
    ASSERT_TRUE(QvUserHelpAt(i, &h));
    EXPECT_EQ(h.context, contexts[i]) << i;
  }
}

// The Font Substitution page: the pairs of the listed faces are what Apply stores.
struct SubstCase {
  const char* name;
  const char* fonts;   // the system's fonts, NULL for the default list
  const char* script;
  std::vector<std::pair<std::u16string, std::u16string>> stored;  // the table after the session
};

const std::vector<std::pair<std::u16string, std::u16string>> kListedDefaults = {
    {u"Arial", u"Swiss721 SWM"},
    {u"Courier New", u"Courier SWC"},
    {u"Times New Roman", u"Dutch801 SWM"},
    {u"Symbol", u"Symbol Set SWA"},
    {u"Wingdings", u"MoreWingBats SWM"}};

// The model's other default pairs: their faces are not on the system, so they have no row and
// every Apply keeps them.
const std::vector<std::pair<std::u16string, std::u16string>> kUnlistedDefaults = {
    {u"CG Times", u"Dutch801 SWC"},
    {u"CG Omega", u"Zapf Humanist 601"},
    {u"Clarendon Condensed", u"Clarendon Condensed SWC"},
    {u"Coronet", u"Ribbon 131 SWC"},
    {u"Univers", u"Swiss 742 SWC"},
    {u"Univers Condensed", u"Swiss 742 Condensed"},
    {u"Antique Olive", u"Incised 901 SWC"},
    {u"Garamond", u"Original Garamond"},
    {u"Marigold", u"Audrey Two SWC"},
    {u"Albertus Medium", u"Flareserif 821"},
    {u"Albertus Extra Bold", u"Flareserif 821 Extra Bold"},
    {u"Letter Gothic", u"Letter Gothic SWC"}};

const SubstCase kSubstCases[] = {
    {"AChosenPrinterFont", nullptr, "dialog\npage 2\npick 10301 0\npick 10305 \"Courier SWC\"\nclick ok\n",
     {{u"Arial", u"Courier SWC"},
      {u"Courier New", u"Courier SWC"},
      {u"Times New Roman", u"Dutch801 SWM"},
      {u"Symbol", u"Symbol Set SWA"},
      {u"Wingdings", u"MoreWingBats SWM"}}},
    {"NoSubstitutionDropsThePair", nullptr, "dialog\npage 2\npick 10301 2\npick 10305 0\nclick ok\n",
     {{u"Arial", u"Courier SWC"},
      {u"Courier New", u"Courier SWC"},
      {u"Symbol", u"Symbol Set SWA"},
      {u"Wingdings", u"MoreWingBats SWM"}}},
    {"CancelWritesNothing", nullptr, "dialog\npage 2\npick 10301 0\npick 10305 0\nescape\n",
     {{u"Arial", u"Courier SWC"},
      {u"Courier New", u"Courier SWC"},
      {u"Symbol", u"Symbol Set SWA"},
      {u"Wingdings", u"MoreWingBats SWM"}}},
    {"DefaultAnsweredNoKeepsTheTable", nullptr,
     "dialog\npage 2\nclick 10000\nclick ok\nmessagebox \"replaced by the default\" \"WARNING!\" no\n",
     {{u"Arial", u"Courier SWC"},
      {u"Courier New", u"Courier SWC"},
      {u"Symbol", u"Symbol Set SWA"},
      {u"Wingdings", u"MoreWingBats SWM"}}},
    {"DefaultRestoresTheModelsPairs", nullptr,
     "dialog\npage 2\nclick 10000\nclick ok\nmessagebox \"replaced by the default\" \"WARNING!\" yes\n",
     kListedDefaults},
    {"VerticalRepeatedAndRasterFacesAreNotListed", "Arial\n@Arial\nArial\nraster:Courier\nGaramond\n",
     "dialog\npage 2\npick 10301 1\npick 10305 \"Original Garamond\"\nclick ok\n",
     {{u"Arial", u"Swiss721 SWM"}, {u"Garamond", u"Original Garamond"}}},
    {"OkWithoutAChangeKeepsThePairsOfMissingFaces", "Arial\n", "dialog\npage 2\nclick ok\n",
     {{u"Arial", u"Swiss721 SWM"}}},
};

TEST_F(PrinterPages, FontSubstitutionSessions) {
  Install(1);
  EXPECT_EQ(StoredTable().count, -1);
  for (const SubstCase& c : kSubstCases) {
    SCOPED_TRACE(c.name);
    QvUserReset();
    QvUserSetFonts(c.fonts);
    Play(c.script);
    EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
    // The listed faces' pairs are the session's; every other face keeps the model's pair.
    std::vector<std::u16string> listed;
    for (const auto& [face, font] : c.fonts ? c.stored : kListedDefaults) listed.push_back(face);
    auto isListed = [&](const std::u16string& face) {
      return std::find(listed.begin(), listed.end(), face) != listed.end();
    };
    std::vector<std::pair<std::u16string, std::u16string>> expected = c.stored;
    for (const auto& pair : kListedDefaults)
      if (!isListed(pair.first)) expected.push_back(pair);
    for (const auto& pair : kUnlistedDefaults)
      if (!isListed(pair.first)) expected.push_back(pair);
    Table t = StoredTable();
    EXPECT_EQ(t.count, (long)expected.size());
    std::sort(t.pairs.begin(), t.pairs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(t.pairs, expected);
  }
  QvUserSetFonts(nullptr);
}

// A stored pair whose printer font the model does not offer shows as no substitution and
// leaves the table at the next Apply; a table with no pairs is stored with count 0.
TEST_F(PrinterPages, APrinterFontNotOfferedIsDropped) {
  Install(1);
  TTSubstEntry gone{};
  std::memcpy(gone.szTrueType, u"Arial", 12);
  std::memcpy(gone.szDevice, u"Gone Font", 20);
  DWORD one = 1;
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"QVTTSTable"), REG_BINARY, (LPBYTE)&gone, sizeof gone),
            (DWORD)ERROR_SUCCESS);
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"QVNumberTTSTable"), REG_DWORD, (LPBYTE)&one, sizeof one),
            (DWORD)ERROR_SUCCESS);
  QvUserSetFonts("Arial\n");
  Play("dialog\npage 2\nshow\nclick ok\n");
  QvUserSetFonts(nullptr);
  EXPECT_NE(std::string(QvUserLog()).find("items=[\"Arial\\tNo Substitution\"]"), std::string::npos) << QvUserLog();
  Table t = StoredTable();
  EXPECT_EQ(t.count, 0);
  EXPECT_TRUE(t.pairs.empty());
}

// Stores the substitution table's values as given: count (bytes of it) and entries.
void StoreTable(HANDLE printer, const void* count, DWORD countBytes, const std::vector<TTSubstEntry>& rows) {
  ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"QVTTSTable"), REG_BINARY, (LPBYTE)rows.data(),
                            (DWORD)(rows.size() * sizeof(TTSubstEntry))),
            (DWORD)ERROR_SUCCESS);
  ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(u"QVNumberTTSTable"), REG_DWORD, (LPBYTE)count, countBytes),
            (DWORD)ERROR_SUCCESS);
}
TTSubstEntry Pair(const char16_t* face, const char16_t* font) {
  TTSubstEntry e{};
  std::memcpy(e.szTrueType, face, std::char_traits<char16_t>::length(face) * 2);
  std::memcpy(e.szDevice, font, std::char_traits<char16_t>::length(font) * 2);
  return e;
}
std::vector<std::pair<std::u16string, std::u16string>> AllDefaults() {
  auto all = kListedDefaults;
  all.insert(all.end(), kUnlistedDefaults.begin(), kUnlistedDefaults.end());
  std::sort(all.begin(), all.end());
  return all;
}

// Default stores the model's whole default table: the pairs of faces the system lacks come
// from it too, and a user's pair of such a face gives way.
TEST_F(PrinterPages, DefaultStoresTheModelsTable) {
  Install(1);
  const DWORD two = 2;
  StoreTable(printer_, &two, 4, {Pair(u"Arial", u"Courier SWC"), Pair(u"DejaVu Sans", u"Swiss721 SWM")});
  QvUserSetFonts("DejaVu Sans\nDejaVu Serif\n");
  Play("dialog\npage 2\nclick 10000\nclick ok\nmessagebox \"replaced by the default\" \"WARNING!\" yes\n");
  QvUserSetFonts(nullptr);
  EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
  Table t = StoredTable();
  std::sort(t.pairs.begin(), t.pairs.end());
  EXPECT_EQ(t.pairs, AllDefaults());
}

// A stored table whose count and size disagree opens both sheets with the model's default
// table; the printer sheet's OK stores it whole, whether the page was opened or not.
TEST_F(PrinterPages, ADamagedTableOpensWithTheDefaultsAndOKRepairsIt) {
  Install(1);
  const std::vector<TTSubstEntry> rows(19, Pair(u"Arial", u"Courier SWC"));
  const DWORD five = 5, huge = 0x10000;
  const WORD shortCount = 19;
  struct Case {
    const char* what;
    const void* count;
    DWORD countBytes;
    const char* script;
  } cases[] = {
      {"count 5 against 19 entries", &five, 4, "dialog\npage 2\nclick ok\n"},
      {"a count beyond any table", &huge, 4, "dialog\nclick ok\n"},
      {"a count of two bytes", &shortCount, 2, "dialog\npage 2\nclick ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreTable(printer_, c.count, c.countBytes, rows);
    QvUserReset();
    Devmode out;
    ASSERT_EQ(QvUserScript("dialog\nescape\n"), 0);
    EXPECT_GE(Prompt(&out, nullptr), 0) << QvUserLog();
    QvUserReset();
    EXPECT_TRUE(Play(c.script)) << QvUserLog();
    EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
    Table t = StoredTable();
    std::sort(t.pairs.begin(), t.pairs.end());
    EXPECT_EQ(t.pairs, AllDefaults());
  }
}

// Without the right to change the printer the equipment and the pairs are only shown, and
// nothing is written.
TEST_F(PrinterPages, WithoutTheRightEquipmentAndSubstitutionAreOnlyShown) {
  Install(2);
  Reopen(false);
  EXPECT_TRUE(Play("dialog\npage 1\npick 10202 2\npick 10207 1\npick 10209 1\nclick 10210\n"
                   "page 2\npick 10301 0\npick 10305 0\nclick 10000\nclick ok\n"))
      << QvUserLog();
  EXPECT_EQ(QvUserRefusals(), 6) << QvUserLog();  // the table itself can be looked through
  EXPECT_EQ(StoredTable().count, -1);
  DWORD type = 0, needed = 0;
  BYTE record[1024];
  EXPECT_NE(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"QVDeviceProperty"), &type, record, sizeof record, &needed),
            (DWORD)ERROR_SUCCESS);
}
}  // namespace
