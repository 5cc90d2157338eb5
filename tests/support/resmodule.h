// Test modules that carry resources: the driver's data resources, or a table a test makes.
// Tests that include this link qvresdata.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/modres.h"
#include "platform/platform.h"
#include "resources/resdata.h"

// A module carrying the driver's generated resources, loaded once per process.
inline HMODULE QvTestResourceModule() {
  static HMODULE module = [] {
    static const QvModuleImage image = {qvResources, qvResourceCount, nullptr, 0, nullptr};
    QvPlatformRegisterImage("QVTESTRES.DLL", &image);
    return LoadLibraryA("QVTESTRES.DLL");
  }();
  return module;
}

// A module carrying the resources a test lists; the bytes live as long as the object.
class QvTestImageModule {
 public:
  void Add(uint32_t type, uint32_t id, std::vector<uint8_t> bytes) {
    data_.push_back(std::move(bytes));
    items_.push_back({type, id});
  }
  // Registers the image under a name unique to this object and loads it.
  HMODULE Load(const char* name) {
    table_.clear();
    for (size_t i = 0; i < items_.size(); ++i)
      table_.push_back({items_[i].type, items_[i].id, data_[i].data(), (uint32_t)data_[i].size()});
    image_ = {table_.data(), (uint32_t)table_.size(), nullptr, 0, nullptr};
    QvPlatformRegisterImage(name, &image_);
    module_ = LoadLibraryA(name);
    return module_;
  }
  ~QvTestImageModule() {
    if (module_) FreeLibrary(module_);
  }

 private:
  struct Item {
    uint32_t type, id;
  };
  std::vector<std::vector<uint8_t>> data_;
  std::vector<Item> items_;
  std::vector<QvResource> table_;
  QvModuleImage image_{};
  HMODULE module_ = nullptr;
};

// The bytes of a data resource of a module (empty when missing).
inline std::vector<uint8_t> QvTestResourceBytes(HMODULE module, uint32_t type, uint32_t id) {
  HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  if (!r) return {};
  const uint8_t* p = (const uint8_t*)LockResource(LoadResource(module, r));
  return p ? std::vector<uint8_t>(p, p + SizeofResource(module, r)) : std::vector<uint8_t>{};
}

// Little-endian reads at a byte offset of stored bytes.
inline uint32_t QvTestU16(const std::vector<uint8_t>& b, size_t off) {
  return off + 2 <= b.size() ? (uint32_t)(b[off] | b[off + 1] << 8) : 0xDEADBEEFu;
}
inline int32_t QvTestS16(const std::vector<uint8_t>& b, size_t off) { return (int16_t)QvTestU16(b, off); }
inline uint32_t QvTestU32(const std::vector<uint8_t>& b, size_t off) {
  return off + 4 <= b.size() ? (uint32_t)(b[off] | b[off + 1] << 8 | b[off + 2] << 16 | (uint32_t)b[off + 3] << 24)
                             : 0xDEADBEEFu;
}
// A NUL-terminated ANSI text in a field of n bytes.
inline std::string QvTestText(const std::vector<uint8_t>& b, size_t off, size_t n) {
  std::string s;
  for (size_t k = off; k < off + n && k < b.size() && b[k]; ++k) s.push_back((char)b[k]);
  return s;
}
// A NUL-terminated wide text in a field of n characters, as UTF-8 for ASCII texts.
inline std::string QvTestWideText(const std::vector<uint8_t>& b, size_t off, size_t n) {
  std::string s;
  for (size_t k = 0; k < n; ++k) {
    uint32_t c = QvTestU16(b, off + 2 * k);
    if (c == 0 || c == 0xDEADBEEFu) break;
    s.push_back(c < 128 ? (char)c : '?');
  }
  return s;
}
// A string of the string table as ASCII.
inline std::string QvTestString(HMODULE module, UINT id) {
  char16_t buf[256];
  INT n = LoadStringW(module, id, buf, 256);
  std::string s;
  for (INT k = 0; k < n; ++k) s.push_back(buf[k] < 128 ? (char)buf[k] : '?');
  return s;
}
