// The status-monitor link of the NT 4.0 build: starting the status-monitor program, and the
// printer's configuration that it leaves in the registry, compared with the printer-property
// record and taken into it. The summary module is ui/bidi.cpp, the raw module ui/bidiraw.cpp.
#pragma once
#include "ui/uidata.h"

#if defined(QV_NT40)
// Starts the program for the printer; driverName is cut to its first two words. 1 started.
BOOL QVBIDIExecute(HANDLE printer, LPCSTR printerName, LPSTR driverName, LPCSTR portName);
// Compares, asks and rewrites; 1 when DeviceProperty was rewritten and saved.
BOOL QVBIDICompAndModify(UiData* ui);
// The paper code the printer reports for a source: 0 without a summary record, else 1 and the
// code (a paper id, 0 no paper, 0xFFFF nothing reported).
BOOL QVBIDIGetSrcPaperID(UiData* ui, WORD source, PWORD code);
BOOL QVBIDICompAndModify2(UiData* ui);

// ---- Shared by the two modules
constexpr DWORD QV_BIDI_SUMMARY_HEADER = 48, QV_BIDI_RAW_HEADER = 24;
// The status record of the printer when it is as long as its stated size and its first two
// words are (header, 1): a new block (QvSysFree) and its size; NULL when absent.
BYTE* QVBIDIReadRecord(HANDLE printer, DWORD header, PDWORD size);
// Candidate source-name strings of each tray, ended by 0.
struct BidiTrayNames {
  WORD awNames[4];
};
struct BidiTrayTable {
  const BidiTrayNames* rows;  // trays 0 to count-1; later trays have no candidates
  UINT count;
};
// The tray entry that holds tray t, or -1 and in *source the source the lookup ended with.
SHORT _GetTrayPosition(const UiData* ui, const BidiTrayTable* names, UINT t, PWORD source);
WORD _GetRealSPSCount(const ModelRecord* model, DWORD size);
// Items with the summary quantities: papers[t] is tray t's paper id (count trays, at most 10).
INT _CompPaperSize(const UiData* ui, const BidiTrayTable* names, const WORD* papers, UINT count);
BOOL _ModPaperSize(UiData* ui, const BidiTrayTable* names, const WORD* papers, UINT count);
// The optional-source number the tray count gives; -1 when outside what the record can hold.
INT _OptionSourceCount(const UiData* ui, DWORD trayCount);
INT _CompOptionSource(const UiData* ui, DWORD trayCount);
BOOL _ModOptionSource(UiData* ui, DWORD trayCount);
INT _CompDuplexUnit(const UiData* ui, DWORD duplex);
BOOL _ModDuplexUnit(UiData* ui, DWORD duplex);
// The Yes/No question of a differing configuration; TRUE on Yes.
BOOL _AskTakeOver(const UiData* ui);
#endif
