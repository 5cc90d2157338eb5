// The Option page of the document sheet: the graphic mode (standard vector output or raster)
// and bitmap compression, the optional equipment recorded in the property record (shown, not
// edited), and the Multibin Mode Settings dialog.
#include <cstring>

#include "settings/devmode.h"
#include "settings/resource.h"
#include "ui/uidata.h"

namespace {

constexpr int kPreview = 10003, kDefault = 10000, kMode = 11001, kCompress = 11002, kMemLabel = 11004,
              kMemory = 11005, kKB = 11006, kFontCards = 11008, kSourceLabel = 11009, kSources = 11010,
              kTrayLabel = 11011, kTrays = 11012, kDuplexUnit = 11013, kMultibin = 11014, kMB = 11015;
// Bit 0 of wGraphicsFlags drives the compression check box; bit 1 selects raster output, which is
// entry 1 of the mode combo.
constexpr WORD kCompressBit = 0x0001, kRasterBit = 0x0002;

PrivateDevmode* _Priv(UiData* ui) { return QVPrivate(ui->pDevmode); }

void _AddString(HWND dlg, int list, const UiData* ui, UINT id) {
  WCHAR text[161] = {};
  // A zero id, or a string that fails to load, adds no line, so a list can hold fewer lines than
  // the items counted for it.
  if (!id || QVLoadString(hModule, id, text, 160, !ui->bLangSupport) <= 0) return;
  SendDlgItemMessageW(dlg, list, LB_ADDSTRING, 0, (LPARAM)text);
}

void MakeBitimageCombo(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kMode, CB_RESETCONTENT, 0, 0);
  // The order matters: string 1051 becomes entry 0 (vector) and 1050 becomes entry 1 (raster),
  // matching the selection set from the raster bit below.
  for (UINT id : {1051u, 1050u}) {
    WCHAR text[161] = {};
    QVLoadString(hModule, id, text, 160, !ui->bLangSupport);
    SendDlgItemMessageW(dlg, kMode, CB_ADDSTRING, 0, (LPARAM)text);
  }
  SendDlgItemMessageW(dlg, kMode, CB_SETCURSEL, (_Priv(ui)->wGraphicsFlags & kRasterBit) ? 1 : 0, 0);
}

void InitializeCompressionCheck(HWND dlg, UiData* ui) {
  QVCheck(dlg, kCompress, (_Priv(ui)->wGraphicsFlags & kCompressBit) != 0);
}

void DisplayMemorySize(HWND dlg, UiData* ui) {
  DWORD kb = ui->pDeviceProperty->dwMemory;
  // Model flag 0x2000 shows the size in megabytes; the division truncates, so 1536 KB shows as 1
  // next to the MB label.
  BOOL mb = (ui->pModel->wFlags78 & 0x2000) != 0;
  QVDlgDispWindow(dlg, kMB, mb);
  QVDlgDispWindow(dlg, kKB, !mb);
  WCHAR text[16];
  wsprintfW(text, u"%d", (int)(mb ? kb / 1024 : kb));
  SetDlgItemTextW(dlg, kMemory, text);
}

void DisplayOptionFontCard(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kFontCards, LB_RESETCONTENT, 0, 0);
  const DeviceProperty* p = ui->pDeviceProperty;
  const UINT listed = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_FONTCARD);
  // At most five cards are shown. Each card id is looked up in the model's font-card list: entries
  // under 6 bytes or with another first word are skipped, the first match gives the string id, and
  // a card with no match adds no line.
  WORD n = p->wFontCardCount < 5 ? p->wFontCardCount : 5;
  for (WORD i = 0; i < n; ++i)
    for (UINT k = 0; k < listed; ++k) {
      DWORD bytes = 0;
      const void* e = QVModelListEntry(ui->pModel, ui->dwModelSize, MODEL_LIST_FONTCARD, k, &bytes);
      if (!e || bytes < 6 || QVModelEntryWord(e, 0) != p->awFontCards[i]) continue;
      _AddString(dlg, kFontCards, ui, QVModelEntryWord(e, 2));
      break;
    }
  // An empty list gets placeholder string 1002, and the list is disabled because it only displays
  // the property record.
  if (n == 0) _AddString(dlg, kFontCards, ui, 1002);
  EnableWindow(GetDlgItem(dlg, kFontCards), FALSE);
}

void DisplayOptionSource(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kSources, LB_RESETCONTENT, 0, 0);
  const DeviceProperty* p = ui->pDeviceProperty;
  // When the model has an option source unit list, the unit count and unit ids replace the
  // per-source ones; either way at most five lines are shown.
  const BOOL units = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTSOURCEUNIT) != 0;
  WORD n = units ? p->wOptSourceUnitCount : p->wOptSourceCount;
  if (n > 5) n = 5;
  for (WORD i = 0; i < n; ++i)
    _AddString(dlg, kSources, ui,
               units ? TrayIdToNamestringIdExt(ui->pModel, ui->dwModelSize, p->awOptSourceUnits[i])
                     : TrayIdToNamestringId(ui->pModel, ui->dwModelSize, p->awOptSources[i]));
  if (n == 0) _AddString(dlg, kSources, ui, 1003);
  EnableWindow(GetDlgItem(dlg, kSources), FALSE);
}

void DisplayOptionOutputTray(HWND dlg, UiData* ui) {
  // A model without an optional tray list loses both controls instead of showing an empty list; up
  // to ten trays are listed otherwise.
  if (QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTTRAY) == 0) {
    QVDestroyControls(dlg, {kTrayLabel, kTrays});
    return;
  }
  SendDlgItemMessageW(dlg, kTrays, LB_RESETCONTENT, 0, 0);
  const DeviceProperty* p = ui->pDeviceProperty;
  const BOOL units = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTOUTPUTUNIT) != 0;
  WORD n = units ? p->wOptUnitCount : p->wOptTrayCount;
  if (n > 10) n = 10;
  for (WORD i = 0; i < n; ++i)
    _AddString(dlg, kTrays, ui,
               units ? QVGetOutputTrayStringIDExt(ui->pModel, ui->dwModelSize, p->awOptUnits[i])
                     : QVGetOutputTrayStringID(ui->pModel, ui->dwModelSize, p->awOptTrays[i]));
  if (n == 0) _AddString(dlg, kTrays, ui, 1015);
  EnableWindow(GetDlgItem(dlg, kTrays), FALSE);
}

void DisplayDuplexUnitStatus(HWND dlg, UiData* ui) {
  // The duplex unit control stays only when bit 0 is set both in the model's duplex word and in
  // the device options.
  if (!((ui->pModel->wDuplexUnit & 1) && (ui->pDeviceProperty->wOptions & 1))) QVDestroyControls(dlg, {kDuplexUnit});
}

void InitializeMultiBinBtn(HWND dlg, UiData* ui) {
  BOOL shown = FALSE;
  // The Multibin button appears only for models with flag bit 0 when one of the first ten optional
  // output units is 7 or 8.
  if (ui->pModel->wFlags78 & 1) {
    const DeviceProperty* p = ui->pDeviceProperty;
    for (WORD i = 0; i < p->wOptUnitCount && i < 10; ++i)
      if (p->awOptUnits[i] == 7 || p->awOptUnits[i] == 8) shown = TRUE;
  }
  QVDlgDispWindow(dlg, kMultibin, shown);
}

// Question 9007 when raster is on without compression; Yes turns compression on.
void _AskCompression(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  // Asks only for raster output without compression; answering No leaves compression off.
  if ((p->wGraphicsFlags & kCompressBit) || !(p->wGraphicsFlags & kRasterBit)) return;
  if (!QVAsk(dlg, ui, 9000, 9007)) return;
  p->wGraphicsFlags |= kCompressBit;
  QVCheck(dlg, kCompress, TRUE);
}

void OnBitimageComboChange(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  ui->wDocRefresh |= 0x57;
  // Choosing raster turns off stamp bit 0x100 and form overlay, clearing bit 2 of the duplex flags
  // too. Each is cleared after its warning; the overlay page disables its controls while raster is
  // set.
  if (SendDlgItemMessageW(dlg, kMode, CB_GETCURSEL, 0, 0) == 1) {
    p->wGraphicsFlags |= kRasterBit;
    if (p->wStampFlags & 0x100) {
      QVWarn(dlg, ui, 9000, 9010);
      p->wStampFlags &= (WORD)~0x100;
    }
    if (p->dwOverlayOn != 0) {
      QVWarn(dlg, ui, 9000, 9044);
      p->dwOverlayOn = 0;
      p->duplex.wFlags &= (WORD)~2;
    }
  } else {
    p->wGraphicsFlags &= (WORD)~kRasterBit;
  }
  // When the resulting device mode is rejected, the user is warned and the combo is rebuilt from
  // the flags as they now stand.
  if (IsPoorDevmode(ui, nullptr)) {
    QVWarn(dlg, ui, 9500, 9503);
    MakeBitimageCombo(dlg, ui);
  }
  _AskCompression(dlg, ui);
  QVRedrawPreview(dlg);
}

void OnCompressionCheckClick(HWND dlg, UiData* ui) {
  // Toggles the flag instead of reading the box, so flag and check must stay in step. Unchecking
  // while raster is on asks again, and Yes re-checks the box.
  _Priv(ui)->wGraphicsFlags ^= kCompressBit;
  _AskCompression(dlg, ui);
}

void OnAdvancedDefaultBtnPushed(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  // Other pages are marked for refresh (0x15) only when raster was on.
  if (p->wGraphicsFlags & kRasterBit) ui->wDocRefresh |= 0x15;
  // Resets to vector output with compression, then lets the model's toning defaults adjust the
  // flags; the check box is re-read afterwards so it shows the final value.
  p->wGraphicsFlags = (WORD)((p->wGraphicsFlags & ~kRasterBit) | kCompressBit);
  SendDlgItemMessageW(dlg, kMode, CB_SETCURSEL, 0, 0);
  ToningDefaultDevmode(ui->pModel->wModelId, &p->wGraphicsFlags, nullptr, nullptr, nullptr, 1);
  InitializeCompressionCheck(dlg, ui);
  QVRedrawPreview(dlg);
  SetFocus(GetDlgItem(dlg, kMode));
}

void OnMultiBinBtnPushed(HWND dlg, UiData* ui) {
  ui->wMultibinMode = 3;
  // wMultibinMode is set to 3 before dialog 1111 opens with the page data as its parameter; the
  // preview is redrawn whatever the dialog returns.
  QVDialogBoxParam(hModule, 1111, dlg, fnMultiBinDialog, (LPARAM)ui);
  QVRedrawPreview(dlg);
}

}  // namespace

INT_PTR CALLBACK fnAdvancedPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MEASUREITEM) return QVMeasureOwnerList(dlg, lp);
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    // Without page data the page stays uninitialised and every later message returns FALSE.
    if (!ui) return FALSE;
    InitCommonControls();
    MakeBitimageCombo(dlg, ui);
    InitializeCompressionCheck(dlg, ui);
    DisplayMemorySize(dlg, ui);
    DisplayOptionFontCard(dlg, ui);
    DisplayOptionSource(dlg, ui);
    DisplayOptionOutputTray(dlg, ui);
    DisplayDuplexUnitStatus(dlg, ui);
    InitializeMultiBinBtn(dlg, ui);
    QVStartPreview(dlg, ui);
    // Page bit 0x10 and the option refresh bit are cleared only after all controls are filled.
    ui->dwDocPageBits &= ~0x10u;
    ui->wDocRefresh &= (WORD)~QV_DOCREF_OPTION;
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  INT_PTR r = 0;
  // Messages common to all pages are handled first, and their result is returned as is.
  if (QVPageCommon(dlg, msg, wp, lp, DevoptHelpIDs, QV_PAGE_ADVANCED, &r)) return r;
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      // On each activation the combo is rebuilt, because other pages may have changed the graphics
      // flags. Resetting dwOverlayConfirmed makes the overlay page ask for confirmation again when
      // it is next left.
      if (n->code == PSN_SETACTIVE) {
        ui->wDocRefresh &= (WORD)~QV_DOCREF_OPTION;
        MakeBitimageCombo(dlg, ui);
        ui->dwOverlayConfirmed = 0;
        QVRedrawPreview(dlg);
        return TRUE;
      }
      if (n->code == PSN_APPLY) {
        vHelpDone(dlg);
        QVPageApplied(dlg, ui, QV_PAGE_ADVANCED);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      if (id == kMode && code == CBN_SELCHANGE) OnBitimageComboChange(dlg, ui);
      else if (id == kCompress && code == BN_CLICKED) OnCompressionCheckClick(dlg, ui);
      else if (id == kMultibin && code == BN_CLICKED) OnMultiBinBtnPushed(dlg, ui);
      else if (id == kDefault && code == BN_CLICKED) OnAdvancedDefaultBtnPushed(dlg, ui);
      else return FALSE;
      return TRUE;
    }
  }
  // Unhandled messages and commands return FALSE, so the default dialog handling applies.
  return FALSE;
}
