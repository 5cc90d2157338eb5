// The Font page of the document sheet: TrueType text as bitmaps or through substitution, the
// glyph cache in the printer, and the read-only view of the substitution table.
#include "settings/devmode.h"
#include "ui/uidata.h"

namespace {

// Drives the document sheet's Font page, whose every setting lives in the private part of the
// sheet's working device mode rather than in the controls. _SetUp copies TrueType handling, glyph
// caching, the Mincho bit and the baseline bit into the controls, both at WM_INITDIALOG and on
// PSN_SETACTIVE when the font refresh bit is set. The click handlers change the device mode fields
// at once. While the raster bit of wGraphicsFlags is set, the font controls and the default button
// are disabled.
constexpr int kDefault = 10000, kGroup = 10900, kBitmap = 10901, kSubst = 10902, kShowTable = 10903,
              kCaching = 10904, kMincho = 10905, kBaseline = 10906;
// These are bits of wGraphicsFlags. The page reads the raster bit but never sets it; it toggles
// the Mincho and cache bits.
constexpr WORD kRasterBit = 0x0002, kMinchoBit = 0x0004, kCacheBit = 0x0080;

PrivateDevmode* _Priv(UiData* ui) { return QVPrivate(ui->pDevmode); }
BOOL _Raster(UiData* ui) { return (_Priv(ui)->wGraphicsFlags & kRasterBit) != 0; }

// Loads bitmap resources 30009 and 30010 into slots 8 and 9 of the record and sets them on the
// bitmap and substitution buttons. A filled slot is reused on later inits, and FreeUiData deletes
// the bitmaps.
void _LoadPictures(HWND dlg, UiData* ui) {
  for (int i = 0; i < 2; ++i) {
    HBITMAP& slot = ui->hbmSlot[8 + i];
    if (!slot) slot = LoadBitmapW(hModule, MAKEINTRESOURCEW(30009 + i));
    if (slot) SendDlgItemMessageW(dlg, i ? kSubst : kBitmap, BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)slot);
  }
}

// wTTHandling is 0 for bitmaps and 2 for substitution, and any other value leaves both radios
// unchecked. The table button needs only a value other than 0, so an unknown value still enables
// it.
void InitializeFontSubsRadio(HWND dlg, UiData* ui) {
  WORD handling = _Priv(ui)->wTTHandling;
  QVCheck(dlg, kBitmap, handling == 0);
  QVCheck(dlg, kSubst, handling == 2);
  QVEnableControls(dlg, {kGroup, kBitmap, kSubst}, !_Raster(ui));
  EnableWindow(GetDlgItem(dlg, kShowTable), !_Raster(ui) && handling != 0);
}

void InitializeFontCachingCheck(HWND dlg, UiData* ui) {
  QVCheck(dlg, kCaching, (_Priv(ui)->wGraphicsFlags & kCacheBit) != 0);
  EnableWindow(GetDlgItem(dlg, kCaching), !_Raster(ui));
}

void InitializeBmFontCheck(HWND dlg, UiData* ui) {
  // The Mincho box exists only for models with bit 0x0004 of word 76 under language support;
  // otherwise it is destroyed. That is why the default handler guards its QVCheck with the same
  // test.
  if (!((ui->pModel->wFlags76 & 0x0004) && ui->bLangSupport)) {
    QVDestroyControls(dlg, {kMincho});
    return;
  }
  QVDlgDispWindow(dlg, kMincho, TRUE);
  QVCheck(dlg, kMincho, (_Priv(ui)->wGraphicsFlags & kMinchoBit) != 0);
  EnableWindow(GetDlgItem(dlg, kMincho), !_Raster(ui));
}

void InitializeBaseLineCheck(HWND dlg, UiData* ui) {
  // The baseline box exists only with language support and is destroyed otherwise, matching the
  // guard in the default handler.
  if (!ui->bLangSupport) {
    QVDestroyControls(dlg, {kBaseline});
    return;
  }
  QVDlgDispWindow(dlg, kBaseline, TRUE);
  QVCheck(dlg, kBaseline, (_Priv(ui)->wLayoutFlags & 1) != 0);
  EnableWindow(GetDlgItem(dlg, kBaseline), !_Raster(ui));
}

void _SetUp(HWND dlg, UiData* ui) {
  InitializeFontSubsRadio(dlg, ui);
  InitializeFontCachingCheck(dlg, ui);
  InitializeBmFontCheck(dlg, ui);
  InitializeBaseLineCheck(dlg, ui);
  // The default button follows the raster state like the rest, so defaults cannot be pushed while
  // the controls are locked.
  EnableWindow(GetDlgItem(dlg, kDefault), !_Raster(ui));
}

void OnFontSubsRadioCheckClick(HWND dlg, UiData* ui, int id) {
  PrivateDevmode* p = _Priv(ui);
  // Only a switch between 0 and 2 changes the field. A stored value that is neither stays as it
  // is, which leaves both radios unchecked and the table button disabled.
  if (id == kSubst && p->wTTHandling == 0) p->wTTHandling = 2;
  else if (id == kBitmap && p->wTTHandling == 2) p->wTTHandling = 0;
  EnableWindow(GetDlgItem(dlg, kShowTable), p->wTTHandling == 2);
  QVCheck(dlg, kBitmap, p->wTTHandling == 0);
  QVCheck(dlg, kSubst, p->wTTHandling == 2);
}

void OnFontCachingCheckClick(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  // The cache bit is toggled first. When caching ends up on while duplex kind is 2, the user is
  // warned and duplex kind is set to 1, so this page never leaves both in place.
  p->wGraphicsFlags ^= kCacheBit;
  if ((p->wGraphicsFlags & kCacheBit) && p->duplex.wKind == 2) {
    QVWarn(dlg, ui, 9000, 9022);
    p->duplex.wKind = 1;
  }
  QVRedrawPreview(dlg);
}

void OnFontDefaultBtnPushed(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  // Restores substitution, caching on, Mincho off and baseline on. The optional boxes are touched
  // only under the tests that decided whether they exist. The preview is not redrawn here.
  p->wTTHandling = 2;
  EnableWindow(GetDlgItem(dlg, kShowTable), TRUE);
  QVCheck(dlg, kBitmap, FALSE);
  QVCheck(dlg, kSubst, TRUE);
  p->wGraphicsFlags |= kCacheBit;
  QVCheck(dlg, kCaching, TRUE);
  if ((ui->pModel->wFlags76 & 0x0004) && ui->bLangSupport) {
    p->wGraphicsFlags &= (WORD)~kMinchoBit;
    QVCheck(dlg, kMincho, FALSE);
  }
  if (ui->bLangSupport) {
    p->wLayoutFlags |= 1;
    QVCheck(dlg, kBaseline, TRUE);
  }
}

}  // namespace

// WM_INITDIALOG binds the record through QVPageInit and builds the controls. Every later message
// first goes to QVPageCommon, which takes help, the shared drawn control and the about button, and
// only the rest is handled below.
INT_PTR CALLBACK fnFontPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MEASUREITEM) return QVMeasureOwnerList(dlg, lp);
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    InitCommonControls();
    _LoadPictures(dlg, ui);
    _SetUp(dlg, ui);
    QVStartPreview(dlg, ui);
    // Clearing bit 4, the Font page's applied bit, holds back the document sheet's device mode
    // until PSN_APPLY sets the bit again through QVPageApplied.
    ui->dwDocPageBits &= ~4u;
    ui->wDocRefresh &= (WORD)~QV_DOCREF_FONT;
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  INT_PTR r = 0;
  if (QVPageCommon(dlg, msg, wp, lp, FontHelpIDs, QV_PAGE_FONT, &r)) return r;
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (n->code == PSN_SETACTIVE) {
        // When the font refresh bit has been set, the controls are read again from the device mode
        // before the page shows, and the bit is cleared so this happens once.
        if (ui->wDocRefresh & QV_DOCREF_FONT) {
          _SetUp(dlg, ui);
          ui->wDocRefresh &= (WORD)~QV_DOCREF_FONT;
        }
        ui->dwOverlayConfirmed = 0;
        QVRedrawPreview(dlg);
        return TRUE;
      }
      if (n->code == PSN_APPLY) {
        vHelpDone(dlg);
        QVPageApplied(dlg, ui, QV_PAGE_FONT);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      // Each button acts on the device mode at once. Any other command returns FALSE so the dialog
      // manager handles it.
      if (id == kDefault && code == BN_CLICKED) OnFontDefaultBtnPushed(dlg, ui);
      else if (id == kShowTable && code == BN_CLICKED)
        QVDialogBoxParam(hModule, 1110, dlg, fnShowSubstDialog, (LPARAM)ui);
      else if ((id == kBitmap || id == kSubst) && code == BN_CLICKED) OnFontSubsRadioCheckClick(dlg, ui, id);
      else if (id == kCaching && code == BN_CLICKED) OnFontCachingCheckClick(dlg, ui);
      else if (id == kMincho && code == BN_CLICKED) _Priv(ui)->wGraphicsFlags ^= kMinchoBit;
      else if (id == kBaseline && code == BN_CLICKED) _Priv(ui)->wLayoutFlags ^= 1;
      else return FALSE;
      return TRUE;
    }
  }
  return FALSE;
}
