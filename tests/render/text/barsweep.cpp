// The full sweep of the barcode faces, run by hand (built, never run by ctest): every family at
// every em from its least size to twice it, at 300 and 600 dpi, in the four orientations, whole,
// split over two calls, under a clip region of two rectangles, and split with both calls under
// it. Each symbol must read back with zbarimg and keep every bar and space at least a module's
// width less one dot. Lists each symbol that does not, and a count per family.
//
//   build/bin/render_barsweep_nt40 [--gtest_filter=...]
// Narrowed by the environment: QV_SWEEP_FACE (a face name, e.g. "Kalvo JAN-13"), QV_SWEEP_DPI
// (300 or 600), QV_SWEEP_ORIENTATION (0, 900, 1800 or 2700), QV_SWEEP_WAY (whole, split,
// clipped or splitclipped), QV_SWEEP_STEP (every n-th em), QV_SWEEP_EM (one em), QV_SWEEP_RUNS
// (1: the widths of the bars and spaces of each symbol that fails, all: of every symbol),
// QV_SWEEP_PART and QV_SWEEP_PARTS (the part of the families to run, from 0, for several
// processes at once). QV_KEEP keeps the crops, QV_BAR_STREAM=FILE the last page's stream.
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

}  // namespace
}  // namespace bar
}  // namespace qvtest
