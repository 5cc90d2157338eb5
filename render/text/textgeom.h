// Geometry shared by the text code: the integer hypotenuse and the text orientation.
#pragma once
#include "platform/engine/engine.h"

// The smallest r >= 0 with r x r >= a x a + b x b (|a| or |b| exactly when the other is 0);
// at most 0x7FFFFFFF.
LONG QVHypot(LONG a, LONG b);
// The direction of the font's baseline on the page: the counter-clockwise angle of the
// transformed vector (10000, 0) in tenths of a degree, 0 to 3599; 0 without a transform.
LONG QVGetOrientation(XFORMOBJ* pxo);
