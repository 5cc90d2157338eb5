// Upgrade of older device modes by their field maps, and conversion between the NT 3.51 and
// NT 4.0 layouts. Old device modes live in heap blocks of exactly their size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settings.h"

#if defined(QV_NT40)
// Each suite name gets the build's layout as a suffix, e.g. Upgrade becomes UpgradeNt40 under
// QV_NT40, so the two builds report apart.
#define QV_SUITE(name) name##Nt40
#else
#define QV_SUITE(name) name##Nt35
#endif

namespace {
using Bytes = std::vector<uint8_t>;

#if defined(QV_NT40)
// This build's public size and the spec and driver stamps that every merged or copied result must
// carry in its header.
constexpr uint32_t kPub = 220, kSpec = 0x401, kDrv = 0x233;
#else
// The other build's public part is 32 bytes shorter (188 against 220); the private size below is
// shared.
constexpr uint32_t kPub = 188, kSpec = 0x320, kDrv = 0x533;
#endif
// kTotal is 1328 on the NT 4.0 build and 1296 otherwise, the same sizes the conversion tests
// expect.
constexpr uint32_t kPriv = 1108, kTotal = kPub + kPriv;

// Little-endian store of the low width bytes of v, e.g. Put(b, 64, 2, 0x401) writes 0x01 at 64 and
// 0x04 at 65; at() throws past the end.
void Put(Bytes& b, size_t off, uint32_t width, uint32_t v) {
  for (uint32_t k = 0; k < width; ++k) b.at(off + k) = (uint8_t)(v >> (8 * k));
}
// Reads the same little-endian layout that Put writes.
uint32_t Get(const Bytes& b, size_t off, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < width; ++k) v |= (uint32_t)b.at(off + k) << (8 * k);
  return v;
}
// At least 72 bytes, so the four header words at 64..71 (spec, driver version, size, extra, as
// DEVMODEW places them) fit even for tiny sizes.
Bytes MakeDm(uint32_t dmSize, uint32_t extra, uint32_t spec, uint32_t drv) {
  Bytes b(std::max<size_t>(dmSize + extra, 72), 0);
  Put(b, 64, 2, spec);
  Put(b, 66, 2, drv);
  Put(b, 68, 2, dmSize);
  Put(b, 70, 2, extra);
  return b;
}
// Lists at most 12 differing bytes over the common length, named by private offset ("px") from
// kPub on.
std::string Diff(const Bytes& got, const Bytes& want) {
  std::string s;
  int shown = 0;
  for (size_t k = 0; k < want.size() && k < got.size(); ++k)
    if (got[k] != want[k] && shown++ < 12)
      s += (k >= kPub ? "px" + std::to_string(k - kPub) : "pub" + std::to_string(k)) + ": got " +
           std::to_string(got[k]) + " want " + std::to_string(want[k]) + "\n";
  return s;
}

// ---- The field maps as the format table gives them

enum Map { A, B, C, D, E };
// Marks a field the old layout lacks; the merge must leave the target's bytes there.
constexpr uint16_t NO = 0xFFFF;
// cur and width give the field in the current private part; old[map] is where layout A..E keeps
// it.
struct Row {
  uint16_t cur, width;
  char kind;  // 'b' bytes, 't' ANSI text, 'w' wide text, 'L' duplex and layout block
  uint16_t old[5];
};
// Private px1066 is in no row, so the merge must never write it; map D reads px1068 from old px2.
const Row kRows[] = {
    {0, 2, 'b', {0, 0, 0, 0, 0}},
    {2, 2, 'b', {2, 2, 2, 4, 2}},
    {4, 4, 'b', {4, 4, 4, 8, 4}},
    {8, 2, 'b', {8, 8, 8, 12, 8}},
    {10, 2, 'b', {10, 10, 10, 14, 10}},
    {12, 2, 'b', {12, 12, 12, 16, 12}},
    {14, 2, 'b', {14, 14, 14, 18, 14}},
    {16, 2, 'b', {16, 16, 16, 20, 16}},
    {18, 2, 'b', {18, 18, 18, 22, 18}},
    {20, 2, 'b', {NO, 20, 20, 24, 20}},
    {22, 2, 'b', {20, 22, 22, 26, 22}},
    {24, 24, 'b', {22, 24, 24, 28, 24}},
    {48, 2, 'b', {46, 48, 48, 52, 48}},
    {50, 2, 'b', {48, 50, 50, 54, 50}},
    {52, 4, 'b', {52, 52, 52, 56, 52}},
    {56, 4, 'b', {56, 56, 56, 60, 56}},
    {60, 2, 'b', {60, 60, 60, 64, 60}},
    {62, 66, 'w', {62, 62, 62, 66, 62}},
    {128, 4, 'b', {NO, NO, 128, 132, 128}},
    {132, 4, 'b', {NO, NO, 132, 136, 132}},
    {136, 2, 'b', {NO, NO, 136, 140, 136}},
    {138, 2, 'b', {NO, NO, 138, 142, 138}},
    {140, 2, 'b', {NO, NO, 140, 144, 140}},
    {142, 262, 't', {NO, NO, NO, 146, 142}},
    {404, 4, 'b', {NO, NO, NO, 408, 404}},
    {408, 2, 'b', {NO, NO, NO, 412, 408}},
    {410, 2, 'b', {NO, NO, NO, 414, 410}},
    {412, 2, 'b', {NO, NO, NO, 416, 412}},
    {414, 2, 'b', {NO, NO, NO, 418, 414}},
    {416, 2, 'b', {NO, NO, 142, 420, 416}},
    {418, 286, 'b', {NO, NO, 144, 422, 418}},
    {704, 260, 't', {NO, NO, 430, 708, 704}},
    {964, 4, 'b', {128, 128, 692, 968, 964}},
    {968, 64, 'w', {132, 132, 696, 972, 968}},
    {1032, 2, 'b', {NO, NO, 760, 1036, 1032}},
    {1034, 2, 'b', {NO, NO, 762, 1038, 1034}},
    {1036, 24, 'L', {196, 196, 764, 1040, 1036}},
    {1060, 2, 'b', {NO, NO, NO, NO, 1060}},
    {1062, 2, 'b', {NO, NO, NO, 1064, 1062}},
    {1064, 2, 'b', {NO, NO, NO, NO, 1064}},
    {1068, 2, 'b', {NO, NO, NO, 2, 1066}},
    {1070, 2, 'b', {NO, NO, NO, NO, 1068}},
    {1072, 4, 'b', {NO, NO, NO, NO, 1072}},
};
// The private bytes each layout's map reads (the 1.x block is read up to old +280).
const uint32_t kNeed[5] = {476, 476, 788, 1066, 1076};

// map indexes Row::old; -1 stands for the build's own version, whose device mode is copied whole.
struct Version {
  uint16_t version;
  int map;  // -1 copied whole
};
#if defined(QV_NT40)
// Versions this build merges; kUnlisted adds their neighbours and the other build's versions,
// which must change nothing.
const Version kListed[] = {{0x100, A}, {0x101, A}, {0x102, A}, {0x103, A}, {0x104, A}, {0x10A, B},
                           {0x10B, B}, {0x114, B}, {0x11E, B}, {0x200, C}, {0x20A, D}, {0x20B, D},
                           {0x214, D}, {0x21E, E}, {0x233, -1}};
const uint16_t kUnlisted[] = {0, 0x0FF, 0x105, 0x109, 0x10C, 0x201, 0x209, 0x21D, 0x21F, 0x232, 0x234, 0x51E, 0x533};
#else
// The NT 3.51 build merges only one older layout and copies its own version whole.
const Version kListed[] = {{0x51E, E}, {0x533, -1}};
const uint16_t kUnlisted[] = {0, 0x100, 0x10A, 0x200, 0x214, 0x21E, 0x233, 0x51D, 0x51F, 0x532, 0x534};
#endif

// An old device mode whose every private word holds a sentinel of its own offset, with texts
// at the old text fields (followed by sentinels that must not be copied).
Bytes OldDevmode(uint16_t version, int map, uint32_t extra) {
  // Public bytes past the header get a pattern, so the copy of the public part is checked too.
  Bytes b = MakeDm(kPub, extra, kSpec, version);
  for (size_t k = 72; k < kPub; ++k) b[k] = (uint8_t)(0x30 + k % 64);
  // Each private word holds 0x8000 plus its word index, e.g. px10 holds 0x8005, so a field read
  // from a wrong offset shows.
  for (uint32_t k = 0; k + 1 < extra; k += 2) Put(b, kPub + k, 2, 0x8000 + k / 2);
  // Texts go in only for mapped layouts, and only in fields the layout has and that fit within
  // extra.
  if (map >= 0) {
    auto text = [&](uint16_t cur, const char* s) {
      for (const Row& r : kRows)
        if (r.cur == cur && r.old[map] != NO && r.old[map] + r.width <= extra)
          for (size_t k = 0; k <= std::strlen(s); ++k) b[kPub + r.old[map] + k] = (uint8_t)s[k];
    };
    // The overlay path is 20 characters; the sentinels after its terminator must not be copied.
    text(142, "\\\\server\\forms\\a.ovl");
    text(704, "C:\\marks\\logo.bmp");
    // The model name as a terminated wide text; the zoom paper name left unterminated.
    for (const Row& r : kRows)
      if (r.cur == 968 && r.old[map] + r.width <= extra) {
        // Ten wide units with the terminator; the rest of the 64-byte field keeps its sentinels.
        const char16_t name[] = u"Old model";
        for (size_t k = 0; k < sizeof name / 2; ++k) Put(b, kPub + r.old[map] + 2 * k, 2, name[k]);
      }
  }
  return b;
}

// What a field map makes of target from old.
Bytes Expected(const Bytes& target, const Bytes& old, int map) {
  // The target's own bytes survive wherever no row writes, e.g. the 0xEE fill at px1066.
  Bytes want = target;
  std::memcpy(want.data(), old.data(), kPub);
  const uint8_t* src = old.data() + kPub;
  uint8_t* dst = want.data() + kPub;
  for (const Row& r : kRows) {
    uint16_t from = r.old[map];
    // A field missing from the old layout keeps the target's value.
    if (from == NO) continue;
    switch (r.kind) {
      case 'b': std::memcpy(dst + r.cur, src + from, r.width); break;
      case 't':
      case 'w': {
        // Copies up to the terminator but at most width minus one unit; for the 66-byte wide field
        // n stops at 64, keeping 32 characters.
        size_t unit = r.kind == 't' ? 1 : 2, n = 0;
        while (n + unit < r.width && (src[from + n] || (unit == 2 && src[from + n + 1]))) n += unit;
        // Zeroing the whole field first ends every text with a terminator and drops the old bytes
        // after it.
        std::memset(dst + r.cur, 0, r.width);
        std::memcpy(dst + r.cur, src + from, n);
        break;
      }
      case 'L':
        // Layouts A and B hold the block in two pieces: 16 bytes, then three words at +274, +276
        // and +278; target bytes 22..23 stay.
        if (map <= B) {
          std::memcpy(dst + r.cur, src + from, 16);
          std::memcpy(dst + r.cur + 16, src + from + 274, 2);
          std::memcpy(dst + r.cur + 18, src + from + 276, 2);
          std::memcpy(dst + r.cur + 20, src + from + 278, 2);
        } else {
          std::memcpy(dst + r.cur, src + from, 24);
        }
        break;
    }
  }
  // The header always carries this build's stamps and sizes, whatever the old one said.
  Put(want, 64, 2, kSpec);
  Put(want, 66, 2, kDrv);
  Put(want, 68, 2, kPub);
  Put(want, 70, 2, kPriv);
  return want;
}

// Views the bytes as a DEVMODEW for the calls under test.
DEVMODEW* Dm(Bytes& b) { return (DEVMODEW*)b.data(); }
const DEVMODEW* Dm(const Bytes& b) { return (const DEVMODEW*)b.data(); }
}  // namespace

// ---- Field maps

TEST(QV_SUITE(Upgrade), SentinelOfEveryOldOffsetArrivesAtItsNewOffset) {
  for (const Version& v : kListed) {
    // The copied-whole version has its own test.
    if (v.map < 0) continue;
    // The smallest size the map reads and two larger sizes; each must map the same rows.
    for (uint32_t extra : {kNeed[v.map], 1106u, 1108u}) {
      Bytes old = OldDevmode(v.version, v.map, extra);
      // A 0xEE target shows every byte the merge leaves alone.
      Bytes target(kTotal, 0xEE);
      ASSERT_TRUE(QVMergeOldDevmode(Dm(target), Dm(old), (DWORD)old.size()));
      Bytes want = Expected(Bytes(kTotal, 0xEE), old, v.map);
      EXPECT_EQ(target, want) << "version " << std::hex << v.version << std::dec << " extra " << extra << "\n"
                              << Diff(target, want);
      // The mode word is never taken from an old layout.
      EXPECT_EQ(Get(target, kPub + 1066, 2), 0xEEEEu);
    }
  }
}

TEST(QV_SUITE(Upgrade), TextFieldsStopAtTheirTerminatorAndStayTerminated) {
  // One before last in kListed, mapped by E.
  const Version v = kListed[sizeof kListed / sizeof kListed[0] - 2];  // the 2.30 layout
  ASSERT_EQ(v.map, E);
  Bytes old = OldDevmode(v.version, E, 1106);
  Bytes target(kTotal, 0xEE);
  ASSERT_TRUE(QVMergeOldDevmode(Dm(target), Dm(old), (DWORD)old.size()));
  EXPECT_EQ(std::string((const char*)&target[kPub + 142]), "\\\\server\\forms\\a.ovl");
  EXPECT_EQ(std::string((const char*)&target[kPub + 704]), "C:\\marks\\logo.bmp");
  // From the path's terminator to the field's end at px404, only zeros: no sentinel followed the
  // text.
  for (size_t k = 142 + 20; k < 404; ++k) ASSERT_EQ(target[kPub + k], 0) << k;
  // The unterminated zoom paper name keeps 32 characters and its terminator.
  EXPECT_EQ(Get(target, kPub + 62 + 64, 2), 0u);
  // The 32nd character, at px124, still arrives.
  EXPECT_EQ(Get(target, kPub + 62 + 62, 2), Get(old, kPub + 62 + 62, 2));
}

TEST(QV_SUITE(Upgrade), TooShortForItsMapGivesThePublicPartOnly) {
  for (const Version& v : kListed) {
    // The current version needs its whole private part.
    uint32_t need = v.map < 0 ? kPriv : kNeed[v.map];
    // One private byte short, and a buffer that ends before the claimed size.
    for (int variant = 0; variant < 2; ++variant) {
      // Variant 0 claims one byte less than needed; variant 1 claims enough but hands one byte
      // less than the claim.
      Bytes old = OldDevmode(v.version, v.map, variant == 0 ? need - 1 : need);
      DWORD given = (DWORD)old.size() - (variant == 0 ? 0 : 1);
      if (variant == 1) old.resize(given);
      Bytes target(kTotal, 0xEE);
      ASSERT_TRUE(QVMergeOldDevmode(Dm(target), Dm(old), given));
      // Only the public part and stamps change; the private part keeps 0xEE.
      Bytes want(kTotal, 0xEE);
      std::memcpy(want.data(), old.data(), kPub);
      Put(want, 64, 2, kSpec);
      Put(want, 66, 2, kDrv);
      Put(want, 68, 2, kPub);
      Put(want, 70, 2, kPriv);
      EXPECT_EQ(target, want) << std::hex << v.version << " variant " << variant << "\n" << Diff(target, want);
    }
  }
  // Handed fewer bytes than its public part: only those are read.
  {
    // 150 bytes hold the header but not a whole public part.
    Bytes full = OldDevmode(kListed[0].version, kListed[0].map, 1106);
    Bytes cut(full.begin(), full.begin() + 150);
    Bytes target(kTotal, 0xEE);
    ASSERT_TRUE(QVMergeOldDevmode(Dm(target), Dm(cut), (DWORD)cut.size()));
    // Bytes 72..149 come over and every byte after stays 0xEE.
    for (size_t k = 72; k < kTotal; ++k) ASSERT_EQ(target[k], k < 150 ? cut[k] : 0xEE) << k;
    EXPECT_EQ(Get(target, 68, 2), kPub);
  }
  // A public part of another size: the old layout's private part is not where the map reads it.
  Bytes old = MakeDm(kPub + 2, 1106, kSpec, kListed[0].version);
  // 0x44 everywhere after the header shows any byte taken from it.
  for (size_t k = 72; k < old.size(); ++k) old[k] = 0x44;
  Bytes target(kTotal, 0xEE);
  ASSERT_TRUE(QVMergeOldDevmode(Dm(target), Dm(old), (DWORD)old.size()));
  // The public part is still copied, but no private byte is.
  for (size_t k = 72; k < kPub; ++k) ASSERT_EQ(target[k], 0x44) << k;
  for (size_t k = kPub; k < kTotal; ++k) ASSERT_EQ(target[k], 0xEE) << k;
}

TEST(QV_SUITE(Upgrade), CurrentVersionIsCopiedWhole) {
  // At its own size the result equals the input, whose header already has this build's stamps.
  Bytes old = OldDevmode(kDrv, -1, kPriv);
  Bytes target(kTotal, 0xEE);
  ASSERT_TRUE(QVMergeOldDevmode(Dm(target), Dm(old), (DWORD)old.size()));
  EXPECT_EQ(target, old);
  // A longer private part contributes this build's size and gets this build's stamps.
  Bytes longer = OldDevmode(kDrv, -1, kPriv + 50);
  ASSERT_TRUE(QVMergeOldDevmode(Dm(target), Dm(longer), (DWORD)longer.size()));
  // The first kTotal bytes, with dmDriverExtra cut back to kPriv.
  Bytes want(longer.begin(), longer.begin() + kTotal);
  Put(want, 70, 2, kPriv);
  EXPECT_EQ(target, want);
}

TEST(QV_SUITE(Upgrade), UnlistedVersionChangesNothingNotEvenTheStamps) {
  for (uint16_t version : kUnlisted) {
    // Map -1 places no texts, only sentinels.
    Bytes old = OldDevmode(version, -1, 1106);
    Bytes target(kTotal, 0xEE);
    ASSERT_TRUE(QVMergeOldDevmode(Dm(target), Dm(old), (DWORD)old.size()));
    // Not even the header is rewritten.
    EXPECT_EQ(target, Bytes(kTotal, 0xEE)) << std::hex << version;
  }
  // An old device mode whose header cannot be read; missing pointers.
  Bytes stub(40, 0);
  Bytes target(kTotal, 0xEE);
  // A header under 72 bytes still counts as success and leaves the target alone.
  EXPECT_TRUE(QVMergeOldDevmode(Dm(target), Dm(stub), (DWORD)stub.size()));
  EXPECT_EQ(target, Bytes(kTotal, 0xEE));
  // A missing target or source is the only failure shown here.
  EXPECT_FALSE(QVMergeOldDevmode(nullptr, Dm(stub), 40));
  EXPECT_FALSE(QVMergeOldDevmode(Dm(target), nullptr, 40));
}

#if defined(QV_NT40)
// Single fields traced through maps C and D.
TEST(QV_SUITE(Upgrade), NamedCasesOfTheOldLayouts) {
  Bytes target(kTotal, 0xEE);
  // 2.10: output tray from old px2, mark and model name from old px968 and px972.
  Bytes d = OldDevmode(0x20A, D, 1106);
  // Map D takes current px1068 from old px2.
  Put(d, kPub + 2, 2, 2);
  Put(d, kPub + 968, 4, 123456789);
  ASSERT_TRUE(QVMergeOldDevmode(Dm(target), Dm(d), (DWORD)d.size()));
  EXPECT_EQ(Get(target, kPub + 1068, 2), 2u);
  EXPECT_EQ(Get(target, kPub + 964, 4), 123456789u);
  // Map D reads the model name from old px972; its first unit is 'O'.
  EXPECT_EQ(Get(target, kPub + 968, 2), (uint32_t)u'O');

  // 2.00 keeps the target's overlay path, search words, collate, paper type, tray and mailbox.
  Bytes t2(kTotal, 0xEE);
  Bytes c = OldDevmode(0x200, C, 1106);
  ASSERT_TRUE(QVMergeOldDevmode(Dm(t2), Dm(c), (DWORD)c.size()));
  // Map C has none of px142..415, so the overlay path and the words after it keep 0xEE.
  for (uint32_t px = 142; px < 416; ++px) ASSERT_EQ(t2[kPub + px], 0xEE) << px;
  // These four fields are NO in map C.
  for (uint32_t px : {1060u, 1064u, 1068u, 1070u}) EXPECT_EQ(Get(t2, kPub + px, 2), 0xEEEEu) << px;

  // 2.20: the duplex and layout block arrives unchanged.
  Bytes t3(kTotal, 0xEE);
  // 0x214 uses map D, which takes the block whole from old px1040.
  Bytes e = OldDevmode(0x214, D, 1106);
  ASSERT_TRUE(QVMergeOldDevmode(Dm(t3), Dm(e), (DWORD)e.size()));
  EXPECT_EQ(Bytes(t3.begin() + kPub + 1036, t3.begin() + kPub + 1060),
            Bytes(e.begin() + kPub + 1040, e.begin() + kPub + 1064));
}

TEST(QV_SUITE(Upgrade), LayoutBlockOfEachVersion) {
  // Byte k holds k+1, so each offset of the block shows where it came from.
  Bytes old(300);
  for (size_t k = 0; k < old.size(); ++k) old[k] = (uint8_t)(k + 1);
  // Each run starts from a 0xEE block, so bytes the call leaves show.
  auto run = [&](WORD version, DWORD bytes) {
    DuplexLayoutBlock b;
    std::memset(&b, 0xEE, sizeof b);
    EXPECT_TRUE(QVLocMergeOldDevmode(version, &b, old.data(), bytes));
    return Bytes((uint8_t*)&b, (uint8_t*)&b + sizeof b);
  };
  // The 1.x form: 16 bytes, the six bytes at 274..279, and the last two kept.
  Bytes conv(old.begin(), old.begin() + 16);
  for (size_t k : {274, 275, 276, 277, 278, 279}) conv.push_back(old[k]);
  conv.push_back(0xEE);
  conv.push_back(0xEE);
  // 1.x versions take the split block.
  for (WORD v : {0x100, 0x104, 0x10A, 0x11E}) EXPECT_EQ(run(v, 300), conv) << v;
  // Later versions, the current one included, take 24 bytes as they are.
  for (WORD v : {0x200, 0x20A, 0x20B, 0x214, 0x21E, 0x233})
    EXPECT_EQ(run(v, 24), Bytes(old.begin(), old.begin() + 24)) << v;
  // Versions outside both lists leave the block alone.
  for (WORD v : {0x105, 0x201, 0x51E}) EXPECT_EQ(run(v, 300), Bytes(24, 0xEE)) << v;
  // Too few bytes for the version's block: left as it is.
  EXPECT_EQ(run(0x100, 279), Bytes(24, 0xEE));
  // 280 bytes are needed for a 1.x block and 24 for a later one; one less leaves the block.
  EXPECT_EQ(run(0x21E, 23), Bytes(24, 0xEE));
}
#else
// Only the two versions this build knows copy the block; the NT 4.0 versions leave it.
TEST(QV_SUITE(Upgrade), LayoutBlockOfEachVersion) {
  Bytes old(300);
  for (size_t k = 0; k < old.size(); ++k) old[k] = (uint8_t)(k + 1);
  // 0x51E and 0x533 copy 24 bytes; the others leave the block.
  for (WORD v : {0x51E, 0x533, 0x100, 0x21E, 0x233}) {
    DuplexLayoutBlock b;
    std::memset(&b, 0xEE, sizeof b);
    EXPECT_TRUE(QVLocMergeOldDevmode(v, &b, old.data(), 300));
    bool copied = v == 0x51E || v == 0x533;
    EXPECT_EQ(Bytes((uint8_t*)&b, (uint8_t*)&b + 24), copied ? Bytes(old.begin(), old.begin() + 24) : Bytes(24, 0xEE))
        << v;
  }
}
#endif

// ---- Conversion

namespace {
// Every byte outside the header gets k*31+7, so each offset shows where it lands.
Bytes Nt40Devmode() {
  Bytes b = MakeDm(220, 1108, 0x401, 0x233);
  for (size_t k = 0; k < b.size(); ++k)
    if (k < 64 || k >= 72) b[k] = (uint8_t)(k * 31 + 7);
  return b;
}
}  // namespace

TEST(QV_SUITE(Convert), NullPointersGiveTheSize) {
  Bytes b = Nt40Devmode();
  // A null output or input returns the size of the result: 188+1108 for NT 3.51, 220+1108 for NT
  // 4.0.
  EXPECT_EQ(QVConvertDevmodeTo351(nullptr, 0, Dm(b), (DWORD)b.size()), 1296u);
  EXPECT_EQ(QVConvertDevmodeTo351(Dm(b), (DWORD)b.size(), nullptr, 0), 1296u);
  EXPECT_EQ(QVConvertDevmodeTo400(nullptr, 0, Dm(b), (DWORD)b.size()), 1328u);
  EXPECT_EQ(QVConvertDevmodeTo400(Dm(b), (DWORD)b.size(), nullptr, 0), 1328u);
}

TEST(QV_SUITE(Convert), Nt40To351AndBackRestoresEveryPrivateByte) {
  const Bytes in = Nt40Devmode();
  Bytes mid(1296, 0xAB);
  // The result carries the NT 3.51 stamps and sizes.
  ASSERT_EQ(QVConvertDevmodeTo351(Dm(mid), 1296, Dm(in), (DWORD)in.size()), 1296u);
  EXPECT_EQ(Get(mid, 64, 2), 0x320u);
  EXPECT_EQ(Get(mid, 66, 2), 0x533u);
  EXPECT_EQ(Get(mid, 68, 2), 188u);
  EXPECT_EQ(Get(mid, 70, 2), 1108u);
  // Public bytes past the header keep their offsets.
  for (size_t k = 72; k < 188; ++k) ASSERT_EQ(mid[k], in[k]) << k;
  // The private part moves down 32 bytes, from 220 to 188.
  for (size_t k = 0; k < 1108; ++k) ASSERT_EQ(mid[188 + k], in[220 + k]) << k;

  Bytes back(1328, 0xCD);
  ASSERT_EQ(QVConvertDevmodeTo400(Dm(back), 1328, Dm(mid), (DWORD)mid.size()), 1328u);
  Bytes want = in;
  for (size_t k = 188; k < 220; ++k) want[k] = 0xCD;  // ICM and panning: as the output held them
  EXPECT_EQ(back, want) << Diff(back, want);
}

TEST(QV_SUITE(Convert), SameLayoutIsCopiedAndOthersLeaveTheOutput) {
  const Bytes in40 = Nt40Devmode();
  Bytes out(1328, 0xCD);
  // An input already in the target layout is copied as it is.
  QVConvertDevmodeTo400(Dm(out), 1328, Dm(in40), (DWORD)in40.size());
  EXPECT_EQ(out, in40);

  Bytes in35 = MakeDm(188, 1108, 0x320, 0x533);
  for (size_t k = 72; k < in35.size(); ++k) in35[k] = (uint8_t)(k * 3);
  Bytes out35(1296, 0xCD);
  QVConvertDevmodeTo351(Dm(out35), 1296, Dm(in35), (DWORD)in35.size());
  EXPECT_EQ(out35, in35);

  // A spec stamp of another layout makes both conversions leave their output untouched.
  Bytes foreign = MakeDm(220, 1108, 0x400, 0x233);
  Bytes o1(1296, 0xCD), o2(1328, 0xCD);
  QVConvertDevmodeTo351(Dm(o1), 1296, Dm(foreign), (DWORD)foreign.size());
  QVConvertDevmodeTo400(Dm(o2), 1328, Dm(foreign), (DWORD)foreign.size());
  EXPECT_EQ(o1, Bytes(1296, 0xCD));
  EXPECT_EQ(o2, Bytes(1328, 0xCD));
  // An input too short for its header.
  Bytes stub(60, 0);
  // 60 bytes cannot hold the 72-byte header.
  QVConvertDevmodeTo400(Dm(o2), 1328, Dm(stub), 60);
  EXPECT_EQ(o2, Bytes(1328, 0xCD));
}

TEST(QV_SUITE(Convert), ReadsBoundedByTheInputWritesByTheOutput) {
  // A short NT 4.0 input (claims and has 220 + 500 bytes): the output keeps its own bytes
  // where the input has none.
  Bytes in = Nt40Devmode();
  in.resize(720);
  // The header now claims 500 private bytes, which the 720 bytes hold.
  Put(in, 70, 2, 500);
  Bytes out(1296, 0xAB);
  QVConvertDevmodeTo351(Dm(out), 1296, Dm(in), (DWORD)in.size());
  for (size_t k = 0; k < 500; ++k) ASSERT_EQ(out[188 + k], in[220 + k]) << k;
  // 188+500: from here on the input has nothing, so the output keeps 0xAB.
  for (size_t k = 688; k < 1296; ++k) ASSERT_EQ(out[k], 0xAB) << k;

  // An input that claims more than it was handed: only the handed bytes are read.
  Bytes full = Nt40Devmode();
  // Claims 1108 private bytes but hands 900, so only 680 can be read.
  Bytes cut(full.begin(), full.begin() + 900);
  Bytes out2(1296, 0xAB);
  QVConvertDevmodeTo351(Dm(out2), 1296, Dm(cut), (DWORD)cut.size());
  for (size_t k = 0; k < 680; ++k) ASSERT_EQ(out2[188 + k], full[220 + k]) << k;
  // 188+680: past the handed bytes the output keeps 0xAB.
  for (size_t k = 868; k < 1296; ++k) ASSERT_EQ(out2[k], 0xAB) << k;

  // Outputs smaller than the result, every size from the header up in steps.
  const Bytes in40 = Nt40Devmode();
  Bytes in35(1296);
  QVConvertDevmodeTo351(Dm(in35), 1296, Dm(in40), 1328);
  // Sizes 0, 37, 74 and so on below the whole result.
  for (DWORD size = 0; size < 1328; size += 37) {
    Bytes o(size, 0xAB);
    QVConvertDevmodeTo351(Dm(o), size, Dm(in40), 1328);
    // Every byte the output has room for after the header matches the full result.
    for (size_t k = 72; k < size && k < 1296; ++k) ASSERT_EQ(o[k], in35[k]) << size << " " << k;
    Bytes o4(size, 0xAB);
    QVConvertDevmodeTo400(Dm(o4), size, Dm(in35), 1296);
    // Bytes 188..219 have no NT 3.51 source and keep 0xAB.
    for (size_t k = 72; k < size; ++k) ASSERT_EQ(o4[k], k >= 188 && k < 220 ? 0xAB : in40[k]) << size << " " << k;
  }
}
