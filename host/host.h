// printhost: shared pieces of the commands.
#pragma once
#include <string>
#include <vector>

#include "platform/winnt.h"

namespace host {

struct Args {
  std::vector<std::string> words;  // positional words after the command
  std::vector<std::pair<std::string, std::string>> options;  // --name value (value "" for flags)
  bool Has(const std::string& name) const;
  std::string Get(const std::string& name, const std::string& fallback = "") const;
};

// Parses "--name value" pairs; names in flags take no value. False and a message on error.
bool ParseArgs(const std::vector<std::string>& in, const std::vector<std::string>& flags,
               const std::vector<std::string>& valued, Args& out, std::string& error);

// What a command line stands for, before it is acted on: the root named by --root (empty: the
// default) and the command.
void ChooseRoot(const std::string& root, const std::string& command);
// Opens the chosen root, once the command has read its whole command line: install creates it,
// demo without --root takes a temporary one, the others need its database. False with the cause.
bool OpenRoot(std::string& error);
// A command line the command cannot take: one line with the cause and the command's usage
// line (the first line of help); returns 2.
int Usage(const char* help, const std::string& cause);
// Whether the options the command needs are given and the count of words is within [least, most];
// false with the cause (the first missing option, or the words).
bool Needs(const Args& a, const std::string& command, const std::vector<std::string>& options, size_t least,
           size_t most, const char* wordName, std::string& cause);

std::string BinDir();                     // the folder of printhost and the driver DLLs
// The most bytes read from the files a person names: a page script, a user script (a person's
// clicks and keys, each line held until the sheet plays it), a byte stream for dump, a device
// mode (its largest public part and the largest private part).
constexpr size_t kScriptMax = 64u << 20;
constexpr size_t kUserScriptMax = 1u << 20;
constexpr size_t kStreamMax = 256u << 20;
constexpr size_t kDevmodeMax = 4096 + 65535;
// A whole file of at most limit bytes; false with "cannot read WHAT PATH[: why]" in error.
bool ReadBytes(const std::string& path, std::string& out, std::string& error, const char* what, size_t limit);
std::u16string Wide(const std::string& s);
std::string Narrow(const char16_t* w);

// Models as the driver's resources name them (ids 1 to 4).
struct Model {
  int id;
  std::string name;                       // the model record's name, also the driver's name
};
bool ReadModels(std::vector<Model>& out, std::string& error);
// "VRL-A1" or the whole name; false when neither matches.
bool FindModel(const std::string& given, Model& out, std::string& error);

int Fail(const std::string& message);     // prints "printhost: message", returns 1
// Arms the test fault of QV_FAIL_ALLOCATION (memory.cpp): the N-th allocation fails once.
void ArmAllocationFault();
// Whether an allocation of printhost, of the platform or of a DLL failed since printhost started.
bool MemoryRanOut();
std::string ErrnoText(int e);             // the system's text of an errno value, lower case
// Writes an output file as the platform's rule says (a regular one replaced whole once written,
// a device or FIFO in place, a link followed); false with the cause.
bool WriteOutput(const std::string& path, const std::string& bytes, std::string& error);

// The printer's user-interface DLL as the printer folder finds it (the build the handle's
// driver version names); NULL and a message when it cannot be loaded.
HMODULE LoadConfigDll(HANDLE printer, std::string& error);
// Stores dm as the printer's device mode (an administering handle).
bool StoreDevmode(HANDLE printer, const DEVMODEW* dm);
// The print subsystem's part of installing a printer: the initialise event of the NT 4.0
// user-interface DLL, then the driver's default device mode stored for the printer.
bool InitializePrinter(const std::u16string& name, std::string& error);
// Whether the printer's data names the NT 4.0 build's user-mode companion, which the initialise
// event stores.
bool NamesCompanion(HANDLE printer);
// Whether the printer was set up whole: its device mode stored and its companion named.
bool PrinterIsWhole(const std::u16string& name);

int CmdInstall(const std::vector<std::string>& args);
int CmdPrinters(const std::vector<std::string>& args);
int CmdDemo(const std::vector<std::string>& args);
int CmdDump(const std::vector<std::string>& args);
int CmdFonts(const std::vector<std::string>& args);
int CmdProps(const std::vector<std::string>& args);
int CmdPrint(const std::vector<std::string>& args);
int CmdDevmode(const std::vector<std::string>& args);
int CmdCaps(const std::vector<std::string>& args);
int CmdUpgrade(const std::vector<std::string>& args);

}  // namespace host
