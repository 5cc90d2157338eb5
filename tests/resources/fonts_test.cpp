// The device-font resources as stored: directories (519), metrics (520), code tables (521) and
// prebuilt metrics (522), read by their byte offsets and checked against the shipped face
// table, against each other, and for offsets that stay inside their resource.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "platform/engine/ddi.h"
#include "render/text/fontres.h"
#include "tests/support/resmodule.h"

namespace {
// Each resource is fetched by one of these types and a numeric id. Every reader below checks the
// size before it indexes, so a short resource makes an assertion fail instead of reading past the
// vector.
constexpr uint32_t kListType = 519, kMetricsType = 520, kCodeType = 521, kIfiType = 522;

// Reads from the same module the test support exposes. Each test asks again by type and id rather
// than caching the bytes.
std::vector<uint8_t> Res(uint32_t type, uint32_t id) { return QvTestResourceBytes(QvTestResourceModule(), type, id); }

// ---- The shipped faces

struct Shipped {
  // The font's resource id. It is shared by its directory entry, its metrics resource (520) and
  // its prebuilt metrics resource (522).
  uint16_t id;
  const char* face;
  // tf and ss are the parameters expected for the tfF and ssF parts of the selection command.
  // codeTable is compared with the signed 16-bit value at di + 12 of the metrics.
  int tf, ss, codeTable;
  // style is compared with the stF parameter and weight with the weF parameter. Either comparison
  // is skipped when the value is kAny.
  int style, weight;  // -99: not fixed
  // Compared with the 16-bit units-per-em value at byte 24 of the metrics header, and through that
  // with fwdUnitsPerEm of the prebuilt record.
  int em;
};
// Far outside the style and weight values used below, so it cannot match a real parameter.
constexpr int kAny = -99;

// Builds the table in the order the calls are written. FindShipped caches the result, so this runs
// once per process.
std::vector<Shipped> ShippedFaces() {
  // ids 5, 7, 25 and 23 are appended after the outline faces. Only the lookup by id uses this
  // table, so its order matters nowhere.
  std::vector<Shipped> v;
  // A group of four: upright regular, italic, bold, bold italic.
  auto four = [&](uint16_t first, const char* face, int tf, int ss, int ct, int em, int light = 0, int bold = 3) {
    // Gives regular, italic, bold and bold italic for first to first + 3. For example, four(118,
    // ..., -1, 6) gives weights -1, -1, 6, 6 for ids 118 to 121.
    const int st[4] = {0, 1, 0, 1}, we[4] = {light, light, bold, bold};
    // four(41, ...) pushes ids 41, 42, 43 and 44, all sharing face, tf, ss, code table and em.
    for (int k = 0; k < 4; ++k) v.push_back({(uint16_t)(first + k), face, tf, ss, ct, st[k], we[k], em});
  };
  auto one = [&](uint16_t id, const char* face, int tf, int ss, int ct, int em) {
    // A single face leaves style and weight at kAny. For these ids the selection-command test
    // checks only the set and typeface numbers.
    v.push_back({id, face, tf, ss, ct, kAny, kAny, em});
  };
  four(41, "Courier SWC", 2, 80, 0, 8782);
  four(45, "Dutch801 SWM", 25, 80, 0, 2048);
  four(49, "Swiss721 SWM", 26, 80, 0, 2048);
  one(53, "Symbol Set SWA", 17, 125, 0, 2048);
  one(54, "MoreWingBats SWM", 27, 124, 0, 2048);
  four(55, "Dutch801 SWC", 30, 80, 0, 2048);
  four(59, "Zapf Humanist 601", 31, 80, 0, 2048);
  one(63, "Ribbon 131 SWC", 32, 80, 0, 2048);
  one(64, "Clarendon Condensed SWC", 33, 80, 0, 2048);
  four(65, "Swiss 742 SWC", 34, 80, 0, 2048);
  four(69, "Swiss 742 Condensed", 39, 80, 0, 2048);
  // The three Incised faces are regular, italic and an upright with weight 7. That pattern fits
  // neither helper, so they are written out.
  v.push_back({73, "Incised 901 SWC", 35, 80, 0, 0, 0, 2048});
  v.push_back({74, "Incised 901 SWC", 35, 80, 0, 1, 0, 2048});
  v.push_back({75, "Incised 901 SWC", 35, 80, 0, 0, 7, 2048});
  four(76, "Original Garamond", 36, 80, 0, 2048);
  one(80, "Audrey Two SWC", 37, 80, 0, 2048);
  one(81, "Flareserif 821", 38, 80, 0, 2048);
  one(82, "Flareserif 821 Extra Bold", 38, 80, 0, 2048);
  // Letter Gothic runs regular, bold, italic. This order differs from the regular, italic, bold
  // pattern of four().
  v.push_back({83, "Letter Gothic SWC", 11, 80, 0, 0, 0, 2048});
  v.push_back({84, "Letter Gothic SWC", 11, 80, 0, 0, 3, 2048});
  v.push_back({85, "Letter Gothic SWC", 11, 80, 0, 1, 0, 2048});
  // These four faces use code table 1, set 16 and 256 units per em. They sit outside the 41 to 85
  // run but are part of the model list.
  one(5, "Kalvo Roman", 0, 16, 1, 256);
  one(7, "Kalvo Sans serif", 1, 16, 1, 256);
  one(25, "Kalvo Script", 4, 16, 1, 256);
  one(23, "Kalvo Prestige", 3, 16, 1, 256);
  // The card faces, ids 101 to 135, have 1000 units per em and set 48 with code table 3. The
  // symbol faces 113 and 135 are the exceptions.
  four(101, "Courier", 2, 48, 3, 1000);
  four(105, "Kalvo Roman T", 12, 48, 3, 1000);
  four(109, "Kalvo Sans serif H", 13, 48, 3, 1000);
  one(113, "Symbolic Character Set", 17, 127, 2, 1000);
  four(114, "Kalvo Roman P", 18, 48, 3, 1000);
  four(118, "ITC Avant Garde Gothic", 19, 48, 3, 1000, -1, 6);
  four(122, "ITC Bookman", 20, 48, 3, 1000, -3, 6);
  four(126, "Kalvo Sans serif HN", 21, 48, 3, 1000);
  four(130, "Kalvo Roman CS", 24, 48, 3, 1000);
  one(134, "ITC Zapf Chancery", 22, 48, 3, 1000);
  one(135, "ITC Zapf Dingbats", 23, 126, 10, 1000);
  // The table holds 4 * 16 + 20 = 84 entries: sixteen groups of four, eleven single faces and nine
  // faces pushed by hand.
  return v;
}

// A linear search over the cached table. nullptr means the id is not shipped, which the metrics
// tests treat as one of the unlisted faces.
const Shipped* FindShipped(uint16_t id) {
  // Built on the first call and kept for the rest of the run. The returned pointers stay valid
  // because the vector is never changed.
  static const std::vector<Shipped> faces = ShippedFaces();
  for (const Shipped& s : faces)
    if (s.id == id) return &s;
  return nullptr;
}

// Expands inclusive ranges in the order given. For example, {{41, 85}} gives the 45 ids 41 to 85.
std::vector<uint16_t> Ids(std::initializer_list<std::pair<int, int>> ranges) {
  std::vector<uint16_t> v;
  for (auto r : ranges)
    for (int id = r.first; id <= r.second; ++id) v.push_back((uint16_t)id);
  return v;
}
std::vector<uint16_t> ModelListIds() {
  // 45 ids plus the four below makes the 49 that the list test asserts.
  std::vector<uint16_t> v = Ids({{41, 85}});
  // Appended as 5, 7, 25, 23 rather than sorted, because WalkList returns ids in stored order and
  // the test compares whole vectors.
  v.insert(v.end(), {5, 7, 25, 23});
  return v;
}
// 22 + 45 + 35 = 102 ids, the count asserted before the ids are compared with the generated
// resources.
std::vector<uint16_t> AllMetricsIds() { return Ids({{5, 26}, {41, 85}, {101, 135}}); }

// The ids of every generated resource of a type.
std::set<uint32_t> IdsOfType(uint32_t type) {
  std::set<uint32_t> ids;
  // Scans the generated table itself rather than a module. The set makes the comparisons ignore
  // order and duplicates.
  for (uint32_t i = 0; i < qvResourceCount; ++i)
    if (qvResources[i].type == type) ids.insert(qvResources[i].id);
  return ids;
}

// ---- Readers of the stored records

// A NUL-terminated text that must end inside the bytes; "<unterminated>" when it does not.
std::string CText(const std::vector<uint8_t>& b, size_t off) {
  std::string s;
  // Stops at the end of the vector, so a missing terminator gives the marker text instead of a
  // read past the bytes.
  for (size_t k = off; k < b.size(); ++k) {
    if (b[k] == 0) return s;
    s.push_back((char)b[k]);
  }
  return "<unterminated>";
}
std::string WText(const std::vector<uint8_t>& b, size_t off) {
  std::string s;
  // Reads 16-bit units, so a trailing odd byte is never read. Each code of 128 or more becomes
  // '?', so only ASCII names compare equal.
  for (size_t k = off; k + 1 < b.size(); k += 2) {
    uint32_t c = QvTestU16(b, k);
    if (c == 0) return s;
    s.push_back(c < 128 ? (char)c : '?');
  }
  return "<unterminated>";
}

// The parts of a metrics resource.
struct Metrics {
  // The whole resource. The offsets below index into it.
  std::vector<uint8_t> b;
  bool variable;
  // ext is where the 32-byte extension starts, behind the width table. etm and di are read from it
  // at +4 and +24, and cmd is read from di + 20.
  uint32_t first, last, ext, etm, di, cmd;
  std::vector<uint32_t> widths;
  std::string command;
};

// Reads a metrics resource, checking that every part lies inside it.
void ReadMetrics(uint16_t id, Metrics& m) {
  SCOPED_TRACE("metrics " + std::to_string(id));
  m.b = Res(kMetricsType, id);
  // The smallest resource holds the 58-byte header and the 32-byte extension with no width table,
  // which is the fixed-pitch case.
  ASSERT_GE(m.b.size(), 58u + 32u);
  m.variable = (m.b[26] & 1) != 0;
  m.first = m.b[32];
  m.last = m.b[33];
  ASSERT_LE(m.first, m.last);
  // A variable-pitch face stores last - first + 2 widths, one more than its codes. For example,
  // first 32 and last 255 give 225 widths and ext = 58 + 450 = 508.
  uint32_t n = m.variable ? m.last - m.first + 2 : 0;
  m.ext = 58 + 2 * n;
  ASSERT_LE(m.ext + 32, m.b.size());
  for (uint32_t k = 0; k < n; ++k) m.widths.push_back(QvTestU16(m.b, 58 + 2 * k));
  // The extension starts with its own size, 32.
  EXPECT_EQ(QvTestU16(m.b, m.ext), 32u);
  m.etm = QvTestU32(m.b, m.ext + 4);
  m.di = QvTestU32(m.b, m.ext + 24);
  // The other five words of the extension must be zero. Only the words at +4 and +24 are used.
  for (uint32_t off : {8u, 12u, 16u, 20u, 28u}) EXPECT_EQ(QvTestU32(m.b, m.ext + off), 0u) << "extension +" << off;
  // A zero offset would point back into the header, so both records must be present.
  ASSERT_NE(m.etm, 0u);
  ASSERT_NE(m.di, 0u);
  // The 52-byte record at etm and at least 36 bytes at di must fit inside the resource.
  ASSERT_LE(m.etm + 52, m.b.size());
  ASSERT_LE(m.di + 36, m.b.size());
  EXPECT_EQ(QvTestU16(m.b, m.etm), 52u);
  // The command record is a 6-byte header whose last 16-bit word is the length, followed by that
  // many bytes of command text.
  m.cmd = QvTestU32(m.b, m.di + 20);
  ASSERT_LE(m.cmd + 6, m.b.size());
  EXPECT_EQ(m.b[m.cmd], 0);      // type
  EXPECT_EQ(m.b[m.cmd + 1], 0);  // callback
  EXPECT_EQ(QvTestU16(m.b, m.cmd + 2), 0u);
  uint32_t len = QvTestU16(m.b, m.cmd + 4);
  // Checked before the copy, so a length running past the resource fails here rather than in
  // assign.
  ASSERT_LE(m.cmd + 6 + len, m.b.size());
  m.command.assign(m.b.begin() + m.cmd + 6, m.b.begin() + m.cmd + 6 + len);
}

// The five commands of a selection command, as (parameters, name).
std::vector<std::pair<std::string, std::string>> SplitCommand(const std::string& c) {
  // Each part is a 0x1D byte, then a run of digits, ';' or '-', then a three-character name. For
  // the Courier command this gives ("80;0", "ssF"), ("0", "spF"), ("2", "tfF"), ("0", "stF"),
  // ("0", "weF").
  std::vector<std::pair<std::string, std::string>> parts;
  size_t k = 0;
  while (k < c.size()) {
    // Any other byte where a part should start rejects the whole command. The empty result then
    // fails the caller's count of five.
    if (c[k] != '\x1D') return {};
    size_t p = ++k;
    while (k < c.size() && (isdigit((unsigned char)c[k]) || c[k] == ';' || c[k] == '-')) ++k;
    // A name cut short by the end of the command also rejects the whole command.
    if (k + 3 > c.size()) return {};
    parts.push_back({c.substr(p, k - p), c.substr(k, 3)});
    k += 3;
  }
  return parts;
}

// ---- Font directories

// Walks a directory: the metrics ids of its entries, checking each entry's bytes.
std::vector<uint16_t> WalkList(uint32_t listId) {
  SCOPED_TRACE("font list " + std::to_string(listId));
  std::vector<uint8_t> b = Res(kListType, listId);
  std::vector<uint16_t> ids;
  // A missing or short list is reported once, and its empty id list then fails the caller's
  // comparison.
  if (b.size() < 2) {
    ADD_FAILURE() << "missing";
    return ids;
  }
  // A 16-bit entry count, followed by the entries from byte 2 on.
  uint32_t count = QvTestU16(b, 0);
  size_t off = 2;
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // Every entry needs at least 62 fixed bytes before the language name that starts at entry
    // offset 62.
    if (off + 62 > b.size()) {
      ADD_FAILURE() << "entry header past the end";
      return ids;
    }
    // len covers the whole entry. idOff counts from entry offset 4, where the copied header
    // begins.
    uint32_t len = QvTestU16(b, off), idOff = QvTestU16(b, off + 2);
    // A zero length would leave off in place and read the same entry again. An odd length, an
    // overrun or an id past the entry stops the walk.
    if (len == 0 || len % 2 || off + len > b.size() || 4 + idOff + 2 > len) {
      ADD_FAILURE() << "length " << len << " id offset " << idOff;
      return ids;
    }
    std::vector<uint8_t> e(b.begin() + off, b.begin() + off + len);
    uint16_t id = (uint16_t)QvTestU16(e, 4 + idOff);
    ids.push_back(id);
    // The copied metrics header: as in the metrics resource but for the two name offsets.
    std::vector<uint8_t> m = Res(kMetricsType, id);
    if (m.size() < 58) {
      ADD_FAILURE() << "no metrics " << id;
      return ids;
    }
    // Header bytes 40 to 47 are skipped because the entry holds the two name offsets relative to
    // its own byte 4, not to the metrics resource.
    for (size_t k = 0; k < 56; ++k)
      if (k < 40 || k >= 48) {
        EXPECT_EQ(e[4 + k], m[k]) << "header byte " << k << " of font " << id;
      }
    EXPECT_EQ(QvTestU16(e, 60), 0u);
    EXPECT_EQ(QvTestU32(e, 44), 58u);  // the language name at entry offset 62
    EXPECT_EQ(CText(e, 62), "Ordal");
    // Also counted from entry offset 4, like the id offset.
    uint32_t face = QvTestU32(e, 48);
    EXPECT_LT(4 + face, len);
    EXPECT_EQ(CText(e, 4 + face), CText(m, QvTestU32(m, 44)));
    // The id must come after the face name and its terminator, so the two cannot share bytes.
    EXPECT_GE(4 + idOff, 4 + face + CText(e, 4 + face).size() + 1) << "the id overlaps the face name";
    EXPECT_LE(len - (4 + idOff + 2), 2u);  // 0 or 2 bytes of padding
    // The padding behind the id must be zero bytes.
    for (size_t k = 4 + idOff + 2; k < len; ++k) EXPECT_EQ(e[k], 0);
    EXPECT_NE(e[24], 0xFF) << "no double-byte or vertical font ships";
    // Entries are packed back to back. The check after the loop then demands that the last entry
    // ends exactly at the resource's end.
    off += len;
  }
  EXPECT_EQ(off, b.size()) << "bytes behind the last entry";
  return ids;
}

TEST(FontLists, EveryListHoldsItsFacesInTheShippedOrder) {
  const std::vector<uint16_t> model = ModelListIds();
  ASSERT_EQ(model.size(), 49u);
  // All four model lists must be byte for byte the same as list 1, not just hold the same ids.
  const std::vector<uint8_t> first = Res(kListType, 1);
  for (uint32_t list = 1; list <= 4; ++list) {
    EXPECT_EQ(WalkList(list), model) << "model list " << list;
    EXPECT_EQ(Res(kListType, list), first) << "model lists differ";
  }
  // The two cards hold 13 and 22 faces. Added to the model list's 49, that gives the 84 checked
  // below.
  EXPECT_EQ(WalkList(513), Ids({{101, 113}}));
  EXPECT_EQ(WalkList(514), Ids({{114, 135}}));
  EXPECT_EQ(IdsOfType(kListType), (std::set<uint32_t>{1, 2, 3, 4, 513, 514}));
  // With the model list and both cards the device has 84 fonts.
  EXPECT_EQ(WalkList(1).size() + WalkList(513).size() + WalkList(514).size(), 84u);
}

// Reads only each entry's id and face name. The loop bound stops at a truncated header without
// reporting it, since WalkList already reports that.
TEST(FontLists, FaceNamesOfTheEntriesAreTheShippedNames) {
  for (uint32_t list : {1u, 513u, 514u}) {
    std::vector<uint8_t> b = Res(kListType, list);
    size_t off = 2;
    for (uint32_t i = 0; i < QvTestU16(b, 0) && off + 62 <= b.size(); ++i) {
      uint32_t len = QvTestU16(b, off);
      ASSERT_GT(len, 0u);
      // The id sits at idOff past entry offset 4.
      uint16_t id = (uint16_t)QvTestU16(b, off + 4 + QvTestU16(b, off + 2));
      const Shipped* s = FindShipped(id);
      ASSERT_NE(s, nullptr) << "list " << list << " holds unshipped font " << id;
      // The face-name offset at entry offset 48 also counts from entry offset 4.
      EXPECT_EQ(CText(b, off + 4 + QvTestU32(b, off + 48)), s->face) << "font " << id;
      off += len;
    }
  }
}

// ---- Metrics

TEST(FontMetrics, TheShippedIdsExistInBothMetricsResources) {
  std::set<uint32_t> want;
  for (uint16_t id : AllMetricsIds()) want.insert(id);
  // Guards against a wrong range in AllMetricsIds before the sets are compared.
  ASSERT_EQ(want.size(), 102u);
  EXPECT_EQ(IdsOfType(kMetricsType), want);
  EXPECT_EQ(IdsOfType(kIfiType), want);
  // Fonts named by id elsewhere: the watermark font of a new device mode and its repair value.
  for (uint16_t id : {24, 17}) {
    // Both ids are in AllMetricsIds but in no list, so they are checked here by direct lookup.
    EXPECT_FALSE(Res(kMetricsType, id).empty()) << id;
    EXPECT_FALSE(Res(kIfiType, id).empty()) << id;
  }
  // Every listed font is shipped; ids 6, 8 to 22, 24 and 26 are in no list.
  std::set<uint16_t> listed;
  for (uint32_t list : {1u, 513u, 514u})
    for (uint16_t id : WalkList(list)) listed.insert(id);
  for (uint16_t id : AllMetricsIds()) {
    // 102 metrics ids minus 84 listed leaves 18 unlisted: 6, the 15 ids 8 to 22, 24 and 26.
    bool unlisted = id == 6 || (id >= 8 && id <= 22) || id == 24 || id == 26;
    EXPECT_EQ(listed.count(id) == 0, unlisted) << id;
  }
}

TEST(FontMetrics, HeaderValuesOfEveryFace) {
  // Collects the 16-bit value at etm + 10 of every face. The checks after the loop require both
  // ends of the 3041 to 4200 range to occur.
  std::set<uint32_t> maxScales;
  for (uint16_t id : AllMetricsIds()) {
    SCOPED_TRACE("font " + std::to_string(id));
    Metrics m;
    ASSERT_NO_FATAL_FAILURE(ReadMetrics(id, m));
    const std::vector<uint8_t>& b = m.b;
    EXPECT_EQ(QvTestU16(b, 0), 0x0080u);
    EXPECT_EQ(QvTestU16(b, 4), 300u);
    EXPECT_EQ(QvTestU16(b, 6), 300u);
    uint32_t weight = QvTestU16(b, 18);
    EXPECT_TRUE(weight == 400 || weight == 700) << weight;
    EXPECT_TRUE(m.first == 30 || m.first == 32);
    EXPECT_EQ(m.last, 255u);
    // Bytes 34 and 35 are stored relative to the first code. With first 32, '.' (46) is stored as
    // 14.
    EXPECT_EQ(b[34] + m.first, (uint32_t)'.');
    EXPECT_EQ(b[35] + m.first, (uint32_t)' ');
    EXPECT_EQ(QvTestU16(b, 36), 0u);
    EXPECT_EQ(QvTestU32(b, 48), 0u);
    EXPECT_EQ(QvTestU32(b, 52), 0u);
    EXPECT_EQ(QvTestU16(b, 56), 0u);
    EXPECT_EQ(CText(b, QvTestU32(b, 40)), "Ordal");
    uint32_t etmMax = QvTestU16(b, m.etm + 10);
    EXPECT_GE(etmMax, 3041u);
    EXPECT_LE(etmMax, 4200u);
    maxScales.insert(etmMax);
    // The selection command fits the device-font record of either build.
    EXPECT_LE(m.command.size(), 100u);
    const Shipped* s = FindShipped(id);
    // Only the shipped faces have an expected face name, em and code table.
    if (!s) continue;  // the unlisted faces
    EXPECT_EQ(CText(b, QvTestU32(b, 44)), s->face);
    EXPECT_EQ(QvTestU16(b, 24), (uint32_t)s->em);
    EXPECT_EQ(QvTestS16(b, m.di + 12), s->codeTable);
    // Any set other than 80, 16 or 48 counts as a symbol set and must have 2 at byte 20. For
    // example, Symbol Set SWA with set 125.
    bool symbol = s->ss != 80 && s->ss != 16 && s->ss != 48;
    EXPECT_EQ(b[20], symbol ? 2 : 0);
  }
  EXPECT_EQ(*maxScales.begin(), 3041u);
  EXPECT_EQ(*maxScales.rbegin(), 4200u);
}

TEST(FontMetrics, SelectionCommandsSelectTheShippedFace) {
  Metrics courier;
  // One fixed command is checked byte for byte first. The loop then checks the structure of every
  // face's command.
  ASSERT_NO_FATAL_FAILURE(ReadMetrics(41, courier));
  EXPECT_EQ(courier.command, "\x1D" "80;0ssF\x1D" "0spF\x1D" "2tfF\x1D" "0stF\x1D" "0weF");
  EXPECT_EQ(courier.command.size(), 28u);
  for (uint16_t id : AllMetricsIds()) {
    SCOPED_TRACE("font " + std::to_string(id));
    Metrics m;
    ASSERT_NO_FATAL_FAILURE(ReadMetrics(id, m));
    auto parts = SplitCommand(m.command);
    ASSERT_EQ(parts.size(), 5u) << m.command;
    const char* names[5] = {"ssF", "spF", "tfF", "stF", "weF"};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(parts[k].second, names[k]);
    // The spF parameter follows the pitch bit read from byte 26.
    EXPECT_EQ(parts[1].first, m.variable ? "1" : "0");
    EXPECT_EQ(parts[3].first, m.b[14] ? "1" : "0");  // style follows dfItalic
    // The weF parameter is positive exactly when the header weight is 700.
    EXPECT_EQ(std::stoi(parts[4].first) > 0, QvTestU16(m.b, 18) == 700);
    const Shipped* s = FindShipped(id);
    if (!s) {
      // An unshipped face must select set 16.
      EXPECT_EQ(parts[0].first, "16;0");
      continue;
    }
    EXPECT_EQ(parts[0].first, std::to_string(s->ss) + ";0");
    EXPECT_EQ(parts[2].first, std::to_string(s->tf));
    if (s->style != kAny) {
      EXPECT_EQ(parts[3].first, std::to_string(s->style));
    }
    if (s->weight != kAny) {
      EXPECT_EQ(parts[4].first, std::to_string(s->weight));
    }
  }
}

// The faces of the older set have 256 units per em, the outline faces 2048, Courier SWC 8782,
// the card faces 1000; the widths follow the DejaVu faces they were measured on.
TEST(FontMetrics, ProportionalWidthsFollowTheMeasuredFaces) {
  // Widths are indexed from the first code. at() throws for a code outside the table, which fails
  // the test instead of reading past the vector.
  auto width = [](const Metrics& m, char c) { return m.widths.at((uint32_t)(unsigned char)c - m.first); };
  for (uint16_t id : {5, 45, 49, 65, 105, 118}) {
    SCOPED_TRACE("font " + std::to_string(id));
    Metrics m;
    ASSERT_NO_FATAL_FAILURE(ReadMetrics(id, m));
    ASSERT_TRUE(m.variable);
    uint32_t em = QvTestU16(m.b, 24);
    EXPECT_LT(width(m, 'i'), width(m, 'n'));
    EXPECT_LT(width(m, 'n'), width(m, 'W'));
    EXPECT_GT(width(m, 'W'), 2 * width(m, 'i'));
    EXPECT_LT(width(m, 'W'), 5 * width(m, 'i'));
    // With the next check, this keeps the width of M between 0.6 and 1.25 em.
    EXPECT_GT(width(m, 'M') * 10, em * 6);  // a capital M is most of an em
    EXPECT_LT(width(m, 'M') * 4, em * 5);
    EXPECT_EQ(width(m, '1'), width(m, '8'));  // tabular digits
    EXPECT_EQ(m.widths.back(), width(m, '.')) << "the entry behind the last code";
    // Byte 30 must hold the largest stored width, including the extra last entry.
    EXPECT_EQ(QvTestU16(m.b, 30), *std::max_element(m.widths.begin(), m.widths.end()));
  }
  // Bold is wider than regular, a condensed face narrower than its normal one.
  Metrics regular, bold, normal, condensed;
  // Within a group of four, the bold face is first + 2: 51 for the regular face 49. 65 and 69 are
  // the first faces of the normal and condensed groups.
  ASSERT_NO_FATAL_FAILURE(ReadMetrics(49, regular));
  ASSERT_NO_FATAL_FAILURE(ReadMetrics(51, bold));
  ASSERT_NO_FATAL_FAILURE(ReadMetrics(65, normal));
  ASSERT_NO_FATAL_FAILURE(ReadMetrics(69, condensed));
  EXPECT_GT(width(bold, 'a'), width(regular, 'a'));
  EXPECT_LT(width(condensed, 'a'), width(normal, 'a'));
}

// ---- Prebuilt metrics

// The stored record is the engine's IFIMETRICS field for field, so the engine reads it in place.
#define QV_SAME_FIELD(field, engineField)                                                        \
  static_assert(offsetof(IfiMetricsResource, field) == offsetof(IFIMETRICS, engineField) &&      \
                    sizeof(IfiMetricsResource::field) == sizeof(IFIMETRICS::engineField),        \
                #field)
// Compares the whole size first, then each field's offset and size. A mismatch names the field at
// compile time.
static_assert(sizeof(IfiMetricsResource) == sizeof(IFIMETRICS));
QV_SAME_FIELD(cjThis, cjThis);
QV_SAME_FIELD(cjIfiExtra, cjIfiExtra);
QV_SAME_FIELD(dpwszFamilyName, dpwszFamilyName);
QV_SAME_FIELD(dpwszStyleName, dpwszStyleName);
QV_SAME_FIELD(dpwszFaceName, dpwszFaceName);
QV_SAME_FIELD(dpwszUniqueName, dpwszUniqueName);
QV_SAME_FIELD(dpFontSim, dpFontSim);
QV_SAME_FIELD(lItalicAngle, lItalicAngle);
QV_SAME_FIELD(dpCharSets, dpCharSets);
QV_SAME_FIELD(jWinCharSet, jWinCharSet);
QV_SAME_FIELD(jWinPitchAndFamily, jWinPitchAndFamily);
QV_SAME_FIELD(usWinWeight, usWinWeight);
QV_SAME_FIELD(flInfo, flInfo);
QV_SAME_FIELD(fsSelection, fsSelection);
QV_SAME_FIELD(fwdUnitsPerEm, fwdUnitsPerEm);
QV_SAME_FIELD(fwdLowestPPEm, fwdLowestPPEm);
QV_SAME_FIELD(fwdWinAscender, fwdWinAscender);
QV_SAME_FIELD(fwdWinDescender, fwdWinDescender);
QV_SAME_FIELD(fwdMacLineGap, fwdMacLineGap);
QV_SAME_FIELD(fwdAveCharWidth, fwdAveCharWidth);
QV_SAME_FIELD(fwdMaxCharInc, fwdMaxCharInc);
QV_SAME_FIELD(fwdUnderscoreSize, fwdUnderscoreSize);
QV_SAME_FIELD(fwdUnderscorePosition, fwdUnderscorePosition);
QV_SAME_FIELD(fwdStrikeoutSize, fwdStrikeoutSize);
QV_SAME_FIELD(fwdStrikeoutPosition, fwdStrikeoutPosition);
QV_SAME_FIELD(chFirstChar, chFirstChar);
QV_SAME_FIELD(chLastChar, chLastChar);
QV_SAME_FIELD(chDefaultChar, chDefaultChar);
QV_SAME_FIELD(chBreakChar, chBreakChar);
QV_SAME_FIELD(wcFirstChar, wcFirstChar);
QV_SAME_FIELD(wcBreakChar, wcBreakChar);
QV_SAME_FIELD(ptlBaseline, ptlBaseline);
QV_SAME_FIELD(ptlAspect, ptlAspect);
QV_SAME_FIELD(ptlCaret, ptlCaret);
QV_SAME_FIELD(rclFontBox, rclFontBox);
QV_SAME_FIELD(achVendId, achVendId);
QV_SAME_FIELD(cKerningPairs, cKerningPairs);
QV_SAME_FIELD(ulPanoseCulture, ulPanoseCulture);
// The only field whose name differs on the two sides.
QV_SAME_FIELD(abPanose, panose);
// The simulation block is checked the same way, by size and by the offsets of its last two fields.
static_assert(sizeof(FontSimBlock) == sizeof(FONTSIM));
static_assert(offsetof(FontSimBlock, dpItalic) == offsetof(FONTSIM, dpItalic));
static_assert(offsetof(FontSimBlock, dpBoldItalic) == offsetof(FONTSIM, dpBoldItalic));
#undef QV_SAME_FIELD

TEST(IfiMetrics, TheEngineReadsTheStoredRecord) {
  std::vector<uint8_t> f = Res(kIfiType, 49), m = Res(kMetricsType, 49);
  ASSERT_GE(f.size(), sizeof(IFIMETRICS));
  IFIMETRICS ifi;
  // Copied out so the record is read with the engine's own layout, whatever the alignment of the
  // vector's storage.
  std::memcpy(&ifi, f.data(), sizeof(ifi));
  // The stored size must equal the whole resource, since the name offsets below point past the
  // fixed record.
  EXPECT_EQ(ifi.cjThis, f.size());
  EXPECT_EQ((uint32_t)ifi.fwdUnitsPerEm, QvTestU16(m, 24));
  EXPECT_EQ(ifi.jWinPitchAndFamily, (int)FF_SWISS | (int)VARIABLE_PITCH);
  EXPECT_EQ(ifi.flInfo, (ULONG)(FM_INFO_TECH_OUTLINE_NOT_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_INTEGER_WIDTH));
  EXPECT_EQ(ifi.ptlAspect.y, 300);
  // The name offsets count from the record's start.
  EXPECT_EQ(WText(f, (size_t)ifi.dpwszFamilyName), "Swiss721 SWM");
  // The fixed-pitch flags as the engine names them.
  std::memcpy(&ifi, Res(kIfiType, 41).data(), sizeof(ifi));
  EXPECT_EQ(ifi.jWinPitchAndFamily, (int)FF_MODERN | (int)FIXED_PITCH);
  EXPECT_EQ(ifi.flInfo & (FM_INFO_CONSTANT_WIDTH | FM_INFO_OPTICALLY_FIXED_PITCH),
            (ULONG)(FM_INFO_CONSTANT_WIDTH | FM_INFO_OPTICALLY_FIXED_PITCH));
}

TEST(IfiMetrics, AgreeWithTheMetricsOfTheSameId) {
  for (uint16_t id : AllMetricsIds()) {
    SCOPED_TRACE("font " + std::to_string(id));
    Metrics m;
    ASSERT_NO_FATAL_FAILURE(ReadMetrics(id, m));
    std::vector<uint8_t> f = Res(kIfiType, id);
    // 184 is where the fixed part ends. Every name and simulation offset must lie at or beyond it.
    ASSERT_GE(f.size(), 184u);
    EXPECT_EQ(QvTestU32(f, 0), f.size()) << "cjThis";
    EXPECT_EQ(QvTestU32(f, 4), 0u);
    std::string face = CText(m.b, QvTestU32(m.b, 44));
    // Four name offsets at 8, 12, 16 and 20. The one at +20 must hold the face name prefixed with
    // "Ordal ", the others the face name alone.
    for (size_t dp : {8, 12, 16, 20}) {
      uint32_t at = QvTestU32(f, dp);
      ASSERT_GE(at, 184u);
      ASSERT_LT(at, f.size());
      EXPECT_EQ(WText(f, at), dp == 20 ? "Ordal " + face : face) << "name at +" << dp;
    }
    EXPECT_EQ(f[44], m.b[20]);                                             // charset
    // The high nibble of byte 26 gives the family. The low bits are 2 for variable and 1 for fixed
    // pitch.
    EXPECT_EQ(f[45], (m.b[26] & 0xF0) | (m.variable ? 2 : 1));             // pitch and family
    EXPECT_EQ(QvTestU16(f, 46), QvTestU16(m.b, 18));                       // weight
    uint32_t flInfo = QvTestU32(f, 48);
    // Each pitch has one fixed value. The fixed-pitch value contains every bit of the variable
    // one.
    EXPECT_EQ(flInfo, m.variable ? 0x818u : 0x401818u);
    // Bit 0x01 follows the italic byte at 14 and bit 0x20 follows a weight of 700.
    // SimulationsOfTheFaces checks the same bits.
    EXPECT_EQ(QvTestU16(f, 52), (m.b[14] ? 1u : 0u) | (QvTestU16(m.b, 18) == 700 ? 0x20u : 0u));
    EXPECT_EQ(QvTestU16(f, 56), QvTestU16(m.b, 24));                       // units per em
    EXPECT_EQ(QvTestU16(f, 58), 8u);                                       // lowest ppem
    EXPECT_EQ(QvTestU16(f, 60), QvTestU16(m.b, 8));                        // ascender
    EXPECT_GT(QvTestS16(f, 62), 0);                                        // descender
    EXPECT_GT(QvTestS16(f, 100), 0);                                       // underscore size
    // The underline's position plus its size must still be negative.
    EXPECT_LT(QvTestS16(f, 102) + QvTestS16(f, 100), 0) << "the underline's top lies below the baseline";
    EXPECT_GT(QvTestS16(f, 104), 0);                                       // strike-out size
    EXPECT_GT(QvTestS16(f, 106), 0);
    EXPECT_EQ(f[108], m.first);
    EXPECT_EQ(f[109], m.last);
    EXPECT_EQ(f[110], '.');
    EXPECT_EQ(f[111], ' ');
    EXPECT_EQ(QvTestU32(f, 128), 300u);
    EXPECT_EQ(QvTestU32(f, 132), 300u);
    int32_t ave = QvTestS16(f, 76), maxInc = QvTestS16(f, 78);
    EXPECT_EQ(ave, (int32_t)QvTestU16(m.b, 28));
    EXPECT_EQ(maxInc, (int32_t)QvTestU16(m.b, 30));
    if (m.variable) {
      EXPECT_EQ(QvTestU16(m.b, 22), 0u);
    } else {
      // A fixed-pitch face has one advance: average width, largest increment, pixel width.
      EXPECT_EQ(maxInc, ave);
      EXPECT_EQ(QvTestU16(m.b, 22), (uint32_t)ave);
      EXPECT_EQ(QvTestU16(m.b, 30), (uint32_t)ave);
    }
    // The simulations, when there are any, lie inside the resource.
    uint32_t sim = QvTestU32(f, 24);
    if (sim) {
      ASSERT_GE(sim, 184u);
      ASSERT_LE(sim + 12, f.size());
      // Three offsets, relative to sim, for bold, italic and bold italic. A zero offset means that
      // simulation is absent.
      for (uint32_t k = 0; k < 3; ++k) {
        uint32_t d = QvTestU32(f, sim + 4 * k);
        if (d) {
          // Each present simulation needs 20 bytes inside the resource.
          EXPECT_LE(sim + d + 20, f.size()) << "simulation " << k;
        }
      }
    }
  }
}

// The substitution scores of the shipped defaults need the four Swiss721 SWM faces without
// simulations; the single faces of a family carry bold and italic ones.
TEST(IfiMetrics, SimulationsOfTheFaces) {
  // For these four faces, a zero at offset 24 means no simulation block.
  for (uint16_t id : {49, 50, 51, 52}) EXPECT_EQ(QvTestU32(Res(kIfiType, id), 24), 0u) << id;
  std::vector<uint8_t> f = Res(kIfiType, 63);
  uint32_t sim = QvTestU32(f, 24);
  ASSERT_NE(sim, 0u);
  // Offsets relative to sim, in the order bold, italic, bold italic.
  uint32_t bold = QvTestU32(f, sim), italic = QvTestU32(f, sim + 4), both = QvTestU32(f, sim + 8);
  ASSERT_TRUE(bold && italic && both);
  // The simulated bold carries weight 700. Its selection bits at +6 agree with the fsSelection
  // bits checked above.
  EXPECT_EQ(QvTestU16(f, sim + bold + 4), 700u);
  EXPECT_EQ(QvTestU16(f, sim + bold + 6), 0x20u);
  EXPECT_EQ(QvTestU16(f, sim + italic + 6), 0x01u);
  EXPECT_EQ(QvTestU16(f, sim + both + 6), 0x21u);
}

// ---- Code tables

struct CodeTable {
  // kind is 0 for a table of offsets, or the fixed number of bytes per code for kinds 1 and 2.
  uint32_t kind, first, last;
  std::vector<std::string> strings;  // the bytes of each code, first..last
};

void ReadCodeTable(uint32_t id, CodeTable& t) {
  SCOPED_TRACE("code table " + std::to_string(id));
  std::vector<uint8_t> b = Res(kCodeType, id);
  ASSERT_GE(b.size(), 4u);
  t.kind = QvTestU16(b, 0);
  t.first = b[2];
  t.last = b[3];
  ASSERT_LE(t.first, t.last);
  // For example, 127 to 255 gives 129 codes.
  uint32_t n = t.last - t.first + 1;
  if (t.kind == 1 || t.kind == 2) {
    // A fixed-width table is exactly 4 + kind * n bytes. For table 20 (kind 2, codes 32 to 255)
    // that is 4 + 2 * 224 = 452.
    ASSERT_EQ(b.size(), 4 + t.kind * n);
    for (uint32_t k = 0; k < n; ++k)
      t.strings.emplace_back(b.begin() + 4 + t.kind * k, b.begin() + 4 + t.kind * (k + 1));
    return;
  }
  ASSERT_EQ(t.kind, 0u);
  // Kind 0 has n + 1 offsets. Code k runs from offset k to offset k + 1, so the last offset marks
  // the table's end.
  ASSERT_GE(b.size(), 4 + 2 * (n + 1));
  EXPECT_EQ(QvTestU16(b, 4), 4 + 2 * (n + 1)) << "the strings start behind the offsets";
  EXPECT_EQ(QvTestU16(b, 4 + 2 * n), b.size()) << "the last string ends at the table's end";
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t from = QvTestU16(b, 4 + 2 * k), to = QvTestU16(b, 4 + 2 * (k + 1));
    // Each code must translate to at least one byte.
    ASSERT_LT(from, to) << "code " << t.first + k << " has no bytes";
    ASSERT_LE(to, b.size());
    t.strings.emplace_back(b.begin() + from, b.begin() + to);
  }
}

TEST(CodeTables, KindsRangesAndTranslations) {
  EXPECT_EQ(IdsOfType(kCodeType), (std::set<uint32_t>{1, 2, 3, 10, 20}));
  const struct {
    uint32_t id, kind, first, last;
  } kTables[] = {{1, 0, 127, 255}, {2, 1, 127, 255}, {3, 0, 96, 159}, {10, 1, 127, 255}, {20, 2, 32, 255}};
  std::map<uint32_t, CodeTable> tables;
  for (const auto& x : kTables) {
    CodeTable& t = tables[x.id];
    ASSERT_NO_FATAL_FAILURE(ReadCodeTable(x.id, t));
    EXPECT_EQ(t.kind, x.kind) << x.id;
    EXPECT_EQ(t.first, x.first) << x.id;
    EXPECT_EQ(t.last, x.last) << x.id;
  }
  // Table 1: a byte of the printer's own set, or the Windows code inside a change to set 80
  // and back to set 16.
  const std::string to80 = "\x1D" "80;0ssF", back = "\x1D" "16;0ssF";
  int composed = 0;
  // A single byte is taken as is. Any longer string must be exactly the set change, the code and
  // the change back.
  for (uint32_t c = 127; c <= 255; ++c) {
    const std::string& s = tables[1].strings[c - 127];
    if (s.size() == 1) continue;
    EXPECT_EQ(s, to80 + std::string(1, (char)c) + back) << "code " << c;
    ++composed;
  }
  EXPECT_GT(composed, 0);
  // Indexed by code minus the first code, here 127.
  EXPECT_EQ(tables[1].strings[0xE9 - 127], "\x82");  // e acute of the own set
  // Table 3: printable characters for the card set, letters unchanged.
  for (uint32_t c = 96; c <= 159; ++c)
    for (char ch : tables[3].strings[c - 96]) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "code " << c;
  EXPECT_EQ(tables[3].strings['a' - 96], "a");
  EXPECT_EQ(tables[3].strings[0x99 - 96], "TM");
  // Table 10: identity, or '|' for the codes without a dingbat.
  int bars = 0;
  for (uint32_t c = 127; c <= 255; ++c) {
    // Kind 1 stores one byte per code, so only the first byte is read.
    uint8_t got = (uint8_t)tables[10].strings[c - 127][0];
    EXPECT_TRUE(got == c || got == '|') << "code " << c;
    bars += got == '|';
  }
  EXPECT_EQ(tables[10].strings[0], "|");
  EXPECT_GT(bars, 0);
  EXPECT_LT(bars, 64) << "mostly identity";
  // Table 20: valid double-byte codes, lead byte first.
  for (uint32_t c = 32; c <= 255; ++c) {
    // Kind 2 stores two bytes per code: the lead byte, then the trail byte.
    uint8_t lead = (uint8_t)tables[20].strings[c - 32][0], trail = (uint8_t)tables[20].strings[c - 32][1];
    EXPECT_TRUE((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) << "code " << c;
    EXPECT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F) << "code " << c;
  }
  EXPECT_EQ(tables[20].strings['A' - 32], "\x82\x60");
  // Every code table a font names exists.
  for (uint16_t id : AllMetricsIds()) {
    // Each metrics resource is read again, and the code table it names at di + 12 must be one of
    // those read above.
    Metrics m;
    ASSERT_NO_FATAL_FAILURE(ReadMetrics(id, m));
    int32_t ct = QvTestS16(m.b, m.di + 12);
    if (ct) {
      EXPECT_TRUE(tables.count((uint32_t)ct)) << "font " << id << " names code table " << ct;
    }
    // Checked for every face, including those that name no table.
    EXPECT_NE(ct, 20) << "no font uses the double-byte table";
  }
}
}  // namespace
