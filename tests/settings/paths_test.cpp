// The checks of the paths a device mode carries: only absolute paths of the right kind (bitmaps
// also on a \\server\share), terminated inside their field, without components that climb or
// wander.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/paths.h"

namespace {

TEST(Paths, OnlyLocalAbsolutePathsOfTheRightKind) {
  struct Case {
    const char* path;
    bool bitmap, form;
  } cases[] = {
      {"C:\\marks\\logo.bmp", true, false},
      {"d:\\x.BMP", true, false},
      {"C:\\forms\\FORM7.QFC", false, true},
      {"C:\\forms\\a.qfp", false, true},
      {"C:\\forms\\a.QCM", false, true},
      {"C:\\forms\\a.QFCX", false, false},
      {"\\\\server\\share\\logo.bmp", true, false},
      {"\\\\server\\share\\marks\\logo.bmp", true, false},
      {"\\\\server\\share\\..\\logo.bmp", false, false},
      {"\\\\server\\share\\\\logo.bmp", false, false},
      {"\\\\server\\share\\FORM7.QFC", false, false},
      {"\\\\.\\share\\logo.bmp", false, false},
      {"C:\\marks\\..\\logo.bmp", false, false},
      {"C:\\marks\\.\\logo.bmp", false, false},
      {"C:\\marks\\\\logo.bmp", false, false},
      {"C:/marks/logo.bmp", false, false},
      {"C:logo.bmp", false, false},
      {"marks\\logo.bmp", false, false},
      {"/etc/logo.bmp", false, false},
      {"C:\\marks\\lo?o.bmp", false, false},
      {"C:\\marks\\lo\x1Dgo.bmp", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    DWORD n = (DWORD)std::strlen(c.path) + 1;
    EXPECT_EQ(QVIsSafeBitmapPath(c.path, n) != 0, c.bitmap) << c.path;
    EXPECT_EQ(QVIsSafeFormPath(c.path, n) != 0, c.form) << c.path;
  }
}

TEST(Paths, APathMustEndInsideItsField) {
  char field[16];
  std::memcpy(field, "C:\\abcdefgh.BMP", 16);  // the NUL is the field's last byte
  EXPECT_TRUE(QVIsSafeBitmapPath(field, sizeof field));
  EXPECT_FALSE(QVIsSafeBitmapPath(field, sizeof field - 1));
}

TEST(Paths, InsideAFolder) {
  EXPECT_TRUE(QVPathInFolder("C:\\DRV\\QVFORM\\FORM1.QFC", "c:\\drv\\qvform\\"));
  EXPECT_FALSE(QVPathInFolder("C:\\DRV\\QVFORMX\\FORM1.QFC", "C:\\DRV\\QVFORM"));
  EXPECT_FALSE(QVPathInFolder("C:\\DRV\\QVFORM\\", "C:\\DRV\\QVFORM\\"));
  EXPECT_FALSE(QVPathInFolder("C:\\OTHER\\FORM1.QFC", "C:\\DRV\\QVFORM\\"));
}

// A refused path is shown up to its end or its field's; what showing changes (control
// characters, a cut) makes a text that no check takes.
TEST(Paths, ARefusedPathIsShownAsFarAsItCanBe) {
  const std::string fits(259, 'F'), cut = "C:\\FORMS\\" + std::string(300, 'L') + ".QFC";
  const struct {
    std::string field;
    DWORD cb;
    std::string shown;
  } kCases[] = {
      {"C:\\FORMS\\..\\A.QFC", 262, "C:\\FORMS\\..\\A.QFC"},
      {"C:\\FORMS\\A\tB.QFC", 262, "C:\\FORMS\\A?B.QFC"},
      {"C:\\FORMS\\A\nB.BMP", 260, "C:\\FORMS\\A?B.BMP"},
      {fits, 262, fits},
      {fits + "X", 262, fits.substr(0, 256) + "..."},
      {cut, 262, cut.substr(0, 256) + "..."},
      {cut, 40, cut.substr(0, 40) + "..."},
      {"", 262, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    CHAR out[MAX_PATH];
    std::memset(out, 'x', sizeof out);
    QVShownPath(c.field.c_str(), c.cb, out);
    EXPECT_EQ(std::string(out), c.shown);
    if (c.shown != c.field.substr(0, c.cb)) {
      EXPECT_FALSE(QVIsSafeFormPath(out, sizeof out));
      EXPECT_FALSE(QVIsSafeBitmapPath(out, sizeof out));
    }
  }
}

}  // namespace
