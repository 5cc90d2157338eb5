// The model records (resource 514, ids 1 to 4): the header values and the descriptor lists of
// each model, laid out in the record's word area in a fixed order.
#include "resources/gen/resgen.h"
#include "resources/gen/strings.h"
#include "settings/records.h"

namespace {
// One resolution choice. The four fields are copied into a ModelResolutionEntry in this order.
struct Resolution {
  int16_t code;
  uint16_t dpi, cls, nameId;
};
struct Paper {
  uint16_t id, flag;  // flag 1 printable at its size, 2 printable reduced only
};
// The job name and parameter go into fixed character fields that they may fill completely, with no
// terminator. The paper ids are written as words right after the source's entry, and their number
// goes in wPaperCount.
struct Source {
  uint16_t id;
  const char* jobName;
  const char* param;
  uint16_t nameId;
  std::vector<uint16_t> papers;
};
struct Tray {
  uint16_t id, nameId;
};
struct Value {
  uint16_t value, nameId;
};

// The inputs of one model record. BuildModel copies the scalar values into the ModelRecord header
// and lays out the lists in the word area. memoryMB is in MB and is stored as KB, and defMemory
// must equal its first element times 1024.
struct Model {
  uint16_t id;
  const char* name;
  uint16_t minWidth, minLength, maxWidth, maxLength;  // dots
  uint16_t flags76, flags78, flags80;
  uint16_t duplexUnit;
  uint16_t panelType;
  uint32_t defMemory, dw140;  // KB
  uint16_t panelMask;
  int16_t offsetRange;   // print offsets -range..range, 0.1 mm
  int16_t marginRange;   // binding margins 0..range, 0.1 mm
  std::vector<Resolution> resolutions;
  std::vector<Paper> papers;
  std::vector<Source> stdSources, optSources;
  std::vector<Tray> stdTrays, optTrays;
  std::vector<uint32_t> memoryMB;
  std::vector<uint16_t> levels;
  std::vector<Value> kinds, types;
};

// What the layout must give: the record size, and the counts and indexes that are fixed.
struct Expect {
  // The record size is sizeof(ModelRecord) plus two bytes per word-area word, as computed in
  // BuildModel.
  uint32_t size;
  uint16_t papers, stdIndex, optSources, optIndex, stdTrays, optTrays, memory, kinds, types;
};

// All four models share these entries. BuildModel insists on exactly 4 resolutions at word index
// 0.
const std::vector<Resolution> kResolutions = {
    {-4, 600, 1, IDS_RES_1200_CLASS},
    {-4, 600, 0, IDS_RES_600},
    {-3, 300, 1, IDS_RES_600_CLASS},
    {-3, 300, 0, IDS_RES_300},
};

// Paper ids.
enum : uint16_t {
  LT = 1, B = 3, LGL = 5, HLT = 6, EXE = 7, A3 = 8, A4 = 9, A5 = 11, B4 = 12, B5 = 13, GLG = 14, C10 = 20,
  DL = 27, C5 = 28, C6 = 31, IB5 = 34, MON = 37, A2 = 66, GLT = 515, F4 = 516, A3PLUS = 517, WIDEA4 = 518,
  // USER must be the last paper of every model's list; BuildModel checks this.
  USER = 256,
};

// Models 1 and 2: at most 5100 x 8400 dots, so B4 and larger print reduced only.
const std::vector<Paper> kPapersNarrow = {
    {A4, 1}, {WIDEA4, 1}, {B5, 1}, {B4, 2}, {A2, 2}, {A3, 2}, {A3PLUS, 2}, {A5, 1}, {LT, 1}, {B, 2}, {LGL, 1},
    {HLT, 1}, {EXE, 1}, {GLG, 1}, {C10, 1}, {DL, 1}, {IB5, 1}, {C5, 1}, {C6, 1}, {MON, 1}, {GLT, 1}, {F4, 1},
    {USER, 1},
};
// Models 3 and 4: 7205 dots across, so B4, A3 and B print at their size; no Wide A4.
const std::vector<Paper> kPapersWide = {
    {A4, 1}, {B5, 1}, {B4, 1}, {A2, 2}, {A3, 1}, {A3PLUS, 2}, {A5, 1}, {LT, 1}, {B, 1}, {LGL, 1}, {HLT, 1},
    {EXE, 1}, {GLG, 1}, {C10, 1}, {DL, 1}, {IB5, 1}, {C5, 1}, {C6, 1}, {MON, 1}, {GLT, 1}, {F4, 1}, {USER, 1},
};

// Standard sources: manual feed, the MP tray (holding A4 on models 2 to 4), automatic selection.
std::vector<Source> StdSources(bool mpHoldsA4) {
  // Always three sources, which is the standard-source count BuildModel requires. Only the MP
  // tray's paper list varies.
  return {
      {4, "MF", "0;0", IDS_SRC_MANUAL_FEED, {}},
      {1, "1", "1;1", IDS_SRC_MP_TRAY, mpHoldsA4 ? std::vector<uint16_t>{A4} : std::vector<uint16_t>{}},
      {7, "AU", "e;e", IDS_SRC_AUTO_SELECTION, {}},
  };
}
const std::vector<Source> kOneCassette = {{2, "2", "2;1", IDS_SRC_LOWER_CASSETTE, {A4}}};
const std::vector<Source> kTwoCassettes = {
    {2, "2", "2;1", IDS_SRC_LOWER_CASSETTE1, {A4}},
    {3, "3", "3;1", IDS_SRC_LOWER_CASSETTE2, {A4, B5, B4, A3, A5, LT, B, LGL}},
};

const std::vector<uint16_t> kLevels = {1, 2, 3};
const std::vector<Value> kKinds3 = {
    {0, IDS_PAPERKIND + 0}, {1, IDS_PAPERKIND + 1}, {4, IDS_PAPERKIND + 4}};  // Normal, Thick, Transparency
const std::vector<Value> kKinds2 = {{0, IDS_PAPERKIND + 0}, {1, IDS_PAPERKIND + 1}};
// Pairs each paper type value t with the string id IDS_PAPERTYPE + t, so type 5 gets 125.
std::vector<Value> Types(std::initializer_list<uint16_t> values) {
  std::vector<Value> v;
  for (uint16_t t : values) v.push_back({t, (uint16_t)(IDS_PAPERTYPE + t)});
  return v;
}

// The entries follow the field order of Model, and they line up index by index with kExpect. For
// example, model 1 has minWidth 1800, maxLength 8400, defMemory 4096 KB and offset and margin
// ranges of 990.
const Model kModels[] = {
    {1, "Kalvo VRL-A1 Advanced", 1800, 3000, 5100, 8400, 0x6FDA, 0x2000, 1, 0, 2, 4096, 0, 0x7F, 990, 990,
     kResolutions, kPapersNarrow, StdSources(false), kOneCassette, {}, {}, {4, 8, 12, 20, 36}, kLevels, kKinds3,
     {}},
    {2, "Kalvo VRL-A2 Advanced", 2126, 3496, 5100, 8400, 0xEFDA, 0x2000, 1, 1, 0, 8192, 0, 0x77, 990, 990,
     kResolutions, kPapersNarrow, StdSources(true), kOneCassette, {{1, IDS_TRAY_FACE_DOWN}},
     {{2, IDS_TRAY_FACE_UP}}, {8, 12, 20, 36, 68}, kLevels, kKinds3, {}},
    {3, "Kalvo VRL-A3 Advanced", 2030, 3496, 7205, 21260, 0xEFDA, 0x2000, 1, 0, 0, 8192, 0, 0x5F, 150, 150,
     kResolutions, kPapersWide, StdSources(true), kOneCassette, {}, {}, {8, 12, 20, 36, 68}, kLevels, kKinds3,
     {}},
    {4, "Kalvo VRL-A4 Advanced", 2030, 3496, 7205, 12000, 0xCFDA, 0xAC48, 3, 0, 0, 8192, 128000, 0x5F, 1500,
     1500, kResolutions, kPapersWide, StdSources(true), kTwoCassettes, {}, {}, {8, 16, 32, 64, 128, 192, 256},
     kLevels, kKinds2, Types({0, 1, 2, 3, 5, 6, 7, 8, 9})},
};
// One row per model, in kModels order: size, papers, stdIndex, optSources, optIndex, stdTrays,
// optTrays, memory, kinds, types. Model 2 differs from model 1 only by the MP tray's A4 word and
// its two trays. That moves optIndex from 86 to 87 and the size from 420 to 430 bytes.
const Expect kExpect[] = {
    {420, 23, 62, 1, 86, 0, 0, 5, 3, 0},
    {430, 23, 62, 1, 87, 1, 1, 5, 3, 0},
    {418, 22, 60, 1, 85, 0, 0, 5, 3, 0},
    {490, 22, 60, 2, 85, 0, 0, 7, 2, 9},
};

// The word area as it is laid out, list by list.
struct WordArea {
  // wIndex values count words in this vector, not bytes.
  std::vector<uint16_t> words;
  // Call this before writing a list's entries, because wIndex records where the words currently
  // end. An empty list still gets an index, equal to the start of the next list.
  void Begin(ModelList& list, size_t count) {
    list.wCount = (uint16_t)count;
    list.wIndex = (uint16_t)words.size();
  }
  void Word(uint16_t w) { words.push_back(w); }
  template <class T>
  void Record(const T& entry) {  // an entry record, as its little-endian words
    // An odd-sized record would leave its last byte without a partner.
    static_assert(sizeof(T) % 2 == 0);
    uint8_t b[sizeof(T)];
    std::memcpy(b, &entry, sizeof(T));
    // The entry's bytes are paired low byte first. BuildModel writes each word back low byte
    // first, so the entry's byte sequence comes out unchanged.
    for (size_t k = 0; k < sizeof(T); k += 2) words.push_back((uint16_t)(b[k] | b[k + 1] << 8));
  }
};

// Each entry is zeroed first, so padding and unused field bytes are 0. The source's paper ids
// follow right after its entry, so entries of different sources take different numbers of words.
// The first field that does not fit fails the whole model.
bool AddSources(WordArea& a, const std::vector<Source>& sources) {
  for (const Source& s : sources) {
    ModelSourceEntry e;
    std::memset(&e, 0, sizeof(e));
    e.wSourceId = s.id;
    if (!SetField(e.achJobName, sizeof(e.achJobName), s.jobName, true) ||
        !SetField(e.achParam, sizeof(e.achParam), s.param, true))
      return false;
    e.wNameId = s.nameId;
    e.wPaperCount = (uint16_t)s.papers.size();
    a.Record(e);
    for (uint16_t p : s.papers) a.Word(p);
  }
  return true;
}

// Fills the header, lays out the word area, and checks the layout against x and the fixed counts.
// Only then does it write the header bytes followed by the words into bytes.
bool BuildModel(const Model& m, const Expect& x, std::vector<uint8_t>& bytes) {
  ModelRecord h;
  // Zeroing makes every header field not set below, and any padding, 0.
  std::memset(&h, 0, sizeof(h));
  h.wFormat = 0x0100;
  h.wModelId = m.id;
  // Unlike the source fields, the name must keep its terminator within szName.
  if (!SetField(h.szName, sizeof(h.szName), m.name)) return false;
  h.wXRes = h.wYRes = 600;
  h.wMarginLeft = h.wMarginTop = h.wMarginRight = h.wMarginBottom = 120;
  h.wMinWidth = m.minWidth;
  h.wMinLength = m.minLength;
  h.wMaxWidth = m.maxWidth;
  h.wMaxLength = m.maxLength;
  h.wMaxCopies = 999;
  h.w58 = 10000;
  h.wHalftoneCap = 6;
  h.wCompressCap = 6;
  // The defaults are source 1 (the MP tray), paper 9 (A4) and 600 dpi, all of which appear in the
  // lists below.
  h.wDefSource = 1;
  h.wDefPaper = 9;
  h.wDefResolution = 600;
  h.w70 = 1;
  h.wSubstTableId = QV_ID_FONTSUBST;
  h.w74 = 128;
  h.wFlags76 = m.flags76;
  h.wFlags78 = m.flags78;
  h.wFlags80 = m.flags80;
  h.wDuplexUnit = m.duplexUnit;
  h.wFontCardSlots = 1;
  h.wFormDetails = 0x8101;
  h.w88 = 101;
  h.wPanelType = m.panelType;
  h.wWatermark = 19;
  h.wEquipVariant = 0;
  h.dwDefMemory = m.defMemory;
  h.dw140 = m.dw140;
  h.wTTCacheClass = 3;
  h.wPanelMask = m.panelMask;
  // A range of 990 allows offsets from -990 to 990 (±99 mm) in steps of 10.
  h.sTopMin = h.sLeftMin = (int16_t)-m.offsetRange;
  h.sTopMax = h.sLeftMax = m.offsetRange;
  h.wTopStep = h.wLeftStep = 10;
  h.sFrontMin = h.sBackMin = 0;
  h.sFrontMax = h.sBackMax = m.marginRange;
  h.wFrontStep = h.wBackStep = 10;
  h.wGeneration = 0;
  h.wUnitReport = 0;

  WordArea a;
  // The order of these Begin calls fixes the record layout. Reordering them shifts every later
  // wIndex and fails the checks below.
  a.Begin(h.resolutions, m.resolutions.size());
  for (const Resolution& r : m.resolutions) a.Record(ModelResolutionEntry{r.code, r.dpi, r.cls, r.nameId});
  // No font cards are written, so fontCards and papers both start at index 16, right after the
  // four resolutions.
  a.Begin(h.fontCards, 0);
  a.Begin(h.papers, m.papers.size());
  for (const Paper& p : m.papers) a.Record(ModelPaperEntry{p.id, p.flag});
  a.Begin(h.stdSources, m.stdSources.size());
  if (!AddSources(a, m.stdSources)) return false;
  a.Begin(h.optSources, m.optSources.size());
  if (!AddSources(a, m.optSources)) return false;
  a.Begin(h.optSourceUnits, 0);
  a.Begin(h.stdTrays, m.stdTrays.size());
  for (const Tray& t : m.stdTrays) a.Record(ModelTrayEntry{t.id, t.nameId});
  a.Begin(h.optTrays, m.optTrays.size());
  for (const Tray& t : m.optTrays) a.Record(ModelTrayEntry{t.id, t.nameId});
  a.Begin(h.optOutputUnits, 0);
  a.Begin(h.multibinUnits, 0);
  a.Begin(h.memorySizes, m.memoryMB.size());
  // Each size is stored as a 32-bit KB value, low word first, so 4 MB becomes 4096.
  for (uint32_t mb : m.memoryMB) a.Record(uint32_t(mb * 1024));
  a.Begin(h.functionLevels, m.levels.size());
  for (uint16_t l : m.levels) a.Word(l);
  a.Begin(h.paperKinds, m.kinds.size());
  for (const Value& v : m.kinds) a.Record(ModelValueEntry{v.value, v.nameId});
  a.Begin(h.paperTypes, m.types.size());
  for (const Value& v : m.types) a.Record(ModelValueEntry{v.value, v.nameId});

  // The layout must give the record the counts, indexes and size the model's table fixes.
  uint32_t size = (uint32_t)(sizeof(h) + 2 * a.words.size());
  // Apart from the values in x, every model must have 4 resolutions at index 0, papers at 16, 3
  // standard sources and 3 function levels.
  if (size != x.size || h.resolutions.wCount != 4 || h.resolutions.wIndex != 0 || h.fontCards.wIndex != 16 ||
      h.papers.wIndex != 16 || h.papers.wCount != x.papers || h.stdSources.wCount != 3 ||
      h.stdSources.wIndex != x.stdIndex || h.optSources.wCount != x.optSources || h.optSources.wIndex != x.optIndex ||
      h.stdTrays.wCount != x.stdTrays || h.optTrays.wCount != x.optTrays || h.memorySizes.wCount != x.memory ||
      h.functionLevels.wCount != 3 || h.paperKinds.wCount != x.kinds || h.paperTypes.wCount != x.types)
    return GenFail("model %u: the lists do not give the record's layout (size %u)", m.id, size);
  // The default memory must equal the first listed size, for example 4096 = 4 × 1024 for model 1.
  // The list must not be empty.
  if (h.dwDefMemory != m.memoryMB[0] * 1024) return GenFail("model %u: default memory is not listed", m.id);
  // This relies on the paper list being non-empty, which every shown model is.
  if (m.papers.back().id != USER) return GenFail("model %u: the paper list must end with 256", m.id);

  // The header goes out as its bytes in memory, and each word follows low byte first.
  bytes.resize(size);
  std::memcpy(bytes.data(), &h, sizeof(h));
  for (size_t k = 0; k < a.words.size(); ++k) {
    bytes[sizeof(h) + 2 * k] = (uint8_t)a.words[k];
    bytes[sizeof(h) + 2 * k + 1] = (uint8_t)(a.words[k] >> 8);
  }
  return true;
}

// Every name string id of a model's lists must be in the string table.
bool NamesExist(const Model& m, const std::vector<GenResource>& out) {
  // Resolutions, sources, trays, kinds and types are collected; papers carry no name id here. Each
  // id is looked up as a type-6 entry at QV_STRING_SHIPPED + id, so AddStrings must have run
  // first.
  std::vector<uint16_t> ids;
  for (const Resolution& r : m.resolutions) ids.push_back(r.nameId);
  for (const auto* list : {&m.stdSources, &m.optSources})
    for (const Source& s : *list) ids.push_back(s.nameId);
  for (const auto* list : {&m.stdTrays, &m.optTrays})
    for (const Tray& t : *list) ids.push_back(t.nameId);
  for (const auto* list : {&m.kinds, &m.types})
    for (const Value& v : *list) ids.push_back(v.nameId);
  for (uint16_t id : ids)
    if (!FindGenerated(out, 6, QV_STRING_SHIPPED + id)) return GenFail("model %u: string %u is missing", m.id, id);
  return true;
}
}  // namespace

// Models are built in kModels order, and each model's resource id is its model id. The first
// failure stops the loop, leaving the earlier models' records in out.
bool AddModelRecords(std::vector<GenResource>& out) {
  for (size_t i = 0; i < sizeof(kModels) / sizeof(kModels[0]); ++i) {
    if (!NamesExist(kModels[i], out)) return false;
    std::vector<uint8_t> bytes;
    if (!BuildModel(kModels[i], kExpect[i], bytes)) return false;
    AddData(out, QV_RT_MODEL, kModels[i].id, bytes.data(), bytes.size());
  }
  return true;
}
