// Stand-in for the status-monitor program: its installation and the records it writes.
#include "platform/outside/pwatch.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/platform.h"
#include "platform/registry/registry.h"

namespace {
// The program's key under HKEY_LOCAL_MACHINE, where "PWDtail" holds the program path.
const char kProgramKey[] = "Software\\Kalvo\\XWPrinter\\PWCommon";

// The printer's key: its name with every backslash a comma.
std::string _Key(const char* printer) {
  // A null printer gives an empty name. For example, "\\srv\lp" becomes ",,srv,lp", so a printer
  // name yields one key segment.
  std::string n = printer ? printer : "";
  for (char& c : n)
    if (c == '\\') c = ',';
  return "Software\\Kalvo\\Printers\\" + n + "\\PrinterDriverData";
}

// Writes little-endian, which is the byte order of the summary header.
void _Put32(std::vector<BYTE>& b, size_t off, DWORD v) {
  for (int k = 0; k < 4; ++k) b[off + k] = (BYTE)(v >> (8 * k));
}
// Writes big-endian, which is the byte order of the quantities in the raw reply block.
void _PutBe16(std::vector<BYTE>& b, size_t off, WORD v) {
  b[off] = (BYTE)(v >> 8);
  b[off + 1] = (BYTE)v;
}
LONG _Now() {
  // Seconds since 1970 UTC, narrowed to LONG.
  return (LONG)std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

extern "C" {

BOOL QvPwatchInstall(const char* windowsPath) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return FALSE;
  LONG r = ERROR_SUCCESS;
  if (!windowsPath) {
    // The delete's result is ignored, so removing an absent value still returns TRUE.
    RegDeleteValueA(key, "PWDtail");
  } else {
    char host[1024];
    if (QvPlatformMapPath(windowsPath, host, sizeof host)) {
      std::error_code ec;
      // Creates the parent directories of the mapped host path first. Errors go to ec, and the
      // file creation below decides success.
      std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
    }
    // Creates or empties the program file. If it cannot be made, the path value is not written and
    // the call returns FALSE.
    HANDLE f = CreateFileA(windowsPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) r = ERROR_PATH_NOT_FOUND;
    else CloseHandle(f);
    if (r == ERROR_SUCCESS)
      r = RegSetValueExA(key, "PWDtail", 0, REG_SZ, (const BYTE*)windowsPath, (DWORD)std::strlen(windowsPath) + 1);
  }
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

BOOL QvPwatchSetPathValue(const void* bytes, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return FALSE;
  // The bytes are stored as given: no NUL is added or checked.
  LONG r = RegSetValueExA(key, "PWDtail", 0, REG_SZ, (const BYTE*)bytes, size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

BOOL QvPwatchWriteRecord(const char* printerName, const void* bytes, DWORD size, DWORD statedSize) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, _Key(printerName).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return FALSE;
  // The stated size is written first. If that fails, the record bytes are not written. The stated
  // size may differ from the real size.
  LONG r = RegSetValueExA(key, "QVPrinterInfoSize", 0, REG_DWORD, (const BYTE*)&statedSize, sizeof statedSize);
  if (r == ERROR_SUCCESS) r = RegSetValueExA(key, "QVPrinterInfo", 0, REG_BINARY, (const BYTE*)bytes, size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

BOOL QvPwatchRemoveRecord(const char* printerName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, _Key(printerName).c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return TRUE;
  RegDeleteValueA(key, "QVPrinterInfoSize");
  RegDeleteValueA(key, "QVPrinterInfo");
  RegCloseKey(key);
  return TRUE;
}

// Header, then the paper codes, then the 36-byte font-card entries.
BOOL QvPwatchWriteSummary(const char* printerName, const QVPWSUMMARY* s) {
  if (!s) return FALSE;
  // A section takes space only when its pointer is non-null. For example, trayCount 3 and
  // cardCount 2 give 12 plus 72 bytes, a 132-byte buffer, and card entries starting at 60.
  const size_t papers = s->papers ? 4u * s->trayCount : 0, cards = s->cards ? 36u * s->cardCount : 0;
  std::vector<BYTE> b(48 + papers + cards, 0);
  // Header layout: offset 0 holds 48, 4 holds 1, 8 the lifetime, 12 the stamp, 20 and 28 the
  // counts, 24 and 32 the section offsets, 36 the memory and 44 the duplex value. Offsets 16 and
  // 40 stay zero. The counts are written even when an array is null.
  _Put32(b, 0, 48);
  _Put32(b, 4, 1);
  _Put32(b, 8, (DWORD)s->lifetime);
  _Put32(b, 12, (DWORD)(s->stamp ? s->stamp : _Now()));
  _Put32(b, 20, s->trayCount);
  _Put32(b, 24, s->papers ? 48 : 0);
  _Put32(b, 28, s->cardCount);
  _Put32(b, 32, s->cards ? (DWORD)(48 + papers) : 0);
  _Put32(b, 36, s->memoryKB);
  _Put32(b, 44, s->duplex);
  for (DWORD t = 0; s->papers && t < s->trayCount; ++t) _Put32(b, 48 + 4 * t, s->papers[t]);
  for (DWORD i = 0; s->cards && i < s->cardCount; ++i) {
    _Put32(b, 48 + papers + 36 * i, s->cards[i].status);
    // Copies all 32 name bytes as they are, so a NUL appears only if the name holds one.
    std::memcpy(&b[48 + papers + 36 * i + 4], s->cards[i].name, 32);
  }
  return QvPwatchWriteRecord(printerName, b.data(), (DWORD)b.size(), (DWORD)b.size());
}

// A 24-byte header, then the reply block with its big-endian quantities.
BOOL QvPwatchWriteRaw(const char* printerName, const QVPWRAW* r) {
  if (!r) return FALSE;
  // A size of 0 gives 76. Bytes past 76 in a larger record stay zero.
  std::vector<BYTE> b(r->size ? r->size : 76, 0);
  if (b.size() < 76) {
    // A short record keeps what fits of its header.
    std::vector<BYTE> full(76, 0);
    _Put32(full, 0, 24);
    _Put32(full, 4, 1);
    full[24] = r->mark;
    std::memcpy(b.data(), full.data(), b.size());
    return QvPwatchWriteRecord(printerName, b.data(), (DWORD)b.size(), (DWORD)b.size());
  }
  _Put32(b, 0, 24);
  _Put32(b, 4, 1);
  _Put32(b, 8, 60);
  _Put32(b, 12, (DWORD)_Now());
  b[24] = r->mark;
  _PutBe16(b, 28, r->memoryMB);
  // Offsets are from the record's start. For example, tray 0 has its big-endian capacity at 57 to
  // 58 and its paper code at 63, while tray 4 uses 36 to 37 and 38.
  static const size_t kCapacity[6] = {57, 59, 61, 72, 36, 40}, kCode[6] = {63, 64, 65, 74, 38, 42};
  for (int t = 0; t < 6; ++t) {
    _PutBe16(b, kCapacity[t], r->capacity[t]);
    b[kCode[t]] = r->paperCode[t];
  }
  b[48] = r->faceUp;
  b[49] = r->outputOption;
  b[50] = r->outputKind;
  b[66] = r->duplex;
  b[67] = r->card[0];
  b[68] = r->card[1];
  return QvPwatchWriteRecord(printerName, b.data(), (DWORD)b.size(), (DWORD)b.size());
}

}  // extern "C"
