// The document pages Layout, Graphics, Font, Option, Panel and Overlay, the settings dialogs
// they open (page layout, duplex, substitution view, multibin mode) and the strings of their
// messages.
#include "platform/user/dlgtemplate.h"
#include "resources/gen/resgen.h"
#include "settings/records.h"

namespace {
using qvdlg::Kind;
using qvdlg::Row;

// Size of every property page in dialog units, as _AddPage passes it to the Head. The rows are
// laid out for this box. For example, the shared Version Info button at x 176, width 70, y 198,
// height 14 ends at 246 by 212. That leaves 6 units to the right and below within 252 by 218, the
// same 6-unit margin the owner-drawn list keeps at x 6. uires.cpp declares the same 252 by 218 for
// its pages, so the two must change together or the two sheets' pages come out different sizes.
constexpr int16_t kPageCx = 252, kPageCy = 218;

// Layout (template 2005).
const Row kLayoutRows[] = {
    {Kind::OwnerList, 10003, nullptr, 6, 6, 100, 100, 0, 0, 0, WS_TABSTOP},
    {Kind::Group, 10701, u"Zoom", 112, 4, 134, 96},
    {Kind::Radio, 10702, u"&Normal", 118, 14, 60, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 10703, u"&Fit To Page", 118, 26, 60, 10},
    {Kind::Radio, 10704, u"Custo&m", 118, 38, 60, 10},
    {Kind::Label, 10705, u"Output P&aper", 118, 52, 50, 8},
    {Kind::DropList, 10706, nullptr, 170, 50, 72, 80, WS_GROUP},
    {Kind::Radio, 10707, u"&Upper Left", 118, 66, 60, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 10708, u"&Center", 180, 66, 60, 10},
    {Kind::Label, 10709, u"&Zoom To", 118, 82, 40, 8},
    {Kind::Edit, 10710, nullptr, 160, 80, 30, 12, WS_GROUP},
    {Kind::UpDown, 10711, nullptr, 190, 80, 10, 12},
    {Kind::Check, 10712, u"Print La&yout", 6, 112, 70, 10},
    {Kind::Push, 10713, u"Print Layout Se&tting...", 6, 124, 100, 14},
    {Kind::Check, 10714, u"Watermar&k", 112, 104, 60, 10},
    {Kind::Push, 10715, u"Watermark &Setting...", 112, 116, 90, 14},
    {Kind::Check, 10716, u"&Print one page", 176, 104, 70, 10},
    {Kind::Check, 10717, u"Rotat&e by 180\u00b0", 6, 142, 100, 10},
    {Kind::Check, 10718, u"Duple&x", 112, 136, 50, 10},
    {Kind::Push, 10719, u"Duplex Settin&g...", 170, 134, 76, 14},
    {Kind::Label, 10720, u"Binding Position:", 112, 152, 70, 8},
    {Kind::Radio, 10721, u"&Left", 112, 164, 40, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 10722, u"T&op", 156, 164, 40, 10},
    {Kind::Radio, 10723, u"&Right", 200, 164, 40, 10},
    {Kind::DropList, 10700, nullptr, 6, 160, 60, 80, WS_GROUP},
    {Kind::Push, 10000, u"&Default", 100, 198, 70, 14},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Graphics (template 2006).
const Row kGraphicsRows[] = {
    {Kind::OwnerList, 10003, nullptr, 6, 6, 100, 100, 0, 0, 0, WS_TABSTOP},
    {Kind::Radio, 10800, u"&Halftoning", 112, 8, 70, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 10802, u"&Enh.HQ", 112, 36, 70, 10},
    {Kind::Push, 10801, u"&Color Adjustment...", 124, 20, 90, 14},
    {Kind::Radio, 10813, u"&None", 112, 8, 70, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 10814, u"&Halftoning", 112, 20, 70, 10},
    {Kind::Radio, 10815, u"&Enh.HQ", 112, 46, 70, 10},
    {Kind::Push, 10816, u"&Color Adjustment...", 124, 32, 90, 14},
    {Kind::Group, 10803, u"Enh.HQ", 6, 110, 240, 70},
    {Kind::OwnerList, 10804, nullptr, 12, 120, 56, 56, 0, 0, 0, WS_TABSTOP},
    {Kind::Label, 10805, u"&Smooth", 74, 124, 30, 8},
    {Kind::Track, 10807, nullptr, 104, 122, 100, 14},
    {Kind::RightLabel, 10806, u"Sharp", 206, 124, 34, 8},
    {Kind::Label, 10808, u"L&ight", 74, 150, 30, 8},
    {Kind::Track, 10810, nullptr, 104, 148, 100, 14},
    {Kind::RightLabel, 10809, u"Dark", 206, 150, 34, 8},
    {Kind::Check, 10811, u"High Speed &Graphics Output", 112, 64, 130, 10},
    {Kind::Check, 10812, u"&Printer Halftoning", 112, 78, 130, 10},
    {Kind::Push, 10000, u"&Default", 100, 198, 70, 14},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Font (template 2007).
const Row kFontRows[] = {
    {Kind::OwnerList, 10003, nullptr, 6, 6, 100, 100, 0, 0, 0, WS_TABSTOP},
    {Kind::Group, 10900, u"TrueType Font", 112, 4, 134, 70},
    {Kind::Radio, 10901, u"Print TrueType fo&nts as bitmap", 118, 16, 124, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 10902, u"Print TrueType fonts with s&ubstitution", 118, 30, 124, 10},
    {Kind::Push, 10903, u"Show font substitution &table...", 118, 46, 124, 14, WS_GROUP},
    {Kind::Check, 10904, u"TrueType Font &Caching", 112, 82, 130, 10},
    {Kind::Check, 10905, u"10 Point Mincho &Quick Print", 112, 96, 130, 10},
    {Kind::Check, 10906, u"Kanji Baseline &Adjustment", 112, 110, 130, 10},
    {Kind::Push, 10000, u"&Default", 100, 198, 70, 14},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Option (template 2008).
const Row kOptionRows[] = {
    {Kind::OwnerList, 10003, nullptr, 6, 6, 100, 100, 0, 0, 0, WS_TABSTOP},
    {Kind::Label, 11000, u"G&raphic Mode", 112, 8, 60, 8},
    {Kind::DropList, 11001, nullptr, 176, 6, 70, 40, WS_GROUP},
    {Kind::Check, 11002, u"&Bitmap Compression", 112, 22, 120, 10},
    {Kind::Label, 11004, u"Installed Memory", 112, 40, 64, 8},
    {Kind::Label, 11005, u"1024", 178, 40, 30, 8},
    {Kind::Label, 11006, u"KB", 210, 40, 20, 8},
    {Kind::Label, 11015, u"MB", 210, 40, 20, 8},
    {Kind::Label, 11007, u"Optional &Font Cards", 112, 54, 120, 8},
    {Kind::List, 11008, nullptr, 112, 64, 134, 30},
    {Kind::Label, 11009, u"Optional Paper &Sources", 6, 110, 100, 8},
    {Kind::List, 11010, nullptr, 6, 120, 100, 40},
    {Kind::Label, 11011, u"Optional &Output Trays", 112, 110, 100, 8},
    {Kind::List, 11012, nullptr, 112, 120, 134, 40},
    {Kind::Label, 11013, u"Duplex unit is installed", 6, 166, 120, 8},
    {Kind::Push, 11014, u"Mult&ibin Mode Settings", 130, 164, 116, 14},
    {Kind::Push, 10000, u"&Default", 100, 198, 70, 14},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Panel (template 2009).
const Row kPanelRows[] = {
    {Kind::OwnerList, 10003, nullptr, 6, 6, 100, 100, 0, 0, 0, WS_TABSTOP},
    {Kind::Check, 11200, u"Ignore the s&elected paper size", 112, 8, 134, 10},
    {Kind::Group, 11201, u"Offset", 112, 22, 134, 60},
    {Kind::Label, 11202, u"T&op", 118, 36, 24, 8},
    {Kind::Track, 11203, nullptr, 142, 34, 70, 14},
    {Kind::Label, 11204, u"-30 mm", 212, 36, 32, 8},
    {Kind::Label, 11205, u"&Left", 118, 60, 24, 8},
    {Kind::Track, 11206, nullptr, 142, 58, 70, 14},
    {Kind::Label, 11207, u"-30 mm", 212, 60, 32, 8},
    {Kind::Label, 11208, u"&Paper Type", 112, 92, 50, 8},
    {Kind::DropList, 11209, nullptr, 166, 90, 80, 60, WS_GROUP},
    {Kind::Label, 11210, u"De&nsity", 112, 108, 50, 8},
    {Kind::DropList, 11211, nullptr, 166, 106, 80, 60, WS_GROUP},
    {Kind::Check, 11212, u"&ZHTech", 112, 124, 120, 10},
    {Kind::Check, 11213, u"&Toner save", 112, 138, 120, 10},
    {Kind::Check, 11214, u"&Skip Blank Page", 112, 152, 120, 10},
    {Kind::Push, 10000, u"&Default", 100, 198, 70, 14},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Overlay (template 2011).
const Row kOverlayRows[] = {
    {Kind::OwnerList, 10003, nullptr, 6, 6, 100, 100, 0, 0, 0, WS_TABSTOP},
    {Kind::Check, 11300, u"Form &Overlay", 112, 8, 120, 10},
    {Kind::Group, 11301, u"Overlay Setting", 112, 22, 134, 120},
    {Kind::Label, 11302, u"&Form", 118, 36, 30, 8},
    {Kind::DropList, 11303, nullptr, 150, 34, 90, 80, WS_GROUP},
    {Kind::Radio, 11304, u"Overlay Pri&nt", 118, 54, 100, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 11305, u"&Create Overlay Data", 118, 68, 100, 10},
    {Kind::Push, 11306, u"De&tail...", 118, 86, 60, 14, WS_GROUP},
    {Kind::Push, 11307, u"&Setting...", 182, 86, 60, 14},
    {Kind::Push, 11308, u"&Edit...", 118, 106, 60, 14},
    {Kind::Push, 10000, u"&Default", 100, 198, 70, 14},
    {Kind::Push, 10001, u"&Version Info", 176, 198, 70, 14},
};

// Page Layout Setting (template 2106).
const Row kMergeRows[] = {
    {Kind::Group, 15400, u"Pages", 8, 4, 80, 40},
    {Kind::Radio, 15401, u"&2 Pages", 14, 16, 60, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 15402, u"&4 Pages", 14, 28, 60, 10},
    {Kind::Group, 15403, u"Page Order", 96, 4, 180, 90},
    {Kind::BitmapButton, 15406, nullptr, 102, 16, 36, 36, BS_PUSHLIKE | BS_AUTOCHECKBOX, 0, 0, BS_PUSHBUTTON},
    {Kind::BitmapButton, 15409, nullptr, 144, 16, 36, 36, BS_PUSHLIKE | BS_AUTOCHECKBOX, 0, 0, BS_PUSHBUTTON},
    {Kind::BitmapButton, 15412, nullptr, 186, 16, 36, 36, BS_PUSHLIKE | BS_AUTOCHECKBOX, 0, 0, BS_PUSHBUTTON},
    {Kind::BitmapButton, 15414, nullptr, 228, 16, 36, 36, BS_PUSHLIKE | BS_AUTOCHECKBOX, 0, 0, BS_PUSHBUTTON},
    {Kind::Label, 15404, u"&Z order", 102, 56, 40, 8},
    {Kind::Label, 15407, u"Re&v-Z order", 144, 56, 40, 8},
    {Kind::Label, 15410, u"R&ev-N order", 186, 56, 40, 8},
    {Kind::Label, 15413, u"&N order", 228, 56, 40, 8},
    {Kind::Label, 15405, u"&Left to Right", 102, 68, 40, 8},
    {Kind::Label, 15408, u"&Right to Left", 144, 68, 40, 8},
    {Kind::Label, 15411, u"To&p to Bottom", 186, 68, 40, 8},
    {Kind::Check, 15415, u"&Binding Method", 8, 52, 80, 10},
    {Kind::Group, 15416, u"Open From", 8, 98, 268, 24},
    {Kind::Radio, 15417, u"Le&ft", 14, 108, 50, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 15418, u"Ri&ght", 70, 108, 50, 10},
    {Kind::Radio, 15419, u"&Top", 126, 108, 50, 10},
    {Kind::Radio, 15420, u"B&ottom", 182, 108, 50, 10},
    {Kind::DefPush, 1, u"OK", 8, 128, 50, 14, WS_GROUP},
    {Kind::Push, 2, u"Cancel", 62, 128, 50, 14},
    {Kind::Push, 10002, u"&Help", 116, 128, 50, 14},
    {Kind::Push, 10000, u"&Default", 170, 128, 50, 14},
};

// Page Layout Setting of the NT 3.51 build: the orders as seven radio buttons, 15404 to 15407
// for the four-page orders 0 to 3 and 15408 to 15410 for the two-page orders 4 to 6.
const Row kMergeRows35[] = {
    {Kind::Group, 15400, u"Pages", 8, 4, 80, 40},
    {Kind::Radio, 15401, u"&2 Pages", 14, 16, 60, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 15402, u"&4 Pages", 14, 28, 60, 10},
    {Kind::Group, 15403, u"Page Order", 96, 4, 180, 90},
    {Kind::Radio, 15404, u"&Z order", 102, 16, 80, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 15405, u"Re&v-Z order", 102, 30, 80, 10},
    {Kind::Radio, 15406, u"R&ev-N order", 102, 44, 80, 10},
    {Kind::Radio, 15407, u"&N order", 102, 58, 80, 10},
    {Kind::Radio, 15408, u"&Left to Right", 186, 16, 80, 10},
    {Kind::Radio, 15409, u"&Right to Left", 186, 30, 80, 10},
    {Kind::Radio, 15410, u"To&p to Bottom", 186, 44, 80, 10},
    {Kind::Check, 15415, u"&Binding Method", 8, 52, 80, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Group, 15416, u"Open From", 8, 98, 268, 24},
    {Kind::Radio, 15417, u"Le&ft", 14, 108, 50, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 15418, u"Ri&ght", 70, 108, 50, 10},
    {Kind::Radio, 15419, u"&Top", 126, 108, 50, 10},
    {Kind::Radio, 15420, u"B&ottom", 182, 108, 50, 10},
    {Kind::DefPush, 1, u"OK", 8, 128, 50, 14, WS_GROUP},
    {Kind::Push, 2, u"Cancel", 62, 128, 50, 14},
    {Kind::Push, 10002, u"&Help", 116, 128, 50, 14},
    {Kind::Push, 10000, u"&Default", 170, 128, 50, 14},
};

// Duplex Setting (template 2109).
const Row kStaplerRows[] = {
    {Kind::Group, 15700, u"Binding Margin", 8, 4, 176, 56},
    {Kind::Icon, 15701, nullptr, 14, 14, 20, 20},
    {Kind::Label, 15702, u"&Front", 40, 18, 30, 8},
    {Kind::Edit, 15703, nullptr, 72, 16, 30, 12, WS_GROUP},
    {Kind::UpDown, 15704, nullptr, 102, 16, 10, 12},
    {Kind::Label, 15705, u"mm", 114, 18, 20, 8},
    {Kind::Icon, 15706, nullptr, 14, 36, 20, 20},
    {Kind::Label, 15707, u"&Back", 40, 40, 30, 8},
    {Kind::Edit, 15708, nullptr, 72, 38, 30, 12, WS_GROUP},
    {Kind::UpDown, 15709, nullptr, 102, 38, 10, 12},
    {Kind::Label, 15710, u"mm", 114, 40, 20, 8},
    {Kind::Group, 15711, u"Start Page", 8, 64, 176, 24},
    {Kind::Radio, 15712, u"From F&ront", 14, 74, 70, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 15713, u"From B&ack", 94, 74, 70, 10},
    {Kind::DefPush, 1, u"OK", 8, 94, 40, 14, WS_GROUP},
    {Kind::Push, 2, u"Cancel", 52, 94, 40, 14},
    {Kind::Push, 10002, u"&Help", 96, 94, 40, 14},
    {Kind::Push, 10000, u"&Default", 140, 94, 44, 14},
};

// Font Substitution view (template 2110).
const Row kShowSubstRows[] = {
    {Kind::Label, 15800, u"Font Substitution &Table", 8, 6, 160, 8},
    {Kind::List, 15801, nullptr, 8, 16, 220, 90, LBS_SORT},
    {Kind::DropList, 15802, nullptr, 8, 16, 100, 60, 0, 0, 0, WS_VISIBLE},
    {Kind::DefPush, 1, u"OK", 94, 110, 50, 14, WS_GROUP},
};

// Multibin Mode Settings (template 2111).
const Row kMultiBinRows[] = {
    {Kind::Group, 11500, u"Mode", 8, 4, 120, 62},
    {Kind::Radio, 11501, u"&Mailbox Mode", 14, 14, 100, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 11502, u"&Sorter Mode", 14, 26, 100, 10},
    {Kind::Radio, 11503, u"M&ultiple Sorter Mode", 14, 38, 100, 10},
    {Kind::Radio, 11504, u"St&acker Mode", 14, 50, 100, 10},
    {Kind::Label, 11505, u"Bin &No.", 136, 16, 30, 8},
    {Kind::Edit, 11506, nullptr, 136, 26, 24, 12, WS_GROUP},
    {Kind::UpDown, 11507, nullptr, 160, 26, 10, 12},
    {Kind::DefPush, 1, u"OK", 136, 44, 44, 14, WS_GROUP},
    {Kind::Push, 2, u"Cancel", 136, 60, 44, 14},
};

// Watermark (template 2107).
const Row kStampRows[] = {
    {Kind::Frame, 15500, nullptr, 8, 8, 110, 110},
    {Kind::Label, 15501, u"Water&mark", 126, 8, 50, 8},
    {Kind::DropList, 15502, nullptr, 180, 6, 110, 80, WS_GROUP},
    {Kind::Group, 15503, u"Type", 126, 22, 164, 24},
    {Kind::Radio, 15504, u"T&ext", 132, 32, 50, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 15505, u"&Bitmap", 190, 32, 50, 10},
    {Kind::Label, 15506, u"F&ont", 126, 52, 30, 8},
    {Kind::DropList, 15507, nullptr, 160, 50, 90, 80, WS_GROUP},
    {Kind::Push, 15519, u"B", 254, 50, 16, 14, BS_PUSHLIKE},
    {Kind::Push, 15520, u"I", 272, 50, 16, 14, BS_PUSHLIKE},
    {Kind::Group, 15508, u"Density Setting", 126, 68, 164, 28},
    {Kind::Label, 15509, u"Dens&ity", 132, 80, 30, 8},
    {Kind::Label, 15536, u"-", 164, 80, 6, 8},
    {Kind::Track, 15510, nullptr, 170, 78, 100, 14, WS_GROUP},
    {Kind::Label, 15537, u"+", 272, 80, 6, 8},
    {Kind::Label, 15511, u"Loc&ation", 8, 124, 40, 8},
    {Kind::DropList, 15512, nullptr, 50, 122, 68, 80, WS_GROUP},
    {Kind::Group, 15513, u"Text Setting", 126, 100, 164, 44},
    {Kind::Label, 15514, u"&Text", 132, 112, 30, 8},
    {Kind::Edit, 15515, nullptr, 164, 110, 120, 12, WS_GROUP},
    {Kind::Label, 15516, u"An&gle", 132, 128, 30, 8},
    {Kind::Edit, 15517, nullptr, 164, 126, 30, 12, WS_GROUP},
    {Kind::UpDown, 15518, nullptr, 194, 126, 10, 12},
    {Kind::Group, 15532, u"Bitmap Setting", 126, 100, 164, 44},
    {Kind::Label, 15533, u"&File", 132, 112, 30, 8},
    {Kind::Edit, 15534, nullptr, 164, 110, 120, 12, WS_GROUP},
    {Kind::Push, 15535, u"Refere&nce...", 214, 126, 70, 14},
    {Kind::Push, 15521, u"Ne&w/Delete", 8, 140, 70, 14},
    {Kind::Group, 15522, u"Offset", 126, 148, 164, 40},
    {Kind::Label, 15523, u"&X", 132, 160, 10, 8},
    {Kind::Track, 15524, nullptr, 144, 158, 140, 12, WS_GROUP},
    {Kind::Label, 15525, u"&Y", 132, 174, 10, 8},
    {Kind::Track, 15526, nullptr, 144, 172, 140, 12, WS_GROUP},
    {Kind::Label, 15527, u"Si&ze Setting", 8, 160, 50, 8},
    {Kind::Track, 15528, nullptr, 8, 170, 110, 14, WS_GROUP},
    {Kind::Group, 15529, u"Position", 8, 188, 110, 24},
    {Kind::Radio, 15530, u"F&ront", 14, 198, 40, 10, WS_GROUP | WS_TABSTOP},
    {Kind::Radio, 15531, u"Bac&k", 60, 198, 40, 10},
    {Kind::DefPush, 1, u"OK", 126, 196, 38, 14, WS_GROUP},
    {Kind::Push, 2, u"Cancel", 168, 196, 38, 14},
    {Kind::Push, 10002, u"&Help", 210, 196, 38, 14},
    {Kind::Push, 10000, u"&Default", 252, 196, 38, 14},
};

// Watermark presets (template 2108).
const Row kPresetRows[] = {
    {Kind::Label, 15605, u"&List :", 8, 6, 40, 8},
    {Kind::List, 15600, nullptr, 8, 16, 140, 80},
    {Kind::Label, 15604, u"&Name :", 8, 100, 40, 8},
    {Kind::Edit, 15601, nullptr, 8, 110, 140, 12, WS_GROUP},
    {Kind::Push, 15602, u"&Save", 156, 16, 50, 14, WS_GROUP},
    {Kind::Push, 15603, u"&Delete", 156, 34, 50, 14},
    {Kind::Push, 2, u"Cancel", 156, 52, 50, 14},
};

// Pairs a string's offset with its text. BuildDocPageResources adds QV_STRING_SHIPPED to the
// offset to get the stored id. Text, kTexts and the helpers below sit in the unnamed namespace, so
// uires.cpp can define its own Text and _AddDialog under the same names without a link clash.
struct Text {
  // Offset only, not the final id. The offsets here and those in uires.cpp do not overlap; for
  // example, 9034 here sits between 9033 and 9035 there, and 1015 between 1014 and 1016. So no
  // final id is added twice by the two tables.
  uint16_t id;
  // Always a string literal in this table, so the text lives for the whole program.
  const char16_t* text;
};
// Strings loaded at base id + 10000.
constexpr Text kTexts[] = {
    {1002, u"No Optional Font Card"},
    {1003, u"No Optional Paper Source"},
    {1015, u"No Optional Paper Trays"},
    {1050, u"Raster"},
    {1051, u"Standard"},
    {1150, u"Center"},
    {1151, u"Top-Left"},
    {1152, u"Top-Right"},
    {1153, u"Bottom-Left"},
    {1154, u"Bottom-Right"},
    {1155, u"File Select"},
    {1156, u"Bitmap File(*.bmp)"},
    {1157, u"bmp"},
    {9006, u"Print Layout Setting is not available. Do you want to proceed?"},
    {9007, u"When this option is selected, [Bitmap Compression] is useful for faster printing. Do you want to "
           u"select [Bitmap Compression] ?"},
    {9010, u"A Watermark cannot be printed when the Graphic Mode is set to Raster."},
    {9011, u"The max number of user-defined watermarks is %d.\nPlease remove one."},
    {9012, u"Specified name already exists. Do you want to overwrite?"},
    {9013, u"Do you want to delete?"},
    {9014, u"Delete"},
    {9015, u"Please enter file name to be saved."},
    {9016, u"Cannot find specified name."},
    {9017, u"This name cannot be used. Please enter a different name."},
    {9019, u"Please select file."},
    {9020, u"Please enter text to be printed as watermark."},
    {9021, u"TrueType Font Caching is not available. \nDo you want to proceed?"},
    {9022, u"Print Layout Setting is not available. \nDo you want to proceed?"},
    {9034, u"The paper type you selected cannot be printed when using the duplex function. Click OK to print "
           u"without using the Duplex function."},
    {9043, u"Duplex Printing Setting Binding Width Front = 0mm Back = 0mm  First Page = From Front of Paper. Do "
           u"you want to proceed?"},
    {9044, u"You cannot create form data when the Graphic Mode is set to Raster."},
    {9045, u"This name has characters that cannot be stored. Please enter a different name."},
    {9046, u"The bitmap file cannot be opened, or it is cut short."},
    {9047, u"The bitmap file is too large to be printed."},
    {9048, u"There is not enough memory to read the bitmap file."},
    {9049, u"The file is not a bitmap that can be printed, or it is cut short."},
    {9060, u"The watermark could not be saved: the store cannot take it."},
    {9061, u"Please enter a zoom from 50 to 200 %."},
    {9505, u"The paper type or size you selected cannot be printed when using the duplex function. Click OK to "
           u"print without using the Duplex function."},
    {9506, u"Cannot set zoom OFF for currently set paper."},
};

// Compiles one dialog with qvdlg::BuildDialog and stores the bytes as resource type 5, the Windows
// RT_DIALOG type, twice: under id and under id - 1000. Layout 2005 is thus also stored as 1005,
// and Multibin Mode Settings 2111 also as 1111. Every id passed in this file lies from 2005 to
// 2111, so the copies fall in 1005 to 1111 and never land on an id of the 2000 series.
void _AddDialog(std::vector<GenResource>& out, uint32_t id, const qvdlg::Head& head, const Row* rows, size_t n) {
  // BuildDialog is given the row count n explicitly, so a caller must pass the true element count
  // of rows; the templates below derive it from the array type.
  std::vector<uint8_t> b = qvdlg::BuildDialog(head, rows, n);
  AddData(out, 5, id, b.data(), b.size());
  // The subtraction is done in uint32_t and stays meaningful only because every id given here is
  // at least 1000; the smallest is 2005.
  AddData(out, 5, id - 1000, b.data(), b.size());
}
// Takes the rows as a reference to an array so N is deduced from the table itself, for example 10
// for kMultiBinRows; adding or removing a row needs no count updated anywhere.
template <size_t N>
void _AddPage(std::vector<GenResource>& out, uint32_t id, const char16_t* caption, const Row (&rows)[N]) {
  // Pages always start at 0,0 with the shared kPageCx by kPageCy size; only the caption and rows
  // differ from one page to the next.
  qvdlg::Head h{caption, 0, 0, kPageCx, kPageCy};
  // Sets the page style after construction, replacing whatever style the brace initializer left.
  // _AddModal skips this step, and apart from the size that is the only difference between a page
  // and a modal dialog here.
  h.style = qvdlg::kPageStyle;
  // Passes N as the row count, so BuildDialog sees exactly the table's length; kFontRows, for
  // example, gives 10.
  _AddDialog(out, id, h, rows, N);
}
// Modal dialogs take their own width and height because each table is laid out for its own box. In
// every call below, the width leaves 8 units to the right of the furthest control. For example,
// Duplex Setting's groups end at 8 + 176 = 184 within its width of 192, and Page Layout Setting's
// groups end at 96 + 180 = 276 within 284.
template <size_t N>
void _AddModal(std::vector<GenResource>& out, uint32_t id, const char16_t* caption, int16_t cx, int16_t cy,
               const Row (&rows)[N]) {
  // Origin 0,0 like the pages; the style is left as the brace initializer sets it, not kPageStyle.
  qvdlg::Head h{caption, 0, 0, cx, cy};
  // From here on the path is the same as for pages, so each modal is also written under both its
  // 2000-series id and its 1000-series copy.
  _AddDialog(out, id, h, rows, N);
}
}  // namespace

// Appends the document-sheet pages, then their modal dialogs, then this file's strings to out.
// nt35 only chooses which row table goes into template 2106; everything else is the same for both
// builds. It returns true on every path, and the bool lets BuildUiResources stop before its own
// strings and bitmaps when it is false.
bool BuildDocPageResources(std::vector<GenResource>& out, bool nt35) {
  // Pages go in id order, except that 2010, the document Utility page, is added by
  // BuildUiResources, so ids 2005 to 2011 are split over the two files.
  _AddPage(out, 2005, u"Layout", kLayoutRows);
  _AddPage(out, 2006, u"Graphics", kGraphicsRows);
  _AddPage(out, 2007, u"Font", kFontRows);
  _AddPage(out, 2008, u"Option", kOptionRows);
  _AddPage(out, 2009, u"Panel", kPanelRows);
  _AddPage(out, 2011, u"Overlay", kOverlayRows);
  // Both variants go under the same id 2106 with the same 284 by 148 size, and only one of them is
  // built. The default table shows the orders as four push-like bitmap buttons with labels
  // beneath. The NT 3.51 table uses radio buttons whose ids reuse those of the default table. For
  // example, 15406 is a bitmap button in one table and the Rev-N order radio in the other.
  if (nt35) _AddModal(out, 2106, u"Page Layout Setting", 284, 148, kMergeRows35);
  else _AddModal(out, 2106, u"Page Layout Setting", 284, 148, kMergeRows);
  // Watermark is the largest modal here at 298 by 216. Its right-hand groups end at 126 + 164 =
  // 290, and its Position group ends at y 188 + 24 = 212.
  _AddModal(out, 2107, u"Watermark", 298, 216, kStampRows);
  // Size 214 by 130 fits the list and name edit, which end at x 8 + 140 = 148 and y 110 + 12 =
  // 122, with the button column ending at 156 + 50 = 206.
  _AddModal(out, 2108, u"Watermark New/Delete", 214, 130, kPresetRows);
  // Height 114 holds the OK, Cancel, Help and Default row, which ends at y 94 + 14 = 108.
  _AddModal(out, 2109, u"Duplex Setting", 192, 114, kStaplerRows);
  // The list at x 8, width 220, ends at 228, 8 short of the width 236. The OK button ends at y 110
  // + 14 = 124 within height 130.
  _AddModal(out, 2110, u"Font Substitution", 236, 130, kShowSubstRows);
  // Height 80 is set by the Cancel button at y 60 + 14 = 74. The Mode group and the Bin No. edit
  // with its up-down control sit side by side within width 188.
  _AddModal(out, 2111, u"Multibin Mode Settings", 188, 80, kMultiBinRows);
  // Strings are added only after all dialogs, in table order; each id is QV_STRING_SHIPPED plus
  // the offset, for example offset 9061 for the zoom range message.
  for (const Text& t : kTexts) AddString(out, QV_STRING_SHIPPED + t.id, t.text);
  // Reports success whatever AddData and AddString did, as their results are not looked at here.
  return true;
}
