// A PDEV of a 600 dpi A4 page made in the test, its channel open on a memory sink, and paths
// made from dot coordinates, for the vector-output tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "render/core/cmdtemplates.h"
#include "render/core/compact.h"
#include "render/core/lineattr.h"
#include "render/core/patfill.h"
#include "render/core/path.h"
#include "render/core/pdev.h"
#include "tests/support/bytestream.h"

namespace qvvec {

using Figure = qvstream::Figure;
using Pt = qvstream::Point;

// One vector command as a name and numbers, whatever its form.
struct Cmd {
  std::string name;  // "lnpG", "lG", "caE" ...
  std::vector<int32_t> nums;
  bool compact = false;
};

// The stream's items, compact commands named as the driver registers them.
inline std::vector<qvstream::Item> Items(std::string_view stream) {
  static const std::vector<std::string> kCompactNames = {"bG",   "lG",   "pG",   "eG",   "rG",   "bgpG", "enpG",
                                                         "mvpG", "lnpG", "bzpG", "clpG", "capG", "drpG"};
  std::vector<qvstream::Item> items = qvstream::Parse(stream);
  qvstream::NameCompact(items, kCompactNames);
  return items;
}

inline std::vector<Cmd> Commands(std::string_view stream) {
  std::vector<Cmd> out;
  for (const qvstream::Item& it : Items(stream)) {
    Cmd c;
    if (it.kind == qvstream::ItemKind::Command) {
      c.name = it.name;
      for (const std::string& p : it.params) c.nums.push_back((int32_t)std::strtol(p.c_str(), nullptr, 10));
    } else if (it.kind == qvstream::ItemKind::Compact) {
      if (it.command <= 0 || it.command > 13) continue;
      c.name = it.name;
      c.nums = it.values;
      c.compact = true;
    } else {
      continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// The figures of a stream as the stream decoder rebuilds them, with the draw commands, the
// counts of compact items and of text vector commands, and the first fault found.
struct Decoded {
  std::vector<Figure> figures;
  std::vector<std::string> draws;  // "drpG 1;2", "capG 0;2", "lG", "pG", "bG"
  int compactItems = 0;
  int textVectorCommands = 0;
  std::string error;  // empty when every vector command was understood
};

// strokeForm: a mixed figure command is in stroke form (one figure, "1;closed;1"), else in fill
// form ("figures;1;1").
inline Decoded Decode(std::string_view stream, bool strokeForm) {
  Decoded d;
  qvstream::Geometry g = qvstream::DecodeGeometry(Items(stream));
  for (const qvstream::Drawing& dr : g.drawings)
    if (!dr.kept) d.figures.insert(d.figures.end(), dr.figures.begin(), dr.figures.end());
  if (!g.errors.empty()) d.error = g.errors[0];
  auto fail = [&d](const std::string& why) {
    if (d.error.empty()) d.error = why;
  };
  for (const Cmd& c : Commands(stream)) {
    if (c.compact) ++d.compactItems;
    const std::string& n = c.name;
    const std::vector<int32_t>& v = c.nums;
    if (n == "mvpG" && (v.size() != 3 || v[0] != 0)) fail("mvpG numbers");
    if (n == "bG") {
      bool head = v.size() >= 3 && v[2] == 1 && (strokeForm ? v[0] == 1 : v[1] == 1);
      if (!head) fail(strokeForm ? "bG: stroke form header" : "bG: fill form header");
    }
    if (n == "drpG" || n == "capG") {
      std::string s = n + " ";
      for (size_t i = 0; i < v.size(); ++i) s += (i ? ";" : "") + std::to_string(v[i]);
      d.draws.push_back(s);
    } else if (n == "lG" || n == "pG" || n == "bG") {
      d.draws.push_back(n);
    } else if (n != "bgpG" && n != "mvpG" && n != "lnpG" && n != "bzpG" && n != "clpG" && n != "enpG" &&
               n != "sarG") {
      continue;
    }
    if (!c.compact && n != "sarG") ++d.textVectorCommands;
  }
  return d;
}

inline std::string ToString(const std::vector<Figure>& figs) { return qvstream::DumpFigures(figs); }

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
