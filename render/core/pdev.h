// The graphics DLL's per-device record PDEV, its page geometry and the entries and
// routines that build it.
#pragma once
#include "platform/winnt.h"
#include "render/core/channel.h"
#include "render/core/layout.h"
#include "render/core/linestyle.h"
#include "render/core/overlay.h"
#include "render/core/statecache.h"
#include "render/text/barcode.h"
#include "render/text/devfont.h"
#include "render/text/fontsel.h"
#include "render/text/ttcache.h"
#include "settings/settings.h"

constexpr DWORD QV_PDEV_SIGNATURE = 0x7777;

// Device flags (PDEV::ulDevFlags).
enum : ULONG {
  QV_DEV_RASTER = 0x1,          // the engine draws into a page bitmap
  QV_DEV_COMPRESS = 0x2,        // compression allowed
  QV_DEV_PATHCMD = 0x20,        // printer path commands
  QV_DEV_GRAYIMAGE = 0x40,      // gray-image mode
  QV_DEV_NEWGEN = 0x80,         // new command generation
  QV_DEV_KMC = 0x100,           // job language in use
  QV_DEV_ZOOM = 0x200,          // reduce or enlarge to an output paper
  QV_DEV_MANUALFEED = 0x400,    // manual-feed command
  QV_DEV_OFFSETSTACK = 0x4000,  // offset stacking in the job header
  QV_DEV_JOBLINES = 0x10000,    // job-start and job-end lines
  QV_DEV_COMPACT = 0x20000,     // compact vector mode
  QV_DEV_NOPATHHOOKS = 0x40000, // paths are left to the engine
};

// Raster-transfer state.
struct RasterXferState {
  BYTE bFlag;                   // 0; the halftone byte of the transfers
  BYTE ab[3];                   // 2, 1, 255: palette size and the two accepted formats
  ULONG ulBlack;                // 0; palette copy, first entry (the polarity hint)
  ULONG ulWhite;                // 0xFFFFFF; palette copy, second entry
  ULONG ulPalXor;               // XORed into the next palette copy
  ULONG ulZeroSurf;             // 1: the engine reads the device surface back as black
};

// The page bitmap or band of raster mode.
struct BandState {
  HSURF hBitmap;                // page or band bitmap
#if defined(QV_NT40)
  ULONG ulBanding;              // 1 when the engine draws the page band by band
#else
  HSURF hJournal;               // the page journal played once per band
#endif
  LONG lBandWidth;
  LONG lBandHeight;
  RECTL rclBand;                // current band
};

// The page geometry in device dots and the job settings read by the page and drawing code.
struct PageSettings {
  LONG lModelId;
  LONG lOrientation;            // dmOrientation
  LONG lPaperSource;
  LONG lPaper;                  // dmPaperSize; a driver paper id after QVAdjustPDevice
  LONG lPageWidth;              // dots, in the page's orientation
  LONG lPageHeight;
  LONG lPaperWidth;             // 0.1 mm
  LONG lPaperLength;
  LONG lLeftMargin;             // dots
  LONG lTopMargin;
  LONG lPrintWidth;             // dots; zoomed after QVSetGDIINFO
  LONG lPrintHeight;
  LONG lOutputPaper;            // driver paper id of the sheet fed
  LONG lSheetWidth;             // dots: the printable area of the sheet fed, in its own
  LONG lSheetHeight;            // orientation (not zoomed, whatever the layout puts on it)
  LONG lUserWidth;              // the custom size in dots
  LONG lUserLength;
  LONG lZoomX;                  // percent
  LONG lZoomY;
  LONG lBaseResX;               // dpi
  LONG lBaseResY;
  LONG lResX;                   // dpi
  LONG lResY;
  LONG lCopies;
  LONG lScale;                  // percent
  ULONG ulMemoryB;              // KB (property offset 24)
  ULONG ulMemory;               // KB (property offset 20)
  LONG lCacheClass;
  LONG lGrayLevels;
  ULONG ulTrayList;             // 1 when the model lists output trays
  WORD wOutputTray;
  WORD wPropMailbox;
  WORD wMailbox;
  ULONG ulOffsetStacking;
  WORD wMediaType;
  LONG lHalftoneClass;
  ULONG ulPanelCaps;
  ULONG ulPanelSettings;
  SHORT asRanges[12];           // {min, max, step} of top, left, front and back margins (0.1 mm)
  LONG lTopOffset;              // 0.1 mm
  LONG lLeftOffset;
  LONG lPaperKind;
  LONG lDensity;
  ULONG ulClipPathId;
  ULONG ulClipPathSame;
  WORD wStampFlags;
  ULONG ulStampProgress;
  StampMark stamp;
  CHAR szStampBitmap[260];
  CHAR szStampRefused[260];     // a bitmap path given and refused, as far as it can be shown
  WORD wManualFeed;             // bit 0 manual feed, bit 1 continuous
  ULONG ulCollateOnSheet;
  WORD wMultibinStatus;
  WORD wPathMethod;
  WORD wModelFlags78;
  ULONG ulNoHalftone;
  ULONG ulRasterComp;           // 1: raster images in mode 4 or 5 may be sent (model word 76 bit 3)
};

// Indices of PageSettings::asRanges.
enum : UINT { QV_RANGE_TOP = 0, QV_RANGE_LEFT = 3, QV_RANGE_FRONT = 6, QV_RANGE_BACK = 9 };

struct PDEV {
  ULONG ulSignature;            // QV_PDEV_SIGNATURE
  WCHAR szModelName[32];
  HMODULE hModule;              // the module of every resource access
  HDEV hEngDevice;
  RasterXferState xfer;
  COLORADJUSTMENT ca;
  ULONG ulDevFlags;
  HPALETTE hPalette;
  ULONG ulReset;                // 1 in a PDEV made by DrvResetPDEV
  BandState band;
  HSURF hDeviceSurface;         // vector mode
  SURFOBJ* psoCurrent;          // the surface of the current call
  FontSelectState font;
  TTCache ttc;
  BarCont bar;                  // a barcode run kept for the next text call
  BarCall barCall;              // the text call's clip and background for its barcode runs
  RopState rop;
  LineStyleState line;
  PrinterStateCache state;
  PageSettings page;
  OutputChannel chnl;
  DeviceFontTable fonts;
  OverlayState overlay;
  LayoutState layout;
  ULONG ulPrinterHalftone;      // the printer halftones images itself
  ULONG ulManualFeedOn;         // continuous manual feed switched on and not yet off
  ULONG ulSubstUniq;            // the iUniq of the TrueType font whose substitute was last looked up
  ULONG ulSubstFound;           // that substitute, 0 none
};

// The PDEV of a device handle when its signature is right; otherwise ERROR_INVALID_PARAMETER
// and NULL.
PDEV* QVCheckPDEV(DHPDEV dhpdev);
PDEV* QVCheckSurfacePDEV(const SURFOBJ* pso);
// The system error of the build's own service.
void QVSetError(ULONG error);

// Keeps the text of each path the device mode was given (before its validation) that the PDEV
// does not use: the spool side refuses it by its text and notes it, as every other refused
// file.
void QVSetRefusedPaths(PDEV* pdev, const CHAR* form, DWORD formCb, const CHAR* bitmap, DWORD bitmapCb);
BOOL QVSetPDevice(HANDLE printer, PDEV* pdev, const ModelRecord* model, DWORD modelSize,
                  const DeviceProperty* property, DEVMODEW* dm, const FormBase* forms, const PaperResource* paper);
void QVSetGDIINFO(PDEV* pdev, const DEVMODEW* dm, const FormBase* forms, ULONG size, GDIINFO* out);
BOOL QVSetDevInfo(DEVINFO* out, ULONG size, PDEV* pdev, const GDIINFO* gdi);
BOOL QVIFItoLF(PDEV* pdev, LOGFONTW* lf);
BOOL QVAdjustPDevice(HANDLE printer, PDEV* pdev, const ModelRecord* model, DWORD modelSize,
                     const DeviceProperty* property, const DEVMODEW* dm, const FormBase* forms,
                     const PaperResource* paper);
WORD QVChangeSource(const DeviceProperty* property, const DEVMODEW* dm, WORD paper, const ModelRecord* model);
BOOL QVMarginCentering(PDEV* pdev, const ModelRecord* model, const DEVMODEW* dm, const FormBase* forms,
                       const PaperResource* paper);
BOOL QVPaperSizeCheck(PDEV* pdev, const ModelRecord* model, const DEVMODEW* dm, const FormBase* forms,
                      const PaperResource* paper);

// The default halftone colour adjustment and device halftone record.
extern const COLORADJUSTMENT DefHTClrAdj;
extern const DEVHTINFO DefDevHTInfo;

// ---- Entries
extern "C" {
QV_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
#if defined(QV_NT35)
QV_EXPORT void DrvDisableDriver(void);
#endif
DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                     HANDLE hDriver);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
void DrvDisablePDEV(DHPDEV dhpdev);
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// Entries whose work comes with later parts of the rendering core.
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch);
ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions);
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc);
BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvSendPage(SURFOBJ* pso);
#if defined(QV_NT40)
BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix);
BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl);
#endif
}
