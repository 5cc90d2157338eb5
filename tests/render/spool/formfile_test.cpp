// Form files on the spool side of both builds: only a regular file of the build's own forms
// folder is read or recorded into; links, pipes, devices, folders, second names of outside files
// and oversized files are refused without waiting, reported to the overlay DLL and not printed
// (no macro is run in their place); the recorded file ends with the recording; a failed write is
// reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings/formovl.h"
#include "tests/render/spool/spooltest.h"
#include "tests/support/frozen.h"
#include "tests/support/nolock.h"

using namespace spooltest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDrivers = "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\";

class FormFileTest : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    for (const char* sub : {"", "2\\"}) {
      std::string dir = std::string(kDrivers) + sub;
      fs::create_directories(qvtest::HostPath((dir + "QVFORM").c_str()));
      fs::copy_file(std::string(QV_BIN_DIR) + "/QVFORMOV.DLL", qvtest::HostPath((dir + "QVFORMOV.DLL").c_str()),
                    fs::copy_options::overwrite_existing);
    }
    outside_ = std::string(QvPlatformRoot()) + "-outside";
    fs::create_directories(outside_);
    qvtest::WriteFile(outside_ + "/SECRET.QFC", "<secret>");
  }
  void TearDown() override {
    fs::remove_all(outside_);
    SpoolTest::TearDown();
  }
  // The forms folder of a build (35 or 40), as Windows and host paths.
  static std::string Folder(int build) { return std::string(kDrivers) + (build == 40 ? "2\\" : "") + "QVFORM\\"; }
  static std::string HostFolder(int build) { return qvtest::HostPath(Folder(build).c_str()); }
  static std::string Errors(int build) { return qvtest::ReadFile(HostFolder(build) + "/ERRORS.TXT"); }
  std::string Play(int build, const Script& s) { return build == 40 ? Play40(s) : Play35(s); }
  // A recording of form 9 whose data is "REC".
  static Script Recording() {
    return {B("x"), B(Rec(150, 151, Le32(9))), B(Rec(150, 153, std::string(56, '\0'))), B(Rec(150, 155)), B("REC"),
            B(Rec(150, 156)), B(Rec(150, 157)), B("y")};
  }
  // Makes name in the build's folder the kind of entry asked for.
  void Make(int build, const std::string& name, const std::string& kind) {
    std::string p = HostFolder(build) + "/" + name;
    fs::remove_all(p);
    if (kind == "link") fs::create_symlink(outside_ + "/SECRET.QFC", p);
    if (kind == "device") fs::create_symlink("/dev/zero", p);
    if (kind == "pipe") {
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    }
    if (kind == "folder") fs::create_directory(p);
    if (kind == "second name") fs::create_hard_link(outside_ + "/SECRET.QFC", p);
    if (kind == "oversized") {
      qvtest::WriteFile(p, "<big>");
      fs::resize_file(p, QV_FORM_FILE_MAX + 1);
    }
    if (kind == "sparse 5 GB") {
      qvtest::WriteFile(p, "<big>");
      fs::resize_file(p, 5ull << 30);
    }
  }
  std::string outside_;
};

const char* const kBadKinds[] = {"link", "device", "pipe", "folder", "second name", "oversized", "sparse 5 GB"};

TEST_F(FormFileTest, OnlyARegularFormFileOfTheFolderIsPrinted) {
  for (int build : {35, 40}) {
    qvtest::WriteFile(HostFolder(build) + "/GOOD.QFC", "<form>");
    for (const char* kind : kBadKinds) Make(build, std::string("BAD") + std::to_string(&kind - kBadKinds) + ".QFC", kind);
  }
  for (int build : {35, 40}) {
    for (bool inlined : {true, false}) {
      auto script = [&](const std::string& name) {
        Script s{B("x"), B(Rec(150, 152, Z(Folder(build) + name)))};
        if (inlined) s.push_back(B(Rec(150, 154)));
        for (DWORD code : {157u, 158u, 158u}) s.push_back(B(Rec(150, code)));
        s.push_back(B("y"));
        return s;
      };
      SCOPED_TRACE(testing::Message() << "NT " << build << (inlined ? " inline" : " as a macro"));
      EXPECT_EQ(Play(build, script("GOOD.QFC")),
                inlined ? "x<form><form>y" : "x\x1D" "0bmM<form>\x1D" "emM\x1D" "0;0smM\x1D" "0;0smM" "y");
      EXPECT_EQ(Errors(build), "");
      for (size_t k = 0; k < std::size(kBadKinds); ++k) {
        SCOPED_TRACE(kBadKinds[k]);
        std::string name = "BAD" + std::to_string(k) + ".QFC";
        EXPECT_EQ(Play(build, script(name)), "xy") << "nothing of it, and no macro in its place";
        EXPECT_EQ(Errors(build), "0 " + Folder(build) + name + "\n") << "reported once";
        fs::remove(HostFolder(build) + "/ERRORS.TXT");
      }
    }
  }
  // A form on a network share lies outside the folder: reported, not printed.
  const std::string share = "\\\\srv\\share\\F.QFC";
  fs::create_directories(std::string(QvPlatformRoot()) + "/unc/srv/share");
  qvtest::WriteFile(std::string(QvPlatformRoot()) + "/unc/srv/share/F.QFC", "<shared>");
  for (int build : {35, 40}) {
    EXPECT_EQ(Play(build, {B("x"), B(Rec(150, 152, Z(share))), B(Rec(150, 154)), B(Rec(150, 158)), B("y")}), "xy");
    EXPECT_EQ(Errors(build), "0 " + share + "\n");
  }
  EXPECT_EQ(qvtest::ReadFile(outside_ + "/SECRET.QFC"), "<secret>");
}

// A recording is followed by its registration as a macro, which sends what was recorded.
TEST_F(FormFileTest, RecordingWritesOnlyARegularFormFileOfTheFolder) {
  const std::string registered = "x\x1D" "0bmMREC\x1D" "emMy";
  for (int build : {35, 40}) {
    SCOPED_TRACE(build);
    for (const char* kind : kBadKinds) {
      SCOPED_TRACE(kind);
      Make(build, "FORM9.QFC", kind);
      // A file of any size is emptied and recorded into; nothing else is.
      bool sized = std::string(kind) == "oversized" || std::string(kind) == "sparse 5 GB";
      EXPECT_EQ(Play(build, Recording()), sized ? registered : "xy");
      EXPECT_EQ(Errors(build), sized ? "" : "9 " + Folder(build) + "FORM9.QFC\n");
      fs::remove(HostFolder(build) + "/ERRORS.TXT");
    }
    fs::remove_all(HostFolder(build) + "/FORM9.QFC");
    EXPECT_EQ(Play(build, Recording()), registered);
    EXPECT_EQ(qvtest::ReadFile(HostFolder(build) + "/FORM9.QFC"), "REC") << "this build's folder";
    EXPECT_EQ(Errors(build), "");
  }
  EXPECT_EQ(qvtest::ReadFile(outside_ + "/SECRET.QFC"), "<secret>");
}

// Recording into an existing form file leaves nothing of the old data; a path that does not fit
// the writer's field is refused.
TEST_F(FormFileTest, TheRecordedFileEndsWithTheRecording) {
  for (int build : {35, 40}) {
    SCOPED_TRACE(build);
    const std::string qfp = Folder(build) + "FORM9.QFP";
    qvtest::WriteFile(qvtest::HostPath(qfp.c_str()), Le32(6) + "HDOLD-OLD-OLD-OLD");
    qvtest::WriteFile(HostFolder(build) + "/FORM9.QFC", "OLD-OLD-OLD-OLD");
    for (const std::string& path : {Folder(build) + "FORM9.QFC", qfp}) {
      SCOPED_TRACE(path);
      qvtest::WriteFile(HostFolder(build) + "/FORMS.TXT", "9|Nine|" + path + "\n");
      EXPECT_EQ(Play(build, Recording()), "x\x1D" "0bmMREC\x1D" "emMy");
      std::string expect = path == qfp ? Le32(6) + "HDREC" : "REC";
      EXPECT_EQ(qvtest::ReadFile(qvtest::HostPath(path.c_str())), expect);
      EXPECT_EQ(Play(build, {B(Rec(150, 152, Z(path))), B(Rec(150, 154)), B(Rec(150, 158))}), "REC");
    }
    // 259 characters fit, 260 and 261 do not.
    for (size_t length : {259u, 260u, 261u}) {
      SCOPED_TRACE(length);
      std::string path = Folder(build) + std::string(length - Folder(build).size() - 4, 'L') + ".QFC";
      ASSERT_EQ(path.size(), length);
      qvtest::WriteFile(HostFolder(build) + "/FORMS.TXT", "9|Nine|" + path + "\n");
      EXPECT_EQ(Play(build, Recording()), length < 260 ? "x\x1D" "0bmMREC\x1D" "emMy" : "xy");
      EXPECT_EQ(Errors(build), length < 260 ? "" : "9 " + path + "\n");
      fs::remove(HostFolder(build) + "/ERRORS.TXT");
    }
  }
}

// A path the overlay DLL gives that does not fit the writer's field leaves the fields after it
// as they were.
TEST_F(FormFileTest, ALongFormPathLeavesTheWriterIntact) {
  const std::string path = Folder(35) + std::string(261 - Folder(35).size() - 4, 'L') + ".QFC";
  qvtest::WriteFile(HostFolder(35) + "/FORMS.TXT", "9|Nine|" + path + "\n");
  HANDLE printer = nullptr;
  DWORD job = StartJob(&printer);
  ASSERT_NE(job, 0u);
  HANDLE w = DrvSplStartDoc(printer, job);
  ASSERT_NE(w, nullptr);
  for (const std::string& b : {Rec(150, 151, Le32(9)), Rec(150, 153, std::string(56, '\xAA')), Rec(150, 155)}) {
    DWORD written = 0;
    ASSERT_TRUE(DrvSplWritePrinter(w, (const BYTE*)b.data(), (DWORD)b.size(), &written));
  }
  const SpoolWriter* sw = (const SpoolWriter*)w;
  EXPECT_EQ(std::string((const char*)sw->abFormPrintInfo, 56), std::string(56, '\xAA'));
  EXPECT_EQ(sw->szFormPath[0], 0);
  EXPECT_EQ(Errors(35), "9 " + path + "\n");
  EXPECT_TRUE(DrvSplEndDoc(w));
  EXPECT_TRUE(DrvSplClose(w));
  EndJob(printer);
}

// A form file that cannot be written fails the job and is reported.
TEST_F(FormFileTest, AFailedFormWriteIsReported) {
  HANDLE printer = nullptr;
  DWORD job = StartJob(&printer);
  ASSERT_NE(job, 0u);
  HANDLE w = DrvSplStartDoc(printer, job);
  ASSERT_NE(w, nullptr);
  Script s = Recording();
  for (size_t i = 0; i < 4; ++i) {
    DWORD written = 0;
    ASSERT_TRUE(DrvSplWritePrinter(w, (const BYTE*)s[i].bytes.data(), (DWORD)s[i].bytes.size(), &written));
  }
  // Writes past 64 bytes fail.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string data(200, 'D');
  DWORD written = 0;
  BOOL ok = DrvSplWritePrinter(w, (const BYTE*)data.data(), (DWORD)data.size(), &written);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, handler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Errors(35), "9 " + Folder(35) + "FORM9.QFC\n");
  EXPECT_TRUE(DrvSplEndDoc(w));
  EXPECT_TRUE(DrvSplClose(w));
  EndJob(printer);
}

// A writer of the NT 3.51 spool side for the direct tests: a job of its own, records handed
// over one by one.
struct Writer {
  HANDLE printer = nullptr;
  HANDLE w = nullptr;
  BOOL Put(const std::string& b) {
    DWORD written = 0;
    return DrvSplWritePrinter(w, (const BYTE*)b.data(), (DWORD)b.size(), &written);
  }
};

// A write limit of the process (as a small disk) while it lives.
struct WriteLimit {
  explicit WriteLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old);
    handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~WriteLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, handler);
  }
  struct rlimit old {};
  sighandler_t handler;
};

class FormRecordingTest : public FormFileTest {
 protected:
  Writer Open() {
    Writer r;
    DWORD job = StartJob(&r.printer);
    EXPECT_NE(job, 0u);
    r.w = DrvSplStartDoc(r.printer, job);
    EXPECT_NE(r.w, nullptr);
    return r;
  }
  void Close(Writer& r, bool end = true) {
    if (end) {
      EXPECT_TRUE(DrvSplEndDoc(r.w));
    }
    EXPECT_TRUE(DrvSplClose(r.w));
    EndJob(r.printer);
  }
  // A writer recording form n into the NT 3.51 folder.
  Writer StartRecording(LONG n = 9) {
    Writer r = Open();
    for (const std::string& b : {Rec(150, 151, Le32(n)), Rec(150, 153, std::string(56, '\0')), Rec(150, 155)})
      EXPECT_TRUE(r.Put(b));
    return r;
  }
  // What an inline print of a form file of the NT 3.51 folder sends.
  std::string PrintInline(const std::string& name) {
    return Play35({B(Rec(150, 152, Z(Folder(35) + name))), B(Rec(150, 154)), B(Rec(150, 158))});
  }
  // The names of the recordings' files in the NT 3.51 folder.
  static std::vector<std::string> Recordings() {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(HostFolder(35)))
      if (e.path().filename().string().rfind("QVR", 0) == 0) found.push_back(e.path().filename().string());
    return found;
  }
  std::string Form9() { return qvtest::ReadFile(HostFolder(35) + "/FORM9.QFC"); }
};

// The form keeps its old bytes until a recording ends whole; readers meanwhile get the old form
// whole; a recording that fails or never ends leaves the old form and no file of its own, and
// the job fails with the write's own cause.
TEST_F(FormRecordingTest, TheOldFormStaysUntilTheRecordingEndsWhole) {
  const std::string old = "GOOD-OLD-FORM-9", data(3000, 'N');
  enum End { kWhole, kEndedWithoutItsEnd, kNeverEnded, kWriteLimit };
  const struct {
    End end;
    const char* name;
  } kCases[] = {{kWhole, "whole"},
                {kEndedWithoutItsEnd, "document ended before the recording"},
                {kNeverEnded, "document never ended"},
                {kWriteLimit, "write limit"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    qvtest::WriteFile(HostFolder(35) + "/FORM9.QFC", old);
    fs::remove(HostFolder(35) + "/ERRORS.TXT");
    Writer r = StartRecording();
    EXPECT_TRUE(r.Put(data.substr(0, 1000)));
    EXPECT_EQ(Recordings().size(), 1u) << "the recording goes into a file of its own";
    EXPECT_EQ(Form9(), old);
    EXPECT_EQ(PrintInline("FORM9.QFC"), old) << "a print meanwhile sends the old form whole";
    bool ok = true;
    DWORD error = 0;
    if (c.end == kWriteLimit) {
      WriteLimit limit(1500);
      ok = r.Put(data.substr(1000));
      error = GetLastError();
    } else {
      EXPECT_TRUE(r.Put(data.substr(1000)));
    }
    if (c.end == kWhole) {
      EXPECT_TRUE(r.Put(Rec(150, 156)));
    }
    Close(r, c.end != kNeverEnded);
    EXPECT_EQ(Form9(), c.end == kWhole ? data : old);
    EXPECT_TRUE(Recordings().empty());
    if (c.end == kWriteLimit) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, (DWORD)ERROR_FILE_TOO_LARGE) << "the cause of the failed write, not the report's";
      EXPECT_EQ(Errors(35), "9 " + Folder(35) + "FORM9.QFC\n");
    } else {
      EXPECT_EQ(Errors(35), "");
    }
  }
  // Where there was no form, a recording that never ends leaves none: a print sends nothing
  // of it and notes it.
  fs::remove(HostFolder(35) + "/FORM9.QFC");
  fs::remove(HostFolder(35) + "/ERRORS.TXT");
  Writer r = StartRecording();
  EXPECT_TRUE(r.Put(data));
  Close(r, false);
  EXPECT_FALSE(fs::exists(HostFolder(35) + "/FORM9.QFC"));
  EXPECT_EQ(PrintInline("FORM9.QFC"), "");
  EXPECT_EQ(Errors(35), "0 " + Folder(35) + "FORM9.QFC\n");
}

// A recording stops at the size a print reads, fails with that reason, and keeps the old form.
TEST_F(FormRecordingTest, ARecordingStopsAtTheSizeAPrintReads) {
  qvtest::WriteFile(HostFolder(35) + "/FORM9.QFC", "GOOD-OLD-FORM-9");
  Writer r = StartRecording();
  const std::string block(1 << 20, 'M');
  bool ok = true;
  for (ULONGLONG done = 0; ok && done < QV_FORM_FILE_MAX; done += block.size()) ok = r.Put(block);
  EXPECT_TRUE(ok) << "a form of the bound itself records";
  EXPECT_FALSE(r.Put("+"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_TOO_LARGE);
  Close(r);
  EXPECT_EQ(Form9(), "GOOD-OLD-FORM-9");
  EXPECT_TRUE(Recordings().empty());
  EXPECT_EQ(Errors(35), "9 " + Folder(35) + "FORM9.QFC\n");
}

// A ".QFP" form keeps its head (the offset and what lies before the data); a file too short to
// hold an offset gets the offset 4; an offset before its own end or past the file's end is
// refused and noted, and the old form stays.
TEST_F(FormRecordingTest, ARecordedQfpKeepsItsHeadOrIsRefused) {
  const struct {
    std::string old;
    std::string recorded;  // empty: refused
  } kCases[] = {
      {"", Le32(4) + "REC"},
      {"\x06\x00", Le32(4) + "REC"},
      {Le32(4) + "OLD", Le32(4) + "REC"},
      {Le32(6) + "HDOLD", Le32(6) + "HDREC"},
      {Le32(7) + "HDR", Le32(7) + "HDRREC"},
      {Le32(8) + "HDR", ""},
      {Le32(1u << 30) + "OLD", ""},
      {Le32(2) + "OLD", ""},
  };
  for (int build : {35, 40}) {
    const std::string path = Folder(build) + "FORM9.QFP";
    qvtest::WriteFile(HostFolder(build) + "/FORMS.TXT", "9|Nine|" + path + "\n");
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << "NT " << build << ", " << testing::PrintToString(c.old));
      qvtest::WriteFile(qvtest::HostPath(path.c_str()), c.old);
      fs::remove(HostFolder(build) + "/ERRORS.TXT");
      const bool refused = c.recorded.empty();
      EXPECT_EQ(Play(build, Recording()), refused ? "xy" : "x\x1D" "0bmMREC\x1D" "emMy")
          << "a refused recording registers nothing";
      EXPECT_EQ(qvtest::ReadFile(qvtest::HostPath(path.c_str())), refused ? c.old : c.recorded);
      EXPECT_EQ(fs::file_size(qvtest::HostPath(path.c_str())), refused ? c.old.size() : c.recorded.size());
      EXPECT_EQ(Errors(build), refused ? "9 " + path + "\n" : "");
    }
  }
}

// Files that recordings of jobs now gone left behind are removed by the next job that takes the
// folder's forms; a running recording's file, other names and links stay.
TEST_F(FormRecordingTest, FilesOfRecordingsThatAreGoneAreRemoved) {
  const std::string folder = HostFolder(35);
  Writer running = StartRecording(8);
  EXPECT_TRUE(running.Put("EIGHT"));
  ASSERT_TRUE(LeaveTempFile(Folder(35) + "QVR1A2B.TMP", "left by a job that is gone"));
  qvtest::WriteFile(folder + "/QVRX.TMP", "another name");
  qvtest::WriteFile(folder + "/QVR12345.TMP", "another name");
  fs::create_symlink(outside_ + "/SECRET.QFC", folder + "/QVR7.TMP");
  std::vector<std::string> before = Recordings();
  ASSERT_EQ(before.size(), 5u);
  // A print of a form takes the folder: the file that is gone goes.
  qvtest::WriteFile(folder + "/FORM9.QFC", "NINE");
  EXPECT_EQ(PrintInline("FORM9.QFC"), "NINE");
  std::vector<std::string> after = Recordings();
  EXPECT_EQ(after.size(), 4u);
  EXPECT_EQ(std::count(after.begin(), after.end(), "QVR1A2B.TMP"), 0);
  EXPECT_TRUE(fs::is_symlink(folder + "/QVR7.TMP"));
  // So does a second recording, which leaves the running one alone.
  ASSERT_TRUE(LeaveTempFile(Folder(35) + "QVR1A2B.TMP", "left by a job that is gone"));
  Writer second = StartRecording(9);
  EXPECT_TRUE(second.Put("NEW-NINE"));
  EXPECT_TRUE(second.Put(Rec(150, 156)));
  Close(second);
  EXPECT_EQ(Form9(), "NEW-NINE");
  EXPECT_TRUE(running.Put(Rec(150, 156)));
  Close(running);
  EXPECT_EQ(qvtest::ReadFile(folder + "/FORM8.QFC"), "EIGHT");
  std::vector<std::string> left = Recordings();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"QVR12345.TMP", "QVR7.TMP", "QVRX.TMP"}));
  EXPECT_EQ(qvtest::ReadFile(outside_ + "/SECRET.QFC"), "<secret>");
  EXPECT_EQ(Errors(35), "");
}

// The local copy of a network bitmap lives for the document: made once at its record, deleted
// at the document's end, and also when the document never ends.
TEST_F(FormFileTest, TheLocalCopyOfANetworkBitmapGoesWithTheDocument) {
  const std::string root = QvPlatformRoot(), temp = root + "/c/WINNT/TEMP";
  fs::create_directories(root + "/unc/srv/share");
  qvtest::WriteFile(root + "/unc/srv/share/wm.bmp", "BM-bitmap");
  auto copies = [&]() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(temp, ec))
      if (e.path().filename().string().rfind("JPN", 0) == 0) found.push_back(qvtest::ReadFile(e.path().string()));
    return found;
  };
  for (bool ended : {true, false}) {
    SCOPED_TRACE(ended ? "ended" : "never ended");
    HANDLE printer = nullptr;
    DWORD job = StartJob(&printer);
    ASSERT_NE(job, 0u);
    HANDLE w = DrvSplStartDoc(printer, job);
    ASSERT_NE(w, nullptr);
    const std::string rec = Rec(250, 256, Z("\\\\srv\\share\\wm.bmp"));
    DWORD written = 0;
    ASSERT_TRUE(DrvSplWritePrinter(w, (const BYTE*)rec.data(), (DWORD)rec.size(), &written));
    EXPECT_EQ(copies(), std::vector<std::string>{"BM-bitmap"});
    ASSERT_TRUE(DrvSplWritePrinter(w, (const BYTE*)rec.data(), (DWORD)rec.size(), &written));
    EXPECT_EQ(copies().size(), 1u) << "one copy a document";
    if (ended) {
      EXPECT_TRUE(DrvSplEndDoc(w));
    }
    EXPECT_TRUE(DrvSplClose(w));
    EXPECT_TRUE(copies().empty());
    EndJob(printer);
  }
}

// A recording whose file cannot be made (a read-only forms folder) or whose head cannot be
// written (a write limit while the old ".QFP" head is copied) fails the job at its start with
// the cause, as a failed write does, in both builds; it is noted and the old form stays.
TEST_F(FormRecordingTest, ARecordingThatCannotStartFailsTheJobWithItsCause) {
  const std::string head = Le32(3000) + std::string(2996, 'H') + "OLD";
  const struct {
    const char* name;
    const char* form;
    std::string old;
    DWORD error;
  } kCases[] = {{"a folder that takes no new file", "FORM9.QFC", "OLD", ERROR_ACCESS_DENIED},
                {"a head that cannot be written", "FORM9.QFP", head, ERROR_FILE_TOO_LARGE}};
  for (const auto& c : kCases) {
    for (int build : {35, 40}) {
      SCOPED_TRACE(testing::Message() << "NT " << build << ", " << c.name);
      const std::string folder = HostFolder(build), path = Folder(build) + c.form;
      qvtest::WriteFile(folder + "/FORMS.TXT", "9|Nine|" + path + "\n");
      qvtest::WriteFile(qvtest::HostPath(path.c_str()), c.old);
      qvtest::WriteFile(folder + "/ERRORS.TXT", "");
      HANDLE printer = nullptr;
      ASSERT_NE(StartJob(&printer), 0u);
      HANDLE w = build == 35 ? DrvSplStartDoc(printer, 0) : nullptr;
      size_t failed = 0;
      DWORD error = 0;
      const Script s = Recording();
      for (size_t i = 0; i < s.size() && !failed; ++i) {
        DWORD written = 0;
        const std::string& b = s[i].bytes;
        std::unique_ptr<qvtest::FrozenFolder> frozen;
        std::unique_ptr<WriteLimit> limit;
        if (i == 3 && c.error == ERROR_ACCESS_DENIED) {
          frozen = std::make_unique<qvtest::FrozenFolder>(folder);
          if (!frozen->held) GTEST_SKIP() << "no way to keep new files out of a folder here";
        }
        if (i == 3 && c.error == ERROR_FILE_TOO_LARGE) limit = std::make_unique<WriteLimit>(1000);
        const BOOL ok = w ? DrvSplWritePrinter(w, (const BYTE*)b.data(), (DWORD)b.size(), &written)
                          : EngWritePrinter(printer, (LPVOID)b.data(), (DWORD)b.size(), &written);
        if (!ok) failed = i, error = GetLastError();
      }
      EXPECT_EQ(failed, 3u) << "the record that starts the recording fails";
      EXPECT_EQ(error, c.error);
      if (w) {
        EXPECT_TRUE(DrvSplEndDoc(w));
        EXPECT_TRUE(DrvSplClose(w));
      }
      EndDocPrinter(printer);
      ClosePrinter(printer);
      EXPECT_EQ(qvtest::ReadFile(qvtest::HostPath(path.c_str())), c.old);
      EXPECT_EQ(Errors(build), "9 " + path + "\n");
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string().rfind("QVR", 0), 0u) << "no file of the recording is left";
      fs::remove(folder + "/ERRORS.TXT");
    }
  }
}

// A ".QFP" form whose head names no data in it (an offset past its end or inside the head
// itself, or a file too short to hold one) is noted and nothing of it is sent, inline or as a
// macro, in both builds; an offset at the file's end is an empty form.
TEST_F(FormRecordingTest, AQfpWhoseHeadNamesNoDataIsNotedAndNotSent) {
  const struct {
    const char* name;
    std::string bytes;
    const char* data;  // nullptr: refused
  } kCases[] = {
      {"offset 0x40000000 in 12 bytes", Le32(0x40000000) + "ABCDEFGH", nullptr},
      {"offset 0xFFFFFFFF", Le32(0xFFFFFFFFu) + "ABCDEFGH", nullptr},
      {"offset one past the end", Le32(13) + "ABCDEFGH", nullptr},
      {"offset inside the head", Le32(2) + "ABCDEFGH", nullptr},
      {"2 bytes", "\x06\x00", nullptr},
      {"empty", "", nullptr},
      {"offset 4", Le32(4) + "ABCDEFGH", "ABCDEFGH"},
      {"offset 6", Le32(6) + "HDABCDEF", "ABCDEF"},
      {"offset at the end", Le32(12) + "ABCDEFGH", ""},
  };
  for (int build : {35, 40}) {
    const std::string path = Folder(build) + "FORM9.QFP";
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << "NT " << build << ", " << c.name);
      qvtest::WriteFile(qvtest::HostPath(path.c_str()), c.bytes);
      for (bool inlined : {true, false}) {
        fs::remove(HostFolder(build) + "/ERRORS.TXT");
        Script s{B("x"), B(Rec(150, 152, Z(path)))};
        if (inlined) s.push_back(B(Rec(150, 154)));
        for (DWORD code : {157u, 158u}) s.push_back(B(Rec(150, code)));
        s.push_back(B("y"));
        std::string want = "xy";
        if (c.data) want = inlined ? "x" + std::string(c.data) + "y" : "x\x1D" "0bmM" + std::string(c.data) + "\x1D" "emM\x1D" "0;0smMy";
        EXPECT_EQ(Play(build, s), want) << (inlined ? "inline" : "as a macro");
        EXPECT_EQ(Errors(build), c.data ? "" : "0 " + path + "\n") << (inlined ? "inline" : "as a macro");
      }
    }
  }
}

// Recording over a form keeps the mode of the file it replaces, as the printer's outputs do; a
// new form (only a ".QFC" can be new) takes the folder's usual mode.
TEST_F(FormRecordingTest, ARecordedFormKeepsTheModeOfTheFileItReplaces) {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (int build : {35, 40}) {
    for (const char* name : {"FORM9.QFC", "FORM9.QFP"}) {
      const std::string path = Folder(build) + name, host = qvtest::HostPath(path.c_str());
      qvtest::WriteFile(HostFolder(build) + "/FORMS.TXT", "9|Nine|" + path + "\n");
      for (mode_t mode : {(mode_t)0600, (mode_t)0640, (mode_t)0664, (mode_t)0}) {
        if (!mode && std::string(name) == "FORM9.QFP") continue;
        SCOPED_TRACE(testing::Message() << "NT " << build << ", " << name << ", mode " << std::oct << mode);
        fs::remove(host);
        if (mode) {
          qvtest::WriteFile(host, Le32(4) + "OLD");
          ASSERT_EQ(::chmod(host.c_str(), mode), 0);
        }
        EXPECT_EQ(Play(build, Recording()), "x\x1D" "0bmMREC\x1D" "emMy");
        struct stat st {};
        ASSERT_EQ(::stat(host.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode ? mode : 0666 & ~mask);
        EXPECT_EQ(Errors(build), "");
      }
    }
  }
}

// A form path whose folder is the forms folder in other letters (on the host another folder,
// which a user may make): a recording goes into the forms folder itself and leaves that other
// folder and the user's file in it as they were; a print does not read that file.
TEST_F(FormRecordingTest, AFormPathInOtherLettersTakesNoOtherFolder) {
  std::string lower = Folder(35), other = std::string(QvPlatformRoot()) + "/c/";
  for (char& c : lower) c = (char)std::tolower((unsigned char)c);
  for (char c : lower.substr(3, lower.size() - 4)) other += c == '\\' ? '/' : c;
  for (bool userFile : {true, false}) {
    SCOPED_TRACE(userFile ? "a user's file there" : "no file there");
    fs::remove_all(other);
    fs::create_directories(other);
    ASSERT_EQ(qvtest::HostPath(lower.c_str()), other);
    fs::remove(HostFolder(35) + "/FORM9.QFC");
    if (userFile) qvtest::WriteFile(other + "/FORM9.QFC", "user's own");
    qvtest::WriteFile(HostFolder(35) + "/FORMS.TXT", "9|Nine|" + lower + "FORM9.QFC\n");
    EXPECT_EQ(Play(35, Recording()), "x\x1D" "0bmMREC\x1D" "emMy");
    EXPECT_EQ(Form9(), "REC");
    if (userFile) {
      EXPECT_EQ(qvtest::ReadFile(other + "/FORM9.QFC"), "user's own");
      EXPECT_EQ(Play35({B(Rec(150, 152, Z(lower + "FORM9.QFC"))), B(Rec(150, 154)), B(Rec(150, 158))}), "");
    }
    std::vector<std::string> inOther;
    for (const auto& e : fs::directory_iterator(other)) inOther.push_back(e.path().filename().string());
    EXPECT_EQ(inOther, userFile ? std::vector<std::string>{"FORM9.QFC"} : std::vector<std::string>{});
  }
}

// A form is recorded only as a name directly in the forms folder: one in a folder of it (a link
// out of the root, or a folder of its own) is noted and nothing is made there.
TEST_F(FormRecordingTest, AFormInAFolderOfTheFormsFolderIsNotRecorded) {
  const std::string sub = HostFolder(35) + "/sub", path = Folder(35) + "sub\\FORM9.QFC";
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link out of the root" : "a folder");
    fs::remove_all(sub);
    if (link) {
      fs::create_directory_symlink(outside_, sub);
    } else {
      fs::create_directory(sub);
    }
    fs::remove(HostFolder(35) + "/ERRORS.TXT");
    qvtest::WriteFile(HostFolder(35) + "/FORMS.TXT", "9|Nine|" + path + "\n");
    EXPECT_EQ(Play(35, Recording()), "xy");
    EXPECT_EQ(Errors(35), "9 " + path + "\n");
    EXPECT_FALSE(fs::exists(sub + "/FORM9.QFC"));
    EXPECT_TRUE(Recordings().empty());
  }
  EXPECT_FALSE(fs::exists(outside_ + "/FORM9.QFC"));
}

// A recording's file put aside while it runs and another file put at its name (a second name
// of an outside file, a user's own file, a link): the end of the recording takes neither, the
// job fails, the form and the outside file keep their bytes and modes.
TEST_F(FormRecordingTest, AFilePutAtTheRecordingsNameIsNotTakenForIt) {
  const std::string folder = HostFolder(35), form = folder + "/FORM9.QFC", secret = outside_ + "/SECRET.QFC";
  for (const char* kind : {"second name", "user's file", "link"}) {
    SCOPED_TRACE(kind);
    fs::remove(form);
    qvtest::WriteFile(form, "OLD-NINE");
    ASSERT_EQ(::chmod(form.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
    fs::remove(folder + "/ERRORS.TXT");
    Writer r = StartRecording();
    EXPECT_TRUE(r.Put("NEW-NINE"));
    const std::vector<std::string> names = Recordings();
    ASSERT_EQ(names.size(), 1u);
    const std::string at = folder + "/" + names[0];
    fs::rename(at, folder + "/ASIDE.TMP");
    if (std::string(kind) == "second name") fs::create_hard_link(secret, at);
    if (std::string(kind) == "user's file") qvtest::WriteFile(at, "user's own");
    if (std::string(kind) == "link") fs::create_symlink(secret, at);
    EXPECT_FALSE(r.Put(Rec(150, 156)));
    Close(r);
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(qvtest::ReadFile(secret), "<secret>");
    EXPECT_EQ(Form9(), "OLD-NINE");
    ASSERT_EQ(::stat(form.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (std::string(kind) == "user's file") {
      EXPECT_EQ(qvtest::ReadFile(at), "user's own");
    }
    EXPECT_EQ(Errors(35), "9 " + Folder(35) + "FORM9.QFC\n");
    fs::remove(at);
    fs::remove(folder + "/ASIDE.TMP");
  }
}

// The sweeps of both folders (bitmap copies and page captures, recordings) take only what a job
// that is gone left there: a name of the writer's own form (its prefix, one to four hexadecimal
// digits, ".TMP"), marked temporary, a file of the folder itself with one name. A user's files of like names, links, second names
// of outside files and folders stay, and so does what they lead to.
TEST_F(FormRecordingTest, SweepsTakeOnlyTheFilesOfJobsThatAreGone) {
  enum Kind { kUser, kLeft, kLink, kSecondName, kFolder };
  struct Entry {
    std::string name;
    Kind kind;
    bool goes;
  };
  auto lower = [](std::string t) {
    for (char& c : t) c = (char)std::tolower((unsigned char)c);
    return t;
  };
  const struct {
    const char* prefix;
    std::string folder;  // Windows, with its backslash
  } kFolders[] = {{"JPN", "C:\\WINNT\\TEMP\\"}, {"QVB", "C:\\WINNT\\TEMP\\"}, {"QVR", Folder(35)}};
  for (const auto& f : kFolders) {
    SCOPED_TRACE(f.prefix);
    const std::string p = f.prefix, host = qvtest::HostPath(f.folder.c_str());
    fs::create_directories(host);
    const std::vector<Entry> entries = {
        {p + "otes.TMP", kUser, false},    {lower(p) + "1.tmp", kUser, false}, {p + ".TMP", kUser, false},
        {p + "SAVE.TMP", kUser, false},    {p + "12AB.TMP", kUser, false},     {p + "1.TMP", kUser, false},
        {p + "ABCD.TMP", kUser, false},    {p + "1A2B.TMP", kLeft, true},      {p + "FFFF.TMP", kLeft, true},
        {p + "C.TMP", kLeft, true},        {p + "0A.TMP", kLeft, false},       {p + "12345.TMP", kLeft, false},
        {lower(p) + "2.tmp", kLeft, false}, {p + "3.tmp", kLeft, false},       {p + "3b.TMP", kLeft, false},
        {p + "G.TMP", kLeft, false},       {p + "4.TMP.TMP", kLeft, false},    {p + "7.TMP", kLink, false},
        {p + "8.TMP", kSecondName, false}, {p + "9.TMP", kFolder, false},
    };
    std::vector<std::string> outside;
    for (const Entry& e : entries) {
      const std::string at = host + "/" + e.name;
      if (e.kind == kUser) qvtest::WriteFile(at, "user's own");
      if (e.kind == kLeft) {
        ASSERT_TRUE(LeaveTempFile(f.folder + e.name, "left")) << e.name;
      }
      if (e.kind == kFolder) fs::create_directory(at);
      if (e.kind == kLink || e.kind == kSecondName) {
        // A file marked as the writer marks its own, moved out of the root.
        const std::string made = f.folder + "OUT" + e.name, out = outside_ + "/" + e.name;
        ASSERT_TRUE(LeaveTempFile(made, "outside"));
        fs::rename(qvtest::HostPath(made.c_str()), out);
        if (e.kind == kLink) {
          fs::create_symlink(out, at);
        } else {
          fs::create_hard_link(out, at);
        }
        outside.push_back(out);
      }
    }
    // The temporary folder (bitmap copies, page captures) is swept at a document's start, the
    // forms folder by a print of a form.
    if (p != "QVR") {
      HANDLE printer = nullptr;
      DWORD job = StartJob(&printer);
      HANDLE w = DrvSplStartDoc(printer, job);
      ASSERT_NE(w, nullptr);
      EXPECT_TRUE(DrvSplEndDoc(w));
      EXPECT_TRUE(DrvSplClose(w));
      EndJob(printer);
    } else {
      qvtest::WriteFile(host + "/FORM9.QFC", "NINE");
      EXPECT_EQ(PrintInline("FORM9.QFC"), "NINE");
    }
    for (const Entry& e : entries)
      EXPECT_EQ(fs::exists(fs::symlink_status(host + "/" + e.name)), !e.goes) << e.name;
    for (const std::string& out : outside) EXPECT_EQ(qvtest::ReadFile(out), "outside") << out;
    EXPECT_TRUE(fs::is_symlink(host + "/" + p + "7.TMP"));
    EXPECT_EQ(qvtest::ReadFile(host + "/" + p + "12AB.TMP"), "user's own");
  }
  // The folders themselves as links out of the root: what lies behind them stays.
  for (const auto& f : kFolders) {
    SCOPED_TRACE(std::string(f.prefix) + " behind a folder link");
    const std::string host = qvtest::HostPath(f.folder.c_str()), behind = outside_ + "/" + f.prefix;
    const std::string made = "C:\\" + std::string(f.prefix) + "1A2B.TMP";
    ASSERT_TRUE(LeaveTempFile(made, "behind"));
    fs::create_directories(behind);
    const fs::perms mode = fs::status(behind).permissions();
    fs::rename(qvtest::HostPath(made.c_str()), behind + "/" + f.prefix + "1A2B.TMP");
    fs::remove_all(host);
    fs::create_directory_symlink(behind, host);
    HANDLE printer = nullptr;
    DWORD job = StartJob(&printer);
    HANDLE w = DrvSplStartDoc(printer, job);
    ASSERT_NE(w, nullptr);
    const std::string rec = Rec(150, 152, Z(f.folder + "FORM9.QFC"));
    DWORD written = 0;
    EXPECT_TRUE(DrvSplWritePrinter(w, (const BYTE*)rec.data(), (DWORD)rec.size(), &written));
    EXPECT_TRUE(DrvSplEndDoc(w));
    EXPECT_TRUE(DrvSplClose(w));
    EndJob(printer);
    EXPECT_EQ(qvtest::ReadFile(behind + "/" + f.prefix + "1A2B.TMP"), "behind");
    EXPECT_EQ(fs::status(behind).permissions(), mode) << "its mode too";
  }
}

// A folder whose file system refuses locks (ENOLCK): a recording into it, a network bitmap
// copied into the temporary folder and a page capture there fail their record at once with
// that cause, in both builds, and the files made for them are gone; nothing is tried name
// after name.
TEST_F(FormFileTest, RefusedLocksFailTheJobAtOnceAndLeaveNoFile) {
  const std::string root = QvPlatformRoot(), temp = root + "/c/WINNT/TEMP";
  fs::create_directories(root + "/unc/srv/share");
  fs::create_directories(temp);
  qvtest::WriteFile(root + "/unc/srv/share/wm.bmp", "BM-bitmap");
  auto count = [](const std::string& folder, const char* prefix) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) n += e.path().filename().string().rfind(prefix, 0) == 0;
    return n;
  };
  const struct {
    const char* name;
    std::string folder;  // host, where the locks are refused
    const char* prefix;
    std::vector<std::string> records;  // the last one fails
  } kCases[] = {
      {"recording, 3.51", HostFolder(35), "QVR",
       {Rec(150, 151, Le32(9)), Rec(150, 153, std::string(56, '\0')), Rec(150, 155)}},
      {"recording, 4.0", HostFolder(40), "QVR",
       {Rec(150, 151, Le32(9)), Rec(150, 153, std::string(56, '\0')), Rec(150, 155)}},
      {"bitmap copy, 3.51", temp, "JPN", {Rec(250, 256, Z("\\\\srv\\share\\wm.bmp"))}},
      {"bitmap copy, 4.0", temp, "JPN", {Rec(250, 256, Z("\\\\srv\\share\\wm.bmp"))}},
      {"page capture, 3.51", temp, "QVB", {Rec(100, 101), Rec(10, 0)}},
      {"page capture, 4.0", temp, "QVB", {Rec(100, 101), Rec(10, 0)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool nt40 = std::string(c.name).find("4.0") != std::string::npos;
    qvtest::NoLocksUnder refused(c.folder);
    HANDLE printer = nullptr;
    DWORD job = StartJob(&printer);
    ASSERT_NE(job, 0u);
    HANDLE w = nt40 ? nullptr : DrvSplStartDoc(printer, job);
    for (size_t i = 0; i < c.records.size(); ++i) {
      const std::string& r = c.records[i];
      DWORD written = 0;
      SetLastError(0);
      const BOOL ok = nt40 ? EngWritePrinter(printer, (LPVOID)r.data(), (DWORD)r.size(), &written)
                           : DrvSplWritePrinter(w, (const BYTE*)r.data(), (DWORD)r.size(), &written);
      const bool last = i + 1 == c.records.size();
      EXPECT_EQ(ok, last ? FALSE : TRUE) << i;
      if (last) {
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_LOCK_FAILED);
      }
      EXPECT_EQ(count(c.folder, c.prefix), 0u) << "the file made is deleted";
    }
    if (w) {
      EXPECT_TRUE(DrvSplEndDoc(w));
      EXPECT_TRUE(DrvSplClose(w));
    }
    EndJob(printer);
    EXPECT_EQ(count(c.folder, c.prefix), 0u);
  }
}

}  // namespace
