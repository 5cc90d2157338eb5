// Device-mode validation: each step's bounds and repairs, the form found by its name, the
// paths of the private part, and validation of any device mode into range, once; per build.
#include <random>

#include "tests/settings/settings_support.h"

#if defined(QV_NT40)
// Pastes a build-specific prefix onto each suite name, so the same tests register under a
// different suite depending on whether QV_NT40 is defined.
#define QV_SUITE(name) Validate40##name
#else
#define QV_SUITE(name) Validate35##name
#endif

using namespace qvtest;

namespace {

// Converts the ASCII text with Wide, zeroes all n WCHARs (2 bytes each), then copies at most n
// characters; a text of n or more characters therefore fills the field with no terminator.
void SetText(WCHAR* field, size_t n, const char* text) {
  std::u16string w = Wide(text);
  std::memset(field, 0, n * 2);
  std::memcpy(field, w.data(), std::min(w.size(), n) * 2);
}
// Narrow counterpart: zeroes n bytes and copies at most n characters, so a text as long as the
// field is left unterminated.
void SetText(CHAR* field, size_t n, const char* text) {
  std::memset(field, 0, n);
  std::memcpy(field, text, std::min(std::strlen(text), n));
}

// Zero-initialized apart from version and model id, so no optional source, tray or unit is counted
// as installed and wOptions is 0.
DeviceProperty Property(WORD modelId) {
  DeviceProperty p{};
  p.wVersion = QV_PROPERTY_VERSION;
  p.wModelId = modelId;
  return p;
}

// Loads models 1 to 4 before each test; every helper addresses them by 1-based model id.
class QV_SUITE(Test) : public SettingsRootTest {
 protected:
  void SetUp() override {
    SettingsRootTest::SetUp();
    // Model id 1 is stored at index 0, so M(id) needs id in 1..4.
    for (WORD id = 1; id <= 4; ++id) models_[id - 1] = LoadModel(id);
  }
  // No range check: callers pass 1 to 4 only.
  const Model& M(WORD id) { return models_[id - 1]; }
  // Validates a device mode of model `id` with a fresh form list.
  void Validate(WORD id, Devmode& d, const DeviceProperty* property = nullptr) {
    // Used when the caller passes no property: a bare property for the same model, with nothing
    // optional installed.
    DeviceProperty none = Property(id);
    // A fresh list per call, so a user-defined size written into it by one validation cannot carry
    // over to the next; ASSERT_TRUE here ends only this helper on failure.
    auto forms = Forms(M(id));
    ASSERT_TRUE(forms);
    // Passes no server handle, unlike PaperOfTheFieldsSizeAndFormName, which hands server_
    // through.
    QVValidateDevMode(M(id).get(), M(id).size, d.dm(), property ? property : &none, nullptr, forms.get(), nullptr);
  }
  // Each case: a private field set to a value, validated, and the value it then has.
  struct FieldCase {
    const char* what;
    // Byte offset of the field inside the private part, which starts QV_PUBLIC_SIZE bytes into the
    // device mode.
    size_t px;
    // Width of the field in bytes, 2 or 4; only the low bytes of `in` are written.
    int bytes;
    long long in, out;
  };
  // Each case starts from the model's default device mode, so a field's repair is seen apart from
  // every other field.
  void RunFieldCases(WORD model, const FieldCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const FieldCase& c = cases[i];
      Devmode d = DefaultDevmode(model);
      BYTE* at = d.bytes.data() + QV_PUBLIC_SIZE + c.px;
      // Copies the first `bytes` bytes of the long long, which on a little-endian host are its low
      // bytes; -100 in 2 bytes is stored as 0xFF9C.
      std::memcpy(at, &c.in, c.bytes);
      Validate(model, d);
      long long got = 0;
      std::memcpy(&got, at, c.bytes);
      // Reading back into a zeroed long long gives the unsigned value; a negative expectation is
      // sign-extended first: 0xFF9C reads as 65436, and (SHORT) makes it -100.
      if (c.bytes == 2 && c.out < 0) got = (SHORT)got;
      if (c.bytes == 4 && c.out < 0) got = (LONG)got;
      EXPECT_EQ(got, c.out) << c.what;
    }
  }
  // One loaded model per id, 1 to 4.
  Model models_[4];
};

// ---- Public fields

TEST_F(QV_SUITE(Test), ResolutionOfTheShippedModels) {
  // Four resolution entries listed twice each: two distinct resolutions.
  const struct {
    SHORT in, out;
  } cases[] = {{300, -3}, {600, -4}, {-1, -3}, {-2, -3}, {-3, -3}, {-4, -4}, {-5, -4}, {-32768, -4},
               {0, -3},   {599, -3}, {601, -4}, {32767, -4}};
  // Every shipped model maps alike: a dpi below 600 (0, 300, 599) becomes -3 and 600 or above
  // becomes -4; -1 and -2 rise to -3, and anything below -4 drops to -4.
  for (WORD id = 1; id <= 4; ++id)
    for (const auto& c : cases) {
      Devmode d = DefaultDevmode(id);
      d.dm()->dmPrintQuality = c.in;
      QVValidateResolution(M(id).get(), M(id).size, d.dm());
      EXPECT_EQ(d.dm()->dmPrintQuality, c.out) << id << ": " << c.in;
    }
  // QVGetResolution reads the code as it stands: -3 gives 300, and -2, which validation would turn
  // into -3, gives -1.
  EXPECT_EQ(QVGetResolution(M(1).get(), M(1).size, DefaultDevmode(1).dm()), 600);
  Devmode d = DefaultDevmode(1);
  d.dm()->dmPrintQuality = -3;
  EXPECT_EQ(QVGetResolution(M(1).get(), M(1).size, d.dm()), 300);
  d.dm()->dmPrintQuality = -2;
  EXPECT_EQ(QVGetResolution(M(1).get(), M(1).size, d.dm()), -1);
}

TEST_F(QV_SUITE(Test), ResolutionWithThreeOrOneDistinctResolutions) {
  std::vector<BYTE> bytes = ModelBytes(1);
  auto* model = (ModelRecord*)bytes.data();
  // Clears bit 6 of byte 77 of the model record; per the note, each list entry then counts as its
  // own resolution.
  bytes[77] &= ~(1 << 6);  // every entry a distinct resolution
  // With three entries, -2 becomes a kept code: -1, 0 and 299 all become -2, 300 gives -3 and 600
  // gives -4; -9 still drops to the lowest code, -4.
  model->resolutions.wCount = 3;
  const struct {
    SHORT in, out;
  } three[] = {{-1, -2}, {-2, -2}, {-3, -3}, {-4, -4}, {600, -4}, {300, -3}, {299, -2}, {0, -2}, {-9, -4}};
  for (const auto& c : three) {
    Devmode d = DefaultDevmode(1);
    d.dm()->dmPrintQuality = c.in;
    QVValidateResolution(model, (DWORD)bytes.size(), d.dm());
    EXPECT_EQ(d.dm()->dmPrintQuality, c.out) << c.in;
  }
  // With a single entry every input, whether a code or a dpi, collapses to -4.
  model->resolutions.wCount = 1;
  for (SHORT q : {-1, -2, -3, 300, 600}) {
    Devmode d = DefaultDevmode(1);
    d.dm()->dmPrintQuality = q;
    QVValidateResolution(model, (DWORD)bytes.size(), d.dm());
    EXPECT_EQ(d.dm()->dmPrintQuality, -4) << q;
  }
}

TEST_F(QV_SUITE(Test), PublicFieldsOutOfRange) {
  const struct {
    const char* what;
    size_t offset;
    SHORT in, out;
  } cases[] = {
      {"copies 0", offsetof(DEVMODEW, dmCopies), 0, 1},
      {"copies -5", offsetof(DEVMODEW, dmCopies), -5, 1},
      {"copies 1000", offsetof(DEVMODEW, dmCopies), 1000, 1},
      {"copies 999", offsetof(DEVMODEW, dmCopies), 999, 999},
      {"scale 49", offsetof(DEVMODEW, dmScale), 49, 100},
      {"scale 50", offsetof(DEVMODEW, dmScale), 50, 50},
      {"scale 200", offsetof(DEVMODEW, dmScale), 200, 200},
      {"scale 201", offsetof(DEVMODEW, dmScale), 201, 100},
      {"orientation 0", offsetof(DEVMODEW, dmOrientation), 0, 1},
      {"orientation 3", offsetof(DEVMODEW, dmOrientation), 3, 1},
      {"orientation 2", offsetof(DEVMODEW, dmOrientation), 2, 2},
      {"tt option 3", offsetof(DEVMODEW, dmTTOption), 3, 1},
      {"duplex 0", offsetof(DEVMODEW, dmDuplex), 0, 1},
      {"duplex 3", offsetof(DEVMODEW, dmDuplex), 3, 3},
      {"duplex 4", offsetof(DEVMODEW, dmDuplex), 4, 1},
      {"collate 1", offsetof(DEVMODEW, dmCollate), 1, 1},
      {"collate 2", offsetof(DEVMODEW, dmCollate), 2, 0},
      {"collate -1", offsetof(DEVMODEW, dmCollate), -1, 0},
      {"source 99", offsetof(DEVMODEW, dmDefaultSource), 99, 1},
      {"source 2", offsetof(DEVMODEW, dmDefaultSource), 2, 1},
      {"source 4", offsetof(DEVMODEW, dmDefaultSource), 4, 4},
      {"source 7", offsetof(DEVMODEW, dmDefaultSource), 7, 7},
  };
  // Each case writes a 2-byte value at the field's DEVMODEW offset and validates model 1. Copies
  // stay within 1..999 and otherwise become 1. Scale stays within 50..200 and otherwise becomes
  // 100. Orientation and duplex fall back to 1, and collate falls back to 0. A source the model
  // cannot use becomes 1. Source 2 falls back too, because no optional source is installed.
  for (const auto& c : cases) {
    Devmode d = DefaultDevmode(1);
    std::memcpy(d.bytes.data() + c.offset, &c.in, 2);
    Validate(1, d);
    SHORT got;
    std::memcpy(&got, d.bytes.data() + c.offset, 2);
    EXPECT_EQ(got, c.out) << c.what;
  }
}

TEST_F(QV_SUITE(Test), SourcesCountTheInstalledOptionalOnes) {
  // Per the note, model 1 lists 4, 1 and 7 as standard sources and 2 as optional.
  const Model& m = M(1);  // standard 4, 1, 7; optional 2
  DeviceProperty none = Property(1), cassette = Property(1);
  // `cassette` counts optional source 2 as installed, and nothing else.
  cassette.wOptSourceCount = 1;
  cassette.awOptSources[0] = 2;
  EXPECT_TRUE(QVSupportSource(m.get(), m.size, 7, &none));  // three standard sources
  EXPECT_TRUE(QVSupportSource(m.get(), m.size, 4, &none));
  EXPECT_FALSE(QVSupportSource(m.get(), m.size, 2, &none));
  EXPECT_TRUE(QVSupportSource(m.get(), m.size, 2, &cassette));
  // Source 3 is in neither list, so an installed cassette does not make it usable.
  EXPECT_FALSE(QVSupportSource(m.get(), m.size, 3, &cassette));
  // With all three standard sources listed, the default source is 7.
  EXPECT_EQ(GetDefaultPaperSource(&none, m.get(), m.size), 7);
  // With two standard sources the automatic source needs an installed optional one.
  std::vector<BYTE> bytes = ModelBytes(1);
  auto* two = (ModelRecord*)bytes.data();
  // Cuts the standard list to its first two entries, 4 and 1, so 7 drops out of the list.
  two->stdSources.wCount = 2;  // 4 and 1
  EXPECT_FALSE(QVSupportSource(two, (DWORD)bytes.size(), 7, &none));
  EXPECT_FALSE(QVSupportSource(two, (DWORD)bytes.size(), 7, &cassette));  // 7 is not among the two
  // Without 7 the default source falls to 1.
  EXPECT_EQ(GetDefaultPaperSource(&none, two, (DWORD)bytes.size()), 1);
  // 7 listed with 4 only: counts when the cassette is installed.
  std::vector<BYTE> b2 = ModelBytes(1);
  auto* m2 = (ModelRecord*)b2.data();
  // Moves the list start past its first entry, per the note source 4, so the two-entry list holds
  // 1 and 7.
  m2->stdSources.wIndex = (WORD)(m2->stdSources.wIndex + 8);  // skip source 4: 1 and 7 remain
  m2->stdSources.wCount = 2;
  // 7 listed without 4 counts only while the optional cassette is installed; the default source
  // follows it, 1 without the cassette and 7 with it.
  EXPECT_FALSE(QVSupportSource(m2, (DWORD)b2.size(), 7, &none));
  EXPECT_TRUE(QVSupportSource(m2, (DWORD)b2.size(), 7, &cassette));
  EXPECT_EQ(GetDefaultPaperSource(&none, m2, (DWORD)b2.size()), 1);
  EXPECT_EQ(GetDefaultPaperSource(&cassette, m2, (DWORD)b2.size()), 7);

  Devmode d = DefaultDevmode(1);
  d.dm()->dmDefaultSource = 2;
  // Whole-mode validation keeps source 2 here, because the property given counts it as installed.
  Validate(1, d, &cassette);
  EXPECT_EQ(d.dm()->dmDefaultSource, 2);
}

// ---- Paper and form name

TEST_F(QV_SUITE(Test), FormNameAndPaperSize) {
  const struct {
    const char* what;
    DWORD fields;
    SHORT paper;
    const char* name;
    SHORT wantPaper;
    const char* wantName;
  } cases[] = {
      {"unknown name", DM_FORMNAME, 13, "No Such Form", 9, "A4 210 x 297 mm"},
      {"known name", DM_FORMNAME, 9, "B5 182 x 257 mm", 13, "B5 182 x 257 mm"},
      {"name without the flag", DM_PAPERSIZE, 13, "No Such Form", 13, "B5 182 x 257 mm"},
      {"unknown paper", DM_PAPERSIZE, 2, "", 9, "A4 210 x 297 mm"},
      {"reduce-only paper", DM_PAPERSIZE, 12, "", 12, "B4 257 x 364 mm"},
      {"user size by name", DM_FORMNAME, 9, "User Defined Size", 256, "User Defined Size"},
      {"empty name", DM_FORMNAME, 13, "", 9, "A4 210 x 297 mm"},
      {"prefix of a name", DM_FORMNAME, 13, "B5", 9, "A4 210 x 297 mm"},
  };
  // With DM_FORMNAME set, the name decides: a whole known name gives its paper (B5 gives 13),
  // while an unknown, empty or prefix-only name falls to paper 9 and A4's name. With only
  // DM_PAPERSIZE set, the size decides and the name is rewritten to match. Unknown paper 2 becomes
  // 9, and reduce-only 12 stays.
  for (const auto& c : cases) {
    Devmode d = DefaultDevmode(1);
    d.dm()->dmFields = c.fields;
    d.dm()->dmPaperSize = c.paper;
    SetText(d.dm()->dmFormName, 32, c.name);
    Validate(1, d);
    EXPECT_EQ(d.dm()->dmPaperSize, c.wantPaper) << c.what;
    EXPECT_EQ(Ascii(d.dm()->dmFormName, 32), c.wantName) << c.what;
  }
  // A name filling the whole field is cut and then unknown.
  Devmode d = DefaultDevmode(1);
  d.dm()->dmFields = DM_FORMNAME;
  d.dm()->dmPaperSize = 13;
  // Fills all 32 WCHARs with no terminator. Validation cuts the name inside the field, so it
  // matches no form and the paper falls to 9.
  for (WCHAR& ch : d.dm()->dmFormName) ch = u'B';
  Validate(1, d);
  EXPECT_EQ(d.dm()->dmPaperSize, 9);
  // The paper's size in 0.1 mm.
  Devmode b = DefaultDevmode(1);
  b.dm()->dmFields = DM_PAPERSIZE;
  b.dm()->dmPaperSize = 8;
  Validate(1, b);
  // Paper 8 takes its form's size in 0.1 mm, 297 x 420 mm.
  EXPECT_EQ(b.dm()->dmPaperWidth, 2970);
  EXPECT_EQ(b.dm()->dmPaperLength, 4200);
}

// The paper printed for what the caller's fields ask, on the wide model, with the forms
// database's own names (those of a model paper's size are folded into that paper).
TEST_F(QV_SUITE(Test), PaperOfTheFieldsSizeAndFormName) {
  const DWORD both = DM_PAPERSIZE | DM_FORMNAME;
  const struct {
    DWORD fields;
    SHORT paper;
    const char* name;
    SHORT want;
  } cases[] = {
      {both, 8, "A4 210 x 297 mm", 8},     // a listed size wins over a known name
      {both, 8, "No Such Form", 8},        // and over an unknown one
      {both, 8, "Letter", 8},              //
      {both, 2, "Letter", 1},              // an unlisted size: the name
      {both, 2, "No Such Form", 9},        // neither: the default paper
      {DM_FORMNAME, 9, "A3", 8},           // the spooler's forms folded into model papers
      {DM_FORMNAME, 9, "Letter", 1},       //
      {DM_FORMNAME, 9, "Legal", 5},        //
      {DM_FORMNAME, 9, "B5 (JIS)", 13},    //
      {DM_FORMNAME, 9, "Executive", 7},    //
      {DM_FORMNAME, 9, "LT", 1},           // by its list name too
      {DM_FORMNAME, 8, "No Such Form", 9}, // an unknown name alone: the default paper
      {DM_PAPERSIZE, 8, "Letter", 8},      // a name without its flag is not read
      {0, 8, "", 8},                       // no flag: a listed size stays
  };
  // One form list serves every case, and server_ is handed to validation here. The cases show that
  // with both flags a listed size wins and the name is read only for an unlisted size. A name or
  // list name of the spooler's forms is folded into the model paper of the same size.
  auto forms = Forms(M(3));
  ASSERT_TRUE(forms);
  DeviceProperty none = Property(3);
  for (const auto& c : cases) {
    Devmode d = DefaultDevmode(3);
    d.dm()->dmFields = c.fields;
    d.dm()->dmPaperSize = c.paper;
    SetText(d.dm()->dmFormName, 32, c.name);
    QVValidateDevMode(M(3).get(), M(3).size, d.dm(), &none, server_, forms.get(), nullptr);
    EXPECT_EQ(d.dm()->dmPaperSize, c.want) << c.fields << " " << c.paper << " " << c.name;
  }
}

TEST_F(QV_SUITE(Test), AFormIsFoundAgainByItsNameWhenTheFormsChange) {
  // Spooler form sizes are given in thousandths of a millimetre; 200000 x 260000 comes back below
  // as 2000 x 2600 in 0.1 mm.
  ASSERT_TRUE(AddForm(server_, u"Alpha", 200000, 250000));
  ASSERT_TRUE(AddForm(server_, u"Beta", 200000, 260000));
  ASSERT_TRUE(AddForm(server_, u"Gamma", 200000, 270000));
  auto before = Forms(M(1));
  WORD beta = QVGetFormId(before.get(), u"Beta");
  // Forms added on the server take ids above QV_FORM_SPOOLER.
  ASSERT_GT(beta, QV_FORM_SPOOLER);
  Devmode d = DefaultDevmode(1);
  // The device mode stores Beta's id together with its name before the forms change.
  d.dm()->dmPaperSize = (SHORT)beta;
  SetText(d.dm()->dmFormName, 32, "Beta");
  // Deleting a form added earlier shifts the ids of those after it, so Beta's old id now belongs
  // to Gamma.
  ASSERT_TRUE(DeleteFormW(server_, W(u"Alpha")));
  auto after = Forms(M(1));
  WORD betaNow = QVGetFormId(after.get(), u"Beta");
  ASSERT_NE(betaNow, beta);
  EXPECT_EQ(QVGetFormId(after.get(), u"Gamma"), beta);  // the stale id is another form now
  DeviceProperty none = Property(1);
  // Validation finds Beta again through the name and corrects the paper id and size, rather than
  // trusting the stale id that now points at Gamma.
  QVValidateDevMode(M(1).get(), M(1).size, d.dm(), &none, nullptr, after.get(), nullptr);
  EXPECT_EQ((WORD)d.dm()->dmPaperSize, betaNow);
  EXPECT_EQ(Ascii(d.dm()->dmFormName, 32), "Beta");
  EXPECT_EQ(d.dm()->dmPaperWidth, 2000);
  EXPECT_EQ(d.dm()->dmPaperLength, 2600);
}

TEST_F(QV_SUITE(Test), UserDefinedSizeWithinTheModelsLimits) {
  // Model 1: 1800 x 3000 to 5100 x 8400 dots at 600 dpi.
  const struct {
    DWORD unit;
    WORD w, l, wantW, wantL;
    DWORD wantUnit;
  } cases[] = {
      {1, 100, 100, 762, 1270, 1},       {0, 100, 100, 300, 500, 0},      {1, 65535, 65535, 2159, 3556, 1},
      {0, 65535, 65535, 850, 1400, 0},   {1, 1000, 2000, 1000, 2000, 1},  {7, 100, 100, 762, 1270, 1},
      {1, 761, 3557, 762, 3556, 1},      {0, 301, 1399, 301, 1399, 0},
  };
  // Per the note, model 1 limits are 1800 x 3000 to 5100 x 8400 dots at 600 dpi. In unit 1 that is
  // 762 x 1270 to 2159 x 3556; in unit 0 it is 300 x 500 to 850 x 1400, the scale that
  // ExpectValidDevmode's factor 100 gives. Each side is clamped on its own, and an unknown unit
  // (7) becomes 1 before clamping.
  for (const auto& c : cases) {
    Devmode d = DefaultDevmode(1);
    PrivateDevmode* p = d.priv();
    p->dwUserSizeUnit = c.unit;
    p->wUserWidth = c.w;
    p->wUserLength = c.l;
    d.dm()->dmPaperSize = QV_FORM_USER;
    d.dm()->dmFields = DM_PAPERSIZE;
    // A fresh list per case: validation writes the user size into the list's user entry, checked
    // below.
    auto forms = Forms(M(1));
    DeviceProperty none = Property(1);
    QVValidateDevMode(M(1).get(), M(1).size, d.dm(), &none, nullptr, forms.get(), nullptr);
    EXPECT_EQ(+p->dwUserSizeUnit, c.wantUnit);
    EXPECT_EQ(p->wUserWidth, c.wantW) << c.unit << ": " << c.w;
    EXPECT_EQ(p->wUserLength, c.wantL) << c.unit << ": " << c.l;
    // The list's user-defined size takes it, in 0.1 mm.
    const FormEntry* u = QVFindForm(forms.get(), QV_FORM_USER);
    // In unit 1 the sizes are already the list's 0.1 mm; in unit 0 the expected list values go
    // through Convertmminch.
    LONG w = c.wantUnit ? c.wantW : Convertmminch(c.wantW, 0), l = c.wantUnit ? c.wantL : Convertmminch(c.wantL, 0);
    EXPECT_EQ(+u->lWidth, w);
    EXPECT_EQ(+u->lLength, l);
    // The user entry's area is inset by 50 on the left, right and bottom.
    EXPECT_EQ(+u->lLeft, 50);
    EXPECT_EQ(+u->lRight, w - 50);
    EXPECT_EQ(+u->lBottom, l - 50);
    EXPECT_EQ(d.dm()->dmPaperWidth, w);
    EXPECT_EQ(d.dm()->dmPaperLength, l);
  }
}

// ---- Zoom

TEST_F(QV_SUITE(Test), Zoom) {
  // A case sets the zoom flag (0x100 in the graphics flags) and the custom-ratio flag (8 in the
  // layout flags). It also sets the output paper, the printed paper and both ratios.
  const struct {
    const char* what;
    BOOL on, custom;
    WORD output;
    SHORT paper;
    LONG x, y;
    BOOL wantOn;
    WORD wantOutput;
    LONG wantX, wantY;
  } cases[] = {
      {"reduce-only output loses the zoom", TRUE, FALSE, 12, 9, 80, 80, FALSE, 9, 100, 100},
      {"off: the fitting ratio of the default paper", FALSE, TRUE, 8, 11, 150, 150, FALSE, 9, 141, 141},
      // A paper printable only reduced (A3, B4 on model 1) is reduced onto the default paper.
      {"off: a reduce-only paper is reduced", FALSE, FALSE, 9, 8, 150, 150, TRUE, 9, 70, 70},
      {"off: reduced, the custom ratios dropped", FALSE, TRUE, 11, 12, 150, 150, TRUE, 9, 81, 81},
      {"reduce-only output and paper", TRUE, FALSE, 12, 8, 80, 80, TRUE, 9, 70, 70},
      {"custom mean below 50", TRUE, TRUE, 11, 9, 40, 50, TRUE, 11, 50, 50},
      {"custom in range stays", TRUE, TRUE, 11, 9, 150, 190, TRUE, 11, 150, 190},
      {"custom mean above 200", TRUE, TRUE, 11, 9, 300, 250, TRUE, 11, 200, 200},
      {"custom kept apart when the mean is in range", TRUE, TRUE, 11, 9, 40, 120, TRUE, 11, 40, 120},
      {"custom kept, a negative one at 1", TRUE, TRUE, 11, 9, 300, -100, TRUE, 11, 300, 1},
      {"custom at 1 before the mean", TRUE, TRUE, 11, 9, 1000, -900, TRUE, 11, 200, 200},
      {"custom sum beyond 32 bits", TRUE, TRUE, 11, 9, 0x7FFFFFFF, 0x7FFFFFFF, TRUE, 11, 200, 200},
      {"fit A4 from A5", TRUE, FALSE, 9, 11, 77, 77, TRUE, 9, 141, 141},
      {"fit LT from A4", TRUE, FALSE, 1, 9, 77, 77, TRUE, 1, 94, 94},
      {"fit A5 from A4", TRUE, FALSE, 11, 9, 77, 77, TRUE, 11, 70, 70},
      {"unknown output paper", TRUE, FALSE, 2, 9, 77, 77, FALSE, 9, 100, 100},
      {"user size output", TRUE, FALSE, 256, 9, 77, 77, TRUE, 256, 100, 100},
  };
  // Fitting ratios follow from the two papers: A5 to A4 gives 141, A4 to Letter 94, A4 to A5 70.
  // For custom ratios a negative one becomes 1 first. When the mean falls outside 50..200 both
  // ratios take the clamped mean: 1000 and -900 become 1000 and 1, whose mean 500 clamps to 200.
  // 40 and 120 have mean 80 and stay apart.
  for (const auto& c : cases) {
    Devmode d = DefaultDevmode(1);
    PrivateDevmode* p = d.priv();
    d.dm()->dmFields = DM_PAPERSIZE;
    d.dm()->dmPaperSize = c.paper;
    // Sets or clears only the zoom bit, keeping the default's other graphics flags.
    p->wGraphicsFlags = (WORD)((p->wGraphicsFlags & ~0x100) | (c.on ? 0x100 : 0));
    p->wLayoutFlags = (WORD)((p->wLayoutFlags & ~8) | (c.custom ? 8 : 0));
    p->wZoomPaper = c.output;
    p->lZoomX = c.x;
    p->lZoomY = c.y;
    // A stale output name; validation must rewrite it from the output form whatever the case.
    SetText(p->szZoomPaper, 33, "stale");
    Validate(1, d);
    EXPECT_EQ((p->wGraphicsFlags & 0x100) != 0, c.wantOn) << c.what;
    EXPECT_EQ(p->wZoomPaper, c.wantOutput) << c.what;
    EXPECT_EQ(+p->lZoomX, c.wantX) << c.what;
    EXPECT_EQ(+p->lZoomY, c.wantY) << c.what;
    WCHAR name[32];
    // The expected name comes from a fresh list of model 1, so the 33-WCHAR field must hold that
    // form's name.
    ASSERT_TRUE(QVGetFormName(c.wantOutput, Forms(M(1)).get(), name));
    EXPECT_EQ(Ascii(p->szZoomPaper, 33), Ascii(name)) << c.what;
    // With zoom off the custom-ratio flag is always cleared as well.
    if (!c.wantOn) {
      EXPECT_EQ(p->wLayoutFlags & 8, 0) << c.what;
    }
  }
}

// ---- Private fields

TEST_F(QV_SUITE(Test), OffsetsEachKeepTheirOwnRange) {
  // Model 3: both offsets -150 to 150.
  const struct {
    SHORT top, left, wantTop, wantLeft;
  } cases[] = {{151, 150, 0, 150}, {-150, -151, -150, 0}, {150, -150, 150, -150}, {-32768, 32767, 0, 0}};
  // Per the note, both offsets of model 3 range over -150..150; only the offset outside its range
  // resets to 0, and the other keeps its value.
  for (const auto& c : cases) {
    Devmode d = DefaultDevmode(3);
    d.priv()->sTopOffset = c.top;
    d.priv()->sLeftOffset = c.left;
    Validate(3, d);
    EXPECT_EQ(d.priv()->sTopOffset, c.wantTop) << c.top << "," << c.left;
    EXPECT_EQ(d.priv()->sLeftOffset, c.wantLeft) << c.top << "," << c.left;
  }
}

TEST_F(QV_SUITE(Test), PrivateFieldsIntoTheirSets) {
  // Offsets are into the private part, and each case runs on model 1. Most out-of-set values fall
  // to a fixed default (density 3, smoothness 2, function level 3). Flag words lose the bits the
  // model does not allow: 0xFFFF panel flags keep the model mask without bits 3 and 4. Red gamma
  // 2499 goes to 10000, while blue gamma 65000 stays.
  const FieldCase cases[] = {
      {"graphics flags: Mincho quick print needs 76.2", 0, 2, 0x00C5, 0x00C1},
      {"graphics flags: undocumented bits", 0, 2, 0xFFFF, 0x0BE3},
      {"layout flags: undocumented bits", 2, 2, 0xFFF7, 0x0011},
      {"unit 2", 4, 4, 2, 1},
      {"panel flags: model mask, bits 3 and 4", 12, 2, 0xFFFF, 0x7F & ~0x18},
      {"paper kind 4", 18, 2, 4, 4},
      {"paper kind 2", 18, 2, 2, 0},
      {"density 0", 20, 2, 0, 3},
      {"density 6", 20, 2, 6, 3},
      {"density 5", 20, 2, 5, 5},
      {"TrueType handling 1", 22, 2, 1, 0},
      {"TrueType handling 2", 22, 2, 2, 2},
      {"colour size", 24, 2, 0, 24},
      {"colour flags", 26, 2, 0xFF, 3},
      {"illuminant 9", 28, 2, 9, 0},
      {"red gamma 2499", 30, 2, 2499, 10000},
      {"blue gamma 65000", 34, 2, 65000, 65000},
      {"reference black 4001", 36, 2, 4001, 0},
      {"reference white 5999", 38, 2, 5999, 10000},
      {"contrast 101", 40, 2, 101, 0},
      {"brightness -100", 42, 2, -100, -100},
      {"tint -101", 46, 2, -101, 0},
      {"smoothness 0", 48, 2, 0, 2},
      {"smoothness 5", 48, 2, 5, 2},
      {"darkness 6", 50, 2, 6, 3},
      {"overlay on 2", 128, 4, 2, 0},
      {"overlay on 1", 128, 4, 1, 1},
      {"overlay mode 3", 136, 2, 3, 1},
      {"overlay mode 2", 136, 2, 2, 2},
      {"function level 0", 140, 2, 0, 3},
      {"function level 4", 140, 2, 4, 3},
      {"function level 2", 140, 2, 2, 2},
      {"search result 0", 410, 2, 0, 1},
      {"search result 4", 410, 2, 4, 2},
      {"search result bits 8-15", 412, 2, 256, 0},
      {"watermark flags 0x400", 416, 2, 0x400, 0},
      {"watermark flags 0x300", 416, 2, 0x300, 0x300},
      {"zoom placement 2", 1032, 2, 2, 0},
      {"check answer 2", 1034, 2, 2, 0},
      {"collate 2", 1060, 2, 2, 0},
      {"feed flags", 1062, 2, 0xFF, 3},
      {"paper type 5 without a list", 1064, 2, 5, 1},
      {"path method 3", 1066, 2, 3, 1},
      {"path method 2", 1066, 2, 2, 2},
      {"offset stacking 2", 1072, 4, 2, 0},
  };
  // Model 1 lists no paper type 5, so type 5 falls back to 1.
  RunFieldCases(1, cases, std::size(cases));
  // Model 4's lists differ: paper type 5 is kept and 4 is not, paper kind 4 is not listed, and
  // flags 0x02C1 pass through unchanged.
  const FieldCase model4[] = {
      {"paper type 5 listed", 1064, 2, 5, 5},
      {"paper type 4 not listed", 1064, 2, 4, 1},
      {"paper kind 4 not listed", 18, 2, 4, 0},
      {"printer halftoning stays", 0, 2, 0x02C1, 0x02C1},
  };
  RunFieldCases(4, model4, std::size(model4));
}

TEST_F(QV_SUITE(Test), GraphicsFlagsFollowTheModelsCapabilities) {
  std::vector<BYTE> bytes = ModelBytes(1);
  auto* model = (ModelRecord*)bytes.data();
  // Lowering these three capabilities removes bits 0x00E5 from the graphics flags: 0x0BE7 becomes
  // 0x0B02.
  model->wCompressCap = 2;
  model->wHalftoneCap = 0;
  model->wTTCacheClass = 0;
  Devmode d = DefaultDevmode(1);
  d.priv()->wGraphicsFlags = 0x0BE7;
  // The form list is built from the altered record, so validation and the list agree on the model.
  auto forms = Forms(model, (DWORD)bytes.size());
  DeviceProperty none = Property(1);
  QVValidateDevMode(model, (DWORD)bytes.size(), d.dm(), &none, nullptr, forms.get(), nullptr);
  EXPECT_EQ(d.priv()->wGraphicsFlags, 0x0BE7 & ~0x00E5);  // zoom stays on: its output A4 is printable
}

TEST_F(QV_SUITE(Test), Watermark) {
  // Watermark fields lie at 418 plus their offset inside the stamp block. Density over 100 becomes
  // 20, and an angle outside -180..180 becomes 25. Size outside 0..100 becomes 50, offsets outside
  // -50..50 become 0, and a colour above 0xFFFFFF becomes 0.
  const FieldCase cases[] = {
      {"density 150", 418 + 274, 2, 150, 20},  {"density 100", 418 + 274, 2, 100, 100},
      {"angle -200", 418 + 276, 2, -200, 25},  {"angle -180", 418 + 276, 2, -180, -180},
      {"angle 181", 418 + 276, 2, 181, 25},    {"kind 2", 418 + 2, 2, 2, 1},
      {"kind 0", 418 + 2, 2, 0, 0},            {"flags 4", 418 + 4, 2, 4, 1},
      {"flags 3", 418 + 4, 2, 3, 3},           {"font 0", 418 + 266, 2, 0, 17},
      {"style", 418 + 268, 2, 0xFF, 3},        {"colour", 418 + 270, 4, 0x1000000, 0},
      {"colour max", 418 + 270, 4, 0xFFFFFF, 0xFFFFFF}, {"position 5", 418 + 278, 2, 5, 0},
      {"size -1", 418 + 280, 2, -1, 50},       {"size 101", 418 + 280, 2, 101, 50},
      {"offset x 51", 418 + 282, 2, 51, 0},    {"offset y -51", 418 + 284, 2, -51, 0},
      {"offset y -50", 418 + 284, 2, -50, -50},
  };
  RunFieldCases(1, cases, std::size(cases));
  Devmode d = DefaultDevmode(1);
  // An empty watermark text is replaced by "Confidential".
  std::memset(d.priv()->stamp.szText, 0, sizeof d.priv()->stamp.szText);
  Validate(1, d);
  EXPECT_STREQ(d.priv()->stamp.szText, "Confidential");
  // A corner's angle is 0, as the Watermark dialog shows it and the print turns it; the centre
  // keeps its angle.
  for (WORD position = 0; position <= 5; ++position) {
    Devmode c = DefaultDevmode(1);
    c.priv()->stamp.wPosition = position;
    c.priv()->stamp.sAngle = 45;
    Validate(1, c);
    EXPECT_EQ(c.priv()->stamp.sAngle, position == 0 || position == 5 ? 45 : 0) << position;
  }
}

TEST_F(QV_SUITE(Test), OutputTrayAndCopiesOfTheMultibinUnit) {
  // Model 2 lists standard tray 1 and optional tray 2.
  const struct {
    WORD model, tray, optTrays, want;
  } cases[] = {{2, 2, 0, 1}, {2, 2, 1, 2}, {2, 9, 0, 1}, {2, 1, 0, 1}, {2, 9, 1, 1},
               {1, 9, 0, 1}, {1, 4, 0, 1}, {1, 2, 1, 1}};  // model 1 lists no trays: the default
  // Per the note, model 2 lists standard tray 1 and optional tray 2. Tray 2 stays only while one
  // optional tray is installed, and any other tray falls back to 1. Model 1 lists no trays, so
  // every tray becomes 1.
  for (const auto& c : cases) {
    Devmode d = DefaultDevmode(c.model);
    d.priv()->wOutputTray = c.tray;
    DeviceProperty p = Property(c.model);
    p.wOptTrayCount = c.optTrays;
    p.awOptTrays[0] = 2;
    Validate(c.model, d, &p);
    EXPECT_EQ(d.priv()->wOutputTray, c.want) << c.model << "/" << c.tray << "/" << c.optTrays;
  }
  // A multibin list {unit 5: 3, 10} and the standard trays {1, 4} appended to model 1's word area.
  std::vector<BYTE> bytes = ModelBytes(1);
  // The appended words start at the current end; list indexes count 2-byte words from
  // QV_MODEL_WORDS_OFFSET.
  auto index = (WORD)((bytes.size() - QV_MODEL_WORDS_OFFSET) / 2);
  // Three words for the multibin list (unit 5, then 3 and 10), then the tray list at index + 3,
  // two words per entry: {1, 0} and {4, 0}.
  const WORD entry[7] = {5, 3, 10, 1, 0, 4, 0};
  bytes.insert(bytes.end(), (const BYTE*)entry, (const BYTE*)entry + sizeof entry);
  auto* model = (ModelRecord*)bytes.data();
  // Each list reference is {count, word index}.
  model->multibinUnits = {1, index};
  model->stdTrays = {2, (WORD)(index + 3)};
  DeviceProperty unit = Property(1), none = Property(1);
  unit.wOptUnitCount = 1;
  unit.awOptUnits[0] = 5;
  // With unit 5 installed the last argument selects 3 or 10; without the unit the status is 0.
  EXPECT_EQ(QVGetMultibinStatus(model, (DWORD)bytes.size(), &unit, 1), 3);
  EXPECT_EQ(QVGetMultibinStatus(model, (DWORD)bytes.size(), &unit, 0), 10);
  EXPECT_EQ(QVGetMultibinStatus(model, (DWORD)bytes.size(), &none, 0), 0);
  const struct {
    const DeviceProperty* property;
    WORD tray;
    SHORT copies, want;
  } copies[] = {{&unit, 4, 50, 10}, {&unit, 4, 5, 5}, {&unit, 1, 50, 50}, {&none, 4, 50, 50}, {&none, 4, 1, 1}};
  // With the unit installed, tray 4 caps copies at 10, so 50 becomes 10 and 5 stays. Tray 1 is not
  // capped, and without the unit nothing is capped.
  for (const auto& c : copies) {
    Devmode d = DefaultDevmode(1);
    d.priv()->wOutputTray = c.tray;
    d.dm()->dmCopies = c.copies;
    QVValidateOutputTray(model, (DWORD)bytes.size(), d.dm(), c.property);
    EXPECT_EQ(d.dm()->dmCopies, c.want) << c.tray << "/" << c.copies;
  }
}

TEST_F(QV_SUITE(Test), DuplexUnitAndBlockFlags) {
  DeviceProperty unit = Property(1), none = Property(1);
  // Option bit 1 of the property counts the duplex unit as installed.
  unit.wOptions = 1;
  Devmode d = DefaultDevmode(1);
  d.priv()->duplex.wFlags = 0xFFFF;
  // With the unit installed, validation sets DM_DUPLEX again even though the caller cleared it.
  d.dm()->dmFields &= ~(DWORD)DM_DUPLEX;
  Validate(1, d, &unit);
  EXPECT_TRUE(d.dm()->dmFields & DM_DUPLEX);
  // 0xFFFF keeps only the low four bits. Without the unit DM_DUPLEX is cleared, and bit 4 goes
  // too, giving 0x000B.
  EXPECT_EQ(d.priv()->duplex.wFlags, 0x000F);
  Validate(1, d, &none);
  EXPECT_FALSE(d.dm()->dmFields & DM_DUPLEX);
  EXPECT_EQ(d.priv()->duplex.wFlags, 0x000B);
  // Without 76.6 the form-overlay bit goes, without 76.4 and 76.7 the overlay option.
  std::vector<BYTE> bytes = ModelBytes(1);
  // Per the note, clears bits 4, 6 and 7 of byte 76 of the model record.
  bytes[76] &= ~((1 << 4) | (1 << 6) | (1 << 7));
  auto* model = (const ModelRecord*)bytes.data();
  d.priv()->duplex.wFlags = 0x0007;
  // QVLocValidateDevMode is called without a form list; flags 0x0007 lose bits 1 and 2 and keep 4.
  QVLocValidateDevMode(model, (DWORD)bytes.size(), d.dm(), &unit, nullptr, nullptr);
  EXPECT_EQ(d.priv()->duplex.wFlags, 0x0004);
}

TEST_F(QV_SUITE(Test), LayoutBlock) {
  const struct {
    const char* what;
    SHORT orientation;
    WORD flags, kind, order, direction;
    WORD wantKind, wantOrder, wantDirection;
  } cases[] = {
      {"landscape two-up: order 6", 2, 8, 1, 4, 2, 1, 6, 2},
      {"landscape two-up order 5", 2, 8, 1, 5, 1, 1, 6, 2},
      {"portrait two-up keeps 5", 1, 8, 1, 5, 1, 1, 5, 1},
      {"portrait two-up 6 becomes 4", 1, 8, 1, 6, 2, 1, 4, 1},
      {"portrait two-up order out of set", 1, 8, 1, 9, 1, 1, 4, 1},
      {"booklet portrait direction 3", 1, 8, 2, 4, 3, 2, 4, 1},
      {"booklet portrait direction 0", 1, 8, 2, 4, 0, 2, 4, 0},
      {"booklet landscape direction 1", 2, 8, 2, 6, 1, 2, 6, 2},
      {"booklet landscape direction 3", 2, 8, 2, 6, 3, 2, 6, 3},
      {"booklet landscape direction 9", 2, 8, 2, 6, 9, 2, 6, 2},
      {"four-up landscape", 2, 8, 3, 2, 1, 3, 2, 2},
      {"four-up order out of set", 1, 8, 3, 7, 2, 3, 0, 1},
      {"layout off", 2, 0, 3, 2, 1, 1, 6, 2},
      {"kind out of set", 1, 8, 4, 2, 2, 1, 4, 1},
  };
  // The order and direction sets depend on the kind and the orientation. Two-up keeps order 4 or 5
  // in portrait and takes 6 in landscape. Booklet keeps direction 0 or 1 in portrait and 2 or 3 in
  // landscape. An out-of-set direction becomes 1 in portrait and 2 in landscape. An unknown kind
  // becomes 1, and the flags word itself is not changed here.
  for (const auto& c : cases) {
    Devmode d = DefaultDevmode(1);
    d.dm()->dmOrientation = c.orientation;
    DuplexLayoutBlock& b = d.priv()->duplex;
    b.wFlags = c.flags;
    b.wKind = c.kind;
    b.wOrder = c.order;
    b.wDirection = c.direction;
    Validate(1, d);
    EXPECT_EQ(b.wKind, c.wantKind) << c.what;
    EXPECT_EQ(b.wOrder, c.wantOrder) << c.what;
    EXPECT_EQ(b.wDirection, c.wantDirection) << c.what;
    EXPECT_EQ(b.wFlags, c.flags) << c.what;
  }
  // Zoom clears the layout; the other words return to their sets.
  Devmode d = DefaultDevmode(1);
  DuplexLayoutBlock& b = d.priv()->duplex;
  d.priv()->wGraphicsFlags |= 0x100;
  d.dm()->dmOrientation = 2;
  b.wFlags = 8;
  b.wBinding = 3;
  b.sFrontMargin = 991;
  b.sBackMargin = -1;
  b.dwStartPage = 2;
  b.dwRotate = 7;
  b.wReserved = 5;
  Validate(1, d);
  EXPECT_EQ(b.wFlags, 0);
  EXPECT_EQ(b.wBinding, 1);
  EXPECT_EQ(b.sFrontMargin, 0);
  EXPECT_EQ(b.sBackMargin, 0);
  EXPECT_EQ(+b.dwStartPage, 0u);
  EXPECT_EQ(+b.dwRotate, 0u);
  EXPECT_EQ(b.wReserved, 0);
}

// ---- Texts and paths

TEST_F(QV_SUITE(Test), EveryTextEndsInsideItsField) {
  // Every text field is filled to its last character, with no terminator.
  Devmode d = DefaultDevmode(1);
  PrivateDevmode* p = d.priv();
  for (WCHAR& c : d.dm()->dmDeviceName) c = u'D';
  for (WCHAR& c : p->szZoomPaper) c = u'Z';
  for (WCHAR& c : p->szModelName) c = u'M';
  std::memset(p->stamp.szText, 'T', sizeof p->stamp.szText);
  std::memset(p->szUiDll, 'U', sizeof p->szUiDll);
  std::memset(p->szOverlayPath, 'O', sizeof p->szOverlayPath);
  std::memset(p->szStampBitmap, 'B', sizeof p->szStampBitmap);
  Validate(1, d);
  // Wide texts are cut by putting 0 in their last element, keeping the character before it.
  EXPECT_EQ(d.dm()->dmDeviceName[31], 0);
  EXPECT_EQ(d.dm()->dmDeviceName[30], u'D');
  EXPECT_EQ(d.dm()->dmFormName[31], 0);
  // The zoom paper name is not cut but rewritten from the output form.
  EXPECT_EQ(Ascii(p->szZoomPaper, 33), "A4 210 x 297 mm");
  EXPECT_EQ(p->szModelName[31], 0);
  EXPECT_EQ(p->szModelName[30], u'M');
  EXPECT_EQ(p->stamp.szText[259], 0);
  EXPECT_EQ(p->stamp.szText[258], 'T');
  EXPECT_EQ(p->szUiDll[31], 0);
  // The two paths are not cut but cleared.
  EXPECT_EQ(p->szOverlayPath[0], 0);  // an unterminated path is cleared
  EXPECT_EQ(p->szStampBitmap[0], 0);
}

TEST_F(QV_SUITE(Test), PathsOfThePrivatePart) {
  const struct {
    const char* path;
    BOOL overlay, bitmap;
  } cases[] = {
      {"C:\\forms\\invoice.qfc", TRUE, FALSE},
      {"c:\\forms\\INVOICE.QFP", TRUE, FALSE},
      {"D:\\x.QCM", TRUE, FALSE},
      {"C:\\pictures\\logo.bmp", FALSE, TRUE},
      {"\\\\server\\share\\logo.BMP", FALSE, TRUE},
      {"\\\\server\\share\\form.qfc", TRUE, FALSE},
      {"\\\\.\\C:\\logo.bmp", FALSE, FALSE},
      {"\\\\?\\C:\\logo.bmp", FALSE, FALSE},
      {"\\\\?\\UNC\\server\\share\\logo.bmp", FALSE, FALSE},
      {"\\??\\C:\\logo.bmp", FALSE, FALSE},
      {"\\\\server\\logo.bmp", FALSE, FALSE},     // a share, no file
      {"\\\\server\\share\\", FALSE, FALSE},
      {"\\\\server\\\\logo.bmp", FALSE, FALSE},
      {"\\\\\\share\\logo.bmp", FALSE, FALSE},
      {"logo.bmp", FALSE, FALSE},
      {"forms\\invoice.qfc", FALSE, FALSE},
      {"\\forms\\invoice.qfc", FALSE, FALSE},
      {"C:logo.bmp", FALSE, FALSE},
      {"C:/pictures/logo.bmp", FALSE, FALSE},
      {"1:\\logo.bmp", FALSE, FALSE},
      {"C:\\logo.bmp:stream", FALSE, FALSE},
      {"C:\\logo:x.bmp", FALSE, FALSE},
      {"C:\\lo*go.bmp", FALSE, FALSE},
      {"C:\\logo\x01.bmp", FALSE, FALSE},
      {"C:\\logo.bmp.exe", FALSE, FALSE},
      {"C:\\logo.bmp ", FALSE, FALSE},
      {"C:\\logo.gif", FALSE, FALSE},
      {"C:\\invoice.qfx", FALSE, FALSE},
      {"C:\\.bmp", FALSE, TRUE},
      {"C:\\", FALSE, FALSE},
      {"", TRUE, TRUE},
  };
  // The same text goes into both path fields. A path is kept only if it is absolute, on a drive
  // letter or as \\server\share\file, with an allowed extension: .qfc, .qfp or .qcm for the
  // overlay and .bmp for the bitmap, in any case. Anything else clears the field. An empty path
  // stays empty in both, and "C:\.bmp" counts as a file.
  for (const auto& c : cases) {
    Devmode d = DefaultDevmode(1);
    PrivateDevmode* p = d.priv();
    SetText(p->szOverlayPath, sizeof p->szOverlayPath, c.path);
    SetText(p->szStampBitmap, sizeof p->szStampBitmap, c.path);
    Validate(1, d);
    EXPECT_EQ(std::string(p->szOverlayPath), c.overlay ? c.path : "") << c.path;
    EXPECT_EQ(std::string(p->szStampBitmap), c.bitmap ? c.path : "") << c.path;
  }
  // A path that fills its field exactly, then its terminator in the last byte.
  Devmode d = DefaultDevmode(1);
  PrivateDevmode* p = d.priv();
  // 3 + (size - 8) + 4 characters plus the terminator fill the field exactly.
  std::string longest = "C:\\" + std::string(sizeof p->szStampBitmap - 8, 'a') + ".bmp";
  ASSERT_EQ(longest.size() + 1, sizeof p->szStampBitmap);
  std::memcpy(p->szStampBitmap, longest.c_str(), longest.size() + 1);
  Validate(1, d);
  EXPECT_EQ(std::string(p->szStampBitmap), longest);
  // Bytes after the terminator are cleared.
  SetText(p->szOverlayPath, sizeof p->szOverlayPath, "C:\\a.qfc");
  // A stray byte after the terminator; validation zeroes the rest of the field without changing
  // the path.
  p->szOverlayPath[100] = 'x';
  Validate(1, d);
  EXPECT_EQ(p->szOverlayPath[100], 0);
  EXPECT_EQ(std::string(p->szOverlayPath), "C:\\a.qfc");
}

// ---- Any device mode

// Checks that a validated device mode lies within the documented sets for the model.
void ExpectValidDevmode(const ModelRecord* m, DWORD size, const FormBase* forms, const DeviceProperty& prop,
                        DEVMODEW* dm) {
  // Checks only what every validated mode must satisfy for this model, form list and property,
  // whatever the input was.
  PrivateDevmode* p = QVPrivate(dm);
  // True when a 0 element occurs within the first n elements.
  auto terminated = [](const auto* field, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!field[i]) return true;
    return false;
  };
  EXPECT_TRUE(QVSupportSource(m, size, (WORD)dm->dmDefaultSource, &prop));
  EXPECT_EQ(dm->dmTTOption, DMTT_BITMAP);
  EXPECT_TRUE(dm->dmOrientation == 1 || dm->dmOrientation == 2);
  EXPECT_TRUE(dm->dmPrintQuality == -4 || dm->dmPrintQuality == -3) << dm->dmPrintQuality;
  EXPECT_GE(dm->dmCopies, 1);
  EXPECT_LE(dm->dmCopies, m->wMaxCopies);
  EXPECT_GE(dm->dmScale, 50);
  EXPECT_LE(dm->dmScale, 200);
  EXPECT_GE(dm->dmDuplex, 1);
  EXPECT_LE(dm->dmDuplex, 3);
  EXPECT_TRUE(dm->dmCollate == 0 || dm->dmCollate == 1);
  EXPECT_TRUE(terminated(dm->dmDeviceName, 32));
  const FormEntry* form = QVFindForm(forms, (WORD)dm->dmPaperSize);
  ASSERT_NE(form, nullptr) << dm->dmPaperSize;
  // 64 bytes are the 32 WCHARs of the name: the form name must match the paper's entry exactly.
  EXPECT_EQ(std::memcmp(form->szName, dm->dmFormName, 64), 0);
  EXPECT_EQ(dm->dmPaperWidth, +form->lWidth);
  EXPECT_EQ(dm->dmPaperLength, +form->lLength);
  // DM_DUPLEX follows option bit 1 of the property and nothing else.
  EXPECT_EQ((dm->dmFields & DM_DUPLEX) != 0, (prop.wOptions & 1) != 0);

  EXPECT_EQ(p->wGraphicsFlags & ~0x0BE7, 0);
  EXPECT_EQ(p->wGraphicsFlags & 4, 0);
  EXPECT_EQ(p->wLayoutFlags & ~0x19, 0);
  EXPECT_LE(+p->dwUserSizeUnit, 1u);
  // Converts dot limits into the user-size unit, rounded: 1800 dots at 600 dpi gives (1800 * 254 +
  // 300) / 600 = 762 in unit 1 and 300 in unit 0.
  LONG k = p->dwUserSizeUnit ? 254 : 100;
  EXPECT_GE(p->wUserWidth, (m->wMinWidth * k + m->wXRes / 2) / m->wXRes);
  EXPECT_LE(p->wUserWidth, (m->wMaxWidth * k + m->wXRes / 2) / m->wXRes);
  EXPECT_GE(p->wUserLength, (m->wMinLength * k + m->wYRes / 2) / m->wYRes);
  EXPECT_LE(p->wUserLength, (m->wMaxLength * k + m->wYRes / 2) / m->wYRes);
  // Panel flags stay within the model's mask, with bits 3 and 4 always cleared.
  EXPECT_EQ(p->wPanelFlags & ~(m->wPanelMask & ~0x18), 0);
  EXPECT_GE(p->sTopOffset, m->sTopMin);
  EXPECT_LE(p->sTopOffset, m->sTopMax);
  EXPECT_GE(p->sLeftOffset, m->sLeftMin);
  EXPECT_LE(p->sLeftOffset, m->sLeftMax);
  BOOL kindOk = FALSE;
  // The paper kind must equal the first word of an entry of the model's paper-kind list.
  for (UINT i = 0; i < QVModelListCount(m, size, MODEL_LIST_PAPERKIND); ++i)
    kindOk |= QVModelEntryWord(QVModelListEntry(m, size, MODEL_LIST_PAPERKIND, i), 0) == p->wPaperKind;
  EXPECT_TRUE(kindOk) << p->wPaperKind;
  EXPECT_GE(p->wDensity, 1);
  EXPECT_LE(p->wDensity, 5);
  EXPECT_TRUE(p->wTTHandling == 0 || p->wTTHandling == 2);
  EXPECT_EQ(p->ca.caSize, 24);
  EXPECT_GE(p->ca.caRedGamma, 2500);
  EXPECT_GE(p->ca.caReferenceWhite, 6000);
  EXPECT_LE(p->ca.caContrast, 100);
  EXPECT_GE(p->ca.caBrightness, -100);
  EXPECT_GE(p->wEnhSmooth, 1);
  EXPECT_LE(p->wEnhSmooth, 4);
  EXPECT_GE(p->wEnhDark, 1);
  EXPECT_LE(p->wEnhDark, 5);
  if (p->wGraphicsFlags & 0x100) {
    // With zoom on, the output paper must be printable under QVSupportPaper's TRUE mode.
    EXPECT_TRUE(QVSupportPaper(p->wZoomPaper, forms, TRUE));
    if (p->wLayoutFlags & 8) {
      // Free ratios stay apart; their mean is in the zoom range.
      EXPECT_GE(+p->lZoomX, 1);
      EXPECT_GE(+p->lZoomY, 1);
      // Summed in 64 bits, since two LONG ratios near their maximum would overflow.
      LONGLONG mean = ((LONGLONG)p->lZoomX + p->lZoomY) / 2;
      EXPECT_GE(mean, 50);
      EXPECT_LE(mean, 200);
    }
  } else {
    // With zoom off the output paper is the model's default paper.
    EXPECT_EQ(p->wZoomPaper, m->wDefPaper);
    EXPECT_EQ(p->wLayoutFlags & 8, 0);
  }
  // The X ratio stays in 1..0xFFFF whether zoom is on or not.
  EXPECT_GE(+p->lZoomX, 1);
  EXPECT_LE(+p->lZoomX, 0xFFFF);
  const FormEntry* zoomForm = QVFindForm(forms, p->wZoomPaper);
  ASSERT_NE(zoomForm, nullptr);
  EXPECT_EQ(std::memcmp(zoomForm->szName, p->szZoomPaper, 64), 0);
  // Element 32 is the last of 33, so the name ends inside the field.
  EXPECT_EQ(p->szZoomPaper[32], 0);
  EXPECT_LE(+p->dwOverlayOn, 1u);
  EXPECT_TRUE(p->wOverlayMode == 1 || p->wOverlayMode == 2);
  EXPECT_TRUE(p->wOverlayLevel >= 1 && p->wOverlayLevel <= 3);
  EXPECT_TRUE(terminated(p->szOverlayPath, sizeof p->szOverlayPath));
  EXPECT_TRUE(p->wSearchLow >= 1 && p->wSearchLow <= 3);
  EXPECT_LE(p->wSearchMid, 0xFF);
  EXPECT_TRUE(p->wStampFlags == 0 || p->wStampFlags == 0x100 || p->wStampFlags == 0x200 || p->wStampFlags == 0x300);
  const StampMark& s = p->stamp;
  EXPECT_LE(s.wKind, 1);
  EXPECT_LE(s.wFlags, 3);
  EXPECT_TRUE(terminated(s.szText, sizeof s.szText));
  EXPECT_NE(s.szText[0], 0);
  EXPECT_NE(s.wFontId, 0);
  EXPECT_LE(s.wStyle, 3);
  EXPECT_LE(+s.dwColor, 0xFFFFFFu);
  EXPECT_LE(s.wDensity, 100);
  EXPECT_TRUE(s.sAngle >= -180 && s.sAngle <= 180);
  EXPECT_LE(s.wPosition, 4);
  // Consistent with the Watermark test: any position other than 0 forces the angle to 0.
  if (s.wPosition != 0) {
    EXPECT_EQ(s.sAngle, 0);
  }
  EXPECT_TRUE(s.sSize >= 0 && s.sSize <= 100);
  EXPECT_TRUE(s.sOffsetX >= -50 && s.sOffsetX <= 50);
  EXPECT_TRUE(s.sOffsetY >= -50 && s.sOffsetY <= 50);
  EXPECT_TRUE(terminated(p->szStampBitmap, sizeof p->szStampBitmap));
  EXPECT_TRUE(terminated(p->szModelName, 32));
  EXPECT_LE(p->wZoomPlacement, 1);
  EXPECT_LE(p->wCheckAnswer, 1);
  const DuplexLayoutBlock& b = p->duplex;
  EXPECT_EQ(b.wFlags & ~0xF, 0);
  if (!(prop.wOptions & 1)) {
    EXPECT_EQ(b.wFlags & 4, 0);
  }
  if (p->wGraphicsFlags & 0x100) {
    EXPECT_EQ(b.wFlags & 8, 0);
  }
  EXPECT_LE(b.wBinding, 2);
  EXPECT_TRUE(b.sFrontMargin >= m->sFrontMin && b.sFrontMargin <= m->sFrontMax);
  EXPECT_TRUE(b.sBackMargin >= m->sBackMin && b.sBackMargin <= m->sBackMax);
  EXPECT_LE(+b.dwStartPage, 1u);
  EXPECT_LE(+b.dwRotate, 1u);
  EXPECT_TRUE(b.wKind >= 1 && b.wKind <= 3);
  // The order and direction sets of LayoutBlock, checked as rules rather than as cases.
  BOOL portrait = dm->dmOrientation == 1;
  if (b.wKind == 3)
    EXPECT_LE(b.wOrder, 3);
  else
    EXPECT_TRUE(portrait ? (b.wOrder == 4 || b.wOrder == 5) : b.wOrder == 6) << b.wOrder;
  if (b.wKind == 2)
    EXPECT_TRUE(portrait ? b.wDirection <= 1 : (b.wDirection == 2 || b.wDirection == 3));
  else
    EXPECT_EQ(b.wDirection, portrait ? 1 : 2);
  EXPECT_EQ(b.wReserved, 0);
  EXPECT_LE(p->wCollate, 1);
  EXPECT_LE(p->wFeedFlags, 3);
  // Paper type 1 is accepted even when the model's list omits it.
  BOOL typeOk = p->wPaperType == 1;
  for (UINT i = 0; i < QVModelListCount(m, size, MODEL_LIST_PAPERTYPE); ++i)
    typeOk |= QVModelEntryWord(QVModelListEntry(m, size, MODEL_LIST_PAPERTYPE, i), 0) == p->wPaperType;
  EXPECT_TRUE(typeOk);
  EXPECT_LE(p->wPathMethod, 2);
  // The tray is checked only when the model lists trays and no optional tray is installed, since
  // an installed one may add trays beyond the list.
  if (QVModelListCount(m, size, MODEL_LIST_STDTRAY) && prop.wOptTrayCount == 0) {
    BOOL trayOk = FALSE;
    for (UINT i = 0; i < QVModelListCount(m, size, MODEL_LIST_STDTRAY); ++i)
      trayOk |= QVModelEntryWord(QVModelListEntry(m, size, MODEL_LIST_STDTRAY, i), 0) == p->wOutputTray;
    EXPECT_TRUE(trayOk);
  }
  EXPECT_LE(+p->dwOffsetStacking, 1u);
  EXPECT_TRUE(terminated(p->szUiDll, 32));
}

TEST_F(QV_SUITE(Test), DefaultDevmodesAreValidAsTheyAre) {
  for (WORD id = 1; id <= 4; ++id) {
    // The copy taken before validation lets the whole byte image be compared afterwards.
    Devmode d = DefaultDevmode(id);
    Devmode before = d;
    Validate(id, d);
    // Defaults must already satisfy every rule: validation changes no byte.
    EXPECT_EQ(d.bytes, before.bytes) << id;
  }
}

TEST_F(QV_SUITE(Test), AnyDevmodeValidatesIntoRangeOnce) {
  // Two extra spooler forms, so random ids also hit forms outside the model papers.
  ASSERT_TRUE(AddForm(server_, u"Mine", 200000, 250000));
  ASSERT_TRUE(AddForm(server_, u"Beyond", 500000, 250000));
  // Lists are built after the forms are added, so they include them.
  SysPtr<FormBase> forms[4] = {Forms(M(1)), Forms(M(2)), Forms(M(3)), Forms(M(4))};
  Devmode defaults[4] = {DefaultDevmode(1), DefaultDevmode(2), DefaultDevmode(3), DefaultDevmode(4)};
  std::vector<WORD> ids;
  // Ids come from model 1's list and are used for all four models, so some picks may name a form
  // another model's list lacks.
  for (WORD i = 0; i < forms[0]->wCount; ++i) ids.push_back(forms[0]->aEntry[i].wFormId);
  // A fixed seed makes every run pick the same 4000 cases; SCOPED_TRACE(n) names the failing one.
  std::mt19937 rng(0x5EED);
  auto pick = [&](std::initializer_list<long long> values) {
    return values.begin()[rng() % values.size()];
  };
  // Private-part offsets of fields that have a range or a set, used by kind 1 so edge values land
  // on fields validation must repair.
  const size_t kRanged[] = {0, 2, 4, 8, 10, 12, 14, 16, 18, 20, 22, 48, 50, 52, 56, 60, 128, 136, 140, 410, 412,
                            416, 420, 422, 684, 688, 692, 694, 696, 698, 700, 702, 1032, 1034, 1036, 1038, 1040,
                            1042, 1044, 1048, 1052, 1054, 1056, 1060, 1062, 1064, 1066, 1068, 1072};
  for (int n = 0; n < 4000; ++n) {
    SCOPED_TRACE(n);
    int mi = (int)(rng() % 4);
    const Model& m = M((WORD)(mi + 1));
    Devmode d = defaults[mi];
    // Kind 0 randomises every byte. Kind 1 writes edge values into ranged private fields. Kind 2
    // writes them at any byte. Kind 3 does as kind 2 and also sets the paper fields to consistent
    // ids and names.
    int kind = (int)(rng() % 4);
    if (kind == 0) {
      for (BYTE& b : d.bytes) b = (BYTE)rng();  // anything at all
    } else {
      // A default device mode with some fields set to edge values or anything.
      int changes = 1 + (int)(rng() % 12);
      for (int k = 0; k < changes; ++k) {
        size_t at = kind == 1 ? QV_PUBLIC_SIZE + kRanged[rng() % std::size(kRanged)] : rng() % d.bytes.size();
        long long v = pick({0, 1, 2, 3, 4, 5, 6, 7, 9, 50, 100, 200, 255, 256, 0x7FFF, 0x8000, 0xFFFF, -1, -200,
                            (long long)ids[rng() % ids.size()], (long long)rng()});
        int width = (int)pick({1, 2, 4});
        // A write that would run past the end of the device mode is skipped.
        if (at + width <= d.bytes.size()) std::memcpy(d.bytes.data() + at, &v, width);
      }
      if (kind == 3) {
        d.dm()->dmFields = (DWORD)pick({DM_FORMNAME, DM_PAPERSIZE, DM_FORMNAME | DM_PAPERSIZE, 0});
        d.dm()->dmPaperSize = (SHORT)ids[rng() % ids.size()];
        const FormEntry* f = QVFindForm(forms[mi].get(), ids[rng() % ids.size()]);
        // The name is copied from a possibly different id than the paper size, so name and size
        // may disagree.
        if (f) std::memcpy(d.dm()->dmFormName, f->szName, 64);
      }
    }
    DeviceProperty prop = Property((WORD)(mi + 1));
    // The duplex unit, the optional cassette and, one time in four, an optional tray are installed
    // at random.
    prop.wOptions = (WORD)(rng() % 2);
    prop.wOptSourceCount = (WORD)(rng() % 2);
    prop.awOptSources[0] = 2;
    prop.wOptTrayCount = (WORD)(rng() % 4 == 0);
    QVValidateDevMode(m.get(), m.size, d.dm(), &prop, nullptr, forms[mi].get(), nullptr);
    ASSERT_NO_FATAL_FAILURE(ExpectValidDevmode(m.get(), m.size, forms[mi].get(), prop, d.dm()));
    // A second validation of the result must change nothing: validation is idempotent.
    Devmode again = d;
    QVValidateDevMode(m.get(), m.size, again.dm(), &prop, nullptr, forms[mi].get(), nullptr);
    ASSERT_EQ(again.bytes, d.bytes);
    // Stops after the first failing iteration, so one fault does not report 4000 times.
    if (HasFailure()) break;
  }
}

TEST_F(QV_SUITE(Test), MissingRecordsOrListsDoNotStopValidation) {
  Devmode d = DefaultDevmode(1);
  d.dm()->dmCopies = 0;
  // Without property, server or forms the public fields are still repaired: copies 0 becomes 1.
  QVValidateDevMode(M(1).get(), M(1).size, d.dm(), nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(d.dm()->dmCopies, 1);
  // A null model or a null device mode must return without effect or crash.
  QVValidateDevMode(nullptr, 0, d.dm(), nullptr, nullptr, nullptr, nullptr);
  QVValidateDevMode(M(1).get(), M(1).size, nullptr, nullptr, nullptr, nullptr, nullptr);
  // A model whose resolutions read as zero: the limits use 600 dpi.
  std::vector<BYTE> bytes = ModelBytes(1);
  auto* model = (ModelRecord*)bytes.data();
  // Zero resolutions; the user-size limits then use 600 dpi.
  model->wXRes = model->wYRes = 0;
  auto forms = Forms(model, (DWORD)bytes.size());
  ASSERT_TRUE(forms);
  Devmode z = DefaultDevmode(1);
  z.priv()->wUserWidth = 1;
  QVValidateDevMode(model, (DWORD)bytes.size(), z.dm(), nullptr, nullptr, forms.get(), nullptr);
  // 762 is the same minimum width model 1 gives at 600 dpi in
  // UserDefinedSizeWithinTheModelsLimits.
  EXPECT_EQ(z.priv()->wUserWidth, 762);
}

}  // namespace
