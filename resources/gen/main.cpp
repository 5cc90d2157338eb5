// Generates the data resources as a C++ source of byte arrays.
#include <cstdio>
#include <string>
#include <vector>

#include "resources/gen/resgen.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: qvresgen OUTPUT.cpp [UI-OUTPUT-NT40.cpp UI-OUTPUT-NT35.cpp]\n");
    return 2;
  }
  std::vector<GenResource> all;
  if (!BuildAllResources(all)) {
    std::fprintf(stderr, "qvresgen: building the resources failed\n");
    return 1;
  }
  if (!WriteResourceSource(argv[1], all)) return 1;
  // The user-interface resources of each build (the NT 3.51 Page Layout Setting dialog differs).
  for (int build = 0; argc == 4 && build < 2; ++build) {
    std::vector<GenResource> ui;
    if (!BuildUiResources(ui, build == 1)) {
      std::fprintf(stderr, "qvresgen: building the user-interface resources failed\n");
      return 1;
    }
    if (!WriteResourceSource(argv[2 + build], ui, "qvUiResources", "qvUiResourceCount")) return 1;
  }
  return 0;
}
