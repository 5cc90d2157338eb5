// Printer data: named, typed values per printer. Reads follow the size-query protocol;
// writes need an administering handle.
#include "platform/spooler/spool.h"

namespace qvp::spl {
namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS spl_data(
  printer INTEGER NOT NULL REFERENCES spl_printers(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (printer, fold));
)";
[[maybe_unused]] const bool g_schema = (RegisterSchema(kSchema), true);

}  // namespace
}  // namespace qvp::spl

using namespace qvp;
using namespace qvp::spl;

extern "C" {

// Both name and needed must be given; type and data may be NULL, and data is NULL when the caller
// only asks for the size.
DWORD GetPrinterDataW(HANDLE printer, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
  return Guarded(
      [&]() -> DWORD {
        if (!name || !needed) return ERROR_INVALID_PARAMETER;
        std::shared_ptr<PrinterHandle> h;
        // Resolve turns the handle into its printer object or returns the error that ends the
        // call.
        if (DWORD err = Resolve(printer, h, false)) return err;
        Stmt s("SELECT type, data FROM spl_data WHERE printer = ? AND fold = ?");
        // The lookup goes by the folded name, so "Duplex" and "DUPLEX" read the same row.
        s.Bind(1, h->printer).Bind(2, FoldKey(name));
        // With no row, needed becomes 0, and a failed step is told apart from a value that is not
        // there.
        if (!s.Row()) {
          *needed = 0;
          return s.failed() ? ERROR_CANTREAD : ERROR_FILE_NOT_FOUND;
        }
        std::string bytes = s.Blob(1);
        if (type) *type = (DWORD)s.Int(0);
        *needed = (DWORD)bytes.size();
        // An empty value succeeds even with NULL data, since no bytes are needed.
        if (bytes.empty()) return ERROR_SUCCESS;
        // Size query: for a 10-byte value and size 8, the result is ERROR_MORE_DATA with needed
        // 10, and the type is already written.
        if (!data || size < bytes.size()) return ERROR_MORE_DATA;
        std::memcpy(data, bytes.data(), bytes.size());
        return ERROR_SUCCESS;
      },
      (DWORD)ERROR_NOT_ENOUGH_MEMORY);
}

DWORD SetPrinterDataW(HANDLE printer, LPWSTR name, DWORD type, LPBYTE data, DWORD size) {
  return Guarded(
      [&]() -> DWORD {
        // Data may be NULL only when size is 0.
        if (!name || (!data && size)) return ERROR_INVALID_PARAMETER;
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = Resolve(printer, h, false)) return err;
        // Reading needs only a resolved handle; writing also needs one that administers the
        // printer.
        if (!Administers(*h)) return ERROR_ACCESS_DENIED;
        // For REG_SZ with 5 bytes, the odd byte is dropped and two zero bytes are appended, so 6
        // bytes are stored; other types keep their bytes as given.
        std::string bytes = IsStringType(type) ? TerminatedString(type, data, size)
                                               : std::string(data ? (const char*)data : "", data ? size : 0);
        std::u16string n = name;
        return Change([&]() -> DWORD {
          Stmt s(
              "INSERT INTO spl_data(printer, name, fold, type, data) VALUES (?, ?, ?, ?, ?) "
              "ON CONFLICT (printer, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
          s.Bind(1, h->printer).Bind(2, Utf8(n)).Bind(3, FoldKey(n)).Bind(4, (sqlite3_int64)type);
          s.BindBlob(5, bytes.data(), bytes.size());
          return s.Run() ? ERROR_SUCCESS : ERROR_CANTWRITE;
        });
      },
      (DWORD)ERROR_NOT_ENOUGH_MEMORY);
}

}  // extern "C"
