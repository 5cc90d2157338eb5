// The engine's raster code over a 600 dpi A4 page of 1 bit per pixel (4961 x 7016 dots),
// beside memcpy of the same page: fills, aligned and shifted copies, a raster operation of
// pattern and source, a masked ROP4, the halftone of a gray page, and the plain pixel code
// over a band of the page for comparison. Bytes per second are page bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/engine/image.h"

namespace {

constexpr LONG kW = 4961, kH = 7016;

struct Page {
  HBITMAP h = nullptr;
  SURFOBJ* so = nullptr;
  Page(LONG w, LONG hgt, ULONG format, uint32_t seed) {
    h = EngCreateBitmap(SIZEL{w, hgt}, 0, format, BMF_TOPDOWN, nullptr);
    so = EngLockSurface((HSURF)h);
    std::mt19937 rng(seed);
    // Text-like content: runs of ink on white.
    BYTE* bits = (BYTE*)so->pvBits;
    for (ULONG i = 0; i < so->cjBits; ++i) bits[i] = (rng() % 8) ? 0xFF : (BYTE)rng();
  }
  ~Page() {
    EngUnlockSurface(so);
    EngDeleteSurface((HSURF)h);
  }
  size_t Bytes() const { return so->cjBits; }
};

struct Plain {
  explicit Plain(bool on) { QvEngSetRasterPlain(on ? TRUE : FALSE); }
  ~Plain() { QvEngSetRasterPlain(FALSE); }
};

void BM_PageMemcpy(benchmark::State& state) {
  Page src(kW, kH, BMF_1BPP, 1), dst(kW, kH, BMF_1BPP, 2);
  for (auto _ : state) {
    std::memcpy(dst.so->pvBits, src.so->pvBits, src.Bytes());
    benchmark::DoNotOptimize(dst.so->pvBits);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)src.Bytes());
}
BENCHMARK(BM_PageMemcpy)->Unit(benchmark::kMillisecond);

// A ROP4 over the page (or a band of it) with a source at a dot offset, a brush and a mask.
void Blt(benchmark::State& state, ROP4 rop4, LONG dx, bool brush, bool mask, bool plain, LONG rows) {
  Page src(kW, kH, BMF_1BPP, 3), dst(kW, kH, BMF_1BPP, 4), msk(kW, kH, BMF_1BPP, 5);
  QvEngBrush hatch = {QV_BRUSH_HATCH, 0x000000, HS_DIAGCROSS, 0xFFFFFF, nullptr};
  BRUSHOBJ* pbo = brush ? QvEngCreateBrush(&hatch, dst.so) : nullptr;
  RECTL r = {dx, 0, kW, rows};
  POINTL sp = {0, 0}, mp = {0, 0}, org = {0, 0};
  Plain p(plain);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        EngBitBlt(dst.so, src.so, mask ? msk.so : nullptr, nullptr, nullptr, &r, &sp, &mp, pbo, &org, rop4));
  if (pbo) QvEngDeleteBrush(pbo);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)((kW + 31) / 32 * 4) * rows);
}

void BM_FillBlack(benchmark::State& s) { Blt(s, 0x0000, 0, false, false, false, kH); }
void BM_PatCopyHatch(benchmark::State& s) { Blt(s, 0xF0F0, 0, true, false, false, kH); }
void BM_SrcCopyAligned(benchmark::State& s) { Blt(s, 0xCCCC, 0, false, false, false, kH); }
void BM_SrcCopyShifted(benchmark::State& s) { Blt(s, 0xCCCC, 3, false, false, false, kH); }
void BM_SrcInvertShifted(benchmark::State& s) { Blt(s, 0x6666, 5, false, false, false, kH); }
void BM_PatSrcB8Shifted(benchmark::State& s) { Blt(s, 0xB8B8, 1, true, false, false, kH); }
void BM_MaskedCopyCCAA(benchmark::State& s) { Blt(s, 0xCCAA, 2, false, true, false, kH); }
// The same over a sixteenth of the page, fast and plain.
void BM_PatSrcB8BandFast(benchmark::State& s) { Blt(s, 0xB8B8, 1, true, false, false, kH / 16); }
void BM_PatSrcB8BandPlain(benchmark::State& s) { Blt(s, 0xB8B8, 1, true, false, true, kH / 16); }
void BM_MaskedBandFast(benchmark::State& s) { Blt(s, 0xCCAA, 2, false, true, false, kH / 16); }
void BM_MaskedBandPlain(benchmark::State& s) { Blt(s, 0xCCAA, 2, false, true, true, kH / 16); }
BENCHMARK(BM_FillBlack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatCopyHatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrcCopyAligned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrcCopyShifted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrcInvertShifted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatSrcB8Shifted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedCopyCCAA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatSrcB8BandFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatSrcB8BandPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedBandFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedBandPlain)->Unit(benchmark::kMillisecond);

// A gray page halftoned onto the 1-bit page at its size; bytes are the 1-bit page's.
void BM_HalftoneGrayPage(benchmark::State& state) {
  std::vector<BYTE> px((size_t)kW * 64);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (BYTE)(i * 7);
  HBITMAP gray = QvEngCreateImage(kW, 64, 8, px.data(), kW);
  SURFOBJ* g = EngLockSurface((HSURF)gray);
  Page dst(kW, kH, BMF_1BPP, 6);
  XLATEOBJ* x = QvEngCreateSurfaceXlate(g, dst.so);
  RECTL d = {0, 0, kW, kH}, s = {0, 0, kW, 64};
  POINTL zero = {0, 0};
  for (auto _ : state)
    benchmark::DoNotOptimize(EngStretchBlt(dst.so, g, nullptr, nullptr, x, nullptr, &zero, &d, &s, nullptr, HALFTONE));
  QvEngDeleteXlate(x);
  EngUnlockSurface(g);
  EngDeleteSurface((HSURF)gray);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)dst.Bytes());
}
BENCHMARK(BM_HalftoneGrayPage)->Unit(benchmark::kMillisecond);

}  // namespace
