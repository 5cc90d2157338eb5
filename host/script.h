// printhost: the page script, a document as one call a line (see the README).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace host {

// One device-mode setting of a `doc` line: a public field by its name, or bytes of the private
// part at a private offset.
struct DocSetting {
  int line = 0;
  std::string field;           // "copies", "formname", ...; empty for a private patch
  long value = 0;              // the field's number
  std::u16string text;         // formname
  uint32_t offset = 0;         // private patch
  std::vector<uint8_t> bytes;  // private patch
};

// Point types of a path block, as GDI's paths carry them.
enum : uint8_t { kPtCloseFigure = 0x01, kPtLineTo = 0x02, kPtBezierTo = 0x04, kPtMoveTo = 0x06 };

// A point of the page in device pixels, laid out as the engine's POINTL.
struct ScriptXY {
  int32_t x = 0, y = 0;
};

// A call of a page: a drawing or state line, or an escape, with what the line says.
struct ScriptCall {
  int line = 0;
  std::string verb;            // "rect", "text", "escape", "path", ...
  bool drawing = false;        // a call that puts ink on the page
  uint32_t escape = 0;         // escape number
  std::vector<uint8_t> input;  // escape input bytes
  std::string mode;            // the word after the verb: brush solid|null, clip none|rect|path,
                               // path stroke|fill|strokefill, fillmode, bkmode; "hatch" or
                               // "pattern" for those brushes
  std::vector<long> numbers;   // coordinates (and the colour of bkcolor, textcolor; rop2's N)
  std::map<std::string, std::string> options;  // key=value words; flags ("italic") map to ""
  std::string file;            // image or pattern file as a path to open
  std::string mask;            // mask file as a path to open
  std::u16string text;         // the string of `text`; the face of `font`
  // The points of polyline, polygon and bezier, and of a path block with their types (a
  // lineto or bezierto without a figure starts one at the last point, or at 0, 0; a figure of
  // one point is dropped at the block's end): the arrays the engine's path is made from.
  std::vector<ScriptXY> points;
  std::vector<uint8_t> types;  // path blocks: kPt* of each point, kPtCloseFigure or-ed into
                               // the last point of a closed figure
  size_t handed = 0;           // points of polyline, polygon or bezier read into the sink's
                               // storage instead of `points`, and of a path block's lines
  bool figured = false;        // a path block read into the sink's storage
};

struct ScriptPage {
  int line = 0;                       // the `page` line that started it (0 for the first page)
  std::vector<DocSetting> settings;   // `doc` lines at its start: the device is reset before it
  std::vector<ScriptCall> calls;
};

struct Script {
  std::vector<DocSetting> settings;   // `doc` lines before the first page's calls
  std::vector<ScriptPage> pages;      // at least one (read into a sink: the last, without calls)
  size_t pageCount = 1;               // the document's pages
  bool anySettings = false;           // a `doc` line on some page
};

// Takes what a script says as it is read, with the index of its page: each call once it is
// whole, and each setting of a `doc` line (without `setting` the pages keep them). False stops
// the reading, and the reader returns false with the error left as it was.
struct ScriptSink {
  std::function<bool(size_t page, const ScriptCall& call)> call;
  std::function<bool(size_t page, const DocSetting& setting)> setting;
  // Where given, the storage for the n points (x and y by turns) of a polyline, polygon or
  // bezier line, asked for before its numbers are read and filled as they are parsed: the call
  // then comes with `handed` n and no points. NULL keeps them in the call.
  std::function<int32_t*(const ScriptCall& call, size_t n)> points;
  // Where both are given, a path block's lines go to the sink as they are read instead of into
  // `points` and `types`: path(call, most) at the block's `path` line, with the most points its
  // lines can make (false keeps them in the call); then each line asks figure(type, n) for
  // the storage of its n points (x and y by turns), filled as they are parsed before the next
  // ask: kPtMoveTo for the point of a move, and of the start of a figure that a lineto or
  // bezierto begins (at the last point, or at 0, 0), kPtLineTo and kPtBezierTo for the points
  // of those lines; a close of a figure asks figure(kPtCloseFigure, 0). NULL for storage: no
  // memory (the line is read all the same). The call then comes `figured`.
  std::function<bool(const ScriptCall& call, size_t most)> path = nullptr;
  std::function<int32_t*(uint8_t type, size_t n)> figure = nullptr;
  // Only the `doc` and `page` lines are read, for a script already read whole without a fault:
  // the sink takes the settings and no call.
  bool settingsOnly = false;
  // False: the calls of `text` lines come without their strings (read and checked all the
  // same), for a sink that does not draw them.
  bool strings = true;
};

// Reads a script; a line that cannot be read gives "line N: why". Files named by the script
// (images, patterns) are looked up relative to baseDir. With a sink the calls go to it once
// they are whole and only the last page is kept, without them.
bool ParseScript(const std::string& text, const std::string& baseDir, Script& out, std::string& error,
                 const ScriptSink* sink = nullptr);

// The public device-mode fields a `doc` line may name: byte offset, size (2 or 4) and the
// dmFields bit (0 for none).
struct DevmodeField {
  const char* name;
  uint16_t offset;
  uint16_t size;
  uint32_t bit;
  bool isSigned;
};
const DevmodeField* FindDevmodeField(const std::string& name);

}  // namespace host
