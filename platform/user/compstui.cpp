// The common property-sheet library of NT 4.0: a built-in module "compstui.dll" whose entry
// "CommonPropertySheetUIW" runs a sheet for a caller's sheet callback (see compstui.h).
#include <algorithm>

#include "platform/kernel/modres.h"
#include "platform/user/uinternal.h"

namespace qvu {
namespace {

// Holds one sheet run: the caller's callback, the info record passed on every callback call, the
// pages the callback adds through ComPropSheet, and the chosen start page.
struct ComSheet : qvp::Object {
  PFNPROPSHEETUI pfn = nullptr;
  PROPSHEETUI_INFO info{};
  std::vector<HPROPSHEETPAGE> pages;
  HPROPSHEETPAGE startPage{};
};

LONG_PTR CALLBACK ComPropSheet(HANDLE h, UINT function, LPARAM lParam1, LPARAM lParam2) {
  // The sheet handle given to the callback maps back to its record; any other handle fails.
  auto cs = qvp::Find<ComSheet>(qvp::Kind::Any, h);
  if (!cs) return ERR_CPSUI_INVALID_PDATA;
  switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
      HPROPSHEETPAGE page = CreatePropertySheetPageW((LPCPROPSHEETPAGEW)lParam1);
      if (!page) return 0;
      cs->pages.push_back(page);
      return (LONG_PTR)page;
    }
    case CPSFUNC_ADD_HPROPSHEETPAGE: {
      HPROPSHEETPAGE page = (HPROPSHEETPAGE)lParam1;
      // A handle that is not a page, or one already added, is refused with 0.
      if (!IsPageHandle(page) || std::find(cs->pages.begin(), cs->pages.end(), page) != cs->pages.end()) return 0;
      cs->pages.push_back(page);
      return (LONG_PTR)page;
    }
    case CPSFUNC_GET_PAGECOUNT:
      return (LONG_PTR)cs->pages.size();
    case CPSFUNC_SET_HSTARTPAGE:
      // Only a page already added can be the start page.
      if (std::find(cs->pages.begin(), cs->pages.end(), (HPROPSHEETPAGE)lParam1) == cs->pages.end()) return 0;
      cs->startPage = (HPROPSHEETPAGE)lParam1;
      return 1;
    case CPSFUNC_SET_RESULT: {
      SETRESULT_INFO r{};
      r.cbSize = sizeof r;
      r.hSetResult = (HANDLE)lParam1;
      r.Result = (LRESULT)lParam2;
      // Passes the result on to the caller's own callback with reason SET_RESULT; the reason stays
      // set until the next call changes it.
      cs->info.Reason = PROPSHEETUI_REASON_SET_RESULT;
      cs->pfn(&cs->info, (LPARAM)&r);
      return 1;
    }
  }
  return ERR_CPSUI_FUNCTION_NOT_IMPLEMENTED;
}

// Destroys the pages the sheet never received, skipping handles that are no longer pages.
void DropPages(ComSheet& cs) {
  for (HPROPSHEETPAGE p : cs.pages)
    if (IsPageHandle(p)) DestroyPropertySheetPage(p);
  cs.pages.clear();
}

// Calls the callback for INIT, then checks that pages were added, asks for the header, runs the
// sheet, and calls DESTROY. A failure before the sheet runs goes through finish, which also drops
// the pages and frees the handle.
LONG CALLBACK CommonPropertySheetUI(HWND owner, PFNPROPSHEETUI pfn, LPARAM lParam, LPDWORD pResult) {
  if (!pfn) return ERR_CPSUI_INVALID_PDATA;
  auto cs = std::make_shared<ComSheet>();
  cs->pfn = pfn;
  HANDLE h = qvp::NewHandle(qvp::Kind::Any, cs);
  PROPSHEETUI_INFO& info = cs->info;
  info.cbSize = sizeof info;
  info.Version = PROPSHEETUI_INFO_VERSION;
  info.Reason = PROPSHEETUI_REASON_INIT;
  info.hComPropSheet = h;
  info.pfnComPropSheet = &ComPropSheet;
  info.lParamInit = lParam;
  auto finish = [&](LONG result, LPARAM destroyArg) {
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    pfn(&info, destroyArg);
    DropPages(*cs);
    qvp::ReleaseHandle(qvp::Kind::Any, h);
    return result;
  };
  // A result of zero or less counts as refusal.
  if (pfn(&info, lParam) <= 0) {
    Log("common property sheet: the callback refused INIT");
    return finish(ERR_CPSUI_GETLASTERROR, 0);
  }
  if (cs->pages.empty()) return finish(ERR_CPSUI_NO_PROPSHEETPAGE, 0);
  PROPSHEETUI_INFO_HEADER hdr{};
  hdr.cbSize = sizeof hdr;
  hdr.hWndParent = owner;
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  if (pfn(&info, (LPARAM)&hdr) <= 0) {
    Log("common property sheet: the callback refused GET_INFO_HEADER");
    return finish(ERR_CPSUI_GETLASTERROR, 0);
  }
  SheetRun run;
  // The header may replace the owner, and the caption is "Properties" when it gives no title.
  run.owner = hdr.hWndParent ? hdr.hWndParent : owner;
  run.caption = hdr.pTitle ? Wide(hdr.pTitle) : std::u16string(u"Properties");
  run.flags = PSH_HASHELP;
  if (hdr.Flags & PSUIHDRF_PROPTITLE) run.flags |= PSH_PROPTITLE;
  if (hdr.Flags & PSUIHDRF_NOAPPLYNOW) run.flags |= PSH_NOAPPLYNOW;
  run.pages = cs->pages;
  // A start page that was never added leaves run.start as it is.
  for (size_t k = 0; k < run.pages.size(); ++k)
    if (run.pages[k] == cs->startPage) run.start = (int)k;
  INT_PTR r = RunSheet(run, nullptr);  // the sheet releases its pages
  if (r < 0) return finish(ERR_CPSUI_CREATEPROPPAGE_FAILED, 0);
  // A positive result means OK and zero means cancel; DESTROY gets 1 or 0 to match, and pResult
  // takes the Result the callback left in info.
  LONG result = r > 0 ? CPSUI_OK : CPSUI_CANCEL;
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  pfn(&info, r > 0 ? 1 : 0);
  if (pResult) *pResult = (DWORD)info.Result;
  qvp::ReleaseHandle(qvp::Kind::Any, h);
  return result;
}

const QvExport kExports[] = {{COMPSTUI_ENTRY_NAME, (void*)&CommonPropertySheetUI}};
const QvModuleImage kImage = {nullptr, 0, kExports, 1, nullptr};
// Registers the module at static initialization; the comma operator gives the registration call a
// bool to initialize.
[[maybe_unused]] const bool kRegistered = (qvp::RegisterBuiltinModule(COMPSTUI_DLL_NAME, &kImage), true);

}  // namespace
}  // namespace qvu
