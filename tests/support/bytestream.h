// A reader of printer byte streams, written from the stream's form and independent of the
// driver's encoders: it splits a stream into job-language (KMC) lines, Ordal commands with their
// parameters and binary data, compact vector items, in-band records and raw data runs, and
// lists them as text. Used by the tests and by printhost's dump.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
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
  std::string data;                 // command data, record payload, raw bytes (read with a
                                    // taker: the first 16 of command data and raw bytes)
  size_t dataBytes = 0;             // bytes of command data or record payload in the stream
  bool truncated = false;           // the stream ended inside the item
  bool bad = false;                 // compact item with a nibble outside the form
};

// Record payload sizes: the fixed size, or 0 with maxString set for a NUL-terminated text of at
// most maxString bytes with its NUL. Returns false for a group and code that is no record.
bool RecordPayload(uint32_t group, uint32_t code, size_t* fixedSize, size_t* maxString);

std::vector<Item> Parse(std::string_view stream);
// Hands each item to `each` as it is read, and keeps none; the items so handed hold none of
// the parts that may be long (params, values, text) and 16 bytes of data at most.
void Parse(std::string_view stream, const std::function<void(const Item&)>& each);
// Names the compact items of a stream cut after the commands' registration: an item numbered
// n with no registered name takes names[n - 1].
void NameCompact(std::vector<Item>& items, const std::vector<std::string>& names);

// One line per item: KMC-IN; KMC "text"; GS name params [n bytes]; COMPACT name values;
// RECORD group/code payload; RAW n: hex.
std::string DumpItem(const Item& item);
std::string Dump(const std::vector<Item>& items);
std::string Dump(std::string_view stream);
// Writes each item's line as it is read, a long one in parts as they come.
void Dump(std::string_view stream, const std::function<void(std::string_view part)>& write);

// Commands only, as "name params" ("caE 0;0;10;20"): a compact view for tests.
std::vector<std::string> Commands(const std::vector<Item>& items);

// ---- Geometry: the figures that the vector commands draw, rebuilt in absolute dots from
// the printer path commands (bgpG mvpG lnpG bzpG clpG enpG, then drpG or capG), the mixed
// figure command (bG), the multi-polygon (pG), the polyline (lG) and the rectangle (rG), in
// text or compact form, under every relative mode (sarG 1 and 2: each point from the one
// sent before it, the first of the call from 0, 0; a polyline command's first point absolute).

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

struct Figure {
  std::vector<Point> points;  // the start point, then every segment point
  std::string types;          // per point after the start: 'L' line, 'B' bezier (three a curve)
  bool closed = false;
  bool operator==(const Figure& o) const { return points == o.points && types == o.types && closed == o.closed; }
};

enum class FigureForm { PrinterPath, Mixed, Polygon, Polyline, Rectangle };

struct Drawing {
  FigureForm form = FigureForm::PrinterPath;
  size_t item = 0;        // index of the item that ends it
  bool compact = false;   // sent in the compact form
  int relative = 0;       // the sarG mode it was sent under (printer paths: 0)
  int drawMode = -1;      // printer path: the drpG mode (0 stroke, 1 and 2 fill, 3 and 4 fill and
                          // stroke); older forms: the last dmG (0 stroke, 1 fill, 2 both), -1 none
  bool clip = false;      // a printer path made the clip path (capG)
  bool kept = false;      // capG without a new path: the printer's held path is the clip
  int fillMode = -1;      // the last irG (0 alternate, 1 winding), -1 none
  std::vector<Figure> figures;
};

// A polyline of one command or of several joined at the 16381-point limit (the next command
// starts with the last point sent) is one figure, always open: the printer caps both ends of a
// polyline, also of one that ends at its start. Consecutive
// polyline commands make one drawing. Malformed commands are listed in errors with their
// offsets and draw nothing.
struct Geometry {
  std::vector<Drawing> drawings;
  std::vector<std::string> errors;
};
Geometry DecodeGeometry(const std::vector<Item>& items);
Geometry DecodeGeometry(std::string_view stream);
// One line per figure, "L 0,0 10,0 10,10 closed" style, for failure messages.
std::string DumpFigures(const std::vector<Figure>& figures);

}  // namespace qvstream
