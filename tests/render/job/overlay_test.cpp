// Form overlays through each build's graphics DLL and its spool side (the NT 3.51 spool writer,
// the NT 4.0 companion): a document recorded into a form file named by the overlay DLL, then
// printed under a three-page document as a printer macro and inline, with the same pages either
// way.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "tests/render/job/job_support.h"

namespace qvtest {
namespace {

class OverlayTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    Install(1);
    // The overlay DLL in this build's folder, where its spool side looks for it.
    std::string host = HostPath((BuildDriverDirectory() + "\\QVFORMOV.DLL").c_str());
    std::error_code ec;
    std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/QVFORMOV.DLL", host,
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    form_ = BuildDriverDirectory() + "\\QVFORM\\FORM7.QFC";
  }
  Devmode Record() {
    return Make([](Devmode& d) {
      PrivateDevmode* p = d.priv();
      p->dwOverlayOn = 1;
      p->lOverlayForm = 7;
      p->wOverlayMode = 2;
      p->wOverlayOption = 0;
    });
  }
  Devmode PrintOver(const std::string& path, DWORD size) {
    return Make([&](Devmode& d) {
      PrivateDevmode* p = d.priv();
      p->dwOverlayOn = 1;
      p->lOverlayForm = 7;
      p->wOverlayMode = 1;
      p->wFoundForm = 0xFFFF;
      p->wSearchLow = 2;  // under the page
      std::memset(p->szOverlayPath, 0, sizeof p->szOverlayPath);
      std::strncpy(p->szOverlayPath, path.c_str(), sizeof p->szOverlayPath - 1);
      p->dwOverlaySize = size;
    });
  }
  std::string FormBytes() { return ReadFile(HostPath(form_.c_str())); }
  std::string form_;
};

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t k = s.find(what); k != std::string::npos; k = s.find(what, k + 1)) ++n;
  return n;
}

TEST_F(OverlayTest, ARecordedFormPrintsUnderEveryPageAsAMacroAndInline) {
  Devmode rec = Record();
  JobResult r = Print(&rec, 1);
  ASSERT_TRUE(r.ok) << r.failure;
  const std::string form = FormBytes();
  ASSERT_FALSE(form.empty()) << "the form file was recorded";
  EXPECT_EQ(Count(form, "\x0C"), 0u) << "the recording holds the page, not its form feed";
  EXPECT_EQ(r.bytes.find(form), std::string::npos) << "the recording job prints nothing of the form";

  // As a macro: registered once, executed on each page.
  Devmode macro = PrintOver(form_, (DWORD)form.size());
  JobResult m = Print(&macro, 3);
  ASSERT_TRUE(m.ok) << m.failure;
  EXPECT_EQ(Count(m.bytes, "\x1D" "0bmM" + form + "\x1D" "emM"), 1u);
  EXPECT_EQ(Count(m.bytes, "\x1D" "0;0smM"), 3u);
  EXPECT_EQ(Count(m.bytes, "\x0C"), 3u);

  // Inline (larger than the TrueType cache's budget): the form's data on every page.
  Devmode in = PrintOver(form_, 0x7FFFFFFF);
  JobResult i = Print(&in, 3);
  ASSERT_TRUE(i.ok) << i.failure;
  EXPECT_EQ(Count(i.bytes, form), 3u);
  EXPECT_EQ(Count(i.bytes, "\x1D" "0bmM"), 0u);
  EXPECT_EQ(Count(i.bytes, "smM"), 0u);

  // The same pages: each page's macro call stands where the inline page has the form.
  auto pages = [](const std::string& s, const std::string& mark) {
    std::vector<size_t> at;
    for (size_t k = s.find(mark); k != std::string::npos; k = s.find(mark, k + 1)) at.push_back(k);
    return at;
  };
  std::vector<size_t> mp = pages(m.bytes, "\x1D" "0;0smM"), ip = pages(i.bytes, form);
  ASSERT_EQ(mp.size(), 3u);
  ASSERT_EQ(ip.size(), 3u);
  for (size_t p = 0; p < 3; ++p) {
    std::string mt = m.bytes.substr(mp[p] + 7, m.bytes.find('\x0C', mp[p]) - mp[p] - 7);
    std::string it = i.bytes.substr(ip[p] + form.size(), i.bytes.find('\x0C', ip[p]) - ip[p] - form.size());
    EXPECT_EQ(mt, it) << "page " << p + 1;
  }
}

TEST_F(OverlayTest, FormsOutsideTheOverlayFolderAreNeverRead) {
  // A file of the right kind elsewhere in the root.
  std::string host = HostPath("C:\\elsewhere\\SECRET.QFC");
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  { std::ofstream(host) << "SECRET-BYTES"; }
  for (const char* path : {"C:\\elsewhere\\SECRET.QFC", "C:\\elsewhere\\..\\elsewhere\\SECRET.QFC"}) {
    Devmode d = PrintOver(path, 12);
    JobResult r = Print(&d, 2);
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(r.bytes.find("SECRET-BYTES"), std::string::npos) << path;
    EXPECT_EQ(Count(r.bytes, "\x0C"), 2u);
  }
  EXPECT_TRUE(std::filesystem::exists(host)) << "nothing deleted it";
}

// Every form path refused by its text prints without the form, the job goes on with the bytes
// of a document without one, and the path is noted once a document, as far as it can be shown,
// through the report of every other refused form.
TEST_F(OverlayTest, EveryFormPathRefusedByItsTextIsNotedOnce) {
  const std::string folder = BuildDriverDirectory() + "\\QVFORM\\";
  const std::string errors = HostPath(folder.c_str()) + "/ERRORS.TXT";
  std::filesystem::create_directories(HostPath(folder.c_str()));
  { std::ofstream(HostPath((folder + "FORM1.QFC").c_str())) << "FORM-ONE"; }
  const std::string fits = folder + std::string(259 - folder.size() - 4, 'L') + ".QFC";
  const std::string tooLong = folder + std::string(260 - folder.size() - 4, 'L') + ".QFC";
  std::string slashed = folder + "FORM1.QFC";
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const struct {
    std::string path, shown;
  } kCases[] = {
      {tooLong, tooLong.substr(0, 256) + "..."},
      {tooLong + "XX", tooLong.substr(0, 256) + "..."},
      {folder + "..\\QVFORM\\FORM1.QFC", ""},
      {folder + ".\\FORM1.QFC", ""},
      {slashed, ""},
      {folder + "FORM1.QFC.", ""},
      {folder + "FORM1.QFC ", ""},
      {"\\\\?\\" + folder + "FORM1.QFC", ""},
      {folder + "FORM1.QFC:S.QFC", ""},
      {"QVFORM\\FORM1.QFC", ""},
      {"C:FORM1.QFC", ""},
      {"\\\\srv\\share\\FORM1.QFC", ""},
      {folder + "FORM\t1.QFC", folder + "FORM?1.QFC"},
  };
  std::filesystem::remove(errors);
  Devmode none = PrintOver("", 12);
  JobResult base = Print(&none, 2);
  ASSERT_TRUE(base.ok) << base.failure;
  EXPECT_EQ(ReadFile(errors), "") << "no path, nothing to note";
  Devmode fitting = PrintOver(fits, 12);
  JobResult f = Print(&fitting, 2);
  ASSERT_TRUE(f.ok) << f.failure;
  EXPECT_EQ(ReadFile(errors), "0 " + fits + "\n") << "a path of 259 characters reaches the spool side";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    std::filesystem::remove(errors);
    // As the application gives it: set after the validation a device mode gets from the driver.
    Devmode d = PrintOver("", 12);
    std::strncpy(d.priv()->szOverlayPath, c.path.c_str(), sizeof d.priv()->szOverlayPath - 1);
    JobResult r = Print(&d, 2);
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(r.bytes, base.bytes) << "nothing of a form";
    EXPECT_EQ(ReadFile(errors), "0 " + (c.shown.empty() ? c.path : c.shown) + "\n") << "noted once";
  }
  // A field without its terminator.
  std::filesystem::remove(errors);
  Devmode open = PrintOver("", 12);
  std::memset(open.priv()->szOverlayPath, 'L', sizeof open.priv()->szOverlayPath);
  JobResult r = Print(&open, 2);
  ASSERT_TRUE(r.ok) << r.failure;
  EXPECT_EQ(r.bytes, base.bytes);
  EXPECT_EQ(ReadFile(errors), "0 " + std::string(256, 'L') + "...\n");
}

}  // namespace
}  // namespace qvtest
