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

// A bitmap file as it was read stays the process's own: cut short, emptied or replaced by another
// program afterwards (or while a job of many pages prints), nothing read changes or faults.
TEST(BmpFile, WhatIsReadStaysWhenTheFileIsCutOrReplaced) {
  ASSERT_TRUE(QvPlatformOpenTempRoot()) << QvPlatformLastMessage();
  BmpSpec spec;
  spec.width = 64;
  spec.height = 64;
  spec.bits = 24;
  for (int i = 0; i < 64 * 64; ++i) spec.pixels.push_back(Rgb{(uint8_t)i, (uint8_t)(i / 7), 30});
  const std::string bmp = MakeBmp(spec), path = HostPath("C:\\MARKS\\W.BMP");
  fs::create_directories(fs::path(path).parent_path());
  WriteFile(path, bmp);
  QvBitmapMapping m;
  ASSERT_TRUE(QVBitmapLoad("C:\\MARKS\\W.BMP", &m));
  ASSERT_EQ(m.cbSize, bmp.size());
  fs::resize_file(path, 20);
  EXPECT_EQ(std::string((const char*)m.pBytes, m.cbSize), bmp) << "cut short";
  fs::resize_file(path, 0);
  EXPECT_EQ(std::string((const char*)m.pBytes, m.cbSize), bmp) << "emptied";
  WriteFile(path + ".new", std::string(bmp.size(), 'X'));
  fs::rename(path + ".new", path);
  EXPECT_EQ(std::string((const char*)m.pBytes, m.cbSize), bmp) << "replaced";
  QVBitmapFree(&m);
  QvPlatformCloseRoot();
}

// Only the bytes the bitmap's headers reach are read: a BMP with a sparse tail of 1 GB is read
// as the bitmap it starts with.
TEST(BmpFile, OnlyTheBytesTheBitmapNeedsAreRead) {
  ASSERT_TRUE(QvPlatformOpenTempRoot()) << QvPlatformLastMessage();
  BmpSpec spec;
  spec.width = 40;
  spec.height = 20;
  spec.bits = 8;
  for (int i = 0; i < 40 * 20; ++i) spec.pixels.push_back(i % 3 ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
  const std::string bmp = MakeBmp(spec), path = HostPath("C:\\MARKS\\BIG.BMP");
  fs::create_directories(fs::path(path).parent_path());
  WriteFile(path, bmp);
  fs::resize_file(path, 1ull << 30);
  QvBitmapMapping m;
  ASSERT_TRUE(QVBitmapLoad("C:\\MARKS\\BIG.BMP", &m));
  EXPECT_EQ(m.cbSize, bmp.size());
  EXPECT_EQ(m.cbFile, 1ull << 30);
  EXPECT_EQ(std::string((const char*)m.pBytes, m.cbSize), bmp);
  QVBitmapFree(&m);
  QvPlatformCloseRoot();
}

// Reading a file names why it was not read, as the Watermark dialog shows it.
TEST(BmpFile, AFileThatCannotBeReadSaysWhy) {
  ASSERT_TRUE(QvPlatformOpenTempRoot()) << QvPlatformLastMessage();
  BmpSpec spec;
  spec.width = 4;
  spec.height = 2;
  spec.bits = 24;
  spec.pixels.assign(8, Rgb{10, 20, 30});
  const std::string bmp = MakeBmp(spec), dir = HostPath("C:\\MARKS");
  fs::create_directories(dir);
  WriteFile(dir + "/GOOD.BMP", bmp);
  WriteFile(dir + "/EMPTY.BMP", "");
  WriteFile(dir + "/TEXT.BMP", std::string(5000, 'x'));
  WriteFile(dir + "/CUT.BMP", bmp.substr(0, bmp.size() - 3));
  fs::create_symlink(dir + "/GOOD.BMP", dir + "/LINK.BMP");
  std::string v3 = bmp;
  v3[14] = 60;  // a header size the reader does not take
  WriteFile(dir + "/V3.BMP", v3);
  struct Case {
    const char* file;
    ULONGLONG max;
    WORD result;
    DWORD reason;
  } cases[] = {
      {"GOOD", QV_BMP_MAX_FILE, QV_BMP_OK, QV_BMPR_NONE},
      {"NONE", QV_BMP_MAX_FILE, QV_BMP_NO_FILE, QV_BMPR_NO_FILE},
      {"LINK", QV_BMP_MAX_FILE, QV_BMP_NO_FILE, QV_BMPR_NO_FILE},
      {"EMPTY", QV_BMP_MAX_FILE, QV_BMP_NO_FILE, QV_BMPR_EMPTY},
      {"TEXT", QV_BMP_MAX_FILE, QV_BMP_BAD_FILE, QV_BMPR_NOT_BMP},
      {"TEXT", 100, QV_BMP_BAD_FILE, QV_BMPR_NOT_BMP},
      {"GOOD", 50, QV_BMP_TOO_LARGE, QV_BMPR_TOO_LARGE},
      {"CUT", QV_BMP_MAX_FILE, QV_BMP_BAD_FILE, QV_BMPR_SHORT},
      {"V3", QV_BMP_MAX_FILE, QV_BMP_BAD_FILE, QV_BMPR_HEADER},
  };
  for (const Case& c : cases) {
    const std::string path = std::string("C:\\MARKS\\") + c.file + ".BMP";
    QvDibImage img;
    DWORD reason = 0xFFFF;
    EXPECT_EQ(QVReadBitmapFile(path.c_str(), c.max, QV_BMP_TAKE_NEW, nullptr, nullptr, &img, &reason), c.result)
        << c.file << " " << c.max;
    EXPECT_EQ(reason, c.reason) << c.file << " " << c.max;
    EXPECT_EQ(img.pBits != nullptr, c.result == QV_BMP_OK) << c.file;
    QVFreeDIBitmap(&img);
  }
  QvPlatformCloseRoot();
}

}  // namespace
