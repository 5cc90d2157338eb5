// Support for the text tests: a page printed through the engine's road with text calls, the
// printer bytes of the text alone, and logical fonts.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/dctext.h"
#include "platform/engine/dcdraw.h"
#include "render/core/pdev.h"
#include "tests/render/entry/entry_support.h"
#include "tests/render/fonts/font_support.h"
#include "tests/support/bytestream.h"

namespace qvtest {

inline LOGFONTW Face(const char16_t* name, LONG em, LONG escapement = 0, LONG weight = FW_NORMAL,
                     bool italic = false) {
  LOGFONTW lf{};
  lf.lfHeight = -em;
  lf.lfEscapement = escapement;
  lf.lfWeight = weight;
  lf.lfItalic = italic ? 1 : 0;
  for (size_t i = 0; name[i] && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = name[i];
  return lf;
}

// The bytes a drawing adds to the channel: the page's output is captured around it.
struct Capture {
  std::string bytes;
  static BOOL Sink(PVOID context, const BYTE* b, DWORD n, DWORD* written) {
    auto* c = (Capture*)context;
    c->bytes.append((const char*)b, n);
    *written = n;
    return TRUE;
  }
};

class TextTest : public ModelPrinterTest {
 protected:
  void TearDown() override {
    if (dc_) QvEngDeleteDC(dc_);
    dc_ = nullptr;
    QvEngSetTextBatchLimit(0);
    ModelPrinterTest::TearDown();
  }
  // A page open on a printer of the model (its own device mode, or dm).
  void OpenPage(int model, const Devmode* dm = nullptr) {
    if (path_.empty()) Install(model);
    dc_ = Open(dm);
    ASSERT_NE(dc_, nullptr) << QvEngLastFailure();
    pdev_ = (PDEV*)QvEngPdev(dc_);
    ASSERT_TRUE(QvEngStartDoc(dc_, u"text", nullptr));
    ASSERT_TRUE(QvEngStartPage(dc_));
  }
  // What draw sends to the printer, as parsed items; the channel is flushed on both sides.
  std::vector<qvstream::Item> Sent(const std::function<void()>& draw) {
    OutputChannel& ch = pdev_->chnl;
    QVFlushChnl(&ch);
    PFN_QVCHNLSINK sink = ch.pfnSink;
    PVOID context = ch.pvSinkContext;
    Capture cap;
    QVSetChnlSink(&ch, &Capture::Sink, &cap);
    draw();
    QVFlushChnl(&ch);
    QVSetChnlSink(&ch, sink, context);
    last_ = cap.bytes;
    return qvstream::Parse(cap.bytes);
  }
  // One text call's items.
  std::vector<qvstream::Item> Text(const LOGFONTW& lf, LONG x, LONG y, const std::u16string& s, bool opaque = false,
                                   CLIPOBJ* pco = nullptr, BOOL* ok = nullptr) {
    return Sent([&] {
      BOOL r = QvEngTextOut(dc_, &lf, x, y, s.data(), (ULONG)s.size(), 0x000000, opaque, 0xFFFFFF, pco);
      if (ok) *ok = r;
      else EXPECT_TRUE(r) << QvEngLastFailure();
    });
  }
  void EndDoc() {
    ASSERT_TRUE(QvEngEndPage(dc_));
    ASSERT_TRUE(QvEngEndDoc(dc_));
  }
  // The device font index of a face as the engine finds it: the first of its family with the
  // weight and slant asked, else the first of the family.
  ULONG FontIndex(const char16_t* family, bool bold = false, bool italic = false) {
    ULONG first = 0;
    for (ULONG k = 1; k <= QvEngDevInfo(dc_)->cFonts; ++k) {
      const IFIMETRICS* ifi = QvEngQueryFont(dc_, k);
      auto* name = (const char16_t*)((const BYTE*)ifi + ifi->dpwszFamilyName);
      if (std::u16string(name) != family) continue;
      if (!first) first = k;
      if ((ifi->usWinWeight >= 600) == bold && ((ifi->fsSelection & 1) != 0) == italic) return k;
    }
    return first;
  }

  QvDC* dc_ = nullptr;
  PDEV* pdev_ = nullptr;
  std::string last_;
};

// "name p1;p2" of the commands, raw runs as "'text'".
inline std::vector<std::string> Lines(const std::vector<qvstream::Item>& items) {
  std::vector<std::string> v;
  for (const auto& it : items) {
    if (it.kind == qvstream::ItemKind::Command) {
      std::string p;
      for (size_t k = 0; k < it.params.size(); ++k) p += (k ? ";" : "") + it.params[k];
      v.push_back(it.name + (p.empty() ? "" : " " + p));
    } else if (it.kind == qvstream::ItemKind::Raw) {
      v.push_back("'" + it.data + "'");
    } else if (it.kind == qvstream::ItemKind::Compact) {
      std::string p;
      for (size_t k = 0; k < it.values.size(); ++k) p += (k ? ";" : "") + std::to_string(it.values[k]);
      v.push_back("compact " + it.name + " " + p);
    }
  }
  return v;
}

inline size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

inline bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

inline std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

}  // namespace qvtest
