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

}  // namespace
