// The status-monitor link of the NT 4.0 build: starting the status-monitor program, and the
// printer's configuration that it leaves in the registry, compared with the printer-property
// record and taken into it. The summary module is ui/bidi.cpp, the raw module ui/bidiraw.cpp.
#pragma once
#include "ui/uidata.h"

#if defined(QV_NT40)
// Starts the program for the printer; driverName is cut to its first two words. 1 started.
BOOL QVBIDIExecute(HANDLE printer, LPCSTR printerName, LPSTR driverName, LPCSTR portName);
// Compares, asks and rewrites the sheet's DeviceProperty, which the sheet stores with its OK; 1
// when it was rewritten.
BOOL QVBIDICompAndModify(UiData* ui);
// The paper code the printer reports for a source: 0 without a summary record, else 1 and the
// code (a paper id, 0 no paper, 0xFFFF nothing reported).
BOOL QVBIDIGetSrcPaperID(UiData* ui, WORD source, PWORD code);
BOOL QVBIDICompAndModify2(UiData* ui);

// A name of the printer (QV_NAME_PRINTER, _DRIVER or _PORT) whole in ANSI, a new block
// (QvSysFree); NULL when the printer has none or ANSI cannot hold it as it stands.
CHAR* QVBIDIPrinterName(HANDLE printer, INT kind);

// ---- Shared by the two modules
constexpr DWORD QV_BIDI_SUMMARY_HEADER = 48, QV_BIDI_RAW_HEADER = 24;
// The status record of the printer when it is as long as its stated size and its first two
// words are (header, 1): a new block (QvSysFree) and its size; NULL when absent.
BYTE* QVBIDIReadRecord(HANDLE printer, DWORD header, PDWORD size);
// Candidate source-name strings of each tray, ended by 0.
struct BidiTrayNames {
  WORD awNames[4];
};
// The trays a status record reports: tray t (below count) is present or not and holds a paper
// id; trays from nameCount on have no candidates.
struct BidiTrays {
  const BidiTrayNames* names;
  UINT nameCount;
  UINT count;                   // at most 10
  BOOL bPapers;                 // the record reports the trays' papers
  BYTE abPresent[10];
  WORD awPapers[10];
};
// The model's source that tray t of the record is, by the candidates in order; 0 none.
WORD _TraySource(const UiData* ui, const BidiTrays* trays, UINT t);
// Items with the summary quantities. A present tray's paper goes only to the row of its own
// source, a standard source or an installed optional one; the optional sources installed are
// those whose trays are present.
INT _CompPaperSize(const UiData* ui, const BidiTrays* trays);
BOOL _ModPaperSize(UiData* ui, const BidiTrays* trays);
INT _CompOptionSource(const UiData* ui, const BidiTrays* trays);
BOOL _ModOptionSource(UiData* ui, const BidiTrays* trays);
// A memory size is compared and taken over only when the model lists it.
INT _CompPrintMem(const UiData* ui, DWORD kb);
BOOL _ModPrintMem(UiData* ui, DWORD kb);
INT _CompDuplexUnit(const UiData* ui, DWORD duplex);
BOOL _ModDuplexUnit(UiData* ui, DWORD duplex);
// The Yes/No question of a differing configuration; TRUE on Yes.
BOOL _AskTakeOver(const UiData* ui);
#endif
