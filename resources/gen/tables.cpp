// The list of resource tables, and the helpers they share.
#include <cstdarg>
#include <cstdio>

#include "resources/gen/resgen.h"

// The adders run in the order resgen.h lists them, and the first failure stops the build. The
// order matters because AddModelRecords checks for strings that AddStrings and AddPaperTable add.
// Afterwards every pair of resources is compared, and a repeated (type, id) fails.
bool BuildAllResources(std::vector<GenResource>& out) {
  if (!AddStrings(out) || !AddPaperTable(out) || !AddModelRecords(out) || !AddFontSubstTable(out) ||
      !AddDefaultDevmodes(out) || !AddDefaultProperties(out) || !AddCodeTables(out) || !AddFontResources(out))
    return false;
  // Every (type, id) once.
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t k = i + 1; k < out.size(); ++k)
      if (out[i].type == out[k].type && out[i].id == out[k].id)
        return GenFail("resource type %u id %u is defined twice", out[i].type, out[i].id);
  return true;
}

// The data is copied, so the caller's buffer may be temporary. The text stays empty.
void AddData(std::vector<GenResource>& out, uint32_t type, uint32_t id, const void* data, size_t size) {
  GenResource r{type, id, {}, {}};
  r.bytes.assign((const uint8_t*)data, (const uint8_t*)data + size);
  out.push_back(std::move(r));
}

// No id offset is applied here; callers pass the final id, including QV_STRING_SHIPPED where
// needed.
void AddString(std::vector<GenResource>& out, uint32_t id, const std::u16string& text) {
  out.push_back(GenResource{6, id, {}, text});
}

// Returns the first resource with the given type and id, found by a linear search, or nullptr if
// there is none.
const GenResource* FindGenerated(const std::vector<GenResource>& all, uint32_t type, uint32_t id) {
  for (const GenResource& r : all)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

// The message is printed to stderr with a "qvresgen: " prefix and a newline. The result is always
// false, so callers can write return GenFail(...).
bool GenFail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fprintf(stderr, "qvresgen: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\n");
  va_end(args);
  return false;
}

// A text of exactly n characters is accepted only with mayFill, and then the field holds no NUL.
// For example, "LT" in a 2-character field fits only with mayFill.
bool SetField(char* field, size_t n, const char* text, bool mayFill) {
  size_t len = std::strlen(text);
  if (len > n || (len == n && !mayFill)) return GenFail("\"%s\" does not fit a field of %zu", text, n);
  std::memset(field, 0, n);
  std::memcpy(field, text, len);
  return true;
}

// Unlike SetField, there is no mayFill option: the terminator must always fit. n counts
// characters, so n * 2 bytes are cleared.
bool SetWideField(char16_t* field, size_t n, const char16_t* text) {
  size_t len = std::char_traits<char16_t>::length(text);
  if (len >= n) return GenFail("a wide text does not fit a field of %zu", n);
  std::memset(field, 0, n * 2);
  std::memcpy(field, text, len * 2);
  return true;
}
