// The byte-stream reader. The stream's forms:
// - Ordal command: 0x1D, decimal parameters separated by ';' (a sign and a decimal point are
//   allowed), a name of lower-case letters ending in one upper-case letter; a '{' before the
//   last letter means binary data follows, as many bytes as the first parameter says.
// - Job language: ESC 0x01 enters it; its lines begin with "@KMC " and end with a line feed;
//   the line "@KMC EN ..." hands the printer back to Ordal.
// - Compact vectors: after the command "1;1ecE" the stream is a run of 4-bit nibbles, high
//   nibble first: a number is a class nibble (5 zero; 0-3 positive, 8-B negative, with 1-4 value
//   nibbles) and its value nibbles, or the long form: 4 (positive) or C (negative), the nibble 8
//   and eight nibbles of the magnitude; a command is the nibble F and its number, padded to a whole
//   byte; command 0 leaves the compact mode. "ec{E" registers the command names.
// - In-band record: "begin ", a little-endian 32-bit group and code, and the payload whose size
//   the group and code fix. Any other group or code is data.
#include "tests/support/bytestream.h"

#include <charconv>
#include <functional>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qvstream {

bool RecordPayload(uint32_t group, uint32_t code, size_t* fixedSize, size_t* maxString) {
  size_t fixed = 0, text = 0;
  switch (group) {
    case 10: case 11: case 12: case 13:
      if (code != 0) return false;
      break;
    case 100:
      if (code < 101 || code > 104) return false;
      break;
    case 150:
      if (code == 151) fixed = 4;
      else if (code == 152) text = 260;
      else if (code == 153) fixed = 56;
      else if (code >= 154 && code <= 158) fixed = 0;
      else if (code == 159 || code == 160) text = 50;
      else return false;
      break;
    case 200:
      if (code == 201 || code == 202) fixed = 2;
      else if (code == 203) text = 80;
      else return false;
      break;
    case 250:
      if (code == 251) fixed = 8;
      else if (code == 252 || code == 253) fixed = 4;
      else if (code == 254) fixed = 24;
      else if (code == 255) fixed = 286;
      else if (code == 256) text = 260;
      else if (code >= 257 && code <= 261) fixed = 0;
      else return false;
      break;
    default:
      return false;
  }
  if (fixedSize) *fixedSize = fixed;
  if (maxString) *maxString = text;
  return true;
}

namespace {

constexpr char kGS = 0x1D;
constexpr char kESC = 0x1B;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

uint32_t Le32(std::string_view s, size_t at) {
  return (uint32_t)(uint8_t)s[at] | (uint32_t)(uint8_t)s[at + 1] << 8 |
         (uint32_t)(uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

// Parameters as sent, split at their ';'.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t semi = text.find(';', at);
    if (semi == std::string_view::npos) semi = text.size();
    out.emplace_back(text.substr(at, semi - at));
    at = semi + 1;
  }
  return out;
}

int Nibble(std::string_view s, size_t n) {
  uint8_t b = (uint8_t)s[n / 2];
  return n % 2 == 0 ? b >> 4 : b & 0x0F;
}

// How a compact item ends: the byte after it, its command number (-1 none), and whether a
// nibble was outside the form or the stream ended inside it.
struct CompactEnd {
  size_t end = 0;
  int command = -1;
  bool bad = false, truncated = false;
};

// Reads the compact item that starts at the byte `pos`, handing each number to `value`.
CompactEnd DecodeCompact(std::string_view s, size_t pos, const std::function<void(int32_t)>* value) {
  CompactEnd e;
  const auto put = [&](int32_t v) {
    if (value) (*value)(v);
  };
  size_t n = pos * 2, total = s.size() * 2;
  for (;;) {
    if (n >= total) {
      e.truncated = true;
      break;
    }
    int c = Nibble(s, n++);
    if (c == 0xF) {
      if (n >= total) {
        e.truncated = true;
        break;
      }
      e.command = Nibble(s, n++);
      if (n % 2 == 1) {
        if (Nibble(s, n) != 0) e.bad = true;
        ++n;
      }
      break;
    }
    if (c == 5) {
      put(0);
      continue;
    }
    if (c <= 3 || (c >= 8 && c <= 0xB)) {
      size_t count = (size_t)(c & 3) + 1;
      if (n + count > total) {
        e.truncated = true;
        n = total;
        break;
      }
      int32_t v = 0;
      for (size_t k = 0; k < count; ++k) v = v * 16 + Nibble(s, n++);
      put(c >= 8 ? -v : v);
      continue;
    }
    if (c == 4 || c == 0xC) {
      // The long form: the nibble 8, then the magnitude in eight nibbles.
      if (n >= total) {
        e.truncated = true;
        break;
      }
      if (Nibble(s, n) != 8) {
        e.bad = true;
        break;
      }
      if (n + 9 > total) {
        e.truncated = true;
        n = total;
        break;
      }
      ++n;
      uint64_t m = 0;
      for (size_t k = 0; k < 8; ++k) m = m * 16 + (uint64_t)Nibble(s, n++);
      int64_t v = c == 0xC ? -(int64_t)m : (int64_t)m;
      if (v < INT32_MIN || v > INT32_MAX) {
        e.bad = true;
        break;
      }
      put((int32_t)v);
      continue;
    }
    e.bad = true;  // the unused classes
    break;
  }
  e.end = (n + 1) / 2;
  return e;
}

class Parser {
 public:
  explicit Parser(std::string_view s, const std::function<void(const Item&)>* each = nullptr)
      : s_(s), each_(each ? *each : nullptr) {}

  std::vector<Item> Run() {
    while (pos_ < s_.size()) {
      if (TakeRecord()) continue;
      switch (mode_) {
        case Mode::Ordal:
          if (AtKmcEnter()) {
            TakeKmcEnter();
          } else if (s_[pos_] == kGS && TakeCommand()) {
          } else {
            RawByte();
          }
          break;
        case Mode::Kmc:
          if (AtKmcEnter()) {
            TakeKmcEnter();
          } else if (AtKmcLine()) {
            TakeKmcLine(pos_ + 5, false);
          } else if (lineOpen_) {
            TakeKmcLine(pos_, true);
          } else {
            RawByte();
          }
          break;
        case Mode::Compact:
          TakeCompact();
          break;
      }
    }
    EndRaw(s_.size());
    return std::move(items_);
  }

 private:
  enum class Mode { Ordal, Kmc, Compact };

  void EndRaw(size_t end) {
    if (rawStart_ == std::string_view::npos) return;
    Item it;
    it.kind = ItemKind::Raw;
    it.offset = rawStart_;
    it.length = end - rawStart_;
    it.data = Kept(s_.substr(rawStart_, it.length));
    Emit(std::move(it));
    rawStart_ = std::string_view::npos;
  }

  void Push(Item it) {
    EndRaw(it.offset);
    pos_ = it.offset + it.length;
    Emit(std::move(it));
  }

  void Emit(Item&& it) {
    if (each_) each_(it);
    else items_.push_back(std::move(it));
  }

  // Data bytes as an item keeps them (all, or the first keep_ with an item handed on); the count
  // is dataBytes.
  std::string Kept(std::string_view v) { return std::string(v.substr(0, each_ ? kKept : v.size())); }

  void RawByte() {
    if (rawStart_ == std::string_view::npos) rawStart_ = pos_;
    ++pos_;
  }

  // The size of a valid record at `at`, or 0.
  size_t RecordAt(size_t at, uint32_t* group, uint32_t* code) const {
    if (s_.size() - at < 14 || s_.compare(at, 6, "begin ") != 0) return 0;
    uint32_t g = Le32(s_, at + 6), c = Le32(s_, at + 10);
    size_t fixed = 0, text = 0;
    if (!RecordPayload(g, c, &fixed, &text)) return 0;
    size_t room = s_.size() - at - 14;
    size_t payload = fixed;
    if (text != 0) {
      size_t nul = s_.substr(at + 14, text < room ? text : room).find('\0');
      if (nul == std::string_view::npos) return 0;
      payload = nul + 1;
    } else if (room < fixed) {
      return 0;
    }
    if (group) *group = g;
    if (code) *code = c;
    return 14 + payload;
  }

  bool TakeRecord() {
    uint32_t g = 0, c = 0;
    size_t n = RecordAt(pos_, &g, &c);
    if (n == 0) return false;
    Item it;
    it.kind = ItemKind::Record;
    it.offset = pos_;
    it.length = n;
    it.group = g;
    it.code = c;
    it.data = std::string(s_.substr(pos_ + 14, n - 14));
    it.dataBytes = it.data.size();
    Push(std::move(it));
    return true;
  }

  bool AtKmcEnter() const {
    return pos_ + 1 < s_.size() && s_[pos_] == kESC && s_[pos_ + 1] == 0x01;
  }

  void TakeKmcEnter() {
    Item it;
    it.kind = ItemKind::KmcEnter;
    it.offset = pos_;
    it.length = 2;
    Push(std::move(it));
    mode_ = Mode::Kmc;
    lineOpen_ = false;
  }

  bool AtKmcLine() const { return s_.compare(pos_, 5, "@KMC ") == 0; }

  // A line's text runs to its line feed; an entry sequence or a record inside it ends the
  // part before it (a record leaves the line open for the part after it).
  void TakeKmcLine(size_t textStart, bool continued) {
    size_t i = textStart;
    bool terminated = false, byRecord = false;
    while (i < s_.size()) {
      if (s_[i] == '\n') {
        terminated = true;
        break;
      }
      if (i + 1 < s_.size() && s_[i] == kESC && s_[i + 1] == 0x01) break;
      if (RecordAt(i, nullptr, nullptr) != 0) {
        byRecord = true;
        break;
      }
      ++i;
    }
    Item it;
    it.kind = ItemKind::KmcLine;
    it.offset = pos_;
    const std::string_view text = s_.substr(textStart, i - textStart);
    if (!each_) it.text = std::string(text);
    it.terminated = terminated;
    it.continued = continued;
    it.truncated = !terminated && !byRecord && i == s_.size();
    it.length = i + (terminated ? 1 : 0) - pos_;
    if (!continued && text.compare(0, 3, "EN ") == 0) mode_ = Mode::Ordal;
    lineOpen_ = byRecord;
    Push(std::move(it));
  }

  bool TakeCommand() {
    size_t i = pos_ + 1;
    bool needToken = false;
    for (;;) {
      size_t j = i;
      if (j < s_.size() && s_[j] == '-') ++j;
      size_t digits = 0, dots = 0;
      while (j < s_.size() && (IsDigit(s_[j]) || s_[j] == '.')) {
        (s_[j] == '.' ? dots : digits)++;
        ++j;
      }
      if (digits == 0) {
        if (j != i || needToken) return false;
        break;
      }
      if (dots > 1) return false;
      i = j;
      if (i < s_.size() && s_[i] == ';') {
        ++i;
        needToken = true;
        continue;
      }
      break;
    }
    size_t k = i;
    while (k < s_.size() && IsLower(s_[k])) ++k;
    if (k - i > 3) return false;
    bool hasData = k < s_.size() && s_[k] == '{';
    if (hasData) ++k;
    if (k >= s_.size() || !IsUpper(s_[k])) return false;
    ++k;
    Item it;
    it.kind = ItemKind::Command;
    it.offset = pos_;
    it.name = std::string(s_.substr(i, k - i));
    // The parameters are the text before the name, ';' between them.
    const std::string_view params = s_.substr(pos_ + 1, i - pos_ - 1);
    const std::string_view first = params.substr(0, params.find(';'));
    if (!each_) it.params = Split(params);
    if (hasData) {
      if (params.empty()) return false;
      if (first.find_first_not_of("0123456789") != std::string::npos) return false;
      size_t declared = 0;
      for (char c : first) {
        declared = declared * 10 + (size_t)(c - '0');
        if (declared > s_.size()) break;  // more than the stream holds in any case
      }
      size_t room = s_.size() - k;
      size_t take = declared < room ? declared : room;
      it.truncated = take < declared;
      it.data = Kept(s_.substr(k, take));
      it.dataBytes = take;
      if (it.name == "ec{E" && !it.truncated) Register(s_.substr(k, take));
      k += take;
    }
    it.length = k - pos_;
    if (it.name == "ecE" && params == "1;1") mode_ = Mode::Compact;
    Push(std::move(it));
    return true;
  }

  // The registered compact command names, each ending in its upper-case letter: the first
  // kCompactNames, as many as a command nibble can number.
  void Register(std::string_view names) {
    compactNames_.clear();
    size_t start = 0;
    for (size_t i = 0; i < names.size() && compactNames_.size() < kCompactNames; ++i) {
      if (!IsUpper(names[i])) continue;
      compactNames_.emplace_back(names.substr(start, i + 1 - start));
      start = i + 1;
    }
  }

  void TakeCompact() {
    Item it;
    it.kind = ItemKind::Compact;
    it.offset = pos_;
    const std::function<void(int32_t)> keep = [&](int32_t v) { it.values.push_back(v); };
    const CompactEnd e = DecodeCompact(s_, pos_, each_ ? nullptr : &keep);
    it.command = e.command;
    it.bad = e.bad;
    it.truncated = e.truncated;
    if (it.command == 0) {
      mode_ = Mode::Ordal;
    } else if (it.command > 0 && (size_t)it.command <= compactNames_.size()) {
      it.name = compactNames_[it.command - 1];
    } else if (it.command > 0) {
      it.name = "#" + std::to_string(it.command);
    }
    it.length = e.end - pos_;
    it.data = Kept(s_.substr(pos_, it.length));
    Push(std::move(it));
  }

  std::string_view s_;
  size_t pos_ = 0;
  size_t rawStart_ = std::string_view::npos;
  Mode mode_ = Mode::Ordal;
  bool lineOpen_ = false;
  std::vector<std::string> compactNames_;
  std::vector<Item> items_;
  std::function<void(const Item&)> each_;  // takes each item as it is read, none kept
  static constexpr size_t kKept = 16;      // the data bytes a line shows
  static constexpr size_t kCompactNames = 15;
};

std::string Hex(std::string_view bytes, size_t limit) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    if (i) out += ' ';
    uint8_t b = (uint8_t)bytes[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  if (bytes.size() > limit) out += " ...";
  return out;
}

// Appends the text with '"', '\\' and bytes outside printable ASCII escaped.
void Escape(std::string_view text, std::string& out) {
  static const char digits[] = "0123456789abcdef";
  for (char ch : text) {
    uint8_t b = (uint8_t)ch;
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 15];
    } else {
      out += ch;
    }
  }
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  Escape(text, out);
  return out + "\"";
}

std::string Join(const std::vector<std::string>& params) {
  std::string out;
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) out += ';';
    out += params[i];
  }
  return out;
}

}  // namespace

std::vector<Item> Parse(std::string_view stream) { return Parser(stream).Run(); }

void Parse(std::string_view stream, const std::function<void(const Item&)>& each) { Parser(stream, &each).Run(); }

void NameCompact(std::vector<Item>& items, const std::vector<std::string>& names) {
  for (Item& it : items)
    if (it.kind == ItemKind::Compact && it.command > 0 && (size_t)it.command <= names.size() &&
        it.name == "#" + std::to_string(it.command))
      it.name = names[it.command - 1];
}

namespace {

// An item's parts that may be long, where the writer finds them: the parameters' text, a KMC
// line's text and the compact numbers.
struct LongParts {
  std::string_view params, text;
  std::function<void(const std::function<void(int32_t)>&)> values;
};

// Writes an item's line in parts of at most about kPart bytes, the long parts as they come.
void WriteItem(const Item& it, const LongParts& parts, const std::function<void(std::string_view)>& write) {
  constexpr size_t kPart = 65536;
  std::string out;
  const auto flush = [&](bool always) {
    if (always || out.size() >= kPart) {
      write(out);
      out.clear();
    }
  };
  switch (it.kind) {
    case ItemKind::KmcEnter:
      out = "KMC-IN";
      break;
    case ItemKind::KmcLine:
      out = it.continued ? "KMC... \"" : "KMC \"";
      for (size_t at = 0; at < parts.text.size(); at += kPart) {
        Escape(parts.text.substr(at, kPart), out);
        flush(false);
      }
      out += '"';
      if (!it.terminated) out += " (no line end)";
      break;
    case ItemKind::Command:
      out = "GS " + it.name;
      if (!parts.params.empty()) {
        out += ' ';
        flush(true);
        write(parts.params);
      }
      if (it.name.find('{') != std::string::npos) {
        out += " [" + std::to_string(it.dataBytes);
        if (it.truncated) out += " of " + std::string(parts.params.substr(0, parts.params.find(';')));
        out += " bytes]";
      }
      break;
    case ItemKind::Compact:
      out = "COMPACT";
      if (it.command == 0) out += " end";
      else if (it.command > 0) out += " " + it.name;
      parts.values([&](int32_t v) {
        char text[16] = {' '};
        out.append(text, (size_t)(std::to_chars(text + 1, text + sizeof text, v).ptr - text));
        flush(false);
      });
      if (it.bad) out += " bad [" + Hex(it.data, 16) + "]";
      if (it.truncated) out += " (truncated)";
      break;
    case ItemKind::Record: {
      out = "RECORD " + std::to_string(it.group) + "/" + std::to_string(it.code);
      size_t fixed = 0, text = 0;
      RecordPayload(it.group, it.code, &fixed, &text);
      if (text != 0) {
        out += " " + Quote(std::string_view(it.data).substr(0, it.data.size() - 1));
      } else if (!it.data.empty()) {
        out += " [" + std::to_string(it.data.size()) + " bytes";
        if (it.data.size() <= 16) out += ": " + Hex(it.data, 16);
        out += "]";
      }
      break;
    }
    case ItemKind::Raw:
      out = "RAW " + std::to_string(it.length) + ": " + Hex(it.data, 16);
      break;
  }
  out += '\n';
  flush(true);
}

}  // namespace

std::string DumpItem(const Item& it) {
  const std::string params = Join(it.params);
  LongParts parts{params, it.text, [&](const std::function<void(int32_t)>& each) {
                    for (int32_t v : it.values) each(v);
                  }};
  std::string out;
  WriteItem(it, parts, [&](std::string_view part) { out += part; });
  out.pop_back();  // the line end
  return out;
}

std::string Dump(const std::vector<Item>& items) {
  std::string out;
  for (const Item& it : items) out += DumpItem(it) + "\n";
  return out;
}

std::string Dump(std::string_view stream) { return Dump(Parse(stream)); }

// The items handed on keep none of their long parts: they are read again from the stream.
void Dump(std::string_view stream, const std::function<void(std::string_view part)>& write) {
  Parse(stream, [&](const Item& it) {
    LongParts parts;
    if (it.kind == ItemKind::Command) {
      parts.params = stream.substr(it.offset + 1, it.length - 1 - it.name.size() - it.dataBytes);
    } else if (it.kind == ItemKind::KmcLine) {
      const size_t head = it.continued ? 0 : 5;
      parts.text = stream.substr(it.offset + head, it.length - head - (it.terminated ? 1 : 0));
    }
    parts.values = [&](const std::function<void(int32_t)>& each) {
      if (it.kind == ItemKind::Compact) DecodeCompact(stream, it.offset, &each);
    };
    WriteItem(it, parts, write);
  });
}

std::vector<std::string> Commands(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& it : items) {
    if (it.kind != ItemKind::Command) continue;
    out.push_back(it.params.empty() ? it.name : it.name + " " + Join(it.params));
  }
  return out;
}

namespace {

// A vector command of either form: its name and its numbers.
struct VectorCall {
  std::string name;
  std::vector<int64_t> values;
  bool compact = false;
  bool numeric = true;  // every parameter is an integer
};

bool ToCall(const Item& it, VectorCall& out) {
  out = VectorCall{};
  if (it.kind == ItemKind::Compact) {
    if (it.bad || it.truncated || it.command <= 0) return false;
    out.name = it.name;
    out.compact = true;
    for (int32_t v : it.values) out.values.push_back(v);
    return true;
  }
  if (it.kind != ItemKind::Command) return false;
  out.name = it.name;
  for (const std::string& p : it.params) {
    char* end = nullptr;
    long long v = std::strtoll(p.c_str(), &end, 10);
    if (!end || *end) {
      out.numeric = false;
      break;
    }
    out.values.push_back(v);
  }
  return true;
}

class GeometryReader {
 public:
  Geometry Run(const std::vector<Item>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      VectorCall c;
      if (!ToCall(items[i], c)) continue;
      index_ = i;
      offset_ = items[i].offset;
      if (c.name != "lG") EndPolylines();
      if (!c.numeric) {
        if (IsGeometry(c.name)) Error(c.name + " has parameters that are not integers");
        continue;
      }
      Take(c);
    }
    EndPolylines();
    if (inPath_) Error("a printer path has no end");
    return std::move(out_);
  }

 private:
  static bool IsGeometry(const std::string& n) {
    return n == "bgpG" || n == "mvpG" || n == "lnpG" || n == "bzpG" || n == "clpG" || n == "enpG" ||
           n == "drpG" || n == "capG" || n == "bG" || n == "pG" || n == "lG" || n == "rG";
  }

  void Error(const std::string& why) {
    out_.errors.push_back("offset " + std::to_string(offset_) + ": " + why);
  }

  // The next point of a run: absolute, or from the point before it.
  Point Next(int64_t x, int64_t y, bool relative) {
    Point p;
    p.x = (int32_t)(relative ? prev_.x + x : x);
    p.y = (int32_t)(relative ? prev_.y + y : y);
    prev_ = p;
    return p;
  }

  Drawing Begin(FigureForm form, bool compact) const {
    Drawing d;
    d.form = form;
    d.compact = compact;
    d.item = index_;
    d.relative = form == FigureForm::PrinterPath ? 0 : sar_;
    d.drawMode = dm_;
    d.fillMode = fill_;
    return d;
  }

  void Take(const VectorCall& c) {
    const std::vector<int64_t>& v = c.values;
    const std::string& n = c.name;
    if (n == "sarG") {
      sar_ = v.empty() ? 0 : (int)v[0];
      prev_ = Point{};
    } else if (n == "dmG") {
      dm_ = v.empty() ? -1 : (int)v[0];
    } else if (n == "irG") {
      fill_ = v.empty() ? -1 : (int)v[0];
    } else if (n == "bgpG") {
      if (inPath_) Error("a printer path begins inside another");
      inPath_ = true;
      ended_ = false;
      path_ = Begin(FigureForm::PrinterPath, c.compact);
    } else if (n == "mvpG") {
      if (!inPath_ || ended_ || v.size() != 3) return Error("mvpG outside a printer path or not mode;x;y");
      Figure f;
      f.points.push_back(Next(v[1], v[2], v[0] == 1));
      path_.figures.push_back(f);
    } else if (n == "lnpG" || n == "bzpG") {
      if (!inPath_ || ended_) return Error(n + " outside a printer path");
      if (v.size() < 2 || v[1] < 1 || v[1] > (int64_t)v.size() || v.size() != 2 + 2 * (size_t)v[1])
        return Error(n + " does not hold mode;count and count points");
      if (n == "bzpG" && v[1] % 3) return Error("bzpG holds a count that is not a multiple of 3");
      if (path_.figures.empty() || path_.figures.back().closed) {
        // A segment after a close starts a figure at the closed figure's start.
        Figure f;
        f.points.push_back(path_.figures.empty() ? Point{} : path_.figures.back().points[0]);
        prev_ = f.points[0];
        path_.figures.push_back(f);
      }
      Figure& f = path_.figures.back();
      for (size_t k = 2; k + 1 < v.size(); k += 2) {
        f.points.push_back(Next(v[k], v[k + 1], v[0] == 1));
        f.types.push_back(n == "lnpG" ? 'L' : 'B');
      }
    } else if (n == "clpG") {
      if (!inPath_ || ended_ || path_.figures.empty()) return Error("clpG without a figure");
      path_.figures.back().closed = true;
      prev_ = path_.figures.back().points[0];
    } else if (n == "enpG") {
      if (!inPath_ || ended_) return Error("enpG without a printer path");
      ended_ = true;
    } else if (n == "drpG" || n == "capG") {
      Drawing d;
      if (inPath_) {
        if (!ended_) Error(n + " inside a printer path");
        d = path_;
        held_ = path_.figures;
      } else if (n == "capG") {
        d = Begin(FigureForm::PrinterPath, c.compact);
        d.kept = true;
        d.figures = held_;
      } else {
        return Error("drpG without a printer path");
      }
      inPath_ = ended_ = false;
      d.item = index_;
      d.clip = n == "capG";
      d.drawMode = n == "capG" ? -1 : (v.size() == 2 ? (int)v[1] : -1);
      out_.drawings.push_back(d);
    } else if (n == "bG") {
      Mixed(c);
    } else if (n == "pG") {
      Polygon(c);
    } else if (n == "lG") {
      Polyline(c);
    } else if (n == "rG") {
      if (v.size() != 5) return Error("rG does not hold five numbers");
      Drawing d = Begin(FigureForm::Rectangle, c.compact);
      Figure f;
      int32_t l = (int32_t)v[0], t = (int32_t)v[1], r = (int32_t)v[2], b = (int32_t)v[3];
      f.points = {{l, t}, {r, t}, {r, b}, {l, b}};
      f.types = "LLL";
      f.closed = true;
      d.figures.push_back(f);
      out_.drawings.push_back(d);
    }
  }

  // figures; closed; 1; then per figure: points (start included), start, and segment groups
  // (3 beziers or 1 lines, a count, the points) until the figure has its points.
  void Mixed(const VectorCall& c) {
    const std::vector<int64_t>& v = c.values;
    bool rel = sar_ != 0;
    if (v.size() < 3 || v[0] < 1) return Error("bG does not begin with figures;closed;1");
    Drawing d = Begin(FigureForm::Mixed, c.compact);
    size_t k = 3;
    for (int64_t fig = 0; fig < v[0]; ++fig) {
      if (k + 3 > v.size()) return Error("bG ends inside a figure's head");
      int64_t count = v[k] & 0x7FFFFFFF;
      if (count < 1) return Error("bG figure of no points");
      Figure f;
      f.closed = v[1] != 0;
      f.points.push_back(Next(v[k + 1], v[k + 2], rel));
      k += 3;
      while ((int64_t)f.points.size() < count) {
        if (k + 2 > v.size()) return Error("bG ends inside a figure");
        int64_t type = v[k], m = v[k + 1];
        if ((type != 1 && type != 3) || m < 1 || (type == 3 && m % 3) || (int64_t)f.points.size() + m > count ||
            k + 2 + 2 * (size_t)m > v.size())
          return Error("bG segment group is not 1|3;count;points within the figure");
        for (int64_t j = 0; j < m; ++j) {
          f.points.push_back(Next(v[k + 2 + 2 * j], v[k + 3 + 2 * j], rel));
          f.types.push_back(type == 3 ? 'B' : 'L');
        }
        k += 2 + 2 * (size_t)m;
      }
      d.figures.push_back(f);
    }
    if (k != v.size()) return Error("bG holds numbers after its figures");
    out_.drawings.push_back(d);
  }

  // figures; then per figure: points (start included) and the points.
  void Polygon(const VectorCall& c) {
    const std::vector<int64_t>& v = c.values;
    bool rel = sar_ != 0;
    if (v.empty() || v[0] < 1) return Error("pG does not begin with its figure count");
    Drawing d = Begin(FigureForm::Polygon, c.compact);
    size_t k = 1;
    for (int64_t fig = 0; fig < v[0]; ++fig) {
      if (k >= v.size() || v[k] < 1 || v[k] > (int64_t)(v.size() / 2) || k + 1 + 2 * (size_t)v[k] > v.size())
        return Error("pG figure does not hold its points");
      Figure f;
      f.closed = true;
      for (int64_t j = 0; j < v[k]; ++j) {
        f.points.push_back(Next(v[k + 1 + 2 * j], v[k + 2 + 2 * j], rel));
        if (j) f.types.push_back('L');
      }
      k += 1 + 2 * (size_t)v[k];
      d.figures.push_back(f);
    }
    if (k != v.size()) return Error("pG holds numbers after its figures");
    out_.drawings.push_back(d);
  }

  static constexpr size_t kPolylineLimit = 16381;

  void Polyline(const VectorCall& c) {
    const std::vector<int64_t>& v = c.values;
    if (v.size() < 4 || v.size() % 2) return Error("lG does not hold two points or more");
    bool rel = sar_ != 0;
    Point first = Next(v[0], v[1], false);
    if (!lines_) {
      lines_ = true;
      polylines_ = Begin(FigureForm::Polyline, c.compact);
    }
    std::vector<Figure>& figs = polylines_.figures;
    Figure* f = nullptr;
    if (!figs.empty() && lastCount_ == kPolylineLimit && figs.back().points.back() == first) {
      f = &figs.back();  // continues the figure after the point limit
    } else {
      figs.emplace_back();
      f = &figs.back();
      f->points.push_back(first);
    }
    for (size_t k = 2; k + 1 < v.size(); k += 2) {
      f->points.push_back(Next(v[k], v[k + 1], rel));
      f->types.push_back('L');
    }
    lastCount_ = v.size() / 2;
    polylines_.item = index_;
  }

  void EndPolylines() {
    if (!lines_) return;
    out_.drawings.push_back(polylines_);
    lines_ = false;
    lastCount_ = 0;
  }

  Geometry out_;
  size_t index_ = 0, offset_ = 0;
  int sar_ = 0, dm_ = -1, fill_ = -1;
  Point prev_;
  bool inPath_ = false, ended_ = false;
  Drawing path_;
  std::vector<Figure> held_;
  bool lines_ = false;
  Drawing polylines_;
  size_t lastCount_ = 0;
};

}  // namespace

Geometry DecodeGeometry(const std::vector<Item>& items) { return GeometryReader().Run(items); }

Geometry DecodeGeometry(std::string_view stream) { return DecodeGeometry(Parse(stream)); }

std::string DumpFigures(const std::vector<Figure>& figures) {
  std::string out;
  for (const Figure& f : figures) {
    for (size_t i = 0; i < f.points.size(); ++i) {
      out += i == 0 ? "M" : std::string(" ") + f.types[i - 1];
      out += " " + std::to_string(f.points[i].x) + "," + std::to_string(f.points[i].y);
    }
    out += f.closed ? " closed\n" : "\n";
  }
  return out;
}

}  // namespace qvstream
