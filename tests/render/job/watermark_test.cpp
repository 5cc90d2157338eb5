// Watermarks through each build's graphics DLL: a text watermark placed, turned and lightened
// as the device mode asks, under or over the page, on every page or the first only; a bitmap
// watermark read from a BMP file and sent as a gray image where it belongs.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>

#include "platform/engine/dctext.h"
#include "platform/platform.h"
#include "settings/fontres.h"
#include "settings/resource.h"
#include "tests/render/job/job_support.h"
#include "tests/support/nolock.h"
#include "tests/support/bmpgen.h"
#include "tests/support/imagedecode.h"
#include "tests/support/resmodule.h"

namespace qvtest {
namespace {

constexpr long kW = 4720, kH = 6776;  // printable area of A4 at 600 dpi on the first model

struct Char {
  long x, y;
  char c;
};

// The characters a watermark wrote: each "X", "Y" and one raw byte after the rotation command.
struct Mark {
  bool found = false;
  size_t at = 0;  // item index of the rotation command
  long rotation = -1;
  std::string density, gray, width, height;
  std::vector<Char> chars;
};

std::string Params(const qvstream::Item& it) {
  std::string p;
  for (size_t k = 0; k < it.params.size(); ++k) p += (k ? ";" : "") + it.params[k];
  return p;
}

std::vector<Mark> Marks(const std::vector<qvstream::Item>& items) {
  std::vector<Mark> marks;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != qvstream::ItemKind::Command || items[i].name != "roF") continue;
    Mark m;
    m.found = true;
    m.at = i;
    m.rotation = std::stol(items[i].params.at(0));
    size_t j = i + 1;
    for (; j < items.size(); ++j) {
      const auto& it = items[j];
      if (it.kind != qvstream::ItemKind::Command) break;
      if (it.name == "spE") m.density = Params(it);
      if (it.name == "ccE") m.gray = Params(it);
      if (it.name == "wmF") m.width = Params(it);
      if (it.name == "hmF") m.height = Params(it);
      if (it.name == "X") break;
    }
    while (j + 2 < items.size() && items[j].name == "X" && items[j + 1].name == "Y" &&
           items[j + 2].kind == qvstream::ItemKind::Raw && items[j + 2].data.size() == 1) {
      m.chars.push_back({std::stol(items[j].params.at(0)), std::stol(items[j + 1].params.at(0)), items[j + 2].data[0]});
      j += 3;
    }
    marks.push_back(m);
  }
  return marks;
}

// The design-unit metrics of device font id 24 (the default watermark font).
struct FontFacts {
  long ascent = 0, pixHeight = 0;
  std::vector<long> widths;  // by byte, from dfFirstChar
  int first = 0;
  long avg = 0;
  bool variable = false;
  long Advance(unsigned char c) const {
    if (!variable) return avg;
    return widths.at(c - first);
  }
};
FontFacts Font(WORD id) {
  FontFacts f;
  DWORD size = 0;
  auto* p = (BYTE*)QVGetResource(QvTestResourceModule(), id, QV_RT_FONTMETRICS, &size);
  if (!p) return f;
  const auto* fm = (const FontMetricsResource*)p;
  f.ascent = fm->dfAscent;
  f.pixHeight = fm->dfPixHeight;
  f.avg = fm->dfAvgWidth;
  f.first = fm->dfFirstChar;
  f.variable = fm->dfPitchAndFamily & 1;
  for (int c = fm->dfFirstChar; f.variable && c <= fm->dfLastChar; ++c)
    f.widths.push_back(p[58 + 2 * (c - fm->dfFirstChar)] | p[59 + 2 * (c - fm->dfFirstChar)] << 8);
  QvSysFree(p);
  return f;
}

class WatermarkTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    Install(1);
  }
  // A text watermark with the given settings.
  Devmode Text(WORD flags, const char* text, int angle, int position, int density, bool behind, int size = 50,
               int ox = 0, int oy = 0) {
    return Make([&](Devmode& d) {
      PrivateDevmode* p = d.priv();
      p->wStampFlags = flags;
      StampMark& s = p->stamp;
      s.wKind = 1;
      s.wFlags = behind ? 1 : 0;
      std::memset(s.szText, 0, sizeof s.szText);
      std::strncpy(s.szText, text, sizeof s.szText - 1);
      s.wFontId = 24;
      s.sAngle = (SHORT)angle;
      s.wPosition = (WORD)position;
      s.wDensity = (WORD)density;
      s.sSize = (SHORT)size;
      s.sOffsetX = (SHORT)ox;
      s.sOffsetY = (SHORT)oy;
    });
  }
  std::vector<qvstream::Item> PrintItems(const Devmode& d, int pages) {
    JobResult r = Print(&d, pages);
    EXPECT_TRUE(r.ok) << r.failure;
    return qvstream::Parse(r.bytes);
  }
};

size_t IndexOf(const std::vector<qvstream::Item>& items, const char* name, size_t from = 0) {
  for (size_t i = from; i < items.size(); ++i)
    if (items[i].kind == qvstream::ItemKind::Command && items[i].name == name) return i;
  return items.size();
}

TEST_F(WatermarkTest, CentredTextAtEveryAngleKeepsItsMiddleAtThePageCentre) {
  const FontFacts f = Font(24);
  ASSERT_GT(f.pixHeight, 0);
  for (int angle : {0, 45, 90, -45, 33, 180}) {
    auto items = PrintItems(Text(0x100, "Confidential", angle, 0, 20, false), 1);
    auto marks = Marks(items);
    ASSERT_EQ(marks.size(), 1u) << angle;
    const Mark& m = marks[0];
    ASSERT_EQ(m.chars.size(), 12u) << angle;
    EXPECT_EQ(m.rotation, angle < 0 ? angle + 360 : angle);
    EXPECT_EQ(std::string(1, m.chars[0].c) + m.chars[1].c, "Co");
    // The baseline runs along the angle.
    const double rad = angle * M_PI / 180;
    const Char& a = m.chars.front();
    const Char& b = m.chars.back();
    double len = std::hypot(b.x - a.x, b.y - a.y);
    ASSERT_GT(len, 1000) << angle;
    EXPECT_NEAR((b.x - a.x) / len, std::cos(rad), 0.01) << angle;
    EXPECT_NEAR(-(b.y - a.y) / len, std::sin(rad), 0.01) << angle;
    // The middle of the turned text box is at the page centre: the text's length and height
    // from the font, scaled so that the text fills half the longer side.
    long l = 0;
    for (const char* p = "Confidential"; *p; ++p) l += f.Advance((unsigned char)*p);
    double scale = 0.5 * kH / l;
    double L = l * scale, Ht = f.pixHeight * scale, A = f.ascent * scale;
    // From the baseline start: half the length along the baseline, then up by A - Ht / 2.
    double mx = a.x + std::cos(rad) * L / 2 - std::sin(rad) * (A - Ht / 2);
    double my = a.y - std::sin(rad) * L / 2 - std::cos(rad) * (A - Ht / 2);
    EXPECT_NEAR(mx, kW / 2.0, 40) << angle;
    EXPECT_NEAR(my, kH / 2.0, 40) << angle;
    if (angle == 0) {
      EXPECT_NEAR(a.x, (kW - L) / 2, 3);
      EXPECT_NEAR(a.y, (kH - Ht) / 2 + A, 3);
    }
  }
}

TEST_F(WatermarkTest, DensityMakesTheGrayAndTheFontIsScaled) {
  for (int density : {0, 20, 100}) {
    auto marks = Marks(PrintItems(Text(0x100, "AB", 0, 0, density, false), 1));
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].density, "1;0;" + std::to_string(density));
    EXPECT_EQ(marks[0].gray, "1;1;" + std::to_string(255 - density * 255 / 100));
    EXPECT_FALSE(marks[0].width.empty());
    EXPECT_GT(std::stol(marks[0].height), 1000);  // two letters across half the page are tall
  }
}

TEST_F(WatermarkTest, CornersAndOffsets) {
  const FontFacts f = Font(24);
  struct Case {
    int position, ox, oy;
    double x, y;  // expected baseline start as fractions of the page; the ascent added to y below
    bool right, bottom;
  } cases[] = {
      {1, 0, 0, 0, 0, false, false},   {2, 0, 0, 1, 0, true, false}, {3, 0, 0, 0, 1, false, true},
      {4, 0, 0, 1, 1, true, true},     {1, 50, 50, 0.5, 0.5, false, false},
      {0, 50, 0, 0.5 + 0.25, 0.5, false, false},
  };
  for (const Case& c : cases) {
    auto marks = Marks(PrintItems(Text(0x100, "WM", 0, c.position, 20, false, 20, c.ox, c.oy), 1));
    ASSERT_EQ(marks.size(), 1u);
    ASSERT_EQ(marks[0].chars.size(), 2u);
    long l = f.Advance('W') + f.Advance('M');
    double scale = 0.2 * kH / l;
    double L = l * scale, Ht = f.pixHeight * scale, A = f.ascent * scale;
    double x = c.x * kW - (c.right ? L : 0), y = c.y * kH + A - (c.bottom ? Ht : 0);
    if (c.position == 0) {  // centred: the offset moves by a quarter of the page
      x = c.x * kW - L / 2;
      y = kH / 2.0 - Ht / 2 + A;
    }
    EXPECT_NEAR(marks[0].chars[0].x, x, 3) << c.position << " " << c.ox;
    EXPECT_NEAR(marks[0].chars[0].y, y, 3) << c.position << " " << c.oy;
  }
}

// The last screen command before the page's copies: the state of the page bitmap's images
// (raster mode) or, when banded, of its last band.
size_t LastScreenBeforeFeed(const std::vector<qvstream::Item>& items, size_t from = 0) {
  size_t feed = IndexOf(items, "coO", from), last = items.size();
  for (size_t i = from; i < feed; ++i)
    if (items[i].kind == qvstream::ItemKind::Command && items[i].name == "htmE") last = i;
  return last;
}

TEST_F(WatermarkTest, UnderThePageAtItsStartOverItAtItsEnd) {
  for (bool behind : {true, false}) {
    Devmode d = Text(0x100, "X", 0, 0, 20, behind);
    d.priv()->wGraphicsFlags |= 0x2;
    auto items = PrintItems(d, 1);
    auto marks = Marks(items);
    ASSERT_EQ(marks.size(), 1u);
    ASSERT_LT(IndexOf(items, "loE"), marks[0].at);  // after the page set-up
    ASSERT_LT(marks[0].at, IndexOf(items, "coO"));   // before the page's end
    // Under the page it comes before the page bitmap's state, over it after.
    size_t screen = LastScreenBeforeFeed(items);
    ASSERT_LT(screen, items.size());
    EXPECT_EQ(marks[0].at > screen, !behind) << behind;
  }
}

TEST_F(WatermarkTest, EveryPageOrTheFirstOnly) {
  EXPECT_EQ(Marks(PrintItems(Text(0x100, "X", 0, 0, 20, false), 3)).size(), 3u);
  EXPECT_EQ(Marks(PrintItems(Text(0x300, "X", 0, 0, 20, false), 3)).size(), 1u);
  EXPECT_EQ(Marks(PrintItems(Text(0x100, "X", 0, 0, 20, false, 0), 2)).size(), 0u) << "size 0 prints nothing";
  EXPECT_EQ(Marks(PrintItems(Text(0, "X", 0, 0, 20, false), 2)).size(), 0u);
}

TEST_F(WatermarkTest, AFontIdWithoutMetricsPrintsInTheDefaultFont) {
  // Id 0 is the default font by the device mode's repair; an id that names no metrics resource
  // prints in it too, with the same placement and size.
  auto withFont = [&](WORD id) {
    Devmode d = Text(0x100, "Draft", 30, 0, 20, false);
    d.priv()->stamp.wFontId = id;
    return Marks(PrintItems(d, 1));
  };
  const auto byDefault = withFont(0);
  ASSERT_EQ(byDefault.size(), 1u);
  ASSERT_EQ(byDefault[0].chars.size(), 5u);
  for (WORD id : {(WORD)9999, (WORD)0xFFFF}) {
    SCOPED_TRACE(id);
    const auto marks = withFont(id);
    ASSERT_EQ(marks.size(), 1u) << "no watermark";
    EXPECT_EQ(marks[0].height, byDefault[0].height);
    EXPECT_EQ(marks[0].width, byDefault[0].width);
    ASSERT_EQ(marks[0].chars.size(), byDefault[0].chars.size());
    for (size_t i = 0; i < marks[0].chars.size(); ++i) {
      EXPECT_EQ(marks[0].chars[i].x, byDefault[0].chars[i].x);
      EXPECT_EQ(marks[0].chars[i].y, byDefault[0].chars[i].y);
    }
  }
}

TEST_F(WatermarkTest, ControlCodesInTheTextNeverReachThePrinter) {
  auto marks = Marks(PrintItems(Text(0x100, "A\x1D" "1coO\x0C" "B", 0, 0, 20, false), 1));
  ASSERT_EQ(marks.size(), 1u);
  std::string sent;
  for (const Char& c : marks[0].chars) sent += c.c;
  EXPECT_EQ(sent, "A1coOB");
}

TEST_F(WatermarkTest, LettersBeyondAsciiGoOutAsDeviceTextSendsThem) {
  // "Größe Ä" in the ANSI code page: the font's code table gives the printer's codes.
  auto marks = Marks(PrintItems(Text(0x100, "Gr\xF6\xDF" "e \xC4", 0, 0, 20, false), 1));
  ASSERT_EQ(marks.size(), 1u);
  std::string sent;
  for (const Char& c : marks[0].chars) sent += c.c;
  EXPECT_EQ(sent, std::string("Gr\x94\xE1" "e \x8E"));
  // Every Latin-1 letter: the watermark sends what device text in the font's face sends.
  std::string latin;
  std::u16string wide;  // the same letters
  for (int c = 0xC0; c <= 0xFF; ++c)
    if (c != 0xD7 && c != 0xF7) latin += (char)c, wide += (char16_t)c;
  const Devmode d = Text(0x100, latin.c_str(), 0, 0, 20, false);
  QvDC* dc = Open(&d);
  ASSERT_NE(dc, nullptr);
  LOGFONTW lf{};
  lf.lfHeight = -100;
  lf.lfWeight = FW_NORMAL;
  std::memcpy(lf.lfFaceName, u"Kalvo Prestige", sizeof u"Kalvo Prestige");
  ASSERT_TRUE(QvEngStartDoc(dc, u"latin", nullptr) && QvEngStartPage(dc));
  ASSERT_TRUE(QvEngTextOut(dc, &lf, 100, 100, wide.data(), (ULONG)wide.size(), 0, FALSE, 0xFFFFFF, nullptr));
  ASSERT_TRUE(QvEngEndPage(dc) && QvEngEndDoc(dc));
  QvEngDeleteDC(dc);
  const auto items = qvstream::Parse(ReadFile(QvPlatformLastJobFile()));
  // The characters as sent: raw bytes and the symbol-set changes between them, from item i on
  // (the watermark's places skipped) to the first other command.
  auto flat = [&](size_t i) {
    std::string t;
    for (; i < items.size(); ++i) {
      const auto& it = items[i];
      if (it.kind == qvstream::ItemKind::Raw) t += it.data;
      else if (it.kind == qvstream::ItemKind::Command && it.name == "ssF") t += "<ssF " + Params(it) + ">";
      else if (!(it.kind == qvstream::ItemKind::Command && (it.name == "X" || it.name == "Y"))) break;
    }
    return t;
  };
  const size_t mark = IndexOf(items, "X", IndexOf(items, "caE", Marks(items).back().at));
  const size_t text = IndexOf(items, "pP") + 1;
  ASSERT_LT(mark, items.size());
  ASSERT_LT(text, items.size());
  // The device text may change the symbol set again after its last letter.
  const std::string wm = flat(mark), dev = flat(text);
  EXPECT_EQ(dev.substr(0, wm.size()), wm);
  EXPECT_TRUE(dev.size() == wm.size() || dev.substr(wm.size()) == "<ssF 16;0>") << dev.substr(wm.size());
  EXPECT_NE(wm.find("<ssF"), std::string::npos) << "letters of another symbol set";
}

// A raster page drawn whole and one drawn in bands end with the same watermark on top, after
// the page's bands and before its copies and form feed.
TEST_F(WatermarkTest, BandedAndWholePagesEndWithTheSameWatermark) {
  Devmode d = Text(0x100, "Banded", 45, 0, 20, false);
  d.priv()->wGraphicsFlags |= 0x2;
  std::vector<Mark> marks[2];
  for (int banded = 0; banded < 2; ++banded) {
    if (banded) QvEngSetBitmapLimit(590 * 2000);
    auto items = PrintItems(d, 2);
    marks[banded] = Marks(items);
    ASSERT_EQ(marks[banded].size(), 2u) << banded;
    EXPECT_LT(marks[banded][0].at, IndexOf(items, "coO")) << banded;
    EXPECT_GT(marks[banded][0].at, LastScreenBeforeFeed(items)) << banded;
  }
  for (size_t p = 0; p < 2; ++p) {
    ASSERT_EQ(marks[0][p].chars.size(), marks[1][p].chars.size());
    for (size_t i = 0; i < marks[0][p].chars.size(); ++i) {
      EXPECT_EQ(marks[0][p].chars[i].x, marks[1][p].chars[i].x);
      EXPECT_EQ(marks[0][p].chars[i].y, marks[1][p].chars[i].y);
    }
  }
}

// A bitmap watermark: the BMP file's image, in gray, at its place, scaled to its size.
TEST_F(WatermarkTest, BitmapWatermarkOfEveryKindPrintsItsGrayImage) {
  BmpSpec s;
  s.width = 60;
  s.height = 30;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      s.pixels.push_back(x < 15 ? Rgb{0, 0, 0} : y < 15 ? Rgb{255, 0, 0} : Rgb{255, 255, 255});
  struct Kind {
    int bits, compression;
    bool os2;
    int header = 40;  // 40, 108 or 124 bytes (Windows headers)
    bool topDown = false;
  } kinds[] = {{1, 0, false}, {4, 0, false}, {8, 0, false}, {4, 2, false}, {8, 1, false}, {16, 0, false},
               {16, 3, false}, {24, 0, false}, {32, 0, false}, {32, 3, false}, {1, 0, true}, {8, 0, true},
               {24, 0, true}, {8, 0, false, 40, true}, {32, 3, false, 40, true}, {8, 0, false, 108},
               {32, 3, false, 108}, {1, 0, false, 124}, {4, 2, false, 124}, {8, 1, false, 124}, {16, 3, false, 124},
               {24, 0, false, 124}, {24, 0, false, 124, true}, {32, 0, false, 124}, {32, 3, false, 124, true}};
  const std::vector<Rgb> colours = s.pixels;
  char host[1024];
  ASSERT_TRUE(QvPlatformMapPath("C:\\marks\\m.bmp", host, sizeof host));
  std::string dir(host);
  std::filesystem::create_directories(dir.substr(0, dir.rfind('/')));
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::to_string(k.bits) + "/" + std::to_string(k.compression) + (k.os2 ? " OS/2" : "") + " " +
                 std::to_string(k.header) + (k.topDown ? " top-down" : ""));
    s.bits = k.bits;
    s.compression = k.compression;
    s.os2 = k.os2;
    s.v4 = k.header == 108;
    s.v5 = k.header == 124;
    s.topDown = k.topDown;
    // Two colours for one bit a pixel: the red part is white there.
    s.pixels = colours;
    if (k.bits == 1)
      for (Rgb& c : s.pixels) c = c == Rgb{0, 0, 0} ? c : Rgb{255, 255, 255};
    if (k.bits == 32 && k.compression == 3) s.masks[0] = 0xFF0000, s.masks[1] = 0xFF00, s.masks[2] = 0xFF;
    if (k.bits == 16 && k.compression == 3) s.masks[0] = 0xF800, s.masks[1] = 0x07E0, s.masks[2] = 0x001F;
    {
      std::ofstream out(host, std::ios::binary | std::ios::trunc);
      std::string f = MakeBmp(s);
      out.write(f.data(), (std::streamsize)f.size());
    }
    Devmode d = Make([&](Devmode& dm) {
      PrivateDevmode* p = dm.priv();
      p->wStampFlags = 0x100;
      p->stamp.wKind = 0;
      p->stamp.wFlags = 0;
      p->stamp.wPosition = 4;
      p->stamp.sSize = 1;
      p->stamp.sOffsetX = p->stamp.sOffsetY = 0;
      std::strcpy(p->szStampBitmap, "C:\\marks\\m.bmp");
    });
    auto items = PrintItems(d, 1);
    size_t at = 0;
    GrayPicture pic;
    ASSERT_EQ(DecodeGrayImage(items, &at, &pic), "") << k.bits << "/" << k.compression;
    ASSERT_EQ(pic.width, 60u);
    ASSERT_EQ(pic.rows, 30u);
    // Fitted to a hundredth of the shorter side (47 dots for the longer image side, a ratio of
    // 783 thousandths), in the bottom right corner, coded by rows since it is not enlarged.
    EXPECT_EQ(pic.coding, 10);
    EXPECT_EQ(pic.targetWidth, 46);
    EXPECT_EQ(pic.targetHeight, 23);
    size_t x = IndexOf(items, "X", IndexOf(items, "bct{I"));
    ASSERT_LT(x, items.size());
    EXPECT_EQ(items[x].params.at(0), std::to_string(kW - 46));
    EXPECT_EQ(items[x + 1].params.at(0), std::to_string(kH - 23));
    EXPECT_EQ(pic.pixels[0], 0);                      // black
    EXPECT_EQ(pic.pixels[20], k.bits == 1 ? 255 : (30 * 255) / 100);  // red
    EXPECT_EQ(pic.pixels[20 * 60 + 20], 255);         // white
  }
}

// A raster page whole and in bands (a page bitmap that fits and one that does not) ends with
// the same bitmap watermark at the same place and the same form, on every page.
TEST_F(WatermarkTest, BandedAndWholePagesEndWithTheSameBitmapAndForm) {
  BmpSpec s;
  s.width = 32;
  s.height = 16;
  s.bits = 24;
  for (int i = 0; i < s.width * s.height; ++i) s.pixels.push_back(i % 3 ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
  qvtest::WriteFile(HostPath("C:\\marks\\band.bmp"), MakeBmp(s));
  const std::string form = BuildDriverDirectory() + "\\QVFORM\\FORM7.QFC";
  const std::string formBytes = "\x1D" "100;200;300;400caE<the form>";
  qvtest::WriteFile(HostPath(form.c_str()), formBytes);
  Devmode d = Make([&](Devmode& dm) {
    PrivateDevmode* p = dm.priv();
    p->wGraphicsFlags |= 0x2;
    p->wStampFlags = 0x100;
    p->stamp.wKind = 0;
    p->stamp.wFlags = 0;
    p->stamp.wPosition = 0;
    p->stamp.sSize = 30;
    std::strcpy(p->szStampBitmap, "C:\\marks\\band.bmp");
    p->dwOverlayOn = 1;
    p->lOverlayForm = 7;
    p->wOverlayMode = 1;
    p->wFoundForm = 0xFFFF;
    p->wSearchLow = 2;
    std::memset(p->szOverlayPath, 0, sizeof p->szOverlayPath);
    std::strncpy(p->szOverlayPath, form.c_str(), sizeof p->szOverlayPath - 1);
    p->dwOverlaySize = 0x7FFFFFFF;
  });
  struct Page {
    GrayPicture pic;
    std::string x, y;
  };
  std::vector<Page> pages[2];
  for (int banded = 0; banded < 2; ++banded) {
    SCOPED_TRACE(banded ? "banded" : "whole");
    if (banded) QvEngSetBitmapLimit(590 * 2000);
    JobResult r = Print(&d, 2);
    ASSERT_TRUE(r.ok) << r.failure;
    auto items = qvstream::Parse(r.bytes);
    size_t at = 0;
    for (int p = 0; p < 2; ++p) {
      Page pg;
      size_t x = IndexOf(items, "X", IndexOf(items, "bct{I", at));
      ASSERT_LT(x + 1, items.size());
      pg.x = items[x].params.at(0);
      pg.y = items[x + 1].params.at(0);
      ASSERT_EQ(DecodeGrayImage(items, &at, &pg.pic), "");
      // The image lies on this page: before its form feed.
      size_t feed = IndexOf(items, "coO", at);
      EXPECT_LT(feed, items.size());
      pages[banded].push_back(pg);
    }
    EXPECT_EQ(IndexOf(items, "bct{I", at), items.size()) << "one image a page";
    size_t forms = 0;
    for (size_t k = r.bytes.find(formBytes); k != std::string::npos; k = r.bytes.find(formBytes, k + 1)) ++forms;
    // In raster mode the form is registered as a macro once and run on each page.
    EXPECT_EQ(forms, 1u);
    const std::string origin = "0;0";
    EXPECT_EQ(CountCommand(items, "smM", &origin), 2u);
  }
  for (size_t p = 0; p < 2; ++p) {
    EXPECT_EQ(pages[0][p].x, pages[1][p].x);
    EXPECT_EQ(pages[0][p].y, pages[1][p].y);
    EXPECT_EQ(pages[0][p].pic.pixels, pages[1][p].pic.pixels);
    EXPECT_EQ(pages[0][p].pic.targetWidth, pages[1][p].pic.targetWidth);
  }
}

TEST_F(WatermarkTest, ABadBitmapPrintsNoWatermarkAndThePageGoesOn) {
  char host[1024];
  ASSERT_TRUE(QvPlatformMapPath("C:\\marks\\bad.bmp", host, sizeof host));
  std::string dir(host);
  std::filesystem::create_directories(dir.substr(0, dir.rfind('/')));
  {
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << "BM not a bitmap";
  }
  // Each refusal is reported to the overlay DLL as form 0 with the path.
  std::string ovl = HostPath((BuildDriverDirectory() + "\\QVFORMOV.DLL").c_str());
  std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/QVFORMOV.DLL", ovl,
                             std::filesystem::copy_options::overwrite_existing);
  const std::string errors = HostPath((BuildDriverDirectory() + "\\QVFORM").c_str());
  std::filesystem::create_directories(errors);
  // Also a path that validation or the device's set-up drops, as far as it can be shown.
  const std::string tooLong = "C:\\marks\\" + std::string(250, 'L') + ".bmp";
  const struct {
    std::string path;
    std::string shown;
  } kCases[] = {{"C:\\marks\\bad.bmp", ""},          {"C:\\marks\\none.bmp", ""},
                {"C:\\marks\\..\\x.bmp", ""},       {"\\\\srv\\s\\a.bmp", ""},
                {"C:\\marks\\bad.txt", ""},           {"C:/marks/bad.bmp", ""},
                {"marks\\bad.bmp", ""},               {"C:\\marks\\bad.bmp:s.bmp", ""},
                {tooLong, tooLong.substr(0, 256) + "..."}};
  for (const auto& c : kCases) {
    const char* path = c.path.c_str();
    std::filesystem::remove(errors + "/ERRORS.TXT");
    // As the application gives it: set after the validation a device mode gets from the driver.
    Devmode d = Make([&](Devmode& dm) {
      PrivateDevmode* p = dm.priv();
      p->wStampFlags = 0x100;
      p->stamp.wKind = 0;
    });
    std::memcpy(d.priv()->szStampBitmap, path, std::min(c.path.size() + 1, sizeof d.priv()->szStampBitmap));
    JobResult r = Print(&d, 2);
    ASSERT_TRUE(r.ok) << path << ": " << r.failure;
    auto items = qvstream::Parse(r.bytes);
    EXPECT_EQ(IndexOf(items, "bct{I"), items.size()) << path;
    EXPECT_EQ(CountRaw(items, "\x0C"), 2u) << path;
    EXPECT_EQ(ReadFile(errors + "/ERRORS.TXT"), "0 " + (c.shown.empty() ? c.path : c.shown) + "\n") << path;
  }
}

// A bitmap on a network share prints as the same bitmap on a local drive does, read from a
// local copy that is gone when the document ends; a share's link or pipe prints nothing.
TEST_F(WatermarkTest, ANetworkBitmapPrintsFromALocalCopy) {
  namespace fs = std::filesystem;
  BmpSpec s;
  s.width = 40;
  s.height = 20;
  s.bits = 8;
  for (int i = 0; i < s.width * s.height; ++i) s.pixels.push_back(i % 7 ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
  const std::string bmp = MakeBmp(s), root = QvPlatformRoot();
  qvtest::WriteFile(HostPath("C:\\marks\\wm.bmp"), bmp);
  fs::create_directories(root + "/unc/srv/share");
  qvtest::WriteFile(root + "/unc/srv/share/wm.bmp", bmp);
  fs::create_symlink(root + "/unc/srv/share/wm.bmp", root + "/unc/srv/share/link.bmp");
  ASSERT_EQ(::mkfifo((root + "/unc/srv/share/pipe.bmp").c_str(), 0600), 0);
  auto print = [&](const char* path) {
    Devmode d = Make([&](Devmode& dm) {
      PrivateDevmode* p = dm.priv();
      p->wStampFlags = 0x100;
      p->stamp.wKind = 0;
      p->stamp.wPosition = 0;
      p->stamp.sSize = 10;
      std::strcpy(p->szStampBitmap, path);
    });
    JobResult r = Print(&d, 2);
    EXPECT_TRUE(r.ok) << path << ": " << r.failure;
    return r.bytes;
  };
  auto copies = [&]() {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root + "/c/WINNT/TEMP", ec))
      n += e.path().filename().string().rfind("JPN", 0) == 0;
    return n;
  };
  const std::string local = print("C:\\marks\\wm.bmp");
  ASSERT_NE(local.find("bct{I"), std::string::npos);
  EXPECT_EQ(print("\\\\srv\\share\\wm.bmp"), local);
  EXPECT_EQ(copies(), 0u) << "the copy is deleted at the document's end";
  for (const char* refused : {"\\\\srv\\share\\link.bmp", "\\\\srv\\share\\pipe.bmp"}) {
    EXPECT_EQ(print(refused).find("bct{I"), std::string::npos) << refused;
    EXPECT_EQ(copies(), 0u) << refused;
  }
  // A temporary folder whose file system refuses locks: the document fails with that cause,
  // never prints without its watermark, and leaves no copy.
  qvtest::NoLocksUnder refused(root + "/c/WINNT/TEMP");
  Devmode d = Make([&](Devmode& dm) {
    PrivateDevmode* p = dm.priv();
    p->wStampFlags = 0x100;
    p->stamp.wKind = 0;
    p->stamp.sSize = 10;
    std::strcpy(p->szStampBitmap, "\\\\srv\\share\\wm.bmp");
  });
  JobResult r = Print(&d, 2);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.failure.find("the file system refuses to lock the file"), std::string::npos) << r.failure;
  EXPECT_EQ(copies(), 0u);
}

// A bitmap that another program cuts short, restores and replaces with another one while a job
// of many pages prints: the job ends, and every page has the one picture or the other whole, or
// none (the sanitizer build watches every read).
TEST_F(WatermarkTest, ABitmapChangedDuringAJobOfManyPagesNeverBreaksIt) {
  namespace fs = std::filesystem;
  auto picture = [](uint8_t shade) {
    BmpSpec s;
    s.width = 300;
    s.height = 200;
    s.bits = 24;
    for (int i = 0; i < s.width * s.height; ++i)
      s.pixels.push_back(i % 300 < 150 ? Rgb{0, 0, 0} : Rgb{shade, shade, shade});
    return MakeBmp(s);
  };
  const std::string first = picture(255), second = picture(128);
  char host[1024];
  ASSERT_TRUE(QvPlatformMapPath("C:\\marks\\m.bmp", host, sizeof host));
  const std::string path(host);
  fs::create_directories(fs::path(path).parent_path());
  qvtest::WriteFile(path, first);
  std::atomic<bool> done{false};
  std::atomic<int> changes{0};
  std::thread other([&]() {
    for (int k = 0; !done; ++k) {
      std::error_code ec;
      switch (k % 4) {
        case 0: fs::resize_file(path, 3000, ec); break;
        case 1: qvtest::WriteFile(path, first); break;
        case 2:
          qvtest::WriteFile(path + ".new", second);
          fs::rename(path + ".new", path, ec);
          break;
        default: fs::resize_file(path, 0, ec); break;
      }
      ++changes;
    }
  });
  Devmode d = Make([&](Devmode& dm) {
    PrivateDevmode* p = dm.priv();
    p->wStampFlags = 0x100;
    p->stamp.wKind = 0;
    p->stamp.wPosition = 0;
    p->stamp.sSize = 5;  // not enlarged: coded by rows, without loss
    std::strcpy(p->szStampBitmap, "C:\\marks\\m.bmp");
  });
  constexpr int kPages = 12;
  JobResult r = Print(&d, kPages);
  done = true;
  other.join();
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_GT(changes.load(), 0);
  auto items = qvstream::Parse(r.bytes);
  EXPECT_EQ(CountRaw(items, "\x0C"), (size_t)kPages);
  size_t at = 0, images = 0;
  while (IndexOf(items, "bct{I", at) < items.size()) {
    GrayPicture pic;
    ASSERT_EQ(DecodeGrayImage(items, &at, &pic), "");
    ASSERT_EQ(pic.width, 300u);
    ASSERT_EQ(pic.rows, 200u);
    ASSERT_EQ(pic.coding, 10);
    const uint8_t right = pic.pixels[200];
    EXPECT_TRUE(right == 255 || right == 128) << (int)right;
    for (size_t y = 0; y < pic.rows; ++y)
      for (size_t x = 0; x < pic.width; x += 37) EXPECT_EQ(pic.pixels[y * 300 + x], x < 150 ? 0 : right);
    ++images;
  }
  EXPECT_LE(images, (size_t)kPages);
}

}  // namespace
}  // namespace qvtest
