// The data resources are byte-identical in the four driver DLLs.
#include <gtest/gtest.h>

#include "platform/kernel/modres.h"
#include "tests/support/resmodule.h"

namespace {
const char* const kDlls[] = {"QVDRAW35.DLL", "QVDRAW40.DLL", "QVPROP35.DLL", "QVPROP40.DLL"};

TEST(DriverDlls, CarryTheSameResourcesByteForByte) {
  ASSERT_GT(qvResourceCount, 0u);
  for (const char* dll : kDlls) {
    SCOPED_TRACE(dll);
    std::string path = std::string(QV_BIN_DIR) + "/" + dll;
    HMODULE module = QvPlatformLoadHostLibrary(path.c_str());
    ASSERT_NE(module, nullptr) << "cannot load " << path;
    // The whole table: the same number of resources, in the same order.
    auto image = (QvModuleImageFn)GetProcAddress(module, QV_MODULE_IMAGE_SYMBOL);
    ASSERT_NE(image, nullptr);
    const QvModuleImage* img = image();
    // The user-interface DLLs carry their dialogs and strings after the data resources.
    if (std::string(dll).rfind("QVPROP", 0) == 0)
      ASSERT_GT(img->resourceCount, qvResourceCount);
    else
      ASSERT_EQ(img->resourceCount, qvResourceCount);
    for (uint32_t i = 0; i < qvResourceCount; ++i) {
      const QvResource& want = qvResources[i];
      const QvResource& got = img->resources[i];
      ASSERT_EQ(got.type, want.type);
      ASSERT_EQ(got.id, want.id);
      if (want.type == RT_STRING) {
        EXPECT_EQ(QvTestString(module, want.id), QvTestString(QvTestResourceModule(), want.id)) << "string " << want.id;
        continue;
      }
      // Found through the module as the driver finds it.
      std::vector<uint8_t> bytes = QvTestResourceBytes(module, want.type, want.id);
      const uint8_t* p = (const uint8_t*)want.data;
      EXPECT_EQ(bytes, std::vector<uint8_t>(p, p + want.size)) << "type " << want.type << " id " << want.id;
    }
    EXPECT_TRUE(FreeLibrary(module));
  }
}
}  // namespace
