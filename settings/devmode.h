// The device mode: defaults, the road to a working device mode, upgrade of older versions and
// conversion between the two builds' layouts.
#pragma once
#include "platform/winnt.h"
#include "settings/formlist.h"
#include "settings/records.h"

// The private part of a whole device mode of this build.
inline PrivateDevmode* QVPrivate(DEVMODEW* dm) { return (PrivateDevmode*)((BYTE*)dm + QV_PUBLIC_SIZE); }
inline const PrivateDevmode* QVPrivate(const DEVMODEW* dm) {
  return (const PrivateDevmode*)((const BYTE*)dm + QV_PUBLIC_SIZE);
}

BOOL QVGetDefDevmode(HMODULE module, DEVMODEW* out, const ModelRecord* model, DWORD modelSize, HANDLE printer,
                     const FormBase* forms, const WCHAR* name);
// A device mode's own claimed size (dmSize + dmDriverExtra) bounds every read of it.
BOOL HasOurDevmodeMark(const DEVMODEW* dm);
BOOL QVGetRegDevmode(HANDLE printer, DEVMODEW* out);
// The public part of a stored device mode of another driver or layout, merged into working.
BOOL QVMergeRegPublicPart(HANDLE printer, DEVMODEW* working);
WORD GetValidPrivateSize(const DEVMODEW* dm);
BOOL MergeDevmode(DEVMODEW* working, const DEVMODEW* caller, BOOL publicOnly);
BOOL QVLocGetDefDevmode(DEVMODEW* dm, const ModelRecord* model, DWORD modelSize, HANDLE printer,
                        const FormBase* forms, const DeviceProperty* property);
BOOL ToningDefaultDevmode(WORD modelId, PWORD px0, PWORD px2, DuplexLayoutBlock* block, PWORD px12, WORD selection);

// Sets the four stamps of this build.
inline void QVSetDevmodeStamps(DEVMODEW* dm) {
  dm->dmSpecVersion = QV_SPEC_VERSION;
  dm->dmDriverVersion = QV_DRIVER_VERSION;
  dm->dmSize = QV_PUBLIC_SIZE;
  dm->dmDriverExtra = QV_PRIVATE_SIZE;
}
// Copies the source's public part (its dmSize bytes, at most this build's public size and at
// most srcBytes) over the target's and sets this build's stamps.
void QVMergePublicPart(DEVMODEW* target, const DEVMODEW* src, DWORD srcBytes);
// The printer's property record for a new device mode: read from printer data and validated,
// or, when none is stored or its layout is unknown, the model's default (built in memory only).
// *stored tells which. 0 when neither can be had.
BOOL QVGetWorkingProperty(HMODULE module, const ModelRecord* model, DWORD modelSize, HANDLE printer,
                          const FormBase* forms, DeviceProperty* out, BOOL* stored);

// Upgrade and conversion. oldSize and the in/out sizes bound every read and write.
BOOL QVMergeOldDevmode(DEVMODEW* target, const DEVMODEW* old, DWORD oldSize);
BOOL QVLocMergeOldDevmode(WORD oldVersion, DuplexLayoutBlock* target, const BYTE* oldBlock, DWORD oldBlockBytes);
DWORD QVConvertDevmodeTo351(DEVMODEW* out, DWORD outSize, const DEVMODEW* in, DWORD inSize);
DWORD QVConvertDevmodeTo400(DEVMODEW* out, DWORD outSize, const DEVMODEW* in, DWORD inSize);

// Everything an entry needs of a printer's settings, loaded once.
struct QVPrinterSettings {
  HMODULE hModule;              // the DLL carrying the resources
  HANDLE hPrinter;
  LONG lModelId;
  ModelRecord* pModel;          // owned
  DWORD dwModelSize;
  PaperResource* pPaper;        // owned
  FormBase* pForms;             // owned
  DeviceProperty property;      // validated
  BOOL bPropertyStored;         // the record came from printer data
};
// Finds the model by the printer's driver name, loads the model, paper table and form list,
// and reads and validates the property record (or builds the model's default). 0 on failure,
// with everything freed.
BOOL QVLoadPrinterSettings(HMODULE module, HANDLE printer, QVPrinterSettings* out);
void QVFreePrinterSettings(QVPrinterSettings* s);
// The road: the working device mode (QV_DEVMODE_SIZE bytes) from the caller's device mode
// (or NULL), the stored one or the model's default, merged and validated. 0 on failure.
BOOL QVGetWorkingDevmode(QVPrinterSettings* s, const DEVMODEW* caller, DEVMODEW* out);
// The working device mode as given, before its validation (whose refusals a caller may report).
BOOL QVGetGivenDevmode(QVPrinterSettings* s, const DEVMODEW* caller, DEVMODEW* out);
