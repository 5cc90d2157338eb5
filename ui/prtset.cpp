// The printer-panel settings: the two Printer Setting dialogs of the Printer Setup page, the
// counter-reset confirmations, and the job-language jobs that send the settings and the
// counter resets to the printer.
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "platform/winnt.h"
#include "settings/helpers.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "ui/prtset.h"

namespace {
// Job-language pieces.
const char KMC_Term[] = "\x1B\x01@KMC \n";
// The language line, sent only for panel type 2, right after the entry sequence.
const char KMC_OrdalLang[] = "@KMC SE LA=ORDAL\n";
// Start of the settings line; every piece appended after it begins with its own space.
const char KMC_Head[] = "@KMC DE";
const char KMC_Tail[] = "\n@KMC PR EXEC\n";
// Body of the toner-counter reset job; like KMC_SET_OLC, it is sent as the whole body after the
// entry sequence.
const char KMC_SET_TLC[] = "@KMC PR CLEARTONERCOUNTER\n";
const char KMC_SET_OLC[] = "@KMC PR CLEAROPCCOUNTER\n";
// Choice tables: a stored value is an index into its key's table. The type 1 standby key has five
// choices and the type 2 key has two.
const char* const kStandby1[] = {" ST=DI", " ST=300", " ST=900", " ST=1800", " ST=3600"};
const char* const kStandby2[] = {" ST=EN", " ST=DI"};
const char* const kAckWidth[] = {" AK=SH", " AK=NM"};
const char* const kTwoWay[] = {" BI=OFF", " BI=NI", " BI=ECP"};
const char* const kBuffer[] = {" PF=SD", " PF=MAX", " PF=MIN"};
const char* const kToner[] = {" TE=OFF", " TE=ON"};
const char* const kAutoContinue[] = {" AC=OFF", " AC=ON"};
const char* const kProtect1[] = {" SG=OFF", " SG=ON"};
const char* const kProtect2[] = {" SG=AUTO", " SG=ON"};
const char* const kErrorCode[] = {" EC=OFF", " EC=ON"};
const char* const kAvoid[] = {" AE=OFF", " AE=ON"};
// Document name of every spooled job; _SendJob copies it into a writable array because DOC_INFO_1W
// takes a non-const pointer.
const WCHAR gszDocName[] = u"Kalvo Panel";
// Size of the settings block; _Put keeps the line below this size.
constexpr DWORD kLineBytes = 256;

// Tray paper tables: paper ids in list order.
constexpr WORD kPaper1[] = {9, 11, 13, 513, 1, 6, 5, 515, 14, 7, 516, 37, 20, 27, 28};
// Paper ids of the type 2 list, in the order the tray combo shows them; index k of the combo is
// kPaper2[k].
constexpr WORD kPaper2[] = {9, 13, 11, 1, 5, 6, 7, 14, 20, 27, 28, 31, 34, 37, 515, 516};
constexpr WORD wPaperCnt = sizeof kPaper2 / sizeof kPaper2[0];
// The literal 15 used for type 1 elsewhere in this file must match this count.
static_assert(sizeof kPaper1 / sizeof kPaper1[0] == 15 && wPaperCnt == 16);

// Time-out entries: type 1 20 to 600 in tens; type 2 0, 5, then 10 to 300 in tens.
UINT _TimeoutCount(WORD type) { return type == 1 ? 59 : 32; }
// Type 1 entry k is 10k+20: k 0 gives 20 and k 58 gives 600. Type 2 entries 0 and 1 are 0 and 5,
// then 10k-10: k 2 gives 10 and k 31 gives 300.
WORD _TimeoutOf(WORD type, UINT k) {
  if (type == 1) return (WORD)(10 * k + 20);
  return k == 0 ? 0 : k == 1 ? 5 : (WORD)(10 * k - 10);
}

// Values as the dialog of the panel type can show them: a stored value outside a key's
// choices becomes the nearest choice (a tray paper the list lacks its first paper), so that
// the dialog, OK and the job agree.
template <typename T>
void _Nearest(T* value, LONG last) {
  // The value is widened to LONG before the test, so for a WORD field only the upper clamp can
  // apply. For example, a last of 4 turns 7 into 4.
  if ((LONG)*value < 0) *value = 0;
  else if ((LONG)*value > last) *value = (T)last;
}
// Replaces out-of-range panel values with listed ones: the dialog's controls, OK and the job then
// show and send the same values.
void _NormalizePanel(WORD type, PanelSettings* p) {
  _Nearest(&p->wStandby, type == 1 ? (LONG)std::size(kStandby1) - 1 : (LONG)std::size(kStandby2) - 1);
  const WORD* rows = type == 1 ? kPaper1 : kPaper2;
  const UINT n = type == 1 ? 15 : wPaperCnt;
  UINT at = 0;
  while (at < n && rows[at] != p->wTrayPaperSize) ++at;
  // A paper id not in the panel's table becomes the first entry, id 9 in both tables.
  if (at == n) p->wTrayPaperSize = rows[0];
  // The nearest time-out of the list, the shorter of two as near.
  auto distance = [p](WORD t) { return t > p->wTimeout ? t - p->wTimeout : p->wTimeout - t; };
  WORD best = _TimeoutOf(type, 0);
  // The strict < keeps the earlier, shorter time-out on a tie. With type 1, a stored 25 is 5 from
  // both 20 and 30, so 20 stays. With type 2, 7 becomes 5 and 1000 becomes 300.
  for (UINT k = 1; k < _TimeoutCount(type); ++k)
    if (distance(_TimeoutOf(type, k)) < distance(best)) best = _TimeoutOf(type, k);
  p->wTimeout = best;
  _Nearest(&p->wAckWidth, (LONG)std::size(kAckWidth) - 1);
  _Nearest(&p->wBidirectional, (LONG)std::size(kTwoWay) - 1);
  _Nearest(&p->wBufferSize, (LONG)std::size(kBuffer) - 1);
  // These are check-box states, so only 0 and 1 are kept.
  _Nearest(&p->lTonerError, 1);
  _Nearest(&p->lAutoContinue, 1);
  _Nearest(&p->lPageProtect, 1);
  // Only type 2 has the error-code and error-avoidance keys.
  if (type == 2) {
    _Nearest(&p->wErrorCode, (LONG)std::size(kErrorCode) - 1);
    _Nearest(&p->lErrorAvoidance, 1);
  }
}

// The settings line in a block of kLineBytes.
struct Line {
  // text is not terminated; used is its length, and that length is what gets sent.
  CHAR* text;
  DWORD used;
};
void _Put(Line* l, const char* piece) {
  const DWORD n = (DWORD)std::strlen(piece);
  // The strict < keeps the line at 255 bytes at most. A piece that does not fit is dropped whole,
  // and a shorter piece after it can still be added.
  if (l->used + n < kLineBytes) {
    std::memcpy(l->text + l->used, piece, n);
    l->used += n;
  }
}
// The piece of a value (one of the key's choices).
template <size_t N>
void _PutChoice(Line* l, const char* const (&pieces)[N], DWORD value) {
  // An index outside the table adds nothing; _NormalizePanel keeps stored values inside it.
  if (value < N) _Put(l, pieces[value]);
}

// One job of the given pieces for the printer of that full name; every write is checked, and
// a job that cannot be written whole is abandoned.
BOOL _SendJob(const WCHAR* name, const char* const* pieces, const DWORD* sizes, UINT count) {
  WCHAR raw[] = u"RAW";
  // The RAW datatype hands the job's bytes to the printer without a print processor converting
  // them.
  PRINTER_DEFAULTSW defaults = {raw, NULL, PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE};
  HANDLE printer = NULL;
  // Any result other than 1 counts as failure, and no job is started.
  if (OpenPrinterW(const_cast<WCHAR*>(name), &printer, &defaults) != 1) return FALSE;
  WCHAR doc[sizeof gszDocName / sizeof(WCHAR)];
  std::memcpy(doc, gszDocName, sizeof doc);
  DOC_INFO_1W info = {doc, NULL, raw};
  if (!StartDocPrinterW(printer, 1, (LPBYTE)&info)) {
    ClosePrinter(printer);
    return FALSE;
  }
  BOOL ok = TRUE;
  for (UINT k = 0; k < count && ok; ++k) {
    DWORD written = 0;
    // A short write counts as failure and ends the loop, so no later piece is written.
    ok = WritePrinter(printer, (LPVOID)pieces[k], sizes[k], &written) && written == sizes[k];
  }
  // A job that failed is aborted instead of ended; the printer handle is closed in both cases.
  if (ok) ok = EndDocPrinter(printer);
  else AbortPrinter(printer);
  ClosePrinter(printer);
  return ok;
}

// Entry sequence, the language line on the newer panel, then the body.
BOOL _SendPanelJob(const WCHAR* printer, WORD panelType, const char* body, DWORD bodySize) {
  const char* pieces[3] = {KMC_Term};
  // Sizes leave out the string's terminator, so only the command bytes are sent.
  DWORD sizes[3] = {sizeof KMC_Term - 1};
  UINT n = 1;
  // Any panel type other than 2 gets no language line here.
  if (panelType == 2) {
    pieces[n] = KMC_OrdalLang;
    sizes[n++] = sizeof KMC_OrdalLang - 1;
  }
  pieces[n] = body;
  sizes[n++] = bodySize;
  return _SendJob(printer, pieces, sizes, n);
}
}  // namespace

BOOL QVWriteCmdPrintSet(const WCHAR* printer, const PanelSettings* settings, WORD panelType) {
  if (!printer || !settings || (panelType != 1 && panelType != 2)) return FALSE;
  // Works on a normalized copy; the caller's settings are left as they were.
  PanelSettings values = *settings;
  _NormalizePanel(panelType, &values);
  const PanelSettings* pset = &values;
  // QvSysAlloc gives kLineBytes, the limit _Put keeps to.
  CHAR* block = (CHAR*)QvSysAlloc(kLineBytes);
  if (!block) return FALSE;
  Line l = {block, 0};
  _Put(&l, KMC_Head);
  if (panelType == 1) _PutChoice(&l, kStandby1, pset->wStandby);
  else _PutChoice(&l, kStandby2, pset->wStandby);
  PaperResource* paper = QVGetPaperResource(hModule);
  if (!paper) {
    QvSysFree(block);
    return FALSE;
  }
  CHAR shortName[8] = {};
  WORD length = 0;
  // When the paper has no select command, or its short name is empty, a fixed short name is sent
  // instead.
  if (!QVGetPaperSelectCommand(pset->wTrayPaperSize, paper, shortName, &length, TRUE) || !shortName[0])
    std::strcpy(shortName, "e");
  // The paper resource is freed right after the lookup, so the later paths need not free it.
  QvSysFree(paper);
  _Put(&l, " MS=");
  _Put(&l, shortName);
  CHAR number[16];
  // " CM=" plus at most five digits of a WORD fits in the 16 bytes.
  wsprintfA(number, " CM=%u", (UINT)pset->wTimeout);
  _Put(&l, number);
  _PutChoice(&l, kAckWidth, pset->wAckWidth);
  _PutChoice(&l, kTwoWay, pset->wBidirectional);
  _PutChoice(&l, kBuffer, pset->wBufferSize);
  _PutChoice(&l, kToner, (DWORD)pset->lTonerError);
  _PutChoice(&l, kAutoContinue, (DWORD)pset->lAutoContinue);
  if (panelType == 1) {
    _PutChoice(&l, kProtect1, (DWORD)pset->lPageProtect);
  } else {
    _PutChoice(&l, kProtect2, (DWORD)pset->lPageProtect);
    _PutChoice(&l, kErrorCode, pset->wErrorCode);
    _PutChoice(&l, kAvoid, (DWORD)pset->lErrorAvoidance);
  }
  _Put(&l, KMC_Tail);
  // Exactly l.used bytes are sent; the block has no terminator.
  const BOOL ok = _SendPanelJob(printer, panelType, block, l.used);
  QvSysFree(block);
  return ok;
}

BOOL QVWriteCmdTonerLevelClear(const WCHAR* printer, WORD panelType) {
  // A null printer gives FALSE without opening anything. The body is the fixed reset text, with no
  // settings line.
  return printer && _SendPanelJob(printer, panelType, KMC_SET_TLC, sizeof KMC_SET_TLC - 1);
}

BOOL QVWriteCmdOPCLevelClear(const WCHAR* printer, WORD panelType) {
  return printer && _SendPanelJob(printer, panelType, KMC_SET_OLC, sizeof KMC_SET_OLC - 1);
}

// ---- The dialogs

namespace {
// The controls of one panel type's dialog (0: the dialog has none).
struct PanelDialog {
  WORD wType;
  // A zero id means the dialog lacks that control; every comparison against an optional id checks
  // for nonzero first, so a zero control id never matches.
  int standby, tray, timeout, speed, twoWay, buffer, errorCode, protectList;
  int tonerCheck, continueCheck, protectCheck, avoidCheck;
  int tonerClear, opcClear, execute;
};
// Type 1 has a page-protect check box and no error-code list, protect list or avoidance check.
constexpr PanelDialog kDialog1 = {1, 15001, 15003, 15005, 15007, 15009, 15011, 0, 0,
                                  15012, 15013, 15014, 0, 15015, 15016, 15017};
// Type 2 picks page protection from a list instead of a check box, and adds the error-code list
// and the avoidance check.
constexpr PanelDialog kDialog2 = {2, 15101, 15103, 15105, 15107, 15109, 15111, 15113, 15117,
                                  15114, 15115, 0, 15118, 15119, 15120, 15121};
constexpr int kDefault = 10000, kHelp = 10002;

void _Select(HWND dlg, int id, WPARAM index) { SendDlgItemMessageW(dlg, id, CB_SETCURSEL, index, 0); }

// A list of count strings from firstString; the entry of value selected.
void _MakeList(HWND dlg, const UiData* ui, int id, UINT firstString, UINT count, WORD value) {
  // A control missing from the template is skipped entirely.
  if (!GetDlgItem(dlg, id)) return;
  SendDlgItemMessageW(dlg, id, CB_RESETCONTENT, 0, 0);
  for (UINT k = 0; k < count; ++k) {
    WCHAR text[64] = {};
    QVLoadString(hModule, firstString + k, text, 64, !ui->bLangSupport);
    SendDlgItemMessageW(dlg, id, CB_ADDSTRING, 0, (LPARAM)text);
  }
  // A value past the list selects the first entry.
  _Select(dlg, id, value < count ? value : 0);
}

void QVMakeStandbyCombo(HWND dlg, const UiData* ui, const PanelDialog& d, WORD value) {
  // String ids 1100 to 1104 for type 1 and 1105 to 1106 for type 2; the counts match kStandby1 and
  // kStandby2.
  if (d.wType == 1) _MakeList(dlg, ui, d.standby, 1100, 5, value);
  else _MakeList(dlg, ui, d.standby, 1105, 2, value);
}

void QVMakeTraySizeCombo(HWND dlg, const UiData* ui, const PanelDialog& d, WORD value) {
  const WORD* rows = d.wType == 1 ? kPaper1 : kPaper2;
  const UINT n = d.wType == 1 ? 15 : wPaperCnt;
  SendDlgItemMessageW(dlg, d.tray, CB_RESETCONTENT, 0, 0);
  UINT at = 0;
  for (UINT k = 0; k < n; ++k) {
    WCHAR text[64] = {};
    QVGetPaperNameString(hModule, rows[k], ui->pPaperTable, text, 64, !ui->bLangSupport);
    SendDlgItemMessageW(dlg, d.tray, CB_ADDSTRING, 0, (LPARAM)text);
    // A paper missing from the table leaves the first entry selected.
    if (rows[k] == value) at = k;
  }
  _Select(dlg, d.tray, at);
}

// The entry of the time-out selected (one of the list's).
void QVMakeTimeOutCombo(HWND dlg, const UiData* ui, const PanelDialog& d, WORD value) {
  WCHAR sec[32] = {};
  QVLoadString(hModule, 1107, sec, 32, !ui->bLangSupport);
  SendDlgItemMessageW(dlg, d.timeout, CB_RESETCONTENT, 0, 0);
  UINT at = 0;
  for (UINT k = 0; k < _TimeoutCount(d.wType); ++k) {
    WCHAR text[64];
    // Each entry is the number followed by the loaded seconds text (string 1107).
    wsprintfW(text, u"%d %s", (int)_TimeoutOf(d.wType, k), sec);
    SendDlgItemMessageW(dlg, d.timeout, CB_ADDSTRING, 0, (LPARAM)text);
    if (_TimeoutOf(d.wType, k) == value) at = k;
  }
  _Select(dlg, d.timeout, at);
}

void _FillDialog(HWND dlg, const UiData* ui, const PanelDialog& d, PanelSettings& p) {
  QVMakeStandbyCombo(dlg, ui, d, p.wStandby);
  QVMakeTraySizeCombo(dlg, ui, d, p.wTrayPaperSize);
  QVMakeTimeOutCombo(dlg, ui, d, p.wTimeout);
  _MakeList(dlg, ui, d.speed, 1108, 2, p.wAckWidth);
  _MakeList(dlg, ui, d.twoWay, 1110, 3, p.wBidirectional);
  _MakeList(dlg, ui, d.buffer, 1113, 3, p.wBufferSize);
  if (d.errorCode) _MakeList(dlg, ui, d.errorCode, 1116, 2, p.wErrorCode);
  // On type 2, lPageProtect holds the protect list's index.
  if (d.protectList) _MakeList(dlg, ui, d.protectList, 1118, 2, (WORD)p.lPageProtect);
  CheckDlgButton(dlg, d.tonerCheck, p.lTonerError ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dlg, d.continueCheck, p.lAutoContinue ? BST_CHECKED : BST_UNCHECKED);
  if (d.protectCheck) CheckDlgButton(dlg, d.protectCheck, p.lPageProtect ? BST_CHECKED : BST_UNCHECKED);
  if (d.avoidCheck) CheckDlgButton(dlg, d.avoidCheck, p.lErrorAvoidance ? BST_CHECKED : BST_UNCHECKED);
}

void _Defaults(WORD type, PanelSettings* p) {
  // Type 1 standby starts at index 3 and type 2 at index 0. Paper 9 is the first entry of both
  // tables, and a time-out of 60 is listed for both types.
  p->wStandby = type == 1 ? 3 : 0;
  p->wTrayPaperSize = 9;
  p->wTimeout = 60;
  p->wBidirectional = 1;
  p->wAckWidth = 0;
  p->wBufferSize = 0;
  p->lTonerError = p->lAutoContinue = p->lPageProtect = 0;
  if (type == 2) p->wErrorCode = 0, p->lErrorAvoidance = 0;
}

// A list's new selection into the settings; FALSE when the control is no list of the dialog.
BOOL _OnListChange(HWND dlg, const PanelDialog& d, int id, PanelSettings* p) {
  const LRESULT sel = SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0);
  // With no selection, the dialog's own lists report the message as handled without changing the
  // settings.
  if (sel < 0) return id == d.standby || id == d.tray || id == d.timeout || id == d.speed || id == d.twoWay ||
                      id == d.buffer || (d.errorCode && id == d.errorCode) || (d.protectList && id == d.protectList);
  const WORD k = (WORD)sel;
  if (id == d.standby) p->wStandby = k;
  else if (id == d.tray) p->wTrayPaperSize = (d.wType == 1 ? kPaper1 : kPaper2)[k < (d.wType == 1 ? 15 : wPaperCnt) ? k : 0];
  else if (id == d.timeout) p->wTimeout = _TimeoutOf(d.wType, k);
  else if (id == d.speed) p->wAckWidth = k;
  else if (id == d.twoWay) p->wBidirectional = k;
  else if (id == d.buffer) p->wBufferSize = k;
  else if (d.errorCode && id == d.errorCode) p->wErrorCode = k;
  else if (d.protectList && id == d.protectList) p->lPageProtect = k;
  else return FALSE;
  return TRUE;
}

BOOL _OnCheck(HWND dlg, const PanelDialog& d, int id, PanelSettings* p) {
  // Only BST_CHECKED counts as on; any other state stores 0.
  const LONG on = IsDlgButtonChecked(dlg, id) == BST_CHECKED ? 1 : 0;
  if (id == d.tonerCheck) p->lTonerError = on;
  else if (id == d.continueCheck) p->lAutoContinue = on;
  else if (d.protectCheck && id == d.protectCheck) p->lPageProtect = on;
  else if (d.avoidCheck && id == d.avoidCheck) p->lErrorAvoidance = on;
  else return FALSE;
  return TRUE;
}

// Sends a job to the sheet's own printer by its full name; a printer whose name cannot be had
// gets a message and nothing.
void _SendToSheetPrinter(HWND dlg, const UiData* ui, const PanelDialog& d, int id, const PanelSettings* pset) {
  // Freed at the end with QvSysFree whether or not a job was sent.
  PRINTER_INFO_2W* info = QVGetPrinterInfo2(ui->hPrinter);
  if (!info || !info->pPrinterName || !info->pPrinterName[0]) {
    ThrowMessage(dlg, ui->bLangSupport, 9500, QV_IDS_UNUSABLE_NAME, MB_OK | MB_ICONWARNING);
  } else if (id == d.execute) {
    QVWriteCmdPrintSet(info->pPrinterName, pset, d.wType);
  } else if (id == d.tonerClear) {
    QVWriteCmdTonerLevelClear(info->pPrinterName, d.wType);
  } else {
    QVWriteCmdOPCLevelClear(info->pPrinterName, d.wType);
  }
  QvSysFree(info);
}

// Shared by both dialogs. d picks the controls, and pset is that dialog's working copy. Edits,
// Default and the jobs use the copy, and only OK copies it into the device property's panel.
INT_PTR _PrtSettingDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, const PanelDialog& d, PanelSettings* pset) {
  INT_PTR brush = 0;
  // Gray painting of the dialog is answered before any other message.
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  if (msg == WM_INITDIALOG) {
    UiData* ui = (UiData*)lp;
    // The copy is loaded and normalized, so the controls show listed values and Execute sends
    // them.
    std::memcpy(pset, &ui->pDeviceProperty->panel, sizeof *pset);
    _NormalizePanel(d.wType, pset);
    SetWindowLongPtrW(dlg, GWL_USERDATA, (LONG_PTR)ui);
    _FillDialog(dlg, ui, d, *pset);
    // Jobs that change the printer's panel need the right to change the printer.
    if (!ui->bMayModify)
      for (int id : {d.execute, d.tonerClear, d.opcClear}) EnableWindow(GetDlgItem(dlg, id), FALSE);
    QVDlgSetCenter(dlg);
    vHelpInit();
    return TRUE;
  }
  // Messages that come before WM_INITDIALOG find no stored UiData and return FALSE.
  UiData* ui = (UiData*)GetWindowLongPtrW(dlg, GWL_USERDATA);
  if (!ui) return FALSE;
  if (_DialogHelp(dlg, msg, wp, lp, PrtSettingHelpIDs, ui->hPrinter)) return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wp), code = HIWORD(wp);
  if (code == CBN_SELCHANGE) return _OnListChange(dlg, d, id, pset);
  if (code != BN_CLICKED) return FALSE;
  // Check boxes are tried first; their ids are the dialog's own and do not overlap the buttons
  // below.
  if (_OnCheck(dlg, d, id, pset)) return TRUE;
  if (id == kDefault) {
    // Default resets only the working copy and the controls; the panel stays the same until OK.
    _Defaults(d.wType, pset);
    _FillDialog(dlg, ui, d, *pset);
  } else if (id == IDOK || id == IDCANCEL) {
    // Only OK copies the working copy back, so Cancel leaves the panel as it was.
    if (id == IDOK) std::memcpy(&ui->pDeviceProperty->panel, pset, sizeof *pset);
    vHelpDone(dlg);
    EndDialog(dlg, id);
  } else if (id == kHelp) {
    vShowHelp(dlg, HELP_CONTEXT, 200000, ui->hPrinter);
  } else if (id == d.execute) {
    if (ui->bMayModify) _SendToSheetPrinter(dlg, ui, d, id, pset);
  } else if (id == d.tonerClear || id == d.opcClear) {
    // The confirmation comes first. A negative result means the dialog failed, and only IDOK
    // together with the modify right sends the reset.
    const INT_PTR r = id == d.tonerClear ? QVOutputTonerClear(dlg, ui) : QVOutputOPCLifeClear(dlg, ui);
    if (r < 0) return FALSE;
    if (r == IDOK && ui->bMayModify) _SendToSheetPrinter(dlg, ui, d, id, pset);
  } else {
    return FALSE;
  }
  return TRUE;
}

// One working copy per panel type; it is loaded at WM_INITDIALOG and read by the later messages of
// that dialog.
PanelSettings gPset1, gPset2;

// Both counter-reset confirmations end with the id of the button pressed, IDOK or IDCANCEL.
INT_PTR _ClearDialog(HWND dlg, UINT msg, WPARAM wp) {
  INT_PTR brush = 0;
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  if (msg == WM_INITDIALOG) {
    QVDlgSetCenter(dlg);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}
}  // namespace

INT_PTR CALLBACK fnPrtSetting1Dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return _PrtSettingDialog(dlg, msg, wp, lp, kDialog1, &gPset1);
}
INT_PTR CALLBACK fnPrtSetting2Dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  return _PrtSettingDialog(dlg, msg, wp, lp, kDialog2, &gPset2);
}
INT_PTR CALLBACK fnClearTonerDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM) { return _ClearDialog(dlg, msg, wp); }
INT_PTR CALLBACK fnClearOPCLifeDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM) { return _ClearDialog(dlg, msg, wp); }

INT_PTR QVOutputTonerClear(HWND parent, UiData* ui) {
  // Template 1102; the result is the dialog's EndDialog value, which _PrtSettingDialog checks for
  // IDOK.
  return QVDialogBoxParam(hModule, 1102, parent, fnClearTonerDialog, (LPARAM)ui);
}
INT_PTR QVOutputOPCLifeClear(HWND parent, UiData* ui) {
  return QVDialogBoxParam(hModule, 1103, parent, fnClearOPCLifeDialog, (LPARAM)ui);
}

INT_PTR QVPrinterSettingDialog(HWND parent, UiData* ui) {
  // Returns 2, the value of IDCANCEL, without a dialog when there is no model or its panel type is
  // neither 1 nor 2.
  if (!ui || !ui->pModel) return 2;
  // Template 1100 for type 1 and 1101 for type 2; ui reaches WM_INITDIALOG as lp.
  if (ui->pModel->wPanelType == 1) return QVDialogBoxParam(hModule, 1100, parent, fnPrtSetting1Dialog, (LPARAM)ui);
  if (ui->pModel->wPanelType == 2) return QVDialogBoxParam(hModule, 1101, parent, fnPrtSetting2Dialog, (LPARAM)ui);
  return 2;
}
