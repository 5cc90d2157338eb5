// The device faces, one row per metrics id, and the font directories of the models and of the
// two font cards. A group of four ids of one face is upright regular, italic, bold and bold
// italic; the selection command of each row is built from its typeface, symbol set, pitch,
// style and weight.
#include "resources/gen/fonts.h"

namespace {
// Short aliases of the enum values, so each kFaces row fits on one line under its column heading.
// The source column matches the other columns row by row: every MONO row is FIX and MODERN, and
// every FIX row is MONO.
constexpr FaceSource SANS = FaceSource::SANS, SERIF = FaceSource::SERIF, MONO = FaceSource::MONO;
// In the table every ROMAN row has source SERIF and every SWISS row has source SANS. MODERN
// appears only on the mono rows. The SCRIPT rows (25, 26, 63, 80, 134) all take SERIF. The DECOR
// rows (53, 54, 113, 135) all take SANS and are exactly the rows whose charset is not ANSI.
constexpr FaceFamily ROMAN = FaceFamily::ROMAN, SWISS = FaceFamily::SWISS, MODERN = FaceFamily::MODERN,
                     SCRIPT = FaceFamily::SCRIPT, DECOR = FaceFamily::DECORATIVE;
// Pitch follows the mono faces: FIX appears on 13 to 16, 21 to 24, 41 to 44, 83 to 85 and 101 to
// 104, and VAR on all others.
constexpr FacePitch FIX = FacePitch::FIXED, VAR = FacePitch::VARIABLE;
// The charset picks the symbol set column. ANSI rows use 16, 80 or 48 according to their class.
// The SYM rows use 125 (id 53) and 127 (id 113), and the DING rows use 124 (id 54) and 126 (id
// 135). Of these four, 113 names code table 2, 135 names 10, and 53 and 54 name 0 like the other
// outline rows.
constexpr FaceCharset ANSI = FaceCharset::ANSI, SYM = FaceCharset::SYMBOL, DING = FaceCharset::DINGBATS;
// Values for the last column. SIM is set on rows 5, 7, 23, 25, 63, 64, 80, 81, 82 and 134. Each of
// these has style 0, and all but 82 (weight 4) have weight 0. In the older set these four are the
// regular rows of Kalvo Roman, Kalvo Sans serif, Kalvo Prestige and Kalvo Script.
constexpr bool SIM = true, NOSIM = false;

// Per class: the resident outline faces have 2048 units per em (Courier SWC 8782) and scale
// to 4200 dots; the resident faces of the older set 256 units, from code 30, up to 3041 dots;
// the card faces 1000 units, up to 3600 dots.
// clang-format off
const std::vector<FaceRow> kFaces = {
  // id  face                        source family pitch set  tf   ss st  we  ct    em  first  max  width% sim
  // The resident faces of the older set (symbol set 16, code table 1).
  {  5, "Kalvo Roman",               SERIF, ROMAN,  VAR, ANSI,  0,  16, 0,  0,  1,  256, 30, 3041, 100, SIM},
  {  6, "Kalvo Roman",               SERIF, ROMAN,  VAR, ANSI,  0,  16, 0,  3,  1,  256, 30, 3041, 100, NOSIM},
  {  7, "Kalvo Sans serif",          SANS,  SWISS,  VAR, ANSI,  1,  16, 0,  0,  1,  256, 30, 3041, 100, SIM},
  {  8, "Kalvo Sans serif",          SANS,  SWISS,  VAR, ANSI,  1,  16, 0,  3,  1,  256, 30, 3041, 100, NOSIM},
  {  9, "Kalvo Roman",               SERIF, ROMAN,  VAR, ANSI,  0,  16, 1,  0,  1,  256, 30, 3041, 100, NOSIM},
  { 10, "Kalvo Roman",               SERIF, ROMAN,  VAR, ANSI,  0,  16, 1,  3,  1,  256, 30, 3041, 100, NOSIM},
  { 11, "Kalvo Sans serif",          SANS,  SWISS,  VAR, ANSI,  1,  16, 1,  0,  1,  256, 30, 3041, 100, NOSIM},
  { 12, "Kalvo Sans serif",          SANS,  SWISS,  VAR, ANSI,  1,  16, 1,  3,  1,  256, 30, 3041, 100, NOSIM},
  { 13, "Kalvo Courier",             MONO,  MODERN, FIX, ANSI,  2,  16, 0,  0,  1,  256, 30, 3041, 100, NOSIM},
  { 14, "Kalvo Courier",             MONO,  MODERN, FIX, ANSI,  2,  16, 1,  0,  1,  256, 30, 3041, 100, NOSIM},
  { 15, "Kalvo Courier",             MONO,  MODERN, FIX, ANSI,  2,  16, 0,  3,  1,  256, 30, 3041, 100, NOSIM},
  { 16, "Kalvo Courier",             MONO,  MODERN, FIX, ANSI,  2,  16, 1,  3,  1,  256, 30, 3041, 100, NOSIM},
  { 17, "Kalvo Gothic",              SANS,  SWISS,  VAR, ANSI,  5,  16, 0,  0,  1,  256, 30, 3041, 100, NOSIM},
  { 18, "Kalvo Gothic",              SANS,  SWISS,  VAR, ANSI,  5,  16, 1,  0,  1,  256, 30, 3041, 100, NOSIM},
  { 19, "Kalvo Gothic",              SANS,  SWISS,  VAR, ANSI,  5,  16, 0,  3,  1,  256, 30, 3041, 100, NOSIM},
  { 20, "Kalvo Gothic",              SANS,  SWISS,  VAR, ANSI,  5,  16, 1,  3,  1,  256, 30, 3041, 100, NOSIM},
  { 21, "Kalvo Elite",               MONO,  MODERN, FIX, ANSI,  6,  16, 0,  0,  1,  256, 30, 3041, 100, NOSIM},
  { 22, "Kalvo Elite",               MONO,  MODERN, FIX, ANSI,  6,  16, 0,  3,  1,  256, 30, 3041, 100, NOSIM},
  { 23, "Kalvo Prestige",            MONO,  MODERN, FIX, ANSI,  3,  16, 0,  0,  1,  256, 30, 3041, 100, SIM},
  { 24, "Kalvo Prestige",            MONO,  MODERN, FIX, ANSI,  3,  16, 0,  3,  1,  256, 30, 3041, 100, NOSIM},
  { 25, "Kalvo Script",              SERIF, SCRIPT, VAR, ANSI,  4,  16, 0,  0,  1,  256, 30, 3041, 100, SIM},
  { 26, "Kalvo Script",              SERIF, SCRIPT, VAR, ANSI,  4,  16, 0,  3,  1,  256, 30, 3041, 100, NOSIM},
  // The resident outline faces (symbol set 80, no code table).
  { 41, "Courier SWC",               MONO,  MODERN, FIX, ANSI,  2,  80, 0,  0,  0, 8782, 32, 4200, 100, NOSIM},
  { 42, "Courier SWC",               MONO,  MODERN, FIX, ANSI,  2,  80, 1,  0,  0, 8782, 32, 4200, 100, NOSIM},
  { 43, "Courier SWC",               MONO,  MODERN, FIX, ANSI,  2,  80, 0,  3,  0, 8782, 32, 4200, 100, NOSIM},
  { 44, "Courier SWC",               MONO,  MODERN, FIX, ANSI,  2,  80, 1,  3,  0, 8782, 32, 4200, 100, NOSIM},
  { 45, "Dutch801 SWM",              SERIF, ROMAN,  VAR, ANSI, 25,  80, 0,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 46, "Dutch801 SWM",              SERIF, ROMAN,  VAR, ANSI, 25,  80, 1,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 47, "Dutch801 SWM",              SERIF, ROMAN,  VAR, ANSI, 25,  80, 0,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 48, "Dutch801 SWM",              SERIF, ROMAN,  VAR, ANSI, 25,  80, 1,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 49, "Swiss721 SWM",              SANS,  SWISS,  VAR, ANSI, 26,  80, 0,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 50, "Swiss721 SWM",              SANS,  SWISS,  VAR, ANSI, 26,  80, 1,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 51, "Swiss721 SWM",              SANS,  SWISS,  VAR, ANSI, 26,  80, 0,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 52, "Swiss721 SWM",              SANS,  SWISS,  VAR, ANSI, 26,  80, 1,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 53, "Symbol Set SWA",            SANS,  DECOR,  VAR, SYM,  17, 125, 0,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 54, "MoreWingBats SWM",          SANS,  DECOR,  VAR, DING, 27, 124, 0,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 55, "Dutch801 SWC",              SERIF, ROMAN,  VAR, ANSI, 30,  80, 0,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 56, "Dutch801 SWC",              SERIF, ROMAN,  VAR, ANSI, 30,  80, 1,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 57, "Dutch801 SWC",              SERIF, ROMAN,  VAR, ANSI, 30,  80, 0,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 58, "Dutch801 SWC",              SERIF, ROMAN,  VAR, ANSI, 30,  80, 1,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 59, "Zapf Humanist 601",         SANS,  SWISS,  VAR, ANSI, 31,  80, 0,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 60, "Zapf Humanist 601",         SANS,  SWISS,  VAR, ANSI, 31,  80, 1,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 61, "Zapf Humanist 601",         SANS,  SWISS,  VAR, ANSI, 31,  80, 0,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 62, "Zapf Humanist 601",         SANS,  SWISS,  VAR, ANSI, 31,  80, 1,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 63, "Ribbon 131 SWC",            SERIF, SCRIPT, VAR, ANSI, 32,  80, 0,  0,  0, 2048, 32, 4200, 100, SIM},
  { 64, "Clarendon Condensed SWC",   SERIF, ROMAN,  VAR, ANSI, 33,  80, 0,  0,  0, 2048, 32, 4200,  82, SIM},
  { 65, "Swiss 742 SWC",             SANS,  SWISS,  VAR, ANSI, 34,  80, 0,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 66, "Swiss 742 SWC",             SANS,  SWISS,  VAR, ANSI, 34,  80, 1,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 67, "Swiss 742 SWC",             SANS,  SWISS,  VAR, ANSI, 34,  80, 0,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 68, "Swiss 742 SWC",             SANS,  SWISS,  VAR, ANSI, 34,  80, 1,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 69, "Swiss 742 Condensed",       SANS,  SWISS,  VAR, ANSI, 39,  80, 0,  0,  0, 2048, 32, 4200,  82, NOSIM},
  { 70, "Swiss 742 Condensed",       SANS,  SWISS,  VAR, ANSI, 39,  80, 1,  0,  0, 2048, 32, 4200,  82, NOSIM},
  { 71, "Swiss 742 Condensed",       SANS,  SWISS,  VAR, ANSI, 39,  80, 0,  3,  0, 2048, 32, 4200,  82, NOSIM},
  { 72, "Swiss 742 Condensed",       SANS,  SWISS,  VAR, ANSI, 39,  80, 1,  3,  0, 2048, 32, 4200,  82, NOSIM},
  { 73, "Incised 901 SWC",           SANS,  SWISS,  VAR, ANSI, 35,  80, 0,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 74, "Incised 901 SWC",           SANS,  SWISS,  VAR, ANSI, 35,  80, 1,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 75, "Incised 901 SWC",           SANS,  SWISS,  VAR, ANSI, 35,  80, 0,  7,  0, 2048, 32, 4200, 100, NOSIM},
  { 76, "Original Garamond",         SERIF, ROMAN,  VAR, ANSI, 36,  80, 0,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 77, "Original Garamond",         SERIF, ROMAN,  VAR, ANSI, 36,  80, 1,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 78, "Original Garamond",         SERIF, ROMAN,  VAR, ANSI, 36,  80, 0,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 79, "Original Garamond",         SERIF, ROMAN,  VAR, ANSI, 36,  80, 1,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 80, "Audrey Two SWC",            SERIF, SCRIPT, VAR, ANSI, 37,  80, 0,  0,  0, 2048, 32, 4200, 100, SIM},
  { 81, "Flareserif 821",            SERIF, ROMAN,  VAR, ANSI, 38,  80, 0,  0,  0, 2048, 32, 4200, 100, SIM},
  { 82, "Flareserif 821 Extra Bold", SERIF, ROMAN,  VAR, ANSI, 38,  80, 0,  4,  0, 2048, 32, 4200, 100, SIM},
  { 83, "Letter Gothic SWC",         MONO,  MODERN, FIX, ANSI, 11,  80, 0,  0,  0, 2048, 32, 4200, 100, NOSIM},
  { 84, "Letter Gothic SWC",         MONO,  MODERN, FIX, ANSI, 11,  80, 0,  3,  0, 2048, 32, 4200, 100, NOSIM},
  { 85, "Letter Gothic SWC",         MONO,  MODERN, FIX, ANSI, 11,  80, 1,  0,  0, 2048, 32, 4200, 100, NOSIM},
  // The faces of the first font card (symbol set 48, code table 3).
  {101, "Courier",                   MONO,  MODERN, FIX, ANSI,  2,  48, 0,  0,  3, 1000, 32, 3600, 100, NOSIM},
  {102, "Courier",                   MONO,  MODERN, FIX, ANSI,  2,  48, 1,  0,  3, 1000, 32, 3600, 100, NOSIM},
  {103, "Courier",                   MONO,  MODERN, FIX, ANSI,  2,  48, 0,  3,  3, 1000, 32, 3600, 100, NOSIM},
  {104, "Courier",                   MONO,  MODERN, FIX, ANSI,  2,  48, 1,  3,  3, 1000, 32, 3600, 100, NOSIM},
  {105, "Kalvo Roman T",             SERIF, ROMAN,  VAR, ANSI, 12,  48, 0,  0,  3, 1000, 32, 3600, 100, NOSIM},
  {106, "Kalvo Roman T",             SERIF, ROMAN,  VAR, ANSI, 12,  48, 1,  0,  3, 1000, 32, 3600, 100, NOSIM},
  {107, "Kalvo Roman T",             SERIF, ROMAN,  VAR, ANSI, 12,  48, 0,  3,  3, 1000, 32, 3600, 100, NOSIM},
  {108, "Kalvo Roman T",             SERIF, ROMAN,  VAR, ANSI, 12,  48, 1,  3,  3, 1000, 32, 3600, 100, NOSIM},
  {109, "Kalvo Sans serif H",        SANS,  SWISS,  VAR, ANSI, 13,  48, 0,  0,  3, 1000, 32, 3600, 100, NOSIM},
  {110, "Kalvo Sans serif H",        SANS,  SWISS,  VAR, ANSI, 13,  48, 1,  0,  3, 1000, 32, 3600, 100, NOSIM},
  {111, "Kalvo Sans serif H",        SANS,  SWISS,  VAR, ANSI, 13,  48, 0,  3,  3, 1000, 32, 3600, 100, NOSIM},
  {112, "Kalvo Sans serif H",        SANS,  SWISS,  VAR, ANSI, 13,  48, 1,  3,  3, 1000, 32, 3600, 100, NOSIM},
  {113, "Symbolic Character Set",    SANS,  DECOR,  VAR, SYM,  17, 127, 0,  0,  2, 1000, 32, 3600, 100, NOSIM},
  // The faces of the second font card.
  {114, "Kalvo Roman P",             SERIF, ROMAN,  VAR, ANSI, 18,  48, 0,  0,  3, 1000, 32, 3600, 100, NOSIM},
  {115, "Kalvo Roman P",             SERIF, ROMAN,  VAR, ANSI, 18,  48, 1,  0,  3, 1000, 32, 3600, 100, NOSIM},
  {116, "Kalvo Roman P",             SERIF, ROMAN,  VAR, ANSI, 18,  48, 0,  3,  3, 1000, 32, 3600, 100, NOSIM},
  {117, "Kalvo Roman P",             SERIF, ROMAN,  VAR, ANSI, 18,  48, 1,  3,  3, 1000, 32, 3600, 100, NOSIM},
  {118, "ITC Avant Garde Gothic",    SANS,  SWISS,  VAR, ANSI, 19,  48, 0, -1,  3, 1000, 32, 3600, 100, NOSIM},
  {119, "ITC Avant Garde Gothic",    SANS,  SWISS,  VAR, ANSI, 19,  48, 1, -1,  3, 1000, 32, 3600, 100, NOSIM},
  {120, "ITC Avant Garde Gothic",    SANS,  SWISS,  VAR, ANSI, 19,  48, 0,  6,  3, 1000, 32, 3600, 100, NOSIM},
  {121, "ITC Avant Garde Gothic",    SANS,  SWISS,  VAR, ANSI, 19,  48, 1,  6,  3, 1000, 32, 3600, 100, NOSIM},
  {122, "ITC Bookman",               SERIF, ROMAN,  VAR, ANSI, 20,  48, 0, -3,  3, 1000, 32, 3600, 100, NOSIM},
  {123, "ITC Bookman",               SERIF, ROMAN,  VAR, ANSI, 20,  48, 1, -3,  3, 1000, 32, 3600, 100, NOSIM},
  {124, "ITC Bookman",               SERIF, ROMAN,  VAR, ANSI, 20,  48, 0,  6,  3, 1000, 32, 3600, 100, NOSIM},
  {125, "ITC Bookman",               SERIF, ROMAN,  VAR, ANSI, 20,  48, 1,  6,  3, 1000, 32, 3600, 100, NOSIM},
  {126, "Kalvo Sans serif HN",       SANS,  SWISS,  VAR, ANSI, 21,  48, 0,  0,  3, 1000, 32, 3600,  82, NOSIM},
  {127, "Kalvo Sans serif HN",       SANS,  SWISS,  VAR, ANSI, 21,  48, 1,  0,  3, 1000, 32, 3600,  82, NOSIM},
  {128, "Kalvo Sans serif HN",       SANS,  SWISS,  VAR, ANSI, 21,  48, 0,  3,  3, 1000, 32, 3600,  82, NOSIM},
  {129, "Kalvo Sans serif HN",       SANS,  SWISS,  VAR, ANSI, 21,  48, 1,  3,  3, 1000, 32, 3600,  82, NOSIM},
  {130, "Kalvo Roman CS",            SERIF, ROMAN,  VAR, ANSI, 24,  48, 0,  0,  3, 1000, 32, 3600, 100, NOSIM},
  {131, "Kalvo Roman CS",            SERIF, ROMAN,  VAR, ANSI, 24,  48, 1,  0,  3, 1000, 32, 3600, 100, NOSIM},
  {132, "Kalvo Roman CS",            SERIF, ROMAN,  VAR, ANSI, 24,  48, 0,  3,  3, 1000, 32, 3600, 100, NOSIM},
  {133, "Kalvo Roman CS",            SERIF, ROMAN,  VAR, ANSI, 24,  48, 1,  3,  3, 1000, 32, 3600, 100, NOSIM},
  {134, "ITC Zapf Chancery",         SERIF, SCRIPT, VAR, ANSI, 22,  48, 0,  0,  3, 1000, 32, 3600, 100, SIM},
  {135, "ITC Zapf Dingbats",         SANS,  DECOR,  VAR, DING, 23, 126, 0,  0, 10, 1000, 32, 3600, 100, NOSIM},
};
// clang-format on

std::vector<uint16_t> Range(uint16_t first, uint16_t last) {
  // Builds the inclusive run first to last in ascending order. Range(101, 113) gives 13 ids and
  // Range(114, 135) gives 22. If first is greater than last the result is empty.
  std::vector<uint16_t> v;
  for (uint16_t id = first; id <= last; ++id) v.push_back(id);
  return v;
}

// Lists the 45 outline ids 41 to 85, then the four older-set ids 5, 7, 25 and 23, for 49 entries.
// The older ids come after the outline ids and are not sorted. Every call returns a new vector, so
// kLists holds four separate, equal copies for models 1 to 4.
std::vector<uint16_t> ModelFaces() {
  std::vector<uint16_t> v = Range(41, 85);
  // Only these regular rows of the older set are listed. The other rows of that set (6, 8 to 22,
  // 24, 26), including italic, bold and the Courier, Gothic and Elite faces, are in none of
  // kLists' directories.
  v.insert(v.end(), {5, 7, 25, 23});
  return v;
}

// The model directories (one per model id, all alike) and the two font cards' directories.
const std::vector<FontList> kLists = {
    {1, ModelFaces()}, {2, ModelFaces()}, {3, ModelFaces()}, {4, ModelFaces()},
    {513, Range(101, 113)}, {514, Range(114, 135)},
};
}  // namespace

// Rows come in definition order, which is ascending by id: 5 to 26, 41 to 85, 101 to 135. The
// width column is 82 on rows 64, 69 to 72 and 126 to 129 and 100 everywhere else. Weights are
// mostly 0 or 3, with 4 (82), 7 (75), 6 (120, 121, 124, 125), -1 (118, 119) and -3 (122, 123). In
// the older set a face's rows are not adjacent: Kalvo Roman is 5, 6, 9 and 10.
const std::vector<FaceRow>& FontFaces() { return kFaces; }

// Linear scan of the whole table, returning the first row with that id. Every id appears once, so
// that row is the only one. Ids in the gaps, such as 27 to 40 or 86 to 100, give null. A returned
// pointer refers into kFaces, which is const and never changed, so it does not go stale.
const FaceRow* FindFace(uint16_t id) {
  for (const FaceRow& f : kFaces)
    if (f.id == id) return &f;
  return nullptr;
}

// Six directories: ids 1 to 4 share the same 49 model faces, 513 holds the first card's 101 to 113
// (including the symbolic face 113), and 514 holds the second card's 114 to 135.
const std::vector<FontList>& FontLists() { return kLists; }
