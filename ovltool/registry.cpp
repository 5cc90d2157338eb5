// The registry values shared with the form editor: the running-edit marker, the registered
// forms' names, the editor's path and the pending overlay request. Every string read is
// bounded by its buffer and terminated; one that does not fit is refused, never cut.
#include <cstring>

#include "ovltool/ovlreg.h"

namespace {

CHAR s_class[] = "";

LONG _Create(HKEY root, LPCSTR path, HKEY* key, DWORD* disposition) {
  return RegCreateKeyExA(root, path, 0, s_class, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key,
                         disposition);
}

LONG _Open(HKEY root, LPCSTR path, HKEY* key) { return RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, key); }

// Reads a REG_SZ value into out (size bytes); 0 with out empty when the value is missing, of
// another type, or does not fit with its terminator.
int _ReadString(HKEY key, LPCSTR name, CHAR* out, DWORD size) {
  DWORD type = REG_NONE, got = size;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)out, &got);
  size_t len = rc == ERROR_SUCCESS && type == REG_SZ && got <= size ? strnlen(out, got) : size;
  if (len >= size) {
    out[0] = 0;
    return 0;
  }
  out[len] = 0;  // a value stored without its terminator gets one
  return 1;
}

// A subkey name read as a decimal form number: digits only, within INT.
int _FormNumber(const CHAR* name, INT* number) {
  int64_t v = 0;
  if (!*name) return 0;
  for (const CHAR* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + (*p - '0');
    if (v > 0x7FFFFFFF) return 0;
  }
  *number = (INT)v;
  return 1;
}

// 1 when no form other than formNumber carries name; work holds a subkey name and a form name.
int _SearchForms(HKEY forms, INT formNumber, const CHAR* name, CHAR* work) {
  CHAR* subkey = work;
  CHAR* formName = work + QV_NAME_BYTES;
  for (DWORD index = 0;; ++index) {
    DWORD len = QV_NAME_BYTES;
    LONG rc = RegEnumKeyExA(forms, index, subkey, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;  // a name longer than the block is no form of ours
    if (rc != ERROR_SUCCESS) return 1;    // the end (or an unreadable key): no other form has it
    if (len >= QV_NAME_BYTES || subkey[len] != 0) continue;
    INT number;
    if (_FormNumber(subkey, &number) && number == formNumber) continue;
    HKEY form;
    if (_Open(forms, subkey, &form) != ERROR_SUCCESS) continue;
    int same = _ReadString(form, QV_FORM_NAME_VALUE, formName, QV_NAME_BYTES) && std::strcmp(formName, name) == 0;
    RegCloseKey(form);
    if (same) return 0;
  }
}

}  // namespace

extern "C" {

WORD WINAPI QVEditInitRegistory(void) {
  HKEY key;
  DWORD disposition = 0;
  if (_Create(HKEY_CURRENT_USER, QV_ENTRYEDIT_KEY, &key, &disposition) != ERROR_SUCCESS) return 0;
  WORD result = 0;
  if (disposition == REG_CREATED_NEW_KEY) {
    // This caller made the key: it alone marks the edit as its own.
    DWORD mine = QV_ENTRYEDIT_MINE;
    if (RegSetValueExA(key, QV_ENTRYEDIT_VALUE, 0, REG_DWORD, (const BYTE*)&mine, sizeof mine) == ERROR_SUCCESS) {
      result = 1;
    } else {
      RegCloseKey(key);
      RegDeleteKeyA(HKEY_CURRENT_USER, QV_ENTRYEDIT_KEY);  // no marker without its value
      return 0;
    }
  } else {
    DWORD value = 0, type = REG_NONE, size = sizeof value;
    if (RegQueryValueExA(key, QV_ENTRYEDIT_VALUE, nullptr, &type, (LPBYTE)&value, &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
      result = LOWORD(value);
  }
  RegCloseKey(key);
  return result;
}

INT WINAPI QVEditEndRegistory(void) {
  return RegDeleteKeyA(HKEY_CURRENT_USER, QV_ENTRYEDIT_KEY) == ERROR_SUCCESS ? 1 : 0;
}

INT WINAPI QVSearchFormRegistory(INT formNumber, LPSTR name) {
  if (!name) return 0;  // no name can be registered
  auto* work = (CHAR*)GlobalAlloc(GPTR, QV_SEARCH_WORK_BYTES);
  if (!work) return 0;
  HKEY forms;
  int result = 1;
  if (_Open(HKEY_CURRENT_USER, QV_FORM_KEY, &forms) == ERROR_SUCCESS) {
    result = _SearchForms(forms, formNumber, name, work);
    RegCloseKey(forms);
  }
  GlobalFree(work);
  return result;
}

INT WINAPI QVEditPathRegistory(LPSTR buffer) {
  if (buffer) buffer[0] = 0;
  HKEY key;
  if (_Open(HKEY_CURRENT_USER, QV_EDITOR_KEY, &key) != ERROR_SUCCESS) return 0;
  CHAR path[QV_NAME_BYTES];
  if (buffer && _ReadString(key, QV_EDITOR_PATH_VALUE, path, sizeof path)) std::memcpy(buffer, path, std::strlen(path) + 1);
  RegCloseKey(key);
  return 1;
}

DWORD WINAPI QVGetEdOverlayRegistory(LPBYTE record) {
  HKEY key;
  if (_Open(HKEY_CLASSES_ROOT, QV_OVERLAY_KEY, &key) != ERROR_SUCCESS) return 0;
  CreateOverlayRecord stored;
  DWORD type = REG_NONE, size = sizeof stored;
  LONG rc = RegQueryValueExA(key, QV_CREATE_OVERLAY_VALUE, nullptr, &type, (LPBYTE)&stored, &size);
  RegCloseKey(key);
  // Only a whole record of its own type is read; anything else counts as no request.
  if (rc != ERROR_SUCCESS || type != REG_BINARY || size != sizeof stored) return 0;
  if (stored.flag == QV_OVERLAY_REQUEST && record) std::memcpy(record, stored.request, sizeof stored.request);
  return stored.flag;
}

INT WINAPI QVSetEdOverlayRegistory(DWORD flag, LPBYTE record) {
  HKEY key;
  DWORD disposition = 0;
  if (_Create(HKEY_CLASSES_ROOT, QV_OVERLAY_KEY, &key, &disposition) != ERROR_SUCCESS) return 0;
  CreateOverlayRecord stored;
  std::memset(&stored, 0, sizeof stored);
  stored.flag = flag == QV_OVERLAY_REQUEST && !record ? 0 : flag;
  if (stored.flag == QV_OVERLAY_REQUEST) std::memcpy(stored.request, record, sizeof stored.request);
  stored.last = 0;
  LONG rc = RegSetValueExA(key, QV_CREATE_OVERLAY_VALUE, 0, REG_BINARY, (const BYTE*)&stored, sizeof stored);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? 1 : 0;
}

}  // extern "C"
