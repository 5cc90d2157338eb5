// The resource generator: each table file adds its resources to the list.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct GenResource {
  uint32_t type;
  uint32_t id;
  std::vector<uint8_t> bytes;    // data resources
  std::u16string text;           // string-table entries (type 6)
};

// Adds every resource; false when a table is inconsistent.
bool BuildAllResources(std::vector<GenResource>& out);
bool WriteResourceSource(const char* path, const std::vector<GenResource>& all, const char* table = "qvResources",
                         const char* count = "qvResourceCount");
// The resources only the user-interface DLLs carry: dialog templates and their strings.
bool BuildUiResources(std::vector<GenResource>& out, bool nt35);
// The document pages other than Basic Settings and Utility, and the dialogs they open.
bool BuildDocPageResources(std::vector<GenResource>& out, bool nt35);
// The pictures of the user-interface DLLs (bitmap resources).
bool AddUiBitmaps(std::vector<GenResource>& out);

// The table files, in the order their resources are written.
bool AddStrings(std::vector<GenResource>& out);
bool AddPaperTable(std::vector<GenResource>& out);
bool AddModelRecords(std::vector<GenResource>& out);   // names strings added before it
bool AddFontSubstTable(std::vector<GenResource>& out);
bool AddDefaultDevmodes(std::vector<GenResource>& out);  // after the model records
bool AddDefaultProperties(std::vector<GenResource>& out);
bool AddCodeTables(std::vector<GenResource>& out);
bool AddFontResources(std::vector<GenResource>& out);  // metrics, prebuilt metrics, directories

// Helpers of the table files.
void AddData(std::vector<GenResource>& out, uint32_t type, uint32_t id, const void* data, size_t size);
template <class T>
void AddRecord(std::vector<GenResource>& out, uint32_t type, uint32_t id, const T& record) {
  AddData(out, type, id, &record, sizeof(T));
}
void AddString(std::vector<GenResource>& out, uint32_t id, const std::u16string& text);
const GenResource* FindGenerated(const std::vector<GenResource>& all, uint32_t type, uint32_t id);
// Prints the message and returns false.
bool GenFail(const char* format, ...);
// Copies text into a fixed field of n characters, NUL-padded; false when it does not fit with
// its terminator (or, with mayFill, without it).
bool SetField(char* field, size_t n, const char* text, bool mayFill = false);
bool SetWideField(char16_t* field, size_t n, const char16_t* text);
