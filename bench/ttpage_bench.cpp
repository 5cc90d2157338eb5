// A page of 60 lines of TrueType text printed whole by printhost, as a process, with the glyph
// cache on (argument 1) and off (0): the time of the whole print (wall and the processes'
// processor time) and the bytes it sends.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#ifndef QV_BIN_DIR
#define QV_BIN_DIR "."
#endif

namespace {

// A root with a printer and the two scripts, made once.
struct Setup {
  std::string dir, root;
  bool ok = false;
  Setup() {
    char tmpl[] = "/tmp/qvbench-tt-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    root = dir + "/root";
    ok = Run("install --model VRL-A1 --name Bench") == 0 && Script("cached", "") &&
         Script("uncached", "doc private=0:4100\n");
  }
  ~Setup() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  int Run(const std::string& args) const {
    std::string cmd = std::string(QV_BIN_DIR) + "/printhost --root '" + root + "' " + args + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // 60 lines in two faces and three sizes, as a letter is set.
  bool Script(const std::string& name, const std::string& head) const {
    std::ofstream out(dir + "/" + name + ".txt");
    out << head;
    const char* faces[2] = {"DejaVu Sans", "DejaVu Serif"};
    const int sizes[3] = {-75, -83, -92};  // 9, 10 and 11 points at 600 dpi
    for (int i = 0; i < 60; ++i) {
      if (i % 10 == 0) out << "font face=\"" << faces[(i / 10) % 2] << "\" height=" << sizes[(i / 20) % 3] << "\n";
      out << "text 200 " << 150 + i * 110
          << " \"Line " << i << ": the quick brown fox jumps over the lazy dog, 0123456789.\"\n";
    }
    return (bool)out;
  }
};

Setup& The() {
  static Setup s;
  return s;
}

void BM_TrueTypePage60Lines(benchmark::State& state) {
  Setup& s = The();
  if (!s.ok) {
    state.SkipWithError("no printer could be installed");
    return;
  }
  const std::string name = state.range(0) ? "cached" : "uncached";
  const std::string out = s.dir + "/" + name + ".prn";
  // The processor time of the printhost processes, beside the wall time.
  auto childCpu = [] {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  const double before = childCpu();
  for (auto _ : state) {
    if (s.Run("print --printer Bench -o '" + out + "' '" + s.dir + "/" + name + ".txt'") != 0) {
      state.SkipWithError("printhost failed");
      return;
    }
  }
  struct stat st {};
  stat(out.c_str(), &st);
  state.counters["bytes"] = (double)st.st_size;
  state.counters["child_cpu_ms"] = (childCpu() - before) * 1000 / (double)state.iterations();
}
BENCHMARK(BM_TrueTypePage60Lines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
