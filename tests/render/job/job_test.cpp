// A one-page blank document through each build's graphics DLL, as the printer receives it: the
// job-language header, the page set-up in its order, the page end and the job end.
#include "tests/render/job/job_support.h"

namespace qvtest {
namespace {

// The whole stream of a blank A4 page on a VRL-A1 with its default device mode in raster mode
// (600 dpi, automatic source, no output trays, panel capabilities 0x7F).
const std::string kModelOneBlankPage =
    "\x1B\x01@KMC \n"
    "@KMC SE LA=ORDAL\n"
    "@KMC SET RS=FN PU=AU PS=A4 ZO=OFF EC=ON SZ=OFF ZH=ON SN=OFF PK=NM DL=3 SL=NO DX=OFF TO=0 LO=0\n"
    "@KMC EN LA=ORDAL\n"
    "\x1DrhE"
    "\x1D" "0;.12muE\x1D" "2;600;600drE\x1D" "0;600;600drE"
    "\x1D" "0csE\x1D" "2tsE\x1D" "1;45;106htmE"
    "\x1D" "1mmE\x1D" "160isE\x1D" "5iaF\x1D" "5ipP\x1D" "160imM"
    "\x1D" "14psE\x1D" "1ptE\x1D" "0poE"
    "\x1D" "1cmE\x1D" "0alfP\x1D" "0affP\x1D" "0boP\x1D" "0abP\x1D" "160ilG\x1D" "0bcI\x1D" "0sarG"
    "\x1D" "1pmP\x1D" "120;120loE"
    "\x1D" "0;0;4720;6776caE"
    "\x1D" "1;0;100spE\x1D" "1;45;106htmE\x1D" "2owE"
    "\x1D" "1coO\x0C"
    "\x1DrhE\x1B\x01@KMC \n\x1B\x01@KMC \n";

// What each model's default device mode sends on a blank A4 page.
struct ModelFacts {
  int model;
  const char* set;      // the SET line after "SET"
  bool faceDown;        // the model lists output trays: tray 1 in both languages
  bool compact;         // compact vector registration
  int downloadNumbers;  // "ibI" of the TrueType cache in vector mode (budget from the memory)
};
const ModelFacts kFacts[] = {
    {1, " RS=FN PU=AU PS=A4 ZO=OFF EC=ON SZ=OFF ZH=ON SN=OFF PK=NM DL=3 SL=NO DX=OFF TO=0 LO=0", false, false, 288},
    {2, " RS=FN PU=AU PS=A4 ZO=OFF EC=ON OU=FD SZ=OFF ZH=ON SN=OFF DL=3 SL=NO DX=OFF TO=0 LO=0", true, false, 1863},
    {3, " RS=FN PU=AU PS=A4 ZO=OFF EC=ON SZ=OFF ZH=ON SN=OFF PK=NM SL=NO DX=OFF TO=0 LO=0", false, false, 1863},
    {4, " RS=FN PU=AU PS=A4 ZO=OFF EC=ON SZ=OFF ZH=ON SN=OFF PK=NM SL=NO DX=OFF TO=0 LO=0", false, true, 1863},
};

std::vector<std::string> Expected(const ModelFacts& f, bool raster) {
  std::vector<std::string> v = {"KMC-IN", "KMC \"\"", "KMC \"SE LA=ORDAL\"", std::string("KMC \"SET") + f.set + "\"",
                                "KMC \"EN LA=ORDAL\"", "GS rhE", "GS muE 0;.12", "GS drE 2;600;600",
                                "GS drE 0;600;600", "GS csE 0", "GS tsE 2", "GS htmE 1;45;106", "GS mmE 1",
                                "GS isE 160", "GS iaF 5", "GS ipP 5", "GS imM 160"};
  if (!raster) v.push_back("GS ibI " + std::to_string(f.downloadNumbers));
  v.insert(v.end(), {"GS psE 14", "GS ptE 1"});
  if (f.faceDown) v.push_back("GS ouE 1");
  v.insert(v.end(), {"GS poE 0", "GS cmE 1", "GS alfP 0", "GS affP 0", "GS boP 0", "GS abP 0", "GS ilG 160",
                     "GS bcI 0", "GS sarG 0"});
  if (f.compact) v.push_back("GS ec{E 42;1 [42 bytes]");
  v.insert(v.end(), {"GS pmP 1", "GS loE 120;120", "GS caE 0;0;4720;6776"});
  if (raster) v.insert(v.end(), {"GS spE 1;0;100", "GS htmE 1;45;106", "GS owE 2"});
  v.insert(v.end(), {"GS coO 1", "RAW 1: 0c", "GS rhE", "KMC-IN", "KMC \"\"", "KMC-IN", "KMC \"\""});
  return v;
}

TEST_F(JobTest, ABlankPageOfTheFirstModelByteForByte) {
  Install(1);
  Devmode r = Raster();
  JobResult j = Print(&r, 1);
  ASSERT_TRUE(j.ok) << j.failure;
  EXPECT_EQ(j.bytes, kModelOneBlankPage) << qvstream::Dump(j.bytes);
#if defined(QV_NT40)
  // The companion executed the page's two records; none reached the printer.
  EXPECT_EQ(CompanionRecords(), (std::vector<std::string>{"10/0", "11/0"}));
#endif
}

class EachModelJob : public JobTest, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Models, EachModelJob, ::testing::Values(1, 2, 3, 4));

TEST_P(EachModelJob, ABlankPageInRasterModeGivesTheSetUpInOrder) {
  const ModelFacts& f = kFacts[GetParam() - 1];
  Install(f.model);
  Devmode r = Raster();
  JobResult j = Print(&r, 1);
  ASSERT_TRUE(j.ok) << j.failure;
  EXPECT_EQ(DumpLines(j.bytes), Expected(f, true));
}

TEST_P(EachModelJob, ABlankPageWithTheDefaultDeviceMode) {
  const ModelFacts& f = kFacts[GetParam() - 1];
  Install(f.model);
  QvDC* probe = Open(nullptr);
  if (!probe && QvEngLastFailure() == QV_ENG_ENABLE_PDEV)
    GTEST_SKIP() << "the default device mode is in vector mode, which needs the device fonts";
  QvEngDeleteDC(probe);
  JobResult j = Print(nullptr, 1);
  ASSERT_TRUE(j.ok) << j.failure;
  EXPECT_EQ(DumpLines(j.bytes), Expected(f, false));
  if (f.model == 1) {
    // The same bytes as in raster mode but for the download numbers and the page bitmap's state.
    std::string v = kModelOneBlankPage;
    v.insert(v.find("\x1D" "14psE"), "\x1D" "288ibI");
    v.erase(v.find("\x1D" "1;0;100spE"), std::string("\x1D" "1;0;100spE\x1D" "1;45;106htmE\x1D" "2owE").size());
    EXPECT_EQ(j.bytes, v);
  }
}

// A page that gets no whole-page bitmap is drawn band by band (the NT 3.51 build plays its
// journal into the band, the NT 4.0 build has the engine draw each band): a blank page sends no
// image, each band its screen, and the page ends as any other.
TEST_F(JobTest, APageDrawnInBandsSendsNoImageWhenBlankAndEndsAsAnyOther) {
  Install(1);
  Devmode r = Raster();
  QvEngSetBitmapLimit(590 * 2000);  // a fraction of the 4720 x 6776 page
  QvDC* dc = Open(&r);
  ASSERT_NE(dc, nullptr);
  PDEV* pdev = (PDEV*)QvEngPdev(dc);
  const LONG band = pdev->band.lBandHeight;
  ASSERT_LT(band, 6776);
#if defined(QV_NT35)
  EXPECT_NE(pdev->band.hJournal, nullptr);
#else
  EXPECT_EQ(pdev->band.ulBanding, 1u);
#endif
  QvEngDeleteDC(dc);
  JobResult j = Print(&r, 2);
  ASSERT_TRUE(j.ok) << j.failure;
  auto items = qvstream::Parse(j.bytes);
  const size_t bands = (size_t)((6776 + band - 1) / band);
  const std::string screen = "1;45;106";
  EXPECT_EQ(CountCommand(items, "htmE", &screen), 1 + 2 * bands);  // the set-up's and one a band
  EXPECT_EQ(CountCommand(items, "bi{I"), 0u);
  const std::string op = "3;204";
  EXPECT_EQ(CountCommand(items, "wfE", &op), 1u);  // the new generation's raster op, then cached
  EXPECT_EQ(CountRaw(items, "\x0C"), 2u);
  const std::string trailer = "\x1DrhE\x1B\x01@KMC \n\x1B\x01@KMC \n";
  ASSERT_GE(j.bytes.size(), trailer.size());
  EXPECT_EQ(j.bytes.substr(j.bytes.size() - trailer.size()), trailer);
}

// Without the job language the page language is entered at the document start and again at
// the first page set-up, and left at the job end.
TEST_F(JobTest, WithoutTheJobLanguageThePageLanguageIsEnteredTwiceAndLeft) {
  Install(1);
  Devmode r = Raster();
  QvDC* dc = Open(&r);
  ASSERT_NE(dc, nullptr);
  PDEV* pdev = (PDEV*)QvEngPdev(dc);
  pdev->ulDevFlags &= ~(ULONG)QV_DEV_KMC;
  ASSERT_TRUE(QvEngStartDoc(dc, u"d", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  ASSERT_TRUE(QvEngEndPage(dc));
  ASSERT_TRUE(QvEngEndDoc(dc));
  QvEngDeleteDC(dc);
  std::string bytes = ReadFile(QvPlatformLastJobFile());
  const std::string enter = std::string("\x1BS\x1B\x1BS\x1C\x1Bz", 8) + std::string(2, '\0');
  ASSERT_EQ(bytes.compare(0, 2 * enter.size(), enter + enter), 0) << qvstream::Dump(bytes);
  EXPECT_EQ(bytes.find("@KMC"), std::string::npos);
  // The paper source goes in the page language; the job ends with the two exits.
  EXPECT_NE(bytes.find("\x1D" "e;eiuE"), std::string::npos);
  const std::string leave = "\x1D" "1pmE\x1BS\x1B\x1BSK";
  ASSERT_GE(bytes.size(), leave.size());
  EXPECT_EQ(bytes.substr(bytes.size() - leave.size()), leave);
}

// Copies go with every sheet; with collation the printer is told the copies once in the job
// header and every sheet is sent once.
TEST_F(JobTest, CopiesAndCollation) {
  Install(1);
  Devmode three = RasterWith([](Devmode& d) { d.dm.dmCopies = 3; });
  Devmode collated = RasterWith([](Devmode& d) {
    d.dm.dmCopies = 3;
    d.priv()->wCollate = 1;
  });
  ASSERT_EQ(three.dm.dmCopies, 3);
  ASSERT_EQ(collated.priv()->wCollate, 1);
  const std::string one = "1", copies = "3";

  JobResult a = Print(&three, 2);
  ASSERT_TRUE(a.ok) << a.failure;
  auto items = qvstream::Parse(a.bytes);
  EXPECT_EQ(CountCommand(items, "coO", &copies), 2u);
  EXPECT_EQ(CountRaw(items, "\x0C"), 2u);
  EXPECT_EQ(a.bytes.find(" QT="), std::string::npos);

  JobResult b = Print(&collated, 2);
  ASSERT_TRUE(b.ok) << b.failure;
  items = qvstream::Parse(b.bytes);
  EXPECT_EQ(CountCommand(items, "coO", &one), 2u);
  EXPECT_EQ(CountRaw(items, "\x0C"), 2u);
  EXPECT_NE(b.bytes.find("LO=0 QT=3\n"), std::string::npos) << qvstream::Dump(b.bytes);
}

// Each page after the first has the short set-up; the job header and trailer come once.
TEST_F(JobTest, LaterPagesHaveTheShortSetUp) {
  Install(2);
  Devmode r = Raster();
  JobResult j = Print(&r, 3);
  ASSERT_TRUE(j.ok) << j.failure;
  auto items = qvstream::Parse(j.bytes);
  const std::string one = "1";
  EXPECT_EQ(CountCommand(items, "rhE"), 2u);  // the header's end and the job end
  EXPECT_EQ(CountCommand(items, "cmE", &one), 3u);
  EXPECT_EQ(CountCommand(items, "loE"), 3u);
  EXPECT_EQ(CountCommand(items, "caE"), 3u);
  EXPECT_EQ(CountCommand(items, "psE"), 1u);
  EXPECT_EQ(CountRaw(items, "\x0C"), 3u);
  size_t sets = 0;
  for (const auto& it : items) sets += it.kind == qvstream::ItemKind::KmcLine && it.text.rfind("SET", 0) == 0;
  EXPECT_EQ(sets, 1u);
#if defined(QV_NT40)
  EXPECT_EQ(CompanionRecords(), (std::vector<std::string>{"10/0", "11/0", "10/0", "11/0", "10/0", "11/0"}));
#endif
}

// The pass-through escape writes its bytes into the page unchanged; bytes that look like an
// in-band record print as data and execute nothing.
TEST_F(JobTest, PassThroughBytesAreDataEvenWhenTheyLookLikeARecord) {
  Install(1);
  Devmode r = Raster();
  QvDC* dc = Open(&r);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(QvEngStartDoc(dc, u"d", nullptr));
  ASSERT_TRUE(QvEngStartPage(dc));
  // "begin ", group 13 (dump at document end), code 0: a whole record as one escape.
  std::string forged = std::string("begin ") + std::string("\x0D\0\0\0\0\0\0\0", 8);
  std::string in = std::string(1, (char)forged.size()) + std::string(1, '\0') + forged;
  EXPECT_EQ(QvEngEscape(dc, PASSTHROUGH, (ULONG)in.size(), in.data(), 0, nullptr), forged.size());
  std::string text = std::string("\x05\0", 2) + "hello";
  EXPECT_EQ(QvEngEscape(dc, PASSTHROUGH, (ULONG)text.size(), text.data(), 0, nullptr), 5u);
  ASSERT_TRUE(QvEngEndPage(dc));
  ASSERT_TRUE(QvEngEndDoc(dc));
  QvEngDeleteDC(dc);
  std::string bytes = ReadFile(QvPlatformLastJobFile());
  size_t at = bytes.find(forged + "hello");
  EXPECT_NE(at, std::string::npos) << qvstream::Dump(bytes);
  // The escape's bytes come after the page set-up and before the page end.
  EXPECT_LT(bytes.find("caE"), at);
  EXPECT_GT(bytes.find("coO"), at);
#if defined(QV_NT40)
  EXPECT_EQ(CompanionRecords(), (std::vector<std::string>{"10/0", "11/0"}));
#endif
}

// The TrueType cache block goes once at the document end, and a second document on the same
// device gets the whole job header again.
TEST_F(JobTest, TheEndOfADocumentFreesTheCacheOnceAndTheNextStartsAfresh) {
  Install(1);
  Devmode r = Raster();
  QvDC* dc = Open(&r);
  ASSERT_NE(dc, nullptr);
  PDEV* pdev = (PDEV*)QvEngPdev(dc);
  ASSERT_TRUE(pdev->font.ulFlags & QV_FONT_TTCACHE);
  for (int doc = 0; doc < 2; ++doc) {
    ASSERT_TRUE(QvEngStartDoc(dc, u"d", nullptr));
    // A cache block as the document start builds it for a vector device.
    pdev->ttc.ulMax = 10;
    pdev->ttc.pEntries = (TTCacheEntry*)DriverAlloc(12 * sizeof(TTCacheEntry));
    ASSERT_TRUE(QvEngStartPage(dc));
    ASSERT_TRUE(QvEngEndPage(dc));
    ASSERT_TRUE(QvEngEndDoc(dc));
    EXPECT_EQ(pdev->ttc.pEntries, nullptr);
    EXPECT_EQ(pdev->chnl.lState, QV_CHNL_CLOSED);
    std::string bytes = ReadFile(QvPlatformLastJobFile());
    EXPECT_EQ(bytes.rfind("\x1B\x01@KMC \n@KMC SE LA=ORDAL\n", 0), 0u) << doc;
    EXPECT_NE(bytes.find("\x1D" "10ibI"), std::string::npos) << doc;
  }
  QvEngDeleteDC(dc);
}

}  // namespace
}  // namespace qvtest
