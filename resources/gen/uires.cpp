// The resources only the user-interface DLLs carry: the property pages and dialogs as
// readable tables, and the strings their messages and controls use.
#include "platform/user/dlgtemplate.h"
#include "resources/gen/resgen.h"
#include "settings/records.h"

namespace {
using qvdlg::Kind;
using qvdlg::Row;

// The same page size as in uipages.cpp, in dialog units. The pages built here and the document
// pages built there share it, so the two values must change together. Font Substitution (2002) is
// the one page-style dialog here that does not use it.
constexpr int16_t kPageCx = 252, kPageCy = 218;

// Basic Settings (template 2004).
const Row kBasicRows[] = {
    {Kind::OwnerList, 10003, nullptr, 6, 6, 100, 100, 0, 0, 0, WS_TABSTOP},
    {Kind::Group, 10500, u"P&aper", 112, 4, 134, 78},
    {Kind::List, 10501, nullptr, 118, 16, 122, 62},
    {Kind::Radio, 10502, u"&Portrait", 10, 110, 60, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 10503, u"&Landscape", 10, 122, 60, 10},
    {Kind::Group, 10509, u"P&rint Quality", 112, 86, 134, 34},
    {Kind::DropList, 10510, nullptr, 118, 98, 122, 60, WS_GROUP},
    {Kind::Label, 10600, u"Quick", 118, 110, 30, 8},
    {Kind::RightLabel, 10601, u"Fine", 210, 110, 30, 8},
    {Kind::Track, 10612, nullptr, 118, 96, 122, 14},
    {Kind::Label, 10603, u"Paper &Source", 10, 138, 60, 8},
    {Kind::DropList, 10512, nullptr, 72, 136, 100, 60},
    {Kind::Label, 10515, nullptr, 176, 138, 70, 8},
    {Kind::Label, 10604, u"Paper &Type", 10, 154, 60, 8},
    {Kind::DropList, 10605, nullptr, 72, 152, 100, 60},
    {Kind::Group, 10513, nullptr, 6, 166, 240, 30},
    {Kind::Label, 10608, u"&Output Tray", 10, 178, 60, 8},
    {Kind::DropList, 10514, nullptr, 72, 176, 100, 60},
    {Kind::Check, 10610, u"O&ffset Stacking", 176, 176, 68, 10},
    {Kind::Label, 10613, u"&Copies", 10, 202, 30, 8},
    {Kind::Edit, 10505, nullptr, 42, 200, 30, 12},
    {Kind::UpDown, 10506, nullptr, 72, 200, 10, 12},
    {Kind::Check, 10614, u"Collat&e", 90, 202, 44, 10},
    {Kind::Check, 10507, u"&Manual Feed", 10, 86, 90, 10},
    {Kind::Check, 10508, u"Co&ntinuous", 20, 96, 80, 10},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Printer Setup (template 2000).
const Row kPrinterRows[] = {
    {Kind::Label, 10100, u"&Paper Source/Paper Setting", 6, 6, 240, 8},
    {Kind::List, 10101, nullptr, 6, 18, 240, 90},
    {Kind::Label, 10102, u"Paper Source:", 6, 114, 60, 8},
    {Kind::Label, 10103, u"Paper tray", 70, 114, 176, 8},
    {Kind::Label, 10104, u"Paper Si&ze", 6, 130, 60, 8},
    {Kind::DropList, 10105, nullptr, 70, 128, 176, 80, WS_GROUP},
    {Kind::Push, 10106, u"Printer &Setting...", 6, 176, 90, 14},
    {Kind::Push, 10107, u"&Halftoning...", 100, 176, 70, 14},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Optional Equipment (template 2001): each list in a multiple- and a single-selection variant.
const Row kEquipmentRows[] = {
    {Kind::Group, 10200, u"&Memory Setting", 6, 4, 240, 30},
    {Kind::Label, 10201, u"Installed Memory", 12, 18, 70, 8},
    {Kind::DropList, 10202, nullptr, 86, 16, 60, 80, WS_GROUP},
    {Kind::Label, 10203, u"KB", 150, 18, 20, 8},
    {Kind::Label, 10215, u"MB", 150, 18, 20, 8},
    {Kind::Group, 10204, u"Optional &Font Cards", 6, 38, 118, 70},
    {Kind::List, 10205, nullptr, 12, 50, 106, 52, LBS_MULTIPLESEL},
    {Kind::List, 10212, nullptr, 12, 50, 106, 52},
    {Kind::Group, 10206, u"Optional Paper &Sources", 128, 38, 118, 70},
    {Kind::List, 10207, nullptr, 134, 50, 106, 52, LBS_MULTIPLESEL},
    {Kind::List, 10213, nullptr, 134, 50, 106, 52},
    {Kind::Group, 10208, u"Optional &Output Trays", 6, 112, 118, 70},
    {Kind::List, 10209, nullptr, 12, 124, 106, 52, LBS_MULTIPLESEL},
    {Kind::List, 10214, nullptr, 12, 124, 106, 52},
    {Kind::Check, 10210, u"Duplex Print &Unit", 134, 118, 100, 10},
    {Kind::Push, 10211, u"Mult&ibin Mode Settings", 134, 136, 100, 14},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Font Substitution (template 2002).
const Row kSubstituteRows[] = {
    {Kind::Label, 10300, u"Font Substitution &Table", 6, 6, 218, 8},
    {Kind::List, 10301, nullptr, 6, 18, 218, 110, LBS_USETABSTOPS},
    {Kind::Label, 10302, u"TrueType Font", 6, 136, 70, 8},
    {Kind::Label, 10303, u"Arial", 80, 136, 144, 8},
    {Kind::Label, 10304, u"&Printer Fonts", 6, 152, 70, 8},
    {Kind::DropList, 10305, nullptr, 80, 150, 144, 80, WS_GROUP},
    {Kind::Push, 10000, u"&Default", 6, 198, 70, 14},
    {Kind::Push, 10001, u"&Version Info", 154, 198, 70, 14},
};

// Printer sheet Utility page (template 2003).
const Row kUtilityPrtRows[] = {
    {Kind::BitmapButton, 10400, nullptr, 10, 10, 40, 40, BS_PUSHLIKE | BS_AUTOCHECKBOX, 0, 0, BS_PUSHBUTTON},
    {Kind::Label, 10401, u"&Kalvo Printer Watch", 58, 14, 180, 8},
    {Kind::Label, 10402, nullptr, 58, 26, 180, 8},
    {Kind::Label, 10403, u"Display error information, etc.", 58, 38, 180, 8},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Document sheet Utility page (template 2010).
const Row kUtilityDocRows[] = {
    {Kind::OwnerList, 10003, nullptr, 6, 6, 100, 100, 0, 0, 0, WS_TABSTOP},
    {Kind::BitmapButton, 11400, nullptr, 112, 10, 40, 40, BS_PUSHLIKE | BS_AUTOCHECKBOX, 0, 0, BS_PUSHBUTTON},
    {Kind::Label, 11401, u"&Kalvo Printer Watch", 112, 56, 134, 8},
    {Kind::Label, 11402, nullptr, 112, 68, 134, 8},
    {Kind::Label, 11403, u"Display error information, etc", 112, 80, 134, 8},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Check Paper Settings (template 2104).
const Row kZoomRows[] = {
    {Kind::Label, -1, u"Automatically reducing to next paper size.", 8, 8, 180, 8},
    {Kind::Label, -1, u"Output &Paper", 8, 26, 60, 8},
    {Kind::DropList, 15200, nullptr, 70, 24, 118, 80, WS_TABSTOP},
    {Kind::DefPush, 6, u"&Yes", 40, 48, 50, 14},
    {Kind::Push, 7, u"&No", 100, 48, 50, 14},
};

// User Defined Paper Size (template 2105).
const Row kFreeRows[] = {
    {Kind::Group, 15300, u"Unit", 8, 4, 176, 24},
    {Kind::Radio, 15301, u"0.1&mm", 16, 14, 60, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 15302, u"0.01&inch", 96, 14, 60, 10},
    {Kind::Label, 15303, u"Paper Width Range :", 8, 36, 80, 8},
    {Kind::Label, 15304, nullptr, 92, 36, 92, 8},
    {Kind::Label, 15305, u"Paper Length Range:", 8, 48, 80, 8},
    {Kind::Label, 15306, nullptr, 92, 48, 92, 8},
    {Kind::Label, 15307, u"Paper &Width :", 8, 64, 60, 8},
    {Kind::Edit, 15308, nullptr, 70, 62, 40, 12, WS_GROUP},
    {Kind::UpDown, 15309, nullptr, 110, 62, 10, 12},
    {Kind::Label, 15310, u"Paper &Length:", 8, 80, 60, 8},
    {Kind::Edit, 15311, nullptr, 70, 78, 40, 12, WS_GROUP},
    {Kind::UpDown, 15312, nullptr, 110, 78, 10, 12},
    {Kind::DefPush, 1, u"OK", 8, 100, 50, 14, WS_GROUP},
    {Kind::Push, 2, u"Cancel", 70, 100, 50, 14},
    {Kind::Push, 10002, u"&Help", 132, 100, 50, 14},
};

// Printer Setting, panel type 1 (template 2100).
const Row kPrtSetting1Rows[] = {
    {Kind::Label, 15000, u"&Standby", 8, 10, 70, 8},
    {Kind::DropList, 15001, nullptr, 80, 8, 100, 80, WS_TABSTOP},
    {Kind::Label, 15002, u"&Tray Paper Size", 8, 26, 70, 8},
    {Kind::DropList, 15003, nullptr, 80, 24, 100, 120, WS_TABSTOP},
    {Kind::Label, 15004, u"T&ime Out", 8, 42, 70, 8},
    {Kind::DropList, 15005, nullptr, 80, 40, 100, 120, WS_TABSTOP},
    {Kind::Label, 15006, u"Interface Sp&eed", 8, 58, 70, 8},
    {Kind::DropList, 15007, nullptr, 80, 56, 100, 60, WS_TABSTOP},
    {Kind::Label, 15008, u"&Bidirectional", 8, 74, 70, 8},
    {Kind::DropList, 15009, nullptr, 80, 72, 100, 60, WS_TABSTOP},
    {Kind::Label, 15010, u"B&uffer Size", 8, 90, 70, 8},
    {Kind::DropList, 15011, nullptr, 80, 88, 100, 60, WS_TABSTOP},
    {Kind::Check, 15012, u"To&ner Error", 8, 108, 80, 10},
    {Kind::Check, 15013, u"Auto &Continue", 8, 120, 80, 10},
    {Kind::Check, 15014, u"&Page Protect", 8, 132, 80, 10},
    {Kind::Push, 15015, u"Tone&r Level Clear", 100, 108, 80, 14},
    {Kind::Push, 15016, u"OPC &Level Clear", 100, 126, 80, 14},
    {Kind::Push, 10000, u"&Default", 190, 8, 50, 14},
    {Kind::DefPush, 1, u"OK", 190, 26, 50, 14},
    {Kind::Push, 2, u"Cancel", 190, 44, 50, 14},
    {Kind::Push, 15017, u"&Execute", 190, 62, 50, 14},
    {Kind::Push, 10002, u"&Help", 190, 80, 50, 14},
};

// Printer Setting, panel type 2 (template 2101).
const Row kPrtSetting2Rows[] = {
    {Kind::Label, 15100, u"&Standby", 8, 10, 70, 8},
    {Kind::DropList, 15101, nullptr, 80, 8, 100, 60, WS_TABSTOP},
    {Kind::Label, 15102, u"&Tray Paper Size", 8, 26, 70, 8},
    {Kind::DropList, 15103, nullptr, 80, 24, 100, 120, WS_TABSTOP},
    {Kind::Label, 15104, u"T&ime Out", 8, 42, 70, 8},
    {Kind::DropList, 15105, nullptr, 80, 40, 100, 120, WS_TABSTOP},
    {Kind::Label, 15106, u"Interface Sp&eed", 8, 58, 70, 8},
    {Kind::DropList, 15107, nullptr, 80, 56, 100, 60, WS_TABSTOP},
    {Kind::Label, 15108, u"&Bidirectional", 8, 74, 70, 8},
    {Kind::DropList, 15109, nullptr, 80, 72, 100, 60, WS_TABSTOP},
    {Kind::Label, 15110, u"B&uffer Size", 8, 90, 70, 8},
    {Kind::DropList, 15111, nullptr, 80, 88, 100, 60, WS_TABSTOP},
    {Kind::Label, 15112, u"Error C&ode", 8, 106, 70, 8},
    {Kind::DropList, 15113, nullptr, 80, 104, 100, 60, WS_TABSTOP},
    {Kind::Label, 15116, u"Page &Protect", 8, 122, 70, 8},
    {Kind::DropList, 15117, nullptr, 80, 120, 100, 60, WS_TABSTOP},
    {Kind::Check, 15114, u"To&ner Out", 8, 140, 80, 10},
    {Kind::Check, 15115, u"&Auto Continue", 8, 152, 80, 10},
    {Kind::Check, 15118, u"A&void Error", 8, 164, 80, 10},
    {Kind::Push, 15119, u"Toner &Level Clear", 100, 140, 80, 14},
    {Kind::Push, 15120, u"OPC Level &Clear", 100, 158, 80, 14},
    {Kind::Push, 10000, u"&Default", 190, 8, 50, 14},
    {Kind::DefPush, 1, u"OK", 190, 26, 50, 14},
    {Kind::Push, 2, u"Cancel", 190, 44, 50, 14},
    {Kind::Push, 15121, u"E&xecute", 190, 62, 50, 14},
    {Kind::Push, 10002, u"&Help", 190, 80, 50, 14},
};

// Toner Level Clear and OPC Level Clear (templates 2102 and 2103).
const Row kTonerClearRows[] = {
    {Kind::Label, -1, u"Resetting the toner cartridge counter returns the counter to 100%.", 8, 8, 220, 8},
    {Kind::Label, -1, u"Reset the counter only when replacing the toner cartridge.", 8, 20, 220, 8},
    {Kind::Label, -1, u"Click OK to reset the counter.", 8, 32, 220, 8},
    {Kind::DefPush, 1, u"OK", 60, 48, 50, 14},
    {Kind::Push, 2, u"Cancel", 126, 48, 50, 14},
};
// Same layout and buttons as kTonerClearRows, with the wording for the photoconductor unit.
// BuildUiResources stores it as template 2103 under its own Head captioned OPC Level Clear.
const Row kOpcClearRows[] = {
    {Kind::Label, -1, u"Resetting the photoconductor unit counter returns the counter to100%.", 8, 8, 220, 8},
    {Kind::Label, -1, u"Reset the counter only when replacing the photoconductor unit.", 8, 20, 220, 8},
    {Kind::Label, -1, u"Click OK to reset the counter.", 8, 32, 220, 8},
    {Kind::DefPush, 1, u"OK", 60, 48, 50, 14},
    {Kind::Push, 2, u"Cancel", 126, 48, 50, 14},
};

// Version dialog (template 2999).
const Row kAboutRows[] = {
    {Kind::CenterLabel, 29901, u"VRL Series Printer Driver", 10, 10, 200, 8},
    {Kind::CenterLabel, 29902, nullptr, 10, 24, 200, 8},
    {Kind::DefPush, 1, u"OK", 80, 42, 60, 14},
};

// Same shape as Text in uipages.cpp. Both live in unnamed namespaces, so each file has its own
// type and the names do not clash at link time.
struct Text {
  // Offset added to QV_STRING_SHIPPED. These offsets and those of uipages.cpp are disjoint; for
  // example, 9505 and 9506 there fall between 9504 and 9507 here. So no final id is added twice.
  uint16_t id;
  const char16_t* text;
};
// Strings loaded at base id + 10000.
constexpr Text kTexts[] = {
    {258, u"Face-down Tray(Bin 1)"},
    {317, u"No Detect"},
    {1001, u"No Substitution"},
    {1004, u"600 dpi       "},
    {1005, u"300 dpi       "},
    {1006, u"1200 dpi class"},
    {1007, u"600 dpi class "},
    {1009, u"Halftone"},
    {1010, u"Enh.HQ  "},
    {1014, u"V "},
    {1016, u"None    "},
    {1100, u"OFF"},
    {1101, u"5 min"},
    {1102, u"15 min"},
    {1103, u"30 min"},
    {1104, u"60 min"},
    {1105, u"Enable"},
    {1106, u"Disable"},
    {1107, u"sec"},
    {1108, u"Fast"},
    {1109, u"Normal"},
    {1110, u"OFF"},
    {1111, u"Nibble"},
    {1112, u"ECP"},
    {1113, u"Normal"},
    {1114, u"Maximum"},
    {1115, u"Minimum"},
    {1116, u"Ignore"},
    {1117, u"Space"},
    {1118, u"Auto"},
    {1119, u"ON"},
    {8001, u"Version %u.%.2u"},
    {9000, u"WARNING!"},
    {9002, u"The current Font Substitution table will be replaced by the default font substitution table. Do you "
           u"want to proceed?"},
    {9001, u"Invalid number of copies."},
    {9009, u"Printer's current condition is different from the driver's setting. Do you want to change the setting ?"},
    {9023, u"You cannot print more than 10 copies of a print job in the Sorter Mode. Do you want to print to the "
           u"Face-down Tray instead of the Multibin Unit?"},
    {9024, u"You cannot print more than 10 copies of a print job in the Sorter Mode. Do you want to print 10 "
           u"copies in the Sorter Mode?"},
    {9027, u"The paper type or size you selected can only be ejected to the Face-down Tray or the Face-up Tray."},
    {9029, u"The Face-down Tray is the only output tray available when using Offset Stacking. Click OK to print "
           u"without Offset Stacking."},
    {9031, u"The paper type or size you selected cannot be ejected to the Multibin Unit. Do you want the paper to "
           u"be ejected to the Face-down Tray?"},
    {9032, u"You cannot print copies of the selected paper when in the sorter mode. The Face-down Tray will be "
           u"used as the output tray."},
    {9033, u"You can not print the Multibin unit by selected paper type."},
    {9035, u"You can not Offset Stacking print by selected paper type."},
    {9036, u"You can not Offset Stacking print by selected paper."},
    {9037, u"The paper type you selected cannot be ejected to the Multibin Unit. The Face-down Tray will be used as "
           u"the output tray."},
    {9038, u"The paper type you selected cannot be printed when using the duplex function. Click OK to print without "
           u"using the Duplex function."},
    {9039, u"The paper type you selected cannot be printed when using the Offset Stacking function. Click OK to "
           u"print without Offset Stacking."},
    {9040, u"The paper size you selected cannot be printed when using the Offset Stacking function. Click OK to "
           u"print without Offset Stacking."},
    {9041, u"You cannot print more than 5 copies of a print job in the Sorter Mode. Do you want to print to the "
           u"Face-down Tray instead of the Multibin Unit?"},
    {9042, u"You cannot print more than 5 copies of a print job in the Sorter Mode. Do you want to print 5 copies "
           u"in the Sorter Mode?"},
    {9500, u"ERROR!"},
    {9501, u"Paper Size Setting Error. Please make sure settings do not exceed the limitation of Paper Width and "
           u"Length."},
    {9502, u"Current paper size requires Paper Tray feed, and 300dpi. Do you want to change to these settings ?"},
    {9503, u"Current paper size requires 300dpi. Changing Print Quality to 300dpi."},
    {9504, u"Duplex printing not possible with selected paper or paper type."},
    {9507, u"Printing is not possible with the selected paper when the Print Layout is checked."},
    {9510, u"This printer's name cannot be used as it stands, so the printer is not reached. Give the printer a "
           u"shorter name without special characters."},
};

// Every dialog in both series: the 2000 series of the shipped strings and the 1000 series that
// a user of a supported language gets (the same dialogs, as no other language ships).
void _AddDialog(std::vector<GenResource>& out, uint32_t id, const qvdlg::Head& head, const Row* rows, size_t n) {
  // Builds the bytes once and stores them as resource type 5, the Windows RT_DIALOG type, under
  // both ids; Basic Settings, for example, goes in as 2004 and 1004.
  std::vector<uint8_t> b = qvdlg::BuildDialog(head, rows, n);
  AddData(out, 5, id, b.data(), b.size());
  // Relies on every id passed being at least 1000. Here the lowest is 2000 (Printer Setup), giving
  // 1000, and the highest is 2999, giving 1999, so the copies stay below the 2000 series.
  AddData(out, 5, id - 1000, b.data(), b.size());
}
// N comes from the array type, so pages need no separate row count. The other dialogs below go
// through _AddDialog directly and therefore compute their counts with sizeof.
template <size_t N>
void _AddPage(std::vector<GenResource>& out, uint32_t id, const char16_t* caption, const Row (&rows)[N]) {
  // Every page built through here starts at 0,0 with the kPageCx by kPageCy size.
  qvdlg::Head h{caption, 0, 0, kPageCx, kPageCy};
  // Overrides the style after the brace initializer. The direct _AddDialog calls in
  // BuildUiResources get kPageStyle only where their Head names it, as for 2002.
  h.style = qvdlg::kPageStyle;
  _AddDialog(out, id, h, rows, N);
}
}  // namespace

// Builds every user-interface resource into out in a fixed order. First come the printer-sheet
// pages, the Basic Settings and document Utility pages, and the modal dialogs 2100 to 2105 and
// 2999. Then come the document pages through BuildDocPageResources, the title string, this file's
// strings and finally the bitmaps. nt35 is only passed on, where it picks the 2106 table. On
// false, out keeps every entry added before the failing step.
bool BuildUiResources(std::vector<GenResource>& out, bool nt35) {
  _AddPage(out, 2000, u"Printer Setup", kPrinterRows);
  _AddPage(out, 2001, u"Optional Equipment", kEquipmentRows);
  // Font Substitution is a page by style but not by size. It names kPageStyle in its Head and uses
  // 230 by 222 instead of 252 by 218, so it cannot go through _AddPage. Its rows end at 6 + 218 =
  // 224, leaving 6 units on the right like the pages.
  _AddDialog(out, 2002, qvdlg::Head{u"Font Substitution", 0, 0, 230, 222, qvdlg::kPageStyle}, kSubstituteRows,
             sizeof kSubstituteRows / sizeof kSubstituteRows[0]);
  // Templates 2003 and 2010 share the caption Utility. 2003 has no owner-drawn list, while 2010
  // keeps it at the left, so 2010's controls start at x 112 instead of 10.
  _AddPage(out, 2003, u"Utility", kUtilityPrtRows);
  _AddPage(out, 2004, u"Basic Settings", kBasicRows);
  _AddPage(out, 2010, u"Utility", kUtilityDocRows);
  // Check Paper Settings ends with buttons 6 and 7, the Windows IDYES and IDNO values, instead of
  // 1 and 2 (IDOK and IDCANCEL) as the other dialogs here use.
  qvdlg::Head zoom{u"Check Paper Settings", 0, 0, 196, 70};
  _AddDialog(out, 2104, zoom, kZoomRows, sizeof kZoomRows / sizeof kZoomRows[0]);
  // Its 192 by 122 box holds the OK, Cancel and Help row, which ends at y 100 + 14 = 114, and the
  // Unit group, which ends at x 8 + 176 = 184.
  qvdlg::Head free{u"User Defined Paper Size", 0, 0, 192, 122};
  _AddDialog(out, 2105, free, kFreeRows, sizeof kFreeRows / sizeof kFreeRows[0]);
  // One Head serves both panel types, so 2100 and 2101 share the caption and the 248 by 182 size.
  // The button column ends at 190 + 50 = 240. Panel type 2 has more rows, its last check ending at
  // y 164 + 10 = 174.
  qvdlg::Head setting{u"Printer Setting", 0, 0, 248, 182};
  _AddDialog(out, 2100, setting, kPrtSetting1Rows, sizeof kPrtSetting1Rows / sizeof kPrtSetting1Rows[0]);
  _AddDialog(out, 2101, setting, kPrtSetting2Rows, sizeof kPrtSetting2Rows / sizeof kPrtSetting2Rows[0]);
  // The toner and OPC clear dialogs differ only in caption and rows. Both are 236 by 70, with the
  // OK and Cancel row ending at y 48 + 14 = 62.
  qvdlg::Head toner{u"Toner Level Clear", 0, 0, 236, 70};
  _AddDialog(out, 2102, toner, kTonerClearRows, sizeof kTonerClearRows / sizeof kTonerClearRows[0]);
  qvdlg::Head opc{u"OPC Level Clear", 0, 0, 236, 70};
  _AddDialog(out, 2103, opc, kOpcClearRows, sizeof kOpcClearRows / sizeof kOpcClearRows[0]);
  // The version dialog sits at 2999, so its 1000-series copy lands at 1999, the top of that range.
  qvdlg::Head about{u"Version Info", 0, 0, 220, 62};
  _AddDialog(out, 2999, about, kAboutRows, sizeof kAboutRows / sizeof kAboutRows[0]);
  // Document pages come after this file's dialogs and before any string. A false result returns at
  // once, so the title, the strings and the bitmaps are then never added.
  if (!BuildDocPageResources(out, nt35)) return false;
  // The common string of the driver's title, loaded by its own id.
  AddString(out, 100, u"Kalvo VRL Series Advanced Printer Driver");
  // This file's strings follow those of BuildDocPageResources in out; each id is QV_STRING_SHIPPED
  // plus the offset. For offset 8001 the format has two %u fields, and %.2u pads the second to two
  // digits, so values 3 and 5 print as 3.05.
  for (const Text& t : kTexts) AddString(out, QV_STRING_SHIPPED + t.id, t.text);
  // The bitmaps come last and their result is the function's result, so a bitmap failure reports
  // false even though every dialog and string is already in out.
  return AddUiBitmaps(out);
}
