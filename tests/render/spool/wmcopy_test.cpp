// The local copy of a network watermark bitmap: only the bytes the bitmap needs are copied, and
// copies that documents of killed processes left behind are removed at the next document,
// while those of live documents stay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/render/spool/spooltest.h"
#include "tests/support/bmpgen.h"

using namespace spooltest;
namespace fs = std::filesystem;

namespace {

class WmCopyTest : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    root_ = QvPlatformRoot();
    temp_ = root_ + "/c/WINNT/TEMP";
    fs::create_directories(root_ + "/unc/srv/share");
    fs::create_directories(temp_);
  }
  // The copies in the temporary directory: name and size.
  std::vector<std::pair<std::string, uintmax_t>> Copies() {
    std::vector<std::pair<std::string, uintmax_t>> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(temp_, ec))
      if (e.path().filename().string().rfind("JPN", 0) == 0) found.emplace_back(e.path().filename(), e.file_size());
    return found;
  }
  // A writer of a new job that took record 256 naming path.
  HANDLE Writer(HANDLE* printer, const char* path) {
    DWORD job = StartJob(printer);
    EXPECT_NE(job, 0u);
    HANDLE w = DrvSplStartDoc(*printer, job);
    EXPECT_NE(w, nullptr);
    const std::string rec = Rec(250, 256, Z(path));
    DWORD written = 0;
    EXPECT_TRUE(DrvSplWritePrinter(w, (const BYTE*)rec.data(), (DWORD)rec.size(), &written));
    return w;
  }
  void End(HANDLE printer, HANDLE w) {
    EXPECT_TRUE(DrvSplEndDoc(w));
    EXPECT_TRUE(DrvSplClose(w));
    EndJob(printer);
  }
  std::string root_, temp_;
};

qvtest::BmpSpec Gray8(int w, int h) {
  qvtest::BmpSpec s;
  s.width = w;
  s.height = h;
  s.bits = 8;
  for (int i = 0; i < w * h; ++i) s.pixels.push_back(qvtest::Rgb{(uint8_t)(i % 5 * 60), 0, 0});
  return s;
}

// A BMP with a sparse tail of 1 GB, and one whose header names rows past its end, are copied as
// far as the bitmap reaches (the reader refuses the second one as cut short all the same).
TEST_F(WmCopyTest, OnlyTheBytesTheBitmapNeedsAreCopied) {
  const std::string bmp = qvtest::MakeBmp(Gray8(40, 20));
  struct Case {
    const char* name;
    std::string bytes;
    uintmax_t tail;  // the file is made this long (sparse)
    uintmax_t copied;
  } cases[] = {
      {"a sparse tail of 1 GB", bmp, 1ull << 30, bmp.size()},
      {"a run-length bitmap with a tail", qvtest::MakeBmp([] {
         qvtest::BmpSpec s = Gray8(40, 20);
         s.compression = 1;
         return s;
       }()),
       64ull << 20, 0},
      {"cut short", bmp.substr(0, bmp.size() - 100), 0, bmp.size() - 100},
      {"not a bitmap", "BM-bitmap", 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = root_ + "/unc/srv/share/wm.bmp";
    qvtest::WriteFile(file, c.bytes);
    if (c.tail) fs::resize_file(file, c.tail);
    HANDLE printer = nullptr;
    HANDLE w = Writer(&printer, "\\\\srv\\share\\wm.bmp");
    auto copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    if (c.copied) {
      EXPECT_EQ(copies[0].second, c.copied);
    } else {
      // Run-length rows: what the header's own image size and the longest stream allow.
      EXPECT_GE(copies[0].second, c.bytes.size());
      EXPECT_LT(copies[0].second, 64u * 1024);
    }
    End(printer, w);
    EXPECT_TRUE(Copies().empty());
  }
}

// A copy no live document holds (its process was killed) goes at the next document's start; the
// copy of a document still printing stays until that document ends.
TEST_F(WmCopyTest, CopiesOfKilledDocumentsAreRemovedAndLiveOnesStay) {
  qvtest::WriteFile(root_ + "/unc/srv/share/wm.bmp", qvtest::MakeBmp(Gray8(8, 8)));
  // A process killed while its document holds a copy.
  HANDLE printer = nullptr;
  DWORD job = StartJob(&printer);
  ASSERT_NE(job, 0u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE w = DrvSplStartDoc(printer, job);
    const std::string rec = Rec(250, 256, Z("\\\\srv\\share\\wm.bmp"));
    DWORD written = 0;
    if (w) DrvSplWritePrinter(w, (const BYTE*)rec.data(), (DWORD)rec.size(), &written);
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EndJob(printer);
  ASSERT_EQ(Copies().size(), 1u) << "the killed document's copy is left";
  // And one whose job is gone before it was held.
  ASSERT_TRUE(LeaveTempFile("C:\\WINNT\\TEMP\\JPN1A2B.TMP", "old copy"));
  // A live document's copy, then another document: only the dead ones go.
  HANDLE p1 = nullptr;
  HANDLE live = Writer(&p1, "\\\\srv\\share\\wm.bmp");
  auto copies = Copies();
  ASSERT_EQ(copies.size(), 1u) << "the left copies went at the document's start";
  const std::string kept = copies[0].first;
  HANDLE p2 = nullptr;
  HANDLE other = Writer(&p2, "C:\\marks\\local.bmp");
  copies = Copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].first, kept) << "the live document's copy stays";
  End(p2, other);
  End(p1, live);
  EXPECT_TRUE(Copies().empty());
}

}  // namespace
