// Version blocks of files. A block is the file's wide texts ("StringFileInfo", the language
// and code-page key, each name followed by its value) and behind them the index VerQueryValueA
// reads: (key length, key, value length, value) records.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/internal.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/version.h"

namespace {

// VerQueryValueA refuses any block whose first four bytes differ.
constexpr char kMagic[4] = {'Q', 'V', 'V', 'I'};
constexpr const char* kLangKey = "040904b0";

// Function-local static, keyed by the upper-cased path.
std::map<std::string, std::vector<BYTE>>& Blocks() {
  static std::map<std::string, std::vector<BYTE>> m;
  return m;
}

// ASCII-only upper-casing, so paths and sub-block names match regardless of ASCII case.
std::string Upper(const char* s) {
  std::string u = s ? s : "";
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = (char)(c - 32);
  return u;
}

// Each byte becomes a little-endian UTF-16 unit with a zero high byte, then a two-byte terminator
// follows.
void PutWide(std::vector<BYTE>& b, const std::string& s) {
  for (char c : s) {
    b.push_back((BYTE)c);
    b.push_back(0);
  }
  b.push_back(0);
  b.push_back(0);
}

// Both lengths are written as two little-endian bytes, so lengths above 65535 keep only their low
// 16 bits.
void PutRecord(std::vector<BYTE>& b, const std::string& key, const void* value, size_t n) {
  auto put16 = [&b](size_t v) {
    b.push_back((BYTE)v);
    b.push_back((BYTE)(v >> 8));
  };
  put16(key.size());
  b.insert(b.end(), key.begin(), key.end());
  put16(n);
  b.insert(b.end(), (const BYTE*)value, (const BYTE*)value + n);
}

}  // namespace

extern "C" {

void QvPlatformSetFileVersion(const char* windowsPath, const char* originalFilename, const char* productVersion,
                              BOOL translation) {
  // The recursive mutex serializes every access to the shared map.
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  std::string path = Upper(windowsPath);
  if (!originalFilename && !productVersion) {
    Blocks().erase(path);
    return;
  }
  // Bytes 4 to 7 stay zero until the index offset is known.
  std::vector<BYTE> b(kMagic, kMagic + 4);
  b.resize(8, 0);
  PutWide(b, "VS_VERSION_INFO");
  PutWide(b, "StringFileInfo");
  PutWide(b, kLangKey);
  if (originalFilename) {
    PutWide(b, "OriginalFilename");
    PutWide(b, originalFilename);
  }
  if (productVersion) {
    PutWide(b, "ProductVersion");
    PutWide(b, productVersion);
  }
  PutWide(b, "VarFileInfo");
  // The records begin here; VerQueryValueA reads this offset from bytes 4 to 7 and scans from it.
  DWORD index = (DWORD)b.size();
  std::memcpy(b.data() + 4, &index, 4);
  if (translation) {
    // Low word 0x0409 is the language, high word 0x04B0 the code page, matching kLangKey
    // "040904b0".
    DWORD lang = 0x04B00409;
    PutRecord(b, "\\VarFileInfo\\Translation", &lang, 4);
    std::string base = std::string("\\StringFileInfo\\") + kLangKey + "\\";
    // The value length counts the terminator: "1.0" stores 4 bytes.
    if (originalFilename) PutRecord(b, base + "OriginalFilename", originalFilename, std::strlen(originalFilename) + 1);
    if (productVersion) PutRecord(b, base + "ProductVersion", productVersion, std::strlen(productVersion) + 1);
  }
  // A zero key length ends the scan in VerQueryValueA.
  PutRecord(b, "", nullptr, 0);
  Blocks()[path] = b;
}

DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  // Set to 0 even when the file has no block.
  if (handle) *handle = 0;
  auto it = Blocks().find(Upper(path));
  if (it == Blocks().end()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return (DWORD)it->second.size();
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data) {
  std::lock_guard<std::recursive_mutex> g(qvp::Lock());
  auto it = Blocks().find(Upper(path));
  if (it == Blocks().end() || !data) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Copies the smaller of the block size and size, so a short buffer receives only the block's
  // start.
  size_t n = it->second.size() < size ? it->second.size() : size;
  std::memcpy(data, it->second.data(), n);
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length) {
  // Only blocks that carry the magic are read; null arguments give FALSE.
  if (!block || !subBlock || !value || !length || std::memcmp(block, kMagic, 4) != 0) return FALSE;
  const BYTE* b = (const BYTE*)block;
  DWORD at = 0;
  std::memcpy(&at, b + 4, 4);
  for (;;) {
    // Two-byte little-endian key length; 0 marks the end record.
    size_t keyLen = b[at] | b[at + 1] << 8;
    if (keyLen == 0) return FALSE;
    std::string key((const char*)b + at + 2, keyLen);
    at += 2 + (DWORD)keyLen;
    size_t n = b[at] | b[at + 1] << 8;
    // Both sides are upper-cased, so the match ignores ASCII case.
    if (Upper(key.c_str()) == Upper(subBlock)) {
      *value = (LPVOID)(b + at + 2);
      *length = (UINT)n;
      return TRUE;
    }
    // Skips the value's length field and bytes to reach the next record.
    at += 2 + (DWORD)n;
  }
}
}
