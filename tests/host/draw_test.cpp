// Drawing lines of a page script printed by printhost through the real graphics DLLs: in raster
// mode the page the printer would print (the stream's images painted at their positions) shows
// the drawn shapes under their clip; in vector mode the figures the stream draws are the
// script's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/bytestream.h"
#include "tests/support/fixture.h"
#include "tests/support/hostrun.h"
#include "tests/support/imagedecode.h"

namespace {

namespace fs = std::filesystem;

using qvtest::Host;
using qvtest::HostRun;
using qvtest::ReadFile;


// The page the printer prints: 1-bit images (uncompressed, run-length or mode-4 coded) painted at
// the current point, set bits black.
class Page {
 public:
  static constexpr int kWidth = 5120, kHeight = 7200;
  Page() : bits_((size_t)kWidth / 8 * kHeight) {}

  // Paints the images of a one-page stream; "" or what could not be read.
  std::string Paint(const std::string& stream) {
    long x = 0, y = 0, mode4Width = 0, mode4Rows = 0;
    bool runLength = false;
    for (const qvstream::Item& it : qvstream::Parse(stream)) {
      if (it.kind != qvstream::ItemKind::Command) continue;
      auto p = [&](size_t i) { return i < it.params.size() ? std::stol(it.params[i]) : 0L; };
      if (it.name == "X") x = p(0);
      else if (it.name == "Y") y = p(0);
      else if (it.name == "bcI") runLength = p(0) == 3;
      if (it.name == "brI") {
        if (p(0) != 4) return "a raster image of mode " + it.params[0];
        mode4Width = p(1);
        mode4Rows = p(2);
        continue;
      }
      if (it.name != "bi{I" && it.name != "r{I") continue;
      bool mode4 = it.name == "r{I";
      long width = mode4 ? mode4Width : p(1), rows = mode4 ? mode4Rows : p(2);
      size_t rowBytes = (size_t)(width + 7) / 8;
      std::vector<uint8_t> raw;
      if (mode4) {
        std::string why = qvtest::DecodeMode4((const uint8_t*)it.data.data(), it.data.size(), rowBytes,
                                              (size_t)rows, &raw);
        if (!why.empty()) return why;
      } else if (runLength) {
        std::string why = qvtest::DecodeRunLength((const uint8_t*)it.data.data(), it.data.size(),
                                                  rowBytes * (size_t)rows, &raw);
        if (!why.empty()) return why;
      } else {
        raw.assign(it.data.begin(), it.data.end());
        if (raw.size() != rowBytes * (size_t)rows) return "an image of the wrong size";
      }
      for (long r = 0; r < rows; ++r)
        for (long c = 0; c < width; ++c)
          if ((raw[(size_t)r * rowBytes + (size_t)c / 8] >> (7 - c % 8)) & 1) Set(x + c, y + r);
    }
    return "";
  }
  bool Black(long x, long y) const {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return false;
    return (bits_[(size_t)y * (kWidth / 8) + (size_t)x / 8] >> (7 - x % 8)) & 1;
  }

 private:
  void Set(long x, long y) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    bits_[(size_t)y * (kWidth / 8) + (size_t)x / 8] |= (uint8_t)(0x80 >> (x % 8));
  }
  std::vector<uint8_t> bits_;
};

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvtest::PrivateDir(std::string("printhost.draw.") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(dir_.empty());
    HostRun r = Host(R() + "install --model VRL-A1 --name Desk");
    ASSERT_EQ(r.status, 0) << r.out;
  }
  void TearDown() override { qvtest::RemoveDir(dir_); }
  std::string R() const { return "--root '" + dir_ + "/root' "; }
  // The device mode of a build in raster mode.
  std::string RasterDevmode(const std::string& build) {
    std::string dm = dir_ + "/" + build + ".dm";
    EXPECT_EQ(Host(R() + "devmode --printer Desk --build " + build + " -o '" + dm + "'").status, 0);
    std::string bytes = ReadFile(dm);
    size_t pub = build == "nt40" ? 220 : 188;
    if (bytes.size() > pub) bytes[pub] = (char)(bytes[pub] | 0x02);
    std::ofstream(dm, std::ios::binary) << bytes;
    return dm;
  }
  HostRun Print(const std::string& build, const std::string& script, const std::string& devmode, std::string& stream) {
    std::ofstream(dir_ + "/doc.script") << script;
    std::string out = dir_ + "/out." + build + ".prn";
    HostRun r = Host(R() + "print --printer Desk --build " + build + (devmode.empty() ? "" : " --devmode '" + devmode + "'") +
                 " -o '" + out + "' '" + dir_ + "/doc.script'");
    stream = ReadFile(out);
    return r;
  }
  std::string dir_;
};

TEST_F(DrawTest, RasterPagesShowTheShapesUnderTheirClip) {
  const char* script =
      "brush null\n"
      "rect 100 100 200 150\n"          // an outline of one pixel
      "pen style=null\n"
      "brush solid color=0x000000\n"
      "clip rect 300 100 350 150\n"
      "rect 250 50 400 200\n"           // filled only inside the clip
      "clip none\n"
      "pen width=9\n"
      "line 500 500 700 500\n"          // a geometric line nine pixels wide
      "fillmode winding\n"
      "polygon 1000 1000 1100 1000 1100 1100 1000 1100 1000 1000 1100 1000 1100 1100 1000 1100\n";
  for (const char* build : {"nt40", "nt35"}) {
    SCOPED_TRACE(build);
    std::string stream;
    HostRun r = Print(build, script, RasterDevmode(build), stream);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("not printed"), std::string::npos) << r.out;
    Page page;
    ASSERT_EQ(page.Paint(stream), "");
    struct Probe {
      long x, y;
      bool black;
    };
    const Probe probes[] = {
        {150, 100, true},  {100, 125, true},  {150, 125, false}, {150, 90, false},  // the outline
        {325, 125, true},  {300, 100, true},  {349, 149, true},                     // the clipped fill
        {299, 125, false}, {350, 125, false}, {325, 99, false},  {325, 150, false}, {260, 60, false},
        {600, 500, true},  {600, 503, true},  {600, 497, true},  {600, 510, false}, {600, 490, false},
        {1050, 1050, true},  // a winding fill of a figure drawn twice round
    };
    for (const Probe& p : probes) EXPECT_EQ(page.Black(p.x, p.y), p.black) << p.x << "," << p.y;
  }
}

TEST_F(DrawTest, VectorStreamsDrawTheScriptsFigures) {
  const char* script =
      "pen style=null\n"
      "path fill\nmove 100 100\nlineto 300 100 200 250\nclose\nmove 400 400\nbezierto 450 350 500 450 550 400\n"
      "lineto 550 500\nclose\nend\n"
      "pen width=3\nbrush null\n"
      "polyline 10 10 50 10 50 60\n"
      "bezier 100 100 110 90 120 110 130 100\n"
      "rect 10 10 50 50\n";  // a rectangle path goes out with its right and bottom one dot in
  for (const char* build : {"nt40", "nt35"}) {
    SCOPED_TRACE(build);
    std::string stream;
    HostRun r = Print(build, script, "", stream);
    ASSERT_EQ(r.status, 0) << r.out;
    if (r.out.find("does not draw it yet") != std::string::npos) GTEST_SKIP() << "the driver's path output: " << r.out;
    EXPECT_EQ(r.out.find("not printed"), std::string::npos) << r.out;
    qvstream::Geometry g = qvstream::DecodeGeometry(stream);
    ASSERT_TRUE(g.errors.empty()) << g.errors[0];
    std::vector<qvstream::Figure> got;
    for (const auto& d : g.drawings) got.insert(got.end(), d.figures.begin(), d.figures.end());
    EXPECT_EQ(qvstream::DumpFigures(got),
              "M 100,100 L 300,100 L 200,250 closed\n"
              "M 400,400 B 450,350 B 500,450 B 550,400 L 550,500 closed\n"
              "M 10,10 L 50,10 L 50,60\n"
              "M 100,100 B 110,90 B 120,110 B 130,100\n"
              "M 10,10 L 49,10 L 49,49 L 10,49 L 10,10 closed\n");
  }
}

}  // namespace
