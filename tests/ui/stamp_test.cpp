// The Watermark dialog and its preset dialog through scripted sessions on the Layout page:
// what the store and the device mode hold afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/devmode.h"
#include "tests/support/uisheet.h"

namespace {
using namespace qvtest;

typedef WORD (*OpenTagFn)(HANDLE*, LPCSTR, LPCSTR);
typedef void (*CloseTagFn)(HANDLE);
typedef WORD (*GetSubIdFn)(HANDLE, PWORD, WORD);
typedef WORD (*GetSubNameFn)(HANDLE, WORD, LPSTR, WORD);
typedef WORD (*GetSubstanceFn)(HANDLE, WORD, LPVOID, WORD, WORD);
typedef void (*SubInsertFn)(HANDLE, LPCVOID, LPCSTR, WORD, WORD);

class Stamp : public Sheet {
 protected:
  void SetUp() override {
    Sheet::SetUp();
    Install(1);
    dir_ = InstallTagLibrary();
    StampMark d{};
    d.wKind = 1;
    d.wDensity = 30;
    d.sSize = 50;
    std::strcpy(d.szText, "DRAFT");
    Store([&](HANDLE s) { insert_(s, &d, "Draft", sizeof d, 1); });
    draft_ = IdOf("Draft");
    ASSERT_NE(draft_, 0xFFFF);
  }
  template <class F> void Store(F f) {
    HMODULE lib = LoadLibraryA((dir_ + "\\QVTAGLIB.DLL").c_str());
    ASSERT_NE(lib, nullptr);
    auto open = (OpenTagFn)GetProcAddress(lib, "QVTAGOpenTag");
    auto close = (CloseTagFn)GetProcAddress(lib, "QVTAGCloseTag");
    ids_ = (GetSubIdFn)GetProcAddress(lib, "QVTAGGetSubID");
    name_of_ = (GetSubNameFn)GetProcAddress(lib, "QVTAGGetSubName");
    get_ = (GetSubstanceFn)GetProcAddress(lib, "QVTAGGetSubstance");
    insert_ = (SubInsertFn)GetProcAddress(lib, "QVTAGSubInsert");
    HANDLE s = nullptr;
    ASSERT_EQ(open(&s, (dir_ + "\\QVPSTMPE.DAT").c_str(), (dir_ + "\\QVPUSE%d.STM").c_str()), 1);
    f(s);
    close(s);
    FreeLibrary(lib);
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

  std::string dir_;
  WORD draft_ = 0;
  GetSubIdFn ids_ = nullptr;
  GetSubNameFn name_of_ = nullptr;
  GetSubstanceFn get_ = nullptr;
  SubInsertFn insert_ = nullptr;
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
  // A new name: inserted with its text and flags cleared.
  Play("type 15515 \"MINE\"\nclick 15521\nclick cancel\n"
       "dialog \"Watermark New/Delete\"\ntype 15601 \"Mine\"\nclick 15602\n");
  const WORD mine = IdOf("Mine");
  ASSERT_NE(mine, 0xFFFF);
  EXPECT_STREQ(Record(mine).szText, "");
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
}  // namespace
