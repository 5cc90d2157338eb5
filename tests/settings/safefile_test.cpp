// The checked open of files named by outside input: a file that may be made is a single name
// directly in its folder, and only when the folder is its own (no link in it or on the way), so
// that nothing is made, and deleted again, behind a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/kernel/files.h"
#include "platform/kernel/kernel.h"
#include "settings/paths.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

class CheckedOpen : public qvtest::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    folder_ = qvtest::HostPath("C:\\DRV\\QVFORM");
    fs::create_directories(folder_ + "/REAL");
    outside_ = std::string(QvPlatformRoot()) + "-outside";
    fs::remove_all(outside_);
    fs::create_directories(outside_);
  }
  void TearDown() override {
    fs::remove_all(outside_);
    TempRootTest::TearDown();
  }
  // The outside folder's change time set long ago, so that any name made in it shows.
  void Age() {
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, outside_.c_str(), times, 0), 0);
  }
  bool Untouched() {
    struct stat st;
    return ::stat(outside_.c_str(), &st) == 0 && st.st_mtim.tv_sec == 946684800 &&
           fs::directory_iterator(outside_) == fs::directory_iterator();
  }
  static HANDLE Open(const char* path, DWORD disposition) {
    return QVOpenCheckedFile(path, "C:\\DRV\\QVFORM\\", GENERIC_READ | GENERIC_WRITE, 0, disposition, 0, 1u << 20,
                             nullptr);
  }
  std::string folder_, outside_;
};

TEST_F(CheckedOpen, AFileIsMadeOnlyAsANameOfItsOwnFolder) {
  fs::create_directory_symlink(outside_, folder_ + "/SUB");
  struct Case {
    const char* path;
    DWORD disposition;
  } refused[] = {{"C:\\DRV\\QVFORM\\SUB\\FORM1.QFC", OPEN_ALWAYS},
                 {"C:\\DRV\\QVFORM\\SUB\\FORM1.QFC", CREATE_ALWAYS},
                 {"C:\\DRV\\QVFORM\\SUB\\FORM1.QFC", CREATE_NEW},
                 {"C:\\DRV\\QVFORM\\REAL\\FORM1.QFC", CREATE_ALWAYS}};
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.disposition));
    Age();
    EXPECT_EQ(Open(c.path, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Untouched()) << "nothing made behind the link";
  }
  EXPECT_FALSE(fs::exists(folder_ + "/REAL/FORM1.QFC"));
  HANDLE h = Open("C:\\DRV\\QVFORM\\FORM1.QFC", CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::is_regular_file(folder_ + "/FORM1.QFC"));

  // The folder itself a link out of the root: nothing is made there either.
  fs::remove_all(folder_);
  fs::create_directory_symlink(outside_, folder_);
  Age();
  EXPECT_EQ(Open("C:\\DRV\\QVFORM\\FORM1.QFC", OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Untouched());
}

}  // namespace
