// printhost demo: a sample document printed in both builds on a default printer in a
// temporary root, with the streams and their dumps written where the user can read them.
#include <cstdio>
#include <filesystem>

#include "host/print.h"
#include "platform/platform.h"
#include "tests/support/bytestream.h"

namespace fs = std::filesystem;

namespace host {
namespace {

const char kDemoHelp[] =
    "usage: printhost [--root DIR] demo [-o OUT]\n"
    "Installs a VRL-A1 printer in a temporary root (or DIR), prints a sample document of a few pages\n"
    "through the graphics DLLs of both builds and writes, into the folder OUT (default ./printhost-demo),\n"
    "the sample script, each build's printer byte stream (.prn) and its dump (.txt).\n";

// Three pages: drawing calls of the script format, the first page's text in the printer's own
// fonts (bold, italic, underlined, simulated bold and turned), a text watermark under every
// page, and a change to landscape before the last page, which resets the device in the middle
// of the job.
const char kSample[] =
    "# printhost sample document\n"
    "# private 416: the watermark on (0x100); the default watermark is \"Confidential\", turned\n"
    "# by 25 degrees, under the page\n"
    "doc copies=1 orientation=1 private=416:0001\n"
    "pen style=solid width=4 color=0x000000\n"
    "brush solid color=0x808080\n"
    "rect 100 100 2000 1200\n"
    "font face=\"Courier SWC\" height=120\n"
    "text 200 1500 \"Page one in Courier SWC, a printer font\"\n"
    "font face=\"Swiss721 SWM\" height=100 weight=700\n"
    "text 200 1700 \"Swiss721 SWM bold\"\n"
    "font face=\"Dutch801 SWM\" height=100 italic underline\n"
    "text 200 1900 \"Dutch801 SWM italic, underlined\"\n"
    "font face=\"Symbol Set SWA\" height=100 weight=700\n"
    "text 200 2100 \"Symbol Set SWA, bold simulated\"\n"
    "font face=\"Swiss721 SWM\" height=80 escapement=900\n"
    "text 2300 3000 \"Up the page\"\n"
    "page\n"
    "line 0 0 4000 6000\n"
    "ellipse 500 500 1500 1200\n"
    "text 200 1500 \"Page two\"\n"
    "page\n"
    "doc orientation=2\n"
    "text 200 1500 \"Page three, landscape\"\n";

constexpr const char* kPrinter = "VRL-A1 Demo";

// Prints the sample in one build; when the driver refuses the default device mode's vector
// mode, once more in raster mode.
bool PrintBuild(const Script& sample, bool nt35, const std::string& out, PrintResult& r, bool& raster,
                std::string& error) {
  PrintJob job;
  job.printer = kPrinter;
  job.nt35 = nt35;
  job.script = sample;
  job.output = out;
  job.docName = "printhost sample";
  raster = false;
  if (PrintDocument(job, r, error)) return true;
  if (r.failure != QV_ENG_ENABLE_PDEV) return false;
  std::vector<uint8_t> dm;
  if (!WorkingDevmode(kPrinter, nt35, dm, error)) return false;
  size_t pub = dm[68] | dm[69] << 8;
  DocSetting s;
  s.line = 0;
  s.offset = 0;
  s.bytes = {(uint8_t)(dm[pub] | 0x02), dm[pub + 1]};
  job.script.settings.insert(job.script.settings.begin(), s);
  raster = true;
  return PrintDocument(job, r, error);
}

}  // namespace

int CmdDemo(const std::vector<std::string>& argv) {
  Args a;
  std::string error;
  if (!ParseArgs(argv, {"--help", "-h"}, {"-o"}, a, error)) return Usage(kDemoHelp, error);
  if (a.Has("--help") || a.Has("-h")) {
    std::fputs(kDemoHelp, stdout);
    return 0;
  }
  if (!Needs(a, "demo", {}, 0, 0, "", error)) return Usage(kDemoHelp, error);
  std::error_code ec;
  fs::path dir = fs::absolute(a.Get("-o", "printhost-demo"), ec);
  if (ec || (!fs::is_directory(dir, ec) && !fs::create_directories(dir, ec)))
    return Fail("cannot make the folder " + dir.string());
  if (!OpenRoot(error)) return Fail(error);
  std::printf("platform root: %s\n", QvPlatformRoot());
  int rc = CmdInstall({"--model", "VRL-A1", "--name", kPrinter});
  if (rc != 0) return rc;

  Script sample;
  if (!ParseScript(kSample, ".", sample, error)) return Fail("the sample: " + error);
  std::string scriptFile = (dir / "sample.script").string();
  if (!WriteOutput(scriptFile, kSample, error)) return Fail(error);
  std::printf("sample document: %s\n", scriptFile.c_str());

  std::string streams[2];
  const char* builds[2] = {"nt40", "nt35"};
  for (int b = 0; b < 2; ++b) {
    std::string prn = (dir / (std::string("sample-") + builds[b] + ".prn")).string();
    std::string txt = (dir / (std::string("sample-") + builds[b] + ".txt")).string();
    std::error_code rm;
    fs::remove(prn, rm);
    PrintResult r;
    bool raster = false;
    if (!PrintBuild(sample, b == 1, prn, r, raster, error)) return Fail(std::string(builds[b]) + ": " + error);
    std::string bytes;
    {
      FILE* f = std::fopen(prn.c_str(), "rb");
      if (!f) return Fail("cannot read " + prn);
      char buf[65536];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
      std::fclose(f);
    }
    streams[b] = bytes;
    if (!WriteOutput(txt, qvstream::Dump(bytes), error)) return Fail(error);
    std::printf("%s: %u pages%s, %zu bytes: stream %s, dump %s\n", builds[b], (unsigned)r.pages,
                raster ? " (raster mode: the driver has no device fonts for vector mode yet)" : "", bytes.size(),
                prn.c_str(), txt.c_str());
    if (b == 0) ReportNotPrinted(r);
  }
  std::printf(streams[0] == streams[1] ? "both builds sent the printer the same bytes\n"
                                       : "the builds sent the printer different bytes\n");
  return streams[0] == streams[1] ? 0 : 1;
}

}  // namespace host
