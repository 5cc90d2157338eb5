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

// sin(d degrees) by its series, exact enough to round to four decimal places.
static constexpr double _SinDegrees(int d) {
  d %= 360;
  // Fold to [-90, 90], where the series converges fast.
  double sign = 1;
  if (d > 180) {
    d -= 360;
  }
  if (d > 90) d = 180 - d;
  if (d < -90) d = -180 - d;
  if (d < 0) {
    sign = -1;
    d = -d;
  }
  double x = d * 3.14159265358979323846 / 180.0;
  double term = x, sum = x;
  for (int n = 1; n < 20; ++n) {
    term *= -x * x / ((2.0 * n) * (2.0 * n + 1));
    sum += term;
  }
  return sign * sum;
}

static constexpr SHORT _Round10000(double v) {
  double s = v * 10000.0;
  return (SHORT)(s >= 0 ? (long)(s + 0.5) : -(long)(-s + 0.5));
}

struct _TrigTable {
  SHORT v[QV_TRIG_ENTRIES];
  constexpr _TrigTable() : v() {
    for (UINT d = 0; d < QV_TRIG_ENTRIES; ++d) v[d] = _Round10000(_SinDegrees((int)d));
  }
};
static constexpr _TrigTable _kTrig{};

constexpr SHORT TrigonometricTable[QV_TRIG_ENTRIES] = {
#define QV_T(i) _kTrig.v[i]
#define QV_T10(i) QV_T(i), QV_T(i + 1), QV_T(i + 2), QV_T(i + 3), QV_T(i + 4), QV_T(i + 5), QV_T(i + 6), \
                  QV_T(i + 7), QV_T(i + 8), QV_T(i + 9)
#define QV_T50(i) QV_T10(i), QV_T10(i + 10), QV_T10(i + 20), QV_T10(i + 30), QV_T10(i + 40)
    QV_T50(0),   QV_T50(50),  QV_T50(100), QV_T50(150), QV_T50(200),
    QV_T50(250), QV_T50(300), QV_T50(350), QV_T50(400),
#undef QV_T50
#undef QV_T10
#undef QV_T
};
static_assert(TrigonometricTable[30] == 5000 && TrigonometricTable[90] == 10000 && TrigonometricTable[180] == 0);
static_assert(TrigonometricTable[270] == -10000 && TrigonometricTable[449] == 9998);

LONG QVSin(LONG d) {
  if (d >= 0) return TrigonometricTable[d % 360];
  // -d of the most negative value does not fit: take the remainder first.
  LONG r = (LONG)(-(d % 360));
  return -TrigonometricTable[r];
}

LONG QVCos(LONG d) {
  LONG r = d % 360;
  if (r < 0) r = -r;
  return TrigonometricTable[r + 90];
}

BOOL QVIntersectRect(RECTL* out, const RECTL* a, const RECTL* b) {
  if (!out || !a || !b) return FALSE;
  out->left = a->left > b->left ? a->left : b->left;
  out->top = a->top > b->top ? a->top : b->top;
  out->right = a->right < b->right ? a->right : b->right;
  out->bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
  return (LONGLONG)out->right - out->left > 0 && (LONGLONG)out->bottom - out->top > 0;
}
