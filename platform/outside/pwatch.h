// Stand-in for the maker's status-monitor program. The program itself is outside this system:
// the stand-in installs it as its set-up does (a program file and its path in "PWDtail") and
// writes the status records it leaves for a printer under the current user's key, in the
// summary or the raw format. Starting it is recorded by the window system
// (QvUserProcessAt, platform/user/script.h).
#pragma once
#include "platform/kernel/types.h"

extern "C" {
// Creates the program file at a Windows path and stores the path; NULL removes the value.
QV_API BOOL QvPwatchInstall(const char* windowsPath);
// Stores "PWDtail" as given (size bytes, REG_SZ), for paths that are not what set-up writes.
QV_API BOOL QvPwatchSetPathValue(const void* bytes, DWORD size);

// A record's bytes with the size value stated beside them; RemoveRecord deletes both values.
QV_API BOOL QvPwatchWriteRecord(const char* printerName, const void* bytes, DWORD size, DWORD statedSize);
QV_API BOOL QvPwatchRemoveRecord(const char* printerName);

typedef struct QVPWCARD {
  DWORD status;        // bits 31 and 16 set, low word 0: a card is installed
  char name[32];
} QVPWCARD;
typedef struct QVPWSUMMARY {
  LONG lifetime;       // seconds
  LONG stamp;          // seconds since 1970 UTC; 0 takes the current time
  DWORD trayCount;
  const DWORD* papers; // trayCount paper codes, or NULL: no paper array
  DWORD cardCount;
  const QVPWCARD* cards;  // or NULL: no font-card entries
  DWORD memoryKB;
  DWORD duplex;        // 1 installed
} QVPWSUMMARY;
QV_API BOOL QvPwatchWriteSummary(const char* printerName, const QVPWSUMMARY* summary);

typedef struct QVPWRAW {
  BYTE mark;           // first byte of the reply block, 0x21
  WORD memoryMB;
  WORD capacity[6];    // trays 0 to 5; 0xFFFF not installed
  BYTE paperCode[6];   // the printer's paper selection numbers of trays 0 to 5
  BYTE faceUp, outputOption, outputKind, duplex;
  BYTE card[2];        // font-card codes of slots 1 and 2
  DWORD size;          // bytes of the record; 0 gives 76
} QVPWRAW;
QV_API BOOL QvPwatchWriteRaw(const char* printerName, const QVPWRAW* raw);
}
