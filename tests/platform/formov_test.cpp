// The stand-in form-overlay DLL's own files in its QVFORM folder: CALLS.TXT, FORMS.TXT and
// ERRORS.TXT are only regular files of the folder with one name, never a link followed out, a
// pipe waited on or a file read without a bound; FORMS.TXT is replaced whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/user/script.h"
#include "platform/winnt.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using qvtest::HostPath;
using qvtest::ReadFile;
using qvtest::WriteFile;

typedef LONG (*CountFn)(void);
typedef BOOL (*CreateFn)(HWND, void*, LONG, const char*, LONG*, WORD*, WORD*);
typedef BOOL (*ErrorFn)(LONG, const char*);
typedef DWORD (*SearchFn)(void*, WORD, const WORD*, LONG, WORD*, char*);
typedef BOOL (*ServiceFn)(void);

constexpr const char* kDll = "C:\\DRV\\QVFORMOV.DLL";

class FormOv : public qvtest::TempRootTest {
 public:
  void SetUp() override {
    TempRootTest::SetUp();
    QvUserReset();
    folder_ = HostPath("C:\\DRV\\QVFORM");
    fs::create_directories(folder_);
    fs::copy_file(std::string(QV_BIN_DIR) + "/QVFORMOV.DLL", HostPath(kDll));
    module_ = LoadLibraryA(kDll);
    ASSERT_NE(module_, nullptr) << QvPlatformLastMessage();
    count_ = (CountFn)GetProcAddress(module_, "QVGetFormListNum");
    create_ = (CreateFn)GetProcAddress(module_, "QVCreateFormDlg");
    error_ = (ErrorFn)GetProcAddress(module_, "QVErrorForm");
    search_ = (SearchFn)GetProcAddress(module_, "QVSearchForm");
    service_ = (ServiceFn)GetProcAddress(module_, "QVDriverFormService");
    ASSERT_TRUE(count_ && create_ && error_ && search_ && service_);
    outside_ = std::string(QvPlatformRoot()) + "-outside";
    fs::create_directories(outside_);
    target_ = outside_ + "/TARGET.TXT";
    WriteFile(target_, kOutside);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    fs::remove_all(outside_);
    QvUserReset();
    TempRootTest::TearDown();
  }
  // Answers Yes to the Create dialog and calls it; the form number it gave, 0 when refused.
  LONG Create() {
    QvUserOnMessageBox("Create new form data?", nullptr, IDYES);
    BYTE info[56] = {};
    LONG number = 0;
    WORD option = 9, level = 9;
    return create_(nullptr, info, 0, "C:\\CFG", &number, &option, &level) ? number : 0;
  }
  // Runs a call on a thread of its own and waits 10 seconds at most; false when it hangs (the
  // pipe's other end is then opened so that a blocked call can end).
  bool Ends(const std::function<void()>& call, const std::string& pipe = {}) {
    std::packaged_task<void()> task(call);
    auto done = task.get_future();
    std::thread t(std::move(task));
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
      t.join();
      return true;
    }
    if (!pipe.empty()) {
      int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
          ::close(fd);
          t.join();
          return false;
        }
        ::close(fd);
      }
    }
    t.detach();
    return false;
  }

  static constexpr const char* kOutside = "OUTSIDE FILE 0123456789 0123456789 0123456789 0123456789\n";
  HMODULE module_ = nullptr;
  CountFn count_ = nullptr;
  CreateFn create_ = nullptr;
  ErrorFn error_ = nullptr;
  SearchFn search_ = nullptr;
  ServiceFn service_ = nullptr;
  std::string folder_, outside_, target_;
};

// Each file as a link to an outside file, and as a pipe: the outside file stays as it was and
// every call ends; the call that would write the file fails rather than replace what it cannot
// read.
TEST_F(FormOv, ItsFilesAreNeverLinksOrPipes) {
  struct Case {
    const char* file;
    std::function<void(FormOv&)> call;
  } cases[] = {
      {"CALLS.TXT", [](FormOv& t) { t.count_(); }},
      {"FORMS.TXT", [](FormOv& t) { EXPECT_EQ(t.count_(), 0); EXPECT_EQ(t.Create(), 0); }},
      {"ERRORS.TXT", [](FormOv& t) { t.error_(7, "C:\\DRV\\QVFORM\\FORM7.QFC"); }},
  };
  for (const auto& c : cases) {
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (pipe ? " as a pipe" : " as a link"));
      const std::string name = folder_ + "/" + c.file;
      if (pipe)
        ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
      else
        fs::create_symlink(target_, name);
      EXPECT_TRUE(Ends([&] { c.call(*this); }, pipe ? name : std::string()));
      EXPECT_EQ(ReadFile(target_), kOutside);
      EXPECT_EQ(pipe ? fs::is_fifo(name) : fs::is_symlink(name), true) << "left in place";
      fs::remove(name);
    }
  }
  // FORMS.TXT leading to an endless device is never read.
  fs::create_symlink("/dev/zero", folder_ + "/FORMS.TXT");
  LONG n = -1;
  EXPECT_TRUE(Ends([&] { n = count_(); }));
  EXPECT_EQ(n, 0);
  fs::remove(folder_ + "/FORMS.TXT");
  // The folder itself as a link out of the root: nothing is made or written behind it.
  fs::remove_all(folder_);
  fs::create_directory_symlink(outside_, folder_);
  EXPECT_EQ(count_(), 0);
  EXPECT_EQ(Create(), 0);
  EXPECT_FALSE(error_(7, "C:\\DRV\\QVFORM\\FORM7.QFC"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1) << "only TARGET.TXT";
  fs::remove(folder_);
  fs::create_directories(folder_);
  // A second name of an outside file (a hard link) is no file of the folder either.
  if (::link(target_.c_str(), (folder_ + "/ERRORS.TXT").c_str()) == 0) {
    error_(7, "C:\\DRV\\QVFORM\\FORM7.QFC");
    EXPECT_EQ(ReadFile(target_), kOutside);
  }
}

// The DLL's own folder as a link out of the root: the forms folder is not made behind it, and
// nothing is read or written there.
TEST_F(FormOv, NoFormsFolderIsMadeBehindALinkOutOfTheRoot) {
  fs::remove_all(HostPath("C:\\DRV"));
  fs::create_directory_symlink(outside_, HostPath("C:\\DRV"));
  EXPECT_EQ(count_(), 0);
  EXPECT_EQ(Create(), 0);
  EXPECT_FALSE(error_(7, "C:\\DRV\\QVFORM\\FORM7.QFC"));
  EXPECT_FALSE(fs::exists(outside_ + "/QVFORM"));
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1) << "only TARGET.TXT";
}

// FORMS.TXT is replaced by a new file renamed over it: a reader that has the old one open keeps
// it whole. One larger than its bound gives no forms and is not rewritten.
TEST_F(FormOv, FormsAreReplacedWholeAndReadWithinABound) {
  const std::string forms = folder_ + "/FORMS.TXT";
  WriteFile(forms, "3|Invoice|\n");
  std::ifstream old(forms, std::ios::binary);
  EXPECT_EQ(count_(), 1);
  EXPECT_EQ(Create(), 1);
  EXPECT_EQ(ReadFile(forms), "3|Invoice|\n1|Form 1|\n");
  std::string held((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(held, "3|Invoice|\n") << "the old file is replaced, not written over";
  EXPECT_EQ(count_(), 2);
  for (const auto& e : fs::directory_iterator(folder_))
    EXPECT_TRUE(e.path().filename() == "FORMS.TXT" || e.path().filename() == "CALLS.TXT") << e.path();

  const std::string big = "3|Invoice|\n#" + std::string(2u << 20, 'x') + "\n";
  WriteFile(forms, big);
  EXPECT_EQ(count_(), 0);
  EXPECT_EQ(Create(), 0);
  EXPECT_EQ(fs::file_size(forms), big.size());
}

// The new FORMS.TXT takes a name no file holds: names this process could be expected to use,
// planted as files and links, neither stop the write nor are written through; what a process
// that is gone left at such a name is removed, a link or a folder at one stays.
TEST_F(FormOv, ANewFormsFileTakesANameOfItsOwnAndLeftoversGo) {
  const std::string pid = std::to_string((long)::getpid());
  for (int k = 0; k <= 16; ++k) {
    const std::string at = folder_ + "/FORMS.TXT." + pid + "." + std::to_string(k) + ".new";
    if (k % 2)
      fs::create_symlink(target_, at);
    else
      WriteFile(at, "planted");
  }
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string left = folder_ + "/FORMS.TXT." + std::to_string((long)gone) + ".1.new";
  const std::string leftLink = folder_ + "/FORMS.TXT." + std::to_string((long)gone) + ".2.new";
  WriteFile(left, "left by a killed process");
  fs::create_symlink(target_, leftLink);
  EXPECT_EQ(Create(), 1);
  EXPECT_EQ(ReadFile(folder_ + "/FORMS.TXT"), "1|Form 1|\n");
  EXPECT_EQ(ReadFile(target_), kOutside);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::is_symlink(leftLink));
  EXPECT_EQ(ReadFile(folder_ + "/FORMS.TXT." + pid + ".0.new"), "planted");
}

// A form given by its file: a host path or a link out of the root is no form file.
TEST_F(FormOv, FormsGivenByFileLieInsideTheRoot) {
  BYTE info[56] = {};
  WORD found = 0;
  char path[262];
  fs::create_directories(HostPath("C:\\FORMS"));
  WriteFile(HostPath("C:\\FORMS\\MINE.QFC"), "form");
  fs::create_symlink(target_, HostPath("C:\\FORMS") + "/LINK.QFC");
  struct Case {
    std::string path;
    bool found;
  } cases[] = {{"C:\\FORMS\\MINE.QFC", true}, {target_, false}, {"C:\\FORMS\\LINK.QFC", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::strcpy(path, c.path.c_str());
    EXPECT_EQ(search_(info, 1, nullptr, -1, &found, path) != 0, c.found);
  }
  // NOSERVICE counts as a name of the folder, whatever it leads to.
  EXPECT_TRUE(service_());
  fs::create_symlink(outside_ + "/NONE", folder_ + "/NOSERVICE");
  EXPECT_FALSE(service_());
}

}  // namespace
