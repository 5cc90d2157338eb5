// Memory, string, number and text helpers; printer information; the mailbox bin number.
#include "settings/helpers.h"

#include <cstring>

#include "settings/sysdep.h"

// Small helpers for the settings code: memory copies and fills, wide and ANSI string length,
// copying and comparison, path comparison with ASCII case folding, unit conversion, an integer
// square root, text-to-number parsing and wide/ANSI conversion. The printer and driver lookups
// fetch a spooler information block with a measure-then-fill pair of calls and copy one name into
// the caller's fixed buffer. The mailbox bin number is kept as a DWORD under a registry key built
// from a fixed base, the user's name and the printer's name.
void QVMemcpy(void* dst, const void* src, DWORD bytes) {
  // A zero count never reaches memcpy, so a null pointer may be passed with a zero length.
  if (bytes) std::memcpy(dst, src, bytes);
}

void QVMemset(void* dst, BYTE value, DWORD bytes) {
  if (bytes) std::memset(dst, value, bytes);
}

DWORD QVWStrlen(const WCHAR* s) {
  DWORD n = 0;
  while (s[n]) ++n;
  // The length is returned in bytes, two per character, so callers halve it to get a character
  // count.
  return n * 2;
}

// The terminator is copied and counted as well, so "ab" returns 3; _CreateSubKey steps back by one
// to overwrite the terminator.
DWORD QVWStrcpy(WCHAR* dst, const WCHAR* src) {
  DWORD n = 0;
  do {
    dst[n] = src[n];
  } while (src[n++]);
  return n;
}

// The copy stops after a terminator or after n characters; the result counts the characters
// written, including the terminator when it was reached.
DWORD QVWStrncpy(WCHAR* dst, const WCHAR* src, DWORD n) {
  if (n == 0) return 0;
  DWORD i = 0;
  while (i < n) {
    dst[i] = src[i];
    if (!src[i++]) break;
  }
  return i;
}

// Only equality is reported: 0 when the texts are the same and 1 for any difference, never a
// negative order.
INT QVWStrcmp(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return 1;
    if (!*a) return 0;
  }
}

WORD QVStrlen(const CHAR* s) {
  WORD n = 0;
  while (s[n]) ++n;
  return n;
}

DWORD QVStrcpy(CHAR* dst, const CHAR* src) {
  DWORD n = 0;
  do {
    dst[n] = src[n];
  } while (src[n++]);
  return n;
}

DWORD QVStrncpy(CHAR* dst, const CHAR* src, DWORD n) {
  if (n == 0) return 0;
  DWORD i = 0;
  while (i < n) {
    dst[i] = src[i];
    if (!src[i++]) break;
  }
  return i;
}

INT QVStrcmp(const CHAR* a, const CHAR* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return 1;
    if (!*a) return 0;
  }
}

INT QVStrncmp(const CHAR* a, const CHAR* b, DWORD n) {
  for (DWORD i = 0; i < n; ++i) {
    if (a[i] != b[i]) return 1;
    if (!a[i]) return 0;
  }
  return 0;
}

static CHAR _FoldAscii(CHAR c) { return (c >= 'A' && c <= 'Z') ? (CHAR)(c + ('a' - 'A')) : c; }

// Only ASCII A to Z are folded, so "C:\Form" equals "c:\FORM" while all other characters must
// match exactly.
INT QVPathCmp(const CHAR* a, const CHAR* b) {
  for (;; ++a, ++b) {
    if (_FoldAscii(*a) != _FoldAscii(*b)) return 1;
    if (!*a) return 0;
  }
}

INT QVIsDigit(CHAR c) { return c >= '0' && c <= '9' ? 1 : 0; }

// The value is cut to 16 bits first. Flag 0 multiplies by 2.54 with rounding (100 gives 254); any
// other flag divides by 2.54 with rounding (254 gives 100).
WORD Convertmminch(DWORD value, INT flag) {
  DWORD v = (WORD)value;
  if (flag == 0) return (WORD)((v * 254 + 50) / 100);
  return (WORD)((v * 100 + 127) / 254);
}

DWORD GetSQRT(DWORD a, DWORD b) {
  // The product is taken as 32 bits.
  DWORD p = a * b;
  // A binary search finds the largest lo with lo × lo ≤ p, and the open bound 65536 covers every
  // 32-bit product; for a = 3 and b = 12, p = 36 and the result is 6.
  DWORD lo = 0, hi = 65536;
  while (lo + 1 < hi) {
    DWORD mid = (lo + hi) / 2;
    if ((ULONGLONG)mid * mid <= p)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// The negation runs through unsigned arithmetic, so the most negative LONG comes back unchanged
// instead of overflowing.
LONG QVlabs(LONG v) { return v < 0 ? (LONG)(0u - (DWORD)v) : v; }

LONG QVatol(const CHAR* text) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  LONG sum = 0, place = 1;
  // Digits are read from the last character backwards with a place value that grows by ten at each
  // step. A minus sign negates the sum so far, so "-12" gives 12 and then -12. Every character,
  // digit or not, advances the place value.
  while (n--) {
    CHAR c = text[n];
    if (QVIsDigit(c))
      sum = (LONG)((DWORD)sum + (DWORD)(c - '0') * (DWORD)place);
    else if (c == '-')
      sum = (LONG)(0u - (DWORD)sum);
    place = (LONG)((DWORD)place * 10u);
  }
  return sum;
}

CHAR* QVUnicodeToMultibyte(const WCHAR* text) {
  if (!text) return NULL;
  INT need = QvSysWideToAnsi(text, NULL, 0);
  if (need <= 0) return NULL;
  // The block gets one byte beyond the measured length. The result is NULL on null input or on a
  // failed conversion, and otherwise it is freed with QvSysFree.
  CHAR* out = (CHAR*)QvSysAlloc((DWORD)need + 1);
  if (!out) return NULL;
  if (QvSysWideToAnsi(text, out, need) <= 0) {
    QvSysFree(out);
    return NULL;
  }
  return out;
}

WCHAR* QVMultibyteToUnicode(const CHAR* text) {
  if (!text) return NULL;
  INT need = QvSysAnsiToWide(text, NULL, 0);
  if (need <= 0) return NULL;
  WCHAR* out = (WCHAR*)QvSysAlloc(((DWORD)need + 1) * 2);
  if (!out) return NULL;
  if (QvSysAnsiToWide(text, out, need) <= 0) {
    QvSysFree(out);
    return NULL;
  }
  return out;
}

PRINTER_INFO_2W* QVGetPrinterInfo2(HANDLE printer) {
  DWORD needed = 0;
  // The first call only reports the size that is needed; the block returned must be freed with
  // QvSysFree.
  QvSysGetPrinter(printer, 2, NULL, 0, &needed);
  if (needed == 0) return NULL;
  BYTE* block = (BYTE*)QvSysAlloc(needed);
  if (!block) return NULL;
  if (!QvSysGetPrinter(printer, 2, block, needed, &needed)) {
    QvSysFree(block);
    return NULL;
  }
  return (PRINTER_INFO_2W*)block;
}

// Copies at most 31 characters of a name into a 32-character buffer, always terminated.
static void _CopyName32(WCHAR* out32, const WCHAR* name) {
  DWORD i = 0;
  if (name)
    for (; i < 31 && name[i]; ++i) out32[i] = name[i];
  out32[i] = 0;
}

BOOL QVGetPrinterPortName(HANDLE printer, WCHAR* out32, INT kind) {
  // Kinds outside QV_NAME_PORT to QV_NAME_SHARE are rejected, and a missing name in the block
  // gives an empty string.
  if (!out32 || kind < QV_NAME_PORT || kind > QV_NAME_SHARE) return FALSE;
  PRINTER_INFO_2W* info = QVGetPrinterInfo2(printer);
  if (!info) return FALSE;
  const WCHAR* name = NULL;
  switch (kind) {
    case QV_NAME_PORT: name = info->pPortName; break;
    case QV_NAME_PRINTER: name = info->pPrinterName; break;
    case QV_NAME_DRIVER: name = info->pDriverName; break;
    case QV_NAME_SERVER: name = info->pServerName; break;
    case QV_NAME_SHARE: name = info->pShareName; break;
  }
  _CopyName32(out32, name);
  QvSysFree(info);
  return TRUE;
}

static DRIVER_INFO_2W* _GetDriverInfo2(HANDLE printer) {
  DWORD needed = 0;
  QvSysGetPrinterDriver(printer, 2, NULL, 0, &needed);
  if (needed == 0) return NULL;
  BYTE* block = (BYTE*)QvSysAlloc(needed);
  if (!block) return NULL;
  if (!QvSysGetPrinterDriver(printer, 2, block, needed, &needed)) {
    QvSysFree(block);
    return NULL;
  }
  return (DRIVER_INFO_2W*)block;
}

BOOL QVGetDriverInfo(HANDLE printer, WCHAR* out32) {
  if (!out32) return FALSE;
  DRIVER_INFO_2W* info = _GetDriverInfo2(printer);
  if (!info) return FALSE;
  _CopyName32(out32, info->pName);
  QvSysFree(info);
  return TRUE;
}

BOOL QVGetDriverConfig(HANDLE printer, WCHAR* out260) {
  if (!out260) return FALSE;
  DRIVER_INFO_2W* info = _GetDriverInfo2(printer);
  if (!info) return FALSE;
  DWORD i = 0;
  if (info->pConfigFile)
    for (; i < MAX_PATH - 1 && info->pConfigFile[i]; ++i) out260[i] = info->pConfigFile[i];
  out260[i] = 0;
  QvSysFree(info);
  return TRUE;
}

static const WCHAR _MailBoxBase[] = u"Software\\Kalvo\\PrinterDriver";
static const WCHAR _MailBoxValue[] = u"MailBoxNumber";

WCHAR* _CreateSubKey(HANDLE printer) {
  // The buffer holds one character more than the size passed, so the terminator forced at index
  // MAX_PATH stays inside it.
  WCHAR user[MAX_PATH + 1] = {};
  DWORD userLen = MAX_PATH;
  if (!GetUserNameW(user, &userLen)) return NULL;
  user[MAX_PATH] = 0;
  PRINTER_INFO_2W* info = QVGetPrinterInfo2(printer);
  if (!info) return NULL;
  const WCHAR* name = info->pPrinterName ? info->pPrinterName : u"";
  DWORD baseLen = QVWStrlen(_MailBoxBase) / 2, nUser = QVWStrlen(user) / 2, nName = QVWStrlen(name) / 2;
  // The allocation has room for the base, the user name and the printer name, two backslashes and
  // a terminator, counted in characters and doubled to give bytes.
  WCHAR* key = (WCHAR*)QvSysAlloc((baseLen + 1 + nUser + 1 + nName + 1) * 2);
  if (key) {
    WCHAR* p = key;
    p += QVWStrcpy(p, _MailBoxBase) - 1;
    *p++ = u'\\';
    p += QVWStrcpy(p, user) - 1;
    *p++ = u'\\';
    QVWStrcpy(p, name);
  }
  QvSysFree(info);
  return key;
}

LONG QVRegGetMailBoxNumber(HANDLE printer) {
  WCHAR* sub = _CreateSubKey(printer);
  if (!sub) return -1;
  HKEY key = NULL;
  LONG result = -1;
  // The result stays -1 unless the value exists as a REG_DWORD of exactly four bytes.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key, _MailBoxValue, NULL, &type, (LPBYTE)&value, &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
      result = (LONG)value;
    RegCloseKey(key);
  }
  QvSysFree(sub);
  return result;
}

LONG QVRegSetMailBoxNumber(HANDLE printer, DWORD number) {
  WCHAR* sub = _CreateSubKey(printer);
  if (!sub) return -1;
  HKEY key = NULL;
  DWORD disposition = 0;
  // The result is -1 when the key path cannot be built, 0 when creating the key or writing the
  // value fails, and 1 on success.
  LONG result = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key,
                      &disposition) == ERROR_SUCCESS) {
    if (RegSetValueExW(key, _MailBoxValue, 0, REG_DWORD, (const BYTE*)&number, sizeof number) == ERROR_SUCCESS)
      result = 1;
    RegCloseKey(key);
  }
  QvSysFree(sub);
  return result;
}
