// The record filter of the spool side: framing and strict validation (forged records print as
// data and do nothing), the effect of each record, the writer's entry checks and failures, and
// the output channel writing through the writer. Every script runs in both builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/core/channel.h"
#include "render/core/cmdtemplates.h"
#include "tests/render/spool/spooltest.h"
#include "tests/support/bytestream.h"

using namespace spooltest;

namespace {

// Four captured pages and a mailbox text: shows whether capture mode or a mailbox number was
// set by what came before. Without either: "ABCD OU=M0".
Script Probe() {
  Script s;
  for (const char* page : {"A", "B", "C", "D"}) {
    s.push_back(B(Rec(10, 0)));
    s.push_back(B(page));
    s.push_back(B(Rec(11, 0)));
  }
  s.push_back(B(Rec(13, 0)));
  s.push_back(B(Rec(200, 203, Z(" OU=M%d"))));
  return s;
}

Script With(std::vector<std::string> first, const Script& then) {
  Script s;
  for (auto& b : first) s.push_back(B(std::move(b)));
  s.insert(s.end(), then.begin(), then.end());
  return s;
}

TEST_F(SpoolTest, ValidRecordsOfTheProbeTakeEffect) {
  // The positive control of the forged cases below.
  EXPECT_EQ(PlayBoth(Probe()), "ABCD OU=M0");
  EXPECT_EQ(PlayBoth(With({Rec(100, 101), Rec(200, 202, Le16(5))}, Probe())), "ADBC OU=M5");
}

TEST_F(SpoolTest, ForgedRecordsPrintAsDataAndDoNothing) {
  const std::string bind = Rec(100, 101);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"13 bytes", bind.substr(0, 13)},
      {"a byte after a whole record", bind + "x"},
      {"a record after data in one hand-over", "xx" + bind},
      {"capital mark", "B" + bind.substr(1)},
      {"unknown group", Rec(99, 101)},
      {"group 0", Rec(0, 0)},
      {"group 10 with code 1", Rec(10, 1)},
      {"group 100 code 105", Rec(100, 105)},
      {"group 100 code 100", Rec(100, 100)},
      {"group 150 code 161", Rec(150, 161)},
      {"group 200 code 204", Rec(200, 204, Le16(9))},
      {"group 250 code 262", Rec(250, 262)},
      {"payload on a record without one", Rec(100, 101, "x")},
      {"mailbox number of 1 byte", Rec(200, 202, "\x09")},
      {"mailbox number of 3 bytes", Rec(200, 202, Le16(9) + "x")},
      {"form number of 3 bytes", Rec(150, 151, "abc")},
      {"print info of 55 bytes", Rec(150, 153, std::string(55, 'i'))},
      {"print info of 57 bytes", Rec(150, 153, std::string(57, 'i'))},
      {"watermark size of 7 bytes", Rec(250, 251, std::string(7, 's'))},
      {"colour adjustment of 25 bytes", Rec(250, 254, std::string(25, 'c'))},
      {"stamp of 285 bytes", Rec(250, 255, std::string(285, 'm'))},
      {"bitmap load with a payload", Rec(250, 258, "x")},
      {"path without NUL", Rec(150, 152, std::string(259, 'p'))},
      {"path with a NUL inside", Rec(150, 152, std::string("C:\\a\0b\0", 7))},
      {"path of 260 characters", Rec(150, 152, Z(std::string(260, 'p')))},
      {"paper name of 50 characters", Rec(150, 159, Z(std::string(50, 'n')))},
      {"empty text payload", Rec(150, 160)},
      {"watermark path without NUL", Rec(250, 256, "C:\\w.bmp")},
      {"mailbox text without NUL", Rec(200, 203, " OU=M%d")},
      {"mailbox text with %s", Rec(200, 203, Z(" OU=M%s"))},
      {"mailbox text with two numbers", Rec(200, 203, Z(" OU=M%d%d"))},
      {"mailbox text of another wording", Rec(200, 203, Z(" OU=MB%d"))},
      {"mailbox text with a NUL inside", Rec(200, 203, std::string(" OU=M%d\0\0", 9))},
      {"longer than a channel buffer", Rec(100, 101, std::string(1100, 'z'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QvUmdrvClearCalls();
    DWORD notDone = 99;
    // Before the probe, and also before a mailbox number that a forged record must not hide.
    EXPECT_EQ(PlayBoth(With({c.bytes}, Probe()), &notDone), c.bytes + "ABCD OU=M0");
    EXPECT_EQ(notDone, 0u) << "no overlay or watermark record was recognised";
    EXPECT_EQ(QvUmdrvCallCount(), 10u) << "only the probe's records ran in the companion";
  }
}

TEST_F(SpoolTest, DataThatOnlyLooksLikeARecordPassesWhole) {
  // Short buffers and buffers of other text pass as they are, split or not.
  std::string stream = "begin " + Le32(100);  // 10 bytes
  EXPECT_EQ(PlayBoth({B(stream), B("begin"), B(" "), B("b")}), stream + "begin b");
}

TEST_F(SpoolTest, PageRecordsWithoutCaptureModeChangeNothing) {
  Script s = {B("a"), B(Rec(10, 0)), B("b"), B(Rec(11, 0)), B("c"), B(Rec(12, 0)),
              B("d"), B(Rec(13, 0)), B("e")};
  EXPECT_EQ(PlayBoth(s), "abcde");
}

TEST_F(SpoolTest, EachBindingOrderTurnsCaptureOn) {
  for (DWORD code = 101; code <= 104; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(PlayBoth(With({Rec(100, code)}, Probe())), "ADBC OU=M0");
  }
}

TEST_F(SpoolTest, MailboxTextTakesTheDeviceModeNumber) {
  struct Case {
    std::vector<std::string> before;
    std::string text;
    std::string out;
  } cases[] = {
      {{Rec(200, 202, Le16(7))}, " OU=M%d", " OU=M7"},
      {{Rec(200, 202, Le16(7))}, "\x1D" "3;%douE", "\x1D" "3;7ouE"},
      {{Rec(200, 202, Le16(65535))}, " OU=M%d", " OU=M65535"},
      {{Rec(200, 202, Le16(0))}, " OU=M%d", " OU=M0"},
      {{}, " OU=M%d", " OU=M0"},
      {{Rec(200, 201, Le16(4))}, " OU=M%d", " OU=M0"},  // the property's number is kept, not used
      {{Rec(200, 201, Le16(4)), Rec(200, 202, Le16(12)), Rec(200, 202, Le16(3))}, " OU=M%d", " OU=M3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    Script s;
    s.push_back(B("@KMC SET"));
    for (const auto& b : c.before) s.push_back(B(b));
    s.push_back(B(Rec(200, 203, Z(c.text))));
    s.push_back(B("\n"));
    EXPECT_EQ(PlayBoth(s), "@KMC SET" + c.out + "\n");
  }
}

// The spool writer and the companion execute the overlay and watermark records (a form path
// outside the overlay folder reads as none). None reaches the printer.
TEST_F(SpoolTest, OverlayAndWatermarkRecordsNeverReachThePrinter) {
  std::vector<std::string> records = {
      Rec(150, 151, Le32(3)), Rec(150, 152, Z("C:\\forms\\f.QFC")), Rec(150, 153, std::string(56, 'i')),
      Rec(150, 154), Rec(150, 155), Rec(150, 156), Rec(150, 157), Rec(150, 158), Rec(150, 159, Z("A4")),
      Rec(150, 160, Z(std::string(49, 'n'))), Rec(250, 251, Le32(4800) + Le32(6800)), Rec(250, 252, Le32(600)),
      Rec(250, 253, Le32(600)), Rec(250, 254, std::string(24, 'c')), Rec(250, 255, std::string(286, 'm')),
      Rec(250, 256, Z(std::string(259, 'p'))), Rec(250, 257), Rec(250, 258), Rec(250, 259), Rec(250, 260),
      Rec(250, 261)};
  Script s = {B("x")};
  for (const auto& r : records) s.push_back(B(r));
  s.push_back(B("y"));
  DWORD notDone = 0;
  EXPECT_EQ(PlayBoth(s, &notDone), "xy") << "no record reached the printer";
  EXPECT_EQ(notDone, 0u);
  EXPECT_EQ(CompanionCalls(QV_SPL_DONE), records.size());
}

// A form path in a record is taken only inside the overlay folder of the driver directory: a
// forged record naming any other file, or climbing out of the folder, prints nothing of it in
// either build; a form of the folder prints inline.
TEST_F(SpoolTest, AFormPathOutsideTheOverlayFolderIsNeverRead) {
  // Each build's spool side takes the forms of its own driver folder.
  const std::string drivers = "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\";
  const std::string folder35 = drivers + "QVFORM\\", folder40 = drivers + "2\\QVFORM\\";
  for (const std::string& folder : {folder35, folder40})
    qvtest::WriteFile(qvtest::HostPath((folder + "GOOD.QFC").c_str()), "<form>");
  for (const char* other : {"C:\\elsewhere\\SECRET.QFC", "C:\\WINNT\\system32\\spool\\drivers\\w32x86\\SECRET.QFC"})
    qvtest::WriteFile(qvtest::HostPath(other), "<secret>");
  struct {
    std::string path;  // after the build's folder when relative
    const char* printed;
  } cases[] = {{"GOOD.QFC", "x<form>y"},
               {"C:\\elsewhere\\SECRET.QFC", "xy"},
               {"..\\SECRET.QFC", "xy"},
               {".\\..\\SECRET.QFC", "xy"},
               {"C:/WINNT/system32/spool/drivers/w32x86/SECRET.QFC", "xy"},
               {"\\\\server\\share\\SECRET.QFC", "xy"},
               {"C:\\elsewhere\\SECRET.QFC.txt", "xy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto script = [&](const std::string& folder) {
      std::string path = c.path.find(':') == std::string::npos && c.path[0] != '\\' ? folder + c.path : c.path;
      return Script{B("x"), B(Rec(150, 152, Z(path))), B(Rec(150, 154)), B(Rec(150, 158)), B("y")};
    };
    EXPECT_EQ(Play35(script(folder35)), c.printed);
    EXPECT_EQ(Play40(script(folder40)), c.printed);
  }
  // The other build's form is outside the folder.
  EXPECT_EQ(Play40({B("x"), B(Rec(150, 152, Z(folder35 + "GOOD.QFC"))), B(Rec(150, 154)), B(Rec(150, 158)), B("y")}), "xy");
  EXPECT_EQ(qvtest::ReadFile(qvtest::HostPath("C:\\elsewhere\\SECRET.QFC")), "<secret>") << "nothing deleted it";
}

TEST_F(SpoolTest, ContractAgreesWithTheStreamReader) {
  // The stream reader's table is written from the record format on its own.
  for (DWORD g = 0; g <= 300; ++g) {
    for (DWORD c = 0; c <= 300; ++c) {
      size_t fixed = 0, text = 0;
      bool known = qvstream::RecordPayload(g, c, &fixed, &text);
      const SpoolCmdForm* form = nullptr;
      for (const auto& f : SpoolCmdForms)
        if (f.dwGroup == g && c >= f.dwFirstCode && c <= f.dwLastCode) form = &f;
      ASSERT_EQ(known, form != nullptr) << g << "/" << c;
      if (!form) continue;
      EXPECT_EQ(form->wPayload == SPL_PAY_TEXT ? form->cbSize : 0u, text) << g << "/" << c;
      EXPECT_EQ(form->wPayload == SPL_PAY_FIXED ? form->cbSize : 0u, fixed) << g << "/" << c;
    }
  }
  EXPECT_STREQ(GS_V_ouE_MB, SPL_MBTEXT_OUE);
}

TEST_F(SpoolTest, BadWritersAreRefused) {
  SpoolWriter forged{};
  forged.dwSignature = 0x44525346;
  DWORD written = 5;
  const BYTE data[] = {'a'};
  for (HANDLE w : {(HANDLE) nullptr, (HANDLE)&forged}) {
    EXPECT_FALSE(DrvSplWritePrinter(w, data, 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(DrvSplStartPage(w));
    EXPECT_FALSE(DrvSplEndPage(w));
    EXPECT_FALSE(DrvSplEndDoc(w));
    EXPECT_FALSE(DrvSplClose(w));
  }
  HANDLE printer = nullptr;
  DWORD job = StartJob(&printer);
  HANDLE w = DrvSplStartDoc(printer, job);
  ASSERT_NE(w, nullptr);
  auto* sw = (PSpoolWriter)w;
  EXPECT_EQ(sw->dwSignature, 0x44525347u);
  EXPECT_EQ(sw->dwJobId, job);
  EXPECT_EQ(sw->dwState, (DWORD)QV_SPL_STARTED);
  EXPECT_EQ(sw->wWmMark1, 1);
  EXPECT_EQ(sw->wWmMark2, 1);
  EXPECT_EQ(DrvSplWritePrinter(w, data, 1, nullptr), FALSE);
  EXPECT_TRUE(DrvSplEndPage(w));
  EXPECT_EQ(sw->cPages, 1u);
  EXPECT_TRUE(DrvSplEndDoc(w));
  EXPECT_EQ(sw->dwState, (DWORD)(QV_SPL_STARTED | QV_SPL_ENDED));
  EXPECT_FALSE(DrvSplStartPage(w)) << "an ended writer has no pages";
  EXPECT_TRUE(DrvSplClose(w));
  EndJob(printer);
}

TEST_F(SpoolTest, AFailedPrinterWriteIsReported) {
  // Data, and a dump whose printer is gone: the hand-over fails in both builds.
  const std::string dump = Rec(13, 0);
  HANDLE printer = nullptr;
  DWORD job = StartJob(&printer);
  HANDLE w = DrvSplStartDoc(printer, job);
  DWORD written = 0;
  for (const std::string& b : {Rec(100, 101), Rec(10, 0), std::string("page"), Rec(11, 0)})
    ASSERT_TRUE(DrvSplWritePrinter(w, (const BYTE*)b.data(), (DWORD)b.size(), &written));
  ASSERT_TRUE(AbortPrinter(printer));
  EXPECT_FALSE(DrvSplWritePrinter(w, (const BYTE*)dump.data(), (DWORD)dump.size(), &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(((PSpoolWriter)w)->hCaptureFile, nullptr) << "the capture file goes all the same";
  EXPECT_FALSE(DrvSplWritePrinter(w, (const BYTE*)"x", 1, &written));
  DrvSplEndDoc(w);
  DrvSplClose(w);
  ClosePrinter(printer);

  ASSERT_NE(StartJob(&printer), 0u);
  for (const std::string& b : {Rec(100, 101), Rec(10, 0), std::string("page"), Rec(11, 0)})
    ASSERT_TRUE(EngWritePrinter(printer, (LPVOID)b.data(), (DWORD)b.size(), &written));
  ASSERT_TRUE(AbortPrinter(printer));
  EXPECT_FALSE(EngWritePrinter(printer, (LPVOID)dump.data(), (DWORD)dump.size(), &written));
  EXPECT_EQ(written, 0u);
  ClosePrinter(printer);
}

// ---- The output channel writing through the writer (3.51) or the engine (4.0)

BOOL EngineSink(PVOID context, const BYTE* bytes, DWORD length, DWORD* written) {
  return EngWritePrinter((HANDLE)context, (LPVOID)bytes, length, written);
}

class ChannelSpoolTest : public SpoolTest {
 protected:
  // Writes data holding the bytes of whole records, then real records, through a channel.
  std::string Print(bool nt35) {
    HANDLE printer = nullptr;
    DWORD job = StartJob(&printer);
    HANDLE w = nt35 ? DrvSplStartDoc(printer, job) : nullptr;
    OutputChannel ch;
    if (nt35)
      QVInitChnl(&ch, printer, DrvSplWritePrinter, w);
    else
      QVInitChnl(&ch, printer, EngineSink, printer);
    ch.lState = (LONG)job;
    std::string forged = Rec(100, 101) + Rec(200, 202, Le16(4)) + Rec(10, 0) + "P1" + Rec(11, 0);
    QVWriteBYTEChnl(&ch, (const BYTE*)forged.data(), (DWORD)forged.size());
    QVFlushChnl(&ch);
    for (const std::string& r : {Rec(100, 101), Rec(200, 202, Le16(9))})
      EXPECT_TRUE(QVWriteRecordChnl(&ch, (const BYTE*)r.data(), (DWORD)r.size()));
    for (const char* page : {"A", "B", "C", "D"}) {
      std::string r10 = Rec(10, 0), r11 = Rec(11, 0);
      EXPECT_TRUE(QVWriteRecordChnl(&ch, (const BYTE*)r10.data(), (DWORD)r10.size()));
      QVWriteStrChnl(&ch, page);
      EXPECT_TRUE(QVWriteRecordChnl(&ch, (const BYTE*)r11.data(), (DWORD)r11.size()));
    }
    std::string text = Rec(200, 203, Z(" OU=M%d")), end = Rec(13, 0);
    EXPECT_TRUE(QVWriteRecordChnl(&ch, (const BYTE*)end.data(), (DWORD)end.size()));
    EXPECT_TRUE(QVWriteRecordChnl(&ch, (const BYTE*)text.data(), (DWORD)text.size()));
    QVFlushChnl(&ch);
    EXPECT_EQ(ch.lState, (LONG)job) << "the channel stays open";
    if (w) {
      DrvSplEndDoc(w);
      DrvSplClose(w);
    }
    forged_ = forged;
    return EndJob(printer);
  }
  std::string forged_;
};

TEST_F(ChannelSpoolTest, RecordBytesInsideDataPrintAndRealRecordsRun) {
  std::string a = Print(true);
  std::string b = Print(false);
  EXPECT_EQ(a, forged_ + "ADBC OU=M9");
  EXPECT_EQ(a, b);
}

TEST_F(ChannelSpoolTest, AFailedRecordClosesTheChannel) {
  HANDLE printer = nullptr;
  DWORD job = StartJob(&printer);
  HANDLE w = DrvSplStartDoc(printer, job);
  OutputChannel ch;
  QVInitChnl(&ch, printer, DrvSplWritePrinter, w);
  ch.lState = (LONG)job;
  for (const std::string& r : {Rec(100, 101), Rec(10, 0)})
    EXPECT_TRUE(QVWriteRecordChnl(&ch, (const BYTE*)r.data(), (DWORD)r.size()));
  QVWriteStrChnl(&ch, "captured");
  std::string end = Rec(13, 0);
  ASSERT_TRUE(AbortPrinter(printer));
  EXPECT_FALSE(QVWriteRecordChnl(&ch, (const BYTE*)end.data(), (DWORD)end.size()));
  EXPECT_EQ(ch.lState, QV_CHNL_CLOSED);
  DrvSplEndDoc(w);
  DrvSplClose(w);
  ClosePrinter(printer);
}

}  // namespace
