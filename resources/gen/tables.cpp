// The list of resource tables.
#include "resources/gen/resgen.h"

bool BuildAllResources(std::vector<GenResource>& out) {
  (void)out;
  return true;
}
