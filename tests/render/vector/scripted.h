// Scripted engine objects for the tests that need batches and clip answers the engine never
// makes: this test program defines the path and clip services and the engine's drawing entries
// itself, so the driver code linked into it enumerates what a test scripts and hands back to a
// recorder.
#pragma once
#include <string>
#include <vector>

#include "render/core/pdev.h"

namespace qvvec {

struct ScriptBatch {
  FLONG flags;
  std::vector<POINTFIX> pts;
  ULONG count = 0xFFFFFFFF;  // the count reported when not the number of points
  bool nullPoints = false;
};

struct ScriptPath {
  PATHOBJ po{};
  std::vector<ScriptBatch> batches;
  size_t next = 0;
  int deletes = 0;
};

struct ScriptClip {
  CLIPOBJ co{};
  std::vector<RECTL> rects;
  ScriptPath* path = nullptr;  // CLIPOBJ_ppoGetPath's answer (NULL: none)
  size_t next = 0;
  int enumStarts = 0;
};

// The engine's drawing entries as they were called ("EngFillPath", ...), and their answer.
struct HandBack {
  std::vector<std::string> calls;
  BOOL result = TRUE;
};
HandBack& Engine();

}  // namespace qvvec
