// Resources found through a module's image: data resources by type and id, string tables.
#include <cstring>
#include <string>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/modres.h"

namespace {
// A resource name or type: an integer resource, or "#N" text. Other names are not used.
bool NumberOf(const void* p, bool wide, uint32_t& out) {
  // For an integer resource, the pointer value itself is the number.
  if (IS_INTRESOURCE(p)) {
    out = (uint32_t)(ULONG_PTR)p;
    return true;
  }
  // "#123" gives 123; a bare "#" or any non-digit fails. Digits are refused once v passes 0xFFFF,
  // so "#70000" parses but "#700000" fails, and v cannot overflow.
  std::string s = wide ? qvp::Utf16ToUtf8((const char16_t*)p) : std::string((const char*)p);
  if (s.size() < 2 || s[0] != '#') return false;
  uint32_t v = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9' || v > 0xFFFF) return false;
    v = v * 10 + (uint32_t)(s[i] - '0');
  }
  out = v;
  return true;
}

// A linear scan of the image's table where the first match wins; the error code tells a missing
// type apart from a missing id within a type that exists.
const QvResource* Lookup(HMODULE module, uint32_t type, uint32_t id) {
  const QvModuleImage* img = qvp::ModuleImage(module);
  if (!img) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  bool typeSeen = false;
  for (uint32_t i = 0; i < img->resourceCount; ++i) {
    const QvResource& r = img->resources[i];
    if (r.type != type) continue;
    typeSeen = true;
    if (r.id == id) return &r;
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HRSRC Find(HMODULE module, const void* name, const void* type, bool wide) {
  uint32_t id, t;
  // A name or a type that is not numeric is reported as ERROR_RESOURCE_NAME_NOT_FOUND, even when
  // the type is the one at fault.
  if (!NumberOf(name, wide, id) || !NumberOf(type, wide, t)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return (HRSRC)Lookup(module, t, id);
}
}  // namespace

extern "C" {

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) { return Find(module, name, type, true); }
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) { return Find(module, name, type, false); }

// The HRSRC is the table entry itself, so loading only reads its data pointer; the module argument
// is not used.
HGLOBAL LoadResource(HMODULE, HRSRC res) {
  if (!res) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return (HGLOBAL)((const QvResource*)res)->data;
}

// The data lives in the image, so locking returns it unchanged and freeing does nothing.
LPVOID LockResource(HGLOBAL res) { return res; }
BOOL FreeResource(HGLOBAL) { return FALSE; }

DWORD SizeofResource(HMODULE, HRSRC res) {
  if (!res) return 0;
  const QvResource* r = (const QvResource*)res;
  // String entries record characters, and each is two bytes, so a 5-character string gives 10.
  return r->type == RT_STRING ? r->size * 2 : r->size;
}

INT LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, INT capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  const QvResource* r = Lookup((HMODULE)module, RT_STRING, id);
  if (!r) return 0;
  // Copies at most capacity-1 UTF-16 units: with capacity 4, a 10-character string gives 3
  // characters and a terminator.
  INT n = (INT)r->size < capacity - 1 ? (INT)r->size : capacity - 1;
  std::memcpy(buffer, r->data, (size_t)n * 2);
  buffer[n] = 0;
  return n;
}

INT LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, INT capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  const QvResource* r = Lookup((HMODULE)module, RT_STRING, id);
  if (!r) return 0;
  // Converts without a terminator into capacity-1 bytes, which leaves room for the null written
  // below.
  INT n = WideCharToMultiByte(CP_ACP, 0, (LPCWSTR)r->data, (INT)r->size, buffer, capacity - 1, nullptr, nullptr);
  if (n <= 0 && r->size) {
    // Too long for the buffer: convert what fits.
    std::string s;
    // Each retry converts one fewer source character until the result fits; an empty string skips
    // this and gives 0.
    for (INT k = (INT)r->size; k > 0 && n <= 0; --k)
      n = WideCharToMultiByte(CP_ACP, 0, (LPCWSTR)r->data, k, buffer, capacity - 1, nullptr, nullptr);
  }
  if (n < 0) n = 0;
  buffer[n] = 0;
  return n;
}

}  // extern "C"
