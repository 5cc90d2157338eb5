// A small graphics DLL for the engine's tests: it records the calls it receives and uses the
// engine's services the way a printer driver does. Its behaviour is set through FakeSetup.
#pragma once
#include "platform/winnt.h"

enum FakeSurfaceKind : ULONG {
  FAKE_DEVICE = 0,   // a 24-bit device surface, hooks 0x4EB
  FAKE_RASTER = 1,   // a 1-bit top-down page bitmap, hooks 0xB; when it cannot be had, bands
  FAKE_JOURNAL = 2,  // raster, but a page that does not fit is recorded in a journal
};

struct FakeConfig {
  ULONG answerVersion;     // iDriverVersion answered; 0: the engine version it was given
  ULONG minEngine;         // engine versions below are refused
  LONG omitIndex;          // a function index left out of the table (-1: none)
  LONG repeatIndex;        // a function index registered twice (-1: none)
  BOOL tableDisable;       // register DrvDisableDriver in the table (index 8)
  BOOL failEnablePdev;
  BOOL failEnableSurface;
  BOOL failResetPdev;
  BOOL noPalette;          // leave hpalDefault empty
  BOOL foreignSurface;     // return a surface not tied to the device
  FakeSurfaceKind surface;
  LONG width, height;      // page size in pixels
  BOOL loopBands;          // DrvNextBand never ends the page
  BOOL zeroSurf;           // DrvCopyBits reads the device back as black instead of white
  BOOL halftoneLoop;       // DrvCopyBits hands every bitmap to the engine's halftone again
  FLONG deviceHooks;       // hooks of the device surface; 0: 0x4EB
  BOOL drawPaths;          // DrvStrokePath and the other path entries answer TRUE and draw nothing
                           // (else they hand the call back to the engine's Eng* entry)
  BOOL landPage;           // DrvBitBlt and DrvCopyBits put 24-bit sources on the device page
                           // (FakePagePixel) instead of the canvas
  BOOL countBands;         // DrvNextBand logs the white bytes of the band it sends
};

typedef void (*PFN_FakeSetup)(const FakeConfig*);
typedef const char* (*PFN_FakeLog)(void);
// Live objects the fake made through the engine and still holds (0 after every disable).
typedef LONG (*PFN_FakeLive)(void);
// The page the device surface printed: a 1-bit top-down bitmap (0 black, 1 white) that
// DrvCopyBits paints black-and-white bitmaps into; NULL without a device surface.
typedef HSURF (*PFN_FakeCanvas)(void);
// A pixel of the device page the fake keeps (what DrvBitBlt and DrvCopyBits put there; white
// at each page start), 0xFFFFFFFF outside it.
typedef ULONG (*PFN_FakePagePixel)(LONG x, LONG y);

inline FakeConfig FakeDefaults() {
  FakeConfig c{};
  c.omitIndex = -1;
  c.repeatIndex = -1;
  c.surface = FAKE_DEVICE;
  c.width = 1000;
  c.height = 1400;
  return c;
}
