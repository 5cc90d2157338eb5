// A reader of printer byte streams, written from the stream's form and independent of the
// driver's encoders: it splits a stream into job-language (KMC) lines, Ordal commands with their
// parameters and binary data, compact vector items, in-band records and raw data runs, and
// lists them as text. Used by the tests and by printhost's dump.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvstream {

enum class ItemKind {
  KmcEnter,  // ESC 0x01: entry into the job language
  KmcLine,   // "@KMC " ... line feed
  Command,   // GS, parameters, name; binary data when the name has '{'
  Compact,   // a compact vector item: numbers and a command
  Record,    // "begin ", group, code, payload
  Raw,       // bytes that are none of the above
};

struct Item {
  ItemKind kind = ItemKind::Raw;
  size_t offset = 0;                // first byte in the stream
  size_t length = 0;                // bytes taken from the stream, data included
  std::string name;                 // command name ("caE", "sp{E"); compact command name
  std::vector<std::string> params;  // command parameters as sent ("-1", ".12")
  std::vector<int32_t> values;      // compact numbers
  int command = -1;                 // compact command number (0 leaves the compact mode)
  std::string text;                 // KMC line after "@KMC " (or the continued part), no line end
  bool terminated = false;          // KMC line: ended by its line feed
  bool continued = false;           // KMC line: the rest of a line interrupted by a record
  uint32_t group = 0, code = 0;     // record
  std::string data;                 // command data, record payload, raw bytes
  bool truncated = false;           // the stream ended inside the item
  bool bad = false;                 // compact item with a nibble outside the form
};

// Record payload sizes: the fixed size, or 0 with maxString set for a NUL-terminated text of at
// most maxString bytes with its NUL. Returns false for a group and code that is no record.
bool RecordPayload(uint32_t group, uint32_t code, size_t* fixedSize, size_t* maxString);

std::vector<Item> Parse(std::string_view stream);

// One line per item: KMC-IN; KMC "text"; GS name params [n bytes]; COMPACT name values;
// RECORD group/code payload; RAW n: hex.
std::string DumpItem(const Item& item);
std::string Dump(const std::vector<Item>& items);
std::string Dump(std::string_view stream);

// Commands only, as "name params" ("caE 0;0;10;20"): a compact view for tests.
std::vector<std::string> Commands(const std::vector<Item>& items);

}  // namespace qvstream
