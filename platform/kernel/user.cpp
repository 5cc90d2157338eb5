// The user's name and language.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "platform/platform.h"

namespace {
// Empty means no name was set, so UserName falls back.
std::string g_user;
LANGID g_lang = 0x0409;  // English (United States)

// Order: the set name, else a non-empty USER variable, else "user".
std::string UserName() {
  if (!g_user.empty()) return g_user;
  const char* u = std::getenv("USER");
  return u && *u ? u : "user";
}
}  // namespace

extern "C" {

// Null clears the set name, bringing the fallback back.
void QvPlatformSetUserName(const char* utf8) { g_user = utf8 ? utf8 : ""; }
void QvPlatformSetUserLangID(WORD lang) { g_lang = lang; }
LANGID GetUserDefaultLangID(void) { return g_lang; }
// The system language is the same value as the user's.
LANGID GetSystemDefaultLangID(void) { return g_lang; }

BOOL GetUserNameW(LPWSTR buffer, LPDWORD capacity) {
  if (!capacity) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string w = qvp::Utf8ToUtf16(UserName());
  // Counts UTF-16 units plus the terminator: "ann" needs 4.
  DWORD need = (DWORD)w.size() + 1;
  // A null buffer or short capacity reports the needed size through capacity.
  if (!buffer || *capacity < need) {
    *capacity = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Two bytes per WCHAR, terminator included.
  std::memcpy(buffer, w.c_str(), need * 2);
  *capacity = need;
  return TRUE;
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD capacity) {
  if (!capacity) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string s = UserName();
  // Counts UTF-8 bytes plus the terminator.
  DWORD need = (DWORD)s.size() + 1;
  if (!buffer || *capacity < need) {
    *capacity = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, s.c_str(), need);
  *capacity = need;
  return TRUE;
}

}  // extern "C"
