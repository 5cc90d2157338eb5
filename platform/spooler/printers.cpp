// Printers and installed drivers: handles, printer information, the printer-driver directory.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "platform/spooler/spool.h"

namespace fs = std::filesystem;

namespace qvp::spl {
namespace {

// Two tables: installed drivers and printers. The fold columns hold FoldKey of the name, and
// lookups match on them. A driver is unique per folded name, environment and version. A printer is
// unique per folded name. Its priority defaults to 1, and the devmode blob stays NULL when none
// was given.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS spl_drivers(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  environment TEXT NOT NULL,
  version INTEGER NOT NULL,
  driver_path TEXT NOT NULL,
  data_file TEXT,
  config_file TEXT NOT NULL,
  UNIQUE (fold, environment, version));
CREATE TABLE IF NOT EXISTS spl_printers(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  server TEXT, share TEXT, port TEXT, driver TEXT, comment TEXT, location TEXT, sep_file TEXT,
  print_processor TEXT, datatype TEXT, parameters TEXT,
  attributes INTEGER NOT NULL DEFAULT 0,
  priority INTEGER NOT NULL DEFAULT 1,
  default_priority INTEGER NOT NULL DEFAULT 0,
  start_time INTEGER NOT NULL DEFAULT 0,
  until_time INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0,
  devmode BLOB);
)";
// Registers the schema during static initialisation, so the tables are part of the schema list
// before any call in this file runs.
[[maybe_unused]] const bool g_schema = (RegisterSchema(kSchema), true);

// Longest printer name AddPrinterW accepts, counted in UTF-16 code units.
constexpr size_t kMaxPrinterName = 220;
constexpr ACCESS_MASK kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                      kGenericAll = 0x10000000u, kMaximumAllowed = 0x02000000u;

// Process-wide driver version that GetPrinterDriverW asks for when the handle has no version of
// its own. QvPlatformSetDriverVersion changes it within the range 1 to 3.
DWORD g_driverVersion = 2;

// The column order here must match the indexes _ReadRow reads, 0 to 18. Adding or moving a column
// means changing both.
const char* kPrinterColumns =
    "id, name, server, share, port, driver, comment, location, sep_file, print_processor, datatype, "
    "parameters, attributes, priority, default_priority, start_time, until_time, status, devmode";

// Copies one result row into a PrinterRow. Nullable text columns become empty optionals rather
// than empty strings.
void _ReadRow(const Stmt& s, PrinterRow& r) {
  r.id = s.Int(0);
  r.name = Utf8ToUtf16(s.Text(1));
  r.server = ColumnStr(s, 2);
  r.share = ColumnStr(s, 3);
  r.port = ColumnStr(s, 4);
  r.driver = ColumnStr(s, 5);
  r.comment = ColumnStr(s, 6);
  r.location = ColumnStr(s, 7);
  r.sepFile = ColumnStr(s, 8);
  r.printProcessor = ColumnStr(s, 9);
  r.datatype = ColumnStr(s, 10);
  r.parameters = ColumnStr(s, 11);
  r.attributes = (DWORD)s.Int(12);
  r.priority = (DWORD)s.Int(13);
  r.defaultPriority = (DWORD)s.Int(14);
  r.startTime = (DWORD)s.Int(15);
  r.untilTime = (DWORD)s.Int(16);
  r.status = (DWORD)s.Int(17);
  r.devmode = s.Blob(18);
  // A stored device mode is handed out only whole: its header and the bytes it claims. One
  // damaged in the database (shorter than either) reads as none.
  const size_t head = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
  // The memcpy copies at most sizeof dm bytes, so a short blob is never overread. Example: a blob
  // of 300 bytes with dmSize 220 and dmDriverExtra 16 claims 236 and is cut to 236. A 100-byte
  // blob claiming 220 is cleared.
  if (!r.devmode.empty()) {
    DEVMODEW dm{};
    std::memcpy(&dm, r.devmode.data(), std::min(r.devmode.size(), sizeof dm));
    const size_t claimed = (size_t)dm.dmSize + dm.dmDriverExtra;
    if (r.devmode.size() < head || dm.dmSize < head || r.devmode.size() < claimed) r.devmode.clear();
    else r.devmode.resize(claimed);
  }
}

// A printer name without a leading "\\server\" (every server is this one).
std::u16string _LocalName(std::u16string_view name) {
  // Example: "\\srv\Laser" gives "Laser". "\\srv" has no second backslash and comes back
  // unchanged.
  if (name.size() > 2 && name[0] == u'\\' && name[1] == u'\\') {
    size_t k = name.find(u'\\', 2);
    if (k != std::u16string_view::npos) return std::u16string(name.substr(k + 1));
  }
  return std::u16string(name);
}

// Tries the name as given, then without its server prefix. Returns 0 when neither folded form
// matches, and callers treat 0 as not found.
sqlite3_int64 _FindPrinter(std::u16string_view name) {
  for (const std::u16string& n : {std::u16string(name), _LocalName(name)}) {
    Stmt s("SELECT id FROM spl_printers WHERE fold = ?");
    s.Bind(1, FoldKey(n));
    if (s.Row()) return s.Int(0);
  }
  return 0;
}

// A server name is empty, or "\\x" with no backslash after the server part. "\\srv\" is therefore
// not a server name.
bool _IsServerName(std::u16string_view name) {
  return name.empty() ||
         (name.size() > 2 && name[0] == u'\\' && name[1] == u'\\' && name.find(u'\\', 2) == std::u16string_view::npos);
}

// A null or empty environment counts as this platform's environment.
bool _ValidEnvironment(LPCWSTR env) { return !env || !*env || SameText(env, kEnvironment); }

// Turns requested access into rights for a server or printer handle. Zero asks for the plain use
// right, and any generic read, write or execute bit also adds it. Generic-all or maximum-allowed
// grants all rights. Example: a request of only kGenericRead gives exactly the use right.
ACCESS_MASK _MapAccess(ACCESS_MASK a, bool server) {
  ACCESS_MASK all = server ? SERVER_ALL_ACCESS : PRINTER_ALL_ACCESS;
  ACCESS_MASK use = server ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE;
  if (a == 0) return use;
  ACCESS_MASK r = a & 0x000F000Fu;
  if (a & (kGenericRead | kGenericWrite | kGenericExecute)) r |= use;
  if (a & (kGenericAll | kMaximumAllowed)) r |= all;
  return r;
}

// A caller's device mode: the public part must reach dmFields.
bool _CopyDevmode(const DEVMODEW* dm, std::string& out) {
  out.clear();
  if (!dm) return true;
  if (dm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return false;
  out.assign((const char*)dm, (size_t)dm->dmSize + dm->dmDriverExtra);
  return true;
}

// Checks the file at its mapped host path. False for null, empty or unmappable paths. A directory
// does not count.
bool _FileExists(LPCWSTR path) {
  if (!path || !*path) return false;
  std::string host = MapPath(Utf8(path));
  std::error_code ec;
  return !host.empty() && fs::is_regular_file(host, ec);
}

// Counts jobs with status 0 in the attached jobs schema. Reports 0 when the query yields no row.
DWORD _Jobs(sqlite3_int64 printer) {
  Stmt s("SELECT COUNT(*) FROM jobs.spl_jobs WHERE printer = ? AND status = 0");
  s.Bind(1, printer);
  return s.Row() ? (DWORD)s.Int(0) : 0;
}

// Level-1 record; its description joins name, driver and location with commas. Example:
// "Laser,GenDrv,Hall". A null rec only lets the Packer count the strings' size.
void _PackInfo1(PRINTER_INFO_1W* rec, Packer& p, const PrinterRow& r) {
  PRINTER_INFO_1W v{};
  v.Flags = PRINTER_ENUM_ICON8;
  v.pDescription = p.Str(r.name + u"," + r.driver.value_or(u"") + u"," + r.location.value_or(u""));
  v.pName = p.Str(r.name);
  v.pComment = p.Str(r.comment.value_or(u""));
  if (rec) *rec = v;
}

// Level-2 record. The device mode goes through the Packer first, and every string follows it.
// Unset optional fields go to p.Str as empty optionals, as the row holds them.
void _PackInfo2(PRINTER_INFO_2W* rec, Packer& p, const PrinterRow& r, DWORD jobs) {
  PRINTER_INFO_2W v{};
  v.pDevMode = (LPDEVMODEW)p.Bytes(r.devmode);
  v.pServerName = p.Str(r.server);
  v.pPrinterName = p.Str(r.name);
  v.pShareName = p.Str(r.share);
  v.pPortName = p.Str(r.port);
  v.pDriverName = p.Str(r.driver);
  v.pComment = p.Str(r.comment);
  v.pLocation = p.Str(r.location);
  v.pSepFile = p.Str(r.sepFile);
  v.pPrintProcessor = p.Str(r.printProcessor);
  v.pDatatype = p.Str(r.datatype);
  v.pParameters = p.Str(r.parameters);
  v.Attributes = r.attributes;
  v.Priority = r.priority;
  v.DefaultPriority = r.defaultPriority;
  v.StartTime = r.startTime;
  v.UntilTime = r.untilTime;
  v.Status = r.status;
  v.cJobs = jobs;
  if (rec) *rec = v;
}

// Fills one or more printer records of a level into a caller's buffer.
BOOL _GivePrinters(const std::vector<PrinterRow>& rows, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  // Job counts are looked up once, before filling, so the lambda does no queries. Only level 2
  // reports them.
  std::vector<DWORD> jobs;
  for (const auto& r : rows) jobs.push_back(level == 2 ? _Jobs(r.id) : 0);
  size_t recSize = level == 1 ? sizeof(PRINTER_INFO_1W) : sizeof(PRINTER_INFO_2W);
  // The lambda works with a null buffer by only measuring. Fixed records fill the front of the
  // buffer, and the Packer is told that space, rows.size() times the record size.
  return GiveBuffer(buffer, size, needed, [&](LPBYTE b) {
    Packer p(b, rows.size() * recSize);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (level == 1)
        _PackInfo1(b ? (PRINTER_INFO_1W*)b + i : nullptr, p, rows[i]);
      else
        _PackInfo2(b ? (PRINTER_INFO_2W*)b + i : nullptr, p, rows[i], jobs[i]);
    }
    return p.used();
  });
}

// One row of spl_drivers. dataFile is the only column that may be NULL.
struct DriverRow {
  DWORD version = 0;
  std::u16string name, environment, driverPath, configFile;
  OptStr dataFile;
};

// The installed build of a driver: the asked-for version when installed, else the highest.
bool _LoadDriver(const std::u16string& name, DWORD version, DriverRow& d) {
  // ORDER BY (version = ?) DESC puts an exact version match first, then the highest version.
  // Example: with versions 1 and 3 installed, asking for 2 yields 3.
  Stmt s(
      "SELECT version, name, environment, driver_path, data_file, config_file FROM spl_drivers "
      "WHERE fold = ? AND environment = ? ORDER BY (version = ?) DESC, version DESC LIMIT 1");
  s.Bind(1, FoldKey(name)).Bind(2, Utf8(kEnvironment)).Bind(3, (sqlite3_int64)version);
  if (!s.Row()) return false;
  d.version = (DWORD)s.Int(0);
  d.name = Utf8ToUtf16(s.Text(1));
  d.environment = Utf8ToUtf16(s.Text(2));
  d.driverPath = Utf8ToUtf16(s.Text(3));
  d.dataFile = ColumnStr(s, 4);
  d.configFile = Utf8ToUtf16(s.Text(5));
  return true;
}

// Because _LoadDriver falls back to the highest version, this is true when any version of the
// driver is installed in this environment.
bool _DriverInstalled(const std::u16string& name) {
  DriverRow d;
  return _LoadDriver(name, 2, d);
}

// The directory as a host folder, made when missing (with the "2" folder of the NT 4.0 build).
bool _MakeDriverDirectory() {
  // Errors from create_directories are left in ec. The result depends only on whether the host
  // directory exists afterwards.
  std::string host = MapPath(Utf8(kDriverDirectory));
  if (host.empty()) return false;
  std::error_code ec;
  fs::create_directories(fs::path(host) / "2", ec);
  return fs::is_directory(host, ec);
}

// Stores the current root stamp in the handle. Resolve rejects the handle once RootStamp()
// differs. Printer id 0 marks a server handle.
HANDLE _NewPrinterHandle(std::shared_ptr<PrinterHandle> h, sqlite3_int64 printer, ACCESS_MASK access) {
  h->printer = printer;
  h->access = access;
  h->stamp = RootStamp();
  return NewHandle(Kind::Printer, std::move(h));
}

}  // namespace

// A server handle (printer 0) is checked for the server administer right, a printer handle for the
// printer one.
bool Administers(const PrinterHandle& h) {
  return (h.access & (h.printer ? PRINTER_ACCESS_ADMINISTER : SERVER_ACCESS_ADMINISTER)) != 0;
}

// The database file's change counter (bytes 24 to 27 of its header); false when it cannot be
// read, or when the file is not in rollback-journal mode (bytes 18 and 19 are 1): only there does
// every commit change it.
static bool _ChangeCounter(uint32_t& out) {
  // Reads bytes 18 to 27 of the database header through the open main file. b[0] and b[1] are
  // bytes 18 and 19, and b[6..9] are the big-endian counter.
  sqlite3_file* f = nullptr;
  unsigned char b[10];
  if (sqlite3_file_control(Db(), "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods ||
      f->pMethods->xRead(f, b, sizeof b, 18) != SQLITE_OK || b[0] != 1 || b[1] != 1)
    return false;
  out = (uint32_t)b[6] << 24 | (uint32_t)b[7] << 16 | (uint32_t)b[8] << 8 | b[9];
  return true;
}

// Finds a printer handle and checks that it still refers to something. Server handles pass only
// when serverToo is set.
DWORD Resolve(HANDLE h, std::shared_ptr<PrinterHandle>& out, bool serverToo) {
  if (!Db()) return ERROR_CANTOPEN;
  out = Find<PrinterHandle>(Kind::Printer, h);
  if (!out) return ERROR_INVALID_HANDLE;
  // Nothing committed since the handle was last found good: it still is (a document's
  // writes come here many times).
  uint32_t counter = 0;
  const bool counted = _ChangeCounter(counter);
  // The fast path needs the same database opening and an unchanged change counter. It is only
  // taken for printer handles.
  if (counted && out->checkedIn == DbOpenings() && out->checkedAt == counter && out->printer) return ERROR_SUCCESS;
  if (out->stamp != RootStamp()) return ERROR_INVALID_HANDLE;
  // A server handle has no row to check.
  if (!out->printer) return serverToo ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  Stmt s("SELECT 1 FROM spl_printers WHERE id = ?");
  s.Bind(1, out->printer);
  if (!s.Row()) return ERROR_INVALID_HANDLE;  // the printer was deleted
  // When the counter cannot be read, checkedIn is reset to 0, so the fast path stays off.
  out->checkedIn = counted ? DbOpenings() : 0;
  out->checkedAt = counter;
  return ERROR_SUCCESS;
}

// Loads every column in kPrinterColumns for one id. False when the row is gone.
bool LoadPrinter(sqlite3_int64 id, PrinterRow& row) {
  Stmt s((std::string("SELECT ") + kPrinterColumns + " FROM spl_printers WHERE id = ?").c_str());
  s.Bind(1, id);
  if (!s.Row()) return false;
  _ReadRow(s, row);
  return true;
}

// Keeps SQL NULL apart from an empty string, as std::nullopt versus "".
OptStr ColumnStr(const Stmt& s, int c) {
  if (s.IsNull(c)) return std::nullopt;
  return Utf8ToUtf16(s.Text(c));
}

std::string Utf8(const std::u16string& w) { return Utf16ToUtf8(w); }

// Compares by fold keys, matching how the fold columns are looked up.
bool SameText(std::u16string_view a, std::u16string_view b) { return FoldKey(a) == FoldKey(b); }

// Runs fn in one transaction that commits only when fn returns ERROR_SUCCESS. Any exception
// becomes ERROR_NOT_ENOUGH_MEMORY.
DWORD Change(const std::function<DWORD()>& fn) {
  DWORD err = ERROR_SUCCESS;
  bool ok = Transaction([&] {
    try {
      err = fn();
    } catch (...) {
      err = ERROR_NOT_ENOUGH_MEMORY;
    }
    return err == ERROR_SUCCESS;
  });
  // fn succeeded but the transaction did not: the error depends on whether a database is open.
  if (!ok && err == ERROR_SUCCESS) err = Db() ? ERROR_CANTWRITE : ERROR_CANTOPEN;
  return err;
}

}  // namespace qvp::spl

using namespace qvp;
using namespace qvp::spl;

extern "C" {

BOOL QvPlatformSetDriverVersion(HANDLE printer, DWORD version) {
  // Accepts versions 1 to 3. A null printer sets the process-wide default, and a printer handle
  // overrides it for that handle only. The lock keeps the change from racing other spooler calls.
  if (version < 1 || version > 3) return FALSE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!printer) {
    g_driverVersion = version;
    return TRUE;
  }
  auto h = Find<PrinterHandle>(Kind::Printer, printer);
  if (!h) return FALSE;
  h->driverVersion = version;
  return TRUE;
}

// A server name opens a handle with printer id 0. Any other name must match a printer, directly or
// without its "\\server\" prefix.
BOOL OpenPrinterW(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
  return Guarded(
      [&]() -> BOOL {
        if (!printer) return Fail(ERROR_INVALID_PARAMETER);
        *printer = nullptr;
        if (!Db()) return Fail(ERROR_CANTOPEN);
        std::u16string n = WideOrEmpty(name);
        bool server = _IsServerName(n);
        sqlite3_int64 id = 0;
        if (!server && !(id = _FindPrinter(n))) return Fail(ERROR_INVALID_PRINTER_NAME);
        // Only RAW is accepted as the datatype, compared case-insensitively.
        if (defaults && defaults->pDatatype && !SameText(defaults->pDatatype, u"RAW"))
          return Fail(ERROR_INVALID_DATATYPE);
        auto h = NewObject<PrinterHandle>();
        if (!h) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        *printer = _NewPrinterHandle(std::move(h), id, _MapAccess(defaults ? defaults->DesiredAccess : 0, server));
        return TRUE;
      },
      FALSE);
}

// Drops any document still open on the handle before the handle is released.
BOOL ClosePrinter(HANDLE printer) {
  return Guarded(
      [&]() -> BOOL {
        auto h = Find<PrinterHandle>(Kind::Printer, printer);
        if (!h) return Fail(ERROR_INVALID_HANDLE);
        DiscardDoc(*h);  // a document never ended is not printed
        ReleaseHandle(Kind::Printer, printer);
        return TRUE;
      },
      FALSE);
}

// Server handles are refused here, since Resolve is called with serverToo false. A printer removed
// after Resolve shows up as an invalid handle.
BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return Guarded(
      [&]() -> BOOL {
        if (!needed) return Fail(ERROR_INVALID_PARAMETER);
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = Resolve(printer, h, false)) return Fail(err);
        if (level != 1 && level != 2) return Fail(ERROR_INVALID_LEVEL);
        std::vector<PrinterRow> rows(1);
        if (!LoadPrinter(h->printer, rows[0])) return Fail(ERROR_INVALID_HANDLE);
        return _GivePrinters(rows, level, buffer, size, needed);
      },
      FALSE);
}

// Other flags, or a name other than this server, still go through _GivePrinters with no rows.
// needed is then set for an empty result, and returned stays 0.
BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                   LPDWORD returned) {
  return Guarded(
      [&]() -> BOOL {
        if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
        *returned = 0;
        if (!Db()) return Fail(ERROR_CANTOPEN);
        if (level != 1 && level != 2) return Fail(ERROR_INVALID_LEVEL);
        std::vector<PrinterRow> rows;
        // Local printers, also when named by this server; there are no connections.
        if ((flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) && _IsServerName(WideOrEmpty(name))) {
          Stmt s((std::string("SELECT ") + kPrinterColumns + " FROM spl_printers ORDER BY id").c_str());
          while (s.Row()) {
            rows.emplace_back();
            _ReadRow(s, rows.back());
          }
          // Checked after the loop, so a read error partway through fails the whole call instead
          // of returning some of the rows.
          if (s.failed()) return Fail(ERROR_CANTREAD);
        }
        if (!_GivePrinters(rows, level, buffer, size, needed)) return FALSE;
        *returned = (DWORD)rows.size();
        return TRUE;
      },
      FALSE);
}

// Creates a local printer from a level-2 record and returns a handle with full printer access to
// it.
HANDLE AddPrinterW(LPWSTR server, DWORD level, LPBYTE info) {
  return Guarded(
      [&]() -> HANDLE {
        if (!Db()) return FailHandle(ERROR_CANTOPEN);
        if (!_IsServerName(WideOrEmpty(server))) return FailHandle(ERROR_INVALID_NAME);
        if (level != 2) return FailHandle(ERROR_INVALID_LEVEL);
        auto* pi = (const PRINTER_INFO_2W*)info;
        if (!pi) return FailHandle(ERROR_INVALID_PARAMETER);
        std::u16string name = WideOrEmpty(pi->pPrinterName);
        // Backslashes would be read as a server prefix by _LocalName. Commas separate fields in
        // the level-1 description.
        if (name.empty() || name.size() > kMaxPrinterName || name.find_first_of(u"\\,") != std::u16string::npos)
          return FailHandle(ERROR_INVALID_PRINTER_NAME);
        std::u16string driver = WideOrEmpty(pi->pDriverName);
        if (driver.empty() || !_DriverInstalled(driver)) return FailHandle(ERROR_UNKNOWN_PRINTER_DRIVER);
        if (!pi->pPortName || !*pi->pPortName) return FailHandle(ERROR_INVALID_PARAMETER);
        if (pi->pDatatype && *pi->pDatatype && !SameText(pi->pDatatype, u"RAW"))
          return FailHandle(ERROR_INVALID_DATATYPE);
        std::string devmode;
        if (!_CopyDevmode(pi->pDevMode, devmode)) return FailHandle(ERROR_INVALID_PARAMETER);
        auto h = NewObject<PrinterHandle>();
        if (!h) return FailHandle(ERROR_NOT_ENOUGH_MEMORY);
        sqlite3_int64 id = 0;
        DWORD err = Change([&]() -> DWORD {
          // The duplicate check runs inside the same transaction as the insert. The name is
          // matched as given and without its server prefix.
          if (_FindPrinter(name)) return ERROR_PRINTER_ALREADY_EXISTS;
          Stmt s(
              "INSERT INTO spl_printers(name, fold, server, share, port, driver, comment, location, sep_file, "
              "print_processor, datatype, parameters, attributes, priority, default_priority, start_time, "
              "until_time, devmode) VALUES (?, ?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
          s.Bind(1, Utf8(name)).Bind(2, FoldKey(name));
          s.BindOpt(3, pi->pShareName, Utf8(pi->pShareName));
          s.Bind(4, Utf8(pi->pPortName)).Bind(5, Utf8(driver));
          s.BindOpt(6, pi->pComment, Utf8(pi->pComment));
          s.BindOpt(7, pi->pLocation, Utf8(pi->pLocation));
          s.BindOpt(8, pi->pSepFile, Utf8(pi->pSepFile));
          // An unset or empty print processor becomes WinPrint, and an unset datatype becomes RAW.
          s.Bind(9, pi->pPrintProcessor && *pi->pPrintProcessor ? Utf8(pi->pPrintProcessor) : "WinPrint");
          s.Bind(10, pi->pDatatype && *pi->pDatatype ? Utf8(pi->pDatatype) : "RAW");
          s.BindOpt(11, pi->pParameters, Utf8(pi->pParameters));
          // PRINTER_ATTRIBUTE_LOCAL is always set. A priority of 0 is stored as 1.
          s.Bind(12, (sqlite3_int64)(pi->Attributes | PRINTER_ATTRIBUTE_LOCAL));
          s.Bind(13, (sqlite3_int64)(pi->Priority ? pi->Priority : 1));
          s.Bind(14, (sqlite3_int64)pi->DefaultPriority);
          s.Bind(15, (sqlite3_int64)pi->StartTime).Bind(16, (sqlite3_int64)pi->UntilTime);
          if (devmode.empty())
            s.BindNull(17);
          else
            s.BindBlob(17, devmode.data(), devmode.size());
          if (!s.Run()) return ERROR_CANTWRITE;
          // The new row's id becomes the handle's printer, after the transaction succeeds.
          id = LastRowId();
          return ERROR_SUCCESS;
        });
        if (err) return FailHandle(err);
        return _NewPrinterHandle(std::move(h), id, PRINTER_ALL_ACCESS);
      },
      nullptr);
}

// Replaces a printer's level-2 settings. It needs the administer right, a port and command 0.
BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command) {
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = Resolve(printer, h, false)) return Fail(err);
        if (!Administers(*h)) return Fail(ERROR_ACCESS_DENIED);
        if (level != 2) return Fail(ERROR_INVALID_LEVEL);
        auto* pi = (const PRINTER_INFO_2W*)info;
        if (!pi || command != 0 || !pi->pPortName || !*pi->pPortName) return Fail(ERROR_INVALID_PARAMETER);
        if (pi->pDriverName && !_DriverInstalled(pi->pDriverName)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        std::string devmode;
        if (!_CopyDevmode(pi->pDevMode, devmode)) return Fail(ERROR_INVALID_PARAMETER);
        // Comment, share and location are overwritten, so a null pointer stores NULL. A null
        // driver name keeps the current driver through COALESCE.
        DWORD err = Change([&]() -> DWORD {
          // The stored device mode stays when none is given.
          Stmt s(
              "UPDATE spl_printers SET port = ?, comment = ?, share = ?, location = ?, "
              "driver = COALESCE(?, driver), attributes = ?, priority = ?, default_priority = ?, "
              "devmode = CASE WHEN ? THEN ? ELSE devmode END WHERE id = ?");
          s.Bind(1, Utf8(pi->pPortName));
          s.BindOpt(2, pi->pComment, Utf8(pi->pComment));
          s.BindOpt(3, pi->pShareName, Utf8(pi->pShareName));
          s.BindOpt(4, pi->pLocation, Utf8(pi->pLocation));
          s.BindOpt(5, pi->pDriverName, Utf8(pi->pDriverName));
          s.Bind(6, (sqlite3_int64)(pi->Attributes | PRINTER_ATTRIBUTE_LOCAL));
          s.Bind(7, (sqlite3_int64)(pi->Priority ? pi->Priority : 1));
          s.Bind(8, (sqlite3_int64)pi->DefaultPriority);
          // Parameter 9 selects the CASE branch: 1 stores parameter 10, 0 keeps the current blob.
          s.Bind(9, (sqlite3_int64)(pi->pDevMode != nullptr));
          s.BindBlob(10, devmode.data(), devmode.size());
          s.Bind(11, h->printer);
          return s.Run() ? ERROR_SUCCESS : ERROR_CANTWRITE;
        });
        return err ? Fail(err) : TRUE;
      },
      FALSE);
}

// Needs the administer right. Drops the handle's open document before deleting.
BOOL DeletePrinter(HANDLE printer) {
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = Resolve(printer, h, false)) return Fail(err);
        if (!Administers(*h)) return Fail(ERROR_ACCESS_DENIED);
        DiscardDoc(*h);
        // Both deletes run in one transaction. The && skips the printer delete when the spl_data
        // delete fails, and Change then rolls back.
        DWORD err = Change([&]() -> DWORD {
          Stmt data("DELETE FROM spl_data WHERE printer = ?");
          data.Bind(1, h->printer);
          Stmt del("DELETE FROM spl_printers WHERE id = ?");
          del.Bind(1, h->printer);
          return data.Run() && del.Run() ? ERROR_SUCCESS : ERROR_CANTWRITE;
        });
        return err ? Fail(err) : TRUE;
      },
      FALSE);
}

// Installs or replaces one driver build. The name must be non-empty, the version no more than 3,
// and the driver and config files must exist on the host.
BOOL AddPrinterDriverW(LPWSTR server, DWORD level, LPBYTE info) {
  return Guarded(
      [&]() -> BOOL {
        if (!Db()) return Fail(ERROR_CANTOPEN);
        if (!_IsServerName(WideOrEmpty(server))) return Fail(ERROR_INVALID_NAME);
        if (level != 2) return Fail(ERROR_INVALID_LEVEL);
        auto* di = (const DRIVER_INFO_2W*)info;
        if (!di || !di->pName || !*di->pName || di->cVersion > 3) return Fail(ERROR_INVALID_PARAMETER);
        if (!_ValidEnvironment(di->pEnvironment)) return Fail(ERROR_INVALID_ENVIRONMENT);
        if (!di->pDriverPath || !di->pConfigFile) return Fail(ERROR_INVALID_PARAMETER);
        // The data file is optional. It is checked only when given and non-empty.
        if (!_FileExists(di->pDriverPath) || !_FileExists(di->pConfigFile) ||
            (di->pDataFile && *di->pDataFile && !_FileExists(di->pDataFile)))
          return Fail(ERROR_FILE_NOT_FOUND);
        // Adding a driver again replaces that build's files.
        DWORD err = Change([&]() -> DWORD {
          Stmt s(
              "INSERT INTO spl_drivers(name, fold, environment, version, driver_path, data_file, config_file) "
              "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (fold, environment, version) DO UPDATE SET "
              "name = excluded.name, driver_path = excluded.driver_path, data_file = excluded.data_file, "
              "config_file = excluded.config_file");
          // Key columns are the folded name, this platform's environment and cVersion. On conflict
          // the display name and the file paths are replaced.
          s.Bind(1, Utf8(di->pName)).Bind(2, FoldKey(WideOrEmpty(di->pName))).Bind(3, Utf8(kEnvironment));
          s.Bind(4, (sqlite3_int64)di->cVersion).Bind(5, Utf8(di->pDriverPath));
          // An empty or null data file is stored as NULL.
          s.BindOpt(6, di->pDataFile && *di->pDataFile, Utf8(di->pDataFile));
          s.Bind(7, Utf8(di->pConfigFile));
          return s.Run() ? ERROR_SUCCESS : ERROR_CANTWRITE;
        });
        return err ? Fail(err) : TRUE;
      },
      FALSE);
}

// Reports the level-2 driver record for a printer's driver.
BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return Guarded(
      [&]() -> BOOL {
        if (!needed) return Fail(ERROR_INVALID_PARAMETER);
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = Resolve(printer, h, false)) return Fail(err);
        if (!_ValidEnvironment(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
        if (level != 2) return Fail(ERROR_INVALID_LEVEL);
        PrinterRow row;
        DriverRow d;
        if (!LoadPrinter(h->printer, row)) return Fail(ERROR_INVALID_HANDLE);
        // A per-handle version wins over the global one. If that version is not installed, the
        // highest installed one is reported.
        DWORD version = h->driverVersion ? h->driverVersion : g_driverVersion;
        if (!row.driver || !_LoadDriver(*row.driver, version, d)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        return GiveBuffer(buffer, size, needed, [&](LPBYTE b) {
          // The fixed record is at the front of the buffer, and the strings follow it.
          Packer p(b, sizeof(DRIVER_INFO_2W));
          DRIVER_INFO_2W v{};
          v.cVersion = d.version;
          v.pName = p.Str(d.name);
          v.pEnvironment = p.Str(d.environment);
          v.pDriverPath = p.Str(d.driverPath);
          v.pDataFile = p.Str(d.dataFile);
          v.pConfigFile = p.Str(d.configFile);
          if (b) *(DRIVER_INFO_2W*)b = v;
          return p.used();
        });
      },
      FALSE);
}

// Reports the driver directory path as the program sees it, not the host folder. The folder is
// created first, so a path that cannot be made fails with ERROR_PATH_NOT_FOUND.
BOOL GetPrinterDriverDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                LPDWORD needed) {
  return Guarded(
      [&]() -> BOOL {
        if (!needed) return Fail(ERROR_INVALID_PARAMETER);
        if (!Db()) return Fail(ERROR_CANTOPEN);
        if (!_IsServerName(WideOrEmpty(server))) return Fail(ERROR_INVALID_NAME);
        if (!_ValidEnvironment(environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        if (!_MakeDriverDirectory()) return Fail(ERROR_PATH_NOT_FOUND);
        return GiveBuffer(buffer, size, needed, [&](LPBYTE b) {
          // Offset 0: the result is only the string, with no fixed record before it.
          Packer p(b, 0);
          p.Str(std::u16string(kDriverDirectory));
          return p.used();
        });
      },
      FALSE);
}

// ANSI form: converts its arguments, calls the wide function into a local buffer, then converts
// the path back.
BOOL GetPrinterDriverDirectoryA(LPSTR server, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                LPDWORD needed) {
  return Guarded(
      [&]() -> BOOL {
        if (!needed) return Fail(ERROR_INVALID_PARAMETER);
        std::u16string srv, env;
        if (!AnsiToWide(server, srv) || !AnsiToWide(environment, env)) return Fail(ERROR_INVALID_PARAMETER);
        DWORD wneed = 0;
        // Sized for the directory path plus its terminator, so the wide call fits without a second
        // try. wneed is not used afterwards.
        std::u16string dir(std::u16string_view(kDriverDirectory).size() + 1, u'\0');
        // Null server or environment pointers pass through as null rather than as empty strings.
        if (!GetPrinterDriverDirectoryW(server ? srv.data() : nullptr, environment ? env.data() : nullptr, level,
                                        (LPBYTE)dir.data(), (DWORD)(dir.size() * sizeof(WCHAR)), &wneed))
          return FALSE;
        std::string ansi;
        if (!WideToAnsi(dir.c_str(), dir.size(), ansi)) return Fail(ERROR_INVALID_DATA);  // with the terminator
        return GiveBuffer(buffer, size, needed, [&](LPBYTE b) {
          // With a null b, only the ANSI size, terminator included, is reported.
          if (b) std::memcpy(b, ansi.data(), ansi.size());
          return ansi.size();
        });
      },
      FALSE);
}

}  // extern "C"
