// The device mode of this build: the default device mode of a model, the mark, the printer's
// stored device mode, and the merge of a caller's device mode into a working one.
#include "settings/devmode.h"

#include "settings/helpers.h"
#include "settings/property.h"
#include "settings/resource.h"
#include "settings/sysdep.h"

// The header fields up to dmDriverExtra: a device mode shorter than this cannot be read.
static constexpr DWORD kHeaderBytes = offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD);
// The size of the other build's public part and the dmSpecVersion it carries.
#if defined(QV_NT40)
static constexpr WORD kOtherPublic = 188, kOtherSpec = 0x320;
#else
static constexpr WORD kOtherPublic = 220, kOtherSpec = 0x401;
#endif
// The mark is tested only in device modes whose private part is at least this long.
static constexpr WORD kMarkMinExtra = 192;
// Private sizes a caller's private part may contribute, largest first.
static constexpr WORD kValidPrivateSizes[] = {216, 192, 124, 50, 46, 22, 20, 12, 4, 2, 0};
// "DLLName32=" and the user-interface DLL's file name.
static constexpr WCHAR kUiDllText[] = u"DLLName32=" QV_UI_DLL_NAMEW;
// Model ids that the tuning applies to.
static constexpr WORD kTunedModels[] = {1, 2, 3, 4, 50, 51};

// Copies a wide name of at most 31 characters into a zero-filled 32-character field.
static void _CopyName31(WCHAR* field, const WCHAR* name) {
  QVMemset(field, 0, CCHDEVICENAME * sizeof(WCHAR));
  if (!name) return;
  for (DWORD i = 0; i < CCHDEVICENAME - 1 && name[i]; ++i) field[i] = name[i];
}

void QVMergePublicPart(DEVMODEW* target, const DEVMODEW* src, DWORD srcBytes) {
  DWORD n = src->dmSize;
  if (n > QV_PUBLIC_SIZE) n = QV_PUBLIC_SIZE;
  if (n > srcBytes) n = srcBytes;
  QVMemcpy(target, src, n);
  QVSetDevmodeStamps(target);
}

BOOL HasOurDevmodeMark(const DEVMODEW* dm) {
  if (!dm || dm->dmDriverExtra < kMarkMinExtra) return FALSE;
  // The mark is read only when the device mode's own size reaches its place.
  if ((DWORD)dm->dmSize + dm->dmDriverExtra < QV_MARK_OFFSET + sizeof(DWORD)) return FALSE;
  DWORD mark = 0;
  QVMemcpy(&mark, (const BYTE*)dm + QV_MARK_OFFSET, sizeof mark);
  return mark == DevmodeMark;
}

WORD GetValidPrivateSize(const DEVMODEW* dm) {
  if (!dm) return 0;
  for (WORD size : kValidPrivateSizes)
    if (size <= dm->dmDriverExtra) return size;
  return 0;
}

// The printer's stored device mode inside its level-2 block, and the bytes from it to the
// block's end; dm is nullptr when there is none that holds its header.
struct StoredDevmode {
  BYTE* block = nullptr;
  const DEVMODEW* dm = nullptr;
  DWORD avail = 0;
  explicit StoredDevmode(HANDLE printer) {
    DWORD needed = 0;
    QvSysGetPrinter(printer, 2, NULL, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W) || !(block = (BYTE*)QvSysAlloc(needed))) return;
    const DWORD size = needed;
    if (!QvSysGetPrinter(printer, 2, block, size, &needed)) return;
    const BYTE* at = (const BYTE*)((const PRINTER_INFO_2W*)block)->pDevMode;
    // The stored device mode must lie inside the block.
    if (at && at >= block && at < block + size && (DWORD)(block + size - at) >= kHeaderBytes) {
      dm = (const DEVMODEW*)at;
      avail = (DWORD)(block + size - at);
    }
  }
  ~StoredDevmode() {
    if (block) QvSysFree(block);
  }
};

BOOL QVGetRegDevmode(HANDLE printer, DEVMODEW* out) {
  if (!out) return FALSE;
  const StoredDevmode st(printer);
  const DEVMODEW* stored = st.dm;
  if (!stored) return FALSE;
  // Both parts of this build's sizes, or the other build's layout.
  if (stored->dmSize == QV_PUBLIC_SIZE && stored->dmDriverExtra == QV_PRIVATE_SIZE && st.avail >= QV_DEVMODE_SIZE) {
    QVMemcpy(out, stored, QV_DEVMODE_SIZE);
    return TRUE;
  }
  if (stored->dmSpecVersion == kOtherSpec && stored->dmSize == kOtherPublic &&
      stored->dmDriverExtra == QV_PRIVATE_SIZE && st.avail >= kOtherPublic + QV_PRIVATE_SIZE) {
    // The other build's layout, as that build's sheet stores it: the same settings.
    QVMemset(out, 0, QV_DEVMODE_SIZE);
#if defined(QV_NT40)
    QVConvertDevmodeTo400(out, QV_DEVMODE_SIZE, stored, st.avail);
#else
    QVConvertDevmodeTo351(out, QV_DEVMODE_SIZE, stored, st.avail);
#endif
    return TRUE;
  }
  return FALSE;
}

BOOL QVMergeRegPublicPart(HANDLE printer, DEVMODEW* working) {
  if (!working) return FALSE;
  const StoredDevmode st(printer);
  const DWORD claimed = st.dm ? (DWORD)st.dm->dmSize + st.dm->dmDriverExtra : 0;
  if (!st.dm || st.dm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD) || claimed > st.avail) return FALSE;
  QVMergePublicPart(working, st.dm, claimed);
  return TRUE;
}

BOOL MergeDevmode(DEVMODEW* working, const DEVMODEW* caller, BOOL publicOnly) {
  if (!working || !caller) return FALSE;
  DWORD claimed = (DWORD)caller->dmSize + caller->dmDriverExtra;
  // An older device mode of this driver is upgraded field by field.
  if (HasOurDevmodeMark(caller) && caller->dmDriverVersion < QV_DRIVER_VERSION)
    return QVMergeOldDevmode(working, caller, claimed);
  QVMergePublicPart(working, caller, claimed);
  if (!publicOnly) {
    WORD n = GetValidPrivateSize(caller);
    QVMemcpy(QVPrivate(working), (const BYTE*)caller + caller->dmSize, n);
  }
  return TRUE;
}

BOOL ToningDefaultDevmode(WORD modelId, PWORD px0, PWORD px2, DuplexLayoutBlock* block, PWORD px12,
                          WORD selection) {
  (void)px2;
  (void)block;
  BOOL tuned = FALSE;
  for (WORD id : kTunedModels) tuned |= id == modelId;
  if (!tuned) return TRUE;
  if ((selection & 0x1) && px0) *px0 |= 0x0040;          // high-speed graphics output
  if ((selection & 0x8) && px12) *px12 &= (WORD)~0x0005;  // ignore paper size, toner save
  return TRUE;
}

BOOL QVLocGetDefDevmode(DEVMODEW* dm, const ModelRecord* model, DWORD modelSize, HANDLE printer,
                        const FormBase* forms, const DeviceProperty* property) {
  (void)modelSize;
  (void)printer;
  (void)forms;
  if (!dm || !model || !property) return FALSE;
  if (QVModelFlag(model, 76, 0) && (property->wOptions & 0x1)) dm->dmFields |= DM_DUPLEX;
  PrivateDevmode* p = QVPrivate(dm);
  BOOL portrait = dm->dmOrientation != DMORIENT_LANDSCAPE;
  DuplexLayoutBlock& b = p->duplex;
  b.wFlags = 0;
  b.wBinding = portrait ? 0 : 1;
  b.sFrontMargin = 0;
  b.sBackMargin = 0;
  b.dwStartPage = 0;
  b.dwRotate = 0;
  b.wKind = 1;
  // Two pages per sheet: order 4 in portrait, 6 in landscape.
  b.wOrder = portrait ? 4 : 6;
  b.wDirection = portrait ? 1 : 2;
  WORD px0 = p->wGraphicsFlags, px2 = p->wLayoutFlags, px12 = p->wPanelFlags;
  ToningDefaultDevmode(model->wModelId, &px0, &px2, &b, &px12, 15);
  p->wGraphicsFlags = px0;
  p->wLayoutFlags = px2;
  p->wPanelFlags = px12;
  return TRUE;
}

BOOL QVGetWorkingProperty(HMODULE module, const ModelRecord* model, DWORD modelSize, HANDLE printer,
                          const FormBase* forms, DeviceProperty* out, BOOL* stored) {
  if (stored) *stored = FALSE;
  if (!model || !out) return FALSE;
  QVMemset(out, 0, sizeof *out);
  // A record of an unknown layout leaves the zero-filled record as it is.
  if (QVGetPrinterData(printer, out) && QVIsKnownPropertyVersion(out->wVersion)) {
    QVValidateProperty(module, model, modelSize, out, printer, forms);
    if (stored) *stored = TRUE;
    return TRUE;
  }
  QVMemset(out, 0, sizeof *out);
  QVGetDefProperty(module, out, model, modelSize, forms);
  return QVIsKnownPropertyVersion(out->wVersion);
}

BOOL QVGetDefDevmode(HMODULE module, DEVMODEW* out, const ModelRecord* model, DWORD modelSize, HANDLE printer,
                     const FormBase* forms, const WCHAR* name) {
  if (!out || !model || modelSize < sizeof(ModelRecord)) return FALSE;
  // 1. The resource's public and private parts, bounded by its size.
  DWORD resSize = 0;
  BYTE* res = (BYTE*)QVGetResource(module, model->wModelId, QV_RT_DEFDEVMODE, &resSize);
  if (!res) return FALSE;
  BOOL ok = FALSE;
  if (resSize >= 2 * sizeof(WORD)) {
    WORD pubOff = 0, privOff = 0;
    QVMemcpy(&pubOff, res, sizeof pubOff);
    QVMemcpy(&privOff, res + 2, sizeof privOff);
    DWORD privStart = (DWORD)privOff + 2;
    if ((DWORD)pubOff + QV_PUBLIC_SIZE <= resSize && privStart + QV_DEFDEVMODE_PRIVATE <= resSize) {
      QVMemset(out, 0, QV_DEVMODE_SIZE);
      QVMemcpy(out, res + pubOff, QV_PUBLIC_SIZE);
      QVMemcpy(QVPrivate(out), res + privStart, QV_DEFDEVMODE_PRIVATE);
      ok = TRUE;
    }
  }
  QvSysFree(res);
  if (!ok) return FALSE;

  // 2. The device name: the given one, or the printer's.
  if (name) {
    _CopyName31(out->dmDeviceName, name);
  } else {
    PRINTER_INFO_2W* info = QVGetPrinterInfo2(printer);
    if (!info) return FALSE;
    _CopyName31(out->dmDeviceName, info->pPrinterName);
    QvSysFree(info);
  }

  // 3. The mark and this build's stamps.
  PrivateDevmode* p = QVPrivate(out);
  p->dwMark = DevmodeMark;
  QVSetDevmodeStamps(out);

  // 4. The printer's property record.
  DeviceProperty property;
  if (!QVGetWorkingProperty(module, model, modelSize, printer, forms, &property, NULL)) return FALSE;

  // 5, 6. Duplex and layout defaults and the tuning; the mailbox bin.
  QVLocGetDefDevmode(out, model, modelSize, printer, forms, &property);
  p->wMailboxBin = property.wMailboxBin;

  // 7. The user-interface DLL's name.
  CHAR* ansi = QVUnicodeToMultibyte(kUiDllText);
  if (!ansi) return FALSE;
  QVMemset(p->szUiDll, 0, sizeof p->szUiDll);
  for (DWORD i = 0; i < sizeof p->szUiDll - 1 && ansi[i]; ++i) p->szUiDll[i] = ansi[i];
  QvSysFree(ansi);
  return TRUE;
}
