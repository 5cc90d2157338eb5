// printhost print and devmode: a page script played through a graphics DLL as an application
// and the print subsystem would play it, and the device mode the driver works with.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/dm/workdm.h"
#include "host/host.h"
#include "host/playback.h"
#include "host/print.h"
#include "platform/engine/dc.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace host {
namespace {

const char kPrintHelp[] =
    "usage: printhost [--root DIR] print --printer NAME [--build nt40|nt35] [--devmode FILE] [-o OUT] SCRIPT\n"
    "Plays the page script SCRIPT through the graphics DLL of the build (default nt40) and writes the\n"
    "printer byte stream to OUT (default: the printer's port). FILE holds the raw bytes of a device mode\n"
    "(public and private part) as an application hands it to the driver.\n";

const char kDevmodeHelp[] =
    "usage: printhost [--root DIR] devmode --printer NAME [--build nt40|nt35] -o FILE\n"
    "Writes the device mode the driver of the build (default nt40) works with for the printer (its\n"
    "stored one or the model's default, validated) to FILE as raw bytes.\n";

constexpr size_t kPublicMin = 76;    // through dmFields
constexpr size_t kPublicMax = 4096;  // a later layout's public part, of which the driver reads its own
constexpr DWORD kWorkingMax = 2048;  // room for a working device mode of either build

uint16_t Get16(const std::vector<uint8_t>& b, size_t off) { return (uint16_t)(b[off] | b[off + 1] << 8); }

void Put(std::vector<uint8_t>& b, size_t off, uint32_t v, size_t n) {
  for (size_t k = 0; k < n; ++k) b[off + k] = (uint8_t)(v >> (8 * k));
}

// The reading passes before the play keep no path block's points: its lines are read and checked.
bool TakeBlock(const ScriptCall&, size_t) { return true; }
int32_t* KeepNoPoints(uint8_t, size_t) { return nullptr; }

// Applies doc settings to a device mode, within its own sizes.
bool Apply(std::vector<uint8_t>& dm, const std::vector<DocSetting>& settings, std::string& error) {
  const size_t pub = Get16(dm, 68), extra = Get16(dm, 70);
  for (const DocSetting& s : settings) {
    std::string at = "line " + std::to_string(s.line) + ": ";
    if (s.field.empty()) {
      if ((size_t)s.offset + s.bytes.size() > extra) {
        error = at + "private bytes " + std::to_string(s.offset) + " to " +
                std::to_string(s.offset + s.bytes.size() - 1) + " lie outside the private part of " +
                std::to_string(extra) + " bytes";
        return false;
      }
      std::memcpy(dm.data() + pub + s.offset, s.bytes.data(), s.bytes.size());
      continue;
    }
    const DevmodeField* f = FindDevmodeField(s.field);
    if (!f || (size_t)f->offset + f->size > pub) {
      error = at + "a device mode of " + std::to_string(pub) + " public bytes has no field " + s.field;
      return false;
    }
    if (s.field == "formname") {
      std::memset(dm.data() + f->offset, 0, f->size);
      for (size_t k = 0; k < s.text.size(); ++k) Put(dm, f->offset + 2 * k, s.text[k], 2);
    } else {
      Put(dm, f->offset, (uint32_t)s.value, f->size);
    }
    uint32_t fields = (uint32_t)(dm[72] | dm[73] << 8 | dm[74] << 16 | (uint32_t)dm[75] << 24) | f->bit;
    // A form chosen by its name stands for the paper, as an application choosing a form sets it.
    if (s.field == "formname") fields &= ~(uint32_t)DM_PAPERSIZE;
    Put(dm, 72, fields, 4);
  }
  return true;
}

std::string FailureText(QvEngFailure f) {
  switch (f) {
    case QV_ENG_NO_PRINTER: return "the printer cannot be opened";
    case QV_ENG_NO_DRIVER_INFO: return "the printer has no driver of this build";
    case QV_ENG_NO_MODULE: return "the graphics DLL cannot be loaded";
    case QV_ENG_ENABLE_DRIVER: return "the graphics DLL refused to start";
    case QV_ENG_ENABLE_PDEV: return "the driver refused the device (DrvEnablePDEV)";
    case QV_ENG_ENABLE_SURFACE: return "the driver gave no drawing surface";
    case QV_ENG_DRIVER_FAILED: return "the driver failed a call";
    case QV_ENG_SPOOLER: return "the spooler refused the job";
    case QV_ENG_NO_MEMORY: return "the engine found no memory";
    default: return "the engine stopped (" + std::to_string((int)f) + ")";
  }
}

// The printer's port as a host file, when it is one; its name otherwise.
std::string PortFile(HANDLE printer, std::string& name) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed ? needed : 1);
  if (!needed || !GetPrinterW(printer, 2, buf.data(), needed, &needed)) return {};
  const auto* info = (const PRINTER_INFO_2W*)buf.data();
  char host[4096];
  name = Narrow(info->pPortName);
  return QvPlatformMapPath(name.c_str(), host, sizeof host) ? std::string(host) : std::string();
}

DWORD Working(HANDLE printer, bool nt35, const DEVMODEW* caller, std::vector<uint8_t>& out) {
  out.assign(kWorkingMax, 0);
  DWORD n = nt35 ? QvHostWorkingDevmode35(printer, caller, out.data(), kWorkingMax)
                 : QvHostWorkingDevmode40(printer, caller, out.data(), kWorkingMax);
  out.resize(n);
  return n;
}

}  // namespace

bool CheckDevmodeFrame(const std::vector<uint8_t>& dm, std::string& error) {
  if (dm.size() < kPublicMin) {
    error = "a device mode has at least " + std::to_string(kPublicMin) + " bytes, this one " +
            std::to_string(dm.size());
    return false;
  }
  size_t pub = Get16(dm, 68), extra = Get16(dm, 70);
  if (pub < kPublicMin || pub > kPublicMax) {
    error = "its public part claims " + std::to_string(pub) + " bytes (" + std::to_string(kPublicMin) + " to " +
            std::to_string(kPublicMax) + " are possible)";
    return false;
  }
  if (pub + extra != dm.size()) {
    error = "wrong size: " + std::to_string(dm.size()) + " bytes, but it claims " + std::to_string(pub) + " + " +
            std::to_string(extra);
    return false;
  }
  return true;
}

bool ReadDevmodeFile(const std::string& file, std::vector<uint8_t>& out, std::string& error) {
  std::string bytes;
  if (!ReadBytes(file, bytes, error, "device mode", kDevmodeMax)) return false;
  out.assign(bytes.begin(), bytes.end());
  if (CheckDevmodeFrame(out, error)) return true;
  error = "device mode " + file + ": " + error;
  return false;
}

bool OpenPrinterByName(const std::string& name, HANDLE& printer, std::string& error) {
  std::u16string w = Wide(name);
  printer = nullptr;
  if (name.empty() || !OpenPrinterW(w.data(), &printer, nullptr) || !printer) {
    error = MemoryRanOut() ? "not enough memory" : "unknown printer '" + name + "'";
    return false;
  }
  return true;
}

bool CheckOutput(std::string& path, std::string& error) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) {
    error = "cannot write " + path;
    return false;
  }
  // Not normalised by its text: "link/.." is where the system takes it, beside the link's target.
  path = p.string();
  if (QvPlatformCheckOutput(path.c_str())) return true;
  error = QvPlatformLastMessage();
  return false;
}

bool PrintDocument(const PrintJob& job, PrintResult& result, std::string& error) {
  result = PrintResult{};
  HANDLE printer = nullptr;
  if (!OpenPrinterByName(job.printer, printer, error)) return false;
  // The device modes of the document and of each reset, all made before the job starts so that
  // a bad setting prints nothing (a script read again as it plays: its settings are read through
  // once, and the resets made again as it plays).
  const bool streamed = !job.text.empty();
  bool anySettings = !job.script.settings.empty() || (streamed && job.script.anySettings);
  for (const ScriptPage& p : job.script.pages) anySettings |= !p.settings.empty();
  std::vector<uint8_t> dm = job.devmode;
  if (dm.empty() && anySettings && !Working(printer, job.nt35, nullptr, dm)) {
    ClosePrinter(printer);
    error = "the driver gives no device mode for '" + job.printer + "'";
    return false;
  }
  std::vector<std::vector<uint8_t>> modes;  // [0] the document's; [i] before page i (empty: none)
  if (streamed) {
    // The document's device mode is the one after the first page's settings; only the `doc` and
    // `page` lines are read again here.
    bool taken = false;
    auto take = [&](size_t page) {
      if (page > 0 && !taken) modes.push_back(dm), taken = true;
    };
    const ScriptSink pass{[&](size_t page, const ScriptCall&) {
                            take(page);
                            return true;
                          },
                          [&](size_t page, const DocSetting& setting) {
                            take(page);
                            return dm.empty() || Apply(dm, std::vector<DocSetting>{setting}, error);
                          },
                          nullptr, TakeBlock, KeepNoPoints, true, false};
    Script again;
    std::string unread;
    if (!ParseScript(job.text, job.baseDir, again, unread, &pass)) {
      ClosePrinter(printer);
      if (error.empty()) error = unread;
      return false;
    }
    if (!taken) modes.push_back(dm);
  } else if (!dm.empty() && !Apply(dm, job.script.settings, error)) {
    ClosePrinter(printer);
    return false;
  } else {
    modes.push_back(dm);
  }
  for (size_t i = 1; !streamed && i < job.script.pages.size(); ++i) {
    const ScriptPage& p = job.script.pages[i];
    if (p.settings.empty()) {
      modes.emplace_back();
      continue;
    }
    if (!Apply(dm, p.settings, error)) {
      ClosePrinter(printer);
      return false;
    }
    modes.push_back(dm);
  }
  // The NT 4.0 build hands its in-band records to the companion the printer names: without
  // one they would reach the printer as data.
  if (!job.nt35 && !NamesCompanion(printer)) {
    ClosePrinter(printer);
    // A look-up that found no memory says so: the set-up may be whole.
    error = MemoryRanOut() ? "not enough memory"
                           : "the printer '" + job.printer +
                                 "' names no user-mode companion for the nt40 build: its set-up did not finish (install "
                                 "it again to complete it)";
    return false;
  }
  result.target = job.output.empty() ? PortFile(printer, result.port) : job.output;
  ClosePrinter(printer);

  std::u16string name = Wide(job.printer);
  ULONG version = job.nt35 ? QV_ENGINE_NT35 : QV_ENGINE_NT40;
  auto devmodeOf = [](const std::vector<uint8_t>& m) { return m.empty() ? nullptr : (const DEVMODEW*)m.data(); };
  QvDC* dc = QvEngCreateDC(name.c_str(), version, devmodeOf(modes[0]));
  if (!dc) {
    result.failure = QvEngLastFailure();
    error = FailureText(result.failure);
    return false;
  }
  // The device context ends with this call, also when a failure throws past it: a job still
  // open is aborted (its spool file and companion ended) before the driver is unloaded.
  struct DcEnd {
    QvDC* dc;
    ~DcEnd() { QvEngDeleteDC(dc); }
  } end{dc};
  std::u16string doc = Wide(job.docName.empty() ? "printhost document" : job.docName);
  std::u16string out = Wide(job.output);
  bool ok = QvEngStartDoc(dc, doc.c_str(), job.output.empty() ? nullptr : out.c_str());
  int outOfMemory = 0;  // the line whose call found no memory
  Playback play(dc);
  // Plays one call: as GDI leaves an application to go on after a drawing call that failed,
  // the document goes on and the call is listed.
  auto playCall = [&](const ScriptCall& c) {
    if (c.verb == "escape") {
      // A refused escape is listed like a failed drawing call; a support query answered 0
      // is an answer.
      std::vector<uint8_t> in = c.input;
      ULONG got = QvEngEscape(dc, c.escape, (ULONG)in.size(), in.empty() ? nullptr : in.data(), 0, nullptr);
      if (MemoryRanOut()) {
        ok = false;
        outOfMemory = c.line;
      } else if (got == 0 && c.escape != QUERYESCSUPPORT) {
        result.notPrinted.push_back(c.line);
        result.reasons.push_back("line " + std::to_string(c.line) + ": the driver refused escape " +
                                 std::to_string(c.escape));
      }
      return;
    }
    std::string why;
    const bool played = play.Play(c, why);
    // A call that ran out of memory ends the job: what it drew is not whole.
    if (MemoryRanOut()) {
      ok = false;
      outOfMemory = c.line;
    } else if (!played) {
      result.notPrinted.push_back(c.line);
      result.reasons.push_back(why);
    }
  };
  auto startPage = [&](size_t i) {
    if (i > 0 && !modes[i].empty()) ok = QvEngResetDC(dc, devmodeOf(modes[i]));
    ok = ok && QvEngStartPage(dc);
  };
  auto endPage = [&] {
    ok = ok && QvEngEndPage(dc);
    if (ok) ++result.pages;
  };
  if (streamed) {
    // The text is read again and each call played as it is read, so that no page holds its
    // calls. A page starts at its first drawing call or escape (the state lines before it
    // touch no device context), after the reset its settings make.
    std::vector<uint8_t> run = modes[0];
    size_t current = 0;
    bool started = false, reset = false;
    auto start = [&] {
      if (started) return;
      if (current > 0 && reset) ok = ok && QvEngResetDC(dc, devmodeOf(run));
      ok = ok && QvEngStartPage(dc);
      started = true;
    };
    auto advance = [&](size_t page) {
      for (; ok && current < page; ++current, started = false, reset = false) {
        start();
        endPage();
      }
    };
    const ScriptSink sink{[&](size_t page, const ScriptCall& c) {
                            advance(page);
                            if (c.drawing || c.verb == "escape") start();
                            if (ok) playCall(c);
                            return ok;
                          },
                          [&](size_t page, const DocSetting& setting) {
                            advance(page);
                            std::string unused;
                            if (page > 0 && !run.empty()) reset = Apply(run, std::vector<DocSetting>{setting}, unused) || reset;
                            return ok;
                          },
                          // A line of coordinates is read into the engine's path of its call.
                          [&](const ScriptCall& c, size_t n) { return play.PointStorage(c, n); },
                          // And a path block's lines.
                          [&](const ScriptCall& c, size_t most) { return play.BeginFigures(c, most); },
                          [&](uint8_t type, size_t n) { return play.FigureStorage(type, n); }};
    Script again;
    std::string unread;
    ParseScript(job.text, job.baseDir, again, unread, &sink);
    advance(job.script.pageCount - 1);
    start();
    endPage();
  } else {
    for (size_t i = 0; ok && i < job.script.pages.size(); ++i) {
      startPage(i);
      for (const ScriptCall& c : job.script.pages[i].calls) {
        if (!ok) break;
        playCall(c);
      }
      endPage();
    }
  }
  result.warnings = play.Warnings();
  // Nothing is delivered after a failed allocation, even one a call got over.
  ok = ok && !MemoryRanOut() && QvEngEndDoc(dc);
  if (!ok && (outOfMemory || MemoryRanOut())) {
    result.failure = QV_ENG_NO_MEMORY;
    error = (outOfMemory ? "line " + std::to_string(outOfMemory) + ": " : std::string()) +
            "not enough memory: the job is abandoned and nothing is printed";
    return false;
  }
  if (!ok) {
    result.failure = QvEngLastFailure();
    error = FailureText(result.failure);
    std::string why = QvPlatformLastMessage();
    if (!why.empty()) error += ": " + why;
    return false;
  }
  // A port that is no file, or a device, received the job's bytes: the job's spool file tells
  // how many. The job is delivered: from here on nothing takes memory.
  struct stat st;
  const bool plain = !result.target.empty() && ::stat(result.target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!plain && ::stat(QvPlatformLastJobFile(), &st) != 0) st.st_size = 0;
  result.bytes = (size_t)st.st_size;
  return true;
}

bool WorkingDevmode(const std::string& printerName, bool nt35, std::vector<uint8_t>& out, std::string& error) {
  HANDLE printer = nullptr;
  if (!OpenPrinterByName(printerName, printer, error)) return false;
  DWORD n = Working(printer, nt35, nullptr, out);
  ClosePrinter(printer);
  if (!n) error = "the driver gives no device mode for '" + printerName + "'";
  return n != 0;
}

bool ParseBuild(const Args& a, bool& nt35, std::string& error) {
  std::string b = a.Get("--build", "nt40");
  if (b != "nt40" && b != "nt35") {
    error = "--build is nt40 or nt35, not '" + b + "'";
    return false;
  }
  nt35 = b == "nt35";
  return true;
}

void ReportWarnings(const PrintResult& r) {
  if (r.warnings.empty()) return;
  std::fflush(stdout);
  for (const std::string& w : r.warnings) std::fprintf(stderr, "printhost: warning: %s\n", w.c_str());
}

void ReportNotPrinted(const PrintResult& r) {
  const std::vector<int>& lines = r.notPrinted;
  if (lines.empty()) return;
  std::fflush(stdout);
  // Written as it goes: the job is delivered and nothing takes memory.
  std::fprintf(stderr, "printhost: not printed: %zu call%s (line%s ", lines.size(), lines.size() == 1 ? "" : "s",
               lines.size() == 1 ? "" : "s");
  for (size_t i = 0; i < lines.size() && i < 10; ++i) std::fprintf(stderr, "%s%d", i ? ", " : "", lines[i]);
  std::fprintf(stderr, "%s)\n", lines.size() > 10 ? ", ..." : "");
  // Each call's reason, one a line, and the count of the rest beyond a screenful.
  constexpr size_t kShown = 20;
  for (size_t i = 0; i < r.reasons.size() && i < kShown; ++i) std::fprintf(stderr, "printhost: %s\n", r.reasons[i].c_str());
  if (r.reasons.size() > kShown)
    std::fprintf(stderr, "printhost: and %zu more call%s not printed\n", r.reasons.size() - kShown,
                 r.reasons.size() - kShown == 1 ? "" : "s");
}

int CmdPrint(const std::vector<std::string>& argv) {
  Args a;
  std::string error;
  if (!ParseArgs(argv, {"--help", "-h"}, {"--printer", "--build", "--devmode", "-o"}, a, error)) return Usage(kPrintHelp, error);
  if (a.Has("--help") || a.Has("-h")) {
    std::fputs(kPrintHelp, stdout);
    return 0;
  }
  if (!Needs(a, "print", {"--printer"}, 1, 1, "SCRIPT", error)) return Usage(kPrintHelp, error);
  PrintJob job;
  job.printer = a.Get("--printer");
  if (!ParseBuild(a, job.nt35, error)) return Fail(error);
  std::string text;
  const std::string& scriptPath = a.words[0];
  if (!ReadBytes(scriptPath, text, error, "script", kScriptMax)) return Fail(error);
  std::string base = fs::path(scriptPath).parent_path().string();
  // The script is read whole first, so that a line that cannot be read prints nothing, and
  // read again as it plays: its calls are not kept.
  const ScriptSink drop{[](size_t, const ScriptCall&) { return true; }, [](size_t, const DocSetting&) { return true; },
                        nullptr, TakeBlock, KeepNoPoints, false, false};
  if (!ParseScript(text, base.empty() ? "." : base, job.script, error, &drop)) return Fail(scriptPath + ": " + error);
  job.baseDir = base.empty() ? "." : base;
  job.text = std::move(text);
  if (a.Has("--devmode") && !ReadDevmodeFile(a.Get("--devmode"), job.devmode, error)) return Fail(error);
  if (a.Has("-o")) {
    job.output = a.Get("-o");
    if (!CheckOutput(job.output, error)) return Fail(error);
  }
  if (!OpenRoot(error)) return Fail(error);
  job.docName = fs::path(scriptPath).filename().string();
  PrintResult r;
  if (!PrintDocument(job, r, error)) return Fail(error);
  ReportWarnings(r);
  ReportNotPrinted(r);
  std::printf("printed %u page%s (%s) to %s%s (%zu bytes)\n", (unsigned)r.pages, r.pages == 1 ? "" : "s",
              job.nt35 ? "nt35" : "nt40", r.target.empty() ? "the printer's port " : "",
              r.target.empty() ? r.port.c_str() : r.target.c_str(), r.bytes);
  return 0;
}

int CmdDevmode(const std::vector<std::string>& argv) {
  Args a;
  std::string error;
  if (!ParseArgs(argv, {"--help", "-h"}, {"--printer", "--build", "-o"}, a, error)) return Usage(kDevmodeHelp, error);
  if (a.Has("--help") || a.Has("-h")) {
    std::fputs(kDevmodeHelp, stdout);
    return 0;
  }
  if (!Needs(a, "devmode", {"--printer", "-o"}, 0, 0, "", error)) return Usage(kDevmodeHelp, error);
  bool nt35 = false;
  if (!ParseBuild(a, nt35, error)) return Fail(error);
  std::string out = a.Get("-o");
  if (!CheckOutput(out, error)) return Fail(error);
  if (!OpenRoot(error)) return Fail(error);
  std::vector<uint8_t> dm;
  if (!WorkingDevmode(a.Get("--printer"), nt35, dm, error)) return Fail(error);
  if (!WriteOutput(out, std::string(dm.begin(), dm.end()), error)) return Fail(error);
  std::printf("wrote the %s device mode of '%s' (%zu bytes) to %s\n", nt35 ? "nt35" : "nt40",
              a.Get("--printer").c_str(), dm.size(), out.c_str());
  return 0;
}

}  // namespace host
