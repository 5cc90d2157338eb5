// The page-script playback against a recording driver: each drawing line reaches the driver's
// entry GDI would call, with the figures, line attributes, brush, mix, fill mode and clip the
// state lines made; and through printhost and the real driver, drawings reach the stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/playback.h"
#include "host/script.h"
#include "platform/engine/dc.h"
#include "platform/engine/dcdraw.h"
#include "platform/platform.h"
#include "platform/winnt.h"
#include "tests/support/hostrun.h"

namespace {

namespace fs = std::filesystem;

typedef const char* (*PFN_RecTake)(void);
typedef void (*PFN_RecBatches)(BOOL);

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qvtest::PrivateDir(std::string("playback.") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_FALSE(dir_.empty());
    // A 16x2 PBM: a checker of 2x1 cells, and a 4x4 gray picture.
    std::ofstream(dir_ + "/checker.pbm") << "P1\n16 2\n1100110011001100\n0011001100110011\n";
    std::ofstream(dir_ + "/gray.pgm") << "P2\n4 4\n255\n0 64 128 255\n0 64 128 255\n0 64 128 255\n0 64 128 255\n";
    std::u16string path = Wide(std::string(QV_BIN_DIR) + "/RECDRV.DLL");
    dc_ = QvEngCreateDCForDriver(path.c_str(), u"Recorder", nullptr, QV_ENGINE_NT40, nullptr);
    ASSERT_NE(dc_, nullptr) << QvPlatformLastMessage();
    take_ = (PFN_RecTake)GetProcAddress(QvEngModule(dc_), "RecTake");
    ASSERT_NE(take_, nullptr);
    ASSERT_TRUE(QvEngStartDoc(dc_, u"playback", nullptr));
    ASSERT_TRUE(QvEngStartPage(dc_));
    take_();
  }
  void TearDown() override {
    if (dc_) {
      QvEngEndPage(dc_);
      QvEngEndDoc(dc_);
      QvEngDeleteDC(dc_);
    }
    qvtest::RemoveDir(dir_);
  }
  // Plays a script's first page and gives what the driver received; `streamed` reads it as
  // printhost prints it, each call played as it is read and lines of points read into the
  // engine's paths.
  std::string Play(const std::string& text, bool streamed = false) {
    host::Script script;
    std::string error;
    host::Playback play(dc_);
    if (!streamed) {
      EXPECT_TRUE(host::ParseScript(text, dir_, script, error)) << error;
      for (const host::ScriptCall& c : script.pages[0].calls) EXPECT_TRUE(play.Play(c, error)) << error;
      return take_();
    }
    const host::ScriptSink sink{[&](size_t, const host::ScriptCall& c) { return play.Play(c, error); }, nullptr,
                                [&](const host::ScriptCall& c, size_t n) { return play.PointStorage(c, n); },
                                [&](const host::ScriptCall& c, size_t most) { return play.BeginFigures(c, most); },
                                [&](uint8_t type, size_t n) { return play.FigureStorage(type, n); }};
    EXPECT_TRUE(host::ParseScript(text, dir_, script, error, &sink)) << error;
    return take_();
  }
  std::string dir_;
  QvDC* dc_ = nullptr;
  PFN_RecTake take_ = nullptr;
};

TEST_F(PlaybackTest, EachDrawingReachesTheEntryGdiCalls) {
  struct Case {
    const char* script;
    const char* calls;
  };
  const Case cases[] = {
      // A solid cosmetic line goes to DrvLineTo; the default pen is black, the mix R2_COPYPEN.
      {"line 10 20 30 40", "LineTo 10,20 30,40 | brush=000000 mix=0D0D clip=none\n"},
      // A styled cosmetic line is a stroked path with its style in style units.
      {"pen style=dash\nline 10 20 30 40",
       "StrokePath M 10,20 L 30,40 | cosmetic w=1 style=3,1 brush=000000 mix=0D0D clip=none\n"},
      // Pens wider than one pixel are geometric, with their caps, joins and scaled dashes.
      {"pen width=4 cap=flat join=miter style=dot\npolyline 50 50 100 50 100 90",
       "StrokePath M 50,50 L 100,50 L 100,90 | geometric w=4.000 cap=2 join=2 style=4,4 brush=000000 mix=0D0D "
       "clip=none\n"},
      {"pen width=1 dashes=5,2,1\npolyline 0 0 10 0",
       "StrokePath M 0,0 L 10,0 | cosmetic w=1 style=5,2,1 brush=000000 mix=0D0D clip=none\n"},
      {"pen width=3 cap=square join=bevel\nbezier 10 10 20 10 30 20 30 30",
       "StrokePath M 10,10 B 20,10 B 30,20 B 30,30 | geometric w=3.000 cap=1 join=1 brush=000000 mix=0D0D clip=none\n"},
      // A filled shape with a pen strokes and fills in one call; the brush fills it.
      {"brush solid color=0x00FF00\npolygon 0 0 10 0 5 8",
       "StrokeAndFillPath M 0,0 L 10,0 L 5,8 Z | cosmetic w=1 pen=000000 mode=1 brush=00FF00 mix=0D0D clip=none\n"},
      {"pen style=null\nfillmode winding\nrect 20 10 10 30",
       "FillPath M 10,10 L 20,10 L 20,30 L 10,30 L 10,10 Z | mode=2 brush=FFFFFF mix=0D0D clip=none\n"},
      {"brush null\nrect 0 0 5 5", "StrokePath M 0,0 L 5,0 L 5,5 L 0,5 L 0,0 Z | cosmetic w=1 brush=000000 mix=0D0D clip=none\n"},
      {"pen style=null\nbrush null\nrect 0 0 5 5\nellipse 0 0 5 5\npath strokefill\nmove 1 1\nlineto 2 2\nend", ""},
      // The mix: the ROP2 in front, R2_NOP behind under a transparent background.
      {"rop2 7\nbkmode transparent\npen color=0x123456\nline 0 0 9 9", "LineTo 0,0 9,9 | brush=563412 mix=0B07 clip=none\n"},
      {"rop2 7\nline 0 0 9 9", "LineTo 0,0 9,9 | brush=000000 mix=0707 clip=none\n"},
      // Paths: stroke, fill and both, with closed and open figures and beziers.
      {"path fill\nmove 0 0\nlineto 10 0 10 10\nclose\nmove 20 20\nbezierto 21 21 22 22 23 20\nend",
       "FillPath M 0,0 L 10,0 L 10,10 Z M 20,20 B 21,21 B 22,22 B 23,20 | mode=1 brush=FFFFFF mix=0D0D clip=none\n"},
      {"path stroke\nlineto 5 0\nend", "StrokePath M 0,0 L 5,0 | cosmetic w=1 brush=000000 mix=0D0D clip=none\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Play(c.script), c.calls);
  }
}

TEST(WorldXform, IsTheIdentityOfDevicePixels) {
  XFORML m;
  ASSERT_EQ(XFORMOBJ_iGetXform(QvEngWorldXform(), &m), (ULONG)GX_IDENTITY);
  EXPECT_EQ(m.eM11, 1.0f);
  EXPECT_EQ(m.eM12, 0.0f);
  EXPECT_EQ(m.eM22, 1.0f);
  POINTL in[2] = {{3, -4}, {100000, 7}};
  POINTFIX out[2];
  ASSERT_TRUE(XFORMOBJ_bApplyXform(QvEngWorldXform(), XF_LTOFX, 2, in, out));
  EXPECT_EQ(out[0].x, 48);
  EXPECT_EQ(out[0].y, -64);
  EXPECT_EQ(out[1].x, 1600000);
}

TEST_F(PlaybackTest, TheEllipseIsFourBeziersInItsRectangle) {
  std::string calls = Play("pen style=null\nellipse 0 0 100 60");
  EXPECT_EQ(calls.rfind("FillPath M 100,30 B ", 0), 0u) << calls;
  EXPECT_NE(calls.find(" B 50,0 "), std::string::npos) << calls;
  EXPECT_NE(calls.find(" B 0,30 "), std::string::npos) << calls;
  EXPECT_NE(calls.find(" B 50,60 "), std::string::npos) << calls;
  EXPECT_NE(calls.find(" B 100,30 Z | mode=1"), std::string::npos) << calls;
}

TEST_F(PlaybackTest, HatchAndPatternBrushesAreRealisedByTheDriver) {
  std::string calls = Play("pen style=null\nbkcolor 0x00FFFF\nbrush hatch=cross color=0x0000FF\nrect 0 0 8 8\n"
                           "brush pattern=checker.pbm\nrect 0 0 8 8");
  EXPECT_NE(calls.find("FillPath M 0,0 L 8,0 L 8,8 L 0,8 L 0,0 Z | mode=1 brush=hatch4 "), std::string::npos) << calls;
  // The driver realises the picture itself: its two rows of 16 pixels, set bits black.
  EXPECT_NE(calls.find("brush=pattern:CC,33 "), std::string::npos) << calls;
}

TEST_F(PlaybackTest, ClipsLastUntilChanged) {
  std::string calls = Play(
      "clip rect 50 40 10 20\nline 0 0 100 100\nrect 0 0 30 30\n"
      "clip path\npath\nmove 0 0\nlineto 100 0 0 100\nclose\nend\nline 0 0 100 100\n"
      "clip none\nline 0 0 100 100\n"
      "clip rect 5 5 5 9\nline 0 0 100 100\n");
  const char* expected =
      "LineTo 0,0 100,100 | brush=000000 mix=0D0D clip=rect(10,20,50,40)\n"
      "StrokeAndFillPath M 0,0 L 30,0 L 30,30 L 0,30 L 0,0 Z | cosmetic w=1 pen=000000 mode=1 brush=FFFFFF mix=0D0D "
      "clip=rect(10,20,50,40)\n";
  EXPECT_EQ(calls.substr(0, std::strlen(expected)), expected);
  // The inside of the triangle, as the engine rasterises it.
  EXPECT_NE(calls.find("LineTo 0,0 100,100 | brush=000000 mix=0D0D clip=path(0,0,101,100)\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("LineTo 0,0 100,100 | brush=000000 mix=0D0D clip=none\n"), std::string::npos) << calls;
  // A clip rectangle of no area draws nothing.
  EXPECT_EQ(calls.find("LineTo", calls.find("clip=none")+1), std::string::npos) << calls;
}

TEST_F(PlaybackTest, ImagesGoToTheTransferEntries) {
  std::string calls = Play(
      "image gray.pgm 10 10 14 14\nimage gray.pgm 0 0 40 40\nimage checker.pbm 0 0 16 2 rop=0x66\n"
      "brush hatch=vertical\nclip rect 0 0 8 2\nimage checker.pbm 0 0 16 2 rop=0xAAF0 mask=checker.pbm\n");
  EXPECT_NE(calls.find("10,10,14,14"), std::string::npos) << calls;
  EXPECT_NE(calls.find("StretchBlt 0,0,40,40 | src=4x4"), std::string::npos) << calls;
  EXPECT_NE(calls.find("BitBlt 0,0,16,2 | rop=6666 src=16x2 clip=none"), std::string::npos) << calls;
  // A ROP4 of pattern and mask takes the brush (and no source); the mask and the clip come along.
  EXPECT_NE(calls.find("BitBlt 0,0,16,2 | rop=AAF0 mask brush=hatch1 clip=rect(0,0,8,2)"), std::string::npos)
      << calls;
}

TEST_F(PlaybackTest, TextGoesToTheTextEntryInItsColours) {
  std::string calls = Play("font face=\"DejaVu Sans\" height=-40\ntextcolor 0xFF0000\nbkcolor 0x0000FF\n"
                           "text 100 100 \"abc\"\nbkmode transparent\nrop2 7\ntext 100 200 \"de\"\n");
  size_t first = calls.find("TextOut 3 glyphs | fore=0000FF opaque=");
  EXPECT_NE(first, std::string::npos) << calls;
  EXPECT_NE(calls.find(" brush=FF0000 ", first), std::string::npos) << calls;  // the opaque box in bkcolor
  EXPECT_NE(calls.find("TextOut 2 glyphs | fore=0000FF mix="), std::string::npos) << calls;
}

TEST_F(PlaybackTest, BadFilesAndBadCallsFailWithTheirLine) {
  host::Script script;
  std::string error;
  ASSERT_TRUE(host::ParseScript("brush pattern=checker.pbm\nimage gray.pgm 0 0 4 4\n", dir_, script, error)) << error;
  fs::remove(dir_ + "/checker.pbm");
  std::ofstream(dir_ + "/gray.pgm") << "P2\n4 4\n255\n0 64";  // truncated since it was read
  host::Playback play(dc_);
  EXPECT_FALSE(play.Play(script.pages[0].calls[0], error));
  EXPECT_EQ(error.rfind("line 1: brush cannot read the pattern", 0), 0u) << error;
  EXPECT_FALSE(play.Play(script.pages[0].calls[1], error));
  EXPECT_EQ(error.rfind("line 2: image cannot read", 0), 0u) << error;
  EXPECT_EQ(std::string(take_()), "");
}

// A picture drawn again is read again once its file changed, though its size and modification
// time are those it had.
TEST_F(PlaybackTest, APictureRewrittenInPlaceIsReadAgain) {
  const std::string path = dir_ + "/gray.pgm";
  struct stat first {};
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  host::Script script;
  std::string error;
  ASSERT_TRUE(host::ParseScript("image gray.pgm 0 0 40 40\nimage gray.pgm 0 0 40 40\n", dir_, script, error)) << error;
  host::Playback play(dc_);
  ASSERT_TRUE(play.Play(script.pages[0].calls[0], error)) << error;
  EXPECT_NE(std::string(take_()).find("src=4x4"), std::string::npos);
  // A 2x2 picture of the same bytes' count, its modification time put back; again until the
  // change time moved on (it is as coarse as the clock's tick).
  std::string other = "P2\n2 2\n255\n9 9\n9 9\n#";
  other += std::string((size_t)first.st_size - other.size() - 1, 'x') + "\n";
  struct stat now {};
  for (int tries = 0; tries < 200; ++tries) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << other; }
    const struct timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != first.st_ctim.tv_sec || now.st_ctim.tv_nsec != first.st_ctim.tv_nsec) break;
    ::usleep(2000);
  }
  ASSERT_EQ(now.st_ino, first.st_ino);
  ASSERT_EQ(now.st_size, first.st_size);
  ASSERT_EQ(now.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  ASSERT_TRUE(play.Play(script.pages[0].calls[1], error)) << error;
  const std::string calls = take_();
  EXPECT_NE(calls.find("src=2x2"), std::string::npos) << calls;
}

// Path blocks read line by line into the engine's path reach the driver with the figures,
// batches, curve counts and flags of the same blocks held as points and types: lone and
// repeated moves, lines and curves after a close or without a move, closes twice or of nothing,
// empty blocks and clip paths, at small batch limits.
TEST_F(PlaybackTest, PathBlocksReadIntoThePathEqualThoseOfPointsAndTypes) {
  auto batches = (PFN_RecBatches)GetProcAddress(QvEngModule(dc_), "RecBatches");
  ASSERT_NE(batches, nullptr);
  batches(TRUE);
  const int kCases = qvtest::kSanitized ? 40 : 300;
  for (int seed = 1; seed <= kCases; ++seed) {
    std::mt19937 rng((unsigned)seed);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    auto xy = [&] { return " " + std::to_string(pick(60) - 10) + " " + std::to_string(pick(60) - 10); };
    static const char* const kModes[] = {"path fill", "path stroke", "path strokefill"};
    std::string text = pick(2) ? "fillmode winding\n" : "";
    for (int block = 0, blocks = 1 + pick(3); block < blocks; ++block) {
      const bool clip = pick(4) == 0;
      text += clip ? "clip path\npath\n" : std::string(kModes[pick(3)]) + "\n";
      for (int k = 0, lines = pick(9); k < lines; ++k) {
        switch (pick(7)) {
          case 0: text += "move" + xy() + "\n"; break;
          case 1: text += "close\n"; break;
          case 2: text += "# a comment\n\n"; break;
          case 3: {
            text += "bezierto";
            for (int i = 0, n = 1 + pick(3); i < n; ++i) text += xy() + xy() + xy();
            text += pick(4) ? "\n" : " # \"quoted\"\n";
            break;
          }
          default: {
            text += "lineto";
            for (int i = 0, n = 1 + pick(8); i < n; ++i) text += xy();
            text += pick(4) ? "\n" : " # \"quoted\"\n";
          }
        }
      }
      text += clip ? "end\nrect 0 0 9 9\n" : "end\n";
    }
    QvEngSetPathBatchLimit((ULONG)(pick(3) ? 4 + pick(5) : 0));
    const std::string held = Play(text), streamed = Play(text, true);
    QvEngSetPathBatchLimit(0);
    ASSERT_EQ(streamed, held) << "seed " << seed << ":\n" << text;
  }
  batches(FALSE);
}

}  // namespace
