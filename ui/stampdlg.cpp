// The Watermark dialog: which stored watermark is used, text or bitmap, the text's device font
// with bold and italic, the bitmap file, density, location, angle, offsets, size and whether
// the watermark lies behind or in front of the page. The record is the working device mode's
// StampMark; OK writes a user record back into the watermark store under its id when the user
// may change the printer (the store's predefined records are never written).
#include <cstdio>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/spooler/spooler.h"
#include "platform/user/commdlg.h"
#include "platform/user/wingdi.h"
#include "settings/bmpread.h"
#include "settings/resource.h"
#include "ui/uidata.h"

namespace {

constexpr int kPreview = 15500, kName = 15502, kType = 15503, kText = 15504, kBitmap = 15505, kFontLabel = 15506,
              kFont = 15507, kDensGroup = 15508, kDensLabel = 15509, kDensity = 15510, kPosLabel = 15511,
              kPosition = 15512, kTextGroup = 15513, kTextLabel = 15514, kTextEdit = 15515, kAngleLabel = 15516,
              kAngleEdit = 15517, kAngleUD = 15518, kBold = 15519, kItalic = 15520, kPreset = 15521, kOffX = 15524,
              kOffY = 15526, kSize = 15528, kArrGroup = 15529, kFront = 15530, kBack = 15531, kFileGroup = 15532,
              kFileLabel = 15533, kFileEdit = 15534, kRefer = 15535, kMinus = 15536, kPlus = 15537, kHelp = 10002,
              kDefault = 10000;
constexpr WORD kModelText = 0x01, kModelFrontBack = 0x10;
constexpr int kTextMax = 260;
// What the record's 260-byte fields hold: 259 characters and the terminator.
constexpr int kEditMax = kTextMax - 1;

StampMark& _Rec(UiData* ui) { return QVPrivate(ui->pDevmode)->stamp; }
BOOL _ModelText(const UiData* ui) { return (ui->pModel->wWatermark & kModelText) != 0; }

int _TrackPos(HWND dlg, int id) { return (int)SendDlgItemMessageW(dlg, id, TBM_GETPOS, 0, 0); }
void _SetTrack(HWND dlg, int id, int lo, int hi, int pos) {
  SendDlgItemMessageW(dlg, id, TBM_SETRANGE, FALSE, MAKELPARAM((WORD)(SHORT)lo, (WORD)(SHORT)hi));
  SendDlgItemMessageW(dlg, id, TBM_SETPAGESIZE, 0, 1);
  SendDlgItemMessageW(dlg, id, TBM_SETPOS, TRUE, pos);
}

void _ShowControls(HWND dlg, std::initializer_list<int> ids, BOOL show) {
  for (int id : ids) QVDlgDispWindow(dlg, id, show);
}

// The edit's text as ANSI into out (kTextMax bytes, always terminated).
void _EditText(HWND dlg, int id, CHAR* out) { QVGetEditAnsi(dlg, id, out, kTextMax); }
void _SetEditText(HWND dlg, int id, const CHAR* text) {
  WCHAR w[kTextMax + 1] = {};
  MultiByteToWideChar(CP_ACP, 0, text, (int)strnlen(text, kTextMax - 1), w, kTextMax);
  SetDlgItemTextW(dlg, id, w);
}

void _Repaint(HWND dlg) {
  HWND box = GetDlgItem(dlg, kPreview);
  InvalidateRect(box, nullptr, TRUE);
  SendMessageW(dlg, WM_PAINT, 0, 0);
}

BOOL _Read(UiData* ui, WORD id, StampMark* out) {
  return ui->QVTAGGetSubstance(ui->hTagStore, id, out, QV_STAMP_RECORD_SIZE, ui->wStoreCategory) != 0;
}

// ---- Set-up of the fields

void SetCorrectFontID(UiData* ui) {
  StampMark& s = _Rec(ui);
  if (ui->sDevFontPos < 0 || ui->sDevFontPos >= ui->wDevFontCount) return;
  const DevFontEntry& d = ui->pDevFont[ui->sDevFontPos];
  const WORD st = s.wStyle & 3;
  s.wFontId = st == 3 ? d.wBoldItalicId : st == 1 ? d.wBoldId : st == 2 ? d.wItalicId : d.wRegularId;
}

void DispFontButton(HWND dlg, UiData* ui) {
  const StampMark& s = _Rec(ui);
  SetFocus(GetDlgItem(dlg, kFont));
  SendDlgItemMessageW(dlg, kBold, BM_SETSTATE, (s.wStyle & 1) != 0, 0);
  SendDlgItemMessageW(dlg, kItalic, BM_SETSTATE, (s.wStyle & 2) != 0, 0);
  const BOOL have = ui->sDevFontPos >= 0 && ui->sDevFontPos < ui->wDevFontCount;
  EnableWindow(GetDlgItem(dlg, kBold), have && ui->pDevFont[ui->sDevFontPos].lBold);
  EnableWindow(GetDlgItem(dlg, kItalic), have && ui->pDevFont[ui->sDevFontPos].lItalic);
}

void InitFontButton(HWND dlg, UiData* ui) {
  LOGFONTW lf{};
  if (HFONT f = (HFONT)SendMessageW(dlg, WM_GETFONT, 0, 0)) GetObjectW(f, sizeof lf, &lf);
  const char16_t face[] = u"Times New Roman";
  memcpy(lf.lfFaceName, face, sizeof face);
  lf.lfPitchAndFamily = FF_ROMAN;
  lf.lfWeight = FW_BOLD;
  lf.lfItalic = 0;
  ui->hfBold = CreateFontIndirectW(&lf);
  lf.lfWeight = FW_NORMAL;
  lf.lfItalic = 1;
  ui->hfItalic = CreateFontIndirectW(&lf);
  if (ui->hfBold) SendDlgItemMessageW(dlg, kBold, WM_SETFONT, (WPARAM)ui->hfBold, FALSE);
  if (ui->hfItalic) SendDlgItemMessageW(dlg, kItalic, WM_SETFONT, (WPARAM)ui->hfItalic, FALSE);
}

// The Font combo: one entry per family, its regular (else first) id in the id array.
void _MakeFontCombo(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kFont, CB_RESETCONTENT, 0, 0);
  LocalFree(ui->pFontIds);
  ui->pFontIds = (PWORD)LocalAlloc(LPTR, (ui->wDevFontCount + 1u) * sizeof(WORD));
  ui->wFontIdCount = ui->pFontIds ? ui->wDevFontCount : 0;
  for (WORD i = 0; i < ui->wFontIdCount; ++i) {
    const DevFontEntry& d = ui->pDevFont[i];
    SendDlgItemMessageW(dlg, kFont, CB_ADDSTRING, 0, (LPARAM)d.szFamily);
    ui->pFontIds[i] = d.wRegularId ? d.wRegularId : d.wBoldId ? d.wBoldId : d.wItalicId ? d.wItalicId : d.wBoldItalicId;
  }
  const DevFontEntry* cur = QVDevFontGetNameByID(ui, _Rec(ui).wFontId);
  ui->sDevFontPos = cur ? (SHORT)(cur - ui->pDevFont) : (ui->wDevFontCount ? 0 : -1);
  SendDlgItemMessageW(dlg, kFont, CB_SETCURSEL, (WPARAM)(ui->sDevFontPos < 0 ? 0 : ui->sDevFontPos), 0);
}

// Set while the dialog itself writes the angle edit, so that the change it causes is not
// judged again.
BOOL gWritingAngle = FALSE;

// The angle in force into the edit and the up-down.
void _ShowAngle(HWND dlg, UiData* ui) {
  StampMark& s = _Rec(ui);
  if (s.sAngle < -180 || s.sAngle > 180) s.sAngle = 0;
  gWritingAngle = TRUE;
  SendDlgItemMessageW(dlg, kAngleUD, UDM_SETPOS, 0, MAKELPARAM((WORD)s.sAngle, 0));
  SetDlgItemInt(dlg, kAngleEdit, (UINT)(int)s.sAngle, TRUE);
  // The caret at the end: a key typed next adds to the angle shown.
  const int end = GetWindowTextLengthW(GetDlgItem(dlg, kAngleEdit));
  SendDlgItemMessageW(dlg, kAngleEdit, EM_SETSEL, (WPARAM)end, end);
  gWritingAngle = FALSE;
}

void _AngleControls(HWND dlg, UiData* ui) {
  StampMark& s = _Rec(ui);
  SendDlgItemMessageW(dlg, kAngleEdit, EM_LIMITTEXT, 4, 0);
  SendDlgItemMessageW(dlg, kAngleUD, UDM_SETBUDDY, (WPARAM)GetDlgItem(dlg, kAngleEdit), 0);
  SendDlgItemMessageW(dlg, kAngleUD, UDM_SETRANGE, 0, MAKELPARAM((WORD)180, (WORD)(SHORT)-180));
  if (s.wPosition != 0) s.sAngle = 0;
  QVEnableControls(dlg, {kAngleEdit, kAngleUD}, s.wPosition == 0);
  _ShowAngle(dlg, ui);
}

void InitializeSetting(HWND dlg, UiData* ui) {
  StampMark& s = _Rec(ui);
  StampMark d{};
  if (_Read(ui, 0, &d)) s.dwColor = d.dwColor;
  SendDlgItemMessageW(dlg, kTextEdit, EM_LIMITTEXT, kEditMax, 0);
  SendDlgItemMessageW(dlg, kFileEdit, EM_LIMITTEXT, kEditMax, 0);
  if (ui->wStampPredefined == 1 && s.wKind == 0) {
    SetDlgItemTextW(dlg, kFileEdit, u"");
    CHAR full[kTextMax];
    // The store's short name becomes the full path for the preview; OK writes the short name back.
    if (QVJoinDriverFile(s.szText, full)) memcpy(s.szText, full, kTextMax);
  } else {
    _SetEditText(dlg, s.wKind == 1 ? kTextEdit : kFileEdit, s.szText);
  }
  _MakeFontCombo(dlg, ui);
  SendDlgItemMessageW(dlg, kBold, BM_SETSTATE, (s.wStyle & 1) != 0, 0);
  SendDlgItemMessageW(dlg, kItalic, BM_SETSTATE, (s.wStyle & 2) != 0, 0);
  SendMessageW(dlg, DM_SETDEFID, IDOK, 0);
  const BOOL text = s.wKind == 1;
  _ShowControls(dlg, {kFontLabel, kFont, kTextGroup, kTextLabel, kTextEdit, kAngleLabel, kAngleEdit, kAngleUD, kBold,
                      kItalic},
                text);
  _ShowControls(dlg, {kFileGroup, kFileLabel, kFileEdit, kRefer}, !text);
  // Showing enables: the enabled states come after it. The edits and the Reference button are
  // for user records only.
  const BOOL have = ui->sDevFontPos >= 0;
  EnableWindow(GetDlgItem(dlg, kBold), have && ui->pDevFont[ui->sDevFontPos].lBold);
  EnableWindow(GetDlgItem(dlg, kItalic), have && ui->pDevFont[ui->sDevFontPos].lItalic);
  _AngleControls(dlg, ui);
  if (ui->wStampPredefined != 0) QVEnableControls(dlg, {kTextEdit, kFileEdit, kRefer}, FALSE);
  CheckRadioButton(dlg, kText, kBitmap, text ? kText : kBitmap);
}

BOOL _DensityOn(const UiData* ui) {
  const StampMark& s = QVPrivate(ui->pDevmode)->stamp;
  return s.wKind == 1 || ui->wStampPredefined == 1;
}

void InitializeDensityBar(HWND dlg, UiData* ui) {
  const BOOL on = _DensityOn(ui);
  QVEnableControls(dlg, {kDensity, kMinus, kPlus}, on);
  _SetTrack(dlg, kDensity, 0, 100, on ? _Rec(ui).wDensity : 100);
}

void InitializeTypeRadio(HWND dlg, UiData* ui) {
  StampMark& s = _Rec(ui);
  if (!_ModelText(ui)) {
    _ShowControls(dlg, {kType, kText, kBitmap}, FALSE);
    s.wKind = 0;
    return;
  }
  EnableWindow(GetDlgItem(dlg, kText), s.wKind == 1 || ui->wStampPredefined != 1);
  EnableWindow(GetDlgItem(dlg, kBitmap), s.wKind == 0 || ui->wStampPredefined != 1);
  CheckRadioButton(dlg, kText, kBitmap, s.wKind == 1 ? kText : kBitmap);
}

void MakePositionCombo(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kPosition, CB_RESETCONTENT, 0, 0);
  for (WORD i = 0; i < 5; ++i) {
    WCHAR t[64] = {};
    QVLoadString(hModule, 1150u + i, t, 64, !ui->bLangSupport);
    LRESULT at = SendDlgItemMessageW(dlg, kPosition, CB_ADDSTRING, 0, (LPARAM)t);
    if (at >= 0) SendDlgItemMessageW(dlg, kPosition, CB_SETITEMDATA, (WPARAM)at, i);
  }
  const WORD p = _Rec(ui).wPosition <= 4 ? _Rec(ui).wPosition : 0;
  SendDlgItemMessageW(dlg, kPosition, CB_SETCURSEL, p, 0);
}

void InitializeOffsetBar(HWND dlg, UiData* ui) {
  StampMark& s = _Rec(ui);
  // X and Y ranges by position; corner offsets point into the page.
  static constexpr SHORT kRange[5][4] = {{-50, 50, -50, 50}, {0, 50, 0, 50}, {-50, 0, 0, 50}, {0, 50, -50, 0}, {-50, 0, -50, 0}};
  const SHORT* r = kRange[s.wPosition <= 4 ? s.wPosition : 0];
  if (s.sOffsetX < r[0] || s.sOffsetX > r[1]) s.sOffsetX = 0;
  if (s.sOffsetY < r[2] || s.sOffsetY > r[3]) s.sOffsetY = 0;
  _SetTrack(dlg, kOffX, r[0], r[1], s.sOffsetX);
  _SetTrack(dlg, kOffY, r[2], r[3], s.sOffsetY);
}

void InitializeSizeBar(HWND dlg, UiData* ui) { _SetTrack(dlg, kSize, 0, 100, _Rec(ui).sSize); }

void InitializeArrangement(HWND dlg, UiData* ui) {
  if (!(ui->pModel->wWatermark & kModelFrontBack)) {
    _ShowControls(dlg, {kArrGroup, kFront, kBack}, FALSE);
    return;
  }
  CheckRadioButton(dlg, kFront, kBack, (_Rec(ui).wFlags & 1) ? kBack : kFront);
}

void ReMakeStampNameCombo(HWND dlg, UiData* ui) {
  SendDlgItemMessageW(dlg, kName, CB_RESETCONTENT, 0, 0);
  const WORD n = ui->QVTAGGetSubID(ui->hTagStore, nullptr, ui->wStoreCategory);
  PWORD ids = n ? (PWORD)LocalAlloc(LPTR, n * sizeof(WORD)) : nullptr;
  if (!ids) return;
  const WORD got = ui->QVTAGGetSubID(ui->hTagStore, ids, ui->wStoreCategory);
  int chosen = -1;
  for (WORD i = 1; i < got && i < n; ++i) {
    CHAR name[kTextMax] = {};
    ui->QVTAGGetSubName(ui->hTagStore, ids[i], name, ui->wStoreCategory);
    name[kTextMax - 1] = 0;
    // 259 characters and the terminator.
    WCHAR wide[kTextMax] = {};
    MultiByteToWideChar(CP_ACP, 0, name, -1, wide, kTextMax);
    LRESULT at = SendDlgItemMessageW(dlg, kName, CB_ADDSTRING, 0, (LPARAM)wide);
    if (at < 0) continue;
    SendDlgItemMessageW(dlg, kName, CB_SETITEMDATA, (WPARAM)at, ids[i]);
    if (ids[i] == _Rec(ui).wId && chosen < 0) chosen = (int)at;
  }
  // A record this user's store does not hold (another user's) stays the document's own, and
  // no entry is selected.
  SendDlgItemMessageW(dlg, kName, CB_SETCURSEL, (WPARAM)chosen, 0);
  LocalFree(ids);
  // The flag of the record now current, listed or not (the defaults record is predefined).
  CHAR name[kTextMax] = {};
  ui->wStampPredefined = ui->QVTAGGetSubName(ui->hTagStore, _Rec(ui).wId, name, ui->wStoreCategory) == 1;
}

// The type, density and text fields from the working record and the predefined flag.
void _SetUpRecord(HWND dlg, UiData* ui) {
  InitializeTypeRadio(dlg, ui);
  InitializeDensityBar(dlg, ui);
  InitializeSetting(dlg, ui);
}

// chosen: the record was chosen now, and is read whole from the store.
void MakeStampNameCombo(HWND dlg, UiData* ui, BOOL chosen) {
  const WORD before = _Rec(ui).wId;
  ReMakeStampNameCombo(dlg, ui);
  const WORD id = _Rec(ui).wId;
  QVTakeStoredStamp(ui, id, &_Rec(ui), chosen || id != before);
  _SetUpRecord(dlg, ui);
}

void BackupStampMark(UiData* ui) {
  if (!ui->pStampBackup) ui->pStampBackup = (StampMark*)HeapAlloc(ui->hHeap, HEAP_ZERO_MEMORY, sizeof(StampMark));
  if (ui->pStampBackup) *ui->pStampBackup = _Rec(ui);
}

void _SetUpAgain(HWND dlg, UiData* ui) {
  InitializeDensityBar(dlg, ui);
  MakePositionCombo(dlg, ui);
  InitializeOffsetBar(dlg, ui);
  InitializeSizeBar(dlg, ui);
  InitializeArrangement(dlg, ui);
}

// ---- Handlers

void OnChangeNameCombo(HWND dlg, UiData* ui) {
  SetDlgItemTextW(dlg, kTextEdit, u"");
  SetDlgItemTextW(dlg, kFileEdit, u"");
  LRESULT sel = SendDlgItemMessageW(dlg, kName, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  const WORD id = (WORD)SendDlgItemMessageW(dlg, kName, CB_GETITEMDATA, (WPARAM)sel, 0);
  _Rec(ui).wId = id;
  MakeStampNameCombo(dlg, ui, TRUE);
  _SetUpAgain(dlg, ui);
  InitializeShowStampMark(dlg, ui);
}

void OnCheckTypeRadio(HWND dlg, UiData* ui, BOOL text) {
  StampMark& s = _Rec(ui);
  _EditText(dlg, text ? kTextEdit : kFileEdit, s.szText);
  s.wKind = text ? 1 : 0;
  InitializeTypeRadio(dlg, ui);
  InitializeSetting(dlg, ui);
  if (text) DispFontButton(dlg, ui);
  InitializeDensityBar(dlg, ui);
  InitializeShowStampMark(dlg, ui);
}

void OnChangeFontTypeCombo(HWND dlg, UiData* ui) {
  StampMark& s = _Rec(ui);
  LRESULT sel = SendDlgItemMessageW(dlg, kFont, CB_GETCURSEL, 0, 0);
  if (sel < 0 || sel >= ui->wFontIdCount) return;
  s.wFontId = ui->pFontIds[sel];
  WCHAR name[32] = {};
  SendDlgItemMessageW(dlg, kFont, CB_GETLBTEXT, (WPARAM)sel, (LPARAM)name);
  ui->sDevFontPos = (SHORT)QVDevFontGetPosByName(ui, name);
  s.wStyle = 0;
  if (ui->sDevFontPos >= 0) {
    const DevFontEntry& d = ui->pDevFont[ui->sDevFontPos];
    if (!d.wRegularId) {
      if (d.wBoldId && !d.wItalicId && !d.wBoldItalicId) s.wFontId = d.wBoldId, s.wStyle = 1;
      else if (!d.wBoldId && d.wItalicId && !d.wBoldItalicId) s.wFontId = d.wItalicId, s.wStyle = 2;
      else if (!d.wBoldId && !d.wItalicId && d.wBoldItalicId) s.wFontId = d.wBoldItalicId, s.wStyle = 3;
    }
  }
  DispFontButton(dlg, ui);
}

// Bold (bit 0) and italic (bit 1) alike.
void _OnStyleButton(HWND dlg, UiData* ui, WORD bit) {
  StampMark& s = _Rec(ui);
  const BOOL have = ui->sDevFontPos >= 0 && ui->sDevFontPos < ui->wDevFontCount;
  const BOOL offered = have && (bit == 1 ? ui->pDevFont[ui->sDevFontPos].lBold : ui->pDevFont[ui->sDevFontPos].lItalic);
  if (!offered || (s.wStyle & bit)) {
    s.wStyle &= (WORD)~bit;
  } else {
    s.wStyle |= bit;
    SetCorrectFontID(ui);
    if (s.wFontId == 0) s.wStyle &= (WORD)~bit;
  }
  SetFocus(GetDlgItem(dlg, kFont));
  SendMessageW(dlg, DM_SETDEFID, IDOK, 0);
  SendDlgItemMessageW(dlg, bit == 1 ? kBold : kItalic, BM_SETSTATE, (s.wStyle & bit) != 0, 0);
  SetCorrectFontID(ui);
}

void OnChangeFileEdit(HWND dlg) {
  SendDlgItemMessageW(dlg, kFileEdit, EM_UNDO, 0, 0);
  SetFocus(GetDlgItem(dlg, kRefer));
}

// A whole number in range becomes the angle; a text that cannot become one puts the angle in
// force back at once, and leaving the edit (leave) shows it whatever was typed.
void OnAngleEditWillChange(HWND dlg, UiData* ui, BOOL leave) {
  if (gWritingAngle) return;
  int v = 0;
  const int r = QVEditNumber(dlg, kAngleEdit, -180, 180, &v);
  if (r == 1 && v != _Rec(ui).sAngle) {
    _Rec(ui).sAngle = (SHORT)v;
    InitializeShowStampMark(dlg, ui);
  }
  if (r < 0 || (leave && r == 0)) _ShowAngle(dlg, ui);
}

void OnChangePositionCombo(HWND dlg, UiData* ui) {
  StampMark& s = _Rec(ui);
  LRESULT sel = SendDlgItemMessageW(dlg, kPosition, CB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  s.wPosition = (WORD)SendDlgItemMessageW(dlg, kPosition, CB_GETITEMDATA, (WPARAM)sel, 0);
  _AngleControls(dlg, ui);
  s.sOffsetX = s.sOffsetY = 0;
  InitializeOffsetBar(dlg, ui);
}

// The reason a picked bitmap file cannot be used, naming the file, under "ERROR!".
void _BitmapRefused(HWND dlg, UiData* ui, WORD reason, const CHAR* file) {
  const UINT text = reason == QV_BMP_TOO_LARGE   ? 9047
                    : reason == QV_BMP_NO_MEMORY ? 9048
                    : reason == QV_BMP_NO_FILE   ? 9046
                                                 : 9049;
  WCHAR title[160] = {}, form[512] = {}, name[kTextMax + 1] = {}, shown[512 + kTextMax + 1] = {};
  if (QVLoadString(hModule, 9500, title, 160, !ui->bLangSupport) <= 0) return;
  if (QVLoadString(hModule, text, form, 512, !ui->bLangSupport) <= 0) return;
  MultiByteToWideChar(CP_ACP, 0, file, (int)strnlen(file, kTextMax - 1), name, kTextMax);
  // The text, a line break and the file's name.
  size_t at = 0;
  for (const WCHAR* p = form; *p && at < 512; ++p) shown[at++] = *p;
  shown[at++] = u'\n';
  for (const WCHAR* p = name; *p; ++p) shown[at++] = *p;
  MessageBoxW(dlg, shown, title, MB_OK | MB_ICONEXCLAMATION);
}

void OnPushRefferenceButton(HWND dlg, UiData* ui) {
  StampMark& s = _Rec(ui);
  WCHAR title[64] = {}, filter[64] = {}, ext[16] = {};
  QVLoadString(hModule, 1155, title, 64, !ui->bLangSupport);
  QVLoadString(hModule, 1156, filter, 64, !ui->bLangSupport);
  QVLoadString(hModule, 1157, ext, 16, !ui->bLangSupport);
  CHAR aTitle[128] = {}, aFilter[160] = {}, aExt[32] = {};
  WideCharToMultiByte(CP_ACP, 0, title, -1, aTitle, sizeof aTitle - 1, nullptr, nullptr);
  const int f = WideCharToMultiByte(CP_ACP, 0, filter, -1, aFilter, 64, nullptr, nullptr);
  WideCharToMultiByte(CP_ACP, 0, ext, -1, aExt, sizeof aExt - 1, nullptr, nullptr);
  // "Bitmap File(*.bmp)\0*.bmp\0\0"
  const size_t at = f > 0 ? (size_t)f : 1;
  snprintf(aFilter + at, sizeof aFilter - at - 1, "*.%s", aExt);
  // The buffer holds 259 characters and its terminator.
  CHAR file[kTextMax] = {};
  memcpy(file, s.szText, strnlen(s.szText, kTextMax - 1));
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dlg;
  ofn.lpstrFilter = aFilter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kTextMax - 1;
  ofn.lpstrTitle = aTitle;
  ofn.lpstrDefExt = "bmp";
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
  if (GetOpenFileNameA(&ofn)) {
    file[kTextMax - 1] = 0;
    CHAR kept[kTextMax];
    memcpy(kept, s.szText, kTextMax);
    memset(s.szText, 0, kTextMax);
    memcpy(s.szText, file, strlen(file));
    // A file the preview and the print cannot read is refused when it is picked, with the
    // reason; the previous choice stays.
    const WORD r = InitializeShowStampMark(dlg, ui);
    if (r != QV_BMP_OK) {
      _BitmapRefused(dlg, ui, r, file);
      memcpy(s.szText, kept, kTextMax);
    }
  }
  _SetEditText(dlg, kFileEdit, s.szText);
  InitializeShowStampMark(dlg, ui);
}

// The driver's default watermark (its default device mode's) for the record; the record keeps
// its id, kind, text and whether its bitmap is the driver's, and takes the store's colour.
void OnPushStampDefaultButton(HWND dlg, UiData* ui) {
  StampMark& s = _Rec(ui);
  DEVMODEW* dm = (DEVMODEW*)LocalAlloc(LPTR, QV_DEVMODE_SIZE);
  if (dm && QVLoadModelDevmode(ui, dm)) {
    const StampMark& d = QVPrivate(dm)->stamp;
    s.wFlags = (WORD)((s.wFlags & 2) | (d.wFlags & 1));
    s.wDensity = d.wDensity;
    s.sAngle = d.sAngle;
    s.wPosition = d.wPosition;
    s.sSize = d.sSize;
    s.sOffsetX = d.sOffsetX;
    s.sOffsetY = d.sOffsetY;
    s.wFontId = d.wFontId;
  }
  LocalFree(dm);
  s.wStyle = 0;
  ui->sDevFontPos = -1;
  CHAR kept[kTextMax];
  memcpy(kept, s.szText, kTextMax);
  InitializeSetting(dlg, ui);
  memcpy(s.szText, kept, kTextMax);
  _SetUpAgain(dlg, ui);
  InitializeShowStampMark(dlg, ui);
}

void OnPushPresetButton(HWND dlg, UiData* ui) {
  const WORD id = _Rec(ui).wId;
  ui->wStoreCategory = 1;
  QVDialogBoxParam(hModule, 1108, dlg, fnPresetDlg, (LPARAM)ui);
  // A record kept is shown again from the working copy, so unsaved edits stay.
  if (_Rec(ui).wId == id) {
    ReMakeStampNameCombo(dlg, ui);
    _SetUpRecord(dlg, ui);
  } else {
    InitializeDensityBar(dlg, ui);
    MakeStampNameCombo(dlg, ui, TRUE);
  }
  _SetUpAgain(dlg, ui);
  InitializeShowStampMark(dlg, ui);
}

// The record into the store under its id: a user record as edited, when the user may change
// the printer. A predefined record in the store stays as it is; the document keeps the edit,
// with the store's name of a driver-supplied bitmap and its driver-supplied bit.
void RestoreStampMark(UiData* ui) {
  StampMark& s = _Rec(ui);
  if (ui->wStampPredefined == 1) {
    StampMark stored{};
    if (s.wKind == 0 && _Read(ui, s.wId, &stored)) {
      memcpy(s.szText, stored.szText, kTextMax);
      s.szText[kTextMax - 1] = 0;
      s.wFlags = (WORD)((s.wFlags & ~2) | (stored.wFlags & 2));
    }
    return;
  }
  if (ui->bMayModify) ui->QVTAGSubChange(ui->hTagStore, s.wId, &s, QV_STAMP_RECORD_SIZE, ui->wStoreCategory);
}

void _Release(HWND dlg, UiData* ui) {
  QVDevFontFreeList(ui);
  LocalFree(ui->pFontIds);
  ui->pFontIds = nullptr;
  ui->wFontIdCount = 0;
  if (ui->hfBold) DeleteObject(ui->hfBold);
  if (ui->hfItalic) DeleteObject(ui->hfItalic);
  ui->hfBold = ui->hfItalic = nullptr;
  if (ui->pStampBackup) HeapFree(ui->hHeap, 0, ui->pStampBackup);
  ui->pStampBackup = nullptr;
  QVFreeStampPreview(ui);
  vHelpDone(dlg);
}

BOOL OnOk(HWND dlg, UiData* ui) {
  StampMark& s = _Rec(ui);
  if (s.szText[0] == 0) {
    QVMessage(dlg, ui, 0, s.wKind == 1 ? 9020 : 9019, MB_OK);
    return FALSE;
  }
  RestoreStampMark(ui);
  StampBitMapMoving(ui);
  return TRUE;
}

void _OnScroll(HWND dlg, UiData* ui, HWND from) {
  StampMark& s = _Rec(ui);
  const int id = GetDlgCtrlID(from);
  if (id == kAngleUD) {
    // A corner position has no angle.
    if (s.wPosition == 0) s.sAngle = (SHORT)LOWORD(SendDlgItemMessageW(dlg, kAngleUD, UDM_GETPOS, 0, 0));
    else SendDlgItemMessageW(dlg, kAngleUD, UDM_SETPOS, 0, MAKELPARAM(0, 0));
    return;
  }
  const int pos = _TrackPos(dlg, id);
  if (id == kDensity && _DensityOn(ui)) {
    if (s.wDensity != (WORD)pos) {
      s.wDensity = (WORD)pos;
      DensityControl(dlg, ui);
    }
  } else if (id == kOffX) s.sOffsetX = (SHORT)pos;
  else if (id == kOffY) s.sOffsetY = (SHORT)pos;
  else if (id == kSize) s.sSize = (SHORT)pos;
}

}  // namespace

INT_PTR CALLBACK fnStampDlg(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  INT_PTR brush = 0;
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  if (msg == WM_INITDIALOG) {
    UiData* ui = (UiData*)lp;
    if (!ui || !ui->hTagStore) return FALSE;
    SetWindowLongPtrW(dlg, GWL_USERDATA, (LONG_PTR)ui);
    if (!QVDevFontMakeList(ui)) return FALSE;
    ui->wStoreCategory = 1;
    // The record as the dialog found it, before its set-up: Cancel gives it back unchanged.
    BackupStampMark(ui);
    MakeStampNameCombo(dlg, ui, FALSE);
    // Without the right to change the printer the store is not written.
    EnableWindow(GetDlgItem(dlg, kPreset), ui->bMayModify);
    InitializeTypeRadio(dlg, ui);
    InitializeDensityBar(dlg, ui);
    MakePositionCombo(dlg, ui);
    InitializeOffsetBar(dlg, ui);
    InitializeSizeBar(dlg, ui);
    InitializeArrangement(dlg, ui);
    SetCorrectFontID(ui);
    InitFontButton(dlg, ui);
    DispFontButton(dlg, ui);
    vHelpInit();
    InitializeShowStampMark(dlg, ui);
    return TRUE;
  }
  UiData* ui = (UiData*)GetWindowLongPtrW(dlg, GWL_USERDATA);
  if (!ui) return FALSE;
  switch (msg) {
    case WM_HELP:
    case WM_CONTEXTMENU:
      return _DialogHelp(dlg, msg, wp, lp, StampHelpIDs, ui->hPrinter);
    case WM_PAINT:
      ShowStampMark(dlg, ui);
      return FALSE;
    case WM_HSCROLL:
    case WM_VSCROLL:
      _OnScroll(dlg, ui, (HWND)lp);
      _Repaint(dlg);
      return TRUE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  const int id = LOWORD(wp);
  const UINT code = HIWORD(wp);
  const BOOL click = code == BN_CLICKED;
  if ((id == IDOK || id == IDCANCEL) && click) {
    if (id == IDOK && !OnOk(dlg, ui)) return TRUE;
    if (id == IDCANCEL && ui->pStampBackup) _Rec(ui) = *ui->pStampBackup;
    _Release(dlg, ui);
    EndDialog(dlg, IDOK);
    return TRUE;
  }
  if (id == kHelp && click) {
    vShowHelp(dlg, HELP_CONTEXT, 9000, ui->hPrinter);
    return TRUE;
  }
  if (id == kDefault && click) OnPushStampDefaultButton(dlg, ui);
  else if (id == kName && code == CBN_SELCHANGE) OnChangeNameCombo(dlg, ui);
  else if ((id == kText || id == kBitmap) && click) OnCheckTypeRadio(dlg, ui, id == kText);
  else if (id == kFont && code == CBN_SELCHANGE) OnChangeFontTypeCombo(dlg, ui);
  else if (id == kTextEdit && code == EN_CHANGE) _EditText(dlg, kTextEdit, _Rec(ui).szText);
  else if (id == kFileEdit && code == EN_SETFOCUS) OnChangeFileEdit(dlg);
  else if (id == kAngleEdit && (code == EN_CHANGE || code == EN_KILLFOCUS))
    OnAngleEditWillChange(dlg, ui, code == EN_KILLFOCUS);
  else if (id == kBold) _OnStyleButton(dlg, ui, 1);
  else if (id == kItalic) _OnStyleButton(dlg, ui, 2);
  else if (id == kPosition && code == CBN_SELCHANGE) OnChangePositionCombo(dlg, ui);
  else if ((id == kFront || id == kBack) && click) {
    if (id == kFront) _Rec(ui).wFlags &= (WORD)~1;
    else _Rec(ui).wFlags |= 1;
  } else if (id == kPreset && click) OnPushPresetButton(dlg, ui);
  else if (id == kRefer && click) OnPushRefferenceButton(dlg, ui);
  else return FALSE;
  _Repaint(dlg);
  return TRUE;
}
