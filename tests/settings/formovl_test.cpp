// The form-overlay bridge of the user-mode DLLs, once per build: the page record handed to the
// overlay DLL, the overlay file types and sizes, the search stored in the device mode and the
// confirmation, with the stand-in overlay DLL in the driver directory and without it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/user/script.h"
#include "settings/devmode.h"
#include "settings/formovl.h"
#include "settings/sysdep.h"
#include "tests/support/fixture.h"
#include "tests/support/resmodule.h"

namespace {
using namespace qvtest;

#if defined(QV_NT40)
// With QV_NT40 defined the driver files sit in the "2" subfolder of w32x86, otherwise in w32x86
// itself; kDir and kConfig must name the same folder, because the overlay folder, the copied DLL
// and the printer's config path are all built from them.
constexpr DWORD kBuild = 2;
constexpr const char* kDir = "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\";
constexpr const char* kConfig = "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\2\\QVPROP40.DLL";
#else
constexpr DWORD kBuild = 1;
constexpr const char* kDir = "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\";
constexpr const char* kConfig = "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\QVPROP35.DLL";
#endif

// Each test gets a temporary root, a printer whose driver names kConfig, its loaded settings and a
// working device mode; TearDown releases them in the reverse order.
class FormBridge : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    QvUserReset();
    // The config file has to exist at the host path before the printer that names it is added.
    WriteFile(HostPath(kConfig), "prop");
    // The narrow config path is widened byte by byte, which keeps its characters because the path
    // is plain ASCII.
    printer_ = AddDriverPrinter(u"VRL 1", u"Kalvo VRL-A1 Advanced",
                                std::u16string(kConfig, kConfig + std::strlen(kConfig)), kBuild);
    ASSERT_NE(printer_, nullptr);
    ASSERT_TRUE(QVLoadPrinterSettings(QvTestResourceModule(), printer_, &s_));
    // The buffer is sized and zeroed here; QVGetWorkingDevmode then writes the printer's working
    // device mode into it, and Dm and P are views of these bytes.
    dm_.assign(QV_DEVMODE_SIZE, 0);
    ASSERT_TRUE(QVGetWorkingDevmode(&s_, nullptr, Dm()));
  }
  // An ASSERT failing in SetUp can leave printer_ null, so it is closed only when present.
  void TearDown() override {
    QVFreePrinterSettings(&s_);
    if (printer_) ClosePrinter(printer_);
    QvUserReset();
    TempRootTest::TearDown();
  }
  // Both views point into dm_, so after dm_ is reassigned they must be fetched again rather than
  // kept.
  DEVMODEW* Dm() { return (DEVMODEW*)dm_.data(); }
  PrivateDevmode* P() { return QVPrivate(Dm()); }
  // The overlay folder QVFORM under the driver directory; the forms list, the call log and every
  // overlay file of the tests live here.
  std::string Folder() { return std::string(kDir) + "QVFORM\\"; }
  // Copies the built QVFORMOV.DLL into the driver directory and writes FORMS.TXT, whose lines the
  // tests below get back as the DLL's form list.
  void InstallFormDll(const std::string& forms) {
    std::filesystem::create_directories(std::filesystem::path(HostPath(kDir)));
    std::filesystem::copy_file(std::string(QV_BIN_DIR) + "/QVFORMOV.DLL", HostPath((std::string(kDir) + "QVFORMOV.DLL").c_str()),
                               std::filesystem::copy_options::overwrite_existing);
    WriteFile(HostPath((Folder() + "FORMS.TXT").c_str()), forms);
  }
  // CALLS.TXT holds one line per call the installed DLL received, and the tests search it for the
  // arguments that reached the DLL.
  std::string Calls() { return ReadFile(HostPath((Folder() + "CALLS.TXT").c_str())); }
  // Each record is a new block built from the model and the current dm_; the caller frees it with
  // QVFormDeletePInfo.
  FormPrintInfoBlock* Record() { return QVFormCreatePInfo(QvTestResourceModule(), s_.pModel, s_.dwModelSize, Dm()); }
  // Clearing the whole field first and copying at most size-1 bytes leaves the path NUL-terminated
  // even when it is too long.
  void SetPath(const std::string& path) {
    std::memset(P()->szOverlayPath, 0, sizeof P()->szOverlayPath);
    std::strncpy(P()->szOverlayPath, path.c_str(), sizeof P()->szOverlayPath - 1);
  }

  HANDLE printer_ = nullptr;
  QVPrinterSettings s_{};
  std::vector<BYTE> dm_;
};

// Each case starts from the SetUp device mode, edits it through set, builds the record and checks
// it.
TEST_F(FormBridge, ThePageRecordDescribesTheDocumentsPapers) {
  struct Case {
    const char* name;
    void (*set)(DEVMODEW*, PrivateDevmode*);
    void (*check)(const FormPrintInfo&);
  } cases[] = {
      {"A4 portrait at 600 dpi",
       [](DEVMODEW*, PrivateDevmode*) {},
       [](const FormPrintInfo& f) {
         EXPECT_EQ(f.wOrientation, 1);
         // Sizes are in 0.1 mm: A4 is 210 x 297 mm, giving 2100 x 2970.
         EXPECT_EQ(f.in.wPaperId, 9);
         EXPECT_EQ(f.in.wWidth, 2100);
         EXPECT_EQ(f.in.wLength, 2970);
         // The printable width lies strictly inside the paper width, below it by the margins.
         EXPECT_GT(f.in.wPrintWidth, 1900);
         EXPECT_LT(f.in.wPrintWidth, 2100);
         EXPECT_EQ(f.wZoom, 100);
         EXPECT_EQ(f.out.wPaperId, 9);
         EXPECT_EQ(f.wResolution, 600);
         EXPECT_EQ(f.w46, 2);
         EXPECT_EQ(f.w48, 2);
         EXPECT_EQ(f.wModelId, 1);
         EXPECT_EQ(f.wOptions, 0x10);
         EXPECT_EQ(f.in.dwName, 0u);
       }},
      {"a spooler form is a paper of no size",
       [](DEVMODEW* dm, PrivateDevmode*) { dm->dmPaperSize = 260; },
       [](const FormPrintInfo& f) {
         // The input paper becomes id 256 and its checked sizes are zero, so the overlay is given
         // no dimensions for it.
         EXPECT_EQ(f.in.wPaperId, 256);
         EXPECT_EQ(f.in.wWidth, 0);
         EXPECT_EQ(f.in.wPrintLength, 0);
       }},
      {"zoom to a user size in 0.01 inch",
       [](DEVMODEW*, PrivateDevmode* p) {
         p->wGraphicsFlags |= 0x100;
         p->lZoomX = 80;
         p->wZoomPaper = 256;
         // Unit 0 is the 0.01 inch unit, so 850 x 1100 is 8.50 x 11.00 inches.
         p->dwUserSizeUnit = 0;
         p->wUserWidth = 850;
         p->wUserLength = 1100;
       },
       [](const FormPrintInfo& f) {
         EXPECT_EQ(f.wZoom, 80);
         EXPECT_EQ(f.out.wPaperId, 256);
         // 850 x 0.254 = 215.9 mm, giving 2159 in 0.1 mm; 1100 x 0.254 = 279.4 mm, giving 2794.
         EXPECT_EQ(f.out.wWidth, 2159);
         EXPECT_EQ(f.out.wLength, 2794);
         EXPECT_LT(f.out.wPrintWidth, 2159);
         EXPECT_GT(f.out.wPrintWidth, 2000);
       }},
      {"landscape, four pages a sheet, raster and enhanced halftone",
       [](DEVMODEW* dm, PrivateDevmode* p) {
         dm->dmOrientation = 2;
         p->duplex.wFlags |= 8;
         p->duplex.wKind = 3;
         p->wGraphicsFlags |= 0x22;
       },
       [](const FormPrintInfo& f) {
         EXPECT_EQ(f.wOrientation, 2);
         EXPECT_EQ(f.wPagesPerSheet, 4);
         // With 0x22 added to the graphics flags, wOptions goes from the base 0x10 to 0x23.
         EXPECT_EQ(f.wOptions, 0x23);
       }},
  };
  // A copy of the SetUp device mode, so that no case inherits the edits of the one before it.
  const std::vector<BYTE> base = dm_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dm_ = base;
    c.set(Dm(), P());
    FormPrintInfoBlock* r = Record();
    ASSERT_NE(r, nullptr);
    c.check(r->info);
    // The names are stored in the block beside the record, while the record's own in.dwName stays
    // 0.
    EXPECT_NE(r->szIn[0], 0) << "the paper names travel beside the record";
    QVFormDeletePInfo(r);
  }
}

TEST_F(FormBridge, OverlayFileTypesAndSizes) {
  // The type follows only the extension at the end, ignoring case: .QFC gives 1 and .QFP gives 2;
  // anything else, including QFCX with no dot, .QF, the empty path and null, gives 0.
  struct { const char* path; WORD type; } types[] = {
      {"C:\\F\\A.QFC", 1}, {"C:\\F\\a.qfc", 1}, {"C:\\F\\B.Qfp", 2}, {"C:\\F\\C.QCM", 0},
      {"C:\\F\\QFCX", 0},  {"", 0},             {".QF", 0},          {".QFP", 2},
  };
  for (const auto& t : types) EXPECT_EQ(QVFormGetFileType(t.path), t.type) << t.path;
  EXPECT_EQ(QVFormGetFileType(nullptr), 0);

  std::string qfp(1000, 'x');
  // The first four bytes hold a little-endian offset of 200, and a 1000-byte QFP reports 1000 -
  // 200 = 800.
  qfp[0] = (char)200, qfp[1] = qfp[2] = qfp[3] = 0;
  std::string far = qfp;
  // The offset becomes 200 + 0x10 x 256 = 4296, which lies past the 1000-byte file, so the size is
  // 0.
  far[1] = 0x10;  // an offset past the end
  // A QFC reports its whole length, while "ab" is too short to hold the four-byte offset and
  // reports 0.
  struct { std::string file, bytes; DWORD size; } files[] = {
      {"FORM1.QFP", qfp, 800}, {"FORM2.QFC", std::string(300, 'y'), 300}, {"FORM3.QFP", far, 0},
      {"FORM4.QFP", "ab", 0},
  };
  for (const auto& f : files) {
    WriteFile(HostPath((Folder() + f.file).c_str()), f.bytes);
    EXPECT_EQ(QVFormFileSize(printer_, (Folder() + f.file).c_str()), f.size) << f.file;
  }
  // Files that do not exist, or lie outside the overlay folder, have no size.
  WriteFile(HostPath("C:\\OTHER\\FORM1.QFC"), "elsewhere");
  for (std::string path : {Folder() + "NONE.QFC", std::string("C:\\OTHER\\FORM1.QFC"), Folder() + "..\\QVFORM\\FORM2.QFC"})
    EXPECT_EQ(QVFormFileSize(printer_, path.c_str()), 0u) << path;
}

// The size look-up of the Overlay page takes only regular files of the folder: a pipe is not
// waited on, a link is not followed, a device, a folder, a second name of an outside file and a
// file larger than the bound have no size.
TEST_F(FormBridge, OnlyRegularFilesOfTheFolderHaveASize) {
  namespace fs = std::filesystem;
  // outside lies beside the temporary root rather than inside it, so the links below point at a
  // file the overlay folder does not hold.
  const std::string folder = HostPath(Folder().c_str()), outside = std::string(QvPlatformRoot()) + "-outside";
  fs::create_directories(folder);
  fs::create_directories(outside);
  WriteFile(outside + "/SECRET.QFC", "secret");
  fs::create_symlink(outside + "/SECRET.QFC", folder + "/LINK.QFC");
  fs::create_symlink("/dev/zero", folder + "/ZERO.QFC");
  // The hard link shares the outside file's bytes under a name inside the folder, and must still
  // report 0.
  fs::create_hard_link(outside + "/SECRET.QFC", folder + "/HARD.QFC");
  fs::create_directory(folder + "/DIR.QFC");
  ASSERT_EQ(::mkfifo((folder + "/PIPE.QFC").c_str(), 0600), 0);
  WriteFile(folder + "/BIG.QFC", "");
  fs::resize_file(folder + "/BIG.QFC", QV_FORM_FILE_MAX + 1);
  WriteFile(folder + "/EDGE.QFC", "");
  // BIG fails at one byte over QV_FORM_FILE_MAX while EDGE at exactly the bound is accepted, so
  // the bound is inclusive.
  fs::resize_file(folder + "/EDGE.QFC", QV_FORM_FILE_MAX);
  for (const char* name : {"LINK.QFC", "ZERO.QFC", "HARD.QFC", "DIR.QFC", "PIPE.QFC", "BIG.QFC"})
    EXPECT_EQ(QVFormFileSize(printer_, (Folder() + name).c_str()), 0u) << name;
  EXPECT_EQ(QVFormFileSize(printer_, (Folder() + "EDGE.QFC").c_str()), (DWORD)QV_FORM_FILE_MAX);
  // A path of 260 characters or more is refused; one of 259 is taken.
  for (size_t length : {259u, 260u}) {
    // The filler makes the path exactly length characters in Windows form with the 4-character
    // .QFC; for 259 the file still holds "form", so its size is 4.
    std::string path = Folder() + std::string(length - Folder().size() - 4, 'F') + ".QFC";
    ASSERT_EQ(path.size(), length);
    WriteFile(HostPath(path.c_str()), "form");
    EXPECT_EQ(QVFormFileSize(printer_, path.c_str()), length < 260 ? 4u : 0u) << length;
  }
  // outside is not under the temporary root, so the test removes it itself.
  fs::remove_all(outside);
}

// No overlay DLL is installed here.
TEST_F(FormBridge, EveryCallAnswersItsFallbackWithoutTheOverlayDll) {
  FormPrintInfoBlock* r = Record();
  ASSERT_NE(r, nullptr);
  // number starts at 4 and is checked after all the calls, which shows that no failed call wrote
  // it.
  LONG number = 4, numbers[2] = {};
  CHAR names[2][25] = {};
  WORD option = 0, level = 0, found = 0;
  CHAR path[262] = {};
  EXPECT_EQ(QVCallGetFormListNum(printer_), 0);
  EXPECT_FALSE(QVCallGetFormList(printer_, nullptr, 0, 1, 0, nullptr, numbers, names));
  EXPECT_FALSE(QVCallFormDetailsDlg(printer_, nullptr, &r->info, 0x8101, "c", "p", &number));
  EXPECT_FALSE(QVCallCreateFormDlg(printer_, nullptr, &r->info, "c", &number, &option, &level));
  EXPECT_FALSE(QVCallEntryFormEditDlg(printer_, nullptr, &r->info, "c", &number));
  EXPECT_FALSE(QVCallSetFormConfirm(printer_, nullptr, &r->info, "c", 4, 1));
  EXPECT_EQ(QVCallSearchForm(printer_, &r->info, 3, nullptr, 4, &found, path), 1u) << "a missing DLL reads as found";
  EXPECT_FALSE(QVCallDriverFormService(printer_));
  QVDevOverlayArgs a{1, 2, nullptr, 4, 2, 0, 0, 0};
  EXPECT_FALSE(QVCallSetDevOverlay(printer_, &r->info, 0, nullptr, &a, &number));
  EXPECT_FALSE(QVCallGetOverlayForm(printer_, &r->info, "", 4, path));
  EXPECT_EQ(number, 4);
  QVFormDeletePInfo(r);
  EXPECT_FALSE(QVFormConfirm(QvTestResourceModule(), nullptr, printer_, Dm(), s_.pModel, s_.dwModelSize));

  // The search keeps the path and takes its file's size.
  WriteFile(HostPath((Folder() + "KEPT.QFC").c_str()), std::string(123, 'k'));
  // With no DLL the stored path and form are kept as they are; only the size is read from the
  // file, 123 bytes.
  SetPath(Folder() + "KEPT.QFC");
  P()->lOverlayForm = 4;
  ASSERT_TRUE(QVFormSearch(QvTestResourceModule(), printer_, Dm(), s_.pModel, s_.dwModelSize));
  EXPECT_EQ(std::string(P()->szOverlayPath), Folder() + "KEPT.QFC");
  EXPECT_EQ(P()->dwOverlaySize, 123u);
  EXPECT_EQ(P()->wSearchLow, 1);
  EXPECT_EQ(P()->wSearchMid, 0);
  EXPECT_EQ(P()->wSearchHigh, 0);
}

TEST_F(FormBridge, TheSearchAndTheConfirmationGoThroughTheOverlayDll) {
  // "3|Invoice||7" gives form 3 the name Invoice and, when searched, wFoundForm 7; "5|Letter|" is
  // the second entry, so numbers[1] is 5.
  InstallFormDll("3|Invoice||7\n5|Letter|\n");
  WriteFile(HostPath((Folder() + "FORM3.QFC").c_str()), std::string(40, 'i'));
  EXPECT_EQ(QVCallGetFormListNum(printer_), 2);
  LONG numbers[2] = {};
  CHAR names[2][25] = {};
  BYTE work[8];
  ASSERT_TRUE(QVCallGetFormList(printer_, nullptr, 0, 1, 0, work, numbers, names));
  EXPECT_EQ(numbers[1], 5);
  EXPECT_STREQ(names[0], "Invoice");
  // The same call with 2 in place of 1 fails.
  EXPECT_FALSE(QVCallGetFormList(printer_, nullptr, 0, 2, 0, work, numbers, names));

  // A registered form: its file, size, macro and the result words.
  P()->lOverlayForm = 3;
  P()->wOverlayLevel = 2;
  ASSERT_TRUE(QVFormSearch(QvTestResourceModule(), printer_, Dm(), s_.pModel, s_.dwModelSize));
  // The path is the folder plus FORM, the form number and .QFC, and its size is the 40 bytes
  // written above.
  EXPECT_EQ(std::string(P()->szOverlayPath), Folder() + "FORM3.QFC");
  EXPECT_EQ(P()->dwOverlaySize, 40u);
  EXPECT_EQ(P()->wFoundForm, 7);
  EXPECT_EQ(P()->wSearchLow, 2);
  // 600 is the resolution of the page record, which also shows in the logged dpi=600.
  EXPECT_EQ(P()->wSearchHigh, 600);
  EXPECT_NE(Calls().find("QVSearchForm dpi=600 level=2 model=1 level=2 levels=1 form=3"), std::string::npos) << Calls();
  // A form the DLL does not know empties the path.
  P()->lOverlayForm = 9;
  ASSERT_TRUE(QVFormSearch(QvTestResourceModule(), printer_, Dm(), s_.pModel, s_.dwModelSize));
  EXPECT_EQ(P()->szOverlayPath[0], 0);
  EXPECT_EQ(P()->dwOverlaySize, 0u);

  // Confirmation: a registered form, creation, and a refused unregistered form.
  P()->lOverlayForm = 5;
  P()->wOverlayMode = 1;
  EXPECT_TRUE(QVFormConfirm(QvTestResourceModule(), nullptr, printer_, Dm(), s_.pModel, s_.dwModelSize));
  EXPECT_NE(Calls().find(std::string("QVSetFormConfirm dpi=600 level=2 model=1 zero=0 config=") + kConfig +
                         " form=5 mode=1"),
            std::string::npos)
      << Calls();
  P()->lOverlayForm = 8;
  EXPECT_FALSE(QVFormConfirm(QvTestResourceModule(), nullptr, printer_, Dm(), s_.pModel, s_.dwModelSize));
  EXPECT_EQ(QvUserMessageBoxCount(), 1);
  P()->wOverlayMode = 2;
  EXPECT_TRUE(QVFormConfirm(QvTestResourceModule(), nullptr, printer_, Dm(), s_.pModel, s_.dwModelSize));
  // The details dialog gets the printer's name from the spooler.
  FormPrintInfoBlock* r = Record();
  LONG number = 3;
  QvUserOnMessageBox("take the next form", nullptr, IDYES);
  EXPECT_TRUE(QVCallFormDetailsDlg(printer_, nullptr, &r->info, 0x8101, "C:\\CFG", "LPT1:", &number));
  // 5 follows 3 in FORMS.TXT, and the dialog returns it after the IDYES answer above.
  EXPECT_EQ(number, 5);
  // "VRL 1" was not passed in; it is the printer's name from the spooler, while the config and the
  // port arrive as given.
  EXPECT_NE(Calls().find("value=0x8101 printer=VRL 1 config=C:\\CFG port=LPT1: form=3"), std::string::npos) << Calls();
  QVFormDeletePInfo(r);
}

// A report of a failed write leaves the write's error as the caller's and the job's cause, with
// the overlay DLL and without it.
TEST_F(FormBridge, AReportKeepsTheCallersError) {
  // Without the DLL the report returns FALSE, with it TRUE; in both cases GetLastError and the
  // recorded failure keep the cause set just before the call.
  for (bool dll : {false, true}) {
    SCOPED_TRACE(dll ? "with the overlay DLL" : "without it");
    if (dll) InstallFormDll("");
    for (DWORD cause : {(DWORD)ERROR_DISK_FULL, (DWORD)ERROR_FILE_TOO_LARGE}) {
      SetLastError(cause);
      EXPECT_EQ(QVCallErrorForm(printer_, 9, (Folder() + "FORM9.QFC").c_str()), dll ? TRUE : FALSE);
      EXPECT_EQ(GetLastError(), cause);
      EXPECT_EQ(QvPlatformLastFailure(FALSE), cause);
    }
  }
  // Only the runs with the DLL write to ERRORS.TXT, one "9 path" line for each of the two causes.
  EXPECT_EQ(ReadFile(HostPath((Folder() + "ERRORS.TXT").c_str())),
            "9 " + Folder() + "FORM9.QFC\n9 " + Folder() + "FORM9.QFC\n");
}

}  // namespace
