// Shared set-up of the window-system tests: a module image carrying test dialogs, bitmaps and
// strings, and a recorder of the messages dialog procedures receive.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/user/script.h"
#include "platform/winnt.h"

namespace ut {

// Control ids of the test dialog (template kDialog).
enum : int {
  kDialog = 100, kEdit = 1001, kSpin = 1002, kCheck = 1003, kRadio1 = 1004, kRadio2 = 1005, kRadio3 = 1006,
  kGroup = 1007, kCombo = 1008, kList = 1009, kOwnerList = 1010, kTrack = 1011, kLabel = 1012, kPicture = 1013,
  kPush = 1014, kListView = 1015, kNotifyLabel = 1016, kOwnerCombo = 1017,
  kPageA = 201, kPageB = 202, kPageC = 203, kPageCheck = 2001, kPageEdit = 2002,
  kBitmap = 200, kStrip = 300, kIcon = 400, kSheetTitle = 50,
};

HMODULE TestModule();

// Messages of interest, one text line each: "init", "command ID CODE", "notify ID CODE",
// "hscroll CODE POS", "vscroll CODE POS", "measure ID ITEM", "draw ID ITEM ACTION",
// "delete ID ITEM", "help ID", "menu ID", "destroy". A procedure's tag, when set, prefixes
// its lines ("A: init").
std::vector<std::string>& Messages();
std::string Describe(UINT msg, WPARAM wp, LPARAM lp);
// Test hook called by the recording procedure first; returning true makes the procedure
// return the hook's result.
extern std::function<bool(HWND, UINT, WPARAM, LPARAM, INT_PTR&)> g_hook;
INT_PTR CALLBACK RecordingProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Lines of Messages() that start with one of the prefixes.
std::vector<std::string> Only(std::initializer_list<const char*> prefixes);
std::string Cmd(int id, int code);
std::string Nfy(int id, UINT code);

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace ut
