// A small decoder of the vector commands in a parsed printer stream: it rebuilds the absolute
// figures that the printer path commands, polylines, multi-polygons and mixed line and bezier
// figure commands describe, in text or compact form, absolute or relative.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bytestream.h"

namespace qvvec {

struct Pt {
  int32_t x = 0, y = 0;
  bool operator==(const Pt&) const = default;
};

struct Figure {
  std::vector<Pt> pts;   // every point, control points included
  bool closed = false;   // as the command says (printer paths, stroke-form mixed figures)
  bool operator==(const Figure&) const = default;
};

// One vector command as a name and numbers, whatever its form.
struct Cmd {
  std::string name;            // "lnpG", "lG", "caE" ...
  std::vector<int32_t> nums;
  bool compact = false;
};

std::vector<Cmd> Commands(std::string_view stream);

struct Decoded {
  std::vector<Figure> figures;
  std::vector<std::string> draws;   // "drpG 1;2", "capG 0;2", "lG", "pG", "bG"
  int compactItems = 0;
  int textVectorCommands = 0;
  std::string error;                // empty when every vector command was understood
};

// strokeForm: a mixed figure command is in stroke form (one per figure).
Decoded Decode(std::string_view stream, bool strokeForm);

std::string ToString(const std::vector<Figure>& figs);

}  // namespace qvvec
