// The path entries over a PDEV whose channel writes into memory: a polyline of 100,000 points
// in text and in compact form, with printer path commands and as older polylines, and 10,000
// small paths (stroked triangles and filled rectangles).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "render/core/lineattr.h"
#include "render/core/path.h"
#include "render/core/pdev.h"

namespace {

// Channel write callback: it adds n to the size_t that context points at (Device::bytes) and
// reports all n bytes as written, so nothing is stored and the channel never sees a short write.
BOOL Discard(PVOID context, const BYTE*, DWORD n, DWORD* written) {
  *static_cast<size_t*>(context) += n;
  *written = n;
  return TRUE;
}

// Builds a PDEV in memory whose channel sends its output to Discard, counting the bytes in bytes;
// so.dhpdev points the SURFOBJ at the PDEV so the Drv entries reach it.
struct Device {
  PDEV* pdev = nullptr;
  SURFOBJ so{};
  size_t bytes = 0;
  // The page, resolution, flags and channel are all filled in before QVResetPrinterState receives
  // the PDEV.
  explicit Device(ULONG flags) {
    pdev = (PDEV*)QvSysAlloc(sizeof(PDEV));
    pdev->ulSignature = QV_PDEV_SIGNATURE;
    pdev->page.lPrintWidth = 4760;
    pdev->page.lPrintHeight = 6816;
    pdev->page.lResX = pdev->page.lResY = 600;
    pdev->page.lGrayLevels = 101;
    pdev->ulDevFlags = flags;
    pdev->rop.lScreenKind = 1;
    QVInitChnl(&pdev->chnl, nullptr, Discard, &bytes);
    pdev->chnl.lState = 1;
    QVResetPrinterState(pdev, TRUE, 0);
    so.dhpdev = (DHPDEV)pdev;
  }
  // The dash array is freed before the PDEV that holds it, and the PDEV goes back through
  // QvSysFree, which pairs with QvSysAlloc.
  ~Device() {
    QVFreeDashArray(&pdev->line);
    QvSysFree(pdev);
  }
};

// After the move there are points - 1 segments. x steps 16 FIX units per point and repeats every
// 4500 points, while y zigzags by 0, 48 or 96 and climbs by 1 every 50 points; for example, i =
// 4501 gives x = 176.
PATHOBJ* Polyline(int points) {
  PATHOBJ* ppo = EngCreatePath();
  PATHOBJ_bMoveTo(ppo, POINTFIX{160, 160});
  std::vector<POINTFIX> pts((size_t)points - 1);
  for (int i = 1; i < points; ++i) pts[(size_t)i - 1] = POINTFIX{(160 + (i % 4500) * 16), (160 + (i % 3) * 48 + i / 50)};
  PATHOBJ_bPolyLineTo(ppo, pts.data(), (ULONG)pts.size());
  return ppo;
}

// flags of the device; range(0) the path method.
void RunPolyline(benchmark::State& state, ULONG flags) {
  Device d(flags);
  d.pdev->page.wPathMethod = (WORD)state.range(0);
  PATHOBJ* ppo = Polyline(100000);
  BRUSHOBJ pen{};
  LINEATTRS la{};
  la.elWidth.l = 1;
  for (auto _ : state) {
    // bytes is reset before each stroke, and the flush below happens inside the timed loop, so the
    // counter holds one stroke's full output, including what was still buffered.
    d.bytes = 0;
    if (!DrvStrokePath(&d.so, ppo, nullptr, nullptr, &pen, nullptr, &la, 0x0D0D)) state.SkipWithError("stroke");
    QVFlushChnl(&d.pdev->chnl);
  }
  EngDeletePath(ppo);
  state.counters["bytes"] = (double)d.bytes;
  // An iteration-invariant rate of 100,000 per iteration, inverted, reports seconds per point
  // instead of points per second.
  state.counters["time_per_point"] =
      benchmark::Counter(100000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Polyline100k_PathText(benchmark::State& s) { RunPolyline(s, QV_DEV_NEWGEN | QV_DEV_PATHCMD); }
void BM_Polyline100k_PathCompact(benchmark::State& s) {
  RunPolyline(s, QV_DEV_NEWGEN | QV_DEV_PATHCMD | QV_DEV_COMPACT);
}
// The "Lines" runs leave out QV_DEV_PATHCMD; each flag set also runs with path method 0 and 1.
void BM_Polyline100k_LinesText(benchmark::State& s) { RunPolyline(s, QV_DEV_NEWGEN); }
void BM_Polyline100k_LinesCompact(benchmark::State& s) { RunPolyline(s, QV_DEV_NEWGEN | QV_DEV_COMPACT); }
BENCHMARK(BM_Polyline100k_PathText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polyline100k_PathCompact)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polyline100k_LinesText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polyline100k_LinesCompact)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 10,000 small paths: a stroked triangle and a filled rectangle in turn; range(0) compact.
void BM_SmallPaths10k(benchmark::State& state) {
  Device d(QV_DEV_NEWGEN | QV_DEV_PATHCMD | (state.range(0) ? (ULONG)QV_DEV_COMPACT : 0u));
  std::vector<PATHOBJ*> paths;
  for (int i = 0; i < 10000; ++i) {
    PATHOBJ* ppo = EngCreatePath();
    // The shapes sit on a 100 x 100 grid, 640 FIX apart across and 960 down; for example, i = 250
    // lands at x = 32000, y = 1920.
    const FIX x = (FIX)((i % 100) * 40 * 16), y = (FIX)((i / 100) * 60 * 16);
    PATHOBJ_bMoveTo(ppo, POINTFIX{x, y});
    POINTFIX pts[4] = {{x + 480, y}, {x + 480, y + 480}, {x, y + 480}, {x, y}};
    PATHOBJ_bPolyLineTo(ppo, pts, (i & 1) ? 4 : 2);
    PATHOBJ_bCloseFigure(ppo);
    paths.push_back(ppo);
  }
  BRUSHOBJ black{}, gray{};
  gray.iSolidColor = 0x808080;
  LINEATTRS la{};
  la.elWidth.l = 2;
  for (auto _ : state) {
    d.bytes = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
      BOOL ok = (i & 1) ? DrvFillPath(&d.so, paths[i], nullptr, &gray, nullptr, 0x0D0D, FP_ALTERNATEMODE)
                        : DrvStrokePath(&d.so, paths[i], nullptr, nullptr, &black, nullptr, &la, 0x0D0D);
      if (!ok) state.SkipWithError("path");
    }
    QVFlushChnl(&d.pdev->chnl);
  }
  for (PATHOBJ* p : paths) EngDeletePath(p);
  state.counters["bytes"] = (double)d.bytes;
  state.counters["time_per_path"] =
      benchmark::Counter(10000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SmallPaths10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
