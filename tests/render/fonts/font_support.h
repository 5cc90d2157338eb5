// Support for the device-font tests: the font resources read by their stored byte offsets
// (independently of the driver's readers), and the printer codes' Unicode values.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/support/resmodule.h"

namespace qvtest {

constexpr uint32_t kFontListType = 519, kMetricsType = 520, kIfiType = 522;
constexpr uint16_t kCardLists[2] = {513, 514};
constexpr uint32_t kModelFonts = 49, kCardFonts[2] = {13, 22};

inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? (uint16_t)(b[at] | (b[at + 1] << 8)) : 0xDEAD;
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t)Get16(b, at) | ((uint32_t)Get16(b, at + 2) << 16) : 0xDEADDEAD;
}
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, (uint16_t)v);
  Put16(b, at + 2, (uint16_t)(v >> 16));
}

inline std::vector<uint8_t> FontRes(uint32_t type, uint32_t id) {
  return QvTestResourceBytes(QvTestResourceModule(), type, id);
}

// The metrics ids of a font list in its order, and where each entry starts.
struct ListEntry {
  size_t at;
  uint16_t length;
  uint16_t id;
};
inline std::vector<ListEntry> ReadList(const std::vector<uint8_t>& list) {
  std::vector<ListEntry> v;
  size_t at = 2;
  for (uint16_t i = 0; i < Get16(list, 0) && at + 4 <= list.size(); ++i) {
    uint16_t length = Get16(list, at);
    v.push_back({at, length, Get16(list, at + 4 + Get16(list, at + 2))});
    at += length;
  }
  return v;
}

// What a metrics resource says of its font.
struct Metrics {
  std::vector<uint8_t> bytes;
  bool variable = false;
  uint8_t first = 0, last = 0;
  int16_t maxScale = 0;
  uint16_t vertRes = 0;
  int16_t codeTable = 0;
  std::string select;
  // The width-table entry of a code (first..last).
  uint16_t Width(unsigned code) const { return Get16(bytes, 58 + 2 * (code - first)); }
};
inline Metrics ReadMetrics(uint16_t id) {
  Metrics m;
  m.bytes = FontRes(kMetricsType, id);
  const auto& b = m.bytes;
  m.vertRes = Get16(b, 4);
  m.variable = (b[26] & 1) != 0;
  m.first = b[32];
  m.last = b[33];
  size_t ext = 58 + (m.variable ? 2 * (m.last - m.first + 2) : 0);
  uint32_t etm = Get32(b, ext + 4), info = Get32(b, ext + 24);
  m.maxScale = (int16_t)Get16(b, etm + 10);
  m.codeTable = (int16_t)Get16(b, info + 12);
  uint32_t cmd = Get32(b, info + 20);
  m.select.assign((const char*)b.data() + cmd + 6, Get16(b, cmd + 4));
  return m;
}

// The Unicode value the printer code prints: the Windows-1252 character, except that the codes
// without one, and 0x8E and 0x9E, stand for the value of their own number.
inline char16_t PrinterCodeUnicode(uint8_t code) {
  if (code == 0x81 || code == 0x8D || code == 0x8E || code == 0x8F || code == 0x90 || code == 0x9D || code == 0x9E)
    return code;
  char c = (char)code;
  WCHAR w = 0;
  return MultiByteToWideChar(1252, 0, &c, 1, &w, 1) == 1 ? w : 0;
}

}  // namespace qvtest
