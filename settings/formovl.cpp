// The form-overlay page record and the overlay file types.
#include "settings/formovl.h"

#include "settings/devmode.h"
#include "settings/helpers.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "settings/validate.h"

// Builds the page record that the overlay DLL receives for a device mode, and tells overlay files
// apart by their extension. QVFormCreatePInfo allocates one block that holds the record and its
// two 50-byte name fields. It fills the document paper and the output paper through
// QVFormSetPaper, which zeroes a paper block and writes its size, printable size, id and ANSI
// name. A user-defined size then takes its width and length from the device mode or its private
// part, and _UserPrintable derives its printable size from the model's margins. On failure the
// block is freed with QVFormDeletePInfo, and the caller frees it the same way.
static CHAR _Upper(CHAR c) { return c >= 'a' && c <= 'z' ? (CHAR)(c - 'a' + 'A') : c; }

// The extension is matched without regard to case: "a.qfp" has n = 5, a dot at index 1 and the
// letters QFP, so it gives QV_FORM_QFP.
WORD QVFormGetFileType(const CHAR* path) {
  if (!path) return QV_FORM_NONE;
  DWORD n = QVStrlen(path);
  if (n < 4 || path[n - 4] != '.') return QV_FORM_NONE;
  CHAR e[3] = {_Upper(path[n - 3]), _Upper(path[n - 2]), _Upper(path[n - 1])};
  if (e[0] != 'Q' || e[1] != 'F') return QV_FORM_NONE;
  return e[2] == 'C' ? QV_FORM_QFC : e[2] == 'P' ? QV_FORM_QFP : QV_FORM_NONE;
}

BOOL QVFormSetPaper(HMODULE module, const ModelRecord* model, WORD paperId, DWORD nameSize, OverlayPaperBlock* block,
                    CHAR* name) {
  if (!model || !block || !name || nameSize == 0) return FALSE;
  PaperResource* paper = QVGetPaperResource(module);
  if (!paper) return FALSE;
  QVMemset(block, 0, sizeof *block);
  WORD w = 0, l = 0;
  DWORD pw = 0, pl = 0;
  const LONG xdpi = model->wXRes, ydpi = model->wYRes;
  // Both resolutions must be positive because they divide the printable size, which is dots × 254
  // / dpi: 4800 dots at 600 dpi give 2032.
  if (paperId != QV_PAPER_USER && xdpi > 0 && ydpi > 0 && QVGetPaperMMSize(paperId, paper, &w, &l) &&
      QVGetPaperImageSize(paperId, paper, &pw, &pl, xdpi)) {
    block->wWidth = w;
    block->wLength = l;
    block->wPrintWidth = (WORD)(pw * 254 / (DWORD)xdpi);
    block->wPrintLength = (WORD)(pl * 254 / (DWORD)ydpi);
    block->wPaperId = paperId;
  } else {
    block->wPaperId = QV_PAPER_USER;
  }
  WCHAR wide[101] = {};
  BOOL ok = block->wPaperId == QV_PAPER_USER ? QVLoadString(module, 18, wide, 101, TRUE) > 0
                                               : QVGetPaperNameString(module, paperId, paper, wide, 101, TRUE);
  QvSysFree(paper);
  if (!ok) return FALSE;
  // The first call only measures the text; it is converted into a temporary block and then cut to
  // nameSize - 1 bytes plus a terminator.
  INT need = QvSysWideToAnsi(wide, nullptr, 0);
  if (need <= 0) return FALSE;
  CHAR* text = (CHAR*)QvSysAlloc((SIZE_T)need);
  if (!text) return FALSE;
  ok = QvSysWideToAnsi(wide, text, need) > 0;
  if (ok) {
    DWORD n = QVStrlen(text);
    if (n >= nameSize) n = nameSize - 1;
    QVMemcpy(name, text, n);
    name[n] = 0;
  }
  QvSysFree(text);
  return ok;
}

// A user-defined size's printable size from the model's margins.
static void _UserPrintable(const ModelRecord* model, OverlayPaperBlock* b) {
  // A zero resolution is read as 1 so that the divisions stay defined. Margins of 100 + 100 dots
  // at 600 dpi take 84 from the width, and a negative result is kept at 0.
  const LONG xdpi = model->wXRes ? model->wXRes : 1, ydpi = model->wYRes ? model->wYRes : 1;
  LONG pw = b->wWidth - (LONG)(model->wMarginLeft + model->wMarginRight) * 254 / xdpi;
  LONG pl = b->wLength - (LONG)(model->wMarginTop + model->wMarginBottom) * 254 / ydpi;
  b->wPrintWidth = (WORD)(pw > 0 ? pw : 0);
  b->wPrintLength = (WORD)(pl > 0 ? pl : 0);
}

FormPrintInfoBlock* QVFormCreatePInfo(HMODULE module, const ModelRecord* model, DWORD modelSize, const DEVMODEW* dm) {
  if (!model || !dm) return nullptr;
  auto* r = (FormPrintInfoBlock*)QvSysAlloc(sizeof(FormPrintInfoBlock));
  if (!r) return nullptr;
  const PrivateDevmode* pv = QVPrivate(dm);
  FormPrintInfo& fi = r->info;
  fi.wOrientation = dm->dmOrientation == DMORIENT_PORTRAIT ? 1 : 2;
  const WORD paper = (WORD)dm->dmPaperSize;
  if (!QVFormSetPaper(module, model, paper, QV_FORM_PAPER_NAME, &fi.in, r->szIn)) {
    QVFormDeletePInfo(r);
    return nullptr;
  }
  if (paper == QV_PAPER_USER) {
    fi.in.wWidth = (WORD)dm->dmPaperWidth;
    fi.in.wLength = (WORD)dm->dmPaperLength;
    _UserPrintable(model, &fi.in);
  }
  const DuplexLayoutBlock& lay = pv->duplex;
  // Kinds 1 and 2 give 2 pages per sheet, kind 3 gives 4 and any other kind gives 0; the field is
  // written only when bit 0x8 is set.
  if (lay.wFlags & 0x8) fi.wPagesPerSheet = lay.wKind == 1 || lay.wKind == 2 ? 2 : lay.wKind == 3 ? 4 : 0;
  const BOOL zoom = (pv->wGraphicsFlags & (1u << 8)) != 0;
  fi.wZoom = zoom ? (WORD)pv->lZoomX : 100;
  const WORD out = zoom ? pv->wZoomPaper : paper;
  if (!QVFormSetPaper(module, model, out, QV_FORM_PAPER_NAME, &fi.out, r->szOut)) {
    QVFormDeletePInfo(r);
    return nullptr;
  }
  if (out == QV_PAPER_USER) {
    LONG w = pv->wUserWidth, l = pv->wUserLength;
    // Sizes in unit 0 are scaled by 2.54 with rounding, so 850 becomes 2159.
    if (pv->dwUserSizeUnit == 0) {
      w = Convertmminch((DWORD)w, 0);
      l = Convertmminch((DWORD)l, 0);
    }
    fi.out.wWidth = (WORD)w;
    fi.out.wLength = (WORD)l;
    _UserPrintable(model, &fi.out);
  }
  fi.wResolution = (WORD)QVGetResolution(model, modelSize, dm);
  fi.w46 = 2;
  fi.w48 = 2;
  fi.wLevel = pv->wOverlayLevel;
  fi.wModelId = model->wModelId;
  // Graphics flags 0x22 give 3 | 0x20 = 0x23, and flags 0 give 0x10.
  fi.wOptions = (WORD)(((pv->wGraphicsFlags & 0x2) ? 3 : 0) | ((pv->wGraphicsFlags & 0x20) ? 0x20 : 0x10));
  return r;
}

void QVFormDeletePInfo(FormPrintInfoBlock* record) {
  if (record) QvSysFree(record);
}
