// Support for the document tests: a printer of a model with the real DLLs, documents played
// through the engine's road, and the printer bytes they give.
#pragma once
#include <string>
#include <vector>

#include "platform/outside/umdrv.h"
#include "render/core/pdev.h"
#include "tests/render/entry/entry_support.h"
#include "tests/support/bytestream.h"

namespace qvtest {

struct JobResult {
  bool ok = false;
  std::string failure;
  std::string bytes;  // what the printer receives (the job's spool file)
};

// A device mode change before a page.
struct Reset {
  int page;  // 1-based: the reset comes before this page
  const struct Devmode* dm;
};

// This build's driver folder of the form-overlay DLL and its forms ("\2" for NT 4.0), with
// no last backslash.
inline std::string BuildDriverDirectory() { return DriverDirectory() + (kBuild == 2 ? "\\2" : ""); }

class JobTest : public ModelPrinterTest {
 protected:
  void SetUp() override {
    ModelPrinterTest::SetUp();
    QvUmdrvClearCalls();
  }
  // Prints `pages` blank pages with the device mode (NULL: the printer's own), with resets.
  JobResult Print(const Devmode* dm, int pages, const std::vector<Reset>& resets = {}) {
    JobResult r;
    QvDC* dc = Open(dm);
    if (!dc) {
      r.failure = "CreateDC failed at stage " + std::to_string(QvEngLastFailure());
      return r;
    }
    bool ok = QvEngStartDoc(dc, u"job", nullptr);
    for (int i = 1; ok && i <= pages; ++i) {
      for (const Reset& z : resets)
        if (z.page == i && ok) ok = QvEngResetDC(dc, &z.dm->dm);
      ok = ok && QvEngStartPage(dc) && QvEngEndPage(dc);
    }
    ok = ok && QvEngEndDoc(dc);
    if (!ok) r.failure = "the document failed at stage " + std::to_string(QvEngLastFailure()) + ": " + QvPlatformLastMessage();
    QvEngDeleteDC(dc);
    r.ok = ok;
    if (ok) r.bytes = ReadFile(QvPlatformLastJobFile());
    return r;
  }
  // The records the NT 4.0 build's companion executed, as "group/code".
  static std::vector<std::string> CompanionRecords() {
    std::vector<std::string> v;
    for (DWORD i = 0; i < QvUmdrvCallCount(); ++i) {
      QVUMDRVCALL c{};
      QvUmdrvGetCall(i, &c);
      v.push_back(std::to_string(c.group) + "/" + std::to_string(c.code));
    }
    return v;
  }
  // The printer's working device mode in raster mode, with a change applied and validated.
  template <class F>
  Devmode RasterWith(F change) {
    return Make([&](Devmode& d) {
      d.priv()->wGraphicsFlags |= 0x2;
      change(d);
    });
  }
};

// Counts of a parsed stream.
inline size_t CountRaw(const std::vector<qvstream::Item>& items, const std::string& bytes) {
  size_t n = 0;
  for (const auto& it : items)
    if (it.kind == qvstream::ItemKind::Raw && it.data == bytes) ++n;
  return n;
}
// Commands of a name, or of a name with exactly these parameters ("1" for "coO 1").
inline size_t CountCommand(const std::vector<qvstream::Item>& items, const std::string& name,
                           const std::string* params = nullptr) {
  size_t n = 0;
  for (const auto& it : items) {
    if (it.kind != qvstream::ItemKind::Command || it.name != name) continue;
    std::string p;
    for (size_t k = 0; k < it.params.size(); ++k) p += (k ? ";" : "") + it.params[k];
    if (!params || p == *params) ++n;
  }
  return n;
}
// The dump of a stream as lines.
inline std::vector<std::string> DumpLines(const std::string& bytes) {
  std::vector<std::string> out;
  std::string d = qvstream::Dump(bytes);
  size_t k = 0;
  while (k < d.size()) {
    size_t e = d.find('\n', k);
    out.push_back(d.substr(k, e - k));
    k = e + 1;
  }
  return out;
}

}  // namespace qvtest
