// The watermark bitmap on the spool side of both builds: read or refused once a document, noted
// by the path the document named, never read or copied past what its headers let the reader
// take. The local copy of a network bitmap: only the bytes the bitmap needs are copied, and
// copies that documents of killed processes left behind are removed at the next document,
// while those of live documents stay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/render/spool/spooltest.h"
#include "tests/support/bmpgen.h"

using namespace spooltest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDrivers = "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\";

// The bytes this process has read from files so far.
unsigned long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  unsigned long long v = 0;
  while (io >> key >> v)
    if (key == "rchar:") return v;
  return 0;
}

class WmCopyTest : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    root_ = QvPlatformRoot();
    temp_ = root_ + "/c/WINNT/TEMP";
    fs::create_directories(root_ + "/unc/srv/share");
    fs::create_directories(temp_);
    fs::create_directories(root_ + "/c/marks");
    // The overlay DLL of each build notes refused bitmaps in its forms folder.
    for (const char* sub : {"", "2\\"}) {
      const std::string dir = std::string(kDrivers) + sub;
      fs::create_directories(qvtest::HostPath((dir + "QVFORM").c_str()));
      fs::copy_file(std::string(QV_BIN_DIR) + "/QVFORMOV.DLL", qvtest::HostPath((dir + "QVFORMOV.DLL").c_str()),
                    fs::copy_options::overwrite_existing);
    }
  }
  static std::string Errors(int build) {
    const std::string dir = std::string(kDrivers) + (build == 40 ? "2\\" : "") + "QVFORM";
    return qvtest::ReadFile(qvtest::HostPath(dir.c_str()) + "/ERRORS.TXT");
  }
  static void ClearErrors() {
    for (const char* sub : {"", "2\\"})
      fs::remove(qvtest::HostPath((std::string(kDrivers) + sub + "QVFORM").c_str()) + "/ERRORS.TXT");
  }
  // A document of pages with a bitmap watermark at path, through the build's spool side (35 the
  // writer, 40 the companion); between(page) runs before each page. What reached the port.
  std::string PrintPages(int build, const char* path, int pages, const std::function<void(int)>& between = {}) {
    StampMark sm{};
    sm.wKind = 0;
    sm.wDensity = 100;
    sm.sSize = 10;
    std::string stamp((const char*)&sm, sizeof sm);
    HANDLE printer = nullptr;
    DWORD job = StartJob(&printer);
    EXPECT_NE(job, 0u);
    HANDLE w = build == 35 ? DrvSplStartDoc(printer, job) : nullptr;
    auto put = [&](const std::string& b) {
      DWORD written = 0;
      const BOOL ok = build == 35 ? DrvSplWritePrinter(w, (const BYTE*)b.data(), (DWORD)b.size(), &written)
                                  : EngWritePrinter(printer, (LPVOID)b.data(), (DWORD)b.size(), &written);
      EXPECT_TRUE(ok);
    };
    for (const std::string& b : {Rec(250, 251, Le32(4720) + Le32(6776)), Rec(250, 252, Le32(600)),
                                 Rec(250, 253, Le32(600)), Rec(250, 255, stamp), Rec(250, 256, Z(path))})
      put(b);
    for (int p = 0; p < pages; ++p) {
      if (between) between(p);
      if (w) {
        EXPECT_TRUE(DrvSplStartPage(w));
      }
      for (const std::string& b : {std::string("<page>"), Rec(250, 258), Rec(250, 260), Rec(250, 259),
                                   std::string("\x0C")})
        put(b);
      if (w) {
        EXPECT_TRUE(DrvSplEndPage(w));
      }
    }
    if (w) {
      EXPECT_TRUE(DrvSplEndDoc(w));
      EXPECT_TRUE(DrvSplClose(w));
    }
    return EndJob(printer);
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

// A copy of a network bitmap that cannot be written (a write limit, as a full disk) fails the
// document's record with that cause in both builds, and leaves no copy; the bitmap on the share
// stays as it was.
TEST_F(WmCopyTest, ACopyThatCannotBeWrittenFailsTheDocumentWithItsCause) {
  const std::string bmp = qvtest::MakeBmp(Gray8(64, 64)), share = root_ + "/unc/srv/share/wm.bmp";
  qvtest::WriteFile(share, bmp);
  const std::string rec = Rec(250, 256, Z("\\\\srv\\share\\wm.bmp"));
  for (int build : {35, 40}) {
    SCOPED_TRACE(build);
    HANDLE printer = nullptr;
    DWORD job = StartJob(&printer);
    ASSERT_NE(job, 0u);
    HANDLE w = build == 35 ? DrvSplStartDoc(printer, job) : nullptr;
    DWORD written = 0, error = 0;
    BOOL ok = TRUE;
    {
      struct rlimit old {}, small {};
      ::getrlimit(RLIMIT_FSIZE, &old);
      const sighandler_t handler = ::signal(SIGXFSZ, SIG_IGN);
      small = old;
      small.rlim_cur = 1000;
      ::setrlimit(RLIMIT_FSIZE, &small);
      SetLastError(0);
      ok = build == 35 ? DrvSplWritePrinter(w, (const BYTE*)rec.data(), (DWORD)rec.size(), &written)
                       : EngWritePrinter(printer, (LPVOID)rec.data(), (DWORD)rec.size(), &written);
      error = GetLastError();
      ::setrlimit(RLIMIT_FSIZE, &old);
      ::signal(SIGXFSZ, handler);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, (DWORD)ERROR_FILE_TOO_LARGE);
    EXPECT_TRUE(Copies().empty());
    if (w) {
      DrvSplEndDoc(w);
      DrvSplClose(w);
    }
    EndJob(printer);
    EXPECT_EQ(qvtest::ReadFile(share), bmp);
  }
}

// A 24-bit file of 10000 x 8000 pixels (240 MB, sparse): more than the reader takes.
std::string Huge() {
  std::string f = qvtest::MakeBmp(Gray8(4, 4));
  auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) f[at + b] = (char)(v >> (8 * b));
  };
  put32(18, 10000);
  put32(22, 8000);
  f[28] = 24;
  put32(46, 0);
  return f.substr(0, 14 + 40);
}

// A bitmap the reader refuses by its header costs what a missing one costs: its rows are never
// read, on a share never copied, and it is noted once a document by the path the document
// named, in both builds.
TEST_F(WmCopyTest, ARefusedBitmapIsNotedByItsNameAndNeverReadWhole) {
  const std::string huge = Huge();
  for (const char* where : {"/c/marks/huge.bmp", "/unc/srv/share/huge.bmp"}) {
    qvtest::WriteFile(root_ + where, huge);
    fs::resize_file(root_ + where, 14 + 40 + 30000ull * 8000);
  }
  qvtest::WriteFile(root_ + "/unc/srv/share/bad.bmp", "BMgarbage, not a bitmap at all");
  const char* const kPaths[] = {"C:\\marks\\none.bmp", "C:\\marks\\huge.bmp", "\\\\srv\\share\\huge.bmp",
                                "\\\\srv\\share\\bad.bmp"};
  for (int build : {35, 40}) {
    for (const char* path : kPaths) {
      SCOPED_TRACE(testing::Message() << "NT " << build << ", " << path);
      ClearErrors();
      const unsigned long long before = BytesRead();
      size_t copied = 0;
      const std::string sent = PrintPages(build, path, 3, [&](int page) {
        if (page == 0) {
          for (const auto& copy : Copies()) copied += copy.second;
        }
      });
      EXPECT_LT(BytesRead() - before, 4u << 20) << "what a missing bitmap costs";
      EXPECT_LE(copied, 4096u) << "the copy holds the head at most";
      EXPECT_EQ(sent, "<page>\x0C<page>\x0C<page>\x0C") << "no watermark, the pages whole";
      EXPECT_EQ(Errors(build), "0 " + std::string(path) + "\n") << "noted once, by the name the document gave";
      EXPECT_TRUE(Copies().empty());
    }
  }
}

// A bitmap is read once a document: every page prints what the first page read, however the
// file changes after it, and a bitmap refused at the first page stays refused.
TEST_F(WmCopyTest, ABitmapIsReadOrRefusedOnceADocument) {
  const std::string a = qvtest::MakeBmp(Gray8(40, 20)), b = qvtest::MakeBmp(Gray8(20, 40));
  const std::string file = root_ + "/c/marks/m.bmp";
  for (int build : {35, 40}) {
    SCOPED_TRACE(testing::Message() << "NT " << build);
    qvtest::WriteFile(file, a);
    const std::string steady = PrintPages(build, "C:\\marks\\m.bmp", 3);
    ASSERT_NE(steady.find("bct{I"), std::string::npos);
    const std::string changed = PrintPages(build, "C:\\marks\\m.bmp", 3, [&](int page) {
      if (page == 1) qvtest::WriteFile(file, b);
      if (page == 2) fs::remove(file);
    });
    EXPECT_TRUE(changed == steady) << "the pages after the first print what the first read";
    ClearErrors();
    qvtest::WriteFile(file, "BM not yet");
    const std::string refused = PrintPages(build, "C:\\marks\\m.bmp", 3, [&](int page) {
      if (page == 1) qvtest::WriteFile(file, a);
    });
    EXPECT_TRUE(refused == "<page>\x0C<page>\x0C<page>\x0C") << "refused for the whole document";
    EXPECT_EQ(Errors(build), "0 C:\\marks\\m.bmp\n");
  }
}

}  // namespace
