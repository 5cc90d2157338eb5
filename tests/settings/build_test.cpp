// The constants each build takes from its public device-mode layout.
#include <gtest/gtest.h>

#include "settings/records.h"

#if defined(QV_NT40)
#define QV_BUILD_SUITE BuildNt40
#else
#define QV_BUILD_SUITE BuildNt35
#endif

namespace {
TEST(QV_BUILD_SUITE, DevmodeStampsSizesAndMark) {
#if defined(QV_NT40)
  const DWORD want[] = {220, 0x401, 0x233, 1328, 563, 1184};
  EXPECT_EQ(std::u16string(QV_UI_DLL_NAMEW), u"QVPROP40.DLL");
#else
  const DWORD want[] = {188, 0x320, 0x533, 1296, 1331, 1152};
  EXPECT_EQ(std::u16string(QV_UI_DLL_NAMEW), u"QVPROP35.DLL");
#endif
  const DWORD got[] = {QV_PUBLIC_SIZE, QV_SPEC_VERSION, QV_DRIVER_VERSION, QV_DEVMODE_SIZE, QV_PROPERTY_VERSION,
                       QV_MARK_OFFSET};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(QV_PRIVATE_SIZE, 1108);
  EXPECT_EQ(DevmodeMark, 0x075BCD15u);
  // The mark lies inside a device mode of this build's total size.
  EXPECT_EQ(QV_MARK_OFFSET + 4 + (1108 - 968), QV_DEVMODE_SIZE);
}
}  // namespace
