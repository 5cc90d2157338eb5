// The common property-sheet library of NT 4.0, as the stand-in provides it: a module that
// LoadLibrary finds by the name "compstui.dll", whose entry "CommonPropertySheetUIW" runs a
// property sheet for a caller's sheet callback (PFNPROPSHEETUI):
//
//   1. PROPSHEETUI_REASON_INIT (lParam = the caller's lParam, also in lParamInit): the callback
//      adds its pages through pfnComPropSheet (CPSFUNC_ADD_PROPSHEETPAGEW gives a page handle,
//      0 on failure) and keeps its data in UserData; it returns > 0 to go on.
//   2. PROPSHEETUI_REASON_GET_INFO_HEADER (lParam = a PROPSHEETUI_INFO_HEADER): title, flags
//      (PSUIHDRF_NOAPPLYNOW, PSUIHDRF_PROPTITLE), instance and icon of the sheet; > 0 to go on.
//   3. The sheet runs (modal, answered by the scripted user). A page that calls
//      CPSFUNC_SET_RESULT (lParam1 = its page handle, lParam2 = the result) makes the library
//      call the callback at once with PROPSHEETUI_REASON_SET_RESULT (lParam = a SETRESULT_INFO).
//   4. PROPSHEETUI_REASON_DESTROY (lParam = 1 when the sheet ended with OK, else 0). The
//      callback is called for it whenever INIT was called, also after a failed INIT.
//
// CommonPropertySheetUIW returns CPSUI_OK or CPSUI_CANCEL (how the sheet ended) and stores the
// callback's Result in *pResult; a failure returns a negative ERR_CPSUI_ value and leaves
// *pResult unchanged.
#pragma once
#include "platform/user/commctrl.h"

#define COMPSTUI_DLL_NAME "compstui.dll"
#define COMPSTUI_ENTRY_NAME "CommonPropertySheetUIW"

typedef LONG_PTR(CALLBACK* PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);

inline constexpr WORD PROPSHEETUI_INFO_VERSION = 0x0100;
typedef struct _PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  ULONG_PTR UserData;
  ULONG_PTR Result;
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;

typedef LONG(CALLBACK* PFNPROPSHEETUI)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);
typedef LONG(CALLBACK* PFNCOMMONPROPSHEETUIW)(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                              LPDWORD pResult);

inline constexpr WORD
  PROPSHEETUI_REASON_INIT = 0, PROPSHEETUI_REASON_GET_INFO_HEADER = 1, PROPSHEETUI_REASON_DESTROY = 2,
  PROPSHEETUI_REASON_SET_RESULT = 3, PROPSHEETUI_REASON_GET_ICON = 4;

inline constexpr WORD PSUIHDRF_OBSOLETE = 0x0001, PSUIHDRF_NOAPPLYNOW = 0x0002, PSUIHDRF_PROPTITLE = 0x0004,
              PSUIHDRF_USEHICON = 0x0008, PSUIHDRF_DEFTITLE = 0x0010, PSUIHDRF_EXACT_PTITLE = 0x0020;
typedef struct _PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  union {
    HICON hIcon;
    ULONG_PTR IconID;
  };
} PROPSHEETUI_INFO_HEADER, *PPROPSHEETUI_INFO_HEADER;

typedef struct _SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
} SETRESULT_INFO, *PSETRESULT_INFO;

// Services of pfnComPropSheet.
inline constexpr UINT
  CPSFUNC_ADD_HPROPSHEETPAGE = 0, CPSFUNC_ADD_PROPSHEETPAGEW = 1, CPSFUNC_ADD_PCOMPROPSHEETUIA = 2,
  CPSFUNC_ADD_PCOMPROPSHEETUIW = 3, CPSFUNC_ADD_PFNPROPSHEETUIA = 4, CPSFUNC_ADD_PFNPROPSHEETUIW = 5,
  CPSFUNC_DELETE_HCOMPROPSHEET = 6, CPSFUNC_SET_HSTARTPAGE = 7, CPSFUNC_GET_PAGECOUNT = 8,
  CPSFUNC_SET_RESULT = 9, CPSFUNC_GET_HPSUIPAGES = 10;

inline constexpr LONG CPSUI_CANCEL = 0, CPSUI_OK = 1, CPSUI_RESTARTWINDOWS = 2, CPSUI_REBOOTSYSTEM = 3;
inline constexpr LONG
  ERR_CPSUI_GETLASTERROR = -1, ERR_CPSUI_ALLOCMEM_FAILED = -2, ERR_CPSUI_INVALID_PDATA = -3,
  ERR_CPSUI_INVALID_LPARAM = -4, ERR_CPSUI_NULL_HINST = -5, ERR_CPSUI_NULL_CALLERNAME = -6,
  ERR_CPSUI_NULL_OPTITEMNAME = -7, ERR_CPSUI_NO_PROPSHEETPAGE = -8, ERR_CPSUI_TOO_MANY_PROPSHEETPAGES = -9,
  ERR_CPSUI_CREATEPROPPAGE_FAILED = -10, ERR_CPSUI_MORE_THAN_ONE_TVPAGE = -11,
  ERR_CPSUI_FUNCTION_NOT_IMPLEMENTED = -9999, ERR_CPSUI_INTERNAL_ERROR = -10000;
