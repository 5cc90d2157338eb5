// Pages of a page script printed through the graphics DLL of the build under test in a chosen
// mode and painted from the printer stream by the raster interpreter.
#pragma once
#include <fstream>

#include "host/playback.h"
#include "host/script.h"
#include "render/core/pdev.h"
#include "tests/render/entry/entry_support.h"
#include "tests/support/hostrun.h"
#include "tests/support/rasterpage.h"

namespace qvtest {

struct Mode {
  const char* name;
  WORD flags;      // graphics flags set: 0x1 compression, 0x2 raster, 0x20 gray images, 0x40 printer paths
  int newGen;      // 1 the new command generation, 0 the old, -1 the model's own
  int resolution;  // dots per inch (300 or 600), 0 the device mode's own
};

class ModePrintTest : public ModelPrinterTest {
 protected:
  void SetUp() override {
    ModelPrinterTest::SetUp();
    dir_ = PrivateDir("modes");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    RemoveDir(dir_);
    ModelPrinterTest::TearDown();
  }

  // A 2x2 image dot.pbm for the pattern transfers, and pattern brushes p<side>.pbm.
  void WritePictures(std::initializer_list<int> sides) {
    std::ofstream(dir_ + "/dot.pbm") << "P1\n2 2\n10\n01\n";
    for (int side : sides) {
      std::ofstream f(dir_ + "/p" + std::to_string(side) + ".pbm");
      f << "P1\n" << side << " " << side << "\n";
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) f << ((x * 3 + y * 2) % side < side / 2 ? '1' : '0');
        f << "\n";
      }
    }
  }

  // The first page of the script as printed in the mode, painted (when page is given), and its
  // stream when asked for; with pages given, every page of the script is printed and painted
  // into it. "" or the reason of the failure.
  std::string Print(const std::string& text, const Mode& m, PrintedPage* page, std::string* stream = nullptr,
                    std::vector<PrintedPage>* pages = nullptr) {
    host::Script script;
    std::string error;
    if (!host::ParseScript(text, dir_, script, error)) return error;
    Devmode d = Make([&](Devmode& dm) {
      WORD& f = dm.priv()->wGraphicsFlags;
      f = (WORD)((f & ~0x63) | m.flags);
      if (m.resolution) {
        dm.dm.dmPrintQuality = m.resolution == 300 ? -3 : -4;
        dm.dm.dmYResolution = (short)m.resolution;
        dm.dm.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
      }
    });
    QvDC* dc = Open(&d);
    if (!dc) return "no device context";
    PDEV* pdev = (PDEV*)QvEngPdev(dc);
    if (m.newGen >= 0)
      pdev->ulDevFlags = m.newGen ? pdev->ulDevFlags | QV_DEV_NEWGEN : pdev->ulDevFlags & ~QV_DEV_NEWGEN;
    const LONG w = pdev->page.lPrintWidth, h = pdev->page.lPrintHeight;
    bool ok = QvEngStartDoc(dc, u"modes", nullptr) && QvEngStartPage(dc);
    const size_t played = pages ? script.pages.size() : 1;
    {
      host::Playback play(dc);
      for (size_t i = 0; i < played; ++i) {
        if (i) ok = ok && QvEngEndPage(dc) && QvEngStartPage(dc);
        for (const host::ScriptCall& c : script.pages[i].calls)
          if (ok && !play.Play(c, error)) ok = false;
      }
    }
    ok = QvEngEndPage(dc) && QvEngEndDoc(dc) && ok;
    QvEngDeleteDC(dc);
    if (!ok) return error.empty() ? "the document failed" : error;
    const std::string bytes = ReadFile(QvPlatformLastJobFile());
    if (page) *page = PaintStream(bytes, w, h);
    if (stream) *stream = bytes;
    if (pages) {
      pages->clear();
      for (size_t i = 0; i < played; ++i) pages->push_back(PaintStream(bytes, w, h, (int)i));
    }
    return "";
  }
  std::string dir_;
};

}  // namespace qvtest
