// Job and page control: the job header and page set-up, the document and page brackets, and
// the page bitmap sent in strips.
#pragma once
#include "render/core/pdev.h"

// ---- Job header and page set-up

// The full set-up of a job's first page (and of the first page after a reset) or the short one
// of a later page. FALSE when a paper source, paper size or output bin was not written.
BOOL QVPageSetUp(PDEV* pdev, BOOL firstPage);
// The paper source in the job language (1) or the page language (0): 1 when the model lists it.
BOOL QVSetPaperSource(HMODULE module, const PageSettings* page, POutputChannel channel, BOOL jobLanguage);
// The paper size: its select parameter or its size in dots (page language), its short name (job
// language). 0 when the paper table cannot be loaded.
BOOL QVSetPaperSize(HMODULE module, const PageSettings* page, POutputChannel channel, ULONG devFlags, WORD paperId,
                    BOOL jobLanguage);
// The output bin; 0 when the model record cannot be loaded or the language is neither 0 nor 1.
BOOL QVSetOutputUnit(HMODULE module, const PageSettings* page, POutputChannel channel, BOOL jobLanguage);
// Without the job language: the switch into the page language.
void QVStartJob(POutputChannel channel, BOOL jobLanguage);
// The job trailer; then the channel is flushed and the TrueType cache block freed.
void QVTermJob(PDEV* pdev);
// The printer-panel items of the SET line.
void QVSetPanelPage(PDEV* pdev);

// ---- Document and page control

// Manual-feed on at a page start (start 1) when the page count is n, off at a page end.
void _OutputManualFeed(PDEV* pdev, BOOL start, ULONG n, ULONG m);
// Document-start requests of the layout layer.
void SetupUmPd(PDEV* pdev);
// Colour space, screen and density after an overlay was printed; 1.
BOOL QVOvlReinitTMX_HT(PDEV* pdev);
#if defined(QV_NT35)
// Plays the page journal into the band bitmap band by band and sends each band; the play result.
BOOL _Journal(PDEV* pdev, SURFOBJ* journal);
#endif

// ---- The page bitmap

// Rows per strip of a bitmap: the whole height when it fits in 0xFFFF bytes, else a multiple of
// 16 rows (or fewer than 16 for very wide rows).
LONG QVStripRows(LONG width, LONG height);
// Sends a 1-bit bitmap in the engine's polarity strip by strip: the inked box of each strip,
// inverted to printer polarity, at (left + box left, top + strip top + box top). The inked rows
// are left inverted.
void QVSendBitmapStrips(PDEV* pdev, SURFOBJ* bitmap, LONG left, LONG top, LONG rows);
