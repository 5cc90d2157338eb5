// Stand-in for QVFORMOV, the maker's form-overlay DLL, with the exports the graphics DLL of
// the NT 3.51 build takes: the file of an overlay form and the report of a form file that
// cannot be opened or written. Its forms are files "FORM<number>.QFC" in the folder QVFORM of
// the printer driver directory; every report is appended to "ERRORS.TXT" there, so that a test
// sees it after the DLL has been unloaded again.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/winnt.h"

namespace {

constexpr LONG kMaxForm = 512;
constexpr size_t kPathField = 262;

// The forms folder "<driver directory>\QVFORM\", made when missing; "" when it cannot be had.
std::string Folder() {
  char dir[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, (LPBYTE)dir, sizeof dir, &needed)) return {};
  std::string folder = std::string(dir) + "\\QVFORM\\";
  char host[4096];
  if (!QvPlatformMapPath(folder.c_str(), host, sizeof host)) return {};
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  return ec ? std::string() : folder;
}

}  // namespace

extern "C" {

// The overlay file of a form number (1 to 512) into path (262 bytes); 1, else 0.
QV_API BOOL QVGetOverlayForm(void* info, const char* tag, LONG number, char* path) {
  if (!info || !tag || !path || number < 1 || number > kMaxForm) return FALSE;
  std::string folder = Folder();
  if (folder.empty()) return FALSE;
  std::string file = folder + "FORM" + std::to_string(number) + ".QFC";
  if (file.size() + 1 > kPathField) return FALSE;
  std::memcpy(path, file.c_str(), file.size() + 1);
  return TRUE;
}

// Notes the failed form file; 1.
QV_API BOOL QVErrorForm(LONG number, const char* path) {
  std::string folder = Folder();
  if (folder.empty()) return FALSE;
  char host[4096];
  if (!QvPlatformMapPath((folder + "ERRORS.TXT").c_str(), host, sizeof host)) return FALSE;
  FILE* f = std::fopen(host, "a");
  if (!f) return FALSE;
  std::fprintf(f, "%ld %s\n", (long)number, path ? path : "");
  std::fclose(f);
  return TRUE;
}

}  // extern "C"
