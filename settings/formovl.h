// The form-overlay DLL QVFORMOV: the page record handed to it, the overlay file types, and
// the bridge that loads the DLL from the printer driver's directory for each call.
#pragma once
#include <cstddef>

#include "platform/kernel/types.h"
#include "platform/user/windef.h"
#include "settings/records.h"

#pragma pack(push, 1)
// A paper as the overlay DLL sees it (16 bytes); the name pointer is a 32-bit field.
struct OverlayPaperBlock {
  WORD wWidth;           // 0: 0.1 mm
  WORD wLength;          // 2
  WORD wPrintWidth;      // 4
  WORD wPrintLength;     // 6
  WORD wPaperId;         // 8
  WORD wZero;            // 10
  DWORD dwName;          // 12: the ANSI paper name (a 50-byte block owned by the record)
};
// The page record (56 bytes, a wire format).
struct FormPrintInfo {
  WORD wOrientation;     // 0: 1 portrait, 2 landscape
  WORD wZero2;           // 2
  OverlayPaperBlock in;  // 4: the document's paper
  WORD wPagesPerSheet;   // 20: 2, 4 or 0
  WORD wZero22;          // 22
  WORD wZoom;            // 24: percent
  WORD wZero26;          // 26
  OverlayPaperBlock out; // 28: the output paper
  WORD wResolution;      // 44: dpi
  WORD w46;              // 46: 2
  WORD w48;              // 48: 2
  WORD wLevel;           // 50: overlay function level
  WORD wModelId;         // 52
  WORD wOptions;         // 54: 3 raster graphics; 0x20 enhanced halftone, else 0x10
};
#pragma pack(pop)
static_assert(sizeof(OverlayPaperBlock) == 16);
static_assert(offsetof(OverlayPaperBlock, wPaperId) == 8);
static_assert(offsetof(OverlayPaperBlock, dwName) == 12);
static_assert(sizeof(FormPrintInfo) == 56);
static_assert(offsetof(FormPrintInfo, in) == 4);
static_assert(offsetof(FormPrintInfo, wPagesPerSheet) == 20);
static_assert(offsetof(FormPrintInfo, wZoom) == 24);
static_assert(offsetof(FormPrintInfo, out) == 28);
static_assert(offsetof(FormPrintInfo, wResolution) == 44);
static_assert(offsetof(FormPrintInfo, wLevel) == 50);
static_assert(offsetof(FormPrintInfo, wModelId) == 52);
static_assert(offsetof(FormPrintInfo, wOptions) == 54);

constexpr DWORD QV_FORM_PAPER_NAME = 50;
constexpr DWORD QV_FORM_PATH = 262;
// The largest form file read: more than a whole uncompressed 1-bit A3 page at 1200 dpi, the
// largest page a model prints.
constexpr ULONGLONG QV_FORM_FILE_MAX = 64ull << 20;

// The record with its two name blocks, as QVFormCreatePInfo hands it out. The name fields of
// the wire record carry no pointer here (they are 0): the names travel beside the record.
struct FormPrintInfoBlock {
  FormPrintInfo info;
  CHAR szIn[QV_FORM_PAPER_NAME];
  CHAR szOut[QV_FORM_PAPER_NAME];
};

// The record of a device mode; NULL when it cannot be built. Free it with QVFormDeletePInfo.
FormPrintInfoBlock* QVFormCreatePInfo(HMODULE module, const ModelRecord* model, DWORD modelSize,
                                      const DEVMODEW* dm);
void QVFormDeletePInfo(FormPrintInfoBlock* record);
// The block of a paper at the model's resolution, its name into name (nameSize bytes); 1, or 0
// when the paper table or the name cannot be had. A paper the table lacks has sizes 0 and id 256.
BOOL QVFormSetPaper(HMODULE module, const ModelRecord* model, WORD paperId, DWORD nameSize,
                    OverlayPaperBlock* block, CHAR* name);
// The type of an overlay file by its extension: 1 ".QFC", 2 ".QFP", else 0 (also for a path
// shorter than 4 characters).
enum : WORD { QV_FORM_NONE = 0, QV_FORM_QFC = 1, QV_FORM_QFP = 2 };
WORD QVFormGetFileType(const CHAR* path);

// ---- The bridge (user-mode DLLs). Each call loads QVFORMOV.DLL from the printer driver's
// directory by its full path, takes one export by name, calls it and unloads the DLL; it
// returns the fallback when the DLL or the export is missing.

// QVGetFormListNum(): the number of registered forms; fallback 0.
LONG QVCallGetFormListNum(HANDLE printer);
// QVGetFormList(window, first, last, 0, work area of 8 bytes, numbers, names of 25 bytes):
// 1 when the form numbers and names of the entries first to last were filled; fallback 0.
BOOL QVCallGetFormList(HANDLE printer, HWND window, LONG first, LONG last, LONG zero, BYTE* work, LONG* numbers,
                       CHAR (*names)[25]);
// The dialogs of the overlay DLL; each 1 when the user confirmed, fallback 0. The details
// dialog gets the printer's name (taken here) and its port; the form number may change.
BOOL QVCallFormDetailsDlg(HANDLE printer, HWND window, FormPrintInfo* info, WORD value86, const CHAR* config,
                          const CHAR* port, LONG* formNumber);
BOOL QVCallCreateFormDlg(HANDLE printer, HWND window, FormPrintInfo* info, const CHAR* config, LONG* formNumber,
                         WORD* option, WORD* level);
BOOL QVCallEntryFormEditDlg(HANDLE printer, HWND window, FormPrintInfo* info, const CHAR* config, LONG* formNumber);
BOOL QVCallSetFormConfirm(HANDLE printer, HWND window, FormPrintInfo* info, const CHAR* config, LONG formNumber,
                          WORD mode);
// QVSearchForm(info, level, level list, form number, found-form word, path of 262 bytes): the
// result word, 0 when not found; fallback 1 (found).
DWORD QVCallSearchForm(HANDLE printer, FormPrintInfo* info, WORD level, const WORD* levels, LONG formNumber,
                       WORD* found, CHAR* path);
// QVDriverFormService(): 1 when the overlay service is available; fallback 0.
BOOL QVCallDriverFormService(HANDLE printer);
// QVSetDevOverlay(info, level count, level list, eight values, out form number): 1 when the
// overlay was registered; fallback 0. The third value is a path (or NULL).
struct QVDevOverlayArgs {
  LONG lMode;                   // 1 print, 2 create
  LONG lKind;
  const CHAR* pszPath;
  LONG lNumber;
  LONG lValue5, lValue6, lValue7, lValue8;
};
BOOL QVCallSetDevOverlay(HANDLE printer, FormPrintInfo* info, WORD levelCount, const WORD* levels,
                         const QVDevOverlayArgs* args, LONG* outNumber);
// QVGetOverlayForm(info, tag, form number, path of 262 bytes): 1 with the path of the overlay
// file to use; fallback 0.
BOOL QVCallGetOverlayForm(HANDLE printer, FormPrintInfo* info, const CHAR* tag, LONG formNumber, CHAR* path);
// QVErrorForm(form number, path): the overlay file cannot be opened or written; fallback 0.
BOOL QVCallErrorForm(HANDLE printer, LONG formNumber, const CHAR* path);
// The folder of the overlay files, "<printer driver directory>\QVFORM\", into folder
// (MAX_PATH bytes); 1 or 0.
BOOL QVFormFolder(HANDLE printer, CHAR* folder, DWORD size);

// The size of an overlay's command data (the file's size, less the 4-byte offset of a ".QFP"
// file); 0 when the file cannot be opened, is no regular file of the printer's overlay folder
// or is larger than QV_FORM_FILE_MAX.
DWORD QVFormFileSize(HANDLE printer, const CHAR* path);
// The overlay settings confirmed by the overlay DLL for the device mode; 1 only when it said so.
BOOL QVFormConfirm(HMODULE module, HWND window, HANDLE printer, DEVMODEW* dm, const ModelRecord* model,
                   DWORD modelSize);
// The search result of the device mode's form stored in it (path, size, the search words);
// 0 only when the page record cannot be built.
BOOL QVFormSearch(HMODULE module, HANDLE printer, DEVMODEW* dm, const ModelRecord* model, DWORD modelSize);
// The driver's configuration file (the dialogs' configuration path), ANSI; 1 or 0.
BOOL QVFormConfigPath(HANDLE printer, CHAR* out, DWORD size);
// The model's function-level list into levels (room for max); the count.
WORD QVFormLevelList(const ModelRecord* model, DWORD modelSize, WORD* levels, WORD max);
