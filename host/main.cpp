// printhost: the print subsystem and an application in one command-line program.
#include <cstdio>

int main(int, char**) {
  std::puts("printhost");
  return 0;
}
