// The forms database: the standard forms in their order and sizes, user forms, the buffer
// protocol of EnumFormsW and GetFormW.
#include <vector>

#include "tests/platform/fixture.h"

using namespace qvtest;

namespace {

// Runs the two-call buffer protocol. A null buffer must fail with ERROR_INSUFFICIENT_BUFFER, reset
// count from its seeded 99 to 0 and report the size. A buffer of that size succeeds, and the
// buffer is returned with count set.
std::vector<BYTE> EnumForms(HANDLE h, DWORD& count) {
  DWORD needed = 0;
  count = 99;
  EXPECT_FALSE(EnumFormsW(h, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(count, 0u);
  std::vector<BYTE> buf(needed);
  // One byte short must still fail, which proves needed is the exact size and not a padded guess.
  EXPECT_FALSE(EnumFormsW(h, 1, buf.data(), needed - 1, &needed, &count));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(EnumFormsW(h, 1, buf.data(), needed, &needed, &count));
  return buf;
}

// Walks the count records at the front of a buffer from EnumForms and returns the first whose name
// matches exactly, case included, or nullptr when none does.
const FORM_INFO_1W* FindForm(const std::vector<BYTE>& buf, DWORD count, const char16_t* name) {
  auto* f = (const FORM_INFO_1W*)buf.data();
  for (DWORD i = 0; i < count; ++i)
    if (std::u16string(f[i].pName) == name) return &f[i];
  return nullptr;
}

class FormsTest : public PrinterTest {};

TEST_F(FormsTest, StandardFormsInTheirOrderAndSizes) {
  DWORD count = 0;
  std::vector<BYTE> buf = EnumForms(admin_, count);
  // The first enumeration holds the standard forms only.
  ASSERT_EQ(count, 68u);
  auto* f = (const FORM_INFO_1W*)buf.data();
  // Entry i is paper number i + 1.
  struct Spot {
    DWORD index;
    const char16_t* name;
    LONG cx, cy;
  } spots[] = {
      {0, u"Letter", 215900, 279400},          {3, u"Ledger", 431800, 279400},
      {4, u"Legal", 215900, 355600},           {5, u"Statement", 139700, 215900},
      {6, u"Executive", 184150, 266700},       {7, u"A3", 297000, 420000},
      {8, u"A4", 210000, 297000},              {10, u"A5", 148000, 210000},
      {11, u"B4 (JIS)", 257000, 364000},       {12, u"B5 (JIS)", 182000, 257000},
      {19, u"Envelope #10", 104775, 241300},   {26, u"Envelope DL", 110000, 220000},
      {27, u"Envelope C5", 162000, 229000},    {36, u"Envelope Monarch", 98425, 190500},
      {40, u"German Legal Fanfold", 215900, 330200}, {67, u"A3 Extra Transverse", 322000, 445000},
  };
  for (const auto& s : spots) {
    SCOPED_TRACE(s.index);
    EXPECT_EQ(std::u16string(f[s.index].pName), s.name);
    EXPECT_EQ(f[s.index].Size.cx, s.cx);
    EXPECT_EQ(f[s.index].Size.cy, s.cy);
  }
  // Every standard form is built in, and its imageable area is the whole sheet.
  for (DWORD i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f[i].Flags, (DWORD)FORM_BUILTIN);
    EXPECT_EQ(f[i].ImageableArea.left, 0);
    EXPECT_EQ(f[i].ImageableArea.top, 0);
    EXPECT_EQ(f[i].ImageableArea.right, f[i].Size.cx);
    EXPECT_EQ(f[i].ImageableArea.bottom, f[i].Size.cy);
    // Names are packed after the record array. With 68 records, each name pointer must lie at or
    // past buf.data() + 68 * sizeof(FORM_INFO_1W).
    EXPECT_GT((const BYTE*)f[i].pName, buf.data() + count * sizeof(FORM_INFO_1W) - 1) << "names after the records";
  }
}

TEST_F(FormsTest, UserFormsAreAddedGotAndDeleted) {
  // Sizes are in thousandths of a millimetre: a 100 by 150 mm card with a 5 mm margin on each
  // side.
  FORM_INFO_1W form{FORM_BUILTIN, W(u"Card"), {100000, 150000}, {5000, 5000, 95000, 145000}};
  ASSERT_TRUE(AddFormW(admin_, 1, (LPBYTE)&form));
  EXPECT_FALSE(AddFormW(admin_, 1, (LPBYTE)&form));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  // Names clash without regard to case, so "a4" is refused as the existing standard A4.
  form.pName = W(u"a4");
  EXPECT_FALSE(AddFormW(admin_, 1, (LPBYTE)&form));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);

  DWORD needed = 0;
  // The lookup ignores case too: "CARD" finds "Card".
  EXPECT_FALSE(GetFormW(admin_, W(u"CARD"), 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  // The name "Card" takes 5 UTF-16 units with its terminator, which is 10 bytes after the record.
  EXPECT_EQ(needed, sizeof(FORM_INFO_1W) + 10);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetFormW(admin_, W(u"CARD"), 1, buf.data(), needed, &needed));
  auto* got = (const FORM_INFO_1W*)buf.data();
  EXPECT_EQ(std::u16string(got->pName), u"Card");
  EXPECT_EQ(got->Flags, (DWORD)FORM_USER) << "an added form is a user form whatever its flags said";
  EXPECT_EQ(got->ImageableArea.right, 95000);
  EXPECT_FALSE(GetFormW(admin_, W(u"Nothing"), 1, buf.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FORM_NAME);

  DWORD count = 0;
  std::vector<BYTE> all = EnumForms(admin_, count);
  ASSERT_EQ(count, 69u);
  EXPECT_EQ(std::u16string(((const FORM_INFO_1W*)all.data())[68].pName), u"Card") << "user forms come last";

  // A built-in form cannot be deleted, and that gives ERROR_INVALID_PARAMETER, unlike the
  // not-found error further down.
  EXPECT_FALSE(DeleteFormW(admin_, W(u"Letter")));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(DeleteFormW(admin_, W(u"card")));
  EXPECT_FALSE(DeleteFormW(admin_, W(u"card")));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FORM_NAME);
  all = EnumForms(admin_, count);
  EXPECT_EQ(count, 68u);
  EXPECT_NE(FindForm(all, count, u"Letter"), nullptr);
}

TEST_F(FormsTest, BadFormsAndUseHandlesAreRefused) {
  struct Case {
    FORM_INFO_1W form;
    DWORD error;
  } cases[] = {
      {{0, W(u""), {1000, 1000}, {0, 0, 1000, 1000}}, ERROR_INVALID_FORM_NAME},
      {{0, W(u"Zero"), {0, 1000}, {0, 0, 0, 1000}}, ERROR_INVALID_FORM_SIZE},
      {{0, W(u"Outside"), {1000, 1000}, {0, 0, 1001, 1000}}, ERROR_INVALID_FORM_SIZE},
      {{0, W(u"Inverted"), {1000, 1000}, {500, 0, 400, 1000}}, ERROR_INVALID_FORM_SIZE},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_FALSE(AddFormW(admin_, 1, (LPBYTE)&c.form));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A handle opened for use may list forms but not add them.
  HANDLE use = OpenForUse(u"VRL 1");
  FORM_INFO_1W ok{0, W(u"Fine"), {1000, 1000}, {0, 0, 1000, 1000}};
  EXPECT_FALSE(AddFormW(use, 1, (LPBYTE)&ok));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  DWORD count = 0;
  EnumForms(use, count);
  EXPECT_EQ(count, 68u);
  ClosePrinter(use);
  // The print server's handle reaches the same forms.
  HANDLE server = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, SERVER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, &d));
  EXPECT_TRUE(AddFormW(server, 1, (LPBYTE)&ok));
  DWORD needed = 0;
  // The server handle is no printer, so printer information is refused on it.
  EXPECT_FALSE(GetPrinterW(server, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  ClosePrinter(server);
}

// Three hundred user forms take the total well past 256. Every one must be listed, in the order
// added, after the 68 standard forms.
TEST_F(FormsTest, MoreThan256FormsAllListed) {
  constexpr int kUser = 300;
  std::vector<std::u16string> names;
  for (int i = 0; i < kUser; ++i) {
    std::string digits = std::to_string(i);
    names.push_back(u"User Form " + std::u16string(digits.begin(), digits.end()));
    // The width grows with i, so each record can be matched to the form it came from.
    FORM_INFO_1W f{0, W(names.back().c_str()), {100000 + i, 200000}, {0, 0, 100000 + i, 200000}};
    ASSERT_TRUE(AddFormW(admin_, 1, (LPBYTE)&f)) << i << " " << GetLastError();
  }
  DWORD count = 0;
  std::vector<BYTE> buf = EnumForms(admin_, count);
  ASSERT_EQ(count, 68u + kUser);
  auto* f = (const FORM_INFO_1W*)buf.data();
  for (int i = 0; i < kUser; ++i) {
    const FORM_INFO_1W& e = f[68 + i];
    ASSERT_EQ(std::u16string(e.pName), names[i]) << i;
    EXPECT_EQ(e.Size.cx, 100000 + i);
    EXPECT_EQ(e.Flags, (DWORD)FORM_USER);
    // Even with hundreds of names, each name pointer still falls inside the returned buffer.
    EXPECT_LT((const BYTE*)e.pName, buf.data() + buf.size());
  }
}

}  // namespace
