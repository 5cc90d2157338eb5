// The page layout of a device: duplex, binding, rotation and pages per sheet.
#pragma once
#include "platform/winnt.h"
#include "render/core/channel.h"
#include "settings/settings.h"

struct PDEV;
struct PageSettings;
struct FontSelectState;
struct TTCache;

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

// Numbered job-language items (QVLocSendKMC).
enum : UINT {
  KMC_ITEM_IN = 1, KMC_ITEM_SP = 2, KMC_ITEM_SEL = 3, KMC_ITEM_SET = 4, KMC_ITEM_ENT = 5,
  KMC_ITEM_STARTJOB = 6, KMC_ITEM_ENDJOB = 7, KMC_ITEM_LANG = 8, KMC_ITEM_JOBID = 9, KMC_ITEM_LF = 10,
  KMC_ITEM_PU = 11, KMC_ITEM_PS = 12, KMC_ITEM_ZO_OFF = 13, KMC_ITEM_ZO_80 = 14,
  KMC_ITEM_RS_FN = 16, KMC_ITEM_RS_QK = 17, KMC_ITEM_EC_ON = 18,
  KMC_ITEM_SZ_ON = 19, KMC_ITEM_SZ_OFF = 20, KMC_ITEM_ZH_ON = 21, KMC_ITEM_ZH_OFF = 22,
  KMC_ITEM_SN_ON = 23, KMC_ITEM_SN_OFF = 24, KMC_ITEM_PK_NM = 25, KMC_ITEM_PK_TH = 26, KMC_ITEM_PK_TN = 27,
  KMC_ITEM_PK_TR = 28, KMC_ITEM_PK_TI = 29, KMC_ITEM_PK_LH = 30, KMC_ITEM_DL = 31, KMC_ITEM_MF_ON = 32,
  KMC_ITEM_WIDEA4_ON = 33, KMC_ITEM_OU_FD = 34, KMC_ITEM_OU_FU = 35, KMC_ITEM_OU_MB = 36, KMC_ITEM_OU_ST = 37,
  KMC_ITEM_OS_ON = 39, KMC_ITEM_OS_OFF = 40, KMC_ITEM_FORM_ON = 41, KMC_ITEM_FORM_OFF = 42,
  KMC_ITEM_SL_YES = 43, KMC_ITEM_SL_NO = 44, KMC_ITEM_QT = 45, KMC_ITEM_TMXMODE_ON = 46,
  KMC_ITEM_TMXMODE_OFF = 47,
};

// Writes one job-language item. Items 9, 11 and 12 append the text; 31, 41 and 45 the number;
// item 36 sends the mailbox records with the property's mailbox in the number's low word and
// the device mode's in its high word. Any other item writes nothing.
void QVLocSendKMC(POutputChannel channel, UINT item, const CHAR* text = nullptr, ULONG number = 0);
// The duplex, binding-edge and offset items of the SET line.
BOOL QVLocSendItemOfSET(const LayoutState* layout, const PageSettings* page, POutputChannel channel);
// The page-language commands of the page stages 1 to 5 (5: the page end).
BOOL QVLocSendGSCommand(LayoutState* layout, const PageSettings* page, POutputChannel channel, UINT stage);
// The copies command and the form feed of a complete sheet, then the page-end record.
void QVLocSendSheetEnd(const PageSettings* page, POutputChannel channel);
BOOL GetPageOrient(const LayoutState* layout, const PageSettings* page, LONG* code);
BOOL GetPageOrg(const LayoutState* layout, const PageSettings* page, POutputChannel channel, LONG* x, LONG* y);
// 1 when the logical page just ended completes a sheet of the layout.
BOOL QVLocSheetComplete(const LayoutState* layout);
// The printer-state groups a later page forgets.
ULONG QVLocGetRestartInitializer(const LayoutState* layout);
void QVLocTermJob(const LayoutState* layout, POutputChannel channel);
// Empties the TrueType cache at a page end in binding mode, dropping its glyphs in the printer
// too (before the page's end record, so that the drops travel with the captured page); a bank
// that cannot be built drops the cache and switches it off.
void QVLocResetFontCache(const LayoutState* layout, FontSelectState* font, TTCache* cache, POutputChannel channel);
void LocSetupUmPd(const LayoutState* layout, POutputChannel channel);
void LocPageSetup(LayoutState* layout);
void LocCleanUp(LayoutState* layout, POutputChannel channel, BOOL reset);
void LocEndDoc(LayoutState* layout, const PageSettings* page, POutputChannel channel);
void _OutputOffset(POutputChannel channel, const CHAR* integerFormat, const CHAR* decimalFormat, LONG minimum,
                   LONG maximum, LONG step, LONG value);

// The in-band records to the spool side: alone between two flushes.
BOOL SendCommandToUmPd(POutputChannel channel, DWORD group, DWORD code);
BOOL SendCommandToUmPdMemory(POutputChannel channel, DWORD group, DWORD code, const void* payload, DWORD length);
