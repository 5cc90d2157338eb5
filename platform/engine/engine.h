// The graphics engine of the stand-in platform as a graphics DLL sees it: the device-driver
// interface records and the engine services a driver calls.
#pragma once
#include "platform/engine/ddi.h"
#include "platform/engine/blt.h"
#include "platform/engine/draw.h"

typedef USHORT* PUSHORT;
typedef CHAR* PCHAR;

enum : ULONG { FL_ZERO_MEMORY = 0x00000001 };

extern "C" {

// ---- Surfaces and bitmaps
// A device surface: the driver draws it; the engine holds no bits.
QV_API HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// A bitmap of one of the BMF_1BPP..BMF_32BPP formats. Without pvBits the engine allocates
// zero-filled bits with scan lines rounded up to 32 bits; with pvBits the caller's memory is
// used with lWidth bytes per scan line. BMF_TOPDOWN puts the first scan line at the top.
QV_API HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
// Ties a surface to a device and names the drawing calls the driver takes (HOOK_*).
QV_API BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
// Marks a bitmap as the band of a page that the engine draws band by band.
QV_API BOOL EngMarkBandingSurface(HSURF hsurf);
QV_API BOOL EngDeleteSurface(HSURF hsurf);
QV_API SURFOBJ* EngLockSurface(HSURF hsurf);
QV_API void EngUnlockSurface(SURFOBJ* pso);
// Fills a rectangle (NULL: the whole surface) with a colour index of the surface's format.
QV_API BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);

// ---- Journals: a surface that records drawing to be played into bands
QV_API HSURF EngCreateJournal(SIZEL sizl, ULONG iFormat);
// Starts a new page on a journal (forgets what was recorded).
QV_API BOOL EngStartBandPage(SURFOBJ* pso);
// Plays the recorded page into the target bitmap, whose top-left is the band's top-left.
QV_API BOOL EngPlayJournal(SURFOBJ* psoTarget, SURFOBJ* psoJournal, RECTL* prclBand);

// ---- Palettes
QV_API HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                 FLONG flBlue);
QV_API BOOL EngDeletePalette(HPALETTE hpal);

// ---- Memory: zero-filled blocks tagged with four characters
QV_API PVOID EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag);
QV_API void EngFreeMem(PVOID Mem);
QV_API PVOID EngAllocUserMem(SIZE_T cj, ULONG Tag);
QV_API void EngFreeUserMem(PVOID pv);

// ---- Semaphores (re-entrant for the thread that holds them)
QV_API HSEMAPHORE EngCreateSemaphore(void);
QV_API void EngAcquireSemaphore(HSEMAPHORE hsem);
QV_API void EngReleaseSemaphore(HSEMAPHORE hsem);
QV_API void EngDeleteSemaphore(HSEMAPHORE hsem);

// ---- Modules and their resources
QV_API HANDLE EngLoadModule(LPWSTR pwsz);
QV_API void EngFreeModule(HANDLE h);
QV_API PVOID EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize);

// ---- Printer, driver, data and forms through the spooler
QV_API BOOL EngGetPrinter(HANDLE hPrinter, DWORD dwLevel, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
QV_API DWORD EngGetPrinterData(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                               LPDWORD pcbNeeded);
QV_API DWORD EngSetPrinterData(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
QV_API BOOL EngGetPrinterDriver(HANDLE hPrinter, LPWSTR pEnvironment, DWORD dwLevel, BYTE* lpbDrvInfo,
                                DWORD cbBuf, DWORD* pcbNeeded);
QV_API BOOL EngEnumForms(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                         LPDWORD pcReturned);
QV_API BOOL EngGetForm(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf,
                       LPDWORD pcbNeeded);
QV_API BOOL EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);

// ---- Code pages: the ANSI code page of the platform and its OEM partner
QV_API void EngGetCurrentCodePage(PUSHORT OemCodePage, PUSHORT AnsiCodePage);
// Convert with the ANSI code page as much as fits; no terminator is added.
QV_API void EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString,
                                   PULONG BytesInUnicodeString, PCHAR MultiByteString,
                                   ULONG BytesInMultiByteString);
QV_API void EngUnicodeToMultiByteN(PCHAR MultiByteString, ULONG MaxBytesInMultiByteString,
                                   PULONG BytesInMultiByteString, PWSTR UnicodeString,
                                   ULONG BytesInUnicodeString);

// ---- Fonts and transforms handed to the driver
// The metrics of the face a font object realises; NULL for an object the engine does not know.
QV_API IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
// The transform from the face's notional space (design units, y down) to device space.
QV_API XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);
// The transform's matrix (may be NULL: only the kind is asked); GX_* or DDI_ERROR.
QV_API ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);
// Transforms cPoints points by mode XF_*; results are rounded to the nearest integer (or 1/16
// for XF_LTOFX). FALSE for an unknown object or mode, a matrix without inverse, or a result
// that does not fit 32 bits.
QV_API BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);

// ---- Errors (the thread's last error, shared with GetLastError)
QV_API void EngSetLastError(ULONG iError);
QV_API ULONG EngGetLastError(void);

}  // extern "C"
