// The engine's driver road for the host and the tests (not part of what the driver sees):
// printer device contexts that load a graphics DLL and call its entries in the engine's
// order, and views of the engine's objects.
#pragma once
#include "platform/engine/engine.h"

// Engine versions handed to DrvEnableDriver.
enum : ULONG { QV_ENGINE_NT35 = DDI_DRIVER_VERSION_NT35, QV_ENGINE_NT40 = DDI_DRIVER_VERSION_NT4 };

// Where the road stopped when a call failed (QvEngLastFailure).
enum QvEngFailure : ULONG {
  QV_ENG_OK = 0,
  QV_ENG_BAD_CALL,         // a missing argument, or a call out of order
  QV_ENG_NO_MEMORY,        // an allocation of the engine failed
  QV_ENG_NO_PRINTER,       // OpenPrinterW refused the name
  QV_ENG_NO_DRIVER_INFO,   // GetPrinterDriverW gave no driver path
  QV_ENG_NO_MODULE,        // LoadLibraryW of the driver path failed
  QV_ENG_NO_ENABLE_ENTRY,  // the module exports no DrvEnableDriver
  QV_ENG_ENABLE_DRIVER,    // DrvEnableDriver answered FALSE
  QV_ENG_VERSION,          // the driver's version is not one this engine runs
  QV_ENG_ENTRY_TABLE,      // the entry table is empty, malformed or lacks a mandatory entry
  QV_ENG_ENABLE_PDEV,      // DrvEnablePDEV answered NULL
  QV_ENG_NO_PALETTE,       // DEVINFO names no palette of the engine
  QV_ENG_ENABLE_SURFACE,   // DrvEnableSurface answered 0 or a surface not tied to the device
  QV_ENG_NO_ENTRY,         // the driver has no entry for the call
  QV_ENG_DRIVER_FAILED,    // the driver's entry answered failure
  QV_ENG_SPOOLER,          // the spooler refused a job call
  QV_ENG_BANDING,          // the driver's banding did not end the page
};

struct QvDC;

// Counts of live engine objects (for leak checks).
struct QvEngCounts {
  ULONG surfaces;
  ULONG lockedSurfaces;
  ULONG palettes;
  ULONG semaphores;
  ULONG memBlocks;      // EngAllocMem
  ULONG userMemBlocks;  // EngAllocUserMem
  ULONG devices;
  ULONG dcs;
  ULONG drivers;        // graphics DLLs enabled with DrvEnableDriver and not yet disabled
  ULONG fonts;          // font objects
};

extern "C" {

// A device context for a printer: OpenPrinterW, GetPrinterDriverW (level 2), LoadLibraryW of
// its exact pDriverPath, DrvEnableDriver with the engine version, DrvEnablePDEV,
// DrvCompletePDEV, DrvEnableSurface. devmode may be NULL. NULL on failure (QvEngLastFailure).
QV_API QvDC* QvEngCreateDC(LPCWSTR printerName, ULONG engineVersion, const DEVMODEW* devmode);
// The same road for a graphics DLL named by its path (a Windows path, or a host path "/..."
// of the host's own build), with a printer handle that the caller keeps (may be NULL:
// documents then run without a spooler job).
QV_API QvDC* QvEngCreateDCForDriver(LPCWSTR driverPath, LPCWSTR deviceName, HANDLE printer,
                                    ULONG engineVersion, const DEVMODEW* devmode);
// Ends an open document as aborted, then DrvDisableSurface, DrvDisablePDEV, DrvDisableDriver
// (when the last device context of the module goes), FreeLibrary and ClosePrinter.
QV_API void QvEngDeleteDC(QvDC* dc);
QV_API QvEngFailure QvEngLastFailure(void);

// What the driver answered at enable (kept for the caller; NULL for a DC that lost its PDEV).
QV_API const GDIINFO* QvEngGdiInfo(const QvDC* dc);
QV_API const DEVINFO* QvEngDevInfo(const QvDC* dc);
QV_API ULONG QvEngDriverVersion(const QvDC* dc);
QV_API DHPDEV QvEngPdev(const QvDC* dc);
QV_API HDEV QvEngDevice(const QvDC* dc);
QV_API SURFOBJ* QvEngSurface(const QvDC* dc);
QV_API HANDLE QvEngPrinter(const QvDC* dc);
QV_API HMODULE QvEngModule(const QvDC* dc);
// The driver's entry of a function index, or NULL.
QV_API PFN QvEngDriverEntry(const QvDC* dc, ULONG index);

// Documents: StartDocPrinterW then DrvStartDoc with the job id; StartPagePrinter and
// DrvStartPage; DrvSendPage (or, for a banding surface, DrvStartBanding and DrvNextBand until
// the page is done) and EndPagePrinter; DrvEndDoc and EndDocPrinter.
QV_API BOOL QvEngStartDoc(QvDC* dc, LPCWSTR docName, LPCWSTR outputFile);
QV_API DWORD QvEngJobId(const QvDC* dc);
QV_API BOOL QvEngStartPage(QvDC* dc);
QV_API BOOL QvEngEndPage(QvDC* dc);
QV_API BOOL QvEngEndDoc(QvDC* dc);
QV_API BOOL QvEngAbortDoc(QvDC* dc);
// Between pages: a new PDEV for the device mode, DrvResetPDEV(old, new), then the old
// surface and PDEV are disabled and the new surface enabled; inside a document the new PDEV
// gets DrvStartDoc with the same name and job id.
QV_API BOOL QvEngResetDC(QvDC* dc, const DEVMODEW* devmode);
QV_API ULONG QvEngEscape(QvDC* dc, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// Device fonts: DrvQueryFont and DrvQueryFontTree for a font index (1 upwards).
QV_API PIFIMETRICS QvEngQueryFont(QvDC* dc, ULONG iFace);
QV_API PVOID QvEngQueryFontTree(QvDC* dc, ULONG iFace, ULONG iMode);

// Font objects for the driver's font queries. A logical font sizes a face: lfHeight < 0 is the
// em height and > 0 the cell height (ascender plus descender) in device pixels, 0 twelve
// points; lfWidth > 0 the average character width, else the face's own proportions at the
// device's resolutions; lfEscapement the baseline's angle, tenths of a degree counter-clockwise;
// a weight of 600 or more asks bold and lfItalic italic, simulated when the face lacks them.
// The transform maps the face's notional space (design units, y down) to device pixels.
// A font object for face iFace with the metrics pifi at the resolutions ppiX and ppiY, not
// tied to a device (pifi must outlive it). NULL for bad arguments or no memory.
QV_API FONTOBJ* QvEngCreateFontObj(ULONG iFace, IFIMETRICS* pifi, const LOGFONTW* lf, LONG ppiX, LONG ppiY);
// A device font realised as the engine realises one: DrvQueryFont for its metrics, the font
// object at the device's logical resolution, then DrvQueryFontData(QFD_MAXEXTENTS), whose
// cxMax goes into the object. NULL on failure (QvEngLastFailure). The font is deleted with the
// device context's PDEV (at QvEngDeleteDC and QvEngResetDC) if not before.
QV_API FONTOBJ* QvEngRealizeFont(QvDC* dc, ULONG iFace, const LOGFONTW* lf);
// Deletes a font object; an unknown one is ignored.
QV_API void QvEngDeleteFont(FONTOBJ* pfo);
// The driver's QFD_MAXEXTENTS answer for a realised font (its FD_DEVICEMETRICS, *size bytes), or
// NULL.
QV_API const void* QvEngFontExtents(const FONTOBJ* pfo, ULONG* size);
// DrvQueryFontData and DrvQueryAdvanceWidths of the device context's driver; the font object
// is handed over as it is (it may be one the engine does not know).
QV_API LONG QvEngQueryFontData(QvDC* dc, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv,
                               ULONG cjSize);
QV_API BOOL QvEngQueryAdvanceWidths(QvDC* dc, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths,
                                    ULONG cGlyphs);

// ---- Views and controls of the engine's objects
QV_API void QvEngGetCounts(QvEngCounts* counts);
// Live EngAllocMem/EngAllocUserMem blocks with a tag (0: all tags).
QV_API ULONG QvEngTaggedBlocks(ULONG tag);
// Bitmaps whose bits would exceed this many bytes cannot be created (0: no limit beyond the
// allocator's), so that banding can be reached on purpose.
QV_API void QvEngSetBitmapLimit(SIZE_T bytes);
// A palette's mode and colours: the number of colours (copied up to cap), or -1 when the
// handle is not a palette.
QV_API LONG QvEngPaletteColors(HPALETTE hpal, ULONG* mode, ULONG* colors, ULONG cap);
// A surface's hooks, device and banding mark; FALSE when the handle is not a surface.
QV_API BOOL QvEngSurfaceInfo(HSURF hsurf, FLONG* hooks, HDEV* hdev, BOOL* banding);
}
