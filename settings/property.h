// The printer-property record: printer data, defaults, validation and upgrade of old layouts.
#pragma once
#include "platform/winnt.h"
#include "settings/formlist.h"
#include "settings/records.h"

// Reads printer data "QVDeviceProperty" into the caller's zero-filled record through
// QVMergeOldProperty. 1 read (a record of an unknown version leaves out as it is), 0 missing.
BOOL QVGetPrinterData(HANDLE printer, DeviceProperty* out);
BOOL QVSetPrinterData(HANDLE printer, const DeviceProperty* record);
BOOL QVCheckPermission(HANDLE printer);
void QVGetDefProperty(HMODULE module, DeviceProperty* out, const ModelRecord* model, DWORD modelSize,
                      const FormBase* forms);
void QVLocGetDefProperty(DeviceProperty* record, const ModelRecord* model);
void QVValidateProperty(HMODULE module, const ModelRecord* model, DWORD modelSize, DeviceProperty* record,
                        HANDLE printer, const FormBase* forms);
void QVValidateOPSList(const ModelRecord* model, DWORD modelSize, DeviceProperty* record);
void QVValidateOFCList(const ModelRecord* model, DWORD modelSize, DeviceProperty* record);
void QVValidateMemory(const ModelRecord* model, DWORD modelSize, DeviceProperty* record);
void QVLocValidateProperty(const ModelRecord* model, DWORD modelSize, DeviceProperty* record, const FormBase* forms);
// 1 for the layout versions that this build reads whole (every upgraded record has one of
// them); a record of another version is replaced by the model's defaults on validation.
BOOL QVIsKnownPropertyVersion(WORD version);
// Fills out from stored bytes of any known layout; never reads past storedSize. Returns 1.
BOOL QVMergeOldProperty(DeviceProperty* out, const BYTE* stored, DWORD storedSize);
