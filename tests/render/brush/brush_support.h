// A PDEV of a real printer's settings whose channel writes into memory, and a device surface of it,
// for the brush and gray-image tests.
#pragma once
#include <string>
#include <vector>

#include "render/core/pdev.h"
#include "tests/render/entry/entry_support.h"
#include "tests/support/bytestream.h"

namespace qvtest {

struct MemorySink {
  std::string bytes;
};
inline BOOL MemorySinkWrite(PVOID context, const BYTE* bytes, DWORD n, DWORD* written) {
  static_cast<MemorySink*>(context)->bytes.append((const char*)bytes, n);
  *written = n;
  return TRUE;
}

class DriverPdevTest : public ModelPrinterTest {
 protected:
  // A PDEV of model 1's working device mode, in vector mode, its channel open on the sink; the
  // command generation, gray-image mode and resolution as given.
  void Make(bool newGeneration, bool grayImage, LONG resolution) {
    Install(1);
    Devmode d = ModelPrinterTest::Make([](Devmode&) {});
    pdev_ = (PDEV*)QvSysAlloc(sizeof(PDEV));
    ASSERT_NE(pdev_, nullptr);
    pdev_->ulSignature = QV_PDEV_SIGNATURE;
    pdev_->hModule = QvTestResourceModule();
    ASSERT_TRUE(QVSetPDevice(printer_, pdev_, settings_.pModel, settings_.dwModelSize, &settings_.property, &d.dm,
                             settings_.pForms, settings_.pPaper));
    ASSERT_TRUE(QVAdjustPDevice(printer_, pdev_, settings_.pModel, settings_.dwModelSize, &settings_.property, &d.dm,
                                settings_.pForms, settings_.pPaper));
    QVSetChnlSink(&pdev_->chnl, MemorySinkWrite, &sink_);
    pdev_->chnl.lState = 1;
    pdev_->ulDevFlags &= ~(ULONG)(QV_DEV_RASTER | QV_DEV_NEWGEN | QV_DEV_GRAYIMAGE | QV_DEV_COMPACT);
    if (newGeneration) pdev_->ulDevFlags |= QV_DEV_NEWGEN;
    if (grayImage) pdev_->ulDevFlags |= QV_DEV_GRAYIMAGE;
    pdev_->ulPrinterHalftone = 0;
    pdev_->page.lResX = pdev_->page.lResY = resolution;
    QVResetPrinterState(pdev_, TRUE, 0);
    surface_ = SURFOBJ{};
    surface_.dhpdev = (DHPDEV)pdev_;
    surface_.sizlBitmap = SIZEL{pdev_->page.lPrintWidth, pdev_->page.lPrintHeight};
    surface_.iBitmapFormat = BMF_24BPP;
    surface_.iType = STYPE_DEVICE;
    pdev_->psoCurrent = &surface_;
  }
  void TearDown() override {
    if (pdev_) {
      QVFreeTTCache(&pdev_->ttc);
      QVFreeDashArray(&pdev_->line);
      QvSysFree(pdev_);
      pdev_ = nullptr;
    }
    ModelPrinterTest::TearDown();
  }
  // What the driver sent since the last call.
  std::string Out() {
    QVFlushChnl(&pdev_->chnl);
    std::string s;
    s.swap(sink_.bytes);
    return s;
  }
  std::vector<std::string> Commands() { return qvstream::Commands(qvstream::Parse(Out())); }
  PDEV* pdev_ = nullptr;
  SURFOBJ surface_{};
  MemorySink sink_;
};

}  // namespace qvtest
