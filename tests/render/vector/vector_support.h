// A PDEV of a 600 dpi A4 page made in the test, its channel open on a memory sink, and paths
// made from dot coordinates, for the vector-output tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/core/cmdtemplates.h"
#include "render/core/compact.h"
#include "render/core/lineattr.h"
#include "render/core/patfill.h"
#include "render/core/path.h"
#include "render/core/pdev.h"
#include "tests/render/vector/geomdecode.h"

namespace qvvec {

inline BOOL SinkWrite(PVOID context, const BYTE* bytes, DWORD n, DWORD* written) {
  static_cast<std::string*>(context)->append((const char*)bytes, n);
  *written = n;
  return TRUE;
}

// A sink that fails from a given number of calls on.
struct FailingSink {
  int left = 0;
  std::string taken;
};
inline BOOL FailingWrite(PVOID context, const BYTE* bytes, DWORD n, DWORD* written) {
  auto* s = static_cast<FailingSink*>(context);
  if (s->left-- <= 0) return FALSE;
  s->taken.append((const char*)bytes, n);
  *written = n;
  return TRUE;
}

class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pdev_ = (PDEV*)QvSysAlloc(sizeof(PDEV));
    ASSERT_NE(pdev_, nullptr);
    pdev_->ulSignature = QV_PDEV_SIGNATURE;
    PageSettings& ps = pdev_->page;
    ps.lPrintWidth = 4760;
    ps.lPrintHeight = 6816;
    ps.lResX = ps.lResY = 600;
    ps.lGrayLevels = 101;
    ps.lHalftoneClass = 6;
    pdev_->ulDevFlags = QV_DEV_NEWGEN | QV_DEV_PATHCMD;
    pdev_->rop.lScreenKind = 1;
    pdev_->rop.lDensityKind = 3;
    QVInitChnl(&pdev_->chnl, nullptr, SinkWrite, &out_);
    pdev_->chnl.lState = 1;
    QVResetPrinterState(pdev_, TRUE, 0);
    pdev_->state.lScreenMode = 2;
    so_ = SURFOBJ{};
    so_.dhpdev = (DHPDEV)pdev_;
  }
  void TearDown() override {
    if (pdev_) {
      QVFreeDashArray(&pdev_->line);
      QvSysFree(pdev_);
    }
  }
  // What the channel took since the last call.
  std::string Out() {
    QVFlushChnl(&pdev_->chnl);
    std::string s;
    s.swap(out_);
    return s;
  }
  void Flags(ULONG set, ULONG clear = 0) { pdev_->ulDevFlags = (pdev_->ulDevFlags | set) & ~clear; }

  PDEV* pdev_ = nullptr;
  SURFOBJ so_{};
  std::string out_;
};

// Text commands of a stream as "name params", compact items as "#name values".
inline std::vector<std::string> Listing(std::string_view stream) {
  std::vector<std::string> out;
  for (const Cmd& c : Commands(stream)) {
    std::string s = (c.compact ? "#" : "") + c.name;
    for (size_t i = 0; i < c.nums.size(); ++i) s += (i ? ";" : " ") + std::to_string(c.nums[i]);
    out.push_back(s);
  }
  return out;
}

inline int Count(const std::vector<std::string>& listing, const std::string& name) {
  int n = 0;
  for (const std::string& s : listing) {
    std::string head = s.substr(0, s.find(' '));
    if (head == name || head == "#" + name) ++n;
  }
  return n;
}

}  // namespace qvvec
