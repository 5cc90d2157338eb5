// The form list against the root's forms database: model papers, usable spooler forms, the
// user-defined size, the limits on entries and ids, and the lookups.
#include <set>

#include "tests/settings/settings_support.h"

using namespace qvtest;

namespace {

class FormList : public SettingsRootTest {};

const FormEntry* ByName(const FormBase* f, const char* name) {
  for (WORD i = 0; i < f->wCount; ++i)
    if (Ascii(f->aEntry[i].szName, 32) == name) return &f->aEntry[i];
  return nullptr;
}

TEST_F(FormList, ModelPapersComeFirstInListOrderThenSpoolerFormsThenTheUserSize) {
  Model m = LoadModel(1);
  auto forms = Forms(m);
  ASSERT_TRUE(forms);
  const WORD papers[] = {9, 518, 13, 12, 66, 8, 517, 11, 1, 3, 5, 6, 7, 14, 20, 27, 34, 28, 31, 37, 515, 516};
  ASSERT_GT(forms->wCount, 23);
  for (size_t i = 0; i < 22; ++i) {
    const FormEntry& e = forms->aEntry[i];
    EXPECT_EQ(e.wFormId, papers[i]) << i;
    EXPECT_EQ(e.wPaperId, papers[i]) << i;
  }
  // A4: size, margins of 120 dots at 600 dpi (50 in 0.1 mm), printable at its size.
  const FormEntry& a4 = forms->aEntry[0];
  EXPECT_EQ(Ascii(a4.szName), "A4 210 x 297 mm");
  EXPECT_EQ(Ascii(a4.szShortName), "A4");
  EXPECT_EQ(+a4.lWidth, 2100);
  EXPECT_EQ(+a4.lLength, 2970);
  EXPECT_EQ(+a4.lLeft, 50);
  EXPECT_EQ(+a4.lTop, 50);
  EXPECT_EQ(+a4.lRight, 2050);
  EXPECT_EQ(+a4.lBottom, 2920);
  EXPECT_EQ(a4.wFlags, 2);
  // B4 prints reduced only on model 1.
  EXPECT_EQ(forms->aEntry[3].wFlags, 1);

  const FormEntry& user = forms->aEntry[forms->wCount - 1];
  EXPECT_EQ(user.wFormId, QV_FORM_USER);
  EXPECT_EQ(user.wPaperId, QV_PAPER_USER);
  EXPECT_EQ(+user.lWidth, 2100);
  EXPECT_EQ(+user.lLength, 2970);
  EXPECT_EQ(+user.lRight, 2050);
  EXPECT_EQ(+user.lBottom, 2920);
  EXPECT_EQ(Ascii(user.szName), "User Defined Size");
  EXPECT_EQ(Ascii(user.szShortName), " ");
  EXPECT_EQ(user.wFlags, 0);

  // Spooler forms: ids 257 + their index in the spooler's list, not model paper sizes.
  for (WORD i = 22; i + 1 < forms->wCount; ++i) {
    const FormEntry& e = forms->aEntry[i];
    EXPECT_GE(e.wFormId, QV_FORM_SPOOLER);
    EXPECT_EQ(e.wPaperId, QV_PAPER_USER);
    EXPECT_EQ(Ascii(e.szShortName), Ascii(e.szName));
    for (size_t j = 0; j < 22; ++j)
      EXPECT_FALSE(+e.lWidth == +forms->aEntry[j].lWidth && +e.lLength == +forms->aEntry[j].lLength) << Ascii(e.szName);
  }
  // Quarto (index 14) fits model 1 and is no model paper; the standard form's imageable area is
  // the whole form, so the entry takes the model's margins.
  const FormEntry* quarto = ByName(forms.get(), "Quarto");
  ASSERT_NE(quarto, nullptr);
  EXPECT_EQ(quarto->wFormId, 257 + 14);
  EXPECT_EQ(+quarto->lWidth, 2150);
  EXPECT_EQ(+quarto->lLength, 2750);
  EXPECT_EQ(+quarto->lLeft, 50);
  EXPECT_EQ(+quarto->lRight, 2150 - 50);
  EXPECT_EQ(+quarto->lBottom, 2750 - 50);
  EXPECT_EQ(quarto->wFlags, 2);
  // Forms beyond the model's limits are not listed.
  EXPECT_EQ(ByName(forms.get(), "Tabloid"), nullptr);
  EXPECT_EQ(ByName(forms.get(), "C size sheet"), nullptr);
}

TEST_F(FormList, ShortNamesCutAtTheFirstBlankOrTheSecondForTheDriversOwnPapers) {
  Model m1 = LoadModel(1);
  auto forms = Forms(m1);
  ASSERT_TRUE(forms);
  const struct {
    WORD id;
    const char* name;
    const char* shortName;
  } cases[] = {
      {517, "A3 Plus 329 x 483 mm", "A3 Plus"}, {518, "Wide A4 210 x 297 mm", "Wide A4"},
      {1, "LT 8.5 x 11 in", "LT"},             {515, "GLT 8 x 10.5 in", "GLT"},
      {516, "F4 210 x 330 mm", "F4"},
  };
  for (const auto& c : cases) {
    const FormEntry* e = QVFindForm(forms.get(), c.id);
    ASSERT_NE(e, nullptr) << c.id;
    EXPECT_EQ(Ascii(e->szName), c.name);
    EXPECT_EQ(Ascii(e->szShortName), c.shortName);
    WCHAR out[33];
    ASSERT_TRUE(QVGetQVW2Name(c.id, forms.get(), out));
    EXPECT_EQ(Ascii(out), c.shortName);
  }
}

TEST_F(FormList, SpoolerFormsOfAModelPaperSizeAppearOnce) {
  ASSERT_TRUE(AddForm(server_, u"My A4", 210000, 297000));
  ASSERT_TRUE(AddForm(server_, u"My A4 plus a bit", 210050, 297000));  // 2100 in 0.1 mm: the same size
  Model m = LoadModel(1);
  auto forms = Forms(m);
  ASSERT_TRUE(forms);
  int a4Sized = 0;
  for (WORD i = 0; i < forms->wCount - 1; ++i)
    if (forms->aEntry[i].lWidth == 2100 && forms->aEntry[i].lLength == 2970) ++a4Sized;
  EXPECT_EQ(a4Sized, 2);  // A4 and Wide A4, both model papers
  EXPECT_EQ(ByName(forms.get(), "My A4"), nullptr);
  EXPECT_EQ(ByName(forms.get(), "My A4 plus a bit"), nullptr);
  // Letter is LT's size; the spooler's "Letter" is left out, and so is every renamed form that is
  // a model paper here.
  for (const char* n : {"LT", "LG", "HL", "EXE", "B4", "B5", "C10", "C5", "DL", "MON", "GLG", "Letter"})
    EXPECT_EQ(ByName(forms.get(), n), nullptr) << n;
}

TEST_F(FormList, RenamedFormsAndLedgerOnAModelWideEnoughForIt) {
  // Model 3 with room for Ledger (431.8 mm across): 10400 dots at 600 dpi.
  std::vector<BYTE> bytes = ModelBytes(3);
  auto* model = (ModelRecord*)bytes.data();
  model->wMaxWidth = 10400;
  auto forms = Forms(model, (DWORD)bytes.size());
  ASSERT_TRUE(forms);
  const FormEntry* ledger = ByName(forms.get(), "B (Ledger)");
  ASSERT_NE(ledger, nullptr);
  EXPECT_EQ(ledger->wFormId, 257 + 3);
  EXPECT_EQ(+ledger->lWidth, 4318);
  EXPECT_EQ(+ledger->lLength, 2794);
  EXPECT_EQ(Ascii(ledger->szShortName), "B (Ledger)");
  EXPECT_EQ(ByName(forms.get(), "Ledger"), nullptr);
}

TEST_F(FormList, UsableFormsFitTheModelAndHaveShortNames) {
  for (WORD id = 1; id <= 4; ++id) {
    Model m = LoadModel(id);
    FORM_INFO_1W b4{FORM_USER, const_cast<LPWSTR>(u"B4 any"), {257000, 364000}, {0, 0, 257000, 364000}};
    EXPECT_TRUE(QVIsUsableForm(&b4, m.get())) << id;  // also where it exceeds the limits (models 1, 2)
  }
  Model m = LoadModel(1);
  // Limits of model 1 in 0.001 mm, rounded up by half a dot: 76250 to 215950 across,
  // 127050 to 355650 down.
  const struct {
    const char16_t* name;
    LONG cx, cy;
    BOOL usable;
  } cases[] = {
      {u"small", 76250, 127050, TRUE},
      {u"too narrow", 76249, 127050, FALSE},
      {u"too short", 76250, 127049, FALSE},
      {u"widest", 215950, 355650, TRUE},
      {u"too wide", 215951, 200000, FALSE},
      {u"too long", 100000, 355651, FALSE},
      {u"thirty-one characters long name", 100000, 200000, TRUE},
      {u"thirty-two characters long name.", 100000, 200000, FALSE},
      {u"a form whose name has forty characters..", 100000, 200000, FALSE},
      {u"", 100000, 200000, FALSE},
      {u"forty characters but B4 size.............", 257000, 364000, FALSE},
  };
  for (const auto& c : cases) {
    FORM_INFO_1W f{FORM_USER, const_cast<LPWSTR>(c.name), {c.cx, c.cy}, {0, 0, c.cx, c.cy}};
    EXPECT_EQ(QVIsUsableForm(&f, m.get()), c.usable) << Ascii(c.name);
  }
  FORM_INFO_1W noName{FORM_USER, nullptr, {100000, 200000}, {0, 0, 100000, 200000}};
  EXPECT_FALSE(QVIsUsableForm(&noName, m.get()));
  EXPECT_FALSE(QVIsUsableForm(nullptr, m.get()));

  ASSERT_TRUE(AddForm(server_, u"a form whose name has forty characters..", 100000, 200000));
  ASSERT_TRUE(AddForm(server_, u"thirty-one characters long name", 100000, 200000));
  auto forms = Forms(m);
  ASSERT_TRUE(forms);
  EXPECT_EQ(ByName(forms.get(), "a form whose name has forty cha"), nullptr);
  EXPECT_NE(ByName(forms.get(), "thirty-one characters long name"), nullptr);
}

TEST_F(FormList, FillFormFindsTheModelPaperAndKeepsAnAreaInsideTheMargins) {
  Model m = LoadModel(1);
  SysPtr<PaperResource> paper(QVGetPaperResource(QvTestResourceModule()));
  ASSERT_TRUE(paper);
  FormEntry e{};
  // A5's size: model paper 11, printable at its size; its area lies inside the margins (5080)
  // and inside the largest size less the margins, so it is kept.
  FORM_INFO_1W a5{FORM_USER, const_cast<LPWSTR>(u"A5 mine"), {148000, 210000}, {6000, 6000, 140000, 200000}};
  ASSERT_TRUE(QVFillForm(&a5, &e, m.get(), m.size, 300, paper.get()));
  EXPECT_EQ(e.wFormId, 300);
  EXPECT_EQ(e.wPaperId, 11);
  EXPECT_EQ(e.wFlags, 2);
  EXPECT_EQ(+e.lWidth, 1480);
  EXPECT_EQ(+e.lLength, 2100);
  EXPECT_EQ(+e.lLeft, 60);
  EXPECT_EQ(+e.lTop, 60);
  EXPECT_EQ(+e.lRight, 1400);
  EXPECT_EQ(+e.lBottom, 2000);
  EXPECT_EQ(Ascii(e.szName), "A5 mine");
  // An area starting inside the margin takes the margins.
  a5.ImageableArea.left = 5000;
  ASSERT_TRUE(QVFillForm(&a5, &e, m.get(), m.size, 300, paper.get()));
  EXPECT_EQ(+e.lLeft, 50);
  EXPECT_EQ(+e.lTop, 50);
  EXPECT_EQ(+e.lRight, 1480 - 50);
  EXPECT_EQ(+e.lBottom, 2100 - 50);
  // B4's size: model paper 12, printable reduced only on model 1; wider than the model's largest
  // width less the margin, so it takes the margins.
  FORM_INFO_1W b4{FORM_USER, const_cast<LPWSTR>(u"B4 (JIS)"), {257000, 364000}, {6000, 6000, 250000, 350000}};
  ASSERT_TRUE(QVFillForm(&b4, &e, m.get(), m.size, 301, paper.get()));
  EXPECT_EQ(e.wPaperId, 12);
  EXPECT_EQ(e.wFlags, 1);
  EXPECT_EQ(Ascii(e.szName), "B4");
  EXPECT_EQ(+e.lLeft, 50);
  EXPECT_EQ(+e.lRight, 2570 - 50);

  // No model paper of its size; outside the limits: printable reduced only.
  FORM_INFO_1W big{FORM_USER, const_cast<LPWSTR>(u"Envelope Monarch"), {300000, 200000}, {0, 0, 300000, 200000}};
  ASSERT_TRUE(QVFillForm(&big, &e, m.get(), m.size, 301, paper.get()));
  EXPECT_EQ(e.wPaperId, QV_PAPER_USER);
  EXPECT_EQ(e.wFlags, 1);
  EXPECT_EQ(Ascii(e.szName), "MON");
  EXPECT_EQ(+e.lLeft, 50);
  EXPECT_EQ(+e.lRight, 3000 - 50);
  FORM_INFO_1W fits{FORM_USER, const_cast<LPWSTR>(u"Statement"), {150000, 200000}, {0, 0, 150000, 200000}};
  ASSERT_TRUE(QVFillForm(&fits, &e, m.get(), m.size, 302, paper.get()));
  EXPECT_EQ(e.wFlags, 2);
  EXPECT_EQ(Ascii(e.szName), "HL");
  EXPECT_FALSE(QVFillForm(nullptr, &e, m.get(), m.size, 1, paper.get()));
}

TEST_F(FormList, FncsRenamesExactlyItsTwelveForms) {
  Model m = LoadModel(1);
  SysPtr<PaperResource> paper(QVGetPaperResource(QvTestResourceModule()));
  const struct {
    const char16_t* from;
    const char* to;
  } cases[] = {
      {u"B4 (JIS)", "B4"},       {u"B5 (JIS)", "B5"},         {u"Envelope #10", "C10"},
      {u"Envelope C5", "C5"},    {u"Envelope DL", "DL"},      {u"Envelope Monarch", "MON"},
      {u"Executive", "EXE"},     {u"German Legal Fanfold", "GLG"}, {u"Ledger", "B (Ledger)"},
      {u"Legal", "LG"},          {u"Letter", "LT"},           {u"Statement", "HL"},
      {u"letter", "letter"},     {u"Letter Small", "Letter Small"}, {u"Envelope #9", "Envelope #9"},
  };
  for (const auto& c : cases) {
    FORM_INFO_1W f{FORM_USER, const_cast<LPWSTR>(c.from), {100000, 200000}, {0, 0, 100000, 200000}};
    FormEntry e{};
    ASSERT_TRUE(QVFillForm(&f, &e, m.get(), m.size, 400, paper.get()));
    EXPECT_EQ(Ascii(e.szName), c.to);
  }
}

TEST_F(FormList, AtMost256EntriesWithTheUserSizeLast) {
  // 300 user forms of distinct sizes that fit model 1 and are no model paper.
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(AddForm(server_, u"user " + Wide(std::to_string(i).c_str()), 100000 + i * 100, 200000 + 50));
  Model m = LoadModel(1);
  auto forms = Forms(m);
  ASSERT_TRUE(forms);
  ASSERT_EQ(forms->wCount, 256);
  EXPECT_EQ(forms->aEntry[255].wFormId, QV_FORM_USER);
  EXPECT_NE(forms->aEntry[254].wFormId, QV_FORM_USER);
  std::set<WORD> ids;
  for (WORD i = 0; i < 256; ++i) EXPECT_TRUE(ids.insert(forms->aEntry[i].wFormId).second) << i;
}

TEST_F(FormList, SpoolerFormIdsThatWouldBeModelPaperIdsAreSkipped) {
  // Forms at spooler index 68 to 255 do not fit; from index 256 (ids 513 up) they do. Ids 515
  // to 518 are model papers of model 1 (GLT, F4, A3 Plus, Wide A4).
  for (int i = 68; i < 256; ++i)
    ASSERT_TRUE(AddForm(server_, u"huge " + Wide(std::to_string(i).c_str()), 900000, 900000));
  for (int i = 256; i < 266; ++i)
    ASSERT_TRUE(AddForm(server_, u"fits " + Wide(std::to_string(i).c_str()), 100000 + i * 100, 200050));
  Model m = LoadModel(1);
  auto forms = Forms(m);
  ASSERT_TRUE(forms);
  for (int i = 256; i < 266; ++i) {
    WORD id = (WORD)(257 + i);
    const FormEntry* byName = ByName(forms.get(), ("fits " + std::to_string(i)).c_str());
    if (id >= 515 && id <= 518) {
      EXPECT_EQ(byName, nullptr) << id;
    } else {
      ASSERT_NE(byName, nullptr) << id;
      EXPECT_EQ(byName->wFormId, id);
    }
  }
  // The ids still name the model's papers, once each.
  for (WORD id : {515, 516, 517, 518}) {
    int n = 0;
    for (WORD i = 0; i < forms->wCount; ++i) n += forms->aEntry[i].wFormId == id;
    EXPECT_EQ(n, 1) << id;
    EXPECT_EQ(QVFindForm(forms.get(), id)->wPaperId, id);
  }
}

TEST_F(FormList, NamesInTheListAreUnique) {
  // A user form may not take a name the list already has: lookups by name would find the
  // other form.
  ASSERT_TRUE(AddForm(server_, u"A4 210 x 297 mm", 200000, 200000));
  ASSERT_TRUE(AddForm(server_, u"User Defined Size", 200000, 210000));
  ASSERT_TRUE(AddForm(server_, u"second 1", 200000, 220000));
  ASSERT_TRUE(AddForm(server_, u"LT", 200000, 230000));      // Letter would be named LT, but LT is a model paper
  Model m = LoadModel(1);
  auto forms = Forms(m);
  ASSERT_TRUE(forms);
  std::set<std::string> names;
  for (WORD i = 0; i < forms->wCount; ++i) EXPECT_TRUE(names.insert(Ascii(forms->aEntry[i].szName)).second) << i;
  EXPECT_EQ(QVGetFormId(forms.get(), u"A4 210 x 297 mm"), 9);
  EXPECT_EQ(QVGetFormId(forms.get(), u"User Defined Size"), QV_FORM_USER);
  EXPECT_NE(QVGetFormId(forms.get(), u"second 1"), 0);
  EXPECT_NE(QVGetFormId(forms.get(), u"LT"), 0);  // the user's own form "LT"
}

TEST_F(FormList, Lookups) {
  Model m = LoadModel(1);
  auto forms = Forms(m);
  ASSERT_TRUE(forms);
  const FormBase* f = forms.get();
  EXPECT_EQ(QVGetFormId(f, u"B5 182 x 257 mm"), 13);
  EXPECT_EQ(QVGetFormId(f, u"B5 182 x 257 m"), 0);
  EXPECT_EQ(QVGetFormId(f, u""), 0);
  EXPECT_EQ(QVGetFormId(f, nullptr), 0);
  EXPECT_EQ(QVGetPrnFormId(13, f), 13);
  EXPECT_EQ(QVGetPrnFormId(QV_FORM_USER, f), QV_PAPER_USER);
  EXPECT_EQ(QVGetPrnFormId(2, f), 0);
  WORD w = 0, l = 0;
  EXPECT_TRUE(QVGetFormMMSize(8, f, &w, &l));
  EXPECT_EQ(w, 2970);
  EXPECT_EQ(l, 4200);
  EXPECT_TRUE(QVGetFormMMSize(8, f, nullptr, &l));
  EXPECT_TRUE(QVGetFormMMSize(8, f, &w, nullptr));
  EXPECT_FALSE(QVGetFormMMSize(2, f, &w, &l));
  WCHAR name[32];
  EXPECT_TRUE(QVGetFormName(66, f, name));
  EXPECT_EQ(Ascii(name), "A2 420 x 594 mm");
  EXPECT_FALSE(QVGetFormName(2, f, name));
  EXPECT_EQ(QVFindForm(f, 2), nullptr);
  EXPECT_EQ(QVFindForm(nullptr, 9), nullptr);

  LONG r[2];
  EXPECT_TRUE(QVGetZoomRatio(f, 8, 9, r));  // A3 from A4
  EXPECT_EQ(r[0], 141);
  EXPECT_EQ(r[1], 141);
  EXPECT_TRUE(QVGetZoomRatio(f, 11, 9, r));  // A5 from A4
  EXPECT_EQ(r[0], 70);
  EXPECT_EQ(r[1], 70);
  EXPECT_FALSE(QVGetZoomRatio(f, 2, 9, r));
  EXPECT_EQ(r[0], 100);
  EXPECT_EQ(r[1], 100);

  // A form of no size is not scaled by it.
  std::vector<BYTE> copy(2 + forms->wCount * sizeof(FormEntry));
  std::memcpy(copy.data(), forms.get(), copy.size());
  auto* c = (FormBase*)copy.data();
  c->aEntry[0].lWidth = 0;
  c->aEntry[0].lLength = -5;
  EXPECT_TRUE(QVGetZoomRatio(c, 8, 9, r));
  EXPECT_EQ(r[0], 100);
  EXPECT_EQ(r[1], 100);
}

TEST_F(FormList, OverSizeAndDuplexPapers) {
  Model m = LoadModel(1);  // largest 5100 x 8400 dots at 600 dpi: 2159 x 3556 (0.1 mm)
  EXPECT_FALSE(QVIsOverSizePaper(2159, 3556, m.get()));
  EXPECT_TRUE(QVIsOverSizePaper(2160, 3556, m.get()));
  EXPECT_TRUE(QVIsOverSizePaper(2159, 3557, m.get()));
  for (WORD id : {20, 27, 28, 37, 43, 256, 517}) EXPECT_FALSE(QVIsDuplexPaper(id)) << id;
  for (WORD id : {1, 8, 9, 11, 12, 13, 518, 519, 520, 257}) EXPECT_TRUE(QVIsDuplexPaper(id)) << id;
}

TEST_F(FormList, FailuresGiveNullAndFreeEverything) {
  Model m = LoadModel(1);
  EXPECT_EQ(QVGetFormBase(QvTestResourceModule(), (HANDLE)0x1234, m.get(), m.size), nullptr);
  EXPECT_EQ(QVGetFormBase(QvTestResourceModule(), server_, nullptr, 0), nullptr);
  EXPECT_EQ(QVGetFormBase(QvTestResourceModule(), server_, m.get(), 100), nullptr);
  // A module without the paper table.
  QvTestImageModule img;
  img.Add(QV_RT_MODEL, 1, ModelBytes(1));
  HMODULE bare = img.Load("QVNOPAPER.DLL");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(QVGetFormBase(bare, server_, m.get(), m.size), nullptr);
  // Every allocation failing in turn (the sanitizer build catches a leak on any path).
  for (int n = 0; n < 3; ++n) {
    QvPlatformFailAllocAfter(n);
    EXPECT_EQ(QVGetFormBase(QvTestResourceModule(), server_, m.get(), m.size), nullptr) << n;
    QvPlatformFailAllocAfter(-1);
  }
  QvPlatformFailAllocAfter(3);
  SysPtr<FormBase> ok(QVGetFormBase(QvTestResourceModule(), server_, m.get(), m.size));
  QvPlatformFailAllocAfter(-1);
  EXPECT_TRUE(ok);
}

TEST_F(FormList, ModelRecordsWithoutPapersStillHaveTheUserSize) {
  std::vector<BYTE> bytes = ModelBytes(1);
  auto* model = (ModelRecord*)bytes.data();
  model->papers.wCount = 1;  // only the user-defined size
  auto forms = Forms(model, (DWORD)bytes.size());
  ASSERT_TRUE(forms);
  EXPECT_EQ(forms->aEntry[forms->wCount - 1].wFormId, QV_FORM_USER);
  EXPECT_EQ(QVFindForm(forms.get(), 9), nullptr);
  // A list reaching past the record is cut at the record's end.
  model->papers.wCount = 60000;
  auto cut = Forms(model, (DWORD)bytes.size());
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->wCount, 256);
  EXPECT_EQ(cut->aEntry[cut->wCount - 1].wFormId, QV_FORM_USER);
}

}  // namespace
