// The text of the platform's error codes, as a person reads the cause of a failure.
#include <string>

#include "platform/kernel/files.h"
#include "platform/platform.h"

namespace {

// One error code and the text shown for it.
struct ErrorText {
  DWORD code;
  const char* text;
};

// This table is searched linearly, and the first matching code wins. Several codes share a text:
// the two out-of-memory codes, the two "exists" codes, and the two "name too long" codes. The
// texts are string literals, so pointers to them stay valid for the whole run.
constexpr ErrorText kTexts[] = {
    {ERROR_INVALID_FUNCTION, "the function is not valid here"},
    {ERROR_FILE_NOT_FOUND, "the file cannot be found"},
    {ERROR_PATH_NOT_FOUND, "the path cannot be found"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many files are open"},
    {ERROR_ACCESS_DENIED, "access is denied"},
    {ERROR_INVALID_HANDLE, "the handle is not valid"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_INVALID_DATA, "the data is not valid"},
    {ERROR_OUTOFMEMORY, "not enough memory"},
    {ERROR_NOT_SAME_DEVICE, "the file cannot be moved to another disk"},
    {ERROR_NO_MORE_FILES, "there are no more files"},
    {ERROR_WRITE_FAULT, "the file cannot be written"},
    {ERROR_READ_FAULT, "the file cannot be read"},
    {ERROR_GEN_FAILURE, "the device does not work"},
    {ERROR_SHARING_VIOLATION, "the file is in use"},
    {ERROR_LOCK_VIOLATION, "another program has locked a part of the file"},
    {ERROR_HANDLE_EOF, "the end of the file is reached"},
    {ERROR_NOT_SUPPORTED, "the request is not supported"},
    {ERROR_FILE_EXISTS, "the file exists"},
    {ERROR_INVALID_PARAMETER, "a parameter is not valid"},
    {ERROR_BUFFER_OVERFLOW, "the file name is too long"},
    {ERROR_DISK_FULL, "the disk is full"},
    {ERROR_CALL_NOT_IMPLEMENTED, "the call is not implemented"},
    {ERROR_INSUFFICIENT_BUFFER, "the buffer is too small"},
    {ERROR_INVALID_NAME, "the name is not valid"},
    {ERROR_INVALID_LEVEL, "the level is not valid"},
    {ERROR_MOD_NOT_FOUND, "the module cannot be found"},
    {ERROR_PROC_NOT_FOUND, "the procedure cannot be found"},
    {ERROR_NEGATIVE_SEEK, "a seek before the start of the file"},
    {ERROR_LOCK_FAILED, "the file system refuses to lock the file"},
    {ERROR_BAD_PATHNAME, "the path is not valid"},
    {ERROR_ALREADY_EXISTS, "the file exists"},
    {ERROR_FILENAME_EXCED_RANGE, "the file name is too long"},
    {ERROR_FILE_TOO_LARGE, "the file is too large"},
    {ERROR_NO_DATA, "no program reads the pipe"},
    {ERROR_MORE_DATA, "more data is available"},
    {ERROR_NO_MORE_ITEMS, "there are no more items"},
    {ERROR_ARITHMETIC_OVERFLOW, "the result is too large"},
    {ERROR_DIRECTORY, "the name is not a folder"},
    {ERROR_INVALID_ADDRESS, "the address is not valid"},
    {ERROR_FILE_INVALID, "the file is no longer there"},
    {ERROR_BADDB, "the registry database is damaged"},
    {ERROR_BADKEY, "the registry key is not valid"},
    {ERROR_CANTOPEN, "the platform database cannot be opened"},
    {ERROR_CANTREAD, "the platform database cannot be read"},
    {ERROR_CANTWRITE, "the platform database cannot be written"},
    {ERROR_KEY_DELETED, "the registry key is deleted"},
    {ERROR_DLL_INIT_FAILED, "a DLL failed to start"},
    {ERROR_MAPPED_ALIGNMENT, "the offset of the file view is not aligned"},
    {ERROR_UNKNOWN_REVISION, "the revision level is unknown"},
    {ERROR_UNKNOWN_PRINTER_DRIVER, "the printer driver is unknown"},
    {ERROR_INVALID_PRINTER_NAME, "the printer name is not valid"},
    {ERROR_PRINTER_ALREADY_EXISTS, "the printer exists"},
    {ERROR_INVALID_PRINTER_COMMAND, "the printer command is not valid"},
    {ERROR_INVALID_DATATYPE, "the data type is not valid"},
    {ERROR_INVALID_ENVIRONMENT, "the environment is not valid"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "the resource data cannot be found"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "the resource type cannot be found"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "the resource name cannot be found"},
    {ERROR_INVALID_FORM_NAME, "the form name is not valid"},
    {ERROR_INVALID_FORM_SIZE, "the form size is not valid"},
    {ERROR_INVALID_PRINTER_STATE, "the printer cannot do that now"},
    {ERROR_PRINTER_DRIVER_IN_USE, "the printer driver is in use"},
    {ERROR_SPL_NO_STARTDOC, "no document was started"},
};

// This is a per-thread buffer for codes that are not in the table. A pointer into it stays valid
// until the same thread asks again about an unknown code. Other threads have their own buffer and
// never overwrite it.
thread_local std::string t_text;

}  // namespace

// A code in the table returns its fixed text. Any other code is formatted into t_text, so 1234
// gives "error 1234".
extern "C" const char* QvPlatformErrorText(DWORD code) {
  for (const ErrorText& e : kTexts)
    if (e.code == code) return e.text;
  t_text = "error " + std::to_string(code);
  return t_text.c_str();
}
