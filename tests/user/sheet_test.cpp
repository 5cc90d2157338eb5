// Property sheets: the sheet a caller builds itself (lazy pages, activation, apply that stops
// at a page that refuses and shows it, cancel, help) and the common property-sheet library
// loaded by name with its reasons and callbacks.
#include <cstring>
#include <string>
#include <vector>

#include "tests/user/fixture.h"

namespace ut {
namespace {

using Lines = std::vector<std::string>;

// Reads the pointer kept in the page's DWL_USER slot as the page's tag, giving an empty string
// when it is null.
std::string Tag(HWND dlg) {
  const char* t = (const char*)GetWindowLongPtrW(dlg, DWL_USER);
  return t ? t : "";
}

// Returns the notification code for WM_NOTIFY and 0 for any other message, so a hook can test one
// PSN code in a single comparison.
UINT NotifyCode(UINT msg, LPARAM lp) { return msg == WM_NOTIFY ? ((const NMHDR*)lp)->code : 0; }

// Every page uses RecordingProc with its tag as lParam, which is why recorded lines begin with
// "A:", "B:" or "C:".
PROPSHEETPAGEW Page(int templ, const char* tag, DWORD flags) {
  PROPSHEETPAGEW p{};
  p.dwSize = sizeof p;
  p.dwFlags = flags;
  p.hInstance = TestModule();
  p.pszTemplate = MAKEINTRESOURCEW(templ);
  p.pfnDlgProc = RecordingProc;
  p.lParam = (LPARAM)tag;
  return p;
}

// The messages the pages saw, without colour and paint traffic.
Lines PageMessages() { return Only({"init", "notify 0", "destroy"}); }

// Builds the expected recorded line for the notification code on the page with the given tag, in
// the form Nfy produces for id 0.
std::string N(const char* tag, UINT code) { return std::string(tag) + ": " + Nfy(0, code); }

class Sheets : public UserTest {
 protected:
  // A and C carry PSP_HASHELP and B does not. The page handles are made here for each run, and the
  // sheet's return value is passed back.
  INT_PTR Run(DWORD flags, LPCWSTR caption = u"Printer One") {
    PROPSHEETPAGEW pages[3] = {Page(kPageA, "A", PSP_HASHELP), Page(kPageB, "B", 0), Page(kPageC, "C", PSP_HASHELP)};
    HPROPSHEETPAGE h[3];
    for (int i = 0; i < 3; ++i) h[i] = CreatePropertySheetPageW(&pages[i]);
    PROPSHEETHEADERW hdr{};
    hdr.dwSize = sizeof hdr;
    hdr.dwFlags = flags;
    hdr.hInstance = TestModule();
    hdr.pszCaption = caption;
    hdr.nPages = 3;
    hdr.phpage = h;
    return PropertySheetW(&hdr);
  }
};

// B is never shown, so it gets no init, no notifications and no apply. Only the pages that were
// created (A and C) are destroyed, and OK returns 1.
TEST_F(Sheets, PagesAreMadeWhenFirstShownAndOnlyMadePagesApply) {
  QvUserOnDialog("Printer One Properties", kPageB);
  QvUserPage(2);
  QvUserClick(IDOK);
  EXPECT_EQ(Run(PSH_PROPTITLE | PSH_NOAPPLYNOW | PSH_HASHELP), 1);
  EXPECT_EQ(PageMessages(), (Lines{"A: init", N("A", PSN_SETACTIVE), N("A", PSN_KILLACTIVE), "C: init",
                                   N("C", PSN_SETACTIVE), N("C", PSN_KILLACTIVE), N("A", PSN_APPLY), N("C", PSN_APPLY),
                                   "A: destroy", "C: destroy"}));
}

TEST_F(Sheets, ARefusingPageStopsTheApplyAndIsShown) {
  // Only page A refuses the apply, answering with PSNRET_INVALID_NOCHANGEPAGE through
  // DWL_MSGRESULT.
  g_hook = [](HWND dlg, UINT msg, WPARAM, LPARAM lp, INT_PTR& r) {
    if (NotifyCode(msg, lp) != PSN_APPLY || Tag(dlg) != "A") return false;
    SetWindowLongW(dlg, DWL_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
    r = TRUE;
    return true;
  };
  QvUserOnDialog("Printer One", 0);
  QvUserPage(2);
  QvUserClick(IDOK);
  // This call runs after the refused OK. The sheet has moved back to page 0, titled "Alpha", and
  // the dump's first line shows caption, index/count and title.
  QvUserCall([](HWND sheet, void*) {
    HWND page = (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    WCHAR title[16];
    GetWindowTextW(page, title, 16);
    EXPECT_EQ(std::u16string(title), u"Alpha");
    std::string dump = QvUserDump(sheet);
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "sheet \"Printer One\" page 0/3 \"Alpha\"");
  }, nullptr);
  QvUserClick(IDCANCEL);
  // Cancel after the refused apply gives 0. C never gets PSN_APPLY because A refused first; A is
  // made active again, gets PSN_QUERYCANCEL, and then both created pages get PSN_RESET.
  EXPECT_EQ(Run(PSH_NOAPPLYNOW | PSH_HASHELP), 0);
  EXPECT_EQ(PageMessages(),
            (Lines{"A: init", N("A", PSN_SETACTIVE), N("A", PSN_KILLACTIVE), "C: init", N("C", PSN_SETACTIVE),
                   N("C", PSN_KILLACTIVE), N("A", PSN_APPLY), N("A", PSN_SETACTIVE), N("A", PSN_QUERYCANCEL),
                   N("A", PSN_RESET), N("C", PSN_RESET), "A: destroy", "C: destroy"}));
  EXPECT_NE(std::string(QvUserLog()).find("page 0 \"Alpha\" refused the apply"), std::string::npos);
}

TEST_F(Sheets, HelpGoesToTheActivePageAndApplyNowFollowsChanges) {
  // Clicking the page's check box marks the sheet changed, which enables Apply Now. The hook
  // returns false so the click is still recorded.
  g_hook = [](HWND dlg, UINT msg, WPARAM wp, LPARAM, INT_PTR&) {
    if (msg == WM_COMMAND && LOWORD(wp) == kPageCheck && HIWORD(wp) == BN_CLICKED)
      PropSheet_Changed(GetParent(dlg), dlg);
    return false;
  };
  QvUserOnDialog(nullptr, kPageA);
  QvUserClick(IDHELP);
  QvUserPage(1);
  QvUserClick(IDHELP);  // the page has no help: the button is disabled
  QvUserCall([](HWND sheet, void*) { EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW))); }, nullptr);
  QvUserClick(kPageCheck);
  QvUserCall([](HWND sheet, void*) { EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW))); }, nullptr);
  QvUserClick(ID_APPLY_NOW);
  QvUserCall([](HWND sheet, void*) { EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW))); }, nullptr);
  QvUserEscape();
  // Escape follows an Apply Now, and the sheet still returns 1 because an apply took place.
  EXPECT_EQ(Run(PSH_HASHELP), 1);  // applied before the cancel
  // The one refusal is the help click on page B, whose button is disabled.
  EXPECT_EQ(QvUserRefusals(), 1);
  // PSN_QUERYCANCEL goes only to the active page B, while PSN_RESET goes to each created page.
  // Apply Now first takes PSN_KILLACTIVE from the active page.
  EXPECT_EQ(PageMessages(), (Lines{"A: init", N("A", PSN_SETACTIVE), N("A", PSN_HELP), N("A", PSN_KILLACTIVE),
                                   "B: init", N("B", PSN_SETACTIVE), N("B", PSN_KILLACTIVE), N("A", PSN_APPLY),
                                   N("B", PSN_APPLY), N("B", PSN_QUERYCANCEL), N("A", PSN_RESET), N("B", PSN_RESET),
                                   "A: destroy", "B: destroy"}));
}

TEST_F(Sheets, APageThatWillNotBeLeftKeepsTheSheetOnIt) {
  // Every page refuses to be left by answering PSN_KILLACTIVE with TRUE, so neither the page
  // switch nor the apply can proceed.
  g_hook = [](HWND dlg, UINT msg, WPARAM, LPARAM lp, INT_PTR& r) {
    if (NotifyCode(msg, lp) != PSN_KILLACTIVE) return false;
    SetWindowLongW(dlg, DWL_MSGRESULT, TRUE);
    r = TRUE;
    return true;
  };
  QvUserOnDialog("Sheet Title", 0);
  QvUserPage(1);
  QvUserClick(IDOK);  // the apply starts by leaving the page, which it refuses
  QvUserClick(IDCANCEL);
  // The caption here is a resource id rather than a string.
  EXPECT_EQ(Run(PSH_NOAPPLYNOW, MAKEINTRESOURCEW(kSheetTitle)), 0);
  // There is no "B: init" line, which shows page B was never created, because the move to it was
  // refused.
  EXPECT_EQ(Only({"B: init"}), Lines{});
  EXPECT_EQ(QvUserRefusals(), 1);
  EXPECT_NE(std::string(QvUserLog()).find("refused: the page refused to be left"), std::string::npos);
}

TEST_F(Sheets, APageCanAskAndOpenADialogInTheMiddleOfTheScript) {
  // static so that the capture-less lambdas can pass the sheet handle from the hook to the later
  // scripted call.
  static HWND sheetSeen{};
  g_hook = [](HWND dlg, UINT msg, WPARAM wp, LPARAM, INT_PTR&) {
    if (msg != WM_COMMAND || LOWORD(wp) != kPageCheck || HIWORD(wp) != BN_CLICKED) return false;
    sheetSeen = GetParent(dlg);
    // The message box and the modal dialog open inside the page's click handler. The scenes queued
    // after QvUserClick(IDOK) answer them in order.
    if (MessageBoxW(dlg, u"Open the settings?", u"WARNING!", MB_YESNO | MB_ICONWARNING) == IDYES)
      DialogBoxParamW(TestModule(), MAKEINTRESOURCEW(kDialog), dlg, RecordingProc, (LPARAM)"V");
    return false;
  };
  QvUserOnDialog("Printer One", 0);
  QvUserClick(kPageCheck);
  QvUserCall([](HWND sheet, void*) { EXPECT_TRUE(IsWindowEnabled(sheet)); }, nullptr);
  QvUserClick(IDOK);
  QvUserOnMessageBox("settings", "WARNING!", IDYES);
  QvUserOnDialog("Test Dialog", kDialog);
  QvUserCall([](HWND, void*) { EXPECT_FALSE(IsWindowEnabled(sheetSeen)); }, nullptr);  // the owner waits
  QvUserClick(kCheck);
  QvUserEnter();
  EXPECT_EQ(Run(PSH_NOAPPLYNOW), 1);
  // The filter "command 1 " ends in a space so that it does not also match ids such as 1003.
  // "notify 0 -202" matches PSN_APPLY, which is -202.
  EXPECT_EQ(Only({"init", "command 1003", "command 1 ", "notify 0 -202"}),
            (Lines{"A: init", "V: init", "V: " + Cmd(kCheck, BN_CLICKED), "V: " + Cmd(IDOK, BN_CLICKED),
                   N("A", PSN_APPLY)}));
  std::string log = QvUserLog();
  size_t box = log.find("messagebox \"WARNING!\" \"Open the settings?\""), inner = log.find("show dialog \"Test Dialog\"");
  ASSERT_NE(box, std::string::npos);
  ASSERT_NE(inner, std::string::npos);
  EXPECT_LT(box, inner);
  // The log shows the box first, then the inner dialog being shown, then the click on its OK.
  EXPECT_LT(inner, log.find("  click ok"));
}

TEST_F(Sheets, PageRecordsAreCheckedAndTheirThirtyTwoBitSizeIsTaken) {
  PROPSHEETPAGEW p = Page(kPageA, "A", 0);
  p.dwSize = PROPSHEETPAGEW_V1_SIZE32;
  HPROPSHEETPAGE h = CreatePropertySheetPageW(&p);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(DestroyPropertySheetPage(h));
  // A size of 36 matches no accepted page layout, so creation fails. The template id 4242 is
  // refused as well.
  p.dwSize = 36;
  EXPECT_EQ(CreatePropertySheetPageW(&p), nullptr);
  p = Page(4242, "A", 0);
  EXPECT_EQ(CreatePropertySheetPageW(&p), nullptr);
  PROPSHEETHEADERW hdr{};
  hdr.dwSize = sizeof hdr;
  // A header with nPages of 0 makes PropertySheetW return -1.
  EXPECT_EQ(PropertySheetW(&hdr), -1);  // no pages
}

// ---- The common property-sheet library

struct Calls {
  // A trace of the callback reasons, in the order the library called them.
  std::vector<std::string> lines;
  // Kept from INIT so that the page hook can call pfnComPropSheet later, at apply time.
  PROPSHEETUI_INFO* info = nullptr;
  // The handles returned by CPSFUNC_ADD_PROPSHEETPAGEW. pages[0] is the handle that SET_RESULT is
  // expected to name.
  HPROPSHEETPAGE pages[2]{};
  // When set, INIT returns -1 before adding any page or setting UserData.
  bool failInit = false;
} g_calls;

// Returns 1 for each reason it handles and -1 for any other reason.
LONG CALLBACK SheetCallback(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto& c = g_calls;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      // Records 1 when the lParam of this call equals lParamInit, and 0 otherwise.
      c.lines.push_back("init " + std::to_string(lParam == info->lParamInit));
      if (c.failInit) return -1;
      c.info = info;
      const char* tags[2] = {"A", "B"};
      for (int i = 0; i < 2; ++i) {
        PROPSHEETPAGEW p = Page(i ? kPageB : kPageA, tags[i], PSP_HASHELP);
        c.pages[i] = (HPROPSHEETPAGE)info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, (LPARAM)&p, 0);
        if (!c.pages[i]) return -1;
      }
      // UserData is read back in the DESTROY line, showing that it lasts to the end. A Result of 0
      // is what a cancelled sheet leaves in pResult.
      info->UserData = 1234;
      info->Result = 0;
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* h = (PPROPSHEETUI_INFO_HEADER)lParam;
      c.lines.push_back("header");
      h->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      h->pTitle = (LPWSTR)u"Printer One";
      h->hInst = TestModule();
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* r = (PSETRESULT_INFO)lParam;
      // "A" is written when the result names page A's handle, and "?" otherwise.
      c.lines.push_back(std::string("set_result ") + (r->hSetResult == (HANDLE)c.pages[0] ? "A " : "? ") +
                        std::to_string(r->Result));
      // The library's result is copied into info->Result, which the tests then read back through
      // the caller's result.
      info->Result = (ULONG_PTR)r->Result;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      // lParam is 1 after OK and 0 after a cancel or a failed init, as the three tests expect.
      c.lines.push_back("destroy " + std::to_string(lParam) + " " + std::to_string(info->UserData));
      return 1;
  }
  return -1;
}

// The library is loaded by its system path. The function returns null when either the load or the
// lookup fails.
PFNCOMMONPROPSHEETUIW OpenLibrary(HMODULE& m) {
  m = LoadLibraryA("C:\\WINNT\\system32\\COMPSTUI.DLL");
  return m ? (PFNCOMMONPROPSHEETUIW)GetProcAddress(m, "CommonPropertySheetUIW") : nullptr;
}

class Library : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    // g_calls is a global, so it is cleared for each test before the library is opened.
    g_calls = Calls{};
    fn = OpenLibrary(module);
    ASSERT_NE(fn, nullptr);
  }
  void TearDown() override {
    FreeLibrary(module);
    UserTest::TearDown();
  }
  HMODULE module{};
  PFNCOMMONPROPSHEETUIW fn = nullptr;
};

TEST_F(Library, PagesReportTheirResultThroughTheSheetCallback) {
  // The page tells the library at its apply, as a driver's page does.
  g_hook = [](HWND dlg, UINT msg, WPARAM, LPARAM lp, INT_PTR& r) {
    if (NotifyCode(msg, lp) != PSN_APPLY) return false;
    PROPSHEETUI_INFO* info = g_calls.info;
    // At its apply, page A reports CPSUI_OK for pages[0] through the library's function pointer.
    info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_RESULT, (LPARAM)g_calls.pages[0], CPSUI_OK);
    SetWindowLongW(dlg, DWL_MSGRESULT, PSNRET_NOERROR);
    r = TRUE;
    return true;
  };
  QvUserOnDialog("Printer One Properties", 0);
  QvUserCall([](HWND sheet, void*) {
    // PSUIHDRF_NOAPPLYNOW removes the Apply Now button, while Help stays because the pages carry
    // PSP_HASHELP.
    EXPECT_EQ(GetDlgItem(sheet, ID_APPLY_NOW), nullptr);
    EXPECT_NE(GetDlgItem(sheet, IDHELP), nullptr);
  }, nullptr);
  QvUserClick(IDOK);
  DWORD result = 77;
  EXPECT_EQ(fn(nullptr, SheetCallback, 42, &result), CPSUI_OK);
  EXPECT_EQ(result, (DWORD)CPSUI_OK);
  EXPECT_EQ(g_calls.lines, (Lines{"init 1", "header", "set_result A 1", "destroy 1 1234"}));
  EXPECT_EQ(Only({"init", "notify 0 -202"}), (Lines{"A: init", N("A", PSN_APPLY)}));
}

TEST_F(Library, ACancelledSheetLeavesTheCallbacksResult) {
  QvUserOnDialog("Printer One", 0);
  QvUserClick(IDCANCEL);
  DWORD result = 77;
  EXPECT_EQ(fn(nullptr, SheetCallback, 0, &result), CPSUI_CANCEL);
  // The cancelled sheet writes over the 77 with the 0 that INIT put in info->Result.
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(g_calls.lines, (Lines{"init 1", "header", "destroy 0 1234"}));
}

TEST_F(Library, AFailedInitIsStillDestroyedAndReportedAsAFailure) {
  g_calls.failInit = true;
  DWORD result = 77;
  // The return is negative and the result is left untouched. DESTROY still runs, with lParam 0 and
  // UserData still 0, because INIT returned before setting it.
  EXPECT_LT(fn(nullptr, SheetCallback, 0, &result), 0);
  EXPECT_EQ(result, 77u);
  EXPECT_EQ(g_calls.lines, (Lines{"init 1", "destroy 0 0"}));
  // Only the wide entry point is exported.
  EXPECT_EQ(GetProcAddress(module, "CommonPropertySheetUIA"), nullptr);
}

}  // namespace
}  // namespace ut
