// A job whose bytes do not all reach the printer is never reported as printed: a write that
// fails anywhere on the way (the spool file, the capture file of a binding job, its dump, the
// copy to the port) fails the page or the document end, the job is aborted and nothing is
// delivered.
#include <filesystem>
#include <fstream>

#include "tests/render/job/job_support.h"

namespace qvtest {
namespace {

namespace fs = std::filesystem;

constexpr WORD kLayoutOn = 0x8;
constexpr WORD kBinding = 2;
constexpr int kPages = 12;

enum class Point { Data, CaptureCreation, CaptureDump, PortCopy };

struct Case {
  const char* name;
  Point point;
  bool binding;
};

class FailedJob : public JobTest {
 protected:
  void TearDown() override {
    QvPlatformSetFileFault(QV_FAULT_SPOOL, -1);
    QvPlatformSetFileFault(QV_FAULT_OUTPUT, -1);
    JobTest::TearDown();
  }
  Devmode Doc(bool binding) {
    return RasterWith([&](Devmode& d) {
      if (binding) {
        d.priv()->duplex.wFlags |= kLayoutOn;
        d.priv()->duplex.wKind = kBinding;
      }
    });
  }
  // Plays the document with 2000 bytes passed through on every page; which brackets failed.
  struct Run {
    int pagesFailed = 0;
    bool endDoc = false;
  };
  Run Play(const Devmode& dm) {
    Run r;
    QvDC* dc = Open(&dm);
    EXPECT_NE(dc, nullptr);
    if (!dc) return r;
    bool open = QvEngStartDoc(dc, u"job", nullptr);
    EXPECT_TRUE(open);
    for (int i = 0; open && i < kPages; ++i) {
      EXPECT_TRUE(QvEngStartPage(dc));
      std::string pass(2 + 2000, (char)('a' + i));
      pass[0] = (char)(2000 & 0xFF);
      pass[1] = (char)(2000 >> 8);
      QvEngEscape(dc, PASSTHROUGH, (ULONG)pass.size(), pass.data(), 0, nullptr);
      if (!QvEngEndPage(dc)) ++r.pagesFailed;
    }
    r.endDoc = open && QvEngEndDoc(dc);
    QvEngDeleteDC(dc);
    return r;
  }
  std::string Port() { return HostPath("C:\\PORTS\\TEST.PRN"); }
};

TEST_F(FailedJob, AWriteThatFailsAnywhereDeliversNothing) {
  Install(1);
  const Case cases[] = {
      {"data write", Point::Data, false},
      {"capture creation", Point::CaptureCreation, true},
      {"capture dump", Point::CaptureDump, true},
      {"port copy", Point::PortCopy, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Devmode dm = Doc(c.binding);
    // The whole job first: its size places the faults.
    std::error_code ec;
    fs::remove(Port(), ec);
    Run good = Play(dm);
    ASSERT_TRUE(good.endDoc) << QvPlatformLastMessage();
    ASSERT_EQ(good.pagesFailed, 0);
    const long long whole = (long long)fs::file_size(Port());
    ASSERT_GT(whole, 4000);
    fs::remove(Port(), ec);
    std::string temp = HostPath("C:\\WINNT\\TEMP");
    switch (c.point) {
      case Point::Data:
      case Point::CaptureDump:  // the pages are captured: the spool file grows at the dump
        QvPlatformSetFileFault(QV_FAULT_SPOOL, whole / 2);
        break;
      case Point::CaptureCreation:
        fs::remove_all(temp, ec);
        std::ofstream(temp) << "a file where the temporary folder belongs";
        break;
      case Point::PortCopy:
        QvPlatformSetFileFault(QV_FAULT_OUTPUT, whole / 2);
        break;
    }
    Run bad = Play(dm);
    QvPlatformSetFileFault(QV_FAULT_SPOOL, -1);
    QvPlatformSetFileFault(QV_FAULT_OUTPUT, -1);
    if (c.point == Point::CaptureCreation) fs::remove(temp, ec);
    std::string why = QvPlatformLastMessage();
    EXPECT_FALSE(bad.endDoc);
    EXPECT_FALSE(fs::exists(Port())) << "nothing is delivered";
    EXPECT_EQ(fs::is_directory(HostPath("C:\\PORTS"), ec) ? std::distance(fs::directory_iterator(HostPath("C:\\PORTS")),
                                                                          fs::directory_iterator())
                                                          : 0,
              0)
        << "no part is left beside the port";
    switch (c.point) {
      case Point::Data:
        EXPECT_GT(bad.pagesFailed, 0) << "the page whose bytes were lost fails";
        EXPECT_NE(why.find("no space left on device"), std::string::npos) << why;
        break;
      case Point::CaptureCreation:
        EXPECT_EQ(bad.pagesFailed, kPages) << "no page can be captured";
        break;
      case Point::CaptureDump:
        EXPECT_EQ(bad.pagesFailed, 0) << "the pages are captured whole; the document end fails";
        EXPECT_NE(why.find("no space left on device"), std::string::npos) << why;
        break;
      case Point::PortCopy:
        EXPECT_EQ(bad.pagesFailed, 0);
        EXPECT_NE(why.find("TEST.PRN: no space left on device"), std::string::npos) << why;
        break;
    }
    // The spool folder keeps only the last whole job's file.
    size_t spoolFiles = 0;
    for (const auto& e : fs::directory_iterator(std::string(QvPlatformRoot()) + "/spool")) spoolFiles += e.is_regular_file();
    EXPECT_LE(spoolFiles, 1u);
  }
}

}  // namespace
}  // namespace qvtest

namespace qvtest {
namespace {

class AbortedJob : public FailedJob {};

TEST_F(AbortedJob, AnAbortedBindingJobDumpsNothingAndDeliversNothing) {
  Install(1);
  Devmode dm = Doc(true);
  QvDC* dc = Open(&dm);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(QvEngStartDoc(dc, u"job", nullptr));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(QvEngStartPage(dc) && QvEngEndPage(dc));
  ASSERT_TRUE(QvEngAbortDoc(dc));
  QvEngDeleteDC(dc);
  EXPECT_FALSE(std::filesystem::exists(Port()));
  // No document end reached the spool side, so no capture was dumped.
  for (const std::string& r : CompanionRecords()) EXPECT_NE(r, "13/0");
  size_t spoolFiles = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QvPlatformRoot()) + "/spool"))
    spoolFiles += e.is_regular_file();
  EXPECT_EQ(spoolFiles, 0u);
}

}  // namespace
}  // namespace qvtest
