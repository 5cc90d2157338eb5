// The full sweep of the barcode faces, run by hand (built, never run by ctest): every family at
// every em from its least size to twice it, at 300 and 600 dpi, in the four orientations, whole,
// split over two calls, under a clip region of two rectangles, and split with both calls under
// it. Each symbol must read back with zbarimg and keep every bar and space at least a module's
// width less one dot. Lists each symbol that does not, and a count per family. A second sweep
// cuts drawn texts of every family into every count of calls at the engine's pen positions,
// with and without a clip of several rectangles; a symbol read as another value is counted
// apart from one that does not read.
//
//   build/bin/render_barsweep_nt40 [--gtest_filter=...]
// Narrowed by the environment: QV_SWEEP_FACE (a face name, e.g. "Kalvo JAN-13"), QV_SWEEP_DPI
// (300 or 600), QV_SWEEP_ORIENTATION (0, 900, 1800 or 2700), QV_SWEEP_WAY (whole, split,
// clipped or splitclipped), QV_SWEEP_STEP (every n-th em), QV_SWEEP_EM (one em), QV_SWEEP_RUNS
// (1: the widths of the bars and spaces of each symbol that fails, all: of every symbol),
// QV_SWEEP_PART and QV_SWEEP_PARTS (the part of the families to run, from 0, for several
// processes at once). QV_KEEP keeps the crops, QV_BAR_STREAM=FILE the last page's stream.
// The cut sweep takes QV_BAR_SEED (the drawing's seed), QV_SWEEP_TEXTS (texts for each family,
// resolution and orientation, 2), and the face, resolution, orientation and part as above.
#include "tests/render/text/bar_support.h"

namespace qvtest {
namespace bar {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class BarSweep : public BarPageTest {};

TEST_F(BarSweep, EveryFamilyAtEveryEmDpiOrientationAndWay) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  const std::string face = Env("QV_SWEEP_FACE"), dpiName = Env("QV_SWEEP_DPI"), eName = Env("QV_SWEEP_ORIENTATION");
  const std::string wayName = Env("QV_SWEEP_WAY");
  const int onlyEm = std::atoi(Env("QV_SWEEP_EM").c_str());
  const int step = std::max(1, std::atoi(Env("QV_SWEEP_STEP").c_str()));
  const int parts = std::max(1, std::atoi(Env("QV_SWEEP_PARTS").c_str()));
  const int part = std::atoi(Env("QV_SWEEP_PART").c_str());
  size_t symbols = 0, bad = 0, index = 0;
  for (const Family& f : Families()) {
    if ((int)(index++ % (size_t)parts) != part) continue;
    if (!face.empty() && Narrow(f.face) != face) continue;
    size_t familyBad = 0, familySymbols = 0;
    for (int dpi : {300, 600}) {
      if (!dpiName.empty() && std::to_string(dpi) != dpiName) continue;
      for (LONG e : {0, 900, 1800, 2700}) {
        if (!eName.empty() && std::to_string(e) != eName) continue;
        for (Way w : {Way::Whole, Way::Split, Way::Clipped, Way::SplitClipped}) {
          if (!wayName.empty() && wayName != WayName(w)) continue;
          std::vector<LONG> ems;
          for (int em = LeastEm(f, dpi); em <= 2 * LeastEm(f, dpi); em += step)
            if (onlyEm == 0 || em == onlyEm) ems.push_back(em);
          const std::vector<Outcome> out = Sweep(f, dpi, e, w, ems);
          for (const Outcome& o : out) {
            ++symbols, ++familySymbols;
            if (o.ok()) {
              if (Env("QV_SWEEP_RUNS") == "all")
                std::printf("%s em %ld: %s\n", Narrow(f.face).c_str(), (long)o.em, o.runs.c_str());
              continue;
            }
            ++bad, ++familyBad;
            std::printf("%s %d dpi %ld %s em %ld: %s\n", Narrow(f.face).c_str(), dpi, (long)e, WayName(w), (long)o.em,
                        o.Why().c_str());
            if (std::getenv("QV_SWEEP_RUNS")) std::printf("  %s\n", o.runs.c_str());
          }
        }
      }
    }
    std::printf("%s: %zu of %zu symbols fail\n", Narrow(f.face).c_str(), familyBad, familySymbols);
    std::fflush(stdout);
  }
  std::printf("all: %zu of %zu symbols fail\n", bad, symbols);
  EXPECT_EQ(bad, 0u);
}

TEST_F(BarSweep, EveryFamilyCutAtThePenPositionsIntoEveryCountOfCalls) {
  if (!HaveReader()) GTEST_SKIP() << "zbarimg is not installed";
  // Texts drawn from the seed (QV_BAR_SEED), QV_SWEEP_TEXTS of them (2) for each family,
  // resolution and orientation, each cut into 2, 3, ... calls up to one a character at the
  // engine's pen positions, with no clip and under a clip of several rectangles.
  const std::string face = Env("QV_SWEEP_FACE"), dpiName = Env("QV_SWEEP_DPI"), eName = Env("QV_SWEEP_ORIENTATION");
  const int texts = std::max(1, Env("QV_SWEEP_TEXTS").empty() ? 2 : std::atoi(Env("QV_SWEEP_TEXTS").c_str()));
  const int parts = std::max(1, std::atoi(Env("QV_SWEEP_PARTS").c_str()));
  const int part = std::atoi(Env("QV_SWEEP_PART").c_str());
  const unsigned seed = TableSeed();
  size_t symbols = 0, misread = 0, unread = 0, index = 0;
  for (const Family& f : Families()) {
    if ((int)(index++ % (size_t)parts) != part) continue;
    if (!face.empty() && Narrow(f.face) != face) continue;
    for (int dpi : {300, 600}) {
      if (!dpiName.empty() && std::to_string(dpi) != dpiName) continue;
      for (LONG e : {0, 900, 1800, 2700}) {
        if (!eName.empty() && std::to_string(e) != eName) continue;
        std::mt19937 rng(seed + (unsigned)(index * 7919 + dpi * 31 + e));
        std::vector<Item> items;
        for (int t = 0; t < texts; ++t) {
          const Item base = DrawItem(f, dpi, e, 0, rng);
          const size_t n = base.text.size();
          for (size_t calls = 2; calls <= n; ++calls)
            for (int clips : {0, 2 + (int)(rng() % 11)}) {
              Item it = base;
              it.cuts = DrawCuts(n, calls, rng);
              it.clips = clips;
              items.push_back(it);
            }
        }
        const std::vector<Outcome> out = Check(items, dpi);
        for (size_t i = 0; i < out.size() && i < items.size(); ++i) {
          ++symbols;
          if (out[i].ok()) continue;
          ++(out[i].misread() ? misread : unread);
          std::printf("%s %d dpi: %s\n", Describe(items[i]).c_str(), dpi, out[i].Why().c_str());
        }
      }
    }
    std::fflush(stdout);
  }
  std::printf("seed %u: %zu of %zu symbols read as another value, %zu more fail\n", seed, misread, symbols, unread);
  EXPECT_EQ(misread, 0u) << "SYMBOLS READ AS ANOTHER VALUE, seed " << seed;
  EXPECT_EQ(unread, 0u) << "seed " << seed;
}

}  // namespace
}  // namespace bar
}  // namespace qvtest
