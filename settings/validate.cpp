// Repair of a working device mode against the model, the installed equipment and the form list.
// Every bad value is replaced, never rejected.
#include "settings/validate.h"

#include "settings/paths.h"

#include <cstring>

#include "settings/devmode.h"
#include "settings/helpers.h"
#include "settings/resource.h"

namespace {

constexpr WORD kAutoSource = 7;
constexpr WORD kZoomOn = 0x0100;        // px0 bit 8
constexpr WORD kCustomZoom = 0x0008;    // px2 bit 3
constexpr WORD kGraphicsBits = 0x0BE7;  // px0 bits 0-2, 5-9 and 11
constexpr WORD kLayoutBits = 0x0019;    // px2 bits 0, 3 and 4
constexpr WORD kBlockBits = 0x000F;     // DuplexLayoutBlock flags bits 0-3
constexpr LONG kZoomMin = 50, kZoomMax = 200;

// The file kinds the spool side opens from the private part.
constexpr const CHAR* kOverlayKinds[] = {".QFC", ".QFP", ".QCM"};
constexpr const CHAR* kBitmapKinds[] = {".BMP"};

const DeviceProperty kNoProperty = {};

}  // namespace

// A resolution of a model record; a zero resolution reads as the 600 dpi of the shipped records.
static LONGLONG _QVDpi(WORD dpi) { return dpi ? (LONGLONG)dpi : 600; }

static WORD _QVMin(LONGLONG a, LONGLONG b) { return (WORD)(a < b ? a : b); }

// ---- Text fields

// Terminates a wide text inside its field of n characters (cutting it when it fills the
// field) and clears the rest of the field.
static void _QVTerminateWide(WCHAR* field, DWORD n) {
  DWORD i = 0;
  while (i < n && field[i]) ++i;
  if (i == n) i = n - 1;
  for (; i < n; ++i) field[i] = 0;
}

static void _QVTerminateText(CHAR* field, DWORD n) {
  DWORD i = 0;
  while (i < n && field[i]) ++i;
  if (i == n) i = n - 1;
  for (; i < n; ++i) field[i] = 0;
}

// Copies a terminated wide text into a field of n characters, the rest of the field zero.
static void _QVCopyWide(WCHAR* field, DWORD n, const WCHAR* text) {
  DWORD i = 0;
  for (; i + 1 < n && text[i]; ++i) field[i] = text[i];
  for (; i < n; ++i) field[i] = 0;
}

// Keeps a usable path (its field cleared after the terminator), else clears the field.
static void _QVValidatePath(CHAR* path, DWORD n, const CHAR* const* kinds, DWORD kindCount) {
  if (path[0] && !QVIsPathOfKind(path, n, kinds, kindCount))
    std::memset(path, 0, n);
  else
    _QVTerminateText(path, n);
}

// ---- Lookups

BOOL QVSupportSource(const ModelRecord* model, DWORD modelSize, WORD source, const DeviceProperty* property) {
  if (!model) return FALSE;
  if (!property) property = &kNoProperty;
  UINT standard = QVModelListCount(model, modelSize, MODEL_LIST_STDSOURCE);
  UINT optional = property->wOptSourceCount < 5 ? property->wOptSourceCount : 5;
  for (UINT i = 0; i < standard; ++i) {
    auto* e = (const ModelSourceEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_STDSOURCE, i);
    if (e && e->wSourceId == source) return source != kAutoSource || standard + optional > 2;
  }
  for (UINT j = 0; j < optional; ++j)
    if (property->awOptSources[j] == source) return TRUE;
  return FALSE;
}

WORD GetDefaultPaperSource(const DeviceProperty* property, const ModelRecord* model, DWORD modelSize) {
  if (!model) return kAutoSource;
  if (!property) property = &kNoProperty;
  UINT standard = QVModelListCount(model, modelSize, MODEL_LIST_STDSOURCE);
  UINT optional = property->wOptSourceCount < 5 ? property->wOptSourceCount : 5;
  for (UINT i = 0; i < standard; ++i) {
    auto* e = (const ModelSourceEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_STDSOURCE, i);
    if (e && e->wSourceId == kAutoSource && standard + optional > 2) return kAutoSource;
  }
  return model->wDefSource;
}

BOOL QVSupportPaper(WORD formId, const FormBase* forms, BOOL printableOnly) {
  if (formId == QV_FORM_USER) return TRUE;
  const FormEntry* e = QVFindForm(forms, formId);
  if (!e) return FALSE;
  return !printableOnly || !(e->wFlags & 1);
}

WORD QVGetMultibinStatus(const ModelRecord* model, DWORD modelSize, const DeviceProperty* property, INT which) {
  if (!model || !property) return 0;
  UINT installed = property->wOptUnitCount < 10 ? property->wOptUnitCount : 10;
  UINT listed = QVModelListCount(model, modelSize, MODEL_LIST_MULTIBIN);
  for (UINT i = 0; i < installed; ++i)
    for (UINT j = 0; j < listed; ++j) {
      auto* e = (const ModelMultibinEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_MULTIBIN, j);
      if (e && e->wUnitId == property->awOptUnits[i]) return which == 1 ? e->wFirst : e->wSecond;
    }
  return 0;
}

LONG QVGetResolution(const ModelRecord* model, DWORD modelSize, const DEVMODEW* dm) {
  if (!model || !dm) return -1;
  UINT n = QVModelListCount(model, modelSize, MODEL_LIST_RESOLUTION);
  for (UINT i = 0; i < n; ++i) {
    auto* e = (const ModelResolutionEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_RESOLUTION, i);
    if (e && e->sCode == dm->dmPrintQuality && e->wClass == 0) return e->wDpi;
  }
  return -1;
}

// 1 when value is one of the values (first word of each entry) of a model list.
static BOOL _QVInList(const ModelRecord* model, DWORD modelSize, ModelListId list, WORD value) {
  UINT n = QVModelListCount(model, modelSize, list);
  for (UINT i = 0; i < n; ++i) {
    const void* e = QVModelListEntry(model, modelSize, list, i);
    if (e && QVModelEntryWord(e, 0) == value) return TRUE;
  }
  return FALSE;
}

// ---- The steps

void QVValidateSource(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, const DeviceProperty* property) {
  if (!model || !dm) return;
  if (!QVSupportSource(model, modelSize, (WORD)dm->dmDefaultSource, property))
    dm->dmDefaultSource = (SHORT)model->wDefSource;
}

void QVValidateResolution(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm) {
  if (!model || !dm) return;
  INT n = (INT)QVModelListCount(model, modelSize, MODEL_LIST_RESOLUTION);
  if (QVModelFlag(model, 77, 6)) n /= 2;
  SHORT q = dm->dmPrintQuality;
  if (q >= -4 && q <= -1) {
    if (n == 2)
      q = (q == -1 || q == -2) ? (SHORT)-3 : q;
    else if (n == 3)
      q = q == -1 ? (SHORT)-2 : q;
    else
      q = -4;
  } else if (q < -4) {
    q = -4;
  } else {
    LONG dpi = model->wXRes;
    if (n == 2)
      q = q < dpi ? (SHORT)-3 : (SHORT)-4;
    else if (n == 3)
      q = q >= dpi ? (SHORT)-4 : q >= dpi / 2 ? (SHORT)-3 : (SHORT)-2;
    else
      q = -4;
  }
  dm->dmPrintQuality = q;
}

// The entry of a form id in a list the caller may change.
static FormEntry* _QVFormOf(FormBase* forms, WORD formId) { return (FormEntry*)QVFindForm(forms, formId); }

void QVValidatePaper(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, FormBase* forms, HANDLE printer) {
  (void)modelSize;
  if (!model || !dm) return;
  _QVTerminateWide(dm->dmFormName, CCHFORMNAME);
  if (!forms || forms->wCount == 0) return;
  PrivateDevmode* p = QVPrivate(dm);

  // The user-defined size takes the device mode's size.
  if (FormEntry* u = _QVFormOf(forms, QV_FORM_USER)) {
    LONG w = p->dwUserSizeUnit == 0 ? Convertmminch(p->wUserWidth, 0) : p->wUserWidth;
    LONG l = p->dwUserSizeUnit == 0 ? Convertmminch(p->wUserLength, 0) : p->wUserLength;
    u->lWidth = w;
    u->lLength = l;
    u->lLeft = 50;
    u->lTop = 50;
    u->lRight = w - 50;
    u->lBottom = l - 50;
  }

  // A paper size that is asked for and listed wins; else the form of the name, where one is
  // asked for, else a listed paper size, else the model's default paper. A spooler form's id
  // follows the forms database and its name does not: a known name finds it again.
  const WORD size = (WORD)dm->dmPaperSize;
  const BOOL sizeListed = QVSupportPaper(size, forms, FALSE);
  WORD byName = 0;
  if (dm->dmFields & DM_FORMNAME) {
    byName = QVGetFormId(forms, dm->dmFormName);
    if (!byName) byName = QVGetFoldedFormId(printer, forms, dm->dmFormName);
  }
  WORD paper = model->wDefPaper;
  if ((dm->dmFields & DM_PAPERSIZE) && sizeListed && !(size > QV_FORM_USER && byName))
    paper = size;
  else if (byName)
    paper = byName;
  else if (sizeListed && !(dm->dmFields & DM_FORMNAME))
    paper = size;
  dm->dmPaperSize = (SHORT)paper;
  if (!QVSupportPaper((WORD)dm->dmPaperSize, forms, FALSE)) dm->dmPaperSize = (SHORT)model->wDefPaper;
  const FormEntry* e = QVFindForm(forms, (WORD)dm->dmPaperSize);
  if (!e) {
    // A default paper that the list lacks: its first form.
    e = &forms->aEntry[0];
    dm->dmPaperSize = (SHORT)e->wFormId;
  }
  _QVCopyWide(dm->dmFormName, CCHFORMNAME, e->szName);
  dm->dmPaperWidth = (SHORT)(e->lWidth < 0 ? 0 : e->lWidth > 0x7FFF ? 0x7FFF : e->lWidth);
  dm->dmPaperLength = (SHORT)(e->lLength < 0 ? 0 : e->lLength > 0x7FFF ? 0x7FFF : e->lLength);
}

// The fitting ratio of the output paper to the document paper: the smaller of the two.
static LONG _QVFitRatio(const FormBase* forms, WORD output, WORD input) {
  LONG r[2];
  QVGetZoomRatio(forms, output, input, r);
  LONG m = r[0] < r[1] ? r[0] : r[1];
  return m < 1 ? 1 : m > 0xFFFF ? 0xFFFF : m;
}

void QVValidateZoom(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, const FormBase* forms) {
  (void)modelSize;
  if (!model || !dm) return;
  PrivateDevmode* p = QVPrivate(dm);
  const DWORD nameChars = sizeof p->szZoomPaper / sizeof(WCHAR);
  if ((p->wGraphicsFlags & kZoomOn) && !QVSupportPaper(p->wZoomPaper, forms, TRUE)) p->wGraphicsFlags &= ~kZoomOn;
  // A paper printable only reduced is reduced onto the default paper, the sheet that is fed.
  if (!(p->wGraphicsFlags & kZoomOn) && !QVSupportPaper((WORD)dm->dmPaperSize, forms, TRUE) &&
      QVSupportPaper(model->wDefPaper, forms, TRUE)) {
    p->wGraphicsFlags |= kZoomOn;
    p->wLayoutFlags &= ~kCustomZoom;
    p->wZoomPaper = model->wDefPaper;
  }
  if (!(p->wGraphicsFlags & kZoomOn)) {
    p->wZoomPaper = model->wDefPaper;
    p->lZoomX = p->lZoomY = _QVFitRatio(forms, p->wZoomPaper, (WORD)dm->dmPaperSize);
    p->wLayoutFlags &= ~kCustomZoom;
  } else if (p->wLayoutFlags & kCustomZoom) {
    // A ratio of no size or a negative one would leave the page without dots.
    if (p->lZoomX < 1) p->lZoomX = 1;
    if (p->lZoomY < 1) p->lZoomY = 1;
    LONGLONG m = ((LONGLONG)p->lZoomX + p->lZoomY) / 2;
    if (m < kZoomMin) p->lZoomX = p->lZoomY = kZoomMin;
    if (m > kZoomMax) p->lZoomX = p->lZoomY = kZoomMax;
  } else {
    p->lZoomX = p->lZoomY = _QVFitRatio(forms, p->wZoomPaper, (WORD)dm->dmPaperSize);
  }
  const FormEntry* out = QVFindForm(forms, p->wZoomPaper);
  if (out)
    _QVCopyWide(p->szZoomPaper, nameChars, out->szName);
  else
    _QVTerminateWide(p->szZoomPaper, nameChars);
}

void QVValidatePaperKind(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm) {
  if (!model || !dm) return;
  PrivateDevmode* p = QVPrivate(dm);
  if (!_QVInList(model, modelSize, MODEL_LIST_PAPERKIND, p->wPaperKind)) p->wPaperKind = 0;
}

void QVLocValidateStampMark(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm) {
  (void)model;
  (void)modelSize;
  if (!dm) return;
  StampMark* s = &QVPrivate(dm)->stamp;
  if (s->wKind > 1) s->wKind = 1;
  if (s->wFlags & ~3u) s->wFlags = 1;
  _QVTerminateText(s->szText, sizeof s->szText);
  if (!s->szText[0]) std::memcpy(s->szText, "Confidential", 13);
  if (s->wFontId == 0) s->wFontId = QV_STAMP_DEFAULT_FONT;
  s->wStyle &= 3;
  if (s->dwColor > 0xFFFFFF) s->dwColor = 0;
  if (s->wDensity > 100) s->wDensity = 20;
  if (s->sAngle < -180 || s->sAngle > 180) s->sAngle = 25;
  if (s->wPosition > 4) s->wPosition = 0;
  // A corner takes no angle: the dialog and the print place it upright.
  if (s->wPosition != 0) s->sAngle = 0;
  if (s->sSize < 0 || s->sSize > 100) s->sSize = 50;
  if (s->sOffsetX < -50 || s->sOffsetX > 50) s->sOffsetX = 0;
  if (s->sOffsetY < -50 || s->sOffsetY > 50) s->sOffsetY = 0;
}

void QVValidateStampMark(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm) {
  if (!dm) return;
  PrivateDevmode* p = QVPrivate(dm);
  if (p->wStampFlags != 0 && p->wStampFlags != 0x100 && p->wStampFlags != 0x200 && p->wStampFlags != 0x300)
    p->wStampFlags = 0;
  QVLocValidateStampMark(model, modelSize, dm);
}

void QVValidateOutputTray(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, const DeviceProperty* property) {
  if (!model || !dm) return;
  if (!property) property = &kNoProperty;
  PrivateDevmode* p = QVPrivate(dm);
  // The tray is one the model has: a standard one or an installed optional one it names;
  // else its first standard tray, else the first installed one, else the face-down default.
  const UINT optional = property->wOptTrayCount < 10 ? property->wOptTrayCount : 10;
  WORD fallback = 0;
  BOOL ok = _QVInList(model, modelSize, MODEL_LIST_STDTRAY, p->wOutputTray);
  if (auto* first = (const ModelTrayEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_STDTRAY, 0))
    fallback = first->wTrayId;
  for (UINT i = 0; i < optional && !ok; ++i) {
    const WORD tray = property->awOptTrays[i];
    if (!_QVInList(model, modelSize, MODEL_LIST_OPTTRAY, tray)) continue;
    if (!fallback) fallback = tray;
    ok = tray == p->wOutputTray;
  }
  if (!ok) p->wOutputTray = fallback ? fallback : 1;
  // The multibin unit limits the copies; a unit that gives no limit leaves them at least 1.
  if (p->wOutputTray == 4) {
    WORD most = QVGetMultibinStatus(model, modelSize, property, 0);
    if (most >= 1 && dm->dmCopies > (LONG)most) dm->dmCopies = (SHORT)(most > 0x7FFF ? 0x7FFF : most);
  }
}

void QVLocValidateDevMode(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, const DeviceProperty* property,
                          HANDLE printer, const FormBase* forms) {
  (void)modelSize;
  (void)printer;
  (void)forms;
  if (!model || !dm) return;
  if (!property) property = &kNoProperty;
  PrivateDevmode* p = QVPrivate(dm);
  DuplexLayoutBlock* b = &p->duplex;
  const BOOL portrait = dm->dmOrientation != DMORIENT_LANDSCAPE;

  if (property->wOptions & 1) {
    dm->dmFields |= DM_DUPLEX;
  } else {
    dm->dmFields &= ~(DWORD)DM_DUPLEX;
    b->wFlags &= ~4u;
  }
  if (!QVModelFlag(model, 76, 6)) b->wFlags &= ~2u;
  if (!QVModelFlag(model, 76, 4) && !QVModelFlag(model, 76, 7)) b->wFlags &= ~1u;
  b->wFlags &= kBlockBits;
  if (b->wBinding > 2) b->wBinding = portrait ? 0 : 1;
  if (b->sFrontMargin < model->sFrontMin || b->sFrontMargin > model->sFrontMax) b->sFrontMargin = 0;
  if (b->sBackMargin < model->sBackMin || b->sBackMargin > model->sBackMax) b->sBackMargin = 0;
  if (b->dwStartPage > 1) b->dwStartPage = 0;
  if (b->dwRotate > 1) b->dwRotate = 0;
  if (p->wGraphicsFlags & kZoomOn) b->wFlags &= ~8u;

  if ((b->wFlags & 8) && b->wKind >= 1 && b->wKind <= 3) {
    if (b->wKind == 1 || b->wKind == 2) {
      if (portrait && b->wOrder != 4 && b->wOrder != 5) b->wOrder = 4;
      if (!portrait) b->wOrder = 6;
    } else if (b->wOrder > 3) {
      b->wOrder = 0;
    }
    if (b->wKind == 2) {
      if (portrait && b->wDirection >= 2) b->wDirection = 1;
      if (!portrait && (b->wDirection < 2 || b->wDirection > 3)) b->wDirection = 2;
    } else {
      b->wDirection = portrait ? 1 : 2;
    }
  } else {
    b->wKind = 1;
    b->wOrder = portrait ? 4 : 6;
    b->wDirection = portrait ? 1 : 2;
  }
  b->wReserved = 0;
}

// The user-defined size within the model's paper limits, in the unit of px4.
static void _QVValidateUserSize(const ModelRecord* model, PrivateDevmode* p) {
  LONGLONG k = p->dwUserSizeUnit == 1 ? 254 : 100;
  LONGLONG x = _QVDpi(model->wXRes), y = _QVDpi(model->wYRes);
  WORD minW = _QVMin((model->wMinWidth * k + x / 2) / x, 0xFFFF);
  WORD maxW = _QVMin((model->wMaxWidth * k + x / 2) / x, 0xFFFF);
  WORD minL = _QVMin((model->wMinLength * k + y / 2) / y, 0xFFFF);
  WORD maxL = _QVMin((model->wMaxLength * k + y / 2) / y, 0xFFFF);
  if (maxW < minW) maxW = minW;
  if (maxL < minL) maxL = minL;
  if (p->wUserWidth < minW)
    p->wUserWidth = minW;
  else if (p->wUserWidth > maxW)
    p->wUserWidth = maxW;
  if (p->wUserLength < minL)
    p->wUserLength = minL;
  else if (p->wUserLength > maxL)
    p->wUserLength = maxL;
}

// The colour adjustment within the system's ranges; a bad value takes its default.
static void _QVValidateColorAdjustment(COLORADJUSTMENT* ca) {
  ca->caSize = sizeof(COLORADJUSTMENT);
  ca->caFlags &= 3;
  if (ca->caIlluminantIndex > 8) ca->caIlluminantIndex = 0;
  if (ca->caRedGamma < 2500 || ca->caRedGamma > 65000) ca->caRedGamma = 10000;
  if (ca->caGreenGamma < 2500 || ca->caGreenGamma > 65000) ca->caGreenGamma = 10000;
  if (ca->caBlueGamma < 2500 || ca->caBlueGamma > 65000) ca->caBlueGamma = 10000;
  if (ca->caReferenceBlack > 4000) ca->caReferenceBlack = 0;
  if (ca->caReferenceWhite < 6000 || ca->caReferenceWhite > 10000) ca->caReferenceWhite = 10000;
  if (ca->caContrast < -100 || ca->caContrast > 100) ca->caContrast = 0;
  if (ca->caBrightness < -100 || ca->caBrightness > 100) ca->caBrightness = 0;
  if (ca->caColorfulness < -100 || ca->caColorfulness > 100) ca->caColorfulness = 0;
  if (ca->caRedGreenTint < -100 || ca->caRedGreenTint > 100) ca->caRedGreenTint = 0;
}

// The fields that the steps above leave alone: each into its documented set, every text
// terminated inside its field, and the two paths checked before the spool side opens them.
static void _QVValidateRest(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm) {
  PrivateDevmode* p = QVPrivate(dm);
  _QVTerminateWide(dm->dmDeviceName, CCHDEVICENAME);
  if (dm->dmDuplex < DMDUP_SIMPLEX || dm->dmDuplex > DMDUP_HORIZONTAL) dm->dmDuplex = DMDUP_SIMPLEX;
  if (dm->dmCollate != 0 && dm->dmCollate != 1) dm->dmCollate = 0;

  p->wGraphicsFlags &= kGraphicsBits;
  p->wLayoutFlags &= kLayoutBits;
  if (p->wDensity < 1 || p->wDensity > 5) p->wDensity = 3;
  _QVValidateColorAdjustment(&p->ca);
  if (p->dwOverlayOn > 1) p->dwOverlayOn = 0;
  if (p->wOverlayMode != 1 && p->wOverlayMode != 2) p->wOverlayMode = 1;
  UINT levels = QVModelListCount(model, modelSize, MODEL_LIST_LEVEL);
  BOOL levelOk = levels ? _QVInList(model, modelSize, MODEL_LIST_LEVEL, p->wOverlayLevel)
                        : p->wOverlayLevel >= 1 && p->wOverlayLevel <= 3;
  if (!levelOk) {
    const void* last = levels ? QVModelListEntry(model, modelSize, MODEL_LIST_LEVEL, levels - 1) : NULL;
    p->wOverlayLevel = last ? QVModelEntryWord(last, 0) : 3;
  }
  _QVValidatePath(p->szOverlayPath, sizeof p->szOverlayPath, kOverlayKinds, 3);
  if (p->wSearchLow == 0) p->wSearchLow = 1;
  if (p->wSearchLow > 3) p->wSearchLow = 2;
  if (p->wSearchMid > 0xFF) p->wSearchMid = 0;
  _QVValidatePath(p->szStampBitmap, sizeof p->szStampBitmap, kBitmapKinds, 1);
  _QVTerminateWide(p->szModelName, sizeof p->szModelName / sizeof(WCHAR));
  if (p->wZoomPlacement > 1) p->wZoomPlacement = 0;
  if (p->wCheckAnswer > 1) p->wCheckAnswer = 0;
  if (p->wCollate > 1) p->wCollate = 0;
  p->wFeedFlags &= 3;
  if (p->wPaperType != 1 && !_QVInList(model, modelSize, MODEL_LIST_PAPERTYPE, p->wPaperType)) p->wPaperType = 1;
  if (p->wPathMethod > 2) p->wPathMethod = 1;
  if (p->dwOffsetStacking > 1) p->dwOffsetStacking = 0;
  _QVTerminateText(p->szUiDll, sizeof p->szUiDll);
}

void QVValidateDevMode(const ModelRecord* model, DWORD modelSize, DEVMODEW* dm, const DeviceProperty* property,
                       HANDLE printer, FormBase* forms, const PaperResource* paper) {
  (void)paper;
  if (!model || modelSize < sizeof(ModelRecord) || !dm) return;
  if (!property) property = &kNoProperty;
  PrivateDevmode* p = QVPrivate(dm);

  QVValidateSource(model, modelSize, dm, property);
  dm->dmTTOption = DMTT_BITMAP;
  if (dm->dmOrientation != DMORIENT_PORTRAIT && dm->dmOrientation != DMORIENT_LANDSCAPE)
    dm->dmOrientation = DMORIENT_PORTRAIT;
  QVValidateResolution(model, modelSize, dm);
  if (dm->dmCopies <= 0 || dm->dmCopies > (LONG)model->wMaxCopies) dm->dmCopies = 1;
  if (dm->dmScale < 50 || dm->dmScale > 200) dm->dmScale = 100;

  if (!QVModelFlag(model, 76, 2)) p->wGraphicsFlags &= ~0x0004u;
  if (model->wCompressCap < 3) p->wGraphicsFlags &= ~0x0001u;
  if (model->wHalftoneCap == 0) p->wGraphicsFlags &= ~0x0060u;
  if (model->wTTCacheClass == 0) p->wGraphicsFlags &= ~0x0080u;

  if (p->dwUserSizeUnit > 1) p->dwUserSizeUnit = 1;
  _QVValidateUserSize(model, p);
  QVValidatePaper(model, modelSize, dm, forms, printer);
  QVValidateZoom(model, modelSize, dm, forms);
  if (p->wTTHandling != 0 && p->wTTHandling != 2) p->wTTHandling = 0;
  if (p->wEnhSmooth < 1 || p->wEnhSmooth > 4) p->wEnhSmooth = 2;
  if (p->wEnhDark < 1 || p->wEnhDark > 5) p->wEnhDark = 3;
  p->wPanelFlags &= model->wPanelMask;
  p->wPanelFlags &= ~0x0018u;
  if (p->sTopOffset < model->sTopMin || p->sTopOffset > model->sTopMax) p->sTopOffset = 0;
  if (p->sLeftOffset < model->sLeftMin || p->sLeftOffset > model->sLeftMax) p->sLeftOffset = 0;
  QVValidatePaperKind(model, modelSize, dm);
  QVValidateStampMark(model, modelSize, dm);
  QVValidateOutputTray(model, modelSize, dm, property);
  QVLocValidateDevMode(model, modelSize, dm, property, printer, forms);
  _QVValidateRest(model, modelSize, dm);
}
