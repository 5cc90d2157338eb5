// Field-by-field repair of a working device mode against the model, the property record
// and the form list. dm is a whole device mode of this build (public and private part).
#pragma once
#include "platform/winnt.h"
#include "settings/formlist.h"
#include "settings/records.h"

// Takes both dm and forms through non-const pointers, and it is the only routine declared here
// that also takes a paper resource.
void QVValidateDevMode(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, const DeviceProperty* property,
                       HANDLE printer, FormBase* forms, const PaperResource* paper);
void QVValidateSource(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, const DeviceProperty* property);
// Checks one WORD source value on its own, with no device mode involved.
BOOL QVSupportSource(const ModelRecord* model, DWORD modelSize, WORD source, const DeviceProperty* property);
// The argument order differs from the other routines here: property comes before model and
// modelSize.
WORD GetDefaultPaperSource(const DeviceProperty* property, const ModelRecord* model, DWORD modelSize);
void QVValidateResolution(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm);
// Takes forms non-const and a printer handle, whereas QVValidateZoom reads forms through a const
// pointer.
void QVValidatePaper(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, FormBase* forms, HANDLE printer);
void QVValidateZoom(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, const FormBase* forms);
void QVValidatePaperKind(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm);
void QVValidateStampMark(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm);
void QVLocValidateStampMark(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm);
void QVValidateOutputTray(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, const DeviceProperty* property);
// Unlike QVValidateDevMode, it takes the form list as const and takes no paper resource.
void QVLocValidateDevMode(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, const DeviceProperty* property,
                          HANDLE printer, const FormBase* forms);
BOOL QVSupportPaper(WORD formId, const FormBase* forms, BOOL printableOnly);
// which is a plain INT selector, and the status comes back as a WORD.
WORD QVGetMultibinStatus(const ModelRecord* model, DWORD modelSize, const DeviceProperty* property, INT which);
// Reads dm through a const pointer, unlike the validators, and returns the resolution as a LONG.
LONG QVGetResolution(const ModelRecord* model, DWORD modelSize, const DEVMODEW* dm);
