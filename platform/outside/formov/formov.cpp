// Stand-in for QVFORMOV, the maker's form-overlay DLL, with every export the driver takes.
//
// Its files live in the folder QVFORM beside the DLL itself (the printer driver directory of
// the build that loaded it), so that they outlive the DLL, which is loaded for one call:
//   FORMS.TXT   the forms, one a line: "NUMBER|NAME|PATH[|MACRO]" (PATH empty: the form's file
//               is FORM<NUMBER>.QFC of the folder; MACRO: the printer macro that holds the form,
//               none when left out). Positive numbers are the registered forms the list shows;
//               negative ones stand for forms given by their file. Written by the dialogs and
//               QVSetDevOverlay, readable and writable by tests and the host.
//   NOSERVICE   when present, QVDriverFormService answers 0.
//   CALLS.TXT   one line per call with the export's name and the values it was given (begun
//               anew past 1 MB).
//   ERRORS.TXT  one line per QVErrorForm report.
// The dialogs are played as message boxes of the scripted user: Yes confirms, anything else
// cancels.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/modres.h"
#include "platform/platform.h"
#include "platform/user/winuser.h"
#include "platform/winnt.h"

namespace {

constexpr LONG kMaxForm = 512;
constexpr size_t kPathField = 262;
constexpr size_t kNameField = 25;
// Offsets in the page record the driver passes (FormPrintInfo, 56 bytes).
constexpr size_t kInfoResolution = 44, kInfoLevel = 50, kInfoModel = 52;

HMODULE gSelf = nullptr;

BOOL WINAPI _Entry(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) gSelf = (HMODULE)self;
  return TRUE;
}
const QvModuleImage kImage = {nullptr, 0, nullptr, 0, _Entry};

struct Form {
  LONG number;
  std::string name;
  std::string path;  // Windows path; "" for FORM<number>.QFC of the folder
  WORD macro = 0xFFFF;
};

// The forms folder "<folder of this DLL>\QVFORM\", made when missing; "" when it cannot be had.
std::string Folder() {
  char self[MAX_PATH] = {};
  if (!gSelf || !GetModuleFileNameA(gSelf, self, sizeof self)) return {};
  std::string dir(self);
  size_t cut = dir.find_last_of('\\');
  if (cut == std::string::npos) return {};
  std::string folder = dir.substr(0, cut + 1) + "QVFORM\\";
  char host[4096];
  if (!QvPlatformMapPath(folder.c_str(), host, sizeof host)) return {};
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  return ec ? std::string() : folder;
}

std::string Host(const std::string& windowsPath) {
  char host[4096];
  return QvPlatformMapPath(windowsPath.c_str(), host, sizeof host) ? std::string(host) : std::string();
}

std::vector<Form> ReadForms(const std::string& folder) {
  std::vector<Form> forms;
  std::ifstream in(Host(folder + "FORMS.TXT"));
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find('|'), b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos) continue;
    size_t c = line.find('|', b + 1);
    Form f{std::atoi(line.substr(0, a).c_str()), line.substr(a + 1, b - a - 1), line.substr(b + 1, c - b - 1)};
    if (c != std::string::npos) f.macro = (WORD)std::atoi(line.substr(c + 1).c_str());
    if (f.number != 0) forms.push_back(f);
  }
  return forms;
}

bool WriteForms(const std::string& folder, const std::vector<Form>& forms) {
  std::ofstream out(Host(folder + "FORMS.TXT"), std::ios::trunc);
  for (const Form& f : forms) {
    out << f.number << '|' << f.name << '|' << f.path;
    if (f.macro != 0xFFFF) out << '|' << f.macro;
    out << '\n';
  }
  return (bool)out;
}

const Form* Find(const std::vector<Form>& forms, LONG number) {
  for (const Form& f : forms)
    if (f.number == number) return &f;
  return nullptr;
}

std::string FileOf(const std::string& folder, const Form& f) {
  return f.path.empty() ? folder + "FORM" + std::to_string(f.number) + ".QFC" : f.path;
}

// The next free number upwards from 1 (registered) or downwards from -1 (given by file).
LONG NextNumber(const std::vector<Form>& forms, LONG step = 1) {
  for (LONG n = step; n <= kMaxForm && n >= -kMaxForm; n += step)
    if (!Find(forms, n)) return n;
  return 0;
}

std::vector<Form> Registered(const std::vector<Form>& forms) {
  std::vector<Form> r;
  for (const Form& f : forms)
    if (f.number > 0) r.push_back(f);
  return r;
}

// Appends a call to CALLS.TXT; a record grown past 1 MB starts anew.
void Log(const std::string& folder, const std::string& line) {
  if (folder.empty()) return;
  std::string path = Host(folder + "CALLS.TXT");
  std::error_code ec;
  bool fresh = std::filesystem::file_size(path, ec) > (1u << 20) && !ec;
  std::ofstream out(path, fresh ? std::ios::trunc : std::ios::app);
  out << line << '\n';
}

WORD Word(const void* info, size_t off) {
  WORD v = 0;
  if (info) std::memcpy(&v, (const BYTE*)info + off, 2);
  return v;
}

std::string Info(const void* info) {
  std::ostringstream s;
  s << "dpi=" << Word(info, kInfoResolution) << " level=" << Word(info, kInfoLevel)
    << " model=" << Word(info, kInfoModel);
  return s.str();
}

bool CopyPath(const std::string& from, char* to) {
  if (!to || from.size() + 1 > kPathField) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

// The dialog as a message box: true when the user answered Yes.
bool Ask(HWND owner, const char16_t* caption, const std::string& question) {
  std::u16string text(question.begin(), question.end());
  return MessageBoxW(owner, text.c_str(), caption, MB_YESNO) == IDYES;
}

}  // namespace

extern "C" {

QV_API const QvModuleImage* QvImage(void) { return &kImage; }

// The number of registered forms.
QV_API LONG QVGetFormListNum(void) {
  std::string folder = Folder();
  if (folder.empty()) return 0;
  LONG n = (LONG)Registered(ReadForms(folder)).size();
  Log(folder, "QVGetFormListNum " + std::to_string(n));
  return n;
}

// The numbers and 25-byte names of the forms first to last (list positions); 1, or 0 when the
// range is not inside the list.
QV_API BOOL QVGetFormList(HWND window, LONG first, LONG last, LONG zero, BYTE* work, LONG* numbers, char (*names)[25]) {
  (void)window;
  std::string folder = Folder();
  if (folder.empty()) return FALSE;
  std::vector<Form> forms = Registered(ReadForms(folder));
  Log(folder, "QVGetFormList " + std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(zero));
  if (!numbers || !names || first < 0 || last < first || last >= (LONG)forms.size()) return FALSE;
  if (work) std::memset(work, 0, 8);
  for (LONG i = first; i <= last; ++i) {
    const Form& f = forms[(size_t)i];
    numbers[i - first] = f.number;
    std::memset(names[i - first], 0, kNameField);
    std::strncpy(names[i - first], f.name.c_str(), kNameField - 1);
  }
  return TRUE;
}

// Details of a form: Yes moves to the next registered form.
QV_API BOOL QVFormDetailsDlg(HWND window, void* info, WORD value86, const char* printer, const char* config,
                             const char* port, LONG* number) {
  std::string folder = Folder();
  if (folder.empty() || !number) return FALSE;
  std::ostringstream s;
  s << "QVFormDetailsDlg " << Info(info) << " value=0x" << std::hex << value86 << std::dec << " printer="
    << (printer ? printer : "") << " config=" << (config ? config : "") << " port=" << (port ? port : "")
    << " form=" << *number;
  Log(folder, s.str());
  std::vector<Form> forms = Registered(ReadForms(folder));
  if (!Ask(window, u"Form Details", "Form " + std::to_string(*number) + ": take the next form?")) return FALSE;
  size_t at = 0;
  while (at < forms.size() && forms[at].number != *number) ++at;
  if (!forms.empty()) *number = forms[at < forms.size() ? (at + 1) % forms.size() : 0].number;
  return TRUE;
}

// Overlay creation settings: Yes registers a new form to be recorded into its form file (option
// 0), at the record's level.
QV_API BOOL QVCreateFormDlg(HWND window, void* info, LONG zero, const char* config, LONG* number, WORD* option,
                            WORD* level) {
  std::string folder = Folder();
  if (folder.empty() || !number || !option || !level) return FALSE;
  Log(folder, "QVCreateFormDlg " + Info(info) + " zero=" + std::to_string(zero) + " config=" +
                  (config ? config : "") + " form=" + std::to_string(*number));
  if (!Ask(window, u"Create Overlay", "Create new form data?")) return FALSE;
  std::vector<Form> forms = ReadForms(folder);
  LONG n = NextNumber(forms);
  if (!n) return FALSE;
  forms.push_back({n, "Form " + std::to_string(n), ""});
  if (!WriteForms(folder, forms)) return FALSE;
  *number = n;
  *option = 0;
  *level = Word(info, kInfoLevel);
  return TRUE;
}

// Form registration: Yes removes the form from the registry; the number becomes the first
// form left (0 when none).
QV_API BOOL QVEntryFormEditDlg(HWND window, void* info, LONG zero, const char* config, LONG* number) {
  std::string folder = Folder();
  if (folder.empty() || !number) return FALSE;
  Log(folder, "QVEntryFormEditDlg " + Info(info) + " zero=" + std::to_string(zero) + " config=" +
                  (config ? config : "") + " form=" + std::to_string(*number));
  if (!Ask(window, u"Form Registration", "Remove form " + std::to_string(*number) + "?")) return FALSE;
  std::vector<Form> forms = ReadForms(folder), kept;
  for (const Form& f : forms)
    if (f.number != *number) kept.push_back(f);
  if (!WriteForms(folder, kept)) return FALSE;
  std::vector<Form> left = Registered(kept);
  *number = left.empty() ? 0 : left.front().number;
  return TRUE;
}

// Confirms the settings: printing needs a registered form (or one given by file), creating
// needs nothing more; a refusal is shown.
QV_API BOOL QVSetFormConfirm(HWND window, void* info, LONG zero, const char* config, LONG number, WORD mode) {
  std::string folder = Folder();
  if (folder.empty()) return FALSE;
  Log(folder, "QVSetFormConfirm " + Info(info) + " zero=" + std::to_string(zero) + " config=" +
                  (config ? config : "") + " form=" + std::to_string(number) + " mode=" + std::to_string(mode));
  if (mode == 2 || number < 0 || Find(ReadForms(folder), number)) return TRUE;
  MessageBoxW(window, u"The selected form is not registered.", u"Form Overlay", MB_OK);
  return FALSE;
}

// The file of a form: a registered number gives its file, a form given by file (negative
// number) keeps the path on entry; the found word is the printer macro of the registered form
// (-1 for none). The result word: bits 0-1 the position (2, under the page), bits 16-31 the
// record's resolution; 0 not found.
QV_API DWORD QVSearchForm(void* info, WORD level, const WORD* levels, LONG number, WORD* found, char* path) {
  std::string folder = Folder();
  if (folder.empty() || !found || !path) return 0;
  Log(folder, "QVSearchForm " + Info(info) + " level=" + std::to_string(level) + " levels=" +
                  (levels ? std::to_string(levels[0]) : std::string("-")) + " form=" + std::to_string(number));
  const DWORD result = (DWORD)Word(info, kInfoResolution) << 16 | 2;
  std::vector<Form> forms = ReadForms(folder);
  const Form* f = Find(forms, number);
  if (number < 0) {
    // A form given by file: the file the DLL noted for the number, else the path on entry.
    if (f && !CopyPath(f->path, path)) return 0;
    path[kPathField - 1] = 0;
    std::error_code ec;
    if (!path[0] || !std::filesystem::is_regular_file(Host(path), ec)) return 0;
    *found = 0xFFFF;
    for (const Form& g : Registered(forms))
      if (FileOf(folder, g) == path) *found = g.macro;
    return result;
  }
  if (!f || !CopyPath(FileOf(folder, *f), path)) return 0;
  *found = f->macro;
  return result;
}

// The overlay file of a form number (1 to 512, or one given by file) into path (262 bytes); 1,
// else 0.
QV_API BOOL QVGetOverlayForm(void* info, const char* tag, LONG number, char* path) {
  std::string folder = Folder();
  if (folder.empty()) return FALSE;
  Log(folder, std::string("QVGetOverlayForm ") + Info(info) + " tag=" + (tag ? tag : "(null)") + " form=" +
                  std::to_string(number));
  if (!info || !tag || !path || number == 0 || number > kMaxForm || number < -kMaxForm) return FALSE;
  std::vector<Form> forms = ReadForms(folder);
  const Form* f = Find(forms, number);
  if (number < 0 && !f) return FALSE;
  return CopyPath(f ? FileOf(folder, *f) : folder + "FORM" + std::to_string(number) + ".QFC", path);
}

// 1 unless the folder holds the file NOSERVICE.
QV_API BOOL QVDriverFormService(void) {
  std::string folder = Folder();
  if (folder.empty()) return FALSE;
  Log(folder, "QVDriverFormService");
  std::error_code ec;
  return !std::filesystem::exists(Host(folder + "NOSERVICE"), ec);
}

// Registers an overlay for a device mode. Mode 1 (print): kind 2 a registered number, kind 1 an
// existing file given by path (a negative number), kind 0 an existing file registered as a new
// form. Mode 2 (create): kind 1 a new file given by path (a negative number), kind 0 a new
// form for the path (none: FORM<number>.QFC). 1 with the out number.
QV_API BOOL QVSetDevOverlay(void* info, WORD levelCount, const WORD* levels, LONG mode, LONG kind, const char* path,
                            LONG number, LONG v5, LONG v6, LONG v7, LONG v8, LONG* out) {
  std::string folder = Folder();
  if (folder.empty()) return FALSE;
  std::ostringstream s;
  s << "QVSetDevOverlay " << Info(info) << " levels=" << levelCount << ":" << (levels && levelCount ? levels[0] : 0)
    << " mode=" << mode << " kind=" << kind << " path=" << (path ? path : "(null)") << " number=" << number
    << " values=" << v5 << "," << v6 << "," << v7 << "," << v8;
  Log(folder, s.str());
  if (!out) return FALSE;
  std::vector<Form> forms = ReadForms(folder);
  std::string file = path ? std::string(path, strnlen(path, kPathField)) : std::string();
  std::error_code ec;
  if (mode == 1 && kind == 2) {
    if (!Find(forms, number)) return FALSE;
    *out = number;
    return TRUE;
  }
  if ((mode != 1 && mode != 2) || (kind != 0 && kind != 1) || (file.empty() && (mode == 1 || kind == 1)))
    return FALSE;
  if (mode == 1 && !std::filesystem::is_regular_file(Host(file), ec)) return FALSE;
  LONG n = 0;
  for (const Form& f : forms)
    if (kind == 1 && f.number < 0 && f.path == file) n = f.number;
  if (!n) {
    n = NextNumber(forms, kind == 1 ? -1 : 1);
    if (!n) return FALSE;
    forms.push_back({n, kind == 1 ? file : "Form " + std::to_string(n), file});
  }
  if (!WriteForms(folder, forms)) return FALSE;
  *out = n;
  return TRUE;
}

// Notes the failed form file; 1.
QV_API BOOL QVErrorForm(LONG number, const char* path) {
  std::string folder = Folder();
  if (folder.empty()) return FALSE;
  FILE* f = std::fopen(Host(folder + "ERRORS.TXT").c_str(), "a");
  if (!f) return FALSE;
  std::fprintf(f, "%ld %s\n", (long)number, path ? path : "");
  std::fclose(f);
  return TRUE;
}

}  // extern "C"
