// The device-capability queries: papers, bins, sizes, versions and features of the printer,
// answered from its validated working device mode, model record, form list and property record.
#include <cstring>

#include "settings/devmode.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "ui/uidata.h"

namespace {

constexpr DWORD kFailed = (DWORD)-1;
constexpr UINT kBinNameChars = 24;
constexpr UINT kPaperNameChars = 64;

// Writes a 16-bit value at slot i of an output array.
void _PutWord(PVOID out, UINT i, WORD v) { memcpy((BYTE*)out + 2 * i, &v, 2); }
void _PutLong(PVOID out, UINT i, LONG v) { memcpy((BYTE*)out + 4 * i, &v, 4); }

// Dots at dpi to 0.1 mm, rounded.
LONG _DotsToMM(WORD dots, WORD dpi) { return dpi ? ((LONG)dots * 254 + dpi / 2) / dpi : 0; }

DWORD _Extent(const ModelRecord* model, WORD width, WORD length, PVOID out) {
  LONG w = _DotsToMM(width, model->wXRes), l = _DotsToMM(length, model->wYRes);
  if (out) {
    _PutLong(out, 0, w);
    _PutLong(out, 1, l);
  }
  return ((DWORD)(l & 0xFFFF) << 16) | (DWORD)(w & 0xFFFF);
}

}  // namespace

DWORD QVEnumBins(PVOID out, const DeviceProperty* property, const ModelRecord* model, DWORD modelSize, WORD index) {
  UINT standard = QVModelListCount(model, modelSize, MODEL_LIST_STDSOURCE);
  UINT optional = property->wOptSourceCount < 5 ? property->wOptSourceCount : 5;
  if (!out) return standard + optional;
  UINT slot = 0;
  auto put = [&](WORD source, WORD nameId) {
    if (index == DC_BINS) {
      _PutWord(out, slot++, source);
    } else if (nameId) {
      WCHAR name[kBinNameChars] = {};
      QVLoadString(hModule, nameId, name, kBinNameChars, TRUE);
      memcpy((WCHAR*)out + (size_t)kBinNameChars * slot++, name, sizeof name);
    }
  };
  for (UINT i = 0; i < standard; ++i) {
    auto* e = (const ModelSourceEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_STDSOURCE, i);
    if (e) put(e->wSourceId, e->wNameId);
  }
  for (UINT j = 0; j < optional; ++j) {
    WORD source = property->awOptSources[j];
    put(source, TrayIdToNamestringId(model, modelSize, source));
  }
  return standard + optional;
}

DWORD QVEnumPaperSizes(const FormBase* forms, PVOID names, PVOID ids, PVOID sizes) {
  for (UINT i = 0; i < forms->wCount; ++i) {
    const FormEntry& f = forms->aEntry[i];
    if (names) {
      WCHAR* slot = (WCHAR*)names + (size_t)kPaperNameChars * i;
      memset(slot, 0, kPaperNameChars * sizeof(WCHAR));
      for (UINT k = 0; k < 31 && f.szName[k]; ++k) slot[k] = f.szName[k];
    }
    if (ids) _PutWord(ids, i, f.wFormId);
    if (sizes) {
      _PutLong(sizes, 2 * i, f.lWidth);
      _PutLong(sizes, 2 * i + 1, f.lLength);
    }
  }
  return forms->wCount;
}

QV_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, PWSTR deviceName, WORD index, PVOID out, PDEVMODEW devmode) {
  (void)deviceName;
  if (index < DC_FIELDS || index > DC_COPIES) return kFailed;
  QVPrinterSettings s{};
  if (!QVLoadPrinterSettings(hModule, printer, &s)) return kFailed;
  DEVMODEW* dm = (DEVMODEW*)QvSysAlloc(QV_DEVMODE_SIZE);
  if (!dm || !QVGetWorkingDevmode(&s, devmode, dm)) {
    QvSysFree(dm);
    QVFreePrinterSettings(&s);
    return kFailed;
  }
  const ModelRecord* model = s.pModel;
  DWORD r = kFailed;
  switch (index) {
    case DC_FIELDS: r = dm->dmFields; break;
    case DC_PAPERS: r = QVEnumPaperSizes(s.pForms, nullptr, out, nullptr); break;
    case DC_PAPERSIZE: r = QVEnumPaperSizes(s.pForms, nullptr, nullptr, out); break;
    case DC_PAPERNAMES: r = QVEnumPaperSizes(s.pForms, out, nullptr, nullptr); break;
    case DC_MINEXTENT: r = _Extent(model, model->wMinWidth, model->wMinLength, out); break;
    case DC_MAXEXTENT: r = _Extent(model, model->wMaxWidth, model->wMaxLength, out); break;
    case DC_BINS:
    case DC_BINNAMES: r = QVEnumBins(out, &s.property, model, s.dwModelSize, index); break;
    // Whether the printer can print both sides: a model that takes a duplex unit, with it installed.
    case DC_DUPLEX: r = (model->wDuplexUnit & 1) && (s.property.wOptions & 1) ? 1 : 0; break;
    case DC_SIZE: r = dm->dmSize; break;
    case DC_EXTRA: r = dm->dmDriverExtra; break;
    case DC_VERSION: r = dm->dmSpecVersion; break;
    case DC_DRIVER: r = dm->dmDriverVersion; break;
    case DC_ENUMRESOLUTIONS: r = kFailed; break;
    // No file beyond the driver's own: the answer is 0 entries, so nothing is written (a
    // caller sizes its buffer from the count).
    case DC_FILEDEPENDENCIES: r = 0; break;
    case DC_TRUETYPE: r = 0; break;
    case DC_ORIENTATION: r = 90; break;
    case DC_COPIES: r = model->wMaxCopies; break;
    default: break;
  }
  QvSysFree(dm);
  QVFreePrinterSettings(&s);
  return r;
}
