// Support for the settings tests: a fresh root with the driver's resources, the models, the
// form list of the root's forms database and device modes made from the default resources.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/devmode.h"
#include "settings/settings.h"
#include "settings/sysdep.h"
#include "tests/support/fixture.h"
#include "tests/support/resmodule.h"

namespace qvtest {

struct SysFree {
  void operator()(void* p) const { QvSysFree(p); }
};
template <class T>
using SysPtr = std::unique_ptr<T, SysFree>;

// A model record of the driver's resources with its size.
struct Model {
  SysPtr<ModelRecord> rec;
  DWORD size = 0;
  const ModelRecord* get() const { return rec.get(); }
};
inline Model LoadModel(WORD id) {
  Model m;
  m.rec.reset(QVGetModelRecord(QvTestResourceModule(), id, &m.size));
  return m;
}
// A copy of a model record that a test may change.
inline std::vector<BYTE> ModelBytes(WORD id) { return QvTestResourceBytes(QvTestResourceModule(), QV_RT_MODEL, id); }

inline std::string Ascii(const WCHAR* w, size_t n = 1024) {
  std::string s;
  for (size_t i = 0; i < n && w[i]; ++i) s.push_back(w[i] < 128 ? (char)w[i] : '?');
  return s;
}
inline std::u16string Wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// A forms-database form of the given size (0.001 mm), its imageable area the whole form.
inline bool AddForm(HANDLE h, const std::u16string& name, LONG cx, LONG cy) {
  FORM_INFO_1W f{};
  f.Flags = FORM_USER;
  f.pName = const_cast<LPWSTR>(name.c_str());
  f.Size = {cx, cy};
  f.ImageableArea = {0, 0, cx, cy};
  return AddFormW(h, 1, (LPBYTE)&f);
}

// A fresh root; the local print server opened for administering forms.
class SettingsRootTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    PRINTER_DEFAULTSW d{nullptr, nullptr, SERVER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(nullptr, &server_, &d));
  }
  void TearDown() override {
    if (server_) ClosePrinter(server_);
    QvPlatformSetUserLangID(0x0409);
    TempRootTest::TearDown();
  }
  SysPtr<FormBase> Forms(const ModelRecord* model, DWORD size) {
    return SysPtr<FormBase>(QVGetFormBase(QvTestResourceModule(), server_, model, size));
  }
  SysPtr<FormBase> Forms(const Model& m) { return Forms(m.get(), m.size); }
  HANDLE server_ = nullptr;
};

// A whole device mode of this build made from the model's default resource, as the default
// device mode starts (public part, 1106 private bytes, two zero bytes), with this build's
// stamps and mark.
struct Devmode {
  std::vector<BYTE> bytes = std::vector<BYTE>(QV_DEVMODE_SIZE);
  DEVMODEW* dm() { return (DEVMODEW*)bytes.data(); }
  PrivateDevmode* priv() { return QVPrivate(dm()); }
};
inline Devmode DefaultDevmode(WORD modelId) {
  Devmode d;
  std::vector<uint8_t> res = QvTestResourceBytes(QvTestResourceModule(), QV_RT_DEFDEVMODE, modelId);
  EXPECT_EQ(res.size(), sizeof(DefaultDevmodeResource));
  if (res.size() != sizeof(DefaultDevmodeResource)) return d;
  std::memcpy(d.bytes.data(), res.data() + 4, QV_PUBLIC_SIZE);
  std::memcpy(d.bytes.data() + QV_PUBLIC_SIZE, res.data() + 224, QV_DEFDEVMODE_PRIVATE);
  d.dm()->dmSpecVersion = QV_SPEC_VERSION;
  d.dm()->dmDriverVersion = QV_DRIVER_VERSION;
  d.dm()->dmSize = QV_PUBLIC_SIZE;
  d.dm()->dmDriverExtra = QV_PRIVATE_SIZE;
  d.priv()->dwMark = DevmodeMark;
  return d;
}

}  // namespace qvtest
