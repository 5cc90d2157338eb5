// The layout state of a device: duplex, binding, rotation and pages per sheet, and the zoom
// of a layout that puts several pages on one sheet.
#include "render/core/pdev.h"

static LONG _Smaller(LONG a, LONG b) { return a < b ? a : b; }

// a x 100 / b, 100 for a divisor that is not positive.
static LONG _Percent(LONG a, LONG b) { return b > 0 ? (LONG)((LONGLONG)a * 100 / b) : 100; }

BOOL QVLocSetPDevice(HANDLE, PDEV* pdev, const ModelRecord* model, const DeviceProperty*,
                     const DuplexLayoutBlock* block, const FormBase* forms, const PaperResource*) {
  if (!pdev || !model || !block) return FALSE;
  LayoutState& lay = pdev->layout;
  PageSettings& page = pdev->page;
  BOOL overlayOn = pdev->overlay.dwInUse != 0;
  WORD f76 = model->wFlags76;
  lay = LayoutState{};
  if (block->wFlags & (1u << 2)) lay.ulFlags |= QV_LAYOUT_DUPLEX;
  if (block->dwRotate) lay.ulFlags |= QV_LAYOUT_ROTATE;
  if (block->dwStartPage) lay.ulFlags |= QV_LAYOUT_BACKSTART;
  if (overlayOn && (f76 & (1u << 6))) lay.ulFlags |= QV_LAYOUT_OVERLAY_A;
  if (overlayOn && (f76 & (1u << 4)) && (f76 & (1u << 7))) lay.ulFlags |= QV_LAYOUT_OVERLAY_B;
  if (block->wFlags & (1u << 3)) lay.ulFlags |= QV_LAYOUT_ON;
  lay.ulBinding = block->wBinding;
  lay.lFrontMargin = block->sFrontMargin;
  lay.lBackMargin = block->sBackMargin;
  if (!(lay.ulFlags & QV_LAYOUT_ON)) return TRUE;

  // The document form in base dots, and the margins in the page's orientation.
  WORD width = 0, length = 0;
  QVGetFormMMSize((WORD)page.lPaper, forms, &width, &length);
  LONG bx = model->wXRes, by = model->wYRes;
  LONG W = (WORD)((bx * width - bx / 2) / 254), H = (WORD)((by * length - by / 2) / 254);
  BOOL portrait = page.lOrientation == DMORIENT_PORTRAIT;
  LONG m1 = portrait ? model->wMarginLeft : model->wMarginTop;
  LONG m2 = portrait ? model->wMarginTop : model->wMarginLeft;
  LONG zx = 100, zy = 100;
  switch (block->wKind) {
    case QV_LAYOUT_TWOUP:
    case QV_LAYOUT_BINDING:
      if (portrait) {
        zx = _Percent((H - 2 * m2) / 2, W);
        zy = _Percent(W - 2 * m1, H);
      } else {
        zx = _Percent(W - 2 * m1, H);
        zy = _Percent((H - 2 * m2) / 2, W);
      }
      break;
    case QV_LAYOUT_FOURUP:
      zx = _Percent((W - 2 * m2) / 2, W);
      zy = _Percent((H - 2 * m1) / 2, H);
      break;
    default: break;
  }
  LONG z = _Smaller(zx, zy);
  if (z < 1) z = 1;
  page.lZoomX = page.lZoomY = z;
  lay.ulKind = block->wKind;
  lay.ulOrder = block->wOrder;
  lay.ulDirection = block->wDirection;
  lay.ulPageCounter = 0;
  return TRUE;
}

BOOL LocResetPDEV(PDEV*, PDEV*) { return TRUE; }
