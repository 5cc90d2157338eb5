// The raw module of the status-monitor link: a status record that carries the printer's own
// reply block, turned into the summary quantities, compared with the printer-property record
// and taken into it.
#include "ui/bidi.h"

#if defined(QV_NT40)
#include <initializer_list>

#include "platform/winnt.h"
#include "settings/helpers.h"
#include "settings/property.h"
#include "settings/resource.h"
#include "settings/sysdep.h"

namespace {
constexpr DWORD kUsableSize = 76;
constexpr BYTE kReplyMark = 0x21;

// The reply block's fields, read from a record of at least kUsableSize bytes.
struct RawRecord {
  const BYTE* rec;
  DWORD dwMemory, dwDuplex;
  BidiTrays trays;  // trays 0 to 5, each present by its own capacity
};
WORD _Be16(const BYTE* rec, DWORD off) { return (WORD)(rec[off] << 8 | rec[off + 1]); }

// Capacity and paper-code offsets of trays 0 to 5.
constexpr DWORD kCapacity[6] = {57, 59, 61, 72, 36, 40};
constexpr DWORD kPaperCode[6] = {63, 64, 65, 74, 38, 42};
constexpr BidiTrayNames kRawNames[] = {{{206, 207, 215}}, {{200, 201, 210}}, {{202}}, {{203}}, {{204}}, {{205}}};

// _Checkversion and _EditBidiData: 1 for a usable record, its summary quantities filled in.
BOOL _EditBidiData(const BYTE* rec, DWORD size, const PaperResource* paper, RawRecord* r) {
  if (size < kUsableSize || rec[24] != kReplyMark) return FALSE;
  r->rec = rec;
  r->dwMemory = (DWORD)_Be16(rec, 28) * 1024;
  r->dwDuplex = rec[66];
  BidiTrays& trays = r->trays;
  QVMemset(&trays, 0, sizeof trays);
  trays.names = kRawNames;
  trays.nameCount = trays.count = 6;
  trays.bPapers = paper != NULL;
  CHAR scratch[8];
  for (DWORD t = 0; t < 6; ++t) {
    trays.abPresent[t] = _Be16(rec, kCapacity[t]) != 0xFFFF;
    trays.awPapers[t] = paper ? QVChangePaperSelectCommand(rec[kPaperCode[t]], paper, scratch) : 0;
  }
  return TRUE;
}

// _ModifyOptionFontcard: a known font-card code, else 0.
WORD _ModifyOptionFontcard(BYTE code) {
  for (BYTE known : {98, 99, 100, 101, 126, 163, 164})
    if (code == known) return code;
  return 0;
}
BOOL _NoCards(const RawRecord* r) {
  return (r->rec[67] == 0 || r->rec[67] == 0xFF) && (r->rec[68] == 0 || r->rec[68] == 0xFF);
}
BOOL _ModelHasCard(const UiData* ui, WORD id) {
  const UINT n = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_FONTCARD);
  for (UINT i = 0; i < n; ++i) {
    auto* e = (const ModelFontCardEntry*)QVModelListEntry(ui->pModel, ui->dwModelSize, MODEL_LIST_FONTCARD, i);
    if (e && e->wCardId == id) return TRUE;
  }
  return FALSE;
}

// The cards of the first slots (as many as the record has slots) that the model lists, so
// that a card the model does not know is never taken and asked for again: their count, ids
// in cards.
WORD _RawCards(const UiData* ui, const RawRecord* r, WORD* cards10) {
  WORD list[10] = {_ModifyOptionFontcard(r->rec[67]), _ModifyOptionFontcard(r->rec[68])};
  const WORD slots = ui->pDeviceProperty->wFontCardSlots < 10 ? ui->pDeviceProperty->wFontCardSlots : 10;
  WORD n = 0;
  for (WORD k = 0; k < slots; ++k)
    if (list[k] && _ModelHasCard(ui, list[k])) cards10[n++] = list[k];
  return n;
}

INT _CompOptionFont(const UiData* ui, const RawRecord* r) {
  const DeviceProperty* p = ui->pDeviceProperty;
  if (_NoCards(r) && p->wFontCardCount == 0) return 0;
  WORD cards[10];
  const WORD n = _RawCards(ui, r, cards);
  if (p->wFontCardCount != n) return 1;
  for (WORD k = 0; k < n && k < 5; ++k) {
    BOOL found = FALSE;
    for (WORD j = 0; j < n; ++j) found = found || (p->awFontCards[k] && p->awFontCards[k] == cards[j]);
    if (!found) return 1;
  }
  return 0;
}

BOOL _ModOptionFont(UiData* ui, const RawRecord* r) {
  DeviceProperty* p = ui->pDeviceProperty;
  WORD cards[10];
  const WORD n = _NoCards(r) && p->wFontCardCount == 0 ? 0 : _RawCards(ui, r, cards);
  QVMemset(p->awFontCards, 0, sizeof p->awFontCards);
  p->wFontCardCount = n < 5 ? n : 5;
  for (WORD k = 0; k < p->wFontCardCount; ++k) p->awFontCards[k] = cards[k];
  return TRUE;
}

// The unit entry of a source unit in the model's list, or NULL.
const ModelUnitEntry* _FindUnit(const UiData* ui, WORD unit) {
  const UINT n = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTSOURCEUNIT);
  for (UINT i = 0; i < n; ++i) {
    auto* e = (const ModelUnitEntry*)QVModelListEntry(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTSOURCEUNIT, i);
    if (e && e->wUnitId == unit) return e;
  }
  return NULL;
}

// Appends the sources a unit brings to the optional sources and, as new rows, to the tray table.
void _AppendUnitSources(DeviceProperty* p, const ModelUnitEntry* unit) {
  for (UINT j = 0; j < unit->wCount; ++j) {
    const WORD source = QVModelUnitMember(unit, j);
    if (p->wOptSourceCount < 5) p->awOptSources[p->wOptSourceCount++] = source;
    if (p->wTrayCount < 10) p->aTrays[p->wTrayCount++].wSource = source;
  }
}

// Starts the tray table again from the standard sources other than automatic selection.
void _RestartTrays(const UiData* ui, DeviceProperty* p) {
  const UINT std = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_STDSOURCE);
  p->wTrayCount = (WORD)(std > 0 ? (std - 1 < 10 ? std - 1 : 10) : 0);
  p->wOptSourceCount = 0;
}

BOOL _ModOptionSource2(UiData* ui, const RawRecord* r) {
  if (!_ModOptionSource(ui, &r->trays)) return FALSE;
  DeviceProperty* p = ui->pDeviceProperty;
  const UINT units = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTSOURCEUNIT);
  p->wOptSourceUnitCount = 0;
  if (!units || p->wOptSourceCount == 0) return TRUE;
  QVMemset(p->awOptSourceUnits, 0, sizeof p->awOptSourceUnits);
  _RestartTrays(ui, p);
  for (UINT i = 0; i < units; ++i) {
    auto* e = (const ModelUnitEntry*)QVModelListEntry(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTSOURCEUNIT, i);
    if (!e) continue;
    if (i < 5) p->awOptSourceUnits[i] = e->wUnitId;
    if (e->wUnitId) ++p->wOptSourceUnitCount;
    _AppendUnitSources(p, e);
  }
  if (p->wOptSourceUnitCount > 5) p->wOptSourceUnitCount = 5;
  return TRUE;
}

// _CheckOptSource: the source unit that the capacities of trays 2 to 4 show.
WORD _CheckOptSource(const UiData* ui, const RawRecord* r) {
  if (!QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTSOURCEUNIT)) return 1;
  const WORD t2 = _Be16(r->rec, 61), t3 = _Be16(r->rec, 72), t4 = _Be16(r->rec, 36);
  WORD unit = 0;
  if ((SHORT)t4 > 0) unit = 515;
  if (t3 == 500 && t4 == 0xFFFF) unit = 514;
  if (t3 == 2500 && t4 == 0xFFFF) unit = 516;
  if (t2 == 2500 && t3 == 0xFFFF) unit = 512;
  if (t2 == 500 && t3 == 0xFFFF) unit = 513;
  return unit;
}

INT _CompOptionSourceType2(const UiData* ui, const RawRecord* r) {
  const WORD unit = _CheckOptSource(ui, r);
  const DeviceProperty* p = ui->pDeviceProperty;
  if (!unit) return p->wOptSourceUnitCount != 0;
  return p->wOptSourceUnitCount == 0 || p->awOptSourceUnits[0] != unit;
}

BOOL _ModOptionSourceType2(UiData* ui, const RawRecord* r) {
  if (!QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTSOURCEUNIT)) return TRUE;
  const WORD unit = _CheckOptSource(ui, r);
  DeviceProperty* p = ui->pDeviceProperty;
  p->wOptSourceUnitCount = 0;
  if (unit <= 1) return TRUE;
  p->awOptSourceUnits[0] = unit;
  p->wOptSourceUnitCount = 1;
  if (const ModelUnitEntry* e = _FindUnit(ui, unit)) {
    _RestartTrays(ui, p);
    _AppendUnitSources(p, e);
  }
  return TRUE;
}

BOOL _SourcesAsUnits(const UiData* ui) { return ui->pModel->wUnitReport == 2; }
BOOL _HasOutputUnits(const UiData* ui) { return ui->pModel->wFlags78 & 1; }

// The output units the reply shows; the number of them.
WORD _OutputUnits(const RawRecord* r, WORD* units10) {
  QVMemset(units10, 0, 10 * sizeof(WORD));
  WORD n = 0;
  if (r->rec[48] == 1) units10[n++] = 2;
  if (r->rec[50] && r->rec[49] >= 1 && r->rec[49] <= 4) {
    if (r->rec[50] == 1) units10[n++] = 8;
    else if (r->rec[50] == 3) units10[n++] = 7;
  }
  return n;
}

INT _CompOutputSource(const UiData* ui, const RawRecord* r) {
  if (!_HasOutputUnits(ui)) return 0;
  const DeviceProperty* p = ui->pDeviceProperty;
  if (!p->wOptUnitCount && !p->wOptTrayCount && !r->rec[48] && !r->rec[49]) return 0;
  WORD units[10];
  const WORD n = _OutputUnits(r, units);
  for (UINT k = 0; k < 10; ++k)
    if (units[k] != p->awOptUnits[k]) return 1;
  return p->wOptUnitCount != n;
}

BOOL _ModOutputSource(UiData* ui, const RawRecord* r) {
  if (!_HasOutputUnits(ui) || !QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTOUTPUTUNIT)) return TRUE;
  DeviceProperty* p = ui->pDeviceProperty;
  QVMemset(p->awOptTrays, 0, sizeof p->awOptTrays);
  p->wOptUnitCount = _OutputUnits(r, p->awOptUnits);
  p->wOptTrayCount = 0;
  if (r->rec[48] == 1) p->awOptTrays[p->wOptTrayCount++] = 2;
  static constexpr WORD kOptionTray[5] = {0, 3, 5, 4, 6};
  if (r->rec[49] >= 1 && r->rec[49] <= 4) p->awOptTrays[p->wOptTrayCount++] = kOptionTray[r->rec[49]];
  return TRUE;
}

WORD _ConvMultiBinMode(BYTE option) {
  static constexpr WORD kMode[5] = {0, 1, 4, 2, 3};
  return option <= 4 ? kMode[option] : 0;
}

INT QVBIDICompare2(UiData* ui, const RawRecord* r) {
  if (!r) return 2;
  const DeviceProperty* p = ui->pDeviceProperty;
  INT d = _CompPaperSize(ui, &r->trays);
  if (!d) d = _CompPrintMem(ui, r->dwMemory);
  if (!d) d = _CompOptionFont(ui, r);
  if (!d) d = _SourcesAsUnits(ui) ? _CompOptionSourceType2(ui, r) : _CompOptionSource(ui, &r->trays);
  if (!d) d = _CompDuplexUnit(ui, r->dwDuplex);
  if (!d) d = _CompOutputSource(ui, r);
  if (!d && _HasOutputUnits(ui)) d = _ConvMultiBinMode(r->rec[49]) != p->wMultibinMode;
  return d ? 1 : 0;
}

// The sources come before the papers, so that the rows they add take their trays' papers.
BOOL QVBIDIModify2(UiData* ui, const RawRecord* r) {
  DeviceProperty* p = ui->pDeviceProperty;
  if (!r->trays.bPapers) return FALSE;
  if (!(_SourcesAsUnits(ui) ? _ModOptionSourceType2(ui, r) : _ModOptionSource2(ui, r))) return FALSE;
  if (!_ModPaperSize(ui, &r->trays) || !_ModPrintMem(ui, r->dwMemory) || !_ModOptionFont(ui, r)) return FALSE;
  if (!_ModDuplexUnit(ui, r->dwDuplex) || !_ModOutputSource(ui, r)) return FALSE;
  p->wMultibinMode = r->rec[49] == 0 ? 1 : _ConvMultiBinMode(r->rec[49]);
  return TRUE;
}
}  // namespace

BOOL QVBIDICompAndModify2(UiData* ui) {
  DWORD size = 0;
  BYTE* rec = QVBIDIReadRecord(ui->hPrinter, QV_BIDI_RAW_HEADER, &size);
  if (!rec) return FALSE;
  PaperResource* paper = QVGetPaperResource(hModule);
  RawRecord r;
  const BOOL result =
      _EditBidiData(rec, size, paper, &r) && QVBIDICompare2(ui, &r) == 1 && _AskTakeOver(ui) && QVBIDIModify2(ui, &r);
  QvSysFree(paper);
  QvSysFree(rec);
  return result;
}
#endif
