// A file system without locks, for the tests that meet one: while a folder is named, the
// platform's locks of byte ranges (open-file-description locks) on files under it fail with
// ENOLCK, as on a share mounted without a lock service. Other locks (the database's) and other
// folders are not touched. A program that calls RefuseLocksUnder takes this in place of the
// system's fcntl.
#pragma once
#include <string>

namespace qvtest {

// Refuses the locks under the host folder; "" refuses none.
void RefuseLocksUnder(const std::string& hostFolder);

// Refuses the locks under the host folder for the life of the object.
class NoLocksUnder {
 public:
  explicit NoLocksUnder(const std::string& hostFolder) { RefuseLocksUnder(hostFolder); }
  ~NoLocksUnder() { RefuseLocksUnder(""); }
  NoLocksUnder(const NoLocksUnder&) = delete;
  NoLocksUnder& operator=(const NoLocksUnder&) = delete;
};

}  // namespace qvtest
