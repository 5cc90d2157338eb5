// Watermark bitmap files mapped for the reader: only a regular file on a drive or a share is
// mapped, in the same step as its check; links, pipes, devices, folders, second names of outside
// files and empty files are refused at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "settings/bmpread.h"
#include "tests/support/bmpgen.h"
#include "tests/support/fixture.h"

namespace {
namespace fs = std::filesystem;
using namespace qvtest;

TEST(BmpFile, OnlyARegularFileOnADriveOrAShareIsMapped) {
  ASSERT_TRUE(QvPlatformOpenTempRoot()) << QvPlatformLastMessage();
  BmpSpec spec;
  spec.width = 4;
  spec.height = 2;
  spec.bits = 24;
  spec.pixels.assign(8, Rgb{10, 20, 30});
  const std::string bmp = MakeBmp(spec);
  const std::string dir = HostPath("C:\\MARKS"), outside = std::string(QvPlatformRoot()) + "-outside";
  fs::create_directories(dir);
  fs::create_directories(outside);
  WriteFile(dir + "/GOOD.BMP", bmp);
  WriteFile(outside + "/SECRET.BMP", bmp);
  fs::create_symlink(outside + "/SECRET.BMP", dir + "/LINK.BMP");
  fs::create_symlink(dir + "/GOOD.BMP", dir + "/INSIDE.BMP");
  fs::create_symlink("/dev/zero", dir + "/ZERO.BMP");
  fs::create_hard_link(outside + "/SECRET.BMP", dir + "/HARD.BMP");
  fs::create_directory(dir + "/DIR.BMP");
  ASSERT_EQ(::mkfifo((dir + "/PIPE.BMP").c_str(), 0600), 0);
  WriteFile(dir + "/EMPTY.BMP", "");
  QvBitmapMapping m;
  fs::create_directories(std::string(QvPlatformRoot()) + "/unc/srv/share");
  WriteFile(std::string(QvPlatformRoot()) + "/unc/srv/share/NET.BMP", bmp);
  for (const char* good : {"C:\\MARKS\\GOOD.BMP", "\\\\srv\\share\\NET.BMP"}) {
    ASSERT_TRUE(QVBitmapLoad(good, &m)) << good;
    EXPECT_EQ(std::string((const char*)m.pBytes, m.cbSize), bmp);
    QVBitmapFree(&m);
  }
  for (const char* name : {"LINK", "INSIDE", "ZERO", "HARD", "DIR", "PIPE", "EMPTY", "NONE"}) {
    std::string path = std::string("C:\\MARKS\\") + name + ".BMP";
    EXPECT_FALSE(QVBitmapLoad(path.c_str(), &m)) << name;
    EXPECT_EQ(m.pBytes, nullptr);
  }
  fs::remove_all(outside);
  QvPlatformCloseRoot();
}

}  // namespace
