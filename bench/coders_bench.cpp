// The image coders over a 600 dpi A4 page, beside memcpy of the same page. Counters: "raw" and
// "coded" bytes per page and their ratio. The _plain runs use the plain byte loops.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "render/core/imagecode.h"
#include "tests/support/imagegen.h"

namespace {

using qvtest::Gray;
using qvtest::Ink;

// A4 at 600 dpi: 4960 x 7016 pixels.
constexpr WORD kWidth = 4960;
constexpr WORD kRows = 7016;
// A row is 4960 / 8 = 620 bytes with no spare bits, because 4960 is a multiple of 8; every coder
// below is given this stride, the width in pixels and 7016 rows.
constexpr DWORD kRowBytes = kWidth / 8;

// Each ink's page is built on its first request and kept in a function-local static map, so
// building stays out of the timed loops and later benchmarks reuse it; the returned reference
// stays valid because inserting into a std::map never moves existing entries.
const qvtest::BitImage& Page(Ink ink) {
  static std::map<Ink, qvtest::BitImage> pages;
  auto it = pages.find(ink);
  if (it == pages.end()) it = pages.emplace(ink, qvtest::MakeBitImage(ink, kRowBytes, kRows, 1)).first;
  return it->second;
}

// The page in the engine's polarity (white = 1), as the inked box reads it.
const qvtest::BitImage& EnginePage(Ink ink) {
  // A second cache of its own: it copies the page from Page(ink), inverts every byte of the copy
  // and stores the copy, so the page that Page() hands the other coders keeps its polarity.
  static std::map<Ink, qvtest::BitImage> pages;
  auto it = pages.find(ink);
  if (it == pages.end()) {
    qvtest::BitImage im = Page(ink);
    for (auto& b : im.mem) b = (uint8_t)~b;
    it = pages.emplace(ink, std::move(im)).first;
  }
  return it->second;
}

// Gray pages are cached the same way, one per kind, built once per process at kWidth by kRows.
const qvtest::GrayImage& GrayPage(Gray kind) {
  static std::map<Gray, qvtest::GrayImage> pages;
  auto it = pages.find(kind);
  if (it == pages.end()) it = pages.emplace(kind, qvtest::MakeGrayImage(kind, kWidth, kRows, 128)).first;
  return it->second;
}

// With --benchmark_repetitions, the fastest run beside the mean (the machine may be busy).
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Bytes per second come from the raw page size times the iterations; "ratio" is coded / raw, so
// the memcpy runs report 1.0 and the inked box, which reports 0 coded bytes, reports 0.
void Counters(benchmark::State& state, size_t raw, size_t coded) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)raw);
  state.counters["raw"] = (double)raw;
  state.counters["coded"] = (double)coded;
  state.counters["ratio"] = (double)coded / (double)raw;
}

// DoNotOptimize and ClobberMemory make the compiler treat the copy's destination as read, so the
// memcpy cannot be removed or merged across iterations.
void BM_memcpy_page(benchmark::State& state) {
  const auto& page = Page(Ink::Random);
  std::vector<uint8_t> out(page.mem.size());
  for (auto _ : state) {
    std::memcpy(out.data(), page.mem.data(), page.mem.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Counters(state, page.mem.size(), page.mem.size());
}
BENCHMARK(BM_memcpy_page)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

// The order sets the numbers passed as range(0) in the benchmark arguments, so the values must
// stay in step with the switches in Code and Worst.
enum Coder { kRunLength, kMode4, kMode5, kBox };

// Runs one coder over the whole page and returns its output size in bytes; sink is null for a
// measuring pass. The inked box has no output, so its right edge is returned only to give
// DoNotOptimize a result that depends on the work.
DWORD Code(int coder, QVIMAGESINK* sink, const qvtest::BitImage& page, BOOL write) {
  const BYTE* bits = page.mem.data();
  switch (coder) {
    case kRunLength: return QVCompImage(sink, bits, 0, kRowBytes, kWidth, kRows, write, nullptr);
    case kMode4: return QVRasterCompImage(sink, bits, 0, kRowBytes, kWidth, kRows, write);
    case kMode5: return QVRasterCompImage5(sink, bits, 0, kRowBytes, kWidth, kRows, write);
    default: {
      RECTL box;
      QVCalcRealBodyImage(bits, kRowBytes, kWidth, kRows, &box);
      return (DWORD)box.right;
    }
  }
}

// The worst-case output size sizes the area that each writing pass fills; the inked box gets 0 and
// so a zero-length area, which is harmless because Code never hands it the sink.
DWORD Worst(int coder) {
  switch (coder) {
    case kRunLength: return QVCompImageWorst(kWidth, kRows);
    case kMode4: return QVRasterCompImageWorst(kWidth, kRows);
    case kMode5: return QVRasterComp5ImageWorst(kWidth, kRows);
  }
  return 0;
}

// args: coder, ink, write (1) or measure (0), plain loops (1)
void BM_coder(benchmark::State& state) {
  const int coder = (int)state.range(0);
  // The inked box reads the inverted page (white = 1), and the other coders read the page as
  // generated.
  const auto& page = coder == kBox ? EnginePage((Ink)state.range(1)) : Page((Ink)state.range(1));
  const BOOL write = (BOOL)state.range(2);
  QVSetPlainCoders((BOOL)state.range(3));
  std::vector<uint8_t> area(Worst(coder));
  DWORD size = 0;
  for (auto _ : state) {
    // The sink is initialised again on each pass, so every pass writes from the start of the same
    // area instead of running past its end.
    QVIMAGESINK sink;
    QVInitAreaSink(&sink, area.data(), (DWORD)area.size());
    size = Code(coder, write ? &sink : nullptr, page, write);
    benchmark::DoNotOptimize(size);
  }
  QVSetPlainCoders(0);
  Counters(state, page.mem.size(), coder == kBox ? 0 : size);
}

// Each coder gets 4 inks x 2 loop kinds = 8 runs; write is 1 for every coder except the box, which
// only measures.
void CoderArgs(benchmark::internal::Benchmark* b, int coder) {
  for (Ink ink : {Ink::Blank, Ink::Text, Ink::Halftone, Ink::Random})
    for (int plain : {0, 1}) b->Args({coder, (int)ink, coder == kBox ? 0 : 1, plain});
  b->ArgNames({"coder", "ink", "write", "plain"})->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);
}

BENCHMARK(BM_coder)->Name("runlength")->Apply([](auto* b) { CoderArgs(b, kRunLength); });
BENCHMARK(BM_coder)->Name("mode4")->Apply([](auto* b) { CoderArgs(b, kMode4); });
BENCHMARK(BM_coder)->Name("mode5")->Apply([](auto* b) { CoderArgs(b, kMode5); });
BENCHMARK(BM_coder)->Name("inkedbox")->Apply([](auto* b) { CoderArgs(b, kBox); });
// The measuring pass alone (the image output measures before it writes).
BENCHMARK(BM_coder)->Name("mode5_measure")->Args({kMode5, (int)Ink::Text, 0, 0})->Args({kMode5, (int)Ink::Random, 0, 0})
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

void BM_memcpy_graypage(benchmark::State& state) {
  const auto& page = GrayPage(Gray::Photo);
  std::vector<uint8_t> out(page.mem.size());
  for (auto _ : state) {
    std::memcpy(out.data(), page.mem.data(), page.mem.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Counters(state, page.mem.size(), page.mem.size());
}
BENCHMARK(BM_memcpy_graypage)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

// The gray page in bands of 64 KB of source rows (a multiple of 4 rows), as the image output
// cuts it; args: gray kind, coder mode, plain loops.
void BM_grayband(benchmark::State& state) {
  const auto& page = GrayPage((Gray)state.range(0));
  const DWORD mode = (DWORD)state.range(1);
  QVSetPlainCoders((BOOL)state.range(2));
  // The band height is 64 KB divided by the stride, then rounded down to a multiple of 4; for
  // example, a stride of 4960 gives 65536 / 4960 = 13 rows, which rounds down to 12.
  const WORD bandRows = (WORD)(65536 / page.stride / 4 * 4);
  // The output buffer is sized once for a full band and reused by every band, including the
  // shorter last one.
  std::vector<uint8_t> out((size_t)DSTBandWorst(kWidth, bandRows, (DWORD)page.stride, mode));
  size_t coded = 0;
  for (auto _ : state) {
    coded = 0;
    for (size_t top = 0; top < page.rows; top += bandRows) {
      // The last band takes whatever rows remain; with 12-row bands over 7016 rows, 584 full bands
      // cover 7008 rows and the last band has 8.
      const WORD rows = (WORD)std::min<size_t>(bandRows, page.rows - top);
      DWORD n = DSTBand(page.mem.data() + top * page.stride, out.data(), (DWORD)out.size(), kWidth, rows,
                        (DWORD)page.stride, mode, 0);
      // A zero return from DSTBand is counted as kWidth bytes per row, the band's size at one byte
      // per pixel. coded is reset on each pass, so the counter reports a single page.
      coded += n ? n : (size_t)kWidth * rows;
    }
    benchmark::DoNotOptimize(coded);
  }
  QVSetPlainCoders(0);
  Counters(state, page.mem.size(), coded);
}
// 3 gray kinds x 3 modes x 2 loop kinds = 18 runs; the mode values 0, 16 and 1 are passed to
// DSTBand exactly as given.
BENCHMARK(BM_grayband)
    ->ArgsProduct({{(int)Gray::Flat, (int)Gray::Photo, (int)Gray::Random}, {0, 16, 1}, {0, 1}})
    ->ArgNames({"gray", "mode", "plain"})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);

}  // namespace
