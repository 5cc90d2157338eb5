// The forms database: the system's standard forms, seeded when a root is created, and forms
// added by users. Sizes in thousandths of a millimetre; a standard form's imageable area is
// the whole form.
#include <vector>

#include "platform/spooler/spool.h"

namespace qvp::spl {
namespace {

// A standard form's name and its width and height. No imageable area is stored here, because
// _Schema makes it the whole form.
struct StandardForm {
  const char* name;
  LONG cx, cy;
};

// In the order of the paper numbers (entry i is paper i + 1); 48 and 49 are reserved numbers
// that keep their places.
constexpr StandardForm kStandardForms[] = {
    {"Letter", 215900, 279400},
    {"Letter Small", 215900, 279400},
    {"Tabloid", 279400, 431800},
    {"Ledger", 431800, 279400},
    {"Legal", 215900, 355600},
    {"Statement", 139700, 215900},
    {"Executive", 184150, 266700},
    {"A3", 297000, 420000},
    {"A4", 210000, 297000},
    {"A4 Small", 210000, 297000},
    {"A5", 148000, 210000},
    {"B4 (JIS)", 257000, 364000},
    {"B5 (JIS)", 182000, 257000},
    {"Folio", 215900, 330200},
    {"Quarto", 215000, 275000},
    {"10x14", 254000, 355600},
    {"11x17", 279400, 431800},
    {"Note", 215900, 279400},
    {"Envelope #9", 98425, 225425},
    {"Envelope #10", 104775, 241300},
    {"Envelope #11", 114300, 263525},
    {"Envelope #12", 120650, 279400},
    {"Envelope #14", 127000, 292100},
    {"C size sheet", 431800, 558800},
    {"D size sheet", 558800, 863600},
    {"E size sheet", 863600, 1117600},
    {"Envelope DL", 110000, 220000},
    {"Envelope C5", 162000, 229000},
    {"Envelope C3", 324000, 458000},
    {"Envelope C4", 229000, 324000},
    {"Envelope C6", 114000, 162000},
    {"Envelope C65", 114000, 229000},
    {"Envelope B4", 250000, 353000},
    {"Envelope B5", 176000, 250000},
    {"Envelope B6", 176000, 125000},
    {"Envelope", 110000, 230000},
    {"Envelope Monarch", 98425, 190500},
    {"6 3/4 Envelope", 92075, 165100},
    {"US Std Fanfold", 377825, 279400},
    {"German Std Fanfold", 215900, 304800},
    {"German Legal Fanfold", 215900, 330200},
    {"B4 (ISO)", 250000, 353000},
    {"Japanese Postcard", 100000, 148000},
    {"9x11", 228600, 279400},
    {"10x11", 254000, 279400},
    {"15x11", 381000, 279400},
    {"Envelope Invite", 220000, 220000},
    {"Reserved48", 1, 1},
    {"Reserved49", 1, 1},
    {"Letter Extra", 241300, 304800},
    {"Legal Extra", 241300, 381000},
    {"Tabloid Extra", 296926, 457200},
    {"A4 Extra", 235458, 322326},
    {"Letter Transverse", 215900, 279400},
    {"A4 Transverse", 210000, 297000},
    {"Letter Extra Transverse", 241300, 304800},
    {"Super A", 227000, 356000},
    {"Super B", 305000, 487000},
    {"Letter Plus", 215900, 322326},
    {"A4 Plus", 210000, 330000},
    {"A5 Transverse", 148000, 210000},
    {"B5 (JIS) Transverse", 182000, 257000},
    {"A3 Extra", 322000, 445000},
    {"A5 Extra", 174000, 235000},
    {"B5 (ISO) Extra", 201000, 276000},
    {"A2", 420000, 594000},
    {"A3 Transverse", 297000, 420000},
    {"A3 Extra Transverse", 322000, 445000},
};
// Pins the table at 68 entries. Adding or dropping an entry would shift the paper number of every
// entry after it, so such a change stops the build here.
static_assert(sizeof(kStandardForms) / sizeof(kStandardForms[0]) == 68);

// The name's length is counted in char16_t units of the std::u16string. A character outside the
// basic plane therefore counts twice.
constexpr size_t kMaxFormName = 63;  // characters

// Builds one script that creates spl_forms and seeds it with a single INSERT OR IGNORE of every
// standard form. A root that already holds these rows keeps them: each seeded row collides on its
// fixed id or on the unique fold, and the insert skips it.
std::string _Schema() {
  std::string sql =
      "CREATE TABLE IF NOT EXISTS spl_forms(\n"
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "  name TEXT NOT NULL,\n"
      "  fold TEXT NOT NULL UNIQUE,\n"
      "  flags INTEGER NOT NULL,\n"
      "  cx INTEGER NOT NULL, cy INTEGER NOT NULL,\n"
      "  left_ INTEGER NOT NULL, top_ INTEGER NOT NULL, right_ INTEGER NOT NULL, bottom_ INTEGER NOT NULL);\n"
      "INSERT OR IGNORE INTO spl_forms(id, name, fold, flags, cx, cy, left_, top_, right_, bottom_) VALUES\n";
  // Ids start at 1 and follow the table's order, so entry i gets id i + 1, its paper number.
  // AUTOINCREMENT gives forms added later higher ids, so EnumFormsW's ORDER BY id lists the
  // standard forms first.
  int id = 1;
  for (const auto& f : kStandardForms) {
    std::string n = f.name;
    std::string cx = std::to_string(f.cx), cy = std::to_string(f.cy);
    // Each row gets the left and top at 0 and the right and bottom equal to cx and cy. For
    // example, A4 becomes (9, 'A4', Lower("A4"), FORM_BUILTIN, 210000, 297000, 0, 0, 210000,
    // 297000).
    sql += (id > 1 ? ",\n" : "") + std::string("(") + std::to_string(id) + ", '" + n + "', '" + Lower(n) + "', " +
           std::to_string(FORM_BUILTIN) + ", " + cx + ", " + cy + ", 0, 0, " + cx + ", " + cy + ")";
    ++id;
  }
  sql += ";\n";
  return sql;
}
// RegisterSchema receives only a pointer into this string, which stays alive for the whole
// program. Within one file it is initialized before g_schema, so the registration in the comma
// expression sees the finished text.
const std::string g_schemaText = _Schema();
[[maybe_unused]] const bool g_schema = (RegisterSchema(g_schemaText.c_str()), true);

struct FormRow {
  DWORD flags = 0;
  std::u16string name;
  SIZEL size{};
  RECTL area{};
};

// _ReadForm reads these columns by position: 0 is flags, 1 is name, 2 and 3 are the size, and 4 to
// 7 are the area. Both SELECTs splice this list, so the list and _ReadForm change together.
constexpr const char* kFormColumns = "flags, name, cx, cy, left_, top_, right_, bottom_";

// The name is stored as UTF-8 and converted back to UTF-16 for callers.
void _ReadForm(const Stmt& s, FormRow& f) {
  f.flags = (DWORD)s.Int(0);
  f.name = Utf8ToUtf16(s.Text(1));
  f.size = {(LONG)s.Int(2), (LONG)s.Int(3)};
  f.area = {(LONG)s.Int(4), (LONG)s.Int(5), (LONG)s.Int(6), (LONG)s.Int(7)};
}

// Lays out an array of FORM_INFO_1W with the names packed after it. The Packer starts past
// rows.size() structures, so with 68 rows the strings begin at 68 * sizeof(FORM_INFO_1W). When the
// buffer pointer is null, the structures are not stored and the returned byte count still comes
// out whole.
BOOL _GiveForms(const std::vector<FormRow>& rows, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return GiveBuffer(buffer, size, needed, [&](LPBYTE b) {
    Packer p(b, rows.size() * sizeof(FORM_INFO_1W));
    for (size_t i = 0; i < rows.size(); ++i) {
      FORM_INFO_1W v{};
      v.Flags = rows[i].flags;
      v.pName = p.Str(rows[i].name);
      v.Size = rows[i].size;
      v.ImageableArea = rows[i].area;
      if (b) ((FORM_INFO_1W*)b)[i] = v;
    }
    return p.used();
  });
}

}  // namespace
}  // namespace qvp::spl

using namespace qvp;
using namespace qvp::spl;

extern "C" {

BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  return Guarded(
      [&]() -> BOOL {
        // Both out-parameters are checked before the handle is resolved. *returned is zeroed
        // first, so every later failure reports no forms.
        if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
        *returned = 0;
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = Resolve(printer, h, true)) return Fail(err);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        std::vector<FormRow> rows;
        Stmt s((std::string("SELECT ") + kFormColumns + " FROM spl_forms ORDER BY id").c_str());
        while (s.Row()) {
          rows.emplace_back();
          _ReadForm(s, rows.back());
        }
        // Row stops both at the end of the rows and on an error. failed() tells the two apart, so
        // that a partial list is never handed out.
        if (s.failed()) return Fail(ERROR_CANTREAD);
        if (!_GiveForms(rows, buffer, size, needed)) return FALSE;
        *returned = (DWORD)rows.size();
        return TRUE;
      },
      FALSE);
}

BOOL GetFormW(HANDLE printer, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return Guarded(
      [&]() -> BOOL {
        if (!needed || !name) return Fail(ERROR_INVALID_PARAMETER);
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = Resolve(printer, h, true)) return Fail(err);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        // A single-element vector lets one form go through the same layout as EnumFormsW.
        std::vector<FormRow> rows(1);
        Stmt s((std::string("SELECT ") + kFormColumns + " FROM spl_forms WHERE fold = ?").c_str());
        s.Bind(1, FoldKey(name));
        // No row means either a failed read (ERROR_CANTREAD) or a name whose fold key matches no
        // form (ERROR_INVALID_FORM_NAME).
        if (!s.Row()) return Fail(s.failed() ? ERROR_CANTREAD : ERROR_INVALID_FORM_NAME);
        _ReadForm(s, rows[0]);
        return _GiveForms(rows, buffer, size, needed);
      },
      FALSE);
}

BOOL AddFormW(HANDLE printer, DWORD level, LPBYTE form) {
  return Guarded(
      [&]() -> BOOL {
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = Resolve(printer, h, true)) return Fail(err);
        // Adding a form needs administration of the printer handle; this is checked before the
        // level and the form pointer.
        if (!Administers(*h)) return Fail(ERROR_ACCESS_DENIED);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        auto* fi = (const FORM_INFO_1W*)form;
        if (!fi) return Fail(ERROR_INVALID_PARAMETER);
        std::u16string name = WideOrEmpty(fi->pName);
        if (name.empty() || name.size() > kMaxFormName) return Fail(ERROR_INVALID_FORM_NAME);
        const RECTL& a = fi->ImageableArea;
        // The area must lie inside the form and be non-empty, and its right and bottom may touch
        // the edge. For a 1000 by 2000 form, {0, 0, 1000, 2000} passes, while {0, 0, 1001, 2000}
        // and {5, 0, 5, 2000} fail.
        if (fi->Size.cx <= 0 || fi->Size.cy <= 0 || a.left < 0 || a.top < 0 || a.left >= a.right ||
            a.top >= a.bottom || a.right > fi->Size.cx || a.bottom > fi->Size.cy)
          return Fail(ERROR_INVALID_FORM_SIZE);
        // The lookup and the insert run inside the same Change call. An existing fold key gives
        // ERROR_FILE_EXISTS rather than the ERROR_CANTWRITE that the UNIQUE column would cause.
        DWORD err = Change([&]() -> DWORD {
          Stmt dup("SELECT 1 FROM spl_forms WHERE fold = ?");
          dup.Bind(1, FoldKey(name));
          if (dup.Row()) return ERROR_FILE_EXISTS;
          Stmt s(
              "INSERT INTO spl_forms(name, fold, flags, cx, cy, left_, top_, right_, bottom_) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
          // A user form's flags are always FORM_USER, which is what DeleteFormW requires. Its fold
          // uses FoldKey, the same key GetFormW looks up.
          s.Bind(1, Utf8(name)).Bind(2, FoldKey(name)).Bind(3, (sqlite3_int64)FORM_USER);
          s.Bind(4, (sqlite3_int64)fi->Size.cx).Bind(5, (sqlite3_int64)fi->Size.cy);
          s.Bind(6, (sqlite3_int64)a.left).Bind(7, (sqlite3_int64)a.top);
          s.Bind(8, (sqlite3_int64)a.right).Bind(9, (sqlite3_int64)a.bottom);
          return s.Run() ? ERROR_SUCCESS : ERROR_CANTWRITE;
        });
        return err ? Fail(err) : TRUE;
      },
      FALSE);
}

BOOL DeleteFormW(HANDLE printer, LPWSTR name) {
  return Guarded(
      [&]() -> BOOL {
        if (!name) return Fail(ERROR_INVALID_PARAMETER);
        std::shared_ptr<PrinterHandle> h;
        if (DWORD err = Resolve(printer, h, true)) return Fail(err);
        if (!Administers(*h)) return Fail(ERROR_ACCESS_DENIED);
        // The form is found by its fold key and then removed by the id found, so only the row just
        // checked is deleted.
        DWORD err = Change([&]() -> DWORD {
          Stmt s("SELECT id, flags FROM spl_forms WHERE fold = ?");
          s.Bind(1, FoldKey(name));
          if (!s.Row()) return s.failed() ? ERROR_CANTREAD : ERROR_INVALID_FORM_NAME;
          // Only flags exactly equal to FORM_USER may be deleted. Seeded rows carry FORM_BUILTIN
          // and get ERROR_INVALID_PARAMETER.
          if ((DWORD)s.Int(1) != FORM_USER) return ERROR_INVALID_PARAMETER;  // standard forms stay
          Stmt del("DELETE FROM spl_forms WHERE id = ?");
          del.Bind(1, s.Int(0));
          return del.Run() ? ERROR_SUCCESS : ERROR_CANTWRITE;
        });
        return err ? Fail(err) : TRUE;
      },
      FALSE);
}

}  // extern "C"
