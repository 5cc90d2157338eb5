// Page capture of binding jobs: every captured page is kept and dumped once, in sheet order;
// dumps at a reset and at document end; the capture file is private, exclusive, and used only
// through its handle.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/render/spool/spooltest.h"

using namespace spooltest;
namespace fs = std::filesystem;

namespace {

// A page body; page 2 is larger than several dump blocks.
std::string Body(int k) {
  if (k != 2) return "<P" + std::to_string(k) + ">";
  std::string s(3 * QV_SPL_DUMP_BLOCK + 123, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = (char)(i * 131 + 17);
  return s;
}
// The copies command and form feed that end a sheet side (logical pages 3 and 4 of four).
std::string SideEnd(int k) { return k % 4 == 3 || k % 4 == 0 ? "<FF" + std::to_string(k) + ">" : ""; }
std::string S(int k) { return "<S" + std::to_string(k) + ">"; }  // page set-up before record 10
std::string E(int k) { return "<E" + std::to_string(k) + ">"; }  // page-end output after record 11

// Pages first..last as the layout writes them.
void AddPages(Script& s, int first, int last) {
  for (int k = first; k <= last; ++k) {
    s.push_back(StartPage());
    s.push_back(B(S(k)));
    s.push_back(B(Rec(10, 0)));
    s.push_back(B(Body(k)));
    if (!SideEnd(k).empty()) s.push_back(B(SideEnd(k)));
    s.push_back(B(Rec(11, 0)));
    s.push_back(B(E(k)));
    s.push_back(EndPage());
  }
}

TEST_F(SpoolTest, NinePagesAreAllKeptAndDumpedInSheetOrder) {
  Script s = {B("<HDR>"), B(Rec(100, 102)), B("<JOB>")};
  AddPages(s, 1, 9);
  s.push_back(B("<END>"));
  s.push_back(B(Rec(13, 0)));
  s.push_back(B("<TRL>"));
  // A page takes what came between it and the page before; the last page also takes what
  // came after it up to the dump.
  auto seg = [](int k) {
    std::string r = k > 1 ? E(k - 1) + S(k) : std::string();
    r += Body(k) + SideEnd(k);
    if (k == 9) r += E(9) + "<END>";
    return r;
  };
  std::string expected = "<HDR><JOB>" + S(1);
  for (int k : {1, 4, 2, 3, 5, 8, 6, 7, 9}) expected += seg(k);
  expected += "<TRL>";
  EXPECT_EQ(PlayBoth(s), expected);
}

TEST_F(SpoolTest, ADumpAtResetSendsWhatCameBeforeAndCaptureGoesOn) {
  Script s = {B("<HDR>"), B(Rec(100, 101))};
  AddPages(s, 1, 2);
  s.push_back(B(Rec(12, 0)));
  s.push_back(B("<HDR2>"));
  AddPages(s, 3, 6);
  s.push_back(B("<END>"));
  s.push_back(B(Rec(13, 0)));
  std::string first = Body(1) + E(1) + S(2) + Body(2) + E(2);
  std::string group = Body(3) + SideEnd(3) + E(5) + S(6) + Body(6) + E(6) + "<END>" + E(3) + S(4) + Body(4) +
                      SideEnd(4) + E(4) + S(5) + Body(5);
  EXPECT_EQ(PlayBoth(s), "<HDR>" + S(1) + first + "<HDR2>" + S(3) + group);
}

TEST_F(SpoolTest, CaptureEdgeCases) {
  const std::string on = Rec(100, 101), p10 = Rec(10, 0), p11 = Rec(11, 0), end = Rec(13, 0);
  struct Case {
    const char* what;
    std::vector<std::string> bytes;
    std::string out;
  } cases[] = {
      {"a page still open at the dump", {on, p10, "A", p11, p10, "B", end, "t"}, "ABt"},
      {"a second start inside a page", {on, p10, "A", p10, "B", p11, p10, "C", p11, p10, "D", p11, p10, "E", p11, end},
       "ABECD"},
      {"a page end outside a page", {on, p11, "x", p10, "A", p11, end}, "xA"},
      {"five pages", {on, p10, "1", p11, p10, "2", p11, p10, "3", p11, p10, "4", p11, p10, "5", p11, end}, "14235"},
      {"a second dump has nothing", {on, p10, "A", p11, end, "b", end, "c"}, "Abc"},
      {"pages after the end of capture print as they come", {on, p10, "A", p11, end, p10, "B", p11, p10, "C", p11, "d"},
       "ABCd"},
      {"a reset dump without capture mode", {p10, "A", p11, Rec(12, 0), "b"}, "Ab"},
      {"pages never dumped are dropped at the end", {on, "h", p10, "A", p11, "B"}, "h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script s;
    for (const auto& b : c.bytes) s.push_back(B(b));
    EXPECT_EQ(PlayBoth(s), c.out);
  }
}

class CaptureFileTest : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    CHAR dir[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof dir, dir), 0u);
    temp_ = qvtest::HostPath("C:\\WINNT\\TEMP");
    ASSERT_FALSE(temp_.empty());
    // A file of someone else's in the folder must survive every job.
    qvtest::WriteFile(temp_ + "/QVB1.TMP", "not ours");
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(temp_)) v.push_back(e.path().filename().string());
    return v;
  }
  void Write(HANDLE w, const std::string& b) {
    DWORD written = 0;
    ASSERT_TRUE(DrvSplWritePrinter(w, (const BYTE*)b.data(), (DWORD)b.size(), &written));
  }
  void TearDown() override {
    EXPECT_EQ(qvtest::ReadFile(temp_ + "/QVB1.TMP"), "not ours");
    SpoolTest::TearDown();
  }
  std::string temp_;
};

TEST_F(CaptureFileTest, TheCaptureFileIsPrivateAndUsedOnlyByItsHandle) {
  HANDLE printer = nullptr;
  DWORD job = StartJob(&printer);
  HANDLE w = DrvSplStartDoc(printer, job);
  auto* sw = (PSpoolWriter)w;
  EXPECT_EQ(Files().size(), 1u) << "no file is made for a job that captures nothing";
  Write(w, Rec(100, 101));
  ASSERT_TRUE(DrvSplStartPage(w));
  ASSERT_NE(sw->hCaptureFile, nullptr);
  std::string name = sw->szCaptureFile;
  EXPECT_EQ(name.rfind("C:\\WINNT\\TEMP\\QVB", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
  EXPECT_EQ(fs::status(temp_).permissions() & fs::perms::all, fs::perms::owner_all) << "the folder is private";
  std::string host = qvtest::HostPath(name.c_str());
  EXPECT_TRUE(fs::exists(host));
  Write(w, Rec(10, 0));
  Write(w, "<secret page>");
  Write(w, Rec(11, 0));
  // Someone puts another file in its place: the dump still sends the captured page, and the
  // other file is left alone.
  fs::remove(host);
  qvtest::WriteFile(host, "<forged>");
  Write(w, Rec(13, 0));
  EXPECT_EQ(sw->hCaptureFile, nullptr);
  EXPECT_EQ(qvtest::ReadFile(host), "<forged>");
  fs::remove(host);
  DrvSplEndDoc(w);
  DrvSplClose(w);
  EXPECT_EQ(EndJob(printer), "<secret page>");
  EXPECT_EQ(Files().size(), 1u);
}

TEST_F(CaptureFileTest, EachCaptureGetsAFileOfItsOwnAndItGoesWithTheDocument) {
  HANDLE p1 = nullptr, p2 = nullptr;
  DWORD j1 = StartJob(&p1), j2 = StartJob(&p2);
  HANDLE w1 = DrvSplStartDoc(p1, j1), w2 = DrvSplStartDoc(p2, j2);
  for (HANDLE w : {w1, w2}) {
    Write(w, Rec(100, 101));
    Write(w, Rec(10, 0));
    Write(w, w == w1 ? "one" : "two");
  }
  std::string n1 = ((PSpoolWriter)w1)->szCaptureFile, n2 = ((PSpoolWriter)w2)->szCaptureFile;
  EXPECT_NE(n1, n2);
  EXPECT_EQ(Files().size(), 3u);
  // The first document ends without its dump: its file goes, its pages are not printed.
  DrvSplEndDoc(w1);
  EXPECT_FALSE(fs::exists(qvtest::HostPath(n1.c_str())));
  EXPECT_TRUE(fs::exists(qvtest::HostPath(n2.c_str())));
  DrvSplClose(w1);
  EXPECT_EQ(EndJob(p1), "");
  Write(w2, Rec(13, 0));
  DrvSplEndDoc(w2);
  DrvSplClose(w2);
  EXPECT_EQ(EndJob(p2), "two");
  EXPECT_EQ(Files().size(), 1u);
}

// The companion is the spool writer: its capture file is made the same way and goes with the
// document.
TEST_F(CaptureFileTest, TheCompanionCapturesIntoAFileOfItsOwnThatGoesWithTheDocument) {
  HANDLE printer = nullptr;
  ASSERT_NE(StartJob(&printer), 0u);
  DWORD written = 0;
  for (const std::string& b : {Rec(100, 101), Rec(10, 0), std::string("<page>"), Rec(11, 0)})
    ASSERT_TRUE(EngWritePrinter(printer, (LPVOID)b.data(), (DWORD)b.size(), &written));
  EXPECT_EQ(Files().size(), 2u) << "one capture file beside the other file";
  std::string end = Rec(13, 0);
  ASSERT_TRUE(EngWritePrinter(printer, (LPVOID)end.data(), (DWORD)end.size(), &written));
  EXPECT_EQ(EndJob(printer), "<page>");
  EXPECT_EQ(Files().size(), 1u);
}

}  // namespace
