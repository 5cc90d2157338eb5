// printhost: argument parsing, paths, text and the model list.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"

namespace host {

// Linear search through the options; ParseArgs rejects a repeated listed name, so each name
// appears at most once.
bool Args::Has(const std::string& name) const {
  for (const auto& o : options)
    if (o.first == name) return true;
  return false;
}

std::string Args::Get(const std::string& name, const std::string& fallback) const {
  for (const auto& o : options)
    if (o.first == name) return o.second;
  return fallback;
}

// Arguments longer than one character that start with '-' are options, and everything else,
// including a lone "-", is kept as a word in order. A name=value argument splits at the first '=',
// so "-o=a=b" gives "-o" and "a=b". A valued option without '=' takes the next argument, so "-o
// out" consumes two. out is appended to and never cleared.
bool ParseArgs(const std::vector<std::string>& in, const std::vector<std::string>& flags,
               const std::vector<std::string>& valued, Args& out, std::string& error) {
  auto listed = [](const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
      if (x == s) return true;
    return false;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string& a = in[i];
    if (a.size() > 1 && a[0] == '-' && a != "-") {
      std::string name = a, value;
      size_t eq = a.find('=');
      bool inlineValue = eq != std::string::npos;
      if (inlineValue) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
      }
      // The repeat check comes before the flag and valued checks, so "-o x -o y" fails as given
      // twice.
      if ((listed(flags, name) || listed(valued, name)) && out.Has(name)) {
        error = name + " is given twice";
        return false;
      }
      if (listed(flags, name)) {
        if (inlineValue) {
          error = name + " takes no value";
          return false;
        }
        out.options.emplace_back(name, "");
      } else if (listed(valued, name)) {
        if (!inlineValue) {
          if (i + 1 >= in.size()) {
            error = name + " needs a value";
            return false;
          }
          // The value is taken from the next argument, and advancing i keeps that argument out of
          // words.
          value = in[++i];
        }
        out.options.emplace_back(name, value);
      } else {
        error = "unknown option " + name;
        return false;
      }
    } else {
      out.words.push_back(a);
    }
  }
  return true;
}

namespace {
// Set by ChooseRoot and read by OpenRoot; g_opened makes every OpenRoot after the first success
// return at once.
std::string g_root, g_command;
bool g_opened = false;

// XDG_DATA_HOME/printhost if that variable is set and non-empty, otherwise
// HOME/.local/share/printhost, with /tmp standing in for an empty or unset HOME.
std::string DefaultRoot() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/printhost";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/printhost";
}
}  // namespace

void ChooseRoot(const std::string& root, const std::string& command) {
  g_root = root;
  g_command = command;
}

bool OpenRoot(std::string& error) {
  if (g_opened) return true;
  std::string root = g_root;
  if (root.empty() && g_command != "demo") root = DefaultRoot();
  // Only install creates a root; elsewhere a missing database is an error, not a fresh start.
  std::error_code ec;
  // An error from the existence check counts as missing, so that case also ends here.
  if (!root.empty() && g_command != "install" && g_command != "demo" &&
      !std::filesystem::exists(root + "/platform.db", ec)) {
    error = "no platform database in " + root + " (install a printer first)";
    return false;
  }
  // g_opened is set only after the platform opens, so a failed open can be tried again.
  const bool opened = root.empty() ? QvPlatformOpenTempRoot() : QvPlatformOpenRoot(root.c_str());
  if (!opened) {
    error = QvPlatformLastMessage();
    return false;
  }
  QvPlatformAddDllDirectory(BinDir().c_str());
  g_opened = true;
  return true;
}

// The first line of the help, minus a leading "usage: ", goes after the cause on stderr; 2 marks a
// usage error, where Fail returns 1.
int Usage(const char* help, const std::string& cause) {
  std::string line(help, strcspn(help, "\n"));
  if (line.rfind("usage: ", 0) == 0) line = line.substr(7);
  std::fprintf(stderr, "printhost: %s (usage: %s)\n", cause.c_str(), line.c_str());
  return 2;
}

// Required options are checked before the word count. least = 1 gives "X needs a NAME", and too
// many words names the first extra one, at index most; the "one NAME" wording assumes most is 0 or
// 1.
bool Needs(const Args& a, const std::string& command, const std::vector<std::string>& options, size_t least,
           size_t most, const char* wordName, std::string& cause) {
  for (const std::string& o : options)
    if (!a.Has(o)) {
      cause = command + " needs " + o;
      return false;
    }
  if (a.words.size() < least) {
    cause = command + " needs " + (least == 1 ? "a " : std::to_string(least) + " ") + wordName;
    return false;
  }
  if (a.words.size() > most) {
    cause = command + " takes " + (most == 0 ? std::string("no words") : "one " + std::string(wordName)) + ", not '" +
            a.words[most] + "'";
    return false;
  }
  return true;
}

// error is filled with its prefix first so each failure only appends a reason; on success it is
// cleared.
bool ReadBytes(const std::string& path, std::string& out, std::string& error, const char* what, size_t limit) {
  std::error_code ec;
  error = std::string("cannot read ") + what + " " + path;
  if (std::filesystem::is_directory(path, ec)) {
    error += ": it is a folder";
    return false;
  }
  errno = 0;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    const int e = errno;
    std::error_code exists;
    error += ": " + (e ? ErrnoText(e) : std::filesystem::exists(path, exists) ? "it cannot be opened" : "no such file");
    return false;
  }
  // Read in blocks up to one byte past the limit; a read that fails half-way throws from the
  // stream buffer: one line all the same.
  out.clear();
  try {
    // Room for the whole file, or up to the limit for a stream of unknown length (taken from
    // the system as it is filled), so that the text never grows past it by doubling.
    const uintmax_t size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : limit;
    // The reserve is the file size capped at limit, plus 1 for the byte that proves an overrun; if
    // the size cannot be read, ec is set and limit is used instead.
    out.reserve((size_t)std::min<uintmax_t>(ec ? limit : size, limit) + 1);
    std::vector<char> block(65536);
    while (out.size() <= limit && f) {
      // Each read asks for at most limit + 1 - out.size() bytes, so at most limit + 1 bytes are
      // ever held; with limit 10, an 11th byte shows the file is too long.
      f.read(block.data(), (std::streamsize)std::min(block.size(), limit + 1 - out.size()));
      out.append(block.data(), (size_t)f.gcount());
    }
  } catch (const std::exception& e) {
    error += std::string(": ") + e.what();
    return false;
  }
  // bad() separates a failed read from the end of file, which only sets eof and fail.
  if (f.bad()) {
    error += ": a read failed";
    return false;
  }
  if (out.size() > limit) {
    out.clear();
    error += ": longer than " + std::to_string(limit) + " bytes, the most a " + what + " may have";
    return false;
  }
  error.clear();
  return true;
}

// Returns the folder of the running executable read from /proc/self/exe, or "." if the link cannot
// be read; one byte of the buffer is kept for the terminator.
std::string BinDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p(buf);
  size_t k = p.rfind('/');
  return k == std::string::npos ? "." : p.substr(0, k);
}

// With length -1 the first call counts the terminator, so n includes it, and the resize drops it;
// a failed conversion (n <= 0) yields an empty string.
std::u16string Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::u16string w(n > 0 ? n : 1, u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  w.resize(w.size() - 1);
  return w;
}

// Converts the same way in the other direction, and a null pointer gives an empty string.
std::string Narrow(const char16_t* w) {
  if (!w) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(s.size() - 1);
  return s;
}

// Reads resources 1 to 4 of type 514 from QVPROP40.DLL next to the executable, skipping absent
// ones and any shorter than 36 bytes. The name is read from byte 4, up to 32 bytes or a NUL, and
// copied into a std::string before FreeLibrary unloads the module.
bool ReadModels(std::vector<Model>& out, std::string& error) {
  std::string path = BinDir() + "/QVPROP40.DLL";
  HMODULE m = QvPlatformLoadHostLibrary(path.c_str());
  if (!m) {
    error = "cannot load " + path;
    return false;
  }
  out.clear();
  for (int id = 1; id <= 4; ++id) {
    HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(514));
    if (!r || SizeofResource(m, r) < 36) continue;
    const char* rec = (const char*)LockResource(LoadResource(m, r));
    out.push_back({id, std::string(rec + 4, strnlen(rec + 4, 32))});
  }
  FreeLibrary(m);
  if (out.empty()) {
    error = "the driver carries no model records";
    return false;
  }
  return true;
}

// A model matches on its exact name, or when the given text starts with "VRL-" and appears as a
// space-separated word of the name; the first match in resource order wins.
bool FindModel(const std::string& given, Model& out, std::string& error) {
  std::vector<Model> models;
  if (!ReadModels(models, error)) return false;
  for (const auto& m : models) {
    bool shortMatch = (" " + m.name + " ").find(" " + given + " ") != std::string::npos;
    if (m.name == given || (shortMatch && given.rfind("VRL-", 0) == 0)) {
      out = m;
      return true;
    }
  }
  error = "unknown model '" + given + "'; models:";
  for (const auto& m : models) error += " \"" + m.name + "\"";
  return false;
}

bool WriteOutput(const std::string& path, const std::string& bytes, std::string& error) {
  if (QvPlatformWriteOutput(path.c_str(), bytes.data(), bytes.size())) return true;
  error = QvPlatformLastMessage();
  return false;
}

// The first letter is lowercased only when the second is not uppercase, so "No such file or
// directory" becomes "no such file or directory" while an all-capitals word stays as it is.
std::string ErrnoText(int e) {
  std::string s = std::generic_category().message(e);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && (s.size() < 2 || !(s[1] >= 'A' && s[1] <= 'Z'))) s[0] += 'a' - 'A';
  return s;
}

// Returns 1 so that callers can tell it from Usage's 2.
int Fail(const std::string& message) {
  // A failure that followed a failed allocation names it as its cause.
  const bool memory = MemoryRanOut() && message.find("memory") == std::string::npos;
  std::fprintf(stderr, "printhost: %s%s\n", message.c_str(), memory ? ": not enough memory" : "");
  return 1;
}

}  // namespace host
