// printhost props: opens a printer's printer or document property sheet headless, plays a
// scripted user, prints each page as it is shown and stores the result on OK.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/print.h"
#include "platform/platform.h"

namespace host {
namespace {

const char kPropsUsage[] =
    "usage: printhost [--root DIR] props --printer NAME [--document] [--build nt40|nt35] [--devmode FILE] [-o OUT] [--user-only] [--script FILE]\n"
    "  Opens the printer's property sheet of the build (default nt40; with --document its document\n"
    "  sheet), plays the scripted user's actions from FILE, prints each page it shows, and on OK\n"
    "  stores the result: the document sheet's device mode becomes the printer's default, or, with\n"
    "  -o, is written to the file OUT (raw bytes, for print --devmode). --devmode hands the document\n"
    "  sheet a device mode as an application does. --user-only opens the printer as a user without\n"
    "  the right to change it: the sheets are read-only where the driver says so and nothing is\n"
    "  stored in the printer.\n"
    "  The script, one line each: sections dialog [\"CAPTION\"] [#TEMPLATE], messagebox [\"TEXT\"]\n"
    "  [\"CAPTION\"] ANSWER, openfile [\"TITLE\"] \"PATH\" [readonly] | cancel; under a dialog its actions:\n"
    "  page INDEX|\"TITLE\", click ID, type ID \"TEXT\", pick ID INDEX|\"TEXT\", spin ID STEPS, slide ID POS,\n"
    "  enter, escape, close, picture ID \"FILE\", hold [KEY...], show, help ID, menu ID (the README's\n"
    "  \"The props script\" tells each).\n";

// The system's fonts as the sheets enumerate them: the TrueType faces the host prints with
// (the engine's face files), so that a substitution pair names a face a print can use, and the
// raster faces.
const char kSystemFonts[] =
    "DejaVu Sans\nDejaVu Sans Mono\nDejaVu Serif\nraster:MS Sans Serif\nraster:MS Serif\nraster:Courier\n"
    "raster:System\nraster:Small Fonts\n";

typedef LONG (*DocPropsFn)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);
typedef BOOL (*PrinterPropsFn)(HWND, HANDLE);

void _Display(const char* text, void*) {
  std::fputs(text, stdout);
  std::fputs("\n", stdout);
}

// The transcript goes to a file as it happens and is copied out after the sheet's result.
void _Transcript(const char* line, size_t size, void* file) {
  std::fwrite(line, 1, size, (std::FILE*)file);
  std::fputc('\n', (std::FILE*)file);
}

// Copies the transcript's file to the standard output; false when it could not be written or read.
bool _CopyTranscript(std::FILE* file) {
  if (std::fflush(file) != 0 || std::ferror(file)) return false;
  std::rewind(file);
  char block[65536];  // no allocation after the result is stored
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) std::fwrite(block, 1, n, stdout);
  return !std::ferror(file);
}

}  // namespace

int CmdProps(const std::vector<std::string>& in) {
  Args args;
  std::string error;
  if (!ParseArgs(in, {"--document", "--user-only", "--help", "-h"}, {"--printer", "--script", "--build", "--devmode", "-o"},
                 args, error))
    return Usage(kPropsUsage, error);
  if (args.Has("--help") || args.Has("-h")) {
    std::fputs(kPropsUsage, stdout);
    return 0;
  }
  if (!Needs(args, "props", {"--printer"}, 0, 0, "", error)) return Usage(kPropsUsage, error);
  bool nt35 = false;
  if (!ParseBuild(args, nt35, error)) return Fail(error);
  const bool userOnly = args.Has("--user-only"), document = args.Has("--document");
  if ((args.Has("--devmode") || args.Has("-o")) && !document) return Fail("--devmode and -o go with --document");
  std::vector<BYTE> input;
  if (args.Has("--devmode")) {
    std::vector<uint8_t> dm;
    if (!ReadDevmodeFile(args.Get("--devmode"), dm, error)) return Fail(error);
    input.assign(dm.begin(), dm.end());
  }
  std::string output = args.Get("-o");
  if (args.Has("-o") && !CheckOutput(output, error)) return Fail(error);
  std::u16string name = Wide(args.Get("--printer"));
  QvUserReset();
  // Without a file for it the transcript is kept in memory.
  struct Transcript {
    std::FILE* file = std::tmpfile();
    Transcript() {
      if (file) QvUserSetLogSink(_Transcript, file);
    }
    ~Transcript() {
      QvUserSetLogSink(nullptr, nullptr);
      if (file) std::fclose(file);
    }
  } transcript;
  if (args.Has("--script")) {
    std::string text;
    if (!ReadBytes(args.Get("--script"), text, error, "script", kUserScriptMax)) return Fail(error);
    if (int bad = QvUserScript(text.c_str()))
      return Fail(args.Get("--script") + ": line " + std::to_string(bad) + " is not understood");
  }
  if (!OpenRoot(error)) return Fail(error);
  // As the printer folder: with the right to change the printer unless the user has none.
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  bool opened = userOnly || OpenPrinterW(name.data(), &printer, &admin);
  std::string readOnly;  // why the printer cannot be changed, when it was meant to be
  if (!userOnly && !opened) {
    const DWORD e = GetLastError();
    const std::string why = QvPlatformLastMessage();
    readOnly = (why.empty() ? std::string(QvPlatformErrorText(e)) : why) + " (error " + std::to_string(e) + ")";
  }
  if (!opened || userOnly) opened = OpenPrinterW(name.data(), &printer, nullptr);
  if (!opened) return Fail("no printer named '" + args.Get("--printer") + "'");
  // The printer sheet is read-only when the printer's data cannot be written (the driver tries
  // to): a root that cannot be written says why before the sheet opens.
  if (readOnly.empty() && !userOnly && !document) {
    if (QvPlatformBeginChange()) QvPlatformEndChange(FALSE);
    else readOnly = QvPlatformLastMessage();
  }
  if (!readOnly.empty() && !document) {
    std::fflush(stdout);
    std::fprintf(stderr, "printhost: warning: the printer cannot be changed, its sheet is read-only: %s\n", readOnly.c_str());
  }
  QvPlatformSetDriverVersion(printer, nt35 ? 1 : 2);
  HMODULE ui = LoadConfigDll(printer, error);
  if (!ui) {
    ClosePrinter(printer);
    return Fail(error);
  }
  QvUserSetDisplay(_Display, nullptr);
  QvUserSetFonts(kSystemFonts);
  int rc = 0;
  if (document) {
    auto props = (DocPropsFn)GetProcAddress(ui, "DrvDocumentProperties");
    LONG size = props ? props(nullptr, printer, name.data(), nullptr, nullptr, 0) : -1;
    if (size <= 0) {
      rc = Fail("the driver gives no document properties");
    } else {
      std::vector<BYTE> out((size_t)size);
      DWORD mode = DM_PROMPT | DM_COPY | (input.empty() ? 0 : DM_MODIFY) | (userOnly ? DM_NOPERMISSION : 0);
      PDEVMODEW pin = input.empty() ? nullptr : (PDEVMODEW)input.data();
      LONG r = props(nullptr, printer, name.data(), (PDEVMODEW)out.data(), pin, mode);
      const DEVMODEW* dm = (const DEVMODEW*)out.data();
      if (r == IDOK && MemoryRanOut()) {
        // A sheet that went on past a failed allocation may hand back a device mode it did not
        // finish: nothing is stored.
        rc = Fail("not enough memory: nothing is stored");
      } else if (r == IDOK) {
        std::string bytes((const char*)out.data(), std::min(out.size(), (size_t)dm->dmSize + dm->dmDriverExtra));
        if (!output.empty()) {
          if (WriteOutput(output, bytes, error)) std::printf("stored: the device mode in %s\n", output.c_str());
          else rc = Fail(error);
        } else if (userOnly) {
          std::puts("not stored: no right to change the printer");
        } else if (StoreDevmode(printer, (PDEVMODEW)out.data())) {
          std::puts("stored: the printer's default device mode");
        } else {
          const DWORD e = GetLastError();
          const std::string why = QvPlatformLastMessage();
          rc = Fail("the device mode could not be stored: " + (why.empty() ? std::string(QvPlatformErrorText(e)) : why) +
                    " (error " + std::to_string(e) + ")");
        }
      } else if (r == IDCANCEL) {
        std::puts("cancelled: nothing stored");
      } else {
        rc = Fail("the document sheet failed");
      }
    }
  } else {
    auto props = (PrinterPropsFn)GetProcAddress(ui, "PrinterProperties");
    if (!props) rc = Fail("the driver gives no printer properties");
    else if (props(nullptr, printer)) std::puts("done: the printer sheet ended");
    else rc = Fail("the printer sheet failed or was cancelled");
  }
  QvUserSetDisplay(nullptr, nullptr);
  QvUserSetLogSink(nullptr, nullptr);
  std::fputs(QvUserLog(), stdout);
  if (transcript.file && !_CopyTranscript(transcript.file) && rc == 0) rc = Fail("the transcript could not be written in full");
  // What the script said and the user could not do is said where it is noticed.
  std::fflush(stdout);
  const std::string problems = QvUserProblems();
  for (size_t at = 0, nl; (nl = problems.find('\n', at)) != std::string::npos; at = nl + 1)
    std::fprintf(stderr, "printhost: warning: %s: %s\n", args.Get("--script").c_str(), problems.substr(at, nl - at).c_str());
  FreeLibrary(ui);
  ClosePrinter(printer);
  return rc;
}

}  // namespace host
