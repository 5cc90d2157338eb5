// The form overlay of a device: what the device mode asks for and how far a recording got,
// and the queries on it.
#pragma once
#include "platform/kernel/types.h"

struct PDEV;

constexpr DWORD QV_FORMPRINTINFO_SIZE = 56;   // the overlay DLL's page record
constexpr DWORD QV_OVL_PAPER_NAME = 50;       // each of its two paper names

enum : WORD { QV_OVL_PRINT = 1, QV_OVL_CREATE = 2 };
enum : WORD { QV_OVL_ANY = 0xFFFF, QV_OVL_NO_MACRO = 0xFFFF };

struct OverlayState {
  DWORD dwInUse;           // private 128
  DWORD dwFormNumber;      // private 132
  WORD wMode;              // private 136: QV_OVL_PRINT or QV_OVL_CREATE
  WORD wPosition;          // private 410: 1 on top of the page, 2 under it
  WORD w412;               // private 412
  WORD wResolution;        // private 414: dpi the overlay was made at
  WORD wSubMode;           // private 138: 0 into a form file, 1 as a job of its own
  WORD wLevel;             // private 140: command level
  WORD wMacroId;           // private 408: QV_OVL_NO_MACRO when not a macro
  CHAR szPath[262];        // private 142
  CHAR szRefused[260];     // a form path given and refused, as far as it can be shown
  DWORD dwFileSize;        // private 404
  DWORD dwRecordStarted;
  DWORD dwRecordEnded;
  DWORD dwPrintInline;     // 1: sent with every page instead of registered once
  // The overlay DLL's page record as built for this device mode (zero when it cannot be
  // built), and its two paper names.
  BYTE abPrintInfo[QV_FORMPRINTINFO_SIZE];
  CHAR szInputPaper[QV_OVL_PAPER_NAME];
  CHAR szOutputPaper[QV_OVL_PAPER_NAME];
};

BOOL QVOvlIsMacro(const OverlayState* ovl);
BOOL QVOvlIsPrint(const OverlayState* ovl, WORD kind);
BOOL QVOvlIsCreate(const OverlayState* ovl, WORD kind);
BOOL QVOvlIsSameCommandLevel(PDEV* pdev);
BOOL QVOvlChangeCapabilities(PDEV* pdev);
