// The printer-property record: printer data, the model's defaults, validation against the
// model and the upgrade of older stored layouts.
#include "settings/property.h"

#include <cstring>

#include "settings/helpers.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "settings/validate.h"

namespace {

constexpr WCHAR kPropertyValue[] = u"QVDeviceProperty";
constexpr WCHAR kPermissionValue[] = u"QVPermission";
// Every stored read, write and copy of the record is bounded by this size, 892 bytes by the
// static_assert on DeviceProperty.
constexpr DWORD kRecordSize = sizeof(DeviceProperty);
constexpr DWORD kNameChars = sizeof(TrayListEntry::szForm) / sizeof(WCHAR);  // 32
// Source id 7 never gets a tray row: QVGetDefProperty skips it and _QVValidateTrays drops it.
constexpr WORD kAutoSource = 7;

// One field of an old layout: `bytes` bytes at old offset `from` go to current offset `to`.
struct FieldMove {
  WORD to, from, bytes;
};

// clang-format off
// Versions 1.00 to 1.04: 728 bytes, no version word.
constexpr FieldMove kMap728[] = {
    {2, 0, 2},     {4, 2, 2},     {6, 4, 10},    {16, 14, 2},   {20, 16, 4},   {24, 20, 4},   {28, 24, 2},
    {30, 26, 10},  {52, 36, 2},   {54, 38, 2},   {56, 40, 680}, {736, 720, 2}, {888, 722, 2}, {890, 724, 2},
};
// Versions 1.10 to 2.00.
constexpr FieldMove kMap110[] = {
    {2, 2, 2},     {4, 4, 2},     {6, 6, 10},    {16, 16, 2},   {20, 20, 4},   {24, 24, 4},   {28, 28, 2},
    {30, 30, 10},  {52, 40, 2},   {54, 42, 2},   {56, 44, 680}, {736, 724, 2},
    {856, 792, 12}, {868, 804, 4}, {872, 808, 4}, {876, 812, 4}, {880, 816, 2}, {884, 820, 4}, {888, 824, 2},
    {890, 826, 2},
};
// Versions 2.10 to 2.20.
constexpr FieldMove kMap210[] = {
    {2, 2, 2},     {4, 4, 2},     {6, 6, 10},    {16, 16, 2},   {20, 20, 4},   {24, 24, 4},   {28, 28, 2},
    {30, 30, 10},  {52, 40, 2},   {54, 42, 2},   {56, 44, 680}, {736, 724, 2}, {738, 726, 2}, {740, 728, 20},
    {856, 812, 12}, {868, 824, 4}, {872, 828, 4}, {876, 832, 4}, {880, 836, 2}, {884, 840, 4}, {888, 844, 2},
    {890, 846, 2},
};
// clang-format on

// The panel words the oldest layout lacks: stand-by, tray paper size, time-out, acknowledge
// width, bidirectional mode, buffer size.
constexpr WORD kPanelWords728[6] = {0, 9, 60, 0, 1, 0};

// Fields the map does not name keep what out already held. The largest target end is 890 + 2 =
// 892, one record. The largest source end is 846 + 2 = 848 in kMap210. Both stay inside one record
// and inside the caller's padded copy. Example: {56, 44, 680} moves the 1.10 tray table from
// offset 44 to 56.
template <size_t N>
void _QVApplyMap(BYTE* out, const BYTE* src, const FieldMove (&map)[N]) {
  for (const FieldMove& m : map) std::memcpy(out + m.to, src + m.from, m.bytes);
}

}  // namespace

// Both builds accept 563 and 1331, which are the QV_PROPERTY_VERSION of the NT40 build and of the
// other build, so each reads the other's current record whole.
BOOL QVIsKnownPropertyVersion(WORD version) {
#if defined(QV_NT40)
  return version == 542 || version == 563 || version == 1331;
#else
  return version == 563 || version == 1310 || version == 1331;
#endif
}

BOOL QVMergeOldProperty(DeviceProperty* out, const BYTE* stored, DWORD storedSize) {
  // A null or empty input counts as success and leaves out untouched.
  if (!out || !stored || storedSize == 0) return TRUE;
  // The stored bytes, cut to one record or padded with zeros up to one: no read goes past them.
  BYTE src[kRecordSize] = {};
  // A 728-byte value copies 728 bytes and the rest of src stays zero. A longer value is cut to 892
  // bytes.
  std::memcpy(src, stored, storedSize < kRecordSize ? storedSize : kRecordSize);
  WORD version = 0;
  // In the 728-byte layout these two bytes are not a version. That layout is recognised by size
  // before the version is looked at.
  if (storedSize >= 2) std::memcpy(&version, src, 2);
  auto* o = (BYTE*)out;
#if defined(QV_NT40)
  if (storedSize == 728) {
    _QVApplyMap(o, src, kMap728);
    // The 728 map fills nothing from offset 856 to 867. These six words go there in one copy,
    // since wStandby through wBufferSize are contiguous in PanelSettings.
    std::memcpy(o + offsetof(DeviceProperty, panel.wStandby), kPanelWords728, sizeof kPanelWords728);
  } else if (version == 266 || version == 267 || version == 276 || version == 286 || version == 512) {
    _QVApplyMap(o, src, kMap110);
  } else if (version == 522 || version == 523 || version == 532) {
    _QVApplyMap(o, src, kMap210);
  } else if (QVIsKnownPropertyVersion(version) && storedSize >= 2) {
    // A known layout is copied whole and returns at once, so its stored version word is kept, not
    // restamped.
    std::memcpy(o, src, kRecordSize);
    return TRUE;
  } else {
    return TRUE;  // an unknown layout leaves the record as it is
  }
  // After an upgrade by map, the record carries the current version, so QVValidateProperty keeps
  // it instead of replacing it with defaults.
  out->wVersion = QV_PROPERTY_VERSION;
#else
  // This build upgrades no older layout. A value of any other version leaves out unchanged.
  if (storedSize >= 2 && QVIsKnownPropertyVersion(version)) std::memcpy(o, src, kRecordSize);
#endif
  return TRUE;
}

BOOL QVGetPrinterData(HANDLE printer, DeviceProperty* out) {
  if (!out) return FALSE;
  DWORD type = 0, needed = 0;
  // The first call passes no buffer only to learn the size. ERROR_MORE_DATA is the expected
  // answer, and a size of 0 counts as no value.
  DWORD rc = QvSysGetPrinterData(printer, kPropertyValue, &type, NULL, 0, &needed);
  if ((rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) || needed == 0) return FALSE;
  auto* block = (BYTE*)QvSysAlloc(needed);
  if (!block) return FALSE;
  DWORD got = 0;
  rc = QvSysGetPrinterData(printer, kPropertyValue, &type, block, needed, &got);
  // The value's own size bounds the read; one that changed size meanwhile is not read.
  BOOL ok = rc == ERROR_SUCCESS && got > 0 && got <= needed;
  if (ok) QVMergeOldProperty(out, block, got);
  QvSysFree(block);
  // The result says only that the value was read. A value of an unknown layout still returns 1
  // with out unchanged.
  return ok;
}

BOOL QVSetPrinterData(HANDLE printer, const DeviceProperty* record) {
  if (!record) return FALSE;
  // The whole record is always written as REG_BINARY, whatever its version word says.
  return QvSysSetPrinterData(printer, kPropertyValue, REG_BINARY, (const BYTE*)record, kRecordSize) == ERROR_SUCCESS;
}

BOOL QVCheckPermission(HANDLE printer) {
  DWORD one = 1;
  // The result is whether writing DWORD 1 under the permission value succeeds, so a successful
  // check also leaves that value set on the printer.
  return QvSysSetPrinterData(printer, kPermissionValue, REG_DWORD, (const BYTE*)&one, sizeof one) == ERROR_SUCCESS;
}

// "No Assignment" into a tray row's name.
static void _QVNoAssignment(HMODULE module, TrayListEntry* row) {
  row->wForm = 0;
  std::memset(row->szForm, 0, sizeof row->szForm);
  QVLoadString(module, QV_IDS_NO_ASSIGNMENT, row->szForm, (INT)kNameChars, !QVLangIsSupportString());
  // Forces a terminator in case the loaded string fills all 32 characters.
  row->szForm[kNameChars - 1] = 0;
}

// Terminates a wide text inside its field of n characters and clears the rest of the field.
static void _QVTerminateWide(WCHAR* field, DWORD n) {
  DWORD i = 0;
  while (i < n && field[i]) ++i;
  // An unterminated field loses its last character. Example: n = 32 with no zero gives field[31] =
  // 0. n must be at least 1.
  if (i == n) i = n - 1;
  for (; i < n; ++i) field[i] = 0;
}

static WORD _QVSourceTotal(const ModelRecord* model, DWORD size) {
  return (WORD)(QVModelListCount(model, size, MODEL_LIST_STDSOURCE) +
                QVModelListCount(model, size, MODEL_LIST_OPTSOURCE));
}

void QVLocGetDefProperty(DeviceProperty* record, const ModelRecord* model) {
  if (!record || !model) return;
  // Sets bit 0, the duplex unit installed, only when the model allows a unit and
  // QVModelFlag(model, 76, 5) holds.
  if (QVModelFlag(model, 76, 5) && (model->wDuplexUnit & 1)) record->wOptions |= 1;
}

void QVGetDefProperty(HMODULE module, DeviceProperty* out, const ModelRecord* model, DWORD modelSize,
                      const FormBase* forms) {
  if (!out || !model) return;
  DWORD size = 0;
  auto* res = (BYTE*)QVGetResource(module, model->wModelId, QV_RT_DEFPROPERTY, &size);
  // Without the model's default-property resource, out is left exactly as the caller gave it.
  if (!res) return;
  std::memset(out, 0, kRecordSize);
  // A resource shorter than the record leaves the rest zero.
  std::memcpy(out, res, size < kRecordSize ? size : kRecordSize);
  QvSysFree(res);

  // The resource stores version 522, which QVIsKnownPropertyVersion rejects, so the current
  // version must replace it.
  out->wVersion = QV_PROPERTY_VERSION;
  out->wModelId = model->wModelId;
  out->wFontCardCount = 0;
  std::memset(out->awFontCards, 0, sizeof out->awFontCards);
  out->wFontCardSlots = model->wFontCardSlots;
  out->wOptSourceCount = 0;
  std::memset(out->awOptSources, 0, sizeof out->awOptSources);
  out->wSourceTotal = _QVSourceTotal(model, modelSize);

  // A row for each standard source but the automatic one; the default source holds the
  // default paper.
  std::memset(out->aTrays, 0, sizeof out->aTrays);
  WORD rows = 0;
  UINT n = QVModelListCount(model, modelSize, MODEL_LIST_STDSOURCE);
  // At most 10 rows, the size of aTrays.
  for (UINT i = 0; i < n && rows < 10; ++i) {
    auto* s = (const ModelSourceEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_STDSOURCE, i);
    if (!s || s->wSourceId == kAutoSource) continue;
    TrayListEntry* row = &out->aTrays[rows++];
    row->wSource = s->wSourceId;
    // The default source gets the default paper only when that paper's name is found in forms.
    // Otherwise the row reads "No Assignment".
    if (s->wSourceId == model->wDefSource && QVGetFormName(model->wDefPaper, forms, row->szForm))
      row->wForm = model->wDefPaper;
    else
      _QVNoAssignment(module, row);
  }
  out->wTrayCount = rows;

  // wOptions is cleared before QVLocGetDefProperty, which may then set bit 0. Called in the other
  // order, that bit would be lost.
  out->wOptions = 0;
  out->wOptTrayCount = 0;
  std::memset(out->awOptTrays, 0, sizeof out->awOptTrays);
  out->w888 = 1;
  QVLocGetDefProperty(out, model);
}

void QVValidateOPSList(const ModelRecord* model, DWORD modelSize, DeviceProperty* record) {
  if (!model || !record) return;
  UINT named = QVModelListCount(model, modelSize, MODEL_LIST_OPTSOURCE);
  // count is capped at 5 and at the number of sources the model names. Example: count 3, slots
  // {4,4,9,6,0}, model naming 4 and 6 gives count 2. Slot 0 keeps 4, slot 1 is a repeat, 9 is
  // unnamed, and 6 is kept, giving {4,6,0,0,0} with count 2.
  UINT count = record->wOptSourceCount < 5 ? record->wOptSourceCount : 5;
  if (count > named) count = named;
  WORD kept[5] = {};
  UINT k = 0;
  for (UINT i = 0; i < 5 && k < count; ++i) {
    WORD id = record->awOptSources[i];
    BOOL ok = FALSE;
    for (UINT j = 0; j < named && !ok; ++j) {
      auto* e = (const ModelSourceEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_OPTSOURCE, j);
      ok = e && e->wSourceId == id;
    }
    for (UINT j = 0; j < k && ok; ++j) ok = kept[j] != id;
    if (ok) kept[k++] = id;
  }
  // All five slots are rewritten, so slots past the kept count become zero.
  std::memcpy(record->awOptSources, kept, sizeof kept);
  record->wOptSourceCount = (WORD)k;
}

void QVValidateOFCList(const ModelRecord* model, DWORD modelSize, DeviceProperty* record) {
  if (!model || !record) return;
  // The slot count always comes from the model, never from the stored record.
  record->wFontCardSlots = model->wFontCardSlots;
  UINT listed = QVModelListCount(model, modelSize, MODEL_LIST_FONTCARD);
  UINT count = record->wFontCardCount;
  if (count > record->wFontCardSlots) count = record->wFontCardSlots;
  if (count > 5) count = 5;
  if (listed == 0) count = 0;
  // The named cards of the first count slots, packed so that the count covers them all.
  WORD kept[5] = {};
  UINT k = 0;
  // Only the first count slots are scanned. A zero id is never kept. Repeats are not removed here,
  // unlike the optional-source list.
  for (UINT i = 0; i < count; ++i) {
    WORD id = record->awFontCards[i];
    BOOL ok = FALSE;
    for (UINT j = 0; j < listed && id && !ok; ++j) {
      auto* e = (const ModelFontCardEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_FONTCARD, j);
      ok = e && e->wCardId == id;
    }
    if (ok) kept[k++] = id;
  }
  std::memcpy(record->awFontCards, kept, sizeof kept);
  record->wFontCardCount = (WORD)k;
}

void QVValidateMemory(const ModelRecord* model, DWORD modelSize, DeviceProperty* record) {
  if (!model || !record) return;
  UINT n = QVModelListCount(model, modelSize, MODEL_LIST_MEMORY);
  for (UINT i = 0; i < n; ++i) {
    DWORD kb = 0;
    if (QVModelMemorySize(model, modelSize, i, &kb) && kb == record->dwMemory) return;
  }
  // A size matching none of the model's sizes, or a model with no size list, falls back to the
  // model's default memory.
  record->dwMemory = model->dwDefMemory;
}

// Keeps the ids of an installed list that one of the model's lists names, once each, packed.
static void _QVKeepNamed(const ModelRecord* model, DWORD modelSize, ModelListId a, ModelListId b, WORD* count,
                         WORD* ids, WORD room) {
  WORD kept[10] = {};
  WORD k = 0;
  const WORD n = *count < room ? *count : room;
  for (WORD i = 0; i < n; ++i) {
    BOOL ok = FALSE;
    const ModelListId lists[2] = {a, b};
    for (ModelListId list : lists) {
      const UINT listed = QVModelListCount(model, modelSize, list);
      for (UINT j = 0; j < listed && !ok; ++j) {
        const void* e = QVModelListEntry(model, modelSize, list, j);
        ok = e && QVModelEntryWord(e, 0) == ids[i];
      }
    }
    for (WORD j = 0; j < k && ok; ++j) ok = kept[j] != ids[i];
    if (ok) kept[k++] = ids[i];
  }
  // room words are written back. Every caller passes room 10 or less, the size of kept, and slots
  // past k become zero.
  std::memcpy(ids, kept, room * sizeof(WORD));
  *count = k;
}

void QVLocValidateProperty(const ModelRecord* model, DWORD modelSize, DeviceProperty* record, const FormBase* forms) {
  (void)forms;
  if (!record || !model) return;
  // The duplex unit only where the model can take one.
  record->wOptions &= 1;
  // Only bit 0 survives, and only on a model whose wDuplexUnit bit 0 allows a unit.
  if (!(model->wDuplexUnit & 1)) record->wOptions = 0;
  _QVKeepNamed(model, modelSize, MODEL_LIST_OPTSOURCEUNIT, MODEL_LIST_OPTSOURCEUNIT, &record->wOptSourceUnitCount,
               record->awOptSourceUnits, 5);
  _QVKeepNamed(model, modelSize, MODEL_LIST_OPTTRAY, MODEL_LIST_OPTTRAY, &record->wOptTrayCount, record->awOptTrays,
               10);
  // An installed output unit may be named by either the output-unit list or the multibin list.
  _QVKeepNamed(model, modelSize, MODEL_LIST_OPTOUTPUTUNIT, MODEL_LIST_MULTIBIN, &record->wOptUnitCount,
               record->awOptUnits, 10);
}

// The tray table: rows of supported sources, each holding a form found again by its name.
static void _QVValidateTrays(HMODULE module, const ModelRecord* model, DWORD modelSize, DeviceProperty* record,
                             const FormBase* forms) {
  // Only as many rows as the model's standard sources plus the installed optional sources are
  // looked at, at most 10. Rows beyond them are dropped.
  UINT n = QVModelListCount(model, modelSize, MODEL_LIST_STDSOURCE) + record->wOptSourceCount;
  if (n > 10) n = 10;
  TrayListEntry kept[10] = {};
  UINT k = 0;
  for (UINT i = 0; i < n; ++i) {
    const TrayListEntry& row = record->aTrays[i];
    // QVSupportSource gets the record after QVValidateOPSList has already packed its optional
    // sources.
    if (row.wSource == kAutoSource || !QVSupportSource(model, modelSize, row.wSource, record)) continue;
    BOOL repeat = FALSE;
    for (UINT j = 0; j < k && !repeat; ++j) repeat = kept[j].wSource == row.wSource;
    if (repeat) continue;
    TrayListEntry* out = &kept[k++];
    out->wSource = row.wSource;
    WCHAR name[kNameChars + 1] = {};
    // The 33-character copy keeps a full, unterminated 32-character name terminated for
    // QVGetFormId.
    std::memcpy(name, row.szForm, sizeof row.szForm);
    // The form is found again by its name, not taken from wForm. wForm 0 means no form, and such a
    // row gets "No Assignment".
    WORD id = row.wForm ? QVGetFormId(forms, name) : 0;
    if (id && QVSupportPaper(id, forms, TRUE) && QVGetFormName(id, forms, out->szForm))
      out->wForm = id;
    else
      _QVNoAssignment(module, out);
  }
  // All ten rows are rewritten, so dropped rows end up zero.
  std::memcpy(record->aTrays, kept, sizeof kept);
  record->wTrayCount = (WORD)k;
}

// Counts within their arrays, reserved words zero, texts terminated.
static void _QVValidatePropertyRest(DeviceProperty* record) {
  record->wReserved18 = 0;
  std::memset(record->abReserved786, 0, sizeof record->abReserved786);
  struct List {
    WORD* count;
    WORD* ids;
    WORD room;
  } lists[] = {
      {&record->wOptSourceUnitCount, record->awOptSourceUnits, 5},
      {&record->wOptTrayCount, record->awOptTrays, 10},
      {&record->wOptUnitCount, record->awOptUnits, 10},
  };
  for (List& l : lists) {
    // A count above its array is cut to the array. Slots past the count are zeroed.
    if (*l.count > l.room) *l.count = l.room;
    for (WORD i = *l.count; i < l.room; ++i) l.ids[i] = 0;
  }
  // Only modes 0 to 4 are kept. Anything higher becomes 0.
  if (record->wMultibinMode > 4) record->wMultibinMode = 0;
  _QVTerminateWide(record->panel.szPrinter, sizeof record->panel.szPrinter / sizeof(WCHAR));
  record->panel.wReserved = 0;
}

void QVValidateProperty(HMODULE module, const ModelRecord* model, DWORD modelSize, DeviceProperty* record,
                        HANDLE printer, const FormBase* forms) {
  (void)printer;
  if (!model || !record) return;
  // A record of a layout this build does not know is replaced by the model's defaults.
  if (!QVIsKnownPropertyVersion(record->wVersion)) {
    // If the default resource is missing, QVGetDefProperty returns early and the record stays
    // zero, so version and model id are set by hand below.
    std::memset(record, 0, kRecordSize);
    QVGetDefProperty(module, record, model, modelSize, forms);
    if (!QVIsKnownPropertyVersion(record->wVersion)) {
      record->wVersion = QV_PROPERTY_VERSION;
      record->wModelId = model->wModelId;
    }
  }
  // The optional sources are checked first because the tray check at 523 passes the record to
  // QVSupportSource. The fix-ups at 525 run last so every count ends inside its array.
  QVValidateOPSList(model, modelSize, record);
  QVValidateOFCList(model, modelSize, record);
  QVValidateMemory(model, modelSize, record);
  // The total is always recomputed from the model, never kept from the stored record.
  record->wSourceTotal = _QVSourceTotal(model, modelSize);
  _QVValidateTrays(module, model, modelSize, record, forms);
  QVLocValidateProperty(model, modelSize, record, forms);
  _QVValidatePropertyRest(record);
}
