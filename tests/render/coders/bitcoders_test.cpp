// The 1-bit coders (run-length, modes 4 and 5) and the bitmap helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "render/core/imagecode.h"
#include "tests/support/imagedecode.h"
#include "tests/support/imagegen.h"

namespace {

using qvtest::BitImage;
using qvtest::Ink;

constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA7;

enum class Coder { RunLength, Mode4, Mode5 };
const char* CoderName(Coder c) {
  return c == Coder::RunLength ? "run-length" : c == Coder::Mode4 ? "mode 4" : "mode 5";
}
constexpr Coder kCoders[] = {Coder::RunLength, Coder::Mode4, Coder::Mode5};

DWORD Worst(Coder c, WORD width, WORD rows) {
  switch (c) {
    case Coder::RunLength: return QVCompImageWorst(width, rows);
    case Coder::Mode4: return QVRasterCompImageWorst(width, rows);
    case Coder::Mode5: return QVRasterComp5ImageWorst(width, rows);
  }
  return 0;
}

DWORD RunCoder(Coder c, QVIMAGESINK* sink, const BitImage& im, WORD width, BOOL write, DWORD stride) {
  const BYTE* bits = im.mem.data();
  const WORD rows = (WORD)im.rows;
  switch (c) {
    case Coder::RunLength: {
      DWORD kind = 0;
      DWORD n = QVCompImage(sink, bits, (DWORD)im.offset, stride, width, rows, write, &kind);
      EXPECT_EQ(kind, 3u);
      return n;
    }
    case Coder::Mode4: return QVRasterCompImage(sink, bits, (DWORD)im.offset, stride, width, rows, write);
    case Coder::Mode5: return QVRasterCompImage5(sink, bits, (DWORD)im.offset, stride, width, rows, write);
  }
  return 0;
}

std::string Decode(Coder c, const std::vector<uint8_t>& code, size_t rowBytes, size_t rows, std::vector<uint8_t>* raw) {
  switch (c) {
    case Coder::RunLength: return qvtest::DecodeRunLength(code.data(), code.size(), rowBytes * rows, raw);
    case Coder::Mode4: return qvtest::DecodeMode4(code.data(), code.size(), rowBytes, rows, raw);
    case Coder::Mode5: return qvtest::DecodeMode5(code.data(), code.size(), rowBytes, rows, raw);
  }
  return "no coder";
}

// An output area of capacity bytes with guard bytes after it.
struct Area {
  explicit Area(size_t capacity) : cap(capacity), mem(capacity + kGuard, kGuardByte) {}
  bool GuardOk() const {
    for (size_t i = cap; i < mem.size(); i++)
      if (mem[i] != kGuardByte) return false;
    return true;
  }
  std::vector<uint8_t> Bytes(size_t n) const { return std::vector<uint8_t>(mem.begin(), mem.begin() + n); }
  size_t cap;
  std::vector<uint8_t> mem;
};

// Measures, writes into an area of exactly the worst case, checks both passes and the bounds,
// and returns the code.
std::vector<uint8_t> CodeChecked(Coder c, const BitImage& im, WORD width, DWORD stride, const std::string& what) {
  const DWORD worst = Worst(c, width, (WORD)im.rows);
  const DWORD measured = RunCoder(c, nullptr, im, width, 0, stride);
  EXPECT_LE(measured, worst) << what;
  Area area(worst);
  QVIMAGESINK sink;
  QVInitAreaSink(&sink, area.mem.data(), worst);
  const DWORD written = RunCoder(c, &sink, im, width, 1, stride);
  EXPECT_EQ(written, measured) << what << ": the passes disagree";
  EXPECT_EQ(sink.cbTaken, measured) << what;
  EXPECT_FALSE(sink.fFailed) << what;
  EXPECT_TRUE(area.GuardOk()) << what;
  return area.Bytes(sink.cbTaken);
}

void ExpectRoundTrip(Coder c, const BitImage& im, WORD width, const std::string& what) {
  std::vector<uint8_t> code = CodeChecked(c, im, width, (DWORD)im.stride, what);
  std::vector<uint8_t> raw;
  std::string err = Decode(c, code, im.rowBytes, im.rows, &raw);
  ASSERT_EQ(err, "") << what;
  ASSERT_EQ(raw, im.Packed()) << what;
}

std::vector<uint8_t> Code(Coder c, std::initializer_list<std::initializer_list<uint8_t>> rows) {
  BitImage im;
  im.rowBytes = rows.begin()->size();
  im.rows = rows.size();
  im.stride = im.rowBytes;
  for (auto& r : rows) im.mem.insert(im.mem.end(), r);
  return CodeChecked(c, im, (WORD)(im.rowBytes * 8), 0, CoderName(c));
}

BitImage Rows(size_t rowBytes, std::initializer_list<std::vector<uint8_t>> rows) {
  BitImage im;
  im.rowBytes = rowBytes;
  im.rows = rows.size();
  im.stride = rowBytes;
  for (auto& r : rows) im.mem.insert(im.mem.end(), r.begin(), r.end());
  return im;
}

std::vector<uint8_t> CodeImage(Coder c, const BitImage& im) {
  return CodeChecked(c, im, (WORD)(im.rowBytes * 8), (DWORD)im.stride, CoderName(c));
}

// Packs bit strings written in stream order ("10 1110") into bytes, low bit first, with the
// coder's final byte: the partial one, or a zero byte when the bits end on a byte boundary.
std::vector<uint8_t> StreamBits(const std::string& bits) {
  std::vector<uint8_t> out;
  size_t n = 0;
  for (char ch : bits) {
    if (ch != '0' && ch != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (ch == '1') out.back() |= (uint8_t)(1u << (n % 8));
    n++;
  }
  if (n % 8 == 0) out.push_back(0);
  return out;
}

// A literal of mode 5 in stream order: 01, then the byte from its low bit.
std::string Lit(uint8_t b) {
  std::string s = "01 ";
  for (int i = 0; i < 8; i++) s += (b >> i & 1) ? '1' : '0';
  return s + " ";
}

// ---- Round trips

TEST(BitCoders, RoundTripOverTheImageTable) {
  const size_t rowLengths[] = {1, 7, 8, 9, 63, 126, 127, 128, 255, 256, 257, 318};
  const Ink inks[] = {Ink::Blank, Ink::Solid, Ink::Text, Ink::Halftone, Ink::Random, Ink::Mixed};
  uint32_t seed = 1;
  for (Ink ink : inks)
    for (size_t r : rowLengths)
      for (size_t rows : {1, 3, 50})
        for (int layout = 0; layout < 2; layout++) {
          // Layout 1: a stride wider than the row and a byte offset, with noise in between.
          BitImage im = qvtest::MakeBitImage(ink, r, rows, seed++, layout ? 5 : 0, layout ? 3 : 0);
          // Full-byte rows, or rows whose last byte holds one pixel (r = 1: one pixel wide).
          const WORD width = (WORD)(layout ? r * 8 - 7 : r * 8);
          for (Coder c : kCoders) {
            ExpectRoundTrip(c, im, width,
                            std::string(CoderName(c)) + " " + qvtest::InkName(ink) + " r=" + std::to_string(r) +
                                " rows=" + std::to_string(rows) + " layout=" + std::to_string(layout));
            if (HasFatalFailure()) return;
          }
        }
}

TEST(BitCoders, SixteenBitLimits) {
  // The widest rows (65535 pixels, 8192 bytes) and the most rows.
  struct Case {
    Ink ink;
    WORD width;
    WORD rows;
  } cases[] = {{Ink::Mixed, 65535, 3}, {Ink::Solid, 65535, 2}, {Ink::Random, 65535, 2}, {Ink::Mixed, 8, 65535},
               {Ink::Blank, 16, 65535}};
  for (const auto& t : cases) {
    BitImage im = qvtest::MakeBitImage(t.ink, (t.width + 7u) / 8u, t.rows, t.width + t.rows);
    for (Coder c : kCoders)
      ExpectRoundTrip(c, im, t.width,
                      std::string(CoderName(c)) + " " + qvtest::InkName(t.ink) + " " + std::to_string(t.width) +
                          "x" + std::to_string(t.rows));
  }
}

TEST(BitCoders, ZeroStrideMeansPackedRows) {
  BitImage im = qvtest::MakeBitImage(Ink::Mixed, 40, 20, 77);
  for (Coder c : kCoders) EXPECT_EQ(CodeChecked(c, im, 320, 0, "0"), CodeChecked(c, im, 320, 40, "40")) << CoderName(c);
}

TEST(BitCoders, EmptyImages) {
  // No rows: no code, except mode 5's final byte. Rows of no bytes: mode 4's terminators.
  EXPECT_EQ(QVCompImage(nullptr, nullptr, 0, 0, 100, 0, 0, nullptr), 0u);
  EXPECT_EQ(QVRasterCompImage(nullptr, nullptr, 0, 0, 100, 0, 0), 0u);
  EXPECT_EQ(QVRasterCompImage5(nullptr, nullptr, 0, 0, 100, 0, 0), 1u);
  BYTE dummy = 0;
  EXPECT_EQ(QVRasterCompImage(nullptr, &dummy, 0, 0, 0, 5, 0), 5u);
}

// A bounded count is the full count below its limit, and at least the limit otherwise.
TEST(BitCoders, BoundedCountsAgreeBelowTheLimitAndStopAboveIt) {
  const Ink inks[] = {Ink::Blank, Ink::Text, Ink::Halftone, Ink::Random, Ink::Mixed};
  uint32_t seed = 40;
  for (Ink ink : inks) {
    BitImage im = qvtest::MakeBitImage(ink, 60, 40, seed++, 5, 3);
    const WORD width = 60 * 8 - 3;
    for (Coder c : kCoders) {
      const DWORD full = RunCoder(c, nullptr, im, width, FALSE, (DWORD)im.stride);
      for (DWORD limit : {0u, 1u, full / 2, full, full + 1, 2 * full + 100}) {
        DWORD n = 0;
        const BYTE* bits = im.mem.data();
        switch (c) {
          case Coder::RunLength: n = QVCompImageSize(bits, (DWORD)im.offset, (DWORD)im.stride, width, 40, limit); break;
          case Coder::Mode4: n = QVRasterCompImageSize(bits, (DWORD)im.offset, (DWORD)im.stride, width, 40, limit); break;
          case Coder::Mode5: n = QVRasterCompImage5Size(bits, (DWORD)im.offset, (DWORD)im.stride, width, 40, limit); break;
        }
        const std::string what = std::string(CoderName(c)) + " " + qvtest::InkName(ink) + " limit " + std::to_string(limit);
        if (limit == 0 || full < limit)
          EXPECT_EQ(n, full) << what;
        else
          EXPECT_GE(n, limit) << what;
      }
    }
  }
}

// ---- Worst cases and buffers

TEST(BitCoders, DearestImagesStayWithinTheirBounds) {
  // Run-length: pairs of equal bytes, each costing a count byte.
  BitImage pairs = qvtest::MakeBitImage(Ink::Blank, 100, 4, 1);
  for (size_t y = 0; y < 4; y++)
    for (size_t x = 0; x < 100; x++) pairs.Row(y)[x] = (uint8_t)(1 + (y * 100 + x) / 2 % 2);
  EXPECT_EQ(CodeChecked(Coder::RunLength, pairs, 800, 100, "pairs").size(), QVCompImageWorst(800, 4));
  // Mode 4: rows with no equal neighbours and nothing in common with the row above.
  BitImage literals = qvtest::MakeBitImage(Ink::Blank, 9, 3, 1);
  for (size_t y = 0; y < 3; y++)
    for (size_t x = 0; x < 9; x++) literals.Row(y)[x] = (uint8_t)(16 * y + x + 1);
  EXPECT_EQ(CodeChecked(Coder::Mode4, literals, 72, 9, "literals").size(), QVRasterCompImageWorst(72, 3));
  // Mode 5: a cycle of 200 values is always a cache miss and never a repeat: 10 bits a byte.
  BitImage misses = qvtest::MakeBitImage(Ink::Blank, 250, 2, 1);
  for (size_t y = 0; y < 2; y++)
    for (size_t x = 0; x < 250; x++) misses.Row(y)[x] = (uint8_t)(20 + (y * 7 + x) % 200);
  EXPECT_EQ(CodeChecked(Coder::Mode5, misses, 2000, 250, "misses").size(), QVRasterComp5ImageWorst(2000, 2));
}

TEST(BitCoders, TooSmallAreaIsNeverOverrun) {
  BitImage im = qvtest::MakeBitImage(Ink::Mixed, 37, 9, 5);
  for (Coder c : kCoders) {
    const DWORD size = RunCoder(c, nullptr, im, 37 * 8, 0, 37);
    for (DWORD cap : {0u, 1u, size / 2, size - 1}) {
      Area area(cap);
      QVIMAGESINK sink;
      QVInitAreaSink(&sink, area.mem.data(), cap);
      EXPECT_EQ(RunCoder(c, &sink, im, 37 * 8, 1, 37), size) << CoderName(c) << " cap " << cap;
      EXPECT_TRUE(sink.fFailed) << CoderName(c) << " cap " << cap;
      EXPECT_LE(sink.cbTaken, cap);
      EXPECT_TRUE(area.GuardOk()) << CoderName(c) << " cap " << cap;
    }
  }
}

TEST(BitCoders, Mode5CoderIntoAnAreaStopsAtItsEnd) {
  BitImage im = qvtest::MakeBitImage(Ink::Mixed, 300, 20, 9);
  const DWORD e = QVRasterComp5Image(im.mem.data(), 0, 300, 2400, 20, 0, nullptr, 0);
  Area exact(e);
  EXPECT_EQ(QVRasterComp5Image(im.mem.data(), 0, 300, 2400, 20, 1, exact.mem.data(), e), e);
  EXPECT_TRUE(exact.GuardOk());
  Area small(e - 1);
  EXPECT_EQ(QVRasterComp5Image(im.mem.data(), 0, 300, 2400, 20, 1, small.mem.data(), e - 1), 0u);
  EXPECT_TRUE(small.GuardOk());
  EXPECT_EQ(small.Bytes(e - 1), exact.Bytes(e - 1));
  EXPECT_EQ(QVRasterComp5Image(im.mem.data(), 0, 300, 2400, 20, 1, nullptr, 100), 0u);
}

struct Chunks {
  std::vector<uint8_t> bytes;
  int calls = 0;
  int refuseAt = -1;
};

BOOL TakeChunk(PVOID context, const BYTE* bytes, DWORD count) {
  auto* c = (Chunks*)context;
  if (c->calls++ == c->refuseAt) return 0;
  c->bytes.insert(c->bytes.end(), bytes, bytes + count);
  return 1;
}

TEST(BitCoders, FunctionSinkGetsTheSameBytesInChunks) {
  BitImage im = qvtest::MakeBitImage(Ink::Random, 318, 30, 3);
  for (Coder c : kCoders) {
    std::vector<uint8_t> area = CodeChecked(c, im, 318 * 8, 318, CoderName(c));
    Chunks chunks;
    QVIMAGESINK sink;
    QVInitFuncSink(&sink, TakeChunk, &chunks);
    EXPECT_EQ(RunCoder(c, &sink, im, 318 * 8, 1, 318), area.size());
    EXPECT_EQ(chunks.bytes, area) << CoderName(c);
    EXPECT_GT(chunks.calls, 1) << CoderName(c);
    // A refused chunk fails the sink; nothing after it is handed on.
    Chunks refusing;
    refusing.refuseAt = 1;
    QVInitFuncSink(&sink, TakeChunk, &refusing);
    EXPECT_EQ(RunCoder(c, &sink, im, 318 * 8, 1, 318), area.size());
    EXPECT_TRUE(sink.fFailed);
    EXPECT_EQ(refusing.calls, 2) << CoderName(c);
  }
}

// ---- Run-length code

TEST(RunLength, CountBytesAfterPairs) {
  EXPECT_EQ(Code(Coder::RunLength, {{0x41, 0x41, 0x41, 0x41, 0x42}}), (std::vector<uint8_t>{0x41, 0x41, 0x02, 0x42}));
  EXPECT_EQ(Code(Coder::RunLength, {{0x41, 0x41}}), (std::vector<uint8_t>{0x41, 0x41, 0x00}));
  EXPECT_EQ(Code(Coder::RunLength, {{1, 2, 3}}), (std::vector<uint8_t>{1, 2, 3}));
  // The run state carries over row ends.
  EXPECT_EQ(Code(Coder::RunLength, {{7, 7}, {7, 7}, {7, 8}}), (std::vector<uint8_t>{7, 7, 3, 8}));
  // A run ends at the first different byte, which is written as it is.
  EXPECT_EQ(Code(Coder::RunLength, {{5, 5, 6, 6, 6, 9}}), (std::vector<uint8_t>{5, 5, 0, 6, 6, 1, 9}));
}

TEST(RunLength, RunsOfAtMost257) {
  for (size_t n : {256, 257, 258, 259, 514, 515}) {
    BitImage im = Rows(n, {std::vector<uint8_t>(n, 0xEE)});
    std::vector<uint8_t> want;
    for (size_t left = n; left;) {
      size_t run = std::min<size_t>(left, 257);
      want.push_back(0xEE);
      if (run >= 2) want.insert(want.end(), {0xEE, (uint8_t)(run - 2)});
      left -= run;
    }
    EXPECT_EQ(CodeImage(Coder::RunLength, im), want) << n;
  }
}

// ---- Mode 4

TEST(Mode4, GroupsAsTheFormatGivesThem) {
  const std::vector<uint8_t> differing(70, 0x11);
  // A first row of 70 equal bytes; the same under a row that differs in every byte.
  EXPECT_EQ(CodeImage(Coder::Mode4, Rows(70, {std::vector<uint8_t>(70, 0x3C)})),
            (std::vector<uint8_t>{0xFF, 7, 0x3C, 0x80}));
  std::vector<uint8_t> two = CodeImage(Coder::Mode4, Rows(70, {differing, std::vector<uint8_t>(70, 0x3C)}));
  EXPECT_EQ(std::vector<uint8_t>(two.begin() + 4, two.end()), (std::vector<uint8_t>{0xFF, 7, 0x3C, 0x80}));
  // A run of exactly 63 bytes.
  EXPECT_EQ(CodeImage(Coder::Mode4, Rows(63, {std::vector<uint8_t>(63, 0x01)})),
            (std::vector<uint8_t>{0xFF, 0, 0x01, 0x80}));
  // Count extensions of 255 and more: 63 + 255 + 2.
  EXPECT_EQ(CodeImage(Coder::Mode4, Rows(320, {std::vector<uint8_t>(320, 0x02)})),
            (std::vector<uint8_t>{0xFF, 0xFF, 2, 0x02, 0x80}));
  // A row identical to the row above codes as 0x80 alone.
  std::vector<uint8_t> rnd = qvtest::MakeBitImage(Ink::Random, 50, 1, 4).Packed();
  std::vector<uint8_t> same = CodeImage(Coder::Mode4, Rows(50, {rnd, rnd}));
  std::vector<uint8_t> once = CodeImage(Coder::Mode4, Rows(50, {rnd}));
  once.push_back(0x80);
  EXPECT_EQ(same, once);
  // Literal group: a literal, then bits for positions 2 to 8 (clear: as above).
  EXPECT_EQ(CodeImage(Coder::Mode4, Rows(8, {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 2, 10, 4, 11, 6, 12, 8}})),
            (std::vector<uint8_t>{0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0x2A, 9, 10, 11, 12, 0x80}));
  // Same-as-above, then a run, then the row end as above.
  EXPECT_EQ(CodeImage(Coder::Mode4, Rows(6, {{1, 2, 3, 4, 5, 6}, {1, 2, 9, 9, 9, 6}})),
            (std::vector<uint8_t>{0x1F, 1, 2, 3, 4, 5, 6, 0x80, 0x82, 0xC3, 9, 0x80}));
  // Bytes equal to both the byte above and the next byte join a same-as-above byte after them.
  EXPECT_EQ(CodeImage(Coder::Mode4, Rows(4, {{7, 7, 7, 1}, {7, 7, 7, 2}})),
            (std::vector<uint8_t>{0xC3, 7, 0x00, 1, 0x80, 0x83, 0x00, 2, 0x80}));
  // ... and the run that follows them.
  EXPECT_EQ(CodeImage(Coder::Mode4, Rows(4, {{5, 5, 1, 2}, {5, 5, 5, 5}})),
            (std::vector<uint8_t>{0xC2, 5, 0x01, 1, 2, 0x80, 0xC4, 5, 0x80}));
}

// ---- Mode 5

TEST(Mode5, BitsAsTheFormatGivesThem) {
  auto zeros = [](size_t n) { return std::vector<uint8_t>(n, 0); };
  // First row of 127 zeros: same-as-above (zero), escape, group 0 (to the row's end).
  EXPECT_EQ(CodeImage(Coder::Mode5, Rows(127, {zeros(127)})), StreamBits("10 1110 0000000"));
  // 126 zeros: the escape and the group 126 (low bit first).
  EXPECT_EQ(CodeImage(Coder::Mode5, Rows(126, {zeros(126)})), StreamBits("10 1110 0111111"));
  // A run of exactly 127 before the row's end: escape, 127, 0; then a cache hit for 5.
  std::vector<uint8_t> r128 = zeros(128);
  r128[127] = 5;
  EXPECT_EQ(CodeImage(Coder::Mode5, Rows(128, {r128})), StreamBits("10 1110 1111111 0000000  00 1010"));
  // Byte 5 under and after other bytes: a cache hit at position 5.
  EXPECT_EQ(CodeImage(Coder::Mode5, Rows(1, {{5}})), StreamBits("00 1010"));
  // Alternating A B A B A after literals A and B: a two-back run of 3.
  EXPECT_EQ(CodeImage(Coder::Mode5, Rows(5, {{0x41, 0x42, 0x41, 0x42, 0x41}})),
            StreamBits("01 10000010  01 01000010  1110 1100"));
  // Run lengths 1 to 7 of the previous-byte kind, each before a cache hit of 1.
  const char* lengthCodes[] = {"0", "10", "1100", "1101", "11110", "111110", "111111"};
  for (int n = 1; n <= 7; n++) {
    std::vector<uint8_t> row(n + 2, 0x40);
    row[n + 1] = 1;
    EXPECT_EQ(CodeImage(Coder::Mode5, Rows(row.size(), {row})),
              StreamBits(std::string("01 00000010 110 ") + lengthCodes[n - 1] + " 00 1000"))
        << n;
  }
  // A row that repeats the row above codes as one same-as-above run.
  std::vector<uint8_t> lit = {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98};
  std::string first;
  for (uint8_t b : lit) first += Lit(b);
  EXPECT_EQ(CodeImage(Coder::Mode5, Rows(9, {lit, lit})), StreamBits(first + "10 1110 1001000"));
}

TEST(Mode5, CacheReplacementAndHighBytes) {
  // Seventeen distinct literals: the seventeenth (0xC0) replaces position 0 (0xA0).
  std::vector<uint8_t> a;
  std::string bits;
  for (int i = 0; i < 17; i++) {
    a.push_back((uint8_t)(0xA0 + 2 * i));
    bits += Lit(a.back());
  }
  // Next row: 0xA2 a hit at 1; 0xA0 a literal again (now at position 1); 0xC0 a hit at 0;
  // 0x10 a literal, then 13 more of it as a previous-byte run.
  std::vector<uint8_t> b(17, 0x10);
  b[0] = 0xA2;
  b[1] = 0xA0;
  b[2] = 0xC0;
  bits += "00 1000 " + Lit(0xA0) + "00 0000 " + Lit(0x10) + "110 1110 1011000";
  EXPECT_EQ(CodeImage(Coder::Mode5, Rows(17, {a, b})), StreamBits(bits));

  // Bytes 0x80 to 0xFF repeat from the row above like the bytes below 0x80: the second row
  // is one same-as-above run of 4 in both. (0x01 is a literal: 0x7F and 0x43 took the cache
  // positions 0 and 1.)
  std::vector<uint8_t> high = {0x80, 0xFF, 0xC3, 0x81}, low = {0x00, 0x7F, 0x43, 0x01};
  EXPECT_EQ(CodeImage(Coder::Mode5, Rows(4, {high, high})),
            StreamBits(Lit(0x80) + Lit(0xFF) + Lit(0xC3) + Lit(0x81) + "10 1101"));
  EXPECT_EQ(CodeImage(Coder::Mode5, Rows(4, {low, low})),
            StreamBits("10 0 " + Lit(0x7F) + Lit(0x43) + Lit(0x01) + "10 1101"));
}

// ---- Inked box and inversion

TEST(BodyImage, InkedBoxOfABand) {
  struct Case {
    WORD width;
    std::vector<std::vector<uint8_t>> rows;  // engine polarity: 0xFF white
    LONG left, top, right, bottom;
  } cases[] = {
      {32, {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xEF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}}, 16, 1, 24, 2},
      {32, {{0x7F, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFE}}, 0, 0, 32, 2},
      {32, {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}}, 32, 2, 32, 2},  // all white
      // Bits past the width are white, whatever they hold.
      {20, {{0xFF, 0xFF, 0xF0}, {0xFF, 0xFF, 0xF7}}, 20, 2, 20, 2},
      {20, {{0xFF, 0xFF, 0xF0}, {0xFF, 0x00, 0xF7}}, 8, 1, 16, 2},
      {20, {{0xFF, 0xFF, 0x70}}, 16, 0, 20, 1},  // the box ends at the width
      {1, {{0xFF}, {0x7F}, {0xFF}}, 0, 1, 1, 2},
  };
  for (const auto& t : cases) {
    std::vector<uint8_t> bits;
    for (const auto& r : t.rows) bits.insert(bits.end(), r.begin(), r.end());
    RECTL box = {-1, -1, -1, -1};
    QVCalcRealBodyImage(bits.data(), (DWORD)t.rows[0].size(), t.width, (WORD)t.rows.size(), &box);
    EXPECT_EQ(box.left, t.left) << t.width << " " << t.rows.size();
    EXPECT_EQ(box.top, t.top) << t.width << " " << t.rows.size();
    EXPECT_EQ(box.right, t.right) << t.width << " " << t.rows.size();
    EXPECT_EQ(box.bottom, t.bottom) << t.width << " " << t.rows.size();
  }
}

TEST(BodyImage, InvertTouchesOnlyTheImage) {
  // Rows of 4 bytes at stride 6; an image of 13 pixels from bit offset 8 (bytes 1 and 2).
  std::vector<uint8_t> bits(6 * 2, 0x0F);
  QVInvertImage(bits.data(), 8, 6, 13, 2);
  EXPECT_EQ(bits, (std::vector<uint8_t>{0x0F, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F}));
  // From mid-byte: the bits before the offset stay as they are.
  std::vector<uint8_t> mid(3, 0x00);
  QVInvertImage(mid.data(), 3, 3, 10, 1);
  EXPECT_EQ(mid, (std::vector<uint8_t>{0x1F, 0xFF, 0x00}));
  // Stride 0: packed rows.
  std::vector<uint8_t> packed(4, 0x00);
  QVInvertImage(packed.data(), 0, 0, 16, 2);
  EXPECT_EQ(packed, (std::vector<uint8_t>(4, 0xFF)));
}

}  // namespace
