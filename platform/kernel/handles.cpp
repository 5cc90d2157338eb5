// Handle tables and shared helpers of the platform.
#include <dirent.h>

#include <algorithm>
#include <vector>

#include "platform/kernel/internal.h"

namespace qvp {

namespace {
// Keeps every platform object handed out as a HANDLE in one table keyed by the handle value, each
// slot tagged with its kind so that a lookup of the wrong kind finds nothing. NewHandle adds a
// slot, FindHandle and HandlesOf read the table and ReleaseHandle removes a slot, all under the
// one recursive lock. Alongside are UTF-8/UTF-16 converters, ASCII lowercasing and a
// case-insensitive lookup of an entry in a host folder.
struct Slot {
  Kind kind;
  std::shared_ptr<Object> obj;
};
// Handle values start above the small numbers so that no handle is mistaken for an
// integer resource or a NULL-like value; they stay within 32 bits.
constexpr ULONG_PTR kFirstHandle = 0x1000;
// A function-local static, so the table is built on first use whatever the order of static
// initialisation.
std::unordered_map<ULONG_PTR, Slot>& Table() {
  static std::unordered_map<ULONG_PTR, Slot> t;
  return t;
}
ULONG_PTR g_next = kFirstHandle;
}  // namespace

std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}

HANDLE NewHandle(Kind kind, std::shared_ptr<Object> obj) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  ULONG_PTR v = g_next;
  // Values step by 4 from 0x1000 (0x1000, 0x1004, …) and wrap back to 0x1000 before 0x7FFFFFF0, so
  // they stay positive 32-bit numbers.
  g_next += 4;
  if (g_next >= 0x7FFFFFF0u) g_next = kFirstHandle;
  Table()[v] = Slot{kind, std::move(obj)};
  return (HANDLE)v;
}

std::shared_ptr<Object> FindHandle(Kind kind, HANDLE h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto it = Table().find((ULONG_PTR)h);
  if (it == Table().end()) return nullptr;
  // Kind::Any accepts any slot; otherwise a handle of another kind is treated as unknown.
  if (kind != Kind::Any && it->second.kind != kind) return nullptr;
  return it->second.obj;
}

std::string FindEntryNoCase(const std::string& folder, const std::string& lower) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return {};
  std::string found;
  // The DIR is closed before rethrowing, so an allocation failure in Lower or the copy does not
  // leak it.
  try {
    while (dirent* e = ::readdir(d)) {
      // Only the entry's name is lowered here, so the caller must pass `lower` already lower case:
      // "data.db" finds "Data.DB".
      if (Lower(e->d_name) == lower) {
        found = e->d_name;
        break;
      }
    }
  } catch (...) {
    ::closedir(d);
    throw;
  }
  ::closedir(d);
  return found;
}

std::vector<std::shared_ptr<Object>> HandlesOf(Kind kind) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  std::vector<std::shared_ptr<Object>> out;
  for (const auto& [value, slot] : Table())
    if (kind == Kind::Any || slot.kind == kind) out.push_back(slot.obj);
  return out;
}

bool ReleaseHandle(Kind kind, HANDLE h) {
  std::shared_ptr<Object> keep;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    auto it = Table().find((ULONG_PTR)h);
    // An unknown handle or one of another kind returns false and leaves the table unchanged.
    if (it == Table().end() || (kind != Kind::Any && it->second.kind != kind)) return false;
    keep = std::move(it->second.obj);
    Table().erase(it);
  }
  return true;  // keep dies here, outside the lock
}

std::string Utf16ToUtf8(std::u16string_view w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t c = w[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. A lone surrogate is encoded as a three-byte sequence.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | (c >> 6));
      out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += (char)(0xE0 | (c >> 12));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xF0 | (c >> 18));
      out += (char)(0x80 | ((c >> 12) & 0x3F));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char b = (unsigned char)s[i];
    uint32_t c;
    size_t n;
    // The lead byte fixes the sequence length and its payload bits; a stray continuation byte
    // becomes U+FFFD and decoding resumes at the next byte.
    if (b < 0x80) { c = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
    else { out += u'\xFFFD'; ++i; continue; }
    // A sequence cut off by the end of the input yields one U+FFFD and ends decoding.
    if (i + n > s.size()) { out += u'\xFFFD'; break; }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      unsigned char t = (unsigned char)s[i + k];
      if ((t & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) { out += u'\xFFFD'; ++i; continue; }
    i += n;
    // Code points above the BMP split into a surrogate pair: 0x1F600 - 0x10000 = 0xF600 gives D83D
    // and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += (char16_t)(0xD800 + (c >> 10));
      out += (char16_t)(0xDC00 + (c & 0x3FF));
    } else {
      out += (char16_t)c;
    }
  }
  return out;
}

std::u16string WideOrEmpty(const WCHAR* w) {
  if (!w) return {};
  return std::u16string(w);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return (char)(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

}  // namespace qvp
