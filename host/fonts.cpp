// printhost fonts: the device fonts a graphics DLL offers for a printer.
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "platform/engine/dc.h"
#include "platform/platform.h"

namespace host {
namespace {

const char kFontsHelp[] =
    "usage: printhost [--root DIR] fonts --printer NAME [--build nt40|nt35]\n"
    "Opens the printer's device context through the graphics DLL of the build (default nt40) and\n"
    "lists the device fonts it offers: face name, pitch, weight, style, and the height in dots of\n"
    "a 12-point line of the font (ascender plus descender) at the printer's resolution.\n";

// Turns the engine's last failure into the cause printed after the printer's name; any value not
// listed gets the general message.
const char* _Failure(QvEngFailure f) {
  switch (f) {
    case QV_ENG_NO_PRINTER: return "no such printer";
    case QV_ENG_NO_DRIVER_INFO: return "the printer has no driver";
    case QV_ENG_NO_MODULE: return "the graphics DLL cannot be loaded";
    case QV_ENG_ENABLE_DRIVER: return "the graphics DLL refused to enable";
    case QV_ENG_ENABLE_PDEV: return "the driver refused the device (an unknown model, or no device fonts)";
    case QV_ENG_NO_MEMORY: return "out of memory";
    default: return "the device context cannot be opened";
  }
}

// The face name of a metrics record, read no further than the record.
std::string _FaceName(const IFIMETRICS* ifi) {
  std::u16string name;
  ULONG at = (ULONG)ifi->dpwszFaceName;
  // dpwszFaceName is a byte offset from the start of the record; an offset of zero or less, or one
  // at or past cjThis, gives "?".
  if (ifi->dpwszFaceName <= 0 || at >= ifi->cjThis) return "?";
  const BYTE* base = (const BYTE*)ifi;
  // Reads one two-byte unit at a time with memcpy, since the offset may be unaligned, and stops at
  // a NUL or at the record's end, so an unterminated name is cut short: with cjThis 100 and offset
  // 98, only one unit is read.
  for (; at + 2 <= ifi->cjThis; at += 2) {
    char16_t c;
    std::memcpy(&c, base + at, 2);
    if (!c) break;
    name.push_back(c);
  }
  return Narrow(name.c_str());
}

}  // namespace

int CmdFonts(const std::vector<std::string>& argv) {
  Args a;
  std::string error;
  if (!ParseArgs(argv, {"--help", "-h"}, {"--printer", "--build"}, a, error)) return Usage(kFontsHelp, error);
  if (a.Has("--help") || a.Has("-h")) {
    std::fputs(kFontsHelp, stdout);
    return 0;
  }
  if (!Needs(a, "fonts", {"--printer"}, 0, 0, "", error)) return Usage(kFontsHelp, error);
  std::string build = a.Get("--build", "nt40");
  // Checked before OpenRoot, so a wrong value opens nothing.
  if (build != "nt40" && build != "nt35") return Fail("--build is nt40 or nt35, not '" + build + "'");
  if (!OpenRoot(error)) return Fail(error);
  ULONG engine = build == "nt40" ? QV_ENGINE_NT40 : QV_ENGINE_NT35;
  std::string printer = a.Get("--printer");
  std::u16string wPrinter = Wide(printer);

  // This code owns the device context; each return after this point deletes it first.
  QvDC* dc = QvEngCreateDC(wPrinter.c_str(), engine, nullptr);
  if (!dc) return Fail("printer '" + printer + "': " + _Failure(QvEngLastFailure()));
  const DEVINFO* di = QvEngDevInfo(dc);
  const GDIINFO* gi = QvEngGdiInfo(dc);
  // Missing device or GDI information counts as zero fonts or zero dpi.
  ULONG count = di ? di->cFonts : 0;
  LONG dpi = gi ? (LONG)gi->ulLogPixelsY : 0;
  if (count == 0) {
    std::printf("printer '%s' (%s build): no device fonts (the printer prints in raster mode)\n", printer.c_str(),
                build.c_str());
    QvEngDeleteDC(dc);
    return 0;
  }
  std::printf("printer '%s' (%s build): %lu device fonts; HEIGHT is a 12-point line at %ld dpi, in dots\n",
              printer.c_str(), build.c_str(), (unsigned long)count, (long)dpi);
  std::printf("%4s  %-28s %-8s %6s  %-7s %6s\n", "#", "FACE", "PITCH", "WEIGHT", "STYLE", "HEIGHT");
  int bad = 0;
  // Font indexes run from 1 to cFonts inclusive.
  for (ULONG k = 1; k <= count; ++k) {
    PIFIMETRICS ifi = QvEngQueryFont(dc, k);
    if (!ifi) {
      std::printf("%4lu  (the driver gives no metrics)\n", (unsigned long)k);
      ++bad;
      continue;
    }
    LOGFONTW lf{};
    // A negative height asks for the character height: at 300 dpi, 300 * 12 / 72 = 50, so lfHeight
    // is -50; at 360 dpi it is -60.
    lf.lfHeight = -(dpi * 12 / 72);
    lf.lfWeight = ifi->usWinWeight;
    lf.lfItalic = (ifi->fsSelection & FM_SEL_ITALIC) ? 1 : 0;
    std::string height = "?";
    if (FONTOBJ* pfo = QvEngRealizeFont(dc, k, &lf)) {
      ULONG size = 0;
      const auto* dm = (const FD_DEVICEMETRICS_NT35*)QvEngFontExtents(pfo, &size);
      // The extents are 28.4 fixed point, so >>4 drops the fraction: an ascender of 0x320 plus a
      // descender of 0xA0 makes 0x3C0, printed as 60. A block shorter than the struct leaves "?".
      if (dm && size >= sizeof *dm) height = std::to_string((dm->fxMaxAscender + dm->fxMaxDescender) >> 4);
      QvEngDeleteFont(pfo);
    }
    // Only the low two bits hold the pitch; any value other than VARIABLE_PITCH is listed as
    // fixed.
    const char* pitch = (ifi->jWinPitchAndFamily & 0x3) == VARIABLE_PITCH ? "variable" : "fixed";
    const char* style = (ifi->fsSelection & FM_SEL_ITALIC) ? "italic" : "upright";
    std::printf("%4lu  %-28s %-8s %6u  %-7s %6s\n", (unsigned long)k, _FaceName(ifi).c_str(), pitch,
                (unsigned)ifi->usWinWeight, style, height.c_str());
  }
  QvEngDeleteDC(dc);
  // The listing still completes when fonts lack metrics, but the exit status is 1 if any did.
  return bad ? 1 : 0;
}

}  // namespace host
