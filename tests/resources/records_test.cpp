// The data resources as stored: every header value, list and row read by its byte offset, so
// that a wrong offset or value in the generator's tables fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/support/resmodule.h"

namespace {
// Numeric resource types under which the module stores the model records, the paper table, the
// font substitution pairs, the default device modes and the default properties; each test passes
// one of them, with a resource id, to QvTestResourceBytes.
constexpr uint32_t kModelType = 514, kPaperType = 513, kSubstType = 515, kDevmodeType = 523, kPropType = 524;

// Returns the raw bytes of model record id (1 to 4) as its own vector, so each test indexes it
// with the QvTest readers by byte offset.
std::vector<uint8_t> Model(int id) { return QvTestResourceBytes(QvTestResourceModule(), kModelType, id); }
// The records store name indexes relative to 10000, so callers add 10000 to a stored index before
// looking the string up here.
std::string Str(UINT id) { return QvTestString(QvTestResourceModule(), id); }

// ---- Model records

struct HeaderField {
  // Byte offset of the field from the start of the model record.
  uint32_t off;
  // is32 is tested first, so a field with both flags is read as unsigned 32-bit; isSigned only
  // matters for 16-bit fields.
  bool is32, isSigned;
  // Indexed by model number minus one; int64_t holds both the unsigned 16/32-bit values and the
  // negative signed ones.
  int64_t v[4];  // models 1 to 4
};
// The header values of the four models.
constexpr HeaderField kHeader[] = {
    {0, false, false, {0x0100, 0x0100, 0x0100, 0x0100}},
    {2, false, false, {1, 2, 3, 4}},
    {36, false, false, {600, 600, 600, 600}},
    {38, false, false, {600, 600, 600, 600}},
    {40, false, false, {120, 120, 120, 120}},
    {42, false, false, {120, 120, 120, 120}},
    {44, false, false, {120, 120, 120, 120}},
    {46, false, false, {120, 120, 120, 120}},
    {48, false, false, {1800, 2126, 2030, 2030}},
    {50, false, false, {3000, 3496, 3496, 3496}},
    {52, false, false, {5100, 5100, 7205, 7205}},
    {54, false, false, {8400, 8400, 21260, 12000}},
    {56, false, false, {999, 999, 999, 999}},
    {58, false, false, {10000, 10000, 10000, 10000}},
    {60, false, false, {6, 6, 6, 6}},
    {62, false, false, {6, 6, 6, 6}},
    {64, false, false, {1, 1, 1, 1}},
    {66, false, false, {9, 9, 9, 9}},
    {68, false, false, {600, 600, 600, 600}},
    {70, false, false, {1, 1, 1, 1}},
    {72, false, false, {1026, 1026, 1026, 1026}},
    {74, false, false, {128, 128, 128, 128}},
    {76, false, false, {0x6FDA, 0xEFDA, 0xEFDA, 0xCFDA}},
    {78, false, false, {0x2000, 0x2000, 0x2000, 0xAC48}},
    {80, false, false, {1, 1, 1, 3}},
    {82, false, false, {0, 1, 0, 0}},
    {84, false, false, {1, 1, 1, 1}},
    {86, false, false, {0x8101, 0x8101, 0x8101, 0x8101}},
    {88, false, false, {101, 101, 101, 101}},
    {90, false, false, {2, 0, 0, 0}},
    {92, false, false, {19, 19, 19, 19}},
    {94, false, false, {0, 0, 0, 0}},
    {96, false, false, {4, 4, 4, 4}},          // resolutions: count, index
    {98, false, false, {0, 0, 0, 0}},
    {100, false, false, {0, 0, 0, 0}},         // font cards
    {102, false, false, {16, 16, 16, 16}},
    {104, false, false, {23, 23, 22, 22}},     // papers
    {106, false, false, {16, 16, 16, 16}},
    {108, false, false, {3, 3, 3, 3}},         // standard sources
    {110, false, false, {62, 62, 60, 60}},
    {112, false, false, {1, 1, 1, 2}},         // optional sources
    {114, false, false, {86, 87, 85, 85}},
    {116, false, false, {0, 0, 0, 0}},         // optional source units
    {120, false, false, {0, 1, 0, 0}},         // standard output trays
    {124, false, false, {0, 1, 0, 0}},         // optional output trays
    {128, false, false, {0, 0, 0, 0}},         // optional output units
    {132, false, false, {0, 0, 0, 0}},         // multibin units
    {136, true, false, {4096, 8192, 8192, 8192}},
    {140, true, false, {0, 0, 0, 128000}},
    {144, false, false, {3, 3, 3, 3}},
    {146, false, false, {5, 5, 5, 7}},         // memory sizes
    {150, false, false, {3, 3, 3, 3}},         // function levels
    {154, false, false, {0x7F, 0x77, 0x5F, 0x5F}},
    {156, false, false, {3, 3, 3, 2}},         // paper kinds
    {160, false, false, {0, 0, 0, 9}},         // paper types
    {164, false, true, {-990, -990, -150, -1500}},
    {166, false, true, {990, 990, 150, 1500}},
    {168, false, true, {-990, -990, -150, -1500}},
    {170, false, true, {990, 990, 150, 1500}},
    {172, false, false, {10, 10, 10, 10}},
    {174, false, false, {10, 10, 10, 10}},
    {176, false, true, {0, 0, 0, 0}},
    {178, false, true, {990, 990, 150, 1500}},
    {180, false, true, {0, 0, 0, 0}},
    {182, false, true, {990, 990, 150, 1500}},
    {184, false, false, {10, 10, 10, 10}},
    {186, false, false, {10, 10, 10, 10}},
    {188, false, false, {0, 0, 0, 0}},
    {190, false, false, {0, 0, 0, 0}},
};

// Checks the record size and the name at offset 4 for each model, then reads every kHeader field
// with the width and sign its row names.
TEST(ModelRecords, SizesNamesAndEveryHeaderValue) {
  // Sizes are 192 header bytes plus the word area; for model 1, 16 resolution words + 46 paper
  // words + 33 source words + 10 memory words + 3 level words + 6 paper-kind words = 114 words, so
  // 192 + 228 = 420.
  const size_t sizes[4] = {420, 430, 418, 490};
  for (int m = 1; m <= 4; ++m) {
    SCOPED_TRACE("model " + std::to_string(m));
    std::vector<uint8_t> b = Model(m);
    // ASSERT, not EXPECT, so that a short record stops the model before any offset is read past
    // its end.
    ASSERT_EQ(b.size(), sizes[m - 1]);
    EXPECT_EQ(QvTestText(b, 4, 32), "Kalvo VRL-A" + std::to_string(m) + " Advanced");
    for (const HeaderField& f : kHeader) {
      // The chosen reader's result is widened to int64_t, so unsigned and signed values compare
      // against the same table column.
      int64_t got = f.is32       ? (int64_t)QvTestU32(b, f.off)
                    : f.isSigned ? (int64_t)QvTestS16(b, f.off)
                                 : (int64_t)QvTestU16(b, f.off);
      // SCOPED_TRACE names only the model, so the offset is added to find the failing row.
      EXPECT_EQ(got, f.v[m - 1]) << "offset " << f.off;
    }
  }
}

// The capability bits by byte.bit, and the models that have them set.
TEST(ModelRecords, CapabilityBits) {
  // One bit of the header, given by byte index and bit index 0 (lowest) to 7, and whether each of
  // models 1 to 4 has it set.
  struct Bit {
    int byte, bit;
    bool set[4];
  };
  // The bytes lie inside the header words at 76, 78, 80 and 82, and agree with kHeader's values:
  // model 1 has 0x6FDA at 76, whose low byte 0xDA = 11011010 sets bits 1, 3, 4, 6 and 7 of byte 76
  // and clears 0, 2 and 5.
  constexpr Bit kBits[] = {
      {76, 0, {0, 0, 0, 0}}, {76, 1, {1, 1, 1, 1}}, {76, 2, {0, 0, 0, 0}}, {76, 3, {1, 1, 1, 1}},
      {76, 4, {1, 1, 1, 1}}, {76, 5, {0, 0, 0, 0}}, {76, 6, {1, 1, 1, 1}}, {76, 7, {1, 1, 1, 1}},
      {77, 0, {1, 1, 1, 1}}, {77, 1, {1, 1, 1, 1}}, {77, 3, {1, 1, 1, 1}}, {77, 4, {0, 0, 0, 0}},
      {77, 5, {1, 1, 1, 0}}, {77, 6, {1, 1, 1, 1}}, {77, 7, {0, 1, 1, 1}}, {78, 0, {0, 0, 0, 0}},
      {78, 3, {0, 0, 0, 1}}, {78, 5, {0, 0, 0, 0}}, {78, 6, {0, 0, 0, 1}}, {78, 7, {0, 0, 0, 0}},
      {79, 0, {0, 0, 0, 0}}, {79, 2, {0, 0, 0, 1}}, {79, 4, {0, 0, 0, 0}}, {79, 5, {1, 1, 1, 1}},
      {79, 6, {0, 0, 0, 0}}, {80, 0, {1, 1, 1, 1}}, {80, 1, {0, 0, 0, 1}}, {82, 0, {0, 1, 0, 0}},
  };
  for (int m = 1; m <= 4; ++m) {
    std::vector<uint8_t> b = Model(m);
    // Guards the byte reads below, which go up to byte 82.
    ASSERT_EQ(b.size() > 192, true);
    for (const Bit& x : kBits)
      EXPECT_EQ((b[x.byte] >> x.bit) & 1, x.set[m - 1] ? 1 : 0) << "model " << m << " bit " << x.byte << "." << x.bit;
  }
}

// Word w of the word area, and the byte offset of word w.
uint32_t Word(const std::vector<uint8_t>& b, uint32_t w) { return QvTestU16(b, 192 + 2 * w); }
// The word area starts at byte 192, right after the last header field at 190; list start fields
// hold word indexes into it, so word 3 is at byte 198. The cast to size_t happens before the
// multiply.
size_t At(uint32_t w) { return 192 + 2 * (size_t)w; }

// Model 1's lists are checked value by value, each list found through its start word in the
// header, and the walk must end exactly at the record's last byte.
TEST(ModelRecords, ListsOfModelOne) {
  std::vector<uint8_t> b = Model(1);
  ASSERT_EQ(b.size(), 420u);
  // Resolutions: code, dpi, class, name.
  const struct {
    int code, dpi, cls;
    const char* name;
  } res[] = {{-4, 600, 1, "1200 dpi Class"}, {-4, 600, 0, "600 dpi"}, {-3, 300, 1, "600 dpi Class"}, {-3, 300, 0, "300 dpi"}};
  // The resolution count is at 96 and its first word at 98; each entry is four words.
  uint32_t w = QvTestU16(b, 98);
  for (const auto& r : res) {
    // The code word is stored as a signed 16-bit value, so it is cast before comparing with -4 and
    // -3.
    EXPECT_EQ((int16_t)Word(b, w), r.code);
    EXPECT_EQ(Word(b, w + 1), (uint32_t)r.dpi);
    EXPECT_EQ(Word(b, w + 2), (uint32_t)r.cls);
    EXPECT_EQ(Str(10000 + Word(b, w + 3)), r.name);
    w += 4;
  }
  // Papers with their flags (2: printable reduced only); the list ends with 256.
  const uint32_t papers[23][2] = {{9, 1},  {518, 1}, {13, 1}, {12, 2}, {66, 2}, {8, 2},   {517, 2}, {11, 1},
                                  {1, 1},  {3, 2},   {5, 1},  {6, 1},  {7, 1},  {14, 1},  {20, 1},  {27, 1},
                                  {34, 1}, {28, 1},  {31, 1}, {37, 1}, {515, 1}, {516, 1}, {256, 1}};
  // Each paper entry is two words, the paper id and its flag; the 23 rows here match model 1's
  // count of 23 at header offset 104.
  w = QvTestU16(b, 106);
  for (const auto& p : papers) {
    EXPECT_EQ(Word(b, w), p[0]);
    EXPECT_EQ(Word(b, w + 1), p[1]) << "paper " << p[0];
    w += 2;
  }
  // Standard sources, then the optional source directly behind them.
  const struct {
    uint32_t id;
    const char *job, *param, *name;
    std::vector<uint32_t> papers;
  } src[] = {{4, "MF", "0;0", "Manual Feed", {}},
             {1, "1", "1;1", "MP Tray", {}},
             {7, "AU", "e;e", "Auto Selection", {}},
             {2, "2", "2;1", "Lower Cassette", {9}}};
  // A source entry is word 0 the id, bytes 2 to 6 the job text, bytes 7 to 11 the parameter text,
  // word 6 the name index, word 7 the paper count, then that many paper ids.
  w = QvTestU16(b, 110);
  for (size_t i = 0; i < 4; ++i) {
    // The fourth entry is model 1's one optional source; its start must equal the optional list
    // start at 114, so the optional list follows the standard one with no gap.
    if (i == 3) {
      EXPECT_EQ(w, QvTestU16(b, 114));
    }
    EXPECT_EQ(Word(b, w), src[i].id);
    EXPECT_EQ(QvTestText(b, At(w) + 2, 5), src[i].job);
    EXPECT_EQ(QvTestText(b, At(w) + 7, 5), src[i].param);
    EXPECT_EQ(Str(10000 + Word(b, w + 6)), src[i].name);
    ASSERT_EQ(Word(b, w + 7), src[i].papers.size());
    for (size_t k = 0; k < src[i].papers.size(); ++k) EXPECT_EQ(Word(b, w + 8 + (uint32_t)k), src[i].papers[k]);
    // Entries vary in size: the three standard sources take 8 words each, Lower Cassette with one
    // paper takes 9.
    w += 8 + (uint32_t)src[i].papers.size();
  }
  // Memory sizes 4, 8, 12, 20 and 36 MB in KB; levels 1 to 3; the paper kinds.
  w = QvTestU16(b, 148);
  // Memory entries are 32-bit sizes in KB spanning two words, so 36 MB reads as 36864 and w moves
  // by 2.
  for (uint32_t mb : {4, 8, 12, 20, 36}) {
    EXPECT_EQ(QvTestU32(b, At(w)), mb * 1024);
    w += 2;
  }
  w = QvTestU16(b, 152);
  // Function levels are one word each, so w is post-incremented per entry.
  for (uint32_t level : {1, 2, 3}) EXPECT_EQ(Word(b, w++), level);
  // Paper kinds start at the word stored at 158 (count at 156); each is the kind id, then a name
  // index.
  w = QvTestU16(b, 158);
  const std::pair<uint32_t, const char*> kinds[] = {{0, "Normal"}, {1, "Thick"}, {4, "Transparency"}};
  for (const auto& k : kinds) {
    EXPECT_EQ(Word(b, w), k.first);
    EXPECT_EQ(Str(10000 + Word(b, w + 1)), k.second);
    w += 2;
  }
  // The last list ends at the record's end.
  EXPECT_EQ(At(w), b.size());
}

// Entry sizes in words; 0 for the paper-source lists (8 + n words).
uint32_t EntryWords(uint32_t listOff) {
  // Keyed by the header offset of the list's count field; memory sizes (146) take two words per
  // 32-bit value, and the source lists (108, 112) fall to the default 0 because their size depends
  // on their paper count.
  switch (listOff) {
    case 96: return 4;
    case 100: case 132: return 3;
    case 104: case 120: case 124: case 146: case 156: case 160: return 2;
    case 150: return 1;
    default: return 0;
  }
}

// Walks each list of each model, marking the words its entries cover; a word claimed twice is an
// overlap, and a word claimed by no list is a gap.
TEST(ModelRecords, EveryListOfEveryModelLiesInsideItsRecordWithoutOverlap) {
  const uint32_t lists[] = {96, 100, 104, 108, 112, 120, 124, 146, 150, 156, 160};
  for (int m = 1; m <= 4; ++m) {
    SCOPED_TRACE("model " + std::to_string(m));
    std::vector<uint8_t> b = Model(m);
    // The record's bytes past the 192-byte header, counted as 16-bit words.
    uint32_t words = (uint32_t)(b.size() - 192) / 2;
    // 0 marks an unclaimed word; otherwise it holds the claiming list's count offset for the
    // failure messages.
    std::vector<int> owner(words, 0);
    for (uint32_t l : lists) {
      // Each list header is a count word at l followed by the list's start word at l + 2.
      uint32_t count = QvTestU16(b, l), w = QvTestU16(b, l + 2);
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = EntryWords(l);
        // A source entry is 8 words plus the paper count stored in its own word 7.
        if (n == 0) n = 8 + Word(b, w + 7);
        // ASSERT so that owner is never indexed past words when an entry runs beyond the record.
        ASSERT_LE(w + n, words) << "list " << l << " entry " << i;
        for (uint32_t k = w; k < w + n; ++k) {
          EXPECT_EQ(owner[k], 0) << "word " << k << " of list " << l;
          owner[k] = (int)l;
        }
        w += n;
      }
      // The optional sources lie directly behind the standard ones.
      if (l == 108) {
        // Right after walking the three standard sources, w must equal the optional list's start.
        EXPECT_EQ(w, QvTestU16(b, 114));
      }
    }
    // Every word of the area belongs to a list.
    for (uint32_t k = 0; k < words; ++k) EXPECT_NE(owner[k], 0) << "word " << k;
  }
}

// Checks for every model the paper list, the standard source order, the memory list and the
// resolution list, then model 2's output trays and model 4's paper types.
TEST(ModelRecords, ListContentsOfTheOtherModels) {
  for (int m = 1; m <= 4; ++m) {
    SCOPED_TRACE("model " + std::to_string(m));
    std::vector<uint8_t> b = Model(m);
    // Papers: ids of the paper table, flags 1 or 2, the last one 256.
    uint32_t n = QvTestU16(b, 104), w = QvTestU16(b, 106);
    // Collects the model's paper ids; the source check below looks each source paper up here.
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < n; ++i, w += 2) {
      EXPECT_TRUE(seen.insert(Word(b, w)).second) << "paper " << Word(b, w) << " twice";
      // Only flags 1 and 2 are accepted; model 1's list shows flag 2 on papers such as B4 (12) and
      // A3 (8).
      EXPECT_TRUE(Word(b, w + 1) == 1 || Word(b, w + 1) == 2);
    }
    // The loop leaves w two words past the last entry, so w - 2 is the last paper id; this needs a
    // non-empty list.
    EXPECT_EQ(Word(b, w - 2), 256u);
    // Standard sources 4, 1, 7 in that order; every source name and paper is known.
    w = QvTestU16(b, 110);
    const uint32_t ids[] = {4, 1, 7};
    // The loop covers the three standard sources plus the optional count read from 112, walking
    // both lists as one since they are contiguous.
    for (uint32_t i = 0; i < 3 + QvTestU16(b, 112); ++i) {
      if (i < 3) {
        EXPECT_EQ(Word(b, w), ids[i]);
      }
      EXPECT_NE(Str(10000 + Word(b, w + 6)), "");
      // Each paper a source lists must also be in the model's paper list.
      for (uint32_t k = 0; k < Word(b, w + 7); ++k) EXPECT_TRUE(seen.count(Word(b, w + 8 + k)));
      w += 8 + Word(b, w + 7);
    }
    // The default memory is one of the memory sizes, the largest 36 MB up to model 3, 256 MB on model 4.
    n = QvTestU16(b, 146), w = QvTestU16(b, 148);
    std::set<uint32_t> mem;
    // Memory entries are two words apart, each read as one 32-bit value.
    for (uint32_t i = 0; i < n; ++i) mem.insert(QvTestU32(b, At(w + 2 * i)));
    // The default memory at header offset 136 must be one of the listed sizes: 4096 for model 1,
    // 8192 for the others.
    EXPECT_TRUE(mem.count(QvTestU32(b, 136)));
    // The expected largest size is 36 MB for model 1, 68 MB (69632 KB) for models 2 and 3, and 256
    // MB (262144 KB) for model 4.
    EXPECT_EQ(*mem.rbegin(), m == 4 ? 256u * 1024 : m == 1 ? 36u * 1024 : 68u * 1024);
    // Resolutions as model 1's.
    w = QvTestU16(b, 98);
    std::vector<uint8_t> one = Model(1);
    // Compares the 16 words (four entries of four words) byte by byte with model 1's word area
    // from word 0, where model 1's resolution list starts.
    EXPECT_TRUE(std::equal(b.begin() + At(w), b.begin() + At(w + 16), one.begin() + At(0)));
  }
  // Model 2's output trays: 1 face-down (standard), 2 face-up (optional).
  std::vector<uint8_t> b = Model(2);
  // The output tray start words are at 122 and 126; model 2 is the only model whose tray counts at
  // 120 and 124 are 1. Each entry is the tray id, then a name index.
  EXPECT_EQ(Word(b, QvTestU16(b, 122)), 1u);
  EXPECT_EQ(Str(10000 + Word(b, QvTestU16(b, 122) + 1)), "Face-down Tray");
  EXPECT_EQ(Word(b, QvTestU16(b, 126)), 2u);
  EXPECT_EQ(Str(10000 + Word(b, QvTestU16(b, 126) + 1)), "Face-up Tray");
  // Model 4's paper types 0-3 and 5-9, from "Unspecified" to "Labels".
  b = Model(4);
  // Paper types start at the word stored at 162, two words per entry; w + 17 is the name of the
  // ninth entry (2 × 8 + 1), and type 4 is absent.
  uint32_t w = QvTestU16(b, 162);
  const uint32_t types[] = {0, 1, 2, 3, 5, 6, 7, 8, 9};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(Word(b, w + 2 * i), types[i]);
  EXPECT_EQ(Str(10000 + Word(b, w + 1)), "Unspecified");
  EXPECT_EQ(Str(10000 + Word(b, w + 17)), "Labels");
}

// ---- Paper table

struct PaperRow {
  // Width and length are ten times the millimetres in the name: 2100 × 2970 for A4 210 × 297 mm,
  // 2159 for 8.5 in.
  uint32_t id, width, length;
  // shortName is read from a 7-byte field and param from a 5-byte field; both are empty for the
  // Kaku, Chou and Dbl Hagaki rows.
  const char *shortName, *param, *name;
  // Stored as 32-bit values at row offsets 20 and 24.
  uint32_t printWidth, printLength;
};
// Rows in stored order; row i starts at byte 6 + 28 × i.
const PaperRow kPaperRows[29] = {
    {9, 2100, 2970, "A4", "14", "A4 210 x 297 mm", 4720, 6776},
    {13, 1820, 2570, "B5", "25", "B5 182 x 257 mm", 4060, 5832},
    {12, 2570, 3640, "B4", "24", "B4 257 x 364 mm", 5832, 8360},
    {8, 2970, 4200, "A3", "13", "A3 297 x 420 mm", 6776, 9680},
    {11, 1480, 2100, "A5", "15", "A5 148 x 210 mm", 3256, 4720},
    {1, 2159, 2794, "LT", "30", "LT 8.5 x 11 in", 4860, 6360},
    {3, 2794, 4318, "B", "36", "B 11 x 17 in", 6360, 9960},
    {5, 2159, 3556, "LGL", "32", "LGL 8.5 x 14 in", 4860, 8160},
    {6, 1397, 2159, "HLT", "31", "HLT 5.5 x 8.5 in", 3060, 4860},
    {7, 1841, 2667, "EXE", "33", "EXE 7.25 x 10.5 in", 4110, 6060},
    {14, 2159, 3302, "GLG", "34", "GLG 8.5 x 13 in", 4860, 7560},
    {20, 1047, 2413, "C10", "81", "C10 4.125 x 9.5 in", 2234, 5460},
    {27, 1100, 2200, "DL", "90", "DL 110 x 220 mm", 2358, 4956},
    {28, 1620, 2290, "C5", "91", "C5 162 x 229 mm", 3586, 5168},
    {31, 1140, 1620, "C6", "92", "C6 114 x 162 mm", 2457, 3591},
    {37, 984, 1905, "MON", "80", "MON 3.875 x 7.5 in", 2084, 4260},
    {34, 1760, 2500, "IB5", "99", "IB5 176 x 250 mm", 3916, 5664},
    {66, 4200, 5940, "A2", "00", "A2 420 x 594 mm", 9200, 13000},
    {71, 2400, 3320, "", "", "Kaku2 240 x 332 mm", 5429, 7602},
    {72, 2160, 2770, "", "", "Kaku3 216 x 277 mm", 4862, 6303},
    {73, 1200, 2350, "", "", "Chou3 120 x 235 mm", 2594, 5311},
    {74, 900, 2050, "", "", "Chou4 90 x 205 mm", 1885, 4602},
    {513, 1000, 1480, "PC", "38", "Hagaki 100 x 148 mm", 2122, 3256},
    {515, 2032, 2667, "GLT", "35", "GLT 8 x 10.5 in", 4560, 6060},
    {516, 2100, 3300, "F4", "37", "F4 210 x 330 mm", 4720, 7556},
    {517, 3290, 4830, "A3PLUS", "72", "A3 Plus 329 x 483 mm", 7532, 11170},
    {518, 2100, 2970, "A4", "14", "Wide A4 210 x 297 mm", 4800, 6776},
    {519, 3280, 4530, "A3WIDE", "75", "A3 Wide 328 x 453 mm", 7508, 10460},
    {520, 2000, 1480, "", "", "Dbl Hagaki 200 x 148 mm", 4484, 3256},
};

TEST(PaperTable, EveryRowAsStored) {
  std::vector<uint8_t> b = QvTestResourceBytes(QvTestResourceModule(), kPaperType, 1025);
  // A 6-byte head plus 29 rows of 28 bytes: 6 + 812 = 818.
  ASSERT_EQ(b.size(), 818u);
  // The 32-bit row count at 0 is followed by the 16-bit value 600 at 4; rows start at 6.
  EXPECT_EQ(QvTestU32(b, 0), 29u);
  EXPECT_EQ(QvTestU16(b, 4), 600u);
  std::set<uint32_t> indexes;
  for (size_t i = 0; i < 29; ++i) {
    const PaperRow& r = kPaperRows[i];
    // Row layout: id at 0, width 2, length 4, short name 6 to 12, parameter 13 to 17, name index
    // 18, print width 20, print length 24.
    size_t o = 6 + 28 * i;
    SCOPED_TRACE(r.name);
    EXPECT_EQ(QvTestU16(b, o), r.id);
    EXPECT_EQ(QvTestU16(b, o + 2), r.width);
    EXPECT_EQ(QvTestU16(b, o + 4), r.length);
    EXPECT_EQ(QvTestText(b, o + 6, 7), r.shortName);
    EXPECT_EQ(QvTestText(b, o + 13, 5), r.param);
    uint32_t index = QvTestU16(b, o + 18);
    EXPECT_EQ(Str(10000 + index), r.name);
    // Indexes 0 and 18 hold "No Assignment" and "User Defined Size", checked after the loop, so a
    // row using either would show the wrong name.
    EXPECT_TRUE(index != 0 && index != 18) << "the name index collides with a fixed string";
    // No two rows may share a name index.
    EXPECT_TRUE(indexes.insert(index).second);
    EXPECT_EQ(QvTestU32(b, o + 20), r.printWidth);
    EXPECT_EQ(QvTestU32(b, o + 24), r.printLength);
  }
  EXPECT_EQ(Str(10000), "No Assignment");
  EXPECT_EQ(Str(10018), "User Defined Size");
}

// Every paper of every model's list is in the paper table, but the user-defined size.
TEST(PaperTable, HoldsEveryModelPaper) {
  for (int m = 1; m <= 4; ++m) {
    std::vector<uint8_t> b = Model(m);
    uint32_t n = QvTestU16(b, 104), w = QvTestU16(b, 106);
    // i + 1 < n skips the last entry, which is paper 256 and has no row in the table.
    for (uint32_t i = 0; i + 1 < n; ++i) {
      uint32_t id = Word(b, w + 2 * i);
      bool found = false;
      for (const PaperRow& r : kPaperRows) found |= r.id == id;
      EXPECT_TRUE(found) << "model " << m << " paper " << id;
    }
  }
}

// ---- Default device modes

struct PrivField {
  // px is the offset within the private part, which starts at byte 224 of the resource; width
  // picks a 16-bit or 32-bit read.
  uint32_t px, width;  // width 2 or 4
  uint32_t value;
};
// Expected private values, the same for all four models; px1066 is left out because it differs on
// model 4 and is checked separately.
constexpr PrivField kPrivate[] = {
    {0, 2, 0x00C1}, {2, 2, 1},    {4, 4, 1},     {8, 2, 2100},     {10, 2, 2970}, {12, 2, 2},    {14, 2, 0},
    {16, 2, 0},     {18, 2, 0},   {20, 2, 3},    {22, 2, 2},       {24, 2, 24},   {26, 2, 0},    {28, 2, 0},
    {30, 2, 10000}, {32, 2, 10000}, {34, 2, 10000}, {36, 2, 0},    {38, 2, 10000}, {40, 2, 0},   {42, 2, 0},
    {44, 2, 0},     {46, 2, 0},   {48, 2, 2},    {50, 2, 3},       {52, 4, 100},  {56, 4, 100},  {60, 2, 9},
    {128, 4, 0},    {132, 4, 0},  {136, 2, 1},   {138, 2, 0},      {140, 2, 3},   {404, 4, 0},   {408, 2, 0xFFFF},
    {410, 2, 2},    {412, 2, 0},  {414, 2, 0},   {416, 2, 0},      {418, 2, 1},   {420, 2, 1},   {422, 2, 3},
    {684, 2, 23},   {686, 2, 0},  {688, 4, 0},   {692, 2, 20},     {694, 2, 25},  {696, 2, 0},   {698, 2, 50},
    {700, 2, 0},    {702, 2, 0},  {964, 4, 123456789}, {1032, 2, 0}, {1034, 2, 0}, {1036, 2, 0},  {1038, 2, 0},
    {1040, 2, 0},   {1042, 2, 0}, {1044, 4, 0},  {1048, 4, 0},     {1052, 2, 1},  {1054, 2, 4},  {1056, 2, 1},
    {1058, 2, 0},   {1060, 2, 0}, {1062, 2, 0},  {1064, 2, 1},     {1068, 2, 1},  {1070, 2, 0},  {1072, 4, 0},
};

TEST(DefaultDevmodes, PublicAndPrivateDefaults) {
  for (int m = 1; m <= 4; ++m) {
    SCOPED_TRACE("model " + std::to_string(m));
    std::vector<uint8_t> b = QvTestResourceBytes(QvTestResourceModule(), kDevmodeType, m);
    // The two 16-bit words at 0 and 2 precede the public device mode at byte 4.
    ASSERT_EQ(b.size(), 1330u);
    EXPECT_EQ(QvTestU16(b, 0), 4u);
    EXPECT_EQ(QvTestU16(b, 2), 222u);
    const size_t d = 4;  // the public part
    std::string name = "Kalvo VRL-A" + std::to_string(m) + " Advanced";
    // The device name is 32 wide characters, so it fills bytes 4 to 67; the next test skips that
    // range.
    EXPECT_EQ(QvTestWideText(b, d + 0, 32), name);
    // In the DEVMODEW layout these are the spec version, driver version, size 220 and driver-extra
    // 1096, followed by the 32-bit field mask.
    EXPECT_EQ(QvTestU16(b, d + 64), 0x401u);
    EXPECT_EQ(QvTestU16(b, d + 66), 0x20Au);
    EXPECT_EQ(QvTestU16(b, d + 68), 220u);
    EXPECT_EQ(QvTestU16(b, d + 70), 1096u);
    EXPECT_EQ(QvTestU32(b, d + 72), 0x10303u);
    // Read signed because of -4. The values tie to other tables: paper 9 is the A4 row whose 2970
    // × 2100 is at 80 and 82, source 7 is Auto Selection, and -4 is the first resolution code.
    const std::pair<size_t, int> pub[] = {{76, 1},   {78, 9},  {80, 2970}, {82, 2100}, {84, 100}, {86, 1},
                                          {88, 7},   {90, -4}, {92, 1},    {94, 1},    {96, 600}, {98, 1},
                                          {100, 0}};
    for (const auto& f : pub) EXPECT_EQ(QvTestS16(b, d + f.first), f.second) << "public offset " << f.first;
    EXPECT_EQ(QvTestWideText(b, d + 102, 32), "A4 210 x 297 mm");
    EXPECT_EQ(QvTestU16(b, d + 166), 600u);
    EXPECT_EQ(QvTestU32(b, d + 168), 1u);   // dmBitsPerPel
    EXPECT_EQ(QvTestU32(b, d + 172), 0u);
    EXPECT_EQ(QvTestU32(b, d + 176), 0u);
    EXPECT_EQ(QvTestU32(b, d + 180), 1u);   // dmDisplayFlags
    // The remaining public bytes up to the size of 220 must be zero.
    for (size_t k = 184; k < 220; ++k) EXPECT_EQ(b[d + k], 0) << "public byte " << k;

    // 4 + 220: the private part follows the public part directly.
    const size_t p = 224;  // the private part
    for (const PrivField& f : kPrivate)
      EXPECT_EQ(f.width == 4 ? QvTestU32(b, p + f.px) : QvTestU16(b, p + f.px), f.value) << "px" << f.px;
    // The one private value besides the names that differs by model: 2 on model 4, 1 otherwise.
    EXPECT_EQ(QvTestU16(b, p + 1066), m == 4 ? 2u : 1u);
    EXPECT_EQ(QvTestWideText(b, p + 62, 33), "A4 210 x 297 mm");
    EXPECT_EQ(QvTestText(b, p + 424, 260), "Confidential");
    EXPECT_EQ(QvTestText(b, p + 142, 262), "");
    EXPECT_EQ(QvTestText(b, p + 704, 260), "");
    EXPECT_EQ(QvTestWideText(b, p + 968, 32), name);
    EXPECT_EQ(QvTestText(b, p + 1076, 30), "DLLName32=QVPROP40.DLL");
  }
}

// The four default device modes differ only in the names, and model 4 also in px1066.
TEST(DefaultDevmodes, DifferOnlyInNamesAndThePathMethod) {
  std::vector<uint8_t> first = QvTestResourceBytes(QvTestResourceModule(), kDevmodeType, 1);
  for (int m = 2; m <= 4; ++m) {
    std::vector<uint8_t> b = QvTestResourceBytes(QvTestResourceModule(), kDevmodeType, m);
    ASSERT_EQ(b.size(), first.size());
    for (size_t k = 0; k < b.size(); ++k) {
      // The names are the public device name at bytes 4 to 67 and the private wide name at px968,
      // 32 wide characters (64 bytes).
      bool inName = (k >= 4 && k < 4 + 64) || (k >= 224 + 968 && k < 224 + 1032);
      // The two bytes of px1066, skipped only for model 4.
      bool inPath = k >= 224 + 1066 && k < 224 + 1068;
      if (!inName && !(inPath && m == 4)) {
        EXPECT_EQ(b[k], first[k]) << "model " << m << " byte " << k;
      }
    }
  }
}

// ---- Default properties

TEST(DefaultProperties, StoredVersionModelIdMemoryAndPanel) {
  // The id stored at byte 2 is 1 for model 1 and 2 for models 2 to 4, not the model number.
  const uint32_t storedIds[4] = {1, 2, 2, 2};
  for (int m = 1; m <= 4; ++m) {
    SCOPED_TRACE("model " + std::to_string(m));
    std::vector<uint8_t> b = QvTestResourceBytes(QvTestResourceModule(), kPropType, m);
    ASSERT_EQ(b.size(), 892u);
    EXPECT_EQ(QvTestU16(b, 0), 522u);
    EXPECT_EQ(QvTestU16(b, 2), storedIds[m - 1]);
    EXPECT_EQ(QvTestU16(b, 16), 1u);                      // font-card slots
    // Both 32-bit values at 20 and 24 must equal the default memory in the model record's header
    // at 136.
    EXPECT_EQ(QvTestU32(b, 20), QvTestU32(Model(m), 136));  // the model's default memory
    EXPECT_EQ(QvTestU32(b, 24), QvTestU32(Model(m), 136));
    // The stored source count is the three standard sources plus the model's optional count from
    // 112: 4 for models 1 to 3, 5 for model 4.
    EXPECT_EQ(QvTestU16(b, 52), 3 + QvTestU16(Model(m), 112));
    EXPECT_EQ(QvTestU16(b, 54), 0u);
    EXPECT_EQ(QvTestU16(b, 736), 0u);
    // Panel defaults: all 0 but tray paper size 9, time-out 60, bidirectional 1.
    for (size_t k = 792; k < 888; ++k) {
      if (k == 858 || k == 860 || k == 864) continue;
      if ((k == 859 || k == 861 || k == 865)) continue;
      EXPECT_EQ(b[k], 0) << "panel byte " << k - 792;
    }
    EXPECT_EQ(QvTestU16(b, 858), 9u);
    EXPECT_EQ(QvTestU16(b, 860), 60u);
    EXPECT_EQ(QvTestU16(b, 864), 1u);
    EXPECT_EQ(QvTestU16(b, 888), 1u);
  }
}

// ---- Font substitution pairs

TEST(FontSubst, SeventeenPairsAsStored) {
  // Resource 1026 holds a 16-bit pair count followed by NUL-terminated names, each real font name
  // followed by its substitute.
  std::vector<uint8_t> b = QvTestResourceBytes(QvTestResourceModule(), kSubstType, 1026);
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(QvTestU16(b, 0), 17u);
  const char* pairs[17][2] = {{"Arial", "Swiss721 SWM"},
                              {"Courier New", "Courier SWC"},
                              {"Symbol", "Symbol Set SWA"},
                              {"Times New Roman", "Dutch801 SWM"},
                              {"Wingdings", "MoreWingBats SWM"},
                              {"CG Times", "Dutch801 SWC"},
                              {"CG Omega", "Zapf Humanist 601"},
                              {"Clarendon Condensed", "Clarendon Condensed SWC"},
                              {"Coronet", "Ribbon 131 SWC"},
                              {"Univers", "Swiss 742 SWC"},
                              {"Univers Condensed", "Swiss 742 Condensed"},
                              {"Antique Olive", "Incised 901 SWC"},
                              {"Garamond", "Original Garamond"},
                              {"Marigold", "Audrey Two SWC"},
                              {"Albertus Medium", "Flareserif 821"},
                              {"Albertus Extra Bold", "Flareserif 821 Extra Bold"},
                              {"Letter Gothic", "Letter Gothic SWC"}};
  // Names start right after the count word.
  size_t pos = 2;
  for (const auto& p : pairs)
    for (const char* name : p) {
      // The length bound keeps the text read inside the resource.
      EXPECT_EQ(QvTestText(b, pos, b.size() - pos), name);
      // Moves past the name and its NUL: "Arial" takes 6 bytes, so the first substitute starts at
      // 8.
      pos += std::strlen(name) + 1;
      // ASSERT before b[pos - 1] is read, so a truncated resource stops the test.
      ASSERT_LE(pos, b.size());
      EXPECT_EQ(b[pos - 1], 0);
    }
  // No bytes may follow the last name.
  EXPECT_EQ(pos, b.size());
  // No second substitution resource exists under id 1027.
  EXPECT_TRUE(QvTestResourceBytes(QvTestResourceModule(), kSubstType, 1027).empty());
}

// ---- String ids

TEST(Strings, ResourceStringsLieInTheShippedRange) {
  // The barcode family names (500 to 525) are read without a language offset.
  for (uint32_t i = 0; i < qvResourceCount; ++i)
    if (qvResources[i].type == 6 && (qvResources[i].id < 500 || qvResources[i].id > 525)) {
      // Outside the barcode names, each type-6 entry must lie in 10000 to 19999, the range that
      // holds the 10000-based name indexes read above.
      EXPECT_GE(qvResources[i].id, 10000u);
      EXPECT_LT(qvResources[i].id, 20000u);
    }
}
}  // namespace
