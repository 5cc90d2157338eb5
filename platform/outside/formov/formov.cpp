// Stand-in for QVFORMOV, the maker's form-overlay DLL, with every export the driver takes.
//
// Its files live in the folder QVFORM beside the DLL itself (the printer driver directory of
// the build that loaded it), so that they outlive the DLL, which is loaded for one call:
//   FORMS.TXT   the forms, one a line: "NUMBER|NAME|PATH[|MACRO]" (PATH empty: the form's file
//               is FORM<NUMBER>.QFC of the folder; MACRO: the printer macro that holds the form,
//               none when left out). Positive numbers are the registered forms the list shows;
//               negative ones stand for forms given by their file. Written by the dialogs and
//               QVSetDevOverlay (a new file renamed over the old one), readable and writable by
//               tests and the host; one larger than 1 MB gives no forms and is not rewritten.
//   NOSERVICE   when present, QVDriverFormService answers 0.
//   CALLS.TXT   one line per call with the export's name and the values it was given (begun
//               anew past 1 MB).
//   ERRORS.TXT  one line per QVErrorForm report (begun anew past 1 MB).
// Each is a name directly in the folder, opened relative to the opened folder without
// following a link or waiting on a pipe, and used only when it is a regular file with one
// name; the folder itself must lie inside the platform root.
// The dialogs are played as message boxes of the scripted user: Yes confirms, anything else
// cancels.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/files.h"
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

constexpr off_t kMaxText = 1 << 20;  // FORMS.TXT read, CALLS.TXT and ERRORS.TXT begun anew

// The forms folder "<folder of this DLL>\QVFORM\"; "" when it cannot be had.
std::string Folder() {
  char self[MAX_PATH] = {};
  if (!gSelf || !GetModuleFileNameA(gSelf, self, sizeof self)) return {};
  std::string dir(self);
  size_t cut = dir.find_last_of('\\');
  if (cut == std::string::npos) return {};
  return dir.substr(0, cut + 1) + "QVFORM\\";
}

// Whether the folder open as d really lies inside the platform root.
bool InsideRoot(int d) {
  char link[64], real[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", d);
  ssize_t n = ::readlink(link, real, sizeof real - 1);
  char* root = ::realpath(QvPlatformRoot(), nullptr);
  size_t r = root ? std::strlen(root) : 0;
  bool inside = n > 0 && root && (size_t)n > r && std::strncmp(real, root, r) == 0 && real[r] == '/';
  std::free(root);
  return inside;
}

// The forms folder opened itself (never a link as its last name), and only when it really lies
// inside the platform root; it is made when missing only in a folder that lies there.
struct Dir {
  int fd = -1;
  explicit Dir(const std::string& folder) {
    char host[4096];
    if (folder.empty() || !QvPlatformMapPath(folder.c_str(), host, sizeof host)) return;
    std::string path(host);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos || cut == 0) return;
    int parent = ::open(path.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    const std::string name = path.substr(cut + 1);
    if (InsideRoot(parent)) ::mkdirat(parent, name.c_str(), 0755);
    int d = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(parent);
    if (d < 0) return;
    if (InsideRoot(d))
      fd = d;
    else
      ::close(d);
  }
  ~Dir() {
    if (fd >= 0) ::close(fd);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
};

// A name of the folder opened without following a link or waiting on a pipe; the descriptor
// only when it is a regular file with one name, else -1 (errno ENOENT when there is none).
int OpenText(const Dir& dir, const char* name, int flags, struct stat& st) {
  if (dir.fd < 0) {
    errno = EACCES;
    return -1;
  }
  int fd = ::openat(dir.fd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

// The forms of FORMS.TXT into forms; false when it is there but refused (no regular file of
// the folder, or over the bound) or cannot be read: then it is not rewritten either.
bool ReadForms(const std::string& folder, std::vector<Form>& forms) {
  forms.clear();
  Dir dir(folder);
  struct stat st;
  int fd = OpenText(dir, "FORMS.TXT", O_RDONLY, st);
  if (fd < 0) return dir.fd >= 0 && errno == ENOENT;
  std::string text;
  bool ok = st.st_size <= kMaxText;
  char buf[16384];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buf, (size_t)n);
    ok = text.size() <= (size_t)kMaxText;  // grown since the look
  }
  ::close(fd);
  if (!ok) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find('|'), b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos) continue;
    size_t c = line.find('|', b + 1);
    Form f{std::atoi(line.substr(0, a).c_str()), line.substr(a + 1, b - a - 1), line.substr(b + 1, c - b - 1)};
    if (c != std::string::npos) f.macro = (WORD)std::atoi(line.substr(c + 1).c_str());
    if (f.number != 0) forms.push_back(f);
  }
  return true;
}

std::vector<Form> ReadForms(const std::string& folder) {
  std::vector<Form> forms;
  ReadForms(folder, forms);
  return forms;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// Removes the new FORMS.TXT files ("FORMS.TXT.<pid>.<unique>.new") that processes which no
// longer run left in the folder: only regular files with one name; links and folders stay.
void RemoveLeftovers(const Dir& dir) {
  const int list = ::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = list >= 0 ? ::fdopendir(list) : nullptr;
  if (!d) {
    if (list >= 0) ::close(list);
    return;
  }
  static constexpr char kHead[] = "FORMS.TXT.", kTail[] = ".new";
  for (struct dirent* e = ::readdir(d); e; e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= sizeof kHead + sizeof kTail || name.compare(0, sizeof kHead - 1, kHead) != 0 ||
        name.compare(name.size() - (sizeof kTail - 1), sizeof kTail - 1, kTail) != 0)
      continue;
    size_t at = sizeof kHead - 1, digits = 0;
    long pid = 0;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 9) {
      pid = pid * 10 + (name[at++] - '0');
      ++digits;
    }
    if (!digits || pid <= 0 || at >= name.size() || name[at] != '.') continue;
    if (::kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
      ::unlinkat(dir.fd, name.c_str(), 0);
  }
  ::closedir(d);
}

// Writes FORMS.TXT whole into a new file of the folder and renames it over the old one.
bool WriteForms(const std::string& folder, const std::vector<Form>& forms) {
  std::ostringstream out;
  for (const Form& f : forms) {
    out << f.number << '|' << f.name << '|' << f.path;
    if (f.macro != 0xFFFF) out << '|' << f.macro;
    out << '\n';
  }
  Dir dir(folder);
  if (dir.fd < 0) return false;
  RemoveLeftovers(dir);
  // A name no entry holds: one planted or left at a name of this process is passed by.
  std::string tmp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 64; ++tries) {
    uint64_t unique = 0;
    if (::getrandom(&unique, sizeof unique, 0) != (ssize_t)sizeof unique) return false;
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)unique);
    tmp = "FORMS.TXT." + std::to_string((long)::getpid()) + "." + hex + ".new";
    fd = ::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, out.str()) && ::fdatasync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(dir.fd, tmp.c_str(), dir.fd, "FORMS.TXT") == 0;
  if (!ok) ::unlinkat(dir.fd, tmp.c_str(), 0);
  return ok;
}

// Appends a line to a record file of the folder; one grown past the bound starts anew.
bool AppendText(const std::string& folder, const char* name, const std::string& line) {
  Dir dir(folder);
  struct stat st;
  int fd = OpenText(dir, name, O_WRONLY | O_APPEND | O_CREAT, st);
  if (fd < 0) return false;
  bool ok = (st.st_size <= kMaxText || ::ftruncate(fd, 0) == 0) && WriteAll(fd, line + "\n");
  ::close(fd);
  return ok;
}

// Whether a form given by its Windows path is a regular file with one name on the system's
// drives (never a link or a pipe, nothing outside the platform root).
bool IsFormFile(const char* path) {
  HANDLE f = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  char real[MAX_PATH + 8];
  const DWORD notFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
  bool ok = GetFileType(f) == FILE_TYPE_DISK && GetFileInformationByHandle(f, &info) &&
            !(info.dwFileAttributes & notFile) && info.nNumberOfLinks == 1;
  DWORD n = ok ? GetFinalPathNameByHandleA(f, real, sizeof real, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) : 0;
  CloseHandle(f);
  return ok && n > 0 && n < sizeof real;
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

// Appends a call to CALLS.TXT.
void Log(const std::string& folder, const std::string& line) {
  if (!folder.empty()) AppendText(folder, "CALLS.TXT", line);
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
  std::vector<Form> forms;
  if (!ReadForms(folder, forms)) return FALSE;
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
  std::vector<Form> forms, kept;
  if (!ReadForms(folder, forms)) return FALSE;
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
    if (!path[0] || !IsFormFile(path)) return 0;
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
  // The name itself counts, whatever it is or leads to.
  Dir dir(folder);
  struct stat st;
  return dir.fd >= 0 && ::fstatat(dir.fd, "NOSERVICE", &st, AT_SYMLINK_NOFOLLOW) != 0;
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
  std::vector<Form> forms;
  if (!ReadForms(folder, forms)) return FALSE;
  std::string file = path ? std::string(path, strnlen(path, kPathField)) : std::string();
  if (mode == 1 && kind == 2) {
    if (!Find(forms, number)) return FALSE;
    *out = number;
    return TRUE;
  }
  if ((mode != 1 && mode != 2) || (kind != 0 && kind != 1) || (file.empty() && (mode == 1 || kind == 1)))
    return FALSE;
  if (mode == 1 && !IsFormFile(file.c_str())) return FALSE;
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
  return AppendText(folder, "ERRORS.TXT", std::to_string((long)number) + " " + (path ? path : "")) ? TRUE : FALSE;
}

}  // extern "C"
