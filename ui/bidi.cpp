// The status-monitor link and its summary module: the program's start, the status record in
// the registry, the lookups both record formats share, and the compare and rewrite of a
// summary record.
#include "ui/bidi.h"

#if defined(QV_NT40)
#include <chrono>
#include <initializer_list>

#include "platform/winnt.h"
#include "settings/helpers.h"
#include "settings/property.h"
#include "settings/resource.h"
#include "settings/sysdep.h"
#include "settings/validate.h"

namespace {
constexpr DWORD kPathBytes = 260, kCommandBytes = 260;
constexpr DWORD kKeyBytes = 300;  // the status key of a printer name of up to 255 bytes
constexpr DWORD kRecordLimit = 0x100000;  // a larger stated size is not a status record
constexpr DWORD kFontCardBytes = 36;
constexpr WORD kAutoSource = 7;

// Little-endian fields of a record, read only inside its size.
DWORD _Dword(const BYTE* rec, DWORD size, DWORD off) {
  if ((ULONGLONG)off + 4 > size) return 0;
  return (DWORD)rec[off] | (DWORD)rec[off + 1] << 8 | (DWORD)rec[off + 2] << 16 | (DWORD)rec[off + 3] << 24;
}

// A summary record whose arrays lie inside it and whose tray count fits the tray table.
struct Summary {
  const BYTE* rec;
  DWORD size;
  LONG lLifetime, lStamp;
  DWORD dwTrayCount, dwPaperOffset, dwCardCount, dwCardOffset, dwMemory, dwDuplex;
};

BOOL _ReadSummary(const BYTE* rec, DWORD size, Summary* s) {
  if (size < QV_BIDI_SUMMARY_HEADER) return FALSE;
  s->rec = rec;
  s->size = size;
  s->lLifetime = (LONG)_Dword(rec, size, 8);
  s->lStamp = (LONG)_Dword(rec, size, 12);
  s->dwTrayCount = _Dword(rec, size, 20);
  s->dwPaperOffset = _Dword(rec, size, 24);
  s->dwCardCount = _Dword(rec, size, 28);
  s->dwCardOffset = _Dword(rec, size, 32);
  s->dwMemory = _Dword(rec, size, 36);
  s->dwDuplex = _Dword(rec, size, 44);
  if (s->dwPaperOffset && (ULONGLONG)s->dwPaperOffset + 4ull * s->dwTrayCount > size) return FALSE;
  if (s->dwCardOffset && (ULONGLONG)s->dwCardOffset + (ULONGLONG)kFontCardBytes * s->dwCardCount > size)
    return FALSE;
  return TRUE;
}

// Seconds since 1970-01-01 00:00 UTC.
LONGLONG _GetSystemUCT() {
  return (LONGLONG)std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The summary record of the printer, or NULL (also when malformed); stale ones only when asked.
BYTE* _GetPrinterInfo(HANDLE printer, Summary* s, BOOL evenStale) {
  DWORD size = 0;
  BYTE* rec = QVBIDIReadRecord(printer, QV_BIDI_SUMMARY_HEADER, &size);
  if (!rec) return NULL;
  if (!_ReadSummary(rec, size, s) || (!evenStale && _GetSystemUCT() - s->lStamp > (LONGLONG)s->lLifetime)) {
    QvSysFree(rec);
    return NULL;
  }
  return rec;
}

// Whether a raw record exists (usable or not).
BOOL _GetPrinterInfo2(HANDLE printer) {
  DWORD size = 0;
  BYTE* rec = QVBIDIReadRecord(printer, QV_BIDI_RAW_HEADER, &size);
  QvSysFree(rec);
  return rec != NULL;
}

// Calls fn for each source of the standard and then the optional list until it returns TRUE.
template <class Fn>
BOOL _EachSource(const UiData* ui, Fn fn) {
  for (ModelListId list : {MODEL_LIST_STDSOURCE, MODEL_LIST_OPTSOURCE}) {
    const UINT n = QVModelListCount(ui->pModel, ui->dwModelSize, list);
    for (UINT i = 0; i < n; ++i) {
      auto* e = (const ModelSourceEntry*)QVModelListEntry(ui->pModel, ui->dwModelSize, list, i);
      if (e && fn(e)) return TRUE;
    }
  }
  return FALSE;
}

WORD _GetPaperSourceID(const UiData* ui, WORD nameId) {
  WORD id = 0;
  _EachSource(ui, [&](const ModelSourceEntry* e) { return e->wNameId == nameId ? (id = e->wSourceId, TRUE) : FALSE; });
  return id;
}

// A model font card's name in ANSI, cut at the first 0xA5; NULL when it cannot be had.
CHAR* _CardName(const UiData* ui, WORD nameId) {
  WCHAR w[64] = {};
  if (QVLoadString(hModule, nameId, w, 64, !ui->bLangSupport) <= 0) return NULL;
  CHAR* a = QVUnicodeToMultibyte(w);
  if (a)
    for (CHAR* c = a; *c; ++c)
      if ((BYTE)*c == 0xA5) *c = 0;
  return a;
}

// The model's card named name: 1 and its id, 0 none, -1 a name that cannot be converted.
INT _FindCard(const UiData* ui, const CHAR* name, PWORD id) {
  const UINT n = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_FONTCARD);
  for (UINT i = 0; i < n; ++i) {
    auto* e = (const ModelFontCardEntry*)QVModelListEntry(ui->pModel, ui->dwModelSize, MODEL_LIST_FONTCARD, i);
    if (!e) continue;
    CHAR* card = _CardName(ui, e->wNameId);
    if (!card) return -1;
    const BOOL same = QVStrcmp(card, name) == 0;
    QvSysFree(card);
    if (same) return (*id = e->wCardId, 1);
  }
  return 0;
}

// Entry i of the font-card array: its status and its name, terminated inside 33 bytes.
DWORD _CardEntry(const Summary* s, DWORD i, CHAR* name33) {
  const BYTE* e = s->rec + s->dwCardOffset + (ULONGLONG)i * kFontCardBytes;
  QVMemcpy(name33, e + 4, 32);
  name33[32] = 0;
  return (DWORD)e[0] | (DWORD)e[1] << 8 | (DWORD)e[2] << 16 | (DWORD)e[3] << 24;
}
BOOL _CardInstalled(DWORD status) { return (status & 0x80010000u) == 0x80010000u && (status & 0xFFFFu) == 0; }

BOOL _HasCard(const DeviceProperty* p, WORD id) {
  const UINT n = p->wFontCardCount < 5 ? p->wFontCardCount : 5;
  for (UINT k = 0; k < n; ++k)
    if (p->awFontCards[k] == id) return TRUE;
  return FALSE;
}

BOOL _ListedMemory(const UiData* ui, DWORD kb) {
  const UINT n = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_MEMORY);
  for (UINT i = 0; i < n; ++i) {
    DWORD listed = 0;
    if (QVModelMemorySize(ui->pModel, ui->dwModelSize, i, &listed) && listed == kb) return TRUE;
  }
  return FALSE;
}

// The model's cards that the record names as installed, once each and as many as the model has
// slots (at most 5): their number, or -1 when a name cannot be had or converted.
INT _SummaryCards(const UiData* ui, const Summary* s, WORD* cards5) {
  WCHAR w[64] = {};
  if (QVLoadString(hModule, 317, w, 64, !ui->bLangSupport) <= 0) return -1;
  CHAR* noDetect = QVUnicodeToMultibyte(w);
  if (!noDetect) return -1;
  const INT slots = ui->pModel->wFontCardSlots < 5 ? ui->pModel->wFontCardSlots : 5;
  INT n = 0;
  for (DWORD i = 0; i < s->dwCardCount && n >= 0 && n < slots; ++i) {
    CHAR name[33];
    if (!_CardInstalled(_CardEntry(s, i, name)) || QVStrcmp(name, noDetect) == 0) continue;
    WORD id = 0;
    const INT found = _FindCard(ui, name, &id);
    BOOL repeat = FALSE;
    for (INT k = 0; k < n && !repeat; ++k) repeat = cards5[k] == id;
    if (found < 0) n = -1;
    else if (found && !repeat) cards5[n++] = id;
  }
  QvSysFree(noDetect);
  return n;
}

// Cards the model does not list are never taken, so they do not ask again and again.
INT _CompOptionFont(const UiData* ui, const Summary* s) {
  if (!s->dwCardOffset) return 0;
  WORD cards[5];
  const INT n = _SummaryCards(ui, s, cards);
  if (n < 0) return 2;
  if (ui->pDeviceProperty->wFontCardCount != n) return 1;
  for (INT k = 0; k < n; ++k)
    if (!_HasCard(ui->pDeviceProperty, cards[k])) return 1;
  return 0;
}

BOOL _ModOptionFont(UiData* ui, const Summary* s) {
  if (!s->dwCardOffset) return TRUE;
  WORD cards[5] = {};
  const INT n = _SummaryCards(ui, s, cards);
  if (n < 0) return FALSE;
  DeviceProperty* p = ui->pDeviceProperty;
  QVMemcpy(p->awFontCards, cards, sizeof p->awFontCards);
  p->wFontCardCount = (WORD)n;
  return TRUE;
}

// Trays 0 to count-1 of a summary record; with a count beyond the tray table the record
// reports no trays.
constexpr BidiTrayNames kSummaryNames[] = {{{206, 207, 215}}, {{200, 201, 210}}, {{202}}, {{203}}};

BOOL _SummaryTrays(const Summary* s, BidiTrays* trays) {
  QVMemset(trays, 0, sizeof *trays);
  trays->names = kSummaryNames;
  trays->nameCount = sizeof kSummaryNames / sizeof kSummaryNames[0];
  if (s->dwTrayCount > 10) return FALSE;
  trays->count = s->dwTrayCount;
  trays->bPapers = s->dwPaperOffset != 0;
  for (DWORD t = 0; t < s->dwTrayCount; ++t) {
    trays->abPresent[t] = 1;
    if (trays->bPapers) trays->awPapers[t] = (WORD)_Dword(s->rec, s->size, s->dwPaperOffset + 4 * t);
  }
  return TRUE;
}

INT QVBIDICompare(UiData* ui) {
  Summary s;
  BYTE* rec = _GetPrinterInfo(ui->hPrinter, &s, FALSE);
  if (!rec) return 2;
  BidiTrays trays;
  const BOOL haveTrays = _SummaryTrays(&s, &trays);
  INT r = haveTrays ? _CompPaperSize(ui, &trays) : 0;
  if (!r) r = _CompPrintMem(ui, s.dwMemory);
  if (!r) r = _CompOptionFont(ui, &s);
  if (!r && haveTrays) r = _CompOptionSource(ui, &trays);
  if (!r) r = _CompDuplexUnit(ui, s.dwDuplex);
  QvSysFree(rec);
  return r ? 1 : 0;
}

// The optional sources come before the papers, so that the rows of the sources they install
// take their trays' papers.
BOOL QVBIDIModify(UiData* ui) {
  Summary s;
  BYTE* rec = _GetPrinterInfo(ui->hPrinter, &s, FALSE);
  if (!rec) return TRUE;
  BidiTrays trays;
  const BOOL haveTrays = _SummaryTrays(&s, &trays);
  BOOL ok = !haveTrays || (_ModOptionSource(ui, &trays) && _ModPaperSize(ui, &trays));
  ok = ok && _ModPrintMem(ui, s.dwMemory) && _ModOptionFont(ui, &s) && _ModDuplexUnit(ui, s.dwDuplex);
  QvSysFree(rec);
  return ok;
}

// "PWDtail": a terminated absolute path of an existing file.
BOOL _GetQVW2Name(CHAR* path260) {
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kalvo\\XWPrinter\\PWCommon", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return FALSE;
  DWORD type = 0, size = kPathBytes;
  QVMemset(path260, 0, kPathBytes);
  const LONG r = RegQueryValueExA(key, "PWDtail", NULL, &type, (LPBYTE)path260, &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ || size == 0 || size > kPathBytes || path260[size - 1] != 0) return FALSE;
  const BOOL drive = ((path260[0] | 0x20) >= 'a' && (path260[0] | 0x20) <= 'z') && path260[1] == ':' &&
                     path260[2] == '\\';
  const BOOL unc = path260[0] == '\\' && path260[1] == '\\' && path260[2] && path260[2] != '\\';
  if (!drive && !unc) return FALSE;
  const DWORD attributes = GetFileAttributesA(path260);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Starts the program by its path with a command line of quoted arguments.
BOOL _ExecuteQVW2(LPCSTR path, LPSTR command) {
  STARTUPINFOA si;
  QVMemset(&si, 0, sizeof si);
  si.cb = STARTUPINFO_SIZE32;
  PROCESS_INFORMATION pi;
  QVMemset(&pi, 0, sizeof pi);
  if (CreateProcessA(path, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi) != 1) return FALSE;
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  return TRUE;
}

// Appends text to a command line of kCommandBytes, quoted when asked; FALSE when it does not
// fit or a quoted text holds a quote.
BOOL _Append(CHAR* line, DWORD* used, LPCSTR text, BOOL quoted) {
  const DWORD n = QVStrlen(text);
  if (quoted)
    for (DWORD k = 0; k < n; ++k)
      if (text[k] == '"') return FALSE;
  if ((ULONGLONG)*used + n + (quoted ? 2 : 0) + 1 > kCommandBytes) return FALSE;
  if (quoted) line[(*used)++] = '"';
  QVMemcpy(line + *used, text, n);
  *used += n;
  if (quoted) line[(*used)++] = '"';
  line[*used] = 0;
  return TRUE;
}
}  // namespace

// ---- The status record

CHAR* QVBIDIPrinterName(HANDLE printer, INT kind) {
  PRINTER_INFO_2W* info = QVGetPrinterInfo2(printer);
  if (!info) return NULL;
  const WCHAR* name = kind == QV_NAME_PRINTER ? info->pPrinterName
                      : kind == QV_NAME_DRIVER ? info->pDriverName
                      : kind == QV_NAME_PORT   ? info->pPortName
                                               : NULL;
  CHAR* ansi = name && name[0] ? QVUnicodeToMultibyte(name) : NULL;
  // A name that ANSI changes could be another printer's.
  WCHAR* back = ansi ? QVMultibyteToUnicode(ansi) : NULL;
  BOOL same = back != NULL;
  for (DWORD k = 0; same; ++k) {
    same = back[k] == name[k];
    if (!name[k]) break;
  }
  QvSysFree(back);
  QvSysFree(info);
  if (!same) {
    QvSysFree(ansi);
    return NULL;
  }
  return ansi;
}

BYTE* QVBIDIReadRecord(HANDLE printer, DWORD header, PDWORD size) {
  *size = 0;
  CHAR* ansi = QVBIDIPrinterName(printer, QV_NAME_PRINTER);
  if (!ansi) return NULL;
  for (CHAR* c = ansi; *c; ++c)
    if (*c == '\\') *c = ',';
  constexpr char kHead[] = "Software\\Kalvo\\Printers\\", kTail[] = "\\PrinterDriverData";
  CHAR keyName[kKeyBytes];
  const DWORD n = QVStrlen(ansi);
  if (n + sizeof kHead + sizeof kTail > kKeyBytes) {
    QvSysFree(ansi);
    return NULL;
  }
  wsprintfA(keyName, "%s%s%s", kHead, ansi, kTail);
  QvSysFree(ansi);
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return NULL;
  DWORD type = 0, stated = 0, bytes = sizeof stated;
  BYTE* rec = NULL;
  if (RegQueryValueExA(key, "QVPrinterInfoSize", NULL, &type, (LPBYTE)&stated, &bytes) == ERROR_SUCCESS &&
      type == REG_DWORD && bytes == sizeof stated && stated >= 8 && stated <= kRecordLimit &&
      (rec = (BYTE*)QvSysAlloc(stated)) != NULL) {
    bytes = stated;
    if (RegQueryValueExA(key, "QVPrinterInfo", NULL, &type, rec, &bytes) != ERROR_SUCCESS || type != REG_BINARY ||
        bytes != stated || _Dword(rec, bytes, 0) != header || _Dword(rec, bytes, 4) != 1) {
      QvSysFree(rec);
      rec = NULL;
    } else {
      *size = bytes;
    }
  }
  RegCloseKey(key);
  return rec;
}

// ---- Lookups both modules share

WORD _TraySource(const UiData* ui, const BidiTrays* trays, UINT t) {
  if (t >= trays->nameCount) return 0;
  for (WORD nameId : trays->names[t].awNames) {
    if (!nameId) break;
    if (const WORD source = _GetPaperSourceID(ui, nameId)) return source;
  }
  return 0;
}

namespace {
BOOL _InList(const UiData* ui, ModelListId list, WORD source) {
  BOOL found = FALSE;
  const UINT n = QVModelListCount(ui->pModel, ui->dwModelSize, list);
  for (UINT i = 0; i < n && !found; ++i) {
    auto* e = (const ModelSourceEntry*)QVModelListEntry(ui->pModel, ui->dwModelSize, list, i);
    found = e && e->wSourceId == source;
  }
  return found;
}

BOOL _Installed(const UiData* ui, WORD source) {
  if (!source || source == kAutoSource) return FALSE;
  if (_InList(ui, MODEL_LIST_STDSOURCE, source)) return TRUE;
  const DeviceProperty* p = ui->pDeviceProperty;
  for (UINT k = 0; k < p->wOptSourceCount && k < 5; ++k)
    if (p->awOptSources[k] == source) return TRUE;
  return FALSE;
}

// The row of a source in the tray table, or -1.
INT _RowOf(const DeviceProperty* p, WORD source) {
  const UINT rows = p->wTrayCount < 10 ? p->wTrayCount : 10;
  for (UINT k = 0; k < rows; ++k)
    if (p->aTrays[k].wSource == source) return (INT)k;
  return -1;
}

// The paper a row keeps for a reported paper id: the id when the form list holds it as a
// printable paper, else 0 (no assignment), as the record's validation would leave it.
WORD _RowPaper(const UiData* ui, WORD paper) {
  WCHAR name[32];
  return paper && QVSupportPaper(paper, ui->pFormBase, TRUE) && QVGetFormName(paper, ui->pFormBase, name) ? paper : 0;
}

// The optional sources whose trays are present, in the model's list order (at most 5).
UINT _ReportedOptSources(const UiData* ui, const BidiTrays* trays, WORD* out5) {
  UINT n = 0;
  const UINT listed = QVModelListCount(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTSOURCE);
  for (UINT i = 0; i < listed && n < 5; ++i) {
    auto* e = (const ModelSourceEntry*)QVModelListEntry(ui->pModel, ui->dwModelSize, MODEL_LIST_OPTSOURCE, i);
    if (!e) continue;
    BOOL present = FALSE;
    for (UINT t = 0; t < trays->count && !present; ++t)
      present = trays->abPresent[t] && _TraySource(ui, trays, t) == e->wSourceId;
    if (present) out5[n++] = e->wSourceId;
  }
  return n;
}
}  // namespace

INT _CompPaperSize(const UiData* ui, const BidiTrays* trays) {
  if (!trays->bPapers) return 0;
  const DeviceProperty* p = ui->pDeviceProperty;
  for (UINT t = 0; t < trays->count; ++t) {
    const WORD source = trays->abPresent[t] ? _TraySource(ui, trays, t) : 0;
    if (!_Installed(ui, source)) continue;
    const INT row = _RowOf(p, source);
    if (row < 0 || p->aTrays[row].wForm != _RowPaper(ui, trays->awPapers[t])) return 1;
  }
  return 0;
}

BOOL _ModPaperSize(UiData* ui, const BidiTrays* trays) {
  if (!trays->bPapers) return TRUE;
  DeviceProperty* p = ui->pDeviceProperty;
  for (UINT t = 0; t < trays->count; ++t) {
    const WORD source = trays->abPresent[t] ? _TraySource(ui, trays, t) : 0;
    if (!_Installed(ui, source)) continue;
    INT row = _RowOf(p, source);
    if (row < 0) {
      if (p->wTrayCount >= 10) continue;
      row = p->wTrayCount++;
      QVMemset(&p->aTrays[row], 0, sizeof p->aTrays[row]);
      p->aTrays[row].wSource = source;
    }
    TrayListEntry& entry = p->aTrays[row];
    entry.wForm = _RowPaper(ui, trays->awPapers[t]);
    QVMemset(entry.szForm, 0, sizeof entry.szForm);
    if (entry.wForm) QVGetFormName(entry.wForm, ui->pFormBase, entry.szForm);
    else QVLoadString(hModule, QV_IDS_NO_ASSIGNMENT, entry.szForm, 32, !ui->bLangSupport);
    entry.szForm[31] = 0;
  }
  return TRUE;
}

INT _CompOptionSource(const UiData* ui, const BidiTrays* trays) {
  WORD reported[5];
  const UINT n = _ReportedOptSources(ui, trays, reported);
  const DeviceProperty* p = ui->pDeviceProperty;
  if (p->wOptSourceCount != n) return 1;
  for (UINT k = 0; k < n; ++k)
    if (!_Installed(ui, reported[k])) return 1;
  return 0;
}

// The optional sources of the present trays are installed, in the model's order; a source
// that leaves loses its row, one that comes gets a row of no paper.
BOOL _ModOptionSource(UiData* ui, const BidiTrays* trays) {
  WORD reported[5] = {};
  const UINT n = _ReportedOptSources(ui, trays, reported);
  DeviceProperty* p = ui->pDeviceProperty;
  for (UINT k = 0; k < p->wOptSourceCount && k < 5; ++k) {
    BOOL stays = FALSE;
    for (UINT j = 0; j < n && !stays; ++j) stays = reported[j] == p->awOptSources[k];
    if (!stays) QVRemakeTrayList(hModule, ui, p->awOptSources[k], -2, FALSE);
  }
  QVMemcpy(p->awOptSources, reported, sizeof p->awOptSources);
  p->wOptSourceCount = (WORD)n;
  for (UINT k = 0; k < n; ++k) QVRemakeTrayList(hModule, ui, reported[k], -2, TRUE);
  return TRUE;
}

INT _CompPrintMem(const UiData* ui, DWORD kb) { return _ListedMemory(ui, kb) && ui->pDeviceProperty->dwMemory != kb; }

BOOL _ModPrintMem(UiData* ui, DWORD kb) {
  if (_ListedMemory(ui, kb)) ui->pDeviceProperty->dwMemory = kb;
  return TRUE;
}

INT _CompDuplexUnit(const UiData* ui, DWORD duplex) {
  if (!(ui->pModel->wDuplexUnit & 1)) return 0;
  return (ui->pDeviceProperty->wOptions & 1) != (duplex == 1 ? 1 : 0);
}

BOOL _ModDuplexUnit(UiData* ui, DWORD duplex) {
  if (ui->pModel->wDuplexUnit & 1) {
    if (duplex == 1) ui->pDeviceProperty->wOptions |= 1;
    else ui->pDeviceProperty->wOptions &= (WORD)~1u;
  }
  return TRUE;
}

BOOL _AskTakeOver(const UiData* ui) {
  return ThrowMessage(NULL, ui->bLangSupport, 9000, 9009, MB_YESNO | MB_ICONWARNING) == IDYES;
}

// ---- Entry points

BOOL QVBIDIExecute(HANDLE printer, LPCSTR printerName, LPSTR driverName, LPCSTR portName) {
  CHAR path[kPathBytes];
  if (!printerName || !driverName || !portName || !_GetQVW2Name(path)) return FALSE;
  // The driver name keeps its first two words; the second names the model.
  CHAR* second = driverName;
  while (*second && *second != ' ') ++second;
  if (*second) ++second;
  for (CHAR* c = second; *c; ++c)
    if (*c == ' ') {
      *c = 0;
      break;
    }
  const BOOL raw = _GetPrinterInfo2(printer);
  CHAR line[kCommandBytes] = {};
  DWORD used = 0;
  BOOL ok = _Append(line, &used, path, TRUE) && _Append(line, &used, " /P ", FALSE) &&
            _Append(line, &used, printerName, TRUE);
  if (ok && !raw) ok = _Append(line, &used, " /D ", FALSE) && _Append(line, &used, driverName, TRUE);
  ok = ok && _Append(line, &used, " /O ", FALSE) && _Append(line, &used, portName, TRUE) &&
       _Append(line, &used, " /M ", FALSE) && _Append(line, &used, second, TRUE);
  return ok && _ExecuteQVW2(path, line);
}

BOOL QVBIDICompAndModify(UiData* ui) {
  // Without the right to change the printer the record cannot be stored: nothing is asked.
  if (!ui || !ui->bMayModify) return FALSE;
  if (_GetPrinterInfo2(ui->hPrinter)) return QVBIDICompAndModify2(ui) == 1;
  if (QVBIDICompare(ui) != 1 || !_AskTakeOver(ui)) return FALSE;
  // The program may have rewritten the record meanwhile.
  if (QVBIDICompare(ui) != 1) return FALSE;
  QVBIDIModify(ui);
  return TRUE;
}

BOOL QVBIDIGetSrcPaperID(UiData* ui, WORD source, PWORD code) {
  Summary s;
  BYTE* rec = _GetPrinterInfo(ui->hPrinter, &s, TRUE);
  if (!rec) return FALSE;
  BidiTrays trays;
  *code = 0xFFFF;
  if (_SummaryTrays(&s, &trays) && trays.bPapers)
    for (UINT t = 0; t < trays.count; ++t)
      if (_TraySource(ui, &trays, t) == source) {
        *code = trays.awPapers[t];
        break;
      }
  QvSysFree(rec);
  return TRUE;
}
#endif
