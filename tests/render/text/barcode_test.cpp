// Barcode symbologies and layout: each family's encoder against the public standards' module
// patterns, symbol values and check characters, and the layout arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/dc.h"
#include "platform/engine/dctext.h"
#include "render/text/barcode.h"

namespace {

struct Symbol {
  BarInfo bi{};
  std::vector<HGLYPH> bars, ocrb;
  LONG judged = 0;
};

// Encodes text in family; the elements and OCR-B characters as glyph handles.
Symbol Encode(WORD family, const std::string& text) {
  Symbol s;
  s.bi.wFamily = family;
  QVBARGlyphToChar(&s.bi);
  s.judged = QVBARCheckCount(&s.bi, (const BYTE*)text.data(), (ULONG)text.size());
  s.bars.assign(QVBARElementRoom((ULONG)text.size()), 0);
  s.ocrb.assign(QVBARElementRoom((ULONG)text.size()), 0);
  LONG n = QVBARChange(&s.bi, (const BYTE*)text.data(), (ULONG)text.size(), s.bars.data(), s.ocrb.data());
  s.bars.resize(n);
  s.ocrb.resize(s.bi.lOcrb);
  return s;
}

// The font's character code drawn by glyph hg (the inverse of the font's map); 32 for blank.
int Code(const BarInfo& bi, HGLYPH hg) {
  if (hg == 1) return 32;
  for (int c = 128; c < 256; ++c)
    if (bi.abMap[c] == hg) return c;
  for (int c = 32; c < 128; ++c)
    if (bi.abMap[c] == hg) return c;
  return -1;
}

// ---- EAN/UPC module patterns, from the standard's number sets.
const char* const kSetL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                               "0110001", "0101111", "0111011", "0110111", "0001011"};
std::string SetL(int d) { return kSetL[d]; }
std::string SetR(int d) {
  std::string r = kSetL[d];
  for (char& c : r) c = c == '0' ? '1' : '0';
  return r;
}
std::string SetG(int d) {
  std::string r = SetR(d);
  return std::string(r.rbegin(), r.rend());
}

// The module pattern of the font's EAN/UPC element codes.
std::string EanModules(const Symbol& s) {
  std::string m;
  for (HGLYPH g : s.bars) {
    int c = Code(s.bi, g);
    if (c == 32) continue;
    if (c == 154) m += "101";
    else if (c == 156) m += "01010";
    else if (c == 155) m += "010101";
    else if (c >= 130 && c <= 139) m += SetL(c - 130);
    else if (c >= 176 && c <= 182) m += SetG(c - 176);
    else if (c >= 184 && c <= 186) m += SetG(c - 184 + 7);
    else if (c >= 166 && c <= 175) m += SetR(c - 166);
    else if (c >= 192 && c <= 201) m += SetL(c - 192);  // long bars of the UPC-A number system
    else if (c >= 208 && c <= 217) m += SetR(c - 208);  // long bars of the UPC-A check digit
    else m += "?";
  }
  return m;
}

// The standard's pattern of a full EAN-13 number (13 digits, check included).
std::string Ean13Standard(const std::string& n) {
  static const char* const parity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                         "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
  std::string m = "101";
  for (int i = 1; i <= 6; ++i) m += parity[n[0] - '0'][i - 1] == 'L' ? SetL(n[i] - '0') : SetG(n[i] - '0');
  m += "01010";
  for (int i = 7; i <= 12; ++i) m += SetR(n[i] - '0');
  return m + "101";
}
std::string Ean8Standard(const std::string& n) {
  std::string m = "101";
  for (int i = 0; i < 4; ++i) m += SetL(n[i] - '0');
  m += "01010";
  for (int i = 4; i < 8; ++i) m += SetR(n[i] - '0');
  return m + "101";
}
// UPC-A is EAN-13 with a leading 0.
std::string UpcaStandard(const std::string& n) { return Ean13Standard("0" + n); }
// UPC-E, number system 0: six digits by the check digit's parity, end guard 010101.
std::string UpceStandard(const std::string& six, int check) {
  static const char* const parity[10] = {"EEEOOO", "EEOEOO", "EEOOEO", "EEOOOE", "EOEEOO",
                                         "EOOEEO", "EOOOEE", "EOEOEO", "EOEOOE", "EOOEOE"};
  std::string m = "101";
  for (int i = 0; i < 6; ++i) m += parity[check][i] == 'O' ? SetL(six[i] - '0') : SetG(six[i] - '0');
  return m + "010101";
}

// The OCR-B line as text: digits, small digits as 's' + digit, blanks as '_'.
std::string OcrbText(const Symbol& s) {
  std::string t;
  for (HGLYPH g : s.ocrb) {
    int c = Code(s.bi, g);
    if (c == 32) t += '_';
    else if (c >= 224 && c <= 233) t += (char)('0' + c - 224);
    else if (c >= 240 && c <= 249) t += std::string("s") + (char)('0' + c - 240);
    else t += '?';
  }
  return t;
}

TEST(BarcodeEan, ModulePatternsAndCheckDigitsOfTheStandard) {
  struct Case {
    WORD family;
    const char* data;
    const char* full;  // the number with its check digit
    const char* ocrb;
  } cases[] = {
      {500, "4901234", "49012347", "_4901_2347_"},
      {520, "9638507", "96385074", "_9638_5074_"},
      {501, "5512345", "55123457", "_5512_3457_"},
      {502, "490123456789", "4901234567894", "4_901234_567894_"},
      {521, "400638133393", "4006381333931", "4_006381_333931_"},
      {503, "012345678901", "0123456789012", "0_123456_789012_"},
      {518, "12345678901", "123456789012", "s1__23456_78901__s2"},
      {518, "03600029145", "036000291452", "s0__36000_29145__s2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Symbol s = Encode(c.family, c.data);
    ASSERT_EQ(s.judged, 1);
    std::string full = c.full;
    std::string want = c.family == 518 ? UpcaStandard(full) : full.size() == 8 ? Ean8Standard(full) : Ean13Standard(full);
    EXPECT_EQ(EanModules(s), want);
    EXPECT_EQ(s.bi.sSum[0], full.back() - '0');
    EXPECT_EQ(OcrbText(s), c.ocrb);
  }
  Symbol j = Encode(502, "490123456789");
  EXPECT_EQ(j.bars.size(), 16u);
  EXPECT_EQ(j.bi.dwParity, 0x13u);  // ABAABB
  EXPECT_EQ(Encode(500, "4901234").bars.size(), 11u);
}

TEST(BarcodeEan, UpcEExpandsByItsLastDigit) {
  struct Case {
    const char* six;
    int check;
  } cases[] = {{"012345", 7}, {"123450", 5}, {"654321", 7}, {"425261", 4}, {"034753", 5}, {"111114", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.six);
    Symbol s = Encode(519, c.six);
    ASSERT_EQ(s.judged, 1);
    EXPECT_EQ(s.bi.sSum[0], c.check);
    EXPECT_EQ(EanModules(s), UpceStandard(c.six, c.check));
    std::string ocrb = "s0_" + std::string(c.six) + "_s" + std::to_string(c.check);
    EXPECT_EQ(OcrbText(s), ocrb);
  }
}

TEST(BarcodeCount, WrongLengthsAndCharactersAreNoSymbol) {
  struct Case {
    WORD family;
    std::string data;
    LONG judged;
  } cases[] = {
      {502, "49012345678", 2}, {502, "4901234567890", 2}, {502, "49012345678A", 2}, {500, "490123", 2},
      {518, "1234567890", 2},  {519, "01234", 2},        {509, "12a", 2},          {504, "code", 2},
      {504, "CODE-39$/+%._", 1}, {508, std::string(QV_BAR_BACKUP + 1, '1'), 2},   {508, "", 2},
      {513, "A12B34", 2},      {513, "AB", 2},           {513, "12:34", 1},        {517, "123456", 2},
      {517, "123-4567", 1},    {517, "1234567--1", 2},   {517, "123-4567-1-2A", 1}, {517, "12A4567", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Symbol s = Encode(c.family, c.data);
    EXPECT_EQ(s.judged, c.judged);
    if (c.judged != 1) {
      EXPECT_TRUE(s.bars.empty());
    }
  }
}

// Code 39 bar codes back to their characters (the font's element codes).
std::string Code39Text(const Symbol& s) {
  std::string t;
  const char* digits = "0123456789";
  for (HGLYPH g : s.bars) {
    int c = Code(s.bi, g);
    if (c == 140) t += '*';
    else if (c == 130) t += ' ';
    else if (c == 132) t += '$';
    else if (c == 133) t += '%';
    else if (c == 139) t += '+';
    else if (c >= 189 && c <= 191) t += "-./"[c - 189];
    else if (c >= 134 && c <= 138) t += digits[c - 134];
    else if (c >= 149 && c <= 153) t += digits[c - 149 + 5];
    else if (c >= 161 && c <= 164) t += (char)('A' + c - 161);
    else if (c >= 166 && c <= 182) t += (char)('E' + c - 166);
    else if (c >= 184 && c <= 188) t += (char)('V' + c - 184);
    else t += '?';
  }
  return t;
}

TEST(BarcodeCode39, StartStopAndModulo43Check) {
  struct Case {
    WORD family;
    const char* data;
    const char* bars;
    LONG ocrb;
  } cases[] = {
      {504, "CODE39", "*CODE39*", 0},
      {506, "CODE39", "*CODE39W*", 0},
      {507, "CODE39", "*CODE39W*", 7},
      {505, "CODE39", "*CODE39*", 6},
      {506, "WIKIPEDIA", "*WIKIPEDIA$*", 0},
      {506, "A_B", "*A BG*", 0},  // A=10, space=38, B=11: 59 mod 43 = 16
      {506, "%", "*%%*", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Symbol s = Encode(c.family, c.data);
    EXPECT_EQ(Code39Text(s), c.bars);
    EXPECT_EQ(s.bi.lOcrb, c.ocrb);
  }
}

// Code 128 element codes back to symbol values (the font's code table).
std::vector<int> Code128Values(const Symbol& s) {
  std::vector<int> v;
  for (HGLYPH g : s.bars) {
    int c = Code(s.bi, g);
    int x = -1;
    if (c >= 130 && c <= 134) x = c - 130;
    else if (c >= 149 && c <= 156) x = c - 149 + 5;
    else if (c >= 135 && c <= 139) x = c - 135 + 13;
    else if (c >= 161 && c <= 164) x = c - 161 + 18;
    else if (c >= 166 && c <= 182) x = c - 166 + 22;
    else if (c == 140) x = 39;
    else if (c >= 184 && c <= 250) x = c - 184 + 40;
    v.push_back(x);
  }
  return v;
}

TEST(BarcodeCode128, CodeSetsAndCheck) {
  struct Case {
    const char* data;
    std::vector<int> values;  // start, data, check, stop
  } cases[] = {
      {"A1234", {104, 33, 99, 12, 34, 95, 106}},
      {"A12B", {104, 33, 17, 18, 34, 52, 106}},
      {"123", {105, 12, 100, 19, 65, 106}},
      {"1234", {105, 12, 34, 82, 106}},
      {"PJJ123C", {104, 48, 42, 42, 17, 18, 19, 35, 55, 106}},
      {"AB12C", {104, 33, 34, 17, 18, 35, 91, 106}},
      {"A9999", {104, 33, 99, 99, 99, 101, 106}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Symbol s = Encode(508, c.data);
    EXPECT_EQ(Code128Values(s), c.values);
    EXPECT_EQ(s.bi.lOcrb, 0);
  }
}

TEST(BarcodeCode128, LongDataKeepsTheCheckInRange) {
  // 512 characters: the weighted sum reaches far beyond 16 bits before it is reduced.
  std::string text(QV_BAR_BACKUP, 'z');
  Symbol s = Encode(508, text);
  std::vector<int> v = Code128Values(s);
  ASSERT_EQ(v.size(), text.size() + 3);
  long long sum = v[0];
  for (size_t i = 1; i + 2 < v.size(); ++i) sum += (long long)i * v[i];
  EXPECT_EQ(v[v.size() - 2], sum % 103);
}

std::vector<int> ItfPairs(const Symbol& s) {
  std::vector<int> v;
  for (HGLYPH g : s.bars) {
    int c = Code(s.bi, g), x = -1;
    if (c == 253) x = -2;  // start
    else if (c == 254) x = -3;  // stop
    else if (c >= 130 && c <= 140) x = c - 130;
    else if (c >= 149 && c <= 156) x = c - 149 + 11;
    else if (c == 159) x = 19;
    else if (c >= 161 && c <= 164) x = c - 161 + 20;
    else if (c >= 166 && c <= 182) x = c - 166 + 24;
    else if (c >= 184 && c <= 239) x = c - 184 + 41;
    else if (c >= 250 && c <= 252) x = c - 250 + 97;
    v.push_back(x);
  }
  return v;
}

TEST(BarcodeItf, PairsLeadingZeroAndCheck) {
  struct Case {
    WORD family;
    const char* data;
    std::vector<int> pairs;
    LONG ocrb;
  } cases[] = {
      {511, "123", {-2, 12, 36, -3}, 0},
      {511, "1234", {-2, 1, 23, 48, -3}, 0},
      {509, "1234", {-2, 12, 34, -3}, 0},
      {509, "123", {-2, 1, 23, -3}, 0},
      {512, "1234567", {-2, 12, 34, 56, 70, -3}, 8},  // 1234567 check 0
      {510, "9797", {-2, 97, 97, -3}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Symbol s = Encode(c.family, c.data);
    EXPECT_EQ(ItfPairs(s), c.pairs);
    EXPECT_EQ(s.bi.lOcrb, c.ocrb);
  }
}

TEST(BarcodeItf, BlanksBeforeAndBehindTheBarsCountHalfModules) {
  // Pair 12: 1 wide-narrow-narrow-narrow-wide in bars, 2 narrow-wide-narrow-narrow-wide in
  // spaces: it ends in a wide space of two and a half modules. Pair 10 (spaces of 0:
  // narrow-narrow-wide-wide-narrow) ends in a narrow one; the start ends in a narrow space, the
  // stop begins with its wide bar.
  Symbol s = Encode(509, "1210");
  ASSERT_EQ(ItfPairs(s), (std::vector<int>{-2, 12, 10, -3}));
  struct Case {
    size_t element;
    WORD front, back;  // half modules
  } cases[] = {{0, 0, 2}, {1, 0, 5}, {2, 0, 2}, {3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(QVBARFrontOffset(&s.bi, s.bars[c.element]), c.front);
    EXPECT_EQ(QVBARBackOffset(&s.bi, s.bars[c.element]), c.back);
  }
}

std::string Nw7Text(const Symbol& s) {
  std::string t;
  for (HGLYPH g : s.bars) {
    int c = Code(s.bi, g);
    if (c >= 193 && c <= 196) t += (char)('A' + c - 193);
    else if (c >= 176 && c <= 182) t += (char)('0' + c - 176);
    else if (c >= 184 && c <= 186) t += (char)('7' + c - 184);
    else if (c == 164) t += '$';
    else if (c == 171) t += '+';
    else if (c >= 173 && c <= 175) t += "-./"[c - 173];
    else if (c == 187) t += ':';
    else t += '?';
  }
  return t;
}

TEST(BarcodeNw7, StartStopAndModulo16Check) {
  struct Case {
    WORD family;
    const char* data;
    const char* bars;
    LONG ocrb;
  } cases[] = {
      {513, "1234", "A1234A", 0},   {515, "1234", "A12346A", 0}, {515, "A1234B", "A12345B", 0},
      {515, "1234C", "C12342C", 0}, {524, "D-$:/.+D", "D-$:/.++D", 0}, {516, "40156", "A401560A", 8},
      {514, "40156", "A40156A", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Symbol s = Encode(c.family, c.data);
    EXPECT_EQ(Nw7Text(s), c.bars);
    EXPECT_EQ(s.bi.lOcrb, c.ocrb);
  }
}

std::string PostText(const Symbol& s) {
  std::string t;
  for (HGLYPH g : s.bars) {
    int c = Code(s.bi, g);
    if (c == 200) t += '<';
    else if (c == 201) t += '>';
    else if (c >= 208 && c <= 217) t += (char)('0' + c - 208);
    else if (c == 205) t += '-';
    else if (c >= 192 && c <= 199) t += (char)('a' + c - 192);  // CC1..CC8 as a..h
    else t += '?';
  }
  return t;
}

TEST(BarcodePostal, ControlCharactersFillAndModulo19Check) {
  struct Case {
    const char* data;
    std::string bars;
  } cases[] = {
      // 28 + 13 x 14 = 210; 19 - 210 mod 19 = 18 (CC8).
      {"1234567", "<1234567" + std::string(13, 'd') + "h>"},
      {"123-4567-", "<1234567" + std::string(13, 'd') + "h>"},
      // A is CC1 and 0: 28 + 11 + 0 + 11 x 14 = 193; 19 - 3 = 16 (CC6).
      {"1234567A", "<1234567a0" + std::string(11, 'd') + "f>"},
      // 20 data elements: the digit of the letter at the 21st place is dropped.
      {"1234567123456789012Z", "<1234567123456789012c?>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Symbol s = Encode(517, c.data);
    std::string got = PostText(s);
    if (c.bars.find('?') != std::string::npos) {
      ASSERT_EQ(got.size(), 23u);
      EXPECT_EQ(got.substr(0, 21), c.bars.substr(0, 21));
    } else {
      EXPECT_EQ(got, c.bars);
    }
    EXPECT_EQ(s.bi.lOcrb, 0);
  }
}

TEST(BarcodeLayout, RoundingCellsAndModules) {
  EXPECT_EQ(QVuldiv(7, 2), 4u);
  EXPECT_EQ(QVuldiv(5, 3), 2u);
  EXPECT_EQ(QVuldiv(4, 3), 1u);
  BarInfo bi{};
  bi.wFamily = 502;
  bi.wEm = 100;
  EXPECT_EQ(QVBARFontWidths(&bi), 9);  // 89 x 100 / 1024 = 8.69
  EXPECT_EQ(QVBARBaseFontWidths(&bi), 1);
  bi.wFamily = 504;
  bi.wEm = 1000;
  EXPECT_EQ(QVBARFontWidths(&bi), 402);
  EXPECT_EQ(QVBARBaseFontWidths(&bi), 28);  // 4020 / 145 = 27.7
  bi.wFamily = 517;
  bi.wEm = 40;
  EXPECT_EQ(QVBARFontWidths(&bi), 40);
}

TEST(BarcodeLayout, WidthsAndRows) {
  // JAN-8 at em 206: cell 21, guards 9 and the centre guard 15.
  Symbol s = Encode(500, "4901234");
  s.bi.wEm = 206;
  WORD cell = QVBARFontWidths(&s.bi);
  ASSERT_EQ(cell, 21);
  std::vector<WORD> w(s.bars.size()), o(s.ocrb.size());
  ASSERT_TRUE(QVBARCharWidths(&s.bi, s.bars.data(), s.ocrb.data(), cell, w.data(), o.data()));
  EXPECT_EQ(w[0], 9);
  EXPECT_EQ(w[5], 15);
  EXPECT_EQ(w[10], 9);
  EXPECT_EQ(s.bi.wTotalWidth, 9 + 15 + 9 + 8 * 21);
  EXPECT_EQ(QVBARCalHeight(&s.bi, w.data()), 1);
  EXPECT_EQ(s.bi.wQuiet, 21);
  EXPECT_EQ(s.bi.wBarHeight, s.bi.wRowHeight);

  // Code 128: the 15-percent height in rows of round(em x 12 / 13).
  struct Case {
    const char* data;
    WORD em;
    LONG rows;
  } cases[] = {{"12", 100, 1}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0", 100, 2}};
  for (const Case& c : cases) {
    Symbol t = Encode(508, c.data);
    t.bi.wEm = c.em;
    WORD tc = QVBARFontWidths(&t.bi);
    std::vector<WORD> tw(t.bars.size()), to(1);
    ASSERT_TRUE(QVBARCharWidths(&t.bi, t.bars.data(), t.ocrb.data(), tc, tw.data(), to.data()));
    LONG rows = QVBARCalHeight(&t.bi, tw.data());
    EXPECT_EQ(rows, c.rows) << c.data;
    ULONG h = QVuldiv(((ULONG)t.bi.wTotalWidth + 2u * t.bi.wQuiet) * 3, 20);
    EXPECT_EQ(t.bi.wBarHeight, h >= t.bi.wRowHeight ? h : t.bi.wRowHeight);
  }
}

TEST(BarcodeLayout, AHeightOfExactlyTwoRowsDrawsThree) {
  // 33 letters of Code 128 at em 22: the 15-percent height is exactly two rows.
  Symbol t = Encode(508, std::string(33, 'A'));
  t.bi.wEm = 22;
  WORD cell = QVBARFontWidths(&t.bi);
  std::vector<WORD> w(t.bars.size()), o(1);
  ASSERT_TRUE(QVBARCharWidths(&t.bi, t.bars.data(), t.ocrb.data(), cell, w.data(), o.data()));
  LONG rows = QVBARCalHeight(&t.bi, w.data());
  ASSERT_EQ(t.bi.wBarHeight, 2 * t.bi.wRowHeight);
  EXPECT_EQ(rows, 3);
}

TEST(BarcodeLayout, TooWideFallsBack) {
  Symbol t = Encode(508, std::string(QV_BAR_BACKUP, 'z'));
  t.bi.wEm = 2000;
  WORD cell = QVBARFontWidths(&t.bi);
  std::vector<WORD> w(t.bars.size()), o(1);
  EXPECT_FALSE(QVBARCharWidths(&t.bi, t.bars.data(), t.ocrb.data(), cell, w.data(), o.data()));
}

}  // namespace

namespace {

TEST(BarcodeRecognition, SizeOrientationAndRuns) {
  BarInfo bi{};
  GLYPHPOS one[1] = {};
  one[0].hg = 7;
  LONG runs[16] = {};
  // JAN-13 at 600 dpi: em 499 is 599 decipoints, em 498 is 598.
  EXPECT_TRUE(QVBARCheckRuns(&bi, 502, 499, 600, 0, one, 1, runs));
  EXPECT_FALSE(QVBARCheckRuns(&bi, 502, 498, 600, 0, one, 1, runs));
  // The postal code prints between 79 and 115 decipoints only.
  EXPECT_FALSE(QVBARCheckRuns(&bi, 517, 65, 600, 0, one, 1, runs));    // 78
  EXPECT_TRUE(QVBARCheckRuns(&bi, 517, 66, 600, 0, one, 1, runs));     // 79
  EXPECT_TRUE(QVBARCheckRuns(&bi, 517, 96, 600, 0, one, 1, runs));     // 115
  EXPECT_FALSE(QVBARCheckRuns(&bi, 517, 97, 600, 0, one, 1, runs));    // 116
  EXPECT_FALSE(QVBARCheckRuns(&bi, 502, 600, 600, 450, one, 1, runs));  // 45 degrees
  EXPECT_FALSE(QVBARCheckRuns(&bi, 499, 600, 600, 0, one, 1, runs));    // no family

  struct Case {
    LONG orientation;
    const char* text;  // '|' moves the next glyph 10 dots off its place
    std::vector<LONG> runs;
  } cases[] = {
      {0, "490123A56789", {6, 0, 5}},
      {900, "490123456789", {12}},
      {1800, "490|123456789", {3, 9}},
      {2700, "A4", {0, 1}},
      {0, "AB", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BarInfo b{};
    b.wFamily = 502;
    b.wEm = 600;
    QVBARGlyphToChar(&b);
    std::vector<GLYPHPOS> g;
    LONG x = 1000, y = 1000;
    bool shift = false;
    for (const char* p = c.text; *p; ++p) {
      if (*p == '|') {
        shift = true;
        continue;
      }
      GLYPHPOS gp{};
      gp.hg = b.abMap[(BYTE)*p];
      if (shift) x += 10, shift = false;
      gp.ptl = POINTL{x, y};
      g.push_back(gp);
      LONG a = QVBARScreenAdvance(&b, gp.hg);
      if (c.orientation == 0) x += a;
      if (c.orientation == 900) y -= a;
      if (c.orientation == 1800) x -= a;
      if (c.orientation == 2700) y += a;
    }
    std::vector<LONG> r(g.size(), 0);
    BOOL found = QVBARCheckRuns(&b, 502, 600, 600, c.orientation, g.data(), (ULONG)g.size(), r.data());
    std::vector<LONG> want = c.runs;
    want.resize(g.size(), 0);
    EXPECT_EQ(r, want);
    bool any = false;
    for (LONG n : c.runs) any = any || n > 0;
    EXPECT_EQ(found != 0, any);
  }
}

}  // namespace

namespace {

TEST(BarcodeLayout, PositionsAlongAndAcross) {
  Symbol s = Encode(502, "490123456789");
  s.bi.wEm = 600;
  WORD cell = QVBARFontWidths(&s.bi);
  std::vector<WORD> w(s.bars.size()), o(s.ocrb.size());
  ASSERT_TRUE(QVBARCharWidths(&s.bi, s.bars.data(), s.ocrb.data(), cell, w.data(), o.data()));
  LONG rows = QVBARCalHeight(&s.bi, w.data());
  ASSERT_GE(rows, 1);
  POINTL p{1000, 2000};
  struct Case {
    LONG orientation;
    LONG dx, dy;  // the writing direction
  } cases[] = {{0, 1, 0}, {900, 0, -1}, {1800, -1, 0}, {2700, 0, 1}};
  LONG k = (LONG)QVuldiv(600 * 37, 600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    s.bi.lOrientation = c.orientation;
    std::vector<POINTL> pos(s.bars.size());
    QVBARBarPos(&s.bi, w.data(), (LONG)w.size(), p, pos.data());
    LONG along = 0;
    for (size_t i = 0; i < pos.size(); ++i) {
      EXPECT_EQ(pos[i].x, p.x + c.dx * along);
      EXPECT_EQ(pos[i].y, p.y + c.dy * along);
      along += w[i];
    }
    // Across: guards (element 1) keep 0, digit bars (element 2) move by k at 1800 and 2700.
    POINTL guard = pos[1], digit = pos[2];
    QVBARHeightControl(&s.bi, p, s.bars[1], 0, rows, &guard);
    QVBARHeightControl(&s.bi, p, s.bars[2], 0, rows, &digit);
    LONG moved = c.dx ? digit.y - guard.y : digit.x - guard.x;
    EXPECT_EQ(moved, c.orientation >= 1800 ? k : 0);
  }
}

TEST(BarcodeLayout, TheLastRowEndsAtTheBarHeight) {
  BarInfo bi{};
  bi.wFamily = 508;
  bi.wEm = 100;
  bi.wRowHeight = 92;
  bi.wBarHeight = 184;  // exactly two rows: three drawn, the third on top of the second
  POINTL p{0, 0};
  LONG y[3];
  for (LONG r = 0; r < 3; ++r) {
    POINTL q = p;
    QVBARHeightControl(&bi, p, 3, r, 3, &q);
    y[r] = q.y;
  }
  EXPECT_EQ(y[1] - y[0], 92);
  EXPECT_EQ(y[2], y[1]);
  bi.wBarHeight = 250;
  POINTL q = p;
  QVBARHeightControl(&bi, p, 3, 2, 3, &q);
  EXPECT_EQ(q.y - y[0] + 92, 250);
}

}  // namespace

namespace {

// The printer glyphs' bar patterns of a group: every code from 128 up that draws bars, as runs
// of bar and space widths in half modules.
std::vector<std::vector<int>> Patterns(BYTE group) {
  std::vector<std::vector<int>> all;
  for (int c = 128; c < 256; ++c) {
    char p[32];
    ULONG n = QVBARPattern(group, (BYTE)c, p);
    if (!n) continue;
    std::vector<int> runs;
    for (ULONG i = 0; i < n; ++i) {
      if (i == 0 || p[i] != p[i - 1]) runs.push_back(0);
      runs.back() += p[i] == '1' ? 1 : -1;
    }
    all.push_back(runs);
  }
  return all;
}
int Bars(const std::vector<int>& r) { return (int)std::count_if(r.begin(), r.end(), [](int v) { return v > 0; }); }
int Halves(const std::vector<int>& r) {
  int n = 0;
  for (int v : r) n += std::abs(v);
  return n;
}
int Wide(const std::vector<int>& r) { return (int)std::count_if(r.begin(), r.end(), [](int v) { return std::abs(v) == 5; }); }

// Each symbology's characters have the structure of its standard: a typo in a table that no
// reading test prints shows here.
TEST(BarcodeGlyphs, EverySymbolCharacterHasItsStandardsStructure) {
  // Code 128: 106 characters of 11 modules and three bars whose modules are even in number, the
  // stop of 13 modules and four bars; all different.
  auto c128 = Patterns(QV_BARG_CODE128);
  std::set<std::vector<int>> distinct(c128.begin(), c128.end());
  EXPECT_EQ(c128.size(), 107u);
  EXPECT_EQ(distinct.size(), c128.size());
  for (const auto& r : c128) {
    int barHalves = 0;
    for (int v : r) barHalves += v > 0 ? v : 0;
    if (Halves(r) == 26) {
      EXPECT_EQ(Bars(r), 4);
      continue;
    }
    EXPECT_EQ(Halves(r), 22);
    EXPECT_EQ(Bars(r), 3);
    EXPECT_EQ(barHalves / 2 % 2, 0);
  }
  // Code 39: 43 characters and the start/stop, five bars and four spaces with three wide, then
  // the gap of one module.
  auto c39 = Patterns(QV_BARG_CODE39);
  EXPECT_EQ(c39.size(), 44u);
  EXPECT_EQ(std::set<std::vector<int>>(c39.begin(), c39.end()).size(), c39.size());
  for (const auto& r : c39) {
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(Bars(r), 5);
    EXPECT_EQ(Wide(r), 3);
    EXPECT_EQ(r.back(), -2);
  }
  // Codabar: 20 characters of four bars and three spaces (two or three wide) and a gap.
  auto nw7 = Patterns(QV_BARG_NW7);
  EXPECT_EQ(nw7.size(), 20u);
  EXPECT_EQ(std::set<std::vector<int>>(nw7.begin(), nw7.end()).size(), nw7.size());
  for (const auto& r : nw7) {
    EXPECT_EQ(Bars(r), 4);
    EXPECT_TRUE(Wide(r) == 2 || Wide(r) == 3);
  }
  // Interleaved 2 of 5: 100 pairs of five bars and five spaces, two of each wide; start, stop.
  auto itf = Patterns(QV_BARG_ITF);
  EXPECT_EQ(itf.size(), 102u);
  EXPECT_EQ(std::set<std::vector<int>>(itf.begin(), itf.end()).size(), itf.size());
  int pairs = 0;
  for (const auto& r : itf) {
    if (Halves(r) != 32) continue;
    ++pairs;
    EXPECT_EQ(Bars(r), 5);
    EXPECT_EQ(Wide(r), 4);
  }
  EXPECT_EQ(pairs, 100);
  // EAN/UPC: each digit of seven modules and two bars, set A odd in dark modules, B and C even.
  for (int c = 130; c <= 217; ++c) {
    char p[32];
    ULONG n = QVBARPattern(QV_BARG_JAN13, (BYTE)c, p);
    if (n != 14) continue;
    int dark = (int)std::count(p, p + n, '1') / 2;
    bool setA = c <= 139 || (c >= 192 && c <= 201);
    EXPECT_EQ(dark % 2, setA ? 1 : 0) << c;
    int bars = 0;
    for (ULONG i = 0; i < n; ++i) bars += p[i] == '1' && (i == 0 || p[i - 1] != '1');
    EXPECT_EQ(bars, 2) << c;
  }
}

}  // namespace

namespace {

// The glyph image of hg in a font object, as its size and bits ("" when the engine has none).
std::string GlyphImage(FONTOBJ* pfo, HGLYPH hg) {
  GLYPHDATA* gd = nullptr;
  if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, (PVOID*)&gd) != 1 || !gd || !gd->gdf.pgb) return "";
  const GLYPHBITS* gb = gd->gdf.pgb;
  const size_t bytes = (size_t)(gb->sizlBitmap.cx + 7) / 8 * (size_t)gb->sizlBitmap.cy;
  return std::to_string(gb->sizlBitmap.cx) + "x" + std::to_string(gb->sizlBitmap.cy) + ":" +
         std::string((const char*)gb->aj, bytes);
}

// The human-readable lines of Code 39 and NW-7 hold letters and signs besides digits: the
// font draws each character of them as a figure of its own, and the blank as nothing.
TEST(BarcodeGlyphs, TheHumanReadableLinesDrawEveryCharacterApart) {
  struct Case {
    const char16_t* face;
    WORD family;
    std::vector<std::string> texts;  // runs holding every character of the line between them
  };
  const Case cases[] = {
      {u"Kalvo Code39 Num", 505, {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-._$/+%"}},
      {u"Kalvo NW-7 Num", 514, {"A0123456789B", "C-$:/.+D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    LOGFONTW lf{};
    lf.lfHeight = -300;
    for (size_t i = 0; c.face[i]; ++i) lf.lfFaceName[i] = c.face[i];
    FONTOBJ* pfo = QvEngCreateTrueTypeFont(&lf, 600, 600);
    ASSERT_NE(pfo, nullptr);
    std::set<std::string> seen;
    size_t chars = 0;
    for (const std::string& text : c.texts) {
      Symbol s = Encode(c.family, text);
      ASSERT_EQ(s.judged, 1) << text;
      ASSERT_EQ(s.ocrb.size(), text.size()) << text;
      for (size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE(std::string(1, text[i]));
        const std::string image = GlyphImage(pfo, s.ocrb[i]);
        ASSERT_FALSE(image.empty());
        const bool blank = image.find_first_not_of('\0', image.find(':') + 1) == std::string::npos;
        EXPECT_EQ(blank, text[i] == '_');
        EXPECT_TRUE(seen.insert(image).second) << "drawn as another character is";
        ++chars;
      }
    }
    EXPECT_EQ(seen.size(), chars);
    QvEngDeleteFont(pfo);
  }
}

}  // namespace
