// The stored dialog template format: what the builder writes, the reader gives back, and
// the reader refuses every damaged form without reading past the bytes it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/user/dlgtemplate.h"

namespace {

using qvdlg::Kind;

const qvdlg::Row kRows[] = {
    {Kind::Radio, 10502, u"&Portrait", 10, 20, 50, 10, WS_GROUP},
    {Kind::Icon, 15701, nullptr, 5, 5, 20, 20, 0, 0, 31001},
    {Kind::Edit, 10505, u"1", 60, 20, 30, 12, 0, WS_EX_CLIENTEDGE, 0, WS_TABSTOP},
};

TEST(DialogTemplate, BuilderAndReaderAgreeOnEveryField) {
  std::vector<uint8_t> bytes = qvdlg::BuildDialog({u"Basic Settings", 1, 2, 250, 240, qvdlg::kPageStyle, u"Arial", 9}, kRows);
  ASSERT_EQ(bytes.size() % 4, 0u);
  ASSERT_EQ(std::memcmp(bytes.data(), "QVDT", 4), 0);
  qvdlg::Template t;
  ASSERT_TRUE(qvdlg::Read(bytes.data(), bytes.size(), t));
  EXPECT_EQ(t.caption, u"Basic Settings");
  EXPECT_EQ(t.face, u"Arial");
  EXPECT_EQ(t.pointSize, 9);
  EXPECT_EQ(t.style, qvdlg::kPageStyle);
  EXPECT_EQ(t.x, 1);
  EXPECT_EQ(t.y, 2);
  EXPECT_EQ(t.cx, 250);
  EXPECT_EQ(t.cy, 240);
  ASSERT_EQ(t.controls.size(), 3u);
  const qvdlg::Control& r = t.controls[0];
  EXPECT_EQ(r.cls, qvdlg::kClassButton);
  EXPECT_EQ(r.id, 10502);
  EXPECT_EQ(r.text, u"&Portrait");
  EXPECT_EQ(r.style, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP);
  EXPECT_EQ(r.cx, 50);
  const qvdlg::Control& icon = t.controls[1];
  EXPECT_EQ(icon.cls, qvdlg::kClassStatic);
  EXPECT_EQ(icon.style & SS_TYPEMASK, SS_ICON);
  EXPECT_EQ(icon.picture, 31001);
  EXPECT_TRUE(icon.text.empty());
  const qvdlg::Control& edit = t.controls[2];
  EXPECT_EQ(edit.exStyle, WS_EX_CLIENTEDGE);
  EXPECT_EQ(edit.style & WS_TABSTOP, 0u);  // removed from the kind's styles
  EXPECT_EQ(edit.text, u"1");
}

TEST(DialogTemplate, EveryShortenedFormIsRefused) {
  std::vector<uint8_t> bytes = qvdlg::BuildDialog({u"Caption", 0, 0, 100, 100}, kRows);
  for (size_t n = 0; n < bytes.size(); ++n) {
    // A copy of exactly n bytes, so that a read past the end is caught by the sanitizer.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (long)n);
    qvdlg::Template t;
    EXPECT_FALSE(qvdlg::Read(cut.data(), cut.size(), t)) << n;
  }
}

TEST(DialogTemplate, DamagedFieldsAreRefused) {
  std::vector<uint8_t> good = qvdlg::BuildDialog({u"Caption", 0, 0, 100, 100}, kRows);
  qvdlg::Template t;
  ASSERT_TRUE(qvdlg::Read(good.data(), good.size(), t));
  size_t first = 32 + 2 * 7 + 2 * 13;  // header, caption, face "MS Sans Serif"
  first = (first + 3) & ~(size_t)3;
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"magic", 0, 'X'},
      {"version", 4, 2},
      {"control count beyond the data", 6, 9},
      {"caption longer than the data", 27, 0x40},
      {"record size not a multiple of 4", first, 30},
      {"record size smaller than its text", first, 28},
      {"record size beyond the data", first + 1, 0x10},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(qvdlg::Read(bad.data(), bad.size(), t)) << c.what;
  }
  EXPECT_FALSE(qvdlg::Read(nullptr, 100, t));
}

}  // namespace
