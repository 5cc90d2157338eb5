// QVOVLREG: the 32-bit services that the form-overlay software's 16-bit side reaches through
// its flat thunk: file helpers and the registry values shared with the form editor.
#pragma once
#include "platform/outside/thunk.h"
#include "platform/winnt.h"

// Registry places (the form editor reads and writes the same values).
#define QV_ENTRYEDIT_KEY "Software\\Kalvo\\Kalvo Layra DLL\\EntryEdit"  // under HKEY_CURRENT_USER
#define QV_ENTRYEDIT_VALUE "EntryEdit"                                  // REG_DWORD
#define QV_FORM_KEY "Software\\Kalvo\\Kalvo Layra DLL\\Form"            // under HKEY_CURRENT_USER
#define QV_FORM_NAME_VALUE "Name"                                       // REG_SZ in each form's subkey
#define QV_EDITOR_KEY "Software\\Kalvo\\Kalvo Layra\\QVFMEDIT.EXE"      // under HKEY_CURRENT_USER
#define QV_EDITOR_PATH_VALUE "Path"                                     // REG_SZ
#define QV_OVERLAY_KEY "Software\\Kalvo\\Kalvo Layra DLL\\Overlay"      // under HKEY_CLASSES_ROOT
#define QV_CREATE_OVERLAY_VALUE "CreateOverlay"                         // REG_BINARY, 324 bytes

enum : DWORD {
  QV_NAME_BYTES = 261,         // a form name, a subkey name or a path with its terminator
  QV_SEARCH_WORK_BYTES = 522,  // the search's work block: a subkey name and a form name
  QV_ENTRYEDIT_MINE = 2,       // "EntryEdit" when this DLL created the key
  QV_OVERLAY_REQUEST = 1,      // CreateOverlayRecord flag: a request record follows
};

// The pending request to create an overlay, stored as "CreateOverlay".
#pragma pack(push, 1)
struct CreateOverlayRecord {
  uint32_t flag;          // 1: the request record follows
  uint8_t request[319];   // the form-overlay software's request record, carried unread
  uint8_t last;           // written as 0
};
#pragma pack(pop)
static_assert(sizeof(CreateOverlayRecord) == 324, "CreateOverlayRecord is 324 bytes");
static_assert(offsetof(CreateOverlayRecord, request) == 4, "request record offset");
static_assert(offsetof(CreateOverlayRecord, last) == 323, "last byte offset");

// The exports, by their decorated names _NAME@BYTES in the module's export table.
extern "C" {
extern QVTHUNKDATA32 thk_ThunkData32;
INT WINAPI QVDeleteFile(LPSTR path);
INT WINAPI QVExistFile(LPSTR path);
DWORD WINAPI QVGetShortPathName(LPSTR longPath, LPSTR buffer, DWORD size);
DWORD WINAPI QVGetFullPathName(LPSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);
WORD WINAPI QVEditInitRegistory(void);
INT WINAPI QVEditEndRegistory(void);
INT WINAPI QVSearchFormRegistory(INT formNumber, LPSTR name);
INT WINAPI QVEditPathRegistory(LPSTR buffer);
DWORD WINAPI QVGetEdOverlayRegistory(LPBYTE record);
INT WINAPI QVSetEdOverlayRegistory(DWORD flag, LPBYTE record);
}
