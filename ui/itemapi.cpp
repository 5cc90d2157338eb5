// The item interface: other programs read and change single settings ("items") of a device
// mode they hold, without a dialog. Each item has a range query, a read and a write; a write
// changes the caller's device mode in place only when it succeeds.
#include <cstring>

#include "settings/devmode.h"
#include "settings/formlist.h"
#include "settings/formovl.h"
#include "settings/helpers.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "ui/uidata.h"

namespace {

// Result codes.
enum : LONG { kDone = 0, kUnknownItem = -1, kBadValue = -2, kNotOffered = -3, kNoData = -5, kNoPrinter = -6,
              kNoProperty = -7 };

#pragma pack(push, 1)
// The caller's block: the printer's name, where its device mode lies, the driver text.
struct DataApiBlock {
  // _Prologue refuses the block unless a terminating zero lies within these 122 bytes, and it
  // converts the name to UTF-16 to open the printer.
  CHAR szPrinter[122];          // 0: ANSI, terminated
  // _BlockDevmode requires at least 160, the header's size, so the device mode never overlaps the
  // header; because the field is signed, a negative offset is refused as well.
  SHORT sDevmodeOffset;         // 122: from the block's start
  BYTE abReserved[4];           // 124
  // QVDD_GetDrivInfo copies all 32 bytes as they stand and does not look for a terminator.
  CHAR szDriver[32];            // 128
};
// A list answer: a count, the value 2 and the caller's array (a native pointer here).
struct ListRecord {
  // _PutList writes the number of values it stores.
  SHORT sCount;
  SHORT sTwo;
  // The array belongs to the caller. When it is null, only the count and the 2 are written.
  PSHORT psValues;
};
#pragma pack(pop)
// These checks pin the packed layout that the caller shares. Any change to a field's size or order
// moves the offsets the caller depends on, and the build then fails.
static_assert(offsetof(DataApiBlock, sDevmodeOffset) == 122);
static_assert(offsetof(DataApiBlock, szDriver) == 128);
static_assert(sizeof(DataApiBlock) == 160);
static_assert(offsetof(ListRecord, psValues) == 4);

// A source id that the source range query leaves out of the list it returns.
constexpr WORD kAuto = 7;
// A dmPaperSize with this value means a user-defined size: its width and length come from
// dmPaperWidth and dmPaperLength instead of the paper table.
constexpr WORD kUserPaper = 256;
// Bits of the word at PX_GRAPH.
constexpr WORD kGraphRaster = 0x0002, kGraphEnhanced = 0x0020, kGraphCaching = 0x0080, kGraphZoom = 0x0100;
// A bit of the word at PX_LAYOUT that marks a custom zoom, as against a fit-to-paper zoom.
constexpr WORD kLayoutCustomZoom = 0x0008;
// Bits of the flags word at PX_BLOCK + B_FLAGS: duplex on, and a page layout (n-up or booklet) on.
constexpr WORD kBlockDuplex = 0x0004, kBlockLayout = 0x0008;
// A bit of the word at PX_STAMP that turns the stamp mark on.
constexpr WORD kStampOn = 0x0100;
// Private offsets, and offsets inside the duplex and layout block.
constexpr DWORD PX_GRAPH = 0, PX_LAYOUT = 2, PX_UNIT = 4, PX_USERW = 8, PX_USERL = 10, PX_TOP = 14, PX_LEFT = 16,
                PX_KIND = 18, PX_TT = 22, PX_CONTRAST = 40, PX_BRIGHT = 42, PX_SMOOTH = 48, PX_DARK = 50,
                PX_ZOOMX = 52, PX_ZOOMY = 56, PX_ZOOMPAPER = 60, PX_LEVEL = 140, PX_STAMP = 416, PX_PLACE = 1032,
                PX_BLOCK = 1036;
// These offsets are added to PX_BLOCK.
constexpr DWORD B_FLAGS = 0, B_BINDING = 2, B_FRONT = 4, B_BACK = 6, B_START = 8, B_ROTATE = 12, B_KIND = 16,
                B_ORDER = 18, B_DIRECTION = 20;

// Driver and interface paper ids that differ.
constexpr WORD tPaperID[][2] = {{66, 257}, {513, 263}, {515, 1515}, {516, 1516}, {517, 258}, {518, 0}, {519, 1517},
                                {0, 0}};

// Direction 0 turns a driver id into the interface id, and direction 1 does the reverse. For
// example, 66 becomes 257, and 257 becomes 66 again.
WORD _ChangePaperID(WORD id, INT direction) {
  for (const auto& p : tPaperID) {
    // Only an entry with both columns 0 ends the scan, so a pair with a single 0, such as {518,
    // 0}, is still matched in both directions.
    if (p[0] == 0 && p[1] == 0) break;
    if (direction == 0 && p[0] == id) return p[1];
    if (direction == 1 && p[1] == id) return p[0];
  }
  // An id missing from the table is the same on both sides.
  return id;
}

// One call's printer settings and the caller's device mode.
struct Ctx {
  // _Prologue loads these settings, and _Run frees them on every path with QVFreePrinterSettings.
  QVPrinterSettings s;
  // Points into the caller's block, so it is valid only for the duration of the call.
  const CHAR* pszPrinter;       // the block's printer name
  // The device mode inside the caller's block. A write handler receives a copy of it instead,
  // through its dm parameter.
  DEVMODEW* dm;                 // the caller's
  // The model record and its size in ms; every QVModelList call gets both.
  const ModelRecord* m;
  DWORD ms;
};

// Writes the low 16 bits of v at a byte offset. memcpy copes with the unaligned offsets of the
// packed records. A value of 70000, for example, is stored as 4464.
void _PutS(PVOID out, DWORD off, LONG v) {
  SHORT s = (SHORT)v;
  memcpy((BYTE*)out + off, &s, 2);
}
SHORT _GetS(const void* in, DWORD off) {
  SHORT s;
  memcpy(&s, (const BYTE*)in + off, 2);
  return s;
}
// Read and write one word of the device mode's private part at a private offset.
WORD _Px(const DEVMODEW* dm, DWORD off) { return QVPrivWord(dm, off); }
void _SetPx(DEVMODEW* dm, DWORD off, WORD v) { QVSetPrivWord(dm, off, v); }
// Sets the given bits when on is true and clears them otherwise. All other bits of the word are
// left unchanged.
void _SetBits(DEVMODEW* dm, DWORD off, WORD bits, BOOL on) {
  WORD v = _Px(dm, off);
  _SetPx(dm, off, on ? (WORD)(v | bits) : (WORD)(v & ~bits));
}
BOOL _Has(const DEVMODEW* dm, DWORD field) { return (dm->dmFields & field) != 0; }

// Converts dots to tenths of a millimetre, rounded to the nearest value. For example, 4800 dots at
// 600 dpi gives (4800*254 + 300)/600 = 2032, which is 203.2 mm. A dpi of 0 gives 0.
LONG _DotsToMM(WORD dots, WORD dpi) { return dpi ? ((LONG)dots * 254 + dpi / 2) / dpi : 0; }

// Bit 0 of the stored property options. The duplex write and the booklet thumbnail write both
// refuse with kBadValue when it is clear.
BOOL _DuplexUnit(const Ctx& c) { return (c.s.property.wOptions & 1) != 0; }
// Any orientation other than landscape, including a value that is not set, counts as portrait.
BOOL _Portrait(const DEVMODEW* dm) { return dm->dmOrientation != DMORIENT_LANDSCAPE; }

// The list record's count, 2 and values.
void _PutList(PVOID out, const SHORT* values, UINT n) {
  // The caller's array must hold n values. Every caller here limits n to 16.
  auto* r = (ListRecord*)out;
  r->sCount = (SHORT)n;
  r->sTwo = 2;
  if (r->psValues) memcpy(r->psValues, values, n * sizeof(SHORT));
}

// A model paper printable at its size.
BOOL _CheckValidatePhyPaperID(const Ctx& c, WORD paperId) {
  UINT n = QVModelListCount(c.m, c.ms, MODEL_LIST_PAPER);
  for (UINT i = 0; i < n; ++i) {
    auto* e = (const ModelPaperEntry*)QVModelListEntry(c.m, c.ms, MODEL_LIST_PAPER, i);
    if (e && e->wPaperId == paperId && e->wFlag == 1) return TRUE;
  }
  return FALSE;
}
// Accepts any paper listed by the model, whatever its flag. The paper size write uses it.
BOOL _IsModelPaper(const Ctx& c, WORD paperId) {
  UINT n = QVModelListCount(c.m, c.ms, MODEL_LIST_PAPER);
  for (UINT i = 0; i < n; ++i) {
    auto* e = (const ModelPaperEntry*)QVModelListEntry(c.m, c.ms, MODEL_LIST_PAPER, i);
    if (e && e->wPaperId == paperId) return TRUE;
  }
  return FALSE;
}

// dmDuplex by the binding edge.
void _EdgeRule(DEVMODEW* dm) {
  // Binding value 1 counts as the top edge. dmDuplex becomes horizontal when top binding goes with
  // portrait, or another binding goes with landscape, and vertical in the two other cases.
  BOOL top = _Px(dm, PX_BLOCK + B_BINDING) == 1;
  dm->dmDuplex = (SHORT)((top == _Portrait(dm)) ? DMDUP_HORIZONTAL : DMDUP_VERTICAL);
}

// Returns zoom to its neutral state: both zoom bits clear, placement 0, 100 percent on both axes,
// and the zoom paper equal to the document paper.
void _ZoomOff(DEVMODEW* dm) {
  _SetBits(dm, PX_GRAPH, kGraphZoom, FALSE);
  _SetBits(dm, PX_LAYOUT, kLayoutCustomZoom, FALSE);
  _SetPx(dm, PX_PLACE, 0);
  _SetPx(dm, PX_ZOOMPAPER, (WORD)dm->dmPaperSize);
  QVSetPrivDword(dm, PX_ZOOMX, 100);
  QVSetPrivDword(dm, PX_ZOOMY, 100);
}

// Clears the duplex bit of the block and also sets the public dmDuplex to simplex, so the two
// agree.
void _DuplexOff(DEVMODEW* dm) {
  _SetBits(dm, PX_BLOCK + B_FLAGS, kBlockDuplex, FALSE);
  dm->dmDuplex = DMDUP_SIMPLEX;
}

// After a booklet: the binding follows the direction, the margins and start page are 0.
void _BookletBinding(DEVMODEW* dm) {
  // The caching bit is cleared in every case. The rest applies only while the duplex bit is on.
  _SetBits(dm, PX_GRAPH, kGraphCaching, FALSE);
  if (!(_Px(dm, PX_BLOCK + B_FLAGS) & kBlockDuplex)) return;
  _SetPx(dm, PX_BLOCK + B_FRONT, 0);
  _SetPx(dm, PX_BLOCK + B_BACK, 0);
  QVSetPrivDword(dm, PX_BLOCK + B_START, 0);
  WORD dir = _Px(dm, PX_BLOCK + B_DIRECTION);
  // A landscape booklet binds at 1. A portrait booklet binds at 2 for directions 1 and 3, and at 0
  // otherwise. _EdgeRule then always yields DMDUP_VERTICAL. For example, landscape gives a top
  // binding that does not match portrait, and portrait with binding 0 gives a non-top binding that
  // does match portrait.
  WORD binding = _Portrait(dm) ? (dir == 1 || dir == 3 ? 2 : 0) : 1;
  _SetPx(dm, PX_BLOCK + B_BINDING, binding);
  _EdgeRule(dm);
}

// Uses the user fields for a user size and the paper table for others. A standard id the table
// does not know counts as not oversize.
BOOL _DocPaperOversize(const Ctx& c, const DEVMODEW* dm) {
  WORD w = 0, l = 0;
  if (dm->dmPaperSize == kUserPaper) {
    w = (WORD)dm->dmPaperWidth;
    l = (WORD)dm->dmPaperLength;
  } else if (!QVGetPaperMMSize((WORD)dm->dmPaperSize, c.s.pPaper, &w, &l)) {
    return FALSE;
  }
  return QVIsOverSizePaper(w, l, c.m);
}

// A long user size on a model that feeds it from one source only.
BOOL _LongUserPaper(const Ctx& c, const DEVMODEW* dm) {
  // Applies only to a model with bit 0 of wPanelMask set and a user paper size. The PX_USERL
  // length is compared against one of two limits, chosen by whether the unit at PX_UNIT is 1.
  if (!(c.m->wPanelMask & 1) || dm->dmPaperSize != kUserPaper) return FALSE;
  WORD length = _Px(dm, PX_USERL);
  return QVPrivDword(dm, PX_UNIT) == 1 ? length > 4216 : length > 1660;
}

// Only class 0 entries count. The resolution range, read and write all treat any other entry as
// absent.
const ModelResolutionEntry* _Resolution(const Ctx& c, UINT i) {
  auto* e = (const ModelResolutionEntry*)QVModelListEntry(c.m, c.ms, MODEL_LIST_RESOLUTION, i);
  return e && e->wClass == 0 ? e : nullptr;
}

// A level entry matches when its first word equals the level.
BOOL _InLevelList(const Ctx& c, WORD level) {
  UINT n = QVModelListCount(c.m, c.ms, MODEL_LIST_LEVEL);
  for (UINT i = 0; i < n; ++i) {
    const void* e = QVModelListEntry(c.m, c.ms, MODEL_LIST_LEVEL, i);
    if (e && QVModelEntryWord(e, 0) == level) return TRUE;
  }
  return FALSE;
}

// Maps the kind index 0 to 4 stored at PX_KIND to the interface media code; kind 2, for example,
// is reported as 1002. _SetDataMedia's switch is the inverse map.
constexpr SHORT kMediaOfKind[] = {1, 1000, 1002, 1001, 2};

// ---- Items: range (r), read (g) and write (s) of each.

LONG _GetRangeCopies(Ctx& c, PVOID out) { return _PutS(out, 0, c.m->wMaxCopies), kDone; }
LONG _GetDataCopies(Ctx& c, PVOID out) {
  // The read and the write both refuse when the device mode does not mark dmCopies as present in
  // dmFields.
  if (!_Has(c.dm, DM_COPIES)) return kBadValue;
  return _PutS(out, 0, c.dm->dmCopies), kDone;
}
LONG _SetDataCopies(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  (void)c;
  if (!_Has(dm, DM_COPIES)) return kBadValue;
  // Only the low 16 bits of the value are stored.
  dm->dmCopies = (SHORT)v;
  return kDone;
}

// Writes 2 for every model.
LONG _GetRangeOrient(Ctx&, PVOID out) { return _PutS(out, 0, 2), kDone; }
LONG _GetDataOrient(Ctx& c, PVOID out) {
  if (!_Has(c.dm, DM_ORIENTATION)) return kBadValue;
  return _PutS(out, 0, c.dm->dmOrientation), kDone;
}
LONG _SetDataOrient(Ctx&, DEVMODEW* dm, LONG_PTR v) {
  if (!_Has(dm, DM_ORIENTATION)) return kBadValue;
  dm->dmOrientation = (SHORT)v;
  return kDone;
}

// Writes, in tenths of a millimetre, the maximum width at +0, the maximum length at +2, the
// minimum width at +4 and the minimum length at +6. It then writes the model's paper count at +8.
// At +10 lies a native pointer to the caller's array, which is filled with interface paper ids.
LONG _GetRangePaperSize(Ctx& c, PVOID out) {
  _PutS(out, 0, _DotsToMM(c.m->wMaxWidth, c.m->wXRes));
  _PutS(out, 2, _DotsToMM(c.m->wMaxLength, c.m->wYRes));
  _PutS(out, 4, _DotsToMM(c.m->wMinWidth, c.m->wXRes));
  _PutS(out, 6, _DotsToMM(c.m->wMinLength, c.m->wYRes));
  UINT n = QVModelListCount(c.m, c.ms, MODEL_LIST_PAPER);
  _PutS(out, 8, (LONG)n);
  PSHORT list = nullptr;
  // The pointer sits at an unaligned offset, so it is read with memcpy. When it is null, only the
  // count is returned.
  memcpy(&list, (BYTE*)out + 10, sizeof list);
  for (UINT i = 0; list && i < n; ++i) {
    auto* e = (const ModelPaperEntry*)QVModelListEntry(c.m, c.ms, MODEL_LIST_PAPER, i);
    // A missing entry leaves 0 in its slot, so the array always holds n values.
    list[i] = e ? (SHORT)_ChangePaperID(e->wPaperId, 0) : 0;
  }
  return kDone;
}
// Writes the paper width at +0, the length at +2, the printable width at +4, the printable length
// at +6, the two centred margins at +8 and +10, and the interface id at +12, all sizes in tenths
// of a millimetre. For example, a width of 2100 with a printable width of 2000 gives a margin of
// 50.
LONG _GetDataPaperSize(Ctx& c, PVOID out) {
  if (!_Has(c.dm, DM_PAPERSIZE)) return kBadValue;
  WORD id = (WORD)c.dm->dmPaperSize, w = 0, l = 0;
  DWORD pw = 0, pl = 0;
  if (id == kUserPaper) {
    w = (WORD)c.dm->dmPaperWidth;
    l = (WORD)c.dm->dmPaperLength;
  } else {
    // If the table lookup fails, the width and length stay 0.
    QVGetPaperMMSize(id, c.s.pPaper, &w, &l);
  }
  LONG pwm = 0, plm = 0;
  // The image size comes in dots at wXRes and is converted with truncation. A failed lookup or a
  // zero resolution leaves the printable sizes at 0, and the margins are then reported as 0 as
  // well.
  if (QVGetPaperImageSize(id, c.s.pPaper, &pw, &pl, c.m->wXRes) && c.m->wXRes && c.m->wYRes) {
    pwm = (LONG)(pw * 254 / c.m->wXRes);
    plm = (LONG)(pl * 254 / c.m->wYRes);
  }
  _PutS(out, 0, w);
  _PutS(out, 2, l);
  _PutS(out, 4, pwm);
  _PutS(out, 6, plm);
  _PutS(out, 8, pwm ? ((LONG)w - pwm) / 2 : 0);
  _PutS(out, 10, plm ? ((LONG)l - plm) / 2 : 0);
  _PutS(out, 12, _ChangePaperID(id, 0));
  return kDone;
}
// The input record holds the width at +0 and the length at +2, in tenths of a millimetre and used
// only for a user size, and the interface paper id at +4.
LONG _SetDataPaperSize(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  const void* in = (const void*)v;
  if (!in || !_Has(dm, DM_PAPERSIZE)) return kBadValue;
  // The interface id is turned back into the driver id before it is checked against the model's
  // paper list.
  WORD id = _ChangePaperID((WORD)_GetS(in, 4), 1);
  if (!_IsModelPaper(c, id)) return kBadValue;
  WORD w = 0, l = 0;
  if (id == kUserPaper) {
    LONG width = _GetS(in, 0), length = _GetS(in, 2);
    // Tenths of a millimetre become dots, which are compared with the model's limits. For example,
    // a width of 2100 at 600 dpi gives 2100*600/254 = 4960 dots.
    LONG dw = width * c.m->wXRes / 254, dl = length * c.m->wYRes / 254;
    if (width <= 0 || length <= 0 || dw < c.m->wMinWidth || dw > c.m->wMaxWidth || dl < c.m->wMinLength ||
        dl > c.m->wMaxLength)
      return kBadValue;
    w = (WORD)width;
    l = (WORD)length;
    _SetPx(dm, PX_USERW, w);
    _SetPx(dm, PX_USERL, l);
    // A unit of 1 makes _LongUserPaper compare PX_USERL against the first of its two limits.
    QVSetPrivDword(dm, PX_UNIT, 1);
  } else {
    // No return above this point has changed dm, so a refused write leaves all of it as it was.
    if (!c.s.pPaper) return kNoData;
    if (!QVGetPaperMMSize(id, c.s.pPaper, &w, &l)) return kNotOffered;
  }
  dm->dmPaperSize = (SHORT)id;
  dm->dmPaperWidth = (SHORT)w;
  dm->dmPaperLength = (SHORT)l;
  // Duplex is turned off when the new paper cannot duplex or the media kind is not 0. These are
  // the same conditions under which _SetDataDuplex refuses to turn duplex on.
  if (!QVIsDuplexPaper(id) || _Px(dm, PX_KIND) != 0) _SetBits(dm, PX_BLOCK + B_FLAGS, kBlockDuplex, FALSE);
  // An oversize paper turns the zoom bit on but leaves the other zoom fields as they were.
  if (QVIsOverSizePaper(w, l, c.m)) _SetBits(dm, PX_GRAPH, kGraphZoom, TRUE);
  return kDone;
}

// Lists at most 16 ids: first the model's standard sources, then the property's optional sources,
// with kAuto left out of both.
LONG _GetRangeSource(Ctx& c, PVOID out) {
  SHORT v[16];
  UINT n = 0, standard = QVModelListCount(c.m, c.ms, MODEL_LIST_STDSOURCE);
  for (UINT i = 0; i < standard && n < 16; ++i) {
    auto* e = (const ModelSourceEntry*)QVModelListEntry(c.m, c.ms, MODEL_LIST_STDSOURCE, i);
    if (e && e->wSourceId != kAuto) v[n++] = (SHORT)e->wSourceId;
  }
  // At most 5 optional sources are used, whatever count the property record holds.
  UINT optional = c.s.property.wOptSourceCount < 5 ? c.s.property.wOptSourceCount : 5;
  for (UINT j = 0; j < optional && n < 16; ++j)
    if (c.s.property.awOptSources[j] != kAuto) v[n++] = (SHORT)c.s.property.awOptSources[j];
  _PutList(out, v, n);
  return kDone;
}
LONG _GetDataSource(Ctx& c, PVOID out) {
  if (!_Has(c.dm, DM_DEFAULTSOURCE)) return kBadValue;
  return _PutS(out, 0, c.dm->dmDefaultSource), kDone;
}
LONG _SetDataSource(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  if (!_Has(dm, DM_DEFAULTSOURCE)) return kBadValue;
  WORD source = (WORD)v;
  BOOL listed = FALSE;
  UINT standard = QVModelListCount(c.m, c.ms, MODEL_LIST_STDSOURCE);
  for (UINT i = 0; i < standard; ++i) {
    auto* e = (const ModelSourceEntry*)QVModelListEntry(c.m, c.ms, MODEL_LIST_STDSOURCE, i);
    // The loop does not stop at the first match; any match sets listed.
    listed |= e && e->wSourceId == source;
  }
  UINT optional = c.s.property.wOptSourceCount < 5 ? c.s.property.wOptSourceCount : 5;
  for (UINT j = 0; j < optional; ++j) listed |= c.s.property.awOptSources[j] == source;
  // The range test comes after the search because source holds only the low 16 bits. A value of
  // 0x10003, for example, becomes 3 and could be listed, but the range test still refuses it.
  if (!listed || v < 0 || v > 0xFFFF) return kBadValue;
  // With a long user size, only source 3 is accepted.
  if (_LongUserPaper(c, dm) && source != 3) return kBadValue;
  dm->dmDefaultSource = (SHORT)source;
  return kDone;
}

// Each model media kind below 5 adds its interface code. Missing entries read as 0xFFFF and are
// skipped along with other out-of-range kinds.
LONG _GetRangeMedia(Ctx& c, PVOID out) {
  SHORT v[16];
  UINT n = 0, kinds = QVModelListCount(c.m, c.ms, MODEL_LIST_PAPERKIND);
  for (UINT i = 0; i < kinds && n < 16; ++i) {
    const void* e = QVModelListEntry(c.m, c.ms, MODEL_LIST_PAPERKIND, i);
    WORD kind = e ? QVModelEntryWord(e, 0) : 0xFFFF;
    if (kind < 5) v[n++] = kMediaOfKind[kind];
  }
  _PutList(out, v, n);
  return kDone;
}
LONG _GetDataMedia(Ctx& c, PVOID out) {
  // Unlike most reads, this one does not check dmFields. A kind outside the table is reported as
  // 0.
  WORD kind = _Px(c.dm, PX_KIND);
  return _PutS(out, 0, kind < 5 ? kMediaOfKind[kind] : 0), kDone;
}
LONG _SetDataMedia(Ctx&, DEVMODEW* dm, LONG_PTR v) {
  WORD kind;
  switch (v) {
    case 1: kind = 0; break;
    case 2: kind = 4; break;
    case 1000: kind = 1; break;
    case 1001: kind = 3; break;
    case 1002: kind = 2; break;
    default: return kBadValue;
  }
  _SetPx(dm, PX_KIND, kind);
  // Any kind other than 0 turns the duplex flag off, which keeps it consistent with
  // _SetDataDuplex's refusal of such kinds.
  if (kind) _SetBits(dm, PX_BLOCK + B_FLAGS, kBlockDuplex, FALSE);
  return kDone;
}

// The booklet choices -1 and -2 are listed only when the model flag that _SetDataThumbnail
// requires for them is set.
LONG _GetRangeThumbnail(Ctx& c, PVOID out) {
  SHORT v[6] = {1, 2, 3, 4, -1, -2};
  _PutList(out, v, QVModelFlag(c.m, 76, 5) ? 6 : 4);
  return kDone;
}
// Decodes the layout block. Kind 1 is 2 pages, with orders 4, 6 and 5 giving choices 1, 2 and 3.
// Kind 2 is a booklet, with directions 0 and 2 giving -1 and the others -2. Kind 3 is 4 pages.
// When the layout bit is off, both values are 0.
LONG _GetDataThumbnail(Ctx& c, PVOID out) {
  WORD flags = _Px(c.dm, PX_BLOCK + B_FLAGS), kind = _Px(c.dm, PX_BLOCK + B_KIND);
  WORD order = _Px(c.dm, PX_BLOCK + B_ORDER), dir = _Px(c.dm, PX_BLOCK + B_DIRECTION);
  SHORT pages = 0, choice = 0;
  if (flags & kBlockLayout) {
    if (kind == 1) {
      pages = 2;
      choice = order == 4 ? 1 : order == 6 ? 2 : order == 5 ? 3 : 0;
    } else if (kind == 2) {
      pages = 2;
      choice = dir == 0 || dir == 2 ? -1 : -2;
    } else if (kind == 3) {
      // The inverse of the 4-page order table in _SetDataThumbnail. For example, order 1 is
      // reported as choice 3, and choice 3 writes order 1.
      static constexpr SHORT kChoice[] = {1, 3, 2, 4};
      pages = 4;
      choice = order < 4 ? kChoice[order] : 0;
    }
  }
  _PutS(out, 0, pages);
  _PutS(out, 2, choice);
  return kDone;
}
LONG _SetDataThumbnail(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  const void* in = (const void*)v;
  if (!in) return kBadValue;
  SHORT pages = _GetS(in, 0), choice = _GetS(in, 2);
  // Writes the layout flag, kind, order and direction together, so no earlier layout's field is
  // left behind.
  auto layout = [dm](BOOL on, WORD kind, WORD order, WORD dir) {
    _SetBits(dm, PX_BLOCK + B_FLAGS, kBlockLayout, on);
    _SetPx(dm, PX_BLOCK + B_KIND, kind);
    _SetPx(dm, PX_BLOCK + B_ORDER, order);
    _SetPx(dm, PX_BLOCK + B_DIRECTION, dir);
  };
  if (pages == 0) {
    // Zero pages resets the layout to kind 1, order 4 and direction 0, with the layout bit clear.
    layout(FALSE, 1, 4, 0);
  } else if (pages == 4) {
    static constexpr WORD kOrder[] = {0, 2, 1, 3};
    if (choice < 1 || choice > 4) return kBadValue;
    layout(TRUE, 3, kOrder[choice - 1], 0);
  } else if (pages == 2 && choice >= 1 && choice <= 3) {
    if (!_Has(dm, DM_ORIENTATION)) return kBadValue;
    static constexpr SHORT kOrient[] = {1, 2, 1};
    static constexpr WORD kOrder[] = {4, 6, 5};
    // Choice 2 sets landscape (2), while choices 1 and 3 set portrait (1), before the order is
    // written.
    dm->dmOrientation = kOrient[choice - 1];
    layout(TRUE, 1, kOrder[choice - 1], 0);
  } else if (pages == 2 && (choice == -1 || choice == -2)) {
    if (!QVModelFlag(c.m, 76, 5)) return kNotOffered;
    if (!_DuplexUnit(c)) return kBadValue;
    // The direction is 0 for portrait and 2 for landscape, plus 1 for choice -2; landscape with
    // -2, for example, gives 3. The read maps 0 and 2 back to -1, and 1 and 3 back to -2.
    WORD dir = (WORD)((_Portrait(dm) ? 0 : 2) + (choice == -2 ? 1 : 0));
    layout(TRUE, 2, 4, dir);
    // Duplex must be on before _BookletBinding, which returns early when the duplex bit is clear.
    // Its binding then overrides the one _EdgeRule has just used.
    _SetBits(dm, PX_BLOCK + B_FLAGS, kBlockDuplex, TRUE);
    _EdgeRule(dm);
    _BookletBinding(dm);
  } else {
    return kBadValue;
  }
  // Any layout that is on cancels zoom, and the zoom write in turn clears the layout bit.
  // Whichever of the two is written last wins.
  if (_Px(dm, PX_BLOCK + B_FLAGS) & kBlockLayout) _ZoomOff(dm);
  return kDone;
}

// Writes the maximum zoom at +2 and the minimum at +4. The word at +0 is left as the caller had
// it.
LONG _GetRangeZoom(Ctx&, PVOID out) {
  _PutS(out, 2, 200);
  _PutS(out, 4, 50);
  return kDone;
}
// Writes the X percent at +0, the interface paper id at +6, the mode at +8 (0 for off, 1 for
// custom, 3 for fit) and the placement at +10. For a fit zoom, placement is 1 when PX_PLACE is set
// and 3 otherwise.
LONG _GetDataZoom(Ctx&, PVOID out, const DEVMODEW* dm) {
  if (_Px(dm, PX_GRAPH) & kGraphZoom) {
    BOOL custom = (_Px(dm, PX_LAYOUT) & kLayoutCustomZoom) != 0;
    _PutS(out, 0, (LONG)QVPrivDword(dm, PX_ZOOMX));
    _PutS(out, 6, _ChangePaperID(_Px(dm, PX_ZOOMPAPER), 0));
    _PutS(out, 8, custom ? 1 : 3);
    _PutS(out, 10, custom ? 0 : _Px(dm, PX_PLACE) ? 1 : 3);
  } else {
    _PutS(out, 0, 100);
    _PutS(out, 6, _ChangePaperID((WORD)dm->dmPaperSize, 0));
    _PutS(out, 8, 0);
    _PutS(out, 10, 0);
  }
  return kDone;
}
LONG _GetDataZoom(Ctx& c, PVOID out) { return _GetDataZoom(c, out, c.dm); }
// The input uses the read's layout. Only the X percent is read, and it is stored for both axes.
LONG _SetDataZoom(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  const void* in = (const void*)v;
  if (!in) return kBadValue;
  SHORT percent = _GetS(in, 0), mode = _GetS(in, 8), place = _GetS(in, 10);
  WORD paper = _ChangePaperID((WORD)_GetS(in, 6), 1);
  if (mode == 0) {
    // Mode 0 turns zoom off unless the document paper is oversize. In that case zoom stays as it
    // was and the call still returns kDone, matching the paper size write, which turns zoom on for
    // oversize paper.
    if (!_DocPaperOversize(c, dm)) _ZoomOff(dm);
    return kDone;
  }
  if (mode != 1 && mode != 3) return kBadValue;
  // The target paper must be a model paper with flag 1, after its id is turned back into a driver
  // id.
  if (percent < 50 || percent > 200 || !_CheckValidatePhyPaperID(c, paper)) return kBadValue;
  if (mode == 3 && place != 1 && place != 3) return kBadValue;
  _SetBits(dm, PX_GRAPH, kGraphZoom, TRUE);
  _SetBits(dm, PX_LAYOUT, kLayoutCustomZoom, mode == 1);
  _SetPx(dm, PX_ZOOMPAPER, paper);
  QVSetPrivDword(dm, PX_ZOOMX, (DWORD)percent);
  QVSetPrivDword(dm, PX_ZOOMY, (DWORD)percent);
  // PX_PLACE is 1 only for a fit zoom with placement 1. Custom zoom and placement 3 both store 0.
  _SetPx(dm, PX_PLACE, mode == 3 && place == 1 ? 1 : 0);
  // If the target paper cannot duplex, duplex is turned off, because the duplex write checks the
  // zoom paper while zoom is on.
  if (!QVIsDuplexPaper(paper)) _DuplexOff(dm);
  _SetBits(dm, PX_BLOCK + B_FLAGS, kBlockLayout, FALSE);
  return kDone;
}

// The count of modes is 2 when wHalftoneCap is above 5, the same threshold _SetDataHalftone uses.
// Offsets +6 to +12 hold the enhanced bounds (4 and 1, then 5 and 1), which match the write's
// checks. Offsets +14 to +20 hold the ±100 bounds of mode 1.
LONG _GetRangeHalftone(Ctx& c, PVOID out) {
  BOOL enhanced = c.m->wHalftoneCap > 5;
  _PutS(out, 0, enhanced ? 2 : 1);
  _PutS(out, 6, enhanced ? 4 : 0);
  _PutS(out, 8, enhanced ? 1 : 0);
  _PutS(out, 10, enhanced ? 5 : 0);
  _PutS(out, 12, enhanced ? 1 : 0);
  _PutS(out, 14, 100);
  _PutS(out, 16, -100);
  _PutS(out, 18, 100);
  _PutS(out, 20, -100);
  return kDone;
}
LONG _GetDataHalftone(Ctx& c, PVOID out) {
  // The enhanced bit picks which pair of private words is reported at +2 and +4.
  BOOL enhanced = (_Px(c.dm, PX_GRAPH) & kGraphEnhanced) != 0;
  _PutS(out, 0, enhanced ? 2 : 1);
  _PutS(out, 2, (SHORT)_Px(c.dm, enhanced ? PX_SMOOTH : PX_CONTRAST));
  _PutS(out, 4, (SHORT)_Px(c.dm, enhanced ? PX_DARK : PX_BRIGHT));
  return kDone;
}
LONG _SetDataHalftone(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  const void* in = (const void*)v;
  if (!in) return kBadValue;
  // Mode 1 takes a contrast and a brightness from -100 to 100. Mode 2 takes values from 1 to 4 and
  // from 1 to 5, and needs wHalftoneCap of at least 6.
  SHORT mode = _GetS(in, 0), a = _GetS(in, 2), b = _GetS(in, 4);
  if (mode == 1) {
    if (a < -100 || a > 100 || b < -100 || b > 100) return kBadValue;
    _SetBits(dm, PX_GRAPH, kGraphEnhanced, FALSE);
    // A negative value is stored as its 16-bit two's complement, and the read turns it back
    // through its SHORT cast.
    _SetPx(dm, PX_CONTRAST, (WORD)a);
    _SetPx(dm, PX_BRIGHT, (WORD)b);
  } else if (mode == 2) {
    if (c.m->wHalftoneCap < 6) return kNotOffered;
    if (a < 1 || a > 4 || b < 1 || b > 5) return kBadValue;
    _SetBits(dm, PX_GRAPH, kGraphEnhanced, TRUE);
    _SetPx(dm, PX_SMOOTH, (WORD)a);
    _SetPx(dm, PX_DARK, (WORD)b);
  } else {
    return kBadValue;
  }
  return kDone;
}

// The range is 1 when the model has a substitution table.
LONG _GetRangeFontSubs(Ctx& c, PVOID out) { return _PutS(out, 0, c.m->wSubstTableId ? 1 : 0), kDone; }
LONG _GetDataFontSubs(Ctx& c, PVOID out) { return _PutS(out, 0, _Px(c.dm, PX_TT) ? 1 : 0), kDone; }
LONG _SetDataFontSubs(Ctx&, DEVMODEW* dm, LONG_PTR v) {
  if (v != 0 && v != 1) return kBadValue;
  // A 1 is stored as 2. The read reports any nonzero value as 1.
  _SetPx(dm, PX_TT, v ? 2 : 0);
  return kDone;
}

// Writes whether duplex is offered, a 0, and the upper limits of the front and back margins. These
// limits match the write's 0 to 30 check.
LONG _GetRangeDuplex(Ctx& c, PVOID out) {
  BOOL offered = QVModelFlag(c.m, 76, 5);
  _PutS(out, 0, offered ? 1 : 0);
  _PutS(out, 2, 0);
  _PutS(out, 4, offered ? 30 : 0);
  _PutS(out, 6, offered ? 30 : 0);
  return kDone;
}
LONG _GetDataDuplex(Ctx& c, PVOID out) {
  if (!QVModelFlag(c.m, 76, 5)) return kNotOffered;
  // All 8 bytes are cleared first, so duplex off, or a model without the duplex unit, reads as
  // mode 0 with zero fields.
  memset(out, 0, 8);
  if (_DuplexUnit(c) && (_Px(c.dm, PX_BLOCK + B_FLAGS) & kBlockDuplex)) {
    // A start dword of 1 reads as mode 2 and anything else as mode 1, the inverse of what the
    // write stores.
    _PutS(out, 0, QVPrivDword(c.dm, PX_BLOCK + B_START) == 1 ? 2 : 1);
    _PutS(out, 2, _Px(c.dm, PX_BLOCK + B_BINDING));
    _PutS(out, 4, (SHORT)_Px(c.dm, PX_BLOCK + B_FRONT));
    _PutS(out, 6, (SHORT)_Px(c.dm, PX_BLOCK + B_BACK));
  }
  return kDone;
}
LONG _SetDataDuplex(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  const void* in = (const void*)v;
  if (!in) return kBadValue;
  if (!QVModelFlag(c.m, 76, 5)) return kNotOffered;
  if (!_DuplexUnit(c)) return kBadValue;
  SHORT mode = _GetS(in, 0), binding = _GetS(in, 2), front = _GetS(in, 4), back = _GetS(in, 6);
  // The input holds the mode at +0 (0 off, 1 on, 2 on with start 1), then the binding, front and
  // back margins. Each is range-checked before anything is written.
  if (mode < 0 || mode > 2 || binding < 0 || binding > 2 || front < 0 || front > 30 || back < 0 || back > 30)
    return kBadValue;
  // Turning duplex off clears the binding, start and margins, and does not check the paper.
  if (mode == 0) {
    _DuplexOff(dm);
    _SetPx(dm, PX_BLOCK + B_BINDING, 0);
    QVSetPrivDword(dm, PX_BLOCK + B_START, 0);
    _SetPx(dm, PX_BLOCK + B_FRONT, 0);
    _SetPx(dm, PX_BLOCK + B_BACK, 0);
    return kDone;
  }
  // While zoom is on, the paper that is checked is the zoom paper rather than the document paper.
  WORD paper = (_Px(dm, PX_GRAPH) & kGraphZoom) ? _Px(dm, PX_ZOOMPAPER) : (WORD)dm->dmPaperSize;
  if (!QVIsDuplexPaper(paper) || _Px(dm, PX_KIND) != 0) return kBadValue;
  _SetBits(dm, PX_BLOCK + B_FLAGS, kBlockDuplex, TRUE);
  _SetPx(dm, PX_BLOCK + B_BINDING, (WORD)binding);
  QVSetPrivDword(dm, PX_BLOCK + B_START, mode == 2 ? 1 : 0);
  _SetPx(dm, PX_BLOCK + B_FRONT, (WORD)front);
  _SetPx(dm, PX_BLOCK + B_BACK, (WORD)back);
  _EdgeRule(dm);
  WORD flags = _Px(dm, PX_BLOCK + B_FLAGS);
  // With a booklet layout on, _BookletBinding overrides the binding, start and margins just
  // written, so only the duplex on state survives from this write.
  if ((flags & kBlockLayout) && _Px(dm, PX_BLOCK + B_KIND) == 2) _BookletBinding(dm);
  return kDone;
}

// Lists the dpi of class 0 entries, up to 16 of them.
LONG _GetRangeResolution(Ctx& c, PVOID out) {
  SHORT v[16];
  UINT n = 0, count = QVModelListCount(c.m, c.ms, MODEL_LIST_RESOLUTION);
  for (UINT i = 0; i < count && n < 16; ++i)
    if (const ModelResolutionEntry* e = _Resolution(c, i)) v[n++] = (SHORT)e->wDpi;
  _PutList(out, v, n);
  return kDone;
}
LONG _GetDataResolution(Ctx& c, PVOID out) {
  // When no class 0 entry's code matches dmPrintQuality, the model's default resolution is
  // reported.
  LONG dpi = c.m->wDefResolution;
  UINT count = QVModelListCount(c.m, c.ms, MODEL_LIST_RESOLUTION);
  for (UINT i = 0; i < count; ++i) {
    const ModelResolutionEntry* e = _Resolution(c, i);
    if (e && e->sCode == c.dm->dmPrintQuality) {
      dpi = e->wDpi;
      break;
    }
  }
  return _PutS(out, 0, dpi), kDone;
}
// Looks the dpi up among the class 0 entries and stores the first match's code in dmPrintQuality.
// An unlisted dpi is refused.
LONG _SetDataResolution(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  UINT count = QVModelListCount(c.m, c.ms, MODEL_LIST_RESOLUTION);
  for (UINT i = 0; i < count; ++i) {
    const ModelResolutionEntry* e = _Resolution(c, i);
    if (!e || e->wDpi != v) continue;
    // With a long user size, any dpi above 300 is refused.
    if (v > 300 && _LongUserPaper(c, dm)) return kBadValue;
    dm->dmPrintQuality = e->sCode;
    return kDone;
  }
  return kBadValue;
}

LONG _GetRangeUpsideDown(Ctx& c, PVOID out) { return _PutS(out, 0, QVModelFlag(c.m, 77, 0) ? 1 : 0), kDone; }
LONG _GetDataUpsideDown(Ctx& c, PVOID out) {
  if (!QVModelFlag(c.m, 77, 0)) return kNotOffered;
  // A rotate dword of 1 reads as 1, and any other value as 0.
  return _PutS(out, 0, QVPrivDword(c.dm, PX_BLOCK + B_ROTATE) == 1 ? 1 : 0), kDone;
}
LONG _SetDataUpsideDown(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  if (v != 0 && v != 1) return kBadValue;
  if (!QVModelFlag(c.m, 77, 0)) return kNotOffered;
  QVSetPrivDword(dm, PX_BLOCK + B_ROTATE, (DWORD)v);
  return kDone;
}

// Writes the model's limits divided by 10, with integer division, in this order: top maximum, left
// maximum, top minimum, left minimum.
LONG _GetRangeOffset(Ctx& c, PVOID out) {
  _PutS(out, 0, c.m->sTopMax / 10);
  _PutS(out, 2, c.m->sLeftMax / 10);
  _PutS(out, 4, c.m->sTopMin / 10);
  _PutS(out, 6, c.m->sLeftMin / 10);
  return kDone;
}
LONG _GetDataOffset(Ctx& c, PVOID out) {
  // The value is cast to SHORT before dividing, so a negative offset divides as signed. A stored
  // 0xFFCE, for example, reads as -5.
  _PutS(out, 0, (SHORT)_Px(c.dm, PX_TOP) / 10);
  _PutS(out, 2, (SHORT)_Px(c.dm, PX_LEFT) / 10);
  return kDone;
}
LONG _SetDataOffset(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  const void* in = (const void*)v;
  if (!in) return kBadValue;
  SHORT top = _GetS(in, 0), left = _GetS(in, 2);
  // The same truncated bounds as the range are used here.
  if (top < c.m->sTopMin / 10 || top > c.m->sTopMax / 10 || left < c.m->sLeftMin / 10 || left > c.m->sLeftMax / 10)
    return kBadValue;
  // Offsets are stored times 10, so setting 3 stores 30 and the finer steps of the stored value
  // cannot be set here.
  _SetPx(dm, PX_TOP, (WORD)(top * 10));
  _SetPx(dm, PX_LEFT, (WORD)(left * 10));
  return kDone;
}

LONG _GetRangePrintMode(Ctx&, PVOID out) { return _PutS(out, 0, 8), kDone; }
LONG _GetDataPrintMode(Ctx& c, PVOID out) {
  _PutS(out, 0, 8);
  // Reports 4 when the raster bit is set and 64 otherwise, under the constant 8 at +0.
  _PutS(out, 2, (_Px(c.dm, PX_GRAPH) & kGraphRaster) ? 4 : 64);
  return kDone;
}
LONG _SetDataPrintMode(Ctx&, DEVMODEW* dm, LONG_PTR v) {
  const void* in = (const void*)v;
  if (!in || _GetS(in, 0) != 8) return kBadValue;
  SHORT mode = _GetS(in, 2);
  if (mode == 4) {
    _SetBits(dm, PX_GRAPH, kGraphRaster, TRUE);
    // Raster mode also turns the stamp off, and _SetDataStampMark refuses to turn it on again
    // while the raster bit is set.
    _SetBits(dm, PX_STAMP, kStampOn, FALSE);
  } else if (mode == 64) {
    _SetBits(dm, PX_GRAPH, kGraphRaster, FALSE);
  } else {
    return kBadValue;
  }
  return kDone;
}

// The item still exists for the prologue, because this range pointer is non-null, but its range
// query always answers kNotOffered.
LONG _GetRangeFuncLevel(Ctx&, PVOID) { return kNotOffered; }
LONG _GetDataFuncLevel(Ctx& c, PVOID out) {
  WORD level = _Px(c.dm, PX_LEVEL);
  // Levels 1 to 3 are reported at +264 as 64 << level, that is 128, 256 or 512. Any other level is
  // reported as 0. No other byte of the answer is written.
  return _PutS(out, 264, level >= 1 && level <= 3 ? 64 << level : 0), kDone;
}
LONG _SetDataFuncLevel(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  const void* in = (const void*)v;
  if (!in) return kBadValue;
  SHORT value = _GetS(in, 264);
  // The inverse map of the read. Any other value is answered kNotOffered, and a level the model
  // does not list is answered kBadValue.
  WORD level = value == 128 ? 1 : value == 256 ? 2 : value == 512 ? 3 : 0;
  if (!level) return kNotOffered;
  if (!_InLevelList(c, level)) return kBadValue;
  _SetPx(dm, PX_LEVEL, level);
  return kDone;
}

// The watermark store through the tag DLL, opened for one call.
typedef WORD(WINAPI* PFNQVTAGGETIDFROMNAME)(HANDLE store, LPCSTR name, WORD category);
// The five function pointers are filled by _OpenStore and may be used only while hDll is non-null.
struct _Store {
  HMODULE hDll;
  HANDLE hStore;
  PFNQVTAGGETSUBNAME GetSubName;
  PFNQVTAGGETSUBSTANCE GetSubstance;
  PFNQVTAGSUBCHANGE SubChange;
  PFNQVTAGGETIDFROMNAME GetIDFromName;
  PFNQVTAGCLOSETAG CloseTag;
};

// Succeeds only when the DLL, its six entry points and both paths are present and the open call
// returns 1. The paths are freed in either case. On failure the library is released and hDll set
// to null, so _CloseStore then does nothing.
BOOL _OpenStore(_Store* st) {
  memset(st, 0, sizeof *st);
  st->hDll = GetTagDll();
  if (!st->hDll) return FALSE;
  auto open = (PFNQVTAGOPENTAG)GetProcAddress(st->hDll, "QVTAGOpenTag");
  st->GetSubName = (PFNQVTAGGETSUBNAME)GetProcAddress(st->hDll, "QVTAGGetSubName");
  st->GetSubstance = (PFNQVTAGGETSUBSTANCE)GetProcAddress(st->hDll, "QVTAGGetSubstance");
  st->SubChange = (PFNQVTAGSUBCHANGE)GetProcAddress(st->hDll, "QVTAGSubChange");
  st->GetIDFromName = (PFNQVTAGGETIDFROMNAME)GetProcAddress(st->hDll, "QVTAGGetIDFromName");
  st->CloseTag = (PFNQVTAGCLOSETAG)GetProcAddress(st->hDll, "QVTAGCloseTag");
  LPSTR shared = QVMakePrinterDirFullPath("QVPSTMPE.DAT");
  LPSTR user = QVMakePrinterDirFullPath("QVPUSE%d.STM");
  BOOL ok = open && st->GetSubName && st->GetSubstance && st->SubChange && st->GetIDFromName && st->CloseTag &&
            shared && user && open(&st->hStore, shared, user) == 1;
  if (shared) LocalFree(shared);
  if (user) LocalFree(user);
  if (!ok) {
    FreeLibrary(st->hDll);
    st->hDll = nullptr;
  }
  return ok;
}

// Closes the store before releasing the library that holds CloseTag. Nothing happens after a
// failed open.
void _CloseStore(_Store* st) {
  if (!st->hDll) return;
  st->CloseTag(st->hStore);
  FreeLibrary(st->hDll);
  st->hDll = nullptr;
}

// The private offset where the whole StampMark record is kept.
constexpr DWORD PX_STAMPMARK = 418;
constexpr WORD kStampCategory = 1;

LONG _GetRangeStampMark(Ctx& c, PVOID out) { return _PutS(out, 0, c.m->wWatermark ? 1 : 0), kDone; }
// When the stamp is on, writes it on, the position bit, the two offsets, the size, a 1, the
// density, the name at +14 (32 bytes), the text font fields at +46 to +52 for kind 1, and the text
// at +54 (260 bytes). When it is off, only the 0 at +0 is written.
LONG _GetDataStampMark(Ctx& c, PVOID out) {
  if (!c.m->wWatermark) return kNotOffered;
  BYTE* o = (BYTE*)out;
  if (!(_Px(c.dm, PX_STAMP) & kStampOn)) return _PutS(out, 0, 0), kDone;
  StampMark st;
  memcpy(&st, (const BYTE*)QVPrivate(c.dm) + PX_STAMPMARK, sizeof st);
  _Store store;
  // A store that cannot be opened gives kNoProperty, and nothing in the answer is written.
  if (!_OpenStore(&store)) return kNoProperty;
  CHAR name[260] = {};
  // The name buffer starts zeroed, so if the lookup writes nothing, the copied name is empty.
  store.GetSubName(store.hStore, st.wId, name, kStampCategory);
  _CloseStore(&store);
  // Clears all 314 bytes of the answer, so unused fields read as 0.
  memset(o, 0, 54 + 260);
  _PutS(out, 0, 1);
  // A position index from 0 to 4 is reported as the single bit 1 << index, and any other index as
  // 1. The write turns the bit back into the index.
  _PutS(out, 2, st.wPosition < 5 ? 1 << st.wPosition : 1);
  _PutS(out, 4, st.sOffsetX);
  _PutS(out, 6, st.sOffsetY);
  _PutS(out, 8, st.sSize);
  _PutS(out, 10, 1);
  _PutS(out, 12, st.wDensity);
  // The name is cut to its 32 bytes, terminated.
  memcpy(o + 14, name, 31);
  if (st.wKind == 1) {
    _PutS(out, 46, 1);
    _PutS(out, 48, st.wFontId);
    _PutS(out, 50, st.wStyle);
    _PutS(out, 52, st.sAngle);
  }
  memcpy(o + 54, st.szText, sizeof st.szText);
  // The text field always ends with a zero at its 260th byte.
  o[54 + 259] = 0;
  return kDone;
}
LONG _SetDataStampMark(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  const BYTE* in = (const BYTE*)v;
  if (!in) return kBadValue;
  if (!c.m->wWatermark) return kNotOffered;
  SHORT on = _GetS(in, 0);
  if (on == 0) {
    _SetBits(dm, PX_STAMP, kStampOn, FALSE);
    return kDone;
  }
  if (on != 1) return kBadValue;
  // While the raster print mode bit is set, turning the stamp on gives kNoProperty.
  if (_Px(dm, PX_GRAPH) & kGraphRaster) return kNoProperty;
  SHORT code = _GetS(in, 2), ox = _GetS(in, 4), oy = _GetS(in, 6), size = _GetS(in, 8), one = _GetS(in, 10);
  SHORT density = _GetS(in, 12), kind = _GetS(in, 46), font = _GetS(in, 48), style = _GetS(in, 50);
  SHORT angle = _GetS(in, 52);
  WORD position = 0;
  while (position < 5 && code != (1 << position)) ++position;
  if (position == 5 || ox < -50 || ox > 50 || oy < -50 || oy > 50 || size < 0 || size > 100 || one != 1 ||
      density < 0 || density > 100 || (kind != 0 && kind != 1))
    return kBadValue;
  // The font and angle are checked only for a text stamp (kind 1).
  if (kind == 1 && (font < 1 || font > 8 || angle < -180 || angle > 180)) return kBadValue;
  // The buffer has 33 bytes, so the 32 copied from the record are always followed by a terminator.
  CHAR name[33] = {};
  memcpy(name, in + 14, 32);
  _Store store;
  if (!_OpenStore(&store)) return kNoProperty;
  // Stays kNoProperty unless the store finds the name, returns its record and accepts the change.
  LONG r = kNoProperty;
  WORD id = store.GetIDFromName(store.hStore, name, kStampCategory);
  StampMark st{};
  // The stored record keeps what the caller does not give (its colour); the caller's values
  // are laid over it.
  if (id != 0xFFFF && store.GetSubstance(store.hStore, id, &st, sizeof st, kStampCategory)) {
    st.wId = id;
    st.wPosition = position;
    st.sOffsetX = ox;
    st.sOffsetY = oy;
    st.sSize = size;
    st.wDensity = (WORD)density;
    // The stored flags word is always set to 1.
    st.wFlags = 1;
    st.wKind = (WORD)kind;
    st.wFontId = (WORD)font;
    st.wStyle = (WORD)style;
    st.sAngle = angle;
    memset(st.szText, 0, sizeof st.szText);
    // The caller's text is copied one byte short of its field, so it always ends in a zero.
    memcpy(st.szText, in + 54, sizeof st.szText - 1);
    // The record goes into the device mode and the stamp bit is set only when the store accepts
    // the change. Otherwise dm is left as it was.
    if (store.SubChange(store.hStore, id, &st, sizeof st, kStampCategory) == 1) {
      memcpy((BYTE*)QVPrivate(dm) + PX_STAMPMARK, &st, sizeof st);
      _SetBits(dm, PX_STAMP, kStampOn, TRUE);
      r = kDone;
    }
  }
  _CloseStore(&store);
  return r;
}

// ---- The overlay items, through the form-overlay bridge.
constexpr DWORD PX_OVL_ON = 128, PX_OVL_FORM = 132, PX_OVL_MODE = 136, PX_OVL_OPTION = 138, PX_OVL_PATH = 142;
// The path field at +4 of the overlay records, terminator included. The extended record's choice
// at +266 follows it (4 + 262).
constexpr DWORD kOvlPathField = 262;
constexpr WORD kBlockOverlay = 0x0002;
// The highest form number the overlay write accepts in mode 2.
constexpr LONG kMaxFormNumber = 512;

BOOL _OffersOverlay(const Ctx& c) { return QVModelFlag(c.m, 76, 6); }
// Overlay reads and writes need dmPrintQuality to be one of the standard DMRES codes -2, -3 or -4.
// Draft mode and positive dpi values are refused.
BOOL _OverlayQuality(const DEVMODEW* dm) { return dm->dmPrintQuality >= -4 && dm->dmPrintQuality <= -2; }

// What an overlay call needs: the printer opened for use, the page record, the level list.
struct _Ovl {
  HANDLE hPrinter;
  FormPrintInfoBlock* pInfo;
  // The model's level list, up to 16 entries; wLevels is its count.
  WORD awLevels[16];
  WORD wLevels;
};

// Opens the printer named in the block with use access. It returns null when the conversion or the
// open fails, and the caller must close the handle it gets.
HANDLE _OpenForUse(const Ctx& c) {
  WCHAR* name = QVMultibyteToUnicode(c.pszPrinter);
  if (!name) return nullptr;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  BOOL opened = OpenPrinterW(name, &printer, &use);
  QvSysFree(name);
  return opened ? printer : nullptr;
}

// kDone with the record built and the printer open; -5 or -6 otherwise.
LONG _OpenOverlay(const Ctx& c, const DEVMODEW* dm, _Ovl* o) {
  // The page record is built before the printer is opened, and it is deleted again when the open
  // fails, so a failure leaves nothing to close.
  memset(o, 0, sizeof *o);
  o->pInfo = QVFormCreatePInfo(hModule, c.m, c.ms, dm);
  if (!o->pInfo) return kNoData;
  o->hPrinter = _OpenForUse(c);
  if (!o->hPrinter) {
    QVFormDeletePInfo(o->pInfo);
    return kNoPrinter;
  }
  // Reads up to 16 levels from the model into awLevels.
  o->wLevels = QVFormLevelList(c.m, c.ms, o->awLevels, 16);
  return kDone;
}

void _CloseOverlay(_Ovl* o) {
  if (o->hPrinter) ClosePrinter(o->hPrinter);
  QVFormDeletePInfo(o->pInfo);
}

// The overlay switch with the overlay bit of the duplex and layout block beside it.
void _SetOverlaySwitch(DEVMODEW* dm, BOOL on) {
  // The dword switch and the block's overlay bit are always written together.
  QVSetPrivDword(dm, PX_OVL_ON, on ? 1 : 0);
  _SetBits(dm, PX_BLOCK + B_FLAGS, kBlockOverlay, on);
}

// Besides clearing the overlay fields, this sets PX_LEVEL to the last level the model lists, so
// turning an overlay off also changes what item 270 reads.
void _OverlayOff(const Ctx& c, DEVMODEW* dm) {
  _SetOverlaySwitch(dm, FALSE);
  QVSetPrivDword(dm, PX_OVL_FORM, 0);
  _SetPx(dm, PX_OVL_MODE, 1);
  _SetPx(dm, PX_OVL_OPTION, 0);
  WORD levels[16];
  WORD n = QVFormLevelList(c.m, c.ms, levels, 16);
  if (n) _SetPx(dm, PX_LEVEL, levels[n - 1]);
}

// The record's path at +4: terminated inside its field, else NULL.
const CHAR* _RecordPath(const BYTE* in) {
  const CHAR* path = (const CHAR*)in + 4;
  // Looks for the terminator only within the 262-byte field, never past it.
  return memchr(path, 0, kOvlPathField) ? path : nullptr;
}

// Clears the 262-byte field at +4 and copies at most 261 bytes, so the field always ends in a
// zero. A null path leaves it empty.
void _PutPath(PVOID out, const CHAR* path) {
  CHAR* to = (CHAR*)out + 4;
  memset(to, 0, kOvlPathField);
  if (path) memcpy(to, path, strnlen(path, kOvlPathField - 1));
}

// QVSetDevOverlay for the device mode; kDone with the returned form number, -7 when it fails.
LONG _SetDevOverlay(const Ctx& c, DEVMODEW* dm, const QVDevOverlayArgs& args, LONG* number) {
  _Ovl o;
  LONG r = _OpenOverlay(c, dm, &o);
  if (r != kDone) return r;
  *number = 0;
  BOOL ok = QVCallSetDevOverlay(o.hPrinter, &o.pInfo->info, o.wLevels, o.wLevels ? o.awLevels : nullptr, &args, number);
  _CloseOverlay(&o);
  // Only a return of exactly 1 counts as success.
  return ok == 1 ? kDone : kNoProperty;
}

LONG _GetRangeOverlay(Ctx& c, PVOID out) {
  // The range is 0 when overlays are not offered, 6 when either of two further model flags is set,
  // and 5 otherwise.
  SHORT v = !_OffersOverlay(c) ? 0 : (QVModelFlag(c.m, 76, 4) || QVModelFlag(c.m, 76, 7)) ? 6 : 5;
  return _PutS(out, 0, v), kDone;
}
LONG _GetDataOverlay(Ctx& c, PVOID out) {
  if (!_OffersOverlay(c)) return kNotOffered;
  if (!_OverlayQuality(c.dm)) return kBadValue;
  _Ovl o;
  LONG r = _OpenOverlay(c, c.dm, &o);
  if (r != kDone) return r;
  const LONG form = (LONG)QVPrivDword(c.dm, PX_OVL_FORM);
  CHAR path[kOvlPathField] = {};
  // Copies the stored path, up to 261 bytes, into a buffer that starts zeroed.
  memcpy(path, (const BYTE*)QVPrivate(c.dm) + PX_OVL_PATH, kOvlPathField - 1);
  WORD found = 0xFFFF;
  // Searches with the stored form number and the current level. found receives a form index, or
  // stays 0xFFFF.
  DWORD result = QVCallSearchForm(o.hPrinter, &o.pInfo->info, _Px(c.dm, PX_LEVEL), o.wLevels ? o.awLevels : nullptr,
                                  form, &found, path);
  _CloseOverlay(&o);
  path[kOvlPathField - 1] = 0;
  SHORT mode = 0, number = 0;
  const CHAR* named = nullptr;
  // Mode 0 is reported unless the search succeeds, the switch is on and the form number is
  // nonzero. A positive form gives mode 4. A negative form gives mode 1 with the path when nothing
  // was found, and mode 2 with the found index otherwise.
  if (result != 0 && QVPrivDword(c.dm, PX_OVL_ON) == 1 && form != 0) {
    if (form > 0) {
      mode = 4;
    } else if (found == 0xFFFF) {
      mode = 1;
      named = path;
    } else {
      mode = 2;
      number = (SHORT)found;
    }
  }
  _PutS(out, 0, mode);
  _PutS(out, 2, number);
  _PutPath(out, named);
  return kDone;
}
LONG _SetDataOverlay(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  const BYTE* in = (const BYTE*)v;
  if (!in) return kBadValue;
  if (!_OffersOverlay(c)) return kNotOffered;
  SHORT mode = _GetS(in, 0), number = _GetS(in, 2);
  if (mode == 0) {
    _OverlayOff(c, dm);
    return kDone;
  }
  // The path is read for every mode but required only for modes 1 and 4; mode 2 uses the number
  // instead.
  const CHAR* path = _RecordPath(in);
  if (mode == 1 || mode == 4) {
    if (!path || !path[0]) return kBadValue;
  } else if (mode == 2) {
    if (number < 1 || number > kMaxFormNumber) return kBadValue;
  } else {
    return kBadValue;
  }
  if (!_OverlayQuality(dm)) return kBadValue;
  // The first field is 1 for this item, where the extended item passes 2. Mode 4 passes 0 as the
  // second field, together with the path.
  QVDevOverlayArgs args{1, mode == 1 ? 1 : mode == 2 ? 2 : 0, mode == 2 ? nullptr : path, mode == 2 ? number : 0,
                        2, 0, 0, 0};
  LONG out = 0;
  LONG r = _SetDevOverlay(c, dm, args, &out);
  if (r != kDone) return r;
  // The switch and form number are written only after the bridge call succeeds. Mode word 1 marks
  // this item, and the extended read treats that as no extended overlay.
  _SetOverlaySwitch(dm, TRUE);
  QVSetPrivDword(dm, PX_OVL_FORM, (DWORD)out);
  _SetPx(dm, PX_OVL_MODE, 1);
  _SetPx(dm, PX_OVL_OPTION, 0);
  return kDone;
}

// The range is 116 when the driver's form service answers 1 and 0 otherwise. A printer that cannot
// be opened gives kNoPrinter.
LONG _GetRangeExtOverlay(Ctx& c, PVOID out) {
  if (!_OffersOverlay(c)) return _PutS(out, 0, 0), kDone;
  HANDLE printer = _OpenForUse(c);
  if (!printer) return kNoPrinter;
  BOOL service = QVCallDriverFormService(printer) == 1;
  ClosePrinter(printer);
  return _PutS(out, 0, service ? 116 : 0), kDone;
}
LONG _GetDataExtOverlay(Ctx& c, PVOID out) {
  if (!_OffersOverlay(c)) return kNotOffered;
  const LONG form = (LONG)QVPrivDword(c.dm, PX_OVL_FORM);
  // Reports 64 with an empty path unless the switch is on, the mode word is 2 and a form number is
  // set.
  if (QVPrivDword(c.dm, PX_OVL_ON) != 1 || _Px(c.dm, PX_OVL_MODE) != 2 || form == 0) {
    _PutS(out, 0, 64);
    _PutPath(out, nullptr);
    return kDone;
  }
  if (!_OverlayQuality(c.dm)) return kBadValue;
  _Ovl o;
  LONG r = _OpenOverlay(c, c.dm, &o);
  if (r != kDone) return r;
  CHAR path[kOvlPathField] = {};
  BOOL answered = QVCallGetOverlayForm(o.hPrinter, &o.pInfo->info, "DEVMODE API", form, path) == 1;
  _CloseOverlay(&o);
  path[kOvlPathField - 1] = 0;
  // The code is 64 when the bridge does not answer, 80 when the option word is 1, 68 for a
  // negative form number, and 96 otherwise. Only 68 and 96 report the path.
  SHORT code = !answered ? 64 : _Px(c.dm, PX_OVL_OPTION) == 1 ? 80 : form < 0 ? 68 : 96;
  _PutS(out, 0, code);
  _PutPath(out, code == 68 || code == 96 ? path : nullptr);
  return kDone;
}
LONG _SetDataExtOverlay(Ctx& c, DEVMODEW* dm, LONG_PTR v) {
  const BYTE* in = (const BYTE*)v;
  if (!in) return kBadValue;
  if (!_OffersOverlay(c)) return kNotOffered;
  // The record holds the code at +0, the path at +4 and the choice at +266.
  SHORT code = _GetS(in, 0), choice = _GetS(in, 266);
  if (code == 64) {
    _OverlayOff(c, dm);
    return kDone;
  }
  if (code != 68 && code != 80 && code != 96) return kBadValue;
  const CHAR* path = _RecordPath(in);
  // Codes 68 and 96 need a non-empty path, while 80 does not.
  if ((code == 68 || code == 96) && (!path || !path[0])) return kBadValue;
  if ((choice != 1 && choice != 2) || !_OverlayQuality(dm)) return kBadValue;
  QVDevOverlayArgs args{2, code == 68 ? 1 : 0, path, 0, choice, 0, 0, 0};
  LONG out = 0;
  LONG r = _SetDevOverlay(c, dm, args, &out);
  if (r != kDone) return r;
  _SetOverlaySwitch(dm, TRUE);
  QVSetPrivDword(dm, PX_OVL_FORM, (DWORD)out);
  _SetPx(dm, PX_OVL_MODE, 2);
  // Option 1 is what lets the read report code 80 again.
  _SetPx(dm, PX_OVL_OPTION, code == 80 ? 1 : 0);
  return kDone;
}

// One interface item: its number, the level returned by QVDD_GetCmdLevel, and its range, read and
// write handlers.
struct Item {
  LONG lItem;
  LONG lLevel;
  LONG (*pfnRange)(Ctx&, PVOID);
  LONG (*pfnGet)(Ctx&, PVOID);
  LONG (*pfnSet)(Ctx&, DEVMODEW*, LONG_PTR);
};
// Searched in order by _FindItem. An item number not listed here is answered kUnknownItem, or -1
// by QVDD_GetCmdLevel.
constexpr Item kItems[] = {
    {10, 2, _GetRangeCopies, _GetDataCopies, _SetDataCopies},
    {20, 2, _GetRangeOrient, _GetDataOrient, _SetDataOrient},
    {30, 2, _GetRangePaperSize, _GetDataPaperSize, _SetDataPaperSize},
    {40, 2, _GetRangeSource, _GetDataSource, _SetDataSource},
    {60, 3, _GetRangeMedia, _GetDataMedia, _SetDataMedia},
    {90, 3, _GetRangeThumbnail, _GetDataThumbnail, _SetDataThumbnail},
    {120, 2, _GetRangeZoom, _GetDataZoom, _SetDataZoom},
    {130, 2, _GetRangeOverlay, _GetDataOverlay, _SetDataOverlay},
    {140, 2, _GetRangeHalftone, _GetDataHalftone, _SetDataHalftone},
    {150, 2, _GetRangeFontSubs, _GetDataFontSubs, _SetDataFontSubs},
    {160, 3, _GetRangeDuplex, _GetDataDuplex, _SetDataDuplex},
    {170, 3, _GetRangeResolution, _GetDataResolution, _SetDataResolution},
    {180, 3, _GetRangeUpsideDown, _GetDataUpsideDown, _SetDataUpsideDown},
    {190, 3, _GetRangeOffset, _GetDataOffset, _SetDataOffset},
    {240, 3, _GetRangePrintMode, _GetDataPrintMode, _SetDataPrintMode},
    {250, 2, _GetRangeStampMark, _GetDataStampMark, _SetDataStampMark},
    {260, 2, _GetRangeExtOverlay, _GetDataExtOverlay, _SetDataExtOverlay},
    {270, 2, _GetRangeFuncLevel, _GetDataFuncLevel, _SetDataFuncLevel},
};

const Item* _FindItem(LONG item) {
  for (const Item& i : kItems)
    if (i.lItem == item) return &i;
  return nullptr;
}

// The block's device mode: inside the block's room after its header, of this build's layout.
DEVMODEW* _BlockDevmode(DataApiBlock* b) {
  if (b->sDevmodeOffset < (SHORT)sizeof(DataApiBlock)) return nullptr;
  auto* dm = (DEVMODEW*)((BYTE*)b + b->sDevmodeOffset);
  // A device mode whose public or private size differs from this build's layout is refused.
  if (dm->dmSize != QV_PUBLIC_SIZE || dm->dmDriverExtra != QV_PRIVATE_SIZE) return nullptr;
  return dm;
}

// The shared prologue: the printer by the block's name (for use only), its model and its stored
// property record, and the item.
LONG _Prologue(PVOID block, LONG item, Ctx* c, const Item** found) {
  auto* b = (DataApiBlock*)block;
  // The block and the terminated printer name are checked first; everything else depends on them.
  if (!b || !memchr(b->szPrinter, 0, sizeof b->szPrinter)) return kBadValue;
  c->pszPrinter = b->szPrinter;
  WCHAR* name = QVMultibyteToUnicode(b->szPrinter);
  if (!name) return kNoData;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  BOOL opened = OpenPrinterW(name, &printer, &use);
  QvSysFree(name);
  if (!opened) return kNoData;
  // The printer is opened only to load its settings and is closed right away. The handle stored in
  // the settings is then cleared, because it is no longer open.
  BOOL loaded = QVLoadPrinterSettings(hModule, printer, &c->s);
  ClosePrinter(printer);
  c->s.hPrinter = nullptr;
  if (!loaded) return kNoData;
  c->m = c->s.pModel;
  c->ms = c->s.dwModelSize;
  // This check comes before the item lookup, so without a stored property record even an unknown
  // item answers kNoProperty.
  if (!c->s.bPropertyStored) return kNoProperty;
  *found = _FindItem(item);
  if (!*found || !(*found)->pfnRange) return kUnknownItem;
  // The device mode is checked last, after the printer, the property record and the item.
  c->dm = _BlockDevmode(b);
  if (!c->dm) return kBadValue;
  return kDone;
}

enum Op { OP_RANGE, OP_GET, OP_SET };

LONG _Run(PVOID block, LONG item, Op op, PVOID out, LONG_PTR value) {
  // Range and read queries need an answer buffer. A write passes its input through value instead,
  // so out may be null only for a write.
  if (!block || (op != OP_SET && !out)) return kBadValue;
  Ctx c{};
  const Item* it = nullptr;
  // Whatever the prologue returns, control reaches QVFreePrinterSettings below; c starts zeroed
  // for the case where loading never happens.
  LONG r = _Prologue(block, item, &c, &it);
  if (r == kDone) {
    if (op == OP_RANGE) {
      r = it->pfnRange(c, out);
    } else if (op == OP_GET) {
      r = it->pfnGet(c, out);
    } else {
      // The write works on a copy, kept only when it succeeds.
      DEVMODEW* work = (DEVMODEW*)QvSysAlloc(QV_DEVMODE_SIZE);
      // A failed allocation gives kNoData and leaves the caller's device mode as it was.
      if (!work) {
        r = kNoData;
      } else {
        memcpy(work, c.dm, QV_DEVMODE_SIZE);
        r = it->pfnSet(c, work, value);
        // When a handler refuses, everything it wrote to the copy is discarded, including fields
        // it changed before finding the fault.
        if (r == kDone) memcpy(c.dm, work, QV_DEVMODE_SIZE);
        QvSysFree(work);
      }
    }
  }
  QVFreePrinterSettings(&c.s);
  return r;
}

}  // namespace

// Ignores both arguments and always returns 1.
QV_EXPORT LONG QVDD_GetOrgDevMode(PVOID a, PVOID b) {
  (void)a;
  (void)b;
  return 1;
}

// The answer is 34 bytes: a 16-bit length of 32 followed by the block's 32 driver bytes. A null
// out asks only for that size. A null block with an answer buffer returns 0 and writes nothing.
QV_EXPORT LONG QVDD_GetDrivInfo(PVOID block, PVOID out) {
  if (!out) return 34;
  if (!block) return 0;
  WORD size = 32;
  memcpy(out, &size, 2);
  memcpy((BYTE*)out + 2, ((const DataApiBlock*)block)->szDriver, 32);
  return 34;
}

// Needs no block or printer; the level comes only from the item table.
QV_EXPORT LONG QVDD_GetCmdLevel(PVOID block, LONG item) {
  (void)block;
  const Item* it = _FindItem(item);
  return it ? it->lLevel : -1;
}

// The three entry points share _Run and differ only in the operation and in which of out or value
// they pass.
QV_EXPORT LONG QVDD_GetRange(PVOID block, LONG item, PVOID out) { return _Run(block, item, OP_RANGE, out, 0); }
QV_EXPORT LONG QVDD_GetData(PVOID block, LONG item, PVOID out) { return _Run(block, item, OP_GET, out, 0); }
QV_EXPORT LONG QVDD_SetData(PVOID block, LONG item, LONG_PTR value) {
  return _Run(block, item, OP_SET, nullptr, value);
}
