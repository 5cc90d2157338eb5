// The output channel: formatter letters, flush points, closing on a failed write, mode
// switches, and the rule that data never starts a handed-over buffer with "begin ".
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "render/core/channel.h"
#include "render/core/cmdtemplates.h"
#include "tests/support/bytestream.h"

namespace {

// A sink that records every call. It can accept at most `perCall` bytes a call, accept `limit`
// bytes in all and fail after them, or misreport the count from call `faultCall` on.
struct Sink {
  enum Fault { kNone, kReportZero, kReportMore, kFail };
  std::vector<std::string> calls;  // the bytes offered by each call
  std::string taken;               // the bytes reported written, in order
  size_t perCall = SIZE_MAX;
  size_t limit = SIZE_MAX;
  Fault fault = kNone;
  size_t faultCall = 0;
};

// Every offered buffer is recorded in calls before anything is decided, so a test can count calls
// even when they fail. A fault takes precedence over the caps. Otherwise the count taken is the
// smallest of the offer, perCall and what is left of limit. For example, perCall 100 with 1024
// offered reports 100 written, and the channel must call again with the rest.
BOOL SinkWrite(PVOID context, const BYTE* bytes, DWORD length, DWORD* written) {
  Sink* s = static_cast<Sink*>(context);
  s->calls.emplace_back(reinterpret_cast<const char*>(bytes), length);
  // The call index counts from zero, so faultCall 1 lets the first call through and faults the
  // second and every later one.
  size_t call = s->calls.size() - 1;
  if (s->fault != Sink::kNone && call >= s->faultCall) {
    if (s->fault == Sink::kFail) return FALSE;
    *written = s->fault == Sink::kReportZero ? 0 : length + 1;
    return TRUE;
  }
  size_t n = length;
  if (n > s->perCall) n = s->perCall;
  // taken never grows past limit, so this subtraction cannot wrap; once limit is reached n is 0
  // and the call returns FALSE.
  if (n > s->limit - s->taken.size()) n = s->limit - s->taken.size();
  if (n == 0) return FALSE;
  s->taken.append(reinterpret_cast<const char*>(bytes), n);
  *written = (DWORD)n;
  return TRUE;
}

class ChannelTest : public ::testing::Test {
 protected:
  // Each test starts on the fixture's sink_. Several tests call QVInitChnl again with a local Sink
  // so that their calls are counted from empty.
  void SetUp() override {
    QVInitChnl(&ch_, nullptr, SinkWrite, &sink_);
    ch_.lState = 7;  // an open job
  }
  // Everything the printer received, after a final flush.
  std::string Out() {
    QVFlushChnl(&ch_);
    return sink_.taken;
  }
  // These are the bytes held in the channel's buffer that no sink call has been offered yet.
  std::string Buffered() const { return std::string(reinterpret_cast<const char*>(ch_.abBuffer), ch_.cbCount); }
  void WriteBytes(const std::string& s) {
    QVWriteBYTEChnl(&ch_, reinterpret_cast<const BYTE*>(s.data()), (DWORD)s.size());
  }
  // The record is "begin ", then group and code as four little-endian bytes each, then the
  // payload. Record(10, 0) is therefore 14 bytes: the mark, 0A 00 00 00, then four zeros.
  std::string Record(uint32_t group, uint32_t code, const std::string& payload = "") {
    std::string r = "begin ";
    for (uint32_t v : {group, code})
      for (int i = 0; i < 4; ++i) r += (char)(v >> (8 * i));
    return r + payload;
  }
  // The whole string is passed, so payload bytes after an embedded NUL are kept.
  BOOL WriteRecord(const std::string& r) {
    return QVWriteRecordChnl(&ch_, reinterpret_cast<const BYTE*>(r.data()), (DWORD)r.size());
  }

  OutputChannel ch_;
  Sink sink_;
};

std::string Fill(size_t n, char c = 'x') { return std::string(n, c); }

// ---- Formatter

struct IntCase {
  const char* format;
  LONG value;
  const char* expected;
};

TEST_F(ChannelTest, FormatterLettersWithSigned32BitValues) {
  // %T prints thousandths rounded half up to hundredths, dropping a leading zero and trailing
  // zeros: 2005 gives 2.01 and 999 gives 1.00, printed "1". %F keeps two decimals unless the
  // rounded value is whole: 0xFFFF is 65535/65536, which rounds to 1.00 and is printed "1".
  const IntCase cases[] = {
      {"%d", 0, "0"},
      {"%d", 123, "123"},
      {"%d", -1, "-1"},
      {"%d", INT_MAX, "2147483647"},
      {"%d", INT_MIN, "-2147483648"},
      {"%l", -5, "-5"},
      {"%l", INT_MIN, "-2147483648"},
      // 1/1000 units, at most two decimals.
      {"%T", 0, "0"},
      {"%T", 4, "0"},
      {"%T", 5, ".01"},
      {"%T", 120, ".12"},
      {"%T", 1000, "1"},
      {"%T", 1500, "1.5"},
      {"%T", 2005, "2.01"},
      {"%T", 999, "1"},
      {"%T", 994, ".99"},
      {"%T", 1050, "1.05"},
      {"%T", -120, "-.12"},
      {"%T", -1500, "-1.5"},
      {"%T", -999, "-1"},
      {"%T", -4, "0"},  // rounds to zero: no sign
      {"%T", INT_MAX, "2147483.65"},
      {"%T", INT_MIN, "-2147483.65"},
      // 16.16 fixed point, two decimals.
      {"%F", 0, "0"},
      {"%F", 0x10000, "1"},
      {"%F", 0x18000, "1.50"},
      {"%F", 0x8000, "0.50"},
      {"%F", 0x051E, "0.02"},   // 19 thousandths round up
      {"%F", 0xFFFF, "1"},      // 0.999... carries
      {"%F", 0x128F6, "1.16"},
      {"%F", -0x18000, "-1.50"},  // the magnitude, not the negated high half
      {"%F", -0x34000, "-3.25"},
      {"%F", -0x8000, "-0.50"},
      {"%F", -1, "0"},
      {"%F", INT_MAX, "32768"},
      {"%F", INT_MIN, "-32768"},
      // The low byte.
      {"%c", 'A', "A"},
      {"%c", 0x141, "A"},
  };
  // Each case gets a fresh local sink so that its output is compared alone.
  for (const IntCase& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value));
    Sink sink;
    QVInitChnl(&ch_, nullptr, SinkWrite, &sink);
    ch_.lState = 1;
    QVPrintChnl(&ch_, c.format, c.value);
    QVFlushChnl(&ch_);
    EXPECT_EQ(sink.taken, c.expected);
  }
}

// %u prints an unsigned value and consumes the next format character without printing it, so
// "[%ux]" prints no 'x'.
TEST_F(ChannelTest, FormatterUnsignedSkipsTheFollowingLetter) {
  const struct {
    const char* format;
    ULONG value;
    const char* expected;
  } cases[] = {
      {"%ud", 0, "0"},
      {"%ud", 4800, "4800"},
      {"%ud", 2147483648u, "2147483648"},
      {"%ud", UINT_MAX, "4294967295"},
      {"[%ux]", 7, "[7]"},
      {"%u", 9, "9"},  // at the end: nothing more to skip
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Sink sink;
    QVInitChnl(&ch_, nullptr, SinkWrite, &sink);
    ch_.lState = 1;
    QVPrintChnl(&ch_, c.format, c.value);
    QVFlushChnl(&ch_);
    EXPECT_EQ(sink.taken, c.expected);
  }
  // "%ud" takes one argument: the next conversion gets the next one.
  Sink sink;
  QVInitChnl(&ch_, nullptr, SinkWrite, &sink);
  ch_.lState = 1;
  // QV_GS supplies the leading 0x1D byte seen in the expected bytes; each %ud takes exactly one
  // argument, so 6800 lands in the second field.
  QVPrintChnl(&ch_, QV_GS "-1;%ud;%udpsE", 4800u, 6800u);
  QVFlushChnl(&ch_);
  EXPECT_EQ(sink.taken, "\x1D-1;4800;6800psE");
}

// %w rounds half up to two decimals and drops trailing zeros. NaN prints 0, and values beyond the
// range print the fixed clamped magnitude in the table with their sign.
TEST_F(ChannelTest, FormatterDoubles) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {2.25, "2.25"},
      {0.05, "0.05"},
      {0.125, "0.13"},   // 12.5 hundredths round half up
      {0.999, "1"},      // carries into the integer part
      {-1.5, "-1.5"},
      {-0.001, "0"},
      {123456.78, "123456.78"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {1e30, "18446744073709551"},  // clamped, not undefined
      {-std::numeric_limits<double>::infinity(), "-18446744073709551"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Sink sink;
    QVInitChnl(&ch_, nullptr, SinkWrite, &sink);
    ch_.lState = 1;
    QVPrintChnl(&ch_, "%w", c.value);
    QVFlushChnl(&ch_);
    EXPECT_EQ(sink.taken, c.expected);
  }
}

TEST_F(ChannelTest, FormatterStringsPercentAndUnknownLetters) {
  // These calls go to the fixture's open channel and accumulate in one buffer, checked once
  // through Out.
  QVPrintChnl(&ch_, "<%s>", "abc");
  QVPrintChnl(&ch_, "<%s%d>", (const char*)nullptr, 5);  // NULL writes nothing, takes its argument
  QVPrintChnl(&ch_, "100%%");
  QVPrintChnl(&ch_, "<%q%d>", 7);  // an unknown letter takes no argument
  QVPrintChnl(&ch_, "end%");        // a final '%' ends the format
  QVPrintChnl(&ch_, "%d;%l;%T;%s;%c;%ud", -1, 2, 1500, "s", 'c', 3u);
  EXPECT_EQ(Out(), "<abc><5>100%<7>end-1;2;1.5;s;c;3");
}

// Every template formats into one well-formed command (or a well-formed piece), as an
// independent reader of the command form sees it.
TEST_F(ChannelTest, EveryTemplateFormatsIntoOneCommand) {
  // The template count is pinned, so a change in the table's size fails here first.
  ASSERT_EQ(QV_TEMPLATE_COUNT, 117u);
  for (DWORD i = 0; i < QV_TEMPLATE_COUNT; ++i) {
    const CommandTemplate& t = CommandTemplates[i];
    std::string text(static_cast<const char*>(t.pText), t.cbText);
    SCOPED_TRACE(t.pszName);
    // Names are checked unique against every earlier entry.
    for (DWORD j = 0; j < i; ++j) EXPECT_STRNE(CommandTemplates[j].pszName, t.pszName);
    // Only templates that begin with the GS byte are read back as commands.
    if (text.empty() || text[0] != 0x1D) continue;  // pieces, escapes and data
    std::string name = t.pszName;
    // These two end before a command name, so "bG" is appended to make them parse as one command.
    if (name == "GS_HEADER" || name == "GS_V_PathStart") text += "bG";  // completed by a name
    Sink sink;
    QVInitChnl(&ch_, nullptr, SinkWrite, &sink);
    ch_.lState = 1;
    // A %s template gets "1;1", which adds one semicolon to the output; every other template gets
    // twelve 3s, more than any template here consumes.
    if (text.find("%s") != std::string::npos) QVPrintChnl(&ch_, text.c_str(), "1;1");
    else QVPrintChnl(&ch_, text.c_str(), 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3);
    bool hasString = text.find("%s") != std::string::npos;
    // A template has parameters if it holds a conversion or starts its parameter field with a
    // literal digit or minus sign.
    bool anyParam = text.find('%') != std::string::npos || (text[1] >= '0' && text[1] <= '9') || text[1] == '-';
    size_t params = 0;
    if (anyParam) {
      // Parameters are one more than the semicolons, plus one for the semicolon that "1;1" brings
      // in.
      params = 1 + (hasString ? 1 : 0);
      for (char c : text) params += c == ';';
    }
    // Templates with '{' carry data after the header, so some bytes are written to follow it:
    // eight for GS_C_ccrE and three for the rest.
    if (text.find('{') != std::string::npos) WriteBytes(name == "GS_C_ccrE" ? "12345678" : "xyz");
    QVFlushChnl(&ch_);
    auto items = qvstream::Parse(sink.taken);
    // A single item of the full length means no byte was left over as raw data.
    ASSERT_EQ(items.size(), 1u) << qvstream::Dump(items);
    EXPECT_EQ(items[0].kind, qvstream::ItemKind::Command);
    EXPECT_EQ(items[0].length, sink.taken.size());
    EXPECT_EQ(items[0].params.size(), params) << qvstream::Dump(items);
    EXPECT_EQ(items[0].name.back(), text.back());
  }
}

TEST_F(ChannelTest, TemplatesOfExactBytes) {
  // 72000 / 600 is 120 thousandths, which %T prints as ".12".
  QVPrintChnl(&ch_, GS_V_TmuE, 0, 72000 / 600);
  QVPrintChnl(&ch_, GS_V_eG, 1500, -120, 0, 2005, 3);
  QVPrintChnl(&ch_, GS_V_PrepsE, "14");
  QVPrintChnl(&ch_, GS_V_ecbE, 42, 1);
  QVPrintChnl(&ch_, GS_C_FF);
  QVPrintChnl(&ch_, GS_C_FixORDAP);
  // QVWriteBYTEChnl copies bytes without formatting, so the length of 2 takes only the first two
  // bytes of the template.
  QVWriteBYTEChnl(&ch_, reinterpret_cast<const BYTE*>(GS_C_ToPAGE), 2);
  QVWriteBYTEChnl(&ch_, GS_C_ccrE_data5, sizeof GS_C_ccrE_data5);
  // The expected literal holds zero bytes, so its length comes from sizeof minus the terminating
  // NUL, not from strlen.
  const char expected[] = "\x1D" "0;.12muE" "\x1D" "1.5;-.12;0;2.01;3eG" "\x1D" "14psE"
                          "\x1D" "42;1ec{E" "\x0C" "\x1B\x53\x1B\x1B\x53\x1C" "\x1B\x7A"
                          "\x00\x00\x28\x14\x50\x3C\x64\x64";
  EXPECT_EQ(Out(), std::string(expected, sizeof expected - 1));
  EXPECT_STREQ(GS_V_ouE_SO, GS_V_ouE_CO);
  EXPECT_STREQ(GS_C_htmE1_300, GS_C_htmE2);
}

// ---- Flush points

TEST_F(ChannelTest, FullBufferIsFlushedOnlyBeforeTheNextByte) {
  // 1024 bytes fill the buffer exactly; the hand-over is deferred until another byte needs room.
  WriteBytes(Fill(1024));
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(ch_.cbCount, 1024u);
  QVWriteCharChnl(&ch_, 'y');
  ASSERT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(sink_.calls[0], Fill(1024));
  EXPECT_EQ(Buffered(), "y");
}

TEST_F(ChannelTest, WritersShareTheBufferAndSplitAtExactly1024) {
  QVWriteStrChnl(&ch_, Fill(1000).c_str());
  // 1000 + 23 + 5 digits is 1028 bytes. The first call takes 1024, ending after the digit "1", and
  // "2345" stays buffered: a number may be split across calls.
  QVPrintChnl(&ch_, "%s%d", Fill(23, 'a').c_str(), 12345);  // 1028 in all
  ASSERT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(sink_.calls[0], Fill(1000) + Fill(23, 'a') + "1");
  EXPECT_EQ(Buffered(), "2345");
  // 4 buffered bytes plus 3000 is 3004, which gives two full calls of 1024 and leaves 956.
  WriteBytes(Fill(3000, 'b'));
  ASSERT_EQ(sink_.calls.size(), 3u);
  EXPECT_EQ(sink_.calls[1].size(), 1024u);
  EXPECT_EQ(sink_.calls[2].size(), 1024u);
  EXPECT_EQ(ch_.cbCount, 4u + 3000 - 2048 + 0);
  EXPECT_EQ(Out(), Fill(1000) + Fill(23, 'a') + "12345" + Fill(3000, 'b'));
}

TEST_F(ChannelTest, ExplicitFlushHandsOverWhatIsBuffered) {
  // A flush with an empty buffer makes no sink call at all.
  QVFlushChnl(&ch_);
  EXPECT_TRUE(sink_.calls.empty());  // nothing to write
  QVPrintChnl(&ch_, GS_V_caE, 0, 0, 4800, 6800);
  QVFlushChnl(&ch_);
  ASSERT_EQ(sink_.calls.size(), 1u);
  EXPECT_EQ(sink_.calls[0], "\x1D" "0;0;4800;6800caE");
  EXPECT_EQ(ch_.cbCount, 0u);
  QVFlushChnl(&ch_);
  EXPECT_EQ(sink_.calls.size(), 1u);
}

TEST_F(ChannelTest, PartialWritesContinueWithTheFirstByteNotWritten) {
  // At 100 bytes per call, 1024 takes 11 calls (10 of 100 and one of 24) and the last 476 take 5.
  // lState stays 7 because a partial write is not a failure.
  sink_.perCall = 100;
  std::string data;
  for (int i = 0; i < 1500; ++i) data += (char)('a' + i % 26);
  WriteBytes(data);
  EXPECT_EQ(Out(), data);
  EXPECT_EQ(sink_.calls.size(), 11u + 5u);  // 1024 in 11 calls, 476 in 5
  EXPECT_EQ(ch_.lState, 7);
}

// ---- Closing on a failed write

// After a failed write: nothing more reaches the sink, the formatter writes nothing, and every
// flush empties the buffer.
void ExpectClosed(OutputChannel* ch, Sink* sink) {
  EXPECT_EQ(ch->lState, QV_CHNL_CLOSED);
  EXPECT_EQ(ch->cbCount, 0u);
  size_t calls = sink->calls.size();
  QVPrintChnl(ch, "%d", 5);
  EXPECT_EQ(ch->cbCount, 0u);
  QVWriteStrChnl(ch, "dropped");
  EXPECT_EQ(ch->cbCount, 7u);
  QVFlushChnl(ch);
  EXPECT_EQ(ch->cbCount, 0u);
  std::string big(5000, 'z');
  QVWriteBYTEChnl(ch, reinterpret_cast<const BYTE*>(big.data()), (DWORD)big.size());
  QVFlushChnl(ch);
  EXPECT_EQ(sink->calls.size(), calls);
  EXPECT_EQ(ch->lState, QV_CHNL_CLOSED);
}

TEST_F(ChannelTest, SinkThatFailsAfterNBytesClosesTheChannel) {
  // With limit 0 the very first call fails. With 1024 the second call fails. With 1500 the second
  // call takes 476 and the third, left with nothing, fails.
  for (size_t limit : {0u, 1u, 500u, 1024u, 1500u}) {
    SCOPED_TRACE(limit);
    Sink sink;
    sink.limit = limit;
    QVInitChnl(&ch_, nullptr, SinkWrite, &sink);
    ch_.lState = 3;
    std::string data(3000, 'q');
    QVWriteBYTEChnl(&ch_, reinterpret_cast<const BYTE*>(data.data()), (DWORD)data.size());
    QVFlushChnl(&ch_);
    EXPECT_EQ(sink.taken, data.substr(0, limit));
    ExpectClosed(&ch_, &sink);
    EXPECT_TRUE(QVChnlWriteFailed(&ch_)) << "the failure is kept apart from a channel never opened";
  }
}

TEST_F(ChannelTest, WriteReportingZeroOrMoreThanGivenIsAFailure) {
  // The flush of "first" is call 0 and succeeds; "second" is call 1 and faults. Reporting length +
  // 1 counts as a failure just as reporting 0 does.
  for (Sink::Fault fault : {Sink::kReportZero, Sink::kReportMore, Sink::kFail}) {
    SCOPED_TRACE(fault);
    Sink sink;
    sink.fault = fault;
    sink.faultCall = 1;
    QVInitChnl(&ch_, nullptr, SinkWrite, &sink);
    ch_.lState = 3;
    QVWriteStrChnl(&ch_, "first");
    QVFlushChnl(&ch_);
    EXPECT_EQ(ch_.lState, 3);
    QVWriteStrChnl(&ch_, "second");
    QVFlushChnl(&ch_);
    // There is no retry after a faulting call.
    EXPECT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.taken, "first");
    ExpectClosed(&ch_, &sink);
    EXPECT_TRUE(QVChnlWriteFailed(&ch_));
  }
}

TEST_F(ChannelTest, ChannelWithoutSinkOrNotYetOpenedDropsOutput) {
  // QVInitChnl leaves the channel closed with both modes set to text; only setting lState opens
  // it.
  QVInitChnl(&ch_, nullptr, SinkWrite, &sink_);
  EXPECT_EQ(ch_.lState, QV_CHNL_CLOSED);  // closed until a job opens it
  EXPECT_EQ(ch_.wRequestedMode, QV_MODE_TEXT);
  EXPECT_EQ(ch_.wActiveMode, QV_MODE_TEXT);
  ExpectClosed(&ch_, &sink_);
  EXPECT_FALSE(QVChnlWriteFailed(&ch_)) << "a channel not yet opened has lost nothing";
  // With no write function, even an opened channel drops its output and ends closed.
  QVInitChnl(&ch_, nullptr, nullptr, nullptr);
  ch_.lState = 1;
  QVWriteStrChnl(&ch_, "x");
  QVFlushChnl(&ch_);
  ExpectClosed(&ch_, &sink_);
}

// ---- Mode switches

TEST_F(ChannelTest, ModeChangeIsSentOnceAndFlushed) {
  // Requesting compact mode sends the "1;1ecE" switch in its own call before the compact bytes.
  // Requesting text again sends 0xF0 before the next text, and each switch is a separate sink
  // call.
  QVWriteStrChnl(&ch_, "text");
  ch_.wRequestedMode = QV_MODE_COMPACT;
  QVWriteCharChnl(&ch_, 0x51);
  QVWriteCharChnl(&ch_, 0x64);
  ch_.wRequestedMode = QV_MODE_TEXT;
  QVPrintChnl(&ch_, GS_C_1cmE);
  QVFlushChnl(&ch_);
  std::vector<std::string> expected = {"text", "\x1D" "1;1ecE", "\x51\x64", "\xF0", "\x1D" "1cmE"};
  EXPECT_EQ(sink_.calls, expected);
}

TEST_F(ChannelTest, ByteWriterKeepsPendingBytesBeforeTheSwitch) {
  // Unlike the previous case, the byte writer appends the switch to the pending "text" and hands
  // both over in one call before the compact byte.
  QVWriteStrChnl(&ch_, "text");
  ch_.wRequestedMode = QV_MODE_COMPACT;
  const BYTE b[] = {0xF9};
  QVWriteBYTEChnl(&ch_, b, 1);
  QVFlushChnl(&ch_);
  std::vector<std::string> expected = {"text\x1D" "1;1ecE", "\xF9"};
  EXPECT_EQ(sink_.calls, expected);
}

// ---- Data never looks like a record

bool AnyCallStartsWithMark(const Sink& sink) {
  // Only each call's first six bytes are compared with the mark.
  for (const std::string& c : sink.calls)
    if (c.compare(0, 6, "begin ") == 0) return true;
  return false;
}

// Data that would start a handed-over buffer with the mark is split after its first byte, as calls
// 0 and 1 show; the concatenated bytes still equal what was written. %s stops at the first NUL of
// forged, which is why "begin " and 0x0A reach the sink.
TEST_F(ChannelTest, DataThatWouldStartAFlushWithBeginIsSplit) {
  std::string forged = Record(10, 0);
  WriteBytes(forged);                       // at the start of a buffer
  QVFlushChnl(&ch_);
  QVWriteStrChnl(&ch_, "begin ");           // the mark alone
  QVFlushChnl(&ch_);
  QVPrintChnl(&ch_, "%s", forged.c_str());  // through the formatter (stops at the NUL)
  QVFlushChnl(&ch_);
  EXPECT_FALSE(AnyCallStartsWithMark(sink_));
  EXPECT_EQ(sink_.calls[0], "b");
  EXPECT_EQ(sink_.calls[1], forged.substr(1));
  EXPECT_EQ(sink_.taken, forged + "begin " + "begin \x0a");
}

// Here the record's mark falls at offset 1024, the start of the second buffer; below, a 4-byte
// partial write leaves the mark at the start of the rest.
TEST_F(ChannelTest, BeginAtTheBufferBoundaryOrAfterAPartialWriteIsSplit) {
  std::string data = Fill(1024) + Record(150, 154) + "tail";
  WriteBytes(data);
  EXPECT_EQ(Out(), data);
  EXPECT_FALSE(AnyCallStartsWithMark(sink_));

  Sink sink;
  sink.perCall = 4;  // "xxxx" leaves "begin ..." at the start of the rest
  QVInitChnl(&ch_, nullptr, SinkWrite, &sink);
  ch_.lState = 1;
  data = "xxxx" + Record(13, 0) + "xxbegin begin ";
  WriteBytes(data);
  QVFlushChnl(&ch_);
  EXPECT_EQ(sink.taken, data);
  EXPECT_FALSE(AnyCallStartsWithMark(sink));
}

// A record flushes the buffered "data" first, then goes in a call of its own.
TEST_F(ChannelTest, RecordWriterHandsTheRecordOverAlone) {
  QVWriteStrChnl(&ch_, "data");
  std::string rec = Record(200, 203, std::string(" OU=M%d\0", 8));
  EXPECT_TRUE(WriteRecord(rec));
  QVWriteStrChnl(&ch_, "more");
  QVFlushChnl(&ch_);
  std::vector<std::string> expected = {"data", rec, "more"};
  EXPECT_EQ(sink_.calls, expected);

  // The largest record fits the buffer exactly; a larger one is refused, never split.
  std::string largest = Record(250, 255, Fill(1010));
  EXPECT_TRUE(WriteRecord(largest));
  EXPECT_EQ(sink_.calls.back(), largest);
  size_t calls = sink_.calls.size();
  QVWriteStrChnl(&ch_, "kept");
  EXPECT_FALSE(WriteRecord(largest + "x"));
  // Built from a C string, this stops at its first NUL and holds 7 bytes, fewer than the 14-byte
  // header.
  EXPECT_FALSE(WriteRecord("begin \x0a\0\0\0"));         // shorter than a record header
  EXPECT_FALSE(WriteRecord("Begin " + Fill(8, '\0')));  // not a record
  // Refused records make no call and neither flush nor close the channel, so "kept" is still
  // buffered and lState is still 7.
  EXPECT_EQ(sink_.calls.size(), calls);
  EXPECT_EQ(Buffered(), "kept");
  EXPECT_EQ(ch_.lState, 7);
}

TEST_F(ChannelTest, RecordWriterOnAClosedChannelOrShortWrite) {
  ch_.lState = QV_CHNL_CLOSED;
  EXPECT_FALSE(WriteRecord(Record(11, 0)));
  EXPECT_TRUE(sink_.calls.empty());

  // A record taken only in part would reach the reader broken: that is a failed write.
  Sink sink;
  // Five bytes a call can take only part of a 14-byte record, so WriteRecord returns FALSE and the
  // channel closes.
  sink.perCall = 5;
  QVInitChnl(&ch_, nullptr, SinkWrite, &sink);
  ch_.lState = 1;
  EXPECT_FALSE(WriteRecord(Record(11, 0)));
  ExpectClosed(&ch_, &sink);
}

TEST_F(ChannelTest, RecordWriterLeavesTheCompactMode) {
  // The pending compact byte goes out, then 0xF0 returns to text before the record's own call.
  ch_.wRequestedMode = QV_MODE_COMPACT;
  QVWriteCharChnl(&ch_, 0xFC);
  ch_.wRequestedMode = QV_MODE_TEXT;
  std::string rec = Record(10, 0);
  EXPECT_TRUE(WriteRecord(rec));
  std::vector<std::string> expected = {"\x1D" "1;1ecE", "\xFC", "\xF0", rec};
  EXPECT_EQ(sink_.calls, expected);
}

// ---- Numeric routines

TEST(Numeric, RoundedDivisionAndOrdering) {
  // QVrdiv rounds half up, shown by 15/10 giving 2. For UINT_MAX / 0x80000000 the quotient is 1
  // and the remainder 0x7FFFFFFF; doubling it must not wrap for the result to round up to 2.
  // Division by zero gives 0.
  EXPECT_EQ(QVrdiv(14, 10), 1u);
  EXPECT_EQ(QVrdiv(15, 10), 2u);
  EXPECT_EQ(QVrdiv(5, 3), 2u);   // 2 x 2 >= 3
  EXPECT_EQ(QVrdiv(4, 3), 1u);
  EXPECT_EQ(QVrdiv(0, 7), 0u);
  EXPECT_EQ(QVrdiv(UINT_MAX, 0x80000000u), 2u);  // 2 x remainder does not wrap
  EXPECT_EQ(QVrdiv(UINT_MAX, UINT_MAX), 1u);
  EXPECT_EQ(QVrdiv(9, 0), 0u);
  LONG a = 5, b = -3;
  // QVOrderXcg puts the smaller value first and leaves a pair that is already ordered unchanged.
  QVOrderXcg(&a, &b);
  EXPECT_EQ(a, -3);
  EXPECT_EQ(b, 5);
  QVOrderXcg(&a, &b);
  EXPECT_EQ(a, -3);
  EXPECT_EQ(b, 5);
}

}  // namespace
