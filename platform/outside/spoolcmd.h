// The in-band record format of the printer stream: a record asks the spool side of the NT 3.51
// graphics DLL, or the user-mode companion QVUMDRV4 of the NT 4.0 build, to do file and job
// work at its place in the stream. A record is always the whole of one hand-over. This header
// holds the layouts, the groups and codes and the payload form of every record, and the test
// of what a record is; it is the contract the executor and the record writers share.
#pragma once
#include <cstddef>
#include <cstring>

#include "platform/kernel/types.h"

#pragma pack(push, 1)

// The record header; the payload (if any) follows at offset 14. Numbers are little-endian.
struct SpoolCommand {
  CHAR chBegin[6];  // 0: the characters "begin ", no NUL
  DWORD dwGroup;    // 6
  DWORD dwCode;     // 10
};

// 250/251: the printable area of the watermark page, in dots.
struct SpoolWmSize {
  LONG lWidth;   // 0
  LONG lHeight;  // 4
};

#pragma pack(pop)

static_assert(sizeof(SpoolCommand) == 14);
static_assert(offsetof(SpoolCommand, dwGroup) == 6);
static_assert(offsetof(SpoolCommand, dwCode) == 10);
static_assert(sizeof(SpoolWmSize) == 8);

inline constexpr CHAR SPL_BEGIN[] = "begin ";
constexpr DWORD SPL_BEGIN_SIZE = 6;
constexpr DWORD SPL_HEADER_SIZE = 14;
constexpr DWORD SPL_RECORD_MAX = 1024;  // a record is one channel buffer at most
static_assert(sizeof(SPL_BEGIN) - 1 == SPL_BEGIN_SIZE);

// Groups.
enum : DWORD {
  SPL_GRP_PAGESTART = 10,   // page content starts
  SPL_GRP_PAGEEND = 11,     // page content ends
  SPL_GRP_DUMPRESET = 12,   // dump the captured pages after a reset
  SPL_GRP_DOCEND = 13,      // end of the binding layout: dump the captured pages, capture mode off
  SPL_GRP_BINDING = 100,    // capture mode on, with the capture order
  SPL_GRP_OVERLAY = 150,    // form-overlay files
  SPL_GRP_MAILBOX = 200,    // the mailbox output-bin item
  SPL_GRP_WATERMARK = 250,  // the watermark bitmap
};

// Codes.
enum : DWORD {
  SPL_CODE_NONE = 0,  // groups 10 to 13
  SPL_BIND_ORDER_FIRST = 101,
  SPL_BIND_ORDER_LAST = 104,
  SPL_OVL_FORMNUM = 151,
  SPL_OVL_FORMPATH = 152,
  SPL_OVL_PRINTINFO = 153,
  SPL_OVL_INLINE = 154,
  SPL_OVL_CREATESTART = 155,
  SPL_OVL_CREATEEND = 156,
  SPL_OVL_REGIST = 157,
  SPL_OVL_EXEC = 158,
  SPL_OVL_PAPER1 = 159,
  SPL_OVL_PAPER2 = 160,
  SPL_MB_PROPERTY = 201,
  SPL_MB_DEVMODE = 202,
  SPL_MB_TEXT = 203,
  SPL_WM_SIZE = 251,
  SPL_WM_XRES = 252,
  SPL_WM_YRES = 253,
  SPL_WM_COLORADJ = 254,
  SPL_WM_STAMP = 255,
  SPL_WM_PATH = 256,
  SPL_WM_GRAYMODE = 257,
  SPL_WM_LOAD = 258,
  SPL_WM_FREE = 259,
  SPL_WM_PRINT = 260,
  SPL_WM_RASTER5 = 261,
};

// Payload sizes of the fixed payloads and text fields (text sizes include the NUL).
constexpr WORD SPL_SIZE_FORMNUM = 4;
constexpr WORD SPL_SIZE_PRINTINFO = 56;  // the FormPrintInfo record
constexpr WORD SPL_SIZE_MAILBOX = 2;
constexpr WORD SPL_SIZE_WMSIZE = sizeof(SpoolWmSize);
constexpr WORD SPL_SIZE_WMRES = 4;
constexpr WORD SPL_SIZE_COLORADJ = 24;  // COLORADJUSTMENT
constexpr WORD SPL_SIZE_STAMP = 286;    // StampMark
constexpr WORD SPL_FIELD_PATH = 260;    // paths: at most 259 characters
constexpr WORD SPL_FIELD_PAPER = 50;    // paper names: at most 49 characters
constexpr WORD SPL_FIELD_MBTEXT = 80;   // mailbox text and its result: at most 79 characters

// The payload form of a record.
enum : WORD {
  SPL_PAY_NONE = 0,   // no payload
  SPL_PAY_FIXED = 1,  // exactly cbSize bytes
  SPL_PAY_TEXT = 2,   // an ANSI text and its NUL, at most cbSize bytes, no NUL before the last byte
};

struct SpoolCmdForm {
  DWORD dwGroup;
  DWORD dwFirstCode;
  DWORD dwLastCode;
  WORD wPayload;
  WORD cbSize;
};

// Every record there is. A buffer whose group and code are not here, or whose payload does not
// have its form exactly, is not a record: it is printer data.
inline constexpr SpoolCmdForm SpoolCmdForms[] = {
    {SPL_GRP_PAGESTART, SPL_CODE_NONE, SPL_CODE_NONE, SPL_PAY_NONE, 0},
    {SPL_GRP_PAGEEND, SPL_CODE_NONE, SPL_CODE_NONE, SPL_PAY_NONE, 0},
    {SPL_GRP_DUMPRESET, SPL_CODE_NONE, SPL_CODE_NONE, SPL_PAY_NONE, 0},
    {SPL_GRP_DOCEND, SPL_CODE_NONE, SPL_CODE_NONE, SPL_PAY_NONE, 0},
    {SPL_GRP_BINDING, SPL_BIND_ORDER_FIRST, SPL_BIND_ORDER_LAST, SPL_PAY_NONE, 0},
    {SPL_GRP_OVERLAY, SPL_OVL_FORMNUM, SPL_OVL_FORMNUM, SPL_PAY_FIXED, SPL_SIZE_FORMNUM},
    {SPL_GRP_OVERLAY, SPL_OVL_FORMPATH, SPL_OVL_FORMPATH, SPL_PAY_TEXT, SPL_FIELD_PATH},
    {SPL_GRP_OVERLAY, SPL_OVL_PRINTINFO, SPL_OVL_PRINTINFO, SPL_PAY_FIXED, SPL_SIZE_PRINTINFO},
    {SPL_GRP_OVERLAY, SPL_OVL_INLINE, SPL_OVL_EXEC, SPL_PAY_NONE, 0},
    {SPL_GRP_OVERLAY, SPL_OVL_PAPER1, SPL_OVL_PAPER2, SPL_PAY_TEXT, SPL_FIELD_PAPER},
    {SPL_GRP_MAILBOX, SPL_MB_PROPERTY, SPL_MB_DEVMODE, SPL_PAY_FIXED, SPL_SIZE_MAILBOX},
    {SPL_GRP_MAILBOX, SPL_MB_TEXT, SPL_MB_TEXT, SPL_PAY_TEXT, SPL_FIELD_MBTEXT},
    {SPL_GRP_WATERMARK, SPL_WM_SIZE, SPL_WM_SIZE, SPL_PAY_FIXED, SPL_SIZE_WMSIZE},
    {SPL_GRP_WATERMARK, SPL_WM_XRES, SPL_WM_YRES, SPL_PAY_FIXED, SPL_SIZE_WMRES},
    {SPL_GRP_WATERMARK, SPL_WM_COLORADJ, SPL_WM_COLORADJ, SPL_PAY_FIXED, SPL_SIZE_COLORADJ},
    {SPL_GRP_WATERMARK, SPL_WM_STAMP, SPL_WM_STAMP, SPL_PAY_FIXED, SPL_SIZE_STAMP},
    {SPL_GRP_WATERMARK, SPL_WM_PATH, SPL_WM_PATH, SPL_PAY_TEXT, SPL_FIELD_PATH},
    {SPL_GRP_WATERMARK, SPL_WM_GRAYMODE, SPL_WM_RASTER5, SPL_PAY_NONE, 0},
};

// The texts a record 200/203 may carry, each with its one "%d" where the device-mode mailbox
// number goes: the job-language item and the page-language output-bin command. Any other
// text makes the buffer printer data.
inline constexpr CHAR SPL_MBTEXT_KMC[] = " OU=M%d";
inline constexpr CHAR SPL_MBTEXT_OUE[] = "\x1D" "3;%douE";
inline constexpr const CHAR* SpoolMailboxTexts[] = {SPL_MBTEXT_KMC, SPL_MBTEXT_OUE};

// The form of a group and code, or NULL when they make no record.
inline const SpoolCmdForm* SpoolRecordForm(DWORD group, DWORD code) {
  for (const SpoolCmdForm& form : SpoolCmdForms)
    if (form.dwGroup == group && code >= form.dwFirstCode && code <= form.dwLastCode) return &form;
  return NULL;
}

// The known mailbox text a payload holds (with its NUL), or NULL.
inline const CHAR* SpoolMailboxText(const BYTE* payload, DWORD cb) {
  for (const CHAR* text : SpoolMailboxTexts)
    if (std::strlen(text) + 1 == cb && std::memcmp(text, payload, cb) == 0) return text;
  return NULL;
}

// 1 when the buffer is one whole record: the mark, a known group and code, and a payload of
// exactly its form; its group and code then.
inline BOOL SpoolIsRecord(const BYTE* p, DWORD n, DWORD* group, DWORD* code) {
  if (!p || n < SPL_HEADER_SIZE || n > SPL_RECORD_MAX) return FALSE;
  if (std::memcmp(p, SPL_BEGIN, SPL_BEGIN_SIZE) != 0) return FALSE;
  DWORD g = (DWORD)p[6] | (DWORD)p[7] << 8 | (DWORD)p[8] << 16 | (DWORD)p[9] << 24;
  DWORD c = (DWORD)p[10] | (DWORD)p[11] << 8 | (DWORD)p[12] << 16 | (DWORD)p[13] << 24;
  const SpoolCmdForm* form = SpoolRecordForm(g, c);
  if (!form) return FALSE;
  const BYTE* payload = p + SPL_HEADER_SIZE;
  DWORD cb = n - SPL_HEADER_SIZE;
  switch (form->wPayload) {
    case SPL_PAY_NONE:
      if (cb != 0) return FALSE;
      break;
    case SPL_PAY_FIXED:
      if (cb != form->cbSize) return FALSE;
      break;
    case SPL_PAY_TEXT:
      if (cb == 0 || cb > form->cbSize || payload[cb - 1] != 0 || std::memchr(payload, 0, cb - 1)) return FALSE;
      break;
    default:
      return FALSE;
  }
  if (g == SPL_GRP_MAILBOX && c == SPL_MB_TEXT && !SpoolMailboxText(payload, cb)) return FALSE;
  *group = g;
  *code = c;
  return TRUE;
}
