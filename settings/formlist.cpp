// The form list: the model's papers, the spooler's usable forms and the user-defined size,
// and the lookups on it.
#include "settings/formlist.h"

#include "settings/helpers.h"
#include "settings/resource.h"
#include "settings/sysdep.h"

namespace {

// Spooler form names and the names the list uses for them.
struct FormNamePair {
  const WCHAR* spooler;
  const WCHAR* list;
};
constexpr FormNamePair fncs[12] = {
    {u"B4 (JIS)", u"B4"},       {u"B5 (JIS)", u"B5"},
    {u"Envelope #10", u"C10"},  {u"Envelope C5", u"C5"},
    {u"Envelope DL", u"DL"},    {u"Envelope Monarch", u"MON"},
    {u"Executive", u"EXE"},     {u"German Legal Fanfold", u"GLG"},
    {u"Ledger", u"B (Ledger)"}, {u"Legal", u"LG"},
    {u"Letter", u"LT"},         {u"Statement", u"HL"},
};

// Papers that cannot be printed on both sides.
constexpr WORD kSimplexPapers[] = {20, 27, 28, 37, 43, QV_PAPER_USER, 517};

constexpr DWORD kNameChars = sizeof(FormEntry::szName) / sizeof(WCHAR);        // 32
constexpr DWORD kShortChars = sizeof(FormEntry::szShortName) / sizeof(WCHAR);  // 33

}  // namespace

// A resolution of a model record; a zero resolution reads as the 600 dpi of the shipped records.
static LONG _QVDpi(WORD dpi) { return dpi ? (LONG)dpi : 600; }

// The model's paper limits in 0.001 mm: smallest width, smallest length, largest width,
// largest length.
static void _QVModelLimits(const ModelRecord* model, LONGLONG limits[4]) {
  LONGLONG x = _QVDpi(model->wXRes), y = _QVDpi(model->wYRes);
  limits[0] = (x / 2 * 100 + (LONGLONG)model->wMinWidth * 25400) / x;
  limits[1] = (y / 2 * 100 + (LONGLONG)model->wMinLength * 25400) / y;
  limits[2] = (x / 2 * 100 + (LONGLONG)model->wMaxWidth * 25400) / x;
  limits[3] = (y / 2 * 100 + (LONGLONG)model->wMaxLength * 25400) / y;
}

// Copies a terminated text into a field of n characters: at most n - 1 characters, the rest
// of the field zero.
static void _QVCopyWide(WCHAR* field, DWORD n, const WCHAR* text) {
  DWORD i = 0;
  if (text)
    for (; i + 1 < n && text[i]; ++i) field[i] = text[i];
  for (; i < n; ++i) field[i] = 0;
}

// 1 when the field of n characters holds exactly the terminated text.
static BOOL _QVSameName(const WCHAR* field, DWORD n, const WCHAR* text) {
  for (DWORD i = 0; i < n; ++i) {
    if (field[i] != text[i]) return FALSE;
    if (!field[i]) return TRUE;
  }
  return FALSE;
}

// The name a spooler form has in the list.
static const WCHAR* _QVListName(const WCHAR* name) {
  for (const FormNamePair& p : fncs)
    if (QVWStrcmp(name, p.spooler) == 0) return p.list;
  return name;
}

static DWORD _QVFormCount(const FormBase* forms) {
  if (!forms) return 0;
  return forms->wCount < QV_FORM_MAX ? forms->wCount : QV_FORM_MAX;
}

const FormEntry* QVFindForm(const FormBase* forms, WORD formId) {
  DWORD n = _QVFormCount(forms);
  for (DWORD i = 0; i < n; ++i)
    if (forms->aEntry[i].wFormId == formId) return &forms->aEntry[i];
  return NULL;
}

BOOL QVIsUsableForm(const FORM_INFO_1W* form, const ModelRecord* model) {
  if (!form || !model || !form->pName) return FALSE;
  // The name must fit the list's field: at most 31 characters.
  DWORD len = 0;
  while (len < kNameChars && form->pName[len]) ++len;
  if (len == 0 || len >= kNameChars) return FALSE;
  if (form->Size.cx == 257000 && form->Size.cy == 364000) return TRUE;
  LONGLONG lim[4];
  _QVModelLimits(model, lim);
  return form->Size.cx >= lim[0] && form->Size.cx <= lim[2] && form->Size.cy >= lim[1] && form->Size.cy <= lim[3];
}

BOOL QVFillForm(const FORM_INFO_1W* form, FormEntry* out, const ModelRecord* model, DWORD modelSize, WORD formId,
                const PaperResource* paper) {
  if (!form || !out || !model) return FALSE;
  LONGLONG lim[4];
  _QVModelLimits(model, lim);
  out->wFormId = formId;
  out->lWidth = form->Size.cx / 100;
  out->lLength = form->Size.cy / 100;

  // The model paper of the same size, if any; the walk stops at the first paper the table lacks.
  out->wPaperId = QV_PAPER_USER;
  out->wFlags = 0;
  UINT n = QVModelListCount(model, modelSize, MODEL_LIST_PAPER);
  BOOL matched = FALSE;
  for (UINT i = 0; i < n && !matched; ++i) {
    auto* e = (const ModelPaperEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_PAPER, i);
    WORD w = 0, l = 0;
    if (!e || !QVGetPaperMMSize(e->wPaperId, paper, &w, &l)) break;
    if (w == out->lWidth && l == out->lLength) {
      out->wPaperId = e->wPaperId;
      out->wFlags = e->wFlag == 1 ? 2 : 1;
      matched = TRUE;
    }
  }
  if (!matched) {
    BOOL outside = form->Size.cx < lim[0] || form->Size.cx > lim[2] || form->Size.cy < lim[1] || form->Size.cy > lim[3];
    out->wFlags = outside ? 1 : 2;
  }

  // The imageable area, kept inside the model's margins.
  LONGLONG x = _QVDpi(model->wXRes), y = _QVDpi(model->wYRes);
  LONGLONG left = (LONGLONG)model->wMarginLeft * 25400 / x, top = (LONGLONG)model->wMarginTop * 25400 / y;
  LONGLONG right = (LONGLONG)model->wMarginRight * 25400 / x, bottom = (LONGLONG)model->wMarginBottom * 25400 / y;
  const RECTL& a = form->ImageableArea;
  if (a.left < left || a.top < top || a.right > lim[2] - right || a.bottom > lim[3] - bottom) {
    out->lLeft = (LONG)(left / 100);
    out->lTop = (LONG)(top / 100);
    out->lRight = (LONG)(out->lWidth - right / 100);
    out->lBottom = (LONG)(out->lLength - bottom / 100);
  } else {
    out->lLeft = a.left / 100;
    out->lTop = a.top / 100;
    out->lRight = a.right / 100;
    out->lBottom = a.bottom / 100;
  }
  _QVCopyWide(out->szName, kNameChars, _QVListName(form->pName));
  return TRUE;
}

// The short name of a model paper: its display name cut at the first blank, or at the second.
static void _QVShortName(FormEntry* e, BOOL secondBlank) {
  DWORD blanks = 0, i = 0;
  for (; i < kNameChars && e->szName[i]; ++i) {
    if (e->szName[i] == u' ' && ++blanks == (secondBlank ? 2u : 1u)) break;
    e->szShortName[i] = e->szName[i];
  }
  for (; i < kShortChars; ++i) e->szShortName[i] = 0;
}

// The enumerated spooler forms in a new block; NULL on failure.
static FORM_INFO_1W* _QVEnumForms(HANDLE printer, DWORD* count) {
  *count = 0;
  DWORD needed = 0, returned = 0;
  BOOL ok = QvSysEnumForms(printer, NULL, 0, &needed, &returned);
  // A zero-filled block even when there is nothing to give, so that the caller frees one way.
  DWORD size = needed ? needed : sizeof(FORM_INFO_1W);
  if (!ok && needed == 0) return NULL;
  auto* block = (FORM_INFO_1W*)QvSysAlloc(size);
  if (!block) return NULL;
  if (needed) {
    returned = 0;
    if (!QvSysEnumForms(printer, (LPBYTE)block, needed, &needed, &returned) ||
        (ULONGLONG)returned * sizeof(FORM_INFO_1W) > size) {
      QvSysFree(block);
      return NULL;
    }
  } else {
    returned = 0;
  }
  *count = returned;
  return block;
}

FormBase* QVGetFormBase(HMODULE module, HANDLE printer, const ModelRecord* model, DWORD modelSize) {
  if (!model || modelSize < sizeof(ModelRecord)) return NULL;
  DWORD formCount = 0;
  FORM_INFO_1W* spooled = _QVEnumForms(printer, &formCount);
  if (!spooled) return NULL;
  PaperResource* paper = QVGetPaperResource(module);
  UINT papers = QVModelListCount(model, modelSize, MODEL_LIST_PAPER);
  ULONGLONG room = (ULONGLONG)papers + formCount + 1;
  if (room > QV_FORM_MAX) room = QV_FORM_MAX;
  auto* forms = paper ? (FormBase*)QvSysAlloc((SIZE_T)(2 + room * sizeof(FormEntry))) : NULL;
  if (!forms) {
    QvSysFree(paper);
    QvSysFree(spooled);
    return NULL;
  }

  const BOOL flag = !QVLangIsSupportString();
  const BOOL local = QVLangIsSupport();
  const LONG x = _QVDpi(model->wXRes), y = _QVDpi(model->wYRes);
  const LONG left = model->wMarginLeft * 254 / x, top = model->wMarginTop * 254 / y;
  const LONG right = model->wMarginRight * 254 / x, bottom = model->wMarginBottom * 254 / y;
  DWORD n = 0;

  // The model's papers in list order; the user-defined size comes last on its own.
  for (UINT i = 0; i + 1 < papers && n + 1 < QV_FORM_MAX; ++i) {
    auto* p = (const ModelPaperEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_PAPER, i);
    WORD w = 0, l = 0;
    if (!p || p->wPaperId == QV_PAPER_USER || QVFindForm(forms, p->wPaperId)) continue;
    if (!QVGetPaperMMSize(p->wPaperId, paper, &w, &l)) continue;  // a paper the table lacks has no size
    FormEntry* e = &forms->aEntry[n];
    e->wFormId = e->wPaperId = p->wPaperId;
    e->lWidth = w;
    e->lLength = l;
    e->lLeft = left;
    e->lTop = top;
    e->lRight = w - right;
    e->lBottom = l - bottom;
    e->wFlags = p->wFlag == 1 ? 2 : 1;
    QVGetPaperNameString(module, p->wPaperId, paper, e->szName, (INT)kNameChars, flag);
    e->szName[kNameChars - 1] = 0;
    WORD id = p->wPaperId;
    _QVShortName(e, id == 518 || (!local && (id == 517 || id == 519 || id == 520)));
    forms->wCount = (WORD)++n;
  }
  const DWORD modelForms = n;
  WCHAR userName[kNameChars] = {};
  QVLoadString(module, QV_IDS_USER_DEFINED_SIZE, userName, (INT)kNameChars, flag);
  userName[kNameChars - 1] = 0;

  // The spooler's usable forms that are not model papers, under ids that stay clear of them.
  for (DWORD k = 0; k < formCount && n + 1 < QV_FORM_MAX; ++k) {
    const FORM_INFO_1W* f = &spooled[k];
    if ((ULONGLONG)QV_FORM_SPOOLER + k > 0xFFFF) break;
    WORD id = (WORD)(QV_FORM_SPOOLER + k);
    if (!QVIsUsableForm(f, model) || QVFindForm(forms, id)) continue;
    BOOL same = FALSE;
    for (DWORD j = 0; j < modelForms && !same; ++j)
      same = forms->aEntry[j].lWidth == f->Size.cx / 100 && forms->aEntry[j].lLength == f->Size.cy / 100;
    if (same) continue;
    // A name already in the list would make lookups by name ambiguous.
    const WCHAR* listName = _QVListName(f->pName);
    if (QVGetFormId(forms, listName) || _QVSameName(userName, kNameChars, listName)) continue;
    FormEntry* e = &forms->aEntry[n];
    QVFillForm(f, e, model, modelSize, id, paper);
    _QVCopyWide(e->szShortName, kShortChars, e->szName);
    forms->wCount = (WORD)++n;
  }

  // The user-defined size, A4 until validation gives it the device mode's size.
  FormEntry* u = &forms->aEntry[n];
  u->wFormId = u->wPaperId = QV_FORM_USER;
  u->lWidth = 2100;
  u->lLength = 2970;
  u->lLeft = left;
  u->lTop = top;
  u->lRight = 2100 - right;
  u->lBottom = 2970 - bottom;
  _QVCopyWide(u->szName, kNameChars, userName);
  u->szShortName[0] = u' ';
  u->wFlags = 0;
  forms->wCount = (WORD)++n;

  QvSysFree(spooled);
  QvSysFree(paper);
  return forms;
}

WORD QVGetFormId(const FormBase* forms, const WCHAR* name) {
  if (!name || !name[0]) return 0;
  DWORD n = _QVFormCount(forms);
  for (DWORD i = 0; i < n; ++i)
    if (_QVSameName(forms->aEntry[i].szName, kNameChars, name)) return forms->aEntry[i].wFormId;
  return 0;
}

WORD QVGetFoldedFormId(HANDLE printer, const FormBase* forms, const WCHAR* name) {
  if (!name || !name[0] || !forms) return 0;
  DWORD count = 0;
  FORM_INFO_1W* spooled = _QVEnumForms(printer, &count);
  if (!spooled) return 0;
  WORD found = 0;
  const DWORD n = _QVFormCount(forms);
  for (DWORD k = 0; k < count && !found; ++k) {
    const FORM_INFO_1W* f = &spooled[k];
    if (!f->pName || (QVWStrcmp(f->pName, name) != 0 && QVWStrcmp(_QVListName(f->pName), name) != 0)) continue;
    for (DWORD i = 0; i < n && !found; ++i) {
      const FormEntry* e = &forms->aEntry[i];
      if (e->wFormId == e->wPaperId && e->wFormId < QV_FORM_USER && e->lWidth == f->Size.cx / 100 &&
          e->lLength == f->Size.cy / 100)
        found = e->wFormId;
    }
  }
  QvSysFree(spooled);
  return found;
}

WORD QVGetPrnFormId(WORD formId, const FormBase* forms) {
  const FormEntry* e = QVFindForm(forms, formId);
  return e ? e->wPaperId : 0;
}

BOOL QVGetFormMMSize(WORD formId, const FormBase* forms, PWORD width, PWORD length) {
  const FormEntry* e = QVFindForm(forms, formId);
  if (!e) return FALSE;
  if (width) *width = (WORD)e->lWidth;
  if (length) *length = (WORD)e->lLength;
  return TRUE;
}

BOOL QVGetFormName(WORD formId, const FormBase* forms, WCHAR* out32) {
  const FormEntry* e = QVFindForm(forms, formId);
  if (!e || !out32) return FALSE;
  _QVCopyWide(out32, kNameChars, e->szName);
  return TRUE;
}

BOOL QVGetQVW2Name(WORD formId, const FormBase* forms, WCHAR* out33) {
  const FormEntry* e = QVFindForm(forms, formId);
  if (!e || !out33) return FALSE;
  _QVCopyWide(out33, kShortChars, e->szShortName);
  return TRUE;
}

BOOL QVGetZoomRatio(const FormBase* forms, WORD outputForm, WORD inputForm, LONG* ratios2) {
  if (!ratios2) return FALSE;
  ratios2[0] = ratios2[1] = 100;
  const FormEntry* out = QVFindForm(forms, outputForm);
  const FormEntry* in = QVFindForm(forms, inputForm);
  if (!out || !in) return FALSE;
  // A form without a size is not scaled.
  if (in->lWidth > 0) ratios2[0] = (LONG)((LONGLONG)out->lWidth * 100 / in->lWidth);
  if (in->lLength > 0) ratios2[1] = (LONG)((LONGLONG)out->lLength * 100 / in->lLength);
  return TRUE;
}

BOOL QVIsOverSizePaper(LONG width, LONG length, const ModelRecord* model) {
  if (!model) return FALSE;
  return width > model->wMaxWidth * 254 / _QVDpi(model->wXRes) ||
         length > model->wMaxLength * 254 / _QVDpi(model->wYRes);
}

BOOL QVIsDuplexPaper(WORD paperId) {
  for (WORD p : kSimplexPapers)
    if (p == paperId) return FALSE;
  return TRUE;
}
