// Small helpers of the settings library.
#include "settings/helpers.h"

#include <cstring>

LONG QVatol(const CHAR* text) {
  if (!text) return 0;
  // Unsigned arithmetic: a long text wraps instead of overflowing.
  ULONG sum = 0;
  ULONG place = 1;
  for (size_t i = std::strlen(text); i > 0; --i) {
    CHAR c = text[i - 1];
    if (c >= '0' && c <= '9') sum += (ULONG)(c - '0') * place;
    else if (c == '-') sum = 0u - sum;
    place *= 10;
  }
  return (LONG)sum;
}
