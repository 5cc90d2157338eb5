// Fixture for the spool side: a printer whose port is a file, and players that hand the same
// buffers to the NT 3.51 spool writer and to the NT 4.0 engine stream (the user-mode
// companion), each in a job of its own, and return what reached the port.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/outside/spoolcmd.h"
#include "platform/outside/umdrv.h"
#include "render/spool/spool.h"
#include "tests/support/fixture.h"

namespace spooltest {

inline std::string Le16(WORD v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }
inline std::string Le32(DWORD v) {
  return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF), (char)(v >> 24)};
}
// A record: "begin ", group, code, payload.
inline std::string Rec(DWORD group, DWORD code, std::string_view payload = {}) {
  return std::string("begin ", 6) + Le32(group) + Le32(code) + std::string(payload);
}
// A text payload with its NUL.
inline std::string Z(std::string_view s) { return std::string(s) + '\0'; }

// One step of a script: bytes handed over, or a page bracket of the 3.51 writer (the engine
// stream has none).
struct Step {
  enum Kind { kBytes, kStartPage, kEndPage } kind = kBytes;
  std::string bytes;
};
inline Step B(std::string s) { return Step{Step::kBytes, std::move(s)}; }
inline Step StartPage() { return Step{Step::kStartPage, {}}; }
inline Step EndPage() { return Step{Step::kEndPage, {}}; }
using Script = std::vector<Step>;

constexpr const char* kPort = "C:\\ports\\vrl.prn";

// A temporary file as a writer makes it (marked temporary), held by no job: what a job whose
// process is gone leaves behind. 1 when made.
inline bool LeaveTempFile(const std::string& windowsPath, const std::string& bytes) {
  HANDLE f = CreateFileA(windowsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = WriteFile(f, bytes.data(), (DWORD)bytes.size(), &put, nullptr) && put == bytes.size();
  CloseHandle(f);
  return ok;
}

class SpoolTest : public qvtest::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    ASSERT_TRUE(qvtest::InstallDriver());
    admin_ = qvtest::AddTestPrinter(u"VRL S", u"C:\\ports\\vrl.prn");
    ASSERT_NE(admin_, nullptr);
    ASSERT_TRUE(qvtest::InstallCompanion() && qvtest::NameCompanion(admin_));
    QvUmdrvClearCalls();
  }
  void TearDown() override {
    if (admin_) ClosePrinter(admin_);
    TempRootTest::TearDown();
  }

  // Opens a printer handle and starts a job; the job id.
  DWORD StartJob(HANDLE* printer) {
    *printer = qvtest::OpenForUse(u"VRL S");
    DOC_INFO_1W doc{qvtest::W(u"spool test"), nullptr, nullptr};
    return *printer ? StartDocPrinterW(*printer, 1, (LPBYTE)&doc) : 0;
  }
  // Ends the job; the bytes that reached the port.
  std::string EndJob(HANDLE printer) {
    EXPECT_TRUE(EndDocPrinter(printer));
    ClosePrinter(printer);
    return qvtest::ReadFile(qvtest::HostPath(kPort));
  }

  // Plays the script through a 3.51 spool writer; every hand-over must succeed.
  std::string Play35(const Script& script, DWORD* notDone = nullptr) {
    HANDLE printer = nullptr;
    DWORD job = StartJob(&printer);
    EXPECT_NE(job, 0u);
    HANDLE w = DrvSplStartDoc(printer, job);
    EXPECT_NE(w, nullptr);
    for (const Step& s : script) {
      if (s.kind == Step::kStartPage) {
        EXPECT_TRUE(DrvSplStartPage(w));
      } else if (s.kind == Step::kEndPage) {
        EXPECT_TRUE(DrvSplEndPage(w));
      } else {
        DWORD written = 0;
        EXPECT_TRUE(DrvSplWritePrinter(w, (const BYTE*)s.bytes.data(), (DWORD)s.bytes.size(), &written));
        EXPECT_EQ(written, s.bytes.size());
      }
    }
    if (notDone) *notDone = ((PSpoolWriter)w)->cNotDone;
    EXPECT_TRUE(DrvSplEndDoc(w));
    EXPECT_TRUE(DrvSplClose(w));
    return EndJob(printer);
  }

  // Plays the script's hand-overs through EngWritePrinter (the page brackets are not seen).
  std::string Play40(const Script& script) {
    HANDLE printer = nullptr;
    EXPECT_NE(StartJob(&printer), 0u);
    for (const Step& s : script) {
      if (s.kind != Step::kBytes) continue;
      DWORD written = 0;
      EXPECT_TRUE(EngWritePrinter(printer, (LPVOID)s.bytes.data(), (DWORD)s.bytes.size(), &written));
      EXPECT_EQ(written, s.bytes.size());
    }
    return EndJob(printer);
  }

  // Both builds; they must send the port the same bytes.
  std::string PlayBoth(const Script& script, DWORD* notDone = nullptr) {
    std::string a = Play35(script, notDone);
    std::string b = Play40(script);
    EXPECT_EQ(a, b) << "the companion and the 3.51 writer differ";
    return a;
  }

  // Records of the companion's log with the given result.
  static DWORD CompanionCalls(LONG result) {
    DWORD n = 0;
    for (DWORD i = 0; i < QvUmdrvCallCount(); ++i) {
      QVUMDRVCALL c{};
      if (QvUmdrvGetCall(i, &c) && c.result == result) ++n;
    }
    return n;
  }

  HANDLE admin_ = nullptr;
};

}  // namespace spooltest
