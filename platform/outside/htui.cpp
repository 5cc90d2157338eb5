// Stand-in for the system halftone user-interface library (see htui.h).
#include "platform/outside/htui.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/internal.h"
#include "platform/kernel/modres.h"
#include "platform/user/winuser.h"

namespace {
// Holds every recorded dialog call for the process. Each reader and writer here takes qvp::Lock()
// first, and the vector lives until the process ends.
std::vector<QVHTUICALL>& Calls() {
  static std::vector<QVHTUICALL> v;
  return v;
}

// Copies at most 63 bytes and always ends the field with a NUL, so any longer title is cut short.
void _Title(CHAR (&to)[64], const std::string& from) {
  std::strncpy(to, from.c_str(), sizeof to - 1);
  to[sizeof to - 1] = 0;
}

// Encodes each UTF-16 unit on its own into one to three bytes, and a null pointer gives an empty
// string. For example, 0xE9 becomes 0xC3 0xA9: 0xC0|(0xE9>>6) is 0xC3, and 0x80|(0xE9&0x3F) is
// 0xA9.
std::string _Utf8(LPCWSTR w) {
  std::string s;
  for (; w && *w; ++w) {
    char16_t c = *w;
    if (c < 0x80) {
      s.push_back((char)c);
    } else if (c < 0x800) {
      s.push_back((char)(0xC0 | (c >> 6)));
      s.push_back((char)(0x80 | (c & 0x3F)));
    } else {
      s.push_back((char)(0xE0 | (c >> 12)));
      s.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
      s.push_back((char)(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

// The dialog as a message box: TRUE when the user chose to change the settings.
BOOL _Ask(const char16_t* caption, const std::string& title, BOOL update) {
  std::u16string text;
  // Each byte of the title becomes one UTF-16 unit by value, with no UTF-8 decoding.
  for (char c : title) text.push_back((char16_t)(unsigned char)c);
  text += update ? u": change the settings?" : u": the settings (view only)";
  int r = MessageBoxW(nullptr, text.c_str(), caption, update ? MB_YESNO : MB_OK);
  // A view-only call shows an OK box and always yields FALSE. An update call yields TRUE only on
  // Yes.
  return update && r == IDYES;
}

void _Record(const QVHTUICALL& c) {
  // This is the same recursive lock the exported query functions take, so records and reads never
  // overlap.
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  Calls().push_back(c);
}

LONG WINAPI HTUI_ColorAdjustment(LPWSTR callerTitle, HANDLE defDib, LPWSTR defDibTitle, PCOLORADJUSTMENT adjustment,
                                 BOOL showMonochromeOnly, BOOL updatePermission) {
  (void)defDib;
  (void)defDibTitle;
  // Zero-initialised, so result stays 0 unless the user answers Yes.
  QVHTUICALL c{};
  c.kind = 1;
  std::string title = _Utf8(callerTitle);
  _Title(c.title, title);
  c.showMonochromeOnly = showMonochromeOnly;
  c.update = updatePermission;
  // With a null adjustment no box is shown, but the call is still recorded with result 0.
  if (adjustment && _Ask(u"Color Adjustment", title, updatePermission)) {
    // Adds 10 and caps the sum at 100. For example, 40 becomes 50 and 95 becomes 100.
    adjustment->caBrightness = (SHORT)(adjustment->caBrightness + 10 > 100 ? 100 : adjustment->caBrightness + 10);
    c.result = 1;
  }
  _Record(c);
  return c.result;
}

LONG WINAPI HTUI_DeviceColorAdjustment(LPSTR deviceName, PDEVHTADJDATA data) {
  QVHTUICALL c{};
  c.kind = 2;
  std::string title = deviceName ? deviceName : "";
  _Title(c.title, title);
  if (data) {
    c.deviceFlags = data->DeviceFlags;
    // When pAdjHTInfo is null, update is FALSE and _Ask returns FALSE, so the gamma writes below
    // run only with a non-null info. A null data pointer records the call with zero flags and
    // result 0.
    c.update = data->pAdjHTInfo != nullptr;
    if (_Ask(u"Device Color Adjustment", title, c.update)) {
      data->pAdjHTInfo->ColorInfo.RedGamma += 1000;
      data->pAdjHTInfo->ColorInfo.GreenGamma += 1000;
      data->pAdjHTInfo->ColorInfo.BlueGamma += 1000;
      c.result = 1;
    }
  }
  _Record(c);
  return c.result;
}

const QvExport kExports[] = {{"HTUI_ColorAdjustment", (void*)&HTUI_ColorAdjustment},
                             {"HTUI_DeviceColorAdjustment", (void*)&HTUI_DeviceColorAdjustment}};
const QvModuleImage kImage = {nullptr, 0, kExports, 2, nullptr};
// The comma expression registers the module image during static initialisation, before any lookup
// by HTUI_DLL_NAME.
[[maybe_unused]] const bool kRegistered = (qvp::RegisterBuiltinModule(HTUI_DLL_NAME, &kImage), true);
}  // namespace

extern "C" {
DWORD QvHtuiCallCount(void) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  return (DWORD)Calls().size();
}
BOOL QvHtuiGetCall(DWORD index, QVHTUICALL* call) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // Returns FALSE for a null output pointer or an index at or past the count, and leaves the
  // output untouched.
  if (!call || index >= Calls().size()) return FALSE;
  *call = Calls()[index];
  return TRUE;
}
void QvHtuiClearCalls(void) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  Calls().clear();
}
}
