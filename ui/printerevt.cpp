// The spooler's requests that are not property sheets: device-mode conversion, printer events
// and the upgrade of a printer after a driver update. The NT 4.0 build only.
#include <cstring>

#include "platform/kernel/version.h"
#include "platform/registry/registry.h"
#include "settings/devmode.h"
#include "settings/helpers.h"
#include "settings/property.h"
#include "settings/sysdep.h"
#include "settings/validate.h"
#include "ui/uidata.h"

#if defined(QV_NT40)

namespace {

constexpr DWORD kSize351 = 1296;
constexpr const char16_t kUmDriverValue[] = u"SPLUserModePrinterDriver";
constexpr const char16_t kUmDriver[] = u"QVUMDRV4.DLL";
constexpr DWORD kUmDriverBytes = sizeof kUmDriver - sizeof(char16_t);  // without its terminator
constexpr const char16_t kPropertyValue[] = u"QVDeviceProperty";
constexpr DWORD kKeyChars = 512;

HANDLE _OpenPrinter(LPWSTR name, ACCESS_MASK access) {
  PRINTER_DEFAULTSW d{nullptr, nullptr, access};
  HANDLE h = nullptr;
  if (!name || !OpenPrinterW(name, &h, &d)) return nullptr;
  return h;
}

// The bytes a device mode claims for itself; 0 when its header cannot be read.
DWORD _ClaimedSize(const DEVMODEW* dm) {
  if (!dm || dm->dmSize < offsetof(DEVMODEW, dmFields)) return 0;
  return (DWORD)dm->dmSize + dm->dmDriverExtra;
}

BOOL _HasOwnStamps(const DEVMODEW* dm) {
  return dm->dmSpecVersion == QV_SPEC_VERSION && dm->dmDriverVersion == QV_DRIVER_VERSION &&
         dm->dmSize == QV_PUBLIC_SIZE && dm->dmDriverExtra == QV_PRIVATE_SIZE;
}

BOOL _Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}
// A record or device mode of the upgrade that could not be written.
BOOL _FailWrite() { return _Fail(ERROR_WRITE_FAULT); }

// Appends text to a key path of kKeyChars characters; FALSE when it does not fit.
BOOL _Append(WCHAR* key, DWORD* at, const WCHAR* text) {
  for (; text && *text; ++text) {
    if (*at + 1 >= kKeyChars) return FALSE;
    key[(*at)++] = *text;
  }
  key[*at] = 0;
  return TRUE;
}

// Records the user-mode companion for a printer reached through the network provider.
void _WriteConnectionKey(HANDLE printer) {
  PRINTER_INFO_2W* info = QVGetPrinterInfo2(printer);
  if (!info) return;
  const WCHAR* server = info->pServerName ? info->pServerName : u"";
  while (*server == u'\\') ++server;
  const WCHAR* name = info->pPrinterName ? info->pPrinterName : u"";
  for (const WCHAR* p = name; *p; ++p)
    if (*p == u'\\') name = p + 1;
  WCHAR key[kKeyChars] = {};
  DWORD at = 0;
  BOOL fits = _Append(key, &at, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Providers\\LanMan Print Services\\Servers\\") &&
              _Append(key, &at, server) && _Append(key, &at, u"\\Printers\\") && _Append(key, &at, name) &&
              _Append(key, &at, u"\\PrinterDriverData");
  QvSysFree(info);
  if (!fits) return;
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) return;
  RegSetValueExW(h, kUmDriverValue, 0, REG_SZ, (const BYTE*)kUmDriver, kUmDriverBytes);
  RegCloseKey(h);
}

// The stored property record's raw bytes (a new block) and their size; NULL when none.
BYTE* _ReadStoredProperty(HANDLE printer, DWORD* size) {
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, const_cast<LPWSTR>(kPropertyValue), &type, nullptr, 0, &needed);
  if ((rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) || needed == 0) return nullptr;
  BYTE* block = (BYTE*)QvSysAlloc(needed);
  if (!block) return nullptr;
  DWORD got = 0;
  rc = GetPrinterDataW(printer, const_cast<LPWSTR>(kPropertyValue), &type, block, needed, &got);
  if (rc != ERROR_SUCCESS || got == 0 || got > needed) {
    QvSysFree(block);
    return nullptr;
  }
  *size = got;
  return block;
}

// Fills the record's panel settings with the printer's name.
void _SetPanelName(HANDLE printer, DeviceProperty* record) {
  WCHAR name[32] = {};
  if (QVGetPrinterPortName(printer, name, QV_NAME_PRINTER)) {
    name[31] = 0;
    memcpy((BYTE*)record + 792, name, sizeof name);
  }
}

// A property record stored by an older driver is rewritten in the current layout, carried over
// by the upgrade maps and validated. 1 when the stored record is current afterwards.
BOOL _UpgradeStoredProperty(HANDLE printer, QVPrinterSettings* s) {
  DWORD size = 0;
  BYTE* raw = _ReadStoredProperty(printer, &size);
  if (!raw) return FALSE;
  WORD version = 0;
  if (size >= 2) memcpy(&version, raw, 2);
  QvSysFree(raw);
  if (size == sizeof(DeviceProperty) && version == QV_PROPERTY_VERSION) return TRUE;
  // A layout the driver does not know is left alone.
  if (!s->bPropertyStored) return _Fail(ERROR_INVALID_DATA);
  DeviceProperty record = s->property;  // merged from the old layout and validated
  record.wVersion = QV_PROPERTY_VERSION;
  _SetPanelName(printer, &record);
  return QVSetPrinterData(printer, &record) || _FailWrite();
}

// Whether a stored device mode is current for one of the two builds (the other build's sheet
// stores its own layout, which the road takes as the same settings).
BOOL _IsCurrentOfABuild(const DEVMODEW* dm) {
  return _HasOwnStamps(dm) || (dm->dmSpecVersion == 0x320 && dm->dmDriverVersion == 0x533 && dm->dmSize == 188 &&
                               dm->dmDriverExtra == QV_PRIVATE_SIZE);
}

// A device mode stored by an older driver of this build's public layout is carried into a
// current one (the model's default filled with its settings), validated and stored. One that
// cannot be carried over stays as it is (the road still takes its public settings), and the
// upgrade reports it (*converted FALSE) so that it is not taken for current.
BOOL _UpgradeStoredDevmode(HANDLE printer, QVPrinterSettings* s, BOOL* converted) {
  *converted = TRUE;
  PRINTER_INFO_2W* info = QVGetPrinterInfo2(printer);
  if (!info) return FALSE;
  BOOL ok = TRUE;
  const DEVMODEW* old = info->pDevMode;
  DWORD oldSize = _ClaimedSize(old);
  if (oldSize && !_IsCurrentOfABuild(old)) {
    BOOL carried = FALSE;
    if (old->dmSpecVersion == QV_SPEC_VERSION) {
      DEVMODEW* dm = (DEVMODEW*)QvSysAlloc(QV_DEVMODE_SIZE);
      ok = dm && QVGetDefDevmode(hModule, dm, s->pModel, s->dwModelSize, printer, s->pForms, nullptr);
      if (ok) {
        // The default carries the stamps already: only the merge's own stamps tell that it
        // carried something over.
        dm->dmDriverVersion = 0;
        QVMergeOldDevmode(dm, old, oldSize);
        carried = _HasOwnStamps(dm);
        if (carried) {
          QVValidateDevMode(s->pModel, s->dwModelSize, dm, &s->property, printer, s->pForms, s->pPaper);
          info->pDevMode = dm;
          ok = SetPrinterW(printer, 2, (LPBYTE)info, 0);
        }
      }
      QvSysFree(dm);
    }
    *converted = carried;
  }
  QvSysFree(info);
  return ok;
}

}  // namespace

BOOL UpgradePrinterProperties(HANDLE printer) {
  DeviceProperty probe{};
  if (QVGetPrinterData(printer, &probe)) return FALSE;
  QVPrinterSettings s{};
  if (!QVLoadPrinterSettings(hModule, printer, &s)) return FALSE;
  DeviceProperty record{};
  QVGetDefProperty(hModule, &record, s.pModel, s.dwModelSize, s.pForms);
  QVValidateProperty(hModule, s.pModel, s.dwModelSize, &record, printer, s.pForms);
  _SetPanelName(printer, &record);
  BOOL ok = QVSetPrinterData(printer, &record);
  SetPrinterDataW(printer, const_cast<LPWSTR>(kUmDriverValue), REG_SZ, (LPBYTE)kUmDriver, kUmDriverBytes);
  QVFreePrinterSettings(&s);
  return ok;
}

BOOL TagDataMerge(void) {
  HMODULE m = GetTagDll();
  if (!m) return FALSE;
  auto open = (PFNQVTAGOPENTAG)GetProcAddress(m, "QVTAGOpenTag");
  auto merge = (PFNQVTAGMERGEDAT)GetProcAddress(m, "QVTAGMergeDat");
  auto close = (PFNQVTAGCLOSETAG)GetProcAddress(m, "QVTAGCloseTag");
  if (!open || !merge || !close) {
    FreeLibrary(m);
    return FALSE;
  }
  LPSTR shared = QVMakePrinterDirFullPath("QVPSTMPE.DAT");
  LPSTR user = QVMakePrinterDirFullPath("QVPUSE%d.STM");
  HANDLE store = nullptr;
  if (shared && user && open(&store, shared, user) == 1) {
    merge(store, 1);
    close(store);
  }
  if (shared) LocalFree(shared);
  if (user) LocalFree(user);
  FreeLibrary(m);
  return TRUE;
}

QV_EXPORT BOOL DrvConvertDevMode(LPWSTR printerName, PDEVMODEW in, PDEVMODEW out, PLONG size, DWORD mode) {
  if (!size) return _Fail(ERROR_INVALID_PARAMETER);
  switch (mode) {
    case CDM_CONVERT: {
      if (!in || !out) return _Fail(ERROR_INVALID_PARAMETER);
      DWORD inSize = _ClaimedSize(in);
      if (!inSize) return _Fail(ERROR_INVALID_PARAMETER);
      if (*size < (LONG)QV_DEVMODE_SIZE) {
        *size = QV_DEVMODE_SIZE;
        return _Fail(ERROR_INSUFFICIENT_BUFFER);
      }
      if (in->dmSpecVersion == 0x320) {
        if (in->dmDriverVersion != 0x533) return _Fail(ERROR_INVALID_PARAMETER);
        QVConvertDevmodeTo400(out, (DWORD)*size, in, inSize);
      } else if (in->dmSpecVersion == QV_SPEC_VERSION) {
        QVMergeOldDevmode(out, in, inSize);
      }
      // Success only with a device mode of this driver in the output.
      if (!_HasOwnStamps(out)) return _Fail(ERROR_INVALID_PARAMETER);
      *size = QV_DEVMODE_SIZE;
      return TRUE;
    }
    case CDM_CONVERT351: {
      if (*size < (LONG)kSize351 || !out) {
        *size = kSize351;
        return _Fail(ERROR_INSUFFICIENT_BUFFER);
      }
      DWORD inSize = _ClaimedSize(in);
      if (!inSize || (in->dmSpecVersion != 0x320 && in->dmSpecVersion != QV_SPEC_VERSION))
        return _Fail(ERROR_INVALID_PARAMETER);
      *size = (LONG)QVConvertDevmodeTo351(out, (DWORD)*size, in, inSize);
      return TRUE;
    }
    case CDM_DRIVER_DEFAULT: {
      if (*size < (LONG)QV_DEVMODE_SIZE || !out) {
        *size = QV_DEVMODE_SIZE;
        return _Fail(ERROR_INSUFFICIENT_BUFFER);
      }
      HANDLE printer = nullptr;
      if (!printerName || !OpenPrinterW(printerName, &printer, nullptr)) return FALSE;
      QVPrinterSettings s{};
      BOOL ok = QVLoadPrinterSettings(hModule, printer, &s);
      if (ok) {
        WCHAR device[32] = {};
        for (int i = 0; i < 31 && printerName[i] && printerName[i] != u','; ++i) device[i] = printerName[i];
        ok = QVGetDefDevmode(hModule, out, s.pModel, s.dwModelSize, printer, s.pForms, device);
      }
      QVFreePrinterSettings(&s);
      ClosePrinter(printer);
      if (ok) *size = QV_DEVMODE_SIZE;
      return ok;
    }
    default: return _Fail(ERROR_INVALID_PARAMETER);
  }
}

QV_EXPORT BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD flags, LPARAM param) {
  (void)flags;
  (void)param;
  if (event == PRINTER_EVENT_ADD_CONNECTION) {
    HANDLE printer = _OpenPrinter(printerName, SERVER_ALL_ACCESS);
    if (!printer) return TRUE;
    _WriteConnectionKey(printer);
    TagDataMerge();
    ClosePrinter(printer);
  } else if (event == PRINTER_EVENT_INITIALIZE) {
    HANDLE printer = _OpenPrinter(printerName, PRINTER_ALL_ACCESS);
    if (!printer) return TRUE;
    UpgradePrinterProperties(printer);
    TagDataMerge();
    ClosePrinter(printer);
  }
  return TRUE;
}

QV_EXPORT BOOL DrvUpgradePrinter(DWORD level, LPBYTE info) {
  if (level != 1 || !info) return _Fail(ERROR_INVALID_PARAMETER);
  auto* up = (const DRIVER_UPGRADE_INFO_1*)info;
  HANDLE printer = _OpenPrinter(up->pPrinterName, PRINTER_ALL_ACCESS);
  if (!printer) return _Fail(ERROR_INVALID_PARAMETER);
  BOOL ok;
  QVPrinterSettings s{};
  // Each failure sets the error it failed with, over any left by the queries on the way.
  if (!QVLoadPrinterSettings(hModule, printer, &s)) {
    ok = _Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  } else {
    DWORD stored = 0;
    BYTE* raw = _ReadStoredProperty(printer, &stored);
    if (!raw) {
      ok = UpgradePrinterProperties(printer) || _FailWrite();
    } else {
      QvSysFree(raw);
      ok = _UpgradeStoredProperty(printer, &s);
    }
  }
  BOOL converted = TRUE;
  if (ok) ok = _UpgradeStoredDevmode(printer, &s, &converted) || _FailWrite();
  // A stored device mode that could not be carried over is no success.
  if (ok && !converted) ok = _Fail(ERROR_UNKNOWN_REVISION);
  QVFreePrinterSettings(&s);
  ClosePrinter(printer);
  return ok;
}


// ---- The calling application's compatibility answer

namespace {

struct AccRow {
  const char* pszFile;          // the file name recorded in the version block
  const char* pszVersion;       // a product-version prefix
  INT iAnswer;
};
constexpr AccRow ACCTable[] = {
    {"CorelDrw.exe", "7.", 1},
    {"FreeHand 8.exe", "8", 1},
    {"", "", 0},
};

constexpr DWORD kFileChars = 260;
constexpr DWORD kVersionChars = 100;

BOOL _SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? (char)(*a - 32) : *a, y = (*b >= 'a' && *b <= 'z') ? (char)(*b - 32) : *b;
    if (x != y) return FALSE;
  }
  return *a == *b;
}

// Copies a terminated text of at most len bytes from p (the rest of the block) into out.
void _CopyBounded(char* out, DWORD capacity, const char* p, DWORD len) {
  DWORD n = 0;
  while (n < len && n + 1 < capacity && p[n]) {
    out[n] = p[n];
    ++n;
  }
  out[n] = 0;
}

// The position of key in the block from `from` on, or -1.
LONG _Find(const char* block, DWORD length, const char* key, DWORD from) {
  DWORD k = (DWORD)strlen(key);
  for (DWORD i = from; i + k <= length; ++i)
    if (memcmp(block + i, key, k) == 0) return (LONG)i;
  return -1;
}

}  // namespace

static BOOL _GetOriginalFilename(const char* block, char* out, DWORD length) {
  static const char kKey[] = "OriginalFilename";
  for (LONG at = _Find(block, length, kKey, 0); at >= 0; at = _Find(block, length, kKey, (DWORD)at + 1)) {
    DWORD dot = (DWORD)at;
    while (dot < length && block[dot] != '.') ++dot;
    if (dot >= length) return FALSE;
    DWORD start = dot;
    while (start > (DWORD)at && block[start - 1] != 0 && block[start - 1] != '0') --start;
    if (start == (DWORD)at) continue;
    _CopyBounded(out, kFileChars, block + start, length - start);
    if (out[0]) return TRUE;
  }
  return FALSE;
}

static BOOL _GetProductVersion(const char* block, char* out, DWORD length) {
  LONG at = _Find(block, length, "ProductVersion", 0);
  if (at < 0) return FALSE;
  DWORD i = (DWORD)at + 14;
  while (i < length && !(block[i] >= '0' && block[i] <= '9')) ++i;
  if (i >= length) return FALSE;
  _CopyBounded(out, kVersionChars, block + i, length - i);
  return TRUE;
}

static BOOL _GetInformation(char* file, char* version) {
  file[0] = version[0] = 0;
  char module[kFileChars] = {};
  if (!GetModuleFileNameA(nullptr, module, kFileChars)) return FALSE;
  module[kFileChars - 1] = 0;
  DWORD handle = 0, size = GetFileVersionInfoSizeA(module, &handle);
  if (!size) return FALSE;
  char* block = (char*)QvSysAlloc(size);
  if (!block) return FALSE;
  if (!GetFileVersionInfoA(module, handle, size, block)) {
    QvSysFree(block);
    return FALSE;
  }
  LPVOID value = nullptr;
  UINT len = 0;
  if (VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &len) && len >= 4) {
    WORD lang = 0, cp = 0;
    memcpy(&lang, value, 2);
    memcpy(&cp, (BYTE*)value + 2, 2);
    static const char kHex[] = "0123456789abcdef";
    char key[64];
    for (int pass = 0; pass < 2; ++pass) {
      const char* name = pass ? "ProductVersion" : "OriginalFilename";
      char* out = pass ? version : file;
      DWORD capacity = pass ? kVersionChars : kFileChars;
      int n = 0;
      for (const char* t = "\\StringFileInfo\\"; *t;) key[n++] = *t++;
      DWORD code = (DWORD)lang << 16 | cp;
      for (int d = 7; d >= 0; --d) key[n++] = kHex[(code >> (4 * d)) & 0xF];
      key[n++] = '\\';
      for (const char* t = name; *t;) key[n++] = *t++;
      key[n] = 0;
      if (VerQueryValueA(block, key, &value, &len) && len > 0) _CopyBounded(out, capacity, (const char*)value, len);
    }
  }
  if (!file[0] || !version[0]) {
    // The wide texts narrowed in place to every second byte.
    DWORD narrow = size / 2;
    for (DWORD i = 0; i < narrow; ++i) block[i] = block[2 * i];
    if (!file[0] && !_GetOriginalFilename(block, file, narrow)) {
      const char* last = module;
      for (const char* p = module; *p; ++p)
        if (*p == '\\') last = p + 1;
      _CopyBounded(file, kFileChars, last, kFileChars);
    }
    if (!version[0]) _GetProductVersion(block, version, narrow);
  }
  QvSysFree(block);
  return file[0] && version[0];
}

INT QVACCNeedChangePathParm(void) {
  char module[kFileChars] = {};
  if (GetModuleFileNameA(nullptr, module, kFileChars)) {
    module[kFileChars - 1] = 0;
    const char* last = module;
    for (const char* p = module; *p; ++p)
      if (*p == '\\') last = p + 1;
    if (_SameNoCase(last, "spoolss.exe")) return -1;
  }
  char file[kFileChars], version[kVersionChars];
  if (!_GetInformation(file, version)) return 0;
  for (const AccRow* r = ACCTable; r->pszFile[0]; ++r)
    if (_SameNoCase(file, r->pszFile) && strncmp(version, r->pszVersion, strlen(r->pszVersion)) == 0) return r->iAnswer;
  return 0;
}

#endif

