// The road every entry takes to a printer's settings: the model by the printer's driver name,
// its tables and form list, the property record, and the working device mode.
#include "settings/devmode.h"
#include "settings/helpers.h"
#include "settings/property.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "settings/validate.h"

// The model id of the printer's driver, or -1.
static LONG _GetModelId(HMODULE module, HANDLE printer) {
  WCHAR driver[32] = {};
  if (!QVGetDriverInfo(printer, driver)) return -1;
  CHAR* ansi = QVUnicodeToMultibyte(driver);
  if (!ansi) return -1;
  LONG id = QVGetPrinterID(module, ansi);
  QvSysFree(ansi);
  return id;
}

void QVFreePrinterSettings(QVPrinterSettings* s) {
  if (!s) return;
  QvSysFree(s->pModel);
  QvSysFree(s->pPaper);
  QvSysFree(s->pForms);
  QVMemset(s, 0, sizeof *s);
}

BOOL QVLoadPrinterSettings(HMODULE module, HANDLE printer, QVPrinterSettings* out) {
  if (!out) return FALSE;
  QVMemset(out, 0, sizeof *out);
  out->hModule = module;
  out->hPrinter = printer;
  out->lModelId = _GetModelId(module, printer);
  if (out->lModelId < 0) return FALSE;
  out->pModel = QVGetModelRecord(module, (WORD)out->lModelId, &out->dwModelSize);
  if (out->pModel) out->pPaper = QVGetPaperResource(module);
  if (out->pPaper) out->pForms = QVGetFormBase(module, printer, out->pModel, out->dwModelSize);
  if (!out->pForms || !QVGetWorkingProperty(module, out->pModel, out->dwModelSize, printer, out->pForms,
                                            &out->property, &out->bPropertyStored)) {
    QVFreePrinterSettings(out);
    return FALSE;
  }
  return TRUE;
}

// A caller's device mode that is this build's own, whole: stamps and mark.
static BOOL _IsOwnDevmode(const DEVMODEW* dm) {
  return dm->dmSpecVersion == QV_SPEC_VERSION && dm->dmDriverVersion == QV_DRIVER_VERSION &&
         dm->dmSize == QV_PUBLIC_SIZE && dm->dmDriverExtra == QV_PRIVATE_SIZE && HasOurDevmodeMark(dm);
}

BOOL QVGetGivenDevmode(QVPrinterSettings* s, const DEVMODEW* caller, DEVMODEW* out) {
  if (!s || !s->pModel || !s->pForms || !out) return FALSE;
  if (caller && _IsOwnDevmode(caller)) {
    QVMemcpy(out, caller, QV_DEVMODE_SIZE);
  } else {
    if (!QVGetRegDevmode(s->hPrinter, out)) {
      if (!QVGetDefDevmode(s->hModule, out, s->pModel, s->dwModelSize, s->hPrinter, s->pForms, NULL)) return FALSE;
      // A stored device mode the driver cannot take whole keeps what its public part holds.
      QVMergeRegPublicPart(s->hPrinter, out);
    }
    if (caller && !MergeDevmode(out, caller, TRUE)) return FALSE;
  }
  return TRUE;
}

BOOL QVGetWorkingDevmode(QVPrinterSettings* s, const DEVMODEW* caller, DEVMODEW* out) {
  if (!QVGetGivenDevmode(s, caller, out)) return FALSE;
  QVValidateDevMode(s->pModel, s->dwModelSize, out, &s->property, s->hPrinter, s->pForms, s->pPaper);
  return TRUE;
}
