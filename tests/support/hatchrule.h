// The rule of the printer's six hatch styles, written from their description: whether hatch h
// inks row r, column c of a square of side n, one line a dot wide.
#pragma once

namespace qvtest {

inline bool HatchInk(int h, int n, int r, int c) {
  const bool horizontal = r == n / 2 - 1, vertical = c == 0;
  const bool forward = c == (r + n / 2) % n, backward = c == ((n / 2 - 1 - r) % n + n) % n;
  switch (h) {
    case 0: return horizontal;
    case 1: return vertical;
    case 2: return forward;
    case 3: return backward;
    case 4: return horizontal || vertical;
    case 5: return forward || backward;
    default: return false;
  }
}

}  // namespace qvtest
