// The printer-property record: the model's defaults, the upgrade of old stored layouts, the
// printer data and the validation against the model; once per build.
#include <random>

#include "tests/settings/settings_support.h"

#if defined(QV_NT40)
// Suite names carry the build's number, so the two builds register their tests under different
// names.
#define QV_SUITE(name) Property40##name
#else
#define QV_SUITE(name) Property35##name
#endif

using namespace qvtest;

namespace {

// Every byte comparison in the file runs over this many bytes; the field maps end at offset 892
// (890 plus 2), the size the copy tests expect.
constexpr DWORD kRecord = sizeof(DeviceProperty);
// Records are filled with this byte before a call, so a result still equal to an all-kUntouched
// block shows the call wrote nothing.
const BYTE kUntouched = 0xAB;

// Raw bytes of the whole record, so tests compare every field at once and can report a difference
// by its offset.
std::vector<BYTE> Bytes(const DeviceProperty& p) {
  return std::vector<BYTE>((const BYTE*)&p, (const BYTE*)&p + kRecord);
}

// Zeroes the 64 bytes of a 32-character name field, then copies the UTF-16 text in, so expected
// records match byte for byte, zero tail included.
void SetName(WCHAR* field, const char* text) {
  std::u16string w = Wide(text);
  std::memset(field, 0, 64);
  std::memcpy(field, w.data(), w.size() * 2);
}

// The default record of a model as the tables give it: memory, source counts, panel defaults
// and a tray row for each standard source but the automatic one.
DeviceProperty ExpectedDefault(WORD id) {
  // Value-initialised, so every field not set below is expected to come out as zero.
  DeviceProperty d{};
  d.wVersion = QV_PROPERTY_VERSION;
  d.wModelId = id;
  d.wFontCardSlots = 1;
  // Model 1 defaults to 4096 KB and the others to 8192, the same value in both memory fields.
  d.dwMemory = d.dwMemoryChosen = id == 1 ? 4096 : 8192;
  // Three standard sources plus the optional ones: model 4 names two optional sources, the others
  // one.
  d.wSourceTotal = id == 4 ? 5 : 4;
  d.wTrayCount = 2;
  // Row 0 is source 4 with no form and the "No Assignment" name; row 1 is source 1 with form 9,
  // which is A4.
  d.aTrays[0].wSource = 4;
  SetName(d.aTrays[0].szForm, "No Assignment");
  d.aTrays[1].wSource = 1;
  d.aTrays[1].wForm = 9;
  SetName(d.aTrays[1].szForm, "A4 210 x 297 mm");
  d.panel.wTrayPaperSize = 9;
  d.panel.wTimeout = 60;
  d.panel.wBidirectional = 1;
  d.w888 = 1;
  return d;
}

// Validate loads the model record, builds its form list through Forms and validates with no
// printer handle.
class QV_SUITE(Test) : public SettingsRootTest {
 protected:
  // Validates a record for a model with the root's form list.
  void Validate(WORD modelId, DeviceProperty* p) {
    Model m = LoadModel(modelId);
    auto forms = Forms(m);
    QVValidateProperty(QvTestResourceModule(), m.get(), m.size, p, nullptr, forms.get());
  }
};

// For each model the defaults must equal ExpectedDefault byte for byte, and validating them must
// change nothing.
TEST_F(QV_SUITE(Test), DefaultRecordOfEachModelMatchesTheTables) {
  for (WORD id = 1; id <= 4; ++id) {
    SCOPED_TRACE(id);
    Model m = LoadModel(id);
    auto forms = Forms(m);
    DeviceProperty got;
    // Pre-filling turns any byte the call leaves unwritten into a mismatch.
    std::memset(&got, kUntouched, kRecord);
    QVGetDefProperty(QvTestResourceModule(), &got, m.get(), m.size, forms.get());
    DeviceProperty want = ExpectedDefault(id);
    std::vector<BYTE> g = Bytes(got), w = Bytes(want);
    for (DWORD i = 0; i < kRecord; ++i) EXPECT_EQ(g[i], w[i]) << "offset " << i;
    // The defaults are valid as they are.
    DeviceProperty again = got;
    // Validation runs on a copy so the defaults stay as the reference; equal bytes afterwards show
    // the defaults already satisfy every rule.
    QVValidateProperty(QvTestResourceModule(), m.get(), m.size, &again, nullptr, forms.get());
    EXPECT_EQ(Bytes(again), g);
  }
}

TEST_F(QV_SUITE(Test), DefaultsNeedTheResourceAndCanHaveTheDuplexUnit) {
  Model m = LoadModel(2);
  // A module holding only model 2's record, called with no form list, must leave the record
  // untouched.
  QvTestImageModule img;
  img.Add(QV_RT_MODEL, 2, ModelBytes(2));
  HMODULE bare = img.Load("QVNOPROP.DLL");
  DeviceProperty p;
  std::memset(&p, kUntouched, kRecord);
  QVGetDefProperty(bare, &p, m.get(), m.size, nullptr);
  EXPECT_EQ(Bytes(p), std::vector<BYTE>(kRecord, kUntouched));

  // Model 2 can take a duplex unit (word 82) but lacks flag 76.5; with it the unit is installed.
  DeviceProperty q{};
  // Byte 82 bit 0 is set only for model 2 and bit 5 of byte 76 for no shipped model, so the
  // unmodified model 2 installs nothing.
  QVLocGetDefProperty(&q, m.get());
  EXPECT_EQ(q.wOptions, 0);
  std::vector<BYTE> bytes = ModelBytes(2);
  // With the flag added both conditions hold and wOptions becomes 1.
  bytes[76] |= 1 << 5;
  QVLocGetDefProperty(&q, (const ModelRecord*)bytes.data());
  EXPECT_EQ(q.wOptions, 1);
  bytes = ModelBytes(1);
  bytes[76] |= 1 << 5;  // model 1 cannot take the unit
  // Cleared after the previous call set it to 1, so the check below sees the model 1 result.
  q.wOptions = 0;
  QVLocGetDefProperty(&q, (const ModelRecord*)bytes.data());
  EXPECT_EQ(q.wOptions, 0);
}

// ---- Upgrade

struct Move {
  // Copies `bytes` bytes from offset `from` of an old record to offset `to` of the current one.
  DWORD to, from, bytes;
};
// The field maps, written from the layout tables.
const Move kMoves728[] = {{2, 0, 2},    {4, 2, 2},     {6, 4, 10},    {16, 14, 2},   {20, 16, 4},
                          {24, 20, 4},  {28, 24, 2},   {30, 26, 10},  {52, 36, 2},   {54, 38, 2},
                          {56, 40, 680}, {736, 720, 2}, {888, 722, 2}, {890, 724, 2}};
// The 728-byte map above starts at old offset 0, as that layout has no version word. This is the
// 828-byte layout of versions 266 to 512: for example {856, 792, 12} carries old bytes 792 to 803
// to the panel words at 856, which the 728-byte layout lacks and gets as defaults instead.
const Move kMoves110[] = {{2, 2, 2},     {4, 4, 2},     {6, 6, 10},    {16, 16, 2},   {20, 20, 4},
                          {24, 24, 4},   {28, 28, 2},   {30, 30, 10},  {52, 40, 2},   {54, 42, 2},
                          {56, 44, 680}, {736, 724, 2}, {856, 792, 12}, {868, 804, 4}, {872, 808, 4},
                          {876, 812, 4}, {880, 816, 2}, {884, 820, 4}, {888, 824, 2}, {890, 826, 2}};
// The 848-byte layout of versions 522 to 532 adds the 22 bytes at new offsets 738 to 759, and its
// panel bytes sit at old offset 812 instead of 792.
const Move kMoves210[] = {{2, 2, 2},     {4, 4, 2},     {6, 6, 10},    {16, 16, 2},    {20, 20, 4},
                          {24, 24, 4},   {28, 28, 2},   {30, 30, 10},  {52, 40, 2},    {54, 42, 2},
                          {56, 44, 680}, {736, 724, 2}, {738, 726, 2}, {740, 728, 20}, {856, 812, 12},
                          {868, 824, 4}, {872, 828, 4}, {876, 832, 4}, {880, 836, 2},  {884, 840, 4},
                          {888, 844, 2}, {890, 846, 2}};

// An old record of `size` bytes whose every byte is a sentinel of its offset (never zero).
std::vector<BYTE> Sentinels(DWORD size, int version) {
  // Byte i holds i % 251 + 1, a value from 1 to 251, so any zero in a result marks a byte no old
  // field supplied; offsets 251 apart share a value.
  std::vector<BYTE> old(size);
  for (DWORD i = 0; i < size; ++i) old[i] = (BYTE)(i % 251 + 1);
  // A version overwrites bytes 0 and 1, low byte first: 522 gives 10 then 2. A negative version
  // leaves a record with no version word, as the oldest layout has.
  if (version >= 0) {
    old[0] = (BYTE)version;
    old[1] = (BYTE)(version >> 8);
  }
  return old;
}

// A 16-bit value expected at a fixed offset of the upgraded record, written low byte first.
struct Word {
  DWORD at;
  WORD value;
};

// The expected record starts as zeros, takes each mapped range from the old bytes, then the fixed
// words, then the current version in bytes 0 and 1, which no map writes.
template <size_t N>
void ExpectMapped(const std::vector<BYTE>& old, const Move (&moves)[N], const DeviceProperty& got,
                  std::initializer_list<Word> fixed = {}) {
  std::vector<BYTE> want(kRecord, 0);
  for (const Move& m : moves)
    for (DWORD k = 0; k < m.bytes; ++k) want[m.to + k] = m.from + k < old.size() ? old[m.from + k] : 0;
  for (const Word& w : fixed) {
    want[w.at] = (BYTE)w.value;
    want[w.at + 1] = (BYTE)(w.value >> 8);
  }
  want[0] = (BYTE)QV_PROPERTY_VERSION;
  want[1] = (BYTE)(QV_PROPERTY_VERSION >> 8);
  std::vector<BYTE> g = Bytes(got);
  // ASSERT stops at the first wrong offset, so one misplaced field gives one message rather than
  // hundreds.
  for (DWORD i = 0; i < kRecord; ++i) ASSERT_EQ(g[i], want[i]) << "offset " << i;
}

// A stored value in a block of exactly its size.
DeviceProperty Merge(const std::vector<BYTE>& stored, BYTE fill = 0) {
  // Every call expects TRUE, including the empty, one-byte and unknown-version values that leave
  // the record as filled.
  DeviceProperty out;
  std::memset(&out, fill, kRecord);
  // Sized one byte past the value, so even an empty value passes a real, non-null block.
  std::unique_ptr<BYTE[]> exact(new BYTE[stored.size() + 1]);
  if (!stored.empty()) std::memcpy(exact.get(), stored.data(), stored.size());
  EXPECT_TRUE(QVMergeOldProperty(&out, exact.get(), (DWORD)stored.size()));
  return out;
}

#if defined(QV_NT40)
// Only the NT40 build has the field maps; the sentinels show, for each mapped byte, which old
// offset it came from.
TEST_F(QV_SUITE(Test), EachOldFieldArrivesAtItsNewOffset) {
  {
    SCOPED_TRACE("728 bytes");
    // No version word: the oldest layout is told by its 728-byte size, and its sentinel bytes 0
    // and 1 are data that move to offset 2.
    std::vector<BYTE> old = Sentinels(728, -1);
    // The oldest layout has no panel words: stand-by 0, tray paper 9, time-out 60, bidirectional 1.
    ExpectMapped(old, kMoves728, Merge(old), {{856, 0}, {858, 9}, {860, 60}, {862, 0}, {864, 1}, {866, 0}});
  }
  // Versions read with the 828-byte layout.
  for (int version : {266, 267, 276, 286, 512}) {
    SCOPED_TRACE(version);
    std::vector<BYTE> old = Sentinels(828, version);
    ExpectMapped(old, kMoves110, Merge(old));
  }
  // Versions read with the 848-byte layout.
  for (int version : {522, 523, 532}) {
    SCOPED_TRACE(version);
    std::vector<BYTE> old = Sentinels(848, version);
    ExpectMapped(old, kMoves210, Merge(old));
  }
}

TEST_F(QV_SUITE(Test), ShortOldRecordsReadOnlyTheirBytes) {
  // Every size up to the layout's: the missing bytes read as zero, no read goes past the value.
  for (DWORD size = 2; size <= 848; size += 7) {
    // Sizes run 2, 9, 16 and on to 842 in steps of 7, so the end falls at odd and even places
    // inside fields; the version still picks the layout and every byte past the size comes out
    // zero.
    SCOPED_TRACE(size);
    std::vector<BYTE> old = Sentinels(size, 522);
    ExpectMapped(old, kMoves210, Merge(old));
    std::vector<BYTE> older = Sentinels(size, 286);
    ExpectMapped(older, kMoves110, Merge(older));
  }
}

// An all-zero oldest record still upgrades: the version becomes current and the panel takes its
// defaults rather than zeros.
TEST_F(QV_SUITE(Test), OldestLayoutUpgradeGivesThePanelDefaults) {
  std::vector<BYTE> old(728, 0);
  DeviceProperty p = Merge(old);
  EXPECT_EQ(p.wVersion, 563);
  EXPECT_EQ(p.panel.wTimeout, 60);
  EXPECT_EQ(p.panel.wBidirectional, 1);
  EXPECT_EQ(p.panel.wTrayPaperSize, 9);
}
#endif

// A known current version copies up to kRecord bytes, with zeros after a shorter value; any other
// version leaves the record as filled, whatever the size.
TEST_F(QV_SUITE(Test), CurrentLayoutsAreCopiedWholeAndOthersLeftAlone) {
#if defined(QV_NT40)
  // In this build 542 counts as current and 1310 as unknown; the NT35 build has it the other way
  // round.
  const int whole[] = {542, 563, 1331};
  const int other[] = {0, 1, 9999, 1310, 564, 521, 513, 265};
#else
  const int whole[] = {563, 1310, 1331};
  const int other[] = {0, 1, 9999, 542, 522, 266, 512, 532};
#endif
  for (int version : whole) {
    SCOPED_TRACE(version);
    std::vector<BYTE> stored = Sentinels(kRecord, version);
    EXPECT_EQ(Bytes(Merge(stored, kUntouched)), stored);
    // Longer: the first 892 bytes.
    std::vector<BYTE> longer = Sentinels(3000, version);
    // Of 3000 stored bytes only the first kRecord arrive.
    EXPECT_EQ(Bytes(Merge(longer, kUntouched)), std::vector<BYTE>(longer.begin(), longer.begin() + kRecord));
    // Shorter: its bytes, then zeros.
    std::vector<BYTE> shorter = Sentinels(500, version);
    // The fill past byte 500 must be replaced by zeros, not kept.
    std::vector<BYTE> want = shorter;
    want.resize(kRecord, 0);
    EXPECT_EQ(Bytes(Merge(shorter, kUntouched)), want);
  }
  for (int version : other) {
    SCOPED_TRACE(version);
    // Unknown versions are left alone both at the current size and at 848 bytes, the size of an
    // upgradable layout.
    EXPECT_EQ(Bytes(Merge(Sentinels(kRecord, version), kUntouched)), std::vector<BYTE>(kRecord, kUntouched));
    EXPECT_EQ(Bytes(Merge(Sentinels(848, version), kUntouched)), std::vector<BYTE>(kRecord, kUntouched));
  }
#if defined(QV_NT35)
  // The NT 3.51 build has no field maps: the oldest layout is left alone too.
  EXPECT_EQ(Bytes(Merge(Sentinels(728, -1), kUntouched)), std::vector<BYTE>(kRecord, kUntouched));
#endif
  // Nothing stored, or a single byte, leaves the record alone.
  EXPECT_EQ(Bytes(Merge({}, kUntouched)), std::vector<BYTE>(kRecord, kUntouched));
  // One byte cannot hold the version word.
  EXPECT_EQ(Bytes(Merge({0x33}, kUntouched)), std::vector<BYTE>(kRecord, kUntouched));
  // The version check agrees with the merge on every value listed.
  for (WORD v : whole) EXPECT_TRUE(QVIsKnownPropertyVersion(v));
  for (int v : other) EXPECT_FALSE(QVIsKnownPropertyVersion((WORD)v));
}

// ---- Printer data

class QV_SUITE(Data) : public PrinterTest {
 protected:
  // The first call only sizes the value; a missing value gives an empty vector, and any other
  // result goes on to the read.
  std::vector<BYTE> Stored(const char16_t* name) {
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(admin_, W(name), &type, nullptr, 0, &needed) == ERROR_FILE_NOT_FOUND) return {};
    std::vector<BYTE> b(needed);
    EXPECT_EQ(GetPrinterDataW(admin_, W(name), &type, b.data(), needed, &needed), (DWORD)ERROR_SUCCESS);
    return b;
  }
  // Writes raw bytes as REG_BINARY under the name the reading side uses; the API takes a non-const
  // pointer, hence the cast.
  void Store(const std::vector<BYTE>& bytes) {
    ASSERT_EQ(SetPrinterDataW(admin_, W(u"QVDeviceProperty"), REG_BINARY, const_cast<BYTE*>(bytes.data()),
                              (DWORD)bytes.size()),
              (DWORD)ERROR_SUCCESS);
  }
};

// Neither a missing value, an empty one nor a made-up handle may write into the record.
TEST_F(QV_SUITE(Data), MissingOrEmptyValueIsNotRead) {
  DeviceProperty p;
  std::memset(&p, kUntouched, kRecord);
  EXPECT_FALSE(QVGetPrinterData(admin_, &p));
  Store({});
  EXPECT_FALSE(QVGetPrinterData(admin_, &p));
  EXPECT_FALSE(QVGetPrinterData((HANDLE)0x4321, &p));
  EXPECT_EQ(Bytes(p), std::vector<BYTE>(kRecord, kUntouched));
}

// The stored value is exactly the record's bytes as REG_BINARY, and reading gives them back.
TEST_F(QV_SUITE(Data), WrittenRecordReadsBackAndAnOversizedOneGivesItsFirstBytes) {
  DeviceProperty p = ExpectedDefault(1);
  p.dwMemory = 12288;
  ASSERT_TRUE(QVSetPrinterData(admin_, &p));
  std::vector<BYTE> stored = Stored(u"QVDeviceProperty");
  EXPECT_EQ(stored, Bytes(p));
  DWORD type = 0, needed = 0;
  GetPrinterDataW(admin_, W(u"QVDeviceProperty"), &type, nullptr, 0, &needed);
  EXPECT_EQ(type, (DWORD)REG_BINARY);
  DeviceProperty got{};
  ASSERT_TRUE(QVGetPrinterData(admin_, &got));
  EXPECT_EQ(Bytes(got), Bytes(p));

  std::vector<BYTE> big = Bytes(p);
  // 70000 bytes: the record followed by filler; a read through a use-only handle must give the
  // record alone.
  big.resize(70000, 0x5A);
  Store(big);
  DeviceProperty got2{};
  ASSERT_TRUE(QVGetPrinterData(OpenForUse(u"VRL 1"), &got2));
  EXPECT_EQ(Bytes(got2), Bytes(p));
}

// A handle opened only for use cannot write: the stored value keeps its bytes, and the permission
// check fails without creating QVPermission.
TEST_F(QV_SUITE(Data), ReadOnlyHandleCannotWrite) {
  DeviceProperty before = ExpectedDefault(2);
  ASSERT_TRUE(QVSetPrinterData(admin_, &before));
  HANDLE user = OpenForUse(u"VRL 1");
  ASSERT_NE(user, nullptr);
  DeviceProperty changed = before;
  changed.dwMemory = 1;
  EXPECT_FALSE(QVSetPrinterData(user, &changed));
  EXPECT_EQ(Stored(u"QVDeviceProperty"), Bytes(before));
  EXPECT_FALSE(QVCheckPermission(user));
  EXPECT_TRUE(Stored(u"QVPermission").empty());
  // The reading side still works on it.
  DeviceProperty got{};
  EXPECT_TRUE(QVGetPrinterData(user, &got));
  EXPECT_EQ(Bytes(got), Bytes(before));
  ClosePrinter(user);

  // On the admin handle the check passes and leaves QVPermission as a REG_DWORD of 1.
  EXPECT_TRUE(QVCheckPermission(admin_));
  DWORD type = 0, value = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataW(admin_, W(u"QVPermission"), &type, (LPBYTE)&value, 4, &needed), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_DWORD);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(value, 1u);
  // A null record is refused.
  EXPECT_FALSE(QVSetPrinterData(admin_, nullptr));
}

// An unknown version still reads as success, but nothing comes from it: the record stays all zero.
TEST_F(QV_SUITE(Data), UnknownVersionGivesTheDefaultsAndStaysStored) {
  std::vector<BYTE> stored = Sentinels(kRecord, 9999);
  Store(stored);
  DeviceProperty p{};
  ASSERT_TRUE(QVGetPrinterData(admin_, &p));  // read, but nothing taken from it
  EXPECT_EQ(Bytes(p), std::vector<BYTE>(kRecord, 0));

  // A server handle with full access builds the form list; SysPtr holds the list, so the handle
  // can close before it is used.
  PRINTER_DEFAULTSW d{nullptr, nullptr, SERVER_ALL_ACCESS};
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, &d));
  Model m = LoadModel(1);
  SysPtr<FormBase> forms(QVGetFormBase(QvTestResourceModule(), server, m.get(), m.size));
  ClosePrinter(server);
  // Validation turns the zero record into model 1's defaults, while the stored value keeps its
  // unknown version: validating with the handle does not rewrite it.
  QVValidateProperty(QvTestResourceModule(), m.get(), m.size, &p, admin_, forms.get());
  EXPECT_EQ(Bytes(p), Bytes(ExpectedDefault(1)));
  EXPECT_EQ(Stored(u"QVDeviceProperty"), stored);
}

// ---- Validation

TEST_F(QV_SUITE(Test), OptionalSourcesKeepNamedIdsOnceEach) {
  Model m4 = LoadModel(4);  // optional sources 2 and 3
  auto forms = Forms(m4);
  DeviceProperty p = ExpectedDefault(4);
  // Count 4 over 2, 2, 9, 3: the repeated 2 and the unnamed 9 go, leaving 2 and 3 packed to the
  // front and the rest zero.
  const WORD ids[5] = {2, 2, 9, 3, 0};
  std::memcpy(p.awOptSources, ids, sizeof ids);
  p.wOptSourceCount = 4;
  QVValidateOPSList(m4.get(), m4.size, &p);
  EXPECT_EQ(p.wOptSourceCount, 2);
  const WORD want[5] = {2, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(p.awOptSources, want, sizeof want), 0);

  // Each case starts from a zero record. With count 2 over 9, 9, 9, 9, 3 a single 3 from the last
  // slot survives, so the count limits how many ids are kept rather than how many slots are read;
  // count 60000 still keeps only model 4's two sources.
  const struct {
    WORD model, count;
    WORD ids[5];
    WORD wantCount;
    WORD want[5];
  } cases[] = {
      {1, 3, {2, 2, 2, 0, 0}, 1, {2, 0, 0, 0, 0}},      // model 1 has one optional source
      {1, 9, {5, 2, 3, 0, 0}, 1, {2, 0, 0, 0, 0}},
      {4, 1, {3, 2, 0, 0, 0}, 1, {3, 0, 0, 0, 0}},      // the walk stops at the count
      {4, 2, {9, 9, 9, 9, 3}, 1, {3, 0, 0, 0, 0}},
      {4, 0, {2, 3, 0, 0, 0}, 0, {0, 0, 0, 0, 0}},
      {4, 60000, {3, 2, 3, 2, 7}, 2, {3, 2, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Model m = LoadModel(c.model);
    DeviceProperty q{};
    q.wOptSourceCount = c.count;
    std::memcpy(q.awOptSources, c.ids, sizeof c.ids);
    QVValidateOPSList(m.get(), m.size, &q);
    EXPECT_EQ(q.wOptSourceCount, c.wantCount) << c.model << "/" << c.count;
    EXPECT_EQ(std::memcmp(q.awOptSources, c.want, sizeof c.want), 0) << c.model << "/" << c.count;
  }
}

// Model 1 with two font-card slots and a card list of 513 and 514 appended to its word area.
std::vector<BYTE> ModelWithCards() {
  // Model 1's record with two font-card slots and two three-word card entries, 513 and 514,
  // appended after its words.
  std::vector<BYTE> bytes = ModelBytes(1);
  // The list index counts 2-byte words from QV_MODEL_WORDS_OFFSET, so the end of the original
  // bytes is where the appended entries begin.
  auto index = (WORD)((bytes.size() - QV_MODEL_WORDS_OFFSET) / 2);
  const WORD cards[6] = {513, 0, 1, 514, 0, 2};
  bytes.insert(bytes.end(), (const BYTE*)cards, (const BYTE*)cards + sizeof cards);
  // Taken after the insert, which may move the vector's storage.
  auto* m = (ModelRecord*)bytes.data();
  m->wFontCardSlots = 2;
  m->fontCards = {2, index};
  return bytes;
}

TEST_F(QV_SUITE(Test), FontCardsAreNamedCardsWithinTheSlots) {
  std::vector<BYTE> bytes = ModelWithCards();
  auto* model = (const ModelRecord*)bytes.data();
  // Unlike optional sources, only the first min(count, 2) slots are read and repeated cards stay:
  // 0, 514 keeps 514 alone, and five 513s keep two.
  const struct {
    WORD count;
    WORD ids[5];
    WORD wantCount;
    WORD want[5];
  } cases[] = {
      {2, {513, 514, 0, 0, 0}, 2, {513, 514, 0, 0, 0}},
      {3, {0, 514, 999, 513, 7}, 1, {514, 0, 0, 0, 0}},   // cut to the two slots, packed
      {2, {999, 513, 0, 0, 0}, 1, {513, 0, 0, 0, 0}},
      {0, {513, 514, 0, 0, 0}, 0, {0, 0, 0, 0, 0}},
      {5, {513, 513, 513, 513, 513}, 2, {513, 513, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    DeviceProperty p{};
    p.wFontCardCount = c.count;
    std::memcpy(p.awFontCards, c.ids, sizeof c.ids);
    QVValidateOFCList(model, (DWORD)bytes.size(), &p);
    // Validation also copies the model's slot count into the record.
    EXPECT_EQ(p.wFontCardSlots, 2);
    EXPECT_EQ(p.wFontCardCount, c.wantCount) << c.count;
    EXPECT_EQ(std::memcmp(p.awFontCards, c.want, sizeof c.want), 0) << c.count;
  }
  // The shipped models list no cards: everything is cleared.
  Model m1 = LoadModel(1);
  // Model 1 as shipped lists no font cards, so even an id past the count (index 3) is cleared and
  // the slots fall back to 1.
  DeviceProperty p{};
  p.wFontCardCount = 1;
  p.awFontCards[0] = 513;
  p.awFontCards[3] = 4;
  QVValidateOFCList(m1.get(), m1.size, &p);
  EXPECT_EQ(p.wFontCardCount, 0);
  EXPECT_EQ(p.wFontCardSlots, 1);
  for (WORD id : p.awFontCards) EXPECT_EQ(id, 0);
}

TEST_F(QV_SUITE(Test), MemoryAndCountsComeFromTheModel) {
  Model m1 = LoadModel(1);
  // Only sizes in model 1's memory list stay: 36864 is its 36 MB entry, while 5000, 0 and 65536
  // fall back to the default 4096.
  const struct {
    DWORD memory, want;
  } cases[] = {{4096, 4096}, {8192, 8192}, {36864, 36864}, {5000, 4096}, {0, 4096}, {65536, 4096}};
  for (const auto& c : cases) {
    DeviceProperty p{};
    p.dwMemory = c.memory;
    // Set to a value outside the list, to show QVValidateMemory leaves this field alone.
    p.dwMemoryChosen = 777;
    QVValidateMemory(m1.get(), m1.size, &p);
    // The unary plus passes the field's value rather than a reference to it.
    EXPECT_EQ(+p.dwMemory, c.want) << c.memory;
    EXPECT_EQ(+p.dwMemoryChosen, 777u);
  }
  // Every field model 1 cannot use is set out of range before the whole record is validated.
  DeviceProperty p = ExpectedDefault(1);
  p.wSourceTotal = 99;
  p.wOptions = 0xFFFF;
  p.wOptTrayCount = 50;
  p.wOptUnitCount = 11;
  p.awOptUnits[9] = 5;
  p.wOptSourceUnitCount = 3;
  p.awOptSourceUnits[4] = 8;
  p.wMultibinMode = 9;
  p.wReserved18 = 3;
  p.abReserved786[5] = 1;
  for (WCHAR& c : p.panel.szPrinter) c = u'x';
  Validate(1, &p);
  // Model 1's three standard sources and one optional one give 4.
  EXPECT_EQ(p.wSourceTotal, 4);
  EXPECT_EQ(p.wOptions, 0);  // model 1 cannot take a duplex unit
  // Model 1 names no optional trays or units: none stays installed.
  EXPECT_EQ(p.wOptTrayCount, 0);
  EXPECT_EQ(p.wOptUnitCount, 0);
  EXPECT_EQ(p.awOptUnits[9], 0);
  EXPECT_EQ(p.wOptSourceUnitCount, 0);
  EXPECT_EQ(p.awOptSourceUnits[4], 0);
  EXPECT_EQ(p.wMultibinMode, 0);
  EXPECT_EQ(p.wReserved18, 0);
  EXPECT_EQ(p.abReserved786[5], 0);
  // The printer name is cut by terminating its last character only; the one before it stays.
  EXPECT_EQ(p.panel.szPrinter[31], 0);
  EXPECT_EQ(p.panel.szPrinter[30], u'x');
}

TEST_F(QV_SUITE(Test), InstalledEquipmentIsWhatTheModelCanTake) {
  // Model 2 names optional output tray 2 and can take a duplex unit; model 3 names neither.
  const struct {
    WORD model, options, trays, wantOptions, wantTrays;
  } cases[] = {{2, 1, 3, 1, 1}, {3, 1, 3, 0, 0}, {2, 0xFFFF, 0, 1, 0}};
  // Trays 7, 2, 2 with count 3: on model 2 only one 2 remains; a wOptions of 0xFFFF comes back as
  // 1, and the units are cleared as no model lists output units.
  for (const auto& c : cases) {
    DeviceProperty p = ExpectedDefault(c.model);
    p.wOptions = c.options;
    p.wOptTrayCount = c.trays;
    const WORD ids[3] = {7, 2, 2};
    std::memcpy(p.awOptTrays, ids, sizeof ids);
    p.wOptUnitCount = 2;
    p.awOptUnits[0] = 5;
    p.awOptUnits[1] = 4;
    Validate(c.model, &p);
    EXPECT_EQ(p.wOptions, c.wantOptions) << c.model;
    EXPECT_EQ(p.wOptTrayCount, c.wantTrays) << c.model;
    EXPECT_EQ(p.awOptTrays[0], c.wantTrays ? 2 : 0) << c.model;
    EXPECT_EQ(p.awOptTrays[1], 0) << c.model;
    EXPECT_EQ(p.wOptUnitCount, 0) << c.model;
  }
}

TEST_F(QV_SUITE(Test), TrayRowsOfSupportedSourcesKeepPrintableForms) {
  // Form sizes are in thousandths of a millimetre, so Mine is 200 by 250 mm.
  ASSERT_TRUE(AddForm(server_, u"Mine", 200000, 250000));
  ASSERT_TRUE(AddForm(server_, u"Mine too", 200000, 260000));
  Model m = LoadModel(1);
  auto forms = Forms(m);
  // The id the form list gives Mine, which the stale row below must end up with.
  WORD mine = QVGetFormId(forms.get(), u"Mine");
  ASSERT_NE(mine, 0);
  DeviceProperty p = ExpectedDefault(1);
  p.wTrayCount = 5;
  // Fills row i of whatever record p holds at the time, since p is captured by reference.
  auto row = [&](int i, WORD source, WORD form, const char* name) {
    p.aTrays[i].wSource = source;
    p.aTrays[i].wForm = form;
    SetName(p.aTrays[i].szForm, name);
  };
  row(0, 7, 9, "A4 210 x 297 mm");            // the automatic source has no row
  row(1, 4, 12, "B4 257 x 364 mm");           // B4 prints only reduced on model 1
  row(2, 1, 300, "Mine");                     // a stale id: the form is found by its name
  row(3, 2, 9, "A4 210 x 297 mm");            // the lower cassette is not installed
  row(4, 1, 13, "B5 182 x 257 mm");           // beyond the three sources of the model
  QVValidateProperty(QvTestResourceModule(), m.get(), m.size, &p, nullptr, forms.get());
  // Rows are packed: of five only source 4 (form dropped, name reset) and source 1 (form found by
  // name) remain.
  ASSERT_EQ(p.wTrayCount, 2);
  EXPECT_EQ(p.aTrays[0].wSource, 4);
  EXPECT_EQ(p.aTrays[0].wForm, 0);
  EXPECT_EQ(Ascii(p.aTrays[0].szForm, 32), "No Assignment");
  EXPECT_EQ(p.aTrays[1].wSource, 1);
  EXPECT_EQ(p.aTrays[1].wForm, mine);
  EXPECT_EQ(Ascii(p.aTrays[1].szForm, 32), "Mine");
  for (int i = 2; i < 10; ++i) EXPECT_EQ(p.aTrays[i].wSource, 0) << i;

  // With the cassette installed its row stays; a name the list does not have loses the form; a
  // repeated source keeps its first row.
  DeviceProperty q = ExpectedDefault(1);
  q.wOptSourceCount = 1;
  q.awOptSources[0] = 2;
  q.wTrayCount = 4;
  // p takes the fresh record, so the rows below write over q's copy, not over the earlier result.
  p = q;
  row(0, 2, 13, "B5 182 x 257 mm");
  row(1, 1, 11, "A5 148 x 210 m");
  row(2, 1, 9, "A4 210 x 297 mm");
  row(3, 4, 0, "garbage");
  // The name decides over the id: A5 with id 11 but a name the list lacks loses its form, while id
  // 300 with a known name gained one.
  QVValidateProperty(QvTestResourceModule(), m.get(), m.size, &p, nullptr, forms.get());
  ASSERT_EQ(p.wTrayCount, 3);
  // The B5 row on the now installed cassette keeps form 13.
  EXPECT_EQ(p.aTrays[0].wForm, 13);
  EXPECT_EQ(p.aTrays[1].wSource, 1);
  EXPECT_EQ(p.aTrays[1].wForm, 0);
  EXPECT_EQ(Ascii(p.aTrays[1].szForm, 32), "No Assignment");
  EXPECT_EQ(p.aTrays[2].wSource, 4);
  EXPECT_EQ(Ascii(p.aTrays[2].szForm, 32), "No Assignment");
}

// An unknown version discards everything, even a valid memory size, and leaves the model's
// defaults.
TEST_F(QV_SUITE(Test), UnknownVersionIsReplacedByTheDefaults) {
  for (WORD id = 1; id <= 4; ++id) {
    DeviceProperty p{};
    p.wVersion = 9999;
    p.dwMemory = 12288;
    Validate(id, &p);
    EXPECT_EQ(Bytes(p), Bytes(ExpectedDefault(id))) << id;
  }
}

// ---- Any stored bytes

// Checks that a validated record lies within its documented sets for the model.
void ExpectValidRecord(const ModelRecord* model, DWORD size, const FormBase* forms, const DeviceProperty& p) {
  // The version must be known, the slot count the model's, and card slots past the count zero.
  EXPECT_TRUE(QVIsKnownPropertyVersion(p.wVersion));
  EXPECT_EQ(p.wFontCardSlots, model->wFontCardSlots);
  EXPECT_LE(p.wFontCardCount, p.wFontCardSlots);
  for (WORD i = p.wFontCardCount; i < 5; ++i) EXPECT_EQ(p.awFontCards[i], 0);
  BOOL memoryOk = FALSE;
  // The memory must equal one of the model's listed sizes.
  for (UINT i = 0; i < QVModelListCount(model, size, MODEL_LIST_MEMORY); ++i) {
    DWORD kb = 0;
    memoryOk |= QVModelMemorySize(model, size, i, &kb) && kb == p.dwMemory;
  }
  EXPECT_TRUE(memoryOk) << +p.dwMemory;
  UINT opt = QVModelListCount(model, size, MODEL_LIST_OPTSOURCE);
  EXPECT_LE(p.wOptSourceCount, opt);
  // Each used optional slot names a source of the model not used earlier; unused slots are zero.
  for (WORD i = 0; i < 5; ++i) {
    if (i >= p.wOptSourceCount) {
      EXPECT_EQ(p.awOptSources[i], 0);
      continue;
    }
    BOOL named = FALSE;
    for (UINT j = 0; j < opt; ++j)
      named |= ((const ModelSourceEntry*)QVModelListEntry(model, size, MODEL_LIST_OPTSOURCE, j))->wSourceId ==
               p.awOptSources[i];
    EXPECT_TRUE(named);
    for (WORD j = 0; j < i; ++j) EXPECT_NE(p.awOptSources[j], p.awOptSources[i]);
  }
  // For model 4, 3 standard plus 2 optional sources give 5.
  EXPECT_EQ(p.wSourceTotal, QVModelListCount(model, size, MODEL_LIST_STDSOURCE) + opt);
  EXPECT_LE(p.wTrayCount, 10);
  // Each used tray row has a supported, non-automatic source seen once and a terminated name: the
  // list's name for its form, or No Assignment without one.
  for (WORD i = 0; i < 10; ++i) {
    const TrayListEntry& r = p.aTrays[i];
    if (i >= p.wTrayCount) {
      EXPECT_EQ(r.wSource, 0);
      continue;
    }
    EXPECT_NE(r.wSource, 7);
    EXPECT_TRUE(QVSupportSource(model, size, r.wSource, &p));
    EXPECT_EQ(r.szForm[31], 0);
    if (r.wForm) {
      EXPECT_TRUE(QVSupportPaper(r.wForm, forms, TRUE));
      WCHAR name[32];
      ASSERT_TRUE(QVGetFormName(r.wForm, forms, name));
      EXPECT_EQ(std::memcmp(name, r.szForm, sizeof name), 0);
    } else {
      EXPECT_EQ(Ascii(r.szForm, 32), "No Assignment");
    }
    for (WORD j = 0; j < i; ++j) EXPECT_NE(p.aTrays[j].wSource, r.wSource);
  }
  // Equipment counts and modes lie within the ranges the record allows.
  EXPECT_LE(p.wOptions, 1);
  EXPECT_LE(p.wOptTrayCount, 10);
  EXPECT_LE(p.wOptUnitCount, 10);
  EXPECT_LE(p.wOptSourceUnitCount, 5);
  EXPECT_LE(p.wMultibinMode, 4);
  EXPECT_EQ(p.panel.szPrinter[31], 0);
}

// Three thousand records from a fixed seed, so any failure repeats: each is merged, validated
// against one of the four models, checked by ExpectValidRecord, then validated again, which must
// change nothing.
TEST_F(QV_SUITE(Test), AnyStoredBytesReadUpgradeAndValidateIntoRangeOnce) {
  Model models[4] = {LoadModel(1), LoadModel(2), LoadModel(3), LoadModel(4)};
  SysPtr<FormBase> forms[4] = {Forms(models[0]), Forms(models[1]), Forms(models[2]), Forms(models[3])};
  const WORD versions[] = {266, 267, 276, 286, 512, 522, 523, 532, 542, 563, 1310, 1331, 9999, 0};
  // Sizes around the layout boundaries: 727 to 729 around the oldest, 828 and 848 for the
  // versioned ones, 891 to 893 around the current record.
  const DWORD sizes[] = {0, 1, 2, 100, 727, 728, 729, 828, 848, 891, 892, 893, 2000};
  std::mt19937 rng(20240611);
  for (int n = 0; n < 3000; ++n) {
    SCOPED_TRACE(n);
    int mi = (int)(rng() % 4);
    // Two draws in three take a listed size, the third any size below 1200.
    DWORD size = rng() % 3 ? sizes[rng() % std::size(sizes)] : rng() % 1200;
    std::vector<BYTE> stored(size);
    // Random bytes, small values or a valid default record with a few mutations.
    DeviceProperty base = ExpectedDefault((WORD)(mi + 1));
    // Kind 0 is random bytes, 1 small values from 0 to 3, 2 the model's default record with up to
    // six bytes changed; past kRecord kind 2 pads with zeros.
    int kind = (int)(rng() % 3);
    for (DWORD i = 0; i < size; ++i)
      stored[i] = kind == 0 ? (BYTE)rng() : kind == 1 ? (BYTE)(rng() % 4) : i < kRecord ? ((BYTE*)&base)[i] : 0;
    if (kind == 2)
      for (int k = 0; k < 6 && size; ++k) stored[rng() % size] = (BYTE)rng();
    // Three times in four a listed version is written over the first two bytes.
    if (size >= 2 && rng() % 4) {
      WORD v = versions[rng() % std::size(versions)];
      std::memcpy(stored.data(), &v, 2);
    }
    DeviceProperty p = Merge(stored);
    const ModelRecord* model = models[mi].get();
    QVValidateProperty(QvTestResourceModule(), model, models[mi].size, &p, nullptr, forms[mi].get());
    ASSERT_NO_FATAL_FAILURE(ExpectValidRecord(model, models[mi].size, forms[mi].get(), p));
    DeviceProperty again = p;
    QVValidateProperty(QvTestResourceModule(), model, models[mi].size, &again, nullptr, forms[mi].get());
    ASSERT_EQ(Bytes(again), Bytes(p));
    // Stops after the first failing record rather than repeating failures.
    if (HasFailure()) break;
  }
}

}  // namespace
