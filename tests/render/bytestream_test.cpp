// The byte-stream reader on hand-written streams.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytestream.h"

namespace {

using qvstream::Dump;
using qvstream::ItemKind;
using qvstream::Parse;

std::string S(const char* bytes, size_t n) { return std::string(bytes, n); }

std::string Record(uint32_t group, uint32_t code, const std::string& payload = "") {
  std::string r = "begin ";
  for (uint32_t v : {group, code})
    for (int i = 0; i < 4; ++i) r += (char)(v >> (8 * i));
  return r + payload;
}

TEST(ByteStream, JobHeaderCommandsAndBinaryPayload) {
  // The payload holds a GS command, a KMC line start and a record: all of it is data.
  std::string payload = S("\x1D" "1mmE" "@KMC EN\n", 13) + Record(10, 0) + S("\x00\xFF", 2);
  std::string stream = S("\x1B\x01" "@KMC \n", 8) +
                       "@KMC SJ ID=Windows_NT\n"
                       "@KMC SE LA=ORDAL\n"
                       "@KMC SET RS=FN PS=A4 ZO=OFF\n"
                       "@KMC EN LA=ORDAL\n"
                       "\x1D" "rhE"
                       "\x1D" "0;.12muE"
                       "\x1D" "-1;4800;6800psE"
                       "\x1D" "1;1iuE"
                       "\x1D" + std::to_string(payload.size()) + ";1;2;3bi{I" + payload +
                       "\x1D" "5X" "\x0C";
  EXPECT_EQ(Dump(stream),
            "KMC-IN\n"
            "KMC \"\"\n"
            "KMC \"SJ ID=Windows_NT\"\n"
            "KMC \"SE LA=ORDAL\"\n"
            "KMC \"SET RS=FN PS=A4 ZO=OFF\"\n"
            "KMC \"EN LA=ORDAL\"\n"
            "GS rhE\n"
            "GS muE 0;.12\n"
            "GS psE -1;4800;6800\n"
            "GS iuE 1;1\n"
            "GS bi{I 29;1;2;3 [29 bytes]\n"
            "GS X 5\n"
            "RAW 1: 0c\n");
  auto items = Parse(stream);
  ASSERT_EQ(items.size(), 13u);
  EXPECT_EQ(items[10].data, payload);
  size_t covered = 0;
  for (const auto& it : items) {
    EXPECT_EQ(it.offset, covered);
    covered += it.length;
  }
  EXPECT_EQ(covered, stream.size());
}

TEST(ByteStream, RecordsByGroupAndCode) {
  std::string stream = Record(10, 0) + Record(100, 103) + Record(150, 151, S("\x02\0\0\0", 4)) +
                       Record(150, 152, S("C:\\FORMS\\A.QFP\0", 15)) + Record(200, 202, S("\x03\0", 2)) +
                       Record(250, 255, std::string(286, '\x1D')) + Record(250, 260);
  EXPECT_EQ(Dump(stream),
            "RECORD 10/0\n"
            "RECORD 100/103\n"
            "RECORD 150/151 [4 bytes: 02 00 00 00]\n"
            "RECORD 150/152 \"C:\\\\FORMS\\\\A.QFP\"\n"
            "RECORD 200/202 [2 bytes: 03 00]\n"
            "RECORD 250/255 [286 bytes]\n"
            "RECORD 250/260\n");
}

TEST(ByteStream, WhatLooksLikeARecordButIsNotIsData) {
  const std::string cases[] = {
      Record(10, 0).substr(0, 13),                      // 13 bytes
      Record(150, 161),                                 // unknown code
      Record(300, 1),                                   // unknown group
      Record(100, 105),                                 // outside the capture orders
      Record(150, 151, "\x01\x02"),                     // payload cut short
      Record(150, 159, std::string(50, 'n')),           // paper name without NUL in its field
      Record(200, 203, std::string(80, 'x') + '\0'),    // text longer than its field
  };
  for (const std::string& c : cases) {
    auto items = Parse(c);
    ASSERT_EQ(items.size(), 1u) << Dump(items);
    EXPECT_EQ(items[0].kind, ItemKind::Raw) << Dump(items);
  }
  auto items = Parse(Record(150, 159, std::string(49, 'n') + '\0'));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, ItemKind::Record);
}

TEST(ByteStream, RecordsInsideAKmcLine) {
  // The output-bin item is three records in the middle of the SET line.
  std::string stream = S("\x1B\x01", 2) + "@KMC SET PS=A4" + Record(200, 201, S("\x01\0", 2)) +
                       Record(200, 202, S("\x03\0", 2)) + Record(200, 203, S(" OU=M%d\0", 8)) +
                       " DX=OFF\n" + "@KMC EN LA=ORDAL\n" + "\x1D" "rhE";
  EXPECT_EQ(Dump(stream),
            "KMC-IN\n"
            "KMC \"SET PS=A4\" (no line end)\n"
            "RECORD 200/201 [2 bytes: 01 00]\n"
            "RECORD 200/202 [2 bytes: 03 00]\n"
            "RECORD 200/203 \" OU=M%d\"\n"
            "KMC... \" DX=OFF\"\n"
            "KMC \"EN LA=ORDAL\"\n"
            "GS rhE\n");
}

TEST(ByteStream, KmcOnlyAfterTheEntrySequence) {
  // Job end: an entry sequence ends the unfinished line before it.
  std::string stream = "\x1D" "rhE" "@KMC SET\n" "\x1B\x01" "@KMC SET FO=OFF" "\x1B\x01" "@KMC \n" "@KMC EJ\n";
  EXPECT_EQ(Dump(stream),
            "GS rhE\n"
            "RAW 9: 40 4b 4d 43 20 53 45 54 0a\n"
            "KMC-IN\n"
            "KMC \"SET FO=OFF\" (no line end)\n"
            "KMC-IN\n"
            "KMC \"\"\n"
            "KMC \"EJ\"\n");
  // Without the job language: the escapes are data.
  EXPECT_EQ(Dump(S("\x1B\x53\x1B\x1B\x53\x1C" "\x1B\x7A\x00\x00" "\x1D" "1pmE", 15)),
            "RAW 10: 1b 53 1b 1b 53 1c 1b 7a 00 00\n"
            "GS pmE 1\n");
}

TEST(ByteStream, MalformedCommandsAreData) {
  const struct {
    std::string stream;
    const char* dump;
  } cases[] = {
      {"\x1D" "12;", "RAW 4: 1d 31 32 3b\n"},                       // no name
      {"\x1D" "1;;2X", "RAW 6: 1d 31 3b 3b 32 58\n"},               // empty parameter
      {"\x1D" "1.2.3X", "RAW 7: 1d 31 2e 32 2e 33 58\n"},           // two decimal points
      {"\x1D" "abcdE", "RAW 6: 1d 61 62 63 64 45\n"},               // five letters
      {"\x1D" "-X", "RAW 3: 1d 2d 58\n"},                           // a sign without digits
      {"\x1D" "{I", "RAW 3: 1d 7b 49\n"},                           // data without a count
      {"\x1D" "1.5r{I", "RAW 7: 1d 31 2e 35 72 7b 49\n"},           // a count that is no integer
      {"\x1D" "x\x1D" "2Y", "RAW 2: 1d 78\nGS Y 2\n"},              // the next command still reads
      {"\x1D" "9sp{E" "abc", "GS sp{E 9 [3 of 9 bytes]\n"},          // stream ends inside the data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump);
    EXPECT_EQ(Dump(c.stream), c.dump);
  }
}

TEST(ByteStream, CompactVectorItems) {
  std::string names = "bGlGpGeGrGbgpGenpGmvpGlnpGbzpGclpGcapGdrpG";
  std::string stream = "\x1D" "42;1ec{E" + names + "\x1D" "1;1ecE" +
                       S("\x51\x64\xF9"      // 0, 100, lnpG
                         "\x5F\xD0"          // 0, drpG (padded)
                         "\xFC"              // capG
                         "\x83\x21\x2C\xF1"  // -3, 300, bG
                         "\x3F\xFF\xEF\x20"  // 65534, lG (the command after a pending nibble)
                         "\x1D\x2F\xE0"      // 210 (a 0x1D byte), #14
                         "\xF0",             // back to text
                         18) +
                       Record(11, 0) + "\x1D" "1cmE";
  EXPECT_EQ(Dump(stream),
            "GS ec{E 42;1 [42 bytes]\n"
            "GS ecE 1;1\n"
            "COMPACT lnpG 0 100\n"
            "COMPACT drpG 0\n"
            "COMPACT capG\n"
            "COMPACT bG -3 300\n"
            "COMPACT lG 65534\n"
            "COMPACT #14 210\n"
            "COMPACT end\n"
            "RECORD 11/0\n"
            "GS cmE 1\n");
  // A nibble outside the form is marked and skipped; a record ends the run at an item boundary.
  EXPECT_EQ(Dump(S("\x1D" "1;1ecE" "\x45\x01\xF2", 10) + Record(10, 0) + S("\xF0", 1)),
            "GS ecE 1;1\n"
            "COMPACT bad [45]\n"
            "COMPACT #2 1\n"
            "RECORD 10/0\n"
            "COMPACT end\n");
  EXPECT_EQ(Dump(S("\x1D" "1;1ecE" "\x21", 8)), "GS ecE 1;1\nCOMPACT (truncated)\n");
}

TEST(ByteStream, CompactLongForm) {
  // Class 4 or C, the nibble 8, the magnitude in eight nibbles; it may follow a pending nibble.
  EXPECT_EQ(Dump(S("\x1D" "1;1ecE" "\x48\x7F\xFF\xFF\xFF\xF1" "\xC8\x80\x00\x00\x00\xF1"
                   "\x5C\x80\x00\x0F\xFF\xFF\x10" "\x48\x00\x00\x00\x05\xF0", 32)),
            "GS ecE 1;1\n"
            "COMPACT #1 2147483647\n"
            "COMPACT #1 -2147483648\n"
            "COMPACT #1 0 -65535\n"
            "COMPACT end 5\n");
  // Magnitudes beyond the 32-bit range and a second nibble other than 8 are marked.
  EXPECT_EQ(Dump(S("\x1D" "1;1ecE" "\x48\x80\x00\x00\x00\xF1" "\xC8\x80\x00\x00\x01\xF1"
                   "\x47\xF1", 21)),
            "GS ecE 1;1\n"
            "COMPACT bad [48 80 00 00 00]\n"
            "COMPACT #1\n"
            "COMPACT bad [c8 80 00 00 01]\n"
            "COMPACT #1\n"
            "COMPACT bad [47]\n"
            "COMPACT #1\n");
  EXPECT_EQ(Dump(S("\x1D" "1;1ecE" "\x48\x00\x00", 10)), "GS ecE 1;1\nCOMPACT (truncated)\n");
}

TEST(ByteStream, CommandsView) {
  auto items = Parse("\x1D" "0;0;10;20caE" "\x1D" "rhE" "text");
  std::vector<std::string> expected = {"caE 0;0;10;20", "rhE"};
  EXPECT_EQ(qvstream::Commands(items), expected);
  EXPECT_EQ(items.back().kind, ItemKind::Raw);
  EXPECT_EQ(items.back().data, "text");
}

}  // namespace
