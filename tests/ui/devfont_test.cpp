// The device-font list of the user interface: the model's fonts and its installed cards' fonts
// by family, the style variants merged, and the two lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "settings/fontres.h"
#include "settings/property.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "tests/support/fixture.h"
#include "ui/uidata.h"

// The UI DLL's module handle, which the list code reads its resources through.
HMODULE hModule = nullptr;

namespace {
using namespace qvtest;

#if defined(QV_NT40)
constexpr const char* kPropDll = "QVPROP40.DLL";
#else
constexpr const char* kPropDll = "QVPROP35.DLL";
#endif

std::u16string Face(const DevFontEntry& e) { return std::u16string(e.szFamily); }

struct Font {
  std::string face;
  WORD id, weight;
  BOOL italic;
  BYTE charset;
};
BOOL Collect(const QVFontListItem* f, void* ctx) {
  ((std::vector<Font>*)ctx)->push_back({f->pszFace, f->wFontId, f->wWeight, f->bItalic, f->bCharSet});
  return TRUE;
}

class DevFontList : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    hModule = QvPlatformLoadHostLibrary((std::string(QV_BIN_DIR) + "/" + kPropDll).c_str());
    ASSERT_NE(hModule, nullptr);
  }
  void TearDown() override {
    QVDevFontFreeList(&ui_);
    QvSysFree(ui_.pModel);
    FreeLibrary(hModule);
    hModule = nullptr;
    TempRootTest::TearDown();
  }
  void Model(WORD id) {
    QVDevFontFreeList(&ui_);
    QvSysFree(ui_.pModel);
    DWORD size = 0;
    ui_.pModel = QVGetModelRecord(hModule, id, &size);
    ui_.dwModelSize = size;
    ASSERT_NE(ui_.pModel, nullptr);
    prop_ = DeviceProperty{};
    ui_.pDeviceProperty = &prop_;
  }
  std::vector<Font> Fonts(WORD list) {
    std::vector<Font> v;
    QVWalkFontList(hModule, list, Collect, &v);
    return v;
  }

  UiData ui_{};
  DeviceProperty prop_{};
};

TEST_F(DevFontList, EachModelsFamiliesAreUniqueAndEveryIdFindsItsFamily) {
  for (WORD m = 1; m <= 4; ++m) {
    SCOPED_TRACE(m);
    Model(m);
    ASSERT_TRUE(QVDevFontMakeList(&ui_));
    ASSERT_GT(ui_.wDevFontCount, 0);
    std::set<std::u16string> seen;
    for (WORD i = 0; i < ui_.wDevFontCount; ++i) {
      const DevFontEntry& e = ui_.pDevFont[i];
      EXPECT_TRUE(seen.insert(Face(e)).second);
      EXPECT_EQ(QVDevFontGetPosByName(&ui_, e.szFamily), i);
      for (WORD id : {e.wRegularId, e.wBoldId, e.wItalicId, e.wBoldItalicId})
        if (id) {
          EXPECT_EQ(QVDevFontGetNameByID(&ui_, id), &e);
        }
      EXPECT_TRUE(e.wRegularId || e.wBoldId || e.wItalicId || e.wBoldItalicId);
      // A family without a plain variant but with one styled variant only is offered as plain.
      int styled = (e.wBoldId != 0) + (e.wItalicId != 0) + (e.wBoldItalicId != 0);
      if (!e.wRegularId && styled == 1) {
        EXPECT_EQ(e.lBold + e.lItalic, 0);
      }
      if (e.wRegularId && e.wBoldId) {
        EXPECT_EQ(e.lBold, 1);
      }
    }
    // Every font of the model's list shows in its family's row by its style.
    for (const Font& f : Fonts(m)) {
      if (f.charset == 255) continue;
      std::u16string w(f.face.begin(), f.face.end());
      LONG pos = QVDevFontGetPosByName(&ui_, w.c_str());
      ASSERT_GE(pos, 0) << f.face;
      const DevFontEntry& e = ui_.pDevFont[pos];
      if (f.weight == 400 && !f.italic) {
        EXPECT_EQ(e.wRegularId, f.id) << f.face;
      }
      if (f.weight == 700 && f.italic) {
        EXPECT_EQ(e.wBoldItalicId, f.id) << f.face;
      }
    }
    // Lookups of what is not there.
    std::u16string upper = Face(ui_.pDevFont[0]);
    for (auto& c : upper) c = (c >= u'a' && c <= u'z') ? (char16_t)(c - 32) : (c >= u'A' && c <= u'Z') ? (char16_t)(c + 32) : c;
    EXPECT_EQ(QVDevFontGetPosByName(&ui_, upper.c_str()), -1);
    EXPECT_EQ(QVDevFontGetPosByName(&ui_, u"No Such Family"), -1);
    EXPECT_EQ(QVDevFontGetNameByID(&ui_, 0), nullptr);
    EXPECT_EQ(QVDevFontGetNameByID(&ui_, 0xFFFF), nullptr);
  }
}

TEST_F(DevFontList, CardsMergeIntoTheFamiliesAndTheLaterCardWins) {
  Model(1);
  ASSERT_TRUE(QVDevFontMakeList(&ui_));
  WORD alone = ui_.wDevFontCount;
  std::vector<Font> a = Fonts(QV_FONTLIST_CARD_FIRST), b = Fonts(QV_FONTLIST_CARD_SECOND);
  if (a.empty() || b.empty()) GTEST_SKIP() << "no font cards ship";
  prop_.wFontCardCount = 2;
  prop_.awFontCards[0] = QV_FONTLIST_CARD_FIRST;
  prop_.awFontCards[1] = QV_FONTLIST_CARD_SECOND;
  ASSERT_TRUE(QVDevFontMakeList(&ui_));
  EXPECT_GE(ui_.wDevFontCount, alone);
  std::set<std::u16string> seen;
  for (WORD i = 0; i < ui_.wDevFontCount; ++i) EXPECT_TRUE(seen.insert(Face(ui_.pDevFont[i])).second);
  // For a family and style both cards carry, the second card's id stands.
  for (const Font& f : b) {
    if (f.charset == 255 || f.weight != 400 || f.italic) continue;
    std::u16string w(f.face.begin(), f.face.end());
    LONG pos = QVDevFontGetPosByName(&ui_, w.c_str());
    ASSERT_GE(pos, 0);
    EXPECT_EQ(ui_.pDevFont[pos].wRegularId, f.id) << f.face;
  }
  // A card whose list is missing fails the list and leaves it empty.
  prop_.awFontCards[1] = 4000;
  EXPECT_FALSE(QVDevFontMakeList(&ui_));
  EXPECT_EQ(ui_.wDevFontCount, 0);
  EXPECT_EQ(ui_.pDevFont, nullptr);
}

}  // namespace
