// Generates the data resources as a C++ source of byte arrays.
#include <cstdio>
#include <string>
#include <vector>

#include "resources/gen/resgen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvresgen OUTPUT.cpp\n");
    return 2;
  }
  std::vector<GenResource> all;
  if (!BuildAllResources(all)) {
    std::fprintf(stderr, "qvresgen: building the resources failed\n");
    return 1;
  }
  return WriteResourceSource(argv[1], all) ? 0 : 1;
}
