// Geometry shared by the text code: the integer hypotenuse and the text orientation.
#pragma once
#include "platform/engine/engine.h"

// The smallest r >= 0 with r x r >= a x a + b x b (|a| or |b| exactly when the other is 0);
// at most 0x7FFFFFFF.
LONG QVHypot(LONG a, LONG b);
// The direction of the font's baseline on the page: the counter-clockwise angle of the
// transformed vector (10000, 0) in tenths of a degree, 0 to 3599; 0 without a transform.
LONG QVGetOrientation(XFORMOBJ* pxo);
// 10000 x the sine and cosine of d whole degrees (any integer), from the table below.
LONG QVSin(LONG d);
LONG QVCos(LONG d);
// round(10000 x sin d) for d = 0 to 449 degrees; the cosine of d is entry d + 90.
constexpr UINT QV_TRIG_ENTRIES = 450;
extern const SHORT TrigonometricTable[QV_TRIG_ENTRIES];
// 1 when the intersection of a and b, written to out, is not empty, else 0.
BOOL QVIntersectRect(RECTL* out, const RECTL* a, const RECTL* b);
