// The standard and common controls under a scripted user: what each action notifies, what
// is refused, and the controls' own rules (group exclusivity, text limits, undo, ranges).
#include <functional>
#include <string>
#include <vector>

#include "tests/user/fixture.h"

namespace ut {
namespace {

using Lines = std::vector<std::string>;

// A modeless test dialog, shown, with filled controls.
class Controls : public UserTest {
 protected:
  HWND d{};
  void SetUp() override {
    UserTest::SetUp();
    d = CreateDialogParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, (LPARAM)"D");
    ASSERT_NE(d, nullptr);
    ShowWindow(d, SW_SHOW);
    for (const char16_t* s : {u"Letter", u"A4", u"A5"}) {
      SendDlgItemMessageW(d, kCombo, CB_ADDSTRING, 0, (LPARAM)s);
      SendDlgItemMessageW(d, kList, LB_ADDSTRING, 0, (LPARAM)s);
    }
    SendDlgItemMessageW(d, kCombo, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageW(d, kSpin, UDM_SETRANGE, 0, MAKELPARAM(999, 1));
    SendDlgItemMessageW(d, kSpin, UDM_SETPOS, 0, MAKELPARAM(5, 0));
    SendDlgItemMessageW(d, kTrack, TBM_SETRANGE, TRUE, MAKELPARAM(1, 4));
    SendDlgItemMessageW(d, kEdit, EM_LIMITTEXT, 3, 0);
    QvUserPump();
    Messages().clear();
  }
  void TearDown() override {
    if (IsWindow(d)) DestroyWindow(d);
    UserTest::TearDown();
  }
  bool Act(const char* line) { return QvUserAct(d, line) != 0; }
  std::u16string Text(int id) {
    WCHAR buf[64];
    GetDlgItemTextW(d, id, buf, 64);
    return buf;
  }
};

TEST_F(Controls, ClicksCheckAndGroupRadiosAndNotifyOnce) {
  ASSERT_TRUE(Act("click 1003"));
  EXPECT_EQ(IsDlgButtonChecked(d, kCheck), BST_CHECKED);
  ASSERT_TRUE(Act("click 1003"));
  EXPECT_EQ(IsDlgButtonChecked(d, kCheck), BST_UNCHECKED);
  ASSERT_TRUE(Act("click 1004"));
  ASSERT_TRUE(Act("click 1006"));
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio1), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio3), BST_CHECKED);
  // A click on the checked radio still tells the dialog.
  ASSERT_TRUE(Act("click 1006"));
  EXPECT_EQ(Only({"command"}), (Lines{"D: " + Cmd(kEdit, EN_KILLFOCUS), "D: " + Cmd(kCheck, BN_CLICKED),
                                      "D: " + Cmd(kCheck, BN_CLICKED),
                                      "D: " + Cmd(kRadio1, BN_CLICKED), "D: " + Cmd(kRadio3, BN_CLICKED),
                                      "D: " + Cmd(kRadio3, BN_CLICKED)}));
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kRadio3));
}

TEST_F(Controls, PicksNotifyWhenTheSelectionChanges) {
  ASSERT_TRUE(Act("pick 1008 \"A5\""));
  EXPECT_EQ(SendDlgItemMessageW(d, kCombo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Only({"command 1008"}), (Lines{"D: " + Cmd(kCombo, CBN_SETFOCUS), "D: " + Cmd(kCombo, CBN_DROPDOWN),
                                           "D: " + Cmd(kCombo, CBN_SELCHANGE), "D: " + Cmd(kCombo, CBN_SELENDOK),
                                           "D: " + Cmd(kCombo, CBN_CLOSEUP)}));
  Messages().clear();
  ASSERT_TRUE(Act("pick 1009 1"));
  ASSERT_TRUE(Act("pick 1009 1"));  // no change: no LBN_SELCHANGE
  EXPECT_EQ(Only({"command 1009"}), (Lines{"D: " + Cmd(kList, LBN_SETFOCUS), "D: " + Cmd(kList, LBN_SELCHANGE)}));
  EXPECT_EQ(SendDlgItemMessageW(d, kList, LB_GETCURSEL, 0, 0), 1);
  EXPECT_FALSE(Act("pick 1009 3"));
  EXPECT_FALSE(Act("pick 1008 \"B5\""));
}

TEST_F(Controls, TypingNotifiesPerCharacterAndStopsAtTheLimit) {
  SetDlgItemTextW(d, kEdit, u"5");
  Messages().clear();
  ASSERT_TRUE(Act("type 1001 \"1234\""));  // the edit has had the focus since the dialog was made
  EXPECT_EQ(Text(kEdit), u"123");
  EXPECT_EQ(Only({"command 1001"}),
            (Lines{"D: " + Cmd(kEdit, EN_UPDATE), "D: " + Cmd(kEdit, EN_CHANGE),
                   "D: " + Cmd(kEdit, EN_UPDATE), "D: " + Cmd(kEdit, EN_CHANGE), "D: " + Cmd(kEdit, EN_UPDATE),
                   "D: " + Cmd(kEdit, EN_CHANGE), "D: " + Cmd(kEdit, EN_MAXTEXT)}));
  // Undo gives back the text from before the typing, and tells the dialog.
  Messages().clear();
  EXPECT_TRUE(SendDlgItemMessageW(d, kEdit, EM_CANUNDO, 0, 0));
  SendDlgItemMessageW(d, kEdit, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(kEdit), u"5");
  EXPECT_EQ(Only({"command"}), (Lines{"D: " + Cmd(kEdit, EN_UPDATE), "D: " + Cmd(kEdit, EN_CHANGE)}));
  // Setting the text forgets the undo.
  SetDlgItemTextW(d, kEdit, u"9");
  EXPECT_FALSE(SendDlgItemMessageW(d, kEdit, EM_CANUNDO, 0, 0));
  // Typing an empty text deletes what was there.
  Messages().clear();
  ASSERT_TRUE(Act("type 1001 \"\""));
  EXPECT_EQ(Text(kEdit), u"");
  EXPECT_EQ(Only({"command 1001 768"}), (Lines{"D: " + Cmd(kEdit, EN_CHANGE)}));
}

// Typed char by char into an edit of three characters, backspaces among them: the text a real
// edit ends with, and one EN_MAXTEXT for each run of characters refused while it is full.
TEST_F(Controls, AFullEditRefusesEachRunUpToABackspaceWithOneNotice) {
  for (const std::string typed : {"12345", "1234\b5", "99999\b\b7", "\b\b1", "123\b\b\b456", "12345678\b",
                                  "1234\b\b5678\b9"}) {
    std::u16string want;
    size_t runs = 0;
    bool refusing = false;
    for (char c : typed) {
      if (c == '\b') {
        if (!want.empty()) want.pop_back();
        refusing = false;
      } else if (want.size() < 3) {
        want += (char16_t)c;
        refusing = false;
      } else {
        runs += refusing ? 0 : 1;
        refusing = true;
      }
    }
    SetDlgItemTextW(d, kEdit, u"5");
    Messages().clear();
    ASSERT_TRUE(Act(("type 1001 \"" + typed + "\"").c_str())) << typed;
    EXPECT_EQ(Text(kEdit), want) << typed;
    EXPECT_EQ(Only({"command 1001 1281"}).size(), runs) << typed;
  }
}

TEST_F(Controls, AnEditThatGivesAwayTheFocusTakesNoTyping) {
  // The way a page keeps a file name edit for browsing only: on focus it moves the focus on.
  g_hook = [this](HWND, UINT msg, WPARAM wp, LPARAM, INT_PTR&) {
    if (msg == WM_COMMAND && LOWORD(wp) == kEdit && HIWORD(wp) == EN_SETFOCUS) SetFocus(GetDlgItem(d, kPush));
    return false;
  };
  ASSERT_TRUE(Act("click 1014"));
  EXPECT_FALSE(Act("type 1001 \"7\""));
  EXPECT_EQ(Text(kEdit), u"5");
  EXPECT_EQ(GetFocus(), GetDlgItem(d, kPush));
}

TEST_F(Controls, SlidingATrackBarScrollsItsParent) {
  ASSERT_TRUE(Act("slide 1011 3"));
  EXPECT_EQ(SendDlgItemMessageW(d, kTrack, TBM_GETPOS, 0, 0), 3);
  EXPECT_EQ(Only({"hscroll"}), (Lines{"D: hscroll 5 3", "D: hscroll 4 3", "D: hscroll 8 3"}));
  EXPECT_FALSE(Act("slide 1011 5"));
  // Setting the range pulls the position in, silently.
  Messages().clear();
  SendDlgItemMessageW(d, kTrack, TBM_SETRANGE, TRUE, MAKELPARAM(1, 2));
  EXPECT_EQ(SendDlgItemMessageW(d, kTrack, TBM_GETPOS, 0, 0), 2);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Controls, SpinningAnUpDownAsksItsParentAndWritesTheBuddy) {
  ASSERT_TRUE(Act("spin 1002 2"));
  EXPECT_EQ(Text(kEdit), u"7");
  EXPECT_EQ(LOWORD(SendDlgItemMessageW(d, kSpin, UDM_GETPOS, 0, 0)), 7);
  EXPECT_EQ(Only({"notify", "command 1001 768", "vscroll"}),
            (Lines{"D: " + Nfy(kSpin, UDN_DELTAPOS), "D: " + Cmd(kEdit, EN_CHANGE), "D: vscroll 4 6",
                   "D: " + Nfy(kSpin, UDN_DELTAPOS),
                   "D: " + Cmd(kEdit, EN_CHANGE), "D: vscroll 4 7", "D: vscroll 8 7"}));
  // The parent can refuse a step; the position then stays.
  g_hook = [](HWND d, UINT msg, WPARAM, LPARAM lp, INT_PTR& r) {
    if (msg != WM_NOTIFY || ((NMHDR*)lp)->code != UDN_DELTAPOS) return false;
    SetWindowLongW(d, DWL_MSGRESULT, TRUE);
    r = TRUE;
    return true;
  };
  ASSERT_TRUE(Act("spin 1002 1"));
  EXPECT_EQ(Text(kEdit), u"7");
  g_hook = nullptr;
  // The user's own text in the buddy is where the next step starts; the range bounds it.
  SetDlgItemTextW(d, kEdit, u"998");
  ASSERT_TRUE(Act("spin 1002 5"));
  EXPECT_EQ(Text(kEdit), u"999");
  SetDlgItemTextW(d, kEdit, u"abc");
  EXPECT_NE(HIWORD(SendDlgItemMessageW(d, kSpin, UDM_GETPOS, 0, 0)), 0);
}

// A user who holds an arrow down for ever stops where the range ends; a wrapping up-down
// comes round to where the same number of steps within one turn would leave it.
TEST_F(Controls, SpinningPastTheRangeStopsAtIt) {
  struct Case {
    bool wrap;
    const char* start;
    const char* action;
    const char16_t* end;
  } cases[] = {
      {false, "5", "spin 1002 2147483647", u"999"},
      {false, "5", "spin 1002 -2147483647", u"1"},
      // 999 positions: 2147483647 = 2149633 * 999 + 280 steps from 5 lead to 285.
      {true, "5", "spin 1002 2147483647", u"285"},
      {true, "5", "spin 1002 -2147483647", u"724"},
      {true, "998", "spin 1002 3", u"2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const HWND spin = GetDlgItem(d, kSpin);
    const LONG style = GetWindowLongW(spin, GWL_STYLE);
    SetWindowLongW(spin, GWL_STYLE, c.wrap ? style | UDS_WRAP : style & ~UDS_WRAP);
    SetDlgItemTextW(d, kEdit, std::u16string(c.start, c.start + std::char_traits<char>::length(c.start)).c_str());
    ASSERT_TRUE(Act(c.action));
    EXPECT_EQ(Text(kEdit), c.end);
  }
}

TEST_F(Controls, ActionsOnUnreachableControlsAreRefusedAndNotifyNothing) {
  struct Case {
    const char* what;
    std::function<void(HWND)> prepare;
    const char* action;
  } cases[] = {
      {"disabled check", [](HWND d) { EnableWindow(GetDlgItem(d, kCheck), FALSE); }, "click 1003"},
      {"hidden combo", [](HWND d) { ShowWindow(GetDlgItem(d, kCombo), SW_HIDE); }, "pick 1008 1"},
      {"destroyed edit", [](HWND d) { DestroyWindow(GetDlgItem(d, kEdit)); }, "type 1001 \"1\""},
      {"disabled track bar", [](HWND d) { EnableWindow(GetDlgItem(d, kTrack), FALSE); }, "slide 1011 2"},
      {"disabled up-down", [](HWND d) { EnableWindow(GetDlgItem(d, kSpin), FALSE); }, "spin 1002 1"},
      {"hidden dialog", [](HWND d) { ShowWindow(d, SW_HIDE); }, "click 1014"},
      {"group box", [](HWND) {}, "click 1007"},
      {"plain static", [](HWND) {}, "click 1012"},
      {"no such control", [](HWND) {}, "click 4242"},
  };
  for (const Case& c : cases) {
    HWND dlg = CreateDialogParamW(TestModule(), MAKEINTRESOURCEW(kDialog), nullptr, RecordingProc, (LPARAM)"D");
    ShowWindow(dlg, SW_SHOW);
    SendDlgItemMessageW(dlg, kCombo, CB_ADDSTRING, 0, (LPARAM)u"x");
    SendDlgItemMessageW(dlg, kCombo, CB_ADDSTRING, 0, (LPARAM)u"y");
    c.prepare(dlg);
    Messages().clear();
    int refused = QvUserRefusals();
    EXPECT_FALSE(QvUserAct(dlg, c.action)) << c.what;
    EXPECT_EQ(QvUserRefusals(), refused + 1) << c.what;
    EXPECT_TRUE(Only({"command", "notify", "hscroll", "vscroll"}).empty()) << c.what;
    DestroyWindow(dlg);
  }
  EXPECT_NE(std::string(QvUserLog()).find("refused: the control is disabled"), std::string::npos);
  // A static that asks for clicks takes them.
  EXPECT_TRUE(Act("click 1016"));
  EXPECT_EQ(Only({"command"}), (Lines{"D: " + Cmd(kNotifyLabel, STN_CLICKED)}));
}

TEST_F(Controls, OwnerDrawnListIsDrawnByItsParentWhenShownAndWhenSelected) {
  HWND list = GetDlgItem(d, kOwnerList);
  g_hook = [](HWND, UINT msg, WPARAM, LPARAM lp, INT_PTR& r) {
    if (msg != WM_DRAWITEM) return false;
    const DRAWITEMSTRUCT* di = (const DRAWITEMSTRUCT*)lp;
    FillRect(di->hDC, &di->rcItem, (HBRUSH)GetStockObject(GRAY_BRUSH));
    r = TRUE;
    return true;
  };
  SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)u"");
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  EXPECT_EQ(Only({"draw"}), (Lines{"D: draw 1010 0 2"}));
  EXPECT_NE(std::string(QvUserDrawing(list)).find("fill 0,0,"), std::string::npos);
  // Hidden, nothing is drawn; shown again, the whole list is drawn at the next painting.
  Messages().clear();
  ShowWindow(d, SW_HIDE);
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  EXPECT_TRUE(Only({"draw"}).empty());
  ShowWindow(d, SW_SHOW);
  QvUserPump();
  EXPECT_EQ(Only({"draw 1010"}), (Lines{"D: draw 1010 0 1"}));
  // Resetting tells the owner about each owner-drawn item.
  Messages().clear();
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(Only({"delete"}), (Lines{"D: delete 1010 0"}));
}

TEST_F(Controls, ListAndComboMessagesKeepTheirRules) {
  HWND combo = GetDlgItem(d, kCombo);
  EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)u"a4"), 1);
  EXPECT_EQ(SendMessageW(combo, CB_FINDSTRING, (WPARAM)-1, (LPARAM)u"a"), 1);
  EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, 1, (LPARAM)u"Letter"), 0);  // wraps around
  EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)u"B5"), CB_ERR);
  EXPECT_EQ(SendMessageW(combo, CB_SETITEMDATA, 2, 11), TRUE);
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 11);
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 3, 0), CB_ERR);
  WCHAR buf[16];
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 2, (LPARAM)buf), 2);
  EXPECT_EQ(std::u16string(buf), u"A5");
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 5, (LPARAM)buf), CB_ERR);
  EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 0, (LPARAM)u"B5"), 0);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);  // the selection moved with its item
  EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 1, 0), 3);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 7, 0), CB_ERR);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(Only({"command"}), Lines{});

  // GetDlgItemInt reads what a person would call a number.
  struct {
    const char16_t* text;
    BOOL isSigned;
    UINT value;
    BOOL ok;
  } ints[] = {{u"12", FALSE, 12, TRUE},       {u"  12 ", FALSE, 12, TRUE}, {u"-3", TRUE, (UINT)-3, TRUE},
              {u"-3", FALSE, 0, FALSE},       {u"1x", FALSE, 0, FALSE},   {u"", FALSE, 0, FALSE},
              {u"4294967296", FALSE, 0, FALSE}, {u"2147483648", TRUE, 0, FALSE}};
  int row = 0;
  for (const auto& c : ints) {
    SetDlgItemTextW(d, kEdit, c.text);
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(d, kEdit, &ok, c.isSigned), c.value) << "row " << row;
    EXPECT_EQ(ok, c.ok) << "row " << row;
    ++row;
  }
}

TEST_F(Controls, ListViewReportsItsRowsAndTellsAboutSelection) {
  HWND lv = GetDlgItem(d, kListView);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.cx = 60;
  col.pszText = (LPWSTR)u"Face";
  EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, 0, (LPARAM)&col), 0);
  col.pszText = (LPWSTR)u"Printer font";
  EXPECT_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, 1, (LPARAM)&col), 1);
  for (int i = 0; i < 2; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = i;
    it.pszText = (LPWSTR)(i ? u"Times New Roman" : u"Arial");
    it.lParam = 100 + i;
    EXPECT_EQ(SendMessageW(lv, LVM_INSERTITEMW, 0, (LPARAM)&it), i);
    it.iSubItem = 1;
    it.pszText = (LPWSTR)(i ? u"Dutch" : u"Swiss");
    EXPECT_TRUE(SendMessageW(lv, LVM_SETITEMTEXTW, i, (LPARAM)&it));
  }
  Messages().clear();
  ASSERT_TRUE(Act("pick 1015 \"Times New Roman\""));
  LVITEMW st{};
  st.stateMask = LVIS_SELECTED;
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), 1);
  // The real control reports state changes made by message as well as by the user.
  st.state = LVIS_SELECTED;
  SendMessageW(lv, LVM_SETITEMSTATE, 0, (LPARAM)&st);
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), 0);
  std::vector<std::string> changed;
  for (const std::string& m : Only({"notify 1015"}))
    if (m.find(std::to_string((int)LVN_ITEMCHANGED)) != std::string::npos) changed.push_back(m);
  EXPECT_EQ(changed.size(), 3u);  // row 1 selected and focused; then row 1 off, row 0 on
  WCHAR buf[32];
  LVITEMW get{};
  get.iSubItem = 1;
  get.pszText = buf;
  get.cchTextMax = 32;
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMTEXTW, 1, (LPARAM)&get), 5);
  EXPECT_EQ(std::u16string(buf), u"Dutch");
  std::string dump = QvUserDump(d);
  EXPECT_NE(dump.find("1015 listview \"\" sel=0 columns=[\"Face\",\"Printer font\"] rows=[[\"Arial\",\"Swiss\"],"
                      "[\"Times New Roman\",\"Dutch\"]]"),
            std::string::npos)
      << dump;
}

}  // namespace
}  // namespace ut
