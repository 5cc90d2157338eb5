// The barcode symbologies: families, character maps, count rules, check characters and the
// encoders that turn screen characters into bar elements and OCR-B characters.
#include "render/text/barcode.h"

#include <array>

namespace {
// Indexed by id minus QV_BAR_FIRST, so the rows must stay in id order from 500 with no gaps. The
// static_assert below checks only the count, not the order.
constexpr BarFamily kFamilies[] = {
    // id, group, layout, row, check, ocrb, least, most, A, A2, F, module mul, div
    {500, QV_BARG_JAN8, QV_BARL_JAN8, 0, 1, 1, 519, 0, 172, 172, 103, 1, 7},
    {501, QV_BARG_JAN8, QV_BARL_JAN8S, 2, 1, 1, 359, 0, 248, 248, 149, 1, 7},
    {502, QV_BARG_JAN13, QV_BARL_JAN13, 1, 1, 1, 599, 0, 120, 120, 89, 1, 7},
    {503, QV_BARG_JAN13, QV_BARL_JAN13S, 2, 1, 1, 359, 0, 200, 200, 149, 1, 7},
    {504, QV_BARG_CODE39, QV_BARL_CODE39, 3, 0, 0, 259, 0, 552, 552, 412, 10, 145},
    {505, QV_BARG_CODE39, QV_BARL_CODE39N, 3, 0, 1, 359, 0, 404, 404, 300, 10, 145},
    {506, QV_BARG_CODE39, QV_BARL_CODE39, 3, 1, 0, 259, 0, 592, 592, 412, 10, 145},
    {507, QV_BARG_CODE39, QV_BARL_CODE39N, 3, 1, 1, 359, 0, 432, 432, 300, 10, 145},
    {508, QV_BARG_CODE128, QV_BARL_CODE128, 4, 1, 0, 259, 0, 234, 468, 312, 1, 11},
    {509, QV_BARG_ITF, QV_BARL_ITF, 5, 0, 0, 259, 0, 296, 296, 228, 1, 8},
    {510, QV_BARG_ITF, QV_BARL_ITFN, 5, 0, 1, 359, 0, 212, 212, 164, 1, 8},
    {511, QV_BARG_ITF, QV_BARL_ITF, 5, 1, 0, 259, 0, 336, 336, 228, 1, 8},
    {512, QV_BARG_ITF, QV_BARL_ITFN, 5, 1, 1, 359, 0, 240, 240, 164, 1, 8},
    {513, QV_BARG_NW7, QV_BARL_NW7, 6, 0, 0, 259, 0, 440, 440, 312, 1, 11},
    {514, QV_BARG_NW7, QV_BARL_NW7N, 6, 0, 1, 359, 0, 320, 320, 228, 1, 11},
    {515, QV_BARG_NW7, QV_BARL_NW7, 6, 1, 0, 259, 0, 476, 476, 312, 1, 11},
    {516, QV_BARG_NW7, QV_BARL_NW7N, 6, 1, 1, 359, 0, 348, 348, 228, 1, 11},
    {517, QV_BARG_POST, QV_BARL_POST, 7, 1, 0, 79, 115, 1320, 2640, 0, 1, 6},
    {518, QV_BARG_UPCA, QV_BARL_UPCA, 1, 1, 1, 599, 0, 132, 132, 89, 1, 7},
    {519, QV_BARG_UPCE, QV_BARL_UPCE, 1, 1, 1, 599, 0, 144, 144, 89, 1, 7},
    {520, QV_BARG_JAN8, QV_BARL_JAN8, 0, 1, 1, 519, 0, 172, 172, 103, 1, 7},
    {521, QV_BARG_JAN13, QV_BARL_JAN13, 1, 1, 1, 599, 0, 120, 120, 89, 1, 7},
    {522, QV_BARG_NW7, QV_BARL_NW7, 6, 0, 0, 259, 0, 440, 440, 312, 1, 11},
    {523, QV_BARG_NW7, QV_BARL_NW7N, 6, 0, 1, 359, 0, 320, 320, 228, 1, 11},
    {524, QV_BARG_NW7, QV_BARL_NW7, 6, 1, 0, 259, 0, 476, 476, 312, 1, 11},
    {525, QV_BARG_NW7, QV_BARL_NW7N, 6, 1, 1, 359, 0, 348, 348, 228, 1, 11},
};
// Keeps the table exactly as long as the id range, so the direct index in QVBARFamily stays inside
// it.
static_assert(sizeof(kFamilies) / sizeof(kFamilies[0]) == QV_BAR_LAST - QV_BAR_FIRST + 1);

// A range of character codes drawn by consecutive glyph handles.
struct MapRange {
  // Group 0 stands for the JAN, EAN and UPC groups together (see _MapGroup).
  BYTE bGroup;
  BYTE bFirst, bLast;
  // Handle of bFirst; code c of the range gets bGlyph + c - bFirst. For example, '5' (53) in the
  // range {0, 48, 57, 3} gets glyph 8.
  BYTE bGlyph;
};
// The JAN, EAN and UPC groups share one map (group 0 below).
constexpr MapRange kMap[] = {
    {0, 48, 57, 3}, {0, 130, 139, 18}, {0, 154, 156, 15}, {0, 166, 175, 28}, {0, 176, 182, 38},
    {0, 184, 186, 45}, {0, 192, 201, 48}, {0, 208, 217, 58}, {0, 224, 233, 70}, {0, 240, 249, 80},
    {QV_BARG_CODE39, 95, 95, 3}, {QV_BARG_CODE39, 36, 36, 4}, {QV_BARG_CODE39, 37, 37, 5},
    {QV_BARG_CODE39, 43, 43, 6}, {QV_BARG_CODE39, 45, 47, 7}, {QV_BARG_CODE39, 48, 57, 10},
    {QV_BARG_CODE39, 65, 90, 20}, {QV_BARG_CODE39, 130, 130, 48}, {QV_BARG_CODE39, 132, 133, 49},
    {QV_BARG_CODE39, 140, 140, 51}, {QV_BARG_CODE39, 139, 139, 52}, {QV_BARG_CODE39, 189, 191, 53},
    {QV_BARG_CODE39, 134, 138, 56}, {QV_BARG_CODE39, 149, 153, 61}, {QV_BARG_CODE39, 161, 164, 66},
    {QV_BARG_CODE39, 166, 182, 70}, {QV_BARG_CODE39, 184, 188, 87}, {QV_BARG_CODE39, 192, 192, 94},
    {QV_BARG_CODE39, 196, 197, 95}, {QV_BARG_CODE39, 203, 203, 97}, {QV_BARG_CODE39, 205, 217, 98},
    {QV_BARG_CODE39, 225, 250, 111},
    {QV_BARG_CODE128, 32, 126, 3}, {QV_BARG_CODE128, 145, 146, 10}, {QV_BARG_CODE128, 147, 148, 5},
    {QV_BARG_CODE128, 130, 134, 100}, {QV_BARG_CODE128, 135, 139, 113}, {QV_BARG_CODE128, 140, 140, 139},
    {QV_BARG_CODE128, 149, 156, 105}, {QV_BARG_CODE128, 161, 164, 118}, {QV_BARG_CODE128, 165, 165, 63},
    {QV_BARG_CODE128, 166, 182, 122}, {QV_BARG_CODE128, 184, 250, 140},
    {QV_BARG_ITF, 48, 57, 3}, {QV_BARG_ITF, 130, 140, 15}, {QV_BARG_ITF, 149, 156, 26}, {QV_BARG_ITF, 159, 159, 34},
    {QV_BARG_ITF, 161, 164, 35}, {QV_BARG_ITF, 166, 182, 39}, {QV_BARG_ITF, 184, 239, 56},
    {QV_BARG_ITF, 240, 249, 119}, {QV_BARG_ITF, 250, 254, 112},
    {QV_BARG_NW7, 36, 36, 3}, {QV_BARG_NW7, 43, 43, 4}, {QV_BARG_NW7, 45, 47, 5}, {QV_BARG_NW7, 48, 58, 8},
    {QV_BARG_NW7, 65, 68, 19}, {QV_BARG_NW7, 164, 164, 25}, {QV_BARG_NW7, 171, 171, 26},
    {QV_BARG_NW7, 173, 182, 27}, {QV_BARG_NW7, 184, 187, 37}, {QV_BARG_NW7, 193, 196, 41},
    {QV_BARG_NW7, 212, 212, 47}, {QV_BARG_NW7, 219, 219, 48}, {QV_BARG_NW7, 221, 234, 49},
    {QV_BARG_NW7, 241, 244, 63},
    {QV_BARG_POST, 45, 45, 3}, {QV_BARG_POST, 48, 57, 4}, {QV_BARG_POST, 65, 90, 14}, {QV_BARG_POST, 192, 201, 42},
    {QV_BARG_POST, 205, 205, 52}, {QV_BARG_POST, 208, 217, 53},
};

// Folds the four JAN, EAN and UPC groups to 0 so that they find their shared kMap rows; other
// groups keep their own number.
BYTE _MapGroup(BYTE group) {
  return group == QV_BARG_JAN8 || group == QV_BARG_JAN13 || group == QV_BARG_UPCA || group == QV_BARG_UPCE ? 0 : group;
}

BOOL _IsDigit(BYTE c) { return c >= '0' && c <= '9'; }
BOOL _IsUpper(BYTE c) { return c >= 'A' && c <= 'Z'; }

// The encoder's output: element and OCR-B character codes through the map.
struct _Out {
  BarInfo* bi;
  HGLYPH* elements;
  HGLYPH* ocrb;
  ULONG room;
};
// Appends the glyph of the code while fewer than room entries are written; past that nothing is
// written and lElements stops growing.
void _Bar(_Out& o, BYTE code) {
  if ((ULONG)o.bi->lElements < o.room) o.elements[o.bi->lElements++] = o.bi->abMap[code];
}
// The OCR-B twin of _Bar, bounded by the same room.
void _Ocrb(_Out& o, BYTE code) {
  if ((ULONG)o.bi->lOcrb < o.room) o.ocrb[o.bi->lOcrb++] = o.bi->abMap[code];
}

// ---- JAN, EAN and UPC
constexpr BYTE _GUARD = 154, _GUARD_E = 155, _CENTRE = 156, _BLANK = 32;
BYTE _SetA(BYTE d) { return (BYTE)(130 + d); }
// Digits 0 to 6 go to 176..182 and digits 7 to 9 to 184..186, skipping 183. For example, _SetB(7)
// = 184, matching the two group-0 map ranges and the two set-B cases of QVBARPattern.
BYTE _SetB(BYTE d) { return (BYTE)(d <= 6 ? 176 + d : 184 + d - 7); }
BYTE _SetC(BYTE d) { return (BYTE)(166 + d); }
BYTE _Digit(BYTE d) { return (BYTE)(224 + d); }
BYTE _Small(BYTE d) { return (BYTE)(240 + d); }

// The check digit of digits d[0..n-1] whose positions (1-based from the left) of the given
// parity weigh 3; the sums are reduced as they grow.
BYTE _Mod10Check(BarInfo* bi, const BYTE* d, ULONG n, ULONG heavyParity) {
  // sSum[1] collects the positions that weigh 3 and sSum[0] the others. Reducing each sum mod 10
  // as it grows leaves the result mod 10 unchanged.
  bi->sSum[0] = bi->sSum[1] = 0;
  for (ULONG i = 0; i < n; ++i) {
    // For JAN-8 (heavyParity 1), digits 4 9 0 1 2 3 4 give heavy 4+0+2+4 ≡ 0 and light 9+1+3 ≡ 3,
    // so the check is (10 - 3) % 10 = 7.
    int k = ((i + 1) % 2 == heavyParity) ? 1 : 0;
    bi->sSum[k] = (SHORT)((bi->sSum[k] + d[i]) % 10);
  }
  // The outer % 10 turns 10 into 0 when the weighted sum is already a multiple of ten.
  BYTE check = (BYTE)((10 - (bi->sSum[1] * 3 + bi->sSum[0]) % 10) % 10);
  bi->sSum[0] = check;
  return check;
}

// Parity of digits 2 to 7 of JAN-13 by the first digit (bit 5 = digit 2; set bit = set B).
constexpr BYTE kJan13Parity[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};
// Parity of the six UPC-E digits by the check digit (bit 5 = digit 1; set bit = E, set B).
constexpr BYTE kUpceParity[10] = {0x38, 0x34, 0x32, 0x31, 0x2C, 0x26, 0x23, 0x2A, 0x29, 0x25};

// The element and OCR-B arrays are filled in step, one entry each per element, with the blank code
// under the guards and centre. That makes 11 of each: guard, 4 set-A digits, centre, 3 set-C
// digits, the check, guard.
void QVBARJAN8(_Out& o, const BYTE* d) {
  BYTE check = _Mod10Check(o.bi, d, 7, 1);
  _Bar(o, _GUARD), _Ocrb(o, _BLANK);
  for (int i = 0; i < 4; ++i) _Bar(o, _SetA(d[i])), _Ocrb(o, _Digit(d[i]));
  _Bar(o, _CENTRE), _Ocrb(o, _BLANK);
  for (int i = 4; i < 7; ++i) _Bar(o, _SetC(d[i])), _Ocrb(o, _Digit(d[i]));
  _Bar(o, _SetC(check)), _Ocrb(o, _Digit(check));
  _Bar(o, _GUARD), _Ocrb(o, _BLANK);
}

// Even positions weigh 3 here. The first digit draws no bars: a blank element carries its OCR-B
// digit, and its parity byte is kept in dwParity.
void QVBARJAN13(_Out& o, const BYTE* d) {
  BYTE check = _Mod10Check(o.bi, d, 12, 0);
  BYTE parity = kJan13Parity[d[0]];
  o.bi->dwParity = parity;
  _Bar(o, _BLANK), _Ocrb(o, _Digit(d[0]));
  _Bar(o, _GUARD), _Ocrb(o, _BLANK);
  // Digit d[i] takes set B when bit 6 - i of the parity is set, so d[1] reads bit 5 and d[6] reads
  // bit 0.
  for (int i = 1; i < 7; ++i)
    _Bar(o, (parity >> (6 - i)) & 1 ? _SetB(d[i]) : _SetA(d[i])), _Ocrb(o, _Digit(d[i]));
  _Bar(o, _CENTRE), _Ocrb(o, _BLANK);
  for (int i = 7; i < 12; ++i) _Bar(o, _SetC(d[i])), _Ocrb(o, _Digit(d[i]));
  _Bar(o, _SetC(check)), _Ocrb(o, _Digit(check));
  _Bar(o, _GUARD), _Ocrb(o, _BLANK);
}

// The first digit is printed small in front and drawn by its own set-A code from 192 after the
// guard. The check is drawn by a set-C code from 208 and printed small after the end guard. This
// gives 15 elements and 16 OCR-B entries.
void QVBARUPCA(_Out& o, const BYTE* d) {
  BYTE check = _Mod10Check(o.bi, d, 11, 1);
  _Bar(o, _BLANK), _Ocrb(o, _Small(d[0]));
  _Bar(o, _GUARD), _Ocrb(o, _BLANK);
  _Bar(o, (BYTE)(192 + d[0])), _Ocrb(o, _BLANK);
  for (int i = 1; i < 6; ++i) _Bar(o, _SetA(d[i])), _Ocrb(o, _Digit(d[i]));
  _Bar(o, _CENTRE), _Ocrb(o, _BLANK);
  for (int i = 6; i < 11; ++i) _Bar(o, _SetC(d[i])), _Ocrb(o, _Digit(d[i]));
  _Bar(o, (BYTE)(208 + check)), _Ocrb(o, _BLANK);
  _Bar(o, _GUARD), _Ocrb(o, _BLANK);
  _Ocrb(o, _Small(check));
}

// Adds the expanded UPC-A number of the six UPC-E digits.
void QVBARCheckUPCEToUPCA(const BYTE* d, BYTE* a) {
  BYTE x = d[5];
  const BYTE z = 0;
  BYTE e[11] = {z, d[0], d[1], z, z, z, z, z, d[2], d[3], d[4]};
  if (x <= 2) {
    e[3] = x;
  } else if (x == 3) {
    e[3] = d[2], e[8] = z;
  } else if (x == 4) {
    e[3] = d[2], e[4] = d[3], e[8] = z, e[9] = z;
  } else {
    e[3] = d[2], e[4] = d[3], e[5] = d[4], e[8] = z, e[9] = z, e[10] = x;
  }
  for (int i = 0; i < 11; ++i) a[i] = e[i];
}

// The check digit comes from the 11 expanded digits. It is never drawn as bars: it only selects
// the parity of the six digits and is printed small at the end. Elements: blank, guard, 6 digits,
// end guard.
void QVBARUPCE(_Out& o, const BYTE* d) {
  BYTE a[11];
  QVBARCheckUPCEToUPCA(d, a);
  BYTE check = _Mod10Check(o.bi, a, 11, 1);
  BYTE parity = kUpceParity[check];
  o.bi->dwParity = parity;
  _Bar(o, _BLANK), _Ocrb(o, _Small(0));
  _Bar(o, _GUARD), _Ocrb(o, _BLANK);
  for (int i = 0; i < 6; ++i)
    _Bar(o, (parity >> (5 - i)) & 1 ? _SetB(d[i]) : _SetA(d[i])), _Ocrb(o, _Digit(d[i]));
  _Bar(o, _GUARD_E), _Ocrb(o, _BLANK);
  _Ocrb(o, _Small(check));
}

// ---- Code 39
// Characters by check value, with their bar and OCR-B codes.
struct C39 {
  BYTE bChar, bBar, bOcrb;
};
// The index is the character's check value (0 to 42), so kCode39[sum] is also the check character
// for a sum.
constexpr C39 kCode39[43] = {
    {'0', 134, 208}, {'1', 135, 209}, {'2', 136, 210}, {'3', 137, 211}, {'4', 138, 212}, {'5', 149, 213},
    {'6', 150, 214}, {'7', 151, 215}, {'8', 152, 216}, {'9', 153, 217}, {'A', 161, 225}, {'B', 162, 226},
    {'C', 163, 227}, {'D', 164, 228}, {'E', 166, 229}, {'F', 167, 230}, {'G', 168, 231}, {'H', 169, 232},
    {'I', 170, 233}, {'J', 171, 234}, {'K', 172, 235}, {'L', 173, 236}, {'M', 174, 237}, {'N', 175, 238},
    {'O', 176, 239}, {'P', 177, 240}, {'Q', 178, 241}, {'R', 179, 242}, {'S', 180, 243}, {'T', 181, 244},
    {'U', 182, 245}, {'V', 184, 246}, {'W', 185, 247}, {'X', 186, 248}, {'Y', 187, 249}, {'Z', 188, 250},
    {'-', 189, 205}, {'.', 190, 206}, {'_', 130, 192}, {'$', 132, 196}, {'/', 191, 207}, {'+', 139, 203},
    {'%', 133, 197},
};
// Linear search; -1 for a character outside the table, which QVBARValidChar uses to reject it.
int _Code39Value(BYTE c) {
  for (int v = 0; v < 43; ++v)
    if (kCode39[v].bChar == c) return v;
  return -1;
}

// Code 140 is drawn at both ends with no OCR-B entry (QVBARPattern gives it the '*' pattern). The
// mod-43 sum is kept even when the family prints no check. For example, "AB" sums 10 + 11 = 21, so
// the check is kCode39[21], 'L'.
void QVBARCODE39(_Out& o, const BYTE* s, ULONG n, BOOL check) {
  BarInfo* bi = o.bi;
  bi->sSum[0] = 0;
  _Bar(o, 140);
  for (ULONG i = 0; i < n; ++i) {
    int v = _Code39Value(s[i]);
    // A character without a value is skipped and leaves the sum untouched.
    if (v < 0) continue;
    bi->sSum[0] = (SHORT)((bi->sSum[0] + v) % 43);
    _Bar(o, kCode39[v].bBar), _Ocrb(o, kCode39[v].bOcrb);
  }
  const C39& c = kCode39[bi->sSum[0]];
  if (check) _Bar(o, c.bBar), _Ocrb(o, c.bOcrb);
  _Bar(o, 140);
}

// ---- Code 128
BYTE _Code128Bar(int v) {
  // Maps a symbol value 0 to 105 to its element code, the inverse of _Code128Of. For example, 39
  // gives 140, 40 gives 184 and 105 gives 249; anything above, such as the stop value 106, gives
  // 250.
  if (v <= 4) return (BYTE)(130 + v);
  if (v <= 12) return (BYTE)(149 + v - 5);
  if (v <= 17) return (BYTE)(135 + v - 13);
  if (v <= 21) return (BYTE)(161 + v - 18);
  if (v <= 38) return (BYTE)(166 + v - 22);
  if (v == 39) return 140;
  if (v <= 105) return (BYTE)(184 + v - 40);
  return 250;  // stop
}
// Code changes are held apart from the data values (a set-C pair can be 99) until output.
enum : BYTE { _C128_CODEC = 199, _C128_CODEB = 200, _C128_STARTB = 104, _C128_STARTC = 105, _C128_STOP = 106 };
// Turns the change markers into their symbol values only after _Code128Values has finished moving
// values, so a pair of 99 is not mistaken for CODE C.
BYTE _Code128Value(BYTE v) { return v == _C128_CODEC ? 99 : v == _C128_CODEB ? 100 : v; }

// The set-B value of one digit of a set-C pair (which 1: the first digit, 2: the second).
BYTE QVBARCodeCToCodeB(BYTE pair, int which) { return (BYTE)((which == 1 ? pair / 10 : pair % 10) + 16); }

// Values of a run (start, data, code changes); their number. v holds 2 x n + 2 values.
ULONG _Code128Values(const BYTE* s, ULONG n, BYTE* v) {
  // Each digit is first written as its set-B value and marked pending; the next digit turns it
  // into a set-C pair. For example, "1234A" gives START C, 12, 34, CODE B, 33.
  ULONG k = 0;
  v[k++] = _C128_STARTB;
  BOOL setC = 0, pending = 0;
  for (ULONG i = 0; i < n; ++i) {
    BYTE c = s[i];
    // Codes 145 to 148 are encoded as the plain apostrophe and double quote.
    if (c == 145 || c == 146) c = '\'';
    if (c == 147 || c == 148) c = '"';
    if (_IsDigit(c) && pending) {
      // Rebuilds the first digit from its pending set-B value.
      BYTE pair = (BYTE)((v[k - 1] - 16) * 10 + (c - '0'));
      // k == 2 means only the start and the pending digit are written, so the start itself
      // switches to C.
      if (k == 2) {
        v[0] = _C128_STARTC, v[1] = pair;  // the pair is the first data
      } else if (setC) {
        v[k - 1] = pair;
      } else {
        v[k - 1] = _C128_CODEC, v[k++] = pair;
      }
      setC = 1, pending = 0;
    } else if (_IsDigit(c)) {
      v[k++] = (BYTE)(c - 32), pending = 1;
    } else {
      if (setC) {
        // CODE B before the character, and before a pending digit.
        if (pending) v[k] = v[k - 1], v[k - 1] = _C128_CODEB, ++k;
        else v[k++] = _C128_CODEB;
        setC = 0;
      }
      v[k++] = (BYTE)(c - 32), pending = 0;
    }
  }
  // A digit left over at the end of set C gets the same swap.
  if (setC && pending) v[k] = v[k - 1], v[k - 1] = _C128_CODEB, ++k;
  // CODE C, pair, CODE B becomes two set-B digits: two values instead of three. For example,
  // "A12B" turns START B, 33, CODE C, 12, CODE B, 34 into START B, 33, 17, 18, 34. The i += 2 and
  // the loop step skip both the pair and the CODE B.
  if (k > 5) {
    // A lone pair between set-B parts goes back to two set-B digits.
    ULONG j = 0;
    for (ULONG i = 0; i < k; ++i) {
      if (i + 2 < k && v[i] == _C128_CODEC && v[i + 2] == _C128_CODEB) {
        BYTE pair = v[i + 1];
        v[j++] = QVBARCodeCToCodeB(pair, 1), v[j++] = QVBARCodeCToCodeB(pair, 2);
        i += 2;
      } else {
        v[j++] = v[i];
      }
    }
    k = j;
  }
  return k;
}

void QVBARCODE128(_Out& o, const BYTE* s, ULONG n) {
  BarInfo* bi = o.bi;
  // 2 x n + 2 values fit because QVBARCheckCount caps a run at QV_BAR_BACKUP characters.
  BYTE v[2 * QV_BAR_BACKUP + 2];
  ULONG k = _Code128Values(s, n, v);
  for (ULONG i = 0; i < k; ++i) v[i] = _Code128Value(v[i]);
  // The start value plus each later value times its position, mod 103. For "1234A" (105, 12, 34,
  // 100, 33): 2, 14, 82, 73, then 205 % 103 = 102, drawn as code 246. (i % 103) keeps the product
  // inside SHORT.
  bi->sSum[0] = (SHORT)(v[0] % 103);
  for (ULONG i = 1; i < k; ++i) bi->sSum[0] = (SHORT)((bi->sSum[0] + (i % 103) * v[i]) % 103);
  // Code 128 writes no OCR-B entries, so lOcrb stays 0. The check element is always drawn.
  for (ULONG i = 0; i < k; ++i) _Bar(o, _Code128Bar(v[i]));
  _Bar(o, _Code128Bar(bi->sSum[0]));
  _Bar(o, _Code128Bar(_C128_STOP));
}

// ---- Interleaved 2 of 5
BYTE _ItfBar(int v) {
  // Maps a digit pair 0 to 99 to its element code, the inverse of _ItfOf; 253 and 254 are the
  // start and stop.
  if (v <= 10) return (BYTE)(130 + v);
  if (v <= 18) return (BYTE)(149 + v - 11);
  if (v == 19) return 159;
  if (v <= 23) return (BYTE)(161 + v - 20);
  if (v <= 40) return (BYTE)(166 + v - 24);
  if (v <= 96) return (BYTE)(184 + v - 41);
  return (BYTE)(250 + v - 97);
}

// The check weighs digits 3, 1, 3, … from the right. For example, "123" sums 9 + 2 + 3 ≡ 4, so the
// check is 6. With the check the digits are 1 2 3 6; without it the odd count gets a leading 0,
// giving 0 1 2 3. Every digit, padding and check included, is printed small.
void QVBARINTER25(_Out& o, const BYTE* s, ULONG n, BOOL check) {
  BarInfo* bi = o.bi;
  // n + 2 entries cover the run, a padding zero and the check.
  BYTE d[QV_BAR_BACKUP + 2];
  ULONG k = 0;
  bi->sSum[0] = 0;
  for (ULONG i = 0; i < n; ++i) {
    BYTE v = (BYTE)(s[n - 1 - i] - '0');
    bi->sSum[0] = (SHORT)((bi->sSum[0] + (i % 2 == 0 ? 3 : 1) * v) % 10);
  }
  BYTE cd = (BYTE)((10 - bi->sSum[0]) % 10);
  bi->sSum[0] = cd;
  if ((n + (check ? 1 : 0)) % 2) d[k++] = 0;
  for (ULONG i = 0; i < n; ++i) d[k++] = (BYTE)(s[i] - '0');
  if (check) d[k++] = cd;
  _Bar(o, 253);
  // k is always even here, so every digit is paired.
  for (ULONG i = 0; i + 1 < k; i += 2) _Bar(o, _ItfBar(d[i] * 10 + d[i + 1]));
  _Bar(o, 254);
  for (ULONG i = 0; i < k; ++i) _Ocrb(o, _Small(d[i]));
}

// ---- NW-7 (Codabar)
struct Nw7 {
  BYTE bChar, bBar, bOcrb;
};
// Characters by check value.
constexpr Nw7 kNw7[20] = {
    {'0', 176, 224}, {'1', 177, 225}, {'2', 178, 226}, {'3', 179, 227}, {'4', 180, 228},
    {'5', 181, 229}, {'6', 182, 230}, {'7', 184, 231}, {'8', 185, 232}, {'9', 186, 233},
    {'-', 173, 221}, {'$', 164, 212}, {':', 187, 234}, {'/', 175, 223}, {'.', 174, 222},
    {'+', 171, 219}, {'A', 193, 241}, {'B', 194, 242}, {'C', 195, 243}, {'D', 196, 244},
};
int _Nw7Value(BYTE c) {
  for (int v = 0; v < 20; ++v)
    if (kNw7[v].bChar == c) return v;
  return -1;
}
BOOL _Nw7StartStop(BYTE c) { return c >= 'A' && c <= 'D'; }

// A to D are taken as start and stop only at the ends. A missing one copies the other, and with
// neither both are 'A'. dwParity keeps the start in bits 8 to 15 and the stop in bits 0 to 7.
void QVBARNW7(_Out& o, const BYTE* s, ULONG n, BOOL check) {
  BarInfo* bi = o.bi;
  ULONG first = 0, last = n;
  BYTE start = 0, stop = 0;
  if (n && _Nw7StartStop(s[0])) start = s[first++];
  if (last > first && _Nw7StartStop(s[last - 1])) stop = s[--last];
  if (!start) start = stop ? stop : 'A';
  if (!stop) stop = start;
  bi->dwParity = (DWORD)start << 8 | stop;
  // The start and stop values count in the sum. For example, "A12B" gives 16 + 17 + 1 + 2 = 36 ≡
  // 4, and the check is (16 - 4) % 16 = 12, kNw7[12] ':'.
  bi->sSum[0] = (SHORT)(_Nw7Value(start) + _Nw7Value(stop));
  const Nw7& a = kNw7[_Nw7Value(start)];
  _Bar(o, a.bBar), _Ocrb(o, a.bOcrb);
  for (ULONG i = first; i < last; ++i) {
    int v = _Nw7Value(s[i]);
    // Values 16 to 19 (A to D) and unknown characters are left out of the data.
    if (v < 0 || v >= 16) continue;
    bi->sSum[0] = (SHORT)((bi->sSum[0] + v) % 16);
    _Bar(o, kNw7[v].bBar), _Ocrb(o, kNw7[v].bOcrb);
  }
  bi->sSum[0] = (SHORT)((16 - bi->sSum[0] % 16) % 16);
  const Nw7& c = kNw7[bi->sSum[0]];
  if (check) _Bar(o, c.bBar), _Ocrb(o, c.bOcrb);
  const Nw7& b = kNw7[_Nw7Value(stop)];
  _Bar(o, b.bBar), _Ocrb(o, b.bOcrb);
}

// ---- Customer barcode (postal)
constexpr ULONG _POST_DATA = 20;

// Length of the postal-code part (7, or 8 with a hyphen at the fourth place) and of the
// hyphen after it; 0 when the text does not begin with a postal code.
ULONG _PostCode(const BYTE* s, ULONG n) {
  // For example, "123-4567" gives 8 and "1234567-1" gives 7 + 1 = 8. Only digits count in the
  // seven places, with the hyphen allowed only at the fourth place.
  ULONG code = n > 3 && s[3] == '-' ? 8 : 7;
  if (n < code) return 0;
  for (ULONG i = 0; i < code; ++i)
    if (!(i == 3 && code == 8) && !_IsDigit(s[i])) return 0;
  return code + (n > code && s[code] == '-' ? 1 : 0);
}

// Stops after _POST_DATA data elements, so a letter that fills the last place loses its digit
// half. Each element adds its value to the mod-19 sum.
void _PostAdd(_Out& o, ULONG* data, BYTE code, int value) {
  if (*data >= _POST_DATA) return;
  ++*data;
  o.bi->sSum[0] = (SHORT)((o.bi->sSum[0] + value) % 19);
  _Bar(o, code);
}

// Start code 200 and stop code 201. The hyphens of the postal-code part are skipped, and a letter
// becomes a CC code plus a digit: 'M' gives 193 (value 12) and 210 (value 2).
void QVBARPOST(_Out& o, const BYTE* s, ULONG n) {
  BarInfo* bi = o.bi;
  ULONG data = 0;
  bi->sSum[0] = 0;
  _Bar(o, 200);
  ULONG head = _PostCode(s, n);
  for (ULONG i = 0; i < head; ++i)
    if (_IsDigit(s[i])) _PostAdd(o, &data, (BYTE)(208 + s[i] - '0'), s[i] - '0');
  for (ULONG i = head; i < n; ++i) {
    BYTE c = s[i];
    if (_IsDigit(c)) {
      _PostAdd(o, &data, (BYTE)(208 + c - '0'), c - '0');
    } else if (c == '-') {
      _PostAdd(o, &data, 205, 10);
    } else if (_IsUpper(c)) {
      int cc = c <= 'J' ? 0 : c <= 'T' ? 1 : 2;
      int digit = c - (cc == 0 ? 'A' : cc == 1 ? 'K' : 'U');
      _PostAdd(o, &data, (BYTE)(192 + cc), 11 + cc);
      _PostAdd(o, &data, (BYTE)(208 + digit), digit);
    }
  }
  while (data < _POST_DATA) _PostAdd(o, &data, 195, 14);
  int check = 19 - bi->sSum[0] % 19;
  if (check == 19) check = 0;
  bi->sSum[0] = (SHORT)check;
  // Checks 0 to 9 are digit codes, 10 the hyphen, and 11 to 18 the CC codes 192 to 199.
  _Bar(o, (BYTE)(check <= 9 ? 208 + check : check == 10 ? 205 : 192 + check - 11));
  _Bar(o, 201);
}
}  // namespace

const BarFamily* QVBARFamily(WORD id) {
  // Ids outside 500 to 525 give nullptr; the index relies on the table order.
  if (id < QV_BAR_FIRST || id > QV_BAR_LAST) return nullptr;
  return &kFamilies[id - QV_BAR_FIRST];
}

void QVBARGlyphToChar(BarInfo* bi) {
  // Glyph 1 marks "no glyph": QVBARGlyphChar and _Blank ignore handles of 1 and below. It stays
  // for every code of an unknown family.
  for (BYTE& g : bi->abMap) g = 1;
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f) return;
  BYTE group = _MapGroup(f->bGroup);
  for (const MapRange& r : kMap)
    if (r.bGroup == group)
      for (int c = r.bFirst; c <= r.bLast; ++c) bi->abMap[c] = (BYTE)(r.bGlyph + c - r.bFirst);
  // The way back, the first valid character of each glyph.
  for (BYTE& c : bi->abChar) c = 0;
  // Walking down from 126 lets the lowest valid code win when several share a glyph. Only
  // printable codes are reversed. wCharFamily is set last to mark abChar as built for this family.
  for (int c = 126; c >= 32; --c)
    if (bi->abMap[c] > 1 && QVBARValidChar(f->bGroup, (BYTE)c)) bi->abChar[bi->abMap[c]] = (BYTE)c;
  bi->wCharFamily = bi->wFamily;
}

// The characters a group accepts as screen text, and 0 for an unknown group.
BOOL QVBARValidChar(BYTE group, BYTE c) {
  switch (group) {
    case QV_BARG_JAN8:
    case QV_BARG_JAN13:
    case QV_BARG_UPCA:
    case QV_BARG_UPCE:
    case QV_BARG_ITF: return _IsDigit(c);
    case QV_BARG_CODE39: return _Code39Value(c) >= 0;
    case QV_BARG_CODE128: return c >= 32 && c <= 126;
    case QV_BARG_NW7: return _Nw7Value(c) >= 0;
    case QV_BARG_POST: return _IsDigit(c) || _IsUpper(c) || c == '-';
    default: return 0;
  }
}

// Uses abChar only when it was built for the current family. Otherwise the upward scan gives the
// same lowest valid code. Handles 0, 1 and above 255 give 0.
BYTE QVBARGlyphChar(const BarInfo* bi, HGLYPH hg) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f || hg <= 1 || hg > 255) return 0;
  if (bi->wCharFamily && bi->wCharFamily == bi->wFamily) return bi->abChar[hg];
  for (int c = 32; c <= 126; ++c)
    if (bi->abMap[c] == hg && QVBARValidChar(f->bGroup, (BYTE)c)) return (BYTE)c;
  return 0;
}

// Resets the sums and gives 2 for an unknown family, an empty run, one longer than QV_BAR_BACKUP,
// or any invalid character. JAN, EAN and UPC counts exclude the check digit.
LONG QVBARCheckCount(BarInfo* bi, const BYTE* chars, ULONG count) {
  bi->sSum[0] = bi->sSum[1] = 0;
  const BarFamily* f = QVBARFamily(bi->wFamily);
  if (!f || count == 0 || count > QV_BAR_BACKUP) return 2;
  for (ULONG i = 0; i < count; ++i)
    if (!QVBARValidChar(f->bGroup, chars[i])) return 2;
  switch (f->bGroup) {
    case QV_BARG_JAN8: return count == 7 ? 1 : 2;
    case QV_BARG_JAN13: return count == 12 ? 1 : 2;
    case QV_BARG_UPCA: return count == 11 ? 1 : 2;
    case QV_BARG_UPCE: return count == 6 ? 1 : 2;
    case QV_BARG_NW7: {
      // A to D only first and last, and at least one data character between.
      ULONG data = 0;
      for (ULONG i = 0; i < count; ++i) {
        if (!_Nw7StartStop(chars[i])) ++data;
        else if (i != 0 && i != count - 1) return 2;
      }
      return data ? 1 : 2;
    }
    case QV_BARG_POST: {
      // The run must begin with a postal code. After it, two hyphens in a row fail, including the
      // postal code's own trailing hyphen: "1234567--" gives 2.
      ULONG head = _PostCode(chars, count);
      if (!head) return 2;
      for (ULONG i = head; i < count; ++i)
        if (chars[i] == '-' && chars[i - 1] == '-') return 2;
      return 1;
    }
    // Code 39, Code 128 and ITF take any length from 1 to QV_BAR_BACKUP.
    default: return 1;
  }
}

// For example, a count of 7 gives 46 entries.
ULONG QVBARElementRoom(ULONG count) { return 2 * count + 32; }

// The counts and sums are reset before validation, so a failed run leaves zero counts and returns
// 0.
LONG QVBARChange(BarInfo* bi, const BYTE* chars, ULONG count, HGLYPH* elements, HGLYPH* ocrb) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  bi->lElements = bi->lOcrb = 0;
  bi->sSum[0] = bi->sSum[1] = 0;
  bi->dwParity = 0;
  bi->lWork = 0;
  bi->lStep = 1;
  if (!f || QVBARCheckCount(bi, chars, count) != 1) return 0;
  bi->wChars = (WORD)count;
  _Out o{bi, elements, ocrb, QVBARElementRoom(count)};
  // Only the JAN, EAN and UPC encoders read d, and their runs are digits of at most 12.
  BYTE d[12] = {};
  for (ULONG i = 0; i < count && i < 12; ++i) d[i] = (BYTE)(chars[i] - '0');
  switch (f->bGroup) {
    case QV_BARG_JAN8: QVBARJAN8(o, d); break;
    case QV_BARG_JAN13: QVBARJAN13(o, d); break;
    case QV_BARG_UPCA: QVBARUPCA(o, d); break;
    case QV_BARG_UPCE: QVBARUPCE(o, d); break;
    case QV_BARG_CODE39: QVBARCODE39(o, chars, count, f->bCheck); break;
    case QV_BARG_CODE128: QVBARCODE128(o, chars, count); break;
    case QV_BARG_ITF: QVBARINTER25(o, chars, count, f->bCheck); break;
    case QV_BARG_NW7: QVBARNW7(o, chars, count, f->bCheck); break;
    case QV_BARG_POST: QVBARPOST(o, chars, count); break;
    default: break;
  }
  // Encoders always write OCR-B entries; families that print no human-readable line drop them
  // here.
  if (!f->bOcrb) bi->lOcrb = 0;
  return bi->lElements;
}

// ---- Bar patterns of the printer glyphs
namespace {
// EAN/UPC number set A; set C is its complement and set B the mirror of set C.
constexpr const char* kEanA[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                   "0110001", "0101111", "0111011", "0110111", "0001011"};
// Code 128 symbol values 0 to 106: bar and space widths in modules, bar first.
constexpr const char* kCode128[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
// Code 39 characters: nine elements, bar first, '1' wide.
struct _C39Bars {
  BYTE bChar;
  const char* pBars;
};
constexpr _C39Bars kCode39Bars[44] = {
    {'0', "000110100"}, {'1', "100100001"}, {'2', "001100001"}, {'3', "101100000"}, {'4', "000110001"},
    {'5', "100110000"}, {'6', "001110000"}, {'7', "000100101"}, {'8', "100100100"}, {'9', "001100100"},
    {'A', "100001001"}, {'B', "001001001"}, {'C', "101001000"}, {'D', "000011001"}, {'E', "100011000"},
    {'F', "001011000"}, {'G', "000001101"}, {'H', "100001100"}, {'I', "001001100"}, {'J', "000011100"},
    {'K', "100000011"}, {'L', "001000011"}, {'M', "101000010"}, {'N', "000010011"}, {'O', "100010010"},
    {'P', "001010010"}, {'Q', "000000111"}, {'R', "100000110"}, {'S', "001000110"}, {'T', "000010110"},
    {'U', "110000001"}, {'V', "011000001"}, {'W', "111000000"}, {'X', "010010001"}, {'Y', "110010000"},
    {'Z', "011010000"}, {'-', "010000101"}, {'.', "110000100"}, {'_', "011000100"}, {'$', "010101000"},
    {'/', "010100010"}, {'+', "010001010"}, {'%', "000101010"}, {'*', "010010100"}};
// Codabar characters: seven elements, bar first, '1' wide.
constexpr const char* kNw7Bars[20] = {"0000011", "0000110", "0001001", "1100000", "0010010", "1000010", "0100001",
                                      "0100100", "0110000", "1001000", "0001100", "0011000", "1000101", "1010001",
                                      "1010100", "0010101", "0011010", "0101001", "0001011", "0001110"};
// Interleaved 2 of 5 digits: five elements, '1' wide.
constexpr const char* kItfBars[10] = {"00110", "10001", "01001", "11000", "00101",
                                      "10100", "01100", "00011", "10010", "01010"};
// Customer barcode bars (1 long, 2 upper, 3 lower, 4 timing) of 0 to 9, "-" and CC1 to CC8.
constexpr const char* kPostBars[19] = {"144", "114", "132", "312", "123", "141", "321", "213", "231", "411",
                                       "414", "324", "342", "234", "432", "243", "423", "441", "111"};

// Appends n half modules of bar (1) or space (0).
ULONG _Halves(char* out, ULONG at, char v, ULONG n) {
  // Stops at 32 entries, the room QVBARPattern promises; returns the next free place.
  for (ULONG i = 0; i < n && at < 32; ++i) out[at++] = v;
  return at;
}
// Modules of a pattern string ('1' bar), each two halves.
ULONG _Modules(char* out, const char* p, BOOL invert, BOOL mirror) {
  // Each module becomes two halves. For example, "0001101" inverted gives set C "1110010", and
  // also mirrored gives set B "0100111", 14 halves each.
  ULONG n = 0, at = 0;
  while (p[n]) ++n;
  for (ULONG i = 0; i < n; ++i) {
    char c = p[mirror ? n - 1 - i : i];
    if (invert) c = c == '1' ? '0' : '1';
    at = _Halves(out, at, c, 2);
  }
  return at;
}
// Alternate bar and space elements, narrow one module and wide (marked '1') two and a half.
ULONG _WideNarrow(char* out, ULONG at, const char* p, BOOL barFirst) {
  // Element i is a bar when its evenness matches barFirst. Narrow elements take 2 halves and wide
  // ones 5, so Code 39 '0' takes 6 × 2 + 3 × 5 = 27 halves.
  for (ULONG i = 0; p[i]; ++i) at = _Halves(out, at, (i % 2 == 0) == (barFirst != 0) ? '1' : '0', p[i] == '1' ? 5 : 2);
  return at;
}
// Element widths in modules, bar first.
ULONG _Widths(char* out, const char* w) {
  ULONG at = 0;
  // For example, "212222" is 11 modules, 22 halves; the stop "2331112" is 13 modules, 26 halves.
  for (ULONG i = 0; w[i]; ++i) at = _Halves(out, at, i % 2 == 0 ? '1' : '0', 2 * (ULONG)(w[i] - '0'));
  return at;
}
// The inverse of _Code128Bar for values 0 to 105; -1 for other codes.
int _Code128Of(BYTE c) {
  if (c >= 130 && c <= 134) return c - 130;
  if (c >= 149 && c <= 156) return c - 149 + 5;
  if (c >= 135 && c <= 139) return c - 135 + 13;
  if (c >= 161 && c <= 164) return c - 161 + 18;
  if (c >= 166 && c <= 182) return c - 166 + 22;
  if (c == 140) return 39;
  if (c >= 184 && c <= 250) return c - 184 + 40;
  return -1;
}
// The inverse of _ItfBar for pairs 0 to 99; -1 for the start, stop and other codes.
int _ItfOf(BYTE c) {
  if (c >= 130 && c <= 140) return c - 130;
  if (c >= 149 && c <= 156) return c - 149 + 11;
  if (c == 159) return 19;
  if (c >= 161 && c <= 164) return c - 161 + 20;
  if (c >= 166 && c <= 182) return c - 166 + 24;
  if (c >= 184 && c <= 239) return c - 184 + 41;
  if (c >= 250 && c <= 252) return c - 250 + 97;
  return -1;
}
}  // namespace

ULONG QVBARPattern(BYTE group, BYTE c, char* out) {
  switch (group) {
    case QV_BARG_JAN8:
    case QV_BARG_JAN13:
    case QV_BARG_UPCA:
    case QV_BARG_UPCE:
      // Set A comes from 130 and 192, set C (inverted) from 166 and 208, and set B (inverted and
      // mirrored) from 176 and 184, the latter range for digits 7 to 9.
      if (c >= 130 && c <= 139) return _Modules(out, kEanA[c - 130], 0, 0);
      if (c >= 192 && c <= 201) return _Modules(out, kEanA[c - 192], 0, 0);
      if (c >= 166 && c <= 175) return _Modules(out, kEanA[c - 166], 1, 0);
      if (c >= 208 && c <= 217) return _Modules(out, kEanA[c - 208], 1, 0);
      if (c >= 176 && c <= 182) return _Modules(out, kEanA[c - 176], 1, 1);
      if (c >= 184 && c <= 186) return _Modules(out, kEanA[c - 184 + 7], 1, 1);
      if (c == _GUARD) return _Modules(out, "101", 0, 0);
      if (c == _GUARD_E) return _Modules(out, "010101", 0, 0);
      if (c == _CENTRE) return _Modules(out, "01010", 0, 0);
      return 0;
    case QV_BARG_CODE39:
      for (const _C39Bars& b : kCode39Bars) {
        int v = _Code39Value(b.bChar);
        // Code 140 draws '*'. The trailing 2 halves are the narrow gap between characters.
        if ((b.bChar == '*' && c == 140) || (v >= 0 && kCode39[v].bBar == c))
          return _Halves(out, _WideNarrow(out, 0, b.pBars, 1), '0', 2);
      }
      return 0;
    case QV_BARG_CODE128: {
      int v = _Code128Of(c);
      return v < 0 ? 0 : _Widths(out, kCode128[v]);
    }
    case QV_BARG_ITF: {
      if (c == 253) return _Modules(out, "1010", 0, 0);
      // The stop is a wide bar, a narrow space and a narrow bar, 9 halves.
      if (c == 254) return _Halves(out, _Halves(out, _Halves(out, 0, '1', 5), '0', 2), '1', 2);
      int v = _ItfOf(c);
      if (v < 0) return 0;
      const char* a = kItfBars[v / 10];
      const char* b = kItfBars[v % 10];
      ULONG at = 0;
      // The first digit's elements are the bars and the second's the spaces. Any pair has 3 narrow
      // and 2 wide of each, 32 halves, exactly the room.
      for (int i = 0; i < 5; ++i) at = _Halves(out, _Halves(out, at, '1', a[i] == '1' ? 5 : 2), '0', b[i] == '1' ? 5 : 2);
      return at;
    }
    case QV_BARG_NW7:
      for (int v = 0; v < 20; ++v)
        if (kNw7[v].bBar == c) {
          ULONG at = _Halves(out, _WideNarrow(out, 0, kNw7Bars[v], 1), '0', 2);
          // Entries 10 and 11 ('-' and '$') get 3 more halves of space.
          return v < 12 && !_IsDigit(kNw7[v].bChar) ? _Halves(out, at, '0', 3) : at;
        }
      return 0;
    default: return 0;
  }
}

// Start and stop have two bars, other codes three; 199 uses the last entry.
ULONG QVBARPostBars(BYTE c, BYTE* kinds) {
  const char* p = nullptr;
  if (c == 200) p = "13";
  else if (c == 201) p = "31";
  else if (c >= 208 && c <= 217) p = kPostBars[c - 208];
  else if (c == 205) p = kPostBars[10];
  else if (c >= 192 && c <= 199) p = kPostBars[11 + c - 192];
  if (!p) return 0;
  ULONG n = 0;
  for (; p[n]; ++n) kinds[n] = (BYTE)(p[n] - '0');
  return n;
}

// The OCR-B code ranges each encoder writes; Code 128 and postal have none.
BOOL QVBARIsOcrb(BYTE group, BYTE c) {
  switch (group) {
    case QV_BARG_JAN8:
    case QV_BARG_JAN13:
    case QV_BARG_UPCA:
    case QV_BARG_UPCE: return c >= 224;
    case QV_BARG_CODE39: return c >= 192;
    case QV_BARG_ITF: return c >= 240 && c <= 249;
    case QV_BARG_NW7: return c == 212 || c == 219 || (c >= 221 && c <= 234) || (c >= 241 && c <= 244);
    default: return 0;
  }
}

// The element or OCR-B code that glyph g draws (codes 128 and up), 0 for none.
static BYTE _CodeOf(const BarInfo* bi, HGLYPH g) {
  // The lowest code from 128 up that maps to g, 0 when none does.
  for (int c = 128; c < 256; ++c)
    if (bi->abMap[c] == g) return (BYTE)c;
  return 0;
}

// Blank half modules before (front) or after the ink of glyph g; OCR-B glyphs in font units.
static WORD _Blank(const BarInfo* bi, HGLYPH g, BOOL front) {
  const BarFamily* f = QVBARFamily(bi->wFamily);
  BYTE c = g > 1 ? _CodeOf(bi, g) : 0;
  // Postal glyphs, unknown families and glyph handles of 1 and below have no offset.
  if (!f || !c || f->bGroup == QV_BARG_POST) return 0;
  // The same for front and back. For example, F = 89 gives 267 / 20 = 13 units.
  if (QVBARIsOcrb(f->bGroup, c)) return (WORD)(f->wCellF * QV_BAR_OCRB_NUM / QV_BAR_OCRB_DEN);
  char p[32];
  ULONG n = QVBARPattern(f->bGroup, c, p), k = 0;
  while (k < n && p[front ? k : n - 1 - k] == '0') ++k;
  // A pattern with no bar gives 0 rather than its whole length.
  return (WORD)(k == n ? 0 : k);
}

WORD QVBARFrontOffset(const BarInfo* bi, HGLYPH g) { return _Blank(bi, g, 1); }
WORD QVBARBackOffset(const BarInfo* bi, HGLYPH g) { return _Blank(bi, g, 0); }
