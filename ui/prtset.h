// The printer-panel settings: the Printer Setting dialogs and the job-language jobs they send.
#pragma once
#include "ui/uidata.h"

// Opens the Printer Setting dialog of the model's panel type over the Printer Setup page (the
// "Printer &Setting..." button); 2 without a dialog when the model has no panel settings.
INT_PTR QVPrinterSettingDialog(HWND parent, UiData* ui);

INT_PTR CALLBACK fnPrtSetting1Dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnPrtSetting2Dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnClearTonerDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK fnClearOPCLifeDialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// The counter-reset confirmations: IDOK, IDCANCEL, or negative when the dialog failed.
INT_PTR QVOutputTonerClear(HWND parent, UiData* ui);
INT_PTR QVOutputOPCLifeClear(HWND parent, UiData* ui);

// Jobs for the printer of the given full name (panel type 1 or 2); 1 when the whole job was
// written and ended, 0 when the printer could not be opened, the document not started or a
// write failed (the job is then abandoned).
BOOL QVWriteCmdPrintSet(const WCHAR* printer, const PanelSettings* pset, WORD panelType);
BOOL QVWriteCmdTonerLevelClear(const WCHAR* printer, WORD panelType);
BOOL QVWriteCmdOPCLevelClear(const WCHAR* printer, WORD panelType);
