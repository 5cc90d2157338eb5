// The per-sheet record of the user interface, the page table and the routines the pages share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/user/commctrl.h"
#include "platform/user/winddiui.h"
#include "platform/user/winuser.h"
#if defined(QV_NT40)
#include "platform/user/compstui.h"
#endif
#include "platform/outside/htui.h"
#include "settings/devmode.h"
#include "settings/formlist.h"
#include "settings/records.h"

extern HMODULE hModule;

// Entries of the tag-data DLL.
typedef WORD(WINAPI* PFNQVTAGGETSUBID)(HANDLE store, PWORD ids, WORD category);
typedef WORD(WINAPI* PFNQVTAGGETSUBNAME)(HANDLE store, WORD id, LPSTR name260, WORD category);
typedef WORD(WINAPI* PFNQVTAGGETSUBSTANCE)(HANDLE store, WORD id, LPVOID record, WORD size, WORD category);
typedef WORD(WINAPI* PFNQVTAGSUBCHANGE)(HANDLE store, WORD id, LPCVOID record, WORD size, WORD category);
typedef void(WINAPI* PFNQVTAGSUBDELETE)(HANDLE store, WORD id, WORD category);
typedef void(WINAPI* PFNQVTAGSUBINSERT)(HANDLE store, LPCVOID record, LPCSTR name, WORD size, WORD category);
typedef void(WINAPI* PFNQVTAGMERGEDAT)(HANDLE store, WORD value);
typedef WORD(WINAPI* PFNQVTAGOPENTAG)(HANDLE* store, LPCSTR sharedPath, LPCSTR userPattern);
typedef void(WINAPI* PFNQVTAGCLOSETAG)(HANDLE store);

#pragma pack(push, 1)
// One family of the printer's own fonts (80 bytes).
struct DevFontEntry {
  WCHAR szFamily[32];
  LONG lBold;                   // 1 when the family has a bold variant
  LONG lItalic;
  WORD wRegularId;              // font ids of the variants, 0 none
  WORD wBoldId;
  WORD wItalicId;
  WORD wBoldItalicId;
};
#pragma pack(pop)
static_assert(sizeof(DevFontEntry) == 80);
static_assert(offsetof(DevFontEntry, wRegularId) == 72);

struct UiData {
  HANDLE hHeap;
#if defined(QV_NT40)
  PFNCOMPROPSHEET pfnComPropSheet;
  HANDLE hComPropSheet;
#endif
  DWORD dwDevPageBits;
  DWORD dwDocPageBits;
  WORD wMode;
  DeviceProperty* pDeviceProperty;
  DEVMODEW* pDevmode;
  DEVMODEW* pSavedDevmode;
  ModelRecord* pModel;
  FormBase* pFormBase;
  FormBase* pSavedFormBase;
  PaperResource* pPaperTable;
  HANDLE hPrinter;
  WCHAR wszDriverName[32];
  WORD wSubstCount;
  TTSubstEntry* pSubstTable;
  BOOL bMayModify;
  BOOL bLangSupport;
  HPROPSHEETPAGE hPrnPage[4];
  HPROPSHEETPAGE hDocPage[8];
  HIMAGELIST himlSetting;
  HIMAGELIST himlDither;
  HBITMAP hbmSlot[13];
  HBITMAP hbmMerge[7];
  HBITMAP hbmUtility;
  WORD wDevRefresh;
  WORD wDocRefresh;
  HMODULE hTagDll;
  StampMark* pStampBackup;
  PWORD pFontIds;
  WORD wStoreCategory;
  PFNQVTAGGETSUBID QVTAGGetSubID;
  PFNQVTAGGETSUBNAME QVTAGGetSubName;
  PFNQVTAGGETSUBSTANCE QVTAGGetSubstance;
  PFNQVTAGSUBCHANGE QVTAGSubChange;
  PFNQVTAGSUBDELETE QVTAGSubDelete;
  PFNQVTAGSUBINSERT QVTAGSubInsert;
  PFNQVTAGMERGEDAT QVTAGMergeDat;
  PFNQVTAGOPENTAG QVTAGOpenTag;
  PFNQVTAGCLOSETAG QVTAGCloseTag;
  HANDLE hTagStore;
  BYTE abWatermarkState[40];
  // The Watermark dialog's state while it is open.
  SHORT sDevFontPos;            // the current family of the device-font list, -1 for none
  WORD wFontIdCount;            // entries of pFontIds
  HFONT hfBold, hfItalic;       // the fonts of the bold and italic buttons
  WORD wStampPredefined;        // 1 when the store names the current record predefined
  LONG lStampRatio;             // the bitmap's width x 100 / height, 0 until measured
  PBYTE pStampDib;              // the preview's reduced bitmap as read (packed DIB), or NULL
  PBYTE pStampWork;             // its recoloured and tinted copy
  DWORD dwStampWorkSize;        // bytes of either
  DWORD dwStampReason;          // why the record's bitmap was not read (QV_BMPR_), 0 when it was
  DWORD dwOverlayConfirmed;
  BYTE bFlags;
  WORD wMultibinMode;
  WORD wMailBox;
  WORD wResTrackArmed;
  DWORD dwModelSize;            // size of the ModelRecord block
  LPWSTR pwszTitle;             // the printer's whole name as the sheet's title (sheet heap), or NULL
  HGLOBAL hDevFont;             // the device-font list, kept locked
  DevFontEntry* pDevFont;
  WORD wDevFontCount;
  // The halftone bridge's records of this sheet.
  DEVHTINFO DefDevHTInfo;       // the default device halftone info
  DEVHTINFO CurDevHTInfo;       // the current one, as stored in printer data
  DEVHTADJDATA DevHTAdjData;
  DWORD HTUIFlags;              // bit 4: the current info changed and is to be saved
  // The Font Substitution page: the pairs of faces without a row come from pSubstKept (NULL:
  // the loaded table), which Default makes the model's; bSubstDamaged: the stored table is
  // unusable and the loaded one is the model's default, to be stored at the next apply.
  TTSubstEntry* pSubstKept;     // from the sheet's heap
  WORD wSubstKeptCount;
  BOOL bSubstDamaged;
};

// Page kinds of the page table.
enum : WORD {
  QV_PAGE_PRINTER = 1, QV_PAGE_EQUIPMENT = 2, QV_PAGE_SUBSTITUTE = 3, QV_PAGE_BASE = 4, QV_PAGE_LAYOUT = 5,
  QV_PAGE_FONT = 6, QV_PAGE_GRAPHICS = 7, QV_PAGE_ADVANCED = 8, QV_PAGE_PANEL = 9, QV_PAGE_UTILITY_PRT = 10,
  QV_PAGE_UTILITY_DOC = 11, QV_PAGE_OVERLAY = 12,
};
// Document-sheet refresh bits.
enum : WORD {
  QV_DOCREF_FONT = 1, QV_DOCREF_LAYOUT = 2, QV_DOCREF_BASE = 4, QV_DOCREF_OPTION = 8, QV_DOCREF_GRAPHICS = 0x10,
  QV_DOCREF_PANEL = 0x20, QV_DOCREF_OVERLAY = 0x40,
};
constexpr DWORD QV_DOC_PAGES_ALL = 0x7F;
constexpr DWORD QV_DEV_PAGES_ALL = 7;
constexpr WORD QV_MODEL_NO_STATUS_MONITOR = 0x2000;  // word 76, bit 13

struct HelpIdPair {
  DWORD dwControl;
  DWORD dwContext;
};

// ---- Frame
UiData* FillUiData(HANDLE printer, const DEVMODEW* pdmIn, WORD mode);
void FreeUiData(UiData* ui);
PROPSHEETPAGEW* PrepareDataForCommonUi(UiData* ui, WORD kind);
ModelRecord* GetLogPrinter(HANDLE printer, WCHAR* driverName32, DWORD* modelSize);
// Writes the substitution table as printer data, the table before its count; 1 when both were
// written (the stored table is then sound).
BOOL QVSaveSubstTable(UiData* ui, WORD count, const TTSubstEntry* table);
// A page's apply: its bit set and, in the NT 4.0 build, the sheet told.
void QVPageApplied(HWND page, UiData* ui, WORD kind);
// The page table's help context of a page kind (0 for an unknown kind).
DWORD QVPageHelpContext(WORD kind);
// Stores the UiData of a page being created and returns it; later messages fetch it.
UiData* QVPageInit(HWND page, LPARAM lp);
inline UiData* QVPageData(HWND page) { return (UiData*)GetWindowLongPtrW(page, GWL_USERDATA); }
// The NT 3.51 build's gray painting of pages and dialogs: TRUE with the brush in *result for
// the control-colour messages it answers (never in the NT 4.0 build).
BOOL QVGrayPaint(UINT msg, WPARAM wp, INT_PTR* result);
// The common messages of a page (help, context menu, version, preview); TRUE when handled.
// WM_MEASUREITEM of a page's owner-drawn list box (the settings picture, the dither sample):
// one item as high as the box. It needs no page data, so it is answered while the page's
// controls are made, before WM_INITDIALOG.
BOOL QVMeasureOwnerList(HWND page, LPARAM lp);
BOOL QVPageCommon(HWND page, UINT msg, WPARAM wp, LPARAM lp, const HelpIdPair* table, WORD kind, INT_PTR* result);

// ---- Shared helpers
int ThrowMessage(HWND hwnd, BOOL lang, UINT title, UINT text, UINT type);
// The text of a printer name that a job or the status monitor cannot use whole.
constexpr UINT QV_IDS_UNUSABLE_NAME = 9510;
BOOL OnAboutBtnPushed(HWND hwnd, UiData* ui);
INT_PTR CALLBACK FnAboutDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
BOOL BackupPrivateData(UiData* ui, DEVMODEW** dm, FormBase** forms);
BOOL RestorePrivateData(UiData* ui, DEVMODEW** dm, FormBase** forms, BOOL commit);
BOOL QVWarningCheck(UiData* ui, WORD test);
BOOL IsPoorDevmode(UiData* ui, PWORD mask);
LPSTR QVMakePrinterDirFullPath(LPCSTR name);
HMODULE GetTagDll(void);
BOOL DrawCom1(HDC dc, UiData* ui, int left, int top, int width, int height);
BOOL MakeCom1ImageList(UiData* ui);
WORD TrayIdToNamestringId(const ModelRecord* model, DWORD size, WORD source);
WORD TrayIdToNamestringIdExt(const ModelRecord* model, DWORD size, WORD unit);
WORD QVGetOutputTrayStringID(const ModelRecord* model, DWORD size, WORD tray);
WORD QVGetOutputTrayStringIDExt(const ModelRecord* model, DWORD size, WORD unit);
// Inserts (insert set) or removes the row of a source in the property record's tray table.
BOOL QVRemakeTrayList(HMODULE module, UiData* ui, WORD source, SHORT position, BOOL insert);
// Selects the preview's only item again so that it is drawn anew.
void QVRedrawPreview(HWND dlg, int id = 10003);
void QVDestroyControls(HWND dlg, std::initializer_list<int> ids);
void QVEnableControls(HWND dlg, std::initializer_list<int> ids, BOOL on);
void QVCheck(HWND dlg, int id, BOOL on);
// A warning (OK) and a question (Yes/No, TRUE for Yes) from string ids.
void QVWarn(HWND dlg, const UiData* ui, UINT title, UINT text);
BOOL QVAsk(HWND dlg, const UiData* ui, UINT title, UINT text);
// The preview list box of a document page: the image list and its one empty item, selected.
void QVStartPreview(HWND dlg, UiData* ui);
// The smaller of the two per-axis percentages from a paper to the zoom output paper.
LONG QVZoomRatio(const UiData* ui, WORD paper);
// 1 when the form is listed and, where its size is known, fits the model's largest paper.
BOOL OutputPaperCheck(const UiData* ui, WORD form);
// The model's default device mode; 0 when it cannot be read.
BOOL QVLoadModelDevmode(const UiData* ui, DEVMODEW* out);

// The forms the form-overlay DLL registers: their count, with their numbers and 25-byte names in
// new blocks (QvSysFree both); 0 when it lists none or the list cannot be had.
LONG QVGetFormNames(HANDLE printer, HWND window, LONG** numbers, CHAR (**names)[25]);

// A message box of string ids; title 0 gives the system's default caption.
int QVMessage(HWND hwnd, const UiData* ui, UINT title, UINT text, UINT type);
// The edit's text as ANSI into out (size bytes, zero-filled, always terminated): as many whole
// characters as size - 1 bytes hold. 1 when the whole text is there and every character has
// an ANSI form, else 0.
BOOL QVGetEditAnsi(HWND dlg, int id, CHAR* out, int size);
// A number edit's text judged against lo..hi: 1 with the value for a whole number in range, 0 for
// a text that typing more digits can still make one ("", "-", a shorter number), -1 for one that
// never becomes one (a sign where lo is not below 0, any other character, a number past the range).
int QVEditNumber(HWND dlg, int id, int lo, int hi, int* value);

// ---- Settings sub-dialogs
INT_PTR QVDialogBoxParam(HMODULE module, WORD id, HWND parent, DLGPROC proc, LPARAM param);
void QVDlgSetCenter(HWND dlg);
void QVDlgDispWindow(HWND dlg, int id, BOOL show);
// A dialog's WM_HELP and WM_CONTEXTMENU through its help-id table; TRUE when handled.
BOOL _DialogHelp(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, const HelpIdPair* table, HANDLE printer);
INT_PTR CALLBACK fnFreeDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnZoomDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnMultiBinDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnShowSubstDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnStaplerDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnPageMergeDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnStampDlg(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// The Watermark dialog's preview in its control 15500: the sheet and the text or bitmap on it.
BOOL ShowStampMark(HWND dlg, UiData* ui);
// The preview bitmap of the record read again: the reading's result (QV_BMP_OK for a text).
WORD InitializeShowStampMark(HWND dlg, UiData* ui);
void DensityControl(HWND dlg, UiData* ui);
void QVFreeStampPreview(UiData* ui);
// The fitted width (low 16 bits) and height (high 16 bits) of text in a device font within
// limit pixels; 0 when the font's metrics are missing.
DWORD QVGetStampStringSize(HMODULE module, WORD fontId, LONG limit, const CHAR* text);
INT_PTR CALLBACK fnPresetDlg(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// A bare file name (no folder, drive or parent step) joined to the printer-driver folder into
// out (260 bytes); 0 when the name is not bare or the path does not fit.
BOOL QVJoinDriverFile(const CHAR* name, CHAR* out);
// The store's record id into rec: whole when it is chosen (whole) or a user record the user may
// change, which the store holds as edited; else the document keeps its edit, and of a
// predefined record the store gives what no document changes (kind, text and whether its
// bitmap is the driver's). 0 when the store has no such record.
BOOL QVTakeStoredStamp(UiData* ui, WORD id, StampMark* rec, BOOL whole);
// Private offset 704: the full path of the record's bitmap, which the graphics DLL prints.
void StampBitMapMoving(UiData* ui);
// The watermark store's limit on records of every kind (the defaults and predefined ones too).
constexpr WORD QV_STAMP_STORE_MAX = 28;
constexpr WORD QV_STAMP_RECORD_SIZE = sizeof(StampMark);

// ---- Halftone bridge
constexpr DWORD QV_HTUI_CHANGED = 0x10;
// Loads the sheet's halftone records: the default info (def, or the model default) and the
// printer's current info ("QVCurDevHTInfo", or the default, then marked to be saved).
void vGetDeviceHTData(UiData* ui, HANDLE printer, const DEVHTINFO* def);
// Writes the current info when it changed or force is set; TRUE on success.
BOOL bSaveDeviceHTData(UiData* ui, HANDLE printer, BOOL force);
void vDoColorAdjUI(LPWSTR title, COLORADJUSTMENT* adjustment, BOOL colour, BOOL update);
void vDoDeviceHTDataUI(UiData* ui, LPSTR title, BOOL colour, BOOL update);
extern const HelpIdPair FreeHelpIDs[];

// ---- Help
void vHelpInit(void);
void vHelpDone(HWND hwnd);
void vShowHelp(HWND hwnd, UINT command, ULONG_PTR data, HANDLE printer);
extern const HelpIdPair Base1HelpIDs[];
extern const HelpIdPair UtilityPrtHelpIDs[];
extern const HelpIdPair UtilityDocHelpIDs[];
extern const HelpIdPair PrnHelpIDs[], EqptHelpIDs[], SubstHelpIDs[], Base2HelpIDs[], FontHelpIDs[];
extern const HelpIdPair GraphHelpIDs[], DevoptHelpIDs[], PanelHelpIDs[], DblBindIDs[], ShowTableHelpIDs[];
extern const HelpIdPair PageMergeHelpIDs[], PrtSettingHelpIDs[], OverlayHelpIDs[], StampHelpIDs[];

// ---- Spooler requests (NT 4.0)
// The calling application's answer of the compatibility table: 1 path drawing to the engine,
// 0 not, -1 leave the device mode as it is (the spooler itself).
INT QVACCNeedChangePathParm(void);

// ---- Device fonts
// One font of a font directory, as the walk hands it out (the face lies in the directory).
struct QVFontListItem {
  LPCSTR pszFace;
  WORD wFontId;                 // its metrics resource id
  WORD wWeight;
  BOOL bItalic;
  BYTE bCharSet;                // entry offset 24
};
// Calls visit for each whole font of directory listId until it answers FALSE; FALSE when the
// directory is missing.
BOOL QVWalkFontList(HMODULE module, WORD listId, BOOL (*visit)(const QVFontListItem* item, void* context),
                    void* context);
BOOL QVDevFontMakeList(UiData* ui);
void QVDevFontFreeList(UiData* ui);
LONG QVDevFontGetPosByName(const UiData* ui, const WCHAR* family);
const DevFontEntry* QVDevFontGetNameByID(const UiData* ui, WORD fontId);
// The combo of printer fonts: "No Substitution" (item 0), then each family of the model and of
// the installed cards once; FALSE when a font list is missing.
BOOL MakePrinterFontCombo(HWND hwnd, UiData* ui, int comboId);
// One row "TrueType face" tab "printer font" per TrueType face of the system, its item data the
// printer font's combo item (0: none) as the table pairs them; row 0 selected.
BOOL MakeSubstitutionList(HWND hwnd, UiData* ui, WORD count, const TTSubstEntry* table, int listId, int comboId);
// A row's text: the face (at most 31 characters), a tab, the printer font (at most 64).
void QVSubstRowText(WCHAR* out, const WCHAR* face, const WCHAR* font);
int CALLBACK QVTTCallbackMakeNewFontList(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM data);

// ---- Pages
INT_PTR CALLBACK fnBasePage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnPrinterPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnEquipmentPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnSubstitutePage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnUtilityPrtPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnUtilityDocPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnLayoutPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnFontPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnGraphicsPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnAdvancedPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnPanelPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnOverlayPage(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// ---- Stored bytes of the working device mode's private part
inline WORD QVPrivWord(const DEVMODEW* dm, DWORD off) {
  WORD v;
  memcpy(&v, (const BYTE*)dm + QV_PUBLIC_SIZE + off, 2);
  return v;
}
inline void QVSetPrivWord(DEVMODEW* dm, DWORD off, WORD v) { memcpy((BYTE*)dm + QV_PUBLIC_SIZE + off, &v, 2); }
inline DWORD QVPrivDword(const DEVMODEW* dm, DWORD off) {
  DWORD v;
  memcpy(&v, (const BYTE*)dm + QV_PUBLIC_SIZE + off, 4);
  return v;
}
inline void QVSetPrivDword(DEVMODEW* dm, DWORD off, DWORD v) { memcpy((BYTE*)dm + QV_PUBLIC_SIZE + off, &v, 4); }
