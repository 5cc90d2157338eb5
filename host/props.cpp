// printhost props: opens a printer's printer or document property sheet headless, plays a
// scripted user, prints each page as it is shown and stores the result on OK.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"

namespace host {
namespace {

const char kPropsUsage[] =
    "usage: printhost props --printer NAME [--document] [--script FILE]\n"
    "  Opens the printer's property sheet (with --document its document sheet), plays the\n"
    "  scripted user's actions from FILE, prints each page it shows, and on OK stores the\n"
    "  result (the document sheet's device mode becomes the printer's default).\n";

typedef LONG (*DocPropsFn)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);
typedef BOOL (*PrinterPropsFn)(HWND, HANDLE);

void _Display(const char* text, void*) {
  std::fputs(text, stdout);
  std::fputs("\n", stdout);
}

}  // namespace

int CmdProps(const std::vector<std::string>& in) {
  Args args;
  std::string error;
  if (!ParseArgs(in, {"--document", "--help", "-h"}, {"--printer", "--script"}, args, error)) return Fail(error);
  if (args.Has("--help") || args.Has("-h")) {
    std::fputs(kPropsUsage, stdout);
    return 0;
  }
  if (!args.Has("--printer")) return Fail("props needs --printer NAME");
  std::u16string name = Wide(args.Get("--printer"));
  QvUserReset();
  if (args.Has("--script")) {
    std::ifstream f(args.Get("--script"), std::ios::binary);
    if (!f) return Fail("cannot read " + args.Get("--script"));
    std::stringstream text;
    text << f.rdbuf();
    if (int bad = QvUserScript(text.str().c_str())) return Fail("script line " + std::to_string(bad) + " is not understood");
  }
  // As the printer folder: with the right to change the printer when the user has it.
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.data(), &printer, &admin) && !OpenPrinterW(name.data(), &printer, nullptr))
    return Fail("no printer named '" + args.Get("--printer") + "'");
  HMODULE ui = LoadConfigDll(printer, error);
  if (!ui) {
    ClosePrinter(printer);
    return Fail(error);
  }
  QvUserSetDisplay(_Display, nullptr);
  int rc = 0;
  if (args.Has("--document")) {
    auto props = (DocPropsFn)GetProcAddress(ui, "DrvDocumentProperties");
    LONG size = props ? props(nullptr, printer, name.data(), nullptr, nullptr, 0) : -1;
    if (size <= 0) {
      rc = Fail("the driver gives no document properties");
    } else {
      std::vector<BYTE> out((size_t)size);
      LONG r = props(nullptr, printer, name.data(), (PDEVMODEW)out.data(), nullptr, DM_PROMPT | DM_COPY);
      if (r == IDOK) {
        if (StoreDevmode(printer, (PDEVMODEW)out.data()))
          std::puts("stored: the printer's default device mode");
        else
          rc = Fail("the device mode could not be stored");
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
  std::fputs(QvUserLog(), stdout);
  FreeLibrary(ui);
  ClosePrinter(printer);
  return rc;
}

}  // namespace host
