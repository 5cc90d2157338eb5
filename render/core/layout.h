// The page layout of a device: duplex, binding, rotation and pages per sheet.
#pragma once
#include "platform/winnt.h"
#include "settings/settings.h"

struct PDEV;

enum : ULONG {
  QV_LAYOUT_DUPLEX = 0x1,
  QV_LAYOUT_ROTATE = 0x2,
  QV_LAYOUT_BACKSTART = 0x4,
  QV_LAYOUT_OVERLAY_A = 0x8,    // overlay on, model word 76 bit 6
  QV_LAYOUT_OVERLAY_B = 0x10,   // overlay on, model word 76 bits 4 and 7
  QV_LAYOUT_ON = 0x20,
};
enum : ULONG { QV_LAYOUT_TWOUP = 1, QV_LAYOUT_BINDING = 2, QV_LAYOUT_FOURUP = 3 };

struct LayoutState {
  ULONG ulFlags;
  ULONG ulBinding;         // 0 left, 1 top, 2 right
  LONG lFrontMargin;       // 0.1 mm
  LONG lBackMargin;
  ULONG ulKind;            // QV_LAYOUT_TWOUP, _BINDING or _FOURUP (layout on only)
  ULONG ulOrder;
  ULONG ulDirection;
  ULONG ulPageCounter;     // logical pages started in the job
};

BOOL QVLocSetPDevice(HANDLE printer, PDEV* pdev, const ModelRecord* model, const DeviceProperty* property,
                     const DuplexLayoutBlock* block, const FormBase* forms, const PaperResource* paper);
BOOL LocResetPDEV(PDEV* oldPdev, PDEV* newPdev);
