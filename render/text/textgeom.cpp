// The integer hypotenuse and the text orientation.
#include "render/text/textgeom.h"

#include <cmath>

LONG QVHypot(LONG a, LONG b) {
  ULONGLONG x = a < 0 ? (ULONGLONG)(-(LONGLONG)a) : (ULONGLONG)a;
  ULONGLONG y = b < 0 ? (ULONGLONG)(-(LONGLONG)b) : (ULONGLONG)b;
  if (x == 0) return (LONG)(y > 0x7FFFFFFF ? 0x7FFFFFFF : y);
  if (y == 0) return (LONG)(x > 0x7FFFFFFF ? 0x7FFFFFFF : x);
  // Both at most 2^31: the sum of the squares and its root's square fit 64 bits.
  ULONGLONG sum = x * x + y * y;
  ULONGLONG lo = (ULONGLONG)std::sqrt((double)sum);
  while (lo * lo < sum) ++lo;
  while (lo > 0 && (lo - 1) * (lo - 1) >= sum) --lo;
  return (LONG)(lo > 0x7FFFFFFF ? 0x7FFFFFFF : lo);
}

// The arctangent of z (0 <= z <= 1) by an 8-term continued fraction.
static double _Atan(double z) {
  double s = 0;
  for (int n = 8; n >= 1; --n) s = (double)n * n * z * z / (2 * n + 1 + s);
  return z / (1 + s);
}

LONG QVGetOrientation(XFORMOBJ* pxo) {
  POINTL in = {10000, 0};
  POINTL out = {0, 0};
  if (!pxo || !XFORMOBJ_bApplyXform(pxo, XF_LTOFX, 1, &in, &out)) return 0;
  LONG x = out.x, y = out.y;  // y points down the page
  if (y == 0) return x >= 0 ? 0 : 1800;
  if (x == 0) return y < 0 ? 900 : 2700;
  double t = (double)y / (double)x;
  if (t < 0) t = -t;
  double a = t > 1 ? 1.570795 - _Atan(1 / t) : _Atan(t);
  LONG d = (LONG)(a * 1800000.0 / 3141.59);
  // The quadrant of (x, -y).
  LONG angle;
  if (x > 0)
    angle = y < 0 ? d : 3600 - d;
  else
    angle = y < 0 ? 1800 - d : 1800 + d;
  return angle >= 3600 ? angle - 3600 : angle;
}
