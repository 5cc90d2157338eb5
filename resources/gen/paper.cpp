// The paper table (resource 513, id 1025) and the paper names it indexes.
#include "resources/gen/resgen.h"
#include "resources/gen/strings.h"
#include "settings/records.h"

namespace {
// One row of the paper table. Sizes are in 0.1 mm and the printable area is in dots.
struct PaperRow {
  uint16_t id;
  uint16_t width, length;          // 0.1 mm
  const char* shortName;           // "" for none
  const char* param;               // "" for none
  const char16_t* name;            // display name, string IDS_PAPER_FIRST + row
  uint32_t printWidth, printLength;  // dots at 600 dpi
};

// The row order fixes the name string ids: row i gets IDS_PAPER_FIRST + i. So A4 gets 20 and the
// last row, Dbl Hagaki, gets 48, matching the 20-to-48 range in strings.h. Wide A4 (518) repeats
// A4's size and short name but has a printable width of 4800 dots instead of 4720.
constexpr PaperRow kPapers[] = {
    {9, 2100, 2970, "A4", "14", u"A4 210 x 297 mm", 4720, 6776},
    {13, 1820, 2570, "B5", "25", u"B5 182 x 257 mm", 4060, 5832},
    {12, 2570, 3640, "B4", "24", u"B4 257 x 364 mm", 5832, 8360},
    {8, 2970, 4200, "A3", "13", u"A3 297 x 420 mm", 6776, 9680},
    {11, 1480, 2100, "A5", "15", u"A5 148 x 210 mm", 3256, 4720},
    {1, 2159, 2794, "LT", "30", u"LT 8.5 x 11 in", 4860, 6360},
    {3, 2794, 4318, "B", "36", u"B 11 x 17 in", 6360, 9960},
    {5, 2159, 3556, "LGL", "32", u"LGL 8.5 x 14 in", 4860, 8160},
    {6, 1397, 2159, "HLT", "31", u"HLT 5.5 x 8.5 in", 3060, 4860},
    {7, 1841, 2667, "EXE", "33", u"EXE 7.25 x 10.5 in", 4110, 6060},
    {14, 2159, 3302, "GLG", "34", u"GLG 8.5 x 13 in", 4860, 7560},
    {20, 1047, 2413, "C10", "81", u"C10 4.125 x 9.5 in", 2234, 5460},
    {27, 1100, 2200, "DL", "90", u"DL 110 x 220 mm", 2358, 4956},
    {28, 1620, 2290, "C5", "91", u"C5 162 x 229 mm", 3586, 5168},
    {31, 1140, 1620, "C6", "92", u"C6 114 x 162 mm", 2457, 3591},
    {37, 984, 1905, "MON", "80", u"MON 3.875 x 7.5 in", 2084, 4260},
    {34, 1760, 2500, "IB5", "99", u"IB5 176 x 250 mm", 3916, 5664},
    {66, 4200, 5940, "A2", "00", u"A2 420 x 594 mm", 9200, 13000},
    {71, 2400, 3320, "", "", u"Kaku2 240 x 332 mm", 5429, 7602},
    {72, 2160, 2770, "", "", u"Kaku3 216 x 277 mm", 4862, 6303},
    {73, 1200, 2350, "", "", u"Chou3 120 x 235 mm", 2594, 5311},
    {74, 900, 2050, "", "", u"Chou4 90 x 205 mm", 1885, 4602},
    {513, 1000, 1480, "PC", "38", u"Hagaki 100 x 148 mm", 2122, 3256},
    {515, 2032, 2667, "GLT", "35", u"GLT 8 x 10.5 in", 4560, 6060},
    {516, 2100, 3300, "F4", "37", u"F4 210 x 330 mm", 4720, 7556},
    {517, 3290, 4830, "A3PLUS", "72", u"A3 Plus 329 x 483 mm", 7532, 11170},
    {518, 2100, 2970, "A4", "14", u"Wide A4 210 x 297 mm", 4800, 6776},
    {519, 3280, 4530, "A3WIDE", "75", u"A3 Wide 328 x 453 mm", 7508, 10460},
    {520, 2000, 1480, "", "", u"Dbl Hagaki 200 x 148 mm", 4484, 3256},
};
// This ties the row count to QV_PAPER_ROWS, the number of entries the loop fills in PaperResource.
static_assert(sizeof(kPapers) / sizeof(kPapers[0]) == QV_PAPER_ROWS);
}  // namespace

// The resource is zeroed first, so unset fields are 0. Each row's name string is added as the row
// is filled, so out receives all the paper names before the table record. A field that does not
// fit stops the function before the record is added, leaving the strings added so far in out.
bool AddPaperTable(std::vector<GenResource>& out) {
  PaperResource res;
  std::memset(&res, 0, sizeof(res));
  res.dwCount = QV_PAPER_ROWS;
  res.wResolution = 600;
  for (uint32_t i = 0; i < QV_PAPER_ROWS; ++i) {
    const PaperRow& row = kPapers[i];
    PaperEntry& e = res.aEntries[i];
    e.wPaperId = row.id;
    e.wWidth = row.width;
    e.wLength = row.length;
    // Both fields may be filled completely without a terminator.
    if (!SetField(e.achShort, sizeof(e.achShort), row.shortName, true) ||
        !SetField(e.achParam, sizeof(e.achParam), row.param, true))
      return false;
    e.wNameIndex = (uint16_t)(IDS_PAPER_FIRST + i);
    e.dwPrintWidth = row.printWidth;
    e.dwPrintLength = row.printLength;
    // The shipped string id adds QV_STRING_SHIPPED to the name index, in the same way NamesExist
    // looks up model strings.
    AddString(out, QV_STRING_SHIPPED + e.wNameIndex, row.name);
  }
  // The record is added as the raw bytes of the whole PaperResource struct.
  AddRecord(out, QV_RT_PAPER, QV_ID_PAPER, res);
  return true;
}
