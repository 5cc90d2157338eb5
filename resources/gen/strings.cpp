// The string-table entries that the data resources name (base id + 10000; the paper names are
// added with the paper table).
#include "resources/gen/resgen.h"
#include "resources/gen/strings.h"
#include "settings/records.h"

namespace {
// A string base id and its text. It is stored at QV_STRING_SHIPPED + id.
struct Text {
  uint16_t id;
  const char16_t* text;
};
// Every name id the model records use must appear here, or NamesExist fails. The kinds 0, 1 and 4
// and the types 0–3 and 5–9 cover kKinds3, kKinds2 and model 4's type list, and no model uses type
// 4.
constexpr Text kTexts[] = {
    {IDS_NO_ASSIGNMENT, u"No Assignment"},
    {IDS_USER_DEFINED_SIZE, u"User Defined Size"},
    {IDS_RES_1200_CLASS, u"1200 dpi Class"},
    {IDS_RES_600, u"600 dpi"},
    {IDS_RES_600_CLASS, u"600 dpi Class"},
    {IDS_RES_300, u"300 dpi"},
    {IDS_PAPERKIND + 0, u"Normal"},
    {IDS_PAPERKIND + 1, u"Thick"},
    {IDS_PAPERKIND + 4, u"Transparency"},
    {IDS_PAPERTYPE + 0, u"Unspecified"},
    {IDS_PAPERTYPE + 1, u"Plain Paper"},
    {IDS_PAPERTYPE + 2, u"Recycled Paper"},
    {IDS_PAPERTYPE + 3, u"Bond Paper"},
    {IDS_PAPERTYPE + 5, u"Color Paper"},
    {IDS_PAPERTYPE + 6, u"Preprinted"},
    {IDS_PAPERTYPE + 7, u"Letterhead"},
    {IDS_PAPERTYPE + 8, u"Cardstock"},
    {IDS_PAPERTYPE + 9, u"Labels"},
    {IDS_SRC_LOWER_CASSETTE1, u"Lower Cassette1"},
    {IDS_SRC_LOWER_CASSETTE2, u"Lower Cassette2"},
    {IDS_SRC_AUTO_SELECTION, u"Auto Selection"},
    {IDS_SRC_LOWER_CASSETTE, u"Lower Cassette"},
    {IDS_SRC_MANUAL_FEED, u"Manual Feed"},
    {IDS_SRC_MP_TRAY, u"MP Tray"},
    {IDS_TRAY_FACE_DOWN, u"Face-down Tray"},
    {IDS_TRAY_FACE_UP, u"Face-up Tray"},
};
// The barcode font families, read without a language offset (ids 500 to 525).
constexpr const char16_t* kBarcodeFamilies[] = {
    u"Kalvo JAN-8",
    u"Kalvo JAN-8 Short",
    u"Kalvo JAN-13",
    u"Kalvo JAN-13 Short",
    u"Kalvo Code39",
    u"Kalvo Code39 Num",
    u"Kalvo Code39 CD",
    u"Kalvo Code39 CD Num",
    u"Kalvo Code128",
    u"Kalvo ITF",
    u"Kalvo ITF Num",
    u"Kalvo ITF CD",
    u"Kalvo ITF CD Num",
    u"Kalvo NW-7",
    u"Kalvo NW-7 Num",
    u"Kalvo NW-7 CD",
    u"Kalvo NW-7 CD Num",
    u"Kalvo J-Postal Code",
    u"Kalvo UPC-A",
    u"Kalvo UPC-E",
    u"Kalvo EAN-8",
    u"Kalvo EAN-13",
    u"Kalvo Codabar",
    u"Kalvo Codabar Num",
    u"Kalvo Codabar CD",
    u"Kalvo Codabar CD Num",
};
}  // namespace

// The shipped texts get the QV_STRING_SHIPPED offset. The barcode families do not: they take plain
// ids from 500 in array order, so "Kalvo Code128", the ninth, gets 508 and the 26th gets 525. The
// function never fails.
bool AddStrings(std::vector<GenResource>& out) {
  for (const Text& t : kTexts) AddString(out, QV_STRING_SHIPPED + t.id, t.text);
  uint16_t id = 500;
  for (const char16_t* name : kBarcodeFamilies) AddString(out, id++, name);
  return true;
}
