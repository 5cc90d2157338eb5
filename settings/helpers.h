// Small helpers of the settings library.
#pragma once
#include "platform/kernel/types.h"

// Reads a number from its last character to its first: "12" is 12, "-5" is -5, "1;1" is 101.
LONG QVatol(const CHAR* text);
