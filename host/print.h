// printhost: printing a page script through a graphics DLL.
#pragma once
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script.h"
#include "platform/engine/dc.h"

namespace host {

struct PrintJob {
  std::string printer;
  bool nt35 = false;              // the build: NT 3.51 (else NT 4.0)
  std::vector<uint8_t> devmode;   // the application's device mode (empty: none)
  Script script;                  // its pages; their calls, unless `text` is given
  std::string text;               // the script's text, read again as it plays (empty: none)
  std::string baseDir;            // where the text's files are looked up
  std::string output;             // host file (empty: the printer's port)
  std::string docName;
};

struct PrintResult {
  DWORD pages = 0;
  std::string target;             // the host file that received the bytes
  std::string port;               // the printer's port when it is no file
  size_t bytes = 0;
  std::vector<int> notPrinted;    // lines of drawing calls and escapes that failed
  std::vector<std::string> reasons;  // "line N: why" for each of them
  std::vector<std::string> warnings;  // "line N: why" of calls that print other than asked
  QvEngFailure failure = QV_ENG_OK;
};

// Plays the script; nothing is delivered when it fails.
bool PrintDocument(const PrintJob& job, PrintResult& result, std::string& error);
// The working device mode of the build for a printer.
bool WorkingDevmode(const std::string& printer, bool nt35, std::vector<uint8_t>& out, std::string& error);
// A device mode whose own sizes match its bytes.
bool CheckDevmodeFrame(const std::vector<uint8_t>& dm, std::string& error);
// Reads a device-mode file and checks its frame; false and a message when it cannot be had.
bool ReadDevmodeFile(const std::string& file, std::vector<uint8_t>& out, std::string& error);
// Opens a printer for use; false and a message when there is none of that name.
bool OpenPrinterByName(const std::string& name, HANDLE& printer, std::string& error);
// Makes an output path absolute and checks that it can be written.
bool CheckOutput(std::string& path, std::string& error);
// The build a command's --build names (nt40, the default, or nt35).
bool ParseBuild(const Args& a, bool& nt35, std::string& error);
// Lists the calls that print other than asked on standard error.
void ReportWarnings(const PrintResult& r);
// Lists the drawing calls and escapes that did not print on standard error.
void ReportNotPrinted(const PrintResult& r);

}  // namespace host
