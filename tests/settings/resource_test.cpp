// The resource loader, the model lookup and lists, strings, the paper-table queries and the
// calculations on model data.
#include <gtest/gtest.h>

#include <string>

#include "settings/helpers.h"
#include "settings/settings.h"
#include "settings/sysdep.h"
#include "tests/support/resmodule.h"

namespace {
HMODULE Res() { return QvTestResourceModule(); }

// Reads up to the terminator and shows any character above 127 as '?', enough for comparing ASCII
// text.
std::string Ascii(const WCHAR* w) {
  std::string s;
  for (; *w; ++w) s.push_back(*w < 128 ? (char)*w : '?');
  return s;
}

// Restores allocation and language settings whatever a test did.
class Settings : public ::testing::Test {
 protected:
  void TearDown() override {
    // -1 switches the injected allocation failure off.
    QvPlatformFailAllocAfter(-1);
    QvPlatformSetUserLangID(0x0409);
  }
};

// ---- Loader

TEST_F(Settings, GetResourceCopiesExactlyTheResource) {
  // Each model's copy has the resource's size and bytes, in a block of exactly that size.
  for (WORD id = 1; id <= 4; ++id) {
    DWORD size = 0;
    auto* block = (BYTE*)QVGetResource(Res(), id, QV_RT_MODEL, &size);
    ASSERT_NE(block, nullptr);
    std::vector<uint8_t> want = QvTestResourceBytes(Res(), QV_RT_MODEL, id);
    EXPECT_EQ(size, want.size());
    EXPECT_EQ(GlobalSize(block), want.size());
    EXPECT_EQ(std::vector<uint8_t>(block, block + size), want);
    QvSysFree(block);
  }
  // The size argument may be left out.
  PVOID block = QVGetResource(Res(), QV_ID_PAPER, QV_RT_PAPER);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), sizeof(PaperResource));
  QvSysFree(block);
}

TEST_F(Settings, GetResourceOfAWrongTypeOrIdIsNull) {
  const struct {
    WORD id, type;
  } cases[] = {{5, QV_RT_MODEL},       {0, QV_RT_MODEL},      {1, QV_RT_PAPER},   {1025, QV_RT_MODEL},
               {1027, QV_RT_FONTSUBST}, {1, QV_RT_FONTSUBST}, {5, QV_RT_DEFDEVMODE}, {1, 600}};
  for (const auto& c : cases) {
    // Each wrong pair gives null and sets size to 0, which is why size starts at 99.
    DWORD size = 99;
    EXPECT_EQ(QVGetResource(Res(), c.id, c.type, &size), nullptr) << c.type << "/" << c.id;
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(QVGetResource(nullptr, 1, QV_RT_MODEL), nullptr);
}

TEST_F(Settings, GetResourceEmptyOrUnallocatableIsNull) {
  QvTestImageModule img;
  // An empty resource gives null.
  img.Add(QV_RT_MODEL, 1, {});
  HMODULE m = img.Load("QVEMPTYRES.DLL");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(QVGetResource(m, 1, QV_RT_MODEL), nullptr);

  // 0 makes the next allocation fail, so the raw and typed loaders all return null.
  QvPlatformFailAllocAfter(0);
  DWORD size = 99;
  EXPECT_EQ(QVGetResource(Res(), 1, QV_RT_MODEL, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(QVGetModelRecord(Res(), 1, &size), nullptr);
  EXPECT_EQ(QVGetPaperResource(Res()), nullptr);
}

TEST_F(Settings, TypedLoadersRejectRecordsShorterThanTheirFixedPart) {
  QvTestImageModule img;
  // A model record needs at least 192 bytes: 191 fails, 192 loads; an 817-byte paper table fails
  // too.
  img.Add(QV_RT_MODEL, 1, std::vector<uint8_t>(191, 0));
  img.Add(QV_RT_MODEL, 2, std::vector<uint8_t>(192, 0));
  img.Add(QV_RT_PAPER, QV_ID_PAPER, std::vector<uint8_t>(817, 0));
  HMODULE m = img.Load("QVSHORTRES.DLL");
  DWORD size = 99;
  EXPECT_EQ(QVGetModelRecord(m, 1, &size), nullptr);
  EXPECT_EQ(size, 0u);
  ModelRecord* rec = QVGetModelRecord(m, 2, &size);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(size, 192u);
  QvSysFree(rec);
  EXPECT_EQ(QVGetPaperResource(m), nullptr);

  PaperResource* paper = QVGetPaperResource(Res());
  ASSERT_NE(paper, nullptr);
  // The shipped paper table has 29 rows.
  EXPECT_EQ(paper->dwCount, 29u);
  QvSysFree(paper);
}

// ---- Model lookup

TEST_F(Settings, PrinterIdByModelName) {
  // Matching is exact: another case, a missing suffix, a trailing space or an unknown name all
  // give -1.
  const std::pair<const char*, LONG> cases[] = {
      {"Kalvo VRL-A1 Advanced", 1},  {"Kalvo VRL-A2 Advanced", 2},  {"Kalvo VRL-A3 Advanced", 3},
      {"Kalvo VRL-A4 Advanced", 4},  {"Kalvo VRL-A5 Advanced", -1}, {"kalvo vrl-a1 advanced", -1},
      {"Kalvo VRL-A1", -1},          {"Kalvo VRL-A1 Advanced ", -1}, {"", -1},
      {"Kalvo VRL-A1 Advanced with a name longer than the field", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(QVGetPrinterID(Res(), c.first), c.second) << c.first;
  EXPECT_EQ(QVGetPrinterID(Res(), nullptr), -1);
  EXPECT_EQ(QVGetPrinterID(nullptr, "Kalvo VRL-A1 Advanced"), -1);
}

// Record bytes with a model name at offset 4.
std::vector<uint8_t> NamedRecord(const char* name, size_t size) {
  std::vector<uint8_t> b(size, 0);
  for (size_t k = 0; name[k] && 4 + k < size; ++k) b[4 + k] = (uint8_t)name[k];
  return b;
}

// Ids up to 51 are searched, 52 is not. The 7-byte Cut is passed over because its name would run
// past the end, yet 8 bytes suffice here, far below the 192 a model record needs; of the Twins the
// lower id wins.
TEST_F(Settings, PrinterIdSearchesIdsOneTo51AndNeverPastARecord) {
  QvTestImageModule img;
  img.Add(QV_RT_MODEL, 51, NamedRecord("Last", 192));
  img.Add(QV_RT_MODEL, 52, NamedRecord("Beyond", 192));
  img.Add(QV_RT_MODEL, 7, NamedRecord("Cut", 7));       // the name's terminator lies outside
  img.Add(QV_RT_MODEL, 8, NamedRecord("Cut", 8));
  img.Add(QV_RT_MODEL, 9, NamedRecord("Twin", 192));
  img.Add(QV_RT_MODEL, 10, NamedRecord("Twin", 192));
  HMODULE m = img.Load("QVNAMESRES.DLL");
  EXPECT_EQ(QVGetPrinterID(m, "Last"), 51);
  EXPECT_EQ(QVGetPrinterID(m, "Beyond"), -1);
  EXPECT_EQ(QVGetPrinterID(m, "Cut"), 8);
  EXPECT_EQ(QVGetPrinterID(m, "Twin"), 9);
}

// ---- Languages and strings

TEST_F(Settings, LanguageTableHoldsOnlyTheNeutralRow) {
  // Row 0 is the neutral language and row 1 ends the table with -1.
  EXPECT_EQ(QVTableLangID[0].sPrimary, 0);
  EXPECT_EQ(QVTableLangID[0].sSub, 0);
  EXPECT_EQ(QVTableLangID[1].sPrimary, -1);
  EXPECT_EQ(QVTableLangID[1].sSub, -1);
  // Only languages whose primary part is neutral, as in 0x0000 and 0x0400, are supported; English,
  // Japanese, German and Chinese are not.
  const std::pair<WORD, BOOL> cases[] = {{0x0409, 0}, {0x0411, 0}, {0x0407, 0}, {0x0804, 0}, {0x0000, 1}, {0x0400, 1}};
  for (const auto& c : cases) {
    QvPlatformSetUserLangID(c.first);
    EXPECT_EQ(QVLangIsSupport(), c.second) << std::hex << c.first;
    EXPECT_EQ(QVLangIsSupportString(), c.second) << std::hex << c.first;
  }
}

TEST_F(Settings, LoadStringAddsTheLanguageOffset) {
  WCHAR buf[64];
  // The returned count excludes the terminator: 13 for "No Assignment".
  EXPECT_EQ(QVLoadString(Res(), QV_IDS_NO_ASSIGNMENT, buf, 64, TRUE), 13);
  EXPECT_EQ(Ascii(buf), "No Assignment");
  EXPECT_EQ(QVLoadString(Res(), QV_IDS_USER_DEFINED_SIZE, buf, 64, TRUE), 17);
  EXPECT_EQ(Ascii(buf), "User Defined Size");
  // The local-language range does not ship.
  EXPECT_EQ(QVLoadString(Res(), QV_IDS_NO_ASSIGNMENT, buf, 64, FALSE), 0);
  // Cut to the buffer, terminated.
  EXPECT_EQ(QVLoadString(Res(), QV_IDS_NO_ASSIGNMENT, buf, 5, TRUE), 4);
  EXPECT_EQ(Ascii(buf), "No A");
  // A null buffer or zero length gives 0.
  EXPECT_EQ(QVLoadString(Res(), 0, nullptr, 64, TRUE), 0);
  EXPECT_EQ(QVLoadString(Res(), 0, buf, 0, TRUE), 0);
  // The common string is loaded by its own id.
  EXPECT_EQ(QVLoadComString(Res(), 10018, buf, 64), 17);
  EXPECT_EQ(Ascii(buf), "User Defined Size");
  EXPECT_EQ(QVLoadComString(Res(), 18, buf, 64), 0);
  EXPECT_EQ(QVLoadComString(Res(), 10018, nullptr, 64), 0);
  EXPECT_EQ(QVLoadComString(Res(), 10018, buf, 0), 0);
}

// ---- Paper table

class Paper : public Settings {
 protected:
  // Each paper test loads its own table, freed before the base TearDown, so
  // RowCountIsBoundedByTheTable may damage it freely.
  void SetUp() override {
    paper = QVGetPaperResource(Res());
    ASSERT_NE(paper, nullptr);
  }
  void TearDown() override {
    QvSysFree(paper);
    Settings::TearDown();
  }
  PaperResource* paper = nullptr;
};

TEST_F(Paper, MMSize) {
  WORD w = 0, l = 0;
  // Sizes are in tenths of a millimetre: A4 is 2100 by 2970.
  EXPECT_TRUE(QVGetPaperMMSize(9, paper, &w, &l));
  EXPECT_EQ(w, 2100);
  EXPECT_EQ(l, 2970);
  // Size 520 has a width of 2000 above a length of 1480; either out pointer may be null.
  EXPECT_TRUE(QVGetPaperMMSize(520, paper, &w, &l));
  EXPECT_EQ(w, 2000);
  EXPECT_EQ(l, 1480);
  EXPECT_TRUE(QVGetPaperMMSize(37, paper, nullptr, &l));
  EXPECT_EQ(l, 1905);
  // Ids 2 and 256 are not in the table.
  EXPECT_FALSE(QVGetPaperMMSize(2, paper, &w, &l));
  EXPECT_FALSE(QVGetPaperMMSize(256, paper, &w, &l));
  EXPECT_FALSE(QVGetPaperMMSize(9, nullptr, &w, &l));
}

TEST_F(Paper, SelectCommandGivesTheShortNameOrTheParameter) {
  const struct {
    WORD id;
    const char *shortName, *param;
  } cases[] = {{9, "A4", "14"}, {518, "A4", "14"}, {517, "A3PLUS", "72"}, {66, "A2", "00"}, {71, "", ""}};
  // Mode 1 gives the short name and 0 the parameter, with len set to the length written; Wide A4
  // (518) shares A4's pair and 71 has neither.
  for (const auto& c : cases) {
    CHAR text[8];
    WORD len = 99;
    // Filled with 'x' so a missing terminator fails EXPECT_STREQ.
    std::memset(text, 'x', sizeof(text));
    EXPECT_TRUE(QVGetPaperSelectCommand(c.id, paper, text, &len, 1));
    EXPECT_STREQ(text, c.shortName);
    EXPECT_EQ(len, std::strlen(c.shortName));
    EXPECT_TRUE(QVGetPaperSelectCommand(c.id, paper, text, &len, 0));
    EXPECT_STREQ(text, c.param);
    EXPECT_EQ(len, std::strlen(c.param));
  }
  CHAR text[8];
  WORD len = 0;
  EXPECT_FALSE(QVGetPaperSelectCommand(2, paper, text, &len, 1));
  EXPECT_FALSE(QVGetPaperSelectCommand(9, nullptr, text, &len, 1));
  EXPECT_FALSE(QVGetPaperSelectCommand(9, paper, nullptr, &len, 1));
  EXPECT_FALSE(QVGetPaperSelectCommand(9, paper, text, nullptr, 1));
}

TEST_F(Paper, NameString) {
  WCHAR buf[64];
  EXPECT_TRUE(QVGetPaperNameString(Res(), 518, paper, buf, 64, TRUE));
  EXPECT_EQ(Ascii(buf), "Wide A4 210 x 297 mm");
  EXPECT_TRUE(QVGetPaperNameString(Res(), 9, paper, buf, 64, TRUE));
  EXPECT_EQ(Ascii(buf), "A4 210 x 297 mm");
  EXPECT_FALSE(QVGetPaperNameString(Res(), 2, paper, buf, 64, TRUE));
}

TEST_F(Paper, ImageSizeScalesByWholeSteps) {
  DWORD w = 0, h = 0;
  // Only 600 and 300 dpi are accepted; the 300 dpi size is the 600 dpi one halved, 4720 to 2360.
  EXPECT_TRUE(QVGetPaperImageSize(9, paper, &w, &h, 600));
  EXPECT_EQ(w, 4720u);
  EXPECT_EQ(h, 6776u);
  EXPECT_TRUE(QVGetPaperImageSize(9, paper, &w, &h, 300));
  EXPECT_EQ(w, 2360u);
  EXPECT_EQ(h, 3388u);
  EXPECT_TRUE(QVGetPaperImageSize(31, paper, &w, &h, 300));  // odd values round down
  EXPECT_EQ(w, 1228u);
  EXPECT_EQ(h, 1795u);
  // Wide A4 shares A4's short name and parameter but prints wider.
  EXPECT_TRUE(QVGetPaperImageSize(518, paper, &w, &h, 600));
  // Wide A4 is 80 dots wider than A4 at 600 dpi with the same height.
  EXPECT_EQ(w, 4800u);
  EXPECT_EQ(h, 6776u);
  for (LONG dpi : {1200, 601, 0, -300}) EXPECT_FALSE(QVGetPaperImageSize(9, paper, &w, &h, dpi)) << dpi;
  EXPECT_FALSE(QVGetPaperImageSize(2, paper, &w, &h, 600));
}

TEST_F(Paper, ChangePaperSelectCommandFindsTheFirstRowOfTheCode) {
  // Each code maps to the first row carrying it: 14 gives A4 (9), not Wide A4 (518); the unknown
  // codes 255 and 1 give 0.
  const std::pair<BYTE, WORD> cases[] = {{0, 66},  {14, 9},  {13, 8},   {72, 517}, {75, 519},
                                         {38, 513}, {99, 34}, {255, 0}, {1, 0}};
  CHAR scratch[5];
  for (const auto& c : cases) EXPECT_EQ(QVChangePaperSelectCommand(c.first, paper, scratch), c.second) << (int)c.first;
  EXPECT_EQ(QVChangePaperSelectCommand(14, nullptr, scratch), 0);
}

TEST_F(Paper, RowCountIsBoundedByTheTable) {
  paper->dwCount = 1000;  // a damaged count reads only the rows the table holds
  WORD w = 0;
  EXPECT_TRUE(QVGetPaperMMSize(520, paper, &w, nullptr));
  // The scratch buffer may be null.
  EXPECT_EQ(QVChangePaperSelectCommand(255, paper, nullptr), 0);
  // With one row left, size 13 lies past it.
  paper->dwCount = 1;
  EXPECT_FALSE(QVGetPaperMMSize(13, paper, &w, nullptr));
}

// ---- Calculations

TEST_F(Settings, UpRatio) {
  // A4, 5 mm margins: two-up 69 (69 and 69), four-up 47 (47 and 48).
  EXPECT_EQ(QVGetUpRatio(1, 2100, 2970, 50, 50, 50, 50, 2), 69);
  // The first argument, 1 or 2, gives the same result here.
  EXPECT_EQ(QVGetUpRatio(2, 2100, 2970, 50, 50, 50, 50, 2), 69);
  EXPECT_EQ(QVGetUpRatio(1, 2100, 2970, 50, 50, 50, 50, 4), 47);
  // Without margins: two-up min(70, 70), four-up 50.
  EXPECT_EQ(QVGetUpRatio(1, 2100, 2970, 0, 0, 0, 0, 2), 70);
  EXPECT_EQ(QVGetUpRatio(1, 2100, 2970, 0, 0, 0, 0, 4), 50);
  // Only two and four pages reduce; any other count gives 100.
  for (LONG pages : {0, 1, 3, 6}) EXPECT_EQ(QVGetUpRatio(1, 2100, 2970, 50, 50, 50, 50, pages), 100);
  // No room inside the margins: no reduction, no division by zero.
  EXPECT_EQ(QVGetUpRatio(1, 100, 2970, 50, 50, 50, 50, 2), 100);
  EXPECT_EQ(QVGetUpRatio(1, 2100, 0, 0, 0, 0, 0, 4), 100);
}

TEST_F(Settings, HalftoneCellSize) {
  const struct {
    LONG x, y, size;
  } cases[] = {{2400, 2400, 15}, {2399, 4000, 13}, {1800, 1800, 13}, {1200, 1200, 11}, {1199, 1200, 9},
               {900, 900, 9},    {600, 600, 7},    {400, 400, 7},    {399, 600, 5},    {600, 300, 5},
               {180, 180, 5},    {179, 180, 3},    {0, 0, 3}};
  for (const auto& c : cases) {
    // The smaller resolution chooses the size: 2399 by 4000 gives 13 like 1800, and 600 by 300
    // gives 5 like 300; the TRUE form is two less in every case.
    EXPECT_EQ(PickDefaultHTPatSize(c.x, c.y, FALSE), c.size) << c.x << "x" << c.y;
    EXPECT_EQ(PickDefaultHTPatSize(c.x, c.y, TRUE), c.size - 2) << c.x << "x" << c.y;
  }
}

// ---- Font substitution

TEST_F(Settings, DefaultSubstTableOfTheShippedPairs) {
  // Ids 1026 and 1 give the same shipped table.
  for (WORD id : {(WORD)1026, (WORD)1}) {
    DWORD count = 0;
    TTSubstEntry* t = QVGetDefaultSubstTable(Res(), nullptr, id, &count);
    ASSERT_NE(t, nullptr) << id;
    // 17 entries of 128 bytes each, two 32-character names per entry.
    ASSERT_EQ(count, 17u);
    EXPECT_EQ(GlobalSize(t), 17u * 128);
    EXPECT_EQ(Ascii(t[0].szTrueType), "Arial");
    EXPECT_EQ(Ascii(t[0].szDevice), "Swiss721 SWM");
    EXPECT_EQ(Ascii(t[15].szTrueType), "Albertus Extra Bold");
    EXPECT_EQ(Ascii(t[15].szDevice), "Flareserif 821 Extra Bold");
    EXPECT_EQ(Ascii(t[16].szTrueType), "Letter Gothic");
    EXPECT_EQ(Ascii(t[16].szDevice), "Letter Gothic SWC");
    // The rest of each name field is zero.
    for (DWORD i = 0; i < count; ++i)
      for (size_t k = std::char_traits<char16_t>::length(t[i].szDevice); k < 32; ++k) EXPECT_EQ(t[i].szDevice[k], 0);
    QvSysFree(t);
  }
  for (WORD id : {(WORD)2, (WORD)0, (WORD)1027}) {
    // Other ids give null and a count of 0.
    DWORD count = 99;
    EXPECT_EQ(QVGetDefaultSubstTable(Res(), nullptr, id, &count), nullptr) << id;
    EXPECT_EQ(count, 0u);
  }
}

TEST_F(Settings, DefaultSubstTableFailsWholeOnAFailedAllocation) {
  for (int n : {0, 1}) {  // the resource copy, then the table
    QvPlatformFailAllocAfter(n);
    DWORD count = 99;
    EXPECT_EQ(QVGetDefaultSubstTable(Res(), nullptr, 1026, &count), nullptr) << n;
    // Either failure gives null and a count of 0, not a partial table.
    EXPECT_EQ(count, 0u);
    // Switched off before the next round, so only the intended allocation fails.
    QvPlatformFailAllocAfter(-1);
  }
}

// A little-endian pair count followed by zero-terminated names, two per pair; terminateLast false
// drops the final zero when there is at least one name.
std::vector<uint8_t> SubstBytes(uint16_t count, std::initializer_list<std::string> names, bool terminateLast = true) {
  std::vector<uint8_t> b = {(uint8_t)count, (uint8_t)(count >> 8)};
  for (const std::string& n : names) {
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(0);
  }
  if (!terminateLast && b.size() > 2) b.pop_back();
  return b;
}

TEST_F(Settings, DefaultSubstTableFromDamagedPairs) {
  const struct {
    std::vector<uint8_t> bytes;
    DWORD count;  // 0: NULL
  } cases[] = {
      {SubstBytes(2, {"A", "B", "C", "D"}), 2},
      {SubstBytes(3, {"A", "B", "C", "D"}), 0},          // fewer pairs than the count
      {SubstBytes(2, {"A", "B", "C", "D"}, false), 0},   // the last name runs off the end
      {SubstBytes(0, {}), 0},                             // no pairs
      {{1}, 0},                                           // no whole count
      {SubstBytes(1, {std::string(31, 'x'), "B"}), 1},    // the longest name that fits
      {SubstBytes(1, {std::string(32, 'x'), "B"}), 0},    // too long for an entry
      {SubstBytes(1, {"", "B"}), 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case loads its own module under its own file name.
    QvTestImageModule one;
    one.Add(QV_RT_FONTSUBST, QV_ID_FONTSUBST, cases[i].bytes);
    HMODULE m = one.Load(("QVSUBST" + std::to_string(i) + ".DLL").c_str());
    ASSERT_NE(m, nullptr);
    DWORD count = 99;
    TTSubstEntry* t = QVGetDefaultSubstTable(m, nullptr, 1026, &count);
    // A count of 0 marks the cases expected to give null.
    EXPECT_EQ(t != nullptr, cases[i].count != 0) << "case " << i;
    EXPECT_EQ(count, cases[i].count) << "case " << i;
    // The 31-character name keeps its terminator in the last of the 32 places.
    if (t && i == 5) {
      EXPECT_EQ(Ascii(t[0].szTrueType), std::string(31, 'x'));
      EXPECT_EQ(t[0].szTrueType[31], 0);
    }
    QvSysFree(t);
  }
}

// ---- Model lists

class Model : public Settings {
 protected:
  void Load(WORD id) {
    // Frees the previous record first, so a test can load models one after another.
    QvSysFree(rec);
    rec = QVGetModelRecord(Res(), id, &size);
    ASSERT_NE(rec, nullptr);
  }
  void TearDown() override {
    QvSysFree(rec);
    Settings::TearDown();
  }
  ModelRecord* rec = nullptr;
  DWORD size = 0;
};

TEST_F(Model, ListCountsOfEveryModel) {
  const struct {
    ModelListId list;
    UINT count[4];
  } cases[] = {
      {MODEL_LIST_RESOLUTION, {4, 4, 4, 4}}, {MODEL_LIST_FONTCARD, {0, 0, 0, 0}},
      {MODEL_LIST_PAPER, {23, 23, 22, 22}},  {MODEL_LIST_STDSOURCE, {3, 3, 3, 3}},
      {MODEL_LIST_OPTSOURCE, {1, 1, 1, 2}},  {MODEL_LIST_OPTSOURCEUNIT, {0, 0, 0, 0}},
      {MODEL_LIST_STDTRAY, {0, 1, 0, 0}},    {MODEL_LIST_OPTTRAY, {0, 1, 0, 0}},
      {MODEL_LIST_OPTOUTPUTUNIT, {0, 0, 0, 0}}, {MODEL_LIST_MULTIBIN, {0, 0, 0, 0}},
      {MODEL_LIST_MEMORY, {5, 5, 5, 7}},     {MODEL_LIST_LEVEL, {3, 3, 3, 3}},
      {MODEL_LIST_PAPERKIND, {3, 3, 3, 2}},  {MODEL_LIST_PAPERTYPE, {0, 0, 0, 9}},
  };
  for (WORD id = 1; id <= 4; ++id) {
    Load(id);
    for (const auto& c : cases) {
      // For each list the last entry exists and the one at the count is null.
      EXPECT_EQ(QVModelListCount(rec, size, c.list), c.count[id - 1]) << "model " << id << " list " << c.list;
      if (c.count[id - 1]) {
        EXPECT_NE(QVModelListEntry(rec, size, c.list, c.count[id - 1] - 1), nullptr);
      }
      EXPECT_EQ(QVModelListEntry(rec, size, c.list, c.count[id - 1]), nullptr);
    }
  }
}

TEST_F(Model, EntriesOfModelOne) {
  Load(1);
  auto* r = (const ModelResolutionEntry*)QVModelListEntry(rec, size, MODEL_LIST_RESOLUTION, 2);
  ASSERT_NE(r, nullptr);
  // Model 1's third resolution entry: code -3 at 300 dpi.
  EXPECT_EQ(r->sCode, -3);
  EXPECT_EQ(r->wDpi, 300);
  EXPECT_EQ(r->wClass, 1);
  auto* p = (const ModelPaperEntry*)QVModelListEntry(rec, size, MODEL_LIST_PAPER, 22);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->wPaperId, 256);
  // Sources: the entry size follows the count of papers it holds.
  DWORD bytes = 0;
  auto* s = (const ModelSourceEntry*)QVModelListEntry(rec, size, MODEL_LIST_STDSOURCE, 2, &bytes);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->wSourceId, 7);
  // Entry 2 is the automatic source 7 at 16 bytes and so holds no papers; optional source 2 holds
  // one paper, A4 (9), and takes 18.
  EXPECT_EQ(bytes, 16u);
  EXPECT_EQ(std::string(s->achParam, 3), "e;e");
  s = (const ModelSourceEntry*)QVModelListEntry(rec, size, MODEL_LIST_OPTSOURCE, 0, &bytes);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->wSourceId, 2);
  EXPECT_EQ(bytes, 18u);
  ASSERT_EQ(s->wPaperCount, 1);
  EXPECT_EQ(QVModelSourcePaper(s, 0), 9);
  DWORD kb = 0;
  // Memory entry 4 is 36 MB given in KB; index 5 is past the five entries.
  EXPECT_TRUE(QVModelMemorySize(rec, size, 4, &kb));
  EXPECT_EQ(kb, 36u * 1024);
  EXPECT_FALSE(QVModelMemorySize(rec, size, 5, &kb));
  auto* k = (const ModelValueEntry*)QVModelListEntry(rec, size, MODEL_LIST_PAPERKIND, 2);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->wValue, 4);
  // The first word of level entry 2 is 3.
  EXPECT_EQ(QVModelEntryWord(QVModelListEntry(rec, size, MODEL_LIST_LEVEL, 2), 0), 3);
}

TEST_F(Model, VariableEntriesOfModelFour) {
  Load(4);
  DWORD bytes = 0;
  auto* s = (const ModelSourceEntry*)QVModelListEntry(rec, size, MODEL_LIST_OPTSOURCE, 1, &bytes);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->wSourceId, 3);
  // 16 bytes plus 2 for each paper.
  EXPECT_EQ(bytes, 16u + 2 * s->wPaperCount);
  // The entry ends within the record.
  EXPECT_LE((const BYTE*)s + bytes, (const BYTE*)rec + size);
  DWORD kb = 0;
  // Model 4's seventh and last memory entry is 256 MB.
  EXPECT_TRUE(QVModelMemorySize(rec, size, 6, &kb));
  EXPECT_EQ(kb, 256u * 1024);
}

TEST_F(Model, CapabilityFlags) {
  const struct {
    UINT byte, bit;
    BOOL set[4];
  } cases[] = {{76, 0, {0, 0, 0, 0}}, {76, 5, {0, 0, 0, 0}}, {76, 6, {1, 1, 1, 1}}, {77, 5, {1, 1, 1, 0}},
               {77, 6, {1, 1, 1, 1}}, {77, 7, {0, 1, 1, 1}}, {78, 3, {0, 0, 0, 1}}, {79, 2, {0, 0, 0, 1}},
               {80, 1, {0, 0, 0, 1}}, {82, 0, {0, 1, 0, 0}}};
  for (WORD id = 1; id <= 4; ++id) {
    Load(id);
    for (const auto& c : cases)
      EXPECT_EQ(QVModelFlag(rec, c.byte, c.bit), c.set[id - 1]) << "model " << id << " " << c.byte << "." << c.bit;
    // Byte 192 lies past the fixed part and bit 8 past a byte; both read as clear, as does a null
    // record.
    EXPECT_FALSE(QVModelFlag(rec, 192, 0));
    EXPECT_FALSE(QVModelFlag(rec, 76, 8));
  }
  EXPECT_FALSE(QVModelFlag(nullptr, 76, 1));
}

// A record whose lists claim more than its bytes hold.
TEST_F(Settings, ModelListsNeverReadPastTheRecord) {
  // A 192-byte header plus 20 words; each MODEL_LIST_* value serves as the header offset of that
  // list's count, with its starting word index 2 bytes later.
  std::vector<uint8_t> b(192 + 2 * 20, 0);
  auto set = [&](size_t off, uint16_t v) {
    b[off] = (uint8_t)v;
    b[off + 1] = (uint8_t)(v >> 8);
  };
  set(MODEL_LIST_RESOLUTION, 9), set(MODEL_LIST_RESOLUTION + 2, 0);   // 5 entries fit in 20 words
  set(MODEL_LIST_PAPER, 3), set(MODEL_LIST_PAPER + 2, 19);            // the first does not fit
  set(MODEL_LIST_STDSOURCE, 2), set(MODEL_LIST_STDSOURCE + 2, 0);     // n = 1 fits, then n = 0xFFFF
  set(192 + 2 * 7, 1);
  set(192 + 2 * (9 + 7), 0xFFFF);
  set(MODEL_LIST_MEMORY, 1), set(MODEL_LIST_MEMORY + 2, 0xFFFF);      // index beyond the record
  QvTestImageModule img;
  img.Add(QV_RT_MODEL, 1, b);
  HMODULE m = img.Load("QVBADLISTS.DLL");
  DWORD size = 0;
  ModelRecord* rec = QVGetModelRecord(m, 1, &size);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(size, b.size());
  // 40 bytes of words hold five 8-byte resolution entries, so a count of 9 is cut to 5.
  EXPECT_EQ(QVModelListCount(rec, size, MODEL_LIST_RESOLUTION), 5u);
  EXPECT_NE(QVModelListEntry(rec, size, MODEL_LIST_RESOLUTION, 4), nullptr);
  EXPECT_EQ(QVModelListEntry(rec, size, MODEL_LIST_RESOLUTION, 5), nullptr);
  EXPECT_EQ(QVModelListCount(rec, size, MODEL_LIST_PAPER), 0u);
  EXPECT_EQ(QVModelListEntry(rec, size, MODEL_LIST_PAPER, 0), nullptr);
  // The first source entry claims one paper, making it 18 bytes or 9 words; the second starts at
  // word 9 and claims 0xFFFF papers, so only one is counted.
  EXPECT_EQ(QVModelListCount(rec, size, MODEL_LIST_STDSOURCE), 1u);
  EXPECT_EQ(QVModelListEntry(rec, size, MODEL_LIST_STDSOURCE, 1), nullptr);
  DWORD kb = 0;
  // Memory index 0xFFFF lies past the record, so no size is read.
  EXPECT_FALSE(QVModelMemorySize(rec, size, 0, &kb));
  // A size below the header gives nothing; so does a smaller size than the bytes.
  EXPECT_EQ(QVModelListCount(rec, 191, MODEL_LIST_RESOLUTION), 0u);
  // At 200 bytes only 8 bytes of words remain: one resolution entry.
  EXPECT_EQ(QVModelListCount(rec, 192 + 8, MODEL_LIST_RESOLUTION), 1u);
  QvSysFree(rec);
}

// ---- Helpers

TEST(Helpers, QVatolReadsFromTheLastCharacter) {
  // The cases fit a reading from the last character, each place worth ten times the one after it:
  // a digit adds its value, any other character counts as 0, and a minus negates what was read so
  // far. So "1-2" is 2, then -2, then -2 + 100 = 98, and "5-" is 50.
  const std::pair<const char*, LONG> cases[] = {{"12", 12},  {"-5", -5}, {"1;1", 101}, {"", 0},   {"e;e", 0},
                                                {"00", 0},   {"14", 14}, {"2;1", 201}, {"0;0", 0}, {"5-", 50},
                                                {"1-2", 98}, {"x9", 9}};
  for (const auto& c : cases) EXPECT_EQ(QVatol(c.first), c.second) << '"' << c.first << '"';
  // A null text gives 0.
  EXPECT_EQ(QVatol(nullptr), 0);
  // A long text wraps instead of overflowing.
  QVatol("99999999999999999999999");
}
}  // namespace
