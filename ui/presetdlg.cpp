// The watermark preset dialog: lists the user's own watermarks of the store, saves the record
// being edited under a new or an existing name, and deletes user records. Names are compared
// byte for byte (case counts) in the list, in saving and in deleting.
#include <cstring>

#include "platform/kernel/kernel.h"
#include "settings/resource.h"
#include "ui/uidata.h"

namespace {

constexpr int kList = 15600, kNameEdit = 15601, kSave = 15602, kDelete = 15603;
constexpr int kNameMax = 260;

StampMark& _Rec(UiData* ui) { return QVPrivate(ui->pDevmode)->stamp; }

// The name edit as ANSI (kNameMax bytes, terminated); 0 when the store cannot hold it whole.
BOOL _NameOf(HWND dlg, CHAR* out) { return QVGetEditAnsi(dlg, kNameEdit, out, kNameMax); }

// The list entry whose name equals the edit's byte for byte, or -1.
int _FindExact(HWND dlg, const CHAR* name) {
  const int n = (int)SendDlgItemMessageW(dlg, kList, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; ++i) {
    WCHAR w[kNameMax + 1] = {};
    if (SendDlgItemMessageW(dlg, kList, LB_GETTEXTLEN, (WPARAM)i, 0) > kNameMax) continue;
    SendDlgItemMessageW(dlg, kList, LB_GETTEXT, (WPARAM)i, (LPARAM)w);
    CHAR a[kNameMax] = {};
    WideCharToMultiByte(CP_ACP, 0, w, -1, a, kNameMax - 1, nullptr, nullptr);
    if (strcmp(a, name) == 0) return i;
  }
  return -1;
}

// The store's ids (LocalAlloc) and their count; NULL for an empty store.
PWORD _Ids(UiData* ui, WORD* count) {
  *count = ui->QVTAGGetSubID(ui->hTagStore, nullptr, ui->wStoreCategory);
  if (!*count) return nullptr;
  PWORD ids = (PWORD)LocalAlloc(LPTR, *count * sizeof(WORD));
  if (!ids) return nullptr;
  const WORD got = ui->QVTAGGetSubID(ui->hTagStore, ids, ui->wStoreCategory);
  if (got < *count) *count = got;
  return ids;
}

void MakePresetList(HWND dlg, UiData* ui) {
  WORD n = 0;
  PWORD ids = _Ids(ui, &n);
  if (!ids) return;
  SendDlgItemMessageW(dlg, kList, LB_RESETCONTENT, 0, 0);
  for (WORD i = 0; i < n; ++i) {
    CHAR name[kNameMax] = {};
    if (ui->QVTAGGetSubName(ui->hTagStore, ids[i], name, ui->wStoreCategory) == 1) continue;
    name[kNameMax - 1] = 0;
    // 259 characters and the terminator.
    WCHAR w[kNameMax] = {};
    MultiByteToWideChar(CP_ACP, 0, name, -1, w, kNameMax);
    LRESULT at = SendDlgItemMessageW(dlg, kList, LB_ADDSTRING, 0, (LPARAM)w);
    if (at >= 0) SendDlgItemMessageW(dlg, kList, LB_SETITEMDATA, (WPARAM)at, ids[i]);
  }
  LocalFree(ids);
}

void OnPresetListChange(HWND dlg) {
  LRESULT sel = SendDlgItemMessageW(dlg, kList, LB_GETCURSEL, 0, 0);
  if (sel < 0 || SendDlgItemMessageW(dlg, kList, LB_GETTEXTLEN, (WPARAM)sel, 0) > kNameMax) return;
  WCHAR w[kNameMax + 1] = {};
  SendDlgItemMessageW(dlg, kList, LB_GETTEXT, (WPARAM)sel, (LPARAM)w);
  SetDlgItemTextW(dlg, kNameEdit, w);
}

void EditNameCanged(HWND dlg) {
  CHAR name[kNameMax];
  _NameOf(dlg, name);
  if (name[strspn(name, " \t")] == 0) {
    SendDlgItemMessageW(dlg, kList, LB_SETCURSEL, (WPARAM)-1, 0);
    return;
  }
  SendDlgItemMessageW(dlg, kList, LB_SETCURSEL, (WPARAM)_FindExact(dlg, name), 0);
}

// The working record as a user record holds it: what the user sees, its text or its file
// (a driver-supplied bitmap by the full path the dialog joined), never the driver-supplied bit.
StampMark _Preset(UiData* ui) {
  StampMark rec = _Rec(ui);
  rec.wFlags &= (WORD)~2;
  return rec;
}

// The store's record of the name (compared byte for byte) and whether it is predefined, 0xFFFF
// for none; the number of records that are not the user's into others.
WORD _FindName(UiData* ui, const CHAR* name, WORD* predefined, WORD* others) {
  WORD n = 0, found = 0xFFFF;
  *others = 0;
  PWORD ids = _Ids(ui, &n);
  for (WORD i = 0; ids && i < n; ++i) {
    CHAR stored[kNameMax] = {};
    const WORD pre = ui->QVTAGGetSubName(ui->hTagStore, ids[i], stored, ui->wStoreCategory);
    stored[kNameMax - 1] = 0;
    *others += pre == 1;
    if (found == 0xFFFF && strcmp(stored, name) == 0) found = ids[i], *predefined = pre;
  }
  LocalFree(ids);
  return found;
}

// Message 9011 with the number of user records the store takes: all it takes less the others.
void _StoreFull(HWND dlg, UiData* ui, WORD others) {
  WCHAR title[160] = {}, form[512] = {}, text[600] = {};
  if (QVLoadString(hModule, 9000, title, 160, !ui->bLangSupport) <= 0) return;
  if (QVLoadString(hModule, 9011, form, 512, !ui->bLangSupport) <= 0) return;
  const int limit = QV_STAMP_STORE_MAX + 1 - others;
  wsprintfW(text, form, limit > 0 ? limit : 0);
  MessageBoxW(dlg, text, title, MB_OK | MB_ICONEXCLAMATION);
}

// TRUE when the dialog ends.
BOOL OnSaveButtonPushed(HWND dlg, UiData* ui) {
  CHAR name[kNameMax];
  const BOOL whole = _NameOf(dlg, name);
  if (!name[0]) {
    QVMessage(dlg, ui, 0, 9015, MB_OK);
    return FALSE;
  }
  // A name the store would keep otherwise than typed ("?" for a character the code page lacks)
  // could become another's name: it is refused.
  if (!whole) {
    QVMessage(dlg, ui, 0, 9045, MB_OK);
    return FALSE;
  }
  const WORD n = ui->QVTAGGetSubID(ui->hTagStore, nullptr, ui->wStoreCategory);
  if (!n) return FALSE;
  WORD predefined = 0, others = 0;
  const WORD id = _FindName(ui, name, &predefined, &others);
  const StampMark rec = _Preset(ui);
  BOOL stored = FALSE;
  if (id != 0xFFFF) {
    if (predefined == 1) {
      QVMessage(dlg, ui, 0, 9017, MB_OK);
      return FALSE;
    }
    if (QVMessage(dlg, ui, 0, 9012, MB_OKCANCEL) != IDOK) return FALSE;
    stored = ui->QVTAGSubChange(ui->hTagStore, id, &rec, QV_STAMP_RECORD_SIZE, ui->wStoreCategory) == 1;
  } else {
    // The count limits new records only; an existing one is overwritten at any count.
    if (n > QV_STAMP_STORE_MAX) {
      _StoreFull(dlg, ui, others);
      return FALSE;
    }
    ui->QVTAGSubInsert(ui->hTagStore, &rec, name, QV_STAMP_RECORD_SIZE, ui->wStoreCategory);
    // The store tells nothing of an insert: the record is looked for under its name.
    stored = _FindName(ui, name, &predefined, &others) != 0xFFFF;
  }
  // A record the store could not keep is said so; the dialog stays.
  if (!stored) QVMessage(dlg, ui, 9000, 9060, MB_OK | MB_ICONEXCLAMATION);
  return stored;
}

void OnDeleteButtonPushed(HWND dlg, UiData* ui) {
  CHAR name[kNameMax];
  _NameOf(dlg, name);
  // The same byte-for-byte comparison as the list selection and saving.
  const int at = _FindExact(dlg, name);
  if (at < 0) {
    QVMessage(dlg, ui, 0, 9016, MB_OK);
    return;
  }
  if (QVMessage(dlg, ui, 9014, 9013, MB_OKCANCEL) == IDOK) {
    const WORD id = (WORD)SendDlgItemMessageW(dlg, kList, LB_GETITEMDATA, (WPARAM)at, 0);
    ui->QVTAGSubDelete(ui->hTagStore, id, ui->wStoreCategory);
    if (_Rec(ui).wId == id) _Rec(ui).wId = 1;
  }
  MakePresetList(dlg, ui);
  SetDlgItemTextW(dlg, kNameEdit, u"");
}

}  // namespace

INT_PTR CALLBACK fnPresetDlg(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  INT_PTR brush = 0;
  if (QVGrayPaint(msg, wp, &brush)) return brush;
  if (msg == WM_INITDIALOG) {
    UiData* ui = (UiData*)lp;
    if (!ui) return FALSE;
    SetWindowLongPtrW(dlg, GWL_USERDATA, (LONG_PTR)ui);
    MakePresetList(dlg, ui);
    // The store's names hold 259 characters and the terminator.
    SendDlgItemMessageW(dlg, kNameEdit, EM_LIMITTEXT, kNameMax - 1, 0);
    QVDlgSetCenter(dlg);
    return TRUE;
  }
  UiData* ui = (UiData*)GetWindowLongPtrW(dlg, GWL_USERDATA);
  if (!ui || msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wp);
  const UINT code = HIWORD(wp);
  if (id == IDCANCEL) EndDialog(dlg, IDOK);
  else if (id == kList && code == LBN_SELCHANGE) OnPresetListChange(dlg);
  else if (id == kNameEdit && code == EN_CHANGE) EditNameCanged(dlg);
  else if (id == kSave && code == BN_CLICKED) {
    if (OnSaveButtonPushed(dlg, ui)) EndDialog(dlg, IDOK);
  } else if (id == kDelete && code == BN_CLICKED) OnDeleteButtonPushed(dlg, ui);
  else return FALSE;
  return TRUE;
}
