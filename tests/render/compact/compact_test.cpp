// The compact vector encoder: the nibble code of numbers in every class and at its edges, the
// long form up to the 32-bit limits, every command with and without a pending nibble, the lazy
// mode switch, and round trips through the stream reader.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/core/channel.h"
#include "render/core/cmdtemplates.h"
#include "render/core/compact.h"
#include "tests/support/bytestream.h"

namespace {

// The bytes the channel writes when it switches from text into the compact mode; CompactOut strips
// them from the front, and the switch tests expect them wherever the mode changes.
const std::string kEnter = "\x1D" "1;1ecE";

// Records what the channel hands to its write callback: calls keeps one string per write, so tests
// can see where the channel flushes, and taken keeps all of them joined.
struct Sink {
  std::vector<std::string> calls;
  std::string taken;
};

// The write callback given to QVInitChnl, with the sink as its context; it always reports the
// whole length as written and returns success, so the channel never sees a short or failed write.
BOOL SinkWrite(PVOID context, const BYTE* bytes, DWORD length, DWORD* written) {
  Sink* s = static_cast<Sink*>(context);
  s->calls.emplace_back(reinterpret_cast<const char*>(bytes), length);
  s->taken.append(reinterpret_cast<const char*>(bytes), length);
  *written = length;
  return TRUE;
}

// "5F D0" as bytes.
std::string Bytes(const char* hex) {
  std::string out;
  int nibbles = 0, cur = 0;
  // Reads hex digits in pairs and skips any character outside 0-9 and upper-case A-F, so "5F D0"
  // gives two bytes; a lone trailing digit is dropped.
  for (const char* p = hex; *p; ++p) {
    int v = -1;
    if (*p >= '0' && *p <= '9') v = *p - '0';
    else if (*p >= 'A' && *p <= 'F') v = *p - 'A' + 10;
    if (v < 0) continue;
    cur = cur * 16 + v;
    if (++nibbles % 2 == 0) {
      out += (char)cur;
      cur = 0;
    }
  }
  return out;
}

// Formats bytes as upper-case digit pairs separated by spaces, the same form as the expected
// strings in the tables, so a mismatch prints readably.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += digits[(uint8_t)bytes[i] >> 4];
    out += digits[(uint8_t)bytes[i] & 15];
  }
  return out;
}

class CompactTest : public ::testing::Test {
 protected:
  // The table tests call this again before each case; it reinitialises the channel over the same
  // sink and zeroes the encoder state, and the caller then empties the sink itself.
  void SetUp() override {
    QVInitChnl(&ch_, nullptr, SinkWrite, &sink_);
    ch_.lState = 7;  // an open job
    std::memset(&st_, 0, sizeof st_);
  }
  std::string Out() {
    // Flushes first so that bytes still held in the channel's buffer reach the sink.
    QVFlushChnl(&ch_);
    return sink_.taken;
  }
  // The bytes after the switch into the compact mode.
  std::string CompactOut() {
    std::string out = Out();
    if (out.compare(0, kEnter.size(), kEnter) != 0) {
      ADD_FAILURE() << "no switch in front: " << Hex(out);
      return out;
    }
    return out.substr(kEnter.size());
  }
  void Register() {
    // Sends the command table ahead of any compact data: a text command carrying the table's size,
    // then the table itself. RandomRoundTrip expects this as the stream's first item.
    QVPrintChnl(&ch_, GS_V_ecbE, (LONG)QV_COMPACT_COMMANDS_SIZE, 1);
    QVWriteBYTEChnl(&ch_, reinterpret_cast<const BYTE*>(QVEncodeGetCommands()), QV_COMPACT_COMMANDS_SIZE);
  }
  Sink sink_;
  OutputChannel ch_;
  EncoderState st_;
};

TEST(CompactCommands, NamesAndNumbers) {
  // The string is the names of commands 1 to 13 joined together, the same names RandomRoundTrip
  // indexes as names[c - 1]; five two-letter and eight four-letter names make 42 characters.
  EXPECT_STREQ(QVEncodeGetCommands(), "bGlGpGeGrGbgpGenpGmvpGlnpGbzpGclpGcapGdrpG");
  EXPECT_EQ(std::strlen(QVEncodeGetCommands()), 42u);
}

// ---- Numbers

TEST_F(CompactTest, ExamplesOfTheForm) {
  struct Case {
    std::vector<LONG> values;
    LONG command;  // -1: none
    const char* bytes;
    LONG pending;  // the nibble left waiting, or -1
  };
  // A number is a class nibble followed by its hex digits. 300 = 0x12C has three digits, so it
  // gets class 2 and codes as "21 2C"; 100 = 0x64 gives the nibbles 1, 6, 4, and the 4 stays
  // pending because a byte holds two. A negative number adds 8 to the class (-3 is "83"), zero is
  // the lone nibble 5, and a command is F followed by its number.
  const Case cases[] = {
      {{7}, -1, "07", -1},
      {{100}, -1, "16", 4},
      {{-3}, -1, "83", -1},
      {{300}, -1, "21 2C", -1},
      {{0, 100}, 9, "51 64 F9", -1},
      {{0}, 13, "5F D0", -1},
      {{}, 12, "FC", -1},
      {{1, 1}, -1, "01 01", -1},
      {{0, 0}, -1, "55", -1},
      {{65534}, -1, "3F FF", 0xE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Each case starts from a fresh channel, a fresh state and an empty sink, so neither a pending
    // nibble nor the mode switch carries over from the case before.
    SetUp();
    sink_ = Sink();
    for (LONG v : c.values) QVEncode(&ch_, &st_, 1, v);
    if (c.command >= 0) QVEncodeCommand(&ch_, &st_, c.command);
    EXPECT_EQ(Hex(CompactOut()), c.bytes);
    EXPECT_EQ(st_.fPending, c.pending >= 0 ? 1 : 0);
    if (c.pending >= 0) {
      EXPECT_EQ(st_.bPending & 0x0F, c.pending);
    }
  }
}

// Each value followed by the polyline command, alone and after a pending nibble.
struct EdgeCase {
  LONG value;
  const char* alone;
  const char* afterZero;  // the number 0 first: its nibble 5 leads
};
// The short form reaches 65534 = 0xFFFE with class 3. Beyond it comes the long form: 4 (C when
// negative), then 8, then the magnitude as eight hex digits, so INT_MIN is "C8 80 00 00 00". In
// the afterZero column the leading 5 shifts every nibble by half a byte, and the command's byte
// ends in a padding 0 when the count of nibbles is odd.
const EdgeCase kEdges[] = {
    {0, "5F 20", "55 F2"},
    {1, "01 F2", "50 1F 20"},
    {15, "0F F2", "50 FF 20"},
    {16, "11 0F 20", "51 10 F2"},
    {255, "1F FF 20", "51 FF F2"},
    {256, "21 00 F2", "52 10 0F 20"},
    {4095, "2F FF F2", "52 FF FF 20"},
    {4096, "31 00 0F 20", "53 10 00 F2"},
    {65534, "3F FF EF 20", "53 FF FE F2"},
    {-1, "81 F2", "58 1F 20"},
    {-15, "8F F2", "58 FF 20"},
    {-16, "91 0F 20", "59 10 F2"},
    {-255, "9F FF 20", "59 FF F2"},
    {-256, "A1 00 F2", "5A 10 0F 20"},
    {-4095, "AF FF F2", "5A FF FF 20"},
    {-4096, "B1 00 0F 20", "5B 10 00 F2"},
    {-65534, "BF FF EF 20", "5B FF FE F2"},
    {65535, "48 00 00 FF FF F2", "54 80 00 0F FF FF 20"},
    {-65535, "C8 00 00 FF FF F2", "5C 80 00 0F FF FF 20"},
    {1000000, "48 00 0F 42 40 F2", "54 80 00 F4 24 0F 20"},
    {INT_MAX, "48 7F FF FF FF F2", "54 87 FF FF FF FF 20"},
    {INT_MIN, "C8 80 00 00 00 F2", "5C 88 00 00 00 0F 20"},
    {INT_MIN + 1, "C8 7F FF FF FF F2", "5C 87 FF FF FF FF 20"},
};

TEST_F(CompactTest, EveryClassAndItsEdges) {
  for (const EdgeCase& e : kEdges) {
    SCOPED_TRACE(e.value);
    for (int lead = 0; lead < 2; ++lead) {
      SetUp();
      sink_ = Sink();
      // With lead set, the number 0 goes first and leaves its nibble 5 pending, so the value under
      // test starts in the middle of a byte.
      if (lead) QVEncode(&ch_, &st_, 1, 0);
      QVEncode(&ch_, &st_, 1, e.value);
      QVEncodeCommand(&ch_, &st_, QV_CV_lG);
      EXPECT_EQ(Hex(CompactOut()), lead ? e.afterZero : e.alone);
      EXPECT_EQ(st_.fPending, 0);
      // The reader gives the numbers back.
      auto items = qvstream::Parse(sink_.taken);
      ASSERT_EQ(items.size(), 2u);
      EXPECT_EQ(items[1].kind, qvstream::ItemKind::Compact);
      EXPECT_FALSE(items[1].bad);
      EXPECT_FALSE(items[1].truncated);
      EXPECT_EQ(items[1].command, QV_CV_lG);
      std::vector<int32_t> expected;
      if (lead) expected.push_back(0);
      expected.push_back(e.value);
      EXPECT_EQ(items[1].values, expected);
    }
  }
}

TEST_F(CompactTest, CodeOfOneNumber) {
  // QVEncodeData only builds the code in the state and writes nothing: lCode holds the nibbles and
  // cBits counts their bits, so 100 gives class 1 and the digits 6, 4, which is 0x164 in 12 bits.
  ASSERT_TRUE(QVEncodeData(&st_, 100));
  EXPECT_EQ(st_.lCode, 0x164);
  EXPECT_EQ(st_.cBits, 12);
  ASSERT_TRUE(QVEncodeData(&st_, 0));
  EXPECT_EQ(st_.lCode, 0x5);
  EXPECT_EQ(st_.cBits, 4);
  ASSERT_TRUE(QVEncodeData(&st_, -65534));
  EXPECT_EQ(st_.lCode, 0xBFFFE);
  EXPECT_EQ(st_.cBits, 20);

  // A pending nibble leads the code; its high four bits are ignored.
  st_.fPending = 1;
  st_.bPending = 0xA5;
  // The pending 5 goes in front of the 20 bits of -65534 (B, F, F, F, E), giving 0x5BFFFE in 24
  // bits and clearing the pending nibble.
  ASSERT_TRUE(QVEncodeData(&st_, -65534));
  EXPECT_EQ(st_.lCode, 0x5BFFFE);
  EXPECT_EQ(st_.cBits, 24);
  EXPECT_EQ(st_.fPending, 0);
  EXPECT_EQ(st_.bPending, 0);

  // Outside the short form: refused, the state as it was.
  const LONG outside[] = {65535, -65535, INT_MAX, INT_MIN};
  for (LONG v : outside) {
    // Every field of this state is non-zero, so a refused call that touched any of them would show
    // up.
    st_ = EncoderState{1, 0x123, 7, 12};
    EXPECT_FALSE(QVEncodeData(&st_, v)) << v;
    EXPECT_EQ(st_.fPending, 1);
    EXPECT_EQ(st_.lCode, 0x123);
    EXPECT_EQ(st_.bPending, 7);
    EXPECT_EQ(st_.cBits, 12);
  }
  EXPECT_FALSE(QVEncodeData(nullptr, 1));
}

TEST_F(CompactTest, ManyNumbersInOneCall) {
  // The variadic form takes a count, then that many numbers. The bytes are 0 (5), 100 (1 6 4), -3
  // (8 3), 300 (2 1 2 C), INT_MIN in the long form (C 8, then eight digits) and the command F3: 22
  // nibbles in 11 bytes.
  QVEncode(&ch_, &st_, 5, 0, 100, -3, 300, INT_MIN);
  QVEncodeCommand(&ch_, &st_, QV_CV_pG);
  EXPECT_EQ(Hex(CompactOut()), "51 64 83 21 2C C8 80 00 00 00 F3");

  // The array form writes the same bytes.
  SetUp();
  sink_ = Sink();
  const LONG values[] = {0, 100, -3, 300, INT_MIN};
  QVEncodeValues(&ch_, &st_, 5, values);
  QVEncodeCommand(&ch_, &st_, QV_CV_pG);
  EXPECT_EQ(Hex(CompactOut()), "51 64 83 21 2C C8 80 00 00 00 F3");
}

TEST_F(CompactTest, NothingToWrite) {
  // Counts of zero or below, a null array, and a null channel or state each write nothing and
  // leave both of the channel's modes at text.
  QVEncode(&ch_, &st_, 0);
  QVEncode(&ch_, &st_, -1, 5);
  QVEncodeValues(&ch_, &st_, 3, nullptr);
  QVEncode(nullptr, &st_, 1, 5);
  QVEncode(&ch_, nullptr, 1, 5);
  QVEncodeCommand(nullptr, &st_, 2);
  QVEncodeCommand(&ch_, nullptr, 2);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(ch_.wActiveMode, QV_MODE_TEXT);
  EXPECT_EQ(ch_.wRequestedMode, QV_MODE_TEXT);
}

// ---- Commands

TEST_F(CompactTest, EveryCommand) {
  for (LONG c = QV_CV_END; c <= QV_CV_LAST; ++c) {
    SCOPED_TRACE(c);
    for (int lead = 0; lead < 2; ++lead) {
      SetUp();
      sink_ = Sink();
      if (lead) QVEncode(&ch_, &st_, 1, 0);
      QVEncodeCommand(&ch_, &st_, c);
      // With lead set, the nibble 5 and the F share the first byte and the command's nibble takes
      // the high half of the second, padded with 0; without it, the F and the command fill one
      // byte.
      std::string expected = lead ? std::string{'\x5F', (char)(c << 4)} : std::string{(char)(0xF0 | c)};
      EXPECT_EQ(Hex(CompactOut()), Hex(expected));
      EXPECT_EQ(st_.fPending, 0);
      EXPECT_EQ(ch_.wRequestedMode, QV_MODE_TEXT);
      // Command END (0) returns the active mode to text; every other command leaves the channel in
      // the compact mode until text is written.
      EXPECT_EQ(ch_.wActiveMode, c == QV_CV_END ? QV_MODE_TEXT : QV_MODE_COMPACT);
    }
  }
}

TEST_F(CompactTest, CommandsOutsideTheAlphabetWriteNothing) {
  QVEncode(&ch_, &st_, 1, 0);  // a nibble pending
  // Numbers below 0 and above the last command are refused, 14 and 15 among them, and none of them
  // uses up the pending nibble.
  const LONG bad[] = {-1, 14, 15, 16, 0x100, INT_MIN, INT_MAX};
  for (LONG c : bad) QVEncodeCommand(&ch_, &st_, c);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(ch_.wActiveMode, QV_MODE_TEXT);
  // The pending nibble is still there for the next command.
  EXPECT_EQ(st_.fPending, 1);
  QVEncodeCommand(&ch_, &st_, QV_CV_drpG);
  // The pending nibble 5 of the earlier 0 now leads drpG, command 13 (D), giving "5F D0".
  EXPECT_EQ(Hex(CompactOut()), "5F D0");
}

// ---- The lazy switch

TEST_F(CompactTest, SwitchOnlyWhenTheModeChanges) {
  // Text, then compact data, then text again, then a text command between two compact commands, so
  // the switch is crossed in each direction more than once.
  QVWriteStrChnl(&ch_, "abc");
  QVEncode(&ch_, &st_, 2, 0, 100);
  QVEncodeCommand(&ch_, &st_, QV_CV_lnpG);
  EXPECT_EQ(ch_.wActiveMode, QV_MODE_COMPACT);
  EXPECT_EQ(ch_.wRequestedMode, QV_MODE_TEXT);
  QVEncode(&ch_, &st_, 1, 7);
  QVEncodeCommand(&ch_, &st_, QV_CV_clpG);
  QVWriteStrChnl(&ch_, "x");
  QVPrintChnl(&ch_, GS_C_1cmE);
  QVEncodeCommand(&ch_, &st_, QV_CV_capG);
  QVPrintChnl(&ch_, GS_C_1cmE);
  QVFlushChnl(&ch_);
  // The byte writer keeps "abc" in front of the switch; each switch flushes; text writers
  // flush compact bytes before the switch back.
  std::vector<std::string> expected = {"abc" + kEnter, "\x51\x64\xF9\x07\xFB", "\xF0",
                                       "x\x1D" "1cmE" + kEnter, "\xFC", "\xF0", "\x1D" "1cmE"};
  // The second write holds 0, 100 and lnpG (F9), then 7 and clpG (FB); each lone "\xF0" is the END
  // command that leaves the compact mode before text follows.
  EXPECT_EQ(sink_.calls, expected);
}

TEST_F(CompactTest, ALoneNibbleDoesNotSwitch) {
  QVWriteStrChnl(&ch_, "t");
  // A single number only fills the encoder's nibble, so no whole byte exists yet and the channel
  // neither switches nor writes.
  QVEncode(&ch_, &st_, 1, 0);
  EXPECT_EQ(ch_.wActiveMode, QV_MODE_TEXT);
  EXPECT_TRUE(sink_.calls.empty());
  QVEncodeCommand(&ch_, &st_, QV_CV_drpG);
  EXPECT_EQ(Out(), "t" + kEnter + Bytes("5F D0"));
}

TEST_F(CompactTest, TheEndCommandLeavesTheCompactMode) {
  QVEncode(&ch_, &st_, 1, 9);
  QVEncodeCommand(&ch_, &st_, QV_CV_END);
  EXPECT_EQ(ch_.wActiveMode, QV_MODE_TEXT);
  QVWriteStrChnl(&ch_, "t");
  // No second 0xF0 in front of the text.
  EXPECT_EQ(Out(), kEnter + Bytes("09 F0") + "t");
  // Three items: the switch, the compact item ended by END, and the raw text.
  auto items = qvstream::Parse(sink_.taken);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].command, 0);
  EXPECT_EQ(items[2].kind, qvstream::ItemKind::Raw);
  EXPECT_EQ(items[2].data, "t");
}

TEST_F(CompactTest, AClosedChannelTakesNothing) {
  // A state marked closed makes the channel drop everything that any of the three writers hands
  // it.
  ch_.lState = QV_CHNL_CLOSED;
  QVEncode(&ch_, &st_, 3, 1, 2, 3);
  QVEncodeCommand(&ch_, &st_, QV_CV_lG);
  QVWriteStrChnl(&ch_, "t");
  EXPECT_EQ(Out(), "");
  // The numbers 1, 2 and 3 each fill a whole byte, so nothing is left pending.
  EXPECT_EQ(st_.fPending, 0);
}

// ---- Round trips

struct Expected {
  bool compact;
  std::vector<int32_t> values;
  std::string name;
};

// Random figures in every class, long forms included, with text commands in between.
TEST_F(CompactTest, RandomRoundTrip) {
  // A fixed seed, so a failing run repeats exactly.
  std::mt19937 rng(20261215);
  const LONG limits[] = {0, 15, 255, 4095, 65534, INT_MAX};
  Register();
  std::vector<Expected> expected;
  for (int item = 0; item < 2000; ++item) {
    if (rng() % 7 == 0) {
      QVPrintChnl(&ch_, GS_C_1cmE);
      expected.push_back({false, {}, "cmE"});
      continue;
    }
    // Each figure starts from a fresh state; this holds together because each figure ends with a
    // command that leaves no nibble pending, which is checked below.
    EncoderState st = {};
    Expected e{true, {}, ""};
    size_t n = rng() % 9;
    std::vector<LONG> values;
    for (size_t i = 0; i < n; ++i) {
      LONG top = limits[rng() % 6];
      // v runs from 1 to top and is 0 only when top is 0. With top INT_MAX, a quarter of the
      // values become INT_MIN; otherwise half are negated, so every class and both ends of the
      // long form turn up.
      LONG v = top == 0 ? 0 : (LONG)(rng() % (ULONG)top) + 1;
      if (top == INT_MAX && rng() % 4 == 0) v = INT_MIN;
      else if (rng() % 2) v = -v;
      values.push_back(v);
      e.values.push_back(v);
    }
    if (rng() % 2) {
      QVEncodeValues(&ch_, &st, (DWORD)values.size(), values.data());
    } else {
      for (LONG v : values) QVEncode(&ch_, &st, 1, v);
    }
    // A command from 1 to QV_CV_LAST; END is left out, so the channel stays in the compact mode
    // until a text command comes.
    LONG c = 1 + (LONG)(rng() % QV_CV_LAST);
    QVEncodeCommand(&ch_, &st, c);
    ASSERT_EQ(st.fPending, 0);
    static const char* names[] = {"bG", "lG", "pG", "eG", "rG", "bgpG", "enpG",
                                  "mvpG", "lnpG", "bzpG", "clpG", "capG", "drpG"};
    e.name = names[c - 1];
    expected.push_back(e);
  }
  QVWriteStrChnl(&ch_, "end");

  auto items = qvstream::Parse(Out());
  size_t k = 0;
  ASSERT_GE(items.size(), 1u);
  // The first item is the command table that Register sent.
  EXPECT_EQ(items[k++].name, "ec{E");
  bool compact = false;
  for (const Expected& e : expected) {
    // The switches sit exactly where the mode changes.
    if (e.compact != compact) {
      ASSERT_LT(k, items.size());
      if (e.compact) {
        EXPECT_EQ(items[k].kind, qvstream::ItemKind::Command);
        EXPECT_EQ(items[k].name, "ecE");
      } else {
        EXPECT_EQ(items[k].kind, qvstream::ItemKind::Compact);
        EXPECT_EQ(items[k].command, 0);
        EXPECT_TRUE(items[k].values.empty());
      }
      ++k;
      compact = e.compact;
    }
    ASSERT_LT(k, items.size());
    const qvstream::Item& it = items[k++];
    if (e.compact) {
      ASSERT_EQ(it.kind, qvstream::ItemKind::Compact) << k;
      EXPECT_FALSE(it.bad);
      EXPECT_EQ(it.name, e.name);
      EXPECT_EQ(it.values, e.values);
    } else {
      ASSERT_EQ(it.kind, qvstream::ItemKind::Command) << k;
      EXPECT_EQ(it.name, e.name);
    }
  }
  // After the last figure come the END written before "end", and then the text itself.
  ASSERT_EQ(items.size(), k + 2);
  EXPECT_EQ(items[k].command, 0);
  EXPECT_EQ(items[k + 1].data, "end");
}

// A long polyline crosses the encoder's run and the channel's buffer many times.
TEST_F(CompactTest, LongPolylineRoundTrip) {
  std::vector<LONG> values;
  // (i * 7919) % 131069 - 65534 spreads over -65534 to 65534, the whole short form, because 131069
  // = 2 * 65534 + 1; for i = 1 it gives 7919 - 65534 = -57615.
  for (LONG i = 0; i < 20000; ++i) values.push_back((i * 7919) % 131069 - 65534);
  QVEncodeValues(&ch_, &st_, (DWORD)values.size(), values.data());
  QVEncodeCommand(&ch_, &st_, QV_CV_lG);
  auto items = qvstream::Parse(Out());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].command, QV_CV_lG);
  EXPECT_FALSE(items[1].bad);
  EXPECT_EQ(items[1].values, std::vector<int32_t>(values.begin(), values.end()));
}

}  // namespace
