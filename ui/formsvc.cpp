// The form services: what the printer models can do, asked by the maker's form-overlay tool.
// They read only the DLL's own data resources and need no printer.
#include <cstring>

#include "settings/fontres.h"
#include "settings/formovl.h"
#include "settings/helpers.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "ui/uidata.h"

namespace {

// Exports services for a form-overlay tool that report model capabilities from the DLL's model,
// paper and font-metrics resources without opening a printer. Each export opens a model record by
// id, reads its lists through QVModelListCount and QVModelListEntry, fills the caller's buffers
// and frees the record before returning. In QVFormPrinterSpec, kind 0 returns a ten-word header of
// counts and name lengths, which gives the sizes a caller needs for the buffers kind 1 fills.
// QVFormService turns a font face name into the printer's selection command.
constexpr WORD kModelIdMax = 51;
constexpr WORD kLevelMax = 3;
// This paper id is excluded from the output papers by _IsOutput.
constexpr WORD kUserPaper = 256;
constexpr UINT kUserPaperString = 18;
constexpr WORD kResolutionClassFlag = 0x4000;  // word 76, bit 14

#pragma pack(push, 1)
// The paper description the tool receives: the overlay bridge's paper block with a native
// pointer to the caller's name buffer.
struct FormPaperBlock {
  WORD wWidth;                  // 0.1 mm
  WORD wLength;
  WORD wPrintWidth;
  WORD wPrintLength;
  WORD wPaperId;
  WORD wZero;
  LPSTR pszName;                // the caller's name buffer
};
// The printer record of kind 1 that the form tool asks for: the caller's buffers.
struct FormPrinterSpec {
  // psOrientations receives two entries, psLayouts three, psLevels one per level and psResolutions
  // at most header[6]. A NULL pointer skips its item.
  PSHORT psOrientations;
  FormPaperBlock* pInPapers;
  PSHORT psWord8;
  PSHORT psLayouts;
  PSHORT psZoomMax;
  PSHORT psZoomMin;
  FormPaperBlock* pOutPapers;
  PSHORT psResolutions;
  PSHORT psWord32;
  LPSTR pszModelName;           // 32 bytes
  PSHORT psLevels;
};
#pragma pack(pop)
// The tool reads the name pointer at byte 12, after six packed words. The assertion keeps the
// pack(1) layout from moving it.
static_assert(offsetof(FormPaperBlock, pszName) == 12);

struct _ModelRes {
  ModelRecord* pModel;
  DWORD dwSize;
};

BOOL _OpenModel(WORD id, _ModelRes* m) {
  m->pModel = QVGetModelRecord(hModule, id, &m->dwSize);
  return m->pModel != nullptr;
}

// Every paper of the model counts as an input paper. An output paper needs flag 1 and must not be
// the user size.
BOOL _IsInput(const ModelPaperEntry*) { return TRUE; }
BOOL _IsOutput(const ModelPaperEntry* e) { return e->wFlag == 1 && e->wPaperId != kUserPaper; }

// The paper's ANSI display name in a new block (string 18 for a paper not in the table).
LPSTR _PaperName(WORD paperId, const PaperResource* paper) {
  // When the paper has no size in the table or its name cannot be loaded, string 18 is used. The
  // result is a new block from QVUnicodeToMultibyte, or NULL, and _GetPaperNameMaxLength frees it
  // with QvSysFree.
  WCHAR name[101] = {};
  if (!QVGetPaperMMSize(paperId, paper, nullptr, nullptr) ||
      !QVGetPaperNameString(hModule, paperId, paper, name, 101, !QVLangIsSupport()))
    QVLoadString(hModule, kUserPaperString, name, 101, !QVLangIsSupport());
  return QVUnicodeToMultibyte(name);
}

// Fills the caller's paper block through the overlay bridge's paper fill; the name goes to the
// caller's buffer (nameBytes long) when it gives one.
BOOL _FormSetPaper(const ModelRecord* model, WORD paperId, UINT nameBytes, FormPaperBlock* out) {
  OverlayPaperBlock b{};
  CHAR scratch[QV_FORM_PAPER_NAME];
  // Without a caller buffer, the name goes to a local scratch buffer and is dropped, so the size
  // fields are still filled.
  BOOL own = out->pszName && nameBytes;
  if (!QVFormSetPaper(hModule, model, paperId, own ? nameBytes : sizeof scratch, &b, own ? out->pszName : scratch))
    return FALSE;
  out->wWidth = b.wWidth;
  out->wLength = b.wLength;
  out->wPrintWidth = b.wPrintWidth;
  out->wPrintLength = b.wPrintLength;
  out->wPaperId = b.wPaperId;
  out->wZero = 0;
  return TRUE;
}

}  // namespace

// Appends value at table[count] unless it is already among the first count entries, and returns
// FALSE on a duplicate. Callers check the count against the table size first, so table[count] is
// in range.
static BOOL _SetShortTable(PSHORT table, WORD count, SHORT value) {
  for (WORD i = 0; i < count; ++i)
    if (table[i] == value) return FALSE;
  table[count] = value;
  return TRUE;
}

// Returns the longest ANSI paper name of the kind plus one for the terminator, and stores how many
// papers of that kind there are. It returns -1 when the paper table or any name cannot be had.
// With no papers of the kind it returns 1 and a count of 0.
static LONG _GetPaperNameMaxLength(const ModelRecord* model, DWORD modelSize, PSHORT count, WORD kind) {
  PaperResource* paper = QVGetPaperResource(hModule);
  if (!paper) return -1;
  LONG longest = 0;
  SHORT n = 0;
  UINT papers = QVModelListCount(model, modelSize, MODEL_LIST_PAPER);
  for (UINT i = 0; i < papers; ++i) {
    auto* e = (const ModelPaperEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_PAPER, i);
    if (!e || !(kind == 0 ? _IsInput(e) : _IsOutput(e))) continue;
    LPSTR name = _PaperName(e->wPaperId, paper);
    if (!name) {
      QvSysFree(paper);
      return -1;
    }
    LONG len = (LONG)strlen(name);
    QvSysFree(name);
    if (len > longest) longest = len;
    ++n;
  }
  QvSysFree(paper);
  if (count) *count = n;
  return longest + 1;
}

// Fills one block per paper of the kind, in list order and with the same filter
// _GetPaperNameMaxLength counts by, so out needs that many entries. It stops at the first paper
// that fails.
static BOOL _GetFormPaper(const ModelRecord* model, DWORD modelSize, FormPaperBlock* out, WORD kind, UINT nameBytes) {
  BOOL ok = TRUE;
  UINT k = 0, papers = QVModelListCount(model, modelSize, MODEL_LIST_PAPER);
  for (UINT i = 0; ok && i < papers; ++i) {
    auto* e = (const ModelPaperEntry*)QVModelListEntry(model, modelSize, MODEL_LIST_PAPER, i);
    if (!e || !(kind == 0 ? _IsInput(e) : _IsOutput(e))) continue;
    ok = _FormSetPaper(model, e->wPaperId, nameBytes, &out[k++]);
  }
  return ok;
}

// Each axis ratio is to*100/from, clamped to 50..200, and a zero source gives 0, which the clamp
// raises to 50. Word 0's ratio goes in the low half and word 1's in the high half. Example: from
// 2100 to 2970 gives 141, and from 2970 to 2100 gives 70.
static LONG _CalculatePower(const WORD* a, const WORD* b) {
  auto axis = [](WORD from, WORD to) -> LONG {
    LONG v = from ? (LONG)to * 100 / from : 0;
    return v < 50 ? 50 : v > 200 ? 200 : v;
  };
  return (LONG)(((DWORD)axis(a[1], b[1]) << 16) | (DWORD)axis(a[0], b[0]));
}

QV_EXPORT LONG QVFormDrvSupportCapabilities(LONG reserved, LONG kind, PSHORT outIds, PSHORT outLevels) {
  (void)reserved;
  // Collects distinct model ids and level values over every id from 1 to 51 whose record opens.
  // Values repeated by other models are dropped by _SetShortTable.
  SHORT ids[kModelIdMax] = {}, levels[kLevelMax] = {};
  WORD nIds = 0, nLevels = 0;
  for (WORD id = 1; id <= kModelIdMax; ++id) {
    _ModelRes m{};
    if (!_OpenModel(id, &m)) continue;
    if (nIds < kModelIdMax && _SetShortTable(ids, nIds, (SHORT)m.pModel->wModelId)) ++nIds;
    UINT n = QVModelListCount(m.pModel, m.dwSize, MODEL_LIST_LEVEL);
    for (UINT i = 0; i < n; ++i) {
      const void* e = QVModelListEntry(m.pModel, m.dwSize, MODEL_LIST_LEVEL, i);
      // A level beyond the three the list holds is left out.
      if (e && nLevels < kLevelMax && _SetShortTable(levels, nLevels, (SHORT)QVModelEntryWord(e, 0))) ++nLevels;
    }
    QvSysFree(m.pModel);
  }
  // Kind 0 reports counts and kind 1 copies values, so the caller sizes its buffers with kind 0
  // first. Any other kind fills nothing but still returns 1.
  if (kind == 0) {
    if (outIds) *outIds = (SHORT)nIds;
    if (outLevels) *outLevels = (SHORT)nLevels;
  } else if (kind == 1) {
    if (outIds) memcpy(outIds, ids, nIds * sizeof(SHORT));
    if (outLevels) memcpy(outLevels, levels, nLevels * sizeof(SHORT));
  }
  return 1;
}

QV_EXPORT LONG QVFormPrinterSpec(LONG reserved, LONG kind, LONG modelId, PVOID out) {
  (void)reserved;
  // Ids outside 1..65535 or a missing buffer fail before any record is opened.
  if (modelId < 1 || modelId > 0xFFFF || !out) return 0;
  _ModelRes m{};
  if (!_OpenModel((WORD)modelId, &m)) return 0;
  const ModelRecord* model = m.pModel;
  // header[1] to header[4] hold the input paper count and name length, then the output paper count
  // and name length. header[8] matches the 32-byte model name copied for kind 1.
  SHORT header[10] = {};
  header[0] = 2;
  LONG inLen = _GetPaperNameMaxLength(model, m.dwSize, &header[1], 0);
  LONG outLen = _GetPaperNameMaxLength(model, m.dwSize, &header[3], 1);
  LONG r = 1;
  // A failed name scan sets the result to 0, and then neither kind writes anything to out.
  if (inLen < 0 || outLen < 0) r = 0;
  header[2] = (SHORT)inLen;
  header[4] = (SHORT)outLen;
  header[5] = 3;
  UINT res = QVModelListCount(model, m.dwSize, MODEL_LIST_RESOLUTION);
  // With bit 14 of word 76 set, only half the list's entries are counted. Kind 1 then copies
  // class-0 entries up to this count.
  header[6] = (SHORT)((model->wFlags76 & kResolutionClassFlag) ? res / 2 : res);
  header[7] = 1;
  header[8] = 32;
  UINT levels = QVModelListCount(model, m.dwSize, MODEL_LIST_LEVEL);
  header[9] = (SHORT)levels;
  if (r && kind == 0) {
    memcpy(out, header, sizeof header);
  } else if (r && kind == 1) {
    auto* spec = (FormPrinterSpec*)out;
    if (spec->psOrientations) spec->psOrientations[0] = 1, spec->psOrientations[1] = 2;
    // The name lengths from the scan serve as the size of each caller name buffer, so the caller
    // must give buffers at least that long.
    if (spec->pInPapers && !_GetFormPaper(model, m.dwSize, spec->pInPapers, 0, (UINT)inLen)) r = 0;
    if (spec->psWord8) *spec->psWord8 = 2;
    if (spec->psLayouts) spec->psLayouts[0] = 0, spec->psLayouts[1] = 2, spec->psLayouts[2] = 4;
    if (spec->psZoomMax) *spec->psZoomMax = 200;
    if (spec->psZoomMin) *spec->psZoomMin = 50;
    // Output papers are filled only after the input papers succeeded.
    if (r && spec->pOutPapers && !_GetFormPaper(model, m.dwSize, spec->pOutPapers, 1, (UINT)outLen)) r = 0;
    if (spec->psResolutions) {
      UINT k = 0;
      for (UINT i = 0; i < res; ++i) {
        auto* e = (const ModelResolutionEntry*)QVModelListEntry(model, m.dwSize, MODEL_LIST_RESOLUTION, i);
        if (e && e->wClass == 0 && k < (UINT)header[6]) spec->psResolutions[k++] = (SHORT)e->wDpi;
      }
    }
    if (spec->psWord32) *spec->psWord32 = 2;
    if (spec->pszModelName) {
      // Exactly 32 bytes are copied and the last is forced to 0, so a 32-character name loses its
      // final character.
      memcpy(spec->pszModelName, model->szName, 32);
      spec->pszModelName[31] = 0;
    }
    // psLevels must hold header[9] entries. An entry that cannot be read leaves its slot
    // unchanged.
    if (spec->psLevels)
      for (UINT i = 0; i < levels; ++i)
        if (const void* e = QVModelListEntry(model, m.dwSize, MODEL_LIST_LEVEL, i))
          spec->psLevels[i] = (SHORT)QVModelEntryWord(e, 0);
  }
  QvSysFree(m.pModel);
  return r;
}

// Mode 0 returns the clamped per-axis ratio of B's printable size to A's, using words 2 and 3 of
// each. Any other mode asks QVGetUpRatio for one sheet of A, with margins of half the gap between
// paper and printable size, and 2 or 4 pages for modes 2 and 4, else 0. Example for mode 0: A
// printable 1900 by 2770 and B 2770 by 3900 give 145 and 140, returned as 140<<16 | 145.
QV_EXPORT LONG QVFormFitMagnification(const WORD* paperA, const WORD* paperB, LONG mode) {
  if (mode != 0) {
    if (!paperA) return -1;
    LONG x = ((LONG)paperA[0] - paperA[2]) / 2, y = ((LONG)paperA[1] - paperA[3]) / 2;
    LONG pages = mode == 2 ? 2 : mode == 4 ? 4 : 0;
    return QVGetUpRatio(1, paperA[0], paperA[1], x, y, x, y, pages);
  }
  if (!paperA || !paperB) return -1;
  return _CalculatePower(paperA + 2, paperB + 2);
}

// Writes the build's help file name into out, which must hold 13 bytes; the 12-character name
// fills it with its terminator. kind is ignored.
QV_EXPORT LONG QVFormHelpFile(LONG reserved, LONG kind, LPSTR out) {
  (void)reserved;
  (void)kind;
  if (!out) return 0;
#if defined(QV_NT40)
  LPSTR name = QVUnicodeToMultibyte(u"QVPROP40.HLP");
#else
  LPSTR name = QVUnicodeToMultibyte(u"QVPROP35.HLP");
#endif
  if (!name) return 0;
  memcpy(out, name, 13);
  out[12] = 0;
  QvSysFree(name);
  return 1;
}

namespace {

// bFound ends both the walk over the model's fonts and the loop over font cards once it is set.
struct _FontSearch {
  LPCSTR pszName;               // the name to find, without the "@"
  BOOL bVertical;
  WORD wFontId;
  BOOL bFound;
};

// Returns TRUE for a font that does not match, and FALSE after recording the id of a match. A
// vertical request also needs character set 0x80.
BOOL _MatchFont(const QVFontListItem* font, void* context) {
  auto* s = (_FontSearch*)context;
  if (strcmp(font->pszFace, s->pszName) != 0) return TRUE;
  if (s->bVertical && font->bCharSet != 0x80) return TRUE;
  s->wFontId = font->wFontId;
  s->bFound = TRUE;
  return FALSE;
}

// The selection command of a metrics resource, terminated, into cmd (room for 256 bytes); its
// length as a string, 0 when the resource or its command is missing.
LONG _SelectCommand(WORD metricsId, BOOL vertical, CHAR* cmd) {
  // Follows offsets inside the metrics resource. The extension sits after the width table, which
  // is present only for variable pitch, and points to the driver info, which points to the select
  // command's length and bytes. Each step is checked against the resource size, and a zero offset
  // or length ends the walk with 0.
  DWORD size = 0;
  BYTE* m = (BYTE*)QVGetResource(hModule, metricsId, QV_RT_FONTMETRICS, &size);
  if (!m) return 0;
  LONG r = 0;
  // The test is written as n <= size - at after at <= size, so at + n cannot overflow.
  auto inside = [size](DWORD at, DWORD n) { return at <= size && n <= size - at; };
  FontMetricsResource fm;
  if (size >= sizeof fm) {
    memcpy(&fm, m, sizeof fm);
    DWORD ext = QV_FONT_WIDTHS_OFFSET;
    if (fm.dfPitchAndFamily & QV_PFM_VARIABLE_PITCH) ext += QvFontWidthTableSize(fm.dfFirstChar, fm.dfLastChar);
    DWORD info = 0, select = 0;
    WORD length = 0;
    if (inside(ext, sizeof(FontMetricsExtension))) memcpy(&info, m + ext + offsetof(FontMetricsExtension, dpDriverInfo), 4);
    if (info && inside(info, sizeof(DRIVERINFO))) memcpy(&select, m + info + offsetof(DRIVERINFO, dpSelect), 4);
    if (select && inside(select, sizeof(FontSelectCommand)))
      memcpy(&length, m + select + offsetof(FontSelectCommand, wLength), 2);
    // Only commands shorter than 256 bytes are copied, which keeps a terminator inside the zeroed
    // 256-byte buffer. The length returned runs to the first zero byte, which may fall before the
    // command's end.
    if (length && length < 256 && inside(select + sizeof(FontSelectCommand), length)) {
      memset(cmd, 0, 256);
      memcpy(cmd, m + select + sizeof(FontSelectCommand), length);
      // For a vertical face, the command's first seven bytes are replaced by a fixed sequence.
      if (vertical && length >= 7) memcpy(cmd, "\x1d" "2;2ssF", 7);
      r = (LONG)strlen(cmd);
    }
  }
  QvSysFree(m);
  return r;
}

}  // namespace

// Service 0 returns the model's form details when bit 0x40 and either bit 0x80 or 0x10 of word 76
// are set. Service 1 looks up the face name in buffer, with a leading @ asking for the vertical
// form. It searches the model's own font list, then each font card, and writes the selection
// command back into buffer, which must hold 256 bytes. Unknown models, unknown services and failed
// lookups return 0.
QV_EXPORT LONG QVFormService(LONG service, LPCSTR modelName, LPSTR buffer) {
  LONG id = modelName ? QVGetPrinterID(hModule, modelName) : -1;
  if (id <= 0) return 0;
  _ModelRes m{};
  if (!_OpenModel((WORD)id, &m)) return 0;
  const ModelRecord* model = m.pModel;
  LONG r = 0;
  if (service == 0) {
    WORD f = model->wFlags76;
    if ((f & 0x40) && (f & 0x90)) r = model->wFormDetails;
  } else if (service == 1 && buffer) {
    CHAR name[256] = {};
    // The copy is bounded and zero-filled, so a longer caller name is cut to 255 characters.
    strncpy(name, buffer, sizeof name - 1);
    _FontSearch s{};
    s.bVertical = name[0] == '@';
    s.pszName = s.bVertical ? name + 1 : name;
    QVWalkFontList(hModule, model->wModelId, _MatchFont, &s);
    UINT cards = QVModelListCount(model, m.dwSize, MODEL_LIST_FONTCARD);
    for (UINT c = 0; !s.bFound && c < cards; ++c)
      if (auto* e = (const ModelFontCardEntry*)QVModelListEntry(model, m.dwSize, MODEL_LIST_FONTCARD, c))
        QVWalkFontList(hModule, e->wCardId, _MatchFont, &s);
    CHAR cmd[256];
    if (s.bFound) r = _SelectCommand(s.wFontId, s.bVertical, cmd);
    if (r > 0) memcpy(buffer, cmd, (size_t)r + 1);
  }
  QvSysFree(m.pModel);
  return r;
}
