// The Graphics page of the document sheet: how images are halftoned (none, the system's
// halftoning, or the printer's Enh.HQ mode with its smoothness and lightness), the colour
// adjustment dialog, high-speed graphics output and printer halftoning.
#include "settings/devmode.h"
#include "ui/uidata.h"

namespace {

// Dialog control ids of this page; the two-choice and three-choice radio layouts each have their
// own Halftoning, Adjust and Enh.HQ ids, and None exists only in the three-choice layout.
constexpr int kDefault = 10000, kHalf2 = 10800, kAdjust2 = 10801, kEnh2 = 10802, kEnhGroup = 10803,
              kSample = 10804, kSmooth = 10805, kSharp = 10806, kSmoothTrack = 10807, kLight = 10808, kDark = 10809,
              kDarkTrack = 10810, kPath = 10811, kPrinterHT = 10812, kNone3 = 10813, kHalf3 = 10814, kEnh3 = 10815,
              kAdjust3 = 10816;
// Bits of the private graphics flag word; kRaster is read here but never set or cleared by this
// page.
constexpr WORD kRaster = 0x0002, kEnhHQ = 0x0020, kHighSpeed = 0x0040, kPrinterHalftone = 0x0200, kNoHT = 0x0800;
// The bits of the first private flag word this page sets.
constexpr WORD kOwnBits = kEnhHQ | kHighSpeed | kPrinterHalftone | kNoHT;

PrivateDevmode* _Priv(UiData* ui) { return QVPrivate(ui->pDevmode); }
WORD _Flags(UiData* ui) { return _Priv(ui)->wGraphicsFlags; }
// A model halftone capability of 6 or more offers Enh.HQ and, with it, the smoothness and
// lightness controls, the high-speed check and the Default button.
BOOL _HasEnh(const UiData* ui) { return ui->pModel->wHalftoneCap >= 6; }
BOOL _ThreeChoice(const UiData* ui) { return (ui->pModel->wFlags80 & 2) != 0; }

// 0 None, 1 Halftoning, 2 Enh.HQ.
int _Choice(UiData* ui) {
  WORD f = _Flags(ui);
  if (f & kEnhHQ) return 2;
  return (f & kNoHT) ? 0 : 1;
}

void _EnhGroup(HWND dlg, BOOL on) {
  QVEnableControls(dlg, {kEnhGroup, kSample, kSmooth, kSharp, kSmoothTrack, kLight, kDark, kDarkTrack}, on);
}

void _CheckChoice(HWND dlg, UiData* ui) {
  int c = _Choice(ui);
  if (_ThreeChoice(ui)) {
    QVCheck(dlg, kNone3, c == 0);
    QVCheck(dlg, kHalf3, c == 1);
    QVCheck(dlg, kEnh3, c == 2);
  } else {
    // The two-choice layout has no None button, so choice 0 shows as Halftoning checked.
    QVCheck(dlg, kHalf2, c != 2);
    QVCheck(dlg, kEnh2, c == 2);
  }
}

// Destroys the radio layout the model does not use, so later enable and check calls on those ids
// find no window and do nothing; the two bitmaps are cached in hbmSlot[10] and hbmSlot[11] and
// loaded only while the slot is empty.
void InitializeHtTmxRadio(HWND dlg, UiData* ui) {
  const BOOL three = _ThreeChoice(ui);
  if (three) QVDestroyControls(dlg, {kHalf2, kAdjust2, kEnh2});
  else QVDestroyControls(dlg, {kNone3, kHalf3, kAdjust3, kEnh3});
  HBITMAP& half = ui->hbmSlot[10];
  HBITMAP& enh = ui->hbmSlot[11];
  if (!half) half = LoadBitmapW(hModule, MAKEINTRESOURCEW(30011));
  if (half) SendDlgItemMessageW(dlg, three ? kHalf3 : kHalf2, BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)half);
  if (!_HasEnh(ui)) {
    QVDestroyControls(dlg, {kEnh2, kEnh3, kDefault});
  } else {
    if (!enh) enh = LoadBitmapW(hModule, MAKEINTRESOURCEW(30012));
    if (enh) SendDlgItemMessageW(dlg, three ? kEnh3 : kEnh2, BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)enh);
  }
  _CheckChoice(dlg, ui);
  // The colour adjustment button is meant only for system halftoning (choice 1).
  QVEnableControls(dlg, {kAdjust2, kAdjust3}, _Choice(ui) == 1);
}

void InitializeNonTmxCheck(HWND dlg, UiData* ui) {
  // The printer halftoning check is hidden for models without flag 0x0400; when shown, it is
  // enabled only while neither kEnhHQ nor kNoHT is set, that is for choice 1.
  if (!(ui->pModel->wFlags78 & 0x0400)) {
    QVDlgDispWindow(dlg, kPrinterHT, FALSE);
    return;
  }
  QVDlgDispWindow(dlg, kPrinterHT, TRUE);
  QVCheck(dlg, kPrinterHT, (_Flags(ui) & kPrinterHalftone) != 0);
  EnableWindow(GetDlgItem(dlg, kPrinterHT), !(_Flags(ui) & (kEnhHQ | kNoHT)));
}

void GraphicModeCheck(HWND dlg, UiData* ui) {
  const WORD f = _Flags(ui);
  // Raster mode disables every halftoning choice, the Default button and the Enh.HQ group; outside
  // raster mode the group follows kEnhHQ.
  if (f & kRaster) {
    _EnhGroup(dlg, FALSE);
    QVEnableControls(dlg, {kHalf2, kEnh2, kHalf3, kEnh3, kNone3, kDefault}, FALSE);
  } else {
    _EnhGroup(dlg, (f & kEnhHQ) != 0);
    QVEnableControls(dlg, {kHalf2, kEnh2, kHalf3, kEnh3, kNone3, kDefault}, TRUE);
  }
  QVEnableControls(dlg, {kAdjust2, kAdjust3}, !(f & (kEnhHQ | kNoHT)));
  EnableWindow(GetDlgItem(dlg, kPrinterHT), !(f & (kRaster | kEnhHQ | kNoHT)));
}

// Holds v within lo..hi, e.g. _Clamp(0, 1, 4) gives 1 and _Clamp(9, 1, 5) gives 5.
WORD _Clamp(WORD v, WORD lo, WORD hi) { return v < lo ? lo : v > hi ? hi : v; }

void SetupTmxSettingTrackbar(HWND dlg, UiData* ui) {
  if (!_HasEnh(ui)) {
    QVDestroyControls(dlg, {kEnhGroup, kSample, kSmooth, kSharp, kSmoothTrack, kLight, kDark, kDarkTrack});
    return;
  }
  const PrivateDevmode* p = _Priv(ui);
  // The smoothness bar runs backwards from the stored value: position = 5 - smoothness, so a
  // stored 1 sits at position 4 and a stored 4 at position 1; out-of-range stored values are
  // clamped for display only.
  SendDlgItemMessageW(dlg, kSmoothTrack, TBM_SETRANGE, FALSE, MAKELPARAM(1, 4));
  SendDlgItemMessageW(dlg, kSmoothTrack, TBM_SETPAGESIZE, 0, 1);
  SendDlgItemMessageW(dlg, kSmoothTrack, TBM_SETPOS, TRUE, 5 - _Clamp(p->wEnhSmooth, 1, 4));
  SendDlgItemMessageW(dlg, kDarkTrack, TBM_SETRANGE, FALSE, MAKELPARAM(1, 5));
  SendDlgItemMessageW(dlg, kDarkTrack, TBM_SETPAGESIZE, 0, 1);
  SendDlgItemMessageW(dlg, kDarkTrack, TBM_SETPOS, TRUE, _Clamp(p->wEnhDark, 1, 5));
  SendDlgItemMessageW(dlg, kSample, LB_SETCURSEL, 0, 0);
  _EnhGroup(dlg, (_Flags(ui) & kEnhHQ) != 0);
}

// The high-speed check exists only with Enh.HQ support and is disabled in raster mode.
void InitializePathCheck(HWND dlg, UiData* ui) {
  if (!_HasEnh(ui)) {
    QVDestroyControls(dlg, {kPath});
    return;
  }
  QVCheck(dlg, kPath, (_Flags(ui) & kHighSpeed) != 0);
  EnableWindow(GetDlgItem(dlg, kPath), !(_Flags(ui) & kRaster));
}

void MakeDitherSample(HWND dlg, UiData* ui) {
  if (!GetDlgItem(dlg, kSample)) return;
  // The image list is built once per UiData and kept in himlDither: 21 pictures of 128 by 128,
  // resources 30013 onwards for the 20 smoothness and lightness samples and 30142 for None, all
  // sharing one mask bitmap.
  if (!ui->himlDither) {
    HIMAGELIST list = ImageList_Create(128, 128, ILC_COLOR4 | ILC_MASK, 21, 0);
    if (list) {
      ImageList_SetBkColor(list, GetSysColor(COLOR_WINDOW));
      HBITMAP mask = LoadBitmapW(hModule, MAKEINTRESOURCEW(30033));
      for (WORD i = 0; i <= 20; ++i) {
        HBITMAP b = LoadBitmapW(hModule, MAKEINTRESOURCEW(i < 20 ? 30013 + i : 30142));
        // A bitmap that fails to load is skipped, so the pictures after it take lower indices.
        if (!b) continue;
        ImageList_Add(list, b, mask);
        DeleteObject(b);
      }
      if (mask) DeleteObject(mask);
      ui->himlDither = list;
    }
  }
  // The sample list box gets one empty item, selected, so it has an item to draw.
  SendDlgItemMessageW(dlg, kSample, LB_ADDSTRING, 0, (LPARAM)u"");
  SendDlgItemMessageW(dlg, kSample, LB_SETCURSEL, 0, 0);
}

// The picture of the dither sample: 20 for None, else the smoothness row and lightness column.
int _SampleIndex(UiData* ui) {
  const PrivateDevmode* p = _Priv(ui);
  if (_Choice(ui) == 0) return 20;
  // Rows of five by smoothness, columns by lightness: smoothness 1 and lightness 1 give 1*5+1-6 =
  // 0, smoothness 4 and lightness 5 give 20+5-6 = 19.
  return _Clamp(p->wEnhSmooth, 1, 4) * 5 + _Clamp(p->wEnhDark, 1, 5) - 6;
}

void DrawDitherSample(const DRAWITEMSTRUCT* d, UiData* ui) {
  if (!ui->himlDither) return;
  RECT r{};
  GetClientRect(d->hwndItem, &r);
  // Centres the 128 by 128 picture in the control's client area; a 160 by 140 client puts it at
  // (16, 6).
  ImageList_Draw(ui->himlDither, _SampleIndex(ui), d->hDC, (r.right - 128) / 2, (r.bottom - 128) / 2, ILD_NORMAL);
}

// Redraws the dither sample, then the preview that the one-argument call targets.
void _Reselect(HWND dlg) {
  QVRedrawPreview(dlg, kSample);
  QVRedrawPreview(dlg);
}

void _SetUp(HWND dlg, UiData* ui) {
  // The radio set-up runs first because it destroys the controls the model lacks; the later steps
  // then skip them.
  InitializeHtTmxRadio(dlg, ui);
  InitializeNonTmxCheck(dlg, ui);
  GraphicModeCheck(dlg, ui);
  SetupTmxSettingTrackbar(dlg, ui);
  InitializePathCheck(dlg, ui);
}

void OnHtTmxRadioCheckClick(HWND dlg, UiData* ui, int id) {
  // Any id other than None or a Halftoning button is taken as an Enh.HQ button; the flag word is
  // rewritten only when the choice changes, clearing both bits and then setting at most one.
  const int choice = (id == kNone3) ? 0 : (id == kHalf2 || id == kHalf3) ? 1 : 2;
  if (choice != _Choice(ui)) {
    WORD& f = _Priv(ui)->wGraphicsFlags;
    f &= (WORD)~(kEnhHQ | kNoHT);
    if (choice == 0) f |= kNoHT;
    if (choice == 2) f |= kEnhHQ;
  }
  _EnhGroup(dlg, choice == 2);
  QVEnableControls(dlg, {kAdjust2, kAdjust3, kPrinterHT}, choice == 1);
  _CheckChoice(dlg, ui);
  _Reselect(dlg);
}

void OnTmxSettingTrackbarScroll(HWND dlg, UiData* ui) {
  PrivateDevmode* p = _Priv(ui);
  LRESULT s = SendDlgItemMessageW(dlg, kSmoothTrack, TBM_GETPOS, 0, 0);
  LRESULT l = SendDlgItemMessageW(dlg, kDarkTrack, TBM_GETPOS, 0, 0);
  // Undoes the inversion of the smoothness bar: position 1 stores 4, position 4 stores 1.
  p->wEnhSmooth = (WORD)(5 - _Clamp((WORD)s, 1, 4));
  p->wEnhDark = _Clamp((WORD)l, 1, 5);
  QVRedrawPreview(dlg, kSample);
}

void OnColorAdjustBtnPushed(HWND dlg, UiData* ui) {
  (void)dlg;
  WCHAR title[33] = {};
  // The model name is widened byte by byte to at most 32 characters; the zero-initialised array
  // keeps it terminated.
  for (int i = 0; i < 32 && ui->pModel->szName[i]; ++i) title[i] = (WCHAR)(BYTE)ui->pModel->szName[i];
  vDoColorAdjUI(title, &_Priv(ui)->ca, FALSE, ui->bMayModify);
}

// The model's default devmode is built in a local buffer; when that fails nothing changes.
void OnGraphicsDefaultBtnPushed(HWND dlg, UiData* ui) {
  BYTE buf[QV_DEVMODE_SIZE];
  DEVMODEW* def = (DEVMODEW*)buf;
  if (!QVLoadModelDevmode(ui, def)) return;
  PrivateDevmode* p = _Priv(ui);
  const PrivateDevmode* d = QVPrivate(def);
  // Only this page's settings return to the model's; raster mode, compression, zoom and
  // caching belong to other pages.
  p->wGraphicsFlags = (WORD)((p->wGraphicsFlags & ~kOwnBits) | (d->wGraphicsFlags & kOwnBits));
  // The colour adjustment record is not part of the reset; only the own flag bits and the two
  // Enh.HQ values are copied.
  p->wEnhSmooth = d->wEnhSmooth;
  p->wEnhDark = d->wEnhDark;
  _SetUp(dlg, ui);
  _Reselect(dlg);
}

}  // namespace

INT_PTR CALLBACK fnGraphicsPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_MEASUREITEM is answered before the page data is looked up.
  if (msg == WM_MEASUREITEM) return QVMeasureOwnerList(dlg, lp);
  if (msg == WM_INITDIALOG) {
    UiData* ui = QVPageInit(dlg, lp);
    if (!ui) return FALSE;
    InitCommonControls();
    _SetUp(dlg, ui);
    MakeDitherSample(dlg, ui);
    QVStartPreview(dlg, ui);
    // The page has just been built from current data, so its pending refresh request and document
    // page bit 8 are cleared.
    ui->dwDocPageBits &= ~8u;
    ui->wDocRefresh &= (WORD)~QV_DOCREF_GRAPHICS;
    vHelpInit();
    return TRUE;
  }
  UiData* ui = QVPageData(dlg);
  if (!ui) return FALSE;
  INT_PTR r = 0;
  // Messages the common page handler takes return its result without reaching the switch below.
  if (QVPageCommon(dlg, msg, wp, lp, GraphHelpIDs, QV_PAGE_GRAPHICS, &r)) return r;
  switch (msg) {
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT* d = (const DRAWITEMSTRUCT*)lp;
      if (!d || d->CtlID != kSample) return FALSE;
      DrawDitherSample(d, ui);
      return TRUE;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
      HWND from = (HWND)lp;
      // Scroll messages from any control other than the two bars are left unhandled.
      if (from != GetDlgItem(dlg, kSmoothTrack) && from != GetDlgItem(dlg, kDarkTrack)) return FALSE;
      OnTmxSettingTrackbarScroll(dlg, ui);
      return TRUE;
    }
    case WM_NOTIFY: {
      const NMHDR* n = (const NMHDR*)lp;
      if (n->code == PSN_SETACTIVE) {
        // Another page may have asked for a refresh; only the high-speed check is rebuilt then,
        // while the radios and enabled states are re-read from the flag word on every activation.
        if (ui->wDocRefresh & QV_DOCREF_GRAPHICS) {
          ui->wDocRefresh &= (WORD)~QV_DOCREF_GRAPHICS;
          InitializePathCheck(dlg, ui);
        }
        _CheckChoice(dlg, ui);
        GraphicModeCheck(dlg, ui);
        ui->dwOverlayConfirmed = 0;
        _Reselect(dlg);
        return TRUE;
      }
      if (n->code == PSN_APPLY) {
        vHelpDone(dlg);
        QVPageApplied(dlg, ui, QV_PAGE_GRAPHICS);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      // Only button clicks are handled; other notifications return FALSE.
      if (code != BN_CLICKED) return FALSE;
      if (id == kDefault) OnGraphicsDefaultBtnPushed(dlg, ui);
      else if (id == kHalf2 || id == kEnh2 || id == kNone3 || id == kHalf3 || id == kEnh3)
        OnHtTmxRadioCheckClick(dlg, ui, id);
      else if (id == kAdjust2 || id == kAdjust3) OnColorAdjustBtnPushed(dlg, ui);
      else if (id == kPath) _Priv(ui)->wGraphicsFlags ^= kHighSpeed;
      else if (id == kPrinterHT) {
        // The printer halftoning bit follows the check box's state, whereas the high-speed bit
        // above is flipped on each click without reading its box.
        WORD& f = _Priv(ui)->wGraphicsFlags;
        f = IsDlgButtonChecked(dlg, kPrinterHT) == BST_CHECKED ? (WORD)(f | kPrinterHalftone)
                                                               : (WORD)(f & ~kPrinterHalftone);
      } else return FALSE;
      return TRUE;
    }
  }
  return FALSE;
}
