// The Optional Equipment page on a model record made for the test: font cards, source units and
// output units with a multibin unit, in either list variant, as no shipped model has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/modres.h"
#include "settings/sysdep.h"
#include "tests/support/uisheet.h"
#include "ui/uidata.h"

QV_EXPORT const QvModuleImage* QvImage(void);

namespace {
using namespace qvtest;

class EquipmentPage : public Sheet {
 protected:
  void SetUp() override {
    Sheet::SetUp();
    static const bool registered = (QvPlatformRegisterImage("QVUITEST.DLL", QvImage()), true);
    (void)registered;
    own_ = LoadLibraryA("QVUITEST.DLL");
    ASSERT_NE(own_, nullptr) << QvPlatformLastMessage();
    Install(1);
  }
  void TearDown() override {
    if (ui_) FreeUiData(ui_);
    if (own_) FreeLibrary(own_);
    Sheet::TearDown();
  }
  // A printer-sheet record on model 1 with the equipment lists replaced; variant holds the
  // single-selection bits (0 cards, 1 sources, 2 output trays).
  // With duplexSource the model has optional sources 2 and 4 instead of the units, and a duplex
  // unit that brings source 4.
  void Open(WORD variant, bool duplexSource = false) {
    if (ui_) FreeUiData(ui_);
    ui_ = FillUiData(printer_, nullptr, 1);
    ASSERT_NE(ui_, nullptr);
    ui_->bMayModify = TRUE;
    const ModelRecord* old = ui_->pModel;
    const DWORD oldSize = ui_->dwModelSize;
    std::vector<WORD> words((oldSize - QV_MODEL_WORDS_OFFSET) / 2);
    std::memcpy(words.data(), (const BYTE*)old + QV_MODEL_WORDS_OFFSET, words.size() * 2);
    ModelRecord head;
    std::memcpy(&head, old, sizeof head);
    auto list = [&](ModelList& l, WORD count, std::initializer_list<WORD> entries) {
      l.wCount = count;
      l.wIndex = (WORD)words.size();
      words.insert(words.end(), entries);
    };
    // The two cards that ship, card 13 without a font list, and card 900 (listed only for a
    // supported language).
    list(head.fontCards, 4, {513, 0, 1050, 514, 0, 1051, 13, 0, 1150, 900, 0, 1151});
    // Unit 21 holds sources 2 and 3, unit 22 source 5.
    list(head.optSourceUnits, 2, {21, 1151, 2, 2, 3, 22, 1152, 1, 5});
    list(head.optTrays, 2, {9, 1153, 10, 1154});
    // Unit 7 is the multibin unit; unit 3 holds trays 9 and 10.
    list(head.optOutputUnits, 2, {7, 1155, 0, 3, 1156, 2, 9, 10});
    head.wEquipVariant = variant;
    if (duplexSource) {
      head.optSourceUnits.wCount = 0;
      list(head.optSources, 2, {2, 0, 0, 0, 0, 0, 1151, 0, 4, 0, 0, 0, 0, 0, 1152, 0});
      // Source 4 is no standard source here: the MP tray and the automatic selection are.
      list(head.stdSources, 2, {1, 0, 0, 0, 0, 0, 1153, 0, 7, 0, 0, 0, 0, 0, 1154, 0});
      head.wDuplexUnit = 1;
      head.wFlags78 |= 0x0100;
    }
    const DWORD size = QV_MODEL_WORDS_OFFSET + (DWORD)words.size() * 2;
    auto* model = (ModelRecord*)QvSysAlloc(size);
    ASSERT_NE(model, nullptr);
    std::memcpy(model, &head, sizeof head);
    std::memcpy((BYTE*)model + QV_MODEL_WORDS_OFFSET, words.data(), words.size() * 2);
    QvSysFree(ui_->pModel);
    ui_->pModel = model;
    ui_->dwModelSize = size;
    ui_->pDeviceProperty->wFontCardSlots = 2;
    ui_->pDeviceProperty->wMultibinMode = 2;
    if (duplexSource) {
      DeviceProperty& p = *ui_->pDeviceProperty;
      ASSERT_EQ(p.aTrays[1].wSource, 1);
      p.aTrays[0] = p.aTrays[1];
      p.aTrays[1] = TrayListEntry{};
      p.wTrayCount = 1;
    }
  }
  // Plays the script on a sheet holding the equipment page (and, when asked, the Font
  // Substitution page after it).
  void Run(const char* script, bool withSubstitution = false) {
    ASSERT_EQ(QvUserScript(script), 0) << script;
    HPROPSHEETPAGE pages[2] = {CreatePropertySheetPageW(PrepareDataForCommonUi(ui_, QV_PAGE_EQUIPMENT)),
                               CreatePropertySheetPageW(PrepareDataForCommonUi(ui_, QV_PAGE_SUBSTITUTE))};
    ASSERT_NE(pages[0], nullptr);
    ASSERT_NE(pages[1], nullptr);
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_NOAPPLYNOW;
    h.pszCaption = u"Equipment";
    h.nPages = withSubstitution ? 2 : 1;
    h.phpage = pages;
    PropertySheetW(&h);
    EXPECT_EQ(QvUserPendingScenes(), 0) << QvUserLog();
    EXPECT_EQ(QvUserRefusals(), 0) << QvUserLog();
  }
  static std::vector<WORD> Ids(const WORD* ids, WORD n) { return std::vector<WORD>(ids, ids + n); }

  HMODULE own_ = nullptr;
  UiData* ui_ = nullptr;
};

struct Case {
  const char* name;
  WORD variant;
  const char* actions;
  std::vector<WORD> cards, units, sources, outUnits, outTrays;
};

const Case kCases[] = {
    {"TheOldestCardGivesWayWhenTheSlotsAreFull", 0, "pick 10205 1\npick 10205 2\npick 10205 3\n", {13, 514}, {}, {}, {}, {}},
    {"DeselectingTheLastCardLeavesNone", 0, "pick 10205 1\npick 10205 1\n", {}, {}, {}, {}, {}},
    {"ACardIsRemovedFromTheMiddle", 0, "pick 10205 1\npick 10205 2\npick 10205 1\n", {514}, {}, {}, {}, {}},
    {"NoCardItemClearsTheCards", 0, "pick 10205 1\npick 10205 0\n", {}, {}, {}, {}, {}},
    {"OneCardOfTheSingleList", 1, "pick 10212 1\npick 10212 3\n", {13}, {}, {}, {}, {}},
    {"SourceUnitsInListOrder", 0, "pick 10207 2\npick 10207 1\n", {}, {21, 22}, {2, 3, 5}, {}, {}},
    {"OneSourceUnitOfTheSingleList", 2, "pick 10213 2\npick 10213 1\n", {}, {21}, {2, 3}, {}, {}},
    {"TheMultibinUnitBringsTheTrayOfItsMode", 0, "pick 10209 1\npick 10209 2\n", {}, {}, {}, {7, 3}, {4, 9, 10}},
    {"TheMultibinDialogChangesTheTray", 0,
     "pick 10209 1\nclick 10211\nclick ok\ndialog \"Multibin Mode Settings\"\nclick 11504\nclick ok\n", {}, {}, {},
     {7}, {5}},
    {"OneOutputUnitOfTheSingleList", 4, "pick 10214 2\n", {}, {}, {}, {3}, {9, 10}},
};

TEST_F(EquipmentPage, SessionsOnUnitsCardsAndTheMultibinUnit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    QvUserReset();
    Open(c.variant);
    Run((std::string("dialog\n") + c.actions + (std::strstr(c.actions, "click ok\n") ? "" : "click ok\n")).c_str());
    const DeviceProperty& p = *ui_->pDeviceProperty;
    EXPECT_EQ(Ids(p.awFontCards, p.wFontCardCount), c.cards);
    EXPECT_EQ(Ids(p.awOptSourceUnits, p.wOptSourceUnitCount), c.units);
    EXPECT_EQ(Ids(p.awOptSources, p.wOptSourceCount), c.sources);
    EXPECT_EQ(Ids(p.awOptUnits, p.wOptUnitCount), c.outUnits);
    EXPECT_EQ(Ids(p.awOptTrays, p.wOptTrayCount), c.outTrays);
    // Each installed source has its tray row after the standard ones, with no paper.
    ASSERT_EQ(p.wTrayCount, 2 + c.sources.size());
    for (size_t i = 0; i < c.sources.size(); ++i) {
      EXPECT_EQ(p.aTrays[2 + i].wSource, c.sources[i]);
      EXPECT_EQ(p.aTrays[2 + i].wForm, 0);
    }
    EXPECT_EQ((ui_->wDevRefresh & 2) != 0, c.variant == 1 || std::strstr(c.actions, "10205") != nullptr);
  }
}

// The card of a language the user does not have is not listed; the multibin button is
// enabled only with the multibin unit installed.
TEST_F(EquipmentPage, WhatTheListsOffer) {
  Open(0);
  Run("dialog\nshow\npick 10209 1\nshow\nclick ok\n");
  std::string log = QvUserLog();
  size_t cards = log.find("10205 list");
  ASSERT_NE(cards, std::string::npos) << log;
  std::string line = log.substr(cards, log.find('\n', cards) - cards);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 3) << line;  // item 0 and three cards
  size_t first = log.find("10211 push"), second = log.find("10211 push", first + 1);
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_NE(log.substr(first, 60).find("disabled visible"), std::string::npos) << log;
  EXPECT_NE(log.substr(second, 60).find("enabled visible"), std::string::npos) << log;
  EXPECT_EQ(log.substr(second, 60).find("disabled"), std::string::npos) << log;
}

// A card installed on the equipment page offers its fonts on the Font Substitution page
// ("Courier" beside the model's "Courier SWC"); the pairs stay.
TEST_F(EquipmentPage, ACardsFontsAreOfferedForSubstitution) {
  Open(0);
  Run("dialog\npage 1\nshow\npage 0\npick 10205 1\npage 1\nshow\nclick ok\n", true);
  std::string log = QvUserLog();
  size_t first = log.find("10305 combo"), second = log.find("10305 combo", first + 1);
  ASSERT_NE(second, std::string::npos) << log;
  auto line = [&](size_t at) { return log.substr(at, log.find('\n', at) - at); };
  EXPECT_EQ(line(first).find("\"Courier\""), std::string::npos) << line(first);
  EXPECT_NE(line(second).find("\"Courier SWC\""), std::string::npos) << line(second);
  EXPECT_NE(line(second).find("\"Courier\""), std::string::npos) << line(second);
  size_t rows = log.find("10301 list", first);
  ASSERT_NE(rows, std::string::npos) << log;
  EXPECT_NE(line(rows).find("\"Courier New\\tCourier SWC\""), std::string::npos) << line(rows);
}

// Equipment the status monitor rewrote while the sheet is open shows when the page is next
// active.
TEST_F(EquipmentPage, RewrittenEquipmentShowsWhenThePageIsNextActive) {
  Open(0);
  QvUserOnDialog(nullptr, 0);
  QvUserCall(
      [](HWND, void* context) {
        auto* ui = (UiData*)context;
        ui->pDeviceProperty->dwMemory = 12 * 1024;
        ui->wDevRefresh |= 4;
      },
      ui_);
  QvUserPage(1);
  QvUserPage(0);
  QvUserShow();
  QvUserEnter();
  Run("", true);
  EXPECT_NE(std::string(QvUserLog()).find("10202 combo \"12\""), std::string::npos) << QvUserLog();
  EXPECT_EQ(ui_->wDevRefresh & 4, 0);
}

// A duplex unit that brings an optional source installs it, a source choice keeps it, and
// taking the unit out removes it and its tray row.
TEST_F(EquipmentPage, TheDuplexUnitsSource) {
  const struct {
    const char* actions;
    std::vector<WORD> sources;
  } cases[] = {{"click 10210\n", {4}}, {"click 10210\npick 10213 1\n", {2, 4}}, {"click 10210\npick 10213 1\nclick 10210\n", {2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actions);
    QvUserReset();
    Open(2, true);
    Run((std::string("dialog\n") + c.actions + "click ok\n").c_str());
    const DeviceProperty& p = *ui_->pDeviceProperty;
    EXPECT_EQ(Ids(p.awOptSources, p.wOptSourceCount), c.sources);
    ASSERT_EQ(p.wTrayCount, 1 + c.sources.size());
    EXPECT_EQ(p.aTrays[0].wSource, 1);
    for (size_t i = 0; i < c.sources.size(); ++i) EXPECT_EQ(p.aTrays[1 + i].wSource, c.sources[i]);
    EXPECT_EQ(p.wOptions & 1, c.sources.back() == 4 ? 1 : 0);
  }
}

}  // namespace
