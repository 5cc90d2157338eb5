// The code translation tables (type 521): a WORD kind, the first and the last code, then the
// translations (kind 0 strings behind WORD offsets, kind 1 a byte, kind 2 two bytes per code).
#include <string>

#include "render/text/fontres.h"
#include "resources/gen/fonts.h"
#include "resources/gen/resgen.h"
#include "settings/records.h"

namespace {
// The Windows characters of the upper half of the printer's own set (set 16), and their codes
// there.
struct OwnCode {
  uint16_t unicode;
  uint8_t code;
};
constexpr OwnCode kOwnSet[] = {
    {0x00C7, 0x80}, {0x00FC, 0x81}, {0x00E9, 0x82}, {0x00E2, 0x83}, {0x00E4, 0x84}, {0x00E0, 0x85},
    {0x00E5, 0x86}, {0x00E7, 0x87}, {0x00EA, 0x88}, {0x00EB, 0x89}, {0x00E8, 0x8A}, {0x00EF, 0x8B},
    {0x00EE, 0x8C}, {0x00EC, 0x8D}, {0x00C4, 0x8E}, {0x00C5, 0x8F}, {0x00C9, 0x90}, {0x00E6, 0x91},
    {0x00C6, 0x92}, {0x00F4, 0x93}, {0x00F6, 0x94}, {0x00F2, 0x95}, {0x00FB, 0x96}, {0x00F9, 0x97},
    {0x00FF, 0x98}, {0x00D6, 0x99}, {0x00DC, 0x9A}, {0x00A2, 0x9B}, {0x00A3, 0x9C}, {0x00A5, 0x9D},
    {0x0192, 0x9F}, {0x00E1, 0xA0}, {0x00ED, 0xA1}, {0x00F3, 0xA2}, {0x00FA, 0xA3}, {0x00F1, 0xA4},
    {0x00D1, 0xA5}, {0x00AA, 0xA6}, {0x00BA, 0xA7}, {0x00BF, 0xA8}, {0x00AC, 0xAA}, {0x00BD, 0xAB},
    {0x00BC, 0xAC}, {0x00A1, 0xAD}, {0x00AB, 0xAE}, {0x00BB, 0xAF}, {0x00DF, 0xE1}, {0x00B5, 0xE6},
    {0x00B1, 0xF1}, {0x00F7, 0xF6}, {0x00B0, 0xF8}, {0x00B7, 0xFA}, {0x00B2, 0xFD}, {0x00A0, 0xFF},
};

// The font-card set (set 48) has no characters at 0x7F to 0x9F: the Windows characters there
// are written with the nearest characters it has.
constexpr const char* kCardHigh[] = {
    " ",  "E",   " ", ",",  "f",  "\"", "...", "+",  "+",  "^",  "%", "S", "<", "OE", " ",  "Z", " ",
    " ",  "'",   "'", "\"", "\"", "o",  "-",   "--", "~",  "TM", "s", ">", "oe", " ", "z", "Y",
};  // 0x7F, then 0x80 to 0x9F
static_assert(sizeof(kCardHigh) / sizeof(kCardHigh[0]) == 33);

// The symbol and the dingbat codes with no character.
bool SymbolUnassigned(unsigned c) { return c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xF0 || c == 0xFF; }
bool DingbatUnassigned(unsigned c) { return c == 0x7F || (c >= 0x8E && c <= 0xA0) || c == 0xF0 || c == 0xFF; }

// A Windows code in the printer's set 80, from inside another set.
std::string InSet80(uint8_t code, uint16_t back) {
  return "\x1D" "80;0ssF" + std::string(1, (char)code) + "\x1D" + std::to_string(back) + ";0ssF";
}

// The full-width double-byte code of a single-byte code.
uint16_t FullWidth(unsigned c) {
  // The ASCII punctuation, 0x20 to 0x2F, 0x3A to 0x40, 0x5B to 0x60 and 0x7B to 0x7E.
  static constexpr uint16_t kPunct20[16] = {0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,
                                            0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E};
  static constexpr uint16_t kPunct3A[7] = {0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197};
  static constexpr uint16_t kPunct5B[6] = {0x816D, 0x818F, 0x816E, 0x814F, 0x8151, 0x8165};
  static constexpr uint16_t kPunct7B[4] = {0x816F, 0x8162, 0x8170, 0x8150};
  // The half-width katakana 0xA1 to 0xDF.
  static constexpr uint16_t kKana[] = {
      0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385,
      0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E, 0x8350, 0x8352,
      0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B,
      0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384,
      0x8386, 0x8388, 0x8389, 0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B};
  static_assert(sizeof(kKana) / sizeof(kKana[0]) == 0xDF - 0xA1 + 1);
  if (c >= 0x20 && c <= 0x2F) return kPunct20[c - 0x20];
  if (c >= 0x30 && c <= 0x39) return (uint16_t)(0x824F + (c - 0x30));
  if (c >= 0x3A && c <= 0x40) return kPunct3A[c - 0x3A];
  if (c >= 0x41 && c <= 0x5A) return (uint16_t)(0x8260 + (c - 0x41));
  if (c >= 0x5B && c <= 0x60) return kPunct5B[c - 0x5B];
  if (c >= 0x61 && c <= 0x7A) return (uint16_t)(0x8281 + (c - 0x61));
  if (c >= 0x7B && c <= 0x7E) return kPunct7B[c - 0x7B];
  if (c >= 0xA1 && c <= 0xDF) return kKana[c - 0xA1];
  return 0x8140;  // no single-byte character: the full-width space
}

void Header(std::vector<uint8_t>& b, uint16_t kind, uint8_t first, uint8_t last) {
  CodeTableResource h{kind, first, last};
  b.assign((const uint8_t*)&h, (const uint8_t*)&h + sizeof(h));
}

// A kind-0 table from one string per code.
bool StringTable(std::vector<GenResource>& out, uint16_t id, uint8_t first, uint8_t last,
                 const std::vector<std::string>& strings) {
  size_t n = (size_t)last - first + 1;
  if (strings.size() != n) return GenFail("code table %u: %zu strings for %zu codes", id, strings.size(), n);
  std::vector<uint8_t> b;
  Header(b, QV_CODETABLE_STRINGS, first, last);
  size_t at = sizeof(CodeTableResource) + 2 * (n + 1);
  std::vector<uint16_t> offsets;
  for (const std::string& s : strings) {
    if (s.empty()) return GenFail("code table %u: an empty string", id);
    offsets.push_back((uint16_t)at);
    at += s.size();
  }
  offsets.push_back((uint16_t)at);
  if (at > 0xFFFF) return GenFail("code table %u is too large", id);
  for (uint16_t o : offsets) {
    b.push_back((uint8_t)o);
    b.push_back((uint8_t)(o >> 8));
  }
  for (const std::string& s : strings) b.insert(b.end(), s.begin(), s.end());
  AddData(out, QV_RT_CODETABLE, id, b.data(), b.size());
  return true;
}

bool OwnSetTable(std::vector<GenResource>& out) {
  std::vector<std::string> s;
  for (unsigned c = 127; c <= 255; ++c) {
    uint32_t u = WindowsUnicode((uint8_t)c);
    if (u == 0) {
      s.push_back(" ");
      continue;
    }
    std::string own;
    for (const OwnCode& k : kOwnSet)
      if (k.unicode == u) own = std::string(1, (char)k.code);
    s.push_back(own.empty() ? InSet80((uint8_t)c, 16) : own);
  }
  return StringTable(out, QV_CODETABLE_OWN_SET, 127, 255, s);
}

bool CardTable(std::vector<GenResource>& out) {
  std::vector<std::string> s;
  for (unsigned c = 96; c <= 159; ++c) s.push_back(c < 0x7F ? std::string(1, (char)c) : kCardHigh[c - 0x7F]);
  return StringTable(out, QV_CODETABLE_CARD, 96, 159, s);
}

void ByteTable(std::vector<GenResource>& out, uint16_t id, bool (*unassigned)(unsigned), uint8_t blank) {
  std::vector<uint8_t> b;
  Header(b, QV_CODETABLE_BYTE, 127, 255);
  for (unsigned c = 127; c <= 255; ++c) b.push_back(unassigned(c) ? blank : (uint8_t)c);
  AddData(out, QV_RT_CODETABLE, id, b.data(), b.size());
}

void FullWidthTable(std::vector<GenResource>& out) {
  std::vector<uint8_t> b;
  Header(b, QV_CODETABLE_WORD, 32, 255);
  for (unsigned c = 32; c <= 255; ++c) {
    uint16_t w = FullWidth(c);
    b.push_back((uint8_t)(w >> 8));  // lead byte first, as sent
    b.push_back((uint8_t)w);
  }
  AddData(out, QV_RT_CODETABLE, QV_CODETABLE_FULLWIDTH, b.data(), b.size());
}
}  // namespace

bool AddCodeTables(std::vector<GenResource>& out) {
  if (!OwnSetTable(out)) return false;
  ByteTable(out, QV_CODETABLE_SYMBOL, SymbolUnassigned, ' ');
  if (!CardTable(out)) return false;
  ByteTable(out, QV_CODETABLE_DINGBATS, DingbatUnassigned, '|');
  FullWidthTable(out);
  return true;
}
