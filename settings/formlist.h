// The form list: the model's papers, the spooler's usable forms and the user-defined size.
#pragma once
#include "platform/winnt.h"
#include "settings/records.h"

#pragma pack(push, 1)
// One form of the list (160 bytes).
struct FormEntry {
  WORD wFormId;                 // 0: paper id, 257 + spooler index, or 256 (user size)
  WORD wPaperId;                // 2: the model paper this form is (256 when none)
  LONG lWidth;                  // 4: 0.1 mm
  LONG lLength;                 // 8
  LONG lLeft;                   // 12: imageable area, 0.1 mm
  LONG lTop;                    // 16
  LONG lRight;                  // 20
  LONG lBottom;                 // 24
  WCHAR szName[32];             // 28: display name
  WORD wFlags;                  // 92: bit 0 printable reduced only, bit 1 printable
  WCHAR szShortName[33];        // 94
};
// The list: a count followed directly (offset 2) by the entries.
struct FormBase {
  WORD wCount;
  FormEntry aEntry[1];
};
#pragma pack(pop)
static_assert(sizeof(FormEntry) == 160);
static_assert(offsetof(FormEntry, szName) == 28);
static_assert(offsetof(FormEntry, wFlags) == 92);
static_assert(offsetof(FormEntry, szShortName) == 94);
static_assert(offsetof(FormBase, aEntry) == 2);

constexpr WORD QV_FORM_MAX = 256;       // entries at most
constexpr WORD QV_FORM_USER = 256;      // form id of the user-defined size
constexpr WORD QV_FORM_SPOOLER = 257;   // form id of the first spooler form

// A new form list (free it with QvSysFree), or NULL.
FormBase* QVGetFormBase(HMODULE module, HANDLE printer, const ModelRecord* model, DWORD modelSize);
BOOL QVIsUsableForm(const FORM_INFO_1W* form, const ModelRecord* model);
BOOL QVFillForm(const FORM_INFO_1W* form, FormEntry* out, const ModelRecord* model, DWORD modelSize, WORD formId,
                const PaperResource* paper);
WORD QVGetFormId(const FormBase* forms, const WCHAR* name);
// The model paper a spooler form of that name (its own or its list name) was folded into
// for having the paper's size; 0 when there is none.
WORD QVGetFoldedFormId(HANDLE printer, const FormBase* forms, const WCHAR* name);
WORD QVGetPrnFormId(WORD formId, const FormBase* forms);
BOOL QVGetFormMMSize(WORD formId, const FormBase* forms, PWORD width, PWORD length);
BOOL QVGetFormName(WORD formId, const FormBase* forms, WCHAR* out32);
BOOL QVGetQVW2Name(WORD formId, const FormBase* forms, WCHAR* out33);
BOOL QVGetZoomRatio(const FormBase* forms, WORD outputForm, WORD inputForm, LONG* ratios2);
BOOL QVIsOverSizePaper(LONG width, LONG length, const ModelRecord* model);
BOOL QVIsDuplexPaper(WORD paperId);
// The entry of a form id, or NULL.
const FormEntry* QVFindForm(const FormBase* forms, WORD formId);
