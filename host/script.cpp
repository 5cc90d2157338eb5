// printhost: the page-script reader. Every call of the format is read and checked here, so
// that printing it only needs its drawing.
#include "host/script.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string_view>

namespace host {
namespace {

// A word of a line; quoted parts are unquoted, and `quoted` tells that the word had some.
struct Word {
  std::string text;
  bool quoted = false;
};

// The most words of a line that is no line of coordinates.
constexpr size_t kMostWords = 4096;

bool CoordinateVerb(std::string_view verb) {
  return verb == "polyline" || verb == "polygon" || verb == "bezier" || verb == "lineto" || verb == "bezierto";
}

// Splits a line into words; '#' outside quotes ends it. False with a message for an unclosed
// string, a bad escape or too many words.

bool SplitLine(std::string_view line, std::vector<Word>& words, std::string& error) {
  words.clear();
  size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= n || line[i] == '#') break;
    Word w;
    while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
      if (line[i] != '"') {
        // The plain characters up to the next blank, string or comment at once.
        const size_t from = i;
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#' && line[i] != '"') ++i;
        w.text.append(line.data() + from, i - from);
        continue;
      }
      w.quoted = true;
      ++i;
      bool closed = false;
      while (i < n) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i >= n || (line[i] != '"' && line[i] != '\\')) {
            error = "a string may only escape \\\" and \\\\";
            return false;
          }
          c = line[i++];
        }
        w.text.push_back(c);
      }
      if (!closed) {
        error = "a string is not closed";
        return false;
      }
    }
    words.push_back(std::move(w));
    // No call but a line of coordinates takes that many words: a longer line is refused before
    // its words fill the memory.
    if (words.size() > kMostWords && !CoordinateVerb(words[0].text)) {
      error = "more than " + std::to_string(kMostWords) + " words on a line";
      return false;
    }
  }
  return true;
}

// A number: decimal (with a sign) or 0x hexadecimal, within [lo, hi].
bool Number(std::string_view s, long lo, long hi, long& out) {
  if (s.empty()) return false;
  long v;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    if (!std::isxdigit((unsigned char)s[2])) return false;
    const std::string text(s);
    char* end = nullptr;
    errno = 0;
    unsigned long u = std::strtoul(text.c_str() + 2, &end, 16);
    if (errno || u > (unsigned long)LONG_MAX || !end || *end) return false;
    v = (long)u;
  } else {
    // Decimal digits after an optional sign, as strtol reads them whole; a value past the
    // widest bound fails as an overflow does.
    size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    if (i == s.size()) return false;
    uint64_t u = 0;
    for (; i < s.size(); ++i) {
      const unsigned d = (unsigned)(s[i] - '0');
      if (d > 9) return false;
      if (u > ((uint64_t)1 << 62)) return false;
      u = u * 10 + d;
    }
    if (u > (uint64_t)LONG_MAX) return false;
    v = s[0] == '-' ? -(long)u : (long)u;
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

constexpr long kCoordMin = -1000000, kCoordMax = 1000000;

// A word as a message quotes it: its first `most` bytes (64; a file name the longest path), cut
// before a whole character, and "..." after a longer one.
constexpr size_t kPathMost = 4096;
std::string Cut(std::string_view s, size_t most = 64) {
  if (s.size() <= most) return std::string(s);
  size_t k = most;
  while (k > 0 && ((unsigned char)s[k] & 0xC0) == 0x80) --k;
  return std::string(s.substr(0, k)) + "...";
}

// The length of a UTF-8 sequence from its lead byte; 0 for a byte that leads none.
size_t Utf8Length(unsigned c) { return c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0; }

// Whether a code point decoded from a sequence of len bytes is a character in its shortest
// form: no overlong form, no surrogate, nothing past U+10FFFF.
bool Utf8Scalar(uint32_t cp, size_t len) {
  static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kLeast[len] && (cp < 0xD800 || cp > 0xDFFF) && cp <= 0x10FFFF;
}

bool Hex(const std::string& s, std::vector<uint8_t>& out) {
  if (s.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    if (!std::isxdigit((unsigned char)s[i]) || !std::isxdigit((unsigned char)s[i + 1])) return false;
    out.push_back((uint8_t)std::strtoul(s.substr(i, 2).c_str(), nullptr, 16));
  }
  return true;
}

std::u16string Utf16(const std::string& s, bool& ok) {
  std::u16string w;
  ok = true;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    uint32_t cp;
    const size_t len = Utf8Length(c);
    if (!len || i + len > s.size()) {
      ok = false;
      return w;
    }
    cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = (unsigned char)s[i + k];
      if ((d >> 6) != 2) {
        ok = false;
        return w;
      }
      cp = cp << 6 | (d & 0x3F);
    }
    if (!Utf8Scalar(cp, len)) {
      ok = false;
      return w;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      w.push_back((char16_t)(0xD800 + (cp >> 10)));
      w.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
    } else {
      w.push_back((char16_t)cp);
    }
  }
  return w;
}

constexpr DevmodeField kFields[] = {
    {"orientation", 76, 2, 0x1, true},          {"papersize", 78, 2, 0x2, true},
    {"paperlength", 80, 2, 0x4, true},          {"paperwidth", 82, 2, 0x8, true},
    {"scale", 84, 2, 0x10, true},               {"copies", 86, 2, 0x100, true},
    {"defaultsource", 88, 2, 0x200, true},      {"printquality", 90, 2, 0x400, true},
    {"color", 92, 2, 0x800, true},              {"duplex", 94, 2, 0x1000, true},
    {"yresolution", 96, 2, 0x2000, true},       {"ttoption", 98, 2, 0x4000, true},
    {"collate", 100, 2, 0x8000, true},          {"formname", 102, 64, 0x10000, false},
    {"logpixels", 166, 2, 0x20000, false},      {"bitsperpel", 168, 4, 0x40000, false},
    {"pelswidth", 172, 4, 0x80000, false},      {"pelsheight", 176, 4, 0x100000, false},
    {"displayflags", 180, 4, 0x200000, false},  {"displayfrequency", 184, 4, 0x400000, false},
    {"icmmethod", 188, 4, 0x800000, false},     {"icmintent", 192, 4, 0x1000000, false},
    {"mediatype", 196, 4, 0x2000000, false},    {"dithertype", 200, 4, 0x4000000, false},
};

// The reader's state across lines.
struct Reader {
  std::string baseDir;
  Script* script = nullptr;
  int line = 0;
  bool inPath = false;       // inside a path ... end block
  int pathLine = 0;
  bool clipPathPending = false;  // `clip path` waits for its block
  bool drawn = false;            // the page has a drawing call or an escape
  const ScriptSink* sink = nullptr;  // takes the calls once they are whole
  bool stopped = false;              // the sink stopped the reading
  std::string error;

  size_t page = 0;                   // the index of the page being read
  std::string_view text;             // the script, and where the line after this one begins
  size_t next = 0;
  // A path block read into the sink: its last point, and whether a figure is open or was
  // closed last.
  bool figuring = false, anyPoint = false, open = false, closed = false;
  ScriptXY last{};

  // Hands the page's last call to the sink; false when the sink stops.
  bool Flush() {
    if (!sink || Page().calls.empty()) return true;
    const bool go = !sink->call || sink->call(page, Page().calls.back());
    Page().calls.clear();
    if (!go) stopped = true;
    return go;
  }

  ScriptPage& Page() { return script->pages.back(); }

  bool Fail(const std::string& why) {
    error = "line " + std::to_string(line) + ": " + why;
    return false;
  }

  // Numbers from words[from] on; count -1 takes all that remain.
  bool Numbers(const std::vector<Word>& w, size_t from, std::vector<long>& out, const char* what) {
    out.clear();
    if (from < w.size()) out.reserve(w.size() - from);
    for (size_t i = from; i < w.size(); ++i) {
      long v;
      if (w[i].quoted || !Number(w[i].text, kCoordMin, kCoordMax, v))
        return Fail(std::string(what) + ": '" + Cut(w[i].text) + "' is not a coordinate");
      out.push_back(v);
    }
    return true;
  }

  // The n numbers after the verb into out; usage (before the verb's words) when there are not n.
  bool Exactly(const std::vector<Word>& w, size_t n, const char* usage, std::vector<long>& out) {
    if (w.size() != n + 1) return Fail("usage: " + w[0].text + usage);
    return Numbers(w, 1, out, w[0].text.c_str());
  }

  static bool In(std::initializer_list<std::string_view> set, std::string_view word) {
    return std::find(set.begin(), set.end(), word) != set.end();
  }

  // key=value options: each key at most once, from the allowed set; flags take no value.
  bool Options(const std::vector<Word>& w, size_t from, std::initializer_list<std::string_view> valued,
               std::initializer_list<std::string_view> flags, std::map<std::string, Word>& out) {
    out.clear();
    for (size_t i = from; i < w.size(); ++i) {
      std::string key = w[i].text, value;
      size_t eq = key.find('=');
      Word v;
      if (eq != std::string::npos) {
        v.text = key.substr(eq + 1);
        v.quoted = w[i].quoted;
        key.resize(eq);
        if (!In(valued, key)) return Fail("'" + Cut(key) + "' takes no value here or is unknown");
      } else if (!In(flags, key)) {
        return Fail("unknown word '" + Cut(key) + "'");
      }
      if (out.count(key)) return Fail("'" + Cut(key) + "' is given twice");
      out[key] = v;
    }
    return true;
  }

  bool Color(const Word& v, const char* what) {
    long c;
    if (v.quoted || v.text.size() < 3 || v.text.compare(0, 2, "0x") || !Number(v.text, 0, 0xFFFFFF, c))
      return Fail(std::string(what) + " must be 0xRRGGBB");
    return true;
  }

  bool ReadableFile(const std::string& name, const char* what, bool pbmOnly) {
    if (name.empty()) return Fail(std::string(what) + " needs a file name");
    std::ifstream f(FilePath(name), std::ios::binary);
    char magic[2] = {0, 0};
    if (!f || !f.read(magic, 2)) return Fail(std::string("cannot read ") + what + " " + Cut(name, kPathMost));
    bool pbm = magic[0] == 'P' && (magic[1] == '1' || magic[1] == '4');
    bool pgm = magic[0] == 'P' && (magic[1] == '2' || magic[1] == '5');
    if (!(pbm || (pgm && !pbmOnly))) return Fail(Cut(name, kPathMost) + (pbmOnly ? " is not a PBM file" : " is not a PBM or PGM file"));
    return true;
  }

  std::string FilePath(const std::string& name) const { return name[0] == '/' ? name : baseDir + "/" + name; }

  ScriptCall& Add(std::string_view verb, bool drawing) {
    Flush();
    drawn = drawn || drawing;
    ScriptCall& c = Page().calls.emplace_back();
    c.line = line;
    c.verb = verb;
    c.drawing = drawing;
    return c;
  }

  // The options of a call as plain strings.
  static std::map<std::string, std::string> Plain(const std::map<std::string, Word>& o) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : o) out[k] = v.text;
    return out;
  }

  // Reads the coordinates of a line's words as points into `into` (each point's type into
  // `types` when given), as they are parsed; the count of numbers, or -1 after the error of the
  // first word that is no coordinate. A number without its pair is not stored.
  long Points(std::string_view words, const char* what, std::vector<ScriptXY>& into, std::vector<uint8_t>* types,
              uint8_t type) {
    // Room for the line's points, grown by doubling across lines.
    const size_t need = into.size() + WordCount(words) / 2;
    if (need > into.capacity()) into.reserve(std::max(need, 2 * into.capacity()));
    if (types && need > types->capacity()) types->reserve(std::max(need, 2 * types->capacity()));
    return Parsed(words, what, [&](ScriptXY p) {
      into.push_back(p);
      if (types) types->push_back(type);
    });
  }

  static size_t WordCount(std::string_view words) {
    size_t count = 0;
    ForWords(words, [&](std::string_view) { ++count; });
    return count;
  }

  // The coordinates of a line's words, each pair to put(point) as it is parsed; the count of
  // numbers, or -1 after the error of the first word that is no coordinate.
  template <class Put>
  long Parsed(std::string_view words, const char* what, Put put) {
    long n = 0, half = 0;
    bool ok = true;
    ForWords(words, [&](std::string_view w) {
      long v;
      if (!ok) return;
      if (!Number(std::string(w), kCoordMin, kCoordMax, v)) {
        ok = Fail(std::string(what) + ": '" + Cut(w) + "' is not a coordinate");
        return;
      }
      if (n++ % 2 == 0) {
        half = v;
        return;
      }
      put(ScriptXY{(int32_t)half, (int32_t)v});
    });
    return ok ? n : -1;
  }

  // Calls f with each word of an unquoted line's rest ('#' ends it).
  template <class F>
  static void ForWords(std::string_view line, F f) {
    size_t i = 0, n = line.size();
    while (i < n) {
      while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      if (i >= n || line[i] == '#') return;
      const size_t start = i;
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
      f(line.substr(start, i - start));
    }
  }

  // The most points the lines of a path block from `at` on can make: the pairs of each lineto
  // and bezierto and the start of a figure.
  static size_t BlockPoints(std::string_view text, size_t at) {
    size_t most = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      std::string_view verb;
      size_t words = 0;
      ForWords(text.substr(at, end - at), [&](std::string_view w) {
        if (!words++) verb = w;
      });
      at = end + 1;
      if (verb == "end") break;
      if (verb == "lineto" || verb == "bezierto") most += (words - 1) / 2 + 1;
    }
    return most;
  }

  // A point of a path block handed to the sink as a move.
  void HandMove(ScriptXY p) {
    if (int32_t* at = sink->figure(kPtMoveTo, 1)) at[0] = p.x, at[1] = p.y;
    ++Page().calls.back().handed;
    last = p;
    anyPoint = true;
    open = closed = false;
  }

  // A segment of a path block: it continues the open figure, or starts one at the last point;
  // its points follow the verb in `words`.
  bool Segment(std::string_view words, const char* what, uint8_t type) {
    ScriptCall& c = Page().calls.back();
    if (figuring) {
      if (!anyPoint || closed) HandMove(anyPoint ? last : ScriptXY{});
      const size_t pairs = WordCount(words) / 2;
      int32_t* at = pairs ? sink->figure(type, pairs) : nullptr;
      size_t k = 0;
      const long n = Parsed(words, what, [&](ScriptXY p) {
        if (at) at[2 * k] = p.x, at[2 * k + 1] = p.y;
        ++k;
        last = p;
      });
      if (n < 0) return false;
      if (n == 0 || n % (type == kPtBezierTo ? 6 : 2))
        return Fail(type == kPtBezierTo ? "usage: bezierto X Y X Y X Y..." : "usage: lineto X Y...");
      c.handed += k;
      open = true;
      return true;
    }
    const size_t had = c.points.size();
    const bool start = c.points.empty() || (c.types.back() & kPtCloseFigure);
    if (start) {
      c.points.push_back(had ? c.points.back() : ScriptXY{});
      c.types.push_back(kPtMoveTo);
    }
    const long n = Points(words, what, c.points, &c.types, type);
    if (n < 0) return false;
    if (n == 0 || n % (type == kPtBezierTo ? 6 : 2)) {
      return Fail(type == kPtBezierTo ? "usage: bezierto X Y X Y X Y..." : "usage: lineto X Y...");
    }
    return true;
  }

  // The words of a line after its verb, for the lines that are numbers.
  static std::string_view Rest(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
    return line.substr(i);
  }

  // A line of coordinates read without its words held: polyline, polygon, bezier, and lineto
  // and bezierto in a path block. False when it is another line (it is read as words).
  bool NumberLine(std::string_view line, const std::string& verb, bool& ok) {
    if (inPath ? verb != "lineto" && verb != "bezierto"
               : clipPathPending || (verb != "polyline" && verb != "polygon" && verb != "bezier"))
      return false;
    const std::string_view rest = Rest(line);
    if (inPath) {
      ok = Segment(rest, verb.c_str(), verb == "lineto" ? kPtLineTo : kPtBezierTo);
      return true;
    }
    ScriptCall& c = Add(verb, true);
    long n;
    const size_t pairs = sink && sink->points ? WordCount(rest) / 2 : 0;
    if (int32_t* at = pairs ? sink->points(c, pairs) : nullptr) {
      // The numbers go straight into the sink's storage, a pair at a time.
      n = Parsed(rest, verb.c_str(), [&](ScriptXY p) {
        at[2 * c.handed] = p.x;
        at[2 * c.handed + 1] = p.y;
        ++c.handed;
      });
    } else {
      n = Points(rest, verb.c_str(), c.points, nullptr, 0);
    }
    ok = n >= 0;
    if (ok && verb != "bezier" && (n < 4 || n % 2)) ok = Fail("usage: " + verb + " X Y X Y... (two points at least)");
    if (ok && verb == "bezier" && (n < 8 || (n - 2) % 6)) ok = Fail("usage: bezier X0 Y0 (X1 Y1 X2 Y2 X3 Y3)...");
    return true;
  }

  // A `text X Y "STRING"` line read without its words held: the string goes from the line
  // straight into the call's text. False for a line of another shape or one that does not
  // read (it is read as words, which says why).
  bool TextLine(std::string_view line) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t i = 0, n = line.size();
    auto skip = [&] {
      while (i < n && blank(line[i])) ++i;
    };
    auto word = [&] {
      skip();
      const size_t start = i;
      while (i < n && !blank(line[i]) && line[i] != '"' && line[i] != '#') ++i;
      return line.substr(start, i - start);
    };
    if (clipPathPending || word() != "text" || i >= n || !blank(line[i])) return false;
    long xy[2];
    for (long& v : xy) {
      const std::string_view w = word();
      if (i >= n || !blank(line[i]) || !Number(std::string(w), kCoordMin, kCoordMax, v)) return false;
    }
    skip();
    if (i >= n || line[i] != '"') return false;
    ++i;
    // The string's bytes, escapes undone: -1 at the closing quote, -2 for a bad escape or
    // no closing quote.
    auto byte = [&]() -> int {
      if (i >= n) return -2;
      char c = line[i++];
      if (c == '"') return -1;
      if (c == '\\') {
        if (i >= n || (line[i] != '"' && line[i] != '\\')) return -2;
        c = line[i++];
      }
      return (unsigned char)c;
    };
    // Written in place: a string of bytes has no more units than bytes. A sink that takes no
    // strings gets the call without its string, read all the same.
    const bool keep = !sink || sink->strings;
    std::u16string text;
    if (keep) text.resize(n - i);
    char16_t* const out = text.data();
    size_t k = 0;
    for (;;) {
      // A run of plain ASCII characters.
      while (i < n && (unsigned char)line[i] < 0x80 && line[i] != '"' && line[i] != '\\') {
        if (keep) out[k] = (char16_t)(unsigned char)line[i];
        ++k, ++i;
      }
      const int c = byte();
      if (c == -1) break;
      if (c < 0) return false;
      // UTF-8 as Utf16 reads it.
      const size_t len = Utf8Length((unsigned)c);
      if (!len) return false;
      uint32_t cp = len == 1 ? (uint32_t)c : (uint32_t)c & (0x7F >> len);
      for (size_t m = 1; m < len; ++m) {
        const int d = byte();
        if (d < 0 || (d >> 6) != 2) return false;
        cp = cp << 6 | (d & 0x3F);
      }
      if (!Utf8Scalar(cp, len)) return false;
      if (cp >= 0x10000) {
        cp -= 0x10000;
        if (keep) out[k] = (char16_t)(0xD800 + (cp >> 10)), out[k + 1] = (char16_t)(0xDC00 + (cp & 0x3FF));
        k += 2;
      } else {
        if (keep) out[k] = (char16_t)cp;
        ++k;
      }
    }
    if (keep) text.resize(k);
    // Only blanks or a comment after the string.
    skip();
    if (i < n && line[i] != '#') return false;
    ScriptCall& c = Add("text", true);
    c.numbers = {xy[0], xy[1]};
    c.text = std::move(text);
    return true;
  }

  bool Doc(const std::vector<Word>& w) {
    if (w.size() < 2) return Fail("usage: doc KEY=VALUE...");
    ScriptPage& page = Page();
    if (drawn) return Fail("doc must come before the page's first drawing call");
    std::vector<DocSetting>& into = this->page == 0 ? script->settings : page.settings;
    script->anySettings = true;
    for (size_t i = 1; i < w.size(); ++i) {
      size_t eq = w[i].text.find('=');
      if (eq == std::string::npos || eq == 0) return Fail("usage: doc KEY=VALUE...");
      std::string key = w[i].text.substr(0, eq), value = w[i].text.substr(eq + 1);
      DocSetting s;
      s.line = line;
      if (key == "private") {
        size_t colon = value.find(':');
        long off;
        if (colon == std::string::npos || !Number(value.substr(0, colon), 0, 0xFFFF, off) ||
            !Hex(value.substr(colon + 1), s.bytes) || s.bytes.empty())
          return Fail("usage: private=OFFSET:HEX (an even number of hex digits)");
        s.offset = (uint32_t)off;
      } else {
        const DevmodeField* f = FindDevmodeField(key);
        if (!f) return Fail("unknown device-mode field '" + Cut(key) + "'");
        s.field = key;
        if (key == "formname") {
          bool ok;
          s.text = Utf16(value, ok);
          if (!ok || s.text.size() > 31) return Fail("formname must be UTF-8 text of at most 31 characters");
        } else {
          long lo = f->size == 2 ? (f->isSigned ? -32768 : 0) : 0;
          long hi = f->size == 2 ? (f->isSigned ? 32767 : 65535) : 0xFFFFFFFFL;
          if (w[i].quoted || !Number(value, lo, hi, s.value))
            return Fail("'" + Cut(value) + "' is not a value of " + key);
        }
      }
      if (sink && sink->setting) {
        if (!sink->setting(this->page, s)) {
          stopped = true;
          return false;
        }
      } else {
        into.push_back(s);
      }
    }
    return true;
  }

  bool PathLine(const std::vector<Word>& w) {
    const std::string& v = w[0].text;
    std::vector<long> n;
    ScriptCall& c = Page().calls.back();
    if (v == "end") {
      if (w.size() != 1) return Fail("usage: end");
      inPath = false;
      figuring = false;
      // A figure of one point at the end draws nothing.
      if (!c.types.empty() && c.types.back() == kPtMoveTo) {
        c.points.pop_back();
        c.types.pop_back();
      }
      return true;
    }
    if (v == "close") {
      if (w.size() != 1) return Fail("usage: close");
      if (figuring) {
        if (open) sink->figure(kPtCloseFigure, 0);
        closed = closed || open;
        open = false;
        return true;
      }
      // A figure of one point has nothing to close; a second close changes nothing.
      if (c.points.size() >= 2 && c.types.back() != kPtMoveTo) c.types.back() |= kPtCloseFigure;
      return true;
    }
    if (v == "move") {
      if (!Exactly(w, 2, " X Y", n)) return false;
      const ScriptXY p{(int32_t)n[0], (int32_t)n[1]};
      if (figuring) {
        HandMove(p);
        return true;
      }
      // A move after a lone move replaces it: a figure of one point draws nothing.
      if (!c.types.empty() && c.types.back() == kPtMoveTo) {
        c.points.back() = p;
      } else {
        c.points.push_back(p);
        c.types.push_back(kPtMoveTo);
      }
      return true;
    }
    if (v == "lineto" || v == "bezierto") {
      // A line with strings (a quoted word is no coordinate).
      if (!Numbers(w, 1, n, v.c_str())) return false;
      std::string words;
      for (size_t i = 1; i < w.size(); ++i) words += w[i].text + " ";
      return Segment(words, v.c_str(), v == "lineto" ? kPtLineTo : kPtBezierTo);
    }
    return Fail("'" + Cut(v) + "' cannot stand in a path (move, lineto, bezierto, close, end)");
  }

  bool Call(const std::vector<Word>& w) {
    const std::string_view v = w[0].text;
    std::map<std::string, Word> o;
    std::vector<long> n;
    if (clipPathPending && v != "path") return Fail("clip path must be followed by a path block");
    if (v == "doc") return Doc(w);
    if (v == "page") {
      if (w.size() != 1) return Fail("usage: page");
      Flush();
      ScriptPage p;
      p.line = line;
      // Read into a sink, only the page being read is kept.
      if (sink) script->pages.back() = p;
      else script->pages.push_back(p);
      ++page;
      script->pageCount = page + 1;
      drawn = false;
      return true;
    }
    if (v == "pen") {
      if (!Options(w, 1, {"style", "width", "color", "cap", "join", "dashes"}, {}, o)) return false;
      long x;
      if (o.count("style") && !In({"solid", "dash", "dot", "dashdot", "dashdotdot", "null"}, o["style"].text))
        return Fail("unknown pen style '" + Cut(o["style"].text) + "'");
      if (o.count("width") && !Number(o["width"].text, 0, 100000, x))
        return Fail("width is a number from 0 to 100000, not '" + Cut(o["width"].text) + "'");
      if (o.count("color") && !Color(o["color"], "color")) return false;
      if (o.count("cap") && !In({"round", "square", "flat"}, o["cap"].text)) return Fail("cap is round, square or flat");
      if (o.count("join") && !In({"round", "bevel", "miter"}, o["join"].text))
        return Fail("join is round, bevel or miter");
      if (o.count("dashes")) {
        std::string d = o["dashes"].text;
        size_t k = 0;
        do {
          size_t comma = d.find(',', k);
          std::string part = d.substr(k, comma == std::string::npos ? std::string::npos : comma - k);
          if (!Number(part, 1, 100000, x)) return Fail("dashes are numbers separated by commas");
          k = comma == std::string::npos ? d.size() + 1 : comma + 1;
        } while (k <= d.size());
      }
      Add(v, false).options = Plain(o);
      return true;
    }
    if (v == "brush") {
      std::string kind, file;
      if (w.size() >= 2 && w[1].text == "null") {
        if (w.size() != 2) return Fail("usage: brush null");
        kind = "null";
      } else if (w.size() >= 2 && w[1].text == "solid") {
        kind = "solid";
        if (!Options(w, 2, {"color"}, {}, o)) return false;
        if (!o.count("color")) return Fail("usage: brush solid color=0xRRGGBB");
        if (!Color(o["color"], "color")) return false;
      } else {
        if (!Options(w, 1, {"hatch", "color", "pattern"}, {}, o)) return false;
        if (o.count("hatch") == o.count("pattern"))
          return Fail("usage: brush solid color=... | null | hatch=KIND [color=...] | pattern=FILE.pbm");
        if (o.count("hatch") &&
            !In({"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"}, o["hatch"].text))
          return Fail("unknown hatch '" + Cut(o["hatch"].text) + "'");
        if (o.count("pattern") && o.count("color")) return Fail("a pattern brush takes no color");
        if (o.count("color") && !Color(o["color"], "color")) return false;
        if (o.count("pattern") && !ReadableFile(o["pattern"].text, "pattern", true)) return false;
        kind = o.count("hatch") ? "hatch" : "pattern";
        if (o.count("pattern")) file = FilePath(o["pattern"].text);
      }
      ScriptCall& c = Add(v, false);
      c.mode = kind;
      c.options = Plain(o);
      c.file = file;
      return true;
    }
    if (v == "fillmode") {
      if (w.size() != 2 || (w[1].text != "alternate" && w[1].text != "winding"))
        return Fail("usage: fillmode alternate|winding");
      Add(v, false).mode = w[1].text;
      return true;
    }
    if (v == "rop2") {
      long x;
      if (w.size() != 2 || !Number(w[1].text, 1, 16, x)) return Fail("usage: rop2 N (1 to 16)");
      Add(v, false).numbers = {x};
      return true;
    }
    if (v == "bkmode") {
      if (w.size() != 2 || (w[1].text != "opaque" && w[1].text != "transparent"))
        return Fail("usage: bkmode opaque|transparent");
      Add(v, false).mode = w[1].text;
      return true;
    }
    if (v == "bkcolor" || v == "textcolor") {
      if (w.size() != 2) return Fail("usage: " + w[0].text + " 0xRRGGBB");
      if (!Color(w[1], w[0].text.c_str())) return false;
      long c = 0;
      Number(w[1].text, 0, 0xFFFFFF, c);
      Add(v, false).numbers = {c};
      return true;
    }
    if (v == "clip") {
      if (w.size() == 2 && w[1].text == "none") {
      } else if (w.size() == 2 && w[1].text == "path") {
        clipPathPending = true;
      } else if (w.size() == 6 && w[1].text == "rect") {
        if (!Numbers(w, 2, n, "clip rect")) return false;
      } else {
        return Fail("usage: clip none | rect X0 Y0 X1 Y1 | path");
      }
      ScriptCall& c = Add(v, false);
      c.mode = w[1].text;
      c.numbers = std::move(n);
      return true;
    }
    if (v == "line" || v == "rect" || v == "ellipse") {
      if (!Exactly(w, 4, " X0 Y0 X1 Y1", n)) return false;
      Add(v, true).numbers = std::move(n);
      return true;
    }
    if (v == "polyline" || v == "polygon" || v == "bezier") {
      // A line with strings (a quoted word is no coordinate).
      if (!Numbers(w, 1, n, w[0].text.c_str())) return false;
      std::string words;
      for (size_t i = 0; i < w.size(); ++i) words += w[i].text + " ";
      bool ok = true;
      NumberLine(words, w[0].text, ok);
      return ok;
    }
    if (v == "path") {
      bool clip = clipPathPending;
      clipPathPending = false;
      if (clip ? w.size() != 1 : (w.size() != 2 || (w[1].text != "stroke" && w[1].text != "fill" &&
                                                   w[1].text != "strokefill")))
        return Fail(clip ? "usage: path (the clip path's block)" : "usage: path stroke|fill|strokefill");
      inPath = true;
      pathLine = line;
      ScriptCall& c = Add(v, !clip);
      c.mode = clip ? "clip" : w[1].text;
      figuring = sink && sink->path && sink->figure && sink->path(c, BlockPoints(text, next));
      c.figured = figuring;
      anyPoint = open = closed = false;
      return true;
    }
    if (v == "font") {
      if (!Options(w, 1, {"face", "height", "width", "weight", "escapement"}, {"italic", "underline", "strikeout"}, o))
        return false;
      long x;
      if (!o.count("face") || o["face"].text.empty() || !o.count("height"))
        return Fail("usage: font face=\"NAME\" height=N [width=N] [weight=N] [italic] [underline] [strikeout] "
                    "[escapement=N]");
      if (o["face"].text.size() > 31) return Fail("a face name has at most 31 characters");
      if (!Number(o["height"].text, -100000, 100000, x))
        return Fail("height is a number from -100000 to 100000, not '" + Cut(o["height"].text) + "'");
      if (o.count("width") && !Number(o["width"].text, 0, 100000, x))
        return Fail("width is a number from 0 to 100000, not '" + Cut(o["width"].text) + "'");
      if (o.count("weight") && !Number(o["weight"].text, 0, 1000, x)) return Fail("weight is 0 to 1000");
      if (o.count("escapement") && !Number(o["escapement"].text, -3600, 3600, x))
        return Fail("escapement is -3600 to 3600 (tenths of a degree)");
      bool ok;
      std::u16string face = Utf16(o["face"].text, ok);
      if (!ok) return Fail("the face name is not UTF-8");
      ScriptCall& c = Add(v, false);
      c.options = Plain(o);
      c.text = face;
      return true;
    }
    if (v == "text") {
      if (w.size() != 4 || !w[3].quoted) return Fail("usage: text X Y \"STRING\"");
      long x;
      if (!Number(w[1].text, kCoordMin, kCoordMax, x) || !Number(w[2].text, kCoordMin, kCoordMax, x))
        return Fail("usage: text X Y \"STRING\"");
      bool ok;
      std::u16string s = Utf16(w[3].text, ok);
      if (!ok) return Fail("the text is not UTF-8");
      std::vector<long> xy(2);
      Number(w[1].text, kCoordMin, kCoordMax, xy[0]);
      Number(w[2].text, kCoordMin, kCoordMax, xy[1]);
      ScriptCall& c = Add(v, true);
      c.numbers = xy;
      c.text = s;
      return true;
    }
    if (v == "image") {
      if (w.size() < 6) return Fail("usage: image FILE X0 Y0 X1 Y1 [rop=0xRRRR] [mask=FILE.pbm]");
      std::vector<Word> coords(w.begin() + 1, w.begin() + 6);
      coords[0] = w[0];
      if (!Numbers(coords, 1, n, "image")) return false;
      if (!Options(w, 6, {"rop", "mask"}, {}, o)) return false;
      long x;
      if (o.count("rop") && !Number(o["rop"].text, 0, 0xFFFF, x)) return Fail("rop must be 0xRRRR");
      if (!ReadableFile(w[1].text, "image", false)) return false;
      if (o.count("mask") && !ReadableFile(o["mask"].text, "mask", true)) return false;
      ScriptCall& c = Add(v, true);
      c.numbers = std::move(n);
      c.options = Plain(o);
      c.file = FilePath(w[1].text);
      if (o.count("mask")) c.mask = FilePath(o["mask"].text);
      return true;
    }
    if (v == "escape") {
      long e;
      ScriptCall c;
      if (w.size() < 2 || w.size() > 3 || !Number(w[1].text, 0, 0xFFFF, e) ||
          (w.size() == 3 && !Hex(w[2].text, c.input)))
        return Fail("usage: escape N HEX");
      Flush();
      drawn = true;
      c.line = line;
      c.verb = v;
      c.escape = (uint32_t)e;
      Page().calls.push_back(c);
      return true;
    }
    return Fail("unknown call '" + Cut(w[0].text) + "'");
  }
};

// Whether a line may be a `doc` or `page` line: its first word up to a blank is one of them,
// or holds a string.
bool SettingsLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  size_t k = i;
  while (k < line.size() && line[k] != ' ' && line[k] != '\t' && line[k] != '\r' && line[k] != '#') {
    if (line[k] == '"') return true;
    ++k;
  }
  const std::string_view first = line.substr(i, k - i);
  return first == "doc" || first == "page";
}

}  // namespace

const DevmodeField* FindDevmodeField(const std::string& name) {
  for (const DevmodeField& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

bool ParseScript(const std::string& text, const std::string& baseDir, Script& out, std::string& error,
                 const ScriptSink* sink) {
  out = Script{};
  out.pages.push_back(ScriptPage{});
  Reader r;
  r.sink = sink;
  r.baseDir = baseDir.empty() ? "." : baseDir;
  r.script = &out;
  r.text = text;
  size_t pos = 0;
  std::vector<Word> words;  // kept across lines, as their room is
  std::string why;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    r.next = pos;
    ++r.line;
    if (line.find('\0') != std::string::npos) {
      error = "line " + std::to_string(r.line) + ": the script is not text";
      return false;
    }
    if (sink && sink->settingsOnly && !SettingsLine(line)) continue;
    // A line of coordinates without strings (before its comment) is read as its numbers are
    // parsed.
    if (line.substr(0, line.find('#')).find('"') == std::string_view::npos) {
      std::string verb;
      Reader::ForWords(line.substr(0, std::min<size_t>(line.size(), 64)), [&](std::string_view w) {
        if (verb.empty()) verb = std::string(w);
      });
      bool ok = true;
      if (!verb.empty() && r.NumberLine(line, verb, ok)) {
        if (r.stopped) return false;
        if (!ok) {
          error = r.error;
          return false;
        }
        if (end == text.size()) break;
        continue;
      }
    }
    if (!r.inPath && r.TextLine(line)) {
      if (r.stopped) return false;
      if (end == text.size()) break;
      continue;
    }
    if (!SplitLine(line, words, why)) {
      error = "line " + std::to_string(r.line) + ": " + why;
      return false;
    }
    if (words.empty()) continue;
    if (words[0].quoted) {
      error = "line " + std::to_string(r.line) + ": a line starts with a call, not a string";
      return false;
    }
    bool ok = r.inPath ? r.PathLine(words) : r.Call(words);
    if (r.stopped) return false;
    if (!ok) {
      error = r.error;
      return false;
    }
    if (end == text.size()) break;
  }
  if (r.inPath) {
    error = "line " + std::to_string(r.pathLine) + ": the path has no end";
    return false;
  }
  if (r.clipPathPending) {
    error = "line " + std::to_string(r.line) + ": clip path must be followed by a path block";
    return false;
  }
  return r.Flush();
}

}  // namespace host
