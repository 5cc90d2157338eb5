// The bridge to the system halftone user-interface library: the colour-adjustment dialog for
// a device mode and the device halftone dialog, whose result, the current device halftone
// info, is kept as printer data for the graphics DLL. The records belong to each sheet.
#include <cstring>

#include "settings/resource.h"
#include "ui/uidata.h"

namespace {
const WCHAR _HTInfoName[] = u"QVCurDevHTInfo";

// An entry of the library, loaded for the call; NULL (with *lib NULL) when either is missing.
void* _HtuiEntry(const char* name, HMODULE* lib) {
  *lib = LoadLibraryA(HTUI_DLL_NAME);
  if (!*lib) return nullptr;
  void* entry = (void*)GetProcAddress(*lib, name);
  if (!entry) {
    FreeLibrary(*lib);
    *lib = nullptr;
  }
  return entry;
}
}  // namespace

void vGetDeviceHTData(UiData* ui, HANDLE printer, const DEVHTINFO* def) {
  ui->DefDevHTInfo = def ? *def : DefDevHTInfo;
  ui->DefDevHTInfo.HTPatternSize = (DWORD)PickDefaultHTPatSize(300, 300, FALSE);
  DWORD type = 0, got = 0;
  DEVHTINFO cur{};
  DWORD status = GetPrinterDataW(printer, const_cast<LPWSTR>(_HTInfoName), &type, (LPBYTE)&cur, sizeof cur, &got);
  if (status == ERROR_SUCCESS && got == sizeof cur) {
    ui->CurDevHTInfo = cur;
  } else {
    ui->CurDevHTInfo = ui->DefDevHTInfo;
    ui->HTUIFlags |= QV_HTUI_CHANGED;
  }
  ui->DevHTAdjData.DeviceXDPI = 300;
  ui->DevHTAdjData.DeviceYDPI = 300;
  ui->DevHTAdjData.pDefHTInfo = &ui->DefDevHTInfo;
  ui->DevHTAdjData.pAdjHTInfo = &ui->CurDevHTInfo;
}

BOOL bSaveDeviceHTData(UiData* ui, HANDLE printer, BOOL force) {
  if (!(ui->HTUIFlags & QV_HTUI_CHANGED) && !force) return TRUE;
  DWORD status = SetPrinterDataW(printer, const_cast<LPWSTR>(_HTInfoName), REG_BINARY, (LPBYTE)&ui->CurDevHTInfo,
                                 sizeof ui->CurDevHTInfo);
  if (status != ERROR_SUCCESS) return FALSE;
  ui->HTUIFlags &= ~QV_HTUI_CHANGED;
  return TRUE;
}

void vDoColorAdjUI(LPWSTR title, COLORADJUSTMENT* adjustment, BOOL colour, BOOL update) {
  HMODULE lib = nullptr;
  auto fn = (PFNHTUICOLORADJUSTMENT)_HtuiEntry("HTUI_ColorAdjustment", &lib);
  if (!fn) return;
  fn(title, nullptr, nullptr, adjustment, colour ? FALSE : TRUE, update);
  FreeLibrary(lib);
}

void vDoDeviceHTDataUI(UiData* ui, LPSTR title, BOOL colour, BOOL update) {
  HMODULE lib = nullptr;
  auto fn = (PFNHTUIDEVICECOLORADJUSTMENT)_HtuiEntry("HTUI_DeviceColorAdjustment", &lib);
  if (!fn) return;
  DEVHTADJDATA data = ui->DevHTAdjData;
  data.DeviceFlags = colour ? 1 : 0;
  if (!update) {
    // View only: the current info is shown as the default and nothing is adjusted.
    data.pDefHTInfo = &ui->CurDevHTInfo;
    data.pAdjHTInfo = nullptr;
  }
  if (fn(title, &data) > 0) ui->HTUIFlags |= QV_HTUI_CHANGED;
  FreeLibrary(lib);
}
