// Generates the data resources as a C++ source of byte arrays.
#include <cstdio>
#include <string>
#include <vector>

#include "resources/gen/resgen.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: qvresgen OUTPUT.cpp [UI-OUTPUT.cpp]\n");
    return 2;
  }
  std::vector<GenResource> all;
  if (!BuildAllResources(all)) {
    std::fprintf(stderr, "qvresgen: building the resources failed\n");
    return 1;
  }
  if (!WriteResourceSource(argv[1], all)) return 1;
  if (argc == 3) {
    std::vector<GenResource> ui;
    if (!BuildUiResources(ui)) {
      std::fprintf(stderr, "qvresgen: building the user-interface resources failed\n");
      return 1;
    }
    if (!WriteResourceSource(argv[2], ui, "qvUiResources", "qvUiResourceCount")) return 1;
  }
  return 0;
}
