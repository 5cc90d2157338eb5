// The byte-stream reader on hand-written streams, and its geometry decoder on hand-written
// streams and on figures written in every vector form through the driver's channel and
// compact coder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/core/channel.h"
#include "render/core/compact.h"
#include "tests/support/bytestream.h"

namespace {

using qvstream::ItemKind;
using qvstream::Parse;

// The stream's lines, checked equal to what the writer of each item as it is read writes (its
// long parts read again from the stream).
std::string Dump(std::string_view stream) {
  const std::string whole = qvstream::Dump(stream);
  std::string streamed;
  qvstream::Dump(stream, [&](std::string_view part) { streamed += part; });
  EXPECT_EQ(streamed, whole);
  return whole;
}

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

// ---- Geometry

using qvstream::DecodeGeometry;
using qvstream::DumpFigures;
using qvstream::Figure;
using qvstream::FigureForm;
using qvstream::Geometry;

const std::string kNames = "\x1D" "42;1ec{E" "bGlGpGeGrGbgpGenpGmvpGlnpGbzpGclpGcapGdrpG";

TEST(Geometry, ThePrinterPathOfARectangleInText) {
  // A clockwise rectangle from (10,10) to (20,20) as the printer path writer sends it.
  Geometry g = DecodeGeometry(
      "\x1D" "2cmE" "\x1D" "1bgpG" "\x1D" "0;10;10mvpG" "\x1D" "0;4;19;10;19;19;10;19;10;10lnpG" "\x1D" "clpG"
      "\x1D" "enpG" "\x1D" "1;2drpG" "\x1D" "1cmE");
  ASSERT_TRUE(g.errors.empty()) << g.errors[0];
  ASSERT_EQ(g.drawings.size(), 1u);
  const auto& d = g.drawings[0];
  EXPECT_EQ(d.form, FigureForm::PrinterPath);
  EXPECT_FALSE(d.compact);
  EXPECT_EQ(d.drawMode, 2);
  EXPECT_FALSE(d.clip);
  EXPECT_EQ(DumpFigures(d.figures), "M 10,10 L 19,10 L 19,19 L 10,19 L 10,10 closed\n");
}

TEST(Geometry, ThePrinterPathInCompactFormRelativeSegments) {
  // bgpG 1; mvpG 0 10 10; lnpG 1 2 (9,0) (0,9); bzpG 1 3 (-1,-1) (-2,-2) (-6,-6); clpG; enpG;
  // capG 0 2; then the switch back to text for 1cmE.
  const std::string compact = S("\x01\xF6"                           // 1, bgpG
                                "\x50\xA0\xAF\x80"                   // 0 10 10, mvpG after a pending nibble
                                "\x01\x02\x09\x55\x09\xF9"           // 1 2 9 0 0 9, lnpG
                                "\x01\x03\x81\x81\x82\x82\x86\x86\xFA"  // 1 3 -1 -1 -2 -2 -6 -6, bzpG
                                "\xFB\xF7"                           // clpG, enpG
                                "\x50\x2F\xC0"                       // 0 2, capG after a pending nibble
                                "\xF0",                              // back to text
                                27);
  Geometry g = DecodeGeometry(kNames + "\x1D" "1;1ecE" + compact + "\x1D" "1cmE");
  ASSERT_TRUE(g.errors.empty()) << g.errors[0];
  ASSERT_EQ(g.drawings.size(), 1u);
  const auto d = g.drawings[0];
  EXPECT_TRUE(d.compact);
  EXPECT_TRUE(d.clip);
  EXPECT_EQ(DumpFigures(d.figures), "M 10,10 L 19,10 L 19,19 B 18,18 B 16,16 B 10,10 closed\n");
  // The clip command alone keeps the path the printer holds.
  g = DecodeGeometry(kNames + "\x1D" "1;1ecE" + compact + "\x1D" "2cmE" "\x1D" "0;2capG");
  ASSERT_EQ(g.drawings.size(), 2u);
  EXPECT_TRUE(g.drawings[1].kept);
  EXPECT_EQ(g.drawings[1].figures, d.figures);
}

TEST(Geometry, OlderFiguresUnderTheRelativeModes) {
  // Method 1: the current point to 0, 0, then each point from the one before; a polygon of two
  // figures. Method 2: the same numbers. A polyline's first point is absolute.
  const std::string polygon = "\x1D" "2;3;5;5;10;0;0;10;3;-10;10;5;0;-5;-5pG";
  for (const std::string& before : {std::string("\x1D" "0X" "\x1D" "0Y" "\x1D" "1sarG"), std::string("\x1D" "2sarG")}) {
    Geometry g = DecodeGeometry(before + polygon + "\x1D" "0sarG");
    ASSERT_TRUE(g.errors.empty()) << g.errors[0];
    ASSERT_EQ(g.drawings.size(), 1u);
    EXPECT_EQ(DumpFigures(g.drawings[0].figures), "M 5,5 L 15,5 L 15,15 closed\nM 5,25 L 10,25 L 5,20 closed\n");
  }
  Geometry g = DecodeGeometry("\x1D" "1sarG" "\x1D" "100;100;5;0;0;5;-5;-5lG" "\x1D" "50;50;1;1lG" "\x1D" "0sarG"
                              "\x1D" "1dmG" "\x1D" "1irG" "\x1D" "1;1;1;5;7;7;1;1;3;0;3;3;3;3;3;0;0;6bG");
  ASSERT_TRUE(g.errors.empty()) << g.errors[0];
  ASSERT_EQ(g.drawings.size(), 2u);
  EXPECT_EQ(g.drawings[0].form, FigureForm::Polyline);
  EXPECT_EQ(g.drawings[0].relative, 1);
  // A polyline that ends at its start stays open: the printer caps both of its ends.
  EXPECT_EQ(DumpFigures(g.drawings[0].figures), "M 100,100 L 105,100 L 105,105 L 100,100\nM 50,50 L 51,51\n");
  EXPECT_EQ(g.drawings[1].form, FigureForm::Mixed);
  EXPECT_EQ(g.drawings[1].drawMode, 1);
  EXPECT_EQ(g.drawings[1].fillMode, 1);
  EXPECT_EQ(DumpFigures(g.drawings[1].figures), "M 7,7 L 3,0 B 3,3 B 3,0 B 0,6 closed\n");
}

TEST(Geometry, MalformedCommandsAreNamedAndDrawNothing) {
  const char* cases[] = {
      "\x1D" "0;4;1;1lnpG",                                  // outside a printer path
      "\x1D" "1bgpG" "\x1D" "0;1;1mvpG" "\x1D" "0;2;1;1;2;2bzpG" "\x1D" "enpG" "\x1D" "1;0drpG",  // 2 bezier points
      "\x1D" "1bgpG" "\x1D" "0;1;1mvpG" "\x1D" "0;3;1;1lnpG",  // fewer points than counted, no end
      "\x1D" "1;1;1;3;0;0;1;3;1;1;2;2;3;3bG",                // a group past the figure's points
      "\x1D" "2;2;0;0;1;1pG",                                // a second figure missing
      "\x1D" "1;9223372036854775807;0;0pG",                 // a count that would wrap a size
      "\x1D" "1;2;3lG",                                      // an odd count
      "\x1D" "1;1.5;2;2lG",                                  // not integers
      "\x1D" "1;2;3;4rG",                                    // four numbers
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c + 1);
    Geometry g = DecodeGeometry(c);
    EXPECT_FALSE(g.errors.empty());
    for (const auto& d : g.drawings) EXPECT_TRUE(d.figures.empty() || d.form == FigureForm::PrinterPath);
  }
}

// ---- Figures written in every form, text and compact, and read back

struct Sink {
  std::string taken;
};

BOOL SinkWrite(PVOID context, const BYTE* bytes, DWORD length, DWORD* written) {
  static_cast<Sink*>(context)->taken.append(reinterpret_cast<const char*>(bytes), length);
  *written = length;
  return TRUE;
}

enum class Form { PrinterPath, MixedFill, MixedStroke, Polygon, Polyline };

// Writes figures as the printer's vector dialects carry them (absolute, or relative method 1
// or 2), numbers in text or through the compact coder.
class FigureWriter {
 public:
  FigureWriter(bool compact, int method) : compact_(compact), method_(method) {
    QVInitChnl(&ch_, nullptr, SinkWrite, &sink_);
    ch_.lState = 1;
    std::memset(&st_, 0, sizeof st_);
    Text(std::string("\x1D") + "42;1ec{E" + QVEncodeGetCommands());
  }

  std::string Write(Form form, const std::vector<Figure>& figs) {
    if (form == Form::PrinterPath) {
      Text("\x1D" "2cmE");
      Cmd({1}, "bgpG", QV_CV_bgpG);
      for (const Figure& f : figs) {
        Cmd({0, f.points[0].x, f.points[0].y}, "mvpG", QV_CV_mvpG);
        prev_ = f.points[0];
        for (size_t i = 1; i < f.points.size();) {
          size_t j = i;
          while (j < f.points.size() && f.types[j - 1] == f.types[i - 1]) ++j;
          std::vector<LONG> v = {method_ ? 1 : 0, (LONG)(j - i)};
          for (size_t k = i; k < j; ++k) Point(v, f.points[k], method_ != 0);
          bool bez = f.types[i - 1] == 'B';
          Cmd(v, bez ? "bzpG" : "lnpG", bez ? QV_CV_bzpG : QV_CV_lnpG);
          i = j;
        }
        if (f.closed) Cmd({}, "clpG", QV_CV_clpG);
      }
      Cmd({}, "enpG", QV_CV_enpG);
      Cmd({1, 0}, "drpG", QV_CV_drpG);
      Text("\x1D" "1cmE");
      return Out();
    }
    if (method_ == 1) Text("\x1D" "0X" "\x1D" "0Y" "\x1D" "1sarG");
    if (method_ == 2) Text("\x1D" "2sarG");
    prev_ = {};
    bool rel = method_ != 0;
    if (form == Form::MixedFill || form == Form::MixedStroke) {
      bool fill = form == Form::MixedFill;
      std::vector<LONG> v;
      if (fill) v = {(LONG)figs.size(), 1, 1};
      for (const Figure& f : figs) {
        if (!fill) v = {1, f.closed ? 1 : 0, 1};
        v.push_back((LONG)f.points.size());
        Point(v, f.points[0], rel);
        for (size_t i = 1; i < f.points.size();) {
          size_t j = i;
          while (j < f.points.size() && f.types[j - 1] == f.types[i - 1]) ++j;
          v.push_back(f.types[i - 1] == 'B' ? 3 : 1);
          v.push_back((LONG)(j - i));
          for (size_t k = i; k < j; ++k) Point(v, f.points[k], rel);
          i = j;
        }
        if (!fill) Cmd(v, "bG", QV_CV_bG);
      }
      if (fill) Cmd(v, "bG", QV_CV_bG);
    } else if (form == Form::Polygon) {
      std::vector<LONG> v = {(LONG)figs.size()};
      for (const Figure& f : figs) {
        v.push_back((LONG)f.points.size());
        for (const auto& p : f.points) Point(v, p, rel);
      }
      Cmd(v, "pG", QV_CV_pG);
    } else {
      for (const Figure& f : figs) {
        std::vector<qvstream::Point> pts = f.points;
        if (f.closed) pts.push_back(f.points[0]);
        // Commands of at most 16381 points; the next starts with the last point sent.
        size_t at = 0;
        while (at + 1 < pts.size()) {
          size_t end = std::min(pts.size(), at + 16381);
          std::vector<LONG> v;
          prev_ = pts[at];
          v.push_back(pts[at].x);
          v.push_back(pts[at].y);
          for (size_t k = at + 1; k < end; ++k) Point(v, pts[k], rel);
          Cmd(v, "lG", QV_CV_lG);
          at = end - 1;
        }
      }
    }
    if (method_) Text("\x1D" "0sarG");
    return Out();
  }

 private:
  void Point(std::vector<LONG>& v, qvstream::Point p, bool rel) {
    v.push_back(rel ? p.x - prev_.x : p.x);
    v.push_back(rel ? p.y - prev_.y : p.y);
    prev_ = p;
  }
  void Text(const std::string& t) { QVWriteBYTEChnl(&ch_, reinterpret_cast<const BYTE*>(t.data()), (DWORD)t.size()); }
  void Cmd(const std::vector<LONG>& v, const char* name, LONG number) {
    if (compact_) {
      QVEncodeValues(&ch_, &st_, (DWORD)v.size(), v.data());
      QVEncodeCommand(&ch_, &st_, number);
      return;
    }
    std::string t = "\x1D";
    for (size_t i = 0; i < v.size(); ++i) t += (i ? ";" : "") + std::to_string(v[i]);
    Text(t + name);
  }
  std::string Out() {
    Text("\x1D" "rhE");  // text after the figures: the compact mode is left
    QVFlushChnl(&ch_);
    return sink_.taken;
  }

  bool compact_;
  int method_;
  Sink sink_;
  OutputChannel ch_;
  EncoderState st_;
  qvstream::Point prev_;
};

Figure Fig(std::vector<qvstream::Point> pts, std::string types, bool closed) {
  Figure f;
  f.points = std::move(pts);
  f.types = types.empty() ? std::string(f.points.size() - 1, 'L') : types;
  f.closed = closed;
  return f;
}

TEST(Geometry, FiguresComeBackFromEveryFormAndMethod) {
  std::vector<Figure> manyTriangles;
  for (int i = 0; i < 129; ++i) manyTriangles.push_back(Fig({{i * 3, -i}, {i * 3 + 2, -i}, {i * 3 + 1, 70000 - i}}, "", true));
  std::vector<qvstream::Point> longLine;
  for (int i = 0; i < 20000; ++i) longLine.push_back({i % 997 - 400, i / 3});
  std::vector<qvstream::Point> limitLine(longLine.begin(), longLine.begin() + 16381);
  struct Case {
    const char* name;
    std::vector<Figure> figs;
    bool lines;  // only lines: the polygon and polyline forms take it (closed figures for polygons, open for polylines)
  };
  const Case cases[] = {
      {"open polyline", {Fig({{-5, -7}, {100, 3}, {-65000, 65000}}, "", false)}, true},
      {"two closed", {Fig({{0, 0}, {10, 0}, {10, 10}}, "", true), Fig({{20, 20}, {30, 20}, {30, 30}, {20, 30}}, "", true)}, true},
      {"beziers and lines",
       {Fig({{10, 10}, {20, 10}, {25, 15}, {30, 0}, {40, 10}, {40, 40}}, "LBBBL", true),
        Fig({{-3, -3}, {0, -9}, {9, 0}, {-3, 3}}, "BBB", false)},
       false},
      {"129 figures", manyTriangles, true},
      {"polyline of 20000 points", {Fig(longLine, "", false)}, true},
      {"polyline at the point limit", {Fig(limitLine, "", false)}, true},
      {"closed at the point limit", {Fig(std::vector<qvstream::Point>(limitLine.begin(), limitLine.end() - 1), "", true)}, true},
  };
  for (const Case& c : cases) {
    bool allClosed = true, allOpen = true;
    for (const Figure& f : c.figs) allClosed &= f.closed, allOpen &= !f.closed;
    for (Form form : {Form::PrinterPath, Form::MixedFill, Form::MixedStroke, Form::Polygon, Form::Polyline}) {
      if ((form == Form::Polygon && !(c.lines && allClosed)) || (form == Form::Polyline && !(c.lines && allOpen)))
        continue;
      if (form == Form::MixedFill && !allClosed) continue;  // the fill form closes every figure
      for (bool compact : {false, true}) {
        for (int method : {0, 1, 2}) {
          if (form == Form::PrinterPath && method == 2) continue;  // the same bytes as method 1
          SCOPED_TRACE(std::string(c.name) + " form " + std::to_string((int)form) + (compact ? " compact" : " text") +
                       " method " + std::to_string(method));
          std::string bytes = FigureWriter(compact, method).Write(form, c.figs);
          Geometry g = DecodeGeometry(bytes);
          ASSERT_TRUE(g.errors.empty()) << g.errors[0];
          std::vector<Figure> got;
          for (const auto& d : g.drawings) {
            EXPECT_EQ(d.compact, compact);
            EXPECT_EQ(d.relative, form == Form::PrinterPath ? 0 : method);
            got.insert(got.end(), d.figures.begin(), d.figures.end());
          }
          ASSERT_EQ(got.size(), c.figs.size());
          for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], c.figs[i]) << "figure " << i << "\n" << DumpFigures({got[i]});
          // The stream ends in text: the compact mode was left before the last command.
          auto items = qvstream::Parse(bytes);
          EXPECT_EQ(items.back().kind, ItemKind::Command);
          EXPECT_EQ(items.back().name, "rhE");
        }
      }
    }
  }
}

}  // namespace
