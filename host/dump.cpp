// printhost dump: a printer byte stream as readable lines.
#include <cstdio>

#include "host/host.h"
#include "tests/support/bytestream.h"

namespace host {

int CmdDump(const std::vector<std::string>& argv) {
  Args a;
  std::string error;
  static const char kDumpHelp[] =
      "usage: printhost dump FILE\n"
      "Lists a printer byte stream: one line per KMC line, per Ordal command (name, parameters,\n"
      "data length), per in-band record (group/code) and per raw data run.\n";
  if (!ParseArgs(argv, {"--help", "-h"}, {}, a, error)) return Usage(kDumpHelp, error);
  if (a.Has("--help") || a.Has("-h")) {
    std::fputs(kDumpHelp, stdout);
    return 0;
  }
  if (!Needs(a, "dump", {}, 1, 1, "FILE", error)) return Usage(kDumpHelp, error);
  std::string bytes;
  if (!ReadBytes(a.words[0], bytes, error, "byte stream", kStreamMax)) return Fail(error);
  // Each item is written as it is read: the stream's text is never held.
  qvstream::Dump(bytes, [](std::string_view part) { std::fwrite(part.data(), 1, part.size(), stdout); });
  return 0;
}

}  // namespace host
